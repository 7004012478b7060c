#include "inspection/InspectionCommands.h"

#include <string>
#include <vector>

#include "editing/GoToReference.h"
#include "inspection/CellWatches.h"
#include "inspection/FormulaAudit.h"

namespace tarnell {
namespace {

// Go To: the answer's text resolved to one sheet's areas, shown and selected.
CommandEffect runGoToSelection(const CommandContext& context) {
  const std::optional<std::string> text = context.textArg(kGoToReferenceKey);
  if (!text) return CommandEffect::nothing();
  std::variant<NavigationTarget, Refusal> target = resolveNavigation(*context.book, context.sheetID, *text);
  if (const Refusal* refusal = std::get_if<Refusal>(&target)) return CommandEffect::refuse(refusal->message);
  NavigationTarget& found = std::get<NavigationTarget>(target);
  CommandEffect effect;
  if (found.sheetID != context.sheetID) effect.showSheet = found.sheetID;
  effect.select = found.areas.front();
  effect.revealSelection = true;
  effect.selectAreas.assign(found.areas.begin() + 1, found.areas.end());
  return effect;
}

CommandEffect watchProposal(std::variant<Workbook, FileError> changed, const char* undoName) {
  if (const FileError* error = std::get_if<FileError>(&changed)) return CommandEffect::refuse(error->message);
  CommandEffect effect;
  effect.change = std::get<Workbook>(std::move(changed));
  effect.undoName = undoName;
  return effect;
}

// The watch window's buttons: the selected cells of the shown sheet added, or the rows named
// in "cells" removed.
CommandEffect runWatchCells(const CommandContext& context) {
  const std::string button = context.textArg("button").value_or("");
  if (button == kWatchAddButton) {
    if (std::optional<std::string> refusal = watchSelectionRefusal(context.areas)) return CommandEffect::refuse(*refusal);
    Outcome<std::vector<Address>> addresses = context.selectedCells();
    if (!addresses) return CommandEffect::refuse(addresses.error().message);
    std::vector<WatchedCell> cells;
    for (const Address& address : *addresses) cells.push_back(WatchedCell{context.sheetID, address});
    return watchProposal(validateWatchAddition(*context.book, cells), kWatchAddUndoName);
  }
  if (button == kWatchRemoveButton) {
    std::vector<WatchedCell> cells;
    const auto list = context.args.find("cells");
    if (list != context.args.end() && list->is_array()) {
      for (const nlohmann::json& item : *list) {
        if (!item.is_object() || !item.contains("sheet") || !item.contains("cell") || !item["sheet"].is_string() ||
            !item["cell"].is_string())
          continue;
        // Rows name their sheet as the panel shows it; a sheet no longer there is refused below.
        const std::string name = item["sheet"].get<std::string>();
        std::string sheetID = name;
        for (const Sheet& sheet : context.book->sheets)
          if (sheet.name == name) sheetID = sheet.id;
        if (const std::optional<Address> address = parseAddress(item["cell"].get<std::string>()))
          cells.push_back(WatchedCell{sheetID, *address});
      }
    }
    if (cells.empty()) return CommandEffect::nothing();
    return watchProposal(removeWatchedCells(*context.book, cells), kWatchRemoveUndoName);
  }
  return CommandEffect::nothing();
}

}  // namespace

void registerInspectionCommands(CommandRegistry& registry) {
  registry.add(Command{"goToSelection:", std::string(), runGoToSelection, nullptr});
  registry.add(Command{"showWatchWindow:", kWatchAddUndoName, runWatchCells, nullptr});
  registry.setAnswers("goToSelection:", {{AnswerField::range(kGoToReferenceKey)}});
  // Remove also reads "cells", the rows chosen in the panel: a list of {"sheet", "cell"}.
  registry.setAnswers("showWatchWindow:", {{AnswerField::button({kWatchAddButton, kWatchRemoveButton})}});
  // The inspections run in the background and answer in their panel.
  for (const FormulaAuditKind& kind : kFormulaAuditKinds) registry.add(Command{kind.action, std::string(), nullptr, nullptr});
}

}  // namespace tarnell
