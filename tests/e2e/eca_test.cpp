// `quillon eca` end to end: the metadata files it writes.
#include "support/expected_json.h"
#include "support/test_support.h"

#include <cstdio>
#include <gtest/gtest.h>

using namespace expected;
using testsupport::fileExists;
using testsupport::readFile;
using testsupport::runQuillon;
using testsupport::TempDir;

namespace {

// The identity members; the signature as eight upper-case digits.
std::vector<std::pair<std::string, Value>>
identityOf(const TempDir &dir, const std::string &relative,
           const std::string &directory, const std::string &name) {
  return fileIdentity(dir.file(relative), directory, name, "%08X");
}

// if (x) with a one-leaf condition and a return as its body.
Value singleLeafIf(int line, int column, int leafColumn) {
  return object(
      {{"id", num(0)},
       {"token", str("IF_THEN_STMT")},
       {"head", range(position(line, column), position(line, leafColumn))},
       {"body",
        range(position(line + 1, column + 2), position(line + 1, column + 9))},
       {"structure",
        array({object({{"index", num(0)},
                       {"spelling", str("x")},
                       {"head", range(position(line, leafColumn),
                                      position(line, leafColumn))}})})}});
}

const char *const kOneIf = "int f(int x) {\n"
                           "  if (x)\n"
                           "    return 1;\n"
                           "  return 0;\n"
                           "}\n";

} // namespace

