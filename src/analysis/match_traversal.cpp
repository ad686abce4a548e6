#include "analysis/match_traversal.h"

#include "clang/AST/ASTContext.h"
#include "clang/AST/ParentMapContext.h"
#include "clang/AST/RecursiveASTVisitor.h"
#include "llvm/ADT/DenseSet.h"
#include "llvm/Support/ErrorHandling.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace quillon {

using namespace clang;
using namespace clang::ast_matchers;
using clang::ast_matchers::internal::BoundNodesTreeBuilder;
using clang::ast_matchers::internal::DynTypedMatcher;

namespace {

// Calls a callback once for each set of bindings of one match.
class ResultVisitor : public BoundNodesTreeBuilder::Visitor {
public:
  ResultVisitor(ASTContext &context, MatchFinder::MatchCallback *callback)
      : context(context), callback(callback) {}
  void visitMatch(const BoundNodes &nodes) override {
    TraversalKindScope scope(context, callback->getCheckTraversalKind());
    callback->run(MatchFinder::MatchResult(nodes, &context));
  }

private:
  ASTContext &context;
  MatchFinder::MatchCallback *callback;
};

// Sets a flag for the time of a scope.
struct FlagScope {
  FlagScope(bool &flag, bool value) : flag(flag), saved(flag) { flag = value; }
  ~FlagScope() { flag = saved; }
  bool &flag;
  bool saved;
};

// The registered matchers that can match one class of node.
struct Filter {
  bool known = false;
  std::vector<unsigned> entries;
};

// Walks the AST as the match finder's own visitor does: the same visitor
// configuration, the same overrides and the same scopes (which decide
// whether a matcher may match a node at all), so that the same nodes are
// offered in the same order. The one difference: a statement that the two
// forms of an initializer list share is offered and walked once per
// traversal state instead of once per form that reaches it.
class Walker : public RecursiveASTVisitor<Walker>,
               public clang::ast_matchers::internal::ASTMatchFinder {
  using Base = RecursiveASTVisitor<Walker>;

public:
  Walker(const std::vector<MatchTraversal::Entry> &entries, ASTContext &context)
      : entries(entries), context(context) {
    for (const MatchTraversal::Entry &entry : entries) {
      std::optional<TraversalKind> kind = entry.matcher.getTraversalKind();
      ignoring.push_back(kind && *kind != TK_AsIs ? kind : std::nullopt);
    }
  }

  bool shouldVisitTemplateInstantiations() const { return true; }
  bool shouldVisitImplicitCode() const { return true; }
  // Lambda bodies are walked by hand, after the parts of the lambda.
  bool shouldVisitLambdaBody() const { return false; }

  bool TraverseDecl(Decl *decl);
  bool TraverseStmt(Stmt *stmt, DataRecursionQueue *queue = nullptr);
  bool TraverseConstructorInitializer(CXXCtorInitializer *init);
  bool TraverseInitListExpr(InitListExpr *list,
                            DataRecursionQueue *queue = nullptr);
  bool dataTraverseNode(Stmt *stmt, DataRecursionQueue *queue);

  bool TraverseTemplateInstantiations(ClassTemplateDecl *decl) {
    FlagScope scope(notSpelled, true);
    return Base::TraverseTemplateInstantiations(decl);
  }
  bool TraverseTemplateInstantiations(VarTemplateDecl *decl) {
    FlagScope scope(notSpelled, true);
    return Base::TraverseTemplateInstantiations(decl);
  }
  bool TraverseTemplateInstantiations(FunctionTemplateDecl *decl) {
    FlagScope scope(notSpelled, true);
    return Base::TraverseTemplateInstantiations(decl);
  }

  // What the matchers may ask of the finder.
  ASTContext &getASTContext() const override { return context; }
  bool IsMatchingInASTNodeNotSpelledInSource() const override {
    return notSpelled;
  }
  bool IsMatchingInASTNodeNotAsIs() const override { return notAsIs; }
  bool
  classIsDerivedFrom(const CXXRecordDecl *,
                     const clang::ast_matchers::internal::Matcher<NamedDecl> &,
                     BoundNodesTreeBuilder *, bool) override {
    unsupported("isDerivedFrom");
  }
  bool objcClassIsDerivedFrom(
      const ObjCInterfaceDecl *,
      const clang::ast_matchers::internal::Matcher<NamedDecl> &,
      BoundNodesTreeBuilder *, bool) override {
    unsupported("isDerivedFrom");
  }

protected:
  bool matchesChildOf(const DynTypedNode &, ASTContext &,
                      const DynTypedMatcher &, BoundNodesTreeBuilder *,
                      BindKind) override {
    unsupported("has/forEach");
  }
  bool matchesDescendantOf(const DynTypedNode &, ASTContext &,
                           const DynTypedMatcher &, BoundNodesTreeBuilder *,
                           BindKind) override {
    unsupported("hasDescendant/forEachDescendant");
  }
  bool matchesAncestorOf(const DynTypedNode &, ASTContext &,
                         const DynTypedMatcher &, BoundNodesTreeBuilder *,
                         AncestorMatchMode) override {
    unsupported("hasParent/hasAncestor");
  }

private:
  bool isMatchingChildrenNotSpelledInSource() const override {
    return childrenNotSpelled;
  }
  void setMatchingChildrenNotSpelledInSource(bool set) override {
    childrenNotSpelled = set;
  }

  // The matchers are meant to judge a node by itself and by what they reach
  // through it; a walk of the finder would find nothing here.
  [[noreturn]] static void unsupported(const char *what) {
    llvm::report_fatal_error(
        llvm::Twine("match traversal: a registered matcher uses ") + what +
        ", which walks the AST through the match finder; not supported");
  }

  template <typename T> void match(const T &node, Filter &filter);
  void match(const Stmt &stmt) { match(stmt, filterOf(stmtFilters, stmt)); }
  void match(const Decl &decl) { match(decl, filterOf(declFilters, decl)); }
  template <typename T>
  Filter &filterOf(std::vector<Filter> &filters, const T &node);

  unsigned stateBits() const {
    return unsigned(notSpelled) | unsigned(notAsIs) << 1 |
           unsigned(childrenNotSpelled) << 2;
  }
  // The state a statement is offered in and the state its children are
  // walked in decide everything the walk of it offers: a statement with both
  // states in six bits.
  uint64_t sharedKey(const Stmt *stmt, DataRecursionQueue *queue) const {
    unsigned offered = stateBits();
    // Unqueued, it is walked at once, with the state it is offered in.
    unsigned walked =
        queue ? queueBits : offered | unsigned(childrenNotSpelled);
    return uint64_t(reinterpret_cast<uintptr_t>(stmt)) << 6 |
           (offered | walked << 3);
  }
  bool walk(Stmt *stmt, DataRecursionQueue *queue);
  bool traverseShared(Stmt *stmt, DataRecursionQueue *queue);

  const std::vector<MatchTraversal::Entry> &entries;
  ASTContext &context;
  // The traversal kind of each matcher that does not take the AST as is.
  std::vector<std::optional<TraversalKind>> ignoring;
  std::vector<Filter> stmtFilters;
  std::vector<Filter> declFilters;

  bool notSpelled = false;
  bool notAsIs = false;
  bool childrenNotSpelled = false;

  // The statements reached through initializer lists with two forms, with
  // the states they were walked in; kept for one outermost statement walk.
  llvm::DenseSet<uint64_t> shared;
  unsigned walkDepth = 0;
  // The state the statements queued by the innermost walk are walked in.
  unsigned queueBits = 0;
};

template <typename T>
Filter &Walker::filterOf(std::vector<Filter> &filters, const T &node) {
  size_t kind;
  if constexpr (std::is_base_of_v<Stmt, T>)
    kind = node.getStmtClass();
  else
    kind = node.getKind();
  if (kind >= filters.size())
    filters.resize(kind + 1);
  Filter &filter = filters[kind];
  if (!filter.known) {
    ASTNodeKind nodeKind = ASTNodeKind::getFromNode(node);
    for (unsigned i = 0; i < entries.size(); ++i)
      if (entries[i].matcher.canMatchNodesOfKind(nodeKind))
        filter.entries.push_back(i);
    filter.known = true;
  }
  return filter;
}

template <typename T> void Walker::match(const T &node, Filter &filter) {
  if (filter.entries.empty())
    return;
  DynTypedNode dynNode = DynTypedNode::create(node);
  for (unsigned i : filter.entries) {
    if constexpr (std::is_base_of_v<Stmt, T>) {
      MatchTraversal::NodeTest mayMatch = entries[i].mayMatch;
      if (mayMatch && !ignoring[i] && !mayMatch(node))
        continue;
    }
    if (ignoring[i]) {
      // A node that the matcher's traversal kind skips is not offered.
      TraversalKindScope scope(context, ignoring[i]);
      if (context.getParentMapContext().traverseIgnored(dynNode) != dynNode)
        continue;
    }
    BoundNodesTreeBuilder builder;
    if (entries[i].matcher.matches(dynNode, this, &builder)) {
      ResultVisitor visitor(context, entries[i].callback);
      builder.visitMatches(&visitor);
    }
  }
}

bool Walker::TraverseDecl(Decl *decl) {
  if (!decl)
    return true;
  bool scopedNode = notSpelled || decl->isImplicit();
  bool scopedChildren = childrenNotSpelled;
  if (const auto *spec = dyn_cast<ClassTemplateSpecializationDecl>(decl)) {
    TemplateSpecializationKind kind = spec->getSpecializationKind();
    if (kind == TSK_ExplicitInstantiationDeclaration ||
        kind == TSK_ExplicitInstantiationDefinition)
      scopedChildren = true;
  } else if (const auto *function = dyn_cast<FunctionDecl>(decl)) {
    if (function->isDefaulted())
      scopedChildren = true;
    if (function->isTemplateInstantiation())
      scopedNode = true;
  } else if (isa<BindingDecl>(decl)) {
    scopedChildren = true;
  }
  FlagScope scope(notSpelled, scopedNode);
  clang::ast_matchers::internal::ASTChildrenNotSpelledInSourceScope
      childrenScope(this, scopedChildren);
  match(*decl);
  return Base::TraverseDecl(decl);
}

bool Walker::TraverseStmt(Stmt *stmt, DataRecursionQueue *queue) {
  if (!stmt)
    return true;
  if (!shared.empty() && shared.count(sharedKey(stmt, queue)))
    return true;
  return walk(stmt, queue);
}

bool Walker::traverseShared(Stmt *stmt, DataRecursionQueue *queue) {
  if (!stmt)
    return true;
  if (!shared.insert(sharedKey(stmt, queue)).second)
    return true;
  return walk(stmt, queue);
}

bool Walker::walk(Stmt *stmt, DataRecursionQueue *queue) {
  FlagScope scope(notSpelled, notSpelled || childrenNotSpelled);
  match(*stmt);
  if (queue)
    return Base::TraverseStmt(stmt, queue);
  // A walk of its own: what it queues is walked in today's state.
  unsigned savedBits = queueBits;
  queueBits = stateBits();
  ++walkDepth;
  bool result = Base::TraverseStmt(stmt, nullptr);
  queueBits = savedBits;
  // Nothing walked later can share a statement with this walk but the
  // default arguments and member initialisers, which may be walked again.
  if (--walkDepth == 0 && !shared.empty())
    shared.clear();
  return result;
}

bool Walker::TraverseInitListExpr(InitListExpr *list,
                                  DataRecursionQueue *queue) {
  if (list->isSemanticForm() && list->isSyntacticForm()) {
    for (Stmt *child : list->children())
      if (!TraverseStmt(child, queue))
        return false;
    return true;
  }
  // The element expressions and the nested lists of the syntactic form
  // reappear in the semantic form, and each list is reached from both forms
  // of its parent.
  InitListExpr *syntactic =
      list->isSemanticForm() ? list->getSyntacticForm() : list;
  InitListExpr *semantic =
      list->isSemanticForm() ? list : list->getSemanticForm();
  for (InitListExpr *form : {syntactic, semantic})
    if (form)
      for (Stmt *child : form->children())
        if (!traverseShared(child, queue))
          return false;
  return true;
}

bool Walker::TraverseConstructorInitializer(CXXCtorInitializer *init) {
  if (!init)
    return true;
  FlagScope scope(notSpelled,
                  notSpelled || childrenNotSpelled || !init->isWritten());
  return Base::TraverseConstructorInitializer(init);
}

bool Walker::dataTraverseNode(Stmt *stmt, DataRecursionQueue *queue) {
  if (auto *rangeFor = dyn_cast<CXXForRangeStmt>(stmt)) {
    {
      FlagScope scope(notAsIs, true);
      TraverseStmt(rangeFor->getInit());
      // Not the loop variable's parts: the variable only.
      match(*rangeFor->getLoopVariable());
      TraverseStmt(rangeFor->getRangeInit());
    }
    {
      FlagScope scope(notSpelled, true);
      for (Stmt *child : rangeFor->children())
        if (child != rangeFor->getBody())
          TraverseStmt(child);
    }
    TraverseStmt(rangeFor->getBody());
    return true;
  }
  if (auto *rewritten = dyn_cast<CXXRewrittenBinaryOperator>(stmt)) {
    {
      FlagScope scope(notAsIs, true);
      TraverseStmt(const_cast<Expr *>(rewritten->getLHS()));
      TraverseStmt(const_cast<Expr *>(rewritten->getRHS()));
    }
    {
      FlagScope scope(notSpelled, true);
      for (Stmt *child : rewritten->children())
        TraverseStmt(child);
    }
    return true;
  }
  if (auto *lambda = dyn_cast<LambdaExpr>(stmt)) {
    for (auto pair : llvm::zip(lambda->captures(), lambda->capture_inits())) {
      LambdaCapture capture = std::get<0>(pair);
      FlagScope scope(notSpelled, notSpelled || !capture.isExplicit());
      TraverseLambdaCapture(lambda, &capture, std::get<1>(pair));
    }
    {
      FlagScope scope(notSpelled, true);
      TraverseDecl(lambda->getLambdaClass());
    }
    {
      FlagScope scope(notAsIs, true);
      // The parts of the call operator that may be written.
      TypeLoc typeLoc =
          lambda->getCallOperator()->getTypeSourceInfo()->getTypeLoc();
      FunctionProtoTypeLoc proto =
          typeLoc.getAsAdjusted<FunctionProtoTypeLoc>();
      if (TemplateParameterList *parameters =
              lambda->getTemplateParameterList()) {
        for (NamedDecl *parameter : *parameters)
          TraverseDecl(parameter);
        if (Expr *clause = parameters->getRequiresClause())
          TraverseStmt(clause);
      }
      if (lambda->hasExplicitParameters())
        for (ParmVarDecl *parameter : proto.getParams())
          TraverseDecl(parameter);
      const FunctionProtoType *type = proto.getTypePtr();
      for (const QualType &exception : type->exceptions())
        TraverseType(exception);
      if (Expr *noexceptExpr = type->getNoexceptExpr())
        TraverseStmt(noexceptExpr, queue);
      if (lambda->hasExplicitResultType())
        TraverseTypeLoc(proto.getReturnLoc());
      TraverseStmt(lambda->getTrailingRequiresClause());
    }
    TraverseStmt(lambda->getBody());
    return true;
  }
  return Base::dataTraverseNode(stmt, queue);
}

std::optional<TraversalKind>
checkTraversalKind(MatchFinder::MatchCallback *callback) {
  if (!callback)
    return std::nullopt;
  return callback->getCheckTraversalKind();
}

class MatchConsumer : public ASTConsumer {
public:
  explicit MatchConsumer(MatchTraversal *traversal) : traversal(traversal) {}
  void HandleTranslationUnit(ASTContext &context) override {
    traversal->matchAST(context);
  }

private:
  MatchTraversal *traversal;
};

} // namespace

