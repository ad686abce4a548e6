// Writes a document piece by piece, without building its tree: the text is
// the same as jtPrintFile prints for the tree of the same values, and a
// large document costs no storage for its nodes.
#ifndef QUILLON_JSON_WRITER_H
#define QUILLON_JSON_WRITER_H

#include "json/json.h"
#include "json/printer.h"

#include <cstdint>
#include <cstdio>
#include <vector>

class JtWriter {
public:
  // flags as for jtPrintFile.
  JtWriter(FILE *stream, int flags);
  JtWriter(const JtWriter &) = delete;
  JtWriter &operator=(const JtWriter &) = delete;

  // The key names the member in an object and is ignored elsewhere (an
  // element of an array, the top value).
  void beginObject(const char *key = nullptr);
  void beginArray(const char *key = nullptr);
  // Closes the innermost open object or array.
  void end();
  void integer(const char *key, int64_t n);
  void string(const char *key, const char *text);
  // A value of a tree, with all its children.
  void value(const char *key, const JtValue *v);
  // After the top value: the final line end, and everything handed to the
  // stream.
  void finish();

private:
  struct Open {
    bool object;
    bool empty;
  };
  void member(const char *key);
  void begin(const char *key, bool object);

  std::vector<char> pending;
  JtPrinter printer{};
  std::vector<Open> open;
};

#endif
