#include "analysis/file_ids.h"
#include "analysis/locations.h"
#include "collect_support.h"

#include "clang/AST/Stmt.h"
#include "clang/Basic/SourceManager.h"

#include "llvm/Support/Path.h"

#include <gtest/gtest.h>
#include <map>

using namespace quillon;
using namespace collectsupport;

namespace {

struct Offsets {
  uint32_t first;
  uint32_t last;
};

Offsets offsetsOf(const LocationRecord &location) {
  return {location.firstOffset, location.lastOffset};
}

TEST(Locations, HeadEndsAtFirstCharacterOfLastTokenNodeAtItsLast) {
  // "void t(bool ready) {\n" is 21 bytes; "if" is at offset 23.
  Collected run = collect("void t(bool ready) {\n"
                          "  if (ready) {}\n"
                          "}\n");
  const FileResult &file = run.main();
  ASSERT_EQ(file.decisionCount(), 1u);
  const DecisionRecord &decision = file.decisionAt(0);
  EXPECT_EQ(spanOf(decision.head), (Span{2, 3, 2, 7}));
  EXPECT_EQ(offsetsOf(decision.head).first, 23u);
  EXPECT_EQ(offsetsOf(decision.head).last, 27u);
  const ConditionNode &node = file.conditionAt(decision.rootIndex);
  EXPECT_EQ(spanOf(node.location), (Span{2, 7, 2, 11}));
  EXPECT_EQ(offsetsOf(node.location).first, 27u);
  EXPECT_EQ(offsetsOf(node.location).last, 31u);
  EXPECT_EQ(node.location.fileId, run.mainFileId());
  EXPECT_FALSE(node.location.defaultLabel);
  // The body {} ends at its closing brace.
  EXPECT_EQ(spanOf(decision.body), (Span{2, 14, 2, 15}));
}

TEST(Locations, CallEndsAtItsClosingParenthesis) {
  // Line 2 begins at offset 18.
  Collected run = collect("void f(int, int);\n"
                          "void t(int a, int b) { f(a, b); }\n");
  const FileResult &file = run.main();
  ASSERT_EQ(file.callCount(), 1u);
  EXPECT_EQ(spanOf(file.callAt(0).location), (Span{2, 24, 2, 30}));
  EXPECT_EQ(offsetsOf(file.callAt(0).location).first, 41u);
  EXPECT_EQ(offsetsOf(file.callAt(0).location).last, 47u);
}

TEST(Locations, CallInAMacroBodyKeepsItsOwnEnds) {
  // Both ends of the call lie in the macro body, so both read as the start
  // of the invocation; the end of the invocation is not taken.
  Collected run = collect("void f(int);\n"
                          "#define CALL(v) f(v)\n"
                          "void t() { CALL(1); }\n");
  const FileResult &file = run.main();
  ASSERT_EQ(file.callCount(), 1u);
  EXPECT_EQ(spanOf(file.callAt(0).location), (Span{3, 12, 3, 12}));
  EXPECT_EQ(file.callAt(0).location.fileId, run.mainFileId());
}

TEST(Locations, LineDirectiveChangesLinesButNotOffsets) {
  // Lines of 17 and 10 bytes precede the if line.
  Collected run = collect("void t(bool a) {\n"
                          "#line 100\n"
                          "  if (a) {}\n"
                          "}\n");
  const FileResult &file = run.main();
  ASSERT_EQ(file.decisionCount(), 1u);
  const DecisionRecord &decision = file.decisionAt(0);
  EXPECT_EQ(spanOf(decision.head), (Span{100, 3, 100, 7}));
  EXPECT_EQ(offsetsOf(decision.head).first, 29u);
  EXPECT_EQ(offsetsOf(decision.head).last, 33u);
  EXPECT_EQ(decision.head.fileId, run.mainFileId());
  EXPECT_EQ(file.conditionAt(decision.rootIndex).location.fileId,
            run.mainFileId());
}

const char *const macros = "#define MAX(a, b) ((a) > (b) ? (a) : (b))\n"
                           "#define LIMIT 10\n"
                           "#define INNER (y > 0)\n"
                           "#define OUTER INNER &&\n"
                           "#define IN2(v) ((v) > 0)\n"
                           "#define OUT2(v) (IN2(v) && ok)\n"
                           "void t(int a, int b, int y, bool z, bool ok) {\n"
                           "  if (MAX(a, b) > 0) {}\n"
                           "  if (a > LIMIT) {}\n"
                           "  if (OUTER z) {}\n"
                           "  if (OUT2(a)) {}\n"
                           "}\n";

const DecisionRecord &decisionOnLine(const FileResult &file, DecisionKind kind,
                                     uint32_t line) {
  for (const DecisionRecord &decision : file.decisions)
    if (decision.kind == kind && decision.head.firstLine == line)
      return decision;
  ADD_FAILURE() << "no decision on line " << line;
  static const DecisionRecord none;
  return none;
}

TEST(Locations, ConditionBeginningInAFunctionLikeMacro) {
  Collected run = collect(macros);
  const FileResult &file = run.main();
  const DecisionRecord &decision = decisionOnLine(file, kindIfThen, 8);
  EXPECT_EQ(spanOf(decision.head), (Span{8, 3, 8, 19}));
  // From the invocation to its closing parenthesis, not to the 0.
  const ConditionNode &root = file.conditionAt(decision.rootIndex);
  EXPECT_EQ(root.text, "((a) > (b) ? (a) : (b)) > 0");
  EXPECT_EQ(spanOf(root.location), (Span{8, 7, 8, 15}));
  EXPECT_EQ(root.location.fileId, run.mainFileId());
  // The conditional operator of the macro body is a decision of its own,
  // placed the same way.
  const DecisionRecord &ternary = decisionOnLine(file, kindTernary, 8);
  EXPECT_EQ(spanOf(ternary.head), (Span{8, 7, 8, 15}));
}

TEST(Locations, ObjectLikeMacroAtTheEnd) {
  Collected run = collect(macros);
  const FileResult &file = run.main();
  const DecisionRecord &decision = decisionOnLine(file, kindIfThen, 9);
  // The head's end stays the macro token: its expansion begins at LIMIT.
  EXPECT_EQ(spanOf(decision.head), (Span{9, 3, 9, 11}));
  // The node ends at the last character of LIMIT.
  const ConditionNode &root = file.conditionAt(decision.rootIndex);
  EXPECT_EQ(spanOf(root.location), (Span{9, 7, 9, 15}));
}

TEST(Locations, MacroExpandedInAnotherMacrosBody) {
  Collected run = collect(macros);
  const FileResult &file = run.main();
  // The end lies in the file: it is used as it is.
  const DecisionRecord &open = decisionOnLine(file, kindIfThen, 10);
  const ConditionNode &openRoot = file.conditionAt(open.rootIndex);
  EXPECT_EQ(openRoot.tokenName, "OPERATOR_BOOLEAN_AND");
  EXPECT_EQ(spanOf(openRoot.location), (Span{10, 7, 10, 13}));
  // The end lies in the outer macro's body: the end of the outer
  // invocation.
  const DecisionRecord &nested = decisionOnLine(file, kindIfThen, 11);
  const ConditionNode &nestedRoot = file.conditionAt(nested.rootIndex);
  EXPECT_EQ(nestedRoot.tokenName, "OPERATOR_BOOLEAN_AND");
  EXPECT_EQ(spanOf(nestedRoot.location), (Span{11, 7, 11, 13}));
  // Its left operand lies wholly in the inner macro: one step up the chain
  // only, which ends inside the outer body, at the outer invocation.
  const ConditionNode &left = file.conditionAt(nestedRoot.leftIndex);
  EXPECT_EQ(left.text, "(a) > 0");
  EXPECT_EQ(spanOf(left.location), (Span{11, 7, 11, 7}));
}

TEST(Locations, StatementInAnIncludedHeader) {
  const std::vector<std::pair<std::string, std::string>> header = {
      {"inc.h", "inline bool h(bool a, bool b) {\n  return a && b;\n}\n"}};
  const std::string code = "#include \"inc.h\"\n"
                           "void t(bool c) { if (c) {} }\n";
  Options options;
  options.files = header;
  options.includeHeaders = true;
  Collected run = collect(code, options);
  ASSERT_EQ(run.results.files.size(), 2u);
  const FileResult &inHeader = run.results.files[0];
  EXPECT_NE(inHeader.fileId, run.mainFileId());
  ASSERT_EQ(inHeader.decisionCount(), 1u);
  const DecisionRecord &decision = inHeader.decisionAt(0);
  const clang::SourceManager &sm = run.ast->getSourceManager();
  clang::FileID headerId = sm.getFileID(decision.statement->getBeginLoc());
  EXPECT_EQ(inHeader.fileId, static_cast<int32_t>(headerId.getHashValue()));
  EXPECT_EQ(decision.head.fileId, inHeader.fileId);
  EXPECT_EQ(spanOf(decision.head), (Span{2, 10, 2, 15}));
  EXPECT_EQ(run.results.files[1].fileId, run.mainFileId());
  EXPECT_EQ(run.results.files[1].decisionCount(), 1u);

  // The main-file matcher does not look into the header.
  options.includeHeaders = false;
  Collected mainOnly = collect(code, options);
  ASSERT_EQ(mainOnly.results.files.size(), 1u);
  EXPECT_EQ(mainOnly.main().decisionCount(), 1u);
}

// Every record of a file, for checks that hold for all of them.
std::vector<LocationRecord> everyLocation(const FileResult &file) {
  std::vector<LocationRecord> all(file.targets);
  for (const DecisionRecord &decision : file.decisions) {
    all.push_back(decision.head);
    all.push_back(decision.body);
  }
  for (const ConditionNode &node : file.conditions)
    all.push_back(node.location);
  for (const CallRecord &call : file.calls)
    all.push_back(call.location);
  return all;
}

bool runsBackwards(const LocationRecord &l) {
  return l.lastLine < l.firstLine ||
         (l.lastLine == l.firstLine && l.lastColumn < l.firstColumn);
}

const ConditionNode *nodeWithText(const FileResult &file,
                                  const std::string &text) {
  for (const ConditionNode &node : file.conditions)
    if (node.text == text)
      return &node;
  return nullptr;
}

TEST(Locations, TokenEndsAreReadAsTheUnitReadsThem) {
  // Each leaf or root on line 3, in the language of its unit: a literal
  // with a suffix or with digit separators is one token.
  struct Case {
    bool cxx;
    std::vector<std::string> args;
    const char *condition;
    const char *node;
    Span span;
  } cases[] = {
      {true, {}, "x && 5_u", "5_u", {3, 12, 3, 14}},
      {true, {}, "x && \"ab\"_s", "\"ab\"_s", {3, 12, 3, 17}},
      {true, {}, "n > 1'000'000", "n > 1000000", {3, 7, 3, 19}},
      {true, {"-std=c++17"}, "c == u8'a'", "c == u8'a'", {3, 7, 3, 16}},
      {false, {"-std=c2x"}, "n > 1'000'000", "n > 1000000", {3, 7, 3, 19}},
      {false, {"-std=c2x"}, "c == u8'a'", "c == u8'a'", {3, 7, 3, 16}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.condition);
    std::string code =
        c.cxx ? "unsigned long long operator\"\"_u(unsigned long long v);\n"
                "bool operator\"\"_s(const char *, unsigned long); "
                "void t(bool x, int n, char c) {\n"
              : "\nvoid t(_Bool x, int n, char c) {\n";
    code += "  if (" + std::string(c.condition) + ") {}\n}\n";
    Options options;
    options.cxx = c.cxx;
    options.args = c.args;
    Collected run = collect(code, options);
    const FileResult &file = run.main();
    const ConditionNode *node = nodeWithText(file, c.node);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(spanOf(node->location), c.span);
    // A literal operator call is recorded as a call over the same token.
    for (const CallRecord &call : file.calls)
      EXPECT_EQ(spanOf(call.location), c.span);
    for (const LocationRecord &location : everyLocation(file))
      EXPECT_FALSE(runsBackwards(location)) << spanOf(location);
  }
}

TEST(Locations, OperatorCallEndsAtTheEndOfItsLastToken) {
  // Line 3 is "  if (<leaf> && x) {}": each leaf begins at column 7, and
  // its call record covers the same text.
  struct Case {
    const char *leaf;
    Span span;
  } cases[] = {
      {"name == \"abc\"", {3, 7, 3, 19}}, {"name < 10000", {3, 7, 3, 18}},
      {"!name", {3, 7, 3, 11}},           {"name[12]", {3, 7, 3, 14}},
      {"name(12)", {3, 7, 3, 14}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.leaf);
    Collected run = collect(
        "struct N { bool operator==(const char *) const; bool operator<(long) "
        "const; bool operator!() const; bool operator[](int) const; bool "
        "operator()(int) const; };\n"
        "void t(N name, bool x) {\n"
        "  if (" +
        std::string(c.leaf) + " && x) {}\n}\n");
    const FileResult &file = run.main();
    ASSERT_EQ(file.decisionCount(), 1u);
    const ConditionNode &leaf =
        file.conditionAt(file.decisionAt(0).rootIndex + 1);
    EXPECT_EQ(spanOf(leaf.location), c.span);
    ASSERT_EQ(file.callCount(), 1u);
    EXPECT_EQ(spanOf(file.callAt(0).location), c.span);
  }
}

// Collects with the matcher that looks into included files too.
Collected collectWithHeaders(
    bool cxx, const std::vector<std::pair<std::string, std::string>> &files,
    const std::string &code) {
  Options options;
  options.cxx = cxx;
  options.files = files;
  options.includeHeaders = true;
  return collect(code, options);
}

TEST(Locations, MacroExpansionsCountForTheFileThatHoldsThem) {
  // Macros expanded in a header, whether defined there or elsewhere, and a
  // function a header defines through a macro, belong to that header;
  // a header's macro expanded in the main file belongs to the main file.
  const std::vector<std::pair<std::string, std::string>> headers = {
      {"defs.h", "#define RET_IF(c) if (c) return 1\n"
                 "#define CHECK(c) ((c) ? 1 : 0)\n"
                 "#define DEFINE(name) int name(int a) { RET_IF(a > 2); "
                 "return 0; }\n"},
      {"use.h", "#include \"defs.h\"\n"
                "static int g(int a, int b) {\n"
                "  RET_IF(a > b);\n"
                "  return CHECK(a < b);\n"
                "}\n"
                "DEFINE(made)\n"}};
  for (bool cxx : {false, true}) {
    SCOPED_TRACE(cxx ? "C++" : "C");
    Collected run =
        collectWithHeaders(cxx, headers,
                           "#include \"use.h\"\n"
                           "int f(int x) {\n"
                           "  return CHECK(x != 0) + g(x, 1) + made(x);\n"
                           "}\n");
    const clang::SourceManager &sm = run.ast->getSourceManager();
    // Each decision by its root text: the file it lands in, by name, and
    // its head line there.
    std::map<std::string, std::pair<std::string, uint32_t>> placed;
    for (const FileResult &file : run.results.files) {
      auto entry = sm.getFileEntryRefForID(fileIdFromInt(file.fileId));
      ASSERT_TRUE(entry) << "a result keyed by no file";
      std::string name = llvm::sys::path::filename(entry->getName()).str();
      for (const DecisionRecord &decision : file.decisions) {
        EXPECT_EQ(decision.head.fileId, file.fileId);
        placed[file.conditions[decision.rootIndex].text] = {
            name, decision.head.firstLine};
      }
    }
    std::string mainName = cxx ? "input.cc" : "input.c";
    using Place = std::pair<std::string, uint32_t>;
    EXPECT_EQ(placed,
              (std::map<std::string, Place>{{"a > b", {"use.h", 3}},
                                            {"a < b", {"use.h", 4}},
                                            {"a > 2", {"use.h", 6}},
                                            {"x != 0", {mainName, 3}}}));
  }
}

TEST(Locations, CodeIncludedIntoAStatementStaysInItsFile) {
  // Case labels (and a then-branch) brought into a statement by #include are
  // placed at that #include, the file name on line 4, column 10.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"ops.def", "OP(1, a > 0)\nOP(2, a < 0)\n"},
      {"then.inc", "return 5;\n"},
      {"ors.def", "OR(1)\nOR(2)\n"}};
  for (bool cxx : {false, true}) {
    SCOPED_TRACE(cxx ? "C++" : "C");
    Collected run = collectWithHeaders(cxx, files,
                                       "int f(int x, int a) {\n"
                                       "  switch (x) {\n"
                                       "#define OP(n, c) case n: return c;\n"
                                       "#include \"ops.def\"\n"
                                       "  default:\n"
                                       "    return 0;\n"
                                       "  }\n"
                                       "  if (a)\n"
                                       "#include \"then.inc\"\n"
                                       "  return 1;\n"
                                       "}\n"
                                       "int g(int a) {\n"
                                       "  return\n"
                                       "#define OR(v) a == v ||\n"
                                       "#include \"ors.def\"\n"
                                       "    a < 0;\n"
                                       "}\n");
    const FileResult &file = run.main();
    ASSERT_EQ(file.decisionCount(), 3u);
    const DecisionRecord &switchDecision = file.decisionAt(0);
    ASSERT_EQ(switchDecision.switchTargetCount, 3);
    const Span atInclude{4, 10, 4, 10};
    EXPECT_EQ(spanOf(file.targetAt(0)), atInclude);
    EXPECT_EQ(spanOf(file.targetAt(1)), atInclude);
    EXPECT_FALSE(file.targetAt(1).defaultLabel);
    EXPECT_EQ(spanOf(file.targetAt(2)), (Span{5, 3, 5, 9}));
    EXPECT_TRUE(file.targetAt(2).defaultLabel);
    EXPECT_EQ(spanOf(file.decisionAt(1).body), (Span{9, 10, 9, 10}));
    // A value that begins in the included lines and ends after them belongs
    // to the file that includes them.
    const DecisionRecord &value = file.decisionAt(2);
    EXPECT_EQ(spanOf(value.head), (Span{15, 10, 15, 10}));
    const ConditionNode &root = file.conditionAt(value.rootIndex);
    EXPECT_EQ(root.tokenName, "OPERATOR_BOOLEAN_OR");
    EXPECT_EQ(spanOf(root.location), (Span{15, 10, 15, 10}));
    const ConditionNode &last = file.conditionAt(root.rightIndex);
    EXPECT_EQ(last.text, "a < 0");
    EXPECT_EQ(spanOf(last.location), (Span{16, 5, 16, 9}));
    for (const LocationRecord &location : everyLocation(file))
      if (location.firstLine != 0) // not an absent body
        EXPECT_EQ(location.fileId, file.fileId);
    // The values the included lines return are decisions of their own file.
    ASSERT_EQ(run.results.files.size(), 2u);
    const FileResult &included = run.results.files[0].fileId == file.fileId
                                     ? run.results.files[1]
                                     : run.results.files[0];
    ASSERT_EQ(included.decisionCount(), 2u);
    EXPECT_EQ(spanOf(included.decisionAt(1).head), (Span{2, 1, 2, 1}));
  }
}

