// The report's table layout, drawn byte for byte.
#include "tables/tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The report's settings for n conditions: header row, centred minimum-width
// condition columns, right-aligned outcome, indented by four.
void applyReportLayout(TtTable *table, int conditions) {
  ASSERT_EQ(TT_OK, ttSetTableProp(table, TT_LEFT_MARGIN, 4));
  ASSERT_EQ(TT_OK, ttSetCellProp(table, 0, TT_ANY, TT_ROW_TYPE, TT_ROW_HEADER));
  for (int q = 1; q <= conditions; ++q) {
    ASSERT_EQ(TT_OK, ttSetCellProp(table, TT_ANY, q, TT_MIN_WIDTH, 5));
    ASSERT_EQ(TT_OK,
              ttSetCellProp(table, TT_ANY, q, TT_ALIGNMENT, TT_ALIGN_CENTER));
  }
  ASSERT_EQ(TT_OK, ttSetCellProp(table, TT_ANY, conditions + 1, TT_ALIGNMENT,
                                 TT_ALIGN_RIGHT));
}

TEST(RenderExamples, OneCondition) {
  TtTable *table = ttCreateTable();
  ASSERT_NE(nullptr, table);
  applyReportLayout(table, 1);
  ASSERT_EQ(TT_OK, ttWrite(table, 1, "Condition"));
  ASSERT_EQ(TT_OK, ttWrite(table, 1, "a"));
  ASSERT_EQ(TT_OK, ttWriteLn(table, 1, "Outcome"));
  ASSERT_EQ(TT_OK, ttAddSeparator(table));
  ASSERT_EQ(TT_OK, ttWrite(table, 1, "a"));
  ASSERT_EQ(TT_OK, ttWrite(table, 1, "T"));
  ASSERT_EQ(TT_OK, ttWriteLn(table, 1, "T"));
  ASSERT_EQ(TT_OK, ttWrite(table, 1, ""));
  ASSERT_EQ(TT_OK, ttWrite(table, 1, "F"));
  ASSERT_EQ(TT_OK, ttWriteLn(table, 1, "F"));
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
  EXPECT_EQ(204u, std::strlen(text));
  ttDestroyTable(table);
}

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
  ASSERT_EQ(TT_OK, ttWriteLn(table, 1, ""));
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
