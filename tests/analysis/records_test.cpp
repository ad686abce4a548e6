/*
 * Checks the condition list, the set of file results and the tag map. The renumbering tests build
 * a flat list whose links are absolute indices, mark blocks of it as decisions, and expect numbers
 * and links counted from each decision's root. The lookup tests pin when a file result is reused
 * or appended and what a new one takes from the set. The last test covers the tag map by itself,
 * including copies made along with a node.
 */
#include "analysis/records.h"

#include <gtest/gtest.h>

using namespace quillon;

namespace {

// The default of -1 stands for no link, so node(5) is a leaf under index 5 and node(3, 5) has a
// left child only, as a negation does.
ConditionNode node(int32_t parent, int32_t left = -1, int32_t right = -1) {
  ConditionNode n;
  n.parentIndex = parent;
  n.leftIndex = left;
  n.rightIndex = right;
  return n;
}

DecisionRecord decision(int32_t root, int32_t count) {
  DecisionRecord d;
  d.rootIndex = root;
  d.nodeCount = count;
  return d;
}

struct Expected {
  int32_t number, parent, left, right;
};

// The start is an absolute index into conditions, while the expected links are renumbered ones.
// Nothing checks bounds, so the list must reach at least from + expected.size() entries.
void expectNodes(const FileResult &file, int32_t from,
                 const std::vector<Expected> &expected) {
  for (size_t k = 0; k < expected.size(); ++k) {
    const ConditionNode &n = file.conditions[from + k];
    SCOPED_TRACE("node " + std::to_string(from + k));
    EXPECT_EQ(n.number, expected[k].number);
    EXPECT_EQ(n.parentIndex, expected[k].parent);
    EXPECT_EQ(n.leftIndex, expected[k].left);
    EXPECT_EQ(n.rightIndex, expected[k].right);
  }
}

} // namespace

TEST(Renumber, TwoDecisionsFromTheWorkedExample) {
  FileResult file;
  // if (a && b)
  file.conditions = {node(-1, 1, 2), node(0), node(0)};
  file.decisions.push_back(decision(0, 3));
  // while (!(c || d) && e)
  file.conditions.push_back(node(-1, 4, 8)); // 3 &&
  file.conditions.push_back(node(3, 5));     // 4 !
  file.conditions.push_back(node(4, 6, 7));  // 5 ||
  file.conditions.push_back(node(5));        // 6 c
  file.conditions.push_back(node(5));        // 7 d
  file.conditions.push_back(node(3));        // 8 e
  file.decisions.push_back(decision(3, 6));

  renumberConditionNodes(file);

  expectNodes(file, 0, {{0, -1, 1, 2}, {1, 0, -1, -1}, {2, 0, -1, -1}});
  // The second root sits at absolute index 3, so its children 4 and 8 become 4 - 3 = 1 and 8 - 3 =
  // 5. Counting starts again at 0 for each decision.
  expectNodes(file, 3,
              {{0, -1, 1, 5},
               {1, 0, 2, -1},
               {2, 1, 3, 4},
               {3, 2, -1, -1},
               {4, 2, -1, -1},
               {5, 0, -1, -1}});
  // The root stays an absolute index, because it is what locates the decision's nodes in the
  // shared list.
  EXPECT_EQ(file.decisions[1].rootIndex, 3);
}

TEST(Renumber, ForeignNodesBetweenChildrenLeaveAGap) {
  FileResult file;
  // Entries 12 and 13 stay default nodes that nothing under root 10 links to.
  file.conditions.resize(15);
  file.conditions[10] = node(-1, 11, 14);
  file.conditions[11] = node(10);
  file.conditions[14] = node(10);
  file.decisions.push_back(decision(10, 3));

  GapList list;
  list.base = 10;
  collectIndexGaps(file, 10, list);
  ASSERT_EQ(list.gaps.size(), 1u);
  // Two foreign entries end at index 13, hence the pair. Node 14 lies past them and becomes 14 -
  // 10 - 2 = 2, while node 11 lies before them and becomes 1.
  EXPECT_EQ(list.gaps[0], std::make_pair(13, 2));

  renumberConditionNodes(file);
  EXPECT_EQ(file.conditions[10].number, 0);
  EXPECT_EQ(file.conditions[10].leftIndex, 1);
  EXPECT_EQ(file.conditions[10].rightIndex, 2);
  EXPECT_EQ(file.conditions[11].number, 1);
  EXPECT_EQ(file.conditions[14].number, 2);
  EXPECT_EQ(file.conditions[14].parentIndex, 0);
}

