// Text-table formatter: plain records filled by cursor-style writes and
// rendered into bordered text for terminals and text files.
//
// Every function reports by an integer status (TT_OK or a negative code)
// unless it says otherwise. All memory is taken through the four replaceable
// allocation functions below. Nothing here is thread-safe: the process-wide
// settings are plain variables, meant to be changed before tables are used.
#ifndef QUILLON_TABLES_TABLES_H
#define QUILLON_TABLES_TABLES_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Status codes

constexpr int TT_OK = 0;
// An allocation failed where the operation reports it so, a null text was
// given, or a write does not fit the output.
constexpr int TT_NO_MEMORY = -1;
// A row, cell, vector element or output line can't be produced, the table
// has no row vector, or a text type is neither byte nor UTF-8 text.
constexpr int TT_FAILURE = -2;
// A negative count or width, a table-property flag without a margin bit, a
// span shorter than 2.
constexpr int TT_BAD_ARGUMENT = -3;

// ---------------------------------------------------------------------------
// Allocation

// ttRealloc also receives the old block's size, so that a reallocation
// built from a caller's allocate and release functions copies no more than
// the old block holds. The default passes it over and calls realloc.
using TtReallocFunction = void *(*)(void *block, size_t newSize,
                                    size_t oldSize);
using TtCallocFunction = void *(*)(size_t count, size_t size);
using TtFreeFunction = void (*)(void *block);
using TtMallocFunction = void *(*)(size_t size);

extern TtReallocFunction ttRealloc;
extern TtCallocFunction ttCalloc;
extern TtFreeFunction ttFree;
extern TtMallocFunction ttMalloc;

// Both null: the standard library's functions return. Both given: every
// allocation goes through alloc and every release through release (calloc
// and realloc are built from them). Only one given: nothing changes, since
// mixing one caller function with a standard one would free foreign blocks.
void ttSetAllocators(void *(*alloc)(size_t size), void (*release)(void *));

// ---------------------------------------------------------------------------
// Growable vector of fixed-size items stored by value

struct TtVector {
  size_t size;     // items in use
  void *data;      // the items, contiguous
  size_t capacity; // items allocated
  size_t itemSize; // bytes per item
};

// Room for 10 items; null on failure with nothing left allocated.
TtVector *ttNewVector(size_t itemSize);
// Copies itemSize bytes from item to the end, doubling the capacity when
// full. TT_FAILURE when the vector can't grow; it keeps its items then.
int ttVectorPush(TtVector *vector, const void *item);
// Address of item index, or null past the end.
void *ttVectorAt(const TtVector *vector, size_t index);
// Releases the data and the record (not what pointer items point to).
void ttFreeVector(TtVector *vector);

// ---------------------------------------------------------------------------
// Text buffers

constexpr int32_t TT_BYTE_TEXT = 0; // one byte is one column
constexpr int32_t TT_UTF8_TEXT = 1; // UTF-8, columns by display width

struct TtStringBuffer {
  char *data;   // NUL-terminated text
  size_t size;  // bytes allocated for data
  int32_t type; // TT_BYTE_TEXT or TT_UTF8_TEXT
};

// n bytes for byte text, 4n for UTF-8 text, 0 for any other type; the
// text starts empty. Null on failure with nothing left allocated.
TtStringBuffer *ttNewStringBuffer(size_t n, int32_t type);
// Doubles the size WITHOUT keeping the contents; only for a buffer that is
// about to be rewritten. TT_NO_MEMORY leaves the buffer unchanged.
int ttGrowStringBuffer(TtStringBuffer *buffer);
// Replaces the text with a copy of text and makes it byte text.
// TT_NO_MEMORY for a null text or a failed copy; the buffer is unchanged.
int ttSetBufferText(TtStringBuffer *buffer, const char *text);
void ttFreeStringBuffer(TtStringBuffer *buffer);

// ---------------------------------------------------------------------------
// Cells, rows, tables

constexpr int32_t TT_CELL_COMMON = 0;
constexpr int32_t TT_CELL_SPAN_START = 1; // first cell of a horizontal span
constexpr int32_t TT_CELL_SPANNED = 2;    // covered by the span to its left

struct TtCell {
  TtStringBuffer *text;
  int32_t type;
};

struct TtRow {
  TtVector *cells; // of TtCell*
};

