/*
 * Feeds JSON filter texts to loadCoverageGapFilter and checks the status, the exact text on stderr
 * and the records left in the CoverageGapFilter. The builders nest from the inside out, from a
 * position or probe through a decision or condition and fileEntry to document, so a table row
 * spells out little more than the part under test. loadText performs a load beside a source with a
 * matching signature, and expectRefused runs tables of Refusal rows through it. The working
 * directory and jtLastErrorLine belong to the whole process, so tests whose result depends on them
 * set them before the load.
 */
#include "instrument/filter.h"

#include "support/test_support.h"
#include "json/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

using namespace quillon;
using testsupport::TempDir;

namespace {

// "123456789" has the well-known CRC-32 check value cbf43926.
const char *const checkText = "123456789";
// fileEntry lists src.c with this signature, so the check of the source passes and the outcome
// rests on the rest of the filter.
const char *const checkSignature = "cbf43926";

// What remains of a load once its directory is out of scope: the returned status, the captured
// stderr text and the filter itself.
struct Loaded {
  int status = 0;
  std::string err;
  CoverageGapFilter filter;
};

// Writes the filter text into a fresh directory that also holds "src.c"
// (the check text) and loads it from inside that directory.
Loaded loadText(const std::string &text) {
  TempDir dir;
  dir.write("src.c", checkText);
  std::string path = dir.write("filter.json", text);
  char buffer[4096];
  std::string previous = getcwd(buffer, sizeof buffer) ? buffer : "/";
  // The filter's directory and the working directory are the same during the load, so the relative
  // name "src.c" means one file whichever of them it is resolved against.
  EXPECT_EQ(chdir(dir.path().c_str()), 0);
  jtLastErrorLine = 0;
  Loaded loaded;
  loaded.filter.loaded = true; // must be reset by the load
  testing::internal::CaptureStderr();
  loaded.status = loadCoverageGapFilter(loaded.filter, path);
  loaded.err = testing::internal::GetCapturedStderr();
  // Goes back before dir leaves scope, so that the process does not stay inside a temporary
  // directory and the next load starts from a usable place.
  EXPECT_EQ(chdir(previous.c_str()), 0);
  return loaded;
}

// Both arguments are inserted as raw JSON. The caller therefore supplies the quotes of a version:
// "\"2\"" gives the accepted string, while a bare 2 gives a number, which is refused.
std::string document(const std::string &version, const std::string &files) {
  return "{\"filetype\": \"KV7_COVERAGE_GAPS\", \"format_version\": " +
         version + ", \"files\": " + files + "}";
}

// The extra text follows the last member directly, so it has to be empty or begin with a comma. It
// can add members or, in the tests of refusals, misspell them.
std::string fileEntry(const std::string &extra) {
  return std::string("{\"file\": \"src.c\", \"signature\": \"") +
         checkSignature + "\", \"coverage_metric\": \"MCDC\"" + extra + "}";
}

const char *const range = "\"first\": {\"line\": 3, \"column\": 7}, "
                          "\"last\": {\"line\": 3, \"column\": 12}";

// A version-2 filter with one condition whose probe object is given.
std::string withProbe(const std::string &probe) {
  // Decision, index, target and range are fixed and valid here, which leaves the probe as the one
  // part that can be refused.
  return document("\"2\"", "[" +
                               fileEntry(", \"conditions\": [{\"decision\": "
                                         "0, \"index\": 0, \"target\": 1, " +
                                         std::string(range) +
                                         ", \"probe\": " + probe + "}]") +
                               "]");
}

// Takes 64 bits so that values far beyond the field, up to INT64_MAX, reach the JSON text
// unchanged.
std::string conditionWithIndex(int64_t index) {
  return withProbe("{\"kind\": 1, \"index\": " + std::to_string(index) + "}");
}

// A version-1 filter whose one file entry has the given "decisions" text.
std::string withDecisions(const std::string &decisions) {
  // Version 1 is enough here, as it reads decision gaps. The argument is raw JSON and need not be
  // an array.
  return document("\"1\"",
                  "[" + fileEntry(", \"decisions\": " + decisions) + "]");
}

// One decision gap whose first position is written as given.
std::string firstPosition(const std::string &position) {
  return withDecisions("[{\"id\": 0, \"first\": " + position +
                       ", \"last\": {\"line\": 3, \"column\": 12}}]");
}

// The line is passed as text and not as a number, since rows need spellings such as 5E3, 0005 or a
// lone minus sign that no integer argument could carry.
std::string firstLine(const std::string &line) {
  return firstPosition("{\"line\": " + line + ", \"column\": 7}");
}

// Closing line of a load that failed validation with status -1. The line number is the value of
// jtLastErrorLine, which is 0 only because the tests reset it before loading.
const std::string failTail =
    "JSON filter parsing error in line 0: End reached prematurely\n";

// The whole output for text that is not acceptable JSON. Unlike failTail it names the line where
// reading stopped, and no validation message precedes it.
std::string parseError(int line, const char *text) {
  return "JSON filter parsing error in line " + std::to_string(line) + ": " +
         text + "\n";
}

// One filter text that must not load, with its expected output. The status decides how err is
// read: -1 stands for a validation failure, another value for a failure of the JSON reader.
struct Refusal {
  const char *name;
  std::string text;
  // A validation message, after which the load writes its closing line;
  // for a parse failure the whole output.
  std::string err;
  int status = -1;
};

void expectRefused(const std::vector<Refusal> &rows) {
  for (const Refusal &row : rows) {
    Loaded loaded = loadText(row.text);
    EXPECT_EQ(loaded.status, row.status) << row.name;
    // Rows with status -1 list just the validation message, so the common closing line is added
    // here. For parse failures err is already complete.
    EXPECT_EQ(loaded.err, row.status == -1 ? row.err + failTail : row.err)
        << row.name;
    // loadText set the flag to true beforehand, so false shows that the load cleared it.
    EXPECT_FALSE(loaded.filter.loaded) << row.name;
  }
}

} // namespace

