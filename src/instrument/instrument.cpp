#include "instrument/instrument.h"

#include <cstdio>

namespace quillon {

int runInstrument(ToolOptions &) {
  std::fputs("quillon: the instrument subcommand is not built yet\n", stderr);
  return 1;
}

} // namespace quillon
