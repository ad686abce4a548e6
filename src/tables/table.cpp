// Tables, rows and cells: creation on demand, cursor writes, separators,
// spans and the deep copy.
#include "tables/internal.h"

namespace {

// Each flag is its own allocation and ttFreeVector releases only the vector's storage, so the
// flags must go first.
void freeSeparators(TtVector *separators) {
  if (!separators)
    return;
  for (size_t i = 0; i < separators->size; ++i)
    ttRelease(ttPointerAt<int32_t>(separators, i));
  ttFreeVector(separators);
}

// Releases rows with all their cells, then the vector that held the pointers.
void freeRows(TtVector *rows) {
  if (!rows)
    return;
  for (size_t i = 0; i < rows->size; ++i)
    ttFreeRow(ttPointerAt<TtRow>(rows, i));
  ttFreeVector(rows);
}

} // namespace

TtCell *ttNewCell() {
  auto *cell = static_cast<TtCell *>(ttCalloc(1, sizeof(TtCell)));
  if (!cell)
    return nullptr;
  // The record is zeroed, so until this succeeds the cell has no text buffer. A failure here gives
  // the record back, and a caller gets either a cell with a buffer or null.
  cell->text = ttNewStringBuffer(1024, TT_BYTE_TEXT);
  if (!cell->text) {
    ttRelease(cell);
    return nullptr;
  }
  cell->type = TT_CELL_COMMON;
  return cell;
}

void ttFreeCell(TtCell *cell) {
  if (!cell)
    return;
  ttFreeStringBuffer(cell->text);
  ttRelease(cell);
}

TtRow *ttNewRow() {
  auto *row = static_cast<TtRow *>(ttCalloc(1, sizeof(TtRow)));
  if (!row)
    return nullptr;
  row->cells = ttNewVector(sizeof(TtCell *));
  if (!row->cells) {
    ttRelease(row);
    return nullptr;
  }
  return row;
}

// Frees from the inside out: cells, then the vector of pointers to them, then the record. The row
// must no longer be listed in a table, which would free it again in ttDestroyTable.
void ttFreeRow(TtRow *row) {
  if (!row)
    return;
  if (row->cells) {
    for (size_t i = 0; i < row->cells->size; ++i)
      ttFreeCell(ttCellAt(row, i));
    ttFreeVector(row->cells);
  }
  ttRelease(row);
}

TtTable *ttCreateTable() {
  auto *table = static_cast<TtTable *>(ttCalloc(1, sizeof(TtTable)));
  if (!table)
    return nullptr;
  table->rows = ttNewVector(sizeof(TtRow *));
  table->separators = ttNewVector(sizeof(int32_t *));
  // Both vectors are requested before either is checked, so one cleanup covers a failure of
  // either. Properties and output stay null from the zeroed allocation.
  if (!table->rows || !table->separators) {
    ttFreeVector(table->rows);
    ttFreeVector(table->separators);
    ttRelease(table);
    return nullptr;
  }
  return table;
}

void ttDestroyTable(TtTable *table) {
  if (!table)
    return;
  freeRows(table->rows);
  freeSeparators(table->separators);
  ttFreeTableProperties(table->properties);
  ttFreeStringBuffer(table->output);
  ttRelease(table);
}

// Grows the table up to index: with 2 rows, asking for index 4 appends 3 empty rows. If an
// allocation fails midway, the rows already appended stay in the table.
TtRow *ttTableRow(TtTable *table, size_t index) {
  if (!table || !table->rows)
    return nullptr;
  while (table->rows->size <= index) {
    TtRow *row = ttNewRow();
    if (!row)
      return nullptr;
    if (ttVectorPush(table->rows, &row) != TT_OK) {
      // The vector stores a copy of the pointer only when the push succeeds, so after a failed
      // push the row still belongs to this function.
      ttFreeRow(row);
      return nullptr;
    }
  }
  return ttRowAt(table, index);
}

TtCell *ttRowCell(TtRow *row, size_t column, int lookOnly) {
  if (!row || !row->cells)
    return nullptr;
  // The lookup path never changes the row, so a column past the end is not filled in.
  if (lookOnly)
    return ttCellAt(row, column);
  while (row->cells->size <= column) {
    TtCell *cell = ttNewCell();
    if (!cell)
      return nullptr;
    if (ttVectorPush(row->cells, &cell) != TT_OK) {
      ttFreeCell(cell);
      return nullptr;
    }
  }
  return ttCellAt(row, column);
}