// Goes through the format from the outside in: document, version, file entry, decision, condition,
// probe. Most rows are correct up to the member their message is about, so the table also fixes
// the order of the checks.
TEST(CoverageGapFilter, ValidationMessages) {
  std::string v1 = "\"1\"";
  std::string v2 = "\"2\"";
  // Some rows contain more than one problem, and the first one found is reported. "condition range
  // before probe" lacks both parts and gets the message about the range. "metric missing" lists a
  // signature that does not fit src.c, yet the missing metric is what gets reported. Version texts
  // are echoed as written, including 99999999999, which no int could hold.
  const std::vector<Refusal> rows = {
      {"not an object", "[1]", "Error: wrong filter filetype detected\n"},
      {"filetype missing", "{\"format_version\": \"1\", \"files\": []}",
       "Error: wrong filter filetype detected\n"},
      {"filetype other",
       "{\"filetype\": \"KV7_GAPS\", \"format_version\": \"1\", \"files\": []}",
       "Error: wrong filter filetype detected\n"},
      {"version a number", document("2", "[]"),
       "Error: wrong filter format version detected\n"},
      {"version missing",
       "{\"filetype\": \"KV7_COVERAGE_GAPS\", \"files\": []}",
       "Error: wrong filter format version detected\n"},
      {"version 3", document("\"3\"", "[]"),
       "Error: Unsupported filter format version detected: 3\n"},
      {"version 0", document("\"0\"", "[]"),
       "Error: Unsupported filter format version detected: 0\n"},
      {"version without digits", document("\"v2\"", "[]"),
       "Error: Unsupported filter format version detected: v2\n"},
      {"version beyond int", document("\"99999999999\"", "[]"),
       "Error: Unsupported filter format version detected: 99999999999\n"},
      {"files missing",
       "{\"filetype\": \"KV7_COVERAGE_GAPS\", \"format_version\": \"1\"}",
       "Error: no files defined in filter\n"},
      {"files an object", document(v1, "{}"),
       "Error: no files defined in filter\n"},
      {"file entry not an object", document(v1, "[\"src.c\"]"),
       "Error: invalid file definition in filter\n"},
      {"file missing", document(v1, "[{\"signature\": \"0\"}]"),
       "Error: Could not find filename in filter definition\n"},
      {"file a number", document(v1, "[{\"file\": 1, \"signature\": \"0\"}]"),
       "Error: Could not find filename in filter definition\n"},
      {"signature missing", document(v1, "[{\"file\": \"src.c\"}]"),
       "Error: Could not find file signature in filter definition\n"},
      {"metric missing",
       document(v1, "[{\"file\": \"src.c\", \"signature\": \"0\"}]"),
       "Error: Could not find coverage metric in filter definition\n"},
      {"decision not an object",
       document(v1, "[" + fileEntry(", \"decisions\": [1]") + "]"),
       "Error: invalid gap definition in filter\n"},
      {"decision id missing",
       document(
           v1,
           "[" + fileEntry(", \"decisions\": [{" + std::string(range) + "}]") +
               "]"),
       "Error: invalid decision ID in filter\n"},
      {"decision id a string",
       document(v1, "[" +
                        fileEntry(", \"decisions\": [{\"id\": \"1\", " +
                                  std::string(range) + "}]") +
                        "]"),
       "Error: invalid decision ID in filter\n"},
      {"decision first missing",
       document(v1, "[" +
                        fileEntry(", \"decisions\": [{\"id\": 1, \"last\": "
                                  "{\"line\": 1, \"column\": 1}}]") +
                        "]"),
       "Error: invalid source range in filter\n"},
      {"decision column missing",
       document(v1, "[" +
                        fileEntry(", \"decisions\": [{\"id\": 1, \"first\": "
                                  "{\"line\": 1}, \"last\": {\"line\": 1, "
                                  "\"column\": \"x\"}}]") +
                        "]"),
       "Error: missing keys in source location\n"},
      {"decision line a string",
       document(v1, "[" +
                        fileEntry(", \"decisions\": [{\"id\": 1, \"first\": "
                                  "{\"line\": \"1\", \"column\": 1}, \"last\": "
                                  "{\"line\": 1, \"column\": 1}}]") +
                        "]"),
       "Error: invalid value type in source location definition\n"},
      {"condition not an object",
       document(v2, "[" + fileEntry(", \"conditions\": [7]") + "]"),
       "Error: invalid condition definition in filter\n"},
      {"condition decision missing",
       document(v2,
                "[" + fileEntry(", \"conditions\": [{\"index\": 0}]") + "]"),
       "Error: invalid decision reference in condition\n"},
      {"condition index missing",
       document(v2,
                "[" + fileEntry(", \"conditions\": [{\"decision\": 0}]") + "]"),
       "Error: invalid index in condition\n"},
      {"condition target missing",
       document(v2, "[" +
                        fileEntry(", \"conditions\": [{\"decision\": 0, "
                                  "\"index\": 0}]") +
                        "]"),
       "Error: invalid target in condition\n"},
      {"condition range before probe",
       document(v2, "[" +
                        fileEntry(", \"conditions\": [{\"decision\": 0, "
                                  "\"index\": 0, \"target\": 1}]") +
                        "]"),
       "Error: invalid source range in filter\n"},
      {"condition probe missing",
       document(v2, "[" +
                        fileEntry(", \"conditions\": [{\"decision\": 0, "
                                  "\"index\": 0, \"target\": 1, " +
                                  std::string(range) + "}]") +
                        "]"),
       "Error: invalid probe in condition\n"},
      {"probe kind missing",
       document(v2, "[" +
                        fileEntry(", \"conditions\": [{\"decision\": 0, "
                                  "\"index\": 0, \"target\": 1, " +
                                  std::string(range) + ", \"probe\": {}}]") +
                        "]"),
       "Error: invalid probe type\n"},
      {"probe index a string",
       document(
           v2, "[" +
                   fileEntry(", \"conditions\": [{\"decision\": 0, "
                             "\"index\": 0, \"target\": 1, " +
                             std::string(range) +
                             ", \"probe\": {\"kind\": 1, \"index\": \"2\"}}]") +
                   "]"),
       "Error: invalid probe index\n"},
  };
  expectRefused(rows);
}

