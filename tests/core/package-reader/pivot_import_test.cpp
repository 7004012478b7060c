// Pivot parts at import: real files of other programs, a small editable pivot built here, and
// hostile caches that must end in a read-only pivot or one of the import's sentences.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <set>
#include <string>
#include <vector>

#include "corpus_folder.h"
#include "model/PivotCalculation.h"
#include "model/ValueText.h"
#include "package-reader/ExcelImport.h"
#include "package-reader/ImportState.h"
#include "package-reader/PivotImport.h"
#include "package_builder.h"
#include "package-writer/SavePipeline.h"
#include "pivot/PivotPlacement.h"
#include "../package-writer/save_fixture.h"
#include "libreoffice_heap.h"

namespace tarnell {
namespace {

using packagetest::kMainNamespace;
using packagetest::kRelationshipsNamespace;

// The variable pieces of the test package, all plain XML text that pivotImportPackage splices in
// unescaped. A test starts from the defaults, which give an editable pivot, and replaces only what
// its case is about. The pieces depend on each other: the x values in records are positions in
// sharedItems0, and the item list in pivotFields points at the same positions, so a changed item
// order needs changed records too.
struct PivotPackageParts {
  // Written only to the pivot table. The workbook part lists one cache with the fixed id 0, so
  // another number here leaves the pivot without a matching cache.
  std::string cacheId = "0";
  std::string definitionExtra;  // attributes of pivotTableDefinition
  // Region sits on the row axis with its two items and the default subtotal; Amount is the value
  // field. The builder wraps this text in pivotFields with a fixed count of 2.
  std::string pivotFields =
      "<pivotField axis=\"axisRow\" showAll=\"0\"><items count=\"3\"><item x=\"0\"/><item x=\"1\"/><item "
      "t=\"default\"/></items></pivotField><pivotField dataField=\"1\" showAll=\"0\"/>";
  // Everything between the closing pivotFields tag and the end of the definition, so an extension
  // list can be appended with +=, while a different value field means writing the row fields again
  // as well.
  std::string afterFields = "<rowFields count=\"1\"><field x=\"0\"/></rowFields>"
                            "<dataFields count=\"1\"><dataField fld=\"1\"/></dataFields>";
  std::string sharedItems0 = "<s v=\"North\"/><s v=\"South\"/>";
  // In each record, x is a position in sharedItems0 and n is the amount itself. With the defaults
  // North gets 10 and 6, South gets 5, the same as the cells in A2:B4.
  std::string records = "<r><x v=\"0\"/><n v=\"10\"/></r><r><x v=\"1\"/><n v=\"5\"/></r><r><x v=\"0\"/><n v=\"6\"/></r>";
  // False leaves out the records part but not the relationship that names it.
  bool withRecordsPart = true;
  std::string cacheExtra;  // children after cacheFields
};

// Region | Amount in A1:B4 of Sheet1 and a pivot over it at D1:E4.
packagetest::Package pivotImportPackage(const PivotPackageParts& p) {
  packagetest::Package package = packagetest::minimalPackage({"Sheet1"});
  std::string workbook = packagetest::workbookXml({"name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\""});
  // The 11 is the length of the closing workbook tag, which the replacement puts back after the
  // cache list. Another closing tag would need another length.
  workbook.replace(workbook.find("</workbook>"), 11,
                   "<pivotCaches><pivotCache cacheId=\"0\" r:id=\"rIdC\"/></pivotCaches></workbook>");
  package.set("xl/workbook.xml", workbook);
  package.set("xl/_rels/workbook.xml.rels",
              packagetest::relationshipsXml(
                  1, packagetest::relationshipXml("rIdC", "pivotCacheDefinition", "pivotCache/pivotCacheDefinition1.xml")));
  package.set("xl/worksheets/sheet1.xml",
              packagetest::sheetDataXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Region</t></is></c>"
                                        "<c r=\"B1\" t=\"inlineStr\"><is><t>Amount</t></is></c></row>"
                                        "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>North</t></is></c><c r=\"B2\"><v>10</v></c></row>"
                                        "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>South</t></is></c><c r=\"B3\"><v>5</v></c></row>"
                                        "<row r=\"4\"><c r=\"A4\" t=\"inlineStr\"><is><t>North</t></is></c><c r=\"B4\"><v>6</v></c></row>"));
  package.set("xl/worksheets/_rels/sheet1.xml.rels",
              packagetest::relationshipsPartXml(packagetest::relationshipXml("rIdP", "pivotTable", "../pivotTables/pivotTable1.xml")));
  package.set("xl/pivotTables/pivotTable1.xml",
              std::string("<pivotTableDefinition xmlns=\"") + kMainNamespace + "\" name=\"Sales\" cacheId=\"" +
                  p.cacheId + "\" " + p.definitionExtra + "><location ref=\"D1:E4\" firstHeaderRow=\"1\" "
                  "firstDataRow=\"1\" firstDataCol=\"1\"/><pivotFields count=\"2\">" + p.pivotFields +
                  "</pivotFields>" + p.afterFields + "</pivotTableDefinition>");
  package.set("xl/pivotTables/_rels/pivotTable1.xml.rels",
              packagetest::relationshipsPartXml(packagetest::relationshipXml("rId1", "pivotCacheDefinition", "../pivotCache/pivotCacheDefinition1.xml")));
  package.set("xl/pivotCache/pivotCacheDefinition1.xml",
              std::string("<pivotCacheDefinition xmlns=\"") + kMainNamespace + "\" xmlns:r=\"" + kRelationshipsNamespace +
                  "\" r:id=\"rId1\"><cacheSource type=\"worksheet\"><worksheetSource ref=\"A1:B4\" sheet=\"Sheet1\"/>"
                  "</cacheSource><cacheFields count=\"2\"><cacheField name=\"Region\" numFmtId=\"0\"><sharedItems>" +
                  p.sharedItems0 + "</sharedItems></cacheField><cacheField name=\"Amount\" numFmtId=\"0\">"
                  "<sharedItems containsNumber=\"1\"/></cacheField></cacheFields>" + p.cacheExtra + "</pivotCacheDefinition>");
  package.set("xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels",
              packagetest::relationshipsPartXml(packagetest::relationshipXml("rId1", "pivotCacheRecords", "pivotCacheRecords1.xml")));
  // The relationship to this part has already been written above, whatever the flag says, so false
  // produces a package whose cache points at a part that isn't there.
  if (p.withRecordsPart) {
    package.set("xl/pivotCache/pivotCacheRecords1.xml", std::string("<pivotCacheRecords xmlns=\"") + kMainNamespace +
                                                            "\">" + p.records + "</pivotCacheRecords>");
  }
  return package;
}

// Follows one accepted pivot through the import: first the fields read from the definition, then
// the origin paths, then the cache, and last a calculation from that cache, which ties the parsed
// pieces together. If the calculation disagrees while the earlier expectations hold, the fields
// and records were read but don't fit the layout the file gives.
TEST(PivotImport, SmallEditablePivotReadsFieldsRecordsAndCalculates) {
  ImportOutcome imported = importExcelWorkbook(pivotImportPackage({}).bytes());
  ASSERT_TRUE(imported) << imported.error().error.message;
  const Sheet& sheet = imported->sheets[0];
  ASSERT_TRUE(sheet.pivots);
  ASSERT_EQ(sheet.pivots->size(), 1u);
  const WorkbookPivot& pivot = sheet.pivots->front();
  // The reason is dereferenced only when the expectation fails, because gtest evaluates the
  // streamed message in the failing branch alone. The same pattern is used below wherever an
  // editable pivot is expected.
  EXPECT_FALSE(pivot.unsupported) << *pivot.unsupported;
  EXPECT_EQ(pivot.name, "Sales");
  EXPECT_EQ(pivot.source, "'Sheet1'!A1:B4");
  EXPECT_EQ(pivot.rows, (std::vector<std::int64_t>{0}));
  ASSERT_EQ(pivot.measures.size(), 1u);
  // The dataField element carries no name, so this caption is made from the aggregation and the
  // cache field's name.
  EXPECT_EQ(pivot.measures[0].name, "Sum of Amount");
  // Corners are zero-based with the row first: D1:E4 is row 0, column 3 to row 3, column 4.
  EXPECT_EQ(pivot.output, (MergeRange{{0, 3}, {3, 4}}));
  // The definition names no style, so this is the name the import fills in for a pivot it read in
  // full.
  EXPECT_EQ(pivot.styleName, "PivotStyleMedium9");
  ASSERT_TRUE(pivot.origin);
  // The origin records where the pivot came from: the part paths, and the id of the relationship
  // in the sheet's own relationships part, not the one in the pivot table's.
  EXPECT_EQ(pivot.origin->tablePath, "xl/pivotTables/pivotTable1.xml");
  EXPECT_EQ(pivot.origin->recordsPath, std::optional<std::string>("xl/pivotCache/pivotCacheRecords1.xml"));
  EXPECT_EQ(pivot.origin->relationID, "rIdP");
  ASSERT_TRUE(pivot.cache);
  // Amount has no shared items in the file; its numbers stand inline in the records. The import
  // collects them into an item list in the order they are met, here 10, 5, 6.
  EXPECT_EQ(pivot.cache->fields[1].items,
            (std::vector<PivotAtom>{PivotAtom::numberItem(10), PivotAtom::numberItem(5), PivotAtom::numberItem(6)}));
  // After import each record holds item positions for all its fields, inline values included. The
  // second record, South with 5, becomes {1, 1}: item 1 of Region and item 1 of Amount.
  EXPECT_EQ(pivot.cache->records, (std::vector<std::vector<std::int64_t>>{{0, 0}, {1, 1}, {0, 2}}));
  // The imported pivot calculates to the output its file shows.
  Outcome<PivotCalculation> calculation = calculatePivot(pivot, pivot.cache->fields, pivot.cache->records);
  ASSERT_TRUE(calculation) << calculation.error().message;
  EXPECT_EQ(calculation->layout.output, *pivot.output);
  // Row 1, column 4 is E2, the North row just below the header: 10 + 6 = 16. Inputs hold the
  // number as text, with its decimal.
  EXPECT_EQ(calculation->cells.at(Address{1, 4}).input, "16.0");
  // The pivot warning belongs to read-only pivots, so a fully read one must not raise it. The test
  // of read-only cases checks the opposite.
  EXPECT_TRUE(std::find(imported->source->warnings.begin(), imported->source->warnings.end(),
                        std::string(import_warnings::kPivots)) == imported->source->warnings.end());
}

// The extensions a recent producer writes into every pivot and cache: its cache id, "hide the
// values row" and its default layout. They leave the pivot editable; a refresh after a source
// edit keeps them, and the item order the file gave.
constexpr const char* kPivotTableExtensions =
    "<extLst><ext uri=\"{962EF5D1-5CA2-4c93-8EF4-DBF5C05439D2}\" "
    "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\"><x14:pivotTableDefinition "
    "hideValuesRow=\"1\" xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\"/></ext><ext "
    "uri=\"{747A6164-185A-40DC-8AA5-F01512510D54}\" "
    "xmlns:xpdl=\"http://schemas.microsoft.com/office/spreadsheetml/2016/pivotdefaultlayout\">"
    "<xpdl:pivotTableDefinition16/></ext></extLst>";
// Goes into cacheExtra, after the cache fields. The x14 element is empty; the save check below
// looks for its URI in the written cache definition.
constexpr const char* kPivotCacheExtensions =
    "<extLst><ext uri=\"{725AE2AE-9491-48be-B2B4-4EB974FC3084}\" "
    "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\"><x14:pivotCacheDefinition/></ext>"
    "</extLst>";

// Runs the whole round: import, edit a source cell, refresh with placePivot, save, and import
// again. The extensions must survive the save, and the item order must come from the file's list
// rather than from the source rows. The last part uses the same extension URI with content in it,
// to show that the URI alone doesn't decide whether a pivot stays editable.
TEST(PivotImport, ExtensionsOfIdentityAndLayoutKeepThePivotRefreshable) {
  PivotPackageParts parts;
  parts.afterFields += kPivotTableExtensions;
  parts.cacheExtra = kPivotCacheExtensions;
  // The file lists South before North; the source rows have North first.
  parts.sharedItems0 = "<s v=\"South\"/><s v=\"North\"/>";
  // South is now item 0 and North item 1, so the x values are swapped against the defaults. The
  // amounts still match the cells: 10 and 6 for North, 5 for South.
  parts.records = "<r><x v=\"1\"/><n v=\"10\"/></r><r><x v=\"0\"/><n v=\"5\"/></r><r><x v=\"1\"/><n v=\"6\"/></r>";
  ImportOutcome imported = importExcelWorkbook(pivotImportPackage(parts).bytes());
  ASSERT_TRUE(imported) << imported.error().error.message;
  Workbook book = std::move(imported).value();
  const WorkbookPivot pivot = book.sheets[0].pivots->front();
  ASSERT_FALSE(pivot.unsupported) << *pivot.unsupported;

  Cell west;
  west.input = "West";
  book.sheets[0].setCell(2, 0, west);  // A3: South becomes West
  // The refreshed workbook comes back as a result of its own. The checks and the save below must
  // use it, not book, which was only given the edited source cell.
  Outcome<Workbook> refreshed = placePivot(pivot, book.sheets[0].id, book);
  ASSERT_TRUE(refreshed) << refreshed.error().message;
  const Sheet& sheet = refreshed->sheets[0];
  // The file's order was South, North. South no longer occurs in the source, North stays, and West
  // is added after the known items. Text labels are stored with a leading apostrophe, so the
  // expected input has one too.
  EXPECT_EQ(sheet.cellAt(1, 3).input, "'North") << "South is gone; North keeps its place before the new West";
  // North still has the rows with 10 and 6; West has taken over the row with 5.
  EXPECT_EQ(sheet.cellAt(1, 4).input, "16.0");
  EXPECT_EQ(sheet.cellAt(2, 3).input, "'West");
  EXPECT_EQ(sheet.cellAt(2, 4).input, "5.0");

  savetest::ScratchFolder folder;
  const std::filesystem::path saved = folder.path() / "refreshed.xlsx";
  ASSERT_TRUE(saveWorkbook(*refreshed, saved).ok());
  const savetest::Parts written = savetest::readPackage(saved);
  // The saved parts are searched as text, because these extensions have to be written back to the
  // file, not merely tolerated on import. The at() call throws if the part is missing altogether.
  EXPECT_NE(written.at("xl/pivotTables/pivotTable1.xml").find("{962EF5D1-5CA2-4c93-8EF4-DBF5C05439D2}"), std::string::npos);
  EXPECT_NE(written.at("xl/pivotTables/pivotTable1.xml").find("pivotTableDefinition16"), std::string::npos);
  EXPECT_NE(written.at("xl/pivotCache/pivotCacheDefinition1.xml").find("{725AE2AE-9491-48be-B2B4-4EB974FC3084}"),
            std::string::npos);
  ImportOutcome reopened = importExcelWorkbook(saved.string());
  ASSERT_TRUE(reopened) << reopened.error().error.message;
  const WorkbookPivot& back = reopened->sheets[0].pivots->front();
  EXPECT_FALSE(back.unsupported) << *back.unsupported;
  ASSERT_TRUE(back.cache);
  // The saved cache lists only the items the refreshed source has, in the pivot's order: South is
  // gone and West comes last.
  EXPECT_EQ(back.cache->fields[0].items, (std::vector<PivotAtom>{PivotAtom::textItem("North"), PivotAtom::textItem("West")}));

  // An extension with content of its own (conditional formats of the pivot) keeps it read-only.
  PivotPackageParts formatted = parts;
  // The text is assigned, not appended, since parts.afterFields already ends with an extension
  // list. The URI is the same one that was accepted above; what is new is the child element inside
  // x14:pivotTableDefinition, and that is enough for the read-only reason.
  formatted.afterFields = "<rowFields count=\"1\"><field x=\"0\"/></rowFields><dataFields count=\"1\"><dataField "
                          "fld=\"1\"/></dataFields><extLst><ext uri=\"{962EF5D1-5CA2-4c93-8EF4-DBF5C05439D2}\" "
                          "xmlns:x14=\"urn:x14\"><x14:pivotTableDefinition><x14:conditionalFormats/>"
                          "</x14:pivotTableDefinition></ext></extLst>";
  ImportOutcome kept = importExcelWorkbook(pivotImportPackage(formatted).bytes());
  ASSERT_TRUE(kept) << kept.error().error.message;
  EXPECT_EQ(kept->sheets[0].pivots->front().unsupported, std::optional<std::string>(pivot_import::kGrouped));
}

// The package of pivotImportPackage as another program opens it: with the package's own
// relationships and a content type for every part.
packagetest::Package pivotImportOpenablePackage(const PivotPackageParts& parts) {
  packagetest::Package package = pivotImportPackage(parts);
  const std::string ml = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
  // Part names in the content type list start with a slash, while package.set takes them without
  // one, so the slash is added here. The list names the records part in every case, so parts with
  // withRecordsPart set to false don't belong in this function.
  const auto entry = [](const std::string& part, const std::string& type) {
    return "<Override PartName=\"/" + part + "\" ContentType=\"" + type + "\"/>";
  };
  package.set("_rels/.rels", packagetest::relationshipsPartXml(
                                 packagetest::relationshipXml("rId1", "officeDocument", "xl/workbook.xml")));
  package.set("[Content_Types].xml",
              packagetest::contentTypesXml(
                  "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>" +
                  entry("xl/workbook.xml", ml + "sheet.main+xml") + entry("xl/worksheets/sheet1.xml", ml + "worksheet+xml") +
                  entry("xl/styles.xml", ml + "styles+xml") + entry("xl/pivotTables/pivotTable1.xml", ml + "pivotTable+xml") +
                  entry("xl/pivotCache/pivotCacheDefinition1.xml", ml + "pivotCacheDefinition+xml") +
                  entry("xl/pivotCache/pivotCacheRecords1.xml", ml + "pivotCacheRecords+xml")));
  return package;
}

// The item rows (label, number) of a pivot shown in D:E below its header, grand total left out.
std::vector<std::pair<std::string, double>> pivotImportItemRows(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::vector<std::pair<std::string, double>> items;
  for (const auto& [label, number] : rows) {
    std::optional<double> value = doubleFromString(number);
    // Drops whatever isn't an item: the header, whose second text is no number, blank rows, and
    // the grand total under the name each program gives it. Without both names one side would keep
    // an extra row and the comparison would fail on equal results.
    if (!value || label.empty() || label == "Grand Total" || label == "Total Result") continue;
    items.emplace_back(label, *value);
  }
  return items;
}

// A pivot of a file with the extensions, refreshed after a source edit here and by
// LibreOffice: the same items in the order the file gave, with the same sums.
TEST(PivotImport, ARefreshAgreesWithLibreOfficesRefreshOfTheSameFile) {
  // Uses the reversed item list again, because an order equal to that of the source rows couldn't
  // show whether the file's list or the rows decided it.
  PivotPackageParts parts;
  parts.afterFields += kPivotTableExtensions;
  parts.cacheExtra = kPivotCacheExtensions;
  // The file lists South first, the source rows North first.
  parts.sharedItems0 = "<s v=\"South\"/><s v=\"North\"/>";
  parts.records = "<r><x v=\"1\"/><n v=\"10\"/></r><r><x v=\"0\"/><n v=\"5\"/></r><r><x v=\"1\"/><n v=\"6\"/></r>";
  savetest::ScratchFolder folder;
  const std::filesystem::path file = folder.path() / "pivot.xlsx";
  {
    // Binary mode keeps the bytes of the zip package unchanged on every platform. The stream is a
    // temporary, so it is flushed and closed at the end of the statement, before the import opens
    // the file.
    const tarnell::SharedBytes bytes = pivotImportOpenablePackage(parts).bytes();
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                                 static_cast<std::streamsize>(bytes->size()));
  }
  ImportOutcome imported = importExcelWorkbook(file.string());
  ASSERT_TRUE(imported) << imported.error().error.message;
  Workbook book = std::move(imported).value();
  ASSERT_FALSE(book.sheets[0].pivots->front().unsupported);
  // The source edit: North's first amount becomes 100; saved before any refresh.
  Cell hundred;
  hundred.input = "100";
  // Row 1, column 1 is B2. North's sum becomes 100 + 6 = 106, while South stays at 5.
  book.sheets[0].setCell(1, 1, hundred);
  const std::filesystem::path edited = folder.path() / "edited.xlsx";
  // The save has to come before placePivot: the file then holds the new amount but no output
  // refreshed here, and LibreOffice must work out the sums itself. A file saved after the refresh
  // could hand our own result back to us.
  ASSERT_TRUE(saveWorkbook(book, edited).ok());

