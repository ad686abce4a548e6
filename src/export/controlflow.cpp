/*
 * Turns the basic blocks of one function into a flat list of condition nodes linked by their true
 * and false outcomes, and writes that list as JSON. FlowExporter works in three steps that must
 * run in this order: buildNodes gives every block a run of positions and links the nodes,
 * removeUnlinked drops the nodes tied to no condition and renumbers the rest, and write emits what
 * is left. While nodes are made, BlockResolver leads each link that leaves a block past blocks
 * that evaluate nothing. Links stay block ids or places inside a block until all start positions
 * are known, then become plain positions with -1 for none.
 */
#include "export/controlflow.h"

#include "llvm/ADT/Twine.h"
#include "llvm/Support/ErrorHandling.h"

#include <cstdint>
#include <vector>

namespace quillon {

namespace {

// A block not marked visited counts as empty even when it holds statements: resolving passes
// through it and nodeCountOf gives it no positions.
bool hasContent(const CfgBlockRecord &block) {
  return block.visited && (!block.statements.empty() || block.decision >= 0);
}

// Passes blocks without content. Each resolution visits a block at most
// once; the marks of earlier resolutions are told apart by a stamp.
class BlockResolver {
public:
  // Keeps the pointer, so the blocks must outlive the resolver. There must be count records, the
  // one with id i at offset i.
  BlockResolver(const CfgBlockRecord *blocks, int32_t count)
      : blocks(blocks), count(count), passedIn(count, 0) {}

  bool valid(int32_t id) const { return id >= 0 && id < count; }

  int32_t resolve(int32_t id, bool preferFirst) {
    if (id < 0)
      return id;
    // An id at or above count becomes -1, whereas a negative one has already gone back unchanged.
    if (!valid(id))
      return -1;
    // Raised before use, so the initial zeros in passedIn match no walk and the array needs no
    // clearing between calls.
    ++stamp;
    // The two directions can part at an empty block with two successors, so each has its own table
    // of answers.
    std::vector<int32_t> &known = resolved[preferFirst ? 0 : 1];
    path.clear();
    while (true) {
      const CfgBlockRecord &block = blocks[id];
      if (hasContent(block))
        return remember(known, id);
      // Returned without remember, so no block on the path gets a stored answer.
      if (passedIn[id] == stamp)
        return id; // a cycle of empty blocks: its answer depends on the start
      if (!known.empty() && known[id] != unknown)
        return remember(known, known[id]);
      passedIn[id] = stamp;
      path.push_back(id);
      if (block.successors.empty())
        return remember(known, -1);
      // For an empty block with successors 4 and 7, preferFirst goes on to 4 and its opposite to
      // 7; a single successor is taken in both directions.
      int32_t next = preferFirst || block.successors.size() == 1
                         ? block.successors[0]
                         : block.successors[1];
      if (!valid(next))
        return remember(known, -1);
      id = next;
    }
  }

private:
  // -1 is a real answer (the way leads to no block), so the mark for an unresolved block has to
  // differ from it.
  static constexpr int32_t unknown = -2;

  // Every empty block passed on the way leads to the same answer, so chains
  // that many branches run into (the joins of nested conditionals) are
  // walked once.
  int32_t remember(std::vector<int32_t> &known, int32_t result) {
    // A block with content resolves to itself at once. Leaving here keeps the table unallocated
    // until an empty block has been passed.
    if (path.empty())
      return result;
    if (known.empty())
      known.assign(count, unknown);
    for (int32_t id : path)
      known[id] = result;
    return result;
  }

