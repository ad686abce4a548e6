// The support files declare at most 65536 numbered probe pairs: a source
// that needs more is refused before anything is written.
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

using testsupport::fileExists;
using testsupport::readFile;
using testsupport::runInstrumentMcdc;
using testsupport::RunResult;
using testsupport::TempDir;

namespace {

// One function of n statements, each with two decisions, (a > b) and
// (b && c), that join one group: they take the ordinals 0 to 2n - 1, and so
// need 2n numbered pairs.
std::string statements(int n) {
  std::string code = "int f(int a, int b, int c) {\n  int s = 0;\n";
  for (int i = 0; i < n; ++i)
    code += "  s += (a > b) + (b && c);\n";
  return code + "  return s;\n}\n";
}

// The source is named as Clang names it, by its full path.
std::string beyondLimit(const TempDir &dir) {
  return "Error: " + dir.file("t.c") +
         " needs 66000 numbered probe pairs, beyond the limit of 65536 "
         "numbered probe pairs\n";
}

} // namespace

TEST(ProbeLimit, SourceBeyondTheLimitWritesNothing) {
  TempDir dir;
  dir.write("t.c", statements(33000));
  RunResult run =
      runInstrumentMcdc(dir, {"t.c", "-o", "out.c", "--probe-dir=pd"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, beyondLimit(dir));
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(fileExists(dir.file("out.c")));
  EXPECT_FALSE(fileExists(dir.file("pd")));

  RunResult toStdout = runInstrumentMcdc(dir, {"t.c", "--probe-dir=pd"});
  EXPECT_EQ(toStdout.status, 1);
  EXPECT_EQ(toStdout.err, beyondLimit(dir));
  EXPECT_EQ(toStdout.out, "");
  EXPECT_FALSE(fileExists(dir.file("pd")));
}

TEST(ProbeLimit, SourceAtTheLimitIsInstrumented) {
  TempDir dir;
  dir.write("t.c", statements(32768));
  RunResult run =
      runInstrumentMcdc(dir, {"t.c", "-o", "out.c", "--probe-dir=pd"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::string header = readFile(dir.file("pd/kv7pp.h"));
  EXPECT_NE(header.find("void kv7__gamma65535(void);\n"), std::string::npos);
  EXPECT_EQ(header.find("kv7__gamma65536"), std::string::npos);
  EXPECT_NE(readFile(dir.file("out.c")).find("kv7__gamma65535()"),
            std::string::npos);
}