TEST(Locations, EmptyRangeGivesAllZero) {
  auto ast = parse("int x;");
  ASSERT_TRUE(ast);
  LocationRecord record =
      makeLocationFromRange(ast->getSourceManager(), clang::SourceRange());
  EXPECT_EQ(spanOf(record), (Span{0, 0, 0, 0}));
  EXPECT_EQ(record.firstOffset, 0u);
  EXPECT_EQ(record.lastOffset, 0u);
  EXPECT_EQ(record.fileId, 0);
  EXPECT_FALSE(record.defaultLabel);
}

TEST(Locations, ExpansionEndOfANonMacroRangeIsItsEnd) {
  auto ast = parse("int x;");
  ASSERT_TRUE(ast);
  const clang::SourceManager &sm = ast->getSourceManager();
  clang::SourceLocation start = sm.getLocForStartOfFile(sm.getMainFileID());
  clang::SourceRange range(start, start.getLocWithOffset(4));
  EXPECT_EQ(macroExpansionEnd(sm, range), range.getEnd());
}

} // namespace

TEST(Locations, FileIncludedTwiceGetsOneResult) {
  // A header without a guard, included twice with another name for its
  // function: both decisions belong to the one header, at the header's
  // line 1, head from the if (column 19) to the 1 (column 27).
  const std::vector<std::pair<std::string, std::string>> headers = {
      {"twice.h", "int NAME(int a) { if (a > 1) return 1; return 0; }\n"}};
  for (bool cxx : {false, true}) {
    SCOPED_TRACE(cxx ? "C++" : "C");
    Collected run = collectWithHeaders(cxx, headers,
                                       "#define NAME one\n"
                                       "#include \"twice.h\"\n"
                                       "#undef NAME\n"
                                       "#define NAME two\n"
                                       "#include \"twice.h\"\n"
                                       "int f(int x) { return one(x) + "
                                       "two(x); }\n");
    const clang::SourceManager &sm = run.ast->getSourceManager();
    std::vector<const FileResult *> inHeader;
    for (const FileResult &file : run.results.files)
      if (file.fileId != run.mainFileId())
        inHeader.push_back(&file);
    ASSERT_EQ(inHeader.size(), 1u);
    const FileResult &header = *inHeader[0];
    auto entry = sm.getFileEntryRefForID(fileIdFromInt(header.fileId));
    ASSERT_TRUE(entry);
    EXPECT_EQ(llvm::sys::path::filename(entry->getName()), "twice.h");
    // Keyed by the first inclusion.
    EXPECT_EQ(sm.getPresumedLineNumber(
                  sm.getIncludeLoc(fileIdFromInt(header.fileId))),
              2u);
    ASSERT_EQ(header.decisionCount(), 2u);
    for (const DecisionRecord &decision : header.decisions) {
      EXPECT_EQ(decision.head.fileId, header.fileId);
      EXPECT_EQ(spanOf(decision.head), (Span{1, 19, 1, 27}));
      EXPECT_EQ(spanOf(header.conditionAt(decision.rootIndex).location),
                (Span{1, 23, 1, 27}));
    }
  }
}
