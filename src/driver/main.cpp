#include "analysis/options.h"
#include "driver/analysis_run.h"
#include "instrument/instrument.h"

#include "llvm/Support/ErrorHandling.h"

#include <cstdlib>

using namespace quillon;

int main(int argc, const char **argv) {
  static ToolOptions options;
  llvm::install_fatal_error_handler(fatalErrorHandler);
  auto parsed = parseArguments(argc, argv, options);
  checkCommandLine(argv[0], parsed, options);
  llvm::cl::HideUnrelatedOptions(options.category,
                                 llvm::cl::SubCommand::getTopLevel());
  if (options.eca)
    runAnalysis(options);
  if (options.instrument)
    std::exit(runInstrument(options) == 0 ? 0 : 1);
  runAnalysis(options);
}
