#pragma once
// The context a window would give a registered command, for the runners without a window
// (workbook-probe run, the command fuzzer): the same selection, answers and shown values.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/CommandRegistry.h"
#include "document/TarnellDocument.h"

namespace tarnell {

// `areas` (the main one first; none: A1) on the sheet `sheetID` of the document, the dialog's
// answers `args` (their "tag" also as the menu tag), visible cells only when asked. The
// document's calculation is made first when it has none, as the window shows values.
CommandContext headlessCommandContext(TarnellDocument& document, const std::string& sheetID,
                                      const std::vector<Selection>& areas, const nlohmann::json& args,
                                      bool visibleOnly);

}  // namespace tarnell