// ---------------------------------------------------------------------------
// Cursor and writes

void ttNextRow(TtTable *table) {
  if (!table)
    return;
  // Only the cursor moves. The row itself comes into being with the first write to it, through
  // ttTableRow.
  ++table->currentRow;
  table->currentColumn = 0;
}

size_t ttCurrentRow(const TtTable *table) {
  return table ? table->currentRow : 0;
}

size_t ttCurrentColumn(const TtTable *table) {
  return table ? table->currentColumn : 0;
}

// Accepts positions beyond the present rows and cells; the next ttWriteCell creates what lies
// between them and the cursor.
void ttSetCurrentCell(TtTable *table, size_t row, size_t column) {
  if (!table)
    return;
  table->currentRow = row;
  table->currentColumn = column;
}

int ttWriteCell(TtTable *table, const char *text, int32_t type) {
  if (!table || !table->rows)
    return TT_FAILURE;
  // Creates the row and the cell if needed. A null row from ttTableRow passes through ttRowCell as
  // a null cell, so one check covers both failures. Rows and cells made here remain even when
  // setting the text fails.
  TtCell *cell =
      ttRowCell(ttTableRow(table, table->currentRow), table->currentColumn, 0);
  if (!cell || !cell->text)
    return TT_FAILURE;
  int status = type == TT_BYTE_TEXT || type == TT_UTF8_TEXT
                   ? ttSetBufferString(cell->text, text, type)
                   : TT_FAILURE;
  if (status == TT_OK)
    ++table->currentColumn;
  return status;
}

namespace {

// Shared body of the four variadic writers. text1 is the first of the n texts, so the loop takes n
// - 1 from rest: for n = 3, two va_arg reads. On a failure the texts already written stay, and the
// cursor remains at the failed cell without moving to the next row.
int writeList(TtTable *table, int n, const char *text1, va_list rest,
              int32_t type, bool nextRow) {
  if (n < 1)
    return TT_BAD_ARGUMENT;
  int status = ttWriteCell(table, text1, type);
  // The status test stops the reading of further arguments after a failure. The caller's va_list
  // is indeterminate once this has read from it, so the callers do nothing more with it than
  // va_end.
  for (int i = 1; i < n && status == TT_OK; ++i)
    status = ttWriteCell(table, va_arg(rest, const char *), type);
  if (status == TT_OK && nextRow)
    ttNextRow(table);
  return status;
}

} // namespace

int ttWrite(TtTable *table, int n, const char *text1, ...) {
  va_list rest;
  va_start(rest, text1);
  int status = writeList(table, n, text1, rest, TT_BYTE_TEXT, false);
  va_end(rest);
  return status;
}

int ttWriteLn(TtTable *table, int n, const char *text1, ...) {
  va_list rest;
  va_start(rest, text1);
  int status = writeList(table, n, text1, rest, TT_BYTE_TEXT, true);
  va_end(rest);
  return status;
}

int ttWriteUtf8(TtTable *table, int n, const char *text1, ...) {
  va_list rest;
  va_start(rest, text1);
  int status = writeList(table, n, text1, rest, TT_UTF8_TEXT, false);
  va_end(rest);
  return status;
}

int ttWriteLnUtf8(TtTable *table, int n, const char *text1, ...) {
  va_list rest;
  va_start(rest, text1);
  int status = writeList(table, n, text1, rest, TT_UTF8_TEXT, true);
  va_end(rest);
  return status;
}

// Zero texts succeed at once, even with a null array or table, since neither is touched.
int ttWriteArray(TtTable *table, int n, const char *const *texts) {
  if (n < 0)
    return TT_BAD_ARGUMENT;
  if (n > 0 && !texts)
    return TT_NO_MEMORY;
  for (int i = 0; i < n; ++i) {
    int status = ttWriteCell(table, texts[i], TT_BYTE_TEXT);
    if (status != TT_OK)
      return status;
  }
  return TT_OK;
}

int ttWriteArrayLn(TtTable *table, int n, const char *const *texts) {
  int status = ttWriteArray(table, n, texts);
  if (status == TT_OK)
    ttNextRow(table);
  return status;
}

