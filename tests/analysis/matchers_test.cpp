/*
 * Parses small C and C++ snippets and checks which AST nodes the matchers of matcherSet() bind,
 * and under which ids. The first tests pin single cases: matchStatements and matchDeclarations
 * return one Bindings per match, mapping an id to a description of the bound node. A middle test
 * holds parentsOf against Clang's own parent map, node by node. The last one pairs nine matchers
 * of the set with compositions of plain matcher building blocks and demands equal bindings on
 * single nodes and over whole units. What those matchers bind is also gathered in a Reached, so a
 * fixture that no longer produces some branch fails instead of passing with nothing compared.
 */
#include "analysis/matchers.h"
#include "analysis/unit_index.h"
#include "collect_support.h"

#include "clang/AST/ParentMapContext.h"
#include "clang/AST/RecursiveASTVisitor.h"
#include "clang/ASTMatchers/ASTMatchFinder.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <vector>

using namespace quillon;
using namespace collectsupport;

namespace {

// A reference to the one shared set, bound during static initialisation and used by the tests, by
// the compositions in namespace reference and by matcherPairs().
const MatcherSet &m = matcherSet();

// Compares addresses, not contents: two calls must give the same object, which is what lets m
// stand for the set throughout.
TEST(MatcherSet, OneObjectForTheProgram) {
  EXPECT_EQ(&matcherSet(), &matcherSet());
}

TEST(MatcherSet, ForWithoutConditionIsNoDecision) {
  // A `for (;;)` has a null condition. The result must be empty altogether, so neither the body
  // nor the break may be bound under some other id.
  EXPECT_TRUE(
      matchStatements(m.decisionMatcher, "void t() { for (;;) { break; } }")
          .empty());
  // Here only the condition is present, which shows that a missing initialiser or increment does
  // not matter. The condition `n` itself must not become a second match.
  std::vector<Bindings> found =
      matchStatements(m.decisionMatcher, "void t(int n) { for (; n;) {} }");
  ASSERT_EQ(found.size(), 1u);
  // The whole map is compared, so an extra id on the same node would fail just as a missing one
  // does.
  EXPECT_EQ(found[0], (Bindings{{"for", "ForStmt"}}));
}

TEST(MatcherSet, StatementKindsAreBoundByTheirNames) {
  // The conditions are plain variables, so the four statements are the only matches, and they are
  // expected in source order.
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
  // Both headers hold an `if`, so a match from either would show. inc.h is an ordinary header,
  // while s.h is found through the -isystem directory, which makes Clang treat its contents as
  // system header code.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"inc.h", "inline void h(bool a) { if (a) {} }\n"},
      {"sys/s.h", "inline void s(bool a) { if (a) {} }\n"}};
  const std::string code = "#include \"inc.h\"\n"
                           "#include <s.h>\n"
                           "void t(bool c) { while (c) {} }\n";
  const std::vector<std::string> args = {"-isystem", "sys"};
  std::vector<Bindings> mainOnly =
      matchStatements(m.decisionMatcher, code, true, args, files);
  // Only the `while` of the main file is left; the `if` of inc.h is dropped although it is no
  // system header.
  ASSERT_EQ(mainOnly.size(), 1u);
  EXPECT_EQ(mainOnly[0], (Bindings{{"while", "WhileStmt"}}));
  std::vector<Bindings> withHeaders =
      matchStatements(m.decisionMatcherWithIncludes, code, true, args, files);
  // Two and not three: the `if` from inc.h joins in, the one from s.h stays out even in the
  // variant with includes.
  ASSERT_EQ(withHeaders.size(), 2u);
  EXPECT_EQ(withHeaders[0], (Bindings{{"if", "IfStmt"}}));
  EXPECT_EQ(withHeaders[1], (Bindings{{"while", "WhileStmt"}}));
}

TEST(MatcherSet, WrittenTemplateOnceInstantiationsNever) {
  // The calls instantiate f<int> and f<double>, and each instantiation has its own copy of the
  // `if` in the AST. Counting those copies would give three for a single written statement.
  const std::string code = "template <class T> void f(T a, T b) {\n"
                           "  if (a < b) {}\n"
                           "}\n"
                           "void g() { f(1, 2); f(1.0, 2.0); }\n";
  std::vector<Bindings> found = matchStatements(m.decisionMatcher, code);
  int ifs = 0;
  // count() is 0 or 1 for each match, so the sum is the number of matches that carry the id.
  for (const Bindings &b : found)
    ifs += b.count("if");
  EXPECT_EQ(ifs, 1);
  EXPECT_EQ(found.size(), 3u); // the if and the two calls
}

