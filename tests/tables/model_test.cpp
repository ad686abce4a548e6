// Vectors, buffers, cells and rows, the write cursor, separators, spans and
// the deep copy.
#include "table_test_support.h"

#include <cstring>

using tabletest::cellCount;
using tabletest::cellOf;
using tabletest::textOf;

namespace {

using tabletest::TableHolder;

// Reads separators->data as an array of pointers to int32_t, one per row, so -1 tells an empty
// slot from a stored flag of 0 or 1. The index is not compared with the size, so the tests check
// separators->size before they call it.
int32_t flagAt(const TtTable *table, size_t index) {
  int32_t *flag = static_cast<int32_t **>(table->separators->data)[index];
  return flag ? *flag : -1;
}

// Eleven pushes are one more than the initial capacity of 10, so the last one forces a single
// growth to 20. Reading every item back shows that the growth kept them.
TEST(Vector, StartsWithRoomForTenAndDoubles) {
  TtVector *vector = ttNewVector(sizeof(int));
  ASSERT_NE(nullptr, vector);
  EXPECT_EQ(0u, vector->size);
  EXPECT_EQ(10u, vector->capacity);
  EXPECT_EQ(sizeof(int), vector->itemSize);
  for (int i = 0; i < 11; ++i)
    ASSERT_EQ(TT_OK, ttVectorPush(vector, &i));
  EXPECT_EQ(11u, vector->size);
  EXPECT_EQ(20u, vector->capacity);
  for (int i = 0; i < 11; ++i)
    EXPECT_EQ(i, *static_cast<int *>(ttVectorAt(vector, i)));
  // Index 11 equals the size and is the first one out of range, although the capacity of 20 has
  // room for it.
  EXPECT_EQ(nullptr, ttVectorAt(vector, 11));
  ttFreeVector(vector);
}

// The count of 5 is in characters: byte text gets 5 bytes, UTF-8 text 20, four for each character.
// The unknown type 7 still gives a buffer, but one of size 0.
TEST(StringBuffer, SizedByTextType) {
  struct Case {
    int32_t type;
    size_t size;
    bool terminated;
  } cases[] = {
      {TT_BYTE_TEXT, 5, true}, {TT_UTF8_TEXT, 20, true}, {7, 0, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    TtStringBuffer *buffer = ttNewStringBuffer(5, c.type);
    ASSERT_NE(nullptr, buffer);
    EXPECT_EQ(c.size, buffer->size);
    EXPECT_EQ(c.type, buffer->type);
    // With size 0 there is no first byte to read, so the terminator is checked only for the two
    // known types.
    if (c.terminated)
      EXPECT_EQ('\0', buffer->data[0]);
    ttFreeStringBuffer(buffer);
  }
}

// Three UTF-8 characters start with 12 bytes, which double to 24. The null text in between must
// change neither size nor type, so both are checked before the successful call replaces them.
TEST(StringBuffer, GrowDoublesAndSetTextCopies) {
  TtStringBuffer *buffer = ttNewStringBuffer(3, TT_UTF8_TEXT);
  ASSERT_NE(nullptr, buffer);
  ASSERT_EQ(TT_OK, ttGrowStringBuffer(buffer));
  EXPECT_EQ(24u, buffer->size);
  EXPECT_EQ(TT_NO_MEMORY, ttSetBufferText(buffer, nullptr));
  EXPECT_EQ(24u, buffer->size);
  EXPECT_EQ(TT_UTF8_TEXT, buffer->type);
  char text[] = "abc";
  ASSERT_EQ(TT_OK, ttSetBufferText(buffer, text));
  // Changing the source after the call shows that the buffer holds its own copy and not the
  // caller's pointer.
  text[0] = 'x';
  EXPECT_STREQ("abc", buffer->data);
  // The size is now that of the text with its NUL, 3 + 1, so setting a text can also shrink a
  // buffer. The type changes with it, from UTF-8 to byte text.
  EXPECT_EQ(4u, buffer->size);
  EXPECT_EQ(TT_BYTE_TEXT, buffer->type);
  ttFreeStringBuffer(buffer);
}

TEST(Cell, NewCellIsCommonAndEmpty) {
  TtCell *cell = ttNewCell();
  ASSERT_NE(nullptr, cell);
  EXPECT_EQ(TT_CELL_COMMON, cell->type);
  ASSERT_NE(nullptr, cell->text);
  // The size is the room in the buffer and not the length of its text, which is empty here.
  EXPECT_EQ(1024u, cell->text->size);
  EXPECT_EQ(TT_BYTE_TEXT, cell->text->type);
  EXPECT_STREQ("", cell->text->data);
  ttFreeCell(cell);
}

TEST(Cursor, WriteAdvancesColumnAndWriteLnMovesToNextRow) {
  TableHolder h;
  ASSERT_NE(nullptr, h.table);
  // Properties and output are made on demand. A new table has neither, so code that reads these
  // pointers must allow for null.
  EXPECT_EQ(nullptr, h.table->properties);
  EXPECT_EQ(nullptr, h.table->output);
  ASSERT_EQ(TT_OK, ttWrite(h.table, 1, "x"));
  EXPECT_EQ(1u, h.table->rows->size);
  EXPECT_EQ(1u, cellCount(h.table, 0));
  EXPECT_EQ(0u, ttCurrentRow(h.table));
  EXPECT_EQ(1u, ttCurrentColumn(h.table));
  // The line break comes after the text: "y" still lands in (0, 1), and only then does the cursor
  // go to (1, 0).
  ASSERT_EQ(TT_OK, ttWriteLn(h.table, 1, "y"));
  EXPECT_EQ("y", textOf(h.table, 0, 1));
  EXPECT_EQ(1u, ttCurrentRow(h.table));
  EXPECT_EQ(0u, ttCurrentColumn(h.table));
}

// Writing at (5, 2) needs rows 0 to 5, hence six rows. The skipped rows stay without cells, while
// the target row gets empty cells in columns 0 and 1 so that the text lands at index 2.
TEST(Cursor, WritingFarAwayCreatesEmptyRowsAndCells) {
  TableHolder h;
  ttSetCurrentCell(h.table, 5, 2);
  ASSERT_EQ(TT_OK, ttWrite(h.table, 1, "z"));
  ASSERT_EQ(6u, h.table->rows->size);
  for (size_t r = 0; r < 5; ++r)
    EXPECT_EQ(0u, cellCount(h.table, r)) << r;
  ASSERT_EQ(3u, cellCount(h.table, 5));
  EXPECT_EQ("", textOf(h.table, 5, 0));
  EXPECT_EQ("", textOf(h.table, 5, 1));
  EXPECT_EQ("z", textOf(h.table, 5, 2));
  EXPECT_EQ(TT_CELL_COMMON, cellOf(h.table, 5, 0)->type);
  ttNextRow(h.table);
  EXPECT_EQ(6u, ttCurrentRow(h.table));
  EXPECT_EQ(0u, ttCurrentColumn(h.table));
}

// The line breaks once, after the third text, so "d" starts row 1. The plain write then leaves the
// cursor just past "e", at column 2.
TEST(Cursor, MultipleTextsGoToConsecutiveCells) {
  TableHolder h;
  ASSERT_EQ(TT_OK, ttWriteLn(h.table, 3, "a", "b", "c"));
  ASSERT_EQ(TT_OK, ttWrite(h.table, 2, "d", "e"));
  EXPECT_EQ("a", textOf(h.table, 0, 0));
  EXPECT_EQ("c", textOf(h.table, 0, 2));
  EXPECT_EQ("e", textOf(h.table, 1, 1));
  EXPECT_EQ(1u, ttCurrentRow(h.table));
  EXPECT_EQ(2u, ttCurrentColumn(h.table));
}

// The failing calls share one position check: if one of them moved the cursor, it would no longer
// be at (0, 1). The codes differ by cause, with TT_NO_MEMORY for a null text and TT_BAD_ARGUMENT
// for a count of 0 or less.
TEST(Cursor, FailedWritesLeaveThePosition) {
  TableHolder h;
  ASSERT_EQ(TT_OK, ttWrite(h.table, 1, "a"));
  EXPECT_EQ(TT_NO_MEMORY, ttWrite(h.table, 1, nullptr));
  EXPECT_EQ(TT_NO_MEMORY, ttWriteUtf8(h.table, 1, nullptr));
  EXPECT_EQ(TT_FAILURE, ttWriteCell(h.table, "q", 2));
  EXPECT_EQ(TT_BAD_ARGUMENT, ttWrite(h.table, 0, "q"));
  EXPECT_EQ(TT_BAD_ARGUMENT, ttWrite(h.table, -1, "q"));
  EXPECT_EQ(0u, ttCurrentRow(h.table));
  EXPECT_EQ(1u, ttCurrentColumn(h.table));
  // The second text fails: the first stays written, and no new row.
  EXPECT_EQ(TT_NO_MEMORY, ttWriteLn(h.table, 3, "b", nullptr, "c"));
  EXPECT_EQ("b", textOf(h.table, 0, 1));
  EXPECT_EQ(0u, ttCurrentRow(h.table));
  EXPECT_EQ(2u, ttCurrentColumn(h.table));
}

// The text type belongs to each cell's buffer and not to the table, so a UTF-8 row and a byte row
// can stand in the same table.
TEST(Cursor, Utf8WritesKeepTheirType) {
  TableHolder h;
  ASSERT_EQ(TT_OK, ttWriteLnUtf8(h.table, 2, "é", "中"));
  ASSERT_EQ(TT_OK, ttWrite(h.table, 1, "b"));
  EXPECT_EQ(TT_UTF8_TEXT, cellOf(h.table, 0, 0)->text->type);
  EXPECT_EQ("中", textOf(h.table, 0, 1));
  EXPECT_EQ(TT_BYTE_TEXT, cellOf(h.table, 1, 0)->text->type);
  // Writing byte text over a UTF-8 cell makes it byte text again.
  ttSetCurrentCell(h.table, 0, 0);
  ASSERT_EQ(TT_OK, ttWrite(h.table, 1, "e"));
  EXPECT_EQ(TT_BYTE_TEXT, cellOf(h.table, 0, 0)->text->type);
}

TEST(Cursor, ArraysAndGrids) {
  TableHolder h;
  const char *texts[] = {"a", "b", "c", "d", "e", "f"};
  ASSERT_EQ(TT_OK, ttWriteArray(h.table, 2, texts));
  EXPECT_EQ(2u, ttCurrentColumn(h.table));
  // texts + 2 puts "c" in column 2, where the array before it stopped, and then ends the row.
  ASSERT_EQ(TT_OK, ttWriteArrayLn(h.table, 1, texts + 2));
  EXPECT_EQ(1u, ttCurrentRow(h.table));
  // A grid starting at column 1 continues in column 0 of the next row.
  ttSetCurrentCell(h.table, 1, 1);
  // The flat array is read row by row: a, b, c go to (1, 1) to (1, 3) and d, e, f to (2, 0) to (2,
  // 2). No line break follows the last row, so the cursor rests at (2, 3).
  ASSERT_EQ(TT_OK, ttWriteGrid(h.table, 2, 3, texts));
  EXPECT_EQ("a", textOf(h.table, 1, 1));
  EXPECT_EQ("c", textOf(h.table, 1, 3));
  EXPECT_EQ("d", textOf(h.table, 2, 0));
  EXPECT_EQ("f", textOf(h.table, 2, 2));
  EXPECT_EQ(2u, ttCurrentRow(h.table));
  EXPECT_EQ(3u, ttCurrentColumn(h.table));
  // This grid starts at (2, 3), where the last one stopped. Its single row is followed by a line
  // break, which gives (3, 0).
  ASSERT_EQ(TT_OK, ttWriteGridLn(h.table, 1, 2, texts));
  EXPECT_EQ(3u, ttCurrentRow(h.table));
  EXPECT_EQ(0u, ttCurrentColumn(h.table));
  EXPECT_EQ(TT_BAD_ARGUMENT, ttWriteArray(h.table, -1, texts));
  EXPECT_EQ(TT_BAD_ARGUMENT, ttWriteGrid(h.table, 1, -2, texts));
  const char *withNull[] = {"x", nullptr, "y"};
  // "x" is written at (3, 0) before the null stops the call. The cursor therefore ends at (3, 1),
  // "y" is not reached and the line break is left out.
  EXPECT_EQ(TT_NO_MEMORY, ttWriteArrayLn(h.table, 3, withNull));
  EXPECT_EQ(3u, ttCurrentRow(h.table));
  EXPECT_EQ(1u, ttCurrentColumn(h.table));
}

// Adding a separator makes sure that there is a flag for every row from 0 to the current one. At
// row 3 that gives four flags, of which only the last is 1.
TEST(Separators, FlagsUpToTheCurrentRow) {
  TableHolder h;
  ttSetCurrentCell(h.table, 3, 0);
  ASSERT_EQ(TT_OK, ttAddSeparator(h.table));
  ASSERT_EQ(4u, h.table->separators->size);
  EXPECT_EQ(0, flagAt(h.table, 0));
  EXPECT_EQ(0, flagAt(h.table, 1));
  EXPECT_EQ(0, flagAt(h.table, 2));
  EXPECT_EQ(1, flagAt(h.table, 3));
  ttSetCurrentCell(h.table, 1, 0);
  // Row 1 already has its slot, so the flag is turned on in place: the size stays 4 and no slot is
  // appended.
  ASSERT_EQ(TT_OK, ttAddSeparator(h.table));
  EXPECT_EQ(4u, h.table->separators->size);
  EXPECT_EQ(1, flagAt(h.table, 1));
  // An empty slot gets its flag on demand.
  int32_t **slots = static_cast<int32_t **>(h.table->separators->data);
  // Each slot owns a separate allocation, so the flag is freed before its pointer is cleared.
  // Clearing alone would leak it.
  ttFree(slots[2]);
  slots[2] = nullptr;
  ttSetCurrentCell(h.table, 2, 0);
  ASSERT_EQ(TT_OK, ttAddSeparator(h.table));
  EXPECT_EQ(1, flagAt(h.table, 2));
}

TEST(Spans, MarkStartAndCoveredCells) {
  TableHolder h;
  // A span needs at least two columns, and the length is judged before the table: a null table
  // gives TT_BAD_ARGUMENT with length 1 but TT_FAILURE with length 2.
  EXPECT_EQ(TT_BAD_ARGUMENT, ttSpanCells(h.table, 0, 0, 1));
  EXPECT_EQ(TT_BAD_ARGUMENT, ttSpanCells(nullptr, 0, 0, 1));
  EXPECT_EQ(TT_FAILURE, ttSpanCells(nullptr, 0, 0, 2));
  ttSetCurrentCell(h.table, 1, 1);
  // Three columns from (1, 1) cover columns 1 to 3, so the row, which did not exist yet, grows to
  // four cells with a common one at column 0.
  ASSERT_EQ(TT_OK, ttSpanCells(h.table, TT_CURRENT, TT_CURRENT, 3));
  ASSERT_EQ(4u, cellCount(h.table, 1));
  const TtRow *row = static_cast<TtRow **>(h.table->rows->data)[1];
  int32_t types[6];
  // Six types are asked of a row with four cells. The two beyond its end are written as 0, so the
  // caller need not clear the array first.
  ttRowCellTypes(row, 6, types);
  const int32_t expected[6] = {TT_CELL_COMMON,
                               TT_CELL_SPAN_START,
                               TT_CELL_SPANNED,
                               TT_CELL_SPANNED,
                               0,
                               0};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(expected[i], types[i]) << i;
  ttRowCellTypes(nullptr, 2, types);
  EXPECT_EQ(0, types[0]);
  EXPECT_EQ(0, types[1]);
  // The cursor does not move.
  EXPECT_EQ(1u, ttCurrentColumn(h.table));
}

// Only the cell that starts a span gives its length. Columns 0 to 2 and 3 to 4 hold two adjoining
// spans, and counting from column 0 stops at the next start, giving 3 and not 5. A covered cell
// counts as 1, and a column past the end as 0.
TEST(Spans, SpanLength) {
  TableHolder h;
  ASSERT_EQ(TT_OK, ttSpanCells(h.table, 0, 0, 3));
  ASSERT_EQ(TT_OK, ttSpanCells(h.table, 0, 3, 2));
  TtRow *row = ttTableRow(h.table, 0);
  struct Case {
    size_t column, length;
  } cases[] = {{0, 3}, {1, 1}, {2, 1}, {3, 2}, {4, 1}, {5, 0}};
  for (const Case &c : cases)
    EXPECT_EQ(c.length, ttSpanLength(row, c.column)) << c.column;
  EXPECT_EQ(0u, ttSpanLength(nullptr, 0));
}

TEST(Copy, DeepCopyWithoutOutput) {
  TableHolder h;
  ASSERT_EQ(TT_OK, ttWriteLn(h.table, 2, "a", "b"));
  ASSERT_EQ(TT_OK, ttAddSeparator(h.table));
  ASSERT_EQ(TT_OK, ttSpanCells(h.table, 1, 0, 2));
  ASSERT_EQ(TT_OK, ttWrite(h.table, 1, "span"));
  ASSERT_EQ(TT_OK, ttSetTableProp(h.table, TT_TOP_MARGIN, 2));
  ASSERT_EQ(TT_OK, ttSetCellProp(h.table, TT_ANY, 1, TT_MIN_WIDTH, 6));
  // Rendering gives the original an output buffer. Without this step the null output of the copy
  // would prove nothing.
  ASSERT_NE(nullptr, ttToString(h.table));

  TtTable *copy = ttCopyTable(h.table);
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(nullptr, copy->output);
  // The cursor is copied too: writing "span" at (1, 0) had moved it to column 1.
  EXPECT_EQ(1u, copy->currentRow);
  EXPECT_EQ(1u, copy->currentColumn);
  EXPECT_EQ("b", textOf(copy, 0, 1));
  EXPECT_EQ("span", textOf(copy, 1, 0));
  EXPECT_NE(cellOf(h.table, 0, 1)->text->data, cellOf(copy, 0, 1)->text->data);
  EXPECT_EQ(TT_CELL_SPAN_START, cellOf(copy, 1, 0)->type);
  EXPECT_EQ(TT_CELL_SPANNED, cellOf(copy, 1, 1)->type);
  // The separator was added with the cursor in row 1, so there are slots for rows 0 and 1 and only
  // the second is set.
  ASSERT_EQ(2u, copy->separators->size);
  EXPECT_EQ(0, flagAt(copy, 0));
  EXPECT_EQ(1, flagAt(copy, 1));
  ASSERT_NE(nullptr, copy->properties);
  EXPECT_NE(h.table->properties, copy->properties);
  EXPECT_EQ(2u, copy->properties->topMargin);
  EXPECT_EQ(h.table->properties->borderStyle.entries[0],
            copy->properties->borderStyle.entries[0]);
  EXPECT_NE(h.table->properties->cellProperties,
            copy->properties->cellProperties);
  EXPECT_EQ(6, ttLookupCellProp(copy->properties->cellProperties, 0, 1,
                                TT_MIN_WIDTH));

  // The copy renders the same and outlives the original.
  std::string original = tabletest::render(h.table);
  // The original goes first, so that storage shared by the two tables would be gone when the copy
  // is drawn. Its rendering was kept in a string before that, and h.table is cleared because its
  // pointer no longer leads to a table.
  ttDestroyTable(h.table);
  h.table = nullptr;
  EXPECT_EQ(original, tabletest::render(copy));
  ttDestroyTable(copy);
}

TEST(Copy, TableWithoutPropertiesGivesCopyWithout) {
  TableHolder h;
  ASSERT_EQ(TT_OK, ttWrite(h.table, 1, "a"));
  TtTable *copy = ttCopyTable(h.table);
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(nullptr, copy->properties);
  ttDestroyTable(copy);
}

// One UTF-8 cell is enough to refuse the whole copy, even with a byte cell before it. The result
// is null and not a partial table.
TEST(Copy, Utf8CellsOrMissingTextRefuseTheCopy) {
  TableHolder utf8;
  ASSERT_EQ(TT_OK, ttWrite(utf8.table, 1, "a"));
  ASSERT_EQ(TT_OK, ttWriteUtf8(utf8.table, 1, "é"));
  EXPECT_EQ(nullptr, ttCopyTable(utf8.table));

  TableHolder bare;
  ASSERT_EQ(TT_OK, ttWrite(bare.table, 1, "a"));
  TtCell *cell = ttRowCell(ttTableRow(bare.table, 0), 0, 1);
  // The text is freed and cleared by hand to get a cell whose buffer exists but holds no data.
  ttFree(cell->text->data);
  cell->text->data = nullptr;
  EXPECT_EQ(nullptr, ttCopyTable(bare.table));
  EXPECT_EQ(nullptr, ttCopyTable(nullptr));
}

// ---------------------------------------------------------------------------
// Formatted rows

TEST(Formatted, SplitsAtSeparators) {
  struct Case {
    const char *format;
    const char *argument;
    int cells;
    const char *texts[3];
  } cases[] = {
      {"%s|%s", "ab", 2, {"ab", "ab"}},
      {"%s", "a|b", 1, {"a|b"}}, // separators from arguments are text
      {"%s|x", "a|b", -1, {}},   // counts differ and the format has one
      {"%s", "", 1, {""}},       // an empty text is one empty cell
      {"a||%s", "", 3, {"a", "", ""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    TableHolder h;
    EXPECT_EQ(c.cells,
              ttWriteFormatted(h.table, c.format, c.argument, c.argument));
    if (c.cells < 0) {
      // A refused row must not move the cursor.
      EXPECT_EQ(0u, ttCurrentColumn(h.table));
      continue;
    }
    EXPECT_EQ(static_cast<size_t>(c.cells), ttCurrentColumn(h.table));
    ASSERT_EQ(static_cast<size_t>(c.cells), cellCount(h.table, 0));
    for (int i = 0; i < c.cells; ++i) {
      EXPECT_EQ(c.texts[i], textOf(h.table, 0, i));
      EXPECT_EQ(TT_BYTE_TEXT, cellOf(h.table, 0, i)->text->type);
    }
  }
}

TEST(Formatted, NumbersAndLongTexts) {
  TableHolder h;
  // This is longer than the 1024 bytes a new cell starts with, so a text cut at that size would
  // show.
  std::string longText(3000, 'q');
  EXPECT_EQ(3, ttWriteFormattedLn(h.table, "%d|%s|%05.1f", 42, longText.c_str(),
                                  2.5));
  EXPECT_EQ("42", textOf(h.table, 0, 0));
  EXPECT_EQ(longText, textOf(h.table, 0, 1));
  // The format pads to a total width of five with zeros, point and decimal included: 2.5 becomes
  // 002.5.
  EXPECT_EQ("002.5", textOf(h.table, 0, 2));
  EXPECT_EQ(1u, ttCurrentRow(h.table));
  EXPECT_EQ(-1, ttWriteFormatted(nullptr, "%d", 1));
  EXPECT_EQ(-1, ttWriteFormatted(h.table, nullptr));
}

TEST(Formatted, MergeReplacesFromTheCurrentColumn) {
  TableHolder h;
  ASSERT_EQ(TT_OK, ttWrite(h.table, 4, "a", "b", "c", "d"));
  ttSetCurrentCell(h.table, 0, 1);
  // X and Y replace columns 1 and 2, and the cursor stops at 3. The cells on both sides, "a" and
  // "d", keep their texts.
  EXPECT_EQ(2, ttWriteFormatted(h.table, "X|Y"));
  EXPECT_EQ(3u, ttCurrentColumn(h.table));
  ASSERT_EQ(4u, cellCount(h.table, 0));
  EXPECT_EQ("a", textOf(h.table, 0, 0));
  EXPECT_EQ("X", textOf(h.table, 0, 1));
  EXPECT_EQ("Y", textOf(h.table, 0, 2));
  EXPECT_EQ("d", textOf(h.table, 0, 3));
  // Past the end: the row grows.
  EXPECT_EQ(3, ttWriteFormatted(h.table, "P|Q|R"));
  // P replaces "d" in column 3, while Q and R need the new columns 4 and 5, so four cells become
  // six.
  ASSERT_EQ(6u, cellCount(h.table, 0));
  EXPECT_EQ("R", textOf(h.table, 0, 5));
}

TEST(Formatted, MergeBeyondTheRowFillsTheGap) {
  TableHolder h;
  ASSERT_EQ(TT_OK, ttWrite(h.table, 1, "a"));
  ttSetCurrentCell(h.table, 0, 3);
  EXPECT_EQ(1, ttWriteFormattedLn(h.table, "z"));
  // The row had one cell, so columns 1 and 2 are filled with empty cells before "z" can stand at
  // column 3.
  ASSERT_EQ(4u, cellCount(h.table, 0));
  EXPECT_EQ("", textOf(h.table, 0, 1));
  EXPECT_EQ("", textOf(h.table, 0, 2));
  EXPECT_EQ("z", textOf(h.table, 0, 3));
  // A new row at column 2 gets two empty cells first.
  ttSetCurrentCell(h.table, 2, 2);
  EXPECT_EQ(2, ttWriteFormatted(h.table, "m|n"));
  ASSERT_EQ(4u, cellCount(h.table, 2));
  EXPECT_EQ("", textOf(h.table, 2, 0));
  EXPECT_EQ("n", textOf(h.table, 2, 3));
  // Row 1 was passed over by moving the cursor. It exists, because row 2 needs it, but has no
  // cells.
  EXPECT_EQ(0u, cellCount(h.table, 1));
}

TEST(Formatted, OtherSeparatorAndUtf8Rows) {
  TableHolder h;
  ttSetFormatSeparator(';');
  // With ';' as the separator the bar is plain text and stays inside the first cell.
  EXPECT_EQ(2, ttWriteFormattedLn(h.table, "a|b;%s", "c"));
  EXPECT_EQ("a|b", textOf(h.table, 0, 0));
  ttSetFormatSeparator(0x2502); // box-drawing vertical, three bytes
  // Two separators give three cells, the last one empty because nothing follows the second.
  EXPECT_EQ(3, ttWriteFormattedLnUtf8(h.table, "中│%s│", "é"));
  EXPECT_EQ("中", textOf(h.table, 1, 0));
  EXPECT_EQ("é", textOf(h.table, 1, 1));
  EXPECT_EQ("", textOf(h.table, 1, 2));
  EXPECT_EQ(TT_UTF8_TEXT, cellOf(h.table, 1, 0)->text->type);
  // Without the separator in the format the row is one cell of UTF-8 text.
  EXPECT_EQ(1, ttWriteFormattedUtf8(h.table, "%s", "x│y"));
  EXPECT_EQ("x│y", textOf(h.table, 2, 0));
  EXPECT_EQ(TT_UTF8_TEXT, cellOf(h.table, 2, 0)->text->type);
  // The setting takes no table and outlasts this one, so it is put back for the tests that split
  // at '|'.
  ttSetFormatSeparator('|');
}

TEST(Formatted, RowFromTextHasOneCellMoreThanSeparators) {
  // The two bars give three cells: the empty text before the first, "x", and the empty text after
  // the second.
  TtRow *row = ttRowFromText("|x|", TT_BYTE_TEXT);
  ASSERT_NE(nullptr, row);
  ASSERT_EQ(3u, row->cells->size);
  EXPECT_STREQ("", ttRowCell(row, 0, 1)->text->data);
  EXPECT_STREQ("x", ttRowCell(row, 1, 1)->text->data);
  EXPECT_STREQ("", ttRowCell(row, 2, 1)->text->data);
  // This row was not put into a table, so the test has to free it.
  ttFreeRow(row);
  EXPECT_EQ(nullptr, ttRowFromText("a", 3));
}

} // namespace
