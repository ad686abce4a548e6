#include "analysis/matchers.h"

#include "clang/AST/ParentMapContext.h"
#include "llvm/ADT/DenseMap.h"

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

// Whether a node lies, by any of its parents, in code the compiler wrote: an
// instantiated template (function, variable or class), or an implicit or
// defaulted function, whose body Sema made up. The answers of one unit are
// remembered, so that a deep nest of expressions costs one walk up in total
// rather than one per node; the cache dies with its AST context.
class CompilerWrittenCache {
public:
  static CompilerWrittenCache &of(ASTContext &context) {
    if (current && current->context == &context)
      return *current;
    delete current;
    current = new CompilerWrittenCache(context);
    context.AddDeallocation(&forget, current);
    return *current;
  }

  bool inside(const DynTypedNode &node) {
    // C has no templates and no generated function bodies.
    if (!context->getLangOpts().CPlusPlus)
      return false;
    if (std::optional<bool> known = lookup(node))
      return *known;
    // Depth first over every parent, without recursion: nests of
    // generated code can be deeper than the call stack.
    struct Frame {
      DynTypedNode node;
      DynTypedNodeList parents;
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
      DynTypedNodeList grandParents = parentsOf(parent);
      stack.push_back({parent, grandParents, 0, false});
    }
    return result;
  }

private:
  explicit CompilerWrittenCache(ASTContext &context) : context(&context) {}

  static void forget(void *cache) {
    if (current == cache) {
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

  DynTypedNodeList parentsOf(const DynTypedNode &node) {
    if (node.get<TranslationUnitDecl>())
      return DynTypedNodeList(llvm::ArrayRef<DynTypedNode>());
    return context->getParents(node);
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

  static CompilerWrittenCache *current;
  ASTContext *context;
  llvm::DenseMap<const void *, bool> known;
};

CompilerWrittenCache *CompilerWrittenCache::current = nullptr;

} // namespace

// In a namespace of its own: the macros open a namespace "internal" that
// would hide the matcher library's.
namespace quick {
AST_POLYMORPHIC_MATCHER(isInCompilerWrittenCode,
                        AST_POLYMORPHIC_SUPPORTED_TYPES(Stmt, Decl)) {
  return CompilerWrittenCache::of(Finder->getASTContext())
      .inside(DynTypedNode::create(Node));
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
               anyOf(hasParent(returnStmt()), hasParent(callExpr())))
              .bind("assignment")),
      booleanValueContextMatcher(
          anyOf(hasParent(binaryOperator(isAssignmentOperator())),
                hasParent(arithmeticOpMatcher), hasParent(relationalOpMatcher),
                hasParent(callExpr()), hasParent(returnStmt()),
                hasParent(varDecl()), hasParent(cxxStaticCastExpr()))),
      linearFlowContextMatcher(
          anyOf(hasParent(binaryOperator(isAssignmentOperator())),
                hasParent(arithmeticOpMatcher), hasParent(callExpr()),
                hasParent(returnStmt()), hasParent(varDecl()),
                hasParent(cxxStaticCastExpr()))),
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
          anyOf(hasParent(assignmentOrArithmeticMatcher), hasParent(callExpr()),
                hasParent(returnStmt())))),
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

} // namespace quillon
