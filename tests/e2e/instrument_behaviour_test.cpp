// The instrumented program behaves as the original: small programs, each
// instrumented, built with gcc and clang (the probe header forced in, the
// probe source linked) and run; output and exit status must not change.
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using testsupport::booleanProbe;
using testsupport::numberedProbe;
using testsupport::plainProbe;
using testsupport::readFile;
using testsupport::runInstrumentMcdc;
using testsupport::RunResult;
using testsupport::TempDir;

namespace {

// One program under test together with what is expected of it. The fixtures below are written as
// positional aggregates, so the order of the members is part of how each list reads, and new
// members belong at the end with a default. The name ends up in file names and in shell commands
// without quotes, so it must hold no blanks or shell characters. It is a bare pointer: the text
// behind it has to outlive the fixture.
struct Fixture {
  const char *name;
  bool cxx;
  std::string code;
  // Probe texts the rewritten source must hold: the leaves that can be
  // probed are.
  std::vector<std::string> probes;
  // Headers beside the source: name, content.
  std::vector<std::pair<std::string, std::string>> files = {};
  // The language standard, when not the default one of flags().
  std::string standard = "";
  // The instrumented build must draw exactly the original's warning kinds,
  // not only no new one.
  bool sameWarnings = false;
  // The source's file name, when not t.c or t.cc.
  std::string source = "";
  // False for a source without main: it is compiled, not linked and run.
  bool runs = true;
};

// The instrumented copy is this name with "i." in front, so the extension carries over and the
// compiler driver takes both texts for the same language.
std::string sourceName(const Fixture &fixture) {
  if (!fixture.source.empty())
    return fixture.source;
  return fixture.cxx ? "t.cc" : "t.c";
}

// The status stays -1 unless the command ended in a normal exit, so it can't be mistaken for an
// exit code, which lies between 0 and 255.
struct Outcome {
  int status = -1;
  std::string out;
};

// Runs a shell command in the directory; its standard output is returned
// with its exit status.
Outcome shell(const TempDir &dir, const std::string &command,
              const std::string &tag) {
  // The tag names the two capture files, TAG.out and TAG.err; callers read the second themselves
  // when they need the messages. Two compiler threads share one directory, so commands that may
  // run at the same time need different tags.
  std::string outFile = dir.file(tag + ".out");
  // The parentheses make both redirections cover the whole command, also one joined with && as in
  // compareWith. The cd happens in the child shell: relative names resolve in the temporary
  // directory while the test process keeps its own, which the threads share.
  std::string line = "cd '" + dir.path() + "' && (" + command + ") > '" +
                     outFile + "' 2> '" + dir.file(tag + ".err") + "'";
  int status = std::system(line.c_str());
  Outcome outcome;
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.out = readFile(outFile);
  return outcome;
}

// The C driver is needed for C++ fixtures too: it builds the probe source, and its name marks the
// files of this compiler.
struct Compiler {
  const char *c;
  const char *cxx;
};
const Compiler compilers[] = {{"gcc", "g++"}, {"clang-19", "clang++-19"}};

// Warnings on, and a function that may run off its end is an error, as
// in builds that use -Werror. A fixture with a standard of its own is built
// as its authors would: warnings on, none of them an error.
std::string flags(const Fixture &fixture) {
  // With the standard "-std=c++17" the result is "-std=c++17 -O0 -Wall -Wextra".
  // expectSameBehaviour splits this text at blanks to pass it to `instrument`, so no single option
  // may contain one.
  if (!fixture.standard.empty())
    return fixture.standard + " -O0 -Wall -Wextra";
  // The fixtures lean on these defaults: `consteval`, `constinit` and `using enum` need C++20, and
  // the C programs use GNU forms such as case ranges. The return-type error is what makes
  // ConstantLoops fail when a probe hides a constant condition from the compiler.
  return std::string(fixture.cxx ? "-std=c++20" : "-std=gnu11") +
         " -Wall -Wextra -Werror=return-type";
}

// The warning options a compiler's messages name ("[-Wunused-parameter]"),
// and gcc's redefined macro, which names none.
std::set<std::string> warningKinds(const std::string &messages) {
  // Matches the bracketed option at the end of a message, so "unused variable 'x'
  // [-Wunused-variable]" yields "[-Wunused-variable]". Both compiler threads call this function; a
  // static local is initialised once even when they arrive together.
  static const std::regex option(R"(\[-W[^\]]+\])");
  // The class [^\n] keeps the match within one line, so "warning:" in one message and "redefined"
  // in a later one don't combine.
  static const std::regex redefined(R"(warning: [^\n]*redefined)");
  std::set<std::string> kinds;
  // A set drops repeats: how often a kind of warning appears isn't compared, only whether it
  // appears.
  for (auto at = std::sregex_iterator(messages.begin(), messages.end(), option);
       at != std::sregex_iterator(); ++at)
    kinds.insert(at->str());
  if (std::regex_search(messages, redefined))
    kinds.insert("redefined");
  return kinds;
}

// Builds and runs the original and the instrumented program with one
// compiler; failures are reported against the fixture's name.
void compareWith(const TempDir &dir, const Fixture &fixture,
                 const Compiler &compiler) {
  // For the fixture "macros-c" and clang the tag is "macros-c-clang-19", and every file this call
  // writes starts with it. Without the compiler's part the two threads would overwrite each
  // other's programs and captured output.
  std::string tag = std::string(fixture.name) + "-" + compiler.c;
  std::string source = sourceName(fixture);
  std::string cc = fixture.cxx ? compiler.cxx : compiler.c;
  std::string probes = tag + ".probes.o";
  // With -c a source that has no main gets past the link step; the .orig and .inst files are then
  // object files and are not run.
  std::string build = cc + " " + flags(fixture) + (fixture.runs ? " " : " -c ");
  Outcome original =
      shell(dir, build + source + " -o " + tag + ".orig", tag + ".b1");
  // ASSERT leaves only this function, so the other compiler's thread still completes its
  // comparison. An original that doesn't build means the fixture itself is wrong, and nothing
  // after this could be judged.
  ASSERT_EQ(original.status, 0)
      << tag << ": " << readFile(dir.file(tag + ".b1.err"));
  // The probe source is compiled as C even for a C++ program, so the link succeeds only if the
  // header gives the probe functions C linkage there. It is built without the fixture's flags, but
  // in the same shell command, so its messages land in the same .b2.err file as those of the
  // instrumented source.
  Outcome instrumented =
      shell(dir,
            std::string(compiler.c) + " -c pd/kv7pp.c -o " + probes + " && " +
                build + "-include pd/kv7pp.h i." + source + " " +
                (fixture.runs ? probes : "") + " -o " + tag + ".inst",
            tag + ".b2");
  ASSERT_EQ(instrumented.status, 0)
      << tag << ": " << readFile(dir.file(tag + ".b2.err"));
  // The probes bring no warning of a kind the original didn't have.
  std::set<std::string> known =
      warningKinds(readFile(dir.file(tag + ".b1.err")));
  // Drawn by the instrumented build; the set before it holds what the original drew from the same
  // compiler with the same flags.
  std::set<std::string> drawn =
      warningKinds(readFile(dir.file(tag + ".b2.err")));
  // By default the comparison goes one way: the instrumented build may draw fewer kinds than the
  // original, as a probe can hide what a warning was about. The loop under sameWarnings adds the
  // other direction.
  for (const std::string &kind : drawn)
    EXPECT_TRUE(known.count(kind)) << tag << ": new " << kind << "\n"
                                   << readFile(dir.file(tag + ".b2.err"));
  if (fixture.sameWarnings)
    for (const std::string &kind : known)
      EXPECT_TRUE(drawn.count(kind)) << tag << ": lost " << kind;
  if (!fixture.runs)
    return;
  // Both programs run without arguments, so argc is 1 in every fixture that reads it. Standard
  // error goes to a file of its own and isn't compared; a fixture has to show its behaviour on
  // standard output or in its exit status.
  Outcome before = shell(dir, "./" + tag + ".orig", tag + ".r1");
  Outcome after = shell(dir, "./" + tag + ".inst", tag + ".r2");
  EXPECT_EQ(after.out, before.out) << tag;
  EXPECT_EQ(after.status, before.status) << tag;
}

// Instruments each fixture once in a directory of its own, then has compareWith build and run that
// one result with each compiler. The ASSERT on the instrumenting run ends the whole list: fixtures
// after the one that fails are not tried.
void expectSameBehaviour(const std::vector<Fixture> &fixtures) {
  for (const Fixture &fixture : fixtures) {
    TempDir dir;
    std::string source = sourceName(fixture);
    dir.write(source, fixture.code);
    // The headers must be in place before instrumenting, since the run parses the source with its
    // includes, and the builds later read the same copies.
    for (const auto &[name, content] : fixture.files)
      dir.write(name, content);
    // The probe directory pd is where compareWith takes kv7pp.h and kv7pp.c from. What follows
    // "--" are the flags of the later builds, so the source is parsed under the language standard
    // it is compiled with.
    std::vector<std::string> args = {source, "-o", "i." + source,
                                     "--probe-dir=pd", "--"};
    std::istringstream words(flags(fixture));
    for (std::string word; words >> word;)
      args.push_back(word);
    RunResult run = runInstrumentMcdc(dir, args);
    ASSERT_EQ(run.status, 0) << fixture.name << run.err;
    std::string text = readFile(dir.file("i." + source));
    // Checked before any build, because a run that probed nothing would pass the comparison of
    // behaviour without trouble. Each text has to occur at least once; where and how often isn't
    // tested.
    for (const std::string &probe : fixture.probes)
      EXPECT_NE(text.find(probe), std::string::npos)
          << fixture.name << ": no " << probe << " in\n"
          << text;
    std::vector<std::thread> builds;
    // The compiler is captured by value because the loop variable ends with each turn; the
    // directory and the fixture are captured by reference and outlive the threads thanks to the
    // joins below.
    for (const Compiler &compiler : compilers)
      builds.emplace_back(
          [&, compiler] { compareWith(dir, fixture, compiler); });
    // Every thread must be joined inside this turn of the loop: the directory goes out of scope at
    // its end, and destroying a thread that is still joinable terminates the process.
    for (std::thread &build : builds)
      build.join();
  }
}

// Valid C and C++ alike.
const std::string macroProgram = R"(#include <stdio.h>
#include <stddef.h>
#include <assert.h>
struct s { int n; int kind; };
#define LIMIT 3
#define NONZERO(p) (p->n ? 1 : 0)
#define LESS(a) a < 10
#define FLAGS(x) ((x) & 4)
#define MAX(a, b) ((a) > (b) ? (a) : (b))
#define CHECK(c) do { if (!(c)) printf("check failed: %s\n", #c); } while (0)
#define PICK(c) (c ? c : -1)
#define AS_ENT(h) ((struct s *)(h))
#define KIND_IE 7
#define likely(x) __builtin_expect(!!(x), 1)
#define VAL (q->n)
#define DISPATCH(o) switch (o)
#define CASE(n) case n:
#define STATIC_CHECK(e) switch (0) { case 0: case (e): ; }
static int buf[LIMIT];
static int arr[MAX(2, 3)];
static int g(struct s *q, int v) {
  if (LIMIT < v) return buf[0] + 10;
  if (NONZERO(q)) return 1;
  if (LESS(v)) return 2;
  if (FLAGS(v)) return FLAGS(6);
  if (MAX(v, 0) > 40) return 3;
  CHECK(v > 1);
  return LIMIT;
}
static int h(struct s *q, int v) {
  int r = 0;
  assert(q != NULL);
  if (v && AS_ENT(q)->kind == KIND_IE) r += 1;
  if (likely(v > 2 && q->n < 5)) r += 2;
  VAL = v > 4;
  r += VAL * 4;
  DISPATCH(v) { case 1: r += 8; break; default: r += 16; }
  switch (v) { CASE(2) r += 32; break; case 3: r += 64; }
  STATIC_CHECK(1);
  return r + PICK(v);
}
int main(void) {
  struct s q = {0, 7};
  int v;
  for (v = -1; v < 12; ++v)
    printf("%d %d %d %d\n", v, g(&q, v), h(&q, v), arr[0]);
  return PICK(5);
}
)";

