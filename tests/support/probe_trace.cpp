/*
 * Checks which probe functions an instrumented program calls, for each tool chain and each set of
 * arguments. expectTraces drives the work: instrumentForTrace rewrites the source once,
 * buildTraced links it with logging functions generated from the probe header, and runTraced
 * starts the program and reads its log. The steps hand each other files with agreed names in one
 * TempDir ("i." plus the source name, pd/kv7pp.h, the program's log) as well as the returned
 * structs, so they have to run in this order on the same directory.
 */
#include "support/probe_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <sys/wait.h>

namespace testsupport {

const std::vector<ToolChain> traceToolChains = {{"gcc", "g++"},
                                                {"clang-19", "clang++-19"}};

namespace {

// Nothing can be escaped inside single quotes, so a quote in the text closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'. An empty text gives '', which the
// shell still passes on as an argument.
std::string shellQuoted(const std::string &text) {
  std::string out = "'";
  for (char c : text)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string joined(const std::vector<std::string> &words) {
  std::string out;
  for (const std::string &word : words)
    out += (out.empty() ? "" : " ") + word;
  return out;
}

// Runs a shell command in the directory, its output streams kept in
// files named after the tag; the exit status, or -1.
int shellIn(const TempDir &dir, const std::string &command,
            const std::string &tag) {
  // The parentheses make the redirections cover the whole command: without them, in "a && b" only
  // b's output would reach the files. Input from /dev/null keeps a program that reads from waiting
  // on the terminal.
  std::string line = "cd " + shellQuoted(dir.path()) + " && (" + command +
                     ") > " + shellQuoted(dir.file(tag + ".out")) + " 2> " +
                     shellQuoted(dir.file(tag + ".err")) + " < /dev/null";
  int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The name needs something before the suffix: "t.c" counts as C, a bare ".c" or "t.cc" doesn't.
bool isC(const std::string &name) {
  return name.size() > 2 && name.compare(name.size() - 2, 2, ".c") == 0;
}

} // namespace

std::vector<std::string> declaredProbes(const std::string &headerText) {
  // Only the text in the group, the function's name, is returned. A declaration spelled in another
  // way, even with another space, is passed over and so gets no logging definition.
  static const std::regex declaration(R"(void (kv7__[a-z]+[0-9]*)\(void\);)");
  std::vector<std::string> names;
  for (auto at = std::sregex_iterator(headerText.begin(), headerText.end(),
                                      declaration);
       at != std::sregex_iterator(); ++at)
    names.push_back((*at)[1].str());
  return names;
}

std::string traceProbeSource(const std::vector<std::string> &names) {
  std::string text = R"(#include <stdio.h>
#include <stdlib.h>
static void kv7_trace(const char *name) {
  static FILE *log;
  if (!log) {
    const char *path = getenv("QUILLON_PROBE_TRACE");
    log = fopen(path ? path : "/dev/null", "a");
    if (!log)
      abort();
  }
  /* Flushed at once: the program may end without running exit handlers. */
  fprintf(log, "%s\n", name);
  fflush(log);
}
)";
  // Five characters, "kv7__", are dropped for the log: kv7__gamma3 logs "gamma3". A name must be
  // at least that long, or substr throws.
  for (const std::string &name : names)
    text +=
        "void " + name + "(void) { kv7_trace(\"" + name.substr(5) + "\"); }\n";
  return text;
}

TraceInstrumented instrumentForTrace(const TempDir &dir,
                                     const std::string &name,
                                     const std::string &code,
                                     const std::vector<std::string> &args,
                                     std::vector<std::string> flags) {
  // The default is stored with the result, so that buildTraced compiles with the very flags the
  // instrumenter was given.
  if (flags.empty())
    flags = {isC(name) ? "-std=gnu11" : "-std=c++17"};
  dir.write(name, code);
  // For t.c without further arguments this makes: t.c -o i.t.c --probe-dir=pd -- -std=gnu11.
  std::vector<std::string> command = {name, "-o", "i." + name,
                                      "--probe-dir=pd"};
  command.insert(command.end(), args.begin(), args.end());
  command.push_back("--");
  command.insert(command.end(), flags.begin(), flags.end());
  TraceInstrumented result;
  result.run = runInstrumentMcdc(dir, command);
  result.name = name;
  result.text = readFile(dir.file("i." + name));
  result.flags = flags;
  return result;
}

TraceBuild buildTraced(const TempDir &dir, const TraceInstrumented &source,
                       const ToolChain &tools) {
  // The tag carries the compiler's name, so builds of one source by several tool chains keep their
  // objects, programs and messages apart.
  std::string tag = "trace-" + std::string(tools.c);
  dir.write(tag + ".c",
            traceProbeSource(declaredProbes(readFile(dir.file("pd/kv7pp.h")))));
  std::string compiler = isC(source.name) ? tools.c : tools.cxx;
  TraceBuild build;
  build.program = dir.file(tag);
  // The flags go to the shell unquoted, so none may hold blanks or characters special to the
  // shell. If compiling the probe functions fails, && skips the second step and the status shows
  // the failure.
  int status = shellIn(
      dir,
      std::string(tools.c) + " -c " + tag + ".c -o " + tag + ".o && " +
          compiler + " " + joined(source.flags) + " -include pd/kv7pp.h " +
          shellQuoted("i." + source.name) + " " + tag + ".o -o " + tag,
      tag + ".build");
  build.messages = readFile(dir.file(tag + ".build.err"));
  build.built = status == 0;
  return build;
}

TraceOutcome runTraced(const TempDir &dir, const TraceBuild &build,
                       const std::vector<std::string> &args) {
  std::string log = build.program + ".log";
  // The probe functions append to the log, so calls of an earlier run of the same program would
  // otherwise come first in this one.
  std::remove(log.c_str());
  std::string command = "QUILLON_PROBE_TRACE=" + shellQuoted(log) + " " +
                        shellQuoted(build.program);
  for (const std::string &arg : args)
    command += " " + shellQuoted(arg);
  TraceOutcome outcome;
  outcome.status = shellIn(dir, command, "run");
  outcome.out = readFile(dir.file("run.out"));
  // A program that calls no probe never opens its log; the missing file reads as empty text, which
  // equals an expected "".
  std::string calls = readFile(log);
  for (char &c : calls)
    if (c == '\n')
      c = ' ';
  while (!calls.empty() && calls.back() == ' ')
    calls.pop_back();
  outcome.calls = calls;
  return outcome;
}

std::string callsByNumber(const std::string &calls) {
  std::vector<std::pair<long, std::string>> numbered;
  std::istringstream words(calls);
  std::string call;
  while (words >> call) {
    // Names without digits get -1 and so sort before number 0: "gamma10 alpha gamma2" becomes
    // "alpha gamma2 gamma10". Comparing the numbers as text would put 10 before 2.
    size_t digits = call.find_first_of("0123456789");
    long number =
        digits == std::string::npos ? -1 : std::stol(call.substr(digits));
    numbered.emplace_back(number, call);
  }
  // The sort has to be stable, since calls with the same number must keep the order in which they
  // were made.
  std::stable_sort(
      numbered.begin(), numbered.end(),
      [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<std::string> ordered;
  for (const auto &entry : numbered)
    ordered.push_back(entry.second);
  return joined(ordered);
}

void expectTraces(const TraceCase &traced) {
  TempDir dir;
  for (const auto &file : traced.files)
    dir.write(file.first, file.second);
  TraceInstrumented source = instrumentForTrace(
      dir, traced.file, traced.code, traced.instrumentArgs, traced.flags);
  // A failed ASSERT leaves this function, as there is nothing to build or run after it; a wrong
  // trace below is only an EXPECT, so the remaining runs and tool chains are still checked.
  ASSERT_EQ(source.run.status, 0) << traced.name << ": " << source.run.err;
  for (const ToolChain &tools : traceToolChains) {
    TraceBuild build = buildTraced(dir, source, tools);
    ASSERT_TRUE(build.built) << traced.name << " with " << tools.c << ":\n"
                             << build.messages << "\n"
                             << source.text;
    for (const TraceRun &run : traced.runs) {
      TraceOutcome outcome = runTraced(dir, build, run.args);
      EXPECT_EQ(traced.byNumber ? callsByNumber(outcome.calls) : outcome.calls,
                run.calls)
          << traced.name << " with " << tools.c << ", arguments \""
          << joined(run.args) << "\"\n"
          << source.text;
    }
  }
}

} // namespace testsupport
