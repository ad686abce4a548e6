#include "analysis/controlflow.h"

#include "analysis/locations.h"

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
    expressions.push_back(init->IgnoreParenImpCasts());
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
static void setCondition(CfgBlockRecord &record, CfgBlockSource &source,
                         const Stmt *stmt) {
  if (const auto *expr = dyn_cast_or_null<Expr>(stmt)) {
    const Expr *stripped = nullptr;
    record.negated = negationParity(expr, &stripped) ? 1 : 0;
    source.condition = stripped;
    return;
  }
  record.negated = 0;
  source.condition = stmt;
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
  context = nullptr;
}

// Room for one more function's entries. Growing by the file's functions
// still to come rather than by doubling spares a large file's entries being
// moved again and again; capacity that is never filled costs no memory
// pages.
template <typename T>
static void makeRoom(std::vector<T> &entries, size_t needed,
                     size_t laterFunctions) {
  constexpr size_t typicalEntries = 16;
  if (entries.capacity() - entries.size() >= needed)
    return;
  entries.reserve(
      std::max(entries.capacity() * 2,
               entries.size() + needed + laterFunctions * typicalEntries));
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
    // The records are made in place at the end of the file's blocks.
    size_t blockCount = cfg->getNumBlockIDs();
    size_t first = file.blocks.size();
    makeRoom(file.blocks, blockCount, laterFunctions);
    // Two successors a block at most, but for switches.
    makeRoom(file.blockSuccessors, 2 * blockCount, 2 * laterFunctions);
    makeRoom(file.blockSources, blockCount, laterFunctions);
    file.blocks.resize(first + blockCount);
    file.blockSources.resize(first + blockCount);
    CfgBlockRecord *records = file.blocks.data() + first;
    for (size_t i = 0; i < blockCount; ++i)
      records[i].id = static_cast<int32_t>(i);
    this->file = &file;
    workingBlocks = records;
    workingSources = file.blockSources.data() + first;
    walkCfgBlock(*context, cfg->getEntry());
    workingBlocks = nullptr;
    workingSources = nullptr;
    this->file = nullptr;
    // Clang's graph is done with; its memory serves what follows.
    cfg.reset();
    normalizeBlockIds(file, first, blockCount);
    orientBranchSuccessors(file, first, blockCount);

    FunctionFlowRecord flow;
    flow.name = function->getNameAsString();
    flow.location = makeLocationFromPositions(
        sm, start, function->getSourceRange().getEnd());
    flow.firstBlock = blockCount == 0 ? -1 : static_cast<int32_t>(first);
    flow.blockCount = static_cast<int32_t>(blockCount);
    file.functionFlows.push_back(std::move(flow));
  }
}

