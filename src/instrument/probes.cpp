#include "instrument/probes.h"

#include "analysis/locations.h"

#include "clang/AST/ASTContext.h"
#include "clang/AST/Expr.h"
#include "clang/AST/ParentMapContext.h"
#include "clang/AST/Stmt.h"
#include "clang/Basic/SourceManager.h"
#include "clang/Lex/Lexer.h"
#include "clang/Rewrite/Core/Rewriter.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace quillon {

using namespace clang;

namespace {

uint32_t raw(SourceLocation loc) { return loc.getRawEncoding(); }

bool isKind(DecisionKind kind, const char *text) {
  return kind && std::strcmp(kind, text) == 0;
}

// The first parent of a statement when it is a statement itself; null for
// none or a declaration.
const Stmt *parentStmt(ASTContext &context, const Stmt *stmt, bool &hasParent) {
  DynTypedNodeList parents = context.getParents(*stmt);
  hasParent = !parents.empty();
  return hasParent ? parents[0].get<Stmt>() : nullptr;
}

// Begin and end mapped out of macro expansions.
std::pair<SourceLocation, SourceLocation> expansionEnds(const SourceManager &sm,
                                                        SourceLocation begin,
                                                        SourceLocation end) {
  if (begin.isMacroID())
    begin = sm.getExpansionRange(begin).getBegin();
  if (end.isMacroID())
    end = sm.getExpansionRange(end).getEnd();
  return {begin, end};
}

// The source text of a statement, taken outside any macro expansion.
std::string expandedText(const SourceManager &sm, const LangOptions &options,
                         const Stmt *stmt) {
  auto range = expansionRange(sm, stmt);
  return Lexer::getSourceText(
             CharSourceRange::getTokenRange(range.first, range.second), sm,
             options)
      .str();
}

// Does the statement lie within [begin, end]? Raw encodings compared as
// unsigned numbers, the statement's own locations unmapped.
bool liesWithin(const Stmt *stmt, uint32_t begin, uint32_t end) {
  if (!stmt)
    return false;
  SourceRange range = stmt->getSourceRange();
  return begin <= raw(range.getBegin()) && raw(range.getEnd()) <= end;
}

const VarDecl *conditionVariable(const Stmt *stmt) {
  if (const auto *s = dyn_cast_or_null<IfStmt>(stmt))
    return s->getConditionVariable();
  if (const auto *s = dyn_cast_or_null<WhileStmt>(stmt))
    return s->getConditionVariable();
  if (const auto *s = dyn_cast_or_null<ForStmt>(stmt))
    return s->getConditionVariable();
  if (const auto *s = dyn_cast_or_null<SwitchStmt>(stmt))
    return s->getConditionVariable();
  return nullptr;
}

// The condition of `if (int x = f())` is an implicit use of x (a reference,
// or a conversion such as operator bool) placed inside the declaration; text
// put around it would break the declaration.
bool isConditionVariableReference(const Stmt *stmt, const Expr *expr) {
  const VarDecl *var = conditionVariable(stmt);
  if (!var)
    return false;
  SourceRange declared = var->getSourceRange();
  SourceLocation at = expr->getBeginLoc();
  return at == var->getLocation() ||
         (declared.getBegin() <= at && at <= declared.getEnd());
}

} // namespace

std::string probeHead() { return "(("; }

std::string probeTail(int64_t number) {
  if (number < 0)
    return ") ? (kv7__alpha(),1) : (kv7__beta(),0))";
  std::string n = std::to_string(number);
  return ") ? (kv7__gamma" + n + "(),1) : (kv7__delta" + n + "(),0))";
}

void buildSwitchProbeText(const std::string &condition,
                          const std::vector<std::string> &labels,
                          std::string &out) {
  if (labels.empty())
    return;
  out += "kv7_pp(" + condition + ", ";
  for (size_t i = 0; i + 1 < labels.size(); ++i)
    out += "kv7_pccn((" + condition + ") == " + labels[i] + ", ";
  out += "kv7_pcc((" + condition + ") == " + labels.back() + "))";
  out.append(labels.size() - 1, ')');
}

std::pair<SourceLocation, SourceLocation>
expansionRange(const SourceManager &sm, const Stmt *stmt) {
  return expansionEnds(sm, stmt->getBeginLoc(), stmt->getEndLoc());
}

const Stmt *enclosingCompound(ASTContext &context, const Stmt *stmt) {
  if (!stmt)
    return nullptr;
  const Stmt *current = stmt;
  for (;;) {
    bool hasParent = false;
    const Stmt *parent = parentStmt(context, current, hasParent);
    if (!hasParent)
      return current == stmt ? nullptr : current;
    if (!parent || isa<CompoundStmt>(parent))
      return parent;
    current = parent;
  }
}

