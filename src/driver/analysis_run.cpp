/*
 * Runs the source files through Clang once and turns what the matchers collect into metadata files
 * or one vector document. runAnalysis settles the options and output names, runClangTool registers
 * the collectors and parses each source, and the writers then read the shared ResultSet. Around
 * each source, FileInfoCallbacks numbers the unit before parsing and, after it, fills in the
 * names, times and signatures of that unit's files. Output names are checked against the sources
 * before the parse and, for metadata, again before writing, because the full list of names depends
 * on the files found.
 */
#include "driver/analysis_run.h"

#include "analysis/compile_arguments.h"
#include "analysis/controlflow.h"
#include "analysis/decisions.h"
#include "analysis/file_ids.h"
#include "analysis/match_traversal.h"
#include "analysis/matchers.h"
#include "analysis/signature.h"
#include "export/metadata.h"
#include "instrument/filter.h"
#include "vectors/vectors.h"

#include "clang/AST/ASTContext.h"
#include "clang/AST/RawCommentList.h"
#include "clang/Basic/FileManager.h"
#include "clang/Basic/SourceManager.h"
#include "llvm/Support/VirtualFileSystem.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <utility>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace clang;
using namespace clang::tooling;

namespace quillon {

// The metadata writer's words for a refused control-flow export.
static const char astErrorsMessage[] =
    "AST contains errors. Please try running with --show-warnings\n";

// Adds ".eca" only to a given name without any dot: "out" becomes "out.eca", while "out.json"
// stays as it is.
std::string deriveOutputName(const std::string &output,
                             const std::string &firstSource) {
  if (!output.empty())
    return output.find('.') == std::string::npos ? output + ".eca" : output;
  size_t slash = firstSource.find_last_of("/\\");
  std::string base =
      slash == std::string::npos ? firstSource : firstSource.substr(slash + 1);
  // The source keeps its extension and loses its directory, so "src/foo.cpp" gives "foo.cpp.eca",
  // relative to the current directory.
  return base + ".eca";
}

// Pairs with handleEndSource: the compiler, source manager and error trap stored here are used
// there. Returning true lets Clang go on with the source.
bool FileInfoCallbacks::handleBeginSource(CompilerInstance &ci) {
  compiler = &ci;
  DiagnosticsEngine &diagnostics = ci.getDiagnostics();
  // Strict mode must not enter here: it turns every warning on and into an error below, which
  // suppression would hide.
  if (!keepDiagnostics && !strict) {
    diagnostics.setIgnoreAllWarnings(true);
    diagnostics.setSuppressAllDiagnostics(true);
  }
  if (strict) {
    diagnostics.setEnableAllWarnings(true);
    diagnostics.setWarningsAsErrors(true);
  }
  // Armed anew for each source, so that errors of an earlier unit are not counted again.
  // handleEndSource reads the trap before resetting it.
  errorTrap.emplace(diagnostics);
  sourceManager = &ci.getSourceManager();
  results->currentUnit = nextUnit;
  if (!ci.getFrontendOpts().Inputs.empty()) {
    StringRef input = ci.getFrontendOpts().Inputs[0].getFile();
    // The unit number is the source's position in the list. The search starts after the previous
    // unit, so a path listed twice gets two numbers, and a source that never began is skipped:
    // with a, b, c and no start for b, c still becomes unit 2. An input that matches no path keeps
    // nextUnit.
    for (size_t i = nextUnit; i < sourcePaths.size(); ++i)
      if (sourcePaths[i] == input) {
        results->currentUnit = static_cast<int32_t>(i);
        break;
      }
  }
  nextUnit = results->currentUnit + 1;
  return true;
}

// Name up to the last separator, and the part after it.
static std::pair<std::string, std::string>
splitAtLastSeparator(StringRef name) {
  // "src/a.cpp" gives "src" and "a.cpp"; the separator itself is in neither part.
  size_t slash = name.find_last_of("/\\");
  if (slash == StringRef::npos)
    return {"", name.str()};
  return {name.substr(0, slash).str(), name.substr(slash + 1).str()};
}

// Needs the source manager of the file's own unit, since Clang's file IDs have no meaning in
// another one. Without any file entry the record stays unchanged.
void FileInfoCallbacks::fillIdentity(FileResult &file) {
  SourceManager &sm = *sourceManager;
  FileID mainId = sm.getMainFileID();
  OptionalFileEntryRef entry;
  // 0 is Clang's invalid file ID and -1 its sentinel, so neither is looked up. The main file
  // stands in for them, and also for an ID that has no entry.
  if (file.fileId != 0 && file.fileId != -1)
    entry = sm.getFileEntryRefForID(fileIdFromInt(file.fileId));
  if (!entry)
    entry = sm.getFileEntryRefForID(mainId);
  if (!entry)
    return;

  std::string name = entry->getName().str();
  fs::path path(name);
  // Decided once for the whole run by the first source's spelling. The error code keeps the
  // filesystem calls from throwing; on failure the relative path is empty, and so is the
  // directory.
  if (results->firstSourceRelative) {
    std::error_code ec;
    fs::path relative = fs::relative(path, fs::current_path(ec), ec);
    file.directory = relative.remove_filename().string();
  } else {
    file.directory = fs::path(path).remove_filename().string();
  }
  file.fileName = path.filename().string();

  // Preprocessed input is reported under its original source. The presumed location at the end of
  // the main file follows the line markers, so it yields the file name in force there. If that
  // file can't be found, the preprocessed file's own identity remains.
  if (StringRef(name).ends_with_insensitive(".i") ||
      StringRef(name).ends_with_insensitive(".ii")) {
    PresumedLoc presumed = sm.getPresumedLoc(sm.getLocForEndOfFile(mainId));
    std::string original = presumed.isValid() ? presumed.getFilename() : "";
    // A line marker may hold a path with backslashes; forward slashes are used for the lookup.
    std::replace(original.begin(), original.end(), '\\', '/');
    OptionalFileEntryRef found =
        compiler->getFileManager().getOptionalFileRef(original,
                                                      /*OpenFile=*/false,
                                                      /*CacheFailure=*/true);
    if (!found) {
      llvm::outs() << "Warning: Could not resolve original source file: "
                   << original << "\n";
    } else {
      auto parts = splitAtLastSeparator(found->getName());
      file.directory = parts.first;
      file.fileName = parts.second;
      // From here on the modification time and signature are the original's too, matching the name
      // just stored.
      entry = found;
    }
  }

  file.modificationTime = entry->getModificationTime();
  auto signature = fileSignature(entry->getName().str().c_str());
  // A nonzero first member means there is no signature to take, so the field keeps its earlier
  // value.
  if (signature.first == 0)
    file.signature = signature.second;
}

void FileInfoCallbacks::handleEndSource() {
  ++unitsEnded;
  // Counts only errors the user had no chance to see; with diagnostics kept or in strict mode they
  // were already reported.
  if (!keepDiagnostics && !strict && errorTrap && errorTrap->hasErrorOccurred())
    ++hiddenErrorUnits;
  errorTrap.reset();
  ResultSet &set = *results;
  int32_t mainId = fileIdToInt(sourceManager->getMainFileID());
  // The main file gets its identity even when nothing was found in it, also
  // when an included file holds matches: the output name is its.
  fileResultForFileId(set, mainId);
  // Results of all units share one list. Those of earlier units must be left alone, because their
  // file IDs belong to source managers other than the current one.
  for (FileResult &file : set.files)
    if (file.unit == set.currentUnit) {
      file.mainFile = file.fileId == mainId;
      fillIdentity(file);
    }
  if (comments)
    collectComments(set);
}

// Records the comments of the main file only, not those of its includes. It must run while the
// unit's AST context is alive, as the comment list belongs to it.
void FileInfoCallbacks::collectComments(ResultSet &set) {
  SourceManager &sm = *sourceManager;
  FileID mainId = sm.getMainFileID();
  ASTContext &context = compiler->getASTContext();
  const auto *inFile = context.Comments.getCommentsInFile(mainId);
  // Comparing sizes shows whether the call below appended a new record or found an existing one.
  size_t before = set.files.size();
  FileResult *file = &fileResultForFileId(set, fileIdToInt(mainId));
  // A main file first created here holds no match, but still deserves its
  // identity.
  if (set.files.size() != before) {
    file->mainFile = true;
    fillIdentity(*file);
  }
  // Clang returns null, not an empty list, for a file without comments.
  if (!inFile)
    return;
  for (const auto &entry : *inFile) {
    const RawComment *comment = entry.second;
    CommentRecord record;
    record.text = comment->getRawText(sm).str();
    SourceLocation begin = comment->getBeginLoc();
    // The end lies just past the last character: a five-character comment at offset 10 is recorded
    // with offsets 10 and 15.
    SourceLocation end = comment->getEndLoc();
    record.location.firstLine = sm.getSpellingLineNumber(begin);
    record.location.firstColumn = sm.getSpellingColumnNumber(begin);
    record.location.firstOffset = sm.getDecomposedLoc(begin).second;
    record.location.lastLine = sm.getSpellingLineNumber(end);
    record.location.lastColumn = sm.getSpellingColumnNumber(end);
    record.location.lastOffset = sm.getDecomposedLoc(end).second;
    addComment(*file, std::move(record));
  }
}

// Returns one name for each file, at the same index as in results.files. The main file of unit 0
// gets outputName; the rest are named after themselves in the same directory. With "out/x.eca",
// two files called util.h become "out/util.h.eca" and "out/util.h.1.eca".
std::vector<std::string> metadataOutputNames(const ResultSet &results,
                                             const std::string &outputName) {
  std::vector<std::string> names(results.files.size());
  // outputName is reserved from the start, so no other file can take it, even when no main file of
  // unit 0 is found.
  std::set<std::string> taken{outputName};
  for (size_t i = 0; i < results.files.size(); ++i) {
    const FileResult &file = results.files[i];
    if (file.unit == 0 && file.mainFile) {
      names[i] = outputName;
      break;
    }
  }
  size_t slash = outputName.find_last_of('/');
  std::string directory =
      slash == std::string::npos ? "" : outputName.substr(0, slash + 1);
  for (size_t i = 0; i < results.files.size(); ++i) {
    // Only the main file of unit 0 has a name already.
    if (!names[i].empty())
      continue;
    std::string base = directory + results.files[i].fileName;
    std::string name = base + ".eca";
    for (int counter = 1; taken.count(name); ++counter)
      name = base + "." + std::to_string(counter) + ".eca";
    taken.insert(name);
    names[i] = name;
  }
  return names;
}

// Fills results and, if given, the report. Clang's own status is returned only in strict or
// stop-on-error mode; otherwise the result is 0 and the caller has to look at the report.
int runClangTool(ResultSet &results, ToolOptions &options,
                 ToolRunReport *report) {
  ClangTool tool(options.parser->getCompilations(),
                 options.parser->getSourcePathList());
  addCompileArguments(tool, options);
  MatchTraversal finder;

  // Callbacks run in registration order for a node that several matchers
  // match: linear flow, boolean variables, functions, then decisions.
  const MatcherSet &matchers = matcherSet();
  bool parseIncludes = options.parseIncludes;
  bool alreadyInstrumented = false; // only the instrument run reads it
  LinearFlowCollector linearFlow;
  BooleanVarDeclCollector booleanVars;
  // Holds pointers to the two collectors above, which is why they are registered before it and
  // must live until the tool has run.
  FunctionCfgCallback functions(&linearFlow, &booleanVars, &results);
  DecisionMatchCallback decisions(&results, options.printMatches,
                                  options.parseConstExpr, options.diag,
                                  &alreadyInstrumented);
  // Both arguments must have the same type: the conditional then yields a reference to a matcher
  // inside the set, rather than to a temporary.
  auto variant = [parseIncludes](const auto &mainFileOnly,
                                 const auto &withIncludes) -> const auto & {
    return parseIncludes ? withIncludes : mainFileOnly;
  };
  // The blocks are only read by the control-flow export; without it the
  // expressions that the blocks would claim need not be collected either.
  functions.buildControlFlow = options.exportCfg;
  if (options.exportCfg) {
    finder.addMatcher(variant(matchers.linearFlowMatcher,
                              matchers.linearFlowMatcherWithIncludes),
                      &linearFlow, mayBeLinearFlow);
    finder.addMatcher(variant(matchers.booleanVarDeclMatcher,
                              matchers.booleanVarDeclMatcherWithIncludes),
                      &booleanVars);
  }
  finder.addMatcher(
      variant(matchers.functionMatcher, matchers.functionMatcherWithIncludes),
      &functions);
  finder.addMatcher(
      variant(matchers.decisionMatcher, matchers.decisionMatcherWithIncludes),
      &decisions, mayBeDecision);

  FileInfoCallbacks callbacks(
      &results, options.comments, options.showWarnings || options.stopOnError,
      options.strictMode, options.parser->getSourcePathList());
  // The factory keeps plain pointers to finder and callbacks, so both have to outlive it.
  std::unique_ptr<FrontendActionFactory> factory =
      newFrontendActionFactory(&finder, &callbacks);
  int status = tool.run(factory.get());
  factory.reset();
  if (report) {
    size_t sourceCount = options.parser->getSourcePathList().size();
    // Sources that never reached their end: three sources with two ended give 1. A source with
    // several compile commands can end more than once, and the minimum keeps the unsigned
    // subtraction from wrapping: two sources with three ends give 0.
    report->unprocessedSources =
        sourceCount - std::min(sourceCount, callbacks.endedUnits());
    report->unitsWithHiddenErrors = callbacks.unitsWithHiddenErrors();
  }
  if (options.strictMode || options.stopOnError)
    return status;
  return 0;
}

// Has to run before runClangTool, which passes the options on to the compile arguments.
void appendFixedCompilerArguments(ToolOptions &options) {
  std::vector<std::string> &arguments = options.extraCompilerArguments;
  arguments.push_back("-Qunused-arguments");
  // With delayed parsing, as used for MSVC compatibility, bodies of templates that are never
  // instantiated would be missing from the AST.
  arguments.push_back("-fno-delayed-template-parsing");
  if (!options.showWarnings && !options.strictMode)
    arguments.push_back("-Wno-everything");
  // Without this flag Clang records only documentation comments, and collectComments would miss
  // the ordinary ones.
  if (options.comments)
    arguments.push_back("-fparse-all-comments");
}

// The source path that names the same file as `output`: once both are
// lexically normalised, as the filter compares paths, or as one file on
// disk, links followed (a link to the source, a linked directory on the
// way); empty when none does.
static std::string sourceNamedBy(const std::string &output,
                                 const std::vector<std::string> &sources) {
  if (output.empty())
    return "";
  // The path comparison also works for an output that doesn't exist yet; the comparison on disk
  // needs both files to exist. Inode numbers are unique only within one device, so both are
  // compared.
  std::string normalised = absoluteFilterPath(output);
  struct stat written;
  bool exists = stat(output.c_str(), &written) == 0;
  for (const std::string &source : sources) {
    struct stat read;
    if (absoluteFilterPath(source) == normalised ||
        (exists && stat(source.c_str(), &read) == 0 &&
         read.st_dev == written.st_dev && read.st_ino == written.st_ino))
      return source;
  }
  return "";
}

// `vectors` reports one source: the others are named, so that none is
// dropped unnoticed.
static void nameUnreportedSources(const ResultSet &results,
                                  const std::vector<std::string> &sources) {
  if (sources.size() < 2)
    return;
  // Unit numbers are positions in sources, so the first file's unit tells which source is
  // reported. With no files the value matches no index and every source is named. For a, b, c with
  // unit 1 the list reads "a, c".
  size_t reported = results.files.empty()
                        ? sources.size()
                        : static_cast<size_t>(results.files.front().unit);
  std::string names;
  for (size_t i = 0; i < sources.size(); ++i)
    if (i != reported)
      names += (names.empty() ? "" : ", ") + sources[i];
  std::fprintf(stderr,
               "Warning: vectors reports one source file only; not "
               "reported: %s\n",
               names.c_str());
}

// Ends the run when one of the names would overwrite a source.
static void refuseSourceOutputs(const std::vector<std::string> &names,
                                const std::vector<std::string> &sources) {
  for (const std::string &name : names) {
    std::string source = sourceNamedBy(name, sources);
    if (source.empty())
      continue;
    std::fprintf(stderr,
                 "Error: output file %s would overwrite the source file %s; "
                 "nothing is written\n",
                 name.c_str(), source.c_str());
    std::exit(1);
  }
}

// Never returns: each path ends in std::exit. The source list must not be empty, since its first
// entry is read at once.
void runAnalysis(ToolOptions &options) {
  const std::vector<std::string> &sources = options.parser->getSourcePathList();
  std::string firstSource = sources.front();
  appendFixedCompilerArguments(options);

  // Metadata is the default and wins when both kinds are asked for; vectors are written only when
  // they alone are chosen.
  bool metadata = options.eca || !options.vectors;
  std::string outputName = deriveOutputName(options.o, firstSource);
  // Checked before Clang runs, so that a mistyped command costs no parse.
  refuseSourceOutputs({metadata ? outputName : options.o}, sources);

  ResultSet results;
  results.exportFileOffsets = options.exportFileOffsets;
  results.astValid = true;
  // Set before the run, because fillIdentity reads it while units are ending.
  results.firstSourceRelative = !fs::path(firstSource).has_root_path();

  ToolRunReport report;
  // Nonzero only in strict or stop-on-error mode; the run then ends before any output is written.
  if (runClangTool(results, options, &report) != 0)
    std::exit(1);
  // Compile errors don't fail the run, but the user learns of each unit
  // that had them; a refused control-flow export says so itself.
  if (!(metadata && options.exportCfg && !results.astValid))
    for (size_t i = 0; i < report.unitsWithHiddenErrors; ++i)
      std::fputs(astErrorsMessage, stderr);
  // A source Clang could not read fails the run once the others are
  // written.
  int status = report.unprocessedSources == 0 ? 0 : 1;

  if (metadata) {
    // All names are worked out and checked before the first write, so a clash with a source leaves
    // no partial output.
    std::vector<std::string> names = metadataOutputNames(results, outputName);
    refuseSourceOutputs(names, sources);
    // A failed write ends the run at once; files written before it stay on disk.
    for (size_t i = 0; i < results.files.size(); ++i)
      if (writeMetadataJson(results, results.files[i], names[i],
                            options.exportCfg) != 0)
        std::exit(1);
    std::exit(status);
  }
  nameUnreportedSources(results, sources);
  // Only the first file's vectors are written. With no files nothing is written, and the exit
  // status still tells whether a source went unprocessed.
  if (!results.files.empty() &&
      writeMcdcVectors(results.files.front(), options.o) != 0)
    std::exit(1);
  std::exit(status);
}

} // namespace quillon
