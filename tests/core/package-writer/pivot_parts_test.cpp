// The save's pivot parts: unchanged pivots keep their bytes, an edited pivot on a shared cache
// gets a cache of its own, a converted or deleted pivot takes its table part (and an unused
// cache) with it, and a pivot made here reads back as it was stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../package-reader/package_builder.h"
#include "corpus_folder.h"
#include "model/PivotCalculation.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/PivotParts.h"
#include "package-writer/SavePipeline.h"
#include "package/ExcelArchive.h"
#include "pivot/PivotEditing.h"
#include "pivot/PivotPlacement.h"
#include "save_fixture.h"
#include "heavy_test.h"

namespace tarnell {
namespace {

using packagetest::kMainNamespace;
using packagetest::kRelationshipsNamespace;

// Builds a pivot table part with field 0 on the rows and field 1 as its data, bound to cache 0.
// The two items point at the shared values of the cache's Region field, and the third is the
// default total. The data field names no subtotal, which the format reads as a sum.
std::string pivotPartsTable(const std::string& name, const std::string& ref) {
  return std::string("<pivotTableDefinition xmlns=\"") + kMainNamespace + "\" name=\"" + name +
         "\" cacheId=\"0\"><location ref=\"" + ref +
         "\" firstHeaderRow=\"1\" firstDataRow=\"1\" firstDataCol=\"1\"/><pivotFields count=\"2\">"
         "<pivotField axis=\"axisRow\" showAll=\"0\"><items count=\"3\"><item x=\"0\"/><item x=\"1\"/>"
         "<item t=\"default\"/></items></pivotField><pivotField dataField=\"1\" showAll=\"0\"/></pivotFields>"
         "<rowFields count=\"1\"><field x=\"0\"/></rowFields><dataFields count=\"1\"><dataField fld=\"1\"/></dataFields>"
         "</pivotTableDefinition>";
}

// Region | Amount in A1:B4; two pivots over it on one cache, at D1:E4 and G1:H4.
std::vector<std::uint8_t> pivotPartsSharedBook() {
  // Starts from a minimal one-sheet package and sets the parts a pivot needs. Part names,
  // relationship ids and content types have to agree across these calls, so renaming a part means
  // changing it in its relationships and in the content types too.
  packagetest::Package package = packagetest::minimalPackage({"Sheet1"});
  std::string workbook = packagetest::workbookXml({"name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\""});
  // 11 is the length of "</workbook>". The closing tag is replaced by the cache list followed by
  // the same tag, which puts the list last inside the workbook.
  workbook.replace(workbook.find("</workbook>"), 11,
                   "<pivotCaches><pivotCache cacheId=\"0\" r:id=\"rIdC\"/></pivotCaches></workbook>");
  package.set("xl/workbook.xml", workbook);
  package.set("xl/_rels/workbook.xml.rels",
              packagetest::relationshipsXml(1, packagetest::relationshipXml("rIdC", "pivotCacheDefinition", "pivotCache/pivotCacheDefinition1.xml")));
  package.set("xl/worksheets/sheet1.xml",
              packagetest::sheetDataXml(
                  "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Region</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>Amount</t></is></c></row>"
                  "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>North</t></is></c><c r=\"B2\"><v>10</v></c></row>"
                  "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>South</t></is></c><c r=\"B3\"><v>5</v></c></row>"
                  "<row r=\"4\"><c r=\"A4\" t=\"inlineStr\"><is><t>North</t></is></c><c r=\"B4\"><v>6</v></c></row>"));
  package.set("xl/worksheets/_rels/sheet1.xml.rels",
              packagetest::relationshipsPartXml(packagetest::relationshipXml("rIdP1", "pivotTable", "../pivotTables/pivotTable1.xml") +
                             packagetest::relationshipXml("rIdP2", "pivotTable", "../pivotTables/pivotTable2.xml")));
  package.set("xl/pivotTables/pivotTable1.xml", pivotPartsTable("First", "D1:E4"));
  package.set("xl/pivotTables/pivotTable2.xml", pivotPartsTable("Second", "G1:H4"));
  // Both table parts get a relationship to the same cache definition. This is what makes the cache
  // shared, and the tests on splitting and removing caches depend on it.
  for (const char* table : {"xl/pivotTables/_rels/pivotTable1.xml.rels", "xl/pivotTables/_rels/pivotTable2.xml.rels"}) {
    package.set(table, packagetest::relationshipsPartXml(packagetest::relationshipXml("rId1", "pivotCacheDefinition", "../pivotCache/pivotCacheDefinition1.xml")));
  }
  package.set("xl/pivotCache/pivotCacheDefinition1.xml",
              std::string("<pivotCacheDefinition xmlns=\"") + kMainNamespace + "\" xmlns:r=\"" + kRelationshipsNamespace +
                  "\" r:id=\"rId1\"><cacheSource type=\"worksheet\"><worksheetSource ref=\"A1:B4\" sheet=\"Sheet1\"/>"
                  "</cacheSource><cacheFields count=\"2\"><cacheField name=\"Region\" numFmtId=\"0\"><sharedItems>"
                  "<s v=\"North\"/><s v=\"South\"/></sharedItems></cacheField><cacheField name=\"Amount\" numFmtId=\"0\">"
                  "<sharedItems containsNumber=\"1\"/></cacheField></cacheFields></pivotCacheDefinition>");
  package.set("xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels",
              packagetest::relationshipsPartXml(packagetest::relationshipXml("rId1", "pivotCacheRecords", "pivotCacheRecords1.xml")));
  package.set("xl/pivotCache/pivotCacheRecords1.xml",
              std::string("<pivotCacheRecords xmlns=\"") + kMainNamespace + "\" count=\"3\"><r><x v=\"0\"/><n v=\"10\"/></r>"
                  "<r><x v=\"1\"/><n v=\"5\"/></r><r><x v=\"0\"/><n v=\"6\"/></r></pivotCacheRecords>");
  const std::string sheetml = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
  // Builds one content type override. Part paths elsewhere in this function have no leading slash,
  // but PartName needs one, so it is added here.
  auto type = [&](const std::string& part, const std::string& kind) {
    return "<Override PartName=\"/" + part + "\" ContentType=\"" + sheetml + kind + "\"/>";
  };
  package.set("[Content_Types].xml",
              packagetest::contentTypesXml(
                  "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>" +
                  type("xl/workbook.xml", "sheet.main+xml") + type("xl/worksheets/sheet1.xml", "worksheet+xml") +
                  type("xl/styles.xml", "styles+xml") + type("xl/pivotTables/pivotTable1.xml", "pivotTable+xml") +
                  type("xl/pivotTables/pivotTable2.xml", "pivotTable+xml") +
                  type("xl/pivotCache/pivotCacheDefinition1.xml", "pivotCacheDefinition+xml") +
                  type("xl/pivotCache/pivotCacheRecords1.xml", "pivotCacheRecords+xml")));
  package.set("_rels/.rels",
              packagetest::relationshipsPartXml(packagetest::relationshipXml("rId1", "officeDocument", "xl/workbook.xml")));
  const SharedBytes bytes = package.bytes();
  return *bytes;
}

// Imports a package from bytes. A failed import is recorded with its message and gives a default
// workbook. EXPECT is used because the fatal ASSERT form cannot stand in a function that returns a
// value.
Workbook pivotPartsOpen(const std::vector<std::uint8_t>& bytes) {
  ImportOutcome imported = importExcelWorkbook(std::make_shared<const ByteBuffer>(bytes));
  EXPECT_TRUE(imported) << (imported ? "" : imported.error().error.message);
  return imported ? *imported : Workbook{};
}

// Encodes the workbook and returns a copy of the package bytes. A failed save is recorded and
// gives empty bytes, which a caller can check with empty() before reading parts from them.
std::vector<std::uint8_t> pivotPartsSave(const Workbook& book) {
  SaveOptions options;
  options.importer = importSavedPackage;
  Outcome<SharedBytes> saved = encodeWorkbookPackage(book, options);
  EXPECT_TRUE(saved) << (saved ? "" : saved.error().message);
  return saved ? **saved : std::vector<std::uint8_t>{};
}

// Reads one part as text, or gives nullopt when the package does not open, the part is absent or
// its data cannot be read. Because the result is optional, comparing a saved part with its source
// checks presence as well as bytes: a part missing from one side alone makes them unequal.
std::optional<std::string> pivotPartsPart(const std::vector<std::uint8_t>& bytes, const std::string& path) {
  Outcome<ExcelArchive> archive = ExcelArchive::fromBytes(std::make_shared<const ByteBuffer>(bytes));
  if (!archive || !archive->hasPart(path)) return std::nullopt;
  Outcome<SharedBytes> data = archive->partData(path);
  if (!data) return std::nullopt;
  return std::string(packageText(**data));
}

// Recalculates a changed pivot from its own cache, as a refresh would leave it.
void pivotPartsRecalculate(WorkbookPivot& pivot) {
  // The records stay as they are and just the layout is worked out again, so a test that changes a
  // measure must call this before saving. The ASSERT below leaves this helper and not the calling
  // test.
  Outcome<PivotCalculation> calculation = calculatePivot(pivot, pivot.cache->fields, pivot.cache->records);
  ASSERT_TRUE(calculation) << calculation.error().message;
  // Output and table range come from the same layout and are replaced together, since the range
  // describes where that output lies.
  pivot.output = calculation->layout.output;
  pivot.tableRange = calculation->layout.table;
}

// Opens and saves without an edit. The list includes the workbook part and both relationship
// parts, because rewriting pivots could touch those as well as the pivot parts themselves.
TEST(PivotParts, UnchangedPivotsKeepEveryPartAndTheWorkbookPart) {
  const std::vector<std::uint8_t> source = pivotPartsSharedBook();
  Workbook book = pivotPartsOpen(source);
  // Checked first, so that the comparisons below are known to cover two pivots that were really
  // read.
  ASSERT_EQ(book.sheets[0].pivots->size(), 2u);
  const std::vector<std::uint8_t> saved = pivotPartsSave(book);
  for (const char* part : {"xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/pivotTables/pivotTable1.xml",
                           "xl/pivotTables/pivotTable2.xml", "xl/pivotCache/pivotCacheDefinition1.xml",
                           "xl/pivotCache/pivotCacheRecords1.xml", "xl/worksheets/_rels/sheet1.xml.rels"}) {
    EXPECT_EQ(pivotPartsPart(saved, part), pivotPartsPart(source, part)) << part;
  }
}

TEST(PivotParts, AnEditedPivotOnASharedCacheGetsItsOwnCache) {
  const std::vector<std::uint8_t> source = pivotPartsSharedBook();
  Workbook book = pivotPartsOpen(source);
  // This reference is used until the end of the test, where its records and output are the
  // expected values. The pivots list of this book must therefore not be replaced or resized in
  // between.
  WorkbookPivot& first = book.sheets[0].pivots.edit()[0];
  // The message after << is evaluated just when the check fails, which is when the optional holds
  // a reason to print.
  ASSERT_FALSE(first.unsupported) << *first.unsupported;
  // Counting changes the figures as well as the label: the amounts 10, 5 and 6 give sums of 16 for
  // North and 5 for South, but counts of 2 and 1. The pivot is then recalculated so that its
  // stored output matches the new measure.
  first.measures[0].aggregation = PivotAggregation::count;
  first.measures[0].name = "Count of Amount";
  pivotPartsRecalculate(first);
  const std::vector<std::uint8_t> saved = pivotPartsSave(book);

  // The other pivot and the shared cache are untouched.
  for (const char* part : {"xl/pivotTables/pivotTable2.xml", "xl/pivotCache/pivotCacheDefinition1.xml",
                           "xl/pivotCache/pivotCacheRecords1.xml"}) {
    EXPECT_EQ(pivotPartsPart(saved, part), pivotPartsPart(source, part)) << part;
  }
  const std::optional<std::string> table = pivotPartsPart(saved, "xl/pivotTables/pivotTable1.xml");
  ASSERT_TRUE(table);
  // Cache id 0 belongs to the shared cache, so the new one gets 1. The part number moves in the
  // same way: pivotCacheDefinition1.xml is taken, and the new definition is number 2.
  EXPECT_NE(table->find("cacheId=\"1\""), std::string::npos);
  EXPECT_NE(table->find("subtotal=\"count\""), std::string::npos);
  const std::optional<std::string> cache = pivotPartsPart(saved, "xl/pivotCache/pivotCacheDefinition2.xml");
  ASSERT_TRUE(cache);
  // A text field says it holds text: the semi-mixed flag is not "0" beside containsString "1".
  EXPECT_NE(cache->find("containsSemiMixedTypes=\"1\" containsMixedTypes=\"0\" containsNonDate=\"1\" "
                        "containsDate=\"0\" containsString=\"1\""),
            std::string::npos)
      << *cache;
  // The new cache needs records of its own, because the first records part stays tied to the
  // shared definition.
  EXPECT_TRUE(pivotPartsPart(saved, "xl/pivotCache/pivotCacheRecords2.xml"));
  const std::optional<std::string> workbook = pivotPartsPart(saved, "xl/workbook.xml");
  // The id in the table part has to be listed in the workbook as well, since that list is what
  // ties a cacheId to a cache part.
  EXPECT_NE(workbook->find("cacheId=\"1\""), std::string::npos);

  Workbook reopened = pivotPartsOpen(saved);
  ASSERT_EQ(reopened.sheets[0].pivots->size(), 2u);
  // The edited pivot is still the first in the list after the round trip, so front() and at(1)
  // refer to the same two pivots as before the save.
  const WorkbookPivot& back = reopened.sheets[0].pivots->front();
  EXPECT_FALSE(back.unsupported) << *back.unsupported;
  EXPECT_EQ(back.origin->cacheID, 1);
  ASSERT_EQ(back.measures.size(), 1u);
  EXPECT_EQ(back.measures[0].aggregation, PivotAggregation::count);
  EXPECT_EQ(back.measures[0].name, "Count of Amount");
  // The split cache holds the same records as the one it was split from. The edit changed how they
  // are summed up, not the source data.
  EXPECT_EQ(back.cache->records, first.cache->records);
  EXPECT_EQ(back.output, first.output);
  // The other pivot still points at the original cache.
  EXPECT_EQ(reopened.sheets[0].pivots->at(1).origin->cacheID, 0);
}

TEST(PivotParts, ConvertedPivotsTakeTheirPartsAndAnUnusedCacheWithThem) {
  const std::vector<std::uint8_t> source = pivotPartsSharedBook();
  Workbook book = pivotPartsOpen(source);
  // Taking the pivot out of the list stands for converting it. The iterator must belong to the
  // container that erase is called on, so both edit() calls have to give the same list.
  book.sheets[0].pivots.edit().erase(book.sheets[0].pivots.edit().begin());
  const std::vector<std::uint8_t> one = pivotPartsSave(book);
  // The table's relationships part has to go along with the table, or it would describe a part
  // that is no longer in the package.
  EXPECT_FALSE(pivotPartsPart(one, "xl/pivotTables/pivotTable1.xml"));
  EXPECT_FALSE(pivotPartsPart(one, "xl/pivotTables/_rels/pivotTable1.xml.rels"));
  EXPECT_EQ(pivotPartsPart(one, "xl/pivotTables/pivotTable2.xml"), pivotPartsPart(source, "xl/pivotTables/pivotTable2.xml"));
  // The definition stays byte for byte because the second pivot still uses it.
  EXPECT_EQ(pivotPartsPart(one, "xl/pivotCache/pivotCacheDefinition1.xml"),
            pivotPartsPart(source, "xl/pivotCache/pivotCacheDefinition1.xml"));
  // The content types and the sheet's relationships must drop the table too. An entry left behind
  // would name a part that does not exist.
  EXPECT_EQ(pivotPartsPart(one, "[Content_Types].xml")->find("pivotTable1"), std::string::npos);
  EXPECT_EQ(pivotPartsPart(one, "xl/worksheets/_rels/sheet1.xml.rels")->find("pivotTable1"), std::string::npos);
  Workbook reopened = pivotPartsOpen(one);
  ASSERT_TRUE(reopened.sheets[0].pivots);
  EXPECT_EQ(reopened.sheets[0].pivots->size(), 1u);

  // With both gone, the cache and its workbook entry go too: no copy of the source data stays.
  book.sheets[0].pivots = std::nullopt;
  // This save starts again from the book opened from the source, not from the bytes of the first
  // save. It therefore has to remove both tables and the cache in one go.
  const std::vector<std::uint8_t> none = pivotPartsSave(book);
  for (const char* part : {"xl/pivotTables/pivotTable2.xml", "xl/pivotCache/pivotCacheDefinition1.xml",
                           "xl/pivotCache/pivotCacheRecords1.xml", "xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels"}) {
    EXPECT_FALSE(pivotPartsPart(none, part)) << part;
  }
  // Searching for "pivotCache" also finds "pivotCaches", so this covers the entry and the list
  // around it.
  EXPECT_EQ(pivotPartsPart(none, "xl/workbook.xml")->find("pivotCache"), std::string::npos);
  EXPECT_EQ(pivotPartsPart(none, "xl/_rels/workbook.xml.rels")->find("pivotCacheDefinition"), std::string::npos);
  Workbook empty = pivotPartsOpen(none);
  // A sheet without pivots reads back with no list at all, not with an empty one.
  EXPECT_FALSE(empty.sheets[0].pivots);
}

// Builds a pivot from plain cells, places it, saves it and compares what is read back with the
// placed pivot. No pivot part exists beforehand, so the parts in the package all come from the
// writer.
TEST(PivotParts, APivotMadeHereReadsBackAsStored) {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  // The values are picked for their edge cases: "north" differs from "North" in case alone, 5.5 is
  // not a whole number, and TRUE puts a truth value into a column of numbers.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"Region", "Amount"}, {"North", "10"}, {"South", "5.5"}, {"north", "6"}, {"West", "TRUE"}};
  for (std::size_t r = 0; r < rows.size(); ++r) {
    Cell a, b;
    a.input = rows[r].first;
    b.input = rows[r].second;
    sheet.setCell(static_cast<std::int64_t>(r), 0, a);
    sheet.setCell(static_cast<std::int64_t>(r), 1, b);
  }
  WorkbookPivot pivot;
  pivot.id = "NEW";
  pivot.name = "Made";
  pivot.source = "A1:B5";
  pivot.start = {0, 4};
  // Fields are numbered from zero within the source, so 0 is Region and 1 is Amount. Both measures
  // use field 1, which checks that two measures on one field stay apart.
  pivot.rows = {0};
  pivot.measures = {{1, PivotAggregation::sum, "Sum of Amount", std::nullopt},
                    {1, PivotAggregation::count, "Count of Amount", std::nullopt}};
  // The filter leaves West out and spells North in capitals. Matching has to ignore case for the
  // North rows to pass.
  pivot.filters = {{0, {PivotAtom::textItem("NORTH"), PivotAtom::textItem("South")}, std::nullopt}};
  // Placing returns a new workbook and leaves book without the pivot. The save and the expected
  // values below must use placed.
  Outcome<Workbook> placed = placePivot(pivot, sheet.id, book);
  ASSERT_TRUE(placed) << placed.error().message;
  const std::vector<std::uint8_t> saved = pivotPartsSave(*placed);
  ASSERT_FALSE(saved.empty());
  const std::optional<std::string> cache = pivotPartsPart(saved, "xl/pivotCache/pivotCacheDefinition1.xml");
  ASSERT_TRUE(cache);
  // Whole numbers are written to the cache with a decimal part, so the cell input 10 appears as
  // 10.0.
  EXPECT_NE(cache->find("<n v=\"10.0\"/>"), std::string::npos) << *cache;
  EXPECT_NE(cache->find("containsMixedTypes=\"1\""), std::string::npos);  // numbers and a truth value
  EXPECT_NE(pivotPartsPart(saved, "xl/styles.xml")->find("Tarnell Pivot"), std::string::npos);

  Workbook reopened = pivotPartsOpen(saved);
  ASSERT_TRUE(reopened.sheets[0].pivots);
  const WorkbookPivot& back = reopened.sheets[0].pivots->front();
  // The placed pivot is the standard of comparison, since placing fills in the output, table range
  // and cache that the pivot built above did not have.
  const WorkbookPivot& stored = placed->sheets[0].pivots->front();
  EXPECT_FALSE(back.unsupported) << *back.unsupported;
  EXPECT_EQ(back.name, stored.name);
  EXPECT_EQ(back.rows, stored.rows);
  EXPECT_EQ(back.measures.size(), 2u);
  EXPECT_EQ(back.measures[1].aggregation, PivotAggregation::count);
  EXPECT_EQ(back.output, stored.output);
  EXPECT_EQ(back.tableRange, stored.tableRange);
  EXPECT_EQ(back.cache->records, stored.cache->records);
  ASSERT_EQ(back.filters.size(), 1u);
  // The filter went in as NORTH and comes back as North, the spelling of the first data row. The
  // expected list differs from the one set above for this reason.
  EXPECT_EQ(back.filters[0].allowed, (std::vector<PivotAtom>{PivotAtom::textItem("North"), PivotAtom::textItem("South")}));
  // The test sets no style name itself. The name is picked up on the way through placing and
  // saving, and must match the style found in styles.xml above.
  EXPECT_EQ(back.styleName, "Tarnell Pivot");
  // Calculates afresh from the cache that was read back. Equal output here shows that the saved
  // cache and settings can produce the result, not just that the stored output was copied.
  Outcome<PivotCalculation> again = calculatePivot(back, back.cache->fields, back.cache->records);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->layout.output, *stored.output);
}

// The folder comes from a macro set by the build. It may be absent, so the test that uses it
// checks for that before opening a file.
const std::filesystem::path kPivotPartsCorpus = TARNELL_CORPUS_DIR;

// Reads a whole file in binary mode, so that no byte is translated. A file that cannot be opened
// gives an empty vector and no error here, and the failure then shows up in the import.
std::vector<std::uint8_t> pivotPartsFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(PivotParts, RealFilesKeepTheirPivotPartsAndAConvertedOneLeaves) {
  TARNELL_SKIP_WITHOUT_CORPUS(kPivotPartsCorpus);
  for (const char* name : {"WithChartSheet.xlsx", "64450.xlsx"}) {
    const std::vector<std::uint8_t> source = pivotPartsFile(kPivotPartsCorpus / name);
    Workbook book = pivotPartsOpen(source);
    Cell cell;
    cell.input = "7";
    book.sheets[0].setCell(200, 0, cell);  // an edit away from every pivot makes the save write
    const std::vector<std::uint8_t> saved = pivotPartsSave(book);
    // The names are taken from the source archive, so a pivot part the save dropped is still
    // visited and shows up as a mismatch.
    Outcome<ExcelArchive> archive = ExcelArchive::fromBytes(std::make_shared<const ByteBuffer>(source));
    ASSERT_TRUE(archive);
    int compared = 0;
    for (const std::string& part : archive->names()) {
      // Matches the word anywhere in the path, which takes in tables, cache definitions, records
      // and the relationship parts in their folders.
      if (part.find("pivot") == std::string::npos) continue;
      EXPECT_EQ(pivotPartsPart(saved, part), pivotPartsPart(source, part)) << name << " " << part;
      ++compared;
    }
    // Without this count, a file with no pivot parts would pass without a single comparison.
    EXPECT_GT(compared, 0) << name;
  }
  // Converting one of the three pivots on the shared cache takes its table part out and keeps
  // the cache the other two use.
  const std::vector<std::uint8_t> source = pivotPartsFile(kPivotPartsCorpus / "WithChartSheet.xlsx");
  Workbook book = pivotPartsOpen(source);
  // These are copies and not references into the book, because the book is replaced by the
  // conversion before the paths are used.
  std::string tablePath, cachePath, sheetID, pivotID;
  for (const Sheet& sheet : book.sheets) {
    // The break below leaves just the inner loop. Once a path has been found, this condition makes
    // the outer loop pass over the remaining sheets, so the first match is kept.
    if (!sheet.pivots || !tablePath.empty()) continue;
    for (const WorkbookPivot& pivot : *sheet.pivots) {
      // Cache 0 is the shared one. A pivot on another cache would not show that a cache still in
      // use is kept.
      if (pivot.origin->cacheID != 0) continue;
      tablePath = pivot.origin->tablePath;
      cachePath = pivot.origin->cachePath;
      sheetID = sheet.id;
      pivotID = pivot.id;
      break;
    }
  }
  ASSERT_FALSE(tablePath.empty());
  // Converted once the search is over: the conversion replaces the sheets it walked.
  book = convertPivotToValues(book, sheetID, pivotID);
  const std::vector<std::uint8_t> converted = pivotPartsSave(book);
  EXPECT_FALSE(pivotPartsPart(converted, tablePath));
  // The cache part has to match the source byte for byte, although one of the tables that used it
  // is gone.
  EXPECT_EQ(pivotPartsPart(converted, cachePath), pivotPartsPart(source, cachePath));
  Workbook reopened = pivotPartsOpen(converted);
  // Counts over the whole workbook, since the pivots need not be on one sheet. A sheet without a
  // list adds 0.
  int remaining = 0;
  for (const Sheet& sheet : reopened.sheets) remaining += sheet.pivots ? static_cast<int>(sheet.pivots->size()) : 0;
  EXPECT_EQ(remaining, 4);
}

// LibreOffice's reading of a saved package, as the content of the document it converts to.
// LibreOffice's reading of saved packages, all in one start: the content.xml of the document it
// converts each to.
std::vector<std::string> pivotPartsLibreOfficeContents(const std::vector<std::vector<std::uint8_t>>& saved) {
  // The folder has to outlive the LibreOffice run that reads the files in it. The returned strings
  // are values and do not depend on it afterwards.
  savetest::ScratchFolder scratch;
  std::vector<std::filesystem::path> files;
  for (const std::vector<std::uint8_t>& bytes : saved) {
    // The name uses the size before the push, giving pivots0.xlsx, pivots1.xlsx and so on.
    // Distinct names keep the packages from overwriting one another.
    files.push_back(scratch.path() / ("pivots" + std::to_string(files.size()) + ".xlsx"));
    // The stream is closed at the end of each pass through the loop, so the data is written out
    // before LibreOffice is started.
    std::ofstream out(files.back(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  return savetest::libreOfficeContents(files);
}

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
std::size_t pivotPartsCount(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// Saves two packages from the same source, one with an edited pivot and one with a pivot removed,
// and reads them first with our importer and then with LibreOffice.
TARNELL_HEAVY_TEST(PivotParts, LibreOfficeReadsTheSavedPivots) {
  const std::vector<std::uint8_t> source = pivotPartsSharedBook();
  Workbook book = pivotPartsOpen(source);
  WorkbookPivot& first = book.sheets[0].pivots.edit()[0];
  // The largest amounts are 10 for North and 5 for South. The rows stay the same as for the sum,
  // so the pivot still fills D1:E4, which the target range below relies on.
  first.measures[0].aggregation = PivotAggregation::max;
  first.measures[0].name = "Max of Amount";
  pivotPartsRecalculate(first);
  const std::vector<std::uint8_t> editedPackage = pivotPartsSave(book);
  Workbook converted = pivotPartsOpen(source);
  converted.sheets[0].pivots.edit().erase(converted.sheets[0].pivots.edit().begin());
  const std::vector<std::uint8_t> keptPackage = pivotPartsSave(converted);

  // Our own reading of both saved packages first: the edited measure, and the pivot left.
  const Workbook editedBack = pivotPartsOpen(editedPackage);
  // These checks come before the search for LibreOffice, so a machine without it still tests the
  // saved packages.
  ASSERT_TRUE(editedBack.sheets[0].pivots);
  ASSERT_EQ(editedBack.sheets[0].pivots->size(), 2u);
  EXPECT_EQ(editedBack.sheets[0].pivots->front().measures[0].aggregation, PivotAggregation::max);
  EXPECT_EQ(editedBack.sheets[0].pivots->front().measures[0].name, "Max of Amount");
  const Workbook keptBack = pivotPartsOpen(keptPackage);
  ASSERT_TRUE(keptBack.sheets[0].pivots);
  EXPECT_EQ(keptBack.sheets[0].pivots->size(), 1u);

  // The shell's lookup gives a nonzero status when soffice is not on the path. The skip also
  // leaves the test, so the code below can count on LibreOffice being there.
  if (std::system("command -v soffice > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "LibreOffice is not installed; its reading of the saved pivots is not checked.";
  // Passing both packages in one call saves a second start. The results are read by position, so
  // index 0 is the edited package and index 1 the one with a pivot removed.
  const std::vector<std::string> contents = pivotPartsLibreOfficeContents({editedPackage, keptPackage});
  const std::string& edited = contents[0];
  // The space at the end of the search text matters: it keeps the enclosing data-pilot-tables
  // element from being counted as a pivot.
  EXPECT_EQ(pivotPartsCount(edited, "<table:data-pilot-table "), 2u);
  EXPECT_NE(edited.find("table:function=\"max\""), std::string::npos);
  // The sum comes from the second pivot, which was not edited. Finding both functions shows that
  // the edit reached one pivot and left the other.
  EXPECT_NE(edited.find("table:function=\"sum\""), std::string::npos);
  EXPECT_NE(edited.find("table:target-range-address=\"Sheet1.D1:Sheet1.E4\""), std::string::npos);
  EXPECT_NE(edited.find("table:target-range-address=\"Sheet1.G1:Sheet1.H4\""), std::string::npos);
  EXPECT_NE(edited.find("table:orientation=\"row\""), std::string::npos);
  EXPECT_NE(edited.find("table:orientation=\"data\""), std::string::npos);

  const std::string& kept = contents[1];
  EXPECT_EQ(pivotPartsCount(kept, "<table:data-pilot-table "), 1u);
  // The removed pivot's range must be gone while the other keeps its place at G1:H4, so the pivot
  // that is left is the right one.
  EXPECT_EQ(kept.find("Sheet1.D1:Sheet1.E4"), std::string::npos);
  EXPECT_NE(kept.find("table:target-range-address=\"Sheet1.G1:Sheet1.H4\""), std::string::npos);
}

}  // namespace
}  // namespace tarnell
