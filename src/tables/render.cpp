// Rendering: geometry, buffer sizing, horizontal lines and cell lines.
#include "tables/internal.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

TtCellProperties valuesAt(const TtCellContext *context) {
  const TtVector *records =
      context->properties ? context->properties->cellProperties : nullptr;
  return ttResolveCell(records, context->row, context->column);
}

bool isHeaderRow(const TtTableProperties *properties, size_t row) {
  TtCellContext context = {properties, row, TT_ANY};
  return valuesAt(&context).rowType == TT_ROW_HEADER;
}

// Bytes of the cell's four escape sequences together.
size_t escapeBytes(const TtCellContext *context) {
  size_t bytes = 0;
  using Builder = void (*)(const TtTableProperties *, size_t, size_t, char *);
  for (Builder build : {ttCellStyleEscape, ttCellResetEscape,
                        ttContentStyleEscape, ttContentResetEscape}) {
    char escape[TT_ESCAPE_SIZE];
    build(context->properties, context->row, context->column, escape);
    bytes += std::strlen(escape);
  }
  return bytes;
}

bool hasText(const TtCell *cell) {
  return cell && cell->text && cell->text->data;
}

void raise(size_t &value, size_t to) {
  if (to > value)
    value = to;
}

// Both arrays from ttCalloc, released together.
struct Geometry {
  size_t *widths = nullptr;
  size_t columns = 0;
  size_t *heights = nullptr;
  size_t rows = 0;

  int compute(const TtTable *table, int withEscapes) {
    return ttComputeGeometry(table, &widths, &columns, &heights, &rows,
                             withEscapes);
  }
  ~Geometry() {
    ttRelease(widths);
    ttRelease(heights);
  }
};

// Writes through ttWriteRepeated and remembers the first failure, so that a
// drawing step can issue its writes and check once.
struct Output {
  TtWriter *writer;
  long written = 0;
  bool failed = false;

  void add(int result) {
    if (result < 0)
      failed = true;
    else
      written += result;
  }
  void text(const char *text, size_t copies = 1) {
    if (!failed)
      add(ttWriteRepeated(writer, copies, text));
  }
  void blanks(size_t count) { text(" ", count); }
  void range(const char *begin, const char *end);
};

void widenSpans(const TtTable *table, const TtCellContext &base, size_t *widths,
                size_t columns, int withEscapes) {
  TtCellContext context = base;
  for (size_t i = 0; i < columns; ++i) {
    for (size_t j = 0; j < table->rows->size; ++j) {
      const TtRow *row = ttRowAt(table, j);
      const TtCell *cell = ttCellAt(row, i);
      if (!cell || cell->type != TT_CELL_SPAN_START)
        continue;
      context.row = j;
      context.column = i;
      size_t span = ttSpanLength(row, i);
      if (span > columns - i)
        span = columns - i;
      size_t needed = ttCellWidth(cell, &context, withEscapes);
      size_t available = widths[i];
      for (size_t k = 1; k < span; ++k)
        available += widths[i + k] + 1;
      // One column at a time, round robin within the span.
      for (size_t k = 0; available < needed; k = (k + 1) % span, ++available)
        ++widths[i + k];
    }
  }
}

} // namespace

// ---------------------------------------------------------------------------
// Writing

namespace {

// n copies of length bytes, if they fit together with the terminating NUL.
int putCopies(TtWriter *writer, size_t n, const char *bytes, size_t length) {
  bool fits = length == 0 || n <= SIZE_MAX / length;
  size_t total = fits ? n * length : 0;
  fits = fits && writer->remaining > total;
  if (fits && n == 0)
    return 0;
  if (!fits || total > INT_MAX) {
    if (writer->type == TT_UTF8_TEXT)
      std::fprintf(stderr, " raw_written = %d\n", -1);
    return TT_NO_MEMORY;
  }
  if (length == 0)
    return 0;
  if (length == 1)
    std::memset(writer->position, bytes[0], n); // runs of blanks and rules
  else
    for (size_t i = 0; i < n; ++i)
      std::memcpy(writer->position + i * length, bytes, length);
  writer->position += total;
  writer->remaining -= total;
  *writer->position = '\0';
  return static_cast<int>(total);
}

void Output::range(const char *begin, const char *end) {
  if (!failed)
    add(putCopies(writer, 1, begin, static_cast<size_t>(end - begin)));
}

} // namespace

