// What the probes report when the instrumented program runs: each case is
// instrumented, linked with probe functions that log their calls, run on
// chosen inputs, and the calls are compared with those worked out by hand.
#include "support/probe_trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using testsupport::expectTraces;
using testsupport::TraceCase;

namespace {

// The three operands come from the command line.
const std::string logicProgram = R"(#include <stdlib.h>
static int decide(int a, int b, int c) {
  if ((a && b) || !c)
    return 1;
  return 0;
}
int main(int argc, char **argv) {
  (void)argc;
  return decide(atoi(argv[1]), atoi(argv[2]), atoi(argv[3]));
}
)";

} // namespace

// a && b is true: c is never looked at. Under ! the probe sits on c itself,
// so it reports c's value, not its negation.
TEST(ProbeTrace, AndOrNot) {
  for (const char *file : {"t.c", "t.cc"})
    expectTraces({"and-or-not",
                  file,
                  logicProgram,
                  {{{"1", "1", "0"}, "alpha alpha"},
                   {{"1", "0", "0"}, "alpha beta beta"},
                   {{"1", "0", "1"}, "alpha beta alpha"},
                   {{"0", "1", "1"}, "beta alpha"},
                   {{"0", "0", "0"}, "beta beta"}}});
}

// A condition that short-circuiting skips makes no call, and is not
// evaluated: the second operand would read through a null pointer.
TEST(ProbeTrace, SkippedConditionsMakeNoCall) {
  expectTraces({"short-circuit",
                "t.c",
                R"(#include <stdlib.h>
static int value = 5;
static int positive(const int *p) { return p != NULL && *p > 0; }
static int either(const int *p) { return p == NULL || *p < 0; }
int main(int argc, char **argv) {
  const int *choices[2] = {NULL, &value};
  const int *p = choices[atoi(argv[1])];
  int r = positive(p);
  r += 2 * either(p);
  (void)argc;
  return r;
}
)",
                {{{"0"}, "beta alpha"}, {{"1"}, "alpha alpha beta beta"}}});
}

// The switch reports the first label equal to the condition (alpha), each
// label before it not equal (beta), and only betas when none is.
TEST(ProbeTrace, SwitchLabels) {
  expectTraces({"switch",
                "t.c",
                R"(#include <stdlib.h>
static int pick(int x) {
  switch (x) {
  case 1: return 10;
  case 5: return 50;
  default: return 0;
  case 7: return 70;
  }
}
static int one(int x) {
  switch (x) {
  case 3: return 1;
  default: return 2;
  }
}
int main(int argc, char **argv) {
  (void)argc;
  int x = atoi(argv[1]);
  int r = pick(x);
  r += one(x);
  return r % 2;
}
)",
                {{{"1"}, "alpha beta"},
                 {{"5"}, "beta alpha beta"},
                 {{"7"}, "beta beta alpha beta"},
                 {{"3"}, "beta beta beta alpha"},
                 {{"4"}, "beta beta beta beta"}}});
}

// The boolean arguments of one call report through numbered probes of
// their own, 0 for the first and 1 for the second; the language leaves
// open which argument is evaluated first.
TEST(ProbeTrace, NumberedProbesOfTwoArguments) {
  expectTraces({"two-arguments",
                "t.c",
                R"(#include <stdlib.h>
static int both(int p, int q) { return 2 * p + q; }
int main(int argc, char **argv) {
  (void)argc;
  int a = atoi(argv[1]), b = atoi(argv[2]), c = atoi(argv[3]);
  return both(a > 0 && b > 0, c > 0 || a > 1);
}
)",
                {{{"1", "1", "0"}, "gamma0 gamma0 delta1 delta1"},
                 {{"0", "1", "1"}, "delta0 gamma1"},
                 {{"2", "0", "0"}, "gamma0 delta0 delta1 gamma1"}},
                {},
                {},
                /*byNumber=*/true});
}

