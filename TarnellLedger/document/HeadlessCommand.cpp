#include "document/HeadlessCommand.h"

#include <memory>

#include "calculation/FormulaEngine.h"

namespace tarnell {

CommandContext headlessCommandContext(TarnellDocument& document, const std::string& sheetID,
                                      const std::vector<Selection>& areas, const nlohmann::json& args,
                                      bool visibleOnly) {
  CommandContext context;
  context.book = std::make_shared<const Workbook>(document.book());
  context.sheetID = sheetID;
  context.areas = areas.empty() ? std::vector<Selection>{Selection{}} : areas;
  context.selection = context.areas.front();
  context.args = args;
  if (const auto tag = args.find("tag"); tag != args.end() && tag->is_number_integer()) context.tag = tag->get<int>();
  context.window.visibleCellsOnly = visibleOnly;
  context.window.hasFile = true;
  context.documentFile = document.fileURL();
  context.window.canUndo = document.undoManager().canUndo();
  context.window.canRedo = document.undoManager().canRedo();
  // Values as the window shows them: the document's own calculation, made when first asked as
  // an opened window makes it (the calculation later edits build on).
  FormulaEngine* engine = &document.engine();
  if (!engine->prepared() && !engine->isCalculating()) document.createWindowController();
  if (!engine->prepared()) engine->calculateNow();
  context.snapshot = engine->prepared() ? &*engine->prepared() : nullptr;
  context.snapshotArrays = engine->knownPreparedArrays();
  context.keptModel = engine->keptModelInUse();
  // Commands read values as every feature does: never the grid's "Calculating…" placeholder.
  context.value = [engine, sheetID](std::int64_t row, std::int64_t col) {
    return engine->cellValue(sheetID, Address{row, col});
  };
  return context;
}

}  // namespace tarnell
