// Outputs under faults: a full disk or device, a missing directory, an output
// name that names a source, and a compile error under --stop-on-error. No
// failure may pass as success, and none may cost the previous file.
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <sys/mount.h>

using testsupport::fileExists;
using testsupport::namesIn;
using testsupport::plainProbe;
using testsupport::readFile;
using testsupport::runInstrumentMcdc;
using testsupport::runQuillon;
using testsupport::runQuillonWithOutput;
using testsupport::RunResult;
using testsupport::TempDir;

namespace {

const std::string oneIf = "int f(int a, int b) {\n"
                          "  if (a && b)\n"
                          "    return 1;\n"
                          "  return 0;\n"
                          "}\n";

const std::string oneIfInstrumented = "int f(int a, int b) {\n"
                                      "  if (" +
                                      plainProbe("a") + " && " +
                                      plainProbe("b") +
                                      ")\n"
                                      "    return 1;\n"
                                      "  return 0;\n"
                                      "}\n";

const std::string compileError = "int g(int a) {\n"
                                 "  if (a)\n"
                                 "    return 1;\n"
                                 "  int x = ;\n"
                                 "}\n";

// A switch with `cases` labels, each holding an if with two conditions: its
// metadata, vectors and instrumented text are all far beyond 64 KiB.
std::string bigSwitch(int cases) {
  std::string text = "int f(int s, int a, int b) {\n  switch (s) {\n";
  for (int i = 0; i < cases; ++i)
    text += "  case " + std::to_string(i) + ": if (a && b) return " +
            std::to_string(i) + "; break;\n";
  return text + "  }\n  return -1;\n}\n";
}

std::vector<std::string> withArgs(std::vector<std::string> args,
                                  const std::vector<std::string> &more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

const std::vector<std::string> instrumentMcdc = {"instrument", "--mode=mcdc"};

} // namespace

TEST(Output, FullStandardOutputFails) {
  TempDir dir;
  dir.write("t.c", oneIf);
  const std::vector<std::vector<std::string>> commands = {
      {"vectors", "t.c"},
      withArgs(instrumentMcdc, {"t.c"}),
      withArgs(instrumentMcdc, {"--stop-on-error", "t.c"}),
  };
  for (const auto &args : commands) {
    RunResult run = runQuillonWithOutput("/dev/full", args, dir.path());
    EXPECT_EQ(run.status, 1) << args[0];
    EXPECT_EQ(run.err,
              "Error writing standard output: No space left on device\n")
        << args[0];
  }
}

TEST(Output, FullDeviceAsOutputFileFails) {
  TempDir dir;
  dir.write("t.c", oneIf);
  const std::vector<std::vector<std::string>> commands = {
      {"vectors", "-o", "/dev/full", "t.c"},
      withArgs(instrumentMcdc, {"-o", "/dev/full", "t.c"}),
  };
  for (const auto &args : commands) {
    RunResult run = runQuillon(args, dir.path());
    EXPECT_EQ(run.status, 1) << args[0];
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "Error writing output file: /dev/full No space left on device\n")
        << args[0];
  }
}