// Collects what was bound under one id and skips matches that lack it. The result is a multiset
// because a template and its instantiation give the same text, such as "FunctionDecl f" twice; a
// set would hide the second. The order of the matches is lost.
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
  // Makes sys a system include directory, so that `s` counts as declared in a system header.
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
  // Counts by name instead of comparing the whole multiset, so further functions bound by the
  // variant without a main-file limit would not break the test.
  EXPECT_EQ(all.count("FunctionDecl s"), 1u);
  EXPECT_EQ(all.count("FunctionDecl f"), 2u);
  EXPECT_EQ(all.count("FunctionDecl g"), 1u);
}

// One snippet, its language, and the descriptions expected under "booleanVarDecl"; an empty set
// means that nothing may match.
struct VarCase {
  const char *code;
  bool cxx;
  std::multiset<std::string> matched;
};

TEST(MatcherSet, BooleanVariablesByTheirPrintedType) {
  // The type must read as plain bool where it is written. `const bool` and the typedef `flag`
  // print differently and so match nothing, although both hold a boolean. In the last case only
  // `g` counts, as `q` is a pointer. The parameter `p` is included because a ParmVarDecl is a
  // VarDecl too.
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
  // The ternary that is found is `c ? a : b` inside the condition of the `if`. The `a ?: b` in the
  // return is a BinaryConditionalOperator, a node class of its own beside ConditionalOperator, and
  // adds no match.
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
  // The function returns bool and `a && b` is already bool in C++, so no cast lies around the
  // operator and both ids name the same node.
  std::vector<Bindings> asBool = matchStatements(
      m.decisionMatcher, "bool t(bool a, bool b) { return a && b; }");
  ASSERT_EQ(asBool.size(), 1u);
  EXPECT_EQ(asBool[0], (Bindings{{"assignment", "BinaryOperator"},
                                 {"logicalOp", "BinaryOperator"}}));
  // With an int result the operator sits under an implicit cast. "assignment" moves out to the
  // cast while "logicalOp" stays on the operator, and there is still one match: the operator is
  // not reported again below its cast.
  std::vector<Bindings> asInt = matchStatements(
      m.decisionMatcher, "int t(bool a, bool b) { return a && b; }");
  ASSERT_EQ(asInt.size(), 1u);
  EXPECT_EQ(asInt[0], (Bindings{{"assignment", "ImplicitCastExpr"},
                                {"logicalOp", "BinaryOperator"}}));
}

TEST(MatcherSet, OtherBranchBindings) {
  // An initialiser and a return value both count as places where a value is used. The second id
  // tells what kind of value it is: a literal gives "constBooleanVal", a negation "unaryNotOp".
  std::vector<Bindings> notFound = matchStatements(
      m.decisionMatcher, "bool t(bool a) { bool r = false; return !a; }");
  ASSERT_EQ(notFound.size(), 2u);
  EXPECT_EQ(notFound[0], (Bindings{{"assignment", "CXXBoolLiteralExpr"},
                                   {"constBooleanVal", "CXXBoolLiteralExpr"}}));
  EXPECT_EQ(notFound[1], (Bindings{{"assignment", "UnaryOperator"},
                                   {"unaryNotOp", "UnaryOperator"}}));
}

TEST(MatcherSet, OperatorValuesAndCalls) {
  // The sum is bound as "assignment" with no second id, since arithmetic is neither a logical
  // operator, a comparison, a negation nor a literal. The call comes first because a parent is
  // visited before its argument.
  std::vector<Bindings> found =
      matchStatements(m.decisionMatcher, "void f(int);\n"
                                         "void t(int x, int y) { f(x + y); }");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (Bindings{{"call", "CallExpr"}}));
  EXPECT_EQ(found[1], (Bindings{{"assignment", "BinaryOperator"}}));
}

TEST(MatcherSet, OverloadedComparisonIsACallOnly) {
  // With an overloaded `<` the AST holds a CXXOperatorCallExpr instead of a BinaryOperator, so
  // there is no "relationalOp", and returning its result adds no "assignment" either.
  std::vector<Bindings> found = matchStatements(
      m.decisionMatcher, "struct V { bool operator<(const V &) const; };\n"
                         "bool t(const V &a, const V &b) { return a < b; }\n");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], (Bindings{{"call", "CXXOperatorCallExpr"}}));
  // A constructor call shares the id "call" with function calls; only the node class tells them
  // apart.
  std::vector<Bindings> constructed =
      matchStatements(m.decisionMatcher, "struct P { P(int, int); };\n"
                                         "void t() { P p(1, 2); }\n");
  ASSERT_EQ(constructed.size(), 1u);
  EXPECT_EQ(constructed[0], (Bindings{{"call", "CXXConstructExpr"}}));
}

