// A small JSON library of plain functions over plain records.
//
// A document is a tree of JtValue nodes that live in an arena of their own
// (JtStorage). Everything a document ever allocated is released in one step
// with jtFreeRoot; nothing is reference counted or freed node by node. The
// root returned by jtCreateRoot or by a parse is the handle of the document.
//
// Functions that can fail return an int: 0 (JT_OK) or a negative JtError.
#ifndef QUILLON_JSON_JSON_H
#define QUILLON_JSON_JSON_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------
// Values

enum JtType : int32_t {
  JT_NULL = 1,
  JT_BOOL = 2,
  JT_INTEGER = 3,
  JT_REAL = 4,
  JT_STRING = 5,
  JT_ARRAY = 0x101,
  JT_OBJECT = 0x102,
  JT_STORAGE = 0x200, // the storage node of a document
};

// Set in the type of every container (arrays and objects).
constexpr int32_t JT_CONTAINER_BIT = 0x100;

struct JtValue;
struct JtStorage;
struct JtAllocatorTable;

// Children of an array or object. The list (first, next sibling ..., last) is
// always in insertion order; the optional index is an extra view for lookups:
// element order for arrays, keys in strcmp order for objects.
struct JtContainer {
  int32_t count;
  JtValue *first;
  JtValue *last;
  JtValue **index; // null, or count pointers
};

struct JtValue {
  JtType type;
  union {
    char *key;     // member of an object
    int64_t index; // element of an array: its position when appended
  };
  union {
    JtValue *parent;    // container, or the storage node for a root
    JtStorage *storage; // the storage node only
  };
  JtValue *next; // next sibling, null for the last
  union {
    uint8_t boolean;
    int64_t integer;
    double real;
    char *string;
    JtContainer *container;
    const JtAllocatorTable *allocator; // the storage node only
  };
};

// ---------------------------------------------------------------------------
// Storage: three block chains growing at the head, plus a list of large
// single allocations. The first block of each chain is part of the storage.

constexpr int JT_VALUE_BLOCK_ITEMS = 175;
constexpr int JT_CONTAINER_BLOCK_ITEMS = 40;
constexpr int JT_UNIT_BLOCK_ITEMS = 500; // units of 8 bytes
// Requests of more units than this get a heap allocation of their own.
constexpr int JT_LARGE_UNITS = 15;

struct JtValueBlock {
  JtValueBlock *next;
  int32_t used;
  JtValue items[JT_VALUE_BLOCK_ITEMS];
};

struct JtContainerBlock {
  JtContainerBlock *next;
  int32_t used;
  JtContainer items[JT_CONTAINER_BLOCK_ITEMS];
};

struct JtUnitBlock {
  JtUnitBlock *next;
  int32_t used;
  uint64_t items[JT_UNIT_BLOCK_ITEMS];
};

// Header of a large allocation; the memory handed out follows it.
struct JtLargeBlock {
  JtLargeBlock *next;
};

struct JtStorage {
  JtValueBlock *values;
  JtContainerBlock *containers;
  JtUnitBlock *units;
  JtLargeBlock *large;
  JtValueBlock firstValues;
  JtContainerBlock firstContainers;
  JtUnitBlock firstUnits;
};

// Every piece of memory handed out is zero-filled. The allocation functions
// answer null when the heap is exhausted (n <= 0 also gives a null index).
struct JtAllocatorTable {
  JtStorage *(*newStorage)();
  void (*freeStorage)(JtStorage *storage);
  JtValue *(*allocValue)(JtStorage *storage);
  JtContainer *(*allocContainer)(JtStorage *storage);
  JtValue **(*allocPointerArray)(JtStorage *storage, int n);
  char *(*allocString)(JtStorage *storage, size_t n); // n bytes + NUL
};

// The heap-backed table; documents reach it through their storage node.
extern const JtAllocatorTable jtDefaultAllocator;

// The functions of jtDefaultAllocator. Library code calls them through the
// table only, so that a document may be served by another table.
JtStorage *jtNewStorage();
void jtFreeStorage(JtStorage *storage);
JtValue *jtAllocValue(JtStorage *storage);
JtContainer *jtAllocContainer(JtStorage *storage);
JtValue **jtAllocPointerArray(JtStorage *storage, int n);
char *jtAllocString(JtStorage *storage, size_t n);

// ---------------------------------------------------------------------------
// Result codes

