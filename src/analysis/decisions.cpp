/*
 * Turns the AST nodes that Clang's match finder reports into decision, condition, call and
 * switch-target records of the file that holds them. DecisionMatchCallback::run lets a node
 * through once per translation unit and hands it to a fresh DecisionCollector, whose VisitStmt
 * sorts it into control statement, call or boolean value. Control statements and boolean values
 * both end in recordDecision, which stores the record, builds its condition tree and, at full
 * detail, adds the switch targets and tags. Records gather in the shared ResultSet, while the
 * memory of met nodes is emptied at the end of each unit.
 */
#include "analysis/decisions.h"

#include "analysis/end_locations.h"
#include "analysis/file_ids.h"
#include "analysis/locations.h"
#include "analysis/tokens.h"
#include "analysis/unit_index.h"

#include "clang/AST/ASTContext.h"
#include "clang/AST/Expr.h"
#include "clang/AST/ExprCXX.h"
#include "clang/AST/Stmt.h"
#include "clang/Basic/SourceManager.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace quillon {

using namespace clang;
using clang::ast_matchers::MatchFinder;

namespace {

const char *const dashLine = "------------------------------\n";

// The parts of a control statement or conditional operator that make its
// decision.
struct StatementParts {
  const char *matchText;
  DecisionKind kind;
  SourceRange head;
  // Null for a conditional operator, which has no body.
  const Stmt *body;
  // Null for a loop such as for (;;); VisitStmt then records no decision.
  const Expr *condition;
};

// range is the statement's own, known to the caller.
std::optional<StatementParts>
statementParts(const Stmt *stmt, SourceRange range, EndLocations &ends) {
  // The head runs from the keyword to the end of the condition, so that of for (i = 0; i < n; ++i)
  // stops after n and leaves the increment out.
  auto headTo = [&](SourceLocation keyword, const Expr *condition) {
    return SourceRange(keyword, ends.endOf(condition));
  };
  if (const auto *s = dyn_cast<IfStmt>(stmt))
    return StatementParts{"Matched \"If\" Statement: ", kindIfThen,
                          headTo(s->getIfLoc(), s->getCond()), s->getThen(),
                          s->getCond()};
  if (const auto *s = dyn_cast<ConditionalOperator>(stmt))
    return StatementParts{"Matched Ternary Expression: ", kindTernary, range,
                          nullptr, s->getCond()};
  if (const auto *s = dyn_cast<ForStmt>(stmt))
    return StatementParts{"Matched \"For\" Statement: ", kindFor,
                          headTo(s->getForLoc(), s->getCond()), s->getBody(),
                          s->getCond()};
  if (const auto *s = dyn_cast<WhileStmt>(stmt))
    return StatementParts{"Matched \"While\" Statement: ", kindWhile,
                          headTo(s->getWhileLoc(), s->getCond()), s->getBody(),
                          s->getCond()};
  // The condition of a do loop follows its body, so the head starts at the closing while, not at
  // do, and takes in the right parenthesis.
  if (const auto *s = dyn_cast<DoStmt>(stmt))
    return StatementParts{"Matched \"Do While\" Statement: ", kindDoWhile,
                          SourceRange(s->getWhileLoc(), s->getRParenLoc()),
                          s->getBody(), s->getCond()};
  if (const auto *s = dyn_cast<SwitchStmt>(stmt))
    return StatementParts{"Matched \"Switch\" Statement: ", kindSwitchCase,
                          headTo(s->getSwitchLoc(), s->getCond()), s->getBody(),
                          s->getCond()};
  // Not a control statement: VisitStmt goes on to test for a call, a constructor and then a
  // boolean value.
  return std::nullopt;
}

// No label, or a lone default label, leaves nothing to decide.
bool hasCaseLabel(const SwitchStmt *stmt) {
  const SwitchCase *first = stmt->getSwitchCaseList();
  if (!first)
    return false;
  // A second label is enough, whatever its kind; a single one must be a case. So a switch with
  // only case 1 passes, and one with only default does not.
  return first->getNextSwitchCase() || !isa<DefaultStmt>(first);
}

// Raw encodings can be stored without Clang's types; recordDecision turns the first one back into
// a SourceLocation.
std::pair<uint32_t, uint32_t> rawRange(SourceRange range) {
  return {range.getBegin().getRawEncoding(), range.getEnd().getRawEncoding()};
}

// A span that starts and ends in the same column of one line counts as well ordered.
bool isMisordered(const LocationRecord &l) {
  return l.firstLine > l.lastLine ||
         (l.firstLine == l.lastLine && l.firstColumn > l.lastColumn);
}

bool sameSpan(const LocationRecord &a, const LocationRecord &b) {
  return a.firstLine == b.firstLine && a.firstColumn == b.firstColumn &&
         a.lastLine == b.lastLine && a.lastColumn == b.lastColumn;
}

// Room for the records a file of its size usually holds (about one decision
// and one call per 700 bytes, one condition node per 450), so that a large
// file's records are not moved again and again as they grow. Once that is
// full, room for as many as the density met up to `at` gives the whole file:
// a file of dense decisions is then moved once or twice instead of at every
// doubling. Capacity that is never filled costs no memory pages.
void reserveRecords(const SourceManager &sm, FileResult &file,
                    SourceLocation at) {
  FileID id = fileIdFromInt(file.fileId);
  std::optional<StringRef> text = sm.getBufferDataIfLoaded(id);
  size_t bytes = text ? text->size() : 0;
  // Zero capacity marks a file not met before. For 7000 bytes this reserves 14 decisions, 27
  // conditions and 13 calls; for a buffer that is not loaded, bytes is 0 and there is room for one
  // decision.
  if (file.decisions.capacity() == 0) {
    // One more, so that a small file is not looked at again.
    file.decisions.reserve(bytes / 512 + 1);
    file.conditions.reserve(bytes / 256);
    file.calls.reserve(bytes / 512);
    return;
  }
  // The offset of the statement stands for how much of the file has been walked. A place in
  // another file says nothing about this one's density, and an offset of 0 would be a division by
  // zero below.
  std::pair<FileID, unsigned> place = sm.getDecomposedExpansionLoc(at);
  if (place.first != id || place.second == 0)
    return;
  auto grow = [&](auto &records, size_t slack) {
    if (records.size() + slack < records.capacity())
      return;
    // With 100 records met by offset 10000 of a 50000-byte file, 500 are expected; a quarter is
    // added, so 625 are reserved. Doubling the capacity is the lower bound, for when the density
    // so far promises too little.
    size_t expected = records.size() * bytes / place.second;
    records.reserve(
        std::max(records.capacity() * 2, expected + expected / 4 + slack));
  };
  // A decision adds a few condition nodes, each statement one call or none.
  grow(file.decisions, 0);
  // The same margin of 16 as in the test in VisitStmt that leads here; the two must agree, or that
  // test would keep calling without any growth.
  grow(file.conditions, 16);
  grow(file.calls, 0);
}

// Whether the evaluator must read a parameter to find the value of expr:
// outside a call a parameter has no value, so the evaluator would fail, and
// it costs far more to find that out. Only the operands it always
// evaluates are followed: the condition of a ?: and both operands of a
// comparison, either of which fails the whole.
bool readsParameter(const Expr *expr) {
  // A worklist instead of recursion. False does not prove that no parameter is read: for n + 1 > 2
  // the addition is not followed, and the evaluator has to find out itself.
  llvm::SmallVector<const Expr *, 4> pending = {expr};
  while (!pending.empty()) {
    const Expr *current = pending.pop_back_val()->IgnoreParens();
    if (const auto *conditional = dyn_cast<ConditionalOperator>(current)) {
      pending.push_back(conditional->getCond());
    } else if (const auto *cast = dyn_cast<ImplicitCastExpr>(current)) {
      CastKind kind = cast->getCastKind();
      const Expr *operand = cast->getSubExpr();
      if (kind == CK_IntegralCast || kind == CK_IntegralToBoolean) {
        pending.push_back(operand);
      } else if (kind == CK_LValueToRValue) {
        // A parameter counts only where its value is loaded. In n == 3 the left operand is such a
        // load, so the comparison is given up without asking the evaluator.
        const auto *ref = dyn_cast<DeclRefExpr>(operand->IgnoreParens());
        if (ref && isa<ParmVarDecl>(ref->getDecl()))
          return true;
      }
    } else if (const auto *compare = dyn_cast<BinaryOperator>(current)) {
      if (compare->isComparisonOp()) {
        // The right side is pushed first so that the left one is popped and examined first.
        pending.push_back(compare->getRHS());
        pending.push_back(compare->getLHS());
      }
    }
  }
  return false;
}

} // namespace

