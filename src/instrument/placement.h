// Where a probe may go without changing what the program does: the written
// text of an expression in the main file, code that runs as written, and
// the way a leaf's value is used.
#ifndef QUILLON_INSTRUMENT_PLACEMENT_H
#define QUILLON_INSTRUMENT_PLACEMENT_H

#include "clang/AST/ASTTypeTraits.h"
#include "clang/Basic/SourceLocation.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace clang {
class ASTContext;
class CXXRecordDecl;
class Expr;
class LangOptions;
class SourceManager;
class Stmt;
} // namespace clang

namespace quillon {

// First and last token of a stretch of the main file's text.
using TokenSpan = std::pair<clang::SourceLocation, clang::SourceLocation>;

// The main-file text whose tokens expand to exactly the tokens from begin to
// end: a location inside a macro expansion counts only as the first (or
// last) token of a whole invocation written in the file, so the text never
// lies in a #define, a header, or a macro argument alone.
std::optional<TokenSpan> writtenSpan(const clang::SourceManager &sm,
                                     const clang::LangOptions &options,
                                     clang::SourceLocation begin,
                                     clang::SourceLocation end);

// The written text of a span, or nothing when it can't be read.
std::optional<std::string> spanText(const clang::SourceManager &sm,
                                    const clang::LangOptions &options,
                                    const TokenSpan &span);

// Can the text stand as one argument of a function-like macro? No comma
// outside brackets, balanced brackets, no preprocessor directive. The
// deepest bracket nesting is stored in depth.
bool isSingleMacroArgument(const std::string &text,
                           const clang::LangOptions &options, int &depth);

// The first parent of a statement when it is a statement itself; null for
// none or a declaration.
const clang::Stmt *parentStmt(clang::ASTContext &context,
                              const clang::Stmt *stmt);

// How the value of an expression that a probe would replace is used.
enum class ValueUse {
  Unsound,   // a probe would change the program
  Dependent, // an instantiation decides, which a probe can't follow
  Integer,   // the probe yields int 1 or 0
  Boolean,   // the probe yields bool true or false (C++ only)
  Warns,     // the probe would draw a compiler warning the original doesn't
};

// The use of the expression's value: tested for truth (by if, while, for,
// do, ?:, !, && or ||, or converted to bool) or taken as a value, which a
// probe may replace only with one of the same type and value category (or
// one that an explicit cast around it converts alike) that can only be 0 or
// 1 as well.
ValueUse valueUse(clang::ASTContext &context, const clang::Expr *expr);

// Is the condition of an if, while, do or for statement a constant (in a
// template: in each instantiation the unit holds, or as written when there
// is none)? The compilers see through a constant alone, not through a probe
// around it or in what it calls.
bool hasConstantCondition(clang::ASTContext &context, const clang::Stmt *stmt);

// Tells whether a statement runs as the programmer wrote it: not in code the
// compiler wrote (implicit or defaulted functions, template instantiations),
// not where the language needs a constant, not in an operand that is never
// evaluated, and not where a probe, a call that may throw, would change an
// exception specification. Answers are remembered per node, for one
// translation unit.
class EvaluatedCode {
public:
  explicit EvaluatedCode(clang::ASTContext &context) : context(&context) {}
  // Nothing for run-time code the programmer wrote, else the reason in a
  // few words.
  const char *whyNot(const clang::Stmt *stmt);

private:
  // Where a node stands; as the step into a child, Written lets the walk go
  // on and CompilerWritten ends this way up.
  enum class Reach {
    Written,
    CompilerWritten,
    Constant,
    Unevaluated,
    ConstantLambda,
    LambdaInConstantCondition,
    NoexceptOfCompilerWritten,
    NoexceptOfAggregate,
    NoexceptOfCall,
  };

  Reach reach(const clang::DynTypedNode &node);
  Reach computeReach(const clang::DynTypedNode &node);
  Reach stepInto(const clang::DynTypedNode &parent,
                 const clang::DynTypedNode &child);
  Reach stepIntoStmt(const clang::Stmt *parent, const clang::Stmt *child) const;
  Reach stepIntoDecl(const clang::Decl *parent,
                     const clang::DynTypedNode &child) const;
  Reach closureReach(const clang::CXXRecordDecl *closure);
  bool inConstantCondition(const clang::Stmt *node);

  clang::ASTContext *context;
  std::unordered_map<const void *, Reach> known;
  // By closure type: what its uses make of the lambda's body; Written
  // while they are looked at.
  std::unordered_map<const void *, Reach> closures;
};

} // namespace quillon

#endif
