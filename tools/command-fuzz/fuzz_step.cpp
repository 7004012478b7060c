/*
 * Converts fuzz steps to JSON and back, and picks out the commands and sheets a run works with.
 * The two conversions must agree on keys and on the order of the numbers in an area, because a
 * replay rebuilds its steps from what a run recorded.
 */
#include "fuzz_step.h"

#include <string_view>

#include "commands/CommandRegistry.h"

namespace commandfuzz {

using namespace tarnell;

namespace {

// Commands that reach outside the workbook (files, printers, the clipboard of the desktop, other
// windows) or only show something: they are the window's, not the fuzzer's, to exercise.
bool commandFuzzLeavesOut(std::string_view id) {
  static const char* const kWords[] = {"save", "Save", "export", "Export", "print", "Print", "open", "Open",
                                       "close", "Close", "revert", "Revert", "Version", "version", "Recover",
                                       "recover", "Image", "Picture", "Link", "link", "copy", "Copy",
                                       "cut:", "Cut", "paste", "Paste", "Window", "Document", "import", "Import",
                                       "refresh", "Refresh"};
  // The match is case-sensitive and finds a word anywhere in the id, hence the two spellings of
  // most words.
  for (const char* word : kWords)
    if (id.find(word) != std::string_view::npos) return true;
  return false;
}

}  // namespace

json stepJson(const FuzzStep& step) {
  // An area becomes four numbers, anchor row and column, then head row and column, so the
  // direction of the drag survives a replay.
  json areas = json::array();
  for (const Selection& area : step.areas)
    areas.push_back({area.anchor.row, area.anchor.col, area.head.row, area.head.col});
  json value = {{"command", step.command}, {"sheet", step.sheet}, {"areas", areas}, {"args", step.args},
                {"visibleOnly", step.visibleOnly}};
  if (!step.mustRefuse.empty()) value["mustRefuse"] = step.mustRefuse;
  return value;
}

FuzzStep stepFromJson(const json& value) {
  FuzzStep step;
  step.command = value.at("command").get<std::string>();
  step.sheet = value.at("sheet").get<std::string>();
  for (const json& area : value.at("areas"))
    step.areas.push_back(Selection{{area.at(0).get<std::int64_t>(), area.at(1).get<std::int64_t>()},
                                   {area.at(2).get<std::int64_t>(), area.at(3).get<std::int64_t>()}});
  step.args = value.at("args");
  step.visibleOnly = value.at("visibleOnly").get<bool>();
  // Optional, since `stepJson` leaves it out when empty; the `at` reads above throw on a missing
  // key.
  step.mustRefuse = value.value("mustRefuse", std::string());
  return step;
}

std::vector<std::string> commandFuzzCommands() {
  const CommandRegistry& registry = CommandRegistry::shared();
  std::vector<std::string> ids;
  for (const std::string& id : registry.identifiers()) {
    const Command* command = registry.find(id);
    if (command && command->run && !commandFuzzLeavesOut(id)) ids.push_back(id);
  }
  return ids;
}

// The pointer leads into `book.sheets` and lasts only as long as that vector is left alone; null
// when no sheet has the name.
const Sheet* commandFuzzSheet(const Workbook& book, const std::string& name) {
  for (const Sheet& sheet : book.sheets)
    if (sheet.name == name) return &sheet;
  return nullptr;
}

}  // namespace commandfuzz
