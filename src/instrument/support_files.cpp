#include "instrument/support_files.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace quillon {

namespace {

// A writer holds the lock only for two small files, so a lock held longer
// than this belongs to a process that is stuck.
constexpr auto lockPatience = std::chrono::seconds(60);
constexpr auto lockPause = std::chrono::milliseconds(2);

void appendNumbered(std::string &text, const char *before, uint32_t n,
                    const char *after) {
  for (uint32_t i = 0; i < n; ++i) {
    text += before;
    text += std::to_string(i);
    text += after;
  }
}

} // namespace

ProbeLock::~ProbeLock() {
  if (descriptor < 0)
    return;
  // Removed while still held: a process that opened the old file in the
  // meantime finds it unlinked after locking it and tries again.
  std::remove(path.c_str());
  flock(descriptor, LOCK_UN);
  close(descriptor);
  descriptor = -1;
}

bool ProbeLock::tryLock() {
  lastOpenFailed = false;
  int fd = open(path.c_str(), O_CREAT | O_RDWR, 0666);
  if (fd < 0) {
    error = errno;
    lastOpenFailed = errno != EINTR;
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = errno;
    close(fd);
    return false;
  }
  // The holder before us may have removed the file between our open and our
  // lock; a lock on a file no longer under the path protects nothing.
  struct stat locked;
  struct stat named;
  if (fstat(fd, &locked) != 0 || stat(path.c_str(), &named) != 0 ||
      locked.st_dev != named.st_dev || locked.st_ino != named.st_ino) {
    error = EWOULDBLOCK;
    flock(fd, LOCK_UN);
    close(fd);
    return false;
  }
  descriptor = fd;
  return true;
}

std::string probeSourceText(uint32_t n) {
  std::string text =
      "#if defined(__GNUC__) /* GCC compiler */\n"
      // `used` keeps GCC from folding identical probes into one function
      // (it can neither redirect the callers nor wrap a noinline function),
      // and one section of a name without ".text" keeps the linker's
      // --icf=all from folding them: either would merge a true outcome with
      // a false one.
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
      "\n";
  appendNumbered(text, "FCN_ATTR void kv7__gamma", n,
                 "(void) { ASM(\"\"); }\n");
  text += "\n";
  appendNumbered(text, "FCN_ATTR void kv7__delta", n,
                 "(void) { ASM(\"\"); }\n");
  return text;
}

std::string probeHeaderText(uint32_t n) {
  std::string text = "#ifndef KV7PP_H__\n"
                     "#define KV7PP_H__\n"
                     "\n"
                     "#ifdef __cplusplus\n"
                     "extern \"C\"\n"
                     "{\n"
                     "#endif\n"
                     "\n"
                     "void kv7__alpha(void);\n"
                     "void kv7__beta(void);\n"
                     "\n";
  appendNumbered(text, "void kv7__gamma", n, "(void);\n");
  text += "\n";
  appendNumbered(text, "void kv7__delta", n, "(void);\n");
  text += "\n"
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
  return text;
}

int writeTextFile(const std::string &path, const char *text) {
  FILE *file = std::fopen(path.c_str(), "w+");
  if (!file)
    return 5;
  size_t length = std::strlen(text);
  size_t written = std::fwrite(text, 1, length, file);
  // The reason of a short write, which the close may overwrite.
  int writeError = written == length ? 0 : errno;
  int closed = std::fclose(file);
  if (writeError != 0)
    errno = writeError;
  return written == length && closed == 0 ? 0 : 5;
}

namespace {

bool endsWith(const std::string &text, const std::string &tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The highest kv7__gamma number in the text plus one, 0 when there is none;
// none for a number beyond int range, which is no probe of this program.
std::optional<uint32_t> gammaCount(const std::string &text) {
  static const std::regex gamma("kv7__gamma(\\d+)", std::regex::ECMAScript);
  int64_t highest = -1;
  for (std::sregex_iterator it(text.begin(), text.end(), gamma), end; it != end;
       ++it) {
    std::string digits = (*it)[1].str();
    size_t first = digits.find_first_not_of('0');
    digits = first == std::string::npos ? "0" : digits.substr(first);
    if (digits.size() > 10 || std::stoll(digits) > INT_MAX)
      return std::nullopt;
    highest = std::max<int64_t>(highest, std::stoll(digits));
  }
  return static_cast<uint32_t>(highest + 1);
}

// What each support file in the directory declares; none for a file that is
// missing or cut short.
struct DeclaredCounts {
  std::optional<uint32_t> header;
  std::optional<uint32_t> source;
};

std::optional<uint32_t>
scanFile(const std::string &path,
         std::optional<uint32_t> (*scan)(const std::string &)) {
  std::error_code ec;
  if (!fs::exists(path, ec))
    return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)),
                   std::istreambuf_iterator<char>());
  return scan(text);
}

