#include "export/metadata.h"

#include "analysis/output_file.h"
#include "analysis/version.h"
#include "export/controlflow.h"
#include "json/writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace quillon {

static std::string formatVersionText() {
  return std::to_string(formatVersionMajor()) + "." +
         std::to_string(formatVersionMinor()) + "." +
         std::to_string(formatVersionPatch());
}

void addFormatVersion(JtValue *root, JtValue *object) {
  jtObjectAddString(root, object, "version", formatVersionText().c_str());
}

void addFileIdentity(const FileResult &file, const char *signature,
                     JtValue *root, JtValue *object) {
  jtObjectAddString(root, object, "directory", file.directory.c_str());
  jtObjectAddString(root, object, "filename", file.fileName.c_str());
  jtObjectAddInteger(root, object, "modified", file.modificationTime);
  jtObjectAddString(root, object, "signature", signature);
}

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

JtValue *exportBody(JtValue *root, const LocationRecord &body,
                    bool withOffsets) {
  JtValue *object = jtNewObject(root);
  if (body.firstLine != 0)
    addFirst(root, object, body, withOffsets);
  if (body.lastLine != 0)
    addLast(root, object, body, withOffsets);
  return object;
}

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

// The writer's forms of exportPosition, exportRange and exportBody.
static void writePosition(JtWriter &out, const char *key, uint32_t line,
                          uint32_t column, uint32_t offset, bool withOffset) {
  out.beginObject(key);
  out.integer("line", line);
  out.integer("column", column);
  if (withOffset)
    out.integer("offset", offset);
  out.end();
}

static void writeFirst(JtWriter &out, const LocationRecord &location,
                       bool withOffsets) {
  writePosition(out, "first", location.firstLine, location.firstColumn,
                location.firstOffset, withOffsets);
}

static void writeLast(JtWriter &out, const LocationRecord &location,
                      bool withOffsets) {
  writePosition(out, "last", location.lastLine, location.lastColumn,
                location.lastOffset, withOffsets);
}

static void writeRange(JtWriter &out, const char *key,
                       const LocationRecord &location, bool withOffsets) {
  out.beginObject(key);
  writeFirst(out, location, withOffsets);
  writeLast(out, location, withOffsets);
  out.end();
}

// The "token" member of a node; nothing for a plain leaf.
static void writeNodeToken(JtWriter &out, const ConditionNode &node) {
  bool inner = node.leftIndex != -1 || node.rightIndex != -1;
  if (inner) {
    out.string("token", node.tokenName.c_str());
    return;
  }
  bool named = isRelationalToken(node) || node.tokenName == "LITERAL";
  auto call = node.tags.find(tagKeyCall);
  if (call == node.tags.end()) {
    if (named)
      out.string("token", node.tokenName.c_str());
    return;
  }
  if (!named) {
    out.string("token", call->second);
    return;
  }
  out.beginArray("token");
  out.string(nullptr, node.tokenName.c_str());
  out.string(nullptr, call->second);
  out.end();
}

int writeConditionTree(JtWriter &out, const FileResult &file, int32_t base,
                       int32_t relative) {
  for (;;) {
    const ConditionNode &node = file.conditionAt(base + relative);
    out.beginObject();
    out.integer("index", node.number);
    if (node.parentIndex >= 0)
      out.integer("parent", node.parentIndex);
    if (node.leftIndex > 0)
      out.integer("left", node.leftIndex);
    if (node.rightIndex > 0)
      out.integer("right", node.rightIndex);
    writeNodeToken(out, node);
    if (node.leftIndex == -1 && node.rightIndex == -1)
      out.string("spelling", node.text.c_str());
    writeRange(out, "head", node.location, file.exportFileOffsets);
    out.end();
    if (node.leftIndex != -1)
      writeConditionTree(out, file, base, node.leftIndex);
    if (node.rightIndex == -1)
      return 0;
    relative = node.rightIndex;
  }
}

