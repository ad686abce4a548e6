#include "instrument/probes.h"

#include "analysis/decisions.h"
#include "analysis/matchers.h"
#include "instrument/source_edits.h"

#include "clang/ASTMatchers/ASTMatchFinder.h"
#include "clang/Basic/SourceManager.h"
#include "clang/Frontend/ASTUnit.h"
#include "clang/Tooling/Tooling.h"
#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quillon;

namespace {

// The outer parenthesis holds the whole conditional expression and the inner one the leaf, so a
// leaf of low precedence stays whole: the leaf p = !a becomes ((p = !a) ? ... and the assignment,
// not just !a, is tested.
const std::string P = "((";
// Closes the leaf and turns its truth into a call: the comma operator runs kv7__alpha() or
// kv7__beta() and then yields 1 or 0. The leaf's own value is lost, a 5 becoming 1, so such a
// probe fits where only the truth is used or where the value is 0 or 1 anyway.
const std::string A = ") ? (kv7__alpha(),1) : (kv7__beta(),0))";
// The plain tail of a C++ leaf of type bool.
const std::string B = ") ? (kv7__alpha(),true) : (kv7__beta(),false))";
// Tail of numbered probe n, with n in both names: G(3) calls kv7__gamma3() when the leaf is true
// and kv7__delta3() when it is false. It yields the ints 1 and 0 as A does; these tests have no
// numbered tail of type bool.
std::string G(int n) {
  return ") ? (kv7__gamma" + std::to_string(n) + "(),1) : (kv7__delta" +
         std::to_string(n) + "(),0))";
}
// A leaf with the plain probe, and with numbered probe n.
std::string plain(const std::string &leaf) { return P + leaf + A; }
// For example, numbered("a", 0) is ((a) ? (kv7__gamma0(),1) : (kv7__delta0(),0)).
std::string numbered(const std::string &leaf, int n) { return P + leaf + G(n); }

// Settings of one instrument() run. Left at its defaults it means a C snippet without a filter,
// with no probes counted beforehand and no headers.
struct Scenario {
  // Selects the language standard together with the file name, input.cc or input.c. The filter
  // records below name input.c, so a filtered scenario has to leave this false to match.
  bool cxx = false;
  // Default constructed, it means an unfiltered run in which every decision that can take a probe
  // gets one; filterWith() builds a filter that is in force.
  CoverageGapFilter filter;
  // Acts as a lower bound of the needed count, not as an addition to it; see
  // NeededCountStartsAtExisting.
  uint32_t existing = 0;
  // Files next to the source: name, content.
  std::vector<std::pair<std::string, std::string>> files;
};

// What one run produced, held as plain values: the parsed unit is destroyed when instrument()
// returns, so nothing here may refer to it.
struct Instrumented {
  // Written for the main file's ID, so a test with headers compares the including file alone.
  std::string text;
  // One more than the highest probe number used, 1 when only plain probes were inserted, and 0
  // when none were or only switches were rewritten. A larger existing count takes its place.
  uint32_t needed = 0;
  // Set through a pointer by the match callback while matchAST() runs, so it describes the snippet
  // as it came in, not the rewritten text.
  bool alreadyInstrumented = false;
  // The conditions left without a probe: "line:column: reason".
  std::vector<std::string> unprobed;
};

// Collects the decisions of the snippet as the instrument run does, then
// rewrites them.
Instrumented instrument(const std::string &code, const Scenario &setup = {}) {
  // Contents keyed by name, which the tooling maps into the parse, so an #include in a snippet
  // finds its header without a file on disk.
  clang::tooling::FileContentMappings files(setup.files.begin(),
                                            setup.files.end());
  // The file name and -std change together, since Clang refuses a C++ standard for a file it takes
  // as C. -w turns warnings off; the tests about compiler warnings look at the reasons that the
  // instrumentation gives, not at diagnostics of this parse.
  std::unique_ptr<clang::ASTUnit> ast =
      clang::tooling::buildASTFromCodeWithArgs(
          code, {"-w", setup.cxx ? "-std=c++20" : "-std=gnu11"},
          setup.cxx ? "input.cc" : "input.c", "quillon-test",
          std::make_shared<clang::PCHContainerOperations>(),
          clang::tooling::getClangStripDependencyFileAdjuster(), files);
  // EXPECT_TRUE records the failure but doesn't leave the function, so a null AST needs the
  // explicit return below. The empty result then fails the caller's comparison too, instead of
  // ending the whole test program.
  EXPECT_TRUE(ast);
  Instrumented result;
  if (!ast)
    return result;
  // Filled by the callback during matchAST() and read by the InstrumentContext, which for that
  // reason is built only after the match has run.
  ResultSet results;
  // The finder stores a pointer to this callback, so it is declared first and lives longer than
  // the finder.
  DecisionMatchCallback callback(&results, false, false, false,
                                 &result.alreadyInstrumented);
  clang::ast_matchers::MatchFinder finder;
  // One callback serves both matchers: calls of probes already in the code set
  // alreadyInstrumented, and decisions go into results.
  finder.addMatcher(matcherSet().instrumentationCallMatcher, &callback);
  finder.addMatcher(matcherSet().decisionMatcher, &callback);
  finder.matchAST(ast->getASTContext());

  SourceEdits rewriter(ast->getSourceManager(), ast->getLangOpts());
  // A snippet without decisions may leave no file entry. An empty one is added then, so the
  // context has a file to work on and the text can still be written out, as the row "no decision"
  // needs.
  FileResult &file =
      results.files.empty() ? appendFileResult(results) : results.files[0];
  // The rewriter, the AST context and the preprocessor come from the same unit and so share one
  // source manager; a location from one of them would mean nothing in another unit.
  InstrumentContext context(results, file, rewriter, ast->getASTContext(),
                            ast->getPreprocessor(), 0, setup.filter,
                            setup.existing);
  // Has to run before the lines below: the probe count, the list of unprobed conditions and the
  // edited text are its results.
  context.instrumentFile();
  result.needed = context.neededProbeCount();
  const clang::SourceManager &sm = ast->getSourceManager();
  // Locations can only be read with this unit's source manager, so they are turned into text here.
  // The presumed position of a location inside a macro is that of the expansion, which is why a
  // condition from a macro body is reported where the macro is invoked, as in "5:1: ...".
  for (const UnprobedCondition &condition : context.unprobedConditions())
    result.unprobed.push_back(
        std::to_string(sm.getPresumedLineNumber(condition.at)) + ":" +
        std::to_string(sm.getPresumedColumnNumber(condition.at)) + ": " +
        condition.reason);
  // The stream writes straight into result.text and is flushed before result is returned, so no
  // text is left behind in a buffer.
  llvm::raw_string_ostream out(result.text);
  rewriter.write(out, ast->getSourceManager().getMainFileID());
  out.flush();
  return result;
}

// One row of a table run by expectCases(). The expected text is the whole file, so anything
// outside the probes has to come back byte for byte, line breaks and comments included.
struct Case {
  // Printed with a failed comparison; without it a failure inside the loop would not tell which
  // row it came from.
  const char *name;
  std::string code;
  std::string expected;
  uint32_t needed;
};

// Gives each row a Scenario of its own without a filter, and goes on after a failed row because
// EXPECT_EQ doesn't end the loop. The unprobed conditions aren't compared here; tests that care
// about them use their own Row type.
void expectCases(const std::vector<Case> &cases, bool cxx = false) {
  for (const Case &c : cases) {
    Scenario setup;
    setup.cxx = cxx;
    Instrumented result = instrument(c.code, setup);
    EXPECT_EQ(result.text, c.expected) << c.name;
    EXPECT_EQ(result.needed, c.needed) << c.name;
  }
}

// Kept to a single line, the two literals joined without a break, so it moves the code after it by
// exactly one line. f and f3 take several arguments, for the cases that number them, and g takes
// one, for those that don't.
const std::string decls = "int x(void); int f(int, int); int f3(int, int, "
                          "int); int g(int);\n";

std::string inFunction(const std::string &body) {
  return decls + "void t(int a, int b, int c, int p, int q) {\n" + body +
         "\n}\n";
}

// Starts a record without gaps, to which the tests push theirs. Left empty, it lists the file but
// none of its decisions, so a filter with nothing else in it leaves the code unchanged.
GapFileRecord recordFor(const std::string &file) {
  GapFileRecord record;
  record.file = file;
  return record;
}

// Puts a filter in force by hand. With conditions false, each leaf of a listed decision gets the
// plain probe. With conditions true, the condition gaps choose the probes, and a leaf without a
// gap gets none unless it belongs to a decision inside a listed condition.
CoverageGapFilter filterWith(const GapFileRecord &record, bool conditions) {
  CoverageGapFilter filter;
  addGapFileRecord(filter, 0, record);
  filter.loaded = true;
  filter.hasConditions = conditions;
  return filter;
}

// Builds a gap within one line, from column first to column last, both included: a == 0 starting
// in column 5 is 5 to 10. With kind 1 the leaf gets the numbered probe given by index. With kind 0
// that holds for the first leaf of the decision only, and a later leaf gets the plain probe
// whatever its index says.
ConditionGap conditionGap(uint32_t line, uint32_t first, uint32_t last,
                          uint8_t kind, int32_t index, int32_t node = -1) {
  ConditionGap gap;
  // The condition's index within its decision. With the default of -1 the position alone has to
  // identify the condition, which works as long as no two conditions share one.
  gap.nodeIndex = node;
  gap.firstLine = gap.lastLine = line;
  gap.firstColumn = first;
  gap.lastColumn = last;
  gap.probeKind = kind;
  gap.probeIndex = index;
  return gap;
}

} // namespace

// Pins the texts that P, A and G repeat for the tables below, so a change in the wording of a
// probe shows here by itself.
TEST(ProbeTexts, PlainAndNumbered) {
  EXPECT_EQ(probeHead(), "((");
  // A negative number asks for the plain probe. 0 is a number like any other, so probeTail(0) must
  // not fall back to the plain text.
  EXPECT_EQ(probeTail(-1), ") ? (kv7__alpha(),1) : (kv7__beta(),0))");
  EXPECT_EQ(probeTail(0), ") ? (kv7__gamma0(),1) : (kv7__delta0(),0))");
  EXPECT_EQ(probeTail(12), ") ? (kv7__gamma12(),1) : (kv7__delta12(),0))");
}

// Checks the text builder by itself, without parsing code. The first argument of kv7_pp is the
// condition's value, the second a chain of tests: kv7_pccn takes one test and the rest of the
// chain, and kv7_pcc takes the last. Three labels thus give two kv7_pccn and one kv7_pcc.
TEST(ProbeTexts, SwitchReplacement) {
  struct Row {
    // A single label is one text. A range has two texts and two flags that say whether the lower
    // and the upper bound need a test: {"0", "4", false, true} gives (v) <= 4, and with both flags
    // false the test is the constant 1, since every value of the type lies in the range.
    std::vector<SwitchLabel> labels;
    std::string expected;
    // The condition as written, and as the tests read it.
    std::string value = "v";
    // Stands in the tests instead of value, so a cast or a joined line affects the comparisons but
    // not the value that the switch receives. It brings its own parentheses, as the builder puts
    // == right after it.
    std::string tested = "(v)";
  };
  // An empty list of labels adds no text at all, not an empty kv7_pp call; a switch with only a
  // default has such a list.
  const std::vector<Row> rows = {
      {{}, ""},
      {{{"1"}}, "kv7_pp(v, kv7_pcc((v) == 1))"},
      {{{"1"}, {"2"}}, "kv7_pp(v, kv7_pccn((v) == 1, kv7_pcc((v) == 2)))"},
      {{{"1"}, {"2"}, {"3"}},
       "kv7_pp(v, kv7_pccn((v) == 1, kv7_pccn((v) == 2, kv7_pcc((v) == "
       "3))))"},
      // Case ranges, with the bounds that the condition's type can pass.
      {{{"1"}, {"2", "4", true, true}, {"9"}},
       "kv7_pp(v, kv7_pccn((v) == 1, kv7_pccn((v) >= 2 && (v) <= 4, "
       "kv7_pcc((v) == 9))))"},
      {{{"0", "4", false, true}, {"5", "255", true, false}},
       "kv7_pp(v, kv7_pccn((v) <= 4, kv7_pcc((v) >= 5)))"},
      {{{"0", "255", false, false}}, "kv7_pp(v, kv7_pcc(1))"},
      // A label that the condition's type can't reach never matches.
      {{SwitchLabel::unmatchable(), {"2"}, SwitchLabel::unmatchable()},
       "kv7_pp(v, kv7_pccn(0, kv7_pccn((v) == 2, kv7_pcc(0))))"},
      // The value keeps its lines; the tests read the condition as given.
      {{{"(int)(A)"}, {"B"}},
       "kv7_pp(e +\n  f, kv7_pccn((int)(e + f) == (int)(A), kv7_pcc((int)(e "
       "+ f) == B)))",
       "e +\n  f",
       "(int)(e + f)"},
  };
  for (const Row &row : rows) {
    // The builder appends to the string it is given: what was there has to stay, with the new text
    // directly behind it.
    std::string out = "kept:";
    buildSwitchProbeText(row.value, row.tested, row.labels, out);
    EXPECT_EQ(out, "kept:" + row.expected);
  }
}

