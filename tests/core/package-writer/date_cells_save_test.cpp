// Cells of date type (an ISO 8601 text in the file) through saves: read as their serials with
// their style, kept as their elements were read by a save without an edit and by one that edits
// something else, and shown with the same dates by LibreOffice reading what we saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "common/number_text.h"
#include "model/Address.h"
#include "package-reader/DateCells.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "save_fixture.h"

namespace tarnell {
namespace {

namespace fs = std::filesystem;

const fs::path kDateCellsFixture = fs::path(TARNELL_FIXTURES_DIR) / "date-cells.xlsx";

// The date cells of the fixture, A1:A8: their text and the serial each stands for.
struct DateCellsSaveCase {
  const char* text;
  double serial;
};
const std::vector<DateCellsSaveCase>& dateCellsSaveCases() {
  constexpr double kSecond = 1.0 / 86'400;
  static const std::vector<DateCellsSaveCase> cases = {
      {"1990-01-01", 32'874},
      {"1990-01-01T12:30:00", 32'874 + 45'000 * kSecond},
      {"1990-01-01T12:30:00.5", 32'874 + 45'000.5 * kSecond},
      {"2024-03-15T08:15:00Z", 45'366 + 29'700 * kSecond},
      {"2024-03-15T08:15:00+02:00", 45'366 + 22'500 * kSecond},
      {"T12:30:00", 45'000 * kSecond},
      {"12:30:00", 45'000 * kSecond},
      {"1900-02-28", 59},
  };
  return cases;
}

Workbook dateCellsSaveOpen(const fs::path& file) {
  ImportOutcome opened = importExcelWorkbook(file.string());
  EXPECT_TRUE(opened) << file << ": " << (opened ? "" : opened.error().error.message);
  return opened ? std::move(opened).value() : Workbook{};
}

double dateCellsSaveNumber(const Cell& cell) {
  const std::optional<double> number = number_text::parse_decimal(cell.input);
  EXPECT_TRUE(number.has_value()) << cell.input;
  return number.value_or(NAN);
}

// Every date cell of the first sheet holds its serial, with the date format of the fixture.
void expectDateCellsRead(const Workbook& book, const std::string& label, bool bold = false) {
  ASSERT_FALSE(book.sheets.empty()) << label;
  const Sheet& sheet = book.sheets[0];
  const std::vector<DateCellsSaveCase>& cases = dateCellsSaveCases();
  for (std::size_t row = 0; row < cases.size(); ++row) {
    const Cell* cell = sheet.cells.find(Address{static_cast<std::int64_t>(row), 0});
    ASSERT_NE(cell, nullptr) << label << " " << cases[row].text;
    EXPECT_NEAR(dateCellsSaveNumber(*cell), cases[row].serial, 1e-9) << label << " " << cases[row].text;
    EXPECT_EQ(cell->style().numberCode, std::optional<std::string>("yyyy-mm-dd hh:mm:ss")) << label;
    EXPECT_EQ(cell->style().bold, bold) << label;
  }
}

// The date cells' elements of the sheet part as the fixture holds them.
std::vector<std::string> dateCellsSaveElements() {
  std::vector<std::string> elements;
  for (std::size_t row = 0; row < dateCellsSaveCases().size(); ++row)
    elements.push_back("<c r=\"A" + std::to_string(row + 1) + "\" s=\"1\" t=\"d\"><v>" + dateCellsSaveCases()[row].text +
                       "</v></c>");
  return elements;
}

Workbook dateCellsSaveEdited(Workbook book, Address address, const std::string& input) {
  Cell cell;
  if (const Cell* old = book.sheets[0].cells.find(address)) cell = *old;
  cell.input = input;
  book.sheets[0].cells.set(address, cell);
  return book;
}

TEST(DateCellsSave, ASaveWithoutAnEditKeepsEveryDateCellAsRead) {
  const Workbook book = dateCellsSaveOpen(kDateCellsFixture);
  expectDateCellsRead(book, "as opened");
  // Formulas read the dates as numbers.
  const Cell* formula = book.sheets[0].cells.find(Address{1, 2});
  ASSERT_NE(formula, nullptr);
  EXPECT_EQ(formula->input, "=A2*1");

  savetest::ScratchFolder folder;
  const fs::path saved = folder.path() / "saved.xlsx";
  const Outcome<void> result = saveWorkbook(book, saved);
  ASSERT_TRUE(result.ok()) << result.error().message;
  const std::string sheet = savetest::readPackage(saved)["xl/worksheets/sheet1.xml"];
  for (const std::string& element : dateCellsSaveElements()) EXPECT_NE(sheet.find(element), std::string::npos) << element;
  expectDateCellsRead(dateCellsSaveOpen(saved), "saved without an edit");
}

// An edit elsewhere rewrites the sheet's part: the date cells stay as they were written, and a
// bold applied to them keeps their numbers.
TEST(DateCellsSave, EditsElsewhereAndRestylingKeepTheDates) {
  const Workbook book = dateCellsSaveOpen(kDateCellsFixture);
  savetest::ScratchFolder folder;

  const fs::path edited = folder.path() / "edited.xlsx";
  const Outcome<void> saved = saveWorkbook(dateCellsSaveEdited(book, Address{0, 3}, "8"), edited);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  const std::string sheet = savetest::readPackage(edited)["xl/worksheets/sheet1.xml"];
  EXPECT_EQ(sheet.find("inlineStr\"><is><t xml:space=\"preserve\">1990"), std::string::npos) << sheet;
  for (const std::string& element : dateCellsSaveElements()) EXPECT_NE(sheet.find(element), std::string::npos) << element;
  const Workbook reopened = dateCellsSaveOpen(edited);
  expectDateCellsRead(reopened, "saved after an edit elsewhere");
  EXPECT_EQ(reopened.sheets[0].cells.find(Address{0, 3})->input, "8");
  // The formulas over the dates were calculated from their numbers.
  for (std::size_t row = 0; row < dateCellsSaveCases().size(); ++row) {
    const Cell* formula = reopened.sheets[0].cells.find(Address{static_cast<std::int64_t>(row), 2});
    ASSERT_NE(formula, nullptr);
    ASSERT_TRUE(formula->cachedValue.has_value()) << row;
    EXPECT_NEAR(number_text::parse_decimal(*formula->cachedValue).value_or(NAN), dateCellsSaveCases()[row].serial, 1e-9)
        << dateCellsSaveCases()[row].text;
  }

  Workbook bold = book;
  for (std::size_t row = 0; row < dateCellsSaveCases().size(); ++row) {
    const Address address{static_cast<std::int64_t>(row), 0};
    Cell cell = *bold.sheets[0].cells.find(address);
    CellStyle style = cell.style();
    style.bold = true;
    cell.setStyle(style);
    bold.sheets[0].cells.set(address, cell);
  }
  const fs::path restyled = folder.path() / "bold.xlsx";
  const Outcome<void> boldSaved = saveWorkbook(bold, restyled);
  ASSERT_TRUE(boldSaved.ok()) << boldSaved.error().message;
  expectDateCellsRead(dateCellsSaveOpen(restyled), "saved bold", true);
}

// LibreOffice's date of each cell of the first table of a converted document that shows one,
// by its A1 key, as its ISO text.
std::map<std::string, std::string> dateCellsSaveLibreOfficeDates(const std::string& content) {
  std::map<std::string, std::string> dates;
  pugi::xml_document document;
  EXPECT_TRUE(document.load_string(content.c_str()));
  const pugi::xml_node table = document.select_node("//table:table").node();
  std::int64_t row = 0;
  for (const pugi::xpath_node& found : table.select_nodes(".//table:table-row")) {
    const pugi::xml_node element = found.node();
    const std::int64_t rows = std::max<std::int64_t>(element.attribute("table:number-rows-repeated").as_llong(), 1);
    std::int64_t col = 0;
    for (pugi::xml_node cell = element.first_child(); cell; cell = cell.next_sibling()) {
      const std::int64_t across = std::max<std::int64_t>(cell.attribute("table:number-columns-repeated").as_llong(), 1);
      const std::string date = cell.attribute("office:date-value").value();
      if (!date.empty()) dates[cellKey(row, col)] = date;
      col += across;
    }
    row += rows;
  }
  return dates;
}

// LibreOffice reads the file we saved after an edit with the dates we read from it, to the second
// (it drops fractions of a second), except a time of day without its date, which it does not
// read as a value in either form.
TEST(DateCellsSave, LibreOfficeShowsTheSameDatesInTheSavedFile) {
  if (!savetest::libreOfficeInstalled()) GTEST_SKIP() << "LibreOffice (soffice) is not installed.";
  const Workbook book = dateCellsSaveOpen(kDateCellsFixture);
  savetest::ScratchFolder folder;
  const fs::path edited = folder.path() / "edited.xlsx";
  const Outcome<void> saved = saveWorkbook(dateCellsSaveEdited(book, Address{0, 3}, "8"), edited);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  const Workbook ours = dateCellsSaveOpen(edited);
  ASSERT_FALSE(ours.sheets.empty());
  const std::map<std::string, std::string> dates = dateCellsSaveLibreOfficeDates(savetest::libreOfficeContent(edited));
  for (std::size_t row = 0; row < dateCellsSaveCases().size(); ++row) {
    const DateCellsSaveCase& expected = dateCellsSaveCases()[row];
    const Cell* cell = ours.sheets[0].cells.find(Address{static_cast<std::int64_t>(row), 0});
    ASSERT_NE(cell, nullptr) << expected.text;
    const double read = dateCellsSaveNumber(*cell);
    EXPECT_NEAR(read, expected.serial, 1e-9) << expected.text;
    const auto found = dates.find("A" + std::to_string(row + 1));
    if (std::string_view(expected.text).find('-') == std::string_view::npos) {
      EXPECT_EQ(found, dates.end());
      continue;
    }
    ASSERT_NE(found, dates.end()) << expected.text;
    // LibreOffice writes the date it shows as an ISO text: read as the file's date cells are.
    const Expected<double, DateCellFault> serial = dateCellSerial(found->second, false);
    ASSERT_TRUE(serial.ok()) << expected.text << ": " << found->second;
    EXPECT_NEAR(*serial, read, 1.0 / 86'400) << expected.text << ": " << found->second;
  }
}

}  // namespace
}  // namespace tarnell
