// In-process parsing for the driver tests: one ToolOptions per process, as
// in the program, re-parsed for every case.
#ifndef QUILLON_DRIVER_TEST_SUPPORT_H
#define QUILLON_DRIVER_TEST_SUPPORT_H

#include "analysis/options.h"
#include "support/test_support.h"

#include <memory>
#include <string>
#include <vector>

namespace drivertest {

quillon::ToolOptions &options();

// Parses "quillon" followed by args; returns true when the parser accepted
// them, in which case options().parser is set.
bool parse(const std::vector<std::string> &args);

} // namespace drivertest

#endif