DecisionMatchCallback::DecisionMatchCallback(ResultSet *resultSet,
                                             bool printMatches,
                                             bool parseConstExpr, bool diag,
                                             bool *alreadyInstrumented,
                                             RecordDetail detail)
    : resultSet(resultSet), printMatches(printMatches),
      parseConstExpr(parseConstExpr), diag(diag),
      alreadyInstrumented(alreadyInstrumented), detail(detail) {}

DecisionMatchCallback::~DecisionMatchCallback() = default;

void DecisionMatchCallback::run(const MatchFinder::MatchResult &result) {
  const clang::ast_matchers::BoundNodes &nodes = result.Nodes;
  // A collector for a node not met before in this unit.
  auto collector = [&](const Stmt *node) -> std::optional<DecisionCollector> {
    // Asking also marks the node as met, so this must be called only when the node is about to be
    // traversed.
    if (!firstMeeting(node, *result.Context))
      return std::nullopt;
    return DecisionCollector(resultSet, result.Context, printMatches,
                             parseConstExpr, diag, detail);
  };
  // The name bound by the matcher chooses the entry point. VisitStmt returns false once it has
  // dealt with a node, which ends the traversal there; nested decisions are recorded through
  // matches of their own.
  for (const char *id : {"if", "for", "while", "do", "switch", "ternary"}) {
    if (const auto *stmt = nodes.getNodeAs<Stmt>(id)) {
      if (auto c = collector(stmt))
        c->TraverseStmt(const_cast<Stmt *>(stmt));
      return;
    }
  }
  if (const auto *call = nodes.getNodeAs<CallExpr>("call")) {
    if (auto c = collector(call))
      c->TraverseCallExpr(const_cast<CallExpr *>(call));
    return;
  }
  // The name "call" is bound to calls and constructions alike. getNodeAs gives null when the node
  // is of the other class, hence the two tests.
  if (const auto *construct = nodes.getNodeAs<CXXConstructExpr>("call")) {
    if (auto c = collector(construct))
      c->TraverseCXXConstructExpr(const_cast<CXXConstructExpr *>(construct));
    return;
  }
  if (const auto *stmt = nodes.getNodeAs<Stmt>("assignment")) {
    if (auto c = collector(stmt))
      c->TraverseStmt(const_cast<Stmt *>(stmt));
    return;
  }
  // The flag belongs to the caller and is only set here, so that the message appears once; a null
  // pointer turns the check off.
  if (nodes.getNodeAs<Expr>("instrumentation_call") && alreadyInstrumented &&
      !*alreadyInstrumented) {
    llvm::errs()
        << "Running patcher on already instrumented code! Aborting now.\n";
    *alreadyInstrumented = true;
  }
}

