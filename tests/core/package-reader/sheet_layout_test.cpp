// Sheet views, format defaults, columns, rows, merges, panes and the used extent at import,
// and the workbook's defined names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package_builder.h"
#include "package-reader/ExcelImport.h"
#include "heavy_test.h"

namespace tarnell {
namespace {

using packagetest::minimalPackage;
using packagetest::Package;

// Builds a worksheet part around a sheetData element. What stands ahead of the cells (views,
// format defaults, columns) goes in `before`, and what follows them, such as merges, goes in
// `after`, so each test keeps the element order of a real worksheet.
std::string layoutSheetXml(const std::string& before, const std::string& rows = "", const std::string& after = "") {
  return std::string("<worksheet xmlns=\"") + packagetest::kMainNamespace + "\">" + before + "<sheetData>" + rows +
         "</sheetData>" + after + "</worksheet>";
}

// Swaps the given XML in as the first worksheet of a minimal package and runs the whole workbook
// import on it. A refused import throws, which fails the test with the importer's message. The
// sheet comes back as a copy, so it outlives the outcome it was read from.
Sheet importedSheet(const std::string& xml) {
  Package package = minimalPackage();
  package.set("xl/worksheets/sheet1.xml", xml);
  ImportOutcome outcome = importExcelWorkbook(package.bytes());
  if (!outcome) throw std::runtime_error("import failed: " + outcome.error().error.message);
  return outcome->sheets[0];
}

TEST(SheetLayout, ViewFlagsAndFormatDefaults) {
  const Sheet plain = importedSheet(layoutSheetXml(""));
  EXPECT_FALSE(plain.rightToLeft.has_value());
  EXPECT_FALSE(plain.showGridLines.has_value());
  // Heights are read in points and kept in pixels at 4/3 pixel per point: 20 is the 15 point
  // default.
  EXPECT_DOUBLE_EQ(*plain.defaultRowHeight, 20.0);
  // Widths are read in characters and kept as 7 pixels per character plus 5. The default of 8.43
  // gives 59.01 + 5 = 64.01, compared with a tolerance because the product is not exact in binary.
  EXPECT_NEAR(*plain.defaultColumnWidth, 64.01, 1e-9);
  EXPECT_FALSE(plain.frozenFirstRow);
  EXPECT_FALSE(plain.frozenRowCount.has_value());
  EXPECT_FALSE(plain.merges.has_value());
  EXPECT_TRUE(plain.widths->empty());
  EXPECT_TRUE(plain.columnStyles.has_value());
  EXPECT_FALSE(plain.rowStyles.has_value());
  // An empty sheet still gets 10,000 rows and 52 columns. These are the smallest counts, and the
  // extent tests below show when they grow.
  EXPECT_EQ(plain.rowCount, 10'000);
  EXPECT_EQ(plain.columnCount, 52);

  const Sheet set = importedSheet(layoutSheetXml(
      "<sheetViews><sheetView showGridLines=\"FALSE\" rightToLeft=\"TRUE\"/></sheetViews>"
      "<sheetFormatPr defaultRowHeight=\"12.75\" defaultColWidth=\"wide\"/>"));
  EXPECT_EQ(set.showGridLines, true);  // only "0" and "false" turn the grid off
  EXPECT_EQ(set.rightToLeft, false);   // only "1" and "true" turn it on
  // 12.75 points times 4/3 is 17 pixels.
  EXPECT_DOUBLE_EQ(*set.defaultRowHeight, 17.0);
  // A default width that cannot be read leaves the field unset, whereas a missing attribute gives
  // the 64.01 checked above.
  EXPECT_FALSE(set.defaultColumnWidth.has_value());

  const Sheet off = importedSheet(layoutSheetXml("<sheetViews><sheetView showGridLines=\"0\" rightToLeft=\"1\"/></sheetViews>"));
  EXPECT_EQ(off.showGridLines, false);
  EXPECT_EQ(off.rightToLeft, true);
}

TEST(SheetLayout, ColumnsGiveWidthsHiddenColumnsAndStyles) {
  const Sheet sheet = importedSheet(layoutSheetXml(
      "<cols><col min=\"2\" max=\"3\" width=\"10\"/><col min=\"4\" max=\"4\" width=\"400\" hidden=\"true\"/>"
      "<col min=\"5\" max=\"5\" width=\"0\" hidden=\"1\"/><col min=\"6\" max=\"6\" width=\"-2\" hidden=\"0\"/>"
      "<col min=\"7\" max=\"7\" width=\"3\" hidden=\"false\"/>"
      "<col min=\"9\" max=\"8\" width=\"3\"/><col min=\"1\" max=\"16385\" width=\"3\"/><col max=\"2\" width=\"3\"/>"
      "<col min=\"3\" max=\"3\" width=\"20\"/></cols>"));
  // Keys are zero-based column indexes held as text. Width 10 gives 10 * 7 + 5 = 75. Column 3 is
  // named twice and the later 20 wins with 145, 400 would give 2805 and is capped at 2000, and 3
  // gives 26 for column 7. Zero and negative widths give no entry. The reversed range, the range
  // past column 16,384 and the element without min are dropped whole, so there is no key "0".
  const IndexMap<double> expected{{"1", 75.0}, {"2", 145.0}, {"3", 2000.0}, {"6", 26.0}};
  EXPECT_EQ(*sheet.widths, expected);
  // Column 5 is hidden although its width of 0 is not stored, so the two facts are read
  // independently. Both "true" and "1" hide; "false" and "0" do not.
  EXPECT_EQ(*sheet.hiddenColumns, (std::vector<std::int64_t>{3, 4}));
  EXPECT_TRUE(sheet.hiddenRows->empty());
  EXPECT_TRUE(sheet.heights->empty());
}

TARNELL_HEAVY_TEST(SheetLayout, ManyFullWidthColumnElementsStayProportional) {
  // 60,000 elements each covering all 16,384 columns: a billion column writes if each element
  // were expanded; the later element wins and each column is hidden once.
  std::string cols = "<cols>";
  // The widths cycle from 1 to 7, so the value that survives shows which element was applied last.
  for (int i = 0; i < 60'000; ++i)
    cols += "<col min=\"1\" max=\"16384\" width=\"" + std::to_string(i % 7 + 1) + "\" hidden=\"1\" style=\"0\"/>";
  cols += "<col min=\"2\" max=\"2\" width=\"10\"/></cols>";
  const Sheet sheet = importedSheet(layoutSheetXml(cols));
  ASSERT_EQ(sheet.widths->size(), 16'384u);
  // 59,999 % 7 is 2, so the last full-width element has width 3 and the expected value is 3 * 7 +
  // 5 = 26.
  EXPECT_EQ(sheet.widths->at("0"), 7.0 * (59'999 % 7 + 1) + 5.0);
  // The narrow element after the loop overrides column 2 alone. It has no hidden attribute, yet
  // the column stays in the hidden list, as the count of 16,384 below shows.
  EXPECT_EQ(sheet.widths->at("1"), 75.0);
  EXPECT_EQ(sheet.hiddenColumns->size(), 16'384u);
  EXPECT_EQ(sheet.hiddenColumns->front(), 0);
  EXPECT_EQ(sheet.hiddenColumns->back(), 16'383);
  EXPECT_EQ(sheet.columnStyles->size(), 16'384u);
}

TEST(SheetLayout, RowsGiveHeightsHiddenRowsAndStyles) {
  const Sheet sheet = importedSheet(layoutSheetXml(
      "", "<row r=\"3\" ht=\"15\" hidden=\"1\"/><row r=\"4\" ht=\"0.3\"/><row r=\"5\" ht=\"3000\" s=\"0\"/>"
          "<row r=\"6\" ht=\"0\"/><row r=\"7\" ht=\"x\" hidden=\"TRUE\"/>"
          "<row r=\"100001\" ht=\"20\" hidden=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
  // 15 points become 20 pixels, 0.3 would be 0.4 and is raised to 1, and 3000 would be 4000 and is
  // capped at 2000. A height of 0 or "x" gives no entry, and row 100,001 lies past the last row
  // kept, so its height is dropped too.
  const IndexMap<double> expected{{"2", 20.0}, {"3", 1.0}, {"4", 2000.0}};
  EXPECT_EQ(*sheet.heights, expected);
  // Row 3 alone counts as hidden: "TRUE" in capitals does not hide row 7, and the row beyond the
  // limit adds nothing here.
  EXPECT_EQ(*sheet.hiddenRows, std::vector<std::int64_t>{2});
  ASSERT_TRUE(sheet.rowStyles.has_value());
  // Writing s="0" is enough to give row 5 a style entry. Rows without the attribute get none, and
  // a sheet where no row has it leaves `rowStyles` unset.
  EXPECT_EQ(sheet.rowStyles->size(), 1u);
  EXPECT_TRUE(sheet.rowStyles->count("4"));
  // The cells of a row beyond the limit are still read.
  EXPECT_TRUE(sheet.cells.contains(Address{0, 0}));
}

TEST(SheetLayout, MergesKeepTheRangesThatRead) {
  const Sheet sheet = importedSheet(
      layoutSheetXml("", "", "<mergeCells count=\"3\"><mergeCell ref=\"A1:B2\"/><mergeCell ref=\"B2:A1\"/><mergeCell/>"
                       "<mergeCell ref=\"C3\"/></mergeCells>"));
  ASSERT_TRUE(sheet.merges.has_value());
  // The reversed range and the element without a ref are passed over, and a lone C3 becomes a
  // range of one cell. C3 is the fourth element under a count of 3, so the elements present
  // decide, not the count attribute.
  EXPECT_EQ(*sheet.merges, (std::vector<MergeRange>{{{0, 0}, {1, 1}}, {{2, 2}, {2, 2}}}));
  // An empty mergeCells element gives an empty list, unlike a sheet without the element, whose
  // `merges` has no value.
  EXPECT_TRUE(importedSheet(layoutSheetXml("", "", "<mergeCells/>")).merges->empty());
}

TEST(SheetLayout, FrozenPanes) {
  struct Case {
    const char* pane;
    bool firstRow;
    // No value means the pane is not frozen. A frozen pane without a usable split gives 0 instead,
    // so callers must tell the two apart.
    std::optional<std::int64_t> rows;
    std::optional<std::int64_t> columns;
    std::int64_t rowCount;
  };
  // A split of 1.9 is cut to 1, a negative or unreadable one counts as 0, and larger ones are
  // clamped to 100,000 rows and 16,384 columns. The value 1e300 does not fit an integer, so the
  // clamp has to work before any conversion. The first-row flag is set where exactly one row is
  // frozen.
  const Case cases[] = {
      {"<pane state=\"frozen\" ySplit=\"1\" xSplit=\"2\"/>", true, 1, 2, 10'000},
      {"<pane state=\"frozenSplit\" ySplit=\"1.9\"/>", true, 1, 0, 10'000},
      {"<pane state=\"split\" ySplit=\"1\" xSplit=\"2\"/>", false, std::nullopt, std::nullopt, 10'000},
      {"<pane ySplit=\"1\"/>", false, std::nullopt, std::nullopt, 10'000},
      {"<pane state=\"frozen\" ySplit=\"250000\" xSplit=\"99999\"/>", false, 100'000, 16'384, 100'000},
      {"<pane state=\"frozen\" ySplit=\"nope\" xSplit=\"-4\"/>", false, 0, 0, 10'000},
      {"<pane state=\"frozen\" ySplit=\"1e300\"/>", false, 100'000, 0, 100'000},
  };
  for (const Case& c : cases) {
    const Sheet sheet = importedSheet(layoutSheetXml(std::string("<sheetViews><sheetView>") + c.pane + "</sheetView></sheetViews>"));
    EXPECT_EQ(sheet.frozenFirstRow, c.firstRow) << c.pane;
    EXPECT_EQ(sheet.frozenRowCount, c.rows) << c.pane;
    EXPECT_EQ(sheet.frozenColumnCount, c.columns) << c.pane;
    // Frozen rows count towards the sheet's extent: freezing 100,000 rows raises the count from
    // 10,000 to 100,000 though no cell is used.
    EXPECT_EQ(sheet.rowCount, c.rowCount) << c.pane;
  }
}

TEST(SheetLayout, RowAndColumnCountsFollowTheUsedExtent) {
  struct Case {
    const char* cell;
    std::int64_t rows;
    std::int64_t columns;
  };
  // Rows grow to the last used row plus 100, between 10,000 and 100,000: 9,950 gives 10,050.
  // Columns grow to the last used column without a margin, from a floor of 52: BZ is 2 * 26 + 26 =
  // 78, while AF, column 32, stays at 52.
  const Case cases[] = {
      {"AF40", 10'000, 52},
      {"A9950", 10'050, 52},
      {"BZ1", 10'000, 78},
      {"XFD100000", 100'000, 16'384},
  };
  for (const Case& c : cases) {
    // The row element carries no number, so the cell's own reference has to place it.
    const Sheet sheet = importedSheet(layoutSheetXml("", std::string("<row><c r=\"") + c.cell + "\"><v>1</v></c></row>"));
    EXPECT_EQ(sheet.rowCount, c.rows) << c.cell;
    EXPECT_EQ(sheet.columnCount, c.columns) << c.cell;
  }
}

// Imports a package whose workbook part is rebuilt with extra XML. The sheets are numbered rId1,
// rId2 and so on in the order given, which is also the order that localSheetId counts in.
Workbook importedWithNames(const std::string& workbookExtra, std::vector<std::string> sheets = {"A", "B", "C"}) {
  Package package = minimalPackage(sheets);
  std::vector<std::string> elements;
  for (std::size_t i = 0; i < sheets.size(); ++i)
    elements.push_back("name=\"" + sheets[i] + "\" r:id=\"rId" + std::to_string(i + 1) + "\"");
  std::string xml = packagetest::workbookXml(elements);
  // The extra XML goes in just before the closing tag, after the sheets element.
  xml.insert(xml.rfind("</workbook>"), workbookExtra);
  package.set("xl/workbook.xml", xml);
  ImportOutcome outcome = importExcelWorkbook(package.bytes());
  if (!outcome) throw std::runtime_error("import failed: " + outcome.error().error.message);
  return std::move(outcome).value();
}

TEST(DefinedNames, AreReadAsWrittenWithTheirScope) {
  const std::string names =
      "<definedNames>"
      "<definedName name=\"Local\" localSheetId=\"1\" hidden=\"true\" comment=\"note\">B!$A$1</definedName>"
      "<definedName name=\"PastEnd\" localSheetId=\"3\" hidden=\"0\">1</definedName>"
      "<definedName name=\"Negative\" localSheetId=\"-1\" hidden=\"TRUE\">2</definedName>"
      "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"+0\" hidden=\"1\">A!$A$1:$B$2</definedName>"
      "<definedName>_xlfn.SUM(1)</definedName>"
      "<definedName name=\"Local\">dup</definedName>"
      "</definedNames>";
  const Workbook workbook = importedWithNames(names);
  ASSERT_TRUE(workbook.names.has_value());
  const std::vector<DefinedName>& read = *workbook.names;
  // All six elements are kept, including the one without a name and the second "Local".
  ASSERT_EQ(read.size(), 6u);
  EXPECT_EQ(read[0].name, "Local");
  EXPECT_EQ(read[0].formula, "B!$A$1");
  // localSheetId is a zero-based position in the sheet list, and it is stored as the id of the
  // sheet found there: 1 is sheet B.
  EXPECT_EQ(read[0].sheetID, workbook.sheets[1].id);
  EXPECT_EQ(read[0].hidden, true);
  EXPECT_EQ(read[0].comment, "note");
  EXPECT_FALSE(read[0].sourceNameID.has_value());
  // With three sheets the valid positions are 0 to 2. Position 3, and -1 below, leave the scope
  // unset but do not drop the name.
  EXPECT_FALSE(read[1].sheetID.has_value());
  EXPECT_EQ(read[1].hidden, false);
  EXPECT_FALSE(read[2].sheetID.has_value());
  // The attribute is present, so the flag has a value, but capital "TRUE" does not count as true.
  // Without the attribute the flag stays unset, as for the nameless entry below.
  EXPECT_EQ(read[2].hidden, false);
  EXPECT_EQ(read[3].name, "_xlnm.Print_Area");
  // A leading plus sign is accepted, so "+0" is the first sheet.
  EXPECT_EQ(read[3].sheetID, workbook.sheets[0].id);
  EXPECT_EQ(read[4].name, "");
  EXPECT_EQ(read[4].formula, "_xlfn.SUM(1)");
  EXPECT_FALSE(read[4].hidden.has_value());
  EXPECT_FALSE(read[4].comment.has_value());
  EXPECT_EQ(read[5].name, "Local");
  // 36 characters is the length of a UUID written with its hyphens.
  EXPECT_EQ(read[0].id.size(), 36u);
  // Identity does not come from the name: two entries called "Local" get different ids.
  EXPECT_NE(read[0].id, read[5].id);
  ASSERT_TRUE(workbook.source->names.has_value());
  EXPECT_EQ(*workbook.source->names, read);
  // The record the save compares against holds the same list, not a copy of it.
  EXPECT_TRUE(workbook.source->names.sharesStorageWith(workbook.names));

  // Every import makes new identities for the same names.
  const Workbook again = importedWithNames(names);
  EXPECT_EQ((*again.names)[0].name, read[0].name);
  EXPECT_NE((*again.names)[0].id, read[0].id);
}

TEST(DefinedNames, AnEmptyElementGivesAnEmptyListAndNoneGivesNothing) {
  const Workbook empty = importedWithNames("<definedNames/>");
  ASSERT_TRUE(empty.names.has_value());
  EXPECT_TRUE(empty.names->empty());
  // Without the element both the workbook and its source record stay unset, so an empty list can
  // be told from no list.
  const Workbook none = importedWithNames("");
  EXPECT_FALSE(none.names.has_value());
  EXPECT_FALSE(none.source->names.has_value());
}

}  // namespace
}  // namespace tarnell
