#include "instrument/placement.h"

#include "analysis/decisions.h"
#include "analysis/operands.h"
#include "analysis/unit_index.h"
#include "clang/AST/ASTContext.h"
#include "clang/AST/ASTLambda.h"
#include "clang/AST/Attr.h"
#include "clang/AST/DeclCXX.h"
#include "clang/AST/DeclTemplate.h"
#include "clang/AST/Expr.h"
#include "clang/AST/ExprCXX.h"
#include "clang/AST/ExprConcepts.h"
#include "clang/AST/RecursiveASTVisitor.h"
#include "clang/AST/Stmt.h"
#include "clang/AST/StmtCXX.h"
#include "clang/Basic/SourceManager.h"
#include "clang/Lex/Lexer.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/DenseSet.h"

namespace quillon {

using namespace clang;

std::optional<TokenSpan> writtenSpan(const SourceManager &sm,
                                     const LangOptions &options,
                                     SourceLocation begin, SourceLocation end) {
  if (begin.isInvalid() || end.isInvalid())
    return std::nullopt;
  if (begin.isMacroID() &&
      !Lexer::isAtStartOfMacroExpansion(begin, sm, options, &begin))
    return std::nullopt;
  if (end.isMacroID() &&
      !Lexer::isAtEndOfMacroExpansion(end, sm, options, &end))
    return std::nullopt;
  if (!begin.isFileID() || !end.isFileID())
    return std::nullopt;
  auto [beginFile, beginOffset] = sm.getDecomposedLoc(begin);
  auto [endFile, endOffset] = sm.getDecomposedLoc(end);
  FileID main = sm.getMainFileID();
  if (beginFile != main || endFile != main || endOffset < beginOffset)
    return std::nullopt;
  return TokenSpan{begin, end};
}

std::optional<std::string> spanText(const SourceManager &sm,
                                    const LangOptions &options,
                                    const TokenSpan &span) {
  bool invalid = false;
  StringRef text = Lexer::getSourceText(
      CharSourceRange::getTokenRange(span.first, span.second), sm, options,
      &invalid);
  if (invalid || text.empty())
    return std::nullopt;
  return text.str();
}

namespace {

// Calls visit with each token of the text, lexed raw, until it returns
// false.
template <typename Visit>
void forEachRawToken(const std::string &text, const LangOptions &options,
                     Visit visit) {
  // The raw lexer wants the buffer to end in a NUL, which std::string has.
  Lexer lexer(SourceLocation(), options, text.data(), text.data(),
              text.data() + text.size());
  Token token;
  do {
    lexer.LexFromRawLexer(token);
  } while (token.isNot(tok::eof) && visit(token));
}

} // namespace

bool isSingleMacroArgument(const std::string &text, const LangOptions &options,
                           int &depth) {
  int open = 0;
  bool single = true;
  depth = 0;
  forEachRawToken(text, options, [&](const Token &token) {
    switch (token.getKind()) {
    case tok::l_paren:
    case tok::l_square:
    case tok::l_brace:
      depth = std::max(depth, ++open);
      break;
    case tok::r_paren:
    case tok::r_square:
    case tok::r_brace:
      single = --open >= 0;
      break;
    case tok::comma:
      single = open > 0;
      break;
    case tok::hash:
    case tok::hashhash:
    case tok::unknown:
      single = false;
      break;
    default:
      break;
    }
    return single;
  });
  return single && open == 0;
}

const Stmt *parentStmt(ASTContext &context, const Stmt *stmt) {
  auto parents = parentsOf(context, DynTypedNode::create(*stmt));
  return parents.empty() ? nullptr : parents[0].get<Stmt>();
}

namespace {

// Nodes that pass a value on unchanged, as far as a probe is concerned.
bool isTransparent(const Stmt *stmt) {
  return isa<ParenExpr>(stmt) || isa<FullExpr>(stmt) ||
         isa<MaterializeTemporaryExpr>(stmt);
}

// Can the value of the expression only be 0 or 1? An assignment has the
// value stored, and a signed bit-field of width 1 stores 1 as -1.
bool isZeroOrOne(const ASTContext &context, const Expr *expr) {
  // Every operand that gives the value must be 0 or 1; a stack of its own,
  // since a chain of | is as deep as it is long.
  llvm::SmallVector<const Expr *, 8> pending = {expr};
  while (!pending.empty()) {
    const Expr *current = pending.pop_back_val()->IgnoreParens();
    QualType type = current->getType();
    if (type->isBooleanType())
      continue;
    if (!type->isIntegralOrEnumerationType())
      return false;
    if (const auto *cast = dyn_cast<CastExpr>(current)) {
      pending.push_back(cast->getSubExpr());
      continue;
    }
    if (const auto *op = dyn_cast<UnaryOperator>(current)) {
      if (op->getOpcode() == UO_Plus || op->getOpcode() == UO_Extension)
        pending.push_back(op->getSubExpr());
      else if (op->getOpcode() != UO_LNot)
        return false;
      continue;
    }
    if (const auto *op = dyn_cast<ConditionalOperator>(current)) {
      pending.push_back(op->getTrueExpr());
      pending.push_back(op->getFalseExpr());
      continue;
    }
    const auto *op = dyn_cast<BinaryOperator>(current);
    if (!op)
      return false;
    if (op->isComparisonOp() || op->isLogicalOp())
      continue;
    switch (op->getOpcode()) {
    case BO_And:
    case BO_Or:
    case BO_Xor:
      pending.push_back(op->getLHS());
      pending.push_back(op->getRHS());
      break;
    case BO_Assign:
      if (const FieldDecl *field = op->getLHS()->getSourceBitField())
        if (field->getBitWidth()->isValueDependent() ||
            (!field->getType()->isUnsignedIntegerType() &&
             field->getBitWidthValue(context) == 1))
          return false;
      pending.push_back(op->getRHS());
      break;
    case BO_Comma:
      pending.push_back(op->getRHS());
      break;
    default:
      return false;
    }
  }
  return true;
}

// gcc's C front end loses the parentheses around an assignment under a
// unary +: tested for truth by a probe, +(x = a) draws "suggest parentheses
// around assignment used as truth value", though the program uses only its
// value. Through parentheses and pluses and casts that change no type.
bool isPlusOverAssignment(const Expr *expr) {
  bool plus = false;
  for (;;) {
    expr = expr->IgnoreParens();
    const Expr *inner = nullptr;
    if (const auto *op = dyn_cast<UnaryOperator>(expr);
        op && op->getOpcode() == UO_Plus) {
      inner = op->getSubExpr();
      plus = true;
    } else if (const auto *cast = dyn_cast<CastExpr>(expr)) {
      inner = cast->getSubExpr();
    } else if (const auto *op = dyn_cast<BinaryOperator>(expr)) {
      return plus && op->isAssignmentOp() && !op->getLHS()->refersToBitField();
    }
    if (!inner || inner->getType().getCanonicalType().getUnqualifiedType() !=
                      expr->getType().getCanonicalType().getUnqualifiedType())
      return false;
    expr = inner;
  }
}

// Clang warns about `&` and `|` between two boolean operands that both have
// side effects (-Wbitwise-instead-of-logical), as its own check spells it.
bool isWarnedBitwise(const ASTContext &context, const BinaryOperator *op) {
  if ((op->getOpcode() != BO_And && op->getOpcode() != BO_Or) ||
      op->isValueDependent() || op->isTypeDependent() ||
      !op->getLHS()->isKnownToHaveBooleanValue() ||
      !op->getRHS()->isKnownToHaveBooleanValue())
    return false;
  const SourceManager &sm = context.getSourceManager();
  const LangOptions &options = context.getLangOpts();
  SourceLocation at = op->getOperatorLoc();
  SourceLocation end = Lexer::getLocForEndOfToken(at, 0, sm, options);
  StringRef text = Lexer::getSourceText(CharSourceRange::getTokenRange(at, end),
                                        sm, options);
  return text == "&" || text == "|";
}

// May a probe go inside the expression? It holds a condition below its top
// (a comparison, a logical operator, a !), a conditional operator or a
// statement with a condition.
bool mayHoldProbe(const Expr *expr) {
  llvm::SmallVector<std::pair<const Stmt *, bool>, 16> pending = {
      {expr->IgnoreParenImpCasts(), true}};
  while (!pending.empty()) {
    auto [stmt, top] = pending.pop_back_val();
    if (!stmt)
      continue;
    if (isa<AbstractConditionalOperator, IfStmt, WhileStmt, DoStmt, ForStmt,
            SwitchStmt>(stmt))
      return true;
    if (const auto *op = dyn_cast<BinaryOperator>(stmt);
        op && !top && (op->isComparisonOp() || op->isLogicalOp()))
      return true;
    if (const auto *op = dyn_cast<UnaryOperator>(stmt);
        op && !top && op->getOpcode() == UO_LNot)
      return true;
    // A lambda's body runs where it is called, not here.
    if (const auto *lambda = dyn_cast<LambdaExpr>(stmt)) {
      for (const Expr *init : lambda->capture_inits())
        pending.push_back({init, false});
      continue;
    }
    for (const Stmt *child : stmt->children())
      pending.push_back({child, false});
  }
  return false;
}

// Is the expression a boolean value or a test: a comparison, a logical
// operator or a negation?
bool isTruthValue(const Expr *expr) {
  expr = expr->IgnoreParens();
  if (expr->getType()->isBooleanType())
    return true;
  if (const auto *op = dyn_cast<BinaryOperator>(expr))
    return op->isComparisonOp() || op->isLogicalOp();
  const auto *op = dyn_cast<UnaryOperator>(expr);
  return op && op->getOpcode() == UO_LNot;
}

bool keepsBooleanOperand(const UnaryOperator *op) {
  return op->getOpcode() == UO_Plus || op->getOpcode() == UO_Minus ||
         op->getOpcode() == UO_Not || op->getOpcode() == UO_Extension;
}

bool isArithmetic(const BinaryOperator *op) {
  return op->isAdditiveOp() || op->isMultiplicativeOp() || op->isShiftOp() ||
         op->isBitwiseOp();
}

// Does gcc take the expression as a boolean value where it checks `!a == b`:
// a test, or arithmetic whose operands are all comparisons and converted
// booleans (a converted comparison it folds to one)?
bool isBooleanForGcc(const Expr *expr) {
  if (isTruthValue(expr))
    return true;
  // A stack of its own: a chain of + is as deep as it is long.
  llvm::SmallVector<const Expr *, 8> pending = {expr};
  while (!pending.empty()) {
    const Expr *current = pending.pop_back_val()->IgnoreParens();
    if (const auto *cast = dyn_cast<CastExpr>(current)) {
      if (!cast->getType()->isIntegerType())
        return false;
      if (!cast->getSubExpr()->getType()->isBooleanType())
        pending.push_back(cast->getSubExpr());
    } else if (const auto *op = dyn_cast<UnaryOperator>(current)) {
      if (!keepsBooleanOperand(op))
        return false;
      pending.push_back(op->getSubExpr());
    } else if (const auto *op = dyn_cast<BinaryOperator>(current)) {
      if (op->isComparisonOp())
        continue;
      if (!isArithmetic(op))
        return false;
      pending.push_back(op->getLHS());
      pending.push_back(op->getRHS());
    } else {
      return false;
    }
  }
  return true;
}

// Per unit: answers about what lies above a node, each found by one climb
// over each node, whatever number of leaves lie below it.
class ClimbAnswers {
public:
  static ClimbAnswers &of(ASTContext &context) {
    if (current && current->context == &context)
      return *current;
    delete current;
    current = new ClimbAnswers(context);
    context.AddDeallocation(&forget, current);
    return *current;
  }

