// Writing chart parts from the chart model: new parts, patched parts, caches through the
// shared number text, axes and their ids, colours in their schema place, and a chart whose
// part would not change keeping its bytes.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "calculation/FormulaEngine.h"
#include "charts/ChartValidation.h"
#include "model/Sheet.h"
#include "model/Workbook.h"
#include "package-reader/ChartPartImport.h"
#include "package-reader/ChartXmlReading.h"
#include "package-writer/ChartPartWriter.h"
#include "package-writer/ChartXmlWriting.h"
#include "package-writer/PartAccess.h"
#include "package/XmlElements.h"
#include "save_fixture.h"

namespace tarnell::charts {
namespace {

// Drives the chart part writer against a scratch package folder and checks both the XML it leaves
// on disk and the chart model read back from that XML. The usual path is cells into a one-sheet
// workbook, a chart built or read, a write, then a fresh parse of the part or a reread. A write
// given no source chart makes a new part; one given the chart as it was read compares the two and
// patches the existing part. The return value of a write tells whether the part was written, so a
// kept part is checked by a false result and equal bytes together. Tests share no state, since
// those that need a workbook build their own fixture.
constexpr const char* kWriterPart = "xl/charts/chart1.xml";

// Holds the folder, the workbook and the engine that one test works with. The engine's callback
// captures this, so a fixture has to stay where it was constructed. The engine is declared last
// and is therefore destroyed before the workbook its callback reads.
struct ChartWriterFixture {
  savetest::ScratchFolder scratch;
  Workbook book;
  std::unique_ptr<FormulaEngine> engine;

  ChartWriterFixture() {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a write can look for it. The content types list starts out empty.
    std::ofstream(scratch.path() / "[Content_Types].xml")
        << R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        << R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"></Types>)";
    Sheet sheet = defaultSheet();
    sheet.id = "s1";
    sheet.name = "Data";
    book.sheets.push_back(sheet);
    // The callback returns the workbook by value, so a calculation works on a copy taken when the
    // engine asks for it. Cells put after that copy count only once the engine asks again, which
    // is why write() invalidates first.
    engine = std::make_unique<FormulaEngine>([this] { return book; });
  }
  // Stores the input as given in a fresh cell with the default style. The parsed address is
  // dereferenced unchecked, so the key must be a valid reference such as "B2". The engine is not
  // told about the edit here.
  void put(const char* key, const std::string& input) {
    Cell cell;
    cell.input = input;
    cell.styleBox = internStyle(CellStyle{});
    book.sheets.front().cells.set(*parseAddress(key), cell);
  }
  // A number under a date or time format.
  void putDate(const char* key, const std::string& input, const char* code) {
    // The format stays "date" for times as well; the code is what differs and what the axis is
    // later expected to name, for example "h:mm".
    CellStyle style;
    style.format = "date";
    style.numberCode = code;
    Cell cell;
    cell.input = input;
    cell.setStyle(style);
    book.sheets.front().cells.set(*parseAddress(key), cell);
  }
  // Places a ready-made part where the writer will look for it, so that the next write patches it
  // instead of starting from nothing. The folder may already exist, and an earlier part is
  // overwritten.
  void putPart(const std::string& xml) {
    std::filesystem::create_directories(scratch.path() / "xl/charts");
    std::ofstream(scratch.path() / kWriterPart) << xml;
  }
  std::string bytes() const { return loadPackagePartBytes(kWriterPart, scratch.path()); }
  // Invalidates the engine before each write because put() changes cells behind its back; without
  // that, caches could be filled from values calculated earlier. Leaving out source asks for a new
  // part, and refresh asks for the caches of an otherwise unchanged chart to be brought up to
  // date.
  bool write(const WorkbookChart& chart, const WorkbookChart* source = nullptr, bool refresh = false) {
    engine->invalidate(true);
    return writeChartPart(chart, source, scratch.path(), kWriterPart, book, book.sheets.front(), engine.get(), refresh);
  }
  // Parses the part anew on each call and hands the document over by value. Nodes point into that
  // document, so a test that keeps nodes must first keep the document in a variable of its own.
  XmlDocument document() const { return savetest::parse(bytes()); }
  // The part as read, once refreshing its unchanged caches has left its bytes alone.
  WorkbookChart readKeptThroughARefresh() {
    // The bytes are taken before the read so that they can be compared after the write. Passing
    // the same chart as new and as source leaves the caches as the one thing that could differ.
    // Failures are recorded without stopping, so the chart is returned in either case and the
    // caller still has to check what it needs from it.
    const std::string original = bytes();
    WorkbookChart source = reread();
    EXPECT_FALSE(source.unsupported) << source.unsupported.value_or("");
    EXPECT_FALSE(write(source, &source, true));
    EXPECT_EQ(bytes(), original);
    return source;
  }
  // Reads with an empty anchor and an empty palette, since neither belongs to the chart part. What
  // comes back therefore depends on the part's XML alone.
  WorkbookChart reread() const { return readChartSpace(document().root(), DrawingAnchor{}, ThemePalette{}); }
};

// Sets just the title, kind, series and legend. Gap width, axes and the rest stay unset, so tests
// that use it unchanged see the defaults the writer fills in.
WorkbookChart writerChart(ChartKind kind, std::vector<ChartSeries> series) {
  WorkbookChart chart;
  chart.id = "w1";
  chart.title = "Sales";
  chart.kind = kind;
  chart.series = std::move(series);
  chart.legend = true;
  return chart;
}

// Leaves the colour unset, so the writer picks one by position: the tests below expect 176B57 for
// the first series and 3D73B9 for the second. Empty categories mean that the series has none.
ChartSeries writerSeries(std::string values, std::string categories = "") {
  ChartSeries series;
  series.name = "S";
  series.values = std::move(values);
  series.categories = std::move(categories);
  return series;
}

// The local names of the element children, in order.
std::vector<std::string> childNames(pugi::xml_node element) {
  // Text and comment nodes are skipped and prefixes dropped, so a:ln is listed as "ln". Repeated
  // elements are listed once per occurrence, which lets a test check both order and number; order
  // matters because the chart schema fixes the sequence of children.
  std::vector<std::string> names;
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element) names.emplace_back(chartLocalName(child));
  return names;
}

// Follows the first child of each name, so a second ser or catAx cannot be reached this way and
// tests fetch those with childElements. A name that is not there gives a null node, which is what
// the EXPECT_FALSE checks on a path rely on.
pugi::xml_node path(pugi::xml_node from, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) from = firstChildElement(from, name);
  return from;
}

