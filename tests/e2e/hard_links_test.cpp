// An output file with a second hard link: the run puts a new file in its
// place, so the other name keeps the old content.
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using testsupport::plainProbe;
using testsupport::readFile;
using testsupport::runQuillon;
using testsupport::RunResult;
using testsupport::TempDir;

TEST(HardLinks, OtherLinkKeepsTheOldContent) {
  TempDir dir;
  dir.write("t.c", "int f(int a, int b) {\n"
                   "  return a && b;\n"
                   "}\n");
  struct Case {
    std::vector<std::string> command; // -o OUTPUT follows
    std::string output;
  };
  const std::vector<Case> cases = {
      {{"eca", "t.c"}, "out.eca"},
      {{"vectors", "t.c"}, "out.json"},
      {{"instrument", "--mode=mcdc", "t.c"}, "out.c"},
  };
  for (const Case &c : cases) {
    // What the run writes to a name of its own.
    std::vector<std::string> fresh = c.command;
    fresh.insert(fresh.end(), {"-o", "fresh-" + c.output});
    ASSERT_EQ(runQuillon(fresh, dir.path()).status, 0) << c.output;
    std::string written = readFile(dir.file("fresh-" + c.output));

    dir.write(c.output, "old\n");
    std::filesystem::create_hard_link(dir.file(c.output),
                                      dir.file("other-" + c.output));
    std::vector<std::string> args = c.command;
    args.insert(args.end(), {"-o", c.output});
    RunResult run = runQuillon(args, dir.path());
    EXPECT_EQ(run.status, 0) << c.output;
    EXPECT_EQ(run.err, "") << c.output;
    EXPECT_EQ(readFile(dir.file(c.output)), written) << c.output;
    EXPECT_EQ(readFile(dir.file("other-" + c.output)), "old\n") << c.output;
    EXPECT_EQ(std::filesystem::hard_link_count(dir.file(c.output)), 1u);
  }
  // The instrumented file is what the probes make of the source.
  EXPECT_EQ(readFile(dir.file("out.c")), "int f(int a, int b) {\n"
                                         "  return " +
                                             plainProbe("a") + " && " +
                                             plainProbe("b") +
                                             ";\n"
                                             "}\n");
}
