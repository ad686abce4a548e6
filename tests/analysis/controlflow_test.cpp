// Control-flow blocks of functions: the records of the CFG walk, their ids
// after renumbering, and their links to the decisions' leaf conditions.
#include "collect_support.h"

#include "analysis/controlflow.h"
#include "analysis/decisions.h"
#include "analysis/matchers.h"

#include "clang/AST/ASTContext.h"
#include "clang/AST/Expr.h"
#include "clang/AST/Stmt.h"
#include "clang/ASTMatchers/ASTMatchFinder.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace clang;
using namespace quillon;

namespace {

// The block records hold raw Stmt pointers into the AST, so the two are kept together. As ast is
// declared first, it is destroyed last, after the results that point into it.
struct Flow {
  std::unique_ptr<ASTUnit> ast;
  ResultSet results;
  std::string err;

  const FileResult &main() const {
    return collectsupport::mainFileResult(results, *ast);
  }

  // The records of the named function, in id order.
  std::vector<CfgBlockRecord> blocks(const std::string &function) const {
    const FileResult &file = main();
    // A record with a negative firstBlock owns no blocks and is passed over. The slice is copied
    // out of the file-wide vector, so index 0 of the copy is the function's own first block and
    // not the file's.
    for (const FunctionFlowRecord &flow : file.functionFlows)
      if (flow.name == function && flow.firstBlock >= 0)
        return std::vector<CfgBlockRecord>(
            file.blocks.begin() + flow.firstBlock,
            file.blocks.begin() + flow.firstBlock + flow.blockCount);
    // ADD_FAILURE marks the test as failed but does not stop it, so callers go on with an empty
    // vector.
    ADD_FAILURE() << "no blocks for " << function;
    return {};
  }
};

// The four callbacks of the analysis run, registered in its order.
struct Callbacks {
  // functions and decisions are given the addresses of members declared above them, so those
  // members are constructed first and destroyed last. The finder likewise keeps plain pointers to
  // the callbacks and does not own them. A copied or moved Callbacks would still point at the old
  // object.
  explicit Callbacks(ResultSet &results)
      : functions(&linearFlow, &booleanVars, &results),
        decisions(&results, false, false, false, &alreadyInstrumented) {
    const MatcherSet &matchers = matcherSet();
    finder.addMatcher(matchers.linearFlowMatcher, &linearFlow);
    finder.addMatcher(matchers.booleanVarDeclMatcher, &booleanVars);
    finder.addMatcher(matchers.functionMatcher, &functions);
    finder.addMatcher(matchers.decisionMatcher, &decisions);
  }
  // Read through its address by the decision callback, so it has to be declared before decisions.
  bool alreadyInstrumented = false;
  LinearFlowCollector linearFlow;
  BooleanVarDeclCollector booleanVars;
  FunctionCfgCallback functions;
  DecisionMatchCallback decisions;
  ast_matchers::MatchFinder finder;
};

// Returns void because ASSERT_TRUE leaves the function with a plain return. The records go to the
// ResultSet that the callbacks were built with, which need not be flow.results; only the AST and
// the captured stderr text are always stored in the flow.
void extractInto(Flow &flow, Callbacks &callbacks, const std::string &code,
                 bool cxx) {
  flow.ast = collectsupport::parse(code, cxx);
  ASSERT_TRUE(flow.ast);
  testing::internal::CaptureStderr();
  callbacks.finder.matchAST(flow.ast->getASTContext());
  // Text still held by the stream has to reach the descriptor before the capture ends, or it would
  // be missing from err.
  llvm::errs().flush();
  flow.err = testing::internal::GetCapturedStderr();
}

// The callbacks live only for this call. What they collected stays in the returned Flow, next to
// the AST it refers to. Pass cxx as false to parse the code as C.
std::unique_ptr<Flow> extract(const std::string &code, bool cxx = true) {
  auto flow = std::make_unique<Flow>();
  Callbacks callbacks(flow->results);
  extractInto(*flow, callbacks, code, cxx);
  return flow;
}

// Prints the AST node and not the source text. Implicit casts leave no trace in the output, so "x"
// comes out the same with or without one around it; tests that care about the node itself also
// check its class with isa.
std::string textOf(const Stmt *stmt) {
  if (!stmt)
    return "<null>";
  std::string text;
  llvm::raw_string_ostream out(text);
  stmt->printPretty(out, nullptr, PrintingPolicy(LangOptions()));
  // str() flushes the stream into text before the string is copied out.
  return out.str();
}

// Name of the function a call statement calls, else "".
std::string calleeOf(const Stmt *stmt) {
  // The statement itself must be the call: one wrapped in a cast or nested in another expression
  // does not count. A call through a function pointer has no direct callee and gives "" too.
  const auto *call = dyn_cast_or_null<CallExpr>(stmt);
  if (!call || !call->getDirectCallee())
    return "";
  return call->getDirectCallee()->getNameAsString();
}

bool callsFunction(const CfgBlockRecord &block, const std::string &name) {
  for (const Stmt *stmt : block.statements)
    if (calleeOf(stmt) == name)
      return true;
  return false;
}

// The one visited block that calls the function.
const CfgBlockRecord &blockCalling(const std::vector<CfgBlockRecord> &blocks,
                                   const std::string &name) {
  // Blocks are searched in id order and the first match wins, so a test should call the function
  // in one place only. The result refers into the vector passed in, which must outlive it.
  for (const CfgBlockRecord &block : blocks)
    if (block.visited && callsFunction(block, name))
      return block;
  ADD_FAILURE() << "no block calls " << name;
  // A reference must be returned even after a failure. The static empty record outlives the call,
  // so the test can run on and report its other mismatches.
  static const CfgBlockRecord none;
  return none;
}

// The visited block whose condition prints as the given text.
const CfgBlockRecord &
blockWithCondition(const std::vector<CfgBlockRecord> &blocks,
                   const std::string &text) {
  // The text is that of the condition as stored on the block, after any "!" was stripped: for if
  // (!x) search for "x". The first match in id order is returned, so conditions in one function
  // should print differently.
  for (const CfgBlockRecord &block : blocks)
    if (block.visited && block.condition && textOf(block.condition) == text)
      return block;
  ADD_FAILURE() << "no block with condition " << text;
  static const CfgBlockRecord none;
  return none;
}

std::vector<std::string> names(const FileResult &file) {
  std::vector<std::string> result;
  for (const FunctionFlowRecord &flow : file.functionFlows)
    result.push_back(flow.name);
  return result;
}

// The block's own link to a leaf condition.
void expectLink(const CfgBlockRecord &block, int32_t decision,
                int32_t conditionIndex, const std::string &context = "") {
  // Both fields are -1 when the block links to no leaf. Otherwise conditionIndex is the position
  // in the decision's own tree, with the root at 0: in a && b the "&&" is 0, a is 1 and b is 2.
  EXPECT_EQ(block.decision, decision) << context;
  EXPECT_EQ(block.conditionIndex, conditionIndex) << context;
}

// The block before a function's exit holds one collected statement, with
// the given text and linked to the leaf.
const CfgBlockRecord &
expectLastStatementLinked(const std::vector<CfgBlockRecord> &blocks,
                          const std::string &text, int32_t decision,
                          int32_t conditionIndex) {
  static const CfgBlockRecord none;
  // With fewer than two blocks the unsigned size() - 2 below would wrap round to a huge index.
  if (blocks.size() < 2) {
    ADD_FAILURE() << "no body block";
    return none;
  }
  // Ids rise from the exit to the entry, so the body lies just below the last record. With three
  // blocks, exit 0, body 1 and entry 2, the index is 3 - 2 = 1.
  const CfgBlockRecord &body = blocks[blocks.size() - 2];
  EXPECT_EQ(body.statements.size(), 1u);
  EXPECT_EQ(body.statementLinks.size(), 1u);
  // The EXPECTs above do not stop the function, so this guard keeps the [0] accesses off an empty
  // vector. It also rejects a value that was collected twice.
  if (body.statements.size() != 1 || body.statementLinks.size() != 1)
    return body;
  EXPECT_EQ(textOf(body.statements[0]), text);
  EXPECT_EQ(body.statementLinks[0].decision, decision);
  EXPECT_EQ(body.statementLinks[0].conditionIndex, conditionIndex);
  return body;
}

// The tests use successor ids directly as indexes into the blocks, which only works while id and
// position agree.
void expectIdsFollowOffsets(const std::vector<CfgBlockRecord> &blocks) {
  for (size_t i = 0; i < blocks.size(); ++i)
    EXPECT_EQ(blocks[i].id, static_cast<int32_t>(i));
}

} // namespace

