// Control-flow blocks of the functions of a translation unit. While the match
// finder walks the AST, the collectors gather boolean expressions used as
// values outside control statements and FunctionCfgCallback gathers function
// definitions; at the end of the unit the CFG of each function is reduced to
// CfgBlockRecords, and the blocks and the collected expressions they hold are
// linked to the leaf conditions of the decisions.
#ifndef QUILLON_ANALYSIS_CONTROLFLOW_H
#define QUILLON_ANALYSIS_CONTROLFLOW_H

#include "analysis/records.h"

#include "clang/AST/RecursiveASTVisitor.h"
#include "clang/ASTMatchers/ASTMatchFinder.h"

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace clang {
class ASTContext;
class CFGBlock;
class FunctionDecl;
} // namespace clang

namespace quillon {

// Registered for the linear-flow matcher ("linearFlow", "unaryNotOp").
class LinearFlowCollector
    : public clang::ast_matchers::MatchFinder::MatchCallback {
public:
  ~LinearFlowCollector() override;
  void
  run(const clang::ast_matchers::MatchFinder::MatchResult &result) override;

  std::vector<const clang::Expr *> expressions;
};

// Registered for the boolean-variable matcher ("booleanVarDecl"): collects
// the initialisers.
class BooleanVarDeclCollector
    : public clang::ast_matchers::MatchFinder::MatchCallback {
public:
  ~BooleanVarDeclCollector() override;
  void
  run(const clang::ast_matchers::MatchFinder::MatchResult &result) override;

  std::vector<const clang::Expr *> expressions;
};

// A quick "certainly not pending" answer for an address: one bit per hash
// of each pending expression. Bits stay set when an entry is claimed, which
// only costs the search that would have been made anyway.
class PendingFilter {
public:
  void build(const std::vector<const clang::Expr *> &pending);
  bool mayHold(const void *address) const {
    if (words.empty())
      return true;
    size_t bit = slot(address);
    return (words[bit >> 6] >> (bit & 63)) & 1;
  }

private:
  size_t slot(const void *address) const {
    auto value = reinterpret_cast<uintptr_t>(address);
    return ((value >> 4) ^ (value >> 19)) & mask;
  }
  std::vector<uint64_t> words;
  size_t mask = 0;
};

// Registered for the function matcher ("function"). Does its work at the end
// of each translation unit, after every decision of the unit is recorded.
class FunctionCfgCallback
    : public clang::ast_matchers::MatchFinder::MatchCallback {
public:
  FunctionCfgCallback(LinearFlowCollector *linearFlow,
                      BooleanVarDeclCollector *booleanVars,
                      ResultSet *resultSet);
  ~FunctionCfgCallback() override;
  void
  run(const clang::ast_matchers::MatchFinder::MatchResult &result) override;
  void onEndOfTranslationUnit() override;

  // The steps of the end of a unit.
  void buildFunctionBlocks();
  // Fills the working record of the block and of every block reachable from
  // it, depth first.
  void walkCfgBlock(clang::ASTContext &context, const clang::CFGBlock &block);
  void linkBlocksToDecisions();

  // Without it no CFG is built: each collected function only makes sure its
  // file has a result. For runs that never read the blocks.
  bool buildControlFlow = true;

  // Sorted by address, without duplicates; shrinks as blocks claim entries.
  const std::vector<const clang::Expr *> &pendingExpressions() const {
    return pending;
  }

private:
  // Fills the record of one block, all but its successors; false when it
  // was already visited.
  bool fillBlockRecord(const clang::CFGBlock &block);

  LinearFlowCollector *linearFlow;
  BooleanVarDeclCollector *booleanVars;
  ResultSet *resultSet;
  std::vector<const clang::Expr *> pending;
  PendingFilter pendingFilter;
  std::vector<const clang::FunctionDecl *> functions;
  // The same functions, so that a definition is collected only once.
  std::unordered_set<const clang::FunctionDecl *> collected;
  // Indexed by Clang's block id while one function is processed.
  std::vector<CfgBlockRecord> workingBlocks;
  // The unit's context, taken from the matches.
  clang::ASTContext *context = nullptr;
};

// Finds pending expressions inside one statement; ends the traversal as soon
// as nothing is left to find.
class PendingExprFinder : public clang::RecursiveASTVisitor<PendingExprFinder> {
public:
  PendingExprFinder(std::vector<const clang::Expr *> *pending,
                    const PendingFilter &filter)
      : pending(pending), filter(filter) {}
  bool VisitStmt(clang::Stmt *stmt);
  // A lambda's body belongs to the lambda's own function; only the
  // initialisers of its captures are evaluated where it stands.
  bool TraverseLambdaExpr(clang::LambdaExpr *lambda);

  std::vector<const clang::Stmt *> found;

private:
  std::vector<const clang::Expr *> *pending;
  const PendingFilter &filter;
};

// Renumbers the records of one function (record i has id i) so that every
// switch block gets a higher id than the case blocks it branches to, then
// sorts them by id.
void normalizeBlockIds(std::vector<CfgBlockRecord> &blocks);
// Puts the branch taken when the stripped condition holds first.
void orientBranchSuccessors(size_t count, CfgBlockRecord *first);
// Links the record's condition, and its non-call statements, to the leaf
// conditions of the file's decisions that hold the same expressions.
void linkBlockToConditions(FileResult &file, CfgBlockRecord &block);
bool blockIdLess(const CfgBlockRecord &a, const CfgBlockRecord &b);
// Strips logical-not operators (and the parentheses and implicit casts under
// them); true when their number is odd.
bool negationParity(const clang::Expr *expression,
                    const clang::Expr **stripped);

} // namespace quillon

#endif
