/*
 * Checks how operators and operands are turned into tokens with a kind, a literal flag, a text and
 * an optional name. The first tests feed spellings straight to the two lookup functions. The
 * others parse a small snippet, find the argument of a call to a marker function g, build a token
 * from it and compare each part. C and C++ are both parsed, since the same source can give a
 * different tree in each.
 */
#include "analysis/tokens.h"
#include "collect_support.h"

#include "clang/AST/ASTContext.h"
#include "clang/AST/Expr.h"
#include "clang/ASTMatchers/ASTMatchFinder.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace quillon;
using namespace collectsupport;
using namespace clang::ast_matchers;

namespace {

struct SpellingCase {
  const char *spelling;
  const char *name; // null for none
};

// Turns null into a visible text, so that EXPECT_EQ compares contents rather than addresses and a
// std::string is never built from a null pointer.
std::string nameOrNone(const char *name) { return name ? name : "<none>"; }

// A spelling must match as a whole: "&& " with a trailing blank and the full expression "a < b"
// find nothing. Most operators absent from the table, such as "<<=", also give null rather than
// the name of a shorter spelling they begin with.
TEST(OperatorTokenName, WholeSpellingsOfTheBinaryTable) {
  const SpellingCase cases[] = {
      {"&&", "OPERATOR_BOOLEAN_AND"},
      {"||", "OPERATOR_BOOLEAN_OR"},
      {"==", "OPERATOR_EQUAL"},
      {"!=", "OPERATOR_NOT_EQUAL"},
      {">", "OPERATOR_GREATER"},
      {">=", "OPERATOR_GREATER_OR_EQUAL"},
      {"<", "OPERATOR_LESS"},
      {"<=", "OPERATOR_LESS_OR_EQUAL"},
      {"+", "OPERATOR_ADD"},
      {"-", "OPERATOR_SUB"},
      {"*", "OPERATOR_MUL"},
      {"/", "OPERATOR_DIV"},
      {"%", "OPERATOR_MOD"},
      {"&", "BITWISE_OPERATOR_AND"},
      {"|", "BITWISE_OPERATOR_OR"},
      {"^", "BITWISE_OPERATOR_XOR"},
      {"~", "BITWISE_OPERATOR_COMPLEMENT"},
      {"<<", "BITWISE_OPERATOR_LEFT_SHIFT"},
      {">>", "BITWISE_OPERATOR_RIGHT_SHIFT"},
      {"=", "ASSIGNMENT_OPERATOR"},
      {"+=", "COMPOUND_ASSSIGNMENT_OPERATOR_ADD"},
      {"-=", "COMPOUND_ASSSIGNMENT_OPERATOR_SUB"},
      {"*=", "COMPOUND_ASSSIGNMENT_OPERATOR_MUL"},
      {"/=", "COMPOUND_ASSSIGNMENT_OPERATOR_DIV"},
      {"%=", "COMPOUND_ASSSIGNMENT_OPERATOR_MOD"},
      {"<<=", nullptr},
      {">>=", nullptr},
      {"&=", nullptr},
      {"^=", nullptr},
      {"|=", nullptr},
      {",", nullptr},
      {".*", nullptr},
      {"->*", nullptr},
      {"<=>", nullptr},
      {"!", nullptr},
      {"++", nullptr},
      {"--", nullptr},
      {"&& ", nullptr},
      {"", nullptr},
      {"a < b", nullptr},
  };
  for (const SpellingCase &c : cases)
    EXPECT_EQ(nameOrNone(operatorTokenName(c.spelling)), nameOrNone(c.name))
        << "spelling '" << c.spelling << "'";
}

// The same spelling can have another name here than in the binary table: "-" is
// UNARY_OPERATOR_NEGATIVE here and OPERATOR_SUB there, so callers must pick the function by the
// operator's arity.
TEST(UnaryOperatorTokenName, WholeSpellingsOfTheUnaryTable) {
  const SpellingCase cases[] = {
      {"!", "OPERATOR_UNARY_NOT"},
      {"--", "UNARY_OPERATOR_DECREMENT"},
      {"++", "UNARY_OPERATOR_INCREMENT"},
      {"-", "UNARY_OPERATOR_NEGATIVE"},
      {"+", "UNARY_OPERATOR_POSITIVE"},
      {"~", "UNARY_OPERATOR_COMPLEMENT"},
      {"&", "UNARY_OPERATOR_ADDRESS"},
      {"*", "UNARY_OPERATOR_INDIRECTION"},
      {"__extension__", "UNARY_OPERATOR_EXTENSION"},
      {"__real", nullptr},
      {"__imag", nullptr},
      {"co_await", nullptr},
      {"&&", nullptr},
      {"!!", nullptr},
  };
  for (const SpellingCase &c : cases)
    EXPECT_EQ(nameOrNone(unaryOperatorTokenName(c.spelling)),
              nameOrNone(c.name))
        << "spelling '" << c.spelling << "'";
}

// EXPECT_EQ on two char pointers compares addresses, so both calls must return the very same text.
// Callers can therefore keep the pointer without copying or freeing it.
TEST(OperatorTokenName, NamesAreSharedStaticTexts) {
  EXPECT_EQ(operatorTokenName("&&"), operatorTokenName("&&"));
  EXPECT_EQ(std::strcmp(literalTokenName, "LITERAL"), 0);
}

// The token of the first expression bound "e" in a snippet.
struct TokenCase {
  // The snippet must contain exactly one call to g, whose first argument is the expression under
  // test.
  const char *code;
  OperandKind kind;
  bool literal;
  const char *text;
  const char *name; // null for none
};

// The ASSERT macros return from this helper only, so after a failed case the calling test goes on
// with its next one.
void expectToken(const TokenCase &c, bool cxx,
                 const std::vector<std::string> &args = {}) {
  auto ast = parse(c.code, cxx, args);
  ASSERT_TRUE(ast);
  clang::ASTContext &context = ast->getASTContext();
  // The operand of the marker call g(...) is the expression under test.
  auto found = match(translationUnitDecl(forEachDescendant(callExpr(
                         callee(functionDecl(hasName("g"))),
                         hasArgument(0, ignoringImpCasts(expr().bind("e")))))),
                     context);
  // Checked before found[0] is read. It also catches a snippet in which g is called twice or its
  // call did not parse. Implicit casts around the argument are already stripped, so e is the
  // expression as written, such as x rather than the load of its value.
  ASSERT_EQ(found.size(), 1u) << c.code;
  const auto *e = found[0].getNodeAs<clang::Expr>("e");
  clang::PrintingPolicy policy(context.getLangOpts());
  OperandToken token = makeOperandToken(e, policy);
  // The kinds are compared as integers so that a failure prints readable numbers.
  EXPECT_EQ(static_cast<int>(token.kind), static_cast<int>(c.kind)) << c.code;
  EXPECT_EQ(token.literal, c.literal) << c.code;
  EXPECT_EQ(token.text, c.text) << c.code;
  EXPECT_EQ(nameOrNone(token.tokenName), nameOrNone(c.name)) << c.code;
  // The token refers to the caller's policy and holds no copy, so the policy has to outlive the
  // token.
  EXPECT_EQ(&token.policy, &policy);
}

// As a template, g takes an argument of whatever type a case passes, so one marker serves bool,
// int, pointers and S alike.
const char *const cxxPrelude = "struct S { bool f(); int m; };\n"
                               "template <class T> void g(T);\n";

TEST(MakeOperandToken, ClassifiesAndNamesExpressions) {
  using K = OperandKind;
  // Logical operators, the comma and negation give just their spelling as text, while the other
  // kinds give the whole expression. A sign directly on a number still counts as a literal, so -1
  // is named LITERAL, but -(1) is not. Arithmetic such as a + b gets no name here, although
  // operatorTokenName knows "+".
  const TokenCase cases[] = {
      {"void t(bool a, bool b) { g(a && b); }", K::LogicalOrComma, false, "&&",
       "OPERATOR_BOOLEAN_AND"},
      {"void t(bool a, bool b) { g(a || b); }", K::LogicalOrComma, false, "||",
       "OPERATOR_BOOLEAN_OR"},
      {"void t(int a, int b) { g((a, b)); }", K::LogicalOrComma, false, ",",
       nullptr},
      {"void t(bool x) { g(!x); }", K::LogicalNot, false, "!",
       "OPERATOR_UNARY_NOT"},
      // The operand is an implicit conversion to bool, not the literal.
      {"void t() { g(!0); }", K::LogicalNot, false, "!", "OPERATOR_UNARY_NOT"},
      {"void t(int a, int b) { g(a < b); }", K::Relational, false, "a < b",
       "OPERATOR_LESS"},
      {"void t(int a, int b) { g(a >= b); }", K::Relational, false, "a >= b",
       "OPERATOR_GREATER_OR_EQUAL"},
      {"void t(int a, int b) { g(a != b); }", K::Equality, false, "a != b",
       "OPERATOR_NOT_EQUAL"},
      {"void t(int a, int b) { g(a == b); }", K::Equality, false, "a == b",
       "OPERATOR_EQUAL"},
      {"void t() { g(true); }", K::Literal, true, "true", "LITERAL"},
      {"void t() { g(1); }", K::Literal, true, "1", "LITERAL"},
      {"void t() { g('a'); }", K::Literal, true, "'a'", "LITERAL"},
      {"void t() { g(1.5); }", K::Literal, true, "1.5", "LITERAL"},
      {"void t() { g(-1); }", K::PrefixOrSign, true, "-1", "LITERAL"},
      {"void t() { g(~0); }", K::Other, true, "~0", "LITERAL"},
      {"void t() { g(-(1)); }", K::PrefixOrSign, false, "-(1)", nullptr},
      {"void t() { g(\"s\"); }", K::Other, false, "\"s\"", nullptr},
      {"void t() { g(nullptr); }", K::Other, false, "nullptr", nullptr},
      {"void t(int a, int b) { g(a + b); }", K::ArithmeticOrAssignment, false,
       "a + b", nullptr},
      {"void t(int a, int b) { g(a << b); }", K::ArithmeticOrAssignment, false,
       "a << b", nullptr},
      {"void t(int x, int y) { g(x = y); }", K::ArithmeticOrAssignment, false,
       "x = y", nullptr},
      {"void t(int x, int y) { g(x += y); }", K::ArithmeticOrAssignment, false,
       "x += y", nullptr},
      {"void t(int x) { g(x++); }", K::Postfix, false, "x++", nullptr},
      {"void t(int x) { g(--x); }", K::PrefixOrSign, false, "--x", nullptr},
      {"void t(int x) { g(x); }", K::Other, false, "x", nullptr},
      {"void t(int *p) { g(*p); }", K::Other, false, "*p", nullptr},
      {"void t(S s) { g(s.f()); }", K::MemberCall, false, "s.f()", nullptr},
      {"void t(S s) { g(s.m); }", K::Other, false, "s.m", nullptr},
  };
  // The joined string is a temporary that lives until the end of the full expression, so the
  // pointer from c_str() stays valid for the whole call.
  for (const TokenCase &c : cases)
    expectToken({(std::string(cxxPrelude) + c.code).c_str(), c.kind, c.literal,
                 c.text, c.name},
                true);
}

// The expression is a call to the literal operator, so it is neither of kind Literal nor flagged
// as one. The snippet declares its own g and does not use the prelude.
TEST(MakeOperandToken, UserDefinedLiteralHasNoTokenName) {
  expectToken({"unsigned long long operator\"\"_k(unsigned long long v);\n"
               "void g(unsigned long long);\n"
               "void t() { g(12_k); }",
               OperandKind::Other, false, "12_k", nullptr},
              true);
}

// The operator shares the kind of == and != but has no name. It needs C++20, and the header has to
// be included because the result type of the built-in comparison is declared there.
TEST(MakeOperandToken, ThreeWayComparisonHasNoTokenName) {
  expectToken({"#include <compare>\n"
               "void g(std::strong_ordering);\n"
               "void t(int a, int b) { g(a <=> b); }",
               OperandKind::Equality, false, "a <=> b", nullptr},
              true, {"-std=c++20"});
}

// The operator shares its kind with && and the comma, so the text is the bare ".*" and not s.*pm.
TEST(MakeOperandToken, PointerToMemberHasItsSpellingAndNoName) {
  expectToken({"struct S { int m; };\n"
               "void g(int);\n"
               "void t(S s, int S::*pm) { g(s.*pm); }",
               OperandKind::LogicalOrComma, false, ".*", nullptr},
              true);
}

// C has no templates, so each snippet declares its own g(int). The last case has the same argument
// !0 as a row of the C++ table, yet its literal flag is true here and false there.
TEST(MakeOperandToken, CTextsFollowTheCPrinter) {
  // In C a comparison and a logical operator have type int.
  expectToken({"void g(int);\nvoid t(int a, int b) { g(a <= b); }",
               OperandKind::Relational, false, "a <= b",
               "OPERATOR_LESS_OR_EQUAL"},
              false);
  expectToken({"void g(int);\nvoid t(int a, int b) { g(a || b); }",
               OperandKind::LogicalOrComma, false, "||", "OPERATOR_BOOLEAN_OR"},
              false);
  // Here the operand of ! is the literal itself; the name stays the
  // operator's.
  expectToken({"void g(int);\nvoid t(void) { g(!0); }", OperandKind::LogicalNot,
               true, "!", "OPERATOR_UNARY_NOT"},
              false);
}

} // namespace