// Switch operands with side effects (next(), *p++, a[--n].kind) stand beside plain ones, so an
// operand evaluated twice shows in the output: next() is called six times and the last line must
// print calls as 6. The label lists have telling lengths: in `wide` the first switch has 7 * 8 + 8
// = 64 labels and the second 11 * 8 + 1 = 89, while `sixtyFour` writes its 64 labels without
// macros.
const std::string switchProgram = R"(#include <stdio.h>
struct item { int kind; };
static int calls;
static int next(void) { return ++calls % 4; }
static int pick(int c, int b) { return c ? b : 0; }
#define DISPATCH(o) switch (o)
#define L8(n) case n: case n + 1: case n + 2: case n + 3: case n + 4: \
  case n + 5: case n + 6: case n + 7:
static int wide(int v, int limit) {
  switch (v) {
    L8(0) L8(8) L8(16) L8(24) L8(32) L8(40) L8(48)
    case 56: case 57: case 58: case 59: case 60: case 61: case 62: case 63:
      return 1;
  }
  switch (v) {
    L8(0) L8(8) L8(16) L8(24) L8(32) L8(40) L8(48) L8(56) L8(64) L8(72)
    L8(80) case 88: return 2;
  }
  return v > limit;
}
static int sixtyFour(int v) {
  switch (v) {
  case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7:
  case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15:
  case 16: case 17: case 18: case 19: case 20: case 21: case 22: case 23:
  case 24: case 25: case 26: case 27: case 28: case 29: case 30: case 31:
  case 32: case 33: case 34: case 35: case 36: case 37: case 38: case 39:
  case 40: case 41: case 42: case 43: case 44: case 45: case 46: case 47:
  case 48: case 49: case 50: case 51: case 52: case 53: case 54: case 55:
  case 56: case 57: case 58: case 59: case 60: case 61: case 62: case 63:
    return v % 3;
  }
  return -1;
}
int main(void) {
  struct item a[4] = {{1}, {2}, {3}, {1}};
  const char *p = "abcab";
  int n = 4, i, total = 0;
  for (i = 0; i < 6; ++i) {
    switch (next()) { case 1: total += 1; break; case 2: total += 10; break;
                      default: total += 100; }
  }
  while (*p) {
    switch (*p++) { case 'a': total += 1000; break; case 'b': total += 3; }
  }
  while (n > 0) {
    switch (a[--n].kind) { case 1: total += 7; break; case 3: total += 9; }
  }
  for (i = -1; i < 3; ++i) {
    switch (i > 0 && i < 2 ? 1 : 2) { case 1: total += 11; break; case 2: total += 13; }
    switch (pick(i > 0, i)) { case 1: total += 17; break; case 2: total += 19; }
    DISPATCH(i) { case 0: total += 23; break; case 1: total += 29; }
    switch (i) { case 0: total += 31; break; case 1: total += 37; }
  }
  for (i = 0; i < 100; i += 7)
    total += wide(i, 50) * 41 + sixtyFour(i) * 43;
  printf("%d %d\n", total, calls);
  return total % 7;
}
)";

} // namespace

