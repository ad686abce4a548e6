// UTF-8 characters, display widths and the lines of cell texts.
#include "tables/internal.h"

#include <cstring>

namespace {

// Optional replacement for the built-in width measure, null when none is set. ttUtf8RangeWidth
// consults it, and through that ttWidestLine for UTF-8 buffers; ttUtf8Width and ttCodePointWidth
// ignore it.
TtWidthFunction widthFunction = nullptr;

// Takes the length from the high bits alone: 0xE2 & 0xF0 is 0xE0, so 3. Stray continuation bytes
// and leads from 0xF8 up count as one byte, which keeps a walk moving through malformed text.
size_t leadLength(unsigned char lead) {
  if ((lead & 0xF8) == 0xF0)
    return 4;
  if ((lead & 0xF0) == 0xE0)
    return 3;
  if ((lead & 0xE0) == 0xC0)
    return 2;
  return 1;
}

// Length of the character at text, or 0 at the end of the text: at its NUL
// or at a sequence cut short by the NUL or by limit (when given).
size_t characterLength(const char *text, const char *limit) {
  auto *bytes = reinterpret_cast<const unsigned char *>(text);
  if (bytes[0] == 0)
    return 0;
  size_t length = leadLength(bytes[0]);
  // Must come before the loop below, which would otherwise read bytes beyond limit.
  if (limit && length > static_cast<size_t>(limit - text))
    return 0;
  // Looks just for a NUL, so that no step jumps over the terminator. Continuation bytes are not
  // checked: C3 41 passes as one character of two bytes.
  for (size_t i = 1; i < length; ++i)
    if (bytes[i] == 0)
      return 0;
  return length;
}

// Expects a length from characterLength, so that all the bytes exist. C3 A9 gives 0x03 << 6 | 0x29
// = 0xE9. Overlong forms and values above 0x10FFFF are not rejected here; a stray byte yields its
// own value.
uint32_t decodeCharacter(const unsigned char *bytes, size_t length) {
  switch (length) {
  case 4:
    return (bytes[0] & 0x07u) << 18 | (bytes[1] & 0x3Fu) << 12 |
           (bytes[2] & 0x3Fu) << 6 | (bytes[3] & 0x3Fu);
  case 3:
    return (bytes[0] & 0x0Fu) << 12 | (bytes[1] & 0x3Fu) << 6 |
           (bytes[2] & 0x3Fu);
  case 2:
    return (bytes[0] & 0x1Fu) << 6 | (bytes[1] & 0x3Fu);
  default:
    return bytes[0];
  }
}

// Width up to the first code point 0, the NUL or limit (when given).
size_t measure(const char *text, const char *limit) {
  size_t width = 0;
  while (!limit || text < limit) {
    size_t length = characterLength(text, limit);
    if (length == 0)
      break;
    uint32_t codePoint =
        decodeCharacter(reinterpret_cast<const unsigned char *>(text), length);
    // Still needed after the length test: C0 80 is two nonzero bytes but decodes to 0.
    if (codePoint == 0)
      break;
    width += ttCodePointWidth(codePoint);
    text += length;
  }
  return width;
}

// Both ends are inclusive.
struct Range {
  uint32_t first, last;
};

// East Asian wide and fullwidth characters.
constexpr Range wideRanges[] = {
    {0x1100, 0x115F},   {0x11A3, 0x11A7},   {0x11FA, 0x11FF},
    {0x2329, 0x232A},   {0x2E80, 0x2E99},   {0x2E9B, 0x2EF3},
    {0x2F00, 0x2FD5},   {0x2FF0, 0x2FFB},   {0x3000, 0x303E},
    {0x3041, 0x3096},   {0x3099, 0x30FF},   {0x3105, 0x312D},
    {0x3131, 0x318E},   {0x3190, 0x31BA},   {0x31C0, 0x31E3},
    {0x31F0, 0x321E},   {0x3220, 0x3247},   {0x3250, 0x32FE},
    {0x3300, 0x4DBF},   {0x4E00, 0xA48C},   {0xA490, 0xA4C6},
    {0xA960, 0xA97C},   {0xAC00, 0xD7A3},   {0xD7B0, 0xD7C6},
    {0xD7CB, 0xD7FB},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE52},   {0xFE54, 0xFE66},   {0xFE68, 0xFE6B},
    {0xFF01, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1B000, 0x1B001},
    {0x1F200, 0x1F202}, {0x1F210, 0x1F23A}, {0x1F240, 0x1F248},
    {0x1F250, 0x1F251}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

using LineEndFinder = const char *(*)(const char *text);

const char *byteLineEnd(const char *text) { return std::strchr(text, '\n'); }

// Steps by whole characters, so a newline byte swallowed by a malformed sequence such as C3 0A is
// not a line end here, though byteLineEnd finds it.
const char *utf8LineEnd(const char *text) { return ttUtf8FindChar(text, '\n'); }

// Counts newlines plus one, so "a\n" has two lines, the second empty; an empty text has none.
size_t countLines(const char *text, LineEndFinder findEnd) {
  if (!text || !*text)
    return 0;
  size_t lines = 1;
  for (const char *end; (end = findEnd(text)); text = end + 1)
    ++lines;
  return lines;
}

void lineBounds(const char *text, size_t k, const char **begin,
                const char **end, LineEndFinder findEnd) {
  *begin = *end = nullptr;
  if (!text)
    return;
  for (size_t i = 0; i < k; ++i) {
    const char *lineEnd = findEnd(text);
    if (!lineEnd)
      return;
    text = lineEnd + 1;
  }
  const char *lineEnd = findEnd(text);
  *begin = text;
  *end = lineEnd ? lineEnd : text + std::strlen(text);
}

} // namespace