// Switch texts are repeated inside the probe macros' arguments.
TEST(ProbeTexts, SingleMacroArgument) {
  // The text of a condition or label, whether it can be passed as one argument of a macro, and how
  // deep its brackets nest.
  struct Row {
    const char *text;
    bool single;
    // Parentheses and square brackets both count: f((x), y[2]) has depth 2, as (x) and [2] each
    // lie one level inside the call's own parentheses. The depth is compared only where the text
    // is a single argument.
    int depth;
  };
  // The preprocessor splits arguments at commas that no parentheses enclose. Angle brackets don't
  // count for it, so S<1, 2>::value is two arguments, while the comma in ',' is part of one token.
  // An unmatched closing parenthesis would end the macro call early, and a directive among macro
  // arguments has undefined behaviour.
  const std::vector<Row> rows = {
      {"v", true, 0},
      {"a[i].kind", true, 1},
      {"(a, b)", true, 1},
      {"f((x), y[2])", true, 2},
      {"a, b", false, 0},
      {"S<1, 2>::value", false, 0},
      {"a)", false, 0},
      {"',' + x", true, 0},
      {"x\n#ifdef Y\n+ 1\n#endif\n", false, 0},
  };
  clang::LangOptions options;
  for (const Row &row : rows) {
    // -1 is a depth that no row expects, so a call that returned true without setting the depth
    // would fail.
    int depth = -1;
    EXPECT_EQ(isSingleMacroArgument(row.text, options, depth), row.single)
        << row.text;
    if (row.single)
      EXPECT_EQ(depth, row.depth) << row.text;
  }
}

// A leaf is a condition between the operators &&, || and !. The operators stay outside the probes,
// so short-circuit evaluation is kept and a leaf that isn't evaluated calls no probe function.
TEST(ProbeInsertion, OperatorsAndArguments) {
  // One boolean argument gets plain probes. With two or more, each leaf of an argument takes the
  // argument's number, counted from 0 in each call, so two calls with three such arguments need 3
  // numbers and not 6. The narrowing cast is probed from outside because a = 256 is true while
  // (unsigned char)a is 0. A signed bit-field of width 2 holds -2 to 1, so a stored 1 reads back
  // as 1 and a probe around the assignment keeps the value.
  expectCases({
      {"and", inFunction("if (a && b) x();"),
       inFunction("if (" + plain("a") + " && " + plain("b") + ") x();"), 1},
      {"or in while", inFunction("while (a || b) x();"),
       inFunction("while (" + plain("a") + " || " + plain("b") + ") x();"), 1},
      {"not", inFunction("if (!a) x();"),
       inFunction("if (!" + plain("a") + ") x();"), 1},
      {"not around or", inFunction("while (!(a || b) && c) x();"),
       inFunction("while (!(" + plain("a") + " || " + plain("b") + ") && " +
                  plain("c") + ") x();"),
       1},
      {"relational leaves", inFunction("do x(); while (a < b || c != 2);"),
       inFunction("do x(); while (" + plain("a < b") + " || " +
                  plain("c != 2") + ");"),
       1},
      {"single condition", inFunction("if (a) x();"),
       inFunction("if (" + plain("a") + ") x();"), 1},
      {"ternary", inFunction("c = a ? b : p;"),
       inFunction("c = " + plain("a") + " ? b : p;"), 1},
      {"two boolean arguments", inFunction("f(a && b, p || q);"),
       inFunction("f(" + numbered("a", 0) + " && " + numbered("b", 0) + ", " +
                  numbered("p", 1) + " || " + numbered("q", 1) + ");"),
       2},
      {"single argument call", inFunction("g(a && b);"),
       inFunction("g(" + plain("a") + " && " + plain("b") + ");"), 1},
      // A call whose first boolean argument is not the first argument
      // numbers its own from 0 too.
      {"first arguments at 1 and 2", inFunction("f3(0, a && b, p || q);"),
       inFunction("f3(0, " + numbered("a", 0) + " && " + numbered("b", 0) +
                  ", " + numbered("p", 1) + " || " + numbered("q", 1) + ");"),
       2},
      {"each call numbers its own arguments",
       "int k(int, int, int, int, int, int);\n" +
           inFunction("f3(a && b, p && q, c && a); "
                      "k(0, a || b, 0, 0, p || q, c || b);"),
       "int k(int, int, int, int, int, int);\n" +
           inFunction("f3(" + numbered("a", 0) + " && " + numbered("b", 0) +
                      ", " + numbered("p", 1) + " && " + numbered("q", 1) +
                      ", " + numbered("c", 2) + " && " + numbered("a", 2) +
                      "); k(0, " + numbered("a", 0) + " || " +
                      numbered("b", 0) + ", 0, 0, " + numbered("p", 1) +
                      " || " + numbered("q", 1) + ", " + numbered("c", 2) +
                      " || " + numbered("b", 2) + ");"),
       3},
      {"no decision", inFunction("x();"), inFunction("x();"), 0},
      // A cast that can change the truth of its operand is the leaf; one
      // that can't keeps the probe inside it.
      {"narrowing cast under not", inFunction("if (!(unsigned char)a) x();"),
       inFunction("if (!" + plain("(unsigned char)a") + ") x();"), 1},
      {"widening cast", inFunction("if ((long)a) x();"),
       inFunction("if ((long)" + plain("a") + ") x();"), 1},
      // A value that can only be 0 or 1 is used under its probe.
      {"value of an assignment to a signed bit-field of width 2",
       inFunction("struct S { signed int b : 2; } s;\nc = (s.b = (a == 1));"),
       inFunction("struct S { signed int b : 2; } s;\nc = (" +
                  plain("s.b = (" + plain("a == 1") + ")") + ");"),
       1},
      {"value of an assignment of a negation", inFunction("c = (p = !a);"),
       inFunction("c = (" + plain("p = !" + plain("a")) + ");"), 1},
      // A negation compared with a value that is no test draws
      // -Wlogical-not-parentheses with or without the probe, as one in
      // parentheses draws it in neither.
      {"negation compared with arithmetic on a test",
       inFunction("if (!a == (c > 1) + 1) x();"),
       inFunction("if (" + plain("!a == (" + plain("c > 1") + ") + 1") +
                  ") x();"),
       1},
      {"negation in parentheses compared with a test",
       inFunction("if ((!a) == (c > 1)) x();"),
       inFunction("if (" + plain("(!a) == (" + plain("c > 1") + ")") +
                  ") x();"),
       1},
      {"bitwise and whose other operand has no side effects",
       inFunction("c &= ((a == b) < c) & (p && q);"),
       inFunction(
           "c &= " + plain("((" + plain("a == b") + ") < c) & (p && q)") + ";"),
       1},
  });
  // A bool converted to an integer type and compared with a constant takes
  // the int probe: g++ warns that the one-bit value of a converted bool
  // can't reach the constant, not so for a converted comparison.
  expectCases(
      {
          {"converted comparison compared with a constant",
           inFunction("c = g(static_cast<unsigned>(a <= b) < 4u);"),
           inFunction("c = g(" + P + "static_cast<unsigned>(" + P + "a <= b" +
                      A + ") < 4u" + B + ");"),
           1},
          {"converted comparison compared with a variable",
           inFunction("c = g(static_cast<unsigned>(a <= b) < unsigned(p));"),
           inFunction("c = g(" + P + "static_cast<unsigned>(" + P + "a <= b" +
                      B + ") < unsigned(p)" + B + ");"),
           1},
          {"negation compared with a test",
           inFunction("if (!a == (c > 1)) x();"),
           inFunction("if (" + P + "!a == (" + P + "c > 1" + B + ")" + B +
                      ") x();"),
           1},
      },
      /*cxx=*/true);
}

// Covers decisions that share a statement or lie inside each other. In a for head with several
// decisions, the first leaf of each takes the decision's number in source order and its other
// leaves stay plain, unlike call arguments, where every leaf carries the number.
TEST(ProbeInsertion, GroupsAndNesting) {
  // In for (i = a && b, j = c || q; p; ) the leaf a gets 0, c gets 1 and p gets 2, so 3 numbers
  // are needed, while b and q are plain. A decision inside a leaf isn't numbered: its probes
  // simply nest in the leaf's own. In a ? b : c ? p : q the outer probe and that of a both begin
  // at a, which gives four opening parentheses in a row.
  expectCases({
      {"for with boolean init",
       inFunction("int i; for (i = a && b; p && q; ) x();"),
       inFunction("int i; for (i = " + numbered("a", 0) + " && " + plain("b") +
                  "; " + numbered("p", 1) + " && " + plain("q") + "; ) x();"),
       2},
      {"two nested decisions get ordinals in order",
       inFunction("int i, j; for (i = a && b, j = c || q; p; ) x();"),
       inFunction("int i, j; for (i = " + numbered("a", 0) + " && " +
                  plain("b") + ", j = " + numbered("c", 1) + " || " +
                  plain("q") + "; " + numbered("p", 2) + "; ) x();"),
       3},
      // Another statement holding a decision in its condition, listed
      // before the for's init part, takes nothing from the for.
      {"for head after a decision inside a condition",
       inFunction("if (g(a || b)) x(); int i; for (i = a && b; p && q; ) x();"),
       inFunction("if (" + P + "g(" + plain("a") + " || " + plain("b") + ")" +
                  A + ") x(); int i; for (i = " + numbered("a", 0) + " && " +
                  plain("b") + "; " + numbered("p", 1) + " && " + plain("q") +
                  "; ) x();"),
       2},
      {"boolean operand of arithmetic beside two ifs",
       inFunction("if (a > 3) x(); c += (a > 1 && b > 1) + 1; if (b < 0) x();"),
       inFunction("if (" + plain("a > 3") + ") x(); c += (" + plain("a > 1") +
                  " && " + plain("b > 1") + ") + 1; if (" + plain("b < 0") +
                  ") x();"),
       1},
      // The switch is a statement of its own, though it lies in a leaf.
      {"switch in a statement expression in a condition",
       inFunction("if (a > 0 && ({ int t = 0; switch (b) { case 1: t = 1; "
                  "break; } t; }) == 1) x();"),
       inFunction("if (" + plain("a > 0") + " && " + P +
                  "({ int t = 0; switch (kv7_pp(b, kv7_pcc((b) == 1))) { "
                  "case 1: t = 1; break; } t; }) == 1" +
                  A + ") x();"),
       1},
      {"decision inside a leaf", inFunction("if (g(a && b) && c) x();"),
       inFunction("if (" + P + "g(" + plain("a") + " && " + plain("b") + ")" +
                  A + " && " + plain("c") + ") x();"),
       1},
      {"decisions inside leaves of decisions inside leaves",
       inFunction("if (g(a && g(p || q)) && g(b && c)) x();"),
       inFunction("if (" + P + "g(" + plain("a") + " && " + P + "g(" +
                  plain("p") + " || " + plain("q") + ")" + A + ")" + A +
                  " && " + P + "g(" + plain("b") + " && " + plain("c") + ")" +
                  A + ") x();"),
       1},
      {"chain of conditionals inside a leaf",
       inFunction("if (a ? b : c ? p : q) x();"),
       inFunction("if (" + P + plain("a") + " ? b : " + plain("c") +
                  " ? p : q" + A + ") x();"),
       1},
      // The conditional is matched after the ifs, and begins in a macro: it
      // lies where the macro is invoked, in no head.
      {"decision beginning in a macro, listed after later ifs",
       "#define M(X) ((X) != 0)\nint g(int);\nint t(int a, int b, int z) {\n"
       "  if (a) {\n    int o = M(b) ? a : 0;\n    z = g(o);\n"
       "    if (z) return 1;\n  }\n  return 0;\n}\n",
       "#define M(X) ((X) != 0)\nint g(int);\nint t(int a, int b, int z) {\n"
       "  if (" +
           plain("a") + ") {\n    int o = " + plain("M(b)") +
           " ? a : 0;\n    z = g(o);\n    if (" + plain("z") +
           ") return 1;\n  }\n  return 0;\n}\n",
       1},
  });
}