// One program serves both languages, and the expected texts differ with the type of the condition:
// a comparison is int in C and bool in C++, hence plainProbe there and booleanProbe here, while
// NONZERO(q) and FLAGS(v) are int in both. The macro invocations must survive as written inside
// the probes, so a probe goes around LESS(v), not around the text it expands to.
TEST(InstrumentBehaviour, Macros) {
  expectSameBehaviour({
      {"macros-c",
       false,
       macroProgram,
       {plainProbe("LIMIT < v"), plainProbe("NONZERO(q)"),
        plainProbe("LESS(v)"), plainProbe("FLAGS(v)"),
        plainProbe("MAX(v, 0) > 40"), plainProbe("AS_ENT(q)->kind == KIND_IE"),
        plainProbe("likely(" + plainProbe("v > 2") + " && " +
                   plainProbe("q->n < 5") + ")"),
        "VAL = " + plainProbe("v > 4")}},
      {"macros-cxx",
       true,
       macroProgram,
       {booleanProbe("LIMIT < v"), plainProbe("NONZERO(q)"),
        booleanProbe("LESS(v)"), plainProbe("FLAGS(v)"),
        booleanProbe("MAX(v, 0) > 40"),
        booleanProbe("AS_ENT(q)->kind == KIND_IE")}},
  });
}

TEST(InstrumentBehaviour, Switches) {
  // The expected operand chains one test per label: kv7_pccn holds a test and the rest of the
  // chain, kv7_pcc the last test. For `switch (i)` with the labels 0 and 1 that gives the first
  // text of the list. The second is only the beginning of a longer chain. The function `colour`
  // isn't called by main, so it is checked by its text and by compiling.
  expectSameBehaviour({
      {"switches-c",
       false,
       switchProgram,
       {"switch (kv7_pp(i, kv7_pccn((i) == 0, kv7_pcc((i) == 1))))",
        "switch (kv7_pp(v, kv7_pccn((v) == 0, kv7_pccn((v) == 1, ",
        plainProbe("i > 0") + " && " + plainProbe("i < 2")}},
      {"switches-cxx",
       true,
       switchProgram + "enum class Colour { red, green };\n"
                       "int colour(Colour c) { switch (c) { case "
                       "Colour::red: return 1; case Colour::green: return "
                       "2; } return 0; }\n",
       {"switch (kv7_pp(i, kv7_pccn((i) == 0, kv7_pcc((i) == 1))))",
        // An enumeration is compared as its value, as the switch does,
        // never through an operator== of the program's.
        "switch (kv7_pp(c, kv7_pccn((int)(c) == (int)(Colour::red), "
        "kv7_pcc((int)(c) == (int)(Colour::green)))))"}},
  });
}