bool FunctionCfgCallback::fillBlockRecord(const CFGBlock &block) {
  CfgBlockRecord &record = workingBlocks[block.getBlockID()];
  CfgBlockSource &source = workingSources[block.getBlockID()];
  if (record.visited)
    return false;
  // The record is still as the start of the function left it.
  record.visited = 1;
  record.decision = -1;
  record.conditionIndex = -1;
  record.target = -1;

  source.terminator = block.getTerminatorStmt();
  const Stmt *label = block.getLabel();
  if (label && (isa<CaseStmt>(label) || isa<DefaultStmt>(label))) {
    source.caseLabel = label;
    record.labelled = 1;
  }
  if (label && source.terminator && isa<BreakStmt>(source.terminator))
    source.terminator = nullptr;

  if (block.pred_size() == 0)
    record.kind = ENTRY_BLOCK;
  else if (block.succ_size() == 0)
    record.kind = EXIT_BLOCK;
  else if (source.terminator && isa<SwitchStmt>(source.terminator))
    record.kind = SWITCH_BLOCK;
  else
    record.kind = DECISION_BLOCK;

  if (source.terminator)
    setCondition(record, source, ignoreParenImpCasts(block.getLastCondition()));

  // The successors are known before the walk reaches them.
  std::vector<int32_t> &successors = file->blockSuccessors;
  record.firstSuccessor = static_cast<uint32_t>(successors.size());
  for (const CFGBlock::AdjacentBlock &adjacent : block.succs())
    if (const CFGBlock *successor = adjacent.getReachableBlock())
      successors.push_back(static_cast<int32_t>(successor->getBlockID()));
  record.successorCount =
      static_cast<uint32_t>(successors.size() - record.firstSuccessor);
  if (record.kind == SWITCH_BLOCK)
    std::sort(successors.begin() + record.firstSuccessor, successors.end());

  std::vector<const Stmt *> &statements = file->blockStatements;
  record.firstStatement = static_cast<uint32_t>(statements.size());
  for (const CFGElement &element : block) {
    std::optional<CFGStmt> statement = element.getAs<CFGStmt>();
    if (!statement)
      continue;
    const Stmt *stmt = ignoreParenImpCasts(statement->getStmt());
    if (isa<CallExpr>(stmt))
      statements.push_back(stmt);
    if (pending.empty())
      continue;
    PendingExprFinder finder(&pending, pendingFilter);
    finder.TraverseStmt(const_cast<Stmt *>(stmt));
    // Inner expressions are evaluated before the ones that enclose them.
    statements.insert(statements.end(), finder.found.rbegin(),
                      finder.found.rend());
  }
  record.statementCount =
      static_cast<uint32_t>(statements.size() - record.firstStatement);
  file->blockStatementLinks.resize(statements.size());

  if (!source.condition && !block.empty())
    if (std::optional<CFGStmt> last = block.back().getAs<CFGStmt>())
      setCondition(record, source, ignoreParenImpCasts(last->getStmt()));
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
    if (frame.next == frame.block->succ_end()) {
      stack.pop_back();
      continue;
    }
    const CFGBlock *successor = frame.next->getReachableBlock();
    ++frame.next;
    if (successor && fillBlockRecord(*successor))
      stack.push_back({successor, successor->succ_begin()});
  }
}

namespace {

// One function's records with the successor ids their offsets index.
struct FunctionBlocks {
  size_t count;
  CfgBlockRecord *first;
  int32_t *successors;

  CfgBlockRecord &operator[](size_t i) const { return first[i]; }
  int32_t *begin(const CfgBlockRecord &block) const {
    return successors + block.firstSuccessor;
  }
  int32_t *end(const CfgBlockRecord &block) const {
    return begin(block) + block.successorCount;
  }
  std::vector<int32_t> successorsOf(const CfgBlockRecord &block) const {
    return std::vector<int32_t>(begin(block), end(block));
  }
};

} // namespace