// The init part of a `for` joins the loop's group as its decision 0: its
// first condition reports through pair 0, the loop condition's first
// through pair 1, the others through the plain probes.
TEST(ProbeTrace, NumberedProbesOfAGroup) {
  expectTraces(
      {"group",
       "t.c",
       R"(#include <stdlib.h>
static int loop(int a, int b, int n) {
  int i, count = 0;
  for (i = a && b; i < n && count < 3; ++i)
    count++;
  return count;
}
int main(int argc, char **argv) {
  (void)argc;
  return loop(atoi(argv[1]), atoi(argv[2]), atoi(argv[3]));
}
)",
       {{{"1", "1", "3"}, "gamma0 alpha gamma1 alpha gamma1 alpha delta1"},
        {{"0", "1", "2"}, "delta0 gamma1 alpha gamma1 alpha delta1"},
        {{"0", "0", "9"},
         "delta0 gamma1 alpha gamma1 alpha gamma1 alpha gamma1 beta"}}});
}

// Each call numbers its own boolean arguments from 0, also one whose first
// boolean argument is not its first argument.
TEST(ProbeTrace, NumberedProbesOfTwoCalls) {
  expectTraces({"two-calls",
                "t.c",
                R"(#include <stdlib.h>
static int g(int p, int q, int r) { return p + q + r; }
static int k(int z, int p, int y, int w, int q, int r) {
  return z + p + y + w + q + r;
}
int main(int argc, char **argv) {
  int a = atoi(argv[1]), b = atoi(argv[2]), c = atoi(argv[3]);
  int d = atoi(argv[4]), e = atoi(argv[5]), h = atoi(argv[6]);
  (void)argc;
  int r = g(a && b, c && d, e && h);
  return r + k(0, a || b, 0, 0, c || d, e || h);
}
)",
                {{{"1", "0", "1", "1", "0", "1"},
                  "gamma0 delta0 gamma0 gamma1 gamma1 gamma1 delta2 delta2 "
                  "gamma2"},
                 {{"0", "1", "0", "0", "1", "1"},
                  "delta0 delta0 gamma0 delta1 delta1 delta1 gamma2 gamma2 "
                  "gamma2"}},
                {},
                {},
                /*byNumber=*/true});
}

// A switch in a lambda inside an if's condition reports its labels; the
// if's condition, the lambda's result, reports after it.
TEST(ProbeTrace, SwitchInALambdaInACondition) {
  expectTraces({"switch-in-lambda",
                "t.cc",
                R"(#include <cstdlib>
int main(int argc, char **argv) {
  (void)argc;
  int x = std::atoi(argv[1]);
  if ([&] { switch (x) { case 1: return false; case 2: return true; default: return false; } }())
    return 1;
  return 0;
}
)",
                {{{"2"}, "beta alpha alpha"},
                 {{"1"}, "alpha beta"},
                 {{"5"}, "beta beta beta"}}});
}

// Under a version-2 filter the two conditions of one macro invocation report
// through the numbered probes the filter gives them, told apart by their
// index in the decision.
TEST(ProbeTrace, ConditionsOfOneMacroUnderAFilter) {
  const std::string code = R"(#include <stdlib.h>
#define POSITIVE(a, b) ((a) > 0 && (b) < 0)
int main(int argc, char **argv) {
  (void)argc;
  int x = atoi(argv[1]), y = atoi(argv[2]);
  if (POSITIVE(x, y))
    return 1;
  return 0;
}
)";
  // Line 6 is "  if (POSITIVE(x, y))": the invocation runs from column 7 to
  // 20.
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08x", testsupport::referenceCrc(code));
  auto condition = [](int index, int probe) {
    return R"({"decision": 0, "index": )" + std::to_string(index) +
           R"(, "target": 0, "first": {"line": 6, "column": 7}, "last": )"
           R"({"line": 6, "column": 20}, "probe": {"kind": 1, "index": )" +
           std::to_string(probe) + "}}";
  };
  std::string filter =
      R"({"filetype": "KV7_COVERAGE_GAPS", "format_version": "2", "files": )"
      R"([{"file": "t.c", "signature": ")" +
      std::string(crc) +
      R"(", "coverage_metric": "MCDC", "decisions": [{"id": 0, "first": )"
      R"({"line": 6, "column": 3}, "last": {"line": 6, "column": 7}}], )"
      R"("conditions": [)" +
      condition(1, 0) + ", " + condition(2, 1) + "]}]}";
  expectTraces({"macro-under-filter",
                "t.c",
                code,
                {{{"1", "-1"}, "gamma0 gamma1"},
                 {{"1", "1"}, "gamma0 delta1"},
                 {{"0", "-1"}, "delta0"}},
                {"--filter=f.json"},
                {},
                false,
                {{"f.json", filter}}});
}

