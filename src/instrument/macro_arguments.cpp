#include "instrument/macro_arguments.h"
#include "instrument/macro_probes.h"

#include "clang/Basic/SourceManager.h"
#include "clang/Lex/MacroInfo.h"
#include "clang/Lex/Preprocessor.h"
#include "llvm/ADT/SmallVector.h"

namespace quillon {

using namespace clang;

namespace {

// Where a token of the program is written, as seen from its argument.
struct ArgumentWalk {
  SourceLocation written;
  // The place of the parameter in each macro body the token passed
  // through as an argument, innermost first.
  llvm::SmallVector<SourceLocation, 4> parameters;
};

// Follows a token from the program back to the text it is written in:
// through each argument to the argument's own tokens, and out of a macro
// expanded inside an argument only when the token begins (or ends) it, so
// that the invocation is taken whole.
std::optional<ArgumentWalk> walkToText(const SourceManager &sm,
                                       const LangOptions &options,
                                       SourceLocation loc, bool first) {
  ArgumentWalk walk;
  while (loc.isMacroID()) {
    const SrcMgr::ExpansionInfo &expansion =
        sm.getSLocEntry(sm.getFileID(loc)).getExpansion();
    if (expansion.isMacroArgExpansion()) {
      walk.parameters.push_back(expansion.getExpansionLocStart());
      loc = sm.getImmediateSpellingLoc(loc);
      continue;
    }
    std::optional<SourceLocation> up = stepOut(sm, options, loc, first);
    if (!up)
      return std::nullopt;
    loc = *up;
  }
  walk.written = loc;
  return walk;
}

bool isHash(const Token &token) {
  return token.isOneOf(tok::hash, tok::hashat, tok::hashhash);
}

} // namespace

std::optional<TokenSpan>
MacroArguments::span(const SourceManager &sm, const LangOptions &options,
                     SourceLocation begin, SourceLocation end, bool &inArgument,
                     const char *&reason) {
  inArgument = false;
  if (begin.isInvalid() || end.isInvalid() ||
      (begin.isFileID() && end.isFileID()))
    return std::nullopt;
  std::optional<ArgumentWalk> from = walkToText(sm, options, begin, true);
  std::optional<ArgumentWalk> to = walkToText(sm, options, end, false);
  // Both ends must pass through the same arguments, so that the text
  // between them lies within one argument at every level.
  if (!from || !to || from->parameters.empty() ||
      from->parameters != to->parameters)
    return std::nullopt;
  auto [fromFile, fromOffset] = sm.getDecomposedLoc(from->written);
  auto [toFile, toOffset] = sm.getDecomposedLoc(to->written);
  if (fromFile != sm.getMainFileID() || toFile != fromFile ||
      toOffset < fromOffset)
    return std::nullopt;
  inArgument = true;
  // From the macro invoked in the file inwards.
  for (size_t i = from->parameters.size(); i-- > 0;) {
    bool passedOn = i + 1 < from->parameters.size();
    switch (useAt(sm, from->parameters[i])) {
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
                        : "part of a macro argument that is stringified or "
                          "pasted";
      return std::nullopt;
    case Use::Unknown:
      reason = "part of a macro argument";
      return std::nullopt;
    }
  }
  return TokenSpan{from->written, to->written};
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
  const MacroInfo *macro = macroAt(entry.getExpansion().getSpellingLoc());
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

const MacroInfo *MacroArguments::macroAt(SourceLocation definition) {
  if (!definitionsKnown) {
    // Every definition the unit saw, #undef'd ones included: an expansion
    // names its macro only by where the body is written.
    definitionsKnown = true;
    for (const auto &entry : preprocessor->macros(false))
      for (const MacroDirective *directive =
               preprocessor->getLocalMacroDirectiveHistory(entry.first);
           directive; directive = directive->getPrevious())
        if (const auto *defined = dyn_cast<DefMacroDirective>(directive))
          if (const MacroInfo *info = defined->getInfo();
              info && info->getNumTokens() > 0)
            definitions[info->tokens().front().getLocation().getRawEncoding()] =
                info;
  }
  auto found = definitions.find(definition.getRawEncoding());
  return found == definitions.end() ? nullptr : found->second;
}

} // namespace quillon
