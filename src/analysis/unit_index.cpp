#include "analysis/unit_index.h"

#include "clang/AST/RecursiveASTVisitor.h"
#include "llvm/ADT/PointerUnion.h"
#include "llvm/ADT/STLExtras.h"

#include <vector>

namespace quillon {

using namespace clang;

// The parents of every statement and declaration of a unit, as Clang's
// parent map holds them for these nodes: each distinct parent once, in the
// order the traversal (template instantiations and implicit code included)
// first meets them; a parent that is neither a statement nor a declaration
// (a type location, an attribute ...) is kept as a null entry. Unlike the
// parent map it walks a subtree once even where the AST shares it (the
// syntactic and semantic forms of nested initialiser lists, a default
// argument at each call), so its cost grows with the unit and not with the
// nesting depth of such lists, and it stores one pointer per node.
class ParentIndex : public RecursiveASTVisitor<ParentIndex> {
public:
  using Base = RecursiveASTVisitor<ParentIndex>;
  using Parent = llvm::PointerUnion<const Stmt *, const Decl *>;

  explicit ParentIndex(ASTContext &context) { TraverseAST(context); }

  bool shouldVisitTemplateInstantiations() const { return true; }
  bool shouldVisitImplicitCode() const { return true; }

  bool TraverseDecl(Decl *decl) {
    if (!decl)
      return true;
    if (!enter(decl))
      return true;
    stack.push_back(decl);
    bool result = Base::TraverseDecl(decl);
    stack.pop_back();
    return result;
  }
  bool dataTraverseStmtPre(Stmt *stmt) {
    if (!enter(stmt))
      return false;
    stack.push_back(stmt);
    return true;
  }
  bool dataTraverseStmtPost(Stmt *) {
    stack.pop_back();
    return true;
  }
  // The other kinds of node that the parent map records as parents.
  bool TraverseTypeLoc(TypeLoc loc) {
    return !loc || other([&] { return Base::TraverseTypeLoc(loc); });
  }
  bool TraverseNestedNameSpecifierLoc(NestedNameSpecifierLoc loc) {
    return !loc ||
           other([&] { return Base::TraverseNestedNameSpecifierLoc(loc); });
  }
  bool TraverseAttr(Attr *attr) {
    return !attr || other([&] { return Base::TraverseAttr(attr); });
  }
  bool TraverseObjCProtocolLoc(ObjCProtocolLoc loc) {
    return other([&] { return Base::TraverseObjCProtocolLoc(loc); });
  }
  bool TraverseConceptReference(ConceptReference *reference) {
    return !reference ||
           other([&] { return Base::TraverseConceptReference(reference); });
  }

  llvm::SmallVector<DynTypedNode, 2> parentsOf(const void *node) const {
    llvm::SmallVector<DynTypedNode, 2> result;
    auto found = first.find(node);
    if (found == first.end())
      return result;
    result.push_back(nodeOf(found->second));
    auto further = more.find(node);
    if (further != more.end())
      for (Parent parent : further->second)
        result.push_back(nodeOf(parent));
    return result;
  }

private:
  static DynTypedNode nodeOf(Parent parent) {
    if (const auto *stmt = parent.dyn_cast<const Stmt *>())
      return DynTypedNode::create(*stmt);
    if (const auto *decl = parent.dyn_cast<const Decl *>())
      return DynTypedNode::create(*decl);
    return DynTypedNode();
  }

  // Records the parent on top of the stack; false when the node was
  // already walked, since then its subtree holds no parent not yet known.
  // Every node but the unit itself has an entry once it was met.
  bool enter(const void *node) {
    if (stack.empty())
      return true;
    Parent parent = stack.back();
    auto inserted = first.try_emplace(node, parent);
    if (inserted.second)
      return true;
    if (inserted.first->second != parent) {
      llvm::SmallVector<Parent, 1> &others = more[node];
      if (!llvm::is_contained(others, parent))
        others.push_back(parent);
    }
    return false;
  }