  // Would a call put into the node give side effects to both operands of a
  // `&` or `|` above it that Clang then warns about?
  bool warnsWithCallIn(const Stmt *node) {
    return climb(bitwise, node, [&](const Expr *parent, const Stmt *child) {
      return warnsAt(parent, child) ? Step::Yes : Step::Up;
    });
  }

  // gcc and clang warn about `!a == b` (-Wlogical-not-parentheses) unless b
  // has a boolean value, which an int probe on the way by which b's value
  // is boolean takes away. Is the node on such a way in a b that has one,
  // or in an a whose own boolean value spares the warning?
  bool isInBooleanOperandOfNegation(const Stmt *node) {
    return climb(negation, node, [&](const Expr *parent, const Stmt *child) {
      return negationAt(parent, child);
    });
  }

private:
  enum class Step { Up, Yes, No };

  explicit ClimbAnswers(ASTContext &context) : context(&context) {}

  static void forget(void *answers) {
    if (current == answers) {
      delete current;
      current = nullptr;
    }
  }

  // Climbs from the node through the expressions above it as long as at
  // says Up; the answer is true when it says Yes.
  template <typename At>
  bool climb(llvm::DenseMap<const Stmt *, bool> &known, const Stmt *node,
             At at) {
    llvm::SmallVector<const Stmt *, 16> passed;
    bool answer = false;
    for (const Stmt *child = node;;) {
      auto found = known.find(child);
      if (found != known.end()) {
        answer = found->second;
        break;
      }
      passed.push_back(child);
      const auto *parent = dyn_cast_or_null<Expr>(parentStmt(*context, child));
      Step step = parent ? at(parent, child) : Step::No;
      if (step != Step::Up) {
        answer = step == Step::Yes;
        break;
      }
      child = parent;
    }
    for (const Stmt *stmt : passed)
      known[stmt] = answer;
    return answer;
  }

