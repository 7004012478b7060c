// Reading chart parts into the chart model: real files from other programs, and small parts
// that show each reason a chart stays read-only and each hostile value read as its default.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../../support/corpus_folder.h"
#include "charts/ChartValidation.h"
#include "package-reader/ChartPartImport.h"
#include "package-reader/ChartXmlReading.h"
#include "package-reader/StylesImport.h"
#include "package/XmlDocument.h"

namespace tarnell::charts {
namespace {

namespace msg = chart_import_messages;

// The folder comes from a macro set at build time. The tests that open files in it begin with the
// skip macro, so the other tests run on a machine that has no corpus.
const std::filesystem::path kChartCorpus = TARNELL_CORPUS_DIR;

// A chart together with the palette it was read with. Automatic and theme colours depend on the
// file's theme, so a test can build the expected colour from this palette instead of fixing a hex
// value.
struct CorpusChart {
  WorkbookChart chart;
  ThemePalette palette;
};

// Reads one chart part the way an import does: open the archive, take the palette from the theme,
// then read the part with that palette. Failures are recorded with EXPECT rather than ASSERT,
// because ASSERT returns without a value and can't be used in a function that returns one.
CorpusChart corpusChart(const char* file, const char* part) {
  Outcome<ExcelArchive> archive = ExcelArchive::open((kChartCorpus / file).string());
  EXPECT_TRUE(archive) << file;
  if (!archive) return {};
  Outcome<XmlDocument> theme = archive->xmlDocument("xl/theme/theme1.xml");
  // A theme that can't be read does not end the helper. The palette reader is then given an empty
  // node, and the chart is still read.
  const ThemePalette palette = readThemePalette(theme ? theme->root() : pugi::xml_node());
  Outcome<WorkbookChart> chart = readChartPart(*archive, part, DrawingAnchor{}, palette);
  EXPECT_TRUE(chart) << (chart ? "" : chart.error().message);
  // After a failed read the caller gets a default chart, so callers must ASSERT the series count
  // before they index into the list.
  return {chart ? *chart : WorkbookChart{}, palette};
}

TEST(ChartPartImport, RealChartsReadAsEditableCharts) {
  TARNELL_SKIP_WITHOUT_CORPUS(kChartCorpus);
  const CorpusChart line = corpusChart("WithTwoCharts.xlsx", "xl/charts/chart1.xml");
  // The text after << is evaluated only when the check fails, which is when the optional holds a
  // sentence. The dereference therefore never meets an empty optional.
  EXPECT_FALSE(line.chart.unsupported) << *line.chart.unsupported;
  EXPECT_EQ(line.chart.kind, ChartKind::line);
  EXPECT_EQ(line.chart.title, "Chart");
  EXPECT_EQ(line.chart.legendPosition, "r");
  ASSERT_EQ(line.chart.series.size(), 2u);
  EXPECT_EQ(line.chart.series[0].name, "1st Column");
  EXPECT_EQ(line.chart.series[1].values, "Sheet1!$B$1:$B$6");
  // Expected colours are palette entries with "#" put in front, since the palette stores bare hex
  // digits. The second series here takes entry 5, and the first series of the scatter below takes
  // entry 4, so the entry is 4 plus the series position in both.
  EXPECT_EQ(line.chart.series[1].color, "#" + line.palette[5]);
  ASSERT_TRUE(line.chart.valueAxis);
  EXPECT_TRUE(line.chart.valueAxis->visible);
  const CorpusChart area = corpusChart("WithTwoCharts.xlsx", "xl/charts/chart2.xml");
  EXPECT_FALSE(area.chart.unsupported);
  EXPECT_EQ(area.chart.kind, ChartKind::area);

  const CorpusChart columns = corpusChart("60509.xlsx", "xl/charts/chart1.xml");
  EXPECT_FALSE(columns.chart.unsupported) << *columns.chart.unsupported;
  EXPECT_EQ(columns.chart.kind, ChartKind::bar);
  EXPECT_FALSE(columns.chart.horizontalBars);
  EXPECT_EQ(columns.chart.gapWidth, 150.0);
  ASSERT_EQ(columns.chart.series.size(), 1u);
  const ChartSeries& demo = columns.chart.series[0];
  EXPECT_EQ(demo.name, "Demo");
  // The reference the series name came from is kept beside the name itself, so the name "Demo" and
  // its cell $B$3 are checked separately.
  EXPECT_EQ(demo.titleReference, "Sheet1!$B$3");
  EXPECT_EQ(demo.categories, "Sheet1!$C$2:$J$2");
  EXPECT_EQ(demo.values, "Sheet1!$C$3:$J$3");
  EXPECT_EQ(demo.categoryNumeric, true);
  EXPECT_EQ(demo.categoryFormat, "General");
  EXPECT_EQ(demo.sourceID, "0");
  // Both axes are asserted before the dereference below, because a chart may be read without one.
  ASSERT_TRUE(columns.chart.categoryAxis && columns.chart.valueAxis);
  EXPECT_EQ(columns.chart.valueAxis->numberFormat, "General");

  const CorpusChart scatter = corpusChart("chartTitle_noTitle.xlsx", "xl/charts/chart1.xml");
  EXPECT_FALSE(scatter.chart.unsupported) << *scatter.chart.unsupported;
  EXPECT_EQ(scatter.chart.kind, ChartKind::scatter);
  EXPECT_EQ(scatter.chart.title, "") << "its author deleted the title";
  EXPECT_EQ(scatter.chart.scatterLines, true);
  EXPECT_FALSE(scatter.chart.structureRestriction);
  ASSERT_EQ(scatter.chart.series.size(), 1u);
  EXPECT_EQ(scatter.chart.series[0].categories, "Sheet1!$A$1:$A$4");
  EXPECT_EQ(scatter.chart.series[0].color, "#" + scatter.palette[4]);

  // A kind that is only preserved gives its sentence and no series at all, so code that uses a
  // chart must look at the sentence before it expects data.
  for (const char* part : {"xl/charts/chart1.xml", "xl/charts/chart2.xml"}) {
    const CorpusChart pie = corpusChart("45544.xlsx", part);
    EXPECT_EQ(pie.chart.unsupported, msg::kPreservedKind) << part;
    EXPECT_TRUE(pie.chart.series.empty()) << part;
  }
}

// A chart part around the given plot area content (and chart children after it).
std::string chartFixture(const std::string& plotArea, const std::string& after = "") {
  // The root declares the prefixes c and a for all fragments. A fragment that uses another prefix,
  // such as c15, brings its own declaration. The second argument lands inside the chart element
  // but behind the plot area, which is where chart-level extensions go.
  return R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" )"
         R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><c:chart><c:plotArea><c:layout/>)" +
         plotArea + "</c:plotArea>" + after + "</c:chart></c:chartSpace>";
}

// Builds one series with fixed category and value ranges. The index also serves as the order
// unless another order is given, so fixtureSeries(5) has idx 5 and order 5. The extra markup goes
// between the order and the categories, where formatting, points, labels and extensions are tried
// out.
std::string fixtureSeries(int idx, const std::string& extra = "", const std::string& order = "") {
  const std::string i = std::to_string(idx);
  return "<c:ser><c:idx val=\"" + i + "\"/><c:order val=\"" + (order.empty() ? i : order) + "\"/>" + extra +
         "<c:cat><c:strRef><c:f>Data!$A$1:$A$3</c:f></c:strRef></c:cat><c:val><c:numRef><c:f>Data!$B$1:$B$3</c:f>"
         "</c:numRef></c:val></c:ser>";
}

// A category axis and a value axis that name each other as crossing axis. The default ids 1 and 2
// must match the axId values that the plots write, or a plot would point at axes that do not
// exist.
std::string fixtureAxes(const std::string& category = "1", const std::string& value = "2") {
  return "<c:catAx><c:axId val=\"" + category + "\"/><c:delete val=\"0\"/><c:crossAx val=\"" + value +
         "\"/></c:catAx><c:valAx><c:axId val=\"" + value + "\"/><c:crossAx val=\"" + category + "\"/></c:valAx>";
}

// A clustered column plot on axes 1 and 2. The tail follows the series and precedes the axis ids,
// which is the place for overlap, gap width or an extension list of the plot.
std::string fixtureBars(const std::string& series, const std::string& tail = "") {
  return "<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>" + series + tail +
         "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart>";
}

// Parses the text and reads the chart space directly, without an archive. The palette is empty, so
// fixtures that check a colour must spell it out as srgbClr. A parse failure is recorded here,
// because the default chart returned after it could otherwise satisfy a later check that expects
// no restriction.
WorkbookChart readFixture(const std::string& xml) {
  Outcome<XmlDocument> document = makeXMLDocument(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size());
  EXPECT_TRUE(document) << (document ? "" : document.error().message);
  if (!document) return {};
  return readChartSpace(document->root(), DrawingAnchor{}, ThemePalette{});
}

TEST(ChartPartImport, ReadOnlyReasonsOfSmallParts) {
  // One series more than the 16 that are kept. The ids run from 0 to 16 without repeats, so the
  // chart can't be refused for duplicate identifiers instead.
  std::string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += fixtureSeries(i);
  // A line plot on its own value axis that shares the column plot's category axis.
  const std::string sharedCategory =
      fixtureBars(fixtureSeries(0)) +
      "<c:lineChart><c:grouping val=\"standard\"/>" + fixtureSeries(1) +
      "<c:axId val=\"1\"/><c:axId val=\"3\"/></c:lineChart>" + fixtureAxes() +
      "<c:valAx><c:axId val=\"3\"/><c:crossAx val=\"1\"/><c:crosses val=\"max\"/></c:valAx>";
  // The expected sentence is empty for a chart that stays editable.
  struct Case {
    const char* label;
    std::string xml;
    std::optional<std::string> sentence;
  };
  // Cases 3, 6 and 7 are read again by position after the loop, so a new case belongs at the end,
  // or those positions must be changed with it.
  const std::vector<Case> cases = {
      {"plain columns", chartFixture(fixtureBars(fixtureSeries(0)) + fixtureAxes()), std::nullopt},
      {"stacked bars", chartFixture("<c:barChart><c:grouping val=\"stacked\"/>" + fixtureSeries(0) +
                                    "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart>" + fixtureAxes()),
       msg::kPreservedKind},
      {"3D bars", chartFixture("<c:bar3DChart>" + fixtureSeries(0) + "</c:bar3DChart>"), msg::kPreservedKind},
      {"17 series", chartFixture(fixtureBars(seventeen) + fixtureAxes()), msg::kTooManySeries},
      {"duplicate idx", chartFixture(fixtureBars(fixtureSeries(0) + fixtureSeries(0)) + fixtureAxes()),
       msg::kSourceIdentifiers},
      {"extension list in a series that changes what is plotted",
       chartFixture(fixtureBars(fixtureSeries(0) +
                                "<c:ser><c:idx val=\"1\"/><c:order val=\"1\"/><c:val><c:numRef><c:f>Data!B1:B3</c:f>"
                                "</c:numRef></c:val><c:extLst><c:ext uri=\"{02D57815-91ED-43cb-92C2-25804820EDAC}\">"
                                "<c15:fullRef xmlns:c15=\"urn:c15\"><c15:sqref>Data!B1:B9</c15:sqref></c15:fullRef>"
                                "</c:ext></c:extLst></c:ser>") +
                    fixtureAxes()),
       msg::kLiteralData},
      {"point that inverts when negative",
       chartFixture(fixtureBars(fixtureSeries(
                        0, "<c:dPt><c:idx val=\"1\"/><c:invertIfNegative val=\"1\"/></c:dPt>"
                           "<c:dPt><c:idx val=\"2\"/><c:spPr><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>"
                           "</c:spPr></c:dPt>")) +
                    fixtureAxes()),
       msg::kPointFormatting},
      {"secondary plot sharing the category axis", chartFixture(sharedCategory), msg::kSecondaryAxes},
      {"bar plot overlapping", chartFixture(fixtureBars(fixtureSeries(0), "<c:overlap val=\"-27\"/>") + fixtureAxes()),
       msg::kSeriesCombination},
      {"custom data labels",
       chartFixture(fixtureBars(fixtureSeries(0, "<c:dLbls><c:dLbl><c:idx val=\"0\"/></c:dLbl></c:dLbls>")) +
                    fixtureAxes()),
       msg::kCustomLabels},
  };
  // Optionals are compared whole: a chart refused for the wrong reason fails just as one that is
  // wrongly editable does.
  for (const Case& c : cases) EXPECT_EQ(readFixture(c.xml).unsupported, c.sentence) << c.label;

  // Of the 17 series, 16 are still read. The sentence is what tells that the list is not complete.
  const WorkbookChart seventeenRead = readFixture(cases[3].xml);
  EXPECT_EQ(seventeenRead.series.size(), 16u);
  const WorkbookChart point = readFixture(cases[6].xml);
  ASSERT_EQ(point.series.size(), 1u);
  // The map is keyed by the idx of the point, not by its place in the XML. Point 1 has only the
  // invert flag and no fill, so it gets no entry, and point 2 is found under key 2.
  EXPECT_EQ(point.series[0].pointColors, (std::map<std::int64_t, std::string>{{2, "#FF0000"}}));
  // The line plot is read as secondary (its value axis differs) although its category axis is
  // the primary one.
  const WorkbookChart shared = readFixture(cases[7].xml);
  // The series of both plots share one list in plot order, columns first. The plot kind and the
  // secondary flag on a series are what tie it to its own plot.
  ASSERT_EQ(shared.series.size(), 2u);
  EXPECT_EQ(shared.series[1].secondaryAxis, true);
  EXPECT_EQ(shared.series[1].plotKind, ChartKind::line);
  EXPECT_FALSE(shared.series[0].secondaryAxis);
}

// Extensions a recent producer writes into every chart (series and point ids, leader lines,
// labels read from cells, how #N/A is shown) leave the chart editable; only references in them
// hold the workbook's structure, and only an extension that changes what is plotted keeps the
// chart read-only.
TEST(ChartPartImport, ExtensionsOfIdentityAndPresentationKeepTheChartEditable) {
  // Declarations for the extension prefixes, placed on each ext element because the fixture's root
  // does not have them.
  const std::string ns = " xmlns:c16=\"http://schemas.microsoft.com/office/drawing/2014/chart\""
                         " xmlns:c15=\"http://schemas.microsoft.com/office/drawing/2012/chart\"";
  // Wraps content in an extension list with one entry. The same wrapper is used inside a series, a
  // point, the data labels, the plot and the chart, since each of these can carry a list of its
  // own.
  const auto ext = [&](const std::string& uri, const std::string& content) {
    return "<c:extLst><c:ext uri=\"" + uri + "\"" + ns + ">" + content + "</c:ext></c:extLst>";
  };
  // The first case puts this same id on two series. Unlike a repeated idx, which makes a chart
  // read-only, a repeated unique id has no effect.
  const std::string uniqueId = ext("{C3380CC4-5D6E-409C-BE32-E72D297353CC}",
                                   "<c16:uniqueId val=\"{00000000-5C3F-4C5E-8D8F-3B1E0F4C0001}\"/>");
  // The list sits inside the data labels here, one level below the series, so nested lists must be
  // judged too and not only the one directly in the series.
  const std::string leaderLines =
      "<c:dLbls><c:showVal val=\"1\"/>" +
      ext("{CE6537A1-D6FC-4f65-9D91-7224C49458BB}",
          "<c15:showLeaderLines val=\"1\"/><c15:leaderLines><c:spPr/></c15:leaderLines>") +
      "</c:dLbls>";
  // This URI also stands on the filtered series below and on the full reference that made a chart
  // read-only in the test before. The URI alone therefore can't decide the outcome; the elements
  // inside the extension do.
  const std::string labelRange =
      ext("{02D57815-91ED-43cb-92C2-25804820EDAC}",
          "<c15:datalabelsRange><c15:f>Data!$C$1:$C$3</c15:f></c15:datalabelsRange>");
  // A point with both a plain fill and an id extension. The extension must neither count as
  // unsupported point formatting nor hide the fill.
  const std::string point = "<c:dPt><c:idx val=\"1\"/><c:spPr><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>"
                            "</c:spPr>" + uniqueId + "</c:dPt>";
  // Passed as chart content behind the plot area, so it tests a list at chart level rather than in
  // a series.
  const std::string naAsBlank =
      ext("{56B9EC1D-385E-4148-901F-78D8002777C0}",
          "<c16r3:dataDisplayOptions16 xmlns:c16r3=\"urn:c16r3\"><c16r3:dispNaAsBlank val=\"1\"/>"
          "</c16r3:dataDisplayOptions16>");
  // The hidden series has idx 5 and references of its own. They are not plotted, but moving cells
  // could break them, so the structure is restricted while the chart stays editable.
  const std::string filtered =
      ext("{02D57815-91ED-43cb-92C2-25804820EDAC}", "<c15:filteredBarSeries>" + fixtureSeries(5) +
                                                        "</c15:filteredBarSeries>");
  // The two expectations are independent. A chart can be editable and still restrict structural
  // changes of the workbook, as the label range and the filtered series do, so both are stated for
  // each case.
  struct Case {
    const char* label;
    std::string xml;
    std::optional<std::string> sentence;
    bool restricted;
  };
  // Case 2 is read again below by position.
  const std::vector<Case> cases = {
      {"series ids", chartFixture(fixtureBars(fixtureSeries(0, uniqueId) + fixtureSeries(1, uniqueId)) + fixtureAxes()),
       std::nullopt, false},
      {"leader lines of series labels", chartFixture(fixtureBars(fixtureSeries(0, leaderLines)) + fixtureAxes()),
       std::nullopt, false},
      {"a point with its id", chartFixture(fixtureBars(fixtureSeries(0, point)) + fixtureAxes()), std::nullopt, false},
      {"#N/A shown as blank", chartFixture(fixtureBars(fixtureSeries(0)) + fixtureAxes(), naAsBlank), std::nullopt,
       false},
      {"labels read from cells", chartFixture(fixtureBars(fixtureSeries(0, labelRange)) + fixtureAxes()), std::nullopt,
       true},
      {"a filtered series beside the plotted ones",
       chartFixture(fixtureBars(fixtureSeries(0), filtered) + fixtureAxes()), std::nullopt, true},
      {"an unknown extension in a series",
       chartFixture(fixtureBars(fixtureSeries(0, ext("{X}", "<c16:whatever/>"))) + fixtureAxes()), msg::kLiteralData,
       true},
  };
  for (const Case& c : cases) {
    const WorkbookChart chart = readFixture(c.xml);
    EXPECT_EQ(chart.unsupported, c.sentence) << c.label;
    // Only the presence of a restriction is compared here, not its text.
    EXPECT_EQ(chart.structureRestriction.has_value(), c.restricted) << c.label;
  }
  const WorkbookChart point0 = readFixture(cases[2].xml);
  ASSERT_EQ(point0.series.size(), 1u);
  // The point keeps its colour under its own idx 1 although an extension follows the fill.
  EXPECT_EQ(point0.series[0].pointColors, (std::map<std::int64_t, std::string>{{1, "#FF0000"}}));
  // A null node stands for an absent list and counts as no extensions, so a lookup that finds
  // nothing can be passed straight in.
  EXPECT_EQ(chartExtensionsOf(pugi::xml_node()), ChartExtensions::none);
}

TEST(ChartPartImport, ATitleTheAuthorDeletedStaysAway) {
  const std::string plot = fixtureBars(fixtureSeries(0)) + fixtureAxes();
  // With no title element and no deletion flag the reader supplies "Chart". The part below has the
  // same plot and adds only the flag, so the flag alone explains the empty title.
  EXPECT_EQ(readFixture(chartFixture(plot)).title, "Chart");
  // Written out in full because the flag comes before the plot area, and chartFixture can add
  // content only behind it.
  const std::string deleted = R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" )"
                              R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><c:chart>)"
                              R"(<c:autoTitleDeleted val="1"/><c:plotArea><c:layout/>)" +
                              plot + "</c:plotArea></c:chart></c:chartSpace>";
  const WorkbookChart chart = readFixture(deleted);
  EXPECT_EQ(chart.title, "");
  EXPECT_FALSE(chart.unsupported);
}

