/*
 * Checks the JSON text that writeMetadataJson produces for a FileResult against documents put
 * together with the expected_json builders. The helpers at the top fill in condition nodes and a
 * small example file, and write() exports a record into a temporary directory, checks the status
 * and returns the text that was written. Complete texts are compared, so a surplus or absent
 * member fails a test just as a wrong value does. Further tests cover the refusals with status 1
 * and 5, and the two helpers that classify tokens and name block kinds.
 */
#include "export/metadata.h"

#include "support/expected_json.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace quillon;
using namespace expected;
using testsupport::loc;
using testsupport::readFile;
using testsupport::TempDir;

namespace {

// The parent is a position in FileResult::conditions, with -1 for the root of a tree. The child
// indexes keep the defaults of ConditionNode, which is what makes the node a leaf. With the
// default empty token and no call tag, the exported node has no "token" member.
ConditionNode leaf(int32_t parent, const std::string &text,
                   LocationRecord location, const std::string &token = "") {
  ConditionNode n;
  n.parentIndex = parent;
  n.text = text;
  n.tokenName = token;
  n.location = location;
  return n;
}

// Builds on leaf() and adds the children. Here the token comes before the text, the reverse of
// leaf(), and both are strings, so swapped arguments would still compile. The indexes count from
// the start of FileResult::conditions, not from the root of the decision.
ConditionNode inner(int32_t parent, int32_t left, int32_t right,
                    const std::string &token, const std::string &text,
                    LocationRecord location) {
  ConditionNode n = leaf(parent, text, location, token);
  n.leftIndex = left;
  n.rightIndex = right;
  return n;
}

// The file of the worked example: if (a && b) at line 2, return 1; at line 3.
FileResult exampleFile() {
  FileResult file;
  file.fileName = "t.c";
  file.directory = "";
  file.modificationTime = 1700000000;
  // Exported as eight digits, so WorkedExample expects "00001A2B".
  file.signature = 0x1A2B;
  DecisionRecord d;
  d.kind = kindIfThen;
  // Root and count select the decision's run of nodes in file.conditions: root 0 with 3 nodes
  // covers slots 0 to 2. The order of the push_back calls below has to match, since the inner node
  // names slots 1 and 2 as its children.
  d.rootIndex = 0;
  d.nodeCount = 3;
  d.head = loc(2, 3, 2, 12);
  d.body = loc(3, 5, 3, 12);
  file.decisions.push_back(d);
  file.conditions.push_back(
      inner(-1, 1, 2, "OPERATOR_BOOLEAN_AND", "&&", loc(2, 7, 2, 12)));
  file.conditions.push_back(leaf(0, "a", loc(2, 7, 2, 7)));
  file.conditions.push_back(leaf(0, "b", loc(2, 12, 2, 12)));
  return file;
}

// The members expected at the start of each document these tests compare. They come back as a
// vector so that a test can append "decisions", "calls" and the like before wrapping the result in
// object(). The version is spelled out here, so a new version in the exporter has to be matched by
// this text.
std::vector<std::pair<std::string, Value>> identity(const std::string &dir,
                                                    const std::string &name,
                                                    int64_t modified,
                                                    const std::string &sig) {
  return {{"version", str("1.7.0")},
          {"directory", str(dir)},
          {"filename", str(name)},
          {"modified", num(modified)},
          {"signature", str(sig)}};
}

// Takes the file by non-const reference because the export renumbers its condition nodes. The text
// is read while dir is still in scope, so the result does not depend on what becomes of the
// directory afterwards.
std::string write(ResultSet &results, FileResult &file, bool cfg = false,
                  int expectedStatus = 0) {
  TempDir dir;
  std::string out = dir.file("out.eca");
  // An EXPECT is needed here: the fatal ASSERT macros return without a value and do not compile in
  // a function that returns a string.
  EXPECT_EQ(writeMetadataJson(results, file, out, cfg), expectedStatus);
  return readFile(out);
}

} // namespace

TEST(Metadata, WorkedExample) {
  ResultSet results;
  FileResult file = exampleFile();
  auto top = identity("", "t.c", 1700000000, "00001A2B");
  top.push_back({"decisions", array({workedExampleDecision()})});
  EXPECT_EQ(write(results, file), document(object(top)));
  // Renumbered as a side effect.
  EXPECT_EQ(file.conditions[2].number, 2);
}