  // The warning is new when the operand that takes the call had no side
  // effects and the other one has them, or may take a probe too.
  bool warnsAt(const Expr *parent, const Stmt *child) const {
    const auto *op = dyn_cast<BinaryOperator>(parent);
    if (!op || !isWarnedBitwise(*context, op))
      return false;
    const Expr *own = op->getLHS() == child ? op->getLHS() : op->getRHS();
    const Expr *other = own == op->getLHS() ? op->getRHS() : op->getLHS();
    return !own->HasSideEffects(*context) &&
           (other->HasSideEffects(*context) || mayHoldProbe(other));
  }

  // Up through what either compiler looks through when it asks whether a
  // value is boolean: conversions, unary + - ~, arithmetic, the value of a
  // comma or an assignment, the branches of ?:. A boolean above ends the
  // way.
  Step negationAt(const Expr *parent, const Stmt *child) const {
    if (const auto *op = dyn_cast<BinaryOperator>(parent);
        op && op->isComparisonOp()) {
      const Expr *right = op->getRHS();
      bool warns =
          right == child && isNegation(op->getLHS()) &&
          (right->isKnownToHaveBooleanValue() || isBooleanForGcc(right));
      return warns ? Step::Yes : Step::No;
    }
    if (const auto *op = dyn_cast<UnaryOperator>(parent);
        op && op->getOpcode() == UO_LNot)
      return warnsAtNegation(op) ? Step::Yes : Step::No;
    QualType type = parent->getType();
    if (!type->isIntegerType() || type->isBooleanType())
      return Step::No;
    if (isTransparent(parent) || isa<CastExpr>(parent))
      return Step::Up;
    if (const auto *op = dyn_cast<UnaryOperator>(parent))
      return keepsBooleanOperand(op) ? Step::Up : Step::No;
    if (const auto *op = dyn_cast<ConditionalOperator>(parent))
      return op->getCond() == child ? Step::No : Step::Up;
    const auto *op = dyn_cast<BinaryOperator>(parent);
    if (!op)
      return Step::No;
    if (isArithmetic(op))
      return Step::Up;
    bool passesRight =
        op->getOpcode() == BO_Comma || op->getOpcode() == BO_Assign;
    return passesRight && op->getRHS() == child ? Step::Up : Step::No;
  }

  static bool isNegation(const Expr *expr) {
    const auto *op = dyn_cast<UnaryOperator>(expr->IgnoreImpCasts());
    return op && op->getOpcode() == UO_LNot;
  }

  // Neither compiler warns about `!a == b` for a boolean a either (clang
  // when it has a boolean value, gcc when it is a bool), which a probe in a
  // takes away.
  bool warnsAtNegation(const UnaryOperator *negation) const {
    const Stmt *child = negation;
    const Stmt *parent = parentStmt(*context, child);
    while (isa_and_nonnull<ImplicitCastExpr>(parent)) {
      child = parent;
      parent = parentStmt(*context, child);
    }
    const auto *op = dyn_cast_or_null<BinaryOperator>(parent);
    if (!op || !op->isComparisonOp() || op->getLHS() != child)
      return false;
    const Expr *operand = negation->getSubExpr();
    const Expr *right = op->getRHS();
    return (operand->isKnownToHaveBooleanValue() &&
            !right->isKnownToHaveBooleanValue()) ||
           (operand->IgnoreParenImpCasts()->getType()->isBooleanType() &&
            !isBooleanForGcc(right));
  }