TEST(MatcherSet, ComparisonUnderComparisonIsNoLinearFlow) {
  // `a < b` is bool in C++ and is promoted to int for the `==`, so an implicit cast lies between
  // the two comparisons. That cast is what the second decision names.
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
  // One match, not two: the outer `==` is linear flow, but the inner comparison, whose parent is a
  // comparison, gets no entry of its own here.
  ASSERT_EQ(linear.size(), 1u);
  EXPECT_EQ(linear[0], (Bindings{{"linearFlow", "BinaryOperator"},
                                 {"relationalOp", "BinaryOperator"}}));
}

TEST(MatcherSet, ParenthesisedComparisonAssignedInC) {
  // In C a comparison already has type int, so no cast is added and the ParenExpr is the outermost
  // node of the value. The assignment stands apart from the declaration so that the value is the
  // right side of an `=`, not an initialiser.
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
  // The negation carries a second id, but the literal has "linearFlow" alone, unlike in the
  // decision matcher, which adds "constBooleanVal". The two calls of `f` are no matches
  // themselves.
  std::vector<Bindings> found =
      matchStatements(m.linearFlowMatcherWithIncludes,
                      "void f(bool);\nvoid t(bool a) { f(!a); f(true); }\n");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (Bindings{{"linearFlow", "UnaryOperator"},
                                {"unaryNotOp", "UnaryOperator"}}));
  EXPECT_EQ(found[1], (Bindings{{"linearFlow", "CXXBoolLiteralExpr"}}));
}

TEST(MatcherSet, ProbeCalls) {
  // Of the four calls in `t` the first two match. kv7__gamma0 shares the prefix and still stays
  // out, so the whole name decides and not its beginning.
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
  // Both switches are off by default in RecursiveASTVisitor. Without them instantiated templates
  // and compiler-made nodes would be missing from the list and would go unchecked.
  bool shouldVisitTemplateInstantiations() const { return true; }
  bool shouldVisitImplicitCode() const { return true; }
  // Returning true keeps the traversal going; false would end it at this node and cut the list
  // short.
  bool VisitStmt(clang::Stmt *stmt) {
    nodes.push_back(clang::DynTypedNode::create(*stmt));
    return true;
  }
  bool VisitDecl(clang::Decl *decl) {
    nodes.push_back(clang::DynTypedNode::create(*decl));
    return true;
  }
  // In the order of the visits; a node that is reached twice is listed twice. The entries point
  // into the AST, so the unit must outlive them.
  std::vector<clang::DynTypedNode> nodes;
};

// A parent as the matchers read it: the statement or declaration, or null
// for any other kind of node; repeats of such other nodes count once.
template <typename Parents>
std::vector<const void *> comparable(const Parents &parents) {
  std::vector<const void *> result;
  for (const clang::DynTypedNode &parent : parents) {
    // get() gives null when the node is of another kind, such as a TypeLoc, so the key ends up
    // null for those. The casts give both branches a common type.
    const void *key =
        parent.get<clang::Stmt>()
            ? static_cast<const void *>(parent.get<clang::Stmt>())
            : static_cast<const void *>(parent.get<clang::Decl>());
    // Only neighbouring nulls are merged: two TypeLocs followed by a statement S give null, S,
    // whereas TypeLoc, S, TypeLoc gives null, S, null. The position of such nodes among the others
    // is therefore still compared.
    if (!key && !result.empty() && !result.back())
      continue;
    result.push_back(key);
  }
  return result;
}

// The parent index stands in for Clang's parent map, so it must give the
// same parents in the same order, also where the AST shares nodes.
TEST(ParentIndex, SameParentsAsTheParentMap) {
  // The code puts expressions where parents are unusual or shared: nested initialiser lists with
  // and without inner braces, the default argument behind `g()`, a default member initialiser used
  // by two of the three constructors of S, template arguments, alignment attributes, array bounds,
  // a range-for, a lambda and a decltype.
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
  // C++20 is where designated initialisers such as `{.b = 2}` became standard C++. The result owns
  // the AST, so it has to live as long as context and the listed nodes are used.
  auto ast = collectsupport::parse(code, true, {"-std=c++20"});
  ASSERT_TRUE(ast);
  clang::ASTContext &context = ast->getASTContext();
  AllNodes all;
  all.TraverseAST(context);
  // A lower bound, not an exact count: with an empty or tiny list the loop below would pass
  // without having checked much.
  ASSERT_GT(all.nodes.size(), 100u);
  for (const clang::DynTypedNode &node : all.nodes) {
    // Both sides go through the same reduction and are compared as vectors, so a different order
    // of the parents fails as well.
    auto expected = comparable(context.getParents(node));
    auto actual = comparable(parentsOf(context, node));
    EXPECT_EQ(actual, expected) << node.getNodeKind().asStringRef().str();
  }
}

