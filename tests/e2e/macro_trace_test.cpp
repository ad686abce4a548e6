// What the probes of conditions written in macros report when the program
// runs: each condition of a macro invocation calls its own probe, whether
// the probe sits in the file's #define or in the invocation's argument.
#include "support/probe_trace.h"

#include <gtest/gtest.h>

using testsupport::expectTraces;

// Each condition of the body reports in turn; a condition that
// short-circuiting skips makes no call. A probe around the whole
// invocation would report one value for both.
TEST(MacroTrace, ProbesInADefineBody) {
  for (const char *file : {"t.c", "t.cc"})
    expectTraces({"define-body",
                  file,
                  R"(#include <stdlib.h>
#define BOTH (a > 0 && b > 0)
#define IN_RANGE(v, lo, hi) ((v) >= (lo) && (v) <= (hi))
static int both(int a, int b) {
  if (BOTH)
    return 1;
  if (IN_RANGE(a, 0, 9) || IN_RANGE(b, 20, 29))
    return 2;
  return 0;
}
int main(int argc, char **argv) {
  (void)argc;
  return both(atoi(argv[1]), atoi(argv[2]));
}
)",
                  {{{"1", "1"}, "alpha alpha"},
                   {{"5", "0"}, "alpha beta alpha alpha"},
                   {{"-1", "25"}, "beta beta alpha alpha"},
                   {{"10", "-30"}, "alpha beta alpha beta beta"}}});
}

// The conditions written in an argument report from the argument's text,
// in the order they are evaluated inside the macro's expansion.
TEST(MacroTrace, ProbesInAMacroArgument) {
  for (const char *file : {"t.c", "t.cc"})
    expectTraces({"macro-argument",
                  file,
                  R"(#include <stdlib.h>
static int failures;
#define CHECK(c, msg) do { if (!(c)) { failures++; (void)(msg); } } while (0)
#define NEVER(x) (x)
static int check(int n, int m) {
  CHECK(n > 0 && n < 100, "bad n");
  if (NEVER(m < 0 || m > 9))
    return 2;
  return failures;
}
int main(int argc, char **argv) {
  (void)argc;
  return check(atoi(argv[1]), atoi(argv[2]));
}
)",
                  {{{"5", "3"}, "alpha alpha beta beta"},
                   {{"0", "-1"}, "beta alpha"},
                   {{"200", "12"}, "alpha beta beta alpha"}}});
}

// A condition written in a #define of the file and passed to another
// macro's argument reports from the #define, once each time it is
// evaluated; so does each condition of an object-like macro passed whole.
TEST(MacroTrace, ProbesInADefinePassedToAnotherMacro) {
  for (const char *file : {"t.c", "t.cc"})
    expectTraces({"define-into-macro",
                  file,
                  R"(#include <stdlib.h>
static int fails;
#define CHECK(test) ((test) ? (void)0 : (void)fails++)
#define IS_ZERO(x) CHECK((x) == 0)
#define BOTH(u, v) CHECK((u) > 0 && (v) > 0)
#define POSITIVE (a > 0 && b > 0)
static int same(int v) { return v; }
int main(int argc, char **argv) {
  (void)argc;
  int a = atoi(argv[1]), b = atoi(argv[2]);
  IS_ZERO(same(a));
  BOTH(a, b);
  CHECK(POSITIVE);
  CHECK(b == 2);
  return fails;
}
)",
                  {{{"0", "2"}, "alpha beta beta alpha"},
                   {{"1", "3"}, "beta alpha alpha alpha alpha beta"},
                   {{"5", "-1"}, "beta alpha beta alpha beta beta"}}});
}
