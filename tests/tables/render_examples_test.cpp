// The report's table layout, drawn byte for byte.
#include "table_test_support.h"

#include <cstring>
#include <string>

using tabletest::applyReportLayout;

namespace {

TEST(RenderExamples, OneCondition) {
  TtTable *table = ttCreateTable();
  ASSERT_NE(nullptr, table);
  applyReportLayout(table, 1);
  ASSERT_EQ(TT_OK, ttWrite(table, 1, "Condition"));
  ASSERT_EQ(TT_OK, ttWrite(table, 1, "a"));
  ASSERT_EQ(TT_OK, ttWriteLn(table, 1, "Outcome"));
  // The cursor is already in row 1, so the line is drawn above that row, between the header and
  // the first data row.
  ASSERT_EQ(TT_OK, ttAddSeparator(table));
  ASSERT_EQ(TT_OK, ttWrite(table, 1, "a"));
  ASSERT_EQ(TT_OK, ttWrite(table, 1, "T"));
  ASSERT_EQ(TT_OK, ttWriteLn(table, 1, "T"));
  ASSERT_EQ(TT_OK, ttWrite(table, 1, ""));
  ASSERT_EQ(TT_OK, ttWrite(table, 1, "F"));
  ASSERT_EQ(TT_OK, ttWriteLn(table, 1, "F"));
  // Row 3 has no cells. The separator flagged there falls together with the bottom border, and a
  // single line is drawn.
  ASSERT_EQ(TT_OK, ttAddSeparator(table));

  const char *text = ttToString(table);
  ASSERT_NE(nullptr, text);
  EXPECT_EQ("    +-----------+-----+---------+\n"
            "    | Condition |  a  | Outcome |\n"
            "    +-----------+-----+---------+\n"
            "    | a         |  T  |       T |\n"
            "    |           |  F  |       F |\n"
            "    +-----------+-----+---------+\n",
            std::string(text));
  // 7 lines of 34 characters and the NUL were reserved; 205 bytes are used.
  ASSERT_NE(nullptr, table->output);
  EXPECT_EQ(239u, table->output->size);
  EXPECT_EQ(TT_BYTE_TEXT, table->output->type);
  // Six lines are drawn, each with 4 spaces of margin, 29 characters of table and a newline: 6 *
  // 34 = 204.
  EXPECT_EQ(204u, std::strlen(text));
  ttDestroyTable(table);
}

// The same layout with a second condition column, and with a last row that has fewer cells than
// the others.
TEST(RenderExamples, TwoConditionsWithShortRow) {
  TtTable *table = ttCreateTable();
  ASSERT_NE(nullptr, table);
  applyReportLayout(table, 2);
  ASSERT_EQ(TT_OK, ttWrite(table, 3, "Condition", "x", "y"));
  ASSERT_EQ(TT_OK, ttWriteLn(table, 1, "Outcome"));
  ASSERT_EQ(TT_OK, ttAddSeparator(table));
  ASSERT_EQ(TT_OK, ttWrite(table, 3, "x", "T", "F"));
  ASSERT_EQ(TT_OK, ttWriteLn(table, 1, "T"));
  ASSERT_EQ(TT_OK, ttWrite(table, 3, "", "F", "F"));
  ASSERT_EQ(TT_OK, ttWriteLn(table, 1, "F"));
  ASSERT_EQ(TT_OK, ttAddSeparator(table));
  ASSERT_EQ(TT_OK, ttWrite(table, 1, "y"));
  // This row ends after two of the four columns. The missing cells are drawn empty, so the right
  // border stays closed.
  ASSERT_EQ(TT_OK, ttWriteLn(table, 1, ""));
  // This line closes the table. The one added before "y" separates the two groups of rows, because
  // the cursor stood in row 3 by then.
  ASSERT_EQ(TT_OK, ttAddSeparator(table));

  const char *text = ttToString(table);
  ASSERT_NE(nullptr, text);
  EXPECT_EQ("    +-----------+-----+-----+---------+\n"
            "    | Condition |  x  |  y  | Outcome |\n"
            "    +-----------+-----+-----+---------+\n"
            "    | x         |  T  |  F  |       T |\n"
            "    |           |  F  |  F  |       F |\n"
            "    +-----------+-----+-----+---------+\n"
            "    | y         |     |     |         |\n"
            "    +-----------+-----+-----+---------+\n",
            std::string(text));
  ttDestroyTable(table);
}

} // namespace
