// The statistics reports' values checked against LibreOffice: a descriptive and a regression
// report are saved, their formula cells' cached results removed so that LibreOffice must
// calculate STDEV.S, CONFIDENCE.T, LINEST, T.DIST.2T and the rest itself, and each report sheet
// converted to CSV; every number agrees with our engine within 1e-9 relative.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "../package-writer/save_fixture.h"
#include "csv_rows.h"
#include "libreoffice_recalculated.h"
#include "analysis/StatisticsReport.h"
#include "calculation/FormulaEngine.h"
#include "formatting/CellValueText.h"
#include "model/Address.h"
#include "model/ValueText.h"
#include "package-writer/SavePipeline.h"
#include "heavy_test.h"

namespace tarnell {
namespace {

namespace fs = std::filesystem;

// Compares the formulas of both statistics reports with a second, independent calculation. One
// data sheet feeds a descriptive report and then a regression report in the same workbook, which
// is saved, stripped of its cached results and handed to LibreOffice. Our engine calculates the
// same workbook in memory, and the two sets of results are matched cell by cell. The comparison is
// skipped where LibreOffice is not installed.
void statisticsCrossCheckPut(Sheet& sheet, std::int64_t row, std::int64_t col, double value) {
  Cell cell;
  // This writes six decimals, so row 1 stores 1.591471 for x1. The rounding happens before either
  // program reads the data and cannot cause a difference between them.
  cell.input = std::to_string(value);
  sheet.setCell(row, col, cell);
}

TARNELL_HEAVY_TEST(StatisticsLibreOffice, ReportValuesAgreeWithLibreOffice) {
  Workbook book = newWorkbook();
  Sheet& data = book.sheets[0];
  // Sines and cosines give uneven data that is the same on each run. Column A is a linear mix of B
  // and C plus a sine term, so the regression has real residuals and not a perfect fit.
  for (int row = 0; row < 40; ++row) {
    const double x1 = row * 0.75 + std::sin(row);
    const double x2 = std::cos(row * 1.3) * 4 + (row % 5);
    statisticsCrossCheckPut(data, row, 1, x1);
    statisticsCrossCheckPut(data, row, 2, x2);
    statisticsCrossCheckPut(data, row, 0, 3.5 + 1.25 * x1 - 0.8 * x2 + std::sin(row * 7.1));
  }
  const std::string id = data.id;
  Outcome<Workbook> described =
      buildDescriptiveStatisticsReport(StatisticalInput{id, MergeRange{{0, 0}, {39, 2}}}, false, false, book);
  ASSERT_TRUE(described) << described.error().message;
  // Built on the descriptive report's workbook, not on the original, so that one file holds the
  // data and both report sheets.
  Outcome<Workbook> fitted = buildRegressionReport(StatisticalInput{id, MergeRange{{0, 0}, {39, 0}}},
                                                   StatisticalInput{id, MergeRange{{0, 1}, {39, 2}}}, false, false,
                                                   true, *described);
  ASSERT_TRUE(fitted) << fitted.error().message;

  savetest::ScratchFolder folder;
  const fs::path saved = folder.path() / "saved.xlsx";
  ASSERT_TRUE(saveWorkbook(*fitted, saved).ok());
  // The skip comes after building and saving, so those steps are still tested on a machine without
  // LibreOffice.
  if (!savetest::libreOfficeInstalled()) GTEST_SKIP() << "LibreOffice (soffice) is not installed; the reports are not compared";
  // Without cached results LibreOffice calculates every formula itself.
  savetest::Parts parts = savetest::readPackage(saved);
  // Matches a stored value only where it directly follows a formula, and puts the formula's
  // closing tag back. Plain numbers have no formula before them and keep their values.
  const std::regex cached("(</f>)<v>[^<]*</v>");
  for (auto& [name, bytes] : parts)
    if (name.rfind("xl/worksheets/", 0) == 0) bytes = std::regex_replace(bytes, cached, "$1");
  const fs::path stripped = folder.path() / "stripped.xlsx";
  {
    const std::vector<std::uint8_t> packed = savetest::pack(parts);
    // The enclosing block closes the stream, so the file is complete before LibreOffice opens it.
    std::ofstream out(stripped, std::ios::binary);
    out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
  }

  const auto result = std::make_shared<const Workbook>(*fitted);
  FormulaEngine engine([result] { return *result; });
  engine.calculateNow();
  int compared = 0;
  // Both report sheets as LibreOffice calculates them, in one start.
  const std::map<std::string, testlibreoffice::SheetRows> calculated = testlibreoffice::recalculatedSheets(
      stripped, folder.path(), {result->sheets.at(1).name, result->sheets.at(2).name});
  for (int sheet = 2; sheet <= 3; ++sheet) {
    const Sheet& report = result->sheets[static_cast<std::size_t>(sheet - 1)];
    // Stops with the sheet's name if it was not converted; the lookup below would throw instead.
    ASSERT_EQ(calculated.count(report.name), 1U) << report.name;
    const testlibreoffice::SheetRows& rows = calculated.at(report.name);
    ASSERT_GT(rows.size(), 20U) << report.name;
    for (const auto& [at, cell] : report.cells) {
      // Only formulas are compared, since a constant would merely test the file copy.
      if (cell.input.empty() || cell.input.front() != '=') continue;
      if (static_cast<std::size_t>(at.row) >= rows.size() ||
          static_cast<std::size_t>(at.col) >= rows[static_cast<std::size_t>(at.row)].size()) {
        ADD_FAILURE() << report.name << "!" << cellKey(at) << " missing from LibreOffice's sheet";
        continue;
      }
      const std::string& theirs = rows[static_cast<std::size_t>(at.row)][static_cast<std::size_t>(at.col)];
      const Value ours = engine.cellValue(report.id, at);
      if (const auto* number = std::get_if<Value::Number>(&ours.kind)) {
        const std::optional<double> read = doubleFromString(theirs);
        EXPECT_TRUE(read) << report.name << "!" << cellKey(at) << " LibreOffice: " << theirs;
        // The tolerance is relative above 1 and absolute below it: a result of 250 may differ by
        // 2.5e-7, one of 0.001 by 1e-9. This keeps results near zero from failing on rounding
        // noise.
        const double scale = std::max(1.0, std::fabs(number->value));
        if (read) {
          EXPECT_LE(std::fabs(*read - number->value) / scale, 1e-9)
              << report.name << "!" << cellKey(at) << " ours " << number->value << " LibreOffice " << theirs;
        }
      } else {
        // Results that are not numbers, such as text, must match exactly as displayed.
        EXPECT_EQ(theirs, generalText(ours)) << report.name << "!" << cellKey(at);
      }
      ++compared;
    }
  }
  // Guards against a pass in which hardly any formulas were found to compare.
  EXPECT_GT(compared, 100);
}

}  // namespace
}  // namespace tarnell
