/*
 * Asks the calculation engine about one cell's formula and turns the JSON reply into references,
 * evaluation steps and panel text. makeAuditRequest finds the sheet's index, tries the kept model
 * where that is allowed, otherwise encodes the whole workbook, and decodes the reply.
 * resolveAuditReferences then maps the reply's sheet numbers back to sheets, so it needs a
 * workbook with the same sheet list as the request. The engine is passed in as a pair of
 * functions, and nativeAuditEngine supplies the linked one.
 */
#include "inspection/FormulaAudit.h"

#include <nlohmann/json.hpp>

#include "base/OperationCancellation.h"
#include "calculation/CalculationRequest.h"
#include "calculation/EngineCalls.h"
#include "calculation/KeptModelCalls.h"
#include "model/FeatureTypes.h"
#include "tarnell_engine.h"

namespace tarnell {
namespace {

using AuditJSON = nlohmann::json;

// A member that must be present as a whole number.
bool readAuditInteger(const AuditJSON& object, const char* key, std::int64_t& out) {
  const auto found = object.find(key);
  // A number written as 3.0 is a float in the JSON library and is refused; out is left untouched
  // on failure.
  if (found == object.end() || !found->is_number_integer()) return false;
  out = found->get<std::int64_t>();
  return true;
}

bool readAuditString(const AuditJSON& object, const char* key, std::string& out) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return false;
  out = found->get<std::string>();
  return true;
}

// An optional member: absent or null is none; present with another type makes the reply
// unreadable (false).
const AuditJSON* optionalAuditMember(const AuditJSON& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

// The single source of sheet order for an audit. Requests send a position in this list and replies
// are resolved against it, so both sides must keep using it.
std::vector<const Sheet*> auditRequestSheets(const Workbook& book) { return calculationSheets(book); }

}  // namespace

// Returns a pointer into the kFormulaAuditKinds table, or null for an unknown action; the caller
// does not own it.
const FormulaAuditKind* formulaAuditKind(std::string_view action) {
  for (const FormulaAuditKind& kind : kFormulaAuditKinds)
    if (action == kind.action) return &kind;
  return nullptr;
}

Outcome<FormulaAuditResult> decodeFormulaAuditReply(std::string_view text) {
  // The false turns exceptions off: malformed text gives a discarded value, which the next line
  // reports as unreadable.
  const AuditJSON reply = AuditJSON::parse(text, nullptr, false);
  if (reply.is_discarded() || !reply.is_object()) return FileError(kAuditUnreadableSentence);
  FormulaAuditResult result;
  // An absent list leaves references unset, while an empty array sets an empty list. One malformed
  // item rejects the whole reply, so a partly read list is never returned.
  if (const AuditJSON* references = optionalAuditMember(reply, "references")) {
    if (!references->is_array()) return FileError(kAuditUnreadableSentence);
    std::vector<FormulaAuditReference> read;
    for (const AuditJSON& item : *references) {
      FormulaAuditReference reference;
      if (!item.is_object() || !readAuditInteger(item, "sheet", reference.sheet) ||
          !readAuditInteger(item, "row", reference.row) || !readAuditInteger(item, "column", reference.column) ||
          !readAuditInteger(item, "end_row", reference.endRow) ||
          !readAuditInteger(item, "end_column", reference.endColumn))
        return FileError(kAuditUnreadableSentence);
      read.push_back(reference);
    }
    result.references = std::move(read);
  }
  if (const AuditJSON* steps = optionalAuditMember(reply, "steps")) {
    if (!steps->is_array()) return FileError(kAuditUnreadableSentence);
    std::vector<FormulaAuditStep> read;
    for (const AuditJSON& item : *steps) {
      FormulaAuditStep step;
      if (!item.is_object() || !readAuditString(item, "formula", step.formula) ||
          !readAuditString(item, "kind", step.kind) || !readAuditString(item, "value", step.value))
        return FileError(kAuditUnreadableSentence);
      read.push_back(std::move(step));
    }
    result.steps = std::move(read);
  }
  if (const AuditJSON* truncated = optionalAuditMember(reply, "truncated")) {
    if (!truncated->is_boolean()) return FileError(kAuditUnreadableSentence);
    result.truncated = truncated->get<bool>();
  }
  if (const AuditJSON* unavailable = optionalAuditMember(reply, "unavailable")) {
    if (!unavailable->is_number_integer()) return FileError(kAuditUnreadableSentence);
    result.unavailable = unavailable->get<std::int64_t>();
  }
  if (const AuditJSON* error = optionalAuditMember(reply, "error")) {
    if (!error->is_string()) return FileError(kAuditUnreadableSentence);
    result.error = error->get<std::string>();
  }
  return result;
}

std::string formulaAuditCommand(std::size_t sheetIndex, Address cell, std::string_view kind) {
  // Address counts from 0 and the engine's rows and columns from 1, while the sheet index stays at
  // 0-based: B3 on the first sheet is sent as sheet 0, row 3, column 2.
  const AuditJSON command{{"sheet", sheetIndex}, {"row", cell.row + 1}, {"column", cell.col + 1}, {"kind", kind}};
  return command.dump();
}

std::optional<std::string> hiddenFormulaRefusal(const Sheet& sheet, Address cell) {
  // Both conditions are needed: a cell styled as hidden still shows its formula while its sheet is
  // unprotected.
  if (!sheet.protection || !boolAttribute(sheet.protection->attributes, "sheet", false)) return std::nullopt;
  if (!sheet.cellAt(cell.row, cell.col).style().hiddenFormula.value_or(false)) return std::nullopt;
  return std::string(kAuditHiddenFormulaSentence);
}

const AuditEngine& nativeAuditEngine() {
  // Built once on first use, so the returned reference stays valid for later calls. The release
  // function travels with the audit function because the reply text has to go back to the library
  // that allocated it.
  static const AuditEngine engine{
      [](const std::uint8_t* request, std::size_t length, const char* command) {
        return tarnell_audit_bytes(request, length, command);
      },
      [](char* text) { tarnell_calc_free(text); }};
  return engine;
}

Outcome<FormulaAuditResult> makeAuditRequest(const Workbook& book, const std::string& sheetID, Address cell,
                                             std::string_view kind, const AuditEngine& engine,
                                             const std::optional<KeptModelRequest>& kept) {
  const std::vector<const Sheet*> sheets = auditRequestSheets(book);
  std::optional<std::size_t> index;
  // Stops at the first match. The index is a position in the calculation's list, not in
  // book.sheets.
  for (std::size_t i = 0; i < sheets.size() && !index; ++i)
    if (sheets[i]->id == sheetID) index = i;
  if (!index) return FileError(kAuditChooseCellSentence);
  const std::string command = formulaAuditCommand(*index, cell, kind);
  std::optional<std::string> reply;
  // The steps of an evaluation evaluate parts of the formula again: only references are read
  // from the kept model.
  if (kept && kind != "evaluate") {
    // Cancellation is checked before each engine call and once more before decoding, since the
    // call itself is not interrupted from here.
    checkCancellation();
    const RequestBytes use = keptModelUseRequest(*kept);
    reply = takeEngineText(engine.audit(use.data(), use.size(), command.c_str()), engine.release);
    if (!reply) return FileError(kAuditNoResultSentence);
    // Clearing the reply sends control into the full request below, as if no kept model had been
    // given. A missing reply, by contrast, is an error at once.
    if (keptModelFallback(*reply)) reply.reset();
  }
  if (!reply) {
    // The whole workbook is encoded only here, so an answer from the kept model avoids that cost.
    Outcome<RequestBytes> request = encodeCalculationRequest(book);
    if (!request) return request.error();
    checkCancellation();
    // An empty request is passed as a null pointer with length 0.
    const std::uint8_t* bytes = request->empty() ? nullptr : request->data();
    reply = takeEngineText(engine.audit(bytes, request->size(), command.c_str()), engine.release);
    if (!reply) return FileError(kAuditNoResultSentence);
  }
  checkCancellation();
  Outcome<FormulaAuditResult> result = decodeFormulaAuditReply(*reply);
  if (!result) return result;
  // An error named by the engine becomes a failed outcome, so a successful result never carries
  // one.
  if (result->error) return FileError(*result->error);
  return result;
}

std::vector<AuditedRange> resolveAuditReferences(const FormulaAuditResult& result, const Workbook& book) {
  std::vector<AuditedRange> resolved;
  if (!result.references) return resolved;
  const std::vector<const Sheet*> sheets = auditRequestSheets(book);
  for (const FormulaAuditReference& reference : *result.references) {
    // References that cannot be placed are skipped and the others kept, so the result may be
    // shorter than the reply's list.
    if (reference.sheet < 0 || static_cast<std::size_t>(reference.sheet) >= sheets.size()) continue;
    // Columns in the reply count from 1; a 0 would ask columnLetters for column -1.
    if (reference.column < 1 || reference.endColumn < 1) continue;
    // Built as A1 text so that parseRange does the checking and the conversion to addresses. Row
    // 3, column 2 to row 5, column 4 becomes "B3:D5".
    const std::string text = columnLetters(reference.column - 1) + std::to_string(reference.row) + ":" +
                             columnLetters(reference.endColumn - 1) + std::to_string(reference.endRow);
    const std::optional<std::pair<Address, Address>> range = parseRange(text);
    if (!range) continue;
    const Sheet& sheet = *sheets[static_cast<std::size_t>(reference.sheet)];
    resolved.push_back(AuditedRange{sheet.id, sheet.name, MergeRange{range->first, range->second}});
  }
  return resolved;
}

// A single cell is written as a range too, such as "B3:B3".
std::string auditedRangeText(const MergeRange& range) { return cellKey(range.start) + ":" + cellKey(range.end); }

std::string auditedRangeReference(const AuditedRange& range) {
  return absoluteReferenceText(range.sheetName, range.range.start.row, range.range.start.col, range.range.end.row,
                               range.range.end.col);
}

std::string formulaAuditText(const FormulaAuditResult& result) {
  std::string text;
  // Missing steps and an empty list are treated alike: both fall through to the prompt about
  // references.
  if (result.steps && !result.steps->empty()) {
    text = "Subexpressions use the calculation engine and workbook context. Branches are inspected individually; the "
           "final result follows the formula\u2019s normal branch rules. Local LET/LAMBDA bindings are evaluated "
           "together.";
    std::size_t number = 0;
    for (const FormulaAuditStep& step : *result.steps) {
      // The number is raised before it is written, so steps start at 1. A step with formula A1+A2
      // and value 5 gives "1. A1+A2" with an indented arrow and 5 on the line below.
      text += "\n\n" + std::to_string(++number) + ". " + step.formula + "\n   \u2192 " + step.value;
    }
  } else {
    text = "Choose a reference below to navigate to its worksheet range.";
  }
  if (result.truncated.value_or(false))
    text += "\n\nPreview limit reached. Inspect a smaller formula or dependency set for more detail.";
  // An absent count reads as 0 and adds nothing, so the dereference below runs only when a value
  // is present.
  if (result.unavailable.value_or(0) >= 1)
    text += "\n\n" + std::to_string(*result.unavailable) + " formulas use reference syntax that could not be traced safely.";
  return text;
}

}  // namespace tarnell