  static ClimbAnswers *current;
  ASTContext *context;
  llvm::DenseMap<const Stmt *, bool> bitwise;
  llvm::DenseMap<const Stmt *, bool> negation;
};

ClimbAnswers *ClimbAnswers::current = nullptr;

bool isInteger(QualType type) {
  const auto *builtin = type.getCanonicalType()->getAs<BuiltinType>();
  return builtin && builtin->getKind() == BuiltinType::Int;
}

template <typename... Tests>
bool isConditionOf(const Stmt *parent, const Stmt *child) {
  return ((isa<Tests>(parent) && cast<Tests>(parent)->getCond() == child) ||
          ...);
}

// Is the child the condition that the parent tests for truth?
bool testsForTruth(const Stmt *parent, const Stmt *child) {
  if (const auto *op = dyn_cast<BinaryOperator>(parent))
    return op->isLogicalOp();
  if (const auto *op = dyn_cast<UnaryOperator>(parent))
    return op->getOpcode() == UO_LNot;
  return isConditionOf<IfStmt, WhileStmt, DoStmt, ForStmt, ConditionalOperator>(
      parent, child);
}

// The written text of the tokens from first to last: in the file, in one
// macro argument, or in one macro's definition; nothing otherwise.
std::optional<std::string> writtenText(const SourceManager &sm,
                                       const LangOptions &options,
                                       SourceLocation first,
                                       SourceLocation last) {
  CharSourceRange range = Lexer::makeFileCharRange(
      CharSourceRange::getTokenRange(first, last), sm, options);
  if (range.isInvalid()) {
    if (!first.isMacroID() || sm.getFileID(first) != sm.getFileID(last))
      return std::nullopt;
    range = CharSourceRange::getTokenRange(sm.getSpellingLoc(first),
                                           sm.getSpellingLoc(last));
    if (sm.getFileID(range.getBegin()) != sm.getFileID(range.getEnd()) ||
        sm.getFileOffset(range.getEnd()) < sm.getFileOffset(range.getBegin()))
      return std::nullopt;
  }
  bool invalid = false;
  StringRef text = Lexer::getSourceText(range, sm, options, &invalid);
  if (invalid)
    return std::nullopt;
  return text.str();
}

const LambdaExpr *lambdaOf(ASTContext &context, const CXXRecordDecl *closure) {
  for (const DynTypedNode &parent :
       parentsOf(context, DynTypedNode::create(*closure)))
    if (const auto *lambda = parent.get<LambdaExpr>())
      return lambda;
  return nullptr;
}

// Does a lambda's call operator say constexpr or consteval? Clang marks
// every lambda constexpr that could be one. The keyword stands between the
// parameter list (or the introducer) and the body; a lambda whose text
// there can't be read is taken as declared so.
bool isDeclaredConstexpr(ASTContext &context, const FunctionDecl *call) {
  if (call->isConsteval())
    return true;
  if (!call->isConstexpr())
    return false;
  const auto *method = dyn_cast<CXXMethodDecl>(call);
  const LambdaExpr *lambda =
      method ? lambdaOf(context, method->getParent()) : nullptr;
  if (!lambda || !call->getBody())
    return true;
  SourceLocation after = lambda->getIntroducerRange().getEnd();
  if (lambda->hasExplicitParameters())
    if (FunctionTypeLoc type = call->getFunctionTypeLoc())
      after = type.getRParenLoc();
  const LangOptions &options = context.getLangOpts();
  std::optional<std::string> text =
      writtenText(context.getSourceManager(), options, after,
                  call->getBody()->getBeginLoc());
  if (!text)
    return true;
  bool declared = false;
  forEachRawToken(*text, options, [&](const Token &token) {
    declared = token.is(tok::raw_identifier) &&
               (token.getRawIdentifier() == "constexpr" ||
                token.getRawIdentifier() == "consteval");
    return !declared;
  });
  return declared;
}

// The variable or member whose initialiser is the lambda itself, through
// the nodes that only pass the closure on; null when the lambda is used
// otherwise (called, or passed to a function).
const Decl *holderOf(ASTContext &context, const LambdaExpr *lambda) {
  const Stmt *node = lambda;
  for (;;) {
    auto parents = parentsOf(context, DynTypedNode::create(*node));
    if (parents.size() != 1)
      return nullptr;
    if (const auto *decl = parents[0].get<Decl>())
      return isa<VarDecl>(decl) || isa<FieldDecl>(decl) ? decl : nullptr;
    const auto *parent = parents[0].get<Expr>();
    const auto *construct = dyn_cast_or_null<CXXConstructExpr>(parent);
    if (!parent ||
        !(isa<ParenExpr>(parent) || isa<ImplicitCastExpr>(parent) ||
          isa<MaterializeTemporaryExpr>(parent) ||
          isa<CXXBindTemporaryExpr>(parent) || isa<FullExpr>(parent) ||
          (construct && construct->getNumArgs() == 1 &&
           construct->getType()->getAsCXXRecordDecl() ==
               lambda->getLambdaClass())))
      return nullptr;
    node = parent;
  }
}

// May a call of the function be non-throwing? A dependent exception
// specification may make it so in an instantiation, and one not yet worked
// out may be anything.
bool mayBeNonThrowing(const FunctionDecl *function) {
  const auto *type = function->getType()->getAs<FunctionProtoType>();
  if (!type)
    return false;
  ExceptionSpecificationType kind = type->getExceptionSpecType();
  return kind == EST_Unparsed || kind == EST_Unevaluated ||
         type->canThrow() != CT_Can;
}

// Is the initialiser of a variable a constant that the program may rely
// on being one?
bool hasConstantInitialiser(const ASTContext &context, const VarDecl *var) {
  const Expr *init = var->getInit();
  if (!init)
    return false;
  if (init->isValueDependent() || init->isTypeDependent())
    return true;
  return init->isConstantInitializer(const_cast<ASTContext &>(context),
                                     var->getType()->isReferenceType()) ||
         init->isEvaluatable(context);
}

// The initialisers hang below the constructor itself: the parents the
// analysis keeps are statements and declarations only.
bool isConstructorInitialiser(const FunctionDecl *function, const Expr *expr) {
  const auto *constructor = dyn_cast<CXXConstructorDecl>(function);
  if (!constructor || !expr)
    return false;
  for (const CXXCtorInitializer *initialiser : constructor->inits())
    if (initialiser->getInit() == expr)
      return true;
  return false;
}

// Does the compiler write a default constructor whose noexcept follows from
// the default member initialisers? A probe, a call that may throw, would
// make it throwing. One that a reference member without initialiser
// deletes has none.
bool hasCompilerWrittenDefaultConstructor(const CXXRecordDecl *record) {
  if (record->needsImplicitDefaultConstructor())
    return !record->hasUninitializedReferenceMember();
  for (const CXXConstructorDecl *constructor : record->ctors())
    if (constructor->isDefaultConstructor() && !constructor->isUserProvided() &&
        !constructor->isDeleted() &&
        constructor->getExceptionSpecSourceRange().isInvalid())
      return true;
  return false;
}

bool isInstantiated(TemplateSpecializationKind kind) {
  return kind == TSK_ImplicitInstantiation ||
         kind == TSK_ExplicitInstantiationDeclaration ||
         kind == TSK_ExplicitInstantiationDefinition;
}

// What the questions about lambdas, variable-length arrays and template
// instantiations need from the main file's declarations, found in one walk
// on first use: the expressions that name a closure object, the bounds of
// variable-length arrays with the node whose type holds them, the operands
// of decltype and typeof, and the statements of instantiated templates.
class UnitScan : public RecursiveASTVisitor<UnitScan> {
public:
  using Base = RecursiveASTVisitor<UnitScan>;

  static UnitScan &of(ASTContext &context) {
    if (current && current->context == &context)
      return *current;
    delete current;
    current = new UnitScan(context);
    context.AddDeallocation(&forget, current);
    return *current;
  }

  llvm::ArrayRef<const Expr *> usesOf(const CXXRecordDecl *closure) const {
    auto found = closureUses.find(closure);
    if (found == closureUses.end())
      return {};
    return found->second;
  }
  // The declaration or statement whose type holds the bound; nothing for
  // an expression that is no variable-length array's bound.
  std::optional<DynTypedNode> boundOwner(const Expr *expr) const {
    auto found = bounds.find(expr);
    if (found == bounds.end())
      return std::nullopt;
    return found->second;
  }
  bool isUnevaluatedTypeOperand(const Expr *expr) const {
    return unevaluated.count(expr) != 0;
  }
  // The statements instantiated from the one written at the location.
  llvm::ArrayRef<const Stmt *> instancesOf(const Stmt *stmt) const {
    auto found = instances.find(keyOf(stmt));
    if (found == instances.end())
      return {};
    return found->second;
  }

  bool shouldVisitTemplateInstantiations() const { return true; }

