// Builders of LocationRecords from Clang source locations. Lines and columns
// are presumed positions (#line directives count); offsets are the raw
// offsets of the source manager's decomposed locations.
#ifndef QUILLON_ANALYSIS_LOCATIONS_H
#define QUILLON_ANALYSIS_LOCATIONS_H

#include "analysis/records.h"

#include "clang/Basic/LangOptions.h"
#include "clang/Basic/SourceLocation.h"

namespace clang {
class SourceManager;
} // namespace clang

namespace quillon {

class EndLocations;

// The key of the file a location belongs to: the main file for everything
// expanded in it, else the file of the location itself.
int32_t fileIdOfLocation(const clang::SourceManager &sm,
                         clang::SourceLocation location);

// The key of the file that holds a whole range: the innermost file that
// holds both ends (an expression that begins in a file included into the
// middle of it belongs to the including file).
int32_t fileIdOfRange(const clang::SourceManager &sm, clang::SourceRange range);

// The positions of begin and end as they stand, with file identifier 0.
LocationRecord makeLocationFromPositions(const clang::SourceManager &sm,
                                         clang::SourceLocation begin,
                                         clang::SourceLocation end);

// The record of a range, its end used unchanged (the first character of the
// last token), unless the range begins in a macro body: then it ends where
// macroExpansionEnd says.
LocationRecord makeLocationFromRange(const clang::SourceManager &sm,
                                     clang::SourceRange range);

// The record of a statement, ending at the last character of its last token.
// Calls other than operator calls end at their closing parenthesis;
// statements that begin in a macro body end at the end of the macro
// invocation. ends are the unit's.
LocationRecord makeLocationFromStmt(const clang::SourceManager &sm,
                                    const clang::LangOptions &langOptions,
                                    const clang::Stmt *stmt,
                                    EndLocations &ends);

// Moves a record that begins in a file other than owner's to the #include
// in owner through which its file was brought in (case labels from a .def
// file included in a switch), as a point there; a result then carries only
// positions of its own file. begin is where the record begins.
void placeInFile(const clang::SourceManager &sm, int32_t owner,
                 clang::SourceLocation begin, LocationRecord &record);

// A usable end for a range whose begin lies in a macro expansion: the end of
// the invocation that holds the begin, or for a macro expanded inside another
// macro's body, the end of the invocation that holds the range's end. A range
// end that is not itself inside a macro expansion is returned as it is.
clang::SourceLocation macroExpansionEnd(const clang::SourceManager &sm,
                                        clang::SourceRange range);

} // namespace quillon

#endif
