// Frames each source file of the instrument run: rewrites the file's
// decisions at its end, keeps the probe support files large enough and
// writes the rewritten text.
#ifndef QUILLON_INSTRUMENT_CALLBACKS_H
#define QUILLON_INSTRUMENT_CALLBACKS_H

#include "analysis/records.h"
#include "instrument/filter.h"
#include "instrument/source_edits.h"

#include "clang/Tooling/Tooling.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillon {

struct ToolOptions;

class InstrumentationCallbacks : public clang::tooling::SourceFileCallbacks {
public:
  // Reads how many numbered probes the probe directory's header declares.
  InstrumentationCallbacks(ResultSet *results, ToolOptions *options,
                           bool *errorFlag);
  ~InstrumentationCallbacks() override = default;

  bool handleBeginSource(clang::CompilerInstance &ci) override;
  void handleEndSource() override;

  CoverageGapFilter &gapFilter() { return filter; }
  uint32_t existingProbes() const { return existingProbeCount; }
  uint32_t neededProbes() const { return neededProbeCount; }
  // A regeneration of the support files failed.
  bool supportFilesFailed() const { return supportFilesFailure; }
  // Units that reached their end; a source Clang could not read has none.
  size_t endedUnits() const { return unitsEnded; }
  // Writes to standard output the text held back until the run's result is
  // known (under --stop-on-error, or with a probe directory and several
  // sources): 0, or 5 after a message.
  int writeHeldOutput();

private:
  // The current unit's main-file record, created when the file holds no
  // decision.
  FileResult &mainFileResult();

  ResultSet *results;
  ToolOptions *options;
  SourceEdits rewriter;
  clang::CompilerInstance *compiler = nullptr;
  int32_t mode;
  CoverageGapFilter filter;
  std::string outputName;
  bool *errorFlag;
  std::string headerPath;
  std::string sourcePath;
  // A later source may still fail the run in a way that writes no source.
  bool holdOutput;
  uint32_t existingProbeCount = 0;
  uint32_t neededProbeCount = 0;
  int32_t nextUnit = 0;
  bool supportFilesFailure = false;
  size_t unitsEnded = 0;
  std::string heldOutput;
};

} // namespace quillon

#endif
