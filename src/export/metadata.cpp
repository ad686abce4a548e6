#include "export/metadata.h"

namespace quillon {

// Placeholder until the metadata writer lands.
int writeMetadataJson(ResultSet &, FileResult &, const std::string &, bool) {
  return 0;
}

} // namespace quillon
