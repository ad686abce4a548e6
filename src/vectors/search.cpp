#include "vectors/search.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>

namespace quillon {

namespace {

const char *const tokenAnd = "OPERATOR_BOOLEAN_AND";
const char *const tokenOr = "OPERATOR_BOOLEAN_OR";
const char *const tokenNot = "OPERATOR_UNARY_NOT";

// A base other than the all-false one is shuffled while its shuffle counter
// is at most this value: 10001 shuffles, 10002 tries in all.
constexpr int shuffleLimit = 10000;

bool isKnown(int32_t value) {
  return value == valueFalse || value == valueTrue;
}

bool isLeaf(const ConditionNode &node) {
  return node.leftIndex == -1 && node.rightIndex == -1;
}

// Whether the value alone fixes the operator of 'parent' (false for &&,
// true for ||).
bool forcesOperator(const ConditionNode &parent, int32_t value) {
  return (parent.tokenName == tokenAnd && value == valueFalse) ||
         (parent.tokenName == tokenOr && value == valueTrue);
}

// Visits a subtree in pre-order (node, left subtree, right subtree), so
// leaves come left to right. The walk keeps its own stack so that very long
// chains of operators can't exhaust the call stack.
template <typename File, typename Visit>
void walkPreOrder(File &file, int32_t node, Visit visit) {
  if (node < 0)
    return;
  std::vector<int32_t> pending{node};
  while (!pending.empty()) {
    int32_t index = pending.back();
    pending.pop_back();
    auto &current = file.conditions[index];
    visit(index, current);
    if (current.rightIndex != -1)
      pending.push_back(current.rightIndex);
    if (current.leftIndex != -1)
      pending.push_back(current.leftIndex);
  }
}

template <typename Visit>
void forEachLeaf(const FileResult &file, int32_t node, Visit visit) {
  walkPreOrder(file, node, [&](int32_t index, const ConditionNode &current) {
    if (isLeaf(current))
      visit(index, current);
  });
}

ConditionSet changeSubtreeBits(const FileResult &file, int32_t node,
                               ConditionSet mask, bool set) {
  forEachLeaf(file, node, [&](int32_t, const ConditionNode &leaf) {
    if (leaf.number < 0)
      return;
    if (set)
      mask.set(static_cast<size_t>(leaf.number));
    else
      mask.clear(static_cast<size_t>(leaf.number));
  });
  return mask;
}

// Walks up from a leaf while its value propagates and returns the value that
// reaches the root, or 0 when the propagation stops on the way.
int32_t valueAtRoot(const FileResult &file, int32_t leaf, int32_t value) {
  int32_t node = leaf;
  for (;;) {
    const ConditionNode &current = file.conditions[node];
    int32_t parent = current.parentIndex;
    if (parent == -1)
      return valueNone;
    int32_t forced = propagateValue(file, parent, current.side, value);
    if (forced == valueNone)
      return valueNone;
    if (file.conditions[parent].parentIndex == -1)
      return forced;
    node = parent;
    value = forced;
  }
}

// Walks up from a leaf while its value propagates. Where the value forces an
// operator, the leaves of its other operand change: coming from the left,
// the right operand's bits are set (it is not evaluated); coming from the
// right, the left operand's bits are cleared (its value no longer matters).
ConditionSet markOtherOperands(const FileResult &file, int32_t leaf,
                               ConditionSet mask, int32_t value,
                               bool fromLeft) {
  int32_t node = leaf;
  for (;;) {
    const ConditionNode &current = file.conditions[node];
    int32_t parent = current.parentIndex;
    if (parent == -1)
      return mask;
    const ConditionNode &parentNode = file.conditions[parent];
    if (forcesOperator(parentNode, value)) {
      if (fromLeft && parentNode.leftIndex == node)
        mask = setSubtreeBits(file, parentNode.rightIndex, std::move(mask));
      else if (!fromLeft && parentNode.rightIndex == node)
        mask = clearSubtreeBits(file, parentNode.leftIndex, std::move(mask));
    }
    int32_t forced = propagateValue(file, parent, current.side, value);
    if (forced == valueNone)
      return mask;
    node = parent;
    value = forced;
  }
}

// Checks candidate pairs with scratch storage kept across tries.
class PairTester {
public:
  explicit PairTester(const std::vector<ValuePair<ConditionSet>> &masks)
      : maskingMasks(masks) {}