// The registered matchers are written out by hand for speed; here they are
// held against the compositions of the building blocks that they stand for,
// node by node and over whole units.

namespace reference {
using namespace clang;
using namespace clang::ast_matchers;

// The program's test for code that runs as written, as a matcher.
AST_POLYMORPHIC_MATCHER(runsAsWritten,
                        AST_POLYMORPHIC_SUPPORTED_TYPES(Stmt, Decl)) {
  // Finder and Node are supplied by the matcher macro. Node is a Stmt or a Decl here, and wrapping
  // it as a DynTypedNode lets one body serve both.
  return UnitIndex::of(Finder->getASTContext())
      .runsAsWritten(DynTypedNode::create(Node));
}

// What a decision matcher must be equal to: one of the alternatives, outside system headers, in
// code that runs as written, and for the main-file variant also expanded in the main file.
StatementMatcher decision(bool mainFileOnly) {
  // The order matters, because anyOf stops at the first alternative that matches and keeps only
  // its bindings. A node that fits both value matchers gets the ids of booleanValueMatcher.
  StatementMatcher alternatives =
      anyOf(m.ifMatcher, m.forMatcher, m.whileMatcher, m.doMatcher,
            m.switchMatcher, m.booleanValueMatcher, m.operatorValueMatcher,
            conditionalOperator(ignoringParenImpCasts(stmt())).bind("ternary"),
            callExpr().bind("call"), cxxConstructExpr().bind("call"));
  // The expansion location decides, not the spelling: a comparison that comes from the macro LESS
  // of inc.h counts as main-file code when the macro is used there.
  if (mainFileOnly)
    return stmt(alternatives, unless(isExpansionInSystemHeader()),
                runsAsWritten(), isExpansionInMainFile());
  return stmt(alternatives, unless(isExpansionInSystemHeader()),
              runsAsWritten());
}

// The same location and runs-as-written conditions as decision(), around a single expression
// matcher.
StatementMatcher linearFlow(bool mainFileOnly) {
  if (mainFileOnly)
    return stmt(m.linearFlowExprMatcher, unless(isExpansionInSystemHeader()),
                runsAsWritten(), isExpansionInMainFile());
  return stmt(m.linearFlowExprMatcher, unless(isExpansionInSystemHeader()),
              runsAsWritten());
}

// The type is compared as printed text. asString() writes bool as `_Bool` in C++ too, so one
// string serves both languages, and a const or typedef type does not equal it.
DeclarationMatcher booleanVariable(bool mainFileOnly) {
  if (mainFileOnly)
    return varDecl(hasType(asString("_Bool")),
                   unless(isExpansionInSystemHeader()), runsAsWritten(),
                   isExpansionInMainFile())
        .bind("booleanVarDecl");
  return varDecl(hasType(asString("_Bool")),
                 unless(isExpansionInSystemHeader()), runsAsWritten())
      .bind("booleanVarDecl");
}
} // namespace reference

// A registered matcher beside its composition. DynTypedMatcher hides whether a matcher is for
// statements or declarations, so one list can hold both sorts.
struct MatcherPair {
  const char *name;
  clang::ast_matchers::internal::DynTypedMatcher registered;
  clang::ast_matchers::internal::DynTypedMatcher composed;
};

std::vector<MatcherPair> matcherPairs() {
  using namespace clang::ast_matchers;
  // A main-file matcher must be paired with `true` and its WithIncludes twin with `false`. The
  // function and probe compositions are written out here and have no system-header or
  // runs-as-written condition, so template instantiations stay in, as FunctionMatchers expects.
  return {
      {"decisionMatcher", m.decisionMatcher, reference::decision(true)},
      {"decisionMatcherWithIncludes", m.decisionMatcherWithIncludes,
       reference::decision(false)},
      {"linearFlowMatcher", m.linearFlowMatcher, reference::linearFlow(true)},
      {"linearFlowMatcherWithIncludes", m.linearFlowMatcherWithIncludes,
       reference::linearFlow(false)},
      {"booleanVarDeclMatcher", m.booleanVarDeclMatcher,
       reference::booleanVariable(true)},
      {"booleanVarDeclMatcherWithIncludes", m.booleanVarDeclMatcherWithIncludes,
       reference::booleanVariable(false)},
      {"functionMatcher", m.functionMatcher,
       functionDecl(isExpansionInMainFile()).bind("function")},
      {"functionMatcherWithIncludes", m.functionMatcherWithIncludes,
       functionDecl().bind("function")},
      {"instrumentationCallMatcher", m.instrumentationCallMatcher,
       callExpr(callee(functionDecl(
                    anyOf(hasName("kv7__alpha"), hasName("kv7__beta")))))
           .bind("instrumentation_call")},
  };
}