// Bare declarations such as the first twice and declared give no record, so two names remain from
// this source.
TEST(ControlFlow, OneRecordPerDefinitionAtTheDefinition) {
  auto flow = extract("int twice(int x);\n"
                      "int twice(int x) { return x + x; }\n"
                      "int declared(int);\n"
                      "struct S { int v; };\n"
                      "void use() { S s = S(); S t = s; (void)t; }\n");
  const FileResult &file = flow->main();
  // The implicit members of S are defined by their use but not collected.
  ASSERT_EQ(names(file), (std::vector<std::string>{"twice", "use"}));
  const FunctionFlowRecord &twice = file.functionFlows[0];
  // The first line takes 17 characters and a newline, so the definition starts at offset 18.
  // Offsets count from 0 and columns from 1.
  EXPECT_EQ(twice.location.firstLine, 2u);
  EXPECT_EQ(twice.location.firstColumn, 1u);
  EXPECT_EQ(twice.location.firstOffset, 18u);
  // The start of the closing brace.
  EXPECT_EQ(twice.location.lastLine, 2u);
  // The closing brace is the 34th character of its line, which gives the offset 18 + 33 = 51.
  EXPECT_EQ(twice.location.lastColumn, 34u);
  EXPECT_EQ(twice.location.lastOffset, 51u);
  EXPECT_EQ(twice.location.fileId, 0);
  EXPECT_FALSE(twice.location.defaultLabel);
  // Entry, the return statement, exit.
  EXPECT_EQ(twice.firstBlock, 0);
  EXPECT_EQ(twice.blockCount, 3);
  // The blocks of all functions lie end to end in one vector: twice fills 0 to 2, so use starts at
  // 3 and runs to the end of the vector.
  EXPECT_EQ(file.functionFlows[1].firstBlock, 3);
  EXPECT_EQ(file.blocks.size(),
            static_cast<size_t>(3 + file.functionFlows[1].blockCount));
}

