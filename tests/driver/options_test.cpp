/*
 * Hands argument lists to the program's parser and checks which it accepts and what values they
 * leave in the shared options(). Each test reads the values right after its own parse() call,
 * since the next call overwrites them. Where options().parser is used, ASSERT_TRUE comes first
 * because the pointer is null after a rejected command line.
 */
#include "driver_test_support.h"

#include <gtest/gtest.h>

using drivertest::options;
using drivertest::parse;
using namespace quillon;

TEST(Options, DefaultsWithOnlyASourcePath) {
  ASSERT_TRUE(parse({"a.c"}));
  ToolOptions &o = options();
  EXPECT_EQ(o.o.getValue(), "");
  EXPECT_TRUE(o.I.empty());
  EXPECT_EQ(o.x.getValue(), LanguageAuto);
  EXPECT_EQ(o.target.getValue(), TargetNone);
  EXPECT_EQ(o.numArgProbes.getValue(), 6u);
  EXPECT_FALSE(o.eca);
  EXPECT_FALSE(o.vectors);
  EXPECT_FALSE(o.instrument);
  ASSERT_EQ(o.parser->getSourcePathList().size(), 1u);
  EXPECT_EQ(o.parser->getSourcePathList()[0], "a.c");
}

TEST(Options, ListValuesAsNextArgumentOrAfterEquals) {
  // Both spellings of -I add to the same list in the order given. The joined form "-Idir" is
  // rejected, as the test below shows.
  ASSERT_TRUE(parse({"eca", "-I", "inc", "-I=lib", "-D", "X=1", "--imacros",
                     "m.h", "-x", "c++", "-m64", "a.c"}));
  ToolOptions &o = options();
  EXPECT_TRUE(o.eca);
  EXPECT_EQ(std::vector<std::string>(o.I.begin(), o.I.end()),
            (std::vector<std::string>{"inc", "lib"}));
  EXPECT_EQ(std::vector<std::string>(o.D.begin(), o.D.end()),
            (std::vector<std::string>{"X=1"}));
  EXPECT_EQ(o.imacros[0], "m.h");
  EXPECT_EQ(o.x.getValue(), LanguageCxx);
  EXPECT_EQ(o.target.getValue(), TargetM64);
}

TEST(Options, RejectedCommandLines) {
  struct Case {
    std::vector<std::string> args;
    const char *why;
  } cases[] = {
      {{"-Idir", "a.c"}, "value joined to its flag"},
      {{"--comments", "a.c"}, "eca-only option without subcommand"},
      {{"vectors", "--comments", "a.c"}, "eca-only option after vectors"},
      {{"eca", "--num-arg-probes=3", "a.c"}, "instrument-only option"},
      {{"instrument", "a.c"}, "mode missing"},
      {{"--no-such-option", "a.c"}, "unknown option"},
      // Options that the linked libraries register for themselves.
      {{"eca", "--filter=g.json", "a.c"}, "tooling's filter after eca"},
      {{"--filter", "a.c"}, "tooling's filter without subcommand"},
      {{"vectors", "--filter=g.json", "a.c"}, "tooling's filter after vectors"},
      {{"--executor=x", "a.c"}, "tooling's executor"},
      {{"--time-passes", "a.c"}, "an LLVM pass option"},
      {{"eca", "--print-options", "a.c"}, "a generic option beyond help"},
  };
  // A rejected line doesn't disturb the next case: parse() consumes the error and leaves
  // options().parser null.
  for (const Case &c : cases)
    EXPECT_FALSE(parse(c.args)) << c.why;
}

TEST(Options, FilterTakesItsValueOnlyAfterEquals) {
  ASSERT_TRUE(
      parse({"instrument", "--mode=mcdc", "--filter=gaps.json", "a.c"}));
  EXPECT_EQ(options().filter.getValue(), "gaps.json");
  EXPECT_EQ(options().parser->getSourcePathList().size(), 1u);

  // Without the equals sign the filter stays empty and "gaps.json" becomes the first source path.
  // The occurrence count of 1 is what tells an empty filter from one that wasn't given.
  ASSERT_TRUE(
      parse({"instrument", "--mode=mcdc", "--filter", "gaps.json", "a.c"}));
  EXPECT_EQ(options().filter.getValue(), "");
  EXPECT_EQ(options().filter.getNumOccurrences(), 1);
  EXPECT_EQ(options().parser->getSourcePathList(),
            (std::vector<std::string>{"gaps.json", "a.c"}));
}

