// Constructor initialisers, default arguments and default member
// initialisers run at every construction or call: `instrument` probes them,
// except where a constant may be needed or a probe would change what the
// compiler writes.
#include "support/probe_trace.h"

#include <gtest/gtest.h>

#include <string>

using testsupport::expectTraces;
using testsupport::readFile;
using testsupport::runInstrumentMcdc;
using testsupport::runQuillon;
using testsupport::RunResult;
using testsupport::TempDir;

namespace {

size_t occurrences(const std::string &text, const std::string &what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + 1))
    ++count;
  return count;
}

} // namespace

// Each initialiser reports at each construction, a default argument at each
// call that uses it (and not at the call that passes the argument).
TEST(Initialisers, ProbesRunAtEachConstructionAndCall) {
  expectTraces({"initialisers",
                "t.cc",
                R"(#include <cstdlib>
static int x;
static int A(int v) { return v % 2; }
struct B { int b; B(int v) : b(v) {} };
struct S : B { int v; S(int y); };
S::S(int y) : B(A(y) ? 1 : 2), v(A(y + 1) ? 3 : 4) {}
static int g(int b = x > 0 ? 1 : 0) { return b; }
struct S2 { ~S2() {} int a = x > 5 ? 1 : 2; S2() {} };
struct S4 { int a; S4() : a([] { return x < 3 ? 1 : 2; }()) {} };
int main(int, char **argv) {
  x = std::atoi(argv[1]);
  S s(x);
  int r = g();
  r += g(7);
  r += g();
  S2 t;
  S4 u;
  return s.v + r + t.a + u.a;
}
)",
                {{{"1"}, "alpha beta alpha alpha beta alpha"},
                 {{"6"}, "beta alpha alpha alpha alpha beta"},
                 {{"0"}, "beta alpha beta beta beta alpha"}}});
}

// Written once, recorded once, probed once; a constexpr constructor, a
// literal class's member initialiser (either may be evaluated as a
// constant), and a member initialiser that decides whether the implicit or
// defaulted default constructor is noexcept stay as written, with a warning
// that says why.
TEST(Initialisers, EachConditionRecordedAndProbedOnce) {
  const std::string code =
      "bool A(int); struct B { B(int); };\n"
      "struct S : B { S(int x); int v; };\n"
      "S::S(int x) : B(A(x) ? 1 : 2), v(A(x) ? 3 : 4) {}\n"
      "void g(int b = A(2) ? 1 : 0);\n"
      "int x = 1;\n"
      "struct S2 { ~S2() {} int a = x > 0 ? 1 : 2; S2() {} };\n"
      "struct S4 { int a; S4() : a([] { return x > 0 ? 1 : 2; }()) {} };\n"
      "struct C { int a; constexpr C(int y) : a(y > 0 ? 1 : 2) {} };\n"
      "struct L { int a = x > 0 ? 1 : 2; };\n"
      "struct N { ~N() {} int a = x > 0 ? 1 : 2; };\n"
      "struct N2 { ~N2() {} N2() = default; N2(int) {} int a = x > 0 ? 1 : 2; "
      "};\n"
      "void use() { g(); g(); S2 s; S4 t; N n; N2 m; }\n";
  TempDir dir;
  dir.write("t.cc", code);

  RunResult eca = runQuillon({"eca", "t.cc", "--", "-std=c++17"}, dir.path());
  ASSERT_EQ(eca.status, 0) << eca.err;
  EXPECT_EQ(occurrences(readFile(dir.file("t.cc.eca")), "TERNARY_EXPRESSION"),
            9u);

  RunResult run = runInstrumentMcdc(dir, {"t.cc", "--", "-std=c++17"});
  ASSERT_EQ(run.status, 0) << run.err;
  auto probed = [](const std::string &leaf) {
    return "((" + leaf + ") ? (kv7__alpha(),true) : (kv7__beta(),false))";
  };
  EXPECT_EQ(run.out, "bool A(int); struct B { B(int); };\n"
                     "struct S : B { S(int x); int v; };\n"
                     "S::S(int x) : B(" +
                         probed("A(x)") + " ? 1 : 2), v(" + probed("A(x)") +
                         " ? 3 : 4) {}\n"
                         "void g(int b = " +
                         probed("A(2)") +
                         " ? 1 : 0);\n"
                         "int x = 1;\n"
                         "struct S2 { ~S2() {} int a = " +
                         probed("x > 0") +
                         " ? 1 : 2; S2() {} };\n"
                         "struct S4 { int a; S4() : a([] { return " +
                         probed("x > 0") + " ? 1 : 2; }()) {} };\n" +
                         code.substr(code.find("struct C")));
  const std::string at = dir.file("t.cc") + ":";
  const std::string what = ": warning: condition not instrumented: ";
  const std::string constant = "in a constant or unevaluated context\n";
  const std::string noexceptReason =
      "decides whether a compiler-written constructor may throw\n";
  EXPECT_EQ(run.err, at + "8:42" + what + constant + at + "9:20" + what +
                         constant + at + "10:28" + what + noexceptReason + at +
                         "11:57" + what + noexceptReason +
                         "4 warnings generated.\n");
}
