#include "analysis/matchers.h"
#include "collect_support.h"

#include "clang/AST/ParentMapContext.h"
#include "clang/AST/RecursiveASTVisitor.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace quillon;
using namespace collectsupport;

namespace {

const MatcherSet &m = matcherSet();

TEST(MatcherSet, OneObjectForTheProgram) {
  EXPECT_EQ(&matcherSet(), &matcherSet());
}

TEST(MatcherSet, ForWithoutConditionIsNoDecision) {
  EXPECT_TRUE(
      matchStatements(m.decisionMatcher, "void t() { for (;;) { break; } }")
          .empty());
  std::vector<Bindings> found =
      matchStatements(m.decisionMatcher, "void t(int n) { for (; n;) {} }");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], (Bindings{{"for", "ForStmt"}}));
}

TEST(MatcherSet, StatementKindsAreBoundByTheirNames) {
  std::vector<Bindings> found =
      matchStatements(m.decisionMatcher, "void t(int x, bool a, bool b) {\n"
                                         "  if (a) {}\n"
                                         "  while (a) {}\n"
                                         "  do {} while (b);\n"
                                         "  switch (x) { case 1: break; }\n"
                                         "}\n");
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0], (Bindings{{"if", "IfStmt"}}));
  EXPECT_EQ(found[1], (Bindings{{"while", "WhileStmt"}}));
  EXPECT_EQ(found[2], (Bindings{{"do", "DoStmt"}}));
  EXPECT_EQ(found[3], (Bindings{{"switch", "SwitchStmt"}}));
}

TEST(MatcherSet, HeadersOnlyWithIncludesAndNeverSystemHeaders) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"inc.h", "inline void h(bool a) { if (a) {} }\n"},
      {"sys/s.h", "inline void s(bool a) { if (a) {} }\n"}};
  const std::string code = "#include \"inc.h\"\n"
                           "#include <s.h>\n"
                           "void t(bool c) { while (c) {} }\n";
  const std::vector<std::string> args = {"-isystem", "sys"};
  std::vector<Bindings> mainOnly =
      matchStatements(m.decisionMatcher, code, true, args, files);
  ASSERT_EQ(mainOnly.size(), 1u);
  EXPECT_EQ(mainOnly[0], (Bindings{{"while", "WhileStmt"}}));
  std::vector<Bindings> withHeaders =
      matchStatements(m.decisionMatcherWithIncludes, code, true, args, files);
  ASSERT_EQ(withHeaders.size(), 2u);
  EXPECT_EQ(withHeaders[0], (Bindings{{"if", "IfStmt"}}));
  EXPECT_EQ(withHeaders[1], (Bindings{{"while", "WhileStmt"}}));
}

TEST(MatcherSet, WrittenTemplateOnceInstantiationsNever) {
  const std::string code = "template <class T> void f(T a, T b) {\n"
                           "  if (a < b) {}\n"
                           "}\n"
                           "void g() { f(1, 2); f(1.0, 2.0); }\n";
  std::vector<Bindings> found = matchStatements(m.decisionMatcher, code);
  int ifs = 0;
  for (const Bindings &b : found)
    ifs += b.count("if");
  EXPECT_EQ(ifs, 1);
  EXPECT_EQ(found.size(), 3u); // the if and the two calls
}

std::multiset<std::string> boundAs(const std::vector<Bindings> &found,
                                   const std::string &id) {
  std::multiset<std::string> result;
  for (const Bindings &b : found)
    if (b.count(id))
      result.insert(b.at(id));
  return result;
}

TEST(MatcherSet, FunctionMatchers) {
  // The written template, its instantiation f<int> and g; nothing from the
  // system header for the main-file variant, everything for the other.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"sys/s.h", "void s();\n"}};
  const std::vector<std::string> args = {"-isystem", "sys"};
  const std::string code = "#include <s.h>\n"
                           "template <class T> void f(T) {}\n"
                           "void g() { f(1); }\n";
  EXPECT_EQ(
      boundAs(matchDeclarations(m.functionMatcher, code, true, args, files),
              "function"),
      (std::multiset<std::string>{"FunctionDecl f", "FunctionDecl f",
                                  "FunctionDecl g"}));
  std::multiset<std::string> all = boundAs(
      matchDeclarations(m.functionMatcherWithIncludes, code, true, args, files),
      "function");
  EXPECT_EQ(all.count("FunctionDecl s"), 1u);
  EXPECT_EQ(all.count("FunctionDecl f"), 2u);
  EXPECT_EQ(all.count("FunctionDecl g"), 1u);
}

struct VarCase {
  const char *code;
  bool cxx;
  std::multiset<std::string> matched;
};

