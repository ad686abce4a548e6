#include "instrument/probes.h"
#include "instrument/source_edits.h"

#include "analysis/unit_index.h"
#include "clang/AST/ASTContext.h"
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

// Does the statement's range lie within [begin, end]? Raw encodings
// compared as unsigned numbers, the statement's own locations unmapped.
bool liesWithin(const std::optional<SourceRange> &range, uint32_t begin,
                uint32_t end) {
  return range && begin <= raw(range->getBegin()) &&
         raw(range->getEnd()) <= end;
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

// Is the expression, in a template, a constant in every instantiation
// (`std::is_same<T, int>::value`, `sizeof(T) > 4`, `N && B`)?
bool isDependentConstant(const Expr *expr) {
  expr = expr->IgnoreParens();
  if (isa<IntegerLiteral>(expr) || isa<CXXBoolLiteralExpr>(expr) ||
      isa<CharacterLiteral>(expr) || isa<FloatingLiteral>(expr) ||
      isa<UnaryExprOrTypeTraitExpr>(expr) || isa<TypeTraitExpr>(expr) ||
      isa<DependentScopeDeclRefExpr>(expr) || isa<SizeOfPackExpr>(expr) ||
      isa<CXXNoexceptExpr>(expr))
    return true;
  if (const auto *ref = dyn_cast<DeclRefExpr>(expr)) {
    const ValueDecl *decl = ref->getDecl();
    const auto *var = dyn_cast<VarDecl>(decl);
    return isa<NonTypeTemplateParmDecl>(decl) || isa<EnumConstantDecl>(decl) ||
           (var && var->isConstexpr());
  }
  if (const auto *op = dyn_cast<UnaryOperator>(expr))
    return !op->isIncrementDecrementOp() && op->getOpcode() != UO_AddrOf &&
           op->getOpcode() != UO_Deref && isDependentConstant(op->getSubExpr());
  if (const auto *op = dyn_cast<BinaryOperator>(expr))
    return !op->isAssignmentOp() && op->getOpcode() != BO_Comma &&
           isDependentConstant(op->getLHS()) &&
           isDependentConstant(op->getRHS());
  if (const auto *op = dyn_cast<ConditionalOperator>(expr))
    return isDependentConstant(op->getCond()) &&
           isDependentConstant(op->getTrueExpr()) &&
           isDependentConstant(op->getFalseExpr());
  if (const auto *cast = dyn_cast<CastExpr>(expr))
    return isDependentConstant(cast->getSubExpr());
  return false;
}

// Would the label's operator bind looser than the comparison the switch
// probe puts before it (`(x) == A | B` reads as `((x) == A) | B`)?
bool bindsLooserThan(const Expr *label, BinaryOperatorKind comparison) {
  const Expr *e = label->IgnoreImplicit();
  if (isa<AbstractConditionalOperator>(e))
    return true;
  if (const auto *op = dyn_cast<BinaryOperator>(e))
    return op->getOpcode() >= comparison;
  if (const auto *call = dyn_cast<CXXOperatorCallExpr>(e))
    return call->isInfixBinaryOp() && BinaryOperator::getOverloadedOpcode(
                                          call->getOperator()) >= comparison;
  return false;
}

// Does the bound of a case range leave out values of the switch condition's
// type (before promotion)? A test of a bound the type can't pass is always
// true, and compilers warn about it.
bool leavesOut(const ASTContext &context, const Expr *condition,
               const Expr *bound, bool lower) {
  QualType type = condition->IgnoreParenImpCasts()->getType();
  if (type.isNull() || type->isDependentType() ||
      !type->isIntegralOrEnumerationType() || bound->isValueDependent())
    return true;
  std::optional<llvm::APSInt> value = bound->getIntegerConstantExpr(context);
  if (!value)
    return true;
  unsigned width = context.getIntWidth(type);
  bool isUnsigned = type->isUnsignedIntegerOrEnumerationType();
  int order = llvm::APSInt::compareValues(
      *value, lower ? llvm::APSInt::getMinValue(width, isUnsigned)
                    : llvm::APSInt::getMaxValue(width, isUnsigned));
  return lower ? order > 0 : order < 0;
}

// A statement whose condition is a constant keeps it without a probe: the
// compilers see through a constant alone, not through a probe around it,
// and would warn, for instance, that control reaches the end of a function
// after `while (1)` (and in C++ after `if (true) return`). Nothing for any
// other statement, else the reason.
const char *constantCondition(const ASTContext &context, const Stmt *stmt) {
  const Expr *cond = nullptr;
  const char *reason = "constant loop condition";
  if (const auto *s = dyn_cast_or_null<WhileStmt>(stmt))
    cond = s->getCond();
  else if (const auto *s = dyn_cast_or_null<DoStmt>(stmt))
    cond = s->getCond();
  else if (const auto *s = dyn_cast_or_null<ForStmt>(stmt))
    cond = s->getCond();
  else if (const auto *s = dyn_cast_or_null<IfStmt>(stmt)) {
    cond = s->getCond();
    reason = "constant condition";
  }
  if (!cond)
    return nullptr;
  bool constant = cond->isValueDependent() ? isDependentConstant(cond)
                                           : cond->isEvaluatable(context);
  return constant ? reason : nullptr;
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
// that the condition's type can't leave is always true.
std::string switchLabelTest(const std::string &condition,
                            const SwitchLabel &label) {
  if (label.high.empty())
    return "(" + condition + ") == " + label.low;
  std::string test;
  if (label.testLow)
    test = "(" + condition + ") >= " + label.low;
  if (label.testHigh)
    test += (test.empty() ? "(" : " && (") + condition + ") <= " + label.high;
  return test.empty() ? "1" : test;
}

} // namespace

void buildSwitchProbeText(const std::string &condition,
                          const std::vector<SwitchLabel> &labels,
                          std::string &out) {
  if (labels.empty())
    return;
  out += "kv7_pp(" + condition + ", ";
  for (size_t i = 0; i + 1 < labels.size(); ++i)
    out += "kv7_pccn(" + switchLabelTest(condition, labels[i]) + ", ";
  out += "kv7_pcc(" + switchLabelTest(condition, labels.back()) + "))";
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
    const Stmt *parent = parents[0].get<Stmt>();
    if (!parent || isa<CompoundStmt>(parent)) {
      end = parent;
      break;
    }
    current = parent;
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
      taken(file.decisions.size()), statementRanges(file.decisions.size()),
      arguments(preprocessor) {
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
    const Stmt *headCompound =
        enclosingCompound(*context, head.statement, &compoundWalks);
    auto headEnds = expansionEnds(
        sm, SourceLocation::getFromRawEncoding(head.headRange.first),
        SourceLocation::getFromRawEncoding(head.headRange.second));
    for (; next < decisions.size(); ++next) {
      DecisionRecord &candidate = decisions[next];
      bool inside = liesWithin(statementRange(candidate), raw(headEnds.first),
                               raw(headEnds.second));
      bool sameBlock = isKind(candidate.kind, "NESTED_ASSIGNMENT_EXPRESSION") &&
                       enclosingCompound(*context, candidate.statement,
                                         &compoundWalks) == headCompound;
      if (!inside && !sameBlock)
        break;
      group.push_back(&candidate);
    }
    instrumentGroup(group);
    n = next;
  }
  placeMacroProbes();
  reportUnprobed();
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

// The replacement repeats the condition once per label and once more, so
// it must read the same every time and stand alone as a macro argument; each
// label must mean at the switch what it means at its case.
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
  if (cond->HasSideEffects(*context)) {
    reason = "switch whose condition has side effects";
    return std::nullopt;
  }
  if (const char *why = evaluated.whyNot(cond)) {
    reason = why;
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
  auto argumentText = [&](const TokenSpan &at) -> std::optional<std::string> {
    std::optional<std::string> text = spanText(sm, options, at);
    int depth = 0;
    if (!text || !isSingleMacroArgument(*text, options, depth) ||
        depth > maxSwitchTextDepth)
      return std::nullopt;
    return text;
  };
  std::optional<std::string> conditionText = argumentText(*span);
  if (!conditionText) {
    reason = "switch whose condition can't be repeated";
    return std::nullopt;
  }

  auto labelText =
      [&](const Expr *value,
          BinaryOperatorKind comparison) -> std::optional<std::string> {
    auto at =
        writtenSpan(sm, options, value->getBeginLoc(), value->getEndLoc());
    std::optional<std::string> text = at ? argumentText(*at) : std::nullopt;
    if (!text || refersToLaterDeclaration(value, stmt->getSwitchLoc(), sm))
      return std::nullopt;
    return bindsLooserThan(value, comparison) ? "(" + *text + ")" : *text;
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
    const Expr *high = caseLabel->getRHS();
    std::optional<std::string> lowText =
        labelText(caseLabel->getLHS(), high ? BO_LT : BO_EQ);
    std::optional<std::string> highText =
        high ? labelText(high, BO_LT) : std::string();
    if (!lowText || !highText) {
      reason = "switch whose labels can't be repeated";
      return std::nullopt;
    }
    if (!high)
      labels.emplace_back(*lowText);
    else
      labels.emplace_back(
          *lowText, *highText,
          leavesOut(*context, cond, caseLabel->getLHS(), /*lower=*/true),
          leavesOut(*context, cond, high, /*lower=*/false));
  }
  // Only default labels: nothing to report, and an empty condition would not
  // compile.
  if (labels.empty()) {
    reason = "switch without case labels";
    return std::nullopt;
  }
  std::reverse(labels.begin(), labels.end());
  std::string text;
  buildSwitchProbeText(*conditionText, labels, text);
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
  const SourceManager &sm = rewriter->getSourceMgr();
  if (filter.loaded && !nested && !gaps.decision(sm, decision))
    return;
  std::vector<ConditionNode *> leaves;
  collectLeaves(leaves, decision.rootIndex, decision.rootIndex);
  std::vector<ConditionNode *> probes;
  collectConditionEntries(leaves, group, probes);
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
  for (ConditionNode *leaf : probes) {
    const ConditionGap *gap = nullptr;
    if (filter.loaded && filter.hasConditions) {
      gap = gaps.condition(sm, decision, *leaf);
      // The filter lists the conditions that lack coverage; the others of a
      // listed decision need no probe.
      if (!gap && !nested)
        continue;
    }
    if (constant)
      leaveUnprobed(leaf->expression, constant);
    else
      probeCondition(*leaf, decision, firstLeaf, decision.argumentIndex, gap);
  }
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
    const std::vector<ConditionNode *> &leaves, DecisionGroup &group,
    std::vector<ConditionNode *> &list) {
  // The group's decisions by where their statements begin, so that a leaf
  // looks only at those that begin inside it: a leaf holding a chain of
  // nested ?: holds the whole group, and each of their leaves would
  // otherwise look through all of it again. A statement that begins in a
  // macro and ends in the file has a raw begin above its raw end: it lies
  // inside any leaf that ends after its end, so those are always looked at.
  GroupBegins begins;
  for (size_t i = 0; i < group.size(); ++i)
    if (std::optional<SourceRange> range = statementRange(*group[i]))
      (raw(range->getBegin()) <= raw(range->getEnd()) ? begins.ordered
                                                      : begins.odd)
          .push_back({raw(range->getBegin()), i});
  std::sort(begins.ordered.begin(), begins.ordered.end());
  takeInnerDecisions(leaves, group, begins, list);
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
    const std::vector<ConditionNode *> &leaves, const DecisionGroup &group,
    const GroupBegins &begins, std::vector<ConditionNode *> &list) {
  const SourceManager &sm = rewriter->getSourceMgr();
  for (ConditionNode *leaf : leaves) {
    list.push_back(leaf);
    if (!leaf->expression)
      continue;
    auto range = expansionRange(sm, leaf->expression, ends());
    uint32_t first = raw(range.first), last = raw(range.second);
    std::vector<size_t> inside;
    auto test = [&](const std::pair<uint32_t, size_t> &entry) {
      if (liesWithin(statementRange(*group[entry.second]), first, last))
        inside.push_back(entry.second);
    };
    for (auto at =
             std::lower_bound(begins.ordered.begin(), begins.ordered.end(),
                              std::make_pair(first, size_t(0)));
         at != begins.ordered.end() && at->first <= last; ++at)
      test(*at);
    for (const auto &entry : begins.odd)
      test(entry);
    std::sort(inside.begin(), inside.end());
    for (size_t position : inside) {
      DecisionRecord *inner = group[position];
      if (taken[indexOf(*inner)])
        continue;
      taken[indexOf(*inner)] = true;
      std::vector<ConditionNode *> innerLeaves;
      collectLeaves(innerLeaves, inner->rootIndex, inner->rootIndex);
      takeInnerDecisions(innerLeaves, group, begins, list);
    }
  }
}

std::optional<SourceRange>
InstrumentContext::statementRange(const DecisionRecord &decision) {
  if (!decision.statement)
    return std::nullopt;
  std::optional<SourceRange> &range = statementRanges[indexOf(decision)];
  if (!range)
    range = ends().rangeOf(decision.statement);
  return range;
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
  bool inArgument = false;
  const char *argumentReason = nullptr;
  for (const Expr *wrapped : alone) {
    bool inThis = false;
    const char *why = nullptr;
    if (auto span = arguments.span(sm, options, ends().beginOf(wrapped),
                                   ends().endOf(wrapped), inThis, why))
      return withUse(*span, wrapped);
    if (inThis && !inArgument) {
      inArgument = true;
      argumentReason = why;
    }
  }
  SourceLocation begin = ends().beginOf(leaf), end = ends().endOf(leaf);
  if (std::optional<MacroTextSpan> text =
          macroTextSpan(sm, options, begin, end, reason)) {
    std::optional<ProbeSite> site = withUse(text->span, leaf);
    if (site)
      site->macro = *text;
    return site;
  }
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
  llvm::DenseSet<unsigned> covered;
  for (size_t i : probes)
    covered.insert(macroProbes[i].text.expansion);
  for (const MacroExpansions::Expansion &expansion :
       expansions.of(sm, first.text.definition)) {
    if (sm.getFileID(expansion.written) != sm.getMainFileID())
      return "inside a macro also expanded in a header";
    if (inDirective(sm, expansion.written))
      return "inside a macro also expanded in a directive";
    if (!covered.count(expansion.offset))
      return expansions.passedAsArgument(
                 sm, expansion.offset,
                 sm.getFileOffset(first.text.span.first) -
                     sm.getFileOffset(first.text.definition))
                 ? "inside a macro also expanded in another macro's argument"
                 : "inside a macro also expanded where this probe can't go";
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
// as any other; one line each, without the source excerpt.
void InstrumentContext::reportUnprobed() {
  const SourceManager &sm = rewriter->getSourceMgr();
  std::stable_sort(unprobed.begin(), unprobed.end(),
                   [&](const UnprobedCondition &a, const UnprobedCondition &b) {
                     return sm.isBeforeInTranslationUnit(a.at, b.at);
                   });
  DiagnosticsEngine &diags = context->getDiagnostics();
  DiagnosticConsumer *client = diags.getClient();
  if (unprobed.empty() || !client || diags.getIgnoreAllWarnings())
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
    diags.Report(condition.at, id) << condition.reason;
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