// A lambda's body is code of its own: its decisions are statements of their
// own, whatever lies around the lambda.
TEST(ProbeInsertion, DecisionsOfALambdaInACondition) {
  // The call of the lambda is one bool leaf of the outer if and is wrapped as a whole. Inside it
  // the statements get what they would get alone: a switch its kv7_pp text and k > 0 and a > 3 a
  // plain probe without a number. The declaration int k = a - 1 and the constant 1 of the while
  // stay as written.
  expectCases(
      {
          {"switch",
           inFunction("if ([&] { switch (a) { case 1: return true; default: "
                      "return false; } }()) x();"),
           inFunction("if (" + P +
                      "[&] { switch (kv7_pp(a, kv7_pcc((a) == 1))) { case 1: "
                      "return true; default: return false; } }()" +
                      B + ") x();"),
           1},
          {"condition declaring a variable",
           inFunction("if ([&] { if (int k = a - 1) return k > 0; return "
                      "false; }()) x();"),
           inFunction("if (" + P + "[&] { if (int k = a - 1) return " + P +
                      "k > 0" + B + "; return false; }()" + B + ") x();"),
           1},
          {"constant loop",
           inFunction("if ([&] { while (1) { if (a > 3) return true; a++; } "
                      "}()) x();"),
           inFunction("if (" + P + "[&] { while (1) { if (" + P + "a > 3" + B +
                      ") return true; a++; } }()" + B + ") x();"),
           1},
      },
      /*cxx=*/true);
}

// A condition whose text ends in an included file is compared by the
// #include line: the switch after it lies outside its head.
TEST(ProbeInsertion, ConditionEndingInAnIncludedFile) {
  // The header supplies the second leaf, b == 2. That leaf is text of another file, so the
  // expected main file shows a probe for a == 1 only.
  Scenario setup;
  setup.files = {{"cond.def", "b == 2\n"}};
  Instrumented result =
      instrument(inFunction("if (a == 1 ||\n#include \"cond.def\"\n) x();\n"
                            "switch (b) { case 1: x(); }"),
                 setup);
  EXPECT_EQ(result.text,
            inFunction("if (" + plain("a == 1") +
                       " ||\n#include \"cond.def\"\n) x();\nswitch "
                       "(kv7_pp(b, kv7_pcc((b) == 1))) { case 1: x(); }"));
  EXPECT_EQ(result.needed, 1u);
}

// A case label adds one comparison and a default adds none, since default is what is left when no
// test matches. The needed count stays 0 because a switch uses neither the plain nor a numbered
// probe.
TEST(ProbeInsertion, Switches) {
  // The tests follow the labels in source order, wherever default stands among them. A label keeps
  // its spelling, ONE rather than 1, and the parentheses around the condition keep it whole:
  // without them a + b in a larger expression could bind differently.
  expectCases({
      {"two labels and default",
       inFunction("switch (a) { case 1: x(); case 2: x(); default: x(); }"),
       inFunction("switch (kv7_pp(a, kv7_pccn((a) == 1, kv7_pcc((a) == 2)))) "
                  "{ case 1: x(); case 2: x(); default: x(); }"),
       0},
      {"one label and default",
       inFunction("switch (a) { case 1: x(); default: x(); }"),
       inFunction("switch (kv7_pp(a, kv7_pcc((a) == 1))) { case 1: x(); "
                  "default: x(); }"),
       0},
      {"three labels, default first, expression condition",
       inFunction("switch (a + b) { default: x(); case 1: case 2: x(); case 3: "
                  "x(); }"),
       inFunction("switch (kv7_pp(a + b, kv7_pccn((a + b) == 1, "
                  "kv7_pccn((a + b) == 2, kv7_pcc((a + b) == 3))))) { "
                  "default: x(); case 1: case 2: x(); case 3: x(); }"),
       0},
      {"label written with a macro",
       "#define ONE 1\n" +
           inFunction("switch (a) { case ONE: x(); case 2: x(); }"),
       "#define ONE 1\n" +
           inFunction("switch (kv7_pp(a, kv7_pccn((a) == ONE, kv7_pcc((a) == "
                      "2)))) { case ONE: x(); case 2: x(); }"),
       0},
      {"only a default label", inFunction("switch (a) { default: x(); }"),
       inFunction("switch (a) { default: x(); }"), 0},
  });
}

// The replacement keeps the condition as written and puts every copy on
// one line, token by token, so that no line of the file moves.
TEST(ProbeInsertion, SwitchCopiesOnOneLine) {
  // Makes the blanks in a label matter: #s turns the argument into a string, so its size depends
  // on the exact spelling.
  const std::string len = "#define LEN(s) sizeof(#s)\n";
  expectCases({
      {"condition and label over several lines",
       inFunction("switch (a +\n        b) { case 1: x(); case 2\n  + 1: x(); "
                  "}"),
       inFunction("switch (kv7_pp(a +\n        b, kv7_pccn((a + b) == 1, "
                  "kv7_pcc((a + b) == 2 + 1)))) { case 1: x(); case 2\n  + "
                  "1: x(); }"),
       0},
      {"comments and line splices",
       inFunction("switch (a /* mode */ + b) { case 1\\\n0: x(); case 2 // "
                  "two\n: x(); }"),
       inFunction("switch (kv7_pp(a /* mode */ + b, kv7_pccn((a + b) == 10, "
                  "kv7_pcc((a + b) == 2)))) { case 1\\\n0: x(); case 2 // "
                  "two\n: x(); }"),
       0},
      {"a stringified argument keeps its spacing",
       len + inFunction("switch (a) { case LEN(b+c): x(); case LEN(b + c): "
                        "x(); case LEN(b/**/+c): x(); }"),
       len + inFunction("switch (kv7_pp(a, kv7_pccn((a) == (int)(LEN(b+c)), "
                        "kv7_pccn((a) == (int)(LEN(b + c)), kv7_pcc((a) == "
                        "(int)(LEN(b +c))))))) { case LEN(b+c): x(); case "
                        "LEN(b + c): x(); case LEN(b/**/+c): x(); }"),
       0},
  });
}

// The tests compare what the switch compares: each label converted to the
// condition's promoted type, without a warning the switch doesn't draw.
TEST(ProbeInsertion, SwitchLabelsConverted) {
  // Offers three conditions of different range: u is unsigned int, c holds 0 to 255 and promotes
  // to int, and the 3-bit field holds 0 to 7 and promotes to int as well.
  const std::string head = "struct s { unsigned u; unsigned char c; unsigned "
                           "bits : 3; };\nint x(void);\nvoid t(struct s v) "
                           "{\n";
  auto with = [&](const std::string &body) { return head + body + "\n}\n"; };
  // For v.u the label -1 is cast and so equals the largest unsigned value, as it does in the
  // switch. For v.c, 300 and -1 become the test 0, and of 200 ... 299 only >= 200 remains because
  // nothing exceeds 255. The value of v.u > 6 is 0 or 1, so 3 can't match. The 3-bit field never
  // holds 8, and 5u is cast to the promoted type int.
  expectCases({
      {"negative label of an unsigned condition",
       with("switch (v.u) { case -1: x(); case 0: x(); case 4u: x(); }"),
       with("switch (kv7_pp(v.u, kv7_pccn((v.u) == (unsigned int)(-1), "
            "kv7_pccn((v.u) == 0, kv7_pcc((v.u) == 4u))))) { case -1: x(); "
            "case 0: x(); case 4u: x(); }"),
       0},
      {"labels the condition's type can't hold never match",
       with("switch (v.c) { case 300: x(); case -1: x(); case 'a': x(); case "
            "200 ... 299: x(); }"),
       with("switch (kv7_pp(v.c, kv7_pccn(0, kv7_pccn(0, kv7_pccn((v.c) == "
            "'a', kv7_pcc((v.c) >= 200)))))) { case 300: x(); case -1: x(); "
            "case 'a': x(); case 200 ... 299: x(); }"),
       0},
      {"a test holds 0 or 1, though its type is int",
       with("switch (v.u > 6) { case 3: x(); case 1: x(); }"),
       with("switch (kv7_pp(v.u > 6, kv7_pccn(0, kv7_pcc((v.u > 6) == 1)))) "
            "{ case 3: x(); case 1: x(); }"),
       0},
      {"a bit-field holds what its width allows",
       with("switch (v.bits) { case 8: x(); case 7: x(); case 5u: x(); }"),
       with("switch (kv7_pp(v.bits, kv7_pccn(0, kv7_pccn((v.bits) == 7, "
            "kv7_pcc((v.bits) == (int)(5u)))))) { case 8: x(); case 7: x(); "
            "case 5u: x(); }"),
       0},
  });
  // Both snippets delete the operator== that a comparison with an enumeration operand would
  // select, so tests without casts wouldn't compile, although the switch itself does. Casting both
  // sides to the underlying type, or the enumerator to int, leads to the built-in comparison.
  expectCases(
      {
          {"an enumeration compared as its value, not by its operator==",
           "enum class E : unsigned char { a, b };\nbool operator==(E, E) = "
           "delete;\nint t(E e) { switch (e) { case E::a: return 1; case "
           "E::b: return 2; } return 0; }\n",
           "enum class E : unsigned char { a, b };\nbool operator==(E, E) = "
           "delete;\nint t(E e) { switch (kv7_pp(e, kv7_pccn((unsigned "
           "char)(e) == (unsigned char)(E::a), kv7_pcc((unsigned char)(e) == "
           "(unsigned char)(E::b))))) { case E::a: return 1; case E::b: "
           "return 2; } return 0; }\n",
           0},
          {"an enumerator label of an int condition",
           "enum V { va, vb };\nbool operator==(int, V) = delete;\nint t(int "
           "x) { switch (x) { case vb: return 1; case 2: return 2; } return "
           "0; }\n",
           "enum V { va, vb };\nbool operator==(int, V) = delete;\nint t(int "
           "x) { switch (kv7_pp(x, kv7_pccn((x) == (int)(vb), kv7_pcc((x) == "
           "2)))) { case vb: return 1; case 2: return 2; } return 0; }\n",
           0},
      },
      /*cxx=*/true);
}

// Shows the two places for a probe on a macro of the file: inside its #define or around its
// invocation.
TEST(ProbeInsertion, Macros) {
  // BOTH holds two leaves, and one probe around the invocation couldn't tell p from q, so each is
  // probed in the #define. READY expands to a single comparison, so a probe around its name is
  // enough and the definition keeps its text for other uses.
  expectCases({
      {"each leaf of a macro of the file probed in its #define",
       "#define BOTH (p && q)\n" + inFunction("if (BOTH) x();"),
       "#define BOTH (" + plain("p") + " && " + plain("q") + ")\n" +
           inFunction("if (BOTH) x();"),
       1},
      {"boolean macro as a leaf",
       "#define READY (c > 0)\n" + inFunction("if (READY && b) x();"),
       "#define READY (c > 0)\n" +
           inFunction("if (" + plain("READY") + " && " + plain("b") + ") x();"),
       1},
      {"boolean macro as the second leaf",
       "#define READY (c > 0)\n" + inFunction("if (b || READY) x();"),
       "#define READY (c > 0)\n" +
           inFunction("if (" + plain("b") + " || " + plain("READY") + ") x();"),
       1},
  });
}

