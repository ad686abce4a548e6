/*
 * Builds the JSON document that describes one source file and writes it out. writeMetadataJson
 * drives the rest: it adds the format version and the file identity, then the decisions with their
 * condition trees, the calls, the comments and, on request, the control flow, and opens the output
 * only once the document is complete. The builders are handed the root made at the start, and that
 * root is freed once, after printing. Whether positions carry an offset is a setting of the file
 * record that is passed down to them.
 */
#include "export/metadata.h"

#include "analysis/output_file.h"
#include "analysis/version.h"
#include "export/controlflow.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace quillon {

void addFormatVersion(JtValue *root, JtValue *object) {
  std::string version = std::to_string(formatVersionMajor()) + "." +
                        std::to_string(formatVersionMinor()) + "." +
                        std::to_string(formatVersionPatch());
  jtObjectAddString(root, object, "version", version.c_str());
}

void addFileIdentity(const FileResult &file, const char *signature,
                     JtValue *root, JtValue *object) {
  jtObjectAddString(root, object, "directory", file.directory.c_str());
  jtObjectAddString(root, object, "filename", file.fileName.c_str());
  jtObjectAddInteger(root, object, "modified", file.modificationTime);
  jtObjectAddString(root, object, "signature", signature);
}

// Writes the number as upper-case hex, padded with zeros to eight digits, so 0x1A2B becomes
// 00001A2B. The overload above takes a signature that is already text.
void addFileIdentity(const FileResult &file, JtValue *root, JtValue *object) {
  char signature[16];
  std::snprintf(signature, sizeof signature, "%08X", file.signature);
  addFileIdentity(file, signature, root, object);
}

// Without offsets the member is left out rather than written as 0. The new object is attached to
// nothing yet; the caller has to add it.
JtValue *exportPosition(JtValue *root, uint32_t line, uint32_t column,
                        uint32_t offset, bool withOffset) {
  JtValue *position = jtNewObject(root);
  jtObjectAddInteger(root, position, "line", line);
  jtObjectAddInteger(root, position, "column", column);
  if (withOffset)
    jtObjectAddInteger(root, position, "offset", offset);
  return position;
}

static void addFirst(JtValue *root, JtValue *object,
                     const LocationRecord &location, bool withOffsets) {
  jtObjectAdd(root, object, "first",
              exportPosition(root, location.firstLine, location.firstColumn,
                             location.firstOffset, withOffsets));
}

static void addLast(JtValue *root, JtValue *object,
                    const LocationRecord &location, bool withOffsets) {
  jtObjectAdd(root, object, "last",
              exportPosition(root, location.lastLine, location.lastColumn,
                             location.lastOffset, withOffsets));
}

JtValue *exportRange(JtValue *root, const LocationRecord &location,
                     bool withOffsets) {
  JtValue *range = jtNewObject(root);
  addFirst(root, range, location, withOffsets);
  addLast(root, range, location, withOffsets);
  return range;
}

// Unlike exportRange, leaves out an end whose line is 0: firstLine 12 with lastLine 0 gives an
// object with "first" only.
JtValue *exportBody(JtValue *root, const LocationRecord &body,
                    bool withOffsets) {
  JtValue *object = jtNewObject(root);
  if (body.firstLine != 0)
    addFirst(root, object, body, withOffsets);
  if (body.lastLine != 0)
    addLast(root, object, body, withOffsets);
  return object;
}

// Matches whole names only. LITERAL is not in the list, so addNodeToken, which also writes that
// name for a leaf, tests for it separately.
bool isRelationalToken(const ConditionNode &node) {
  static const char *const relational[] = {
      "OPERATOR_EQUAL",   "OPERATOR_NOT_EQUAL",
      "OPERATOR_GREATER", "OPERATOR_GREATER_OR_EQUAL",
      "OPERATOR_LESS",    "OPERATOR_LESS_OR_EQUAL"};
  if (node.tokenName.empty())
    return false;
  for (const char *name : relational)
    if (node.tokenName == name)
      return true;
  return false;
}

// Returns string literals, so the result stays valid and must not be freed. Kinds without a case
// of their own share the last name.
const char *blockKindName(int32_t kind) {
  switch (kind) {
  case ENTRY_BLOCK:
    return "ENTRY_BLOCK";
  case EXIT_BLOCK:
    return "EXIT_BLOCK";
  case DECISION_BLOCK:
    return "DECISION_BLOCK";
  default:
    return "UNKNOWN_BLOCK";
  }
}

