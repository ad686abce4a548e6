// Table and cell properties, their lookup, and the escape sequences built
// from them.
#include "tables/internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// ttNewTableProperties copies these values into each new set of properties, so a change made
// through ttSetDefaultTableProp reaches only properties created after it.
struct Margins {
  uint32_t left, top, right, bottom;
};

Margins defaultMargins = {0, 0, 0, 0};

// These values can change at run time through ttSetDefaultCellProp. They answer when no record
// sets a field, and they are also the starting content of a table-wide record.
TtCellProperties builtinCellDefaults = {
    TT_ANY, TT_ANY, 0x1F7F, // every flag but the row type
    0,      0,      0,      0, 1, 1, 1, TT_ROW_COMMON, 0, 0, 0, 1, 1};

// How a value is stored: counts refuse negative values, styles accumulate.
enum class Storage { Count, Plain, Style };

// Ties a flag to its member, so storing, lookup and applying all walk one table. A new property
// needs a row there, and its bit must also lie within the mask tested in ttApplyRecord.
struct Field {
  uint32_t flag;
  uint32_t TtCellProperties::*member;
  Storage storage;
};

// In the order in which a flag with several bits picks its field.
constexpr Field fields[] = {
    {TT_MIN_WIDTH, &TtCellProperties::minWidth, Storage::Count},
    {TT_ALIGNMENT, &TtCellProperties::alignment, Storage::Plain},
    {TT_TOP_PADDING, &TtCellProperties::topPadding, Storage::Count},
    {TT_BOTTOM_PADDING, &TtCellProperties::bottomPadding, Storage::Count},
    {TT_LEFT_PADDING, &TtCellProperties::leftPadding, Storage::Count},
    {TT_RIGHT_PADDING, &TtCellProperties::rightPadding, Storage::Count},
    {TT_EMPTY_HEIGHT, &TtCellProperties::emptyHeight, Storage::Count},
    {TT_ROW_TYPE, &TtCellProperties::rowType, Storage::Plain},
    {TT_CONTENT_FG, &TtCellProperties::contentForeground, Storage::Plain},
    {TT_CONTENT_BG, &TtCellProperties::contentBackground, Storage::Plain},
    {TT_CELL_BG, &TtCellProperties::cellBackground, Storage::Plain},
    {TT_CELL_STYLE, &TtCellProperties::cellStyle, Storage::Style},
    {TT_CONTENT_STYLE, &TtCellProperties::contentStyle, Storage::Style},
};

// Only the first field that matches gets the value, though all bits of the flag are marked as set.
int storeValue(TtCellProperties &record, uint32_t flag, int value) {
  record.setFlags |= flag;
  for (const Field &field : fields) {
    if (!(flag & field.flag))
      continue;
    uint32_t &stored = record.*field.member;
    switch (field.storage) {
    case Storage::Count:
      if (value < 0)
        return TT_BAD_ARGUMENT;
      stored = static_cast<uint32_t>(value);
      break;
    case Storage::Plain:
      stored = static_cast<uint32_t>(value);
      break;
    case Storage::Style:
      // The value 1 drops the styles gathered so far, while others are added as bits: 2 followed
      // by 8 stores 10, and a later 1 stores 1.
      stored = value == 1 ? 1 : stored | static_cast<uint32_t>(value);
      break;
    }
    return TT_OK;
  }
  return TT_OK;
}

// Takes the four margins by reference so that a table's own and the default ones share one choice.
// If several bits are set, the first test that holds decides; null means that no margin was named.
uint32_t *pickMargin(uint32_t flag, uint32_t &left, uint32_t &top,
                     uint32_t &right, uint32_t &bottom) {
  if (flag & TT_LEFT_MARGIN)
    return &left;
  if (flag & TT_TOP_MARGIN)
    return &top;
  if (flag & TT_RIGHT_MARGIN)
    return &right;
  if (flag & TT_BOTTOM_MARGIN)
    return &bottom;
  return nullptr;
}

// Checks before writing, so a refused value leaves the margin as it was.
int storeMargin(uint32_t *margin, int value) {
  if (value < 0 || !margin)
    return TT_BAD_ARGUMENT;
  *margin = static_cast<uint32_t>(value);
  return TT_OK;
}

// The records that can give a value at (row, column), most specific first:
// the exact one, the column's, the row's and the table-wide one, each null
// when missing. A pair that repeats one before finds the same record, which
// has already failed to answer, so repeats need no skipping.
struct Candidates {
  const TtCellProperties *records[4] = {};