TEST(Options, TargetFlagsAndParserOptionsWithEverySubcommand) {
  struct Case {
    std::vector<std::string> args;
    TargetValue target;
  } cases[] = {
      {{"-m32", "a.c"}, TargetM32},
      {{"eca", "-m64", "a.c"}, TargetM64},
      {{"vectors", "-m32", "a.c"}, TargetM32},
      {{"instrument", "--mode=mcdc", "-m64", "a.c"}, TargetM64},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    // Inserted before the last element, so the source path stays at the end and any subcommand at
    // the front: "-m32 a.c" becomes "-m32 -p . --extra-arg=-DX --extra-arg-before=-DY a.c".
    args.insert(args.end() - 1,
                {"-p", ".", "--extra-arg=-DX", "--extra-arg-before=-DY"});
    ASSERT_TRUE(parse(args)) << c.args[0];
    EXPECT_EQ(options().target.getValue(), c.target) << c.args[0];
    EXPECT_EQ(options().parser->getSourcePathList(),
              (std::vector<std::string>{"a.c"}));
  }
}

TEST(Options, InstrumentOnlyGeneratingNeedsNoSource) {
  // With --gen-instr-source-files an empty source list is accepted, and options().parser is still
  // set.
  ASSERT_TRUE(parse({"instrument", "--mode", "mcdc", "--gen-instr-source-files",
                     "--num-arg-probes", "9", "--probe-dir=probes"}));
  EXPECT_TRUE(options().instrument);
  EXPECT_TRUE(options().genInstrSourceFiles);
  EXPECT_EQ(options().numArgProbes.getValue(), 9u);
  EXPECT_EQ(options().probeDir.getValue(), "probes");
  EXPECT_TRUE(options().parser->getSourcePathList().empty());
}

TEST(Options, EcaOnlyOptionsAfterEca) {
  ASSERT_TRUE(parse({"eca", "--comments", "--parse-includes",
                     "--parse-const-expr", "--print-cfg", "--export-cfg",
                     "--export-file-offsets", "--diag", "a.c"}));
  ToolOptions &o = options();
  EXPECT_TRUE(o.comments && o.parseIncludes && o.parseConstExpr && o.printCfg &&
              o.exportCfg && o.exportFileOffsets && o.diag);
  // Unlike --comments, which is rejected after vectors, --export-file-offsets is accepted with
  // both subcommands.
  ASSERT_TRUE(parse({"vectors", "--export-file-offsets", "a.c"}));
  EXPECT_TRUE(options().vectors);
  EXPECT_TRUE(options().exportFileOffsets);
}

TEST(Options, LanguageNamesAndVersionConstants) {
  EXPECT_EQ(languageNames.at(0), "auto");
  EXPECT_EQ(languageNames.at(1), "c");
  EXPECT_EQ(languageNames.at(2), "c++");
  EXPECT_EQ(formatVersionMajor(), 1);
  EXPECT_EQ(formatVersionMinor(), 7);
  EXPECT_EQ(formatVersionPatch(), 0);
}

TEST(Options, VersionBanner) {
  std::string text;
  llvm::raw_string_ostream out(text);
  printVersion(out);
  out.flush();
  const std::string first =
      "quillon, version 2.16.9 N 473d6d3d, Clang 17.0.3\r\n";
  // Fatal, because substr() below throws when the text is shorter than the expected first line.
  ASSERT_EQ(text.compare(0, first.size(), first), 0) << text;
  std::string rest = text.substr(first.size());
  // One notice line, then an empty line; CR LF everywhere.
  size_t end = rest.find("\r\n");
  ASSERT_NE(end, std::string::npos);
  EXPECT_GT(end, 0u);
  // The first LF must directly follow the first CR, so the notice line holds no bare LF before its
  // end.
  EXPECT_EQ(rest.find('\n'), end + 1);
  // From the end of the notice exactly two CR LF pairs remain, so nothing may be printed after the
  // empty line.
  EXPECT_EQ(rest.substr(end), "\r\n\r\n");
}
