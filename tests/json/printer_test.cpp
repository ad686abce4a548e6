/*
 * Compares the printer's text byte for byte with literals or with strings the tests build
 * themselves, in pretty and compact layout, with strings escaped or raw. Trees are mostly made
 * through the root held by a Document: each value is created against the root, filled, then linked
 * into its array or object, and the order of linking is the order of printing. Other trees come
 * from the parser, so that printed text can be read back and printed again. The tests towards the
 * end raise size and depth until output passes chunk boundaries, and compare the stream output
 * with the buffer output.
 */
#include "json_test_util.h"

#include "json/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int COMPACT = JT_PRINT_COMPACT;
constexpr int RAW = JT_PRINT_RAW_UTF8;

// The object of the layout example: id, a nested position, an empty array
// and an array with one string.
JtValue *exampleObject(JtValue *root) {
  // Members are added in the order the expected texts list them, so moving an add here changes
  // every test that prints this tree.
  JtValue *object = jtNewObject(root);
  jtObjectAddInteger(root, object, "id", 3);
  JtValue *first = jtNewObject(root);
  jtObjectAddInteger(root, first, "line", 1);
  jtObjectAddInteger(root, first, "column", 5);
  jtObjectAdd(root, object, "first", first);
  // The empty array stands between two filled members, so both its own layout and the comma after
  // it are checked.
  jtObjectAdd(root, object, "targets", jtNewArray(root));
  JtValue *tags = jtNewArray(root);
  JtValue *constTag = nullptr;
  jtNewString(root, &constTag, "CONST");
  jtArrayAppend(root, tags, constTag);
  jtObjectAdd(root, object, "tags", tags);
  return object;
}

// An empty array still opens and closes on two lines, the colon has a blank on both sides, and a
// single line end follows the outermost bracket.
TEST(JsonPrinter, PrettyLayoutIndentsWithTabs) {
  Document doc;
  EXPECT_EQ(printed(exampleObject(doc.get())), "{\n"
                                               "\t\"id\" : 3,\n"
                                               "\t\"first\" : {\n"
                                               "\t\t\"line\" : 1,\n"
                                               "\t\t\"column\" : 5\n"
                                               "\t},\n"
                                               "\t\"targets\" : [\n"
                                               "\t],\n"
                                               "\t\"tags\" : [\n"
                                               "\t\t\"CONST\"\n"
                                               "\t]\n"
                                               "}\n");
}

// Prints the same tree as the pretty test, so the two expected texts differ in layout only. The
// final line end is dropped too, not just the ones between members.
TEST(JsonPrinter, CompactLayoutHasNoBlanksOrLineEnds) {
  Document doc;
  EXPECT_EQ(printed(exampleObject(doc.get()), COMPACT),
            "{\"id\":3,\"first\":{\"line\":1,\"column\":5},\"targets\":[],"
            "\"tags\":[\"CONST\"]}");
}

TEST(JsonPrinter, PrintsScalarsAndEmptyContainers) {
  Document doc;
  JtValue *root = doc.get();
  // The root of a fresh Document prints as null, so it serves as the null case without building a
  // value.
  EXPECT_EQ(printed(root), "null\n");
  EXPECT_EQ(printed(root, COMPACT), "null");
  EXPECT_EQ(printed(jtNewArray(root)), "[\n]\n");
  EXPECT_EQ(printed(jtNewObject(root), COMPACT), "{}");

  JtValue *v = nullptr;
  jtNewInteger(root, &v, -1);
  EXPECT_EQ(printed(v), "-1\n");
  jtNewInteger(root, &v, INT64_MAX);
  EXPECT_EQ(printed(v), "9223372036854775807\n");
  // The magnitude of INT64_MIN doesn't fit into int64_t, so a printer that negated the number
  // before taking its digits would overflow on this one value.
  jtNewInteger(root, &v, INT64_MIN);
  EXPECT_EQ(printed(v), "-9223372036854775808\n");
  // The values sit on both sides of a change in digit count, such as 9 and 10 or 99 and 100, and
  // have odd and even numbers of digits, where an error in counting digits would show.
  const struct {
    int64_t n;
    const char *text;
  } integers[] = {
      {0, "0"},       {9, "9"},           {10, "10"},
      {-10, "-10"},   {99, "99"},         {100, "100"},
      {-101, "-101"}, {123456, "123456"}, {1000000007, "1000000007"}};
  for (const auto &c : integers) {
    jtNewInteger(root, &v, c.n);
    EXPECT_EQ(printed(v, COMPACT), c.text) << c.n;
  }
  jtNewReal(root, &v, 0.5);
  EXPECT_EQ(printed(v), "0.5\n");
  // A nonzero argument other than 1 must still print as true.
  jtNewBool(root, &v, 2);
  EXPECT_EQ(printed(v, COMPACT), "true");
  jtNewBool(root, &v, 0);
  EXPECT_EQ(printed(v, COMPACT), "false");
}