  Candidates(const TtVector *vector, size_t row, size_t column) {
    const size_t pairs[4][2] = {
        {row, column}, {TT_ANY, column}, {row, TT_ANY}, {TT_ANY, TT_ANY}};
    // One scan for all four, keeping the first match of each.
    for (size_t k = 0; k < vector->size; ++k) {
      auto *record =
          static_cast<const TtCellProperties *>(ttVectorAt(vector, k));
      for (int i = 0; i < 4; ++i)
        if (!records[i] && record->row == pairs[i][0] &&
            record->column == pairs[i][1])
          records[i] = record;
    }
  }

  // The first that sets the field, else the built-in default.
  uint32_t value(const Field &field) const {
    // A record that exists but lacks the field is passed over: a cell record holding just an
    // alignment still leaves the width to the column's, row's or table-wide record.
    for (const TtCellProperties *record : records)
      if (record && (record->setFlags & field.flag) == field.flag)
        return record->*field.member;
    return builtinCellDefaults.*field.member;
  }
};

} // namespace

// TT_ANY is compared like any other number here, so it finds the record stored under TT_ANY and
// does not act as a wildcard. The vector must not be null.
const TtCellProperties *ttFindCellRecord(const TtVector *records, size_t row,
                                         size_t column) {
  for (size_t i = 0; i < records->size; ++i) {
    auto *record =
        static_cast<const TtCellProperties *>(ttVectorAt(records, i));
    if (record->row == row && record->column == column)
      return record;
  }
  return nullptr;
}

TtCellProperties ttDefaultCellValues(size_t row, size_t column) {
  TtCellProperties cell = builtinCellDefaults;
  cell.row = row;
  cell.column = column;
  // The values are defaults, not settings of this cell. ttApplyRecord leaves setFlags alone, so it
  // is still 0 in a fully resolved cell.
  cell.setFlags = 0;
  return cell;
}

// Copies just the fields that the record marks as set; the row, column and setFlags of the cell
// stay as they are.
void ttApplyRecord(TtCellProperties &cell, const TtCellProperties &record) {
  if (!(record.setFlags & 0x1FFF))
    return;
  for (const Field &field : fields)
    if ((record.setFlags & field.flag) == field.flag)
      cell.*field.member = record.*field.member;
}

// For example, with a minimum width of 5 table-wide, 8 for the row and 10 for the column, the cell
// gets 10, because the column's record is applied after the row's. Null records give the built-in
// defaults.
TtCellProperties ttResolveCell(const TtVector *records, size_t row,
                               size_t column) {
  TtCellProperties cell = ttDefaultCellValues(row, column);
  if (!records)
    return cell;
  // The most specific record that gives a value wins, so the records are
  // applied from the least specific on.
  Candidates candidates(records, row, column);
  // With column TT_ANY the table-wide record sits at 1 as well as 3 and so covers the row's record
  // at 2, but the row's record is also at 0 and goes on last, so the row still wins.
  for (int i = 3; i >= 0; --i)
    if (const TtCellProperties *record = candidates.records[i])
      ttApplyRecord(cell, *record);
  return cell;
}

int ttEnsureProperties(TtTable *table) {
  if (!table->properties) {
    table->properties = ttNewTableProperties();
    if (!table->properties)
      return TT_NO_MEMORY;
  }
  return TT_OK;
}

// Built once, on the first call. The object serves tables without properties and is the template
// for new ones, so a write through the reference affects both.
TtTableProperties &ttSharedDefaultProperties() {
  static TtTableProperties shared = [] {
    TtTableProperties properties{};
    properties.borderStyle = *ttBuiltinStyle(&ttBorderStyles[0]);
    return properties;
  }();
  return shared;
}

// Never returns null, even for a null table, and creates nothing. The result may be the shared
// object, so the caller must not free it.
const TtTableProperties *ttPropertiesInForce(const TtTable *table) {
  if (table && table->properties)
    return table->properties;
  return &ttSharedDefaultProperties();
}

