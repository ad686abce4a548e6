// Expected "structure" elements of a function's control flow, for the export
// tests and the end-to-end tests alike.
#ifndef QUILLON_TESTS_EXPORT_CONTROLFLOW_EXPECTED_H
#define QUILLON_TESTS_EXPORT_CONTROLFLOW_EXPECTED_H

#include "support/expected_json.h"

namespace expected {

// The "condition" of an element; target only for a case of a switch.
inline Value condition(int64_t decision, int64_t index, int64_t target = -1) {
  std::vector<std::pair<std::string, Value>> members = {
      {"decision", num(decision)}, {"index", num(index)}};
  if (target >= 0)
    members.push_back({"target", num(target)});
  return object(members);
}

inline Value element(int64_t index, Value linked) {
  return object({{"index", num(index)}, {"condition", linked}});
}

inline Value element(int64_t index, Value linked, Value next) {
  return object({{"index", num(index)}, {"condition", linked}, {"next", next}});
}

// A two-way "next"; a negative outcome is left out.
inline Value outcomes(int64_t whenTrue, int64_t whenFalse) {
  std::vector<std::pair<std::string, Value>> members;
  if (whenTrue >= 0)
    members.push_back({"true", num(whenTrue)});
  if (whenFalse >= 0)
    members.push_back({"false", num(whenFalse)});
  return object(members);
}

} // namespace expected

#endif