TEST(MatcherSet, BooleanVariablesByTheirPrintedType) {
  const VarCase cases[] = {
      {"void t(int x) { bool b = x; }", true, {"VarDecl b"}},
      {"void t(int x) { _Bool b = x; }", false, {"VarDecl b"}},
      {"void t(int x) { const bool b = x; }", true, {}},
      {"typedef bool flag; void t(int x) { flag b = x; }", true, {}},
      {"void t(bool p) {}", true, {"ParmVarDecl p"}},
      {"bool g; void t() { bool *q = &g; }", true, {"VarDecl g"}},
  };
  for (const VarCase &c : cases)
    EXPECT_EQ(boundAs(matchDeclarations(m.booleanVarDeclMatcher, c.code, c.cxx),
                      "booleanVarDecl"),
              c.matched)
        << c.code;
}

TEST(MatcherSet, ConditionalOperators) {
  std::vector<Bindings> found =
      matchStatements(m.decisionMatcher, "int t(int c, int a, int b) {\n"
                                         "  if (c ? a : b) {}\n"
                                         "  return a ?: b;\n"
                                         "}\n");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (Bindings{{"if", "IfStmt"}}));
  EXPECT_EQ(found[1], (Bindings{{"ternary", "ConditionalOperator"}}));
}

TEST(MatcherSet, ReturnedLogicalOperatorIsBoundOnTheOutermostNode) {
  std::vector<Bindings> asBool = matchStatements(
      m.decisionMatcher, "bool t(bool a, bool b) { return a && b; }");
  ASSERT_EQ(asBool.size(), 1u);
  EXPECT_EQ(asBool[0], (Bindings{{"assignment", "BinaryOperator"},
                                 {"logicalOp", "BinaryOperator"}}));
  std::vector<Bindings> asInt = matchStatements(
      m.decisionMatcher, "int t(bool a, bool b) { return a && b; }");
  ASSERT_EQ(asInt.size(), 1u);
  EXPECT_EQ(asInt[0], (Bindings{{"assignment", "ImplicitCastExpr"},
                                {"logicalOp", "BinaryOperator"}}));
}

TEST(MatcherSet, OtherBranchBindings) {
  std::vector<Bindings> notFound = matchStatements(
      m.decisionMatcher, "bool t(bool a) { bool r = false; return !a; }");
  ASSERT_EQ(notFound.size(), 2u);
  EXPECT_EQ(notFound[0], (Bindings{{"assignment", "CXXBoolLiteralExpr"},
                                   {"constBooleanVal", "CXXBoolLiteralExpr"}}));
  EXPECT_EQ(notFound[1], (Bindings{{"assignment", "UnaryOperator"},
                                   {"unaryNotOp", "UnaryOperator"}}));
}

TEST(MatcherSet, OperatorValuesAndCalls) {
  std::vector<Bindings> found =
      matchStatements(m.decisionMatcher, "void f(int);\n"
                                         "void t(int x, int y) { f(x + y); }");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (Bindings{{"call", "CallExpr"}}));
  EXPECT_EQ(found[1], (Bindings{{"assignment", "BinaryOperator"}}));
}

TEST(MatcherSet, OverloadedComparisonIsACallOnly) {
  std::vector<Bindings> found = matchStatements(
      m.decisionMatcher, "struct V { bool operator<(const V &) const; };\n"
                         "bool t(const V &a, const V &b) { return a < b; }\n");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], (Bindings{{"call", "CXXOperatorCallExpr"}}));
  std::vector<Bindings> constructed =
      matchStatements(m.decisionMatcher, "struct P { P(int, int); };\n"
                                         "void t() { P p(1, 2); }\n");
  ASSERT_EQ(constructed.size(), 1u);
  EXPECT_EQ(constructed[0], (Bindings{{"call", "CXXConstructExpr"}}));
}

TEST(MatcherSet, ComparisonUnderComparisonIsNoLinearFlow) {
  const std::string code =
      "bool t(int a, int b, bool c) { return (a < b) == c; }\n";
  std::vector<Bindings> decisions = matchStatements(m.decisionMatcher, code);
  ASSERT_EQ(decisions.size(), 2u);
  EXPECT_EQ(decisions[0], (Bindings{{"assignment", "BinaryOperator"},
                                    {"relationalOp", "BinaryOperator"}}));
  // The promoted comparison, found through its relational parent.
  EXPECT_EQ(decisions[1], (Bindings{{"assignment", "ImplicitCastExpr"},
                                    {"relationalOp", "BinaryOperator"}}));
  std::vector<Bindings> linear = matchStatements(m.linearFlowMatcher, code);
  ASSERT_EQ(linear.size(), 1u);
  EXPECT_EQ(linear[0], (Bindings{{"linearFlow", "BinaryOperator"},
                                 {"relationalOp", "BinaryOperator"}}));
}