  template <typename Walk> bool other(Walk walk) {
    stack.push_back(Parent());
    bool result = walk();
    stack.pop_back();
    return result;
  }

  std::vector<Parent> stack;
  llvm::DenseMap<const void *, Parent> first;
  llvm::DenseMap<const void *, llvm::SmallVector<Parent, 1>> more;
};

UnitIndex *UnitIndex::current = nullptr;

UnitIndex &UnitIndex::of(ASTContext &context) {
  if (current && current->context == &context)
    return *current;
  delete current;
  current = new UnitIndex(context);
  context.AddDeallocation(&forget, current);
  return *current;
}

UnitIndex::UnitIndex(ASTContext &context) : context(&context) {}

UnitIndex::~UnitIndex() = default;

void UnitIndex::forget(void *index) {
  if (current == index) {
    delete current;
    current = nullptr;
  }
}

llvm::SmallVector<DynTypedNode, 2>
UnitIndex::parentsOf(const DynTypedNode &node) {
  const void *key = node.getMemoizationData();
  if (!key || node.get<TranslationUnitDecl>())
    return {};
  if (!parents)
    parents = std::make_unique<ParentIndex>(*context);
  return parents->parentsOf(key);
}

// The answers are remembered, so that a deep nest of expressions costs one
// walk up in total rather than one per node.
bool UnitIndex::inCompilerWrittenCode(const DynTypedNode &node) {
  // C has no templates and no generated function bodies.
  if (!context->getLangOpts().CPlusPlus)
    return false;
  if (std::optional<bool> known = lookup(node))
    return *known;
  // Depth first over every parent, without recursion: nests of
  // generated code can be deeper than the call stack.
  struct Frame {
    DynTypedNode node;
    llvm::SmallVector<DynTypedNode, 2> parents;
    size_t next;
    bool result;
  };
  std::vector<Frame> stack;
  stack.push_back({node, parentsOf(node), 0, false});
  bool result = false;
  while (!stack.empty()) {
    Frame &top = stack.back();
    if (top.result || top.next == top.parents.size()) {
      result = top.result;
      remember(top.node, result);
      stack.pop_back();
      if (!stack.empty())
        stack.back().result |= result;
      continue;
    }
    DynTypedNode parent = top.parents[top.next++];
    if (isCompilerWritten(parent)) {
      top.result = true;
      continue;
    }
    if (std::optional<bool> known = lookup(parent)) {
      top.result |= *known;
      continue;
    }
    llvm::SmallVector<DynTypedNode, 2> grandParents = parentsOf(parent);
    stack.push_back({parent, std::move(grandParents), 0, false});
  }
  return result;
}

bool UnitIndex::isCompilerWritten(const DynTypedNode &node) {
  if (const auto *function = node.get<FunctionDecl>())
    return function->isImplicit() || function->isDefaulted() ||
           clang::isTemplateInstantiation(
               function->getTemplateSpecializationKind());
  if (const auto *var = node.get<VarDecl>())
    return clang::isTemplateInstantiation(var->getTemplateSpecializationKind());
  if (const auto *record = node.get<CXXRecordDecl>())
    return clang::isTemplateInstantiation(
        record->getTemplateSpecializationKind());
  return false;
}

std::optional<bool> UnitIndex::lookup(const DynTypedNode &node) const {
  const void *key = node.getMemoizationData();
  if (!key)
    return std::nullopt;
  auto found = known.find(key);
  if (found == known.end())
    return std::nullopt;
  return found->second;
}

void UnitIndex::remember(const DynTypedNode &node, bool value) {
  if (const void *key = node.getMemoizationData())
    known[key] = value;
}

llvm::SmallVector<DynTypedNode, 2> parentsOf(ASTContext &context,
                                             const DynTypedNode &node) {
  return UnitIndex::of(context).parentsOf(node);
}

} // namespace quillon
