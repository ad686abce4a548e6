// The `instrument` run: probes inserted into the source, probe support
// files under the probe-directory lock, and the coverage-gap filter.
#ifndef QUILLON_INSTRUMENT_INSTRUMENT_H
#define QUILLON_INSTRUMENT_INSTRUMENT_H

namespace quillon {

struct ToolOptions;
struct ResultSet;

// 0 on success; any other value becomes exit status 1.
int runInstrument(ToolOptions &options);

// One Clang tool run over the source paths that rewrites each of them.
int runInstrumentTool(ResultSet &results, ToolOptions &options);

} // namespace quillon

#endif
