// Table parts: each `tablePart` of a worksheet becomes a table of the sheet, structured
// references to it calculate through the application, and a save keeps the table parts and
// the cached values of those formulas.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../package-writer/save_fixture.h"
#include "calculation/FormulaEngine.h"
#include "model/Address.h"
#include "package-reader/ExcelImport.h"
#include "package-reader/ImportState.h"
#include "package-reader/TableParts.h"
#include "package-writer/SavePipeline.h"
#include "package/XmlDocument.h"

namespace tarnell {
namespace {

constexpr const char* kTableNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Type written on each relationship these tests build. A tablePart element carries just an id, and
// the worksheet's relationships turn that id into a part.
constexpr const char* kTableRelationship = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/table";

// A package of two sheets whose first sheet holds `data` and lists the given table parts.
savetest::Parts tablePackage(const std::string& data, const std::vector<std::string>& tables,
                             const std::string& relationships) {
  // The relationships come in as ready-made text, so a test can leave one out, mark it external or
  // give it another id than the tablePart uses.
  savetest::Parts parts = savetest::twoSheetParts({data});
  std::string& sheet = parts["xl/worksheets/sheet1.xml"];
  // The ten characters replaced are the tag without the space after it. The r prefix has to be
  // declared here, because the tablePart elements added below use it.
  sheet.replace(sheet.find("<worksheet "), 10,
                "<worksheet xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" ");
  // Table n is stored as tablen.xml and listed under the id rTn, counting from 1. Callers must use
  // the same ids in their relationships.
  std::string list = "<tableParts count=\"" + std::to_string(tables.size()) + "\">";
  for (std::size_t i = 0; i < tables.size(); ++i) {
    list += "<tablePart r:id=\"rT" + std::to_string(i + 1) + "\"/>";
    parts["xl/tables/table" + std::to_string(i + 1) + ".xml"] = tables[i];
  }
  list += "</tableParts>";
  // The list goes in last, just ahead of the closing tag.
  sheet.insert(sheet.find("</worksheet>"), list);
  parts["xl/worksheets/_rels/sheet1.xml.rels"] =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + relationships +
      "</Relationships>";
  return parts;
}

// Writes one table relationship. A target may be relative to the worksheet's folder, as in
// ../tables/table1.xml, or start at the package root with a slash; the first test uses both.
std::string tableRelationship(const std::string& id, const std::string& target, bool external = false) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + kTableRelationship + "\" Target=\"" + target + "\"" +
         (external ? " TargetMode=\"External\"" : "") + "/>";
}

// The attributes are written as given, so a test can leave out the ref or write a count that is
// not a number.
std::string tableXml(const std::string& attributes, const std::string& content) {
  return std::string("<table xmlns=\"") + kTableNamespace + "\" " + attributes + ">" + content + "</table>";
}

// Packs the parts into bytes and imports them from a shared buffer. The outcome is returned
// unopened, so callers can check for a refusal as well as for a workbook.
ImportOutcome tablesOpened(const savetest::Parts& parts) {
  const std::vector<std::uint8_t> bytes = savetest::pack(parts);
  return importExcelWorkbook(std::make_shared<const ByteBuffer>(bytes.begin(), bytes.end()));
}

TEST(TableParts, APartBecomesTheSheetsTable) {
  const std::string first = tableXml(
      "id=\"3\" name=\"Inner\" displayName=\"Sales\" ref=\"B2:D6\" headerRowCount=\"x\" totalsRowCount=\"1\"",
      "<autoFilter ref=\"B2:D5\"/><tableColumns count=\"3\"><tableColumn id=\"1\" name=\"Item\" "
      "totalsRowLabel=\"Total\"/><tableColumn id=\"2\" name=\"Qty\" totalsRowFunction=\"sum\"><calculatedColumnFormula>"
      "Sales[[#This Row],[Price]]*2</calculatedColumnFormula></tableColumn><tableColumn id=\"5\"/></tableColumns>"
      "<tableStyleInfo name=\"Tarnell Blue\" showRowStripes=\"1\"/>");
  // This table has no displayName, no columns and no filter, and its row counts differ from the
  // usual 1 and 0.
  const std::string second = tableXml("name=\"Plain\" ref=\"F1:F3\" headerRowCount=\"0\" totalsRowCount=\"2\"", "");
  // The external relationship with the first id is passed over for the internal one after it.
  const std::string relationships = tableRelationship("rT1", "http://example.invalid/t.xml", true) +
                                    tableRelationship("rT1", "../tables/table1.xml") +
                                    tableRelationship("rT2", "/xl/tables/table2.xml");
  ImportOutcome opened = tablesOpened(tablePackage("", {first, second}, relationships));
  ASSERT_TRUE(opened) << opened.error().error.message;
  const Sheet& sheet = opened->sheets.front();
  ASSERT_TRUE(sheet.tables);
  ASSERT_EQ(sheet.tables->size(), 2u);
  const SpreadsheetTable& sales = sheet.tables->at(0);
  // displayName wins over name when the two differ. The second table has no displayName and takes
  // its name.
  EXPECT_EQ(sales.name, "Sales");
  // Rows come first and both count from zero: B2 is row 1, column 1, and D6 is row 5, column 3.
  // The header and totals rows are part of the range.
  EXPECT_EQ(sales.range, (MergeRange{{1, 1}, {5, 3}}));
  // The header count "x" cannot be read and falls back to one header row, while the 0 of the
  // second table is respected.
  EXPECT_EQ(sales.headerRows, 1);
  EXPECT_TRUE(sales.totals);
  EXPECT_TRUE(sales.filterEnabled);
  EXPECT_TRUE(sales.stripes);
  EXPECT_EQ(sales.styleName, "Tarnell Blue");
  EXPECT_FALSE(sales.paints);
  // The relative target has been resolved against the worksheet's folder. The absolute target of
  // the second table ends up in the same form, without the leading slash.
  EXPECT_EQ(sales.sourcePath, std::optional<std::string>("xl/tables/table1.xml"));
  EXPECT_EQ(sales.sourceRelation, std::optional<std::string>("rT1"));
  EXPECT_FALSE(sales.id.empty());
  ASSERT_EQ(sales.columns.size(), 3u);
  // The column keeps the id from the XML as text, beside its name and its totals label. Values the
  // XML does not give stay unset.
  EXPECT_EQ(sales.columns[0], (TableColumn{"Item", std::nullopt, "Total", std::nullopt, std::nullopt, "1"}));
  EXPECT_EQ(sales.columns[1].total, std::optional<std::string>("sum"));
  // The column formula is kept as written, structured reference included.
  EXPECT_EQ(sales.columns[1].formula, std::optional<std::string>("Sales[[#This Row],[Price]]*2"));
  // A column without a name is still kept and is called "Column".
  EXPECT_EQ(sales.columns[2].name, "Column");
  ASSERT_TRUE(sales.filter);  // an autoFilter without conditions
  // The filter exists but has an empty list of columns, which differs from a table without an
  // autoFilter, whose `filter` is unset.
  EXPECT_TRUE(sales.filter->json().at("columns").empty());

  const SpreadsheetTable& plain = sheet.tables->at(1);
  EXPECT_EQ(plain.name, "Plain");
  EXPECT_EQ(plain.headerRows, 0);
  // A totalsRowCount of 1 turned the totals on for the first table; 2 does not.
  EXPECT_FALSE(plain.totals);
  EXPECT_FALSE(plain.filterEnabled);
  EXPECT_FALSE(plain.stripes);
  EXPECT_EQ(plain.styleName, "");
  EXPECT_TRUE(plain.columns.empty());
  EXPECT_EQ(plain.sourcePath, std::optional<std::string>("xl/tables/table2.xml"));
  EXPECT_FALSE(plain.filter);
  // Each table gets an id of its own at import, apart from the id attribute in the XML, which this
  // table does not have.
  EXPECT_NE(plain.id, sales.id);
  // "Tarnell Blue" has no paints either, but it raises no warning, unlike the name "mine" in the
  // next test.
  for (const std::string& warning : opened->source->warnings) EXPECT_NE(warning, import_warnings::kTableStyles);
}

TEST(TableParts, APackageTableStyleBecomesPaints) {
  savetest::Parts parts = tablePackage(
      "", {tableXml("name=\"T\" ref=\"A1:B3\"", "<tableStyleInfo name=\"Mine\"/>")}, tableRelationship("rT1", "../tables/table1.xml"));
  // Adds two differential formats and one table style with four elements. The elements point at
  // the formats by zero-based position.
  std::string& styles = parts["xl/styles.xml"];
  styles.insert(styles.find("</styleSheet>"),
                "<dxfs count=\"2\"><dxf><font><b val=\"0\"/><color rgb=\"FF112233\"/></font></dxf><dxf><fill><patternFill "
                "patternType=\"solid\"><fgColor rgb=\"FF445566\"/></patternFill></fill></dxf></dxfs><tableStyles "
                "count=\"1\"><tableStyle name=\"Mine\" count=\"4\"><tableStyleElement type=\"headerRow\" dxfId=\"0\"/>"
                "<tableStyleElement type=\"wholeTable\" dxfId=\"-1\"/><tableStyleElement type=\"totalRow\" dxfId=\"9\"/>"
                "<tableStyleElement type=\"firstRowStripe\" dxfId=\"1\"/></tableStyle></tableStyles>");
  ImportOutcome opened = tablesOpened(parts);
  ASSERT_TRUE(opened) << opened.error().error.message;
  const SpreadsheetTable& table = opened->sheets.front().tables->front();
  ASSERT_TRUE(table.paints);
  // With two formats the valid positions are 0 and 1, so wholeTable at -1 and totalRow at 9 are
  // dropped and the other two elements remain.
  ASSERT_EQ(table.paints->size(), 2u);
  const TablePaint& header = table.paints->at("headerRow");
  // The list records which fields the format sets. Without it, a bold that is switched off could
  // not be told from a bold that is not mentioned, since `style.bold` is false in both cases.
  EXPECT_EQ(header.fields, (std::vector<std::string>{"bold", "foreground"}));
  EXPECT_FALSE(header.style.bold);
  EXPECT_EQ(header.style.foreground, "#112233");
  const TablePaint& stripe = table.paints->at("firstRowStripe");
  EXPECT_EQ(stripe.fields, (std::vector<std::string>{"fill"}));
  EXPECT_EQ(stripe.style.fill, "#445566");

  // The same name in other letter case is another style: not previewed, and said so.
  parts["xl/tables/table1.xml"] = tableXml("name=\"T\" ref=\"A1:B3\"", "<tableStyleInfo name=\"mine\"/>");
  ImportOutcome other = tablesOpened(parts);
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->sheets.front().tables->front().paints);
  const std::vector<std::string>& warnings = other->source->warnings;
  // The warning is recorded on the workbook's source record and the import itself still succeeds.
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), import_warnings::kTableStyles), warnings.end());
}

