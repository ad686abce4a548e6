// The metadata file of `eca`: decisions with their condition trees, calls,
// comments and control flow of one FileResult, as JSON.
#ifndef QUILLON_EXPORT_METADATA_H
#define QUILLON_EXPORT_METADATA_H

#include "analysis/output_file.h"
#include "analysis/records.h"
#include "json/json.h"

#include <string>

namespace quillon {

// Writes the FileResult to outputName, replacing the file. Returns 0; 1 when
// control flow is asked for and the AST holds errors (nothing written); 5
// when the file can't be written (after a message; an old file stays as it
// was). Renumbers the file's condition nodes, so it may run only once per
// FileResult.
int writeMetadataJson(ResultSet &results, FileResult &file,
                      const std::string &outputName, bool exportControlFlow);

// Prints the document (flags 0) into the opened output and closes it: 0, the
// printer's result (the output discarded), or 5 from closing.
int printJsonOutput(OutputFile &output, const JtValue *document);

// "version": the output format version, as 1.7.0.
void addFormatVersion(JtValue *root, JtValue *object);

// "directory", "filename", "modified" and "signature" (eight upper-case
// hexadecimal digits).
void addFileIdentity(const FileResult &file, JtValue *root, JtValue *object);
// The same four members with the signature in a form of the caller's.
void addFileIdentity(const FileResult &file, const char *signature,
                     JtValue *root, JtValue *object);

// Appends the node objects of the subtree whose top has relative index
// `relative` (0 for the whole tree), in pre-order. Always 0.
int exportConditionTree(JtValue *root, JtValue *structure,
                        const FileResult &file, int32_t base, int32_t relative);

bool isRelationalToken(const ConditionNode &node);

// "ENTRY_BLOCK", "EXIT_BLOCK", "DECISION_BLOCK", else "UNKNOWN_BLOCK".
const char *blockKindName(int32_t kind);

// A "first"/"last" range of a location; "offset" only when asked for.
JtValue *exportRange(JtValue *root, const LocationRecord &location,
                     bool withOffsets);
// A body: "first" and "last" only for the ends whose line is not 0.
JtValue *exportBody(JtValue *root, const LocationRecord &body,
                    bool withOffsets);
// One end of a location as a position object.
JtValue *exportPosition(JtValue *root, uint32_t line, uint32_t column,
                        uint32_t offset, bool withOffset);

} // namespace quillon

#endif
