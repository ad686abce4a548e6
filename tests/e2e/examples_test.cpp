// The shipped examples the README walks through: the door example's commands
// are read out of the README and run, and the filter example is loaded by
// `instrument`, so that neither can drift from what the program does.
#include "support/test_support.h"
#include "json/json.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using testsupport::numberedProbe;
using testsupport::plainProbe;
using testsupport::readFile;
using testsupport::runInstrumentMcdc;
using testsupport::runQuillon;
using testsupport::RunResult;
using testsupport::TempDir;

namespace {

std::string examples() { return testsupport::sourceDir() + "/examples"; }

std::vector<std::string> linesOf(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The text with each line's trailing blanks dropped: the README's code
// blocks don't keep them.
std::string withoutTrailingBlanks(const std::string &text) {
  std::string result;
  for (std::string line : linesOf(text)) {
    line.erase(line.find_last_not_of(' ') + 1);
    result += line + "\n";
  }
  return result;
}

// The indented code blocks of the README section under the heading, each
// without its indentation; blank lines inside a block belong to it.
std::vector<std::string> codeBlocks(const std::string &heading) {
  std::vector<std::string> lines =
      linesOf(readFile(testsupport::sourceDir() + "/README.md"));
  std::vector<std::string> blocks;
  size_t i = 0;
  while (i < lines.size() && lines[i] != heading)
    ++i;
  std::string block, blanks;
  for (++i; i < lines.size() && lines[i].rfind("## ", 0) != 0; ++i) {
    if (lines[i].rfind("    ", 0) == 0) {
      block += blanks + lines[i].substr(4) + "\n";
      blanks.clear();
    } else if (lines[i].empty() && !block.empty()) {
      blanks += "\n";
    } else if (!lines[i].empty() && !block.empty()) {
      blocks.push_back(block);
      block.clear();
      blanks.clear();
    }
  }
  if (!block.empty())
    blocks.push_back(block);
  return blocks;
}

bool haveCommand(const std::string &name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Copies examples/door, and the example of that name when it is another,
// beside each other into the directory as the source tree holds them; then
// runs the README's commands in the example's copy. Their standard output
// with each line's trailing blanks dropped, or the failure's standard error.
std::string runExample(const TempDir &dir, const std::string &example,
                       const std::string &commands) {
  for (const std::string &name : {std::string("door"), example})
    for (const auto &entry :
         std::filesystem::directory_iterator(examples() + "/" + name))
      dir.write(name + "/" + entry.path().filename().string(),
                readFile(entry.path().string()));
  dir.write(example + "/commands.sh", commands);
  std::string bin =
      std::filesystem::path(QUILLON_BINARY).parent_path().string();
  std::string line = "cd '" + dir.file(example) + "' && PATH='" + bin +
                     "':\"$PATH\" bash -eu -o pipefail commands.sh >out.txt "
                     "2>err.txt";
  if (std::system(line.c_str()) != 0)
    return "failed: " + readFile(dir.file(example + "/err.txt"));
  return withoutTrailingBlanks(readFile(dir.file(example + "/out.txt")));
}

// The report's header for a file of the current directory.
std::string reportHeader(const std::string &file) {
  return std::string(82, '-') + "\n" +
         "-- quillon MC/DC vector report\n"
         "--\n"
         "-- filename: " +
         file +
         "\n"
         "-- directory:\n" +
         std::string(82, '-') + "\n\n";
}

// Column (from 1) of the first `what` after `after` in the line.
size_t columnOf(const std::string &line, const std::string &what,
                const std::string &after) {
  return line.find(what, line.find(after)) + 1;
}

} // namespace

// The worked example from probe calls to a row of the vector table.
TEST(Examples, DoorProbeCallsLeadToTheirConditions) {
  if (!haveCommand("gcc") || !haveCommand("llvm-symbolizer-19"))
    GTEST_SKIP() << "gcc or llvm-symbolizer-19 is missing";
  std::vector<std::string> blocks =
      codeBlocks("## From probe calls to coverage");
  ASSERT_GE(blocks.size(), 2u) << "the README's commands and their output";

  // Every condition gets the plain probe, and no line is added.
  const std::string condition = "  if (" + plainProbe("badge_ok") + " && !" +
                                plainProbe("alarm_on") + " && !" +
                                plainProbe("locked") + ")";
  // badge_ok true, alarm_on true: `!alarm_on` is false and ends the &&, so
  // `locked` makes no call. Each call is the probe's kv7__alpha, right after
  // its condition's text.
  const std::string calls =
      "0\n"
      "true door.inst.c:4:" +
      std::to_string(columnOf(condition, "kv7__alpha", "badge_ok")) +
      "\n"
      "true door.inst.c:4:" +
      std::to_string(columnOf(condition, "kv7__alpha", "alarm_on")) + "\n";
  // The pairs of `badge_ok && !alarm_on && !locked`: each condition with the
  // others at the values that let it decide; an open position shows the
  // value of the pair's other row.
  const std::string rule =
      "    +-----------+----------+----------+--------+---------+\n";
  const std::string report =
      reportHeader("door.c") +
      "line:\n"
      "    4\n"
      "type:\n"
      "    IF_THEN_STMT\n"
      "vectors:\n" +
      rule + "    | Condition | badge_ok | alarm_on | locked | Outcome |\n" +
      rule + "    | badge_ok  |    T     |    F     |   F    |       T |\n" +
      "    |           |    F     |    F     |   F    |       F |\n" + rule +
      "    | alarm_on  |    T     |    T     |   F    |       F |\n" +
      "    |           |    T     |    F     |   F    |       T |\n" + rule +
      "    | locked    |    T     |    F     |   T    |       F |\n" +
      "    |           |    T     |    F     |   F    |       T |\n" + rule +
      "\n\n";
  EXPECT_EQ(blocks[1], report + calls) << "the output the README shows";

  TempDir dir;
  EXPECT_EQ(runExample(dir, "door", blocks[0]), report + calls);
  std::vector<std::string> instrumented =
      linesOf(readFile(dir.file("door/door.inst.c")));
  EXPECT_EQ(instrumented.size(),
            linesOf(readFile(dir.file("door/door.c"))).size());
  ASSERT_GE(instrumented.size(), 4u);
  EXPECT_EQ(instrumented[3], condition);
}

// The second worked example: the probes of a macro argument all resolve to
// the macro invocation, and their order tells them apart.
TEST(Examples, CheckProbeCallsAreToldApartByTheirOrder) {
  if (!haveCommand("gcc") || !haveCommand("llvm-symbolizer-19"))
    GTEST_SKIP() << "gcc or llvm-symbolizer-19 is missing";
  std::vector<std::string> blocks =
      codeBlocks("## From probe calls to coverage");
  ASSERT_EQ(blocks.size(), 4u) << "the commands and output of both examples";

  // Both probes are written into the argument; the line keeps its place.
  const std::string invocation = "  return CHECK(" + plainProbe("logged_in") +
                                 " && " + plainProbe("quota_left > 0") + ");";
  // logged_in true, so && evaluates quota_left > 0, which is false: two
  // calls, both placed at the CHECK that begins the invocation (line 7,
  // column 10), in the order the conditions are written; CHECK yields 0.
  const std::string calls = "0\n"
                            "true check.inst.c:7:10\n"
                            "false check.inst.c:7:10\n";
  // CHECK makes a ?: of its argument, whose condition is the &&: each
  // condition's pair holds the other one true.
  const std::string rule =
      "    +----------------+-----------+----------------+---------+\n";
  const std::string report =
      reportHeader("check.c") +
      "line:\n"
      "    7\n"
      "type:\n"
      "    TERNARY_EXPRESSION\n"
      "vectors:\n" +
      rule + "    | Condition      | logged_in | quota_left > 0 | Outcome |\n" +
      rule + "    | logged_in      |     T     |       T        |       T |\n" +
      "    |                |     F     |       T        |       F |\n" + rule +
      "    | quota_left > 0 |     T     |       T        |       T |\n" +
      "    |                |     T     |       F        |       F |\n" + rule +
      "\n\n";
  EXPECT_EQ(blocks[3], report + calls) << "the output the README shows";

  TempDir dir;
  EXPECT_EQ(runExample(dir, "check", blocks[2]), report + calls);
  std::vector<std::string> instrumented =
      linesOf(readFile(dir.file("check/check.inst.c")));
  EXPECT_EQ(instrumented.size(),
            linesOf(readFile(dir.file("check/check.c"))).size());
  ASSERT_GE(instrumented.size(), 7u);
  EXPECT_EQ(instrumented[6], invocation);
}

// The filter example lists the while of sensor.c with both its conditions,
// as numbered probes 0 and 1.
TEST(Examples, SensorFilterProbesTheListedConditions) {
  TempDir dir;
  std::string source = readFile(examples() + "/sensor.c");
  dir.write("sensor.c", source);
  dir.write("sensor-gaps.json", readFile(examples() + "/sensor-gaps.json"));

  // Its values are those of the metadata, the signature that of the source.
  ASSERT_EQ(runQuillon({"eca", "sensor.c"}, dir.path()).status, 0);
  JtValue *metadata = nullptr;
  JtValue *filter = nullptr;
  std::string metadataText = readFile(dir.file("sensor.c.eca"));
  std::string filterText = readFile(dir.file("sensor-gaps.json"));
  ASSERT_EQ(jtParseBuffer(&metadata, metadataText.data(),
                          static_cast<int>(metadataText.size()), 0),
            0);
  ASSERT_EQ(jtParseBuffer(&filter, filterText.data(),
                          static_cast<int>(filterText.size()), 0),
            0);
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08X", testsupport::referenceCrc(source));
  const JtValue *file = jtFind(filter, ".files[0]");
  EXPECT_STREQ(jtGetString(jtFind(file, ".signature")), crc);
  EXPECT_STREQ(jtGetString(jtFind(metadata, ".signature")), crc);
  auto position = [](const JtValue *v, const std::string &path) {
    return std::to_string(jtGetInteger(jtFind(v, (path + ".line").c_str()))) +
           ":" +
           std::to_string(jtGetInteger(jtFind(v, (path + ".column").c_str())));
  };
  const JtValue *decision = jtFind(metadata, ".decisions[1]");
  EXPECT_EQ(jtGetInteger(jtFind(file, ".decisions[0].id")), 1);
  EXPECT_EQ(position(file, ".decisions[0].first"),
            position(decision, ".head.first"));
  EXPECT_EQ(position(file, ".decisions[0].last"),
            position(decision, ".head.last"));
  for (int c = 0; c < 2; ++c) {
    std::string gap = ".conditions[" + std::to_string(c) + "]";
    int64_t index = jtGetInteger(jtFind(file, (gap + ".index").c_str()));
    std::string node = ".structure[" + std::to_string(index) + "]";
    EXPECT_EQ(jtGetInteger(jtFind(file, (gap + ".decision").c_str())), 1);
    EXPECT_EQ(position(file, gap + ".first"),
              position(decision, node + ".head.first"));
    EXPECT_EQ(position(file, gap + ".last"),
              position(decision, node + ".head.last"));
  }
  jtFreeRoot(metadata);
  jtFreeRoot(filter);

  RunResult run =
      runInstrumentMcdc(dir, {"--filter=sensor-gaps.json", "sensor.c"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  std::string expected = source;
  const std::string loop = "while (limit > 0 || channel == 0)";
  ASSERT_NE(expected.find(loop), std::string::npos);
  expected.replace(expected.find(loop), loop.size(),
                   "while (" + numberedProbe("limit > 0", 0) + " || " +
                       numberedProbe("channel == 0", 1) + ")");
  EXPECT_EQ(run.out, expected);
  // The README shows the rewritten line.
  std::vector<std::string> blocks = codeBlocks("## The coverage-gap filter");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0],
            "quillon instrument --mode=mcdc --filter=sensor-gaps.json "
            "sensor.c\n");
  EXPECT_EQ("  " + blocks[1], linesOf(expected)[7] + "\n");
}