// A common cell with an empty byte text in a 1024-byte buffer.
TtCell *ttNewCell();
void ttFreeCell(TtCell *cell);
TtRow *ttNewRow();
void ttFreeRow(TtRow *row);

struct TtTableProperties;

struct TtTable {
  TtVector *rows;                // of TtRow*
  TtTableProperties *properties; // null until the first property is set
  TtStringBuffer *output;        // null until the first rendering
  size_t currentRow;             // where the next write goes
  size_t currentColumn;
  // Of int32_t*, indexed by row: a flag that is not 0 at index r makes the
  // line above row r a separator line; index = row count is the line below
  // the last row.
  TtVector *separators;
};

TtTable *ttCreateTable();
void ttDestroyTable(TtTable *table);
// Deep copy without the output buffer. Border strings are shared, the
// cell-property records copied. A table without properties gives a copy
// without properties. Null when a cell holds UTF-8 text or no text, or on
// allocation failure.
TtTable *ttCopyTable(const TtTable *table);

// The row at index, appending empty rows until it exists; null on failure.
TtRow *ttTableRow(TtTable *table, size_t index);
// With lookOnly, the existing cell or null; otherwise appends common empty
// cells until the cell of that column exists (null on failure).
TtCell *ttRowCell(TtRow *row, size_t column, int lookOnly);

// ---------------------------------------------------------------------------
// Cursor and writes

void ttNextRow(TtTable *table); // current row + 1, column 0
size_t ttCurrentRow(const TtTable *table);
size_t ttCurrentColumn(const TtTable *table);
void ttSetCurrentCell(TtTable *table, size_t row, size_t column);

// Sets the text of the cell under the cursor (TT_BYTE_TEXT or TT_UTF8_TEXT)
// and advances the column; on failure the cursor stays.
int ttWriteCell(TtTable *table, const char *text, int32_t type);
// n byte texts (n counts text1, at least 1) into consecutive cells; stops
// at the first failure and returns its code.
int ttWrite(TtTable *table, int n, const char *text1, ...);
// As ttWrite, then the next row when every write succeeded.
int ttWriteLn(TtTable *table, int n, const char *text1, ...);
int ttWriteUtf8(TtTable *table, int n, const char *text1, ...);
int ttWriteLnUtf8(TtTable *table, int n, const char *text1, ...);
int ttWriteArray(TtTable *table, int n, const char *const *texts);
int ttWriteArrayLn(TtTable *table, int n, const char *const *texts);
// rows x columns byte texts from a row-major array, moving to the next row
// between rows (not after the last).
int ttWriteGrid(TtTable *table, int rows, int columns,
                const char *const *texts);
int ttWriteGridLn(TtTable *table, int rows, int columns,
                  const char *const *texts);

// Marks the line above the current row as a separator line.
int ttAddSeparator(TtTable *table);

// Marks cells column .. column+n-1 of row as one span (TT_CURRENT allowed).
int ttSpanCells(TtTable *table, size_t row, size_t column, int n);

// ---------------------------------------------------------------------------
// Formatted rows: a printf-style text split into cells at the separator
// character (process-wide, default '|'; a code point for UTF-8 rows).

