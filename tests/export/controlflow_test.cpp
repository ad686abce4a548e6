// The "structure" elements of one function's control flow, from hand-made
// block records.
#include "export/controlflow.h"

#include "export/controlflow_expected.h"

#include <gtest/gtest.h>
#include <vector>

using namespace quillon;
using namespace expected;

namespace {

// Only whether these pointers are null, and how many statements there are,
// is read by the export.
const int placeholder = 0;
const clang::Stmt *const someStmt =
    reinterpret_cast<const clang::Stmt *>(&placeholder);

struct BlockShape {
  int32_t kind;
  std::vector<int32_t> successors;
  int32_t decision = -1;
  int32_t conditionIndex = -1;
  uint8_t negated = 0;
  std::vector<ConditionLink> statements = {}; // one per statement
  bool caseLabel = false;
  bool visited = true;
};

const ConditionLink unlinked{-1, -1, -1};

// Records in id order: the shape at offset i becomes the block with id i.
std::vector<CfgBlockRecord> blocksOf(const std::vector<BlockShape> &shapes) {
  std::vector<CfgBlockRecord> blocks;
  for (size_t i = 0; i < shapes.size(); ++i) {
    const BlockShape &shape = shapes[i];
    CfgBlockRecord record;
    record.id = static_cast<int32_t>(i);
    if (shape.visited) {
      record.visited = 1;
      record.kind = shape.kind;
      record.successors = shape.successors;
      record.decision = shape.decision;
      record.conditionIndex = shape.conditionIndex;
      record.target = -1;
      record.negated = shape.negated;
      for (const ConditionLink &link : shape.statements) {
        record.statements.push_back(someStmt);
        record.statementLinks.push_back(link);
      }
      if (shape.caseLabel)
        record.caseLabel = someStmt;
    }
    blocks.push_back(record);
  }
  return blocks;
}

struct Exported {
  bool appended;
  int32_t count;
  std::string text; // the structure array as the metadata file prints it
};

Exported exportBlocks(const std::vector<CfgBlockRecord> &blocks) {
  FunctionFlowRecord function;
  function.name = "f";
  function.firstBlock = 0;
  function.blockCount = static_cast<int32_t>(blocks.size());
  JtValue *root = jtCreateRoot();
  JtValue *structure = jtNewArray(root);
  Exported result;
  result.appended = exportFunctionControlFlow(
      function, function.blockCount, blocks.empty() ? nullptr : blocks.data(),
      root, structure);
  result.count = jtChildCount(structure);
  std::vector<char> buffer(1 << 16);
  jtPrintBuffer(buffer.data(), static_cast<int>(buffer.size()), structure, 0);
  result.text = buffer.data();
  jtFreeRoot(root);
  return result;
}

void expectStructure(const std::vector<BlockShape> &shapes,
                     const std::vector<Value> &elements) {
  Exported exported = exportBlocks(blocksOf(shapes));
  EXPECT_EQ(exported.appended, !elements.empty());
  EXPECT_EQ(exported.count, static_cast<int32_t>(elements.size()));
  if (!elements.empty())
    EXPECT_EQ(exported.text, document(array(elements)));
}

} // namespace

// int f(int a, int b) { if (a > 0 && b > 0) g(); while (a < b) a = a + 1;
// return a; }
TEST(ControlFlowExport, WorkedExample) {
  expectStructure(
      {
          {EXIT_BLOCK, {}},
          {DECISION_BLOCK, {0}},                        // return
          {DECISION_BLOCK, {4}},                        // loop back
          {DECISION_BLOCK, {2}},                        // loop body
          {DECISION_BLOCK, {3, 1}, 1, 0},               // a < b
          {DECISION_BLOCK, {4}, -1, -1, 0, {unlinked}}, // g()
          {DECISION_BLOCK, {5, 4}, 0, 2},               // b > 0
          {DECISION_BLOCK, {6, 4}, 0, 1},               // a > 0
          {ENTRY_BLOCK, {7}},
      },
      {element(0, condition(0, 1), outcomes(1, 2)),
       element(1, condition(0, 2), num(2)),
       element(2, condition(1, 0), outcomes(2, -1))});
}

TEST(ControlFlowExport, NothingLinkedWritesNothing) {
  expectStructure({{EXIT_BLOCK, {}},
                   {DECISION_BLOCK, {0}, -1, -1, 0, {unlinked, unlinked}},
                   {ENTRY_BLOCK, {1}}},
                  {});
  EXPECT_FALSE(exportBlocks({}).appended);
  // An unreached record keeps decision 0 and is no content all the same.
  std::vector<CfgBlockRecord> blocks =
      blocksOf({{EXIT_BLOCK, {}},
                {0, {}, 0, 0, 0, {}, false, false},
                {ENTRY_BLOCK, {0}}});
  blocks[1].decision = 0;
  blocks[1].conditionIndex = 0;
  EXPECT_FALSE(exportBlocks(blocks).appended);
}

