// Probe insertion: rewrites the decisions of one file so that every leaf
// condition reports its value through a probe call, and every switch which
// of its case labels matched.
#ifndef QUILLON_INSTRUMENT_PROBES_H
#define QUILLON_INSTRUMENT_PROBES_H

#include "analysis/records.h"
#include "instrument/filter.h"

#include "clang/Basic/SourceLocation.h"

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace clang {
class ASTContext;
class Rewriter;
class SourceManager;
class Expr;
class Stmt;
} // namespace clang

namespace quillon {

// Decisions that may lie inside the first one (the group's head).
using DecisionGroup = std::deque<DecisionRecord *>;

class InstrumentContext {
public:
  // Renumbers the file's condition nodes; instrumentFile reads them relative
  // to their decision.
  InstrumentContext(ResultSet &results, FileResult &file,
                    clang::Rewriter &rewriter, clang::ASTContext &context,
                    int32_t mode, CoverageGapFilter filter,
                    uint32_t existingProbeCount);

  void instrumentFile();
  // Numbered probe pairs the rewritten file needs, never less than the
  // existing count given at construction.
  uint32_t neededProbeCount() const { return neededCount; }

  void instrumentSwitch(DecisionRecord &decision);
  void instrumentGroup(DecisionGroup group);
  void instrumentDecision(DecisionRecord &decision, DecisionGroup &group,
                          bool nested);
  void collectLeaves(std::vector<ConditionNode *> &leaves, int32_t node,
                     int32_t rootIndex);
  // Decisions lying inside a leaf leave the group; their leaves follow that
  // leaf in the list.
  void collectConditionEntries(const std::vector<ConditionNode *> &leaves,
                               DecisionGroup &group,
                               std::vector<ConditionNode *> &list);
  void probeCondition(const ConditionNode &leaf, const DecisionRecord &decision,
                      int32_t argumentIndex, const ConditionGap *gap);
  bool isBooleanMacroExpansion(const clang::Expr *expr) const;

private:
  void renumberArgumentIndices();

  ResultSet *results;
  FileResult *file;
  clang::Rewriter *rewriter;
  clang::ASTContext *context;
  int32_t mode;
  CoverageGapFilter filter;
  uint32_t neededCount;
  int32_t nestingIndex = -1;
  std::vector<std::pair<clang::SourceLocation, clang::SourceLocation>>
      probedRanges;
};

// The switch condition's replacement for the labels in source order; empty
// without labels.
void buildSwitchProbeText(const std::string &condition,
                          const std::vector<std::string> &labels,
                          std::string &out);

// The nearest CompoundStmt around the statement, or null.
const clang::Stmt *enclosingCompound(clang::ASTContext &context,
                                     const clang::Stmt *stmt);

// The statement's begin and end mapped out of macro expansions.
std::pair<clang::SourceLocation, clang::SourceLocation>
expansionRange(const clang::SourceManager &sm, const clang::Stmt *stmt);

// The probe texts around a leaf; a negative number selects the plain probe.
std::string probeHead();
std::string probeTail(int64_t number);

} // namespace quillon

#endif
