// Border styles: the built-in styles and the short description form.
#include "tables/internal.h"

namespace {

// One group of 19 roles, in entry order: top line (left, horizontal,
// junction, right), verticals (left, column separator, right), inner line
// (left, horizontal, junction, right), bottom line (left, horizontal,
// junction, right), spare, inner junction under a span, spare, inner
// junction over a span.
struct Group {
  // Position alone ties a string to its role: index 8 is the inner horizontal, index 16 the
  // junction under a span. A list that is one string short still compiles, but the later roles
  // move up by one and index 18 stays null.
  const char *roles[19];
};

// Separator line: left, horizontal, junction, right, junction under a
// span, junction over a span.
struct Separator {
  const char *roles[6];
};

// Lays the three parts out in one style. describedEntries numbers the same layout as 0 to 18 for
// the ordinary group, 19 to 37 for the header and 38 to 43 for the separator, so a change of order
// here has to be made there too.
constexpr TtBorderStyle compose(const Group &ordinary, const Group &header,
                                const Separator &separator) {
  TtBorderStyle style{};
  // Index i means the same role in both groups: i = 8 sets the inner horizontal of the ordinary
  // part and, TT_BORDER_HEADER further on, that of the header.
  for (int i = 0; i < 19; ++i) {
    style.entries[i] = ordinary.roles[i];
    style.entries[TT_BORDER_HEADER + i] = header.roles[i];
  }
  for (int i = 0; i < 6; ++i)
    style.entries[TT_BORDER_SEPARATOR_LEFT + i] = separator.roles[i];
  return style;
}

// Covers the header and separator entries as well. Because the entries are filled with "" and not
// left null, describe hands out empty strings for this style.
constexpr TtBorderStyle uniform(const char *text) {
  TtBorderStyle style{};
  for (auto &entry : style.entries)
    entry = text;
  return style;
}

// clang-format off
constexpr Group asciiOpen = {{"+", "-", "+", "+", "|", "|", "|", "", "", "", "",
                              "+", "-", "+", "+", "+", "+", "+", "+"}};
// Differs from asciiOpen only in the inner line, indices 7 to 10. The first built-in style uses it
// for the header alone, the second for both groups.
constexpr Group asciiBoxed = {{"+", "-", "+", "+", "|", "|", "|", "+", "-", "+", "+",
                               "+", "-", "+", "+", "+", "+", "+", "+"}};
constexpr Separator asciiSeparator = {{"+", "-", "+", "+", "+", "+"}};

constexpr Group blankOpen = {{"", "", "", "", "", " ", "", "", "", "", "",
                              "", "", "", "", "", "", "", ""}};
// The junction is a space, so the dashes of the inner line break at the column separator; its ends
// stay empty, as do the outer verticals.
constexpr Group blankRuled = {{"", "", "", "", "", " ", "", "", "-", " ", "",
                               "", "", "", "", "", " ", "", " "}};
constexpr Separator blankSeparator = {{"", "-", " ", "", " ", " "}};

constexpr Group dashOpen = {{"-", "-", "-", "-", " ", " ", " ", "", "", "", "",
                             "-", "-", "-", "-", "-", "-", "-", "-"}};
constexpr Group dashRuled = {{"-", "-", "-", "-", " ", " ", " ", "-", "-", "-", "-",
                              "-", "-", "-", "-", "-", "-", "-", "-"}};
constexpr Separator dashSeparator = {{"-", "-", "-", "-", "-", "-"}};

constexpr Group dotOpen = {{".", ".", ".", ".", ":", ":", ":", "", "", "", "",
                            ":", ".", ":", ":", ":", ".", ":", ":"}};
constexpr Group dotRuled = {{".", ".", ".", ".", ":", ":", ":", ":", ".", ":", ":",
                             ":", ".", ":", ":", ":", ".", ":", ":"}};
constexpr Separator dotSeparator = {{":", ".", ":", ":", ".", ":"}};

constexpr Group spaceOpen = {{" ", " ", " ", " ", " ", " ", " ", "", "", "", "",
                              " ", " ", " ", " ", " ", " ", " ", " "}};
constexpr Group spaceRuled = {{" ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ",
                               " ", " ", " ", " ", " ", " ", " ", " "}};
constexpr Separator spaceSeparator = {{" ", " ", " ", " ", " ", " "}};

// A junction under a span has no column line coming from above, hence ┬ at index 16; one over a
// span has none going down, hence ┴ at index 18. The other box-drawing groups follow the same
// rule.
constexpr Group singleOpen = {{"┌", "─", "┬", "┐", "│", "│", "│", "", "", "", "",
                               "└", "─", "┴", "┘", "┼", "┬", "┼", "┴"}};
constexpr Group singleRuled = {{"┌", "─", "┬", "┐", "│", "│", "│", "├", "─", "┼", "┤",
                                "└", "─", "┴", "┘", "┼", "┬", "┼", "┴"}};
constexpr Separator singleSeparator = {{"├", "─", "┼", "┤", "┬", "┴"}};

// Only the four corners differ from singleOpen. The sides are the same │, so the round style can
// share singleSeparator, whose ends ├ and ┤ fit them.
constexpr Group roundOpen = {{"╭", "─", "┬", "╮", "│", "│", "│", "", "", "", "",
                              "╰", "─", "┴", "╯", "┼", "┬", "┼", "┴"}};
constexpr Group roundRuled = {{"╭", "─", "┬", "╮", "│", "│", "│", "├", "─", "┼", "┤",
                               "╰", "─", "┴", "╯", "┼", "┬", "┼", "┴"}};

constexpr Group doubleOpen = {{"╔", "═", "╦", "╗", "║", "║", "║", "", "", "", "",
                               "╚", "═", "╩", "╝", "╬", "╦", "╬", "╩"}};
constexpr Group doubleRuled = {{"╔", "═", "╦", "╗", "║", "║", "║", "╠", "═", "╬", "╣",
                                "╚", "═", "╩", "╝", "╬", "╦", "╬", "╩"}};
constexpr Separator doubleSeparator = {{"╠", "═", "╬", "╣", "╦", "╩"}};

constexpr Group heavyOpen = {{"┏", "━", "┳", "┓", "┃", "┃", "┃", "", "", "", "",
                              "┗", "━", "┻", "┛", "╋", "┳", "╋", "┻"}};
constexpr Group heavyRuled = {{"┏", "━", "┳", "┓", "┃", "┃", "┃", "┣", "━", "╋", "┫",
                               "┗", "━", "┻", "┛", "╋", "┳", "╋", "┻"}};
constexpr Separator heavySeparator = {{"┣", "━", "╋", "┫", "┳", "┻"}};

constexpr Group frameOpen = {{"╔", "═", "╤", "╗", "║", "│", "║", "", "", "", "",
                              "╚", "═", "╧", "╝", "┼", "┬", "┼", "┴"}};
// The double inner line crosses single column separators, so its junctions are ╪, ╤ and ╧, where
// frameOpen has the single forms.
constexpr Group frameRuled = {{"╔", "═", "╤", "╗", "║", "│", "║", "╠", "═", "╪", "╣",
                               "╚", "═", "╧", "╝", "╪", "╤", "╪", "╧"}};
constexpr Separator frameSeparator = {{"╟", "─", "┼", "╢", "┬", "┴"}};

// Heavy above and light below: the inner line ┡ ━ ╇ ┩ joins a heavy header to the light verticals
// of singleOpen, which the style uses for its ordinary rows.
constexpr Group heavyHeader = {{"┏", "━", "┳", "┓", "┃", "┃", "┃", "┡", "━", "╇", "┩",
                                "┗", "━", "┻", "┛", "╇", "┯", "╇", "┻"}};

constexpr Group doubleUnderline = {{"┌", "─", "┬", "┐", "│", "│", "│", "╞", "═", "╪", "╡",
                                    "└", "─", "┴", "┘", "╪", "╤", "╪", "╧"}};

constexpr Group blockOpen = {{"▄", "▄", "▄", "▄", "█", "█", "█", "", "", "", "",
                              "▀", "▀", "▀", "▀", "█", "█", "█", "▀"}};
constexpr Group blockRuled = {{"▄", "▄", "▄", "▄", "█", "█", "█", "█", "▀", "█", "█",
                               "▀", "▀", "▀", "▀", "█", "█", "█", "▀"}};
constexpr Separator blockSeparator = {{"█", "▀", "█", "█", "█", "▀"}};
// clang-format on

// In the order of the TT_STYLE_ indices.
constexpr TtBorderStyle builtinStyles[TT_BUILTIN_STYLES] = {
    compose(asciiOpen, asciiBoxed, asciiSeparator),
    compose(asciiBoxed, asciiBoxed, asciiSeparator),
    compose(blankOpen, blankRuled, blankSeparator),
    compose(dashOpen, dashRuled, dashSeparator),
    compose(dotOpen, dotRuled, dotSeparator),
    uniform(""),
    compose(spaceOpen, spaceRuled, spaceSeparator),
    compose(singleOpen, singleRuled, singleSeparator),
    compose(roundOpen, roundRuled, singleSeparator),
    compose(doubleOpen, doubleRuled, doubleSeparator),
    compose(heavyOpen, heavyRuled, heavySeparator),
    compose(frameOpen, frameRuled, frameSeparator),
    compose(singleOpen, heavyHeader, singleSeparator),
    compose(singleOpen, doubleUnderline, singleSeparator),
    compose(blockOpen, blockRuled, blockSeparator),
};

// Which entries each description string fills; -1 ends a list.
constexpr int describedEntries[13][14] = {
    {1, -1},
    {8, -1},
    {12, -1},
    {4, 5, 6, -1},
    {0, 2, 3, 7, 10, 11, 13, 14, -1},
    {9, 15, 16, 17, 18, -1},
    {20, -1},
    {27, -1},
    {31, -1},
    {23, 24, 25, -1},
    {19, 21, 22, 26, 29, 30, 32, 33, 38, 40, 41, 42, 43, -1},
    {28, 34, 35, 36, 37, -1},
    {39, -1},
};

// The short form of a full style: each string from the first entry it
// fills.
constexpr TtBorderDescription describe(const TtBorderStyle &style) {
  TtBorderDescription description{};
  // The short form can lose detail. In the frame style string 3 comes from entry 4, the outer ║,
  // although the column separator in entry 5 is │; one string stands for both.
  for (int i = 0; i < 13; ++i)
    description.strings[i] = style.entries[describedEntries[i][0]];
  return description;
}

bool isEmpty(const char *text) { return !text || !*text; }

} // namespace

