// Condition trees of the decisions: && and || and ! (and the boolean operands
// of atomic builtins) are inner nodes, everything else is a leaf.
#include "analysis/decisions.h"

#include "analysis/end_locations.h"
#include "analysis/locations.h"
#include "analysis/tokens.h"

#include "clang/AST/ASTContext.h"
#include "clang/AST/Expr.h"
#include "clang/AST/ExprCXX.h"
#include "llvm/ADT/APFloat.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Support/raw_ostream.h"

#include <utility>
#include <vector>

namespace quillon {

using namespace clang;

namespace {

bool isLogicalOperator(const BinaryOperator *op) {
  return op->getOpcode() == BO_LAnd || op->getOpcode() == BO_LOr;
}

bool isLogicalNot(const UnaryOperator *op) {
  return UnaryOperator::getOpcodeStr(op->getOpcode()) == "!";
}

// Leaves that are known kinds of condition and so are not reported as
// unknown nodes.
bool isKnownLeaf(const Expr *expr) {
  if (isa<BinaryOperator, UnaryOperator>(expr))
    return true;
  if (isLiteralExpression(expr) ||
      isa<ArraySubscriptExpr, CXXDependentScopeMemberExpr, CallExpr,
          CXXStaticCastExpr>(expr))
    return true;
  if (isa<MemberExpr, OpaqueValueExpr>(expr) ||
      isa<DeclRefExpr>(expr->IgnoreParenCasts()))
    return true;
  return isa<RecoveryExpr, StringLiteral, ConditionalOperator>(expr);
}

// Does every non-zero value of the floating type `from` stay non-zero in
// `to`? The smallest one is the first to round to zero.
bool keepsNonZero(const ASTContext &context, QualType from, QualType to) {
  if (!from->isRealFloatingType() || !to->isRealFloatingType())
    return false;
  llvm::APFloat smallest =
      llvm::APFloat::getSmallest(context.getFloatTypeSemantics(from));
  bool lost = false;
  smallest.convert(context.getFloatTypeSemantics(to),
                   llvm::APFloat::rmNearestTiesToEven, &lost);
  return !smallest.isZero();
}

// One step of a conversion.
bool stepPreservesTruth(const ASTContext &context, const CastExpr *cast) {
  const Expr *operand = cast->getSubExpr();
  QualType to = cast->getType();
  QualType from = operand ? operand->getType() : QualType();
  if (to.isNull() || from.isNull())
    return false;
  if (to->isBooleanType())
    return true;
  // An instantiation decides what the conversion does.
  if (to->isDependentType() || from->isDependentType())
    return false;
  switch (cast->getCastKind()) {
  case CK_NoOp:
  case CK_LValueToRValue:
  case CK_ArrayToPointerDecay:
  case CK_FunctionToPointerDecay:
  case CK_UserDefinedConversion:
  case CK_AtomicToNonAtomic:
  case CK_NonAtomicToAtomic:
  case CK_NullToPointer:
  case CK_NullToMemberPointer:
  case CK_BooleanToSignedIntegral:
  case CK_IntegralToFloating:
  case CK_DerivedToBase:
  case CK_UncheckedDerivedToBase:
  case CK_BaseToDerived:
  case CK_DerivedToBaseMemberPointer:
  case CK_BaseToDerivedMemberPointer:
    return true;
  case CK_BitCast:
    return to->isAnyPointerType() && from->isAnyPointerType();
  case CK_IntegralCast:
    return operand->isKnownToHaveBooleanValue() ||
           context.getIntWidth(to) >= context.getIntWidth(from);
  case CK_FloatingCast:
    return keepsNonZero(context, from, to);
  case CK_PointerToIntegral:
    return context.getIntWidth(to) >= context.getTypeSize(from);
  case CK_IntegralToPointer:
    return context.getIntWidth(from) <= context.getTypeSize(to);
  default:
    return false;
  }
}

} // namespace

bool preservesTruth(const ASTContext &context, const CastExpr *cast) {
  // An explicit cast converts through the implicit steps below it that are
  // part of it (static_cast<uint8_t>(n) is a no-op over int to uint8_t).
  for (const CastExpr *step = cast;;) {
    if (!stepPreservesTruth(context, step))
      return false;
    const auto *next = dyn_cast<ImplicitCastExpr>(step->getSubExpr());
    if (!isa<ExplicitCastExpr>(cast) || !next || !next->isPartOfExplicitCast())
      return true;
    step = next;
  }
}

const Expr *ignoreParenTruthCasts(const ASTContext &context, const Expr *expr) {
  for (;;) {
    expr = expr->IgnoreParens();
    if (const auto *cast = dyn_cast<CastExpr>(expr)) {
      if (!preservesTruth(context, cast))
        return expr;
      expr = cast->getSubExpr();
    } else if (const auto *full = dyn_cast<FullExpr>(expr)) {
      expr = full->getSubExpr();
    } else if (const auto *temporary =
                   dyn_cast<MaterializeTemporaryExpr>(expr)) {
      expr = temporary->getSubExpr();
    } else if (const auto *substituted =
                   dyn_cast<SubstNonTypeTemplateParmExpr>(expr)) {
      expr = substituted->getReplacement();
    } else {
      return expr;
    }
  }
}

void DecisionCollector::addConditionNode(FileResult &file, const Expr *expr,
                                         int32_t parentIndex) {
  DecisionRecord &decision = file.decisionAt(file.decisionCount() - 1);
  OperandToken token = makeOperandToken(expr, printingPolicy, full);
  // Built in its place at the end of the vector: nothing to copy.
  ConditionNode &node = file.conditions.emplace_back();
  node.expression = expr;
  node.parentIndex = decision.rootIndex == -1 ? -1 : parentIndex;
  if (token.tokenName)
    node.tokenName = token.tokenName;
  node.text = std::move(token.text);
  if (positions) {
    node.location =
        makeLocationFromStmt(*sourceManager, langOptions, expr, *ends);
    placeInFile(*sourceManager, file.fileId, ends->beginOf(expr),
                node.location);
  }
  ++decision.nodeCount;
  int32_t index = static_cast<int32_t>(file.conditionCount()) - 1;
  if (decision.rootIndex == -1) {
    decision.rootIndex = index;
    return;
  }
  ConditionNode &parent = file.conditionAt(parentIndex);
  if (parent.leftIndex == -1)
    parent.leftIndex = index;
  else
    parent.rightIndex = index;
}

void DecisionCollector::buildConditionTree(FileResult &file, const Expr *expr,
                                           DecisionRecord &decision,
                                           int32_t parentIndex) {
  // Pre-order with a stack of its own (a chain of && / || is as deep as it
  // is long): an operator's left operand comes off the stack, with all of
  // its tree, before its right one.
  // Most trees are small: no allocation for them.
  llvm::SmallVector<std::pair<const Expr *, int32_t>, 8> pending = {
      {expr, parentIndex}};
  while (!pending.empty()) {
    auto [current, parent] = pending.back();
    pending.pop_back();
    addConditionNode(file, current, parent);
    int32_t index = static_cast<int32_t>(file.conditionCount()) - 1;

    if (const auto *binary = dyn_cast<BinaryOperator>(current)) {
      if (!isLogicalOperator(binary))
        continue;
      // Explicit casts around an operand stay: they are leaves of their own.
      if (const Expr *rhs = binary->getRHS())
        pending.emplace_back(rhs->IgnoreParenImpCasts(), index);
      if (const Expr *lhs = binary->getLHS())
        pending.emplace_back(lhs->IgnoreParenImpCasts(), index);
      continue;
    }
    if (const auto *unary = dyn_cast<UnaryOperator>(current)) {
      if (isLogicalNot(unary) && unary->getSubExpr())
        pending.emplace_back(
            ignoreParenTruthCasts(*astContext, unary->getSubExpr()), index);
      continue;
    }
    if (const auto *atomic = dyn_cast<AtomicExpr>(current)) {
      addAtomicOperands(file, atomic, decision, index);
      continue;
    }
    if (isa<RecoveryExpr>(current)) {
      resultSet->astValid = false;
      continue;
    }
    if (diag && !isKnownLeaf(current)) {
      llvm::outs() << "Unknown AST node:\n";
      current->dumpColor();
    }
  }
}

void DecisionCollector::addAtomicOperands(FileResult &file,
                                          const AtomicExpr *atomic,
                                          DecisionRecord &decision,
                                          int32_t index) {
  std::vector<const Expr *> operands;
  const Expr *const *subExprs = atomic->getSubExprs();
  for (unsigned i = 0; i < atomic->getNumSubExprs(); ++i) {
    const Expr *operand = ignoreParenTruthCasts(*astContext, subExprs[i]);
    if (operand->isKnownToHaveBooleanValue())
      operands.push_back(operand);
  }
  // A node has two links: beyond two operands, each further node of the
  // same builtin holds the next operand on its left and the rest on its
  // right, so that every operand stays in the tree.
  for (size_t i = 0; i < operands.size(); ++i) {
    if (i > 0 && operands.size() - i > 1) {
      addConditionNode(file, atomic, index);
      index = static_cast<int32_t>(file.conditionCount()) - 1;
    }
    buildConditionTree(file, operands[i], decision, index);
  }
}

bool DecisionCollector::reachesCall(const Expr *expr) const {
  // Through every binary operator, with a stack of its own.
  llvm::SmallVector<const Expr *, 8> pending = {expr};
  while (!pending.empty()) {
    const Expr *current = pending.back();
    pending.pop_back();
    if (!current)
      continue;
    if (isa<CallExpr>(current))
      return true;
    if (const auto *binary = dyn_cast<BinaryOperator>(current)) {
      if (binary->getRHS())
        pending.push_back(binary->getRHS()->IgnoreParenImpCasts());
      if (binary->getLHS())
        pending.push_back(binary->getLHS()->IgnoreParenImpCasts());
    }
  }
  return false;
}

bool DecisionCollector::reachesConstant(const Expr *expr) const {
  // Every leaf under the && / || / ! operators must be constant.
  llvm::SmallVector<const Expr *, 8> pending = {expr};
  while (!pending.empty()) {
    const Expr *current = pending.back();
    pending.pop_back();
    if (!current)
      return false;
    if (const auto *binary = dyn_cast<BinaryOperator>(current)) {
      if (!isLogicalOperator(binary) || !binary->getRHS())
        return false;
      pending.push_back(binary->getRHS()->IgnoreParenImpCasts());
      if (binary->getLHS())
        pending.push_back(binary->getLHS()->IgnoreParenImpCasts());
      continue;
    }
    if (const auto *unary = dyn_cast<UnaryOperator>(current)) {
      if (unary->getOpcode() != UO_LNot || !unary->getSubExpr())
        return false;
      pending.push_back(unary->getSubExpr()->IgnoreParenImpCasts());
      continue;
    }
    if (isLiteralExpression(current))
      continue;
    if (isa<DeclRefExpr>(current) && isConstantValue(current))
      continue;
    return false;
  }
  return true;
}

bool DecisionCollector::hasConstantCondition(const Stmt *stmt) const {
  const Expr *condition = nullptr;
  if (const auto *s = dyn_cast<IfStmt>(stmt))
    condition = s->getCond();
  else if (const auto *s = dyn_cast<ForStmt>(stmt))
    condition = s->getCond();
  else if (const auto *s = dyn_cast<WhileStmt>(stmt))
    condition = s->getCond();
  else if (const auto *s = dyn_cast<DoStmt>(stmt))
    condition = s->getCond();
  else if (const auto *e = dyn_cast<Expr>(stmt))
    return reachesConstant(e);
  else
    return false;
  return condition && reachesConstant(condition->IgnoreParenCasts());
}

} // namespace quillon
