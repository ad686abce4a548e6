/*
 * Classifies Clang AST nodes, either one edge from a parent to a child or a single node. The edge
 * tests cast the parent to one node kind after another; the first kind that matches decides, and
 * an unknown kind gives false. Children are told apart by pointer identity, so the caller must
 * pass the very node the parent holds. No state is kept and no ancestors are searched: a node deep
 * inside an unevaluated operand is not recognised by itself.
 */
#include "analysis/operands.h"

#include "clang/AST/ASTContext.h"
#include "clang/AST/Expr.h"
#include "clang/AST/ExprCXX.h"
#include "clang/AST/ExprConcepts.h"
#include "clang/AST/StmtCXX.h"
#include "clang/AST/TypeLoc.h"

namespace quillon {

using namespace clang;

bool isUnevaluatedOperand(const ASTContext &context, const Stmt *parent,
                          const Stmt *child) {
  if (const auto *e = dyn_cast<UnaryExprOrTypeTraitExpr>(parent)) {
    // The size of a variable-length array is taken at run time.
    const auto *operand = dyn_cast_or_null<Expr>(child);
    return !(e->getKind() == UETT_SizeOf && operand &&
             operand->getType()->isVariableArrayType());
  }
  if (isa<CXXNoexceptExpr, CXXUuidofExpr, RequiresExpr>(parent))
    return true;
  if (const auto *e = dyn_cast<CXXTypeidExpr>(parent)) {
    // Only an object of polymorphic class is looked at at run time; until
    // its type is known, an operand may be one.
    if (e->isTypeOperand())
      return true;
    const Expr *operand = e->getExprOperand();
    if (operand->isTypeDependent())
      return false;
    const CXXRecordDecl *record = operand->getType()->getAsCXXRecordDecl();
    // For a polymorphic class, typeid(*p) gives false, while typeid(T()) gives true because its
    // operand is a prvalue. hasDefinition must come before isPolymorphic, which needs a complete
    // class.
    return !(operand->isGLValue() && record && record->hasDefinition() &&
             record->isPolymorphic());
  }
  if (const auto *e = dyn_cast<GenericSelectionExpr>(parent)) {
    if (e->isExprPredicate() && child == e->getControllingExpr())
      return true;
    // The dependence test comes first because a dependent selection has no result expression to
    // ask for. In _Generic(1, int: f(), default: g()), f() gives false and g() gives true.
    return !e->isResultDependent() && child != e->getResultExpr();
  }
  if (const auto *call = dyn_cast<CallExpr>(parent)) {
    // Zero means that the callee is not a builtin.
    unsigned builtin = call->getBuiltinCallee();
    return builtin && (context.BuiltinInfo.isUnevaluated(builtin) ||
                       builtin == Builtin::BI__builtin_assume);
  }
  return false;
}

bool isUnevaluatedType(const TypeLoc &loc) {
  return loc.getTypeLocClass() == TypeLoc::Decltype ||
         loc.getTypeLocClass() == TypeLoc::TypeOfExpr;
}

bool isAddedByCompiler(const Stmt *parent, const Stmt *child) {
  if (const auto *s = dyn_cast<CoroutineBodyStmt>(parent))
    return child != s->getBody();
  if (const auto *s = dyn_cast<CoreturnStmt>(parent))
    return child != s->getOperand();
  if (const auto *e = dyn_cast<CoroutineSuspendExpr>(parent))
    return child != e->getOperand();
  if (const auto *e = dyn_cast<DependentCoawaitExpr>(parent))
    return child != e->getOperand();
  return false;
}

bool usesInstantiatedCopy(const Stmt *use) {
  if (const auto *e = dyn_cast<CXXDefaultArgExpr>(use)) {
    const auto *function =
        dyn_cast_or_null<FunctionDecl>(e->getParam()->getDeclContext());
    // True for implicit and explicit instantiations, but not for an explicit specialisation, whose
    // code was written out.
    return function &&
           isTemplateInstantiation(function->getTemplateSpecializationKind());
  }
  if (const auto *e = dyn_cast<CXXDefaultInitExpr>(use)) {
    const auto *record = dyn_cast<CXXRecordDecl>(e->getField()->getParent());
    return record &&
           isTemplateInstantiation(record->getTemplateSpecializationKind());
  }
  return false;
}

bool isPromiseCall(const Stmt *stmt) {
  const auto *call = dyn_cast<CallExpr>(stmt);
  if (!call || !call->getCallee())
    return false;
  // In a template the member may not be resolved yet.
  const Expr *callee = call->getCallee()->IgnoreImplicit();
  // Stays null for implicit member access, which has no written base; such a call is then rejected
  // below.
  const Expr *object = nullptr;
  if (const auto *member = dyn_cast<MemberExpr>(callee))
    object = member->getBase();
  else if (const auto *member = dyn_cast<CXXDependentScopeMemberExpr>(callee))
    object = member->isImplicitAccess() ? nullptr : member->getBase();
  else if (const auto *member = dyn_cast<UnresolvedMemberExpr>(callee))
    object = member->isImplicitAccess() ? nullptr : member->getBase();
  const auto *ref =
      object ? dyn_cast<DeclRefExpr>(object->IgnoreImplicit()) : nullptr;
  const auto *var = ref ? dyn_cast<VarDecl>(ref->getDecl()) : nullptr;
  if (!var || !var->isImplicit())
    return false;
  const auto *function = dyn_cast<FunctionDecl>(var->getDeclContext());
  const auto *body =
      function ? dyn_cast_or_null<CoroutineBodyStmt>(function->getBody())
               : nullptr;
  // Other variables are implicit too, such as the range variable of a range-based for, so only
  // identity with the body's promise settles it.
  return body && body->getPromiseDecl() == var;
}

} // namespace quillon