TEST(TableParts, BrokenTablePartsRefuseTheWorkbook) {
  // A table that reads without trouble, so the cases using it are refused for their relationships
  // alone.
  const std::string good = tableXml("name=\"T\" ref=\"A1:B3\"", "");
  struct Case {
    const char* name;
    savetest::Parts parts;
    std::string message;
  };
  // The helper writes a relationships part even for empty text, so it has to be removed to get a
  // worksheet without one.
  savetest::Parts noRelationships = tablePackage("", {good}, "");
  noRelationships.erase("xl/worksheets/_rels/sheet1.xml.rels");
  // The last case ends in row 100,001, one past the final row a sheet may have. Each fault refuses
  // the whole workbook; the table is not just left out.
  const std::vector<Case> cases = {
      {"only an external relationship",
       tablePackage("", {good}, tableRelationship("rT1", "http://example.invalid/t.xml", true)),
       kTableRelationshipMissingMessage},
      {"no relationship of that id", tablePackage("", {good}, tableRelationship("other", "../tables/table1.xml")),
       kTableRelationshipMissingMessage},
      {"no range", tablePackage("", {tableXml("name=\"T\"", "")}, tableRelationship("rT1", "../tables/table1.xml")),
       kTableRangeMessage},
      {"a range off the sheet",
       tablePackage("", {tableXml("name=\"T\" ref=\"A1:B100001\"", "")}, tableRelationship("rT1", "../tables/table1.xml")),
       kTableRangeMessage},
  };
  for (const Case& c : cases) {
    ImportOutcome opened = tablesOpened(c.parts);
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error().error.message, c.message) << c.name;
  }
  // Kept apart from the cases above because it checks the refusal but not a particular message.
  EXPECT_FALSE(tablesOpened(noRelationships)) << "a worksheet listing tables needs its relationships";
}

