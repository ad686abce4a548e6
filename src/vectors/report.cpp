#include "vectors/report.h"

#include "tables/tables.h"

#include "llvm/Support/raw_ostream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace quillon {

namespace {

// Every decision's table makes and frees the same blocks, a kilobyte of text
// per cell among them: blocks that size miss the system allocator's fast
// per-thread cache, and zeroed ones always do. Blocks of up to 2 KiB are
// kept on a free list per power of two instead; a header before each block
// holds its list.
namespace pool {

union Header {
  size_t list;
  std::max_align_t alignment;
};

constexpr size_t Lists = 8; // 16 bytes up to 2 KiB
constexpr size_t Unpooled = Lists;
constexpr size_t MostKept = 4096; // per list
std::vector<Header *> freeBlocks[Lists];

size_t listFor(size_t size) {
  size_t list = 0;
  while (list < Lists && (size_t{16} << list) < size)
    ++list;
  return list;
}

void *allocate(size_t size) {
  if (size > SIZE_MAX - sizeof(Header))
    return nullptr;
  size_t list = listFor(size);
  Header *header;
  if (list != Unpooled && !freeBlocks[list].empty()) {
    header = freeBlocks[list].back();
    freeBlocks[list].pop_back();
  } else {
    size_t bytes = list == Unpooled ? size : size_t{16} << list;
    header = static_cast<Header *>(std::malloc(sizeof(Header) + bytes));
    if (!header)
      return nullptr;
    header->list = list;
  }
  return header + 1;
}

void release(void *block) {
  if (!block)
    return;
  Header *header = static_cast<Header *>(block) - 1;
  if (header->list == Unpooled) {
    std::free(header);
    return;
  }
  std::vector<Header *> &blocks = freeBlocks[header->list];
  if (blocks.size() >= MostKept) {
    std::free(header);
    return;
  }
  blocks.push_back(header);
}

void releaseAll() {
  for (std::vector<Header *> &blocks : freeBlocks) {
    for (Header *header : blocks)
      std::free(header);
    blocks.clear();
  }
}

} // namespace pool

const std::string ruleLine(82, '-');

// The letter of a position in one row: the vector's own value, else the
// other vector's, else F, so that X never shows.
const char *rowLetter(const TestVector &own, const TestVector &other,
                      size_t position) {
  if (own.values[position] != valueDontCare)
    return valueLetter(own.values[position]);
  if (other.values[position] != valueDontCare)
    return valueLetter(other.values[position]);
  return "F";
}

void writePairRow(TtTable *table, const TestVector &own,
                  const TestVector &other) {
  for (size_t p = 0; p < own.values.size() && p < other.values.size(); ++p)
    ttWrite(table, 1, rowLetter(own, other, p));
  ttWriteLn(table, 1, valueLetter(own.outcome));
}

} // namespace

ReportTableMemory::ReportTableMemory() {
  ttSetAllocators(pool::allocate, pool::release);
}

ReportTableMemory::~ReportTableMemory() {
  ttSetAllocators(nullptr, nullptr);
  pool::releaseAll();
}

void printReportHeader(const FileResult &file) {
  llvm::raw_ostream &out = llvm::outs();
  out << ruleLine << "\n";
  out << "-- quillon MC/DC vector report\n";
  out << "--\n";
  out << "-- filename: " << file.fileName << "\n";
  out << "-- directory: " << file.directory << "\n";
  out << ruleLine << "\n";
  out << "\n";
}

namespace {

// Builds the decision's table and hands its rendered text (null when it
// can't be had) to use while the table, which owns the text, still lives.
template <typename Use>
void withDecisionTable(const McdcDecisionResult &result, Use use) {
  const std::vector<LeafEntry> &leaves = result.work.leaves;
  size_t count = leaves.size();
  TtTable *table = ttCreateTable();
  if (table == nullptr) {
    use(nullptr);
    return;
  }
  ttSetTableProp(table, TT_LEFT_MARGIN, 4);
  ttSetCellProp(table, 0, TT_ANY, TT_ROW_TYPE, TT_ROW_HEADER);

  ttWrite(table, 1, "Condition");
  for (const LeafEntry &leaf : leaves)
    ttWrite(table, 1, leaf.node->text.c_str());
  ttWriteLn(table, 1, "Outcome");
  ttAddSeparator(table);

  for (size_t k = 0; k < count; ++k) {
    const IndependencePair &pair = result.pairs[k];
    ttWrite(table, 1, leaves[k].node->text.c_str());
    if (!pair.found) {
      ttWriteLn(table, 1, "");
      ttAddSeparator(table);
      continue;
    }
    writePairRow(table, pair.withTrue, pair.withFalse);
    ttWrite(table, 1, "");
    writePairRow(table, pair.withFalse, pair.withTrue);
    ttAddSeparator(table);
  }

  for (size_t column = 1; column <= count; ++column) {
    ttSetCellProp(table, TT_ANY, column, TT_MIN_WIDTH, 5);
    ttSetCellProp(table, TT_ANY, column, TT_ALIGNMENT, TT_ALIGN_CENTER);
  }
  ttSetCellProp(table, TT_ANY, count + 1, TT_ALIGNMENT, TT_ALIGN_RIGHT);

  use(ttToString(table));
  ttDestroyTable(table);
}

} // namespace

std::string renderDecisionTable(const McdcDecisionResult &result) {
  std::string rendered;
  withDecisionTable(result, [&](const char *text) {
    if (text != nullptr)
      rendered = text;
  });
  return rendered;
}

void printDecisionReport(const DecisionRecord &decision,
                         const McdcDecisionResult &result) {
  llvm::raw_ostream &out = llvm::outs();
  out << "line:\n";
  out << "    " << decision.head.firstLine;
  if (decision.head.lastLine != decision.head.firstLine)
    out << "-" << decision.head.lastLine;
  out << "\n";
  out << "type:\n";
  out << "    " << (decision.kind != nullptr ? decision.kind : "") << "\n";
  out << "vectors: \n";
  withDecisionTable(result, [&](const char *text) {
    if (text != nullptr)
      out << text;
  });
  out << "\n\n";
}

} // namespace quillon
