// Clean Data's four menu items (one command, the item's tag picks the operation) and Text to
// Columns.
#include "commands/CommandRegistry.h"
#include "data-tools/CleanData.h"
#include "data-tools/SortRecords.h"
#include "formatting/CellValueText.h"
#include "model/UnicodeText.h"

namespace tarnell {
namespace {

CommandEffect cleanEffect(CellChangeSet changes, std::string undoName, std::string status) {
  CommandEffect effect;
  effect.undoName = std::move(undoName);
  effect.status = std::move(status);
  if (!changes.empty()) effect.change = CellChangeBatch(std::make_move_iterator(changes.begin()),
                                                        std::make_move_iterator(changes.end()));
  return effect;
}

CommandEffect runCleanData(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return CommandEffect::nothing();
  Outcome<std::vector<Address>> addresses = context.selectedCells();
  if (!addresses) return CommandEffect::refuse(addresses.error().message);
  const CleanOperation operation = cleanOperationForTag(context.tag);
  CleanValueReader reader;
  if (operation != CleanOperation::toNumber) {
    // The values as the calculation reads them: a typed date is a number, not text to trim.
    auto values = calculatedRecordValues(*context.book, context.sheetID);
    if (const Refusal* refused = std::get_if<Refusal>(&values)) return CommandEffect::refuse(refused->message);
    reader = [read = std::get<RecordValueReader>(std::move(values))](const Address& at) { return read(at.row, at.col); };
  }
  Outcome<CellChangeSet> changes = cleanCells(*sheet, *addresses, operation, reader);
  if (!changes) return CommandEffect::refuse(changes.error().message);
  return cleanEffect(std::move(*changes), cleanOperationTitle(context.tag), kCleanMessage);
}

CommandEffect runTextToColumns(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return CommandEffect::nothing();
  Outcome<std::vector<Address>> addresses = context.selectedCells();
  if (!addresses) return CommandEffect::refuse(addresses.error().message);
  if (addresses->empty()) return CommandEffect::nothing();
  for (const Address& address : *addresses)
    if (address.col != addresses->front().col) return CommandEffect::refuse(kSplitOneColumnMessage);
  if (context.textArg("button") != std::optional<std::string>("Apply")) return CommandEffect::nothing();
  std::string delimiter = context.textArg("Delimiter (or \\t)").value_or(",");
  if (delimiter == "\\t") delimiter = "\t";
  if (unicode::characterCount(delimiter) != 1) return CommandEffect::refuse(kSplitDelimiterMessage);
  const std::string typeTitle = context.textArg("Result columns").value_or("Text");
  std::optional<ImportColumnType> type;
  for (ImportColumnType candidate : {ImportColumnType::automatic, ImportColumnType::text, ImportColumnType::number,
                                     ImportColumnType::dateISO, ImportColumnType::dateDMY, ImportColumnType::dateMDY})
    if (importColumnTypeTitle(candidate) == typeTitle) type = candidate;
  if (!type) return CommandEffect::nothing();
  std::map<std::size_t, ImportColumnType> types;
  for (std::size_t field = 0; field < 256; ++field) types[field] = *type;
  Outcome<CellChangeSet> changes =
      splitCellsToColumns(*sheet, *addresses, delimiter, types, workbookUsesDate1904(*context.book));
  if (!changes) return CommandEffect::refuse(changes.error().message);
  return cleanEffect(std::move(*changes), "Text to Columns",
                     "Splits " + std::to_string(addresses->size()) +
                         " source cells. Destination changes are listed below.");
}

CommandState cleanState(const CommandContext& context) {
  return CommandState{context.sheet() != nullptr, false, std::nullopt};
}

}  // namespace

void registerCleanCommands(CommandRegistry& registry) {
  registry.add(Command{"cleanData:", "Trim Whitespace\u2026", runCleanData, cleanState, true});
  registry.add(Command{"textToColumns:", "Text to Columns", runTextToColumns, cleanState, true});
}

}  // namespace tarnell
