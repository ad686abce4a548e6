// Helpers for the formatter's tests: a counting allocator that can fail on a
// chosen call and knows which blocks are still live, cell accessors and the
// report's table layout.
#ifndef QUILLON_TESTS_TABLES_TABLE_TEST_SUPPORT_H
#define QUILLON_TESTS_TABLES_TABLE_TEST_SUPPORT_H

#include "tables/tables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

namespace tabletest {

struct AllocationLog {
  size_t calls = 0;
  size_t failAt = 0; // 1-based call that fails; 0 never
  std::set<void *> live;
  size_t foreignReleases = 0;
};

inline AllocationLog &allocationLog() {
  static AllocationLog log;
  return log;
}

inline void *countingAlloc(size_t size) {
  AllocationLog &log = allocationLog();
  if (++log.calls == log.failAt)
    return nullptr;
  void *block = std::malloc(size ? size : 1);
  log.live.insert(block);
  return block;
}

inline void countingRelease(void *block) {
  AllocationLog &log = allocationLog();
  if (!log.live.erase(block))
    ++log.foreignReleases;
  std::free(block);
}

// Routes all of the formatter's memory through the counting allocator for
// the test's lifetime and checks that nothing is left live.
class CountingAllocatorTest : public ::testing::Test {
protected:
  void SetUp() override {
    allocationLog() = AllocationLog{};
    ttSetAllocators(countingAlloc, countingRelease);
  }
  void TearDown() override {
    ttSetAllocators(nullptr, nullptr);
    EXPECT_TRUE(allocationLog().live.empty())
        << allocationLog().live.size() << " blocks leaked";
    EXPECT_EQ(0u, allocationLog().foreignReleases);
  }
  // Counting restarts; call failAt (1-based from here) will fail.
  static void failOnCall(size_t failAt) { failOnCallFor(failAt); }

public:
  static void failOnCallFor(size_t failAt) {
    allocationLog().calls = 0;
    allocationLog().failAt = failAt;
  }

protected:
  static size_t callsSinceReset() { return allocationLog().calls; }
  static size_t liveBlocks() { return allocationLog().live.size(); }
};

// A table destroyed with the test's scope.
struct TableHolder {
  TtTable *table = ttCreateTable();
  ~TableHolder() { ttDestroyTable(table); }
};

inline const TtCell *cellOf(const TtTable *table, size_t row, size_t column) {
  if (!table || row >= table->rows->size)
    return nullptr;
  const TtRow *r = static_cast<TtRow **>(table->rows->data)[row];
  return ttRowCell(const_cast<TtRow *>(r), column, 1);
}

inline size_t cellCount(const TtTable *table, size_t row) {
  return static_cast<TtRow **>(table->rows->data)[row]->cells->size;
}

inline std::string textOf(const TtTable *table, size_t row, size_t column) {
  const TtCell *cell = cellOf(table, row, column);
  if (!cell || !cell->text || !cell->text->data)
    return "<none>";
  return cell->text->data;
}

// The report's settings for n conditions: header row, centred minimum-width
// condition columns, right-aligned outcome, indented by four.
inline void applyReportLayout(TtTable *table, int conditions) {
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

inline std::string render(TtTable *table) {
  const char *text = ttToString(table);
  return text ? text : "<null>";
}

inline std::string renderUtf8(TtTable *table) {
  const char *text = ttToUtf8String(table);
  return text ? text : "<null>";
}

} // namespace tabletest

#endif // QUILLON_TESTS_TABLES_TABLE_TEST_SUPPORT_H