// if (!x) { if (y) ... } else { if (z) ... }: the block of x lists the else
// branch first (taken when x is true).
TEST(ControlFlowExport, NegatedCondition) {
  expectStructure({{EXIT_BLOCK, {}},
                   {DECISION_BLOCK, {0}, 2, 0}, // z, in the else branch
                   {DECISION_BLOCK, {0}, 1, 0}, // y, in the then branch
                   {DECISION_BLOCK, {1, 2}, 0, 1, 1},
                   {ENTRY_BLOCK, {3}}},
                  {element(0, condition(0, 1), outcomes(2, 1)),
                   element(1, condition(1, 0)), element(2, condition(2, 0))});
}

TEST(ControlFlowExport, NegationDecidesWhichWayEmptyBranchesAreLeft) {
  // Block 3 is empty and branches to 2 and 1; it is left by its second
  // successor when the outcome does not prefer the first.
  std::vector<BlockShape> shapes = {{EXIT_BLOCK, {}},
                                    {DECISION_BLOCK, {0}, 2, 0},
                                    {DECISION_BLOCK, {0}, 1, 0},
                                    {DECISION_BLOCK, {2, 1}},
                                    {DECISION_BLOCK, {3, 0}, 0, 0, 0},
                                    {ENTRY_BLOCK, {4}}};
  expectStructure(shapes,
                  {element(0, condition(0, 0), outcomes(1, -1)),
                   element(1, condition(1, 0)), element(2, condition(2, 0))});
  shapes[4].negated = 1;
  expectStructure(shapes,
                  {element(0, condition(0, 0), outcomes(2, -1)),
                   element(1, condition(1, 0)), element(2, condition(2, 0))});
}

TEST(ControlFlowExport, StatementsComeBeforeTheBranch) {
  // f(p < q, r > s); if (t): the call, then the collected r > s and p < q,
  // then the block's own condition.
  expectStructure(
      {{EXIT_BLOCK, {}},
       {DECISION_BLOCK, {0, 0}, 2, 0, 0, {unlinked, {1, 0, -1}, {0, 0, -1}}},
       {ENTRY_BLOCK, {1}}},
      {element(0, condition(1, 0), num(1)), element(1, condition(0, 0), num(2)),
       element(2, condition(2, 0))});
}

TEST(ControlFlowExport, LastStatementWithoutBranchTakesTheSuccessor) {
  expectStructure(
      {{EXIT_BLOCK, {}},
       {DECISION_BLOCK, {0}, 1, 0},
       {DECISION_BLOCK, {1}, -1, -1, 0, {{0, 0, -1}}},
       {ENTRY_BLOCK, {2}}},
      {element(0, condition(0, 0), num(1)), element(1, condition(1, 0))});
}

// switch (x) { case 1: a(); break; case 2: b(); break; default: c(); } d();
// after renumbering.
TEST(ControlFlowExport, SwitchWithDefault) {
  BlockShape caseBlock{DECISION_BLOCK, {1}, -1, -1, 0, {unlinked}, true};
  expectStructure({{EXIT_BLOCK, {}},
                   {DECISION_BLOCK, {0}, -1, -1, 0, {unlinked}}, // d()
                   caseBlock,                                    // default
                   caseBlock,                                    // case 2
                   caseBlock,                                    // case 1
                   {SWITCH_BLOCK, {2, 3, 4}, 0, 0},
                   {ENTRY_BLOCK, {5}}},
                  {element(0, condition(0, 0, 0), outcomes(-1, 1)),
                   element(1, condition(0, 0, 1), outcomes(-1, 2)),
                   element(2, condition(0, 0, 2))});
}

TEST(ControlFlowExport, SwitchWithoutDefaultFallsToWhatFollows) {
  BlockShape caseBlock{DECISION_BLOCK, {1}, -1, -1, 0, {unlinked}, true};
  std::vector<BlockShape> shapes = {{EXIT_BLOCK, {}},
                                    {DECISION_BLOCK, {0}, 1, 0}, // after
                                    caseBlock,                   // case 2
                                    caseBlock,                   // case 1
                                    {SWITCH_BLOCK, {1, 2, 3}, 0, 0},
                                    {ENTRY_BLOCK, {4}}};
  expectStructure(shapes, {element(0, condition(0, 0, 0), outcomes(2, 1)),
                           element(1, condition(0, 0, 1), num(2)),
                           element(2, condition(1, 0))});
  // Nothing after the switch evaluates a condition.
  shapes[1].decision = -1;
  shapes[1].conditionIndex = -1;
  expectStructure(shapes, {element(0, condition(0, 0, 0), outcomes(-1, 1)),
                           element(1, condition(0, 0, 1))});
  // Negated, the chain comes first.
  shapes[1].decision = 1;
  shapes[1].conditionIndex = 0;
  shapes[4].negated = 1;
  expectStructure(shapes, {element(0, condition(0, 0, 0), outcomes(1, 2)),
                           element(1, condition(0, 0, 1), num(2)),
                           element(2, condition(1, 0))});
}

