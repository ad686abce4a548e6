// Replaceable allocation, growable vectors and text buffers.
#include "tables/internal.h"

#include <cstdlib>
#include <cstring>

namespace {

// Ignores the old size; the parameter is there so that callerRealloc, which needs it, fits the
// same pointer type.
void *standardRealloc(void *block, size_t newSize, size_t) {
  return std::realloc(block, newSize);
}

void *(*callerAlloc)(size_t) = nullptr;
void (*callerRelease)(void *) = nullptr;

void *callerCalloc(size_t count, size_t size) {
  // A product that wraps around would give a block smaller than the caller expects. The test for
  // size 0 avoids a division by zero.
  if (size != 0 && count > SIZE_MAX / size)
    return nullptr;
  void *block = callerAlloc(count * size);
  if (block)
    std::memset(block, 0, count * size);
  return block;
}

// The caller's functions can't tell a block's size, so the formatter hands
// the old size over and the copy never reads past the old block.
void *callerRealloc(void *block, size_t newSize, size_t oldSize) {
  if (!block)
    return callerAlloc(newSize);
  if (newSize == 0) {
    callerRelease(block);
    return nullptr;
  }
  // If this fails the old block is neither released nor changed, as with std::realloc;
  // ttVectorPush relies on that to keep its items.
  void *moved = callerAlloc(newSize);
  if (!moved)
    return nullptr;
  std::memcpy(moved, block, oldSize < newSize ? oldSize : newSize);
  callerRelease(block);
  return moved;
}

} // namespace

TtReallocFunction ttRealloc = standardRealloc;
TtCallocFunction ttCalloc = std::calloc;
TtFreeFunction ttFree = std::free;
TtMallocFunction ttMalloc = std::malloc;

// Two nulls restore the standard functions, and a single null changes nothing, since allocation
// and release must match. Blocks are released through whatever ttFree is at that moment, so switch
// only while no block from the previous functions is in use.
void ttSetAllocators(void *(*alloc)(size_t), void (*release)(void *)) {
  if (!alloc && !release) {
    ttRealloc = standardRealloc;
    ttCalloc = std::calloc;
    ttFree = std::free;
    ttMalloc = std::malloc;
    return;
  }
  if (!alloc || !release)
    return;
  callerAlloc = alloc;
  callerRelease = release;
  ttMalloc = alloc;
  ttFree = release;
  ttCalloc = callerCalloc;
  ttRealloc = callerRealloc;
}

// ---------------------------------------------------------------------------

TtVector *ttNewVector(size_t itemSize) {
  constexpr size_t initialCapacity = 10;
  if (itemSize != 0 && initialCapacity > SIZE_MAX / itemSize)
    return nullptr;
  auto *vector = static_cast<TtVector *>(ttMalloc(sizeof(TtVector)));
  if (!vector)
    return nullptr;
  vector->data = ttMalloc(initialCapacity * itemSize);
  if (!vector->data) {
    ttRelease(vector);
    return nullptr;
  }
  vector->size = 0;
  vector->capacity = initialCapacity;
  vector->itemSize = itemSize;
  return vector;
}

// Copies itemSize bytes from item, so a vector of pointers is given the address of the pointer. A
// failed push leaves the vector unchanged.
int ttVectorPush(TtVector *vector, const void *item) {
  if (!vector || !item)
    return TT_FAILURE;
  if (vector->size == vector->capacity) {
    size_t capacity = vector->capacity ? vector->capacity * 2 : 10;
    // Checks both the doubling and the size in bytes for overflow before anything is allocated.
    if (capacity < vector->capacity ||
        (vector->itemSize != 0 && capacity > SIZE_MAX / vector->itemSize))
      return TT_FAILURE;
    // The old size is the full capacity in bytes: growing from 10 to 20 items of 8 bytes passes
    // 160 and 80.
    void *data = ttRealloc(vector->data, capacity * vector->itemSize,
                           vector->capacity * vector->itemSize);
    if (!data)
      return TT_FAILURE;
    vector->data = data;
    vector->capacity = capacity;
  }
  std::memcpy(static_cast<char *>(vector->data) +
                  vector->size * vector->itemSize,
              item, vector->itemSize);
  ++vector->size;
  return TT_OK;
}

