#pragma once
// The cached values of the workbooks a file links to: the external link parts the workbook
// lists, in order (the book "[1]" of a formula is the first). The parts themselves are never
// rewritten: the save keeps them as they were read.
#include <map>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "model/ExternalBook.h"

namespace tarnell {

class ExcelArchive;

// One linked book from an external link part's root. A part that links no book (DDE, OLE)
// gives a book with no sheets, so that the numbering of the others holds.
ExternalBook readExternalBook(pugi::xml_node linkRoot, const std::string& target);

// The books of `workbookRoot`'s external references, through the workbook's relationships
// (`relationships`: Id to part path). A part that is missing or does not parse gives an empty
// book: its references read #REF!, and nothing else of the workbook is refused.
std::vector<ExternalBook> readExternalBooks(ExcelArchive& archive, pugi::xml_node workbookRoot,
                                            const std::map<std::string, std::string>& relationships);

}  // namespace tarnell
