#include "export/controlflow.h"

#include "llvm/ADT/Twine.h"
#include "llvm/Support/ErrorHandling.h"

#include <cstdint>
#include <vector>

namespace quillon {

namespace {

// One function's records with the file's arrays their offsets index.
struct Blocks {
  const CfgBlockRecord *first;
  int32_t count;
  const int32_t *successors;
  const ConditionLink *statementLinks;

  Blocks(const FileResult &file, const FunctionFlowRecord &function)
      : first(file.blocks.data() + function.firstBlock),
        count(function.blockCount), successors(file.blockSuccessors.data()),
        statementLinks(file.blockStatementLinks.data()) {}

  const CfgBlockRecord &operator[](int32_t id) const { return first[id]; }
  bool valid(int32_t id) const { return id >= 0 && id < count; }
  int32_t successorAt(const CfgBlockRecord &block, uint32_t i) const {
    return i < block.successorCount ? successors[block.firstSuccessor + i] : -1;
  }
};

bool hasContent(const CfgBlockRecord &block) {
  return block.visited && (block.statementCount != 0 || block.decision >= 0);
}

// Marks in the answers of the resolution and of the following while a walk
// is under way: not known yet, and passed by the walk in progress.
constexpr int32_t unknown = INT32_MIN;
constexpr int32_t passing = INT32_MIN + 1;

// Passes blocks without content. Each resolution visits a block at most
// once.
class BlockResolver {
public:
  explicit BlockResolver(const Blocks &blocks) : blocks(blocks) {}

  int32_t resolve(int32_t id, bool preferFirst) {
    if (id < 0)
      return id;
    if (!blocks.valid(id))
      return -1;
    std::vector<int32_t> &known = resolved[preferFirst ? 0 : 1];
    path.clear();
    while (true) {
      const CfgBlockRecord &block = blocks[id];
      if (hasContent(block))
        return remember(known, id);
      if (known.empty())
        known.assign(blocks.count, unknown);
      if (known[id] == passing) {
        // A cycle of empty blocks: its answer depends on the start.
        for (int32_t passed : path)
          known[passed] = unknown;
        return id;
      }
      if (known[id] != unknown)
        return remember(known, known[id]);
      known[id] = passing;
      path.push_back(id);
      if (block.successorCount == 0)
        return remember(known, -1);
      int32_t next = preferFirst || block.successorCount == 1
                         ? blocks.successorAt(block, 0)
                         : blocks.successorAt(block, 1);
      if (!blocks.valid(next))
        return remember(known, -1);
      id = next;
    }
  }

private:
  // Every empty block passed on the way leads to the same answer, so chains
  // that many branches run into (the joins of nested conditionals) are
  // walked once.
  int32_t remember(std::vector<int32_t> &known, int32_t result) {
    for (int32_t id : path)
      known[id] = result;
    return result;
  }

  const Blocks &blocks;
  std::vector<int32_t> path;
  std::vector<int32_t> resolved[2]; // by preferFirst: true, false
};

// The case nodes of a switch block: every successor except the last one
// without a case label, which is where the switch goes when no label
// matches.
struct SwitchCases {
  int32_t fallback = -1;
  int32_t labelled = 0;
  std::vector<int32_t> successors; // C0, C1, ...
};

SwitchCases switchCases(const Blocks &blocks, const CfgBlockRecord &block) {
  SwitchCases cases;
  const int32_t *first = blocks.successors + block.firstSuccessor;
  const int32_t *last = first + block.successorCount;
  for (const int32_t *successor = first; successor != last; ++successor) {
    if (blocks.valid(*successor) && blocks[*successor].labelled)
      ++cases.labelled;
    else if (blocks.valid(*successor))
      cases.fallback = *successor;
  }
  for (const int32_t *successor = first; successor != last; ++successor)
    if (*successor != cases.fallback)
      cases.successors.push_back(*successor);
  return cases;
}

int32_t nodeCountOf(const Blocks &blocks, const CfgBlockRecord &block) {
  if (!hasContent(block))
    return 0;
  int32_t n = static_cast<int32_t>(block.statementCount);
  if (block.kind == SWITCH_BLOCK)
    return n +
           static_cast<int32_t>(switchCases(blocks, block).successors.size());
  return n + (block.decision >= 0 ? 1 : 0);
}

class FlowExporter {
public:
  FlowExporter(const FileResult &file, const FunctionFlowRecord &function)
      : blocks(file, function), resolver(blocks) {}

  // Lays the blocks out in descending id; false when the nodes made don't
  // fill the layout.
  bool buildNodes();
  void removeUnlinked();
  bool write(JtValue *root, JtValue *structure) const;

private:
  void addBlockNodes(int32_t id);
  // The position of the node that a resolved block reference stands for.
  int32_t toBlock(int32_t id, bool preferFirst) {
    id = resolver.resolve(id, preferFirst);
    return id < 0 ? -1 : start[id];
  }
  void addNode(const ConditionLink &link, int32_t first, int32_t second);
  bool kept(int32_t position) const {
    return nodes[position].decision >= 0 && nodes[position].conditionIndex >= 0;
  }
  int32_t follow(int32_t value);

