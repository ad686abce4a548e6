// `quillon eca --export-cfg` end to end: the "controlflow" member.
#include "export/controlflow_expected.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace expected;
using testsupport::readFile;
using testsupport::runQuillon;
using testsupport::TempDir;

namespace {

const char *const kMember = "\n\t\"controlflow\" : ";

// The printed value of the top-level "controlflow" member, the last one of
// the file; "" when there is none.
std::string controlFlowMember(const std::string &document) {
  size_t at = document.find(kMember);
  const std::string end = "\n}\n";
  if (at == std::string::npos || document.size() < end.size() ||
      document.compare(document.size() - end.size(), end.size(), end) != 0)
    return "";
  size_t begin = at + std::string(kMember).size();
  return document.substr(begin, document.size() - end.size() - begin);
}

// A function from the first column of its first line to its closing brace.
Value function(const std::string &name, int64_t firstLine, int64_t lastLine,
               int64_t lastColumn = 1) {
  return object({{"spelling", str(name)},
                 {"first", position(firstLine, 1)},
                 {"last", position(lastLine, lastColumn)}});
}

Value entry(int64_t id, Value described, std::vector<Value> elements) {
  return object({{"id", num(id)},
                 {"function", described},
                 {"structure", array(std::move(elements))}});
}

// The "controlflow" member of a metadata file written into the directory.
std::string memberIn(const TempDir &dir, const std::string &file) {
  return controlFlowMember(readFile(dir.file(file)));
}

// Expected text of the member's value, at its depth in the file.
std::string rendered(const Value &value) { return value.render(value, 1); }

// The only entry of a file whose function, on line 2, evaluates one
// condition.
Value oneConditionOnLine2(const std::string &name, int64_t lastColumn) {
  return array({entry(0, function(name, 2, 2, lastColumn),
                      {element(0, condition(0, 0))})});
}

const char *const kFixture = "void g(void);\n"
                             "void h(void);\n"
                             "int f(int a, int b) {\n"
                             "  if (a > 0 && b > 0)\n"
                             "    g();\n"
                             "  while (a < b)\n"
                             "    a = a + 1;\n"
                             "  return a;\n"
                             "}\n"
                             "void e(void) { g(); }\n"
                             "void s(int x) {\n"
                             "  switch (x) {\n"
                             "  case 1: g(); break;\n"
                             "  case 2: h(); break;\n"
                             "  default: g();\n"
                             "  }\n"
                             "  h();\n"
                             "}\n"
                             "void n(int x, int y, int z) {\n"
                             "  if (!x) {\n"
                             "    if (y) g();\n"
                             "  } else {\n"
                             "    if (z) h();\n"
                             "  }\n"
                             "}\n";

} // namespace