TEST(ControlFlow, DeletedFunctionIsDumpedAndSkipped) {
  auto flow = extract("void gone() = delete;\n"
                      "void kept() {}\n");
  EXPECT_EQ(names(flow->main()), std::vector<std::string>{"kept"});
  // Only fragments are compared, since an AST dump also prints node addresses that differ from run
  // to run.
  EXPECT_NE(flow->err.find("FunctionDecl"), std::string::npos) << flow->err;
  EXPECT_NE(flow->err.find("gone"), std::string::npos) << flow->err;
}

TEST(ControlFlow, EntryHighestExitZero) {
  auto flow = extract("void a();\n"
                      "void f(int x) { if (x) a(); }\n");
  std::vector<CfgBlockRecord> blocks = flow->blocks("f");
  // front() and back() below are undefined on an empty vector, so the size is asserted and not
  // just expected.
  ASSERT_GE(blocks.size(), 3u);
  expectIdsFollowOffsets(blocks);
  EXPECT_EQ(blocks.back().kind, ENTRY_BLOCK);
  EXPECT_EQ(blocks.front().kind, EXIT_BLOCK);
  EXPECT_TRUE(blocks.front().successors.empty());
  const CfgBlockRecord &branch = blockWithCondition(blocks, "x");
  EXPECT_EQ(branch.kind, DECISION_BLOCK);
  EXPECT_EQ(branch.negated, 0);
  expectLink(branch, 0, 0);
  EXPECT_EQ(branch.target, -1);
  ASSERT_EQ(branch.successors.size(), 2u);
  // True branch first.
  EXPECT_TRUE(callsFunction(blocks[branch.successors[0]], "a"));
  // Nothing follows the if, so the false branch leads straight to the exit, id 0.
  EXPECT_EQ(branch.successors[1], 0);
}

TEST(ControlFlow, NegatedConditionsAreStrippedAndOriented) {
  struct Case {
    const char *condition;
    // 1 for an odd number of "!", 0 for an even one, as pairs cancel out.
    uint8_t negated;
    // The function called in the first successor, which is the branch taken when the stripped x is
    // true. For if (!x) a(); else b(); a true x runs the else part, so b is expected first.
    const char *firstCallee;
    int32_t leaf; // the leaf x in the tree of "!" nodes
  } cases[] = {
      {"!x", 1, "b", 1},
      {"!!x", 0, "a", 2},
      {"!(!(!x))", 1, "b", 3},
  };
  for (const Case &c : cases) {
    auto flow = extract(std::string("void a(); void b();\n"
                                    "void f(int x) { if (") +
                        c.condition + ") a(); else b(); }\n");
    std::vector<CfgBlockRecord> blocks = flow->blocks("f");
    const CfgBlockRecord &branch = blockWithCondition(blocks, "x");
    EXPECT_EQ(branch.negated, c.negated) << c.condition;
    // Each "!" is a node of the decision's tree and the leaf comes after them: !!x has "!" at 0
    // and 1 and x at 2. Parentheses add no node, so !(!(!x)) puts x at 3.
    expectLink(branch, 0, c.leaf, c.condition);
    ASSERT_EQ(branch.successors.size(), 2u) << c.condition;
    EXPECT_TRUE(callsFunction(blocks[branch.successors[0]], c.firstCallee))
        << c.condition;
  }
}

