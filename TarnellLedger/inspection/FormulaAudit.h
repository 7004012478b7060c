#pragma once
// Inspecting the formula of a cell with the engine: its evaluation step by step, the ranges it
// reads (precedents) or the formulas that read it (dependents). One command to the engine's
// audit call against the workbook's calculation request; the reply is read strictly, its
// references resolved against the workbook, and its steps made into the text the panel shows.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/FileError.h"
#include "calculation/EngineCalls.h"
#include "model/Address.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr const char* kAuditHiddenFormulaSentence = "Unprotect the worksheet before inspecting a hidden formula.";
inline constexpr const char* kAuditChooseCellSentence = "Choose a worksheet cell.";
inline constexpr const char* kAuditNoResultSentence = "The formula inspection did not return a result.";
inline constexpr const char* kAuditUnreadableSentence = "The formula inspection returned a result that could not be read.";
inline constexpr const char* kAuditChangedSentence =
    "The workbook changed during inspection. Try again for the current values.";

// How long an inspection runs before the window shows its progress panel (with Cancel).
inline constexpr int kAuditProgressDelayMilliseconds = 150;

// The three inspections: the command's identifier, the engine's kind and the panel's title.
struct FormulaAuditKind {
  const char* action;
  const char* kind;
  const char* title;
};
inline constexpr FormulaAuditKind kFormulaAuditKinds[] = {
    {"evaluateFormula:", "evaluate", "Evaluate Formula"},
    {"tracePrecedents:", "precedents", "Trace Precedents"},
    {"traceDependents:", "dependents", "Trace Dependents"},
};
const FormulaAuditKind* formulaAuditKind(std::string_view action);

// A range of the reply: 1-based corners, the sheet as its position among the sheets the
// calculation request carries.
struct FormulaAuditReference {
  std::int64_t sheet = 0;
  std::int64_t row = 0;
  std::int64_t column = 0;
  std::int64_t endRow = 0;
  std::int64_t endColumn = 0;
  friend bool operator==(const FormulaAuditReference&, const FormulaAuditReference&) = default;
};

struct FormulaAuditStep {
  std::string formula;  // the subexpression
  std::string kind;
  std::string value;  // its result as text
  friend bool operator==(const FormulaAuditStep&, const FormulaAuditStep&) = default;
};

struct FormulaAuditResult {
  std::optional<std::vector<FormulaAuditReference>> references;
  std::optional<std::vector<FormulaAuditStep>> steps;
  std::optional<bool> truncated;
  std::optional<std::int64_t> unavailable;  // formulas whose references could not be traced
  std::optional<std::string> error;
};

// The reply text as a result; a reply that is not an object of these members, or whose
// references or steps lack a member or have one of the wrong type, is unreadable.
Outcome<FormulaAuditResult> decodeFormulaAuditReply(std::string_view text);

// The command for the cell (0-based) on the sheet at that request position.
std::string formulaAuditCommand(std::size_t sheetIndex, Address cell, std::string_view kind);

// The refusal for inspecting the cell, when its formula is hidden on a protected sheet.
std::optional<std::string> hiddenFormulaRefusal(const Sheet& sheet, Address cell);

// The engine's audit call and the release of its texts; the real engine by default.
struct AuditEngine {
  std::function<char*(const std::uint8_t* request, std::size_t length, const char* command)> audit;
  std::function<void(char* text)> release;
};
const AuditEngine& nativeAuditEngine();

// Request, engine call and reply for the cell of the sheet with that id. Fails with the
// sentences above, the request's own, or the reply's "error" text; throws UserCancelledError
// when the calling thread's token is stopped before or after the engine call. Precedents and
// dependents are read from the engine's kept model of the workbook when one is named and still
// kept: nothing is encoded or calculated; otherwise the workbook is sent.
Outcome<FormulaAuditResult> makeAuditRequest(const Workbook& book, const std::string& sheetID, Address cell,
                                             std::string_view kind, const AuditEngine& engine = nativeAuditEngine(),
                                             const std::optional<KeptModelRequest>& kept = std::nullopt);

// A reference of the reply resolved against the workbook it was asked about.
struct AuditedRange {
  std::string sheetID;
  std::string sheetName;
  MergeRange range;
  friend bool operator==(const AuditedRange&, const AuditedRange&) = default;
};
// The reply's references that name a sheet of the request and a range inside the grid, in
// reply order; the others are dropped.
std::vector<AuditedRange> resolveAuditReferences(const FormulaAuditResult& result, const Workbook& book);
// "A1:B2", always with the colon (a single cell is "A1:A1").
std::string auditedRangeText(const MergeRange& range);
// The sheet-qualified absolute reference navigation goes to ("'Sheet 1'!$A$2").
std::string auditedRangeReference(const AuditedRange& range);

// The panel's text: the steps with their values, or the hint to choose a reference, and the
// notes on a cut-short or partly untraceable answer.
std::string formulaAuditText(const FormulaAuditResult& result);

}  // namespace tarnell
