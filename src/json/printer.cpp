// JSON printer: pretty (tab-indented) and compact layouts.
#include "json/printer.h"
#include "json/internal.h"
#include "json/json.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Stream output is gathered in chunks of this size.
constexpr size_t pendingChunk = 64 * 1024;

void flush(JtPrinter *printer) {
  if (printer->pendingUsed > 0)
    fwrite(printer->pending, 1, printer->pendingUsed, printer->stream);
  printer->pendingUsed = 0;
}

void put(JtPrinter *printer, const char *text, size_t length) {
  if (printer->stream) {
    if (length <= printer->pendingSize - printer->pendingUsed) {
      memcpy(printer->pending + printer->pendingUsed, text, length);
      printer->pendingUsed += length;
      return;
    }
    flush(printer);
    if (length < printer->pendingSize) {
      memcpy(printer->pending, text, length);
      printer->pendingUsed = length;
    } else {
      fwrite(text, 1, length, printer->stream);
    }
    return;
  }
  if (printer->capacity <= 0)
    return;
  // One byte stays free for the terminating NUL; what does not fit is lost.
  size_t room = static_cast<size_t>(printer->capacity - 1 - printer->position);
  if (length > room)
    length = room;
  memcpy(printer->buffer + printer->position, text, length);
  printer->position += static_cast<int>(length);
  printer->buffer[printer->position] = 0;
}

void put(JtPrinter *printer, const char *text) {
  put(printer, text, strlen(text));
}

// Room for n more bytes in the stream's pending chunk, flushed first when
// it is too full; null when printing into a buffer or n exceeds a chunk.
// The caller writes the n bytes there and then counts them with taken().
char *room(JtPrinter *printer, size_t n) {
  if (!printer->stream || n > printer->pendingSize)
    return nullptr;
  if (n > printer->pendingSize - printer->pendingUsed)
    flush(printer);
  return printer->pending + printer->pendingUsed;
}

void taken(JtPrinter *printer, size_t n) { printer->pendingUsed += n; }

// memcpy for the short runs most copies here are, without a call up to 32
// bytes: two overlapping moves of a fixed size.
inline void copyBytes(char *out, const char *in, size_t n) {
  if (n > 16 && n <= 32) {
    char head[16], tail[16];
    memcpy(head, in, 16);
    memcpy(tail, in + n - 16, 16);
    memcpy(out, head, 16);
    memcpy(out + n - 16, tail, 16);
  } else if (n >= 8 && n <= 16) {
    uint64_t head, tail;
    memcpy(&head, in, 8);
    memcpy(&tail, in + n - 8, 8);
    memcpy(out, &head, 8);
    memcpy(out + n - 8, &tail, 8);
  } else if (n >= 4 && n < 8) {
    uint32_t head, tail;
    memcpy(&head, in, 4);
    memcpy(&tail, in + n - 4, 4);
    memcpy(out, &head, 4);
    memcpy(out + n - 4, &tail, 4);
  } else if (n < 4) {
    for (size_t i = 0; i < n; i++)
      out[i] = in[i];
  } else {
    memcpy(out, in, n);
  }
}

// Copies the NUL-terminated text to p, its end looked for eight bytes
// between checks of the room left before limit: the end of the copy, or
// null when it may not fit.
char *copyText(char *p, const char *limit, const char *text) {
  while (limit - p >= 8) {
    for (int i = 0; i < 8; i++) {
      char c = text[i];
      p[i] = c;
      if (c == 0)
        return p + i;
    }
    p += 8;
    text += 8;
  }
  return nullptr;
}

constexpr char tabs[] =
    "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
    "\t\t\t\t";
constexpr int tabChunk = sizeof(tabs) - 1;
constexpr char lineAndTabs[] = "\n\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
                               "\t\t\t\t\t\t\t\t\t\t\t\t\t";
static_assert(sizeof(lineAndTabs) == sizeof(tabs) + 1, "one line end more");

const char hexDigits[] = "0123456789abcdef";

