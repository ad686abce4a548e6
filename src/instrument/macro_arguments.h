// Conditions written in a macro argument: a probe may go into the argument's
// text when each macro that carries the argument to the program puts it
// there exactly once, as it is written. The argument is written in the main
// file, or in a #define of it whose body passes it to another macro.
#ifndef QUILLON_INSTRUMENT_MACRO_ARGUMENTS_H
#define QUILLON_INSTRUMENT_MACRO_ARGUMENTS_H

#include "instrument/macro_probes.h"
#include "instrument/placement.h"

#include "clang/Basic/SourceLocation.h"
#include "llvm/ADT/DenseMap.h"

#include <optional>
#include <variant>

namespace clang {
class LangOptions;
class MacroInfo;
class Preprocessor;
class SourceManager;
} // namespace clang

namespace quillon {

// The macros of one translation unit, #undef'd ones included, found by
// where their bodies are written: an expansion names its macro only so.
class MacroDefinitions {
public:
  explicit MacroDefinitions(const clang::Preprocessor &preprocessor)
      : preprocessor(&preprocessor) {}

  // The macro whose body begins with the token at definition.
  const clang::MacroInfo *at(clang::SourceLocation definition);
  // Was the macro whose body begins there defined more than once in the
  // unit (again in the file, in a header, on the command line)?
  bool definedMoreThanOnce(clang::SourceLocation definition);

private:
  struct Definition {
    const clang::MacroInfo *macro;
    // Definitions of the macro's name in the unit.
    unsigned count;
  };
  const Definition *find(clang::SourceLocation definition);

  const clang::Preprocessor *preprocessor;
  bool known = false;
  // By the raw location of the first token of the body.
  llvm::DenseMap<unsigned, Definition> definitions;
};

// Where the text of a macro argument is written: in the main file, or in a
// #define of the main file.
using ArgumentText = std::variant<TokenSpan, MacroTextSpan>;

class MacroArguments {
public:
  explicit MacroArguments(const clang::Preprocessor &preprocessor)
      : macros(preprocessor) {}

  // The text of the tokens from begin to end, when all of them come from
  // one argument of a macro invocation written in the main file or in a
  // #define of it (whole invocations of other macros inside it included),
  // and each macro the argument passes through on its way to the program
  // uses that parameter once, neither stringified nor pasted. inArgument
  // tells whether the tokens lie in one such argument at all; when they do
  // but can't be probed there, reason says why.
  std::optional<ArgumentText> span(const clang::SourceManager &sm,
                                   const clang::LangOptions &options,
                                   clang::SourceLocation begin,
                                   clang::SourceLocation end, bool &inArgument,
                                   const char *&reason);

  // Does the macro use the parameter whose place in its expanded body is
  // given once, neither stringified nor pasted?
  bool takenOnceAsWritten(const clang::SourceManager &sm,
                          clang::SourceLocation parameter) {
    return useAt(sm, parameter) == Use::Once;
  }

  MacroDefinitions &definitions() { return macros; }

private:
  enum class Use { Once, Several, Stringified, Unknown };
  // How the macro uses the parameter whose place in its expanded body is
  // site.
  Use useAt(const clang::SourceManager &sm, clang::SourceLocation site);

  MacroDefinitions macros;
  // By the raw location of the parameter's token in the #define.
  llvm::DenseMap<unsigned, Use> uses;
};

} // namespace quillon

#endif