// Each value is read exactly or the filter is refused, naming the member.
TEST(CoverageGapFilter, MalformedValuesAreRefused) {
  // Spellings such as 5e, 0005 or a lone minus sign are not JSON numbers. They fail in the reader,
  // before there is a member to name, so those rows expect a line number and the reader's own
  // status.
  const char *notJson = "Value: Could not determine type of value";
  // Array elements are counted from 0 in a member path, so this is the first position of the first
  // decision in the first file entry.
  const std::string line = "files[0].decisions[0].first.line";
  const std::string probe = "files[0].conditions[0].probe";
  // Composes one message, for example "Error: filter member files[0].decisions[0].first.line is
  // out of range 1 to 4294967295".
  auto member = [](const std::string &path, const char *problem) {
    return "Error: filter member " + path + " " + problem + "\n";
  };
  const char *lineRange = "is out of range 1 to 4294967295";
  // 65536 is the first index refused, and HighestProbeIndexWithinTheLimitLoads covers 65535 on the
  // other side. 4294967300 would become 4 if cut to 32 bits. Negative values must not pass either,
  // as -1 in the record means that no index was given.
  const char *indexRange = "is out of range 0 to 65535";
  // In eight bits 256 would become 0, and both 257 and -255 would become 1, a kind that other
  // tests use as valid.
  const char *kindRange = "is out of range 0 to 255";
  // The limit for decision ids, decision references, node indexes and targets is the largest
  // 32-bit signed integer. 2147483648 is one too many.
  const char *referenceRange = "is out of range 0 to 2147483647";
  // Unknown members are refused at each level tried here: the document, a file entry and a probe.
  // Otherwise a misspelt "decisions" would load without complaint and drop its gaps.
  const char *unknown = "is not part of the filter format";
  std::string fileTwice = fileEntry("");
  // Position 1 is just behind the opening brace, so the entry names other.c first and src.c
  // second. The duplicate is refused as such; neither the first nor the last name wins.
  fileTwice.insert(1, "\"file\": \"other.c\", ");
  const std::vector<Refusal> rows = {
      // numbers beyond their field
      {"line beyond 32 bits", firstLine("4294967301"), member(line, lineRange)},
      {"negative line", firstLine("-4294967291"), member(line, lineRange)},
      {"line 0", firstLine("0"), member(line, lineRange)},
      {"column 0", firstPosition("{\"line\": 3, \"column\": 0}"),
       member("files[0].decisions[0].first.column", lineRange)},
      {"probe index beyond 32 bits", conditionWithIndex(4294967300),
       member(probe + ".index", indexRange)},
      {"probe index beyond int", conditionWithIndex(2147483648),
       member(probe + ".index", indexRange)},
      {"probe index of the 64-bit maximum", conditionWithIndex(INT64_MAX),
       member(probe + ".index", indexRange)},
      {"probe index beyond the numbered pairs", conditionWithIndex(65536),
       member(probe + ".index", indexRange)},
      {"negative probe index", conditionWithIndex(-7),
       member(probe + ".index", indexRange)},
      {"probe kind 256", withProbe("{\"kind\": 256}"),
       member(probe + ".kind", kindRange)},
      {"probe kind 257", withProbe("{\"kind\": 257}"),
       member(probe + ".kind", kindRange)},
      {"probe kind -255", withProbe("{\"kind\": -255}"),
       member(probe + ".kind", kindRange)},
      {"negative decision id",
       withDecisions("[{\"id\": -1, " + std::string(range) + "}]"),
       member("files[0].decisions[0].id", referenceRange)},
      {"condition target beyond int",
       document("\"2\"", "[" +
                             fileEntry(", \"conditions\": [{\"decision\": 0, "
                                       "\"index\": 0, \"target\": "
                                       "2147483648}]") +
                             "]"),
       member("files[0].conditions[0].target", referenceRange)},
      // numbers that are no integers, or no JSON
      {"line 5E3", firstLine("5E3"), member(line, "is not an integer")},
      {"line 5.0", firstLine("5.0"), member(line, "is not an integer")},
      {"line 5e", firstLine("5e"), parseError(1, notJson), JT_ERR_VALUE_TYPE},
      {"line -", firstLine("-"), parseError(1, notJson), JT_ERR_VALUE_TYPE},
      {"line 0005", firstLine("0005"), parseError(1, notJson),
       JT_ERR_VALUE_TYPE},
      // members of another shape, or not of the format
      {"decisions a number", withDecisions("5"),
       member("files[0].decisions", "is not an array")},
      {"decisions an object", withDecisions("{}"),
       member("files[0].decisions", "is not an array")},
      {"conditions a number",
       document("\"2\"", "[" + fileEntry(", \"conditions\": 5") + "]"),
       member("files[0].conditions", "is not an array")},
      {"conditions an object in version 1",
       document("\"1\"", "[" + fileEntry(", \"conditions\": {}") + "]"),
       member("files[0].conditions", "is not an array")},
      {"misspelt decisions",
       document("\"1\"", "[" + fileEntry(", \"decisioes\": []") + "]"),
       member("files[0].decisioes", unknown)},
      {"unknown top-level member",
       "{\"filetype\": \"KV7_COVERAGE_GAPS\", \"format_version\": \"1\", "
       "\"files\": [], \"comment\": \"\"}",
       member("comment", unknown)},
      {"negative offset in a position",
       firstPosition("{\"line\": 3, \"column\": 7, \"offset\": -1}"),
       member("files[0].decisions[0].first.offset",
              "is out of range 0 to 4294967295")},
      {"offset in a position not an integer",
       firstPosition("{\"line\": 3, \"column\": 7, \"offset\": \"40\"}"),
       "Error: invalid value type in source location definition\n"},
      {"misspelt probe index", withProbe("{\"kind\": 1, \"idx\": 2}"),
       member(probe + ".idx", unknown)},
      // members twice
      {"format version twice",
       "{\"filetype\": \"KV7_COVERAGE_GAPS\", \"format_version\": \"2\", "
       "\"format_version\": \"1\", \"files\": []}",
       member("format_version", "appears twice")},
      {"file twice", document("\"1\"", "[" + fileTwice + "]"),
       member("files[0].file", "appears twice")},
      {"line twice", firstPosition("{\"line\": 3, \"line\": 4, \"column\": 7}"),
       member(line, "appears twice")},
      // the version text, and the end of the document
      {"version 2.9", document("\"2.9\"", "[]"),
       "Error: Unsupported filter format version detected: 2.9\n"},
      {"version 2.0", document("\"2.0\"", "[]"),
       "Error: Unsupported filter format version detected: 2.0\n"},
      {"version with a blank", document("\" 2\"", "[]"),
       "Error: Unsupported filter format version detected:  2\n"},
      {"text after the document", document("\"1\"", "[]") + "\n\n{}",
       parseError(3, "Object: Illegal character"), JT_ERR_OBJECT_CHAR},
  };
  expectRefused(rows);
}

