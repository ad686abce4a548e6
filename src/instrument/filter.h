// The coverage-gap filter: a JSON file naming, per source file, the decisions
// (and in format version 2 the conditions) that still lack coverage, so that
// only those get probes.
#ifndef QUILLON_INSTRUMENT_FILTER_H
#define QUILLON_INSTRUMENT_FILTER_H

#include "analysis/records.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct JtValue;

namespace clang {
class SourceManager;
} // namespace clang

namespace quillon {

// Lines and columns as a LocationRecord counts them.
struct DecisionGap {
  uint32_t firstLine = 0;
  uint32_t firstColumn = 0;
  uint32_t lastLine = 0;
  uint32_t lastColumn = 0;
};

// The range of a condition, its node's index in its decision's structure,
// and the probe the filter chooses for it.
struct ConditionGap : DecisionGap {
  int32_t nodeIndex = -1;
  uint8_t probeKind = 0;
  int32_t probeIndex = -1;
};

struct GapFileRecord {
  std::string file;
  uint32_t signature = 0;
  std::vector<DecisionGap> decisionGaps;
  std::vector<ConditionGap> conditionGaps;
};

struct CoverageGapFilter {
  // Keyed by instrumentation mode; loading files everything under mode 0.
  std::map<int32_t, std::vector<GapFileRecord>> gapFiles;
  bool loaded = false;
  bool hasConditions = false;
};

// Resets the filter and loads the file: 0, the system's error number when
// the file can't be opened, the parser's negative code for bad JSON, or -1
// when validation or the file check fails. Messages go to standard error.
int loadCoverageGapFilter(CoverageGapFilter &filter, const std::string &path);
int loadFilterFile(CoverageGapFilter &filter, const std::string &path);
// Validates a parsed document into the filter: 0 or -1.
int parseFilterDocument(CoverageGapFilter &filter, const JtValue *root);
// "first" and "last" of the decision or condition object at the path (as
// files[0].decisions[2]); none, after a message, when they are malformed.
std::optional<DecisionGap> readGapRange(const JtValue *entry,
                                        const std::string &path);
// 0 when every listed file exists with its listed signature, else -1.
int verifyFilterFiles(const CoverageGapFilter &filter);

void addGapFileRecord(CoverageGapFilter &filter, int32_t mode,
                      const GapFileRecord &record);

// A path made absolute against the current directory and lexically
// normalised ("." and "dir/.." elements dropped, no symbolic link followed),
// its elements joined by single '/'. Empty for an empty path.
std::string absoluteFilterPath(const std::string &path);

// The hexadecimal signature text of a filter entry.
uint32_t readSignature(const char *text);

// Lookups in the entries that name the main file of the current
// translation unit: the file whose decisions are instrumented, and whose
// positions their records hold. The entries are indexed once, when first
// asked about.
class GapLookup {
public:
  GapLookup(const CoverageGapFilter &filter, int32_t mode)
      : filter(&filter), mode(mode) {}

  // The first gap whose range is the decision's head; null for none.
  const DecisionGap *decision(const clang::SourceManager &sm,
                              const DecisionRecord &decision);
  // The gap of each of the leaf conditions, in their order; null for none.
  // A gap names the conditions at its range whose index (their number in
  // their decision) is its "index"; when none there has that index, every
  // condition at its range. Each condition takes the first gap that names
  // it.
  std::vector<const ConditionGap *>
  conditions(const clang::SourceManager &sm,
             const std::vector<const ConditionNode *> &leaves);
  // A line for each entry of the main file that has named no decision or
  // condition so far.
  std::vector<std::string> unmatched(const clang::SourceManager &sm);
  // The line for a listed decision none of whose conditions the filter
  // lists, which therefore gets no probe.
  std::string withoutConditions(const clang::SourceManager &sm,
                                const DecisionGap &listed);

private:
  using RangeKey = std::array<uint32_t, 4>;
  struct Entries {
    bool indexed = false;
    // The records that name the file, with their place in the mode's list.
    std::vector<std::pair<size_t, const GapFileRecord *>> records;
    // Every gap of each range with its place in the order of the records
    // and their lists.
    std::map<RangeKey, std::vector<std::pair<size_t, const DecisionGap *>>>
        decisions;
    // Every gap of each range, in that order.
    std::map<RangeKey, std::vector<const ConditionGap *>> conditions;
  };

  Entries &entries(const clang::SourceManager &sm);
  static std::string entryLine(const std::string &entry, const DecisionGap &gap,
                               const std::string &extra,
                               const std::string &what, const std::string &file,
                               const std::string &after = "");

  const CoverageGapFilter *filter;
  int32_t mode;
  Entries main;
  // The gaps that have named a decision or condition.
  std::set<const DecisionGap *> matched;
};

} // namespace quillon

#endif