TEST(MatcherSet, ParenthesisedComparisonAssignedInC) {
  const std::string code = "void t(int a, int b) { int x; x = (a < b); }\n";
  std::vector<Bindings> decisions =
      matchStatements(m.decisionMatcher, code, false);
  ASSERT_EQ(decisions.size(), 1u);
  EXPECT_EQ(decisions[0], (Bindings{{"assignment", "ParenExpr"},
                                    {"relationalOp", "BinaryOperator"}}));
  std::vector<Bindings> linear =
      matchStatements(m.linearFlowMatcher, code, false);
  ASSERT_EQ(linear.size(), 1u);
  EXPECT_EQ(linear[0], (Bindings{{"linearFlow", "ParenExpr"},
                                 {"relationalOp", "BinaryOperator"}}));
}

TEST(MatcherSet, LinearFlowLiteralAndNegation) {
  std::vector<Bindings> found =
      matchStatements(m.linearFlowMatcherWithIncludes,
                      "void f(bool);\nvoid t(bool a) { f(!a); f(true); }\n");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (Bindings{{"linearFlow", "UnaryOperator"},
                                {"unaryNotOp", "UnaryOperator"}}));
  EXPECT_EQ(found[1], (Bindings{{"linearFlow", "CXXBoolLiteralExpr"}}));
}

TEST(MatcherSet, ProbeCalls) {
  std::vector<Bindings> found =
      matchStatements(m.instrumentationCallMatcher,
                      "void kv7__alpha(int); void kv7__beta(int);\n"
                      "void kv7__gamma0(int); void other(int);\n"
                      "void t() { kv7__alpha(1); kv7__beta(1);\n"
                      "           kv7__gamma0(1); other(1); }\n");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (Bindings{{"instrumentation_call", "CallExpr"}}));
  EXPECT_EQ(found[1], (Bindings{{"instrumentation_call", "CallExpr"}}));
}

// Every statement and declaration of a unit, with the traversal the parent
// map itself uses.
struct AllNodes : clang::RecursiveASTVisitor<AllNodes> {
  bool shouldVisitTemplateInstantiations() const { return true; }
  bool shouldVisitImplicitCode() const { return true; }
  bool VisitStmt(clang::Stmt *stmt) {
    nodes.push_back(clang::DynTypedNode::create(*stmt));
    return true;
  }
  bool VisitDecl(clang::Decl *decl) {
    nodes.push_back(clang::DynTypedNode::create(*decl));
    return true;
  }
  std::vector<clang::DynTypedNode> nodes;
};

// A parent as the matchers read it: the statement or declaration, or null
// for any other kind of node; repeats of such other nodes count once.
template <typename Parents>
std::vector<const void *> comparable(const Parents &parents) {
  std::vector<const void *> result;
  for (const clang::DynTypedNode &parent : parents) {
    const void *key =
        parent.get<clang::Stmt>()
            ? static_cast<const void *>(parent.get<clang::Stmt>())
            : static_cast<const void *>(parent.get<clang::Decl>());
    if (!key && !result.empty() && !result.back())
      continue;
    result.push_back(key);
  }
  return result;
}

// The parent index stands in for Clang's parent map, so it must give the
// same parents in the same order, also where the AST shares nodes.
TEST(ParentIndex, SameParentsAsTheParentMap) {
  const std::string code =
      "struct In { int a, b; };\n"
      "struct Out { In in[2]; int c; };\n"
      "int v, w;\n"
      "Out table[] = {{{{1, v < w}, {.b = 2}}, 3}, {{1, 2, 3, 4}, 5}};\n"
      "bool g(bool b = v < w && w > 0);\n"
      "template <class T> bool vt = sizeof(T) > v;\n"
      "template <class T> T twice(T t) { return t + t; }\n"
      "struct S { bool f = g(); S() {} S(int) {} S(long x) : f(x > 0) {} };\n"
      "template <bool B> int k() { return B; }\n"
      "int kk = k<(1 < 2)>() + k<sizeof(int) < 2>();\n"
      "alignas(sizeof(int) > 2 ? 8 : 4) char buf[2];\n"
      "__attribute__((aligned(sizeof(long) > 4 ? 8 : 4))) char buf2;\n"
      "[[nodiscard]] int h(int n) {\n"
      "  int arr[n > 0 ? n : 1];\n"
      "  int s = 0;\n"
      "  for (int x : {1, 2, 3}) s += x > 1;\n"
      "  auto l = [&](int y) { return y < n; };\n"
      "  return l(s) + g() + g(true) + vt<int> + vt<long> + twice(2) +\n"
      "         (int)twice(2.0) + sizeof(arr) + decltype(n < 1)(1);\n"
      "}\n";
  auto ast = collectsupport::parse(code, true, {"-std=c++20"});
  ASSERT_TRUE(ast);
  clang::ASTContext &context = ast->getASTContext();
  AllNodes all;
  all.TraverseAST(context);
  ASSERT_GT(all.nodes.size(), 100u);
  for (const clang::DynTypedNode &node : all.nodes) {
    auto expected = comparable(context.getParents(node));
    auto actual = comparable(parentsOf(context, node));
    EXPECT_EQ(actual, expected) << node.getNodeKind().asStringRef().str();
  }
}

} // namespace
