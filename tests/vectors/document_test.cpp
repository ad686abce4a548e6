/*
 * Checks how the MC/DC results of a file's decisions are written, as text tables in a report and
 * as a JSON document, against complete expected texts. A test fills a FileResult, usually through
 * addDecisionTree, which turns a condition expression into a decision with its nodes. From there
 * searchDecision feeds renderDecisionTable for a single table, or writeMcdcVectors handles the
 * whole file: an empty path prints the report, any other path used here names the JSON file.
 * compactDocument builds the same document in memory to keep expected texts short. As texts are
 * compared exactly, a change in vector order, spacing or member order fails here.
 */
#include "vectors/report.h"
#include "vectors/vectors.h"

#include "support/test_support.h"
#include "tree_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace quillon;
using testsupport::loc;
using vectortest::addDecisionTree;

namespace {

// The file t.c of the worked example: if (a && b) at line 2 (keyword at
// column 3), return 1; at line 3 from column 5.
FileResult workedExample() {
  FileResult file;
  file.fileName = "t.c";
  file.directory = "src/";
  file.modificationTime = 1700000000;
  file.signature = 0x1A2B;
  // The result is the new decision's index in file.decisions, needed to set its positions
  // afterwards.
  size_t d = addDecisionTree(file, "a && b");
  // The arguments are first line and column, last line and column, then the two file offsets. The
  // offsets are written only when exportFileOffsets is set, so the worked example's output lacks
  // them.
  file.decisions[d].head = loc(2, 3, 2, 12, 14, 23);
  file.decisions[d].body = loc(3, 5, 3, 12, 30, 37);
  return file;
}

// Text lines given as (tab depth, text), each ended by a line end.
std::string tabbed(const std::vector<std::pair<int, std::string>> &lines) {
  std::string text;
  for (const auto &line : lines)
    text += std::string(line.first, '\t') + line.second + "\n";
  return text;
}

// Every line, the last one included, gets four blanks in front and a line end behind, so a
// report's "\n\n" after a table makes two blank lines.
std::string indented(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines)
    text += "    " + line + "\n";
  return text;
}

// The document as generateMcdcVectors builds it, printed compact.
std::string compactDocument(FileResult &file) {
  JtValue *root = jtCreateRoot();
  JtValue *document = jtNewObject(root);
  addVectorsVersion(root, document);
  addVectorsFileIdentity(root, document, file);
  // generateMcdcVectors wants an output stream, but the text is taken from the tree below, so this
  // temporary file is closed without being read.
  FILE *output = std::tmpfile();
  generateMcdcVectors(file, root, document, output);
  std::fclose(output);
  // The compact text and its NUL must fit in 1 << 16 = 65,536 bytes; a test with a larger document
  // needs a larger buffer.
  std::vector<char> buffer(1 << 16);
  jtPrintBuffer(buffer.data(), static_cast<int>(buffer.size()), document,
                JT_PRINT_COMPACT);
  // The document was created under the root, so it must not be used after this call. The printed
  // text is already in the buffer.
  jtFreeRoot(root);
  return buffer.data();
}

const std::string ruleLine(82, '-');

// An empty directory still gets its line, which then ends in the blank after the colon.
std::string reportHeader(const std::string &name, const std::string &dir) {
  return ruleLine +
         "\n-- quillon MC/DC vector report\n--\n-- filename: " + name +
         "\n-- directory: " + dir + "\n" + ruleLine + "\n\n";
}

// Each condition takes two rows, the vector with it true and then the one with it false, and only
// the first row names it. With a false, b is not read; its cell shows the T of the pair's other
// vector.
const std::string workedExampleTable =
    indented({"+-----------+-----+-----+---------+",
              "| Condition |  a  |  b  | Outcome |",
              "+-----------+-----+-----+---------+",
              "| a         |  T  |  T  |       T |",
              "|           |  F  |  T  |       F |",
              "+-----------+-----+-----+---------+",
              "| b         |  T  |  T  |       T |",
              "|           |  T  |  F  |       F |",
              "+-----------+-----+-----+---------+"});

