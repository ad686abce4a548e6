#include "analysis/end_locations.h"

#include "clang/AST/ASTContext.h"
#include "clang/AST/Expr.h"
#include "clang/AST/ExprCXX.h"
#include "clang/AST/Stmt.h"

namespace quillon {

using namespace clang;

namespace {

// The only child of a wrapper that takes both its begin and its end from
// it; null for any other class.
const Stmt *wrapped(const Stmt *stmt) {
  switch (stmt->getStmtClass()) {
  case Stmt::ImplicitCastExprClass:
    return cast<CastExpr>(stmt)->getSubExpr();
  case Stmt::ConstantExprClass:
  case Stmt::ExprWithCleanupsClass:
    return cast<FullExpr>(stmt)->getSubExpr();
  case Stmt::MaterializeTemporaryExprClass:
    return cast<MaterializeTemporaryExpr>(stmt)->getSubExpr();
  case Stmt::CXXBindTemporaryExprClass:
    return cast<CXXBindTemporaryExpr>(stmt)->getSubExpr();
  default:
    return nullptr;
  }
}

// The child whose end is stmt's end, exactly as the getEndLoc of stmt's
// class takes it; null when stmt holds its end itself, or for a class that
// is left to Clang (none of which nests deeply). None of these classes has
// a getSourceRange of its own: their range is their begin and their end.
const Stmt *endHolder(const Stmt *stmt) {
  switch (stmt->getStmtClass()) {
  case Stmt::ConditionalOperatorClass:
    return cast<ConditionalOperator>(stmt)->getRHS();
  case Stmt::BinaryConditionalOperatorClass:
    return cast<BinaryConditionalOperator>(stmt)->getFalseExpr();
  case Stmt::BinaryOperatorClass:
  case Stmt::CompoundAssignOperatorClass:
    return cast<BinaryOperator>(stmt)->getRHS();
  case Stmt::UnaryOperatorClass: {
    const auto *unary = cast<UnaryOperator>(stmt);
    return unary->isPostfix() ? nullptr : unary->getSubExpr();
  }
  case Stmt::CStyleCastExprClass:
    return cast<CastExpr>(stmt)->getSubExpr();
  case Stmt::ReturnStmtClass:
    return cast<ReturnStmt>(stmt)->getRetValue();
  case Stmt::IfStmtClass: {
    const auto *ifStmt = cast<IfStmt>(stmt);
    return ifStmt->getElse() ? ifStmt->getElse() : ifStmt->getThen();
  }
  default:
    return wrapped(stmt);
  }
}

// The same for the begin: the child whose begin is stmt's begin, as the
// getBeginLoc of stmt's class takes it (the left operand of each operator
// of a chain).
const Stmt *beginHolder(const Stmt *stmt) {
  switch (stmt->getStmtClass()) {
  case Stmt::ConditionalOperatorClass:
    return cast<ConditionalOperator>(stmt)->getCond();
  case Stmt::BinaryConditionalOperatorClass:
    return cast<BinaryConditionalOperator>(stmt)->getCommon();
  case Stmt::BinaryOperatorClass:
  case Stmt::CompoundAssignOperatorClass:
    return cast<BinaryOperator>(stmt)->getLHS();
  case Stmt::UnaryOperatorClass: {
    const auto *unary = cast<UnaryOperator>(stmt);
    return unary->isPostfix() ? unary->getSubExpr() : nullptr;
  }
  default:
    return wrapped(stmt);
  }
}

// The distance between the nodes of a chain that keep its location.
constexpr size_t Spacing = 4;

} // namespace

EndLocations *EndLocations::current = nullptr;
uint64_t EndLocations::lastUnit = 0;

EndLocations &EndLocations::of(const ASTContext &context) {
  if (current && current->context == &context)
    return *current;
  delete current;
  current = new EndLocations();
  current->context = &context;
  current->unit = ++lastUnit;
  context.AddDeallocation(&forget, current);
  return *current;
}

void EndLocations::forget(void *ends) {
  if (current == ends) {
    delete current;
    current = nullptr;
  }
}

uint64_t EndLocations::unitOf(const SourceManager &sm) {
  if (!current || &current->context->getSourceManager() != &sm)
    return 0;
  return current->unit;
}

SourceLocation EndLocations::endOf(const Stmt *stmt) {
  return passedOn(stmt, &endHolder, &Stmt::getEndLoc, ends);
}

SourceLocation EndLocations::beginOf(const Stmt *stmt) {
  return passedOn(stmt, &beginHolder, &Stmt::getBeginLoc, begins);
}

SourceLocation EndLocations::passedOn(const Stmt *stmt, Holder holder,
                                      SourceLocation (Stmt::*own)() const,
                                      KnownLocations &known) {
  if (!stmt)
    return SourceLocation();
  // Down the chain of nodes that pass the location on, to one where it is
  // known or that holds it; then some of the nodes passed learn it.
  chain.clear();
  SourceLocation at;
  const Stmt *node = stmt;
  while (true) {
    // A node that holds its location is never kept: no need to look.
    const Stmt *next = holder(node);
    if (!next) {
      at = (node->*own)();
      break;
    }
    auto found = known.find(node);
    if (found != known.end()) {
      at = found->second;
      break;
    }
    chain.push_back(node);
    node = next;
  }
  // Every few nodes of a long chain learn it: a later walk from any node
  // of the chain is short, and the tables stay small (their fresh pages
  // cost more than walking a few nodes again).
  if (chain.size() < Spacing)
    return at;
  for (size_t i = 0; i < chain.size(); i += Spacing)
    known[chain[i]] = at;
  return at;
}

SourceRange EndLocations::rangeOf(const Stmt *stmt) {
  if (!stmt)
    return SourceRange();
  if (!endHolder(stmt))
    return stmt->getSourceRange();
  return SourceRange(beginOf(stmt), endOf(stmt));
}

} // namespace quillon
