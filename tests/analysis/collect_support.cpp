/*
 * Turns a source snippet into a Clang AST and runs either the decision collector or a single
 * matcher over it. Both ways go through parse: matchAll drops the AST once the matches are
 * strings, while collect hands it back together with the records. A failed parse marks the test as
 * failed and gives an empty result instead of stopping it. The sources passed to parse stay in
 * static storage until the process ends.
 */
#include "collect_support.h"

#include "analysis/decisions.h"
#include "analysis/matchers.h"

#include "clang/ASTMatchers/ASTMatchFinder.h"
#include "clang/Basic/Diagnostic.h"
#include "clang/Basic/SourceManager.h"
#include "clang/Tooling/Tooling.h"
#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

#include <deque>

namespace collectsupport {

using namespace clang;
using namespace clang::ast_matchers;

namespace {

// Copies each match into plain strings inside run, so that the result stays usable after matchAll
// has destroyed the AST.
class BindingRecorder : public MatchFinder::MatchCallback {
public:
  std::vector<Bindings> matches;
  void run(const MatchFinder::MatchResult &result) override {
    Bindings bindings;
    for (const auto &entry : result.Nodes.getMap()) {
      std::string &text = bindings[entry.first];
      // A bound function f gives "FunctionDecl f", a bound if statement just "IfStmt", as get
      // returns null for a node that is no named declaration.
      text = entry.second.getNodeKind().asStringRef().str();
      if (const auto *named = entry.second.get<NamedDecl>())
        text += " " + named->getNameAsString();
    }
    matches.push_back(bindings);
  }
};

// A template because statement and declaration matchers are different types, by which addMatcher
// picks its overload.
template <typename MatcherT>
std::vector<Bindings>
matchAll(const MatcherT &matcher, const std::string &code, bool cxx,
         const std::vector<std::string> &args,
         const std::vector<std::pair<std::string, std::string>> &files) {
  std::unique_ptr<ASTUnit> ast = parse(code, cxx, args, files);
  if (!ast)
    return {};
  // The finder keeps only a pointer to the recorder, so the recorder has to live through matchAST.
  BindingRecorder recorder;
  MatchFinder finder;
  finder.addMatcher(matcher, &recorder);
  finder.matchAST(ast->getASTContext());
  return recorder.matches;
}

} // namespace

std::unique_ptr<ASTUnit>
parse(const std::string &code, bool cxx, const std::vector<std::string> &args,
      const std::vector<std::pair<std::string, std::string>> &files) {
  // Clang keeps pointing into the mapped contents for as long as the AST
  // lives (line tables are built lazily), so they must outlive it.
  static std::deque<std::string> keptCode;
  // Deques, because they leave their elements in place as they grow; in a vector a later parse
  // could move strings that earlier ASTs still point to.
  static std::deque<tooling::FileContentMappings> keptContents;
  const std::string &source = keptCode.emplace_back(code);
  const tooling::FileContentMappings &mappings =
      keptContents.emplace_back(files.begin(), files.end());
  // Swallows the compiler's messages, so snippets with deliberate errors stay quiet; static, since
  // the AST's diagnostics engine keeps a pointer to it.
  static IgnoringDiagConsumer silent;
  // The extension of the file name decides between C++ and C. Code with errors can still give an
  // AST; only a null result counts as a failure below.
  std::unique_ptr<ASTUnit> ast = tooling::buildASTFromCodeWithArgs(
      source, args, cxx ? "input.cc" : "input.c", "clang-tool",
      std::make_shared<PCHContainerOperations>(),
      tooling::getClangStripDependencyFileAdjuster(), mappings, &silent);
  EXPECT_TRUE(ast) << "could not parse:\n" << code;
  return ast;
}

Collected collect(const std::string &code, const Options &options) {
  Collected collected;
  collected.ast = parse(code, options.cxx, options.args, options.files);
  if (!collected.ast)
    return collected;
  collected.alreadyInstrumented = options.alreadyInstrumented;
  const quillon::MatcherSet &matchers = quillon::matcherSet();
  // The callback holds pointers into collected, which therefore has to stay in place until
  // matching is done.
  quillon::DecisionMatchCallback callback(
      &collected.results, options.printMatches, options.parseConstExpr,
      options.diag, &collected.alreadyInstrumented, options.detail);
  MatchFinder finder;
  if (options.probeCalls)
    finder.addMatcher(matchers.instrumentationCallMatcher, &callback);
  finder.addMatcher(options.includeHeaders
                        ? matchers.decisionMatcherWithIncludes
                        : matchers.decisionMatcher,
                    &callback);
  // Capturing starts after parsing, so out and err hold the match run alone. Nothing may return
  // before both captures are fetched, since gtest allows one capture per stream at a time.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  finder.matchAST(collected.ast->getASTContext());
  // llvm::outs() has a buffer of its own; text left in it would miss this capture and turn up
  // later.
  llvm::outs().flush();
  llvm::errs().flush();
  collected.out = testing::internal::GetCapturedStdout();
  collected.err = testing::internal::GetCapturedStderr();
  return collected;
}

static int32_t mainFileIdOf(const ASTUnit &ast) {
  // The number has a meaning only within this AST's source manager, so results and AST must come
  // from the same run.
  return static_cast<int32_t>(
      ast.getSourceManager().getMainFileID().getHashValue());
}

const quillon::FileResult &mainFileResult(const quillon::ResultSet &results,
                                          const ASTUnit &ast) {
  for (const quillon::FileResult &file : results.files)
    if (file.fileId == mainFileIdOf(ast))
      return file;
  // Not an ASSERT, which can't be used in a function that returns a value; the default record lets
  // the caller go on.
  ADD_FAILURE() << "no FileResult for the main file";
  static const quillon::FileResult none;
  return none;
}

int32_t Collected::mainFileId() const { return mainFileIdOf(*ast); }

std::string Collected::mainFileName() const {
  const SourceManager &sm = ast->getSourceManager();
  return sm.getPresumedLoc(sm.getLocForStartOfFile(sm.getMainFileID()))
      .getFilename();
}

const quillon::FileResult &Collected::main() const {
  return mainFileResult(results, *ast);
}

std::vector<Bindings>
matchStatements(const StatementMatcher &matcher, const std::string &code,
                bool cxx, const std::vector<std::string> &args,
                const std::vector<std::pair<std::string, std::string>> &files) {
  return matchAll(matcher, code, cxx, args, files);
}

std::vector<Bindings> matchDeclarations(
    const DeclarationMatcher &matcher, const std::string &code, bool cxx,
    const std::vector<std::string> &args,
    const std::vector<std::pair<std::string, std::string>> &files) {
  return matchAll(matcher, code, cxx, args, files);
}

Span spanOf(const quillon::LocationRecord &location) {
  return {location.firstLine, location.firstColumn, location.lastLine,
          location.lastColumn};
}

// Lets gtest print a mismatch in the form 4:7-4:12 instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const Span &span) {
  return out << span.firstLine << ":" << span.firstColumn << "-"
             << span.lastLine << ":" << span.lastColumn;
}

