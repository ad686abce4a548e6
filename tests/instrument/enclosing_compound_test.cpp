// The walks kept for the grouping must not change where a walk ends: each
// statement gets the compound statement that the plain walk to it finds,
// whatever statements were asked about before.
#include "instrument/probes.h"

#include "clang/AST/RecursiveASTVisitor.h"
#include "clang/Frontend/ASTUnit.h"
#include "clang/Tooling/Tooling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace clang;
using quillon::CompoundWalks;
using quillon::enclosingCompound;

namespace {

// Collects statements in the order of the traversal, which by default reaches a parent before its
// children. The test relies on this order for its outside-in pass and on its reverse for the
// other.
class AllStatements : public RecursiveASTVisitor<AllStatements> {
public:
  bool shouldVisitImplicitCode() const { return true; }
  bool VisitStmt(Stmt *stmt) {
    // Returning true keeps the traversal going; false would end it for the whole tree.
    found.push_back(stmt);
    return true;
  }
  std::vector<const Stmt *> found;
};

// Nests each "if" in the else branch of the one before, with no braces between them. From the
// condition at depth 49 a walk climbs through 49 outer ifs before it meets the function body.
std::string elseIfChain(int depth) {
  std::string code = "int pick(int x, int y) {\n  int r = 0;\n";
  for (int i = 0; i < depth; ++i)
    code += std::string(i ? "  else " : "  ") +
            "if (x == " + std::to_string(i) + ") r = x && y;\n";
  return code + "  else { r = (x || y) ? 1 : 2; }\n  return r;\n}\n";
}

TEST(EnclosingCompound, KeptWalksEndWhereThePlainWalkEnds) {
  struct Case {
    const char *name;
    const char *file;
    std::string code;
  } cases[] = {
      {"else-if chain", "input.c", elseIfChain(50)},
      {"blocks, loops and statement expressions", "input.c",
       "int f(int a, int b) {\n"
       "  { while (a) { if (b) a = ({ int t = a && b; t; }); } }\n"
       "  for (int i = a && b; i < 3; ++i) do b = !a; while (b);\n"
       "  switch (a) { case 1: b = a > 1; default: break; }\n"
       "  return a ? b : a;\n"
       "}\n"
       "int g = 1 ? 2 : 3;\n"},
      {"members and lambdas", "input.cc",
       "struct S { bool m = 1 > 0; int f(int a) {\n"
       "  auto l = [a](int b) { if (a) return b > 0; return a && b; };\n"
       "  return l(a) ? 1 : 0; } };\n"},
  };
  for (const Case &c : cases) {
    std::unique_ptr<ASTUnit> ast =
        tooling::buildASTFromCodeWithArgs(c.code, {"-Wno-everything"}, c.file);
    ASSERT_TRUE(ast) << c.name;
    ASTContext &context = ast->getASTContext();
    AllStatements all;
    all.TraverseAST(context);
    ASSERT_FALSE(all.found.empty()) << c.name;
    // The reference answers come from walks without a CompoundWalks, so nothing kept can influence
    // them.
    std::vector<const Stmt *> expected;
    for (const Stmt *stmt : all.found)
      expected.push_back(enclosingCompound(context, stmt));
    // Shared by the whole pass, so later walks can meet what earlier ones left.
    CompoundWalks outsideIn;
    for (size_t i = 0; i < all.found.size(); ++i)
      EXPECT_EQ(enclosingCompound(context, all.found[i], &outsideIn),
                expected[i])
          << c.name << ": " << all.found[i]->getStmtClassName();
    // A fresh object, so this pass starts with nothing kept from the first.
    CompoundWalks insideOut;
    // Tests before it decrements, so index 0 is still handled and the unsigned counter ends the
    // loop without being used after wrapping.
    for (size_t i = all.found.size(); i-- > 0;)
      EXPECT_EQ(enclosingCompound(context, all.found[i], &insideOut),
                expected[i])
          << c.name << ": " << all.found[i]->getStmtClassName();
  }
}

} // namespace