int ttWriteRepeated(TtWriter *writer, size_t n, const char *text) {
  if (!writer || !writer->position)
    return TT_FAILURE;
  if (writer->type != TT_BYTE_TEXT && writer->type != TT_UTF8_TEXT)
    return TT_FAILURE;
  if (!text)
    return TT_NO_MEMORY;
  int written = putCopies(writer, n, text, std::strlen(text));
  if (written > 0 && writer->type == TT_UTF8_TEXT)
    return static_cast<int>(n * ttUtf8Length(text));
  return written;
}

// ---------------------------------------------------------------------------
// Geometry

size_t ttCellWidth(const TtCell *cell, const TtCellContext *context,
                   int withEscapes) {
  TtCellProperties values = valuesAt(context);
  size_t width = size_t{values.leftPadding} + values.rightPadding;
  if (hasText(cell))
    width += ttWidestLine(cell->text);
  raise(width, values.minWidth);
  if (withEscapes)
    width += escapeBytes(context);
  return width;
}

size_t ttCellHeight(const TtCell *cell, const TtCellContext *context) {
  TtCellProperties values = valuesAt(context);
  size_t height = size_t{values.topPadding} + values.bottomPadding;
  if (hasText(cell)) {
    size_t lines = ttLineCount(cell->text);
    height += lines != 0 ? lines : values.emptyHeight;
  }
  return height;
}

int ttComputeGeometry(const TtTable *table, size_t **widths, size_t *columns,
                      size_t **heights, size_t *rows, int withEscapes) {
  if (!table || !table->rows || !widths || !columns || !heights || !rows)
    return TT_FAILURE;
  size_t rowCount = table->rows->size;
  size_t columnCount = 0;
  for (size_t j = 0; j < rowCount; ++j) {
    const TtRow *row = ttRowAt(table, j);
    if (row && row->cells)
      raise(columnCount, row->cells->size);
  }
  // At least one entry each, so that success never hands back null.
  auto *w = static_cast<size_t *>(
      ttCalloc(columnCount ? columnCount : 1, sizeof(size_t)));
  auto *h =
      static_cast<size_t *>(ttCalloc(rowCount ? rowCount : 1, sizeof(size_t)));
  if (!w || !h) {
    ttRelease(w);
    ttRelease(h);
    return TT_FAILURE;
  }
  TtCellContext context = {ttPropertiesInForce(table), 0, 0};
  bool spans = false;
  for (size_t i = 0; i < columnCount; ++i) {
    for (size_t j = 0; j < rowCount; ++j) {
      context.row = j;
      context.column = i;
      const TtCell *cell = ttCellAt(ttRowAt(table, j), i);
      if (cell) {
        if (cell->type == TT_CELL_COMMON)
          raise(w[i], ttCellWidth(cell, &context, withEscapes));
        spans |= cell->type == TT_CELL_SPAN_START;
        raise(h[j], ttCellHeight(cell, &context));
        continue;
      }
      TtCellProperties values = valuesAt(&context);
      if (values.emptyHeight != 0)
        raise(h[j], size_t{values.topPadding} + values.bottomPadding +
                        values.emptyHeight);
    }
  }
  if (spans)
    widenSpans(table, context, w, columnCount, withEscapes);
  *widths = w;
  *columns = columnCount;
  *heights = h;
  *rows = rowCount;
  return TT_OK;
}

// ---------------------------------------------------------------------------
// Horizontal lines

