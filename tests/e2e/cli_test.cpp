// The command line as a user meets it: banner, fatal errors, exit statuses.
#include "support/expected_json.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

struct PipeRun {
  testsupport::RunResult run;
  bool blocked = false;
};

// Runs the binary beside a watchdog: a run still going after the deadline
// is taken to wait on opening the named pipe, and is released by a writer
// that opens and closes the pipe at once (the reader then sees its end).
PipeRun runBesidePipe(const std::string &pipe,
                      const std::vector<std::string> &args,
                      const std::string &cwd) {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false, blocked = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    auto isDone = [&] { return done; };
    if (changed.wait_for(lock, std::chrono::seconds(20), isDone))
      return;
    blocked = true;
    while (!done) {
      int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0)
        close(fd);
      changed.wait_for(lock, std::chrono::milliseconds(100), isDone);
    }
  });
  testsupport::RunResult run = runQuillon(args, cwd);
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  changed.notify_all();
  watchdog.join();
  return {run, blocked};
}

int64_t fileTime(const std::string &path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? status.st_mtime : -1;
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
      {{"eca", "--filter=g.json", "a.c"},
       "Unknown command line argument '--filter=g.json'"},
      {{"--filter", "a.c"}, "Unknown command line argument '--filter'"},
      // LLVM registers these only when it first parses a command line.
      {{"--stats", "a.c"}, "Unknown command line argument '--stats'"},
      {{"eca", "--stats-json", "a.c"},
       "Unknown command line argument '--stats-json'"},
      {{"vectors", "--info-output-file=x", "a.c"},
       "Unknown command line argument '--info-output-file=x'"},
      {{"eca", "--track-memory", "a.c"},
       "Unknown command line argument '--track-memory'"},
      {{"instrument", "--mode=mcdc", "--rng-seed=1", "a.c"},
       "Unknown command line argument '--rng-seed=1'"},
      {{"--sort-timers", "a.c"},
       "Unknown command line argument '--sort-timers'"},
      {{"vectors", "--disable-symbolication", "a.c"},
       "Unknown command line argument '--disable-symbolication'"},
      {{"eca", "--color", "a.c"}, "Unknown command line argument '--color'"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[c.args.size() - 2]);
    expectFatal(runQuillon(c.args), c.phrase);
  }
}

// Options that may be given once: the refusal names the option as LLVM
// writes it, one dash before a one-letter name and two before a longer one
// (the target flags included), and the repetition that comes first.
TEST(CommandLine, RepeatedOptionsAreRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string option;
  } cases[] = {
      {{"-m32", "-m64", "a.c"}, "--m64"},
      {{"eca", "-m64", "-m64", "a.c"}, "--m64"},
      {{"-o", "a", "-o", "b", "a.c"}, "-o"},
      {{"-p", "a", "-p", "b", "a.c"}, "-p"},
      {{"vectors", "--show-warnings", "--show-warnings", "a.c"},
       "--show-warnings"},
      {{"instrument", "--mode=mcdc", "--filter=f", "--filter=g", "a.c"},
       "--filter"},
      {{"eca", "--strict-mode", "-x", "c", "--strict-mode", "-x", "c", "a.c"},
       "--strict-mode"},
  };
  for (const auto &c : cases) {
    auto run = runQuillon(c.args);
    EXPECT_EQ(run.status, 1) << c.option;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "QUILLON ERROR: quillon: for the " + c.option +
                           " option: may only occur zero or one times!\n\n\n");
  }
}

TEST(CommandLine, HelpListsTheTargetFlagsWhereverTheyAreTaken) {
  const std::vector<std::string> commands[] = {
      {"--help"},
      {"eca", "--help"},
      {"vectors", "--help"},
      {"instrument", "--help"},
  };
  for (const auto &command : commands) {
    auto run = runQuillon(command);
    EXPECT_EQ(run.status, 0) << command[0];
    for (const char *line :
         {"Select target environment:\n", "--m32 ", "- 32-bit target\n",
          "--m64 ", "- 64-bit target\n", "--extra-arg=<string>", "-p <string>"})
      EXPECT_NE(run.out.find(line), std::string::npos)
          << command[0] << " lacks " << line << "\n"
          << run.out;
    // The filter option only where it is taken.
    bool filter = run.out.find("--filter") != std::string::npos;
    EXPECT_EQ(filter, command[0] == "instrument") << command[0];
  }
}