TtTableProperties *ttNewTableProperties() {
  auto *properties =
      static_cast<TtTableProperties *>(ttCalloc(1, sizeof(TtTableProperties)));
  if (!properties)
    return nullptr;
  *properties = ttSharedDefaultProperties();
  // Must follow the copy of the shared defaults, which overwrites the whole struct. Each table
  // needs its own vector, since ttFreeTableProperties frees it with the table's properties.
  properties->cellProperties = ttNewVector(sizeof(TtCellProperties));
  if (!properties->cellProperties) {
    ttRelease(properties);
    return nullptr;
  }
  properties->leftMargin = defaultMargins.left;
  properties->topMargin = defaultMargins.top;
  properties->rightMargin = defaultMargins.right;
  properties->bottomMargin = defaultMargins.bottom;
  return properties;
}

void ttFreeTableProperties(TtTableProperties *properties) {
  if (!properties)
    return;
  // The vector goes first, because its pointer lives in the struct released next.
  ttFreeVector(properties->cellProperties);
  ttRelease(properties);
}

// Creates the table's properties if needed before the value is checked, so even a refused call can
// leave the table with properties of its own.
int ttSetTableProp(TtTable *table, uint32_t flag, int value) {
  if (!table)
    return TT_FAILURE;
  if (ttEnsureProperties(table) != TT_OK)
    return TT_NO_MEMORY;
  TtTableProperties *p = table->properties;
  return storeMargin(pickMargin(flag, p->leftMargin, p->topMargin,
                                p->rightMargin, p->bottomMargin),
                     value);
}

int ttSetDefaultTableProp(uint32_t flag, int value) {
  return storeMargin(pickMargin(flag, defaultMargins.left, defaultMargins.top,
                                defaultMargins.right, defaultMargins.bottom),
                     value);
}

// Finds the record for exactly this place, or adds one, and stores the value in it. Either index
// may be TT_ANY, which makes the record apply to a whole column, row or table.
int ttSetCellProp(TtTable *table, size_t row, size_t column, uint32_t flag,
                  int value) {
  if (!table)
    return TT_FAILURE;
  if (ttEnsureProperties(table) != TT_OK)
    return TT_NO_MEMORY;
  TtTableProperties *properties = table->properties;
  if (!properties->cellProperties) {
    properties->cellProperties = ttNewVector(sizeof(TtCellProperties));
    if (!properties->cellProperties)
      return TT_FAILURE;
  }
  // TT_CURRENT is resolved now, so the record stays with this cell when the table's current
  // position moves on.
  if (row == TT_CURRENT)
    row = table->currentRow;
  if (column == TT_CURRENT)
    column = table->currentColumn;
  TtVector *records = properties->cellProperties;
  auto *record =
      const_cast<TtCellProperties *>(ttFindCellRecord(records, row, column));
  if (!record) {
    TtCellProperties fresh{};
    // A new table-wide record starts as a copy of the defaults with their flags set, so later
    // changes to those defaults no longer show through it. Other records start with no flags,
    // leaving unset fields to less specific records.
    if (row == TT_ANY && column == TT_ANY)
      fresh = builtinCellDefaults;
    fresh.row = row;
    fresh.column = column;
    if (ttVectorPush(records, &fresh) != TT_OK)
      return TT_FAILURE;
    // The value must go into the element held by the vector, not into the local it was made from.
    record =
        static_cast<TtCellProperties *>(ttVectorAt(records, records->size - 1));
  }
  return storeValue(*record, flag, value);
}

int ttSetDefaultCellProp(uint32_t flag, int value) {
  return storeValue(builtinCellDefaults, flag, value);
}

// Looks up one field without resolving the whole cell. The flag must equal a field's flag exactly,
// whereas storeValue accepts any overlap.
int ttLookupCellProp(const TtVector *records, size_t row, size_t column,
                     uint32_t flag) {
  const Field *field = nullptr;
  for (const Field &candidate : fields)
    if (candidate.flag == flag)
      field = &candidate;
  // Every caller inside the formatter passes one of the thirteen flags.
  if (!field)
    std::exit(333);
  if (!records)
    return static_cast<int>(builtinCellDefaults.*field->member);
  return static_cast<int>(Candidates(records, row, column).value(*field));
}

// ---------------------------------------------------------------------------
// Escape sequences

