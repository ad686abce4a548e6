// The MC/DC text report: a header for the file, then per decision its head
// line, kind and a table of the pairs found. Written to llvm::outs(), whose
// errors the caller checks once the report is complete.
#ifndef QUILLON_VECTORS_REPORT_H
#define QUILLON_VECTORS_REPORT_H

#include "analysis/records.h"
#include "vectors/search.h"

#include <string>

namespace quillon {

// The header lines, printed once before the first decision.
void printReportHeader(const FileResult &file);

// The decision's "line:", "type:" and "vectors: " lines and its table.
void printDecisionReport(const DecisionRecord &decision,
                         const McdcDecisionResult &result);

// While it lives, the tables of the report take their memory from free lists
// that keep what each table releases for the next one. Tables must not
// outlive it.
class ReportTableMemory {
public:
  ReportTableMemory();
  ~ReportTableMemory();
  ReportTableMemory(const ReportTableMemory &) = delete;
  ReportTableMemory &operator=(const ReportTableMemory &) = delete;
};

// The table of one decision as rendered text ("" when rendering fails).
std::string renderDecisionTable(const McdcDecisionResult &result);

} // namespace quillon

#endif
