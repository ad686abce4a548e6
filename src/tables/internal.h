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

// The pointer item at an index of a vector of pointers, or null.
template <typename T>
inline T *ttPointerAt(const TtVector *vector, size_t index) {
  if (!vector || index >= vector->size)
    return nullptr;
  return static_cast<T *const *>(vector->data)[index];
}

// The row or cell at an index, or null (also for a null row).
inline TtRow *ttRowAt(const TtTable *table, size_t index) {
  return ttPointerAt<TtRow>(table->rows, index);
}

inline TtCell *ttCellAt(const TtRow *row, size_t column) {
  return row ? ttPointerAt<TtCell>(row->cells, column) : nullptr;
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

// Every value in force at (row, column) as one record (row and column
// included, set flags 0).
TtCellProperties ttResolveCell(const TtVector *records, size_t row,
                               size_t column);

// The built-in defaults as the values of (row, column), set flags 0.
TtCellProperties ttDefaultCellValues(size_t row, size_t column);

// Copies into cell the values that record sets; applying records from the
// least specific to the most specific resolves a cell.
void ttApplyRecord(TtCellProperties &cell, const TtCellProperties &record);

// The first record for exactly (row, column), or null.
const TtCellProperties *ttFindCellRecord(const TtVector *records, size_t row,
                                         size_t column);

// The four escape sequences of a cell from its resolved values.
void ttCellStyleEscapeOf(const TtCellProperties &cell, char *out);
void ttCellResetEscapeOf(const TtCellProperties &cell, char *out);
void ttContentStyleEscapeOf(const TtCellProperties &cell, char *out);
void ttContentResetEscapeOf(const TtCellProperties &cell, char *out);

#endif // QUILLON_TABLES_INTERNAL_H
