#include "vectors/search.h"

#include "tree_builder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

using namespace quillon;
using vectortest::addDecisionTree;

namespace {

// "TFX" <-> value codes.
std::vector<int32_t> codes(const std::string &letters) {
  std::vector<int32_t> values;
  for (char c : letters)
    values.push_back(c == 'F'   ? valueFalse
                     : c == 'T' ? valueTrue
                                : valueDontCare);
  return values;
}

std::string letters(const std::vector<int32_t> &values) {
  std::string text;
  for (int32_t v : values)
    text += v == valueFalse      ? 'F'
            : v == valueTrue     ? 'T'
            : v == valueDontCare ? 'X'
                                 : '?';
  return text;
}

char letter(int32_t value) { return letters({value})[0]; }

TestVector candidate(const std::string &values) {
  TestVector vector;
  vector.valid = true;
  vector.values = codes(values);
  vector.count = static_cast<uint32_t>(vector.values.size());
  vector.outcome = valueFalse;
  return vector;
}

// A pair as "withTrue=outcome withFalse=outcome", e.g. "TT=T FX=F"; "-" when
// no pair was found.
std::string describe(const IndependencePair &pair) {
  if (!pair.found)
    return "-";
  return letters(pair.withTrue.values) + "=" + letter(pair.withTrue.outcome) +
         " " + letters(pair.withFalse.values) + "=" +
         letter(pair.withFalse.outcome);
}

// The distinct vectors as "values=outcome" entries.
std::vector<std::string> describe(const std::vector<TestVector> &vectors) {
  std::vector<std::string> result;
  for (const TestVector &v : vectors)
    result.push_back(letters(v.values) + "=" + letter(v.outcome));
  return result;
}

using Indices = std::vector<std::pair<int32_t, int32_t>>;

struct SearchCase {
  const char *expression;
  std::vector<std::string> pairs;
  std::vector<std::string> distinct;
  Indices pairIndices;
};

// GoogleTest prints the parameter into ctest's test names.
void PrintTo(const SearchCase &c, std::ostream *out) { *out << c.expression; }

class SearchExamples : public ::testing::TestWithParam<SearchCase> {};

// A case's name for ctest: its expression in words, "(a || b) && c" giving
// "a_or_b_and_c".
std::string caseName(const ::testing::TestParamInfo<SearchCase> &info) {
  std::string name, word;
  auto flush = [&] {
    if (!word.empty())
      name += (name.empty() ? "" : "_") + word;
    word.clear();
  };
  for (const char *p = info.param.expression; *p; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p))) {
      word += *p;
      continue;
    }
    flush();
    if (*p == '!')
      word = "not";
    else if (*p == '&' && p[1] == '&')
      word = "and", ++p;
    else if (*p == '|' && p[1] == '|')
      word = "or", ++p;
    flush();
  }
  flush();
  return name;
}

TEST_P(SearchExamples, FindsPairsDistinctVectorsAndIndices) {
  const SearchCase &c = GetParam();
  FileResult file;
  size_t d = addDecisionTree(file, c.expression);
  McdcDecisionResult result = searchDecision(file, d);
  std::vector<std::string> pairs;
  for (const IndependencePair &pair : result.pairs)
    pairs.push_back(describe(pair));
  EXPECT_EQ(pairs, c.pairs);
  EXPECT_EQ(describe(result.distinctVectors), c.distinct);
  EXPECT_EQ(result.pairIndices, c.pairIndices);
}

