// Rendering: geometry, lines, padding and alignment, margins, spans, border
// styles, escape sequences, UTF-8 output and the output buffer.
#include "table_test_support.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

using tabletest::render;
using tabletest::renderUtf8;
using tabletest::TableHolder;

namespace {

// Writes each text as the single cell of a row of its own. A failed ASSERT leaves only this
// helper, so the calling test would go on with fewer rows than it asked for.
void writeColumn(TtTable *table, std::initializer_list<const char *> texts) {
  for (const char *text : texts)
    ASSERT_EQ(TT_OK, ttWriteLn(table, 1, text));
}

// A table without rows renders to an empty string, which callers must tell apart from null: null
// stands for a failure such as a missing table or an unaccepted text type.
TEST(Render, TableWithoutRowsIsEmpty) {
  TableHolder h;
  const char *text = ttToString(h.table);
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ("", text);
  // Margins surround rows, so a top margin alone must not produce blank lines.
  ASSERT_EQ(TT_OK, ttSetTableProp(h.table, TT_TOP_MARGIN, 2));
  EXPECT_EQ("", render(h.table));
  EXPECT_EQ(nullptr, ttToString(nullptr));
  EXPECT_EQ(nullptr, ttRenderTable(h.table, 2));
}

TEST(Render, RowsWithoutCellsDrawOnlyTheEnds) {
  TableHolder h;
  // Asking for row 1 is enough to make the table non-empty, although no cell exists yet. With no
  // columns there is neither fill nor right corner, so each edge shrinks to its left end.
  ASSERT_NE(nullptr, ttTableRow(h.table, 1));
  EXPECT_EQ("+\n+\n", render(h.table));
  ASSERT_EQ(TT_OK, ttSetTableProp(h.table, TT_LEFT_MARGIN, 2));
  ASSERT_EQ(TT_OK, ttSetTableProp(h.table, TT_RIGHT_MARGIN, 1));
  EXPECT_EQ("  + \n  + \n", render(h.table));
}

TEST(Render, LinesBetweenRows) {
  TableHolder h;
  writeColumn(h.table, {"h", "x", "y"});
  ASSERT_EQ(TT_OK,
            ttSetCellProp(h.table, 0, TT_ANY, TT_ROW_TYPE, TT_ROW_HEADER));
  // Common rows follow each other; the header row is boxed.
  EXPECT_EQ("+---+\n| h |\n+---+\n| x |\n| y |\n+---+\n", render(h.table));
  // A separator belongs to the row the cursor is on and is drawn above it, so the cursor must move
  // to row 2 first to get the line between x and y.
  ttSetCurrentCell(h.table, 2, 0);
  ASSERT_EQ(TT_OK, ttAddSeparator(h.table));
  EXPECT_EQ("+---+\n| h |\n+---+\n| x |\n+---+\n| y |\n+---+\n",
            render(h.table));
}

// Every description string distinct, inner lines left out.
const TtBorderDescription marked = {
    {"T", "", "B", "!", "+", "", "t", "", "b", "I", "#", "", "="}};

// A separator replaces only the fill of the top and bottom lines, whose ends stay "+". Between two
// rows the ends come from the header corner string, here "#", even when both rows are common.
TEST(Render, SeparatorLinesTakeTheirEndsFromTheEdges) {
  TableHolder h;
  writeColumn(h.table, {"a", "b"});
  ASSERT_EQ(TT_OK, ttSetBorderStyle(h.table, &marked));
  EXPECT_EQ("+TTT+\n! a !\n! b !\n+BBB+\n", render(h.table));
  // Row 2 lies just past the last row, so its separator turns into the bottom line. No further
  // text row appears for it.
  for (size_t row : {0, 1, 2}) {
    ttSetCurrentCell(h.table, row, 0);
    ASSERT_EQ(TT_OK, ttAddSeparator(h.table));
  }
  EXPECT_EQ("+===+\n! a !\n#===#\n! b !\n+===+\n", render(h.table));
}

// The top line and the side borders follow the type of the row they touch. The bottom line touches
// the common row a and so keeps the ordinary strings. No line is drawn below the header because
// its inner strings are empty.
TEST(Render, HeaderRowsTakeTheHeaderStrings) {
  TableHolder h;
  writeColumn(h.table, {"h", "a"});
  ASSERT_EQ(TT_OK, ttSetBorderStyle(h.table, &marked));
  ASSERT_EQ(TT_OK,
            ttSetCellProp(h.table, 0, TT_ANY, TT_ROW_TYPE, TT_ROW_HEADER));
  EXPECT_EQ("#ttt#\nI h I\n! a !\n+BBB+\n", render(h.table));
}

// The cell is placed by its longest line. Width 7 less two padding blanks leaves 5 columns, bcd
// takes 3, and the 2 free ones go before both lines. The shorter line a therefore starts under the
// same column instead of moving to the right edge.
TEST(Render, MultiLineCellsAlignAsABlock) {
  TableHolder h;
  ASSERT_EQ(TT_OK, ttWrite(h.table, 1, "a\nbcd"));
  ASSERT_EQ(TT_OK, ttSetCellProp(h.table, TT_ANY, 0, TT_MIN_WIDTH, 7));
  ASSERT_EQ(TT_OK,
            ttSetCellProp(h.table, TT_ANY, 0, TT_ALIGNMENT, TT_ALIGN_RIGHT));
  EXPECT_EQ("+-------+\n|   a   |\n|   bcd |\n+-------+\n", render(h.table));
}

// The minimum width includes the padding: 6 less 2 leaves 4 columns for a text of 1, so 3 are
// free. An unknown alignment such as 7 is accepted by the setter and drawn like left alignment.
TEST(Render, AlignmentSplitsTheFreeColumns) {
  struct Case {
    int alignment;
    const char *line;
  } cases[] = {
      {TT_ALIGN_LEFT, "| a    |"},
      {TT_ALIGN_CENTER, "|  a   |"}, // free 3: one before, two after
      {TT_ALIGN_RIGHT, "|    a |"},
      {7, "| a    |"},
  };
  for (const Case &c : cases) {
    TableHolder h;
    ASSERT_EQ(TT_OK, ttWrite(h.table, 1, "a"));
    ASSERT_EQ(TT_OK, ttSetCellProp(h.table, 0, 0, TT_MIN_WIDTH, 6));
    ASSERT_EQ(TT_OK, ttSetCellProp(h.table, 0, 0, TT_ALIGNMENT, c.alignment));
    EXPECT_EQ(std::string("+------+\n") + c.line + "\n+------+\n",
              render(h.table))
        << c.alignment;
  }
}

// The row is as high as its tallest cell: one padding line, one text line and one padding line
// make 3. The cell yy has no such padding, so it starts on the first line and is filled with
// blanks below. Column 0 is 2 + 1 + 0 = 3 wide.
TEST(Render, PaddingAndShorterCells) {
  TableHolder h;
  ASSERT_EQ(TT_OK, ttWrite(h.table, 2, "x", "yy"));
  ASSERT_EQ(TT_OK, ttSetCellProp(h.table, TT_ANY, 0, TT_TOP_PADDING, 1));
  ASSERT_EQ(TT_OK, ttSetCellProp(h.table, TT_ANY, 0, TT_BOTTOM_PADDING, 1));
  ASSERT_EQ(TT_OK, ttSetCellProp(h.table, TT_ANY, 0, TT_LEFT_PADDING, 2));
  ASSERT_EQ(TT_OK, ttSetCellProp(h.table, TT_ANY, 0, TT_RIGHT_PADDING, 0));
  EXPECT_EQ("+---+----+\n"
            "|   | yy |\n"
            "|  x|    |\n"
            "|   |    |\n"
            "+---+----+\n",
            render(h.table));
}

// Margin lines are filled with blanks to the full line width, side margins included. In the second
// table that is 1 + 6 + 2 = 9 blanks.
TEST(Render, Margins) {
  TableHolder top;
  ASSERT_EQ(TT_OK, ttWrite(top.table, 1, "ab"));
  ASSERT_EQ(TT_OK, ttSetTableProp(top.table, TT_TOP_MARGIN, 2));
  EXPECT_EQ("      \n      \n+----+\n| ab |\n+----+\n", render(top.table));

  TableHolder all;
  ASSERT_EQ(TT_OK, ttWrite(all.table, 1, "ab"));
  ASSERT_EQ(TT_OK, ttSetTableProp(all.table, TT_LEFT_MARGIN, 1));
  ASSERT_EQ(TT_OK, ttSetTableProp(all.table, TT_RIGHT_MARGIN, 2));
  ASSERT_EQ(TT_OK, ttSetTableProp(all.table, TT_TOP_MARGIN, 1));
  ASSERT_EQ(TT_OK, ttSetTableProp(all.table, TT_BOTTOM_MARGIN, 1));
  EXPECT_EQ("         \n"
            " +----+  \n"
            " | ab |  \n"
            " +----+  \n"
            "         \n",
            render(all.table));
}

// The columns start at 4 each, and the span also covers two separators: 12 + 2 = 14. The text
// needs 14 + 2 = 16, so the 2 missing columns go one each to the first and second column.
TEST(Render, SpanWidensItsColumnsRoundRobin) {
  TableHolder h;
  ASSERT_EQ(TT_OK, ttSpanCells(h.table, 0, 0, 3));
  ASSERT_EQ(TT_OK, ttWriteLn(h.table, 1, "abcdefghijklmn"));
  ASSERT_EQ(TT_OK, ttWriteLn(h.table, 3, "ab", "cd", "ef"));
  EXPECT_EQ("+----------------+\n"
            "| abcdefghijklmn |\n"
            "| ab  | cd  | ef |\n"
            "+-----+-----+----+\n",
            render(h.table));
}

// In the second case two columns of 3 and one separator give 7, while the text needs 12 + 2 = 14.
// The 7 missing columns are dealt out in turn, 4 to the first and 3 to the second. A span that
// already fits, like x, changes nothing.
TEST(Geometry, SpansWidenRoundRobin) {
  struct Case {
    std::vector<const char *> below;
    const char *spanText;
    std::vector<size_t> widths;
  } cases[] = {
      {{"ab", "cd", "ef"}, "abcdefghijklmn", {5, 5, 4}},
      {{"a", "b"}, "abcdefghijkl", {7, 6}}, // more than one round
      {{"ab", "cd", "ef"}, "x", {4, 4, 4}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.spanText);
    TableHolder h;
    ASSERT_EQ(TT_OK, ttSpanCells(h.table, 0, 0, c.below.size()));
    ASSERT_EQ(TT_OK, ttWriteLn(h.table, 1, c.spanText));
    ASSERT_EQ(TT_OK, ttWriteArray(h.table, c.below.size(), c.below.data()));
    size_t *widths, *heights, columns, rows;
    // On success both arrays belong to the caller and must go back through ttFree. The last
    // argument 0 leaves escape bytes out of the widths.
    ASSERT_EQ(TT_OK, ttComputeGeometry(h.table, &widths, &columns, &heights,
                                       &rows, 0));
    EXPECT_EQ(c.widths, std::vector<size_t>(widths, widths + columns));
    ttFree(widths);
    ttFree(heights);
  }
}

// A width is the longest text line plus the padding, and a height is the largest line count in the
// row. The second row has one cell only, so its height also depends on what the missing cell (1,
// 1) counts for.
TEST(Geometry, WidthsAndHeights) {
  TableHolder h;
  ASSERT_EQ(TT_OK, ttWriteLn(h.table, 2, "a\nb", "zz"));
  ASSERT_EQ(TT_OK, ttWriteLn(h.table, 1, ""));
  ASSERT_EQ(TT_OK, ttSetCellProp(h.table, 1, 1, TT_EMPTY_HEIGHT, 3));
  size_t *widths, *heights, columns, rows;
  ASSERT_EQ(TT_OK,
            ttComputeGeometry(h.table, &widths, &columns, &heights, &rows, 0));
  ASSERT_EQ(2u, columns);
  ASSERT_EQ(2u, rows);
  EXPECT_EQ(3u, widths[0]);
  EXPECT_EQ(4u, widths[1]);
  EXPECT_EQ(2u, heights[0]);
  EXPECT_EQ(3u, heights[1]); // the missing cell (1, 1) counts 3 lines
  ttFree(widths);
  ttFree(heights);

  // An empty height of 0 leaves a missing cell out of the height.
  ASSERT_EQ(TT_OK, ttSetCellProp(h.table, 1, 1, TT_EMPTY_HEIGHT, 0));
  // Escape bytes count only when asked for.
  ASSERT_EQ(TT_OK, ttSetCellProp(h.table, 0, 0, TT_CONTENT_FG, 2));
  ASSERT_EQ(TT_OK,
            ttComputeGeometry(h.table, &widths, &columns, &heights, &rows, 1));
  // Text and padding take 3, the colour sequence takes 5 bytes and the reset sequence 4.
  EXPECT_EQ(3u + 5 + 4, widths[0]);
  // Only the written cell (1, 0) is left to count, and its empty text still takes one line.
  EXPECT_EQ(1u, heights[1]);
  ttFree(widths);
  ttFree(heights);
  EXPECT_EQ(TT_FAILURE,
            ttComputeGeometry(nullptr, &widths, &columns, &heights, &rows, 0));
}

// Measures a cell that is in no table. Its properties come solely from the context, which makes it
// pass for cell (0, 0) of the holder's table.
TEST(Geometry, CellSize) {
  TtCell *cell = ttNewCell();
  ASSERT_NE(nullptr, cell);
  TableHolder h;
  // This must come before the context is built: a table gets properties of its own with its first
  // setting, and the context copies that pointer. Later settings are then seen through the same
  // pointer.
  ASSERT_EQ(TT_OK, ttSetCellProp(h.table, 0, 0, TT_TOP_PADDING, 1));
  TtCellContext context = {h.table->properties, 0, 0};
  // An empty text has no width, so only the left and right padding are left.
  EXPECT_EQ(2u, ttCellWidth(cell, &context, 0));
  EXPECT_EQ(2u, ttCellHeight(cell, &context)); // empty text: 1 line
  ASSERT_EQ(TT_OK, ttSetBufferText(cell->text, "abc\nde"));
  EXPECT_EQ(5u, ttCellWidth(cell, &context, 0));
  // One line of top padding and two lines of text.
  EXPECT_EQ(3u, ttCellHeight(cell, &context));
  ASSERT_EQ(TT_OK, ttSetCellProp(h.table, 0, 0, TT_MIN_WIDTH, 9));
  // The minimum width replaces the computed 5 because it is larger, and padding is not added on
  // top of it.
  EXPECT_EQ(9u, ttCellWidth(cell, &context, 0));
  ttFreeStringBuffer(cell->text);
  // The pointer has to be cleared along with the buffer, or the measurements below would read
  // freed memory. A cell without a text buffer differs from one with empty text: it counts no text
  // line.
  cell->text = nullptr;
  EXPECT_EQ(9u, ttCellWidth(cell, &context, 0));
  EXPECT_EQ(1u, ttCellHeight(cell, &context)); // paddings only
  ttFreeCell(cell);
}

// A content colour encloses the text alone, so the padding blanks stay outside the sequences. The
// escape bytes take no display width, and the borders remain 4 wide.
TEST(Render, EscapeSequencesWrapTheText) {
  TableHolder h;
  ASSERT_EQ(TT_OK, ttWrite(h.table, 1, "ab"));
  ASSERT_EQ(TT_OK, ttSetCellProp(h.table, 0, 0, TT_CONTENT_FG, 2));
  EXPECT_EQ("+----+\n| \x1b[31mab\x1b[0m |\n+----+\n", render(h.table));
  // Sized with the escape bytes: 3 lines of 16 characters and the NUL.
  EXPECT_EQ(49u, h.table->output->size);
}

// Unlike a content colour, a cell background also covers the padding. It is opened and reset on
// every line of the cell, the blank padding line included, so that it does not run into the
// borders or the next line.
TEST(Render, PaddingLinesCarryTheEscapes) {
  TableHolder h;
  ASSERT_EQ(TT_OK, ttWrite(h.table, 1, "a"));
  ASSERT_EQ(TT_OK, ttSetCellProp(h.table, 0, 0, TT_BOTTOM_PADDING, 1));
  ASSERT_EQ(TT_OK, ttSetCellProp(h.table, 0, 0, TT_CELL_BG, 1));
  EXPECT_EQ("+---+\n"
            "|\x1b[40m a \x1b[0m|\n"
            "|\x1b[40m   \x1b[0m|\n"
            "+---+\n",
            render(h.table));
}

// Each of the two characters takes three bytes but two columns, so the column is 4 + 2 = 6 wide
// and ab is filled up to the same width.
TEST(Render, Utf8TextByDisplayWidth) {
  TableHolder h;
  ASSERT_EQ(TT_OK, ttWriteLnUtf8(h.table, 1, "中文"));
  ASSERT_EQ(TT_OK, ttWriteLn(h.table, 1, "ab"));
  const std::string expected = "+------+\n| 中文 |\n| ab   |\n+------+\n";
  EXPECT_EQ(expected, renderUtf8(h.table));
  EXPECT_EQ(TT_UTF8_TEXT, h.table->output->type);
  // 5 lines of 9 bytes, each with room for the two bytes by which 中文 is
  // longer than its width, and the NUL: 5 * 11 + 1.
  EXPECT_EQ(4u * 56, h.table->output->size);
  // Rendered again as byte text, the buffer is made anew for that type.
  EXPECT_EQ(expected, render(h.table));
  EXPECT_EQ(TT_BYTE_TEXT, h.table->output->type);
  // The size is back to 56 instead of staying at 224, so the larger buffer of the other type was
  // not kept.
  EXPECT_EQ(56u, h.table->output->size);
}

// The text line needs 13 bytes with its line feed where the edges need 9. Room reckoned from
// display columns alone would be too small for it.
TEST(Render, Utf8TextFitsTheByteOutput) {
  TableHolder h;
  ASSERT_EQ(TT_OK, ttWriteUtf8(h.table, 1, "ääää"));
  // Eight bytes take four columns: the estimate counts the bytes.
  EXPECT_EQ("+------+\n| ääää |\n+------+\n", render(h.table));
  EXPECT_EQ("+------+\n| ääää |\n+------+\n", renderUtf8(h.table));
}

TEST(Render, CellWiderThanItsColumnFails) {
  TableHolder h;
  ASSERT_EQ(TT_OK, ttWrite(h.table, 1, "abcdef"));
  // A covered cell without its span start has no width of its own.
  ttRowCell(ttTableRow(h.table, 0), 0, 1)->type = TT_CELL_SPANNED;
  EXPECT_EQ(nullptr, ttToString(h.table));
}

// The returned text lives in the table's output buffer. A later render may overwrite or move it,
// so a pointer from an earlier call must not be read after that.
TEST(Render, OutputBufferIsReusedAndGrown) {
  TableHolder h;
  writeColumn(h.table, {"a"});
  const char *first = ttToString(h.table);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(19u, h.table->output->size); // 3 lines of 6, and the NUL
  // The same table needs the same room, so the buffer is used again and the pointer stays the
  // same.
  EXPECT_EQ(first, ttToString(h.table));
  // The room is reckoned with a line above and below every row, drawn or not: 4 rows and 5 lines
  // of 6 bytes make 54, and the NUL makes 55. The text itself has only 6 lines. The buffer doubles
  // until that fits.
  writeColumn(h.table, {"a", "a", "a"});
  const char *second = ttToString(h.table);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ("+---+\n| a |\n| a |\n| a |\n| a |\n+---+\n", std::string(second));
  EXPECT_EQ(76u, h.table->output->size); // 55 needed: 19, 38, 76
}

// A line is left out when its strings are empty or a single unprintable byte. The line is 5 places
// wide, so a blank gives 5 bytes and a string of two bytes gives 10.
TEST(Render, InvisibleLinesAreSkipped) {
  struct Case {
    const char *top;
    const char *expected;
  } cases[] = {
      {"\x01", "| a |\n+---+\n"},
      {"\t", "| a |\n+---+\n"},
      {" ", "     \n| a |\n+---+\n"}, // a blank is printable
      {"\x01\x01", "\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\n"
                   "| a |\n+---+\n"}, // two bytes are not one invisible byte
  };
  for (const Case &c : cases) {
    TableHolder h;
    ASSERT_EQ(TT_OK, ttWrite(h.table, 1, "a"));
    // The value 0 does not matter here: the setting gives the table properties of its own, without
    // which there would be no borderStyle to write to below.
    ASSERT_EQ(TT_OK, ttSetTableProp(h.table, TT_LEFT_MARGIN, 0));
    for (int entry = TT_BORDER_TOP_LEFT; entry <= TT_BORDER_TOP_RIGHT; ++entry)
      h.table->properties->borderStyle.entries[entry] = c.top;
    EXPECT_EQ(c.expected, render(h.table));
  }
}

// ---------------------------------------------------------------------------
// Horizontal lines

struct LineFixture {
  // Owns the properties that the context refers to, so the table has to live as long as the
  // context is used.
  TableHolder h;
  // Zeroed, so the buffer reads as an empty string even when nothing is written.
  char buffer[96] = {};
  // Row 1 is the row below the line being printed. The properties stay null until the constructor
  // has made the table create them.
  TtCellContext context = {nullptr, 1, 0};
  // Points into this object's own buffer and context, so a fixture must not be copied or moved.
  TtWriter writer = {buffer, sizeof buffer, &context, TT_BYTE_TEXT};
  // With one fill character per column, a line has 5 fills, 4 places between columns, 2 ends and
  // the line feed: 12 characters.
  const size_t widths[5] = {1, 1, 1, 1, 1};

