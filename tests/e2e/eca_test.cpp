// `quillon eca` end to end: the metadata files it writes.
#include "support/expected_json.h"
#include "support/test_support.h"

#include <cstdio>
#include <filesystem>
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
  // Callers append "decisions", "calls" or "comments" to this vector before wrapping it in an
  // object. Most tests compare the whole output file with the result, so an extra or missing
  // member fails them too.
  return fileIdentity(dir.file(relative), directory, name, "%08X");
}

// if (x) with a one-leaf condition and a return as its body.
Value singleLeafIf(int line, int column, int leafColumn) {
  // The id and the index are fixed at 0, so this fits only the first decision of a file. The head
  // ends at the leaf, not at the closing parenthesis, and the body leaves out the semicolon: for
  // (2, 3, 7) the head is 2:3 to 2:7 and the body, `return 1`, is 3:5 to 3:12. The leaf is a
  // single character, so its range starts and ends at the same position.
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
  // A successful run over one clean source is silent on both streams; the metadata goes to the
  // file alone.
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readFile(dir.file("t.c.eca")), expected);

  // Without a subcommand the same file is written.
  std::remove(dir.file("t.c.eca").c_str());
  // The first run's file was removed just before, so matching content can only come from this run.
  EXPECT_EQ(runQuillon({"t.c"}, dir.path()).status, 0);
  EXPECT_EQ(readFile(dir.file("t.c.eca")), expected);
}

