#include "instrument/source_edits.h"

#include "clang/Basic/SourceManager.h"
#include "clang/Frontend/ASTUnit.h"
#include "clang/Tooling/Tooling.h"
#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace quillon;

namespace {

// '1' at offset 8, '2' at 12, ';' at 13, the end at 15.
const char source[] = "int a = 1 + 2;\n";

// The source parsed, with its edits.
struct Edited {
  std::unique_ptr<clang::ASTUnit> ast =
      clang::tooling::buildASTFromCode(source, "edits.c");
  SourceEdits edits{ast->getSourceManager(), ast->getLangOpts()};

  clang::SourceLocation at(unsigned offset) const {
    const clang::SourceManager &sm = ast->getSourceManager();
    return sm.getLocForStartOfFile(sm.getMainFileID()).getLocWithOffset(offset);
  }
  void insert(unsigned offset, const char *text) {
    EXPECT_FALSE(edits.InsertText(at(offset), text, /*insertAfter=*/false));
  }
  std::string text() {
    std::string written;
    llvm::raw_string_ostream out(written);
    edits.write(out, ast->getSourceManager().getMainFileID());
    out.flush();
    return written;
  }
};

struct Case {
  const char *name;
  std::vector<std::pair<unsigned, const char *>> insertions;
  const char *expected;
};

TEST(SourceEdits, Insertions) {
  const Case cases[] = {
      {"nothing", {}, source},
      {"around an operand", {{13, ")"}, {8, "("}}, "int a = (1 + 2);\n"},
      {"later insertions at one place come first",
       {{8, "X"}, {8, "Y"}, {12, "Z"}},
       "int a = YX1 + Z2;\n"},
      {"at the start and the end", {{15, "E"}, {0, "S"}}, "Sint a = 1 + 2;\nE"},
  };
  for (const Case &c : cases) {
    Edited edited;
    for (const auto &[offset, text] : c.insertions)
      edited.insert(offset, text);
    EXPECT_EQ(c.expected, edited.text()) << c.name;
  }
}

TEST(SourceEdits, ReplacementSeesTheInsertions) {
  Edited edited;
  edited.insert(13, ")");
  edited.insert(8, "(");
  // "(1 + 2" counts the parenthesis inserted at its start.
  EXPECT_EQ(6, edited.edits.getRangeSize(
                   clang::SourceRange(edited.at(8), edited.at(12))));
  EXPECT_FALSE(edited.edits.ReplaceText(edited.at(4), 1, "b"));
  // Still ahead of what was inserted there before.
  edited.insert(13, "!");
  EXPECT_EQ("int b = (1 + 2!);\n", edited.text());
}

} // namespace