// Without decisions, calls or comments, their members are left out rather than written as empty
// arrays. The signature is never set here, and its default shows up as eight zeros.
TEST(Metadata, EmptyFileHasExactlyFiveMembers) {
  ResultSet results;
  FileResult file;
  file.fileName = "e.c";
  file.directory = "src/";
  file.modificationTime = 5;
  EXPECT_EQ(write(results, file),
            document(object(identity("src/", "e.c", 5, "00000000"))));
}

// The width is fixed and padded with zeros on the left: 0xabcdef has six digits and becomes
// "00ABCDEF". The fresh FileResult supplies the empty names and the time 0 in the expected text.
TEST(Metadata, SignatureIsEightUpperCaseDigits) {
  struct Case {
    uint32_t signature;
    const char *text;
  } cases[] = {
      {0, "00000000"}, {0xCBF43926u, "CBF43926"}, {0xabcdefu, "00ABCDEF"}};
  for (const Case &c : cases) {
    ResultSet results;
    FileResult file;
    file.signature = c.signature;
    EXPECT_EQ(write(results, file),
              document(object(identity("", "", 0, c.text))));
  }
}

// Three decisions share one conditions vector: the switch uses slot 0, the while slot 1 and the if
// slots 2 to 4. The export counts the nodes of each decision from 0 again, so an index is written
// less the root index: children 3 and 4 under root 2 come out as "left" 1 and "right" 2, and
// parent 2 comes out as 0.
TEST(Metadata, TagsTargetsBodyAndTokens) {
  ResultSet results;
  FileResult file;
  file.fileName = "s.c";
  // switch (k) with case 1, default, case 2: the default is left out.
  DecisionRecord sw;
  sw.kind = kindSwitchCase;
  sw.rootIndex = 0;
  sw.nodeCount = 1;
  sw.head = loc(1, 1, 1, 10);
  // The zero start position is left out of the export, so the expected "body" holds "last" alone
  // instead of a full range.
  sw.body = loc(0, 0, 5, 1); // only the last end present
  // First index and count select a run in file.targets, and the count includes the default label.
  // Three entries are stored, two ranges are expected.
  sw.firstTarget = 0;
  sw.switchTargetCount = 3;
  file.decisions.push_back(sw);
  file.conditions.push_back(leaf(-1, "k", loc(1, 9, 1, 9)));
  file.targets.push_back(loc(2, 3, 2, 8));
  LocationRecord def = loc(3, 3, 3, 10);
  // The flag makes the export pass over this entry, although it has a location like its neighbours
  // and takes up a slot in the run.
  def.defaultLabel = true;
  file.targets.push_back(def);
  file.targets.push_back(loc(4, 3, 4, 8));
  // while (1): CONST, a LITERAL leaf.
  DecisionRecord w;
  w.kind = kindWhile;
  w.rootIndex = 1;
  w.nodeCount = 1;
  w.head = loc(6, 1, 6, 8);
  // A tag on the decision goes to its own "tags" array, while the leaf below keeps LITERAL as its
  // token.
  w.tags[tagKeyConst] = tagConst;
  w.body = loc(6, 10, 6, 11);
  file.decisions.push_back(w);
  file.conditions.push_back(leaf(-1, "1", loc(6, 8, 6, 8), "LITERAL"));
  // if (x < g() || h()): relational leaf with a call, plain leaf with a call.
  DecisionRecord i;
  i.kind = kindIfThen;
  i.rootIndex = 2;
  i.nodeCount = 3;
  i.head = loc(7, 1, 7, 18);
  // No body was set for this decision, and the expected object has no "body" member.
  file.decisions.push_back(i);
  // Stored in slot 2, so its children are slots 3 and 4. The text "||" does not reach the output:
  // the expected object of an inner node has a token but no "spelling".
  file.conditions.push_back(
      inner(-1, 3, 4, "OPERATOR_BOOLEAN_OR", "||", loc(7, 5, 7, 18)));
  file.conditions.push_back(
      leaf(2, "x < g()", loc(7, 5, 7, 11), "OPERATOR_LESS"));
  // This leaf has both a token name and a call tag, which turns "token" into an array, the name
  // first and then CALL.
  file.conditions.back().tags[tagKeyCall] = tagCall;
  file.conditions.push_back(leaf(2, "h()", loc(7, 16, 7, 18)));
  // With the tag alone and no token name, "token" is the plain string "CALL" and not an array of
  // one.
  file.conditions.back().tags[tagKeyCall] = tagCall;

  auto top = identity("", "s.c", 0, "00000000");
  top.push_back(
      {"decisions",
       array(
           {object({{"id", num(0)},
                    {"token", str("SWITCH_CASE_STMT")},
                    {"head", range(position(1, 1), position(1, 10))},
                    {"body", object({{"last", position(5, 1)}})},
                    {"targets", array({range(position(2, 3), position(2, 8)),
                                       range(position(4, 3), position(4, 8))})},
                    {"structure",
                     array({object({{"index", num(0)},
                                    {"spelling", str("k")},
                                    {"head", range(position(1, 9),
                                                   position(1, 9))}})})}}),
            object({{"id", num(1)},
                    {"token", str("WHILE_STMT")},
                    {"head", range(position(6, 1), position(6, 8))},
                    {"tags", array({str("CONST")})},
                    {"body", range(position(6, 10), position(6, 11))},
                    {"structure",
                     array({object({{"index", num(0)},
                                    {"token", str("LITERAL")},
                                    {"spelling", str("1")},
                                    {"head", range(position(6, 8),
                                                   position(6, 8))}})})}}),
            object({{"id", num(2)},
                    {"token", str("IF_THEN_STMT")},
                    {"head", range(position(7, 1), position(7, 18))},
                    {"structure",
                     array({object({{"index", num(0)},
                                    {"left", num(1)},
                                    {"right", num(2)},
                                    {"token", str("OPERATOR_BOOLEAN_OR")},
                                    {"head",
                                     range(position(7, 5), position(7, 18))}}),
                            object({{"index", num(1)},
                                    {"parent", num(0)},
                                    {"token", array({str("OPERATOR_LESS"),
                                                     str("CALL")})},
                                    {"spelling", str("x < g()")},
                                    {"head",
                                     range(position(7, 5), position(7, 11))}}),
                            object({{"index", num(2)},
                                    {"parent", num(0)},
                                    {"token", str("CALL")},
                                    {"spelling", str("h()")},
                                    {"head", range(position(7, 16),
                                                   position(7, 18))}})})}})})});
  EXPECT_EQ(write(results, file), document(object(top)));
}

