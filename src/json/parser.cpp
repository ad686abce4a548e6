// JSON parser: the reader with its stream buffer, and the value grammar.
#include "json/internal.h"
#include "json/json.h"
#include "json/reader.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// Turns JSON bytes from a stream or from memory into a tree of JtValue nodes held in a document's
// storage. Control descends from the entry points through jtParseValue into the literal, number,
// string and container readers, and containers call back into jtParseValue for their children.
// They all share one JtReader: position is the next byte, mark the point before which nothing is
// needed again, and target the value to fill next. A sub-parser finds its first byte unread,
// reports failure as a negative code, and commits what it has finished with. A failed parse of a
// whole document stores its 1-based line in the global below, which a success leaves alone.
int jtLastErrorLine = 0;

// The order is part of the interface, since jtErrorText computes the index from the code: code -1
// picks entry 0, code -2 entry 1. A new text therefore has to go in at the place its code's value
// demands.
static const char *const errorTexts[] = {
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

const char *jtErrorText(int code) {
  if (code <= JT_ERR_END && code >= JT_ERR_NUMBER_TOO_LONG)
    return errorTexts[-code - 1];
  if (code == JT_ERR_TOO_DEEP)
    return "Value: Nesting too deep";
  if (code == JT_ERR_NO_MEMORY)
    return "Memory: Allocation failed";
  return "No Error";
}

// ---------------------------------------------------------------------------
// Reading bytes

JtValue *jtInitReader(JtReader *reader) {
  // Clears the whole reader, so flags, stream or text must be set after this call. With a zeroed
  // buffer and capacity, a stream gets its memory at the first read.
  memset(reader, 0, sizeof(*reader));
  reader->allocator = &jtDefaultAllocator;
  JtValue *root = jtNewDocument(reader->allocator);
  if (!root)
    return nullptr;
  reader->storage = root->parent->storage;
  reader->target = root;
  return root;
}

// Records the real cause of a failed buffer allocation. jtReadChar and jtEnsureBytes can only
// answer JT_ERR_END then, which looks like the normal end of input, so parseDocument consults this
// flag before it trusts any result.
static bool noteOutOfMemory(JtReader *reader) {
  reader->outOfMemory = true;
  return false;
}

static bool startBuffer(JtReader *reader) {
  if (reader->buffer)
    return true;
  reader->buffer = static_cast<char *>(malloc(JT_READER_START_CAPACITY));
  if (!reader->buffer)
    return noteOutOfMemory(reader);
  reader->capacity = JT_READER_START_CAPACITY;
  return true;
}

// Bytes before the mark are not needed any more and are not copied.
static bool growBuffer(JtReader *reader) {
  // Keeps capacity * 2 + 2048 within an int; a buffer already too large for that counts as out of
  // memory.
  if (reader->capacity > (INT_MAX - 2048) / 2)
    return noteOutOfMemory(reader);
  int capacity = reader->capacity * 2 + 2048;
  auto *buffer = static_cast<char *>(malloc(static_cast<size_t>(capacity)));
  if (!buffer)
    return noteOutOfMemory(reader);
  // The kept bytes land at the same offsets in the new buffer, so position, mark and length stay
  // valid unchanged. Pointers into the old buffer do not, which is why callers work with offsets.
  memcpy(buffer + reader->mark, reader->buffer + reader->mark,
         static_cast<size_t>(reader->length - reader->mark));
  free(reader->buffer);
  reader->buffer = buffer;
  reader->capacity = capacity;
  return true;
}

// Appends at least JT_READER_MIN_READ bytes where there is room, keeping 16 bytes of the capacity
// unused. A short fread marks the end of the input, after which the stream is not read again.
static void readMore(JtReader *reader, int wanted) {
  int n = wanted > JT_READER_MIN_READ ? wanted : JT_READER_MIN_READ;
  int room = reader->capacity - 16 - reader->length;
  if (n > room)
    n = room;
  if (n <= 0)
    return;
  size_t got = fread(reader->buffer + reader->length, 1, static_cast<size_t>(n),
                     reader->stream);
  reader->length += static_cast<int>(got);
  if (got < static_cast<size_t>(n))
    reader->endOfInput = 1;
}

// Makes the stream buffer ready for reading up to position + n.
static bool prepareStream(JtReader *reader, int n) {
  if (!startBuffer(reader))
    return false;
  // Growing while 255 bytes are still left guarantees jtReadChar a useful refill: it refills when
  // length is at most position + 127, so readMore then finds more than 100 bytes of room.
  if (reader->position + n >= reader->capacity - 255 && !growBuffer(reader))
    return false;
  return true;
}

// Returns the next byte as 0 to 255, or the negative JT_ERR_END, so a byte such as 0xFF can't be
// mistaken for an error. A stream is refilled before fewer than 127 bytes are left, and by at
// least as much as is already held, so long tokens need few reads.
int jtReadChar(JtReader *reader) {
  if (reader->stream) {
    if (!prepareStream(reader, 0))
      return JT_ERR_END;
    if (!reader->endOfInput && reader->position >= reader->length - 127)
      readMore(reader, reader->length);
  }
  if (reader->position >= reader->length)
    return JT_ERR_END;
  auto b = static_cast<unsigned char>(reader->buffer[reader->position++]);
  if (b == '\n')
    reader->line++;
  return b;
}

// Makes n bytes readable at position without consuming them, so a caller may compare them in
// place. It can replace the buffer; take the address of the bytes only afterwards.
int jtEnsureBytes(JtReader *reader, int n) {
  if (reader->stream) {
    if (!prepareStream(reader, n))
      return JT_ERR_END;
    if (!reader->endOfInput && reader->position + n > reader->length)
      readMore(reader, reader->position + n - reader->length);
  }
  return reader->position + n <= reader->length ? 0 : JT_ERR_END;
}

// Declares everything before position finished: giveBack can't return past it, and growBuffer no
// longer copies it. For a stream it may also slide the unread rest to the front, which changes
// position, so an offset saved before a commit is worthless after it.
void jtReaderCommit(JtReader *reader) {
  reader->mark = reader->position;
  if (!reader->stream || reader->endOfInput)
    return;
  // Waiting until three quarters are used keeps the moves short and rare: with 4000 bytes held,
  // nothing moves before position 3001, and then at most 999 bytes do. The product is taken in 64
  // bits because length * 3 could overflow an int.
  if (reader->position > static_cast<int64_t>(reader->length) * 3 / 4) {
    memmove(reader->buffer, reader->buffer + reader->position,
            static_cast<size_t>(reader->length - reader->position));
    reader->length -= reader->position;
    reader->position = 0;
    reader->mark = 0;
  }
}

// Gives back the byte just read; never past the mark.
static void giveBack(JtReader *reader) {
  if (reader->position <= reader->mark)
    return;
  reader->position--;
  // Undoes the line count of jtReadChar, as the newline will be counted again when it is reread.
  if (reader->buffer[reader->position] == '\n')
    reader->line--;
}

// ---------------------------------------------------------------------------
// White space and comments

// Skips to and including the end of a block comment.
static int skipBlockComment(JtReader *reader) {
  for (;;) {
    int b = jtReadChar(reader);
    if (b < 0)
      return b;
    if (b != '*')
      continue;
    int after = jtReadChar(reader);
    if (after < 0)
      return after;
    if (after == '/')
      return 0;
    giveBack(reader); // "**/" ends the comment too
  }
}

// The end of the input ends a line comment too; whoever reads on meets it.
static int skipLineComment(JtReader *reader) {
  for (;;) {
    int b = jtReadChar(reader);
    if (b < 0 || b == '\n')
      return 0;
  }
}

// Returns the first byte that is neither white space nor part of an allowed comment. That byte is
// consumed but not committed, so the caller can still give it back. Committing after each blank
// and each comment keeps long stretches of them from filling the stream buffer.
int jtSkipSpace(JtReader *reader) {
  for (;;) {
    int b = jtReadChar(reader);
    if (b < 0)
      return b;
    if (b == ' ' || b == '\t' || b == '\n' || b == '\r') {
      jtReaderCommit(reader);
      continue;
    }
    int commentFlags = JT_PARSE_LINE_COMMENTS | JT_PARSE_BLOCK_COMMENTS;
    if (b != '/' || !(reader->flags & commentFlags))
      return b;
    int kind = jtReadChar(reader);
    if (kind < 0)
      return kind;
    int skipped;
    if (kind == '/' && (reader->flags & JT_PARSE_LINE_COMMENTS))
      skipped = skipLineComment(reader);
    else if (kind == '*' && (reader->flags & JT_PARSE_BLOCK_COMMENTS))
      skipped = skipBlockComment(reader);
    else {
      // A slash that opens no allowed comment is returned as an ordinary byte, with the byte after
      // it unread again; the callers then refuse it as they would any other stray character.
      giveBack(reader);
      return '/';
    }
    if (skipped < 0)
      return skipped;
    jtReaderCommit(reader);
  }
}

// ---------------------------------------------------------------------------
// Strings and keys

int jtEncodeUtf8(char *destination, int *count, int32_t codePoint) {
  // On a refused code point neither destination nor count is touched. Otherwise count is set, not
  // increased, to the length of 1 to 4 bytes. For example 0x20AC takes the three-byte branch and
  // becomes E2 82 AC.
  if (codePoint < 0 || codePoint > 0x10FFFF)
    return JT_ERR_STRING_CHAR;
  unsigned char bytes[4];
  int n;
  if (codePoint < 0x80) {
    bytes[0] = static_cast<unsigned char>(codePoint);
    n = 1;
  } else if (codePoint < 0x800) {
    bytes[0] = static_cast<unsigned char>(0xC0 | (codePoint >> 6));
    bytes[1] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
    n = 2;
  } else if (codePoint < 0x10000) {
    bytes[0] = static_cast<unsigned char>(0xE0 | (codePoint >> 12));
    bytes[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
    bytes[2] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
    n = 3;
  } else {
    bytes[0] = static_cast<unsigned char>(0xF0 | (codePoint >> 18));
    bytes[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 12) & 0x3F));
    bytes[2] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
    bytes[3] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
    n = 4;
  }
  if (destination)
    memcpy(destination, bytes, static_cast<size_t>(n));
  *count = n;
  return JT_OK;
}

