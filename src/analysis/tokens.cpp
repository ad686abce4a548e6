/*
 * Turns an expression into a token: a kind, an optional text and the fixed name of its operator or
 * literal. makeOperandToken classifies the expression first, then sets the text, then derives the
 * name; the order matters, as the text depends on the kind and the name on both. Names come from
 * two spelling tables searched from the top, and a spelling without an entry gives a null name
 * rather than an error.
 */
#include "analysis/tokens.h"

#include "clang/AST/Expr.h"
#include "clang/AST/ExprCXX.h"
#include "llvm/Support/raw_ostream.h"

#include <cstring>
#include <utility>

namespace quillon {

using namespace clang;

const char *const literalTokenName = "LITERAL";

namespace {

using SpellingTable = std::pair<const char *, const char *>;

const SpellingTable binarySpellings[] = {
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
    // The triple S is the name other tools compare against.
    {"+=", "COMPOUND_ASSSIGNMENT_OPERATOR_ADD"},
    {"-=", "COMPOUND_ASSSIGNMENT_OPERATOR_SUB"},
    {"*=", "COMPOUND_ASSSIGNMENT_OPERATOR_MUL"},
    {"/=", "COMPOUND_ASSSIGNMENT_OPERATOR_DIV"},
    {"%=", "COMPOUND_ASSSIGNMENT_OPERATOR_MOD"},
};

// Kept apart from the binary table because one spelling can mean two things: "-" is OPERATOR_SUB
// there and UNARY_OPERATOR_NEGATIVE here.
const SpellingTable unarySpellings[] = {
    {"!", "OPERATOR_UNARY_NOT"},
    {"--", "UNARY_OPERATOR_DECREMENT"},
    {"++", "UNARY_OPERATOR_INCREMENT"},
    {"-", "UNARY_OPERATOR_NEGATIVE"},
    {"+", "UNARY_OPERATOR_POSITIVE"},
    {"~", "UNARY_OPERATOR_COMPLEMENT"},
    {"&", "UNARY_OPERATOR_ADDRESS"},
    {"*", "UNARY_OPERATOR_INDIRECTION"},
    {"__extension__", "UNARY_OPERATOR_EXTENSION"},
};

// Compares whole spellings, so ">=" does not stop at the ">" entry before it. N is deduced from
// the array, so entries can be added without updating a count.
template <size_t N>
const char *lookUp(const SpellingTable (&table)[N], const char *spelling) {
  if (!spelling)
    return nullptr;
  for (const SpellingTable &entry : table)
    if (std::strcmp(entry.first, spelling) == 0)
      return entry.second;
  return nullptr;
}

OperandKind binaryKind(BinaryOperatorKind opcode) {
  switch (opcode) {
  case BO_LAnd:
  case BO_LOr:
  // Comma, .* and ->* have no entry in the binary table: their text is the bare spelling and their
  // name stays null.
  case BO_Comma:
  case BO_PtrMemD:
  case BO_PtrMemI:
    return OperandKind::LogicalOrComma;
  case BO_LT:
  case BO_GT:
  case BO_LE:
  case BO_GE:
    return OperandKind::Relational;
  case BO_EQ:
  case BO_NE:
  case BO_Cmp:
    return OperandKind::Equality;
  default:
    // What remains is arithmetic, shift, bitwise and every assignment.
    return OperandKind::ArithmeticOrAssignment;
  }
}

OperandKind unaryKind(const UnaryOperator *op) {
  if (UnaryOperator::getOpcodeStr(op->getOpcode()) == "!")
    return OperandKind::LogicalNot;
  switch (op->getOpcode()) {
  case UO_PreInc:
  case UO_PreDec:
  case UO_Plus:
  case UO_Minus:
    return OperandKind::PrefixOrSign;
  case UO_PostInc:
  case UO_PostDec:
    return OperandKind::Postfix;
  default:
    return OperandKind::Other;
  }
}

} // namespace

// Looks at the node itself, without stripping parentheses or implicit casts, so 5 is a literal but
// (5) is not.
bool isLiteralExpression(const Expr *expr) {
  return isa<CXXBoolLiteralExpr, CharacterLiteral, FloatingLiteral,
             IntegerLiteral>(expr);
}

const char *operatorTokenName(const char *spelling) {
  return lookUp(binarySpellings, spelling);
}

const char *unaryOperatorTokenName(const char *spelling) {
  return lookUp(unarySpellings, spelling);
}

std::string printExpression(const Expr *expr, const PrintingPolicy &policy) {
  std::string text;
  llvm::raw_string_ostream out(text);
  expr->printPretty(out, nullptr, policy, 0, "\n", nullptr);
  out.flush();
  return text;
}

// The kind must have been derived from this same expression, since the casts below require the
// matching node class.
void assignOperandText(OperandToken &token, const Expr *expr) {
  token.tokenName = nullptr;
  switch (token.kind) {
  case OperandKind::LogicalOrComma:
    token.text =
        BinaryOperator::getOpcodeStr(cast<BinaryOperator>(expr)->getOpcode())
            .str();
    break;
  case OperandKind::LogicalNot:
    token.text =
        UnaryOperator::getOpcodeStr(cast<UnaryOperator>(expr)->getOpcode())
            .str();
    break;
  default:
    token.text = printExpression(expr, token.policy);
    break;
  }
}

void assignTokenName(OperandToken &token, const Expr *expr) {
  switch (token.kind) {
  case OperandKind::LogicalOrComma:
    token.tokenName = operatorTokenName(token.text.c_str());
    break;
  case OperandKind::LogicalNot:
    token.tokenName = unaryOperatorTokenName(token.text.c_str());
    break;
  // <=> counts as an equality but has no table entry, so its name is null.
  case OperandKind::Relational:
  case OperandKind::Equality:
    // The opcode's own spelling: the text is the whole printed comparison.
    token.tokenName = operatorTokenName(
        BinaryOperator::getOpcodeStr(cast<BinaryOperator>(expr)->getOpcode())
            .str()
            .c_str());
    break;
  default:
    // The empty text is tested first, so a literal made without text gets no name. The look-up
    // takes the whole text, so a printed a + b matches no spelling and gives null.
    if (token.text.empty())
      token.tokenName = nullptr;
    else if (token.literal)
      token.tokenName = literalTokenName;
    else
      token.tokenName = operatorTokenName(token.text.c_str());
    break;
  }
}

OperandToken makeOperandToken(const Expr *expr, const PrintingPolicy &policy,
                              bool withText) {
  // The token keeps a reference to the policy, which must outlive it.
  OperandToken token(policy);
  if (const auto *unary = dyn_cast<UnaryOperator>(expr)) {
    token.kind = unaryKind(unary);
    // Only a direct integer operand counts: -5 sets the flag and is named LITERAL, while -1.5 and
    // -(5) do not set it. !0 sets it too, but is still named after its operator.
    token.literal =
        unary->getSubExpr() && isa<IntegerLiteral>(unary->getSubExpr());
  } else if (const auto *binary = dyn_cast<BinaryOperator>(expr)) {
    token.kind = binaryKind(binary->getOpcode());
  } else if (isLiteralExpression(expr)) {
    token.kind = OperandKind::Literal;
    token.literal = true;
  } else if (isa<CXXMemberCallExpr>(expr)) {
    token.kind = OperandKind::MemberCall;
  }
  // The text of && , || and ! is their spelling, which their names need.
  if (withText || token.kind == OperandKind::LogicalOrComma ||
      token.kind == OperandKind::LogicalNot)
    assignOperandText(token, expr);
  assignTokenName(token, expr);
  return token;
}

} // namespace quillon