TEST(ControlFlow, DereferenceInLoopConditionLinksToItsLeaf) {
  auto flow = extract("void f(int *p) { while (*p) ++p; }\n");
  std::vector<CfgBlockRecord> blocks = flow->blocks("f");
  const CfgBlockRecord &loop = blockWithCondition(blocks, "*p");
  // The dereference is a unary operator as "!" is, but must not be stripped. The check would also
  // fail if an implicit cast were left on top of it, which the printed text could not show.
  EXPECT_TRUE(isa<UnaryOperator>(loop.condition));
  expectLink(loop, 0, 0);
  EXPECT_EQ(flow->main().decisions[0].kind, kindWhile);
}

// A cast that can change the truth of its operand (double to int) is the
// leaf, and so the block's condition links to it; one that can't (int to
// long) is stripped from the leaf and stays on the block, linking nothing.
TEST(ControlFlow, ExplicitCastStaysAndLinksWhenItIsTheLeaf) {
  // For example 0.5 is true but (int)0.5 is 0, so the cast decides the outcome in f. A non-zero
  // int stays non-zero as a long, so in g the cast decides nothing.
  auto flow = extract("void a();\n"
                      "void f(double x) { if ((int)x) a(); }\n"
                      "void g(int x) { if ((long)x) a(); }\n");
  std::vector<CfgBlockRecord> blocks = flow->blocks("f");
  const CfgBlockRecord &branch = blockWithCondition(blocks, "(int)x");
  EXPECT_TRUE(isa<CStyleCastExpr>(branch.condition));
  expectLink(branch, 0, 0);
  std::vector<CfgBlockRecord> widened = flow->blocks("g");
  const CfgBlockRecord &kept = blockWithCondition(widened, "(long)x");
  EXPECT_TRUE(isa<CStyleCastExpr>(kept.condition));
  // The leaf in g is the x inside the cast, and the block holds the cast itself. The two are
  // different nodes, so no link is made.
  expectLink(kept, -1, -1);
}

TEST(ControlFlow, CollectedArgumentsFollowTheirCallInnermostLast) {
  auto flow = extract("void f(int, int);\n"
                      "void g(int p, int q, int r, int s) { f(p < q, r > s); "
                      "}\n",
                      /*cxx=*/false);
  const FileResult &file = flow->main();
  std::vector<CfgBlockRecord> blocks = flow->blocks("g");
  const CfgBlockRecord &body = blockCalling(blocks, "f");
  ASSERT_EQ(body.statements.size(), 3u);
  // The statements run backwards through the order in which Clang's CFG lists them: first the
  // call, then its arguments from right to left.
  EXPECT_EQ(calleeOf(body.statements[0]), "f");
  EXPECT_EQ(textOf(body.statements[1]), "r > s");
  EXPECT_EQ(textOf(body.statements[2]), "p < q");
  // Each comparison is a one-leaf decision of its own, p < q the first.
  ASSERT_EQ(file.decisions.size(), 2u);
  ASSERT_EQ(body.statementLinks.size(), 3u);
  // The call is no leaf of a decision, but it still has an entry, as statementLinks runs parallel
  // to statements. Decisions are numbered in source order, so the links of the two arguments read
  // 1, then 0.
  EXPECT_EQ(body.statementLinks[0].decision, -1);
  EXPECT_EQ(body.statementLinks[0].conditionIndex, -1);
  EXPECT_EQ(body.statementLinks[1].decision, 1);
  EXPECT_EQ(body.statementLinks[1].conditionIndex, 0);
  EXPECT_EQ(body.statementLinks[2].decision, 0);
  EXPECT_EQ(body.statementLinks[2].conditionIndex, 0);
  for (const ConditionLink &link : body.statementLinks)
    EXPECT_EQ(link.target, -1);
}

TEST(ControlFlow, OperandOfLogicalAssignmentIsItsBlocksCondition) {
  auto flow = extract("void f(int x, int a, int b) { x = a && b; }\n",
                      /*cxx=*/false);
  std::vector<CfgBlockRecord> blocks = flow->blocks("f");
  const CfgBlockRecord &left = blockWithCondition(blocks, "a");
  // The "&&" ends this block with a branch, as b is evaluated only when a is true.
  EXPECT_NE(left.terminator, nullptr);
  expectLink(left, 0, 1);
  const CfgBlockRecord &right = blockWithCondition(blocks, "b");
  // After b there is nothing left to choose: both outcomes go on to the assignment, so the block
  // has a condition but no terminator.
  EXPECT_EQ(right.terminator, nullptr);
  expectLink(right, 0, 2);
  EXPECT_EQ(flow->main().decisions[0].kind, kindAssignment);
}

