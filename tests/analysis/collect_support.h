// Runs the decision collector, or a single matcher, over a source snippet.
// The AST stays alive with the result, so the Clang pointers in the records
// may be followed.
#ifndef QUILLON_TESTS_ANALYSIS_COLLECT_SUPPORT_H
#define QUILLON_TESTS_ANALYSIS_COLLECT_SUPPORT_H

#include "analysis/decisions.h"
#include "analysis/records.h"

#include "clang/ASTMatchers/ASTMatchers.h"
#include "clang/Frontend/ASTUnit.h"

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace collectsupport {

struct Options {
  bool cxx = true; // the snippet is input.cc, else input.c
  bool printMatches = false;
  bool parseConstExpr = false;
  bool diag = false;
  // Register decisionMatcherWithIncludes instead of decisionMatcher.
  bool includeHeaders = false;
  // Register instrumentationCallMatcher first, as the instrument run does.
  bool probeCalls = false;
  // Start value of the run's already-instrumented flag.
  bool alreadyInstrumented = false;
  quillon::RecordDetail detail = quillon::RecordDetail::Full;
  std::vector<std::string> args;
  // Virtual files next to the snippet: name, content.
  std::vector<std::pair<std::string, std::string>> files;
};

struct Collected {
  std::unique_ptr<clang::ASTUnit> ast;
  quillon::ResultSet results;
  bool alreadyInstrumented = false;
  std::string out; // standard output during the match run
  std::string err; // standard error during the match run

  // The FileResult of the main file; fails the test when there is none.
  const quillon::FileResult &main() const;
  int32_t mainFileId() const;
  // The main file's name as Clang presents it in printed ranges.
  std::string mainFileName() const;
};

// The FileResult of the AST's main file; fails the test when there is none.
const quillon::FileResult &mainFileResult(const quillon::ResultSet &results,
                                          const clang::ASTUnit &ast);

Collected collect(const std::string &code, const Options &options = {});
inline Collected collectC(const std::string &code, Options options = {}) {
  options.cxx = false;
  return collect(code, options);
}

// Builds the AST of a snippet without running any matcher.
std::unique_ptr<clang::ASTUnit>
parse(const std::string &code, bool cxx = true,
      const std::vector<std::string> &args = {},
      const std::vector<std::pair<std::string, std::string>> &files = {});

// One entry per match, in match order: bound id -> node class name, followed
// by a space and the name for a named declaration.
using Bindings = std::map<std::string, std::string>;
std::vector<Bindings> matchStatements(
    const clang::ast_matchers::StatementMatcher &matcher,
    const std::string &code, bool cxx = true,
    const std::vector<std::string> &args = {},
    const std::vector<std::pair<std::string, std::string>> &files = {});
std::vector<Bindings> matchDeclarations(
    const clang::ast_matchers::DeclarationMatcher &matcher,
    const std::string &code, bool cxx = true,
    const std::vector<std::string> &args = {},
    const std::vector<std::pair<std::string, std::string>> &files = {});

// Lines and columns of a LocationRecord, for comparing in one go.
struct Span {
  uint32_t firstLine;
  uint32_t firstColumn;
  uint32_t lastLine;
  uint32_t lastColumn;
  bool operator==(const Span &other) const {
    return firstLine == other.firstLine && firstColumn == other.firstColumn &&
           lastLine == other.lastLine && lastColumn == other.lastColumn;
  }
};
Span spanOf(const quillon::LocationRecord &location);
std::ostream &operator<<(std::ostream &out, const Span &span);

// One condition node as a test expects it; indices are relative to the
// decision's root (-1 stays -1).
struct NodeRow {
  std::string text;
  std::string tokenName;
  int32_t parent;
  int32_t left;
  int32_t right;
};

// Checks the decision's node count and each of its nodes in pre-order.
void expectTree(const quillon::FileResult &file,
                const quillon::DecisionRecord &decision,
                const std::vector<NodeRow> &rows);

} // namespace collectsupport

#endif
