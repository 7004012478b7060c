// Date-typed cells whose texts are no date the workbook holds: the workbook opens, each such
// cell shows its text as another program shows it, one notice names the first, and a save that
// edits something else writes them back as the file held them, which LibreOffice then reads as
// the same texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "document/OpenWorkbook.h"
#include "editing/CellEntry.h"
#include "libreoffice_recalculated.h"
#include "model/Workbook.h"
#include "package-writer/SavePipeline.h"
#include "save_fixture.h"

namespace tarnell {
namespace {

const std::filesystem::path kUnreadableDatesFixture =
    std::filesystem::path(TARNELL_FIXTURES_DIR) / "unreadable-dates.xlsx";
const std::vector<std::string> kUnreadableDateTexts = {"2024-13-45", "1899-12-31"};

Workbook unreadableDatesOpen(const std::filesystem::path& file) {
  Outcome<Workbook> opened = openWorkbook(file.string());
  EXPECT_TRUE(opened) << file << ": " << (opened ? "" : opened.error().message);
  return opened ? std::move(*opened) : Workbook{};
}

// The two cells show their texts, the date that reads is its serial, and one notice names A1.
void expectUnreadableDatesShown(const Workbook& book, const std::string& label) {
  ASSERT_EQ(book.sheets.size(), 1u) << label;
  const Sheet& sheet = book.sheets[0];
  for (std::size_t row = 0; row < kUnreadableDateTexts.size(); ++row) {
    const Value shown = literalInputValue(sheet.cellAt(static_cast<std::int64_t>(row), 0).input);
    const auto* text = std::get_if<Value::Text>(&shown.kind);
    ASSERT_NE(text, nullptr) << label << " A" << row + 1;
    EXPECT_EQ(text->value, kUnreadableDateTexts[row]) << label;
  }
  EXPECT_EQ(sheet.cellAt(2, 0).input, "45366") << label;
  ASSERT_TRUE(book.source) << label;
  const std::vector<std::string>& warnings = book.source->warnings;
  const std::string notice =
      "The date \u201C2024-13-45\u201D in cell A1 of the sheet \u201CDates\u201D cannot be read as an ISO 8601 date or "
      "time; the cell shows it as text, as does 1 other date cell.";
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), notice), 1) << label;
  EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                          [](const std::string& warning) { return warning.starts_with("The date "); }),
            1)
      << label;
}

TEST(UnreadableDateCells, OpenShowingTheirTextsAndSaveAsTheFileHeldThem) {
  Workbook book = unreadableDatesOpen(kUnreadableDatesFixture);
  expectUnreadableDatesShown(book, "as opened");

  // An edit elsewhere rewrites the sheet's part: the cells keep their elements as read.
  ASSERT_TRUE(typeInto(book, book.sheets[0], Address{0, 2}, "6"));
  savetest::ScratchFolder folder;
  const std::filesystem::path file = folder.path() / "edited.xlsx";
  const Outcome<void> saved = saveWorkbook(book, file);
  ASSERT_TRUE(saved) << saved.error().message;
  const std::string part = savetest::readPackage(file)["xl/worksheets/sheet1.xml"];
  for (std::size_t row = 0; row < kUnreadableDateTexts.size(); ++row) {
    const std::string element = "<c r=\"A" + std::to_string(row + 1) + "\" s=\"1\" t=\"d\"><v>" +
                                kUnreadableDateTexts[row] + "</v></c>";
    EXPECT_NE(part.find(element), std::string::npos) << element << "\n" << part;
  }
  const Workbook reopened = unreadableDatesOpen(file);
  expectUnreadableDatesShown(reopened, "saved after an edit elsewhere");
  EXPECT_EQ(reopened.sheets[0].cellAt(0, 2).input, "6");

  // Another program reads the same text in the cell, and the formula beside it finds a text.
  if (!testlibreoffice::libreOfficeInstalled()) return;
  const std::map<std::string, testlibreoffice::SheetRows> shown =
      testlibreoffice::recalculatedSheets(file, folder.path(), {"Dates"});
  ASSERT_EQ(shown.count("Dates"), 1u);
  EXPECT_EQ(testlibreoffice::sheetField(shown.at("Dates"), 0, 0), "2024-13-45");
  EXPECT_EQ(testlibreoffice::sheetField(shown.at("Dates"), 0, 1), "TRUE");
}

}  // namespace
}  // namespace tarnell