void expectTree(const quillon::FileResult &file,
                const quillon::DecisionRecord &decision,
                const std::vector<NodeRow> &rows) {
  // These checks end the function before a node is read out of range. A failing ASSERT leaves only
  // this helper; the calling test goes on.
  ASSERT_EQ(decision.nodeCount, static_cast<int32_t>(rows.size()));
  ASSERT_GE(decision.rootIndex, 0);
  ASSERT_LE(static_cast<size_t>(decision.rootIndex + decision.nodeCount),
            file.conditionCount());
  int32_t root = decision.rootIndex;
  // With the root at 5, index 7 becomes 2; -1 means no node and must not be shifted to -6.
  auto relative = [root](int32_t index) {
    return index == -1 ? -1 : index - root;
  };
  for (size_t k = 0; k < rows.size(); ++k) {
    const quillon::ConditionNode &node = file.conditionAt(root + k);
    const NodeRow &row = rows[k];
    EXPECT_EQ(node.text, row.text) << "node " << k;
    EXPECT_EQ(node.tokenName, row.tokenName) << "node " << k;
    EXPECT_EQ(relative(node.parentIndex), row.parent) << "node " << k;
    EXPECT_EQ(relative(node.leftIndex), row.left) << "node " << k;
    EXPECT_EQ(relative(node.rightIndex), row.right) << "node " << k;
    // Collecting alone must leave both fields at these values; the leaves are numbered later, when
    // the search builds its tables.
    EXPECT_EQ(node.number, -1) << "node " << k;
    EXPECT_EQ(node.side, 0) << "node " << k;
  }
}

} // namespace collectsupport