static void writeDecision(JtWriter &out, const FileResult &file, size_t index) {
  const DecisionRecord &decision = file.decisionAt(index);
  bool offsets = file.exportFileOffsets;
  out.beginObject();
  out.integer("id", static_cast<int64_t>(index));
  out.string("token", decision.kind);
  writeRange(out, "head", decision.head, offsets);
  auto tag = decision.tags.find(tagKeyConst);
  if (tag != decision.tags.end()) {
    out.beginArray("tags");
    out.string(nullptr, tag->second);
    out.end();
  }
  const LocationRecord &body = decision.body;
  if (body.firstLine != 0 || body.lastLine != 0) {
    out.beginObject("body");
    if (body.firstLine != 0)
      writeFirst(out, body, offsets);
    if (body.lastLine != 0)
      writeLast(out, body, offsets);
    out.end();
  }
  if (std::strcmp(decision.kind, "SWITCH_CASE_STMT") == 0) {
    out.beginArray("targets");
    for (int32_t k = 0; k < decision.switchTargetCount; ++k) {
      const LocationRecord &target = file.targetAt(decision.firstTarget + k);
      if (!target.defaultLabel)
        writeRange(out, nullptr, target, offsets);
    }
    out.end();
  }
  out.beginArray("structure");
  if (decision.rootIndex != -1)
    writeConditionTree(out, file, decision.rootIndex, 0);
  out.end();
  out.end();
}

static JtValue *exportFunctions(JtValue *root, FileResult &file) {
  JtValue *entries = jtNewArray(root);
  int64_t counter = 0;
  for (const FunctionFlowRecord &function : file.functionFlows) {
    if (function.firstBlock == -1)
      continue;
    JtValue *described = jtNewObject(root);
    jtObjectAddString(root, described, "spelling", function.name.c_str());
    addFirst(root, described, function.location, file.exportFileOffsets);
    addLast(root, described, function.location, file.exportFileOffsets);
    JtValue *structure = jtNewArray(root);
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

// "calls" or "comments": "id", "first", "last", "spelling" for each record,
// only when there are any.
template <typename Record>
static void writeSpelledRecords(JtWriter &out, const char *key,
                                const std::vector<Record> &records,
                                std::string Record::*spelling, bool offsets) {
  if (records.empty())
    return;
  out.beginArray(key);
  for (size_t i = 0; i < records.size(); ++i) {
    out.beginObject();
    out.integer("id", static_cast<int64_t>(i));
    writeFirst(out, records[i].location, offsets);
    writeLast(out, records[i].location, offsets);
    out.string("spelling", (records[i].*spelling).c_str());
    out.end();
  }
  out.end();
}

int printJsonOutput(OutputFile &output, const JtValue *document) {
  int status = jtPrintFile(output.stream, document, 0);
  if (status != 0) {
    discardOutputFile(output);
    return status;
  }
  return closeOutputFile(output);
}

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

  // Only the control flow is built as a tree (before the output is opened,
  // as everything was once); the rest goes out as it is written.
  JtValue *root = nullptr;
  JtValue *controlFlow = nullptr;
  if (exportControlFlow && !file.functionFlows.empty()) {
    root = jtCreateRoot();
    controlFlow = exportFunctions(root, file);
  }

  OutputFile output;
  int status = openOutputFile(output, outputName);
  if (status == 0) {
    bool offsets = file.exportFileOffsets;
    JtWriter out(output.stream, 0);
    out.beginObject();
    out.string("version", formatVersionText().c_str());
    char signature[16];
    std::snprintf(signature, sizeof signature, "%08X", file.signature);
    out.string("directory", file.directory.c_str());
    out.string("filename", file.fileName.c_str());
    out.integer("modified", file.modificationTime);
    out.string("signature", signature);
    if (file.decisionCount() > 0) {
      out.beginArray("decisions");
      for (size_t i = 0; i < file.decisionCount(); ++i)
        writeDecision(out, file, i);
      out.end();
    }
    writeSpelledRecords(out, "calls", file.calls, &CallRecord::spelling,
                        offsets);
    writeSpelledRecords(out, "comments", file.comments, &CommentRecord::text,
                        offsets);
    if (controlFlow)
      out.value("controlflow", controlFlow);
    out.end();
    out.finish();
    status = closeOutputFile(output);
  }
  if (root)
    jtFreeRoot(root);
  return status;
}

} // namespace quillon
