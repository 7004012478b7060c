// The compatibility report: import warnings, the calculation's warning and missing fonts, in
// that order, or the all-clear.
#include <gtest/gtest.h>

#include <string>

#include "data-tools/CompatibilityReport.h"
#include "package-reader/ExcelImport.h"
#include "corpus_folder.h"

namespace tarnell {
namespace {

// Puts one cell per list entry down column A from row 1, so a font listed twice is carried by two
// cells. The font name is also the cell's input, so the cell is not just a styled blank.
Workbook compatibilityBook(const std::vector<std::string>& fonts) {
  Workbook book = newWorkbook();
  std::int64_t row = 0;
  for (const std::string& font : fonts) {
    Cell cell;
    cell.input = font;
    CellStyle style;
    style.fontName = font;
    cell.setStyle(style);
    book.sheets[0].setCell(row++, 0, cell);
  }
  return book;
}

TEST(CompatibilityReport, NotesComeInOrderAndMissingFontsAreNamedOnce) {
  const auto installed = [](const std::string& name) { return name == "Carlito"; };
  EXPECT_EQ(compatibilityReport(compatibilityBook({"Carlito"}), std::nullopt, installed).message,
            "Standard Excel styling is supported");
  // Carlito is installed and drops out. The names left are sorted and given once, so Zapfino,
  // Carlito, Aptos, Zapfino becomes "Aptos, Zapfino". The engine's sentence comes first, parted
  // from them by a blank line.
  const CompatibilityReport report =
      compatibilityReport(compatibilityBook({"Zapfino", "Carlito", "Aptos", "Zapfino"}), std::string("Engine says."), installed);
  EXPECT_EQ(report.message, "Workbook compatibility");
  EXPECT_EQ(report.informative,
            "Engine says.\n\nFonts unavailable on this computer: Aptos, Zapfino. Font names remain preserved in the "
            "Excel file; the display uses a fallback.");
}

TEST(CompatibilityReport, AFileReportsItsImportWarningsAndTheFontsItsStylesName) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  ImportOutcome book = importExcelWorkbook((std::filesystem::path(TARNELL_CORPUS_DIR) / "57914.xlsx").string());
  ASSERT_TRUE(book);
  const std::vector<std::string> fonts = workbookFontNames(*book);
  ASSERT_FALSE(fonts.empty());
  // With no font installed, the report's list must open with the first entry of workbookFontNames.
  const CompatibilityReport none = compatibilityReport(*book, std::nullopt, [](const std::string&) { return false; });
  EXPECT_EQ(none.message, "Workbook compatibility");
  EXPECT_NE(none.informative.find("Fonts unavailable on this computer: " + fonts.front()), std::string::npos);
  // A file may import without warnings. When it has some, rfind at position 0 is a prefix test:
  // the first warning must open the text, ahead of the fonts.
  if (book->source && !book->source->warnings.empty()) {
    EXPECT_EQ(none.informative.rfind(book->source->warnings.front(), 0), 0u);
  }
}

}  // namespace
}  // namespace tarnell