TEST(ControlFlowExport, EndlessLoopOfCalls) {
  // The true outcome runs into blocks 2 and 1 calling each other forever.
  // Blocks placed after the condition: the link names the condition itself.
  expectStructure({{EXIT_BLOCK, {}},
                   {DECISION_BLOCK, {2}, -1, -1, 0, {unlinked}},
                   {DECISION_BLOCK, {1}, -1, -1, 0, {unlinked}},
                   {DECISION_BLOCK, {2, 0}, 0, 0},
                   {ENTRY_BLOCK, {3}}},
                  {element(0, condition(0, 0), outcomes(0, -1))});
  // Placed before it: there is no element before them to name.
  expectStructure({{EXIT_BLOCK, {}},
                   {DECISION_BLOCK, {3, 0}, 0, 0},
                   {DECISION_BLOCK, {3}, -1, -1, 0, {unlinked}},
                   {DECISION_BLOCK, {2}, -1, -1, 0, {unlinked}},
                   {ENTRY_BLOCK, {1}}},
                  {element(0, condition(0, 0))});
}

TEST(ControlFlowExport, EndlessLoopWithoutContent) {
  // for (;;); as the true outcome: empty blocks 3 and 2 form the cycle,
  // which closes at 3; the link names the first element after block 3.
  std::vector<BlockShape> shapes = {{EXIT_BLOCK, {}},
                                    {DECISION_BLOCK, {0}, 1, 0},
                                    {DECISION_BLOCK, {3}},
                                    {DECISION_BLOCK, {2}},
                                    {DECISION_BLOCK, {3, 0}, 0, 0},
                                    {ENTRY_BLOCK, {4}}};
  expectStructure(shapes, {element(0, condition(0, 0), outcomes(1, -1)),
                           element(1, condition(1, 0))});
  // With nothing after the cycle the link is dropped.
  shapes[1].decision = -1;
  shapes[1].conditionIndex = -1;
  expectStructure(shapes, {element(0, condition(0, 0))});
}

TEST(ControlFlowExport, BranchesIntoOneChainOfEmptyBlocks) {
  // Three conditions whose true outcomes enter the empty chain 3, 2 at
  // different places; all of them end at block 1.
  expectStructure({{EXIT_BLOCK, {}},
                   {DECISION_BLOCK, {0}, 1, 0},
                   {DECISION_BLOCK, {1}},
                   {DECISION_BLOCK, {2}},
                   {DECISION_BLOCK, {3, 0}, 0, 0},
                   {DECISION_BLOCK, {2, 0}, 0, 1},
                   {DECISION_BLOCK, {3, 0}, 0, 2},
                   {ENTRY_BLOCK, {6}}},
                  {element(0, condition(0, 2), outcomes(3, -1)),
                   element(1, condition(0, 1), outcomes(3, -1)),
                   element(2, condition(0, 0), outcomes(3, -1)),
                   element(3, condition(1, 0))});
  // Empty blocks 2 and 4 form a cycle with block 3 between them in the
  // layout: entered at 2 it closes at 2 (position 3), entered at 4 it closes
  // at 4 (position 2).
  expectStructure({{EXIT_BLOCK, {}},
                   {DECISION_BLOCK, {0}, 1, 0},
                   {DECISION_BLOCK, {4}},
                   {DECISION_BLOCK, {0}, 2, 0},
                   {DECISION_BLOCK, {2}},
                   {DECISION_BLOCK, {4, 0}, 0, 0},
                   {DECISION_BLOCK, {2, 0}, 0, 1},
                   {ENTRY_BLOCK, {6}}},
                  {element(0, condition(0, 1), outcomes(3, -1)),
                   element(1, condition(0, 0), outcomes(2, -1)),
                   element(2, condition(2, 0)), element(3, condition(1, 0))});
}

TEST(SkipEmptyBlocks, Resolution) {
  // 0 exit, 1 and 2 with content, 3 empty branching to 1 and 2, 4 empty
  // with one successor, 5 an empty self-loop, 6 and 7 an empty cycle.
  std::vector<CfgBlockRecord> blocks =
      blocksOf({{EXIT_BLOCK, {}},
                {DECISION_BLOCK, {0}, 0, 0},
                {DECISION_BLOCK, {0}, -1, -1, 0, {unlinked}},
                {DECISION_BLOCK, {1, 2}},
                {DECISION_BLOCK, {3}},
                {DECISION_BLOCK, {5}},
                {DECISION_BLOCK, {7}},
                {DECISION_BLOCK, {6}}});
  int32_t n = static_cast<int32_t>(blocks.size());
  struct Case {
    int32_t from;
    bool preferFirst;
    int32_t expected;
  } cases[] = {{-1, true, -1}, {-7, false, -7}, {0, true, -1}, {1, false, 1},
               {2, true, 2},   {3, true, 1},    {3, false, 2}, {4, false, 2},
               {4, true, 1},   {5, true, 5},    {6, true, 6},  {7, false, 7}};
  for (const Case &c : cases)
    EXPECT_EQ(skipEmptyBlocks(blocks.data(), n, c.preferFirst, c.from),
              c.expected)
        << c.from << (c.preferFirst ? " first" : " second");
}
