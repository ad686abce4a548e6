// The edits of one unit's source text.
#ifndef QUILLON_INSTRUMENT_SOURCE_EDITS_H
#define QUILLON_INSTRUMENT_SOURCE_EDITS_H

#include "clang/Basic/SourceLocation.h"
#include "clang/Rewrite/Core/Rewriter.h"
#include "llvm/ADT/StringRef.h"

#include <string>
#include <vector>

namespace llvm {
class raw_ostream;
}

namespace quillon {

// Clang's Rewriter with its calls that probing makes. Insertions are only
// gathered, and spliced into the text in one pass when it is written: the
// Rewriter pays a balanced-tree update per insertion, which for tens of
// thousands of probes is a large part of the run. A measure or replacement
// of edited text first hands the gathered insertions to the Rewriter, in
// their order, so every result is the Rewriter's own; from then on, each
// insertion goes to the Rewriter directly (a file with a probed switch pays
// the Rewriter's cost for the probes after it).
class SourceEdits {
public:
  SourceEdits() = default;
  SourceEdits(clang::SourceManager &sm, const clang::LangOptions &lang)
      : rewriter(sm, lang) {}

  clang::SourceManager &getSourceMgr() const { return rewriter.getSourceMgr(); }
  // As Rewriter::InsertText with InsertAfter false: text goes in before loc,
  // ahead of anything inserted there before. True when loc can't be edited.
  bool InsertText(clang::SourceLocation loc, llvm::StringRef text,
                  bool insertAfter, bool indentNewLines = false);
  int getRangeSize(clang::SourceRange range);
  bool ReplaceText(clang::SourceLocation start, unsigned length,
                   llvm::StringRef text);
  // The edited text of one file.
  void write(llvm::raw_ostream &out, clang::FileID file);

private:
  struct Insertion {
    clang::SourceLocation at;
    std::string text;
  };
  // Hands the gathered insertions to the Rewriter.
  void replay();

  clang::Rewriter rewriter;
  std::vector<Insertion> pending;
  bool replayed = false;
};

} // namespace quillon

#endif
