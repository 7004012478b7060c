// What the structure guard lets through of real files, and that what it lets through is saved
// right: workbook extensions that hold no reference, shared formulas, validation formulas that
// name cells, sheets, names or functions. Each edit is saved, reopened, and read by LibreOffice.
#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "corpus_folder.h"
#include "../package-writer/save_fixture.h"
#include "geometry_fixture.h"
#include "model/ValidationRecord.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "structure/CellGeometry.h"
#include "structure/StructureEdits.h"
#include "structure/StructureGuards.h"
#include "heavy_test.h"

namespace tarnell {
namespace {

namespace msg = structure_messages;

Workbook guardCaseBook(const savetest::Parts& parts) {
  const std::vector<std::uint8_t> bytes = savetest::pack(parts);
  ImportOutcome opened = importExcelWorkbook(std::make_shared<const ByteBuffer>(bytes.begin(), bytes.end()));
  EXPECT_TRUE(opened) << (opened ? "" : opened.error().error.message);
  return opened ? std::move(opened).value() : Workbook{};
}

Workbook guardCaseSaved(const Workbook& book, const std::filesystem::path& file) {
  const Outcome<void> saved = saveWorkbook(book, file);
  EXPECT_TRUE(saved) << (saved ? std::string() : saved.error().message);
  ImportOutcome opened = importExcelWorkbook(file.string());
  EXPECT_TRUE(opened) << (opened ? "" : opened.error().error.message);
  return opened ? std::move(opened).value() : Workbook{};
}

std::string guardCaseRefusal(const Outcome<void>& outcome) { return outcome ? std::string() : outcome.error().message; }

// Every formula of a sheet by A1 key.
std::map<std::string, std::string> guardCaseFormulas(const Sheet& sheet) {
  std::map<std::string, std::string> formulas;
  for (const auto& [at, cell] : sheet.cells)
    if (!cell.input.empty() && cell.input.front() == '=') formulas[cellKey(at)] = cell.input;
  return formulas;
}

// The cached results of a sheet's formulas by A1 key; numbers as numbers ("20" and "20.0"
// are one result).
std::map<std::string, std::string> guardCaseResults(const Sheet& sheet) {
  std::map<std::string, std::string> results;
  for (const auto& [at, cell] : sheet.cells) {
    if (cell.input.empty() || cell.input.front() != '=' || !cell.cachedValue) continue;
    std::string text(*cell.cachedValue);
    try {
      std::size_t used = 0;
      const double number = std::stod(text, &used);
      if (used == text.size()) text = std::to_string(number);
    } catch (const std::exception&) {
    }
    results[cellKey(at)] = text;
  }
  return results;
}

void guardCaseReplace(std::string& text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

TARNELL_HEAVY_TEST(StructureGuardCases, ReferenceFreeExtensionsPassAndAreKept) {
  const std::string x15 = "http://schemas.microsoft.com/office/spreadsheetml/2010/11/main";
  const std::string mac = "http://schemas.microsoft.com/office/mac/excel/2008/main";
  struct Case {
    std::string extensions;  // the workbook's extLst content
    std::string unknown;     // the extension the refusal names; "" where the edit passes
  };
  const std::vector<Case> cases = {
      {R"(<ext uri="{140A7094-0E35-4892-8432-C4D2E57EDEB5}" xmlns:x15=")" + x15 +
           R"("><x15:workbookPr chartTrackingRefBase="1"/></ext>)",
       ""},
      {R"(<ext uri="{79F54976-1DA5-4618-B147-4CDE4B953A38}" xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"><x14:workbookPr defaultImageDpi="32767"/></ext>)",
       ""},
      {R"(<ext uri="{B58B0392-4F1F-4190-BB64-5DF3571DCE5F}" xmlns:xcalcf="http://schemas.microsoft.com/office/spreadsheetml/2018/calcfeatures"><xcalcf:calcFeatures><xcalcf:feature name="microsoft.com:RD"/><xcalcf:feature name="microsoft.com:LET_WF"/></xcalcf:calcFeatures></ext>)",
       ""},
      {R"(<ext xmlns:mx=")" + mac + R"(" uri=")" + mac + R"("><mx:ArchID Flags="2"/></ext>)", ""},
      {R"(<ext xmlns:loext="http://schemas.libreoffice.org/" uri="{7626C862-2A13-11E5-B345-FEFF819CDC9F}"><loext:extCalcPr stringRefSyntax="CalcA1"/></ext>)",
       ""},
      // Matched by namespace, whatever prefix the file chose; several known ones together.
      {R"(<ext uri="{140A7094-0E35-4892-8432-C4D2E57EDEB5}" xmlns:q=")" + x15 + R"("><q:workbookPr/></ext><ext xmlns:mx=")" +
           mac + R"(" uri=")" + mac + R"("><mx:ArchID Flags="2"/></ext>)",
       ""},
      // The known local name in another namespace, or another element of a known namespace.
      {R"(<ext uri="{140A7094-0E35-4892-8432-C4D2E57EDEB5}" xmlns:x15="urn:elsewhere"><x15:workbookPr/></ext>)",
       "definitions another program added"},
      // Named by what a person knows them as, never by the extension's identifier.
      {R"(<ext uri="{A2CB5862-8E78-49c6-8D9D-AF26E26ADB89}" xmlns:x15=")" + x15 + R"("><x15:timelineCacheRefs/></ext>)",
       "timelines"},
      // An unknown extension beside a known one.
      {R"(<ext uri="{140A7094-0E35-4892-8432-C4D2E57EDEB5}" xmlns:x15=")" + x15 +
           R"("><x15:workbookPr/></ext><ext uri="GoogleSheetsCustomDataVersion1"><go:sheetsCustomData xmlns:go="http://customooxmlschemas.google.com/" roundtripDataSignature="AMtx"/></ext>)",
       "data Google Sheets keeps with the file"},
      {R"(<ext uri="{x}"><x15:workbookPr/></ext>)", "definitions another program added"},  // a prefix bound to nothing
  };
  savetest::ScratchFolder folder;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.extensions);
    savetest::Parts parts = savetest::twoSheetParts(
        {R"(<row r="1"><c r="A1"><v>4</v></c><c r="B1"><f>A1*2</f></c></row><row r="2"><c r="A2"><f>SUM(A1:B1)</f></c></row>)"});
    guardCaseReplace(parts["xl/workbook.xml"], R"(<extLst><ext uri="{x}"/></extLst>)", "<extLst>" + c.extensions + "</extLst>");
    // A Mac program's page layout flags on the worksheet hold no reference either.
    guardCaseReplace(parts["xl/worksheets/sheet1.xml"], "</worksheet>",
                R"(<extLst><ext xmlns:mx=")" + mac + R"(" uri=")" + mac +
                    R"("><mx:PLV Mode="0" OnePage="0" WScale="0"/></ext></extLst></worksheet>)");
    const Workbook book = guardCaseBook(parts);
    ASSERT_FALSE(book.sheets.empty());
    const std::string id = book.sheets[0].id;
    EXPECT_EQ(guardCaseRefusal(checkStructureEditable(book, id, "insert_rows")),
              c.unknown.empty() ? "" : msg::workbookExtension(c.unknown));
    if (!c.unknown.empty()) continue;
    const Outcome<Workbook> edited = applyRowColumnEdit(book, id, true, 0, 1, false);
    ASSERT_TRUE(edited) << edited.error().message;
    const std::filesystem::path file = folder.path() / ("ext" + std::to_string(i) + ".xlsx");
    const Workbook back = guardCaseSaved(*edited, file);
    ASSERT_FALSE(back.sheets.empty());
    EXPECT_EQ(guardCaseFormulas(back.sheets[0]),
              (std::map<std::string, std::string>{{"B2", "=A2*2"}, {"A3", "=SUM(A2:B2)"}}));
    // Kept as read, byte for byte.
    const savetest::Parts saved = savetest::readPackage(file);
    EXPECT_NE(saved.at("xl/workbook.xml").find("<extLst>" + c.extensions + "</extLst>"), std::string::npos);
    EXPECT_NE(saved.at("xl/worksheets/sheet1.xml").find(R"(<mx:PLV Mode="0" OnePage="0" WScale="0"/>)"), std::string::npos);
    if (i == 0) {
      if (const std::optional<Workbook> office = savetest::libreOfficeWorkbook(file)) {
        EXPECT_EQ(guardCaseFormulas(office->sheets[0]), guardCaseFormulas(back.sheets[0]));
        EXPECT_EQ(guardCaseResults(office->sheets[0]),
                  (std::map<std::string, std::string>{{"B2", std::to_string(8.0)}, {"A3", std::to_string(12.0)}}));
      }
    }
  }

  // The rest of the workbook-level check stays: linked definitions refuse.
  savetest::Parts pivots = savetest::twoSheetParts();
  guardCaseReplace(pivots["xl/workbook.xml"], R"(<extLst><ext uri="{x}"/></extLst>)",
              R"(<customWorkbookViews><customWorkbookView name="Mine" guid="{00000000-0000-0000-0000-000000000001}" windowWidth="100" windowHeight="100" activeSheetId="1"/></customWorkbookViews>)");
  const Workbook linked = guardCaseBook(pivots);
  ASSERT_FALSE(linked.sheets.empty());
  EXPECT_EQ(guardCaseRefusal(checkStructureEditable(linked, linked.sheets[0].id, "insert_rows")), msg::kWorkbookExtensions);
}