INSTANTIATE_TEST_SUITE_P(
    HandWorked, SearchExamples,
    ::testing::Values(
        SearchCase{"a && b",
                   {"TT=T FX=F", "TT=T TF=F"},
                   {"TT=T", "FT=F", "TF=F"},
                   {{0, 1}, {0, 2}}},
        SearchCase{"a", {"T=T F=F"}, {"T=T", "F=F"}, {{0, 1}}},
        SearchCase{"a || b",
                   {"TX=T FF=F", "FT=T FF=F"},
                   {"TF=T", "FF=F", "FT=T"},
                   {{0, 1}, {2, 1}}},
        SearchCase{"!a", {"T=F F=T"}, {"T=F", "F=T"}, {{0, 1}}},
        // Base (F) fails for a; base (T) gives the pair.
        SearchCase{"!a && b",
                   {"TX=F FT=T", "FT=T FF=F"},
                   {"TT=F", "FT=T", "FF=F"},
                   {{0, 1}, {1, 2}}},
        // The same variable twice: the search looks only at the tree.
        SearchCase{"a && a",
                   {"TT=T FX=F", "TT=T TF=F"},
                   {"TT=T", "FT=F", "TF=F"},
                   {{0, 1}, {0, 2}}},
        // a needs the unshuffled base (T, F) shuffled once into (F, T); the
        // merged vectors of c keep an X where both hold one.
        SearchCase{"(a || b) && c",
                   {"TXT=T FFX=F", "FTT=T FFX=F", "TXT=T TXF=F"},
                   {"TFT=T", "FFT=F", "FTT=T", "TXT=T", "TXF=F"},
                   {{0, 1}, {2, 1}, {3, 4}}},
        // Below an inner node that is no operator nothing propagates: a never
        // shows its effect, b still does.
        SearchCase{"atomic(a && b)",
                   {"-", "TT=T TF=F"},
                   {"TT=T", "TF=F"},
                   {{0, 0}, {0, 1}}}),
    caseName);

TEST(SearchTables, WorkedExampleAndTables) {
  FileResult file;
  size_t d = addDecisionTree(file, "a && b");
  McdcWorkRecord work = buildMcdcWorkRecord(file, file.decisions[d]);

  ASSERT_EQ(work.leaves.size(), 2u);
  EXPECT_EQ(work.leaves[0].node->text, "a");
  EXPECT_EQ(work.leaves[0].position, 0u);
  EXPECT_EQ(work.leaves[1].node->text, "b");
  EXPECT_EQ(work.leaves[1].position, 1u);
  EXPECT_EQ(file.conditions[0].side, 0);
  EXPECT_EQ(file.conditions[0].number, -1);
  EXPECT_EQ(file.conditions[1].side, 1);
  EXPECT_EQ(file.conditions[1].number, 0);
  EXPECT_EQ(file.conditions[2].side, 2);
  EXPECT_EQ(file.conditions[2].number, 1);

  EXPECT_EQ(work.outcomes[0].forFalse, valueFalse);
  EXPECT_EQ(work.outcomes[0].forTrue, valueNone);
  EXPECT_TRUE(work.determines[0].forFalse);
  EXPECT_FALSE(work.determines[0].forTrue);
  EXPECT_EQ(work.outcomes[1].forFalse, valueFalse);
  EXPECT_EQ(work.outcomes[1].forTrue, valueTrue);
  EXPECT_TRUE(work.determines[1].forFalse);
  EXPECT_TRUE(work.determines[1].forTrue);

  ConditionSet none(2, false);
  ConditionSet all(2, true);
  ConditionSet onlyB = none;
  onlyB.set(1);
  ConditionSet allButA = all;
  allButA.clear(0);
  EXPECT_EQ(work.shortCircuitMasks[0].forFalse, onlyB);
  EXPECT_EQ(work.shortCircuitMasks[0].forTrue, none);
  EXPECT_EQ(work.shortCircuitMasks[1].forFalse, none);
  EXPECT_EQ(work.shortCircuitMasks[1].forTrue, none);
  EXPECT_EQ(work.maskingMasks[0].forFalse, all);
  EXPECT_EQ(work.maskingMasks[0].forTrue, all);
  EXPECT_EQ(work.maskingMasks[1].forFalse, allButA);
  EXPECT_EQ(work.maskingMasks[1].forTrue, all);

  // The candidates of the first base for a: (T, F) and (F, F).
  TestVector withTrue = candidate("TF");
  TestVector withFalse = candidate("FF");
  applyShortCircuit(work, withTrue);
  applyShortCircuit(work, withFalse);
  EXPECT_EQ(letters(withTrue.values), "TF");
  EXPECT_EQ(withTrue.outcome, valueFalse);
  EXPECT_EQ(letters(withFalse.values), "FX");
  EXPECT_EQ(withFalse.outcome, valueFalse);
  EXPECT_FALSE(isIndependencePair(withTrue, withFalse, work.maskingMasks, 0));

  // Base (T) for b: (T, T) and (T, F); b = F masks a.
  withTrue = candidate("TT");
  withFalse = candidate("TF");
  applyShortCircuit(work, withTrue);
  applyShortCircuit(work, withFalse);
  EXPECT_EQ(withTrue.outcome, valueTrue);
  EXPECT_EQ(withFalse.outcome, valueFalse);
  std::vector<int32_t> masked(2, 0);
  applyMasking(withFalse.values, masked, 2, work.maskingMasks);
  EXPECT_EQ(letters(masked), "XF");
  EXPECT_EQ(letters(withFalse.values), "TF");
  EXPECT_TRUE(isIndependencePair(withTrue, withFalse, work.maskingMasks, 1));
  // The same vectors do not show a.
  EXPECT_FALSE(isIndependencePair(withTrue, withFalse, work.maskingMasks, 0));
}

