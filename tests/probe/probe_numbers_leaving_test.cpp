// Numbers as they leave the program: a Paste Values and a CSV export through workbook-probe
// write each number as the shortest text that reads back as the same double, without a ".0" on
// whole numbers, and LibreOffice reads both files back as those numbers.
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
                                  "exportCSV:", "--args", nlohmann::json{{"path", csv}}.dump()});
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

}  // namespace