// A braced initialiser of a scalar links its blocks as the same value after
// "=" does: a comparison as a statement of the body, the operands of && as
// the conditions of their blocks.
TEST(ControlFlow, BracedScalarInitialiserIsLinkedAsItsValue) {
  // The C case spells the type _Bool because bool would need a header there.
  struct Case {
    const char *code;
    bool cxx;
  } comparisons[] = {
      {"bool f(int p, int q) { bool b{p < q}; return b; }\n", true},
      {"bool f(int p, int q) { bool b = {p < q}; return b; }\n", true},
      {"int f(int p, int q) { _Bool b = {p < q}; return b; }\n", false},
  };
  for (const Case &c : comparisons) {
    SCOPED_TRACE(c.code);
    auto flow = extract(c.code, c.cxx);
    expectLastStatementLinked(flow->blocks("f"), "p < q", 0, 0);
  }
  // Here "&&" splits the body into several blocks, so the operands are looked up as block
  // conditions and not as the statement of a single body block.
  auto flow = extract("void f(int a, int b) { bool x{a && b}; }\n");
  std::vector<CfgBlockRecord> blocks = flow->blocks("f");
  expectLink(blockWithCondition(blocks, "a"), 0, 1);
  expectLink(blockWithCondition(blocks, "b"), 0, 2);
}

// The edge into a() is never taken, so the walk does not reach its block. The record keeps its
// slot all the same, so ids and offsets still agree.
TEST(ControlFlow, PrunedBranchStaysZero) {
  auto flow = extract("void a();\n"
                      "void f() { if (0) a(); }\n");
  std::vector<CfgBlockRecord> blocks = flow->blocks("f");
  size_t unvisited = 0;
  for (const CfgBlockRecord &block : blocks) {
    if (block.visited)
      continue;
    ++unvisited;
    EXPECT_EQ(block.kind, 0);
    EXPECT_TRUE(block.statements.empty());
    EXPECT_TRUE(block.successors.empty());
    EXPECT_EQ(block.condition, nullptr);
    // Zero here is the untouched default and not a link to decision 0; a visited block without a
    // link has -1. Check visited before reading these fields.
    EXPECT_EQ(block.decision, 0);
    EXPECT_EQ(block.conditionIndex, 0);
    EXPECT_EQ(block.target, 0);
  }
  EXPECT_EQ(unvisited, 1u);
  for (const CfgBlockRecord &block : blocks)
    EXPECT_FALSE(block.visited && callsFunction(block, "a"));
}

