// The control flow of one function as the "structure" of its entry in the
// metadata file.
#ifndef QUILLON_EXPORT_CONTROLFLOW_H
#define QUILLON_EXPORT_CONTROLFLOW_H

#include "analysis/records.h"
#include "json/json.h"

namespace quillon {

// Appends the function's nodes to the structure array; true when at least
// one node was written.
bool exportFunctionControlFlow(const FunctionFlowRecord &function,
                               int32_t blockCount,
                               const CfgBlockRecord *firstBlock, JtValue *root,
                               JtValue *structure);

} // namespace quillon

#endif
