#pragma once
// The printing commands of the window, by identifier: Set and Clear Print Area, Insert Page
// Break (row and column), Remove Manual Page Breaks, Repeating Print Titles, Page Setup and
// Headers and Footers. The three form commands take the form's answers as `args`, keyed by
// the form's labels.
#include "commands/CommandRegistry.h"

namespace tarnell {

void registerPrintingCommands(CommandRegistry& registry);

// The answers of the forms applied to a sheet's settings (or the defaults); the first failure
// is the form's sentence. Used by the commands and their dialogs alike.
Outcome<SheetPrintSettings> applyPageSetupAnswers(const SheetPrintSettings& start, const nlohmann::json& args);
Outcome<SheetPrintSettings> applyHeaderFooterAnswers(const SheetPrintSettings& start, const nlohmann::json& args);
// The workbook with one sheet's settings replaced (unchanged when no sheet has that id).
Workbook replaceSheetPrintSettings(const Workbook& book, std::string_view sheetID, const SheetPrintSettings& settings);

inline constexpr std::string_view kPageSetupNumbersMessage = "Enter numeric margins, scale, and page counts.";
inline constexpr std::string_view kHeaderFooterLengthMessage =
    "Excel headers and footers support 255 characters per field, including formatting codes. Shorten the changed "
    "field.";
inline constexpr std::string_view kHeaderFooterMarginMessage = "Enter numeric header and footer margins in inches.";
inline constexpr std::string_view kFirstPageNumberMessage =
    "Enter a first page number from 1 to 32767, or leave it blank for automatic numbering.";

}  // namespace tarnell
