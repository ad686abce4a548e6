// `quillon instrument` end to end where the probe support files and the
// filter meet the file system: counts too large to build, support files left
// behind by a crashed writer, and filter paths spelled in other ways.
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using testsupport::fileExists;
using testsupport::plainProbe;
using testsupport::probeHeaderSize;
using testsupport::probeSourceSize;
using testsupport::readFile;
using testsupport::runInstrumentMcdc;
using testsupport::RunResult;
using testsupport::TempDir;

namespace {

// Line 2 is "  if (a && b)", line 4 "  if (!c)".
const std::string source = "int t(int a, int b, int c) {\n"
                           "  if (a && b)\n"
                           "    return 1;\n"
                           "  if (!c)\n"
                           "    return 2;\n"
                           "  return 0;\n"
                           "}\n";

// The source with probes on the leaves of the decisions of lines 2 and 4.
std::string instrumented(bool first, bool second) {
  std::string text = source;
  auto replace = [&text](const std::string &from, const std::string &to) {
    text.replace(text.find(from), from.size(), to);
  };
  if (first)
    replace("a && b", plainProbe("a") + " && " + plainProbe("b"));
  if (second)
    replace("!c", "!" + plainProbe("c"));
  return text;
}

// A filter listing the decision of line 4 ("if (!c", columns 3 to 8) of
// the file named as given; version 2 adds a condition gap on c with the
// given probe index.
std::string filterFor(const std::string &file, const std::string &version,
                      long long probeIndex = -1) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", testsupport::referenceCrc(source));
  std::string text =
      "{\"filetype\": \"KV7_COVERAGE_GAPS\", \"format_version\": \"" + version +
      "\", \"files\": [{\"file\": \"" + file + "\", \"signature\": \"" + hex +
      "\", \"coverage_metric\": \"MCDC\", \"decisions\": [{\"id\": 1, "
      "\"first\": {\"line\": 4, \"column\": 3}, \"last\": {\"line\": 4, "
      "\"column\": 8}}]";
  if (version == "2")
    text += ", \"conditions\": [{\"decision\": 1, \"index\": 0, \"target\": "
            "0, \"first\": {\"line\": 4, \"column\": 8}, \"last\": {\"line\": "
            "4, \"column\": 8}, \"probe\": {\"kind\": 1, \"index\": " +
            std::to_string(probeIndex) + "}}]";
  return text + "}]}";
}

void expectNothingLeftOver(const TempDir &dir, const std::string &probeDir,
                           const std::string &name) {
  for (const char *file : {"probe.lock", "kv7pp.c.tmp", "kv7pp.h.tmp"})
    EXPECT_FALSE(fileExists(dir.file(probeDir + "/" + file)))
        << name << ": " << file;
}

} // namespace

TEST(ProbeCountLimit, CountsBeyondTheLimitAreRefusedBeforeAnythingIsWritten) {
  const std::string limit =
      "Error: --num-arg-probes=%s is beyond the limit of 65536 numbered "
      "probe pairs\n";
  auto numArgMessage = [&limit](const char *count) {
    char text[200];
    std::snprintf(text, sizeof text, limit.c_str(), count);
    return std::string(text);
  };
  struct Row {
    const char *name;
    std::vector<std::string> args;
    std::string filter; // written to f.json when not empty
    std::string err;
  };
  const std::vector<Row> rows = {
      {"largest unsigned count",
       {"--gen-instr-source-files", "--num-arg-probes=4294967295",
        "--probe-dir=pd"},
       "",
       numArgMessage("4294967295")},
      {"one pair beyond",
       {"--gen-instr-source-files", "--num-arg-probes=65537", "--probe-dir=pd"},
       "",
       numArgMessage("65537")},
      {"count given to an instrumenting run",
       {"t.c", "--num-arg-probes=100000", "--probe-dir=pd"},
       "",
       numArgMessage("100000")},
      {"filter probe index of int's maximum",
       {"t.c", "--filter=f.json", "--probe-dir=pd"},
       filterFor("t.c", "2", 2147483647),
       "Error: filter member files[0].conditions[0].probe.index is out of "
       "range 0 to 65535\n"
       "JSON filter parsing error in line 0: End reached prematurely\n"},
      {"filter probe index one beyond",
       {"t.c", "--filter=f.json", "--probe-dir=pd"},
       filterFor("t.c", "2", 65536),
       "Error: filter member files[0].conditions[0].probe.index is out of "
       "range 0 to 65535\n"
       "JSON filter parsing error in line 0: End reached prematurely\n"},
  };
  for (const Row &row : rows) {
    TempDir dir;
    dir.write("t.c", source);
    if (!row.filter.empty())
      dir.write("f.json", row.filter);
    RunResult run = runInstrumentMcdc(dir, row.args);
    EXPECT_EQ(run.status, 1) << row.name;
    EXPECT_EQ(run.err, row.err) << row.name;
    EXPECT_EQ(run.out, "") << row.name;
    EXPECT_FALSE(fileExists(dir.file("pd"))) << row.name;
  }
}

