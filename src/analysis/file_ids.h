// Records keep Clang file identifiers as plain integers; these convert back
// and forth. Clang offers no public way from an integer to a FileID.
#ifndef QUILLON_ANALYSIS_FILE_IDS_H
#define QUILLON_ANALYSIS_FILE_IDS_H

#include "clang/Basic/SourceLocation.h"

#include <cstdint>
#include <cstring>

namespace quillon {

inline int32_t fileIdToInt(clang::FileID id) {
  return static_cast<int32_t>(id.getHashValue());
}

inline clang::FileID fileIdFromInt(int32_t value) {
  static_assert(sizeof(clang::FileID) == sizeof(int32_t),
                "FileID is expected to hold one int");
  clang::FileID id;
  std::memcpy(static_cast<void *>(&id), &value, sizeof value);
  return id;
}

} // namespace quillon

#endif
