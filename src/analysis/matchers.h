// Every AST matcher of the program. The registered members decide which nodes
// reach the match callbacks; the other members are the building blocks whose
// compositions they stand for. The registered ones are written out by hand,
// with the same matches and bindings as those compositions, because the
// compositions cost a good share of a run on a large file.
#ifndef QUILLON_ANALYSIS_MATCHERS_H
#define QUILLON_ANALYSIS_MATCHERS_H

#include "clang/ASTMatchers/ASTMatchers.h"

namespace quillon {

class MatcherSet {
public:
  // Builds the members in the order declared: later building blocks copy
  // earlier ones into their compositions.
  MatcherSet();

  // Building blocks, never registered themselves.
  clang::ast_matchers::StatementMatcher ifMatcher;
  clang::ast_matchers::StatementMatcher forMatcher;
  clang::ast_matchers::StatementMatcher whileMatcher;
  clang::ast_matchers::StatementMatcher doMatcher;
  clang::ast_matchers::StatementMatcher switchMatcher;
  clang::ast_matchers::StatementMatcher relationalOpMatcher;
  clang::ast_matchers::StatementMatcher arithmeticOpMatcher;
  clang::ast_matchers::StatementMatcher unaryNotOpMatcher;
  clang::ast_matchers::StatementMatcher logicalOpMatcher;
  clang::ast_matchers::StatementMatcher booleanOperatorMatcher;
  clang::ast_matchers::StatementMatcher returnedOrPassedNotMatcher;
  clang::ast_matchers::StatementMatcher booleanValueContextMatcher;
  clang::ast_matchers::StatementMatcher linearFlowContextMatcher;
  clang::ast_matchers::StatementMatcher booleanValueMatcher;
  clang::ast_matchers::StatementMatcher linearFlowExprMatcher;
  clang::ast_matchers::StatementMatcher assignmentOrArithmeticMatcher;
  clang::ast_matchers::StatementMatcher operatorValueMatcher;

  // Registered by the runs. The plain variants only match nodes expanded in
  // the main file; the WithIncludes variants also match in headers.
  clang::ast_matchers::StatementMatcher linearFlowMatcher;
  clang::ast_matchers::StatementMatcher linearFlowMatcherWithIncludes;
  clang::ast_matchers::StatementMatcher decisionMatcher;
  clang::ast_matchers::StatementMatcher decisionMatcherWithIncludes;
  clang::ast_matchers::DeclarationMatcher booleanVarDeclMatcher;
  clang::ast_matchers::DeclarationMatcher booleanVarDeclMatcherWithIncludes;
  clang::ast_matchers::DeclarationMatcher functionMatcher;
  clang::ast_matchers::DeclarationMatcher functionMatcherWithIncludes;
  // Calls of the plain probe functions: the source is already instrumented.
  clang::ast_matchers::StatementMatcher instrumentationCallMatcher;
};

// The program's one matcher set, built during static initialisation.
const MatcherSet &matcherSet();

// Tests of a statement's class alone: false for the statements that the
// decision matchers, or the linear-flow matchers, can't match (most of a
// unit's), which a traversal may skip without asking the matcher.
bool mayBeDecision(const clang::Stmt &stmt);
bool mayBeLinearFlow(const clang::Stmt &stmt);

} // namespace quillon

#endif