namespace {

enum Role { Left, Horizontal, Junction, UnderSpan, OverSpan, Right };

// Entries of each line kind, relative to the group.
constexpr int kindEntries[3][6] = {
    {0, 1, 2, 2, 2, 3},
    {7, 8, 9, 16, 18, 10},
    {11, 12, 13, 13, 13, 14},
};

constexpr int separatorEntries[6] = {
    TT_BORDER_SEPARATOR_LEFT,      TT_BORDER_SEPARATOR_HORIZONTAL,
    TT_BORDER_SEPARATOR_JUNCTION,  TT_BORDER_SEPARATOR_UNDER_SPAN,
    TT_BORDER_SEPARATOR_OVER_SPAN, TT_BORDER_SEPARATOR_RIGHT,
};

// Empty, or one byte that shows nothing.
bool isInvisible(const char *text) {
  size_t length = std::strlen(text);
  return length == 0 ||
         (length == 1 && !std::isprint(static_cast<unsigned char>(text[0])));
}

void fillTypes(const TtRow *row, size_t columns, int32_t *types) {
  if (row) {
    ttRowCellTypes(row, columns, types);
    return;
  }
  // No junction points into a missing row.
  for (size_t i = 0; i < columns; ++i)
    types[i] = TT_CELL_SPANNED;
}

} // namespace

int ttPrintHorizontalLine(TtWriter *writer, const size_t *widths,
                          size_t columns, const TtRow *upperRow,
                          const TtRow *lowerRow, int kind,
                          const int32_t *separatorFlag) {
  if (!writer || !writer->context || (columns != 0 && !widths) ||
      kind < TT_LINE_TOP || kind > TT_LINE_BOTTOM)
    return TT_FAILURE;
  size_t count = columns ? columns : 1;
  auto *above = static_cast<int32_t *>(ttCalloc(count, sizeof(int32_t)));
  auto *below = static_cast<int32_t *>(ttCalloc(count, sizeof(int32_t)));
  if (!above || !below) {
    ttRelease(above);
    ttRelease(below);
    return TT_NO_MEMORY;
  }
  fillTypes(upperRow, columns, above);
  fillTypes(lowerRow, columns, below);

  const TtTableProperties *properties = writer->context->properties
                                            ? writer->context->properties
                                            : &ttSharedDefaultProperties();
  size_t lower = writer->context->row;
  bool header = false;
  if (lowerRow)
    header = isHeaderRow(properties, lower);
  if (upperRow && !header && lower > 0)
    header = isHeaderRow(properties, lower - 1);
  int group = header ? TT_BORDER_HEADER : 0;

  const TtBorderStyle &style = properties->borderStyle;
  const char *strings[6];
  for (int role = Left; role <= Right; ++role)
    strings[role] = ttBorderEntry(style, group + kindEntries[kind][role]);
  if (separatorFlag && *separatorFlag != 0) {
    for (int role = Left; role <= Right; ++role)
      strings[role] = ttBorderEntry(style, separatorEntries[role]);
    if (!upperRow) {
      strings[Left] = ttBorderEntry(style, group + TT_BORDER_TOP_LEFT);
      strings[Right] = ttBorderEntry(style, group + TT_BORDER_TOP_RIGHT);
    } else if (!lowerRow) {
      strings[Left] = ttBorderEntry(style, group + TT_BORDER_BOTTOM_LEFT);
      strings[Right] = ttBorderEntry(style, group + TT_BORDER_BOTTOM_RIGHT);
    }
  }
  if (isInvisible(strings[Left]) && isInvisible(strings[Horizontal]) &&
      isInvisible(strings[Junction]) && isInvisible(strings[Right])) {
    ttRelease(above);
    ttRelease(below);
    return 0;
  }

  Output out{writer};
  out.blanks(properties->leftMargin);
  for (size_t i = 0; i < columns; ++i) {
    if (i == 0) {
      out.text(strings[Left]);
    } else {
      bool spannedAbove = above[i] == TT_CELL_SPANNED;
      bool spannedBelow = below[i] == TT_CELL_SPANNED;
      int role = spannedAbove ? (spannedBelow ? Horizontal : UnderSpan)
                              : (spannedBelow ? OverSpan : Junction);
      out.text(strings[role]);
    }
    out.text(strings[Horizontal], widths[i]);
  }
  out.text(strings[Right]);
  out.blanks(properties->rightMargin);
  out.text("\n");
  ttRelease(above);
  ttRelease(below);
  if (out.failed)
    return TT_FAILURE;
  return out.written > INT_MAX ? INT_MAX : static_cast<int>(out.written);
}

// ---------------------------------------------------------------------------
// Text lines

