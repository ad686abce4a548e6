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

// Bytes of the four escape sequences of a cell with these values together.
size_t escapeBytesOf(const TtCellProperties &values) {
  size_t bytes = 0;
  using Builder = void (*)(const TtCellProperties &, char *);
  for (Builder build : {ttCellStyleEscapeOf, ttCellResetEscapeOf,
                        ttContentStyleEscapeOf, ttContentResetEscapeOf}) {
    char escape[TT_ESCAPE_SIZE];
    build(values, escape);
    bytes += std::strlen(escape);
  }
  return bytes;
}

// Plain styles and no colours: all four escape sequences are empty, so
// they need not be built.
bool withoutEscapes(const TtCellProperties &values) {
  return (values.cellStyle & ~1u) == 0 && (values.contentStyle & ~1u) == 0 &&
         values.cellBackground == 0 && values.contentForeground == 0 &&
         values.contentBackground == 0;
}

bool hasText(const TtCell *cell) {
  return cell && cell->text && cell->text->data;
}

void raise(size_t &value, size_t to) {
  if (to > value)
    value = to;
}

// A border or escape string with its byte length.
struct Piece {
  const char *text;
  size_t length;
};

// Border strings are mostly one byte or empty, so those skip strlen.
Piece pieceOf(const char *text) {
  size_t length = !text[0] ? 0 : !text[1] ? 1 : std::strlen(text);
  return {text, length};
}

size_t columnCount(const TtTable *table) {
  size_t columns = 0;
  for (size_t j = 0; j < table->rows->size; ++j) {
    const TtRow *row = ttRowAt(table, j);
    if (row && row->cells)
      raise(columns, row->cells->size);
  }
  return columns;
}

struct CellSize {
  size_t width;
  size_t height;
};