TEST(SearchTables, PropagationThroughOperators) {
  FileResult file;
  // Nodes: 0 &&, 1 !, 2 ||, 3 c, 4 d, 5 e.
  size_t d = addDecisionTree(file, "!(c || d) && e");
  buildMcdcWorkRecord(file, file.decisions[d]);

  // A right child passes its value on whatever the parent is.
  EXPECT_EQ(propagateValue(file, 2, 2, valueFalse), valueFalse);
  EXPECT_EQ(propagateValue(file, -1, 2, valueTrue), valueTrue);
  EXPECT_EQ(propagateValue(file, -1, 1, valueTrue), valueNone);
  EXPECT_EQ(propagateValue(file, 2, 1, valueTrue), valueTrue);
  EXPECT_EQ(propagateValue(file, 2, 1, valueFalse), valueNone);
  EXPECT_EQ(propagateValue(file, 0, 1, valueFalse), valueFalse);
  EXPECT_EQ(propagateValue(file, 0, 1, valueTrue), valueNone);
  EXPECT_EQ(propagateValue(file, 1, 1, valueTrue), valueFalse);
  EXPECT_EQ(propagateValue(file, 1, 1, valueFalse), valueTrue);
  EXPECT_EQ(propagateValue(file, 1, 1, valueDontCare), valueNone);

  // c = T makes the || true, the ! false and so the && false.
  EXPECT_TRUE(determinesOutcome(file, 3, valueTrue));
  EXPECT_EQ(outcomeForValue(file, 3, valueTrue), valueFalse);
  EXPECT_FALSE(determinesOutcome(file, 3, valueFalse));
  EXPECT_EQ(outcomeForValue(file, 3, valueFalse), valueNone);
  // d = F makes the || false and the ! true, which leaves the && open.
  EXPECT_FALSE(determinesOutcome(file, 4, valueFalse));
  EXPECT_EQ(outcomeForValue(file, 4, valueTrue), valueFalse);

  // c = T skips d (inside the ||) and e (the && is forced to false).
  ConditionSet skipped =
      shortCircuitMask(file, 3, ConditionSet(3, false), valueTrue);
  EXPECT_FALSE(skipped.test(0));
  EXPECT_TRUE(skipped.test(1));
  EXPECT_TRUE(skipped.test(2));
  EXPECT_EQ(shortCircuitMask(file, 3, ConditionSet(3, false), valueFalse),
            ConditionSet(3, false));
  // d = T masks c; e = F masks c and d.
  ConditionSet kept = maskingMask(file, 4, ConditionSet(3, true), valueTrue);
  EXPECT_FALSE(kept.test(0));
  EXPECT_TRUE(kept.test(1));
  EXPECT_TRUE(kept.test(2));
  kept = maskingMask(file, 5, ConditionSet(3, true), valueFalse);
  EXPECT_FALSE(kept.test(0));
  EXPECT_FALSE(kept.test(1));
  EXPECT_TRUE(kept.test(2));

  ConditionSet bits = setSubtreeBits(file, 1, ConditionSet(3, false));
  EXPECT_TRUE(bits.test(0));
  EXPECT_TRUE(bits.test(1));
  EXPECT_FALSE(bits.test(2));
  bits = clearSubtreeBits(file, 4, bits);
  EXPECT_TRUE(bits.test(0));
  EXPECT_FALSE(bits.test(1));
}

TEST(SearchTables, WorksOnAbsoluteIndicesAndLeavesOtherDecisionsAlone) {
  FileResult file;
  addDecisionTree(file, "x && y");
  size_t d = addDecisionTree(file, "!(c || d) && e");
  ASSERT_EQ(file.decisions[d].rootIndex, 3);
  McdcDecisionResult result = searchDecision(file, d);

  ASSERT_EQ(result.work.leaves.size(), 3u);
  EXPECT_EQ(result.work.leaves[0].nodeIndex, 6);
  EXPECT_EQ(result.work.leaves[2].nodeIndex, 8);
  std::vector<int32_t> numbers, sides;
  for (const ConditionNode &node : file.conditions) {
    numbers.push_back(node.number);
    sides.push_back(node.side);
  }
  EXPECT_EQ(numbers, (std::vector<int32_t>{-1, -1, -1, -1, -1, -1, 0, 1, 2}));
  EXPECT_EQ(sides, (std::vector<int32_t>{0, 0, 0, 0, 1, 1, 1, 2, 2}));
}

