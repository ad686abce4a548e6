// The printer behind jtPrintFile and jtPrintBuffer.
#ifndef QUILLON_JSON_PRINTER_H
#define QUILLON_JSON_PRINTER_H

#include "json/json.h"

#include <cstddef>

struct JtPrinter {
  int flags;
  FILE *stream; // null when printing into the buffer
  int position; // bytes written into the buffer
  char *buffer;
  int capacity;
  int depth; // nesting level of the value being printed
  // Stream output waits here and goes out one fwrite per full buffer.
  char *pending;
  size_t pendingUsed;
  size_t pendingSize;
};

// Prints v from depth 0 and, unless compact, a final line end.
void jtPrintTop(JtPrinter *printer, const JtValue *v);
// Prints one value, arrays and objects with all their children, at any
// nesting depth (the walk keeps its own stack).
void jtPrintValue(JtPrinter *printer, const JtValue *v);
// One tab per nesting level.
void jtIndent(JtPrinter *printer);

#endif