  Outcome<Workbook> refreshed = placePivot(book.sheets[0].pivots->front(), book.sheets[0].id, book);
  ASSERT_TRUE(refreshed) << refreshed.error().message;
  std::vector<std::pair<std::string, std::string>> ours;
  // Reads D2:E6, two rows more than the pivot's own output needs below its header, so that a stray
  // item row just under the total would show up in the comparison.
  for (std::int64_t row = 1; row < 6; ++row) {
    std::string label = refreshed->sheets[0].cellAt(row, 3).input;
    // The apostrophe marks a text input and isn't part of the label. LibreOffice's text has none,
    // so it is removed before comparing.
    if (!label.empty() && label.front() == '\'') label.erase(0, 1);
    ours.emplace_back(label, refreshed->sheets[0].cellAt(row, 4).input);
  }
  // A vector rather than a map, so the order is compared as well as the sums: South first, as the
  // file lists it.
  const std::vector<std::pair<std::string, double>> expected = {{"South", 5}, {"North", 106}};
  EXPECT_EQ(pivotImportItemRows(ours), expected);

  // Placed after the check of our own refresh, so that half of the test also runs on a machine
  // without LibreOffice.
  if (!savetest::libreOfficeInstalled())
    GTEST_SKIP() << "LibreOffice (soffice) is not installed; its refresh of the same file is not compared";
  // LibreOffice builds a pivot's output again from its source when it opens a file: its
  // reading of the edited file, as text, is its refresh.
  const std::string command = "cd '" + folder.path().string() + "' && HOME='" + folder.path().string() +
                              "' " + testlibreoffice::kHeapSetting +
                              "timeout -k 10 420 soffice -env:UserInstallation=file://" +
                              (folder.path() / "profile").string() +
                              " --headless --norestore --convert-to csv --outdir '" + folder.path().string() +
                              "' '" + edited.string() + "' > office.log 2>&1";
  // The command keeps HOME, the LibreOffice profile, the log and the result inside the scratch
  // folder, so a user's own profile isn't touched. It is stopped after 420 seconds and killed 10
  // seconds later if it still runs, which gives a nonzero status here. Paths stand in single
  // quotes, so the folder's path must not contain one.
  ASSERT_EQ(std::system(command.c_str()), 0) << "LibreOffice did not convert the file";
  // The converter names its output after the input file, so edited.xlsx gives edited.csv.
  std::ifstream read(folder.path() / "edited.csv");
  ASSERT_TRUE(read) << "LibreOffice wrote no text";
  std::vector<std::pair<std::string, std::string>> office;
  for (std::string line; std::getline(read, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Starts with one empty field, so a line without commas counts as a single field and back() is
    // valid from the first character on.
    std::vector<std::string> fields(1);
    for (char c : line) {
      // A plain split: each comma starts a new field and quotes are dropped. That is enough
      // because no label or number on this sheet contains a comma or a quote.
      if (c == ',') fields.emplace_back();
      else if (c != '"') fields.back() += c;
    }
    // Fields 3 and 4 are columns D and E, where the pivot stands. The length check keeps shorter
    // lines from being indexed past their end.
    if (fields.size() >= 5) office.emplace_back(fields[3], fields[4]);
  }
  const std::vector<std::pair<std::string, double>> officeItems = pivotImportItemRows(office);
  EXPECT_EQ(officeItems, expected);
}

// A feature that isn't supported must not fail the import: the workbook opens, the pivot is there,
// and its reason is the exact constant for that cause. Each case changes one piece of an otherwise
// editable package, so the reason can only come from that change.
TEST(PivotImport, OutsideTheSubsetStaysReadOnlyWithItsReason) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*change)(PivotPackageParts&);
    const char* reason;
  };
  // The record cases break one rule each: 7 is past the two items 0 and 1, and the short record
  // has one value for two fields. The oversized records hold a valid record and an XML comment of
  // 8,000,001 characters, so size alone is the cause there.
  const std::vector<Case> cases = {
      {"date items that are times of day",
       [](PivotPackageParts& p) { p.sharedItems0 = "<d v=\"1899-12-30T10:00:00\"/><s v=\"South\"/>"; },
       pivot_import::kDateItems},
      {"date items that do not read", [](PivotPackageParts& p) { p.sharedItems0 = "<d v=\"2020-02-30\"/><s v=\"South\"/>"; },
       pivot_import::kDateItems},
      {"base field on a value field shown as a difference",
       [](PivotPackageParts& p) {
         p.afterFields = "<rowFields count=\"1\"><field x=\"0\"/></rowFields><dataFields count=\"1\"><dataField "
                         "fld=\"1\" showDataAs=\"difference\" baseField=\"0\" baseItem=\"0\"/></dataFields>";
       },
       pivot_import::kAggregation},
      {"data on rows", [](PivotPackageParts& p) { p.definitionExtra = "dataOnRows=\"1\""; }, pivot_import::kGrouped},
      {"product", [](PivotPackageParts& p) {
         p.afterFields = "<rowFields count=\"1\"><field x=\"0\"/></rowFields><dataFields count=\"1\"><dataField "
                         "fld=\"1\" subtotal=\"product\"/></dataFields>";
       },
       pivot_import::kAggregation},
      {"item index out of range",
       [](PivotPackageParts& p) { p.records = "<r><x v=\"7\"/><n v=\"10\"/></r>"; }, pivot_import::kBadRecords},
      {"short record", [](PivotPackageParts& p) { p.records = "<r><x v=\"0\"/></r>"; }, pivot_import::kBadRecords},
      {"unreadable shared number", [](PivotPackageParts& p) { p.sharedItems0 = "<n v=\"12,5\"/>"; },
       pivot_import::kSharedItems},
      {"records over 8 MB",
       [](PivotPackageParts& p) { p.records = "<r><x v=\"0\"/><n v=\"1\"/></r><!--" + std::string(8'000'001, 'x') + "-->"; },
       pivot_import::kRecordsTooLarge},
  };
  for (const Case& c : cases) {
    // Built anew for every case, so no change leaks into the next one.
    PivotPackageParts parts;
    c.change(parts);
    ImportOutcome imported = importExcelWorkbook(pivotImportPackage(parts).bytes());
    ASSERT_TRUE(imported) << c.name << ": " << imported.error().error.message;
    ASSERT_TRUE(imported->sheets[0].pivots) << c.name;
    const WorkbookPivot& pivot = imported->sheets[0].pivots->front();
    ASSERT_TRUE(pivot.unsupported) << c.name;
    EXPECT_EQ(*pivot.unsupported, c.reason) << c.name;
    // The workbook-level warning must accompany the pivot's own reason; the editable pivot of the
    // first test has neither.
    EXPECT_NE(std::find(imported->source->warnings.begin(), imported->source->warnings.end(),
                        std::string(import_warnings::kPivots)),
              imported->source->warnings.end())
        << c.name;
  }
}