TEST(SearchTables, ApplyShortCircuitStopsAtDeterminingPositions) {
  FileResult file;
  size_t d = addDecisionTree(file, "(a && b) || c");
  McdcWorkRecord work = buildMcdcWorkRecord(file, file.decisions[d]);
  struct Case {
    const char *in;
    const char *out;
    int32_t outcome;
  };
  for (const Case &c :
       {Case{"FTT", "FXT", valueTrue}, Case{"FFF", "FXF", valueFalse},
        Case{"TTF", "TTX", valueTrue}, Case{"TFF", "TFF", valueFalse},
        // a last position already skipped counts as true
        Case{"XXX", "XXX", valueTrue}}) {
    TestVector vector = candidate(c.in);
    applyShortCircuit(work, vector);
    EXPECT_EQ(letters(vector.values), c.out) << c.in;
    EXPECT_EQ(vector.outcome, c.outcome) << c.in;
  }
  TestVector empty;
  empty.outcome = valueFalse;
  McdcWorkRecord none;
  applyShortCircuit(none, empty);
  EXPECT_TRUE(empty.values.empty());
  EXPECT_EQ(empty.outcome, valueFalse);
}

TEST(SearchTables, MaskingUsesOnlyEvaluatedPositions) {
  FileResult file;
  size_t d = addDecisionTree(file, "(a && b) || c");
  McdcWorkRecord work = buildMcdcWorkRecord(file, file.decisions[d]);
  // c = T masks a and b; b = F masks a; a X (not evaluated) masks nothing.
  std::vector<int32_t> masked(3, 0);
  applyMasking(codes("TTT"), masked, 3, work.maskingMasks);
  EXPECT_EQ(letters(masked), "XXT");
  applyMasking(codes("TFF"), masked, 3, work.maskingMasks);
  EXPECT_EQ(letters(masked), "XFF");
  applyMasking(codes("XFF"), masked, 3, work.maskingMasks);
  EXPECT_EQ(letters(masked), "XFF");
  applyMasking(codes("FXF"), masked, 3, work.maskingMasks);
  EXPECT_EQ(letters(masked), "FXF");
}

TEST(Generator, FirstStatesFromSeedOne) {
  uint64_t state = 1;
  EXPECT_EQ(nextRandom(state), 16807u);
  EXPECT_EQ(nextRandom(state), 282475249u);
  EXPECT_EQ(nextRandom(state), 1622650073u);
  EXPECT_EQ(nextRandom(state), 984943658u);
  EXPECT_EQ(state, 984943658u);
  // The largest state stays below the modulus without overflow.
  state = 2147483646;
  EXPECT_EQ(nextRandom(state), 2147483647u - 16807u);
}

TEST(Generator, DrawUniformScalesAndRejects) {
  uint64_t state = 1;
  // Two values: scaling 1073741822, so 16806 and 282475248 give 0 and
  // 1622650072 gives 1.
  EXPECT_EQ(drawUniform(state, 0, 1), 0u);
  EXPECT_EQ(drawUniform(state, 0, 1), 0u);
  EXPECT_EQ(drawUniform(state, 0, 1), 1u);
  // Offset range: 984943657 / (2147483645 / 6) = 2.
  EXPECT_EQ(drawUniform(state, 10, 15), 12u);

  // 2^30 values: scaling 1, so 1622650072 is rejected and the next draw
  // 984943657 is taken as it is.
  state = 282475249;
  EXPECT_EQ(drawUniform(state, 0, 1073741823), 984943657u);
  EXPECT_EQ(state, 984943658u);
}

