// Token names and texts of condition nodes: what operator a node applies, or
// "LITERAL", and the text that stands for it (the operator's spelling for
// &&, || and !, else the printed expression).
#ifndef QUILLON_ANALYSIS_TOKENS_H
#define QUILLON_ANALYSIS_TOKENS_H

#include <cstdint>
#include <string>

namespace clang {
class Expr;
struct PrintingPolicy;
} // namespace clang

namespace quillon {

enum class OperandKind : int32_t {
  Other = 0,
  Literal = 1,
  MemberCall = 3,
  LogicalOrComma = 4, // &&, ||, comma, .* and ->*
  LogicalNot = 5,
  Relational = 6, // <, >, <=, >=
  ArithmeticOrAssignment = 7,
  Equality = 8, // ==, !=, <=>
  PrefixOrSign = 9,
  Postfix = 10,
};

extern const char *const literalTokenName; // "LITERAL"

struct OperandToken {
  OperandKind kind = OperandKind::Other;
  // A literal, or a unary operator applied directly to an integer literal.
  bool literal = false;
  // Static text, or null for none.
  const char *tokenName = nullptr;
  std::string text;
  const clang::PrintingPolicy &policy;

  explicit OperandToken(const clang::PrintingPolicy &policy) : policy(policy) {}
};

// Token name of a binary (or compound assignment) operator spelling, or null.
const char *operatorTokenName(const char *spelling);
// Token name of a unary operator spelling, or null.
const char *unaryOperatorTokenName(const char *spelling);

// Without the text, only the operators' names are known (those of &&, ||,
// ! and the comparisons); any other name is left null.
OperandToken makeOperandToken(const clang::Expr *expr,
                              const clang::PrintingPolicy &policy,
                              bool withText = true);
// Clears the token name and sets the text from the token's kind.
void assignOperandText(OperandToken &token, const clang::Expr *expr);
// Sets the token name from the kind, the text and the literal flag.
void assignTokenName(OperandToken &token, const clang::Expr *expr);

// A boolean, character, floating or integer literal.
bool isLiteralExpression(const clang::Expr *expr);

// The expression as Clang's statement printer prints it with the policy.
std::string printExpression(const clang::Expr *expr,
                            const clang::PrintingPolicy &policy);

} // namespace quillon

#endif
