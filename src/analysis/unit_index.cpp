#include "analysis/unit_index.h"

#include "analysis/operands.h"

#include "clang/AST/RecursiveASTVisitor.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/bit.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quillon {

using namespace clang;

namespace {

// Dense numbers for a set of node addresses: one bit per 8-byte slot of each
// 4 KiB page that holds a node, and the count of nodes before each word of
// bits. Statements and declarations are 8-byte aligned and larger than
// 8 bytes, so no two share a slot. Far smaller than a hash table of pointers
// (whose fresh pages cost more than filling them). A page is found through
// a table per 4 MiB region of addresses; since the nodes of a unit lie in a
// few large blocks, there are few regions, and most look-ups hit the page
// of the one before anyway.
class NodeNumbers {
public:
  static constexpr uint32_t None = ~0u;

  // Room for the pages of about this many bytes of nodes.
  explicit NodeNumbers(size_t bytes) { pages.reserve(bytes / PageSize + 64); }

  // False when the node was there already.
  bool insert(const void *node) {
    uintptr_t address = reinterpret_cast<uintptr_t>(node);
    Page *page = find(address);
    if (!page) {
      uint32_t *entry = pageEntry(address, true);
      pages.emplace_back();
      *entry = pages.size();
      remember(address, pages.size() - 1);
      page = &pages.back();
    }
    uint64_t &word = page->words[wordOf(address)];
    uint64_t bit = uint64_t(1) << bitOf(address);
    if (word & bit)
      return false;
    word |= bit;
    return true;
  }

  // Numbers the nodes 0 to size() - 1; no inserts after.
  void seal() {
    uint32_t count = 0;
    for (Page &page : pages)
      for (unsigned i = 0; i != WordsPerPage; ++i) {
        page.before[i] = count;
        count += llvm::popcount(page.words[i]);
      }
    total = count;
  }

  uint32_t size() const { return total; }

  // None for an address that was never inserted.
  uint32_t numberOf(const void *node) {
    uintptr_t address = reinterpret_cast<uintptr_t>(node);
    if (address & (SlotSize - 1))
      return None;
    const Page *page = find(address);
    if (!page)
      return None;
    unsigned w = wordOf(address);
    uint64_t below = (uint64_t(1) << bitOf(address)) - 1;
    uint64_t word = page->words[w];
    if (!(word & (below + 1)))
      return None;
    return page->before[w] + llvm::popcount(word & below);
  }

private:
  static constexpr unsigned PageShift = 12, RegionShift = 22;
  static constexpr size_t PageSize = size_t(1) << PageShift;
  static constexpr unsigned PagesPerRegion = 1u << (RegionShift - PageShift);
  static constexpr uintptr_t SlotSize = 8;
  static constexpr unsigned WordsPerPage = PageSize / SlotSize / 64;
  struct Page {
    uint64_t words[WordsPerPage] = {};
    uint32_t before[WordsPerPage] = {};
  };

  static unsigned wordOf(uintptr_t address) {
    return (address >> 9) & (WordsPerPage - 1);
  }
  static unsigned bitOf(uintptr_t address) { return (address >> 3) & 63; }

  Page *find(uintptr_t address) {
    if (address >> PageShift == lastPage)
      return &pages[lastIndex];
    uint32_t *entry = pageEntry(address, false);
    if (!entry || !*entry)
      return nullptr;
    remember(address, *entry - 1);
    return &pages[*entry - 1];
  }

  void remember(uintptr_t address, uint32_t index) {
    lastPage = address >> PageShift;
    lastIndex = index;
  }

  // The page's entry in its region's table: 0 for no page, else the
  // page's index plus one. Null for a region without a table, unless add.
  uint32_t *pageEntry(uintptr_t address, bool add) {
    uintptr_t region = address >> RegionShift;
    if (region != lastRegion) {
      auto found = regions.find(region);
      if (found == regions.end()) {
        if (!add)
          return nullptr;
        found = regions.try_emplace(region, tables.size()).first;
        tables.push_back(std::make_unique<uint32_t[]>(PagesPerRegion));
      }
      lastRegion = region;
      lastTable = tables[found->second].get();
    }
    return &lastTable[(address >> PageShift) & (PagesPerRegion - 1)];
  }

  llvm::DenseMap<uintptr_t, uint32_t> regions;
  std::vector<std::unique_ptr<uint32_t[]>> tables;
  std::vector<Page> pages;
  uintptr_t lastPage = ~uintptr_t(0);
  uint32_t lastIndex = 0;
  uintptr_t lastRegion = ~uintptr_t(0);
  uint32_t *lastTable = nullptr;
  uint32_t total = 0;
};

static_assert(alignof(Stmt) >= 8 && alignof(Decl) >= 8,
              "node numbers give each node an 8-byte slot");

} // namespace

