/*
 * Collects the import warnings, then the calculation warning, then one line listing the missing
 * fonts, and joins them into a single message. With no notes at all, a fixed text reports that the
 * styling is supported. The workbook is only read.
 */
#include "data-tools/CompatibilityReport.h"

#include <set>

namespace tarnell {

std::vector<std::string> workbookFontNames(const Workbook& book) {
  std::set<std::string> names;
  // With a source present, its style table alone is read, so no cell has to be visited.
  if (book.source) {
    for (const CellStyle& style : book.source->styles)
      if (style.fontName) names.insert(*style.fontName);
  } else {
    for (const Sheet& sheet : book.sheets)
      for (const auto& [address, cell] : sheet.cells)
        if (cell.style().fontName) names.insert(*cell.style().fontName);
  }
  return {names.begin(), names.end()};
}

CompatibilityReport compatibilityReport(const Workbook& book, const std::optional<std::string>& calculationWarning,
                                        const std::function<bool(const std::string&)>& fontAvailable) {
  std::vector<std::string> notes;
  if (book.source)
    for (const std::string& warning : book.source->warnings) notes.push_back(warning);
  if (calculationWarning) notes.push_back(*calculationWarning);
  std::string missing;
  for (const std::string& name : workbookFontNames(book)) {
    // An empty fontAvailable counts each font as missing; calling it would throw
    // std::bad_function_call.
    if (fontAvailable && fontAvailable(name)) continue;
    missing += (missing.empty() ? "" : ", ") + name;
  }
  if (!missing.empty())
    notes.push_back("Fonts unavailable on this computer: " + missing +
                    ". Font names remain preserved in the Excel file; the display uses a fallback.");
  if (notes.empty())
    return {"Standard Excel styling is supported",
            "Fonts, sizes, alignment, colors, wrapping, borders, merged cells, and dimensions are displayed. Existing "
            "Excel content is retained when you save. Advanced Excel features still need verification in Excel."};
  std::string joined;
  // The separator goes in only once joined holds text, so two notes get one blank line between
  // them and none at either end.
  for (const std::string& note : notes) joined += (joined.empty() ? "" : "\n\n") + note;
  return {"Workbook compatibility", joined};
}

}  // namespace tarnell