// Index i must describe builtinStyles[i], since ttBuiltinStyle goes from one array to the other by
// index. A new style needs a line here as well: a missing one compiles and leaves its strings
// null.
const TtBorderDescription ttBorderStyles[TT_BUILTIN_STYLES] = {
    describe(builtinStyles[0]),  describe(builtinStyles[1]),
    describe(builtinStyles[2]),  describe(builtinStyles[3]),
    describe(builtinStyles[4]),  describe(builtinStyles[5]),
    describe(builtinStyles[6]),  describe(builtinStyles[7]),
    describe(builtinStyles[8]),  describe(builtinStyles[9]),
    describe(builtinStyles[10]), describe(builtinStyles[11]),
    describe(builtinStyles[12]), describe(builtinStyles[13]),
    describe(builtinStyles[14]),
};

// Compares addresses, not contents. A caller's copy of a built-in descriptor is therefore not
// recognised and goes through the lossy expansion in ttApplyBorderStyle: a copy of the frame
// descriptor gets ║ between columns too.
const TtBorderStyle *ttBuiltinStyle(const TtBorderDescription *descriptor) {
  for (int i = 0; i < TT_BUILTIN_STYLES; ++i)
    if (descriptor == &ttBorderStyles[i])
      return &builtinStyles[i];
  return nullptr;
}