TEST(Generator, ShuffleSequences) {
  struct Case {
    std::vector<int32_t> start;
    std::vector<std::vector<int32_t>> after; // after each shuffle
  };
  for (const Case &c : {
           // Nothing to draw.
           Case{{}, {{}}},
           Case{{7}, {{7}, {7}}},
           // Even: a[1] swaps with a[draw(0, 1)]: draws 0, 0, 1.
           Case{{1, 2}, {{2, 1}, {1, 2}, {1, 2}}},
           // Odd: one draw below 6 per pair; draws 0, 0 and then 4, that is
           // swaps (1,0)(2,0), (1,0)(2,0), (1,1)(2,1).
           Case{{10, 20, 30}, {{30, 10, 20}, {20, 30, 10}, {20, 10, 30}}},
           // Even with a pair after the first swap: draw(0, 1) = 0, then
           // draw(0, 11) = 1 gives swaps (2, 0) and (3, 1).
           Case{{1, 2, 3, 4}, {{3, 4, 2, 1}}},
       }) {
    std::vector<int32_t> values = c.start;
    uint64_t state = 1;
    for (const std::vector<int32_t> &expected : c.after) {
      shuffleBase(values, state);
      EXPECT_EQ(values, expected);
    }
  }
  // A single value takes no draw.
  std::vector<int32_t> one{5};
  uint64_t state = 1;
  shuffleBase(one, state);
  EXPECT_EQ(state, 1u);
}

TEST(PrintTestVector, WritesLettersAndNewline) {
  ::testing::internal::CaptureStdout();
  printTestVector({1, 2, 3, 0});
  printTestVector({});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "F T X UNKNOWN \n\n");
}

// A chain of || is paired by the all-false base: condition k shows with
// F..F T X..X against all F. Beyond 32 conditions every condition keeps its
// own bit, so the masking of T (which masks all earlier conditions) never
// masks the condition itself.
TEST(WideDecisions, EveryConditionKeepsItsOwnBit) {
  for (size_t n : {33u, 70u}) {
    std::string expression = "c0";
    for (size_t i = 1; i < n; ++i)
      expression += " || c" + std::to_string(i);
    FileResult file;
    size_t d = addDecisionTree(file, expression);
    McdcDecisionResult result = searchDecision(file, d);
    ASSERT_EQ(result.pairs.size(), n);
    for (size_t k = 0; k < n; ++k) {
      std::string withTrue =
          std::string(k, 'F') + "T" + std::string(n - k - 1, 'X');
      EXPECT_EQ(describe(result.pairs[k]),
                withTrue + "=T " + std::string(n, 'F') + "=F")
          << "condition " << k << " of " << n;
    }
    ASSERT_EQ(result.distinctVectors.size(), n + 1);
    EXPECT_EQ(letters(result.distinctVectors[1].values), std::string(n, 'F'));
    for (size_t k = 0; k < n; ++k) {
      size_t index = k == 0 ? 0 : k + 1;
      std::string merged = std::string(n, 'F');
      merged[k] = 'T';
      EXPECT_EQ(letters(result.distinctVectors[index].values), merged);
      EXPECT_EQ(result.pairIndices[k],
                std::make_pair(static_cast<int32_t>(index), 1));
    }
  }
}

// Property: for random trees of &&, || and ! every vector found evaluates,
// in short-circuit order, to its outcome, holds X exactly where that
// evaluation reads nothing, and the two vectors of a pair differ in the
// condition and in the outcome.
struct Evaluation {
  bool value = false;
  bool readX = false;
  std::vector<bool> read;
};

bool evaluate(const FileResult &file, int32_t node,
              const std::vector<int32_t> &values, Evaluation &eval) {
  const ConditionNode &n = file.conditions[node];
  if (n.leftIndex == -1 && n.rightIndex == -1) {
    eval.read[n.number] = true;
    if (values[n.number] == valueDontCare)
      eval.readX = true;
    return values[n.number] == valueTrue;
  }
  if (n.tokenName == "OPERATOR_UNARY_NOT")
    return !evaluate(file, n.leftIndex, values, eval);
  bool left = evaluate(file, n.leftIndex, values, eval);
  if (n.tokenName == "OPERATOR_BOOLEAN_AND" && !left)
    return false;
  if (n.tokenName == "OPERATOR_BOOLEAN_OR" && left)
    return true;
  return evaluate(file, n.rightIndex, values, eval);
}