// Values 10..80 in A1:A8 and three shared groups: B1:B8 "A1*2" (moves whole), C2:C8
// "SUM(A$1:A1)" (a running total: an insert inside it reads differently for each member) and
// F3:F6 "A1" (members that read above the group); on Sheet2, A1:A4 "Sheet1!A2+1", a group
// whose members the edits of Sheet1 rewrite without moving them.
savetest::Parts guardCaseSharedParts() {
  std::string rows;
  for (int r = 1; r <= 8; ++r) {
    const std::string n = std::to_string(r);
    rows += R"(<row r=")" + n + R"("><c r="A)" + n + R"("><v>)" + std::to_string(r * 10) + "</v></c>";
    rows += R"(<c r="B)" + n + R"(">)" +
            (r == 1 ? std::string(R"(<f t="shared" ref="B1:B8" si="0">A1*2</f>)") : R"(<f t="shared" si="0"/>)") + "</c>";
    if (r >= 2)
      rows += R"(<c r="C)" + n + R"(">)" +
              (r == 2 ? std::string(R"(<f t="shared" ref="C2:C8" si="1">SUM(A$1:A1)</f>)") : R"(<f t="shared" si="1"/>)") +
              "</c>";
    if (r >= 3 && r <= 6)
      rows += R"(<c r="F)" + n + R"(">)" +
              (r == 3 ? std::string(R"(<f t="shared" ref="F3:F6" si="2">A1</f>)") : R"(<f t="shared" si="2"/>)") + "</c>";
    rows += "</row>";
  }
  std::string other;
  for (int r = 1; r <= 4; ++r) {
    const std::string n = std::to_string(r);
    other += R"(<row r=")" + n + R"("><c r="A)" + n + R"(">)" +
             (r == 1 ? std::string(R"(<f t="shared" ref="A1:A4" si="0">Sheet1!A2+1</f>)") : R"(<f t="shared" si="0"/>)") +
             "</c></row>";
  }
  return savetest::twoSheetParts({rows, other});
}