  const CfgBlockRecord *blocks;
  int32_t count;
  std::vector<uint32_t> passedIn;
  uint32_t stamp = 0;
  std::vector<int32_t> path;
  std::vector<int32_t> resolved[2]; // by preferFirst: true, false
};

// A successor reference: a node of the same block (by its place in the
// block), a resolved block, or nothing.
struct Reference {
  enum Kind { None, Node, Block } kind = None;
  int32_t value = -1;
};

Reference toNode(int32_t local) { return {Reference::Node, local}; }
// A negative id becomes the None reference, which positionOf later turns into -1.
Reference toBlock(int32_t id) {
  return id < 0 ? Reference() : Reference{Reference::Block, id};
}

// A node whose links are not yet positions. The second reference is used as the false outcome only
// when references is 2 and the link names both a decision and a condition; buildNodes ignores it
// otherwise.
struct PendingNode {
  ConditionLink link;
  int32_t block = -1;
  int32_t references = 1;
  Reference first;
  Reference second;
};

// The case nodes of a switch block: every successor except the last one
// without a case label, which is where the switch goes when no label
// matches.
struct SwitchCases {
  int32_t fallback = -1;
  int32_t labelled = 0;
  std::vector<int32_t> successors; // C0, C1, ...
};

// Each valid successor without a label overwrites the fallback, so the last one wins and earlier
// ones stay in the list as cases. Successors 5 and 3 with labels and 2 without give fallback 2,
// labelled 2 and the list 5, 3.
SwitchCases switchCases(const CfgBlockRecord *blocks, int32_t count,
                        const CfgBlockRecord &block) {
  SwitchCases cases;
  for (int32_t successor : block.successors) {
    bool valid = successor >= 0 && successor < count;
    if (valid && blocks[successor].caseLabel)
      ++cases.labelled;
    else if (valid)
      cases.fallback = successor;
  }
  // Compared by id, so every entry equal to the fallback goes. When there is no fallback, its -1
  // filters out successors recorded as -1 as well.
  for (int32_t successor : block.successors)
    if (successor != cases.fallback)
      cases.successors.push_back(successor);
  return cases;
}

// Must count exactly what addBlockNodes appends, since the start positions are built from it. A
// switch block with 2 statements and 3 cases takes 5 places: its decision has no node of its own,
// because every case node carries it.
int32_t nodeCountOf(const CfgBlockRecord *blocks, int32_t count,
                    const CfgBlockRecord &block) {
  if (!hasContent(block))
    return 0;
  int32_t n = static_cast<int32_t>(block.statements.size());
  if (block.kind == SWITCH_BLOCK)
    return n + static_cast<int32_t>(
                   switchCases(blocks, count, block).successors.size());
  return n + (block.decision >= 0 ? 1 : 0);
}

int32_t successorAt(const CfgBlockRecord &block, size_t i) {
  return i < block.successors.size() ? block.successors[i] : -1;
}

class FlowExporter {
public:
  FlowExporter(const CfgBlockRecord *blocks, int32_t count)
      : blocks(blocks), count(count), resolver(blocks, count) {}

  // Lays the blocks out in descending id; false when the nodes made don't
  // fill the layout.
  bool buildNodes();
  void removeUnlinked();
  bool write(JtValue *root, JtValue *structure) const;

private:
  void addBlockNodes(int32_t id);
  int32_t resolve(int32_t id, bool preferFirst) {
    return resolver.resolve(id, preferFirst);
  }
  int32_t positionOf(const PendingNode &node, const Reference &reference) const;
  int32_t follow(int32_t value);