TEST(EcaControlFlow, FunctionsWithConditions) {
  TempDir dir;
  dir.write("t.c", kFixture);
  auto run = runQuillon({"eca", "--export-cfg", "t.c"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");

  // Decisions: 0 the if of f (leaves 1 and 2), 1 its loop, 2 the switch,
  // 3 if (!x) (the leaf x is node 1, under the "!"), 4 if (y), 5 if (z).
  // e evaluates no condition and gets no entry; the ids stay dense.
  Value expected = array(
      {entry(0, function("f", 3, 9),
             {element(0, condition(0, 1), outcomes(1, 2)),
              element(1, condition(0, 2), num(2)),
              element(2, condition(1, 0), outcomes(2, -1))}),
       entry(1, function("s", 11, 18),
             {element(0, condition(2, 0, 0), outcomes(-1, 1)),
              element(1, condition(2, 0, 1), outcomes(-1, 2)),
              element(2, condition(2, 0, 2))}),
       // x true takes the else branch, to z.
       entry(2, function("n", 19, 25),
             {element(0, condition(3, 1), outcomes(2, 1)),
              element(1, condition(4, 0)), element(2, condition(5, 0))})});
  EXPECT_EQ(memberIn(dir, "t.c.eca"), rendered(expected));

  // Without the option there is no such member.
  EXPECT_EQ(runQuillon({"eca", "t.c"}, dir.path()).status, 0);
  EXPECT_EQ(readFile(dir.file("t.c.eca")).find("controlflow"),
            std::string::npos);
}

TEST(EcaControlFlow, OffsetsAndFunctionsWithoutConditions) {
  TempDir dir;
  dir.write("u.c", "void g(void);\n"
                   "void e(void) { g(); }\n");
  auto run = runQuillon({"eca", "--export-cfg", "u.c"}, dir.path());
  EXPECT_EQ(run.status, 0);
  // Function records but no element: an empty array.
  std::string text = readFile(dir.file("u.c.eca"));
  EXPECT_NE(text.find(kMember), std::string::npos) << text;
  EXPECT_EQ(controlFlowMember(text).find("\"id\""), std::string::npos) << text;

  dir.write("v.c", "int k(int v)\n"
                   "{ if (v) return 1; return 0; }\n");
  run = runQuillon({"eca", "--export-cfg", "--export-file-offsets", "v.c"},
                   dir.path());
  EXPECT_EQ(run.status, 0);
  Value expected =
      array({object({{"id", num(0)},
                     {"function", object({{"spelling", str("k")},
                                          {"first", position(1, 1, 0)},
                                          {"last", position(2, 30, 42)}})},
                     {"structure", array({element(0, condition(0, 0))})}})});
  EXPECT_EQ(memberIn(dir, "v.c.eca"), rendered(expected));
}

TEST(EcaControlFlow, FunctionInHeaderUnderParseIncludes) {
  TempDir dir;
  dir.write("inc.h", "static int hf(int v) {\n"
                     "  if (v)\n"
                     "    return 1;\n"
                     "  return 0;\n"
                     "}\n");
  dir.write("m.c", "#include \"inc.h\"\n"
                   "int mf(int w) { return w ? hf(w) : 0; }\n");
  auto run = runQuillon(
      {"eca", "--export-cfg", "--parse-includes", "-o", "m.c.eca", "m.c"},
      dir.path());
  EXPECT_EQ(run.status, 0);
  Value header =
      array({entry(0, function("hf", 1, 5), {element(0, condition(0, 0))})});
  EXPECT_EQ(memberIn(dir, "inc.h.eca"), rendered(header));
  // The conditional operator of mf links in the main file's own result.
  Value main = oneConditionOnLine2("mf", 39);
  EXPECT_EQ(memberIn(dir, "m.c.eca"), rendered(main));
}

TEST(EcaControlFlow, SystemHeadersAddNoResults) {
  TempDir dir;
  dir.write("sys/sysh.h", "struct N { N() {} N(const N &) = delete; };\n"
                          "inline int sysf(int v) { if (v) return 1; return "
                          "0; }\n");
  dir.write("m.cpp", "#include <sysh.h>\n"
                     "int mf(int w) { return w ? sysf(w) : 0; }\n");
  auto run = runQuillon({"eca", "--export-cfg", "--parse-includes", "m.cpp",
                         "--", "-isystem", "sys"},
                        dir.path());
  EXPECT_EQ(run.status, 0);
  // Neither the deleted constructor is dumped nor the header written.
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(testsupport::fileExists(dir.file("sysh.h.eca")));
  Value main = oneConditionOnLine2("mf", 41);
  EXPECT_EQ(memberIn(dir, "m.cpp.eca"), rendered(main));
}

TEST(EcaControlFlow, DeletedFunctionIsDumpedAndLeftOut) {
  TempDir dir;
  dir.write("d.cpp", "void gone() = delete;\n"
                     "int k(int v) { if (v) return 1; return 0; }\n");
  auto run = runQuillon({"eca", "--export-cfg", "d.cpp"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("gone"), std::string::npos) << run.err;
  Value main = oneConditionOnLine2("k", 43);
  EXPECT_EQ(memberIn(dir, "d.cpp.eca"), rendered(main));
}

TEST(EcaControlFlow, EachSourceFileLinksItsOwnDecisions) {
  TempDir dir;
  // The second file has a decision before its function's, so a link taken
  // from the first file's decisions would show as index 0.
  dir.write("a.c", "int x;\n"
                   "int fa(int v) { if (v) return 1; return 0; }\n");
  dir.write("b.c", "int g(int a, int b) { int y = a < b; return y; }\n"
                   "int fb(int w) { if (w) return 1; return 0; }\n");
  auto run = runQuillon({"eca", "--export-cfg", "-o", "a.json", "a.c", "b.c"},
                        dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(memberIn(dir, "a.json"), rendered(oneConditionOnLine2("fa", 44)));
  // g evaluates a < b, the leaf of decision 0, as a plain statement.
  Value second = array(
      {entry(0, function("g", 1, 1, 48), {element(0, condition(0, 0))}),
       entry(1, function("fb", 2, 2, 44), {element(0, condition(1, 0))})});
  EXPECT_EQ(memberIn(dir, "b.c.eca"), rendered(second));
}