TARNELL_HEAVY_TEST(StructureGuardCases, SharedFormulasFollowEveryEdit) {
  const Workbook book = guardCaseBook(guardCaseSharedParts());
  ASSERT_FALSE(book.sheets.empty());
  const std::string id = book.sheets[0].id;
  ASSERT_EQ(book.sheets[0].cells.find({3, 2})->formulaKind(), "shared");
  ASSERT_EQ(book.sheets[0].cells.find({3, 2})->input, "=SUM(A$1:A3)");
  const auto cells = [&id](CellGeometryKind kind, const char* range, const char* target = nullptr) {
    CellGeometryEdit edit = geometry_fixture::geometryEdit(kind, range, target);
    edit.sheetID = id;
    return edit;
  };
  struct Case {
    const char* what;
    Outcome<Workbook> edited;
  };
  Case cases[] = {
      {"insert row 3", applyRowColumnEdit(book, id, true, 2, 1, false)},
      {"delete row 2", applyRowColumnEdit(book, id, true, 1, 1, true)},
      // F3, the master of F3:F6, goes; F4 keeps its formula "=A2" as the new F3.
      {"delete row 3", applyRowColumnEdit(book, id, true, 2, 1, true)},
      {"insert column B", applyRowColumnEdit(book, id, false, 1, 1, false)},
      {"insert cells B3:C3", applyCellGeometryEdit(cells(CellGeometryKind::insertDown, "B3:C3"), book)},
      {"delete cell F3 up", applyCellGeometryEdit(cells(CellGeometryKind::deleteUp, "F3"), book)},
      {"move C2:C4 to H2", applyCellGeometryEdit(cells(CellGeometryKind::moveCells, "C2:C4", "H2"), book)},
      {"rename Sheet1", renameSheetInWorkbook(book, id, "Data")},
  };
  savetest::ScratchFolder folder;
  savetest::LibreOfficeChecks libreOffice;  // LibreOffice's reading of every saved file, in one run at the end
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Case& c = cases[i];
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.edited) << c.edited.error().message;
    const std::filesystem::path file = folder.path() / ("shared" + std::to_string(i) + ".xlsx");
    const Workbook back = guardCaseSaved(*c.edited, file);
    ASSERT_EQ(back.sheets.size(), 2u);
    for (std::size_t s = 0; s < 2; ++s)
      EXPECT_EQ(guardCaseFormulas(back.sheets[s]), guardCaseFormulas(c.edited->sheets[s])) << "sheet " << s;
    libreOffice.workbook(file, c.what, [edited = *c.edited, back](const Workbook* office) {
      ASSERT_EQ(office->sheets.size(), 2u);
      for (std::size_t s = 0; s < 2; ++s) {
        EXPECT_EQ(guardCaseFormulas(office->sheets[s]), guardCaseFormulas(edited.sheets[s])) << "sheet " << s;
        EXPECT_EQ(guardCaseResults(office->sheets[s]), guardCaseResults(back.sheets[s])) << "sheet " << s;
      }
    });
  }
  libreOffice.run();
  // The running total, split by the inserted row, reads on: C4 (was C3) sums A1:A3 as before.
  const Sheet& inserted = cases[0].edited->sheets[0];
  EXPECT_EQ(inserted.cells.find({3, 2})->input, "=SUM(A$1:A2)");
  EXPECT_EQ(inserted.cells.find({4, 2})->input, "=SUM(A$1:A4)");
}