TEST(ControlFlow, SwitchBlockTakesTheHighestIdOfItsCases) {
  auto flow = extract("void a(); void b(); void c(); void d();\n"
                      "void f(int x) {\n"
                      "  switch (x) { case 1: a(); break; case 2: b(); break; "
                      "default: c(); }\n"
                      "  d();\n"
                      "}\n");
  std::vector<CfgBlockRecord> blocks = flow->blocks("f");
  // Entry, switch, three labelled blocks, d() and exit make seven. The fixed indexes below depend
  // on it.
  ASSERT_EQ(blocks.size(), 7u);
  expectIdsFollowOffsets(blocks);
  EXPECT_EQ(blocks[6].kind, ENTRY_BLOCK);
  EXPECT_EQ(blocks[6].successors, std::vector<int32_t>{5});
  const CfgBlockRecord &sw = blocks[5];
  EXPECT_EQ(sw.kind, SWITCH_BLOCK);
  // The successors are listed with the default first and case 1 last, so their ids rise: c() is 2,
  // b() is 3 and a() is 4. The switch itself takes 5, one above the highest.
  EXPECT_EQ(sw.successors, (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(textOf(sw.condition), "x");
  expectLink(sw, 0, 0);
  EXPECT_TRUE(callsFunction(blocks[4], "a"));
  EXPECT_TRUE(callsFunction(blocks[3], "b"));
  EXPECT_TRUE(callsFunction(blocks[2], "c"));
  EXPECT_TRUE(callsFunction(blocks[1], "d"));
  EXPECT_TRUE(isa_and_nonnull<CaseStmt>(blocks[4].caseLabel));
  EXPECT_TRUE(isa_and_nonnull<CaseStmt>(blocks[3].caseLabel));
  EXPECT_TRUE(isa_and_nonnull<DefaultStmt>(blocks[2].caseLabel));
  EXPECT_EQ(blocks[1].caseLabel, nullptr);
  // A break in a labelled block is no terminator.
  EXPECT_EQ(blocks[4].terminator, nullptr);
  EXPECT_EQ(blocks[3].terminator, nullptr);
  // The two cases get to d() by their break, the default by running off the end of the switch.
  for (int i = 2; i <= 4; ++i)
    EXPECT_EQ(blocks[i].successors, std::vector<int32_t>{1}) << i;
  EXPECT_EQ(blocks[0].kind, EXIT_BLOCK);
}

// Decisions are numbered across the whole file: p < q in f is decision 0 and !x in g is decision
// 1.
TEST(ControlFlow, CollectedValuesAreClaimedOnceAndLinked) {
  // p < q is collected twice (a linear-flow value and a boolean
  // initialiser) and still claimed once; under "!" the operand is collected.
  auto flow = extract("bool f(int p, int q) { bool b = p < q; return b; }\n"
                      "bool g(int x) { return !x; }\n");
  const CfgBlockRecord &body =
      expectLastStatementLinked(flow->blocks("f"), "p < q", 0, 0);
  EXPECT_TRUE(isa<ReturnStmt>(body.condition));

  // The tree of !x: the "!" node, then the leaf x.
  expectLastStatementLinked(flow->blocks("g"), "x", 1, 1);
}

namespace {

// The root text of every decision that a block of a function links to,
// with the names of the functions that link it.
std::map<std::string, std::set<std::string>>
linkingFunctions(const FileResult &file) {
  // Keyed by the text of the root condition, so two decisions with the same root text would share
  // an entry. The samples use different texts for that reason. The root of k && b is the operator
  // node, whose text is just "&&".
  std::map<std::string, std::set<std::string>> linked;
  auto note = [&](int32_t decision, const std::string &function) {
    if (decision < 0)
      return;
    const DecisionRecord &record = file.decisions[decision];
    linked[file.conditions[record.rootIndex].text].insert(function);
  };
  for (const FunctionFlowRecord &flow : file.functionFlows)
    for (int32_t i = 0; i < flow.blockCount; ++i) {
      const CfgBlockRecord &block = file.blocks[flow.firstBlock + i];
      // An unvisited block has decision 0 by default, which note would take for a real link to the
      // first decision.
      if (!block.visited)
        continue;
      note(block.decision, flow.name);
      for (const ConditionLink &link : block.statementLinks)
        note(link.decision, flow.name);
    }
  return linked;
}

} // namespace

TEST(ControlFlow, EachValueBelongsToTheInnermostFunction) {
  // A lambda's body is the lambda's own function, its captures are
  // initialised where it stands; a local class's member is a function too.
  struct Case {
    const char *code;
    std::map<std::string, std::set<std::string>> expected;
  } cases[] = {
      {"bool use(bool);\n"
       "int f(int x) {\n"
       "  auto l = [](int z) { return use(z < 3); };\n"
       "  return l(x) + use(x > 5);\n"
       "}\n",
       {{"z < 3", {"operator()"}}, {"x > 5", {"f"}}}},
      {"bool use(bool);\n"
       "int f(int y) {\n"
       "  auto l = [b = y > 1](int z) { bool k = z != 2; return k && b; };\n"
       "  return l(y);\n"
       "}\n",
       {{"y > 1", {"f"}}, {"z != 2", {"operator()"}}, {"&&", {"operator()"}}}},
      {"bool use(bool);\n"
       "int f(int y) {\n"
       "  struct L {\n"
       "    bool m(int z) { return use(z != 4); }\n"
       "  };\n"
       "  return L().m(y) + use(y < 7);\n"
       "}\n",
       {{"z != 4", {"m"}}, {"y < 7", {"f"}}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    auto flow = extract(c.code);
    // The maps must match exactly: a value claimed by both the outer function and the lambda would
    // show two names, and one claimed by neither would have no entry.
    EXPECT_EQ(linkingFunctions(flow->main()), c.expected);
  }
}

// One set of callbacks runs over two ASTs. Both Flows are declared before results, so the ASTs are
// still alive when the records pointing into them are destroyed. The Flows' own results stay empty
// here.
TEST(ControlFlow, StateIsClearedAtTheEndOfEachUnit) {
  Flow first;
  Flow second;
  ResultSet results;
  Callbacks callbacks(results);
  extractInto(first, callbacks, "int f(int p, int q) { return p < q; }\n",
              true);
  // Expressions left over from the first unit would be pointers into the wrong AST during the
  // second run.
  EXPECT_TRUE(callbacks.linearFlow.expressions.empty());
  EXPECT_TRUE(callbacks.booleanVars.expressions.empty());
  EXPECT_TRUE(callbacks.functions.pendingExpressions().empty());
  ASSERT_EQ(results.files.size(), 1u);
  // Copied, so that the second run has something unchanged to be compared with.
  std::vector<CfgBlockRecord> before = results.files[0].blocks;

  // Puts the next run's records in a FileResult of their own, with unit 1.
  results.currentUnit = 1;
  extractInto(second, callbacks,
              "int g(int x) { if (x) return 1; return 0; }\n", true);
  ASSERT_EQ(results.files.size(), 2u);
  const FileResult &unit1 = results.files[1];
  EXPECT_EQ(unit1.unit, 1);
  EXPECT_EQ(names(unit1), std::vector<std::string>{"g"});
  EXPECT_EQ(names(results.files[0]), std::vector<std::string>{"f"});
  // The first unit's records are left as they were.
  ASSERT_EQ(results.files[0].blocks.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(results.files[0].blocks[i].decision, before[i].decision);
    // Compares the Stmt pointers, so the very same nodes must still be there and not just equal
    // text.
    EXPECT_EQ(results.files[0].blocks[i].statements, before[i].statements);
  }
}

namespace {

// Builds a record as a walk would leave it for a block without links: visited, with -1 where a new
// record has 0. Successors are given as ids.
CfgBlockRecord block(int32_t id, int32_t kind,
                     std::vector<int32_t> successors) {
  CfgBlockRecord record;
  record.id = id;
  record.visited = 1;
  record.kind = kind;
  record.successors = std::move(successors);
  record.decision = -1;
  record.conditionIndex = -1;
  record.target = -1;
  return record;
}

// Keys each record by its id before renumbering (kept in `target`, which
// renumbering leaves alone), so that successors can be checked by identity.
std::vector<CfgBlockRecord> keyed(std::vector<CfgBlockRecord> blocks) {
  for (CfgBlockRecord &record : blocks)
    record.target = record.id;
  return blocks;
}

// old id -> new id, as the renumbered records show it.
std::vector<int32_t> newIds(const std::vector<CfgBlockRecord> &blocks) {
  // A slot keeps its -1 if no record with that old id is left, so a lost or doubled record shows
  // up in the comparison.
  std::vector<int32_t> ids(blocks.size(), -1);
  for (const CfgBlockRecord &record : blocks)
    ids[record.target] = record.id;
  return ids;
}

} // namespace

TEST(NormalizeBlockIds, SwitchExample) {
  // exit 0, d() 1, switch 2, default 3, case 2 at 4, case 1 at 5, entry 6.
  std::vector<CfgBlockRecord> blocks =
      keyed({block(0, EXIT_BLOCK, {}), block(1, DECISION_BLOCK, {0}),
             block(2, SWITCH_BLOCK, {3, 4, 5}), block(3, DECISION_BLOCK, {1}),
             block(4, DECISION_BLOCK, {1}), block(5, DECISION_BLOCK, {1}),
             block(6, ENTRY_BLOCK, {2})});
  normalizeBlockIds(blocks);
  // Ids are handed out in the old order, but the switch waits for 3, 4 and 5. These become 2, 3
  // and 4, then the switch becomes 5, and the entry keeps 6.
  EXPECT_EQ(newIds(blocks), (std::vector<int32_t>{0, 1, 5, 2, 3, 4, 6}));
  expectIdsFollowOffsets(blocks);
  // Successors are translated along with the ids: the old {3, 4, 5} reads {2, 3, 4} and still
  // means the same three blocks.
  EXPECT_EQ(blocks[5].successors, (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(blocks[6].successors, std::vector<int32_t>{5});
  for (int i = 2; i <= 4; ++i)
    EXPECT_EQ(blocks[i].successors, std::vector<int32_t>{1});
}

TEST(NormalizeBlockIds, WithoutSwitchOrWithoutSuccessorsNothingMoves) {
  // Switch 1 has no successors to wait for, so it gets its id in its turn and keeps 1.
  std::vector<CfgBlockRecord> blocks =
      keyed({block(0, EXIT_BLOCK, {}), block(1, SWITCH_BLOCK, {}),
             block(2, DECISION_BLOCK, {0}), block(3, ENTRY_BLOCK, {2})});
  normalizeBlockIds(blocks);
  EXPECT_EQ(newIds(blocks), (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST(NormalizeBlockIds, SharedSuccessorsStillGiveEveryIdOnce) {
  // Switches 1 and 2 both branch to 4. Ids are handed out again in the old
  // order, each switch once the blocks it branches to have theirs: 0, 3, 4,
  // then switch 1, then 5, then switch 2.
  std::vector<CfgBlockRecord> blocks =
      keyed({block(0, EXIT_BLOCK, {}), block(1, SWITCH_BLOCK, {3, 4}),
             block(2, SWITCH_BLOCK, {4, 5}), block(3, DECISION_BLOCK, {0}),
             block(4, DECISION_BLOCK, {0}), block(5, DECISION_BLOCK, {0})});
  normalizeBlockIds(blocks);
  EXPECT_EQ(newIds(blocks), (std::vector<int32_t>{0, 3, 5, 1, 2, 4}));
  expectIdsFollowOffsets(blocks);
  // Old block 4 is now 2 and has to appear as 2 in the lists of both switches.
  EXPECT_EQ(blocks[3].successors, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(blocks[5].successors, (std::vector<int32_t>{2, 4}));
}

TEST(NormalizeBlockIds, NestedSwitchGivesEveryIdOnce) {
  auto flow = extract("void a(); void b(); void c();\n"
                      "void f(int x, int y) {\n"
                      "  switch (x) {\n"
                      "  case 1: switch (y) { case 2: a(); break; default: "
                      "b(); } break;\n"
                      "  default: c();\n"
                      "  }\n"
                      "}\n");
  std::vector<CfgBlockRecord> blocks = flow->blocks("f");
  // The properties of the numbering are checked here, not exact ids.
  expectIdsFollowOffsets(blocks);
  for (const CfgBlockRecord &record : blocks)
    for (int32_t successor : record.successors) {
      // Asserted because the successors are used as indexes further down.
      ASSERT_GE(successor, 0);
      ASSERT_LT(successor, static_cast<int32_t>(blocks.size()));
    }
  // Each switch still reaches its own cases, and lies above them.
  const CfgBlockRecord &outer = blockWithCondition(blocks, "x");
  const CfgBlockRecord &inner = blockWithCondition(blocks, "y");
  for (const CfgBlockRecord *sw : {&outer, &inner})
    for (int32_t successor : sw->successors)
      EXPECT_LT(successor, sw->id);
  // The body of case 1 begins with the inner switch, so the block of that case is the inner switch
  // block itself.
  EXPECT_NE(
      std::find(outer.successors.begin(), outer.successors.end(), inner.id),
      outer.successors.end());
  bool reachesC = false;
  for (int32_t successor : outer.successors)
    reachesC |= callsFunction(blocks[successor], "c");
  EXPECT_TRUE(reachesC);
  // One successor for case 2 and one for the default, which leaves no edge that skips the cases.
  // The checks below accept them in either order.
  ASSERT_EQ(inner.successors.size(), 2u);
  EXPECT_TRUE(callsFunction(blocks[inner.successors[0]], "b") ||
              callsFunction(blocks[inner.successors[1]], "b"));
  EXPECT_TRUE(callsFunction(blocks[inner.successors[0]], "a") ||
              callsFunction(blocks[inner.successors[1]], "a"));
}

TEST(OrientBranchSuccessors, SwapsOnlyNegatedTwoWayBranches) {
  std::vector<CfgBlockRecord> blocks = {
      block(0, DECISION_BLOCK, {1, 2}), block(1, DECISION_BLOCK, {1, 2}),
      block(2, SWITCH_BLOCK, {1, 2}), block(3, DECISION_BLOCK, {1}),
      block(4, DECISION_BLOCK, {1, 2})};
  // Block 0 is left out and stays the plain branch that must not be swapped. The other four are
  // negated, so each of 2, 3 and 4 has just one reason to be left alone: a switch, a single
  // successor, not visited.
  for (int i = 1; i <= 4; ++i)
    blocks[i].negated = 1;
  blocks[4].visited = 0;
  orientBranchSuccessors(blocks.size(), blocks.data());
  EXPECT_EQ(blocks[0].successors, (std::vector<int32_t>{1, 2}));
  // The successors were stored for the negated condition; swapped, the first is the one taken when
  // the stripped condition is true.
  EXPECT_EQ(blocks[1].successors, (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(blocks[2].successors, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(blocks[3].successors, std::vector<int32_t>{1});
  EXPECT_EQ(blocks[4].successors, (std::vector<int32_t>{1, 2}));
}