void putUnit(JtPrinter *printer, uint32_t unit) {
  char text[6] = {'\\',
                  'u',
                  hexDigits[(unit >> 12) & 0xF],
                  hexDigits[(unit >> 8) & 0xF],
                  hexDigits[(unit >> 4) & 0xF],
                  hexDigits[unit & 0xF]};
  put(printer, text, sizeof(text));
}

// Decodes the UTF-8 sequence at s; 0 when it is invalid, else its length
// with the code point stored.
int decodeUtf8(const unsigned char *s, uint32_t *codePoint) {
  uint32_t value = 0;
  int continuation = jtUtf8Lead(s[0], &value);
  if (continuation == 0)
    return 0;
  for (int i = 1; i <= continuation; i++) {
    if (s[i] < 0x80 || s[i] > 0xBF) // the NUL stops here too
      return 0;
    value = (value << 6) | (s[i] & 0x3F);
  }
  if (value > 0x10FFFF)
    return 0;
  *codePoint = value;
  return continuation + 1;
}

// The two-character escape of a byte, or null.
const char *shortEscape(unsigned char b) {
  switch (b) {
  case 0x08:
    return "\\b";
  case 0x09:
    return "\\t";
  case 0x0A:
    return "\\n";
  case 0x0C:
    return "\\f";
  case 0x0D:
    return "\\r";
  case '"':
    return "\\\"";
  case '\\':
    return "\\\\";
  default:
    return nullptr;
  }
}

// Bytes that stand for themselves in a string: printable ASCII but the
// quote and the backslash. A table, as strings are scanned byte by byte.
struct PlainBytes {
  bool plain[256];
  constexpr PlainBytes() : plain() {
    for (int b = 0x20; b < 0x80; b++)
      plain[b] = b != '"' && b != '\\';
  }
};
constexpr PlainBytes plainBytes;

bool isPlain(unsigned char b) { return plainBytes.plain[b]; }

void putString(JtPrinter *printer, const char *text) {
  const auto *s = reinterpret_cast<const unsigned char *>(text ? text : "");
  // Most strings need no escape: then they go out in one piece.
  const unsigned char *plainEnd = s;
  while (isPlain(*plainEnd))
    plainEnd++;
  if (*plainEnd == 0) {
    size_t length = static_cast<size_t>(plainEnd - s);
    if (char *out = room(printer, length + 2)) {
      out[0] = '"';
      copyBytes(out + 1, reinterpret_cast<const char *>(s), length);
      out[length + 1] = '"';
      taken(printer, length + 2);
      return;
    }
  }
  put(printer, "\"", 1);
  while (*s) {
    // Bytes that stand for themselves go out as one run.
    const unsigned char *run = s;
    while (isPlain(*s))
      s++;
    if (s != run)
      put(printer, reinterpret_cast<const char *>(run),
          static_cast<size_t>(s - run));
    unsigned char b = *s;
    if (b == 0)
      break;
    if (const char *escape = shortEscape(b)) {
      put(printer, escape, 2);
      s++;
    } else if (b < 0xC0) {
      putUnit(printer, b); // control byte or stray continuation byte
      s++;
    } else if (printer->flags & JT_PRINT_RAW_UTF8) {
      const unsigned char *end = s + 1;
      while (*end >= 0x80)
        end++;
      put(printer, reinterpret_cast<const char *>(s),
          static_cast<size_t>(end - s));
      s = end;
    } else {
      uint32_t codePoint = 0;
      int length = decodeUtf8(s, &codePoint);
      if (length == 0) {
        putUnit(printer, b);
        s++;
      } else if (codePoint <= 0xFFFF) {
        putUnit(printer, codePoint);
        s += length;
      } else {
        uint32_t p = codePoint - 0x10000;
        putUnit(printer, 0xD800 + (p >> 10));
        putUnit(printer, 0xDC00 + (p & 0x3FF));
        s += length;
      }
    }
  }
  put(printer, "\"", 1);
}

