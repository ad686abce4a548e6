/*
 * Exercises the JSON parser from its public entry points down to the reader's buffer. Tables pair
 * refused texts with an error code and line, and accepted texts with the values, keys and stored
 * bytes they produce, for input from memory, from a stream and into an existing document. Document
 * owns the parsed root in many tests, while others free it by hand. The stream tests share a
 * fixture that writes its input to a temporary file, and a fixture derived from it drives the
 * reader directly and checks its fields after a set number of bytes.
 */
#include "json_test_util.h"

#include "support/test_support.h"
#include "json/json.h"
#include "json/reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr int UNQUOTED = JT_PARSE_UNQUOTED_KEYS;
constexpr int SINGLE = JT_PARSE_SINGLE_QUOTES;
constexpr int LINE = JT_PARSE_LINE_COMMENTS;
constexpr int BLOCK = JT_PARSE_BLOCK_COMMENTS;
// Lets bytes from 0x80 up stand unescaped in string values. Keys are left out: the table below
// refuses such a key even with this flag.
constexpr int RAW = JT_PARSE_RAW_UTF8;

struct FailureCase {
  std::string input;
  int flags;
  int code;
  int line;
};

// Each input fails with its code and line, and leaves no document.
template <size_t N> void expectRefused(const FailureCase (&cases)[N]) {
  for (const FailureCase &c : cases) {
    // The non-null start value shows that the parser itself clears out on failure. The line is
    // reset to 0, which no table expects, so a leftover from an earlier failure can't pass.
    JtValue *out = reinterpret_cast<JtValue *>(1);
    jtLastErrorLine = 0;
    EXPECT_EQ(parse(c.input, c.flags, &out), c.code) << c.input;
    EXPECT_EQ(out, nullptr) << c.input;
    EXPECT_EQ(jtLastErrorLine, c.line) << c.input;
  }
}

