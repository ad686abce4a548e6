// The control flow of one function as the "structure" of its entry in the
// metadata file: one element per evaluation of a leaf condition, with the
// element that follows when it is true and when it is false.
#ifndef QUILLON_EXPORT_CONTROLFLOW_H
#define QUILLON_EXPORT_CONTROLFLOW_H

#include "analysis/records.h"
#include "json/json.h"

#include <cstdint>

namespace quillon {

// One element before it is written; positions count from 0, -1 is none.
struct ControlFlowNode {
  int32_t decision = -1;
  int32_t conditionIndex = -1;
  int32_t target = -1;
  int32_t next = -1;      // the true outcome of a two-way node
  int32_t nextFalse = -1; // the false outcome
  int32_t successorCount = 1;
  int32_t index = -1;
};

// Appends the function's elements to the structure array; true when at least
// one element was appended. The blocks are the function's records in id
// order (the record with id i at offset i). The name only serves the fatal
// error of an inconsistent node count.
bool exportFunctionControlFlow(const FunctionFlowRecord &function,
                               int32_t blockCount,
                               const CfgBlockRecord *firstBlock, JtValue *root,
                               JtValue *structure);

// From the given block on, the first block that evaluates something: blocks
// without content are passed through their first successor (with preferFirst
// or a single successor) or else their second. -1 for a negative id and when
// the way ends in a block without successors; a cycle of empty blocks ends
// at the block where it closes.
int32_t skipEmptyBlocks(const CfgBlockRecord *blocks, int32_t blockCount,
                        bool preferFirst, int32_t blockId);

} // namespace quillon

#endif