  Blocks blocks;
  BlockResolver resolver;
  std::vector<int32_t> start; // by block id
  int32_t total = 0;
  std::vector<ControlFlowNode> nodes;
  // By node: while following, where a removed node leads; afterwards the
  // removed positions at or below it.
  std::vector<int32_t> byNode;
  std::vector<int32_t> passed;
};

// A node at the next position; `second` is its other reference, or `single`.
constexpr int32_t single = INT32_MIN;

void FlowExporter::addNode(const ConditionLink &link, int32_t first,
                           int32_t second) {
  ControlFlowNode node;
  node.decision = link.decision;
  node.conditionIndex = link.conditionIndex;
  node.target = link.target;
  node.index = static_cast<int32_t>(nodes.size());
  node.next = first;
  bool linked = node.decision >= 0 && node.conditionIndex >= 0;
  if (linked && second != single) {
    node.successorCount = 2;
    node.nextFalse = second;
  }
  nodes.push_back(node);
}

void FlowExporter::addBlockNodes(int32_t id) {
  const CfgBlockRecord &block = blocks[id];
  if (!hasContent(block))
    return;
  int32_t base = start[id];
  int32_t n = static_cast<int32_t>(block.statementCount);
  bool isSwitch = block.kind == SWITCH_BLOCK;
  bool hasDecision = !isSwitch && block.decision >= 0;
  SwitchCases cases;
  if (isSwitch)
    cases = switchCases(blocks, block);
  int32_t q = static_cast<int32_t>(cases.successors.size());
  ConditionLink blockLink{block.decision, block.conditionIndex, block.target};
  int32_t firstSuccessor = blocks.successorAt(block, 0);

  for (int32_t k = 0; k < n; ++k) {
    const ConditionLink &link = blocks.statementLinks[block.firstStatement + k];
    if (k < n - 1 || hasDecision || q > 0)
      addNode(link, base + k + 1, single);
    else if (isSwitch)
      addNode(link, toBlock(firstSuccessor, true), single);
    else
      addNode(link, toBlock(firstSuccessor, true),
              toBlock(firstSuccessor, false));
  }
  if (hasDecision) {
    bool negated = block.negated != 0;
    int32_t first = toBlock(firstSuccessor, !negated);
    addNode(
        blockLink, first,
        toBlock(blocks.successorAt(block, block.successorCount >= 2 ? 1 : 0),
                negated));
  }
  // Case nodes follow the statements as C(q-1) ... C0, so C(j-1) sits one
  // place after Cj.
  for (int32_t j = q - 1; j >= 0; --j) {
    ConditionLink link = blockLink;
    link.target = cases.labelled - 1 - j;
    int32_t caseTarget = toBlock(cases.successors[j], true);
    int32_t chain = j > 0 ? base + n + (q - j) : toBlock(cases.fallback, false);
    if (block.negated)
      addNode(link, chain, caseTarget);
    else
      addNode(link, caseTarget, chain);
  }
}

bool FlowExporter::buildNodes() {
  start.resize(blocks.count);
  for (int32_t id = blocks.count - 1; id >= 0; --id) {
    start[id] = total;
    total += nodeCountOf(blocks, blocks[id]);
  }
  nodes.reserve(static_cast<size_t>(total));
  for (int32_t id = blocks.count - 1; id >= 0; --id)
    addBlockNodes(id);
  return static_cast<int32_t>(nodes.size()) == total;
}

// Follows a link through removed nodes to the next kept one. A cycle of
// removed nodes ends at the node whose next would close it.
// Removed nodes passed on the way lead to the same kept node, so each
// chain of removed nodes is walked once (outside cycles, whose answer
// depends on where the walk enters them).
int32_t FlowExporter::follow(int32_t value) {
  passed.clear();
  while (value >= 0 && value < total && !kept(value)) {
    if (byNode[value] != unknown) {
      value = byNode[value];
      break;
    }
    byNode[value] = passing;
    passed.push_back(value);
    int32_t next = nodes[value].next;
    if (next >= 0 && next < total && !kept(next) && byNode[next] == passing) {
      for (int32_t node : passed)
        byNode[node] = unknown;
      return value;
    }
    value = next;
  }
  for (int32_t node : passed)
    byNode[node] = value;
  return value;
}

void FlowExporter::removeUnlinked() {
  // Following reads only removed nodes, so kept ones take their result in
  // place.
  byNode.assign(nodes.size(), unknown);
  for (int32_t p = 0; p < total; ++p) {
    if (!kept(p))
      continue;
    nodes[p].next = follow(nodes[p].next);
    nodes[p].nextFalse = follow(nodes[p].nextFalse);
  }

  int32_t removed = 0;
  for (int32_t p = 0; p < total; ++p) {
    removed += kept(p) ? 0 : 1;
    byNode[p] = removed;
  }
  int32_t keptCount = total - removed;
  auto renumber = [&](int32_t value) {
    if (value < 0)
      return value;
    value -= value < total ? byNode[value] : removed;
    return value < 0 || value >= keptCount ? -1 : value;
  };
  size_t keptSoFar = 0;
  for (int32_t p = 0; p < total; ++p) {
    if (!kept(p))
      continue;
    ControlFlowNode node = nodes[p];
    node.index = renumber(node.index);
    node.next = renumber(node.next);
    node.nextFalse = renumber(node.nextFalse);
    nodes[keptSoFar++] = node;
  }
  nodes.resize(keptSoFar);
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

int32_t skipEmptyBlocks(const FileResult &file,
                        const FunctionFlowRecord &function, bool preferFirst,
                        int32_t blockId) {
  Blocks blocks(file, function);
  return BlockResolver(blocks).resolve(blockId, preferFirst);
}

bool exportFunctionControlFlow(const FileResult &file,
                               const FunctionFlowRecord &function,
                               JtValue *root, JtValue *structure) {
  if (function.blockCount <= 0 || function.firstBlock < 0)
    return false;
  FlowExporter exporter(file, function);
  if (!exporter.buildNodes())
    llvm::report_fatal_error(
        llvm::Twine("Inconsistent function control flow: ") + function.name +
            "\n",
        false);
  exporter.removeUnlinked();
  return exporter.write(root, structure);
}

} // namespace quillon
