#include "analysis/records.h"

#include <utility>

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

// Sum of the sizes of the gaps recorded below index x.
static int32_t gapSum(const IndexGaps &gaps, int32_t x) {
  int32_t sum = 0;
  for (const auto &gap : gaps)
    if (gap.first < x)
      sum += gap.second;
  return sum;
}

void collectIndexGaps(FileResult &file, int32_t nodeIndex, GapList &list) {
  int32_t a = nodeIndex;
  while (a != -1) {
    ++list.visited;
    const ConditionNode &node = file.conditions[a];
    int32_t left = node.leftIndex;
    int32_t right = node.rightIndex;
    if (left != -1) {
      if (left - a > 1)
        list.gaps.emplace_back(left - 1, left - list.base - list.visited -
                                             gapSum(list.gaps, left));
      collectIndexGaps(file, left, list);
    }
    if (right != -1 && left != -1 && right - left > 1)
      list.gaps.emplace_back(right - 1, right - list.base - list.visited -
                                            gapSum(list.gaps, right));
    a = right;
  }
}

void renumberSubtree(FileResult &file, const int32_t &indexField,
                     const GapList &list) {
  auto relative = [&](int32_t y) {
    return y - list.base - gapSum(list.gaps, y);
  };
  int32_t x = indexField;
  ConditionNode &node = file.conditions[x];
  node.number = relative(x);
  if (node.parentIndex >= 0)
    node.parentIndex = relative(node.parentIndex);
  if (node.leftIndex > 0) {
    int32_t value = relative(node.leftIndex);
    renumberSubtree(file, node.leftIndex, list);
    file.conditions[x].leftIndex = value;
  }
  if (node.rightIndex > 0) {
    int32_t value = relative(node.rightIndex);
    renumberSubtree(file, node.rightIndex, list);
    file.conditions[x].rightIndex = value;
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
