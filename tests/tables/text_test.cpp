// Lines of cell texts, UTF-8 decoding and display widths, and the text
// layer's string and case helpers.
#include "table_test_support.h"

#include <cstring>
#include <string>

namespace {

// Stores the text while the buffer is still byte text and sets the type afterwards, so a test can
// give a type that is neither byte nor UTF-8 text, such as the 2 in the next test. The caller must
// release the buffer with ttFreeStringBuffer.
TtStringBuffer *bufferWith(const char *text, int32_t type) {
  TtStringBuffer *buffer = ttNewStringBuffer(1, TT_BYTE_TEXT);
  EXPECT_EQ(TT_OK, ttSetBufferText(buffer, text));
  buffer->type = type;
  return buffer;
}

// A text has one line more than it has line feeds, so "a\nbc\n" has 3, but an empty text has 0.
// The type picks the unit of width: in "é\n中文" the second line is 2 * 3 = 6 bytes or 2 * 2 = 4
// columns. A type of neither kind counts as no lines.
TEST(Lines, CountAndWidestLine) {
  struct Case {
    const char *text;
    int32_t type;
    size_t lines, widest;
  } cases[] = {
      {"a\nbc\n", TT_BYTE_TEXT, 3, 2}, {"", TT_BYTE_TEXT, 0, 0},
      {"abc", TT_BYTE_TEXT, 1, 3},     {"\n", TT_BYTE_TEXT, 2, 0},
      {"é\n中文", TT_BYTE_TEXT, 2, 6}, // bytes
      {"é\n中文", TT_UTF8_TEXT, 2, 4}, // display columns
      {"x\n\n", TT_UTF8_TEXT, 3, 1},   {"abc", 2, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " type " + std::to_string(c.type));
    TtStringBuffer *buffer = bufferWith(c.text, c.type);
    EXPECT_EQ(c.lines, ttLineCount(buffer));
    EXPECT_EQ(c.widest, ttWidestLine(buffer));
    ttFreeStringBuffer(buffer);
  }
  EXPECT_EQ(0u, ttLineCount(nullptr));
  EXPECT_EQ(0u, ttWidestLine(nullptr));
}

TEST(Lines, Bounds) {
  struct Case {
    const char *text;
    size_t k;
    const char *line; // null: no such line
  } cases[] = {
      {"ab\ncd", 0, "ab"}, {"ab\ncd", 1, "cd"}, {"ab\ncd", 2, nullptr},
      {"a\n", 1, ""},      {"", 0, ""},         {"中\n文", 1, "文"},
  };
  for (const Case &c : cases) {
    for (auto bounds : {ttLineBounds, ttUtf8LineBounds}) {
      // Starting from a non-null address shows that the nulls expected for a missing line were
      // written by the call. The address is never read.
      const char *begin = reinterpret_cast<const char *>(1);
      const char *end = begin;
      bounds(c.text, c.k, &begin, &end);
      if (!c.line) {
        EXPECT_EQ(nullptr, begin);
        EXPECT_EQ(nullptr, end);
        continue;
      }
      // Tells an empty line from a missing one: the string comparison below could not, since a
      // null range would also give "".
      ASSERT_NE(nullptr, begin);
      EXPECT_EQ(c.line, std::string(begin, end)) << c.text << " " << c.k;
    }
  }
  const char *begin, *end;
  ttLineBounds(nullptr, 0, &begin, &end);
  EXPECT_EQ(nullptr, begin);
}

TEST(Lines, Utf8LinesEndOnlyAtCharacterStarts) {
  // The lead byte 0xE4 claims the line-feed byte as part of its character.
  const char text[] = "\xE4\n\x80z\nw";
  TtStringBuffer *buffer = bufferWith(text, TT_UTF8_TEXT);
  // E4 0A 80 is taken as one three-byte character, which leaves z, one line feed and w: two lines.
  EXPECT_EQ(2u, ttLineCount(buffer));
  // Only the type changes, not the bytes; now both line feeds end a line.
  buffer->type = TT_BYTE_TEXT;
  EXPECT_EQ(3u, ttLineCount(buffer));
  ttFreeStringBuffer(buffer);
}

// Many rows sit on either side of a range's edge, such as 0x115F (2) and 0x1160 (1), or 0x3FFFD
// (2) and 0x3FFFE (1), so a bound moved by one fails here. 0x1F600 counts one column, which the
// sums in LengthAndWidth rely on.
TEST(Utf8, CodePointWidths) {
  struct Case {
    uint32_t codePoint;
    size_t width;
  } cases[] = {
      {0, 0},       {'a', 1},     {0xE9, 1},    {0x10FF, 1},  {0x1100, 2},
      {0x115F, 2},  {0x1160, 1},  {0x11A3, 2},  {0x2329, 2},  {0x2E9A, 1},
      {0x3000, 2},  {0x303F, 1},  {0x4E2D, 2},  {0xAC00, 2},  {0xD7A4, 1},
      {0xFE52, 2},  {0xFE53, 1},  {0xFE66, 2},  {0xFE67, 1},  {0xFE68, 2},
      {0xFE6B, 2},  {0xFE6C, 1},  {0xFF01, 2},  {0xFF61, 1},  {0x1F200, 2},
      {0x1F203, 1}, {0x1F600, 1}, {0x20000, 2}, {0x3FFFD, 2}, {0x3FFFE, 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.width, ttCodePointWidth(c.codePoint))
        << std::hex << c.codePoint;
}

// The lead byte alone sets the length. C3 29 gives (0xC3 & 0x1F) << 6 = 0xC0, plus 0x29 & 0x3F =
// 0x29, which is 0xE9. A byte that cannot lead a sequence, such as 0xFF or 0x80, stands for itself
// with length 1.
TEST(Utf8, DecodeByLeadByte) {
  struct Case {
    const char *text;
    uint32_t codePoint;
    size_t length;
  } cases[] = {
      {"a", 'a', 1},
      {"é", 0xE9, 2},
      {"中", 0x4E2D, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xC3\x29", 0xE9, 2}, // continuation bytes are not checked
      {"\xFF", 0xFF, 1},
      {"\x80", 0x80, 1},
      {"\xE4\xB8", 0, 2}, // cut short by the NUL: the end of the text
      {"", 0, 0},
  };
  for (const Case &c : cases) {
    // A start value that no row expects, so the 0 of an empty or cut text must come from the call.
    uint32_t codePoint = 12345;
    const char *next = ttUtf8Decode(c.text, &codePoint);
    EXPECT_EQ(c.codePoint, codePoint) << c.text;
    EXPECT_EQ(c.length, static_cast<size_t>(next - c.text)) << c.text;
  }
}

// The length counts characters: the second row has four, of widths 1 + 1 + 2 + 1 = 5. C0 80
// decodes to code point 0, which still counts as a character but stops the width, hence 3 and 1.
TEST(Utf8, LengthAndWidth) {
  struct Case {
    const char *text;
    size_t length, width;
  } cases[] = {
      {"", 0, 0},
      {"a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", 4, 5},
      {"a\xE4\xB8", 1, 1}, // a cut sequence ends the text
      {"\xFF\xFE", 2, 2},
      {"a\xC0\x80"
       "b",
       3, 1}, // code point 0 ends the width
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.length, ttUtf8Length(c.text)) << c.text;
    EXPECT_EQ(c.width, ttUtf8Width(c.text)) << c.text;
  }
}

// Returning 0 accepts the call, and the stored width is used as the result.
int fixedWidth(const char *, const char *, size_t *width) {
  *width = 42;
  return 0;
}

// A non-zero return hands the range back to the built-in widths; the 99 stored here must then not
// show up in the result.
int declines(const char *, const char *, size_t *width) {
  *width = 99;
  return 1;
}

TEST(Utf8, RangeWidth) {
  const char text[] = "中文x";
  EXPECT_EQ(5u, ttUtf8RangeWidth(text, text + std::strlen(text)));
  // Four bytes are all of 中 (2 columns) and the first byte of 文, which adds nothing.
  EXPECT_EQ(2u, ttUtf8RangeWidth(text, text + 4)); // half of 文 is cut off
  EXPECT_EQ(0u, ttUtf8RangeWidth(text, text));
  ttSetWidthFunction(fixedWidth);
  EXPECT_EQ(42u, ttUtf8RangeWidth(text, text + 3));
  ttSetWidthFunction(declines);
  EXPECT_EQ(2u, ttUtf8RangeWidth(text, text + 3));
  // The width function is shared by the whole program, so it must be reset or later tests would
  // measure with it. The checks above are EXPECTs, which do not leave the test early and skip this
  // line.
  ttSetWidthFunction(nullptr);
}

// Byte offsets in the text: a 0, é 1, | 3, 中 4, | 7, b 8 and the NUL 9. Searching for code point 0
// therefore finds the terminator at 9.
TEST(Utf8, FindAtCharacterStarts) {
  const char text[] = "a\xC3\xA9|\xE4\xB8\xAD|b";
  struct Case {
    uint32_t codePoint;
    long first, last; // offsets, -1 for none
  } cases[] = {
      {'|', 3, 7},   {0xE9, 1, 1}, {0x4E2D, 4, 4},
      {'z', -1, -1}, {0, 9, 9},    {0x110000, -1, -1},
  };
  for (const Case &c : cases) {
    const char *first = ttUtf8FindChar(text, c.codePoint);
    const char *last = ttUtf8FindLastChar(text, c.codePoint);
    EXPECT_EQ(c.first, first ? first - text : -1) << c.codePoint;
    EXPECT_EQ(c.last, last ? last - text : -1) << c.codePoint;
  }
  // The bytes B8 AD occur inside 中 but not at a character start.
  EXPECT_EQ(nullptr, ttUtf8Find(text, "\xB8\xAD"));
  EXPECT_EQ(text + 4, ttUtf8Find(text, "\xE4\xB8\xAD|"));
  EXPECT_EQ(text, ttUtf8Find(text, ""));
}

// The spans count characters, not bytes: éé is four bytes long but gives 2. ttUtf8FindAny returns
// a pointer into the text instead.
TEST(Utf8, SpansOverSetsOfCharacters) {
  EXPECT_EQ(2u, ttUtf8Span("ééab", "é"));
  EXPECT_EQ(3u, ttUtf8Span("ééab", "aé"));
  EXPECT_EQ(0u, ttUtf8Span("xé", "é"));
  EXPECT_EQ(2u, ttUtf8SpanNot("ab中é", "é中"));
  EXPECT_EQ(3u, ttUtf8SpanNot("abc", "é"));
  const char text[] = "ab中é";
  EXPECT_EQ(text + 2, ttUtf8FindAny(text, "é中"));
  EXPECT_EQ(nullptr, ttUtf8FindAny(text, "xyz"));
}

// The result points at the start of the first ill-formed sequence, not at the byte that breaks it:
// "a\xC3\x28" gives 1, not 2. This is stricter than ttUtf8Decode, which accepts unchecked
// continuation bytes.
TEST(Utf8, Validity) {
  struct Case {
    const char *text;
    long invalidAt; // -1: valid
  } cases[] = {
      {"abc", -1},
      {"é中\xF0\x9F\x98\x80", -1},
      {"\xF4\x8F\xBF\xBF", -1},    // the last code point
      {"a\xC3\x28", 1},            // bad continuation
      {"\xC0\xAF", 0},             // overlong
      {"\xE0\x80\x80", 0},         // overlong
      {"\xED\xA0\x80", 0},         // surrogate
      {"\xF4\x90\x80\x80", 0},     // above 0x10FFFF
      {"ab\xE4\xB8", 2},           // cut short
      {"\x80", 0},                 // lone continuation
      {"\xF8\x88\x80\x80\x80", 0}, // five-byte form
  };
  for (const Case &c : cases) {
    const char *bad = ttUtf8Invalid(c.text);
    EXPECT_EQ(c.invalidAt, bad ? bad - c.text : -1) << c.text;
  }
}

TEST(Utf8, Encoding) {
  struct Case {
    uint32_t codePoint;
    size_t length;
    const char *bytes;
  } cases[] = {
      {0x41, 1, "A"},
      {0x7F, 1, "\x7F"},
      {0x80, 2, "\xC2\x80"},
      {0x7FF, 2, "\xDF\xBF"},
      {0x800, 3, "\xE0\xA0\x80"},
      {0x20AC, 3, "\xE2\x82\xAC"},
      {0xFFFF, 3, "\xEF\xBF\xBF"},
      {0x10000, 4, "\xF0\x90\x80\x80"},
      {0x10FFFF, 4, "\xF4\x8F\xBF\xBF"},
      {0x110000, 0, ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.length, ttUtf8EncodedLength(c.codePoint));
    // The z filling shows a missing terminator: without it "A" would read as "Azzzzzz".
    char out[8] = "zzzzzzz";
    EXPECT_EQ(c.length, ttUtf8Encode(c.codePoint, out, sizeof out));
    if (c.length)
      EXPECT_STREQ(c.bytes, out);
  }
  char small[3] = "zz";
  // 0x20AC takes three bytes and a NUL, one more than the buffer holds. The call gives 0 and
  // leaves the buffer as it was.
  EXPECT_EQ(0u, ttUtf8Encode(0x20AC, small, sizeof small));
  EXPECT_STREQ("zz", small);
}

// Mappings go from one code point to one code point and need not reverse: 0x3C2 goes up to 0x3A3,
// which goes down to 0x3C3. The title-case 0x1C5 changes both ways.
TEST(Case, SimpleMappings) {
  struct Case {
    uint32_t codePoint, lower, upper;
  } cases[] = {
      {'A', 'a', 'A'},       {'z', 'z', 'Z'},       {'1', '1', '1'},
      {0xC9, 0xE9, 0xC9},    {0xE9, 0xE9, 0xC9},    {0xD7, 0xD7, 0xD7},
      {0xDF, 0xDF, 0xDF},    {0xFF, 0xFF, 0x178},   {0x178, 0xFF, 0x178},
      {0x100, 0x101, 0x100}, {0x130, 'i', 0x130},   {0x131, 0x131, 'I'},
      {0x17F, 0x17F, 'S'},   {0x1C4, 0x1C6, 0x1C4}, {0x1C5, 0x1C6, 0x1C4},
      {0x3A3, 0x3C3, 0x3A3}, {0x3C2, 0x3C2, 0x3A3}, {0xB5, 0xB5, 0x39C},
      {0x416, 0x416, 0x416}, // Cyrillic is not mapped
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.lower, ttToLower(c.codePoint)) << std::hex << c.codePoint;
    EXPECT_EQ(c.upper, ttToUpper(c.codePoint)) << std::hex << c.codePoint;
  }
  EXPECT_TRUE(ttIsUpper('Q'));
  EXPECT_FALSE(ttIsLower('Q'));
  EXPECT_TRUE(ttIsLower(0x3B1));
  EXPECT_FALSE(ttIsUpper('7'));
  EXPECT_FALSE(ttIsLower('7'));
}

// Conversion happens in the caller's memory, so a character may shrink but not grow. C3 29 would
// decode to é, yet it is kept because it is ill-formed.
TEST(Case, TextsInPlace) {
  struct Case {
    const char *text, *lower, *upper;
  } cases[] = {
      {"ÀBç Ωx", "àbç ωx", "ÀBÇ ΩX"},
      {"İı", "iı", "İI"}, // both may shrink to one byte
      {"Ⱥ", "Ⱥ", "Ⱥ"},    // its lower case needs three bytes: kept
      {"a\xC3\x29Z", "a\xC3\x29z", "A\xC3\x29Z"}, // ill-formed bytes kept
  };
  for (const Case &c : cases) {
    std::string lower = c.text, upper = c.text;
    ttUtf8ToLower(lower.data());
    ttUtf8ToUpper(upper.data());
    // Compared as C strings because a shrunken text ends before the std::string's unchanged size.
    EXPECT_STREQ(c.lower, lower.c_str()) << c.text;
    EXPECT_STREQ(c.upper, upper.c_str()) << c.text;
  }
}

TEST(Case, ComparisonAndSearch) {
  EXPECT_EQ(0, ttUtf8CaseCompare("ÉCOLE", "école"));
  EXPECT_LT(ttUtf8CaseCompare("abc", "ABD"), 0);
  EXPECT_GT(ttUtf8CaseCompare("abcd", "ABC"), 0);
  EXPECT_EQ(0, ttUtf8CaseCompareN("abcX", "ABCy", 3));
  EXPECT_NE(0, ttUtf8CaseCompareN("abcX", "ABCy", 4));
  const char text[] = "Hello WÖRLD";
  // The offset is in bytes; "Hello " takes six.
  EXPECT_EQ(text + 6, ttUtf8CaseFind(text, "wö"));
  EXPECT_EQ(nullptr, ttUtf8CaseFind(text, "wx"));
  EXPECT_EQ(text, ttUtf8CaseFind(text, ""));
}

TEST(ByteStrings, Helpers) {
  char buffer[16] = "ab";
  EXPECT_STREQ("abcd", ttStrAppend(buffer, "cd"));
  EXPECT_STREQ("abcdef", ttStrAppendN(buffer, "efgh", 2));
  EXPECT_EQ(0, ttStrCompare("abc", "abc"));
  EXPECT_LT(ttStrCompare("abc", "abd"), 0);
  EXPECT_EQ(0, ttStrCompareN("abcX", "abcY", 3));
  EXPECT_STREQ("xyz", ttStrCopy(buffer, "xyz"));
  // The field is 5 bytes: "ab" is padded with three NULs, and the sixth byte must keep its x.
  char padded[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  ttStrCopyN(padded, "ab", 5);
  EXPECT_EQ(0, std::memcmp("ab\0\0\0x", padded, 6));
  char *copy = ttStrDupN("abcdef", 3);
  ASSERT_NE(nullptr, copy);
  EXPECT_STREQ("abc", copy);
  ttFree(copy);
  // A limit beyond the end copies just the text up to its NUL.
  copy = ttStrDupN("ab", 10);
  EXPECT_STREQ("ab", copy);
  ttFree(copy);
}

} // namespace
