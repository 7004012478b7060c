#pragma once
// Renamed sheets in what a worksheet part keeps as read: the formulas of its extensions
// (conditional formats and data validations of a later file format, which the model does not
// hold) name sheets as written, and a rename gives them the new name. Every other byte stays.
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "model/Workbook.h"

namespace tarnell {

// The sheets renamed since the source was read, by sheet id: (the name as read, the name now).
std::vector<std::pair<std::string, std::string>> renamedSheets(const Workbook& book,
                                                               const std::vector<Sheet>& sourceSheets);

// A formula text with each renamed sheet it names by its new name.
std::string renamedSheetFormula(std::string text, const std::vector<std::pair<std::string, std::string>>& renamed);

// Gives the formulas (`f`) of the worksheet's extensions of conditional formats and data
// validations the new names; true when one changed.
bool renameSheetsInWorksheetExtensions(pugi::xml_node worksheet,
                                       const std::vector<std::pair<std::string, std::string>>& renamed);

}  // namespace tarnell