  bool isPair(const TestVector &withTrue, const TestVector &withFalse,
              size_t position) {
    // The outcomes decide most tries; masking is only needed after them.
    if (withTrue.outcome == withFalse.outcome)
      return false;
    size_t count = withTrue.values.size();
    if (withFalse.values.size() != count || position >= count)
      return false;
    maskedTrue.resize(count);
    maskedFalse.resize(count);
    mask(withTrue.values, maskedTrue);
    mask(withFalse.values, maskedFalse);
    int32_t atTrue = maskedTrue[position];
    int32_t atFalse = maskedFalse[position];
    if (atTrue == valueDontCare || atFalse == valueDontCare ||
        atTrue == atFalse)
      return false;
    for (size_t p = 0; p < count; ++p) {
      if (p == position)
        continue;
      if (maskedTrue[p] != valueDontCare && maskedFalse[p] != valueDontCare &&
          maskedTrue[p] != maskedFalse[p])
        return false;
    }
    return true;
  }

  void mask(const std::vector<int32_t> &values, std::vector<int32_t> &masked) {
    size_t count = values.size();
    size_t words = count == 0 ? 0 : maskingMasks[0].forFalse.words.size();
    kept.assign(words, ~uint64_t{0});
    for (size_t i = 0; i < count; ++i) {
      if (!isKnown(values[i]))
        continue;
      const std::vector<uint64_t> &bits = maskingMasks[i][values[i]].words;
      for (size_t w = 0; w < words && w < bits.size(); ++w)
        kept[w] &= bits[w];
    }
    for (size_t p = 0; p < count; ++p) {
      bool keep = p / 64 >= words || ((kept[p / 64] >> (p % 64)) & 1u) != 0;
      masked[p] = keep ? values[p] : valueDontCare;
    }
  }

private:
  const std::vector<ValuePair<ConditionSet>> &maskingMasks;
  std::vector<uint64_t> kept;
  std::vector<int32_t> maskedTrue;
  std::vector<int32_t> maskedFalse;
};

// The base with the condition's value inserted at its position.
template <typename Base>
void fillCandidate(TestVector &candidate, const Base &base, size_t count,
                   size_t position, int32_t value) {
  candidate.valid = true;
  candidate.count = static_cast<uint32_t>(count);
  candidate.values.resize(count);
  for (size_t i = 0; i < position; ++i)
    candidate.values[i] = base[i];
  candidate.values[position] = value;
  for (size_t i = position + 1; i < count; ++i)
    candidate.values[i] = base[i - 1];
  candidate.outcome = valueFalse;
}

__extension__ typedef unsigned __int128 WideProduct;

// Quotient of a number below 2^32 by a fixed divisor below 2^32 through one
// multiplication; with floor(2^64 / d) + 1 as the factor the error stays
// below 1 / d, so the quotient is exact.
class Divider {
public:
  explicit Divider(uint64_t divisor = 1)
      : factor(divisor < 2
                   ? 0
                   : static_cast<uint64_t>((WideProduct{1} << 64) / divisor) +
                         1) {}
  uint64_t divide(uint64_t value) const {
    if (factor == 0)
      return value;
    return static_cast<uint64_t>((WideProduct{value} * factor) >> 64);
  }

private:
  uint64_t factor;
};

// The next generator value less one, drawn again until it is below past, so
// that a multiple of the range keeps every outcome equally likely.
uint64_t drawBelow(uint64_t &state, uint64_t past) {
  uint64_t draw;
  do {
    draw = nextRandom(state) - 1;
  } while (draw >= past);
  return draw;
}

// The draws and swaps of one shuffle of a base of a given length, with the
// constants of every step worked out once.
class ShufflePlan {
public:
  explicit ShufflePlan(size_t count) {
    if (count == 0)
      return;
    if (2147483645 / count < count) {
      for (size_t i = 1; i < count; ++i)
        addStep(i, 0);
      return;
    }
    size_t i = 1;
    if (count % 2 == 0) {
      addStep(1, 0);
      i = 2;
    }
    for (; i < count; i += 2)
      addStep(i, i + 2);
  }