// The decimal text of n, as "%" PRId64 gives it; written by hand because
// documents hold mostly small integers and formatted printing costs more
// than the digits.
void putInteger(JtPrinter *printer, int64_t n) {
  char text[24];
  char *end = text + sizeof(text);
  char *p = end;
  // Through the unsigned magnitude, so that INT64_MIN has one too.
  uint64_t magnitude =
      n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  // Two digits a step.
  static const char pairs[] = "00010203040506070809"
                              "10111213141516171819"
                              "20212223242526272829"
                              "30313233343536373839"
                              "40414243444546474849"
                              "50515253545556575859"
                              "60616263646566676869"
                              "70717273747576777879"
                              "80818283848586878889"
                              "90919293949596979899";
  while (magnitude >= 100) {
    p -= 2;
    memcpy(p, pairs + 2 * (magnitude % 100), 2);
    magnitude /= 100;
  }
  if (magnitude >= 10) {
    p -= 2;
    memcpy(p, pairs + 2 * magnitude, 2);
  } else {
    *--p = static_cast<char>('0' + magnitude);
  }
  if (n < 0)
    *--p = '-';
  size_t length = static_cast<size_t>(end - p);
  if (char *out = room(printer, length)) {
    copyBytes(out, p, length);
    taken(printer, length);
    return;
  }
  put(printer, p, length);
}

void putKey(JtPrinter *printer, const char *key) {
  put(printer, "\"", 1);
  put(printer, key ? key : "");
  if (printer->flags & JT_PRINT_COMPACT)
    put(printer, "\":", 2);
  else
    put(printer, "\" : ", 4);
}

void putScalar(JtPrinter *printer, const JtValue *v) {
  char text[32];
  switch (v->type) {
  case JT_NULL:
    put(printer, "null", 4);
    break;
  case JT_BOOL:
    if (v->boolean)
      put(printer, "true", 4);
    else
      put(printer, "false", 5);
    break;
  case JT_INTEGER:
    putInteger(printer, v->integer);
    break;
  case JT_REAL:
    jtFormatReal(text, v->real);
    put(printer, text);
    break;
  case JT_STRING:
    putString(printer, v->string);
    break;
  default:
    snprintf(text, sizeof(text), "type %d not supported",
             static_cast<int>(v->type));
    put(printer, text);
    break;
  }
}

template <bool Compact>
[[gnu::noinline]] void putBreakSlowly(JtPrinter *printer, char lead,
                                      const char *key, char close);

// Where one value ends and the next begins: the lead character (an opening
// bracket or a comma, or 0 for none), in the pretty form a line end and the
// indentation of the current depth, the key of an object member (null for
// none), and a closing bracket (or 0). Written straight into the pending
// chunk when it has room, the key copied as its end is found.
template <bool Compact>
inline void putBreak(JtPrinter *printer, char lead, const char *key,
                     char close) {
  size_t tabCount =
      Compact || printer->depth <= 0 ? 0 : static_cast<size_t>(printer->depth);
  constexpr size_t keyMarks = Compact ? 3 : 5;
  // Everything but the key's own bytes fits in this, with a whole
  // lineAndTabs copied whatever the depth; the rest of it is overwritten.
  constexpr size_t fixed = 1 + sizeof(lineAndTabs) + keyMarks + 1;
  constexpr size_t keySlack = 256;
  if (printer->stream && tabCount <= static_cast<size_t>(tabChunk) &&
      printer->pendingSize >= fixed + keySlack) {
    if (printer->pendingSize - printer->pendingUsed < fixed + keySlack)
      flush(printer);
    char *p = printer->pending + printer->pendingUsed;
    // The key's closing marks and the closing bracket stay within the chunk.
    const char *limit = printer->pending + printer->pendingSize - keyMarks;
    *p = lead;
    p += lead != 0;
    if (!Compact) {
      memcpy(p, lineAndTabs, sizeof(lineAndTabs));
      p += tabCount + 1;
    }
    if (key) {
      *p++ = '"';
      p = copyText(p, limit, key);
      if (!p) // nothing is counted yet: start again piece by piece
        return putBreakSlowly<Compact>(printer, lead, key, close);
      if (Compact) {
        memcpy(p, "\":", 2);
        p += 2;
      } else {
        memcpy(p, "\" : ", 4);
        p += 4;
      }
    }
    *p = close;
    p += close != 0;
    printer->pendingUsed = static_cast<size_t>(p - printer->pending);
    return;
  }
  putBreakSlowly<Compact>(printer, lead, key, close);
}

