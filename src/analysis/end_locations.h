// The begins and ends of statements and expressions, each worked out once
// per unit. Stmt::getEndLoc walks down to the node that holds the end (the
// false branch of each nested ?:, the right operand of each operator, the
// else of each else-if), and Stmt::getBeginLoc to the one that holds the
// begin (the left operand of each operator of a && / || chain), so asking
// them for every level of a deep nest costs the square of the depth. The
// answers here are the same, location for location.
#ifndef QUILLON_ANALYSIS_END_LOCATIONS_H
#define QUILLON_ANALYSIS_END_LOCATIONS_H

#include "clang/Basic/SourceLocation.h"
#include "llvm/ADT/DenseMap.h"

#include <cstdint>
#include <vector>

namespace clang {
class ASTContext;
class SourceManager;
class Stmt;
} // namespace clang

namespace quillon {

class EndLocations {
public:
  // Built on first use and freed with the unit's AST context.
  static EndLocations &of(const clang::ASTContext &context);

  // Stmt::getEndLoc of stmt.
  clang::SourceLocation endOf(const clang::Stmt *stmt);
  // Stmt::getBeginLoc of stmt.
  clang::SourceLocation beginOf(const clang::Stmt *stmt);
  // Stmt::getSourceRange of stmt.
  clang::SourceRange rangeOf(const clang::Stmt *stmt);

  // A number for the unit whose end locations are kept and whose source
  // manager is sm, never the same for two units; 0 when there is none. Lets
  // other answers about the unit's locations be kept as long as it lasts.
  static uint64_t unitOf(const clang::SourceManager &sm);

private:
  EndLocations() = default;
  static void forget(void *ends);

  using KnownLocations =
      llvm::DenseMap<const clang::Stmt *, clang::SourceLocation>;
  using Holder = const clang::Stmt *(*)(const clang::Stmt *);
  clang::SourceLocation passedOn(const clang::Stmt *stmt, Holder holder,
                                 clang::SourceLocation (clang::Stmt::*own)()
                                     const,
                                 KnownLocations &known);

  static EndLocations *current;
  static uint64_t lastUnit;
  const clang::ASTContext *context = nullptr;
  uint64_t unit = 0;
  // Only nodes that take their location from a child are kept.
  KnownLocations ends;
  KnownLocations begins;
  std::vector<const clang::Stmt *> chain;
};

} // namespace quillon

#endif