// Every place where the format asks for an integer: a number written with a
// fraction or an exponent is refused with a message that names the member.
TEST(CoverageGapFilter, NonIntegerNumbersNameTheMember) {
  // A version-2 filter with one decision and one condition, whose numbers
  // are the given texts.
  struct Numbers {
    // Held as strings so that one number can be written in a different spelling. The defaults
    // together make a valid filter, and each field goes to one place in the text, so changing a
    // field affects a single member.
    std::string id = "0", firstLine = "3", firstColumn = "7", lastLine = "3",
                lastColumn = "12", offset = "40";
    std::string decision = "0", index = "0", target = "1", kind = "1",
                probeIndex = "2", conditionLastColumn = "12";
  };
  auto filter = [](const Numbers &n) {
    std::string decision =
        "{\"id\": " + n.id + ", \"first\": {\"line\": " + n.firstLine +
        ", \"column\": " + n.firstColumn + ", \"offset\": " + n.offset +
        "}, \"last\": {\"line\": " + n.lastLine +
        ", \"column\": " + n.lastColumn + "}}";
    std::string condition =
        "{\"decision\": " + n.decision + ", \"index\": " + n.index +
        ", \"target\": " + n.target +
        ", \"first\": {\"line\": 3, \"column\": 7}, \"last\": {\"line\": 3, "
        "\"column\": " +
        n.conditionLastColumn + "}, \"probe\": {\"kind\": " + n.kind +
        ", \"index\": " + n.probeIndex + "}}";
    return document("\"2\"",
                    "[" +
                        fileEntry(", \"decisions\": [" + decision +
                                  "], \"conditions\": [" + condition + "]") +
                        "]");
  };
  // The unchanged filter has to load first. If a default were refused, the rows below could fail
  // for a reason other than the number they replace.
  ASSERT_EQ(loadText(filter(Numbers())).status, 0);
  const std::string decision = "files[0].decisions[0]";
  const std::string condition = "files[0].conditions[0]";
  // Several values equal a valid integer, such as 3.0, 7e0 or 0.3e1 for 3. They are refused for
  // the way they are written, not for their value, so a reader that went through a double and
  // rounded would not pass.
  struct Case {
    std::string path;
    // Pointer to member: it says which of the texts in Numbers the row replaces.
    std::string Numbers::*field;
    const char *value;
  } cases[] = {
      {decision + ".id", &Numbers::id, "5.0"},
      {decision + ".id", &Numbers::id, "5E3"},
      {decision + ".first.line", &Numbers::firstLine, "3.0"},
      {decision + ".first.column", &Numbers::firstColumn, "7e0"},
      {decision + ".last.line", &Numbers::lastLine, "0.3e1"},
      {decision + ".last.column", &Numbers::lastColumn, "12.5"},
      {decision + ".first.offset", &Numbers::offset, "4E1"},
      {condition + ".decision", &Numbers::decision, "0.0"},
      {condition + ".index", &Numbers::index, "-0.0"},
      {condition + ".target", &Numbers::target, "1E0"},
      {condition + ".last.column", &Numbers::conditionLastColumn, "1.2E1"},
      {condition + ".probe.kind", &Numbers::kind, "1.0"},
      {condition + ".probe.index", &Numbers::probeIndex, "2E+0"},
  };
  std::vector<Refusal> rows;
  for (const Case &c : cases) {
    Numbers numbers;
    // The member access in c.field binds tighter than the .* operator, so this assigns to the
    // field of numbers that the row selects. The other fields keep their defaults.
    numbers.*c.field = c.value;
    rows.push_back({c.value, filter(numbers),
                    "Error: filter member " + c.path + " is not an integer\n"});
  }
  expectRefused(rows);
}