TEST(ReportTable, WorkedExample) {
  FileResult file = workedExample();
  EXPECT_EQ(renderDecisionTable(searchDecision(file, 0)), workedExampleTable);
}

// The table of a decision with one condition named by a single letter.
std::string singleConditionTable(const std::string &name) {
  // The name must be one character: with the eight blanks after it, it fills the nine columns of
  // the heading "Condition", and with a blank on each side it makes the five-wide value column.
  return indented({"+-----------+-----+---------+",
                   "| Condition |  " + name + "  | Outcome |",
                   "+-----------+-----+---------+",
                   "| " + name + "         |  T  |       T |",
                   "|           |  F  |       F |",
                   "+-----------+-----+---------+"});
}

TEST(ReportTable, SingleCondition) {
  FileResult file;
  addDecisionTree(file, "a");
  EXPECT_EQ(renderDecisionTable(searchDecision(file, 0)),
            singleConditionTable("a"));
}

// a has no pair: its text, an empty cell and a separator. In b's second row
// the X of a shows as the other vector's T.
TEST(ReportTable, ConditionWithoutPair) {
  FileResult file;
  // What a decides does not pass the inner node atomic, which is no operator, so a gets no pair. b
  // still gets one: TT gives T and TF gives F.
  addDecisionTree(file, "atomic(a && b)");
  EXPECT_EQ(renderDecisionTable(searchDecision(file, 0)),
            indented({"+-----------+-----+-----+---------+",
                      "| Condition |  a  |  b  | Outcome |",
                      "+-----------+-----+-----+---------+",
                      "| a         |     |     |         |",
                      "+-----------+-----+-----+---------+",
                      "| b         |  T  |  T  |       T |",
                      "|           |  T  |  F  |       F |",
                      "+-----------+-----+-----+---------+"}));
}

// Long texts widen their columns; second's X in first's pair shows as the
// other vector's F.
TEST(ReportTable, LongTextsWidenTheirColumns) {
  // A column is its text plus a blank on each side: 5 + 2 = 7 for first and 6 + 2 = 8 for second.
  // In the 8-wide column the letter leaves 7 blanks, 3 before and 4 after, so the odd one goes to
  // the right.
  FileResult file;
  addDecisionTree(file, "first || second");
  // first: (T, X) T and (F, F) F; second: (F, T) T and (F, F) F.
  EXPECT_EQ(renderDecisionTable(searchDecision(file, 0)),
            indented({"+-----------+-------+--------+---------+",
                      "| Condition | first | second | Outcome |",
                      "+-----------+-------+--------+---------+",
                      "| first     |   T   |   F    |       T |",
                      "|           |   F   |   F    |       F |",
                      "+-----------+-------+--------+---------+",
                      "| second    |   F   |   T    |       T |",
                      "|           |   F   |   F    |       F |",
                      "+-----------+-------+--------+---------+"}));
}

// The report's tables take their blocks from free lists that are reused
// from one table to the next; blocks beyond the lists' largest size come
// from the system. Both give the same texts.
TEST(ReportTable, TablesOfTheReportReuseTheirMemory) {
  // Not handed to any call; it has to exist while the tables are rendered, so it is declared
  // before them.
  ReportTableMemory memory;
  FileResult file = workedExample();
  // From the second round on, blocks freed by an earlier table can come back, and anything left
  // over in them would change the text.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(renderDecisionTable(searchDecision(file, 0)), workedExampleTable);

  // A 3,000-character name: its cells need blocks of more than 2 KiB, and
  // both of its columns are n + 2 = 3,002 wide. T and F are centred in the
  // second: 1,499 blanks before, 1,500 after.
  const size_t n = 3000;
  const std::string name(n, 'q');
  FileResult longName;
  addDecisionTree(longName, name);
  const std::string rule = "+" + std::string(n + 2, '-') + "+" +
                           std::string(n + 2, '-') + "+---------+";
  const std::string before(1499, ' '), after(1500, ' ');
  // The heading has 9 letters, so n - 9 blanks bring it to the width of the name, which also
  // stands in the first column. In the value cells 1,499 + 1 + 1,500 = 3,000, and the outer blanks
  // make 3,002.
  EXPECT_EQ(
      renderDecisionTable(searchDecision(longName, 0)),
      indented({rule,
                "| Condition" + std::string(n - 9, ' ') + " | " + name +
                    " | Outcome |",
                rule,
                "| " + name + " | " + before + "T" + after + " |       T |",
                "| " + std::string(n, ' ') + " | " + before + "F" + after +
                    " |       F |",
                rule}));
}