// A line series whose outline has no fill shows only its markers, which carry its colour.
TEST(ChartPartImport, ALineWithoutFillIsMarkersInTheirColour) {
  // The first series has an outline without fill and red markers, the second a green outline and
  // no marker. Together they show that the marker colour is used when the line has none, and that
  // an ordinary line keeps its outline colour.
  const std::string series =
      "<c:ser><c:idx val=\"0\"/><c:order val=\"0\"/><c:spPr><a:ln w=\"19050\"><a:noFill/></a:ln></c:spPr>"
      "<c:marker><c:symbol val=\"circle\"/><c:spPr><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></c:spPr>"
      "</c:marker><c:val><c:numRef><c:f>Data!$B$1:$B$3</c:f></c:numRef></c:val></c:ser>"
      "<c:ser><c:idx val=\"1\"/><c:order val=\"1\"/><c:spPr><a:ln><a:solidFill><a:srgbClr val=\"00FF00\"/>"
      "</a:solidFill></a:ln></c:spPr><c:val><c:numRef><c:f>Data!$C$1:$C$3</c:f></c:numRef></c:val></c:ser>";
  const WorkbookChart chart = readFixture(chartFixture("<c:lineChart><c:grouping val=\"standard\"/>" + series +
                                                       "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:lineChart>" +
                                                       fixtureAxes()));
  EXPECT_FALSE(chart.unsupported) << *chart.unsupported;
  ASSERT_EQ(chart.series.size(), 2u);
  EXPECT_EQ(chart.series[0].lineHidden, true);
  // Red can only come from the marker, since the outline offers no colour.
  EXPECT_EQ(chart.series[0].color, "#FF0000");
  EXPECT_FALSE(chart.series[1].lineHidden);
  EXPECT_EQ(chart.series[1].color, "#00FF00");
}