namespace {

// What drawing a cell's lines needs, worked out once per row: sizes,
// paddings, alignment, escapes, and where the next text line starts, so that
// a cell of n lines is drawn in one pass over its text.
struct CellLines {
  const TtCell *cell;
  size_t span;
  size_t width; // the drawn width, over the whole span
  size_t height;
  size_t top, left, right;
  uint32_t alignment;
  size_t lines;
  size_t widest;
  const char *next; // start of the next text line to draw
  char cellStyle[TT_ESCAPE_SIZE], cellReset[TT_ESCAPE_SIZE];
  char contentStyle[TT_ESCAPE_SIZE], contentReset[TT_ESCAPE_SIZE];
};

void prepareCell(CellLines &state, const Geometry &geometry, const TtRow *row,
                 TtCellContext &context, const TtCell *cell) {
  size_t j = context.column;
  state.cell = cell;
  size_t span = ttSpanLength(row, j);
  if (span == 0)
    span = 1;
  if (span > geometry.columns - j)
    span = geometry.columns - j;
  state.span = span;
  state.width = geometry.widths[j];
  for (size_t k = 1; k < span; ++k)
    state.width += geometry.widths[j + k] + 1;
  ttCellStyleEscape(context.properties, context.row, j, state.cellStyle);
  ttCellResetEscape(context.properties, context.row, j, state.cellReset);
  ttContentStyleEscape(context.properties, context.row, j, state.contentStyle);
  ttContentResetEscape(context.properties, context.row, j, state.contentReset);
  state.height = ttCellHeight(cell, &context);
  TtCellProperties values = valuesAt(&context);
  state.top = values.topPadding;
  state.left = values.leftPadding;
  state.right = values.rightPadding;
  state.alignment = values.alignment;
  bool text = hasText(cell);
  state.lines = text ? ttLineCount(cell->text) : 0;
  state.widest = text ? ttWidestLine(cell->text) : 0;
  state.next = text ? cell->text->data : nullptr;
}

// One text line t of the cell at column j of row p; the number of columns
// drawn (the cell's span), or 0 on failure. The cell's state is prepared on
// its first line and carried from line to line.
size_t drawColumn(Output &out, const Geometry &geometry, const TtRow *row,
                  size_t p, size_t j, size_t t, CellLines &state) {
  TtCellContext &context = *out.writer->context;
  context.row = p;
  context.column = j;
  const TtCell *cell = ttCellAt(row, j);
  if (!cell) {
    out.blanks(geometry.widths[j]);
    return out.failed ? 0 : 1;
  }
  if (t == 0)
    prepareCell(state, geometry, row, context, cell);

  size_t width = state.width;
  if (t >= state.height || t < state.top || t >= state.top + state.lines) {
    out.text(state.cellStyle);
    out.text(state.contentStyle);
    out.text(state.contentReset);
    out.blanks(width);
    out.text(state.cellReset);
    return out.failed ? 0 : state.span;
  }

  size_t left = state.left;
  size_t right = state.right;
  size_t widest = state.widest;
  if (left + right + widest > width || !state.next)
    return 0;
  // Lines are drawn in order, each starting where the one before ended.
  int32_t type = cell->text->type;
  const char *begin = state.next;
  const char *lineEnd = ttLineEnd(begin, type);
  const char *end = lineEnd ? lineEnd : begin + std::strlen(begin);
  state.next = lineEnd ? lineEnd + 1 : nullptr;
  size_t lineWidth = type == TT_UTF8_TEXT ? ttUtf8RangeWidth(begin, end)
                                          : static_cast<size_t>(end - begin);
  if (lineWidth > widest)
    lineWidth = widest;

  size_t spare = width - left - right - widest;
  size_t before = 0;
  switch (state.alignment) {
  case TT_ALIGN_CENTER:
    before = spare / 2;
    break;
  case TT_ALIGN_RIGHT:
    before = spare;
    break;
  default: // left, and any value without a meaning
    break;
  }
  size_t after = spare - before;

  out.text(state.cellStyle);
  out.blanks(left);
  out.blanks(before);
  out.text(state.contentStyle);
  out.range(begin, end);
  out.text(state.contentReset);
  out.blanks(widest - lineWidth);
  out.blanks(after);
  out.blanks(right);
  out.text(state.cellReset);
  return out.failed ? 0 : state.span;
}

// states holds one entry per column for a row of several lines, and is null
// for a row of one line.
bool drawTextLine(Output &out, const Geometry &geometry, const TtRow *row,
                  size_t p, size_t t, int group, CellLines *states) {
  const TtTableProperties *properties = out.writer->context->properties;
  const TtBorderStyle &style = properties->borderStyle;
  out.blanks(properties->leftMargin);
  out.text(ttBorderEntry(style, group + TT_BORDER_LEFT));
  for (size_t j = 0; j < geometry.columns && !out.failed;) {
    CellLines single;
    size_t span =
        drawColumn(out, geometry, row, p, j, t, states ? states[j] : single);
    if (span == 0)
      return false;
    j += span;
    if (j < geometry.columns)
      out.text(ttBorderEntry(style, group + TT_BORDER_COLUMN_SEPARATOR));
  }
  out.text(ttBorderEntry(style, group + TT_BORDER_RIGHT));
  out.blanks(properties->rightMargin);
  out.text("\n");
  return !out.failed;
}

const int32_t *separatorFlag(const TtTable *table, size_t index) {
  auto *slot = static_cast<int32_t **>(ttVectorAt(table->separators, index));
  return slot ? *slot : nullptr;
}

bool drawMarginLines(Output &out, uint32_t lines, size_t width) {
  for (uint32_t i = 0; i < lines; ++i) {
    out.blanks(width - 1);
    out.text("\n");
  }
  return !out.failed;
}

// The cell states of the rows of several lines, made on first need.
struct RowStates {
  CellLines *states = nullptr;
  ~RowStates() { ttRelease(states); }
  CellLines *forRow(const Geometry &geometry, size_t height, bool &failed) {
    if (height <= 1)
      return nullptr;
    if (!states)
      states = static_cast<CellLines *>(
          ttCalloc(geometry.columns ? geometry.columns : 1, sizeof(CellLines)));
    failed = !states;
    return states;
  }
};

bool drawTable(const TtTable *table, TtWriter &writer, const Geometry &geometry,
               size_t lineWidth) {
  TtCellContext &context = *writer.context;
  const TtTableProperties *properties = context.properties;
  Output out{&writer};
  RowStates rowStates;
  if (!drawMarginLines(out, properties->topMargin, lineWidth))
    return false;
  for (size_t p = 0; p < geometry.rows; ++p) {
    const TtRow *row = ttRowAt(table, p);
    context.row = p;
    if (ttPrintHorizontalLine(&writer, geometry.widths, geometry.columns,
                              p ? ttRowAt(table, p - 1) : nullptr, row,
                              p ? TT_LINE_INNER : TT_LINE_TOP,
                              separatorFlag(table, p)) < 0)
      return false;
    int group = isHeaderRow(properties, p) ? TT_BORDER_HEADER : 0;
    bool failed = false;
    CellLines *states = rowStates.forRow(geometry, geometry.heights[p], failed);
    if (failed)
      return false;
    for (size_t t = 0; t < geometry.heights[p]; ++t)
      if (!drawTextLine(out, geometry, row, p, t, group, states))
        return false;
  }
  context.row = geometry.rows;
  if (ttPrintHorizontalLine(&writer, geometry.widths, geometry.columns,
                            ttRowAt(table, geometry.rows - 1), nullptr,
                            TT_LINE_BOTTOM,
                            separatorFlag(table, geometry.rows)) < 0)
    return false;
  return drawMarginLines(out, properties->bottomMargin, lineWidth);
}

size_t longestBorderString(const TtBorderStyle &style) {
  size_t longest = 1;
  for (int i = 0; i < TT_BORDER_ENTRIES; ++i)
    raise(longest, std::strlen(ttBorderEntry(style, i)));
  return longest;
}

size_t capacityOf(const TtStringBuffer *buffer) {
  return buffer->type == TT_UTF8_TEXT ? buffer->size / 4 : buffer->size;
}

// Makes sure the output buffer, of the requested type, holds characters.
bool prepareOutput(TtTable *table, int32_t type, size_t characters) {
  if (table->output && table->output->type != type) {
    TtStringBuffer *fresh = ttNewStringBuffer(characters, type);
    if (!fresh)
      return false;
    ttFreeStringBuffer(table->output);
    table->output = fresh;
  }
  if (!table->output) {
    table->output = ttNewStringBuffer(characters, type);
    if (!table->output)
      return false;
  }
  while (capacityOf(table->output) < characters)
    if (ttGrowStringBuffer(table->output) != TT_OK)
      return false;
  return true;
}

// Bytes a cell may write on one line beyond its drawn width: its escape
// sequences, and for UTF-8 text the bytes beyond a line's display width.
size_t cellExtraBytes(const TtCell *cell, const TtCellContext &context) {
  size_t extra = escapeBytes(&context);
  if (!hasText(cell) || cell->text->type != TT_UTF8_TEXT)
    return extra;
  size_t widest = ttWidestLine(cell->text);
  size_t most = 0;
  for (const char *begin = cell->text->data;;) {
    const char *lineEnd = ttLineEnd(begin, TT_UTF8_TEXT);
    const char *end = lineEnd ? lineEnd : begin + std::strlen(begin);
    size_t bytes = static_cast<size_t>(end - begin);
    size_t shown = ttUtf8RangeWidth(begin, end);
    if (shown > widest)
      shown = widest;
    if (bytes > shown)
      raise(most, bytes - shown);
    if (!lineEnd)
      break;
    begin = lineEnd + 1;
  }
  return extra + most;
}

// The sum over the columns of the most extra bytes of any cell in them.
size_t extraBytes(const TtTable *table, const Geometry &geometry) {
  TtCellContext context = {ttPropertiesInForce(table), 0, 0};
  size_t total = 0;
  for (size_t i = 0; i < geometry.columns; ++i) {
    size_t most = 0;
    for (size_t j = 0; j < geometry.rows; ++j) {
      const TtCell *cell = ttCellAt(ttRowAt(table, j), i);
      if (!cell)
        continue;
      context.row = j;
      context.column = i;
      raise(most, cellExtraBytes(cell, context));
    }
    total += most;
  }
  return total;
}

size_t sum(const size_t *values, size_t count) {
  size_t total = 0;
  for (size_t i = 0; i < count; ++i)
    total += values[i];
  return total;
}

} // namespace