  template <typename T>
  void shuffle(std::vector<T> &values, uint64_t &state) const {
    for (const Step &step : steps) {
      uint64_t drawn = step.scaling.divide(drawBelow(state, step.past));
      if (step.second == 0) {
        std::swap(values[step.position], values[drawn]);
        continue;
      }
      uint64_t first = step.pair.divide(drawn);
      std::swap(values[step.position], values[first]);
      std::swap(values[step.position + 1], values[drawn - first * step.second]);
    }
  }

private:
  // A single swap of a[position] with a[draw(0, position)], or, with
  // 'second' set, two swaps from one draw below (position + 1) * second.
  struct Step {
    size_t position;
    uint64_t second;
    uint64_t past;
    Divider scaling;
    Divider pair;
  };

  void addStep(size_t position, uint64_t second) {
    uint64_t range = second == 0 ? position + 1 : (position + 1) * second;
    uint64_t scaling = 2147483645 / range;
    steps.push_back(
        {position, second, range * scaling, Divider(scaling), Divider(second)});
  }

  std::vector<Step> steps;
};

// The base values as the search reads them: from a vector, or from a row of
// the shuffle table (position p holds true when the value there started
// among the first 'trues' positions).
struct VectorBase {
  const int32_t *values;
  int32_t operator[](size_t p) const { return values[p]; }
};
struct TableBase {
  const uint16_t *origins;
  size_t trues;
  int32_t operator[](size_t p) const {
    return origins[p] < trues ? valueTrue : valueFalse;
  }
};

// The generator restarts at 1 for every base, so every base of a decision
// goes through the same permutations; they are worked out once per decision
// as rows of origins, row t holding the order after t shuffles. Rows are
// added as the search asks for them: most decisions find their pairs long
// before the last shuffle.
class ShuffleTable {
public:
  // Bases longer than this are shuffled in place instead (the table would
  // take more than about 20 MB).
  static constexpr size_t maxLength = 1024;

  explicit ShuffleTable(size_t length)
      : length(length), order(length), plan(length) {
    for (size_t p = 0; p < length; ++p)
      order[p] = static_cast<uint16_t>(p);
    origins.insert(origins.end(), order.begin(), order.end());
  }

  // The row stays valid until the next call.
  TableBase row(int shuffles, size_t trues) {
    for (size_t t = origins.size() / length; t <= size_t(shuffles); ++t) {
      plan.shuffle(order, state);
      origins.insert(origins.end(), order.begin(), order.end());
    }
    return {origins.data() + static_cast<size_t>(shuffles) * length, trues};
  }

private:
  size_t length;
  std::vector<uint16_t> order;
  ShufflePlan plan;
  uint64_t state = 1;
  std::vector<uint16_t> origins;
};

// The arrangements of one base already tried. A try depends on nothing but
// the arrangement, so trying one again finds nothing new, and once every
// arrangement has been tried the rest of the shuffles can't find anything.
// Kept for bases of up to 64 positions with few enough arrangements that
// repeats are likely.
class ArrangementsSeen {
public:
  ArrangementsSeen(size_t length, size_t trues) : length(length) {
    if (length > 64)
      return;
    // C(length, trues), stopping once it is past any useful size.
    uint64_t arrangements = 1;
    for (size_t i = 0; i < trues && arrangements <= maxArrangements; ++i)
      arrangements = arrangements * (length - i) / (i + 1);
    if (arrangements > maxArrangements)
      return;
    total = arrangements;
    seen.reserve(static_cast<size_t>(arrangements));
  }

  // False when the row's arrangement was tried before.
  bool add(const TableBase &row) {
    if (total == 0)
      return true;
    uint64_t bits = 0;
    for (size_t p = 0; p < length; ++p)
      if (row.origins[p] < row.trues)
        bits |= uint64_t{1} << p;
    return seen.insert(bits).second;
  }