TEST(CoverageGapFilter, LoadsDecisionsAndConditions) {
  std::string conditions =
      ", \"decisions\": [{\"id\": 2147483647, " + std::string(range) +
      "}], \"conditions\": [{\"decision\": 4, \"index\": 0, \"target\": 1, "
      "\"first\": {\"line\": 3, \"column\": 7}, \"last\": {\"line\": 3, "
      "\"column\": 7}, \"probe\": {\"kind\": 255}}, {\"decision\": 4, "
      "\"index\": 1, \"target\": 0, \"first\": {\"line\": 4294967295, "
      "\"column\": 1}, \"last\": {\"line\": 1, \"column\": 4294967295}, "
      "\"probe\": {\"kind\": 1, \"index\": 0}}]";
  Loaded loaded =
      loadText(document("\"2\"", "[" + fileEntry(conditions) + "]"));
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  EXPECT_EQ(loaded.err, "");
  EXPECT_TRUE(loaded.filter.loaded);
  EXPECT_TRUE(loaded.filter.hasConditions);
  // Records read from a filter are stored under mode 0.
  ASSERT_EQ(loaded.filter.gapFiles.size(), 1u);
  const std::vector<GapFileRecord> &records = loaded.filter.gapFiles.at(0);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].file, "src.c");
  // The signature is text in the filter and a number in the record.
  EXPECT_EQ(records[0].signature, 0xcbf43926u);
  ASSERT_EQ(records[0].decisionGaps.size(), 1u);
  const DecisionGap &decision = records[0].decisionGaps[0];
  EXPECT_EQ(decision.firstLine, 3u);
  EXPECT_EQ(decision.firstColumn, 7u);
  EXPECT_EQ(decision.lastLine, 3u);
  EXPECT_EQ(decision.lastColumn, 12u);
  ASSERT_EQ(records[0].conditionGaps.size(), 2u);
  EXPECT_EQ(records[0].conditionGaps[0].nodeIndex, 0);
  EXPECT_EQ(records[0].conditionGaps[0].probeKind, 255);
  // The first probe has no "index" member, and -1 marks that. The second one gives index 0
  // explicitly, so the two cases stay distinct.
  EXPECT_EQ(records[0].conditionGaps[0].probeIndex, -1);
  const ConditionGap &second = records[0].conditionGaps[1];
  EXPECT_EQ(second.nodeIndex, 1);
  EXPECT_EQ(second.firstLine, 4294967295u);
  EXPECT_EQ(second.firstColumn, 1u);
  EXPECT_EQ(second.lastLine, 1u);
  EXPECT_EQ(second.lastColumn, 4294967295u);
  EXPECT_EQ(second.probeKind, 1);
  EXPECT_EQ(second.probeIndex, 0);
}