// A probe wraps the text of a leaf written in the file, a whole macro
// invocation whose expansion is the leaf (or a logical operation over it),
// or the leaf's text in a #define of the file; never a macro argument alone
// or half of an invocation.
TEST(ProbeInsertion, MacroInvocationsAndArguments) {
  // The macros put their argument to different uses: tested once, tested and also used as the
  // result, compared without parentheses, passed through, or handed to a builtin. Their twelve
  // lines shift the body, which does no harm here because no positions are compared.
  const std::string macros =
      "#define LIMIT 3\n"
      "#define NONZERO(e) (e ? 1 : 0)\n"
      "#define LESS(e) e < 10\n"
      "#define FLAGS(e) ((e) & 4)\n"
      "#define MAX(u, v) ((u) > (v) ? (u) : (v))\n"
      "#define CHECK(e) do { if (!(e)) x(); } while (0)\n"
      "#define PICK(e) (e ? e : -1)\n"
      "#define ID(e) e\n"
      "#define PAREN(e) (e)\n"
      "#define KIND 2\n"
      "#define likely(e) __builtin_expect(!!(e), 1)\n"
      "#define VAL (c)\n";
  auto with = [&](const std::string &body) {
    return macros + inFunction(body);
  };
  // The macros with one #define body rewritten.
  auto withDefine = [&](const std::string &from, const std::string &to,
                        const std::string &body) {
    // A copy, so the edit for one row doesn't show in the next.
    std::string text = macros;
    // Replaces the first match only. If from doesn't occur in the macros, find() returns npos and
    // replace() throws std::out_of_range, so a row has to be kept in step with the definitions
    // above.
    text.replace(text.find(from), from.size(), to);
    return text + inFunction(body);
  };
  // NONZERO(a) holds two conditions: a, probed in the argument, and the invocation's result, which
  // the if tests. PICK uses e both as test and as result, so a probe in the argument would turn
  // PICK(5) from 5 into 1; only the tested e in the #define is wrapped. FLAGS(b) is used as a
  // value and stays. LESS(a) expands to a < 10 without parentheses, and those of the probe keep it
  // together.
  expectCases({
      {"object-like macro first", with("if (LIMIT < a) x();"),
       with("if (" + plain("LIMIT < a") + ") x();"), 1},
      {"ternary macro, its condition written in the argument",
       with("if (NONZERO(a)) x();"),
       with("if (" + plain("NONZERO(" + plain("a") + ")") + ") x();"), 1},
      {"unparenthesised comparison macro", with("if (LESS(a)) x();"),
       with("if (" + plain("LESS(a)") + ") x();"), 1},
      {"value macro used elsewhere unchanged",
       with("if (FLAGS(a)) c = FLAGS(b);"),
       with("if (" + plain("FLAGS(a)") + ") c = FLAGS(b);"), 1},
      {"macro at the start of a comparison", with("if (MAX(a, 0) > 0) x();"),
       withDefine("((u) > (v) ?", "(" + plain("(u) > (v)") + " ?",
                  "if (" + plain("MAX(a, 0) > 0") + ") x();"),
       1},
      {"decision in a macro's statement body, written in the argument",
       with("CHECK(a > 1);"), with("CHECK(" + plain("a > 1") + ");"), 1},
      {"argument tested once and used once as a value", with("c = PICK(a);"),
       withDefine("(e ? e : -1)", "(" + plain("e") + " ? e : -1)",
                  "c = PICK(a);"),
       1},
      {"whole invocation of an argument", with("if (ID(a > 0) && b) x();"),
       with("if (" + plain("ID(a > 0)") + " && " + plain("b") + ") x();"), 1},
      {"leaf from one macro to another",
       with("if (a && PAREN(b) == KIND) x();"),
       with("if (" + plain("a") + " && " + plain("PAREN(b) == KIND") +
            ") x();"),
       1},
      {"builtin expectation", with("if (likely(a && b)) x();"),
       with("if (" + plain("likely(" + plain("a") + " && " + plain("b") + ")") +
            ") x();"),
       1},
      {"macro assigned to", with("VAL = a < b;"),
       with("VAL = " + plain("a < b") + ";"), 1},
  });
}

// A switch is probed only where the replacement, which repeats the condition
// once per label and once more, means what the original did.
TEST(ProbeInsertion, SwitchesLeftAlone) {
  // DISPATCH and ONCE hide the switch and CASE a label, MODE names the condition, and NEXT gives a
  // different number each time it is expanded.
  const std::string macros = "#define DISPATCH(e) switch (e)\n"
                             "#define CASE(n) case n:\n"
                             "#define MODE a\n"
                             "#define ONCE(e) switch (0) { case 0: x(); }\n"
                             "#define NEXT __COUNTER__\n";
  auto with = [&](const std::string &body) {
    return macros + inFunction(body);
  };
  // A row whose text must come back unchanged, with no probe needed.
  auto same = [&](const char *name, const std::string &body) {
    return Case{name, with(body), with(body), 0};
  };
  // Two labels make three copies of the condition in a rewritten switch: the value itself and one
  // in each test.
  const std::string labels = "{ case 1: x(); case 2: x(); }";
  // Copies of g(a), a++ or c = a would repeat their effects. A copied __COUNTER__ takes a number
  // of its own and shifts the one the label gets, and a copied __LINE__ may stand on another line
  // than the original. An enumerator or #define from inside the braces isn't known yet where the
  // condition stands. In a && b ? 1 : 2 the switch is left out but the decision a && b is probed.
  // MODE alone is the counterpart: a whole macro can be repeated.
  expectCases({
      same("condition with a call", "switch (g(a)) " + labels),
      same("condition with an increment", "switch (a++) " + labels),
      same("condition with an assignment", "switch (c = a) " + labels),
      {"condition holding a decision",
       with("switch (a && b ? 1 : 2) " + labels),
       with("switch (" + plain("a") + " && " + plain("b") + " ? 1 : 2) " +
            labels),
       1},
      same("switch written through a macro", "DISPATCH(a) " + labels),
      same("switch inside a macro", "ONCE(a);"),
      same("label written through a macro",
           "switch (a) { CASE(1) x(); case 2: x(); }"),
      same("label declared inside the switch",
           "switch (a) { enum { K = 1 }; case K: x(); }"),
      same("labels that count", "switch (a) { case __COUNTER__: x(); }"),
      same("labels that count through a macro",
           "switch (a) { case NEXT: x(); case NEXT: x(); }"),
      same("labels that name their line", "switch (a) { case __LINE__: x(); }"),
      same("condition that names its line", "switch (a + __LINE__) " + labels),
      same("label whose macro the switch redefines",
           "switch (a) {\n#undef MODE\n#define MODE 2\n  case MODE: x(); }"),
      same("label whose macro the switch defines",
           "switch (a) {\n#define LATE 2\n  case LATE: x(); }"),
      {"condition that is a whole macro", with("switch (MODE) " + labels),
       with("switch (kv7_pp(MODE, kv7_pccn((MODE) == 1, kv7_pcc((MODE) == "
            "2)))) " +
            labels),
       0},
  });
}

// The limit is inclusive: a switch with maxSwitchLabels labels is rewritten and one with a single
// label more keeps its text. Each label nests the macro calls one level deeper, so the nesting
// grows with the count.
TEST(ProbeInsertion, SwitchLabelLimit) {
  // The labels share one x(), as only their number matters: a count of 2 gives switch (a) { case
  // 1: case 2: x(); }.
  auto switchWith = [](size_t count) {
    std::string body = "switch (a) {";
    for (size_t i = 1; i <= count; ++i)
      body += " case " + std::to_string(i) + ":";
    return inFunction(body + " x(); }");
  };
  std::string most = switchWith(maxSwitchLabels);
  std::string text = instrument(most).text;
  // Checked by the change and by its beginning instead of by the full text, which would hold a
  // nested call for each label.
  EXPECT_NE(text, most);
  // The switch opens the body, after the function's first line of 44 bytes.
  EXPECT_EQ(text.find("switch (kv7_pp(a, kv7_pccn((a) == 1, "),
            decls.size() + 44);
  // One label beyond the limit turns off the rewriting of the whole switch; no shortened chain of
  // tests appears.
  std::string tooMany = switchWith(maxSwitchLabels + 1);
  EXPECT_EQ(instrument(tooMany).text, tooMany);
}

// No probe where the language needs a constant or never evaluates the
// operand.
TEST(ProbeInsertion, ConstantContextsInCxx) {
  const std::string head = "int g(int);\n";
  auto same = [&](const char *name, const std::string &code) {
    // The expected text equals the code and the needed count is 0, so a row fails as soon as one
    // probe goes in.
    return Case{name, head + code, head + code, 0};
  };
  // The compiler has to know the value of an if constexpr, a template argument, an array bound, a
  // static_assert, an enumerator or a bit-field width while it compiles, which a call of a
  // run-time probe function would prevent. The operand of noexcept is never evaluated, so a probe
  // there would report nothing. The snippets are templates in several rows because the conditions
  // then depend on N and can't be folded at once.
  expectCases(
      {
          same("if constexpr",
               "template <int N> int t() { if constexpr (N > 2 && N < 9) "
               "return 1; return 0; }\n"),
          same("constexpr function",
               "constexpr bool t(int v) { return v > 0 && v < 10; }\n"),
          same("consteval function",
               "consteval bool t(int v) { return v > 0 && v < 10; }\n"),
          same("constexpr lambda",
               "int t(int a) { auto f = [](int v) constexpr { return v > 0 "
               "&& v < 9; }; return f(a); }\n"),
          same("template argument, array bound, static_assert, enumerator, "
               "bit-field",
               "template <bool B> struct S {};\n"
               "template <int N> struct T {\n"
               "  S<(N > 1 ? true : false)> s;\n"
               "  int arr[N > 2 ? 1 : 2];\n"
               "  static_assert(N > 0 ? true : false, \"\");\n"
               "  enum { E = N > 3 ? 1 : 2 };\n"
               "  unsigned bits : N > 4 ? 3 : 4;\n"
               "};\n"),
          same("constexpr and constinit variables",
               "template <int N> int t() { constexpr int k = N > 1 ? 1 : 2; "
               "static constinit int m = N > 2 ? 1 : 2; return k + m; }\n"),
          same("noexcept operand",
               "bool t(int a) { return noexcept(a > 0 ? g(a) : 0); }\n"),
          same("requires clause",
               "template <int N> requires(N > 0 && N < 9) int t() { return N; "
               "}\n"),
      },
      /*cxx=*/true);
}

TEST(ProbeInsertion, StaticInitialisersInC) {
  // C demands a constant initialiser for an object of static storage duration, at file scope and
  // inside a function alike, so neither &g ? &g : 0 may hold a call.
  const std::string code = "int g;\n"
                           "static int *p = &g ? &g : 0;\n"
                           "int t(int a) { static int *q = &g ? &g : 0; "
                           "return a && p == q; }\n";
  // The return statement of the same function is ordinary code: its two leaves are probed,
  // although the static initialiser in the line before them is not.
  std::string expected = "int g;\n"
                         "static int *p = &g ? &g : 0;\n"
                         "int t(int a) { static int *q = &g ? &g : 0; "
                         "return " +
                         plain("a") + " && " + plain("p == q") + "; }\n";
  expectCases({{"file scope and static local", code, expected, 1}});
}

// In C++ a leaf of type bool keeps its type; a leaf whose value (not its
// truth) is used keeps its type and value category, or gets no probe.
TEST(ProbeInsertion, LeafTypesInCxx) {
  // With these overloads the type of an argument matters: an int probe would make show(a > 0) call
  // show(int) instead of show(bool). ref needs an object to refer to, which the result of a probe
  // isn't.
  const std::string head = "void show(bool); void show(int); void ref(bool "
                           "&);\nvoid t(int a, int b, bool *pb, int n) {\n";
  auto body = [&](const std::string &text) { return head + text + "\n}\n"; };
  // Comparisons are bool in C++ and get the tail B, while a, b and n are ints and keep A. The cast
  // (bool)n passes on the truth of n, so the probe goes inside it; static_cast<char>(n) can be 0
  // for a nonzero n such as 256, so the cast itself is the leaf. (a == 1) | (b == 2) is an int and
  // gets one probe as a whole.
  expectCases(
      {
          {"argument", body("show(a > 0);"),
           body("show(" + P + "a > 0" + B + ");"), 1},
          {"operands of a logical operator", body("auto f = a > 0 && b < 9;"),
           body("auto f = " + P + "a > 0" + B + " && " + P + "b < 9" + B + ";"),
           1},
          {"int operands keep the int probe", body("if (a && b) n = 1;"),
           body("if (" + plain("a") + " && " + plain("b") + ") n = 1;"), 1},
          {"int-valued boolean expression", body("n = (a == 1) | (b == 2);"),
           body("n = " + plain("(a == 1) | (b == 2)") + ";"), 1},
          {"lvalue passed by reference", body("ref(*pb);"), body("ref(*pb);"),
           0},
          // Only the truth of n passes the conversion to bool.
          {"cast to bool", body("if ((bool)n) n = 1;"),
           body("if ((bool)" + plain("n") + ") n = 1;"), 1},
          {"narrowing cast", body("if (!static_cast<char>(n)) n = 1;"),
           body("if (!" + plain("static_cast<char>(n)") + ") n = 1;"), 1},
          // g++ draws no warning for a probe's test of +(x = ...).
          {"assignment under a unary plus", body("int x; n = +(x = (a == b));"),
           body("int x; n = " + plain("+(x = (" + P + "a == b" + B + "))") +
                ";"),
           1},
      },
      /*cxx=*/true);
}

// Code the compiler writes (copy assignments, defaulted comparisons,
// template instantiations) gets no probe, and its decisions do not disturb
// the written text. A logical operator on operands of a template's type may
// be overloaded in an instantiation: its operands stay unprobed too.
TEST(ProbeInsertion, CompilerWrittenCodeInCxx) {
  // Rec's implicit copy assignment has to copy an array of S element by element, for which Clang
  // builds a loop with a condition that nobody wrote. The defaulted operator== compares members
  // without written text as well, and the instantiation both<int> repeats the template's body at
  // the positions of the template.
  const std::string types =
      "struct S { S &operator=(const S &); };\n"
      "struct Rec { S names[3]; int n; };\n"
      "struct P { int x; bool operator==(const P &) const = default; };\n"
      "template <class T> bool both(T a, T b) { return a > 0 && b > 0; }\n";
  // Written code is still probed: p == q and both(1, 2) are the two bool leaves of the return. a >
  // 0 and b > 0 stay plain text, both as written in the template and through the instantiation
  // that the call causes.
  expectCases({{"implicit and defaulted members, instantiation",
                types + "bool t(Rec &a, Rec &b, P p, P q) { a = b; return p "
                        "== q && both(1, 2); }\n",
                types + "bool t(Rec &a, Rec &b, P p, P q) { a = b; return " +
                    P + "p == q" + B + " && " + P + "both(1, 2)" + B + "; }\n",
                1}},
              /*cxx=*/true);
}