// Most conditions here stand where the language demands a constant: static assertions,
// enumerators, bit-field widths, alignments, template arguments and static initialisers in C. A
// probe calls a function, so one placed there would stop the instrumented build; that the program
// compiles is the check. The listed probes are the counterpart, conditions that are evaluated at
// run time and must not be skipped along with the others.
TEST(InstrumentBehaviour, ConstantExpressions) {
  // In the C program the array `arr` has a constant size and `vla` doesn't, so only the second
  // gets a probe in its brackets. In the C++ program `pick` and `atRunTime` are lambdas of the
  // same shape, but pick(5) is a template argument (5 > 2, so 4) and must remain usable as a
  // constant, while the conditions of `atRunTime` are expected to be probed. `width` ends without
  // a return: its conditions have to stay visible constants or -Werror=return-type stops the
  // build.
  expectSameBehaviour({
      {"constants-c",
       false,
       R"(#include <stdio.h>
static int g;
static int *p = &g ? &g : 0;
_Static_assert(sizeof(int) > 2 || sizeof(long) > 4, "size");
enum { E = sizeof(int) > 2 ? 4 : 8 };
struct bits { unsigned f : sizeof(int) > 2 ? 3 : 2; };
static _Alignas(sizeof(int) > 2 ? 8 : 16) char aligned[4];
int main(int argc, char **argv) {
  static int *q = &g ? &g : 0;
  int arr[sizeof(int) > 2 ? 3 : 5];
  int vla[argc > 1 ? argc : 1];
  int c = __builtin_constant_p(argc > 1 && argc < 4);
  int d = __builtin_choose_expr(sizeof(int) > 2, 5, 6);
  printf("%d %d %d %d %d %d %d %d\n", (int)sizeof(arr), E, c, d,
         p == q && argc > 0, (int)sizeof(aligned), (int)sizeof(vla),
         (int)sizeof(int[argc > 2 ? 2 : 3]));
  return argc > 3;
}
)",
       // The only boolean argument of its call: numbered 0.
       {numberedProbe("argc > 0", 0), plainProbe("argc > 3"),
        "int vla[" + plainProbe("argc > 1") + " ? argc : 1];",
        "sizeof(int[" + plainProbe("argc > 2") + " ? 2 : 3])"}},
      {"constants-cxx",
       true,
       R"(#include <array>
#include <cstdio>
#include <type_traits>
constexpr bool inRange(int v) { return v > 0 && v < 10; }
consteval bool small(int v) { return v >= 0 && v < 3; }
template <bool B> struct Flag { static constexpr bool value = B; };
template <int N> struct Table {
  static_assert(N > 0 ? true : false, "positive");
  enum { kind = N > 3 ? 1 : 2 };
  int cells[N > 2 ? 4 : 1];
  unsigned bits : N > 4 ? 3 : 4;
  Flag<(N > 1 && N < 9)> flag;
};
template <int N> int choose(int v) {
  if constexpr (N > 2 && N < 9) return v > 0 ? 1 : 2;
  else return 3;
}
template <int N> int local(int v) {
  constexpr int k = N > 1 ? 1 : 2;
  static constinit int m = N > 2 ? 5 : 6;
  const int limit = N > 3 ? 7 : 8;
  int arr[limit];
  return k + m + (int)sizeof(arr) + (v > 1);
}
struct alignas(sizeof(int) > 2 ? 8 : 16) Aligned { char c; };
void quiet() noexcept(sizeof(int) > 2 && true) {}
auto pick = [](int v) { return v > 2 || v < -2 ? 4 : 2; };
auto atRunTime = [](int v) { return v > 3 && v < 7; };
template <class T> int width() {
  if (std::is_same_v<T, char>) return 1;
  if (!std::is_same_v<T, char>) return 2;
}
template <class T> int kind() {
  if (std::is_integral<T>()) return 1;
  if (std::is_floating_point<T>{}) return 2;
  return std::is_pointer_v<T> ? 3 : 4;
}
int main(int argc, char **) {
  constexpr auto lam = [](int x) { return x > 1 && x < 5; };
  static_assert(lam(3) && inRange(2) && small(1), "lambda");
  Table<5> t{};
  bool n = noexcept(argc > 1 ? inRange(argc) : false);
  std::array<int, pick(5)> box{};
  std::printf("%d %d %d %d %d %d %d %d\n", Table<5>::kind,
              (int)sizeof(t.cells), (int)decltype(t.flag)::value,
              choose<5>(argc), local<5>(argc), (int)alignof(Aligned), n,
              inRange(argc) && argc < 3);
  std::printf("%d %d %d\n", (int)box.size(), (int)atRunTime(argc),
              width<char>() + width<int>() + kind<int>() + kind<double>() +
                  kind<char *>());
  return argc > 4;
}
)",
       {"((argc < 3) ? (kv7__gamma0(),true) : (kv7__delta0(),false))",
        booleanProbe("argc > 4"),
        "return " + booleanProbe("v > 3") + " && " + booleanProbe("v < 7")}},
  });
}

// A probe must keep the type of what it wraps, and these programs print that type. In C++ the
// overloads of `show`, the template `kind`, decltype and std::boolalpha each tell bool from int: a
// probe of type int around argc > 0 would select show(int) and print "int" for "bool". The
// operands of | are bool but the result is int, so the plain probe goes around the whole
// expression there.
TEST(InstrumentBehaviour, CxxTypes) {
  expectSameBehaviour({
      {"types-cxx",
       true,
       R"(#include <iostream>
#include <type_traits>
static void show(bool) { std::cout << "bool\n"; }
static void show(int) { std::cout << "int\n"; }
template <class T> static void kind(T) {
  std::cout << (std::is_same<T, bool>::value ? "bool" : "other") << "\n";
}
int main(int argc, char **) {
  int a = argc;
  std::cout << std::boolalpha << (argc > 0) << " " << (a > 0 && a < 9) << "\n";
  show(argc > 0);
  show(!(a > 3));
  kind(a == 1);
  auto f = a > 0 && a < 9;
  std::cout << std::is_same<decltype(f), bool>::value << " " << f << "\n";
  int mask = 0;
  mask = (a == 1) | (a == 2);
  std::cout << mask << " " << sizeof(a > 0 ? 'x' : 0) << "\n";
  return a > 5;
}
)",
       {"std::boolalpha << (((argc > 0) ? (kv7__gamma0(),true) : "
        "(kv7__delta0(),false)))",
        "show(" + booleanProbe("argc > 0") + ")",
        "kind(" + booleanProbe("a == 1") + ")",
        "auto f = " + booleanProbe("a > 0") + " && " + booleanProbe("a < 9"),
        "mask = " + plainProbe("(a == 1) | (a == 2)")}},
      {"types-c",
       false,
       R"(#include <stdio.h>
static void show(int v) { printf("%d\n", v); }
int main(int argc, char **argv) {
  long wide = 0;
  _Bool b = argc > 0 && argc < 9;
  printf("%d %d %d\n", argc > 0, (int)sizeof(argc > 0 ? 1 : 2), b);
  show(!(argc > 3));
  printf("%ld\n", wide = argc > 1);
  return argc > 5;
}
)",
       {"printf(\"%d %d %d\\n\", " + numberedProbe("argc > 0", 0),
        "show(!(" + plainProbe("argc > 3") + "))"}},
  });
}

