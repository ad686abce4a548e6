// Turns the matches of the decision matcher into records: each matched
// statement or expression becomes one DecisionRecord with its condition tree
// and switch targets, or one CallRecord.
#ifndef QUILLON_ANALYSIS_DECISIONS_H
#define QUILLON_ANALYSIS_DECISIONS_H

#include "analysis/records.h"

#include "clang/AST/PrettyPrinter.h"
#include "clang/AST/RecursiveASTVisitor.h"
#include "clang/ASTMatchers/ASTMatchFinder.h"
#include "clang/Basic/LangOptions.h"
#include "llvm/ADT/DenseSet.h"

#include <string>
#include <vector>

namespace quillon {

class EndLocations;

// How much of the records a run reads beyond the decisions' structure: their
// statements, kinds, head ranges, argument indices and condition trees with
// the token names of their operators (&&, ||, ! and the comparisons).
enum class RecordDetail {
  // Everything: the analysis run writes it all out.
  Full,
  // The positions of the decisions' heads and of the condition nodes too,
  // by which a coverage-gap filter finds them.
  Positions,
  // Nothing more: no printed condition texts or the token names they give,
  // no tags, bodies, switch targets or calls. Probing reads no more, and
  // building them costs a good share of its run.
  Structure,
};

// Whether a conversion keeps the truth of its operand: zero stays zero and
// any other value stays non-zero. So do a conversion to bool, to an integer
// at least as wide or of a value that is 0 or 1, from an integer to a
// floating type, to a floating type that rounds no non-zero value to zero,
// between pointers; not a narrowing one, from a floating type to an
// integer, or a dynamic_cast.
bool preservesTruth(const clang::ASTContext &context,
                    const clang::CastExpr *cast);

// What a test of expr for truth tests: expr without the parentheses and the
// conversions around it that keep its truth.
const clang::Expr *ignoreParenTruthCasts(const clang::ASTContext &context,
                                         const clang::Expr *expr);

// Registered for the decision matcher (and, in the instrument run, for the
// probe-call matcher). Hands every match to a fresh DecisionCollector.
class DecisionMatchCallback
    : public clang::ast_matchers::MatchFinder::MatchCallback {
public:
  // alreadyInstrumented is owned by the run; it is set, with one message on
  // standard error per run, when a call of a plain probe function is met.
  DecisionMatchCallback(ResultSet *resultSet, bool printMatches,
                        bool parseConstExpr, bool diag,
                        bool *alreadyInstrumented,
                        RecordDetail detail = RecordDetail::Full);
  ~DecisionMatchCallback() override;

  void
  run(const clang::ast_matchers::MatchFinder::MatchResult &result) override;
  void onEndOfTranslationUnit() override;

private:
  ResultSet *resultSet;
  bool printMatches;
  bool parseConstExpr;
  bool diag;
  bool *alreadyInstrumented;
  RecordDetail detail;
  // The nodes of the unit already handed to a collector. The match finder
  // meets some written expressions more than once (a default argument at
  // each call that uses it, a default member initialiser in each
  // constructor); each is recorded the first time only. By the unit index's
  // node number, and by address for a node it has no number for.
  bool firstMeeting(const clang::Stmt *node, clang::ASTContext &context);
  std::vector<bool> handled;
  llvm::DenseSet<const clang::Stmt *> handledElsewhere;
};

// Classifies one bound node and appends its record. VisitStmt returns false
// for every expression and control statement, so a traversal started on the
// bound node ends at that node.
class DecisionCollector : public clang::RecursiveASTVisitor<DecisionCollector> {
public:
  // diag checks the positions of heads and bodies: it needs Full detail.
  DecisionCollector(ResultSet *resultSet, clang::ASTContext *astContext,
                    bool printMatches, bool parseConstExpr, bool diag,
                    RecordDetail detail = RecordDetail::Full);

  bool VisitStmt(clang::Stmt *stmt);

  // The statement holding the declaration of a variable (its DeclStmt), or
  // null.
  const clang::Stmt *parentStmtOfVar(const clang::VarDecl *var) const;
  // The printed expression; with operatorOnly the operator spelling instead
  // (the printed expression for ++ and --, "" for a non-operator).
  std::string conditionText(const clang::Expr *expr,
                            bool operatorOnly = false) const;
  // Prints the statement and a line end to standard output.
  void printStmt(const clang::Stmt *stmt) const;

  // Condition trees. Nodes are appended to the file's conditions in
  // pre-order; decision must be the file's last decision.
  void buildConditionTree(FileResult &file, const clang::Expr *expr,
                          DecisionRecord &decision, int32_t parentIndex);
  void addConditionNode(FileResult &file, const clang::Expr *expr,
                        int32_t parentIndex);
  // The boolean operands of an atomic builtin under its node at index.
  void addAtomicOperands(FileResult &file, const clang::AtomicExpr *atomic,
                         DecisionRecord &decision, int32_t index);
  // A call can be reached from expr through binary operators only.
  bool reachesCall(const clang::Expr *expr) const;
  // expr is built from literals and evaluatable variables through &&, ||
  // and ! only.
  bool reachesConstant(const clang::Expr *expr) const;
  bool hasConstantCondition(const clang::Stmt *stmt) const;

private:
  void printMatch(const char *text, const clang::Stmt *stmt) const;
  bool isConstantValue(const clang::Expr *expr) const;
  void visitCall(const clang::Expr *call, FileResult &file);
  void visitBooleanValue(const clang::Expr *expr, FileResult &file,
                         DecisionRecord &record);
  // Takes the record over.
  void recordDecision(const clang::Stmt *stmt, FileResult &file,
                      DecisionRecord &record, const clang::Expr *condition,
                      const clang::SwitchStmt *switchStmt);
  void addSwitchTargets(const clang::SwitchStmt *stmt, FileResult &file,
                        DecisionRecord &decision);
  void checkDecision(const clang::Stmt *stmt, DecisionRecord &decision) const;
  void tagDecision(const clang::Stmt *stmt, FileResult &file,
                   DecisionRecord &decision) const;

  ResultSet *resultSet;
  // The unit's options: the lexer that finds the end of a statement's last
  // token must read it as the compiler did (1'000 in C++, "s"_x).
  const clang::LangOptions &langOptions;
  clang::PrintingPolicy printingPolicy;
  clang::ASTContext *astContext;
  const clang::SourceManager *sourceManager;
  EndLocations *ends;
  bool printMatches;
  bool parseConstExpr;
  bool diag;
  // What is recorded beyond the structure.
  bool positions;
  bool full;
};

} // namespace quillon

#endif