void MatchTraversal::addMatcher(const StatementMatcher &matcher,
                                Callback *callback, NodeTest mayMatch) {
  std::optional<TraversalKind> kind = checkTraversalKind(callback);
  add(kind ? traverse(*kind, matcher) : matcher, callback, mayMatch);
}

void MatchTraversal::addMatcher(const DeclarationMatcher &matcher,
                                Callback *callback) {
  std::optional<TraversalKind> kind = checkTraversalKind(callback);
  add(kind ? traverse(*kind, matcher) : matcher, callback, nullptr);
}

void MatchTraversal::add(DynTypedMatcher matcher, Callback *callback,
                         NodeTest mayMatch) {
  entries.push_back({std::move(matcher), callback, mayMatch});
  if (std::find(callbacks.begin(), callbacks.end(), callback) ==
      callbacks.end())
    callbacks.push_back(callback);
}

void MatchTraversal::matchAST(ASTContext &context) {
  for (Callback *callback : callbacks)
    callback->onStartOfTranslationUnit();
  Walker walker(entries, context);
  walker.TraverseAST(context);
  for (Callback *callback : callbacks)
    callback->onEndOfTranslationUnit();
}

std::unique_ptr<ASTConsumer> MatchTraversal::newASTConsumer() {
  return std::make_unique<MatchConsumer>(this);
}

} // namespace quillon
