#include "analysis/matchers.h"

namespace quillon {

using namespace clang;
using namespace clang::ast_matchers;

namespace {

// Nodes written in system headers or inside instantiated function templates
// never reach the callbacks; the written template is matched instead.
template <typename T> internal::Matcher<T> notInSystemHeader() {
  return unless(isExpansionInSystemHeader());
}
template <typename T> internal::Matcher<T> notInInstantiation() {
  return unless(hasAncestor(functionDecl(isTemplateInstantiation())));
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
      linearFlowMatcher(stmt(linearFlowExprMatcher, notInSystemHeader<Stmt>(),
                             notInInstantiation<Stmt>(),
                             isExpansionInMainFile())),
      linearFlowMatcherWithIncludes(stmt(linearFlowExprMatcher,
                                         notInSystemHeader<Stmt>(),
                                         notInInstantiation<Stmt>())),
      decisionMatcher(
          stmt(decisionAlternatives(*this), notInSystemHeader<Stmt>(),
               notInInstantiation<Stmt>(), isExpansionInMainFile())),
      decisionMatcherWithIncludes(stmt(decisionAlternatives(*this),
                                       notInSystemHeader<Stmt>(),
                                       notInInstantiation<Stmt>())),
      booleanVarDeclMatcher(
          varDecl(booleanVariable(), notInSystemHeader<Decl>(),
                  notInInstantiation<Decl>(), isExpansionInMainFile())
              .bind("booleanVarDecl")),
      booleanVarDeclMatcherWithIncludes(varDecl(booleanVariable(),
                                                notInSystemHeader<Decl>(),
                                                notInInstantiation<Decl>())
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
