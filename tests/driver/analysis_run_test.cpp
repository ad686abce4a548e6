/*
 * Checks what the driver makes of a command line and its sources: output names, compile commands,
 * file identities, comment records, run status and CRC signatures. Many tests write small sources
 * into a TempDir and hand an argument list to analyse(), which parses it into the shared
 * options(), runs the Clang tool from inside that directory and returns the ResultSet to compare.
 * The options and the working directory belong to the whole process, so each run parses again and
 * goes back to the previous directory at its end.
 */
#include "driver_test_support.h"

#include "analysis/compile_arguments.h"
#include "analysis/signature.h"
#include "driver/analysis_run.h"
#include "support/test_support.h"

#include "clang/Frontend/FrontendActions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using drivertest::options;
using drivertest::parse;
using testsupport::referenceCrc;
using testsupport::TempDir;
using namespace quillon;

// Without an output name, the part of the source path after its last slash or backslash gets
// ".eca", so "src/" leaves the suffix alone. A given output name gets the suffix only when it has
// no dot: "result" becomes "result.eca", while "out.d/result" stays as it is because the dot in
// its directory counts too.
TEST(OutputName, Derivation) {
  struct Case {
    const char *output, *source, *expected;
  } cases[] = {
      {"", "src/foo.c", "foo.c.eca"},
      {"", "foo.c", "foo.c.eca"},
      {"", "work\\bar.cpp", "bar.cpp.eca"},
      {"", "src/", ".eca"},
      {"", "/abs/dir/x.cc", "x.cc.eca"},
      {"result", "src/foo.c", "result.eca"},
      {"result.json", "src/foo.c", "result.json"},
      {"out.d/result", "src/foo.c", "out.d/result"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(deriveOutputName(c.output, c.source), c.expected)
        << c.output << " " << c.source;
}

namespace {

// Runs a tool over a file with the program's adjusters followed by one that
// records the final compile command.
std::vector<std::string> compileCommandFor(const std::string &file) {
  std::vector<std::string> seen;
  clang::tooling::ClangTool tool(options().parser->getCompilations(), {file});
  addCompileArguments(tool, options());
  // Adjusters run in the order they were appended, so this one must come after
  // addCompileArguments() to see the finished command. It returns the arguments unchanged and so
  // only observes.
  tool.appendArgumentsAdjuster(
      [&seen](const clang::tooling::CommandLineArguments &args,
              llvm::StringRef) {
        seen = args;
        return args;
      });
  auto factory =
      clang::tooling::newFrontendActionFactory<clang::SyntaxOnlyAction>();
  // The adjusters are applied inside run(), so seen is empty until then. It would keep only the
  // last command if there were several, hence the single file.
  tool.run(factory.get());
  return seen;
}

} // namespace

TEST(CompileArguments, ExampleCommand) {
  TempDir dir;
  std::string file = dir.write("a.c", "int x;\n");
  ASSERT_TRUE(
      parse({"eca", "-I", "inc", "-D", "X=1", "-x", "c", "-m32", file}));
  // Must follow parse(), which clears extraCompilerArguments.
  appendFixedCompilerArguments(options());
  std::vector<std::string> command = compileCommandFor(file);
  // The compiler, "-xc" and the six arguments of the tail make eight. The check also keeps end() -
  // 6 below from reaching before the start of a shorter command.
  ASSERT_GE(command.size(), 8u);
  EXPECT_EQ(command[1], "-xc");
  std::vector<std::string> tail(command.end() - 6, command.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "-Qunused-arguments", "-fno-delayed-template-parsing",
                      "-Wno-everything", "-Iinc", "-DX=1", "-m32"}));
}

TEST(CompileArguments, AutoLanguageAndImacros) {
  TempDir dir;
  std::string file = dir.write("a.c", "int x;\n");
  ASSERT_TRUE(parse({"--imacros", "m.h", "-m64", file}));
  std::vector<std::string> command = compileCommandFor(file);
  // rfind with position 0 matches only at the start of the argument, so this rejects every
  // argument that begins with "-x": with the language left on auto, none may be forced.
  for (const std::string &arg : command)
    EXPECT_NE(arg.rfind("-x", 0), 0u) << arg;
  ASSERT_GE(command.size(), 2u);
  EXPECT_EQ(command[command.size() - 2], "-imacrosm.h");
  EXPECT_EQ(command.back(), "-m64");
}

