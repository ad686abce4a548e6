#include "analysis/locations.h"

#include "analysis/end_locations.h"
#include "analysis/file_ids.h"

#include "clang/AST/Expr.h"
#include "clang/AST/ExprCXX.h"
#include "clang/AST/Stmt.h"
#include "clang/Basic/SourceManager.h"
#include "clang/Lex/Lexer.h"

#include "llvm/ADT/DenseMap.h"

#include <algorithm>
#include <iterator>
#include <set>

namespace quillon {

using namespace clang;

namespace {

struct Position {
  uint32_t line = 0;
  uint32_t column = 0;
  uint32_t offset = 0;
};

// The positions of the unit's latest locations by raw encoding: a nest
// of decisions asks again and again for the same ends, and a presumed
// position costs hundreds of instructions.
struct PositionCache {
  static constexpr unsigned Size = 64;
  uint64_t unit = 0;
  uint32_t keys[Size] = {};
  Position positions[Size];
};

Position computePosition(const SourceManager &sm, SourceLocation loc) {
  Position p;
  // One presumed lookup for both numbers: the line and column accessors
  // would each repeat it.
  PresumedLoc presumed = sm.getPresumedLoc(loc);
  if (presumed.isValid()) {
    p.line = presumed.getLine();
    p.column = presumed.getColumn();
  }
  p.offset = sm.getDecomposedLoc(loc).second;
  return p;
}

Position positionOf(const SourceManager &sm, SourceLocation loc) {
  if (loc.isInvalid())
    return Position();
  static PositionCache cache;
  uint64_t unit = EndLocations::unitOf(sm);
  if (!unit)
    return computePosition(sm, loc);
  if (cache.unit != unit) {
    cache.unit = unit;
    // The raw encoding of a valid location is never 0.
    std::fill(std::begin(cache.keys), std::end(cache.keys), 0);
  }
  uint32_t key = loc.getRawEncoding();
  unsigned slot = (key ^ key >> 7) % PositionCache::Size;
  if (cache.keys[slot] != key) {
    cache.positions[slot] = computePosition(sm, loc);
    cache.keys[slot] = key;
  }
  return cache.positions[slot];
}

// A file included more than once (a table of X-macros, a header without a
// guard) has a FileID per inclusion; all of them stand for its first one,
// so that the file gets one result. Matching starts when the whole unit is
// parsed, so one pass over the unit's entries finds every first inclusion.
FileID firstInclusion(const SourceManager &sm, FileID id) {
  OptionalFileEntryRef entry = sm.getFileEntryRefForID(id);
  if (!entry)
    return id;
  // Kept from unit to unit: an entry is taken only while it still names the
  // same file in the current source manager.
  static llvm::DenseMap<const FileEntry *, FileID> first;
  const FileEntry *file = &entry->getFileEntry();
  auto known = [&]() {
    auto found = first.find(file);
    return found != first.end() && sm.getFileEntryForID(found->second) == file;
  };
  if (!known()) {
    first.clear();
    for (unsigned i = 0, n = sm.local_sloc_entry_size(); i < n; ++i) {
      const SrcMgr::SLocEntry &slot = sm.getLocalSLocEntry(i);
      if (slot.isFile())
        if (OptionalFileEntryRef origin =
                slot.getFile().getContentCache().OrigEntry)
          first.try_emplace(&origin->getFileEntry(),
                            fileIdFromInt(static_cast<int32_t>(i)));
    }
    // A file outside the unit's own entries stands for itself.
    if (!known())
      first[file] = id;
  }
  return first.find(file)->second;
}

FileID expansionFile(const SourceManager &sm, SourceLocation location) {
  return firstInclusion(sm, sm.getFileID(sm.getExpansionLoc(location)));
}

// Some ends that Clang gives lie before their begin in the text, or in
// another file (a range that runs into an included file); such a range ends
// where it begins. Lines renumbered by #line are taken as written.
SourceLocation usableEnd(const SourceManager &sm, SourceLocation begin,
                         SourceLocation end) {
  if (begin.isInvalid() || end.isInvalid())
    return end;
  std::pair<FileID, unsigned> first = sm.getDecomposedExpansionLoc(begin);
  std::pair<FileID, unsigned> last = sm.getDecomposedExpansionLoc(end);
  if (first.first != last.first || last.second < first.second)
    return begin;
  return end;
}

LocationRecord makeRecord(const SourceManager &sm, int32_t fileId,
                          SourceLocation begin, SourceLocation end) {
  LocationRecord record =
      makeLocationFromPositions(sm, begin, usableEnd(sm, begin, end));
  record.fileId = fileId;
  return record;
}

} // namespace

int32_t fileIdOfLocation(const SourceManager &sm, SourceLocation location) {
  // A macro expansion counts for the file that holds it, whose positions
  // the record then carries.
  return fileIdToInt(sm.isInMainFile(location) ? sm.getMainFileID()
                                               : expansionFile(sm, location));
}

// Where the file of a (file) location was included, invalid for the main
// file.
static SourceLocation includer(const SourceManager &sm, SourceLocation at) {
  return sm.getIncludeLoc(sm.getFileID(at));
}

int32_t fileIdOfRange(const SourceManager &sm, SourceRange range) {
  int32_t first = fileIdOfLocation(sm, range.getBegin());
  if (range.getEnd().isInvalid() ||
      fileIdOfLocation(sm, range.getEnd()) == first)
    return first;
  std::set<int32_t> holdingEnd;
  for (SourceLocation at = sm.getExpansionLoc(range.getEnd()); at.isValid();
       at = includer(sm, at))
    holdingEnd.insert(fileIdOfLocation(sm, at));
  for (SourceLocation at = sm.getExpansionLoc(range.getBegin()); at.isValid();
       at = includer(sm, at))
    if (holdingEnd.count(fileIdOfLocation(sm, at)))
      return fileIdOfLocation(sm, at);
  return first;
}

LocationRecord makeLocationFromPositions(const SourceManager &sm,
                                         SourceLocation begin,
                                         SourceLocation end) {
  LocationRecord record;
  Position first = positionOf(sm, begin);
  Position last = positionOf(sm, end);
  record.firstLine = first.line;
  record.firstColumn = first.column;
  record.firstOffset = first.offset;
  record.lastLine = last.line;
  record.lastColumn = last.column;
  record.lastOffset = last.offset;
  return record;
}

SourceLocation macroExpansionEnd(const SourceManager &sm, SourceRange range) {
  SourceLocation begin = range.getBegin();
  if (!begin.isMacroID())
    return range.getEnd();
  const SrcMgr::ExpansionInfo &expansion =
      sm.getSLocEntry(sm.getFileID(begin)).getExpansion();
  SourceLocation start = expansion.getExpansionLocStart();
  if (start == begin || start.isFileID())
    return expansion.getExpansionLocEnd();
  // Nested expansion: one step only, to the expansion holding the end.
  SourceLocation end = range.getEnd();
  if (!end.isMacroID())
    return end;
  return sm.getSLocEntry(sm.getFileID(end)).getExpansion().getExpansionLocEnd();
}

LocationRecord makeLocationFromRange(const SourceManager &sm,
                                     SourceRange range) {
  SourceLocation begin = range.getBegin();
  SourceLocation end = range.getEnd();
  if (sm.isMacroBodyExpansion(begin))
    end = macroExpansionEnd(sm, range);
  return makeRecord(sm, fileIdOfLocation(sm, begin), begin, end);
}

LocationRecord makeLocationFromStmt(const SourceManager &sm,
                                    const LangOptions &langOptions,
                                    const Stmt *stmt, EndLocations &ends) {
  SourceRange range = ends.rangeOf(stmt);
  SourceLocation begin = range.getBegin();
  SourceLocation end = range.getEnd();
  bool inMacroBody = sm.isMacroBodyExpansion(begin);
  int32_t fileId = fileIdOfLocation(sm, begin);
  // A call's ends are its callee and its closing parenthesis: no token to
  // measure. An operator call ends with its last operand's last token, and
  // a literal operator call is one token: both are measured like any other
  // expression.
  if (isa<CallExpr>(stmt) &&
      !isa<UserDefinedLiteral, CXXOperatorCallExpr>(stmt))
    return makeRecord(sm, fileId, begin, end);
  if (inMacroBody) {
    end = macroExpansionEnd(sm, range);
  } else if (range.getBegin().isValid()) {
    // Measured only here: calls and macro bodies need no token end.
    SourceLocation pastEnd =
        Lexer::getLocForEndOfToken(range.getEnd(), 0, sm, langOptions);
    if (pastEnd.isValid()) {
      begin = range.getBegin();
      end = pastEnd.getLocWithOffset(-1);
    }
  }
  return makeRecord(sm, fileId, begin, end);
}

void placeInFile(const SourceManager &sm, int32_t owner, SourceLocation begin,
                 LocationRecord &record) {
  if (record.fileId == owner || begin.isInvalid())
    return;
  SourceLocation at = sm.getExpansionLoc(begin);
  while (at.isValid() && fileIdOfLocation(sm, at) != owner)
    at = includer(sm, at);
  if (at.isInvalid())
    return;
  bool defaultLabel = record.defaultLabel;
  record = makeLocationFromRange(sm, SourceRange(at, at));
  record.defaultLabel = defaultLabel;
}

} // namespace quillon
