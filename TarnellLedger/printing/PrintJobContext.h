#pragma once
// What a print job knows besides the plan: the header and footer field values (the workbook
// theme's fonts and colours read from the package bytes in memory, never through a file) and
// the warnings the preview lists.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/FileError.h"
#include "model/Workbook.h"
#include "printing/HeaderFooterCodes.h"

namespace tarnell {

inline constexpr std::string_view kSheetMissingMessage = "The worksheet is missing.";
inline constexpr std::string_view kUnsupportedDrawingsWarning =
    "Unsupported drawing objects remain preserved in Excel and are omitted from this PDF.";
inline constexpr std::string_view kPdfTooLargeMessage = "This PDF exceeds 100 MB. Export a smaller print area.";
inline constexpr std::string_view kPdfContextMessage = "A PDF drawing context could not be created.";

// The field values for the sheet: its name, the file, the theme's body and heading fonts and
// its twelve colours ("Calibri" and the default palette without a package or theme part).
Outcome<PrintHeaderContext> makePrintHeaderContext(const Workbook& book, const Sheet& sheet,
                                                   const std::optional<std::string>& filePath,
                                                   std::chrono::system_clock::time_point now);

// The warnings a job starts with: the settings' own, a paper the program does not know, and
// drawing objects the model does not hold.
std::vector<std::string> initialPrintWarnings(const Sheet& sheet);

}  // namespace tarnell