namespace {

// Select-graphic-rendition codes of the style bits 2 to 128.
constexpr unsigned styleCodes[] = {1, 2, 3, 4, 5, 7, 8};

// Appends at the terminating NUL, so out must already hold a string and have room for
// TT_ESCAPE_SIZE bytes.
void appendCode(char *out, unsigned code) {
  size_t length = std::strlen(out);
  std::snprintf(out + length, TT_ESCAPE_SIZE - length, "\x1b[%um", code);
}

// Bit 0 means plain and writes nothing. Style 10 has bits 1 and 3 and gives codes 1 and 3 as two
// sequences; 64 is bit 6 and gives code 7.
void appendStyle(char *out, uint32_t style) {
  for (int bit = 1; bit < 8; ++bit)
    if (style & (1u << bit))
      appendCode(out, styleCodes[bit - 1]);
}

// Colours 1..8 from base, 9..16 from brightBase; 0 adds nothing.
void appendColour(char *out, uint32_t colour, unsigned base,
                  unsigned brightBase) {
  // With bases 30 and 90, colour 3 gives 32 and colour 12 gives 93.
  if (colour >= 1 && colour <= 8)
    appendCode(out, base + colour - 1);
  else if (colour >= 9 && colour <= 16)
    appendCode(out, brightBase + colour - 9);
}

constexpr uint32_t styleBitsBeyondPlain = 0xFE;

} // namespace

void ttCellStyleEscapeOf(const TtCellProperties &cell, char *out) {
  // Comes before the range check, so that a return there leaves an empty string, and because
  // appendCode looks for the end of the existing text.
  out[0] = '\0';
  uint32_t style = cell.cellStyle;
  uint32_t background = cell.cellBackground;
  if (style > 255 || background > 16)
    return;
  appendStyle(out, style);
  appendColour(out, background, 40, 100);
}

void ttContentStyleEscapeOf(const TtCellProperties &cell, char *out) {
  out[0] = '\0';
  uint32_t style = cell.contentStyle;
  uint32_t foreground = cell.contentForeground;
  uint32_t background = cell.contentBackground;
  // One value out of range suppresses the whole sequence, including the parts that are valid.
  if (style > 255 || foreground > 16 || background > 16)
    return;
  appendStyle(out, style);
  appendColour(out, foreground, 30, 90);
  appendColour(out, background, 40, 100);
}

void ttCellResetEscapeOf(const TtCellProperties &cell, char *out) {
  out[0] = '\0';
  uint32_t style = cell.cellStyle;
  if (style > 255)
    return;
  uint32_t background = cell.cellBackground;
  if ((style & styleBitsBeyondPlain) || (background >= 1 && background <= 16))
    appendCode(out, 0);
}

void ttContentResetEscapeOf(const TtCellProperties &cell, char *out) {
  out[0] = '\0';
  uint32_t style = cell.contentStyle;
  if (style > 255)
    return;
  uint32_t foreground = cell.contentForeground;
  uint32_t background = cell.contentBackground;
  // The background is tested only for foreground 0: from 1 to 16 the foreground already decides,
  // and above 16 ttContentStyleEscapeOf wrote nothing, so a background alone calls for no reset.
  if ((style & styleBitsBeyondPlain) || (foreground >= 1 && foreground <= 16) ||
      (foreground == 0 && background >= 1 && background <= 16)) {
    // Code 0 ends the cell's style along with the content's. Without the cell style repeated after
    // it, the blanks that drawColumn writes to the right of the text would lose the cell's
    // background.
    appendCode(out, 0);
    // The cell's own style goes on after the text.
    char cellStyle[TT_ESCAPE_SIZE];
    ttCellStyleEscapeOf(cell, cellStyle);
    std::strcat(out, cellStyle);
  }
}

namespace {

// Null properties resolve to the built-in defaults.
TtCellProperties valuesAt(const TtTableProperties *properties, size_t row,
                          size_t column) {
  return ttResolveCell(properties ? properties->cellProperties : nullptr, row,
                       column);
}

} // namespace

// This and the three functions below resolve the cell on each call. Code that already holds
// resolved values, as rendering does, calls the variants ending in Of instead.
void ttCellStyleEscape(const TtTableProperties *properties, size_t row,
                       size_t column, char *out) {
  ttCellStyleEscapeOf(valuesAt(properties, row, column), out);
}

void ttContentStyleEscape(const TtTableProperties *properties, size_t row,
                          size_t column, char *out) {
  ttContentStyleEscapeOf(valuesAt(properties, row, column), out);
}

void ttCellResetEscape(const TtTableProperties *properties, size_t row,
                       size_t column, char *out) {
  ttCellResetEscapeOf(valuesAt(properties, row, column), out);
}

void ttContentResetEscape(const TtTableProperties *properties, size_t row,
                          size_t column, char *out) {
  ttContentResetEscapeOf(valuesAt(properties, row, column), out);
}
