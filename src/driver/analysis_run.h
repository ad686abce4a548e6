// The `eca` and `vectors` runs: Clang over the source paths with the
// program's compiler arguments and match callbacks, then the writers.
#ifndef QUILLON_DRIVER_ANALYSIS_RUN_H
#define QUILLON_DRIVER_ANALYSIS_RUN_H

#include "analysis/options.h"
#include "analysis/records.h"

#include "clang/Frontend/CompilerInstance.h"
#include "clang/Tooling/Tooling.h"

#include <optional>
#include <string>

namespace quillon {

// Never returns: ends the process with status 0 or 1.
[[noreturn]] void runAnalysis(ToolOptions &options);

// Appends the analysis run's fixed compiler arguments to the options.
void appendFixedCompilerArguments(ToolOptions &options);

// The name of the metadata file: `o` (with ".eca" when it has no '.'), or
// the last component of the first source path with ".eca".
std::string deriveOutputName(const std::string &output,
                             const std::string &firstSource);

// The file each FileResult is written to by `eca`: the first source path's
// main file gets outputName; every other one its own file name with ".eca"
// in the directory of outputName, numbered (util.h.1.eca) when that name is
// taken already, so that no result replaces another.
std::vector<std::string> metadataOutputNames(const ResultSet &results,
                                             const std::string &outputName);

// What a tool run has to report besides its records.
struct ToolRunReport {
  // Source paths whose translation unit never reached its end: Clang could
  // not read the file (missing, a directory, unreadable) or start on it.
  size_t unprocessedSources = 0;
  // Units that had compile errors while Clang's diagnostics were suppressed.
  size_t unitsWithHiddenErrors = 0;
};

// 0, or the tool's result when Clang failures count.
int runClangTool(ResultSet &results, ToolOptions &options,
                 ToolRunReport *report = nullptr);

// Sets Clang's diagnostics per source file and records each file's
// identity (and comments) when it ends.
class FileInfoCallbacks : public clang::tooling::SourceFileCallbacks {
public:
  FileInfoCallbacks(ResultSet *results, bool comments, bool keepDiagnostics,
                    bool strict,
                    const std::vector<std::string> &sourcePaths = {})
      : results(results), comments(comments), keepDiagnostics(keepDiagnostics),
        strict(strict) {
    // Absolute, as the tool names each unit's main input.
    for (const std::string &path : sourcePaths)
      this->sourcePaths.push_back(clang::tooling::getAbsolutePath(path));
  }
  ~FileInfoCallbacks() override = default;
  bool handleBeginSource(clang::CompilerInstance &ci) override;
  void handleEndSource() override;
  void collectComments(ResultSet &results);
  size_t endedUnits() const { return unitsEnded; }
  size_t unitsWithHiddenErrors() const { return hiddenErrorUnits; }

private:
  void fillIdentity(FileResult &file);

  ResultSet *results;
  clang::SourceManager *sourceManager = nullptr;
  clang::CompilerInstance *compiler = nullptr;
  bool comments;
  bool keepDiagnostics;
  bool strict;
  // Absolute source paths of the run, so that each unit is numbered by the
  // path it came from even when an earlier path could not be processed.
  std::vector<std::string> sourcePaths;
  int32_t nextUnit = 0;
  // Counts errors even while diagnostics are suppressed, which keeps the
  // engine's own error flag clear.
  std::optional<clang::DiagnosticErrorTrap> errorTrap;
  size_t unitsEnded = 0;
  size_t hiddenErrorUnits = 0;
};

} // namespace quillon

#endif
