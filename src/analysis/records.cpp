#include "analysis/records.h"

#include "llvm/ADT/SmallVector.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace quillon {

const char *const tagCall = "CALL";
const char *const tagConst = "CONST";

const DecisionKind kindIfThen = "IF_THEN_STMT";
const DecisionKind kindFor = "FOR_STMT";
const DecisionKind kindWhile = "WHILE_STMT";
const DecisionKind kindDoWhile = "DO_WHILE_STMT";
const DecisionKind kindSwitchCase = "SWITCH_CASE_STMT";
const DecisionKind kindTernary = "TERNARY_EXPRESSION";
const DecisionKind kindBooleanArgument = "BOOLEAN_ARGUMENT";
const DecisionKind kindAssignment = "ASSIGNMENT_EXPRESSION";
const DecisionKind kindNestedAssignment = "NESTED_ASSIGNMENT_EXPRESSION";

void addTarget(FileResult &file, const LocationRecord &target) {
  file.targets.push_back(target);
}
void addDecision(FileResult &file, DecisionRecord &&decision) {
  file.decisions.push_back(std::move(decision));
}
void addCall(FileResult &file, CallRecord &&call) {
  file.calls.push_back(std::move(call));
}
void addComment(FileResult &file, CommentRecord &&comment) {
  file.comments.push_back(std::move(comment));
}

FileResult &fileResultForFileId(ResultSet &results, int32_t fileId) {
  for (FileResult &file : results.files)
    if (file.fileId == fileId && file.unit == results.currentUnit)
      return file;
  FileResult file;
  file.fileId = fileId;
  file.exportFileOffsets = results.exportFileOffsets;
  file.unit = results.currentUnit;
  results.files.push_back(std::move(file));
  return results.files.back();
}

FileResult &appendFileResult(ResultSet &results) {
  results.files.emplace_back();
  results.files.back().unit = results.currentUnit;
  return results.files.back();
}

// Sum of the sizes of the gaps recorded below index x. Nodes are numbered
// in pre-order, so x lies past every gap recorded so far and the sum is the
// running total; the scan is left for trees built otherwise.
static int32_t gapSum(const GapList &list, int32_t x) {
  if (list.gaps.empty() || list.gaps.back().first < x)
    return list.total;
  int32_t sum = 0;
  for (const auto &gap : list.gaps)
    if (gap.first < x)
      sum += gap.second;
  return sum;
}

// A gap of no foreign nodes changes no sum and is not kept, so that a
// contiguous tree has none.
static void addGap(GapList &list, int32_t before, int32_t size) {
  if (size == 0)
    return;
  list.gaps.emplace_back(before, size);
  list.total += size;
}

void collectIndexGaps(FileResult &file, int32_t nodeIndex, GapList &list) {
  // Pre-order with a stack of its own: a chain of && / || is as deep as it
  // is long. An entry is a node and its parent's left child, -1 for a left
  // child or the start.
  // Most trees are small: no allocation for them.
  llvm::SmallVector<std::pair<int32_t, int32_t>, 8> pending = {{nodeIndex, -1}};
  while (!pending.empty()) {
    auto [a, leftSibling] = pending.back();
    pending.pop_back();
    if (leftSibling != -1 && a - leftSibling > 1)
      addGap(list, a - 1, a - list.base - list.visited - gapSum(list, a));
    ++list.visited;
    const ConditionNode &node = file.conditions[a];
    int32_t left = node.leftIndex;
    int32_t right = node.rightIndex;
    if (right != -1)
      pending.emplace_back(right, left);
    if (left != -1) {
      if (left - a > 1)
        addGap(list, left - 1,
               left - list.base - list.visited - gapSum(list, left));
      pending.emplace_back(left, -1);
    }
  }
}

void renumberSubtree(FileResult &file, const int32_t &indexField,
                     const GapList &list) {
  // The gaps by position, with the sum of the sizes of those before each.
  IndexGaps gaps = list.gaps;
  std::sort(gaps.begin(), gaps.end());
  llvm::SmallVector<int32_t, 8> sums(gaps.size() + 1, 0);
  for (size_t i = 0; i < gaps.size(); ++i)
    sums[i + 1] = sums[i] + gaps[i].second;
  auto relative = [&](int32_t y) {
    auto below = std::lower_bound(gaps.begin(), gaps.end(), y,
                                  [](const std::pair<int32_t, int32_t> &gap,
                                     int32_t at) { return gap.first < at; });
    return y - list.base - sums[below - gaps.begin()];
  };
  llvm::SmallVector<int32_t, 8> pending = {indexField};
  while (!pending.empty()) {
    int32_t x = pending.back();
    pending.pop_back();
    ConditionNode &node = file.conditions[x];
    node.number = relative(x);
    if (node.parentIndex >= 0)
      node.parentIndex = relative(node.parentIndex);
    if (node.rightIndex > 0) {
      pending.push_back(node.rightIndex);
      node.rightIndex = relative(node.rightIndex);
    }
    if (node.leftIndex > 0) {
      pending.push_back(node.leftIndex);
      node.leftIndex = relative(node.leftIndex);
    }
  }
}

void renumberConditionNodes(FileResult &file) {
  for (const DecisionRecord &decision : file.decisions) {
    if (decision.rootIndex == -1)
      continue;
    GapList list;
    list.base = decision.rootIndex;
    collectIndexGaps(file, decision.rootIndex, list);
    renumberSubtree(file, decision.rootIndex, list);
  }
}

} // namespace quillon
