#include "instrument/probes.h"
#include "instrument/source_edits.h"
#include "instrument/switch_probes.h"

#include "analysis/unit_index.h"
#include "clang/AST/ASTContext.h"
#include "clang/AST/DeclTemplate.h"
#include "clang/AST/Expr.h"
#include "clang/AST/ExprCXX.h"
#include "clang/AST/Stmt.h"
#include "clang/Basic/Diagnostic.h"
#include "clang/Basic/DiagnosticOptions.h"
#include "clang/Basic/SourceManager.h"
#include "clang/Lex/Lexer.h"
#include "clang/Rewrite/Core/Rewriter.h"
#include "llvm/ADT/SmallVector.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace quillon {

using namespace clang;

namespace {

uint32_t raw(SourceLocation loc) { return loc.getRawEncoding(); }

const char *const compileErrorReason = "in code with compile errors";

uint64_t spanKey(const TokenSpan &span) {
  return uint64_t{raw(span.first)} << 32 | raw(span.second);
}

bool isKind(DecisionKind kind, const char *text) {
  return kind && std::strcmp(kind, text) == 0;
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

// The main-file offset that stands for a location, mapped out of macro
// expansions as expansionEnds does and out of included files to their
// #include; none for a location outside the main file's text.
std::optional<unsigned> mainFileOffset(const SourceManager &sm,
                                       SourceLocation at) {
  FileID main = sm.getMainFileID();
  while (at.isValid()) {
    std::pair<FileID, unsigned> decomposed = sm.getDecomposedLoc(at);
    if (decomposed.first == main)
      return decomposed.second;
    at = sm.getIncludeLoc(decomposed.first);
    if (at.isMacroID())
      at = sm.getExpansionLoc(at);
  }
  return std::nullopt;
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

bool declaredAfter(const NamedDecl *decl, SourceLocation at,
                   const SourceManager &sm) {
  SourceLocation declared = decl ? decl->getLocation() : SourceLocation();
  return declared.isValid() && !sm.isBeforeInTranslationUnit(declared, at);
}

// Does the expression name something declared after the location, such as
// a constant declared inside the switch body, or a name brought in there
// (`using N::A;`, `using enum E;`)?
bool refersToLaterDeclaration(const Stmt *stmt, SourceLocation at,
                              const SourceManager &sm) {
  if (!stmt)
    return false;
  if (const auto *ref = dyn_cast<DeclRefExpr>(stmt))
    if (declaredAfter(ref->getDecl(), at, sm) ||
        declaredAfter(ref->getFoundDecl(), at, sm))
      return true;
  for (const Stmt *child : stmt->children())
    if (refersToLaterDeclaration(child, at, sm))
      return true;
  return false;
}

// A statement whose condition is a constant keeps it without a probe: the
// compilers see through a constant alone, not through a probe around it,
// and would warn, for instance, that control reaches the end of a function
// after `while (1)` (and in C++ after `if (true) return`). Nothing for any
// other statement, else the reason.
const char *constantCondition(ASTContext &context, const Stmt *stmt) {
  if (!stmt || !hasConstantCondition(context, stmt))
    return nullptr;
  return isa<IfStmt>(stmt) ? "constant condition" : "constant loop condition";
}

} // namespace

std::string probeHead() { return "(("; }

std::string probeTail(int64_t number, bool boolean) {
  std::string yes = boolean ? "true" : "1";
  std::string no = boolean ? "false" : "0";
  if (number < 0)
    return ") ? (kv7__alpha()," + yes + ") : (kv7__beta()," + no + "))";
  std::string n = std::to_string(number);
  return ") ? (kv7__gamma" + n + "()," + yes + ") : (kv7__delta" + n + "()," +
         no + "))";
}

namespace {

// Is the condition equal to the label's value, or within its range? A range
// that the condition's type can't leave is always true, a label that it
// can't reach always false.
std::string switchLabelTest(const std::string &condition,
                            const SwitchLabel &label) {
  if (label.never)
    return "0";
  if (label.high.empty())
    return condition + " == " + label.low;
  std::string test;
  if (label.testLow)
    test = condition + " >= " + label.low;
  if (label.testHigh)
    test += (test.empty() ? "" : " && ") + condition + " <= " + label.high;
  return test.empty() ? "1" : test;
}

} // namespace

void buildSwitchProbeText(const std::string &value, const std::string &tested,
                          const std::vector<SwitchLabel> &labels,
                          std::string &out) {
  if (labels.empty())
    return;
  out += "kv7_pp(" + value + ", ";
  for (size_t i = 0; i + 1 < labels.size(); ++i)
    out += "kv7_pccn(" + switchLabelTest(tested, labels[i]) + ", ";
  out += "kv7_pcc(" + switchLabelTest(tested, labels.back()) + "))";
  out.append(labels.size() - 1, ')');
}

std::pair<SourceLocation, SourceLocation>
expansionRange(const SourceManager &sm, const Stmt *stmt, EndLocations &ends) {
  return expansionEnds(sm, ends.beginOf(stmt), ends.endOf(stmt));
}

const Stmt *enclosingCompound(ASTContext &context, const Stmt *stmt,
                              CompoundWalks *walks) {
  if (!stmt)
    return nullptr;
  std::vector<const Stmt *> passed;
  const Stmt *current = stmt;
  const Stmt *end = nullptr;
  for (;;) {
    if (walks) {
      auto known = walks->find(current);
      if (known != walks->end()) {
        end = known->second;
        break;
      }
      passed.push_back(current);
    }
    auto parents = parentsOf(context, DynTypedNode::create(*current));
    if (parents.empty()) {
      end = current;
      break;
    }
    DynTypedNode parent = parents[0];
    if (parent.get<VarDecl>()) {
      auto declaration = parentsOf(context, parent);
      parent = declaration.empty() ? DynTypedNode() : declaration[0];
    }
    const Stmt *next = parent.get<Stmt>();
    if (!next || isa<CompoundStmt>(next)) {
      end = next;
      break;
    }
    current = next;
  }
  for (const Stmt *node : passed)
    (*walks)[node] = end;
  // Only a statement without any parent ends its own walk.
  return end == stmt ? nullptr : end;
}

InstrumentContext::InstrumentContext(ResultSet &results, FileResult &file,
                                     SourceEdits &rewriter, ASTContext &context,
                                     const Preprocessor &preprocessor,
                                     int32_t mode, CoverageGapFilter filter,
                                     uint32_t existingProbeCount)
    : results(&results), file(&file), rewriter(&rewriter), context(&context),
      filter(std::move(filter)), gaps(this->filter, mode),
      neededCount(existingProbeCount), evaluated(context),
      taken(file.decisions.size()), arguments(preprocessor),
      preprocessor(&preprocessor) {
  renumberConditionNodes(file);
}

// The boolean arguments of each call get consecutive numbers from 0 in the
// order written, so that each argument reports through probes of its own.
void InstrumentContext::renumberArgumentIndices() {
  llvm::DenseMap<const Stmt *, std::vector<DecisionRecord *>> calls;
  for (DecisionRecord &decision : file->decisions)
    if (decision.argumentIndex >= 0 && decision.statement)
      calls[parentStmt(*context, decision.statement)].push_back(&decision);
  for (auto &call : calls) {
    std::vector<DecisionRecord *> &arguments = call.second;
    std::stable_sort(arguments.begin(), arguments.end(),
                     [](const DecisionRecord *a, const DecisionRecord *b) {
                       return a->argumentIndex < b->argumentIndex;
                     });
    int32_t number = -1, previous = -1;
    for (DecisionRecord *argument : arguments) {
      if (argument->argumentIndex != previous)
        ++number;
      previous = argument->argumentIndex;
      argument->argumentIndex = number;
    }
  }
}

std::optional<InstrumentContext::Extent>
InstrumentContext::extentOf(SourceLocation begin, SourceLocation end) const {
  const SourceManager &sm = rewriter->getSourceMgr();
  auto mapped = expansionEnds(sm, begin, end);
  std::optional<unsigned> first = mainFileOffset(sm, mapped.first);
  std::optional<unsigned> last = mainFileOffset(sm, mapped.second);
  if (!first || !last || *last < *first)
    return std::nullopt;
  return Extent{*first, *last};
}

std::vector<size_t> InstrumentContext::groupDecisions() {
  std::vector<DecisionRecord> &decisions = file->decisions;
  size_t n = decisions.size();
  statementExtents.assign(n, std::nullopt);
  // The decisions that may hold others in their heads or lie in one. A
  // switch forms a group of its own.
  struct Member {
    uintptr_t block;
    Extent statement;
    Extent head;
    size_t index;
  };
  std::vector<Member> members;
  for (size_t i = 0; i < n; ++i) {
    const DecisionRecord &decision = decisions[i];
    if (!decision.statement)
      continue;
    statementExtents[i] = extentOf(ends().beginOf(decision.statement),
                                   ends().endOf(decision.statement));
    if (isKind(decision.kind, "SWITCH_CASE_STMT"))
      continue;
    std::optional<Extent> head =
        extentOf(SourceLocation::getFromRawEncoding(decision.headRange.first),
                 SourceLocation::getFromRawEncoding(decision.headRange.second));
    if (!statementExtents[i] || !head)
      continue;
    // A lambda's or a statement expression's body is code of its own, even
    // where it is written inside another decision's head.
    const Stmt *block =
        enclosingCompound(*context, decision.statement, &compoundWalks);
    members.push_back(
        {reinterpret_cast<uintptr_t>(block), *statementExtents[i], *head, i});
  }
  // By block, and within one in pre-order: an outer statement before the
  // ones it holds.
  auto place = [](const Member &member) {
    return uint64_t{member.statement.begin} << 32 | ~member.statement.end;
  };
  std::stable_sort(
      members.begin(), members.end(), [&](const Member &a, const Member &b) {
        return a.block != b.block ? a.block < b.block : place(a) < place(b);
      });

  // Each decision's parent is the innermost decision before it in pre-order
  // whose head holds its statement: one sweep over the block's heads by
  // where they begin, keeping those still open. Heads are named by their
  // decision's place in members.
  std::vector<size_t> parent(n, ProbeEntry::npos);
  std::vector<std::tuple<unsigned, unsigned, size_t>> heads;
  std::vector<size_t> open;
  for (size_t first = 0, last; first < members.size(); first = last) {
    heads.clear();
    for (last = first;
         last < members.size() && members[last].block == members[first].block;
         ++last)
      heads.emplace_back(members[last].head.begin, ~members[last].head.end,
                         last);
    std::sort(heads.begin(), heads.end());
    open.clear();
    auto next = heads.begin();
    for (size_t inner = first; inner < last; ++inner) {
      const Extent &at = members[inner].statement;
      for (; next != heads.end() && std::get<0>(*next) <= at.begin; ++next) {
        while (!open.empty() && members[open.back()].head.end <
                                    members[std::get<2>(*next)].head.begin)
          open.pop_back();
        open.push_back(std::get<2>(*next));
      }
      while (!open.empty() && members[open.back()].head.end < at.begin)
        open.pop_back();
      for (size_t j = open.size(); j-- > 0;)
        if (open[j] < inner && at.end <= members[open[j]].head.end) {
          parent[members[inner].index] = members[open[j]].index;
          break;
        }
    }
  }

  // Children in pre-order, then the tree walked from each root.
  firstChild.assign(n + 1, 0);
  for (size_t i = 0; i < n; ++i)
    if (parent[i] != ProbeEntry::npos)
      ++firstChild[parent[i] + 1];
  for (size_t i = 0; i < n; ++i)
    firstChild[i + 1] += firstChild[i];
  children.assign(firstChild[n], 0);
  std::vector<size_t> filled(firstChild.begin(), firstChild.end() - 1);
  for (const Member &member : members)
    if (parent[member.index] != ProbeEntry::npos)
      children[filled[parent[member.index]]++] = member.index;
  treeOrder.clear();
  treeSpans.assign(n, {0, 0});
  std::vector<size_t> roots;
  std::vector<std::pair<size_t, size_t>> walk; // decision, next child
  for (size_t root = 0; root < n; ++root) {
    if (parent[root] != ProbeEntry::npos)
      continue;
    roots.push_back(root);
    walk.push_back({root, firstChild[root]});
    treeSpans[root].first = treeOrder.size();
    treeOrder.push_back(root);
    while (!walk.empty()) {
      auto &[decision, child] = walk.back();
      if (child == firstChild[decision + 1]) {
        treeSpans[decision].second = treeOrder.size();
        walk.pop_back();
        continue;
      }
      size_t next = children[child++];
      treeSpans[next].first = treeOrder.size();
      treeOrder.push_back(next);
      walk.push_back({next, firstChild[next]});
    }
  }
  return roots;
}

// The gaps of every decision and condition of the file, looked up once.
void InstrumentContext::lookUpGaps() {
  const SourceManager &sm = rewriter->getSourceMgr();
  decisionGaps.assign(file->decisions.size(), nullptr);
  conditionGaps.assign(file->conditions.size(), nullptr);
  std::vector<const ConditionNode *> leaves;
  std::vector<ConditionNode *> ofDecision;
  for (size_t i = 0; i < file->decisions.size(); ++i) {
    const DecisionRecord &decision = file->decisions[i];
    decisionGaps[i] = gaps.decision(sm, decision);
    ofDecision.clear();
    collectLeaves(ofDecision, decision.rootIndex, decision.rootIndex);
    leaves.insert(leaves.end(), ofDecision.begin(), ofDecision.end());
  }
  if (filter.hasConditions) {
    std::vector<const ConditionGap *> found = gaps.conditions(sm, leaves);
    for (size_t i = 0; i < leaves.size(); ++i)
      conditionGaps[leaves[i] - file->conditions.data()] = found[i];
  }
  for (const std::string &line : gaps.unmatched(sm))
    llvm::errs() << line;
}

void InstrumentContext::instrumentFile() {
  renumberArgumentIndices();
  if (filter.loaded)
    lookUpGaps();
  for (size_t root : groupDecisions())
    instrumentTree(root);
  placeMacroProbes();
  reportUnprobed();
}

void InstrumentContext::instrumentTree(size_t root) {
  std::vector<size_t> pending = {root};
  while (!pending.empty()) {
    size_t at = pending.back();
    pending.pop_back();
    DecisionRecord &decision = file->decisions[at];
    if (isKind(decision.kind, "SWITCH_CASE_STMT")) {
      instrumentSwitch(decision);
      continue;
    }
    if (filter.loaded && !decisionGaps[at]) {
      // The decisions in its head that the filter lists are probed on
      // their own.
      for (size_t k = firstChild[at + 1]; k-- > firstChild[at];)
        pending.push_back(children[k]);
      continue;
    }
    DecisionGroup group;
    for (size_t k = treeSpans[at].first; k < treeSpans[at].second; ++k)
      group.push_back(&file->decisions[treeOrder[k]]);
    instrumentGroup(group);
  }
}

void InstrumentContext::instrumentSwitch(DecisionRecord &decision) {
  const SourceManager &sm = rewriter->getSourceMgr();
  if (filter.loaded && !gaps.decision(sm, decision))
    return;
  const Stmt *reported = decision.statement;
  if (decision.rootIndex >= 0 &&
      static_cast<size_t>(decision.rootIndex) < file->conditions.size() &&
      file->conditions[decision.rootIndex].expression)
    reported = file->conditions[decision.rootIndex].expression;
  TokenSpan condition;
  const char *reason = nullptr;
  std::optional<std::string> text =
      switchProbeText(decision, condition, reason);
  if (!text) {
    leaveUnprobed(reported, reason);
    return;
  }
  int size =
      rewriter->getRangeSize(SourceRange(condition.first, condition.second));
  // A replacement that fails leaves the text as it was.
  if (size < 0 || rewriter->ReplaceText(condition.first,
                                        static_cast<unsigned>(size), *text))
    leaveUnprobed(reported, "can't be rewritten");
}

// The replacement keeps the condition as written, which it yields, and
// repeats it once per label, as it repeats the labels: each copy must read
// the same as the original, stand alone as a macro argument and take no more
// than one line, so that no line below moves; each label must mean at the
// switch what it means at its case; and each test must compare as the switch
// does.
std::optional<std::string>
InstrumentContext::switchProbeText(const DecisionRecord &decision,
                                   TokenSpan &condition, const char *&reason) {
  const SourceManager &sm = rewriter->getSourceMgr();
  const LangOptions &options = context->getLangOpts();
  reason = "can't be rewritten";
  const auto *stmt = dyn_cast_or_null<SwitchStmt>(decision.statement);
  if (!stmt || !stmt->getCond())
    return std::nullopt;
  const Expr *cond = stmt->getCond();
  if (isConditionVariableReference(stmt, cond)) {
    reason = "declares a variable";
    return std::nullopt;
  }
  if (cond->containsErrors()) {
    reason = compileErrorReason;
    return std::nullopt;
  }
  if (cond->isTypeDependent()) {
    reason = "depends on a template parameter";
    return std::nullopt;
  }
  if (isClassObject(cond)) {
    reason = "switch on an object of a class type";
    return std::nullopt;
  }
  if (cond->HasSideEffects(*context)) {
    reason = "switch whose condition has side effects";
    return std::nullopt;
  }
  if (readsAtomicObject(cond)) {
    reason = "switch whose condition reads an atomic object";
    return std::nullopt;
  }
  if (const char *why = evaluated.whyNot(cond)) {
    reason = why;
    return std::nullopt;
  }
  if (probeDrawsSwitchBool(*context, stmt)) {
    reason = "switch whose probe would draw a compiler warning";
    return std::nullopt;
  }
  auto span = writtenSpan(sm, options, cond->getBeginLoc(), cond->getEndLoc());
  if (!span) {
    reason = "switch whose condition is part of a macro";
    return std::nullopt;
  }
  if (holdsOtherDecision(decision, *span)) {
    reason = "switch whose condition holds another decision";
    return std::nullopt;
  }
  if (usesSourceLocation(cond) ||
      copiedMeaning(*preprocessor, sm, options, *span, span->first) ==
          CopiedMeaning::DependsOnPlace) {
    reason = "switch whose condition depends on where it is expanded";
    return std::nullopt;
  }
  // The text as written, and the same on one line.
  auto copyOf = [&](const TokenSpan &at)
      -> std::optional<std::pair<std::string, std::string>> {
    std::optional<std::string> text = spanText(sm, options, at);
    int depth = 0;
    if (!text || !isSingleMacroArgument(*text, options, depth) ||
        depth > maxSwitchTextDepth)
      return std::nullopt;
    std::optional<std::string> joined = joinedText(sm, options, at);
    if (!joined)
      return std::nullopt;
    return std::make_pair(*text, *joined);
  };
  auto conditionCopy = copyOf(*span);
  if (!conditionCopy) {
    reason = "switch whose condition can't be repeated";
    return std::nullopt;
  }

  SwitchComparison comparison(*context, cond);
  const char *labelReason = nullptr;
  auto labelText =
      [&](const Expr *value,
          BinaryOperatorKind comparedBy) -> std::optional<std::string> {
    labelReason = "switch whose labels can't be repeated";
    if (isClassObject(value)) {
      labelReason = "switch whose labels are objects of a class type";
      return std::nullopt;
    }
    auto at =
        writtenSpan(sm, options, value->getBeginLoc(), value->getEndLoc());
    if (!at || refersToLaterDeclaration(value, stmt->getSwitchLoc(), sm))
      return std::nullopt;
    CopiedMeaning meaning =
        copiedMeaning(*preprocessor, sm, options, *at, span->first);
    if (usesSourceLocation(value) || meaning == CopiedMeaning::DependsOnPlace) {
      labelReason = "switch whose labels depend on where they are expanded";
      return std::nullopt;
    }
    auto copy = copyOf(*at);
    if (meaning != CopiedMeaning::Same || !copy)
      return std::nullopt;
    return comparison.label(value, copy->second, comparedBy);
  };
  std::vector<SwitchLabel> labels;
  for (const SwitchCase *label = stmt->getSwitchCaseList(); label;
       label = label->getNextSwitchCase()) {
    const auto *caseLabel = dyn_cast<CaseStmt>(label);
    if (!caseLabel)
      continue;
    if (labels.size() == maxSwitchLabels) {
      reason = "switch with more than 64 case labels";
      return std::nullopt;
    }
    const Expr *low = caseLabel->getLHS();
    const Expr *high = caseLabel->getRHS();
    SwitchComparison::Place lowPlace = comparison.place(low);
    SwitchComparison::Place highPlace =
        high ? comparison.place(high) : lowPlace;
    // A test of a label the condition's type can't reach would be always
    // false, and compilers warn about it; nothing of its text is copied.
    if ((lowPlace.known && lowPlace.againstGreatest > 0) ||
        (highPlace.known && highPlace.againstLeast < 0)) {
      labels.push_back(SwitchLabel::unmatchable());
      continue;
    }
    std::optional<std::string> lowText = labelText(low, high ? BO_LT : BO_EQ);
    std::optional<std::string> highText =
        high && lowText ? labelText(high, BO_LT) : std::string();
    if (!lowText || !highText) {
      reason = labelReason;
      return std::nullopt;
    }
    if (!high)
      labels.emplace_back(*lowText);
    else
      labels.emplace_back(*lowText, *highText,
                          !lowPlace.known || lowPlace.againstLeast > 0,
                          !highPlace.known || highPlace.againstGreatest < 0);
  }
  // Only default labels: nothing to report, and an empty condition would not
  // compile.
  if (labels.empty()) {
    reason = "switch without case labels";
    return std::nullopt;
  }
  std::reverse(labels.begin(), labels.end());
  std::string text;
  buildSwitchProbeText(conditionCopy->first,
                       comparison.condition(conditionCopy->second), labels,
                       text);
  condition = *span;
  return text;
}

// Probes of another decision inside the condition would be copied with it,
// or land in text the replacement removed.
bool InstrumentContext::holdsOtherDecision(const DecisionRecord &decision,
                                           const TokenSpan &span) {
  const SourceManager &sm = rewriter->getSourceMgr();
  if (!decisionExtentsKnown) {
    // Switches are few but decisions many: their extents are worked out
    // once, ordered by where they begin.
    decisionExtentsKnown = true;
    for (const DecisionRecord &other : file->decisions) {
      if (!other.statement)
        continue;
      auto range = expansionRange(sm, other.statement, ends());
      if (sm.getFileID(range.first) != sm.getMainFileID())
        continue;
      DecisionExtent extent{sm.getFileOffset(range.first),
                            sm.getFileOffset(range.second), &other};
      // An end that reads before the begin (it lies in another file) can't
      // be found by the begin alone.
      (extent.end < extent.begin ? oddExtents : decisionExtents)
          .push_back(extent);
    }
    std::stable_sort(decisionExtents.begin(), decisionExtents.end(),
                     [](const DecisionExtent &a, const DecisionExtent &b) {
                       return a.begin < b.begin;
                     });
  }
  unsigned first = sm.getFileOffset(span.first);
  unsigned last = sm.getFileOffset(span.second);
  auto from =
      std::lower_bound(decisionExtents.begin(), decisionExtents.end(), first,
                       [](const DecisionExtent &extent, unsigned at) {
                         return extent.begin < at;
                       });
  for (auto at = from; at != decisionExtents.end() && at->begin <= last; ++at)
    if (at->decision != &decision && at->end <= last)
      return true;
  for (const DecisionExtent &extent : oddExtents)
    if (extent.decision != &decision && first <= extent.begin &&
        extent.end <= last)
      return true;
  return false;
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
  std::vector<ConditionNode *> leaves;
  collectLeaves(leaves, decision.rootIndex, decision.rootIndex);
  std::vector<ProbeEntry> probes;
  collectConditionEntries(leaves, decision, group, probes);
  const char *constant = constantCondition(*context, decision.statement);
  // Down the left operands once, not once per leaf: a chain of && / || is
  // as deep as it is long.
  int32_t firstLeaf = -1;
  if (decision.rootIndex >= 0) {
    const std::vector<ConditionNode> &nodes = file->conditions;
    const ConditionNode *node = &nodes[decision.rootIndex];
    while (!node->tokenName.empty() && node->leftIndex != -1)
      node = &nodes[decision.rootIndex + node->leftIndex];
    firstLeaf = node->number;
  }
  if (!group.empty()) {
    ++nestingIndex;
    for (DecisionRecord *inner : group) {
      DecisionGroup none;
      instrumentDecision(*inner, none, true);
      ++nestingIndex;
    }
  }
  // The filter lists the conditions that lack coverage; the others of a
  // listed decision need no probe, unless they lie in a listed one.
  std::vector<bool> wanted(probes.size(), true);
  for (size_t i = 0; i < probes.size(); ++i) {
    ConditionNode *leaf = probes[i].leaf;
    const ConditionGap *gap = nullptr;
    if (filter.loaded && filter.hasConditions) {
      gap = conditionGaps[leaf - file->conditions.data()];
      size_t holder = probes[i].holder;
      wanted[i] =
          gap || nested || (holder != ProbeEntry::npos && wanted[holder]);
      if (!wanted[i])
        continue;
    }
    if (constant)
      leaveUnprobed(leaf->expression, constant);
    else
      probeCondition(*leaf, decision, firstLeaf, decision.argumentIndex, gap);
  }
  // A listed decision left without any probe would vanish without a word.
  const DecisionGap *listed =
      filter.loaded ? decisionGaps[indexOf(decision)] : nullptr;
  if (listed && filter.hasConditions && !nested &&
      std::none_of(wanted.begin(), wanted.end(), [](bool w) { return w; }))
    llvm::errs() << gaps.withoutConditions(rewriter->getSourceMgr(), *listed);
}

void InstrumentContext::collectLeaves(std::vector<ConditionNode *> &leaves,
                                      int32_t node, int32_t rootIndex) {
  // Left to right with a stack of its own: a chain of && / || is as deep as
  // it is long.
  std::vector<int32_t> pending = {node};
  while (!pending.empty()) {
    int32_t at = pending.back();
    pending.pop_back();
    if (at < 0 || static_cast<size_t>(at) >= file->conditions.size())
      continue;
    ConditionNode &current = file->conditions[at];
    if (current.leftIndex == -1 && current.rightIndex == -1) {
      leaves.push_back(&current);
      continue;
    }
    if (current.rightIndex != -1)
      pending.push_back(rootIndex + current.rightIndex);
    if (current.leftIndex != -1)
      pending.push_back(rootIndex + current.leftIndex);
  }
}

void InstrumentContext::collectConditionEntries(
    const std::vector<ConditionNode *> &leaves, const DecisionRecord &decision,
    DecisionGroup &group, std::vector<ProbeEntry> &list) {
  // The group's decisions by where their statements begin, so that a leaf
  // looks only at those that begin inside it: a leaf holding a chain of
  // nested ?: holds the whole group, and each of their leaves would
  // otherwise look through all of it again.
  GroupBegins begins;
  for (size_t i = 0; i < group.size(); ++i)
    if (const std::optional<Extent> &at = statementExtents[indexOf(*group[i])])
      begins.push_back({at->begin, i});
  std::sort(begins.begin(), begins.end());
  takeInnerDecisions(leaves, decision, ProbeEntry::npos, group, begins, list);
  group.erase(std::remove_if(group.begin(), group.end(),
                             [&](const DecisionRecord *decision) {
                               return taken[indexOf(*decision)];
                             }),
              group.end());
}

// Decisions taken out of the group stay in it until the whole walk is done,
// marked as taken, so that no walk over the group starts again from its
// front or shifts its elements. The decisions inside a leaf are taken in
// group order.
void InstrumentContext::takeInnerDecisions(
    const std::vector<ConditionNode *> &leaves, const DecisionRecord &owner,
    size_t holder, const DecisionGroup &group, const GroupBegins &begins,
    std::vector<ProbeEntry> &list) {
  for (ConditionNode *leaf : leaves) {
    size_t at = list.size();
    list.push_back({leaf, &owner, holder});
    if (!leaf->expression)
      continue;
    std::optional<Extent> range = extentOf(ends().beginOf(leaf->expression),
                                           ends().endOf(leaf->expression));
    if (!range)
      continue;
    std::vector<size_t> inside;
    for (auto entry = std::lower_bound(begins.begin(), begins.end(),
                                       std::make_pair(range->begin, size_t(0)));
         entry != begins.end() && entry->first <= range->end; ++entry)
      if (statementExtents[indexOf(*group[entry->second])]->end <= range->end)
        inside.push_back(entry->second);
    std::sort(inside.begin(), inside.end());
    for (size_t position : inside) {
      DecisionRecord *inner = group[position];
      if (taken[indexOf(*inner)])
        continue;
      taken[indexOf(*inner)] = true;
      std::vector<ConditionNode *> innerLeaves;
      collectLeaves(innerLeaves, inner->rootIndex, inner->rootIndex);
      takeInnerDecisions(innerLeaves, *inner, at, group, begins, list);
    }
  }
}

EndLocations &InstrumentContext::ends() const {
  return EndLocations::of(*context);
}

size_t InstrumentContext::indexOf(const DecisionRecord &decision) const {
  return static_cast<size_t>(&decision - file->decisions.data());
}

std::optional<ProbeSite> InstrumentContext::probeSite(const Expr *leaf,
                                                      const char *&reason) {
  const SourceManager &sm = rewriter->getSourceMgr();
  const LangOptions &options = context->getLangOpts();
  if ((reason = evaluated.whyNot(leaf)))
    return std::nullopt;
  auto withUse = [&](const TokenSpan &span,
                     const Expr *node) -> std::optional<ProbeSite> {
    switch (valueUse(*context, node)) {
    case ValueUse::Integer:
      return ProbeSite{span, false, std::nullopt};
    case ValueUse::Boolean:
      return ProbeSite{span, true, std::nullopt};
    case ValueUse::Dependent:
      reason = "depends on a template parameter";
      return std::nullopt;
    case ValueUse::Warns:
      reason = "a probe here would draw a compiler warning";
      return std::nullopt;
    case ValueUse::Unsound:
      break;
    }
    reason = "its value is used, not only its truth";
    return std::nullopt;
  };
  const Expr *node = leaf;
  // A whole invocation reached through && or || holds other conditions of
  // the decision as well; its probe would report none of them.
  std::optional<TokenSpan> invocation;
  bool severalConditions = false;
  // The leaf and the nodes that wrap it alone, innermost first.
  llvm::SmallVector<const Expr *, 4> alone = {leaf};
  for (;;) {
    if (auto span = writtenSpan(sm, options, ends().beginOf(node),
                                ends().endOf(node))) {
      if (!severalConditions)
        return withUse(*span, node);
      invocation = span;
      break;
    }
    // Only a macro invocation can hold more than the node; climb to the node
    // that is the whole invocation, through parentheses and the logical
    // operators over the leaf, whose values a probe keeps.
    if (ends().beginOf(node).isFileID() && ends().endOf(node).isFileID())
      break;
    const auto *parent = dyn_cast_or_null<Expr>(parentStmt(*context, node));
    const auto *binary = dyn_cast_or_null<BinaryOperator>(parent);
    const auto *unary = dyn_cast_or_null<UnaryOperator>(parent);
    if (!parent || !(isa<ParenExpr>(parent) || isa<ImplicitCastExpr>(parent) ||
                     (binary && binary->isLogicalOp()) ||
                     (unary && unary->getOpcode() == UO_LNot)))
      break;
    severalConditions = severalConditions || binary;
    node = parent;
    if (!severalConditions)
      alone.push_back(node);
  }
  // In an argument's text: the leaf's own, or that of a whole invocation
  // written there whose expansion is the leaf (READY in CHECK(READY && b)).
  // Text in the file goes before text in a #define, whose probe reaches
  // every expansion of the macro.
  bool inArgument = false;
  const char *argumentReason = nullptr;
  std::optional<MacroTextSpan> defined;
  const Expr *definedNode = nullptr;
  for (const Expr *wrapped : alone) {
    bool inThis = false;
    const char *why = nullptr;
    std::optional<ArgumentText> text =
        arguments.span(sm, options, ends().beginOf(wrapped),
                       ends().endOf(wrapped), inThis, why);
    if (text) {
      if (const auto *span = std::get_if<TokenSpan>(&*text))
        return withUse(*span, wrapped);
      if (!defined) {
        defined = std::get<MacroTextSpan>(*text);
        definedNode = wrapped;
      }
    }
    if (inThis && !inArgument) {
      inArgument = true;
      argumentReason = why;
    }
  }
  auto inDefine = [&](const MacroTextSpan &text, const Expr *node) {
    std::optional<ProbeSite> site = withUse(text.span, node);
    if (site)
      site->macro = text;
    return site;
  };
  if (defined)
    return inDefine(*defined, definedNode);
  SourceLocation begin = ends().beginOf(leaf), end = ends().endOf(leaf);
  if (std::optional<MacroTextSpan> text =
          macroTextSpan(sm, options, begin, end, reason))
    return inDefine(*text, leaf);
  if (inArgument)
    reason = argumentReason;
  if (!invocation)
    return std::nullopt;
  const char *own = reason;
  std::optional<ProbeSite> site = withUse(*invocation, node);
  // An invocation that can't take a probe either leaves the leaf's own
  // reason.
  reason = own;
  if (site)
    site->shared =
        own == insideHeaderMacro
            ? "shares one probe with other conditions of a macro of a header"
        : own == insideCommandLineMacro
            ? "shares one probe with other conditions of a macro of the "
              "command line"
            : own;
  return site;
}

void InstrumentContext::probeCondition(const ConditionNode &leaf,
                                       const DecisionRecord &decision,
                                       int32_t firstLeaf, int32_t argumentIndex,
                                       const ConditionGap *gap) {
  const Expr *expr = leaf.expression;
  if (!expr || decision.rootIndex < 0)
    return;
  if (isConditionVariableReference(decision.statement, expr)) {
    leaveUnprobed(expr, "declares a variable");
    return;
  }
  // What Clang made of a condition it could not compile says nothing about
  // the types a probe would meet.
  const Expr *root = file->conditions[decision.rootIndex].expression;
  if (root && root->containsErrors()) {
    leaveUnprobed(expr, compileErrorReason);
    return;
  }
  const char *reason = nullptr;
  std::optional<ProbeSite> site = probeSite(expr, reason);
  if (!site) {
    leaveUnprobed(expr, reason);
    return;
  }
  uint64_t key = spanKey(site->span);
  if (!site->macro && !site->shared && probedRanges.count(key)) {
    leaveUnprobed(expr, "shares one probe with another condition");
    return;
  }

  bool isFirstLeaf = leaf.number == firstLeaf;

  int64_t number = -1;
  if (!filter.loaded)
    number = nestingIndex >= 0 && isFirstLeaf ? nestingIndex : argumentIndex;
  else if (isFirstLeaf)
    number = gap ? gap->probeIndex : -1;
  else if (gap && gap->probeKind == 1)
    number = gap->probeIndex;
  std::string tail = probeTail(number, site->boolean);
  if (site->macro) {
    macroProbes.push_back({*site->macro, std::move(tail), number, expr});
    return;
  }
  if (site->shared) {
    // The first of the conditions puts the probe in.
    if (probedRanges.insert(key).second && insertProbe(site->span, tail))
      countProbe(number);
    leaveUnprobed(expr, site->shared);
    return;
  }
  if (!insertProbe(site->span, tail)) {
    leaveUnprobed(expr, "can't be rewritten");
    return;
  }
  countProbe(number);
  probedRanges.insert(key);
}

void InstrumentContext::countProbe(int64_t number) {
  uint32_t needed = number < 0 ? 1 : static_cast<uint32_t>(number) + 1;
  neededCount = std::max(neededCount, needed);
}

void InstrumentContext::placeMacroProbes() {
  // By span, in the order first met: the probe of an outer leaf goes in
  // before those of the leaves inside it, as in the file's own text.
  std::vector<std::vector<size_t>> bySpan;
  llvm::DenseMap<uint64_t, size_t> spans;
  for (size_t i = 0; i < macroProbes.size(); ++i) {
    auto [at, added] =
        spans.try_emplace(spanKey(macroProbes[i].text.span), bySpan.size());
    if (added)
      bySpan.emplace_back();
    bySpan[at->second].push_back(i);
  }
  for (const std::vector<size_t> &probes : bySpan) {
    const MacroProbe &first = macroProbes[probes.front()];
    const char *reason = macroProbeRefusal(probes);
    if (!reason) {
      if (insertProbe(first.text.span, first.tail)) {
        countProbe(first.number);
        continue;
      }
      reason = "can't be rewritten";
    }
    for (size_t i : probes)
      leaveUnprobed(macroProbes[i].leaf, reason);
  }
}

const char *
InstrumentContext::macroProbeRefusal(const std::vector<size_t> &probes) {
  const SourceManager &sm = rewriter->getSourceMgr();
  const MacroProbe &first = macroProbes[probes.front()];
  // A probed body is no longer the same as another definition of the
  // macro: compilers warn about the redefinition.
  if (arguments.definitions().definedMoreThanOnce(first.text.definition))
    return "inside a macro defined more than once";
  llvm::DenseSet<unsigned> covered;
  for (size_t i : probes)
    covered.insert(macroProbes[i].text.expansion);
  for (const MacroExpansions::Expansion &expansion :
       expansions.of(sm, first.text.definition)) {
    if (sm.getFileID(expansion.written) != sm.getMainFileID())
      return "inside a macro also expanded in a header";
    if (inDirective(sm, expansion.written))
      return "inside a macro also expanded in a directive";
    if (covered.count(expansion.offset))
      continue;
    // An argument that copies the text gives the condition several places
    // there, which no one probe can be.
    for (SourceLocation parameter : expansions.argumentsTaking(
             sm, expansion.offset,
             sm.getFileOffset(first.text.span.first) -
                 sm.getFileOffset(first.text.definition)))
      if (!arguments.takenOnceAsWritten(sm, parameter))
        return "inside a macro also expanded in another macro's argument";
    return "inside a macro also expanded where this probe can't go";
  }
  for (size_t i : probes)
    if (macroProbes[i].tail != first.tail)
      return "inside a macro whose expansions need different probes";
  return nullptr;
}

void InstrumentContext::leaveUnprobed(const Stmt *condition,
                                      const char *reason) {
  if (!condition)
    return;
  const SourceManager &sm = rewriter->getSourceMgr();
  unprobed.push_back({sm.getExpansionLoc(ends().beginOf(condition)),
                      reason ? reason : "can't be rewritten"});
}

// Warnings through the compiler's own diagnostics, so that -w silences them
// as any other; one line each, without the source excerpt. They go to the
// client directly: after a fatal error (a header not found) the engine
// would drop every later diagnostic.
void InstrumentContext::reportUnprobed() {
  const SourceManager &sm = rewriter->getSourceMgr();
  std::stable_sort(unprobed.begin(), unprobed.end(),
                   [&](const UnprobedCondition &a, const UnprobedCondition &b) {
                     return sm.isBeforeInTranslationUnit(a.at, b.at);
                   });
  DiagnosticsEngine &diags = context->getDiagnostics();
  DiagnosticConsumer *client = diags.getClient();
  if (unprobed.empty() || !client || diags.getIgnoreAllWarnings() ||
      diags.getSuppressAllDiagnostics())
    return;
  unsigned id = diags.getCustomDiagID(DiagnosticsEngine::Warning,
                                      "condition not instrumented: %0");
  DiagnosticOptions &options = diags.getDiagnosticOptions();
  bool carets = options.ShowCarets;
  options.ShowCarets = false;
  // The front end has closed the source file for its diagnostics before
  // the rewrite runs.
  client->BeginSourceFile(context->getLangOpts());
  for (const UnprobedCondition &condition : unprobed)
    diags.Report(StoredDiagnostic(DiagnosticsEngine::Warning, id,
                                  std::string("condition not instrumented: ") +
                                      condition.reason,
                                  FullSourceLoc(condition.at, sm), {}, {}));
  client->EndSourceFile();
  options.ShowCarets = carets;
}

// The tail goes in first, before any tail already at that place, so that a
// probe inside another one closes first; the head then cannot fail, having
// been checked before.
bool InstrumentContext::insertProbe(const TokenSpan &span,
                                    const std::string &tail) {
  const SourceManager &sm = rewriter->getSourceMgr();
  SourceLocation after =
      Lexer::getLocForEndOfToken(span.second, 0, sm, context->getLangOpts());
  if (after.isInvalid() || !Rewriter::isRewritable(after) ||
      !Rewriter::isRewritable(span.first))
    return false;
  if (rewriter->InsertText(after, tail, /*InsertAfter=*/false))
    return false;
  if (rewriter->InsertText(span.first, probeHead(), /*InsertAfter=*/false,
                           /*indentNewLines=*/false)) {
    incomplete = true;
    return false;
  }
  return true;
}

} // namespace quillon