// The parents of every statement and declaration of a unit, as Clang's
// parent map holds them for these nodes: each distinct parent once, in the
// order the traversal (template instantiations and implicit code included)
// first meets them; a parent that is neither a statement nor a declaration
// (a type location, an attribute ...) is kept as a null entry. Unlike the
// parent map it walks a subtree once even where the AST shares it (the
// syntactic and semantic forms of nested initialiser lists, a default
// argument at each call), so its cost grows with the unit and not with the
// nesting depth of such lists.
//
// Two walks: the first only numbers the nodes, so that the second can keep
// each node's parent in one word of an array of the right size.
class ParentIndex : public RecursiveASTVisitor<ParentIndex> {
public:
  using Base = RecursiveASTVisitor<ParentIndex>;

  explicit ParentIndex(ASTContext &context)
      : numbers(context.getASTAllocatedMemory()) {
    TraverseAST(context);
    numbers.seal();
    parents.assign(numbers.size(), Unknown);
    linkParent.reserve(2 * metAgain);
    linkNext.reserve(2 * metAgain);
    numbering = false;
    TraverseAST(context);
  }

  bool shouldVisitTemplateInstantiations() const { return true; }
  bool shouldVisitImplicitCode() const { return true; }

  bool TraverseDecl(Decl *decl) {
    if (!decl)
      return true;
    if (!enter(decl))
      return true;
    stack.push_back(reinterpret_cast<uintptr_t>(decl) | DeclTag);
    bool result = Base::TraverseDecl(decl);
    stack.pop_back();
    return result;
  }
  bool dataTraverseStmtPre(Stmt *stmt) {
    if (!enter(stmt))
      return false;
    stack.push_back(reinterpret_cast<uintptr_t>(stmt));
    return true;
  }
  bool dataTraverseStmtPost(Stmt *) {
    stack.pop_back();
    return true;
  }
  // The other kinds of node that the parent map records as parents.
  bool TraverseTypeLoc(TypeLoc loc) {
    return !loc || other([&] { return Base::TraverseTypeLoc(loc); },
                         isUnevaluatedType(loc) ? UnevaluatedOther : Other);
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

  // NodeNumbers::None for a node the walk never met.
  uint32_t numberOf(const void *node) { return numbers.numberOf(node); }
  uint32_t size() const { return numbers.size(); }

  // The nearest statements or declarations above a node whose parent is a
  // type (or another kind of node), each with whether an unevaluated type
  // (decltype, typeof) lies between.
  llvm::SmallVector<std::pair<DynTypedNode, bool>, 1>
  ownersThroughTypes(const void *node) const {
    llvm::SmallVector<std::pair<DynTypedNode, bool>, 1> result;
    auto found = throughTypes.find(node);
    if (found != throughTypes.end())
      for (uintptr_t owner : found->second)
        result.emplace_back(nodeOf(owner & ~UnevaluatedFlag),
                            owner & UnevaluatedFlag);
    return result;
  }

  llvm::SmallVector<DynTypedNode, 2> parentsOf(const void *node) {
    llvm::SmallVector<DynTypedNode, 2> result;
    uint32_t number = numbers.numberOf(node);
    uintptr_t entry = Unknown;
    if (number != NodeNumbers::None)
      entry = parents[number];
    else if (!late.empty())
      entry = late.lookup(node);
    if (entry == Unknown)
      return result;
    if ((entry & TagMask) != ListTag) {
      result.push_back(nodeOf(entry));
      return result;
    }
    for (uint32_t link = entry >> 2; link != End; link = linkNext[link])
      result.push_back(nodeOf(linkParent[link]));
    return result;
  }

private:
  // A parent in one word: a statement's address, a declaration's address
  // with DeclTag, Other for any other kind of node; in the array also
  // the start of a list in links, for a node with several parents.
  static constexpr uintptr_t DeclTag = 1, Other = 2, ListTag = 3, TagMask = 3,
                             Unknown = 0;
  // On the stack: a type whose expressions are never evaluated. With an
  // owner: an unevaluated type lies between it and the node.
  static constexpr uintptr_t UnevaluatedFlag = 4,
                             UnevaluatedOther = Other | UnevaluatedFlag;
  static constexpr uint32_t End = ~0u;

  static DynTypedNode nodeOf(uintptr_t parent) {
    if (parent == Other)
      return DynTypedNode();
    if (parent & DeclTag)
      return DynTypedNode::create(
          *reinterpret_cast<const Decl *>(parent & ~TagMask));
    return DynTypedNode::create(*reinterpret_cast<const Stmt *>(parent));
  }

  // Records the parent on top of the stack; false when the node was
  // already walked, since then its subtree holds no parent not yet known.
  // Every node but the unit itself has an entry once it was met.
  bool enter(const void *node) {
    if (stack.empty())
      return true;
    if (numbering) {
      if (numbers.insert(node))
        return true;
      ++metAgain;
      return false;
    }
    uintptr_t parent = stack.back();
    if ((parent & TagMask) == Other) {
      noteOwner(node);
      parent = Other;
    }
    uint32_t number = numbers.numberOf(node);
    uintptr_t &entry =
        number != NodeNumbers::None ? parents[number] : late[node];
    if (entry == Unknown) {
      entry = parent;
      return true;
    }
    addParent(entry, parent);
    return false;
  }

  void addParent(uintptr_t &entry, uintptr_t parent) {
    if ((entry & TagMask) != ListTag) {
      if (entry == parent)
        return;
      uint32_t start = linkParent.size();
      addLink(entry);
      linkNext.back() = start + 1;
      addLink(parent);
      entry = (uintptr_t(start) << 2) | ListTag;
      return;
    }
    uint32_t link = entry >> 2;
    while (linkParent[link] != parent) {
      if (linkNext[link] == End) {
        linkNext[link] = linkParent.size();
        addLink(parent);
        return;
      }
      link = linkNext[link];
    }
  }

  void addLink(uintptr_t parent) {
    linkParent.push_back(parent);
    linkNext.push_back(End);
  }

  // The owner is the nearest statement or declaration on the stack.
  void noteOwner(const void *node) {
    uintptr_t flag = 0;
    auto entry = stack.rbegin();
    for (; entry != stack.rend() && (*entry & TagMask) == Other; ++entry)
      flag |= *entry & UnevaluatedFlag;
    if (entry == stack.rend())
      return;
    llvm::SmallVector<uintptr_t, 1> &owners = throughTypes[node];
    if (!llvm::is_contained(owners, *entry | flag))
      owners.push_back(*entry | flag);
  }

  template <typename Walk> bool other(Walk walk, uintptr_t kind = Other) {
    stack.push_back(kind);
    bool result = walk();
    stack.pop_back();
    return result;
  }

  bool numbering = true;
  std::vector<uintptr_t> stack;
  NodeNumbers numbers;
  std::vector<uintptr_t> parents;
  // Nodes that only the second walk meets: an external AST source may
  // load them while the first walk runs.
  llvm::DenseMap<const void *, uintptr_t> late;
  // The lists of nodes with several parents, as parallel arrays (no
  // padding); each node met again adds at most two entries.
  std::vector<uintptr_t> linkParent;
  std::vector<uint32_t> linkNext;
  size_t metAgain = 0;
  // The owners of the nodes whose parent is of another kind.
  llvm::DenseMap<const void *, llvm::SmallVector<uintptr_t, 1>> throughTypes;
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

ParentIndex &UnitIndex::index() {
  if (!parents)
    parents = std::make_unique<ParentIndex>(*context);
  return *parents;
}

llvm::SmallVector<DynTypedNode, 2>
UnitIndex::parentsOf(const DynTypedNode &node) {
  // No kind check needed: only statements and declarations have numbers
  // (the unit itself none), and no other node shares an address with one.
  const void *key = node.getMemoizationData();
  if (!key)
    return {};
  return index().parentsOf(key);
}

const VarDecl *UnitIndex::variableOfScalarList(const DynTypedNode &node) {
  const auto *stmt = node.get<Stmt>();
  const auto *list = dyn_cast_or_null<InitListExpr>(stmt);
  if (!list || list->getNumInits() != 1)
    return nullptr;
  for (const DynTypedNode &parent : parentsOf(node)) {
    const auto *var = parent.get<VarDecl>();
    if (var && var->getInit() == list &&
        initialisingValue(var->getType(), list) != list)
      return var;
  }
  return nullptr;
}

std::optional<uint32_t> UnitIndex::numberOf(const Stmt *node) {
  uint32_t number = index().numberOf(node);
  if (number == NodeNumbers::None)
    return std::nullopt;
  return number;
}

uint32_t UnitIndex::nodeCount() { return index().size(); }

llvm::SmallVector<UnitIndex::Way, 2>
UnitIndex::waysUp(const DynTypedNode &node) {
  llvm::SmallVector<Way, 2> ways;
  const void *key = node.getMemoizationData();
  if (!key)
    return ways;
  // A parent of another kind is passed over: the owner stands for it.
  for (const DynTypedNode &parent : index().parentsOf(key))
    if (parent.getMemoizationData())
      ways.push_back({parent, false, false});
  for (const auto &[owner, unevaluated] : index().ownersThroughTypes(key))
    ways.push_back({owner, true, unevaluated});
  return ways;
}

bool UnitIndex::leadsUp(const Way &way, const DynTypedNode &child) const {
  if (way.unevaluated || isCompilerWritten(way.parent))
    return false;
  const auto *parent = way.parent.get<Stmt>();
  if (way.throughType || !parent)
    return true;
  const auto *stmt = child.get<Stmt>();
  return !isUnevaluatedOperand(*context, parent, stmt) &&
         !isAddedByCompiler(parent, stmt) && !usesInstantiatedCopy(parent);
}

bool UnitIndex::runsAsWritten(const DynTypedNode &node) {
  const auto *stmt = node.get<Stmt>();
  return !(stmt && isPromiseCall(stmt)) && leadsToUnit(node);
}

// The answers are remembered, so that a deep nest of expressions costs one
// walk up in total rather than one per node.
bool UnitIndex::leadsToUnit(const DynTypedNode &node) {
  if (std::optional<bool> known = lookup(node))
    return *known;
  // Most nodes are asked for after their parents: the answer is then the
  // one the walk below gives at its first step, without a stack.
  llvm::SmallVector<Way, 2> ways = waysUp(node);
  bool allKnown = !ways.empty();
  for (const Way &way : ways) {
    if (!leadsUp(way, node))
      continue;
    std::optional<bool> known = lookup(way.parent);
    if (!known) {
      allKnown = false;
      break;
    }
    if (*known) {
      remember(node, true);
      return true;
    }
  }
  if (allKnown) {
    remember(node, false);
    return false;
  }
  // Depth first over every way up, without recursion: nests of generated
  // code can be deeper than the call stack. A node counts as no while its
  // ways are followed, so that no way runs in a circle.
  std::vector<Frame> &stack = walk;
  stack.clear();
  auto push = [&](const DynTypedNode &at, llvm::SmallVector<Way, 2> &&ways) {
    remember(at, false);
    // The unit itself, or a node the index never met.
    bool top = ways.empty();
    stack.push_back({at, std::move(ways), 0, top});
  };
  push(node, std::move(ways));
  bool runs = false;
  while (!stack.empty()) {
    Frame &top = stack.back();
    if (top.runs || top.next == top.ways.size()) {
      runs = top.runs;
      remember(top.node, runs);
      stack.pop_back();
      if (!stack.empty())
        stack.back().runs |= runs;
      continue;
    }
    const Way &way = top.ways[top.next++];
    if (!leadsUp(way, top.node))
      continue;
    if (std::optional<bool> known = lookup(way.parent)) {
      top.runs |= *known;
      continue;
    }
    push(way.parent, waysUp(way.parent));
  }
  return runs;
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

// Kept by node number, one byte each (0 unknown, 1 no, 2 yes), and in a
// map for nodes the index never met.
std::optional<bool> UnitIndex::lookup(const DynTypedNode &node) {
  const void *key = node.getMemoizationData();
  if (!key)
    return std::nullopt;
  uint32_t number = index().numberOf(key);
  if (number != NodeNumbers::None) {
    if (number >= knownByNumber.size() || !knownByNumber[number])
      return std::nullopt;
    return knownByNumber[number] == 2;
  }
  auto found = known.find(key);
  if (found == known.end())
    return std::nullopt;
  return found->second;
}

void UnitIndex::remember(const DynTypedNode &node, bool value) {
  const void *key = node.getMemoizationData();
  if (!key)
    return;
  uint32_t number = index().numberOf(key);
  if (number == NodeNumbers::None) {
    known[key] = value;
    return;
  }
  if (knownByNumber.empty())
    knownByNumber.resize(index().size());
  knownByNumber[number] = value ? 2 : 1;
}

const Expr *initialisingValue(QualType type, const Expr *init) {
  const auto *list = dyn_cast_or_null<InitListExpr>(init);
  if (!list || list->getNumInits() != 1 || type.isNull() ||
      !type->isScalarType())
    return init;
  return list->getInit(0);
}

llvm::SmallVector<DynTypedNode, 2> parentsOf(ASTContext &context,
                                             const DynTypedNode &node) {
  return UnitIndex::of(context).parentsOf(node);
}

} // namespace quillon