// Upper end of the range whose first refused value, 65536, is tried in MalformedValuesAreRefused.
TEST(CoverageGapFilter, HighestProbeIndexWithinTheLimitLoads) {
  Loaded loaded = loadText(conditionWithIndex(65535));
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  EXPECT_EQ(loaded.filter.gapFiles.at(0)[0].conditionGaps[0].probeIndex, 65535);
}

// Positions copied from metadata written with file offsets keep them.
TEST(CoverageGapFilter, PositionOffsetIsAllowedAndIgnored) {
  // Ignored does not mean unchecked: an offset of -1 or one written as a string is refused in
  // MalformedValuesAreRefused.
  Loaded loaded =
      loadText(firstPosition("{\"line\": 3, \"column\": 7, \"offset\": 40}"));
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  const DecisionGap &gap =
      loaded.filter.gapFiles.at(0).at(0).decisionGaps.at(0);
  EXPECT_EQ(gap.firstLine, 3u);
  EXPECT_EQ(gap.firstColumn, 7u);
}

// The element 7 is no condition object and is refused in version 2. Here it passes because version
// 1 does not look inside the array, and no condition gap is recorded.
TEST(CoverageGapFilter, VersionOneIgnoresConditions) {
  Loaded loaded = loadText(document(
      "\"1\"",
      "[" + fileEntry(", \"decisions\": [], \"conditions\": [7]") + "]"));
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  EXPECT_FALSE(loaded.filter.hasConditions);
  const GapFileRecord &record = loaded.filter.gapFiles.at(0).at(0);
  EXPECT_TRUE(record.decisionGaps.empty());
  EXPECT_TRUE(record.conditionGaps.empty());
}

// hasConditions follows the format version, not the content: it is true here although the entry
// lists no conditions at all.
TEST(CoverageGapFilter, VersionTwoWithoutConditions) {
  Loaded loaded = loadText(document("\"2\"", "[" + fileEntry("") + "]"));
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  EXPECT_TRUE(loaded.filter.loaded);
  EXPECT_TRUE(loaded.filter.hasConditions);
  EXPECT_TRUE(loaded.filter.gapFiles.at(0).at(0).conditionGaps.empty());
}

// An empty "files" array is a valid filter, unlike a missing one. The load succeeds, but not even
// an empty list is created for mode 0, so callers must not assume that it exists.
TEST(CoverageGapFilter, EmptyFilesLoadsNothing) {
  Loaded loaded = loadText(document("\"1\"", "[]"));
  EXPECT_EQ(loaded.status, 0);
  EXPECT_EQ(loaded.err, "");
  EXPECT_TRUE(loaded.filter.loaded);
  EXPECT_TRUE(loaded.filter.gapFiles.empty());
}

