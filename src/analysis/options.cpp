#include "analysis/options.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/SmallString.h"
#include "llvm/Support/ErrorHandling.h"
#include "llvm/Support/Path.h"

#include <cstdlib>
#include <iterator>
#include <memory>
#include <set>
#include <sys/mman.h>
#include <unistd.h>

namespace cl = llvm::cl;

namespace quillon {

const std::map<int, std::string> languageNames = {
    {0, "auto"}, {1, "c"}, {2, "c++"}};

static cl::SubCommand &all() { return cl::SubCommand::getAll(); }

ToolOptions::ToolOptions()
    : category("quillon options", ""),
      eca("eca", "Generate data for extended code analysis"),
      vectors("vectors", "Generate MC/DC test vectors"),
      instrument(
          "instrument",
          "Instrument source file for coverage measurement with KORVANE"),
      o("o", cl::desc("Write output to file"), cl::value_desc("output"),
        cl::sub(all()), cl::cat(category)),
      I("I", cl::desc("Add directory to include search path"),
        cl::value_desc("dir"), cl::sub(all()), cl::ZeroOrMore,
        cl::cat(category)),
      D("D", cl::desc("Define macro"), cl::value_desc("macro[=value]"),
        cl::sub(all()), cl::ZeroOrMore, cl::cat(category)),
      imacros("imacros", cl::desc("Define macros from file before parsing"),
              cl::value_desc("file"), cl::sub(all()), cl::ZeroOrMore,
              cl::cat(category)),
      x("x", cl::desc("Set language for input file (c/c++)"),
        cl::values(clEnumValN(LanguageAuto, "auto",
                              "Automatic detection of source language"),
                   clEnumValN(LanguageC, "c", "C"),
                   clEnumValN(LanguageCxx, "c++", "C++")),
        cl::init(LanguageAuto), cl::sub(all()), cl::cat(category)),
      comments("comments", cl::desc("List comments in output"), cl::sub(eca),
               cl::cat(category)),
      // The flags are named by the values, which LLVM files under the
      // subcommands known when the values are added: so those come first.
      target(cl::desc("Select target environment:"), cl::sub(all()),
             cl::values(clEnumValN(TargetM32, "m32", "32-bit target"),
                        clEnumValN(TargetM64, "m64", "64-bit target")),
             cl::init(TargetNone), cl::cat(category)),
      printMatches("print-matches",
                   cl::desc("Print matches to standard output"), cl::sub(all()),
                   cl::Hidden),
      showWarnings("show-warnings",
                   cl::desc("Enable Clang warnings for diagnostics"),
                   cl::sub(all()), cl::cat(category)),
      stopOnError("stop-on-error", cl::desc("Stop on Clang parser errors"),
                  cl::sub(all()), cl::cat(category)),
      strictMode("strict-mode", cl::desc("Stop on Clang parser warnings"),
                 cl::sub(all()), cl::cat(category)),
      parseIncludes("parse-includes",
                    cl::desc("Enable parsing of included header files"),
                    cl::sub(eca), cl::cat(category)),
      parseConstExpr(
          "parse-const-expr",
          cl::desc("Enable parsing of compile-time evaluatable expressions"),
          cl::sub(eca), cl::cat(category)),
      printCfg("print-cfg", cl::desc("Print CFG blocks to standard output"),
               cl::sub(eca), cl::Hidden),
      exportCfg("export-cfg", cl::desc("Export control flow"), cl::sub(eca),
                cl::cat(category)),
      exportFileOffsets("export-file-offsets", cl::desc("Export file offsets"),
                        cl::sub(eca), cl::sub(vectors), cl::ReallyHidden),
      genInstrSourceFiles("gen-instr-source-files",
                          cl::desc("Generate instrumentation source files"),
                          cl::sub(instrument)),
      diag("diag", cl::desc("Enable additional diagnostics"), cl::sub(eca),
           cl::ReallyHidden),
      numArgProbes("num-arg-probes",
                   cl::desc("Number of maximum arguments with nested "
                            "decisions supported in instrumentation sources"),
                   cl::init(6), cl::sub(instrument)),
      mode("mode", cl::desc("Select instrumentation mode"),
           cl::values(clEnumValN(ModeMcdc, "mcdc", "MC/DC instrumentation")),
           cl::sub(instrument), cl::Required, cl::cat(category)),
      filter("filter",
             cl::desc("Only instrument decisions based on filtering file"),
             cl::sub(instrument), cl::ValueOptional, cl::cat(category)),
      probeDir("probe-dir",
               cl::desc("Specify target directory for instrumentation probes"),
               cl::sub(instrument), cl::ValueOptional) {
  cl::SetVersionPrinter(printVersion);
}

void printVersion(llvm::raw_ostream &out) {
  out << "quillon"
      << ", version " << programVersionMajor() << "." << programVersionMinor()
      << "." << programVersionPatch() << " " << buildKind() << " "
      << programRevision() << ", Clang "
      << "17.0.3"
      << "\r\n";
  out << "Copyright (C) the quillon authors. All rights reserved; use is "
         "subject to the terms of your licence agreement."
      << "\r\n";
  out << "\r\n";
}

void fatalErrorHandler(void *, const char *reason, bool) {
  llvm::SmallString<64> message;
  message += "QUILLON ERROR: ";
  message += reason;
  message += "\n";
  // One write, so that parallel builds don't interleave a message.
  ssize_t ignored = ::write(2, message.data(), message.size());
  (void)ignored;
  std::exit(1);
}

// The program's own options, including those that stay in LLVM's general
// category.
static std::set<const cl::Option *> ownOptions(const ToolOptions &options) {
  // std::addressof: the lists overload their address operator.
  const cl::Option *own[] = {&options.o,
                             std::addressof(options.I),
                             std::addressof(options.D),
                             std::addressof(options.imacros),
                             &options.x,
                             &options.comments,
                             &options.target,
                             &options.printMatches,
                             &options.showWarnings,
                             &options.stopOnError,
                             &options.strictMode,
                             &options.parseIncludes,
                             &options.parseConstExpr,
                             &options.printCfg,
                             &options.exportCfg,
                             &options.exportFileOffsets,
                             &options.genInstrSourceFiles,
                             &options.diag,
                             &options.numArgProbes,
                             &options.mode,
                             &options.filter,
                             &options.probeDir};
  return {std::begin(own), std::end(own)};
}

// LLVM's generic options that the program answers: help and version.
static bool isHelpOrVersion(const cl::Option &option) {
  static const std::set<std::string> names = {
      "h", "help", "help-hidden", "help-list", "help-list-hidden", "version"};
  for (const cl::OptionCategory *category : option.Categories)
    if (category->getName() == "Generic Options")
      return names.count(option.ArgStr.str()) != 0;
  return false;
}

// Every library linked in (LLVM's passes and targets, Clang's tooling with
// its own "filter") registers options of its own. Help hides them, but the
// parser would still take them, and a value option among them swallows the
// next argument: they are unregistered before parsing. The options parser's
// own options are made later, in `category`, and stay.
static void removeForeignOptions(const ToolOptions &options) {
  // LLVM registers some of its own (statistics, timers, colours, the random
  // seed, symbolication) only when a command line is first parsed: an empty
  // parse registers them now, so that they are removed with the rest.
  const char *programOnly[] = {"quillon"};
  cl::ParseCommandLineOptions(1, programOnly, "", &llvm::nulls());
  std::set<const cl::Option *> own = ownOptions(options);
  std::set<cl::Option *> foreign;
  for (cl::SubCommand *sub : cl::getRegisteredSubcommands())
    for (auto &entry : sub->OptionsMap) {
      cl::Option *option = entry.second;
      bool inCategory =
          llvm::is_contained(option->Categories, &options.category);
      if (!own.count(option) && !inCategory && !isHelpOrVersion(*option))
        foreign.insert(option);
    }
  for (cl::Option *option : foreign)
    option->removeArgument();
}

namespace {

// LLVM's parser writes some refusals (an unknown argument) to the stream the
// options parser hands it, which becomes the error, and others (a missing
// required option, a bad value) straight to standard error, which would leave
// the fatal error line without its reason. Standard error is caught while
// the parser runs, so that both kinds make the reason.
class StandardErrorCapture {
public:
  StandardErrorCapture() {
    llvm::errs().flush();
    file = memfd_create("quillon-options", MFD_CLOEXEC);
    saved = file < 0 ? -1 : ::dup(2);
    if (saved < 0 || ::dup2(file, 2) < 0) {
      closeAll();
      return;
    }
    // The parser ends the process itself after --help or --version.
    static const int registered = std::atexit(writeBackAtExit);
    (void)registered;
    active = this;
  }
  StandardErrorCapture(const StandardErrorCapture &) = delete;
  StandardErrorCapture &operator=(const StandardErrorCapture &) = delete;
  ~StandardErrorCapture() { writeBack(); }

