// JSON printer: pretty (tab-indented) and compact layouts.
#include "json/printer.h"
#include "json/internal.h"
#include "json/json.h"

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

bool isPlain(unsigned char b) {
  return b >= 0x20 && b < 0x80 && b != '"' && b != '\\';
}

void putString(JtPrinter *printer, const char *text) {
  put(printer, "\"", 1);
  const auto *s = reinterpret_cast<const unsigned char *>(text ? text : "");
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
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (n < 0)
    *--p = '-';
  put(printer, p, static_cast<size_t>(end - p));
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

bool isContainer(const JtValue *v) {
  return v->type == JT_ARRAY || v->type == JT_OBJECT;
}

// A container being printed and its child in print.
struct OpenContainer {
  const JtValue *container;
  const JtValue *child;
};

} // namespace

void jtIndent(JtPrinter *printer) {
  static const char tabs[] =
      "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
      "\t\t\t\t";
  constexpr int chunk = sizeof(tabs) - 1;
  for (int left = printer->depth; left > 0; left -= chunk)
    put(printer, tabs, static_cast<size_t>(left < chunk ? left : chunk));
}

void jtPrintValue(JtPrinter *printer, const JtValue *v) {
  bool compact = printer->flags & JT_PRINT_COMPACT;
  std::vector<OpenContainer> open;
  const JtValue *current = v;
  for (;;) {
    // Print the current value; a container with children is entered and its
    // first child becomes current.
    if (!isContainer(current)) {
      putScalar(printer, current);
    } else {
      bool isObject = current->type == JT_OBJECT;
      put(printer, isObject ? "{" : "[", 1);
      if (!compact)
        put(printer, "\n", 1);
      const JtValue *first =
          current->container ? current->container->first : nullptr;
      if (first) {
        open.push_back({current, first});
        printer->depth++;
        if (!compact)
          jtIndent(printer);
        if (isObject)
          putKey(printer, first->key);
        current = first;
        continue;
      }
      if (!compact)
        jtIndent(printer);
      put(printer, isObject ? "}" : "]", 1);
    }
    // The current value is done: go on with its next sibling, closing every
    // container whose last child it was.
    for (;;) {
      if (open.empty())
        return;
      OpenContainer &top = open.back();
      const JtValue *next = top.child->next;
      bool isObject = top.container->type == JT_OBJECT;
      if (next) {
        put(printer, compact ? "," : ",\n", compact ? 1 : 2);
        if (!compact)
          jtIndent(printer);
        if (isObject)
          putKey(printer, next->key);
        top.child = next;
        current = next;
        break;
      }
      if (!compact)
        put(printer, "\n", 1);
      open.pop_back();
      printer->depth--;
      if (!compact)
        jtIndent(printer);
      put(printer, isObject ? "}" : "]", 1);
    }
  }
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
