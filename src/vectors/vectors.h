// MC/DC test vectors of the decisions of one FileResult: the vector
// document, or the text report on standard output.
#ifndef QUILLON_VECTORS_VECTORS_H
#define QUILLON_VECTORS_VECTORS_H

#include "analysis/records.h"
#include "json/json.h"

#include <cstdio>
#include <string>

namespace quillon {

// Writes the vector document to outputName (replaced as a whole), or, when
// outputName is empty, prints the text report on standard output instead.
// Returns 0; 5 when the file or standard output can't be written (after a
// message); a non-zero result of the JSON printer as it came.
int writeMcdcVectors(FileResult &file, const std::string &outputName);

// "version": the output format version, as 1.7.0.
void addVectorsVersion(JtValue *root, JtValue *object);

// "directory", "filename", "modified" and "signature" (lower-case
// hexadecimal without leading zeros).
void addVectorsFileIdentity(JtValue *root, JtValue *object,
                            const FileResult &file);

// Searches the vectors of every decision and adds "decisions" to the
// document (nothing when the file has no decision). Without an output file
// it also prints the report; the file itself is not written here.
int generateMcdcVectors(FileResult &file, JtValue *root, JtValue *document,
                        FILE *output);

} // namespace quillon

#endif
