// Conditions written in a macro argument of an invocation in the main file:
// a probe may go into the argument's text when each macro that carries the
// argument to the program puts it there exactly once, as it is written.
#ifndef QUILLON_INSTRUMENT_MACRO_ARGUMENTS_H
#define QUILLON_INSTRUMENT_MACRO_ARGUMENTS_H

#include "instrument/placement.h"

#include "clang/Basic/SourceLocation.h"
#include "llvm/ADT/DenseMap.h"

#include <optional>

namespace clang {
class LangOptions;
class MacroInfo;
class Preprocessor;
class SourceManager;
} // namespace clang

namespace quillon {

class MacroArguments {
public:
  explicit MacroArguments(const clang::Preprocessor &preprocessor)
      : preprocessor(&preprocessor) {}

  // The main-file text of the tokens from begin to end, when all of them
  // come from one argument of a macro invocation written there (whole
  // invocations of other macros inside it included), and each macro the
  // argument passes through on its way to the program uses that parameter
  // once, neither stringified nor pasted. inArgument tells whether the
  // tokens lie in one such argument at all; when they do but can't be
  // probed there, reason says why.
  std::optional<TokenSpan> span(const clang::SourceManager &sm,
                                const clang::LangOptions &options,
                                clang::SourceLocation begin,
                                clang::SourceLocation end, bool &inArgument,
                                const char *&reason);

private:
  enum class Use { Once, Several, Stringified, Unknown };
  // How the macro uses the parameter whose place in its expanded body is
  // site.
  Use useAt(const clang::SourceManager &sm, clang::SourceLocation site);
  // The macro whose body begins with the token at definition.
  const clang::MacroInfo *macroAt(clang::SourceLocation definition);

  const clang::Preprocessor *preprocessor;
  bool definitionsKnown = false;
  // By the raw location of the first token of the body.
  llvm::DenseMap<unsigned, const clang::MacroInfo *> definitions;
  // By the raw location of the parameter's token in the #define.
  llvm::DenseMap<unsigned, Use> uses;
};

} // namespace quillon

#endif
