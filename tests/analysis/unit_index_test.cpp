// The unit index must answer exactly as a plain map from each node to its
// parents would: the same parents in the same order, the same null entries
// for parents of other kinds, nothing for nodes its walk never meets; and
// it must tell what runs as written as a plain walk up that map would.
#include "analysis/operands.h"
#include "analysis/unit_index.h"
#include "collect_support.h"

#include "clang/AST/RecursiveASTVisitor.h"
#include "llvm/ADT/PointerUnion.h"
#include "llvm/ADT/STLExtras.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace clang;

namespace {

// The straightforward index: a hash map from each node to its first
// parent and a second one to its further distinct parents, filled by one
// walk that skips the subtree of a node met before.
class ReferenceParents : public RecursiveASTVisitor<ReferenceParents> {
public:
  using Base = RecursiveASTVisitor<ReferenceParents>;
  using Parent = llvm::PointerUnion<const Stmt *, const Decl *>;

  // The whole walk runs in the constructor, so the maps are complete before the first query. They
  // hold pointers into the context, which must outlive this object.
  explicit ReferenceParents(ASTContext &context) { TraverseAST(context); }

  // The visitor skips instantiations and implicit code by default. AllNodes switches both on as
  // well; if only one of the two did, nodes would be compared that the other walk never met.
  bool shouldVisitTemplateInstantiations() const { return true; }
  bool shouldVisitImplicitCode() const { return true; }