// Smoothed lines are drawn smoothed, and a lone pie series without idx is known by its
// position: both charts are read whole and stay editable.
TEST(ChartPartImport, SmoothedScattersAndPieSeriesWithoutIndex) {
  // Both series use the same points, so they differ only in their ids and in the smooth flag.
  const std::string xy = "<c:xVal><c:numRef><c:f>Data!$A$1:$A$3</c:f></c:numRef></c:xVal>"
                         "<c:yVal><c:numRef><c:f>Data!$B$1:$B$3</c:f></c:numRef></c:yVal>";
  // The style of the plot asks for smoothing, and a series without a flag takes that over. The
  // second series says 0 and overrides it. A scatter has two value axes, so fixtureAxes can't be
  // used here.
  const WorkbookChart smooth = readFixture(chartFixture(
      "<c:scatterChart><c:scatterStyle val=\"smoothMarker\"/><c:ser><c:idx val=\"0\"/><c:order val=\"0\"/>" + xy +
      "</c:ser><c:ser><c:idx val=\"1\"/><c:order val=\"1\"/>" + xy +
      "<c:smooth val=\"0\"/></c:ser><c:axId val=\"1\"/><c:axId val=\"2\"/></c:scatterChart>"
      "<c:valAx><c:axId val=\"1\"/><c:crossAx val=\"2\"/></c:valAx><c:valAx><c:axId val=\"2\"/>"
      "<c:crossAx val=\"1\"/></c:valAx>"));
  EXPECT_FALSE(smooth.unsupported) << *smooth.unsupported;
  ASSERT_EQ(smooth.series.size(), 2u);
  EXPECT_EQ(smooth.series[0].smooth, true);
  EXPECT_FALSE(smooth.series[1].smooth) << "its own flag says straight";

  const WorkbookChart pie = readFixture(chartFixture(
      "<c:pieChart><c:varyColors val=\"1\"/><c:ser><c:cat><c:strRef><c:f>Data!$A$1:$A$3</c:f></c:strRef></c:cat>"
      "<c:val><c:numRef><c:f>Data!$B$1:$B$3</c:f></c:numRef></c:val></c:ser></c:pieChart>"));
  EXPECT_FALSE(pie.unsupported) << *pie.unsupported;
  ASSERT_EQ(pie.series.size(), 1u);
  // The series at position 0 gets the id "0", the same text that an explicit idx of 0 would give.
  EXPECT_EQ(pie.series[0].sourceID, "0");
}

