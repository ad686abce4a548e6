// `quillon instrument` end to end: the rewritten source, the probe support
// files in the probe directory, and the coverage-gap filter.
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using testsupport::booleanProbe;
using testsupport::fileExists;
using testsupport::numberedProbe;
using testsupport::plainProbe;
using testsupport::probeHeaderSize;
using testsupport::probeSourceSize;
using testsupport::readFile;
using testsupport::runInstrumentMcdc;
using testsupport::RunResult;
using testsupport::TempDir;

namespace {

const char *const probeMessage =
    "Running patcher on already instrumented code! Aborting now.\n";

// Two if statements with the given conditions; the first on line 3, the
// second on line 5.
std::string twoIfsWith(const std::string &first, const std::string &second) {
  return "int g(int);\n"
         "int t(int a, int b, int c) {\n"
         "  if (" +
         first +
         ")\n"
         "    return g(1);\n"
         "  if (" +
         second +
         ")\n"
         "    return 2;\n"
         "  return 0;\n"
         "}\n";
}

const std::string twoIfs = twoIfsWith("a && b", "!c");

std::string twoIfsInstrumented() {
  return twoIfsWith(plainProbe("a") + " && " + plainProbe("b"),
                    "!" + plainProbe("c"));
}

// A call with n boolean arguments: they need n numbered pairs.
std::string booleanArguments(int n) {
  std::string params, args;
  for (int i = 0; i < n; ++i) {
    params += i ? ", int" : "int";
    args += i ? ", a && b" : "a && b";
  }
  return "int h(" + params + ");\nint t(int a, int b) { return h(" + args +
         "); }\n";
}

std::string filterText(const std::string &version, const std::string &files) {
  return "{\"filetype\": \"KV7_COVERAGE_GAPS\", \"format_version\": \"" +
         version + "\", \"files\": [" + files + "]}";
}

std::string filterEntry(const std::string &file, uint32_t signature,
                        const std::string &rest) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", signature);
  return "{\"file\": \"" + file + "\", \"signature\": \"" + hex +
         "\", \"coverage_metric\": \"MCDC\"" + rest + "}";
}

} // namespace