// The "token" member of a node; nothing for a plain leaf.
static void addNodeToken(JtValue *root, JtValue *object,
                         const ConditionNode &node) {
  // One child is enough to make a node inner; its token name is then written and a call tag is
  // ignored.
  bool inner = node.leftIndex != -1 || node.rightIndex != -1;
  if (inner) {
    jtObjectAddString(root, object, "token", node.tokenName.c_str());
    return;
  }
  bool named = isRelationalToken(node) || node.tokenName == "LITERAL";
  auto call = node.tags.find(tagKeyCall);
  // Without a call tag, a leaf shows its token name only when it is relational or a literal.
  if (call == node.tags.end()) {
    if (named)
      jtObjectAddString(root, object, "token", node.tokenName.c_str());
    return;
  }
  if (!named) {
    jtObjectAddString(root, object, "token", call->second);
    return;
  }
  // A leaf that has both, such as a comparison with a call tag, gets an array with the token name
  // first and the call second. Readers of "token" must therefore accept a string, an array or no
  // member.
  JtValue *pair = jtNewArray(root);
  JtValue *text = nullptr;
  jtNewString(root, &text, node.tokenName.c_str());
  jtArrayAppend(root, pair, text);
  jtNewString(root, &text, call->second);
  jtArrayAppend(root, pair, text);
  jtObjectAdd(root, object, "token", pair);
}

// Appends a node, then its left subtree, then its right one: a && (b || c) comes out as &&, a, ||,
// b, c. Child indexes count from base, the root of the decision, which is why a decision starts at
// relative 0. Left children are visited by recursion and right ones by the loop, so a chain
// leaning to the right needs no extra stack.
int exportConditionTree(JtValue *root, JtValue *structure,
                        const FileResult &file, int32_t base,
                        int32_t relative) {
  for (;;) {
    const ConditionNode &node = file.conditionAt(base + relative);
    JtValue *object = jtNewObject(root);
    jtObjectAddInteger(root, object, "index", node.number);
    if (node.parentIndex >= 0)
      jtObjectAddInteger(root, object, "parent", node.parentIndex);
    // Index 0 is the root, which is nobody's child, so only higher indexes are written as links.
    if (node.leftIndex > 0)
      jtObjectAddInteger(root, object, "left", node.leftIndex);
    if (node.rightIndex > 0)
      jtObjectAddInteger(root, object, "right", node.rightIndex);
    addNodeToken(root, object, node);
    // Only leaves carry source text; the text of an inner node can be put together from the leaves
    // below it.
    if (node.leftIndex == -1 && node.rightIndex == -1)
      jtObjectAddString(root, object, "spelling", node.text.c_str());
    jtObjectAdd(root, object, "head",
                exportRange(root, node.location, file.exportFileOffsets));
    jtArrayAppend(root, structure, object);
    if (node.leftIndex != -1)
      exportConditionTree(root, structure, file, base, node.leftIndex);
    if (node.rightIndex == -1)
      return 0;
    relative = node.rightIndex;
  }
}

static JtValue *exportDecision(JtValue *root, const FileResult &file,
                               size_t index) {
  const DecisionRecord &decision = file.decisionAt(index);
  bool offsets = file.exportFileOffsets;
  JtValue *object = jtNewObject(root);
  JtValue *structure = jtNewArray(root);
  // Without a condition tree the structure stays an empty array, and the member is still written.
  if (decision.rootIndex != -1)
    exportConditionTree(root, structure, file, decision.rootIndex, 0);

  jtObjectAddInteger(root, object, "id", static_cast<int64_t>(index));
  jtObjectAddString(root, object, "token", decision.kind);
  jtObjectAdd(root, object, "head", exportRange(root, decision.head, offsets));
  auto tag = decision.tags.find(tagKeyConst);
  // This is the only tag exported for a decision, as an array of one string.
  if (tag != decision.tags.end()) {
    JtValue *tags = jtNewArray(root);
    JtValue *text = nullptr;
    jtNewString(root, &text, tag->second);
    jtArrayAppend(root, tags, text);
    jtObjectAdd(root, object, "tags", tags);
  }
  const LocationRecord &body = decision.body;
  // One known end is enough for a body; exportBody then leaves out the other.
  if (body.firstLine != 0 || body.lastLine != 0)
    jtObjectAdd(root, object, "body", exportBody(root, body, offsets));
  if (std::strcmp(decision.kind, "SWITCH_CASE_STMT") == 0) {
    JtValue *targets = jtNewArray(root);
    // The targets of a decision lie in a row from firstTarget. A default label among them is
    // counted but not written, so two cases and a default with a count of 3 give two ranges.
    for (int32_t k = 0; k < decision.switchTargetCount; ++k) {
      const LocationRecord &target = file.targetAt(decision.firstTarget + k);
      if (!target.defaultLabel)
        jtArrayAppend(root, targets, exportRange(root, target, offsets));
    }
    jtObjectAdd(root, object, "targets", targets);
  }
  jtObjectAdd(root, object, "structure", structure);
  return object;
}

