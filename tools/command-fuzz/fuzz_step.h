#pragma once
// One step of a fuzz run (a command, the shown sheet, the selected areas and the answers) as it
// is run and as it is written to a finding, and the commands a run draws from.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "model/Workbook.h"
#include "model/Address.h"

namespace commandfuzz {

using nlohmann::json;
using tarnell::Selection;
using tarnell::Sheet;
using tarnell::Workbook;

struct FuzzStep {
  std::string command;
  std::string sheet;  // the shown sheet's name
  std::vector<Selection> areas;
  json args = json::object();
  bool visibleOnly = false;
  // A field given a value outside its kind or bounds, which the command must refuse or ignore:
  // the step must leave the workbook as it was.
  std::string mustRefuse;
};

nlohmann::json stepJson(const FuzzStep& step);
FuzzStep stepFromJson(const nlohmann::json& value);

// The registered commands a run draws from: those that stay within the workbook.
std::vector<std::string> commandFuzzCommands();
const Sheet* commandFuzzSheet(const Workbook& book, const std::string& name);

}  // namespace commandfuzz
