// Records come only from code that was written and can run, each written
// expression once: nothing from bodies the compiler made up (implicit and
// defaulted members, instantiations) or the parts it adds to a coroutine,
// nothing from operands that are never evaluated, and an expression that the
// match finder meets several times (a default argument at each call) is
// recorded the first time.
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
  bool c = false; // else C++20
};

// GoogleTest prints the parameter into ctest's test names.
void PrintTo(const WrittenCase &c, std::ostream *out) { *out << c.name; }

const char *const coroutine =
    "#include <coroutine>\n"
    "struct G {\n"
    "  struct promise_type {\n"
    "    G get_return_object() { return {}; }\n"
    "    std::suspend_never initial_suspend() { return {}; }\n"
    "    std::suspend_never final_suspend() noexcept { return {}; }\n"
    "    std::suspend_never yield_value(bool) { return {}; }\n"
    "    void return_value(int) {}\n"
    "    void unhandled_exception() {}\n"
    "  };\n"
    "};\n"
    "int f(bool);\n"
    "G co(int a) { co_yield f(a > 0) > 1; co_return f(a < 0); }\n"
    "template <class T> G tco(T a) { co_yield f(a > 0) > 1; co_return "
    "f(a < 0); }\n"
    "void use() { co(1); tco(2); }\n";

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
    // Each instantiation used at a call holds a copy of the default
    // argument at the written place.
    {"DefaultArgumentOfAFunctionTemplateInstantiatedTwice",
     "bool A(int);\n"
     "template <class T> int tf(T t, int b = A(3) ? 5 : 6) { return b; }\n"
     "int use() { return tf(1) + tf(2.0); }\n",
     {"TERNARY_EXPRESSION A(3)"},
     {"A(...)", "tf(...)", "tf(...)"}},
    {"DefaultMemberInitialiserOfAClassTemplateInstantiatedTwice",
     "bool A(int);\n"
     "template <class T> struct W { int a = A(1) ? 1 : 2; W() {} };\n"
     "W<int> w; W<char> w2;\n",
     {"TERNARY_EXPRESSION A(1)"},
     {"A(...)", "W(...)", "W(...)"}},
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
    {"DefaultMemberInitialiserOfAnImplicitConstructor",
     "int x, y;\n"
     "struct S { ~S() {} int a = x > 0 && y > 0 ? 1 : 2; };\n"
     "int use() { S s; return s.a; }\n",
     {"TERNARY_EXPRESSION &&"},
     {"S(...)"}},
    {"LambdaInADefaultMemberInitialiser",
     "int x;\n"
     "bool g(bool);\n"
     "struct S { ~S() {} bool b = [] { return g(x > 0 && x < 9); }(); };\n"
     "bool use() { S s; return s.b; }\n",
     {"BOOLEAN_ARGUMENT &&"},
     {"S(...)", "g(...)", "operator()(...)"}},
    {"ConditionRepeatedInADecltypeReturnType",
     "template <typename A, typename B> auto pick(A a, B b) -> decltype(a < b "
     "? a : b) { return a < b ? a : b; }\n"
     "int main() { return pick(1, 2) + pick(1L, 2) + pick(3.0, 1); }\n",
     {"TERNARY_EXPRESSION a < b"},
     {"pick(...)", "pick(...)", "pick(...)"}},
    {"ClassTemplateMemberUsedThroughDecltype",
     "int n;\n"
     "template <class T> struct W { static bool ok(T) { return n > 0 || n < "
     "-9; } };\n"
     "template <class T> auto use(T t) -> decltype(W<T>::ok(t)) { return "
     "W<T>::ok(t); }\n"
     "bool both() { return use(1) && use(2L); }\n",
     {"ASSIGNMENT_EXPRESSION &&", "ASSIGNMENT_EXPRESSION ||"},
     {"W<T>::ok(...)", "use(...)", "use(...)"}},
    // Only the typeid of a polymorphic object looks at its operand.
    {"UnevaluatedOperands",
     "#include <typeinfo>\n"
     "int x, y;\n"
     "bool g(bool);\n"
     "void take(const std::type_info &);\n"
     "struct Poly { virtual ~Poly(); };\n"
     "struct Plain {};\n"
     "template <class T> concept C = requires(T a) { g(a < a ? true : false); "
     "};\n"
     "int use(Poly &p, Plain &q) {\n"
     "  decltype(g(x > 0 && y > 0)) d = g(x > 1);\n"
     "  int s = sizeof(g(x > 2 || y > 2)) + alignof(decltype(x < 3 ? x : y));\n"
     "  bool e = noexcept(g(x > 4 && y > 4));\n"
     "  take(typeid(g(x > 5 || y > 5)));\n"
     "  take(typeid(x > 6 ? p : p));\n"
     "  take(typeid(x > 7 ? q : q));\n"
     "  __builtin_assume(x > 8 && y > 8);\n"
     "  return d + s + e + C<int>;\n"
     "}\n",
     {"BOOLEAN_ARGUMENT x > 1", "TERNARY_EXPRESSION x > 6"},
     {"__builtin_assume(...)", "g(...)", "take(...)", "take(...)",
      "take(...)"}},
    // _Generic evaluates the association it chooses, sizeof an operand of
    // variable-length array type.
    {"UnevaluatedOperandsInC",
     "int x, y;\n"
     "int g(int);\n"
     "int use(int n) {\n"
     "  int s = sizeof(g(x > 0 && y > 0)) + _Alignof(__typeof__(x > 1 ? x : "
     "y));\n"
     "  __typeof__(g(x > 2 || y > 2)) t = g(x > 3);\n"
     "  int k = _Generic(x > 4 && y > 4, int: g(x > 5), default: g(x > 6 || "
     "y > 6));\n"
     "  int (*p)[n] = 0;\n"
     "  return s + t + k + sizeof(*(x > 8 ? p : p));\n"
     "}\n",
     {"BOOLEAN_ARGUMENT x > 3", "BOOLEAN_ARGUMENT x > 5",
      "TERNARY_EXPRESSION x > 8"},
     {"g(...)", "g(...)"},
     true},
    // The promise calls, suspend points and frame of a coroutine are the
    // compiler's; what co_yield and co_return are given was written.
    {"CoroutineParts",
     coroutine,
     {"BOOLEAN_ARGUMENT a < 0", "BOOLEAN_ARGUMENT a > 0",
      "BOOLEAN_ARGUMENT f(a > 0) > 1"},
     {"co(...)", "f(...)", "f(...)", "f(...)", "f(...)", "tco(...)"}},
};

class WrittenCode : public testing::TestWithParam<WrittenCase> {};

TEST_P(WrittenCode, RecordsEachWrittenExpressionOnce) {
  const WrittenCase &c = GetParam();
  Options options;
  options.cxx = !c.c;
  if (!c.c)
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