// One output file holds one instrumented source; several sources go to
// standard output, one after the other.
TEST(CommandLine, InstrumentOutputFileTakesOneSource) {
  TempDir dir;
  const std::string a = "void x(void);\n"
                        "void f(int a, int b) {\n"
                        "  if (a && b) x();\n"
                        "}\n";
  const std::string b = "void y(void);\n"
                        "void g(int c, int d) {\n"
                        "  while (c || d) y();\n"
                        "}\n";
  dir.write("a.c", a);
  dir.write("b.c", b);
  const std::vector<std::string> refused[] = {
      {"-o", "b.c", "a.c", "b.c"},
      {"a.c", "b.c", "-o", "out.c", "--probe-dir=pd"},
  };
  for (const auto &args : refused) {
    std::vector<std::string> command = {"instrument", "--mode=mcdc"};
    command.insert(command.end(), args.begin(), args.end());
    auto run = runQuillon(command, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(
        run.err,
        "QUILLON ERROR: quillon: for the -o option: instrument writes one "
        "output file, so it takes one source path (2 given); without -o "
        "every instrumented source goes to standard output\n\n\n");
    EXPECT_EQ(testsupport::readFile(dir.file("b.c")), b);
    EXPECT_FALSE(testsupport::fileExists(dir.file("out.c")));
    EXPECT_FALSE(testsupport::fileExists(dir.file("pd")));
  }

  // The plain probe around each leaf.
  auto probe = [](const std::string &leaf) {
    return "((" + leaf + ") ? (kv7__alpha(),1) : (kv7__beta(),0))";
  };
  const std::string aOut = "void x(void);\n"
                           "void f(int a, int b) {\n"
                           "  if (" +
                           probe("a") + " && " + probe("b") + ") x();\n}\n";
  const std::string bOut = "void y(void);\n"
                           "void g(int c, int d) {\n"
                           "  while (" +
                           probe("c") + " || " + probe("d") + ") y();\n}\n";
  auto both =
      runQuillon({"instrument", "--mode=mcdc", "a.c", "b.c"}, dir.path());
  EXPECT_EQ(both.status, 0);
  EXPECT_EQ(both.out, aOut + bOut);

  auto one = runQuillon({"instrument", "--mode=mcdc", "-o", "out.c", "a.c"},
                        dir.path());
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(testsupport::readFile(dir.file("out.c")), aOut);
}

TEST(CommandLine, InstrumentWithoutModeSaysWhichOption) {
  auto run = runQuillon({"instrument", "a.c"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("--mode option: must be specified at least once!"),
            std::string::npos)
      << run.err;
}

// Whether LLVM's parser hands its refusal to the options parser or writes it
// to standard error itself, the refusal is the reason of the one fatal error
// line: "QUILLON ERROR: ", the parser's lines (each ending in a line end),
// then the empty line of the parser's errors and that of the handler.
TEST(CommandLine, ParserRefusalIsTheReason) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"instrument", "t.c"},
       "quillon: for the --mode option: must be specified at least once!\n"},
      {{"eca", "--comment", "t.c"},
       "quillon: Unknown command line argument '--comment'.  Try: 'quillon "
       "--help'\nquillon: Did you mean '--comments'?\n"},
      {{"instrument", "--mode=mcdc", "-x", "cpp", "t.c"},
       "quillon: for the -x option: Cannot find option named 'cpp'!\n"},
      {{"instrument", "--mode=mcdc", "--num-arg-probes=abc", "t.c"},
       "quillon: for the --num-arg-probes option: 'abc' value invalid for "
       "uint argument!\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[1]);
    auto run = runQuillon(c.args, "", "quillon");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "QUILLON ERROR: " + c.message + "\n\n");
  }
}