// The compiler supplies code of its own here: the copy assignment of a struct with an array
// member, the defaulted comparisons, the steps of the range-based for and the structured binding.
// Conditions in such code have no text in the source that could be rewritten, and the rewritten
// file must still compile. The listed probes are those of conditions the program spells out.
TEST(InstrumentBehaviour, CompilerWrittenCode) {
  expectSameBehaviour({
      {"implicit-cxx",
       true,
       R"(#include <cstdio>
#include <string>
#include <vector>
struct Rec { std::string names[3]; int n; };
struct P {
  int x;
  bool operator==(const P &) const = default;
  auto operator<=>(const P &) const = default;
};
template <class T> static bool within(T v, T low, T high) {
  return v >= low && v <= high;
}
int main(int argc, char **) {
  Rec a{{"x", "y", "z"}, argc}, b{};
  b = a;
  P p{argc}, q{1};
  std::vector<int> values{1, 2, 3};
  int sum = 0;
  for (int v : values)
    sum += v > 1 ? v : 0;
  auto [first, second] = std::pair<int, int>(argc, 2);
  std::printf("%s %d %d %d %d %d %d\n", b.names[2].c_str(), p == q, p < q,
              within(argc, 0, 3), within(2.5, 1.0, 2.0), sum,
              first < second);
  return b.n > 1;
}
)",
       {"((first < second) ? (kv7__gamma0(),true) : (kv7__delta0(),false))",
        booleanProbe("v > 1"), booleanProbe("b.n > 1")}},
  });
}

// Conditions written in the file's own macros are probed in their #define,
// once for all expansions, also those inside another macro.
TEST(InstrumentBehaviour, MacrosOfTheFile) {
  // SAYAT is expanded directly in `run` and twice more in every FAIL, so one probe in its #define
  // has to serve all of these places. TRY both tests its argument and prints it with #e; with the
  // probe in the #define the message remains "v != 3". The total is 20: run(3) returns 9 through
  // TRY, run(5) and run(6) return 5 and 6 through FAIL, and the others return 0.
  const std::string program = R"(#include <stdio.h>
#include <stdlib.h>
static int level = 2;
#define SAY(...) fprintf(stdout, __VA_ARGS__)
#define SAYAT(l, ...) if (level >= l) { SAY(__VA_ARGS__); }
#define NOTE(l, ...) if (level >= l) { \
        if ((l) > 1 || level > 3) \
            SAY("note: "); \
        SAY(__VA_ARGS__); \
    }
#define FAIL(code, ...) { \
    SAYAT(1, "error %d: ", code); \
    SAYAT(1, __VA_ARGS__); \
    return code; \
}
#define TRY(e) do { if (!(e)) FAIL(9, "%s\n", #e); } while (0)
static int run(int v) {
  SAYAT(2, "run %d\n", v);
  NOTE(v % 4, "mod %d\n", v);
  NOTE(1, "one %d\n", v);
  if (v > 4) FAIL(v, "too big\n");
  TRY(v != 3);
  return 0;
}
int main(void) {
  int v, total = 0;
  for (v = 0; v < 7; ++v) {
    level = v % 4;
    total += run(v);
  }
  printf("%d\n", total);
  return 0;
}
)";
  // The second text includes the backslash and the newline after the condition: a #define of
  // several lines must keep its continuation right at the line's end, or the macro would stop
  // there.
  expectSameBehaviour({
      {"own-macros-c",
       false,
       program,
       {"#define SAYAT(l, ...) if (" + plainProbe("level >= l") + ") {",
        "if (" + plainProbe("(l) > 1") + " || " + plainProbe("level > 3") +
            ") \\\n",
        "do { if (!(" + plainProbe("e") + ")) FAIL"}},
      {"own-macros-cxx",
       true,
       program,
       {"#define SAYAT(l, ...) if (" + booleanProbe("level >= l") + ") {"}},
  });
}

// Each condition a macro invocation holds reports on its own: written in
// an argument, in a #define of the file, or in a header's macro body (the
// invocation's probe only, the conditions warned).
TEST(InstrumentBehaviour, ConditionsOfMacroInvocations) {
  // CHECKS and EXPECT turn their argument into a string that main prints through `said`, so probe
  // text that got into such a string would change the output. With a = -3, b = -6 and c = 0 the
  // first check passes, then CHECKS(b > -5 || c) fails, sets `said` to "b > -5 || c" and returns
  // -2. TWICE evaluates its argument two times, and GETTER makes a whole function out of one
  // invocation.
  const std::string program = R"(#include <stdio.h>
#include "pair.h"
static const char *said = "";
#define CHECK(c, msg) do { if (!(c)) { said = msg; return -1; } } while (0)
#define CHECKS(c) do { if (!(c)) { said = #c; return -2; } } while (0)
#define TWICE(c) (((c) ? 1 : 0) + ((c) ? 2 : 0))
#define EXPECT(e) if (!(e)) said = #e
#define ASSERT_OK(c) { EXPECT(c); }
#define PAIR (a > 0 && b > 0)
#define likely(x) __builtin_expect(!!(x), 1)
#define GETTER(NAME) static int NAME(const int *d) { if (d == 0) return -1; return *d; }
#if 1
GETTER(get_a)
#endif
static int run(int a, int b, int c) {
  int r = 0;
  CHECK(a > -5 && a < 100, "bad a");
  CHECKS(b > -5 || c);
  ASSERT_OK(a != 3 && b != 3);
  if (PAIR) r += 1;
  if (HBOTH(a) || BOTH(b, c)) r += 2;
  if (likely(a >= 0 && c >= 0)) r += 4;
  r += TWICE(a > 1 && c) * 8;
  r += get_a(c > 0 ? &a : 0) * 100;
  return r;
}
int main(void) {
  int a, b, c, total = 0;
  for (a = -6; a < 7; a += 3)
    for (b = -6; b < 7; b += 3)
      for (c = 0; c < 2; ++c) {
        int r = run(a, b, c);
        printf("%d %d %d %d %s\n", a, b, c, r, said);
        total += r;
      }
  printf("%d\n", total);
  return 0;
}
)";
  // HBOTH and BOTH live outside the source, so their bodies are not where a probe is expected:
  // HBOTH(a) is wrapped as a whole, while the arguments b and c of BOTH are text of the source and
  // get probes of their own.
  const std::vector<std::pair<std::string, std::string>> header = {
      {"pair.h", "#define HBOTH(v) ((v) > 0 && (v) < 9)\n"
                 "#define BOTH(u, v) ((u) && (v))\n"}};
  // C++ probes a comparison as bool, C as int.
  auto probes = [](std::string (*comparison)(const std::string &)) {
    // The parameter is the helper that writes a probe around a comparison. The operands b and c
    // are int variables in both languages, so their probes are plain whatever helper is passed.
    return std::vector<std::string>{
        "CHECK(" + comparison("a > -5") + " && " + comparison("a < 100") +
            ", \"bad a\")",
        "#define PAIR (" + comparison("a > 0") + " && " + comparison("b > 0") +
            ")",
        comparison("HBOTH(a)") + " || BOTH(" + plainProbe("b") + ", " +
            plainProbe("c") + ")",
        "likely(" + comparison("a >= 0") + " && " + comparison("c >= 0") + ")",
        "if (" + comparison("d == 0") + ") return -1;"};
  };
  expectSameBehaviour({
      {"macro-conditions-c", false, program, probes(plainProbe), header},
      {"macro-conditions-cxx", true, program, probes(booleanProbe), header},
  });
}

