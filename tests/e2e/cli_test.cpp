// The command line as a user meets it: banner, fatal errors, exit statuses.
#include "support/test_support.h"

#include <gtest/gtest.h>

using testsupport::runQuillon;
using testsupport::TempDir;

namespace {

// A fatal error: one "QUILLON ERROR: " line block ending in an empty line.
void expectFatal(const testsupport::RunResult &run, const std::string &phrase) {
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  const std::string prefix = "QUILLON ERROR: ";
  size_t at = run.err.find(prefix);
  ASSERT_NE(at, std::string::npos) << run.err;
  EXPECT_NE(run.err.find(phrase, at), std::string::npos) << run.err;
  ASSERT_GE(run.err.size(), 2u);
  EXPECT_EQ(run.err.substr(run.err.size() - 2), "\n\n") << run.err;
  EXPECT_EQ(run.err.find(prefix, at + 1), std::string::npos);
}

} // namespace

TEST(CommandLine, VersionBanner) {
  auto run = runQuillon({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const std::string first =
      "quillon, version 2.16.9 N 473d6d3d, Clang 17.0.3\r\n";
  ASSERT_EQ(run.out.compare(0, first.size(), first), 0) << run.out;
  std::string rest = run.out.substr(first.size());
  size_t end = rest.find("\r\n");
  ASSERT_NE(end, std::string::npos);
  EXPECT_GT(end, 0u);
  EXPECT_EQ(rest.substr(end), "\r\n\r\n");
}

TEST(CommandLine, NoArgumentNamesTheProgramAsTyped) {
  auto run = runQuillon({}, "", "./tools/quillon-as-typed");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "QUILLON ERROR: Not enough positional command line arguments "
            "specified!\nMust specify at least 1 positional argument: See: "
            "./tools/quillon-as-typed --help\n\n");
}

TEST(CommandLine, ParserRejections) {
  struct Case {
    std::vector<std::string> args;
    std::string phrase;
  } cases[] = {
      {{"instrument", "a.c"}, "QUILLON ERROR: "},
      {{"--comments", "a.c"}, "Unknown command line argument '--comments'"},
      {{"eca", "--num-arg-probes=3", "a.c"},
       "Unknown command line argument '--num-arg-probes=3'"},
      {{"eca", "-Idir", "a.c"}, "Unknown command line argument '-Idir'"},
      {{"-m32", "-m64", "a.c"},
       "quillon: for the -m64 option: may only occur zero or one times!\n"},
      {{"-o", "a", "-o", "b", "a.c"},
       "for the -o option: may only occur zero or one times!\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    expectFatal(runQuillon(c.args), c.phrase);
  }
}

TEST(CommandLine, InstrumentWithoutModeSaysWhichOption) {
  auto run = runQuillon({"instrument", "a.c"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("--mode option: must be specified at least once!"),
            std::string::npos)
      << run.err;
}

TEST(CommandLine, MissingSourceCountsOnlyWhenAsked) {
  TempDir dir;
  auto plain = runQuillon({"eca", "missing.c"}, dir.path());
  EXPECT_EQ(plain.status, 0);
  EXPECT_FALSE(testsupport::fileExists(dir.file("missing.c.eca")));
  auto strict = runQuillon({"eca", "--stop-on-error", "missing.c"}, dir.path());
  EXPECT_EQ(strict.status, 1);
  auto vectors =
      runQuillon({"vectors", "--strict-mode", "missing.c"}, dir.path());
  EXPECT_EQ(vectors.status, 1);
  EXPECT_EQ(vectors.out, "");
}

TEST(CommandLine, CompileErrorsCountOnlyWhenAsked) {
  TempDir dir;
  dir.write("bad.c", "int f(void) { return undeclared; }\n");
  dir.write("warn.c", "int f(void) { int unused; return 0; }\n");
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"eca", "bad.c"}, 0},
      {{"bad.c"}, 0},
      {{"eca", "--stop-on-error", "bad.c"}, 1},
      {{"eca", "--strict-mode", "bad.c"}, 1},
      {{"eca", "--show-warnings", "warn.c"}, 0},
      {{"eca", "--strict-mode", "warn.c"}, 1},
  };
  for (const auto &c : cases) {
    auto run = runQuillon(c.args, dir.path());
    EXPECT_EQ(run.status, c.status) << c.args[0] << " " << c.args.back();
  }
  // Suppressed by default: nothing of Clang's reaches standard error.
  EXPECT_EQ(runQuillon({"eca", "bad.c"}, dir.path()).err, "");
}

TEST(CommandLine, UnresolvedPreprocessedSourceWarnsOnStandardOutput) {
  TempDir dir;
  dir.write("build/lost.i", "# 1 \"src\\\\nothere.c\"\nint x;\n");
  auto run = runQuillon({"eca", "build/lost.i"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "Warning: Could not resolve original source file: src/nothere.c\n");
}