TEST(JsonPrinter, NestedEmptyObjectOpensOnTheKeyLine) {
  Document doc;
  JtValue *o = jtNewObject(doc.get());
  jtObjectAdd(doc.get(), o, "e", jtNewObject(doc.get()));
  EXPECT_EQ(printed(o), "{\n\t\"e\" : {\n\t}\n}\n");
}

// Adding a key a second time doesn't replace the first member: both k members stay in the object
// and print in the order they were added.
TEST(JsonPrinter, KeysAreWrittenUnescapedAndDuplicatesInOrder) {
  Document doc;
  JtValue *o = jtNewObject(doc.get());
  jtObjectAddInteger(doc.get(), o, "a\"b", 1);
  jtObjectAddInteger(doc.get(), o, "k", 1);
  jtObjectAddInteger(doc.get(), o, "k", 2);
  EXPECT_EQ(printed(o), "{\n\t\"a\"b\" : 1,\n\t\"k\" : 1,\n\t\"k\" : 2\n}\n");
  EXPECT_EQ(printed(o, COMPACT), "{\"a\"b\":1,\"k\":1,\"k\":2}");
}

TEST(JsonPrinter, IgnoresTheIndexAndPrintsListOrder) {
  JtValue *parsed = nullptr;
  // The keys are given in reverse alphabetical order, because output taken in key order would read
  // {"a":2,"b":1} and fail the comparison.
  ASSERT_EQ(parse("{\"b\":1,\"a\":2}", 0, &parsed), JT_OK);
  Document doc(parsed);
  EXPECT_EQ(printed(parsed, COMPACT), "{\"b\":1,\"a\":2}");
}

TEST(JsonPrinter, WritesUnknownTypesAsAMessage) {
  Document doc;
  JtValue *array = jtNewArray(doc.get());
  JtValue *odd = nullptr, *one = nullptr;
  jtNewNull(doc.get(), &odd);
  jtNewInteger(doc.get(), &one, 1);
  jtArrayAppend(doc.get(), array, odd);
  jtArrayAppend(doc.get(), array, one);
  // The type is overwritten only after the value has been linked, so creating and appending it
  // work on an ordinary null. The message then takes the place of the value, while the comma and
  // the next element are printed as usual.
  odd->type = static_cast<JtType>(7);
  EXPECT_EQ(printed(array), "[\n\ttype 7 not supported,\n\t1\n]\n");
  // The root's parent carries a type number of its own, 512, which the printer doesn't handle as a
  // value, so the whole output is the message.
  EXPECT_EQ(printed(doc.get()->parent, COMPACT), "type 512 not supported");
}

