// `quillon vectors` end to end: the MC/DC report on standard output and the
// vector document written with -o.
#include "support/expected_json.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace expected;
using testsupport::fileExists;
using testsupport::readFile;
using testsupport::runQuillon;
using testsupport::TempDir;

namespace {

// A JSON true or false is made from a number value by replacing its scalar text. Apart from that
// text it is whatever num(0) gives.
Value boolean(bool value) {
  Value v = num(0);
  v.scalar = value ? "true" : "false";
  return v;
}

// Vectors written as letters, one string per vector: "TF" is [true, false].
Value vectors(const std::vector<std::string> &rows) {
  std::vector<Value> result;
  for (const std::string &row : rows) {
    std::vector<Value> values;
    // Any letter other than T becomes false. The rows {"TT", "FT"} give [[true, true], [false,
    // true]], with one value for each condition, in the order of the "conditions" member.
    for (char c : row)
      values.push_back(boolean(c == 'T'));
    result.push_back(array(values));
  }
  return array(result);
}

// Each pair holds two positions in the "vectors" array, and the pair at position i belongs to
// condition i. With the rows TT, FT, TF the pair {0, 2} names TT and TF. The order inside a pair
// is written as given here, so callers must pass it as the document is expected to show it.
Value pairs(const std::vector<std::pair<int, int>> &indices) {
  std::vector<Value> result;
  for (const auto &pair : indices)
    result.push_back(array({num(pair.first), num(pair.second)}));
  return array(result);
}

Value strings(const std::vector<std::string> &texts) {
  std::vector<Value> result;
  for (const std::string &text : texts)
    result.push_back(str(text));
  return array(result);
}

// The five identity members; the signature in lower case without leading
// zeros.
std::vector<std::pair<std::string, Value>>
identityOf(const TempDir &dir, const std::string &relative,
           const std::string &directory, const std::string &name) {
  return fileIdentity(dir.file(relative), directory, name, "%x");
}

// The parentheses matter: with braces, 82 and '-' would be taken as a list of two characters
// instead of a count and a character to repeat.
const std::string ruleLine(82, '-');

// The directory is printed as passed, so an empty one leaves the blank after "directory:" at the
// end of its line. That blank is part of the expected text.
std::string reportHeader(const std::string &name, const std::string &dir) {
  return ruleLine +
         "\n-- quillon MC/DC vector report\n--\n-- filename: " + name +
         "\n-- directory: " + dir + "\n" + ruleLine + "\n\n";
}

// One decision of the report: its head lines, kind and table lines (each
// indented by four blanks), then the two empty lines after the table.
std::string reportDecision(const std::string &lines, const std::string &kind,
                           const std::vector<std::string> &table) {
  // The blank after "vectors:" belongs to the report as well, although "line:" and "type:" have
  // none. The output is compared exactly, so an editor that strips it would break the tests.
  std::string text =
      "line:\n    " + lines + "\ntype:\n    " + kind + "\nvectors: \n";
  for (const std::string &line : table)
    text += "    " + line + "\n";
  // The last table line has already ended with its own line break, so these two produce two empty
  // lines. The next decision, if there is one, can then be appended directly.
  return text + "\n\n";
}

// The layout is part of the expectation: expectTwoConditionDocument has fixed lines and columns
// for this text. Moving the if, its operands or the return changes the ranges in the document.
// Text appended after the closing brace does not, and SourceWithCompileErrorsSaysSoOnce relies on
// that.
const char *const kWorkedExample = "int f(int a, int b) {\n"
                                   "  if (a && b)\n"
                                   "    return 1;\n"
                                   "  return 0;\n"
                                   "}\n";

// Each condition has a group of two rows that differ in that condition's column and in the
// outcome. For a these are T T and F T, for b they are T T and T F, so the row T T is printed
// twice although it is a single vector in the document.
const std::vector<std::string> kWorkedExampleTable = {
    "+-----------+-----+-----+---------+",
    "| Condition |  a  |  b  | Outcome |",
    "+-----------+-----+-----+---------+",
    "| a         |  T  |  T  |       T |",
    "|           |  F  |  T  |       F |",
    "+-----------+-----+-----+---------+",
    "| b         |  T  |  T  |       T |",
    "|           |  T  |  F  |       F |",
    "+-----------+-----+-----+---------+"};

} // namespace

