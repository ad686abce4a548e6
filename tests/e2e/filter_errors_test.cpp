// `quillon instrument` with a coverage-gap filter that is not read exactly:
// the run stops before Clang starts, names the member at fault, and leaves
// every file as it was.
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using testsupport::fileExists;
using testsupport::readFile;
using testsupport::referenceCrc;
using testsupport::runInstrumentMcdc;
using testsupport::RunResult;
using testsupport::TempDir;

namespace {

// Line 2 is "  if (a && b)": the head runs from column 3 to column 12.
const std::string source = "int t(int a, int b) {\n"
                           "  if (a && b)\n"
                           "    return 1;\n"
                           "  return 0;\n"
                           "}\n";

// A version-2 filter for t.c listing that decision and its leaf b; the
// pieces stand where a test puts its fault.
struct FilterText {
  std::string version = "\"2\"";
  std::string firstLine = "2";
  std::string fileExtra;
  std::string probe = "{\"kind\": 1, \"index\": 3}";
  std::string after;

  std::string text() const {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", referenceCrc(source));
    return "{\n\"filetype\": \"KV7_COVERAGE_GAPS\",\n\"format_version\": " +
           version + ",\n\"files\": [{\"file\": \"t.c\", \"signature\": \"" +
           hex + "\", \"coverage_metric\": \"MCDC\"" + fileExtra +
           ",\n\"decisions\": [{\"id\": 0, \"first\": {\"line\": " + firstLine +
           ", \"column\": 3}, \"last\": {\"line\": 2, \"column\": 12}}],\n"
           "\"conditions\": [{\"decision\": 0, \"index\": 1, \"target\": 0, "
           "\"first\": {\"line\": 2, \"column\": 12}, \"last\": {\"line\": 2, "
           "\"column\": 12}, \"probe\": " +
           probe + "}]}]\n}\n" + after;
  }
};

const std::string validationTail =
    "JSON filter parsing error in line 0: End reached prematurely\n";

} // namespace

TEST(FilterErrors, ABadFilterStopsTheRunAndWritesNothing) {
  struct Row {
    const char *name;
    FilterText filter;
    std::string err;
  };
  auto with = [](void (*change)(FilterText &)) {
    FilterText filter;
    change(filter);
    return filter;
  };
  const std::vector<Row> rows = {
      {"line beyond 32 bits",
       with([](FilterText &f) { f.firstLine = "4294967301"; }),
       "Error: filter member files[0].decisions[0].first.line is out of "
       "range 1 to 4294967295\n" +
           validationTail},
      {"negative probe index",
       with([](FilterText &f) { f.probe = "{\"kind\": 1, \"index\": -7}"; }),
       "Error: filter member files[0].conditions[0].probe.index is out of "
       "range 0 to 65535\n" +
           validationTail},
      {"misspelt member",
       with([](FilterText &f) { f.fileExtra = ", \"decisioes\": []"; }),
       "Error: filter member files[0].decisioes is not part of the filter "
       "format\n" +
           validationTail},
      {"version 2.9", with([](FilterText &f) { f.version = "\"2.9\""; }),
       "Error: Unsupported filter format version detected: 2.9\n" +
           validationTail},
      {"number that is not JSON",
       with([](FilterText &f) { f.firstLine = "0002"; }),
       "JSON filter parsing error in line 5: Value: Could not determine type "
       "of value\n"},
      {"text after the document", with([](FilterText &f) { f.after = "x\n"; }),
       "JSON filter parsing error in line 8: Object: Illegal character\n"},
  };
  // The same filter without a fault instruments b with numbered probe 3.
  {
    TempDir dir;
    dir.write("t.c", source);
    dir.write("f.json", FilterText().text());
    RunResult run = runInstrumentMcdc(
        dir, {"t.c", "--filter=f.json", "--probe-dir=pd", "-o", "o.c"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(readFile(dir.file("o.c")).find("kv7__gamma3"), std::string::npos);
  }
  for (const Row &row : rows) {
    TempDir dir;
    dir.write("t.c", source);
    dir.write("o.c", "precious");
    dir.write("f.json", row.filter.text());
    RunResult run = runInstrumentMcdc(
        dir, {"t.c", "--filter=f.json", "--probe-dir=pd", "-o", "o.c"});
    EXPECT_EQ(run.status, 1) << row.name;
    EXPECT_EQ(run.err, row.err) << row.name;
    EXPECT_EQ(run.out, "") << row.name;
    EXPECT_EQ(readFile(dir.file("o.c")), "precious") << row.name;
    EXPECT_FALSE(fileExists(dir.file("pd"))) << row.name;
    // Without -o nothing reaches standard output either.
    RunResult toOutput = runInstrumentMcdc(dir, {"t.c", "--filter=f.json"});
    EXPECT_EQ(toOutput.status, 1) << row.name;
    EXPECT_EQ(toOutput.out, "") << row.name;
  }
}