TEST(TableParts, StructuredReferencesCalculateAndASaveKeepsTablesAndValues) {
  // The cached values in the file are the right answers: 10 + 20 + 30 = 60 for the sum, and 4 rows
  // for G1:G4, because [#All] includes the header.
  const std::string data =
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Item</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>Amount</t>"
      "</is></c><c r=\"D1\"><f>SUM(Table1[Amount])</f><v>60</v></c><c r=\"E1\"><f>ROWS(Table_Query[#All])</f><v>4</v>"
      "</c></row><row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>a</t></is></c><c r=\"B2\"><v>10</v></c></row>"
      "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>b</t></is></c><c r=\"B3\"><v>20</v></c></row>"
      "<row r=\"4\"><c r=\"A4\" t=\"inlineStr\"><is><t>c</t></is></c><c r=\"B4\"><v>30</v></c></row>";
  const std::string table1 = tableXml("id=\"1\" name=\"Table1\" displayName=\"Table1\" ref=\"A1:B4\"",
                                      "<autoFilter ref=\"A1:B4\"/><tableColumns count=\"2\"><tableColumn id=\"1\" "
                                      "name=\"Item\"/><tableColumn id=\"2\" name=\"Amount\"/></tableColumns>"
                                      "<tableStyleInfo name=\"TableStyleMedium2\" showRowStripes=\"1\"/>");
  const std::string table2 = tableXml("id=\"2\" name=\"Table_Query\" displayName=\"Table_Query\" ref=\"G1:G4\"",
                                      "<tableColumns count=\"1\"><tableColumn id=\"1\" name=\"Q\"/></tableColumns>");
  const savetest::Parts parts =
      tablePackage(data, {table1, table2},
                   tableRelationship("rT1", "../tables/table1.xml") + tableRelationship("rT2", "../tables/table2.xml"));
  ImportOutcome opened = tablesOpened(parts);
  ASSERT_TRUE(opened) << opened.error().error.message;
  Workbook book = std::move(opened).value();
  const Sheet& sheet = book.sheets.front();

  // The lambda captures a copy of the workbook, so the edit made further down does not reach this
  // engine.
  FormulaEngine engine([book] { return book; });
  engine.calculateNow();
  // The snapshot is read after `calculateNow`, and a missing one reports the engine's warning in
  // the failure message.
  const std::optional<CalculationSnapshot>& snapshot = engine.prepared();
  ASSERT_TRUE(snapshot.has_value()) << engine.calculationWarning().value_or("");
  // Row 0 with columns 3 and 4 is D1 and E1, the two formula cells.
  const CalculatedCell* sum = snapshot->find(CellKey{sheet.id, Address{0, 3}});
  const CalculatedCell* rows = snapshot->find(CellKey{sheet.id, Address{0, 4}});
  ASSERT_NE(sum, nullptr);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(sum->value, Value::number(60));
  EXPECT_EQ(rows->value, Value::number(4));

  Cell edit;
  edit.input = "7";
  // Changing one cell gives the save something to write on this sheet, so the checks below show
  // that the formulas' values survive an edit elsewhere.
  book.sheets.front().cells.set(Address{9, 0}, edit);  // A10, away from the tables
  savetest::ScratchFolder folder;
  const auto destination = folder.path() / "saved.xlsx";
  const auto saved = saveWorkbook(book, destination);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  const savetest::Parts back = savetest::readPackage(destination);
  // The table parts and the relationships must come back character for character, not merely with
  // the same meaning.
  EXPECT_EQ(back.at("xl/tables/table1.xml"), table1);
  EXPECT_EQ(back.at("xl/tables/table2.xml"), table2);
  EXPECT_EQ(back.at("xl/worksheets/_rels/sheet1.xml.rels"), parts.at("xl/worksheets/_rels/sheet1.xml.rels"));
  const std::string& sheetXml = back.at("xl/worksheets/sheet1.xml");
  // The worksheet itself has changed, so it is searched for fragments and not compared whole. The
  // cached value must still follow its formula directly.
  EXPECT_NE(sheetXml.find("<f>SUM(Table1[Amount])</f><v>60</v>"), std::string::npos) << sheetXml;
  EXPECT_NE(sheetXml.find("<f>ROWS(Table_Query[#All])</f><v>4</v>"), std::string::npos) << sheetXml;
  EXPECT_NE(sheetXml.find("<tablePart r:id=\"rT1\"/>"), std::string::npos) << sheetXml;
}