// A call or comment: "id", "first", "last", "spelling".
static JtValue *exportSpelled(JtValue *root, size_t index,
                              const LocationRecord &location,
                              const std::string &spelling, bool offsets) {
  JtValue *object = jtNewObject(root);
  jtObjectAddInteger(root, object, "id", static_cast<int64_t>(index));
  addFirst(root, object, location, offsets);
  addLast(root, object, location, offsets);
  jtObjectAddString(root, object, "spelling", spelling.c_str());
  return object;
}

static JtValue *exportFunctions(JtValue *root, FileResult &file) {
  JtValue *entries = jtNewArray(root);
  int64_t counter = 0;
  for (const FunctionFlowRecord &function : file.functionFlows) {
    // -1 marks a function without blocks and has to be caught before it serves as an offset into
    // file.blocks below.
    if (function.firstBlock == -1)
      continue;
    JtValue *described = jtNewObject(root);
    jtObjectAddString(root, described, "spelling", function.name.c_str());
    addFirst(root, described, function.location, file.exportFileOffsets);
    addLast(root, described, function.location, file.exportFileOffsets);
    JtValue *structure = jtNewArray(root);
    // The function's blockCount records lie in a row from firstBlock. A function that yields no
    // element gets no entry, and since the counter rises only for entries, ids stay consecutive:
    // if the second of three functions is dropped, the others get 0 and 1.
    if (!exportFunctionControlFlow(function, function.blockCount,
                                   &file.blocks[function.firstBlock], root,
                                   structure))
      continue;
    JtValue *entry = jtNewObject(root);
    jtObjectAddInteger(root, entry, "id", counter++);
    jtObjectAdd(root, entry, "function", described);
    jtObjectAdd(root, entry, "structure", structure);
    jtArrayAppend(root, entries, entry);
  }
  return entries;
}

// "calls" or "comments": one object per record, only when there are any.
template <typename Record>
static void addSpelledRecords(JtValue *root, JtValue *top, const char *key,
                              const std::vector<Record> &records,
                              std::string Record::*spelling, bool offsets) {
  // An empty list leaves no key at all. The text is reached through a member pointer because calls
  // and comments keep it in fields of different names.
  if (records.empty())
    return;
  JtValue *array = jtNewArray(root);
  for (size_t i = 0; i < records.size(); ++i)
    jtArrayAppend(root, array,
                  exportSpelled(root, i, records[i].location,
                                records[i].*spelling, offsets));
  jtObjectAdd(root, top, key, array);
}

// Finishes with the open file in either case, so the caller must not close it again. A failed
// print discards the output and returns the print status; otherwise the status of closing is
// returned, so a failure at that point reaches the caller too.
int printJsonOutput(OutputFile &output, const JtValue *document) {
  int status = jtPrintFile(output.stream, document, 0);
  if (status != 0) {
    discardOutputFile(output);
    return status;
  }
  return closeOutputFile(output);
}

// Returns 0 when the file was written and closed, and otherwise the status of the step that
// failed.
int writeMetadataJson(ResultSet &results, FileResult &file,
                      const std::string &outputName, bool exportControlFlow) {
  renumberConditionNodes(file);
  // Checked before anything is built: an earlier file stays as it was.
  if (exportControlFlow && !results.astValid) {
    std::fputs("AST contains errors. Please try running with "
               "--show-warnings\n",
               stderr);
    return 1;
  }

  JtValue *root = jtCreateRoot();
  JtValue *top = jtNewObject(root);
  addFormatVersion(root, top);
  addFileIdentity(file, root, top);
  bool offsets = file.exportFileOffsets;

  // A file without decisions has no "decisions" key, in line with calls and comments.
  if (file.decisionCount() > 0) {
    JtValue *decisions = jtNewArray(root);
    for (size_t i = 0; i < file.decisionCount(); ++i)
      jtArrayAppend(root, decisions, exportDecision(root, file, i));
    jtObjectAdd(root, top, "decisions", decisions);
  }
  addSpelledRecords(root, top, "calls", file.calls, &CallRecord::spelling,
                    offsets);
  addSpelledRecords(root, top, "comments", file.comments, &CommentRecord::text,
                    offsets);
  // The key depends on flow records being present, not on what they yield, so its array can be
  // empty when every function is skipped.
  if (exportControlFlow && !file.functionFlows.empty())
    jtObjectAdd(root, top, "controlflow", exportFunctions(root, file));

  OutputFile out;
  int status = openOutputFile(out, outputName);
  // Nothing is printed to a file that failed to open. Its status is passed on, and the root is
  // freed on both ways.
  if (status == 0)
    status = printJsonOutput(out, top);
  jtFreeRoot(root);
  return status;
}

} // namespace quillon
