// The probe support files "kv7pp.c" and "kv7pp.h" that instrumented sources
// compile and link against, and the lock file that keeps processes sharing a
// probe directory from writing them at the same time.
#ifndef QUILLON_INSTRUMENT_SUPPORT_FILES_H
#define QUILLON_INSTRUMENT_SUPPORT_FILES_H

#include <cstdint>
#include <optional>
#include <string>

namespace quillon {

// Exclusive lock on the probe directory through a lock file. The file is
// removed when the lock is released.
class ProbeLock {
public:
  explicit ProbeLock(std::string path) : path(std::move(path)) {}
  ProbeLock(const ProbeLock &) = delete;
  ProbeLock &operator=(const ProbeLock &) = delete;
  virtual ~ProbeLock();

  // True when the lock is now held. Never blocks.
  bool tryLock();
  // The last attempt failed because the lock file could not be opened at
  // all, which retrying will not cure.
  bool openFailed() const { return lastOpenFailed; }
  // The system's error number of the last attempt that failed.
  int lastError() const { return error; }

private:
  std::string path;
  int descriptor = -1;
  bool lastOpenFailed = false;
  int error = 0;
};

// The most numbered probe pairs the support files hold: numbers 0 to
// maxProbePairs - 1. Larger counts (from --num-arg-probes or a filter's
// probe index) are refused rather than built.
constexpr uint32_t maxProbePairs = 65536;

// The texts of the two support files for n numbered probe pairs.
std::string probeSourceText(uint32_t n);
std::string probeHeaderText(uint32_t n);

// The number of numbered pairs a support file's text declares; none when the
// text does not end as this program writes it (a file cut short by a crash)
// or declares a number beyond int range.
std::optional<uint32_t> headerProbeCount(const std::string &text);
std::optional<uint32_t> sourceProbeCount(const std::string &text);

// 0, or 5 when the file can't be opened, fully written or closed, with the
// system's error number in errno.
int writeTextFile(const std::string &path, const char *text);

// How writeProbeSupportFiles treats files another process may have written
// meanwhile.
enum class ProbeWrite {
  // Write exactly the count asked for.
  Exact,
  // Leave the files alone when, seen under the lock, both exist and the
  // header declares at least the count asked for (and at least one pair).
  Grow,
};

// Writes "kv7pp.c", then "kv7pp.h" into dir (the current directory when
// empty), creating it when missing, under the lock "probe.lock" in it. Both
// are written in full under temporary names before either is renamed into
// place, so that a failed write leaves the old pair and a writer killed
// halfway leaves each file old or new, never a part. Under Grow the files
// never declare fewer pairs than either of them did.
// 0, or 5 when n exceeds maxProbePairs, or the directory or a file can't be
// written or the lock can't be had; `error`, when given, then receives the
// system's error number of the failure.
int writeProbeSupportFiles(std::string dir, uint32_t n,
                           ProbeWrite policy = ProbeWrite::Exact,
                           int *error = nullptr);

// The number of numbered probe pairs the support files declare: the highest
// number of a kv7__gamma in the header plus one; 0 when either file is
// missing or cut short, the two disagree, or the header declares none.
uint32_t declaredProbeCount(const std::string &headerPath,
                            const std::string &sourcePath);

} // namespace quillon

#endif
