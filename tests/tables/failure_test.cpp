// Allocation failures: every operation reports its status and leaves nothing
// allocated that its table does not own.
#include "table_test_support.h"

#include <cstring>
#include <string>

using tabletest::cellCount;
using tabletest::textOf;

namespace {

// failOnCall(k) makes the k-th allocation after it fail and starts the count again; with 0 none
// fails. The tests use it to hit one chosen block of an operation, so the numbers in them follow
// the order in which the operation allocates and have to change with it.
class AllocationFailure : public tabletest::CountingAllocatorTest {
protected:
  static TtTable *newTable() {
    // A failure still armed from an earlier step would otherwise strike while the table is being
    // made. Callers therefore arm theirs after this returns.
    failOnCall(0);
    TtTable *table = ttCreateTable();
    EXPECT_NE(nullptr, table);
    return table;
  }
  // The report's one-condition table.
  static TtTable *exampleTable() {
    // The three writes fill rows 0 to 2, with a separator after the heading and another after the
    // last row.
    TtTable *table = newTable();
    tabletest::applyReportLayout(table, 1);
    ttWriteLn(table, 3, "Condition", "a", "Outcome");
    ttAddSeparator(table);
    ttWriteLn(table, 3, "a", "T", "T");
    ttWriteLn(table, 3, "", "F", "F");
    ttAddSeparator(table);
    return table;
  }
};

TEST_F(AllocationFailure, CreateTable) {
  // The table, and record and items of two vectors.
  for (size_t k = 1; k <= 5; ++k) {
    // Each round stops creation one block later. No live blocks afterwards means that the blocks
    // already made were given back.
    failOnCall(k);
    EXPECT_EQ(nullptr, ttCreateTable()) << k;
    EXPECT_EQ(0u, liveBlocks()) << k;
  }
  failOnCall(0);
  TtTable *table = ttCreateTable();
  ASSERT_NE(nullptr, table);
  // One table record and two blocks for each of two vectors make five, which shows that the loop
  // above has tried every one.
  EXPECT_EQ(5u, callsSinceReset());
  ttDestroyTable(table);
  ttDestroyTable(nullptr);
}

TEST_F(AllocationFailure, FirstWriteOfATable) {
  // Row (record, vector record, items), cell (record, buffer record, data),
  // then the copy of the text.
  for (size_t k = 1; k <= 8; ++k) {
    TtTable *table = newTable();
    failOnCall(k);
    // The row's three blocks and the cell's three are calls 1 to 6, the text copy is call 7, and
    // with k = 8 the failure lies beyond the last call, so the write succeeds. The two kinds of
    // failure have different status codes.
    int expected = k <= 6 ? TT_FAILURE : k == 7 ? TT_NO_MEMORY : TT_OK;
    EXPECT_EQ(expected, ttWrite(table, 1, "x")) << k;
    // The current column moves on only after a successful write.
    EXPECT_EQ(expected == TT_OK ? 1u : 0u, ttCurrentColumn(table)) << k;
    if (k == 8)
      EXPECT_EQ(7u, callsSinceReset());
    ttDestroyTable(table);
    EXPECT_EQ(0u, liveBlocks()) << k;
  }
}

TEST_F(AllocationFailure, Utf8WriteCopiesThroughTheAllocator) {
  TtTable *table = newTable();
  ASSERT_EQ(TT_OK, ttWrite(table, 1, "a"));
  // Going back to a cell that exists means no row or cell has to be made, so the first allocation
  // is the copy of the new text. When it fails, the old text and the position stay.
  ttSetCurrentCell(table, 0, 0);
  failOnCall(1);
  EXPECT_EQ(TT_NO_MEMORY, ttWriteUtf8(table, 1, "é"));
  EXPECT_EQ("a", textOf(table, 0, 0));
  EXPECT_EQ(0u, ttCurrentColumn(table));
  ttDestroyTable(table);
}

TEST_F(AllocationFailure, FullCellVectorKeepsItsCells) {
  TtTable *table = newTable();
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(TT_OK, ttWrite(table, 1, "c"));
  // A new cell (three blocks), then the doubled items.
  failOnCall(4);
  // Ten writes have filled the vector, so the eleventh makes its cell with calls 1 to 3 and fails
  // at call 4, the growth.
  EXPECT_EQ(TT_FAILURE, ttWrite(table, 1, "c"));
  const TtRow *row = static_cast<TtRow **>(table->rows->data)[0];
  EXPECT_EQ(10u, row->cells->size);
  EXPECT_EQ(10u, row->cells->capacity);
  EXPECT_EQ("c", textOf(table, 0, 9));
  failOnCall(0);
  // The same write works once memory is there. It lands in column 10, right after the old cells,
  // so the failed attempt neither moved the position nor left a half-made cell behind.
  EXPECT_EQ(TT_OK, ttWrite(table, 1, "d"));
  EXPECT_EQ(20u, row->cells->capacity);
  EXPECT_EQ("d", textOf(table, 0, 10));
  ttDestroyTable(table);
}

TEST_F(AllocationFailure, FullRowVectorKeepsItsRows) {
  TtTable *table = newTable();
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(TT_OK, ttWriteLn(table, 1, "r"));
  failOnCall(4); // a new row (three blocks), then the doubled items
  // ttWriteLn has left the position on row 10, which doesn't exist yet, so this write has to make
  // the row and then grow the full vector. The position stays on row 10 after the failure.
  EXPECT_EQ(TT_FAILURE, ttWrite(table, 1, "r"));
  EXPECT_EQ(10u, table->rows->size);
  EXPECT_EQ(10u, ttCurrentRow(table));
  ttDestroyTable(table);
}

TEST_F(AllocationFailure, Separators) {
  TtTable *table = newTable();
  // A separator at row 2 needs a flag for each of the rows 0 to 2. Flags made before a failure
  // stay in the vector, so the sizes go from 0 to 1 to 3 as the attempts get further.
  ttSetCurrentCell(table, 2, 0);
  failOnCall(1);
  EXPECT_EQ(TT_NO_MEMORY, ttAddSeparator(table));
  EXPECT_EQ(0u, table->separators->size);
  failOnCall(2);
  EXPECT_EQ(TT_NO_MEMORY, ttAddSeparator(table));
  EXPECT_EQ(1u, table->separators->size);
  failOnCall(0);
  EXPECT_EQ(TT_OK, ttAddSeparator(table));
  EXPECT_EQ(3u, table->separators->size);
  // An empty slot whose flag can't be made.
  int32_t **slots = static_cast<int32_t **>(table->separators->data);
  ttFree(slots[2]);
  // The slot must be null after its flag is freed, or the table would go on using the released
  // block. The vector keeps its size of 3, so the next call has to fill the slot rather than
  // append one.
  slots[2] = nullptr;
  failOnCall(1);
  EXPECT_EQ(TT_FAILURE, ttAddSeparator(table));
  ttDestroyTable(table);

  // Ten flags fill the vector; the eleventh is made, then the growth fails.
  table = newTable();
  // Row 10 needs eleven flags. Calls 1 to 11 make them, and call 12 is the growth from ten slots,
  // so the eleventh flag has no place and the size stays 10.
  ttSetCurrentCell(table, 10, 0);
  failOnCall(12);
  EXPECT_EQ(TT_FAILURE, ttAddSeparator(table));
  EXPECT_EQ(10u, table->separators->size);
  ttDestroyTable(table);
}

TEST_F(AllocationFailure, Properties) {
  // The record, then its record vector (record and items).
  for (size_t k = 1; k <= 3; ++k) {
    TtTable *table = newTable();
    failOnCall(k);
    // Each of the three setters has to make the property record first. A failure leaves properties
    // null, so the next setter starts from nothing and the same k strikes the same block again.
    EXPECT_EQ(TT_NO_MEMORY, ttSetTableProp(table, TT_LEFT_MARGIN, 1)) << k;
    EXPECT_EQ(nullptr, table->properties);
    failOnCall(k);
    EXPECT_EQ(TT_NO_MEMORY, ttSetCellProp(table, 0, 0, TT_MIN_WIDTH, 1)) << k;
    failOnCall(k);
    EXPECT_EQ(TT_NO_MEMORY,
              ttSetBorderStyle(table, &ttBorderStyles[TT_STYLE_BOXED]))
        << k;
    EXPECT_EQ(nullptr, table->properties);
    ttDestroyTable(table);
    EXPECT_EQ(0u, liveBlocks());
  }
}

TEST_F(AllocationFailure, CellPropertyRecords) {
  TtTable *table = newTable();
  for (size_t column = 0; column < 10; ++column)
    ASSERT_EQ(TT_OK, ttSetCellProp(table, 0, column, TT_MIN_WIDTH, 2));
  failOnCall(1);
  // Ten records fill the vector, so an eleventh column needs it to grow. The failure leaves the
  // ten records in place.
  EXPECT_EQ(TT_FAILURE, ttSetCellProp(table, 0, 10, TT_MIN_WIDTH, 2));
  EXPECT_EQ(10u, table->properties->cellProperties->size);
  // Existing records need no memory.
  EXPECT_EQ(TT_OK, ttSetCellProp(table, 0, 3, TT_MIN_WIDTH, 4));
  // Properties without a record vector get one on demand.
  ttFreeVector(table->properties->cellProperties);
  // Cleared so that the setter sees a missing vector and not a pointer to a freed one.
  table->properties->cellProperties = nullptr;
  failOnCall(1);
  EXPECT_EQ(TT_FAILURE, ttSetCellProp(table, 0, 0, TT_MIN_WIDTH, 2));
  failOnCall(0);
  EXPECT_EQ(TT_OK, ttSetCellProp(table, 0, 0, TT_MIN_WIDTH, 2));
  ttDestroyTable(table);
}

TEST_F(AllocationFailure, EveryRenderingStep) {
  // A table this small is worked out without the allocator: only the output
  // buffer (record and data) is allocated.
  for (size_t k = 1; k <= 3; ++k) {
    TtTable *table = exampleTable();
    failOnCall(k);
    const char *text = ttToString(table);
    // Calls 1 and 2 are the buffer's record and data; with k = 3 the failure lies beyond them and
    // the rendering succeeds.
    if (k <= 2) {
      EXPECT_EQ(nullptr, text) << k;
    } else {
      ASSERT_NE(nullptr, text);
      EXPECT_EQ(2u, callsSinceReset());
      EXPECT_EQ(6u * 34, std::strlen(text));
      // Rendering again reuses the buffer and allocates nothing.
      failOnCall(0);
      // This compares the pointers, not the texts: the second rendering must return the same
      // buffer.
      EXPECT_EQ(text, ttToString(table));
      EXPECT_EQ(0u, callsSinceReset());
    }
    ttDestroyTable(table);
    EXPECT_EQ(0u, liveBlocks()) << k;
  }
}

TEST_F(AllocationFailure, BufferGrowthAndTypeChange) {
  TtTable *table = newTable();
  ASSERT_EQ(TT_OK, ttWriteLn(table, 1, "a"));
  ASSERT_NE(nullptr, ttToString(table));
  ASSERT_EQ(TT_OK, ttWriteLn(table, 1, "b"));
  failOnCall(1); // the grown data
  EXPECT_EQ(nullptr, ttToString(table));
  // The first rendering has three lines of six bytes, line feeds included, and a terminating null:
  // 3 * 6 + 1 = 19. The second row needs 25, and the failed growth leaves the size as it was.
  EXPECT_EQ(19u, table->output->size);
  failOnCall(1); // the buffer of the other type
  EXPECT_EQ(nullptr, ttToUtf8String(table));
  // The old buffer stays in place when one of the other type can't be made, so the table can still
  // be rendered below.
  EXPECT_EQ(TT_BYTE_TEXT, table->output->type);
  failOnCall(0);
  EXPECT_EQ("+---+\n| a |\n| b |\n+---+\n", tabletest::renderUtf8(table));
  ttDestroyTable(table);
}

TEST_F(AllocationFailure, GeometryAndLineArrays) {
  TtTable *table = exampleTable();
  size_t *widths = nullptr, *heights = nullptr, columns, rows;
  // The table itself stays alive throughout, so the count to return to after each failure is this
  // one and not zero.
  const size_t tableBlocks = liveBlocks();
  for (size_t k = 1; k <= 2; ++k) {
    failOnCall(k);
    EXPECT_EQ(TT_FAILURE,
              ttComputeGeometry(table, &widths, &columns, &heights, &rows, 0));
    EXPECT_EQ(tableBlocks, liveBlocks()) << k;
  }
  char buffer[64];
  TtCellContext context = {ttPropertiesInForce(table), 0, 0};
  TtWriter writer = {buffer, sizeof buffer, &context, TT_BYTE_TEXT};
  const size_t lineWidths[3] = {1, 1, 1};
  for (size_t k = 1; k <= 2; ++k) {
    failOnCall(k);
    // The function makes two allocations of its own; whichever fails, the other must not be left
    // behind.
    EXPECT_EQ(TT_NO_MEMORY, ttPrintHorizontalLine(&writer, lineWidths, 3,
                                                  nullptr, ttTableRow(table, 0),
                                                  TT_LINE_TOP, nullptr));
    EXPECT_EQ(tableBlocks, liveBlocks()) << k;
  }
  ttDestroyTable(table);
}

TEST_F(AllocationFailure, CopyTable) {
  TtTable *table = exampleTable();
  // Adds row 3 with a span over two columns, so the copy has to carry over spanned cells as well
  // as texts and separators.
  ASSERT_EQ(TT_OK, ttSpanCells(table, 3, 0, 2));
  size_t k = 1;
  // The number of allocations in a copy isn't fixed here: k rises until the failure lies beyond
  // the last one and the copy succeeds. Reaching 500 would mean that no copy ever did.
  for (; k < 500; ++k) {
    failOnCall(k);
    TtTable *copy = ttCopyTable(table);
    if (copy) {
      // Rendering allocates too, so the armed failure is switched off before the two tables are
      // compared.
      failOnCall(0);
      EXPECT_EQ(std::string(ttToString(table)), tabletest::render(copy));
      ttDestroyTable(copy);
      break;
    }
  }
  EXPECT_LT(k, 500u);
  ttDestroyTable(table);
}

TEST_F(AllocationFailure, FormattedWrites) {
  size_t k = 1;
  for (; k < 100; ++k) {
    // A new table for each k, so that every round makes the same allocations from the same state.
    TtTable *table = newTable();
    ASSERT_EQ(TT_OK, ttWrite(table, 1, "a"));
    failOnCall(k);
    int cells = ttWriteFormatted(table, "%s|%d", "b", 7);
    if (cells < 0) {
      EXPECT_EQ(-1, cells);
      // A failed write counts no cells and leaves the position after "a".
      EXPECT_EQ(1u, ttCurrentColumn(table));
      ttDestroyTable(table);
      continue;
    }
    EXPECT_EQ(2, cells);
    // The text "b|7" is split at the bar into two cells. They follow "a" in column 0, so "b" is in
    // column 1 and "7" in column 2.
    EXPECT_EQ("7", textOf(table, 0, 2));
    ttDestroyTable(table);
    break;
  }
  EXPECT_LT(k, 100u);
  // The buffer that would hold a long text can't grow.
  TtTable *table = newTable();
  std::string longText(2000, 'x');
  // The first two calls make the buffer, record and data; the third is its growth for the 2000
  // characters.
  failOnCall(3);
  EXPECT_EQ(-1, ttWriteFormatted(table, "%s", longText.c_str()));
  ttDestroyTable(table);
}

TEST_F(AllocationFailure, MergeThatCantGrowTheRow) {
  TtTable *table = newTable();
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(TT_OK, ttWrite(table, 1, "c"));
  // From column 9 the two cells of "a|b" reach columns 9 and 10, one more than the full vector
  // holds. The growth is the first allocation, so the row still has its ten cells and the position
  // hasn't moved.
  ttSetCurrentCell(table, 0, 9);
  TtRow *row = ttRowFromText("a|b", TT_BYTE_TEXT);
  ASSERT_NE(nullptr, row);
  failOnCall(1);
  EXPECT_EQ(-1, ttMergeRow(table, 0, row));
  EXPECT_EQ(10u, cellCount(table, 0));
  EXPECT_EQ(9u, ttCurrentColumn(table));
  ttDestroyTable(table);
}

TEST_F(AllocationFailure, SpanKeepsTheCellsAlreadyMarked) {
  TtTable *table = newTable();
  failOnCall(10); // row (3 blocks), two cells (3 each), the third cell
  EXPECT_EQ(TT_FAILURE, ttSpanCells(table, 0, 0, 3));
  // Cells are made and marked one by one and not undone: the first stays the start of the span and
  // the second a spanned cell, though the third was never made.
  ASSERT_EQ(2u, cellCount(table, 0));
  EXPECT_EQ(TT_CELL_SPAN_START, tabletest::cellOf(table, 0, 0)->type);
  EXPECT_EQ(TT_CELL_SPANNED, tabletest::cellOf(table, 0, 1)->type);
  ttDestroyTable(table);
}

TEST_F(AllocationFailure, RecordsAndBuffers) {
  for (size_t k = 1; k <= 2; ++k) {
    failOnCall(k);
    EXPECT_EQ(nullptr, ttNewVector(8));
    failOnCall(k);
    EXPECT_EQ(nullptr, ttNewStringBuffer(4, TT_UTF8_TEXT));
  }
  for (size_t k = 1; k <= 3; ++k) {
    failOnCall(k);
    EXPECT_EQ(nullptr, ttNewCell());
    failOnCall(k);
    EXPECT_EQ(nullptr, ttNewRow());
  }
  // Covers all the failures above at once: a block left by any of these constructors would still
  // be counted here.
  EXPECT_EQ(0u, liveBlocks());

  failOnCall(0);
  TtStringBuffer *buffer = ttNewStringBuffer(4, TT_BYTE_TEXT);
  // "abc" and its terminating null fill the four bytes exactly, so this needs no growth.
  ASSERT_EQ(TT_OK, ttSetBufferText(buffer, "abc"));
  char *data = buffer->data;
  failOnCall(1);
  EXPECT_EQ(TT_NO_MEMORY, ttGrowStringBuffer(buffer));
  EXPECT_EQ(data, buffer->data);
  EXPECT_EQ(4u, buffer->size);
  failOnCall(1);
  // "longer" needs seven bytes. The old text must survive, so nothing may be written before the
  // larger block is there.
  EXPECT_EQ(TT_NO_MEMORY, ttSetBufferText(buffer, "longer"));
  EXPECT_STREQ("abc", buffer->data);
  ttFreeStringBuffer(buffer);

  failOnCall(1);
  EXPECT_EQ(nullptr, ttStrDupN("abc", 2));
}

TEST_F(AllocationFailure, RangeWidthWithoutItsCopy) {
  const char text[] = "中文x\xE4";
  failOnCall(1);
  // 中 takes bytes 0 to 2, 文 bytes 3 to 5 and x byte 6, so the range has width 2 + 2 + 1 = 5. The
  // one allocation, the copy, is tried and fails, yet the width is still found.
  EXPECT_EQ(5u, ttUtf8RangeWidth(text, text + 7));
  EXPECT_EQ(1u, callsSinceReset());
  failOnCall(1);
  EXPECT_EQ(4u, ttUtf8RangeWidth(text, text + 6)); // the cut 文 ends it
  failOnCall(1);
  EXPECT_EQ(5u, ttUtf8RangeWidth(text, text + 8)); // so does the cut E4
}

TEST_F(AllocationFailure, ReallocFromCallerFunctions) {
  auto *block = static_cast<char *>(ttMalloc(4));
  std::memcpy(block, "abc", 4);
  // The caller's functions can only allocate and release, so growing means a new block, a copy and
  // a release. The third argument, the old size, tells how much to copy. One live block afterwards
  // shows that the old one was released.
  auto *moved = static_cast<char *>(ttRealloc(block, 100, 4));
  ASSERT_NE(nullptr, moved);
  EXPECT_STREQ("abc", moved);
  EXPECT_EQ(1u, liveBlocks());
  failOnCall(1);
  EXPECT_EQ(nullptr, ttRealloc(moved, 200, 100));
  EXPECT_STREQ("abc", moved); // kept on failure
  // A new size of 0 releases the block and returns null. Unlike the null of a failure above, this
  // one means moved must not be used again.
  EXPECT_EQ(nullptr, ttRealloc(moved, 0, 100));
  EXPECT_EQ(0u, liveBlocks());
  // Without an old block this is a plain allocation.
  void *fresh = ttRealloc(nullptr, 8, 0);
  ASSERT_NE(nullptr, fresh);
  auto *zeroed = static_cast<unsigned char *>(ttCalloc(3, 4));
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(0, zeroed[i]);
  ttFree(zeroed);
  ttFree(fresh);
}

TEST_F(AllocationFailure, OneMissingAllocatorFunctionChangesNothing) {
  // Each call lacks one of the two functions and must leave the pair in force as it is, since
  // memory from one allocator can't go to another's release. The count of 1 below shows that the
  // counting functions are still used.
  ttSetAllocators(tabletest::countingAlloc, nullptr);
  ttSetAllocators(nullptr, tabletest::countingRelease);
  failOnCall(0);
  void *block = ttMalloc(5);
  EXPECT_EQ(1u, callsSinceReset());
  ttFree(block);
}

} // namespace
