/*
 * Turns a textual boolean expression into condition nodes and a decision record on a FileResult. A
 * recursive-descent parser first builds a temporary tree of Expr nodes, with || binding loosest,
 * then &&, then ! and parentheses. The tree is then flattened into file.conditions, where nodes
 * refer to each other by index. Malformed text throws std::runtime_error during parsing, before
 * the file is touched.
 */
#include "tree_builder.h"

#include <cctype>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vectortest {

namespace {

struct Expr {
  // Stays empty for plain names and atomic calls; only the operators !, && and || set it.
  std::string token;
  std::string text;
  std::vector<std::unique_ptr<Expr>> operands;
};

class Parser {
public:
  explicit Parser(const std::string &text) : text(text) {}

  std::unique_ptr<Expr> parseAll() {
    auto result = parseOr();
    // Without this check "a b" would parse as just "a" and drop the rest.
    skipBlanks();
    if (pos != text.size())
      throw std::runtime_error("trailing text in " + text);
    return result;
  }

private:
  std::unique_ptr<Expr> parseOr() {
    return parseChain("||", "OPERATOR_BOOLEAN_OR",
                      [this] { return parseAnd(); });
  }
  std::unique_ptr<Expr> parseAnd() {
    return parseChain("&&", "OPERATOR_BOOLEAN_AND",
                      [this] { return parseUnary(); });
  }

  // Folds to the left: "a || b || c" becomes (a || b) || c, so the last operator ends up as the
  // root.
  template <typename Next>
  std::unique_ptr<Expr> parseChain(const char *op, const char *token,
                                   Next next) {
    auto left = next();
    while (accept(op)) {
      auto node = std::make_unique<Expr>();
      node->token = token;
      node->text = op;
      node->operands.push_back(std::move(left));
      node->operands.push_back(next());
      left = std::move(node);
    }
    return left;
  }

  std::unique_ptr<Expr> parseUnary() {
    if (accept("!")) {
      auto node = std::make_unique<Expr>();
      node->token = "OPERATOR_UNARY_NOT";
      node->text = "!";
      node->operands.push_back(parseUnary());
      return node;
    }
    if (accept("(")) {
      // Grouping shapes the tree but adds no node of its own.
      auto inner = parseOr();
      expect(")");
      return inner;
    }
    std::string name = identifier();
    // Without a following parenthesis, "atomic" is an ordinary leaf name.
    if (name == "atomic" && accept("(")) {
      auto node = std::make_unique<Expr>();
      node->text = "__atomic";
      do
        node->operands.push_back(parseOr());
      while (accept(","));
      expect(")");
      return node;
    }
    auto leaf = std::make_unique<Expr>();
    leaf->text = name;
    return leaf;
  }

  std::string identifier() {
    skipBlanks();
    size_t start = pos;
    // The cast matters because isalnum is undefined for negative char values.
    while (pos < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[pos])) ||
            text[pos] == '_'))
      ++pos;
    if (start == pos)
      throw std::runtime_error("identifier expected in " + text);
    return text.substr(start, pos - start);
  }

  void skipBlanks() {
    while (pos < text.size() && text[pos] == ' ')
      ++pos;
  }
  bool accept(const std::string &word) {
    skipBlanks();
    // pos never exceeds text.size(), so compare cannot throw; a remainder shorter than word simply
    // fails to match.
    if (text.compare(pos, word.size(), word) != 0)
      return false;
    pos += word.size();
    return true;
  }
  void expect(const std::string &word) {
    if (!accept(word))
      throw std::runtime_error("'" + word + "' expected in " + text);
  }

  // Held by reference, so the string must outlive the parser.
  const std::string &text;
  size_t pos = 0;
};

// Appends the node and its subtree in pre-order; like the collector, the
// first operand becomes the left child and every later one the right child.
void append(quillon::FileResult &file, quillon::DecisionRecord &decision,
            const Expr &expr, int32_t parent) {
  quillon::ConditionNode node;
  node.parentIndex = parent;
  node.tokenName = expr.token;
  node.text = expr.text;
  file.conditions.push_back(node);
  // Kept as an index because the recursion below grows file.conditions. In an empty file, "a && b
  // || c" yields || at 0, && at 1, a at 2, b at 3 and c at 4.
  int32_t index = static_cast<int32_t>(file.conditions.size() - 1);
  ++decision.nodeCount;
  if (parent == -1) {
    decision.rootIndex = index;
  } else if (file.conditions[parent].leftIndex == -1) {
    file.conditions[parent].leftIndex = index;
  } else {
    // With three or more atomic operands the last one wins here; the others remain linked through
    // parentIndex.
    file.conditions[parent].rightIndex = index;
  }
  for (const auto &operand : expr.operands)
    append(file, decision, *operand, index);
}

} // namespace

size_t addDecisionTree(quillon::FileResult &file, const std::string &expression,
                       quillon::DecisionKind kind) {
  std::unique_ptr<Expr> tree = Parser(expression).parseAll();
  quillon::DecisionRecord decision;
  decision.kind = kind;
  append(file, decision, *tree, -1);
  file.decisions.push_back(decision);
  return file.decisions.size() - 1;
}

} // namespace vectortest
