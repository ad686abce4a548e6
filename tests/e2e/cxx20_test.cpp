// C++20 sources end to end: eca, vectors and instrument find the same
// decisions, each once and where it is written, and nothing from code that
// never runs as written (operands that are never evaluated, template
// instantiations, what the compiler adds to a coroutine). The instrumented
// programs still build and run as the originals.
#include "support/expected_json.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace expected;
using testsupport::booleanProbe;
using testsupport::readFile;
using testsupport::runInstrumentMcdc;
using testsupport::runQuillon;
using testsupport::TempDir;

namespace {

Value span(int line, int first, int last) {
  return range(position(line, first), position(line, last));
}

// A decision of two leaves joined by && or ||, with no body.
Value twoLeafDecision(int id, const char *kind, const char *op, Value head,
                      Value root, Value left, Value right) {
  auto leaf = [](int index, Value node) {
    node.members.insert(node.members.begin(),
                        {{"index", num(index)}, {"parent", num(0)}});
    return node;
  };
  return object({{"id", num(id)},
                 {"token", str(kind)},
                 {"head", head},
                 {"structure", array({object({{"index", num(0)},
                                              {"left", num(1)},
                                              {"right", num(2)},
                                              {"token", str(op)},
                                              {"head", root}}),
                                      leaf(1, left), leaf(2, right)})}});
}

// The members of a leaf after its index and parent.
Value leafParts(const char *token, const char *spelling, Value head) {
  return object(
      {{"token", str(token)}, {"spelling", str(spelling)}, {"head", head}});
}

Value callRecord(int id, const char *spelling, int line, int first, int last) {
  return object({{"id", num(id)},
                 {"first", position(line, first)},
                 {"last", position(line, last)},
                 {"spelling", str(spelling)}});
}

struct Fixture {
  const char *name;
  std::string code;
  std::vector<Value> decisions;
  std::vector<Value> calls;
  // The decisions of the vectors report: "line KIND".
  std::vector<std::string> reported;
  // Texts the instrumented source must hold.
  std::vector<std::string> probes;
  // Build and run both programs; otherwise only compile the rewritten one.
  bool run;
};

// The first member initialiser is used by the implicit constructor, the
// second holds a lambda that it calls.
// The constructor is the user's: an implicit one's noexcept would follow
// from the initialisers, and a probe would change it.
const char *const memberInitialisers =
    "int x = 1, y = 2;\n"
    "struct S {\n"
    "  ~S() {} S() {}\n"
    "  int a = x > 0 && y > 0 ? 1 : 2;\n"
    "  bool b = [] { return x < 0 || y < 0; }();\n"
    "};\n"
    "int main() { S s; return s.a + s.b; }\n";

// The awaiter is always ready, so the coroutine runs to its end.
const char *const coroutine =
    "#include <coroutine>\n"
    "struct A {\n"
    "  bool await_ready() { return true; }\n"
    "  void await_suspend(std::coroutine_handle<>) {}\n"
    "  int await_resume() { return 1; }\n"
    "};\n"
    "struct G {\n"
    "  struct promise_type {\n"
    "    G get_return_object() { return {}; }\n"
    "    std::suspend_never initial_suspend() { return {}; }\n"
    "    std::suspend_never final_suspend() noexcept { return {}; }\n"
    "    std::suspend_never yield_value(bool) { return {}; }\n"
    "    void return_void() {}\n"
    "    void unhandled_exception() {}\n"
    "    A await_transform(int) { return {}; }\n"
    "  };\n"
    "};\n"
    "int f(bool b) { return b; }\n"
    "G co(int a) {\n"
    "  if (a > 0) co_return;\n"
    "  int r = co_await f(a > 1 && a < 9);\n"
    "  co_yield r > 0 || a > 2;\n"
    "}\n"
    "int main() { co(0); }\n";

const char *const operatorLeaf =
    "#include <string>\n"
    "bool f(const std::string &s, int n) { return s == \"abc\" && n > 10000; "
    "}\n";

std::vector<Fixture> fixtures() {
  Value coIf =
      object({{"id", num(0)},
              {"token", str("IF_THEN_STMT")},
              {"head", span(20, 3, 11)},
              {"body", span(20, 14, 22)},
              {"structure", array({object({{"index", num(0)},
                                           {"token", str("OPERATOR_GREATER")},
                                           {"spelling", str("a > 0")},
                                           {"head", span(20, 7, 11)}})})}});
  return {
      {"MemberInitialisers",
       memberInitialisers,
       {twoLeafDecision(
            0, "TERNARY_EXPRESSION", "OPERATOR_BOOLEAN_AND", span(4, 11, 32),
            span(4, 11, 24),
            leafParts("OPERATOR_GREATER", "x > 0", span(4, 11, 15)),
            leafParts("OPERATOR_GREATER", "y > 0", span(4, 20, 24))),
        twoLeafDecision(1, "ASSIGNMENT_EXPRESSION", "OPERATOR_BOOLEAN_OR",
                        span(5, 24, 37), span(5, 24, 37),
                        leafParts("OPERATOR_LESS", "x < 0", span(5, 24, 28)),
                        leafParts("OPERATOR_LESS", "y < 0", span(5, 33, 37)))},
       {callRecord(0, "operator()(...)", 5, 12, 42),
        callRecord(1, "S(...)", 7, 16, 16)},
       {"4 TERNARY_EXPRESSION", "5 ASSIGNMENT_EXPRESSION"},
       {booleanProbe("x > 0") + " && " + booleanProbe("y > 0") + " ? 1 : 2",
        "return " + booleanProbe("x < 0") + " || " + booleanProbe("y < 0")},
       true},
      {"Coroutine",
       coroutine,
       {coIf,
        twoLeafDecision(
            1, "BOOLEAN_ARGUMENT", "OPERATOR_BOOLEAN_AND", span(21, 22, 35),
            span(21, 22, 35),
            leafParts("OPERATOR_GREATER", "a > 1", span(21, 22, 26)),
            leafParts("OPERATOR_LESS", "a < 9", span(21, 31, 35))),
        twoLeafDecision(
            2, "BOOLEAN_ARGUMENT", "OPERATOR_BOOLEAN_OR", span(22, 12, 25),
            span(22, 12, 25),
            leafParts("OPERATOR_GREATER", "r > 0", span(22, 12, 16)),
            leafParts("OPERATOR_GREATER", "a > 2", span(22, 21, 25)))},
       {callRecord(0, "f(...)", 21, 20, 36),
        callRecord(1, "co(...)", 24, 14, 18)},
       {"20 IF_THEN_STMT", "21 BOOLEAN_ARGUMENT", "22 BOOLEAN_ARGUMENT"},
       {"if (" + booleanProbe("a > 0") + ") co_return;",
        "co_await f(" + booleanProbe("a > 1") + " && " + booleanProbe("a < 9") +
            ")",
        "co_yield " + booleanProbe("r > 0") + " || " + booleanProbe("a > 2")},
       true},
      {"OperatorCallLeaf",
       operatorLeaf,
       {twoLeafDecision(
           0, "ASSIGNMENT_EXPRESSION", "OPERATOR_BOOLEAN_AND", span(2, 46, 68),
           span(2, 46, 68),
           leafParts("CALL", "s == \\\"abc\\\"", span(2, 46, 55)),
           leafParts("OPERATOR_GREATER", "n > 10000", span(2, 60, 68)))},
       {callRecord(0, "operator==(...)", 2, 46, 55)},
       {"2 ASSIGNMENT_EXPRESSION"},
       {"return " + booleanProbe("s == \"abc\"") + " && " +
        booleanProbe("n > 10000") + ";"},
       false},
  };
}

void PrintTo(const Fixture &fixture, std::ostream *out) {
  *out << fixture.name;
}

// "line KIND" for each decision of the vectors text report, in order.
std::vector<std::string> reportedDecisions(const std::string &report) {
  std::vector<std::string> found;
  std::istringstream lines(report);
  std::string line, number, value;
  while (std::getline(lines, line)) {
    if (line == "line:" && std::getline(lines, value))
      number = value.substr(value.find_first_not_of(' '));
    else if (line == "type:" && std::getline(lines, value))
      found.push_back(number + " " +
                      value.substr(value.find_first_not_of(' ')));
  }
  return found;
}

// Runs a shell command in the directory and gives its exit status.
int shell(const TempDir &dir, const std::string &command) {
  std::string line = "cd '" + dir.path() + "' && (" + command +
                     ") > /dev/null 2> '" + dir.file("shell.err") + "'";
  int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Cxx20 : public testing::TestWithParam<Fixture> {};

TEST_P(Cxx20, EcaVectorsAndInstrumentAgree) {
  const Fixture &fixture = GetParam();
  TempDir dir;
  dir.write("t.cc", fixture.code);

  auto eca = runQuillon({"eca", "t.cc", "--", "-std=c++20"}, dir.path());
  ASSERT_EQ(eca.status, 0) << eca.err;
  auto top = fileIdentity(dir.file("t.cc"), "", "t.cc", "%08X");
  top.push_back({"decisions", array(fixture.decisions)});
  if (!fixture.calls.empty())
    top.push_back({"calls", array(fixture.calls)});
  EXPECT_EQ(readFile(dir.file("t.cc.eca")), document(object(top)));

  auto vectors =
      runQuillon({"vectors", "t.cc", "--", "-std=c++20"}, dir.path());
  ASSERT_EQ(vectors.status, 0) << vectors.err;
  EXPECT_EQ(reportedDecisions(vectors.out), fixture.reported);

  auto instrument = runInstrumentMcdc(
      dir, {"t.cc", "-o", "i.cc", "--probe-dir=pd", "--", "-std=c++20"});
  ASSERT_EQ(instrument.status, 0) << instrument.err;
  std::string text = readFile(dir.file("i.cc"));
  for (const std::string &probe : fixture.probes)
    EXPECT_NE(text.find(probe), std::string::npos) << "no " << probe << " in\n"
                                                   << text;

  std::string build = "g++ -std=c++20 -include pd/kv7pp.h ";
  if (!fixture.run) {
    EXPECT_EQ(shell(dir, build + "-c i.cc -o i.o"), 0)
        << readFile(dir.file("shell.err"));
    return;
  }
  ASSERT_EQ(shell(dir, "gcc -c pd/kv7pp.c -o kv7pp.o && " + build +
                           "i.cc kv7pp.o -o inst && g++ -std=c++20 t.cc -o "
                           "orig"),
            0)
      << readFile(dir.file("shell.err"));
  EXPECT_EQ(shell(dir, "./inst"), shell(dir, "./orig"));
}

// Of the five conditional operators written or instantiated, only the one
// after return can run: the one in decltype is never evaluated, and the
// instantiations of both are not written.
TEST(Cxx20, OneDecisionForATemplateWithADecltypeReturnType) {
  TempDir dir;
  dir.write("pick.cc", "template <typename A, typename B> auto pick(A a, B b) "
                       "-> decltype(a < b ? a : b) { return a < b ? a : b; }\n"
                       "int main() { return pick(1, 2) + pick(1L, 2) + "
                       "pick(3.0, 1); }\n");
  auto vectors =
      runQuillon({"vectors", "pick.cc", "--", "-std=c++20"}, dir.path());
  ASSERT_EQ(vectors.status, 0) << vectors.err;
  EXPECT_EQ(reportedDecisions(vectors.out),
            std::vector<std::string>{"1 TERNARY_EXPRESSION"});
  // The one that runs is probed: a ?: is never overloaded, whatever the
  // types of its operands; the one in decltype is left alone.
  auto instrumented = runQuillon(
      {"instrument", "--mode=mcdc", "pick.cc", "--", "-std=c++20", "-w"},
      dir.path());
  ASSERT_EQ(instrumented.status, 0) << instrumented.err;
  EXPECT_EQ(instrumented.out,
            "template <typename A, typename B> auto pick(A a, B b) "
            "-> decltype(a < b ? a : b) { return ((a < b) ? (kv7__alpha(),1) "
            ": (kv7__beta(),0)) ? a : b; }\n"
            "int main() { return pick(1, 2) + pick(1L, 2) + "
            "pick(3.0, 1); }\n");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Cxx20, testing::ValuesIn(fixtures()),
                         [](const testing::TestParamInfo<Fixture> &info) {
                           return std::string(info.param.name);
                         });

} // namespace