// A random tree of &&, || and "!" over the given number of leaves; the
// leaves are c0, c1 ... in order, or with 'repeats' drawn from a few names
// and the constants 0 and 1, so that names come back.
std::string randomTree(std::mt19937 &random, int leaves, int &next,
                       bool repeats = false) {
  static const char *const names[] = {"a", "b", "c", "0", "1"};
  std::string tree;
  if (leaves == 1) {
    tree = repeats ? names[random() % 5] : "c" + std::to_string(next++);
  } else {
    int left = std::uniform_int_distribution<int>(1, leaves - 1)(random);
    std::string l = randomTree(random, left, next, repeats);
    std::string r = randomTree(random, leaves - left, next, repeats);
    tree = "(" + l + (random() % 2 ? " && " : " || ") + r + ")";
  }
  if (random() % 4 == 0)
    tree = "!" + tree;
  return tree;
}

void checkVector(const FileResult &file, int32_t root, const TestVector &v,
                 const std::string &where) {
  Evaluation eval;
  eval.read.assign(v.values.size(), false);
  bool outcome = evaluate(file, root, v.values, eval);
  EXPECT_FALSE(eval.readX) << where;
  EXPECT_EQ(v.outcome, outcome ? valueTrue : valueFalse) << where;
  for (size_t p = 0; p < v.values.size(); ++p)
    EXPECT_EQ(v.values[p] == valueDontCare, !eval.read[p])
        << where << " position " << p;
}

TEST(SearchProperty, PairsFoundEvaluateAsTheyClaim) {
  std::mt19937 random(20240611);
  FileResult file;
  for (int round = 0; round < 300; ++round) {
    int leaves = std::uniform_int_distribution<int>(1, 12)(random);
    int next = 0;
    std::string expression = randomTree(random, leaves, next);
    size_t d = addDecisionTree(file, expression);
    McdcDecisionResult result = searchDecision(file, d);
    ASSERT_EQ(result.pairs.size(), static_cast<size_t>(leaves)) << expression;
    int32_t root = file.decisions[d].rootIndex;
    for (size_t k = 0; k < result.pairs.size(); ++k) {
      const IndependencePair &pair = result.pairs[k];
      if (!pair.found)
        continue;
      std::string where = expression + " condition " + std::to_string(k);
      checkVector(file, root, pair.withTrue, where + " with true");
      checkVector(file, root, pair.withFalse, where + " with false");
      EXPECT_EQ(pair.withTrue.values[k], valueTrue) << where;
      EXPECT_EQ(pair.withFalse.values[k], valueFalse) << where;
      EXPECT_NE(pair.withTrue.outcome, pair.withFalse.outcome) << where;
    }
  }
}

// Brute force over all 2^n inputs: every condition of a tree of &&, || and
// "!" has an independence pair, and every pair reported is one that real
// evaluation produces and that shows the condition's effect under masking.
struct Outcome {
  std::string masked; // the evaluated values, X where masked
  int32_t outcome;
};

// The leaves under a node are the ordinals first to last.
struct LeafRange {
  int32_t first = -1;
  int32_t last = -1;
};

std::vector<LeafRange> leafRanges(const FileResult &file) {
  std::vector<LeafRange> ranges(file.conditions.size());
  // Children follow their parents, so going backwards meets them first.
  for (size_t i = file.conditions.size(); i-- > 0;) {
    const ConditionNode &n = file.conditions[i];
    if (n.leftIndex == -1 && n.rightIndex == -1) {
      ranges[i] = {n.number, n.number};
      continue;
    }
    for (int32_t child : {n.leftIndex, n.rightIndex}) {
      if (child == -1)
        continue;
      const LeafRange &r = ranges[child];
      if (ranges[i].first == -1 || r.first < ranges[i].first)
        ranges[i].first = r.first;
      if (r.last > ranges[i].last)
        ranges[i].last = r.last;
    }
  }
  return ranges;
}

// Evaluates node under the full input and marks what is read; masked gets
// the leaves of every left operand whose right operand was evaluated and
// decided its && (false) or || (true) by itself.
bool evaluateMasking(const FileResult &file,
                     const std::vector<LeafRange> &ranges, int32_t node,
                     const std::vector<int32_t> &input, std::string &read,
                     std::string &shown) {
  const ConditionNode &n = file.conditions[node];
  if (n.leftIndex == -1 && n.rightIndex == -1) {
    read[n.number] = input[n.number] == valueTrue ? 'T' : 'F';
    shown[n.number] = read[n.number];
    return input[n.number] == valueTrue;
  }
  if (n.tokenName == "OPERATOR_UNARY_NOT")
    return !evaluateMasking(file, ranges, n.leftIndex, input, read, shown);
  bool isAnd = n.tokenName == "OPERATOR_BOOLEAN_AND";
  bool left = evaluateMasking(file, ranges, n.leftIndex, input, read, shown);
  if (left != isAnd)
    return left;
  bool right = evaluateMasking(file, ranges, n.rightIndex, input, read, shown);
  if (right != isAnd) {
    const LeafRange &masked = ranges[n.leftIndex];
    for (int32_t p = masked.first; p <= masked.last; ++p)
      shown[p] = 'X';
  }
  return right;
}