// c's pair (T, X, T) T and (T, X, F) F leaves b unread in both vectors: its
// cells show F.
TEST(ReportTable, PositionsUnreadInBothShowF) {
  FileResult file;
  addDecisionTree(file, "(a || b) && c");
  // For a the vectors are TXT and FFX. Each unread cell takes the other vector's value, so the
  // rows read T F T and F F T.
  EXPECT_EQ(renderDecisionTable(searchDecision(file, 0)),
            indented({"+-----------+-----+-----+-----+---------+",
                      "| Condition |  a  |  b  |  c  | Outcome |",
                      "+-----------+-----+-----+-----+---------+",
                      "| a         |  T  |  F  |  T  |       T |",
                      "|           |  F  |  F  |  T  |       F |",
                      "+-----------+-----+-----+-----+---------+",
                      "| b         |  F  |  T  |  T  |       T |",
                      "|           |  F  |  F  |  T  |       F |",
                      "+-----------+-----+-----+-----+---------+",
                      "| c         |  T  |  F  |  T  |       T |",
                      "|           |  T  |  F  |  F  |       F |",
                      "+-----------+-----+-----+-----+---------+"}));
}

TEST(Report, WorkedExampleOnStandardOutput) {
  FileResult file = workedExample();
  ::testing::internal::CaptureStdout();
  // The empty path selects the report on standard output instead of a JSON file.
  int status = writeMcdcVectors(file, "");
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  // addDecisionTree was called without a kind, which gives the if-then type shown here.
  EXPECT_EQ(out, reportHeader("t.c", "src/") +
                     "line:\n    2\ntype:\n    IF_THEN_STMT\nvectors: \n" +
                     workedExampleTable + "\n\n");
}

TEST(Report, HeaderOnceAndHeadLines) {
  FileResult file;
  file.fileName = "w.c";
  addDecisionTree(file, "a", kindWhile);
  file.decisions[0].head = loc(7, 3, 9, 4);
  addDecisionTree(file, "b", kindIfThen);
  file.decisions[1].head = loc(7, 1, 7, 9);
  ::testing::internal::CaptureStdout();
  writeMcdcVectors(file, "");
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, reportHeader("w.c", "") +
                     "line:\n    7-9\ntype:\n    WHILE_STMT\nvectors: \n" +
                     singleConditionTable("a") + "\n\n" +
                     "line:\n    7\ntype:\n    IF_THEN_STMT\nvectors: \n" +
                     singleConditionTable("b") + "\n\n");
}