TEST(JsonParser, RefusesBadInputWithCodeAndLine) {
  const FailureCase cases[] = {
      {"", 0, JT_ERR_END, 1},
      {"   \n  ", 0, JT_ERR_END, 2},
      {"x", 0, JT_ERR_VALUE_TYPE, 1},
      {"}", 0, JT_ERR_VALUE_TYPE, 1},
      {"+1", 0, JT_ERR_VALUE_TYPE, 1},
      // numbers
      {"1.2.3", 0, JT_ERR_NUMBER_DOT, 1},
      {"1e5e", 0, JT_ERR_NUMBER_EXPONENT, 1},
      {"1+", 0, JT_ERR_NUMBER_SIGN, 1},
      {"5-3", 0, JT_ERR_NUMBER_SIGN, 1},
      {"1e5-", 0, JT_ERR_NUMBER_SIGN, 1},
      {"--1", 0, JT_ERR_NUMBER_SIGN, 1},
      {"1e++5", 0, JT_ERR_NUMBER_SIGN, 1},
      {std::string(27, '1'), 0, JT_ERR_NUMBER_TOO_LONG, 1},
      {"-" + std::string(26, '2'), 0, JT_ERR_NUMBER_TOO_LONG, 1},
      // numbers the loop lets through and JSON does not
      {"0005", 0, JT_ERR_VALUE_TYPE, 1},
      {"-01", 0, JT_ERR_VALUE_TYPE, 1},
      {"-", 0, JT_ERR_VALUE_TYPE, 1},
      {"-x", 0, JT_ERR_VALUE_TYPE, 1},
      {"-.5", 0, JT_ERR_VALUE_TYPE, 1},
      {"1.", 0, JT_ERR_VALUE_TYPE, 1},
      {"1.e5", 0, JT_ERR_VALUE_TYPE, 1},
      {"5e", 0, JT_ERR_VALUE_TYPE, 1},
      {"5E+", 0, JT_ERR_VALUE_TYPE, 1},
      {"1e5.", 0, JT_ERR_VALUE_TYPE, 1},
      {"[1,\n0005]", 0, JT_ERR_VALUE_TYPE, 2},
      {"{\"line\": 5e}", 0, JT_ERR_VALUE_TYPE, 1},
      // literals
      {"tru", 0, JT_ERR_EXPECTED_TRUE, 1},
      {"trux", 0, JT_ERR_EXPECTED_TRUE, 1},
      {"fals", 0, JT_ERR_EXPECTED_FALSE, 1},
      {"nul", 0, JT_ERR_EXPECTED_NULL, 1},
      // arrays
      {"[", 0, JT_ERR_END, 1},
      {"[1", 0, JT_ERR_END, 1},
      {"[1,]", 0, JT_ERR_ARRAY_TRAILING_COMMA, 1},
      {"[1 2]", 0, JT_ERR_ARRAY_CHAR, 1},
      {"[x]", 0, JT_ERR_VALUE_TYPE, 1},
      {"[1,x]", 0, JT_ERR_VALUE_TYPE, 1},
      {"[truex]", 0, JT_ERR_ARRAY_CHAR, 1},
      {"[nullx]", 0, JT_ERR_ARRAY_CHAR, 1},
      {"[1,\n2,\nx]", 0, JT_ERR_VALUE_TYPE, 3},
      // objects
      {"{", 0, JT_ERR_END, 1},
      {"{\"a\"", 0, JT_ERR_END, 1},
      {"{\"a\":1,}", 0, JT_ERR_OBJECT_TRAILING_COMMA, 1},
      {"{,}", 0, JT_ERR_STRING_START, 1},
      {"{\"a\" 1}", 0, JT_ERR_OBJECT_COLON, 1},
      {"{\"a\":1 \"b\":2}", 0, JT_ERR_OBJECT_CHAR, 1},
      {"{\"a\":}", 0, JT_ERR_VALUE_TYPE, 1},
      {"{\n\"a\"\n:\n}", 0, JT_ERR_VALUE_TYPE, 4},
      {"{a:1}", 0, JT_ERR_STRING_START, 1},
      {"{'a':1}", 0, JT_ERR_STRING_START, 1},
      {"{'a':1}", UNQUOTED, JT_ERR_KEY_CHAR, 1},
      {"{$a:1}", UNQUOTED, JT_ERR_KEY_CHAR, 1},
      {"{abc", UNQUOTED, JT_ERR_END, 1},
      // strings
      {"\"abc", 0, JT_ERR_END, 1},
      {"\"a\tb\"", 0, JT_ERR_STRING_CHAR, 1},
      {"\"a\x01\"", 0, JT_ERR_STRING_CHAR, 1},
      {"\"abc\n\"", 0, JT_ERR_STRING_CHAR, 2},
      {"\"\xc3\xa9\"", 0, JT_ERR_STRING_CHAR, 1},
      {"\"\xa9\"", RAW, JT_ERR_STRING_CHAR, 1},
      {"\"\xf8\x80\"", RAW, JT_ERR_STRING_CHAR, 1},
      {"\"\xf8\x88\x80\x80\"", RAW, JT_ERR_STRING_CHAR, 1},
      {"\"\xc3"
       "A\"",
       RAW, JT_ERR_STRING_CHAR, 1},
      {"\"\xf4\x90\x80\x80\"", RAW, JT_ERR_STRING_CHAR, 1},
      {"{\"\xc3\xa9\":1}", RAW, JT_ERR_STRING_CHAR, 1},
      {"{\"\xc3\xa9\":1}", 0x3F, JT_ERR_STRING_CHAR, 1},
      {"\"\\u12g4\"", 0, JT_ERR_ESCAPE_CHAR, 1},
      {"\"\\x\"", 0, JT_ERR_ESCAPE_CHAR, 1},
      {"\"\\u12", 0, JT_ERR_ESCAPE_CHAR, 1},
      {"\"\\", 0, JT_ERR_END, 1},
      // escapes the stored text could not hold as written
      {"\"\\ud83d\"", 0, JT_ERR_ESCAPE_16BIT, 1},
      {"\"\\ude00\"", 0, JT_ERR_ESCAPE_16BIT, 1},
      {"\"\\ud83dx\"", 0, JT_ERR_ESCAPE_16BIT, 1},
      {"\"\\ud83d\\n\"", 0, JT_ERR_ESCAPE_16BIT, 1},
      {"\"\\ud83d\\ud83d\"", 0, JT_ERR_ESCAPE_16BIT, 1},
      {"\"\\ud83d\\u0041\"", 0, JT_ERR_ESCAPE_16BIT, 1},
      {"\"\\ude00\\ud83d\"", 0, JT_ERR_ESCAPE_16BIT, 1},
      {"\"\\ud83d\\ude0g\"", 0, JT_ERR_ESCAPE_CHAR, 1},
      {"\"\\ud83d", 0, JT_ERR_END, 1},
      {"\"\\ud83d\\", 0, JT_ERR_END, 1},
      {"[\"a\",\n\"\\udbff\"]", 0, JT_ERR_ESCAPE_16BIT, 2},
      {"{\"\\udc00\": 1}", 0, JT_ERR_ESCAPE_16BIT, 1},
      {"\"\\u0000\"", 0, JT_ERR_STRING_CHAR, 1},
      {"\"2\\u0000.9\"", 0, JT_ERR_STRING_CHAR, 1},
      {"{\"a\\u0000b\": 1}", 0, JT_ERR_STRING_CHAR, 1},
      {"\"\xc0\x80\"", RAW, JT_ERR_STRING_CHAR, 1}, // overlong NUL
      // comments
      {"[1 // c\n]", 0, JT_ERR_ARRAY_CHAR, 1},
      {"[// c\n1]", 0, JT_ERR_VALUE_TYPE, 1},
      {"[1 /* c */]", LINE, JT_ERR_ARRAY_CHAR, 1},
      {"[1 /* c", BLOCK, JT_ERR_END, 1},
      {"[1 // c", LINE, JT_ERR_END, 1},
      {"/", LINE, JT_ERR_END, 1},
      {"/x", LINE, JT_ERR_VALUE_TYPE, 1},
  };
  expectRefused(cases);
}

// Gives null after a failed parse, and Document accepts that. The check is an EXPECT because
// gtest's fatal macros need a function that returns void.
JtValue *parseOk(const std::string &text, int flags = 0) {
  JtValue *out = nullptr;
  EXPECT_EQ(parse(text, flags, &out), JT_OK) << text;
  return out;
}

