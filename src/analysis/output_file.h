// Output that is never lost or cut off unnoticed: every write and the close
// are checked, and a file named on the command line is written under a
// temporary name beside it and renamed into place only once all of it is
// written, so that a failed or killed run leaves the previous file as it
// was; a file reached through a symbolic link is left alone until then too.
// Failures are reported on standard error with the system's reason.
#ifndef QUILLON_ANALYSIS_OUTPUT_FILE_H
#define QUILLON_ANALYSIS_OUTPUT_FILE_H

#include "llvm/Support/raw_ostream.h"

#include <cstdio>
#include <string>

namespace quillon {

// The stream's writes go straight to `fd`, which keeps the first failure's
// reason; the stream points at the object, so it stays where it was made.
struct OutputFile {
  OutputFile() = default;
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  std::string name;      // as given: the file the output ends up in
  std::string temporary; // empty when the name is written directly
  FILE *stream = nullptr;
  int fd = -1;
  // The file a symbolic link names, opened but untouched: the output goes
  // to memory first and into this file at the close.
  int linked = -1;
  int error = 0; // errno of the first failed write or close
};

// Opens `name` for writing. A regular file, or a name that does not exist
// yet, is written under a temporary name in its directory. A symbolic link
// to a regular file stays a link: the file it names is written only once
// the output is complete, so that what is written may be read from that
// file until then (an instrumented source replacing itself). Anything else
// (a device such as /dev/null, a pipe) is opened directly, as replacing it
// would change what it is. 0, or 5 after a message.
int openOutputFile(OutputFile &file, const std::string &name);

// Flushes and closes the stream, checking that every write went through, and
// renames the temporary file into place. 0, or 5 after a message, with the
// temporary file removed.
int closeOutputFile(OutputFile &file);

// Closes the stream and removes the temporary file, leaving the name as it
// was; for a run that fails after opening its output.
void discardOutputFile(OutputFile &file);

// Flushes an LLVM stream and checks it. 0, or 5 after a message naming
// `name` (empty for standard output); the stream's error is cleared, since
// LLVM would otherwise report it once more when the stream is destroyed.
int finishStream(llvm::raw_fd_ostream &out, const std::string &name);

} // namespace quillon

#endif