  // Row 0: common, a span over three; row 1: common, two spans of two.
  LineFixture() {
    // The spans are chosen so that each kind of junction occurs: columns 1 to 3 are joined above,
    // and 1 to 2 and 3 to 4 below.
    ttSpanCells(h.table, 0, 1, 3);
    ttSetCurrentCell(h.table, 0, 4);
    ttWrite(h.table, 1, "");
    ttSpanCells(h.table, 1, 1, 2);
    ttSpanCells(h.table, 1, 3, 2);
    // Makes the table create its properties, which the loop below and the context depend on.
    ttSetTableProp(h.table, TT_LEFT_MARGIN, 0);
    // Pairs of an entry index, written as text, and a distinct mark. Capitals stand for inner
    // junctions and small letters for the same junctions in a separator: J has a border above and
    // below, U only below, O only above.
    const char *marks[][2] = {{"7", "<"},  {"8", "-"},  {"9", "J"},
                              {"10", ">"}, {"16", "U"}, {"18", "O"},
                              {"38", "["}, {"39", "="}, {"40", "j"},
                              {"41", "]"}, {"42", "u"}, {"43", "o"}};
    for (auto &mark : marks)
      h.table->properties->borderStyle.entries[std::atoi(mark[0])] = mark[1];
    // Can be set only now, as the properties did not exist when the members were initialised.
    context.properties = h.table->properties;
  }
  const TtRow *row(size_t index) { return ttTableRow(h.table, index); }
};

// Columns 0 and 1 are apart in both rows, which gives J. Columns 1 and 2 are joined in both, which
// gives plain fill. Columns 2 and 3 are joined above only (U), and 3 and 4 below only (O).
TEST(HorizontalLine, JunctionsFollowTheSpans) {
  LineFixture f;
  EXPECT_EQ(12, ttPrintHorizontalLine(&f.writer, f.widths, 5, f.row(0),
                                      f.row(1), TT_LINE_INNER, nullptr));
  EXPECT_STREQ("<-J---U-O->\n", f.buffer);
  // A set flag makes the line a separator, while a null pointer means an ordinary line. The writer
  // moves on with each call, so every expected buffer also holds the lines before.
  int32_t flag = 1;
  EXPECT_EQ(12, ttPrintHorizontalLine(&f.writer, f.widths, 5, f.row(0),
                                      f.row(1), TT_LINE_INNER, &flag));
  EXPECT_STREQ("<-J---U-O->\n[=j===u=o=]\n", f.buffer);
  // Without a row above every column counts as spanned there.
  f.context.row = 0;
  EXPECT_EQ(12, ttPrintHorizontalLine(&f.writer, f.widths, 5, nullptr, f.row(1),
                                      TT_LINE_TOP, &flag));
  EXPECT_STREQ("<-J---U-O->\n[=j===u=o=]\n+=u===u===+\n", f.buffer);
  // A line position of 3 is refused.
  EXPECT_EQ(TT_FAILURE, ttPrintHorizontalLine(&f.writer, f.widths, 5, nullptr,
                                              f.row(1), 3, nullptr));
}

// A skipped line gives 0 and not an error. Not even the line feed is written, so the writer keeps
// all of its room.
TEST(HorizontalLine, SkippedLineWritesNothing) {
  LineFixture f;
  for (int entry = 7; entry <= 10; ++entry)
    f.h.table->properties->borderStyle.entries[entry] = "";
  EXPECT_EQ(0, ttPrintHorizontalLine(&f.writer, f.widths, 5, f.row(0), f.row(1),
                                     TT_LINE_INNER, nullptr));
  EXPECT_STREQ("", f.buffer);
  EXPECT_EQ(sizeof f.buffer, f.writer.remaining);
}

TEST(HorizontalLine, MarginsAndCharacterCounts) {
  LineFixture f;
  ASSERT_EQ(TT_OK,
            ttSetBorderStyle(f.h.table, &ttBorderStyles[TT_STYLE_SINGLE]));
  ASSERT_EQ(TT_OK, ttSetTableProp(f.h.table, TT_LEFT_MARGIN, 2));
  ASSERT_EQ(TT_OK, ttSetTableProp(f.h.table, TT_RIGHT_MARGIN, 1));
  const size_t width[1] = {2};
  f.context.row = 0;
  // Byte output counts bytes: 2 blanks, 4 border characters of 3 bytes, 1 blank and the line feed
  // make 16.
  EXPECT_EQ(16, ttPrintHorizontalLine(&f.writer, width, 1, nullptr, f.row(0),
                                      TT_LINE_TOP, nullptr));
  EXPECT_STREQ("  ┌──┐ \n", f.buffer);
  // Starts again at the front of the buffer. The same line now counts characters: 2 + 4 + 1 + 1 =
  // 8.
  f.writer = {f.buffer, sizeof f.buffer, &f.context, TT_UTF8_TEXT};
  EXPECT_EQ(8, ttPrintHorizontalLine(&f.writer, width, 1, nullptr, f.row(0),
                                     TT_LINE_TOP, nullptr));
}

// ---------------------------------------------------------------------------
// Repeated writes

TEST(WriteRepeated, NeedsRoomForTheTerminatingNul) {
  char buffer[10];
  TtCellContext context = {nullptr, 0, 0};
  TtWriter writer = {buffer, sizeof buffer, &context, TT_BYTE_TEXT};
  struct Step {
    size_t n;
    const char *text;
    int result;
    size_t remaining;
  } steps[] = {
      {3, "ab", 6, 4},  {2, "ab", TT_NO_MEMORY, 4},
      {1, "abc", 3, 1}, {0, "x", 0, 1},
      {5, "", 0, 1},    {1, "a", TT_NO_MEMORY, 1},
  };
  // The steps share one writer, so their order matters: each starts with the room the one before
  // has left.
  for (const Step &s : steps) {
    EXPECT_EQ(s.result, ttWriteRepeated(&writer, s.n, s.text))
        << s.n << " x " << s.text;
    EXPECT_EQ(s.remaining, writer.remaining);
  }
  EXPECT_STREQ("abababab"
               "c",
               buffer);
  // The position stands on the NUL, so the next write replaces it and continues the string.
  EXPECT_EQ(buffer + 9, writer.position);
}

// The result counts characters while the room goes down by bytes: 2 x 2 + 3 = 7 of 10 are used.
// The 3 bytes left cannot hold abc and its NUL.
TEST(WriteRepeated, Utf8CountsCharactersAndReportsNoRoom) {
  char buffer[10];
  TtCellContext context = {nullptr, 0, 0};
  TtWriter writer = {buffer, sizeof buffer, &context, TT_UTF8_TEXT};
  EXPECT_EQ(2, ttWriteRepeated(&writer, 2, "é"));
  EXPECT_EQ(1, ttWriteRepeated(&writer, 1, "中"));
  EXPECT_EQ(3u, writer.remaining);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(TT_NO_MEMORY, ttWriteRepeated(&writer, 1, "abc"));
  // The refusal is also reported on stderr, and the test pins the exact text of that message.
  EXPECT_EQ(" raw_written = -1\n", ::testing::internal::GetCapturedStderr());
  EXPECT_STREQ("éé中", buffer);
}

TEST(WriteRepeated, OversizedWritesAreRefused) {
  char buffer[4] = "";
  TtCellContext context = {nullptr, 0, 0};
  // Claims far more room than the buffer has, so the room check alone would let these writes
  // through. They have to be refused before the first byte is written.
  TtWriter writer = {buffer, SIZE_MAX, &context, TT_BYTE_TEXT};
  // The result is an int, so a byte count above INT_MAX could not be reported.
  EXPECT_EQ(TT_NO_MEMORY, ttWriteRepeated(&writer, size_t{INT_MAX} + 1, "a"));
  // The product of count and length would wrap around to 0 in size_t, so the size has to be
  // checked before it is used.
  EXPECT_EQ(TT_NO_MEMORY, ttWriteRepeated(&writer, SIZE_MAX / 2 + 1, "ab"));
  EXPECT_STREQ("", buffer);
  writer.type = 3;
  // An unknown text type is a failure of its own kind and not a lack of room.
  EXPECT_EQ(TT_FAILURE, ttWriteRepeated(&writer, 1, "a"));
}

// ---------------------------------------------------------------------------
// Border styles

TEST(BorderStyle, DefaultStyleEntries) {
  const char *expected[TT_BORDER_ENTRIES] = {
      "+", "-", "+", "+", "|", "|", "|", "",  "",  "",
      "",  "+", "-", "+", "+", "+", "+", "+", "+", // ordinary
      "+", "-", "+", "+", "|", "|", "|", "+", "-", "+",
      "+", "+", "-", "+", "+", "+", "+", "+", "+", // header
      "+", "-", "+", "+", "+", "+",                // separator
  };
  TableHolder h;
  // Gives the table its own copy of the default style, so that there are entries to look at.
  ASSERT_EQ(TT_OK, ttSetTableProp(h.table, TT_LEFT_MARGIN, 0));
  // Refers to the table's live style, so the checks below see each change made by
  // ttSetBorderStyle.
  const TtBorderStyle &style = h.table->properties->borderStyle;
  for (int i = 0; i < TT_BORDER_ENTRIES; ++i)
    EXPECT_STREQ(expected[i], style.entries[i]) << i;
  ASSERT_EQ(TT_OK, ttSetBorderStyle(h.table, &ttBorderStyles[TT_STYLE_BOXED]));
  const char *inner[] = {"+", "-", "+", "+"};
  for (int i = 0; i < 4; ++i)
    EXPECT_STREQ(inner[i], style.entries[TT_BORDER_INNER_LEFT + i]);
  // Setting the default style again has to clear the inner entries that the boxed style filled,
  // otherwise lines would stay between common rows.
  ASSERT_EQ(TT_OK,
            ttSetBorderStyle(h.table, &ttBorderStyles[TT_STYLE_DEFAULT]));
  for (int i = 0; i < TT_BORDER_ENTRIES; ++i)
    EXPECT_STREQ(expected[i], style.entries[i]) << i;
}

TEST(BorderStyle, DescriptionFillsTheEntries) {
  const TtBorderDescription description = {{"s0", "s1", "s2", "s3", "s4", "s5",
                                            "s6", "s7", "s8", "s9", "s10",
                                            "s11", "s12"}};
  // Gives for each entry the number of the string it takes. The header entries follow the ordinary
  // ones shifted by 6: entry 8 takes string 1 and entry 27 takes string 7. The separator takes its
  // fill from string 12 and all else from string 10.
  const int source[TT_BORDER_ENTRIES] = {
      4,  0,  4,  4,  3,  3,  3,  4,  1,  5,
      4,  4,  2,  4,  4,  5,  5,  5,  5, // 0..18
      10, 6,  10, 10, 9,  9,  9,  10, 7,  11,
      10, 10, 8,  10, 10, 11, 11, 11, 11, // 19..37
      10, 12, 10, 10, 10, 10,             // 38..43
  };
  // Starts with null entries, so an entry that is not filled shows up in the comparison.
  TtBorderStyle style{};
  ttApplyBorderStyle(&style, &description);
  for (int i = 0; i < TT_BORDER_ENTRIES; ++i)
    EXPECT_STREQ(description.strings[source[i]], style.entries[i]) << i;
}

// The ends of an inner line are dropped only when both its fill and its junction string are empty;
// one of the two is enough to keep them. Ordinary and header lines are decided separately, and a
// null string counts as empty.
TEST(BorderStyle, EmptyInnerStringsLeaveTheInnerLineOut) {
  struct Case {
    const char *s1, *s5, *s7, *s11;
    bool ordinaryEnds, headerEnds;
  } cases[] = {
      {"", "", "", "", false, false},
      {"-", "", "", "+", true, true},
      {"", "+", "-", "", true, true},
      {"", nullptr, "=", "", false, true},
  };
  for (const Case &c : cases) {
    const TtBorderDescription description = {
        {"a", c.s1, "b", "c", "E", c.s5, "d", c.s7, "e", "f", "H", c.s11, "g"}};
    TtBorderStyle style{};
    ttApplyBorderStyle(&style, &description);
    EXPECT_STREQ(c.ordinaryEnds ? "E" : "", style.entries[7]);
    EXPECT_STREQ(c.ordinaryEnds ? "E" : "", style.entries[10]);
    EXPECT_STREQ(c.headerEnds ? "H" : "", style.entries[26]);
    EXPECT_STREQ(c.headerEnds ? "H" : "", style.entries[29]);
    // Entries must never be null, even where the description has a null string.
    for (const char *entry : style.entries)
      EXPECT_NE(nullptr, entry);
  }
}

// A table with properties keeps the style that was the default when they were made. A table
// without them follows the current default on each render, even when it was filled before the
// default changed.
TEST(BorderStyle, DefaultStyleReachesTablesWithoutProperties) {
  TableHolder before, plain;
  ASSERT_EQ(TT_OK, ttSetTableProp(before.table, TT_LEFT_MARGIN, 0));
  writeColumn(before.table, {"x", "y"});
  writeColumn(plain.table, {"x", "y"});
  ASSERT_EQ(TT_OK, ttSetDefaultBorderStyle(&ttBorderStyles[TT_STYLE_BOXED]));
  TableHolder after;
  ASSERT_EQ(TT_OK, ttSetTableProp(after.table, TT_LEFT_MARGIN, 0));
  writeColumn(after.table, {"x", "y"});
  const std::string boxed = "+---+\n| x |\n+---+\n| y |\n+---+\n";
  EXPECT_EQ(boxed, render(plain.table));
  EXPECT_EQ(boxed, render(after.table));
  EXPECT_EQ("+---+\n| x |\n| y |\n+---+\n", render(before.table));
  // The default is shared by all tables of the program, so it has to be put back or later tests
  // would draw boxed tables.
  ASSERT_EQ(TT_OK, ttSetDefaultBorderStyle(&ttBorderStyles[TT_STYLE_DEFAULT]));
  EXPECT_EQ("+---+\n| x |\n| y |\n+---+\n", render(plain.table));
}

TEST(BorderStyle, SingleLinesAsByteText) {
  TableHolder h;
  ASSERT_EQ(TT_OK, ttWrite(h.table, 1, "a"));
  ASSERT_EQ(TT_OK, ttSetBorderStyle(h.table, &ttBorderStyles[TT_STYLE_SINGLE]));
  EXPECT_EQ("┌───┐\n│ a │\n└───┘\n", render(h.table));
  EXPECT_EQ(55u, h.table->output->size); // 3 lines of 3 x 6, and the NUL
}

// Every text line of every built-in style is as wide as the others.
TEST(BorderStyle, BuiltInStylesDrawEvenLines) {
  for (int s = 0; s < TT_BUILTIN_STYLES; ++s) {
    SCOPED_TRACE(s);
    TableHolder h;
    ASSERT_EQ(TT_OK, ttSetBorderStyle(h.table, &ttBorderStyles[s]));
    ASSERT_EQ(TT_OK,
              ttSetCellProp(h.table, 0, TT_ANY, TT_ROW_TYPE, TT_ROW_HEADER));
    ASSERT_EQ(TT_OK, ttWriteLn(h.table, 3, "Condition", "a", "Outcome"));
    ASSERT_EQ(TT_OK, ttAddSeparator(h.table));
    ASSERT_EQ(TT_OK, ttWriteLn(h.table, 3, "a", "T", "T"));
    ASSERT_EQ(TT_OK, ttWriteLn(h.table, 3, "", "F", "F"));
    // A span counts one column for each separator it covers, which the
    // style of empty strings does not draw.
    if (s != TT_STYLE_EMPTY) {
      ASSERT_EQ(TT_OK, ttSpanCells(h.table, 3, 0, 2));
      ASSERT_EQ(TT_OK, ttWriteLn(h.table, 1, "spanning"));
      ASSERT_EQ(TT_OK, ttSpanCells(h.table, 4, 1, 2));
      ASSERT_EQ(TT_OK, ttWriteLn(h.table, 2, "b", "wide text here"));
    }
    // The cursor is past the last row here, so this separator becomes the bottom line.
    ASSERT_EQ(TT_OK, ttAddSeparator(h.table));
    const char *text = ttToUtf8String(h.table);
    ASSERT_NE(nullptr, text);
    std::string all(text);
    // The value npos marks that no line has been measured yet; the first line sets the width for
    // the rest.
    size_t lineWidth = std::string::npos, lines = 0;
    for (size_t start = 0; start < all.size(); ++lines) {
      size_t end = all.find('\n', start);
      // The last line ends with a line feed too, so a missing one means that the text was cut off.
      ASSERT_NE(std::string::npos, end);
      std::string line = all.substr(start, end - start);
      // Measured in display columns, since border characters may take several bytes.
      size_t width = ttUtf8Width(line.c_str());
      if (lineWidth == std::string::npos)
        lineWidth = width;
      EXPECT_EQ(lineWidth, width) << line;
      start = end + 1;
    }
    // Even a style that draws no lines leaves the three text rows.
    EXPECT_GE(lines, 3u);
  }
}

} // namespace

