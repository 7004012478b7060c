// Numbers as they leave the program: a Paste Values, and a CSV export asked for full values,
// through workbook-probe write each number as the shortest text that reads back as the same
// double, without a ".0" on whole numbers, and LibreOffice reads both files back as those
// numbers. By default the export writes each cell as shown, as LibreOffice writes the same
// workbook, and LibreOffice reads that file back as the same dates, amounts and percentages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "../core/package-writer/save_fixture.h"
#include "heavy_test.h"
#include "input_cell.h"
#include "common/number_text.h"
#include "data-tools/CsvExport.h"
#include "model/CellStyle.h"
#include "package-reader/StylesImport.h"
#include "csv_rows.h"
#include "model/Cell.h"
#include "model/Workbook.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "probe_package_folder.h"
#include "probe_runner.h"

namespace {

using ProbeNumbersLeaving = ProbePackageFolder;

struct LeavingNumber {
  const char* formula;
  double value;
  const char* text;  // the field another program reads
};

// A whole order number, a sum with its last binary digit, magnitudes in the exponent form and
// a difference that General shows rounded.
const std::vector<LeavingNumber>& leavingNumbers() {
  static const std::vector<LeavingNumber> numbers{
      {"=1000+1", 1001, "1001"},
      {"=0.1+0.2", 0.1 + 0.2, "0.30000000000000004"},
      {"=10^20", 1e20, "1E+20"},
      {"=10^-7", 1e-7, "1E-07"},
      {"=1579155.55-1589019.74", 1579155.55 - 1589019.74, "-9864.189999999944"},
      {"=2*2.5", 5, "5"},
  };
  return numbers;
}

// The number a cell read back holds, if it holds one.
std::optional<double> leavingNumberOf(const tarnell::Workbook& book, std::int64_t col) {
  if (book.sheets.empty()) return std::nullopt;
  const tarnell::Cell* cell = book.sheets[0].cells.find(tarnell::Address{0, col});
  if (cell == nullptr) return std::nullopt;
  const tarnell::Value value = tarnell::literalInputValue(cell->input);
  if (const auto* number = std::get_if<tarnell::Value::Number>(&value.kind)) return number->value;
  return std::nullopt;
}

TARNELL_HEAVY_TEST_F(ProbeNumbersLeaving, PastedValuesAndTheCsvExportWriteTheShortestTextThatReadsBack) {
  tarnell::Workbook book = tarnell::newWorkbook();
  book.sheets[0].name = "Data";
  const std::vector<LeavingNumber>& numbers = leavingNumbers();
  for (std::size_t i = 0; i < numbers.size(); ++i)
    book.sheets[0].setCell(0, static_cast<std::int64_t>(i), tarnell::inputCell(numbers[i].formula));
  const std::string in = path("in.xlsx");
  ASSERT_TRUE(tarnell::saveWorkbook(book, in));

  // The formulas become their values where they stand, and the sheet goes out as CSV.
  const std::string out = path("out.xlsx");
  const std::string csv = path("out.csv");
  const std::string last = std::string(1, static_cast<char>('A' + numbers.size() - 1));
  const ProbeRun run = run_probe({"run", in, out, "--select", "'Data'!A1:" + last + "1", "--command", "copyCells:",
                                  "--command", "showPasteSpecial:", "--args", R"({"Paste": "Values"})", "--command",
                                  "exportCSV:", "--args",
                                  nlohmann::json{{"path", csv}, {tarnell::kCsvFullValuesChoice, true}}.dump()});
  ASSERT_EQ(run.status, 0) << run.err;

  std::ifstream read(csv, std::ios::binary);
  const std::string exported((std::istreambuf_iterator<char>(read)), std::istreambuf_iterator<char>());
  std::string expected;
  for (const LeavingNumber& number : numbers) expected += (expected.empty() ? "" : ",") + std::string(number.text);
  EXPECT_EQ(exported, expected);

  // The pasted inputs are those texts; the saved package writes them in its own number form.
  tarnell::ImportOutcome reopened = tarnell::importExcelWorkbook(out);
  ASSERT_TRUE(reopened) << reopened.error().error.message;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const tarnell::Cell* cell = reopened->sheets[0].cells.find(tarnell::Address{0, static_cast<std::int64_t>(i)});
    ASSERT_NE(cell, nullptr) << numbers[i].formula;
    EXPECT_FALSE(cell->input.starts_with('=')) << cell->input;
    EXPECT_FALSE(cell->input.ends_with(".0")) << cell->input;
    EXPECT_EQ(leavingNumberOf(*reopened, static_cast<std::int64_t>(i)), numbers[i].value) << numbers[i].formula;
  }

  // LibreOffice reads the CSV's fields and the saved cells as numbers, to its fifteen digits.
  const std::vector<std::optional<tarnell::Workbook>> theirs = savetest::libreOfficeWorkbooks({csv, out});
  for (const std::optional<tarnell::Workbook>& read : theirs) {
    if (!read) continue;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      const std::optional<double> fifteen = number_text::parse_decimal(number_text::general(numbers[i].value, 15));
      EXPECT_EQ(leavingNumberOf(*read, static_cast<std::int64_t>(i)), fifteen) << numbers[i].text;
    }
  }
}