// Each cause that keeps another program's pivot read-only names itself, with the same closing
// words; options that cannot change what a refresh shows (merged item labels, the default
// subtotal of the innermost field) leave it editable.
TEST(PivotImport, EachCauseNamesItselfAndHarmlessOptionsRefresh) {
  struct Case {
    const char* name;
    void (*change)(PivotPackageParts&);
    const char* reason;  // nothing: editable
  };
  const std::vector<Case> cases = {
      {"a cache item with a flag of its own", [](PivotPackageParts& p) { p.sharedItems0 = "<s v=\"North\" u=\"1\"/><s v=\"South\"/>"; },
       pivot_import::kFieldMetadata},
      {"a sorted field",
       [](PivotPackageParts& p) {
         // A replace of length 0 is an insertion. The first showAll found belongs to Region, the
         // row field, and the trailing space keeps the new attribute apart from it.
         p.pivotFields.replace(p.pivotFields.find("showAll"), 0, "sortType=\"descending\" ");
       },
       pivot_import::kFieldMetadata},
      {"date items that do not read", [](PivotPackageParts& p) { p.sharedItems0 = "<d v=\"2020-02-30\"/><s v=\"South\"/>"; },
       pivot_import::kDateItems},
      {"a sum subtotal",
       [](PivotPackageParts& p) { p.pivotFields.replace(p.pivotFields.find("showAll"), 0, "sumSubtotal=\"1\" "); },
       pivot_import::kSubtotals},
      {"a subtotal item",
       [](PivotPackageParts& p) { p.pivotFields.replace(p.pivotFields.find("t=\"default\""), 11, "t=\"sum\""); },
       pivot_import::kSubtotals},
      {"the default subtotal of an outer field",
       [](PivotPackageParts& p) {
         p.definitionExtra = "compact=\"0\"";
         // Amount becomes a second row field while still being the value field, which makes Region
         // the outer one. Its default subtotal item is the same as in the default parts, where
         // Region is the innermost field and the pivot stays editable; only the position differs.
         p.pivotFields =
             "<pivotField axis=\"axisRow\" showAll=\"0\"><items count=\"3\"><item x=\"0\"/><item x=\"1\"/><item "
             "t=\"default\"/></items></pivotField><pivotField axis=\"axisRow\" dataField=\"1\" showAll=\"0\"/>";
         p.afterFields = "<rowFields count=\"2\"><field x=\"0\"/><field x=\"1\"/></rowFields>"
                         "<dataFields count=\"1\"><dataField fld=\"1\"/></dataFields>";
       },
       pivot_import::kSubtotals},
      {"empty rows shown", [](PivotPackageParts& p) { p.definitionExtra = "showEmptyRow=\"1\""; }, pivot_import::kLayoutOptions},
      {"a caption for missing items", [](PivotPackageParts& p) { p.definitionExtra = "missingCaption=\"-\""; },
       pivot_import::kLayoutOptions},
      {"a value field with content",
       [](PivotPackageParts& p) {
         // An empty extension list is enough: any child element of this dataField is content that
         // the import reports.
         p.afterFields = "<rowFields count=\"1\"><field x=\"0\"/></rowFields><dataFields count=\"1\"><dataField "
                         "fld=\"1\"><extLst/></dataField></dataFields>";
       },
       pivot_import::kValueOrFilterFields},
      {"merged item labels", [](PivotPackageParts& p) { p.definitionExtra = "mergeItem=\"1\""; }, nullptr},
  };
  std::set<std::string> sentences;
  for (const Case& c : cases) {
    PivotPackageParts parts;
    c.change(parts);
    ImportOutcome imported = importExcelWorkbook(pivotImportPackage(parts).bytes());
    ASSERT_TRUE(imported) << c.name << ": " << imported.error().error.message;
    ASSERT_TRUE(imported->sheets[0].pivots) << c.name;
    const WorkbookPivot& pivot = imported->sheets[0].pivots->front();
    // Without a reason the pivot must be editable. The continue keeps the checks below from
    // dereferencing an empty optional.
    if (!c.reason) {
      EXPECT_FALSE(pivot.unsupported) << c.name << ": " << *pivot.unsupported;
      continue;
    }
    ASSERT_TRUE(pivot.unsupported) << c.name;
    EXPECT_EQ(*pivot.unsupported, c.reason) << c.name;
    EXPECT_TRUE(pivot.unsupported->ends_with(" Its original definition and cached cells remain preserved.")) << c.name;
    sentences.insert(*pivot.unsupported);
  }
  // Nine of the cases have a reason, but they share five: metadata, dates, subtotals, layout, and
  // value or filter fields. The set counts the texts, so two constants with the same wording would
  // lower the number. A case with a further reason has to raise it.
  EXPECT_EQ(sentences.size(), 5u);

  // Another program's tabular pivot with merged item labels and the default subtotal left on
  // its innermost row field: editable, its fields and output as the file gives them.
  ImportOutcome fixture =
      importExcelWorkbook((std::filesystem::path(TARNELL_FIXTURES_DIR) / "pivot-inner-subtotals.xlsx").string());
  ASSERT_TRUE(fixture) << fixture.error().error.message;
  ASSERT_TRUE(fixture->sheets[1].pivots);
  const WorkbookPivot& pivot = fixture->sheets[1].pivots->front();
  EXPECT_FALSE(pivot.unsupported) << *pivot.unsupported;
  // Two row fields in this order make field 1 the innermost, the one whose default subtotal is
  // harmless.
  EXPECT_EQ(pivot.rows, (std::vector<std::int64_t>{0, 1}));
  ASSERT_TRUE(pivot.cache);
  Outcome<PivotCalculation> calculation = calculatePivot(pivot, pivot.cache->fields, pivot.cache->records);
  ASSERT_TRUE(calculation) << calculation.error().message;
  // Calculating from the imported cache must fill exactly the range the file gives, so a subtotal
  // row added by mistake would show up as a taller output.
  EXPECT_EQ(calculation->layout.output, *pivot.output);
}

