/*
 * Holds the process's one set of options and the parser behind it; each parse() replaces that
 * parser, so pointers into it end with the next call.
 */
#include "driver_test_support.h"

#include <optional>

namespace drivertest {

quillon::ToolOptions &options() {
  static quillon::ToolOptions instance;
  return instance;
}

bool parse(const std::vector<std::string> &args) {
  static std::vector<std::string> storage;
  static std::optional<llvm::Expected<clang::tooling::CommonOptionsParser>>
      parsed;
  quillon::ToolOptions &tool = options();
  // LLVM's checked builds abort when an Expected is destroyed with its error unhandled, so it is
  // consumed before the reset.
  if (parsed && !*parsed)
    llvm::consumeError(parsed->takeError());
  parsed.reset();
  tool.parser = nullptr;
  tool.extraCompilerArguments.clear();
  storage = args;
  storage.insert(storage.begin(), "quillon");
  std::vector<const char *> argv;
  for (const std::string &arg : storage)
    argv.push_back(arg.c_str());
  parsed.emplace(quillon::parseArguments(static_cast<int>(argv.size()),
                                         argv.data(), tool));
  if (!*parsed) {
    llvm::consumeError(parsed->takeError());
    return false;
  }
  tool.parser = &**parsed;
  return true;
}

} // namespace drivertest