// Real workbooks with shared formulas: a row inserted inside a group, saved, reads back with
// the model's formulas, here and in LibreOffice, and LibreOffice calculates the same results.
TARNELL_HEAVY_TEST(StructureGuardCases, SharedFormulasOfRealWorkbooks) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  savetest::ScratchFolder folder;
  savetest::LibreOfficeChecks libreOffice;  // LibreOffice's reading of every saved file, in one run at the end
  for (const char* name : {"shared_formulas.xlsx", "62834.xlsx", "Tables.xlsx"}) {
    SCOPED_TRACE(name);
    ImportOutcome opened = importExcelWorkbook((std::filesystem::path(TARNELL_CORPUS_DIR) / name).string());
    ASSERT_TRUE(opened) << opened.error().error.message;
    const Workbook& book = *opened;
    const Outcome<Workbook> edited = applyRowColumnEdit(book, book.sheets[0].id, true, 3, 2, false);
    ASSERT_TRUE(edited) << edited.error().message;
    const std::filesystem::path file = folder.path() / name;
    const Workbook back = guardCaseSaved(*edited, file);
    ASSERT_EQ(back.sheets.size(), edited->sheets.size());
    for (std::size_t s = 0; s < back.sheets.size(); ++s)
      EXPECT_EQ(guardCaseFormulas(back.sheets[s]), guardCaseFormulas(edited->sheets[s])) << s;
    libreOffice.workbook(file, name, [edited = *edited, back](const Workbook* office) {
      for (std::size_t s = 0; s < back.sheets.size() && s < office->sheets.size(); ++s) {
        EXPECT_EQ(guardCaseFormulas(office->sheets[s]), guardCaseFormulas(edited.sheets[s])) << s;
        EXPECT_EQ(guardCaseResults(office->sheets[s]), guardCaseResults(back.sheets[s])) << s;
      }
    });
  }
  libreOffice.run();
}