// A value under a number format, as the export writes it by default: the text the cell shows,
// whatever the width of its column.
struct ShownNumber {
  const char* input;
  const char* code;  // empty: General
  const char* shown;
};

// Dates, times, amounts, currencies and percentages with their formats, and General numbers whose
// last binary digits a sum leaves, that need more digits than a cell has room for, or that are
// long: every text as LibreOffice writes it. (General differs in forms that read as the same
// number, so those stay out: LibreOffice writes 10^20 as 1E+020, 10^-9 plainly, and keeps a
// sixteenth digit this program's fifteen round.)
const std::vector<ShownNumber>& shownNumbers() {
  static const std::vector<ShownNumber> numbers{
      {"46373", "m/d/yyyy", "12/17/2026"},
      {"46361", "yyyy-mm-dd", "2026-12-05"},
      {"46373", "mmmm d, yyyy", "December 17, 2026"},
      {"0.75", "h:mm AM/PM", "6:00 PM"},
      {"1250", "#,##0.00", "1,250.00"},
      {"0.2", "0%", "20%"},
      {"0.125", "0.00%", "12.50%"},
      {"1234.5", "\"$\"#,##0.00", "$1,234.50"},
      {"-1234.5", "\"$\"#,##0.00;\\(\"$\"#,##0.00\\)", "($1,234.50)"},
      {"1234.5", "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)", " $1,234.50 "},
      {"3", "0.00", "3.00"},
      {"=0.3+203.8", "", "204.1"},
      {"=8000.5+161.2", "", "8161.7"},
      {"=0.1+0.2", "", "0.3"},
      {"123456789012", "", "123456789012"},
      {"=1/3", "", "0.333333333333333"},
      {"=1579155.55-1589019.74", "", "-9864.18999999994"},
      {"0.000012345", "", "0.000012345"},
      {"1.23456789E-09", "", "1.23456789E-09"},
      {"=1=1", "", "TRUE"},
      {"=1/0", "", "#DIV/0!"},
      {"'a,b", "", "a,b"},
  };
  return numbers;
}

TARNELL_HEAVY_TEST_F(ProbeNumbersLeaving, TheCsvExportWritesEachCellAsShownAsLibreOfficeDoes) {
  tarnell::Workbook book = tarnell::newWorkbook();
  book.sheets[0].name = "Data";
  const std::vector<ShownNumber>& numbers = shownNumbers();
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    tarnell::Cell cell = tarnell::inputCell(numbers[i].input);
    if (*numbers[i].code) {
      tarnell::CellStyle style;
      style.numberCode = numbers[i].code;
      style.format = tarnell::classifyNumberFormat(numbers[i].code);
      cell.setStyle(style);
    }
    book.sheets[0].setCell(0, static_cast<std::int64_t>(i), cell);
  }
  // Column A is too narrow for its date: the grid paints hashes, the file keeps the date.
  book.sheets[0].widths.edit()["0"] = 20;
  const std::string in = path("in.xlsx");
  ASSERT_TRUE(tarnell::saveWorkbook(book, in));
  const std::string csv = path("shown.csv");
  const ProbeRun run = run_probe({"run", in, path("out.xlsx"), "--command", "exportCSV:", "--args",
                                  nlohmann::json{{"path", csv}}.dump()});
  ASSERT_EQ(run.status, 0) << run.err;
  std::ifstream read(csv, std::ios::binary);
  const std::string exported((std::istreambuf_iterator<char>(read)), std::istreambuf_iterator<char>());
  const std::vector<std::vector<std::string>> ours = testcsv::csvRows(exported);
  ASSERT_EQ(ours.size(), 1u) << exported;
  ASSERT_EQ(ours[0].size(), numbers.size()) << exported;
  for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(ours[0][i], numbers[i].shown) << numbers[i].input;

  if (!savetest::libreOfficeInstalled()) return;
  // LibreOffice's CSV of the same file, its cells as shown.
  const std::vector<std::filesystem::path> theirs = savetest::libreOfficeConvertAll(
      {in}, "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true,false", "csv", folder_ / "lo-shown");
  std::ifstream libre(theirs.front(), std::ios::binary);
  ASSERT_TRUE(libre) << "LibreOffice wrote no CSV";
  const std::vector<std::vector<std::string>> written =
      testcsv::csvRows(std::string((std::istreambuf_iterator<char>(libre)), std::istreambuf_iterator<char>()));
  ASSERT_FALSE(written.empty());
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    ASSERT_LT(i, written[0].size());
    EXPECT_EQ(ours[0][i], written[0][i]) << numbers[i].input << " under " << numbers[i].code;
  }

  // LibreOffice reads our file back, its special numbers detected, as the same numbers: dates,
  // times, amounts and percentages included.
  const std::vector<std::filesystem::path> reading = savetest::libreOfficeConvertAll(
      {csv}, "xlsx", "xlsx", folder_ / "lo-read", "CSV:44,34,76,1,,1033,false,true");
  const tarnell::Workbook reread = savetest::importedWorkbook(reading.front());
  const tarnell::Workbook original = savetest::importedWorkbook(in);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const auto col = static_cast<std::int64_t>(i);
    const std::optional<double> number = leavingNumberOf(original, col);
    if (!number || numbers[i].input[0] == '=') continue;
    EXPECT_EQ(leavingNumberOf(reread, col), number) << numbers[i].shown;
  }
}

}  // namespace