enum JtError : int {
  JT_OK = 0,
  JT_ERR_END = -1,
  JT_ERR_EXPECTED_TRUE = -2,
  JT_ERR_EXPECTED_FALSE = -3,
  JT_ERR_EXPECTED_NULL = -4,
  JT_ERR_STRING_START = -5,
  JT_ERR_STRING_CHAR = -6,
  JT_ERR_NUMBER_DOT = -7,
  JT_ERR_NUMBER_SIGN = -8,
  JT_ERR_NUMBER_EXPONENT = -9,
  JT_ERR_ARRAY_START = -10,
  JT_ERR_ARRAY_TRAILING_COMMA = -11,
  JT_ERR_VALUE_TYPE = -12,
  JT_ERR_ARRAY_CHAR = -13,
  JT_ERR_OBJECT_START = -14,
  JT_ERR_OBJECT_TRAILING_COMMA = -15,
  JT_ERR_OBJECT_CHAR = -16,
  JT_ERR_OBJECT_COLON = -17,
  JT_ERR_ROOT_NULL = -18,
  JT_ERR_ROOT_NO_STORAGE = -19,
  JT_ERR_NOT_ROOT = -20,
  JT_ERR_ESCAPE_CHAR = -21,
  JT_ERR_ESCAPE_16BIT = -22, // half of a surrogate pair without the other
  JT_ERR_KEY_CHAR = -23,
  JT_ERR_NUMBER_TOO_LONG = -24,
  // Kept apart from the codes above, whose texts consumers already know.
  JT_ERR_TOO_DEEP = -100,
  JT_ERR_NO_MEMORY = -101,
};

// The text of a code; "No Error" for 0 and every code without a text.
const char *jtErrorText(int code);

// ---------------------------------------------------------------------------
// Documents

// A new document whose root has type JT_NULL. Stops the process with a
// message when the heap is exhausted.
JtValue *jtCreateRoot();

// Frees everything of the root's document. JT_ERR_ROOT_NULL,
// JT_ERR_ROOT_NO_STORAGE or JT_ERR_NOT_ROOT free nothing.
int jtFreeRoot(JtValue *root);

// ---------------------------------------------------------------------------
// Builders. The root names the document whose storage serves the request.
// New values are attached to nothing. The builders with an out parameter
// return JT_ERR_NO_MEMORY (and store null) when the storage can't grow; those
// that return a value stop the process instead.

JtValue *jtNewObject(JtValue *root);
JtValue *jtNewArray(JtValue *root);
int jtNewContainer(JtValue *root, JtValue **out, JtType type);
int jtNewNull(JtValue *root, JtValue **out);
int jtNewBool(JtValue *root, JtValue **out, int b); // stores the low byte of b
int jtNewInteger(JtValue *root, JtValue **out, int64_t n);
int jtNewReal(JtValue *root, JtValue **out, double x);
int jtNewString(JtValue *root, JtValue **out, const char *s); // copies s

// Appending drops an index the container may have, so that lookups fall back
// to the member list; jtBuildIndex makes a new one.
int jtArrayAppend(JtValue *root, JtValue *array, JtValue *element);
// Copies the key. A key already present is not replaced: the object gets a
// second member of that name.
int jtObjectAdd(JtValue *root, JtValue *object, const char *key,
                JtValue *member);
int jtObjectAddBool(JtValue *root, JtValue *object, const char *key, int b);
int jtObjectAddString(JtValue *root, JtValue *object, const char *key,
                      const char *s);
int jtObjectAddInteger(JtValue *root, JtValue *object, const char *key,
                       int64_t n);
int jtObjectAddReal(JtValue *root, JtValue *object, const char *key, double x);

// ---------------------------------------------------------------------------
// Accessors. The payload accessors do not check the type: test it first.

uint8_t jtGetBool(const JtValue *v);
int64_t jtGetInteger(const JtValue *v);
double jtGetReal(const JtValue *v);
const char *jtGetString(const JtValue *v);
int32_t jtChildCount(const JtValue *v);

bool jtIsNull(const JtValue *v);
bool jtIsBool(const JtValue *v);
bool jtIsInteger(const JtValue *v);
bool jtIsReal(const JtValue *v);
bool jtIsString(const JtValue *v);
bool jtIsObject(const JtValue *v);
bool jtIsArray(const JtValue *v);

// Null for a value that is no container and for an empty container.
JtValue *jtFirstChild(const JtValue *v);
JtValue *jtNextSibling(const JtValue *v);
// Null unless v is an array and 0 <= n < count.
JtValue *jtArrayAt(const JtValue *v, int n);