// Every evaluation the decision can take, by the values it reads (X for
// the others).
std::unordered_map<std::string, Outcome>
allEvaluations(const FileResult &file, int32_t root, size_t n) {
  std::vector<LeafRange> ranges = leafRanges(file);
  std::unordered_map<std::string, Outcome> evaluations;
  std::vector<int32_t> input(n);
  for (uint32_t bits = 0; bits < (1u << n); ++bits) {
    for (size_t p = 0; p < n; ++p)
      input[p] = (bits >> p) & 1 ? valueTrue : valueFalse;
    std::string read(n, 'X');
    std::string shown(n, 'X');
    bool value = evaluateMasking(file, ranges, root, input, read, shown);
    evaluations[read] = {shown, value ? valueTrue : valueFalse};
  }
  return evaluations;
}

// Checks every condition of the decision against all its evaluations;
// gives whether the search alone left some condition without a pair.
bool checkAgainstEvaluations(const std::string &expression) {
  FileResult file;
  size_t d = addDecisionTree(file, expression);
  McdcWorkRecord work = buildMcdcWorkRecord(file, file.decisions[d]);
  std::vector<IndependencePair> searched = searchIndependencePairs(work);
  std::vector<IndependencePair> pairs = searched;
  completeIndependencePairs(file, work, pairs);
  size_t n = work.leaves.size();
  EXPECT_EQ(pairs.size(), n) << expression;
  std::unordered_map<std::string, Outcome> evaluations =
      allEvaluations(file, file.decisions[d].rootIndex, n);
  bool completed = false;
  for (size_t k = 0; k < n && k < pairs.size(); ++k) {
    std::string where = expression + " condition " + std::to_string(k);
    const IndependencePair &pair = pairs[k];
    EXPECT_TRUE(pair.found) << where;
    if (!pair.found)
      continue;
    // What the search finds stays as it is.
    if (searched[k].found)
      EXPECT_EQ(describe(pair), describe(searched[k])) << where;
    else
      completed = true;
    auto withTrue = evaluations.find(letters(pair.withTrue.values));
    auto withFalse = evaluations.find(letters(pair.withFalse.values));
    EXPECT_NE(withTrue, evaluations.end()) << where;
    EXPECT_NE(withFalse, evaluations.end()) << where;
    if (withTrue == evaluations.end() || withFalse == evaluations.end())
      continue;
    EXPECT_EQ(pair.withTrue.outcome, withTrue->second.outcome) << where;
    EXPECT_EQ(pair.withFalse.outcome, withFalse->second.outcome) << where;
    EXPECT_NE(withTrue->second.outcome, withFalse->second.outcome) << where;
    const std::string &t = withTrue->second.masked;
    const std::string &f = withFalse->second.masked;
    EXPECT_EQ(t[k], 'T') << where;
    EXPECT_EQ(f[k], 'F') << where;
    for (size_t p = 0; p < n; ++p)
      if (p != k && t[p] != 'X' && f[p] != 'X')
        EXPECT_EQ(t[p], f[p]) << where << " position " << p;
  }
  return completed;
}

TEST(SearchProperty, EveryConditionOfLogicalOperatorsHasAValidPair) {
  // Random decisions rarely hit a condition that the bounded search misses;
  // these do (the same trees with other names would too).
  const char *const missed[] = {
      "(!(c0 || !(((c1 || c2) || c3) || (c4 && (!c5 && (c6 && ((c7 && !(c8 "
      "|| (!c9 || !(!c10 && c11)))) && c12)))))) || (!c13 || c14))",
      "((((!(a && b) || !((!1 || !c) || (a || 0))) || ((b || b) || (c || "
      "a))) || !1) || ((!0 || c) || (a || !(!b && !c))))",
      "(c0 && (((((!c1 && c2) || ((((c3 || !c4) || c5) || c6) || c7)) && (c8 "
      "&& !((!c9 || c10) || !c11))) || !(c12 && c13)) && (c14 && !c15)))",
  };
  bool completedSome = false;
  for (const char *expression : missed)
    completedSome |= checkAgainstEvaluations(expression);
  EXPECT_TRUE(completedSome);

  std::mt19937 random(1913);
  for (int round = 0; round < 300; ++round) {
    int leaves = 1 + static_cast<int>(random() % 16);
    int next = 0;
    checkAgainstEvaluations(randomTree(random, leaves, next, round % 2 == 1));
  }
}

