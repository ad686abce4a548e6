/*
 * Runs the decision collector over small C and C++ sources and compares what it records with
 * positions counted by hand: decisions, condition trees, switch targets, calls and printed text. A
 * test passes a source string, with Options where the defaults do not do, to collect or collectC;
 * the returned Collected gives the main file's results through main() and the printed text in out
 * and err. Spans are first line, first column, last line, last column, counted from 1, with the
 * last column inside the span, so line breaks and indentation in the source strings are part of
 * the expectations. Decisions refer to condition nodes and switch targets by index into the same
 * FileResult, so checks go from decisionAt to conditionAt or targetAt.
 */
#include "analysis/decisions.h"
#include "analysis/locations.h"
#include "collect_support.h"

#include "clang/Basic/SourceManager.h"

#include <gtest/gtest.h>

using namespace quillon;
using namespace collectsupport;

namespace {

// What spanOf gives for a location that was not filled in or was cleared, such as the body of a
// conditional expression. Real lines and columns start at 1, so no recorded position can equal it.
const Span noSpan{0, 0, 0, 0};

// The head as the probe insertion sees it: the raw range, end unchanged.
Span rawHeadSpan(const Collected &run, const DecisionRecord &decision) {
  // Raw encodings are offsets that mean something only to the source manager of the same parse, so
  // decision must come from this very run.
  clang::SourceRange range(
      clang::SourceLocation::getFromRawEncoding(decision.headRange.first),
      clang::SourceLocation::getFromRawEncoding(decision.headRange.second));
  return spanOf(makeLocationFromRange(run.ast->getSourceManager(), range));
}

// Three tests share this source and expect exact lines and columns in it. An added line or space
// shifts their tables, and a new construct that is recorded also changes the expected counts.
const char *const everyKind = "void g(bool);\n"
                              "void t(int x, bool a, bool b) {\n"
                              "  if (a) x = 1;\n"
                              "  for (int i = 0; i < x; i++) {}\n"
                              "  while (a && b) { x--; }\n"
                              "  do { x++; } while (x < 10);\n"
                              "  switch (x) { case 1: break; }\n"
                              "  x = a ? 1 : 2;\n"
                              "  g(!a);\n"
                              "}\n";

// Expected record for one decision of everyKind. The rows stand in the order in which the
// decisions are recorded, since row i is compared with decisionAt(i).
struct KindRow {
  DecisionKind kind;
  Span head;
  Span body;
  const char *root; // text of the root condition node
};

// Checks all fields of a decision for each kind in everyKind, then the one switch target and the
// one call, all with default options.
TEST(DecisionCollector, EveryStatementKindWithHeadBodyAndCondition) {
  Collected run = collect(everyKind);
  const FileResult &file = run.main();
  // A head stops at the end of the condition, so the for head ends at x in column 23 and leaves
  // i++ out. The do-while is the one row whose head comes after its body: it runs from while in
  // column 15 to the closing parenthesis in column 28. A body that is a plain statement ends
  // before its semicolon, as x = 1 does in column 14. For && and ! the root text is the operator
  // alone, for a comparison it is the whole expression.
  const KindRow rows[] = {
      {kindIfThen, {3, 3, 3, 7}, {3, 10, 3, 14}, "a"},
      {kindFor, {4, 3, 4, 23}, {4, 31, 4, 32}, "i < x"},
      {kindWhile, {5, 3, 5, 15}, {5, 18, 5, 25}, "&&"},
      {kindDoWhile, {6, 15, 6, 28}, {6, 6, 6, 13}, "x < 10"},
      {kindSwitchCase, {7, 3, 7, 11}, {7, 14, 7, 31}, "x"},
      {kindTernary, {8, 7, 8, 15}, noSpan, "a"},
      {kindBooleanArgument, {9, 5, 9, 6}, noSpan, "!"},
  };
  // Has to end the test on a mismatch, because the loop uses the row number as a decision index.
  ASSERT_EQ(file.decisionCount(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].kind);
    const DecisionRecord &decision = file.decisionAt(i);
    EXPECT_EQ(decision.kind, rows[i].kind);
    EXPECT_EQ(spanOf(decision.head), rows[i].head);
    EXPECT_EQ(spanOf(decision.body), rows[i].body);
    // A decision without a tree would have a negative root, which must not be used as an index in
    // the next check.
    ASSERT_GE(decision.rootIndex, 0);
    EXPECT_EQ(file.conditionAt(decision.rootIndex).text, rows[i].root);
    // Stays -1 for the argument !a as well, because it is the only argument of g. Calls with
    // several arguments get a real position, see BooleanValuesByTheirParent.
    EXPECT_EQ(decision.argumentIndex, -1);
    EXPECT_TRUE(decision.tags.empty());
    EXPECT_EQ(decision.head.fileId, run.mainFileId());
    EXPECT_FALSE(decision.head.defaultLabel);
    // The statement heads are made from the raw range itself.
    EXPECT_EQ(rawHeadSpan(run, decision), rows[i].head);
  }
  // Decision 4 is the switch. Its targets are the slice of the file's target list that begins at
  // firstTarget and has switchTargetCount entries; a decision of another kind has -1 as its start.
  EXPECT_EQ(file.decisionAt(4).firstTarget, 0);
  EXPECT_EQ(file.decisionAt(4).switchTargetCount, 1);
  EXPECT_EQ(file.decisionAt(0).firstTarget, -1);
  ASSERT_EQ(file.targetCount(), 1);
  // A target covers the label up to its value without the colon: case 1 takes columns 16 to 21.
  EXPECT_EQ(spanOf(file.targetAt(0)), (Span{7, 16, 7, 21}));
  ASSERT_EQ(file.callCount(), 1u);
  EXPECT_EQ(file.callAt(0).spelling, "g(...)");
  EXPECT_EQ(spanOf(file.callAt(0).location), (Span{9, 3, 9, 7}));
  // Nothing is printed unless printMatches is set.
  EXPECT_EQ(run.out, "");
}