// Fills the zeroed widths and heights; sizeOf(j, i, cell) gives the size of
// the cell at row j and column i, where only the height of a missing cell
// counts.
template <typename SizeOf>
void layOut(const TtTable *table, size_t *widths, size_t columns,
            size_t *heights, size_t rows, SizeOf sizeOf) {
  bool spans = false;
  for (size_t i = 0; i < columns; ++i) {
    for (size_t j = 0; j < rows; ++j) {
      const TtCell *cell = ttCellAt(ttRowAt(table, j), i);
      CellSize size = sizeOf(j, i, cell);
      if (cell && cell->type == TT_CELL_COMMON)
        raise(widths[i], size.width);
      spans |= cell && cell->type == TT_CELL_SPAN_START;
      raise(heights[j], size.height);
    }
  }
  if (!spans)
    return;
  for (size_t i = 0; i < columns; ++i) {
    for (size_t j = 0; j < rows; ++j) {
      const TtRow *row = ttRowAt(table, j);
      const TtCell *cell = ttCellAt(row, i);
      if (!cell || cell->type != TT_CELL_SPAN_START)
        continue;
      size_t span = ttSpanLength(row, i);
      if (span > columns - i)
        span = columns - i;
      size_t needed = sizeOf(j, i, cell).width;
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

// Writes and remembers the first failure, so that a drawing step can issue
// its writes and check once. With counting set, written adds up what
// ttWriteRepeated would give for each write.
struct Output {
  TtWriter *writer;
  bool counting = false;
  long written = 0;
  bool failed = false;

  // copies of piece, if they fit together with the terminating NUL.
  void piece(Piece piece, size_t copies = 1) {
    if (failed)
      return;
    size_t length = piece.length;
    bool fits = length == 0 || copies <= SIZE_MAX / length;
    size_t total = fits ? copies * length : 0;
    if (!fits || total >= writer->remaining || total > INT_MAX) {
      if (writer->type == TT_UTF8_TEXT)
        std::fprintf(stderr, " raw_written = %d\n", -1);
      failed = true;
      return;
    }
    if (total == 0)
      return;
    char *to = writer->position;
    if (length == 1) {
      std::memset(to, piece.text[0], copies); // runs of blanks and rules
    } else {
      for (size_t i = 0; i < copies; ++i, to += length)
        for (size_t k = 0; k < length; ++k) // mostly a few bytes
          to[k] = piece.text[k];
    }
    writer->position += total;
    writer->remaining -= total;
    *writer->position = '\0';
    if (counting)
      written += total != 0 && writer->type == TT_UTF8_TEXT
                     ? static_cast<long>(copies * ttUtf8Length(piece.text))
                     : static_cast<long>(total);
  }
  void text(const char *text, size_t copies = 1) {
    piece(pieceOf(text), copies);
  }
  void blanks(size_t count) { piece({" ", 1}, count); }
  void range(const char *begin, const char *end) {
    piece({begin, static_cast<size_t>(end - begin)});
  }
};

} // namespace

int ttWriteRepeated(TtWriter *writer, size_t n, const char *text) {
  if (!writer || !writer->position)
    return TT_FAILURE;
  if (writer->type != TT_BYTE_TEXT && writer->type != TT_UTF8_TEXT)
    return TT_FAILURE;
  if (!text)
    return TT_NO_MEMORY;
  Output out{writer, true};
  out.piece({text, std::strlen(text)}, n);
  return out.failed ? TT_NO_MEMORY : static_cast<int>(out.written);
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
    width += escapeBytesOf(values);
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

namespace {

// The height that a missing cell with these values asks of its row.
size_t missingCellHeight(const TtCellProperties &values) {
  if (values.emptyHeight == 0)
    return 0;
  return size_t{values.topPadding} + values.bottomPadding + values.emptyHeight;
}

} // namespace

int ttComputeGeometry(const TtTable *table, size_t **widths, size_t *columns,
                      size_t **heights, size_t *rows, int withEscapes) {
  if (!table || !table->rows || !widths || !columns || !heights || !rows)
    return TT_FAILURE;
  size_t rowCount = table->rows->size;
  size_t columnTotal = columnCount(table);
  // At least one entry each, so that success never hands back null.
  auto *w = static_cast<size_t *>(
      ttCalloc(columnTotal ? columnTotal : 1, sizeof(size_t)));
  auto *h =
      static_cast<size_t *>(ttCalloc(rowCount ? rowCount : 1, sizeof(size_t)));
  if (!w || !h) {
    ttRelease(w);
    ttRelease(h);
    return TT_FAILURE;
  }
  TtCellContext context = {ttPropertiesInForce(table), 0, 0};
  layOut(table, w, columnTotal, h, rowCount,
         [&](size_t j, size_t i, const TtCell *cell) {
           context.row = j;
           context.column = i;
           if (cell)
             return CellSize{ttCellWidth(cell, &context, withEscapes),
                             ttCellHeight(cell, &context)};
           return CellSize{0, missingCellHeight(valuesAt(&context))};
         });
  *widths = w;
  *columns = columnTotal;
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
bool isInvisible(Piece piece) {
  return piece.length == 0 ||
         (piece.length == 1 &&
          !std::isprint(static_cast<unsigned char>(piece.text[0])));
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

// The rows on either side of a horizontal line: whether each exists, whether
// either makes it a header line, and the cell types of each column.
struct RuleSides {
  bool upper;
  bool lower;
  bool header;
};

// Draws the line unless it is skipped (the result is then false). entry(k)
// gives entry k of the border style; above(i) and below(i) give the cell
// types, TT_CELL_SPANNED for a missing row.
template <typename Entry, typename TypeAbove, typename TypeBelow>
bool drawRule(Output &out, const TtTableProperties *properties, Entry entry,
              const size_t *widths, size_t columns, RuleSides sides, int kind,
              const int32_t *separatorFlag, TypeAbove above, TypeBelow below) {
  int group = sides.header ? TT_BORDER_HEADER : 0;
  Piece strings[6];
  if (separatorFlag && *separatorFlag != 0) {
    for (int role = Left; role <= Right; ++role)
      strings[role] = entry(separatorEntries[role]);
    if (!sides.upper) {
      strings[Left] = entry(group + TT_BORDER_TOP_LEFT);
      strings[Right] = entry(group + TT_BORDER_TOP_RIGHT);
    } else if (!sides.lower) {
      strings[Left] = entry(group + TT_BORDER_BOTTOM_LEFT);
      strings[Right] = entry(group + TT_BORDER_BOTTOM_RIGHT);
    }
  } else {
    for (int role = Left; role <= Right; ++role)
      strings[role] = entry(group + kindEntries[kind][role]);
  }
  if (isInvisible(strings[Left]) && isInvisible(strings[Horizontal]) &&
      isInvisible(strings[Junction]) && isInvisible(strings[Right]))
    return false;

  out.blanks(properties->leftMargin);
  for (size_t i = 0; i < columns; ++i) {
    if (i == 0) {
      out.piece(strings[Left]);
    } else {
      bool spannedAbove = above(i) == TT_CELL_SPANNED;
      bool spannedBelow = below(i) == TT_CELL_SPANNED;
      int role = spannedAbove ? (spannedBelow ? Horizontal : UnderSpan)
                              : (spannedBelow ? OverSpan : Junction);
      out.piece(strings[role]);
    }
    out.piece(strings[Horizontal], widths[i]);
  }
  out.piece(strings[Right]);
  out.blanks(properties->rightMargin);
  out.piece({"\n", 1});
  return true;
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

  Output out{writer, true};
  auto entry = [&](int index) {
    return pieceOf(ttBorderEntry(properties->borderStyle, index));
  };
  bool drawn = drawRule(
      out, properties, entry, widths, columns,
      {upperRow != nullptr, lowerRow != nullptr, header}, kind, separatorFlag,
      [&](size_t i) { return above[i]; }, [&](size_t i) { return below[i]; });
  ttRelease(above);
  ttRelease(below);
  if (!drawn)
    return 0;
  if (out.failed)
    return TT_FAILURE;
  return out.written > INT_MAX ? INT_MAX : static_cast<int>(out.written);
}

// ---------------------------------------------------------------------------
// The plan of one rendering

namespace {

// Storage for n items: inside the object for small tables, else from
// ttMalloc.
template <typename T, size_t N> class Scratch {
public:
  Scratch() = default;
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  ~Scratch() { ttRelease(heap); }

  T *reserve(size_t n) {
    if (n <= N)
      return local;
    if (n > SIZE_MAX / sizeof(T))
      return nullptr;
    heap = static_cast<T *>(ttMalloc(n * sizeof(T)));
    return heap;
  }

private:
  T local[N];
  T *heap = nullptr;
};

// What drawing needs of one cell, worked out once from its properties.
struct Slot {
  const TtCellProperties *record; // the first for exactly this cell, or null
  TtCellProperties values;
  const TtCell *cell; // null where the row has no cell
  CellSize size;      // the width without escapes
  size_t extra;       // bytes a line of it may write beyond its width
  uint32_t top, left, right, alignment;
  size_t lines, widest;
  bool escapes;     // false when all four escape sequences are empty
  const char *next; // start of the next text line to draw
};

// Lines and widest line of a text, in one walk for byte text.
void measureText(const TtStringBuffer *text, size_t &lines, size_t &widest) {
  lines = 0;
  widest = 0;
  if (text->type != TT_BYTE_TEXT) {
    lines = ttLineCount(text);
    widest = ttWidestLine(text);
    return;
  }
  const char *data = text->data;
  if (!*data)
    return;
  size_t start = 0, k = 0;
  lines = 1;
  for (; data[k]; ++k) {
    if (data[k] == '\n') {
      raise(widest, k - start);
      start = k + 1;
      ++lines;
    }
  }
  raise(widest, k - start);
}

// For UTF-8 text, the most bytes a line has beyond its display width.
size_t utf8ExtraBytes(const TtCell *cell, size_t widest) {
  if (!hasText(cell) || cell->text->type != TT_UTF8_TEXT)
    return 0;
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
  return most;
}

// Every cell's properties resolved once, the geometry made from them, and
// the header rows.
struct Plan {
  size_t columns = 0;
  size_t rows = 0;
  size_t *widths = nullptr;
  size_t *heights = nullptr;
  bool *header = nullptr;
  Slot *slots = nullptr;

  Slot &at(size_t row, size_t column) { return slots[row * columns + column]; }

  bool make(const TtTable *table, const TtTableProperties *properties) {
    rows = table->rows->size;
    columns = columnCount(table);
    if (rows != 0 && columns > SIZE_MAX / rows)
      return false;
    widths = sizes.reserve(columns + rows);
    header = headers.reserve(rows);
    slots = cells.reserve(rows * columns);
    rowRecords = lineRecords.reserve(rows + columns);
    if (!widths || !header || !slots || !rowRecords)
      return false;
    heights = widths + columns;
    columnRecords = rowRecords + rows;
    for (size_t k = 0; k < columns + rows; ++k) {
      widths[k] = 0;
      rowRecords[k] = nullptr;
    }
    for (size_t k = 0; k < rows * columns; ++k)
      slots[k].record = nullptr;
    const TtCellProperties *everywhere =
        sortRecords(properties->cellProperties);
    for (size_t j = 0; j < rows; ++j) {
      // The row's own values, which the cells of the row start from.
      TtCellProperties rowValues = ttDefaultCellValues(j, TT_ANY);
      if (everywhere)
        ttApplyRecord(rowValues, *everywhere);
      if (rowRecords[j])
        ttApplyRecord(rowValues, *rowRecords[j]);
      header[j] = rowValues.rowType == TT_ROW_HEADER;
      const TtRow *row = ttRowAt(table, j);
      for (size_t i = 0; i < columns; ++i) {
        Slot &slot = at(j, i);
        slot.values = rowValues;
        slot.values.column = i;
        if (columnRecords[i])
          ttApplyRecord(slot.values, *columnRecords[i]);
        if (slot.record)
          ttApplyRecord(slot.values, *slot.record);
        fill(slot, ttCellAt(row, i));
      }
    }
    layOut(table, widths, columns, heights, rows,
           [&](size_t j, size_t i, const TtCell *) { return at(j, i).size; });
    return true;
  }

private:
  // Files each record under what it applies to, the first one of each
  // place counting; the table-wide record is the result.
  const TtCellProperties *sortRecords(const TtVector *records) {
    const TtCellProperties *everywhere = nullptr;
    size_t count = records ? records->size : 0;
    for (size_t k = 0; k < count; ++k) {
      auto *record =
          static_cast<const TtCellProperties *>(ttVectorAt(records, k));
      const TtCellProperties **place = nullptr;
      if (record->row == TT_ANY && record->column == TT_ANY)
        place = &everywhere;
      else if (record->row == TT_ANY)
        place =
            record->column < columns ? &columnRecords[record->column] : nullptr;
      else if (record->column == TT_ANY)
        place = record->row < rows ? &rowRecords[record->row] : nullptr;
      else if (record->row < rows && record->column < columns)
        place = &at(record->row, record->column).record;
      if (place && !*place)
        *place = record;
    }
    return everywhere;
  }

  static void fill(Slot &slot, const TtCell *cell) {
    const TtCellProperties &values = slot.values;
    slot.cell = cell;
    slot.top = values.topPadding;
    slot.left = values.leftPadding;
    slot.right = values.rightPadding;
    slot.alignment = values.alignment;
    slot.lines = 0;
    slot.widest = 0;
    slot.next = nullptr;
    slot.escapes = false;
    slot.extra = 0;
    if (!cell) {
      slot.size = {0, missingCellHeight(values)};
      return;
    }
    bool text = hasText(cell);
    if (text) {
      measureText(cell->text, slot.lines, slot.widest);
      slot.next = cell->text->data;
    }
    size_t width = size_t{slot.left} + slot.right + slot.widest;
    raise(width, values.minWidth);
    size_t height = size_t{slot.top} + values.bottomPadding;
    if (text)
      height += slot.lines != 0 ? slot.lines : values.emptyHeight;
    slot.size = {width, height};
    slot.escapes = !withoutEscapes(values);
    if (slot.escapes)
      slot.extra = escapeBytesOf(values);
    slot.extra += utf8ExtraBytes(cell, slot.widest);
  }

  const TtCellProperties **rowRecords = nullptr;    // per row: (row, TT_ANY)
  const TtCellProperties **columnRecords = nullptr; // per column: (TT_ANY, c)
  Scratch<const TtCellProperties *, 32> lineRecords;
  Scratch<size_t, 32> sizes; // widths, then heights
  Scratch<bool, 16> headers;
  Scratch<Slot, 48> cells;
};

// ---------------------------------------------------------------------------
// Text lines

// The four escape sequences of a cell, built only when it has any.
struct Escapes {
  Piece cellStyle{"", 0}, cellReset{"", 0};
  Piece contentStyle{"", 0}, contentReset{"", 0};
  char texts[4][TT_ESCAPE_SIZE];
  bool built = false;

  // An empty sequence writes nothing, so cells without escapes skip them.
  void write(Output &out, Piece escape) const {
    if (built)
      out.piece(escape);
  }

  void build(const Slot &slot) {
    if (!slot.escapes)
      return;
    built = true;
    ttCellStyleEscapeOf(slot.values, texts[0]);
    ttCellResetEscapeOf(slot.values, texts[1]);
    ttContentStyleEscapeOf(slot.values, texts[2]);
    ttContentResetEscapeOf(slot.values, texts[3]);
    cellStyle = pieceOf(texts[0]);
    cellReset = pieceOf(texts[1]);
    contentStyle = pieceOf(texts[2]);
    contentReset = pieceOf(texts[3]);
  }
};

struct Drawing {
  const TtTable *table;
  const TtTableProperties *properties;
  Plan &plan;
  const Piece *border; // the style's entries
  Output out;

  // One text line t of the cell at column j of row p; the number of columns
  // drawn (the cell's span), or 0 on failure. Lines are drawn in order, each
  // starting where the one before ended.
  size_t drawColumn(size_t p, size_t j, size_t t) {
    Slot &slot = plan.at(p, j);
    const TtCell *cell = slot.cell;
    if (!cell) {
      out.blanks(plan.widths[j]);
      return out.failed ? 0 : 1;
    }
    size_t span = 1;
    if (cell->type == TT_CELL_SPAN_START) {
      span = ttSpanLength(ttRowAt(table, p), j);
      if (span > plan.columns - j)
        span = plan.columns - j;
    }
    size_t width = plan.widths[j];
    for (size_t k = 1; k < span; ++k)
      width += plan.widths[j + k] + 1;
    Escapes escapes;
    escapes.build(slot);

    if (t >= slot.size.height || t < slot.top || t >= slot.top + slot.lines) {
      escapes.write(out, escapes.cellStyle);
      escapes.write(out, escapes.contentStyle);
      escapes.write(out, escapes.contentReset);
      out.blanks(width);
      escapes.write(out, escapes.cellReset);
      return out.failed ? 0 : span;
    }

    size_t left = slot.left;
    size_t right = slot.right;
    size_t widest = slot.widest;
    if (left + right + widest > width || !slot.next)
      return 0;
    int32_t type = cell->text->type;
    const char *begin = slot.next;
    // A byte text of one line is as long as its widest line.
    bool single = type == TT_BYTE_TEXT && slot.lines == 1;
    const char *lineEnd = single ? nullptr : ttLineEnd(begin, type);
    const char *end = single    ? begin + widest
                      : lineEnd ? lineEnd
                                : begin + std::strlen(begin);
    slot.next = lineEnd ? lineEnd + 1 : nullptr;
    size_t lineWidth = type == TT_UTF8_TEXT ? ttUtf8RangeWidth(begin, end)
                                            : static_cast<size_t>(end - begin);
    if (lineWidth > widest)
      lineWidth = widest;

    size_t spare = width - left - right - widest;
    size_t before = 0;
    switch (slot.alignment) {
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

    escapes.write(out, escapes.cellStyle);
    out.blanks(left + before);
    escapes.write(out, escapes.contentStyle);
    out.range(begin, end);
    escapes.write(out, escapes.contentReset);
    out.blanks(widest - lineWidth + after + right);
    escapes.write(out, escapes.cellReset);
    return out.failed ? 0 : span;
  }

  bool drawTextLine(size_t p, size_t t, const Piece *borders) {
    out.blanks(properties->leftMargin);
    out.piece(borders[0]);
    for (size_t j = 0; j < plan.columns && !out.failed;) {
      size_t span = drawColumn(p, j, t);
      if (span == 0)
        return false;
      j += span;
      if (j < plan.columns)
        out.piece(borders[1]);
    }
    out.piece(borders[2]);
    out.blanks(properties->rightMargin);
    out.piece({"\n", 1});
    return !out.failed;
  }

  const int32_t *separatorFlag(size_t index) const {
    return ttPointerAt<int32_t>(table->separators, index);
  }

  int32_t typeAt(size_t row, size_t column) {
    const TtCell *cell = plan.at(row, column).cell;
    return cell ? cell->type : 0;
  }

  // The line above row p (p = the row count for the bottom line).
  bool drawRuleAbove(size_t p) {
    const TtRow *upperRow = p ? ttRowAt(table, p - 1) : nullptr;
    const TtRow *lowerRow = p < plan.rows ? ttRowAt(table, p) : nullptr;
    bool header = false;
    if (lowerRow)
      header = plan.header[p];
    if (upperRow && !header && p > 0)
      header = plan.header[p - 1];
    int kind = p == 0           ? TT_LINE_TOP
               : p == plan.rows ? TT_LINE_BOTTOM
                                : TT_LINE_INNER;
    drawRule(
        out, properties, [&](int index) { return border[index]; }, plan.widths,
        plan.columns, {upperRow != nullptr, lowerRow != nullptr, header}, kind,
        separatorFlag(p),
        [&](size_t i) {
          return upperRow ? typeAt(p - 1, i) : int32_t{TT_CELL_SPANNED};
        },
        [&](size_t i) {
          return lowerRow ? typeAt(p, i) : int32_t{TT_CELL_SPANNED};
        });
    return !out.failed;
  }

  bool drawMarginLines(uint32_t lines, size_t width) {
    for (uint32_t i = 0; i < lines; ++i) {
      out.blanks(width - 1);
      out.piece({"\n", 1});
    }
    return !out.failed;
  }

  bool draw(size_t lineWidth) {
    if (!drawMarginLines(properties->topMargin, lineWidth))
      return false;
    for (size_t p = 0; p < plan.rows; ++p) {
      if (!drawRuleAbove(p))
        return false;
      const Piece *rowBorders =
          border + (plan.header[p] ? TT_BORDER_HEADER : 0) + TT_BORDER_LEFT;
      for (size_t t = 0; t < plan.heights[p]; ++t)
        if (!drawTextLine(p, t, rowBorders))
          return false;
    }
    if (!drawRuleAbove(plan.rows))
      return false;
    return drawMarginLines(properties->bottomMargin, lineWidth);
  }
};

// The entries of a style with their lengths; the longest is at least 1.
size_t measureBorder(const TtBorderStyle &style, Piece *border) {
  size_t longest = 1;
  for (int i = 0; i < TT_BORDER_ENTRIES; ++i) {
    border[i] = pieceOf(ttBorderEntry(style, i));
    raise(longest, border[i].length);
  }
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

// The sum over the columns of the most extra bytes of any cell in them.
size_t extraBytes(Plan &plan) {
  size_t total = 0;
  for (size_t i = 0; i < plan.columns; ++i) {
    size_t most = 0;
    for (size_t j = 0; j < plan.rows; ++j)
      raise(most, plan.at(j, i).extra);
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
  if (!table || !table->rows || (type != TT_BYTE_TEXT && type != TT_UTF8_TEXT))
    return nullptr;
  const TtTableProperties *properties = ttPropertiesInForce(table);

  Plan plan;
  if (!plan.make(table, properties))
    return nullptr;
  // The visible width of a line with one-column border strings, its line
  // end included; margin lines are that wide.
  size_t width =
      plan.columns ? plan.columns + 2 + sum(plan.widths, plan.columns) : 3;
  size_t height = plan.rows ? plan.rows + 1 + sum(plan.heights, plan.rows) : 2;
  if (table->properties) {
    width += size_t{properties->leftMargin} + properties->rightMargin;
    height += size_t{properties->topMargin} + properties->bottomMargin;
  }
  // Every line fits in lineBytes: border strings take at most the longest
  // string's bytes per column they stand for, and a cell at most its drawn
  // width plus its extra bytes.
  Piece border[TT_BORDER_ENTRIES];
  size_t longest = measureBorder(properties->borderStyle, border);
  if (width > SIZE_MAX / 2 / longest)
    return nullptr;
  size_t extra = extraBytes(plan);
  size_t lineBytes = width * longest;
  if (extra > SIZE_MAX / 2 - lineBytes)
    return nullptr;
  lineBytes += extra;
  if (height != 0 && lineBytes > (SIZE_MAX - 1) / height)
    return nullptr;
  if (!prepareOutput(table, type, height * lineBytes + 1))
    return nullptr;

  if (plan.rows == 0)
    return "";
  TtCellContext context = {properties, 0, 0};
  TtWriter writer = {table->output->data, table->output->size, &context, type};
  writer.position[0] = '\0';
  Drawing drawing{table, properties, plan, border, Output{&writer}};
  if (!drawing.draw(width))
    return nullptr;
  return table->output->data;
}

const char *ttToString(TtTable *table) {
  return ttRenderTable(table, TT_BYTE_TEXT);
}

const char *ttToUtf8String(TtTable *table) {
  return ttRenderTable(table, TT_UTF8_TEXT);
}
