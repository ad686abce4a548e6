#include "analysis/signature.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon {

// Eight tables let the loop fold eight bytes per step (slicing-by-8); the
// first is the classic byte-at-a-time table.
static const std::array<std::array<uint32_t, 256>, 8> &crcTables() {
  static const std::array<std::array<uint32_t, 256>, 8> tables = [] {
    std::array<std::array<uint32_t, 256>, 8> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k)
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
      for (size_t k = 1; k < 8; ++k)
        t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
  }();
  return tables;
}

// Folds bytes into a running (pre-inverted) CRC register.
static uint32_t crcFold(uint32_t crc, const unsigned char *bytes,
                        size_t count) {
  const auto &t = crcTables();
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint32_t low =
        crc ^ (uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 |
               uint32_t(bytes[i + 2]) << 16 | uint32_t(bytes[i + 3]) << 24);
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^
          t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^ t[3][bytes[i + 4]] ^
          t[2][bytes[i + 5]] ^ t[1][bytes[i + 6]] ^ t[0][bytes[i + 7]];
  }
  for (; i < count; ++i)
    crc = (crc >> 8) ^ t[0][(crc ^ bytes[i]) & 0xFF];
  return crc;
}

uint32_t crc32Update(const unsigned char *bytes, const size_t *count) {
  if (*count == 0)
    return 0;
  return ~crcFold(0xFFFFFFFFu, bytes, *count);
}

// The CRC of a regular file's contents; an empty file counts as unreadable
// unless emptySigned.
static std::pair<int32_t, uint32_t> signRegularFile(const char *path,
                                                    bool emptySigned) {
  // Only regular files: opening a named pipe would block until a writer
  // comes, and a device or directory has no contents to sign. The stat
  // before opening keeps devices unopened; the non-blocking open and fstat
  // catch a path that was replaced in between.
  struct stat status;
  if (::stat(path, &status) != 0 || !S_ISREG(status.st_mode))
    return {5, 0};
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return {5, 0};
  // The file's size when opened is what gets signed; a file that shrinks
  // meanwhile is unreadable. Read in chunks so a large file costs no
  // whole-file buffer.
  uint32_t crc = 0xFFFFFFFFu;
  bool complete = false;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
      (status.st_size > 0 || emptySigned)) {
    static constexpr size_t chunkSize = 64 * 1024;
    std::unique_ptr<unsigned char[]> chunk(new unsigned char[chunkSize]);
    size_t size = static_cast<size_t>(status.st_size), done = 0;
    while (done < size) {
      ssize_t got = ::read(fd, chunk.get(), std::min(chunkSize, size - done));
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0)
        break;
      crc = crcFold(crc, chunk.get(), static_cast<size_t>(got));
      done += static_cast<size_t>(got);
    }
    complete = done == size;
  }
  ::close(fd);
  if (!complete)
    return {5, 0};
  return {0, ~crc};
}

std::pair<int32_t, uint32_t> fileSignature(const char *path) {
  return signRegularFile(path, false);
}

std::pair<int32_t, uint32_t> contentSignature(const char *path) {
  return signRegularFile(path, true);
}

bool rangeContains(const LocationRecord &inner, const LocationRecord &outer) {
  return inner.firstLine >= outer.firstLine &&
         inner.firstColumn >= outer.firstColumn &&
         inner.lastLine <= outer.lastLine &&
         inner.lastColumn <= outer.lastColumn;
}

} // namespace quillon
