// Clean Data's four menu items (one command, the item's tag picks the operation) and Text to
// Columns.
#include "commands/CommandRegistry.h"
#include "data-tools/CellChangeSet.h"
#include "data-tools/CleanData.h"
#include "data-tools/DataToolJob.h"
#include "data-tools/SortRecords.h"
#include "formatting/CellValueText.h"
#include "model/UnicodeText.h"

namespace tarnell {
namespace {

// The sheet `sheetID` of the job's workbook; null when it is gone.
const Sheet* cleanCommandsSheet(const Workbook& book, const std::string& sheetID) {
  for (const Sheet& sheet : book.sheets)
    if (sheet.id == sheetID) return &sheet;
  return nullptr;
}

// Takes the selection and the operation from the context first, then leaves the work to a job
// whose function owns both and keeps nothing of the context itself.
CommandEffect runCleanData(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return CommandEffect::nothing();
  Outcome<std::vector<Address>> addresses = context.selectedCells();
  if (!addresses) return CommandEffect::refuse(addresses.error().message);
  const CleanOperation operation = cleanOperationForTag(context.tag);
  return runDataToolJob(cleanOperationTitle(context.tag), [addresses = std::move(*addresses), operation](
                                                              const Workbook& book,
                                                              const std::string& sheetID) -> Outcome<WorkflowResult> {
    // Looked up again by id: the sheet taken from the context is not necessarily part of the
    // workbook the job is given.
    const Sheet* target = cleanCommandsSheet(book, sheetID);
    if (!target) return FileError(kChangeSetSheetLocked);
    // The values as the calculation reads them: a typed date is a number, not text to trim.
    std::optional<RecordCalculation> calculation;
    CleanValueReader reader;
    // Converting to a number parses the typed text, so it needs no calculated values; the reader
    // then stays empty and cleanCells falls back on the literal input.
    if (operation != CleanOperation::toNumber) {
      auto calculated = calculateRecords(book, sheetID);
      if (const Refusal* refused = std::get_if<Refusal>(&calculated)) return FileError(refused->message);
      calculation = std::get<RecordCalculation>(std::move(calculated));
      reader = [read = calculation->value](const Address& at) { return read(at.row, at.col); };
    }
    Outcome<CellChangeSet> changes = cleanCells(*target, addresses, operation, reader);
    if (!changes) return changes.error();
    // Results already at hand are passed on to spare a second calculation; with null,
    // applyCellChangeSet makes its own if there are formulas to calculate.
    Outcome<Workbook> cleaned =
        applyCellChangeSet(*changes, sheetID, book, {}, calculation ? calculation->results() : nullptr);
    if (!cleaned) return cleaned.error();
    return WorkflowResult{std::move(*cleaned), kCleanMessage};
  });
}

// Settles the selection and the answers before any job starts, then splits each selected cell and
// applies the pieces as one change set.
CommandEffect runTextToColumns(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return CommandEffect::nothing();
  Outcome<std::vector<Address>> addresses = context.selectedCells();
  if (!addresses) return CommandEffect::refuse(addresses.error().message);
  if (addresses->empty()) return CommandEffect::nothing();
  // The pieces are written to the right of each source cell, so with two source columns those of
  // the first could land on cells of the second.
  for (const Address& address : *addresses)
    if (address.col != addresses->front().col) return CommandEffect::refuse(kSplitOneColumnMessage);
  // A missing button answer differs from "Apply" too, so it also does nothing.
  if (context.textArg("button") != std::optional<std::string>("Apply")) return CommandEffect::nothing();
  std::string delimiter = context.textArg("Delimiter (or \\t)").value_or(",");
  // Must come before the length check: a backslash and a "t" typed for a tab are two characters
  // and would be refused.
  if (delimiter == "\\t") delimiter = "\t";
  // Characters are counted, not bytes, so the middle dot among the offered choices passes although
  // it takes two bytes in UTF-8.
  if (unicode::characterCount(delimiter) != 1) return CommandEffect::refuse(kSplitDelimiterMessage);
  const std::string typeTitle = context.textArg("Result columns").value_or("Text");
  std::optional<ImportColumnType> type;
  // The answer is matched by title, and a title no type has ends the command without a message.
  // The default "Text" relies on one of these types having exactly that title.
  for (ImportColumnType candidate : {ImportColumnType::automatic, ImportColumnType::text, ImportColumnType::number,
                                     ImportColumnType::dateISO, ImportColumnType::dateDMY, ImportColumnType::dateMDY})
    if (importColumnTypeTitle(candidate) == typeTitle) type = candidate;
  if (!type) return CommandEffect::nothing();
  std::map<std::size_t, ImportColumnType> types;
  // One type serves all pieces, numbered 0 to 255; splitCellsToColumns treats any piece beyond
  // them as text.
  for (std::size_t field = 0; field < 256; ++field) types[field] = *type;
  // Built before the job is made, because the capture below moves the addresses away.
  std::string message =
      "Splits " + std::to_string(addresses->size()) + " source cells. Destination changes are listed below.";
  return runDataToolJob("Text to Columns", [addresses = std::move(*addresses), delimiter, types,
                                            message = std::move(message)](
                                               const Workbook& book, const std::string& sheetID) -> Outcome<WorkflowResult> {
    const Sheet* target = cleanCommandsSheet(book, sheetID);
    if (!target) return FileError(kChangeSetSheetLocked);
    // The workbook's date system is passed along because the serial number of a date depends on
    // it.
    Outcome<CellChangeSet> changes = splitCellsToColumns(*target, addresses, delimiter, types, workbookUsesDate1904(book));
    if (!changes) return changes.error();
    Outcome<Workbook> split = applyCellChangeSet(*changes, sheetID, book);
    if (!split) return split.error();
    return WorkflowResult{std::move(*split), message};
  });
}

// Only the presence of a sheet matters here; an unsuitable selection is dealt with when the
// command runs.
CommandState cleanState(const CommandContext& context) {
  return CommandState{context.sheet() != nullptr, false, std::nullopt};
}

}  // namespace

void registerCleanCommands(CommandRegistry& registry) {
  registry.add(Command{"cleanData:", "Trim Whitespace\u2026", runCleanData, cleanState, true});
  registry.add(Command{"textToColumns:", "Text to Columns", runTextToColumns, cleanState, true});
  registry.setAnswers("cleanData:", {{AnswerField::tag(0, 3)}});  // trim, clean, upper case, to number
  // The titles come from the function that runTextToColumns matches them with. A type added to
  // this list has to be added to the one there, or choosing it does nothing.
  std::vector<std::string> types;
  for (ImportColumnType type : {ImportColumnType::automatic, ImportColumnType::text, ImportColumnType::number,
                                ImportColumnType::dateISO, ImportColumnType::dateDMY, ImportColumnType::dateMDY})
    types.emplace_back(importColumnTypeTitle(type));
  // This name is also the key under which runTextToColumns reads the answer, so the two strings
  // must stay equal.
  AnswerField delimiter = AnswerField::text("Delimiter (or \\t)");
  delimiter.choices = {",", ";", "\\t", " ", "|", "\u00B7"};
  registry.setAnswers("textToColumns:", {{AnswerField::button({"Apply", "Cancel"}), std::move(delimiter),
                                          AnswerField::choice("Result columns", std::move(types))}});
}

}  // namespace tarnell
