#include "analysis/matchers.h"

#include "analysis/unit_index.h"

namespace quillon {

using namespace clang;
using namespace clang::ast_matchers;

namespace {

// Nodes written in system headers or in code the compiler wrote never reach
// the callbacks; of a template only the written one is matched.
template <typename T> internal::Matcher<T> notInSystemHeader() {
  return unless(isExpansionInSystemHeader());
}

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

} // namespace quillon
