// Timing helper for bench_tables.py, built against one build's JSON and
// table libraries:
//   bench_helper print VALUES   prints a metadata-like document of VALUES
//                               decisions; says seconds, bytes and a hash
//   bench_helper cell LINES     renders a table whose one cell has LINES
//                               lines; says seconds, bytes and a hash
#include "tables/tables.h"
#include "json/json.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double seconds() {
  using namespace std::chrono;
  // The steady clock cannot be set back, so the difference of two calls is an elapsed time; a
  // single value means nothing.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Folds each byte in with an exclusive or and a multiplication that wraps modulo 2^64, so byte
// order matters. The cast to unsigned char keeps bytes from 0x80 up from being sign-extended where
// char is signed.
uint64_t fnv(const char *data, size_t size) {
  uint64_t hash = 1469598103934665603ull;
  for (size_t i = 0; i < size; ++i)
    hash = (hash ^ static_cast<unsigned char>(data[i])) * 1099511628211ull;
  return hash;
}

// The object is created from root but not yet attached to anything; the caller has to add it to
// its parent.
JtValue *position(JtValue *root, int64_t line, int64_t column) {
  JtValue *object = jtNewObject(root);
  jtObjectAddInteger(root, object, "line", line);
  jtObjectAddInteger(root, object, "column", column);
  return object;
}

int printDocument(long count) {
  JtValue *root = jtCreateRoot();
  JtValue *document = jtNewObject(root);
  jtObjectAddString(root, document, "version", "1.7.0");
  JtValue *decisions = jtNewArray(root);
  for (long i = 0; i < count; ++i) {
    JtValue *decision = jtNewObject(root);
    jtObjectAddInteger(root, decision, "id", i);
    jtObjectAddString(root, decision, "token", "IF_THEN_STMT");
    JtValue *head = jtNewObject(root);
    jtObjectAdd(root, head, "first", position(root, i + 1, 5));
    jtObjectAdd(root, head, "last", position(root, i + 1, 27));
    jtObjectAdd(root, decision, "head", head);
    JtValue *conditions = jtNewArray(root);
    for (const char *text : {"a < b", "p->next != NULL", "flags & 0x10"}) {
      JtValue *value = nullptr;
      jtNewString(root, &value, text);
      jtArrayAppend(root, conditions, value);
    }
    jtObjectAdd(root, decision, "conditions", conditions);
    jtArrayAppend(root, decisions, decision);
  }
  jtObjectAdd(root, document, "decisions", decisions);

  FILE *out = std::tmpfile();
  if (!out)
    return 1;
  // The tree is complete by now, so building it is not part of the time.
  double start = seconds();
  jtPrintFile(out, document, 0);
  // Flushed before the clock stops, so that output still in the stdio buffer counts too.
  std::fflush(out);
  double elapsed = seconds() - start;
  // The position after printing is the byte count, so it must be taken before the rewind.
  long size = std::ftell(out);
  std::vector<char> text(static_cast<size_t>(size));
  std::rewind(out);
  size_t read = std::fread(text.data(), 1, text.size(), out);
  std::fclose(out);
  jtFreeRoot(root);
  std::printf("%.6f %ld %016llx\n", elapsed, size,
              static_cast<unsigned long long>(fnv(text.data(), read)));
  return 0;
}

int renderCell(long lines) {
  std::string text;
  for (long i = 0; i < lines; ++i) {
    if (i)
      text += '\n';
    text += "line " + std::to_string(i);
  }
  TtTable *table = ttCreateTable();
  ttWriteLn(table, 2, text.c_str(), "x");
  double start = seconds();
  const char *rendered = ttToString(table);
  double elapsed = seconds() - start;
  if (!rendered)
    return 1;
  // Measured and hashed after the clock has stopped, but before the table is destroyed.
  size_t size = std::strlen(rendered);
  std::printf("%.6f %zu %016llx\n", elapsed, size,
              static_cast<unsigned long long>(fnv(rendered, size)));
  ttDestroyTable(table);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3)
    return 2;
  // Text that is not a number becomes 0, which gives an empty decisions array or an empty cell.
  long n = std::atol(argv[2]);
  if (std::strcmp(argv[1], "print") == 0)
    return printDocument(n);
  if (std::strcmp(argv[1], "cell") == 0)
    return renderCell(n);
  return 2;
}