// A node of one parse as it can be compared with the same node of another
// parse of the same code: its class and its raw begin and end.
std::string where(const clang::Stmt *stmt) {
  // Lets two missing nodes compare equal and a missing one differ from a present one, without
  // calling through a null pointer.
  if (!stmt)
    return "none";
  // Node pointers differ between two parses, but the same code is laid out at the same offsets, so
  // class and raw locations together can stand for the node.
  return std::string(stmt->getStmtClassName()) + " " +
         std::to_string(stmt->getBeginLoc().getRawEncoding()) + "-" +
         std::to_string(stmt->getEndLoc().getRawEncoding());
}

// Less detail leaves the structure as it is: the same decisions with the
// same statements, kinds, head ranges and argument indices, the same trees
// with the names of their operators, and the same lines of print-matches.
TEST(DecisionCollector, LessDetailKeepsTheStructure) {
  // Mixes nested operators, a switch with a default, both arguments of one call and a conditional
  // inside a construction, so that argument indices and trees of several levels are compared too.
  const char *code = "struct S { S(int); };\n"
                     "void g(bool, bool);\n"
                     "int f(int);\n"
                     "void t(int x, bool a, bool b) {\n"
                     "  if (a && !(x > 1) || f(x)) x = 1;\n"
                     "  for (int i = 0; i < x && b; i++) {}\n"
                     "  do { x++; } while (x < 10 || !b);\n"
                     "  switch (x) { case 1: break; default: break; }\n"
                     "  x = a ? 1 : 2;\n"
                     "  g(!a, a || b);\n"
                     "  bool c = x == 3 && true;\n"
                     "  S s(x > 0 ? 1 : 2);\n"
                     "}\n";
  Options options;
  options.printMatches = true;
  Collected full = collect(code, options);
  const FileResult &all = full.main();
  // The nine are the if, for, do and switch, the two conditionals, the two arguments of g and the
  // initialiser of c. The three calls are f(x), g(...) and the construction of s.
  ASSERT_EQ(all.decisionCount(), 9u);
  EXPECT_EQ(all.callCount(), 3u);
  // Both reduced levels are held against the same full run, so whatever is not compared with
  // noSpan, zero or an empty set has to come out exactly as with full detail.
  for (RecordDetail detail :
       {RecordDetail::Positions, RecordDetail::Structure}) {
    bool positions = detail == RecordDetail::Positions;
    SCOPED_TRACE(positions ? "positions" : "structure");
    options.detail = detail;
    Collected run = collect(code, options);
    const FileResult &file = run.main();
    // The printed lines still name the calls, although the next check shows that no call is
    // recorded below full detail.
    EXPECT_EQ(run.out, full.out);
    EXPECT_EQ(file.callCount(), 0u);
    // The switch itself stays a decision here; it is only its list of targets that is left out.
    EXPECT_EQ(file.targetCount(), 0);
    ASSERT_EQ(file.decisionCount(), all.decisionCount());
    for (size_t i = 0; i < file.decisionCount(); ++i) {
      const DecisionRecord &decision = file.decisionAt(i);
      const DecisionRecord &expected = all.decisionAt(i);
      SCOPED_TRACE(expected.kind);
      EXPECT_EQ(where(decision.statement), where(expected.statement));
      EXPECT_EQ(decision.kind, expected.kind);
      EXPECT_EQ(decision.headRange, expected.headRange);
      EXPECT_EQ(decision.argumentIndex, expected.argumentIndex);
      EXPECT_EQ(decision.rootIndex, expected.rootIndex);
      EXPECT_EQ(decision.nodeCount, expected.nodeCount);
      // Heads are looked up at the Positions level but not at Structure, while bodies are looked
      // up at neither. The raw headRange compared above is there at both.
      EXPECT_EQ(spanOf(decision.head),
                positions ? spanOf(expected.head) : noSpan);
      EXPECT_EQ(spanOf(decision.body), noSpan);
      EXPECT_TRUE(decision.tags.empty());
    }
    // The loop below indexes both lists with the same i, so their lengths must agree before it
    // starts.
    ASSERT_EQ(file.conditionCount(), all.conditionCount());
    for (size_t i = 0; i < file.conditionCount(); ++i) {
      const ConditionNode &node = file.conditionAt(i);
      const ConditionNode &expected = all.conditionAt(i);
      SCOPED_TRACE(expected.text);
      EXPECT_EQ(where(node.expression), where(expected.expression));
      EXPECT_EQ(node.parentIndex, expected.parentIndex);
      EXPECT_EQ(node.leftIndex, expected.leftIndex);
      EXPECT_EQ(node.rightIndex, expected.rightIndex);
      // An operator ! has a left child and no right one, so a node counts as a leaf only when both
      // indices are -1.
      bool leaf = node.leftIndex == -1 && node.rightIndex == -1;
      // Comparisons are leaves that do have an operator name, and they are recognised by a sign in
      // their text: x > 1 has its name compared, while a leaf such as a or f(x) does not. The text
      // is taken from the full run, since nothing is expected here of the text at lower detail.
      bool comparison = expected.text.find_first_of("<>=") != std::string::npos;
      if (!leaf || comparison)
        EXPECT_EQ(node.tokenName, expected.tokenName);
      EXPECT_EQ(spanOf(node.location),
                positions ? spanOf(expected.location) : noSpan);
      EXPECT_TRUE(node.tags.empty());
    }
  }
}