// The switch blocks with successors, in ascending id.
static std::vector<size_t>
switchesWithSuccessors(const FunctionBlocks &blocks) {
  std::vector<size_t> switches;
  for (size_t j = 0; j < blocks.count; ++j)
    if (blocks[j].kind == SWITCH_BLOCK && blocks[j].successorCount != 0)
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
static std::vector<int32_t> switchRemap(const FunctionBlocks &blocks,
                                        const std::vector<size_t> &switches) {
  size_t n = blocks.count;
  std::vector<int32_t> remap(n, -1);
  for (size_t j : switches) {
    std::vector<int32_t> successors = blocks.successorsOf(blocks[j]);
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
switchesAboveTheirCases(const FunctionBlocks &blocks,
                        const std::vector<size_t> &switches) {
  size_t n = blocks.count;
  std::vector<int32_t> waitingFor(n, 0);
  std::vector<std::vector<size_t>> heldBack(n);
  for (size_t j : switches) {
    std::vector<int32_t> successors = blocks.successorsOf(blocks[j]);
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

// Puts entry i of the range at position ids[i]; ids is a permutation.
template <typename T>
static void permute(T *first, const std::vector<int32_t> &ids) {
  std::vector<T> moved(ids.size());
  for (size_t i = 0; i < ids.size(); ++i)
    moved[ids[i]] = first[i];
  std::copy(moved.begin(), moved.end(), first);
}

void normalizeBlockIds(FileResult &file, size_t firstBlock, size_t count) {
  CfgBlockRecord *first = file.blocks.data() + firstBlock;
  FunctionBlocks blocks{count, first, file.blockSuccessors.data()};
  std::vector<size_t> switches = switchesWithSuccessors(blocks);
  if (switches.empty())
    return;
  std::vector<int32_t> ids = switchRemap(blocks, switches);
  if (!isPermutation(ids))
    ids = switchesAboveTheirCases(blocks, switches);
  for (size_t i = 0; i < count; ++i) {
    first[i].id = ids[i];
    for (int32_t *successor = blocks.begin(first[i]);
         successor != blocks.end(first[i]); ++successor)
      if (*successor >= 0 && static_cast<size_t>(*successor) < ids.size())
        *successor = ids[*successor];
  }
  permute(first, ids);
  if (file.blockSources.size() >= firstBlock + count)
    permute(file.blockSources.data() + firstBlock, ids);
}

void orientBranchSuccessors(FileResult &file, size_t firstBlock, size_t count) {
  int32_t *successors = file.blockSuccessors.data();
  for (size_t i = 0; i < count; ++i) {
    CfgBlockRecord &block = file.blocks[firstBlock + i];
    if (block.visited && block.kind != SWITCH_BLOCK &&
        block.successorCount >= 2 && block.negated == 1)
      std::swap(successors[block.firstSuccessor],
                successors[block.firstSuccessor + 1]);
  }
}

namespace {

// The leaf conditions of a file by expression; a later leaf replaces an
// earlier one with the same expression. Built after the control-flow graphs
// are freed, it takes their memory.
class LeafLinks {
public:
  explicit LeafLinks(const FileResult &file) {
    leaves.reserve(static_cast<unsigned>(file.conditions.size()));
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
        leaves[node.expression] = {static_cast<int32_t>(i),
                                   j - decision.rootIndex, -1};
      }
    }
  }

  // Null for none.
  const ConditionLink *find(const Stmt *expression) const {
    auto found = leaves.find(expression);
    return found == leaves.end() ? nullptr : &found->second;
  }

private:
  llvm::DenseMap<const Stmt *, ConditionLink> leaves;
};

void linkBlock(const LeafLinks &links, FileResult &file, size_t position) {
  CfgBlockRecord &block = file.blocks[position];
  const Stmt *condition = position < file.blockSources.size()
                              ? file.blockSources[position].condition
                              : nullptr;
  if (condition) {
    if (const ConditionLink *found = links.find(condition)) {
      block.decision = found->decision;
      block.conditionIndex = found->conditionIndex;
    }
  }
  for (uint32_t k = 0; k < block.statementCount; ++k) {
    const Stmt *stmt = file.blockStatements[block.firstStatement + k];
    // A leaf that is the block's condition links the block, not the entry.
    if (!stmt || isa<CallExpr>(stmt) || stmt == condition)
      continue;
    const ConditionLink *found = links.find(stmt);
    if (!found)
      continue;
    ConditionLink &link = file.blockStatementLinks[block.firstStatement + k];
    link.decision = found->decision;
    link.conditionIndex = found->conditionIndex;
  }
}

} // namespace

void linkBlockToConditions(FileResult &file, size_t position) {
  linkBlock(LeafLinks(file), file, position);
}

void FunctionCfgCallback::linkBlocksToDecisions() {
  for (FileResult &file : resultSet->files) {
    if (file.unit != resultSet->currentUnit || file.blocks.empty())
      continue;
    LeafLinks links(file);
    for (size_t position = 0; position < file.blocks.size(); ++position)
      linkBlock(links, file, position);
  }
}

void releaseBlockSources(ResultSet &results) {
  for (FileResult &file : results.files) {
    std::vector<CfgBlockSource>().swap(file.blockSources);
    std::vector<const Stmt *>().swap(file.blockStatements);
  }
}

} // namespace quillon
