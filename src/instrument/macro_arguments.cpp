#include "instrument/macro_arguments.h"
#include "instrument/macro_probes.h"

#include "clang/Basic/SourceManager.h"
#include "clang/Lex/MacroInfo.h"
#include "clang/Lex/Preprocessor.h"
#include "llvm/ADT/SmallVector.h"

#include <algorithm>

namespace quillon {

using namespace clang;

namespace {

// Where a token of the program stands in one text it was written in: the
// file, or the body of a macro expanded there.
struct Place {
  SourceLocation at;
  // How many of the walk's parameters the token passed to get there.
  size_t parameters;
};

// Where a token of the program is written, as seen from its arguments.
struct ArgumentWalk {
  // The place of the parameter in each macro body the token passed
  // through as an argument, innermost first.
  llvm::SmallVector<SourceLocation, 4> parameters;
  // Innermost first.
  llvm::SmallVector<Place, 4> places;
};

// Follows a token from the program back to the texts it is written in:
// through each argument to the argument's own tokens, and out of a macro's
// body only when the token begins (or ends) its expansion, so that the
// invocation is taken whole.
ArgumentWalk walkToText(const SourceManager &sm, const LangOptions &options,
                        SourceLocation loc, bool first) {
  ArgumentWalk walk;
  for (;;) {
    if (loc.isMacroID()) {
      const SrcMgr::ExpansionInfo &expansion =
          sm.getSLocEntry(sm.getFileID(loc)).getExpansion();
      if (expansion.isMacroArgExpansion()) {
        walk.parameters.push_back(expansion.getExpansionLocStart());
        loc = sm.getImmediateSpellingLoc(loc);
        continue;
      }
    }
    walk.places.push_back({loc, walk.parameters.size()});
    if (loc.isFileID())
      return walk;
    std::optional<SourceLocation> up = stepOut(sm, options, loc, first);
    if (!up)
      return walk;
    loc = *up;
  }
}

const char *const stringifiedOrPasted =
    "part of a macro argument that is stringified or pasted";

bool isHash(const Token &token) {
  return token.isOneOf(tok::hash, tok::hashat, tok::hashhash);
}

} // namespace

std::optional<ArgumentText>
MacroArguments::span(const SourceManager &sm, const LangOptions &options,
                     SourceLocation begin, SourceLocation end, bool &inArgument,
                     const char *&reason) {
  inArgument = false;
  if (begin.isInvalid() || end.isInvalid() ||
      (begin.isFileID() && end.isFileID()))
    return std::nullopt;
  ArgumentWalk from = walkToText(sm, options, begin, true);
  ArgumentWalk to = walkToText(sm, options, end, false);
  // A token that # or ## made stands, one step out, where its operands
  // are: at a parameter when one of them was an argument.
  auto madeFromArgument = [&](const ArgumentWalk &walk) {
    return walk.places.size() > 1 &&
           sm.isWrittenInScratchSpace(sm.getSpellingLoc(walk.places[0].at)) &&
           useAt(sm, walk.places[1].at) != Use::Unknown;
  };
  if (madeFromArgument(from) || madeFromArgument(to)) {
    inArgument = true;
    reason = stringifiedOrPasted;
    return std::nullopt;
  }
  // The outermost text both ends stand in, the file's own where they reach
  // it. Both must have passed through the same arguments to get there, so
  // that the text between them lies within one argument at every level.
  const Place *first = nullptr, *last = nullptr;
  for (auto at = from.places.rbegin(); at != from.places.rend() && !first; ++at)
    for (const Place &other : to.places)
      if (sm.getFileID(other.at) == sm.getFileID(at->at)) {
        first = &*at;
        last = &other;
        break;
      }
  if (!first || first->parameters == 0 ||
      first->parameters != last->parameters ||
      !std::equal(from.parameters.begin(),
                  from.parameters.begin() + first->parameters,
                  to.parameters.begin()))
    return std::nullopt;
  FileID main = sm.getMainFileID();
  SourceLocation definition;
  unsigned expansion = 0;
  if (first->at.isMacroID()) {
    // Passed on to a macro by the body of another one, which must be the
    // main file's.
    const SrcMgr::SLocEntry &entry = sm.getSLocEntry(sm.getFileID(first->at));
    definition = entry.getExpansion().getSpellingLoc();
    expansion = entry.getOffset();
    if (!definition.isFileID() || sm.getFileID(definition) != main)
      return std::nullopt;
  }
  SourceLocation written = sm.getSpellingLoc(first->at);
  SourceLocation writtenEnd = sm.getSpellingLoc(last->at);
  auto [fromFile, fromOffset] = sm.getDecomposedLoc(written);
  auto [toFile, toOffset] = sm.getDecomposedLoc(writtenEnd);
  if (fromFile != main || toFile != main || toOffset < fromOffset)
    return std::nullopt;
  inArgument = true;
  // From the macro invoked in that text inwards.
  for (size_t i = first->parameters; i-- > 0;) {
    bool passedOn = i + 1 < first->parameters;
    switch (useAt(sm, from.parameters[i])) {
    case Use::Once:
      continue;
    case Use::Several:
      reason = passedOn ? "part of a macro argument passed on to a macro that "
                          "uses it more than once"
                        : "part of a macro argument used more than once";
      return std::nullopt;
    case Use::Stringified:
      reason = passedOn ? "part of a macro argument passed on to a macro that "
                          "stringifies or pastes it"
                        : stringifiedOrPasted;
      return std::nullopt;
    case Use::Unknown:
      reason = "part of a macro argument";
      return std::nullopt;
    }
  }
  TokenSpan span{written, writtenEnd};
  if (definition.isInvalid())
    return ArgumentText{span};
  return ArgumentText{MacroTextSpan{span, definition, expansion}};
}

MacroArguments::Use MacroArguments::useAt(const SourceManager &sm,
                                          SourceLocation site) {
  if (!site.isMacroID())
    return Use::Unknown;
  const SrcMgr::SLocEntry &entry = sm.getSLocEntry(sm.getFileID(site));
  if (!entry.isExpansion() || !entry.getExpansion().isMacroBodyExpansion())
    return Use::Unknown;
  // The parameter's own token in the #define.
  SourceLocation parameter = sm.getImmediateSpellingLoc(site);
  auto [known, added] = uses.try_emplace(parameter.getRawEncoding());
  if (!added)
    return known->second;
  Use &use = known->second;
  use = Use::Unknown;
  const MacroInfo *macro = macros.at(entry.getExpansion().getSpellingLoc());
  if (!macro)
    return use;
  ArrayRef<Token> body = macro->tokens();
  const IdentifierInfo *name = nullptr;
  for (const Token &token : body)
    if (token.getLocation() == parameter)
      name = token.getIdentifierInfo();
  if (!name || macro->getParameterNum(name) < 0)
    return use;
  unsigned count = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i].getIdentifierInfo() != name)
      continue;
    ++count;
    if ((i > 0 && isHash(body[i - 1])) ||
        (i + 1 < body.size() && body[i + 1].is(tok::hashhash)))
      return use = Use::Stringified;
  }
  return use = count == 1 ? Use::Once : Use::Several;
}

const MacroDefinitions::Definition *
MacroDefinitions::find(SourceLocation definition) {
  if (!known) {
    known = true;
    for (const auto &entry : preprocessor->macros(false)) {
      unsigned count = 0;
      llvm::SmallVector<const MacroInfo *, 2> bodies;
      for (const MacroDirective *directive =
               preprocessor->getLocalMacroDirectiveHistory(entry.first);
           directive; directive = directive->getPrevious())
        if (const auto *defined = dyn_cast<DefMacroDirective>(directive)) {
          ++count;
          if (const MacroInfo *info = defined->getInfo();
              info && info->getNumTokens() > 0)
            bodies.push_back(info);
        }
      for (const MacroInfo *info : bodies)
        definitions[info->tokens().front().getLocation().getRawEncoding()] = {
            info, count};
    }
  }
  auto found = definitions.find(definition.getRawEncoding());
  return found == definitions.end() ? nullptr : &found->second;
}

const MacroInfo *MacroDefinitions::at(SourceLocation definition) {
  const Definition *found = find(definition);
  return found ? found->macro : nullptr;
}

bool MacroDefinitions::definedMoreThanOnce(SourceLocation definition) {
  const Definition *found = find(definition);
  return found && found->count > 1;
}

} // namespace quillon
