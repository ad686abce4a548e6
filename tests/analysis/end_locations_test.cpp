// The kept begins and ends must be Clang's own, node for node, in whatever
// order the nodes are asked about: from the outside in (as the matches come),
// from the inside out, and asked twice.
#include "analysis/end_locations.h"

#include "clang/AST/RecursiveASTVisitor.h"
#include "clang/Tooling/Tooling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace clang;
using quillon::EndLocations;

namespace {

// Every statement of the unit, outer ones before the ones inside them.
class AllStatements : public RecursiveASTVisitor<AllStatements> {
public:
  // Without this the body of get<3>() in the cases would not be reached, only the template as
  // written.
  bool shouldVisitTemplateInstantiations() const { return true; }
  // Nodes that Clang adds itself, such as implicit casts, also have begins and ends to be
  // compared.
  bool shouldVisitImplicitCode() const { return true; }
  bool VisitStmt(Stmt *stmt) {
    // A node is visited before its children, so found lists parents first and its reverse lists
    // children first. Returning true keeps the traversal going.
    found.push_back(stmt);
    return true;
  }
  std::vector<const Stmt *> found;
};

enum class Order { OutsideIn, InsideOut };

// One source to parse. The name appears only in failure messages; cxx chooses between C++17 and
// GNU C11.
struct Case {
  const char *name;
  bool cxx;
  std::string code;
};

// The file name has to fit the -std option, since Clang takes the language from the extension. The
// returned unit owns the nodes, so pointers to them last only as long as it does.
std::unique_ptr<ASTUnit> parse(const Case &c) {
  std::vector<std::string> args = {c.cxx ? "-std=c++17" : "-std=gnu11",
                                   "-Wno-everything"};
  return tooling::buildASTFromCodeWithArgs(c.code, args,
                                           c.cxx ? "input.cc" : "input.c");
}

// Asks for every node in the given order, twice, and compares each answer
// with Clang's. Returns the number of nodes compared.
size_t expectClangEnds(const Case &c, Order order) {
  std::unique_ptr<ASTUnit> ast = parse(c);
  EXPECT_TRUE(ast);
  // An ASSERT cannot be used in a function that returns a value. The 0 makes the callers' check on
  // the count fail as well.
  if (!ast)
    return 0;
  AllStatements all;
  all.TraverseAST(ast->getASTContext());
  std::vector<const Stmt *> nodes = all.found;
  if (order == Order::InsideOut)
    std::reverse(nodes.begin(), nodes.end());
  EndLocations &ends = EndLocations::of(ast->getASTContext());
  // In the second round every node has been asked about before, so the answers that were kept are
  // compared too.
  for (int round = 0; round < 2; ++round) {
    for (const Stmt *stmt : nodes) {
      EXPECT_EQ(ends.endOf(stmt), stmt->getEndLoc())
          << c.name << ": " << stmt->getStmtClassName();
      EXPECT_EQ(ends.beginOf(stmt), stmt->getBeginLoc())
          << c.name << ": " << stmt->getStmtClassName();
      EXPECT_EQ(ends.rangeOf(stmt), stmt->getSourceRange())
          << c.name << ": " << stmt->getStmtClassName();
    }
  }
  // Counts each listed node once, not once per round.
  return nodes.size();
}

// Depth 2 gives x == 0 ? 0 : x == 1 ? 1 : -1. Each further conditional is the last operand of the
// one before, so all of them end at the same final token.
std::string ternaryChain(int depth) {
  std::string code = "int pick(int x) {\n  return\n";
  for (int i = 0; i < depth; ++i)
    code +=
        "    x == " + std::to_string(i) + " ? " + std::to_string(i) + " :\n";
  return code + "    -1;\n}\n";
}

// The first if has no else before it, so depth must be at least 1 when finalElse is set. All ifs
// of the chain share one end, which is the closing brace with finalElse and the last assignment
// without it.
std::string elseIfChain(int depth, bool finalElse) {
  std::string code = "int pick(int x) {\n  int r = 0;\n";
  for (int i = 0; i < depth; ++i)
    code += std::string(i ? "  else " : "  ") +
            "if (x == " + std::to_string(i) + ") r = " + std::to_string(i) +
            ";\n";
  if (finalElse)
    code += "  else { r = -1; }\n";
  return code + "  return r;\n}\n";
}

// if (x == 0 op x == 1 op ...): each operator begins where its left
// operand does.
std::string logicalChain(int length, const char *op) {
  // The first comparison is written here and the loop starts at 1, so length is the number of
  // comparisons. The operators group to the left, which nests the chain through its left operands.
  std::string code = "int pick(int x) {\n  if (x == 0";
  for (int i = 1; i < length; ++i)
    code += std::string("\n      ") + op + " x == " + std::to_string(i);
  return code + ")\n    return 1;\n  return 0;\n}\n";
}

const std::vector<Case> &cases() {
  // Built on the first call and kept, so the returned reference stays valid.
  // NothingIsKeptFromAnEarlierUnit uses the entry at index 1, so the order of the first entries
  // matters.
  static const std::vector<Case> all = {
      {"nested conditionals", false, ternaryChain(40)},
      {"else-if chain ending in else", false, elseIfChain(30, true)},
      {"else-if chain ending in if", false, elseIfChain(30, false)},
      {"&& chain", false, logicalChain(40, "&&")},
      {"|| chain", false, logicalChain(40, "||")},
      {"mixed chain with a postfix operand", false,
       "int f(int a, int b) { return a++ && b-- || !a-- && (b || a++); }"},
      {"prefix and postfix operators", false,
       "int f(int x) { int y = - - ~ !x; y = -x++ + --x; return y--; }"},
      {"casts and assignments", false,
       "long f(int a, int b, int c) {\n"
       "  a += b -= c *= (int)(long)(short)a;\n"
       "  a = b = c = (a, b);\n"
       "  return (long)-a;\n"
       "}\n"},
      {"return without a value, empty else", false,
       "void f(int a) { if (a) return; else ; }"},
      {"GNU conditional without middle operand", false,
       "int f(int a, int b) { return a ?: b ?: a ? b : a; }"},
      {"ends in macros", false,
       "#define PICK(c, a, b) ((c) ? (a) : (b))\n"
       "#define LAST b ? a : -b\n"
       "int f(int a, int b) {\n"
       "  if (a) return PICK(a, b, a);\n"
       "  else if (b) return a ? a : LAST;\n"
       "  return a ? PICK(b, a, b) : b;\n"
       "}\n"},
      {"temporaries and constants", true,
       "struct S { S(); ~S(); bool ok() const; };\n"
       "bool use(const S &s);\n"
       "template <int N> int get() { return N; }\n"
       "bool f(int x) {\n"
       "  switch (x) { case 1 + 2: return use(S()) ? true : use(S());\n"
       "               default: break; }\n"
       "  if constexpr (sizeof(int) > 2) return S().ok() && !S().ok();\n"
       "  return get<3>() ? x > 0 : !use(S{});\n"
       "}\n"},
      {"labels and attributes", true,
       "int f(int x) {\n"
       "again:\n"
       "  switch (x) { case 0: x = 1; [[fallthrough]]; default: ++x; }\n"
       "  if (x < 3) goto again;\n"
       "  return x > 1 ? x : -x;\n"
       "}\n"},
  };
  return all;
}

TEST(EndLocations, AgreeWithClangAskedFromTheOutsideIn) {
  for (const Case &c : cases())
    EXPECT_GT(expectClangEnds(c, Order::OutsideIn), 0u) << c.name;
}

TEST(EndLocations, AgreeWithClangAskedFromTheInsideOut) {
  for (const Case &c : cases())
    EXPECT_GT(expectClangEnds(c, Order::InsideOut), 0u) << c.name;
}

// Each of the 3000 levels adds more than one node, so a count above 3000 shows that the nest was
// really walked to its depth.
TEST(EndLocations, DeepNestsAgreeAtEveryLevel) {
  const Case deep[] = {{"ternary", false, ternaryChain(3000)},
                       {"else-if", false, elseIfChain(3000, true)},
                       {"&& chain", false, logicalChain(3000, "&&")}};
  for (const Case &c : deep)
    EXPECT_GT(expectClangEnds(c, Order::OutsideIn), 3000u) << c.name;
}

// The next unit's nodes may take the freed nodes' addresses; they must not
// take their ends.
TEST(EndLocations, NothingIsKeptFromAnEarlierUnit) {
  for (const Case &c : cases()) {
    // A long else-if chain, to have many nodes whose ends are kept before the unit goes away.
    std::unique_ptr<ASTUnit> earlier = parse(cases()[1]);
    ASSERT_TRUE(earlier);
    AllStatements all;
    all.TraverseAST(earlier->getASTContext());
    for (const Stmt *stmt : all.found)
      EndLocations::of(earlier->getASTContext()).endOf(stmt);
    // The unit must be freed before the next one is parsed inside expectClangEnds; while it is
    // alive its addresses cannot be used again and the test would show nothing.
    earlier.reset();
    EXPECT_GT(expectClangEnds(c, Order::InsideOut), 0u) << c.name;
  }
}

} // namespace
