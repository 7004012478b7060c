// Every chart of the corpus of real workbooks: drawn from its cells, or kept read-only with the
// sentence that says why, as this list records per file and part. A chart the list does not
// name, or one whose outcome changed, fails the walk: the list is what a user of these files
// sees.
#include <gtest/gtest.h>

#include "corpus_folder.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "calculation/FormulaEngine.h"
#include "charts/ChartPreviewData.h"
#include "package-reader/ChartPartImport.h"
#include "package-reader/ExcelImport.h"
#include "package-reader/ImportState.h"
#include "package/ExcelArchive.h"
#include "heavy_test.h"
#include "parallel_work.h"

namespace tarnell::charts {
namespace {

namespace msg = chart_import_messages;

constexpr const char* kDrawn = "drawn";

// What a chart of the corpus shows: "drawn" when it plots at least one number, else the
// sentence it shows instead.
std::string corpusChartOutcome(const WorkbookChart& chart, const Sheet& sheet, const Workbook& book,
                               FormulaEngine& engine) {
  if (chart.unsupported) return *chart.unsupported;
  Outcome<ChartPreviewData> data = chartPreviewSeries(chart, sheet, book, engine);
  if (!data) return data.error().message;
  for (const ChartDataSeries& series : data->series)
    if (std::any_of(series.points.begin(), series.points.end(), [](const ChartPoint& p) { return p.y.has_value(); }))
      return kDrawn;
  return "No numeric data to plot";
}

TARNELL_HEAVY_TEST(CorpusCharts, EveryChartIsDrawnOrKeptWithTheReasonListedForItsFile) {
  const std::filesystem::path corpus(TARNELL_CORPUS_DIR);
  TARNELL_SKIP_WITHOUT_CORPUS(corpus);
  // file, chart part -> outcome.
  const std::string pie3D = msg::kPreservedKind;  // and other kinds kept read-only
  // A chart no drawing shows (the chart sheet of a damaged file), kept whole. A chart sheet's
  // chart is drawn like any other.
  const std::string kept = import_warnings::kDrawings;
  const std::map<std::pair<std::string, std::string>, std::string> expected = {
      {{"45540_classic_Header.xlsx", "xl/charts/chart1.xml"}, pie3D},
      {{"45540_classic_Header.xlsx", "xl/charts/chart2.xml"}, pie3D},
      {{"45544.xlsx", "xl/charts/chart1.xml"}, pie3D},
      {{"45544.xlsx", "xl/charts/chart2.xml"}, pie3D},
      {{"60255_extra_drawingparts.xlsx", "xl/charts/chart1.xml"}, kDrawn},
      {{"60509.xlsx", "xl/charts/chart1.xml"}, kDrawn},
      {{"64450.xlsx", "xl/charts/chart1.xml"}, kDrawn},
      {{"SimpleScatterChart.xlsx", "xl/charts/chart1.xml"}, kDrawn},
      {{"SimpleScatterChart.xlsx", "xl/charts/chart2.xml"}, kDrawn},
      {{"WithChartSheet.xlsx", "xl/charts/chart1.xml"}, pie3D},
      {{"WithTwoCharts.xlsx", "xl/charts/chart1.xml"}, kDrawn},
      {{"WithTwoCharts.xlsx", "xl/charts/chart2.xml"}, kDrawn},
      {{"chartTitle_noTitle.xlsx", "xl/charts/chart1.xml"}, kDrawn},
      {{"chart_sheet.xlsx", "xl/charts/chart1.xml"}, kDrawn},
      {{"clusterfuzz-testcase-minimized-POIXSSFFuzzer-5265527465181184.xlsx", "xl/charts/chart1.xml"}, kept},
  };
  using CorpusChartsSeen = std::map<std::pair<std::string, std::string>, std::string>;
  // The workbooks several at once, each with its own calculation.
  const std::vector<CorpusChartsSeen> found = testparallel::eachInParallel<CorpusChartsSeen>(
      testcorpus::workbooks(corpus, ".xlsx"), [](const std::filesystem::path& file, CorpusChartsSeen& seen) {
        ImportOutcome opened = importExcelWorkbook(file.string());
        if (!opened) return;
        const Workbook& book = *opened;
        FormulaEngine engine([&book] { return book; });
        engine.calculateNow();
        const std::string name = file.filename().string();
        for (const Sheet& sheet : book.sheets) {
          if (!sheet.charts) continue;
          for (const PreservedRecord& record : *sheet.charts) {
            Outcome<WorkbookChart> chart = chartFromRecord(record);
            ASSERT_TRUE(chart) << name;
            const std::string part = chart->origin && chart->origin->partPath ? *chart->origin->partPath : "?";
            seen[{name, part}] = corpusChartOutcome(*chart, sheet, book, engine);
          }
        }
        // Chart parts no sheet shows (one no drawing links) are kept whole,
        // which the import's warning says.
        Outcome<ExcelArchive> archive = ExcelArchive::open(file.string());
        ASSERT_TRUE(archive) << name;
        const std::vector<std::string>& warnings = book.source->warnings;
        const bool warned = std::find(warnings.begin(), warnings.end(), import_warnings::kDrawings) != warnings.end();
        for (const std::string& part : archive->names())
          if (part.starts_with("xl/charts/chart") && part.ends_with(".xml") && part.find('/', 10) == std::string::npos &&
              !seen.count({name, part}))
            seen[{name, part}] = warned ? import_warnings::kDrawings : "not shown and not said";
      });
  CorpusChartsSeen seen;
  for (const CorpusChartsSeen& one : found) seen.insert(one.begin(), one.end());
  for (const auto& [key, outcome] : seen) {
    const auto found = expected.find(key);
    if (found == expected.end()) {
      ADD_FAILURE() << "not listed: {{\"" << key.first << "\", \"" << key.second << "\"}, \"" << outcome << "\"},";
      continue;
    }
    EXPECT_EQ(outcome, found->second) << key.first << " " << key.second;
  }
  if (TARNELL_CORPUS_STRIDE == 1) {
    for (const auto& [key, outcome] : expected) {
      EXPECT_TRUE(seen.count(key)) << key.first << " " << key.second << " no longer opens with its chart";
    }
  }
}

}  // namespace
}  // namespace tarnell::charts