// A cast that can change the truth of its operand (int to unsigned char)
// is the condition, spelled as written; a widening one is not.
TEST(Eca, CastThatCanChangeTheTruthIsTheCondition) {
  TempDir dir;
  dir.write("cast.c", castConditions);
  auto top = identityOf(dir, "cast.c", "", "cast.c");
  // In the first decision the negation is node 0 and its operand node 1, linked both ways by
  // "left" and "parent". The operator carries a token and no spelling, the leaf a spelling and no
  // token. The leaf's range 2:8 to 2:23 covers the 16 characters of `(unsigned char)n`, cast
  // included. In the second decision the leaf is `m` alone at column 13, so there the range leaves
  // the cast out.
  top.push_back(
      {"decisions",
       array(
           {object({{"id", num(0)},
                    {"token", str("IF_THEN_STMT")},
                    {"head", range(position(2, 3), position(2, 23))},
                    {"body", range(position(3, 5), position(3, 12))},
                    {"structure",
                     array({object({{"index", num(0)},
                                    {"left", num(1)},
                                    {"token", str("OPERATOR_UNARY_NOT")},
                                    {"head",
                                     range(position(2, 7), position(2, 23))}}),
                            object({{"index", num(1)},
                                    {"parent", num(0)},
                                    {"spelling", str("(unsigned char)n")},
                                    {"head", range(position(2, 8),
                                                   position(2, 23))}})})}}),
            object({{"id", num(1)},
                    {"token", str("IF_THEN_STMT")},
                    {"head", range(position(4, 3), position(4, 13))},
                    {"body", range(position(5, 5), position(5, 12))},
                    {"structure",
                     array({object({{"index", num(0)},
                                    {"spelling", str("m")},
                                    {"head", range(position(4, 13),
                                                   position(4, 13))}})})}})})});
  auto run = runQuillon({"eca", "cast.c"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readFile(dir.file("cast.c.eca")), document(object(top)));
}

TEST(Eca, OutputNames) {
  TempDir dir;
  dir.write("src/foo.c", "int x;\n");
  // The directory must exist before the run: as UnwritableOutputFails shows, an output path in a
  // missing directory makes the run fail.
  dir.mkdir("out.d");
  // Without -o the file is named after the source's last path component and lands in the working
  // directory, not in src/. A name with no dot, `result`, gains .eca, while `result.json` is kept.
  // `out.d/result`, whose only dot is in its directory, is taken as written too.
  struct Case {
    std::vector<std::string> args;
    std::string written;
  } cases[] = {
      {{"eca", "src/foo.c"}, "foo.c.eca"},
      {{"eca", "-o", "result", "src/foo.c"}, "result.eca"},
      {{"eca", "-o", "result.json", "src/foo.c"}, "result.json"},
      {{"eca", "-o", "out.d/result", "src/foo.c"}, "out.d/result"},
  };
  // The cases share one directory, but each writes a different name, so no case can pass on a file
  // left by an earlier one.
  for (const Case &c : cases) {
    auto run = runQuillon(c.args, dir.path());
    EXPECT_EQ(run.status, 0);
    // The source holds only a variable, so the expected document is the identity with no
    // "decisions" or "calls" member at all, rather than empty arrays.
    EXPECT_EQ(readFile(dir.file(c.written)),
              document(object(identityOf(dir, "src/foo.c", "src/", "foo.c"))))
        << c.written;
  }
}

TEST(Eca, UnwritableOutputFails) {
  TempDir dir;
  dir.write("a.c", "int x;\n");
  // The directory `nodir` is never created, so the output can't be opened; the source itself is
  // valid, which leaves the path as the only cause of status 1.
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

  // The header's identity keeps its directory `inc/`, yet its metadata is written to the working
  // directory under the header's own name.
  auto header = identityOf(dir, "inc/util.h", "inc/", "util.h");
  header.push_back({"decisions", array({singleLeafIf(2, 3, 7)})});
  EXPECT_EQ(readFile(dir.file("util.h.eca")), document(object(header)));

  auto main = identityOf(dir, "m.c", "", "m.c");
  main.push_back({"decisions", array({singleLeafIf(3, 3, 7)})});
  // The call `g(x)` runs from the `g` at column 10 to the closing parenthesis at column 13. Its
  // arguments are spelled as three dots, whatever they are in the source.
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
  // The -o name goes to the first source only; the later ones fall back to their default names.
  // Since x/a.c is written to out.json, a.c.eca is still free for y/a.c and no counter is needed.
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
  // The first source keeps the plain name. Its directory is enough to tell the two files apart, as
  // both sources are called a.c.
  EXPECT_NE(readFile(dir.file("a.c.eca")).find("\"directory\" : \"x/\""),
            std::string::npos);
  // The counter goes between the source's name and the .eca ending. This source has no function,
  // so its identity is the whole document.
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
  // A marker that the tool would never write: finding it unchanged after the refused run shows
  // that the output was neither truncated nor replaced.
  dir.write("bad.cpp.eca", "earlier");
  auto run = runQuillon({"eca", "--export-cfg", "bad.cpp"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "AST contains errors. Please try running with --show-warnings\n");
  EXPECT_EQ(readFile(dir.file("bad.cpp.eca")), "earlier");
  // Without control flow the file is written all the same.
  EXPECT_EQ(runQuillon({"eca", "bad.cpp"}, dir.path()).status, 0);
  // This checks only that the marker was replaced, not what the new file holds.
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
  // Unlike a call's, a comment's last position is one past its end: the text has seven characters,
  // at offsets 0 to 6, and the end is given as column 8, offset 7.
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
  // The run fails on the missing source, after writing the other.
  EXPECT_EQ(runQuillon({"eca", "missing.c", "b.c"}, dir.path()).status, 1);
  // The unreadable source leaves no file behind, and the next expectation shows that b.c still
  // gets its usual name without a counter.
  EXPECT_FALSE(fileExists(dir.file("missing.c.eca")));
  EXPECT_EQ(readFile(dir.file("b.c.eca")),
            document(object(identityOf(dir, "b.c", "", "b.c"))));
}

namespace {

// The newline is part of the text, so expected standard error can be built by joining copies of
// it, and an exact comparison also counts them.
const char *const kAstErrors =
    "AST contains errors. Please try running with --show-warnings\n";

// The worked example's decision, then a function that doesn't compile.
const char *const kDecisionThenError = "int f(int a, int b) {\n"
                                       "  if (a && b)\n"
                                       "    return 1;\n"
                                       "  return 0;\n"
                                       "}\n"
                                       "int g(void) { return undeclared; }\n";

// The tool's line before each of several sources, named by the absolute path
// it makes of them.
std::string processing(const TempDir &dir, int index, int count,
                       const std::string &relative) {
  // The index counts from 1. The directory is made canonical because the temporary directory may
  // be reached through a symbolic link, and the path would then differ from the one the tool
  // prints. For e.c as the first of two sources the line starts with "[1/2] Processing file ".
  return "[" + std::to_string(index) + "/" + std::to_string(count) +
         "] Processing file " +
         std::filesystem::canonical(dir.path()).string() + "/" + relative +
         ".\n";
}

} // namespace

// Compile errors leave the exit status 0 and the metadata as it would be,
// but the hidden diagnostics are no longer silent.
TEST(Eca, SourceWithCompileErrorsSaysSoOnce) {
  TempDir dir;
  dir.write("e.c", kDecisionThenError);
  auto top = identityOf(dir, "e.c", "", "e.c");
  top.push_back({"decisions", array({workedExampleDecision()})});
  const std::string expected = document(object(top));

  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"eca", "e.c"}, {"e.c"}}) {
    // On the first pass there is nothing to remove and the failure is ignored; on the second it
    // keeps the first run's file from satisfying the check.
    std::remove(dir.file("e.c.eca").c_str());
    auto run = runQuillon(args, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, kAstErrors);
    // The error is in g, so the decision in f is expected just as in the worked example.
    EXPECT_EQ(readFile(dir.file("e.c.eca")), expected);
  }

  // Clang's own diagnostics say it: no line of the program's.
  std::remove(dir.file("e.c.eca").c_str());
  auto shown = runQuillon({"eca", "--show-warnings", "e.c"}, dir.path());
  EXPECT_EQ(shown.status, 0);
  EXPECT_NE(shown.err.find("error: use of undeclared identifier 'undeclared'"),
            std::string::npos)
      << shown.err;
  EXPECT_EQ(shown.err.find("AST contains errors"), std::string::npos);
  EXPECT_EQ(readFile(dir.file("e.c.eca")), expected);
}