TEST(JsonParser, ReadsAnArrayOfEveryScalar) {
  for (int flags : {0, JT_PARSE_NO_INDEX}) {
    Document doc(
        parseOk(" [ 1 , -2 , 3.5 , true , false , null , \"a\" ] ", flags));
    JtValue *array = doc.get();
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->type, JT_ARRAY);
    // The root is not the top of the tree: a storage node sits above it, and Document::storage
    // relies on that.
    EXPECT_EQ(array->parent->type, JT_STORAGE);
    ASSERT_EQ(jtChildCount(array), 7);
    const JtType types[] = {JT_INTEGER, JT_INTEGER, JT_REAL,  JT_BOOL,
                            JT_BOOL,    JT_NULL,    JT_STRING};
    int i = 0;
    JtValue *last = nullptr;
    for (JtValue *e = jtFirstChild(array); e; e = jtNextSibling(e), i++) {
      EXPECT_EQ(e->type, types[i]);
      EXPECT_EQ(e->index, i);
      EXPECT_EQ(e->parent, array);
      if (flags == 0)
        EXPECT_EQ(array->container->index[i], e);
      last = e;
    }
    EXPECT_EQ(i, 7);
    EXPECT_EQ(array->container->last, last);
    if (flags == JT_PARSE_NO_INDEX)
      EXPECT_EQ(array->container->index, nullptr);
    JtValue *e = jtFirstChild(array);
    EXPECT_EQ(jtGetInteger(e), 1);
    // The assignment moves on one element inside the assertion, which evaluates its argument once,
    // so these lines have to stay in array order.
    EXPECT_EQ(jtGetInteger(e = e->next), -2);
    EXPECT_EQ(jtGetReal(e = e->next), 3.5);
    EXPECT_EQ(jtGetBool(e = e->next), 1);
    EXPECT_EQ(jtGetBool(e = e->next), 0);
    e = e->next;
    EXPECT_STREQ(jtGetString(e = e->next), "a");
  }
}

TEST(JsonParser, EmptyContainersHaveNoIndex) {
  Document object(parseOk("{}"));
  EXPECT_EQ(object.get()->type, JT_OBJECT);
  EXPECT_EQ(jtChildCount(object.get()), 0);
  // No index is built for zero children, even without JT_PARSE_NO_INDEX, so code that reads index
  // has to check the count first.
  EXPECT_EQ(object.get()->container->index, nullptr);
  EXPECT_EQ(object.get()->container->first, nullptr);
  Document array(parseOk("[]"));
  EXPECT_EQ(array.get()->type, JT_ARRAY);
  EXPECT_EQ(jtChildCount(array.get()), 0);
  EXPECT_EQ(array.get()->container->index, nullptr);
}

TEST(JsonParser, ObjectsKeepListOrderAndIndexByKey) {
  Document doc(parseOk("{\"b\":1,\"a\":2,\"d\":3}"));
  JtValue *o = doc.get();
  JtValue *m = jtFirstChild(o);
  EXPECT_STREQ(m->key, "b");
  EXPECT_STREQ(m->next->key, "a");
  EXPECT_STREQ(m->next->next->key, "d");
  EXPECT_EQ(o->container->last, m->next->next);
  EXPECT_EQ(m->parent, o);
  // The index of an object is sorted by key while the list keeps the order of the text: b, a, d
  // there and a, b, d here.
  JtValue **index = o->container->index;
  ASSERT_NE(index, nullptr);
  EXPECT_STREQ(index[0]->key, "a");
  EXPECT_STREQ(index[1]->key, "b");
  EXPECT_STREQ(index[2]->key, "d");
  EXPECT_EQ(jtGetInteger(jtFind(o, ".d")), 3);
}

TEST(JsonParser, ReadsAFilterLikeDocumentWithPaths) {
  Document doc(parseOk("{\n  \"filetype\": \"KV7_COVERAGE_GAPS\",\n"
                       "  \"files\": [ { \"file\": \"a.c\", \"decisions\": "
                       "[ { \"id\": 4 } ] } ]\n}\n"));
  EXPECT_STREQ(jtGetString(jtFind(doc.get(), ".files[0].file")), "a.c");
  EXPECT_EQ(jtGetInteger(jtFind(doc.get(), ".files[0].decisions[0].id")), 4);
  // Empty brackets name the array itself, a lone dot names the value the search starts from, and a
  // dot with no key after it finds nothing.
  EXPECT_TRUE(jtIsArray(jtFind(doc.get(), ".files[]")));
  EXPECT_EQ(jtFind(doc.get(), ".files."), nullptr);
  EXPECT_EQ(jtFind(doc.get(), "."), doc.get());
}

TEST(JsonParser, KeysFollowTheKeyFlags) {
  Document bare(parseOk("{abc_1 : 1, Z9:2}", UNQUOTED));
  EXPECT_STREQ(jtFirstChild(bare.get())->key, "abc_1");
  EXPECT_STREQ(jtFirstChild(bare.get())->next->key, "Z9");
  Document single(parseOk("{'a\"b':1}", SINGLE));
  EXPECT_STREQ(jtFirstChild(single.get())->key, "a\"b");
  Document both(parseOk("{'x':1,y:2,\"z\":3}", SINGLE | UNQUOTED));
  EXPECT_EQ(jtGetInteger(jtFind(both.get(), ".y")), 2);
  EXPECT_EQ(jtGetInteger(jtFind(both.get(), ".x")), 1);
  // Single quotes never start a string value.
  JtValue *out = nullptr;
  EXPECT_EQ(parse("['a']", SINGLE, &out), JT_ERR_VALUE_TYPE);
}

