/*
 * Gives the tests scratch directories, file access and a way to run the built binary in a child
 * process. The functions that start the binary end in the static run, which sends both output
 * streams to files and reads them back after the child has ended; they differ in the arguments
 * they add and in where standard output goes. The rest computes expected values for comparison:
 * probe texts, file sizes and a checksum.
 */
#include "support/test_support.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "quillon-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with its own
  // terminating null.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data()))
    throw std::runtime_error("mkdtemp failed");
  dir = buffer.data();
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure there instead of throwing, which a destructor
  // must not do.
  std::error_code ec;
  fs::remove_all(dir, ec);
}

std::string TempDir::write(const std::string &relative,
                           const std::string &content) const {
  fs::path full = fs::path(dir) / relative;
  fs::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary);
  out << content;
  return full.string();
}

void TempDir::mkdir(const std::string &relative) const {
  fs::create_directories(fs::path(dir) / relative);
}

// A file that can't be opened gives an empty string, the same as an empty file.
std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool fileExists(const std::string &path) { return fs::exists(path); }

std::set<std::string> namesIn(const std::string &directory) {
  std::set<std::string> names;
  for (const auto &entry : fs::directory_iterator(directory))
    names.insert(entry.path().filename().string());
  return names;
}

// Both the end of the file (0) and an error (-1), such as a descriptor from a failed open, end the
// loop.
static std::string slurp(int fd) {
  std::string text;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(n));
  return text;
}

// Standard output goes to outPath, or when that is empty to a scratch file
// that is read back.
static RunResult run(const std::vector<std::string> &args,
                     const std::string &cwd, const std::string &argv0,
                     std::string outPath) {
  // Streams go to files so that large outputs can't fill a pipe and block.
  TempDir scratch;
  bool readBack = outPath.empty();
  if (readBack)
    outPath = scratch.file("stdout");
  std::string errPath = scratch.file("stderr");
  pid_t pid = fork();
  if (pid == 0) {
    // The files are opened before chdir, so a relative outPath is taken from the caller's
    // directory, not from cwd.
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0)
      _exit(127);
    // The pointers refer into name and args, which must stay alive and unchanged until execv; the
    // list has to end with a null pointer.
    std::vector<char *> argv;
    std::string name = argv0.empty() ? std::string(QUILLON_BINARY) : argv0;
    argv.push_back(const_cast<char *>(name.c_str()));
    for (const std::string &arg : args)
      argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    execv(QUILLON_BINARY, argv.data());
    // Reached only when execv fails. _exit skips destructors, so the child doesn't delete the
    // scratch directory the parent still needs.
    _exit(127);
  }
  int status = 0;
  // The files are complete only once the child has ended, so waiting comes before reading. A child
  // ended by a signal gives status -1.
  waitpid(pid, &status, 0);
  RunResult result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (readBack) {
    int out = open(outPath.c_str(), O_RDONLY);
    result.out = slurp(out);
    close(out);
  }
  int err = open(errPath.c_str(), O_RDONLY);
  result.err = slurp(err);
  close(err);
  return result;
}

RunResult runQuillon(const std::vector<std::string> &args,
                     const std::string &cwd, const std::string &argv0) {
  return run(args, cwd, argv0, "");
}

RunResult runQuillonWithOutput(const std::string &outPath,
                               const std::vector<std::string> &args,
                               const std::string &cwd) {
  return run(args, cwd, "", outPath);
}

std::string sourceDir() { return QUILLON_SOURCE_DIR; }

uint32_t referenceCrc(const std::string &bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    // The lowest bit goes first. 0 minus that bit is a mask of all ones or all zeros, so the
    // polynomial is applied only when the bit was set. Empty input returns 0, the complement of
    // the start value.
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

int64_t modificationTime(const std::string &path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0)
    return -1;
  return st.st_mtime;
}

RunResult runInstrumentMcdc(const TempDir &dir, std::vector<std::string> args) {
  // args is a copy, so the caller's list is unchanged: {"t.c"} runs as instrument --mode=mcdc t.c.
  args.insert(args.begin(), {"instrument", "--mode=mcdc"});
  return runQuillon(args, dir.path());
}

std::string plainProbe(const std::string &leaf) {
  return "((" + leaf + ") ? (kv7__alpha(),1) : (kv7__beta(),0))";
}

std::string booleanProbe(const std::string &leaf) {
  return "((" + leaf + ") ? (kv7__alpha(),true) : (kv7__beta(),false))";
}

std::string numberedProbe(const std::string &leaf, int n) {
  std::string k = std::to_string(n);
  return "((" + leaf + ") ? (kv7__gamma" + k + "(),1) : (kv7__delta" + k +
         "(),0))";
}

// Two pairs give 438 + 180 = 618 bytes here and 352 + 96 = 448 for the header.
size_t probeSourceSize(size_t n) { return 438 + 90 * n; }
size_t probeHeaderSize(size_t n) { return 352 + 48 * n; }

} // namespace testsupport
