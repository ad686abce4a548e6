// Pieces shared by the library's own sources.
#ifndef QUILLON_JSON_INTERNAL_H
#define QUILLON_JSON_INTERNAL_H

#include "json/json.h"

// Reports an exhausted heap on standard error and exits with status 1; for
// functions that have no way to return a code.
[[noreturn]] void jtOutOfMemory();

// A new storage served by the given table, its storage node and a root of
// type 0; null when the heap is exhausted (nothing stays allocated).
JtValue *jtNewDocument(const JtAllocatorTable *allocator);

// Links child last in the container's list and drops the container's index,
// which would now be short of it.
void jtLinkLast(JtValue *container, JtValue *child);

inline bool jtIsDigit(int b) { return b >= '0' && b <= '9'; }

// The value of a hexadecimal digit of either case, -1 for any other byte.
inline int jtHexValue(int b) {
  if (b >= '0' && b <= '9')
    return b - '0';
  if (b >= 'a' && b <= 'f')
    return b - 'a' + 10;
  if (b >= 'A' && b <= 'F')
    return b - 'A' + 10;
  return -1;
}

// The continuation bytes (1 to 3) that follow a UTF-8 lead byte of 0xC0 or
// above, with the lead's value bits stored; 0 for a lead above 0xF7.
inline int jtUtf8Lead(int lead, uint32_t *value) {
  if (lead <= 0xDF) {
    *value = static_cast<uint32_t>(lead & 0x1F);
    return 1;
  }
  if (lead <= 0xEF) {
    *value = static_cast<uint32_t>(lead & 0x0F);
    return 2;
  }
  if (lead <= 0xF7) {
    *value = static_cast<uint32_t>(lead & 0x07);
    return 3;
  }
  return 0;
}

#endif
