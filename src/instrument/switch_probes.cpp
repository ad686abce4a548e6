/*
 * Decides whether the text of a switch's condition and labels can be repeated in a probe
 * elsewhere, and in what form, so that it expands, compares and warns as it does in the switch.
 * Questions about text lex the span's raw tokens again and look names up in the preprocessor's
 * macro history; questions about meaning walk Clang's AST, first stripping the conversions the
 * switch added. SwitchComparison settles the types and the condition's value range once, in its
 * constructor, and its methods only read them. It keeps a pointer to the ASTContext, which must
 * therefore outlive it.
 */
#include "instrument/switch_probes.h"

#include "clang/AST/ASTContext.h"
#include "clang/AST/Expr.h"
#include "clang/AST/ExprCXX.h"
#include "clang/AST/PrettyPrinter.h"
#include "clang/Basic/SourceManager.h"
#include "clang/Lex/Lexer.h"
#include "clang/Lex/MacroInfo.h"
#include "clang/Lex/Preprocessor.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/SmallPtrSet.h"

using namespace clang;

namespace quillon {

namespace {

// Calls visit with each token of the span, lexed raw from the file, until
// it returns false; false then, or when the file can't be read.
template <typename Visit>
bool forEachToken(const SourceManager &sm, const LangOptions &options,
                  const TokenSpan &span, Visit visit) {
  auto [file, begin] = sm.getDecomposedLoc(span.first);
  // This is the offset where the span's last token starts, not where it ends: a token starting
  // there is still visited, and the first one beyond it ends the walk.
  unsigned last = sm.getFileOffset(span.second);
  bool invalid = false;
  StringRef buffer = sm.getBufferData(file, &invalid);
  if (invalid || begin > buffer.size())
    return false;
  Lexer lexer(sm.getLocForStartOfFile(file), options, buffer.begin(),
              buffer.begin() + begin, buffer.end());
  Token token;
  for (bool first = true;; first = false) {
    lexer.LexFromRawLexer(token);
    if (token.is(tok::eof) || sm.getFileOffset(token.getLocation()) > last)
      return true;
    if (!visit(token, first))
      return false;
  }
}

// The builtin macros whose expansion tells where it happens.
bool dependsOnPlace(StringRef name) {
  return name == "__LINE__" || name == "__COUNTER__" || name == "__FILE__" ||
         name == "__FILE_NAME__";
}

// Looks up the definition in force at both places, then recurses into the body's names with the
// same two places. The first answer other than Same ends the search, so a nested __LINE__ or
// redefinition decides for the outer macro.
CopiedMeaning meaningOf(const Preprocessor &preprocessor,
                        const SourceManager &sm, const IdentifierInfo *name,
                        SourceLocation at, SourceLocation to,
                        llvm::SmallPtrSetImpl<const MacroInfo *> &seen) {
  if (!name->hadMacroDefinition())
    return CopiedMeaning::Same;
  const MacroDirective *history =
      preprocessor.getLocalMacroDirectiveHistory(name);
  if (!history)
    return CopiedMeaning::Same;
  const MacroInfo *here = history->findDirectiveAtLoc(at, sm).getMacroInfo();
  const MacroInfo *there = history->findDirectiveAtLoc(to, sm).getMacroInfo();
  // Definitions are compared by identity, not by text: an #undef followed by an identical #define
  // still counts as Redefined, and so does a macro defined at only one of the places.
  if (here != there)
    return CopiedMeaning::Redefined;
  if (!here)
    return CopiedMeaning::Same;
  if (here->isBuiltinMacro())
    return dependsOnPlace(name->getName()) ? CopiedMeaning::DependsOnPlace
                                           : CopiedMeaning::Same;
  // A macro met before has either been found the same or is still being walked further up, so
  // skipping it loses nothing and ends the recursion on macros that name each other.
  if (!seen.insert(here).second)
    return CopiedMeaning::Same;
  // The macros named in the body expand where the invocation does.
  for (const Token &token : here->tokens()) {
    // A parameter's name in the body stands for the argument, whose tokens belong to the
    // invocation and are not looked up here.
    const IdentifierInfo *inner = token.getIdentifierInfo();
    if (!inner ||
        (here->isFunctionLike() && llvm::is_contained(here->params(), inner)))
      continue;
    CopiedMeaning meaning = meaningOf(preprocessor, sm, inner, at, to, seen);
    if (meaning != CopiedMeaning::Same)
      return meaning;
  }
  return CopiedMeaning::Same;
}

// Would the label's operator bind looser than the comparison the switch
// probe puts before it (`(x) == A | B` reads as `((x) == A) | B`)?
bool bindsLooserThan(const Expr *label, BinaryOperatorKind comparison) {
  // Only implicit nodes are stripped: a label already in parentheses stays a ParenExpr, matches
  // none of the tests below and gets no second pair.
  const Expr *e = label->IgnoreImplicit();
  if (isa<AbstractConditionalOperator>(e))
    return true;
  // Clang numbers its binary operators from tight to loose binding, so the numbers stand in for
  // precedence: against ==, `A + B` gives false and `A | B` gives true.
  if (const auto *op = dyn_cast<BinaryOperator>(e))
    return op->getOpcode() >= comparison;
  if (const auto *call = dyn_cast<CXXOperatorCallExpr>(e))
    return call->isInfixBinaryOp() && BinaryOperator::getOverloadedOpcode(
                                          call->getOperator()) >= comparison;
  return false;
}

// The expression as written: without the conversions the switch adds, a
// conversion function's call included.
const Expr *asWritten(const Expr *expr) {
  const Expr *previous = nullptr;
  // Removing parentheses can uncover another implicit node and the reverse, so both steps repeat
  // until the expression no longer changes.
  while (expr != previous) {
    previous = expr;
    expr = expr->IgnoreUnlessSpelledInSource()->IgnoreParens();
  }
  return expr;
}

std::optional<llvm::APSInt> valueOf(const ASTContext &context,
                                    const Expr *expr) {
  Expr::EvalResult result;
  // The dependence test must come first, since Clang's evaluator does not accept value-dependent
  // expressions.
  if (expr->isValueDependent() || !expr->EvaluateAsInt(result, context) ||
      !result.Val.isInt())
    return std::nullopt;
  return result.Val.getInt();
}

// Does the expression's text begin with a parenthesised type name: a cast or
// a compound literal?
bool beginsWithTypeName(const Expr *expr) {
  SourceLocation begin = expr->getBeginLoc();
  // Follows the child that starts at the same location. For `(unsigned)v > 6u` the comparison's
  // left operand starts where the whole does and is a cast: true. For `((unsigned)v) > 6u` the
  // cast starts one parenthesis later: false.
  for (const Stmt *at = expr; at;) {
    if (isa<CStyleCastExpr>(at) || isa<CompoundLiteralExpr>(at))
      return true;
    const Stmt *next = nullptr;
    for (const Stmt *child : at->children())
      if (child && child->getBeginLoc() == begin) {
        next = child;
        break;
      }
    at = next;
  }
  return false;
}

// Does gcc take the switch condition as boolean: a test, also as the value
// of a comma or converted to another integer type, which it folds away?
bool isBooleanSwitchCondition(const Expr *cond) {
  // Each turn peels one layer. `(int)(a, b > c)` goes from the cast to the comma, to its right
  // operand and to the comparison: true. `a & b` stops at once: false.
  for (;;) {
    cond = cond->IgnoreParens();
    if (const auto *op = dyn_cast<BinaryOperator>(cond)) {
      if (op->isComparisonOp() || op->isLogicalOp())
        return true;
      if (op->getOpcode() != BO_Comma)
        return false;
      cond = op->getRHS();
    } else if (const auto *op = dyn_cast<UnaryOperator>(cond)) {
      return op->getOpcode() == UO_LNot;
    } else if (const auto *cast = dyn_cast<CastExpr>(cond)) {
      if (!cast->getType()->isIntegerType())
        return false;
      cond = cast->getSubExpr();
    } else {
      return false;
    }
  }
}

} // namespace

bool probeDrawsSwitchBool(const ASTContext &context, const SwitchStmt *stmt) {
  const Expr *cond = stmt->getCond();
  if (context.getLangOpts().CPlusPlus || !cond)
    return false;
  // A boolean condition draws the warning in the original too.
  QualType written = asWritten(cond)->getType();
  if (!written->isIntegerType() || written->isBooleanType() ||
      written->isEnumeralType() || !beginsWithTypeName(cond) ||
      !isBooleanSwitchCondition(cond))
    return false;
  bool outside = false, hasDefault = false, zero = false, one = false;
  for (const SwitchCase *label = stmt->getSwitchCaseList(); label;
       label = label->getNextSwitchCase()) {
    const auto *caseLabel = dyn_cast<CaseStmt>(label);
    if (!caseLabel) {
      hasDefault = true;
      continue;
    }
    std::optional<llvm::APSInt> low = valueOf(context, caseLabel->getLHS());
    // A plain label is treated as a range of one value; a GNU range `case 0 ... 1` sets both zero
    // and one below.
    std::optional<llvm::APSInt> high =
        caseLabel->getRHS() ? valueOf(context, caseLabel->getRHS()) : low;
    // A label without a known value is taken to draw the warning.
    if (!low || !high)
      return true;
    outside = outside || low->isNegative() || *high > 1;
    zero = zero || (!low->isStrictlyPositive() && !high->isNegative());
    one = one || (*low <= 1 && *high >= 1);
  }
  // `case 0`, `case 1` and `default` together give true; `case 0` and `default` alone give false;
  // a `case 2` gives true by itself.
  return outside || (hasDefault && zero && one);
}

std::optional<std::string> joinedText(const SourceManager &sm,
                                      const LangOptions &options,
                                      const TokenSpan &span) {
  std::string text;
  bool read =
      forEachToken(sm, options, span, [&](const Token &token, bool first) {
        std::string spelling = Lexer::getSpelling(token, sm, options);
        if (spelling.find_first_of("\r\n") != std::string::npos)
          return false;
        // White space before the first token lies outside the span, so it adds no blank.
        if (!first && (token.hasLeadingSpace() || token.isAtStartOfLine()))
          text += ' ';
        text += spelling;
        return true;
      });
  if (!read || text.empty())
    return std::nullopt;
  return text;
}

CopiedMeaning copiedMeaning(const Preprocessor &preprocessor,
                            const SourceManager &sm, const LangOptions &options,
                            const TokenSpan &span, SourceLocation to) {
  CopiedMeaning meaning = CopiedMeaning::Same;
  llvm::SmallPtrSet<const MacroInfo *, 8> seen;
  const IdentifierTable &names = preprocessor.getIdentifierTable();
  forEachToken(sm, options, span, [&](const Token &token, bool) {
    // Raw lexing leaves identifiers unresolved, so each is looked up by its spelling. The lookup
    // adds nothing to the table, and a name missing there can't be a macro.
    if (token.isNot(tok::raw_identifier))
      return true;
    auto name = names.find(Lexer::getSpelling(token, sm, options));
    if (name != names.end())
      meaning = meaningOf(preprocessor, sm, name->second, token.getLocation(),
                          to, seen);
    return meaning == CopiedMeaning::Same;
  });
  return meaning;
}

bool usesSourceLocation(const Stmt *stmt) {
  if (!stmt)
    return false;
  // These two kinds yield the enclosing function's name, which is the same at any place within
  // that function; the others vary with the position.
  if (const auto *location = dyn_cast<SourceLocExpr>(stmt))
    return location->getIdentKind() != SourceLocIdentKind::Function &&
           location->getIdentKind() != SourceLocIdentKind::FuncSig;
  // Default arguments and default member initializers don't list their expression among their
  // children, so the general walk below would miss it.
  if (const auto *argument = dyn_cast<CXXDefaultArgExpr>(stmt))
    return usesSourceLocation(argument->getExpr());
  if (const auto *init = dyn_cast<CXXDefaultInitExpr>(stmt))
    return usesSourceLocation(init->getExpr());
  return llvm::any_of(stmt->children(), usesSourceLocation);
}

bool readsAtomicObject(const Stmt *stmt) {
  if (!stmt)
    return false;
  // A load can show up as the conversion from the atomic type or as the read of an atomic lvalue;
  // either is enough.
  if (const auto *cast = dyn_cast<CastExpr>(stmt))
    if (cast->getCastKind() == CK_AtomicToNonAtomic ||
        (cast->getCastKind() == CK_LValueToRValue &&
         cast->getSubExpr()->getType()->isAtomicType()))
      return true;
  return llvm::any_of(stmt->children(), readsAtomicObject);
}

bool isClassObject(const Expr *expr) {
  // Looking past the conversion function's call shows the object's own type instead of the integer
  // it converts to.
  return asWritten(expr)->getType()->isRecordType();
}

SwitchComparison::SwitchComparison(const ASTContext &context,
                                   const Expr *condition)
    : context(&context) {
  const Expr *writtenCondition = asWritten(condition);
  written = writtenCondition->getType().getCanonicalType().getUnqualifiedType();
  compared = condition->getType().getCanonicalType().getUnqualifiedType();
  // A scoped enumeration isn't promoted, so its underlying type takes its place here.
  if (const auto *enumeration = compared->getAs<EnumType>())
    compared = enumeration->getDecl()->getIntegerType().getCanonicalType();
  comparedName = compared.getAsString(PrintingPolicy(context.getLangOpts()));
  castCondition = context.getLangOpts().CPlusPlus && written->isEnumeralType();
  // Leaving here keeps least and greatest empty, which makes place() answer unknown for every
  // label.
  if (written->isDependentType() || !written->isIntegralOrEnumerationType())
    return;
  unsigned width = context.getIntWidth(written);
  bool isUnsigned = written->isUnsignedIntegerOrEnumerationType();
  if (const FieldDecl *field = writtenCondition->getSourceBitField()) {
    // The declared width replaces the type's: an unsigned field of 3 bits holds 0 to 7, a signed
    // one -4 to 3.
    width = field->getBitWidthValue(context);
    isUnsigned = !field->getType()->isSignedIntegerOrEnumerationType();
  }
  // A test yields 0 or 1, though its type in C is int.
  if (writtenCondition->isKnownToHaveBooleanValue()) {
    width = 1;
    isUnsigned = true;
  }
  least = llvm::APSInt::getMinValue(width, isUnsigned);
  greatest = llvm::APSInt::getMaxValue(width, isUnsigned);
}

std::string SwitchComparison::condition(const std::string &text) const {
  // The inner parentheses make the cast cover the whole text, and this form of cast also takes
  // type names of several words, such as `unsigned int`.
  return castCondition ? "(" + comparedName + ")(" + text + ")"
                       : "(" + text + ")";
}

std::string SwitchComparison::label(const Expr *label, const std::string &text,
                                    BinaryOperatorKind comparison) const {
  const Expr *writtenLabel = asWritten(label);
  QualType type =
      writtenLabel->getType().getCanonicalType().getUnqualifiedType();
  // The comparison converts both sides to a common type: the label is left
  // as written where that keeps its value as the switch converts it, and
  // where a signed label keeps its value the compilers see no mix of signs.
  bool bare = false;
  if (type->isIntegerType() && !type->isEnumeralType()) {
    QualType promoted = context->isPromotableIntegerType(type)
                            ? context->getPromotedIntegerType(type)
                            : type;
    // With the same type after promotion the comparison converts nothing further, so no value
    // needs checking.
    bare = context->hasSameType(promoted, compared);
    if (!bare && type->isSignedIntegerType()) {
      // Against unsigned int, the label 5 stays 5 and is left bare, while -1 becomes 4294967295
      // and is cast. A label whose value isn't known is cast too.
      std::optional<llvm::APSInt> value = valueOf(*context, writtenLabel);
      std::optional<llvm::APSInt> converted = valueOf(*context, label);
      bare =
          value && converted && llvm::APSInt::isSameValue(*value, *converted);
    }
  }
  if (!bare)
    return "(" + comparedName + ")(" + text + ")";
  // Only a bare label needs this test, as the cast above brings its own parentheses.
  return bindsLooserThan(label, comparison) ? "(" + text + ")" : text;
}

SwitchComparison::Place SwitchComparison::place(const Expr *label) const {
  std::optional<llvm::APSInt> value =
      least ? valueOf(*context, label) : std::nullopt;
  // The default Place reads as strictly between the bounds, so known has to be tested before the
  // two comparisons are relied on.
  if (!value)
    return {};
  // compareValues copes with differing widths and signs. For an unsigned field of 3 bits, label 7
  // gives 1 and 0, and label 9 gives 1 and 1: above every value the condition can have.
  return {true, llvm::APSInt::compareValues(*value, *least),
          llvm::APSInt::compareValues(*value, *greatest)};
}

} // namespace quillon
