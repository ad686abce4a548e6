#include "analysis/match_traversal.h"

#include "clang/AST/Expr.h"
#include "clang/ASTMatchers/ASTMatchFinder.h"
#include "clang/ASTMatchers/ASTMatchers.h"
#include "clang/Frontend/ASTUnit.h"
#include "clang/Tooling/Tooling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace clang;
using namespace clang::ast_matchers;
using quillon::MatchTraversal;

namespace {

// One event per callback call: the callback's name and what it was given,
// each bound node as its kind and address.
using Event = std::string;

std::string describe(const DynTypedNode &node) {
  std::ostringstream out;
  out << node.getNodeKind().asStringRef().str() << "@"
      << node.getMemoizationData();
  return out.str();
}

class Recorder : public MatchFinder::MatchCallback {
public:
  Recorder(std::string name, std::vector<Event> *log)
      : name(std::move(name)), log(log) {}
  void run(const MatchFinder::MatchResult &result) override {
    Event event = name;
    for (const auto &entry : result.Nodes.getMap())
      event += " " + entry.first + "=" + describe(entry.second);
    log->push_back(event);
  }
  void onStartOfTranslationUnit() override { log->push_back(name + " start"); }
  void onEndOfTranslationUnit() override { log->push_back(name + " end"); }

private:
  std::string name;
  std::vector<Event> *log;
};

// Range-for loops (over a list and over an array), lambdas with explicit
// and implicit captures, templates and their instantiations, default
// arguments, a rewritten comparison, a defaulted function, designators and
// initializer lists nested three deep with elements left out.
const char *const fixture = R"(
namespace std {
template <typename E> class initializer_list {
  const E *first;
  decltype(sizeof 0) size;

public:
  const E *begin() const { return first; }
  const E *end() const { return first + size; }
};
} // namespace std
struct P { int a; int b[2]; };
struct Q { P p[2]; int c; };
Q table[] = {{{{1, {2, 3}}, {4, {5, 6}}}, 7}, {{{8, {9, 10}}}, 11}};
struct R {
  int v;
  bool operator==(const R &) const = default;
};
bool differ(R x, R y) { return x != y; }
int g(int x, int y = 3 + 4) { return x + y; }
template <typename T> T twice(T t) { return t + t ? t : -t; }
int use(bool k) {
  int s = 0;
  for (int v : {1, 2, 3})
    s += v;
  int arr[] = {1, 2};
  for (int &v : arr)
    s += v > 1 && k;
  for (P p : {P{1, {2}}, P{3, {4, 5}}})
    s += p.b[1] > 0 || k;
  auto f = [s, &k](int z) { return k ? z + s : z; };
  auto h = [=] { return s > 2 || k; };
  s += f(g(1)) + g(2, 3) + h() + twice(s) + int(twice(1.0));
  P local{1, {k ? 1 : 2, 3}};
  P named = {.a = 1, .b = {k && s, 3}};
  return s + local.a + named.a;
}
)";

// The matchers of the test, registered in this order: every statement, every
// declaration, statements as spelled in the source, and one that binds
// several nodes per match.
struct Registration {
  std::vector<Event> log;
  Recorder statements{"stmt", &log};
  Recorder declarations{"decl", &log};
  Recorder spelled{"spelled", &log};
  Recorder operands{"operands", &log};

  template <typename Finder> void registerWith(Finder &finder) {
    finder.addMatcher(stmt().bind("node"), &statements);
    finder.addMatcher(decl().bind("node"), &declarations);
    finder.addMatcher(
        traverse(TK_IgnoreUnlessSpelledInSource, stmt().bind("node")),
        &spelled);
    finder.addMatcher(
        binaryOperator(hasLHS(expr().bind("lhs")),
                       hasRHS(expr(eachOf(integerLiteral().bind("literal"),
                                          expr().bind("other")))))
            .bind("node"),
        &operands);
    // A callback added again is started and ended once.
    finder.addMatcher(ifStmt().bind("node"), &statements);
  }
};

std::vector<Event> firstOccurrences(const std::vector<Event> &events) {
  std::vector<Event> result;
  std::set<Event> seen;
  for (const Event &event : events)
    if (seen.insert(event).second)
      result.push_back(event);
  return result;
}

std::unique_ptr<ASTUnit> parse(const char *code) {
  return tooling::buildASTFromCodeWithArgs(code, {"-std=c++20"}, "input.cc");
}

// The match finder's run and ours, over the same AST.
void runBoth(ASTUnit &ast, Registration &clangRun, Registration &ownRun) {
  MatchFinder finder;
  clangRun.registerWith(finder);
  finder.matchAST(ast.getASTContext());
  MatchTraversal traversal;
  ownRun.registerWith(traversal);
  traversal.matchAST(ast.getASTContext());
}