TEST(CommandLine, MissingSourceFailsTheRun) {
  TempDir dir;
  auto plain = runQuillon({"eca", "missing.c"}, dir.path());
  EXPECT_EQ(plain.status, 1);
  EXPECT_FALSE(testsupport::fileExists(dir.file("missing.c.eca")));
  auto strict = runQuillon({"eca", "--stop-on-error", "missing.c"}, dir.path());
  EXPECT_EQ(strict.status, 1);
  auto vectors =
      runQuillon({"vectors", "--strict-mode", "missing.c"}, dir.path());
  EXPECT_EQ(vectors.status, 1);
  EXPECT_EQ(vectors.out, "");
}

namespace {

enum class Unread { Missing, Directory, NoPermission };

// Clang's words for a source it can't read, given as the absolute path the
// tool makes of it, and the tool's closing line.
std::string cannotRead(Unread kind, const std::string &path) {
  std::string said;
  switch (kind) {
  case Unread::Missing:
    said = "error: no such file or directory: '" + path +
           "'\nerror: no input files\nerror: unable to handle compilation, "
           "expected exactly one compiler job in ''\n";
    break;
  case Unread::Directory:
    said = "error: error reading '" + path +
           "': Is a directory\n"
           "1 error generated.\n";
    break;
  case Unread::NoPermission:
    said = "error: error reading '" + path +
           "': Permission denied\n"
           "1 error generated.\n";
    break;
  }
  return said + "Error while processing " + path + ".\n";
}

// Runs eca, vectors and instrument on the unreadable source `bad`, alone
// and before a good source: each run fails with Clang's report alone on
// standard error, while the good source gives exactly what it gives alone.
void expectUnreadSourceFails(const TempDir &dir, const std::string &bad,
                             Unread kind) {
  dir.write("good.c", "int f(int a, int b) {\n"
                      "  if (a && b)\n"
                      "    return 1;\n"
                      "  return 0;\n"
                      "}\n");
  // The tool names sources by the directory the run starts in.
  std::string home = std::filesystem::canonical(dir.path()).string() + "/";
  std::string badPath = home + bad;
  auto probe = [](const std::string &leaf) {
    return "((" + leaf + ") ? (kv7__alpha(),1) : (kv7__beta(),0))";
  };
  const std::string instrumented = "int f(int a, int b) {\n"
                                   "  if (" +
                                   probe("a") + " && " + probe("b") +
                                   ")\n"
                                   "    return 1;\n"
                                   "  return 0;\n"
                                   "}\n";
  auto metadata =
      expected::fileIdentity(dir.file("good.c"), "", "good.c", "%08X");
  metadata.push_back(
      {"decisions", expected::array({expected::workedExampleDecision()})});
  const std::string goodMetadata =
      expected::document(expected::object(metadata));
  const std::string goodReport =
      runQuillon({"vectors", "good.c"}, dir.path()).out;
  ASSERT_NE(goodReport, "");

  const std::vector<std::string> commands[] = {
      {"eca"}, {"vectors"}, {"instrument", "--mode=mcdc"}};
  for (const auto &command : commands) {
    SCOPED_TRACE(command[0] + " " + bad);
    std::remove(dir.file("good.c.eca").c_str());
    auto alone = command;
    alone.push_back(bad);
    auto run = runQuillon(alone, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, cannotRead(kind, badPath));

    auto beside = alone;
    beside.push_back("good.c");
    run = runQuillon(beside, dir.path());
    EXPECT_EQ(run.status, 1);
    // vectors reports good.c, the one source it could read.
    std::string unreported = command[0] == "vectors"
                                 ? "Warning: vectors reports one source file "
                                   "only; not reported: " +
                                       bad + "\n"
                                 : "";
    EXPECT_EQ(run.err, "[1/2] Processing file " + badPath + ".\n" +
                           cannotRead(kind, badPath) +
                           "[2/2] Processing file " + home + "good.c.\n" +
                           unreported);
    if (command[0] == "eca") {
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(testsupport::readFile(dir.file("good.c.eca")), goodMetadata);
    } else if (command[0] == "vectors") {
      EXPECT_EQ(run.out, goodReport);
    } else {
      EXPECT_EQ(run.out, instrumented);
    }
  }
  EXPECT_FALSE(testsupport::fileExists(dir.file(bad + ".eca")));
}

} // namespace

