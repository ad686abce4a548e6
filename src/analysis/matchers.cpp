#include "analysis/matchers.h"

#include "clang/AST/RecursiveASTVisitor.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/PointerUnion.h"
#include "llvm/ADT/STLExtras.h"

#include <memory>
#include <optional>
#include <vector>

namespace quillon {

using namespace clang;
using namespace clang::ast_matchers;

namespace {

// Nodes written in system headers or in code the compiler wrote never reach
// the callbacks; of a template only the written one is matched.
template <typename T> internal::Matcher<T> notInSystemHeader() {
  return unless(isExpansionInSystemHeader());
}

// The parents of every statement and declaration of a unit, as Clang's
// parent map holds them for these nodes: each distinct parent once, in the
// order the traversal (template instantiations and implicit code included)
// first meets them; a parent that is neither a statement nor a declaration
// (a type location, an attribute ...) is kept as a null entry. Unlike the
// parent map it walks a subtree once even where the AST shares it (the
// syntactic and semantic forms of nested initialiser lists, a default
// argument at each call), so its cost grows with the unit and not with the
// nesting depth of such lists, and it stores one pointer per node.
class ParentIndex : public RecursiveASTVisitor<ParentIndex> {
public:
  using Base = RecursiveASTVisitor<ParentIndex>;
  using Parent = llvm::PointerUnion<const Stmt *, const Decl *>;

  explicit ParentIndex(ASTContext &context) { TraverseAST(context); }

  bool shouldVisitTemplateInstantiations() const { return true; }
  bool shouldVisitImplicitCode() const { return true; }

  bool TraverseDecl(Decl *decl) {
    if (!decl)
      return true;
    if (!enter(decl))
      return true;
    stack.push_back(decl);
    bool result = Base::TraverseDecl(decl);
    stack.pop_back();
    return result;
  }
  bool dataTraverseStmtPre(Stmt *stmt) {
    if (!enter(stmt))
      return false;
    stack.push_back(stmt);
    return true;
  }
  bool dataTraverseStmtPost(Stmt *) {
    stack.pop_back();
    return true;
  }
  // The other kinds of node that the parent map records as parents.
  bool TraverseTypeLoc(TypeLoc loc) {
    return !loc || other([&] { return Base::TraverseTypeLoc(loc); });
  }
  bool TraverseNestedNameSpecifierLoc(NestedNameSpecifierLoc loc) {
    return !loc ||
           other([&] { return Base::TraverseNestedNameSpecifierLoc(loc); });
  }
  bool TraverseAttr(Attr *attr) {
    return !attr || other([&] { return Base::TraverseAttr(attr); });
  }
  bool TraverseObjCProtocolLoc(ObjCProtocolLoc loc) {
    return other([&] { return Base::TraverseObjCProtocolLoc(loc); });
  }
  bool TraverseConceptReference(ConceptReference *reference) {
    return !reference ||
           other([&] { return Base::TraverseConceptReference(reference); });
  }

  llvm::SmallVector<DynTypedNode, 2> parentsOf(const void *node) const {
    llvm::SmallVector<DynTypedNode, 2> result;
    auto found = first.find(node);
    if (found == first.end())
      return result;
    result.push_back(nodeOf(found->second));
    auto further = more.find(node);
    if (further != more.end())
      for (Parent parent : further->second)
        result.push_back(nodeOf(parent));
    return result;
  }

private:
  static DynTypedNode nodeOf(Parent parent) {
    if (const auto *stmt = parent.dyn_cast<const Stmt *>())
      return DynTypedNode::create(*stmt);
    if (const auto *decl = parent.dyn_cast<const Decl *>())
      return DynTypedNode::create(*decl);
    return DynTypedNode();
  }

  // Records the parent on top of the stack; false when the node was
  // already walked, since then its subtree holds no parent not yet known.
  // Every node but the unit itself has an entry once it was met.
  bool enter(const void *node) {
    if (stack.empty())
      return true;
    Parent parent = stack.back();
    auto inserted = first.try_emplace(node, parent);
    if (inserted.second)
      return true;
    if (inserted.first->second != parent) {
      llvm::SmallVector<Parent, 1> &others = more[node];
      if (!llvm::is_contained(others, parent))
        others.push_back(parent);
    }
    return false;
  }

