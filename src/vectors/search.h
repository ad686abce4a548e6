// The MC/DC search: for every condition of a decision an independence pair
// under short-circuit evaluation and masking, and from the pairs the list of
// distinct test vectors. The search draws from a fixed-seed generator so that
// a decision always yields the same vectors.
#ifndef QUILLON_VECTORS_SEARCH_H
#define QUILLON_VECTORS_SEARCH_H

#include "analysis/records.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quillon {

// Value codes of a condition or an outcome; 0 means "nothing forced".
constexpr int32_t valueNone = 0;
constexpr int32_t valueFalse = 1;
constexpr int32_t valueTrue = 2;
constexpr int32_t valueDontCare = 3;

// Condition sets have one bit per leaf ordinal, as wide as the decision
// needs, so that decisions of any size keep every condition apart.
class ConditionSet {
public:
  ConditionSet() = default;
  // A set able to hold the given number of conditions; all bits set or clear.
  ConditionSet(size_t conditions, bool allOnes);

  bool test(size_t bit) const {
    size_t word = bit / 64;
    return word < words.size() && ((words[word] >> (bit % 64)) & 1u) != 0;
  }
  void set(size_t bit);
  void clear(size_t bit);
  bool operator==(const ConditionSet &other) const {
    return words == other.words;
  }
  bool operator!=(const ConditionSet &other) const { return !(*this == other); }

  std::vector<uint64_t> words;
};

// One entry for the value false and one for the value true of a leaf,
// indexed by the value code.
template <typename T> struct ValuePair {
  T forFalse{};
  T forTrue{};
  T &operator[](int32_t value) {
    return value == valueFalse ? forFalse : forTrue;
  }
  const T &operator[](int32_t value) const {
    return value == valueFalse ? forFalse : forTrue;
  }
};

struct LeafEntry {
  const ConditionNode *node = nullptr;
  int32_t nodeIndex = -1;
  uint64_t position = 0;
};

// The per-decision tables, indexed by leaf position.
struct McdcWorkRecord {
  std::vector<LeafEntry> leaves;
  std::vector<ValuePair<int32_t>> outcomes;
  std::vector<ValuePair<bool>> determines;
  std::vector<ValuePair<ConditionSet>> shortCircuitMasks;
  std::vector<ValuePair<ConditionSet>> maskingMasks;
  // Derived from shortCircuitMasks: the first position after the leaf whose
  // bit is clear (or the count), so that evaluation skips without bit tests.
  std::vector<ValuePair<uint32_t>> skipEnds;
};

struct TestVector {
  bool valid = false;
  uint32_t count = 0;
  std::vector<int32_t> values;
  int32_t outcome = 0;
};

struct IndependencePair {
  bool found = false;
  TestVector withTrue;
  TestVector withFalse;
};

// Everything the search finds for one decision.
struct McdcDecisionResult {
  McdcWorkRecord work;
  std::vector<IndependencePair> pairs;
  std::vector<TestVector> distinctVectors;
  std::vector<std::pair<int32_t, int32_t>> pairIndices;
};

// Tree operations; node indices are absolute indices into file.conditions.
void numberLeafConditions(FileResult &file, int32_t node, int32_t &counter);
void collectLeafConditions(const FileResult &file, int32_t node,
                           std::vector<LeafEntry> &leaves);
ConditionSet setSubtreeBits(const FileResult &file, int32_t node,
                            ConditionSet mask);
ConditionSet clearSubtreeBits(const FileResult &file, int32_t node,
                              ConditionSet mask);
int32_t propagateValue(const FileResult &file, int32_t parent, int32_t side,
                       int32_t value);
bool determinesOutcome(const FileResult &file, int32_t leaf, int32_t value);
int32_t outcomeForValue(const FileResult &file, int32_t leaf, int32_t value);
ConditionSet shortCircuitMask(const FileResult &file, int32_t leaf,
                              ConditionSet mask, int32_t value);
ConditionSet maskingMask(const FileResult &file, int32_t leaf,
                         ConditionSet mask, int32_t value);

// Numbers the decision's leaves and fills its tables.
McdcWorkRecord buildMcdcWorkRecord(FileResult &file,
                                   const DecisionRecord &decision);

void applyShortCircuit(const McdcWorkRecord &work, TestVector &vector);
void applyMasking(const std::vector<int32_t> &values,
                  std::vector<int32_t> &masked, size_t count,
                  const std::vector<ValuePair<ConditionSet>> &maskingMasks);
bool isIndependencePair(
    const TestVector &withTrue, const TestVector &withFalse,
    const std::vector<ValuePair<ConditionSet>> &maskingMasks, size_t position);

// Park-Miller minimal-standard generator; the state stays in 1..2147483646.
uint64_t nextRandom(uint64_t &state);
// Uniform in low..high; needs high - low below 2147483645.
uint64_t drawUniform(uint64_t &state, uint64_t low, uint64_t high);
void shuffleBase(std::vector<int32_t> &values, uint64_t &state);

std::vector<IndependencePair>
searchIndependencePairs(const McdcWorkRecord &work);
// Every leaf whose ancestors are all &&, || or "!" has a pair; for such a
// leaf that the search leaves without one, the pair is built from the tree:
// the other operand of each && above it true, of each || false.
void completeIndependencePairs(const FileResult &file,
                               const McdcWorkRecord &work,
                               std::vector<IndependencePair> &pairs);
void collectDistinctVectors(
    const std::vector<IndependencePair> &pairs,
    std::vector<TestVector> &distinctVectors,
    std::vector<std::pair<int32_t, int32_t>> &pairIndices);

// The whole search for one decision of the file.
McdcDecisionResult searchDecision(FileResult &file, size_t decisionIndex);

// Letter of a value code: "F", "T", "X", or "UNKNOWN".
const char *valueLetter(int32_t value);
void printTestVector(const std::vector<int32_t> &values);

} // namespace quillon

#endif
