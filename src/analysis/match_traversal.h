// Runs registered statement and declaration matchers over a unit's AST and
// calls their callbacks, offering the nodes in the order of Clang's
// MatchFinder::matchAST and with the same traversal state, but walking a
// subtree shared by the two forms of an initializer list only once: the
// match finder walks both forms of every list, so its work doubles with each
// level of nested braces.
#ifndef QUILLON_ANALYSIS_MATCH_TRAVERSAL_H
#define QUILLON_ANALYSIS_MATCH_TRAVERSAL_H

#include "clang/AST/ASTConsumer.h"
#include "clang/ASTMatchers/ASTMatchFinder.h"

#include <memory>
#include <vector>

namespace quillon {

class MatchTraversal {
public:
  using Callback = clang::ast_matchers::MatchFinder::MatchCallback;
  // False for a statement the matcher can't match.
  using NodeTest = bool (*)(const clang::Stmt &);

  // A node that several matchers match reaches their callbacks in the order
  // the matchers were added, as with MatchFinder::addMatcher. A statement
  // that mayMatch, when given, turns away is not offered to the matcher: a
  // test of its class spares the matcher library's dispatch for the many
  // statements a matcher can't match.
  void addMatcher(const clang::ast_matchers::StatementMatcher &matcher,
                  Callback *callback, NodeTest mayMatch = nullptr);
  void addMatcher(const clang::ast_matchers::DeclarationMatcher &matcher,
                  Callback *callback);

  // Calls every callback's onStartOfTranslationUnit, offers the unit's
  // nodes to the matchers, then calls onEndOfTranslationUnit.
  void matchAST(clang::ASTContext &context);

  // For tooling::newFrontendActionFactory: a consumer that runs matchAST on
  // each parsed unit.
  std::unique_ptr<clang::ASTConsumer> newASTConsumer();

  struct Entry {
    clang::ast_matchers::internal::DynTypedMatcher matcher;
    Callback *callback;
    NodeTest mayMatch;
  };

private:
  void add(clang::ast_matchers::internal::DynTypedMatcher matcher,
           Callback *callback, NodeTest mayMatch);

  std::vector<Entry> entries;
  // Each callback once, in the order first added.
  std::vector<Callback *> callbacks;
};

} // namespace quillon

#endif
