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
// constant), a member initialiser that decides whether the implicit,
// defaulted or inherited constructor is noexcept, and a default argument of
// a noexcept constructor (type traits ask whether a call that uses it may
// throw) stay as written, with a warning that says why. A constructor that
// may throw anyway keeps the probe in its default argument.
TEST(Initialisers, EachConditionRecordedAndProbedOnce) {
  const std::string code =
      "bool A(int); struct B { B(int); };\n"
      "struct S : B { S(int x); int v; };\n"
      "S::S(int x) : B(A(x) ? 1 : 2), v(A(x) ? 3 : 4) {}\n"
      "void g(int b = A(2) ? 1 : 0);\n"
      "int x = 1;\n"
      "struct S2 { ~S2() {} int a = x > 0 ? 1 : 2; S2() {} };\n"
      "struct S4 { int a; S4() : a([] { return x > 0 ? 1 : 2; }()) {} };\n"
      "struct T1 { T1(int v = A(3) ? 1 : 2); };\n"
      "struct C { int a; constexpr C(int y) : a(y > 0 ? 1 : 2) {} };\n"
      "struct L { int a = x > 0 ? 1 : 2; };\n"
      "struct N { ~N() {} int a = x > 0 ? 1 : 2; };\n"
      "struct N2 { ~N2() {} N2() = default; N2(int) {} int a = x > 0 ? 1 : 2; "
      "};\n"
      "struct T2 { T2(int v = A(4) ? 1 : 2) noexcept; };\n"
      "struct I : B { using B::B; int a = x > 0 ? 1 : 2; };\n"
      "void use() { g(); g(); S2 s; S4 t; N n; N2 m; T1 p; T2 q; I i(1); }\n";
  TempDir dir;
  dir.write("t.cc", code);

  RunResult eca = runQuillon({"eca", "t.cc", "--", "-std=c++17"}, dir.path());
  ASSERT_EQ(eca.status, 0) << eca.err;
  EXPECT_EQ(occurrences(readFile(dir.file("t.cc.eca")), "TERNARY_EXPRESSION"),
            12u);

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
                         probed("x > 0") +
                         " ? 1 : 2; }()) {} };\n"
                         "struct T1 { T1(int v = " +
                         probed("A(3)") + " ? 1 : 2); };\n" +
                         code.substr(code.find("struct C")));
  const std::string at = dir.file("t.cc") + ":";
  const std::string what = ": warning: condition not instrumented: ";
  const std::string constant = "in a constant or unevaluated context\n";
  const std::string noexceptReason =
      "decides whether a compiler-written constructor may throw\n";
  const std::string callReason =
      "decides whether calls of a noexcept constructor may throw\n";
  EXPECT_EQ(run.err, at + "9:42" + what + constant + at + "10:20" + what +
                         constant + at + "11:28" + what + noexceptReason + at +
                         "12:57" + what + noexceptReason + at + "13:24" + what +
                         callReason + at + "14:36" + what + noexceptReason +
                         "6 warnings generated.\n");
}

// C++20 builds an aggregate from parentheses as well, and type traits ask
// whether that may throw: a member initialiser of an aggregate decides it.
// C++17 has no such form, and the member initialiser keeps its probe.
TEST(Initialisers, AggregateMemberInitialiserDecidesNoexceptInCxx20) {
  TempDir dir;
  const std::string code =
      "int x = 1;\n"
      "struct D { ~D() {} };\n"
      "struct Agg { int &r; D d; int a = x > 0 ? 1 : 2; };\n"
      "int use(int &v) { Agg g{v}; return g.a; }\n";
  dir.write("t.cc", code);
  RunResult older = runInstrumentMcdc(dir, {"t.cc", "--", "-std=c++17"});
  ASSERT_EQ(older.status, 0) << older.err;
  EXPECT_EQ(older.err, "");
  EXPECT_EQ(older.out, "int x = 1;\n"
                       "struct D { ~D() {} };\n"
                       "struct Agg { int &r; D d; int a = ((x > 0) ? "
                       "(kv7__alpha(),true) : (kv7__beta(),false)) ? 1 : 2; "
                       "};\n"
                       "int use(int &v) { Agg g{v}; return g.a; }\n");
  RunResult newer = runInstrumentMcdc(dir, {"t.cc", "--", "-std=c++20"});
  ASSERT_EQ(newer.status, 0) << newer.err;
  EXPECT_EQ(newer.out, code);
  EXPECT_EQ(newer.err, dir.file("t.cc") +
                           ":3:35: warning: condition not instrumented: "
                           "decides whether aggregate initialisation may "
                           "throw\n1 warning generated.\n");
}
