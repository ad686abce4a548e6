// The result records every subsystem shares: one ResultSet per run, one
// FileResult per file in which something was found. Records are plain values
// linked by integer indices (-1 for none); the Clang pointers they keep are
// valid only until the end of their translation unit.
#ifndef QUILLON_ANALYSIS_RECORDS_H
#define QUILLON_ANALYSIS_RECORDS_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace clang {
class Stmt;
class Expr;
} // namespace clang

namespace quillon {

// Positions of a source range. Lines and columns are presumed positions
// (#line counts); all zero stands for "no location".
struct LocationRecord {
  uint32_t firstLine = 0;
  uint32_t firstColumn = 0;
  uint32_t firstOffset = 0;
  uint32_t lastLine = 0;
  uint32_t lastColumn = 0;
  uint32_t lastOffset = 0;
  bool defaultLabel = false;
  int32_t fileId = 0;
};

// Tags point at shared constant texts; readers look one key up. Every
// decision and condition node holds a map, nearly all of them empty, so it
// is a short list: nothing to allocate or hash until a tag is set.
class TagMap {
public:
  using value_type = std::pair<int32_t, const char *>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  iterator begin() { return entries.begin(); }
  iterator end() { return entries.end(); }
  const_iterator begin() const { return entries.begin(); }
  const_iterator end() const { return entries.end(); }
  bool empty() const { return entries.empty(); }
  size_t size() const { return entries.size(); }

  iterator find(int32_t key) {
    iterator it = begin();
    while (it != end() && it->first != key)
      ++it;
    return it;
  }
  const_iterator find(int32_t key) const {
    const_iterator it = begin();
    while (it != end() && it->first != key)
      ++it;
    return it;
  }
  size_t count(int32_t key) const { return find(key) == end() ? 0 : 1; }
  // The text of the key, null when missing.
  const char *at(int32_t key) const {
    const_iterator it = find(key);
    return it == end() ? nullptr : it->second;
  }
  // The text of the key, added as null when missing.
  const char *&operator[](int32_t key) {
    iterator it = find(key);
    if (it != end())
      return it->second;
    entries.emplace_back(key, nullptr);
    return entries.back().second;
  }

private:
  std::vector<value_type> entries;
};

constexpr int32_t tagKeyCall = 2;
constexpr int32_t tagKeyConst = 11;
extern const char *const tagCall;  // "CALL"
extern const char *const tagConst; // "CONST"

// A DecisionKind is one of the nine shared constants below; comparing the
// pointers and comparing the texts agree.
using DecisionKind = const char *;
extern const DecisionKind kindIfThen;          // "IF_THEN_STMT"
extern const DecisionKind kindFor;             // "FOR_STMT"
extern const DecisionKind kindWhile;           // "WHILE_STMT"
extern const DecisionKind kindDoWhile;         // "DO_WHILE_STMT"
extern const DecisionKind kindSwitchCase;      // "SWITCH_CASE_STMT"
extern const DecisionKind kindTernary;         // "TERNARY_EXPRESSION"
extern const DecisionKind kindBooleanArgument; // "BOOLEAN_ARGUMENT"
extern const DecisionKind kindAssignment;      // "ASSIGNMENT_EXPRESSION"
extern const DecisionKind
    kindNestedAssignment; // "NESTED_ASSIGNMENT_EXPRESSION"

struct DecisionRecord {
  const clang::Stmt *statement = nullptr;
  int32_t rootIndex = -1;
  int32_t nodeCount = 0;
  LocationRecord head;
  // Raw encodings of the begin and end SourceLocation of the head.
  std::pair<uint32_t, uint32_t> headRange{0, 0};
  LocationRecord body;
  int32_t firstTarget = -1;
  int32_t switchTargetCount = 0;
  DecisionKind kind = nullptr;
  TagMap tags;
  int32_t argumentIndex = -1;
};

struct ConditionNode {
  const clang::Expr *expression = nullptr;
  int32_t parentIndex = -1;
  int32_t leftIndex = -1;
  int32_t rightIndex = -1;
  int32_t side = 0;
  TagMap tags;
  std::string tokenName;
  std::string text;
  int32_t number = -1;
  LocationRecord location;
};

struct CallRecord {
  LocationRecord location;
  std::string spelling;
};

struct CommentRecord {
  LocationRecord location;
  std::string text;
};

// Links a statement of a block (or the block itself) to a leaf condition.
struct ConditionLink {
  int32_t decision = -1;
  int32_t conditionIndex = -1;
  int32_t target = -1;
};

enum CfgBlockKind : int32_t {
  UNVISITED_BLOCK = 0,
  ENTRY_BLOCK = 1,
  EXIT_BLOCK = 2,
  DECISION_BLOCK = 3,
  SWITCH_BLOCK = 4,
};

struct CfgBlockRecord {
  int32_t id = 0;
  uint8_t visited = 0;
  uint8_t negated = 0;
  int32_t kind = 0;
  std::vector<const clang::Stmt *> statements;
  const clang::Stmt *terminator = nullptr;
  const clang::Stmt *condition = nullptr;
  const clang::Stmt *caseLabel = nullptr;
  std::vector<int32_t> successors;
  std::vector<ConditionLink> statementLinks;
  int32_t decision = 0;
  int32_t conditionIndex = 0;
  int32_t target = 0;
};

struct FunctionFlowRecord {
  std::string name;
  LocationRecord location;
  int32_t firstBlock = -1;
  int32_t blockCount = 0;
};

struct FileResult {
  std::string fileName;
  std::string directory;
  uint32_t signature = 0;
  int64_t modificationTime = 0;
  std::vector<DecisionRecord> decisions;
  std::vector<ConditionNode> conditions;
  std::vector<LocationRecord> targets;
  std::vector<CallRecord> calls;
  std::vector<CommentRecord> comments;
  std::vector<CfgBlockRecord> blocks;
  std::vector<FunctionFlowRecord> functionFlows;
  int32_t fileId = 0;
  bool exportFileOffsets = false;
  // Which translation unit created this record. File identifiers restart in
  // every unit, so find-or-add matches on both.
  int32_t unit = 0;
  // Set at the end of the unit for the unit's main file.
  bool mainFile = false;