// The break piece by piece: into a buffer, deeper than one run of tabs, or
// with a key longer than the room left in the chunk.
template <bool Compact>
void putBreakSlowly(JtPrinter *printer, char lead, const char *key,
                    char close) {
  if (lead)
    put(printer, &lead, 1);
  if (!Compact) {
    put(printer, "\n", 1);
    jtIndent(printer);
  }
  if (key)
    putKey(printer, key);
  if (close)
    put(printer, &close, 1);
}

bool isContainer(const JtValue *v) {
  return v->type == JT_ARRAY || v->type == JT_OBJECT;
}

// A container being printed and its child in print.
struct OpenContainer {
  const JtValue *container;
  const JtValue *child;
};

// The walk, once for each layout, so that no value asks which it is.
template <bool Compact> void printValue(JtPrinter *printer, const JtValue *v) {
  std::vector<OpenContainer> open;
  const JtValue *current = v;
  auto keyOf = [](const JtValue *container, const JtValue *child) {
    return container->type == JT_OBJECT ? (child->key ? child->key : "")
                                        : nullptr;
  };
  for (;;) {
    // Print the current value; a container with children is entered and its
    // first child becomes current.
    if (!isContainer(current)) {
      putScalar(printer, current);
    } else {
      bool isObject = current->type == JT_OBJECT;
      const JtValue *first =
          current->container ? current->container->first : nullptr;
      if (first) {
        open.push_back({current, first});
        printer->depth++;
        putBreak<Compact>(printer, isObject ? '{' : '[', keyOf(current, first),
                          0);
        current = first;
        continue;
      }
      putBreak<Compact>(printer, isObject ? '{' : '[', nullptr,
                        isObject ? '}' : ']');
    }
    // The current value is done: go on with its next sibling, closing every
    // container whose last child it was.
    for (;;) {
      if (open.empty())
        return;
      OpenContainer &top = open.back();
      const JtValue *next = top.child->next;
      if (next) {
        putBreak<Compact>(printer, ',', keyOf(top.container, next), 0);
        top.child = next;
        current = next;
        break;
      }
      bool isObject = top.container->type == JT_OBJECT;
      open.pop_back();
      printer->depth--;
      putBreak<Compact>(printer, 0, nullptr, isObject ? '}' : ']');
    }
  }
}

} // namespace

void jtIndent(JtPrinter *printer) {
  for (int left = printer->depth; left > 0; left -= tabChunk)
    put(printer, tabs, static_cast<size_t>(left < tabChunk ? left : tabChunk));
}

void jtPrintValue(JtPrinter *printer, const JtValue *v) {
  if (printer->flags & JT_PRINT_COMPACT)
    printValue<true>(printer, v);
  else
    printValue<false>(printer, v);
}

void jtPrintTop(JtPrinter *printer, const JtValue *v) {
  printer->depth = 0;
  jtPrintValue(printer, v);
  if (!(printer->flags & JT_PRINT_COMPACT))
    put(printer, "\n", 1);
}

int jtPrintFile(FILE *stream, const JtValue *v, int flags) {
  std::vector<char> pending(pendingChunk);
  JtPrinter printer{};
  printer.flags = flags;
  printer.stream = stream;
  printer.pending = pending.data();
  printer.pendingSize = pending.size();
  jtPrintTop(&printer, v);
  flush(&printer);
  return JT_OK;
}

int jtPrintBuffer(char *buffer, int capacity, const JtValue *v, int flags) {
  JtPrinter printer{};
  printer.flags = flags;
  printer.buffer = buffer;
  printer.capacity = capacity;
  if (capacity > 0)
    buffer[0] = 0;
  jtPrintTop(&printer, v);
  return JT_OK;
}
