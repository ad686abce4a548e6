// What the matchers and the collectors ask about the nodes of one unit:
// their parents, and whether they run as the programmer wrote them.
#ifndef QUILLON_ANALYSIS_UNIT_INDEX_H
#define QUILLON_ANALYSIS_UNIT_INDEX_H

#include "clang/AST/ASTContext.h"
#include "clang/AST/ASTTypeTraits.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quillon {

class ParentIndex;

// Built on first use and freed with the unit's AST context.
class UnitIndex {
public:
  static UnitIndex &of(clang::ASTContext &context);
  ~UnitIndex();

  llvm::SmallVector<clang::DynTypedNode, 2>
  parentsOf(const clang::DynTypedNode &node);

  // Whether a node can run as the programmer wrote it: some chain of
  // parents leads from it to the unit without passing code the compiler
  // wrote (an instantiated template, an implicit or defaulted function, the
  // parts it adds to a coroutine) or an operand that is never evaluated
  // (sizeof, decltype, noexcept ...). An expression written once and used
  // in several places (a default argument, a default member initialiser)
  // runs when one of them does.
  bool runsAsWritten(const clang::DynTypedNode &node);

  // The variable whose initialiser the node is, when it is a list that only
  // passes its one element on to a scalar (initialisingValue); else null.
  const clang::VarDecl *variableOfScalarList(const clang::DynTypedNode &node);

  // Dense numbers, below nodeCount(), of the statements and declarations
  // the index met; none for other nodes. Sets of nodes kept by number
  // cost far fewer pages than hash tables of pointers.
  std::optional<uint32_t> numberOf(const clang::Stmt *node);
  uint32_t nodeCount();

private:
  // One step up from a node: to a parent, or past a type to the statement
  // or declaration that holds it.
  struct Way {
    clang::DynTypedNode parent;
    bool throughType;
    bool unevaluated;
  };

  explicit UnitIndex(clang::ASTContext &context);
  static void forget(void *index);
  static bool isCompilerWritten(const clang::DynTypedNode &node);
  // Whether some way up from the node reaches the unit.
  bool leadsToUnit(const clang::DynTypedNode &node);
  llvm::SmallVector<Way, 2> waysUp(const clang::DynTypedNode &node);
  bool leadsUp(const Way &way, const clang::DynTypedNode &child) const;
  ParentIndex &index();
  std::optional<bool> lookup(const clang::DynTypedNode &node);
  void remember(const clang::DynTypedNode &node, bool value);

  static UnitIndex *current;
  clang::ASTContext *context;
  std::unique_ptr<ParentIndex> parents;
  // The answers of leadsToUnit by node number, and for nodes
  // the index has no number for.
  std::vector<uint8_t> knownByNumber;
  llvm::DenseMap<const void *, bool> known;
  // The depth-first walk of leadsToUnit: a node, its ways up, the next one
  // to follow, and whether one of those followed leads to the unit. Kept
  // between walks, so that its room is allocated once.
  struct Frame {
    clang::DynTypedNode node;
    llvm::SmallVector<Way, 2> ways;
    size_t next;
    bool runs;
  };
  std::vector<Frame> walk;
};

// The expression whose value a variable of the type takes from its
// initialiser: the initialiser itself, or the element of a one-element list
// that initialises a scalar (a && b in bool f{a && b}), whose braces only
// pass the value on.
const clang::Expr *initialisingValue(clang::QualType type,
                                     const clang::Expr *init);

// The parents of a statement or declaration, as ASTContext::getParents gives
// them, from the index the matchers use: asking costs no second parent map.
llvm::SmallVector<clang::DynTypedNode, 2>
parentsOf(clang::ASTContext &context, const clang::DynTypedNode &node);

} // namespace quillon

#endif