// The counterpart of the read-only cases: when the pivot can't be tied to a cache of the workbook,
// the import as a whole fails. 4294967296 is 2^32, one more than an unsigned 32-bit number holds;
// 3 is a fine number, but the workbook lists only cache 0.
TEST(PivotImport, InconsistentPackagesFailWithTheirSentence) {
  struct Case {
    const char* name;
    void (*change)(PivotPackageParts&);
    const char* message;
  };
  const std::vector<Case> cases = {
      {"cacheId past 32 bits", [](PivotPackageParts& p) { p.cacheId = "4294967296"; }, pivot_import::kInvalidDefinition},
      {"negative cacheId", [](PivotPackageParts& p) { p.cacheId = "-1"; }, pivot_import::kInvalidDefinition},
      {"unknown cache", [](PivotPackageParts& p) { p.cacheId = "3"; }, pivot_import::kInvalidDefinition},
  };
  for (const Case& c : cases) {
    PivotPackageParts parts;
    c.change(parts);
    ImportOutcome imported = importExcelWorkbook(pivotImportPackage(parts).bytes());
    ASSERT_FALSE(imported) << c.name;
    EXPECT_EQ(imported.error().error.message, c.message) << c.name;
  }
  // A cacheId written with a plus sign reads as its number.
  PivotPackageParts plus;
  plus.cacheId = "+0";
  EXPECT_TRUE(importExcelWorkbook(pivotImportPackage(plus).bytes()));
  // A records part that its relationship names but the package lacks fails the import.
  PivotPackageParts missing;
  missing.withRecordsPart = false;
  // Only the failure is checked here, not its sentence.
  EXPECT_FALSE(importExcelWorkbook(pivotImportPackage(missing).bytes()));
}