TEST(JsonPrinter, EscapesStringBytes) {
  struct Case {
    // The bytes are handed over through c_str(), so a case can't contain a zero byte: the string
    // would end there.
    std::string bytes;
    std::string escaped; // without the quotes
    std::string raw;     // with JT_PRINT_RAW_UTF8
  };
  // Some literals are split before an A because a hex escape takes in every hex digit after it, so
  // "\xc3A" would be read as one number. F4 90 80 80 would decode to 0x110000, just past the last
  // code point 0x10FFFF, and is therefore escaped byte by byte, while F4 8F BF BF is the last one
  // that still gives a surrogate pair.
  const Case cases[] = {
      {"A\n\x1f\x7f/", "A\\n\\u001f\x7f/", "A\\n\\u001f\x7f/"},
      {"\b\t\n\f\r\"\\", "\\b\\t\\n\\f\\r\\\"\\\\", "\\b\\t\\n\\f\\r\\\"\\\\"},
      {"\x01\x1b", "\\u0001\\u001b", "\\u0001\\u001b"},
      {"\xc3\xa9", "\\u00e9", "\xc3\xa9"},
      {"\xdf\xbf", "\\u07ff", "\xdf\xbf"}, // every value bit of the lead
      {"\xf0\x9f\x98\x80", "\\ud83d\\ude00", "\xf0\x9f\x98\x80"},
      {"\xe2\x82\xac", "\\u20ac", "\xe2\x82\xac"},
      {"\xc3"
       "A",
       "\\u00c3A",
       "\xc3"
       "A"},
      {"x\xc3", "x\\u00c3", "x\xc3"},
      {"\xf8", "\\u00f8", "\xf8"},
      {"\xf8\x88\x80\x80", "\\u00f8\\u0088\\u0080\\u0080",
       "\xf8\x88\x80\x80"}, // no four-byte lead, though followed by three
      {"\xa9", "\\u00a9", "\\u00a9"},
      {"\x80", "\\u0080", "\\u0080"},
      {"\xc3\xa9\xa9", "\\u00e9\\u00a9", "\xc3\xa9\xa9"},
      {"\xc1\x81", "\\u0041", "\xc1\x81"},         // overlong
      {"\xed\xa0\x80", "\\ud800", "\xed\xa0\x80"}, // encoded surrogate
      {"\xf4\x90\x80\x80", "\\u00f4\\u0090\\u0080\\u0080", "\xf4\x90\x80\x80"},
      {"\xe2\x82"
       "A",
       "\\u00e2\\u0082A",
       "\xe2\x82"
       "A"},
      {"\xf0\x9f\x98", "\\u00f0\\u009f\\u0098", "\xf0\x9f\x98"},
      {"\xf4\x8f\xbf\xbf", "\\udbff\\udfff", "\xf4\x8f\xbf\xbf"},
  };
  Document doc;
  for (const Case &c : cases) {
    JtValue *v = nullptr;
    jtNewString(doc.get(), &v, c.bytes.c_str());
    EXPECT_EQ(printed(v, COMPACT), "\"" + c.escaped + "\"") << c.escaped;
    EXPECT_EQ(printed(v, COMPACT | RAW), "\"" + c.raw + "\"") << c.escaped;
  }
}

TEST(JsonPrinter, RoundTripsADocumentOfEveryType) {
  // The input holds spellings that the printer doesn't keep: \/ comes out as a plain slash and
  // 1.25e2 as 125.0. The first printing therefore differs from the input in more than its blanks.
  const std::string input =
      "{\"null\": null, \"yes\": true, \"no\": false, \"int\": -42,\n"
      " \"big\": 9223372036854775807, \"real\": 0.5,\n"
      " \"text\": \"tab\\there \\u00e9 \\\"q\\\" \\\\ \\/\",\n"
      " \"list\": [1, [], {}, [\"x\"]], \"obj\": {\"k\": 1.25e2}}";
  const std::string pretty =
      "{\n"
      "\t\"null\" : null,\n"
      "\t\"yes\" : true,\n"
      "\t\"no\" : false,\n"
      "\t\"int\" : -42,\n"
      "\t\"big\" : 9223372036854775807,\n"
      "\t\"real\" : 0.5,\n"
      "\t\"text\" : \"tab\\there \\u00e9 \\\"q\\\" \\\\ /\",\n"
      "\t\"list\" : [\n"
      "\t\t1,\n"
      "\t\t[\n"
      "\t\t],\n"
      "\t\t{\n"
      "\t\t},\n"
      "\t\t[\n"
      "\t\t\t\"x\"\n"
      "\t\t]\n"
      "\t],\n"
      "\t\"obj\" : {\n"
      "\t\t\"k\" : 125.0\n"
      "\t}\n"
      "}\n";
  JtValue *parsed = nullptr;
  ASSERT_EQ(parse(input, 0, &parsed), JT_OK);
  Document doc(parsed);
  EXPECT_EQ(printed(parsed), pretty);

  // The pretty text must be a fixed point: read and printed again it gives itself. The compact
  // print of the second tree then shows that the same values also survive in the other layout.
  JtValue *again = nullptr;
  ASSERT_EQ(parse(pretty, 0, &again), JT_OK);
  Document second(again);
  EXPECT_EQ(printed(again), pretty);
  EXPECT_EQ(printed(again, COMPACT),
            "{\"null\":null,\"yes\":true,\"no\":false,\"int\":-42,"
            "\"big\":9223372036854775807,\"real\":0.5,"
            "\"text\":\"tab\\there \\u00e9 \\\"q\\\" \\\\ /\","
            "\"list\":[1,[],{},[\"x\"]],\"obj\":{\"k\":125.0}}");
}

