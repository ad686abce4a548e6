// `quillon eca --export-cfg --parse-includes` end to end: what a consumer of
// the metadata files relies on, whatever the source. Every condition tree and
// every control-flow "structure" is numbered 0..n-1 with links that stay
// inside it, no range ends before it begins, and every position lies in the
// text of the file that the result names.
#include "support/test_support.h"

#include "json/json.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::runQuillon;
using testsupport::TempDir;

namespace {

const JtValue *member(const JtValue *object, const char *key) {
  if (!object || !jtIsObject(object))
    return nullptr;
  for (const JtValue *child = jtFirstChild(object); child;
       child = jtNextSibling(child))
    if (std::string(child->key) == key)
      return child;
  return nullptr;
}

// The integer member, or -1 when there is none.
int64_t integer(const JtValue *object, const char *key) {
  const JtValue *value = member(object, key);
  return value && jtIsInteger(value) ? jtGetInteger(value) : -1;
}

std::vector<const JtValue *> elements(const JtValue *array) {
  std::vector<const JtValue *> all;
  if (array && jtIsArray(array))
    for (const JtValue *child = jtFirstChild(array); child;
         child = jtNextSibling(child))
      all.push_back(child);
  return all;
}

// The checks of one metadata file; each broken rule adds a line to problems.
class StructureCheck {
public:
  explicit StructureCheck(const std::string &ecaPath) : name(ecaPath) {
    FILE *file = std::fopen(ecaPath.c_str(), "r");
    if (!file || jtParseFile(&root, file, 0) != 0) {
      problem("can't be read as JSON");
      if (file)
        std::fclose(file);
      return;
    }
    std::fclose(file);
    readSourceLines();
    checkPositions(root);
    for (const JtValue *decision : elements(member(root, "decisions")))
      checkConditionTree(decision);
    for (const JtValue *entry : elements(member(root, "controlflow")))
      checkControlFlow(member(entry, "structure"));
  }
  ~StructureCheck() { jtFreeRoot(root); }

  std::vector<std::string> problems;
  int treeNodes = 0;
  int flowElements = 0;

private:
  void problem(const std::string &text) {
    problems.push_back(fs::path(name).filename().string() + ": " + text);
  }

  void readSourceLines() {
    const JtValue *directory = member(root, "directory");
    const JtValue *fileName = member(root, "filename");
    if (!directory || !fileName) {
      problem("no file identity");
      return;
    }
    // A relative directory is relative to where the run was made.
    fs::path source = fs::path(jtGetString(directory)) / jtGetString(fileName);
    if (source.is_relative())
      source = fs::path(name).parent_path() / source;
    std::istringstream text(readFile(source.string()));
    for (std::string line; std::getline(text, line);)
      lineLengths.push_back(line.size());
    if (lineLengths.empty())
      problem("source " + source.string() + " is empty or missing");
  }

  // Every position object lies in the file's text (a column may stand one
  // past the end of its line, where a comment's end is placed), and every
  // range with a first and a last position runs forward.
  void checkPositions(const JtValue *value) {
    if (jtIsObject(value)) {
      int64_t line = integer(value, "line");
      int64_t column = integer(value, "column");
      if (member(value, "line") &&
          (line < 1 || static_cast<size_t>(line) > lineLengths.size() ||
           column < 1 ||
           static_cast<size_t>(column) > lineLengths[line - 1] + 1))
        problem("position " + std::to_string(line) + ":" +
                std::to_string(column) + " outside the file");
      const JtValue *first = member(value, "first");
      const JtValue *last = member(value, "last");
      if (first && last && member(first, "line") && member(last, "line")) {
        auto key = [](const JtValue *p) {
          return std::make_pair(integer(p, "line"), integer(p, "column"));
        };
        if (key(last) < key(first))
          problem("range runs backwards at line " +
                  std::to_string(integer(first, "line")));
      }
    }
    if (jtIsObject(value) || jtIsArray(value))
      for (const JtValue *child = jtFirstChild(value); child;
           child = jtNextSibling(child))
        checkPositions(child);
  }