InstrumentContext::InstrumentContext(ResultSet &results, FileResult &file,
                                     Rewriter &rewriter, ASTContext &context,
                                     int32_t mode, CoverageGapFilter filter,
                                     uint32_t existingProbeCount)
    : results(&results), file(&file), rewriter(&rewriter), context(&context),
      mode(mode), filter(std::move(filter)), neededCount(existingProbeCount) {
  renumberConditionNodes(file);
}

// The boolean arguments of one call get consecutive numbers from 0, so that
// each argument reports through probes of its own.
void InstrumentContext::renumberArgumentIndices() {
  int32_t counter = -1;
  for (DecisionRecord &decision : file->decisions) {
    int32_t &index = decision.argumentIndex;
    if (index == 0) {
      counter = 1;
    } else if (index < counter) {
      counter = 0;
    } else if (index != -1) {
      index = counter;
      ++counter;
    }
  }
}

void InstrumentContext::instrumentFile() {
  renumberArgumentIndices();
  const SourceManager &sm = rewriter->getSourceMgr();
  std::vector<DecisionRecord> &decisions = file->decisions;
  size_t n = 0;
  while (n < decisions.size()) {
    DecisionRecord &head = decisions[n];
    size_t next = n + 1;
    if (isKind(head.kind, "SWITCH_CASE_STMT")) {
      instrumentSwitch(head);
      n = next;
      continue;
    }
    DecisionGroup group{&head};
    const Stmt *headCompound = enclosingCompound(*context, head.statement);
    auto headEnds = expansionEnds(
        sm, SourceLocation::getFromRawEncoding(head.headRange.first),
        SourceLocation::getFromRawEncoding(head.headRange.second));
    for (; next < decisions.size(); ++next) {
      DecisionRecord &candidate = decisions[next];
      bool inside = liesWithin(candidate.statement, raw(headEnds.first),
                               raw(headEnds.second));
      bool sameBlock =
          isKind(candidate.kind, "NESTED_ASSIGNMENT_EXPRESSION") &&
          enclosingCompound(*context, candidate.statement) == headCompound;
      if (!inside && !sameBlock)
        break;
      group.push_back(&candidate);
    }
    instrumentGroup(group);
    n = next;
  }
}

void InstrumentContext::instrumentSwitch(DecisionRecord &decision) {
  const SourceManager &sm = rewriter->getSourceMgr();
  if (filter.loaded && !findDecisionGap(filter, sm, mode, decision))
    return;
  const auto *stmt = dyn_cast_or_null<SwitchStmt>(decision.statement);
  if (!stmt || !stmt->getCond() ||
      isConditionVariableReference(stmt, stmt->getCond()))
    return;
  const LangOptions &options = context->getLangOpts();
  std::vector<std::string> labels;
  for (const SwitchCase *label = stmt->getSwitchCaseList(); label;
       label = label->getNextSwitchCase())
    if (const auto *caseLabel = dyn_cast<CaseStmt>(label))
      labels.push_back(expandedText(sm, options, caseLabel->getLHS()));
  // Only default labels: nothing to report, and an empty condition would not
  // compile.
  if (labels.empty())
    return;
  std::reverse(labels.begin(), labels.end());
  std::string text;
  buildSwitchProbeText(expandedText(sm, options, stmt->getCond()), labels,
                       text);
  auto range = expansionRange(sm, stmt->getCond());
  int size = rewriter->getRangeSize(SourceRange(range.first, range.second));
  if (size >= 0)
    rewriter->ReplaceText(range.first, static_cast<unsigned>(size), text);
}

void InstrumentContext::instrumentGroup(DecisionGroup group) {
  DecisionRecord *head = group.front();
  group.pop_front();
  nestingIndex = -1;
  instrumentDecision(*head, group, false);
}

void InstrumentContext::instrumentDecision(DecisionRecord &decision,
                                           DecisionGroup &group, bool nested) {
  if (!nested)
    nestingIndex = -1;
  const SourceManager &sm = rewriter->getSourceMgr();
  if (filter.loaded && !nested && !findDecisionGap(filter, sm, mode, decision))
    return;
  std::vector<ConditionNode *> leaves;
  collectLeaves(leaves, decision.rootIndex, decision.rootIndex);
  std::vector<ConditionNode *> probes;
  collectConditionEntries(leaves, group, probes);
  if (!group.empty()) {
    ++nestingIndex;
    for (DecisionRecord *inner : group) {
      DecisionGroup none;
      instrumentDecision(*inner, none, true);
      ++nestingIndex;
    }
  }
  for (ConditionNode *leaf : probes) {
    const ConditionGap *gap = nullptr;
    if (filter.loaded && filter.hasConditions) {
      gap = findConditionGap(filter, sm, mode, decision, *leaf);
      // The filter lists the conditions that lack coverage; the others of a
      // listed decision need no probe.
      if (!gap && !nested)
        continue;
    }
    probeCondition(*leaf, decision, decision.argumentIndex, gap);
  }
}