TEST(JsonPrinter, BufferOutputIsTheSameTextCutToCapacity) {
  Document doc;
  JtValue *object = exampleObject(doc.get());
  const std::string full = printed(object);
  char buffer[256];
  EXPECT_EQ(jtPrintBuffer(buffer, sizeof(buffer), object, 0), JT_OK);
  EXPECT_EQ(std::string(buffer), full);

  // The capacity counts the terminating zero, so at most capacity - 1 bytes of text arrive:
  // capacity 6 leaves room for five, namely the brace, line end, tab, quote and i.
  struct Case {
    int capacity;
    std::string text;
  };
  // The last two cases lie on either side of an exact fit: with full.size() the final line end is
  // lost, with one byte more everything fits. Cut text still returns JT_OK, so the return value
  // doesn't tell a caller that something is missing.
  const Case cases[] = {
      {1, ""},
      {2, "{"},
      {6, "{\n\t\"i"},
      {static_cast<int>(full.size()), full.substr(0, full.size() - 1)},
      {static_cast<int>(full.size()) + 1, full},
  };
  for (const Case &c : cases) {
    // Refilled before each case, so that the check of the byte just past the capacity sees a write
    // made by this call and not one left by a longer case.
    memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(jtPrintBuffer(buffer, c.capacity, object, 0), JT_OK);
    EXPECT_EQ(std::string(buffer), c.text) << c.capacity;
    EXPECT_EQ(buffer[c.capacity], '#') << c.capacity;
  }
  // With capacity 0 not even the terminator may be written, so the first byte keeps its filler.
  memset(buffer, '#', sizeof(buffer));
  EXPECT_EQ(jtPrintBuffer(buffer, 0, object, 0), JT_OK);
  EXPECT_EQ(buffer[0], '#');
  // The pretty text of null is five bytes with its line end. Capacity 5 holds four of them and the
  // terminator, so just the line end is cut.
  EXPECT_EQ(jtPrintBuffer(buffer, 5, doc.get(), 0), JT_OK);
  EXPECT_STREQ(buffer, "null");
}

} // namespace