// Nodes numbered by the unit's index are looked up in a flat table, the rest in a hash set of
// addresses. True is returned on the first call for a node, false on later ones in the same unit.
bool DecisionMatchCallback::firstMeeting(const Stmt *node,
                                         ASTContext &context) {
  UnitIndex &index = UnitIndex::of(context);
  std::optional<uint32_t> number = index.numberOf(node);
  if (!number)
    return handledElsewhere.insert(node).second;
  // Sized at the first numbered node of a unit, because onEndOfTranslationUnit leaves the table
  // empty.
  if (handled.empty())
    handled.resize(index.nodeCount());
  if (handled[*number])
    return false;
  handled[*number] = true;
  return true;
}

// Numbers and addresses mean something only within one AST. Kept longer, they could make nodes of
// the next unit look already met, and the table would keep the size of the old unit.
void DecisionMatchCallback::onEndOfTranslationUnit() {
  handled.clear();
  handledElsewhere.clear();
}

// The detail level becomes two flags: Structure clears both, Full sets both, and any other level
// records positions but no bodies, calls, switch targets or tags.
DecisionCollector::DecisionCollector(ResultSet *resultSet,
                                     ASTContext *astContext, bool printMatches,
                                     bool parseConstExpr, bool diag,
                                     RecordDetail detail)
    : resultSet(resultSet), langOptions(astContext->getLangOpts()),
      printingPolicy(astContext->getLangOpts()), astContext(astContext),
      sourceManager(&astContext->getSourceManager()),
      ends(&EndLocations::of(*astContext)), printMatches(printMatches),
      parseConstExpr(parseConstExpr), diag(diag),
      positions(detail != RecordDetail::Structure),
      full(detail == RecordDetail::Full) {}