// Without -o the whole report is expected on standard output, compared character by character,
// including the rule lines and the empty lines at the end.
TEST(Vectors, WorkedExampleReport) {
  TempDir dir;
  dir.write("t.c", kWorkedExample);
  auto run = runQuillon({"vectors", "t.c"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            reportHeader("t.c", "") +
                reportDecision("2", "IF_THEN_STMT", kWorkedExampleTable));
  // No file named after the source with ".eca" added may appear when no output name is given.
  EXPECT_FALSE(fileExists(dir.file("t.c.eca")));
}

// The document of a file whose only decision is if (a OP b) at line 2, as
// in the worked example, with the given vectors and pair indices.
void expectTwoConditionDocument(const TempDir &dir, const std::string &source,
                                const std::string &directory,
                                const std::string &name,
                                const std::vector<std::string> &rows,
                                const std::vector<std::pair<int, int>> &mcdc) {
  // The command is run here, so the caller must have written the source into dir beforehand. The
  // document stays in out.json after the call, and SourcesNotReportedAreNamed reads it again from
  // there.
  auto run = runQuillon({"vectors", "-o", "out.json", source}, dir.path());
  EXPECT_EQ(run.status, 0);
  // With -o the report is not printed in addition to the document.
  EXPECT_EQ(run.out, "");
  // The identity members come first and "decisions" is added behind them. The comparison below is
  // of the whole text, so the order of members counts as much as their values.
  auto top = identityOf(dir, source, directory, name);
  // The head runs from the if to the last operand, without the closing parenthesis: in "  if (a &&
  // b)" the b is at column 12. The body ends at column 12 too, on the 1 of "return 1" and before
  // the semicolon. Since && and || are equally long, both operators share these columns.
  top.push_back(
      {"decisions",
       array({object({{"id", num(0)},
                      {"token", str("IF_THEN_STMT")},
                      {"head", range(position(2, 3), position(2, 12))},
                      {"body", range(position(3, 5), position(3, 12))},
                      {"conditions", strings({"a", "b"})},
                      {"vectors", vectors(rows)},
                      {"mcdc", pairs(mcdc)}})})});
  EXPECT_EQ(readFile(dir.file("out.json")), document(object(top)));
}

// The source lies in a subdirectory here, so that the split of "src/t.c" into the directory
// "src/", with its slash, and the name "t.c" is checked.
TEST(Vectors, WorkedExampleDocument) {
  TempDir dir;
  dir.write("src/t.c", kWorkedExample);
  // TT is the true half of both pairs: {0, 1} changes only a and {0, 2} only b. Three vectors are
  // therefore enough for two conditions.
  expectTwoConditionDocument(dir, "src/t.c", "src/", "t.c", {"TT", "FT", "TF"},
                             {{0, 1}, {0, 2}});
}

// a || b: b's pair is found as {2, 1} and written smaller index first.
TEST(Vectors, OrDecisionDocument) {
  TempDir dir;
  dir.write("or.c", "int f(int a, int b) {\n"
                    "  if (a || b)\n"
                    "    return 1;\n"
                    "  return 0;\n"
                    "}\n");
  // For || the shared vector is the false one, FF at index 1. TF against FF shows the effect of a,
  // and FT against FF that of b.
  expectTwoConditionDocument(dir, "or.c", "", "or.c", {"TF", "FF", "FT"},
                             {{0, 1}, {1, 2}});
}

// Negations, the same variable twice and a head over lines 7 to 9.
TEST(Vectors, NegationsRepeatedVariableAndLongHead) {
  TempDir dir;
  dir.write("edge.c", "int g(int);\n"
                      "int f(int a, int b, int c) {\n"
                      "  if (!a)\n"
                      "    g(1);\n"
                      "  if (!a && b)\n"
                      "    g(2);\n"
                      "  if (a &&\n"
                      "      a &&\n"
                      "      c)\n"
                      "    g(3);\n"
                      "  return 0;\n"
                      "}\n");
  auto run = runQuillon({"vectors", "edge.c"}, dir.path());
  EXPECT_EQ(run.status, 0);
  // A condition is named without its negation, and its column holds the value of the variable
  // itself. For !a the row with a = T therefore has the outcome F. The two a's of the last
  // decision are separate conditions with a column each, so that one can be T while the other is
  // F.
  EXPECT_EQ(run.out,
            reportHeader("edge.c", "") +
                reportDecision("3", "IF_THEN_STMT",
                               {"+-----------+-----+---------+",
                                "| Condition |  a  | Outcome |",
                                "+-----------+-----+---------+",
                                "| a         |  T  |       F |",
                                "|           |  F  |       T |",
                                "+-----------+-----+---------+"}) +
                reportDecision("5", "IF_THEN_STMT",
                               {"+-----------+-----+-----+---------+",
                                "| Condition |  a  |  b  | Outcome |",
                                "+-----------+-----+-----+---------+",
                                "| a         |  T  |  T  |       F |",
                                "|           |  F  |  T  |       T |",
                                "+-----------+-----+-----+---------+",
                                "| b         |  F  |  T  |       T |",
                                "|           |  F  |  F  |       F |",
                                "+-----------+-----+-----+---------+"}) +
                reportDecision("7-9", "IF_THEN_STMT",
                               {"+-----------+-----+-----+-----+---------+",
                                "| Condition |  a  |  a  |  c  | Outcome |",
                                "+-----------+-----+-----+-----+---------+",
                                "| a         |  T  |  T  |  T  |       T |",
                                "|           |  F  |  T  |  T  |       F |",
                                "+-----------+-----+-----+-----+---------+",
                                "| a         |  T  |  T  |  T  |       T |",
                                "|           |  T  |  F  |  T  |       F |",
                                "+-----------+-----+-----+-----+---------+",
                                "| c         |  T  |  T  |  T  |       T |",
                                "|           |  T  |  T  |  F  |       F |",
                                "+-----------+-----+-----+-----+---------+"}));

  // The same source is written as a document, so its vectors can be compared with the tables
  // above: each row there must be one of the vectors here, listed once.
  run = runQuillon({"vectors", "-o", "edge.json", "edge.c"}, dir.path());
  EXPECT_EQ(run.status, 0);
  // The last line of the head is a parameter of its own because the third decision spans several
  // lines. The columns of the body are fixed: each body is a call such as g(1), which fills
  // columns 5 to 8 without its semicolon.
  auto decision = [](int id, int line, int lastLine, int lastColumn,
                     int bodyLine, std::vector<std::string> conditions,
                     std::vector<std::string> rows,
                     std::vector<std::pair<int, int>> mcdc) {
    return object(
        {{"id", num(id)},
         {"token", str("IF_THEN_STMT")},
         {"head", range(position(line, 3), position(lastLine, lastColumn))},
         {"body", range(position(bodyLine, 5), position(bodyLine, 8))},
         {"conditions", strings(conditions)},
         {"vectors", vectors(rows)},
         {"mcdc", pairs(mcdc)}});
  };
  auto top = identityOf(dir, "edge.c", "", "edge.c");
  // For !a && b the outcome is true only for FT, index 1, which both pairs share: {0, 1} for a and
  // {1, 2} for b. For the three conditions TTT is shared instead, so each pair starts at 0 and
  // four vectors suffice. The ids count the decisions in source order from 0.
  top.push_back(
      {"decisions", array({decision(0, 3, 3, 8, 4, {"a"}, {"T", "F"}, {{0, 1}}),
                           decision(1, 5, 5, 13, 6, {"a", "b"},
                                    {"TT", "FT", "FF"}, {{0, 1}, {1, 2}}),
                           decision(2, 7, 9, 7, 10, {"a", "a", "c"},
                                    {"TTT", "FTT", "TFT", "TTF"},
                                    {{0, 1}, {0, 2}, {0, 3}})})});
  EXPECT_EQ(readFile(dir.file("edge.json")), document(object(top)));
}

// A cast that can change the truth of its operand is the condition whose
// values the vectors give: (unsigned char)n, not n, is true or false.
TEST(Vectors, CastThatCanChangeTheTruthIsTheCondition) {
  TempDir dir;
  dir.write("cast.c", castConditions);
  auto run = runQuillon({"vectors", "-o", "cast.json", "cast.c"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  // Both decisions have one condition, so the vectors T and F with the pair {0, 1} are the same
  // for each. Only the position of the head and the text of the condition differ. The body is
  // expected on the line after the head.
  auto decision = [](int id, int line, int lastColumn,
                     const std::string &condition) {
    return object(
        {{"id", num(id)},
         {"token", str("IF_THEN_STMT")},
         {"head", range(position(line, 3), position(line, lastColumn))},
         {"body", range(position(line + 1, 5), position(line + 1, 12))},
         {"conditions", strings({condition})},
         {"vectors", vectors({"T", "F"})},
         {"mcdc", pairs({{0, 1}})}});
  };
  auto top = identityOf(dir, "cast.c", "", "cast.c");
  // The first condition keeps its cast in the name, while the second is expected as plain m.
  top.push_back({"decisions", array({decision(0, 2, 23, "(unsigned char)n"),
                                     decision(1, 4, 13, "m")})});
  EXPECT_EQ(readFile(dir.file("cast.json")), document(object(top)));
}

// Cases 1 and 2 and a default: three targets, the default's included, each
// from its keyword to the character before the colon; with
// export-file-offsets every position carries its byte offset.
TEST(Vectors, SwitchTargetsWithOffsets) {
  TempDir dir;
  dir.write("sw.c", "int g(int);\n"      // offsets 0-11
                    "int f(int x) {\n"   // 12-26
                    "  switch (x) {\n"   // 27-41
                    "  case 1:\n"        // 42-51
                    "    return g(1);\n" // 52-68
                    "  case 2:\n"        // 69-78
                    "    return g(2);\n" // 79-95
                    "  default:\n"       // 96-106
                    "    return 0;\n"    // 107-120
                    "  }\n"              // 121-124
                    "}\n");
  auto run =
      runQuillon({"vectors", "--export-file-offsets", "-o", "sw.json", "sw.c"},
                 dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  auto top = identityOf(dir, "sw.c", "", "sw.c");
  // The body reaches from the opening to the closing brace, both included. The number of targets
  // does not change the vectors: x is one condition with the values T and F and the single pair
  // {0, 1}, even with three targets.
  top.push_back(
      {"decisions",
       array(
           {object({{"id", num(0)},
                    {"token", str("SWITCH_CASE_STMT")},
                    {"head", range(position(3, 3, 29), position(3, 11, 37))},
                    {"body", range(position(3, 14, 40), position(10, 3, 123))},
                    {"targets",
                     array({range(position(4, 3, 44), position(4, 8, 49)),
                            range(position(6, 3, 71), position(6, 8, 76)),
                            range(position(8, 3, 98), position(8, 9, 104))})},
                    {"conditions", strings({"x"})},
                    {"vectors", vectors({"T", "F"})},
                    {"mcdc", pairs({{0, 1}})}})})});
  EXPECT_EQ(readFile(dir.file("sw.json")), document(object(top)));
}

// Below an atomic builtin nothing reaches the outcome: a has no pair (an
// empty cell, [0, 0]), b still shows its effect.
TEST(Vectors, ConditionWithoutPair) {
  TempDir dir;
  dir.write("at.c", "_Bool flag;\n"
                    "int f(int a, int b) {\n"
                    "  if (__atomic_exchange_n(&flag, a && b, 5))\n"
                    "    return 1;\n"
                    "  return 0;\n"
                    "}\n");
  auto run = runQuillon({"vectors", "at.c"}, dir.path());
  EXPECT_EQ(run.status, 0);
  // A condition without a pair still gets its group in the table, but with one blank row instead
  // of two. The group of b is not affected by it.
  EXPECT_EQ(run.out,
            reportHeader("at.c", "") +
                reportDecision("3", "IF_THEN_STMT",
                               {"+-----------+-----+-----+---------+",
                                "| Condition |  a  |  b  | Outcome |",
                                "+-----------+-----+-----+---------+",
                                "| a         |     |     |         |",
                                "+-----------+-----+-----+---------+",
                                "| b         |  T  |  T  |       T |",
                                "|           |  T  |  F  |       F |",
                                "+-----------+-----+-----+---------+"}));
  run = runQuillon({"vectors", "-o", "at.json", "at.c"}, dir.path());
  EXPECT_EQ(run.status, 0);
  std::string text = readFile(dir.file("at.json"));
  // Only the end of the decision is compared: the vectors, then "mcdc" as its last member. A real
  // pair has two different indices, so [0, 0], which names vector 0 twice, marks a as having none.
  // It keeps its place in the list so that [0, 1] still lines up with b.
  std::string expectedTail =
      "\t\t\t\"vectors\" : " +
      vectors({"TT", "TF"}).render(vectors({"TT", "TF"}), 3) +
      ",\n\t\t\t\"mcdc\" : " +
      pairs({{0, 0}, {0, 1}}).render(pairs({{0, 0}, {0, 1}}), 3) + "\n";
  EXPECT_NE(text.find(expectedTail), std::string::npos) << text;
}

// A source without decisions is a success in both modes, but the two differ in what they leave
// behind.
TEST(Vectors, FileWithoutDecisions) {
  TempDir dir;
  dir.write("plain.c", "int f(int x) { return x + 1; }\n");
  auto run = runQuillon({"vectors", "plain.c"}, dir.path());
  EXPECT_EQ(run.status, 0);
  // Not even the header of the report is printed when there is no decision to list.
  EXPECT_EQ(run.out, "");

  run = runQuillon({"vectors", "-o", "plain.json", "plain.c"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  // The document is still written. It holds the identity members alone, without an empty
  // "decisions" array.
  EXPECT_EQ(readFile(dir.file("plain.json")),
            document(object(identityOf(dir, "plain.c", "", "plain.c"))));
}

// A compile error elsewhere in the file changes nothing of the report, but
// the hidden diagnostics are no longer silent: one line for each source
// with errors, none when Clang's own diagnostics are shown.
TEST(Vectors, SourceWithCompileErrorsSaysSoOnce) {
  TempDir dir;
  // The faulty function is appended after the worked example, so the decision keeps its line and
  // columns and the same table and document can be expected.
  const std::string withError =
      std::string(kWorkedExample) + "int g(void) { return undeclared; }\n";
  dir.write("t.c", withError);
  dir.write("ok/plain.c", "int p;\n");
  const std::string report =
      reportHeader("t.c", "") +
      reportDecision("2", "IF_THEN_STMT", kWorkedExampleTable);
  const std::string astErrors =
      "AST contains errors. Please try running with --show-warnings\n";
  // The progress lines are expected to show the resolved path. Without canonical the comparison
  // would fail wherever the temporary directory is reached through a symbolic link.
  const std::string home = std::filesystem::canonical(dir.path()).string();

  auto run = runQuillon({"vectors", "t.c"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, report);
  // With a single source there is no progress line, so the message about errors is all of the
  // error output.
  EXPECT_EQ(run.err, astErrors);

  // The first source is reported; the second one's errors are still told.
  run = runQuillon({"vectors", "ok/plain.c", "t.c"}, dir.path());
  EXPECT_EQ(run.status, 0);
  // The first source has no decisions, so nothing is printed. The report of t.c does not take its
  // place, even though t.c is processed and has one.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "[1/2] Processing file " + home +
                         "/ok/plain.c.\n[2/2] Processing file " + home +
                         "/t.c.\n" + astErrors +
                         "Warning: vectors reports one source file only; not "
                         "reported: t.c\n");

  run = runQuillon({"vectors", "--show-warnings", "t.c"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, report);
  // Clang's own message is searched for as a part of the output, because the text around it
  // depends on Clang. The find below makes sure that the short message does not come on top of it.
  EXPECT_NE(run.err.find("error: use of undeclared identifier 'undeclared'"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("AST contains errors"), std::string::npos);

  // The document is the worked example's.
  expectTwoConditionDocument(dir, "t.c", "", "t.c", {"TT", "FT", "TF"},
                             {{0, 1}, {0, 2}});
}

// One source is reported; one line names every other source path as given,
// and the exit status is that of the run.
TEST(Vectors, SourcesNotReportedAreNamed) {
  TempDir dir;
  dir.write("a.c", kWorkedExample);
  dir.write("b.c", "int g(int c) { return c ? 1 : 2; }\n");
  dir.write("sub/c.c", "int h(int d) { return !d; }\n");
  const std::string aReport =
      reportHeader("a.c", "") +
      reportDecision("2", "IF_THEN_STMT", kWorkedExampleTable);
  // Clang's progress line for each source, then the line naming the others.
  auto expectNamed = [](const testsupport::RunResult &run, size_t sources,
                        const std::string &named) {
    std::string last =
        "Warning: vectors reports one source file only; not reported: " +
        named + "\n";
    // One line for each source and one for the warning: two sources give three lines. Any further
    // message would raise the count.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'),
              static_cast<long>(sources) + 1)
        << run.err;
    // This has to stop the check before the next line: with a shorter error output the unsigned
    // subtraction would wrap around and substr would throw. ASSERT leaves only the lambda, so the
    // calling test goes on.
    ASSERT_GE(run.err.size(), last.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - last.size()), last);
  };
  // The sources are passed in this order, and named is the text expected behind "not reported: ".
  struct Row {
    std::vector<std::string> sources;
    std::string named;
  };
  // In each row a.c comes first and is the one reported. "./b.c" must keep its "./", several names
  // are joined by a comma and a blank, and a.c given twice counts as two sources, the second being
  // named like any other.
  const std::vector<Row> rows = {
      {{"a.c", "b.c"}, "b.c"},
      {{"a.c", "./b.c", "sub/c.c"}, "./b.c, sub/c.c"},
      {{"a.c", "a.c"}, "a.c"},
  };
  for (const Row &row : rows) {
    std::vector<std::string> args = {"vectors"};
    args.insert(args.end(), row.sources.begin(), row.sources.end());
    auto run = runQuillon(args, dir.path());
    EXPECT_EQ(run.status, 0) << row.named;
    EXPECT_EQ(run.out, aReport) << row.named;
    expectNamed(run, row.sources.size(), row.named);
  }
  // The counterpart to the rows above: a single source gives neither a progress line nor a
  // warning.
  auto alone = runQuillon({"vectors", "a.c"}, dir.path());
  EXPECT_EQ(alone.out, aReport);
  EXPECT_EQ(alone.err, "");

  // With -o too: the document is a.c's alone.
  auto run = runQuillon({"vectors", "-o", "v.json", "a.c", "b.c"}, dir.path());
  EXPECT_EQ(run.status, 0);
  expectNamed(run, 2, "b.c");
  // This call must come before the comparison below, since it runs a.c alone and so creates
  // out.json. Both runs use the same directory, so equal texts show that the second source left no
  // trace in v.json.
  expectTwoConditionDocument(dir, "a.c", "", "a.c", {"TT", "FT", "TF"},
                             {{0, 1}, {0, 2}});
  EXPECT_EQ(readFile(dir.file("v.json")), readFile(dir.file("out.json")));
}

// The name is used exactly as given: no ".eca" is added.
TEST(Vectors, OutputNameKeptAsGiven) {
  TempDir dir;
  dir.write("t.c", kWorkedExample);
  auto run = runQuillon({"vectors", "-o", "result", "t.c"}, dir.path());
  EXPECT_EQ(run.status, 0);
  // A name without any extension is used, so that one added by the program would show.
  EXPECT_TRUE(fileExists(dir.file("result")));
  EXPECT_FALSE(fileExists(dir.file("result.eca")));
}

// The directory of the output name does not exist and must not be created. The run fails with
// status 1, and the report is not printed on standard output as a replacement.
TEST(Vectors, OutputFileThatCannotBeOpened) {
  TempDir dir;
  dir.write("t.c", kWorkedExample);
  auto run =
      runQuillon({"vectors", "-o", "missing/out.json", "t.c"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(fileExists(dir.file("missing/out.json")));
}