// The flag must reach positions at each depth: decision heads and bodies, condition nodes, calls
// and comments. Calls and comments carry "first" and "last" directly in their object, without a
// "head" around them.
TEST(Metadata, OffsetsEverywhereWhenAsked) {
  ResultSet results;
  FileResult file = exampleFile();
  file.exportFileOffsets = true;
  // The last two arguments are the offsets of the two ends. They agree with the columns on one
  // line: 12 - 3 and 33 - 24 are both 9. The locations below follow the same pattern, such as
  // column 7 at offset 28.
  file.decisions[0].head = loc(2, 3, 2, 12, 24, 33);
  file.decisions[0].body = loc(3, 5, 3, 12, 40, 47);
  file.conditions[0].location = loc(2, 7, 2, 12, 28, 33);
  file.conditions[1].location = loc(2, 7, 2, 7, 28, 28);
  file.conditions[2].location = loc(2, 12, 2, 12, 33, 33);
  CallRecord call;
  call.location = loc(4, 3, 4, 5, 50, 52);
  call.spelling = "g(...)";
  file.calls.push_back(call);
  CommentRecord comment;
  // Starts at offset 0, which is a real position, so the expected "first" carries an offset of 0
  // instead of dropping it.
  comment.location = loc(1, 1, 1, 8, 0, 7);
  comment.text = "/* c */";
  file.comments.push_back(comment);

  auto top = identity("", "t.c", 1700000000, "00001A2B");
  top.push_back(
      {"decisions",
       array({object(
           {{"id", num(0)},
            {"token", str("IF_THEN_STMT")},
            {"head", range(position(2, 3, 24), position(2, 12, 33))},
            {"body", range(position(3, 5, 40), position(3, 12, 47))},
            {"structure",
             array({object({{"index", num(0)},
                            {"left", num(1)},
                            {"right", num(2)},
                            {"token", str("OPERATOR_BOOLEAN_AND")},
                            {"head",
                             range(position(2, 7, 28), position(2, 12, 33))}}),
                    object({{"index", num(1)},
                            {"parent", num(0)},
                            {"spelling", str("a")},
                            {"head",
                             range(position(2, 7, 28), position(2, 7, 28))}}),
                    object({{"index", num(2)},
                            {"parent", num(0)},
                            {"spelling", str("b")},
                            {"head", range(position(2, 12, 33),
                                           position(2, 12, 33))}})})}})})});
  top.push_back({"calls", array({object({{"id", num(0)},
                                         {"first", position(4, 3, 50)},
                                         {"last", position(4, 5, 52)},
                                         {"spelling", str("g(...)")}})})});
  top.push_back({"comments", array({object({{"id", num(0)},
                                            {"first", position(1, 1, 0)},
                                            {"last", position(1, 8, 7)},
                                            {"spelling", str("/* c */")}})})});
  EXPECT_EQ(write(results, file), document(object(top)));
}