  size_t decisionCount() const { return decisions.size(); }
  DecisionRecord &decisionAt(size_t i) { return decisions[i]; }
  const DecisionRecord &decisionAt(size_t i) const { return decisions[i]; }
  size_t conditionCount() const { return conditions.size(); }
  ConditionNode &conditionAt(size_t i) { return conditions[i]; }
  const ConditionNode &conditionAt(size_t i) const { return conditions[i]; }
  size_t callCount() const { return calls.size(); }
  CallRecord &callAt(size_t i) { return calls[i]; }
  const CallRecord &callAt(size_t i) const { return calls[i]; }
  size_t commentCount() const { return comments.size(); }
  CommentRecord &commentAt(size_t i) { return comments[i]; }
  const CommentRecord &commentAt(size_t i) const { return comments[i]; }
  int32_t targetCount() const { return static_cast<int32_t>(targets.size()); }
  LocationRecord &targetAt(size_t i) { return targets[i]; }
  const LocationRecord &targetAt(size_t i) const { return targets[i]; }
  std::vector<CfgBlockRecord> &cfgBlocks() { return blocks; }
  std::vector<FunctionFlowRecord> &functionFlowRecords() {
    return functionFlows;
  }
};

void addTarget(FileResult &file, const LocationRecord &target);
// These take over a record the caller no longer needs.
void addDecision(FileResult &file, DecisionRecord &&decision);
void addCall(FileResult &file, CallRecord &&call);
void addComment(FileResult &file, CommentRecord &&comment);

struct ResultSet {
  std::vector<FileResult> files;
  bool exportFileOffsets = false;
  bool astValid = true;
  bool firstSourceRelative = true;
  // Index of the translation unit being processed; raised by the source-file
  // callbacks at the end of each unit.
  int32_t currentUnit = 0;
};

// Find-or-add. The returned reference is valid until the next FileResult is
// appended.
FileResult &fileResultForFileId(ResultSet &results, int32_t fileId);
FileResult &appendFileResult(ResultSet &results);

// Turns every decision's absolute node indices into indices relative to its
// root node. Not idempotent: run exactly once per FileResult.
using IndexGaps = std::vector<std::pair<int32_t, int32_t>>;
struct GapList {
  int32_t base = 0;
  int32_t visited = 0;
  IndexGaps gaps;
  // Sum of the sizes in gaps.
  int32_t total = 0;
};
void renumberConditionNodes(FileResult &file);
void collectIndexGaps(FileResult &file, int32_t nodeIndex, GapList &gaps);
void renumberSubtree(FileResult &file, const int32_t &indexField,
                     const GapList &gaps);

} // namespace quillon

#endif
