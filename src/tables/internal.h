// Shared between the formatter's own files; not part of its interface.
#ifndef QUILLON_TABLES_INTERNAL_H
#define QUILLON_TABLES_INTERNAL_H

#include "tables/tables.h"

// Releases through ttFree; a caller's release function never sees null.
inline void ttRelease(void *block) {
  if (block)
    ttFree(block);
}

// The record that tables without properties use; its style is changed by
// ttSetDefaultBorderStyle, its margins stay 0.
TtTableProperties &ttSharedDefaultProperties();

// The row or cell at an index, or null (also for a null row).
inline TtRow *ttRowAt(const TtTable *table, size_t index) {
  auto *slot = static_cast<TtRow **>(ttVectorAt(table->rows, index));
  return slot ? *slot : nullptr;
}

inline TtCell *ttCellAt(const TtRow *row, size_t column) {
  if (!row)
    return nullptr;
  auto *slot = static_cast<TtCell **>(ttVectorAt(row->cells, column));
  return slot ? *slot : nullptr;
}

// Gives the table properties if it has none; TT_NO_MEMORY on failure.
int ttEnsureProperties(TtTable *table);

// The built-in style of a built-in descriptor, or null for any other.
const TtBorderStyle *ttBuiltinStyle(const TtBorderDescription *descriptor);

// An entry of a style, with a null pointer read as the empty string.
inline const char *ttBorderEntry(const TtBorderStyle &style, int index) {
  const char *entry = style.entries[index];
  return entry ? entry : "";
}

// A copy of [begin, end) as the text of buffer, with the given type.
int ttSetBufferRange(TtStringBuffer *buffer, const char *begin, const char *end,
                     int32_t type);
// The same for a NUL-terminated text; TT_NO_MEMORY for a null one.
int ttSetBufferString(TtStringBuffer *buffer, const char *text, int32_t type);

// Where the line that starts at text ends: its line end, or null for the
// last line. UTF-8 text is stepped through by characters.
const char *ttLineEnd(const char *text, int32_t type);

// While a scope lives, cell-property lookups in its record vector go through
// a sorted index instead of scans, so that rendering a table with many
// records (the report sets two per condition column) stays fast, and a
// cell's thirteen values, once worked out, are kept in a small cache, since
// drawing asks for them again and again. Short vectors keep the scans, and
// a vector whose index can't be allocated too; the cache allocates nothing.
class TtRecordIndexScope {
public:
  explicit TtRecordIndexScope(const TtVector *records);
  ~TtRecordIndexScope();
  TtRecordIndexScope(const TtRecordIndexScope &) = delete;
  TtRecordIndexScope &operator=(const TtRecordIndexScope &) = delete;

  struct Entry {
    size_t row;
    size_t column;
    size_t position; // in the record vector, so the first record wins
    const TtCellProperties *record;
  };

  // The values in force at (row, column) as one record, or null when records
  // isn't this scope's vector.
  const TtCellProperties *resolved(const TtVector *records, size_t row,
                                   size_t column);

private:
  bool covers(const TtVector *vector) const {
    return vector && vector == records && vector->size == count;
  }

  const TtVector *records = nullptr;
  size_t count = 0;
  Entry *entries = nullptr; // null for a short vector
  // Direct-mapped: a cell whose slot holds another cell takes it over. A
  // slot with row TT_CURRENT is empty.
  static constexpr size_t cacheSlots = 128;
  TtCellProperties cache[cacheSlots];
  TtRecordIndexScope *previous = nullptr;

  friend const TtCellProperties *ttFindCellRecord(const TtVector *records,
                                                  size_t row, size_t column);
};

// Every value in force at (row, column) as one record (row and column
// included, set flags 0).
TtCellProperties ttResolveCell(const TtVector *records, size_t row,
                               size_t column);

// The first record for exactly (row, column), or null.
const TtCellProperties *ttFindCellRecord(const TtVector *records, size_t row,
                                         size_t column);

#endif // QUILLON_TABLES_INTERNAL_H