TEST(PivotImport, LargePartsAndWideCaches) {
  {  // A definition over 8 MB is streamed for its header and kept read-only.
    PivotPackageParts large;
    large.definitionExtra = "applyBorderFormats=\"0\"";
    // The padding is an XML comment, so the definition says the same as the small one and its size
    // is the only reason to treat it differently.
    large.afterFields += "<!--" + std::string(8'000'001, 'x') + "-->";
    ImportOutcome imported = importExcelWorkbook(pivotImportPackage(large).bytes());
    ASSERT_TRUE(imported) << imported.error().error.message;
    const WorkbookPivot& pivot = imported->sheets[0].pivots->front();
    EXPECT_EQ(pivot.unsupported, std::optional<std::string>(pivot_import::kLargeDefinition));
    // This definition names no style either, yet the name differs from the one a fully read pivot
    // gets. The output range below still comes from the file's location element.
    EXPECT_EQ(pivot.styleName, "Tarnell Pivot");
    EXPECT_EQ(pivot.output, (MergeRange{{0, 3}, {3, 4}}));
  }
  // The cell limit is checked from the counts before any record is walked; 500 fields are
  // past the editable field limit whatever the records.
  struct Wide {
    int fields;
    int records;
    // Empty means the pivot must be editable.
    std::optional<std::string> reason;
  };
  // The products show which limit acts. 64 x 3,125 is 200,000 cells and is accepted; one more
  // record gives 200,064 and is refused. 500 x 400 is also 200,000, so there the number of fields
  // alone is the cause.
  for (const Wide& w : std::vector<Wide>{{500, 400, std::string(pivot_import::kFieldLimits)},
                                          {64, 3'125, std::nullopt},
                                          {64, 3'126, std::string(pivot_import::kTooManyCells)}}) {
    PivotPackageParts wide;
    std::string fields, row;
    for (int f = 0; f < w.fields; ++f) {
      fields += f == 0 ? "<pivotField axis=\"axisRow\" showAll=\"0\"><items count=\"1\"><item x=\"0\"/></items></pivotField>"
                       : "<pivotField showAll=\"0\"/>";
      // Must match the cache definition below: field 0 refers to its one shared item, and the
      // other fields carry the number 1 inline.
      row += f == 0 ? "<x v=\"0\"/>" : "<n v=\"1\"/>";
    }
    wide.pivotFields = fields;
    wide.sharedItems0 = "<s v=\"North\"/>";
    wide.records.clear();
    for (int r = 0; r < w.records; ++r) wide.records += "<r>" + row + "</r>";
    packagetest::Package package = pivotImportPackage(wide);
    // The builder writes a definition with exactly two cache fields, so it is replaced by one with
    // as many as the pivot and the records have. The relationships part stays as built, and it
    // still leads to the records.
    std::string cache = std::string("<pivotCacheDefinition xmlns=\"") + kMainNamespace +
                        "\"><cacheSource type=\"worksheet\"><worksheetSource ref=\"A1:B4\" sheet=\"Sheet1\"/>"
                        "</cacheSource><cacheFields>";
    for (int f = 0; f < w.fields; ++f) {
      cache += "<cacheField name=\"F" + std::to_string(f) + "\">" +
               (f == 0 ? std::string("<sharedItems><s v=\"North\"/></sharedItems>") : std::string("<sharedItems/>")) +
               "</cacheField>";
    }
    package.set("xl/pivotCache/pivotCacheDefinition1.xml", cache + "</cacheFields></pivotCacheDefinition>");
    ImportOutcome imported = importExcelWorkbook(package.bytes());
    ASSERT_TRUE(imported) << imported.error().error.message;
    const WorkbookPivot& pivot = imported->sheets[0].pivots->front();
    EXPECT_EQ(pivot.unsupported, w.reason) << w.fields << " x " << w.records;
    if (!w.reason) {
      ASSERT_TRUE(pivot.cache);
      // The literal is the record count of the only case without a reason. Another editable case
      // would need w.records here.
      EXPECT_EQ(pivot.cache->records.size(), 3'125u);
      // All 3,125 inline values are the same number and come out as a single item: equal values
      // share one entry.
      EXPECT_EQ(pivot.cache->fields[1].items, std::vector<PivotAtom>{PivotAtom::numberItem(1)});
    }
  }
}

TEST(PivotImport, CacheItemsAndSourceTexts) {
  pugi::xml_document items;
  ASSERT_TRUE(items.load_string("<x><n v=\"1e400\"/><n/><n v=\"2.5\"/><s/><b v=\"true\"/><b v=\"TRUE\"/><e/><m/><z/>"
                                "<d v=\"2022-01-02T00:00:00\"/><d v=\"2022-01-02T18:00:00\"/><d v=\"2022-02-29T00:00:00\"/>"
                                "<d v=\"1899-12-30T06:00:00\"/></x>"));
  std::vector<std::optional<PivotAtom>> atoms;
  // One result per element, in document order, so the expected list must keep the order of the
  // XML. The false selects the 1900 date system.
  for (pugi::xml_node item : items.first_child().children()) atoms.push_back(pivotAtomFromCacheItem(item, false));
  // 1e400 is too large for a double and becomes an error item; a number without a value and an
  // unknown element give nothing, while an empty text gives an empty text item. Only the lowercase
  // true counts as true. Dates become serial numbers, with 18:00 as 0.75 of a day. A day that
  // doesn't exist and a time on 1899-12-30 stay as their text.
  const std::vector<std::optional<PivotAtom>> expected = {
      PivotAtom::errorItem("#NUM!"), std::nullopt,          PivotAtom::numberItem(2.5),
      PivotAtom::textItem(""),       PivotAtom::boolItem(true), PivotAtom::boolItem(false),
      PivotAtom::errorItem("#VALUE!"), PivotAtom::blankItem(), std::nullopt,
      PivotAtom::numberItem(44563), PivotAtom::numberItem(44563.75), PivotAtom::textItem("2022-02-29T00:00:00"),
      PivotAtom::textItem("1899-12-30T06:00:00")};
  EXPECT_EQ(atoms, expected);
  // The 1904 date system counts 1,462 days less.
  EXPECT_EQ(pivotAtomFromCacheItem(items.first_child().child("d"), true), PivotAtom::numberItem(44563 - 1462));

  Workbook book = newWorkbook();
  SpreadsheetTable table;
  // Written in capitals on purpose: the case below asks for Table1, and the match must ignore case
  // yet return the name as the file spells it.
  table.name = "TABLE1";
  book.sheets[0].tables.editOrCreate().push_back(table);
  struct Case {
    const char* xml;
    const char* text;
  };
  // The order of precedence: a name that is a table of the workbook stands alone, even when a
  // sheet is given. An unknown name keeps its sheet, quoted and with the apostrophe doubled, so
  // Bob's becomes 'Bob''s'. A sheet with neither range nor name gives an empty text.
  for (const Case& c : std::vector<Case>{
           {"<c><cacheSource><worksheetSource sheet=\"Sales\" ref=\"A1:C20\"/></cacheSource></c>", "'Sales'!A1:C20"},
           {"<c><cacheSource><worksheetSource sheet=\"Bob's\" name=\"Table1\"/></cacheSource></c>", "Table1"},
           {"<c><cacheSource><worksheetSource sheet=\"Bob's\" name=\"Other\"/></cacheSource></c>", "'Bob''s'!Other"},
           {"<c><cacheSource><worksheetSource name=\"Other\"/></cacheSource></c>", "Other"},
           {"<c><cacheSource><worksheetSource sheet=\"Sales\"/></cacheSource></c>", ""},
       }) {
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(c.xml));
    EXPECT_EQ(pivotCacheSourceText(document.first_child(), book), c.text) << c.xml;
  }
}

const std::filesystem::path kPivotImportCorpus = TARNELL_CORPUS_DIR;

// Runs only where the corpus folder is present. The counts and names below describe these
// particular files, so replacing a file means reading the numbers off again.
TEST(PivotImport, RealFilesReadTheirPivots) {
  TARNELL_SKIP_WITHOUT_CORPUS(kPivotImportCorpus);
  ImportOutcome chart = importExcelWorkbook((kPivotImportCorpus / "WithChartSheet.xlsx").string());
  ASSERT_TRUE(chart) << chart.error().error.message;
  std::vector<const WorkbookPivot*> pivots;
  for (const Sheet& sheet : chart->sheets) {
    if (!sheet.pivots) continue;
    // The pointers lead into chart, which must stay alive and unchanged until the last use of
    // pivots.
    for (const WorkbookPivot& pivot : *sheet.pivots) pivots.push_back(&pivot);
  }
  ASSERT_EQ(pivots.size(), 5u);
  std::map<std::int64_t, int> sharing;
  std::set<std::string> tables;
  for (const WorkbookPivot* pivot : pivots) {
    ASSERT_TRUE(pivot->origin);
    // Counts the pivots for each cache id, while the set of table paths shows that pivots with a
    // common cache still keep their own definitions.
    ++sharing[pivot->origin->cacheID];
    tables.insert(pivot->origin->tablePath);
    EXPECT_EQ(pivot->source, "'Sheet1'!A1:D13");
    EXPECT_TRUE(pivot->output);
  }
  EXPECT_EQ(tables.size(), 5u);
  EXPECT_EQ(sharing[0], 3);  // three pivots share the first cache
  // The list follows sheet order and then the order within a sheet, so index 0 is the first pivot
  // of the first sheet that has one. The size check above makes the index valid.
  EXPECT_EQ(pivots[0]->name, "PivotTable1");
  EXPECT_EQ(pivots[0]->rows, (std::vector<std::int64_t>{1}));
  EXPECT_EQ(pivots[0]->columns, (std::vector<std::int64_t>{0}));
  EXPECT_EQ(pivots[0]->measures.size(), 2u);
  EXPECT_FALSE(pivots[0]->rowGrandTotals);

  ImportOutcome other = importExcelWorkbook((kPivotImportCorpus / "64450.xlsx").string());
  ASSERT_TRUE(other) << other.error().error.message;
  int count = 0;
  for (const Sheet& sheet : other->sheets) count += sheet.pivots ? static_cast<int>(sheet.pivots->size()) : 0;
  EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace tarnell