// Text (r, c) is texts[r * columns + c]; with 3 columns, row 1 starts at texts + 3. The first row
// is written from the cursor's current column, the later ones from column 0, because ttNextRow
// resets it. On a failure the cursor stays at the failed cell.
int ttWriteGrid(TtTable *table, int rows, int columns,
                const char *const *texts) {
  if (rows < 0 || columns < 0)
    return TT_BAD_ARGUMENT;
  for (int r = 0; r < rows; ++r) {
    if (r > 0)
      ttNextRow(table);
    int status = ttWriteArray(table, columns,
                              texts ? texts + static_cast<size_t>(r) * columns
                                    : nullptr);
    if (status != TT_OK)
      return status;
  }
  return TT_OK;
}

int ttWriteGridLn(TtTable *table, int rows, int columns,
                  const char *const *texts) {
  // A grid of 0 rows also succeeds, so the cursor still moves down one row.
  int status = ttWriteGrid(table, rows, columns, texts);
  if (status == TT_OK)
    ttNextRow(table);
  return status;
}

// ---------------------------------------------------------------------------

int ttAddSeparator(TtTable *table) {
  if (!table || !table->separators)
    return TT_FAILURE;
  TtVector *flags = table->separators;
  // The flags are indexed by row, so rows without one get a zero flag first: with no flags and the
  // cursor at row 3, four are appended and only the last is set to 1. The table's rows are not
  // extended, which lets a separator be marked below the last row.
  while (flags->size <= table->currentRow) {
    auto *flag = static_cast<int32_t *>(ttCalloc(1, sizeof(int32_t)));
    if (!flag)
      return TT_NO_MEMORY;
    if (ttVectorPush(flags, &flag) != TT_OK) {
      ttRelease(flag);
      return TT_FAILURE;
    }
  }
  auto **slot = static_cast<int32_t **>(ttVectorAt(flags, table->currentRow));
  if (!*slot) {
    *slot = static_cast<int32_t *>(ttCalloc(1, sizeof(int32_t)));
    if (!*slot)
      return TT_FAILURE;
  }
  **slot = 1;
  return TT_OK;
}

int ttSpanCells(TtTable *table, size_t row, size_t column, int n) {
  if (n < 2)
    return TT_BAD_ARGUMENT;
  if (!table || !table->rows)
    return TT_FAILURE;
  // The markers must be resolved before ttTableRow is called; taken as an index, TT_CURRENT would
  // make it append billions of rows. The current column is the one after the last written cell,
  // not that cell itself.
  if (row == TT_CURRENT)
    row = table->currentRow;
  if (column == TT_CURRENT)
    column = table->currentColumn;
  TtRow *target = ttTableRow(table, row);
  if (!target)
    return TT_FAILURE;
  for (int i = 0; i < n; ++i) {
    TtCell *cell = ttRowCell(target, column + i, 0);
    if (!cell)
      return TT_FAILURE;
    // For column 1 and n = 3, cell 1 becomes the span start and cells 2 and 3 spanned. Only the
    // types change; texts in the covered cells are kept.
    cell->type = i == 0 ? TT_CELL_SPAN_START : TT_CELL_SPANNED;
  }
  return TT_OK;
}

// ---------------------------------------------------------------------------
// Deep copy