static bool isKeyByte(int b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') ||
         (b >= 'a' && b <= 'z') || b == '_';
}

namespace {
// Collects the bytes of one string; with a null destination it only counts.
struct StringSink {
  char *destination;
  int count = 0;

  void put(int b) {
    if (destination)
      destination[count] = static_cast<char>(b);
    count++;
  }
  void putCodePoint(int32_t codePoint) {
    int n = 0;
    jtEncodeUtf8(destination ? destination + count : nullptr, &n, codePoint);
    count += n;
  }
  int finish() {
    if (destination)
      destination[count] = 0;
    // The size includes the terminating NUL, so an empty string gives 1 and a success can't be
    // confused with a negative error code.
    return count + 1;
  }
};
} // namespace

static int readBareKey(JtReader *reader, StringSink &sink) {
  for (;;) {
    int b = jtReadChar(reader);
    if (b < 0)
      return b;
    if (!isKeyByte(b)) {
      giveBack(reader);
      return sink.finish();
    }
    sink.put(b);
  }
}

// A raw UTF-8 sequence after its lead byte, stored in its shortest form.
static int readRawUtf8(JtReader *reader, StringSink &sink, int lead) {
  uint32_t codePoint = 0;
  int continuation = jtUtf8Lead(lead, &codePoint);
  if (continuation == 0)
    return JT_ERR_STRING_CHAR;
  for (int i = 0; i < continuation; i++) {
    int b = jtReadChar(reader);
    if (b < 0)
      return b;
    if (b < 0x80 || b > 0xBF)
      return JT_ERR_STRING_CHAR;
    // Each continuation byte adds six bits below those gathered so far: lead bits of 3 followed by
    // byte 0xA9 give (3 << 6) | 0x29 = 0xE9.
    codePoint = (codePoint << 6) | static_cast<uint32_t>(b & 0x3F);
  }
  // An overlong NUL would cut the stored text short.
  if (codePoint > 0x10FFFF || codePoint == 0)
    return JT_ERR_STRING_CHAR;
  // The measure counts the source bytes; the shortest form is never longer.
  if (sink.destination)
    sink.putCodePoint(static_cast<int32_t>(codePoint));
  else
    sink.count += continuation + 1;
  return JT_OK;
}