// A local variable's parent is its declaration statement. At namespace scope the parent is a
// declaration, get yields null, and the caller falls back to the expression itself.
const Stmt *DecisionCollector::parentStmtOfVar(const VarDecl *var) const {
  llvm::SmallVector<DynTypedNode, 2> parents =
      parentsOf(*astContext, DynTypedNode::create(*var));
  if (parents.empty())
    return nullptr;
  return parents[0].get<Stmt>();
}

// With operatorOnly, a && b gives "&&" and !a gives "!", but i++ is returned whole. Anything else
// gives an empty string, and so does (a && b), since parentheses are not stripped.
std::string DecisionCollector::conditionText(const Expr *expr,
                                             bool operatorOnly) const {
  if (!expr)
    return "";
  if (!operatorOnly)
    return printExpression(expr, printingPolicy);
  if (const auto *binary = dyn_cast<BinaryOperator>(expr))
    return BinaryOperator::getOpcodeStr(binary->getOpcode()).str();
  if (const auto *unary = dyn_cast<UnaryOperator>(expr)) {
    if (unary->isIncrementDecrementOp())
      return conditionText(expr, false);
    return UnaryOperator::getOpcodeStr(unary->getOpcode()).str();
  }
  return "";
}

void DecisionCollector::printStmt(const Stmt *stmt) const {
  stmt->printPretty(llvm::outs(), nullptr, printingPolicy);
  llvm::outs() << "\n";
}

void DecisionCollector::printMatch(const char *text, const Stmt *stmt) const {
  if (printMatches)
    llvm::outs() << text << ends->rangeOf(stmt).printToString(*sourceManager)
                 << "\n";
}

bool DecisionCollector::isConstantValue(const Expr *expr) const {
  // A dependent expression has no value yet; the evaluator must not see it.
  if (expr->isValueDependent() || expr->isTypeDependent() ||
      readsParameter(expr))
    return false;
  // An expression whose value is known but which also has side effects, such as (n++, true), does
  // not count as constant.
  return expr->isEvaluatable(*astContext, Expr::SE_NoSideEffects);
}