TEST(StructureGuardCases, SharedFormulasKeepTheirGroupWhereItStillReadsTheSame) {
  const Workbook book = guardCaseBook(guardCaseSharedParts());
  ASSERT_FALSE(book.sheets.empty());
  const Outcome<Workbook> edited = applyRowColumnEdit(book, book.sheets[0].id, true, 0, 2, false);
  ASSERT_TRUE(edited) << edited.error().message;
  savetest::ScratchFolder folder;
  const Workbook back = guardCaseSaved(*edited, folder.path() / "above.xlsx");
  // Rows inserted above every group move each group whole: every member stays in its group.
  const std::string part = savetest::readPackage(folder.path() / "above.xlsx").at("xl/worksheets/sheet1.xml");
  EXPECT_NE(part.find(R"(<f t="shared" ref="B3:B10" si="0">A3*2</f>)"), std::string::npos) << part;
  EXPECT_NE(part.find(R"(<c r="B10"><f t="shared" si="0"/>)"), std::string::npos) << part;
  EXPECT_NE(part.find(R"(<f t="shared" ref="C4:C10" si="1">SUM(A$3:A3)</f>)"), std::string::npos) << part;
  EXPECT_EQ(guardCaseFormulas(back.sheets[0]), guardCaseFormulas(edited->sheets[0]));
  EXPECT_EQ(guardCaseResults(back.sheets[0]).at("C10"), std::to_string(280.0));
}

