/*
 * Follows output through openOutputFile, the stream in the OutputFile, and then closeOutputFile or
 * discardOutputFile. A new or regular file is written under a temporary name in the same directory
 * and takes its real name at the close; for links and devices `temporary` stays empty. The tests
 * look at content and mode before and after the close, and list the directory at the end so that a
 * leftover temporary shows. Failures are expected as status 5 with a message on standard error.
 * finishStream is held to the same for an LLVM stream.
 */
#include "analysis/output_file.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillon;
using testsupport::fileExists;
using testsupport::namesIn;
using testsupport::readFile;
using testsupport::TempDir;

namespace fs = std::filesystem;

namespace {

// Permission bits without the file type, or 0 if stat fails, which differs from the modes expected
// here.
mode_t modeOf(const std::string &path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Opens, writes the text and closes; the status of the close, with what was
// written to standard error.
std::pair<int, std::string> writeWhole(const std::string &name,
                                       const std::string &text) {
  OutputFile file;
  ::testing::internal::CaptureStderr();
  // Capturing has already begun, so a message from a failed open is caught too. In that case
  // nothing is written or closed, and the open's status is returned.
  int status = openOutputFile(file, name);
  if (status == 0) {
    std::fputs(text.c_str(), file.stream);
    status = closeOutputFile(file);
  }
  return {status, ::testing::internal::GetCapturedStderr()};
}

} // namespace

TEST(OutputFile, NewFileAppearsWholeOnlyWhenClosed) {
  TempDir dir;
  std::string name = dir.file("new.eca");
  // A new file gets 0666 without the bits of the mask: 0666 & ~027 = 0640. The old mask is back
  // before the close, so the mode must not depend on the mask at that point.
  mode_t mask = umask(027);
  OutputFile file;
  ASSERT_EQ(openOutputFile(file, name), 0);
  umask(mask);
  EXPECT_FALSE(file.temporary.empty());
  std::fputs("{}\n", file.stream);
  EXPECT_FALSE(fileExists(name));
  // The name itself does not exist yet, so this one entry is the temporary.
  EXPECT_EQ(namesIn(dir.path()).size(), 1u);
  ASSERT_EQ(closeOutputFile(file), 0);
  EXPECT_EQ(readFile(name), "{}\n");
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"new.eca"});
  // As creating the file directly under that mask would have made it.
  EXPECT_EQ(modeOf(name), 0640u);
}

TEST(OutputFile, ReplacedFileKeepsItsModeAndStaysUntilTheClose) {
  TempDir dir;
  std::string name = dir.write("out.json", "old\n");
  // An unusual mode: a new file under the common mask 022 would get 0644, so 0604 can only come
  // from the old file.
  chmod(name.c_str(), 0604);
  OutputFile file;
  ASSERT_EQ(openOutputFile(file, name), 0);
  std::fputs("new\n", file.stream);
  // Pushes the text out of the stream's buffer; otherwise the old content would prove nothing.
  std::fflush(file.stream);
  EXPECT_EQ(readFile(name), "old\n");
  ASSERT_EQ(closeOutputFile(file), 0);
  EXPECT_EQ(readFile(name), "new\n");
  EXPECT_EQ(modeOf(name), 0604u);
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"out.json"});
}

TEST(OutputFile, DiscardLeavesTheOldFile) {
  TempDir dir;
  std::string name = dir.write("out.c", "old\n");
  OutputFile file;
  ASSERT_EQ(openOutputFile(file, name), 0);
  std::fputs("half", file.stream);
  discardOutputFile(file);
  EXPECT_EQ(readFile(name), "old\n");
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"out.c"});
}

TEST(OutputFile, WhatIsNoRegularFileIsWrittenThroughDirectly) {
  TempDir dir;
  std::string target = dir.write("target.eca", "old\n");
  std::string link = dir.file("link.eca");
  fs::create_symlink(target, link);
  for (const std::string &name : {std::string("/dev/null"), link}) {
    OutputFile file;
    ASSERT_EQ(openOutputFile(file, name), 0) << name;
    // An empty temporary marks output that is not renamed into place.
    EXPECT_EQ(file.temporary, "") << name;
    std::fputs("new\n", file.stream);
    EXPECT_EQ(closeOutputFile(file), 0) << name;
  }
  // A rename onto the name would have replaced the link, and likewise the device, with a regular
  // file.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(readFile(target), "new\n");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A symbolic link to a regular file stays a link, and the file it names
// keeps its content until the output is complete: it may be the very source
// the output is made from.
TEST(OutputFile, LinkedFileIsWrittenOnlyAtTheClose) {
  TempDir dir;
  // Longer than the new text, so a missing truncation would leave a visible tail.
  std::string target = dir.write("a.c", "old text, longer than the new\n");
  std::string link = dir.file("link.c");
  // A relative target, which is resolved from the link's directory and not from the working
  // directory.
  fs::create_symlink("a.c", link);
  OutputFile file;
  ASSERT_EQ(openOutputFile(file, link), 0);
  EXPECT_EQ(file.temporary, "");
  std::fputs("new\n", file.stream);
  std::fflush(file.stream);
  EXPECT_EQ(readFile(target), "old text, longer than the new\n");
  ASSERT_EQ(closeOutputFile(file), 0);
  EXPECT_EQ(readFile(target), "new\n");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"a.c", "link.c"}));

  OutputFile dropped;
  ASSERT_EQ(openOutputFile(dropped, link), 0);
  std::fputs("half", dropped.stream);
  std::fflush(dropped.stream);
  discardOutputFile(dropped);
  EXPECT_EQ(readFile(target), "new\n");
}