size_t ttUtf8Length(const char *text) {
  if (!text)
    return 0;
  size_t count = 0;
  for (size_t length; (length = characterLength(text, nullptr)); text += length)
    ++count;
  return count;
}

// Returns the position after the character. At the NUL it returns text itself with code point 0,
// so a loop must test for the end or it stands still.
const char *ttUtf8Decode(const char *text, uint32_t *codePoint) {
  uint32_t ignored;
  if (!codePoint)
    codePoint = &ignored;
  *codePoint = 0;
  if (!text)
    return nullptr;
  size_t length = characterLength(text, nullptr);
  // For a sequence cut short by the NUL this skips the leftover bytes, so the caller lands on the
  // terminator.
  if (length == 0)
    return text + std::strlen(text);
  *codePoint =
      decodeCharacter(reinterpret_cast<const unsigned char *>(text), length);
  return text + length;
}

size_t ttCodePointWidth(uint32_t codePoint) {
  if (codePoint == 0)
    return 0;
  // Shortcut for common text; it relies on wideRanges starting at 0x1100, and a range added below
  // that would not be reached.
  if (codePoint < 0x1100)
    return 1;
  for (const Range &range : wideRanges)
    if (codePoint >= range.first && codePoint <= range.last)
      return 2;
  return 1;
}

size_t ttUtf8Width(const char *text) {
  return text ? measure(text, nullptr) : 0;
}

// Accepts a range inside a longer text. A character that end cuts apart adds no width in the
// built-in measure, nor does anything after it.
size_t ttUtf8RangeWidth(const char *begin, const char *end) {
  if (!begin || !end || end < begin)
    return 0;
  if (widthFunction) {
    size_t width = 0;
    // A result of 0 means that width was filled in; any other result falls back to the built-in
    // measure.
    if (widthFunction(begin, end, &width) == 0)
      return width;
  }
  size_t length = static_cast<size_t>(end - begin);
  auto *copy = static_cast<char *>(ttMalloc(length + 1));
  if (!copy)
    return measure(begin, end); // same answer, without the copy
  std::memcpy(copy, begin, length);
  copy[length] = '\0';
  size_t width = ttUtf8Width(copy);
  ttRelease(copy);
  return width;
}