  const CfgBlockRecord *blocks;
  int32_t count;
  BlockResolver resolver;
  std::vector<int32_t> start; // by block id
  // Nodes laid out before any are removed. buildNodes adds to it without resetting it, so one
  // exporter serves one function, once.
  int32_t total = 0;
  std::vector<PendingNode> pending;
  std::vector<ControlFlowNode> nodes;
  std::vector<bool> kept;
  std::vector<uint32_t> passedIn;
  uint32_t stamp = 0;
  static constexpr int32_t unknownTarget = INT32_MIN;
  std::vector<int32_t> followedTo; // by node, once known
  std::vector<int32_t> passed;
};

void FlowExporter::addBlockNodes(int32_t id) {
  const CfgBlockRecord &block = blocks[id];
  if (!hasContent(block))
    return;
  int32_t n = static_cast<int32_t>(block.statements.size());
  bool isSwitch = block.kind == SWITCH_BLOCK;
  bool hasDecision = !isSwitch && block.decision >= 0;
  SwitchCases cases;
  if (isSwitch)
    cases = switchCases(blocks, count, block);
  int32_t q = static_cast<int32_t>(cases.successors.size());
  ConditionLink blockLink{block.decision, block.conditionIndex, block.target};

  for (int32_t k = 0; k < n; ++k) {
    PendingNode node;
    // Statements past the end of statementLinks keep a default link.
    if (static_cast<size_t>(k) < block.statementLinks.size())
      node.link = block.statementLinks[k];
    node.block = id;
    // Another node of this block follows at place k + 1: the next statement, the decision or, in a
    // switch, the node of the last case.
    if (k < n - 1 || hasDecision || q > 0) {
      node.first = toNode(k + 1);
    } else if (isSwitch) {
      node.first = toBlock(resolve(successorAt(block, 0), true));
    } else {
      // Both outcomes leave by successor 0, but they cross empty blocks in opposite directions and
      // so can still reach different blocks.
      node.references = 2;
      node.first = toBlock(resolve(successorAt(block, 0), true));
      node.second = toBlock(resolve(successorAt(block, 0), false));
    }
    pending.push_back(node);
  }
  if (hasDecision) {
    // Negation swaps only the direction taken through empty blocks: the true outcome still sets
    // out from successor 0 and the false one from successor 1. With a single successor both set
    // out from that one.
    bool negated = block.negated != 0;
    PendingNode node;
    node.link = blockLink;
    node.block = id;
    node.references = 2;
    node.first = toBlock(resolve(successorAt(block, 0), !negated));
    node.second = toBlock(resolve(
        successorAt(block, block.successors.size() >= 2 ? 1 : 0), negated));
    pending.push_back(node);
  }
  // Case nodes follow the statements as C(q-1) ... C0, so C(j-1) sits one
  // place after Cj.
  for (int32_t j = q - 1; j >= 0; --j) {
    PendingNode node;
    node.link = blockLink;
    // With 3 labelled cases, C2, C1 and C0 get the targets 0, 1 and 2. A case numbered beyond the
    // labelled ones gets a negative target, which write leaves out.
    node.link.target = cases.labelled - 1 - j;
    node.block = id;
    node.references = 2;
    Reference caseTarget = toBlock(resolve(cases.successors[j], true));
    // With n = 1 and q = 3, C2 sits at place 1 and chains to place 2 (C1), which chains to place 3
    // (C0). C0 is the last test, so its way on is the fallback.
    Reference chain = j > 0 ? toNode(n + (q - 1 - j) + 1)
                            : toBlock(resolve(cases.fallback, false));
    // The first reference is the true outcome; in a negated block the case is reached when the
    // node is false.
    node.first = block.negated ? chain : caseTarget;
    node.second = block.negated ? caseTarget : chain;
    pending.push_back(node);
  }
}

// Needs the start of every block, because a link may lead to a block laid out later. An empty
// block, which resolve returns for a cycle, takes no places: its start equals that of the next
// lower block with nodes, or total when none follows.
int32_t FlowExporter::positionOf(const PendingNode &node,
                                 const Reference &reference) const {
  switch (reference.kind) {
  case Reference::Node:
    return start[node.block] + reference.value;
  case Reference::Block:
    return start[reference.value];
  case Reference::None:
    break;
  }
  return -1;
}

bool FlowExporter::buildNodes() {
  start.assign(count, 0);
  // Blocks 2, 1 and 0 with 2, 0 and 3 nodes start at 0, 2 and 2, and total ends at 5. The loop
  // that adds the nodes must run in the same direction, so that pending[p] is the node at position
  // p.
  for (int32_t id = count - 1; id >= 0; --id) {
    start[id] = total;
    total += nodeCountOf(blocks, count, blocks[id]);
  }
  pending.reserve(static_cast<size_t>(total));
  for (int32_t id = count - 1; id >= 0; --id)
    addBlockNodes(id);
  if (static_cast<int32_t>(pending.size()) != total)
    return false;

  nodes.resize(pending.size());
  for (size_t p = 0; p < pending.size(); ++p) {
    const PendingNode &source = pending[p];
    ControlFlowNode &node = nodes[p];
    node.decision = source.link.decision;
    node.conditionIndex = source.link.conditionIndex;
    node.target = source.link.target;
    node.index = static_cast<int32_t>(p);
    node.next = positionOf(source, source.first);
    // A node without both indexes is dropped by removeUnlinked, and follow passes it by next
    // alone, so it needs no false link.
    bool linked = node.decision >= 0 && node.conditionIndex >= 0;
    if (linked && source.references == 2) {
      node.successorCount = 2;
      node.nextFalse = positionOf(source, source.second);
    }
  }
  return true;
}

// Follows a link through removed nodes to the next kept one. A cycle of
// removed nodes ends at the node whose next would close it.
// Removed nodes passed on the way lead to the same kept node, so each
// chain of removed nodes is walked once (outside cycles, whose answer
// depends on where the walk enters them).
int32_t FlowExporter::follow(int32_t value) {
  ++stamp;
  passed.clear();
  while (value >= 0 && value < total && !kept[value]) {
    // A stored answer is final: a kept position, -1 or a value not below total. No further step is
    // needed.
    if (followedTo[value] != unknownTarget) {
      value = followedTo[value];
      break;
    }
    passedIn[value] = stamp;
    passed.push_back(value);
    int32_t next = nodes[value].next;
    if (next >= 0 && next < total && !kept[next] && passedIn[next] == stamp)
      return value;
    value = next;
  }
  for (int32_t node : passed)
    followedTo[node] = value;
  return value;
}

void FlowExporter::removeUnlinked() {
  kept.assign(nodes.size(), false);
  for (size_t p = 0; p < nodes.size(); ++p)
    kept[p] = nodes[p].decision >= 0 && nodes[p].conditionIndex >= 0;
  passedIn.assign(nodes.size(), 0);
  followedTo.assign(nodes.size(), unknownTarget);
  // The results go into copies, because follow still reads the old links and positions in nodes
  // until the last kept node is done.
  std::vector<ControlFlowNode> followed;
  followed.reserve(nodes.size());
  for (size_t p = 0; p < nodes.size(); ++p) {
    if (!kept[p])
      continue;
    ControlFlowNode node = nodes[p];
    node.next = follow(node.next);
    node.nextFalse = follow(node.nextFalse);
    followed.push_back(node);
  }

  // removedUpTo[v]: removed positions at or below v.
  std::vector<int32_t> removedUpTo(nodes.size(), 0);
  int32_t removed = 0;
  for (size_t p = 0; p < nodes.size(); ++p) {
    removed += kept[p] ? 0 : 1;
    removedUpTo[p] = removed;
  }
  int32_t keptCount = static_cast<int32_t>(followed.size());
  // Subtracts the removed positions up to the value: with position 1 of 0 to 3 removed, 3 becomes
  // 2. A link to total, one past the last node, comes out as keptCount and therefore as -1.
  auto renumber = [&](int32_t value) {
    if (value < 0)
      return value;
    value -= value < total ? removedUpTo[value] : removed;
    return value < 0 || value >= keptCount ? -1 : value;
  };
  for (ControlFlowNode &node : followed) {
    node.index = renumber(node.index);
    node.next = renumber(node.next);
    node.nextFalse = renumber(node.nextFalse);
  }
  nodes = std::move(followed);
}

bool FlowExporter::write(JtValue *root, JtValue *structure) const {
  for (const ControlFlowNode &node : nodes) {
    JtValue *element = jtNewObject(root);
    jtObjectAddInteger(root, element, "index", node.index);
    JtValue *condition = jtNewObject(root);
    jtObjectAddInteger(root, condition, "decision", node.decision);
    jtObjectAddInteger(root, condition, "index", node.conditionIndex);
    if (node.target >= 0)
      jtObjectAddInteger(root, condition, "target", node.target);
    jtObjectAdd(root, element, "condition", condition);
    if (node.next >= 0 || node.nextFalse >= 0) {
      // One way on, or two equal ones, is written as a plain number. Otherwise an object holds
      // just the outcomes that lead somewhere: next 3 with nextFalse -1 gives only "true": 3.
      if (node.successorCount == 1 || node.next == node.nextFalse) {
        jtObjectAddInteger(root, element, "next", node.next);
      } else {
        JtValue *next = jtNewObject(root);
        if (node.next >= 0)
          jtObjectAddInteger(root, next, "true", node.next);
        if (node.nextFalse >= 0)
          jtObjectAddInteger(root, next, "false", node.nextFalse);
        jtObjectAdd(root, element, "next", next);
      }
    }
    jtArrayAppend(root, structure, element);
  }
  return !nodes.empty();
}

} // namespace

// Sets up a new resolver per call, so the cost grows with blockCount each time and no stored
// answer carries over to the next call.
int32_t skipEmptyBlocks(const CfgBlockRecord *blocks, int32_t blockCount,
                        bool preferFirst, int32_t blockId) {
  return BlockResolver(blocks, blockCount).resolve(blockId, preferFirst);
}

bool exportFunctionControlFlow(const FunctionFlowRecord &function,
                               int32_t blockCount,
                               const CfgBlockRecord *firstBlock, JtValue *root,
                               JtValue *structure) {
  if (blockCount <= 0 || !firstBlock)
    return false;
  FlowExporter exporter(firstBlock, blockCount);
  // A mismatch means that nodeCountOf and addBlockNodes disagree and the start positions point at
  // the wrong nodes, so the process ends here. The false argument tells LLVM not to produce crash
  // diagnostics.
  if (!exporter.buildNodes())
    llvm::report_fatal_error(
        llvm::Twine("Inconsistent function control flow: ") + function.name +
            "\n",
        false);
  exporter.removeUnlinked();
  return exporter.write(root, structure);
}

} // namespace quillon