// A leaf that starts or ends in a header's macro is probed around the whole
// invocation in the main file.
TEST(ProbeInsertion, HeaderMacros) {
  // body and expected go through inFunction() in the loop, so the rows hold only what differs.
  struct Row {
    const char *name;
    std::string body;
    std::string expected;
  };
  // HREADY is a leaf by itself. LIM is merely the last token of a < LIM: the probe has to close
  // behind the name LIM in the main file, not behind the 10 that stands in the header.
  const std::vector<Row> rows = {
      {"first token in a header macro", "if (HREADY && b) x();",
       "if (" + plain("HREADY") + " && " + plain("b") + ") x();"},
      {"last token in a header macro", "if (a < LIM) x();",
       "if (" + plain("a < LIM") + ") x();"},
  };
  for (const Row &row : rows) {
    Scenario setup;
    // HREADY reads c, a parameter of the function that inFunction() writes, so it only compiles
    // when expanded there.
    setup.files = {{"macros.h", "#define HREADY (c > 0)\n#define LIM 10\n"}};
    const std::string include = "#include \"macros.h\"\n";
    Instrumented result = instrument(include + inFunction(row.body), setup);
    EXPECT_EQ(result.text, include + inFunction(row.expected)) << row.name;
    EXPECT_EQ(result.needed, 1u) << row.name;
  }
}

// f(a && b, p || q) uses the numbers 0 and 1 and so needs 2. An existing count of 6 is larger and
// stays, and one of 1 is raised to 2: the result is the larger of the two counts, not the sum of 8
// or 3.
TEST(ProbeInsertion, NeededCountStartsAtExisting) {
  Scenario setup;
  setup.existing = 6;
  EXPECT_EQ(instrument(inFunction("f(a && b, p || q);"), setup).needed, 6u);
  setup.existing = 1;
  EXPECT_EQ(instrument(inFunction("f(a && b, p || q);"), setup).needed, 2u);
}

// A call of the plain kv7__alpha() marks a snippet as instrumented. A call of the numbered
// kv7__gamma0() alone doesn't, so the two runs must differ.
TEST(ProbeInsertion, ProbeCallsAreReported) {
  Instrumented result = instrument("void kv7__alpha(void);\n" +
                                   inFunction("if (a) kv7__alpha();"));
  EXPECT_TRUE(result.alreadyInstrumented);
  Instrumented numberedOnly = instrument("void kv7__gamma0(void);\n" +
                                         inFunction("if (a) kv7__gamma0();"));
  EXPECT_FALSE(numberedOnly.alreadyInstrumented);
}

// The filter's file name "input.c" is made absolute against the current
// directory, as is the name under which the snippet is parsed.
TEST(ProbeInsertionWithFilter, OnlyListedDecisions) {
  // Line 3 is the body's line; the second if runs from column 13 to its c in
  // column 22.
  std::string code = inFunction("if (a) x(); if (b && c) x(); if (p) x();");
  GapFileRecord record = recordFor("input.c");
  // The values are first line, first column, last line and last column. The range begins with the
  // if and ends at the last character of its condition; the closing parenthesis in column 23 isn't
  // part of it.
  record.decisionGaps.push_back({3, 13, 3, 22});
  Scenario setup;
  setup.filter = filterWith(record, false);
  Instrumented result = instrument(code, setup);
  // The ifs before and after stand on the same line, so the columns alone tell the three
  // statements apart.
  EXPECT_EQ(result.text, inFunction("if (a) x(); if (" + plain("b") + " && " +
                                    plain("c") + ") x(); if (p) x();"));
  EXPECT_EQ(result.needed, 1u);

  // Changes the record inside the filter. The positions still fit, but under another file's name
  // they must match nothing, and the text comes back as it was.
  setup.filter.gapFiles[0][0].file = "other.c";
  EXPECT_EQ(instrument(code, setup).text, code);
}

TEST(ProbeInsertionWithFilter, HeadEndEitherWay) {
  // The assignment's head runs from c to the last character of bb; a gap may
  // also end at the first character of bb.
  std::string code =
      decls + "int bb;\nvoid t(int a, int c) {\nc = a && bb;\n}\n";
  std::string expected = decls +
                         "int bb;\nvoid t(int a, int c) {\nc = " + plain("a") +
                         " && " + plain("bb") + ";\n}\n";
  // Column 11 is the last character of bb and column 10 its first, and the same probes are
  // expected for both. bb has two characters because for a name of one character the two ends
  // would coincide.
  for (uint32_t lastColumn : {11u, 10u}) {
    GapFileRecord record = recordFor("input.c");
    record.decisionGaps.push_back({4, 1, 4, lastColumn});
    Scenario setup;
    setup.filter = filterWith(record, false);
    EXPECT_EQ(instrument(code, setup).text, expected) << lastColumn;
  }
  GapFileRecord record = recordFor("input.c");
  // Column 9 is the blank before bb and so neither of the two accepted ends. The decision counts
  // as unlisted, which shows that the end is compared and not just the beginning.
  record.decisionGaps.push_back({4, 1, 4, 9});
  Scenario setup;
  setup.filter = filterWith(record, false);
  EXPECT_EQ(instrument(code, setup).text, code);
}

TEST(ProbeInsertionWithFilter, ConditionGapsChooseProbes) {
  // Line 3: "if (a && b && c && p) x();" with a at column 5, b 10, c 15, p 20.
  std::string code = inFunction("if (a && b && c && p) x();");
  GapFileRecord record = recordFor("input.c");
  // Lists the decision itself, from the if to its last leaf p. The condition gaps below then say
  // which leaves are probed and how.
  record.decisionGaps.push_back({3, 1, 3, 20});
  record.conditionGaps.push_back(conditionGap(3, 5, 5, 0, 3));   // first leaf
  record.conditionGaps.push_back(conditionGap(3, 15, 15, 1, 4)); // kind 1
  record.conditionGaps.push_back(conditionGap(3, 20, 20, 0, 7)); // kind 0
  Scenario setup;
  setup.filter = filterWith(record, true);
  // a is the first leaf, where kind 0 with index 3 gives probe number 3. c has kind 1, which uses
  // its index 4 wherever the leaf stands. p has kind 0 but isn't the first leaf, so it gets the
  // plain probe and its index 7 goes unused.
  Instrumented result = instrument(code, setup);
  // b has no gap: it needs no probe.
  EXPECT_EQ(result.text,
            inFunction("if (" + numbered("a", 3) + " && b && " +
                       numbered("c", 4) + " && " + plain("p") + ") x();"));
  // The highest number inserted is 4, so 5 are needed. The 7 of p doesn't count because no probe
  // carries it.
  EXPECT_EQ(result.needed, 5u);
}

// Gaps are looked up over every record of the file, in the order listed:
// the first gap of a range decides its probe.
TEST(ProbeInsertionWithFilter, FirstListedGapOfARangeWins) {
  std::string code = inFunction("if (a && b && c && p) x();");
  GapFileRecord first = recordFor("input.c");
  // This record has a gap for a but doesn't list the decision; the second record does. Only when
  // both are read together can a get its probe.
  first.conditionGaps.push_back(conditionGap(3, 5, 5, 0, 3));
  GapFileRecord second = recordFor("input.c");
  second.decisionGaps.push_back({3, 1, 3, 20});
  // The same range as in the first record, so this 6 gives way to the 3 listed before it.
  second.conditionGaps.push_back(conditionGap(3, 5, 5, 0, 6));
  second.conditionGaps.push_back(conditionGap(3, 15, 15, 1, 4));
  // A repeated range within one record follows the same rule: 4 comes first and 9 is ignored.
  second.conditionGaps.push_back(conditionGap(3, 15, 15, 1, 9));
  Scenario setup;
  setup.filter = filterWith(first, true);
  // Goes under the same key as the first record, behind it, and that order is what decides between
  // 3 and 6.
  addGapFileRecord(setup.filter, 0, second);
  Instrumented result = instrument(code, setup);
  EXPECT_EQ(result.text, inFunction("if (" + numbered("a", 3) + " && b && " +
                                    numbered("c", 4) + " && p) x();"));
  // One more than 4. The ignored numbers 6 and 9 must not raise the count.
  EXPECT_EQ(result.needed, 5u);
}

TEST(ProbeInsertionWithFilter, VersionOneProbesEveryLeafPlain) {
  // Without a filter these two arguments would be numbered 0 and 1. A filter without condition
  // gaps gives plain probes instead, here to the listed first argument only; p || q isn't listed
  // and stays.
  std::string code = inFunction("f(a && b, p || q);");
  GapFileRecord record = recordFor("input.c");
  // Heads of boolean arguments are the expressions themselves.
  record.decisionGaps.push_back({3, 3, 3, 8});
  Scenario setup;
  setup.filter = filterWith(record, false);
  EXPECT_EQ(instrument(code, setup).text,
            inFunction("f(" + plain("a") + " && " + plain("b") + ", p || q);"));
}

TEST(ProbeInsertionWithFilter, NestedDecisionsNeedNoGap) {
  std::string code = inFunction("int i; for (i = a && b; p && q; ) x();");
  GapFileRecord record = recordFor("input.c");
  // The range runs from the f of for to q. The init part i = a && b lies inside it, in columns 13
  // to 22, and is probed along with the head although it has no gap of its own.
  record.decisionGaps.push_back({3, 8, 3, 30}); // the for head only
  Scenario setup;
  setup.filter = filterWith(record, false);
  // All four leaves are plain: the numbers 0 and 1 that an unfiltered run gives to a and p don't
  // appear when the filter has no condition gaps.
  EXPECT_EQ(instrument(code, setup).text,
            inFunction("int i; for (i = " + plain("a") + " && " + plain("b") +
                       "; " + plain("p") + " && " + plain("q") + "; ) x();"));
}

// Every decision the filter lists is probed: one in the head of a
// statement it leaves out, and one beside statements it leaves out.
TEST(ProbeInsertionWithFilter, ListedDecisionsInAndBesideUnlistedOnes) {
  // The opposite of a listed head with unlisted parts: listed names a decision whose surrounding
  // or neighbouring statements have no gap.
  struct Row {
    const char *name;
    std::string body;
    DecisionGap listed;
    std::string expected;
  };
  // In the first row the gap covers i = a && b, columns 13 to 22, but not the for that begins in
  // column 8, so p && q stays as it is. In the second it runs from a in column 23 to the last 1 in
  // column 36, without the parentheses around the operand, and the ifs on both sides are left
  // alone.
  const std::vector<Row> rows = {
      {"init part of a for",
       "int i; for (i = a && b; p && q; ) x();",
       {3, 13, 3, 22},
       "int i; for (i = " + plain("a") + " && " + plain("b") +
           "; p && q; ) x();"},
      {"boolean operand of arithmetic",
       "if (a > 3) x(); c += (a > 1 && b > 1) + 1; if (b < 0) x();",
       {3, 23, 3, 36},
       "if (a > 3) x(); c += (" + plain("a > 1") + " && " + plain("b > 1") +
           ") + 1; if (b < 0) x();"},
  };
  for (const Row &row : rows) {
    GapFileRecord record = recordFor("input.c");
    record.decisionGaps.push_back(row.listed);
    Scenario setup;
    setup.filter = filterWith(record, false);
    EXPECT_EQ(instrument(inFunction(row.body), setup).text,
              inFunction(row.expected))
        << row.name;
  }
}

// A decision inside a listed condition is probed with it.
TEST(ProbeInsertionWithFilter, ConditionalInsideAListedCondition) {
  // Line 3: a == 0 from column 5 to 10, the conditional from 16 to 32.
  std::string code = inFunction("if (a == 0 || (p ? b < c : b > c)) x();");
  GapFileRecord record = recordFor("input.c");
  // The decision ends in column 33, at the parenthesis that closes the conditional. The condition
  // gap of the conditional below ends in column 32, as it covers the expression inside the
  // parentheses.
  record.decisionGaps.push_back({3, 1, 3, 33});
  // Kind 1, so a == 0 takes number 7 because of its kind and not because it is the first leaf.
  record.conditionGaps.push_back(conditionGap(3, 5, 10, 1, 7, 1));
  record.conditionGaps.push_back(conditionGap(3, 16, 32, 1, 8, 2));
  Scenario setup;
  setup.filter = filterWith(record, true);
  Instrumented result = instrument(code, setup);
  // p is the condition of the inner conditional and has no gap, but it lies in a listed condition
  // and so gets a plain probe. It nests in probe 8, which wraps the conditional as a whole.
  EXPECT_EQ(result.text,
            inFunction("if (" + numbered("a == 0", 7) + " || (" + P +
                       plain("p") + " ? b < c : b > c" + G(8) + ")) x();"));
  // One more than the highest number, 8. That only three probes were inserted has no influence.
  EXPECT_EQ(result.needed, 9u);
}

