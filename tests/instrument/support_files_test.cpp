/*
 * Checks the generator of the kv7pp.h and kv7pp.c support files: the texts built for a number of
 * gamma/delta pairs, the writing of both files into a directory, and the lock and the scans of old
 * files that this relies on. Two literals for a count of two serve as reference for texts and
 * files alike. Tests about killed or competing writers fork children whose exit status carries the
 * result of writeProbeSupportFiles: 0 for success, 5 for refusal or failure.
 */
#include "instrument/support_files.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillon;
using testsupport::fileExists;
using testsupport::readFile;
using testsupport::TempDir;

namespace {

// Expected source for two pairs, 618 bytes long. The blank lines before the gamma and delta blocks
// stay even when a block is empty. Other tests cut this text at fixed offsets, so a change of its
// length shifts what those cuts hit.
const char *const sourceTwo =
    "#if defined(__GNUC__) /* GCC compiler */\n"
    "#define FCN_ATTR  __attribute__ ((noinline, used, section(\"kv7pp\")))\n"
    "#define ASM(__arg) __asm__ (__arg)\n"
    "#elif defined(__TASKING__) || defined(__DCC__)  /* TASKING and Diab "
    "compiler */\n"
    "#define FCN_ATTR  __noinline\n"
    "#define ASM(__arg) __asm (__arg)\n"
    "#else\n"
    "#define FCN_ATTR\n"
    "#define ASM(__arg) asm (__arg)\n"
    "#endif\n"
    "\n"
    "FCN_ATTR void kv7__alpha(void) { ASM(\"\"); }\n"
    "FCN_ATTR void kv7__beta(void) { ASM(\"\"); }\n"
    "\n"
    "FCN_ATTR void kv7__gamma0(void) { ASM(\"\"); }\n"
    "FCN_ATTR void kv7__gamma1(void) { ASM(\"\"); }\n"
    "\n"
    "FCN_ATTR void kv7__delta0(void) { ASM(\"\"); }\n"
    "FCN_ATTR void kv7__delta1(void) { ASM(\"\"); }\n";

const char *const headerTwo =
    "#ifndef KV7PP_H__\n"
    "#define KV7PP_H__\n"
    "\n"
    "#ifdef __cplusplus\n"
    "extern \"C\"\n"
    "{\n"
    "#endif\n"
    "\n"
    "void kv7__alpha(void);\n"
    "void kv7__beta(void);\n"
    "\n"
    "void kv7__gamma0(void);\n"
    "void kv7__gamma1(void);\n"
    "\n"
    "void kv7__delta0(void);\n"
    "void kv7__delta1(void);\n"
    "\n"
    "#define kv7_pp(v__, x__)  ((x__), (v__))\n"
    "#define kv7_pcc(c__)  ((c__) ? kv7__alpha() : kv7__beta())\n"
    "#define kv7_pccn(c__, x__)  ((c__) ? kv7__alpha() : (kv7__beta(), "
    "(x__)))\n"
    "\n"
    "#ifdef __cplusplus\n"
    "}\n"
    "#endif\n"
    "\n"
    "#endif /* KV7PP_H__ */\n";

// Runs the operation in a child process; returns its pid. Given a start
// pipe, the child waits until every write end of it is closed, so that
// several children can be released at once.
pid_t writeInChild(const std::string &dir, uint32_t n,
                   const int *start = nullptr) {
  pid_t pid = fork();
  if (pid == 0) {
    alarm(60); // a stuck child must not hang the test run
    if (start) {
      // Nothing is written to the pipe; the read below ends at end of file. That can't come while
      // the child's own inherited copy of the write end is open.
      close(start[1]);
      char byte;
      while (read(start[0], &byte, 1) > 0) {
      }
    }
    // A return would run the rest of the test a second time in the child, destructors included.
    // The results 0 and 5 fit in the eight bits of an exit status.
    _exit(writeProbeSupportFiles(dir, n));
  }
  return pid;
}

// Reaps the child. One ended by a signal, such as its alarm, gives -1, which no test expects as a
// result.
int waitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes the support files that are not empty.
void writeSupportFiles(const TempDir &dir, const std::string &header,
                       const std::string &source) {
  if (!header.empty())
    dir.write("kv7pp.h", header);
  if (!source.empty())
    dir.write("kv7pp.c", source);
}

// Restores the working directory when the test ends.
class InDirectory {
public:
  explicit InDirectory(const std::string &dir) {
    char buffer[4096];
    previous = getcwd(buffer, sizeof buffer) ? buffer : "/";
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~InDirectory() { EXPECT_EQ(chdir(previous.c_str()), 0); }

private:
  std::string previous;
};

} // namespace

TEST(ProbeSupportTexts, TwoPairsByteForByte) {
  EXPECT_EQ(probeSourceText(2), sourceTwo);
  EXPECT_EQ(probeHeaderText(2), headerTwo);
}

TEST(ProbeSupportTexts, NoPairEndsWithEmptyLines) {
  std::string source = probeSourceText(0);
  // Without pairs the separators close up: the end of the beta line, the blank line before the
  // gammas and the one before the deltas. The header has one more, before the macros.
  const std::string tail = "FCN_ATTR void kv7__beta(void) { ASM(\"\"); }\n\n\n";
  ASSERT_GT(source.size(), tail.size());
  EXPECT_EQ(source.substr(source.size() - tail.size()), tail);
  std::string header = probeHeaderText(0);
  EXPECT_NE(header.find("void kv7__beta(void);\n\n\n\n#define kv7_pp("),
            std::string::npos);
  EXPECT_EQ(header.find("gamma"), std::string::npos);
}

TEST(ProbeSupportTexts, Sizes) {
  struct Row {
    uint32_t n;
    size_t source;
    size_t header;
  };
  // A pair with one-digit numbers adds two lines of 45 bytes to the source and two of 24 to the
  // header: 438 + 6 * 90 = 978, 352 + 6 * 48 = 640.
  for (const Row &row :
       std::vector<Row>{{0, 438, 352}, {1, 528, 400}, {6, 978, 640}}) {
    EXPECT_EQ(probeSourceText(row.n).size(), row.source) << row.n;
    EXPECT_EQ(probeHeaderText(row.n).size(), row.header) << row.n;
  }
}

TEST(ProbeSupportTexts, NumbersAreDecimalWithoutLeadingZeros) {
  // Numbering starts at 0, so ten pairs end at gamma9 and the eleventh is the first with two
  // digits.
  std::string ten = probeHeaderText(10);
  EXPECT_NE(ten.find("void kv7__gamma9(void);\n\nvoid kv7__delta0(void);"),
            std::string::npos);
  EXPECT_EQ(ten.find("gamma10"), std::string::npos);
  std::string eleven = probeSourceText(11);
  EXPECT_NE(eleven.find("FCN_ATTR void kv7__gamma9(void) { ASM(\"\"); }\n"
                        "FCN_ATTR void kv7__gamma10(void) { ASM(\"\"); }\n\n"),
            std::string::npos);
  EXPECT_NE(eleven.find("kv7__delta10(void) { ASM(\"\"); }\n"),
            std::string::npos);
}

TEST(WriteProbeSupportFiles, WritesBothFilesAndRemovesTheLock) {
  TempDir dir;
  EXPECT_EQ(writeProbeSupportFiles(dir.path(), 2), 0);
  EXPECT_EQ(readFile(dir.file("kv7pp.c")), sourceTwo);
  EXPECT_EQ(readFile(dir.file("kv7pp.h")), headerTwo);
  EXPECT_FALSE(fileExists(dir.file("probe.lock")));
}

TEST(WriteProbeSupportFiles, CreatesMissingDirectoryWithParents) {
  TempDir dir;
  std::string target = dir.file("out/probes");
  EXPECT_EQ(writeProbeSupportFiles(target, 2), 0);
  EXPECT_EQ(readFile(target + "/kv7pp.h"), headerTwo);
  EXPECT_FALSE(fileExists(target + "/probe.lock"));
}

TEST(WriteProbeSupportFiles, TrailingSlashAndEmptyDirectory) {
  TempDir dir;
  EXPECT_EQ(writeProbeSupportFiles(dir.path() + "/", 2), 0);
  EXPECT_EQ(readFile(dir.file("kv7pp.c")), sourceTwo);

  TempDir current;
  // Declared after the TempDir and so destroyed first: the process leaves the directory before its
  // owner goes.
  InDirectory inside(current.path());
  // An empty name means the current directory; joining it with a slash would lead to the root.
  EXPECT_EQ(writeProbeSupportFiles("", 2), 0);
  EXPECT_EQ(readFile(current.file("kv7pp.c")), sourceTwo);
  EXPECT_EQ(readFile(current.file("kv7pp.h")), headerTwo);
  EXPECT_FALSE(fileExists(current.file("probe.lock")));
}

TEST(WriteProbeSupportFiles, ReplacesLargerFilesWhenExact) {
  TempDir dir;
  ASSERT_EQ(writeProbeSupportFiles(dir.path(), 9), 0);
  EXPECT_EQ(writeProbeSupportFiles(dir.path(), 2), 0);
  EXPECT_EQ(readFile(dir.file("kv7pp.c")), sourceTwo);
  EXPECT_EQ(readFile(dir.file("kv7pp.h")), headerTwo);
}

TEST(WriteProbeSupportFiles, GrowNeverShrinks) {
  TempDir dir;
  ASSERT_EQ(writeProbeSupportFiles(dir.path(), 2), 0);
  // Grow takes the larger of the declared and the requested count: 2 and 1 stay at 2, then 3 gives
  // 3.
  EXPECT_EQ(writeProbeSupportFiles(dir.path(), 1, ProbeWrite::Grow), 0);
  EXPECT_EQ(readFile(dir.file("kv7pp.h")), headerTwo);
  EXPECT_EQ(writeProbeSupportFiles(dir.path(), 3, ProbeWrite::Grow), 0);
  EXPECT_EQ(readFile(dir.file("kv7pp.h")), probeHeaderText(3));
  EXPECT_EQ(readFile(dir.file("kv7pp.c")), probeSourceText(3));
  EXPECT_FALSE(fileExists(dir.file("probe.lock")));
}

// Sources instrumented earlier may use any pair that either file still
// declares, so the one that survived sets the least count.
TEST(WriteProbeSupportFiles, GrowKeepsThePairsOfTheFileLeft) {
  struct Row {
    const char *name;
    std::string header; // empty: no such file
    std::string source;
  };
  // The cut header stops at byte 200, after both gammas but within the delta1 line; the cut source
  // stops at byte 600 of 618, inside its last line. The request is for 1, so the count of 2 has to
  // come from the file left whole.
  const std::vector<Row> rows = {
      {"source missing", headerTwo, ""},
      {"header missing", "", sourceTwo},
      {"header cut short", std::string(headerTwo).substr(0, 200), sourceTwo},
      {"source cut short", headerTwo, std::string(sourceTwo).substr(0, 600)},
  };
  for (const Row &row : rows) {
    TempDir dir;
    writeSupportFiles(dir, row.header, row.source);
    EXPECT_EQ(writeProbeSupportFiles(dir.path(), 1, ProbeWrite::Grow), 0)
        << row.name;
    EXPECT_EQ(readFile(dir.file("kv7pp.c")), sourceTwo) << row.name;
    EXPECT_EQ(readFile(dir.file("kv7pp.h")), headerTwo) << row.name;
    EXPECT_FALSE(fileExists(dir.file("probe.lock"))) << row.name;
    EXPECT_FALSE(fileExists(dir.file("kv7pp.c.tmp"))) << row.name;
    EXPECT_FALSE(fileExists(dir.file("kv7pp.h.tmp"))) << row.name;
  }
}

TEST(WriteProbeSupportFiles, GrowRegeneratesFilesThatDisagree) {
  TempDir dir;
  dir.write("kv7pp.h", headerTwo);
  dir.write("kv7pp.c", probeSourceText(3));
  // Both files are complete but differ. The source's 3 wins over the header's 2 and the requested
  // 1, since code may already call the third pair.
  EXPECT_EQ(writeProbeSupportFiles(dir.path(), 1, ProbeWrite::Grow), 0);
  EXPECT_EQ(readFile(dir.file("kv7pp.c")), probeSourceText(3));
  EXPECT_EQ(readFile(dir.file("kv7pp.h")), probeHeaderText(3));
}

TEST(WriteProbeSupportFiles, CountBeyondTheLimitIsRefusedUntouched) {
  TempDir dir;
  ASSERT_EQ(writeProbeSupportFiles(dir.path(), 2), 0);
  // The first count past the limit, and the largest uint32_t, where adding one would wrap to 0.
  // Grow refuses them too, though the files on disk declare a valid count.
  for (uint32_t n : {maxProbePairs + 1, 4294967295u}) {
    EXPECT_EQ(writeProbeSupportFiles(dir.path(), n), 5) << n;
    EXPECT_EQ(writeProbeSupportFiles(dir.path(), n, ProbeWrite::Grow), 5) << n;
  }
  EXPECT_EQ(readFile(dir.file("kv7pp.h")), headerTwo);
  EXPECT_FALSE(fileExists(dir.file("probe.lock")));
}

TEST(WriteProbeSupportFiles, LargestCountIsWritten) {
  TempDir dir;
  ASSERT_EQ(writeProbeSupportFiles(dir.path(), maxProbePairs), 0);
  EXPECT_EQ(declaredProbeCount(dir.file("kv7pp.h"), dir.file("kv7pp.c")),
            maxProbePairs);
}

// A writer killed halfway through a file (here by the file size limit)
// leaves the files as they were, and the lock file it held stops no one.
TEST(WriteProbeSupportFiles, KilledWriterLeavesTheOldFiles) {
  TempDir dir;
  ASSERT_EQ(writeProbeSupportFiles(dir.path(), 2), 0);
  pid_t child = fork();
  if (child == 0) {
    alarm(60);
    // At 100 pairs the source passes 9000 bytes and the header 5000, so a write crosses the
    // 1000-byte limit and the kernel sends SIGXFSZ, which ends the process. The limit applies to
    // the child alone.
    struct rlimit limit = {1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(writeProbeSupportFiles(dir.path(), 100));
  }
  int status = 0;
  // Not waitFor, which would turn the signal into -1 and hide which one it was.
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(readFile(dir.file("kv7pp.c")), sourceTwo);
  EXPECT_EQ(readFile(dir.file("kv7pp.h")), headerTwo);

  EXPECT_EQ(writeProbeSupportFiles(dir.path(), 3, ProbeWrite::Grow), 0);
  EXPECT_EQ(readFile(dir.file("kv7pp.c")), probeSourceText(3));
  EXPECT_EQ(readFile(dir.file("kv7pp.h")), probeHeaderText(3));
  EXPECT_FALSE(fileExists(dir.file("probe.lock")));
}

TEST(WriteProbeSupportFiles, FailedSourceLeavesHeaderAlone) {
  TempDir dir;
  dir.write("kv7pp.h", "old header\n");
  // A file can't replace a directory, so putting the source in place fails. The old header shows
  // that the source goes first.
  dir.mkdir("kv7pp.c");
  EXPECT_EQ(writeProbeSupportFiles(dir.path(), 2), 5);
  EXPECT_EQ(readFile(dir.file("kv7pp.h")), "old header\n");
  EXPECT_FALSE(fileExists(dir.file("probe.lock")));
}

// Both files are written before either replaces its old copy: a header that
// can't be written (a full disk) leaves the old source too.
TEST(WriteProbeSupportFiles, FailedHeaderWriteLeavesBothOld) {
  TempDir dir;
  ASSERT_EQ(writeProbeSupportFiles(dir.path(), 2), 0);
  // Blocks the header's temporary name while its final name stays usable, so the failure comes
  // before either replacement. The temporary source must not stay behind.
  dir.mkdir("kv7pp.h.tmp");
  EXPECT_EQ(writeProbeSupportFiles(dir.path(), 3), 5);
  EXPECT_EQ(readFile(dir.file("kv7pp.c")), sourceTwo);
  EXPECT_EQ(readFile(dir.file("kv7pp.h")), headerTwo);
  EXPECT_FALSE(fileExists(dir.file("kv7pp.c.tmp")));
  EXPECT_FALSE(fileExists(dir.file("probe.lock")));
}

TEST(WriteProbeSupportFiles, FailedHeaderAfterSourceWasReplaced) {
  TempDir dir;
  // Both temporary files can be written, and the failure comes at the second replacement. The
  // source is new by then and is not rolled back; the result 5 reports it.
  dir.mkdir("kv7pp.h");
  EXPECT_EQ(writeProbeSupportFiles(dir.path(), 2), 5);
  EXPECT_EQ(readFile(dir.file("kv7pp.c")), sourceTwo);
  EXPECT_FALSE(fileExists(dir.file("probe.lock")));
}

TEST(WriteProbeSupportFiles, DirectoryThatCannotBeCreated) {
  TempDir dir;
  dir.write("plain", "a file, not a directory\n");
  EXPECT_EQ(writeProbeSupportFiles(dir.file("plain/probes"), 2), 5);
}

TEST(WriteProbeSupportFiles, LockFileThatCannotBeOpenedFailsInsteadOfWaiting) {
  TempDir dir;
  // A held lock is worth waiting for, but a directory at the lock path won't come free. The writer
  // returns before it writes a support file.
  dir.mkdir("probe.lock");
  EXPECT_EQ(writeProbeSupportFiles(dir.path(), 2), 5);
  EXPECT_FALSE(fileExists(dir.file("kv7pp.c")));
}

TEST(WriteTextFile, WritesAndReportsFailure) {
  TempDir dir;
  EXPECT_EQ(writeTextFile(dir.file("a.txt"), "abc\n"), 0);
  EXPECT_EQ(readFile(dir.file("a.txt")), "abc\n");
  // Without truncation the shorter text would leave the file reading xbc.
  EXPECT_EQ(writeTextFile(dir.file("a.txt"), "x"), 0);
  EXPECT_EQ(readFile(dir.file("a.txt")), "x");
  EXPECT_EQ(writeTextFile(dir.file("missing/a.txt"), "x"), 5);
}

TEST(ProbeLock, ExclusiveUntilReleasedAndFileRemoved) {
  TempDir dir;
  std::string path = dir.file("probe.lock");
  {
    ProbeLock first(path);
    ASSERT_TRUE(first.tryLock());
    EXPECT_TRUE(fileExists(path));
    // Both objects live in one process, so exclusion has to hold between objects. Record locks
    // taken with fcntl belong to the process and would let the second one through. openFailed
    // stays false, which tells a held lock from one that can't be opened.
    ProbeLock second(path);
    EXPECT_FALSE(second.tryLock());
    EXPECT_FALSE(second.openFailed());
  }
  EXPECT_FALSE(fileExists(path));
  ProbeLock third(path);
  EXPECT_TRUE(third.tryLock());
}

TEST(ProbeLock, NeverObtainedReleasesNothing) {
  TempDir dir;
  std::string path = dir.file("probe.lock");
  ProbeLock holder(path);
  ASSERT_TRUE(holder.tryLock());
  { ProbeLock other(path); }
  // Had the unused lock removed the file, another writer could create and lock a new one under the
  // same name while the holder still works.
  EXPECT_TRUE(fileExists(path));
}

TEST(ProbeLock, WriterWaitsForTheHolder) {
  TempDir dir;
  auto held = std::make_unique<ProbeLock>(dir.file("probe.lock"));
  ASSERT_TRUE(held->tryLock());
  pid_t child = writeInChild(dir.path(), 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fileExists(dir.file("kv7pp.c")));
  int status = 0;
  // With WNOHANG a 0 means the child still runs. It is not reaped, so waitFor can collect its
  // status later.
  EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the writer did not wait";
  held.reset();
  EXPECT_EQ(waitFor(child), 0);
  EXPECT_EQ(readFile(dir.file("kv7pp.c")), sourceTwo);
  EXPECT_EQ(readFile(dir.file("kv7pp.h")), headerTwo);
  EXPECT_FALSE(fileExists(dir.file("probe.lock")));
}

// Writers of different counts at once: whoever wrote last, the two files
// always come from the same writer and are complete. Large counts make each
// write take long enough for unguarded writers to interleave.
TEST(ProbeLock, ConcurrentWritersLeaveMatchingCompleteFiles) {
  TempDir dir;
  // The source is about 1.9 MB at 20000 pairs. Distinct counts let the comparison below tell the
  // writers apart.
  const std::vector<uint32_t> counts = {20000, 20001, 20002, 20003};
  std::vector<std::string> sources, headers;
  for (uint32_t n : counts) {
    sources.push_back(probeSourceText(n));
    headers.push_back(probeHeaderText(n));
  }
  for (int round = 0; round < 8; ++round) {
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (uint32_t n : counts)
      children.push_back(writeInChild(dir.path(), n, start));
    // Closed after the last fork: when the final write end goes, the waiting children start
    // together. End of file can't be undone, so each round opens a new pipe.
    close(start[0]);
    close(start[1]);
    for (pid_t child : children)
      EXPECT_EQ(waitFor(child), 0);
    std::string header = readFile(dir.file("kv7pp.h"));
    std::string source = readFile(dir.file("kv7pp.c"));
    size_t writer =
        std::find(headers.begin(), headers.end(), header) - headers.begin();
    // A torn header matches no expected text; stopping here keeps the index within sources.
    ASSERT_LT(writer, headers.size()) << "round " << round;
    EXPECT_TRUE(source == sources[writer]) << "round " << round;
    EXPECT_FALSE(fileExists(dir.file("probe.lock")));
  }
}

// Each file counts only when it ends as written; the header by its closing
// line, the source by the last line its own count implies.
TEST(DeclaredProbeCount, ScanOfEachFileText) {
  const std::string end = "\n#endif /* KV7PP_H__ */\n";
  std::string withoutLastDelta(sourceTwo);
  // Drops the delta1 line. The gammas still give a count of 2, so a source ending in delta0 is
  // incomplete.
  withoutLastDelta.resize(withoutLastDelta.rfind("FCN_ATTR"));
  auto header = headerProbeCount;
  auto source = sourceProbeCount;
  struct Row {
    std::optional<uint32_t> (*scan)(const std::string &);
    std::string text;
    std::optional<uint32_t> expected;
  };
  // The count is the highest gamma number plus one, not the last one or how many there are: 3
  // followed by 1 gives 4, and 007 gives 8. A number out of range voids the text instead of
  // wrapping. Zero means a complete file without pairs, nullopt an incomplete one, such as the
  // header at 240 bytes, which holds both pairs but lacks its end.
  const std::vector<Row> rows = {
      {header, headerTwo, 2},
      {header, probeHeaderText(0), 0},
      {header, probeHeaderText(11), 11},
      {header, std::string(headerTwo).substr(0, std::strlen(headerTwo) - 1),
       std::nullopt},
      {header, std::string(headerTwo).substr(0, 240), std::nullopt},
      {header, "", std::nullopt},
      {header, "kv7__gamma3 kv7__gamma1" + end, 4},
      {header, "kv7__gamma007" + end, 8},
      {header, "kv7__gamma2147483646" + end, 2147483647},
      {header, "kv7__gamma1 kv7__gamma2147483648" + end, std::nullopt},
      {header, "kv7__gamma99999999999999999999" + end, std::nullopt},
      {header, "kv7__gammaX kv7__gamma" + end, 0},
      {source, sourceTwo, 2},
      {source, probeSourceText(0), 0},
      {source, probeSourceText(11), 11},
      {source, probeSourceText(0).substr(0, probeSourceText(0).size() - 1),
       std::nullopt},
      {source, std::string(sourceTwo).substr(0, std::strlen(sourceTwo) - 5),
       std::nullopt},
      {source, withoutLastDelta, std::nullopt},
      {source, "", std::nullopt},
  };
  for (const Row &row : rows)
    EXPECT_EQ(row.scan(row.text), row.expected) << row.text;
}

TEST(DeclaredProbeCount, BothFilesCompleteAndAgreeing) {
  struct Row {
    const char *name;
    std::string header; // empty: no such file
    std::string source;
    uint32_t expected;
  };
  // Zero stands for missing, cut and disagreeing files alike. Grow treats a disagreement
  // differently and settles 2 against 3 at 3.
  const std::vector<Row> rows = {
      {"both of two pairs", headerTwo, sourceTwo, 2},
      {"source missing", headerTwo, "", 0},
      {"header missing", "", sourceTwo, 0},
      {"source of three pairs", headerTwo, probeSourceText(3), 0},
      {"header cut short", std::string(headerTwo).substr(0, 300), sourceTwo, 0},
      {"source cut short", headerTwo, std::string(sourceTwo).substr(0, 500), 0},
  };
  for (const Row &row : rows) {
    TempDir dir;
    writeSupportFiles(dir, row.header, row.source);
    EXPECT_EQ(declaredProbeCount(dir.file("kv7pp.h"), dir.file("kv7pp.c")),
              row.expected)
        << row.name;
  }
}
