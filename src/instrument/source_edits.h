// The edits of one unit's source text.
#ifndef QUILLON_INSTRUMENT_SOURCE_EDITS_H
#define QUILLON_INSTRUMENT_SOURCE_EDITS_H

#include "clang/Basic/SourceLocation.h"
#include "clang/Rewrite/Core/Rewriter.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/ADT/StringSet.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace llvm {
class raw_ostream;
}

namespace quillon {

// Clang's Rewriter with its calls that probing makes. Edits are only
// gathered, and spliced into the text in one pass when it is written: the
// Rewriter pays a balanced-tree update per insertion and copies the whole
// file into its buffer at the first edit, which for tens of thousands of
// probes is a large part of the run. A measure or replacement gives the
// Rewriter's own result as long as no edit lies inside its range, nor an
// insertion inside a replaced text; otherwise the gathered edits are handed
// to the Rewriter, in their order, and from then on each edit goes to the
// Rewriter directly.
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
  // The range's size in the edited text, inserts at both ends included.
  int getRangeSize(clang::SourceRange range);
  bool ReplaceText(clang::SourceLocation start, unsigned length,
                   llvm::StringRef text);
  // The edited text of one file.
  void write(llvm::raw_ostream &out, clang::FileID file);

private:
  // An insertion, or a replacement of length bytes.
  struct Edit {
    clang::SourceLocation at;
    clang::FileID file;
    unsigned offset;
    unsigned length;
    // In texts.
    llvm::StringRef text;
    bool replacement;
  };
  // Is there an edit at an offset in [begin, end) of the file?
  bool editedWithin(clang::FileID file, unsigned begin, unsigned end) const;
  // Does a replaced text hold the offset after its first byte?
  bool insideReplacement(clang::FileID file, unsigned offset) const;
  // Hands the gathered edits to the Rewriter.
  void replay();

  clang::Rewriter rewriter;
  std::vector<Edit> pending;
  // Each text once: probes repeat a few texts many times over.
  llvm::StringSet<> texts;
  // The highest offset an edit of each file touches: most measures lie
  // beyond it.
  std::map<clang::FileID, unsigned> lastOffset;
  // The replaced ranges of each file, [begin, end) by begin.
  std::map<std::pair<clang::FileID, unsigned>, unsigned> replaced;
  bool replayed = false;
};

} // namespace quillon

#endif