TEST(ChartPartImport, HostileValuesReadAsDefaults) {
  // Each number here is malformed, not finite, or of the wrong form for its field, apart from the
  // signed period "+4", which is readable. The second series is sound except for its negative
  // order, which is allowed and decides the sorting.
  const std::string series =
      "<c:ser><c:idx val=\"0x10\"/><c:order val=\"nan\"/>"
      "<c:spPr><a:solidFill><a:srgbClr val=\"336699\"><a:alpha val=\"1e400\"/></a:srgbClr></a:solidFill></c:spPr>"
      "<c:trendline><c:trendlineType val=\"poly\"/><c:order val=\"3.5\"/><c:period val=\"+4\"/>"
      "<c:forward val=\"nan\"/><c:backward val=\"0x10\"/><c:dispEq val=\"yes\"/></c:trendline>"
      "<c:errBars><c:errDir val=\"y\"/><c:errValType val=\"percentage\"/><c:val val=\"1e400\"/></c:errBars>"
      "<c:val><c:numRef><c:f>Data!B1:B3</c:f></c:numRef></c:val></c:ser>"
      "<c:ser><c:idx val=\"1\"/><c:order val=\"-1\"/><c:val><c:numRef><c:f>Data!C1:C3</c:f></c:numRef></c:val></c:ser>";
  // The category axis has a delete element without a value and two limits that are not decimal
  // numbers, and the value axis has an infinite unit. The reversed orientation is valid and must
  // survive beside the bad limits.
  const std::string axes =
      "<c:catAx><c:axId val=\"1\"/><c:delete/><c:scaling><c:min val=\"abc\"/><c:max val=\"0x10\"/>"
      "<c:orientation val=\"maxMin\"/></c:scaling></c:catAx>"
      "<c:valAx><c:axId val=\"2\"/><c:majorUnit val=\"inf\"/></c:valAx>";
  // Three ways to miss a finite number: not a number, a value too large for a double, and negative
  // infinity. Each must end at the default gap of 150.
  for (const char* gap : {"nan", "1e400", "-inf"}) {
    const WorkbookChart chart =
        readFixture(chartFixture("<c:barChart><c:barDir val=\"col\"/>" + series + "<c:gapWidth val=\"" + gap +
                                 "\"/><c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart>" + axes));
    EXPECT_EQ(chart.gapWidth, 150.0) << gap;
    ASSERT_EQ(chart.series.size(), 2u);
    // "nan" is no order (0), so the series with order -1 comes first.
    EXPECT_EQ(chart.series[0].sourceID, "1");
    // The hostile series is second after sorting, because its order counts as 0 and the other has
    // -1.
    const ChartSeries& hostile = chart.series[1];
    // The index is kept as text, so "0x10" is passed on unchanged and is not turned into 16.
    EXPECT_EQ(hostile.sourceID, "0x10");
    EXPECT_EQ(hostile.color, "#336699");
    // The alpha overflows, so the colour stays fully opaque, while the colour itself is still
    // read.
    EXPECT_EQ(hostile.opacity, 1.0);
    ASSERT_TRUE(hostile.trendline);
    // 3.5 is not a whole number, so the order becomes the default 2 and is not rounded to 3 or 4.
    // The period "+4" does read as 4.
    EXPECT_EQ(hostile.trendline->order, 2);
    EXPECT_EQ(hostile.trendline->period, 4);
    EXPECT_EQ(hostile.trendline->forward, 0);
    EXPECT_EQ(hostile.trendline->backward, 0);
    EXPECT_FALSE(hostile.trendline->equation);
    ASSERT_TRUE(hostile.errorBars);
    // The overflowing amount is replaced by 1, and the error bars are kept rather than dropped.
    EXPECT_EQ(hostile.errorBars->front().value, 1);
    ASSERT_TRUE(chart.categoryAxis && chart.valueAxis);
    // A delete element without a value leaves the axis visible.
    EXPECT_TRUE(chart.categoryAxis->visible);
    EXPECT_TRUE(chart.categoryAxis->reversed);
    // Bad limits are left out, not set to 0, because a limit of 0 would change the scale of the
    // axis.
    EXPECT_FALSE(chart.categoryAxis->minimum);
    EXPECT_FALSE(chart.categoryAxis->maximum);
    EXPECT_FALSE(chart.valueAxis->majorUnit);
  }
  // A word gives no gap width at all, whereas the values that are not finite became 150 above.
  const WorkbookChart lettered = readFixture(chartFixture(fixtureBars(fixtureSeries(0), "<c:gapWidth val=\"wide\"/>")));
  EXPECT_FALSE(lettered.gapWidth);
}

TEST(ChartPartImport, UnreadablePartFailsWithTheReadersSentence) {
  TARNELL_SKIP_WITHOUT_CORPUS(kChartCorpus);
  Outcome<ExcelArchive> archive = ExcelArchive::open((kChartCorpus / "60509.xlsx").string());
  ASSERT_TRUE(archive);
  // The archive itself opens, so the failure comes from the part that is not in it. The caller
  // gets a failed outcome and not an empty chart.
  Outcome<WorkbookChart> missing = readChartPart(*archive, "xl/charts/chart9.xml", DrawingAnchor{}, {});
  EXPECT_FALSE(missing);
  // Two elements that are never closed. The XML reader refuses them, so such text does not reach
  // the chart reader.
  const std::string broken = "<c:chartSpace><c:chart>";
  EXPECT_FALSE(makeXMLDocument(reinterpret_cast<const std::uint8_t*>(broken.data()), broken.size()));
}

}  // namespace
}  // namespace tarnell::charts
