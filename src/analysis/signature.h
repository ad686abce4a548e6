// File signatures: the CRC-32 of IEEE 802.3 over a whole file.
#ifndef QUILLON_ANALYSIS_SIGNATURE_H
#define QUILLON_ANALYSIS_SIGNATURE_H

#include "analysis/records.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace quillon {

// {0, crc}, or {5, 0} for a file that can't be read, is empty or is not a
// regular file (a directory, named pipe or device); never blocks.
std::pair<int32_t, uint32_t> fileSignature(const char *path);

// The same, except that an empty regular file is signed: {0, 0}, the CRC of
// no bytes.
std::pair<int32_t, uint32_t> contentSignature(const char *path);

// The same CRC over a buffer; 0 for an empty one.
uint32_t crc32Update(const unsigned char *bytes, const size_t *count);

// True when the first range lies within the second, lines and columns
// compared independently.
bool rangeContains(const LocationRecord &inner, const LocationRecord &outer);

} // namespace quillon

#endif
