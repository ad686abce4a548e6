// The texts a switch probe copies from its switch: each must mean, where the
// probe puts it, what it means where it is written, and the probe must
// compare them as the switch does.
#ifndef QUILLON_INSTRUMENT_SWITCH_PROBES_H
#define QUILLON_INSTRUMENT_SWITCH_PROBES_H

#include "instrument/placement.h"

#include "clang/AST/OperationKinds.h"
#include "clang/AST/Type.h"
#include "llvm/ADT/APSInt.h"

#include <optional>
#include <string>

namespace clang {
class ASTContext;
class Expr;
class LangOptions;
class Preprocessor;
class SourceManager;
class Stmt;
class SwitchStmt;
} // namespace clang

namespace quillon {

// The span's tokens on one line, so that a copy adds no line to the file:
// one blank between two tokens where white space, a comment or a line break
// parts them and none where nothing does (a stringified argument keeps its
// spelling), each token without its line splices. Nothing when a token
// itself holds a line break (a raw string literal).
std::optional<std::string> joinedText(const clang::SourceManager &sm,
                                      const clang::LangOptions &options,
                                      const TokenSpan &span);

// What the span's tokens would expand to if copied to another place.
enum class CopiedMeaning {
  Same,
  // __LINE__, __COUNTER__ or the like, also through macros.
  DependsOnPlace,
  // A macro defined otherwise at the other place.
  Redefined,
};
CopiedMeaning copiedMeaning(const clang::Preprocessor &preprocessor,
                            const clang::SourceManager &sm,
                            const clang::LangOptions &options,
                            const TokenSpan &span, clang::SourceLocation to);

// Does the expression hold __builtin_LINE() or the like, also through a
// default argument (std::source_location::current())?
bool usesSourceLocation(const clang::Stmt *stmt);

// Does the expression read an _Atomic object? Each copy would load it
// anew.
bool readsAtomicObject(const clang::Stmt *stmt);

// Is the expression, as written, an object of a class type that the switch
// converts (its condition or a label)?
bool isClassObject(const clang::Expr *expr);

// gcc's C front end warns about a switch on a boolean value (-Wswitch-bool)
// when a label lies outside 0 and 1, or a default label stands beside both;
// but a condition whose text begins with a cast, as `(unsigned)v > 6u` does,
// it takes as cast to int on purpose. The probe's text begins with kv7_pp
// and yields the condition: would it draw the warning the original doesn't?
bool probeDrawsSwitchBool(const clang::ASTContext &context,
                          const clang::SwitchStmt *stmt);

// How the switch compares: its condition's value after promotion (a scoped
// enumeration's underlying value), with each label converted to that type.
class SwitchComparison {
public:
  // condition: the switch's condition as Clang gives it, converted.
  SwitchComparison(const clang::ASTContext &context,
                   const clang::Expr *condition);

  // The condition's text as each test reads it: in parentheses, or cast to
  // the compared type where the comparison would not compare that (a C++
  // enumeration, whose operator== it would call).
  std::string condition(const std::string &text) const;
  // The label's text as a test compares it with the condition: as written
  // where the comparison converts it as the switch does and draws no
  // warning, else cast to the compared type; in parentheses where the
  // comparison would bind tighter than the label's own operator.
  // label: the case label's expression as Clang gives it, converted.
  std::string label(const clang::Expr *label, const std::string &text,
                    clang::BinaryOperatorKind comparison) const;

  // Where the label's value, converted as the switch converts it, lies
  // against the values of the condition's type before promotion (a
  // bit-field's own width counts, and a test's values are 0 and 1): each
  // -1, 0 or 1 against the least and the greatest of them. Unknown for a value
  // a template decides.
  struct Place {
    bool known = false;
    int againstLeast = 1;
    int againstGreatest = -1;
  };
  Place place(const clang::Expr *label) const;

private:
  const clang::ASTContext *context;
  // The condition's type as written, before promotion.
  clang::QualType written;
  // The type the switch compares in, and its spelling.
  clang::QualType compared;
  std::string comparedName;
  bool castCondition = false;
  std::optional<llvm::APSInt> least;
  std::optional<llvm::APSInt> greatest;
};

} // namespace quillon

#endif
