// Probe insertion: rewrites the decisions of one file so that every leaf
// condition reports its value through a probe call, and every switch which
// of its case labels matched.
#ifndef QUILLON_INSTRUMENT_PROBES_H
#define QUILLON_INSTRUMENT_PROBES_H

#include "analysis/end_locations.h"
#include "analysis/records.h"
#include "instrument/filter.h"
#include "instrument/macro_arguments.h"
#include "instrument/macro_probes.h"
#include "instrument/placement.h"

#include "clang/Basic/SourceLocation.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/DenseSet.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillon {
class SourceEdits;
}

namespace clang {
class ASTContext;
class Preprocessor;
class SourceManager;
class Expr;
class Stmt;
} // namespace clang

namespace quillon {

// For each statement a walk to the enclosing CompoundStmt passed, where
// that walk ended.
using CompoundWalks = llvm::DenseMap<const clang::Stmt *, const clang::Stmt *>;

// Decisions that may lie inside the first one (the group's head).
using DecisionGroup = std::deque<DecisionRecord *>;

// A leaf to probe, with the decision whose condition tree holds it.
struct ProbeEntry {
  ConditionNode *leaf;
  const DecisionRecord *owner;
  // The entry of the leaf that holds the owner, when the owner lies inside
  // a leaf of the decision being probed; npos otherwise.
  size_t holder;
  static constexpr size_t npos = static_cast<size_t>(-1);
};

// A switch with more case labels stays unprobed: every label nests the probe
// macros three brackets deeper, and compilers refuse more than 256.
constexpr size_t maxSwitchLabels = 64;
// Nor is a switch probed whose condition or label text nests deeper.
constexpr int maxSwitchTextDepth = 16;

// Where a leaf's probe goes and which type it yields.
struct ProbeSite {
  TokenSpan span;
  bool boolean = false;
  // Set when the span lies in a #define of the main file.
  std::optional<MacroTextSpan> macro;
  // Set when the span is a whole macro invocation that holds other
  // conditions too: the probe stays for the decision's sake, and this says
  // why the leaf has none of its own.
  const char *shared = nullptr;
};

// A recorded condition left without a probe, and why.
struct UnprobedCondition {
  clang::SourceLocation at;
  const char *reason;
};

class InstrumentContext {
public:
  // Renumbers the file's condition nodes; instrumentFile reads them relative
  // to their decision.
  InstrumentContext(ResultSet &results, FileResult &file, SourceEdits &rewriter,
                    clang::ASTContext &context,
                    const clang::Preprocessor &preprocessor, int32_t mode,
                    CoverageGapFilter filter, uint32_t existingProbeCount);

  void instrumentFile();
  // Numbered probe pairs the rewritten file needs, never less than the
  // existing count given at construction.
  uint32_t neededProbeCount() const { return neededCount; }
  // False when an edit of the rewriter failed half-way; the rewritten text
  // must not be used then.
  bool complete() const { return !incomplete; }
  // In the order of their positions, once instrumentFile has run; each is
  // also reported as a warning through the compiler's diagnostics.
  const std::vector<UnprobedCondition> &unprobedConditions() const {
    return unprobed;
  }

  void instrumentSwitch(DecisionRecord &decision);
  void instrumentGroup(DecisionGroup group);
  void instrumentDecision(DecisionRecord &decision, DecisionGroup &group,
                          bool nested);
  void collectLeaves(std::vector<ConditionNode *> &leaves, int32_t node,
                     int32_t rootIndex);
  // The decision's leaves go to the list; decisions lying inside a leaf
  // leave the group, and their leaves follow that leaf in the list.
  void collectConditionEntries(const std::vector<ConditionNode *> &leaves,
                               const DecisionRecord &decision,
                               DecisionGroup &group,
                               std::vector<ProbeEntry> &list);
  // firstLeaf: the number of the decision's leftmost leaf.
  void probeCondition(const ConditionNode &leaf, const DecisionRecord &decision,
                      int32_t firstLeaf, int32_t argumentIndex,
                      const ConditionGap *gap);
  // The text a probe of the leaf may wrap without changing the program: the
  // leaf's own written text, a whole macro invocation whose expansion is
  // the leaf (through parentheses, casts and !), the leaf's text in a macro
  // argument written in the main file, or in a #define of the main file.
  // Failing those, a whole invocation that holds other conditions too,
  // marked as shared. Nothing when there is none, and reason says why.
  std::optional<ProbeSite> probeSite(const clang::Expr *leaf,
                                     const char *&reason);

private:
  // A stretch of the main file's text by offsets: a macro's expansion stands
  // for the invocation, and what an #include brings in for the #include.
  struct Extent {
    unsigned begin;
    unsigned end;
  };
  // Where each decision of a group begins, with its place in the group, by
  // begin.
  using GroupBegins = std::vector<std::pair<unsigned, size_t>>;
  std::optional<Extent> extentOf(clang::SourceLocation begin,
                                 clang::SourceLocation end) const;
  // Finds for each decision the decisions written in its head: a tree whose
  // roots, returned in the file's order, are the decisions in no other's
  // head.
  std::vector<size_t> groupDecisions();
  // The root and, where a filter leaves it out, the decisions in its head
  // that the filter lists.
  void instrumentTree(size_t root);
  void lookUpGaps();
  void takeInnerDecisions(const std::vector<ConditionNode *> &leaves,
                          const DecisionRecord &owner, size_t holder,
                          const DecisionGroup &group, const GroupBegins &begins,
                          std::vector<ProbeEntry> &list);
  EndLocations &ends() const;
  // The decision's place in the file's decisions.
  size_t indexOf(const DecisionRecord &decision) const;
  void renumberArgumentIndices();
  // The switch's replacement text, or nothing when the switch can't be
  // probed without changing the program, and reason says why.
  std::optional<std::string> switchProbeText(const DecisionRecord &decision,
                                             TokenSpan &condition,
                                             const char *&reason);
  bool holdsOtherDecision(const DecisionRecord &decision,
                          const TokenSpan &span);
  // Both halves of a probe around the span, or neither.
  bool insertProbe(const TokenSpan &span, const std::string &tail);
  void countProbe(int64_t number);
  void leaveUnprobed(const clang::Stmt *condition, const char *reason);
  // A probe in a #define reaches every expansion of the macro: it goes in
  // once all leaves are known, when each expansion holds a leaf there that
  // takes the same probe.
  void placeMacroProbes();
  const char *macroProbeRefusal(const std::vector<size_t> &probes);
  void reportUnprobed();

