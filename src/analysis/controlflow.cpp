#include "analysis/controlflow.h"

#include "analysis/locations.h"
#include "analysis/unit_index.h"

#include "clang/AST/ASTContext.h"
#include "clang/AST/Decl.h"
#include "clang/AST/Expr.h"
#include "clang/AST/ExprCXX.h"
#include "clang/AST/Stmt.h"
#include "clang/Analysis/CFG.h"
#include "clang/Basic/SourceManager.h"
#include "llvm/ADT/DenseMap.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <queue>
#include <unordered_map>

using namespace clang;
using namespace clang::ast_matchers;

namespace quillon {

LinearFlowCollector::~LinearFlowCollector() = default;

void LinearFlowCollector::run(const MatchFinder::MatchResult &result) {
  const Stmt *stmt = result.Nodes.getNodeAs<Stmt>("linearFlow");
  if (!stmt)
    return;
  // Under a "!" the operand is what a condition leaf holds.
  if (const auto *notOp = result.Nodes.getNodeAs<UnaryOperator>("unaryNotOp")) {
    if (const Expr *operand = notOp->getSubExpr())
      expressions.push_back(operand->IgnoreParenImpCasts());
    return;
  }
  if (const auto *expr = dyn_cast<Expr>(stmt))
    expressions.push_back(expr->IgnoreParenImpCasts());
}

BooleanVarDeclCollector::~BooleanVarDeclCollector() = default;

void BooleanVarDeclCollector::run(const MatchFinder::MatchResult &result) {
  const auto *var = result.Nodes.getNodeAs<VarDecl>("booleanVarDecl");
  if (!var)
    return;
  if (const Expr *init = var->getAnyInitializer())
    expressions.push_back(
        initialisingValue(var->getType(), init)->IgnoreParenImpCasts());
}

void PendingFilter::build(const std::vector<const Expr *> &pending) {
  // About eight bits per entry keep most answers "not pending".
  size_t bits = 1 << 12;
  while (bits < pending.size() * 8)
    bits *= 2;
  mask = bits - 1;
  words.assign(bits / 64, 0);
  for (const Expr *expr : pending) {
    size_t bit = slot(expr);
    words[bit >> 6] |= uint64_t(1) << (bit & 63);
  }
}

bool PendingExprFinder::VisitStmt(Stmt *stmt) {
  if (pending->empty())
    return false;
  const auto *expr = dyn_cast<Expr>(stmt);
  if (!expr || !filter.mayHold(expr))
    return true;
  auto range = std::equal_range(pending->begin(), pending->end(), expr,
                                std::less<const Expr *>());
  for (auto it = range.first; it != range.second; ++it)
    found.push_back(stmt);
  pending->erase(range.first, range.second);
  return true;
}

bool PendingExprFinder::TraverseLambdaExpr(LambdaExpr *lambda) {
  if (!WalkUpFromLambdaExpr(lambda))
    return false;
  for (Expr *init : lambda->capture_inits())
    if (init && !TraverseStmt(init))
      return false;
  return true;
}

bool negationParity(const Expr *expression, const Expr **stripped) {
  bool odd = false;
  while (const auto *notOp = dyn_cast_or_null<UnaryOperator>(expression)) {
    if (notOp->getOpcode() != UO_LNot || !notOp->getSubExpr())
      break;
    expression = notOp->getSubExpr()->IgnoreParenImpCasts();
    odd = !odd;
  }
  if (stripped)
    *stripped = expression;
  return odd;
}

// The parentheses and implicit casts around an expression are no part of
// what a block evaluates; other statements stay as they are.
static const Stmt *ignoreParenImpCasts(const Stmt *stmt) {
  if (const auto *expr = dyn_cast_or_null<Expr>(stmt))
    return expr->IgnoreParenImpCasts();
  return stmt;
}

// Sets the block's condition to the statement with its logical-not
// operators stripped.
static void setCondition(CfgBlockRecord &record, const Stmt *stmt) {
  if (const auto *expr = dyn_cast_or_null<Expr>(stmt)) {
    const Expr *stripped = nullptr;
    record.negated = negationParity(expr, &stripped) ? 1 : 0;
    record.condition = stripped;
    return;
  }
  record.negated = 0;
  record.condition = stmt;
}

FunctionCfgCallback::FunctionCfgCallback(LinearFlowCollector *linearFlow,
                                         BooleanVarDeclCollector *booleanVars,
                                         ResultSet *resultSet)
    : linearFlow(linearFlow), booleanVars(booleanVars), resultSet(resultSet) {}

FunctionCfgCallback::~FunctionCfgCallback() = default;

void FunctionCfgCallback::run(const MatchFinder::MatchResult &result) {
  context = result.Context;
  const auto *function = result.Nodes.getNodeAs<FunctionDecl>("function");
  // Sema writes the bodies of implicit and defaulted functions.
  if (!function || function->isImplicit() || function->isDefaulted())
    return;
  const FunctionDecl *definition = nullptr;
  if (!function->isDefined(definition) || definition != function)
    return;
  // Decisions are never taken from system headers, so their functions could
  // link no condition; with headers included they would only add a result
  // per system header.
  SourceLocation begin =
      result.SourceManager->getExpansionLoc(function->getBeginLoc());
  if (begin.isValid() && result.SourceManager->isInSystemHeader(begin))
    return;
  if (collected.insert(function).second)
    functions.push_back(function);
}

void FunctionCfgCallback::onEndOfTranslationUnit() {
  if (linearFlow)
    pending.insert(pending.end(), linearFlow->expressions.begin(),
                   linearFlow->expressions.end());
  if (booleanVars)
    pending.insert(pending.end(), booleanVars->expressions.begin(),
                   booleanVars->expressions.end());
  std::sort(pending.begin(), pending.end(), std::less<const Expr *>());
  pending.erase(std::unique(pending.begin(), pending.end()), pending.end());
  pendingFilter.build(pending);

  buildFunctionBlocks();
  linkBlocksToDecisions();

  if (linearFlow)
    linearFlow->expressions.clear();
  if (booleanVars)
    booleanVars->expressions.clear();
  pending.clear();
  functions.clear();
  collected.clear();
  workingBlocks.clear();
  context = nullptr;
}

// Room for one more function's records. Growing by the file's functions
// still to come rather than by doubling spares a large file's records being
// moved again and again; capacity that is never filled costs no memory
// pages.
static void makeRoom(std::vector<CfgBlockRecord> &blocks, size_t needed,
                     size_t laterFunctions) {
  constexpr size_t typicalBlocks = 16;
  if (blocks.capacity() - blocks.size() >= needed)
    return;
  blocks.reserve(
      std::max(blocks.capacity() * 2,
               blocks.size() + needed + laterFunctions * typicalBlocks));
}

void FunctionCfgCallback::buildFunctionBlocks() {
  if (!context)
    return;
  const SourceManager &sm = context->getSourceManager();
  // The functions still to come per file, to size each file's blocks.
  std::vector<int32_t> fileIds;
  fileIds.reserve(functions.size());
  llvm::DenseMap<int32_t, size_t> functionsLeft;
  for (const FunctionDecl *function : functions) {
    fileIds.push_back(fileIdOfLocation(sm, function->getOuterLocStart()));
    ++functionsLeft[fileIds.back()];
  }
  for (size_t f = 0; f < functions.size(); ++f) {
    const FunctionDecl *function = functions[f];
    SourceLocation start = function->getOuterLocStart();
    // Made even for a function without CFG; nothing below adds a result.
    FileResult &file = fileResultForFileId(*resultSet, fileIds[f]);
    size_t laterFunctions = --functionsLeft[fileIds[f]];
    if (!buildControlFlow) {
      // What a failed build reports, for the one case known without it.
      if (!function->getBody())
        function->dumpColor();
      continue;
    }

    std::unique_ptr<CFG> cfg = CFG::buildCFG(function, function->getBody(),
                                             context, CFG::BuildOptions());
    if (!cfg) {
      function->dumpColor();
      continue;
    }
    workingBlocks.assign(cfg->getNumBlockIDs(), CfgBlockRecord());
    for (size_t i = 0; i < workingBlocks.size(); ++i)
      workingBlocks[i].id = static_cast<int32_t>(i);
    walkCfgBlock(*context, cfg->getEntry());
    normalizeBlockIds(workingBlocks);
    orientBranchSuccessors(workingBlocks.size(), workingBlocks.data());

    int32_t first = static_cast<int32_t>(file.blocks.size());
    size_t blockCount = workingBlocks.size();
    if (file.blocks.empty() && laterFunctions == 0) {
      // The file's only function hands its records over whole, instead of
      // copying them into fresh memory.
      file.blocks.swap(workingBlocks);
    } else {
      makeRoom(file.blocks, blockCount, laterFunctions);
      // The working records are reset before the next function uses them.
      file.blocks.insert(file.blocks.end(),
                         std::make_move_iterator(workingBlocks.begin()),
                         std::make_move_iterator(workingBlocks.end()));
    }
    FunctionFlowRecord flow;
    flow.name = function->getNameAsString();
    flow.location = makeLocationFromPositions(
        sm, start, function->getSourceRange().getEnd());
    flow.firstBlock = blockCount == 0 ? -1 : first;
    flow.blockCount = static_cast<int32_t>(blockCount);
    file.functionFlows.push_back(std::move(flow));
  }
}

bool FunctionCfgCallback::fillBlockRecord(const CFGBlock &block) {
  CfgBlockRecord &record = workingBlocks[block.getBlockID()];
  if (record.visited)
    return false;
  // The record is still as the start of the function left it.
  record.visited = 1;
  record.decision = -1;
  record.conditionIndex = -1;
  record.target = -1;

  record.terminator = block.getTerminatorStmt();
  const Stmt *label = block.getLabel();
  if (label && (isa<CaseStmt>(label) || isa<DefaultStmt>(label)))
    record.caseLabel = label;
  if (label && record.terminator && isa<BreakStmt>(record.terminator))
    record.terminator = nullptr;

  if (block.pred_size() == 0)
    record.kind = ENTRY_BLOCK;
  else if (block.succ_size() == 0)
    record.kind = EXIT_BLOCK;
  else if (record.terminator && isa<SwitchStmt>(record.terminator))
    record.kind = SWITCH_BLOCK;
  else
    record.kind = DECISION_BLOCK;

  if (record.terminator)
    setCondition(record, ignoreParenImpCasts(block.getLastCondition()));
  record.successors.reserve(block.succ_size());

  for (const CFGElement &element : block) {
    std::optional<CFGStmt> statement = element.getAs<CFGStmt>();
    if (!statement)
      continue;
    const Stmt *stmt = ignoreParenImpCasts(statement->getStmt());
    if (isa<CallExpr>(stmt)) {
      record.statements.push_back(stmt);
      record.statementLinks.push_back(ConditionLink());
    }
    if (pending.empty())
      continue;
    PendingExprFinder finder(&pending, pendingFilter);
    finder.TraverseStmt(const_cast<Stmt *>(stmt));
    // Inner expressions are evaluated before the ones that enclose them.
    for (auto it = finder.found.rbegin(); it != finder.found.rend(); ++it) {
      record.statements.push_back(*it);
      record.statementLinks.push_back(ConditionLink());
    }
  }

  if (!record.condition && !block.empty())
    if (std::optional<CFGStmt> last = block.back().getAs<CFGStmt>())
      setCondition(record, ignoreParenImpCasts(last->getStmt()));
  return true;
}

void FunctionCfgCallback::walkCfgBlock(ASTContext &, const CFGBlock &start) {
  // An explicit stack instead of recursion: generated functions can have
  // more blocks than the call stack has room for.
  struct Frame {
    const CFGBlock *block;
    CFGBlock::const_succ_iterator next;
  };
  if (!fillBlockRecord(start))
    return;
  std::vector<Frame> stack{{&start, start.succ_begin()}};
  while (!stack.empty()) {
    Frame &frame = stack.back();
    CfgBlockRecord &record = workingBlocks[frame.block->getBlockID()];
    if (frame.next == frame.block->succ_end()) {
      if (record.kind == SWITCH_BLOCK)
        std::sort(record.successors.begin(), record.successors.end());
      stack.pop_back();
      continue;
    }
    const CFGBlock *successor = frame.next->getReachableBlock();
    ++frame.next;
    if (!successor)
      continue;
    record.successors.push_back(static_cast<int32_t>(successor->getBlockID()));
    if (fillBlockRecord(*successor))
      stack.push_back({successor, successor->succ_begin()});
  }
}

// The switch blocks with successors, in ascending id.
static std::vector<size_t>
switchesWithSuccessors(const std::vector<CfgBlockRecord> &blocks) {
  std::vector<size_t> switches;
  for (size_t j = 0; j < blocks.size(); ++j)
    if (blocks[j].kind == SWITCH_BLOCK && !blocks[j].successors.empty())
      switches.push_back(j);
  return switches;
}

static bool isPermutation(const std::vector<int32_t> &ids) {
  std::vector<bool> seen(ids.size(), false);
  for (int32_t id : ids) {
    if (id < 0 || static_cast<size_t>(id) >= ids.size() || seen[id])
      return false;
    seen[id] = true;
  }
  return true;
}

// The new id of every record, each switch taking the largest id of the
// blocks it branches to and those moving down to make room. A block is
// moved by the first switch that branches to it.
static std::vector<int32_t>
switchRemap(const std::vector<CfgBlockRecord> &blocks,
            const std::vector<size_t> &switches) {
  size_t n = blocks.size();
  std::vector<int32_t> remap(n, -1);
  for (size_t j : switches) {
    std::vector<int32_t> successors = blocks[j].successors;
    std::sort(successors.begin(), successors.end());
    std::vector<int32_t> s = successors;
    remap[j] = s.back();
    s.back() = static_cast<int32_t>(j);
    std::sort(s.begin(), s.end());
    for (size_t k = 0; k < successors.size(); ++k) {
      int32_t successor = successors[k];
      if (successor >= 0 && static_cast<size_t>(successor) < n &&
          remap[successor] < 0)
        remap[successor] = s[k];
    }
  }
  std::vector<int32_t> ids(n);
  for (size_t i = 0; i < n; ++i)
    ids[i] = remap[i] >= 0 ? remap[i] : static_cast<int32_t>(i);
  return ids;
}

// Where switches share blocks (a switch that is a case of another one, or
// two switches with a common successor) the remap above can hand out one id
// twice. Instead the ids are then handed out again in ascending order of the
// old ones, holding every switch back until the blocks it branches to have
// theirs: each switch still ends above its cases, and every id is used once.
static std::vector<int32_t>
switchesAboveTheirCases(const std::vector<CfgBlockRecord> &blocks,
                        const std::vector<size_t> &switches) {
  size_t n = blocks.size();
  std::vector<int32_t> waitingFor(n, 0);
  std::vector<std::vector<size_t>> heldBack(n);
  for (size_t j : switches) {
    std::vector<int32_t> successors = blocks[j].successors;
    std::sort(successors.begin(), successors.end());
    successors.erase(std::unique(successors.begin(), successors.end()),
                     successors.end());
    for (int32_t successor : successors)
      if (successor >= 0 && static_cast<size_t>(successor) < n &&
          static_cast<size_t>(successor) != j) {
        ++waitingFor[j];
        heldBack[successor].push_back(j);
      }
  }
  std::priority_queue<size_t, std::vector<size_t>, std::greater<size_t>> ready;
  for (size_t i = 0; i < n; ++i)
    if (waitingFor[i] == 0)
      ready.push(i);
  std::vector<int32_t> ids(n, -1);
  int32_t next = 0;
  while (!ready.empty()) {
    size_t i = ready.top();
    ready.pop();
    ids[i] = next++;
    for (size_t j : heldBack[i])
      if (--waitingFor[j] == 0)
        ready.push(j);
  }
  // Switches that wait for each other in a cycle keep their old order.
  for (size_t i = 0; i < n; ++i)
    if (ids[i] < 0)
      ids[i] = next++;
  return ids;
}

bool blockIdLess(const CfgBlockRecord &a, const CfgBlockRecord &b) {
  return a.id < b.id;
}

void normalizeBlockIds(std::vector<CfgBlockRecord> &blocks) {
  std::vector<size_t> switches = switchesWithSuccessors(blocks);
  if (switches.empty())
    return;
  std::vector<int32_t> ids = switchRemap(blocks, switches);
  if (!isPermutation(ids))
    ids = switchesAboveTheirCases(blocks, switches);
  for (size_t i = 0; i < blocks.size(); ++i) {
    blocks[i].id = ids[i];
    for (int32_t &successor : blocks[i].successors)
      if (successor >= 0 && static_cast<size_t>(successor) < ids.size())
        successor = ids[successor];
  }
  std::sort(blocks.begin(), blocks.end(), blockIdLess);
}

void orientBranchSuccessors(size_t count, CfgBlockRecord *first) {
  for (size_t i = 0; i < count; ++i) {
    CfgBlockRecord &block = first[i];
    if (block.visited && block.kind != SWITCH_BLOCK &&
        block.successors.size() >= 2 && block.negated == 1)
      std::swap(block.successors[0], block.successors[1]);
  }
}

namespace {

// The leaf conditions of a file by expression; a later leaf replaces an
// earlier one with the same expression.
using LeafLinks = std::unordered_map<const Stmt *, ConditionLink>;

LeafLinks leafLinks(const FileResult &file) {
  LeafLinks links;
  for (size_t i = 0; i < file.decisions.size(); ++i) {
    const DecisionRecord &decision = file.decisions[i];
    if (decision.rootIndex < 0)
      continue;
    for (int32_t j = decision.rootIndex;
         j < decision.rootIndex + decision.nodeCount &&
         static_cast<size_t>(j) < file.conditions.size();
         ++j) {
      const ConditionNode &node = file.conditions[j];
      if (node.leftIndex >= 0 || !node.expression)
        continue;
      links[node.expression] = {static_cast<int32_t>(i), j - decision.rootIndex,
                                -1};
    }
  }
  return links;
}

void linkBlock(const LeafLinks &links, CfgBlockRecord &block) {
  if (block.condition) {
    auto found = links.find(block.condition);
    if (found != links.end()) {
      block.decision = found->second.decision;
      block.conditionIndex = found->second.conditionIndex;
    }
  }
  for (size_t k = 0; k < block.statements.size(); ++k) {
    const Stmt *stmt = block.statements[k];
    // A leaf that is the block's condition links the block, not the entry.
    if (!stmt || isa<CallExpr>(stmt) || stmt == block.condition)
      continue;
    auto found = links.find(stmt);
    if (found == links.end())
      continue;
    block.statementLinks[k].decision = found->second.decision;
    block.statementLinks[k].conditionIndex = found->second.conditionIndex;
  }
}

} // namespace

void linkBlockToConditions(FileResult &file, CfgBlockRecord &block) {
  linkBlock(leafLinks(file), block);
}

void FunctionCfgCallback::linkBlocksToDecisions() {
  for (FileResult &file : resultSet->files) {
    if (file.unit != resultSet->currentUnit || file.blocks.empty())
      continue;
    LeafLinks links = leafLinks(file);
    for (CfgBlockRecord &block : file.blocks)
      linkBlock(links, block);
  }
}

} // namespace quillon
