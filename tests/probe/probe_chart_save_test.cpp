// Charts through workbook-probe save on real files: untouched files stay byte for byte, an
// edited series cell reaches its chart's cache while every other part keeps its bytes, charts
// kept read-only and chart sheets are never rewritten, and a chart changed in the model reads
// back as stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "../core/package-writer/save_fixture.h"
#include "../support/corpus_folder.h"
#include "charts/ChartModel.h"
#include "package-reader/ChartXmlReading.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "package/XmlElements.h"
#include "probe_package_folder.h"
#include "probe_runner.h"
#include "heavy_test.h"

namespace {

using ProbeChartSave = ProbePackageFolder;
namespace charts = tarnell::charts;

// Saves workbooks of the corpus folder, through the probe or by saveWorkbook directly, and
// compares the result with its source at three levels: whole file bytes, bytes of single package
// parts, and the imported model. readPackage gives a map from part name to bytes, and the part
// comparisons walk it from the source side, so a part that exists only in the saved file goes
// unnoticed. Tests check the probe's status before they read its output file. LibreOffice serves
// as a second reader in two tests, after the checks that need only this project's own import.
const std::filesystem::path kProbeChartCorpus = TARNELL_CORPUS_DIR;

// Binary mode keeps line ends as they are. A file that cannot be opened reads as an empty string.
std::string chartSaveBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The cached texts of the first value reference of a chart part.
std::vector<std::string> cachedValues(const std::string& part) {
  const tarnell::XmlDocument document = savetest::parse(part);
  std::vector<std::string> texts;
  // The last cache is taken: in the chart format the categories of a series, which may be cached
  // as numbers too, stand before its values. The part must hold at least one numCache, since
  // back() needs a list that is not empty.
  const std::vector<pugi::xml_node> caches = tarnell::descendantElements(document.root(), "numCache");
  // Texts are collected as written, so a cache holding "99" would not equal an expected "99.0".
  for (pugi::xml_node pt : tarnell::childElements(caches.back(), "pt"))
    texts.emplace_back(tarnell::firstChildElement(pt, "v").text().get());
  return texts;
}

// Every part of `saved` equals the one of `source`, except those named.
void expectOtherPartsKept(const savetest::Parts& source, const savetest::Parts& saved,
                          const std::set<std::string>& changed, const char* label) {
  for (const auto& [name, bytes] : source) {
    // The skip comes before the lookup, so a part named in `changed` may differ, stay equal or be
    // gone from the saved package.
    if (changed.count(name)) continue;
    auto found = saved.find(name);
    // ASSERT leaves only this function; the calling test goes on with its next case.
    ASSERT_NE(found, saved.end()) << label << ": " << name;
    // Comparing inside EXPECT_TRUE keeps the bytes of a whole part out of the failure message.
    EXPECT_TRUE(found->second == bytes) << label << ": " << name << " was rewritten";
  }
}

TEST_F(ProbeChartSave, UntouchedChartsAndFilesKeepTheirBytes) {
  TARNELL_SKIP_WITHOUT_CORPUS(kProbeChartCorpus);
  for (const char* file : {"60509.xlsx", "WithTwoCharts.xlsx", "45544.xlsx", "WithChartSheet.xlsx",
                           "SimpleScatterChart.xlsx"}) {
    const std::string in = (kProbeChartCorpus / file).string();
    const ProbeRun run = run_probe({"save", in, path("same.xlsx")});
    // same.xlsx is reused for each workbook, so a failed save must stop here, before the copy left
    // by the previous one is compared.
    ASSERT_EQ(run.status, 0) << file << ": " << run.err;
    // This is stricter than comparing parts: the order and compression of the entries in the zip
    // container must match too.
    EXPECT_TRUE(chartSaveBytes(in) == chartSaveBytes(path("same.xlsx"))) << file;
  }
}

TARNELL_HEAVY_TEST_F(ProbeChartSave, AnEditedSeriesCellReachesOnlyItsChart) {
  TARNELL_SKIP_WITHOUT_CORPUS(kProbeChartCorpus);
  struct Case {
    const char* file;
    const char* set;
    const char* chart;
    std::vector<std::string> cache;
    // Parts that are allowed to differ; nothing checks that each of them did.
    std::set<std::string> changed;
  };
  // The expected caches hold recalculated results, not just the typed number. In the first case
  // each value after 6000.5 is the one before it times 1.12: 6000.5 * 1.12 = 6720.56, then
  // 7527.0272. In the second, 99.0 stands second because B2 is the second cell of B1:B6.
  const std::vector<Case> cases = {
      // The chart's own sheet.
      {"60509.xlsx", "Sheet1!D3=6000.5", "xl/charts/chart1.xml",
       // The later years grow from the edited one by formulas.
       {"4556.0", "6000.5", "6720.56", "7527.027200000001", "8430.270464000003", "9441.902919680004",
        "10574.931270041605", "11843.9230224466"},
       {"xl/worksheets/sheet1.xml", "xl/charts/chart1.xml", "xl/workbook.xml", "xl/calcChain.xml",
        "xl/_rels/workbook.xml.rels", "[Content_Types].xml"}},
      // Another sheet: the charts of Sheet2 and Sheet3 read Sheet1; only the one reading
      // column B changes.
      {"WithTwoCharts.xlsx", "Sheet1!B2=99", "xl/charts/chart1.xml",
       {"10.0", "99.0", "14.0", "9.0", "15.0", "17.0"},
       {"xl/worksheets/sheet1.xml", "xl/charts/chart1.xml", "xl/workbook.xml", "xl/calcChain.xml",
        "xl/_rels/workbook.xml.rels", "[Content_Types].xml"}},
  };
  for (const Case& c : cases) {
    const std::filesystem::path in = kProbeChartCorpus / c.file;
    const ProbeRun run = run_probe({"save", in.string(), path("edited.xlsx"), "--set", c.set});
    ASSERT_EQ(run.status, 0) << c.file << ": " << run.err;
    const savetest::Parts source = savetest::readPackage(in);
    const savetest::Parts saved = savetest::readPackage(path("edited.xlsx"));
    // at() below throws for a missing name, so the part's presence is asserted first.
    ASSERT_TRUE(saved.count(c.chart)) << c.file;
    EXPECT_EQ(cachedValues(saved.at(c.chart)), c.cache) << c.file;
    expectOtherPartsKept(source, saved, c.changed, c.file);
  }

  // The 3D pies are kept read-only: an edit of the cells they read leaves every part of theirs.
  const std::filesystem::path pies = kProbeChartCorpus / "45544.xlsx";
  // The sheet name contains spaces, so the reference carries the quotes a formula would need.
  const ProbeRun run = run_probe({"save", pies.string(), path("pies.xlsx"), "--set", "'Top Six Functions'!B9=77"});
  ASSERT_EQ(run.status, 0) << run.err;
  const savetest::Parts saved = savetest::readPackage(path("pies.xlsx"));
  for (const auto& [name, bytes] : savetest::readPackage(pies))
    if (name.find("drawings/") != std::string::npos || name.find("charts/") != std::string::npos) {
      // A part missing from the saved package makes at() throw, which fails the test as well.
      EXPECT_TRUE(saved.at(name) == bytes) << name;
    }
}

TEST_F(ProbeChartSave, ChartSheetsAreNotWorksheets) {
  TARNELL_SKIP_WITHOUT_CORPUS(kProbeChartCorpus);
  // The number is the count of charts expected over all imported sheets, not per sheet.
  for (const auto& [file, sheetCharts] : {std::pair{"WithChartSheet.xlsx", 1u}, std::pair{"SimpleScatterChart.xlsx", 2u}}) {
    tarnell::ImportOutcome opened = tarnell::importExcelWorkbook((kProbeChartCorpus / file).string());
    ASSERT_TRUE(opened) << file;
    std::size_t charts = 0;
    // A sheet may have no chart list at all, which counts as zero.
    for (const tarnell::Sheet& sheet : opened->sheets) charts += sheet.charts ? sheet.charts->size() : 0;
    // SimpleScatterChart.xlsx also has a chart on its worksheet; the chart sheet's is read to be
    // drawn, and its parts are saved as they were.
    EXPECT_EQ(charts, sheetCharts) << file;
    // An edit is needed here: an untouched save returns the source bytes, as the first test shows,
    // and comparing parts would then prove nothing. The sheet name is passed without quotes, so it
    // must be one that needs none.
    const ProbeRun run = run_probe({"save", (kProbeChartCorpus / file).string(), path("edited.xlsx"), "--set",
                                    std::string(opened->sheets.front().name) + "!Z99=1"});
    ASSERT_EQ(run.status, 0) << file << ": " << run.err;
    const savetest::Parts saved = savetest::readPackage(path("edited.xlsx"));
    for (const auto& [name, bytes] : savetest::readPackage(kProbeChartCorpus / file))
      if (name.find("chartsheets/") != std::string::npos || name.find("charts/") != std::string::npos) {
        EXPECT_TRUE(saved.at(name) == bytes) << file << ": " << name;
      }
  }
}

TARNELL_HEAVY_TEST_F(ProbeChartSave, AChartChangedInTheModelReadsBackAsStored) {
  TARNELL_SKIP_WITHOUT_CORPUS(kProbeChartCorpus);
  tarnell::ImportOutcome opened = tarnell::importExcelWorkbook((kProbeChartCorpus / "60509.xlsx").string());
  ASSERT_TRUE(opened);
  tarnell::Workbook book = *opened;
  tarnell::Sheet& sheet = book.sheets.front();
  ASSERT_TRUE(sheet.charts && sheet.charts->size() == 1u);
  tarnell::Outcome<charts::WorkbookChart> read = charts::chartFromRecord(sheet.charts->front());
  ASSERT_TRUE(read);
  charts::WorkbookChart chart = *read;
  // The reason is dereferenced only when the assertion fails, which is when it exists.
  ASSERT_FALSE(chart.unsupported) << *chart.unsupported;
  chart.title = "Revenue";
  chart.series[0].color = "#AA3300";
  chart.series[0].trendline = charts::ChartTrendline{};
  // The copy is taken after the first series got its colour and trendline, so both are replaced or
  // cleared below along with the source's identity and title reference.
  charts::ChartSeries line = chart.series[0];
  line.sourceID.reset();
  line.titleReference.reset();
  line.name = "Again";
  line.plotKind = charts::ChartKind::line;
  line.secondaryAxis = true;
  line.trendline.reset();
  line.color = "#3D73B9";
  chart.series.push_back(line);
  // New axes carry the general format linked to the source, as they are written.
  charts::ChartAxisOptions hidden;
  // Both secondary axes start from these options; only the value axis is made visible again
  // afterwards, so the test covers one hidden and one shown axis.
  hidden.visible = false;
  hidden.numberFormat = "General";
  hidden.numberFormatSourceLinked = true;
  chart.secondaryCategoryAxis = hidden;
  chart.secondaryValueAxis = hidden;
  chart.secondaryValueAxis->visible = true;
  // The edited model is turned back into a record and replaces the sheet's whole list; changing
  // `chart` alone would not reach `book`.
  sheet.charts = std::vector<tarnell::PreservedRecord>{charts::chartRecord(chart)};
  const tarnell::Outcome<void> saved = tarnell::saveWorkbook(book, path("changed.xlsx"));
  ASSERT_TRUE(saved) << saved.error().message;

  tarnell::ImportOutcome reopened = tarnell::importExcelWorkbook(path("changed.xlsx"));
  ASSERT_TRUE(reopened) << reopened.error().error.message;
  ASSERT_TRUE(reopened->sheets.front().charts && reopened->sheets.front().charts->size() == 1u);
  tarnell::Outcome<charts::WorkbookChart> back = charts::chartFromRecord(reopened->sheets.front().charts->front());
  ASSERT_TRUE(back);
  charts::WorkbookChart expected = chart;
  // The id is copied from the chart read back, so the comparison does not test it. The same holds
  // for the data labels of the second series.
  expected.id = back->id;
  // The added series was stored without a source id and reads back with "1", its zero-based
  // position.
  expected.series[1].sourceID = "1";
  expected.series[1].opacity = 1.0;
  expected.series[1].dataLabels = back->series[1].dataLabels;
  EXPECT_EQ(back->unsupported, std::nullopt);
  EXPECT_EQ(*back, expected);

  // Another program reads the changed chart: a bar chart over the same ranges, with the new
  // title and colour.
  if (!savetest::libreOfficeInstalled()) GTEST_SKIP() << "LibreOffice is not installed.";
  const std::vector<savetest::LibreOfficeChart> office = savetest::libreOfficeCharts(path("changed.xlsx"));
  ASSERT_EQ(office.size(), 1u);
  EXPECT_EQ(office[0].chartClass, "chart:bar");
  EXPECT_NE(office[0].content.find("Sheet1.C3:Sheet1.J3"), std::string::npos);
  EXPECT_NE(office[0].content.find("Revenue"), std::string::npos);
  // The model was given "#AA3300"; LibreOffice's content has the colour in lower case.
  EXPECT_NE(office[0].content.find("#aa3300"), std::string::npos);
}

TEST_F(ProbeChartSave, AnotherProgramReadsTheSavedCharts) {
  TARNELL_SKIP_WITHOUT_CORPUS(kProbeChartCorpus);
  const bool officeInstalled = savetest::libreOfficeInstalled();
  struct Case {
    const char* file;
    const char* set;
    std::vector<std::string> classes;
    const char* range;
  };
  for (const Case& c : std::vector<Case>{{"60509.xlsx", "Sheet1!D3=6000.5", {"chart:bar"}, "Sheet1.C3:Sheet1.J3"},
                                         {"WithTwoCharts.xlsx", "Sheet1!B2=99", {"chart:line", "chart:area"},
                                          "Sheet1.B1:Sheet1.B6"}}) {
    const std::filesystem::path saved = folder_ / (std::string("edited-") + c.file);
    const ProbeRun run = run_probe({"save", (kProbeChartCorpus / c.file).string(), saved.string(), "--set", c.set});
    ASSERT_EQ(run.status, 0) << run.err;
    // Our own reading of the saved file keeps every chart.
    tarnell::ImportOutcome reopened = tarnell::importExcelWorkbook(saved.string());
    ASSERT_TRUE(reopened) << reopened.error().error.message;
    std::size_t charts = 0;
    for (const tarnell::Sheet& sheet : reopened->sheets) charts += sheet.charts ? sheet.charts->size() : 0;
    // Each case lists one class per chart, so the length of the list is also the expected chart
    // count.
    EXPECT_EQ(charts, c.classes.size()) << c.file;
    // Without LibreOffice the loop still saves and reopens the remaining cases; the skip is
    // reported after it.
    if (!officeInstalled) continue;
    const std::vector<savetest::LibreOfficeChart> office = savetest::libreOfficeCharts(saved);
    std::vector<std::string> classes;
    bool rangeFound = false;
    for (const savetest::LibreOfficeChart& chart : office) {
      classes.push_back(chart.chartClass);
      // One chart over the range is enough: in WithTwoCharts.xlsx only one of the two has to name
      // it.
      rangeFound = rangeFound || chart.content.find(c.range) != std::string::npos;
    }
    // Both lists are sorted so that the order in which LibreOffice lists the charts does not
    // matter.
    std::sort(classes.begin(), classes.end());
    std::vector<std::string> wanted = c.classes;
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(classes, wanted) << c.file;
    EXPECT_TRUE(rangeFound) << c.file;
  }
  if (!officeInstalled) GTEST_SKIP() << "LibreOffice is not installed; its reading of the saved charts is not checked.";
}

}  // namespace
