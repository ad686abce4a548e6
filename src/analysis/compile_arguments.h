// The argument adjusters that both Clang runs (analysis and instrument) put
// on their tool, built from the command line.
#ifndef QUILLON_ANALYSIS_COMPILE_ARGUMENTS_H
#define QUILLON_ANALYSIS_COMPILE_ARGUMENTS_H

#include "analysis/options.h"

#include "clang/Tooling/Tooling.h"

namespace quillon {

void addCompileArguments(clang::tooling::ClangTool &tool,
                         const ToolOptions &options);

} // namespace quillon

#endif
