/*
 * Checks how the collector splits a condition into a tree of nodes, which casts it strips or
 * keeps, and how it tags calls and constants. Most tests are tables: each row is wrapped into a
 * small source text and run through collect, and the file's first decision is compared with what
 * the row expects. Tree rows list the nodes in pre-order with indices relative to the root, so a
 * new row has to be numbered that way. Further tests cover reports under diag, absolute indices,
 * atomic builtins and source with errors.
 */
#include "collect_support.h"

#include <gtest/gtest.h>

#include <set>

using namespace quillon;
using namespace collectsupport;

namespace {

// Tokens of the operators that split a condition. Comparisons carry a token as well, such as
// OPERATOR_GREATER, but stay leaves.
const char *const AND = "OPERATOR_BOOLEAN_AND";
const char *const OR = "OPERATOR_BOOLEAN_OR";
const char *const NOT = "OPERATOR_UNARY_NOT";

// Declares every name the table's conditions use. x and p are no booleans, so as whole conditions
// they come wrapped in an implicit conversion. The if is the only decision unless the condition
// holds a ?: itself.
std::string cxxIf(const std::string &condition) {
  return "bool f();\n"
         "void t(bool a, bool b, bool d, bool u, bool v, bool w, int x,\n"
         "       int *p) {\n"
         "  if (" +
         condition + ") {}\n}\n";
}

struct TreeCase {
  const char *condition;
  std::vector<NodeRow> rows;
  // A call deeper inside a leaf counts, as in f() + 1 > 0, but one under an explicit cast does
  // not, so (int)f() > 0 has an empty set.
  std::set<int32_t> callLeaves; // relative indices tagged "CALL"
  bool reportedUnknown;         // "Unknown AST node:" under diag
};

TEST(ConditionTree, NodesInPreOrderWithTokensTagsAndReports) {
  // In "a && b && d" the operator groups to the left: the outer && is 0, the inner one 1 with a
  // and b at 2 and 3, and d comes last at 4, so the root's children are 1 and 4. A ! has its
  // operand on the left and -1 on the right.
  const TreeCase cases[] = {
      {"a && b",
       {{"&&", AND, -1, 1, 2}, {"a", "", 0, -1, -1}, {"b", "", 0, -1, -1}},
       {},
       false},
      {"a && b && d",
       {{"&&", AND, -1, 1, 4},
        {"&&", AND, 0, 2, 3},
        {"a", "", 1, -1, -1},
        {"b", "", 1, -1, -1},
        {"d", "", 0, -1, -1}},
       {},
       false},
      {"!(u || v) && w",
       {{"&&", AND, -1, 1, 5},
        {"!", NOT, 0, 2, -1},
        {"||", OR, 1, 3, 4},
        {"u", "", 2, -1, -1},
        {"v", "", 2, -1, -1},
        {"w", "", 0, -1, -1}},
       {},
       false},
      // Parentheses and casts around the whole condition are stripped.
      {"((a || b))",
       {{"||", OR, -1, 1, 2}, {"a", "", 0, -1, -1}, {"b", "", 0, -1, -1}},
       {},
       false},
      {"a || (d && x == 1)",
       {{"||", OR, -1, 1, 2},
        {"a", "", 0, -1, -1},
        {"&&", AND, 0, 3, 4},
        {"d", "", 2, -1, -1},
        {"x == 1", "OPERATOR_EQUAL", 2, -1, -1}},
       {},
       false},
      {"x > 0", {{"x > 0", "OPERATOR_GREATER", -1, -1, -1}}, {}, false},
      {"p", {{"p", "", -1, -1, -1}}, {}, false},
      {"(bool)x", {{"x", "", -1, -1, -1}}, {}, false},
      // A cast that can change the truth of its operand (to a narrower
      // integer) is the leaf, written or implicit around it; one that can't
      // is stripped like the conversion to bool.
      {"!static_cast<char>(x)",
       {{"!", NOT, -1, 1, -1}, {"static_cast<char>(x)", "", 0, -1, -1}},
       {},
       false},
      {"char(x)", {{"char(x)", "", -1, -1, -1}}, {}, false},
      {"(long)x", {{"x", "", -1, -1, -1}}, {}, false},
      {"!(char)(x > 0)",
       {{"!", NOT, -1, 1, -1}, {"x > 0", "OPERATOR_GREATER", 0, -1, -1}},
       {},
       false},
      // An explicit cast under && stays a leaf; around a variable it is a
      // known leaf, around a call it is not.
      {"a && (bool)b",
       {{"&&", AND, -1, 1, 2},
        {"a", "", 0, -1, -1},
        {"(bool)b", "", 0, -1, -1}},
       {},
       false},
      {"a && (bool)f()",
       {{"&&", AND, -1, 1, 2},
        {"a", "", 0, -1, -1},
        {"(bool)f()", "", 0, -1, -1}},
       {},
       true},
      {"f() + 1 > 0",
       {{"f() + 1 > 0", "OPERATOR_GREATER", -1, -1, -1}},
       {0},
       false},
      // The right operand is searched as well.
      {"0 < f()", {{"0 < f()", "OPERATOR_LESS", -1, -1, -1}}, {0}, false},
      {"(int)f() > 0",
       {{"(int)f() > 0", "OPERATOR_GREATER", -1, -1, -1}},
       {},
       false},
      {"!f()", {{"!", NOT, -1, 1, -1}, {"f()", "", 0, -1, -1}}, {1}, false},
      {"a && f()",
       {{"&&", AND, -1, 1, 2}, {"a", "", 0, -1, -1}, {"f()", "", 0, -1, -1}},
       {2},
       false},
      {"-x", {{"-x", "", -1, -1, -1}}, {}, false},
      {"p[0]", {{"p[0]", "", -1, -1, -1}}, {}, false},
      {"x ? a : b", {{"x ? a : b", "", -1, -1, -1}}, {}, false},
      {"1", {{"1", "LITERAL", -1, -1, -1}}, {}, false},
      {"!0", {{"!", NOT, -1, 1, -1}, {"0", "LITERAL", 0, -1, -1}}, {}, false},
      // Not a leaf class of its own: reported.
      {"sizeof(x)", {{"sizeof (x)", "", -1, -1, -1}}, {}, true},
  };
  for (const TreeCase &c : cases) {
    Options options;
    // On for every row, so that the rows with false also prove that no report was printed.
    options.diag = true;
    Collected run = collect(cxxIf(c.condition), options);
    SCOPED_TRACE(c.condition);
    const FileResult &file = run.main();
    // A conditional operator in the condition is a decision of its own,
    // recorded after the if.
    ASSERT_GE(file.decisionCount(), 1u);
    const DecisionRecord &decision = file.decisionAt(0);
    EXPECT_EQ(decision.kind, kindIfThen);
    expectTree(file, decision, c.rows);
    // Goes over operators as well as leaves, so a tag on the wrong node fails too.
    for (int32_t k = 0; k < decision.nodeCount; ++k) {
      const ConditionNode &node = file.conditionAt(decision.rootIndex + k);
      bool tagged = node.tags.count(tagKeyCall) == 1;
      EXPECT_EQ(tagged, c.callLeaves.count(k) == 1) << "node " << k;
      // at throws when the key is missing, so the text is read for tagged nodes only.
      if (tagged)
        EXPECT_STREQ(node.tags.at(tagKeyCall), "CALL");
    }
    EXPECT_EQ(run.out.find("Unknown AST node:\n") != std::string::npos,
              c.reportedUnknown)
        << run.out;
    // The snippets compile without errors, so no row may clear this flag.
    EXPECT_TRUE(run.results.astValid);
  }
}

// Runs the same condition without and with diag. The exact comparison of the output also proves
// that the one unknown leaf is reported once.
TEST(ConditionTree, UnknownNodesAreReportedOnlyUnderDiag) {
  Collected quiet = collect(cxxIf("a && (bool)f()"));
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  Options options;
  options.diag = true;
  Collected loud = collect(cxxIf("a && (bool)f()"), options);
  EXPECT_EQ(loud.out, "Unknown AST node:\n");
  // The dump of the cast goes to standard error.
  EXPECT_NE(loud.err.find("CStyleCastExpr"), std::string::npos) << loud.err;
}

// The other tests look at a file's first decision, whose root is 0, where absolute and relative
// indices are the same. Here c takes index 0, so the tree of the while starts at 1 and fills 1 to
// 4, five nodes in all.
TEST(ConditionTree, IndicesAreAbsoluteInTheFile) {
  Collected run = collect("void t(bool a, bool b, bool c) {\n"
                          "  if (c) {}\n"
                          "  while (a || !b) {}\n"
                          "}\n");
  const FileResult &file = run.main();
  ASSERT_EQ(file.decisionCount(), 2u);
  EXPECT_EQ(file.decisionAt(0).rootIndex, 0);
  EXPECT_EQ(file.decisionAt(0).nodeCount, 1);
  const DecisionRecord &loop = file.decisionAt(1);
  EXPECT_EQ(loop.rootIndex, 1);
  // Asserted, because the reads below go up to index 4.
  ASSERT_EQ(file.conditionCount(), 5u);
  // || at 1 with a at 2 and ! at 3, b at 4 under the !.
  EXPECT_EQ(file.conditionAt(1).parentIndex, -1);
  EXPECT_EQ(file.conditionAt(1).leftIndex, 2);
  EXPECT_EQ(file.conditionAt(1).rightIndex, 3);
  EXPECT_EQ(file.conditionAt(2).parentIndex, 1);
  EXPECT_EQ(file.conditionAt(3).parentIndex, 1);
  EXPECT_EQ(file.conditionAt(3).leftIndex, 4);
  EXPECT_EQ(file.conditionAt(3).rightIndex, -1);
  EXPECT_EQ(file.conditionAt(4).parentIndex, 3);
}

// Which conversions keep the truth of their operand, from the types: those
// that do are stripped from the condition, the others are its leaf.
TEST(ConditionTree, CastsThatCanChangeTheTruthAreTheLeaf) {
  // token comes last and has a default, so that rows whose leaf has no operator can leave it out.
  struct Row {
    bool cxx;
    const char *condition;
    const char *leaf;
    const char *token = "";
  };
  // A cast stays when a true operand can come out false: (char)n turns 256 into 0, (int)d turns
  // 0.5 into 0, and (float)d can round a tiny value to 0. No nonzero long becomes 0 as a float, so
  // (float)l is stripped. (int)p can lose the high bits of a pointer, while (long)p expects a
  // target whose long is as wide as a pointer. dynamic_cast can turn a non-null pointer into null;
  // the upcast to B * can't.
  const Row rows[] = {
      {false, "(char)n", "(char)n"},
      {false, "(short)l", "(short)l"},
      {false, "(unsigned)n", "n"},
      {false, "(int)u", "u"},
      {false, "(long)s", "s"},
      // A value that is 0 or 1 keeps its truth in any integer.
      {false, "(char)(n == 256)", "n == 256", "OPERATOR_EQUAL"},
      {false, "(char)b", "b"},
      {false, "(int)d", "(int)d"},
      {false, "(double)n", "n"},
      {false, "(float)l", "l"},
      {false, "(float)d", "(float)d"},
      {false, "(double)f", "f"},
      {false, "(double)e", "(double)e"},
      {false, "(_Bool)d", "d"},
      {false, "(long)p", "p"},
      {false, "(int)p", "(int)p"},
      {false, "(char *)p", "p"},
      {false, "(int *)n", "n"},
      {true, "static_cast<unsigned char>(n)", "static_cast<unsigned char>(n)"},
      {true, "static_cast<long>(n)", "n"},
      {true, "dynamic_cast<D *>(bp)", "dynamic_cast<D *>(bp)"},
      {true, "static_cast<B *>(dp)", "dp"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.condition);
    // B needs a virtual function, or the dynamic_cast from B * would not compile.
    std::string code =
        row.cxx ? "struct B { virtual ~B(); };\nstruct D : B {};\n"
                  "void t(int n, B *bp, D *dp) {\n"
                : "void t(int n, unsigned u, long l, short s, double d, "
                  "float f,\n       long double e, int *p, _Bool b) {\n";
    code += "  if (" + std::string(row.condition) + ") {}\n}\n";
    Options options;
    options.cxx = row.cxx;
    Collected run = collect(code, options);
    const FileResult &file = run.main();
    ASSERT_EQ(file.decisionCount(), 1u);
    // The single row checks the node count as well: a stripped cast must leave no node of its own
    // behind.
    expectTree(file, file.decisionAt(0), {{row.leaf, row.token, -1, -1, -1}});
  }
}

// In C the results of <, ! and || are int, so the tree must not depend on operands of a boolean
// type. In pre-order || is 0, ! is 1, a < b is 2 and c is 3.
TEST(ConditionTree, CConditionsAreIntegers) {
  Collected run = collectC("void t(int a, int b, int c) {\n"
                           "  if (!(a < b) || c) {}\n"
                           "}\n");
  const FileResult &file = run.main();
  ASSERT_EQ(file.decisionCount(), 1u);
  expectTree(file, file.decisionAt(0),
             {{"||", OR, -1, 1, 3},
              {"!", NOT, 0, 2, -1},
              {"a < b", "OPERATOR_LESS", 1, -1, -1},
              {"c", "", 0, -1, -1}});
}

// An atomic builtin's boolean operands, in stored order, as a tree: beyond
// two, a further node of the builtin holds the next operand on its left and
// the rest on its right, so none is left out.
TEST(ConditionTree, AtomicBuiltinKeepsEveryBooleanOperandLinked) {
  Options options;
  options.diag = true;
  struct Case {
    bool cxx;
    const char *code;
    const char *call;
    // The boolean arguments in the order Clang stores them, not the order of the source: the first
    // case passes d, a < b, a > b but lists d last. Pointers and the constant 0 are left out.
    std::vector<std::string> operands;
  } cases[] = {
      // Stored: pointer, order, expected, failure order, desired.
      {false,
       "_Atomic(_Bool) x; _Bool e;\n"
       "void t(_Bool d, int a, int b) {\n"
       "  if (__c11_atomic_compare_exchange_strong(&x, &e, d, a < b, a > b))\n"
       "    ;\n"
       "}\n",
       "__c11_atomic_compare_exchange_strong(&x, &e, d, a < b, a > b)",
       {"a < b", "a > b", "d"}},
      // Stored: pointer, order, expected, failure order, desired, weak.
      {true,
       "void t(int a, int b, bool w) {\n"
       "  int v = 0, e = 0;\n"
       "  if (__atomic_compare_exchange_n(&v, &e, a < b, w, a > b, 0))\n"
       "    ;\n"
       "}\n",
       "__atomic_compare_exchange_n(&v, &e, a < b, w, a > b, 0)",
       {"a > b", "a < b", "w"}},
      // Two boolean operands need no further node.
      {true,
       "void t(int a, int b) {\n"
       "  int v = 0, e = 0;\n"
       "  if (__atomic_compare_exchange_n(&v, &e, a < b, 0, a > b, 0))\n"
       "    ;\n"
       "}\n",
       "__atomic_compare_exchange_n(&v, &e, a < b, 0, a > b, 0)",
       {"a > b", "a < b"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.call);
    options.cxx = c.cxx;
    Collected run = collect(c.code, options);
    const FileResult &file = run.main();
    ASSERT_EQ(file.decisionCount(), 1u);
    // Derives the token from the text, which works because each operand is a single < or >
    // comparison or a plain variable.
    auto leaf = [](const std::string &text, int32_t parent) {
      return NodeRow{text,
                     text.find('<') != std::string::npos   ? "OPERATOR_LESS"
                     : text.find('>') != std::string::npos ? "OPERATOR_GREATER"
                                                           : "",
                     parent, -1, -1};
    };
    const std::vector<std::string> &ops = c.operands;
    // Three operands make five nodes: root 0 holds the first operand at 1 and a second node of the
    // call at 2, which holds the others at 3 and 4. Only the shapes for two and three operands are
    // written out, so a case with more needs a branch of its own.
    if (ops.size() == 2)
      expectTree(file, file.decisionAt(0),
                 {{c.call, "", -1, 1, 2}, leaf(ops[0], 0), leaf(ops[1], 0)});
    else
      expectTree(file, file.decisionAt(0),
                 {{c.call, "", -1, 1, 2},
                  leaf(ops[0], 0),
                  {c.call, "", 0, 3, 4},
                  leaf(ops[1], 2),
                  leaf(ops[2], 2)});
    // With diag on, an empty output shows that neither the builtin nor its operands were reported
    // as unknown.
    EXPECT_EQ(run.out, "");
  }
}

// Clang keeps a call to an undeclared function in the AST as a recovery expression, so the
// decision is still collected, and the cleared flag is what tells that the source had an error
// there.
TEST(ConditionTree, RecoveryExpressionClearsAstValid) {
  const char *const cases[] = {
      "void t(bool a) { if (a && undeclared(1)) {} }",
      "void t(bool a) { while (nothing(2)) {} }",
      "void t(bool a) { if (!missing(a)) {} }",
  };
  for (const char *code : cases) {
    Collected run = collect(code);
    SCOPED_TRACE(code);
    ASSERT_EQ(run.main().decisionCount(), 1u);
    EXPECT_FALSE(run.results.astValid);
  }
  // The counterpart: without an error the flag has to stay set, or the checks above would prove
  // little.
  Collected clean = collect("void t(bool a) { if (a) {} }");
  EXPECT_TRUE(clean.results.astValid);
}

// code is a whole statement and not just a condition, since loops and a switch are covered too.
struct ConstCase {
  const char *code;
  bool constant;
};

// The tag follows the form of the condition, not its value: literals, the constant N, and !, &&
// and || over them qualify, whereas 1 == 1 and -1 do not, though their truth is fixed. One operand
// that is no constant, as in 1 && x, is enough to lose the tag. A switch gets none even on a
// literal.
TEST(ConstantCondition, TaggedOnlyWhenBuiltFromConstants) {
  const ConstCase cases[] = {
      {"if (1) {}", true},
      {"while (true) {}", true},
      {"while (!0) {}", true},
      {"if (1 && true) {}", true},
      {"if ((1)) {}", true},
      {"if (0 || 'a') {}", true},
      {"if (1.5) {}", true},
      {"do {} while (1);", true},
      {"for (; 1;) {}", true},
      {"if (N) {}", true},
      {"if (!N || false) {}", true},
      {"if (1 == 1) {}", false},
      {"if (x) {}", false},
      {"if (1 && x) {}", false},
      {"if (!x) {}", false},
      {"if (-1) {}", false},
      // An explicit cast under && is not looked through.
      {"if (1 && (bool)1) {}", false},
      {"switch (1) { case 1: break; }", false},
  };
  for (const ConstCase &c : cases) {
    // N is a constant with a known value and x a parameter, so "if (N)" and "if (x)" differ only
    // in what the name refers to.
    std::string code =
        std::string("const int N = 3;\nvoid t(int x) {\n  ") + c.code + "\n}\n";
    Collected run = collect(code);
    SCOPED_TRACE(c.code);
    ASSERT_EQ(run.main().decisionCount(), 1u);
    const DecisionRecord &decision = run.main().decisionAt(0);
    // Compares the count in both directions, so a tag on a row marked false fails as well.
    EXPECT_EQ(decision.tags.count(tagKeyConst), c.constant ? 1u : 0u);
    if (c.constant)
      EXPECT_STREQ(decision.tags.at(tagKeyConst), "CONST");
  }
}

} // namespace