TEST(JsonParser, DuplicateKeysStayInTheList) {
  // Both members are kept and counted. Which of the two a lookup returns is left open: the check
  // looks at the key, not at the value.
  Document doc(parseOk("{\"k\":1,\"k\":2}"));
  EXPECT_EQ(jtChildCount(doc.get()), 2);
  JtValue *found = jtFind(doc.get(), ".k");
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->key, "k");
}

TEST(JsonParser, StoresEscapesAsUtf8Bytes) {
  struct Case {
    std::string input;
    int flags;
    std::string stored;
  };
  const Case cases[] = {
      {"\"\\u00e9\"", 0, "\xc3\xa9"},
      {"\"\\u00E9\"", 0, "\xc3\xa9"},
      {"\"\\u0041\"", 0, "A"},
      {"\"\\u0080\\u07ff\"", 0, "\xc2\x80\xdf\xbf"},
      {"\"\\u20ac\"", 0, "\xe2\x82\xac"},
      {"\"\\u0001\"", 0, "\x01"},
      {"\"t\\ud83d\\ude00.c\"", 0, "t\xf0\x9f\x98\x80.c"},
      {"\"\\uD83D\\uDE00\"", 0, "\xf0\x9f\x98\x80"},
      {"\"a\\ud800\\udc00b\"", 0,
       "a\xf0\x90\x80\x80"
       "b"},                                         // U+10000
      {"\"\\udbff\\udfff\"", 0, "\xf4\x8f\xbf\xbf"}, // U+10FFFF
      {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", 0, "\"\\/\b\f\n\r\t"},
      {"\"it's\x7f\"", 0, "it's\x7f"},
      {"\"\xc3\xa9\"", RAW, "\xc3\xa9"},
      {"\"\xdf\xbf\"", RAW, "\xdf\xbf"},
      {"\"\xf0\x9f\x98\x80\"", RAW, "\xf0\x9f\x98\x80"},
      {"\"\xc1\x81\"", RAW, "A"},                // overlong, shortened
      {"\"\xed\xa0\x80\"", RAW, "\xed\xa0\x80"}, // encoded surrogate
  };
  for (const Case &c : cases) {
    Document doc(parseOk(c.input, c.flags));
    ASSERT_NE(doc.get(), nullptr) << c.input;
    EXPECT_EQ(doc.get()->type, JT_STRING);
    EXPECT_EQ(std::string(jtGetString(doc.get())), c.stored) << c.input;
  }
  // A key is read the same way, and found by the character's bytes.
  Document keyed(parseOk("{\"t\\ud83d\\ude00\": 1}"));
  EXPECT_STREQ(jtFirstChild(keyed.get())->key, "t\xf0\x9f\x98\x80");
  EXPECT_NE(jtFind(keyed.get(), ".t\xf0\x9f\x98\x80"), nullptr);
}

// Whatever the printer writes for a UTF-8 string reads back as that string:
// characters beyond the BMP go out as surrogate pairs.
TEST(JsonParser, ReadsBackWhatThePrinterWrites) {
  const char *texts[] = {
      "t\xf0\x9f\x98\x80.c", "\xc3\xa9\xe2\x82\xac", "\x01\x1f\x7f",
      "a\"b\\c/\t",          "\xf4\x8f\xbf\xbf",     "\xf0\x90\x80\x80",
  };
  for (const char *text : texts) {
    Document built;
    JtValue *value = nullptr;
    jtNewString(built.get(), &value, text);
    std::string written = printed(value, JT_PRINT_COMPACT);
    JtValue *out = nullptr;
    // Parsed without JT_PARSE_RAW_UTF8, so this succeeds only if the printer wrote bytes from 0x80
    // up as escapes.
    ASSERT_EQ(parse(written, 0, &out), JT_OK) << written;
    Document read(out);
    EXPECT_STREQ(jtGetString(read.get()), text) << written;
  }
}

TEST(JsonParser, ReadsNumbersInTheJsonGrammar) {
  struct Case {
    std::string input;
    JtType type;
    int64_t integer;
    double real;
  };
  // Integers outside 64 bits are clamped to INT64_MAX or INT64_MIN instead of failing. 4294967301
  // is 2^32 + 5, which would shrink to 5 in 32 bits. The fraction of 24 fives is expected back as
  // a shorter run and compared exactly, so the later digits are dropped, not rounded. The number
  // column that does not fit the type is 0 and not read.
  const Case cases[] = {
      {"0", JT_INTEGER, 0, 0},
      {"-0", JT_INTEGER, 0, 0},
      {"120", JT_INTEGER, 120, 0},
      {"-7", JT_INTEGER, -7, 0},
      {"4294967301", JT_INTEGER, 4294967301, 0},
      {"9223372036854775807", JT_INTEGER, INT64_MAX, 0},
      {"9999999999999999999999", JT_INTEGER, INT64_MAX, 0},
      {"-9999999999999999999999", JT_INTEGER, INT64_MIN, 0},
      {std::string(26, '1'), JT_INTEGER, INT64_MAX, 0},
      // An exponent makes a real even without a fraction.
      {"5E3", JT_REAL, 0, 5000.0},
      {"1e5", JT_REAL, 0, 100000.0},
      {"1e+5", JT_REAL, 0, 100000.0},
      {"-1e-5", JT_REAL, 0, -0.00001},
      {"0e0", JT_REAL, 0, 0.0},
      {"-0.5", JT_REAL, 0, -0.5},
      {"1.5e3", JT_REAL, 0, 1500.0},
      {"2.5E-1", JT_REAL, 0, 0.25},
      {"0." + std::string(24, '5'), JT_REAL, 0, 0.555555555555555},
      {"7 ", JT_INTEGER, 7, 0},
  };
  for (const Case &c : cases) {
    Document doc(parseOk(c.input));
    ASSERT_NE(doc.get(), nullptr) << c.input;
    ASSERT_EQ(doc.get()->type, c.type) << c.input;
    if (c.type == JT_INTEGER)
      EXPECT_EQ(jtGetInteger(doc.get()), c.integer) << c.input;
    else
      EXPECT_EQ(jtGetReal(doc.get()), c.real) << c.input;
  }
}

