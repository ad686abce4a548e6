// Helpers shared by the test binaries: scratch directories, files, and
// running the built quillon binary with its streams captured.
#ifndef QUILLON_TEST_SUPPORT_H
#define QUILLON_TEST_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace quillon {
struct LocationRecord;
} // namespace quillon

namespace testsupport {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return dir; }
  // Writes a file (creating parent directories) and returns its full path.
  std::string write(const std::string &relative,
                    const std::string &content) const;
  void mkdir(const std::string &relative) const;
  std::string file(const std::string &relative) const {
    return dir + "/" + relative;
  }

private:
  std::string dir;
};

std::string readFile(const std::string &path);
bool fileExists(const std::string &path);
// The names of the entries of a directory.
std::set<std::string> namesIn(const std::string &directory);

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the built binary with the given arguments (argv[1...]) in the given
// working directory; argv0 replaces the program name as typed when not empty.
RunResult runQuillon(const std::vector<std::string> &args,
                     const std::string &cwd = "",
                     const std::string &argv0 = "");

// The same with standard output going to outPath (a device such as
// /dev/full), which is not read back: `out` stays empty.
RunResult runQuillonWithOutput(const std::string &outPath,
                               const std::vector<std::string> &args,
                               const std::string &cwd = "");

std::string sourceDir();

// `quillon instrument --mode=mcdc` with the given further arguments, run in
// the directory.
RunResult runInstrumentMcdc(const TempDir &dir, std::vector<std::string> args);

// The probe texts around a leaf, written out by hand: the plain probe
// (yielding 1 or 0, or true or false) and numbered probe n.
std::string plainProbe(const std::string &leaf);
std::string booleanProbe(const std::string &leaf);
std::string numberedProbe(const std::string &leaf, int n);

// Sizes of the probe support files for n numbered pairs: a fixed part plus
// one gamma and one delta line per pair (one-digit numbers).
size_t probeSourceSize(size_t n);
size_t probeHeaderSize(size_t n);

// A bitwise CRC-32 (IEEE 802.3), written independently of the table-driven
// one under test.
uint32_t referenceCrc(const std::string &bytes);

// Seconds since 1970 of the file's last modification.
int64_t modificationTime(const std::string &path);

// A source range from its first and last line and column; offsets only where
// a test needs them. A template so that this header needs no analysis
// header: the record type is complete wherever the builder is used.
template <typename Location = quillon::LocationRecord>
Location loc(uint32_t firstLine, uint32_t firstColumn, uint32_t lastLine,
             uint32_t lastColumn, uint32_t firstOffset = 0,
             uint32_t lastOffset = 0) {
  Location location;
  location.firstLine = firstLine;
  location.firstColumn = firstColumn;
  location.firstOffset = firstOffset;
  location.lastLine = lastLine;
  location.lastColumn = lastColumn;
  location.lastOffset = lastOffset;
  return location;
}

} // namespace testsupport

#endif
