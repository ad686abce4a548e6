#include "analysis/matchers.h"

#include "analysis/end_locations.h"
#include "analysis/unit_index.h"

#include "llvm/ADT/STLExtras.h"

#include <optional>
#include <utility>

namespace quillon {

using namespace clang;
using namespace clang::ast_matchers;

// In a namespace of its own: the macros open a namespace "internal" that
// would hide the matcher library's.
namespace quick {
// hasParent, answered from the unit's parent index instead of Clang's
// parent map: the inner matcher is tried on each parent in turn, and the
// first that matches keeps its bindings.
AST_MATCHER_P(Stmt, hasIndexedParent,
              clang::ast_matchers::internal::DynTypedMatcher, inner) {
  for (const DynTypedNode &parent :
       UnitIndex::of(Finder->getASTContext())
           .parentsOf(DynTypedNode::create(Node))) {
    clang::ast_matchers::internal::BoundNodesTreeBuilder candidate(*Builder);
    if (inner.matches(parent, Finder, &candidate)) {
      *Builder = std::move(candidate);
      return true;
    }
  }
  return false;
}
} // namespace quick

namespace {

// The registered matchers below do in plain code what the compositions of
// the building blocks would do, with the same matches and the same bindings:
// a composition pays for a dynamic dispatch, a kind check and a copy of the
// bound nodes at every step and asks for the parents in every branch, which
// on a large unit costs a good share of the whole run. The comments name the
// building block that each check stands for.

using Parents = llvm::SmallVector<DynTypedNode, 2>;

// The bindings of a match, applied in the order the composition would set
// them, so that a later one of the same id replaces an earlier one.
class Bindings {
public:
  void add(llvm::StringRef id, const Stmt *node) {
    bound.push_back({id, node});
  }
  void clear() { bound.clear(); }
  void applyTo(clang::ast_matchers::internal::BoundNodesTreeBuilder &builder) {
    for (const auto &[id, node] : bound)
      builder.setBinding(id, DynTypedNode::create(*node));
  }

private:
  llvm::SmallVector<std::pair<llvm::StringRef, const Stmt *>, 4> bound;
};

// isExpansionInMainFile (when asked) and unless(isExpansionInSystemHeader),
// from one expansion location.
bool inMatchedFile(ASTContext &context, SourceLocation begin,
                   bool mainFileOnly) {
  const SourceManager &sources = context.getSourceManager();
  SourceLocation expansion = sources.getExpansionLoc(begin);
  if (mainFileOnly && !sources.isInMainFile(expansion))
    return false;
  return expansion.isInvalid() || !sources.isInSystemHeader(expansion);
}

const BinaryOperator *binaryOperatorOf(const DynTypedNode &node) {
  const auto *stmt = node.get<Stmt>();
  return stmt ? dyn_cast<BinaryOperator>(stmt) : nullptr;
}

// relationalOpMatcher, logicalOpMatcher, arithmeticOpMatcher and
// binaryOperator(isAssignmentOperator()) by opcode.
bool isRelational(const BinaryOperator &op) {
  return op.isRelationalOp() || op.isEqualityOp();
}
bool isAssignmentOrArithmetic(const BinaryOperator &op) {
  return op.isAssignmentOp() || op.isMultiplicativeOp() || op.isAdditiveOp();
}

bool isCallOrReturn(const DynTypedNode &node) {
  const auto *stmt = node.get<Stmt>();
  return stmt && isa<CallExpr, ReturnStmt>(stmt);
}

bool isLogicalNot(const Stmt &stmt) {
  const auto *op = dyn_cast<UnaryOperator>(&stmt);
  return op && op->getOpcode() == UO_LNot;
}

bool hasAssignmentOrArithmeticParent(const Parents &parents) {
  return llvm::any_of(parents, [](const DynTypedNode &parent) {
    const BinaryOperator *op = binaryOperatorOf(parent);
    return op && isAssignmentOrArithmetic(*op);
  });
}

// The branches of the context matchers that follow the relational one.
bool hasValueUsingParent(const Parents &parents) {
  return llvm::any_of(parents, [](const DynTypedNode &parent) {
    if (const auto *stmt = parent.get<Stmt>())
      return isa<CallExpr, ReturnStmt, CXXStaticCastExpr>(stmt);
    return parent.get<VarDecl>() != nullptr;
  });
}

// booleanValueContextMatcher; binds "relationalOp" to the first relational
// parent when that branch decides.
bool inBooleanValueContext(const Parents &parents, Bindings &bindings) {
  if (hasAssignmentOrArithmeticParent(parents))
    return true;
  for (const DynTypedNode &parent : parents) {
    const BinaryOperator *op = binaryOperatorOf(parent);
    if (op && isRelational(*op)) {
      bindings.add("relationalOp", op);
      return true;
    }
  }
  return hasValueUsingParent(parents);
}

// linearFlowContextMatcher.
bool inLinearFlowContext(const Parents &parents) {
  return hasAssignmentOrArithmeticParent(parents) ||
         hasValueUsingParent(parents);
}

// The parents that take a node's value: a scalar variable stands for the
// one-element list that initialises it (bool f{a && b}).
Parents valueParents(UnitIndex &index, const DynTypedNode &node) {
  Parents parents = index.parentsOf(node);
  for (DynTypedNode &parent : parents)
    if (const VarDecl *var = index.variableOfScalarList(parent))
      parent = DynTypedNode::create(*var);
  return parents;
}

// The parents of an expression and of the expression under its parentheses
// and implicit casts, each asked for once.
class ExprParents {
public:
  ExprParents(UnitIndex &index, const Expr &outer)
      : index(index), outer(outer), stripped(*outer.IgnoreParenImpCasts()) {}
  const Parents &ofOuter() { return get(outer, outerParents); }
  const Parents &ofStripped() {
    return &stripped == &outer ? ofOuter() : get(stripped, strippedParents);
  }

private:
  const Parents &get(const Expr &node, std::optional<Parents> &parents) {
    if (!parents)
      parents = valueParents(index, DynTypedNode::create(node));
    return *parents;
  }

