// The analysis run's own texts about decisions: the matched statements
// under --print-matches and the invalid-decision report under --diag.
#include "support/test_support.h"

#include <gtest/gtest.h>

using testsupport::runQuillon;
using testsupport::TempDir;

namespace {

const char *const everyKind = "struct P { P(int, int); };\n"
                              "void g(bool);\n"
                              "void t(int x, bool a, bool b) {\n"
                              "  if (a) x = 1;\n"
                              "  for (int i = 0; i < x; i++) {}\n"
                              "  while (a && b) { x--; }\n"
                              "  do { x++; } while (x < 10);\n"
                              "  switch (x) { case 1: break; }\n"
                              "  x = a ? 1 : 2;\n"
                              "  g(!a);\n"
                              "  P p(1, 2);\n"
                              "}\n";

// Compares the whole of standard output, so an extra, missing or reordered match fails as well as
// a wrong position.
TEST(PrintMatches, OneLinePerMatchInMatchOrder) {
  TempDir dir;
  std::string source = dir.write("every.cc", everyKind);
  testsupport::RunResult run =
      runQuillon({"eca", "--print-matches", source}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  // The statements of a block are matched as they are queued, before the
  // finder descends into any of them: the call on line 10 precedes the
  // conditional operator inside line 9.
  const std::string &f = source;
  EXPECT_EQ(run.out,
            "Matched \"If\" Statement: <" + f + ":4:3, col:14>\n" +
                "Matched \"For\" Statement: <" + f + ":5:3, col:32>\n" +
                "Matched \"While\" Statement: <" + f + ":6:3, col:25>\n" +
                "Matched \"Do While\" Statement: <" + f + ":7:3, col:28>\n" +
                "Matched \"Switch\" Statement: <" + f + ":8:3, col:31>\n" +
                "Matched Call Expression: <" + f + ":10:3, col:7>\n" +
                "Matched Ternary Expression: <" + f + ":9:7, col:15>\n" +
                "Matched Boolean Assignment Expression: <" + f +
                ":10:5, col:6>\n" + "Matched CXX Constructor Expression: <" +
                f + ":11:5, col:11>\n");
}

TEST(PrintMatches, NothingWithoutTheOption) {
  TempDir dir;
  std::string source = dir.write("every.cc", everyKind);
  testsupport::RunResult run = runQuillon({"eca", source}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
}

const char *const sameHeadAndBody = "#define CHECK(c) if (c) y = 1;\n"
                                    "void t(int x, int y) {\n"
                                    "  CHECK(x)\n"
                                    "}\n";

TEST(Diag, DecisionWithEqualHeadAndBodyIsReported) {
  TempDir dir;
  std::string source = dir.write("check.c", sameHeadAndBody);
  testsupport::RunResult run =
      runQuillon({"eca", "--diag", source}, dir.path());
  // An invalid decision is reported but does not fail the run.
  EXPECT_EQ(run.status, 0);
  // Clang's AST dump holds node addresses that differ from run to run, so the report is checked by
  // its start, its end and landmarks between them, not as a whole.
  const std::string dashes = "------------------------------\n";
  const std::string opening = dashes + "Invalid decision statement:\n" + dashes;
  ASSERT_EQ(run.err.compare(0, opening.size(), opening), 0) << run.err;
  ASSERT_GE(run.err.size(), dashes.size());
  EXPECT_EQ(run.err.substr(run.err.size() - dashes.size()), dashes);
  // The statement as printed, then its AST dump between the last dashes.
  size_t printed = run.err.find("if (x)", opening.size());
  // Starting one character before the final row of dashes makes rfind skip that row and give the
  // one before it. The opening matched above is longer than one row, so the subtraction can't
  // wrap.
  size_t secondToLast =
      run.err.rfind(dashes, run.err.size() - dashes.size() - 1);
  EXPECT_NE(printed, std::string::npos);
  // Without a row between statement and dump, secondToLast would fall inside the opening, before
  // printed, and this would fail.
  EXPECT_LT(printed, secondToLast);
  EXPECT_NE(run.err.find("IfStmt", secondToLast), std::string::npos);
  EXPECT_EQ(run.out, "");
}

// The same source as above, so the empty error output is down to the missing option.
TEST(Diag, SilentWithoutTheOption) {
  TempDir dir;
  std::string source = dir.write("check.c", sameHeadAndBody);
  testsupport::RunResult run = runQuillon({"eca", source}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

} // namespace
