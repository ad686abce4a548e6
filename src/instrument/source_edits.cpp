#include "instrument/source_edits.h"

#include "clang/Basic/SourceManager.h"
#include "clang/Lex/Lexer.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>
#include <cassert>

using namespace clang;

namespace quillon {

bool SourceEdits::InsertText(SourceLocation loc, llvm::StringRef text,
                             bool insertAfter, bool indentNewLines) {
  if (!Rewriter::isRewritable(loc))
    return true;
  std::pair<FileID, unsigned> place = getSourceMgr().getDecomposedLoc(loc);
  // Other kinds of insertion read the text as edited so far, and the
  // Rewriter places text inside a replaced one by its own rules.
  if (replayed || insertAfter || indentNewLines ||
      insideReplacement(place.first, place.second)) {
    replay();
    return rewriter.InsertText(loc, text, insertAfter, indentNewLines);
  }
  pending.push_back({loc, place.first, place.second, 0,
                     texts.insert(text).first->getKey(), false});
  unsigned &last = lastOffset[place.first];
  last = std::max(last, place.second);
  return false;
}

int SourceEdits::getRangeSize(SourceRange range) {
  SourceLocation begin = range.getBegin(), end = range.getEnd();
  if (!replayed && Rewriter::isRewritable(begin) &&
      Rewriter::isRewritable(end)) {
    const SourceManager &sm = getSourceMgr();
    std::pair<FileID, unsigned> first = sm.getDecomposedLoc(begin);
    std::pair<FileID, unsigned> last = sm.getDecomposedLoc(end);
    if (first.first != last.first)
      return -1;
    // Text inserted from the range's begin up to its last token counts, as
    // would a replacement there.
    if (!editedWithin(first.first, first.second, last.second + 1))
      return last.second - first.second +
             Lexer::MeasureTokenLength(end, sm, rewriter.getLangOpts());
  }
  replay();
  return rewriter.getRangeSize(range);
}

bool SourceEdits::ReplaceText(SourceLocation start, unsigned length,
                              llvm::StringRef text) {
  if (!Rewriter::isRewritable(start))
    return true;
  std::pair<FileID, unsigned> place = getSourceMgr().getDecomposedLoc(start);
  if (replayed || length == 0 ||
      editedWithin(place.first, place.second, place.second + length)) {
    replay();
    return rewriter.ReplaceText(start, length, text);
  }
  pending.push_back({start, place.first, place.second, length,
                     texts.insert(text).first->getKey(), true});
  replaced[{place.first, place.second}] = place.second + length;
  unsigned &last = lastOffset[place.first];
  last = std::max(last, place.second + length - 1);
  return false;
}

bool SourceEdits::editedWithin(FileID file, unsigned begin,
                               unsigned end) const {
  auto last = lastOffset.find(file);
  if (last == lastOffset.end() || last->second < begin)
    return false;
  for (const Edit &edit : pending) {
    if (edit.file != file || edit.offset >= end)
      continue;
    if (edit.replacement ? begin < edit.offset + edit.length
                         : begin <= edit.offset)
      return true;
  }
  return false;
}

bool SourceEdits::insideReplacement(FileID file, unsigned offset) const {
  auto after = replaced.lower_bound({file, offset});
  if (after == replaced.begin())
    return false;
  auto before = std::prev(after);
  return before->first.first == file && offset < before->second;
}

void SourceEdits::replay() {
  for (const Edit &edit : pending) {
    if (edit.replacement)
      rewriter.ReplaceText(edit.at, edit.length, edit.text);
    else
      rewriter.InsertText(edit.at, edit.text, /*InsertAfter=*/false);
  }
  pending.clear();
  replayed = true;
}

void SourceEdits::write(llvm::raw_ostream &out, FileID file) {
  if (replayed) {
    rewriter.getEditBuffer(file).write(out);
    return;
  }
  struct Splice {
    unsigned offset;
    bool replacement;
    size_t index;
  };
  std::vector<Splice> splices;
  for (size_t i = 0; i < pending.size(); ++i)
    if (pending[i].file == file)
      splices.push_back({pending[i].offset, pending[i].replacement, i});
  // By place; at one place the insertions come first, the latest first,
  // then the replacement that begins there. A merge sort: on edits that
  // come nearly in order (a probe's tail, then its head just before it)
  // std::sort falls back to its heap sort and takes several times longer.
  std::stable_sort(splices.begin(), splices.end(),
                   [](const Splice &a, const Splice &b) {
                     if (a.offset != b.offset)
                       return a.offset < b.offset;
                     if (a.replacement != b.replacement)
                       return b.replacement;
                     return a.index > b.index;
                   });
  llvm::StringRef original = getSourceMgr().getBufferData(file);
  unsigned written = 0;
  for (const Splice &splice : splices) {
    const Edit &edit = pending[splice.index];
    assert(written <= edit.offset && edit.offset <= original.size());
    out << original.slice(written, edit.offset) << edit.text;
    written = edit.offset + edit.length;
  }
  out << original.substr(written);
}

} // namespace quillon