namespace {

// The coloured cell is drawn padded to the whole column width together with
// its escapes; the output must have room for that.
TEST(Render, NarrowColouredCellFitsTheOutput) {
  const std::string expected = "+-----------+\n"
                               "| wide cell |\n"
                               "+-----------+\n"
                               "| \x1b[31ma\x1b[0m         |\n"
                               "+-----------+\n";
  TableHolder h;
  ASSERT_EQ(TT_OK, ttWriteLn(h.table, 1, "wide cell"));
  ASSERT_EQ(TT_OK, ttAddSeparator(h.table));
  ASSERT_EQ(TT_OK, ttWriteLn(h.table, 1, "a"));
  // The widest cell needs 11 bytes and the coloured one 3 + 9 = 12, but drawn at the full column
  // width the coloured one takes 11 + 9 = 20. Room taken from the largest single cell would fall
  // short.
  ASSERT_EQ(TT_OK, ttSetCellProp(h.table, 1, 0, TT_CONTENT_FG, 2));
  EXPECT_EQ(expected, render(h.table));
  EXPECT_EQ(expected, renderUtf8(h.table));
}

// Margin lines are as wide as the lines of the table, whatever escape bytes
// its cells carry.
TEST(Render, MarginLinesAreAsWideAsTheTable) {
  TableHolder h;
  ASSERT_EQ(TT_OK, ttWriteLn(h.table, 3, "a", "b", "c"));
  for (size_t column = 0; column < 3; ++column)
    ASSERT_EQ(TT_OK, ttSetCellProp(h.table, 0, column, TT_CONTENT_FG, 4));
  ASSERT_EQ(TT_OK, ttSetTableProp(h.table, TT_LEFT_MARGIN, 2));
  ASSERT_EQ(TT_OK, ttSetTableProp(h.table, TT_TOP_MARGIN, 1));
  ASSERT_EQ(TT_OK, ttSetTableProp(h.table, TT_BOTTOM_MARGIN, 1));
  // The left margin of 2, three columns of 3 and four borders. Counting the 9 escape bytes of each
  // cell would add 27 blanks.
  const std::string blank(15, ' ');
  const std::string cell = " \x1b[33m%\x1b[0m ";
  auto coloured = [&](char letter) {
    std::string text = cell;
    text[text.find('%')] = letter;
    return text;
  };
  EXPECT_EQ(blank + "\n" + "  +---+---+---+\n" + "  |" + coloured('a') + "|" +
                coloured('b') + "|" + coloured('c') + "|\n" +
                "  +---+---+---+\n" + blank + "\n",
            render(h.table));
}

// Cells of several lines in one row: each column goes through its own text
// line by line, with its own padding.
TEST(Render, CellsOfSeveralLinesSideBySide) {
  // The first cell has 3 lines, and the second has 1 padding line and 2 text lines, so both fill
  // the row exactly.
  TableHolder h;
  ASSERT_EQ(TT_OK, ttWriteLn(h.table, 2, "a\nbb\nccc", "x\ny"));
  ASSERT_EQ(TT_OK, ttWriteLn(h.table, 2, "d", "e"));
  ASSERT_EQ(TT_OK, ttSetCellProp(h.table, 0, 1, TT_TOP_PADDING, 1));
  ASSERT_EQ(TT_OK,
            ttSetCellProp(h.table, TT_ANY, 1, TT_ALIGNMENT, TT_ALIGN_CENTER));
  EXPECT_EQ("+-----+---+\n"
            "| a   |   |\n"
            "| bb  | x |\n"
            "| ccc | y |\n"
            "| d   | e |\n"
            "+-----+---+\n",
            render(h.table));

  TableHolder wide;
  // The final line feed opens a third, empty line that is still drawn.
  ASSERT_EQ(TT_OK, ttWriteLnUtf8(wide.table, 1, "中\nab\n"));
  EXPECT_EQ("+----+\n| 中 |\n| ab |\n|    |\n+----+\n", renderUtf8(wide.table));
  EXPECT_EQ("+----+\n| 中 |\n| ab |\n|    |\n+----+\n", render(wide.table));
}

// More cell-property records than a scan handles quickly: lookups still
// answer from the first record of the most specific pair.
TEST(Render, ManyPropertyRecords) {
  // Makes 20 different row and column pairs: one for each column, one for row 0 and one for cell
  // (0, 5). Each property is looked up by itself, so column 5 takes its alignment, right padding
  // and left padding from three different pairs.
  const size_t columns = 18;
  TableHolder h;
  for (size_t c = 0; c < columns; ++c) {
    ASSERT_EQ(TT_OK, ttWrite(h.table, 1, "a"));
    ASSERT_EQ(TT_OK,
              ttSetCellProp(h.table, TT_ANY, c, TT_ALIGNMENT, TT_ALIGN_RIGHT));
    if (c % 2 == 0)
      ASSERT_EQ(TT_OK, ttSetCellProp(h.table, TT_ANY, c, TT_MIN_WIDTH, 5));
  }
  ASSERT_EQ(TT_OK, ttSetCellProp(h.table, 0, TT_ANY, TT_RIGHT_PADDING, 0));
  ASSERT_EQ(TT_OK, ttSetCellProp(h.table, 0, 5, TT_LEFT_PADDING, 3));
  // Even columns: width 5, right-aligned; column 5: three blanks before;
  // the others: one blank; no blank after any.
  std::string rule = "+", line = "|";
  for (size_t c = 0; c < columns; ++c) {
    std::string text = c % 2 == 0 ? "    a" : c == 5 ? "   a" : " a";
    rule += std::string(text.size(), '-') + "+";
    line += text + "|";
  }
  EXPECT_EQ(rule + "\n" + line + "\n" + rule + "\n", render(h.table));
}

// Each cell's own record holds only the alignment. The minimum width has to be found in the record
// of its column.
TEST(Render, EveryCellKeepsItsOwnProperties) {
  // More cells than a render keeps resolved at once, each with a record of
  // its own: left-aligned where row + column is even, right-aligned else.
  const size_t rows = 3, columns = 60;
  TableHolder h;
  for (size_t r = 0; r < rows; ++r)
    for (size_t c = 0; c < columns; ++c) {
      ASSERT_EQ(TT_OK, c + 1 < columns ? ttWrite(h.table, 1, "a")
                                       : ttWriteLn(h.table, 1, "a"));
      ASSERT_EQ(TT_OK,
                ttSetCellProp(h.table, r, c, TT_ALIGNMENT,
                              (r + c) % 2 ? TT_ALIGN_RIGHT : TT_ALIGN_LEFT));
    }
  for (size_t c = 0; c < columns; ++c)
    ASSERT_EQ(TT_OK, ttSetCellProp(h.table, TT_ANY, c, TT_MIN_WIDTH, 4));
  // Width 4 with one blank on each side leaves one free column.
  std::string rule = "+", expected;
  for (size_t c = 0; c < columns; ++c)
    rule += "----+";
  expected = rule + "\n";
  for (size_t r = 0; r < rows; ++r) {
    expected += "|";
    for (size_t c = 0; c < columns; ++c)
      expected += (r + c) % 2 ? "  a |" : " a  |";
    expected += "\n";
  }
  expected += rule + "\n";
  EXPECT_EQ(expected, render(h.table));

  // What a render worked out does not outlive it.
  ASSERT_EQ(TT_OK, ttSetCellProp(h.table, 1, 0, TT_ALIGNMENT, TT_ALIGN_LEFT));
  ASSERT_EQ(TT_OK, ttSetCellProp(h.table, 0, 0, TT_ALIGNMENT, TT_ALIGN_RIGHT));
  // The rule has no such text, so the first match is the first cell of row 0.
  expected.replace(expected.find("| a  |"), 6, "|  a |");
  // Skips the rule and row 0, which gives the start of row 1. The replacement above kept the
  // length, so the line ends have not moved.
  size_t second = expected.find('\n', expected.find('\n') + 1) + 1;
  expected.replace(second, 6, "| a  |");
  EXPECT_EQ(expected, render(h.table));
  EXPECT_EQ(TT_ALIGN_RIGHT,
            ttLookupCellProp(h.table->properties->cellProperties, 0, 0,
                             TT_ALIGNMENT));
}

// Renders a fresh table of one row, failing allocation k of the rendering:
// the result is null or the full text, and a failure leaves nothing behind
// that the table does not own (it may have made its output buffer). The
// cells are centred when centred is set. Gives whether the text came out.
bool renderFailingOn(size_t k, const std::vector<const char *> &row,
                     bool centred, const std::string &expected) {
  // Turns failing off while the table is built, as a call number left over from the previous round
  // could otherwise hit the set-up.
  tabletest::CountingAllocatorTest::failOnCallFor(0);
  TtTable *table = ttCreateTable();
  EXPECT_NE(nullptr, table);
  EXPECT_EQ(TT_OK, ttWriteArrayLn(table, row.size(), row.data()));
  for (size_t i = 0; centred && i < row.size(); ++i)
    EXPECT_EQ(TT_OK,
              ttSetCellProp(table, TT_ANY, i, TT_ALIGNMENT, TT_ALIGN_CENTER));
  // Taken after the table is complete, so that only blocks made by the rendering can raise the
  // count.
  const size_t tableBlocks = tabletest::allocationLog().live.size();
  // Starts the count again, so k refers to the rendering's own allocations.
  tabletest::CountingAllocatorTest::failOnCallFor(k);
  const char *text = ttToString(table);
  if (text)
    EXPECT_EQ(expected, std::string(text)) << k;
  else
    EXPECT_LE(tabletest::allocationLog().live.size(), tableBlocks + 2) << k;
  // Frees the text along with the table, so it is compared above and only its presence is
  // returned. The fixture expects no live blocks at the end of the test.
  ttDestroyTable(table);
  return text != nullptr;
}

// Takes over the counting allocator for each test and the final check that every block was given
// back.
class RenderAllocation : public tabletest::CountingAllocatorTest {};

TEST_F(RenderAllocation, CellOfSeveralLines) {
  // Fails the first allocation, then the second and so on, until a render comes through. The limit
  // of 40 ends the loop should that never happen.
  size_t k = 1;
  while (!renderFailingOn(k, {"a\nbb", "c"}, false,
                          "+----+---+\n| a  | c |\n| bb |   |\n+----+---+\n"))
    ASSERT_LT(++k, 40u);
}

TEST_F(RenderAllocation, WideTable) {
  // A table too wide to be worked out without the allocator: each of its
  // allocations can fail, and then the rendering gives null.
  const size_t columns = 60;
  std::string rule = "+", line = "|";
  for (size_t i = 0; i < columns; ++i) {
    rule += "---+";
    line += " a |";
  }
  const std::string expected = rule + "\n" + line + "\n" + rule + "\n";
  const std::vector<const char *> row(columns, "a");
  size_t k = 1;
  while (!renderFailingOn(k, row, true, expected))
    ASSERT_LT(++k, 40u);
  // The loop stops one past the last allocation that made the render fail. The output buffer alone
  // would end it at 3, so a larger k shows that the wide table needed blocks of its own.
  EXPECT_LT(3u, k); // more than the output buffer's two blocks
}

} // namespace