namespace {

// Runs the analysis tool with the given arguments from inside a directory.
ResultSet analyse(const std::string &cwd, const std::vector<std::string> &args,
                  int *status = nullptr, ToolRunReport *report = nullptr) {
  char previous[4096];
  // EXPECT rather than ASSERT, here and below, because GoogleTest's fatal assertions can't be used
  // in a function that returns a value.
  EXPECT_NE(getcwd(previous, sizeof previous), nullptr);
  EXPECT_EQ(chdir(cwd.c_str()), 0);
  ResultSet results;
  if (parse(args)) {
    // front() needs at least one source path, so callers must name one in args.
    const std::string &first = options().parser->getSourcePathList().front();
    // Set before the run. "src/foo.c" gives true and "/tmp/foo.c" false; the empty test comes
    // first so that first[0] is a real character.
    results.firstSourceRelative = first.empty() || first[0] != '/';
    appendFixedCompilerArguments(options());
    int result = runClangTool(results, options(), report);
    if (status)
      *status = result;
  } else {
    // Marks the test as failed but goes on, so that the working directory is still restored. In
    // this case *status keeps the caller's value and the results stay empty.
    ADD_FAILURE() << "arguments rejected";
  }
  EXPECT_EQ(chdir(previous), 0);
  return results;
}

} // namespace