// The four hexadecimal digits of a \u escape, or JT_ERR_ESCAPE_CHAR.
static int32_t readHexUnit(JtReader *reader) {
  // Four digits reach at most 0xFFFF, so a valid unit is never negative and the sign alone marks
  // the error.
  int32_t value = 0;
  for (int i = 0; i < 4; i++) {
    int digit = jtHexValue(jtReadChar(reader));
    if (digit < 0)
      return JT_ERR_ESCAPE_CHAR;
    value = value * 16 + digit;
  }
  return value;
}

static int readEscape(JtReader *reader, StringSink &sink) {
  int b = jtReadChar(reader);
  if (b < 0)
    return b;
  switch (b) {
  case '"':
  case '/':
  case '\\':
    sink.put(b);
    return JT_OK;
  case 'b':
    sink.put(0x08);
    return JT_OK;
  case 'f':
    sink.put(0x0C);
    return JT_OK;
  case 'n':
    sink.put(0x0A);
    return JT_OK;
  case 'r':
    sink.put(0x0D);
    return JT_OK;
  case 't':
    sink.put(0x09);
    return JT_OK;
  case 'u':
    break;
  default:
    return JT_ERR_ESCAPE_CHAR;
  }
  int32_t value = readHexUnit(reader);
  if (value < 0)
    return value;
  // Strings are stored NUL-terminated: a NUL inside would cut them short.
  if (value == 0)
    return JT_ERR_STRING_CHAR;
  if (value >= 0xDC00 && value <= 0xDFFF)
    return JT_ERR_ESCAPE_16BIT; // a low surrogate without its high half
  if (value >= 0xD800 && value <= 0xDBFF) {
    // The character beyond the BMP, as a writer of JSON spells it: a high
    // surrogate followed at once by the escape of a low one.
    for (int expected : {'\\', 'u'}) {
      b = jtReadChar(reader);
      if (b < 0)
        return b;
      if (b != expected)
        return JT_ERR_ESCAPE_16BIT;
    }
    int32_t low = readHexUnit(reader);
    if (low < 0)
      return low;
    if (low < 0xDC00 || low > 0xDFFF)
      return JT_ERR_ESCAPE_16BIT;
    // Each half carries ten bits of the offset above 0x10000. For D83D and DE00 that is 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600, which putCodePoint then stores as four bytes.
    value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
  }
  sink.putCodePoint(value);
  return JT_OK;
}

