// Probes written into the main file's own macros: where a leaf's text lies
// in a #define body, and where else that macro is expanded. A probe in a
// #define reaches every expansion, so it is only sound when each of them can
// take it.
#ifndef QUILLON_INSTRUMENT_MACRO_PROBES_H
#define QUILLON_INSTRUMENT_MACRO_PROBES_H

#include "instrument/placement.h"

#include "clang/Basic/SourceLocation.h"
#include "llvm/ADT/DenseMap.h"

#include <optional>
#include <vector>

namespace clang {
class LangOptions;
class SourceManager;
} // namespace clang

namespace quillon {

// The text of a leaf in the body of a macro defined in the main file.
struct MacroTextSpan {
  // First and last token in the #define.
  TokenSpan span;
  // The macro, by the first token of its body.
  clang::SourceLocation definition;
  // The expansion the leaf lies in, by its source-manager offset.
  unsigned expansion = 0;
};

// Reasons that macroTextSpan gives, which the caller tells apart.
inline constexpr char insideHeaderMacro[] = "inside a macro of a header";
inline constexpr char insideCommandLineMacro[] =
    "inside a macro of the command line";

// Where the tokens from begin to end stand as one stretch of a #define
// body of the main file, the innermost macro whose expansion holds both;
// otherwise nothing, and reason says why in a few words.
std::optional<MacroTextSpan> macroTextSpan(const clang::SourceManager &sm,
                                           const clang::LangOptions &options,
                                           clang::SourceLocation begin,
                                           clang::SourceLocation end,
                                           const char *&reason);

// One step out of a macro expansion for the first (or last) token of a
// stretch: to where the whole expansion stands, which the token must begin
// (or end); nothing when it doesn't. A macro argument's place is its
// parameter in the body.
std::optional<clang::SourceLocation> stepOut(const clang::SourceManager &sm,
                                             const clang::LangOptions &options,
                                             clang::SourceLocation loc,
                                             bool first);

// Is the file location on a line of a preprocessor directive (continued
// lines included)?
bool inDirective(const clang::SourceManager &sm, clang::SourceLocation loc);

// Every expansion of the main file's macros in one translation unit, found
// on first use.
class MacroExpansions {
public:
  struct Expansion {
    unsigned offset;
    // Where the outermost invocation around it is written.
    clang::SourceLocation written;
  };
  const std::vector<Expansion> &of(const clang::SourceManager &sm,
                                   clang::SourceLocation definition);
  // The arguments through which the token at the offset into the body of
  // the expansion reached the program, each by its parameter's place in the
  // expanded body of the macro that took it.
  std::vector<clang::SourceLocation>
  argumentsTaking(const clang::SourceManager &sm, unsigned expansion,
                  unsigned offset);

private:
  void find(const clang::SourceManager &sm);

  bool known = false;
  llvm::DenseMap<unsigned, std::vector<Expansion>> byDefinition;
  // A stretch of an expansion's body that an argument took, as offsets into
  // it.
  struct Stretch {
    unsigned begin;
    unsigned end;
    clang::SourceLocation parameter;
  };
  llvm::DenseMap<unsigned, std::vector<Stretch>> passed;
  std::vector<Expansion> none;
};

} // namespace quillon

#endif