TEST(Renumber, NodesFiveToNineBecomeZeroToFour) {
  FileResult file;
  file.conditions.resize(5);
  // (a || b) && c at indices 5..9: && 5, || 6, a 7, b 8, c 9
  file.conditions.push_back(node(-1, 6, 9));
  file.conditions.push_back(node(5, 7, 8));
  file.conditions.push_back(node(6));
  file.conditions.push_back(node(6));
  file.conditions.push_back(node(5));
  file.decisions.push_back(decision(5, 5));
  renumberConditionNodes(file);
  expectNodes(file, 5,
              {{0, -1, 1, 4},
               {1, 0, 2, 3},
               {2, 1, -1, -1},
               {3, 1, -1, -1},
               {4, 0, -1, -1}});
  EXPECT_EQ(file.decisions[0].rootIndex, 5);
}

// An empty decision has root -1, which must not be used as an index, and must not stop the
// decision after it from being renumbered.
TEST(Renumber, SingleNodeAndEmptyDecisions) {
  FileResult file;
  file.conditions.push_back(node(-1));
  file.conditions.push_back(node(7, 8, 9)); // belongs to no decision
  file.decisions.push_back(decision(-1, 0));
  file.decisions.push_back(decision(0, 1));
  renumberConditionNodes(file);
  expectNodes(file, 0, {{0, -1, -1, -1}, {-1, 7, 8, 9}});
  EXPECT_EQ(file.decisions[0].rootIndex, -1);
}

TEST(FindOrAdd, ReturnsExistingOrAppendsOne) {
  ResultSet results;
  results.exportFileOffsets = true;
  FileResult &first = fileResultForFileId(results, 1);
  EXPECT_EQ(first.fileId, 1);
  EXPECT_TRUE(first.exportFileOffsets);
  // The flag is switched off between two additions to show that a new result takes the value the
  // set holds at that moment.
  results.exportFileOffsets = false;
  fileResultForFileId(results, 1);
  EXPECT_EQ(results.files.size(), 1u);
  FileResult &second = fileResultForFileId(results, 7);
  EXPECT_FALSE(second.exportFileOffsets);
  EXPECT_EQ(results.files.size(), 2u);
  EXPECT_EQ(results.files.back().fileId, 7);
  EXPECT_EQ(results.files.back().targetCount(), 0);
}

TEST(FindOrAdd, AppendIgnoresTheSetsFlag) {
  ResultSet results;
  results.exportFileOffsets = true;
  fileResultForFileId(results, 3);
  FileResult &added = appendFileResult(results);
  EXPECT_EQ(added.fileId, 0);
  EXPECT_FALSE(added.exportFileOffsets);
  EXPECT_EQ(results.files.size(), 2u);
}

// A result is found by unit and file id together, so the same id 1 under another unit appends a
// second entry.
TEST(FindOrAdd, UnitsAreKeptApart) {
  ResultSet results;
  fileResultForFileId(results, 1);
  results.currentUnit = 1;
  fileResultForFileId(results, 1);
  EXPECT_EQ(results.files.size(), 2u);
  EXPECT_EQ(results.files[1].unit, 1);
}

TEST(TagMap, HoldsOneTextPerKeyAndCopiesDeeply) {
  TagMap tags;
  EXPECT_TRUE(tags.empty());
  EXPECT_EQ(tags.count(tagKeyCall), 0u);
  EXPECT_EQ(tags.find(tagKeyCall), tags.end());
  // Unlike the standard map, at() answers a missing key with null instead of throwing.
  EXPECT_EQ(tags.at(tagKeyCall), nullptr);

  tags[tagKeyCall] = tagCall;
  tags[tagKeyConst] = tagConst;
  tags[tagKeyCall] = tagCall; // setting a key again keeps one entry
  EXPECT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags.count(tagKeyCall), 1u);
  EXPECT_STREQ(tags.at(tagKeyConst), "CONST");
  ASSERT_NE(tags.find(tagKeyCall), tags.end());
  EXPECT_STREQ(tags.find(tagKeyCall)->second, "CALL");

  ConditionNode original;
  original.tags[tagKeyCall] = tagCall;
  ConditionNode copy = original;
  copy.tags[tagKeyConst] = tagConst;
  EXPECT_EQ(original.tags.size(), 1u);
  EXPECT_EQ(copy.tags.size(), 2u);
}