// Reads one string or key and returns its size with the NUL, or a negative code. With a null
// destination it only measures; the second pass must start at the same position with the same
// flags to fit the measured size. It looks at the flags argument, not at reader->flags, so the
// caller decides what is allowed here. It doesn't commit, because a commit could move the bytes
// that the second pass has to reread.
int jtParseString(char *destination, JtReader *reader, int flags) {
  StringSink sink{destination};
  int b = jtReadChar(reader);
  if (b < 0)
    return b;
  int quote = b;
  if (b == '\'') {
    if (!(flags & JT_PARSE_SINGLE_QUOTES))
      return (flags & JT_PARSE_UNQUOTED_KEYS) ? JT_ERR_KEY_CHAR
                                              : JT_ERR_STRING_START;
  } else if (b != '"') {
    if (!(flags & JT_PARSE_UNQUOTED_KEYS))
      return JT_ERR_STRING_START;
    if (!isKeyByte(b))
      return JT_ERR_KEY_CHAR;
    // The first byte belongs to the key, so it goes back for readBareKey to store. As it has
    // passed isKeyByte, a bare key is never empty.
    giveBack(reader);
    return readBareKey(reader, sink);
  }
  for (;;) {
    b = jtReadChar(reader);
    if (b < 0)
      return b;
    // Only the quote that opened the string closes it; inside single quotes a double quote is
    // plain text, and the other way round.
    if (b == quote)
      return sink.finish();
    int rc = JT_OK;
    if (b >= 0xC0) {
      if (!(flags & JT_PARSE_RAW_UTF8))
        return JT_ERR_STRING_CHAR;
      rc = readRawUtf8(reader, sink, b);
    } else if (b < 0x20 || b >= 0x80) {
      return JT_ERR_STRING_CHAR;
    } else if (b == '\\') {
      rc = readEscape(reader, sink);
    } else {
      sink.put(b);
    }
    if (rc < 0)
      return rc;
  }
}