// Without decisions even the header is left out, and the status is still 0.
TEST(Report, FileWithoutDecisionsPrintsNothing) {
  FileResult file;
  file.fileName = "empty.c";
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(writeMcdcVectors(file, ""), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(Document, WorkedExampleFile) {
  testsupport::TempDir dir;
  FileResult file = workedExample();
  std::string path = dir.file("out.json");
  ::testing::internal::CaptureStdout();
  // Standard output is captured around the call to show that a run with a path prints no report as
  // well.
  EXPECT_EQ(writeMcdcVectors(file, path), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // The second vector is a's FX with b filled in as true from TT, so it reads false, true. "mcdc"
  // has one entry per condition, holding indices into "vectors": a uses 0 and 1, b uses 0 and 2,
  // sharing the first vector. There is no "targets" member, as this is no switch.
  EXPECT_EQ(testsupport::readFile(path),
            tabbed({{0, "{"},
                    {1, "\"version\" : \"1.7.0\","},
                    {1, "\"directory\" : \"src/\","},
                    {1, "\"filename\" : \"t.c\","},
                    {1, "\"modified\" : 1700000000,"},
                    {1, "\"signature\" : \"1a2b\","},
                    {1, "\"decisions\" : ["},
                    {2, "{"},
                    {3, "\"id\" : 0,"},
                    {3, "\"token\" : \"IF_THEN_STMT\","},
                    {3, "\"head\" : {"},
                    {4, "\"first\" : {"},
                    {5, "\"line\" : 2,"},
                    {5, "\"column\" : 3"},
                    {4, "},"},
                    {4, "\"last\" : {"},
                    {5, "\"line\" : 2,"},
                    {5, "\"column\" : 12"},
                    {4, "}"},
                    {3, "},"},
                    {3, "\"body\" : {"},
                    {4, "\"first\" : {"},
                    {5, "\"line\" : 3,"},
                    {5, "\"column\" : 5"},
                    {4, "},"},
                    {4, "\"last\" : {"},
                    {5, "\"line\" : 3,"},
                    {5, "\"column\" : 12"},
                    {4, "}"},
                    {3, "},"},
                    {3, "\"conditions\" : ["},
                    {4, "\"a\","},
                    {4, "\"b\""},
                    {3, "],"},
                    {3, "\"vectors\" : ["},
                    {4, "["},
                    {5, "true,"},
                    {5, "true"},
                    {4, "],"},
                    {4, "["},
                    {5, "false,"},
                    {5, "true"},
                    {4, "],"},
                    {4, "["},
                    {5, "true,"},
                    {5, "false"},
                    {4, "]"},
                    {3, "],"},
                    {3, "\"mcdc\" : ["},
                    {4, "["},
                    {5, "0,"},
                    {5, "1"},
                    {4, "],"},
                    {4, "["},
                    {5, "0,"},
                    {5, "2"},
                    {4, "]"},
                    {3, "]"},
                    {2, "}"},
                    {1, "]"},
                    {0, "}"}}));
}

// The document of a file without decisions, signature 0.
std::string identityOnly(const std::string &directory, const std::string &name,
                         const std::string &modified) {
  // The signature is the last member and so has no comma: "decisions" is left out altogether, not
  // written as an empty list. Names are inserted as they are, so they must need no JSON escaping.
  return tabbed({{0, "{"},
                 {1, "\"version\" : \"1.7.0\","},
                 {1, "\"directory\" : \"" + directory + "\","},
                 {1, "\"filename\" : \"" + name + "\","},
                 {1, "\"modified\" : " + modified + ","},
                 {1, "\"signature\" : \"0\""},
                 {0, "}"}});
}

TEST(Document, FileWithoutDecisionsHasFiveMembers) {
  testsupport::TempDir dir;
  FileResult file;
  file.fileName = "empty.c";
  file.directory = "/home/u/";
  file.modificationTime = 42;
  std::string path = dir.file("out.json");
  // Unlike the report, the JSON output is written even when there are no decisions.
  EXPECT_EQ(writeMcdcVectors(file, path), 0);
  EXPECT_EQ(testsupport::readFile(path),
            identityOnly("/home/u/", "empty.c", "42"));
}

// The signature is a string of hexadecimal digits. Only zeros in front are dropped: 0x0F00000F
// gives "f00000f" with its inner zeros, and 0 keeps a single digit.
TEST(Document, SignatureIsLowerCaseWithoutLeadingZeros) {
  for (const auto &c : std::vector<std::pair<uint32_t, const char *>>{
           {0, "0"},
           {0xABCD, "abcd"},
           {0x1A2B, "1a2b"},
           {0x0F00000F, "f00000f"},
           {0xFFFFFFFF, "ffffffff"}}) {
    FileResult file;
    file.signature = c.first;
    EXPECT_EQ(compactDocument(file),
              std::string("{\"version\":\"1.7.0\",\"directory\":\"\","
                          "\"filename\":\"\",\"modified\":0,\"signature\":\"") +
                  c.second + "\"}");
  }
}

// Ends in a comma, so it fits only in front of a "decisions" member. It matches a FileResult whose
// names, time and signature are left at their defaults.
const char *const identity = "{\"version\":\"1.7.0\",\"directory\":\"\","
                             "\"filename\":\"\",\"modified\":0,"
                             "\"signature\":\"0\",";

// switch (x) with case 1, case 2 and default: all three targets, the
// default's included, and "offset" in every position.
TEST(Document, SwitchTargetsAndOffsets) {
  FileResult file;
  // Set for the file as a whole: it adds "offset" to the head, the body and the targets alike.
  file.exportFileOffsets = true;
  file.targets.push_back(loc(1, 1, 1, 2, 5, 6)); // another decision's
  file.targets.push_back(loc(3, 3, 3, 9, 40, 46));
  file.targets.push_back(loc(4, 3, 4, 9, 60, 66));
  LocationRecord byDefault = loc(5, 3, 5, 10, 80, 87);
  // The mark does not change the output: this target is written like the two case targets.
  byDefault.defaultLabel = true;
  file.targets.push_back(byDefault);
  size_t d = addDecisionTree(file, "x", kindSwitchCase);
  file.decisions[d].head = loc(2, 3, 2, 12, 20, 29);
  file.decisions[d].body = loc(2, 14, 6, 3, 31, 90);
  file.decisions[d].firstTarget = 1;
  file.decisions[d].switchTargetCount = 3;
  // These helpers write the members in the order the document must have: line, column, offset, and
  // first before last.
  auto position = [](int line, int column, int offset) {
    return "{\"line\":" + std::to_string(line) +
           ",\"column\":" + std::to_string(column) +
           ",\"offset\":" + std::to_string(offset) + "}";
  };
  auto span = [&](int l1, int c1, int o1, int l2, int c2, int o2) {
    return "{\"first\":" + position(l1, c1, o1) +
           ",\"last\":" + position(l2, c2, o2) + "}";
  };
  // The controlling expression x is treated as a single condition, so it gets a true and a false
  // vector like the condition of an if.
  EXPECT_EQ(compactDocument(file),
            std::string(identity) +
                "\"decisions\":[{\"id\":0,\"token\":\"SWITCH_CASE_STMT\","
                "\"head\":" +
                span(2, 3, 20, 2, 12, 29) +
                ",\"body\":" + span(2, 14, 31, 6, 3, 90) + ",\"targets\":[" +
                span(3, 3, 40, 3, 9, 46) + "," + span(4, 3, 60, 4, 9, 66) +
                "," + span(5, 3, 80, 5, 10, 87) +
                "],\"conditions\":[\"x\"],\"vectors\":[[true],[false]],"
                "\"mcdc\":[[0,1]]}]}");
}

// A body is written only as far as its lines are known; a decision without
// body has none. Pairs found as {2, 1} are written smaller index first.
TEST(Document, BodyPartsAndPairOrder) {
  FileResult file;
  addDecisionTree(file, "a || b", kindAssignment);
  file.decisions[0].head = loc(1, 5, 1, 10);
  file.decisions[0].body = loc(0, 0, 4, 2);
  addDecisionTree(file, "c", kindTernary);
  file.decisions[1].head = loc(2, 5, 2, 6);
  const std::string head1 =
      "{\"first\":{\"line\":1,\"column\":5},\"last\":{\"line\":1,"
      "\"column\":10}}";
  const std::string head2 =
      "{\"first\":{\"line\":2,\"column\":5},\"last\":{\"line\":2,"
      "\"column\":6}}";
  // a's TX takes the F of its partner FF and becomes TF. FF serves both conditions, which leaves
  // three vectors: TF 0, FF 1 and FT 2. For b the true vector is 2 and the false one 1, written as
  // [1,2].
  EXPECT_EQ(compactDocument(file),
            std::string(identity) +
                "\"decisions\":[{\"id\":0,\"token\":\"ASSIGNMENT_EXPRESSION\","
                "\"head\":" +
                head1 +
                ",\"body\":{\"last\":{\"line\":4,\"column\":2}},"
                "\"conditions\":[\"a\",\"b\"],"
                "\"vectors\":[[true,false],[false,false],[false,true]],"
                "\"mcdc\":[[0,1],[1,2]]},"
                "{\"id\":1,\"token\":\"TERNARY_EXPRESSION\",\"head\":" +
                head2 +
                ",\"conditions\":[\"c\"],\"vectors\":[[true],[false]],"
                "\"mcdc\":[[0,1]]}]}");
}

// No pair: [0, 0]; X left in both merged vectors is written as false.
TEST(Document, ConditionWithoutPairAndUnreadPositions) {
  FileResult file;
  addDecisionTree(file, "atomic(a && b)");
  addDecisionTree(file, "(a || b) && c");
  std::string text = compactDocument(file);
  // Equal indices mark the missing pair, since a real pair needs two different vectors. The
  // vectors listed come from b alone: TT and TF, its pair [0,1].
  EXPECT_NE(text.find("\"conditions\":[\"a\",\"b\"],"
                      "\"vectors\":[[true,true],[true,false]],"
                      "\"mcdc\":[[0,0],[0,1]]"),
            std::string::npos)
      << text;
  // Distinct vectors TFT, FFT, FTT, TXT, TXF.
  EXPECT_NE(text.find("\"vectors\":[[true,false,true],[false,false,true],"
                      "[false,true,true],[true,false,true],"
                      "[true,false,false]],"
                      "\"mcdc\":[[0,1],[1,2],[3,4]]"),
            std::string::npos)
      << text;
}

TEST(Document, OutputFileThatCannotBeOpened) {
  testsupport::TempDir dir;
  FileResult file = workedExample();
  ::testing::internal::CaptureStdout();
  // The missing directory is not created. The status is 5, and the report is not printed in place
  // of the file.
  EXPECT_EQ(writeMcdcVectors(file, dir.file("missing/out.json")), 5);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(testsupport::fileExists(dir.file("missing/out.json")));
}

TEST(Document, ReplacesAnExistingFile) {
  testsupport::TempDir dir;
  // The old content is longer than the new document, so a file written over without being emptied
  // first would keep a tail of x and fail the comparison.
  std::string path = dir.write("out.json", std::string(5000, 'x'));
  FileResult file;
  EXPECT_EQ(writeMcdcVectors(file, path), 0);
  EXPECT_EQ(testsupport::readFile(path), identityOnly("", "", "0"));
}

// A decision without condition nodes has no conditions, vectors or pairs;
// its table is the header row alone.
TEST(Document, DecisionWithoutNodes) {
  FileResult file;
  // The record is added by hand because addDecisionTree would create condition nodes with it.
  DecisionRecord decision;
  decision.kind = kindIfThen;
  decision.head = loc(4, 3, 4, 8);
  file.decisions.push_back(decision);
  // With no condition columns, the table is the Condition and Outcome headings between two rules.
  EXPECT_EQ(renderDecisionTable(searchDecision(file, 0)),
            indented({"+-----------+---------+", "| Condition | Outcome |",
                      "+-----------+---------+"}));
  // The three lists are written even when empty, whereas the body, which was never set, is left
  // out.
  EXPECT_EQ(compactDocument(file),
            std::string(identity) +
                "\"decisions\":[{\"id\":0,\"token\":\"IF_THEN_STMT\","
                "\"head\":{\"first\":{\"line\":4,\"column\":3},"
                "\"last\":{\"line\":4,\"column\":8}},"
                "\"conditions\":[],\"vectors\":[],\"mcdc\":[]}]}");
}

} // namespace