// Entries are neither merged nor dropped by name or signature; both records stay in the list.
TEST(CoverageGapFilter, TwoEntriesForOneFileAreBothKept) {
  Loaded loaded = loadText(
      document("\"1\"", "[" + fileEntry("") + ", " + fileEntry("") + "]"));
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  EXPECT_EQ(loaded.filter.gapFiles.at(0).size(), 2u);
}

// Covers the comparison of listed files with those on disk. A missing file counts as having
// signature 0: listed with 0 it yields one message, listed with 1f it yields the mismatch as well.
TEST(CoverageGapFilter, FileChecks) {
  char buffer[4096];
  std::string cwd = getcwd(buffer, sizeof buffer);
  struct Row {
    const char *name;
    std::string entry;
    // Placeholder @ stands for the directory of the filter.
    std::string message;
  };
  // The messages show how a name is resolved. A relative name is joined to the filter's directory
  // after cleaning: "./x/../gone.c" becomes "gone.c", and "sub//gone.c" becomes "sub/gone.c". An
  // empty name is not joined at all, so its messages contain nothing where the path would stand.
  const std::vector<Row> rows = {
      {"missing file",
       "{\"file\": \"gone.c\", \"signature\": \"1f\", \"coverage_metric\": "
       "\"\"}",
       "Could not find file @/gone.c\nFile signature of @/gone.c does not "
       "match\n"},
      {"missing file listed with signature 0",
       "{\"file\": \"gone.c\", \"signature\": \"0\", \"coverage_metric\": "
       "\"\"}",
       "Could not find file @/gone.c\n"},
      {"wrong signature",
       "{\"file\": \"src.c\", \"signature\": \"cbf43927\", "
       "\"coverage_metric\": \"\"}",
       "File signature of @/src.c does not match\n"},
      {"dot and dot-dot elements dropped",
       "{\"file\": \"./x/../gone.c\", \"signature\": \"0\", "
       "\"coverage_metric\": \"\"}",
       "Could not find file @/gone.c\n"},
      {"runs of separators joined",
       "{\"file\": \"sub//gone.c\", \"signature\": \"0\", "
       "\"coverage_metric\": \"\"}",
       "Could not find file @/sub/gone.c\n"},
      {"empty file name",
       "{\"file\": \"\", \"signature\": \"5\", \"coverage_metric\": \"\"}",
       "Could not find file \nFile signature of  does not match\n"},
      {"empty file listed with another signature than 0",
       "{\"file\": \"empty.c\", \"signature\": \"1\", "
       "\"coverage_metric\": \"\"}",
       "File signature of @/empty.c does not match\n"},
  };
  for (const Row &row : rows) {
    TempDir dir;
    dir.write("src.c", checkText);
    dir.write("empty.c", "");
    // A correct entry comes first in each filter, so the failure has to come from the second
    // entry, and the two records counted at the end are these two.
    std::string path =
        dir.write("filter.json", document("\"1\"", "[" + fileEntry("") + ", " +
                                                       row.entry + "]"));
    // Fatal on failure, since the load below opens "filter.json" relative to this directory.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    jtLastErrorLine = 0;
    CoverageGapFilter filter;
    testing::internal::CaptureStderr();
    // Given as a bare file name, yet the expected messages contain the full directory.
    int status = loadCoverageGapFilter(filter, "filter.json");
    std::string err = testing::internal::GetCapturedStderr();
    // Leaves the directory before the results are compared and before dir ends with this pass of
    // the loop.
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    std::string expected = row.message;
    // Looks for the next placeholder after each replacement, as the first row contains two of
    // them.
    for (size_t at; (at = expected.find('@')) != std::string::npos;)
      expected.replace(at, 1, dir.path());
    EXPECT_EQ(status, -1) << row.name;
    EXPECT_EQ(err, expected + failTail) << row.name;
    EXPECT_FALSE(filter.loaded) << row.name;
    // Records are kept even though the load failed.
    EXPECT_EQ(filter.gapFiles.at(0).size(), 2u) << row.name;
  }
}

