// MC/DC test vectors of the decisions of one FileResult: the vector
// document, or the text report on standard output.
#ifndef QUILLON_VECTORS_VECTORS_H
#define QUILLON_VECTORS_VECTORS_H

#include "analysis/records.h"

#include <string>

namespace quillon {

// An empty outputName selects the text report on standard output.
int writeMcdcVectors(FileResult &file, const std::string &outputName);

} // namespace quillon

#endif