// With control flow requested and an invalid AST, the export stops with status 1 and a hint on
// stderr.
TEST(Metadata, ControlFlowNeedsAValidAst) {
  TempDir dir;
  // The file exists beforehand with known text, so the test can tell that the refusal comes before
  // the output is opened for writing. An export that truncated first and checked later would leave
  // it empty.
  std::string out = dir.write("out.eca", "earlier");
  ResultSet results;
  results.astValid = false;
  FileResult file = exampleFile();
  testing::internal::CaptureStderr();
  EXPECT_EQ(writeMetadataJson(results, file, out, true), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "AST contains errors. Please try running with --show-warnings\n");
  EXPECT_EQ(readFile(out), "earlier");

  // Without control flow the flag is not looked at.
  FileResult again = exampleFile();
  // The same results and the same path succeed here; the last argument alone makes the difference.
  EXPECT_EQ(writeMetadataJson(results, again, out, false), 0);
  EXPECT_NE(readFile(out), "earlier");
}

// Whether "controlflow" appears depends on the presence of function records, and what it holds
// depends on their blocks. The same file is exported before and after the record is added, so the
// two outputs differ by that record alone.
TEST(Metadata, ControlFlowMemberOnlyWithFunctions) {
  ResultSet results;
  FileResult file;
  // No function records: no "controlflow" member.
  EXPECT_EQ(write(results, file, true),
            document(object(identity("", "", 0, "00000000"))));
  // A function without blocks gets no entry; the array stays empty.
  FunctionFlowRecord function;
  function.name = "f";
  file.functionFlows.push_back(function);
  auto top = identity("", "", 0, "00000000");
  top.push_back({"controlflow", array({})});
  EXPECT_EQ(write(results, file, true), document(object(top)));
}

// The missing parent directories are not created on the way; the export reports 5 and leaves no
// file behind.
TEST(Metadata, UnwritableOutputGivesFive) {
  ResultSet results;
  FileResult file;
  TempDir dir;
  std::string out = dir.file("no/such/dir/out.eca");
  EXPECT_EQ(writeMetadataJson(results, file, out, false), 5);
  EXPECT_FALSE(testsupport::fileExists(out));
}

// The six comparison operators count as relational. A boolean operator, a literal and an empty
// token name do not.
TEST(Metadata, Helpers) {
  struct Case {
    const char *token;
    bool relational;
  } cases[] = {{"OPERATOR_EQUAL", true},
               {"OPERATOR_NOT_EQUAL", true},
               {"OPERATOR_GREATER", true},
               {"OPERATOR_GREATER_OR_EQUAL", true},
               {"OPERATOR_LESS", true},
               {"OPERATOR_LESS_OR_EQUAL", true},
               {"OPERATOR_BOOLEAN_AND", false},
               {"LITERAL", false},
               {"", false}};
  for (const Case &c : cases) {
    ConditionNode node;
    node.tokenName = c.token;
    EXPECT_EQ(isRelationalToken(node), c.relational) << c.token;
  }
  // The kinds 1 to 3 have names of their own. The values just outside, 0 and 4, get the fallback
  // name rather than a null pointer, so a caller can print the result unchecked. STREQ compares
  // the characters, not the addresses.
  EXPECT_STREQ(blockKindName(1), "ENTRY_BLOCK");
  EXPECT_STREQ(blockKindName(2), "EXIT_BLOCK");
  EXPECT_STREQ(blockKindName(3), "DECISION_BLOCK");
  EXPECT_STREQ(blockKindName(4), "UNKNOWN_BLOCK");
  EXPECT_STREQ(blockKindName(0), "UNKNOWN_BLOCK");
}