  template <typename Walk> bool other(Walk walk) {
    stack.push_back(Parent());
    bool result = walk();
    stack.pop_back();
    return result;
  }

  std::vector<Parent> stack;
  llvm::DenseMap<const void *, Parent> first;
  llvm::DenseMap<const void *, llvm::SmallVector<Parent, 1>> more;
};

// What the matchers and the collector ask about the nodes of one unit,
// built on first use and freed with the unit's AST context.
class UnitIndex {
public:
  static UnitIndex &of(ASTContext &context) {
    if (current && current->context == &context)
      return *current;
    delete current;
    current = new UnitIndex(context);
    context.AddDeallocation(&forget, current);
    return *current;
  }

  llvm::SmallVector<DynTypedNode, 2> parentsOf(const DynTypedNode &node) {
    const void *key = node.getMemoizationData();
    if (!key || node.get<TranslationUnitDecl>())
      return {};
    if (!parents)
      parents = std::make_unique<ParentIndex>(*context);
    return parents->parentsOf(key);
  }

  // Whether a node lies, by any of its parents, in code the compiler wrote:
  // an instantiated template (function, variable or class), or an implicit
  // or defaulted function, whose body Sema made up. The answers are
  // remembered, so that a deep nest of expressions costs one walk up in
  // total rather than one per node.
  bool inCompilerWrittenCode(const DynTypedNode &node) {
    // C has no templates and no generated function bodies.
    if (!context->getLangOpts().CPlusPlus)
      return false;
    if (std::optional<bool> known = lookup(node))
      return *known;
    // Depth first over every parent, without recursion: nests of
    // generated code can be deeper than the call stack.
    struct Frame {
      DynTypedNode node;
      llvm::SmallVector<DynTypedNode, 2> parents;
      size_t next;
      bool result;
    };
    std::vector<Frame> stack;
    stack.push_back({node, parentsOf(node), 0, false});
    bool result = false;
    while (!stack.empty()) {
      Frame &top = stack.back();
      if (top.result || top.next == top.parents.size()) {
        result = top.result;
        remember(top.node, result);
        stack.pop_back();
        if (!stack.empty())
          stack.back().result |= result;
        continue;
      }
      DynTypedNode parent = top.parents[top.next++];
      if (isCompilerWritten(parent)) {
        top.result = true;
        continue;
      }
      if (std::optional<bool> known = lookup(parent)) {
        top.result |= *known;
        continue;
      }
      llvm::SmallVector<DynTypedNode, 2> grandParents = parentsOf(parent);
      stack.push_back({parent, std::move(grandParents), 0, false});
    }
    return result;
  }

private:
  explicit UnitIndex(ASTContext &context) : context(&context) {}

  static void forget(void *index) {
    if (current == index) {
      delete current;
      current = nullptr;
    }
  }

  static bool isCompilerWritten(const DynTypedNode &node) {
    if (const auto *function = node.get<FunctionDecl>())
      return function->isImplicit() || function->isDefaulted() ||
             clang::isTemplateInstantiation(
                 function->getTemplateSpecializationKind());
    if (const auto *var = node.get<VarDecl>())
      return clang::isTemplateInstantiation(
          var->getTemplateSpecializationKind());
    if (const auto *record = node.get<CXXRecordDecl>())
      return clang::isTemplateInstantiation(
          record->getTemplateSpecializationKind());
    return false;
  }

  std::optional<bool> lookup(const DynTypedNode &node) const {
    const void *key = node.getMemoizationData();
    if (!key)
      return std::nullopt;
    auto found = known.find(key);
    if (found == known.end())
      return std::nullopt;
    return found->second;
  }

  void remember(const DynTypedNode &node, bool value) {
    if (const void *key = node.getMemoizationData())
      known[key] = value;
  }