// Measures the string at the position, then copies it into a buffer of the
// measured size from the document's storage.
static int readStoredString(JtReader *reader, int flags, char **stored) {
  int start = reader->position;
  int size = jtParseString(nullptr, reader, flags);
  if (size < 0)
    return size;
  // Rewinds for the copying pass. The offset still holds although the buffer may have been
  // replaced while measuring, since growBuffer preserves offsets from the mark on. The line count
  // needs no rewinding: a raw newline in a string is an error, so a measured string contains none.
  reader->position = start > reader->mark ? start : reader->mark;
  char *text = reader->allocator->allocString(reader->storage,
                                              static_cast<size_t>(size - 1));
  if (!text)
    return JT_ERR_NO_MEMORY;
  jtParseString(text, reader, flags);
  jtReaderCommit(reader);
  *stored = text;
  return JT_OK;
}

// ---------------------------------------------------------------------------
// Values

static int parseLiteral(JtReader *reader, const char *word, int code) {
  int length = static_cast<int>(strlen(word));
  // jtEnsureBytes has to come first, as it may replace the buffer that memcmp then reads. Only the
  // word itself is compared: "truex" passes here, and the x is refused by whoever looks for a
  // separator or the end next.
  if (jtEnsureBytes(reader, length) != 0 ||
      memcmp(reader->buffer + reader->position, word,
             static_cast<size_t>(length)) != 0)
    return code;
  reader->position += length;
  jtReaderCommit(reader);
  return JT_OK;
}

// The number grammar of JSON: an optional minus, an integer part without
// leading zeros, then optionally a fraction and an exponent, each with at
// least one digit.
static bool isJsonNumber(const char *p) {
  if (*p == '-')
    p++;
  if (*p == '0')
    p++;
  else if (jtIsDigit(*p))
    while (jtIsDigit(*p))
      p++;
  else
    return false;
  if (*p == '.') {
    if (!jtIsDigit(*++p))
      return false;
    while (jtIsDigit(*p))
      p++;
  }
  if (*p == 'e' || *p == 'E') {
    p++;
    if (*p == '+' || *p == '-')
      p++;
    if (!jtIsDigit(*p))
      return false;
    while (jtIsDigit(*p))
      p++;
  }
  return *p == 0;
}