DeclaredCounts declaredCounts(const std::string &headerPath,
                              const std::string &sourcePath) {
  return {scanFile(headerPath, headerProbeCount),
          scanFile(sourcePath, sourceProbeCount)};
}

} // namespace

std::optional<uint32_t> headerProbeCount(const std::string &text) {
  if (!endsWith(text, "\n#endif /* KV7PP_H__ */\n"))
    return std::nullopt;
  return gammaCount(text);
}

std::optional<uint32_t> sourceProbeCount(const std::string &text) {
  std::optional<uint32_t> count = gammaCount(text);
  if (!count)
    return std::nullopt;
  std::string last =
      *count == 0 ? "\nFCN_ATTR void kv7__beta(void) { ASM(\"\"); }\n\n\n"
                  : "\nFCN_ATTR void kv7__delta" + std::to_string(*count - 1) +
                        "(void) { ASM(\"\"); }\n";
  if (!endsWith(text, last))
    return std::nullopt;
  return count;
}

uint32_t declaredProbeCount(const std::string &headerPath,
                            const std::string &sourcePath) {
  DeclaredCounts declared = declaredCounts(headerPath, sourcePath);
  if (!declared.header || declared.header != declared.source)
    return 0;
  return *declared.header;
}

int writeProbeSupportFiles(std::string dir, uint32_t n, ProbeWrite policy,
                           int *error) {
  auto fail = [error](int reason) {
    if (error)
      *error = reason;
    return 5;
  };
  if (n > maxProbePairs)
    return fail(EINVAL);
  if (dir.empty())
    dir = ".";
  dir += "/";
  std::error_code ec;
  if (!fs::exists(dir, ec)) {
    fs::create_directories(dir, ec);
    if (ec)
      return fail(ec.value());
  }

  ProbeLock lock(dir + "probe.lock");
  auto giveUp = std::chrono::steady_clock::now() + lockPatience;
  while (!lock.tryLock()) {
    if (lock.openFailed() || std::chrono::steady_clock::now() > giveUp)
      return fail(lock.lastError());
    std::this_thread::sleep_for(lockPause);
  }

  std::string headerPath = dir + "kv7pp.h";
  std::string sourcePath = dir + "kv7pp.c";
  if (policy == ProbeWrite::Grow) {
    // Seen under the lock: another process may have grown the files since
    // this one looked, and sources instrumented earlier may use any pair
    // that either file still declares.
    DeclaredCounts declared = declaredCounts(headerPath, sourcePath);
    if (declared.header && declared.header == declared.source &&
        *declared.header != 0 && *declared.header >= n)
      return 0;
    uint32_t floor =
        std::max(declared.header.value_or(0), declared.source.value_or(0));
    if (floor <= maxProbePairs)
      n = std::max(n, floor);
  }
  // Both are written in full before either is renamed into place, so a
  // write that fails (a full disk) leaves the old pair as it was. A writer
  // killed between the two renames leaves the new source beside the old
  // header; where their counts differ, the next run counts the pair as
  // missing and writes both again.
  std::string sourceTemporary = sourcePath + ".tmp";
  std::string headerTemporary = headerPath + ".tmp";
  int status = writeTextFile(sourceTemporary, probeSourceText(n).c_str());
  if (status == 0)
    status = writeTextFile(headerTemporary, probeHeaderText(n).c_str());
  if (status == 0 &&
      (std::rename(sourceTemporary.c_str(), sourcePath.c_str()) != 0 ||
       std::rename(headerTemporary.c_str(), headerPath.c_str()) != 0))
    status = 5;
  int reason = errno;
  std::remove(sourceTemporary.c_str());
  std::remove(headerTemporary.c_str());
  return status == 0 ? 0 : fail(reason);
}

} // namespace quillon
