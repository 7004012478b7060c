// Packages other programs write that the import once refused or read without a word: no
// styles part, the Strict form, features kept but not shown, and text that is not UTF-8.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "calculation/FormulaEngine.h"
#include "common/utf8.h"
#include "import_helpers.h"
#include "package-reader/ImportState.h"
#include "package/XmlElements.h"
#include "package_builder.h"

namespace tarnell {
namespace {

using packagetest::Package;

// Matches the whole sentence, so a warning that only begins like the constant does not count. It
// reads book.source without asking whether it is set, so pass it only a workbook that came out of
// an import.
bool realFilesHasWarning(const Workbook& book, std::string_view warning) {
  const std::vector<std::string>& warnings = book.source->warnings;
  return std::find(warnings.begin(), warnings.end(), warning) != warnings.end();
}

// The value the application's calculation gives a cell of the first sheet.
Value realFilesCalculated(const Workbook& book, Address address) {
  // The lambda holds its own copy of the workbook and hands out another on each call, so the
  // engine does not lean on the caller's reference.
  FormulaEngine engine([book] { return book; });
  engine.calculateNow();
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this function
  // has to give one. After a failure the next line returns a blank, so the caller's comparison
  // with a number fails as well and nothing empty is dereferenced.
  EXPECT_TRUE(engine.prepared().has_value()) << engine.calculationWarning().value_or("");
  if (!engine.prepared()) return Value::blank();
  // Results are looked up by sheet id and address together. An Address is row first, then column,
  // both from zero: Address{0, 1} is B1.
  const CalculatedCell* cell = engine.prepared()->find(CellKey{book.sheets.front().id, address});
  return cell ? cell->value : Value::blank();
}

TEST(RealFilesImport, APackageWithoutStylesOpensWithTheDefaultStyle) {
  // The styles part is taken away while A1 still asks for format 3, so the index points at
  // nothing. The import has to fall back to the default style instead of refusing the package or
  // reading past the end of a list.
  const Package package =
      packagetest::minimalPackage()
          .remove("xl/styles.xml")
          .set("xl/worksheets/sheet1.xml",
               packagetest::sheetDataXml(R"(<row r="1"><c r="A1" s="3"><v>2</v></c><c r="B1"><f>A1*3</f><v>6</v></c></row>)"));
  const Workbook book = packagetest::imported(package);
  // This has to stop the test when it fails, since front() on an empty vector is undefined.
  ASSERT_EQ(book.source->styles.size(), 1u);
  EXPECT_TRUE(book.source->styles.front() == CellStyle{});
  const Cell* a1 = book.sheets.front().cells.find(Address{0, 0});
  ASSERT_NE(a1, nullptr);
  EXPECT_EQ(a1->input, "2");
  EXPECT_TRUE(a1->style() == CellStyle{});
  // A1 holds 2, so B1's A1*3 gives 6. The value comes from a fresh calculation and not from the 6
  // stored in the file.
  EXPECT_EQ(realFilesCalculated(book, Address{0, 1}), Value::number(6));
}

// The same small workbook in the Strict form: its own namespaces for the main markup, the
// relationship types and the r: attributes.
Package realFilesStrictPackage() {
  const std::string main = "http://purl.oclc.org/ooxml/spreadsheetml/main";
  const std::string relationships = "http://purl.oclc.org/ooxml/officeDocument/relationships";
  // Starts from an empty package and not from minimalPackage, so that the workbook, styles and
  // sheet parts can each declare the Strict main namespace. The Relationships element keeps its
  // usual namespace, because the packaging markup is the same in both forms; only the Type values
  // inside it are Strict.
  Package package;
  package.set("[Content_Types].xml", packagetest::contentTypesXml())
      .set("xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + relationships +
                                  "\" conformance=\"strict\"><sheets><sheet name=\"Data\" sheetId=\"1\" "
                                  "r:id=\"rId1\"/></sheets></workbook>")
      .set("xl/_rels/workbook.xml.rels",
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
           "Id=\"rId1\" Type=\"" + relationships + "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship "
           "Id=\"rId2\" Type=\"" + relationships + "/styles\" Target=\"styles.xml\"/></Relationships>")
      .set("xl/styles.xml", "<styleSheet xmlns=\"" + main +
                                "\"><fonts count=\"1\"><font><b/><sz val=\"11\"/></font></fonts><cellXfs "
                                "count=\"1\"><xf numFmtId=\"0\" fontId=\"0\"/></cellXfs></styleSheet>")
      .set("xl/worksheets/sheet1.xml",
           "<worksheet xmlns=\"" + main + "\" xmlns:r=\"" + relationships +
               "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>4</v></c><c r=\"B1\"><f>A1+1</f><v>5</v></c></row>"
               "</sheetData></worksheet>");
  return package;
}

TEST(RealFilesImport, AStrictPackageIsReadAndTheOpenSaysHowItWillBeSaved) {
  const Workbook book = packagetest::imported(realFilesStrictPackage());
  ASSERT_EQ(book.sheets.size(), 1u);
  EXPECT_EQ(book.sheets.front().name, "Data");
  // The file's f element holds A1+1 without an equals sign, and the model's input adds it. The
  // lookup is dereferenced directly, so a lost cell crashes here instead of failing neatly.
  EXPECT_EQ(book.sheets.front().cells.find(Address{0, 1})->input, "=A1+1");
  // A1 has no s attribute and so takes format 0, which names font 0, the one with the b element.
  // Bold can only come from the styles part, and that part is reached through a relationship whose
  // type is Strict, so this line covers the relationship types too.
  EXPECT_TRUE(book.sheets.front().cells.find(Address{0, 0})->style().bold);
  // 4 in A1 plus 1.
  EXPECT_EQ(realFilesCalculated(book, Address{0, 1}), Value::number(5));
  EXPECT_TRUE(realFilesHasWarning(book, import_warnings::kStrictForm));
  // The counterpart: an ordinary package must not raise the warning, or it would say nothing about
  // the form of the file.
  EXPECT_FALSE(realFilesHasWarning(packagetest::imported(packagetest::minimalPackage()), import_warnings::kStrictForm));
}

TEST(RealFilesImport, StrictNamespacesMapToTheTransitionalOnes) {
  EXPECT_EQ(transitionalNamespaceUri("http://purl.oclc.org/ooxml/spreadsheetml/main"),
            "http://schemas.openxmlformats.org/spreadsheetml/2006/main");
  // What follows the relationships base is carried over as it stands, so a type such as /drawing
  // needs no entry of its own.
  EXPECT_EQ(transitionalNamespaceUri("http://purl.oclc.org/ooxml/officeDocument/relationships/drawing"),
            std::string(kRelationshipsNamespace) + "/drawing");
  EXPECT_EQ(transitionalNamespaceUri("http://purl.oclc.org/ooxml/drawingml/spreadsheetDrawing"),
            "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing");
  // Two relationship types are named otherwise in the transitional form.
  EXPECT_EQ(transitionalNamespaceUri("http://purl.oclc.org/ooxml/officeDocument/relationships/extendedProperties"),
            std::string(kRelationshipsNamespace) + "/extended-properties");
  EXPECT_EQ(transitionalNamespaceUri("http://purl.oclc.org/ooxml/officeDocument/relationships/customProperties"),
            std::string(kRelationshipsNamespace) + "/custom-properties");
  // This is the namespace of the properties part's own markup, not a relationship type: there is
  // no relationships step in the path. It has to be mapped separately, though its last word
  // changes to the hyphenated spelling in the same way.
  EXPECT_EQ(transitionalNamespaceUri("http://purl.oclc.org/ooxml/officeDocument/extendedProperties"),
            "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties");
  EXPECT_EQ(transitionalNamespaceUri("http://purl.oclc.org/ooxml/officeDocument/docPropsVTypes"),
            "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes");
  // The base must end there or be followed by a slash. A bare prefix comparison would take
  // relationshipsX for a relationship type and produce an address that means nothing.
  EXPECT_EQ(transitionalNamespaceUri("http://purl.oclc.org/ooxml/officeDocument/relationshipsX"), std::nullopt);
  // A namespace that is already transitional gives no result, not itself, so a caller can tell
  // that nothing had to be mapped.
  EXPECT_EQ(transitionalNamespaceUri(kRelationshipsNamespace), std::nullopt);
}

// Each feature that is kept but not shown is announced by its presence: the markup, its
// relationship and the part that relationship names.
TEST(RealFilesImport, FeaturesKeptButNotShownRaiseTheirWarnings) {
  // The slash lets type names be appended directly. The pivot case below cuts it off again with
  // substr, since the r: namespace itself has none.
  const std::string rel = std::string(kRelationshipsNamespace) + "/";
  // `after` is markup that follows the sheet's rows, and `relationships` is the inside of the
  // sheet's relationships part. The package comes back by value, so each case can go on adding the
  // parts its relationships name.
  const auto sheetWith = [&](const std::string& after, const std::string& relationships) {
    Package package = packagetest::minimalPackage();
    package.set("xl/worksheets/sheet1.xml", packagetest::sheetDataXml("", "", after));
    // Cases whose markup names no other part get no relationships part at all, not an empty one.
    if (!relationships.empty())
      package.set("xl/worksheets/_rels/sheet1.xml.rels",
                  "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                      relationships + "</Relationships>");
    return package;
  };
  struct Case {
    const char* name;
    Package package;
    const char* warning;  // null: none of the feature warnings
  };
  // The style name decides the outcome here: this table raises a warning, while the one further
  // down that names an application style does not.
  const std::string table = "<table xmlns=\"" + std::string(packagetest::kMainNamespace) +
                            "\" id=\"1\" name=\"T\" displayName=\"T\" ref=\"A1:B2\"><tableStyleInfo "
                            "name=\"TableStyleMedium2\"/></table>";
  // lineDashStyle is the only attribute on the group, so it is the one the sparkline case depends
  // on. Each prefix is declared inside the fragment, because the worksheet element around it comes
  // from a helper.
  const std::string sparklines =
      "<extLst><ext uri=\"{05C60535-1F16-4fd2-B633-F4F36F0B64E0}\" "
      "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\"><x14:sparklineGroups><x14:"
      "sparklineGroup lineDashStyle=\"dash\"><x14:sparklines><x14:sparkline><xm:f xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/"
      "main\">A1:B1</xm:f><xm:sqref xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\">C1</xm:sqref></"
      "x14:sparkline></x14:sparklines></x14:sparklineGroup></x14:sparklineGroups></ext></extLst>";
  std::vector<Case> cases;
  // Notes and links the model holds raise nothing; what it cannot hold is kept and announced.
  cases.push_back({"comments", sheetWith("", "<Relationship Id=\"c\" Type=\"" + rel + "comments\" Target=\"../c.xml\"/>")
                                   .set("xl/c.xml", "<comments/>"),
                   nullptr});
  // Differs from the case before only by the extLst inside the comments part, so the import has to
  // look into the part and not just at its relationship.
  cases.push_back({"comments with extensions",
                   sheetWith("", "<Relationship Id=\"c\" Type=\"" + rel + "comments\" Target=\"../c.xml\"/>")
                       .set("xl/c.xml", "<comments><extLst/></comments>"),
                   import_warnings::kNotes});
  // No t.xml is added to the package: for threaded comments the relationship alone is enough to
  // raise the warning, unlike the drawing whose part is absent further down.
  cases.push_back({"threaded comments",
                   sheetWith("", "<Relationship Id=\"t\" Type=\"http://schemas.microsoft.com/office/2017/10/"
                                 "relationships/threadedComment\" Target=\"../t.xml\"/>"),
                   import_warnings::kNotes});
  cases.push_back({"legacy drawing", sheetWith("<legacyDrawing r:id=\"v\"/>", "<Relationship Id=\"v\" Type=\"" + rel +
                                                                              "vmlDrawing\" Target=\"../d/v.vml\"/>")
                                         .set("xl/d/v.vml", "<xml/>"),
                   nullptr});
  // Same markup and relationship as the plain legacy drawing. Only the ObjectType inside the VML
  // part tells a form control from a note's shape.
  cases.push_back({"legacy drawing with a form control",
                   sheetWith("<legacyDrawing r:id=\"v\"/>",
                             "<Relationship Id=\"v\" Type=\"" + rel + "vmlDrawing\" Target=\"../d/v.vml\"/>")
                       .set("xl/d/v.vml", "<xml><shape><ClientData ObjectType=\"Button\"/></shape></xml>"),
                   import_warnings::kNotes});
  // The link points inside the workbook through location, so it needs no relationship.
  cases.push_back({"hyperlinks", sheetWith("<hyperlinks><hyperlink ref=\"A1\" location=\"Sheet1!B2\"/></hyperlinks>", ""),
                   nullptr});
  // A2 lies within A1:A3 and so has two links at once, which is what the model cannot hold.
  cases.push_back({"overlapping hyperlinks",
                   sheetWith("<hyperlinks><hyperlink ref=\"A1:A3\" location=\"B2\"/><hyperlink ref=\"A2\" "
                             "location=\"B3\"/></hyperlinks>",
                             ""),
                   import_warnings::kHyperlinks});
  // A sparkline group with an attribute the model does not hold is kept, drawn, and not editable.
  cases.push_back({"sparklines", sheetWith(sparklines, ""), import_warnings::kSparklines});
  // Three steps have to meet: the tablePart's r:id, the relationship with that id, and the part
  // its target names. Targets are relative to xl/worksheets, so ../tables/t.xml is
  // xl/tables/t.xml.
  cases.push_back({"styled table", sheetWith("<tableParts count=\"1\"><tablePart r:id=\"t\"/></tableParts>",
                                             "<Relationship Id=\"t\" Type=\"" + rel + "table\" Target=\"../tables/t.xml\"/>")
                                       .set("xl/tables/t.xml", table),
                   import_warnings::kTableStyles});
  cases.push_back({"chart drawing", sheetWith("<drawing r:id=\"d\"/>", "<Relationship Id=\"d\" Type=\"" + rel +
                                                                          "drawing\" Target=\"../drawings/d.xml\"/>")
                                        .set("xl/drawings/d.xml", "<wsDr><oneCellAnchor/></wsDr>"),
                   import_warnings::kDrawings});
  // A pivot kept read-only (its values sit on rows), over a cache the workbook lists.
  cases.push_back({"pivot table",
                   sheetWith("", "<Relationship Id=\"p\" Type=\"" + rel + "pivotTable\" Target=\"../pivotTables/p.xml\"/>")
                       .set("xl/workbook.xml",
                            "<workbook xmlns=\"" + std::string(packagetest::kMainNamespace) + "\" xmlns:r=\"" + rel.substr(0, rel.size() - 1) +
                                "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets><pivotCaches>"
                                "<pivotCache cacheId=\"1\" r:id=\"rIdC\"/></pivotCaches></workbook>")
                       .set("xl/_rels/workbook.xml.rels",
                            packagetest::relationshipsXml(1, "<Relationship Id=\"rIdC\" Type=\"" + rel +
                                                                 "pivotCacheDefinition\" Target=\"pivotCache/c.xml\"/>"))
                       .set("xl/pivotCache/c.xml", "<pivotCacheDefinition/>")
                       .set("xl/pivotTables/p.xml",
                            "<pivotTableDefinition cacheId=\"1\" dataOnRows=\"1\"><location ref=\"A1:B2\"/></pivotTableDefinition>"),
                   import_warnings::kPivots});
  // Markup without the part it names, or an empty list, is no feature.
  cases.push_back({"drawing without its part",
                   sheetWith("<drawing r:id=\"d\"/>",
                             "<Relationship Id=\"d\" Type=\"" + rel + "drawing\" Target=\"../drawings/d.xml\"/>"),
                   nullptr});
  cases.push_back({"empty hyperlinks", sheetWith("<hyperlinks/>", ""), nullptr});
  // The chain of parts is the same as in the styled table case; only the name in tableStyleInfo
  // differs.
  cases.push_back({"table in an application style",
                   sheetWith("<tableParts count=\"1\"><tablePart r:id=\"t\"/></tableParts>",
                             "<Relationship Id=\"t\" Type=\"" + rel + "table\" Target=\"../tables/t.xml\"/>")
                       .set("xl/tables/t.xml", "<table ref=\"A1:B2\"><tableStyleInfo name=\"Tarnell Blue\"/></table>"),
                   nullptr});
  // Only these six are compared. Another warning that a package happens to raise does not fail a
  // case.
  const std::vector<std::string> featureWarnings = {import_warnings::kNotes, import_warnings::kHyperlinks,
                                                    import_warnings::kSparklines, import_warnings::kTableStyles,
                                                    import_warnings::kDrawings, import_warnings::kPivots};
  for (const Case& item : cases) {
    const Workbook book = packagetest::imported(item.package);
    // Every case is held against all six, so raising the wrong warning fails just as a silent
    // import does. A null expectation is tested first, which keeps the null pointer out of the
    // string comparison and makes false the expected answer for each.
    for (const std::string& warning : featureWarnings)
      EXPECT_EQ(realFilesHasWarning(book, warning), item.warning != nullptr && warning == item.warning)
          << item.name << ": " << warning;
  }
}

// Text that is not UTF-8 is read with U+FFFD in its place wherever a cell gets it, so the
// calculation of the whole workbook goes on, and the open says so.
TEST(RealFilesImport, TextThatIsNotUtf8IsRepairedWhereItEntersTheWorkbook) {
  struct Case {
    const char* name;
    std::string cell;  // the A1 cell element
    // Left empty by the cases that do not use the shared strings part; it is then not set.
    std::string sharedStrings;
  };
  // E9 opens a three-byte sequence in UTF-8, but here a tag or a quote follows, so that single
  // byte is ill-formed. The cases take it through the different ways a cell gets text; the last
  // has it in both the formula and the stored result.
  const std::vector<Case> cases = {
      {"inline string", "<c r=\"A1\" t=\"inlineStr\"><is><t>caf\xE9</t></is></c>", ""},
      {"rich inline run", "<c r=\"A1\" t=\"inlineStr\"><is><r><t>caf\xE9</t></r></is></c>", ""},
      {"shared string", "<c r=\"A1\" t=\"s\"><v>0</v></c>", "<sst><si><t>caf\xE9</t></si></sst>"},
      {"value of no type", "<c r=\"A1\"><v>caf\xE9</v></c>", ""},
      {"formula text result", "<c r=\"A1\" t=\"str\"><f>\"caf\xE9\"</f><v>caf\xE9</v></c>", ""},
  };
  for (const Case& item : cases) {
    Package package = packagetest::minimalPackage().set(
        "xl/worksheets/sheet1.xml",
        packagetest::sheetDataXml("<row r=\"1\">" + item.cell + "<c r=\"B1\"><f>LEN(A1)</f><v>4</v></c></row>"));
    if (!item.sharedStrings.empty()) package.set("xl/sharedStrings.xml", item.sharedStrings);
    const Workbook book = packagetest::imported(package);
    // Input and stored result are checked separately because they are filled from different
    // elements: a formula's text can be repaired while its result is not.
    for (const auto& [address, cell] : book.sheets.front().cells) {
      EXPECT_TRUE(utf8::is_valid(cell.input)) << item.name << " " << cellKey(address);
      EXPECT_TRUE(utf8::is_valid(cell.cachedValue.value_or(""))) << item.name;
    }
    // Three letters and one replacement character make 4. Dropping the byte would give 3, and
    // putting in more than one replacement would give 5 or more.
    EXPECT_EQ(realFilesCalculated(book, Address{0, 1}), Value::number(4)) << item.name;
    EXPECT_TRUE(realFilesHasWarning(book, import_warnings::kRepairedText)) << item.name;
  }
  // The minimal package has nothing to repair, so the warning must stay away.
  EXPECT_FALSE(realFilesHasWarning(packagetest::imported(packagetest::minimalPackage()), import_warnings::kRepairedText));
}

}  // namespace
}  // namespace tarnell
