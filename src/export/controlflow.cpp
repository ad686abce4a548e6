#include "export/controlflow.h"

namespace quillon {

// Functions carry no blocks until control-flow extraction is built, so there
// is nothing to export yet.
bool exportFunctionControlFlow(const FunctionFlowRecord &, int32_t,
                               const CfgBlockRecord *, JtValue *, JtValue *) {
  return false;
}

} // namespace quillon