TEST(JsonParser, SkipsCommentsUnderTheirFlags) {
  struct Case {
    const char *input;
    int flags;
  };
  // Each input must read as [1,2]. The star that opens a block comment can't also close it, so in
  // the fourth input the slash right after it is part of the comment. A run of stars before the
  // closing slash still ends one.
  const Case cases[] = {
      {"[1, // one\n 2]", LINE},
      {"// lead\n[1,2]", LINE},
      {"[1 /* c **/ , 2 /**/]", BLOCK},
      {"/*/ still a comment */[1,2]", BLOCK},
      {"[1, /* a */ // b\n2]", LINE | BLOCK},
  };
  for (const Case &c : cases) {
    Document doc(parseOk(c.input, c.flags));
    ASSERT_NE(doc.get(), nullptr) << c.input;
    EXPECT_EQ(jtChildCount(doc.get()), 2) << c.input;
    EXPECT_EQ(jtGetInteger(jtArrayAt(doc.get(), 1)), 2) << c.input;
  }
}

TEST(JsonParser, RefusesTextAfterTheValue) {
  // The code depends on the value already complete: trailing text gives JT_ERR_OBJECT_CHAR after
  // an object, JT_ERR_ARRAY_CHAR after an array and JT_ERR_VALUE_TYPE after a scalar. A comment is
  // such text unless its flag is set, and an open block comment is a premature end.
  const FailureCase cases[] = {
      {"1 x", 0, JT_ERR_VALUE_TYPE, 1},
      {"7,", 0, JT_ERR_VALUE_TYPE, 1},
      {"truex", 0, JT_ERR_VALUE_TYPE, 1},
      {"falsey", 0, JT_ERR_VALUE_TYPE, 1},
      {"nullx", 0, JT_ERR_VALUE_TYPE, 1},
      {"\"s\"\"t\"", 0, JT_ERR_VALUE_TYPE, 1},
      {"{}garbage", 0, JT_ERR_OBJECT_CHAR, 1},
      {"{\"a\":1}\n\n}", 0, JT_ERR_OBJECT_CHAR, 3},
      {"[1] ]", 0, JT_ERR_ARRAY_CHAR, 1},
      {"[1] // c", 0, JT_ERR_ARRAY_CHAR, 1},
      {"[1] /x", LINE, JT_ERR_ARRAY_CHAR, 1},
      {"[1] /", LINE, JT_ERR_END, 1},
      {"[1] /* open", BLOCK, JT_ERR_END, 1},
  };
  expectRefused(cases);
}

TEST(JsonParser, WhiteSpaceAndAllowedCommentsMayFollowTheValue) {
  // A line comment may run into the end of the input here, after the complete value; inside an
  // array the same ending is JT_ERR_END.
  const std::pair<const char *, int> cases[] = {
      {"{} \n\t\r\n", 0},
      {"[] // end", LINE},
      {"[] /* end */ ", BLOCK},
      {"1 /* a */ // b\n", LINE | BLOCK},
  };
  for (const auto &c : cases) {
    Document doc(parseOk(c.first, c.second));
    EXPECT_NE(doc.get(), nullptr) << c.first;
  }
}

TEST(JsonParser, LastErrorLineSurvivesLaterSuccess) {
  JtValue *out = nullptr;
  EXPECT_EQ(parse("[\n1,\n?]", 0, &out), JT_ERR_VALUE_TYPE);
  EXPECT_EQ(jtLastErrorLine, 3);
  // Success leaves the old line in place, so jtLastErrorLine has a meaning only after a failure.
  EXPECT_EQ(parse("[1]", 0, &out), JT_OK);
  jtFreeRoot(out);
  EXPECT_EQ(jtLastErrorLine, 3);
}

