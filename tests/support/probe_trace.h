// What the probes of an instrumented program report when it runs: the
// program is instrumented, linked with probe functions of the test's own
// that log each call, and run on chosen inputs; the calls come back in the
// order they were made.
#ifndef QUILLON_PROBE_TRACE_H
#define QUILLON_PROBE_TRACE_H

#include "support/test_support.h"

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct ToolChain {
  const char *c;
  const char *cxx;
};
// gcc and g++, clang-19 and clang++-19.
extern const std::vector<ToolChain> traceToolChains;

// The probe functions (kv7__alpha, kv7__gamma3 ...) that a probe header
// declares, in its order.
std::vector<std::string> declaredProbes(const std::string &headerText);

// A C source defining each named probe function so that a call appends the
// name without its "kv7__" prefix ("alpha", "delta3") and a line feed to
// the file that the environment variable QUILLON_PROBE_TRACE names.
std::string traceProbeSource(const std::vector<std::string> &names);

struct TraceInstrumented {
  RunResult run;    // of `quillon instrument`
  std::string name; // the source's file name; ".c" is C, anything else C++
  std::string text; // the rewritten source
  std::vector<std::string> flags; // compiler flags, also given after "--"
};

// Writes the code to dir/name and instruments it into "i." + name with the
// probe directory "pd"; further arguments go before "--". Without flags,
// C is -std=gnu11 and C++ -std=c++17.
TraceInstrumented instrumentForTrace(const TempDir &dir,
                                     const std::string &name,
                                     const std::string &code,
                                     const std::vector<std::string> &args = {},
                                     std::vector<std::string> flags = {});

struct TraceBuild {
  bool built = false;
  std::string messages; // the compilers' standard error
  std::string program;  // path of the executable
};

// Builds the instrumented source with the tool chain, the probe header
// forced in and the logging probe functions linked in place of kv7pp.c.
TraceBuild buildTraced(const TempDir &dir, const TraceInstrumented &source,
                       const ToolChain &tools);

struct TraceOutcome {
  int status = -1;
  std::string out;
  // The probe calls separated by blanks: "alpha beta gamma0".
  std::string calls;
};

TraceOutcome runTraced(const TempDir &dir, const TraceBuild &build,
                       const std::vector<std::string> &args);

// One run of a program and the probe calls it must make, worked out by hand.
struct TraceRun {
  std::vector<std::string> args;
  std::string calls;
};

struct TraceCase {
  const char *name;
  std::string file; // "t.c", "t.cc" ...
  std::string code;
  std::vector<TraceRun> runs;
  std::vector<std::string> instrumentArgs = {};
  std::vector<std::string> flags = {};
  // Compare the calls of each probe number on their own, plain probes
  // first, then numbered ones by number, each in the order made: where the
  // language leaves the order open (the arguments of a call), only the
  // calls of one number have an order.
  bool byNumber = false;
  // Files written beside the source first (a filter): name, content.
  std::vector<std::pair<std::string, std::string>> files = {};
};

// Instruments the case's code once and, for each tool chain, builds it and
// expects each run's calls; failures name the case, the compiler and the
// arguments.
void expectTraces(const TraceCase &traced);

// The calls ordered by probe number as described for TraceCase::byNumber.
std::string callsByNumber(const std::string &calls);

} // namespace testsupport

#endif