TEST(ProbeCountLimit, HighestFilterIndexWithinTheLimitIsUsed) {
  TempDir dir;
  dir.write("t.c", source);
  dir.write("f.json", filterFor("t.c", "2", 65535));
  RunResult run =
      runInstrumentMcdc(dir, {"t.c", "--filter=f.json", "--probe-dir=pd"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("kv7__gamma65535()"), std::string::npos) << run.out;
  EXPECT_NE(readFile(dir.file("pd/kv7pp.h")).find("kv7__delta65535(void);"),
            std::string::npos);
  expectNothingLeftOver(dir, "pd", "index 65535");
}

// Support files left by a writer that died, or by a user who removed one:
// the run writes files that declare at least every pair either of them
// declared, and that are complete.
TEST(ProbeSupportFiles, RunRepairsFilesWithoutLosingPairs) {
  struct Row {
    const char *name;
    bool keepSource;
    size_t headerBytes; // 0: the header is removed
    size_t expectedPairs;
  };
  const std::vector<Row> rows = {
      {"source missing", false, probeHeaderSize(5), 5},
      {"header cut after its numbered probes", true, probeHeaderSize(5) - 40,
       5},
      {"header cut in the middle", true, 250, 5},
      {"header missing", true, 0, 5},
  };
  for (const Row &row : rows) {
    TempDir dir;
    dir.write("t.c", source);
    ASSERT_EQ(runInstrumentMcdc(dir, {"--gen-instr-source-files",
                                      "--num-arg-probes=5", "--probe-dir=pd"})
                  .status,
              0);
    std::string header = readFile(dir.file("pd/kv7pp.h"));
    ASSERT_EQ(header.size(), probeHeaderSize(5));
    if (!row.keepSource)
      std::remove(dir.file("pd/kv7pp.c").c_str());
    if (row.headerBytes == 0)
      std::remove(dir.file("pd/kv7pp.h").c_str());
    else
      dir.write("pd/kv7pp.h", header.substr(0, row.headerBytes));

    RunResult run = runInstrumentMcdc(dir, {"t.c", "--probe-dir=pd"});
    EXPECT_EQ(run.status, 0) << row.name << run.err;
    EXPECT_EQ(run.out, instrumented(true, true)) << row.name;
    EXPECT_EQ(readFile(dir.file("pd/kv7pp.h")), header) << row.name;
    EXPECT_EQ(readFile(dir.file("pd/kv7pp.c")).size(),
              probeSourceSize(row.expectedPairs))
        << row.name;
    expectNothingLeftOver(dir, "pd", row.name);
  }
}

TEST(ProbeSupportFiles, LockFileOfADeadWriterStopsNoOne) {
  TempDir dir;
  dir.write("t.c", source);
  dir.write("pd/probe.lock", "");
  RunResult run = runInstrumentMcdc(dir, {"t.c", "--probe-dir=pd"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readFile(dir.file("pd/kv7pp.c")).size(), probeSourceSize(1));
  expectNothingLeftOver(dir, "pd", "stale lock");
}

namespace {

// Instruments with the probe directory pd, whose support files can't be
// written: the rewritten text would call probes that nothing declares, so
// no instrumented text is written at all (out.c keeps what it held), and
// the message gives the system's reason.
void expectNoOutput(const TempDir &dir, std::vector<std::string> args,
                    const std::string &reason, const std::string &name) {
  dir.write("out.c", "earlier\n");
  std::string header = fileExists(dir.file("pd/kv7pp.h"))
                           ? readFile(dir.file("pd/kv7pp.h"))
                           : "";
  args.push_back("--probe-dir=pd");
  RunResult run = runInstrumentMcdc(dir, args);
  EXPECT_EQ(run.status, 1) << name;
  EXPECT_EQ(run.out, "") << name;
  // Besides Clang's progress lines with several sources.
  std::string said;
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("[", 0) != 0)
      said += line + "\n";
  EXPECT_EQ(said, "Error writing probe support files to pd " + reason + "\n")
      << name;
  EXPECT_EQ(readFile(dir.file("out.c")), "earlier\n") << name;
  if (!header.empty())
    EXPECT_EQ(readFile(dir.file("pd/kv7pp.h")), header) << name;
}

} // namespace

TEST(ProbeSupportFiles, UnwritableFilesLeaveNoOutput) {
  struct Row {
    const char *name;
    bool sixPairs; // else pd is a regular file
    std::vector<std::string> args;
    std::string reason;
  };
  const std::vector<Row> rows = {
      {"probe directory is a regular file, -o",
       false,
       {"t.c", "-o", "out.c"},
       "File exists"},
      {"probe directory is a regular file, standard output",
       false,
       {"t.c"},
       "File exists"},
      // The files declare six pairs, which other.c doesn't exceed; t.c needs
      // eleven, which can't be written: other.c's text is not written
      // either.
      {"second source needs more pairs",
       true,
       {"--filter=f.json", "other.c", "t.c"},
       "Is a directory"},
  };
  for (const Row &row : rows) {
    TempDir dir;
    dir.write("t.c", source);
    dir.write("other.c", "int o(int x) { return x; }\n");
    dir.write("f.json", filterFor("t.c", "2", 10));
    if (row.sixPairs) {
      ASSERT_EQ(runInstrumentMcdc(dir, {"--gen-instr-source-files",
                                        "--num-arg-probes=6", "--probe-dir=pd"})
                    .status,
                0);
      dir.mkdir("pd/kv7pp.c.tmp");
    } else {
      dir.write("pd", "not a directory\n");
    }
    expectNoOutput(dir, row.args, row.reason, row.name);
  }
}

TEST(ProbeSupportFiles, DirectoryWithoutWritePermissionLeavesNoOutput) {
  TempDir dir;
  dir.write("t.c", source);
  dir.mkdir("pd");
  chmod(dir.file("pd").c_str(), 0555);
  if (access(dir.file("pd").c_str(), W_OK) == 0)
    GTEST_SKIP() << "this user writes without write permission";
  expectNoOutput(dir, {"t.c", "-o", "out.c"}, "Permission denied", "-o");
  expectNoOutput(dir, {"t.c"}, "Permission denied", "standard output");
  chmod(dir.file("pd").c_str(), 0755);
}

// A filter names the file however the user spells the path; the decision of
// line 4 alone gets probes in every case.
TEST(FilterPaths, SpellingsOfOneFileMatch) {
  struct Row {
    const char *listed;
    const char *sourceArgument;
  };
  const std::vector<Row> rows = {
      {"t.c", "t.c"},          {"./t.c", "t.c"},
      {"sub/../t.c", "t.c"},   {".//sub/./../t.c", "t.c"},
      {"t.c", "./t.c"},        {"t.c", "sub/../t.c"},
      {"@/sub/../t.c", "t.c"}, {"t.c", "@/./t.c"},
  };
  for (const Row &row : rows) {
    TempDir dir;
    dir.write("t.c", source);
    dir.mkdir("sub");
    auto expand = [&dir](std::string path) {
      if (!path.empty() && path[0] == '@')
        path.replace(0, 1, dir.path());
      return path;
    };
    dir.write("f.json", filterFor(expand(row.listed), "1"));
    RunResult run =
        runInstrumentMcdc(dir, {expand(row.sourceArgument), "--filter=f.json"});
    EXPECT_EQ(run.status, 0) << row.listed << " " << row.sourceArgument;
    EXPECT_EQ(run.err, "") << row.listed << " " << row.sourceArgument;
    EXPECT_EQ(run.out, instrumented(false, true))
        << row.listed << " " << row.sourceArgument;
  }
}

TEST(FilterPaths, OtherFilesStillDoNotMatch) {
  TempDir dir;
  dir.write("t.c", source);
  dir.write("sub/t.c", source);
  dir.write("f.json", filterFor("sub/./t.c", "1"));
  RunResult run = runInstrumentMcdc(dir, {"t.c", "--filter=f.json"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, source);
}
