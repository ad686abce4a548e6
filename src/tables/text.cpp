// Text layer: byte strings and the simple case mapping of UTF-8 texts.
#include "tables/internal.h"

#include <cstring>

// Handles NUL-terminated texts at two levels: thin wrappers pass bytes to the C string functions,
// while the rest works on UTF-8 characters through ttUtf8Decode. Two tables of runs drive the case
// mappings and the upper and lower tests, so editing an entry changes mapping and classification
// together. In-place mapping decodes a character, maps it and writes it back into the same buffer,
// so the write position must not overtake the read position. Caseless comparison folds both sides
// to lower case, and caseless search repeats that comparison from one character to the next.
char *ttStrAppend(char *destination, const char *source) {
  return std::strcat(destination, source);
}

// n limits the bytes taken from source, not the size of destination. A NUL is written after them,
// so destination needs room for its present length + n + 1 bytes: adding "abcdef" to "xy" with n =
// 3 gives "xyabc" and fills 6.
char *ttStrAppendN(char *destination, const char *source, size_t n) {
  return std::strncat(destination, source, n);
}

// Compares bytes as unsigned values, so well-formed UTF-8 texts sort by code point; just the sign
// of the result has a meaning.
int ttStrCompare(const char *a, const char *b) { return std::strcmp(a, b); }

int ttStrCompareN(const char *a, const char *b, size_t n) {
  return std::strncmp(a, b, n);
}

char *ttStrCopy(char *destination, const char *source) {
  return std::strcpy(destination, source);
}

// Writes exactly n bytes: a shorter source is padded with NULs, but a source of n or more bytes
// leaves destination without a terminator.
char *ttStrCopyN(char *destination, const char *source, size_t n) {
  return std::strncpy(destination, source, n);
}

