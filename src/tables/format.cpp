// Formatted rows: printf-style texts split into cells at a separator.
#include "tables/internal.h"

#include <cstdio>
#include <cstring>

namespace {

// One setting for all tables, read each time a text is split; changing it leaves cells already
// made as they are. Zero turns splitting off.
uint32_t formatSeparator = '|';

// The next separator in text and its length in bytes, or null.
const char *findSeparator(const char *text, int32_t type, size_t *length) {
  // Searching for 0 would find the terminator, and the callers would then step past the end of the
  // text.
  if (formatSeparator == 0)
    return nullptr;
  if (type == TT_UTF8_TEXT) {
    *length = ttUtf8EncodedLength(formatSeparator);
    return ttUtf8FindChar(text, formatSeparator);
  }
  *length = 1;
  // strchr converts its argument to char, so without this check 0x17C would be cut to 0x7C and
  // match '|'.
  if (formatSeparator > 0xFF)
    return nullptr;
  return std::strchr(text, static_cast<int>(formatSeparator));
}

// Stepping on by the separator's byte length keeps the search at character boundaries in UTF-8
// text.
size_t countSeparators(const char *text, int32_t type) {
  size_t count = 0;
  size_t length;
  for (const char *found; (found = findSeparator(text, type, &length));
       text = found + length)
    ++count;
  return count;
}

// Moves a new cell holding [begin, end) to the end of row.
bool appendCell(TtRow *row, const char *begin, const char *end, int32_t type) {
  TtCell *cell = ttNewCell();
  if (!cell)
    return false;
  // The text is set before the push, so a failure of either step leaves the row as it was and only
  // the cell to free. After the push the row owns the cell.
  if (ttSetBufferRange(cell->text, begin, end, type) != TT_OK ||
      ttVectorPush(row->cells, &cell) != TT_OK) {
    ttFreeCell(cell);
    return false;
  }
  return true;
}

// One cell per separator-delimited piece of text; with split off, the whole
// text in one cell.
TtRow *rowOfPieces(const char *text, int32_t type, bool split) {
  // n separators give n + 1 cells, and empty pieces count: "a||b" becomes "a", "" and "b", and an
  // empty text gives one empty cell.
  TtRow *row = ttNewRow();
  if (!row)
    return nullptr;
  size_t length;
  while (true) {
    const char *found = split ? findSeparator(text, type, &length) : nullptr;
    const char *end = found ? found : text + std::strlen(text);
    if (!appendCell(row, text, end, type)) {
      ttFreeRow(row);
      return nullptr;
    }
    if (!found)
      return row;
    text = found + length;
  }
}

int writeFormatted(TtTable *table, const char *format, int32_t type,
                   bool nextRow, va_list arguments) {
  if (!table || !format)
    return -1;
  TtRow *row = ttFormatRow(format, type, arguments);
  if (!row)
    return -1;
  // ttMergeRow takes over the row even when it fails, so it must not be freed here.
  int count = ttMergeRow(table, table->currentRow, row);
  if (count >= 0 && nextRow)
    ttNextRow(table);
  return count;
}

} // namespace

void ttSetFormatSeparator(uint32_t character) { formatSeparator = character; }

TtRow *ttRowFromText(const char *text, int32_t type) {
  if (!text || (type != TT_BYTE_TEXT && type != TT_UTF8_TEXT))
    return nullptr;
  return rowOfPieces(text, type, true);
}