// eca puts ".eca" after a name without '.', so its device is reached
// through a link.
TEST(Output, EcaThroughALinkToAFullDeviceFails) {
  TempDir dir;
  dir.write("t.c", oneIf);
  std::filesystem::create_symlink("/dev/full", dir.file("full.eca"));
  RunResult run = runQuillon({"eca", "-o", "full.eca", "t.c"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "Error writing output file: full.eca No space left on device\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("full.eca")));
}

TEST(Output, DevNullStaysADevice) {
  TempDir dir;
  dir.write("t.c", oneIf);
  RunResult run = runQuillon({"vectors", "-o", "/dev/null", "t.c"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST(Output, MissingDirectoryIsReported) {
  TempDir dir;
  dir.write("t.c", oneIf);
  struct Case {
    std::vector<std::string> args;
    std::string name;
  };
  const std::vector<Case> cases = {
      {{"eca", "t.c", "-o", "nodir/x.eca"}, "nodir/x.eca"},
      {{"eca", "t.c", "-o", "nodir/x"}, "nodir/x.eca"},
      {{"vectors", "t.c", "-o", "nodir/x.json"}, "nodir/x.json"},
      {withArgs(instrumentMcdc, {"t.c", "-o", "nodir/x.c"}), "nodir/x.c"},
  };
  for (const Case &c : cases) {
    RunResult run = runQuillon(c.args, dir.path());
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_EQ(run.err, "Error opening output file: " + c.name +
                           " No such file or directory\n");
  }
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"t.c"});
}

TEST(Output, OutputNamingASourceIsRefused) {
  TempDir dir;
  dir.write("keep.c", oneIf);
  dir.write("other.c", "int x;\n");
  dir.write("keep.eca", "not a source Clang could read\n");
  dir.mkdir("sub");
  // Other names of keep.c: a link to it, a linked directory, a hard link.
  std::filesystem::create_symlink("keep.c", dir.file("alias.c"));
  std::filesystem::create_directory_symlink(".", dir.file("lnk"));
  std::filesystem::create_hard_link(dir.file("keep.c"), dir.file("hard.c"));
  std::string absolute = dir.file("keep.c");
  struct Case {
    std::vector<std::string> args;
    std::string output; // as it will be written
    std::string source; // as given
  };
  const std::vector<Case> cases = {
      {{"eca", "keep.c", "-o", "keep.c"}, "keep.c", "keep.c"},
      {{"eca", "keep.c", "-o", "./keep.c"}, "./keep.c", "keep.c"},
      {{"eca", "./keep.c", "-o", "keep.c"}, "keep.c", "./keep.c"},
      {{"eca", "other.c", "keep.c", "-o", "sub/../keep.c"},
       "sub/../keep.c",
       "keep.c"},
      {{"eca", "keep.c", "-o", absolute}, absolute, "keep.c"},
      // The name gets ".eca" before it is compared.
      {{"eca", "keep.eca", "-o", "keep"}, "keep.eca", "keep.eca"},
      {{"vectors", "keep.c", "-o", "keep.c"}, "keep.c", "keep.c"},
      {{"vectors", "other.c", "./sub/../keep.c", "-o", "keep.c"},
       "keep.c",
       "./sub/../keep.c"},
      // The same file under another name, links followed.
      {{"eca", "keep.c", "-o", "alias.c"}, "alias.c", "keep.c"},
      {{"eca", "other.c", "keep.c", "-o", "lnk/keep.c"},
       "lnk/keep.c",
       "keep.c"},
      {{"vectors", "keep.c", "-o", "alias.c"}, "alias.c", "keep.c"},
      {{"vectors", "keep.c", "-o", "lnk/keep.c"}, "lnk/keep.c", "keep.c"},
      {{"vectors", "alias.c", "-o", "keep.c"}, "keep.c", "alias.c"},
      {{"vectors", "keep.c", "-o", "hard.c"}, "hard.c", "keep.c"},
  };
  for (const Case &c : cases) {
    RunResult run = runQuillon(c.args, dir.path());
    EXPECT_EQ(run.status, 1) << c.output;
    EXPECT_EQ(run.out, "") << c.output;
    EXPECT_EQ(run.err, "Error: output file " + c.output +
                           " would overwrite the source file " + c.source +
                           "; nothing is written\n");
    EXPECT_EQ(readFile(dir.file("keep.c")), oneIf);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("alias.c")));
  EXPECT_EQ(std::filesystem::hard_link_count(dir.file("keep.c")), 2u);
  EXPECT_EQ(namesIn(dir.path()),
            (std::set<std::string>{"alias.c", "hard.c", "keep.c", "keep.eca",
                                   "lnk", "other.c", "sub"}));
}

// A further file's own name can name a source too: refused before the first
// file is written.
TEST(Output, FurtherMetadataFileNamingASourceIsRefused) {
  TempDir dir;
  dir.write("a.c", oneIf);
  dir.write("b.c", "int y;\n");
  dir.write("b.c.eca", "int z;\n");
  RunResult run =
      runQuillon({"eca", "-o", "out.eca", "a.c", "b.c", "b.c.eca", "--", "-xc"},
                 dir.path());
  EXPECT_EQ(run.status, 1);
  // After Clang's progress lines for the three files.
  const std::string refusal = "Error: output file b.c.eca would overwrite the "
                              "source file b.c.eca; nothing is written\n";
  ASSERT_GE(run.err.size(), refusal.size()) << run.err;
  EXPECT_EQ(run.err.substr(run.err.size() - refusal.size()), refusal);
  EXPECT_EQ(readFile(dir.file("b.c.eca")), "int z;\n");
  EXPECT_FALSE(fileExists(dir.file("out.eca")));
}

// Also through a link: the source is read until the rewritten text is
// complete. Large enough that Clang maps the file rather than reading it.
TEST(Output, InstrumentMayRewriteItsSourceInPlace) {
  const std::string tail = "/*" + std::string(100000, '-') + "*/\n";
  for (const char *output : {"a.c", "alias.c", "lnk/a.c"}) {
    TempDir dir;
    dir.write("a.c", oneIf + tail);
    std::filesystem::create_symlink("a.c", dir.file("alias.c"));
    std::filesystem::create_directory_symlink(".", dir.file("lnk"));
    RunResult run = runInstrumentMcdc(dir, {"-o", output, "a.c"});
    EXPECT_EQ(run.status, 0) << output;
    EXPECT_EQ(run.err, "") << output;
    EXPECT_EQ(readFile(dir.file("a.c")), oneIfInstrumented + tail) << output;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("alias.c"))) << output;
    EXPECT_EQ(namesIn(dir.path()),
              (std::set<std::string>{"a.c", "alias.c", "lnk"}))
        << output;
  }
}