// The copy is allocated with ttMalloc and gets a NUL even when text is cut. n counts bytes, so a
// cut can fall inside a UTF-8 character.
char *ttStrDupN(const char *text, size_t n) {
  if (!text)
    return nullptr;
  // Looks at no more than n bytes, so text needs no NUL if it has at least n bytes.
  size_t length = strnlen(text, n);
  auto *copy = static_cast<char *>(ttMalloc(length + 1));
  if (!copy)
    return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// ---------------------------------------------------------------------------
// Case mapping

namespace {

// Code points first..last, every stride-th one, map to code point + delta.
struct CaseRun {
  // Both ends are inclusive. Stride 2 serves alphabets where upper and lower case alternate: the
  // run 0x0100..0x012E with delta 1 maps 0x0102 to 0x0103 and leaves 0x0103 alone.
  uint32_t first, last, stride;
  int32_t delta;
};

// The simple case mappings of the Unicode character database for ASCII,
// Latin-1, Latin Extended-A and -B and Greek.
constexpr CaseRun lowerRuns[] = {
    {0x0041, 0x005A, 1, 32},    {0x00C0, 0x00D6, 1, 32},
    {0x00D8, 0x00DE, 1, 32},    {0x0100, 0x012E, 2, 1},
    {0x0130, 0x0130, 1, -199},  {0x0132, 0x0136, 2, 1},
    {0x0139, 0x0147, 2, 1},     {0x014A, 0x0176, 2, 1},
    {0x0178, 0x0178, 1, -121},  {0x0179, 0x017D, 2, 1},
    {0x0181, 0x0181, 1, 210},   {0x0182, 0x0184, 2, 1},
    {0x0186, 0x0186, 1, 206},   {0x0187, 0x0187, 1, 1},
    {0x0189, 0x018A, 1, 205},   {0x018B, 0x018B, 1, 1},
    {0x018E, 0x018E, 1, 79},    {0x018F, 0x018F, 1, 202},
    {0x0190, 0x0190, 1, 203},   {0x0191, 0x0191, 1, 1},
    {0x0193, 0x0193, 1, 205},   {0x0194, 0x0194, 1, 207},
    {0x0196, 0x0196, 1, 211},   {0x0197, 0x0197, 1, 209},
    {0x0198, 0x0198, 1, 1},     {0x019C, 0x019C, 1, 211},
    {0x019D, 0x019D, 1, 213},   {0x019F, 0x019F, 1, 214},
    {0x01A0, 0x01A4, 2, 1},     {0x01A6, 0x01A6, 1, 218},
    {0x01A7, 0x01A7, 1, 1},     {0x01A9, 0x01A9, 1, 218},
    {0x01AC, 0x01AC, 1, 1},     {0x01AE, 0x01AE, 1, 218},
    {0x01AF, 0x01AF, 1, 1},     {0x01B1, 0x01B2, 1, 217},
    {0x01B3, 0x01B5, 2, 1},     {0x01B7, 0x01B7, 1, 219},
    {0x01B8, 0x01B8, 1, 1},     {0x01BC, 0x01BC, 1, 1},
    {0x01C4, 0x01C4, 1, 2},     {0x01C5, 0x01C5, 1, 1},
    {0x01C7, 0x01C7, 1, 2},     {0x01C8, 0x01C8, 1, 1},
    {0x01CA, 0x01CA, 1, 2},     {0x01CB, 0x01DB, 2, 1},
    {0x01DE, 0x01EE, 2, 1},     {0x01F1, 0x01F1, 1, 2},
    {0x01F2, 0x01F4, 2, 1},     {0x01F6, 0x01F6, 1, -97},
    {0x01F7, 0x01F7, 1, -56},   {0x01F8, 0x021E, 2, 1},
    {0x0220, 0x0220, 1, -130},  {0x0222, 0x0232, 2, 1},
    {0x023A, 0x023A, 1, 10795}, {0x023B, 0x023B, 1, 1},
    {0x023D, 0x023D, 1, -163},  {0x023E, 0x023E, 1, 10792},
    {0x0241, 0x0241, 1, 1},     {0x0243, 0x0243, 1, -195},
    {0x0244, 0x0244, 1, 69},    {0x0245, 0x0245, 1, 71},
    {0x0246, 0x024E, 2, 1},     {0x0370, 0x0372, 2, 1},
    {0x0376, 0x0376, 1, 1},     {0x037F, 0x037F, 1, 116},
    {0x0386, 0x0386, 1, 38},    {0x0388, 0x038A, 1, 37},
    {0x038C, 0x038C, 1, 64},    {0x038E, 0x038F, 1, 63},
    {0x0391, 0x03A1, 1, 32},    {0x03A3, 0x03AB, 1, 32},
    {0x03CF, 0x03CF, 1, 8},     {0x03D8, 0x03EE, 2, 1},
    {0x03F4, 0x03F4, 1, -60},   {0x03F7, 0x03F7, 1, 1},
    {0x03F9, 0x03F9, 1, -7},    {0x03FA, 0x03FA, 1, 1},
    {0x03FD, 0x03FF, 1, -130},
};

// This is not the exact inverse of lowerRuns, so a round trip can change a character: 0x017F goes
// up to 0x0053 (383 - 300 = 83), which comes down as 0x0073.
constexpr CaseRun upperRuns[] = {
    {0x0061, 0x007A, 1, -32},   {0x00B5, 0x00B5, 1, 743},
    {0x00E0, 0x00F6, 1, -32},   {0x00F8, 0x00FE, 1, -32},
    {0x00FF, 0x00FF, 1, 121},   {0x0101, 0x012F, 2, -1},
    {0x0131, 0x0131, 1, -232},  {0x0133, 0x0137, 2, -1},
    {0x013A, 0x0148, 2, -1},    {0x014B, 0x0177, 2, -1},
    {0x017A, 0x017E, 2, -1},    {0x017F, 0x017F, 1, -300},
    {0x0180, 0x0180, 1, 195},   {0x0183, 0x0185, 2, -1},
    {0x0188, 0x0188, 1, -1},    {0x018C, 0x018C, 1, -1},
    {0x0192, 0x0192, 1, -1},    {0x0195, 0x0195, 1, 97},
    {0x0199, 0x0199, 1, -1},    {0x019A, 0x019A, 1, 163},
    {0x019E, 0x019E, 1, 130},   {0x01A1, 0x01A5, 2, -1},
    {0x01A8, 0x01A8, 1, -1},    {0x01AD, 0x01AD, 1, -1},
    {0x01B0, 0x01B0, 1, -1},    {0x01B4, 0x01B6, 2, -1},
    {0x01B9, 0x01B9, 1, -1},    {0x01BD, 0x01BD, 1, -1},
    {0x01BF, 0x01BF, 1, 56},    {0x01C5, 0x01C5, 1, -1},
    {0x01C6, 0x01C6, 1, -2},    {0x01C8, 0x01C8, 1, -1},
    {0x01C9, 0x01C9, 1, -2},    {0x01CB, 0x01CB, 1, -1},
    {0x01CC, 0x01CC, 1, -2},    {0x01CE, 0x01DC, 2, -1},
    {0x01DD, 0x01DD, 1, -79},   {0x01DF, 0x01EF, 2, -1},
    {0x01F2, 0x01F2, 1, -1},    {0x01F3, 0x01F3, 1, -2},
    {0x01F5, 0x01F5, 1, -1},    {0x01F9, 0x021F, 2, -1},
    {0x0223, 0x0233, 2, -1},    {0x023C, 0x023C, 1, -1},
    {0x023F, 0x0240, 1, 10815}, {0x0242, 0x0242, 1, -1},
    {0x0247, 0x024F, 2, -1},    {0x0371, 0x0373, 2, -1},
    {0x0377, 0x0377, 1, -1},    {0x037B, 0x037D, 1, 130},
    {0x03AC, 0x03AC, 1, -38},   {0x03AD, 0x03AF, 1, -37},
    {0x03B1, 0x03C1, 1, -32},   {0x03C2, 0x03C2, 1, -31},
    {0x03C3, 0x03CB, 1, -32},   {0x03CC, 0x03CC, 1, -64},
    {0x03CD, 0x03CE, 1, -63},   {0x03D0, 0x03D0, 1, -62},
    {0x03D1, 0x03D1, 1, -57},   {0x03D5, 0x03D5, 1, -47},
    {0x03D6, 0x03D6, 1, -54},   {0x03D7, 0x03D7, 1, -8},
    {0x03D9, 0x03EF, 2, -1},    {0x03F0, 0x03F0, 1, -86},
    {0x03F1, 0x03F1, 1, -80},   {0x03F2, 0x03F2, 1, 7},
    {0x03F3, 0x03F3, 1, -116},  {0x03F5, 0x03F5, 1, -96},
    {0x03F8, 0x03F8, 1, -1},    {0x03FB, 0x03FB, 1, -1},
};

// Scans the runs in order and takes the first match; a code point outside them maps to itself. The
// range test precedes the stride test, so the unsigned subtraction cannot wrap. The signed cast
// lets negative deltas work: 0x0178 is 376, and 376 - 121 gives 0x00FF.
template <size_t N>
uint32_t mapCase(const CaseRun (&runs)[N], uint32_t codePoint) {
  for (const CaseRun &run : runs)
    if (codePoint >= run.first && codePoint <= run.last &&
        (codePoint - run.first) % run.stride == 0)
      return static_cast<uint32_t>(static_cast<int32_t>(codePoint) + run.delta);
  return codePoint;
}

// Rewrites every character that is well-formed and whose mapping fits in
// its bytes; the text can only shrink.
void mapText(char *text, uint32_t (*map)(uint32_t)) {
  if (!text)
    return;
  // out never passes in, because a character is written with at most as many bytes as were read.
  char *out = text;
  const char *in = text;
  while (*in) {
    uint32_t codePoint;
    const char *next = ttUtf8Decode(in, &codePoint);
    size_t length = static_cast<size_t>(next - in);
    char original[5], mapped[5];
    size_t mappedLength = 0;
    // The decoder does not validate, so encoding the code point again and comparing bytes exposes
    // malformed input. The overlong pair C1 81 decodes to 0x41, which encodes to one byte instead
    // of two, so the pair is kept as it is.
    if (ttUtf8Encode(codePoint, original, sizeof original) == length &&
        std::memcmp(original, in, length) == 0)
      mappedLength = ttUtf8Encode(map(codePoint), mapped, sizeof mapped);
    // U+0130 shrinks from two bytes to the single byte of "i". U+023A would grow from two bytes to
    // three as U+2C65, so it stays unchanged.
    if (mappedLength != 0 && mappedLength <= length) {
      std::memcpy(out, mapped, mappedLength);
      out += mappedLength;
    } else {
      // Once a character has shrunk, out trails in and the two areas may overlap, hence memmove.
      std::memmove(out, in, length);
      out += length;
    }
    in = next;
  }
  *out = '\0';
}

} // namespace

uint32_t ttToLower(uint32_t codePoint) { return mapCase(lowerRuns, codePoint); }

uint32_t ttToUpper(uint32_t codePoint) { return mapCase(upperRuns, codePoint); }

// Titlecase letters such as 0x01C5 have an entry in both tables, so they count as upper and as
// lower; a character in neither table, such as 0x00DF, counts as neither.
bool ttIsUpper(uint32_t codePoint) { return ttToLower(codePoint) != codePoint; }

bool ttIsLower(uint32_t codePoint) { return ttToUpper(codePoint) != codePoint; }

// n counts characters, not bytes. Null sorts before any text and equals null. A sequence cut short
// by the NUL decodes as 0 and so compares like the end of the text.
int ttUtf8CaseCompareN(const char *a, const char *b, size_t n) {
  if (!a || !b)
    return a == b ? 0 : (a ? 1 : -1);
  for (size_t i = 0; i < n; ++i) {
    uint32_t left, right;
    a = ttUtf8Decode(a, &left);
    b = ttUtf8Decode(b, &right);
    left = ttToLower(left);
    right = ttToLower(right);
    if (left != right)
      return left < right ? -1 : 1;
    // Both sides ended together. Decoding at the NUL does not advance, so without this exit equal
    // texts would loop until n runs out.
    if (left == 0)
      return 0;
  }
  return 0;
}

int ttUtf8CaseCompare(const char *a, const char *b) {
  return ttUtf8CaseCompareN(a, b, SIZE_MAX);
}

const char *ttUtf8CaseFind(const char *text, const char *needle) {
  if (!text || !needle)
    return nullptr;
  // Counted in characters, since matching texts may differ in byte length: "i" is one byte, yet it
  // matches the two bytes of U+0130.
  size_t length = ttUtf8Length(needle);
  while (true) {
    // Comparing before testing for the end lets an empty needle match at once, even in an empty
    // text.
    if (ttUtf8CaseCompareN(text, needle, length) == 0)
      return text;
    if (!*text)
      return nullptr;
    text = ttUtf8Decode(text, nullptr); // advances while *text != 0
  }
}

void ttUtf8ToLower(char *text) { mapText(text, ttToLower); }

void ttUtf8ToUpper(char *text) { mapText(text, ttToUpper); }