TEST(CommandLine, SourceThatIsMissingOrADirectoryFailsTheRun) {
  TempDir dir;
  expectUnreadSourceFails(dir, "missing.c", Unread::Missing);
  dir.mkdir("dir.c");
  expectUnreadSourceFails(dir, "dir.c", Unread::Directory);
}

TEST(CommandLine, SourceWithoutReadPermissionFailsTheRun) {
  TempDir dir;
  std::string path = dir.write("locked.c", "int x;\n");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  int fd = open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    close(fd);
    GTEST_SKIP() << "this user reads a file without read permission";
  }
  expectUnreadSourceFails(dir, "locked.c", Unread::NoPermission);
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
  // Suppressed by default: nothing of Clang's reaches standard error, only
  // the line that says the source had errors.
  EXPECT_EQ(runQuillon({"eca", "bad.c"}, dir.path()).err,
            "AST contains errors. Please try running with --show-warnings\n");
}

TEST(CommandLine, UnresolvedPreprocessedSourceWarnsOnStandardOutput) {
  TempDir dir;
  dir.write("build/lost.i", "# 1 \"src\\\\nothere.c\"\nint x;\n");
  auto run = runQuillon({"eca", "build/lost.i"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "Warning: Could not resolve original source file: src/nothere.c\n");
}

// A source given as a named pipe is read once, by Clang; the signature is
// that of a file that can't be signed, and the run never waits on the pipe.
TEST(CommandLine, NamedPipeSourceIsReadOnce) {
  TempDir dir;
  std::string pipe = dir.file("ff.c");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string source = "int f(int a, int b) {\n"
                             "  if (a && b)\n"
                             "    return 1;\n"
                             "  return 0;\n"
                             "}\n";
  std::thread writer([&] {
    int fd = open(pipe.c_str(), O_WRONLY);
    if (fd >= 0) {
      ssize_t ignored = write(fd, source.data(), source.size());
      (void)ignored;
      close(fd);
    }
  });
  int64_t before = fileTime(pipe);
  PipeRun piped = runBesidePipe(pipe, {"eca", "ff.c"}, dir.path());
  // Releases the writer when the run never opened the pipe.
  int release = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  writer.join();
  close(release);

  EXPECT_FALSE(piped.blocked);
  EXPECT_EQ(piped.run.status, 0);
  EXPECT_EQ(piped.run.err, "");
  std::string eca = testsupport::readFile(dir.file("ff.c.eca"));
  EXPECT_NE(eca.find("\t\"directory\" : \"\",\n"
                     "\t\"filename\" : \"ff.c\",\n"
                     "\t\"modified\" : "),
            std::string::npos)
      << eca;
  // The pipe's time moves when it is written; the run saw one in between.
  size_t at = eca.find("\"modified\" : ");
  ASSERT_NE(at, std::string::npos);
  int64_t modified = std::stoll(eca.substr(at + 13));
  EXPECT_GE(modified, before);
  EXPECT_LE(modified, fileTime(pipe));
  EXPECT_NE(eca.find("\t\"signature\" : \"00000000\",\n"), std::string::npos)
      << eca;
  EXPECT_NE(eca.find("\"token\" : \"IF_THEN_STMT\""), std::string::npos);
}

TEST(CommandLine, FilterListingNamedPipeFailsWithoutWaiting) {
  TempDir dir;
  dir.write("t.c", "int t(int a) { return a > 0; }\n");
  std::string pipe = dir.file("ff.c");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  dir.write("f.json", "{\"filetype\": \"KV7_COVERAGE_GAPS\", "
                      "\"format_version\": \"1\", \"files\": [{\"file\": "
                      "\"ff.c\", \"signature\": \"00000000\", "
                      "\"coverage_metric\": \"MCDC\"}]}");
  PipeRun piped = runBesidePipe(
      pipe, {"instrument", "--mode=mcdc", "--filter=f.json", "t.c"},
      dir.path());
  EXPECT_FALSE(piped.blocked);
  EXPECT_EQ(piped.run.status, 1);
  EXPECT_EQ(piped.run.out, "");
  EXPECT_EQ(piped.run.err,
            "Could not find file " + pipe +
                "\nJSON filter parsing error in line 0: End reached "
                "prematurely\n");
}
