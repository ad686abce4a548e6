/*
 * Turns the command-line options into argument adjusters on a ClangTool, one per argument. They
 * run in the order they are added, so the extra arguments come first, then -I, -D, -imacros and
 * the target flag.
 */
#include "analysis/compile_arguments.h"

#include "clang/Tooling/ArgumentsAdjusters.h"

using namespace clang::tooling;

namespace quillon {

void addCompileArguments(ClangTool &tool, const ToolOptions &options) {
  auto atEnd = [&](const std::string &argument) {
    tool.appendArgumentsAdjuster(getInsertArgumentAdjuster(
        CommandLineArguments{argument}, ArgumentInsertPosition::END));
  };
  for (const std::string &argument : options.extraCompilerArguments)
    atEnd(argument);
  for (const std::string &dir : options.I)
    atEnd("-I" + dir);
  for (const std::string &macro : options.D)
    atEnd("-D" + macro);
  for (const std::string &file : options.imacros)
    atEnd("-imacros" + file);
  if (options.target == TargetM32)
    atEnd("-m32");
  else if (options.target == TargetM64)
    atEnd("-m64");
  // Clang applies -x only to inputs that follow it, so it goes in front.
  if (options.x != LanguageAuto)
    tool.appendArgumentsAdjuster(getInsertArgumentAdjuster(
        CommandLineArguments{"-x" + languageNames.at(options.x)},
        ArgumentInsertPosition::BEGIN));
}

} // namespace quillon