// A loop whose condition is a constant stays one for the compilers: no
// function of these may "reach its end" (an error under the flags used).
TEST(InstrumentBehaviour, ConstantLoops) {
  // `find` and `upTo` have no return after their endless loops. That is accepted only as long as
  // the compiler sees a constant condition, or none at all; a probe around the 1 of while (1)
  // would make the end of the function look reachable.
  const std::string loops = R"(#include <stdio.h>
static int find(const char *s, char c) {
  int i = 0;
  while (1) {
    if (s[i] == c) return i;
    if (!s[i]) return -1;
    i++;
  }
}
static int upTo(int n) {
  int k = 0;
  for (;;) {
    if (k >= n) return k;
    k++;
  }
}
static int once(int n) {
  do { n--; } while (0);
  return n;
}
)";
  // Kept apart from the loops so that the C++ fixture can put more functions before it and replace
  // its last statement. It prints "2 -1 3 4".
  const std::string main = R"(int main(void) {
  printf("%d %d %d %d\n", find("abc", 'c'), find("abc", 'x'), upTo(3),
         once(5));
  return 0;
}
)";
  // The C++ variant cuts main before "  return 0;" and returns skip("  x") + kind<char>(1) +
  // kind<int>(2), which is 2 + 1 + 3 = 6. The conditions in `kind` are constants in each
  // instantiation, and the function has no final return, so like the loops they must reach the
  // compiler as constants.
  expectSameBehaviour({
      {"loops-c",
       false,
       loops + main,
       {plainProbe("s[i] == c"), plainProbe("k >= n")}},
      {"loops-cxx",
       true,
       loops +
           "template <class A, class B> struct same { static const bool "
           "value = false; };\n"
           "template <class A> struct same<A, A> { static const bool value "
           "= true; };\n"
           "template <class T> static int kind(int i) {\n"
           "  if (same<T, char>::value) return i;\n"
           "  if (same<T, int>::value) return i + 1;\n"
           "}\n"
           "static int skip(const char *s) {\n"
           "  int i = 0;\n"
           "  while (true) {\n"
           "    if (s[i] != ' ') return i;\n"
           "    ++i;\n"
           "  }\n"
           "}\n" +
           main.substr(0, main.find("  return 0;")) +
           "  return skip(\"  x\") + kind<char>(1) + kind<int>(2);\n}\n",
       {booleanProbe("s[i] != ' '")}},
  });
}

// Case ranges and labels written with operators: the probes test what the
// labels mean, and bring no warning the original lacks (a range bound that
// the condition's type can't pass would be a comparison that is always
// true, a label it can't hold one that is always false).
TEST(InstrumentBehaviour, CaseRanges) {
  // The ranges touch the limits of their types on purpose: 0 and 4294967295 for the unsigned
  // operand, -128 and 127 for the signed char. LOW expands to 1 | 2 without parentheses, and the
  // labels 1 ? 2 : 3 and 3 & 1 contain operators that bind less tightly than a comparison.
  const std::string program = R"(#include <stdio.h>
enum colour { RED, GREEN, BLUE, WHITE };
#define LOW 1 | 2
static int label(unsigned u, unsigned char c, signed char s, enum colour k) {
  int r = 0;
  switch (u) { case 0 ... 2: r += 1; break; case LOW ... 9: r += 2; break;
               case 10 ... 4294967295u: r += 3; }
  switch (c) { case 0 ... 9: r += 10; break; case 'a' ... 'z': r += 20; break;
               case 200 ... 255: r += 30; }
  switch (s) { case -128 ... -1: r += 100; break; case 0: break;
               case 1 ... 127: r += 200; }
  switch (k) { case RED ... GREEN: r += 1000; break; case BLUE ... WHITE:
               r += 2000; }
  switch (c & 3) { case 1 ? 2 : 3: r += 5; break; case 3 & 1: r += 6; }
  return r;
}
int main(void) {
  int i;
  for (i = 0; i < 300; i += 7)
    printf("%d %d\n", i, label(i * 3u, (unsigned char)i, (signed char)i,
                               (enum colour)(i % 4)));
  return 0;
}
)";
  // A bound at the limit of the type is dropped: `case 0 ... 2` on an unsigned operand becomes (u)
  // <= 2. Labels with operators need their parentheses, since u >= 1 | 2 would parse as (u >= 1) |
  // 2 and be true for every u. In the second program -1 is compared as (unsigned int)(-1), the
  // value the switch converts it to. A label the operand can't hold, such as 300 for an unsigned
  // char or 8 for three bits, becomes the test 0 and so keeps its place in the chain.
  expectSameBehaviour({
      {"ranges-c",
       false,
       program,
       {"switch (kv7_pp(u, kv7_pccn((u) <= 2, kv7_pccn((u) >= (LOW) && (u) "
        "<= 9, kv7_pcc((u) >= 10))))",
        "kv7_pccn((s) <= -1, kv7_pccn((s) == 0, kv7_pcc((s) >= 1))))",
        "switch (kv7_pp(c & 3, kv7_pccn((c & 3) == (1 ? 2 : 3), kv7_pcc((c & "
        "3) == (3 & 1)))))"}},
      {"ranges-cxx", true, program, {"kv7_pccn((u) <= 2, "}},
      {"converted-labels-c",
       false,
       R"(#include <stdio.h>
struct bits { unsigned three : 3; };
static int reach(unsigned u, unsigned char c, struct bits b, _Bool t) {
  int r = 0;
  switch (u) { case -1: r += 1; break; case -3 ... -2: r += 2; break; }
  switch (c) { case 300: r += 3; break; case -1: r += 4; break;
               case 'a': r += 5; break; case 250 ... 299: r += 6; }
  switch (b.three) { case 8: r += 7; break; case 7: r += 8; }
  switch (t) { case 2: r += 9; break; case 1: r += 10; }
  return r;
}
int main(void) {
  int i;
  for (i = 0; i < 300; i += 7) {
    struct bits b = {i % 8};
    printf("%d %d\n", i, reach(0u - i % 5, (unsigned char)(i + 39), b, i % 3));
  }
  return 0;
}
)",
       {"switch (kv7_pp(u, kv7_pccn((u) == (unsigned int)(-1), kv7_pcc((u) >= "
        "(unsigned int)(-3) && (u) <= (unsigned int)(-2)))))",
        "switch (kv7_pp(c, kv7_pccn(0, kv7_pccn(0, kv7_pccn((c) == 'a', "
        "kv7_pcc((c) >= 250))))))",
        "switch (kv7_pp(b.three, kv7_pccn(0, kv7_pcc((b.three) == 7))))",
        "switch (kv7_pp(t, kv7_pccn(0, kv7_pcc((t) == 1))))"}},
  });
}