  // A pre-order walk along the links must meet the nodes 0, 1, ... n-1 in
  // turn, each child naming its parent.
  void checkConditionTree(const JtValue *decision) {
    std::vector<const JtValue *> nodes =
        elements(member(decision, "structure"));
    int64_t n = static_cast<int64_t>(nodes.size());
    treeNodes += static_cast<int>(n);
    std::string where = "decision " + std::to_string(integer(decision, "id"));
    if (n == 0) {
      problem(where + " has no nodes");
      return;
    }
    for (int64_t i = 0; i < n; ++i)
      if (integer(nodes[i], "index") != i)
        problem(where + " node " + std::to_string(i) + " has the wrong index");
    if (member(nodes[0], "parent"))
      problem(where + " root has a parent");
    std::vector<int64_t> pending{0};
    int64_t expected = 0;
    while (!pending.empty() && expected < n) {
      int64_t at = pending.back();
      pending.pop_back();
      if (at != expected) {
        problem(where + " node " + std::to_string(at) + " met out of order");
        return;
      }
      ++expected;
      int64_t left = integer(nodes[at], "left");
      int64_t right = integer(nodes[at], "right");
      for (int64_t child : {right, left}) {
        if (child == -1)
          continue;
        if (child <= at || child >= n ||
            integer(nodes[child], "parent") != at) {
          problem(where + " node " + std::to_string(at) + " has a bad link");
          return;
        }
        pending.push_back(child);
      }
      if (right != -1 && left == -1)
        problem(where + " node " + std::to_string(at) + " right without left");
    }
    if (expected != n || !pending.empty())
      problem(where + " has nodes outside its tree");
  }

  // Elements numbered in order, "next" inside the structure, and every
  // condition naming a leaf of an existing decision.
  void checkControlFlow(const JtValue *structure) {
    std::vector<const JtValue *> flow = elements(structure);
    std::vector<const JtValue *> decisions =
        elements(member(root, "decisions"));
    int64_t m = static_cast<int64_t>(flow.size());
    flowElements += static_cast<int>(m);
    auto inside = [m](int64_t i) { return i >= 0 && i < m; };
    for (int64_t i = 0; i < m; ++i) {
      std::string where = "flow element " + std::to_string(i);
      if (integer(flow[i], "index") != i)
        problem(where + " has the wrong index");
      const JtValue *next = member(flow[i], "next");
      if (next && jtIsInteger(next) && !inside(jtGetInteger(next)))
        problem(where + " leads outside");
      if (next && jtIsObject(next))
        for (const char *outcome : {"true", "false"})
          if (member(next, outcome) && !inside(integer(next, outcome)))
            problem(where + " leads outside");
      const JtValue *condition = member(flow[i], "condition");
      int64_t d = integer(condition, "decision");
      int64_t k = integer(condition, "index");
      if (d < 0 || d >= static_cast<int64_t>(decisions.size())) {
        problem(where + " names no decision");
        continue;
      }
      std::vector<const JtValue *> nodes =
          elements(member(decisions[d], "structure"));
      if (k < 0 || k >= static_cast<int64_t>(nodes.size()) ||
          member(nodes[k], "left") || member(nodes[k], "right"))
        problem(where + " names no leaf");
    }
  }

  std::string name;
  JtValue *root = nullptr;
  std::vector<size_t> lineLengths;
};

// The metadata files in the directory, by name.
std::set<std::string> ecaFiles(const std::string &dir) {
  std::set<std::string> names;
  for (const auto &entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".eca")
      names.insert(entry.path().filename().string());
  return names;
}

struct Totals {
  int treeNodes = 0;
  int flowElements = 0;
};

// Checks every metadata file of the directory.
Totals expectSoundFiles(const std::string &dir) {
  Totals totals;
  for (const std::string &name : ecaFiles(dir)) {
    StructureCheck check(dir + "/" + name);
    for (const std::string &problem : check.problems)
      ADD_FAILURE() << problem;
    totals.treeNodes += check.treeNodes;
    totals.flowElements += check.flowElements;
  }
  return totals;
}

} // namespace