TEST(TableParts, RowsATableFilterHidesAreLeftOutWhereSubtotalsLeaveFilteredRowsOut) {
  // Records 10, 20, 30, 40 in B2:B5; the row of 20 is hidden, by the table's filter or by hand.
  std::string data =
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Item</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>Amount"
      "</t></is></c><c r=\"D1\"><f>SUBTOTAL(9,Table1[Amount])</f></c><c r=\"E1\"><f>SUBTOTAL(109,Table1[Amount])</f>"
      "</c><c r=\"F1\"><f>SUM(Table1[Amount])</f></c></row>";
  // Row r holds (r - 1) * 10, so rows 2 to 5 give 10 to 40 and hidden row 3 holds the 20. The
  // formula cells above have no cached values, so the results checked below have to be calculated.
  for (int row = 2; row <= 5; ++row)
    data += "<row r=\"" + std::to_string(row) + "\"" + (row == 3 ? " hidden=\"1\"" : "") + "><c r=\"B" +
            std::to_string(row) + "\"><v>" + std::to_string((row - 1) * 10) + "</v></c></row>";
  struct Case {
    const char* filter;
    // Expected result of SUBTOTAL with function 9, the one figure that differs between the cases.
    double subtotal9;
  };
  // Function 9 leaves out rows hidden by a filter but counts rows hidden by hand. With a filter
  // condition the hidden 20 drops out, 10 + 30 + 40 = 80; without one it stays in for 100. The row
  // carries the same hidden attribute both times, so the table's filter conditions decide which
  // kind it is.
  const std::vector<Case> cases = {
      {"<autoFilter ref=\"A1:B5\"><filterColumn colId=\"1\"><customFilters><customFilter operator=\"notEqual\" "
       "val=\"20\"/></customFilters></filterColumn></autoFilter>",
       80},
      {"<autoFilter ref=\"A1:B5\"/>", 100},  // no condition: the row was hidden by hand
  };
  for (const Case& c : cases) {
    const std::string table = tableXml("id=\"1\" name=\"Table1\" displayName=\"Table1\" ref=\"A1:B5\"",
                                       std::string(c.filter) +
                                           "<tableColumns count=\"2\"><tableColumn id=\"1\" name=\"Item\"/>"
                                           "<tableColumn id=\"2\" name=\"Amount\"/></tableColumns>");
    ImportOutcome opened = tablesOpened(tablePackage(data, {table}, tableRelationship("rT1", "../tables/table1.xml")));
    ASSERT_TRUE(opened) << opened.error().error.message;
    const Workbook book = std::move(opened).value();
    FormulaEngine engine([book] { return book; });
    engine.calculateNow();
    const std::optional<CalculationSnapshot>& snapshot = engine.prepared();
    ASSERT_TRUE(snapshot.has_value()) << engine.calculationWarning().value_or("");
    // Reads a cell of the first row by column. A cell that was not calculated comes back blank, so
    // the comparison fails cleanly instead of following a null pointer.
    const auto value = [&](std::int64_t col) {
      const CalculatedCell* found = snapshot->find(CellKey{book.sheets.front().id, Address{0, col}});
      return found ? found->value : Value::blank();
    };
    EXPECT_EQ(value(3), Value::number(c.subtotal9)) << c.filter;
    // Function 109 leaves out hidden rows of either kind, so it gives 80 in both cases.
    EXPECT_EQ(value(4), Value::number(80)) << c.filter;
    // SUM pays no attention to hiding: 10 + 20 + 30 + 40 = 100.
    EXPECT_EQ(value(5), Value::number(100)) << c.filter;
  }
}

}  // namespace
}  // namespace tarnell