// Conditions of one macro invocation share its position; the filter tells
// them apart by their index in their decision, and a condition it doesn't
// list gets no probe.
TEST(ProbeInsertionWithFilter, ConditionsSharingAPosition) {
  // Both conditions stand in the macro's body, so seen from the program they share the range of
  // the invocation, columns 5 to 18.
  const std::string positive = "#define POSITIVE(u, v) ((u) > 0 && (v) < 0)\n";
  // The !! makes a decision of its own inside the invocation, and both begin at the same place as
  // the if's condition.
  const std::string unlikely =
      "#define unlikely(e) __builtin_expect(!!(e), 0)\n";
  struct Row {
    const char *name;
    std::string define;
    std::string body;
    // The last row lists two: the if from 4:1 to 4:5, and the negation from 4:5 to 4:18, the end
    // of the invocation.
    std::vector<DecisionGap> decisions;
    // The last argument of each gap, the node index, separates conditions with equal positions:
    // the operands of && have 1 and 2, and the if's only condition has 0. In the second row 1 is
    // missing, so (u) > 0 stays without a probe.
    std::vector<ConditionGap> conditions;
    std::string expected;
  };
  // Line 4 is the body's; both invocations begin in column 5.
  const std::vector<Row> rows = {
      {"both conditions",
       positive,
       "if (POSITIVE(a, b)) x();",
       {{4, 1, 4, 5}},
       {conditionGap(4, 5, 18, 1, 0, 1), conditionGap(4, 5, 18, 1, 1, 2)},
       "#define POSITIVE(u, v) (" + numbered("(u) > 0", 0) + " && " +
           numbered("(v) < 0", 1) + ")\n" +
           inFunction("if (POSITIVE(a, b)) x();")},
      {"the second condition alone",
       positive,
       "if (POSITIVE(a, b)) x();",
       {{4, 1, 4, 5}},
       {conditionGap(4, 5, 18, 1, 1, 2)},
       "#define POSITIVE(u, v) ((u) > 0 && " + numbered("(v) < 0", 1) + ")\n" +
           inFunction("if (POSITIVE(a, b)) x();")},
      // The if's condition and that of the !! inside the invocation.
      {"conditions of two decisions",
       unlikely,
       "if (unlikely(g(a))) x();",
       {{4, 1, 4, 5}, {4, 5, 4, 18}},
       {conditionGap(4, 5, 5, 1, 0, 0), conditionGap(4, 5, 5, 1, 1, 2)},
       unlikely + inFunction("if (" + P + "unlikely(" + numbered("g(a)", 1) +
                             ")" + G(0) + ") x();")},
  };
  for (const Row &row : rows) {
    GapFileRecord record = recordFor("input.c");
    record.decisionGaps = row.decisions;
    record.conditionGaps = row.conditions;
    Scenario setup;
    setup.filter = filterWith(record, true);
    Instrumented result = instrument(row.define + inFunction(row.body), setup);
    EXPECT_EQ(result.text, row.expected) << row.name;
    // Holds for the second row as well, though it inserts a single probe: that probe has number 1,
    // and the count is the highest number plus one.
    EXPECT_EQ(result.needed, 2u) << row.name;
  }
}

// A listed decision of a header's macro is warned as without a filter.
TEST(ProbeInsertionWithFilter, HeaderMacroWarnedAsWithout) {
  const std::string code =
      "#include \"pick.h\"\nint t(int n) {\n  return PICK(n);\n}\n";
  // Used for all three runs; only its filter changes between them.
  Scenario setup;
  setup.files = {{"pick.h", "#define PICK(n) ((n) > 0 ? 1 : 2)\n"}};
  Instrumented unfiltered = instrument(code, setup);
  // ASSERT and not EXPECT, because the next line reads element 0 and an empty list would make that
  // undefined.
  ASSERT_EQ(unfiltered.unprobed.size(), 1u);
  // rfind() with position 0 succeeds only for a prefix, so the position 3:10 is fixed here while
  // the wording of the reason is free to change.
  EXPECT_EQ(unfiltered.unprobed[0].rfind("3:10: ", 0), 0u);
  // PICK(n) runs from column 10 to 16.
  GapFileRecord record = recordFor("input.c");
  record.decisionGaps.push_back({3, 10, 3, 16});
  // Runs first with the decision gap alone and then with a condition gap as well. The record keeps
  // what is pushed, so false has to come before true.
  for (bool conditions : {false, true}) {
    if (conditions)
      record.conditionGaps.push_back(conditionGap(3, 10, 16, 1, 0, 0));
    setup.filter = filterWith(record, conditions);
    Instrumented filtered = instrument(code, setup);
    // The condition stands in the header, and a probe around the whole invocation would turn a
    // result of 2 into 1, so the main file keeps its text.
    EXPECT_EQ(filtered.text, code) << conditions;
    // Compares with the unfiltered run and not with a fixed list: a listed decision that can't be
    // probed must not vanish from the warnings just because a filter is in force.
    EXPECT_EQ(filtered.unprobed, unfiltered.unprobed) << conditions;
  }
}

TEST(ProbeInsertionWithFilter, SwitchOnlyWhenListed) {
  std::string code = inFunction("switch (a) { case 1: x(); }");
  GapFileRecord record = recordFor("input.c");
  Scenario setup;
  // The record names the file but holds no gaps, so the switch isn't listed.
  setup.filter = filterWith(record, false);
  EXPECT_EQ(instrument(code, setup).text, code);
  // The range goes from the s of switch in column 1 to the condition a in column 9. It is pushed
  // into the filter's own copy of the record; the local variable record plays no further part.
  setup.filter.gapFiles[0][0].decisionGaps.push_back({3, 1, 3, 9});
  EXPECT_EQ(instrument(code, setup).text,
            inFunction("switch (kv7_pp(a, kv7_pcc((a) == 1))) { case 1: x(); "
                       "}"));
}

// A condition that declares a variable refers to it on the declared name;
// probes there would break the declaration, so such a condition keeps its
// text while other uses of the variable are probed.
TEST(ProbeInsertion, ConditionVariablesKeepTheirDeclaration) {
  const std::string head = "int f();\nint t(int a) {\n";
  // The y and the a of the return statement are ordinary uses and are probed. In the while, the
  // initialiser a > 0 is an expression with a probe of type bool, which leaves the declared x and
  // its value alone. The switch can't be rewritten, as its condition would be a declaration inside
  // a macro argument, repeated in each test.
  expectCases(
      {
          {"if", head + "if (int y = f()) return y && a;\nreturn 0; }\n",
           head + "if (int y = f()) return " + plain("y") + " && " +
               plain("a") + ";\nreturn 0; }\n",
           1},
          {"switch",
           head + "switch (int v = f()) { case 1: return 1; }\nreturn 0; }\n",
           head + "switch (int v = f()) { case 1: return 1; }\nreturn 0; }\n",
           0},
          {"while with a boolean initialiser",
           head + "while (bool x = a > 0) a--;\nreturn 0; }\n",
           head + "while (bool x = " + P + "a > 0" + B +
               ") a--;\nreturn 0; }\n",
           1},
      },
      /*cxx=*/true);
}

// A class-type condition variable is tested through its conversion to bool,
// which Clang also places on the declared name.
TEST(ProbeInsertion, ClassTypeConditionVariableKeepsItsDeclaration) {
  Scenario setup;
  setup.cxx = true;
  // The conversion is a call of operator bool that the source doesn't spell out, and its place is
  // the o in O o = g(). A probe inserted there would split the declaration.
  const std::string code = "struct O { explicit operator bool() const; };\n"
                           "O g();\n"
                           "int t() {\n"
                           "  if (O o = g()) return 1;\n"
                           "  return 0;\n"
                           "}\n";
  EXPECT_EQ(instrument(code, setup).text, code);
}

// The target of an assignment is not a decision: *p stays assignable.
TEST(ProbeInsertion, AssignmentTargetIsLeftAlone) {
  Scenario setup;
  setup.cxx = true;
  // A probe yields a value and not an object, so a wrapped *p could no longer stand left of the =.
  // The copied q is no decision either, which leaves the whole line as it was.
  EXPECT_EQ(instrument("void t(bool *p, bool q) { *p = q; }\n", setup).text,
            "void t(bool *p, bool q) { *p = q; }\n");
}

// A leaf written in a #define of the file gets its probe there, once for all
// the macro's expansions, also those inside another macro; the lines of
// the #define stay joined.
TEST(ProbeInsertion, MacroDefinitionsOfTheFile) {
  // LEVEL is expanded three times here: once directly and twice through FAIL.
  const std::string uses = "int verbose;\n"
                           "int x(void);\n"
                           "void t(int a) {\n"
                           "  LEVEL(2, \"a\");\n"
                           "  if (a) FAIL(3, \"b\");\n"
                           "}\n";
  // The definition spans two lines. Its backslash has to stay the last character of the first
  // line, or the #define would end there and the rest would become program text.
  const std::string fail = "#define FAIL(e, ...) { LEVEL(1, \"error %d\", e); "
                           "\\\n    LEVEL(1, __VA_ARGS__); }\n";
  Instrumented result =
      instrument("#define SHOW(...) x()\n"
                 "#define LEVEL(l, ...) if (verbose >= l) { \\\n"
                 "    SHOW(__VA_ARGS__); }\n" +
                 fail + uses);
  // The single insertion around verbose >= l serves all three expansions, each with its own l.
  // FAIL is unchanged because it only passes its arguments on to LEVEL.
  EXPECT_EQ(result.text, "#define SHOW(...) x()\n"
                         "#define LEVEL(l, ...) if (" +
                             plain("verbose >= l") +
                             ") { \\\n"
                             "    SHOW(__VA_ARGS__); }\n" +
                             fail +
                             "int verbose;\n"
                             "int x(void);\n"
                             "void t(int a) {\n"
                             "  LEVEL(2, \"a\");\n"
                             "  if (" +
                             plain("a") +
                             ") FAIL(3, \"b\");\n"
                             "}\n");
  // Only plain probes are used, so 1 is enough however many times the macro is expanded.
  EXPECT_EQ(result.needed, 1u);
  // The conditions that reach the program through FAIL count as probed, since the probe in LEVEL
  // covers them.
  EXPECT_TRUE(result.unprobed.empty());
}