void InstrumentContext::collectLeaves(std::vector<ConditionNode *> &leaves,
                                      int32_t node, int32_t rootIndex) {
  if (node < 0 || static_cast<size_t>(node) >= file->conditions.size())
    return;
  ConditionNode &current = file->conditions[node];
  if (current.leftIndex == -1 && current.rightIndex == -1) {
    leaves.push_back(&current);
    return;
  }
  if (current.leftIndex != -1)
    collectLeaves(leaves, rootIndex + current.leftIndex, rootIndex);
  if (current.rightIndex != -1)
    collectLeaves(leaves, rootIndex + current.rightIndex, rootIndex);
}

void InstrumentContext::collectConditionEntries(
    const std::vector<ConditionNode *> &leaves, DecisionGroup &group,
    std::vector<ConditionNode *> &list) {
  const SourceManager &sm = rewriter->getSourceMgr();
  for (ConditionNode *leaf : leaves) {
    list.push_back(leaf);
    if (!leaf->expression)
      continue;
    auto range = expansionRange(sm, leaf->expression);
    // Each decision of the group is looked at once, even when the recursion
    // below takes others out of the group meanwhile.
    std::set<const DecisionRecord *> examined;
    for (;;) {
      auto next = std::find_if(group.begin(), group.end(),
                               [&](const DecisionRecord *decision) {
                                 return !examined.count(decision);
                               });
      if (next == group.end())
        break;
      DecisionRecord *inner = *next;
      examined.insert(inner);
      if (!liesWithin(inner->statement, raw(range.first), raw(range.second)))
        continue;
      group.erase(next);
      std::vector<ConditionNode *> innerLeaves;
      collectLeaves(innerLeaves, inner->rootIndex, inner->rootIndex);
      collectConditionEntries(innerLeaves, group, list);
    }
  }
}

bool InstrumentContext::isBooleanMacroExpansion(const Expr *expr) const {
  const Stmt *current = expr;
  for (;;) {
    bool hasParent = false;
    const Stmt *parent = parentStmt(*context, current, hasParent);
    if (!parent || parent->getBeginLoc().isFileID())
      break;
    current = parent;
  }
  const auto *outer = dyn_cast<Expr>(current);
  return outer && outer->IgnoreParenImpCasts()->isKnownToHaveBooleanValue(true);
}

void InstrumentContext::probeCondition(const ConditionNode &leaf,
                                       const DecisionRecord &decision,
                                       int32_t argumentIndex,
                                       const ConditionGap *gap) {
  const Expr *expr = leaf.expression;
  if (!expr || decision.rootIndex < 0 ||
      isConditionVariableReference(decision.statement, expr))
    return;
  const SourceManager &sm = rewriter->getSourceMgr();
  auto [begin, end] = expansionRange(sm, expr);
  SourceLocation exprBegin = expr->getBeginLoc();
  SourceLocation exprEnd = expr->getEndLoc();
  if (exprBegin.isMacroID()) {
    SourceLocation spellingBegin = sm.getSpellingLoc(exprBegin);
    SourceLocation spellingEnd = sm.getSpellingLoc(exprEnd);
    begin = spellingBegin;
    end = spellingEnd;
    // A whole boolean macro invocation is probed where it is invoked.
    if (isBooleanMacroExpansion(expr) && exprEnd.isMacroID()) {
      begin = sm.getSLocEntry(sm.getFileID(exprBegin))
                  .getExpansion()
                  .getExpansionLocStart();
      end = macroExpansionEnd(sm, expr->getSourceRange());
    }
    if (!sm.isInMainFile(spellingBegin))
      return;
    if (!sm.isInMainFile(begin)) {
      begin = spellingBegin;
      end = spellingEnd;
    }
  }
  if (std::find(probedRanges.begin(), probedRanges.end(),
                std::make_pair(begin, end)) != probedRanges.end())
    return;
  rewriter->InsertText(begin, probeHead(), false, false);

  const std::vector<ConditionNode> &nodes = file->conditions;
  const ConditionNode *firstLeaf = &nodes[decision.rootIndex];
  while (!firstLeaf->tokenName.empty() && firstLeaf->leftIndex != -1)
    firstLeaf = &nodes[decision.rootIndex + firstLeaf->leftIndex];
  bool isFirstLeaf = leaf.number == firstLeaf->number;

  int64_t number = -1;
  if (!filter.loaded)
    number = nestingIndex >= 0 && isFirstLeaf ? nestingIndex : argumentIndex;
  else if (isFirstLeaf)
    number = gap ? gap->probeIndex : -1;
  else if (gap && gap->probeKind == 1)
    number = gap->probeIndex;
  rewriter->InsertTextAfterToken(end, probeTail(number));

  uint32_t needed = number < 0 ? 1 : static_cast<uint32_t>(number) + 1;
  neededCount = std::max(neededCount, needed);
  probedRanges.emplace_back(begin, end);
}

} // namespace quillon