template <typename T>
size_t countNode(const std::vector<Event> &events, const std::string &callback,
                 const T &node) {
  return std::count(events.begin(), events.end(),
                    callback + " node=" + describe(DynTypedNode::create(node)));
}

TEST(MatchTraversal, OffersNodesInTheOrderOfTheMatchFinder) {
  std::unique_ptr<ASTUnit> ast = parse(fixture);
  ASSERT_TRUE(ast);
  Registration clangRun, ownRun;
  runBoth(*ast, clangRun, ownRun);

  // Same first calls in the same order; the match finder only adds repeats.
  ASSERT_GT(clangRun.log.size(), 1000u);
  EXPECT_EQ(firstOccurrences(ownRun.log), firstOccurrences(clangRun.log));
  EXPECT_LT(ownRun.log.size(), clangRun.log.size());

  EXPECT_EQ(ownRun.log.front(), "stmt start");
  EXPECT_EQ(ownRun.log[3], "operands start");
  EXPECT_EQ(ownRun.log.back(), "operands end");
}

// The literal 5 of the table is an element of the syntactic and of the
// semantic form of its list, and its list is reached from both forms of
// each enclosing list.
TEST(MatchTraversal, NodeSharedByBothFormsOfAListReachesTheCallbackOnce) {
  std::unique_ptr<ASTUnit> ast = parse(fixture);
  ASSERT_TRUE(ast);
  const IntegerLiteral *five = nullptr;
  const VarDecl *table = nullptr;
  for (const auto &node :
       match(varDecl(hasName("table"),
                     hasInitializer(
                         hasDescendant(integerLiteral(equals(5)).bind("five"))))
                 .bind("table"),
             ast->getASTContext())) {
    five = node.getNodeAs<IntegerLiteral>("five");
    table = node.getNodeAs<VarDecl>("table");
  }
  ASSERT_TRUE(five && table);
  Registration clangRun, ownRun;
  runBoth(*ast, clangRun, ownRun);
  EXPECT_GT(countNode(clangRun.log, "stmt", *five), 2u);
  EXPECT_EQ(countNode(ownRun.log, "stmt", *five), 1u);
  EXPECT_EQ(countNode(ownRun.log, "decl", *table), 1u);
}

// A statement first reached where an as-is matcher may not match it (in
// the range of a range-for loop) is matched where the loop's variables
// reach it again, although both forms of its list share it.
TEST(MatchTraversal, SharedNodeInTheRangeOfARangeForIsMatchedOnce) {
  std::unique_ptr<ASTUnit> ast = parse(fixture);
  ASSERT_TRUE(ast);
  const IntegerLiteral *two = nullptr;
  for (const auto &node :
       match(cxxForRangeStmt(hasRangeInit(hasDescendant(initListExpr(
                 hasInit(1, initListExpr(hasInit(
                                0, integerLiteral(equals(2)).bind("two")))))))),
             ast->getASTContext()))
    two = node.getNodeAs<IntegerLiteral>("two");
  ASSERT_TRUE(two);
  Registration clangRun, ownRun;
  runBoth(*ast, clangRun, ownRun);
  EXPECT_GT(countNode(clangRun.log, "stmt", *two), 1u);
  EXPECT_EQ(countNode(ownRun.log, "stmt", *two), 1u);
}

// A statement that the node test turns away reaches no callback; the others
// reach it as they would without a test.
TEST(MatchTraversal, StatementTurnedAwayByTheNodeTestIsNotOffered) {
  std::unique_ptr<ASTUnit> ast = parse(fixture);
  ASSERT_TRUE(ast);
  std::vector<Event> all, tested;
  Recorder allRecorder("stmt", &all), testedRecorder("stmt", &tested);
  MatchTraversal plain, withTest;
  plain.addMatcher(stmt().bind("node"), &allRecorder);
  withTest.addMatcher(
      stmt().bind("node"), &testedRecorder,
      [](const Stmt &stmt) { return isa<IntegerLiteral>(stmt); });
  plain.matchAST(ast->getASTContext());
  withTest.matchAST(ast->getASTContext());

  std::vector<Event> expected;
  for (const Event &event : all)
    if (event.find("node=") == std::string::npos ||
        event.find("node=IntegerLiteral@") != std::string::npos)
      expected.push_back(event);
  EXPECT_GT(expected.size(), 10u);
  EXPECT_LT(expected.size(), all.size());
  EXPECT_EQ(tested, expected);
}

TEST(MatchTraversalDeathTest, MatcherWalkingTheTreeFailsLoudly) {
  std::unique_ptr<ASTUnit> ast = parse("int f() { return 1; }");
  ASSERT_TRUE(ast);
  std::vector<Event> log;
  Recorder recorder("parent", &log);
  MatchTraversal traversal;
  traversal.addMatcher(integerLiteral(hasParent(returnStmt())), &recorder);
  EXPECT_DEATH(traversal.matchAST(ast->getASTContext()), "hasParent");
}

} // namespace