  bool complete() const { return total != 0 && seen.size() == total; }

private:
  static constexpr uint64_t maxArrangements = 1u << 16;
  size_t length;
  uint64_t total = 0; // 0 when not kept
  std::unordered_set<uint64_t> seen;
};

// The search over bases. A condition's pair comes from the first base (by
// number of trues) and, within it, the first shuffle that shows it. No try
// depends on another condition's, so each base and shuffle is tried for all
// conditions still without a pair at once: the part of the evaluation that
// comes before a condition is the same for every condition, and one walk
// over the base finds every condition that evaluation reaches.
class PairSearch {
public:
  explicit PairSearch(const McdcWorkRecord &work)
      : work(work), count(work.leaves.size()), tester(work.maskingMasks),
        pairs(count), open(count) {}

  std::vector<IndependencePair> run() {
    for (size_t trues = 0; trues < count && open > 0; ++trues)
      searchBase(trues);
    return std::move(pairs);
  }

private:
  void searchBase(size_t trues) {
    base.assign(count - 1, valueFalse);
    std::fill(base.begin(), base.begin() + trues, valueTrue);
    tryAll(VectorBase{base.data()});
    if (trues == 0)
      return;
    if (count - 1 <= ShuffleTable::maxLength) {
      if (!table)
        table = std::make_unique<ShuffleTable>(count - 1);
      ArrangementsSeen seen(count - 1, trues);
      seen.add(table->row(0, trues));
      for (int shuffles = 1;
           shuffles <= shuffleLimit + 1 && open > 0 && !seen.complete();
           ++shuffles) {
        TableBase row = table->row(shuffles, trues);
        if (seen.add(row))
          tryAll(row);
      }
      return;
    }
    ShufflePlan plan(count - 1);
    uint64_t state = 1;
    for (int shuffles = 1; shuffles <= shuffleLimit + 1 && open > 0;
         ++shuffles) {
      plan.shuffle(base, state);
      tryAll(VectorBase{base.data()});
    }
  }

  // Walks the evaluation over the base and tries every condition it reaches.
  // A condition it doesn't reach can't show itself with this base: the
  // positions before it already decide the outcome or skip it.
  template <typename Base> void tryAll(const Base &base) {
    size_t i = 0;
    for (;;) {
      if (!pairs[i].found)
        tryCondition(i, base);
      if (i + 1 >= count)
        return;
      int32_t value = base[i];
      if (work.determines[i][value])
        return;
      i = work.skipEnds[i][value];
      if (i >= count)
        return;
    }
  }

  // The try for condition k, which the evaluation reaches. Most tries are
  // settled by their outcomes, worked out without writing the candidates
  // down; only candidates whose outcomes differ are built and masked.
  template <typename Base> void tryCondition(size_t k, const Base &base) {
    if (outcomeFrom(k, base, valueTrue) == outcomeFrom(k, base, valueFalse))
      return;
    fillCandidate(withTrue, base, count, k, valueTrue);
    fillCandidate(withFalse, base, count, k, valueFalse);
    applyShortCircuit(work, withTrue);
    applyShortCircuit(work, withFalse);
    if (!tester.isPair(withTrue, withFalse, k))
      return;
    pairs[k].found = true;
    pairs[k].withTrue = withTrue;
    pairs[k].withFalse = withFalse;
    --open;
  }

  // The outcome of the candidate with the given value at k, evaluated from
  // k on; skipped positions are jumped over rather than marked.
  template <typename Base>
  int32_t outcomeFrom(size_t k, const Base &base, int32_t atK) const {
    size_t i = k;
    for (;;) {
      int32_t value = i == k ? atK : base[i - 1];
      if (work.determines[i][value])
        return work.outcomes[i][value];
      if (i + 1 == count)
        return value;
      size_t end = work.skipEnds[i][value];
      if (end == count)
        return valueTrue;
      i = end;
    }
  }