TEST(JsonParser, ErrorTextsAreExact) {
  const char *texts[] = {
      "No Error",
      "End reached prematurely",
      "Value: Expected 'true'",
      "Value: Expected 'false'",
      "Value: Expected 'null'",
      "String: Expected \" as start of character sequence",
      "String: Character Sequence contains illegal character",
      "Number: Dot followed by dot",
      "Number: illegial +- character",
      "Number: Exponent followed by Exponent",
      "Array: Expected '['",
      "Array: ',' directly followed by ']'",
      "Value: Could not determine type of value",
      "Array: Illegal character",
      "Object: Expected '{'",
      "Object: Found ',' directly followed by '}'",
      "Object: Illegal character",
      "Object: Expected ':'",
      "FreeRoot: Root is NULL",
      "FreeRoot: Root has no parent (no storage node)",
      "FreeRoot: Not a root node",
      "Escape: Illegal character",
      "Escape: 16-bit character",
      "Key: Illegal character",
      "Number: number has too many characters",
  };
  // Codes run downward from 0, so the negated code is the index: -12 is texts[12].
  for (int code = 0; code >= -24; code--)
    EXPECT_STREQ(jtErrorText(code), texts[-code]) << code;
  EXPECT_STREQ(jtErrorText(5), "No Error");
  EXPECT_STREQ(jtErrorText(-25), "No Error");
  // INT32_MIN has no positive counterpart in 32 bits, so the range has to be checked before the
  // code is negated.
  EXPECT_STREQ(jtErrorText(INT32_MIN), "No Error");
}

TEST(JsonParser, ParseTextAddsAnUnattachedValueToADocument) {
  Document doc;
  JtValue *v = nullptr;
  // An arbitrary marker: jtParseText must leave the global line alone, on success and on failure.
  jtLastErrorLine = 77;
  ASSERT_EQ(jtParseText(doc.get(), &v, " {\"a\":[true]}"), JT_OK);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->type, JT_OBJECT);
  // The value is not linked into the tree, and the document's root stays as it was. A refused text
  // sets v back to null, so the earlier value can't be reached through it any more.
  EXPECT_EQ(v->parent, nullptr);
  EXPECT_EQ(jtGetBool(jtFind(v, ".a[0]")), 1);
  EXPECT_EQ(doc.get()->type, JT_NULL);

  EXPECT_EQ(jtParseText(doc.get(), &v, "[1,\n\n x]"), JT_ERR_VALUE_TYPE);
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(jtLastErrorLine, 77);
  EXPECT_EQ(jtParseText(doc.get(), &v, "[1] x"), JT_ERR_ARRAY_CHAR);
  EXPECT_EQ(v, nullptr);
}

// ---------------------------------------------------------------------------
// Nesting

std::string nested(int levels, bool objects) {
  // Two levels give [[0]] or {"a":{"a":0}}; the scalar in the middle is not counted as a level.
  std::string text;
  for (int i = 0; i < levels; i++)
    text += objects ? "{\"a\":" : "[";
  text += "0";
  for (int i = 0; i < levels; i++)
    text += objects ? "}" : "]";
  return text;
}

TEST(JsonParser, RefusesANestingBombCleanly) {
  JtValue *out = reinterpret_cast<JtValue *>(1);
  // The brackets are not closed, so JT_ERR_TOO_DEEP in place of JT_ERR_END shows that parsing
  // stopped at the bound and not at the end of the text.
  EXPECT_EQ(parse(std::string(100000, '['), 0, &out), JT_ERR_TOO_DEEP);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(jtLastErrorLine, 1);
  EXPECT_STREQ(jtErrorText(JT_ERR_TOO_DEEP), "Value: Nesting too deep");
}

TEST(JsonParser, AcceptsNestingUpToTheBound) {
  for (bool objects : {false, true}) {
    JtValue *out = nullptr;
    // The bound is inclusive and the same for arrays and objects; one more level fails and leaves
    // nothing to free.
    EXPECT_EQ(parse(nested(JT_PARSE_MAX_DEPTH, objects), 0, &out), JT_OK);
    jtFreeRoot(out);
    EXPECT_EQ(parse(nested(JT_PARSE_MAX_DEPTH + 1, objects), 0, &out),
              JT_ERR_TOO_DEEP);
  }
}

// ---------------------------------------------------------------------------
// Stream input

class JsonParseFile : public testing::Test {
protected:
  testsupport::TempDir dir;

  FILE *open(const std::string &content) {
    FILE *f = fopen(dir.write("input.json", content).c_str(), "rb");
    EXPECT_NE(f, nullptr);
    return f;
  }

  int parseFile(const std::string &content, JtValue **out, int flags = 0) {
    // The parser leaves the stream open, so it is closed here, before the caller looks at the
    // document. Values must not depend on the stream after that.
    FILE *f = open(content);
    int rc = jtParseFile(out, f, flags);
    fclose(f);
    return rc;
  }
};

TEST_F(JsonParseFile, ReadsANumberThatEndsTheFile) {
  JtValue *out = nullptr;
  // No byte follows the last digit, so the end of the stream has to finish the number instead of
  // failing it.
  ASSERT_EQ(parseFile("42", &out), JT_OK);
  EXPECT_EQ(out->type, JT_INTEGER);
  EXPECT_EQ(jtGetInteger(out), 42);
  jtFreeRoot(out);
  ASSERT_EQ(parseFile("1.5", &out), JT_OK);
  EXPECT_EQ(out->type, JT_REAL);
  EXPECT_EQ(jtGetReal(out), 1.5);
  jtFreeRoot(out);
}

