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

// An insertion (length 0) or a replacement, in the order made.
struct Edit {
  unsigned offset;
  unsigned length;
  const char *text;
};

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
  void apply(const std::vector<Edit> &list) {
    for (const Edit &edit : list) {
      if (edit.length == 0)
        insert(edit.offset, edit.text);
      else
        EXPECT_FALSE(
            edits.ReplaceText(at(edit.offset), edit.length, edit.text));
    }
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

struct EditCase {
  const char *name;
  std::vector<Edit> edits;
  const char *expected;
};

// Where the Rewriter puts text: an insertion goes before what was
// inserted at its place, so before a replaced text that begins there and
// after one that ends there; a replacement starts after the insertions at
// its begin; an insertion inside a replaced text lands at its offset moved
// by the change in length.
TEST(SourceEdits, Replacements) {
  const EditCase cases[] = {
      {"insertions at both ends of a replaced text",
       {{8, 5, "x"}, {8, 0, "("}, {13, 0, ")"}},
       "int a = (x);\n"},
      {"insertion after the text, before its replacement",
       {{13, 0, "!"}, {8, 5, "x"}},
       "int a = x!;\n"},
      {"insertion inside a replaced text",
       {{8, 5, "x"}, {10, 0, "Q"}},
       "int a Q= x;\n"},
      {"replacement over an insertion",
       {{10, 0, "Q"}, {8, 5, "x"}},
       "int a = x2;\n"},
      {"two replacements", {{4, 1, "bb"}, {8, 5, "x"}}, "int bb = x;\n"},
  };
  for (const EditCase &c : cases) {
    Edited edited;
    edited.apply(c.edits);
    EXPECT_EQ(c.expected, edited.text()) << c.name;
  }
}

TEST(SourceEdits, MeasureOfEditedText) {
  struct MeasureCase {
    const char *name;
    std::vector<Edit> edits;
    int expected;
  };
  // The range from '1' to '2', "1 + 2" as written.
  const MeasureCase cases[] = {
      {"unedited", {}, 5},
      {"insertions just outside", {{7, 0, "<"}, {13, 0, ">"}}, 5},
      {"insertions at its first and last token",
       {{8, 0, "["}, {12, 0, "]"}},
       7},
      {"replaced inside", {{10, 1, "-+-"}}, 7},
      {"replaced itself", {{8, 5, "x"}}, 1},
  };
  for (const MeasureCase &c : cases) {
    Edited edited;
    edited.apply(c.edits);
    EXPECT_EQ(c.expected, edited.edits.getRangeSize(
                              clang::SourceRange(edited.at(8), edited.at(12))))
        << c.name;
  }
}

} // namespace