// A case range reports as the label it is, for values at both its ends and
// inside; a range that reaches the end of the condition's type tests only
// its other end. A label whose operator binds looser than the comparison
// (BITS is 4 | 8) is compared as a whole.
TEST(ProbeTrace, CaseRanges) {
  expectTraces({"case-ranges",
                "t.c",
                R"(#include <stdlib.h>
#define BITS 4 | 8
static int kind(int x) {
  switch (x) {
  case 1: return 1;
  case 2 ... 4: return 2;
  case BITS: return 3;
  default: return 0;
  }
}
static int byte(unsigned char c) {
  switch (c) {
  case 0 ... 9: return 1;
  case 200 ... 255: return 2;
  }
  return 0;
}
int main(int argc, char **argv) {
  int r = kind(atoi(argv[1]));
  r += byte((unsigned char)atoi(argv[2]));
  (void)argc;
  return r;
}
)",
                {{{"1", "0"}, "alpha alpha"},
                 {{"3", "9"}, "beta alpha alpha"},
                 {{"4", "10"}, "beta alpha beta beta"},
                 {{"2", "200"}, "beta alpha beta alpha"},
                 {{"5", "255"}, "beta beta beta beta alpha"},
                 {{"12", "100"}, "beta beta alpha beta beta"}}});
}

// The labels are compared as the switch converts them: -1 of an unsigned
// condition is its greatest value, and a label the condition's type can't
// hold (300 of an unsigned char) never matches, whatever it would be cut to.
TEST(ProbeTrace, SwitchLabelsConverted) {
  expectTraces({"converted-labels",
                "t.c",
                R"(#include <stdlib.h>
static int code(unsigned u) {
  switch (u) {
  case -1: return 1;
  case 0: return 2;
  }
  return 0;
}
static int byte(unsigned char c) {
  switch (c) {
  case 300: return 1;
  case 44: return 2;
  }
  return 0;
}
int main(int argc, char **argv) {
  (void)argc;
  return code((unsigned)atoi(argv[1])) + byte((unsigned char)atoi(argv[2]));
}
)",
                {{{"-1", "44"}, "alpha beta alpha"},
                 {{"0", "300"}, "beta alpha beta alpha"},
                 {{"5", "1"}, "beta beta beta beta"}}});
}

// A cast that can change the truth of its operand is the condition the
// probe reports: (uint8_t)256 is 0 and (int)0.25 is 0, so both report false
// and the program goes on as without probes (a probe on n or ratio inside
// the cast would report true and turn the branch).
TEST(ProbeTrace, CastThatCanChangeTheTruth) {
  for (const char *file : {"t.c", "t.cc"})
    expectTraces({"cast",
                  file,
                  R"(#include <stdint.h>
#include <stdlib.h>
static int low(int n) {
  if (!(uint8_t)n)
    return 1;
  return n > 300;
}
static int whole(double ratio) {
  if ((int)ratio)
    return 2;
  return ratio > 0.5;
}
int main(int argc, char **argv) {
  (void)argc;
  return low(atoi(argv[1])) + whole(atoi(argv[2]) / 4.0);
}
)",
                  {{{"256", "1"}, "beta beta beta"},
                   {{"257", "4"}, "alpha beta alpha"},
                   {{"0", "3"}, "beta beta alpha"}}});
}

// A constant loop condition keeps no probe: it makes no call, however often
// the loop turns.
TEST(ProbeTrace, ConstantLoopConditionsMakeNoCall) {
  expectTraces({"constant-loops",
                "t.c",
                R"(#include <stdlib.h>
static int count(int x) {
  int n = 0;
  do {
    n++;
  } while (0);
  while (1) {
    if (x > 3)
      break;
    x++;
  }
  return n + x;
}
int main(int argc, char **argv) {
  (void)argc;
  return count(atoi(argv[1]));
}
)",
                {{{"5"}, "alpha"}, {{"2"}, "beta beta alpha"}}});
}