  // What was written; standard error is itself again.
  std::string release() {
    std::string text;
    if (file < 0)
      return text;
    llvm::errs().flush();
    ::dup2(saved, 2);
    char buffer[4096];
    ssize_t n;
    for (off_t at = 0; (n = ::pread(file, buffer, sizeof buffer, at)) > 0;
         at += n)
      text.append(buffer, static_cast<size_t>(n));
    closeAll();
    return text;
  }

private:
  static void writeBackAtExit() {
    if (active)
      active->writeBack();
  }
  void writeBack() {
    std::string text = release();
    for (size_t done = 0; done < text.size();) {
      ssize_t n = ::write(2, text.data() + done, text.size() - done);
      if (n <= 0)
        break;
      done += static_cast<size_t>(n);
    }
  }
  void closeAll() {
    if (saved >= 0)
      ::close(saved);
    if (file >= 0)
      ::close(file);
    saved = file = -1;
    active = nullptr;
  }

  static StandardErrorCapture *active;
  int file = -1;
  int saved = -1;
};

StandardErrorCapture *StandardErrorCapture::active = nullptr;

} // namespace

llvm::Expected<clang::tooling::CommonOptionsParser>
parseArguments(int argc, const char **argv, ToolOptions &options) {
  removeForeignOptions(options);
  std::vector<const char *> arguments(argv, argv + argc);
  arguments.push_back("--");
  int count = argc + 1;
  StandardErrorCapture capture;
  auto parsed = clang::tooling::CommonOptionsParser::create(
      count, arguments.data(), options.category, cl::ZeroOrMore,
      "Parse source file to generate metadata for extended code analysis "
      "with KORVANE(R).");
  std::string written = capture.release();
  if (parsed) {
    llvm::errs() << written;
    return parsed;
  }
  return llvm::make_error<llvm::StringError>(
      written + llvm::toString(parsed.takeError()),
      llvm::inconvertibleErrorCode());
}

// The command-line spelling of a non-list option given more than once, as
// LLVM spells options (one dash before a one-letter name, else two), or "".
// Of several, the one whose repetition comes first on the command line.
static std::string repeatedOption(ToolOptions &options) {
  cl::SubCommand &active = options.eca          ? options.eca
                           : options.vectors    ? options.vectors
                           : options.instrument ? options.instrument
                                                : cl::SubCommand::getTopLevel();
  const cl::Option *first = nullptr;
  for (const auto &entry : active.OptionsMap) {
    const cl::Option *option = entry.second;
    bool single = option->getNumOccurrencesFlag() == cl::Optional ||
                  option->getNumOccurrencesFlag() == cl::Required;
    if (single && option->getNumOccurrences() > 1 &&
        (!first || option->getPosition() < first->getPosition()))
      first = option;
  }
  if (!first)
    return "";
  // The target has no name: its values are the flags.
  std::string name = first == &options.target
                         ? (options.target == TargetM32 ? "m32" : "m64")
                         : first->ArgStr.str();
  return (name.size() == 1 ? "-" : "--") + name;
}

void checkCommandLine(
    const char *programName,
    llvm::Expected<clang::tooling::CommonOptionsParser> &parsed,
    ToolOptions &options) {
  if (!parsed) {
    std::string message = llvm::toString(parsed.takeError());
    if (message.empty())
      message =
          "invalid command line arguments; see: " + std::string(programName) +
          " --help\n";
    message += "\n";
    llvm::report_fatal_error(llvm::Twine(message), false);
  }
  options.parser = &*parsed;
  // LLVM lets a later occurrence of a plain option replace an earlier one;
  // this tool refuses it, so that -m32 -m64 can't silently pick a target.
  // The text is the one LLVM writes for such an error, with the line end
  // that checkCommandLine adds to the parser's messages.
  std::string repeated = repeatedOption(options);
  if (!repeated.empty())
    llvm::report_fatal_error(
        llvm::Twine(llvm::sys::path::filename(programName)) + ": for the " +
            repeated + " option: may only occur zero or one times!\n\n",
        false);
  // One output file can hold one instrumented source: a second would
  // replace the first, and `-o b.c a.c b.c` would overwrite b.c before it is
  // read. Refused before anything is written.
  size_t sources = options.parser->getSourcePathList().size();
  if (options.instrument && !options.o.empty() && sources > 1)
    llvm::report_fatal_error(
        llvm::Twine(llvm::sys::path::filename(programName)) +
            ": for the -o option: instrument writes one output file, so it "
            "takes one source path (" +
            llvm::Twine(sources) +
            " given); without -o every instrumented source goes to standard "
            "output\n\n",
        false);
  if (sources == 0 && !options.genInstrSourceFiles) {
    llvm::report_fatal_error(
        llvm::Twine("Not enough positional command line arguments "
                    "specified!\nMust specify at least 1 positional argument: "
                    "See: ") +
            programName + " --help\n",
        false);
  }
}

} // namespace quillon