TEST(DecisionCollector, PrintMatchesWritesOneLinePerMatchInMatchOrder) {
  Options options;
  options.printMatches = true;
  Collected run = collect(everyKind, options);
  std::string name = run.mainFileName();
  // The match finder matches the statements of a block as it queues them,
  // before it descends into any of them: the call on line 9 comes before
  // the conditional operator nested in line 8.
  EXPECT_EQ(run.out,
            "Matched \"If\" Statement: <" + name + ":3:3, col:14>\n" +
                "Matched \"For\" Statement: <" + name + ":4:3, col:32>\n" +
                "Matched \"While\" Statement: <" + name + ":5:3, col:25>\n" +
                "Matched \"Do While\" Statement: <" + name + ":6:3, col:28>\n" +
                "Matched \"Switch\" Statement: <" + name + ":7:3, col:31>\n" +
                "Matched Call Expression: <" + name + ":9:3, col:7>\n" +
                "Matched Ternary Expression: <" + name + ":8:7, col:15>\n" +
                "Matched Boolean Assignment Expression: <" + name +
                ":9:5, col:6>\n");
}

// All switches of a file share one target list. The first switch fills entries 0 and 1, so the
// second starts at 2 and takes 2, 3 and 4, with its default kept between the two cases as written.
TEST(DecisionCollector, SwitchTargetsInSourceOrderAfterEarlierSwitches) {
  Collected run = collect("void a(); void b(); void c();\n"
                          "void t(int x, int y) {\n"
                          "  switch (y) { case 5: break; case 6: break; }\n"
                          "  switch (x) {\n"
                          "  case 1: a();\n"
                          "  default: b();\n"
                          "  case 2: c();\n"
                          "  }\n"
                          "}\n");
  const FileResult &file = run.main();
  ASSERT_EQ(file.decisionCount(), 2u);
  const DecisionRecord &first = file.decisionAt(0);
  const DecisionRecord &second = file.decisionAt(1);
  EXPECT_EQ(first.firstTarget, 0);
  EXPECT_EQ(first.switchTargetCount, 2);
  EXPECT_EQ(second.firstTarget, 2);
  EXPECT_EQ(second.switchTargetCount, 3);
  EXPECT_EQ(spanOf(second.head), (Span{4, 3, 4, 11}));
  EXPECT_EQ(spanOf(second.body), (Span{4, 14, 8, 3}));
  const Span expected[] = {
      {3, 16, 3, 21}, {3, 31, 3, 36}, {5, 3, 5, 8}, {6, 3, 6, 9}, {7, 3, 7, 8}};
  const bool isDefault[] = {false, false, false, true, false};
  // Ends the test before the loop could ask for a target that was not recorded.
  ASSERT_EQ(file.targetCount(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(spanOf(file.targetAt(i)), expected[i]) << "target " << i;
    EXPECT_EQ(file.targetAt(i).defaultLabel, isDefault[i]) << "target " << i;
    EXPECT_EQ(file.targetAt(i).fileId, run.mainFileId());
  }
}

// A switch needs at least one case label to become a decision. With only a default, or with no
// label, neither the condition nor the default is recorded, but the match has been printed by
// then.
TEST(DecisionCollector, SwitchWithoutCaseLabelRecordsNothingButIsPrinted) {
  Options options;
  options.printMatches = true;
  Collected run = collect("void b();\n"
                          "void t(int x) {\n"
                          "  switch (x) { default: b(); }\n"
                          "  switch (x) {}\n"
                          "}\n",
                          options);
  const FileResult &file = run.main();
  EXPECT_EQ(file.decisionCount(), 0u);
  EXPECT_EQ(file.targetCount(), 0);
  EXPECT_EQ(file.conditionCount(), 0u);
  std::string name = run.mainFileName();
  // Both switches are matched before the call inside the first one.
  EXPECT_EQ(run.out,
            "Matched \"Switch\" Statement: <" + name + ":3:3, col:30>\n" +
                "Matched \"Switch\" Statement: <" + name + ":4:3, col:15>\n" +
                "Matched Call Expression: <" + name + ":3:25, col:27>\n");
}

// An entry for the file exists even though it holds no decision. This differs from a dropped
// constant expression, after which the list of files is empty.
TEST(DecisionCollector, EmptySwitchStillAddsTheFileResult) {
  Collected run = collect("void t(int x) { switch (x) {} }\n");
  ASSERT_EQ(run.results.files.size(), 1u);
  EXPECT_EQ(run.results.files[0].fileId, run.mainFileId());
  EXPECT_EQ(run.results.files[0].decisionCount(), 0u);
}

// One statement under one setting of the option. When recorded is false the test stops before the
// tag is looked at, so constant has no effect in such a row.
struct ConstExprCase {
  const char *statement;
  bool parseConstExpr;
  bool recorded;
  // Whether the decision is expected to carry tagKeyConst.
  bool constant;
};

TEST(DecisionCollector, ConstantExpressionsNeedParseConstExpr) {
  // Without the option, constant values are dropped, including N > 2 with N a const int of 3. With
  // it they are recorded, but among these rows only the && without parentheses gets the tag; the
  // same expression in parentheses and the comparison 1 < 2 do not. The last row reads a parameter
  // and is recorded without the option.
  const ConstExprCase cases[] = {
      {"b = true && false;", false, false, false},
      {"b = true && false;", true, true, true},
      {"b = (true && false);", false, false, false},
      {"b = (true && false);", true, true, false},
      {"b = 1 < 2;", false, false, false},
      {"b = 1 < 2;", true, true, false},
      {"b = N > 2;", false, false, false},
      {"b = x > 2;", false, true, false},
  };
  for (const ConstExprCase &c : cases) {
    Options options;
    options.parseConstExpr = c.parseConstExpr;
    // The two spaces before the statement put it in column 3, which the check of firstColumn
    // relies on.
    Collected run = collect(std::string("const int N = 3;\n"
                                        "void t(bool b, int x) {\n  ") +
                                c.statement + "\n}\n",
                            options);
    SCOPED_TRACE(std::string(c.statement) +
                 (c.parseConstExpr ? " with" : " without"));
    if (!c.recorded) {
      // Dropped before anything is looked up.
      EXPECT_TRUE(run.results.files.empty());
      continue;
    }
    const FileResult &file = run.main();
    ASSERT_EQ(file.decisionCount(), 1u);
    const DecisionRecord &decision = file.decisionAt(0);
    EXPECT_EQ(decision.kind, kindAssignment);
    // The head of an assignment begins at its target b, not at the assigned value further right.
    EXPECT_EQ(decision.head.firstColumn, 3u);
    EXPECT_EQ(decision.tags.count(tagKeyConst), c.constant ? 1u : 0u);
  }
}

// With N equal to 3, N == 3 ? 1 : x always gives 1 and is dropped, while N == 3 ? x : 1 reads x
// and is kept. A condition on x keeps the conditional even where both branches are 1, since equal
// branches are not compared. In the last row N < 3 is false, so the value comes from the inner
// conditional, which reads x.
TEST(DecisionCollector, ConditionalIsConstantOnlyWhereItsValueIs) {
  // The condition picks the branch that decides: a parameter read in the
  // branch not taken leaves the value constant, one in the condition or in
  // the branch taken does not.
  const std::pair<const char *, bool> cases[] = {
      {"N == 3 ? 1 : x", false},
      {"N == 2 ? x : 1", false},
      {"N == 3 ? x : 1", true},
      {"x == 3 ? 1 : 1", true},
      {"3 != x ? 1 : 1", true},
      {"(char)x ? 1 : 1", true},
      {"(x) < N ? 1 : 1", true},
      {"N == 3 ? N : 0", false},
      {"N < 3 ? 1 : x == 3 ? 1 : 0", true},
  };
  for (const auto &[expression, recorded] : cases) {
    Collected run = collect(std::string("const int N = 3;\n"
                                        "void t(int x) {\n  int r = ") +
                            expression + ";\n}\n");
    SCOPED_TRACE(expression);
    if (!recorded) {
      EXPECT_TRUE(run.results.files.empty());
      continue;
    }
    const FileResult &file = run.main();
    // At least one rather than exactly one, because the last row holds a second conditional inside
    // the first.
    ASSERT_GE(file.decisionCount(), 1u);
    EXPECT_EQ(file.decisionAt(0).kind, kindTernary);
    // The expression follows "  int r = " and so starts in column 11. In the last row this also
    // shows that the outer conditional is recorded first, as the inner one starts in column 23.
    EXPECT_EQ(file.decisionAt(0).head.firstColumn, 11u);
  }
}

TEST(DecisionCollector, DependentExpressionsAreNeverConstant) {
  // Inside the written template N has no value yet: the comparison is
  // recorded and nothing is tagged, under either option.
  for (bool parseConstExpr : {false, true}) {
    Options options;
    options.parseConstExpr = parseConstExpr;
    // The call in u instantiates t<3>, where N > 2 would have a value. The count of two below
    // shows that only the template as written gives decisions, not its instantiation.
    Collected run = collect("template <int N> void t(bool b) {\n"
                            "  b = N > 2;\n"
                            "  if (N) {}\n"
                            "}\n"
                            "void u(bool b) { t<3>(b); }\n",
                            options);
    const FileResult &file = run.main();
    // The if, a statement of the block, is matched before the comparison
    // nested in the assignment.
    ASSERT_EQ(file.decisionCount(), 2u);
    EXPECT_EQ(file.decisionAt(0).kind, kindIfThen);
    EXPECT_EQ(file.decisionAt(1).kind, kindAssignment);
    EXPECT_TRUE(file.decisionAt(0).tags.empty());
    EXPECT_TRUE(file.decisionAt(1).tags.empty());
  }
}

// A constant expression is dropped before the match is printed, unlike a switch without case
// labels, which is printed and then passed over.
TEST(DecisionCollector, ConstantExpressionsAreDroppedSilently) {
  Options options;
  options.printMatches = true;
  Collected run = collect("void t(bool b) { b = 1 < 2; }\n", options);
  EXPECT_EQ(run.out, "");
}

// Expected record of a boolean value. The argumentIndex counts from 0 and is -1 where the value is
// no argument or is the only argument of its call.
struct ValueRow {
  DecisionKind kind;
  Span head;
  int32_t argumentIndex;
  const char *root;
};

TEST(DecisionCollector, BooleanValuesByTheirParent) {
  Collected run = collect("bool f(bool, int);\n"
                          "bool g(bool);\n"
                          "bool t(bool a, bool b, int c) {\n"
                          "  bool ok = a && b;\n"
                          "  ok = a && b;\n"
                          "  f(a && b, c);\n"
                          "  g(a && b);\n"
                          "  f(c, c > 0);\n"
                          "  return a || b;\n"
                          "}\n");
  const FileResult &file = run.main();
  // The parent decides how far the head reaches. An initialiser gives the whole declaration with
  // its semicolon, columns 3 to 19; an assignment runs from target to value, 3 to 13; an argument
  // or a returned value stands alone. In f(c, c > 0) the comparison is recorded as argument 1
  // although that parameter is an int, while the plain c converted to bool in argument 0 gives
  // nothing.
  const ValueRow rows[] = {
      {kindAssignment, {4, 3, 4, 19}, -1, "&&"},
      {kindAssignment, {5, 3, 5, 13}, -1, "&&"},
      {kindBooleanArgument, {6, 5, 6, 10}, 0, "&&"},
      {kindBooleanArgument, {7, 5, 7, 10}, -1, "&&"},
      {kindBooleanArgument, {8, 8, 8, 12}, 1, "c > 0"},
      {kindAssignment, {9, 10, 9, 15}, -1, "||"},
  };
  ASSERT_EQ(file.decisionCount(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    const DecisionRecord &decision = file.decisionAt(i);
    EXPECT_EQ(decision.kind, rows[i].kind);
    EXPECT_EQ(spanOf(decision.head), rows[i].head);
    EXPECT_EQ(spanOf(decision.body), noSpan);
    EXPECT_EQ(decision.argumentIndex, rows[i].argumentIndex);
    EXPECT_EQ(file.conditionAt(decision.rootIndex).text, rows[i].root);
    // These heads end at single-character tokens, so both forms agree.
    EXPECT_EQ(rawHeadSpan(run, decision), rows[i].head);
  }
  // Calls are recorded besides, one per call.
  EXPECT_EQ(file.callCount(), 3u);
}

// Braces around the one value of a scalar variable only pass it on: the
// variable's decision is that of bool f = a && b;, its head the whole
// declaration. Lists of several values, of an array or a class, and member
// initialisers stay outside the places where a boolean value is recorded.
TEST(DecisionCollector, OneElementListOfAScalarVariable) {
  Collected run = collect("struct P { bool x; int y; };\n"
                          "struct S { S(bool); };\n"
                          "struct M { bool p, q; bool m{p && q}; };\n"
                          "void t(bool a, bool b, int c) {\n"
                          "  bool f{a && b};\n"
                          "  bool g = {a || b};\n"
                          "  const bool h{c > 0};\n"
                          "  P p{a && b, 1};\n"
                          "  bool arr[1]{a && b};\n"
                          "  S s{a && b};\n"
                          "}\n");
  const FileResult &file = run.main();
  ASSERT_EQ(file.decisionCount(), 3u);
  // The heads end at the semicolon after the closing brace: for f the brace is in column 16 and
  // the head ends in 17.
  const Span heads[] = {{5, 3, 5, 17}, {6, 3, 6, 20}, {7, 3, 7, 22}};
  for (size_t i = 0; i < std::size(heads); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(file.decisionAt(i).kind, kindAssignment);
    EXPECT_EQ(spanOf(file.decisionAt(i).head), heads[i]);
    EXPECT_EQ(spanOf(file.decisionAt(i).body), noSpan);
  }
  // The operator over the leaves a and b.
  auto overAAndB = [](const char *op, const char *token) {
    // The three numbers are parent, left and right. They count within the decision's own tree,
    // which is why the same rows fit the first and the second decision of one file.
    return std::vector<NodeRow>{
        {op, token, -1, 1, 2}, {"a", "", 0, -1, -1}, {"b", "", 0, -1, -1}};
  };
  expectTree(file, file.decisionAt(0), overAAndB("&&", "OPERATOR_BOOLEAN_AND"));
  expectTree(file, file.decisionAt(1), overAAndB("||", "OPERATOR_BOOLEAN_OR"));
  expectTree(file, file.decisionAt(2),
             {{"c > 0", "OPERATOR_GREATER", -1, -1, -1}});

  // In C the element is the && under its conversion to _Bool.
  Collected c = collectC("int t(int a, int b) {\n"
                         "  _Bool f = {a && b};\n"
                         "  struct { _Bool x; } s = {a && b};\n"
                         "  _Bool arr[1] = {a && b};\n"
                         "  return f + s.x + arr[0];\n"
                         "}\n");
  const FileResult &cFile = c.main();
  // Only f counts. The lists of the struct and of the array are left out in C as they are in C++.
  ASSERT_EQ(cFile.decisionCount(), 1u);
  EXPECT_EQ(cFile.decisionAt(0).kind, kindAssignment);
  EXPECT_EQ(spanOf(cFile.decisionAt(0).head), (Span{2, 3, 2, 21}));
  expectTree(cFile, cFile.decisionAt(0),
             overAAndB("&&", "OPERATOR_BOOLEAN_AND"));
}

// A comparison is a single leaf in a condition tree, so x < y would not show up in the tree of the
// == around it. It gets a decision of its own instead, recorded after the outer one.
TEST(DecisionCollector, OperandOfAComparisonIsNested) {
  Collected run = collect("void t(int x, int y, bool c) {\n"
                          "  bool r = (x < y) == c;\n"
                          "}\n");
  const FileResult &file = run.main();
  ASSERT_EQ(file.decisionCount(), 2u);
  const DecisionRecord &outer = file.decisionAt(0);
  EXPECT_EQ(outer.kind, kindAssignment);
  EXPECT_EQ(spanOf(outer.head), (Span{2, 3, 2, 24}));
  const DecisionRecord &nested = file.decisionAt(1);
  EXPECT_EQ(nested.kind, kindNestedAssignment);
  // The comparison without its parentheses.
  EXPECT_EQ(spanOf(nested.head), (Span{2, 13, 2, 17}));
  expectTree(file, nested, {{"x < y", "OPERATOR_LESS", -1, -1, -1}});
}

// The value matcher also fires on x + y, which has type int. The match is printed first and the
// type is looked at later, so a printed line does not prove that a decision was recorded.
TEST(DecisionCollector, ValuesWithoutBooleanTypeRecordNothing) {
  Options options;
  options.printMatches = true;
  Collected run = collect("void f(int);\n"
                          "void t(int x, int y) { f(x + y); }\n",
                          options);
  const FileResult &file = run.main();
  EXPECT_EQ(file.decisionCount(), 0u);
  EXPECT_EQ(file.callCount(), 1u);
  std::string name = run.mainFileName();
  EXPECT_EQ(run.out, "Matched Call Expression: <" + name + ":2:24, col:31>\n" +
                         "Matched Boolean Assignment Expression: <" + name +
                         ":2:26, col:30>\n");
}

TEST(DecisionCollector, AssignmentTargetIsNoDecision) {
  // Only the assigned value q is a boolean value; the target *p is written.
  Collected run = collect("void t(bool *p, bool q, bool r) {\n"
                          "  *p = q;\n"
                          "  (*p) |= r;\n"
                          "  *p = q && r;\n"
                          "}\n");
  const FileResult &file = run.main();
  // The first two statements add nothing, because their values are plain variables without an
  // operator. The one decision is that of q && r.
  ASSERT_EQ(file.decisionCount(), 1u);
  EXPECT_EQ(file.decisionAt(0).kind, kindAssignment);
  EXPECT_EQ(spanOf(file.decisionAt(0).head), (Span{4, 3, 4, 13}));
  expectTree(file, file.decisionAt(0),
             {{"&&", "OPERATOR_BOOLEAN_AND", -1, 1, 2},
              {"q", "", 0, -1, -1},
              {"r", "", 0, -1, -1}});
}

// In C the operators &&, < and ! yield int, so the type of the value does not show that it is
// boolean. Even return !a in a function returning int is recorded.
TEST(DecisionCollector, CSpellingOfBooleanValues) {
  Collected run = collectC("void f(_Bool, int);\n"
                           "int t(int a, int b) {\n"
                           "  _Bool ok = a && b;\n"
                           "  f(a < b, 2);\n"
                           "  return !a;\n"
                           "}\n");
  const FileResult &file = run.main();
  ASSERT_EQ(file.decisionCount(), 3u);
  EXPECT_EQ(file.decisionAt(0).kind, kindAssignment);
  EXPECT_EQ(spanOf(file.decisionAt(0).head), (Span{3, 3, 3, 20}));
  EXPECT_EQ(file.decisionAt(1).kind, kindBooleanArgument);
  EXPECT_EQ(file.decisionAt(1).argumentIndex, 0);
  EXPECT_EQ(spanOf(file.decisionAt(1).head), (Span{4, 5, 4, 9}));
  EXPECT_EQ(file.decisionAt(2).kind, kindAssignment);
  EXPECT_EQ(spanOf(file.decisionAt(2).head), (Span{5, 10, 5, 11}));
  // The operand of ! is stored as the left child, and the right index stays -1.
  expectTree(file, file.decisionAt(2),
             {{"!", "OPERATOR_UNARY_NOT", -1, 1, -1}, {"a", "", 0, -1, -1}});
}

// A method is spelled without its object, a call through a pointer as the callee is written, a
// construction by its class name and an overloaded operator by its function name.
TEST(DecisionCollector, CallSpellings) {
  Collected run = collect("int foo(int);\n"
                          "struct Obj { void run(); };\n"
                          "struct Point { Point(int, int); };\n"
                          "struct V { bool operator==(const V &) const; };\n"
                          "void t(Obj obj, int (*fp)(int), V v, V w) {\n"
                          "  foo(1);\n"
                          "  obj.run();\n"
                          "  fp(2);\n"
                          "  (*fp)(2);\n"
                          "  Point p(1, 2);\n"
                          "  if (foo(3) > 0) {}\n"
                          "  if (v == w) {}\n"
                          "}\n");
  const FileResult &file = run.main();
  const char *const spellings[] = {"foo(...)",       "run(...)",   "fp(...)",
                                   "(*fp)(...)",     "Point(...)", "foo(...)",
                                   "operator==(...)"};
  // The construction of p is located at the variable name in column 9, not at its type in column
  // 3. For v == w the location spans both operands.
  const Span locations[] = {{6, 3, 6, 8},   {7, 3, 7, 11},   {8, 3, 8, 7},
                            {9, 3, 9, 10},  {10, 9, 10, 15}, {11, 7, 11, 12},
                            {12, 7, 12, 12}};
  ASSERT_EQ(file.callCount(), std::size(spellings));
  for (size_t i = 0; i < std::size(spellings); ++i) {
    EXPECT_EQ(file.callAt(i).spelling, spellings[i]) << i;
    EXPECT_EQ(spanOf(file.callAt(i).location), locations[i]) << i;
  }
  // The calls in conditions are leaves reaching a call.
  ASSERT_EQ(file.decisionCount(), 2u);
  EXPECT_EQ(file.conditionAt(file.decisionAt(0).rootIndex).tags.count(2), 1u);
  EXPECT_EQ(file.conditionAt(file.decisionAt(1).rootIndex).text, "v == w");
  // Clang represents an overloaded == as a call, so this leaf has no operator name, unlike a
  // built-in comparison such as x < y.
  EXPECT_EQ(file.conditionAt(file.decisionAt(1).rootIndex).tokenName, "");
}

TEST(DecisionCollector, ProbeCallIsReportedOncePerRun) {
  Options options;
  options.probeCalls = true;
  // Three calls to two kv7__ functions must give the message once. The comparison of err is exact,
  // so a repeated message would fail it.
  Collected run = collect("void kv7__alpha(int);\n"
                          "void kv7__beta(int);\n"
                          "void t() { kv7__alpha(1); kv7__beta(2); "
                          "kv7__alpha(3); }\n",
                          options);
  EXPECT_TRUE(run.alreadyInstrumented);
  EXPECT_EQ(run.err,
            "Running patcher on already instrumented code! Aborting now.\n");
  // The calls are still recorded through the decision matcher.
  EXPECT_EQ(run.main().callCount(), 3u);

  // The counterpart under the same option: a call to an ordinary function leaves the flag unset
  // and prints nothing.
  Collected clean = collect("void f(int);\nvoid t() { f(1); }\n", options);
  EXPECT_FALSE(clean.alreadyInstrumented);
  EXPECT_EQ(clean.err, "");
}

TEST(DecisionCollector, ProbeFlagAlreadySetGivesNoMessage) {
  Options options;
  options.probeCalls = true;
  // The flag is both input and result: when it is already set on entry, the call is not reported
  // again and the flag stays set.
  options.alreadyInstrumented = true;
  Collected run =
      collect("void kv7__beta(int);\nvoid t() { kv7__beta(1); }\n", options);
  EXPECT_TRUE(run.alreadyInstrumented);
  EXPECT_EQ(run.err, "");
}

// The whole if comes out of one macro, so its head and its body both map to the invocation
// CHECK(x) and get the same span.
const char *const sameHeadAndBody = "#define CHECK(c) if (c) y = 1;\n"
                                    "void t(int x, int y) {\n"
                                    "  CHECK(x)\n"
                                    "}\n";

TEST(DecisionDiag, EqualHeadAndBodyIsReportedAndCleared) {
  Options options;
  options.diag = true;
  Collected run = collect(sameHeadAndBody, options);
  const FileResult &file = run.main();
  ASSERT_EQ(file.decisionCount(), 1u);
  const DecisionRecord &decision = file.decisionAt(0);
  EXPECT_EQ(spanOf(decision.head), noSpan);
  EXPECT_EQ(decision.head.fileId, 0);
  EXPECT_EQ(spanOf(decision.body), noSpan);
  // Clearing touches only the locations; the decision stays in the list and keeps its condition
  // tree.
  EXPECT_EQ(decision.nodeCount, 1);
  const std::string dashes = "------------------------------\n";
  const std::string opening = dashes + "Invalid decision statement:\n" + dashes;
  ASSERT_EQ(run.err.compare(0, opening.size(), opening), 0) << run.err;
  // Guards the subtraction below, which is unsigned and would wrap around if err were shorter than
  // one dash line.
  ASSERT_GE(run.err.size(), dashes.size());
  EXPECT_EQ(run.err.substr(run.err.size() - dashes.size()), dashes);
  // Two of the four dash lines belong to the opening and one ends the report. Searching on from at
  // + 1 cannot count a line twice, since from there one dash too few is left before the newline.
  size_t count = 0;
  for (size_t at = run.err.find(dashes); at != std::string::npos;
       at = run.err.find(dashes, at + 1))
    ++count;
  EXPECT_EQ(count, 4u);
  // The printed statement, then the AST dump.
  size_t printed = run.err.find("if (x)");
  size_t dumped = run.err.find("IfStmt");
  EXPECT_NE(printed, std::string::npos);
  // Needed besides the order check: npos is the largest value, so a missing dump would still pass
  // as coming later.
  EXPECT_NE(dumped, std::string::npos);
  EXPECT_LT(printed, dumped);
}

TEST(DecisionDiag, WithoutDiagNothingIsChecked) {
  // The source is the one reported with diag on. Here the equal spans must stay as they are.
  Collected run = collect(sameHeadAndBody);
  const DecisionRecord &decision = run.main().decisionAt(0);
  // Both begin at the invocation and end at its closing parenthesis.
  EXPECT_EQ(spanOf(decision.head), (Span{3, 3, 3, 10}));
  EXPECT_EQ(spanOf(decision.body), (Span{3, 3, 3, 10}));
  EXPECT_EQ(run.err, "");
}

TEST(DecisionDiag, HeadEndingOnAnEarlierLineIsInvalid) {
  Options options;
  options.diag = true;
  Collected run = collect("void t(bool a, bool b) {\n"
                          "  if (a &&\n"
                          "#line 1\n"
                          "      b) {}\n"
                          "}\n",
                          options);
  const DecisionRecord &decision = run.main().decisionAt(0);
  EXPECT_EQ(spanOf(decision.head), noSpan);
  EXPECT_EQ(spanOf(decision.body), noSpan);
  EXPECT_NE(run.err.find("Invalid decision statement:\n"), std::string::npos);
}

TEST(DecisionDiag, ValidDecisionsAreNotReported) {
  Options options;
  options.diag = true;
  // The conditional and the boolean argument in this source have no body, and that alone must not
  // be reported as invalid.
  Collected run = collect(everyKind, options);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(spanOf(run.main().decisionAt(0).head), (Span{3, 3, 3, 7}));
}

} // namespace