const char *ttRenderTable(TtTable *table, int32_t type) {
  if (!table || (type != TT_BYTE_TEXT && type != TT_UTF8_TEXT))
    return nullptr;
  const TtTableProperties *properties = ttPropertiesInForce(table);
  TtRecordIndexScope index(properties->cellProperties);

  Geometry geometry;
  if (geometry.compute(table, 0) != TT_OK)
    return nullptr;
  // The visible width of a line with one-column border strings, its line
  // end included; margin lines are that wide.
  size_t width = geometry.columns ? geometry.columns + 2 +
                                        sum(geometry.widths, geometry.columns)
                                  : 3;
  size_t height = geometry.rows
                      ? geometry.rows + 1 + sum(geometry.heights, geometry.rows)
                      : 2;
  if (table->properties) {
    width += size_t{properties->leftMargin} + properties->rightMargin;
    height += size_t{properties->topMargin} + properties->bottomMargin;
  }
  // Every line fits in lineBytes: border strings take at most the longest
  // string's bytes per column they stand for, and a cell at most its drawn
  // width plus its extra bytes.
  size_t longest = longestBorderString(properties->borderStyle);
  if (width > SIZE_MAX / 2 / longest)
    return nullptr;
  size_t extra = extraBytes(table, geometry);
  size_t lineBytes = width * longest;
  if (extra > SIZE_MAX / 2 - lineBytes)
    return nullptr;
  lineBytes += extra;
  if (height != 0 && lineBytes > (SIZE_MAX - 1) / height)
    return nullptr;
  if (!prepareOutput(table, type, height * lineBytes + 1))
    return nullptr;

  if (geometry.rows == 0)
    return "";
  TtCellContext context = {properties, 0, 0};
  TtWriter writer = {table->output->data, table->output->size, &context, type};
  writer.position[0] = '\0';
  if (!drawTable(table, writer, geometry, width))
    return nullptr;
  return table->output->data;
}

const char *ttToString(TtTable *table) {
  return ttRenderTable(table, TT_BYTE_TEXT);
}

const char *ttToUtf8String(TtTable *table) {
  return ttRenderTable(table, TT_UTF8_TEXT);
}