// Reads the run of number characters, refusing the mistakes the loop can
// name itself, then anything the JSON grammar does not allow. A fraction or
// an exponent makes a real: 5E3 is 5000.0, never the integer 5.
static int parseNumber(JtReader *reader) {
  constexpr int maxLength = 26;
  char text[maxLength + 1];
  int length = 0;
  bool dot = false, exponent = false, digit = false, sign = false;
  for (;;) {
    int b = jtReadChar(reader);
    // The end of the input also ends a number, so a document consisting of 42 alone is complete.
    if (b < 0)
      break;
    if (b == '.') {
      if (dot)
        return JT_ERR_NUMBER_DOT;
      dot = true;
    } else if (b == 'e' || b == 'E') {
      if (exponent)
        return JT_ERR_NUMBER_EXPONENT;
      exponent = true;
      // The exponent has its own sign and digits. Without this reset, the minus in 1e-5 would be
      // refused because of the digit 1 before it.
      digit = sign = false;
    } else if (jtIsDigit(b)) {
      digit = true;
    } else if (b == '+') {
      if (!exponent || digit || sign)
        return JT_ERR_NUMBER_SIGN;
      sign = true;
    } else if (b == '-') {
      if (digit || sign)
        return JT_ERR_NUMBER_SIGN;
      sign = true;
    } else {
      giveBack(reader);
      break;
    }
    // Tested before storing, so text keeps its last byte for the NUL: 26 characters fit, the 27th
    // is refused.
    if (length == maxLength)
      return JT_ERR_NUMBER_TOO_LONG;
    text[length++] = static_cast<char>(b);
  }
  text[length] = 0;
  if (!isJsonNumber(text))
    return JT_ERR_VALUE_TYPE;
  JtValue *target = reader->target;
  if (dot || exponent) {
    target->type = JT_REAL;
    jtParseReal(&target->real, text, nullptr);
  } else {
    target->type = JT_INTEGER;
    target->integer = strtoll(text, nullptr, 10); // clamps to the range
  }
  jtReaderCommit(reader);
  return JT_OK;
}

static bool startsValue(int b) {
  return b == '"' || b == '-' || jtIsDigit(b) || b == '[' || b == '{' ||
         b == 'f' || b == 'n' || b == 't';
}

// A new child of the container value, linked after the last one.
static JtValue *newChild(JtReader *reader, JtValue *container) {
  JtValue *child = reader->allocator->allocValue(reader->storage);
  if (child)
    jtLinkLast(container, child);
  return child;
}

namespace {
// What tells the children of an array from those of an object.
struct ContainerSyntax {
  JtType type;
  int open;
  int close;
  int noOpen;        // the opening bracket is missing
  int trailingComma; // a ',' directly before the close
  int badSeparator;  // neither ',' nor the close after a child
  // Reads one child; b, its first byte, has been read.
  int (*readChild)(JtReader *reader, JtValue *container, int b);
};
} // namespace

// Reads the opening bracket and starts a container value in the target.
static int openContainer(JtReader *reader, const ContainerSyntax &syntax) {
  // Each container level adds several nested calls, from jtParseValue back to jtParseValue, so
  // this limit bounds the use of the stack. The outermost container opens at depth 0, which allows
  // JT_PARSE_MAX_DEPTH levels in all.
  if (reader->depth >= JT_PARSE_MAX_DEPTH)
    return JT_ERR_TOO_DEEP;
  JtContainer *c = reader->allocator->allocContainer(reader->storage);
  if (!c)
    return JT_ERR_NO_MEMORY;
  reader->target->type = syntax.type;
  reader->target->container = c;
  if (jtReadChar(reader) != syntax.open)
    return syntax.noOpen;
  jtReaderCommit(reader);
  return JT_OK;
}

// Indexes the children of a parsed container unless the flags say not to.
static int indexChildren(JtReader *reader, JtValue *container) {
  JtContainer *c = container->container;
  if ((reader->flags & JT_PARSE_NO_INDEX) || c->count == 0)
    return JT_OK;
  c->index = reader->allocator->allocPointerArray(reader->storage, c->count);
  if (!c->index)
    return JT_ERR_NO_MEMORY;
  int32_t n = 0;
  for (JtValue *child = c->first; child; child = child->next)
    c->index[n++] = child;
  if (container->type == JT_OBJECT)
    qsort(c->index, static_cast<size_t>(n), sizeof(JtValue *), jtCompareKeys);
  return JT_OK;
}

static int readElement(JtReader *reader, JtValue *array, int b) {
  // Checked before a child is linked, so the second comma in [1,,2] is reported as
  // JT_ERR_VALUE_TYPE without adding an element.
  if (!startsValue(b))
    return JT_ERR_VALUE_TYPE;
  giveBack(reader);
  JtValue *element = newChild(reader, array);
  if (!element)
    return JT_ERR_NO_MEMORY;
  element->index = array->container->count - 1;
  reader->target = element;
  return jtParseValue(reader);
}