  UnitIndex &index;
  const Expr &outer;
  const Expr &stripped;
  std::optional<Parents> outerParents;
  std::optional<Parents> strippedParents;
};

// The anyOf under ignoringParenImpCasts of booleanValueMatcher, on the
// stripped node.
bool booleanValueOperand(const Expr &stripped, ExprParents &parents,
                         Bindings &bindings) {
  if (const auto *op = dyn_cast<BinaryOperator>(&stripped)) {
    if (op->isLogicalOp())
      bindings.add("logicalOp", op);
    else if (isRelational(*op))
      bindings.add("relationalOp", op);
    else
      return false;
    bindings.add("assignment", op);
    return true;
  }
  if (isLogicalNot(stripped)) {
    // returnedOrPassedNotMatcher, on the parents of the "!" itself.
    if (!llvm::any_of(parents.ofStripped(), isCallOrReturn))
      return false;
    bindings.add("unaryNotOp", &stripped);
    bindings.add("assignment", &stripped);
    return true;
  }
  if (isa<CXXBoolLiteralExpr>(stripped)) {
    bindings.add("constBooleanVal", &stripped);
    return true;
  }
  return false;
}

// The anyOf of the decision matchers.
bool decisionAlternative(const Stmt &node, UnitIndex &index,
                         Bindings &bindings) {
  auto condition = [&](const Expr *cond, llvm::StringRef id) {
    if (!cond)
      return false;
    bindings.add(id, &node);
    return true;
  };
  if (const auto *s = dyn_cast<IfStmt>(&node))
    return condition(s->getCond(), "if");
  if (const auto *s = dyn_cast<ForStmt>(&node))
    return condition(s->getCond(), "for");
  if (const auto *s = dyn_cast<WhileStmt>(&node))
    return condition(s->getCond(), "while");
  if (const auto *s = dyn_cast<DoStmt>(&node))
    return condition(s->getCond(), "do");
  if (const auto *s = dyn_cast<SwitchStmt>(&node))
    return condition(s->getCond(), "switch");
  const auto *expr = dyn_cast<Expr>(&node);
  if (!expr)
    return false;
  const Expr *stripped = expr->IgnoreParenImpCasts();
  if (isa<BinaryOperator, UnaryOperator, CXXBoolLiteralExpr>(stripped)) {
    ExprParents parents(index, *expr);
    // booleanValueMatcher
    if (booleanValueOperand(*stripped, parents, bindings) &&
        inBooleanValueContext(parents.ofOuter(), bindings)) {
      bindings.add("assignment", &node);
      return true;
    }
    bindings.clear();
    // operatorValueMatcher
    if (isa<BinaryOperator, UnaryOperator>(stripped)) {
      const Parents &outer = parents.ofOuter();
      if (hasAssignmentOrArithmeticParent(outer) ||
          llvm::any_of(outer, isCallOrReturn)) {
        bindings.add("assignment", stripped);
        return true;
      }
    }
  }
  if (isa<ConditionalOperator>(node)) {
    bindings.add("ternary", &node);
    return true;
  }
  if (isa<CallExpr, CXXConstructExpr>(node)) {
    bindings.add("call", &node);
    return true;
  }
  return false;
}

} // namespace

// The node classes that some alternative of the decision matchers can match
// at all.
bool mayBeDecision(const Stmt &stmt) {
  if (const auto *expr = dyn_cast<Expr>(&stmt))
    return isa<ConditionalOperator, CallExpr, CXXConstructExpr>(expr) ||
           isa<BinaryOperator, UnaryOperator, CXXBoolLiteralExpr>(
               expr->IgnoreParenImpCasts());
  return isa<IfStmt, ForStmt, WhileStmt, DoStmt, SwitchStmt>(stmt);
}

// The operators and literals of linearFlowExprMatcher, under parentheses
// and implicit casts.
bool mayBeLinearFlow(const Stmt &stmt) {
  const auto *expr = dyn_cast<Expr>(&stmt);
  if (!expr)
    return false;
  const Expr *stripped = expr->IgnoreParenImpCasts();
  const auto *op = dyn_cast<BinaryOperator>(stripped);
  return (op && isRelational(*op)) || isLogicalNot(*stripped) ||
         isa<CXXBoolLiteralExpr>(stripped);
}

namespace quick {
// decisionMatcher and decisionMatcherWithIncludes.
AST_MATCHER_P(Stmt, isDecision, bool, mainFileOnly) {
  if (!mayBeDecision(Node))
    return false;
  ASTContext &context = Finder->getASTContext();
  if (!inMatchedFile(context, EndLocations::of(context).beginOf(&Node),
                     mainFileOnly))
    return false;
  UnitIndex &index = UnitIndex::of(context);
  Bindings bindings;
  if (!decisionAlternative(Node, index, bindings) ||
      !index.runsAsWritten(DynTypedNode::create(Node)))
    return false;
  bindings.applyTo(*Builder);
  return true;
}

// linearFlowMatcher and linearFlowMatcherWithIncludes.
AST_MATCHER_P(Expr, isLinearFlow, bool, mainFileOnly) {
  if (!mayBeLinearFlow(Node))
    return false;
  const Expr *stripped = Node.IgnoreParenImpCasts();
  const auto *op = dyn_cast<BinaryOperator>(stripped);
  bool relational = op && isRelational(*op);
  ASTContext &context = Finder->getASTContext();
  if (!inMatchedFile(context, EndLocations::of(context).beginOf(&Node),
                     mainFileOnly))
    return false;
  UnitIndex &index = UnitIndex::of(context);
  DynTypedNode node = DynTypedNode::create(Node);
  if (!inLinearFlowContext(valueParents(index, node)) ||
      !index.runsAsWritten(node))
    return false;
  if (relational)
    Builder->setBinding("relationalOp", DynTypedNode::create(*op));
  else if (isLogicalNot(*stripped))
    Builder->setBinding("unaryNotOp", DynTypedNode::create(*stripped));
  Builder->setBinding("linearFlow", node);
  return true;
}

// booleanVarDeclMatcher and booleanVarDeclMatcherWithIncludes.
AST_MATCHER_P(VarDecl, isBooleanVariable, bool, mainFileOnly) {
  // hasType(asString("_Bool")): only a type whose canonical form is bool
  // can print so, and printing is the dearer test.
  QualType type = Node.getType();
  if (type.isNull() || !type->isBooleanType())
    return false;
  ASTContext &context = Finder->getASTContext();
  if (!inMatchedFile(context, Node.getBeginLoc(), mainFileOnly) ||
      type.getAsString() != "_Bool")
    return false;
  DynTypedNode node = DynTypedNode::create(Node);
  if (!UnitIndex::of(context).runsAsWritten(node))
    return false;
  Builder->setBinding("booleanVarDecl", node);
  return true;
}

// functionMatcher and functionMatcherWithIncludes.
AST_MATCHER_P(FunctionDecl, isFunction, bool, mainFileOnly) {
  if (mainFileOnly) {
    const SourceManager &sources = Finder->getASTContext().getSourceManager();
    if (!sources.isInMainFile(sources.getExpansionLoc(Node.getBeginLoc())))
      return false;
  }
  Builder->setBinding("function", DynTypedNode::create(Node));
  return true;
}

// A one-element list that only passes its value on to the scalar variable it
// initialises (bool f{a && b}): its element is the variable's value.
AST_MATCHER(InitListExpr, initialisesScalarVariable) {
  return UnitIndex::of(Finder->getASTContext())
             .variableOfScalarList(DynTypedNode::create(Node)) != nullptr;
}

// instrumentationCallMatcher: the callee's declaration is a function named
// so, in any scope.
AST_MATCHER(CallExpr, isProbeCall) {
  const auto *callee = dyn_cast_or_null<FunctionDecl>(Node.getCalleeDecl());
  const IdentifierInfo *name = callee ? callee->getIdentifier() : nullptr;
  if (!name ||
      (name->getName() != "kv7__alpha" && name->getName() != "kv7__beta"))
    return false;
  Builder->setBinding("instrumentation_call", DynTypedNode::create(Node));
  return true;
}
} // namespace quick

namespace {

// hasParent over the unit's parent index: the same answers without
// building Clang's parent map.
template <typename T>
internal::Matcher<Stmt> indexedParent(const internal::Matcher<T> &matcher) {
  return quick::hasIndexedParent(internal::DynTypedMatcher(matcher));
}

} // namespace

MatcherSet::MatcherSet()
    : ifMatcher(ifStmt(hasCondition(ignoringParenImpCasts(stmt()))).bind("if")),
      forMatcher(
          forStmt(hasCondition(ignoringParenImpCasts(stmt()))).bind("for")),
      whileMatcher(
          whileStmt(hasCondition(ignoringParenImpCasts(stmt()))).bind("while")),
      doMatcher(doStmt(hasCondition(ignoringParenImpCasts(stmt()))).bind("do")),
      switchMatcher(switchStmt(hasCondition(ignoringParenImpCasts(stmt())))
                        .bind("switch")),
      relationalOpMatcher(
          binaryOperator(anyOf(hasOperatorName("<"), hasOperatorName("<="),
                               hasOperatorName(">"), hasOperatorName(">="),
                               hasOperatorName("=="), hasOperatorName("!=")))
              .bind("relationalOp")),
      arithmeticOpMatcher(binaryOperator(anyOf(
          hasOperatorName("+"), hasOperatorName("-"), hasOperatorName("*"),
          hasOperatorName("/"), hasOperatorName("%")))),
      unaryNotOpMatcher(unaryOperator(hasOperatorName("!")).bind("unaryNotOp")),
      logicalOpMatcher(
          binaryOperator(anyOf(hasOperatorName("&&"), hasOperatorName("||")))
              .bind("logicalOp")),
      booleanOperatorMatcher(
          binaryOperator(anyOf(logicalOpMatcher, relationalOpMatcher))
              .bind("assignment")),
      returnedOrPassedNotMatcher(
          expr(unaryNotOpMatcher,
               anyOf(indexedParent(returnStmt()), indexedParent(callExpr())))
              .bind("assignment")),
      booleanValueContextMatcher(
          anyOf(indexedParent(binaryOperator(isAssignmentOperator())),
                indexedParent(arithmeticOpMatcher),
                indexedParent(relationalOpMatcher), indexedParent(callExpr()),
                indexedParent(returnStmt()), indexedParent(varDecl()),
                indexedParent(initListExpr(quick::initialisesScalarVariable())),
                indexedParent(cxxStaticCastExpr()))),
      linearFlowContextMatcher(
          anyOf(indexedParent(binaryOperator(isAssignmentOperator())),
                indexedParent(arithmeticOpMatcher), indexedParent(callExpr()),
                indexedParent(returnStmt()), indexedParent(varDecl()),
                indexedParent(initListExpr(quick::initialisesScalarVariable())),
                indexedParent(cxxStaticCastExpr()))),
      booleanValueMatcher(
          expr(ignoringParenImpCasts(
                   anyOf(booleanOperatorMatcher, returnedOrPassedNotMatcher,
                         cxxBoolLiteral().bind("constBooleanVal"))),
               booleanValueContextMatcher)
              .bind("assignment")),
      linearFlowExprMatcher(
          expr(ignoringParenImpCasts(anyOf(
                   relationalOpMatcher, unaryNotOpMatcher, cxxBoolLiteral())),
               linearFlowContextMatcher)
              .bind("linearFlow")),
      assignmentOrArithmeticMatcher(
          anyOf(binaryOperator(isAssignmentOperator()), arithmeticOpMatcher)),
      operatorValueMatcher(expr(
          ignoringParenImpCasts(anyOf(unaryOperator().bind("assignment"),
                                      binaryOperator().bind("assignment"))),
          anyOf(indexedParent(assignmentOrArithmeticMatcher),
                indexedParent(callExpr()), indexedParent(returnStmt())))),
      linearFlowMatcher(expr(quick::isLinearFlow(true))),
      linearFlowMatcherWithIncludes(expr(quick::isLinearFlow(false))),
      decisionMatcher(quick::isDecision(true)),
      decisionMatcherWithIncludes(quick::isDecision(false)),
      booleanVarDeclMatcher(varDecl(quick::isBooleanVariable(true))),
      booleanVarDeclMatcherWithIncludes(
          varDecl(quick::isBooleanVariable(false))),
      functionMatcher(functionDecl(quick::isFunction(true))),
      functionMatcherWithIncludes(functionDecl(quick::isFunction(false))),
      instrumentationCallMatcher(callExpr(quick::isProbeCall())) {}

namespace {
const MatcherSet theMatcherSet;
} // namespace

const MatcherSet &matcherSet() { return theMatcherSet; }

} // namespace quillon
