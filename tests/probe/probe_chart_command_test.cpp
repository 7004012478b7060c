// The chart editor's command on a real file: the chart of 60509.xlsx edited (title, colour, a
// trendline) is stored by "insertChart:" through the command registry, saved, and reads back
// as stored; a trendline that cannot be fitted is refused with its sentence, also through
// workbook-probe.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "../core/package-writer/save_fixture.h"
#include "../support/corpus_folder.h"
#include "charts/ChartModel.h"
#include "commands/CommandRegistry.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "probe_package_folder.h"
#include "probe_runner.h"
#include "heavy_test.h"

namespace {

using ProbeChartCommand = ProbePackageFolder;
namespace charts = tarnell::charts;

const std::filesystem::path kChartCommandCorpus = TARNELL_CORPUS_DIR;

charts::WorkbookChart chartCommandFirstChart(const tarnell::Workbook& book) {
  if (!book.sheets.front().charts || book.sheets.front().charts->empty()) return {};
  return *charts::chartFromRecord(book.sheets.front().charts->front());
}

// Storing a chart is a record job in the window; here it is made at once, as the runner does.
tarnell::CommandEffect settledChartCommand(const tarnell::CommandContext& context) {
  return tarnell::settleCommandJob(tarnell::CommandRegistry::shared().run("insertChart:", context), *context.book,
                                   context.sheetID);
}

TEST_F(ProbeChartCommand, AnEditedChartIsStoredSavedAndReadBack) {
  TARNELL_SKIP_WITHOUT_CORPUS(kChartCommandCorpus);
  const std::string in = (kChartCommandCorpus / "60509.xlsx").string();
  tarnell::ImportOutcome opened = tarnell::importExcelWorkbook(in);
  ASSERT_TRUE(opened);
  charts::WorkbookChart chart = chartCommandFirstChart(*opened);
  ASSERT_FALSE(chart.series.empty());
  ASSERT_FALSE(chart.unsupported);
  chart.title = "Revenue";
  chart.series[0].color = "#AA3300";
  chart.series[0].trendline = charts::ChartTrendline{};
  chart.series[0].trendline->equation = true;

  tarnell::CommandContext context;
  context.book = std::make_shared<const tarnell::Workbook>(*opened);
  context.sheetID = opened->sheets.front().id;
  context.args = {{"chart", charts::chartJSON(chart)}, {"button", "Apply"}};
  tarnell::CommandEffect effect = settledChartCommand(context);
  const tarnell::Workbook* stored = std::get_if<tarnell::Workbook>(&effect.change);
  ASSERT_NE(stored, nullptr) << std::get<tarnell::Refusal>(effect.change).message;
  EXPECT_EQ(stored->sheets.front().charts->size(), 1u) << "the chart is replaced by its id";
  const tarnell::Outcome<void> saved = tarnell::saveWorkbook(*stored, path("edited.xlsx"));
  ASSERT_TRUE(saved) << saved.error().message;
  tarnell::ImportOutcome reopened = tarnell::importExcelWorkbook(path("edited.xlsx"));
  ASSERT_TRUE(reopened);
  charts::WorkbookChart back = chartCommandFirstChart(*reopened);
  charts::WorkbookChart expected = chart;
  expected.id = back.id;
  EXPECT_EQ(back, expected);

  // A moving average longer than the series cannot be fitted: refused with the fit's sentence.
  charts::WorkbookChart unfit = chart;
  unfit.series[0].trendline->type = "movingAvg";
  unfit.series[0].trendline->period = 9;
  unfit.series[0].trendline->equation = false;
  context.args["chart"] = charts::chartJSON(unfit);
  tarnell::CommandEffect refused = settledChartCommand(context);
  ASSERT_TRUE(refused.refused());
  EXPECT_EQ(std::get<tarnell::Refusal>(refused.change).message,
            "Moving-average preview needs at least the chosen period of numeric, nonblank observations.");
  const ProbeRun failed = run_probe({"run", in, path("refused.xlsx"), "--select", "'Sheet1'!A1", "--command",
                                     "insertChart:", "--args", context.args.dump()});
  EXPECT_NE(failed.status, 0);
  EXPECT_NE(failed.err.find("Moving-average preview needs"), std::string::npos) << failed.out << failed.err;
  EXPECT_FALSE(std::filesystem::exists(path("refused.xlsx")));

  // A sheet at its 1,000 drawing objects takes no new chart; the stored one can still change.
  tarnell::Workbook full = *opened;
  full.sheets.front().drawingUnmodeledCount = 999;
  context.book = std::make_shared<const tarnell::Workbook>(full);
  charts::WorkbookChart another = chart;
  another.id = "another";
  context.args["chart"] = charts::chartJSON(another);
  tarnell::CommandEffect limited = settledChartCommand(context);
  ASSERT_TRUE(limited.refused());
  EXPECT_EQ(std::get<tarnell::Refusal>(limited.change).message, "A worksheet can contain up to 1,000 drawing objects.");
  context.args["chart"] = charts::chartJSON(chart);
  EXPECT_FALSE(settledChartCommand(context).refused());
}

TEST_F(ProbeChartCommand, ANewChartIsSavedAsAPartOfItsOwnAndReadBack) {
  TARNELL_SKIP_WITHOUT_CORPUS(kChartCommandCorpus);
  const std::string in = (kChartCommandCorpus / "60509.xlsx").string();
  const ProbeRun made = run_probe({"run", in, path("new-chart.xlsx"), "--select", "'Sheet1'!A1:B5", "--command", "insertChart:"});
  ASSERT_EQ(made.status, 0) << made.err;
  tarnell::ImportOutcome reopened = tarnell::importExcelWorkbook(path("new-chart.xlsx"));
  ASSERT_TRUE(reopened);
  const tarnell::Sheet& sheet = reopened->sheets.front();
  ASSERT_TRUE(sheet.charts);
  ASSERT_EQ(sheet.charts->size(), 2u);  // the file's chart and the new one
  const charts::WorkbookChart created = *charts::chartFromRecord(sheet.charts->back());
  EXPECT_FALSE(created.unsupported);
  EXPECT_FALSE(created.series.empty());
}

// LibreOffice, reading a file saved after Insert Chart, finds the new chart beside the file's
// own: a line chart (the menu's second kind) over the selected series' cells.
TARNELL_HEAVY_TEST_F(ProbeChartCommand, AnotherProgramReadsAnInsertedChart) {
  TARNELL_SKIP_WITHOUT_CORPUS(kChartCommandCorpus);
  const std::string in = (kChartCommandCorpus / "60509.xlsx").string();
  const ProbeRun made = run_probe({"run", in, path("inserted.xlsx"), "--select", "'Sheet1'!B2:J3", "--command",
                                   "insertChart:", "--args", R"({"tag": 1})"});
  ASSERT_EQ(made.status, 0) << made.err;
  tarnell::ImportOutcome reopened = tarnell::importExcelWorkbook(path("inserted.xlsx"));
  ASSERT_TRUE(reopened);
  ASSERT_TRUE(reopened->sheets.front().charts && reopened->sheets.front().charts->size() == 2u);
  const charts::WorkbookChart created = *charts::chartFromRecord(reopened->sheets.front().charts->back());
  ASSERT_EQ(created.kind, charts::ChartKind::line);
  ASSERT_FALSE(created.series.empty());

  if (!savetest::libreOfficeInstalled()) GTEST_SKIP() << "LibreOffice is not installed; its reading of the chart is not checked.";
  // "'Sheet1'!$C$3:$J$3" as LibreOffice writes a cell range: "Sheet1.C3:Sheet1.J3".
  const auto officeRange = [](std::string reference) {
    std::erase(reference, '$');
    std::erase(reference, '\'');
    const std::size_t bang = reference.find('!');
    const std::string sheet = reference.substr(0, bang);
    std::string cells = reference.substr(bang + 1);
    if (const std::size_t colon = cells.find(':'); colon != std::string::npos) cells.insert(colon + 1, sheet + ".");
    return sheet + "." + cells;
  };
  const std::vector<savetest::LibreOfficeChart> office = savetest::libreOfficeCharts(path("inserted.xlsx"));
  ASSERT_EQ(office.size(), 2u);
  const auto line = std::find_if(office.begin(), office.end(),
                                 [](const savetest::LibreOfficeChart& chart) { return chart.chartClass == "chart:line"; });
  ASSERT_NE(line, office.end()) << "the file's own chart is " << office.front().chartClass;
  for (const charts::ChartSeries& series : created.series)
    EXPECT_NE(line->content.find(officeRange(series.values)), std::string::npos)
        << officeRange(series.values) << " in " << line->content.substr(0, 2000);
}

}  // namespace
