// JSON printer: pretty (tab-indented) and compact layouts.
#include "json/printer.h"
#include "json/internal.h"
#include "json/json.h"

#include <cinttypes>
#include <cstring>

static void put(JtPrinter *printer, const char *text, size_t length) {
  if (printer->stream) {
    fwrite(text, 1, length, printer->stream);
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

static void put(JtPrinter *printer, const char *text) {
  put(printer, text, strlen(text));
}

void jtIndent(JtPrinter *printer) {
  for (int i = 0; i < printer->depth; i++)
    put(printer, "\t", 1);
}

static const char hexDigits[] = "0123456789abcdef";

static void putUnit(JtPrinter *printer, uint32_t unit) {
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
static int decodeUtf8(const unsigned char *s, uint32_t *codePoint) {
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

static void putString(JtPrinter *printer, const char *text) {
  put(printer, "\"", 1);
  const auto *s = reinterpret_cast<const unsigned char *>(text ? text : "");
  while (*s) {
    unsigned char b = *s;
    const char *escape = nullptr;
    switch (b) {
    case 0x08:
      escape = "\\b";
      break;
    case 0x09:
      escape = "\\t";
      break;
    case 0x0A:
      escape = "\\n";
      break;
    case 0x0C:
      escape = "\\f";
      break;
    case 0x0D:
      escape = "\\r";
      break;
    case '"':
      escape = "\\\"";
      break;
    case '\\':
      escape = "\\\\";
      break;
    }
    if (escape) {
      put(printer, escape, 2);
      s++;
    } else if (b >= 0x20 && b < 0x80) {
      put(printer, reinterpret_cast<const char *>(s), 1);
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

static void putKey(JtPrinter *printer, const char *key) {
  put(printer, "\"", 1);
  put(printer, key ? key : "");
  if (printer->flags & JT_PRINT_COMPACT)
    put(printer, "\":", 2);
  else
    put(printer, "\" : ", 4);
}

static void putContainer(JtPrinter *printer, const JtValue *v, bool isObject) {
  bool compact = printer->flags & JT_PRINT_COMPACT;
  put(printer, isObject ? "{" : "[", 1);
  if (!compact)
    put(printer, "\n", 1);
  int depth = printer->depth;
  printer->depth = depth + 1;
  for (const JtValue *child = v->container ? v->container->first : nullptr;
       child; child = child->next) {
    if (!compact)
      jtIndent(printer);
    if (isObject)
      putKey(printer, child->key);
    jtPrintValue(printer, child);
    if (child->next)
      put(printer, ",", 1);
    if (!compact)
      put(printer, "\n", 1);
  }
  printer->depth = depth;
  if (!compact)
    jtIndent(printer);
  put(printer, isObject ? "}" : "]", 1);
}

void jtPrintValue(JtPrinter *printer, const JtValue *v) {
  char text[32];
  switch (v->type) {
  case JT_NULL:
    put(printer, "null");
    break;
  case JT_BOOL:
    put(printer, v->boolean ? "true" : "false");
    break;
  case JT_INTEGER:
    snprintf(text, sizeof(text), "%" PRId64, v->integer);
    put(printer, text);
    break;
  case JT_REAL:
    jtFormatReal(text, v->real);
    put(printer, text);
    break;
  case JT_STRING:
    putString(printer, v->string);
    break;
  case JT_ARRAY:
    putContainer(printer, v, false);
    break;
  case JT_OBJECT:
    putContainer(printer, v, true);
    break;
  default:
    snprintf(text, sizeof(text), "type %d not supported",
             static_cast<int>(v->type));
    put(printer, text);
    break;
  }
}

void jtPrintTop(JtPrinter *printer, const JtValue *v) {
  printer->depth = 0;
  jtPrintValue(printer, v);
  if (!(printer->flags & JT_PRINT_COMPACT))
    put(printer, "\n", 1);
}

int jtPrintFile(FILE *stream, const JtValue *v, int flags) {
  JtPrinter printer{};
  printer.flags = flags;
  printer.stream = stream;
  jtPrintTop(&printer, v);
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