// One line for each translation unit with errors: a source given twice is
// two units, errors in a header belong to the unit that includes it.
TEST(Eca, CompileErrorsAreReportedPerSourcePath) {
  TempDir dir;
  dir.write("ok.c", kOneIf);
  dir.write("e.c", kDecisionThenError);
  dir.write("bad.h", "int h(void) { return undeclared; }\n");
  dir.write("m.c", "#include \"bad.h\"\n"
                   "int m(void) { return undeclared_too; }\n");
  dir.write("n.c", "#include \"bad.h\"\n");
  // `lines` is the number of error messages expected. The source m.c has an error of its own and
  // another through bad.h, but is one unit and so counts once; e.c given twice counts twice.
  struct Case {
    std::vector<std::string> sources;
    int lines;
  } cases[] = {
      {{"ok.c", "e.c"}, 1}, {{"e.c", "ok.c"}, 1}, {{"e.c", "ok.c", "e.c"}, 2},
      {{"m.c"}, 1},         {{"m.c", "n.c"}, 2},  {{"ok.c"}, 0},
  };
  for (const Case &c : cases) {
    // The expected messages are the same with and without --parse-includes: the option must not
    // add a report for the header.
    for (bool includes : {false, true}) {
      std::vector<std::string> args = {"eca"};
      if (includes)
        args.push_back("--parse-includes");
      args.insert(args.end(), c.sources.begin(), c.sources.end());
      std::string err;
      int count = static_cast<int>(c.sources.size());
      // Progress lines appear only when there is more than one source, hence the test on `count`
      // in the loop condition.
      for (int i = 0; count > 1 && i < count; ++i)
        err += processing(dir, i + 1, count, c.sources[i]);
      // Error messages follow all the progress lines instead of standing beside their source. For
      // e.c, ok.c, e.c that makes lines [1/3] to [3/3] and then two messages.
      for (int i = 0; i < c.lines; ++i)
        err += kAstErrors;
      auto run = runQuillon(args, dir.path());
      SCOPED_TRACE(c.sources[0] + (includes ? " with includes" : ""));
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, err);
    }
  }
}

// A refused control-flow export says it once; errors elsewhere than in a
// condition let control flow be written, and are reported all the same.
TEST(Eca, ControlFlowWithErrorsOutsideConditions) {
  TempDir dir;
  dir.write("e.c", kDecisionThenError);
  auto run = runQuillon({"eca", "--export-cfg", "e.c"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, kAstErrors);
  // Only the opening of the "controlflow" array is looked for; its content isn't compared here.
  EXPECT_NE(readFile(dir.file("e.c.eca")).find("\"controlflow\" : ["),
            std::string::npos);

  dir.write("c.cpp", "int f(int a) {\n"
                     "  if (nosuch(a) && a)\n"
                     "    return 1;\n"
                     "  return 0;\n"
                     "}\n");
  // Both sources have errors, but only c.cpp has one inside a condition. That one refuses the
  // export and gives status 1, and the message is expected once, not once for each source.
  run = runQuillon({"eca", "--export-cfg", "e.c", "c.cpp"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, processing(dir, 1, 2, "e.c") +
                         processing(dir, 2, 2, "c.cpp") + kAstErrors);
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

  // The including file keeps only its own call: the decision expanded from the macro belongs to
  // the header, so no "decisions" member is expected here.
  auto main = identityOf(dir, "m.c", "", "m.c");
  main.push_back({"calls", array({object({{"id", num(0)},
                                          {"first", position(2, 23)},
                                          {"last", position(2, 26)},
                                          {"spelling", str("g(...)")}})})});
  EXPECT_EQ(readFile(dir.file("m.c.eca")), document(object(main)));
  // A second file for m.c would mean its metadata had been split and the counter used for the
  // rest.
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
  // The source has no function, so the header is the only file with a decision. The -o name must
  // still go to the source, and the header takes its default name h.h.eca.
  auto run = runQuillon(
      {"eca", "--parse-includes", "-o", "out.eca", "src/nofn.c"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readFile(dir.file("out.eca")),
            document(object(identityOf(dir, "src/nofn.c", "src/", "nofn.c"))));
  auto header = identityOf(dir, "src/h.h", "src/", "h.h");
  header.push_back({"decisions", array({singleLeafIf(2, 3, 7)})});
  EXPECT_EQ(readFile(dir.file("h.h.eca")), document(object(header)));
}
