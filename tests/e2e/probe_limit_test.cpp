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

// A for whose init part assigns n - 1 boolean values: they join the loop's
// group and take the ordinals 0 to n - 2, and the loop's condition n - 1,
// so it needs n numbered pairs.
std::string loop(int n) {
  std::string code = "int f(int a, int b, int c) {\n  int s = 0;\n  for (";
  for (int i = 0; i + 1 < n; ++i)
    code += i ? ", s = a && b" : "s = a && b";
  return code + "; c; c--)\n    s++;\n  return s;\n}\n";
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
  dir.write("t.c", loop(66000));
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
  dir.write("t.c", loop(65536));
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