TEST(OutputFile, FailuresNameTheFileAndTheReason) {
  TempDir dir;
  std::string missing = dir.file("nodir/x.eca");
  // A directory that takes the name while the output is written: the rename
  // fails.
  std::string taken = dir.file("taken");
  struct Case {
    std::string name;
    std::string message;
  };
  // /dev/full opens normally but refuses writes, so it fails later than the two names that cannot
  // be opened.
  const Case cases[] = {
      {"/dev/full",
       "Error writing output file: /dev/full No space left on device\n"},
      {missing, "Error opening output file: " + missing +
                    " No such file or directory\n"},
      {dir.path() + "/",
       "Error opening output file: " + dir.path() + "/ Is a directory\n"},
  };
  for (const Case &c : cases) {
    // Long enough to overflow a common 4096-byte buffer, so the write fails before the close,
    // which must still report the reason.
    auto [status, err] = writeWhole(c.name, std::string(10000, 'x'));
    EXPECT_EQ(status, 5) << c.name;
    EXPECT_EQ(err, c.message);
  }

  OutputFile file;
  ASSERT_EQ(openOutputFile(file, taken), 0);
  // Created after the open has succeeded, so the failure falls to the close, which must also
  // remove the temporary.
  fs::create_directory(taken);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(closeOutputFile(file), 5);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error writing output file: " + taken + " Is a directory\n");
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"taken"});
}

// A small text stays in the stream's buffer: its failure shows at the close.
TEST(OutputFile, SmallTextOnAFullDeviceFailsAtTheClose) {
  auto [status, err] = writeWhole("/dev/full", "{}\n");
  EXPECT_EQ(status, 5);
  EXPECT_EQ(err,
            "Error writing output file: /dev/full No space left on device\n");
}

TEST(FinishStream, ReportsAndClearsTheStreamsError) {
  int fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  {
    // The stream takes over the descriptor and closes it.
    llvm::raw_fd_ostream out(fd, /*shouldClose=*/true);
    out << "text";
    ::testing::internal::CaptureStderr();
    // An empty name stands for standard output in the message.
    EXPECT_EQ(finishStream(out, ""), 5);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Error writing standard output: No space left on device\n");
    // Its destructor would end the process over an error left set.
    EXPECT_FALSE(out.has_error());
  }
  TempDir dir;
  std::error_code ec;
  llvm::raw_fd_ostream out(dir.file("fine.c"), ec);
  ASSERT_FALSE(ec);
  out << "text";
  EXPECT_EQ(finishStream(out, "fine.c"), 0);
  // Read while `out` is still open, so finishStream must have flushed the text.
  EXPECT_EQ(readFile(dir.file("fine.c")), "text");
}

// Replacing a file by renaming needs only the directory's permission: a
// file its owner made read-only must still be refused.
TEST(OutputFile, ReadOnlyFileIsNotReplaced) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to act as another user";
  TempDir dir;
  std::string name = dir.write("kept.eca", "old\n");
  const uid_t nobody = 65534;
  // The directory belongs to that user as well, so a rename would be permitted and only the file's
  // mode stands against it.
  ASSERT_EQ(chown(dir.path().c_str(), nobody, nobody), 0);
  ASSERT_EQ(chown(name.c_str(), nobody, nobody), 0);
  chmod(name.c_str(), 0444);
  // Giving up root cannot be undone, so a child process does it.
  pid_t child = fork();
  if (child == 0) {
    // The group goes first: after setuid the process may no longer change it.
    if (setgid(nobody) != 0 || setuid(nobody) != 0)
      _exit(2);
    OutputFile file;
    // 0 means refused, 1 not refused, 2 no change of user. _exit skips the exit handlers and
    // buffers inherited from the test process.
    _exit(openOutputFile(file, name) == 5 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(readFile(name), "old\n");
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"kept.eca"});
}