static int readMember(JtReader *reader, JtValue *object, int) {
  giveBack(reader);
  JtValue *member = newChild(reader, object);
  if (!member)
    return JT_ERR_NO_MEMORY;
  int rc = readStoredString(
      reader, reader->flags & (JT_PARSE_UNQUOTED_KEYS | JT_PARSE_SINGLE_QUOTES),
      &member->key);
  if (rc < 0)
    return rc;
  int b = jtSkipSpace(reader);
  if (b < 0)
    return b;
  if (b != ':')
    return JT_ERR_OBJECT_COLON;
  jtReaderCommit(reader);
  // Set only now, directly before the value is read, because target is a single slot shared by all
  // levels.
  reader->target = member;
  return jtParseValue(reader);
}

static const ContainerSyntax arraySyntax = {JT_ARRAY,
                                            '[',
                                            ']',
                                            JT_ERR_ARRAY_START,
                                            JT_ERR_ARRAY_TRAILING_COMMA,
                                            JT_ERR_ARRAY_CHAR,
                                            readElement};
static const ContainerSyntax objectSyntax = {JT_OBJECT,
                                             '{',
                                             '}',
                                             JT_ERR_OBJECT_START,
                                             JT_ERR_OBJECT_TRAILING_COMMA,
                                             JT_ERR_OBJECT_CHAR,
                                             readMember};

static int readChildren(JtReader *reader, JtValue *container,
                        const ContainerSyntax &syntax) {
  bool comma = false;
  for (;;) {
    int b = jtSkipSpace(reader);
    if (b < 0)
      return b;
    // comma is false only before the first child, so [] and {} are accepted here. Later rounds are
    // reached only after a comma, so a closing bracket at this point means input like [1,].
    if (b == syntax.close)
      return comma ? syntax.trailingComma : JT_OK;
    int rc = syntax.readChild(reader, container, b);
    if (rc < 0)
      return rc;
    b = jtSkipSpace(reader);
    if (b < 0)
      return b;
    if (b != ',' && b != syntax.close)
      return syntax.badSeparator;
    jtReaderCommit(reader);
    if (b == syntax.close)
      return JT_OK;
    comma = true;
  }
}

static int parseContainer(JtReader *reader, const ContainerSyntax &syntax) {
  // Saved first, because reading the children points reader->target at each of them in turn.
  JtValue *container = reader->target;
  int rc = openContainer(reader, syntax);
  if (rc < 0)
    return rc;
  reader->depth++;
  rc = readChildren(reader, container, syntax);
  reader->depth--;
  if (rc < 0)
    return rc;
  return indexChildren(reader, container);
}

int jtParseValue(JtReader *reader) {
  int b = jtSkipSpace(reader);
  if (b < 0)
    return b;
  // The byte only selects the branch; each reader below expects to read it again itself.
  giveBack(reader);
  JtValue *target = reader->target;
  int rc;
  switch (b) {
  case '"':
    rc = readStoredString(
        reader, reader->flags & (JT_PARSE_RAW_UTF8 | JT_PARSE_SINGLE_QUOTES),
        &target->string);
    // The type is set only after the text is stored, so a failed string never leaves a
    // string-typed value behind.
    if (rc == JT_OK)
      target->type = JT_STRING;
    return rc;
  case '[':
    return parseContainer(reader, arraySyntax);
  case '{':
    return parseContainer(reader, objectSyntax);
  case 't':
  case 'f':
    rc = b == 't' ? parseLiteral(reader, "true", JT_ERR_EXPECTED_TRUE)
                  : parseLiteral(reader, "false", JT_ERR_EXPECTED_FALSE);
    if (rc == JT_OK) {
      target->type = JT_BOOL;
      target->boolean = b == 't';
    }
    return rc;
  case 'n':
    rc = parseLiteral(reader, "null", JT_ERR_EXPECTED_NULL);
    if (rc == JT_OK)
      target->type = JT_NULL;
    return rc;
  default:
    if (b == '-' || (b >= '0' && b <= '9'))
      return parseNumber(reader);
    return JT_ERR_VALUE_TYPE;
  }
}

// ---------------------------------------------------------------------------
// Entry points

