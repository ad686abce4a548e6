// A scalar variable initialised through braces, bool f{a && b}: its value is
// a decision for `eca`, `vectors` and `instrument` alike, as it is after "=".
#include "support/test_support.h"
#include "json/json.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using testsupport::booleanProbe;
using testsupport::plainProbe;
using testsupport::readFile;
using testsupport::runInstrumentMcdc;
using testsupport::runQuillon;
using testsupport::RunResult;
using testsupport::TempDir;

namespace {

const std::string cxxSource = "bool t(bool a, bool b) {\n"
                              "  bool f{a && b};\n"
                              "  return f;\n"
                              "}\n";

// The metadata member at the path: an integer as its decimal text, a
// string as it is, "" for anything else or nothing.
std::string metadataValue(const JtValue *root, const char *path) {
  const JtValue *value = jtFind(root, path);
  if (value && jtIsInteger(value))
    return std::to_string(jtGetInteger(value));
  return value && jtIsString(value) ? jtGetString(value) : "";
}

} // namespace

TEST(BracedInitialiser, EcaRecordsTheVariablesDecision) {
  TempDir dir;
  dir.write("t.cc", cxxSource);
  RunResult run = runQuillon({"eca", "t.cc", "-o", "t.json"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  FILE *file = std::fopen(dir.file("t.json").c_str(), "r");
  ASSERT_NE(file, nullptr);
  JtValue *root = nullptr;
  ASSERT_EQ(jtParseFile(&root, file, 0), 0);
  std::fclose(file);
  // The whole declaration is the head; the tree is that of a && b.
  const std::pair<const char *, const char *> members[] = {
      {".decisions[0].token", "ASSIGNMENT_EXPRESSION"},
      {".decisions[0].head.first.line", "2"},
      {".decisions[0].head.first.column", "3"},
      {".decisions[0].head.last.line", "2"},
      {".decisions[0].head.last.column", "17"},
      {".decisions[0].structure[0].token", "OPERATOR_BOOLEAN_AND"},
      {".decisions[0].structure[0].left", "1"},
      {".decisions[0].structure[0].right", "2"},
      {".decisions[0].structure[1].spelling", "a"},
      {".decisions[0].structure[1].parent", "0"},
      {".decisions[0].structure[2].spelling", "b"},
      {".decisions[0].structure[2].parent", "0"},
  };
  for (const auto &[path, expected] : members)
    EXPECT_EQ(metadataValue(root, path), expected) << path;
  const JtValue *decisions = jtFind(root, ".decisions");
  ASSERT_NE(decisions, nullptr);
  EXPECT_EQ(jtChildCount(decisions), 1);
  jtFreeRoot(root);
}

TEST(BracedInitialiser, VectorsReportsIt) {
  TempDir dir;
  dir.write("t.cc", cxxSource);
  RunResult run = runQuillon({"vectors", "t.cc"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  // a decides with b true, b with a true.
  const std::string report = "line:\n"
                             "    2\n"
                             "type:\n"
                             "    ASSIGNMENT_EXPRESSION\n"
                             "vectors: \n"
                             "    +-----------+-----+-----+---------+\n"
                             "    | Condition |  a  |  b  | Outcome |\n"
                             "    +-----------+-----+-----+---------+\n"
                             "    | a         |  T  |  T  |       T |\n"
                             "    |           |  F  |  T  |       F |\n"
                             "    +-----------+-----+-----+---------+\n"
                             "    | b         |  T  |  T  |       T |\n"
                             "    |           |  T  |  F  |       F |\n"
                             "    +-----------+-----+-----+---------+\n";
  EXPECT_NE(run.out.find(report), std::string::npos) << run.out;
}

// In C, _Bool f = {a && b}; is a one-element list of a scalar as well, and
// probed the same way.
TEST(BracedInitialiser, InstrumentProbesItsConditions) {
  struct Case {
    const char *name;
    std::string source;
    std::string expected;
  } cases[] = {
      {"t.cc", cxxSource,
       "bool t(bool a, bool b) {\n"
       "  bool f{" +
           booleanProbe("a") + " && " + booleanProbe("b") +
           "};\n"
           "  return f;\n"
           "}\n"},
      {"t.c",
       "int t(int a, int b) {\n"
       "  _Bool f = {a && b};\n"
       "  return f;\n"
       "}\n",
       "int t(int a, int b) {\n"
       "  _Bool f = {" +
           plainProbe("a") + " && " + plainProbe("b") +
           "};\n"
           "  return f;\n"
           "}\n"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    dir.write(c.name, c.source);
    RunResult run = runInstrumentMcdc(dir, {c.name, "-o", "out"});
    ASSERT_EQ(run.status, 0) << c.name << run.err;
    EXPECT_EQ(run.err, "") << c.name;
    EXPECT_EQ(readFile(dir.file("out")), c.expected) << c.name;
  }
}
