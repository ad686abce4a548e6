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
#include <string>
#include <unordered_map>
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

// The range of a condition and the probe the filter chooses for it.
struct ConditionGap : DecisionGap {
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

// Lookups for a decision, or one of its leaf conditions, of the current
// translation unit; null when the filter lists none. Each file's records are
// found and their ranges indexed once, when the file is first asked about.
class GapLookup {
public:
  GapLookup(const CoverageGapFilter &filter, int32_t mode)
      : filter(&filter), mode(mode) {}

  const DecisionGap *decision(const clang::SourceManager &sm,
                              const DecisionRecord &decision);
  const ConditionGap *condition(const clang::SourceManager &sm,
                                const DecisionRecord &decision,
                                const ConditionNode &condition);

private:
  using RangeKey = std::array<uint32_t, 4>;
  // The first gap of each range, in the order of the records and their
  // lists; decisions keep their place in that order.
  struct FileGaps {
    bool listed = false;
    std::map<RangeKey, std::pair<size_t, const DecisionGap *>> decisions;
    std::map<RangeKey, const ConditionGap *> conditions;
  };

  const FileGaps &gapsFor(const clang::SourceManager &sm,
                          const DecisionRecord &decision);

  const CoverageGapFilter *filter;
  int32_t mode;
  // By the FileID of the file that holds the decision's head.
  std::unordered_map<unsigned, FileGaps> files;
};

} // namespace quillon

#endif
