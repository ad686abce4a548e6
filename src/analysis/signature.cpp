#include "analysis/signature.h"

#include <array>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon {

static const std::array<uint32_t, 256> &crcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k)
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

uint32_t crc32Update(const unsigned char *bytes, const size_t *count) {
  if (*count == 0)
    return 0;
  const auto &table = crcTable();
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < *count; ++i)
    crc = (crc >> 8) ^ table[(crc ^ bytes[i]) & 0xFF];
  return ~crc;
}

std::pair<int32_t, uint32_t> fileSignature(const char *path) {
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
  std::vector<unsigned char> bytes;
  bool complete = false;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
      status.st_size > 0) {
    bytes.resize(static_cast<size_t>(status.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0)
        break;
      done += static_cast<size_t>(got);
    }
    complete = done == bytes.size();
  }
  ::close(fd);
  if (!complete)
    return {5, 0};
  size_t count = bytes.size();
  return {0, crc32Update(bytes.data(), &count)};
}

bool rangeContains(const LocationRecord &inner, const LocationRecord &outer) {
  return inner.firstLine >= outer.firstLine &&
         inner.firstColumn >= outer.firstColumn &&
         inner.lastLine <= outer.lastLine &&
         inner.lastColumn <= outer.lastColumn;
}

} // namespace quillon