namespace {

// A parsed document printed and parsed again must hold the same numbers:
// the infinities come back as infinities, NaN (which JSON can't write as a
// number) as null.
TEST(JsonPrinter, NonFiniteRealsReadBack) {
  const double inf = std::numeric_limits<double>::infinity();
  Document doc;
  JtValue *root = doc.get();
  JtValue *array = jtNewArray(root);
  for (double x : {inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
    JtValue *v = nullptr;
    jtNewReal(root, &v, x);
    jtArrayAppend(root, array, v);
  }
  // 1.0E999 is valid JSON but far above the largest double, about 1.8E308, so a reader that
  // overflows to infinity gets the original value back.
  EXPECT_EQ(printed(array, COMPACT), "[1.0E999,-1.0E999,null]");

  JtValue *back = nullptr;
  ASSERT_EQ(parse(printed(array), 0, &back), JT_OK);
  Document again(back);
  // This must stop the test when it fails, because the lines below follow the next pointers of
  // three elements without checking them.
  ASSERT_EQ(back->container->count, 3);
  const JtValue *first = back->container->first;
  EXPECT_EQ(first->type, JT_REAL);
  EXPECT_EQ(first->real, inf);
  EXPECT_EQ(first->next->type, JT_REAL);
  EXPECT_EQ(first->next->real, -inf);
  EXPECT_EQ(first->next->next->type, JT_NULL);

  // The text read from 1.0e999 prints as a text that reads back, also at the
  // top level.
  for (const char *text : {"1.0e999", "-1.0e999"}) {
    JtValue *parsed = nullptr;
    ASSERT_EQ(parse(text, 0, &parsed), JT_OK) << text;
    Document top(parsed);
    JtValue *reread = nullptr;
    ASSERT_EQ(parse(printed(parsed), 0, &reread), JT_OK) << text;
    Document topAgain(reread);
    EXPECT_EQ(reread->type, JT_REAL) << text;
    EXPECT_EQ(reread->real, parsed->real) << text;
    EXPECT_TRUE(std::isinf(reread->real)) << text;
  }
}

// Builds arrays and objects nested the given number of levels deep around
// the integer 7, alternating from an array at the top.
JtValue *nested(JtValue *root, int depth) {
  // Works from the inside out: each turn wraps what has been built so far in one more container.
  // Depth 3 makes [7], then {"k":[7]}, then [{"k":[7]}]. Depth 0 returns the bare integer.
  JtValue *inner = nullptr;
  jtNewInteger(root, &inner, 7);
  for (int level = depth - 1; level >= 0; --level) {
    JtValue *container = level % 2 == 0 ? jtNewArray(root) : jtNewObject(root);
    if (level % 2 == 0)
      jtArrayAppend(root, container, inner);
    else
      jtObjectAdd(root, container, "k", inner);
    inner = container;
  }
  return inner;
}

TEST(JsonPrinter, PrintsDocumentsOfAnyDepth) {
  // A walk that called itself once per level would need 200000 nested calls. The number is even,
  // so the innermost level, 199999, is odd and thus an object; the index checks below depend on
  // that.
  const int depth = 200000;
  // The root is created and freed by hand instead of by a Document, so that the result of freeing
  // a tree of this depth can be checked at the end.
  JtValue *root = jtCreateRoot();
  JtValue *top = nested(root, depth);
  std::string expected;
  for (int level = 0; level < depth; ++level)
    expected += level % 2 == 0 ? "[" : "{\"k\":";
  expected += "7";
  for (int level = depth - 1; level >= 0; --level)
    expected += level % 2 == 0 ? "]" : "}";
  EXPECT_EQ(printed(top, COMPACT), expected);

  // Indexing walks the same depth; the innermost object gets its index.
  jtBuildIndex(root, top);
  // Takes depth - 1 steps down, through the first and only child of each container, and ends at
  // the innermost container, not at the 7 inside it.
  const JtValue *innermost = top;
  for (int level = 0; level < depth - 1; ++level)
    innermost = innermost->container->first;
  ASSERT_NE(innermost->container->index, nullptr);
  EXPECT_EQ(innermost->container->index[0]->integer, 7);
  EXPECT_EQ(jtFreeRoot(root), JT_OK);
}

TEST(JsonPrinter, DeepPrettyLayoutIndentsEveryLevel) {
  const int depth = 100; // deeper than one run of indentation tabs
  Document doc;
  JtValue *top = nested(doc.get(), depth);
  std::string expected;
  // What stands inside level n is indented by n + 1 tabs, and the closing bracket in the second
  // loop by n. Level 0 thus opens with a bracket, a line end and one tab, and closes at the
  // margin.
  for (int level = 0; level < depth; ++level) {
    if (level % 2 == 0)
      expected += "[\n" + std::string(level + 1, '\t');
    else
      expected += "{\n" + std::string(level + 1, '\t') + "\"k\" : ";
  }
  expected += "7";
  for (int level = depth - 1; level >= 0; --level)
    expected += "\n" + std::string(level, '\t') + (level % 2 == 0 ? "]" : "}");
  expected += "\n";
  EXPECT_EQ(printed(top), expected);
}

// Output goes to the stream in large pieces; texts longer than one piece and
// many small values across the seams come out whole and in order.
TEST(JsonPrinter, LongOutputIsWrittenWhole) {
  Document doc;
  JtValue *root = doc.get();
  JtValue *array = jtNewArray(root);
  std::string expected = "[";
  const std::string longText(300000, 'x');
  for (int i = 0; i < 30000; ++i) {
    JtValue *v = nullptr;
    // The long string sits in the middle, so thousands of small values fill the pieces before it
    // and the output has to resume properly after it.
    if (i == 15000) {
      jtNewString(root, &v, longText.c_str());
      expected += "\"" + longText + "\"";
    } else {
      jtNewInteger(root, &v, i);
      expected += std::to_string(i);
    }
    jtArrayAppend(root, array, v);
    expected += i + 1 < 30000 ? "," : "]";
  }
  EXPECT_EQ(printed(array, COMPACT), expected);

  // Text already in the stream stays before the document, and text written
  // after it follows it.
  FILE *f = tmpfile();
  fputs("before ", f);
  jtPrintFile(f, array, COMPACT);
  fputs(" after", f);
  // The stream stands at its end after the last write, and tmpfile opens it in binary mode, so the
  // position is the number of bytes written.
  long size = ftell(f);
  rewind(f);
  std::string text(static_cast<size_t>(size), '\0');
  ASSERT_EQ(fread(&text[0], 1, text.size(), f), text.size());
  fclose(f);
  EXPECT_EQ(text, "before " + expected + " after");
}

// The stream is written in pieces gathered in a chunk, the buffer byte run
// by byte run: both must give the same text, also across chunk boundaries
// and deeper than one run of indentation tabs.
TEST(JsonPrinter, StreamAndBufferGiveTheSameText) {
  Document doc;
  JtValue *root = doc.get();
  JtValue *top = jtNewObject(root);
  JtValue *list = jtNewArray(root);
  // The nesting below an entry runs from 0 to 39 containers and every third entry has a string
  // that needs escapes, so entries differ in length and chunk boundaries fall on different kinds
  // of text.
  for (int i = 0; i < 4000; ++i) {
    JtValue *entry = jtNewObject(root);
    jtObjectAddInteger(root, entry, "index", i - 2000);
    jtObjectAddString(root, entry, "spelling",
                      i % 3 ? "a < b" : "say \"\xc3\xa9\"\n");
    JtValue *inner = entry;
    for (int level = 0; level < i % 40; ++level) {
      // Objects and arrays alternate, starting with an object, and the type of the container
      // decides whether the child needs a key.
      JtValue *child = level % 2 ? jtNewArray(root) : jtNewObject(root);
      if (inner->type == JT_OBJECT)
        jtObjectAdd(root, inner, "next", child);
      else
        jtArrayAppend(root, inner, child);
      inner = child;
    }
    jtArrayAppend(root, list, entry);
  }
  jtObjectAdd(root, top, "entries", list);
  jtObjectAdd(root, top, "empty", jtNewArray(root));

  for (int flags : {0, COMPACT}) {
    std::string streamed = printed(top, flags);
    // Makes sure that the output is long enough to cross several chunk boundaries in both layouts;
    // with a much smaller tree the comparison would prove little.
    ASSERT_GT(streamed.size(), 3u * 64 * 1024);
    // Has room for the terminator and one spare byte, so the buffer output isn't cut.
    std::vector<char> buffer(streamed.size() + 2);
    jtPrintBuffer(buffer.data(), static_cast<int>(buffer.size()), top, flags);
    EXPECT_EQ(std::string(buffer.data()), streamed) << "flags " << flags;
  }
}

// Keys are copied into the stream's chunk while their end is looked for:
// keys of every length up to past the chunk's end, also one longer than a
// whole chunk, must come out whole wherever the seams fall.
TEST(JsonPrinter, KeysOfAnyLengthCrossChunkSeams) {
  Document doc;
  JtValue *root = doc.get();
  JtValue *object = jtNewObject(root);
  std::string pretty = "{";
  std::string compact = "{";
  std::vector<std::string> keys;
  // Lengths run from 0 to 299 while the letter changes with each key. Length and letter together
  // repeat only after 3900 keys, so apart from the empty key, which occurs ten times, no key is
  // added twice.
  for (int i = 0; i < 3000; ++i)
    keys.push_back(std::string(static_cast<size_t>(i % 300), 'a' + i % 26));
  keys.insert(keys.begin() + 1500, std::string(70000, 'k'));
  for (size_t i = 0; i < keys.size(); ++i) {
    jtObjectAddInteger(root, object, keys[i].c_str(), 1);
    // The comma is put before each member except the first, so the closing bracket can follow the
    // last one directly.
    const char *comma = i ? "," : "";
    pretty += comma + std::string("\n\t\"") + keys[i] + "\" : 1";
    compact += comma + std::string("\"") + keys[i] + "\":1";
  }
  pretty += "\n}\n";
  compact += "}";
  EXPECT_EQ(printed(object), pretty);
  EXPECT_EQ(printed(object, COMPACT), compact);
}

// Plain strings of every length up to past the short copies, each a
// different letter so that a misplaced byte shows.
TEST(JsonPrinter, PlainStringsOfEveryShortLength) {
  Document doc;
  JtValue *root = doc.get();
  JtValue *array = jtNewArray(root);
  std::string expected = "[";
  for (int length = 0; length <= 70; ++length) {
    std::string text;
    // The characters run from A to z and start one further for each length. The backslash lies
    // within that range and is the one character there that would be escaped, so it's replaced by
    // a slash to keep the text equal to its printed form.
    for (int i = 0; i < length; ++i)
      text += static_cast<char>('A' + (length + i) % 58);
    for (char &c : text)
      if (c == '\\')
        c = '/';
    JtValue *v = nullptr;
    jtNewString(root, &v, text.c_str());
    jtArrayAppend(root, array, v);
    expected += (length ? ",\"" : "\"") + text + "\"";
  }
  expected += "]";
  EXPECT_EQ(printed(array, COMPACT), expected);
}

} // namespace
