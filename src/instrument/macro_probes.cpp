#include "instrument/macro_probes.h"

#include "clang/Basic/SourceManager.h"
#include "clang/Lex/Lexer.h"
#include "llvm/ADT/DenseSet.h"

#include <algorithm>

namespace quillon {

using namespace clang;

namespace {

// The places of a token from the innermost expansion outwards, as far as it
// begins (or ends) each expansion. Only the expansion side is followed:
// the tokens of an expansion that reached the program through another
// macro's argument stand in that argument's expansion instead, so such an
// expansion, whose tokens may have been copied, is never found.
std::vector<SourceLocation> outwards(const SourceManager &sm,
                                     const LangOptions &options,
                                     SourceLocation loc, bool first) {
  std::vector<SourceLocation> places{loc};
  while (places.back().isMacroID()) {
    std::optional<SourceLocation> up =
        stepOut(sm, options, places.back(), first);
    if (!up)
      break;
    places.push_back(*up);
  }
  return places;
}

bool isArgument(const SourceManager &sm, SourceLocation loc) {
  return loc.isMacroID() && sm.isMacroArgExpansion(loc);
}

} // namespace

std::optional<SourceLocation> stepOut(const SourceManager &sm,
                                      const LangOptions &options,
                                      SourceLocation loc, bool first) {
  SourceLocation up;
  if (first)
    return sm.isAtStartOfImmediateMacroExpansion(loc, &up)
               ? std::optional<SourceLocation>(up)
               : std::nullopt;
  unsigned length =
      Lexer::MeasureTokenLength(sm.getSpellingLoc(loc), sm, options);
  if (length == 0 ||
      !sm.isAtEndOfImmediateMacroExpansion(loc.getLocWithOffset(length), &up))
    return std::nullopt;
  return up;
}

std::optional<MacroTextSpan>
macroTextSpan(const SourceManager &sm, const LangOptions &options,
              SourceLocation begin, SourceLocation end, const char *&reason) {
  reason = "can't be rewritten";
  if (begin.isInvalid() || end.isInvalid())
    return std::nullopt;
  std::vector<SourceLocation> firsts = outwards(sm, options, begin, true);
  std::vector<SourceLocation> lasts = outwards(sm, options, end, false);
  for (SourceLocation first : firsts) {
    FileID level = sm.getFileID(first);
    auto last =
        std::find_if(lasts.begin(), lasts.end(), [&](SourceLocation at) {
          return sm.getFileID(at) == level;
        });
    if (last == lasts.end())
      continue;
    if (first.isFileID()) {
      if (level != sm.getMainFileID())
        reason = "written in an included file";
      return std::nullopt;
    }
    const SrcMgr::SLocEntry &entry = sm.getSLocEntry(level);
    const SrcMgr::ExpansionInfo &expansion = entry.getExpansion();
    // Inside one argument: its parameter may be the stretch one level out.
    if (expansion.isMacroArgExpansion())
      continue;
    SourceLocation definition = expansion.getSpellingLoc();
    if (sm.isWrittenInScratchSpace(definition)) {
      reason = "made by the preprocessor";
      return std::nullopt;
    }
    if (sm.isWrittenInBuiltinFile(definition) ||
        sm.isWrittenInCommandLineFile(definition)) {
      reason = insideCommandLineMacro;
      return std::nullopt;
    }
    if (!definition.isFileID() ||
        sm.getFileID(definition) != sm.getMainFileID()) {
      reason = insideHeaderMacro;
      return std::nullopt;
    }
    SourceLocation from = sm.getSpellingLoc(first);
    SourceLocation to = sm.getSpellingLoc(*last);
    if (sm.getFileID(from) != sm.getMainFileID() ||
        sm.getFileID(to) != sm.getMainFileID() ||
        sm.getFileOffset(to) < sm.getFileOffset(from))
      return std::nullopt;
    return MacroTextSpan{{from, to}, definition, entry.getOffset()};
  }
  // Tokens of a header's macro that reached the condition through another
  // macro's argument: where they are written says more than how they came.
  // A condition that ends in another header's macro (CHAR_BIT, which ends
  // in a predefined one) is no less in the header's macro that uses it.
  auto writtenIn = [&](SourceLocation at) -> const char * {
    at = sm.getSpellingLoc(at);
    if (sm.getFileID(at) == sm.getMainFileID())
      return nullptr;
    if (sm.isWrittenInScratchSpace(at))
      return "made by the preprocessor";
    if (sm.isWrittenInBuiltinFile(at) || sm.isWrittenInCommandLineFile(at))
      return insideCommandLineMacro;
    return insideHeaderMacro;
  };
  const char *from = writtenIn(begin), *to = writtenIn(end);
  if (from && to) {
    reason = from == insideHeaderMacro || to == insideHeaderMacro
                 ? insideHeaderMacro
                 : from;
    return std::nullopt;
  }
  bool first = isArgument(sm, begin), last = isArgument(sm, end);
  reason = first && last   ? "part of a macro argument"
           : first || last ? "partly in a macro argument"
                           : "across a macro's boundary";
  return std::nullopt;
}

bool inDirective(const SourceManager &sm, SourceLocation loc) {
  auto [file, offset] = sm.getDecomposedLoc(loc);
  bool invalid = false;
  StringRef text = sm.getBufferData(file, &invalid);
  if (invalid || offset > text.size())
    return false;
  // StringRef::rfind looks only before the position it is given.
  auto lineStart = [&](size_t at) {
    size_t newline = text.rfind('\n', at);
    return newline == StringRef::npos ? 0 : newline + 1;
  };
  size_t start = lineStart(offset);
  // A line ending in a backslash goes on in the next one.
  while (start > 0) {
    size_t end = start - 1;
    if (end > 0 && text[end - 1] == '\r')
      --end;
    if (end == 0 || text[end - 1] != '\\')
      break;
    start = lineStart(end - 1);
  }
  size_t first = text.find_first_not_of(" \t\f\v", start);
  return first != StringRef::npos && text[first] == '#';
}

void MacroExpansions::find(const SourceManager &sm) {
  known = true;
  FileID main = sm.getMainFileID();
  unsigned mainBegin = sm.getLocForStartOfFile(main).getRawEncoding();
  unsigned mainEnd = sm.getLocForEndOfFile(main).getRawEncoding();
  for (unsigned i = 0, n = sm.local_sloc_entry_size(); i < n; ++i) {
    const SrcMgr::SLocEntry &entry = sm.getLocalSLocEntry(i);
    if (!entry.isExpansion())
      continue;
    const SrcMgr::ExpansionInfo &expansion = entry.getExpansion();
    SourceLocation from = expansion.getSpellingLoc();
    if (expansion.isMacroArgExpansion()) {
      // The tokens of an argument come from the file or from a macro's
      // expansion, through any number of further arguments.
      if (i + 1 == n || !from.isMacroID())
        continue;
      unsigned length =
          sm.getLocalSLocEntry(i + 1).getOffset() - entry.getOffset();
      while (from.isMacroID() && sm.isMacroArgExpansion(from))
        from = sm.getImmediateSpellingLoc(from);
      if (!from.isMacroID())
        continue;
      auto [body, offset] = sm.getDecomposedLoc(from);
      passed[sm.getSLocEntry(body).getOffset()].push_back(
          {offset, offset + length, expansion.getExpansionLocStart()});
      continue;
    }
    unsigned raw = from.getRawEncoding();
    if (!expansion.isMacroBodyExpansion() || !from.isFileID() ||
        raw < mainBegin || raw > mainEnd)
      continue;
    byDefinition[raw].push_back(
        {entry.getOffset(),
         sm.getExpansionLoc(expansion.getExpansionLocStart())});
  }
}

const std::vector<MacroExpansions::Expansion> &
MacroExpansions::of(const SourceManager &sm, SourceLocation definition) {
  if (!known)
    find(sm);
  auto found = byDefinition.find(definition.getRawEncoding());
  return found == byDefinition.end() ? none : found->second;
}

std::vector<SourceLocation>
MacroExpansions::argumentsTaking(const SourceManager &sm, unsigned expansion,
                                 unsigned offset) {
  if (!known)
    find(sm);
  std::vector<SourceLocation> parameters;
  auto found = passed.find(expansion);
  if (found != passed.end())
    for (const Stretch &stretch : found->second)
      if (stretch.begin <= offset && offset < stretch.end)
        parameters.push_back(stretch.parameter);
  return parameters;
}

} // namespace quillon