// After the value only white space (and comments, where the flags allow
// them) may follow; anything else is refused as the value's own syntax
// would refuse it.
static int expectEnd(JtReader *reader, const JtValue *value) {
  // Needed for the test at the end: the closing bracket of an empty container is still uncommitted
  // here, and would otherwise make "[]" look like a comment that was cut off.
  jtReaderCommit(reader);
  int b = jtSkipSpace(reader);
  if (b >= 0)
    return value->type == JT_OBJECT  ? JT_ERR_OBJECT_CHAR
           : value->type == JT_ARRAY ? JT_ERR_ARRAY_CHAR
                                     : JT_ERR_VALUE_TYPE;
  // A comment cut off by the end leaves its bytes uncommitted.
  return reader->position == reader->mark ? JT_OK : b;
}

// Parses into the reader's root and hands the document out or frees it.
static int parseDocument(JtReader *reader, JtValue *root, JtValue **out) {
  int rc = jtParseValue(reader);
  if (rc == JT_OK)
    rc = expectEnd(reader, root);
  // Must come after both steps and override even a success: a buffer that couldn't grow looks like
  // the end of the input, which can validly end a number or a document.
  if (reader->outOfMemory)
    rc = JT_ERR_NO_MEMORY;
  // Only a stream's buffer was allocated by the reader; for text it is the caller's memory. The
  // tree doesn't need it any more, as strings were copied into the document's storage.
  if (reader->stream)
    free(reader->buffer);
  if (rc < 0) {
    jtLastErrorLine = reader->line + 1;
    jtFreeRoot(root);
    root = nullptr;
  } else if (!out) {
    jtFreeRoot(root); // nobody could ever free it
  }
  if (out)
    *out = root;
  return rc < 0 ? rc : JT_OK;
}

static int noDocument(JtValue **out) {
  jtLastErrorLine = 1;
  if (out)
    *out = nullptr;
  return JT_ERR_NO_MEMORY;
}

// Reads to the end of the stream, since anything but space or comments after the value is an
// error, and leaves the stream open. On success the caller owns the document in out; with a null
// out the input is merely checked.
int jtParseFile(JtValue **out, FILE *stream, int flags) {
  JtReader reader;
  JtValue *root = jtInitReader(&reader);
  if (!root)
    return noDocument(out);
  reader.flags = flags;
  reader.stream = stream;
  return parseDocument(&reader, root, out);
}

// Text input: the caller's bytes are the buffer and are never written.
static void useText(JtReader *reader, const char *text, int length) {
  reader->buffer = const_cast<char *>(text);
  reader->length = length > 0 ? length : 0;
  reader->capacity = reader->length;
}

int jtParseBuffer(JtValue **out, const char *text, int length, int flags) {
  JtReader reader;
  JtValue *root = jtInitReader(&reader);
  if (!root)
    return noDocument(out);
  reader.flags = flags;
  useText(&reader, text, length);
  return parseDocument(&reader, root, out);
}

// Parses text into a value allocated from the storage of root's document instead of a new one.
// root must have a parent, which is read without a check. The flags stay zero: no comments, bare
// keys or raw UTF-8, and containers are indexed. The value isn't linked into the tree here, a
// failed one isn't freed here, and jtLastErrorLine isn't updated.
int jtParseText(JtValue *root, JtValue **out, const char *text) {
  JtReader reader;
  memset(&reader, 0, sizeof(reader));
  const JtValue *node = root->parent;
  reader.allocator = node->allocator;
  reader.storage = node->storage;
  JtValue *value = reader.allocator->allocValue(reader.storage);
  reader.target = value;
  int rc = JT_ERR_NO_MEMORY;
  if (value) {
    size_t length = strlen(text);
    useText(&reader, text,
            length > INT_MAX ? INT_MAX : static_cast<int>(length));
    rc = jtParseValue(&reader);
    if (rc == JT_OK)
      rc = expectEnd(&reader, value);
  }
  if (out)
    *out = rc < 0 ? nullptr : value;
  return rc < 0 ? rc : JT_OK;
}
