// `quillon instrument` with a coverage-gap filter that is not read exactly:
// the run stops before Clang starts, names the member at fault, and leaves
// every file as it was. And what is read exactly: a file name as `eca`
// writes it.
#include "support/test_support.h"
#include "json/json.h"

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
  std::string file = "t.c";
  std::string firstLine = "2";
  std::string fileExtra;
  std::string probe = "{\"kind\": 1, \"index\": 3}";
  std::string after;

  std::string text() const {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", referenceCrc(source));
    return "{\n\"filetype\": \"KV7_COVERAGE_GAPS\",\n\"format_version\": " +
           version + ",\n\"files\": [{\"file\": \"" + file +
           "\", \"signature\": \"" + hex + "\", \"coverage_metric\": \"MCDC\"" +
           fileExtra +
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
      {"number with a fraction",
       with([](FilterText &f) { f.firstLine = "2.0"; }),
       "Error: filter member files[0].decisions[0].first.line is not an "
       "integer\n" +
           validationTail},
      // Escapes that would read as another text: t.c, version 2, a second
      // "decisions".
      {"lone high surrogate",
       with([](FilterText &f) { f.file = "t\\ud83d.c"; }),
       "JSON filter parsing error in line 4: Escape: 16-bit character\n"},
      {"lone low surrogate", with([](FilterText &f) { f.file = "t\\ude00.c"; }),
       "JSON filter parsing error in line 4: Escape: 16-bit character\n"},
      {"NUL in the file name",
       with([](FilterText &f) { f.file = "t.c\\u0000x"; }),
       "JSON filter parsing error in line 4: String: Character Sequence "
       "contains illegal character\n"},
      {"NUL in the version",
       with([](FilterText &f) { f.version = "\"2\\u0000.9\""; }),
       "JSON filter parsing error in line 3: String: Character Sequence "
       "contains illegal character\n"},
      {"NUL in a key",
       with([](FilterText &f) { f.fileExtra = ", \"decisions\\u0000\": []"; }),
       "JSON filter parsing error in line 4: String: Character Sequence "
       "contains illegal character\n"},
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

namespace {

// A version-1 filter that lists the first decision of an `eca` metadata file,
// if it has one, under the file name and signature the metadata gives.
std::string filterFromMetadata(const std::string &metadataPath) {
  FILE *file = std::fopen(metadataPath.c_str(), "r");
  JtValue *metadata = nullptr;
  EXPECT_EQ(file ? jtParseFile(&metadata, file, 0) : -1, 0) << metadataPath;
  if (file)
    std::fclose(file);
  if (!metadata)
    return "";
  const JtValue *head = jtFind(metadata, ".decisions[0].head");
  JtValue *root = jtCreateRoot();
  auto position = [&](const char *end) {
    JtValue *copy = jtNewObject(root);
    for (const char *key : {"line", "column"}) {
      std::string path = std::string(".") + end + "." + key;
      const JtValue *number = head ? jtFind(head, path.c_str()) : nullptr;
      jtObjectAddInteger(root, copy, key, number ? jtGetInteger(number) : 0);
    }
    return copy;
  };
  JtValue *decision = jtNewObject(root);
  jtObjectAddInteger(root, decision, "id", 0);
  jtObjectAdd(root, decision, "first", position("first"));
  jtObjectAdd(root, decision, "last", position("last"));
  JtValue *decisions = jtNewArray(root);
  if (head)
    jtArrayAppend(root, decisions, decision);
  JtValue *entry = jtNewObject(root);
  for (const char *key : {"filename", "signature"}) {
    const JtValue *value = jtFind(metadata, (std::string(".") + key).c_str());
    jtObjectAddString(root, entry, key[0] == 'f' ? "file" : key,
                      value ? jtGetString(value) : "");
  }
  jtObjectAddString(root, entry, "coverage_metric", "MCDC");
  jtObjectAdd(root, entry, "decisions", decisions);
  JtValue *files = jtNewArray(root);
  jtArrayAppend(root, files, entry);
  JtValue *filter = jtNewObject(root);
  jtObjectAddString(root, filter, "filetype", "KV7_COVERAGE_GAPS");
  jtObjectAddString(root, filter, "format_version", "1");
  jtObjectAdd(root, filter, "files", files);
  FILE *text = std::tmpfile();
  jtPrintFile(text, filter, 0);
  std::string written(static_cast<size_t>(std::ftell(text)), '\0');
  std::rewind(text);
  if (std::fread(&written[0], 1, written.size(), text) != written.size())
    written.clear();
  std::fclose(text);
  jtFreeRoot(root);
  jtFreeRoot(metadata);
  return written;
}

} // namespace

// A file whose name holds a character beyond the BMP, and beside it a file
// of the same content whose name lacks that character: a filter built from
// the metadata of the first lists the first, and its decision gets probes.
TEST(FilterNames, FileNameBeyondTheBmpAsEcaWritesIt) {
  TempDir dir;
  const std::string name = "t\xf0\x9f\x98\x80.c"; // t, U+1F600, .c
  dir.write(name, source);
  dir.write("t.c", source);
  RunResult eca =
      testsupport::runQuillon({"eca", name, "-o", "meta.json"}, dir.path());
  ASSERT_EQ(eca.status, 0) << eca.err;
  std::string filter = filterFromMetadata(dir.file("meta.json"));
  // The name goes out as the writer spells it, a surrogate pair.
  EXPECT_NE(filter.find("\"t\\ud83d\\ude00.c\""), std::string::npos) << filter;
  dir.write("f.json", filter);
  RunResult run =
      runInstrumentMcdc(dir, {name, "--filter=f.json", "-o", "o.c"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readFile(dir.file("o.c")), "int t(int a, int b) {\n"
                                       "  if (" +
                                           testsupport::plainProbe("a") +
                                           " && " +
                                           testsupport::plainProbe("b") +
                                           ")\n"
                                           "    return 1;\n"
                                           "  return 0;\n"
                                           "}\n");
  // The file without the character is not listed: nothing there is probed.
  RunResult other = runInstrumentMcdc(dir, {"t.c", "--filter=f.json"});
  ASSERT_EQ(other.status, 0) << other.err;
  EXPECT_EQ(other.out, source);
}

// An empty source, as a build may generate: its metadata gives the CRC of no
// bytes, "00000000", and a filter built from it is accepted.
TEST(FilterNames, EmptySourceWithAFilterFromItsOwnMetadata) {
  TempDir dir;
  dir.write("empty.c", "");
  RunResult eca = testsupport::runQuillon({"eca", "empty.c", "-o", "meta.json"},
                                          dir.path());
  ASSERT_EQ(eca.status, 0) << eca.err;
  std::string filter = filterFromMetadata(dir.file("meta.json"));
  EXPECT_NE(filter.find("\"signature\" : \"00000000\""), std::string::npos)
      << filter;
  dir.write("f.json", filter);
  RunResult run =
      runInstrumentMcdc(dir, {"empty.c", "--filter=f.json", "-o", "o.c"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(fileExists(dir.file("o.c")));
  EXPECT_EQ(readFile(dir.file("o.c")), "");
}