bool DecisionCollector::VisitStmt(Stmt *stmt) {
  const auto *expr = dyn_cast<Expr>(stmt);
  // Calls and constructions are exempt, so a constexpr call is still recorded as a call. Control
  // statements are not expressions and pass too; a constant condition there is marked by
  // tagDecision.
  if (!parseConstExpr && expr && !isa<CallExpr, CXXConstructExpr>(expr) &&
      isConstantValue(expr))
    return false;

  DecisionRecord record;
  record.statement = stmt;
  // The file that holds the whole statement: an #include inside it does not
  // make it the included file's.
  SourceRange range = ends->rangeOf(stmt);
  FileResult &file =
      fileResultForFileId(*resultSet, fileIdOfRange(*sourceManager, range));
  // Asked before anything is added, so that reserveRecords runs only when a list is full or the
  // conditions are within 16 of it.
  if (file.decisions.size() == file.decisions.capacity() ||
      file.conditions.size() + 16 >= file.conditions.capacity() ||
      file.calls.size() == file.calls.capacity())
    reserveRecords(*sourceManager, file, range.getBegin());

  // This must come before the tests for expressions: a conditional operator is an expression too
  // and would otherwise be taken for a boolean value.
  if (std::optional<StatementParts> parts =
          statementParts(stmt, range, *ends)) {
    printMatch(parts->matchText, stmt);
    const auto *switchStmt = dyn_cast<SwitchStmt>(stmt);
    // The match has been printed by now, but without a condition or a case label there is nothing
    // to record.
    if (!parts->condition || (switchStmt && !hasCaseLabel(switchStmt)))
      return false;
    record.kind = parts->kind;
    record.headRange = rawRange(parts->head);
    if (positions)
      record.head = makeLocationFromRange(*sourceManager, parts->head);
    if (parts->body && full) {
      record.body =
          makeLocationFromStmt(*sourceManager, langOptions, parts->body, *ends);
      placeInFile(*sourceManager, file.fileId, ends->beginOf(parts->body),
                  record.body);
    }
    recordDecision(stmt, file, record, parts->condition, switchStmt);
    return false;
  }
  if (isa<CallExpr>(stmt)) {
    printMatch("Matched Call Expression: ", stmt);
    if (full)
      visitCall(expr, file);
    return false;
  }
  if (isa<CXXConstructExpr>(stmt)) {
    printMatch("Matched CXX Constructor Expression: ", stmt);
    if (full)
      visitCall(expr, file);
    return false;
  }
  if (expr) {
    printMatch("Matched Boolean Assignment Expression: ", stmt);
    visitBooleanValue(expr, file, record);
    return false;
  }
  // Reached only by statements that are neither expressions nor control statements; the traversal
  // goes on into their children.
  return true;
}

// Expects a CallExpr or a CXXConstructExpr; the cast below relies on it. A named function gives
// its unqualified name, so ns::f(x) becomes f(...), while a call through a pointer uses the callee
// as written, as in table[i](...).
void DecisionCollector::visitCall(const Expr *expr, FileResult &file) {
  std::string text;
  if (const auto *call = dyn_cast<CallExpr>(expr)) {
    if (const auto *function =
            dyn_cast_or_null<FunctionDecl>(call->getCalleeDecl()))
      text = function->getDeclName().getAsString();
    else
      text = conditionText(call->getCallee());
  } else if (const CXXConstructorDecl *constructor =
                 cast<CXXConstructExpr>(expr)->getConstructor()) {
    text = constructor->getDeclName().getAsString();
  }
  CallRecord record;
  record.spelling = std::move(text.append("(...)"));
  record.location =
      makeLocationFromStmt(*sourceManager, langOptions, expr, *ends);
  placeInFile(*sourceManager, file.fileId, ends->beginOf(expr),
              record.location);
  addCall(file, std::move(record));
}

// The target of an assignment, as *flag in *flag = true, is written, not
// decided; a probe around it would no longer be assignable.
static bool isAssignedTo(const BinaryOperator *assignment, const Expr *expr) {
  // Walks down from the left side through parentheses and casts only. In a[ok] = v the walk stops
  // at the subscript, so ok is not the target and remains a value that is read.
  const Expr *target = assignment->getLHS();
  while (target != expr) {
    if (const auto *paren = dyn_cast<ParenExpr>(target))
      target = paren->getSubExpr();
    else if (const auto *cast = dyn_cast<CastExpr>(target))
      target = cast->getSubExpr();
    else
      return false;
  }
  return true;
}

