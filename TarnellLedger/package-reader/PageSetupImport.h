#pragma once
// A worksheet's page setup as the package keeps it: sheetPr/pageSetUpPr, printOptions,
// pageMargins, pageSetup, headerFooter, rowBreaks and colBreaks. Reading never fails:
// malformed values fall back to the reading defaults and invalid breaks are dropped.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "model/PrintSettings.h"

namespace tarnell {

inline constexpr std::string_view kPrintedCommentsWarning =
    "Printed comments are preserved in Excel and omitted from Tarnell’s PDF.";
inline constexpr std::string_view kPrinterDraftWarning =
    "Tarnell previews the workbook’s colors; imported printer draft and black-and-white options remain preserved.";

// The sheet's settings, or nothing when the worksheet has no page setup element at all.
std::optional<SheetPrintSettings> readPageSetup(pugi::xml_node worksheet);
// The `brk` children of the first `rowBreaks` or `colBreaks`, keeping 0 < id < limit.
std::vector<PrintBreak> readPageBreaks(std::string_view elementName, std::int64_t limit, pugi::xml_node worksheet);
// A paper length such as "210mm" in points; nothing without exactly one known unit.
std::optional<double> readPaperLength(std::string_view text);

}  // namespace tarnell