TEST(ChartPartWriter, NewColumnChartPart) {
  ChartWriterFixture f;
  f.put("A1", "North");
  f.put("A2", "South");
  f.put("B1", "3");
  f.put("B2", "2.5");
  // The values are given with a leading equals sign, as a formula would be. The check on the f
  // element below expects the reference without it.
  WorkbookChart chart = writerChart(ChartKind::bar, {writerSeries("=Data!$B$1:$B$2", "Data!A1:A2")});
  ASSERT_TRUE(f.write(chart));
  const XmlDocument document = f.document();
  const pugi::xml_node root = document.root();
  // The chart sets no gap width, so 150 is the writer's default.
  EXPECT_EQ(chartChildVal(path(root, {"chart", "plotArea", "barChart"}), "gapWidth"), "150");
  EXPECT_EQ(childNames(path(root, {"chart"})),
            (std::vector<std::string>{"title", "plotArea", "legend", "plotVisOnly", "dispBlanksAs"}));
  EXPECT_EQ(childNames(path(root, {"chart", "plotArea"})), (std::vector<std::string>{"barChart", "catAx", "valAx"}));
  const pugi::xml_node categoryAxis = path(root, {"chart", "plotArea", "catAx"});
  const pugi::xml_node valueAxis = path(root, {"chart", "plotArea", "valAx"});
  // In a new part axis ids start at 10: the category axis takes 10 and the value axis 11. Each
  // names the other in crossAx, and a mismatch there would leave the plot with axes that do not
  // meet.
  EXPECT_EQ(chartChildVal(categoryAxis, "axId"), "10");
  EXPECT_EQ(chartChildVal(categoryAxis, "axPos"), "b");
  EXPECT_EQ(chartChildVal(categoryAxis, "crossAx"), "11");
  EXPECT_EQ(chartChildVal(categoryAxis, "lblOffset"), "100");
  EXPECT_EQ(chartChildVal(valueAxis, "axId"), "11");
  EXPECT_EQ(chartChildVal(valueAxis, "axPos"), "l");
  EXPECT_TRUE(firstChildElement(valueAxis, "majorGridlines"));
  EXPECT_EQ(chartChildVal(valueAxis, "crossBetween"), "between");
  EXPECT_EQ(chartChildVal(path(root, {"chart", "legend"}), "legendPos"), "b");
  EXPECT_EQ(chartChildVal(path(root, {"chart", "legend"}), "overlay"), "0");
  // DrawingML gives font sizes in hundredths of a point, so 1000 is 10 pt text for the whole
  // chart.
  EXPECT_EQ(xmlAttributeString("sz", path(root, {"txPr", "p", "pPr", "defRPr"})), "1000");
  const pugi::xml_node ser = path(root, {"chart", "plotArea", "barChart", "ser"});
  EXPECT_EQ(std::string(path(ser, {"val", "numRef", "f"}).text().get()), "Data!$B$1:$B$2");
  EXPECT_EQ(chartChildVal(path(ser, {"spPr", "solidFill"}), "srgbClr"), "176B57");
  // The category cells hold text, so they go into a string reference with a string cache, while
  // the values above went into a numeric one.
  EXPECT_EQ(std::string(path(ser, {"cat", "strRef", "strCache", "pt", "v"}).text().get()), "North");

  // The part reads back as the chart it was written from.
  const WorkbookChart back = f.reread();
  // The message is evaluated only when the check fails, which is when unsupported holds a text, so
  // the dereference never meets an empty optional.
  EXPECT_FALSE(back.unsupported) << *back.unsupported;
  EXPECT_EQ(back.title, "Sales");
  ASSERT_EQ(back.series.size(), 1u);
  EXPECT_EQ(back.series[0].values, "Data!$B$1:$B$2");
  // Colours carry a number sign in the model and none in the XML; the default colour given on
  // writing comes back as an explicit one.
  EXPECT_EQ(back.series[0].color, "#176B57");
  EXPECT_EQ(back.series[0].sourceID, "0");
}