// A condition the search leaves without a pair gets the pair built from the
// tree: the other operand of each && above it true, of each || false.
TEST(SearchProperty, MissedConditionGetsThePairOfTheTree) {
  FileResult file;
  size_t d = addDecisionTree(
      file, "(c0 && (((((!c1 && c2) || ((((c3 || !c4) || c5) || c6) || c7)) "
            "&& (c8 && !((!c9 || c10) || !c11))) || !(c12 && c13)) && (c14 "
            "&& !c15)))");
  McdcWorkRecord work = buildMcdcWorkRecord(file, file.decisions[d]);
  EXPECT_FALSE(searchIndependencePairs(work)[1].found);
  McdcDecisionResult result = searchDecision(file, d);
  // c1 decides when every other operand on its path lets it: c2 true,
  // c3 || !c4 || c5 || c6 || c7 false, c8 && !(...) true, !(c12 && c13)
  // false, c0 and c14 && !c15 true. What goes unread is X: with c1 true,
  // c2, c8-c11 and c14-c15; with c1 false, c3-c7 and c12-c13.
  EXPECT_EQ(describe(result.pairs[1]), "TTXFTFFFXXXXTTXX=F TFTXXXXXTTFTXXTF=T");
}

// The search tried the plain way: every base, every shuffle of it, every
// condition still without a pair, each candidate built, cut short and
// masked in full.
std::vector<IndependencePair> plainSearch(const McdcWorkRecord &work) {
  size_t count = work.leaves.size();
  std::vector<IndependencePair> pairs(count);
  for (size_t trues = 0; trues < count; ++trues) {
    std::vector<int32_t> base(count - 1, valueFalse);
    std::fill(base.begin(), base.begin() + trues, valueTrue);
    uint64_t state = 1;
    int tries = trues == 0 ? 1 : 10002;
    for (int t = 0; t < tries; ++t) {
      if (t > 0)
        shuffleBase(base, state);
      for (size_t k = 0; k < count; ++k) {
        if (pairs[k].found)
          continue;
        std::vector<int32_t> values = base;
        values.insert(values.begin() + k, valueTrue);
        TestVector withTrue{true, static_cast<uint32_t>(count), values,
                            valueFalse};
        TestVector withFalse = withTrue;
        withFalse.values[k] = valueFalse;
        applyShortCircuit(work, withTrue);
        applyShortCircuit(work, withFalse);
        if (isIndependencePair(withTrue, withFalse, work.maskingMasks, k))
          pairs[k] = {true, withTrue, withFalse};
      }
    }
  }
  return pairs;
}

// Whatever shortcuts the search takes, it finds the same pairs as the plain
// way; chains of one operator need the last base for some condition, and
// inner nodes that are no operator leave conditions without a pair.
TEST(SearchProperty, SameAsThePlainSearch) {
  std::vector<std::string> expressions = {
      "c0 && c1 && c2 && c3 && c4 && c5 && c6",
      "c0 || c1 || c2 || c3 || c4 || c5",
      "atomic(c0 && c1, c2) && c3 && c4 && c5",
      "(c0 && c1 && c2) || (c3 && c4 && c5) || (c6 && c7)",
  };
  std::mt19937 random(4711);
  for (int round = 0; round < 24; ++round) {
    int leaves = 2 + static_cast<int>(random() % 9);
    int next = 0;
    expressions.push_back(randomTree(random, leaves, next, round % 3 == 2));
  }
  for (const std::string &expression : expressions) {
    FileResult file;
    size_t d = addDecisionTree(file, expression);
    McdcWorkRecord work = buildMcdcWorkRecord(file, file.decisions[d]);
    std::vector<IndependencePair> fast = searchIndependencePairs(work);
    std::vector<IndependencePair> plain = plainSearch(work);
    ASSERT_EQ(fast.size(), plain.size()) << expression;
    for (size_t k = 0; k < fast.size(); ++k)
      EXPECT_EQ(describe(fast[k]), describe(plain[k]))
          << expression << " condition " << k;
  }
}

} // namespace
