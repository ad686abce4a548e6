// Helpers shared by the JSON library tests.
#ifndef QUILLON_TESTS_JSON_TEST_UTIL_H
#define QUILLON_TESTS_JSON_TEST_UTIL_H

#include "json/json.h"

#include <cstdio>
#include <string>

// Owns a document root and frees it at the end of the scope.
class Document {
public:
  Document() : root(jtCreateRoot()) {}
  explicit Document(JtValue *parsed) : root(parsed) {}
  ~Document() {
    if (root)
      jtFreeRoot(root);
  }
  Document(const Document &) = delete;
  Document &operator=(const Document &) = delete;
  JtValue *get() const { return root; }
  JtStorage *storage() const { return root->parent->storage; }

private:
  JtValue *root;
};

// The text jtPrintFile writes for v.
inline std::string printed(const JtValue *v, int flags = 0) {
  FILE *f = tmpfile();
  jtPrintFile(f, v, flags);
  std::string text;
  long size = ftell(f);
  rewind(f);
  text.resize(static_cast<size_t>(size));
  if (size > 0 && fread(&text[0], 1, text.size(), f) != text.size())
    text.clear();
  fclose(f);
  return text;
}

// Parses the bytes of text (which may hold NULs) with jtParseBuffer.
inline int parse(const std::string &text, int flags, JtValue **out) {
  return jtParseBuffer(out, text.data(), static_cast<int>(text.size()), flags);
}

#endif