  bool TraverseDecl(Decl *decl) {
    if (!decl)
      return true;
    bool instance = isInstance(decl);
    instanceDepth += instance;
    stack.push_back(DynTypedNode::create(*decl));
    bool result = Base::TraverseDecl(decl);
    stack.pop_back();
    instanceDepth -= instance;
    return result;
  }
  bool dataTraverseStmtPre(Stmt *stmt) {
    stack.push_back(DynTypedNode::create(*stmt));
    return true;
  }
  bool dataTraverseStmtPost(Stmt *) {
    stack.pop_back();
    return true;
  }
  // The instantiations of a generic lambda's call operator hang below no
  // declaration the walk meets.
  bool TraverseLambdaExpr(LambdaExpr *lambda) {
    if (!Base::TraverseLambdaExpr(lambda))
      return false;
    if (FunctionTemplateDecl *generic = lambda->getDependentCallOperator())
      for (FunctionDecl *instance : generic->specializations())
        if (!TraverseDecl(instance))
          return false;
    return true;
  }

  bool VisitDeclRefExpr(DeclRefExpr *expr) { return noteUse(expr); }
  bool VisitMemberExpr(MemberExpr *expr) { return noteUse(expr); }
  bool VisitVariableArrayTypeLoc(VariableArrayTypeLoc loc) {
    if (loc.getSizeExpr() && !stack.empty())
      bounds.try_emplace(loc.getSizeExpr(), stack.back());
    return true;
  }
  bool VisitDecltypeTypeLoc(DecltypeTypeLoc loc) {
    unevaluated.insert(loc.getUnderlyingExpr());
    return true;
  }
  bool VisitTypeOfExprTypeLoc(TypeOfExprTypeLoc loc) {
    unevaluated.insert(loc.getUnderlyingExpr());
    return true;
  }
  bool VisitStmt(Stmt *stmt) {
    if (instanceDepth > 0 && (isa<IfStmt>(stmt) || isa<WhileStmt>(stmt) ||
                              isa<DoStmt>(stmt) || isa<ForStmt>(stmt)))
      instances[keyOf(stmt)].push_back(stmt);
    return true;
  }

private:
  explicit UnitScan(ASTContext &context) : context(&context) {
    const SourceManager &sm = context.getSourceManager();
    for (Decl *decl : context.getTranslationUnitDecl()->decls()) {
      SourceLocation at = decl->getLocation();
      if (at.isValid() && sm.isInMainFile(sm.getExpansionLoc(at)))
        TraverseDecl(decl);
    }
  }

  static void forget(void *scan) {
    if (current == scan) {
      delete current;
      current = nullptr;
    }
  }

  static uint64_t keyOf(const Stmt *stmt) {
    return uint64_t(stmt->getStmtClass()) << 32 |
           stmt->getBeginLoc().getRawEncoding();
  }

  static bool isInstance(const Decl *decl) {
    if (const auto *function = dyn_cast<FunctionDecl>(decl))
      return function->isTemplateInstantiation();
    if (const auto *record = dyn_cast<ClassTemplateSpecializationDecl>(decl))
      return isInstantiated(record->getSpecializationKind());
    if (const auto *var = dyn_cast<VarTemplateSpecializationDecl>(decl))
      return isInstantiated(var->getSpecializationKind());
    return false;
  }

  bool noteUse(const Expr *expr) {
    const CXXRecordDecl *record = expr->getType()->getAsCXXRecordDecl();
    if (record && record->isLambda())
      closureUses[record].push_back(expr);
    return true;
  }

