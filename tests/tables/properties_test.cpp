// Cell and table properties: records, lookup order, style accumulation,
// defaults and escape sequences.
#include "table_test_support.h"

#include <string>
#include <vector>

namespace {

using tabletest::TableHolder;

// Finds a record by its exact pair, where TT_ANY is compared like any other number, and without
// the fallback of a lookup. This lets a test see what was stored. The table must have properties
// already, since the pointer is not checked, and null means that no record has the pair.
const TtCellProperties *recordFor(const TtTable *table, size_t row,
                                  size_t column) {
  const TtVector *records = table->properties->cellProperties;
  for (size_t i = 0; i < records->size; ++i) {
    auto *record =
        static_cast<const TtCellProperties *>(ttVectorAt(records, i));
    if (record->row == row && record->column == column)
      return record;
  }
  return nullptr;
}

// Gives the value that a cell ends up with, from its records or the built-in defaults. Like
// recordFor, it needs a table with properties.
int lookup(const TtTable *table, size_t row, size_t column, uint32_t flag) {
  return ttLookupCellProp(table->properties->cellProperties, row, column, flag);
}

// A null record list leaves only the built-in defaults to answer. They are shared by the whole
// process, so this table holds only as long as the tests that change a default put it back.
TEST(Lookup, BuiltInDefaults) {
  struct Case {
    uint32_t flag;
    int value;
  } cases[] = {
      {TT_MIN_WIDTH, 0},     {TT_ALIGNMENT, TT_ALIGN_LEFT},
      {TT_TOP_PADDING, 0},   {TT_BOTTOM_PADDING, 0},
      {TT_LEFT_PADDING, 1},  {TT_RIGHT_PADDING, 1},
      {TT_EMPTY_HEIGHT, 1},  {TT_ROW_TYPE, TT_ROW_COMMON},
      {TT_CONTENT_FG, 0},    {TT_CELL_BG, 0},
      {TT_CONTENT_BG, 0},    {TT_CELL_STYLE, 1},
      {TT_CONTENT_STYLE, 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.value, ttLookupCellProp(nullptr, 0, 0, c.flag)) << c.flag;
}

// An unknown flag has no error value to return: the process exits with code 77. The calls
// therefore run as death tests, which expect the exit in a child process.
TEST(LookupDeathTest, UnknownFlagEndsTheProcess) {
  EXPECT_EXIT(ttLookupCellProp(nullptr, 0, 0, 3), ::testing::ExitedWithCode(77),
              "");
  EXPECT_EXIT(ttLookupCellProp(nullptr, 0, 0, 0), ::testing::ExitedWithCode(77),
              "");
}

// Each record has its own width, so the value tells which one answered: (2, 3) has an exact record
// and gives 11, (5, 3) falls back to its column and gives 12, (2, 7) to its row and gives 13, and
// (5, 7) to the record for any cell and gives 14.
TEST(Lookup, MostSpecificRecordFirst) {
  TableHolder h;
  ASSERT_EQ(TT_OK, ttSetCellProp(h.table, 2, 3, TT_MIN_WIDTH, 11));
  ASSERT_EQ(TT_OK, ttSetCellProp(h.table, TT_ANY, 3, TT_MIN_WIDTH, 12));
  ASSERT_EQ(TT_OK, ttSetCellProp(h.table, 2, TT_ANY, TT_MIN_WIDTH, 13));
  ASSERT_EQ(TT_OK, ttSetCellProp(h.table, TT_ANY, TT_ANY, TT_MIN_WIDTH, 14));
  // A record for (4, 4) that does not give the flag lets the search go on.
  ASSERT_EQ(TT_OK, ttSetCellProp(h.table, 4, 4, TT_TOP_PADDING, 2));
  struct Case {
    size_t row, column;
    // TT_ANY may also be asked for: (TT_ANY, 3) finds the column's record and gives 12.
    int value;
  } cases[] = {{2, 3, 11},      {5, 3, 12},          {2, 7, 13},
               {5, 7, 14},      {4, 4, 14},          {TT_ANY, 3, 12},
               {2, TT_ANY, 13}, {TT_ANY, TT_ANY, 14}};
  for (const Case &c : cases)
    EXPECT_EQ(c.value, lookup(h.table, c.row, c.column, TT_MIN_WIDTH))
        << c.row << "," << c.column;
  // No record gives the row type: the built-in default answers.
  EXPECT_EQ(0, lookup(h.table, 2, 3, TT_ROW_TYPE));
}

// Two records share the pair (1, 1), and only the second gives a width. The search does not look
// past the first record of a pair, so the answer is the default 0 and not 9.
TEST(Lookup, OnlyTheFirstRecordOfAPairCounts) {
  TtVector *records = ttNewVector(sizeof(TtCellProperties));
  ASSERT_NE(nullptr, records);
  // Zeroed, it has no flag set, so it matches the pair but gives nothing.
  TtCellProperties silent{};
  silent.row = 1;
  silent.column = 1;
  TtCellProperties giving = silent;
  giving.setFlags = TT_MIN_WIDTH;
  giving.minWidth = 9;
  ASSERT_EQ(TT_OK, ttVectorPush(records, &silent));
  ASSERT_EQ(TT_OK, ttVectorPush(records, &giving));
  EXPECT_EQ(0, ttLookupCellProp(records, 1, 1, TT_MIN_WIDTH));
  ttFreeVector(records);
}

// A refused value still leaves a trace: the record is made and its flag marked, with the field at
// 0. Column 2 therefore answers 0 and hides the 7 meant for every cell, while column 3 still gets
// it.
TEST(SetCellProp, NegativeWidthMarksTheFlagButStoresNothing) {
  TableHolder h;
  ASSERT_EQ(TT_OK, ttSetCellProp(h.table, TT_ANY, TT_ANY, TT_MIN_WIDTH, 7));
  EXPECT_EQ(TT_BAD_ARGUMENT,
            ttSetCellProp(h.table, TT_ANY, 2, TT_MIN_WIDTH, -1));
  const TtCellProperties *record = recordFor(h.table, TT_ANY, 2);
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(TT_MIN_WIDTH, record->setFlags);
  EXPECT_EQ(0u, record->minWidth);
  EXPECT_EQ(0, lookup(h.table, 0, 2, TT_MIN_WIDTH));
  EXPECT_EQ(7, lookup(h.table, 0, 3, TT_MIN_WIDTH));
}

TEST(SetCellProp, CountsRefuseNegativeValues) {
  for (uint32_t flag : {TT_MIN_WIDTH, TT_TOP_PADDING, TT_BOTTOM_PADDING,
                        TT_LEFT_PADDING, TT_RIGHT_PADDING, TT_EMPTY_HEIGHT}) {
    TableHolder h;
    EXPECT_EQ(TT_BAD_ARGUMENT, ttSetCellProp(h.table, 1, 1, flag, -2)) << flag;
    // The marked flag with its empty field answers 0 even for the left and right padding and the
    // empty height, whose built-in default is 1.
    EXPECT_EQ(0, lookup(h.table, 1, 1, flag)) << flag;
  }
  // The others are stored as given.
  TableHolder h;
  EXPECT_EQ(TT_OK, ttSetCellProp(h.table, 1, 1, TT_ALIGNMENT, 9));
  EXPECT_EQ(TT_OK, ttSetCellProp(h.table, 1, 1, TT_CONTENT_FG, 40));
  EXPECT_EQ(9, lookup(h.table, 1, 1, TT_ALIGNMENT));
  EXPECT_EQ(40, lookup(h.table, 1, 1, TT_CONTENT_FG));
}

TEST(SetCellProp, AnyAnyRecordStartsFromTheDefaults) {
  TableHolder h;
  ASSERT_EQ(TT_OK, ttSetCellProp(h.table, TT_ANY, TT_ANY, TT_ALIGNMENT, 1));
  const TtCellProperties *record = recordFor(h.table, TT_ANY, TT_ANY);
  ASSERT_NE(nullptr, record);
  // The copied defaults count as given in this record, the left padding of 1 among them. A lookup
  // that gets this far takes their values from here.
  EXPECT_EQ(0x1F7Fu, record->setFlags);
  EXPECT_EQ(1u, record->leftPadding);
  // A later change of the built-in defaults no longer reaches this table:
  // its record answers with the copied value.
  ASSERT_EQ(TT_OK, ttSetDefaultCellProp(TT_LEFT_PADDING, 3));
  EXPECT_EQ(1, lookup(h.table, 5, 5, TT_LEFT_PADDING));
  EXPECT_EQ(3, ttLookupCellProp(nullptr, 5, 5, TT_LEFT_PADDING));
  // The default is put back to 1, or the tests that run later would see 3.
  ASSERT_EQ(TT_OK, ttSetDefaultCellProp(TT_LEFT_PADDING, 1));
  // Any other pair starts empty.
  ASSERT_EQ(TT_OK, ttSetCellProp(h.table, 0, TT_ANY, TT_ALIGNMENT, 2));
  record = recordFor(h.table, 0, TT_ANY);
  ASSERT_NE(nullptr, record);
  // Only the alignment is marked. The zeros in the other fields are not answers, and a lookup for
  // those flags goes on to the next record.
  EXPECT_EQ(TT_ALIGNMENT, record->setFlags);
  EXPECT_EQ(0u, record->leftPadding);
  EXPECT_EQ(0u, record->cellStyle);
}

// Style values are joined bit by bit. The record for (1, 2) starts from 0, and 2 | 16 gives 18.
// The record for any cell starts from the copied default 1, so the same calls give 1 | 2 | 16 =
// 19.
TEST(SetCellProp, StylesAccumulateUntilReset) {
  struct Case {
    size_t row, column;
    uint32_t afterTwoAndSixteen;
  } cases[] = {{TT_ANY, TT_ANY, 19}, {1, 2, 18}};
  for (uint32_t flag : {TT_CELL_STYLE, TT_CONTENT_STYLE}) {
    for (const Case &c : cases) {
      TableHolder h;
      ASSERT_EQ(TT_OK, ttSetCellProp(h.table, c.row, c.column, flag, 2));
      ASSERT_EQ(TT_OK, ttSetCellProp(h.table, c.row, c.column, flag, 16));
      EXPECT_EQ(static_cast<int>(c.afterTwoAndSixteen),
                lookup(h.table, 1, 2, flag));
      // The value 1 replaces the collected bits. If it were joined like the others, both records
      // would give 19 here.
      ASSERT_EQ(TT_OK, ttSetCellProp(h.table, c.row, c.column, flag, 1));
      EXPECT_EQ(1, lookup(h.table, 1, 2, flag));
    }
  }
}

TEST(SetCellProp, FlagsWithSeveralOrUnknownBits) {
  TableHolder h;
  // Both bits are marked, the value goes to the first field only.
  ASSERT_EQ(TT_OK, ttSetCellProp(h.table, 1, 1,
                                 TT_LEFT_PADDING | TT_RIGHT_PADDING, 3));
  EXPECT_EQ(3, lookup(h.table, 1, 1, TT_LEFT_PADDING));
  // The right padding is marked but its field was not written, so it answers 0 and not the default
  // 1.
  EXPECT_EQ(0, lookup(h.table, 1, 1, TT_RIGHT_PADDING));
  // This bit belongs to no field. The call succeeds all the same, and the cell's padding still
  // comes from the defaults.
  EXPECT_EQ(TT_OK, ttSetCellProp(h.table, 2, 2, 0x10000, 5));
  EXPECT_EQ(1, lookup(h.table, 2, 2, TT_LEFT_PADDING));
}

// TT_CURRENT is replaced by the cursor's row or column at the time of the call, so the records are
// stored under 4 and 2 and not under the marker. Row and column are resolved separately, which
// lets one be TT_CURRENT and the other TT_ANY.
TEST(SetCellProp, CurrentMarkersTakeTheCursor) {
  TableHolder h;
  ttSetCurrentCell(h.table, 4, 2);
  ASSERT_EQ(TT_OK,
            ttSetCellProp(h.table, TT_CURRENT, TT_CURRENT, TT_MIN_WIDTH, 9));
  ASSERT_EQ(TT_OK, ttSetCellProp(h.table, TT_CURRENT, TT_ANY, TT_ROW_TYPE,
                                 TT_ROW_HEADER));
  ASSERT_EQ(TT_OK, ttSetCellProp(h.table, TT_ANY, TT_CURRENT, TT_ALIGNMENT,
                                 TT_ALIGN_RIGHT));
  EXPECT_NE(nullptr, recordFor(h.table, 4, 2));
  EXPECT_NE(nullptr, recordFor(h.table, 4, TT_ANY));
  EXPECT_NE(nullptr, recordFor(h.table, TT_ANY, 2));
  EXPECT_EQ(9, lookup(h.table, 4, 2, TT_MIN_WIDTH));
  EXPECT_EQ(1, lookup(h.table, 4, 0, TT_ROW_TYPE));
  EXPECT_EQ(2, lookup(h.table, 0, 2, TT_ALIGNMENT));
  // The markers are 32-bit values, not all-ones size_t.
  EXPECT_EQ(size_t{0xFFFFFFFFu}, TT_ANY);
  EXPECT_EQ(size_t{0xFFFFFFFEu}, TT_CURRENT);
}

TEST(TableProp, MarginsByFirstBit) {
  TableHolder h;
  // 16 is no margin flag, but the refused call still leaves the table with properties.
  EXPECT_EQ(TT_BAD_ARGUMENT, ttSetTableProp(h.table, 16, 3));
  ASSERT_NE(nullptr, h.table->properties);
  EXPECT_EQ(TT_BAD_ARGUMENT, ttSetTableProp(h.table, TT_LEFT_MARGIN, -1));
  // The steps run on one table and build on each other, so the last four numbers are all its
  // margins after the step. With several flags only the first counts, top before right and right
  // before bottom: top and right with 2 change the top alone. The unknown bit 32 is ignored beside
  // a known one.
  struct Case {
    uint32_t flag;
    int value;
    uint32_t left, top, right, bottom;
  } steps[] = {
      {TT_LEFT_MARGIN, 4, 4, 0, 0, 0},
      {TT_TOP_MARGIN | TT_RIGHT_MARGIN, 2, 4, 2, 0, 0},
      {TT_RIGHT_MARGIN | TT_BOTTOM_MARGIN, 5, 4, 2, 5, 0},
      {TT_BOTTOM_MARGIN | 32, 1, 4, 2, 5, 1},
  };
  for (const Case &s : steps) {
    ASSERT_EQ(TT_OK, ttSetTableProp(h.table, s.flag, s.value));
    const TtTableProperties *p = h.table->properties;
    EXPECT_EQ(s.left, p->leftMargin);
    EXPECT_EQ(s.top, p->topMargin);
    EXPECT_EQ(s.right, p->rightMargin);
    EXPECT_EQ(s.bottom, p->bottomMargin);
  }
}

TEST(TableProp, DefaultMarginsReachOnlyPropertiesMadeLater) {
  TableHolder before;
  // The value changes no margin, but the call makes the table's properties now, before the
  // defaults change.
  ASSERT_EQ(TT_OK, ttSetTableProp(before.table, TT_LEFT_MARGIN, 0));
  EXPECT_EQ(TT_BAD_ARGUMENT, ttSetDefaultTableProp(TT_TOP_MARGIN, -1));
  EXPECT_EQ(TT_BAD_ARGUMENT, ttSetDefaultTableProp(64, 1));
  ASSERT_EQ(TT_OK, ttSetDefaultTableProp(TT_TOP_MARGIN, 2));
  ASSERT_EQ(TT_OK, ttSetDefaultTableProp(TT_BOTTOM_MARGIN, 3));
  TableHolder after;
  // A cell property also makes the table's properties, and they start with the margins set just
  // before, 2 and 3.
  ASSERT_EQ(TT_OK, ttSetCellProp(after.table, 0, 0, TT_MIN_WIDTH, 1));
  EXPECT_EQ(2u, after.table->properties->topMargin);
  EXPECT_EQ(3u, after.table->properties->bottomMargin);
  EXPECT_EQ(0u, before.table->properties->topMargin);
  // Without properties a table keeps margins 0.
  TableHolder none;
  ASSERT_EQ(TT_OK, ttWrite(none.table, 1, "a"));
  // The defaults are still 2 and 3 at this point, so the drawing shows that they do not reach a
  // table without properties.
  EXPECT_EQ("+---+\n| a |\n+---+\n", tabletest::render(none.table));
  ASSERT_EQ(TT_OK, ttSetDefaultTableProp(TT_TOP_MARGIN, 0));
  ASSERT_EQ(TT_OK, ttSetDefaultTableProp(TT_BOTTOM_MARGIN, 0));
}

TEST(DefaultCellProp, ChangesTheBuiltInRecord) {
  EXPECT_EQ(TT_BAD_ARGUMENT, ttSetDefaultCellProp(TT_EMPTY_HEIGHT, -1));
  EXPECT_EQ(1, ttLookupCellProp(nullptr, 0, 0, TT_EMPTY_HEIGHT));
  ASSERT_EQ(TT_OK, ttSetDefaultCellProp(TT_CELL_STYLE, 8));
  // Styles are joined in the built-in record as well: 1 | 8 gives 9. Setting 1 afterwards resets
  // them.
  EXPECT_EQ(9, ttLookupCellProp(nullptr, 0, 0, TT_CELL_STYLE));
  ASSERT_EQ(TT_OK, ttSetDefaultCellProp(TT_CELL_STYLE, 1));
  ASSERT_EQ(TT_OK, ttSetDefaultCellProp(TT_MIN_WIDTH, 4));
  TableHolder h;
  ASSERT_EQ(TT_OK, ttWrite(h.table, 1, "a"));
  // The minimum width includes the padding: "a" with one space on each side takes 3, so one more
  // space fills the cell to 4.
  EXPECT_EQ("+----+\n| a  |\n+----+\n", tabletest::render(h.table));
  ASSERT_EQ(TT_OK, ttSetDefaultCellProp(TT_MIN_WIDTH, 0));
}

// ---------------------------------------------------------------------------
// Escape sequences

struct Setting {
  uint32_t flag;
  int value;
};

// The settings are applied in the order given, which lets a case set a style twice to collect
// bits. The four texts are the expected sequences before and after the cell and its content.
struct EscapeCase {
  const char *name;
  std::vector<Setting> settings; // on the record for cell (0, 0)
  const char *cellStyle, *cellReset, *contentStyle, *contentReset;
};

// Sequences come in a fixed order: style bits, foreground, background. Colours run from 1 to 16,
// and 0 means none. The first eight map to 30 to 37 and 40 to 47, the rest to 90 to 97 and 100 to
// 107: background 3 gives 42 and background 9 gives 100. A value out of range empties the whole
// style text, even when the other settings are valid.
TEST(Escapes, BuiltFromTheCellsProperties) {
  const EscapeCase cases[] = {
      {"defaults", {}, "", "", "", ""},
      {"bold underline on green",
       {{TT_CELL_STYLE, 2}, {TT_CELL_STYLE, 16}, {TT_CELL_BG, 3}},
       "\x1b[1m\x1b[4m\x1b[42m",
       "\x1b[0m",
       "",
       ""},
      {"background alone", {{TT_CELL_BG, 9}}, "\x1b[100m", "\x1b[0m", "", ""},
      {"every style bit",
       {{TT_CONTENT_STYLE, 255}},
       "",
       "",
       "\x1b[1m\x1b[2m\x1b[3m\x1b[4m\x1b[5m\x1b[7m\x1b[8m",
       "\x1b[0m"},
      {"inverse bright fore and background",
       {{TT_CONTENT_STYLE, 64}, {TT_CONTENT_FG, 9}, {TT_CONTENT_BG, 16}},
       "",
       "",
       "\x1b[7m\x1b[90m\x1b[107m",
       "\x1b[0m"},
      {"content colour inside a styled cell",
       {{TT_CONTENT_FG, 8}, {TT_CELL_STYLE, 4}, {TT_CELL_BG, 1}},
       "\x1b[2m\x1b[40m",
       "\x1b[0m",
       "\x1b[37m",
       "\x1b[0m\x1b[2m\x1b[40m"},
      {"content background without foreground",
       {{TT_CONTENT_BG, 5}},
       "",
       "",
       "\x1b[44m",
       "\x1b[0m"},
      {"foreground out of range", {{TT_CONTENT_FG, 17}}, "", "", "", ""},
      {"foreground out of range over a background",
       {{TT_CONTENT_FG, 17}, {TT_CONTENT_BG, 5}},
       "",
       "",
       "",
       ""},
      {"foreground out of range with bold text",
       {{TT_CONTENT_FG, 17}, {TT_CONTENT_STYLE, 2}},
       "",
       "",
       "",
       "\x1b[0m"},
      {"cell style out of range",
       {{TT_CELL_STYLE, 256}, {TT_CELL_BG, 2}},
       "",
       "",
       "",
       ""},
      {"cell background out of range", {{TT_CELL_BG, 17}}, "", "", "", ""},
      {"content style out of range",
       {{TT_CONTENT_STYLE, 300}, {TT_CONTENT_FG, 2}},
       "",
       "",
       "",
       ""},
  };
  for (const EscapeCase &c : cases) {
    SCOPED_TRACE(c.name);
    TableHolder h;
    // This record for another cell makes the table's properties. The case without settings then
    // has properties to pass, and no record for (0, 0).
    ASSERT_EQ(TT_OK, ttSetCellProp(h.table, 1, 1, TT_MIN_WIDTH, 0));
    for (const Setting &s : c.settings)
      ASSERT_EQ(TT_OK, ttSetCellProp(h.table, 0, 0, s.flag, s.value));
    char out[TT_ESCAPE_SIZE];
    ttCellStyleEscape(h.table->properties, 0, 0, out);
    EXPECT_EQ(std::string(c.cellStyle), out);
    ttCellResetEscape(h.table->properties, 0, 0, out);
    EXPECT_EQ(std::string(c.cellReset), out);
    ttContentStyleEscape(h.table->properties, 0, 0, out);
    EXPECT_EQ(std::string(c.contentStyle), out);
    // The reset sequence ends every attribute, the cell's own included. Inside a styled cell it is
    // therefore followed by the cell's style again, as in the case with 2 and 40.
    ttContentResetEscape(h.table->properties, 0, 0, out);
    EXPECT_EQ(std::string(c.contentReset), out);
  }
}

} // namespace