// Null restores the built-in measure. The setting is shared by all later callers.
void ttSetWidthFunction(TtWidthFunction function) { widthFunction = function; }

// ---------------------------------------------------------------------------

size_t ttUtf8EncodedLength(uint32_t codePoint) {
  if (codePoint < 0x80)
    return 1;
  if (codePoint < 0x800)
    return 2;
  if (codePoint < 0x10000)
    return 3;
  if (codePoint <= 0x10FFFF)
    return 4;
  // Beyond the last Unicode code point; ttUtf8Encode passes this 0 on as its failure result.
  return 0;
}

// Writes the character and a NUL, so size must be at least the encoded length + 1 and five bytes
// always suffice. The result excludes the NUL; 0 means failure with nothing written. Code point 0
// succeeds with length 1.
size_t ttUtf8Encode(uint32_t codePoint, char *out, size_t size) {
  size_t length = ttUtf8EncodedLength(codePoint);
  if (length == 0 || !out || size < length + 1)
    return 0;
  auto *bytes = reinterpret_cast<unsigned char *>(out);
  static constexpr unsigned char leads[] = {0, 0x00, 0xC0, 0xE0, 0xF0};
  // Fills from the last byte backwards, six bits at a time, leaving the lead's bits in codePoint.
  // For 0x20AC this stores AC, then 82, and the remaining 2 joins leads[3] to give E2.
  for (size_t i = length - 1; i > 0; --i) {
    bytes[i] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
    codePoint >>= 6;
  }
  bytes[0] = static_cast<unsigned char>(leads[length] | codePoint);
  bytes[length] = 0;
  return length;
}

// Advances by whole characters, so a match cannot begin on a continuation byte inside a character.
// Empty bytes match at text itself.
const char *ttUtf8Find(const char *text, const char *bytes) {
  if (!text || !bytes)
    return nullptr;
  size_t length = std::strlen(bytes);
  while (true) {
    if (std::strncmp(text, bytes, length) == 0)
      return text;
    if (*text == '\0')
      return nullptr;
    size_t step = characterLength(text, nullptr);
    if (step == 0)
      return nullptr;
    text += step;
  }
}

const char *ttUtf8FindChar(const char *text, uint32_t codePoint) {
  if (!text)
    return nullptr;
  // As with strchr, searching for 0 finds the terminator.
  if (codePoint == 0)
    return text + std::strlen(text);
  char bytes[5];
  if (ttUtf8Encode(codePoint, bytes, sizeof bytes) == 0)
    return nullptr;
  return ttUtf8Find(text, bytes);
}

const char *ttUtf8FindLastChar(const char *text, uint32_t codePoint) {
  const char *last = nullptr;
  for (const char *found = ttUtf8FindChar(text, codePoint); found;
       found = ttUtf8FindChar(ttUtf8Decode(found, nullptr), codePoint)) {
    last = found;
    // Decoding at the NUL returns the same place, so the search would find it again without end.
    if (codePoint == 0)
      break;
  }
  return last;
}

namespace {

// Leading characters of text whose membership in set is inSet.
const char *skipCharacters(const char *text, const char *set, bool inSet,
                           size_t *count) {
  *count = 0;
  if (!text || !set)
    return nullptr;
  while (true) {
    uint32_t codePoint;
    const char *next = ttUtf8Decode(text, &codePoint);
    // The test for 0 must come first: ttUtf8FindChar finds 0 at the end of any set, so with inSet
    // true the loop would stay at the NUL forever.
    if (codePoint == 0 || (ttUtf8FindChar(set, codePoint) != nullptr) != inSet)
      return text;
    ++*count;
    text = next;
  }
}

} // namespace

// Counts characters, not bytes: two leading "é" that are in set give 2, though they take four
// bytes. A null argument gives 0.
size_t ttUtf8Span(const char *text, const char *set) {
  size_t count;
  skipCharacters(text, set, true, &count);
  return count;
}