// The result points into the vector's storage and holds only until a push has to grow it.
void *ttVectorAt(const TtVector *vector, size_t index) {
  if (!vector || index >= vector->size)
    return nullptr;
  return static_cast<char *>(vector->data) + index * vector->itemSize;
}

// Frees the storage alone; whatever pointer items refer to must be released by the owner
// beforehand.
void ttFreeVector(TtVector *vector) {
  if (!vector)
    return;
  ttRelease(vector->data);
  ttRelease(vector);
}

// ---------------------------------------------------------------------------

TtStringBuffer *ttNewStringBuffer(size_t n, int32_t type) {
  size_t size = 0;
  if (type == TT_BYTE_TEXT) {
    size = n;
  } else if (type == TT_UTF8_TEXT) {
    if (n > SIZE_MAX / 4)
      return nullptr;
    // n counts characters, and one takes up to four bytes in UTF-8, so 1024 gives 4096 bytes. The
    // terminator has to fit in this size too.
    size = 4 * n;
  }
  auto *buffer =
      static_cast<TtStringBuffer *>(ttMalloc(sizeof(TtStringBuffer)));
  if (!buffer)
    return nullptr;
  // A zero-byte block may legitimately come back as null.
  buffer->data = static_cast<char *>(ttMalloc(size));
  if (!buffer->data && size != 0) {
    ttRelease(buffer);
    return nullptr;
  }
  buffer->size = size;
  buffer->type = type;
  if (size != 0 && (type == TT_BYTE_TEXT || type == TT_UTF8_TEXT))
    buffer->data[0] = '\0';
  return buffer;
}

// Makes room but doesn't keep the text: the new block starts as an empty string. The old block is
// released only after the new one is there, so on failure the buffer is still usable.
int ttGrowStringBuffer(TtStringBuffer *buffer) {
  if (!buffer)
    return TT_NO_MEMORY;
  // Doubling nothing would never make room.
  size_t size = buffer->size ? buffer->size * 2 : 1;
  if (size < buffer->size)
    return TT_NO_MEMORY;
  auto *data = static_cast<char *>(ttMalloc(size));
  if (!data)
    return TT_NO_MEMORY;
  data[0] = '\0';
  ttRelease(buffer->data);
  buffer->data = data;
  buffer->size = size;
  return TT_OK;
}

int ttSetBufferRange(TtStringBuffer *buffer, const char *begin, const char *end,
                     int32_t type) {
  if (!buffer || !begin || end < begin)
    return TT_NO_MEMORY;
  size_t length = static_cast<size_t>(end - begin);
  auto *data = static_cast<char *>(ttMalloc(length + 1));
  if (!data)
    return TT_NO_MEMORY;
  std::memcpy(data, begin, length);
  data[length] = '\0';
  // Released only after the copy, so the range may lie within the buffer's own text.
  ttRelease(buffer->data);
  buffer->data = data;
  // The size becomes exactly the text and its terminator, with no spare room: three bytes of text
  // give size 4.
  buffer->size = length + 1;
  buffer->type = type;
  return TT_OK;
}

int ttSetBufferString(TtStringBuffer *buffer, const char *text, int32_t type) {
  if (!text)
    return TT_NO_MEMORY;
  return ttSetBufferRange(buffer, text, text + std::strlen(text), type);
}

int ttSetBufferText(TtStringBuffer *buffer, const char *text) {
  return ttSetBufferString(buffer, text, TT_BYTE_TEXT);
}

void ttFreeStringBuffer(TtStringBuffer *buffer) {
  if (!buffer)
    return;
  ttRelease(buffer->data);
  ttRelease(buffer);
}
