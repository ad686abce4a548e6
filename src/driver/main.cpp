#include "analysis/options.h"
#include "driver/analysis_run.h"
#include "instrument/instrument.h"

#include "llvm/Support/ErrorHandling.h"
#include "llvm/Support/thread.h"

#include <cstdlib>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <optional>

using namespace quillon;

namespace {

// Clang's CFG builder and its CFG-based warnings recurse once per operand
// of a && / || chain, about half a kilobyte a level: the default 8 MiB
// stack ends at some 15,000 operands, while Clang's parse alone takes more
// than twice as many. The work runs on a stack of this size, which takes
// memory only as deep as it is used, so that what Clang parses on a
// default stack is analysed without running out.
const std::optional<unsigned> WorkStackBytes = 256u << 20;

int argumentCount;
const char **arguments;

void run() {
  static ToolOptions options;
  llvm::install_fatal_error_handler(fatalErrorHandler);
  auto parsed = parseArguments(argumentCount, arguments, options);
  checkCommandLine(arguments[0], parsed, options);
  llvm::cl::HideUnrelatedOptions(options.category,
                                 llvm::cl::SubCommand::getTopLevel());
  if (options.eca)
    runAnalysis(options);
  if (options.instrument)
    std::exit(runInstrument(options) == 0 ? 0 : 1);
  runAnalysis(options);
}

} // namespace

int main(int argc, const char **argv) {
#ifdef __GLIBC__
  // Blocks of a megabyte or more (growing record lists, hash tables, output
  // buffers) would each be mapped afresh and unmapped when freed; on a large
  // file the page faults of that churn cost more than the analysis. Kept in
  // the heap, freed blocks are reused instead.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  // Nor is memory freed at the top of the heap handed back: what the
  // analysis frees (Clang's control-flow graphs, the blocks' pointers into
  // the AST) is what the output is built in next.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
  argumentCount = argc;
  arguments = argv;
  llvm::thread work(WorkStackBytes, run);
  work.join();
}
