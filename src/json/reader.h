// The reader behind jtParseFile, jtParseBuffer and jtParseText.
//
// Stream input is read into a heap buffer that starts at 9000 bytes, is
// refilled in chunks of at least 4096 bytes, grows to capacity * 2 + 2048
// when the position comes within 255 bytes of its end, and is compacted on
// commit once three quarters of it have been consumed. Bytes from the mark on
// (the token in progress) always stay in the buffer.
#ifndef QUILLON_JSON_READER_H
#define QUILLON_JSON_READER_H

#include "json/json.h"

constexpr int JT_READER_START_CAPACITY = 9000;
constexpr int JT_READER_MIN_READ = 4096;

struct JtReader {
  int line; // line ends read so far
  int flags;
  JtStorage *storage;
  const JtAllocatorTable *allocator;
  JtValue *target; // receives the next value parsed
  int capacity;
  int position;
  int mark;
  int length;
  int endOfInput;
  char *buffer; // owned for stream input; the caller's text otherwise
  FILE *stream; // null for text input
  int depth;    // arrays and objects open around the position
  bool outOfMemory;
};

// Zero-fills the reader and makes a new document (storage, storage node and
// a root of type 0) whose root is the target; null when the heap is
// exhausted.
JtValue *jtInitReader(JtReader *reader);

int jtParseValue(JtReader *reader);
// Reads one string or key. With a null destination it only measures. Returns
// the bytes the copy needs, the terminating NUL included, or a negative code.
int jtParseString(char *destination, JtReader *reader, int flags);
// The first byte that is not white space or a comment (consumed).
int jtSkipSpace(JtReader *reader);
// The next byte (0 to 255), or JT_ERR_END.
int jtReadChar(JtReader *reader);
// 0 when the n bytes from the position are available, else JT_ERR_END.
int jtEnsureBytes(JtReader *reader, int n);
// Ends a token: bytes before the position are no longer needed.
void jtReaderCommit(JtReader *reader);
// The UTF-8 form of a code point: its byte count (1 to 4) through count, the
// bytes when destination is not null; JT_ERR_STRING_CHAR outside 0..0x10FFFF.
int jtEncodeUtf8(char *destination, int *count, int32_t codePoint);

#endif