void DecisionCollector::visitBooleanValue(const Expr *expr, FileResult &file,
                                          DecisionRecord &record) {
  // The second test looks beneath casts, so that a > b converted to an int is still accepted.
  // Other expressions leave no record.
  if (!expr->isKnownToHaveBooleanValue() &&
      !expr->IgnoreParenCasts()->isKnownToHaveBooleanValue())
    return;

  // When a node has several parents the first one is used; when it has none, the empty node makes
  // each get below return null.
  auto firstParent = [this](const DynTypedNode &node) -> DynTypedNode {
    llvm::SmallVector<DynTypedNode, 2> parents = parentsOf(*astContext, node);
    return parents.empty() ? DynTypedNode() : parents[0];
  };
  DynTypedNode exprParent = firstParent(DynTypedNode::create(*expr));
  // bool f{a && b} initialises f as bool f = a && b does.
  if (const VarDecl *var =
          UnitIndex::of(*astContext).variableOfScalarList(exprParent))
    exprParent = DynTypedNode::create(*var);
  const Expr *parent = exprParent.get<Expr>();
  // Only parent climbs; exprParent keeps naming the parenthesis or cast. If no binary operator is
  // found, as in bool f = (a && b), parent ends up null and the head becomes the expression, not
  // the declaration.
  if (parent && isa<ParenExpr, CastExpr>(parent)) {
    // Through parentheses and casts, and then any expression, up to the
    // operator that uses the value.
    while (parent && !isa<BinaryOperator>(parent))
      parent = firstParent(DynTypedNode::create(*parent)).get<Expr>();
  }

  const Expr *headExpr = nullptr;
  if (parent) {
    const auto *binary = dyn_cast<BinaryOperator>(parent->IgnoreParenCasts());
    const auto *call = dyn_cast<CallExpr>(parent);
    if (binary && binary->isAssignmentOp() && isAssignedTo(binary, expr))
      return;
    // In x = a && b the head is the whole assignment, compound ones such as |= included. Under any
    // other binary operator, the head is the boolean expression alone.
    if (binary && binary->isAssignmentOp()) {
      record.kind = kindAssignment;
      headExpr = parent;
    } else if (binary) {
      record.kind = kindNestedAssignment;
      headExpr = expr;
    } else if (call) {
      record.kind = kindBooleanArgument;
      headExpr = expr;
      // With a single argument the index keeps its initial value. The call is the direct parent
      // here, as the climb above does not stop at calls, so an argument can be compared with expr
      // itself.
      if (call->getNumArgs() >= 2) {
        for (unsigned i = 0; i < call->getNumArgs(); ++i) {
          if (call->getArg(i) == expr) {
            record.argumentIndex = static_cast<int32_t>(i);
            break;
          }
        }
      }
    } else {
      record.kind = kindAssignment;
      headExpr = parent;
    }
  } else {
    // The value is not used by an expression: it initialises a variable or stands in a statement
    // such as return. Only a variable declared by a statement gives the head that whole
    // declaration.
    record.kind = kindAssignment;
    const VarDecl *var = exprParent.get<VarDecl>();
    const Stmt *declaration = var ? parentStmtOfVar(var) : nullptr;
    if (declaration) {
      record.headRange = rawRange(ends->rangeOf(declaration));
      if (positions)
        record.head = makeLocationFromStmt(*sourceManager, langOptions,
                                           declaration, *ends);
    } else {
      headExpr = expr;
    }
  }
  if (headExpr) {
    const Expr *stripped = headExpr->IgnoreParenCasts();
    record.headRange = rawRange(ends->rangeOf(stripped));
    if (positions)
      record.head =
          makeLocationFromStmt(*sourceManager, langOptions, stripped, *ends);
  }
  recordDecision(expr, file, record, expr, nullptr);
}