TEST(EcaStructure, ProjectSources) {
  TempDir dir;
  std::string src = testsupport::sourceDir() + "/src";
  auto run =
      runQuillon({"eca", "--export-cfg", "--parse-includes",
                  src + "/vectors/search.cpp", src + "/json/parser.cpp",
                  src + "/tables/render.cpp", "--", "-std=c++17", "-I" + src},
                 dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  std::set<std::string> written = ecaFiles(dir.path());
  // The project's own headers are included files with results of their own.
  EXPECT_TRUE(written.count("search.cpp.eca"));
  EXPECT_TRUE(written.count("records.h.eca"));
  Totals totals = expectSoundFiles(dir.path());
  EXPECT_GT(totals.treeNodes, 100);
  EXPECT_GT(totals.flowElements, 100);
}

TEST(EcaStructure, FixturesOfEveryClass) {
  TempDir dir;
  // A decision in a macro expanded in a header, and a function a header
  // defines through a macro.
  dir.write("inc/util.h", "#define CHECK(c) ((c) ? 1 : 0)\n"
                          "#define DEFINE(name) \\\n"
                          "  static int name(int a) { return a > 2 ? a : 0; }\n"
                          "static inline int clamp(int lo, int hi) {\n"
                          "  return CHECK(lo <= hi);\n"
                          "}\n"
                          "DEFINE(made)\n");
  dir.write("inc/m2.h", "#define RET_IF(c) if (c) return 1\n"
                        "static int g(int a) {\n"
                        "  RET_IF(a > 2);\n"
                        "  return 0;\n"
                        "}\n");
  // Case labels from a file included into a switch, and a value that
  // begins in an included file and ends after it.
  dir.write("inc/ops.def", "OP(1, a > 0)\nOP(2, a < 0)\n");
  dir.write("inc/ors.def", "OR(1)\nOR(2)\n");
  const std::string headers = "#include \"inc/util.h\"\n"
                              "#include \"inc/m2.h\"\n"
                              "int sw(int x, int a) {\n"
                              "  switch (x) {\n"
                              "#define OP(n, c) case n: return c;\n"
                              "#include \"inc/ops.def\"\n"
                              "  default:\n"
                              "    return 0;\n"
                              "  }\n"
                              "}\n"
                              "int any(int a) {\n"
                              "  return\n"
                              "#define OR(v) a == v ||\n"
                              "#include \"inc/ors.def\"\n"
                              "    a < 0;\n"
                              "}\n";
  dir.write("m.c", headers +
                       "int f(int a, int b, _Bool w, int x) {\n"
                       "  int v = 0, e = 0;\n"
                       "  if (__atomic_compare_exchange_n(&v, &e, a < b, w, "
                       "a > b, 0))\n"
                       "    return clamp(a, b) + g(a) + made(b);\n"
                       "  return x > 1'000'000;\n"
                       "}\n");
  dir.write("m.cpp", headers +
                         "unsigned long long operator\"\"_u(unsigned long "
                         "long v) { return v; }\n"
                         "bool use(bool);\n"
                         "int f(bool x, int y) {\n"
                         "  if (x && 5_u)\n"
                         "    return 1;\n"
                         "  auto l = [b = y > 1](int z) { return use(z < 3) "
                         "&& b; };\n"
                         "  return l(y) || y > 1'000'000;\n"
                         "}\n");
  for (const char *source : {"m.c", "m.cpp"}) {
    SCOPED_TRACE(source);
    TempDir out;
    std::vector<std::string> args = {
        "eca", "--export-cfg",      "--parse-includes",
        "-o",  out.file("out.eca"), dir.file(source),
        "--"};
    if (std::string(source) == "m.c")
      args.push_back("-std=c2x");
    auto run = runQuillon(args, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // One file per source file with results: no fragments.
    EXPECT_EQ(ecaFiles(out.path()),
              (std::set<std::string>{"out.eca", "util.h.eca", "m2.h.eca",
                                     "ops.def.eca"}));
    Totals totals = expectSoundFiles(out.path());
    EXPECT_GT(totals.treeNodes, 0);
    EXPECT_GT(totals.flowElements, 0);
  }
}