  ResultSet *results;
  FileResult *file;
  SourceEdits *rewriter;
  clang::ASTContext *context;
  CoverageGapFilter filter;
  GapLookup gaps;
  uint32_t neededCount;
  int32_t nestingIndex = -1;
  // The spans probed so far, by the raw encodings of their ends.
  llvm::DenseSet<uint64_t> probedRanges;
  // Main-file offsets of the decisions' statements, for holdsOtherDecision.
  struct DecisionExtent {
    unsigned begin;
    unsigned end;
    const DecisionRecord *decision;
  };
  std::vector<DecisionExtent> decisionExtents;
  std::vector<DecisionExtent> oddExtents;
  bool decisionExtentsKnown = false;
  EvaluatedCode evaluated;
  // By decision index: lies inside a leaf of another decision of its group.
  std::vector<bool> taken;
  // By decision index: where its statement lies.
  std::vector<std::optional<Extent>> statementExtents;
  // The decisions in pre-order of the tree of heads: each followed by those
  // written in its head; by decision index, the place of each and the end
  // of what follows it there, and its first child in children.
  std::vector<size_t> treeOrder;
  std::vector<std::pair<size_t, size_t>> treeSpans;
  std::vector<size_t> children;
  std::vector<size_t> firstChild;
  // Under a filter, by decision index and by condition index.
  std::vector<const DecisionGap *> decisionGaps;
  std::vector<const ConditionGap *> conditionGaps;
  CompoundWalks compoundWalks;
  bool incomplete = false;
  struct MacroProbe {
    MacroTextSpan text;
    std::string tail;
    int64_t number;
    const clang::Expr *leaf;
  };
  std::vector<MacroProbe> macroProbes;
  MacroExpansions expansions;
  MacroArguments arguments;
  std::vector<UnprobedCondition> unprobed;
  const clang::Preprocessor *preprocessor;
};

// A case label as the switch probe tests it: the value of `case low:`, or
// the range of `case low ... high:`, whose bounds are tested only where the
// condition's type can pass them; or a label no value of the condition's
// type can match. The texts are those the tests compare with the
// condition (parenthesised or cast where needed).
struct SwitchLabel {
  std::string low;
  std::string high; // empty for a single value
  bool testLow = true;
  bool testHigh = true;
  bool never = false;
  SwitchLabel(std::string value) : low(std::move(value)) {}
  SwitchLabel(std::string low, std::string high, bool testLow, bool testHigh)
      : low(std::move(low)), high(std::move(high)), testLow(testLow),
        testHigh(testHigh) {}
  static SwitchLabel unmatchable() {
    SwitchLabel label("");
    label.never = true;
    return label;
  }
};

// The switch condition's replacement for the labels in source order; empty
// without labels. value is the condition as written, which the replacement
// yields; tested the condition as each test reads it.
void buildSwitchProbeText(const std::string &value, const std::string &tested,
                          const std::vector<SwitchLabel> &labels,
                          std::string &out);

// The nearest CompoundStmt around the statement, through the declarations
// of variables whose initialisers hold it (as in a for's init part), or null
// when a declaration of another kind comes first. walks, when given, keeps
// where the walk from each statement passed ends, so that the heads of a
// long else-if chain don't each walk up through all the ifs before them.
const clang::Stmt *enclosingCompound(clang::ASTContext &context,
                                     const clang::Stmt *stmt,
                                     CompoundWalks *walks = nullptr);

// The statement's begin and end mapped out of macro expansions; ends are
// the unit's.
std::pair<clang::SourceLocation, clang::SourceLocation>
expansionRange(const clang::SourceManager &sm, const clang::Stmt *stmt,
               EndLocations &ends);

// The probe texts around a leaf; a negative number selects the plain probe.
// A boolean tail yields true or false instead of 1 or 0.
std::string probeHead();
std::string probeTail(int64_t number, bool boolean = false);

} // namespace quillon

#endif