TEST(StructureGuardCases, LegacyArraysStillRefuse) {
  const Workbook book = guardCaseBook(savetest::twoSheetParts(
      {R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><f t="array" ref="B1:B2">A1:A2*2</f><v>2</v></c></row><row r="2"><c r="B2"><v>0</v></c></row>)"}));
  ASSERT_FALSE(book.sheets.empty());
  EXPECT_EQ(guardCaseRefusal(checkStructureEditable(book, book.sheets[0].id, "insert_rows")), msg::kSharedArrays);
}

// A protected sheet refuses by naming its protection, whatever else the workbook holds. A
// row edit of another sheet passes it: its locked cells are held where the edit leaves them.
TEST(StructureGuardCases, ProtectionIsNamed) {
  savetest::Parts parts = guardCaseSharedParts();
  guardCaseReplace(parts["xl/worksheets/sheet2.xml"], "<pageMargins", R"(<sheetProtection sheet="1" objects="1"/><pageMargins)");
  const Workbook elsewhere = guardCaseBook(parts);
  ASSERT_EQ(elsewhere.sheets.size(), 2u);
  EXPECT_EQ(guardCaseRefusal(checkStructureEditable(elsewhere, elsewhere.sheets[0].id, "insert_rows")), "");
  EXPECT_EQ(guardCaseRefusal(checkStructureEditable(elsewhere, elsewhere.sheets[1].id, "insert_rows")), msg::kProtected);
  guardCaseReplace(parts["xl/worksheets/sheet1.xml"], "</sheetData>", R"(</sheetData><sheetProtection sheet="1"/>)");
  const Workbook book = guardCaseBook(parts);
  ASSERT_EQ(book.sheets.size(), 2u);
  EXPECT_EQ(guardCaseRefusal(checkStructureEditable(book, book.sheets[0].id, "insert_rows")), msg::kProtected);
  const Outcome<Workbook> refused = applyRowColumnEdit(book, book.sheets[0].id, true, 1, 1, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, msg::kProtected);
}

// Validation lists of another sheet's cells, of a name, a date after TODAY() and a relative
// rule: each follows the edit as LibreOffice moves it.
TARNELL_HEAVY_TEST(StructureGuardCases, ValidationFormulasFollowTheEdit) {
  savetest::Parts parts = savetest::twoSheetParts(
      {R"(<row r="1"><c r="A1"><v>1</v></c></row>)",
       R"(<row r="1"><c r="A1"><v>5</v></c></row><row r="2"><c r="A2"><v>6</v></c></row>)"});
  std::string& workbook = parts["xl/workbook.xml"];
  guardCaseReplace(workbook, R"(name="Sheet2")", R"(name="Lists")");
  guardCaseReplace(workbook, "</sheets>", R"(</sheets><definedNames><definedName name="Choices">Lists!$A$1:$A$5</definedName></definedNames>)");
  guardCaseReplace(parts["xl/worksheets/sheet1.xml"], "<pageMargins",
              R"(<dataValidations count="4">)"
              R"(<dataValidation type="list" allowBlank="1" sqref="B2:B6"><formula1>Lists!$A$1:$A$5</formula1></dataValidation>)"
              R"(<dataValidation type="list" allowBlank="1" sqref="C2:C6"><formula1>Choices</formula1></dataValidation>)"
              R"(<dataValidation type="date" operator="greaterThan" allowBlank="1" sqref="D2:D6"><formula1>TODAY()</formula1></dataValidation>)"
              R"(<dataValidation type="custom" allowBlank="1" sqref="E2:E6"><formula1>A2&gt;$A$1</formula1></dataValidation>)"
              R"(</dataValidations><pageMargins)");
  const Workbook book = guardCaseBook(parts);
  ASSERT_EQ(book.sheets.size(), 2u);
  struct Case {
    const char* what;
    Outcome<Workbook> edited;
    std::vector<std::string> first;  // each rule's formula, in order
    std::string choices;             // the name's reference
  };
  Case cases[] = {
      {"rows above the rules", applyRowColumnEdit(book, book.sheets[0].id, true, 0, 1, false),
       {"Lists!$A$1:$A$5", "Choices", "TODAY()", "A3>$A$2"}, "Lists!$A$1:$A$5"},
      {"rows in the list", applyRowColumnEdit(book, book.sheets[1].id, true, 0, 2, false),
       {"Lists!$A$3:$A$7", "Choices", "TODAY()", "A2>$A$1"}, "Lists!$A$3:$A$7"},
  };
  const auto firsts = [](const Sheet& sheet) {
    std::vector<std::string> out;
    if (sheet.validations)
      for (const ValidationRule& rule : *sheet.validations) out.push_back(validationFields(rule).first);
    return out;
  };
  const auto choices = [](const Workbook& book) {
    if (book.names)
      for (const DefinedName& name : *book.names)
        if (name.name == "Choices") return name.formula;
    return std::string();
  };
  savetest::ScratchFolder folder;
  savetest::LibreOfficeChecks libreOffice;  // LibreOffice's reading of every saved file, in one run at the end
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Case& c = cases[i];
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.edited) << c.edited.error().message;
    EXPECT_EQ(firsts(c.edited->sheets[0]), c.first);
    EXPECT_EQ(choices(*c.edited), c.choices);
    const std::filesystem::path file = folder.path() / ("validations" + std::to_string(i) + ".xlsx");
    const Workbook back = guardCaseSaved(*c.edited, file);
    ASSERT_EQ(back.sheets.size(), 2u);
    EXPECT_EQ(firsts(back.sheets[0]), c.first);
    EXPECT_EQ(choices(back), c.choices);
    libreOffice.workbook(file, c.what, [first = c.first, expected = c.choices, firsts, choices](const Workbook* office) {
      ASSERT_EQ(office->sheets.size(), 2u);
      EXPECT_EQ(firsts(office->sheets[0]), first);
      EXPECT_EQ(choices(*office), expected);
    });
  }
  libreOffice.run();
}