TtRow *ttFormatRow(const char *format, int32_t type, va_list arguments) {
  if (!format || (type != TT_BYTE_TEXT && type != TT_UTF8_TEXT))
    return nullptr;
  TtStringBuffer *buffer = ttNewStringBuffer(1024, type);
  if (!buffer)
    return nullptr;
  while (true) {
    va_list copy;
    // vsnprintf uses up the argument list it is given, and the loop may need the list again, so
    // each pass works on a copy.
    va_copy(copy, arguments);
    int written = std::vsnprintf(buffer->data, buffer->size, format, copy);
    va_end(copy);
    if (written < 0) {
      ttFreeStringBuffer(buffer);
      return nullptr;
    }
    // written leaves out the terminator: 1024 bytes of output don't fit in 1024, so the buffer
    // doubles to 2048. Growing drops the cut text, and the next pass formats it anew.
    if (static_cast<size_t>(written) < buffer->size)
      break;
    if (ttGrowStringBuffer(buffer) != TT_OK) {
      ttFreeStringBuffer(buffer);
      return nullptr;
    }
  }
  // Splitting needs equal counts in format and result. "%s|%s" with "a" and "b" has one in each
  // and gives two cells; with "a|x" and "b" it is one against two, and the result is null. "%s"
  // with "a|b" has none in the format and gives one cell.
  size_t inFormat = countSeparators(format, type);
  bool split = inFormat == countSeparators(buffer->data, type);
  // Separators that came from the arguments alone are text, not cell borders.
  TtRow *row =
      split || inFormat == 0 ? rowOfPieces(buffer->data, type, split) : nullptr;
  ttFreeStringBuffer(buffer);
  return row;
}

// Puts the cells in from the table's current column on and moves that column past them. The row is
// consumed on success and failure alike. Returns the number of cells, or -1.
int ttMergeRow(TtTable *table, size_t rowIndex, TtRow *row) {
  if (!row)
    return -1;
  TtRow *target = table ? ttTableRow(table, rowIndex) : nullptr;
  if (!target || !row->cells) {
    ttFreeRow(row);
    return -1;
  }
  size_t count = row->cells->size;
  size_t column = table->currentColumn;
  // With nothing to keep in the target, swapping the vectors moves all cells at once; the row
  // takes the target's old vector and frees it.
  if ((!target->cells || target->cells->size == 0) && column == 0) {
    TtVector *empty = target->cells;
    target->cells = row->cells;
    row->cells = empty;
  } else {
    // A push lands at the end of the vector, so the target must already reach the current column.
    if (column > 0 && !ttRowCell(target, column - 1, 0)) {
      ttFreeRow(row);
      return -1;
    }
    auto **cells = static_cast<TtCell **>(row->cells->data);
    for (size_t i = 0; i < count; ++i) {
      auto **slot =
          static_cast<TtCell **>(ttVectorAt(target->cells, column + i));
      // The slot is looked up afresh for each cell because a push can move the vector's data. With
      // three cells in the target, column 2 and two new cells, the first replaces cell 2 and the
      // second is appended.
      if (slot) {
        ttFreeCell(*slot);
        *slot = cells[i];
      } else if (ttVectorPush(target->cells, &cells[i]) != TT_OK) {
        ttFreeRow(row); // still owns cells i onwards
        return -1;
      }
      // The target owns this cell now; clearing the pointer keeps ttFreeRow from freeing it with
      // the row.
      cells[i] = nullptr;
    }
  }
  ttFreeRow(row);
  table->currentColumn += count;
  return static_cast<int>(count);
}

int ttWriteFormatted(TtTable *table, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int count = writeFormatted(table, format, TT_BYTE_TEXT, false, arguments);
  va_end(arguments);
  return count;
}

// The move to the next row happens only after a successful write; on -1 the table stays on its
// current row.
int ttWriteFormattedLn(TtTable *table, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int count = writeFormatted(table, format, TT_BYTE_TEXT, true, arguments);
  va_end(arguments);
  return count;
}

int ttWriteFormattedUtf8(TtTable *table, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int count = writeFormatted(table, format, TT_UTF8_TEXT, false, arguments);
  va_end(arguments);
  return count;
}

int ttWriteFormattedLnUtf8(TtTable *table, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int count = writeFormatted(table, format, TT_UTF8_TEXT, true, arguments);
  va_end(arguments);
  return count;
}
