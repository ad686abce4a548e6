#include "instrument/instrument.h"

#include "analysis/compile_arguments.h"
#include "analysis/decisions.h"
#include "analysis/file_ids.h"
#include "analysis/match_traversal.h"
#include "analysis/matchers.h"
#include "analysis/options.h"
#include "analysis/output_file.h"
#include "instrument/callbacks.h"
#include "instrument/probes.h"
#include "instrument/support_files.h"

#include "clang/Basic/SourceManager.h"
#include "clang/Frontend/CompilerInstance.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;
using namespace clang;
using namespace clang::tooling;

namespace quillon {

namespace {

int writeSupportFiles(const std::string &dir, uint32_t count,
                      ProbeWrite policy) {
  int error = 0;
  int status = writeProbeSupportFiles(dir, count, policy, &error);
  if (status != 0)
    std::fprintf(stderr, "Error writing probe support files to %s %s\n",
                 dir.empty() ? "." : dir.c_str(), std::strerror(error));
  return status;
}

} // namespace

InstrumentationCallbacks::InstrumentationCallbacks(ResultSet *results,
                                                   ToolOptions *options,
                                                   bool *errorFlag)
    : results(results), options(options), mode(options->mode),
      outputName(options->o), errorFlag(errorFlag),
      headerPath(options->probeDir + "/kv7pp.h"),
      sourcePath(options->probeDir + "/kv7pp.c"),
      holdOutput(options->stopOnError ||
                 (!options->probeDir.empty() &&
                  options->parser->getSourcePathList().size() > 1)) {
  // Without a probe directory nothing is ever written, so there is nothing
  // to compare against.
  if (!options->probeDir.empty())
    existingProbeCount = declaredProbeCount(headerPath, sourcePath);
  neededProbeCount = existingProbeCount;
}

bool InstrumentationCallbacks::handleBeginSource(CompilerInstance &ci) {
  compiler = &ci;
  // File identifiers restart in every unit: edits of an earlier file must
  // not leak into this one.
  rewriter = SourceEdits(ci.getSourceManager(), ci.getLangOpts());
  results->currentUnit = nextUnit++;
  return true;
}

FileResult &InstrumentationCallbacks::mainFileResult() {
  int32_t mainId = fileIdToInt(compiler->getSourceManager().getMainFileID());
  for (FileResult &file : results->files)
    if (file.unit == results->currentUnit && file.fileId == mainId)
      return file;
  for (FileResult &file : results->files)
    if (file.unit == results->currentUnit)
      return file;
  return appendFileResult(*results);
}

void InstrumentationCallbacks::handleEndSource() {
  ++unitsEnded;
  // The run fails on it (the tool reports the error), and a failed run
  // writes nothing.
  if (options->stopOnError && compiler->getDiagnostics().hasErrorOccurred())
    return;
  // Counted from 0: the file's own need, whatever the support files hold.
  InstrumentContext context(*results, mainFileResult(), rewriter,
                            compiler->getASTContext(),
                            compiler->getPreprocessor(), mode, filter, 0);
  context.instrumentFile();
  if (context.neededProbeCount() > maxProbePairs) {
    // Its probes could be declared by no support file: nothing is written.
    SourceManager &sm = compiler->getSourceManager();
    std::fprintf(
        stderr,
        "Error: %s needs %u numbered probe pairs, beyond the limit "
        "of %u numbered probe pairs\n",
        sm.getFileEntryRefForID(sm.getMainFileID())->getName().str().c_str(),
        static_cast<unsigned>(context.neededProbeCount()), maxProbePairs);
    *errorFlag = true;
    return;
  }
  neededProbeCount = std::max(existingProbeCount, context.neededProbeCount());

  if (!options->probeDir.empty() &&
      (existingProbeCount < neededProbeCount || existingProbeCount == 0)) {
    // Another process may have grown the files since the header was read;
    // they are looked at again under the lock and never shrunk.
    if (writeSupportFiles(options->probeDir, neededProbeCount,
                          ProbeWrite::Grow) != 0) {
      // The rewritten text would call probes that no support file declares:
      // neither it nor any later source is written.
      supportFilesFailure = true;
      *errorFlag = true;
    }
  }

  if (*errorFlag)
    return;
  SourceManager &sm = compiler->getSourceManager();
  if (!context.complete()) {
    // A probe with one half only would not compile: keep the source as it is.
    llvm::errs() << "Warning: probes could not be inserted into "
                 << sm.getFileEntryRefForID(sm.getMainFileID())->getName()
                 << "; it is written unchanged\n";
    rewriter = SourceEdits(sm, compiler->getLangOpts());
  }
  if (outputName.empty()) {
    // A later source may still fail the run, which must then write nothing.
    if (holdOutput) {
      llvm::raw_string_ostream held(heldOutput);
      rewriter.write(held, sm.getMainFileID());
      return;
    }
    rewriter.write(llvm::outs(), sm.getMainFileID());
    if (finishStream(llvm::outs(), "") != 0)
      *errorFlag = true;
    return;
  }
  OutputFile file;
  if (openOutputFile(file, outputName) != 0) {
    *errorFlag = true;
    return;
  }
  int status = 0;
  {
    llvm::raw_fd_ostream out(file.fd, /*shouldClose=*/false);
    // The rewritten text comes in many small pieces; a large buffer keeps
    // them from turning into as many small writes.
    out.SetBufferSize(1 << 16);
    rewriter.write(out, sm.getMainFileID());
    status = finishStream(out, outputName);
  }
  if (status != 0)
    discardOutputFile(file);
  else
    status = closeOutputFile(file);
  if (status != 0)
    *errorFlag = true;
}

int InstrumentationCallbacks::writeHeldOutput() {
  llvm::outs() << heldOutput;
  heldOutput.clear();
  return finishStream(llvm::outs(), "");
}

int runInstrumentTool(ResultSet &results, ToolOptions &options) {
  const std::vector<std::string> &sources = options.parser->getSourcePathList();
  std::string firstName =
      sources.empty() ? "" : fs::path(sources.front()).filename().string();

  bool errorFlag = false;
  InstrumentationCallbacks callbacks(&results, &options, &errorFlag);
  if (!options.filter.empty()) {
    int status = loadCoverageGapFilter(callbacks.gapFilter(), options.filter);
    if (status != 0)
      return status;
  }

  // Probing reads the decisions' structure, and a filter their positions.
  DecisionMatchCallback decisions(
      &results, options.printMatches,
      /*parseConstExpr=*/false, /*diag=*/false, &errorFlag,
      options.filter.empty() ? RecordDetail::Structure
                             : RecordDetail::Positions);
  MatchTraversal finder;
  // The generated probe source is never instrumented itself.
  if (firstName != "kv7pp.c") {
    finder.addMatcher(matcherSet().instrumentationCallMatcher, &decisions);
    finder.addMatcher(matcherSet().decisionMatcher, &decisions, mayBeDecision);
  }

  ClangTool tool(options.parser->getCompilations(), sources);
  addCompileArguments(tool, options);
  std::unique_ptr<FrontendActionFactory> factory =
      newFrontendActionFactory(&finder, &callbacks);
  int status = tool.run(factory.get());
  factory.reset();

  int result = 0;
  if (options.strictMode || options.stopOnError || errorFlag)
    result = status != 0 ? status : (errorFlag ? 1 : 0);
  // Clang has named the source it could not read; the old output stays.
  if (result == 0 && callbacks.endedUnits() < sources.size())
    result = 1;
  // Under --stop-on-error a failed run writes nothing, and support files
  // that could not be written leave every source unwritten; other failures
  // keep what came before them.
  bool writeHeld =
      result == 0 || !(options.stopOnError || callbacks.supportFilesFailed());
  if (writeHeld && callbacks.writeHeldOutput() != 0)
    result = 1;
  return result;
}

int runInstrument(ToolOptions &options) {
  ResultSet results;
  results.exportFileOffsets = false;
  results.astValid = true;
  results.firstSourceRelative = true;
  if (options.numArgProbes > maxProbePairs) {
    std::fprintf(stderr,
                 "Error: --num-arg-probes=%u is beyond the limit of %u "
                 "numbered probe pairs\n",
                 static_cast<unsigned>(options.numArgProbes), maxProbePairs);
    return 1;
  }
  if (options.genInstrSourceFiles)
    return writeSupportFiles(options.probeDir, options.numArgProbes,
                             ProbeWrite::Exact);
  return runInstrumentTool(results, options);
}

} // namespace quillon