// Each condition a macro invocation holds gets a probe of its own: in the
// invocation's argument when every macro on the argument's way to the
// program uses it once, as written; in a #define of the file; or none, and a
// warning names it. A whole invocation is probed for one condition only.
TEST(ProbeInsertion, EachConditionOfAMacroInvocation) {
  // Each row fixes text, warnings and count together, so a condition that loses its probe without
  // a warning shows up as an error.
  struct Row {
    const char *name;
    std::string code;
    // Equal to code where nothing can be probed. For PASTE(a && b), ## joins _ok to the argument's
    // last token and makes b_ok; a probe in the argument would put its closing parenthesis there
    // instead. A stringified argument would likewise change the string.
    std::string expected;
    // One entry for each condition and use, in order and with repeats: TWICE(a || b) gives four,
    // two leaves in each of the two uses of c. They share a position because all are reported
    // where the invocation begins.
    std::vector<std::string> unprobed;
    uint32_t needed;
    // Headers for the rows that include one; the default lets the others leave it out.
    std::vector<std::pair<std::string, std::string>> files = {};
  };
  // Expands to a whole function at file scope, so the condition lies in no function that is
  // written out in the file.
  const std::string getter = "#define GETTER(NAME) int NAME(const int *d) { "
                             "if (d == 0) return -1; return *d; }\n";
  const std::string shared =
      "4:5: shares one probe with other conditions of a macro of a header";
  // LEVEL(a && b) expands to verbose >= a && b, which groups as (verbose >= a) && b: the first
  // condition begins in the macro and ends in the argument, so only b is probed. TRY stringifies
  // its argument, yet the argument is the whole condition, so the probe can go around the
  // parameter e in the #define and the string stays a > 1. A condition that a #define passes to
  // another macro is probed in that #define, provided the other macro uses it once and as written.
  const std::vector<Row> rows = {
      {"two conditions in an argument used once",
       "#define CHECK(c, msg) if (!(c)) x()\n" +
           inFunction("CHECK(a > 0 && a < 100, \"bad a\");"),
       "#define CHECK(c, msg) if (!(c)) x()\n" +
           inFunction("CHECK(" + plain("a > 0") + " && " + plain("a < 100") +
                      ", \"bad a\");"),
       {},
       1},
      {"argument stringified",
       "const char *s;\n#define CHECKS(c) if (!(c)) s = #c\n" +
           inFunction("CHECKS(a > 0 && b);"),
       "const char *s;\n#define CHECKS(c) if (!(c)) s = #c\n" +
           inFunction("CHECKS(a > 0 && b);"),
       {"5:1: part of a macro argument that is stringified or pasted",
        "5:1: part of a macro argument that is stringified or pasted"},
       0},
      {"argument used twice",
       "#define TWICE(c) if (c) x(); if (!(c)) x()\n" +
           inFunction("TWICE(a || b);"),
       "#define TWICE(c) if (c) x(); if (!(c)) x()\n" +
           inFunction("TWICE(a || b);"),
       {"4:1: part of a macro argument used more than once",
        "4:1: part of a macro argument used more than once",
        "4:1: part of a macro argument used more than once",
        "4:1: part of a macro argument used more than once"},
       0},
      {"argument passed on to a macro that stringifies it",
       "void fail(const char *);\n#define EXPECT(e) if (!(e)) fail(#e)\n"
       "#define ASSERT_OK(c) { EXPECT(c); }\n" +
           inFunction("ASSERT_OK(a && b);"),
       "void fail(const char *);\n#define EXPECT(e) if (!(e)) fail(#e)\n"
       "#define ASSERT_OK(c) { EXPECT(c); }\n" +
           inFunction("ASSERT_OK(a && b);"),
       {"6:1: part of a macro argument passed on to a macro that stringifies "
        "or pastes it",
        "6:1: part of a macro argument passed on to a macro that stringifies "
        "or pastes it"},
       0},
      {"argument passed on through two macros",
       "#define INNER(e) if (e) x()\n#define OUTER(c) INNER(c)\n" +
           inFunction("OUTER(a || b);"),
       "#define INNER(e) if (e) x()\n#define OUTER(c) INNER(c)\n" +
           inFunction("OUTER(" + plain("a") + " || " + plain("b") + ");"),
       {},
       1},
      {"variadic argument",
       "#define CALLV(...) g(__VA_ARGS__)\n" + inFunction("CALLV(a > 0 && b);"),
       "#define CALLV(...) g(__VA_ARGS__)\n" +
           inFunction("CALLV(" + plain("a > 0") + " && " + plain("b") + ");"),
       {},
       1},
      {"macro written whole in the argument",
       "#define LIMIT 3\n#define CHECK(c) if (!(c)) x()\n" +
           inFunction("CHECK(a > LIMIT && b);"),
       "#define LIMIT 3\n#define CHECK(c) if (!(c)) x()\n" +
           inFunction("CHECK(" + plain("a > LIMIT") + " && " + plain("b") +
                      ");"),
       {},
       1},
      {"macro in the argument whose expansion is the condition",
       "#define READY (c > 0)\n#define CHECK(c) if (!(c)) x()\n" +
           inFunction("CHECK(READY && b);"),
       "#define READY (c > 0)\n#define CHECK(c) if (!(c)) x()\n" +
           inFunction("CHECK(" + plain("READY") + " && " + plain("b") + ");"),
       {},
       1},
      {"condition partly in an argument",
       "int verbose;\n#define LEVEL(l) if (verbose >= l) x();\n" +
           inFunction("LEVEL(a && b)"),
       "int verbose;\n#define LEVEL(l) if (verbose >= l) x();\n" +
           inFunction("LEVEL(a && " + plain("b") + ")"),
       {"5:1: partly in a macro argument"},
       1},
      {"stringified argument that is the whole condition: its parameter",
       "const char *s;\n#define TRY(e) if (!(e)) s = #e\n" +
           inFunction("TRY(a > 1);"),
       "const char *s;\n#define TRY(e) if (!(" + plain("e") + ")) s = #e\n" +
           inFunction("TRY(a > 1);"),
       {},
       1},
      {"header macro over two arguments",
       "#include \"h.h\"\n" + inFunction("if (BOTH(a, b) || c) x();"),
       "#include \"h.h\"\n" +
           inFunction("if (BOTH(" + plain("a") + ", " + plain("b") + ") || " +
                      plain("c") + ") x();"),
       {},
       1,
       {{"h.h", "#define BOTH(u, v) ((u) && (v))\n"}}},
      {"header macro with two conditions in its body",
       "#include \"h.h\"\n" + inFunction("if (HBOTH(a) || b) x();"),
       "#include \"h.h\"\n" + inFunction("if (" + plain("HBOTH(a)") + " || " +
                                         plain("b") + ") x();"),
       {shared, shared},
       1,
       {{"h.h", "#define HBOTH(v) ((v) > 0 && (v) < 9)\n"}}},
      {"condition of a #define passed to another macro's argument",
       "#define CHECK(test) ((test) ? (void)0 : (void)0)\n"
       "#define E(v) CHECK((v) == 0)\n" +
           inFunction("E(g(a));\nCHECK(b == 2);"),
       "#define CHECK(test) ((test) ? (void)0 : (void)0)\n"
       "#define E(v) CHECK(" +
           plain("(v) == 0") + ")\n" +
           inFunction("E(g(a));\nCHECK(" + plain("b == 2") + ");"),
       {},
       1},
      {"condition of a #define passed to a header macro's argument",
       "#include \"chk.h\"\n#define E(v) CHECK((v) == 0)\n" +
           inFunction("E(g(a));"),
       "#include \"chk.h\"\n#define E(v) CHECK(" + plain("(v) == 0") + ")\n" +
           inFunction("E(g(a));"),
       {},
       1,
       {{"chk.h", "#define CHECK(test) ((test) ? (void)0 : (void)0)\n"}}},
      {"object-like #define passed whole to a macro",
       "#define PAIR (a > 0 && b > 0)\n#define CHECK(c) if (!(c)) x()\n" +
           inFunction("CHECK(PAIR);"),
       "#define PAIR (" + plain("a > 0") + " && " + plain("b > 0") +
           ")\n#define CHECK(c) if (!(c)) x()\n" + inFunction("CHECK(PAIR);"),
       {},
       1},
      {"condition of a #define passed on through two macros",
       "#define INNER(e) if (e) x()\n#define OUTER(c) INNER(c)\n"
       "#define EO(v) OUTER((v) > 0 || (v) < -5)\n" +
           inFunction("EO(b);"),
       "#define INNER(e) if (e) x()\n#define OUTER(c) INNER(c)\n"
       "#define EO(v) OUTER(" +
           plain("(v) > 0") + " || " + plain("(v) < -5") + ")\n" +
           inFunction("EO(b);"),
       {},
       1},
      {"condition of a #define passed to a macro that uses it twice",
       "#include \"h.h\"\n#define E(v) TWICE((v) == 0)\n" + inFunction("E(a);"),
       "#include \"h.h\"\n#define E(v) TWICE((v) == 0)\n" + inFunction("E(a);"),
       {"5:1: part of a macro argument used more than once",
        "5:1: part of a macro argument used more than once"},
       0,
       {{"h.h", "#define TWICE(c) if (c) x(); if (!(c)) x()\n"}}},
      {"condition of a #define passed to a macro that stringifies it",
       "const char *s;\n#define CHECKS(c) if (!(c)) s = #c\n"
       "#define ES(v) CHECKS((v) == 0 && b)\n" +
           inFunction("ES(a);"),
       "const char *s;\n#define CHECKS(c) if (!(c)) s = #c\n"
       "#define ES(v) CHECKS((v) == 0 && b)\n" +
           inFunction("ES(a);"),
       {"6:1: part of a macro argument that is stringified or pasted",
        "6:1: part of a macro argument that is stringified or pasted"},
       0},
      {"argument pasted after",
       "int b_ok;\n#define PASTE(c) if (c ## _ok) x()\n" +
           inFunction("PASTE(a && b);"),
       "int b_ok;\n#define PASTE(c) if (c ## _ok) x()\n" +
           inFunction("PASTE(a && b);"),
       {"5:1: part of a macro argument that is stringified or pasted",
        "5:1: part of a macro argument that is stringified or pasted"},
       0},
      {"argument pasted before",
       "int v_a;\n#define PASTE2(c) if (v_ ## c) x()\n" +
           inFunction("PASTE2(a || b);"),
       "int v_a;\n#define PASTE2(c) if (v_ ## c) x()\n" +
           inFunction("PASTE2(a || b);"),
       {"5:1: part of a macro argument that is stringified or pasted",
        "5:1: part of a macro argument that is stringified or pasted"},
       0},
      {"macro of the file expanded between #if 1 and #endif",
       getter + "GETTER(get_a)\n#if 1\nGETTER(get_b)\n#endif\n",
       "#define GETTER(NAME) int NAME(const int *d) { if (" + plain("d == 0") +
           ") return -1; return *d; }\nGETTER(get_a)\n#if 1\nGETTER(get_b)\n"
           "#endif\n",
       {},
       1},
  };
  for (const Row &row : rows) {
    Scenario setup;
    setup.files = row.files;
    Instrumented result = instrument(row.code, setup);
    EXPECT_EQ(result.text, row.expected) << row.name;
    // Compares order and number as well as wording; a row with an empty list demands that nothing
    // was reported.
    EXPECT_EQ(result.unprobed, row.unprobed) << row.name;
    EXPECT_EQ(result.needed, row.needed) << row.name;
  }
}

// A whole invocation that can't take a probe either leaves each of its
// conditions with its own reason.
TEST(ProbeInsertion, HeaderMacroWithSeveralConditionsInATemplate) {
  Scenario setup;
  setup.cxx = true;
  // v is used twice and the body is in a header, so neither argument nor definition can hold a
  // probe. Here the whole invocation can't take one either: T may be a class whose operators are
  // overloaded.
  setup.files = {{"h.h", "#define HBOTH(v) ((v) > 0 && (v) < 9)\n"}};
  const std::string code = "#include \"h.h\"\ntemplate <class T> bool t(T v, "
                           "bool w) { if (HBOTH(v) || w) return 1; return 0; "
                           "}\n";
  Instrumented result = instrument(code, setup);
  EXPECT_EQ(result.text, code);
  // The two conditions of HBOTH are reported at column 46, where the invocation begins. w is a
  // bool, but it is an operand of || beside an expression that depends on T, and an instantiation
  // may overload that || too.
  EXPECT_EQ(result.unprobed, (std::vector<std::string>{
                                 "2:46: inside a macro of a header",
                                 "2:46: inside a macro of a header",
                                 "2:58: depends on a template parameter"}));
}