void DecisionCollector::recordDecision(const Stmt *stmt, FileResult &file,
                                       DecisionRecord &record,
                                       const Expr *condition,
                                       const SwitchStmt *switchStmt) {
  // The record is moved into the file, so the caller's copy must not be read after this. The work
  // continues on the stored one, whose reference may dangle if another decision is added
  // meanwhile.
  addDecision(file, std::move(record));
  DecisionRecord &decision = file.decisionAt(file.decisionCount() - 1);
  // The head's start is recovered from headRange, which the caller must therefore have filled in,
  // whatever the detail level.
  if (positions)
    placeInFile(*sourceManager, file.fileId,
                SourceLocation::getFromRawEncoding(decision.headRange.first),
                decision.head);
  // Must precede tagDecision, which walks the nodes through rootIndex and nodeCount.
  buildConditionTree(file, ignoreParenTruthCasts(*astContext, condition),
                     decision, -1);
  if (!full)
    return;
  if (switchStmt)
    addSwitchTargets(switchStmt, file, decision);
  checkDecision(stmt, decision);
  tagDecision(stmt, file, decision);
}

void DecisionCollector::addSwitchTargets(const SwitchStmt *stmt,
                                         FileResult &file,
                                         DecisionRecord &decision) {
  // Clang keeps the labels last-first; collect them so, append reversed.
  std::vector<LocationRecord> collected;
  for (const SwitchCase *label = stmt->getSwitchCaseList(); label;
       label = label->getNextSwitchCase()) {
    SourceLocation colon = label->getColonLoc();
    // Stepping back one character keeps the colon out, so the span of case 3: covers case 3. An
    // invalid location is left as it is, having nothing to step back from.
    SourceLocation beforeColon =
        colon.isValid() ? colon.getLocWithOffset(-1) : colon;
    LocationRecord target = makeLocationFromRange(
        *sourceManager, SourceRange(label->getKeywordLoc(), beforeColon));
    target.defaultLabel = isa<DefaultStmt>(label);
    placeInFile(*sourceManager, file.fileId, label->getKeywordLoc(), target);
    // Taken before any target of this switch is added. If the file holds 4 and the switch has case
    // 1, case 2 and default, firstTarget is 4 and the second loop appends them as 4, 5 and 6, in
    // source order.
    if (decision.firstTarget == -1)
      decision.firstTarget = file.targetCount();
    collected.push_back(target);
  }
  for (auto it = collected.rbegin(); it != collected.rend(); ++it) {
    addTarget(file, *it);
    ++decision.switchTargetCount;
  }
}

void DecisionCollector::checkDecision(const Stmt *stmt,
                                      DecisionRecord &decision) const {
  if (!diag)
    return;
  // A head equal to the body is suspect as well, since two different parts of a statement should
  // not cover the same span.
  if (!isMisordered(decision.head) && !isMisordered(decision.body) &&
      !sameSpan(decision.head, decision.body))
    return;
  llvm::raw_ostream &err = llvm::errs();
  err << dashLine << "Invalid decision statement:\n" << dashLine;
  stmt->dumpPretty(*astContext);
  err << "\n" << dashLine;
  stmt->dumpColor();
  err << dashLine;
  // Only the two locations are reset; the decision, its headRange and its conditions stay in the
  // file.
  decision.head = LocationRecord();
  decision.body = LocationRecord();
}

void DecisionCollector::tagDecision(const Stmt *stmt, FileResult &file,
                                    DecisionRecord &decision) const {
  // The decision's nodes lie side by side: with root 10 and 3 nodes, 10 to 12 are visited. Only
  // leaves can get the call tag, so in a && f() the node of && is passed over.
  for (int32_t i = decision.rootIndex;
       i < decision.rootIndex + decision.nodeCount; ++i) {
    ConditionNode &node = file.conditionAt(i);
    if (node.leftIndex == -1 && node.rightIndex == -1 &&
        reachesCall(node.expression))
      node.tags[tagKeyCall] = tagCall;
  }
  if (hasConstantCondition(stmt))
    decision.tags[tagKeyConst] = tagConst;
}

} // namespace quillon