size_t ttUtf8SpanNot(const char *text, const char *set) {
  size_t count;
  skipCharacters(text, set, false, &count);
  return count;
}

const char *ttUtf8FindAny(const char *text, const char *set) {
  size_t count;
  const char *stop = skipCharacters(text, set, false, &count);
  // In well-formed text the skip stops at a member of set or at the NUL, and *stop tells the two
  // apart.
  return stop && *stop ? stop : nullptr;
}

// Returns the first byte of the first malformed sequence, or null if there is none. Stricter than
// characterLength: it also rejects stray continuation bytes, overlong forms, surrogates and values
// above 0x10FFFF.
const char *ttUtf8Invalid(const char *text) {
  if (!text)
    return nullptr;
  auto *p = reinterpret_cast<const unsigned char *>(text);
  while (*p) {
    unsigned char lead = *p;
    size_t length;
    // Narrowed for four leads whose full range would admit bad values: E0 9F BF would spell 0x7FF
    // in three bytes, and ED A0 80 is the surrogate 0xD800.
    unsigned char low = 0x80, high = 0xBF; // bounds of the second byte
    if (lead < 0x80) {
      ++p;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0)
        low = 0xA0; // overlong
      if (lead == 0xED)
        high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0)
        low = 0x90; // overlong
      if (lead == 0xF4)
        high = 0x8F; // above 0x10FFFF
    } else {
      return reinterpret_cast<const char *>(p);
    }
    // A NUL is below low, so a truncated sequence fails here or in the loop below before anything
    // past the terminator is read.
    if (p[1] < low || p[1] > high)
      return reinterpret_cast<const char *>(p);
    for (size_t i = 2; i < length; ++i)
      if ((p[i] & 0xC0) != 0x80)
        return reinterpret_cast<const char *>(p);
    p += length;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------

const char *ttLineEnd(const char *text, int32_t type) {
  // Any type but TT_UTF8_TEXT is searched as bytes, whereas ttLineCount reports 0 lines for types
  // it does not know.
  return type == TT_UTF8_TEXT ? utf8LineEnd(text) : byteLineEnd(text);
}

size_t ttLineCount(const TtStringBuffer *buffer) {
  if (!buffer || !buffer->data)
    return 0;
  if (buffer->type == TT_BYTE_TEXT)
    return countLines(buffer->data, byteLineEnd);
  if (buffer->type == TT_UTF8_TEXT)
    return countLines(buffer->data, utf8LineEnd);
  return 0;
}

void ttLineBounds(const char *text, size_t k, const char **begin,
                  const char **end) {
  // begin and end must not be null, since they are cleared even when text is null.
  lineBounds(text, k, begin, end, byteLineEnd);
}

void ttUtf8LineBounds(const char *text, size_t k, const char **begin,
                      const char **end) {
  lineBounds(text, k, begin, end, utf8LineEnd);
}

size_t ttWidestLine(const TtStringBuffer *buffer) {
  // Also rules out null buffers, missing data and other types, so a type that is not UTF-8 must be
  // byte text below.
  if (ttLineCount(buffer) == 0)
    return 0;
  bool utf8 = buffer->type == TT_UTF8_TEXT;
  LineEndFinder findEnd = utf8 ? utf8LineEnd : byteLineEnd;
  size_t widest = 0;
  // One walk over the lines; the last one ends at the NUL.
  for (const char *begin = buffer->data;;) {
    const char *lineEnd = findEnd(begin);
    const char *end = lineEnd ? lineEnd : begin + std::strlen(begin);
    // Byte texts count one column per byte; UTF-8 lines go through the installed width function,
    // if there is one.
    size_t width =
        utf8 ? ttUtf8RangeWidth(begin, end) : static_cast<size_t>(end - begin);
    if (width > widest)
      widest = width;
    if (!lineEnd)
      return widest;
    begin = lineEnd + 1;
  }
}