TEST(Eca, WorkedExample) {
  TempDir dir;
  dir.write("t.c", "int f(int a, int b) {\n"
                   "  if (a && b)\n"
                   "    return 1;\n"
                   "  return 0;\n"
                   "}\n");
  auto top = identityOf(dir, "t.c", "", "t.c");
  top.push_back({"decisions", array({workedExampleDecision()})});
  std::string expected = document(object(top));

  auto run = runQuillon({"eca", "t.c"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readFile(dir.file("t.c.eca")), expected);

  // Without a subcommand the same file is written.
  std::remove(dir.file("t.c.eca").c_str());
  EXPECT_EQ(runQuillon({"t.c"}, dir.path()).status, 0);
  EXPECT_EQ(readFile(dir.file("t.c.eca")), expected);
}

TEST(Eca, OutputNames) {
  TempDir dir;
  dir.write("src/foo.c", "int x;\n");
  dir.mkdir("out.d");
  struct Case {
    std::vector<std::string> args;
    std::string written;
  } cases[] = {
      {{"eca", "src/foo.c"}, "foo.c.eca"},
      {{"eca", "-o", "result", "src/foo.c"}, "result.eca"},
      {{"eca", "-o", "result.json", "src/foo.c"}, "result.json"},
      {{"eca", "-o", "out.d/result", "src/foo.c"}, "out.d/result"},
  };
  for (const Case &c : cases) {
    auto run = runQuillon(c.args, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(readFile(dir.file(c.written)),
              document(object(identityOf(dir, "src/foo.c", "src/", "foo.c"))))
        << c.written;
  }
}

TEST(Eca, UnwritableOutputFails) {
  TempDir dir;
  dir.write("a.c", "int x;\n");
  auto run = runQuillon({"eca", "-o", "nodir/out.eca", "a.c"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(fileExists(dir.file("nodir/out.eca")));
}

TEST(Eca, HeadersUnderParseIncludesGetTheirOwnFile) {
  TempDir dir;
  dir.write("inc/util.h", "static int g(int x) {\n"
                          "  if (x)\n"
                          "    return 1;\n"
                          "  return 0;\n"
                          "}\n");
  dir.write("m.c", "#include \"inc/util.h\"\n"
                   "int f(int x) {\n"
                   "  if (x)\n"
                   "    return 1;\n"
                   "  return g(x);\n"
                   "}\n");
  auto run = runQuillon({"eca", "--parse-includes", "m.c"}, dir.path());
  EXPECT_EQ(run.status, 0);

  auto header = identityOf(dir, "inc/util.h", "inc/", "util.h");
  header.push_back({"decisions", array({singleLeafIf(2, 3, 7)})});
  EXPECT_EQ(readFile(dir.file("util.h.eca")), document(object(header)));

  auto main = identityOf(dir, "m.c", "", "m.c");
  main.push_back({"decisions", array({singleLeafIf(3, 3, 7)})});
  main.push_back({"calls", array({object({{"id", num(0)},
                                          {"first", position(5, 10)},
                                          {"last", position(5, 13)},
                                          {"spelling", str("g(...)")}})})});
  EXPECT_EQ(readFile(dir.file("m.c.eca")), document(object(main)));
}

TEST(Eca, EverySourcePathIsWritten) {
  TempDir dir;
  dir.write("x/a.c", kOneIf);
  dir.write("y/a.c", kOneIf);
  dir.write("b.c", "int b;\n");
  auto run = runQuillon({"eca", "-o", "out.json", "x/a.c", "y/a.c", "b.c"},
                        dir.path());
  EXPECT_EQ(run.status, 0);

  auto first = identityOf(dir, "x/a.c", "x/", "a.c");
  first.push_back({"decisions", array({singleLeafIf(2, 3, 7)})});
  EXPECT_EQ(readFile(dir.file("out.json")), document(object(first)));
  auto second = identityOf(dir, "y/a.c", "y/", "a.c");
  second.push_back({"decisions", array({singleLeafIf(2, 3, 7)})});
  EXPECT_EQ(readFile(dir.file("a.c.eca")), document(object(second)));
  EXPECT_EQ(readFile(dir.file("b.c.eca")),
            document(object(identityOf(dir, "b.c", "", "b.c"))));
}

TEST(Eca, NameTakenInThisRunGetsACounter) {
  TempDir dir;
  dir.write("x/a.c", kOneIf);
  dir.write("y/a.c", "int y;\n");
  EXPECT_EQ(runQuillon({"eca", "x/a.c", "y/a.c"}, dir.path()).status, 0);
  EXPECT_NE(readFile(dir.file("a.c.eca")).find("\"directory\" : \"x/\""),
            std::string::npos);
  EXPECT_EQ(readFile(dir.file("a.c.1.eca")),
            document(object(identityOf(dir, "y/a.c", "y/", "a.c"))));
}

TEST(Eca, ControlFlowWithBrokenConditionLeavesEarlierFile) {
  TempDir dir;
  dir.write("bad.cpp", "int f(int a) {\n"
                       "  if (nosuch(a) && a)\n"
                       "    return 1;\n"
                       "  return 0;\n"
                       "}\n");
  dir.write("bad.cpp.eca", "earlier");
  auto run = runQuillon({"eca", "--export-cfg", "bad.cpp"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "AST contains errors. Please try running with --show-warnings\n");
  EXPECT_EQ(readFile(dir.file("bad.cpp.eca")), "earlier");
  // Without control flow the file is written all the same.
  EXPECT_EQ(runQuillon({"eca", "bad.cpp"}, dir.path()).status, 0);
  EXPECT_NE(readFile(dir.file("bad.cpp.eca")), "earlier");
}

TEST(Eca, CommentsCallsAndOffsets) {
  TempDir dir;
  dir.write("c.c", "/* c */\n"
                   "int g(void);\n"
                   "int f(void) { return g(); }\n");
  auto top = identityOf(dir, "c.c", "", "c.c");
  top.push_back({"calls", array({object({{"id", num(0)},
                                         {"first", position(3, 22, 42)},
                                         {"last", position(3, 24, 44)},
                                         {"spelling", str("g(...)")}})})});
  top.push_back({"comments", array({object({{"id", num(0)},
                                            {"first", position(1, 1, 0)},
                                            {"last", position(1, 8, 7)},
                                            {"spelling", str("/* c */")}})})});
  auto run = runQuillon({"eca", "--comments", "--export-file-offsets", "c.c"},
                        dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readFile(dir.file("c.c.eca")), document(object(top)));
}

TEST(Eca, SourcePathClangCannotReadShiftsNoOtherName) {
  TempDir dir;
  dir.write("b.c", "int b;\n");
  EXPECT_EQ(runQuillon({"eca", "missing.c", "b.c"}, dir.path()).status, 0);
  EXPECT_FALSE(fileExists(dir.file("missing.c.eca")));
  EXPECT_EQ(readFile(dir.file("b.c.eca")),
            document(object(identityOf(dir, "b.c", "", "b.c"))));
}

TEST(Eca, MacroExpandedInAHeaderStaysInThatHeader) {
  TempDir dir;
  dir.write("m2.h", "#define RET_IF(c) if (c) return 1\n"
                    "static int g(int a) {\n"
                    "  RET_IF(a > 2);\n"
                    "  return 0;\n"
                    "}\n");
  dir.write("m.c", "#include \"m2.h\"\n"
                   "int f(int x) { return g(x); }\n");
  auto run = runQuillon({"eca", "--parse-includes", "m.c"}, dir.path());
  EXPECT_EQ(run.status, 0);

  // The whole invocation RET_IF(a > 2) is the head and the body; the
  // condition, an argument of the macro, reads as the invocation's start.
  Value invocation = range(position(3, 3), position(3, 15));
  auto header = identityOf(dir, "m2.h", "", "m2.h");
  header.push_back(
      {"decisions",
       array({object(
           {{"id", num(0)},
            {"token", str("IF_THEN_STMT")},
            {"head", invocation},
            {"body", invocation},
            {"structure",
             array({object(
                 {{"index", num(0)},
                  {"token", str("OPERATOR_GREATER")},
                  {"spelling", str("a > 2")},
                  {"head", range(position(3, 3), position(3, 3))}})})}})})});
  EXPECT_EQ(readFile(dir.file("m2.h.eca")), document(object(header)));

  auto main = identityOf(dir, "m.c", "", "m.c");
  main.push_back({"calls", array({object({{"id", num(0)},
                                          {"first", position(2, 23)},
                                          {"last", position(2, 26)},
                                          {"spelling", str("g(...)")}})})});
  EXPECT_EQ(readFile(dir.file("m.c.eca")), document(object(main)));
  EXPECT_FALSE(fileExists(dir.file("m.c.1.eca")));
}

TEST(Eca, OutputNameHoldsTheFirstSourceWhenOnlyAHeaderHasDecisions) {
  TempDir dir;
  dir.write("src/h.h", "static int h(int x) {\n"
                       "  if (x)\n"
                       "    return 1;\n"
                       "  return 0;\n"
                       "}\n");
  dir.write("src/nofn.c", "#include \"h.h\"\n"
                          "int v;\n");
  auto run = runQuillon(
      {"eca", "--parse-includes", "-o", "out.eca", "src/nofn.c"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readFile(dir.file("out.eca")),
            document(object(identityOf(dir, "src/nofn.c", "src/", "nofn.c"))));
  auto header = identityOf(dir, "src/h.h", "src/", "h.h");
  header.push_back({"decisions", array({singleLeafIf(2, 3, 7)})});
  EXPECT_EQ(readFile(dir.file("h.h.eca")), document(object(header)));
}