  const McdcWorkRecord &work;
  size_t count;
  PairTester tester;
  std::vector<IndependencePair> pairs;
  size_t open; // conditions still without a pair
  std::unique_ptr<ShuffleTable> table;
  std::vector<int32_t> base;
  TestVector withTrue;
  TestVector withFalse;
};

} // namespace

ConditionSet::ConditionSet(size_t conditions, bool allOnes)
    : words(conditions == 0 ? 1 : (conditions + 63) / 64,
            allOnes ? ~uint64_t{0} : uint64_t{0}) {}

void ConditionSet::set(size_t bit) {
  if (bit / 64 >= words.size())
    words.resize(bit / 64 + 1, 0);
  words[bit / 64] |= uint64_t{1} << (bit % 64);
}

void ConditionSet::clear(size_t bit) {
  if (bit / 64 < words.size())
    words[bit / 64] &= ~(uint64_t{1} << (bit % 64));
}

void numberLeafConditions(FileResult &file, int32_t node, int32_t &counter) {
  walkPreOrder(file, node, [&](int32_t index, ConditionNode &current) {
    if (current.parentIndex != -1) {
      const ConditionNode &parent = file.conditions[current.parentIndex];
      if (parent.rightIndex == index)
        current.side = 2;
      else if (parent.leftIndex == index)
        current.side = 1;
    }
    if (isLeaf(current))
      current.number = counter++;
  });
}

void collectLeafConditions(const FileResult &file, int32_t node,
                           std::vector<LeafEntry> &leaves) {
  forEachLeaf(file, node, [&](int32_t index, const ConditionNode &leaf) {
    LeafEntry entry;
    entry.node = &leaf;
    entry.nodeIndex = index;
    entry.position = leaves.size();
    leaves.push_back(entry);
  });
}

ConditionSet setSubtreeBits(const FileResult &file, int32_t node,
                            ConditionSet mask) {
  return changeSubtreeBits(file, node, std::move(mask), true);
}

ConditionSet clearSubtreeBits(const FileResult &file, int32_t node,
                              ConditionSet mask) {
  return changeSubtreeBits(file, node, std::move(mask), false);
}

int32_t propagateValue(const FileResult &file, int32_t parent, int32_t side,
                       int32_t value) {
  if (side == 2)
    return value;
  if (parent == -1)
    return valueNone;
  const ConditionNode &node = file.conditions[parent];
  if (forcesOperator(node, value))
    return value;
  if (node.tokenName == tokenNot) {
    if (value == valueFalse)
      return valueTrue;
    if (value == valueTrue)
      return valueFalse;
  }
  return valueNone;
}

bool determinesOutcome(const FileResult &file, int32_t leaf, int32_t value) {
  return valueAtRoot(file, leaf, value) != valueNone;
}

int32_t outcomeForValue(const FileResult &file, int32_t leaf, int32_t value) {
  return valueAtRoot(file, leaf, value);
}

ConditionSet shortCircuitMask(const FileResult &file, int32_t leaf,
                              ConditionSet mask, int32_t value) {
  return markOtherOperands(file, leaf, std::move(mask), value, true);
}

ConditionSet maskingMask(const FileResult &file, int32_t leaf,
                         ConditionSet mask, int32_t value) {
  return markOtherOperands(file, leaf, std::move(mask), value, false);
}

McdcWorkRecord buildMcdcWorkRecord(FileResult &file,
                                   const DecisionRecord &decision) {
  McdcWorkRecord work;
  int32_t counter = 0;
  numberLeafConditions(file, decision.rootIndex, counter);
  collectLeafConditions(file, decision.rootIndex, work.leaves);
  size_t count = work.leaves.size();
  work.outcomes.resize(count);
  work.determines.resize(count);
  work.shortCircuitMasks.resize(count);
  work.maskingMasks.resize(count);
  work.skipEnds.resize(count);
  for (size_t i = 0; i < count; ++i) {
    int32_t leaf = work.leaves[i].nodeIndex;
    bool isRoot = work.leaves[i].node->parentIndex == -1;
    for (int32_t value : {valueFalse, valueTrue}) {
      int32_t atRoot = isRoot ? value : outcomeForValue(file, leaf, value);
      work.outcomes[i][value] = atRoot;
      work.determines[i][value] = atRoot != valueNone;
      work.shortCircuitMasks[i][value] =
          shortCircuitMask(file, leaf, ConditionSet(count, false), value);
      work.maskingMasks[i][value] =
          maskingMask(file, leaf, ConditionSet(count, true), value);
      size_t end = i + 1;
      while (end < count && work.shortCircuitMasks[i][value].test(end))
        ++end;
      work.skipEnds[i][value] = static_cast<uint32_t>(end);
    }
  }
  return work;
}

void applyShortCircuit(const McdcWorkRecord &work, TestVector &vector) {
  std::vector<int32_t> &values = vector.values;
  size_t count = values.size();
  size_t i = 0;
  while (i < count) {
    int32_t value = values[i];
    if (!isKnown(value)) {
      if (i + 1 == count)
        vector.outcome = valueTrue;
      ++i;
      continue;
    }
    if (work.determines[i][value]) {
      std::fill(values.begin() + i + 1, values.end(), valueDontCare);
      vector.outcome = work.outcomes[i][value];
      return;
    }
    if (i + 1 == count) {
      vector.outcome = value;
      return;
    }
    size_t end = work.skipEnds[i][value];
    std::fill(values.begin() + i + 1, values.begin() + end, valueDontCare);
    // A skip to the end leaves X in the last position, which counts as true.
    if (end == count)
      vector.outcome = valueTrue;
    i = end;
  }
}

void applyMasking(const std::vector<int32_t> &values,
                  std::vector<int32_t> &masked, size_t count,
                  const std::vector<ValuePair<ConditionSet>> &maskingMasks) {
  if (count == 0)
    return;
  std::vector<int32_t> input(values.begin(), values.begin() + count);
  std::vector<int32_t> output(count);
  PairTester(maskingMasks).mask(input, output);
  for (size_t p = 0; p < count; ++p)
    masked[p] = output[p];
}

bool isIndependencePair(
    const TestVector &withTrue, const TestVector &withFalse,
    const std::vector<ValuePair<ConditionSet>> &maskingMasks, size_t position) {
  return PairTester(maskingMasks).isPair(withTrue, withFalse, position);
}

uint64_t nextRandom(uint64_t &state) {
  // 2^31 is 1 modulo 2^31 - 1, so the high part folds onto the low part.
  uint64_t product = 16807 * state;
  product = (product & 0x7FFFFFFF) + (product >> 31);
  if (product >= 0x7FFFFFFF)
    product -= 0x7FFFFFFF;
  state = product;
  return state;
}

uint64_t drawUniform(uint64_t &state, uint64_t low, uint64_t high) {
  uint64_t range = high - low + 1;
  uint64_t scaling = 2147483645 / range;
  return low + drawBelow(state, range * scaling) / scaling;
}

void shuffleBase(std::vector<int32_t> &values, uint64_t &state) {
  ShufflePlan(values.size()).shuffle(values, state);
}

std::vector<IndependencePair>
searchIndependencePairs(const McdcWorkRecord &work) {
  return PairSearch(work).run();
}

namespace {

bool isLogicalOperator(const ConditionNode &node) {
  return node.tokenName == tokenAnd || node.tokenName == tokenOr ||
         node.tokenName == tokenNot;
}

// Gives every leaf under node the value that makes node come out as
// 'value' when all of them are evaluated: through "!" the value turns, into
// both operands of && and || (and of any other inner node) it goes as it is.
void assignSubtree(const FileResult &file, int32_t node, int32_t value,
                   std::vector<int32_t> &values) {
  std::vector<std::pair<int32_t, int32_t>> pending{{node, value}};
  while (!pending.empty()) {
    auto [index, wanted] = pending.back();
    pending.pop_back();
    if (index < 0)
      continue;
    const ConditionNode &current = file.conditions[index];
    if (isLeaf(current)) {
      if (current.number >= 0 &&
          static_cast<size_t>(current.number) < values.size())
        values[static_cast<size_t>(current.number)] = wanted;
      continue;
    }
    int32_t below = wanted;
    if (current.tokenName == tokenNot)
      below = wanted == valueTrue ? valueFalse : valueTrue;
    pending.push_back({current.rightIndex, below});
    pending.push_back({current.leftIndex, below});
  }
}

// The pair of the leaf at position k built from the tree, when every node
// above the leaf is &&, || or "!": the other operand of each && is made
// true and of each || false, so that the leaf alone decides the outcome.
// Found only when the two vectors pass the same check as the search's.
IndependencePair constructPair(const FileResult &file,
                               const McdcWorkRecord &work, size_t k) {
  IndependencePair pair;
  size_t count = work.leaves.size();
  int32_t node = work.leaves[k].nodeIndex;
  std::vector<int32_t> values(count, valueFalse);
  for (int32_t parent = file.conditions[node].parentIndex; parent != -1;
       node = parent, parent = file.conditions[node].parentIndex) {
    const ConditionNode &above = file.conditions[parent];
    if (!isLogicalOperator(above))
      return pair;
    if (above.tokenName == tokenNot)
      continue;
    int32_t other =
        above.leftIndex == node ? above.rightIndex : above.leftIndex;
    assignSubtree(file, other,
                  above.tokenName == tokenAnd ? valueTrue : valueFalse, values);
  }
  TestVector withTrue{true, static_cast<uint32_t>(count), values, valueFalse};
  TestVector withFalse = withTrue;
  withTrue.values[k] = valueTrue;
  withFalse.values[k] = valueFalse;
  applyShortCircuit(work, withTrue);
  applyShortCircuit(work, withFalse);
  if (!PairTester(work.maskingMasks).isPair(withTrue, withFalse, k))
    return pair;
  pair.found = true;
  pair.withTrue = std::move(withTrue);
  pair.withFalse = std::move(withFalse);
  return pair;
}

} // namespace

void completeIndependencePairs(const FileResult &file,
                               const McdcWorkRecord &work,
                               std::vector<IndependencePair> &pairs) {
  for (size_t k = 0; k < pairs.size() && k < work.leaves.size(); ++k)
    if (!pairs[k].found)
      pairs[k] = constructPair(file, work, k);
}

void collectDistinctVectors(
    const std::vector<IndependencePair> &pairs,
    std::vector<TestVector> &distinctVectors,
    std::vector<std::pair<int32_t, int32_t>> &pairIndices) {
  distinctVectors.clear();
  pairIndices.assign(pairs.size(), {0, 0});
  for (size_t k = 0; k < pairs.size(); ++k) {
    const IndependencePair &pair = pairs[k];
    if (!pair.found)
      continue;
    std::vector<int32_t> a = pair.withTrue.values;
    std::vector<int32_t> b = pair.withFalse.values;
    for (size_t p = 0; p < a.size() && p < b.size(); ++p) {
      if (a[p] == valueDontCare)
        a[p] = b[p];
      if (b[p] == valueDontCare)
        b[p] = a[p];
    }
    int32_t indexA = -1;
    int32_t indexB = -1;
    for (size_t i = 0; i < distinctVectors.size(); ++i) {
      if (indexA == -1 && distinctVectors[i].values == a)
        indexA = static_cast<int32_t>(i);
      if (indexB == -1 && distinctVectors[i].values == b)
        indexB = static_cast<int32_t>(i);
    }
    if (indexA == -1) {
      indexA = static_cast<int32_t>(distinctVectors.size());
      distinctVectors.push_back(
          {pair.withTrue.valid, pair.withTrue.count, a, pair.withTrue.outcome});
    }
    if (indexB == -1) {
      indexB = static_cast<int32_t>(distinctVectors.size());
      distinctVectors.push_back({pair.withFalse.valid, pair.withFalse.count, b,
                                 pair.withFalse.outcome});
    }
    pairIndices[k] = {indexA, indexB};
  }
}

McdcDecisionResult searchDecision(FileResult &file, size_t decisionIndex) {
  McdcDecisionResult result;
  result.work = buildMcdcWorkRecord(file, file.decisions[decisionIndex]);
  result.pairs = searchIndependencePairs(result.work);
  completeIndependencePairs(file, result.work, result.pairs);
  collectDistinctVectors(result.pairs, result.distinctVectors,
                         result.pairIndices);
  return result;
}

const char *valueLetter(int32_t value) {
  switch (value) {
  case valueFalse:
    return "F";
  case valueTrue:
    return "T";
  case valueDontCare:
    return "X";
  default:
    return "UNKNOWN";
  }
}

void printTestVector(const std::vector<int32_t> &values) {
  for (int32_t value : values)
    std::printf("%s ", valueLetter(value));
  std::printf("\n");
}

} // namespace quillon
