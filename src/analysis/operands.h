// Which parts of a node run as the programmer wrote them: operands that are
// never evaluated, and parts that the compiler adds to what was written.
// The analysis records nothing from either; the instrumentation puts no
// probe there.
#ifndef QUILLON_ANALYSIS_OPERANDS_H
#define QUILLON_ANALYSIS_OPERANDS_H

namespace clang {
class ASTContext;
class Stmt;
class TypeLoc;
} // namespace clang

namespace quillon {

// Whether child is an operand of parent that is never evaluated: that of
// sizeof (unless a variable-length array), alignof, noexcept and __uuidof,
// that of typeid unless it is a polymorphic object, the requirements of a
// requires-expression, the controlling expression and the associations not
// chosen of _Generic, and the arguments of builtins that don't evaluate
// them (__builtin_assume, __builtin_constant_p ...).
bool isUnevaluatedOperand(const clang::ASTContext &context,
                          const clang::Stmt *parent, const clang::Stmt *child);

// Whether the expressions written in a type are never evaluated: those of
// decltype and typeof.
bool isUnevaluatedType(const clang::TypeLoc &loc);

// Whether child is a part of parent that the compiler adds: of a coroutine
// body everything but the body written (promise, suspend points, frame
// allocation, return object), of co_return the promise call, of co_await
// and co_yield the calls on the awaiter.
bool isAddedByCompiler(const clang::Stmt *parent, const clang::Stmt *child);

// Whether a use of a default argument or default member initialiser holds
// the copy that a template instantiation made of it, not what was written.
bool usesInstantiatedCopy(const clang::Stmt *use);

// Whether a statement is a call the compiler makes on a coroutine's promise
// (yield_value for co_yield, return_value for co_return ...): no program
// can name the promise. What it is given was written.
bool isPromiseCall(const clang::Stmt *stmt);

} // namespace quillon

#endif