using BoundMap = clang::ast_matchers::BoundNodes::IDToNodeMap;

// Keeps the bindings of each match in the order in which the finder reports them.
class Collector : public clang::ast_matchers::MatchFinder::MatchCallback {
public:
  void
  run(const clang::ast_matchers::MatchFinder::MatchResult &result) override {
    // Stores a copy of the map, so the bindings outlast the callback.
    found.push_back(result.Nodes.getMap());
  }
  std::vector<BoundMap> found;
};

// One matcher, asked about single nodes or a whole unit.
class SingleMatcher {
public:
  // The finder keeps the address of the collector member, so a SingleMatcher has to stay where it
  // was constructed; a copy or move would leave the finder reporting to the old object.
  explicit SingleMatcher(
      const clang::ast_matchers::internal::DynTypedMatcher &matcher) {
    finder.addDynamicMatcher(matcher, &collector);
  }
  // Tries the matcher on this node alone, not on its descendants. Clearing first keeps matches of
  // an earlier call out of the result.
  std::vector<BoundMap> on(const clang::DynTypedNode &node,
                           clang::ASTContext &context) {
    collector.found.clear();
    finder.match(node, context);
    return collector.found;
  }
  // Lets the finder walk the unit itself, so its own rules on what to visit apply, unlike in on().
  std::vector<BoundMap> onUnit(clang::ASTContext &context) {
    collector.found.clear();
    finder.matchAST(context);
    return collector.found;
  }

private:
  clang::ast_matchers::MatchFinder finder;
  Collector collector;
};

// Text for failure messages: one pair of braces for each match, holding id=kind@place for each
// binding. An empty list reads "no match", so the message is never blank.
std::string describe(const std::vector<BoundMap> &matches,
                     const clang::SourceManager &sources) {
  std::ostringstream out;
  for (const BoundMap &bound : matches) {
    out << "{";
    for (const auto &[id, node] : bound)
      out << " " << id << "=" << node.getNodeKind().asStringRef().str() << "@"
          << node.getSourceRange().getBegin().printToString(sources);
    out << " }";
  }
  return matches.empty() ? "no match" : out.str();
}

// What the registered matchers found in all fixtures together, to make sure
// that the fixtures reach every branch.
struct Reached {
  // note() only adds ids and sets flags, so one match in one fixture is enough for each.
  std::set<std::string> ids;
  bool relationalParent = false; // "relationalOp" names the parent
  bool outerAssignment = false;  // "assignment" above parentheses or casts
  bool linearFlowOuter = false;  // "linearFlow" above parentheses or casts
};

// Records which ids one match used and whether it shows one of the three shapes that the ids alone
// do not reveal.
void note(const BoundMap &bound, Reached &reached) {
  for (const auto &entry : bound)
    reached.ids.insert(entry.first);
  // The expression below parentheses and implicit casts, or null if the id is not bound or names
  // something that is no expression.
  auto stripped = [&](const char *id) -> const clang::Expr * {
    auto found = bound.find(id);
    const auto *expr =
        found == bound.end() ? nullptr : found->second.get<clang::Expr>();
    return expr ? expr->IgnoreParenImpCasts() : nullptr;
  };
  auto node = [&](const char *id) -> const clang::Expr * {
    auto found = bound.find(id);
    return found == bound.end() ? nullptr : found->second.get<clang::Expr>();
  };
  // Normally "relationalOp" is the comparison inside the assigned value. For `(a < b) == c` the
  // match on the left operand has the cast as "assignment", which strips to `a < b`, while
  // "relationalOp" is the `==`; the two differ, so the parent was named. The null checks keep a
  // match that lacks one of the ids from counting as different.
  if (node("relationalOp") && stripped("assignment") &&
      node("relationalOp") != stripped("assignment"))
    reached.relationalParent = true;
  // Stripping changes the node only if parentheses or a cast lie outside. For `x = (a < b)` in C
  // it goes from the ParenExpr to the BinaryOperator. The second id is required so that a wrapped
  // value with "assignment" alone does not count.
  if (node("assignment") && stripped("assignment") != node("assignment") &&
      (node("logicalOp") || node("relationalOp") || node("unaryNotOp") ||
       node("constBooleanVal")))
    reached.outerAssignment = true;
  if (node("linearFlow") && stripped("linearFlow") != node("linearFlow"))
    reached.linearFlowOuter = true;
}