void ttSetFormatSeparator(uint32_t character);
// Formats and splits; null when the format and the result hold different
// numbers of separators (unless the format holds none: then the whole
// result is one cell), or on failure.
TtRow *ttFormatRow(const char *format, int32_t type, va_list arguments);
// One cell per separator-delimited piece of text, in the given text type.
TtRow *ttRowFromText(const char *text, int32_t type);
// Puts the cells of row into row rowIndex from the current column on,
// releasing the cells they replace, and advances the current column. Takes
// ownership of row in every case. Gaps before the current column are filled
// with empty cells. The number of cells placed, or -1.
int ttMergeRow(TtTable *table, size_t rowIndex, TtRow *row);
// Number of cells written, or -1.
int ttWriteFormatted(TtTable *table, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
int ttWriteFormattedLn(TtTable *table, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
int ttWriteFormattedUtf8(TtTable *table, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
int ttWriteFormattedLnUtf8(TtTable *table, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// ---------------------------------------------------------------------------
// Cell properties

// Row and column markers: 32-bit values, zero-extended.
constexpr size_t TT_ANY = 0xFFFFFFFFu;
constexpr size_t TT_CURRENT = 0xFFFFFFFEu;

// Property flags (their values do not follow the field order).
constexpr uint32_t TT_MIN_WIDTH = 1; // columns, padding included
constexpr uint32_t TT_ALIGNMENT = 2;
constexpr uint32_t TT_TOP_PADDING = 4;    // blank lines
constexpr uint32_t TT_BOTTOM_PADDING = 8; // blank lines
constexpr uint32_t TT_LEFT_PADDING = 16;  // blanks
constexpr uint32_t TT_RIGHT_PADDING = 32; // blanks
constexpr uint32_t TT_EMPTY_HEIGHT = 64;  // lines counted for an empty text
constexpr uint32_t TT_ROW_TYPE = 128;
constexpr uint32_t TT_CONTENT_FG = 256;     // colour 0..16 of the text
constexpr uint32_t TT_CELL_BG = 512;        // colour 0..16 of the whole cell
constexpr uint32_t TT_CONTENT_BG = 1024;    // colour 0..16 behind the text
constexpr uint32_t TT_CELL_STYLE = 2048;    // style bits for the whole cell
constexpr uint32_t TT_CONTENT_STYLE = 4096; // style bits for the text

constexpr uint32_t TT_ALIGN_LEFT = 0;
constexpr uint32_t TT_ALIGN_CENTER = 1;
constexpr uint32_t TT_ALIGN_RIGHT = 2;

constexpr uint32_t TT_ROW_COMMON = 0;
constexpr uint32_t TT_ROW_HEADER = 1; // drawn with the header border strings

// Colours: 0 none, 1..8 the ECMA-48 colours 30..37 / 40..47, 9..16 their
// bright forms 90..97 / 100..107. Styles: bit 1 plain, then 2, 4, 8, 16,
// 32, 64, 128 for the graphic renditions 1, 2, 3, 4, 5, 7, 8. Setting a
// style to 1 resets it; other values accumulate.

struct TtCellProperties {
  size_t row;        // index, or TT_ANY
  size_t column;     // index, or TT_ANY
  uint32_t setFlags; // the flags whose value this record gives
  uint32_t minWidth;
  uint32_t alignment;
  uint32_t topPadding;
  uint32_t bottomPadding;
  uint32_t leftPadding;
  uint32_t rightPadding;
  uint32_t emptyHeight;
  uint32_t rowType;
  uint32_t contentForeground;
  uint32_t contentBackground;
  uint32_t cellBackground;
  uint32_t cellStyle;
  uint32_t contentStyle;
};

// Stores value for the cells at (row, column), each an index, TT_ANY or
// TT_CURRENT, in the first record for exactly that pair; a missing record
// is appended, starting for (TT_ANY, TT_ANY) as a copy of the built-in
// defaults and otherwise empty. TT_BAD_ARGUMENT for a negative width,
// padding or height (the flag is marked all the same).
int ttSetCellProp(TtTable *table, size_t row, size_t column, uint32_t flag,
                  int value);
// The value in force for one cell: the first record among (row, column),
// (TT_ANY, column), (row, TT_ANY) and (TT_ANY, TT_ANY) that gives the
// flag, else the built-in default. records may be null (defaults only).
// A flag that is not one of the thirteen ends the process with exit(333).
int ttLookupCellProp(const TtVector *records, size_t row, size_t column,
                     uint32_t flag);
// Changes the built-in default cell properties, by the rules of
// ttSetCellProp.
int ttSetDefaultCellProp(uint32_t flag, int value);

// ---------------------------------------------------------------------------
// Border styles

// Indices into TtBorderStyle::entries. Entries 0..18 serve ordinary rows,
// the same roles at TT_BORDER_HEADER + k serve header rows, and 38..43
// serve separator lines.
enum : int {
  TT_BORDER_TOP_LEFT = 0,
  TT_BORDER_TOP_HORIZONTAL = 1,
  TT_BORDER_TOP_JUNCTION = 2,
  TT_BORDER_TOP_RIGHT = 3,
  TT_BORDER_LEFT = 4,
  TT_BORDER_COLUMN_SEPARATOR = 5,
  TT_BORDER_RIGHT = 6,
  TT_BORDER_INNER_LEFT = 7,
  TT_BORDER_INNER_HORIZONTAL = 8,
  TT_BORDER_INNER_JUNCTION = 9,
  TT_BORDER_INNER_RIGHT = 10,
  TT_BORDER_BOTTOM_LEFT = 11,
  TT_BORDER_BOTTOM_HORIZONTAL = 12,
  TT_BORDER_BOTTOM_JUNCTION = 13,
  TT_BORDER_BOTTOM_RIGHT = 14,
  TT_BORDER_SPARE_15 = 15, // kept with the style, drawn by no line
  // Junction of an inner line under a spanned cell, over one that isn't.
  TT_BORDER_INNER_UNDER_SPAN = 16,
  TT_BORDER_SPARE_17 = 17, // kept with the style, drawn by no line
  // Junction of an inner line over a spanned cell, under one that isn't.
  TT_BORDER_INNER_OVER_SPAN = 18,
  TT_BORDER_HEADER = 19, // offset of the header group
  TT_BORDER_SEPARATOR_LEFT = 38,
  TT_BORDER_SEPARATOR_HORIZONTAL = 39,
  TT_BORDER_SEPARATOR_JUNCTION = 40,
  TT_BORDER_SEPARATOR_RIGHT = 41,
  TT_BORDER_SEPARATOR_UNDER_SPAN = 42,
  TT_BORDER_SEPARATOR_OVER_SPAN = 43,
  TT_BORDER_ENTRIES = 44
};

struct TtBorderStyle {
  const char *entries[TT_BORDER_ENTRIES]; // NUL-terminated, any length
};

// The short form of a style, by description string:
//   0 top horizontal, 1 inner horizontal, 2 bottom horizontal,
//   3 verticals, 4 corners, top and bottom junctions and inner-line ends,
//   5 inner junctions; 6..11 the same for header rows; 12 the separator
//   horizontal (the header corner string also serves the separator's ends
//   and junctions).
struct TtBorderDescription {
  const char *strings[13];
};

// The built-in styles, as descriptors into ttBorderStyles. Applying one of
// these exact descriptors copies its full 44-string style.
enum : int {
  TT_STYLE_DEFAULT = 0,           // "+", "-", "|"; header rows boxed
  TT_STYLE_BOXED = 1,             // the default with every row boxed
  TT_STYLE_BLANK_SEPARATED = 2,   // columns parted by blanks, dashed rules
  TT_STYLE_DASHES = 3,            // dashed rules only
  TT_STYLE_DOTS = 4,              // ".", ":"
  TT_STYLE_EMPTY = 5,             // every string empty
  TT_STYLE_BLANKS = 6,            // the default's layout in blanks
  TT_STYLE_SINGLE = 7,            // box drawing, single lines
  TT_STYLE_ROUNDED = 8,           // single lines, rounded corners
  TT_STYLE_DOUBLE = 9,            // double lines
  TT_STYLE_HEAVY = 10,            // heavy lines
  TT_STYLE_DOUBLE_FRAME = 11,     // double frame, single inner lines
  TT_STYLE_HEAVY_HEADER = 12,     // heavy header box, single body
  TT_STYLE_DOUBLE_UNDERLINE = 13, // single lines, double rule under headers
  TT_STYLE_HALF_BLOCKS = 14,      // block elements
  TT_BUILTIN_STYLES = 15
};
extern const TtBorderDescription ttBorderStyles[TT_BUILTIN_STYLES];

// Fills style from descriptor: a built-in descriptor copies its full style,
// any other is read as a description. Only pointers are copied; a null
// string is taken as empty.
void ttApplyBorderStyle(TtBorderStyle *style,
                        const TtBorderDescription *descriptor);
// Makes the table's properties if missing (TT_NO_MEMORY on failure).
int ttSetBorderStyle(TtTable *table, const TtBorderDescription *descriptor);
// The style of tables without properties and of properties made later.
int ttSetDefaultBorderStyle(const TtBorderDescription *descriptor);

// ---------------------------------------------------------------------------
// Table properties

// Margin flags; the first set bit in this order chooses the margin.
constexpr uint32_t TT_LEFT_MARGIN = 1;   // blanks before every line
constexpr uint32_t TT_TOP_MARGIN = 2;    // blank lines above the table
constexpr uint32_t TT_RIGHT_MARGIN = 4;  // blanks after every line
constexpr uint32_t TT_BOTTOM_MARGIN = 8; // blank lines below the table

struct TtTableProperties {
  TtBorderStyle borderStyle;
  TtVector *cellProperties; // of TtCellProperties
  uint32_t leftMargin;
  uint32_t topMargin;
  uint32_t rightMargin;
  uint32_t bottomMargin;
};

// A copy of the shared default properties with an empty record vector and
// the default margins; null on failure.
TtTableProperties *ttNewTableProperties();
void ttFreeTableProperties(TtTableProperties *properties);
// The table's properties, or the shared default properties without them.
const TtTableProperties *ttPropertiesInForce(const TtTable *table);
int ttSetTableProp(TtTable *table, uint32_t flag, int value);
// Changes the margins that properties made later start with.
int ttSetDefaultTableProp(uint32_t flag, int value);

// ---------------------------------------------------------------------------
// Escape sequences of one cell, each NUL-terminated in out, which must hold
// TT_ESCAPE_SIZE bytes. All four are empty with the default properties.

constexpr size_t TT_ESCAPE_SIZE = 128;
void ttCellStyleEscape(const TtTableProperties *properties, size_t row,
                       size_t column, char *out);
void ttCellResetEscape(const TtTableProperties *properties, size_t row,
                       size_t column, char *out);
void ttContentStyleEscape(const TtTableProperties *properties, size_t row,
                          size_t column, char *out);
// Resets and then restores the cell's own style.
void ttContentResetEscape(const TtTableProperties *properties, size_t row,
                          size_t column, char *out);

// ---------------------------------------------------------------------------
// Lines of cell texts

// Line ends + 1; 0 for a null buffer or text, an empty text or an unknown
// type. A text ending in a line end has an empty last line.
size_t ttLineCount(const TtStringBuffer *buffer);
// Bounds of line k (from 0) of a byte text; both null when there is none.
void ttLineBounds(const char *text, size_t k, const char **begin,
                  const char **end);
void ttUtf8LineBounds(const char *text, size_t k, const char **begin,
                      const char **end);
// Bytes for byte text, display width for UTF-8 text.
size_t ttWidestLine(const TtStringBuffer *buffer);
// 1 + the directly following spanned cells for a span start, 1 for
// another cell, 0 without a cell.
size_t ttSpanLength(const TtRow *row, size_t column);
// Types of cells 0..n-1 of row, 0 where the row or the cell is missing.
void ttRowCellTypes(const TtRow *row, size_t n, int32_t *out);

// ---------------------------------------------------------------------------
// UTF-8. Characters are classed by their lead byte alone; continuation
// bytes are not checked. Nothing reads past the terminating NUL: a sequence
// cut short by it ends the text.

size_t ttUtf8Length(const char *text); // characters
// Decodes one character; returns where the next one starts. At the end of
// the text codePoint is 0 and the result points at the terminating NUL.
const char *ttUtf8Decode(const char *text, uint32_t *codePoint);
// Display columns: 0 for code point 0, 2 for East Asian wide and fullwidth
// characters, 1 otherwise.
size_t ttCodePointWidth(uint32_t codePoint);
size_t ttUtf8Width(const char *text);
// Width of [begin, end), by the width function when one is set and
// succeeds.
size_t ttUtf8RangeWidth(const char *begin, const char *end);
// Returns 0 and stores the width of [begin, end) in *width, or non-zero to
// leave the measuring to the formatter.
using TtWidthFunction = int (*)(const char *begin, const char *end,
                                size_t *width);
void ttSetWidthFunction(TtWidthFunction function);

// First character start where bytes follow, or null.
const char *ttUtf8Find(const char *text, const char *bytes);
// First occurrence of the code point, or null; 0 gives the terminating NUL.
const char *ttUtf8FindChar(const char *text, uint32_t codePoint);
// Last occurrence of the code point, or null; 0 gives the terminating NUL.
const char *ttUtf8FindLastChar(const char *text, uint32_t codePoint);
// Number of leading characters that are (or are not) among those of set.
size_t ttUtf8Span(const char *text, const char *set);
size_t ttUtf8SpanNot(const char *text, const char *set);
// First character that is among those of set, or null.
const char *ttUtf8FindAny(const char *text, const char *set);
// The first byte of an ill-formed sequence, or null for valid UTF-8.
const char *ttUtf8Invalid(const char *text);
// Bytes of the code point's encoding (1 to 4), 0 above 0x10FFFF.
size_t ttUtf8EncodedLength(uint32_t codePoint);
// Encodes the code point and a NUL into out (size bytes); the encoded
// length, or 0 when it does not fit or can't be encoded.
size_t ttUtf8Encode(uint32_t codePoint, char *out, size_t size);

// Simple case mapping of ASCII, Latin-1, Latin Extended-A and -B and Greek
// letters; other code points are their own case.
uint32_t ttToLower(uint32_t codePoint);
uint32_t ttToUpper(uint32_t codePoint);
bool ttIsUpper(uint32_t codePoint);
bool ttIsLower(uint32_t codePoint);
// Case-insensitive comparisons of UTF-8 texts (<0, 0, >0); the bounded one
// compares at most n characters.
int ttUtf8CaseCompare(const char *a, const char *b);
int ttUtf8CaseCompareN(const char *a, const char *b, size_t n);
// First case-insensitive occurrence of needle, or null.
const char *ttUtf8CaseFind(const char *text, const char *needle);
// In place; a character whose other case needs more bytes is kept.
void ttUtf8ToLower(char *text);
void ttUtf8ToUpper(char *text);

// Byte strings.
char *ttStrAppend(char *destination, const char *source);
char *ttStrAppendN(char *destination, const char *source, size_t n);
int ttStrCompare(const char *a, const char *b);
int ttStrCompareN(const char *a, const char *b, size_t n);
char *ttStrCopy(char *destination, const char *source);
// Copies at most n bytes and fills the rest of the n with NUL bytes.
char *ttStrCopyN(char *destination, const char *source, size_t n);
// At most n bytes of text, NUL-terminated, through ttMalloc; null on
// failure.
char *ttStrDupN(const char *text, size_t n);

// ---------------------------------------------------------------------------
// Rendering

constexpr int TT_LINE_TOP = 0;    // above the first row
constexpr int TT_LINE_INNER = 1;  // between two rows
constexpr int TT_LINE_BOTTOM = 2; // below the last row

// Properties in force and the cell at hand.
struct TtCellContext {
  const TtTableProperties *properties;
  size_t row;
  size_t column;
};

// State of one rendering.
struct TtWriter {
  char *position;   // where the next byte goes
  size_t remaining; // bytes left in the output from position
  TtCellContext *context;
  int32_t type; // TT_BYTE_TEXT or TT_UTF8_TEXT
};

// Columns needed by a cell, padding included, at least its min width; with
// withEscapes the byte lengths of its escape sequences are added.
size_t ttCellWidth(const TtCell *cell, const TtCellContext *context,
                   int withEscapes);
// Text lines of a cell, padding included.
size_t ttCellHeight(const TtCell *cell, const TtCellContext *context);
// Column widths and row heights in arrays from ttCalloc, which the caller
// releases with ttFree. TT_FAILURE leaves nothing allocated.
int ttComputeGeometry(const TtTable *table, size_t **widths, size_t *columns,
                      size_t **heights, size_t *rows, int withEscapes);
// Draws one horizontal line. The writer's context row is the index of the
// row below the line (the row count for the bottom line); upperRow and
// lowerRow are null at the table's edges. separatorFlag is the flag for
// that index, or null. Returns the characters written, 0 for a skipped
// line, TT_NO_MEMORY without work arrays or TT_FAILURE when a write fails.
int ttPrintHorizontalLine(TtWriter *writer, const size_t *widths,
                          size_t columns, const TtRow *upperRow,
                          const TtRow *lowerRow, int kind,
                          const int32_t *separatorFlag);
// Writes n copies of text if they fit with a terminating NUL. The bytes
// written (characters for UTF-8 output), TT_NO_MEMORY without room (UTF-8
// output also says so on standard error), TT_FAILURE for a writer of no
// known text type.
int ttWriteRepeated(TtWriter *writer, size_t n, const char *text);

// The table as text in its output buffer (made on first use, reused after;
// a buffer of the other text type is replaced). Valid until the next
// rendering or ttDestroyTable; the caller does not release it. "" for a
// table without rows, null on failure.
const char *ttRenderTable(TtTable *table, int32_t type);
const char *ttToString(TtTable *table);     // as byte text
const char *ttToUtf8String(TtTable *table); // as UTF-8 text

#endif // QUILLON_TABLES_TABLES_H