namespace {

TtCell *copyCell(const TtCell *cell) {
  // ttSetBufferText turns its buffer into byte text, so a UTF-8 cell would lose its type in the
  // copy. Such a cell gives null, which makes the whole table copy fail.
  if (!cell->text || !cell->text->data || cell->text->type != TT_BYTE_TEXT)
    return nullptr;
  TtCell *copy = ttNewCell();
  if (!copy)
    return nullptr;
  if (ttSetBufferText(copy->text, cell->text->data) != TT_OK) {
    ttFreeCell(copy);
    return nullptr;
  }
  copy->type = cell->type;
  return copy;
}

TtRow *copyRow(const TtRow *row) {
  TtRow *copy = ttNewRow();
  if (!copy)
    return nullptr;
  size_t count = row->cells ? row->cells->size : 0;
  for (size_t i = 0; i < count; ++i) {
    const TtCell *cell = ttCellAt(row, i);
    TtCell *cellCopy = cell ? copyCell(cell) : nullptr;
    // A null cell in the source is copied as a null entry to keep the column positions; null
    // counts as a failure only when there was a cell to copy. A copied cell that could not be
    // pushed is freed separately, as the row does not hold it yet.
    if ((cell && !cellCopy) || ttVectorPush(copy->cells, &cellCopy) != TT_OK) {
      ttFreeCell(cellCopy);
      ttFreeRow(copy);
      return nullptr;
    }
  }
  return copy;
}

// On failure the rows copied so far stay in copy, and ttCopyTable releases them by destroying it.
bool copyRows(const TtTable *table, TtTable *copy) {
  for (size_t i = 0; i < table->rows->size; ++i) {
    const TtRow *row = ttRowAt(table, i);
    TtRow *rowCopy = row ? copyRow(row) : nullptr;
    if ((row && !rowCopy) || ttVectorPush(copy->rows, &rowCopy) != TT_OK) {
      ttFreeRow(rowCopy);
      return false;
    }
  }
  return true;
}

// Each flag gets its own allocation, since both tables release theirs. Missing flags stay null so
// that later ones keep their row index.
bool copySeparators(const TtTable *table, TtTable *copy) {
  size_t count = table->separators ? table->separators->size : 0;
  for (size_t i = 0; i < count; ++i) {
    const int32_t *flag =
        *static_cast<int32_t **>(ttVectorAt(table->separators, i));
    int32_t *flagCopy = nullptr;
    if (flag) {
      flagCopy = static_cast<int32_t *>(ttCalloc(1, sizeof(int32_t)));
      if (!flagCopy)
        return false;
      *flagCopy = *flag;
    }
    if (ttVectorPush(copy->separators, &flagCopy) != TT_OK) {
      ttRelease(flagCopy);
      return false;
    }
  }
  return true;
}

TtTableProperties *copyProperties(const TtTableProperties *properties) {
  auto *copy =
      static_cast<TtTableProperties *>(ttCalloc(1, sizeof(TtTableProperties)));
  if (!copy)
    return nullptr;
  *copy = *properties;
  // The structure assignment also copied the pointer to the source's records. It is cleared before
  // anything can fail, since sharing the vector would have both tables free it. The border strings
  // remain shared, as only their pointers were copied.
  copy->cellProperties = nullptr;
  if (!properties->cellProperties)
    return copy;
  copy->cellProperties = ttNewVector(sizeof(TtCellProperties));
  if (!copy->cellProperties) {
    ttRelease(copy);
    return nullptr;
  }
  for (size_t i = 0; i < properties->cellProperties->size; ++i) {
    // The vector holds records by value, so pushing the address of a source record copies the
    // record itself.
    if (ttVectorPush(copy->cellProperties,
                     ttVectorAt(properties->cellProperties, i)) != TT_OK) {
      ttFreeTableProperties(copy);
      return nullptr;
    }
  }
  return copy;
}

} // namespace

TtTable *ttCopyTable(const TtTable *table) {
  if (!table || !table->rows)
    return nullptr;
  TtTable *copy = ttCreateTable();
  if (!copy)
    return nullptr;
  // From here on copy owns whatever has been added to it, so each failure is undone by
  // ttDestroyTable alone.
  if (!copyRows(table, copy) || !copySeparators(table, copy)) {
    ttDestroyTable(copy);
    return nullptr;
  }
  if (table->properties) {
    copy->properties = copyProperties(table->properties);
    if (!copy->properties) {
      ttDestroyTable(copy);
      return nullptr;
    }
  }
  copy->currentRow = table->currentRow;
  copy->currentColumn = table->currentColumn;
  return copy;
}

// ---------------------------------------------------------------------------

size_t ttSpanLength(const TtRow *row, size_t column) {
  const TtCell *cell = ttCellAt(row, column);
  if (!cell)
    return 0;
  if (cell->type != TT_CELL_SPAN_START)
    return 1;
  size_t length = 1;
  for (const TtCell *next; (next = ttCellAt(row, column + length)) &&
                           next->type == TT_CELL_SPANNED;)
    ++length;
  return length;
}

// out must have room for n values. Columns without a cell get 0, the same value as TT_CELL_COMMON,
// so short rows read as if filled up with common cells.
void ttRowCellTypes(const TtRow *row, size_t n, int32_t *out) {
  for (size_t i = 0; i < n; ++i) {
    const TtCell *cell = ttCellAt(row, i);
    out[i] = cell ? cell->type : 0;
  }
}