TEST(Instrument, RewritesToStandardOutput) {
  TempDir dir;
  dir.write("t.c", twoIfs);
  RunResult run = runInstrumentMcdc(dir, {"t.c"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, twoIfsInstrumented());
  EXPECT_FALSE(fileExists(dir.file("kv7pp.h")));
  EXPECT_FALSE(fileExists(dir.file("kv7pp.c")));
}

TEST(Instrument, WritesTheOutputFile) {
  TempDir dir;
  dir.write("t.c", twoIfs);
  dir.write("out.c", "old content that is replaced entirely\n\n\n");
  RunResult run = runInstrumentMcdc(dir, {"t.c", "-o", "out.c"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(readFile(dir.file("out.c")), twoIfsInstrumented());
  // The source itself is left alone.
  EXPECT_EQ(readFile(dir.file("t.c")), twoIfs);
}

TEST(Instrument, BooleanArgumentsAndSwitch) {
  TempDir dir;
  dir.write("t.c", "int f(int, int);\n"
                   "void t(int a, int b, int p, int q, int v) {\n"
                   "  f(a && b, p || q);\n"
                   "  switch (v) { case 1: f(1, 1); break; case 2: break; "
                   "default: break; }\n"
                   "}\n");
  RunResult run = runInstrumentMcdc(dir, {"t.c"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "int f(int, int);\n"
                     "void t(int a, int b, int p, int q, int v) {\n"
                     "  f(" +
                         numberedProbe("a", 0) + " && " +
                         numberedProbe("b", 0) + ", " + numberedProbe("p", 1) +
                         " || " + numberedProbe("q", 1) +
                         ");\n"
                         "  switch (kv7_pp(v, kv7_pccn((v) == 1, kv7_pcc((v) "
                         "== 2)))) { case 1: f(1, 1); break; case 2: break; "
                         "default: break; }\n"
                         "}\n");
}

TEST(Instrument, RewrittenOutputIsRecognisedAsInstrumented) {
  TempDir dir;
  dir.write("t.c", "#include \"kv7pp.h\"\n" + twoIfs);
  ASSERT_EQ(
      runInstrumentMcdc(dir, {"--gen-instr-source-files", "--probe-dir=."})
          .status,
      0);
  RunResult run =
      runInstrumentMcdc(dir, {"t.c", "-o", "out.c", "--probe-dir=."});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readFile(dir.file("out.c")),
            "#include \"kv7pp.h\"\n" + twoIfsInstrumented());
  // Instrumenting the rewritten file again is refused.
  RunResult again = runInstrumentMcdc(dir, {"out.c"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, probeMessage);
  EXPECT_EQ(again.out, "");
}

TEST(Instrument, AlreadyInstrumentedSourceIsRefused) {
  TempDir dir;
  dir.write("t.c", "void kv7__alpha(void);\nvoid kv7__beta(void);\n"
                   "int t(int a) { if (a) { kv7__alpha(); kv7__beta(); "
                   "kv7__alpha(); } return a && 1; }\n");
  dir.write("out.c", "keep\n");
  RunResult toFile = runInstrumentMcdc(dir, {"t.c", "-o", "out.c"});
  EXPECT_EQ(toFile.status, 1);
  EXPECT_EQ(toFile.err, probeMessage);
  EXPECT_EQ(toFile.out, "");
  EXPECT_EQ(readFile(dir.file("out.c")), "keep\n");

  RunResult toStdout = runInstrumentMcdc(dir, {"t.c"});
  EXPECT_EQ(toStdout.status, 1);
  EXPECT_EQ(toStdout.err, probeMessage);
  EXPECT_EQ(toStdout.out, "");

  RunResult missing = runInstrumentMcdc(dir, {"t.c", "-o", "new.c"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_FALSE(fileExists(dir.file("new.c")));
}

TEST(Instrument, NumberedProbeCallsAloneAreNotRefused) {
  TempDir dir;
  std::string code = "void kv7__gamma0(void);\nvoid kv7__delta0(void);\n"
                     "void t(int a) { if (a) kv7__gamma0(); }\n";
  dir.write("t.c", code);
  RunResult run = runInstrumentMcdc(dir, {"t.c"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "void kv7__gamma0(void);\nvoid kv7__delta0(void);\n"
                     "void t(int a) { if (" +
                         plainProbe("a") + ") kv7__gamma0(); }\n");
}

TEST(Instrument, ProbeSourceIsCopiedUnchanged) {
  TempDir dir;
  dir.mkdir("sub");
  std::string code = "void kv7__alpha(void);\n"
                     "void t(int a) { if (a && a) kv7__alpha(); }\n";
  dir.write("sub/kv7pp.c", code);
  RunResult run = runInstrumentMcdc(dir, {"sub/kv7pp.c"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, code);
}

TEST(Instrument, GenerateSupportFilesOnly) {
  TempDir dir;
  RunResult run =
      runInstrumentMcdc(dir, {"--gen-instr-source-files", "no-such-source.c"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(readFile(dir.file("kv7pp.c")).size(), 978u);
  EXPECT_EQ(readFile(dir.file("kv7pp.h")).size(), 640u);
  EXPECT_FALSE(fileExists(dir.file("probe.lock")));

  RunResult counted =
      runInstrumentMcdc(dir, {"--gen-instr-source-files", "--num-arg-probes=1",
                              "--probe-dir=out/probes"});
  EXPECT_EQ(counted.status, 0);
  std::string header = readFile(dir.file("out/probes/kv7pp.h"));
  EXPECT_EQ(header.size(), 400u);
  EXPECT_NE(header.find("\nvoid kv7__gamma0(void);\n\nvoid kv7__delta0(void);"
                        "\n\n#define kv7_pp"),
            std::string::npos);
  EXPECT_EQ(readFile(dir.file("out/probes/kv7pp.c")).size(), 528u);
}

TEST(Instrument, GenerateIntoUnwritablePlaceFails) {
  TempDir dir;
  dir.write("plain", "x");
  RunResult run = runInstrumentMcdc(
      dir, {"--gen-instr-source-files", "--probe-dir=plain/probes"});
  EXPECT_EQ(run.status, 1);
}

TEST(Instrument, SupportFilesOnlyRewrittenWhenTooFewProbes) {
  TempDir dir;
  ASSERT_EQ(
      runInstrumentMcdc(dir, {"--gen-instr-source-files", "--probe-dir=pd"})
          .status,
      0);
  // Marked at the top: a header that doesn't end as written counts as
  // missing.
  std::string marked = "/* mine */\n" + readFile(dir.file("pd/kv7pp.h"));
  dir.write("pd/kv7pp.h", marked);

  dir.write("three.c", booleanArguments(3));
  RunResult fewer = runInstrumentMcdc(dir, {"three.c", "--probe-dir=pd"});
  EXPECT_EQ(fewer.status, 0);
  EXPECT_EQ(readFile(dir.file("pd/kv7pp.h")), marked);

  dir.write("eight.c", booleanArguments(8));
  RunResult more = runInstrumentMcdc(dir, {"eight.c", "--probe-dir=pd"});
  EXPECT_EQ(more.status, 0);
  EXPECT_EQ(more.err, "");
  std::string header = readFile(dir.file("pd/kv7pp.h"));
  EXPECT_EQ(header.size(), probeHeaderSize(8));
  EXPECT_NE(header.find("void kv7__gamma7(void);\n\n"), std::string::npos);
  EXPECT_EQ(readFile(dir.file("pd/kv7pp.c")).size(), probeSourceSize(8));
  EXPECT_NE(more.out.find(numberedProbe("a", 7) + " && " +
                          numberedProbe("b", 7) + ")"),
            std::string::npos);
}

TEST(Instrument, HeaderWithoutSourceIsRewritten) {
  TempDir dir;
  dir.write("pd/kv7pp.h", "void kv7__gamma0(void); void kv7__gamma8(void);\n");
  dir.write("two.c", booleanArguments(2));
  RunResult run = runInstrumentMcdc(dir, {"two.c", "--probe-dir=pd"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readFile(dir.file("pd/kv7pp.h")).size(), probeHeaderSize(2));
  EXPECT_EQ(readFile(dir.file("pd/kv7pp.c")).size(), probeSourceSize(2));
  EXPECT_FALSE(fileExists(dir.file("pd/probe.lock")));
}

TEST(Instrument, PlainProbesStillGetOneNumberedPair) {
  TempDir dir;
  dir.write("t.c", twoIfs);
  RunResult run = runInstrumentMcdc(dir, {"t.c", "--probe-dir=pd"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readFile(dir.file("pd/kv7pp.h")).size(), probeHeaderSize(1));
}

TEST(Instrument, NoProbeDirectoryWritesNoSupportFile) {
  TempDir dir;
  dir.write("eight.c", booleanArguments(8));
  RunResult run = runInstrumentMcdc(dir, {"eight.c"});
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(fileExists(dir.file("kv7pp.h")));
  EXPECT_FALSE(fileExists(dir.file("kv7pp.c")));
}

TEST(Instrument, OutputFileInMissingDirectory) {
  TempDir dir;
  dir.write("t.c", twoIfs);
  RunResult run = runInstrumentMcdc(dir, {"t.c", "-o", "missing/out.c"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Error opening output file: missing/out.c No such file or "
                     "directory\n");
}

TEST(Instrument, EachSourceOfARunGetsItsOwnProbes) {
  TempDir dir;
  dir.write("a.c", "int a1(int x, int y) { return x || y; }\n");
  dir.write("b.c", "int g(int);\nvoid b1(int p) { while (!p) g(p); }\n");
  RunResult run = runInstrumentMcdc(dir, {"a.c", "b.c"});
  EXPECT_EQ(run.status, 0);
  // Clang itself reports its progress over several files on standard error.
  EXPECT_EQ(run.err.find("error"), std::string::npos);
  EXPECT_EQ(run.out, "int a1(int x, int y) { return " + plainProbe("x") +
                         " || " + plainProbe("y") +
                         "; }\n"
                         "int g(int);\nvoid b1(int p) { while (!" +
                         plainProbe("p") + ") g(p); }\n");
}

TEST(Instrument, CompileErrorsCountOnlyInStrictMode) {
  TempDir dir;
  dir.write("bad.c", "int t(int a) { if (a) return undeclared; return 0; }\n");
  RunResult lenient = runInstrumentMcdc(dir, {"bad.c"});
  EXPECT_EQ(lenient.status, 0);
  EXPECT_NE(lenient.err.find("error"), std::string::npos);
  EXPECT_EQ(lenient.out, "int t(int a) { if (" + plainProbe("a") +
                             ") return undeclared; return 0; }\n");
  RunResult strict = runInstrumentMcdc(dir, {"bad.c", "--strict-mode"});
  EXPECT_EQ(strict.status, 1);
}

TEST(InstrumentFilter, OnlyListedDecisionsAndConditions) {
  TempDir dir;
  // Line 3 is "  if (a && b)" and line 5 "  if (!c)".
  std::string path = dir.write("t.c", twoIfs);
  uint32_t crc = testsupport::referenceCrc(twoIfs);
  dir.write("v1.json",
            filterText("1", filterEntry("t.c", crc,
                                        ", \"decisions\": [{\"id\": 1, "
                                        "\"first\": {\"line\": 5, \"column\": "
                                        "3}, \"last\": {\"line\": 5, "
                                        "\"column\": 8}}]")));
  RunResult run = runInstrumentMcdc(dir, {"t.c", "--filter=v1.json"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, twoIfsWith("a && b", "!" + plainProbe("c")));

  // Version 2: only b of the first decision, through numbered probe 4.
  dir.write(
      "v2.json",
      filterText("2", filterEntry(path, crc,
                                  ", \"decisions\": [{\"id\": 0, \"first\": "
                                  "{\"line\": 3, \"column\": 3}, \"last\": "
                                  "{\"line\": 3, \"column\": 12}}], "
                                  "\"conditions\": [{\"decision\": 0, "
                                  "\"index\": 1, \"target\": 0, \"first\": "
                                  "{\"line\": 3, \"column\": 12}, \"last\": "
                                  "{\"line\": 3, \"column\": 12}, \"probe\": "
                                  "{\"kind\": 1, \"index\": 4}}]")));
  RunResult v2 =
      runInstrumentMcdc(dir, {"t.c", "--filter=v2.json", "--probe-dir=pd"});
  EXPECT_EQ(v2.status, 0);
  EXPECT_EQ(v2.err, "");
  EXPECT_EQ(v2.out, twoIfsWith("a && " + numberedProbe("b", 4), "!c"));
  EXPECT_EQ(readFile(dir.file("pd/kv7pp.h")).size(), probeHeaderSize(5));
}

// An entry that names nothing in its source (a position off by one column,
// an index that no condition there has) is named in a warning, and the run
// goes on.
TEST(InstrumentFilter, EntriesThatMatchNothingAreNamed) {
  TempDir dir;
  // Line 3 is "  if (a && b)" with a in column 7 and b in 12; line 5
  // "  if (!c)".
  dir.write("t.c", twoIfs);
  uint32_t crc = testsupport::referenceCrc(twoIfs);
  auto condition = [](int column, int index, int probe) {
    std::string at =
        "{\"line\": 3, \"column\": " + std::to_string(column) + "}";
    return "{\"decision\": 0, \"index\": " + std::to_string(index) +
           ", \"target\": 0, \"first\": " + at + ", \"last\": " + at +
           ", \"probe\": {\"kind\": 1, \"index\": " + std::to_string(probe) +
           "}}";
  };
  dir.write(
      "f.json",
      filterText(
          "2", filterEntry("t.c", crc,
                           ", \"decisions\": [{\"id\": 0, \"first\": "
                           "{\"line\": 3, \"column\": 3}, \"last\": {\"line\": "
                           "3, \"column\": 12}}, {\"id\": 1, \"first\": "
                           "{\"line\": 5, \"column\": 4}, \"last\": {\"line\": "
                           "5, \"column\": 8}}], \"conditions\": [" +
                               condition(12, 2, 4) + ", " + condition(8, 1, 5) +
                               "]")));
  RunResult run = runInstrumentMcdc(dir, {"t.c", "--filter=f.json"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "Warning: filter entry files[0].decisions[1] (5:4 to 5:8) "
                     "matches no decision of t.c\n"
                     "Warning: filter entry files[0].conditions[1] (3:8 to "
                     "3:8, index 1) matches no condition of t.c\n");
  EXPECT_EQ(run.out, twoIfsWith("a && " + numberedProbe("b", 4), "!c"));
}

// Under version 2 a listed decision none of whose conditions the filter
// lists gets no probe, and a line says so.
TEST(InstrumentFilter, ListedDecisionWithoutListedConditionsIsNamed) {
  TempDir dir;
  dir.write("t.c", twoIfs);
  dir.write(
      "f.json",
      filterText("2", filterEntry("t.c", testsupport::referenceCrc(twoIfs),
                                  ", \"decisions\": [{\"id\": 0, "
                                  "\"first\": {\"line\": 3, \"column\": "
                                  "3}, \"last\": {\"line\": 3, "
                                  "\"column\": 12}}]")));
  RunResult run = runInstrumentMcdc(dir, {"t.c", "--filter=f.json"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "Warning: filter entry files[0].decisions[0] (3:3 to "
                     "3:12) lists a decision of t.c but none of its "
                     "conditions, which leaves it without probes\n");
  EXPECT_EQ(run.out, twoIfs);
}

TEST(InstrumentFilter, FailuresEndTheRunBeforeClang) {
  TempDir dir;
  dir.write("t.c", twoIfs);
  dir.write("empty.c", "");
  struct Row {
    const char *name;
    std::string filter; // empty: no such file
    std::string err;
    int status;
  };
  const std::vector<Row> rows = {
      {"missing filter file", "",
       "Error opening filter file f.json: No such file or directory\n", 1},
      {"wrong filetype", "{\"filetype\": \"other\"}",
       "Error: wrong filter filetype detected\n"
       "JSON filter parsing error in line 0: End reached prematurely\n",
       1},
      {"not JSON", "{\"filetype\":\n\n  @}",
       "JSON filter parsing error in line 3: Value: Could not determine type "
       "of value\n",
       1},
      {"listed file missing", filterText("1", filterEntry("gone.c", 0x1f, "")),
       "Could not find file " + dir.file("gone.c") + "\nFile signature of " +
           dir.file("gone.c") +
           " does not match\n"
           "JSON filter parsing error in line 0: End reached prematurely\n",
       1},
      {"signature differs",
       filterText(
           "1", filterEntry("t.c", testsupport::referenceCrc(twoIfs) ^ 1, "")),
       "File signature of " + dir.file("t.c") +
           " does not match\n"
           "JSON filter parsing error in line 0: End reached prematurely\n",
       1},
      {"listed empty file signed other than 0",
       filterText("1", filterEntry("empty.c", 0x1f, "")),
       "File signature of " + dir.file("empty.c") +
           " does not match\n"
           "JSON filter parsing error in line 0: End reached prematurely\n",
       1},
  };
  for (const Row &row : rows) {
    std::remove(dir.file("f.json").c_str());
    if (!row.filter.empty())
      dir.write("f.json", row.filter);
    RunResult run =
        runInstrumentMcdc(dir, {"t.c", "--filter=f.json", "-o", "o.c"});
    EXPECT_EQ(run.status, row.status) << row.name;
    EXPECT_EQ(run.err, row.err) << row.name;
    EXPECT_EQ(run.out, "") << row.name;
    EXPECT_FALSE(fileExists(dir.file("o.c"))) << row.name;
  }
}

// Several instances against one probe directory: the files are never mixed
// from two writers, and never declare fewer pairs than any run needs.
TEST(InstrumentConcurrency, ParallelRunsShareOneProbeDirectory) {
  for (int round = 0; round < 4; ++round) {
    TempDir dir;
    dir.write("three.c", booleanArguments(3));
    dir.write("eight.c", booleanArguments(8));
    RunResult first, second;
    std::thread one([&] {
      first =
          runInstrumentMcdc(dir, {"three.c", "--probe-dir=pd", "-o", "3.out"});
    });
    std::thread two([&] {
      second =
          runInstrumentMcdc(dir, {"eight.c", "--probe-dir=pd", "-o", "8.out"});
    });
    one.join();
    two.join();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(readFile(dir.file("pd/kv7pp.h")).size(), probeHeaderSize(8));
    EXPECT_EQ(readFile(dir.file("pd/kv7pp.c")).size(), probeSourceSize(8));
    EXPECT_FALSE(fileExists(dir.file("pd/probe.lock")));
  }
}

TEST(InstrumentConcurrency, ParallelGenerationLeavesMatchingFiles) {
  TempDir dir;
  for (int round = 0; round < 4; ++round) {
    std::vector<RunResult> runs(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
      threads.emplace_back([&, i] {
        runs[i] = runInstrumentMcdc(
            dir, {"--gen-instr-source-files", "--probe-dir=pd",
                  "--num-arg-probes=" + std::to_string(2000 + i)});
      });
    for (std::thread &thread : threads)
      thread.join();
    for (const RunResult &run : runs)
      EXPECT_EQ(run.status, 0) << run.err;
    std::string header = readFile(dir.file("pd/kv7pp.h"));
    std::string source = readFile(dir.file("pd/kv7pp.c"));
    // Numbers 0..9 take one digit, 10..99 two, 100..999 three, then four.
    auto digits = [](size_t n) {
      size_t total = 0;
      for (size_t i = 0; i < n; ++i)
        total += std::to_string(i).size();
      return total;
    };
    bool matched = false;
    for (size_t n = 2000; n < 2004; ++n)
      if (header.size() == 352 + 46 * n + 2 * digits(n)) {
        matched = true;
        EXPECT_EQ(source.size(), 438 + 88 * n + 2 * digits(n)) << n;
        std::string last = std::to_string(n - 1);
        EXPECT_NE(header.find("void kv7__delta" + last + "(void);\n\n#define"),
                  std::string::npos);
        std::string tail =
            "FCN_ATTR void kv7__delta" + last + "(void) { ASM(\"\"); }\n";
        EXPECT_EQ(source.substr(source.size() - tail.size()), tail);
      }
    EXPECT_TRUE(matched) << "round " << round;
    EXPECT_FALSE(fileExists(dir.file("pd/probe.lock")));
  }
}

// A condition written in a #define of the file is probed there, once, when
// every expansion of the macro can take the probe; a multi-line #define
// keeps its continuation lines.
TEST(InstrumentMacros, ProbeInTheFilesOwnDefine) {
  TempDir dir;
  const std::string fail = "#define FAIL(e, ...) { LEVEL(1, \"error %d\", e); "
                           "\\\n  LEVEL(1, __VA_ARGS__); }\n";
  const std::string uses = "void t(int a) {\n"
                           "  LEVEL(2, \"a\");\n"
                           "  if (a) FAIL(3, \"b\");\n"
                           "}\n";
  dir.write("t.c", "#include <stdio.h>\nint verbose;\n"
                   "#define LEVEL(l, ...) if (verbose >= l) { \\\n"
                   "  fprintf(stderr, __VA_ARGS__); }\n" +
                       fail + uses);
  RunResult run = runInstrumentMcdc(dir, {"t.c"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "#include <stdio.h>\nint verbose;\n"
                     "#define LEVEL(l, ...) if (((verbose >= l) ? "
                     "(kv7__alpha(),1) : (kv7__beta(),0))) { \\\n"
                     "  fprintf(stderr, __VA_ARGS__); }\n" +
                         fail +
                         "void t(int a) {\n"
                         "  LEVEL(2, \"a\");\n"
                         "  if (" +
                         plainProbe("a") +
                         ") FAIL(3, \"b\");\n"
                         "}\n");
}

// A macro that is also expanded where no probe can go keeps its #define as
// it is, and each condition in it is named in a warning.
TEST(InstrumentMacros, DefineAlsoUsedInAConstantContextStaysUnprobed) {
  TempDir dir;
  const std::string code = "#define PICK(c) ((c) > 0 ? 1 : 2)\n"
                           "int arr[PICK(3)];\n"
                           "int t(int a) { return PICK(a) + PICK(a + 1); }\n";
  dir.write("t.c", code);
  RunResult run = runInstrumentMcdc(dir, {"t.c"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, code);
  auto warningAt = [&](const std::string &column) {
    return dir.file("t.c") + ":3:" + column +
           ": warning: condition not instrumented: inside a macro also "
           "expanded where this probe can't go\n";
  };
  EXPECT_EQ(run.err,
            warningAt("23") + warningAt("33") + "2 warnings generated.\n");
}

// A whole invocation of a header's macro is probed where it is written.
TEST(InstrumentMacros, HeaderMacroInvocation) {
  TempDir dir;
  dir.write("h.h", "#define POS(x) ((x) > 0)\n");
  dir.write("p.c", "#include \"h.h\"\n"
                   "int t(int a, int b) { if (POS(a) && b) return 1; "
                   "return 0; }\n");
  RunResult run = runInstrumentMcdc(dir, {"p.c"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "#include \"h.h\"\n"
                     "int t(int a, int b) { if (" +
                         plainProbe("POS(a)") + " && " + plainProbe("b") +
                         ") return 1; return 0; }\n");
}

// Each condition of a macro invocation is probed on its own: in the
// argument's text, in a #define of the file (also one expanded between
// `#if 1` and `#endif`), or named in a warning; a header's macro whose body
// holds several conditions keeps one probe around the invocation.
TEST(InstrumentMacros, EachConditionOnItsOwnOrWarned) {
  TempDir dir;
  dir.write("h.h", "#define HBOTH(v) ((v) > 0 && (v) < 9)\n"
                   "#define BOTH(u, v) ((u) && (v))\n");
  const std::string head = "#include \"h.h\"\n"
                           "const char *s;\n"
                           "#define CHECK(c, msg) if (!(c)) return -1\n"
                           "#define CHECKS(c) if (!(c)) s = #c\n";
  const std::string getter = "#define GETTER(NAME) int NAME(const int *d) { "
                             "if (d == 0) return -1; return *d; }\n";
  auto code = [&](const std::string &pair, const std::string &check,
                  const std::string &condition) {
    return head + "#define PAIR (" + pair +
           ")\n"
           "int t(int a, int b, int c) {\n"
           "  CHECK(" +
           check +
           ", \"bad a\");\n"
           "  CHECKS(b > 0 || c);\n"
           "  if (PAIR) return 1;\n"
           "  if (" +
           condition +
           ") return 2;\n"
           "  return 0;\n"
           "}\n#if 1\nGETTER(get_a)\n#endif\n";
  };
  dir.write("t.c", getter + code("a > 0 && b > 0", "a > 0 && a < 100",
                                 "HBOTH(a) || BOTH(b, c)"));
  RunResult run = runInstrumentMcdc(dir, {"t.c"});
  EXPECT_EQ(run.status, 0);
  std::string getterProbed = "#define GETTER(NAME) int NAME(const int *d) { "
                             "if (" +
                             plainProbe("d == 0") +
                             ") return -1; return *d; }\n";
  EXPECT_EQ(run.out,
            getterProbed +
                code(plainProbe("a > 0") + " && " + plainProbe("b > 0"),
                     plainProbe("a > 0") + " && " + plainProbe("a < 100"),
                     plainProbe("HBOTH(a)") + " || BOTH(" + plainProbe("b") +
                         ", " + plainProbe("c") + ")"));
  const std::string at = dir.file("t.c") + ":";
  const std::string what = ": warning: condition not instrumented: ";
  const std::string stringified =
      at + "9:3" + what +
      "part of a macro argument that is stringified or pasted\n";
  const std::string shared =
      at + "11:7" + what +
      "shares one probe with other conditions of a macro of a header\n";
  EXPECT_EQ(run.err, stringified + stringified + shared + shared +
                         "4 warnings generated.\n");
}

// One warning line per condition left without a probe, at the condition, in
// the order of the file; -w after -- silences them. Neither the rewritten
// text nor the exit status changes.
TEST(InstrumentWarnings, OneLinePerUnprobedConditionAndWSilences) {
  TempDir dir;
  dir.write("h.h", "#define HCHECK(v) if ((v) > 0) g(v);\n");
  const std::string code = "#include \"h.h\"\n"
                           "int g(int);\n"
                           "int t(int a) {\n"
                           "  while (1) {\n"
                           "    switch (a++) { case 1: return 1; }\n"
                           "    HCHECK(a)\n"
                           "    if (a > 9) break;\n"
                           "  }\n"
                           "  do { a--; } while (0);\n"
                           "  return 0;\n"
                           "}\n";
  const std::string rewritten = "#include \"h.h\"\n"
                                "int g(int);\n"
                                "int t(int a) {\n"
                                "  while (1) {\n"
                                "    switch (a++) { case 1: return 1; }\n"
                                "    HCHECK(a)\n"
                                "    if (" +
                                plainProbe("a > 9") +
                                ") break;\n"
                                "  }\n"
                                "  do { a--; } while (0);\n"
                                "  return 0;\n"
                                "}\n";
  dir.write("t.c", code);
  const std::string at = dir.file("t.c") + ":";
  const std::string what = ": warning: condition not instrumented: ";
  RunResult run = runInstrumentMcdc(dir, {"t.c"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, rewritten);
  EXPECT_EQ(run.err,
            at + "4:10" + what + "constant loop condition\n" + at + "5:13" +
                what + "switch whose condition has side effects\n" + at +
                "6:5" + what + "inside a macro of a header\n" + at + "9:22" +
                what + "constant loop condition\n" + "4 warnings generated.\n");
  RunResult quiet = runInstrumentMcdc(dir, {"t.c", "--", "-w"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, rewritten);
  EXPECT_EQ(quiet.err, "");
}

// A lambda runs where it is called: held by a variable at namespace scope
// or written in a macro argument it is probed, used in a constant
// expression it is not (its body would no longer be constexpr). A
// template's condition that each instantiation makes a constant is left as
// it is, one that depends on a value is probed.
TEST(InstrumentWarnings, LambdasAndTemplateConstants) {
  TempDir dir;
  auto code = [](const std::string &twice, const std::string &positive,
                 const std::string &five) {
    return "#define CALL(f, v) f(v)\n"
           "template <int N> struct Arr {};\n"
           "template <class A, class B> constexpr bool same = false;\n"
           "template <class A> constexpr bool same<A, A> = true;\n"
           "template <class T> struct Wide {\n"
           "  constexpr operator bool() const { return sizeof(T) - 1; }\n"
           "};\n"
           "auto pick = [](int a) { return a > 2 ? 4 : 2; };\n"
           "auto twice = [](int a) { return " +
           twice +
           " ? 8 : 1; };\n"
           "Arr<pick(5)> arr;\n"
           "template <class T> int width(T v) {\n"
           "  if (same<T, char>) return 1;\n"
           "  if (Wide<T>()) return 2;\n"
           "  if (" +
           positive +
           ") return 3;\n"
           "  return 4;\n"
           "}\n"
           "int use(int n) {\n"
           "  return twice(n) + width(n) + width('c') +\n"
           "         CALL([](int a) { return " +
           five +
           " ? 1 : 0; }, n);\n"
           "}\n";
  };
  dir.write("t.cc", code("a > 3", "v > 0", "a > 5"));
  RunResult run = runInstrumentMcdc(dir, {"t.cc", "--", "-std=c++17"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, code(booleanProbe("a > 3"), plainProbe("v > 0"),
                          booleanProbe("a > 5")));
  const std::string at = dir.file("t.cc") + ":";
  const std::string what = ": warning: condition not instrumented: ";
  EXPECT_EQ(run.err,
            at + "8:32" + what + "in a lambda used in a constant expression\n" +
                at + "12:7" + what + "constant condition\n" + at + "13:7" +
                what + "constant condition\n" + "3 warnings generated.\n");
}

TEST(InstrumentWarnings, MacroOfTheCommandLine) {
  TempDir dir;
  const std::string code = "int t(int a) { return ON; }\n";
  dir.write("t.c", code);
  RunResult run = runInstrumentMcdc(dir, {"t.c", "--", "-DON=(a > 0 ? 1 : 2)"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, code);
  EXPECT_EQ(run.err, dir.file("t.c") +
                         ":1:23: warning: condition not instrumented: inside "
                         "a macro of the command line\n1 warning generated.\n");
}

// A macro of the file also defined on the command line keeps its #define
// as written: with a probe in it, the two definitions would differ.
TEST(InstrumentWarnings, MacroAlsoDefinedOnTheCommandLine) {
  TempDir dir;
  const std::string code = "#define POS(v) ((v)>0 ? 1 : 2)\n"
                           "int t(int a) { return POS(a); }\n";
  dir.write("t.c", code);
  RunResult run =
      runInstrumentMcdc(dir, {"t.c", "--", "-DPOS(v)=((v)>0 ? 1 : 2)"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, code);
  EXPECT_EQ(run.err, dir.file("t.c") +
                         ":2:23: warning: condition not instrumented: inside "
                         "a macro defined more than once\n1 warning "
                         "generated.\n");
}

// Clang's recovery from an error gives a condition types that say nothing
// about the program: its conditions are left as written, and the warning
// says why, whatever the recovery made of them.
TEST(InstrumentWarnings, ConditionsThatDoNotCompile) {
  TempDir dir;
  const std::string code = "int f(int a) {\n"
                           "  if (a > 0 && missing > 2) return 1;\n"
                           "  switch (other) { case 1: return 2; }\n"
                           "  return 0;\n"
                           "}\n";
  dir.write("t.c", code);
  RunResult run = runInstrumentMcdc(dir, {"t.c", "--", "-w"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, code);
  const std::string at = dir.file("t.c") + ":";
  const std::string what = ": warning: condition not instrumented: ";
  RunResult loud = runInstrumentMcdc(dir, {"t.c"});
  EXPECT_EQ(loud.status, 0);
  EXPECT_EQ(loud.out, code);
  const std::string why = "in code with compile errors\n";
  for (const char *place : {"2:7", "2:16", "3:11"})
    EXPECT_NE(loud.err.find(at + place + what + why), std::string::npos)
        << place << "\n"
        << loud.err;
  // After a fatal error (a header not found) Clang drops every later
  // diagnostic of its own; the warnings still come.
  const std::string fatal = "#include \"missing.h\"\n"
                            "int f(struct cfg *s, int n) {\n"
                            "  if (s->armed && n < LIMIT) return 1;\n"
                            "  return 0;\n"
                            "}\n";
  dir.write("f.c", fatal);
  RunResult afterFatal = runInstrumentMcdc(dir, {"f.c"});
  EXPECT_EQ(afterFatal.status, 0);
  EXPECT_EQ(afterFatal.out, fatal);
  EXPECT_NE(afterFatal.err.find(dir.file("f.c") + ":3:7" + what + why),
            std::string::npos)
      << afterFatal.err;
}

// A header macro invoked in another macro's argument: the condition is
// written in the header's macro body, which is what the warning says, also
// when it ends in a macro of a system header.
TEST(InstrumentWarnings, HeaderMacroInsideAnArgument) {
  TempDir dir;
  dir.write("h.h", "#include <limits.h>\n"
                   "struct S { int inl; int *ptr; };\n"
                   "#define CHILDREN(s) ((s).inl ? 0 : (s).ptr)\n"
                   "#define WIDE(s) ((s).inl > CHAR_BIT ? 0 : (s).ptr)\n"
                   "void splice_(void *a, int *c);\n"
                   "#define SPLICE(a, c) splice_((void *)(a), c)\n");
  const std::string code = "#include \"h.h\"\n"
                           "void f(int *a, struct S t) { SPLICE(a, "
                           "CHILDREN(t)); }\n"
                           "void g(int *a, struct S t) { SPLICE(a, "
                           "WIDE(t)); }\n";
  dir.write("t.c", code);
  RunResult run = runInstrumentMcdc(dir, {"t.c"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, code);
  const std::string warning =
      ":30: warning: condition not instrumented: inside a macro of a header\n";
  EXPECT_EQ(run.err, dir.file("t.c") + ":2" + warning + dir.file("t.c") + ":3" +
                         warning + "2 warnings generated.\n");
}
