// The metadata file of `eca`: decisions with their condition trees, calls,
// comments and control flow of one FileResult, as JSON.
#ifndef QUILLON_EXPORT_METADATA_H
#define QUILLON_EXPORT_METADATA_H

#include "analysis/records.h"

#include <string>

namespace quillon {

// Writes the FileResult to outputName, replacing the file. Returns 0, 1 when
// the file can't be written as asked, or 5 when the file can't be opened,
// written or closed.
int writeMetadataJson(ResultSet &results, FileResult &file,
                      const std::string &outputName, bool exportControlFlow);

} // namespace quillon

#endif
