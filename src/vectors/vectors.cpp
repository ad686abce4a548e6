/*
 * Searches each decision of a file in order and builds a JSON tree from the results under one
 * root. writeMcdcVectors picks the way out: with an output name the tree is printed to that file,
 * without one the text report is printed as the search goes and the tree is freed unprinted. The
 * null stream passed to generateMcdcVectors is the switch between the two. The root is freed on
 * both ways, after the last use of the document.
 */
#include "vectors/vectors.h"

#include "analysis/output_file.h"
#include "export/metadata.h"
#include "vectors/report.h"
#include "vectors/search.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace quillon {

namespace {

const char *const switchKindText = "SWITCH_CASE_STMT";

void appendString(JtValue *root, JtValue *array, const char *text) {
  JtValue *value = nullptr;
  jtNewString(root, &value, text);
  jtArrayAppend(root, array, value);
}

void appendInteger(JtValue *root, JtValue *array, int64_t number) {
  JtValue *value = nullptr;
  jtNewInteger(root, &value, number);
  jtArrayAppend(root, array, value);
}

// The decision's switch targets; indices outside the file's targets are
// passed over rather than read.
JtValue *exportTargets(JtValue *root, const FileResult &file,
                       const DecisionRecord &decision) {
  JtValue *targets = jtNewArray(root);
  for (int32_t i = 0; i < decision.switchTargetCount; ++i) {
    // Widened to 64 bits before adding, so that a large firstTarget plus i can't overflow and slip
    // past the range check.
    int64_t index = static_cast<int64_t>(decision.firstTarget) + i;
    if (index < 0 || index >= file.targetCount())
      continue;
    jtArrayAppend(root, targets,
                  exportRange(root, file.targetAt(static_cast<size_t>(index)),
                              file.exportFileOffsets));
  }
  return targets;
}

JtValue *exportDecision(JtValue *root, const FileResult &file, size_t id,
                        const McdcDecisionResult &result) {
  const DecisionRecord &decision = file.decisionAt(id);
  // A null kind becomes an empty token, which also gives the strcmp below a string to read.
  const char *kind = decision.kind != nullptr ? decision.kind : "";

  JtValue *conditions = jtNewArray(root);
  for (const LeafEntry &leaf : result.work.leaves)
    appendString(root, conditions, leaf.node->text.c_str());

  JtValue *vectors = jtNewArray(root);
  for (const TestVector &vector : result.distinctVectors) {
    JtValue *values = jtNewArray(root);
    for (int32_t value : vector.values) {
      JtValue *flag = nullptr;
      // Value code 2 alone exports as true; 1 and the don't-care 3 both become false, so the codes
      // 2, 1, 3 give true, false, false.
      jtNewBool(root, &flag, value == valueTrue ? 1 : 0);
      jtArrayAppend(root, values, flag);
    }
    jtArrayAppend(root, vectors, values);
  }

  JtValue *mcdc = jtNewArray(root);
  for (const std::pair<int32_t, int32_t> &indices : result.pairIndices) {
    JtValue *pair = jtNewArray(root);
    // The smaller index goes first, so (3, 1) exports as 1, 3; the order the search stored them in
    // is not kept.
    appendInteger(root, pair, std::min(indices.first, indices.second));
    appendInteger(root, pair, std::max(indices.first, indices.second));
    jtArrayAppend(root, mcdc, pair);
  }

  JtValue *object = jtNewObject(root);
  jtObjectAddInteger(root, object, "id", static_cast<int64_t>(id));
  jtObjectAddString(root, object, "token", kind);
  jtObjectAdd(root, object, "head",
              exportRange(root, decision.head, file.exportFileOffsets));
  // When both lines are 0 the key is left out rather than exported as an empty range.
  if (decision.body.firstLine != 0 || decision.body.lastLine != 0)
    jtObjectAdd(root, object, "body",
                exportBody(root, decision.body, file.exportFileOffsets));
  // Compared by text, not by pointer; other kinds get no "targets" key at all.
  if (std::strcmp(kind, switchKindText) == 0)
    jtObjectAdd(root, object, "targets", exportTargets(root, file, decision));
  jtObjectAdd(root, object, "conditions", conditions);
  jtObjectAdd(root, object, "vectors", vectors);
  jtObjectAdd(root, object, "mcdc", mcdc);
  return object;
}

} // namespace

// The same version text as the metadata file.
void addVectorsVersion(JtValue *root, JtValue *object) {
  addFormatVersion(root, object);
}

void addVectorsFileIdentity(JtValue *root, JtValue *object,
                            const FileResult &file) {
  // Lower case, without leading zeros: unlike the metadata file.
  char signature[16];
  // A 32-bit value needs at most 8 digits and the terminator, which the 16 bytes hold.
  std::snprintf(signature, sizeof signature, "%x", file.signature);
  addFileIdentity(file, signature, root, object);
}

int generateMcdcVectors(FileResult &file, JtValue *root, JtValue *document,
                        FILE *output) {
  // Leaves before the report header, so a file without decisions prints none.
  if (file.decisionCount() == 0)
    return 0;
  JtValue *decisions = jtNewArray(root);
  // Created for the report only, and kept across the whole loop until the function returns.
  std::optional<ReportTableMemory> tableMemory;
  if (output == nullptr) {
    printReportHeader(file);
    tableMemory.emplace();
  }
  for (size_t i = 0; i < file.decisionCount(); ++i) {
    // The search numbers the leaves inside the file, which is why file can't be const here.
    McdcDecisionResult result = searchDecision(file, i);
    if (output == nullptr)
      printDecisionReport(file.decisionAt(i), result);
    jtArrayAppend(root, decisions, exportDecision(root, file, i, result));
  }
  jtObjectAdd(root, document, "decisions", decisions);
  return 0;
}

int writeMcdcVectors(FileResult &file, const std::string &outputName) {
  JtValue *root = jtCreateRoot();
  JtValue *document = jtNewObject(root);
  addVectorsVersion(root, document);
  addVectorsFileIdentity(root, document, file);

  if (outputName.empty()) {
    // Its result is 0 on both of its paths, so the status comes from finishing the stream.
    generateMcdcVectors(file, root, document, nullptr);
    jtFreeRoot(root);
    return finishStream(llvm::outs(), "");
  }

  OutputFile output;
  // Opened ahead of the search, so that a file that can't be opened costs no search.
  int status = openOutputFile(output, outputName);
  if (status == 0) {
    // A stream that isn't null keeps the report silent; printJsonOutput does the writing
    // afterwards.
    generateMcdcVectors(file, root, document, output.stream);
    status = printJsonOutput(output, document);
  }
  jtFreeRoot(root);
  return status;
}

} // namespace quillon
