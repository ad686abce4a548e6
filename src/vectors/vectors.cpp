#include "vectors/vectors.h"

namespace quillon {

// Placeholder until the vector search lands.
int writeMcdcVectors(FileResult &, const std::string &) { return 0; }

} // namespace quillon