  static UnitIndex *current;
  ASTContext *context;
  std::unique_ptr<ParentIndex> parents;
  llvm::DenseMap<const void *, bool> known;
};

UnitIndex *UnitIndex::current = nullptr;

} // namespace

// In a namespace of its own: the macros open a namespace "internal" that
// would hide the matcher library's.
namespace quick {
AST_POLYMORPHIC_MATCHER(isInCompilerWrittenCode,
                        AST_POLYMORPHIC_SUPPORTED_TYPES(Stmt, Decl)) {
  return UnitIndex::of(Finder->getASTContext())
      .inCompilerWrittenCode(DynTypedNode::create(Node));
}

// hasParent, answered from the unit's parent index instead of Clang's
// parent map: the inner matcher is tried on each parent in turn, and the
// first that matches keeps its bindings.
AST_MATCHER_P(Stmt, hasIndexedParent,
              clang::ast_matchers::internal::DynTypedMatcher, inner) {
  for (const DynTypedNode &parent :
       UnitIndex::of(Finder->getASTContext())
           .parentsOf(DynTypedNode::create(Node))) {
    clang::ast_matchers::internal::BoundNodesTreeBuilder candidate(*Builder);
    if (inner.matches(parent, Finder, &candidate)) {
      *Builder = std::move(candidate);
      return true;
    }
  }
  return false;
}

// The node classes that the operator branches can match at all: an
// expression that is, under its parentheses and implicit casts, a unary or
// binary operator or a bool literal. One test that turns away most nodes
// before the composed matchers look at them.
bool isOperatorValue(const Stmt &node) {
  const auto *expr = dyn_cast<Expr>(&node);
  return expr && isa<BinaryOperator, UnaryOperator, CXXBoolLiteralExpr>(
                     expr->IgnoreParenImpCasts());
}

AST_MATCHER(Stmt, mayBeLinearFlow) { return isOperatorValue(Node); }

// The same for the branches of the decision matchers.
AST_MATCHER(Stmt, mayBeDecision) {
  return isa<IfStmt, ForStmt, WhileStmt, DoStmt, SwitchStmt,
             ConditionalOperator, CallExpr, CXXConstructExpr>(Node) ||
         isOperatorValue(Node);
}
} // namespace quick

namespace {

// hasParent over the unit's parent index: the same answers without
// building Clang's parent map.
template <typename T>
internal::Matcher<Stmt> indexedParent(const internal::Matcher<T> &matcher) {
  return quick::hasIndexedParent(internal::DynTypedMatcher(matcher));
}

template <typename T> internal::Matcher<T> notInCompilerWrittenCode() {
  return unless(quick::isInCompilerWrittenCode());
}

StatementMatcher decisionAlternatives(const MatcherSet &m) {
  return anyOf(
      m.ifMatcher, m.forMatcher, m.whileMatcher, m.doMatcher, m.switchMatcher,
      m.booleanValueMatcher, m.operatorValueMatcher,
      conditionalOperator(ignoringParenImpCasts(stmt())).bind("ternary"),
      callExpr().bind("call"), cxxConstructExpr().bind("call"));
}

// The type as printed with default language options, where bool reads "_Bool"
// in C++ as well.
internal::Matcher<VarDecl> booleanVariable() {
  return hasType(asString("_Bool"));
}

} // namespace

MatcherSet::MatcherSet()
    : ifMatcher(ifStmt(hasCondition(ignoringParenImpCasts(stmt()))).bind("if")),
      forMatcher(
          forStmt(hasCondition(ignoringParenImpCasts(stmt()))).bind("for")),
      whileMatcher(
          whileStmt(hasCondition(ignoringParenImpCasts(stmt()))).bind("while")),
      doMatcher(doStmt(hasCondition(ignoringParenImpCasts(stmt()))).bind("do")),
      switchMatcher(switchStmt(hasCondition(ignoringParenImpCasts(stmt())))
                        .bind("switch")),
      relationalOpMatcher(
          binaryOperator(anyOf(hasOperatorName("<"), hasOperatorName("<="),
                               hasOperatorName(">"), hasOperatorName(">="),
                               hasOperatorName("=="), hasOperatorName("!=")))
              .bind("relationalOp")),
      arithmeticOpMatcher(binaryOperator(anyOf(
          hasOperatorName("+"), hasOperatorName("-"), hasOperatorName("*"),
          hasOperatorName("/"), hasOperatorName("%")))),
      unaryNotOpMatcher(unaryOperator(hasOperatorName("!")).bind("unaryNotOp")),
      logicalOpMatcher(
          binaryOperator(anyOf(hasOperatorName("&&"), hasOperatorName("||")))
              .bind("logicalOp")),
      booleanOperatorMatcher(
          binaryOperator(anyOf(logicalOpMatcher, relationalOpMatcher))
              .bind("assignment")),
      returnedOrPassedNotMatcher(
          expr(unaryNotOpMatcher,
               anyOf(indexedParent(returnStmt()), indexedParent(callExpr())))
              .bind("assignment")),
      booleanValueContextMatcher(
          anyOf(indexedParent(binaryOperator(isAssignmentOperator())),
                indexedParent(arithmeticOpMatcher),
                indexedParent(relationalOpMatcher), indexedParent(callExpr()),
                indexedParent(returnStmt()), indexedParent(varDecl()),
                indexedParent(cxxStaticCastExpr()))),
      linearFlowContextMatcher(
          anyOf(indexedParent(binaryOperator(isAssignmentOperator())),
                indexedParent(arithmeticOpMatcher), indexedParent(callExpr()),
                indexedParent(returnStmt()), indexedParent(varDecl()),
                indexedParent(cxxStaticCastExpr()))),
      booleanValueMatcher(
          expr(ignoringParenImpCasts(
                   anyOf(booleanOperatorMatcher, returnedOrPassedNotMatcher,
                         cxxBoolLiteral().bind("constBooleanVal"))),
               booleanValueContextMatcher)
              .bind("assignment")),
      linearFlowExprMatcher(
          expr(ignoringParenImpCasts(anyOf(
                   relationalOpMatcher, unaryNotOpMatcher, cxxBoolLiteral())),
               linearFlowContextMatcher)
              .bind("linearFlow")),
      assignmentOrArithmeticMatcher(
          anyOf(binaryOperator(isAssignmentOperator()), arithmeticOpMatcher)),
      operatorValueMatcher(expr(
          ignoringParenImpCasts(anyOf(unaryOperator().bind("assignment"),
                                      binaryOperator().bind("assignment"))),
          anyOf(indexedParent(assignmentOrArithmeticMatcher),
                indexedParent(callExpr()), indexedParent(returnStmt())))),
      // The conditions of each registered matcher are tried cheapest first:
      // the node's class, the location, then the composed kinds and parents,
      // and last the walk up to compiler-written code. None of them binds a
      // node that another one would replace, so their order changes no match.
      linearFlowMatcher(stmt(quick::mayBeLinearFlow(), isExpansionInMainFile(),
                             notInSystemHeader<Stmt>(), linearFlowExprMatcher,
                             notInCompilerWrittenCode<Stmt>())),
      linearFlowMatcherWithIncludes(
          stmt(quick::mayBeLinearFlow(), notInSystemHeader<Stmt>(),
               linearFlowExprMatcher, notInCompilerWrittenCode<Stmt>())),
      decisionMatcher(stmt(quick::mayBeDecision(), isExpansionInMainFile(),
                           notInSystemHeader<Stmt>(),
                           decisionAlternatives(*this),
                           notInCompilerWrittenCode<Stmt>())),
      decisionMatcherWithIncludes(
          stmt(quick::mayBeDecision(), notInSystemHeader<Stmt>(),
               decisionAlternatives(*this), notInCompilerWrittenCode<Stmt>())),
      booleanVarDeclMatcher(
          varDecl(isExpansionInMainFile(), notInSystemHeader<Decl>(),
                  booleanVariable(), notInCompilerWrittenCode<Decl>())
              .bind("booleanVarDecl")),
      booleanVarDeclMatcherWithIncludes(
          varDecl(notInSystemHeader<Decl>(), booleanVariable(),
                  notInCompilerWrittenCode<Decl>())
              .bind("booleanVarDecl")),
      functionMatcher(functionDecl(isExpansionInMainFile()).bind("function")),
      functionMatcherWithIncludes(functionDecl().bind("function")),
      instrumentationCallMatcher(
          callExpr(callee(functionDecl(
                       anyOf(hasName("kv7__alpha"), hasName("kv7__beta")))))
              .bind("instrumentation_call")) {}

namespace {
const MatcherSet theMatcherSet;
} // namespace

const MatcherSet &matcherSet() { return theMatcherSet; }

llvm::SmallVector<DynTypedNode, 2> parentsOf(ASTContext &context,
                                             const DynTypedNode &node) {
  return UnitIndex::of(context).parentsOf(node);
}

} // namespace quillon
