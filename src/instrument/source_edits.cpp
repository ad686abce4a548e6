#include "instrument/source_edits.h"

#include "clang/Basic/SourceManager.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>
#include <cassert>

using namespace clang;

namespace quillon {

bool SourceEdits::InsertText(SourceLocation loc, llvm::StringRef text,
                             bool insertAfter, bool indentNewLines) {
  if (!Rewriter::isRewritable(loc))
    return true;
  // Other kinds of insertion read the text as edited so far.
  if (replayed || insertAfter || indentNewLines) {
    replay();
    return rewriter.InsertText(loc, text, insertAfter, indentNewLines);
  }
  pending.push_back({loc, text.str()});
  return false;
}

int SourceEdits::getRangeSize(SourceRange range) {
  replay();
  return rewriter.getRangeSize(range);
}

bool SourceEdits::ReplaceText(SourceLocation start, unsigned length,
                              llvm::StringRef text) {
  replay();
  return rewriter.ReplaceText(start, length, text);
}

void SourceEdits::replay() {
  for (const Insertion &insertion : pending)
    rewriter.InsertText(insertion.at, insertion.text, /*InsertAfter=*/false);
  pending.clear();
  replayed = true;
}

void SourceEdits::write(llvm::raw_ostream &out, FileID file) {
  if (replayed) {
    rewriter.getEditBuffer(file).write(out);
    return;
  }
  const SourceManager &sm = rewriter.getSourceMgr();
  struct Splice {
    unsigned offset;
    size_t order;
  };
  std::vector<Splice> splices;
  for (size_t i = 0; i < pending.size(); ++i) {
    std::pair<FileID, unsigned> place = sm.getDecomposedLoc(pending[i].at);
    if (place.first == file)
      splices.push_back({place.second, i});
  }
  // By place; at one place the latest insertion comes first.
  std::sort(
      splices.begin(), splices.end(), [](const Splice &a, const Splice &b) {
        return a.offset != b.offset ? a.offset < b.offset : a.order > b.order;
      });
  llvm::StringRef original = sm.getBufferData(file);
  unsigned written = 0;
  for (const Splice &splice : splices) {
    assert(splice.offset <= original.size());
    out << original.slice(written, splice.offset) << pending[splice.order].text;
    written = splice.offset;
  }
  out << original.substr(written);
}

} // namespace quillon
