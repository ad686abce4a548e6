/*
 * Loads a JSON list of coverage gaps into memory, checks it strictly, and later answers which gap
 * names a given decision or condition of the main source file. Loading runs from
 * loadCoverageGapFilter through parseFilterDocument and the per-object readers to
 * verifyFilterFiles; a reader that refuses its input prints a message and returns nothing, which
 * ends the whole load. GapLookup then indexes the matching records by their four range numbers at
 * the first question. It keeps pointers into the filter's lists, so the filter must outlive it and
 * stay unchanged. Its lookups also note which gaps matched, so unmatched() has to come after them.
 */
#include "instrument/filter.h"
#include "instrument/support_files.h"

#include "analysis/locations.h"
#include "analysis/signature.h"
#include "json/json.h"

#include "clang/Basic/SourceManager.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <set>

namespace fs = std::filesystem;

namespace quillon {

namespace {

// Writes a validation message; validation then fails.
int reject(const char *message) {
  std::fputs(message, stderr);
  // Returning -1 lets parseFilterDocument write "return reject(...)"; the readers that return an
  // optional or a bool ignore the value.
  return -1;
}

// The same for a member, named by its path from the top of the document.
int rejectMember(const std::string &path, const char *problem) {
  std::fprintf(stderr, "Error: filter member %s %s\n", path.c_str(), problem);
  return -1;
}

// The top object has the empty path, so its members carry no leading dot: ("", "files") gives
// "files", while ("files[0]", "signature") gives "files[0].signature".
std::string memberPath(const std::string &object, const std::string &key) {
  return object.empty() ? key : object + "." + key;
}

// Indices count from 0 as in the array itself, so ("files", 0) gives "files[0]".
std::string elementPath(const std::string &array, int index) {
  return array + "[" + std::to_string(index) + "]";
}

const JtValue *member(const JtValue *object, const char *key) {
  // jtFind takes a path rather than a bare key, hence the leading dot. Callers test the result for
  // null to tell a missing member.
  std::string path = std::string(".") + key;
  return jtFind(object, path.c_str());
}

bool isStringMember(const JtValue *object, const char *key) {
  const JtValue *value = member(object, key);
  return value && jtIsString(value);
}

// Whether a member the format requires as an integer is one; otherwise
// refused with the format's message for that member, or, for a number with
// a fraction or an exponent (5.0, 5E3), which reads as an integer to a
// person, with a message that names the member.
bool requireInteger(const JtValue *object, const char *key,
                    const std::string &path, const char *typeMessage) {
  // A missing member and one of another type, such as a string, both end in the format's own
  // message; only a real number gets the message with its path.
  const JtValue *value = member(object, key);
  if (value && jtIsInteger(value))
    return true;
  if (value && jtIsReal(value))
    rejectMember(memberPath(path, key), "is not an integer");
  else
    reject(typeMessage);
  return false;
}

// Every member must be one the format names for the object, and appear
// once: a misspelt or repeated member would otherwise be silently ignored,
// or one copy of two win.
bool membersKnownOnce(const JtValue *object, const std::string &path,
                      std::initializer_list<const char *> names) {
  // Walks the children themselves instead of looking members up by key, because a lookup yields
  // one value and would hide a second member of the same name.
  std::set<std::string> seen;
  for (const JtValue *m = jtFirstChild(object); m; m = jtNextSibling(m)) {
    std::string key = m->key;
    bool known = std::any_of(names.begin(), names.end(),
                             [&key](const char *name) { return key == name; });
    if (!known) {
      rejectMember(memberPath(path, key), "is not part of the filter format");
      return false;
    }
    // insert reports false in its second part when the key is already in the set, so the second
    // occurrence is the one refused.
    if (!seen.insert(key).second) {
      rejectMember(memberPath(path, key), "appears twice");
      return false;
    }
  }
  return true;
}

// The integer ranges of the members: positions count from 1 as a
// LocationRecord does, references are indices from 0, and a probe index
// must name a numbered pair the support files can hold.
struct Bounds {
  // Both ends are inclusive and held in 64 bits, so that UINT32_MAX fits and a negative input
  // still compares correctly.
  int64_t low;
  int64_t high;
};
constexpr Bounds positionBounds = {1, UINT32_MAX};
constexpr Bounds referenceBounds = {0, INT32_MAX};
constexpr Bounds offsetBounds = {0, UINT32_MAX};
constexpr Bounds probeKindBounds = {0, UINT8_MAX};
// The last valid index is one below the number of pairs, since indices start at 0.
constexpr Bounds probeIndexBounds = {0,
                                     static_cast<int64_t>(maxProbePairs) - 1};

// The value of an integer member, or none after a message when it is out of
// its range.
std::optional<int64_t> inBounds(const JtValue *object, const char *key,
                                const std::string &path, Bounds bounds) {
  // The member must exist and be an integer already: requireInteger has to run first, as
  // integerInBounds does. The check is done on 64 bits, before callers narrow the value to their
  // field's type.
  int64_t value = jtGetInteger(member(object, key));
  if (value >= bounds.low && value <= bounds.high)
    return value;
  std::string range = "is out of range " + std::to_string(bounds.low) + " to " +
                      std::to_string(bounds.high);
  rejectMember(memberPath(path, key), range.c_str());
  return std::nullopt;
}

// An integer member whose type the format checks with its own message.
bool integerInBounds(const JtValue *object, const char *key,
                     const std::string &path, Bounds bounds,
                     const char *typeMessage) {
  // The order matters: the type check guards the read inside inBounds, and && skips that read when
  // it fails.
  return requireInteger(object, key, path, typeMessage) &&
         inBounds(object, key, path, bounds).has_value();
}

// A list member that may be left out; present, it must be an array.
bool optionalArray(const JtValue *object, const char *key,
                   const std::string &path, const JtValue **array) {
  *array = member(object, key);
  // A missing member leaves *array null and still counts as success, so callers must test the
  // pointer before they walk the list.
  if (*array && !jtIsArray(*array)) {
    rejectMember(memberPath(path, key), "is not an array");
    return false;
  }
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  // The -1 doubles as the end mark for readSignature, which stops at the first character that is
  // no digit, the terminating zero included.
  return -1;
}

// Reads one element of "decisions". The "id" is required and range-checked but not kept, because
// GapLookup finds a decision by its source range alone.
std::optional<DecisionGap> readDecisionGap(const JtValue *entry,
                                           const std::string &path) {
  if (!jtIsObject(entry)) {
    reject("Error: invalid gap definition in filter\n");
    return std::nullopt;
  }
  if (!membersKnownOnce(entry, path, {"id", "first", "last"}) ||
      !integerInBounds(entry, "id", path, referenceBounds,
                       "Error: invalid decision ID in filter\n"))
    return std::nullopt;
  return readGapRange(entry, path);
}

// The probe of a condition gap: its kind and index (-1 when left out).
bool readProbe(const JtValue *entry, const std::string &path,
               ConditionGap &gap) {
  const JtValue *probe = member(entry, "probe");
  if (!probe || !jtIsObject(probe)) {
    reject("Error: invalid probe in condition\n");
    return false;
  }
  std::string probePath = memberPath(path, "probe");
  if (!membersKnownOnce(probe, probePath, {"kind", "index"}))
    return false;
  if (!requireInteger(probe, "kind", probePath, "Error: invalid probe type\n"))
    return false;
  // The bounds make the later cast to uint8_t lossless: 255 passes, 256 is refused instead of
  // wrapping to 0.
  std::optional<int64_t> kind =
      inBounds(probe, "kind", probePath, probeKindBounds);
  if (!kind)
    return false;
  gap.probeKind = static_cast<uint8_t>(*kind);
  // Without an "index" the gap keeps its default probeIndex of -1, which probeIndexBounds keeps a
  // filter from writing itself.
  if (!member(probe, "index"))
    return true;
  if (!requireInteger(probe, "index", probePath,
                      "Error: invalid probe index\n"))
    return false;
  std::optional<int64_t> number =
      inBounds(probe, "index", probePath, probeIndexBounds);
  if (number)
    gap.probeIndex = static_cast<int32_t>(*number);
  return number.has_value();
}

// Reads one element of "conditions". Of the three references only "index" is stored, as nodeIndex;
// "decision" and "target" are checked for type and range and then dropped.
std::optional<ConditionGap> readConditionGap(const JtValue *entry,
                                             const std::string &path) {
  if (!jtIsObject(entry)) {
    reject("Error: invalid condition definition in filter\n");
    return std::nullopt;
  }
  if (!membersKnownOnce(
          entry, path,
          {"decision", "index", "target", "first", "last", "probe"}))
    return std::nullopt;
  static const std::pair<const char *, const char *> references[] = {
      {"decision", "Error: invalid decision reference in condition\n"},
      {"index", "Error: invalid index in condition\n"},
      {"target", "Error: invalid target in condition\n"},
  };
  // Checks the references in table order, so the first bad one decides the message. An "index" of
  // -1 is refused here, which keeps the default nodeIndex distinct from a listed one.
  for (const auto &reference : references)
    if (!integerInBounds(entry, reference.first, path, referenceBounds,
                         reference.second))
      return std::nullopt;
  std::optional<DecisionGap> range = readGapRange(entry, path);
  if (!range)
    return std::nullopt;
  ConditionGap gap;
  // Assigns only the range part of the gap; the node index and the probe keep their defaults until
  // the next steps fill them.
  static_cast<DecisionGap &>(gap) = *range;
  gap.nodeIndex = static_cast<int32_t>(jtGetInteger(member(entry, "index")));
  if (!readProbe(entry, path, gap))
    return std::nullopt;
  return gap;
}

// One element of "files"; none after a message.
std::optional<GapFileRecord> readGapFile(const JtValue *entry,
                                         const std::string &path,
                                         bool withConditions) {
  if (!jtIsObject(entry)) {
    reject("Error: invalid file definition in filter\n");
    return std::nullopt;
  }
  if (!membersKnownOnce(
          entry, path,
          {"file", "signature", "coverage_metric", "decisions", "conditions"}))
    return std::nullopt;
  if (!isStringMember(entry, "file")) {
    reject("Error: Could not find filename in filter definition\n");
    return std::nullopt;
  }
  if (!isStringMember(entry, "signature")) {
    reject("Error: Could not find file signature in filter definition\n");
    return std::nullopt;
  }
  GapFileRecord record;
  // Copies the text into the record, which has to live on after loadFilterFile frees the JSON
  // tree.
  record.file = jtGetString(member(entry, "file"));
  // The signature is kept as a number, so "0x1F" and "0000001f" count as the same one when
  // verifyFilterFiles compares it.
  record.signature = readSignature(jtGetString(member(entry, "signature")));
  // The metric must be present as a string, but its value is neither checked nor stored.
  if (!isStringMember(entry, "coverage_metric")) {
    reject("Error: Could not find coverage metric in filter definition\n");
    return std::nullopt;
  }
  const JtValue *decisions = nullptr;
  if (!optionalArray(entry, "decisions", path, &decisions))
    return std::nullopt;
  std::string decisionsPath = memberPath(path, "decisions");
  // The null test on the list covers a left-out "decisions", which gives a record without decision
  // gaps. One bad element drops the whole record, not just that entry.
  for (int i = 0; decisions && i < jtChildCount(decisions); ++i) {
    std::optional<DecisionGap> gap =
        readDecisionGap(jtArrayAt(decisions, i), elementPath(decisionsPath, i));
    if (!gap)
      return std::nullopt;
    record.decisionGaps.push_back(*gap);
  }
  // Format version 1 has no condition gaps; a list there is not read.
  const JtValue *conditions = nullptr;
  if (!optionalArray(entry, "conditions", path, &conditions))
    return std::nullopt;
  std::string conditionsPath = memberPath(path, "conditions");
  // In version 1 the loop body never runs, though a "conditions" member that is no array has
  // already been refused above.
  for (int i = 0; withConditions && conditions && i < jtChildCount(conditions);
       ++i) {
    std::optional<ConditionGap> gap = readConditionGap(
        jtArrayAt(conditions, i), elementPath(conditionsPath, i));
    if (!gap)
      return std::nullopt;
    record.conditionGaps.push_back(*gap);
  }
  return record;
}

// The absolute path of the main file; empty when it is no named file.
std::string mainFilePath(const clang::SourceManager &sm) {
  // A main file without a name, such as a memory buffer, must not reach absoluteFilterPath as if
  // it were a path; the empty result makes entries() match no record.
  std::string name =
      sm.getFilename(sm.getLocForStartOfFile(sm.getMainFileID())).str();
  return name.empty() ? std::string() : absoluteFilterPath(name);
}

// The order of line, column, line, column must be the same in both overloads, since a gap is found
// only when its key equals the location's key in all four numbers.
std::array<uint32_t, 4> rangeKey(const DecisionGap &gap) {
  return {gap.firstLine, gap.firstColumn, gap.lastLine, gap.lastColumn};
}

std::array<uint32_t, 4> rangeKey(const LocationRecord &location) {
  return {location.firstLine, location.firstColumn, location.lastLine,
          location.lastColumn};
}

} // namespace

// Skips leading white space and an optional 0x, then reads hexadecimal digits of either case up to
// the first other character. "0x1F" gives 31; text without a leading digit gives 0.
uint32_t readSignature(const char *text) {
  const char *p = text;
  // The cast is needed because isspace is undefined for negative values, which a plain char above
  // 127 may have.
  while (std::isspace(static_cast<unsigned char>(*p)))
    ++p;
  // The prefix is skipped only when a digit follows it; "0x" alone is read as the digit 0, ending
  // at the x. The tests run left to right, so none looks past the terminating zero.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hexDigit(p[2]) >= 0)
    p += 2;
  uint64_t value = 0;
  for (; hexDigit(*p) >= 0; ++p) {
    value = value * 16 + static_cast<uint64_t>(hexDigit(*p));
    // Stopping here also keeps the 64-bit value from overflowing on long text. "100000000" passes
    // the limit at its ninth digit and yields UINT32_MAX instead of wrapping to 0.
    if (value > UINT32_MAX)
      return UINT32_MAX;
  }
  return static_cast<uint32_t>(value);
}

// Brings filter paths and the main file's path to one spelling, so that they can be compared. With
// /work as the current directory, "sub/../t.c" becomes "/work/t.c".
std::string absoluteFilterPath(const std::string &path) {
  if (path.empty())
    return std::string();
  fs::path full(path);
  if (full.is_relative()) {
    // The error_code form doesn't throw. If the current directory can't be read it returns an
    // empty path, and the result stays relative.
    std::error_code ec;
    full = fs::current_path(ec) / full;
  }
  // "./t.c" and "sub/../t.c" name the file the source manager calls t.c.
  full = full.lexically_normal();
  std::string joined;
  for (const fs::path &element : full) {
    // The root element is itself "/", so a separator is added only when the text doesn't end in
    // one; otherwise "/work" would come out as "//work".
    if (!joined.empty() && joined.back() != '/')
      joined += '/';
    joined += element.string();
  }
  return joined;
}

void addGapFileRecord(CoverageGapFilter &filter, int32_t mode,
                      const GapFileRecord &record) {
  // Creates the mode's list at its first record. Adding may move the records already there, so it
  // must not happen while a GapLookup points into them.
  filter.gapFiles[mode].push_back(record);
}

// Checks both ends in stages: objects, known members, presence, types, then ranges. Each stage
// covers "first" and "last" before the next begins, so a wrong type in "last" is reported ahead of
// an out-of-range line in "first". That the last position follows the first is not checked.
std::optional<DecisionGap> readGapRange(const JtValue *entry,
                                        const std::string &path) {
  const JtValue *first = member(entry, "first");
  const JtValue *last = member(entry, "last");
  if (!first || !last || !jtIsObject(first) || !jtIsObject(last)) {
    reject("Error: invalid source range in filter\n");
    return std::nullopt;
  }
  const std::pair<const JtValue *, std::string> ends[] = {
      {first, memberPath(path, "first")}, {last, memberPath(path, "last")}};
  // A position copied from metadata written with file offsets carries its
  // "offset"; it plays no part in the lookup.
  for (const auto &end : ends)
    if (!membersKnownOnce(end.first, end.second, {"line", "column", "offset"}))
      return std::nullopt;
  for (const auto &end : ends)
    if (!member(end.first, "line") || !member(end.first, "column")) {
      reject("Error: missing keys in source location\n");
      return std::nullopt;
    }
  const char *const typeMessage =
      "Error: invalid value type in source location definition\n";
  for (const auto &end : ends)
    for (const char *key : {"line", "column"})
      if (!requireInteger(end.first, key, end.second, typeMessage))
        return std::nullopt;
  // Filled in the order of the loops below: line and column of "first", then line and column of
  // "last". The four assignments to the gap rely on that order.
  uint32_t numbers[4];
  uint32_t *next = numbers;
  for (const auto &end : ends)
    for (const char *key : {"line", "column"}) {
      std::optional<int64_t> value =
          inBounds(end.first, key, end.second, positionBounds);
      if (!value)
        return std::nullopt;
      *next++ = static_cast<uint32_t>(*value);
    }
  // An offset is optional and its value is discarded, but one that is present must still be an
  // integer that fits 32 bits.
  for (const auto &end : ends) {
    if (!member(end.first, "offset"))
      continue;
    if (!requireInteger(end.first, "offset", end.second, typeMessage) ||
        !inBounds(end.first, "offset", end.second, offsetBounds))
      return std::nullopt;
  }
  DecisionGap gap;
  gap.firstLine = numbers[0];
  gap.firstColumn = numbers[1];
  gap.lastLine = numbers[2];
  gap.lastColumn = numbers[3];
  return gap;
}

// Goes on after a failure, so that one run names each file that is missing or has changed since
// the filter was made. Positions in a changed file would no longer point at the listed decisions.
int verifyFilterFiles(const CoverageGapFilter &filter) {
  int result = 0;
  for (const auto &mode : filter.gapFiles)
    for (const GapFileRecord &record : mode.second) {
      std::string path = absoluteFilterPath(record.file);
      // An empty source is a source too: its metadata lists the CRC of no
      // bytes.
      auto signature = contentSignature(path.c_str());
      if (signature.first != 0) {
        std::fprintf(stderr, "Could not find file %s\n", path.c_str());
        result = -1;
      }
      if (signature.second != record.signature) {
        std::fprintf(stderr, "File signature of %s does not match\n",
                     path.c_str());
        result = -1;
      }
    }
  return result;
}

// The checks run from the outside in: file type, member names, version, then the file list. On
// failure the records read so far stay in the filter, so a caller must go by the result or by
// filter.loaded.
int parseFilterDocument(CoverageGapFilter &filter, const JtValue *root) {
  const JtValue *filetype = member(root, "filetype");
  if (!filetype || !jtIsString(filetype) ||
      std::strcmp(jtGetString(filetype), "KV7_COVERAGE_GAPS") != 0)
    return reject("Error: wrong filter filetype detected\n");
  if (!membersKnownOnce(root, "", {"filetype", "format_version", "files"}))
    return -1;

  const JtValue *format = member(root, "format_version");
  if (!format || !jtIsString(format))
    return reject("Error: wrong filter format version detected\n");
  // The version is the text "1" or "2": "2.9" or " 2" is no version 2.
  std::string version = jtGetString(format);
  if (version != "1" && version != "2") {
    std::fprintf(stderr,
                 "Error: Unsupported filter format version detected: %s\n",
                 version.c_str());
    return -1;
  }
  // Set before the files are read, because readGapFile needs it to decide whether condition gaps
  // are read.
  filter.hasConditions = version == "2";

  const JtValue *files = member(root, "files");
  if (!files || !jtIsArray(files))
    return reject("Error: no files defined in filter\n");
  for (int i = 0; i < jtChildCount(files); ++i) {
    std::optional<GapFileRecord> record = readGapFile(
        jtArrayAt(files, i), elementPath("files", i), filter.hasConditions);
    if (!record)
      return -1;
    addGapFileRecord(filter, 0, *record);
  }
  // Comes last, once the document is known to be well formed, since it opens each listed file to
  // compute its signature.
  return verifyFilterFiles(filter);
}

// Adds to whatever the filter already holds; loadCoverageGapFilter is the entry that starts from
// an empty one. The filter counts as loaded only when parsing, validation and the signature check
// all succeed.
int loadFilterFile(CoverageGapFilter &filter, const std::string &path) {
  FILE *file = std::fopen(path.c_str(), "r");
  if (!file) {
    // Saved first, because perror may itself change errno. The caller gets this positive number,
    // for example ENOENT for a missing file.
    int error = errno;
    std::perror(("Error opening filter file " + path).c_str());
    return error;
  }
  JtValue *root = nullptr;
  int status = jtParseFile(&root, file, 0);
  std::fclose(file);
  if (status == 0) {
    status = parseFilterDocument(filter, root);
    // The tree can be freed whether or not validation succeeded, since the records hold copies of
    // its texts and numbers.
    jtFreeRoot(root);
    if (status == 0) {
      filter.loaded = true;
      return 0;
    }
  }
  std::fprintf(stderr, "JSON filter parsing error in line %d: %s\n",
               jtLastErrorLine, jtErrorText(status));
  return status;
}

int loadCoverageGapFilter(CoverageGapFilter &filter, const std::string &path) {
  // Assigning a fresh filter clears the gaps and both flags, so nothing from an earlier load
  // survives a failed one.
  filter = CoverageGapFilter();
  return loadFilterFile(filter, path);
}

// Builds the index at the first call and returns the same one afterwards, whatever source manager
// is passed. A GapLookup therefore serves a single translation unit.
GapLookup::Entries &GapLookup::entries(const clang::SourceManager &sm) {
  if (main.indexed)
    return main;
  // Set before the early return below, so that a unit without matching records isn't searched
  // again at every lookup.
  main.indexed = true;
  auto list = filter->gapFiles.find(mode);
  std::string file = mainFilePath(sm);
  if (file.empty() || list == filter->gapFiles.end())
    return main;
  // Counts decision gaps across all matching records. It lets decision() tell which of two gaps
  // comes first in the filter even when they lie under different ranges.
  size_t order = 0;
  for (size_t i = 0; i < list->second.size(); ++i) {
    const GapFileRecord &record = list->second[i];
    // Both sides have been through absoluteFilterPath, so a relative name in the filter matches
    // too. Several records may name the same file; their gaps are merged into one index.
    if (fs::path(absoluteFilterPath(record.file)) != fs::path(file))
      continue;
    main.records.push_back({i, &record});
    for (const DecisionGap &gap : record.decisionGaps)
      main.decisions[rangeKey(gap)].push_back({order++, &gap});
    for (const ConditionGap &gap : record.conditionGaps)
      main.conditions[rangeKey(gap)].push_back(&gap);
  }
  return main;
}

// A decision's gap gives its head as the decision records it or as read
// from the head's locations, whichever comes first in the filter. Every gap
// of either range has named the decision.
const DecisionGap *GapLookup::decision(const clang::SourceManager &sm,
                                       const DecisionRecord &decision) {
  // An empty record list means the filter says nothing about this file, and the range of the head
  // needn't be worked out.
  const Entries &gaps = entries(sm);
  if (gaps.records.empty())
    return nullptr;
  clang::SourceRange head(
      clang::SourceLocation::getFromRawEncoding(decision.headRange.first),
      clang::SourceLocation::getFromRawEncoding(decision.headRange.second));
  // The two keys may be equal. The second pass then finds the same gaps again, which changes
  // nothing, as matched is a set and the order test is strict.
  RangeKey keys[] = {rangeKey(decision.head),
                     rangeKey(makeLocationFromRange(sm, head))};
  const std::pair<size_t, const DecisionGap *> *first = nullptr;
  for (const RangeKey &key : keys) {
    auto found = gaps.decisions.find(key);
    if (found == gaps.decisions.end())
      continue;
    // Each list is in filter order, so its front is its earliest gap. If the first key's front has
    // order 5 and the second's has order 2, the second wins.
    if (!first || found->second.front().first < first->first)
      first = &found->second.front();
    for (const auto &gap : found->second)
      matched.insert(gap.second);
  }
  return first ? first->second : nullptr;
}

std::vector<const ConditionGap *>
GapLookup::conditions(const clang::SourceManager &sm,
                      const std::vector<const ConditionNode *> &leaves) {
  // Sized up front, so that result[i] belongs to leaves[i] and a leaf no gap names stays null.
  std::vector<const ConditionGap *> result(leaves.size(), nullptr);
  const Entries &gaps = entries(sm);
  if (gaps.conditions.empty())
    return result;
  // The leaves at each listed range, in their order.
  std::map<RangeKey, std::vector<size_t>> at;
  // Several leaves can share one range, so each range collects the positions of its leaves instead
  // of a single one. Ranges the filter doesn't list are left out.
  for (size_t i = 0; i < leaves.size(); ++i) {
    RangeKey key = rangeKey(leaves[i]->location);
    if (gaps.conditions.count(key))
      at[key].push_back(i);
  }
  for (const auto &range : at) {
    for (const ConditionGap *gap : gaps.conditions.at(range.first)) {
      // Decides whether the gap's index picks out single leaves. With leaves 1 and 3 at one range,
      // a gap of index 3 names only leaf 3, while one of index 7 names both.
      bool indexed =
          std::any_of(range.second.begin(), range.second.end(), [&](size_t i) {
            return leaves[i]->number == gap->nodeIndex;
          });
      for (size_t i : range.second) {
        if (indexed && leaves[i]->number != gap->nodeIndex)
          continue;
        // Noted even when the leaf already has a gap, so a later duplicate entry isn't reported as
        // matching nothing. The set stores the pointer to the gap's DecisionGap part.
        matched.insert(gap);
        if (!result[i])
          result[i] = gap;
      }
    }
  }
  return result;
}

// Gives a line such as "Warning: filter entry files[0].decisions[2] (3:7 to 3:12) matches no
// decision of t.c", ending in a newline, so callers print it as it is.
std::string
GapLookup::entryLine(const std::string &entry, const DecisionGap &gap,
                     const std::string &extra, const std::string &what,
                     const std::string &file, const std::string &after) {
  return "Warning: filter entry " + entry + " (" +
         std::to_string(gap.firstLine) + ":" + std::to_string(gap.firstColumn) +
         " to " + std::to_string(gap.lastLine) + ":" +
         std::to_string(gap.lastColumn) + extra + ") " + what + " of " + file +
         after + "\n";
}

// Reports whatever matched lacks at the time of the call, so it belongs after decision() and
// conditions() have seen the whole unit. Called earlier, it would also list entries whose turn is
// yet to come.
std::vector<std::string> GapLookup::unmatched(const clang::SourceManager &sm) {
  std::vector<std::string> lines;
  for (const auto &record : entries(sm).records) {
    // record.first is the place in the mode's whole list, not among the matching records, so the
    // path points at the right element of the filter file.
    std::string path = elementPath("files", static_cast<int>(record.first));
    const GapFileRecord &gaps = *record.second;
    for (size_t i = 0; i < gaps.decisionGaps.size(); ++i)
      if (!matched.count(&gaps.decisionGaps[i]))
        lines.push_back(entryLine(
            elementPath(path + ".decisions", static_cast<int>(i)),
            gaps.decisionGaps[i], "", "matches no decision", gaps.file));
    for (size_t i = 0; i < gaps.conditionGaps.size(); ++i) {
      const ConditionGap &gap = gaps.conditionGaps[i];
      if (!matched.count(&gap))
        lines.push_back(
            entryLine(elementPath(path + ".conditions", static_cast<int>(i)),
                      gap, ", index " + std::to_string(gap.nodeIndex),
                      "matches no condition", gaps.file));
    }
  }
  return lines;
}

// Finds the entry by address, not by its range, so that of two entries with equal ranges the right
// one is named. The caller must pass the very gap that decision() returned; a copy gives an empty
// string.
std::string GapLookup::withoutConditions(const clang::SourceManager &sm,
                                         const DecisionGap &listed) {
  for (const auto &record : entries(sm).records) {
    const GapFileRecord &gaps = *record.second;
    for (size_t i = 0; i < gaps.decisionGaps.size(); ++i)
      if (&gaps.decisionGaps[i] == &listed)
        return entryLine(
            elementPath(elementPath("files", static_cast<int>(record.first)) +
                            ".decisions",
                        static_cast<int>(i)),
            listed, "", "lists a decision", gaps.file,
            " but none of its conditions, which leaves it without probes");
  }
  return "";
}

} // namespace quillon