  // The link is recorded before the push, while the top of the stack is still the parent. A null
  // or already met declaration returns true, because false would end the entire walk and not just
  // skip this subtree.
  bool TraverseDecl(Decl *decl) {
    if (!decl || !enter(decl))
      return true;
    stack.push_back(decl);
    bool result = Base::TraverseDecl(decl);
    stack.pop_back();
    return result;
  }
  // Returning false makes the visitor skip the children and also the matching Post call, so
  // nothing may be pushed in that case. Only this keeps pushes and pops in pairs.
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
  // Type locations, name qualifiers, attributes and the like are not parents to report. Each
  // pushes a null entry through other(), so that what lies directly below gets a null parent
  // instead of a wrong link to the statement or declaration further up.
  bool TraverseTypeLoc(TypeLoc loc) {
    return !loc || other([&] { return Base::TraverseTypeLoc(loc); },
                         quillon::isUnevaluatedType(loc));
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

  // Gives the first parent met, then the further distinct ones in walk order. Parents met as A, B,
  // A come out as A, B. The unit and nodes that were never entered, such as type locations, give
  // an empty list, whereas a parent of another kind gives a null element.
  std::vector<Parent> parentsOf(const DynTypedNode &node) const {
    std::vector<Parent> result;
    auto found = first.find(node.getMemoizationData());
    if (found == first.end() || node.get<TranslationUnitDecl>())
      return result;
    result.push_back(found->second);
    auto further = more.find(node.getMemoizationData());
    if (further != more.end())
      result.insert(result.end(), further->second.begin(),
                    further->second.end());
    return result;
  }

  // The statement or declaration nearest above a node whose parent is of
  // another kind, each with whether decltype or typeof lies between.
  std::vector<std::pair<Parent, bool>>
  ownersOf(const DynTypedNode &node) const {
    auto found = owners.find(node.getMemoizationData());
    return found == owners.end() ? std::vector<std::pair<Parent, bool>>()
                                 : found->second;
  }

  // An entry in more is created only together with a parent put into it, so a non-empty map proves
  // that some node has at least two distinct parents.
  bool hasSeveralParents() const { return !more.empty(); }

private:
  bool enter(const void *node) {
    // Only the translation unit is entered with an empty stack. It is the root and gets no link.
    if (stack.empty())
      return true;
    Parent parent = stack.back();
    // Searches down past the null entries for the nearest statement or declaration. With a stack
    // of unit, variable, typeof, array type, the owner is the variable and the flag is true
    // because of the typeof. The search needs no bounds check, since the unit at the bottom is
    // never null.
    if (!parent) {
      bool unevaluated = false;
      size_t i = stack.size();
      while (!stack[--i])
        unevaluated = unevaluated || unevaluatedTypes[i];
      std::pair<Parent, bool> owner(stack[i], unevaluated);
      if (!llvm::is_contained(owners[node], owner))
        owners[node].push_back(owner);
    }
    // The owner is stored before this point because a node met again leaves the function below,
    // and a second owner would otherwise be lost.
    auto inserted = first.try_emplace(node, parent);
    if (inserted.second)
      return true;
    // Compares with the first parent too, so that a repeated link adds nothing. The false that
    // follows tells both callers to skip the subtree, whose links were recorded on the first
    // visit.
    if (inserted.first->second != parent &&
        !llvm::is_contained(more[node], parent))
      more[node].push_back(parent);
    return false;
  }

  template <typename Walk> bool other(Walk walk, bool unevaluated = false) {
    stack.push_back(Parent());
    // Statements and declarations grow only the stack, so the flags are brought to its size here
    // rather than pushed. Flags at their positions may be left over from earlier types, which does
    // no harm: enter() reads flags at null entries only, and each of those was written when it was
    // pushed.
    unevaluatedTypes.resize(stack.size());
    unevaluatedTypes.back() = unevaluated;
    bool result = walk();
    stack.pop_back();
    return result;
  }

  // The path from the unit to the current node, with null for each entry that is neither a
  // statement nor a declaration.
  std::vector<Parent> stack;
  // By stack position: the entry is decltype or typeof.
  std::vector<bool> unevaluatedTypes;
  // Filled only for nodes whose direct parent is null; a pair is kept once, but the same owner can
  // appear with both flags.
  llvm::DenseMap<const void *, std::vector<std::pair<Parent, bool>>> owners;
  llvm::DenseMap<const void *, Parent> first;
  llvm::DenseMap<const void *, std::vector<Parent>> more;
};

// Every node the visitor reaches, also those that no parent links to (the
// second form of an initialiser list), and the type locations of
// declarations, which have no entry.
struct AllNodes : RecursiveASTVisitor<AllNodes> {
  // Unlike ReferenceParents, this walk does not stop at a node met before, so shared nodes are
  // listed again and simply compared more than once.
  bool shouldVisitTemplateInstantiations() const { return true; }
  bool shouldVisitImplicitCode() const { return true; }
  bool VisitStmt(Stmt *stmt) {
    nodes.push_back(DynTypedNode::create(*stmt));
    return true;
  }
  bool VisitDecl(Decl *decl) {
    nodes.push_back(DynTypedNode::create(*decl));
    if (auto *declarator = dyn_cast<DeclaratorDecl>(decl))
      if (TypeSourceInfo *type = declarator->getTypeSourceInfo()) {
        nodes.push_back(DynTypedNode::create(type->getTypeLoc()));
        // Types are never entered as nodes by the reference walk either, so the expected answer
        // for them is an empty list.
        nodes.push_back(DynTypedNode::create(*type->getType().getTypePtr()));
      }
    return true;
  }
  std::vector<DynTypedNode> nodes;
};

using Answer = std::vector<std::pair<std::string, const void *>>;

// Both overloads reduce parents to kind name and address, which makes the two representations
// comparable and a mismatch readable.
Answer answerOf(llvm::ArrayRef<DynTypedNode> parents) {
  Answer answer;
  for (const DynTypedNode &parent : parents)
    answer.emplace_back(parent.getNodeKind().asStringRef().str(),
                        parent.getMemoizationData());
  return answer;
}

Answer answerOf(const std::vector<ReferenceParents::Parent> &parents) {
  Answer answer;
  for (ReferenceParents::Parent parent : parents) {
    // Stays a default node when the parent is null, which matches the empty node that clangParents
    // puts in for parents of other kinds.
    DynTypedNode node;
    if (const auto *stmt = parent.dyn_cast<const Stmt *>())
      node = DynTypedNode::create(*stmt);
    else if (const auto *decl = parent.dyn_cast<const Decl *>())
      node = DynTypedNode::create(*decl);
    answer.emplace_back(node.getNodeKind().asStringRef().str(),
                        node.getMemoizationData());
  }
  return answer;
}

// Clang's own parent map, with the parents of other kinds as one null entry
// where the first of them stands.
std::vector<DynTypedNode> clangParents(ASTContext &context,
                                       const DynTypedNode &node) {
  std::vector<DynTypedNode> parents;
  // Parents in the order type location, statement, attribute become null, statement: the first of
  // another kind leaves a null entry and later ones are dropped, as enter() does by refusing
  // duplicates.
  bool other = false;
  for (const DynTypedNode &parent : context.getParents(node)) {
    if (parent.get<Stmt>() || parent.get<Decl>()) {
      parents.push_back(parent);
    } else if (!other) {
      parents.push_back(DynTypedNode());
      other = true;
    }
  }
  return parents;
}

// True for implicit and defaulted functions and for instantiated functions, variables and classes.
// An explicit specialisation does not count, since its body stands in the source.
bool isCompilerWritten(const DynTypedNode &node) {
  if (const auto *function = node.get<FunctionDecl>())
    return function->isImplicit() || function->isDefaulted() ||
           isTemplateInstantiation(function->getTemplateSpecializationKind());
  if (const auto *var = node.get<VarDecl>())
    return isTemplateInstantiation(var->getTemplateSpecializationKind());
  if (const auto *record = node.get<CXXRecordDecl>())
    return isTemplateInstantiation(record->getTemplateSpecializationKind());
  return false;
}

// The parent must not be null. Callers skip null parents first, and owners are never null.
DynTypedNode nodeOf(ReferenceParents::Parent parent) {
  if (const auto *stmt = parent.dyn_cast<const Stmt *>())
    return DynTypedNode::create(*stmt);
  return DynTypedNode::create(*parent.get<const Decl *>());
}

// Whether some chain of parents (or of owners past a type) reaches the unit
// without passing code the compiler wrote or an unevaluated operand.
bool referenceLeadsToUnit(const ReferenceParents &reference,
                          const ASTContext &context, const DynTypedNode &node) {
  // Searches upwards depth first and stops at the first chain that gets through. A node shared by
  // a template and its instance thus counts as soon as the chain through the template is free.
  // Nothing is cached, so common ancestors are walked again for each node.
  std::vector<ReferenceParents::Parent> parents = reference.parentsOf(node);
  auto owners = reference.ownersOf(node);
  // Nothing above means the top was reached, which ends the recursion. A node the walk never
  // entered gives the same answer.
  if (parents.empty() && owners.empty())
    return true;
  for (ReferenceParents::Parent parent : parents) {
    // A null parent says only that something of another kind lies between; the loop over the
    // owners follows that chain.
    if (!parent)
      continue;
    DynTypedNode up = nodeOf(parent);
    const auto *stmt = up.get<Stmt>();
    // The tests look at the step from node to parent, so an instantiated function is not ruled out
    // by itself, but what lies below it is. In sizeof(x > 0) the comparison loses its chain here,
    // because its parent does not evaluate it.
    if (isCompilerWritten(up) ||
        (stmt &&
         (quillon::isUnevaluatedOperand(context, stmt, node.get<Stmt>()) ||
          quillon::isAddedByCompiler(stmt, node.get<Stmt>()))))
      continue;
    if (referenceLeadsToUnit(reference, context, up))
      return true;
  }
  // For int vla[a + b] the sum has the variable as owner without the flag, so the chain goes on.
  // In typeof(a + b > 0) z the flag is set and the chain ends.
  for (const auto &[owner, unevaluated] : owners) {
    DynTypedNode up = nodeOf(owner);
    if (!unevaluated && !isCompilerWritten(up) &&
        referenceLeadsToUnit(reference, context, up))
      return true;
  }
  return false;
}

// Only the node itself is tested for being a promise call; the way up does not repeat that test
// for its ancestors.
bool referenceRuns(const ReferenceParents &reference, const ASTContext &context,
                   const DynTypedNode &node) {
  const auto *stmt = node.get<Stmt>();
  return !(stmt && quillon::isPromiseCall(stmt)) &&
         referenceLeadsToUnit(reference, context, node);
}

// With cxx false the code is parsed as C. The arguments are passed on to the parser, for instance
// to choose the language standard.
struct Fixture {
  const char *name;
  bool cxx;
  std::vector<std::string> args;
  std::string code;
};

// GoogleTest prints the parameter into ctest's test names.
void PrintTo(const Fixture &fixture, std::ostream *out) {
  *out << fixture.name;
}

// A table with nested and designated initialisers whose AST takes a few
// megabytes, so that the nodes lie far apart in memory.
std::string bigTable() {
  std::string code = "struct In { int a, b; };\n"
                     "struct Row { const char *s; struct In in[2]; int k; };\n"
                     "int f(int x, int v) {\nstruct Row rows[] = {\n";
  // Row 0 reads {"r0", {{0, v > 0}, {.b = v ? v : 0}}, .k = sizeof(int[1])}. The + 1 keeps the
  // array bound from being zero in that row.
  for (int i = 0; i < 2000; ++i)
    code += "  {\"r" + std::to_string(i) + "\", {{" + std::to_string(i) +
            ", v > " + std::to_string(i) +
            "}, {.b = v ? v : " + std::to_string(i) + "}}, .k = sizeof(int[" +
            std::to_string(i + 1) + "])},\n";
  code += "};\n  int s = 0;\n";
  // The 300 fixed indices stay below the 2000 rows, so no constant index lies outside the table.
  for (int i = 0; i < 300; ++i)
    code += "  if (x > " + std::to_string(i) + " && rows[" + std::to_string(i) +
            "].k) s += rows[x].in[1].b;\n";
  code += "  return s;\n}\n";
  return code;
}

// The snippets put conditions where parent links are unusual: in nested initialisers, array
// bounds, attributes, default arguments, instantiations, unevaluated operands and coroutine
// bodies. A new one must parse without errors, have over 100 nodes with parents and contain at
// least one node with several parents, or the test fails.
const Fixture fixtures[] = {
    {"CNestedDesignatedInitialisers", false, {}, R"(
struct P { int x, y; };
struct Q { struct P p[3]; int n; union { int i; float f; } u; };
struct Q fixed[] = {{{{1, 2}, [2] = {.y = 2}}, .n = 3}, [2].u.f = 1.5f};
int use(int v, int w) {
  struct Q q[] = {{{{1, v < w}, [2] = {.y = 2}}, .n = 3, .u.f = 1.5f},
                  [3] = {.p[1].x = v && w, {{4}}}};
  int arr[10] = {[1 ... 3] = 7, [5] = v ? 1 : 2};
  struct P *cp = &(struct P){.x = v || w};
  return q[0].n + arr[1] + cp->x + fixed[1].n;
}
)"},
    {"CStatementExpressionsAndGnuExtensions", false, {}, R"(
void g(int *);
int f(int a, int b) {
  int m = ({ int t = a > b ? a : b; t + 1; });
  int e = a ?: b;
  int k = _Generic(a, int: a < b, default: 0) + _Generic(b + 0, long: 1, default: 2);
  typeof(a + b > 0) z = sizeof(int[a > 0 ? a : 1]);
  typeof(int[b > 2 ? 3 : 4]) arr;
  int vla[a + b];
  __attribute__((aligned(sizeof(long) > 4 ? 16 : 8))) char buf[4];
  __attribute__((cleanup(g))) int c = 0;
  switch (m) { case 1 ... 3: return e; default: break; }
  return m + e + k + z + arr[0] + vla[0] + buf[0] + c + __builtin_choose_expr(1, a, b);
}
)"},
    {"CLargeTable", false, {}, bigTable()},
    {"CxxTemplatesLambdasDefaults", true, {"-std=c++20"}, R"(
#include <initializer_list>
struct In { int a, b; };
struct Out { In in[2]; int c; };
int v, w;
Out table[] = {{{{1, v < w}, {.b = 2}}, 3}, {{1, 2, 3, 4}, 5}};
bool g(bool b = v < w && w > 0);
template <class T> bool vt = sizeof(T) > v;
template <class T> T twice(T t) { return t + t; }
struct S { bool f = g(); S() {} S(int) {} S(long x) : f(x > 0) {} };
template <bool B> int k() { return B; }
int kk = k<(1 < 2)>() + k<sizeof(int) < 2>();
alignas(sizeof(int) > 2 ? 8 : 4) char buf[2];
__attribute__((aligned(sizeof(long) > 4 ? 8 : 4))) char buf2;
template <class T> struct W {
  T t{};
  bool on(T x = T()) const { return x > t || t < x; }
  template <class U> auto map(U u) { return [=](auto z) { return u(t) + z; }; }
};
struct E { int x; bool operator==(const E &) const = default; };
template <class... T> auto sum(T... t) { return (t + ... + 0); }
template <class T> concept Small = sizeof(T) < 8;
template <Small T> T id(T t) { if constexpr (sizeof(T) > 2) return t; else return t + 1; }
[[nodiscard]] int h(int n) {
  int arr[n > 0 ? n : 1];
  int s = 0;
  for (int x : {1, 2, 3}) s += x > 1;
  auto l = [&, n](int y) { return y < n; };
  W<int> wi; W<long> wl;
  auto m = wi.map([](int q) { return q * 2; });
  auto [p, q] = In{1, 2};
  E e1{1}, e2{2};
  try { s += sum(1, 2L, 3.0) > 0; } catch (...) { throw; }
  int *np = new int[n > 2 ? n : 2]{1, 2};
  delete[] np;
  return l(s) + g() + g(true) + vt<int> + vt<long> + twice(2) + wi.on() +
         wl.on(3) + m(1) + p + q + (e1 == e2) + id(1) + id('c') +
         (int)twice(2.0) + sizeof(arr) + decltype(n < 1)(1);
}
)"},
    {"CxxUnevaluatedOperandsAndCoroutines", true, {"-std=c++20"}, R"(
#include <coroutine>
#include <typeinfo>
int x, y;
struct Poly { virtual ~Poly(); };
struct S { ~S() {} int a = x > 0 && y > 0 ? 1 : 2; };
template <class T> struct W { static bool ok(T a) { return a > 0 || a < -9; } };
template <class A, class B>
auto pick(A a, B b) -> decltype(W<A>::ok(a) ? a : b) { return a < b ? a : b; }
struct G {
  struct promise_type {
    G get_return_object() { return {}; }
    std::suspend_never initial_suspend() { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    std::suspend_never yield_value(bool) { return {}; }
    void return_value(bool) {}
    void unhandled_exception() {}
  };
};
template <class T> G tco(T a) { co_yield W<T>::ok(a) && a > 0; co_return a < 0; }
G co(int a) {
  co_yield a > 0 || x > 0;
  co_return x < y;
}
template <class T> concept Ordered = requires(T a) { a < a ? a : a; };
int use(Poly &p, int n) {
  S s;
  int vla[n > 0 ? n : 1];
  decltype(x < y ? x + 1 : y) d = sizeof(x > 0 && y > 0) + alignof(decltype(W<int>::ok(1)));
  bool e = noexcept(W<long>::ok(x > 0 ? 1 : 2));
  const auto &t1 = typeid(x > 0 ? x : y);
  const auto &t2 = typeid(x > 0 ? p : p);
  tco(1); co(2);
  return s.a + pick(1, 2) + pick(1L, 2) + d + e + (&t1 == &t2) + sizeof(vla) +
         Ordered<int> + sizeof(int[x > 0 ? 2 : 3]);
}
)"},
};

class UnitIndexAnswers : public ::testing::TestWithParam<Fixture> {};

TEST_P(UnitIndexAnswers, SameAsAPlainMap) {
  const Fixture &fixture = GetParam();
  // Owns the context and all nodes, so it has to live as long as the reference, the node list and
  // the index.
  auto ast = collectsupport::parse(fixture.code, fixture.cxx, fixture.args);
  ASSERT_TRUE(ast);
  ASTContext &context = ast->getASTContext();
  // After an error the tree may be incomplete, and comparing the answers would prove little.
  ASSERT_FALSE(context.getDiagnostics().hasErrorOccurred());
  ReferenceParents reference(context);
  AllNodes all;
  all.TraverseAST(context);
  ASSERT_GT(all.nodes.size(), 100u);
  quillon::UnitIndex &index = quillon::UnitIndex::of(context);
  size_t withParents = 0;
  for (const DynTypedNode &node : all.nodes) {
    Answer expected = answerOf(reference.parentsOf(node));
    // Adds 1 for each node with an answer; a list holding only a null entry counts too.
    withParents += !expected.empty();
    // A failed EXPECT does not end the loop, so one run reports each node that differs, with its
    // kind.
    EXPECT_EQ(answerOf(quillon::parentsOf(context, node)), expected)
        << node.getNodeKind().asStringRef().str();
    // The index answers for statements and declarations only.
    if (node.get<Stmt>() || node.get<Decl>())
      EXPECT_EQ(answerOf(clangParents(context, node)), expected)
          << node.getNodeKind().asStringRef().str();
    // Types and type locations are left out, since the question whether something runs is put for
    // statements and declarations only.
    if (node.get<Stmt>() || node.get<Decl>())
      EXPECT_EQ(index.runsAsWritten(node),
                referenceRuns(reference, context, node))
          << node.getNodeKind().asStringRef().str();
  }
  // The fixtures exercise nodes with and without parents, and shared ones.
  EXPECT_GT(withParents, 100u);
  // At least one node has to lack parents, which the unit itself already ensures.
  EXPECT_LT(withParents, all.nodes.size());
  EXPECT_TRUE(reference.hasSeveralParents());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, UnitIndexAnswers,
                         ::testing::ValuesIn(fixtures),
                         [](const ::testing::TestParamInfo<Fixture> &info) {
                           // GoogleTest allows only letters, digits and underscores in this name
                           // and needs it to be unique within the suite, which restricts what a
                           // fixture may be called.
                           return std::string(info.param.name);
                         });

} // namespace