// A whole unit to compare on. cxx selects the language as well as the compiler arguments, and the
// name appears in failure messages.
struct Fixture {
  const char *name;
  bool cxx;
  std::string code;
};

// Included by both the C and the C++ fixture, so the text must compile as either. The macros
// matter apart from the functions: LESS and SYS_LESS are spelled in a header but expanded in the
// main file, so the location conditions treat them differently from the functions beside them.
const std::vector<std::pair<std::string, std::string>> fixtureFiles = {
    {"inc.h", "#define LESS(a, b) ((a) < (b))\n"
              "#define NOT(a) (!(a))\n"
              "static inline int inHeader(int a, int b) {\n"
              "  if (a < b) return !a;\n"
              "  while (a) a = a - 1;\n"
              "  _Static_assert(1, \"\");\n"
              "  return a == b;\n"
              "}\n"
              "static int headerFlag = 1 < 2;\n"},
    {"sys/s.h", "#define SYS_LESS(a, b) ((a) < (b))\n"
                "static inline int inSystem(int a) {\n"
                "  for (; a > 0;) --a;\n"
                "  return !a;\n"
                "}\n"}};

// The code must compile without errors, as the test checks. No standard header is available, so
// DenseCxx declares the std::strong_ordering that `a <=> b` needs. The probe calls are numbered 1
// to 6: the composition accepts 1, 2, 4 and 5, since an unqualified hasName also fits a namespace
// or class member, but not kv7__gamma0 (3) or the call through the pointer (6).
const Fixture fixtures[] = {
    {"DenseCxx", true,
     "#include \"inc.h\"\n"
     "#include <s.h>\n"
     "typedef bool flag;\n"
     "void kv7__alpha(int);\n"
     "void kv7__beta(int);\n"
     "void kv7__gamma0(int);\n"
     "namespace ns { void kv7__alpha(int); }\n"
     "struct Obj { void kv7__beta(int); };\n"
     "bool take(bool);\n"
     "int takeInt(int);\n"
     "struct P { P(int, int); P(); };\n"
     "struct V { bool operator<(const V &) const; };\n"
     "struct Q { bool operator==(const Q &) const; };\n"
     "struct D { int x; bool operator==(const D &) const = default; };\n"
     "namespace std {\n"
     "struct strong_ordering {\n"
     "  int v;\n"
     "  static const strong_ordering less, equal, greater;\n"
     "  friend bool operator<(strong_ordering, decltype(nullptr));\n"
     "};\n"
     "inline constexpr strong_ordering strong_ordering::less{-1},\n"
     "    strong_ordering::equal{0}, strong_ordering::greater{1};\n"
     "} // namespace std\n"
     "template <class T> bool tmpl(T a, T b) {\n"
     "  if (a < b) return !a;\n"
     "  return a == b && b != a;\n"
     "}\n"
     "auto lam = [](int x, bool y = 1 < 2) { return x > 0 && !y; };\n"
     "auto generic = [](auto x) { return x < 1 || !x; };\n"
     "int dense(int a, int b, bool c, bool d, int *p) {\n"
     "  bool v1 = a < b;\n"
     "  const bool v2 = d;\n"
     "  flag v3 = c;\n"
     "  auto v4 = c && d;\n"
     "  bool *v5 = &c;\n"
     "  decltype(c) v6 = !c;\n"
     "  bool v7{a < b}, v8 = {!c}, v9{true}, v10{(c && d)};\n"
     "  int v11{c || d}, v12[1]{a < b}, v13{};\n"
     "  P v14{a < b, !c};\n"
     "  int r = 0;\n"
     "  if (a) r = 1;\n"
     "  if ((a < b)) r = 2;\n"
     "  if (int z = a) r = z;\n"
     "  if constexpr (true) {}\n"
     "  for (;;) break;\n"
     "  for (int i = 0; i < a; ++i) r += i;\n"
     "  int pair[] = {1, 2};\n"
     "  for (int x : pair) r += x > 1 && !x;\n"
     "  while (c && !d) c = false;\n"
     "  do { r--; } while (r > 0);\n"
     "  switch (a) { case 1: r = 3; break; default: break; }\n"
     "  r = c ? a : b;\n"
     "  r = a ?: b;\n"
     "  r = (a < b) + (b > a);\n"
     "  r = a * (c == d);\n"
     "  r += a - b;\n"
     "  r -= (a < b);\n"
     "  r = a < b;\n"
     "  c = !d;\n"
     "  c = (d);\n"
     "  c = true;\n"
     "  d = ((bool)(a < b));\n"
     "  take(!c);\n"
     "  take(((!c)));\n"
     "  take(a < b);\n"
     "  take((false));\n"
     "  take(c || d);\n"
     "  takeInt(a + b);\n"
     "  takeInt(-a);\n"
     "  takeInt(~a);\n"
     "  takeInt((a << 1));\n"
     "  takeInt(a = b);\n"
     "  r = (a < b) == c;\n"
     "  c = (a < b) != (b < a);\n"
     "  c = !(a < b) == d;\n"
     "  c = (true) < d;\n"
     "  c = static_cast<bool>(a);\n"
     "  c = static_cast<bool>(a < b);\n"
     "  r = static_cast<int>(!c);\n"
     "  r = (int)!c + !c;\n"
     "  c = LESS(a, b);\n"
     "  c = NOT(c);\n"
     "  c = SYS_LESS(a, b);\n"
     "  P pp(a, b);\n"
     "  P pt = P(a, b);\n"
     "  P pd = P();\n"
     "  V x, y;\n"
     "  c = x < y;\n"
     "  Q q1, q2;\n"
     "  c = q1 != q2;\n"
     "  D d1{1}, d2{2};\n"
     "  c = d1 == d2;\n"
     "  c = (a <=> b) < 0;\n"
     "  kv7__alpha(1);\n"
     "  kv7__beta(2);\n"
     "  kv7__gamma0(3);\n"
     "  ns::kv7__alpha(4);\n"
     "  Obj o;\n"
     "  o.kv7__beta(5);\n"
     "  void (*fp)(int) = kv7__alpha;\n"
     "  fp(6);\n"
     "  r = tmpl(1, 2) + tmpl(1.0, 2.0) + lam(a) + generic(b) + generic(c);\n"
     "  *p = a > b;\n"
     "  p[0] = !a;\n"
     "  return !c;\n"
     "}\n"
     "bool retAnd(bool a, bool b) { return a && b; }\n"
     "int retAndInt(bool a, bool b) { return a && b; }\n"
     "bool retLiteral() { return false; }\n"
     "int retParen(int a, int b) { return ((a < b)); }\n"
     "int retSum(int a, int b) { return a + b; }\n"
     "struct S {\n"
     "  bool f = take(true);\n"
     "  bool g;\n"
     "  S() : g(1 < 2) {}\n"
     "  S(int) : g(!f) {}\n"
     "};\n"
     "template <class T> bool vt = sizeof(T) > 2;\n"
     "bool useVt() { return vt<int> || vt<char>; }\n"
     "void defArg(bool b = 1 < 2 && 2 > 1);\n"
     "void callDef() { defArg(); defArg(); }\n"
     "template <class T> struct W {\n"
     "  bool on(T t) { return t > 0 || !t; }\n"
     "  bool member = sizeof(T) > 1;\n"
     "};\n"
     "bool useW(W<int> i, W<long> l) { return i.on(1) && l.on(2); }\n"
     "void params(bool pb, const bool cpb, flag fb, bool = true) {}\n"
     "template <bool B> int k() { return B; }\n"
     "int kk = k<(1 < 2)>() + k<!false>();\n"},
    {"DenseC", false,
     "#include \"inc.h\"\n"
     "#include <s.h>\n"
     "typedef _Bool flag;\n"
     "void kv7__alpha(int);\n"
     "void kv7__beta(int);\n"
     "int take(int);\n"
     "int dense(int a, int b, _Bool c, int *p) {\n"
     "  _Bool v1 = a < b;\n"
     "  const _Bool v2 = c;\n"
     "  flag v3 = c;\n"
     "  __typeof__(c) v4 = c;\n"
     "  _Bool v5 = {a < b}, v6 = {(!c)};\n"
     "  int v7 = {c && a}, v8[1] = {a < b};\n"
     "  int r = 0;\n"
     "  if (a) r = 1;\n"
     "  for (;;) break;\n"
     "  for (; a < b;) a++;\n"
     "  while (c && !a) c = 0;\n"
     "  do { r--; } while (r > 0);\n"
     "  switch (a) { case 1: r = 3; break; default: break; }\n"
     "  r = c ? a : b;\n"
     "  r = a ?: b;\n"
     "  r = (a < b);\n"
     "  r = !c;\n"
     "  r = a < b == c;\n"
     "  r = (a < b) * 2;\n"
     "  r = __extension__ (a < b);\n"
     "  r = _Generic(a, int: a < b, default: 0);\n"
     "  r = __builtin_choose_expr(1, !a, 0);\n"
     "  take(!c);\n"
     "  take(a < b);\n"
     "  take(a + b);\n"
     "  take(a % b);\n"
     "  r = LESS(a, b);\n"
     "  r = SYS_LESS(a, b);\n"
     "  *p = a > b;\n"
     "  kv7__alpha(1);\n"
     "  kv7__beta(2);\n"
     "  return !c;\n"
     "}\n"
     "int retAnd(int a, int b) { return a && b; }\n"
     "_Bool retGreater(int a) { return (a > 0); }\n"},
    {"ParentsOfSharedNodes", true,
     "struct In { int a, b; };\n"
     "struct Out { In in[2]; int c; };\n"
     "int v, w;\n"
     "Out table[] = {{{{1, v < w}, {.b = !v}}, 3}, {{1, 2, 3, 4}, 5}};\n"
     "bool g(bool b = v < w && w > 0);\n"
     "template <class T> T twice(T t) { return t + t; }\n"
     "alignas(sizeof(int) > 2 ? 8 : 4) char buf[2];\n"
     "int h(int n) {\n"
     "  int arr[n > 0 ? n : 1];\n"
     "  int s = 0;\n"
     "  auto l = [&](int y) { return y < n; };\n"
     "  return l(s) + g() + g(true) + twice(2) + (int)twice(2.0) +\n"
     "         sizeof(arr) + decltype(n < 1)(1);\n"
     "}\n"},
};