// A case label named through `using enum` inside the switch means nothing
// at the switch: the switch keeps its text and still compiles.
TEST(InstrumentBehaviour, SwitchWithUsingEnum) {
  // The only probe asked for stands in main, outside the switch. f(Color::Green) returns 2, so the
  // condition is true and the program exits with 1. The fixture depends on the C++20 default of
  // flags(), as `using enum` doesn't exist before it.
  expectSameBehaviour({
      {"using-enum-cxx",
       true,
       R"(#include <cstdio>
enum class Color { Red, Green, Blue };
static int f(Color c) {
  switch (c) {
    using enum Color;
  case Red: return 1;
  case Green: return 2;
  default: return 0;
  }
}
int main() {
  std::printf("%d %d %d\n", f(Color::Red), f(Color::Green), f(Color::Blue));
  return f(Color::Green) > 1;
}
)",
       {booleanProbe("f(Color::Green) > 1")}},
  });
}

// The one value of a scalar variable in braces is probed where it stands,
// without a narrowing or any other new diagnostic.
TEST(InstrumentBehaviour, BracedScalarInitialisers) {
  // Without arguments a is false and b is true, so the C++ program prints "0 0 1" and the C
  // program "0 1"; both exit with 2. The initialiser of n checks that a logical expression is
  // probed leaf by leaf also where its result becomes an int.
  expectSameBehaviour({
      {"braced-cxx",
       true,
       R"(#include <cstdio>
int main(int argc, char **argv) {
  bool a = argc > 1, b = argv[0] != nullptr;
  bool f{a && b};
  bool g = {a || !b};
  int n{argc > 0 && b};
  std::printf("%d %d %d\n", f, g, n);
  return f ? 1 : 2;
}
)",
       {"bool f{" + booleanProbe("a") + " && " + booleanProbe("b") + "}",
        "int n{" + booleanProbe("argc > 0") + " && " + booleanProbe("b") +
            "}"}},
      {"braced-c",
       false,
       R"(#include <stdio.h>
int main(int argc, char **argv) {
  int a = argc > 1, b = argv[0] != 0;
  _Bool f = {a && b};
  _Bool g = {a < b};
  printf("%d %d\n", f, g);
  return f ? 1 : 2;
}
)",
       {"_Bool f = {" + plainProbe("a") + " && " + plainProbe("b") + "}",
        "_Bool g = {" + plainProbe("a < b") + "}"}},
  });
}

// Real code nobody here wrote: the examples of Debian's zlib and libpng
// packages (the script says what it checks).
TEST(InstrumentBehaviour, ZlibAndLibpngExamples) {
  // QUILLON_BINARY has to be a string literal, because it is joined with its neighbours by
  // adjacency. The paths are in single quotes for the shell, and the temporary directory is the
  // script's working directory.
  TempDir dir;
  Outcome check = shell(dir,
                        "bash '" + testsupport::sourceDir() +
                            "/scripts/check-examples.sh' '" QUILLON_BINARY "'",
                        "check");
  EXPECT_EQ(check.status, 0) << check.out;
  // The exit status alone wouldn't show that the script got as far as its summary. The number of
  // examples in front of this text is left open.
  EXPECT_NE(check.out.find(" examples compile as given; 0 failures"),
            std::string::npos)
      << check.out;
}

// Probes are told apart by the function called: a compiler or linker that
// folds the identical empty probe functions into one would make a true
// outcome look like a false one.
namespace {

// With argc 1 the calls are both(1, 1), both(1, -1) and both(1, 1): the program prints "1 0" and
// exits with 3, the values expectDistinctProbes compares with. Each condition has a true outcome,
// and b > 0 a false one as well.
const std::string twoOutcomes = R"(#include <stdio.h>
static int both(int a, int b) {
  if (a > 0 && b > 0)
    return 1;
  return 0;
}
int main(int argc, char **argv) {
  (void)argv;
  printf("%d %d\n", both(argc, 1), both(argc, -1));
  return both(argc, argc) ? 3 : 4;
}
)";

// The probe functions in the linked program, by name, with their addresses.
std::map<std::string, std::string> probeAddresses(const TempDir &dir,
                                                  const std::string &program) {
  // EXPECT and not ASSERT, since ASSERT can be used only in a function that returns void. When nm
  // fails, the map stays empty or short and the caller's comparison of names fails too.
  Outcome symbols = shell(dir, "nm " + program, program + ".nm");
  EXPECT_EQ(symbols.status, 0) << program;
  std::map<std::string, std::string> probes;
  std::istringstream lines(symbols.out);
  std::string line;
  while (std::getline(lines, line)) {
    // Undefined symbols have no address: their lines hold two fields.
    std::istringstream fields(line);
    std::string address, type, name;
    // rfind with position 0 can match only at the start of the name, so this is a test for the
    // prefix.
    if (fields >> address >> type >> name && name.rfind("kv7__", 0) == 0)
      probes[name] = address;
  }
  return probes;
}