  static UnitScan *current;
  ASTContext *context;
  std::vector<DynTypedNode> stack;
  int instanceDepth = 0;
  llvm::DenseMap<const CXXRecordDecl *, std::vector<const Expr *>> closureUses;
  llvm::DenseMap<const Expr *, DynTypedNode> bounds;
  llvm::DenseSet<const Expr *> unevaluated;
  llvm::DenseMap<uint64_t, std::vector<const Stmt *>> instances;
};

UnitScan *UnitScan::current = nullptr;

// Is the expression, as written in a template, a constant in every
// instantiation (`std::is_same<T, int>::value`, `std::is_same_v<T, int>`,
// `sizeof(T) > 4`, `N && B`)?
bool isDependentConstant(const Expr *expr) {
  expr = expr->IgnoreParens();
  if (isa<IntegerLiteral>(expr) || isa<CXXBoolLiteralExpr>(expr) ||
      isa<CharacterLiteral>(expr) || isa<FloatingLiteral>(expr) ||
      isa<UnaryExprOrTypeTraitExpr>(expr) || isa<TypeTraitExpr>(expr) ||
      isa<DependentScopeDeclRefExpr>(expr) || isa<SizeOfPackExpr>(expr) ||
      isa<CXXNoexceptExpr>(expr))
    return true;
  if (const auto *ref = dyn_cast<DeclRefExpr>(expr)) {
    const ValueDecl *decl = ref->getDecl();
    const auto *var = dyn_cast<VarDecl>(decl);
    return isa<NonTypeTemplateParmDecl>(decl) || isa<EnumConstantDecl>(decl) ||
           (var && var->isConstexpr());
  }
  if (const auto *lookup = dyn_cast<UnresolvedLookupExpr>(expr))
    return lookup->getNumDecls() > 0 &&
           llvm::all_of(lookup->decls(), [](const NamedDecl *decl) {
             const auto *variable =
                 dyn_cast<VarTemplateDecl>(decl->getUnderlyingDecl());
             return variable && variable->getTemplatedDecl()->isConstexpr();
           });
  if (const auto *op = dyn_cast<UnaryOperator>(expr))
    return !op->isIncrementDecrementOp() && op->getOpcode() != UO_AddrOf &&
           op->getOpcode() != UO_Deref && isDependentConstant(op->getSubExpr());
  if (const auto *op = dyn_cast<BinaryOperator>(expr))
    return !op->isAssignmentOp() && op->getOpcode() != BO_Comma &&
           isDependentConstant(op->getLHS()) &&
           isDependentConstant(op->getRHS());
  if (const auto *op = dyn_cast<ConditionalOperator>(expr))
    return isDependentConstant(op->getCond()) &&
           isDependentConstant(op->getTrueExpr()) &&
           isDependentConstant(op->getFalseExpr());
  if (const auto *cast = dyn_cast<CastExpr>(expr))
    return isDependentConstant(cast->getSubExpr());
  return false;
}

const Expr *conditionOf(const Stmt *stmt) {
  if (const auto *s = dyn_cast<IfStmt>(stmt))
    return s->getCond();
  if (const auto *s = dyn_cast<WhileStmt>(stmt))
    return s->getCond();
  if (const auto *s = dyn_cast<DoStmt>(stmt))
    return s->getCond();
  if (const auto *s = dyn_cast<ForStmt>(stmt))
    return s->getCond();
  return nullptr;
}

// For an if, while, do or for statement of a template whose condition
// depends on a template parameter: whether the condition is a constant in
// each instantiation of the statement in the unit; nothing when the unit
// instantiates none.
std::optional<bool> constantInEveryInstantiation(ASTContext &context,
                                                 const Stmt *stmt) {
  std::optional<bool> constant;
  for (const Stmt *instance : UnitScan::of(context).instancesOf(stmt)) {
    const Expr *cond = conditionOf(instance);
    // Still a template: a member template of an instantiated class.
    if (!cond || cond->isValueDependent())
      continue;
    if (cond->containsErrors() || !cond->isEvaluatable(context))
      return false;
    constant = true;
  }
  return constant;
}

// The truth of a condition built with &&, || and ! where its constant
// operands decide it whatever the others are (`a > 0 || 1`, `x && 0`);
// nothing when they don't. Compilers fold such a condition as they fold a
// constant one. Post-order with a stack of its own: a chain of && / || is as
// deep as it is long.
std::optional<bool> decidedTruth(ASTContext &context, const Expr *cond) {
  struct Frame {
    const Expr *expr;
    bool expanded;
  };
  std::vector<Frame> pending = {{cond->IgnoreParenImpCasts(), false}};
  std::vector<std::optional<bool>> values;
  while (!pending.empty()) {
    Frame frame = pending.back();
    pending.pop_back();
    const auto *unary = dyn_cast<UnaryOperator>(frame.expr);
    const auto *binary = dyn_cast<BinaryOperator>(frame.expr);
    bool logicalNot = unary && unary->getOpcode() == UO_LNot;
    bool logical = binary && binary->isLogicalOp();
    if ((logicalNot || logical) && !frame.expanded) {
      pending.push_back({frame.expr, true});
      if (logicalNot) {
        pending.push_back({unary->getSubExpr()->IgnoreParenImpCasts(), false});
      } else {
        pending.push_back({binary->getRHS()->IgnoreParenImpCasts(), false});
        pending.push_back({binary->getLHS()->IgnoreParenImpCasts(), false});
      }
      continue;
    }
    if (logicalNot) {
      if (values.back())
        values.back() = !*values.back();
      continue;
    }
    if (logical) {
      std::optional<bool> rhs = values.back();
      values.pop_back();
      std::optional<bool> lhs = values.back();
      bool deciding = binary->getOpcode() == BO_LOr;
      if ((lhs && *lhs == deciding) || (rhs && *rhs == deciding))
        values.back() = deciding;
      else if (lhs && rhs)
        values.back() = !deciding;
      else
        values.back() = std::nullopt;
      continue;
    }
    bool truth = false;
    const Expr *e = frame.expr;
    if (e->isValueDependent() || e->containsErrors() ||
        !e->EvaluateAsBooleanCondition(truth, context))
      values.push_back(std::nullopt);
    else
      values.push_back(truth);
  }
  return values.back();
}

} // namespace

bool hasConstantCondition(ASTContext &context, const Stmt *stmt) {
  const Expr *cond = conditionOf(stmt);
  if (!cond)
    return false;
  // In a template, what the instantiations make of it decides; the written
  // form only when there is none.
  if (cond->isValueDependent())
    return constantInEveryInstantiation(context, stmt)
        .value_or(isDependentConstant(cond));
  return cond->isEvaluatable(context) ||
         decidedTruth(context, cond).has_value();
}

namespace {

// g++ takes a bool converted to an integer type as a one-bit value and warns
// (-Wtype-limits) when it is compared with a constant outside that range;
// a converted comparison it folds into one of the wider type. Is the parent
// such a conversion, compared with a constant? An int probe under it gives
// the same value and draws nothing.
bool isCastComparedWithConstant(ASTContext &context, const Stmt *parent) {
  // The conversions of an explicit cast hang below it.
  for (const auto *implicit = dyn_cast_or_null<ImplicitCastExpr>(parent);
       implicit && implicit->isPartOfExplicitCast();
       implicit = dyn_cast_or_null<ImplicitCastExpr>(parent))
    parent = parentStmt(context, parent);
  const auto *cast = dyn_cast_or_null<ExplicitCastExpr>(parent);
  if (!cast)
    return false;
  QualType type = cast->getType();
  if (type->isDependentType() || !type->isIntegerType() ||
      type->isBooleanType() || type->isEnumeralType())
    return false;
  const Stmt *child = cast;
  const Stmt *above = parentStmt(context, child);
  while (above && (isTransparent(above) || isa<ImplicitCastExpr>(above))) {
    child = above;
    above = parentStmt(context, child);
  }
  const auto *op = dyn_cast_or_null<BinaryOperator>(above);
  if (!op || !op->isComparisonOp())
    return false;
  const Expr *other = op->getLHS() == child ? op->getRHS() : op->getLHS();
  return !other->isValueDependent() && other->isIntegerConstantExpr(context);
}

ValueUse useOf(ASTContext &context, const Expr *expr) {
  bool cxx = context.getLangOpts().CPlusPlus;
  QualType type = expr->getType();
  const Stmt *child = expr;
  const Stmt *parent = parentStmt(context, child);
  while (parent && isa<ParenExpr>(parent)) {
    child = parent;
    parent = parentStmt(context, child);
  }
  const Stmt *taker = parent;
  // An lvalue must be read as a value: a probe yields no object to assign
  // to, bind a reference to or take the address of.
  bool read = !expr->isGLValue();
  if (const auto *cast = dyn_cast_or_null<ImplicitCastExpr>(parent))
    read = read || cast->getCastKind() == CK_LValueToRValue ||
           cast->getCastKind() == CK_ArrayToPointerDecay ||
           cast->getCastKind() == CK_FunctionToPointerDecay ||
           cast->getCastKind() == CK_UserDefinedConversion;
  // Up through conversions that keep the truth: a test above them tests
  // the expression's truth. After a conversion to bool only that is left.
  bool converted = false;
  while (parent) {
    const auto *cast = dyn_cast<CastExpr>(parent);
    if (cast && cast->getType()->isBooleanType()) {
      converted = true;
      break;
    }
    if (!isTransparent(parent) && !(cast && preservesTruth(context, cast)))
      break;
    child = parent;
    parent = parentStmt(context, child);
  }
  if (!cxx && isPlusOverAssignment(expr))
    return ValueUse::Warns;
  if (ClimbAnswers::of(context).warnsWithCallIn(expr))
    return ValueUse::Warns;
  if (converted)
    return cxx && type->isBooleanType() ? ValueUse::Boolean : ValueUse::Integer;
  // A parent that is no statement is a declaration that takes the value.
  if (parent && testsForTruth(parent, child)) {
    // A logical operator on a dependent type may turn out to be overloaded;
    // the condition of ?: can't be, whatever the type of its value.
    if (const auto *op = dyn_cast<Expr>(parent);
        op && op->isTypeDependent() && !isa<ConditionalOperator>(op))
      return ValueUse::Dependent;
    return cxx && type->isBooleanType() ? ValueUse::Boolean : ValueUse::Integer;
  }
  if (!type.isNull() && type->isDependentType())
    return ValueUse::Dependent;
  if (!read || type.isNull())
    return ValueUse::Unsound;
  if (cxx && type->isBooleanType())
    return isCastComparedWithConstant(context, taker) ? ValueUse::Integer
                                                      : ValueUse::Boolean;
  if ((isInteger(type) && isZeroOrOne(context, expr)) ||
      (!cxx && type->isBooleanType()))
    return ValueUse::Integer;
  return ValueUse::Unsound;
}

} // namespace

ValueUse valueUse(ASTContext &context, const Expr *expr) {
  ValueUse use = useOf(context, expr);
  if (use == ValueUse::Integer &&
      ClimbAnswers::of(context).isInBooleanOperandOfNegation(expr))
    return ValueUse::Warns;
  return use;
}

const char *EvaluatedCode::whyNot(const Stmt *stmt) {
  if (!stmt)
    return "can't be rewritten";
  switch (reach(DynTypedNode::create(*stmt))) {
  case Reach::Written:
    return nullptr;
  case Reach::CompilerWritten:
    return "in code the compiler writes";
  case Reach::ConstantLambda:
    return "in a lambda used in a constant expression";
  case Reach::LambdaInConstantCondition:
    return "in a lambda used in a constant condition";
  case Reach::NoexceptOfCompilerWritten:
    return "decides whether a compiler-written constructor may throw";
  case Reach::NoexceptOfAggregate:
    return "decides whether aggregate initialisation may throw";
  case Reach::NoexceptOfCall:
    return "decides whether calls of a noexcept constructor may throw";
  case Reach::Constant:
  case Reach::Unevaluated:
    break;
  }
  return "in a constant or unevaluated context";
}

EvaluatedCode::Reach EvaluatedCode::reach(const DynTypedNode &node) {
  const void *key = node.getMemoizationData();
  if (key) {
    auto found = known.find(key);
    if (found != known.end())
      return found->second;
  }
  Reach result = computeReach(node);
  if (key)
    known[key] = result;
  return result;
}

// A node shared by a template and its instantiations has a parent in each;
// it is written code when some path to the translation unit is, and no
// path may pass a place where a probe is forbidden.
EvaluatedCode::Reach EvaluatedCode::computeReach(const DynTypedNode &node) {
  if (node.get<TranslationUnitDecl>())
    return Reach::Written;
  auto parents = parentsOf(*context, node);
  // A parameter hangs below its function's type, but its default argument
  // runs in calls of the function.
  if (const auto *parameter = node.get<ParmVarDecl>())
    if (const auto *function =
            dyn_cast<FunctionDecl>(parameter->getDeclContext()))
      parents = {DynTypedNode::create(*function)};
  // A lambda's body runs where the lambda is called, which need not be where
  // it is written.
  const auto *closure = node.get<CXXRecordDecl>();
  if (closure && !closure->isLambda())
    closure = nullptr;
  if (closure) {
    Reach use = closureReach(closure);
    if (use != Reach::Written)
      return use;
  }
  if (parents.empty())
    return Reach::Constant;
  bool written = false;
  for (const DynTypedNode &parent : parents) {
    DynTypedNode up = parent;
    Reach step = Reach::Written;
    const auto *lambda = closure ? parent.get<LambdaExpr>() : nullptr;
    const auto *expr = node.get<Expr>();
    // A variable that holds the lambda says where it may be called, not the
    // way its initialiser is evaluated; nor is the lambda's body evaluated
    // with the bound of a variable-length array.
    if (const Decl *holder = lambda ? holderOf(*context, lambda) : nullptr)
      up = DynTypedNode::create(*holder);
    else if (auto owner = !parent.getMemoizationData() && expr
                              ? UnitScan::of(*context).boundOwner(expr)
                              : std::nullopt)
      up = *owner;
    else
      step = stepInto(parent, node);
    if (step == Reach::CompilerWritten)
      continue;
    if (step != Reach::Written)
      return step;
    Reach above = reach(up);
    if (above != Reach::Written && above != Reach::CompilerWritten)
      return above;
    // A call's use of a default argument, or a constructor's of a default
    // member initialiser, may forbid a probe; but the text is the user's
    // only where it is written, not where a template instantiated it.
    const auto *use = parent.get<Stmt>();
    if (use && (isa<CXXDefaultArgExpr>(use) || isa<CXXDefaultInitExpr>(use)))
      continue;
    written = written || above == Reach::Written;
  }
  return written ? Reach::Written : Reach::CompilerWritten;
}

// Is the closure named, or the lambda passed on, in a constant expression?
// An implicitly constexpr lambda is evaluated there, which a probe in its
// body, a call of a function that is not constexpr, no longer allows. Or in
// a constant condition of a statement, which compilers evaluate to leave
// out code they then don't warn about (clang does with such a lambda's
// calls): a probe in the body would make the condition a constant no more.
EvaluatedCode::Reach EvaluatedCode::closureReach(const CXXRecordDecl *closure) {
  // A use inside the lambda itself is no evidence: taken as none while its
  // uses are looked at.
  if (!closures.try_emplace(closure, Reach::Written).second)
    return closures[closure];
  Reach result = Reach::Written;
  const LambdaExpr *lambda = lambdaOf(*context, closure);
  if (lambda && inConstantCondition(lambda))
    result = Reach::LambdaInConstantCondition;
  for (const Expr *use : UnitScan::of(*context).usesOf(closure)) {
    Reach where = reach(DynTypedNode::create(*use));
    if (where == Reach::Constant || where == Reach::ConstantLambda) {
      result = Reach::ConstantLambda;
      break;
    }
    if (where == Reach::LambdaInConstantCondition || inConstantCondition(use))
      result = Reach::LambdaInConstantCondition;
  }
  closures[closure] = result;
  return result;
}

// Does the node lie in the condition of an if, while, do or for statement
// that is a constant?
bool EvaluatedCode::inConstantCondition(const Stmt *node) {
  const Stmt *child = node;
  for (const Stmt *parent = parentStmt(*context, child); parent;
       child = parent, parent = parentStmt(*context, child)) {
    if (conditionOf(parent) == child)
      return hasConstantCondition(*context, parent);
    if (!isa<Expr>(parent))
      return false;
  }
  return false;
}

EvaluatedCode::Reach EvaluatedCode::stepInto(const DynTypedNode &parent,
                                             const DynTypedNode &child) {
  if (const auto *stmt = parent.get<Stmt>())
    return stepIntoStmt(stmt, child.get<Stmt>());
  if (const auto *decl = parent.get<Decl>())
    return stepIntoDecl(decl, child);
  // Types, template arguments, attributes, name qualifiers: all constant,
  // but for the operands of decltype and typeof.
  const auto *expr = child.get<Expr>();
  return expr && UnitScan::of(*context).isUnevaluatedTypeOperand(expr)
             ? Reach::Unevaluated
             : Reach::Constant;
}

EvaluatedCode::Reach EvaluatedCode::stepIntoStmt(const Stmt *parent,
                                                 const Stmt *child) const {
  // The one child of sizeof or alignof of a type is the bound of a
  // variable-length array, which sizeof evaluates.
  if (const auto *e = dyn_cast<UnaryExprOrTypeTraitExpr>(parent);
      e && e->isArgumentType())
    return e->getKind() == UETT_SizeOf ? Reach::Written : Reach::Unevaluated;
  if (isUnevaluatedOperand(*context, parent, child))
    return Reach::Unevaluated;
  if (isa<ConstantExpr>(parent) || isa<OffsetOfExpr>(parent) ||
      isa<ConceptSpecializationExpr>(parent) ||
      isa<SubstNonTypeTemplateParmExpr>(parent) || isa<AsmStmt>(parent) ||
      isa<ArrayInitLoopExpr>(parent) || isa<RecoveryExpr>(parent) ||
      isa<TypoExpr>(parent))
    return Reach::Constant;
  if (const auto *s = dyn_cast<IfStmt>(parent))
    return s->isConstexpr() && child != s->getThen() && child != s->getElse()
               ? Reach::Constant
               : Reach::Written;
  if (const auto *s = dyn_cast<CaseStmt>(parent))
    return child == s->getLHS() || child == s->getRHS() ? Reach::Constant
                                                        : Reach::Written;
  if (const auto *e = dyn_cast<ChooseExpr>(parent))
    return child == e->getCond() ? Reach::Constant : Reach::Written;
  if (const auto *e = dyn_cast<DesignatedInitExpr>(parent))
    return child == e->getInit() ? Reach::Written : Reach::Constant;
  return Reach::Written;
}

EvaluatedCode::Reach
EvaluatedCode::stepIntoDecl(const Decl *parent,
                            const DynTypedNode &child) const {
  // A lambda's class is implicit; the call operator in it is written.
  if (const auto *record = dyn_cast<CXXRecordDecl>(parent);
      record && record->isLambda())
    return Reach::Written;
  if (parent->isImplicit())
    return Reach::CompilerWritten;
  if (isa<EnumConstantDecl>(parent) || isa<StaticAssertDecl>(parent) ||
      isa<NonTypeTemplateParmDecl>(parent) ||
      isa<TemplateTypeParmDecl>(parent) ||
      isa<TemplateTemplateParmDecl>(parent) || isa<ConceptDecl>(parent))
    return Reach::Constant;
  const auto *childExpr = child.get<Expr>();
  if (const auto *function = dyn_cast<FunctionDecl>(parent)) {
    if (function->isDefaulted() || function->isTemplateInstantiation() ||
        function->getTemplateInstantiationPattern())
      return Reach::CompilerWritten;
    if (isLambdaCallOperator(function) ? isDeclaredConstexpr(*context, function)
                                       : function->isConstexpr())
      return Reach::Constant;
    // The body, a default argument and a constructor's initialisers (of
    // bases and members, written or taken from a default member
    // initialiser) run; anything else (a requires clause) is a constant.
    if (child.get<Stmt>() && child.get<Stmt>() == function->getBody())
      return Reach::Written;
    if (child.get<ParmVarDecl>() ||
        isConstructorInitialiser(function, childExpr))
      return Reach::Written;
    return Reach::Constant;
  }
  if (const auto *record = dyn_cast<ClassTemplateSpecializationDecl>(parent))
    if (isInstantiated(record->getSpecializationKind()))
      return Reach::CompilerWritten;
  if (const auto *field = dyn_cast<FieldDecl>(parent)) {
    if (childExpr && childExpr == field->getBitWidth())
      return Reach::Constant;
    // A default member initialiser of a literal class may be evaluated as
    // a constant.
    const auto *record = dyn_cast<CXXRecordDecl>(field->getParent());
    if (record && record->hasDefinition() && !record->isDependentContext() &&
        record->isLiteral())
      return Reach::Constant;
    if (record && record->isDependentContext())
      return Reach::Constant;
    if (record && childExpr && childExpr == field->getInClassInitializer()) {
      if (hasCompilerWrittenDefaultConstructor(record) ||
          record->hasInheritedConstructor())
        return Reach::NoexceptOfCompilerWritten;
      // C++20 builds an aggregate from parentheses as well, and type traits
      // ask whether that may throw.
      if (context->getLangOpts().CPlusPlus20 && record->isAggregate())
        return Reach::NoexceptOfAggregate;
    }
    return Reach::Written;
  }
  if (const auto *var = dyn_cast<VarDecl>(parent)) {
    if (var->getTemplateInstantiationPattern())
      return Reach::CompilerWritten;
    if (const auto *spec = dyn_cast<VarTemplateSpecializationDecl>(var))
      if (isInstantiated(spec->getSpecializationKind()))
        return Reach::CompilerWritten;
    if (!childExpr)
      return Reach::Written;
    if (const auto *parameter = dyn_cast<ParmVarDecl>(var)) {
      // Type traits and compiler-written constructors ask whether a
      // construction may throw, with no call written anywhere; a default
      // argument is part of that call.
      const auto *constructor =
          dyn_cast<CXXConstructorDecl>(parameter->getDeclContext());
      return constructor && mayBeNonThrowing(constructor)
                 ? Reach::NoexceptOfCall
                 : Reach::Written;
    }
    if (var->isConstexpr() || var->hasAttr<ConstInitAttr>())
      return Reach::Constant;
    if (!context->getLangOpts().CPlusPlus)
      return var->hasGlobalStorage() ? Reach::Constant : Reach::Written;
    // A constant initialiser keeps a static object out of dynamic
    // initialisation and a const integer usable in constant expressions.
    if ((var->hasGlobalStorage() ||
         var->mightBeUsableInConstantExpressions(*context)) &&
        hasConstantInitialiser(*context, var))
      return Reach::Constant;
    return Reach::Written;
  }
  return Reach::Written;
}

} // namespace quillon
