#include "analysis/signature.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <vector>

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
  // A directory opens for reading but has no length to speak of.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    return {5, 0};
  std::ifstream in(path, std::ios::in | std::ios::binary | std::ios::ate);
  if (!in)
    return {5, 0};
  std::streamoff length = in.tellg();
  if (length <= 0)
    return {5, 0};
  in.seekg(0);
  std::vector<unsigned char> bytes(static_cast<size_t>(length));
  if (!in.read(reinterpret_cast<char *>(bytes.data()), length))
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