// The category axis (a scatter chart's X axis) linked to its cells names the format of the
// dates or times it labels; an axis with a format of its own, or not linked, keeps it, and
// categories that are no dates leave "General".
TEST(ChartPartWriter, AnAxisLinkedToDateCellsNamesTheirFormat) {
  // An empty axisFormat means that the chart carries no category axis options at all, which is the
  // linked default. The linked member is used only together with a format.
  struct Case {
    const char* name;
    ChartKind kind;
    const char* categories;
    std::optional<std::string> axisFormat;
    std::optional<bool> linked;
    std::string written;
    std::string linkedText;
  };
  const std::vector<Case> cases = {
      {"dates", ChartKind::line, "Data!A1:A2", std::nullopt, std::nullopt, "yyyy-mm-dd", "1"},
      {"times of a scatter chart", ChartKind::scatter, "Data!C1:C2", std::nullopt, std::nullopt, "h:mm", "1"},
      {"own format", ChartKind::line, "Data!A1:A2", "mmm yy", false, "mmm yy", "0"},
      {"not linked", ChartKind::bar, "Data!A1:A2", "General", false, "General", "0"},
      {"numbers", ChartKind::line, "Data!B1:B2", std::nullopt, std::nullopt, "General", "1"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    ChartWriterFixture f;
    f.putDate("A1", "45658", "yyyy-mm-dd");
    f.putDate("A2", "45689", "yyyy-mm-dd");
    f.put("B1", "3");
    f.put("B2", "4");
    // Times are fractions of a day: 0.375 is 9:00 and 0.5 is 12:00. They serve as the X values of
    // the scatter case.
    f.putDate("C1", "0.375", "h:mm");
    f.putDate("C2", "0.5", "h:mm");
    WorkbookChart chart = writerChart(each.kind, {writerSeries("Data!B1:B2", each.categories)});
    if (each.axisFormat) {
      ChartAxisOptions axis;
      axis.numberFormat = each.axisFormat;
      axis.numberFormatSourceLinked = each.linked;
      chart.categoryAxis = axis;
    }
    ASSERT_TRUE(f.write(chart));
    const XmlDocument document = f.document();
    const pugi::xml_node plotArea = path(document.root(), {"chart", "plotArea"});
    pugi::xml_node categoryAxis;
    pugi::xml_node valueAxis;
    // A scatter chart has two valAx elements, so element names cannot tell its axes apart. The
    // position can: in these cases the category or X axis stands at the bottom and the other one
    // at the left. Horizontal bars would swap them, but none are among the cases.
    for (pugi::xml_node axis : chartAxisElements(plotArea)) {
      const bool bottom = chartChildVal(axis, "axPos") == "b";
      (bottom ? categoryAxis : valueAxis) = axis;
    }
    ASSERT_TRUE(categoryAxis);
    ASSERT_TRUE(valueAxis);
    EXPECT_EQ(xmlAttributeString("formatCode", firstChildElement(categoryAxis, "numFmt")), each.written);
    EXPECT_EQ(xmlAttributeString("sourceLinked", firstChildElement(categoryAxis, "numFmt")), each.linkedText);
    // Column B holds plain numbers in every case, so the value axis must not pick up the date
    // format of the categories.
    EXPECT_EQ(xmlAttributeString("formatCode", firstChildElement(valueAxis, "numFmt")), "General");
  }

  // An axis the part already has keeps its code when the chart is written again over dates.
  ChartWriterFixture f;
  // The first write runs over text categories, which gives the axis "General". Only after the
  // chart has been read back do the same cells become dates, so the second write meets an axis
  // with a code that a new axis would not have got.
  f.put("A1", "North");
  f.put("A2", "South");
  f.put("B1", "3");
  f.put("B2", "4");
  ASSERT_TRUE(f.write(writerChart(ChartKind::line, {writerSeries("Data!B1:B2", "Data!A1:A2")})));
  const WorkbookChart source = f.reread();
  f.putDate("A1", "45658", "yyyy-mm-dd");
  f.putDate("A2", "45689", "yyyy-mm-dd");
  WorkbookChart retitled = source;
  retitled.title = "Months";
  ASSERT_TRUE(f.write(retitled, &source, true));
  const XmlDocument document = f.document();
  const pugi::xml_node categoryAxis = path(document.root(), {"chart", "plotArea", "catAx"});
  EXPECT_EQ(xmlAttributeString("formatCode", firstChildElement(categoryAxis, "numFmt")), "General");
}

TEST(ChartPartWriter, GapWidthsAndCachedNumbers) {
  struct GapCase {
    std::optional<double> gap;
    const char* written;
  };
  // Finite widths are cut to whole numbers and held between 0 and 500: 620 becomes 500, -3 becomes
  // 0 and 87.9 becomes 87 without rounding up. NaN and infinity cannot be clamped in a meaningful
  // way and count as unset, which gives 150.
  for (const GapCase& c : std::vector<GapCase>{{620, "500"}, {-3, "0"}, {87.9, "87"}, {std::nullopt, "150"},
                                               {std::numeric_limits<double>::quiet_NaN(), "150"},
                                               {std::numeric_limits<double>::infinity(), "150"}}) {
    ChartWriterFixture f;
    f.put("A1", "1");
    WorkbookChart chart = writerChart(ChartKind::bar, {writerSeries("Data!A1:A1")});
    chart.gapWidth = c.gap;
    f.write(chart);
    // The parsed document is a temporary that lives until the end of this statement, long enough
    // for the path and the comparison.
    EXPECT_EQ(chartChildVal(path(f.document().root(), {"chart", "plotArea", "barChart"}), "gapWidth"), c.written);
  }

  // Numbers go through the shared number text whatever the process locale says.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Asking with a null locale changes nothing and returns the current name. The text is copied
  // because a later setlocale call may overwrite the buffer it points to.
  const std::string saved = previous ? previous : "C";
  // With this locale the C library formats 2.5 with a decimal comma, so a number written through
  // printf-style calls would show up as "2,5". If the locale is not installed the call changes
  // nothing and the expectations below still hold.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  ChartWriterFixture f;
  f.put("A1", "3");
  f.put("A2", "2.5");
  f.put("A3", "0.00001");
  f.put("A4", "text");
  f.put("B1", "3");
  f.put("B2", "2.5");
  f.put("B3", "0.00001");
  ChartSeries numbers = writerSeries("Data!A1:A4", "Data!B1:B3");
  numbers.values = "Data!A1:A4";
  numbers.categories = "";
  ChartSeries labels = writerSeries("Data!A1:A3");
  // The series name is taken from a cell that holds a number. It is still cached as a string,
  // "2.5", because a series title uses a string reference.
  labels.titleReference = "Data!B2";
  WorkbookChart chart = writerChart(ChartKind::line, {numbers, labels});
  f.write(chart);
  // Restored before the first assertion, since a failing ASSERT leaves the test at once and would
  // pass the German locale on to the tests after it.
  std::setlocale(LC_NUMERIC, saved.c_str());
  const XmlDocument document = f.document();
  const std::vector<pugi::xml_node> series =
      childElements(path(document.root(), {"chart", "plotArea", "lineChart"}), "ser");
  ASSERT_EQ(series.size(), 2u);
  const pugi::xml_node cache = path(series[0], {"val", "numRef", "numCache"});
  // The count covers all four cells of the range, while the text in A4 gets no point. A reader
  // sees a gap at index 3 and the other points keep their places.
  EXPECT_EQ(chartChildVal(cache, "ptCount"), "4");
  std::vector<std::string> texts;
  std::vector<std::string> indexes;
  for (pugi::xml_node pt : childElements(cache, "pt")) {
    texts.emplace_back(firstChildElement(pt, "v").text().get());
    indexes.push_back(*xmlAttributeString("idx", pt));
  }
  // Whole numbers are written with a fraction, 3 as "3.0", and small ones in exponent form,
  // 0.00001 as "1e-05".
  EXPECT_EQ(texts, (std::vector<std::string>{"3.0", "2.5", "1e-05"}));
  EXPECT_EQ(indexes, (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(std::string(path(series[1], {"tx", "strRef", "strCache", "pt", "v"}).text().get()), "2.5");
  // A line series takes its colour on the line; a new line series has no markers.
  EXPECT_EQ(chartChildVal(path(series[1], {"spPr", "ln", "solidFill"}), "srgbClr"), "3D73B9");
  EXPECT_EQ(chartChildVal(path(series[1], {"marker"}), "symbol"), "none");
}

// Points kept beside the tree are written exactly as the tree would write them: numbers, an
// empty text, plain and non-ASCII texts, and (through the tree) texts with characters to escape;
// a cache written twice holds its second points once.
TEST(ChartPartWriter, CachePointsKeptAsTextWriteAsTheTreeWould) {
  // The blank in the middle checks that points after a gap keep their own index. The label list
  // mixes texts with a truth value, an error and a number, all of which have to come out as label
  // text.
  const std::vector<Value> numbers{Value::number(3), Value::number(2.5), Value::blank(), Value::number(1e-05)};
  const std::vector<Value> labels{Value::text("Q1"), Value::text(""), Value::text("\xC3\x9C" "ber"), Value::boolean(true),
                                  Value::error("#N/A"), Value::number(7)};
  const std::vector<Value> escaped{Value::text("a&b"), Value::text("x<y"), Value::text("tab\there")};
  const char* shell = R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart"><c:ser/></c:chartSpace>)";
  for (const auto& [values, numeric] : std::vector<std::pair<std::vector<Value>, bool>>{
           {numbers, true}, {labels, false}, {escaped, false}}) {
    // The reference result: without a texts argument the points become ordinary nodes of the tree,
    // and serializing that tree gives the bytes to match.
    XmlDocument tree = savetest::parse(shell);
    writeChartDataReference(firstChildElement(tree.root(), "ser"), "cat", "Data!A1:A9", values, numeric, std::nullopt);
    XmlDocument kept = savetest::parse(shell);
    ChartCacheTexts texts;
    const pugi::xml_node ser = firstChildElement(kept.root(), "ser");
    // The first write leaves a single point of 99 beside the tree. The second, on the same series
    // and the same store, must replace it; a leftover 99 or a doubled cache would make the output
    // differ from the tree's.
    writeChartDataReference(ser, "cat", "Data!A1:A9", std::vector<Value>{Value::number(99)}, numeric, std::nullopt,
                            &texts);
    writeChartDataReference(ser, "cat", "Data!A1:A9", values, numeric, std::nullopt, &texts);
    std::string written;
    // The output arrives in pieces, and the callback returns true to ask for the next one. Joined
    // together they must equal the serialized tree byte for byte.
    ASSERT_TRUE(texts.write(kept.document(), [&](std::string_view piece) {
      written += piece;
      return true;
    }));
    EXPECT_EQ(written, serializeDocument(tree.document()));
  }
}

TEST(ChartPartWriter, InternalErrorsAreNeverCached) {
  ChartWriterFixture f;
  // The part is built to make reuse visible: a series index of 4 rather than 0, axis ids 50 and
  // 60, and a cached 7 that no cell of the workbook could produce.
  f.putPart(R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart"><c:chart><c:plotArea>)"
            R"(<c:barChart><c:barDir val="col"/><c:ser><c:idx val="4"/><c:order val="0"/><c:val><c:numRef>)"
            R"(<c:f>Data!A1:A2</c:f><c:numCache><c:ptCount val="2"/><c:pt idx="0"><c:v>7</c:v></c:pt></c:numCache>)"
            R"(</c:numRef></c:val></c:ser><c:axId val="50"/><c:axId val="60"/></c:barChart><c:catAx><c:axId val="50"/>)"
            R"(<c:crossAx val="60"/></c:catAx><c:valAx><c:axId val="60"/><c:crossAx val="50"/></c:valAx>)"
            R"(</c:plotArea></c:chart></c:chartSpace>)");
  // The two cells refer to each other, so neither has a value and the engine has only an error to
  // offer for them.
  f.put("A1", "=A2");
  f.put("A2", "=A1");
  const WorkbookChart source = f.reread();
  ASSERT_FALSE(source.unsupported) << *source.unsupported;
  WorkbookChart chart = source;
  chart.series[0].values = "Data!A1:A2";
  ChartSeries added = writerSeries("Data!B1:B2");
  chart.series.push_back(added);
  // A series with a plot kind of its own on the secondary axis cannot join the bar plot. It needs
  // a second plot element and a second pair of axes.
  chart.series[1].plotKind = ChartKind::line;
  chart.series[1].secondaryAxis = true;
  chart.series[1].categories = chart.series[0].categories;
  f.write(chart, &source);
  const XmlDocument document = f.document();
  const pugi::xml_node plotArea = path(document.root(), {"chart", "plotArea"});
  // The circular cells' cache stays as it was; the formula is written.
  const pugi::xml_node kept = path(plotArea, {"barChart", "ser", "val", "numRef"});
  EXPECT_EQ(std::string(path(kept, {"numCache", "pt", "v"}).text().get()), "7");
  // The new series takes the next index after 4 and its place; the secondary line plot stands
  // after the bars and before the axes, on new axes 10 and 11 beside the kept 50 and 60.
  EXPECT_EQ(childNames(plotArea), (std::vector<std::string>{"barChart", "lineChart", "catAx", "catAx", "valAx", "valAx"}));
  const pugi::xml_node line = firstChildElement(plotArea, "lineChart");
  EXPECT_EQ(chartChildVal(path(line, {"ser"}), "idx"), "5");
  EXPECT_EQ(chartChildVal(path(line, {"ser"}), "order"), "1");
  EXPECT_EQ(plotAxisIDs({line}), (std::vector<std::string>{"10", "11"}));
  EXPECT_EQ(plotAxisIDs({firstChildElement(plotArea, "barChart")}), (std::vector<std::string>{"50", "60"}));
  const std::vector<pugi::xml_node> valueAxes = childElements(plotArea, "valAx");
  ASSERT_EQ(valueAxes.size(), 2u);
  // The secondary value axis stands at the right and crosses at the maximum, which puts it
  // opposite the first. Its category axis has to exist for the pair to be complete but is marked
  // deleted, so the labels are not drawn twice.
  EXPECT_EQ(chartChildVal(valueAxes[1], "axPos"), "r");
  EXPECT_EQ(chartChildVal(valueAxes[1], "crosses"), "max");
  EXPECT_EQ(chartChildVal(childElements(plotArea, "catAx")[1], "delete"), "1");
  EXPECT_EQ(chartChildVal(childElements(plotArea, "catAx")[1], "axId"), "10");
  // And the result reads back with its secondary series.
  const WorkbookChart back = f.reread();
  ASSERT_EQ(back.series.size(), 2u);
  EXPECT_EQ(back.series[1].secondaryAxis, true);
  EXPECT_FALSE(back.unsupported) << *back.unsupported;
}

TEST(ChartPartWriter, NoMoreThan100000PointsAreCached) {
  ChartWriterFixture f;
  // The limit holds for the chart as a whole, not for a series: the first 60000 points fit, and
  // 60000 more would make 120000. The second series then loses its whole cache instead of getting
  // the remaining 40000, and its formula is still written so that the data can be found.
  WorkbookChart chart = writerChart(ChartKind::line, {writerSeries("Data!C1:C60000"), writerSeries("Data!D1:D60000")});
  f.write(chart);
  const XmlDocument document = f.document();
  const std::vector<pugi::xml_node> series =
      childElements(path(document.root(), {"chart", "plotArea", "lineChart"}), "ser");
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(chartChildVal(path(series[0], {"val", "numRef", "numCache"}), "ptCount"), "60000");
  EXPECT_EQ(std::string(path(series[1], {"val", "numRef", "f"}).text().get()), "Data!D1:D60000");
  EXPECT_FALSE(path(series[1], {"val", "numRef", "numCache"}));
}

TEST(ChartPartWriter, SolidFillsStandInTheirSchemaPlace) {
  // Works on a bare tree without a fixture, because placing a fill needs neither a workbook nor a
  // file.
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("c:chartSpace");
  root.append_attribute("xmlns:c").set_value(kChartNamespace);
  root.append_attribute("xmlns:a").set_value(kDrawingMLNamespace);
  pugi::xml_node dashed = root.append_child("c:spPr");
  pugi::xml_node outline = dashed.append_child("a:ln");
  outline.append_child("a:prstDash");
  outline.append_child("a:round");
  outline.append_child("a:tailEnd");
  // The true argument colours the outline instead of the shape itself. The fill must go before the
  // dash, join and arrow elements already there; appended at the end it would break the schema
  // order. Opacity 0.5 becomes alpha 50000, as DrawingML counts 100000 as opaque.
  writeShapeSolidColor(dashed, "#c27d24", true, 0.5);
  EXPECT_EQ(childNames(outline), (std::vector<std::string>{"solidFill", "prstDash", "round", "tailEnd"}));
  EXPECT_EQ(chartChildVal(firstChildElement(outline, "solidFill"), "srgbClr"), "C27D24");
  EXPECT_EQ(chartChildVal(path(outline, {"solidFill", "srgbClr"}), "alpha"), "50000");

  pugi::xml_node effects = root.append_child("c:spPr");
  effects.append_child("a:prstGeom");
  effects.append_child("a:effectLst");
  effects.append_child("a:extLst");
  // For the shape itself the fill belongs after the geometry and before the effects. Full opacity
  // is written by leaving alpha out.
  writeShapeSolidColor(effects, "#112233", false, 1.0);
  EXPECT_EQ(childNames(effects), (std::vector<std::string>{"prstGeom", "solidFill", "effectLst", "extLst"}));
  EXPECT_FALSE(path(effects, {"solidFill", "srgbClr", "alpha"}));

  pugi::xml_node withLine = root.append_child("c:spPr");
  withLine.append_child("a:gradFill");
  withLine.append_child("a:ln");
  withLine.append_child("a:effectLst");
  // A shape has one fill, so the gradient is removed rather than kept beside the new colour, and
  // the outline stays behind it untouched.
  writeShapeSolidColor(withLine, "#112233", false, 1.0);
  EXPECT_EQ(childNames(withLine), (std::vector<std::string>{"solidFill", "ln", "effectLst"}));
}

// A chart part with one column plot up to its first series' idx.
constexpr const char* kWriterBarPartHead =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><c:chart>)"
    R"(<c:plotArea><c:layout/><c:barChart><c:barDir val="col"/><c:grouping val="clustered"/><c:ser><c:idx val="0"/>)";

TEST(ChartPartWriter, UnchangedChartsKeepTheirBytesAndChangesReadBack) {
  ChartWriterFixture f;
  f.put("A1", "1");
  f.put("A2", "2");
  f.put("B1", "x");
  f.put("B2", "y");
  // The caches agree with the cells in value but not in spelling: the part says "1" where this
  // writer would put "1.0". The gap width of 219 and the axis ids 7 and 8 also differ from the
  // writer's defaults, so a part built anew would be noticed.
  f.putPart(std::string(kWriterBarPartHead) +
      R"(<c:order val="0"/><c:tx><c:v>First</c:v></c:tx><c:spPr><a:solidFill><a:srgbClr val="4472C4"/></a:solidFill></c:spPr>)"
      R"(<c:cat><c:strRef><c:f>Data!$B$1:$B$2</c:f><c:strCache><c:ptCount val="2"/><c:pt idx="0"><c:v>x</c:v></c:pt>)"
      R"(<c:pt idx="1"><c:v>y</c:v></c:pt></c:strCache></c:strRef></c:cat><c:val><c:numRef><c:f>Data!$A$1:$A$2</c:f>)"
      R"(<c:numCache><c:formatCode>General</c:formatCode><c:ptCount val="2"/><c:pt idx="0"><c:v>1</c:v></c:pt>)"
      R"(<c:pt idx="1"><c:v>2</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser><c:gapWidth val="219"/>)"
      R"(<c:axId val="7"/><c:axId val="8"/></c:barChart><c:catAx><c:axId val="7"/><c:scaling><c:orientation val="minMax"/>)"
      R"(</c:scaling><c:delete val="0"/><c:axPos val="b"/><c:crossAx val="8"/></c:catAx><c:valAx><c:axId val="8"/>)"
      R"(<c:scaling><c:orientation val="minMax"/></c:scaling><c:delete val="0"/><c:axPos val="l"/><c:crossAx val="7"/>)"
      R"(</c:valAx></c:plotArea><c:legend><c:legendPos val="r"/></c:legend><c:plotVisOnly val="1"/></c:chart></c:chartSpace>)");
  const std::string original = f.bytes();
  const WorkbookChart source = f.reread();
  ASSERT_FALSE(source.unsupported) << *source.unsupported;
  // Even with a refresh asked for, equal values must count as unchanged; comparing texts would see
  // "1" against "1.0" and rewrite the part.
  EXPECT_FALSE(f.write(source, &source, true));
  EXPECT_EQ(f.bytes(), original);

  // One cell goes from 2 to 5, so the second point becomes "5.0". The chart itself is the same,
  // which makes the refresh flag the reason for this write, and the gap width has to survive it.
  f.put("A2", "5");
  EXPECT_TRUE(f.write(source, &source, true));
  EXPECT_NE(f.bytes(), original);
  const XmlDocument edited = f.document();
  const std::vector<pugi::xml_node> points =
      childElements(path(edited.root(), {"chart", "plotArea", "barChart", "ser", "val", "numRef", "numCache"}), "pt");
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(std::string(firstChildElement(points[1], "v").text().get()), "5.0");
  EXPECT_EQ(chartChildVal(path(edited.root(), {"chart", "plotArea", "barChart"}), "gapWidth"), "219");

  // Starts from the chart as read and changes several optional settings at once, so that one round
  // trip covers the title, colour, trend line, error bars, axis and data labels.
  WorkbookChart changed = source;
  changed.title = "Quarterly";
  changed.series[0].color = "#AA0000";
  changed.series[0].trendline = ChartTrendline{};
  changed.series[0].trendline->type = "movingAvg";
  changed.series[0].trendline->period = 3;
  changed.series[0].errorBars = std::vector<ChartErrorBars>{ChartErrorBars{}};
  changed.valueAxis->majorUnit = 5;
  changed.valueAxis->title = "Units";
  changed.dataLabels = ChartDataLabels{};
  changed.dataLabels->value = true;
  changed.dataLabels->position = "outEnd";
  EXPECT_TRUE(f.write(changed, &source));
  WorkbookChart back = f.reread();
  // The id is levelled first so that the comparison can cover all the other members at once.
  back.id = changed.id;
  EXPECT_EQ(back, changed);
  const XmlDocument document = f.document();
  const pugi::xml_node ser = path(document.root(), {"chart", "plotArea", "barChart", "ser"});
  // The trend line and error bars have to stand between the shape properties and the data. The
  // data labels were set on the chart, not on this series, so no label element appears here.
  EXPECT_EQ(childNames(ser), (std::vector<std::string>{"idx", "order", "tx", "spPr", "trendline", "errBars", "cat", "val"}));
  EXPECT_EQ(chartChildVal(path(ser, {"trendline"}), "period"), "3");
  // A moving average has a period but no polynomial order, so that element must be left out.
  EXPECT_FALSE(path(ser, {"trendline", "order"}));
  EXPECT_EQ(chartChildVal(path(ser, {"trendline"}), "forward"), "0.0");
  EXPECT_EQ(chartChildVal(path(document.root(), {"chart", "plotArea", "valAx"}), "majorUnit"), "5.0");

  // A chart kept read-only is never written.
  WorkbookChart kept = changed;
  // The title is changed as well, so a false result can only come from the unsupported mark and
  // not from the chart being equal to its source.
  kept.unsupported = "kept";
  kept.title = "Other";
  const std::string before = f.bytes();
  EXPECT_FALSE(f.write(kept, &source));
  EXPECT_EQ(f.bytes(), before);

  // Restructuring a chart read with extension lists stops the save with the sentence.
  WorkbookChart restricted = source;
  // Both charts carry the restriction, and the kind is the one thing that differs. Turning columns
  // into lines means rebuilding the plot, which could not carry the extension data along, so the
  // writer throws instead.
  restricted.structureRestriction = kChartExtensionRestriction;
  WorkbookChart relined = restricted;
  relined.kind = ChartKind::line;
  try {
    f.write(relined, &restricted);
    // Reached only when the write returns normally; without it the test would pass although
    // nothing was thrown.
    ADD_FAILURE() << "the save went on";
  } catch (const PackageWriteError& error) {
    EXPECT_EQ(error.error().message, chart_messages::kExtensions);
  }
}

// A series without a name shows its default one and keeps having none: refreshing its caches
// after a cell edit, or rebuilding it for another kind, writes no name into it; its id
// extension stays as written through both.
TEST(ChartPartWriter, SeriesWithoutNameAndWithIdsStaysSo) {
  ChartWriterFixture f;
  f.put("A1", "1");
  f.put("A2", "2");
  f.putPart(std::string(kWriterBarPartHead) +
      R"(<c:order val="0"/><c:val><c:numRef><c:f>Data!$A$1:$A$2</c:f>)"
      R"(<c:numCache><c:formatCode>General</c:formatCode><c:ptCount val="2"/><c:pt idx="0"><c:v>1</c:v></c:pt>)"
      R"(<c:pt idx="1"><c:v>2</c:v></c:pt></c:numCache></c:numRef></c:val><c:extLst><c:ext uri="{C3380CC4-5D6E-409C-BE32-E72D297353CC}" )"
      R"(xmlns:c16="http://schemas.microsoft.com/office/drawing/2014/chart"><c16:uniqueId val="{00000000-0001}"/></c:ext></c:extLst></c:ser>)"
      R"(<c:axId val="7"/><c:axId val="8"/></c:barChart><c:catAx><c:axId val="7"/><c:delete val="0"/><c:crossAx val="8"/></c:catAx>)"
      R"(<c:valAx><c:axId val="8"/><c:crossAx val="7"/></c:valAx></c:plotArea><c:plotVisOnly val="1"/></c:chart></c:chartSpace>)");
  const WorkbookChart source = f.readKeptThroughARefresh();
  ASSERT_EQ(source.series.size(), 1u);
  // The reader makes this name up for display. The writer has to tell it from a name that was
  // really set, or the next save would turn it into a tx element.
  EXPECT_EQ(source.series[0].name, "Series 1");

  f.put("A2", "5");
  EXPECT_TRUE(f.write(source, &source, true));
  const XmlDocument refreshed = f.document();
  pugi::xml_node ser = path(refreshed.root(), {"chart", "plotArea", "barChart", "ser"});
  EXPECT_EQ(childNames(ser), (std::vector<std::string>{"idx", "order", "val", "extLst"}));

  // Changing the kind moves the series out of the bar plot into a new line plot, so the missing
  // name and the id extension have to be carried over and cannot simply be left in place.
  WorkbookChart lines = source;
  lines.kind = ChartKind::line;
  EXPECT_TRUE(f.write(lines, &source));
  const XmlDocument relined = f.document();
  ser = path(relined.root(), {"chart", "plotArea", "lineChart", "ser"});
  ASSERT_TRUE(ser);
  EXPECT_FALSE(firstChildElement(ser, "tx"));
  EXPECT_EQ(std::string(path(ser, {"extLst", "ext"}).first_child().attribute("val").value()), "{00000000-0001}");
  EXPECT_FALSE(f.reread().unsupported);
}

// A scatter chart of markers only is saved with outlines without fill (other programs draw a
// line wherever the outline has one) and markers in the series' colour; read back, its series
// show only their markers, in that colour.
TEST(ChartPartWriter, MarkersOnlyScatterIsSavedWithoutLines) {
  ChartWriterFixture f;
  f.put("A1", "1");
  f.put("A2", "2");
  f.put("B1", "3");
  f.put("B2", "4");
  ChartSeries series = writerSeries("Data!$B$1:$B$2", "Data!$A$1:$A$2");
  series.color = "#AA3300";
  WorkbookChart scatter = writerChart(ChartKind::scatter, {series});
  // Switches the lines off for the whole chart. In the part this has to be said on the series'
  // outline, and the colour, which has no line to go on, moves to the marker.
  scatter.scatterLines = false;
  ASSERT_TRUE(f.write(scatter));
  const XmlDocument document = f.document();
  const pugi::xml_node ser = path(document.root(), {"chart", "plotArea", "scatterChart", "ser"});
  EXPECT_TRUE(path(ser, {"spPr", "ln", "noFill"}));
  EXPECT_FALSE(path(ser, {"spPr", "ln", "solidFill"}));
  EXPECT_EQ(childNames(path(ser, {"marker"})), (std::vector<std::string>{"symbol", "size", "spPr"}));
  EXPECT_EQ(chartChildVal(path(ser, {"marker", "spPr", "solidFill"}), "srgbClr"), "AA3300");
  const WorkbookChart back = f.reread();
  ASSERT_EQ(back.series.size(), 1u);
  // The reader works this out from the outline without fill, so one setting of the chart comes
  // back as a mark on the series too.
  EXPECT_EQ(back.series[0].lineHidden, true);
  EXPECT_EQ(back.series[0].color, "#AA3300");
  EXPECT_EQ(back.scatterLines, false);

  // With lines the outline carries the colour again.
  WorkbookChart lines = back;
  lines.scatterLines = true;
  // After the read the series has a hidden mark of its own, so turning on the chart's lines alone
  // would still leave this series saying that its line is hidden.
  lines.series[0].lineHidden.reset();
  ASSERT_TRUE(f.write(lines, &back));
  const XmlDocument relined = f.document();
  const pugi::xml_node again = path(relined.root(), {"chart", "plotArea", "scatterChart", "ser"});
  EXPECT_EQ(chartChildVal(path(again, {"spPr", "ln", "solidFill"}), "srgbClr"), "AA3300");
  EXPECT_FALSE(path(again, {"spPr", "ln", "noFill"}));
  EXPECT_FALSE(f.reread().series[0].lineHidden);
}

// A pie series written without idx or order is known by its position: its caches refresh in
// place without gaining either, and a changed colour patches the same element.
TEST(ChartPartWriter, APieSeriesWithoutIndexIsPatchedInPlace) {
  ChartWriterFixture f;
  f.put("A1", "1");
  f.put("A2", "2");
  // The series has neither idx nor order, and the pie has no axes, so there is no number in the
  // part by which to find the series again.
  f.putPart(
      R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><c:chart>)"
      R"(<c:plotArea><c:pieChart><c:varyColors val="1"/><c:ser><c:tx><c:v>Share</c:v></c:tx><c:val><c:numRef><c:f>Data!$A$1:$A$2</c:f>)"
      R"(<c:numCache><c:formatCode>General</c:formatCode><c:ptCount val="2"/><c:pt idx="0"><c:v>1</c:v></c:pt>)"
      R"(<c:pt idx="1"><c:v>2</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser></c:pieChart></c:plotArea></c:chart></c:chartSpace>)");
  const WorkbookChart source = f.readKeptThroughARefresh();
  ASSERT_FALSE(source.unsupported);
  f.put("A2", "7");
  EXPECT_TRUE(f.write(source, &source, true));
  const XmlDocument refreshed = f.document();
  const pugi::xml_node ser = path(refreshed.root(), {"chart", "plotArea", "pieChart", "ser"});
  EXPECT_EQ(childNames(ser), (std::vector<std::string>{"tx", "val"}));
  WorkbookChart recoloured = source;
  recoloured.series[0].color = "#123456";
  EXPECT_TRUE(f.write(recoloured, &source));
  const XmlDocument patched = f.document();
  // A series that was not recognised would be added as a new one, and there would be two.
  EXPECT_EQ(childElements(path(patched.root(), {"chart", "plotArea", "pieChart"}), "ser").size(), 1u);
  EXPECT_EQ(f.reread().series[0].color, "#123456");
}

TEST(ChartPartWriter, AxisIdsAndKinds) {
  // With 10 and 12 taken, the first free id is 11. The call also adds its result to the set;
  // otherwise the second call would give 11 again instead of 13.
  std::set<std::int64_t> used{10, 12};
  EXPECT_EQ(nextFreeAxisID(used), 11);
  EXPECT_EQ(nextFreeAxisID(used), 13);

  ChartWriterFixture f;
  f.put("A1", "1");
  WorkbookChart scatter = writerChart(ChartKind::scatter, {writerSeries("Data!A1:A1", "Data!A1:A1")});
  f.write(scatter);
  const XmlDocument scatterDocument = f.document();  // the nodes below live in it
  const std::vector<pugi::xml_node> axes = childElements(path(scatterDocument.root(), {"chart", "plotArea"}), "valAx");
  // Both axes of a scatter chart are value axes, and the X axis comes first, at the bottom.
  ASSERT_EQ(axes.size(), 2u);
  EXPECT_EQ(chartChildVal(axes[0], "axPos"), "b");
  EXPECT_EQ(chartChildVal(axes[1], "axPos"), "l");

  const WorkbookChart written = f.reread();
  WorkbookChart pie = written;
  pie.kind = ChartKind::pie;
  // The chart turns from one with axes into one without. The old axes and the plot's references to
  // them must both go, since an axId without its axis would point nowhere.
  pie.series[0].categories.clear();
  f.write(pie, &written);
  const XmlDocument document = f.document();
  const pugi::xml_node plotArea = path(document.root(), {"chart", "plotArea"});
  EXPECT_TRUE(chartAxisElements(plotArea).empty());
  EXPECT_TRUE(childElements(firstChildElement(plotArea, "pieChart"), "axId").empty());
  // Pie slices are coloured one by one, so the part gets a data point element for the single value
  // in the range.
  EXPECT_EQ(childElements(path(plotArea, {"pieChart", "ser"}), "dPt").size(), 1u);

  // An axis id that is not a number: the axis is replaced by one with a new id, keeping its title.
  ChartWriterFixture g;
  g.put("A1", "1");
  // The id "0x10" is used consistently by the plot, the category axis and the value axis' crossAx,
  // so replacing it means changing all three places. The id 2 is a plain number and can stay.
  g.putPart(R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" )"
            R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><c:chart><c:plotArea><c:barChart>)"
            R"(<c:barDir val="col"/><c:ser><c:idx val="0"/><c:order val="0"/><c:val><c:numRef><c:f>Data!A1</c:f>)"
            R"(</c:numRef></c:val></c:ser><c:axId val="0x10"/><c:axId val="2"/></c:barChart><c:catAx><c:axId val="0x10"/>)"
            R"(<c:title><c:tx><c:rich><a:p><a:r><a:t>Years</a:t></a:r></a:p></c:rich></c:tx></c:title>)"
            R"(<c:crossAx val="2"/></c:catAx><c:valAx><c:axId val="2"/><c:crossAx val="0x10"/></c:valAx>)"
            R"(</c:plotArea></c:chart></c:chartSpace>)");
  const WorkbookChart hostile = g.reread();
  ASSERT_FALSE(hostile.unsupported) << *hostile.unsupported;
  WorkbookChart retitled = hostile;
  retitled.title = "Renamed";
  g.write(retitled, &hostile);
  const XmlDocument replaced = g.document();
  const pugi::xml_node replacedArea = path(replaced.root(), {"chart", "plotArea"});
  EXPECT_EQ(axisElementIDs(chartAxisElements(replacedArea)), (std::vector<std::string>{"10", "2"}));
  EXPECT_EQ(plotAxisIDs({firstChildElement(replacedArea, "barChart")}), (std::vector<std::string>{"10", "2"}));
  EXPECT_EQ(chartTitleText(path(replacedArea, {"catAx", "title"})), "Years");
  // The value axis itself is kept, but its crossAx has to follow the replaced axis from "0x10" to
  // 10.
  EXPECT_EQ(chartChildVal(firstChildElement(replacedArea, "valAx"), "crossAx"), "10");

  ChartWriterFixture h;
  h.put("A1", "1");
  WorkbookChart bars = writerChart(ChartKind::bar, {writerSeries("Data!A1:A1")});
  // Horizontal bars keep the same two axis elements and swap their positions: categories go to the
  // left and values to the bottom. The value axis also gets no major gridlines, unlike that of a
  // new column chart.
  bars.horizontalBars = true;
  h.write(bars);
  const XmlDocument horizontal = h.document();
  const pugi::xml_node area = path(horizontal.root(), {"chart", "plotArea"});
  EXPECT_EQ(chartChildVal(firstChildElement(area, "catAx"), "axPos"), "l");
  EXPECT_EQ(chartChildVal(firstChildElement(area, "valAx"), "axPos"), "b");
  EXPECT_FALSE(firstChildElement(firstChildElement(area, "valAx"), "majorGridlines"));
}

}  // namespace
}  // namespace tarnell::charts