// Path lookup from v: steps ".key" (member of an object) and "[n]" (element
// of an array), written one after the other, as in ".files[0].file". An
// empty path gives v; a trailing "." on an object and a trailing "[]" on an
// array give the container itself. Any failing step gives null.
JtValue *jtFind(const JtValue *v, const char *path);

// ---------------------------------------------------------------------------
// Indexes

// Gives v and every descendant without an index one (objects sorted by key).
void jtBuildIndex(JtValue *root, JtValue *v);
// qsort comparison of two index entries of an object: strcmp of the keys.
int jtCompareKeys(const void *a, const void *b);
// Copies the source's type and payload into the root (sharing a container)
// and indexes the result.
void jtSetRootValue(JtValue *root, const JtValue *source);

// ---------------------------------------------------------------------------
// Bounded string copies. Both write at most size bytes, always NUL-terminated
// when size > 0, and return the length of the resulting text.

int jtCopyString(char *destination, const char *source, int64_t size);
int jtAppendString(char *destination, const char *source, int64_t size);

// ---------------------------------------------------------------------------
// Parser

constexpr int JT_PARSE_UNQUOTED_KEYS = 0x01;
constexpr int JT_PARSE_SINGLE_QUOTES = 0x02;
constexpr int JT_PARSE_LINE_COMMENTS = 0x04;
constexpr int JT_PARSE_BLOCK_COMMENTS = 0x08;
constexpr int JT_PARSE_RAW_UTF8 = 0x10;
constexpr int JT_PARSE_NO_INDEX = 0x20;

// Arrays and objects nested deeper than this are refused (JT_ERR_TOO_DEEP).
constexpr int JT_PARSE_MAX_DEPTH = 512;

// The 1-based line of the last failed jtParseFile or jtParseBuffer; not reset
// by a successful parse.
extern int jtLastErrorLine;

// Parses one value from the stream's current position; only white space (or
// comments the flags allow) may follow it up to the end of the stream.
// Numbers follow the JSON grammar; one with a fraction or an exponent is a
// real. On success *out is the root of a new document holding the value
// (with a null out the document is freed at once); on failure *out is null
// and nothing is left allocated. The stream stays open.
int jtParseFile(JtValue **out, FILE *stream, int flags);
// The same over length bytes in memory (no NUL needed).
int jtParseBuffer(JtValue **out, const char *text, int length, int flags);
// Parses a NUL-terminated text holding one value, as above, with flags 0
// into a new, unattached value of the root's document. On failure the
// partial values stay in the storage until the root is freed;
// jtLastErrorLine is left alone.
int jtParseText(JtValue *root, JtValue **out, const char *text);

// ---------------------------------------------------------------------------
// Printer

constexpr int JT_PRINT_COMPACT = 0x01;
constexpr int JT_PRINT_RAW_UTF8 = 0x10;

// Flags 0 give the tab-indented form, one member or element per line, with a
// final line end; non-ASCII text is written as \u escapes. Reals are written
// as jtFormatReal gives them: infinities as 1.0E999 and -1.0E999, NaN as
// null. Any nesting depth prints. Both return 0; stream errors show only
// when the stream is closed.
int jtPrintFile(FILE *stream, const JtValue *v, int flags);
// Writes at most capacity - 1 bytes of the text and always NUL-terminates it
// (when capacity > 0); text that does not fit is dropped.
int jtPrintBuffer(char *buffer, int capacity, const JtValue *v, int flags);

// ---------------------------------------------------------------------------
// Real numbers

// Writes the text of x (at most 31 bytes and a NUL) into text[32]:
// fixed notation with at least one fraction digit, or d.dddE<exp>.
// Infinities are written 1.0E999 and -1.0E999, which read back as the same
// infinities; NaN, which JSON can't express as a number, is written null.
void jtFormatReal(char *text, double x);

// Status of jtParseReal.
enum JtRealStatus : int {
  JT_REAL_OK = 0,
  JT_REAL_TRAILING = 1,       // a byte above the blank follows the number
  JT_REAL_SECOND_DOT = 2,     // a second '.' ended the scan
  JT_REAL_NO_DIGITS = 259,    // no digit was found (the value is 0.0)
  JT_REAL_NO_EXPONENT = 260,  // an exponent letter without digits
  JT_REAL_LONG_EXPONENT = 261 // more than three significant exponent digits
};

// Decimal text to double with 15 significant digits; also reads the form
// 0x<hex digits>[.<hex digits>][p<decimal exponent>]. The value is stored in
// every case; end (when not null) receives the end of the scanned number.
int jtParseReal(double *result, const char *text, const char **end);

#endif