// Every recorded condition that gets no probe is listed with the reason
// (its position is where the condition, or the macro holding it, is
// written).
TEST(ProbeInsertion, UnprobedConditionsAndWhy) {
  // A row without probed text expects no probe call at all; one with it expects probes beside the
  // listed conditions.
  struct Row {
    const char *name;
    bool cxx;
    // Several functions have no return after a loop such as while (true) { return a; }. If the
    // loop's condition were no constant, control would seem to run off the end of the function.
    std::string code;
    // a > 0 || 1 is true for every a, and !(a && !1) is !(a && 0) and so true as well: their
    // conditions are listed as constant. a || (a && 0) is 1 for a = 1 and 0 for a = 0, so it isn't
    // constant and all three of its conditions are probed, the literal 0 included.
    std::vector<std::string> unprobed;
    // Files next to the source, for the header cases.
    std::vector<std::pair<std::string, std::string>> files = {};
    // The rewritten text where other conditions keep their probes.
    std::string probed = {};
  };
  // In #if LOUD the preprocessor reads verbose as 0 and computes 0 > 1 ? 2 : 0. It couldn't
  // evaluate the calls of a probe, so the definition has to stay as it is, also for the return
  // statement.
  const std::string loud = "#define LOUD (verbose > 1 ? 2 : 0)\n";
  // 43 characters long, so return begins in column 44 and the a of ((a == b) < c) in column 53,
  // the position that the warnings name.
  const std::string bitwise = "int t(int a, int b, int c, int d, int e) { ";
  // A #define has room for one probe text, shared by all its expansions, so a single expansion
  // where that text can't stand rules it out for the others. COND(a) needs the int probe and
  // COND(b) the bool one; PICK(3) as an array bound needs a constant, so PICK(a) goes without a
  // probe too.
  const std::vector<Row> rows = {
      {"macro also expanded in a directive",
       false,
       loud + "#if LOUD\n#endif\nint verbose;\n"
              "int t(void) { return LOUD; }\n",
       {"5:22: inside a macro also expanded in a directive"}},
      {"macro also expanded in a header",
       false,
       "int verbose;\n" + loud + "#include \"use.h\"\n" +
           "int t(void) { return LOUD; }\n",
       {"4:22: inside a macro also expanded in a header"},
       {{"use.h", "static int h(void) { return LOUD; }\n"}}},
      {"macro also expanded in a constant context",
       false,
       "#define PICK(c) ((c) > 0 ? 1 : 2)\n"
       "int t(int a) { int arr[PICK(3)]; return PICK(a) + (int)sizeof arr; "
       "}\n",
       {"2:41: inside a macro also expanded where this probe can't go"}},
      {"macro also expanded in another macro's argument",
       false,
       "#define TOP(p) ((p) > 0 ? 1 : 2)\n#define TWICE(v) ((v) + (v))\n"
       "int t(int a) { return TOP(a) + TWICE(TOP(a)); }\n",
       {"3:23: inside a macro also expanded in another macro's argument",
        "3:32: part of a macro argument used more than once",
        "3:32: part of a macro argument used more than once"}},
      {"#define passed to another macro, also expanded where this probe "
       "can't go",
       false,
       "#define CHECKV(c) ((c) ? 1 : 2)\n#define E(v) CHECKV((v) == 0)\n"
       "int t(int a) { int arr[E(3)]; return E(a) + (int)sizeof arr; }\n",
       {"3:38: inside a macro also expanded where this probe can't go"}},
      {"macro defined again the same in the file",
       false,
       "#define POS(v) ((v) > 0 ? 1 : 2)\nint t(int a) { return POS(a); }\n"
       "#define POS(v) ((v) > 0 ? 1 : 2)\n",
       {"2:23: inside a macro defined more than once"}},
      {"macro also defined in a header",
       false,
       "#include \"h.h\"\n#define POS(v) ((v) > 0 ? 1 : 2)\n"
       "int t(int a) { return POS(a); }\n",
       {"3:23: inside a macro defined more than once"},
       {{"h.h", "#define POS(v) ((v) > 0 ? 1 : 2)\n"}}},
      {"macro whose expansions need different probes",
       true,
       "#define COND(v) ((v) ? (v) : 2)\n"
       "int t(int a, bool b) { return COND(a) + COND(b); }\n",
       {"2:31: inside a macro whose expansions need different probes",
        "2:41: inside a macro whose expansions need different probes"}},
      {"macro of a header",
       false,
       "#include \"h.h\"\nint x(void);\nvoid t(int a) { HCHECK(a) }\n",
       {"3:17: inside a macro of a header"},
       {{"h.h", "#define HCHECK(v) if ((v) > 0) x();\n"}}},
      {"constant loop conditions in C",
       false,
       "void t(int a) {\n"
       "  while (1) { a--; }\n"
       "  do { a++; } while (0);\n"
       "  for (; !0;) break;\n"
       "}\n",
       {"2:10: constant loop condition", "3:22: constant loop condition",
        "4:11: constant loop condition"}},
      {"constant loop conditions in C++",
       true,
       "constexpr bool on = true;\n"
       "int t(int a) { while (true) { return a; } }\n"
       "int u(int a) { while (on && true) { return a; } }\n",
       {"2:23: constant loop condition", "3:23: constant loop condition",
        "3:29: constant loop condition"}},
      {"constant if conditions in C++, also in a template",
       true,
       "template <class A, class B> struct same { static constexpr bool "
       "value = false; };\n"
       "template <class A> struct same<A, A> { static constexpr bool value "
       "= true; };\n"
       "template <class T> int name() { if (same<T, int>::value) return 1; "
       "if (sizeof(T) > 4) return 2; return 0; }\n"
       "int t(int a) { if (1 || a) return 1; return a; }\n",
       {"3:37: constant condition", "3:72: constant condition",
        "4:20: constant condition", "4:25: constant condition"}},
      {"constant if condition in C",
       false,
       "void t(int a) { if (0) a++; }\n",
       {"1:21: constant condition"}},
      // Its constant operands decide it, whatever a is: compilers fold it
      // as a constant.
      {"conditions their constant operands decide",
       true,
       "int t(int a) { if (a > 0 || 1) return 1; }\n"
       "int u(int a) { while (!(a && !1)) { return a; } }\n"
       "int v(int a) { if (a || (a && 0)) return 1; return 0; }\n",
       {"1:20: constant condition", "1:29: constant condition",
        "2:25: constant loop condition", "2:31: constant loop condition"},
       {},
       // In v, a decides: every condition keeps its probe.
       "int t(int a) { if (a > 0 || 1) return 1; }\n"
       "int u(int a) { while (!(a && !1)) { return a; } }\n"
       "int v(int a) { if (" +
           plain("a") + " || (" + plain("a") + " && " + plain("0") +
           ")) return 1; return 0; }\n"},
      {"condition declaring a variable",
       true,
       "int f();\nint t() { if (int y = f()) return y; return 0; }\n",
       {"2:19: declares a variable"}},
      {"constexpr function",
       true,
       "constexpr bool t(int v) { return v > 0 && v < 10; }\n",
       {"1:34: in a constant or unevaluated context",
        "1:43: in a constant or unevaluated context"}},
      {"lvalue passed by reference",
       true,
       "void ref(bool &);\nvoid t(bool *pb) { ref(*pb); }\n",
       {"2:24: its value is used, not only its truth"}},
      // The value of an assignment to a signed bit-field of width 1 is -1,
      // not 1.
      {"value of an assignment to a signed bit-field of width 1",
       false,
       "struct S { signed int b : 1; } s;\n"
       "int t(int a) { int y; y = (s.b = (a == 1)); return y; }\n",
       {"2:28: its value is used, not only its truth"},
       {},
       "struct S { signed int b : 1; } s;\n"
       "int t(int a) { int y; y = (s.b = (" +
           plain("a == 1") + ")); return y; }\n"},
      // gcc's C front end draws "suggest parentheses around assignment used
      // as truth value" for a probe's test of +(x = ...).
      {"assignment under a unary plus in C",
       false,
       "int t(int a, int b) { int x, y; y = +(x = (a == b)); return y + x; }\n",
       {"1:37: a probe here would draw a compiler warning"},
       {},
       "int t(int a, int b) { int x, y; y = +(x = (" + plain("a == b") +
           ")); return y + x; }\n"},
      // Clang warns about & and | between boolean operands that both have
      // side effects: a probe must not give them to the one that had none.
      {"bitwise and whose other operand has side effects",
       false,
       bitwise + "return ((a == b) < c) & (d && (e = 3)); }\n",
       {"1:53: a probe here would draw a compiler warning"},
       {},
       bitwise + "return " + plain("((a == b) < c) & (d && (e = 3))") +
           "; }\n"},
      {"bitwise or whose operands would both take probes",
       false,
       bitwise + "return ((a == b) < c) | ((d == e) < e); }\n",
       {"1:53: a probe here would draw a compiler warning",
        "1:70: a probe here would draw a compiler warning"},
       {},
       bitwise + "return " + plain("((a == b) < c) | ((d == e) < e)") +
           "; }\n"},
      // gcc and clang warn about `!a == b` unless b has a boolean value,
      // which a probe yielding int takes away: a test, arithmetic on tests
      // to gcc, the value of an assignment of one to clang.
      {"negation compared with tests",
       false,
       "int t(int a, int c, int d) { int x; return (!a == (c > 1)) + "
       "(!a == (c > 1) + (d > 2)) + (!a == (x = (d > 2))); }\n",
       {"1:52: a probe here would draw a compiler warning",
        "1:70: a probe here would draw a compiler warning",
        "1:80: a probe here would draw a compiler warning",
        "1:103: a probe here would draw a compiler warning"},
       {},
       "int t(int a, int c, int d) { int x; return (" + plain("!a == (c > 1)") +
           ") + (" + plain("!a == (c > 1) + (d > 2)") + ") + (" +
           plain("!a == (x = (d > 2))") + "); }\n"},
      // Nor does clang warn when a has one.
      {"negation of an assigned test compared with a value",
       false,
       "int t(int c, int d) { int x; return !(x = (c > 1)) > d; }\n",
       {"1:44: a probe here would draw a compiler warning"},
       {},
       "int t(int c, int d) { int x; return " + plain("!(x = (c > 1)) > d") +
           "; }\n"},
      // gcc takes a switch whose text begins with a cast as cast to int on
      // purpose and draws no -Wswitch-bool; the probe's text begins
      // otherwise.
      {"switch on a test beginning with a cast, with a default beside 0 and 1",
       false,
       "int x(void);\nvoid t(int a) { switch ((unsigned)a > 6u) { case 0: "
       "case 1: x(); default: x(); } }\n",
       {"2:25: switch whose probe would draw a compiler warning"}},
      {"switch on a test beginning with a cast, with a label outside 0 and 1",
       false,
       "int x(void);\nvoid t(int a) { switch ((int)(a > 6)) { case 2: x(); } "
       "}\n",
       {"2:31: switch whose probe would draw a compiler warning"}},
      // Clang evaluates a constant condition and leaves out code it can't
      // reach; a probe in a lambda that the condition calls would make it a
      // constant no more.
      {"lambda used in a constant condition",
       true,
       "int t(int a) {\n  if ([](int j) { return j < 3; }(0)) return 1;\n"
       "  auto lam = [](int j) { return j > 3; };\n"
       "  while (!lam(1)) return 2;\n  return a;\n}\n",
       {"2:7: constant condition",
        "2:26: in a lambda used in a constant condition",
        "3:33: in a lambda used in a constant condition",
        "4:11: constant loop condition"}},
      {"switch conditions with side effects",
       false,
       "int x(void);\n"
       "void t(int a) { switch (a++) { case 1: x(); } }\n",
       {"2:25: switch whose condition has side effects"}},
      {"switch label declared inside it",
       false,
       "int x(void);\n"
       "void t(int a) { switch (a) { enum { K = 1 }; case K: x(); } }\n",
       {"2:25: switch whose labels can't be repeated"}},
      {"switch labels that depend on where they are expanded",
       false,
       "#define NEXT __COUNTER__\nint x(void);\n"
       "void t(int a) { switch (a) { case NEXT: x(); case __LINE__: x(); } }\n",
       {"3:25: switch whose labels depend on where they are expanded"}},
      {"switch label through std::source_location",
       true,
       "constexpr int here(int l = __builtin_LINE()) { return l; }\n"
       "int t(int a) { switch (a) { case here(): return 1; } return 0; }\n",
       {"2:24: switch whose labels depend on where they are expanded"}},
      {"switch condition that depends on where it is expanded",
       false,
       "int x(void);\nvoid t(int a) { switch (a + __LINE__) { case 1: x(); } "
       "}\n",
       {"2:25: switch whose condition depends on where it is expanded"}},
      {"switch label whose macro the switch redefines",
       false,
       "#define K 1\nint x(void);\nvoid t(int a) { switch (a) {\n#undef "
       "K\n#define K 2\ncase K: x(); } }\n",
       {"3:25: switch whose labels can't be repeated"}},
      {"switch on an atomic object",
       false,
       "int x(void);\n_Atomic int s;\nvoid t(void) { switch (s) { case 1: "
       "x(); } }\n",
       {"3:24: switch whose condition reads an atomic object"}},
      {"switch on an object of a class type",
       true,
       "struct Code { int v; constexpr operator int() const { return v; } "
       "};\nint t(Code k) { switch (k) { case 1: return 1; } return 0; }\n",
       {"2:25: switch on an object of a class type"}},
      {"switch labels of a class type",
       true,
       "struct K { int v; constexpr operator int() const { return v; } "
       "};\nconstexpr K one{1};\n"
       "int t(int a) { switch (a) { case one: return 1; } return 0; }\n",
       {"3:24: switch whose labels are objects of a class type"}},
      {"switch label from `using enum` inside it",
       true,
       "enum class Color { Red, Green };\n"
       "int f(Color c) { switch (c) { using enum Color; case Red: return 1; "
       "case Green: return 2; } return 0; }\n",
       {"2:26: switch whose labels can't be repeated"}},
  };
  for (const Row &row : rows) {
    // The filter stays at its default, so a condition is listed because no probe fits it and not
    // because a filter left it out.
    Scenario setup;
    setup.cxx = row.cxx;
    setup.files = row.files;
    Instrumented result = instrument(row.code, setup);
    // A switch counts as one entry, at the beginning of its condition: in void t(int a) { switch
    // (a++) that is column 25.
    EXPECT_EQ(result.unprobed, row.unprobed) << row.name;
    // With no probed text given, the output is searched for the prefix shared by the plain and the
    // numbered probe functions. With one given, the whole text is compared, which shows both that
    // the listed conditions are untouched and that the rest have their probes.
    if (row.probed.empty())
      EXPECT_EQ(result.text.find("kv7__"), std::string::npos) << row.name;
    else
      EXPECT_EQ(result.text, row.probed) << row.name;
  }
}