TEST(Output, InstrumentStopOnErrorWritesNothing) {
  TempDir dir;
  dir.write("good.c", oneIf);
  dir.write("bad.c", compileError);
  dir.write("old.c", "old\n");
  const std::vector<std::vector<std::string>> commands = {
      {"--stop-on-error", "bad.c", "-o", "new.c"},
      {"--stop-on-error", "bad.c", "-o", "old.c"},
      {"--stop-on-error", "bad.c", "--probe-dir=."},
      // The first source is fine, but the run fails on the second.
      {"--stop-on-error", "good.c", "bad.c"},
      {"--stop-on-error", "good.c", "missing.c"},
  };
  for (const auto &args : commands) {
    RunResult run = runInstrumentMcdc(dir, args);
    EXPECT_EQ(run.status, 1) << args[1];
    EXPECT_EQ(run.out, "") << args[1];
    EXPECT_NE(run.err.find("error"), std::string::npos) << run.err;
  }
  EXPECT_EQ(readFile(dir.file("old.c")), "old\n");
  EXPECT_EQ(namesIn(dir.path()),
            (std::set<std::string>{"bad.c", "good.c", "old.c"}));

  // Without errors the run writes as it always does.
  RunResult run =
      runInstrumentMcdc(dir, {"--stop-on-error", "good.c", "good.c"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, oneIfInstrumented + oneIfInstrumented);
  // Without the option a compile error changes nothing.
  run = runInstrumentMcdc(dir, {"good.c", "bad.c"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.substr(0, oneIfInstrumented.size()), oneIfInstrumented);
}

// A source that can't be read fails the run: an earlier output of the same
// name is left as it was, and the exit status keeps it from passing for a
// fresh one (`instrument ... -o out.c && cc out.c` stops).
TEST(Output, UnreadSourceFailsAndLeavesTheEarlierOutput) {
  TempDir dir;
  dir.mkdir("dir.c");
  const std::vector<std::string> commands[] = {
      withArgs(instrumentMcdc, {"-o", "out.c"}),
      withArgs(instrumentMcdc, {"--probe-dir=.", "-o", "out.c"}),
      {"eca", "-o", "out.c"},
      {"vectors", "-o", "out.c"},
  };
  for (const char *source : {"missing.c", "dir.c"}) {
    for (const auto &command : commands) {
      SCOPED_TRACE(command[0] + " " + source);
      dir.write("out.c", "earlier\n");
      RunResult run = runQuillon(withArgs(command, {source}), dir.path());
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(readFile(dir.file("out.c")), "earlier\n");
      EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"dir.c", "out.c"}));
    }
  }
}

// A disk too small for the output, holding the output of an earlier run.
class SmallDisk : public ::testing::Test {
protected:
  void SetUp() override {
    dir.mkdir("disk");
    disk = dir.file("disk");
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
      GTEST_SKIP() << "no 64 KiB tmpfs could be mounted here ("
                   << std::strerror(errno)
                   << "); the full-disk cases need to run as root";
    mounted = true;
  }
  void TearDown() override {
    if (mounted)
      umount2(disk.c_str(), MNT_DETACH);
  }

  TempDir dir;
  std::string disk;
  bool mounted = false;
};

TEST_F(SmallDisk, FailedWriteLeavesThePreviousFile) {
  std::string source = dir.write("sw.c", bigSwitch(3000));
  struct Case {
    std::vector<std::string> args;
    std::string output;
  };
  const std::vector<Case> cases = {
      {{"eca", source, "-o", "sw.eca"}, "sw.eca"},
      {{"eca", source, "-o", "sw"}, "sw.eca"},
      {{"vectors", source, "-o", "sw.json"}, "sw.json"},
      // -w: the switch is too large to probe, which instrument says.
      {withArgs(instrumentMcdc, {source, "-o", "sw.out.c", "--", "-w"}),
       "sw.out.c"},
  };
  for (const Case &c : cases) {
    std::string output = disk + "/" + c.output;
    std::ofstream(output) << "precious";
    RunResult run = runQuillon(c.args, disk);
    EXPECT_EQ(run.status, 1) << c.output;
    EXPECT_EQ(run.out, "") << c.output;
    EXPECT_EQ(run.err, "Error writing output file: " + c.output +
                           " No space left on device\n");
    EXPECT_EQ(readFile(output), "precious") << c.output;
    // No temporary file is left behind.
    EXPECT_EQ(namesIn(disk), std::set<std::string>{c.output});
    std::remove(output.c_str());
  }
}