TEST_F(JsonParseFile, ReadsADocumentMuchLargerThanTheBuffer) {
  std::string text = "[\n";
  const int entries = 3000;
  for (int i = 0; i < entries; i++) {
    text += "  {\"id\": " + std::to_string(i) + ", \"name\": \"entry " +
            std::to_string(i) + "\"}";
    text += i + 1 < entries ? ",\n" : "\n";
  }
  text += "]\n";
  // Guards the purpose of the test: with a much larger start capacity the text could fit without a
  // refill.
  ASSERT_GT(text.size(), 10u * JT_READER_START_CAPACITY);
  JtValue *out = nullptr;
  ASSERT_EQ(parseFile(text, &out), JT_OK);
  Document doc(out);
  ASSERT_EQ(jtChildCount(out), entries);
  for (int i : {0, 1, 1234, 2999}) {
    JtValue *entry = jtArrayAt(out, i);
    EXPECT_EQ(jtGetInteger(jtFind(entry, ".id")), i);
    EXPECT_EQ(std::string(jtGetString(jtFind(entry, ".name"))),
              "entry " + std::to_string(i));
  }
}

TEST_F(JsonParseFile, KeepsAStringLongerThanTheBufferWhole) {
  std::string content;
  for (int i = 0; i < 50000; i++)
    content += static_cast<char>('a' + i % 26);
  JtValue *out = nullptr;
  ASSERT_EQ(parseFile("  [\"" + content + "\", 7]", &out), JT_OK);
  Document doc(out);
  EXPECT_EQ(std::string(jtGetString(jtArrayAt(out, 0))), content);
  EXPECT_EQ(jtGetInteger(jtArrayAt(out, 1)), 7);
}

