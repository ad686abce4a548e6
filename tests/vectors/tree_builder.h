// Builds decisions in a FileResult the way the decision collector lays them
// out (pre-order, contiguous, absolute indices) from a small expression
// language: identifiers, "!", "&&", "||", parentheses, and atomic(x, y, ...)
// for an inner node that is no operator.
#ifndef QUILLON_TESTS_VECTORS_TREE_BUILDER_H
#define QUILLON_TESTS_VECTORS_TREE_BUILDER_H

#include "analysis/records.h"

#include <string>

namespace vectortest {

// Appends a decision of the given kind with the tree of the expression and
// returns its index.
size_t addDecisionTree(quillon::FileResult &file, const std::string &expression,
                       quillon::DecisionKind kind = quillon::kindIfThen);

} // namespace vectortest

#endif