void ttApplyBorderStyle(TtBorderStyle *style,
                        const TtBorderDescription *descriptor) {
  if (!style || !descriptor)
    return;
  // Built-in styles are copied whole, which keeps the details their 13 strings can't carry, such
  // as the four different corners of the round style.
  if (const TtBorderStyle *builtin = ttBuiltinStyle(descriptor)) {
    *style = *builtin;
    return;
  }
  for (int i = 0; i < 13; ++i) {
    // Only the pointer is stored, so the descriptor's strings must outlive every style they were
    // applied to. The descriptor itself may go once this returns.
    const char *text = descriptor->strings[i] ? descriptor->strings[i] : "";
    // The lists name each entry from 0 to 43 exactly once, so nothing of the previous style
    // remains and the order of the lists doesn't matter.
    for (const int *entry = describedEntries[i]; *entry >= 0; ++entry)
      style->entries[*entry] = text;
  }
  // Without horizontal and junction the inner line's ends would draw it.
  const char *const *strings = descriptor->strings;
  // This has to follow the loop, because string 4 fills the inner ends, entries 7 and 10, together
  // with the corners. With "+" in string 4 and strings 1 and 5 empty, the ends would otherwise
  // keep "+".
  if (isEmpty(strings[1]) && isEmpty(strings[5]))
    style->entries[TT_BORDER_INNER_LEFT] =
        style->entries[TT_BORDER_INNER_RIGHT] = "";
  // The same for the header, where string 10 fills the ends and strings 7 and 11 are the
  // horizontal and the junction.
  if (isEmpty(strings[7]) && isEmpty(strings[11]))
    style->entries[TT_BORDER_HEADER + TT_BORDER_INNER_LEFT] =
        style->entries[TT_BORDER_HEADER + TT_BORDER_INNER_RIGHT] = "";
}

int ttSetBorderStyle(TtTable *table, const TtBorderDescription *descriptor) {
  if (!table)
    return TT_FAILURE;
  // The style is written to the table's own properties, so they must exist first; the record
  // shared by tables without properties stays untouched.
  if (ttEnsureProperties(table) != TT_OK)
    return TT_NO_MEMORY;
  ttApplyBorderStyle(&table->properties->borderStyle, descriptor);
  return TT_OK;
}

// Changes the shared record in place, so tables that have no properties of their own are affected
// as well, including existing ones.
int ttSetDefaultBorderStyle(const TtBorderDescription *descriptor) {
  ttApplyBorderStyle(&ttSharedDefaultProperties().borderStyle, descriptor);
  return TT_OK;
}