// Runs each pair over each fixture in two ways, first on the nodes one by one and then over the
// whole unit, and checks at the end that the fixtures covered what they are there for.
TEST(MatcherSet, RegisteredMatchersAgreeWithTheirCompositions) {
  Reached reached;
  for (const Fixture &fixture : fixtures) {
    auto ast = collectsupport::parse(
        fixture.code, fixture.cxx,
        fixture.cxx ? std::vector<std::string>{"-std=c++20", "-isystem", "sys"}
                    : std::vector<std::string>{"-isystem", "sys"},
        fixtureFiles);
    ASSERT_TRUE(ast);
    clang::ASTContext &context = ast->getASTContext();
    // After an error Clang may drop or patch up parts of the tree, and the comparison would no
    // longer cover the code as written. The loop still goes on, so differences are shown as well.
    EXPECT_FALSE(context.getDiagnostics().hasErrorOccurred()) << fixture.name;
    const clang::SourceManager &sources = context.getSourceManager();
    AllNodes all;
    all.TraverseAST(context);
    for (const MatcherPair &pair : matcherPairs()) {
      // Two separate finders, so the matches of one side cannot mix with those of the other.
      SingleMatcher registered(pair.registered);
      SingleMatcher composed(pair.composed);
      for (const clang::DynTypedNode &node : all.nodes) {
        std::vector<BoundMap> actual = registered.on(node, context);
        std::vector<BoundMap> expected = composed.on(node, context);
        // Equality covers the ids and the very nodes bound to them, so a node of the same class
        // elsewhere in the unit does not pass.
        EXPECT_EQ(actual, expected)
            << fixture.name << " " << pair.name << " on "
            << node.getNodeKind().asStringRef().str() << " at "
            << node.getSourceRange().getBegin().printToString(sources)
            << "\n  registered: " << describe(actual, sources)
            << "\n  composed: " << describe(expected, sources);
      }
      // In the match finder's own traversal, which also decides where no
      // matcher may match (parts of lambdas, range-for and rewritten
      // operators) and visits some nodes twice.
      std::vector<BoundMap> actual = registered.onUnit(context);
      // The lists are compared in order and with repeats, so a node visited twice must be reported
      // twice by both sides.
      EXPECT_EQ(actual, composed.onUnit(context))
          << fixture.name << " " << pair.name << " over the unit";
      // Only the registered matcher's matches over the unit are noted, so a branch counts as
      // reached only if the finder's own traversal leads there.
      for (const BoundMap &bound : actual)
        note(bound, reached);
    }
  }
  // A failure here means that no fixture produces this id any more, not that a matcher and its
  // composition differ.
  for (const char *id :
       {"if", "for", "while", "do", "switch", "assignment", "ternary", "call",
        "logicalOp", "relationalOp", "unaryNotOp", "constBooleanVal",
        "linearFlow", "booleanVarDecl", "function", "instrumentation_call"})
    EXPECT_TRUE(reached.ids.count(id)) << id;
  // These shapes need flags of their own: "relationalOp", "assignment" and "linearFlow" are bound
  // in simpler matches too, so their presence among the ids proves nothing about them.
  EXPECT_TRUE(reached.relationalParent);
  EXPECT_TRUE(reached.outerAssignment);
  EXPECT_TRUE(reached.linearFlowOuter);
}

} // namespace