// Instruments the program (one numbered pair: the four probe functions),
// builds it with the given compiler command and checks that each probe
// function keeps an address of its own, that the calls go to both plain
// probes, and that the program behaves as written.
void expectDistinctProbes(const std::vector<std::string> &builds) {
  // The source is instrumented once and every build command starts from the same i.t.c and pd. The
  // index in the program's name keeps the files of one build apart from those of the next.
  TempDir dir;
  dir.write("t.c", twoOutcomes);
  RunResult run =
      runInstrumentMcdc(dir, {"t.c", "-o", "i.t.c", "--probe-dir=pd"});
  ASSERT_EQ(run.status, 0) << run.err;
  for (size_t i = 0; i < builds.size(); ++i) {
    const std::string &build = builds[i];
    std::string program = "prog" + std::to_string(i);
    // Program and probe source go into one command, so with -flto the optimiser sees callers and
    // probe functions together and has every chance to merge them.
    Outcome built = shell(
        dir, build + " -include pd/kv7pp.h i.t.c pd/kv7pp.c -o " + program,
        program + ".build");
    ASSERT_EQ(built.status, 0)
        << build << ": " << readFile(dir.file(program + ".build.err"));

    std::map<std::string, std::string> probes = probeAddresses(dir, program);
    std::set<std::string> names, addresses;
    for (const auto &probe : probes) {
      names.insert(probe.first);
      addresses.insert(probe.second);
    }
    // The set has to be exact: a probe function that was removed or inlined away fails here, and
    // so does any further symbol with this prefix.
    EXPECT_EQ(names, (std::set<std::string>{"kv7__alpha", "kv7__beta",
                                            "kv7__delta0", "kv7__gamma0"}))
        << build;
    // Functions folded into one share an address, which the set stores once: four names at three
    // addresses would give 3 against 4.
    EXPECT_EQ(addresses.size(), names.size()) << build;

    // A caller redirected to the other function would leave the addresses
    // apart; the disassembly names the function each call reaches.
    Outcome code =
        shell(dir, "objdump -d --no-show-raw-insn " + program, program + ".d");
    // The brackets are part of the search, so a target such as <kv7__alpha+0x4> doesn't count. The
    // pattern "\tcall " is the x86 spelling in objdump's output, which ties this check to that
    // architecture.
    for (const char *probe : {"<kv7__alpha>", "<kv7__beta>"}) {
      bool called = false;
      // A fresh stream for each probe: the search for the first one has already read lines that
      // the second may need.
      std::istringstream lines(code.out);
      std::string line;
      while (!called && std::getline(lines, line))
        called = line.find("\tcall ") != std::string::npos &&
                 line.find(probe) != std::string::npos;
      EXPECT_TRUE(called) << build << ": no call of " << probe;
    }

    Outcome ran = shell(dir, "./" + program, program + ".run");
    EXPECT_EQ(ran.out, "1 0\n") << build;
    EXPECT_EQ(ran.status, 3) << build;
  }
}

} // namespace

// Unusual but valid shapes, one file each under fixtures/behaviour (a
// "STD:" comment chooses the standard; the other files there are what they
// include): the instrumented program compiles, draws exactly the warning
// kinds of the original and prints the same.
class UnusualShapes : public testing::TestWithParam<std::string> {};

// Called while googletest sets up the parameterised tests, before any of them runs. A new .c or
// .cpp file in the directory becomes a test without a change here; files with other extensions are
// treated as headers by the test below.
std::vector<std::string> behaviourFixtures() {
  std::vector<std::string> names;
  for (const std::string &name : testsupport::namesIn(
           testsupport::sourceDir() + "/tests/e2e/fixtures/behaviour"))
    if (std::regex_search(name, std::regex(R"(\.(c|cpp)$)")))
      names.push_back(name);
  return names;
}

TEST_P(UnusualShapes, BehaveAsTheOriginal) {
  std::string directory =
      testsupport::sourceDir() + "/tests/e2e/fixtures/behaviour/";
  // The name points into the test parameter, which lives as long as the test. The size is checked
  // first because size() - 4 would wrap around for a shorter name. The list of probes is empty:
  // these fixtures are judged by their builds, warnings and output.
  Fixture fixture{GetParam().c_str(),
                  GetParam().size() > 4 &&
                      GetParam().substr(GetParam().size() - 4) == ".cpp",
                  readFile(directory + GetParam()),
                  {}};
  std::smatch standard;
  // A comment "STD: -std=c++20" gives "-std=c++20"; the first match in the file counts. The match
  // refers to positions in fixture.code, so that text must not change before the capture is read.
  // As the standard is set in both branches, flags() always builds these files at -O0 with
  // warnings that aren't errors.
  if (std::regex_search(fixture.code, standard, std::regex(R"(STD:\s*(\S+))")))
    fixture.standard = standard[1];
  else
    fixture.standard = fixture.cxx ? "-std=c++17" : "-std=gnu17";
  // Every file that isn't a test itself is copied beside the source, whether this fixture includes
  // it or not.
  for (const std::string &name : testsupport::namesIn(directory))
    if (!std::regex_search(name, std::regex(R"(\.(c|cpp)$)")))
      fixture.files.push_back({name, readFile(directory + name)});
  fixture.sameWarnings = true;
  fixture.source = GetParam();
  // Decided from the text alone: a main spelled in another way, such as `auto main() -> int`,
  // would only be compiled, never run.
  fixture.runs =
      std::regex_search(fixture.code, std::regex(R"(\bint\s+main\s*\()"));
  expectSameBehaviour({fixture});
}

INSTANTIATE_TEST_SUITE_P(Fixtures, UnusualShapes,
                         testing::ValuesIn(behaviourFixtures()),
                         [](const testing::TestParamInfo<std::string> &info) {
                           // Googletest accepts only letters, digits and underscores in a test
                           // name, so "a-b.cpp" becomes "a_b_cpp". The extension stays in the
                           // name, which keeps x.c and x.cpp apart. Names must be unique, so two
                           // files may not differ in punctuation alone.
                           return std::regex_replace(
                               info.param, std::regex("[^A-Za-z0-9]"), "_");
                         });

TEST(ProbeFunctions, KeepTheirAddressesUnderLinkTimeOptimisation) {
  // Link-time optimisation lets the compiler look across both source files, where it could merge
  // equal bodies or redirect calls between them.
  expectDistinctProbes({"gcc -O2 -flto", "clang-19 -O2 -flto"});
}

TEST(ProbeFunctions, KeepTheirAddressesUnderGoldIdenticalCodeFolding) {
  // `command -v` asks the shell whether the linker is on the path. Without this skip a machine
  // that lacks gold would report a failed build, not a fault in the probes.
  if (std::system("command -v ld.gold >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "ld.gold is not installed: gold's --icf=all is not tried";
  // Gold folds whole sections, so each function needs a section of its own before there is
  // anything to fold. The mode "all" also folds functions whose address is taken. The second build
  // combines this with link-time optimisation.
  const std::string icf = " -ffunction-sections -fuse-ld=gold -Wl,--icf=all";
  expectDistinctProbes({"gcc -O2" + icf, "gcc -O2 -flto" + icf});
}
