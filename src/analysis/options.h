// The command line: subcommands, options, version banner and the fatal
// error handler through which every unrecoverable error ends the process.
#ifndef QUILLON_ANALYSIS_OPTIONS_H
#define QUILLON_ANALYSIS_OPTIONS_H

#include "analysis/version.h"

#include "clang/Tooling/CommonOptionsParser.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/Error.h"
#include "llvm/Support/raw_ostream.h"

#include <map>
#include <string>
#include <vector>

namespace quillon {

// Values of the `x` option, mapped to the name given to the compiler.
extern const std::map<int, std::string> languageNames;

enum LanguageValue : int { LanguageAuto = 0, LanguageC = 1, LanguageCxx = 2 };
enum TargetValue : int { TargetNone = 0, TargetM32 = 1, TargetM64 = 2 };
enum ModeValue : int { ModeMcdc = 0 };

// The parsed command line. Exactly one per process: LLVM's option registry
// is global, so constructing a second one would register every option twice.
struct ToolOptions {
  ToolOptions();
  ToolOptions(const ToolOptions &) = delete;
  ToolOptions &operator=(const ToolOptions &) = delete;

  clang::tooling::CommonOptionsParser *parser = nullptr;
  llvm::cl::OptionCategory category;

  llvm::cl::SubCommand eca;
  llvm::cl::SubCommand vectors;
  llvm::cl::SubCommand instrument;

  llvm::cl::opt<std::string> o;
  llvm::cl::list<std::string> I;
  llvm::cl::list<std::string> D;
  llvm::cl::list<std::string> imacros;
  llvm::cl::opt<LanguageValue> x;
  llvm::cl::opt<bool> comments;
  llvm::cl::opt<TargetValue> target;
  llvm::cl::opt<bool> printMatches;
  llvm::cl::opt<bool> showWarnings;
  llvm::cl::opt<bool> stopOnError;
  llvm::cl::opt<bool> strictMode;
  llvm::cl::opt<bool> parseIncludes;
  llvm::cl::opt<bool> parseConstExpr;
  llvm::cl::opt<bool> printCfg;
  llvm::cl::opt<bool> exportCfg;
  llvm::cl::opt<bool> exportFileOffsets;
  llvm::cl::opt<bool> genInstrSourceFiles;
  llvm::cl::opt<bool> diag;
  llvm::cl::opt<uint32_t> numArgProbes;
  llvm::cl::opt<ModeValue> mode;
  llvm::cl::opt<std::string> filter;
  llvm::cl::opt<std::string> probeDir;

  std::vector<std::string> extraCompilerArguments;
};

void printVersion(llvm::raw_ostream &out);

[[noreturn]] void fatalErrorHandler(void *userData, const char *reason,
                                    bool genCrashDiag);

// Returns only when the command line is usable; otherwise ends the process
// through the fatal error handler.
void checkCommandLine(
    const char *programName,
    llvm::Expected<clang::tooling::CommonOptionsParser> &parsed,
    ToolOptions &options);

// Parses the arguments as `main` does: "--" is appended first, so the
// compile command always comes from the command line.
llvm::Expected<clang::tooling::CommonOptionsParser>
parseArguments(int argc, const char **argv, ToolOptions &options);

} // namespace quillon

#endif