// An absolute name is used as it stands and not appended to the filter's directory. The working
// directory is left alone, since neither path depends on it. The signature has a 0x prefix and
// upper-case digits and still equals cbf43926, because numbers are compared and not texts.
TEST(CoverageGapFilter, AbsolutePathListedAsWritten) {
  TempDir dir;
  std::string source = dir.write("src.c", checkText);
  std::string path = dir.write(
      "filter.json",
      document("\"1\"", "[{\"file\": \"" + source + "\", \"signature\": \"" +
                            "0xCBF43926" + "\", \"coverage_metric\": \"\"}]"));
  CoverageGapFilter filter;
  testing::internal::CaptureStderr();
  EXPECT_EQ(loadCoverageGapFilter(filter, path), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// An empty source is found, and signed as the CRC of no bytes, 0.
TEST(CoverageGapFilter, EmptyFileIsFoundWithSignatureZero) {
  TempDir dir;
  std::string empty = dir.write("empty.c", "");
  // Both spellings give the number 0. A missing file listed with 0 is refused in FileChecks, so
  // existence has to be checked apart from the signature.
  for (const char *signature : {"00000000", "0"}) {
    std::string path = dir.write(
        "filter.json",
        document("\"1\"", "[{\"file\": \"" + empty + "\", \"signature\": \"" +
                              signature + "\", \"coverage_metric\": \"\"}]"));
    CoverageGapFilter filter;
    testing::internal::CaptureStderr();
    EXPECT_EQ(loadCoverageGapFilter(filter, path), 0) << signature;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << signature;
    EXPECT_TRUE(filter.loaded) << signature;
  }
}

// Three failures in a fixed order: a file that cannot be opened, one that cannot be parsed and one
// that fails validation. The order matters, because the last message contains the line number left
// behind by the second load.
TEST(CoverageGapFilter, UnreadableAndMalformedFiles) {
  TempDir dir;
  jtLastErrorLine = 0;
  CoverageGapFilter filter;
  testing::internal::CaptureStderr();
  // A file that cannot be opened returns the positive errno value, apart from the negative
  // statuses of parsing and validation. The closing parse message is not written in this case.
  EXPECT_EQ(loadCoverageGapFilter(filter, dir.file("none.json")), ENOENT);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error opening filter file " + dir.file("none.json") +
                ": No such file or directory\n");

  std::string raw =
      dir.write("raw.json", "{\n\"filetype\": \"KV7_COVERAGE_GAPS\xc3\xa9\"}");
  testing::internal::CaptureStderr();
  EXPECT_EQ(loadCoverageGapFilter(filter, raw), -6);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "JSON filter parsing error in line 2: String: Character Sequence "
            "contains illegal character\n");
  EXPECT_FALSE(filter.loaded);

  // The line of the earlier parse failure stays in later messages.
  std::string wrong = dir.write("wrong.json", "{\"filetype\": \"X\"}");
  testing::internal::CaptureStderr();
  // This filter is a single line, so the 2 in the message can come only from the load before it.
  // That is why jtLastErrorLine is not reset in between.
  EXPECT_EQ(loadCoverageGapFilter(filter, wrong), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: wrong filter filetype detected\n"
            "JSON filter parsing error in line 2: End reached prematurely\n");
}

// Reads hexadecimal digits with an optional 0x in either case: 2f is 2 * 16 + 15 = 47. Leading
// blanks are skipped and reading stops at the first other character, so "2fzz" is still 47, while
// text without digits gives 0 and no error.
TEST(CoverageGapFilter, SignatureTexts) {
  struct Row {
    const char *text;
    uint32_t value;
  };
  // The nine digits of "123456789" exceed 32 bits and give the largest value instead of wrapping
  // to 0x23456789. It is the value that counts and not the length: twelve characters with leading
  // zeros still give 47.
  const std::vector<Row> rows = {
      {"2f", 47},
      {"2F", 47},
      {"0x2F", 47},
      {"0X2f", 47},
      {"02f", 47},
      {"  2f", 47},
      {"2fzz", 47},
      {"zz", 0},
      {"", 0},
      {"0x", 0},
      {"0xg", 0},
      {"ffffffff", 4294967295u},
      {"123456789", 4294967295u},
      {"00000000002f", 47},
  };
  for (const Row &row : rows)
    EXPECT_EQ(readSignature(row.text), row.value) << row.text;
}

// Records are kept in a separate list for each mode, in the order they were added. One record
// object is reused under a new name, and "b.c" at position 1 shows that the second call appended
// to the list.
TEST(CoverageGapFilter, AddGapFileRecordAppendsPerMode) {
  CoverageGapFilter filter;
  GapFileRecord record;
  record.file = "a.c";
  addGapFileRecord(filter, 0, record);
  record.file = "b.c";
  addGapFileRecord(filter, 0, record);
  // The first record for a mode starts its list; mode 0 keeps its two entries.
  addGapFileRecord(filter, 3, record);
  ASSERT_EQ(filter.gapFiles.at(0).size(), 2u);
  EXPECT_EQ(filter.gapFiles.at(0)[1].file, "b.c");
  EXPECT_EQ(filter.gapFiles.at(3).size(), 1u);
}
