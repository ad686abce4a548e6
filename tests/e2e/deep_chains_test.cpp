// Conditions of tens of thousands of && / || operands: Clang's CFG builder
// recurses once per operand, so these ran out of stack.
#include "export/controlflow_expected.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace expected;
using testsupport::plainProbe;
using testsupport::readFile;
using testsupport::runInstrumentMcdc;
using testsupport::runQuillon;
using testsupport::TempDir;

namespace {

const int kOperands = 20000;

struct Chain {
  const char *op;
  const char *compare;
  // Whether a true operand ends the chain (||) or a false one (&&).
  bool endsOnTrue;
};

// GoogleTest prints the parameter into ctest's test names.
void PrintTo(const Chain &chain, std::ostream *out) { *out << chain.op; }

class DeepChain : public testing::TestWithParam<Chain> {};

std::string leaf(const Chain &chain, int i) {
  return "x " + std::string(chain.compare) + " " + std::to_string(i);
}

// int pick(int x) { if (x == 0 || x == 1 || ...) return 1; return 0; }
std::string source(const Chain &chain) {
  std::string text = "int pick(int x) {\n  if (" + leaf(chain, 0);
  for (int i = 1; i < kOperands; ++i)
    text += "\n      " + std::string(chain.op) + " " + leaf(chain, i);
  return text + ")\n    return 1;\n  return 0;\n}\n";
}

TEST_P(DeepChain, EcaExportsEveryLeafOfTheControlFlow) {
  TempDir dir;
  dir.write("chain.c", source(GetParam()));
  auto run = runQuillon({"eca", "--export-cfg", "chain.c", "-o", "chain.eca"},
                        dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  // The tree is left-nested: all operators come first in pre-order, so
  // leaf i has index n - 1 + i. Each leaf leads to the next on the outcome
  // that doesn't end the chain; the last leads to no further condition.
  std::vector<Value> elements;
  for (int i = 0; i < kOperands; ++i) {
    Value linked = condition(0, kOperands - 1 + i);
    if (i + 1 == kOperands)
      elements.push_back(element(i, linked));
    else if (GetParam().endsOnTrue)
      elements.push_back(element(i, linked, outcomes(-1, i + 1)));
    else
      elements.push_back(element(i, linked, outcomes(i + 1, -1)));
  }
  Value structure = array(std::move(elements));
  // The structure array of the only function, at its depth in the file.
  std::string expected =
      "\"structure\" : " + structure.render(structure, 3) + "\n\t\t}\n\t]\n}\n";
  std::string document = readFile(dir.file("chain.eca"));
  ASSERT_GE(document.size(), expected.size());
  EXPECT_EQ(document.substr(document.size() - expected.size()), expected);
}

TEST_P(DeepChain, InstrumentProbesEveryLeaf) {
  TempDir dir;
  dir.write("chain.c", source(GetParam()));
  auto run = runInstrumentMcdc(dir, {"chain.c", "-o", "out.c"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string expected =
      "int pick(int x) {\n  if (" + plainProbe(leaf(GetParam(), 0));
  for (int i = 1; i < kOperands; ++i)
    expected += "\n      " + std::string(GetParam().op) + " " +
                plainProbe(leaf(GetParam(), i));
  expected += ")\n    return 1;\n  return 0;\n}\n";
  EXPECT_EQ(readFile(dir.file("out.c")), expected);
}

INSTANTIATE_TEST_SUITE_P(Operators, DeepChain,
                         testing::Values(Chain{"||", "==", true},
                                         Chain{"&&", "!=", false}),
                         [](const testing::TestParamInfo<Chain> &info) {
                           return info.param.endsOnTrue ? "Or" : "And";
                         });

} // namespace