TEST_F(JsonParseFile, CountsLinesAcrossRefills) {
  std::string text = "[\n";
  for (int i = 0; i < 3000; i++)
    text += "1,\n";
  text += "x]";
  JtValue *out = reinterpret_cast<JtValue *>(1);
  EXPECT_EQ(parseFile(text, &out), JT_ERR_VALUE_TYPE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(jtLastErrorLine, 3002);
}

TEST_F(JsonParseFile, ReadsToTheEndOfTheStreamForTrailingText) {
  // Far more blank lines than the first buffer holds, then one stray byte.
  std::string blanks(3 * JT_READER_START_CAPACITY, '\n');
  JtValue *out = reinterpret_cast<JtValue *>(1);
  // The parser has to read on through the blanks to find the stray bracket, whose line is one more
  // than the number of line ends before it.
  EXPECT_EQ(parseFile("{}" + blanks + "}", &out), JT_ERR_OBJECT_CHAR);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(jtLastErrorLine, static_cast<int>(blanks.size()) + 1);
  ASSERT_EQ(parseFile("{}" + blanks, &out), JT_OK);
  jtFreeRoot(out);
}

TEST_F(JsonParseFile, WithoutOutTheDocumentIsOnlyChecked) {
  EXPECT_EQ(parseFile("{\"a\": [1, 2]}", nullptr), JT_OK);
  EXPECT_EQ(parseFile("{\"a\": [1, 2}", nullptr), JT_ERR_ARRAY_CHAR);
}

// The reader's buffer, observed through its fields. Byte i of the file is
// 'a' + i % 26.
class JsonReaderBuffer : public JsonParseFile {
protected:
  JtReader reader{};
  JtValue *root = nullptr;
  FILE *file = nullptr;

  void startWith(const std::string &content) {
    file = open(content);
    root = jtInitReader(&reader);
    reader.stream = file;
  }
  void start(int size) {
    std::string content;
    for (int i = 0; i < size; i++)
      content += static_cast<char>('a' + i % 26);
    startWith(content);
  }
  // A fatal failure in here leaves this helper, not the calling test, which then goes on with its
  // own checks.
  void readBytes(int n) {
    for (int i = 0; i < n; i++)
      ASSERT_GE(jtReadChar(&reader), 0);
  }
  void TearDown() override {
    // The tests use the reader without jtParseFile, so the buffer is freed here; it is null where
    // nothing was read, which free accepts. The file is closed before the fixture's directory is
    // destroyed.
    free(reader.buffer);
    jtFreeRoot(root);
    if (file)
      fclose(file);
  }
};

TEST_F(JsonReaderBuffer, InitReaderMakesAnEmptyDocument) {
  start(0);
  EXPECT_EQ(reader.target, root);
  EXPECT_EQ(root->type, 0);
  EXPECT_EQ(root->parent->type, JT_STORAGE);
  EXPECT_EQ(reader.storage, root->parent->storage);
  EXPECT_EQ(reader.allocator, &jtDefaultAllocator);
  EXPECT_EQ(reader.line, 0);
  EXPECT_EQ(reader.buffer, nullptr);
}

TEST_F(JsonReaderBuffer, FirstReadTakes4096BytesAndRefillsNearTheEnd) {
  start(30000);
  EXPECT_EQ(jtReadChar(&reader), 'a');
  EXPECT_EQ(reader.capacity, 9000);
  EXPECT_EQ(reader.length, 4096);
  // A read begun at 3968, with 128 bytes ahead, takes what is there; one begun at 3969, with 127
  // ahead, fetches another 4096 bytes first.
  readBytes(3968); // up to position 3969 = length - 127
  EXPECT_EQ(reader.position, 3969);
  EXPECT_EQ(reader.length, 4096);
  readBytes(1); // reading at length - 127 reads more
  EXPECT_EQ(reader.length, 8192);
  EXPECT_EQ(reader.endOfInput, 0);
  readBytes(8065 - 3970);
  EXPECT_EQ(reader.length, 8192);
  // Begins at 8065 = 8192 - 127. The reader keeps 16 bytes of the buffer free, so 792 more fit and
  // the length becomes 8984.
  readBytes(1); // bounded by the room left: 9000 - 16 - 8192
  EXPECT_EQ(reader.length, 8984);
  EXPECT_EQ(reader.capacity, 9000);
}

TEST_F(JsonReaderBuffer, GrowsNearTheEndKeepingBytesFromTheMark) {
  start(30000);
  readBytes(100);
  jtReaderCommit(&reader); // 100 is not beyond three quarters of 4096
  EXPECT_EQ(reader.mark, 100);
  EXPECT_EQ(reader.position, 100);
  readBytes(8745 - 100); // position 8745 = capacity - 255
  EXPECT_EQ(reader.capacity, 9000);
  // This read begins 255 bytes before the capacity, which is where growth sets in: 9000 becomes
  // 20048. The byte is j, as 8745 % 26 is 9.
  EXPECT_EQ(jtReadChar(&reader), 'a' + 8745 % 26);
  EXPECT_EQ(reader.capacity, 9000 * 2 + 2048);
  EXPECT_EQ(reader.position, 8746);
  // Bytes from the mark on keep their offsets through the growth. Those before 100 were given up
  // by the commit and are not checked.
  for (int i = 100; i < 8746; i++)
    ASSERT_EQ(reader.buffer[i], 'a' + i % 26) << i;
}

TEST_F(JsonReaderBuffer, CommitCompactsOnceThreeQuartersAreConsumed) {
  start(30000);
  readBytes(3072);
  jtReaderCommit(&reader); // 3072 is not beyond 4096 * 3 / 4
  EXPECT_EQ(reader.position, 3072);
  EXPECT_EQ(reader.mark, 3072);
  readBytes(1);
  // At 3073 the commit moves the 1023 unread bytes to the front, so position and mark return to 0
  // while the next byte is still the one at file offset 3073.
  jtReaderCommit(&reader);
  EXPECT_EQ(reader.position, 0);
  EXPECT_EQ(reader.mark, 0);
  EXPECT_EQ(reader.length, 4096 - 3073);
  EXPECT_EQ(jtReadChar(&reader), 'a' + 3073 % 26);
}

TEST_F(JsonReaderBuffer, ShortReadEndsTheInputAndStopsCompaction) {
  start(3);
  readBytes(3);
  EXPECT_EQ(reader.endOfInput, 1);
  EXPECT_EQ(reader.length, 3);
  EXPECT_EQ(jtReadChar(&reader), JT_ERR_END);
  // Position 3 is beyond three quarters of the length 3, but after the end of the input nothing is
  // moved and the mark just follows the position.
  jtReaderCommit(&reader);
  EXPECT_EQ(reader.position, 3);
  EXPECT_EQ(reader.mark, 3);
}

TEST_F(JsonReaderBuffer, EnsureBytesReadsWhatIsMissing) {
  start(10);
  // Looks ahead without consuming, so the position stays at 0. Asking for 11 of 10 bytes is an
  // error, not a partial success.
  EXPECT_EQ(jtEnsureBytes(&reader, 10), 0);
  EXPECT_EQ(reader.length, 10);
  EXPECT_EQ(reader.position, 0);
  EXPECT_EQ(jtEnsureBytes(&reader, 11), JT_ERR_END);
}

TEST_F(JsonReaderBuffer, LineCounterFollowsLineEnds) {
  startWith("a\nb\n\nc");
  while (jtReadChar(&reader) >= 0) {
  }
  EXPECT_EQ(reader.line, 3);
}

TEST(JsonEncodeUtf8, GivesTheShortestForm) {
  struct Case {
    int32_t codePoint;
    std::string bytes;
  };
  // Values on both sides of each length change: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF and
  // 0x10000. NUL takes one byte and needs the counted constructor, because a plain "\0" literal
  // would become an empty string.
  const Case cases[] = {
      {0, std::string(1, '\0')},
      {0x41, "A"},
      {0x7F, "\x7f"},
      {0x80, "\xc2\x80"},
      {0xE9, "\xc3\xa9"},
      {0x7FF, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},
      {0x20AC, "\xe2\x82\xac"},
      {0xFFFF, "\xef\xbf\xbf"},
      {0x10000, "\xf0\x90\x80\x80"},
      {0x1F600, "\xf0\x9f\x98\x80"},
      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
  };
  for (const Case &c : cases) {
    char out[4];
    int count = 0;
    EXPECT_EQ(jtEncodeUtf8(out, &count, c.codePoint), JT_OK);
    EXPECT_EQ(std::string(out, static_cast<size_t>(count)), c.bytes);
    // A null buffer asks for the length alone, so a caller can size its storage first.
    EXPECT_EQ(jtEncodeUtf8(nullptr, &count, c.codePoint), JT_OK);
    EXPECT_EQ(count, static_cast<int>(c.bytes.size()));
  }
  int count = 0;
  EXPECT_EQ(jtEncodeUtf8(nullptr, &count, -1), JT_ERR_STRING_CHAR);
  EXPECT_EQ(jtEncodeUtf8(nullptr, &count, 0x110000), JT_ERR_STRING_CHAR);
}

} // namespace
