// The program's version and the version of the files it writes.
#ifndef QUILLON_ANALYSIS_VERSION_H
#define QUILLON_ANALYSIS_VERSION_H

namespace quillon {

inline int programVersionMajor() { return 2; }
inline int programVersionMinor() { return 16; }
inline int programVersionPatch() { return 9; }
inline const char *buildKind() { return "N"; }
inline const char *programRevision() { return "473d6d3d"; }

// Written as "version" into the metadata file and the vector document.
inline int formatVersionMajor() { return 1; }
inline int formatVersionMinor() { return 7; }
inline int formatVersionPatch() { return 0; }

} // namespace quillon

#endif