// A name's relative references are offsets from the cell that uses it: rows inserted above
// leave them, and move only the name's absolute references, as LibreOffice does the same edit.
TARNELL_HEAVY_TEST(StructureGuardCases, RelativeNamesKeepTheirOffsets) {
  savetest::Parts parts = savetest::twoSheetParts(
      {R"(<row r="5"><c r="A5"><f>Right</f></c><c r="B5"><v>10</v></c><c r="C5"><f>Total</f></c></row>)"
       R"(<row r="6"><c r="A6"><f>Mixed</f></c><c r="B6"><v>20</v></c></row>)"});
  guardCaseReplace(parts["xl/workbook.xml"], "</sheets>",
              R"(</sheets><definedNames><definedName name="Mixed">Sheet1!$B$5+Sheet1!B1</definedName>)"
              R"(<definedName name="Right">Sheet1!B1</definedName>)"
              R"(<definedName name="Total">SUM(Sheet1!$B$5:$B$6)</definedName></definedNames>)");
  savetest::ScratchFolder folder;
  const std::filesystem::path original = folder.path() / "names.xlsx";
  {
    const std::vector<std::uint8_t> bytes = savetest::pack(parts);
    std::ofstream(original, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
  }
  const Workbook book = guardCaseBook(parts);
  ASSERT_FALSE(book.sheets.empty());
  const auto names = [](const Workbook& book) {
    std::map<std::string, std::string> out;
    if (book.names)
      for (const DefinedName& name : *book.names) out[name.name] = name.formula;
    return out;
  };
  const std::map<std::string, std::string> expectedNames = {
      {"Mixed", "Sheet1!$B$6+Sheet1!B1"}, {"Right", "Sheet1!B1"}, {"Total", "SUM(Sheet1!$B$6:$B$7)"}};
  const std::map<std::string, std::string> expectedResults = {
      {"A6", std::to_string(10.0)}, {"A7", std::to_string(30.0)}, {"C6", std::to_string(30.0)}};

  const Outcome<Workbook> edited = applyRowColumnEdit(book, book.sheets[0].id, true, 0, 1, false);
  ASSERT_TRUE(edited) << edited.error().message;
  EXPECT_EQ(names(*edited), expectedNames);
  const std::filesystem::path file = folder.path() / "inserted.xlsx";
  const Workbook back = guardCaseSaved(*edited, file);
  EXPECT_EQ(names(back), expectedNames);
  EXPECT_EQ(guardCaseResults(back.sheets[0]), expectedResults);

  // A column inserted before them leaves the relative columns too.
  const Outcome<Workbook> column = applyRowColumnEdit(book, book.sheets[0].id, false, 0, 1, false);
  ASSERT_TRUE(column) << column.error().message;
  EXPECT_EQ(names(*column), (std::map<std::string, std::string>{{"Mixed", "Sheet1!$C$5+Sheet1!B1"},
                                                                 {"Right", "Sheet1!B1"},
                                                                 {"Total", "SUM(Sheet1!$C$5:$C$6)"}}));

  // Cells shifted down under the name's cells leave its relative rows the same way.
  CellGeometryEdit shift = geometry_fixture::geometryEdit(CellGeometryKind::insertDown, "B1");
  shift.sheetID = book.sheets[0].id;
  const Outcome<Workbook> shifted = applyCellGeometryEdit(shift, book);
  ASSERT_TRUE(shifted) << shifted.error().message;
  EXPECT_EQ(names(*shifted), expectedNames);

  if (!savetest::libreOfficeInstalled()) return;
  const std::filesystem::path office = folder.path() / "office.xlsx";
  ASSERT_TRUE(savetest::runLibreOfficeBasic(
      R"(Dim doc As Object
  Dim hidden(0) As New com.sun.star.beans.PropertyValue
  hidden(0).Name = "Hidden"
  hidden(0).Value = True
  doc = StarDesktop.loadComponentFromURL(ConvertToURL(")" + original.string() + R"("), "_blank", 0, hidden())
  doc.Sheets.getByIndex(0).Rows.insertByIndex(0, 1)
  doc.calculateAll()
  Dim props(0) As New com.sun.star.beans.PropertyValue
  props(0).Name = "FilterName"
  props(0).Value = "Calc MS Excel 2007 XML"
  doc.storeToURL(ConvertToURL(")" + office.string() + R"("), props())
  doc.close(True))",
      folder.path()));
  ImportOutcome theirs = importExcelWorkbook(office.string());
  ASSERT_TRUE(theirs) << theirs.error().error.message;
  std::map<std::string, std::string> theirNames = names(*theirs);
  for (auto entry = theirNames.begin(); entry != theirNames.end();)
    entry = expectedNames.count(entry->first) ? std::next(entry) : theirNames.erase(entry);
  EXPECT_EQ(theirNames, expectedNames);
  EXPECT_EQ(guardCaseResults(theirs->sheets[0]), expectedResults);
}

}  // namespace
}  // namespace tarnell
