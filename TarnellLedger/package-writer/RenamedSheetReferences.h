#pragma once
// Renamed sheets in what the package keeps as read: the formulas of a worksheet's extensions
// (conditional formats and data validations of a later file format, which the model does not
// hold) and the places hyperlinks of drawing objects go to name sheets as written, and a rename
// gives them the new name. Every other byte stays.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "model/Workbook.h"

namespace tarnell {

// The sheets renamed since the source was read, by sheet id: (the name as read, the name now).
std::vector<std::pair<std::string, std::string>> renamedSheets(const Workbook& book,
                                                               const std::vector<Sheet>& sourceSheets);

// A formula text with each renamed sheet it names by its new name. Sheets that took one
// another's names (two names swapped) each get their own new name.
std::string renamedSheetFormula(std::string text, const std::vector<std::pair<std::string, std::string>>& renamed);

// Gives the formulas (`f`) of the worksheet's extensions of conditional formats and data
// validations the new names; true when one changed.
bool renameSheetsInWorksheetExtensions(pugi::xml_node worksheet,
                                       const std::vector<std::pair<std::string, std::string>>& renamed);

// Gives the places in this workbook that the hyperlinks of the package's relationship parts go
// to ("#Sheet1!A1", a shape's or a picture's link) the new names. Only a part where a place
// changed is written again.
void renameSheetsInHyperlinkTargets(const std::vector<std::pair<std::string, std::string>>& renamed,
                                    const std::filesystem::path& folder);

}  // namespace tarnell
