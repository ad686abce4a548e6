// Records come only from code that was written, each written expression
// once: nothing from bodies the compiler made up (implicit and defaulted
// members, instantiations), and an expression that the match finder meets
// several times (a default argument at each call) is recorded the first time.
#include "analysis/controlflow.h"
#include "analysis/decisions.h"
#include "analysis/matchers.h"
#include "collect_support.h"

#include "clang/ASTMatchers/ASTMatchFinder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace quillon;
using namespace collectsupport;

namespace {

struct WrittenCase {
  const char *name;
  const char *code;
  // Each decision as its kind and the text of its root condition.
  std::vector<std::string> decisions;
  std::vector<std::string> calls;
};

// Str has a user-declared copy assignment, so the implicit one of Rec copies
// the array element by element in a loop that Sema writes.
const char *const arrayMemberCopy =
    "struct Str { Str &operator=(const Str &); };\n"
    "struct Rec { Str names[3]; };\n"
    "void copy(Rec &a, const Rec &b) { a = b; }\n";

const WrittenCase writtenCases[] = {
    {"ImplicitCopyAssignmentOfAnArrayMember",
     arrayMemberCopy,
     {},
     {"operator=(...)"}},
    {"DefaultedComparison",
     "struct P { int x; bool operator==(const P &) const = default; };\n"
     "bool same(P a, P b) { return a == b; }\n",
     {},
     {"operator==(...)"}},
    {"DefaultArgumentUsedByTwoCalls",
     "int x1, x2;\n"
     "void f(bool b = x1 < x2 && x2 > 0);\n"
     "void g() { f(); f(); }\n",
     {"ASSIGNMENT_EXPRESSION &&"},
     {"f(...)", "f(...)"}},
    {"VariableTemplateUsedTwice",
     "int x;\n"
     "template <class T> bool vt = sizeof(T) > x;\n"
     "bool h() { return vt<int> || vt<double>; }\n",
     {"ASSIGNMENT_EXPRESSION sizeof(T) > x", "ASSIGNMENT_EXPRESSION ||"},
     {}},
    {"StaticMemberOfAClassTemplate",
     "int x;\n"
     "template <class T> struct S { static bool b; };\n"
     "template <class T> bool S<T>::b = sizeof(T) > x;\n"
     "bool k() { return S<int>::b && S<char>::b; }\n",
     {"ASSIGNMENT_EXPRESSION &&", "ASSIGNMENT_EXPRESSION sizeof(T) > x"},
     {}},
    {"DefaultMemberInitializerInTwoConstructors",
     "bool g(int);\n"
     "struct S { bool f = g(1); S() {} S(int) {} };\n",
     {},
     {"g(...)"}},
    {"MemberOfAClassTemplateInstantiatedTwice",
     "int n;\n"
     "template <class T> struct W {\n"
     "  bool on(T) { return n > 0 || n < -9; }\n"
     "};\n"
     "bool use(W<int> i, W<long> l) { return i.on(1) && l.on(2); }\n",
     {"ASSIGNMENT_EXPRESSION &&", "ASSIGNMENT_EXPRESSION ||"},
     {"on(...)", "on(...)"}},
};

class WrittenCode : public testing::TestWithParam<WrittenCase> {};

TEST_P(WrittenCode, RecordsEachWrittenExpressionOnce) {
  const WrittenCase &c = GetParam();
  Options options;
  options.args = {"-std=c++20"};
  Collected collected = collect(c.code, options);
  ASSERT_TRUE(collected.ast);
  const FileResult &file = collected.main();
  std::vector<std::string> decisions;
  for (const DecisionRecord &decision : file.decisions) {
    ASSERT_GE(decision.rootIndex, 0);
    decisions.push_back(std::string(decision.kind) + " " +
                        file.conditions[decision.rootIndex].text);
  }
  std::sort(decisions.begin(), decisions.end());
  EXPECT_EQ(decisions, c.decisions);
  std::vector<std::string> calls;
  for (const CallRecord &call : file.calls)
    calls.push_back(call.spelling);
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WrittenCode, testing::ValuesIn(writtenCases),
                         [](const testing::TestParamInfo<WrittenCase> &info) {
                           return std::string(info.param.name);
                         });

TEST(WrittenCode, PrintMatchesShowsARepeatedExpressionOnce) {
  Options options;
  options.printMatches = true;
  Collected collected = collect("bool g(int);\n"
                                "void f(bool b = g(1));\n"
                                "void h() { f(); f(); }\n",
                                options);
  std::string name = collected.mainFileName();
  EXPECT_EQ(collected.out,
            "Matched Call Expression: <" + name + ":2:17, col:20>\n" +
                "Matched Call Expression: <" + name + ":3:12, col:14>\n" +
                "Matched Call Expression: <" + name + ":3:17, col:19>\n");
}

// Only written functions get control flow: the implicit assignment and the
// defaulted comparison have none, the written ones keep theirs.
TEST(WrittenCode, NoControlFlowOfImplicitOrDefaultedFunctions) {
  std::string code = std::string(arrayMemberCopy) +
                     "struct P { int x; bool operator==(const P &) const = "
                     "default; };\n"
                     "bool same(P a, P b) { return a == b; }\n";
  auto ast = parse(code, true, {"-std=c++20"});
  ASSERT_TRUE(ast);
  ResultSet results;
  LinearFlowCollector linearFlow;
  BooleanVarDeclCollector booleanVars;
  FunctionCfgCallback functions(&linearFlow, &booleanVars, &results);
  clang::ast_matchers::MatchFinder finder;
  finder.addMatcher(matcherSet().functionMatcher, &functions);
  finder.matchAST(ast->getASTContext());
  std::vector<std::string> names;
  for (const FileResult &file : results.files)
    for (const FunctionFlowRecord &flow : file.functionFlows)
      names.push_back(flow.name);
  EXPECT_EQ(names, (std::vector<std::string>{"copy", "same"}));
}

} // namespace