TEST(FileIdentity, DirectoryAndFileNameTable) {
  TempDir dir;
  const std::string source = "int main(void) { return 0; }\n";
  dir.write("src/foo.c", source);
  // The extra newline gives this foo.c another CRC than src/foo.c, so the signature shows which of
  // the two files was read.
  dir.write("foo.c", source + "\n");
  // Preprocessed files whose last line marker names their source.
  dir.write("build/foo.i", "# 1 \"src/foo.c\"\nint main(void) { return 0; }\n");
  dir.write("build/foo.ii", "# 1 \"foo.c\"\nint main() { return 0; }\n");
  dir.write("build/up.I", "# 1 \"src/foo.c\"\nint main(void) { return 0; }\n");
  // The marker names a file that doesn't exist, so the preprocessed file has to stand for itself.
  dir.write("build/lost.i", "# 1 \"nothere.c\"\nint x;\n");

  // A source named directly keeps its directory as typed, with the trailing slash; one found
  // through a line marker has the directory without it, "src" for build/foo.i. identityOf is the
  // file whose time and contents the result must carry.
  struct Case {
    std::string path, directory, fileName, identityOf;
  } cases[] = {
      {"src/foo.c", "src/", "foo.c", "src/foo.c"},
      {dir.file("src/foo.c"), dir.path() + "/src/", "foo.c", "src/foo.c"},
      {"foo.c", "", "foo.c", "foo.c"},
      {"build/foo.i", "src", "foo.c", "src/foo.c"},
      {"build/foo.ii", "", "foo.c", "foo.c"},
      {"build/up.I", "src", "foo.c", "src/foo.c"},
      {"build/lost.i", "build/", "lost.i", "build/lost.i"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    ResultSet results = analyse(dir.path(), {"eca", "-x", "c", c.path});
    ASSERT_EQ(results.files.size(), 1u);
    const FileResult &file = results.files[0];
    EXPECT_EQ(file.directory, c.directory);
    EXPECT_EQ(file.fileName, c.fileName);
    // For build/foo.i this is src/foo.c, so the time and CRC expected are those of the original
    // source, not of the preprocessed text that Clang parsed.
    std::string identity = dir.file(c.identityOf);
    EXPECT_EQ(file.modificationTime, testsupport::modificationTime(identity));
    EXPECT_EQ(file.signature, referenceCrc(testsupport::readFile(identity)));
    EXPECT_TRUE(file.decisions.empty());
  }
}

// A source without any bytes still yields a result with its name, and its signature is 0.
TEST(FileIdentity, EmptyFileKeepsSignatureZero) {
  TempDir dir;
  dir.write("empty.c", "");
  ResultSet results = analyse(dir.path(), {"eca", "empty.c"});
  ASSERT_EQ(results.files.size(), 1u);
  EXPECT_EQ(results.files[0].signature, 0u);
  EXPECT_EQ(results.files[0].fileName, "empty.c");
}

TEST(FileIdentity, EachSourcePathGetsItsOwnResult) {
  TempDir dir;
  dir.write("a.c", "int a;\n");
  dir.write("b.c", "int b;\n");
  // The results are expected in the order of the source paths.
  ResultSet results = analyse(dir.path(), {"eca", "a.c", "b.c"});
  ASSERT_EQ(results.files.size(), 2u);
  EXPECT_EQ(results.files[0].fileName, "a.c");
  EXPECT_EQ(results.files[1].fileName, "b.c");
}

TEST(FileIdentity, MainFileIsRecordedWhenOnlyAHeaderHasResults) {
  TempDir dir;
  dir.write("src/h.h", "static int h(int x) { return x > 1 ? 2 : 3; }\n");
  dir.write("src/nofn.c", "#include \"h.h\"\nint v;\n");
  ResultSet results =
      analyse(dir.path(), {"eca", "--parse-includes", "src/nofn.c"});
  ASSERT_EQ(results.files.size(), 2u);
  // The header comes first, with the one decision of its conditional expression. The main file has
  // no function of its own, yet must follow with its directory and signature.
  const FileResult &header = results.files[0];
  EXPECT_EQ(header.fileName, "h.h");
  EXPECT_EQ(header.decisions.size(), 1u);
  EXPECT_FALSE(header.mainFile);
  const FileResult &main = results.files[1];
  EXPECT_EQ(main.fileName, "nofn.c");
  EXPECT_EQ(main.directory, "src/");
  EXPECT_TRUE(main.mainFile);
  EXPECT_EQ(main.signature,
            referenceCrc(testsupport::readFile(dir.file("src/nofn.c"))));
  // The given output name goes to the main file. The header gets a name derived from its own,
  // placed in the same directory.
  EXPECT_EQ(metadataOutputNames(results, "out/out.eca"),
            (std::vector<std::string>{"out/h.h.eca", "out/out.eca"}));
}

TEST(Comments, RecordsWithSpellingPositionsAndOffsets) {
  TempDir dir;
  // Comment 1 at offset 0..10 on line 1; comment 2 starts at line 3 col 3.
  dir.write("c.c", "/* first */\nint x;\n  // second\nint y;\n");
  ResultSet results = analyse(dir.path(), {"eca", "--comments", "c.c"});
  ASSERT_EQ(results.files.size(), 1u);
  const FileResult &file = results.files[0];
  ASSERT_EQ(file.comments.size(), 2u);
  const CommentRecord &first = file.comments[0];
  EXPECT_EQ(first.text, "/* first */");
  EXPECT_EQ(first.location.firstLine, 1u);
  EXPECT_EQ(first.location.firstColumn, 1u);
  EXPECT_EQ(first.location.firstOffset, 0u);
  // The end is the position just past the comment.
  EXPECT_EQ(first.location.lastLine, 1u);
  // The comment is 11 characters long, so from column 1 and offset 0 the end lies at column 12 and
  // offset 11.
  EXPECT_EQ(first.location.lastColumn, 12u);
  EXPECT_EQ(first.location.lastOffset, 11u);
  EXPECT_EQ(first.location.fileId, 0);
  const CommentRecord &second = file.comments[1];
  EXPECT_EQ(second.text, "// second");
  EXPECT_EQ(second.location.firstLine, 3u);
  EXPECT_EQ(second.location.firstColumn, 3u);
  EXPECT_EQ(second.location.firstOffset, 21u);
  EXPECT_EQ(second.location.lastColumn, 12u);
  EXPECT_EQ(second.location.lastOffset, 30u);
}

TEST(Comments, FileWithoutCommentsHasNone) {
  TempDir dir;
  dir.write("n.c", "int x;\n");
  ResultSet results = analyse(dir.path(), {"eca", "--comments", "n.c"});
  ASSERT_EQ(results.files.size(), 1u);
  EXPECT_TRUE(results.files[0].comments.empty());
}

// Errors and missing sources give a nonzero status only with --stop-on-error or --strict-mode, and
// a mere warning only with --strict-mode. Showing the warnings doesn't change the status.
TEST(ToolResult, FailuresCountOnlyWhenAsked) {
  TempDir dir;
  dir.write("bad.c", "int f(void) { return undeclared; }\n");
  dir.write("warn.c", "int f(void) { int unused; return 0; }\n");
  struct Case {
    std::vector<std::string> args;
    bool fails;
  } cases[] = {
      {{"eca", "bad.c"}, false},
      {{"eca", "--show-warnings", "bad.c"}, false},
      {{"eca", "--stop-on-error", "bad.c"}, true},
      {{"eca", "--strict-mode", "bad.c"}, true},
      {{"eca", "--stop-on-error", "warn.c"}, false},
      {{"eca", "--strict-mode", "warn.c"}, true},
      {{"eca", "missing.c"}, false},
      {{"eca", "--stop-on-error", "missing.c"}, true},
  };
  for (const Case &c : cases) {
    // Starts nonzero, so a status that was never written can't pass for success.
    int status = -1;
    analyse(dir.path(), c.args, &status);
    EXPECT_EQ(status != 0, c.fails) << c.args[1] << " " << c.args.back();
  }
}

// What the run tells besides its status: sources Clang never got through,
// and units whose errors were hidden.
TEST(ToolResult, UnreadSourcesAndHiddenErrorsAreCounted) {
  TempDir dir;
  dir.write("bad.c", "int f(void) { return undeclared; }\n");
  dir.write("good.c", "int g(int a) { return a > 1; }\n");
  dir.write("bad.h", "int h(void) { return undeclared; }\n");
  // This unit has two errors, one from the header and one of its own, but the table expects 1 for
  // it: units are counted, not errors. A source named twice, as bad.c is after vectors, counts
  // twice.
  dir.write("inc.c", "#include \"bad.h\"\nint i(void) { return nor_this; }\n");
  // A directory with the name of a source exists but can't be read as one, so it counts as
  // unprocessed just like a missing file.
  dir.mkdir("dir.c");
  struct Case {
    std::vector<std::string> args;
    size_t unprocessed, hiddenErrors;
  } cases[] = {
      {{"eca", "good.c"}, 0, 0},
      {{"eca", "bad.c"}, 0, 1},
      {{"vectors", "bad.c", "good.c", "bad.c"}, 0, 2},
      {{"eca", "--parse-includes", "inc.c"}, 0, 1},
      {{"eca", "inc.c", "bad.c"}, 0, 2},
      // Shown, the errors are Clang's to tell.
      {{"eca", "--show-warnings", "bad.c"}, 0, 0},
      {{"eca", "--stop-on-error", "bad.c"}, 0, 0},
      {{"eca", "--strict-mode", "bad.c"}, 0, 0},
      {{"eca", "missing.c"}, 1, 0},
      {{"eca", "missing.c", "dir.c", "good.c"}, 2, 0},
      {{"vectors", "good.c", "dir.c", "bad.c"}, 1, 1},
  };
  for (const Case &c : cases) {
    // A fresh report for each case, so that no counts carry over from the run before.
    ToolRunReport report;
    analyse(dir.path(), c.args, nullptr, &report);
    std::string named;
    for (const std::string &arg : c.args)
      named += arg + " ";
    EXPECT_EQ(report.unprocessedSources, c.unprocessed) << named;
    EXPECT_EQ(report.unitsWithHiddenErrors, c.hiddenErrors) << named;
  }
}

TEST(Signature, CrcOfBuffersAndFiles) {
  const std::string check = "123456789";
  size_t count = check.size();
  EXPECT_EQ(crc32Update(reinterpret_cast<const unsigned char *>(check.data()),
                        &count),
            0xCBF43926u);
  // With a count of zero the CRC is 0 and a null buffer is allowed.
  count = 0;
  EXPECT_EQ(crc32Update(nullptr, &count), 0u);
  // Every length around the eight-byte steps, so each tail length is folded.
  std::string bytes;
  // The string grows by one byte per round, so lengths 1 to 40 are each checked against the
  // reference implementation.
  for (int i = 0; i < 40; ++i) {
    bytes += static_cast<char>(0xA5 ^ (i * 37));
    count = bytes.size();
    EXPECT_EQ(crc32Update(reinterpret_cast<const unsigned char *>(bytes.data()),
                          &count),
              referenceCrc(bytes))
        << "length " << count;
  }

  TempDir dir;
  // The pair is a status and a CRC: 0 with the CRC when the contents were signed, 5 with 0 when
  // they were not. For fileSignature() an empty file belongs to the second kind.
  EXPECT_EQ(fileSignature(dir.write("empty", "").c_str()),
            std::make_pair(5, 0u));
  EXPECT_EQ(fileSignature(dir.file("missing").c_str()), std::make_pair(5, 0u));
  EXPECT_EQ(fileSignature(dir.path().c_str()).first, 5);
  EXPECT_EQ(fileSignature(dir.write("check", check).c_str()),
            std::make_pair(0, 0xCBF43926u));
  // Spans several read chunks and ends in a partial one.
  std::string large;
  for (int i = 0; i < 300003; ++i)
    large += static_cast<char>((i * 7919) & 0xFF);
  EXPECT_EQ(fileSignature(dir.write("large", large).c_str()),
            std::make_pair(0, referenceCrc(large)));

  // The signature a filter's file is checked against: an empty file has the
  // CRC of no bytes; files without contents to read still have none.
  EXPECT_EQ(contentSignature(dir.file("empty").c_str()), std::make_pair(0, 0u));
  EXPECT_EQ(contentSignature(dir.file("missing").c_str()),
            std::make_pair(5, 0u));
  EXPECT_EQ(contentSignature(dir.path().c_str()), std::make_pair(5, 0u));
  EXPECT_EQ(contentSignature(dir.file("check").c_str()),
            std::make_pair(0, 0xCBF43926u));
}

TEST(Signature, OnlyRegularFilesAreSigned) {
  TempDir dir;
  std::string fifo = dir.file("pipe.c");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string target = dir.write("target.c", "123456789");
  // A symbolic link is judged by its target, so this one must give the signature of target.c
  // although it isn't a regular file itself.
  std::string link = dir.file("link.c");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  struct Case {
    std::string path;
    std::pair<int32_t, uint32_t> expected;
  } cases[] = {
      // Nobody writes to the pipe: opening it for reading would wait forever.
      {fifo, {5, 0u}},       {"/dev/null", {5, 0u}},   {"/dev/zero", {5, 0u}},
      {dir.path(), {5, 0u}}, {link, {0, 0xCBF43926u}},
  };
  for (const Case &c : cases) {
    // In a child with an alarm, so that a blocking open fails the case
    // instead of stalling the whole test binary.
    pid_t pid = fork();
    if (pid == 0) {
      // SIGALRM ends the child by default, so a call that blocks for ten seconds shows up in the
      // parent as a signalled child, reported as " blocked".
      alarm(10);
      // The child reports only through its exit code. _exit skips the exit handlers and stream
      // flushing inherited from the parent, which would otherwise run twice.
      _exit(fileSignature(c.path.c_str()) == c.expected &&
                    contentSignature(c.path.c_str()) == c.expected
                ? 0
                : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Both conditions are needed: WEXITSTATUS means something only for a child that exited
    // normally.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << c.path << (WIFSIGNALED(status) ? " blocked" : " wrong result");
  }
}

TEST(Signature, RangeContains) {
  auto range = [](uint32_t l1, uint32_t c1, uint32_t l2, uint32_t c2) {
    LocationRecord r;
    r.firstLine = l1;
    r.firstColumn = c1;
    r.lastLine = l2;
    r.lastColumn = c2;
    return r;
  };
  // The outer range is the second argument of rangeContains(), and its bounds are inclusive: a
  // range contains itself.
  LocationRecord outer = range(2, 5, 4, 10);
  EXPECT_TRUE(rangeContains(range(2, 5, 4, 10), outer));
  EXPECT_TRUE(rangeContains(range(3, 6, 3, 9), outer));
  EXPECT_FALSE(rangeContains(range(1, 6, 3, 9), outer));
  // Columns are compared independently of lines.
  EXPECT_FALSE(rangeContains(range(3, 1, 3, 9), outer));
  EXPECT_FALSE(rangeContains(range(3, 6, 4, 11), outer));
}
