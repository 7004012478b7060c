// Cut and paste refused though nothing would be lost: a move of a few cells ran the guard of a
// row or column edit, so whatever the whole workbook kept as read refused it. Each case cuts a
// block through the registered commands (Cut, then Paste), as the window commits them, and
// saves: where nothing in or near the moved cells is kept as read, the move is made, every
// reference follows, what is kept as read stays byte for byte, and LibreOffice reads the saved
// file with the values this program shows; where the moved cells or the destination hold, or
// are read or covered by, something the move cannot carry, the refusal names it and its cell.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../data-tools/clipboard_test_scope.h"
#include "commands/CommandRegistry.h"
#include "data-tools/CopyPayload.h"
#include "document/CommandCommit.h"
#include "document/HeadlessCommand.h"
#include "structure/CellGeometry.h"
#include "structure/StructureGuards.h"

#include "structure_mended_support.h"
#include "heavy_test.h"

namespace tarnell {
namespace {

namespace msg = structure_messages;

// Sheet1: A1:B3 numbers; C1:C3 one shared formula (A+B of its row); D1 sums C1:C3 and E1 reads
// C2. Sheet2's A1 reads Sheet1!C2.
savetest::Parts cutMoveParts() {
  // Row 5 holds only H5 and row 4 is absent, which other helpers lean on: cutMoveTable adds row 4
  // ahead of row 5. The cached values agree with the formulas: C1:C3 are 3, 7 and 11, so D1 is 21,
  // E1 is 7*10 = 70, and Sheet2!A1 is 7+1 = 8. Only C1 carries the shared formula's text; C2 and
  // C3 name it by si="0".
  savetest::Parts parts = savetest::twoSheetParts(
      {R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c><c r="C1"><f t="shared" ref="C1:C3" si="0">A1+B1</f><v>3</v></c>)"
       R"(<c r="D1"><f>SUM(C1:C3)</f><v>21</v></c><c r="E1"><f>C2*10</f><v>70</v></c></row>)"
       R"(<row r="2"><c r="A2"><v>3</v></c><c r="B2"><v>4</v></c><c r="C2"><f t="shared" si="0"/><v>7</v></c></row>)"
       R"(<row r="3"><c r="A3"><v>5</v></c><c r="B3"><v>6</v></c><c r="C3"><f t="shared" si="0"/><v>11</v></c></row>)"
       R"(<row r="5"><c r="H5"><v>9</v></c></row>)",
       R"(<row r="1"><c r="A1"><f>Sheet1!C2+1</f><v>8</v></c></row>)"});
  return parts;
}

// Puts `text` ahead of the first occurrence of `before`, so an anchor that occurs twice takes the
// earlier place. A part that is not in the map throws from at(). A missing anchor is a fatal
// failure, but ASSERT_NE leaves only this helper: the caller carries on with the part unchanged.
void cutMoveInsert(savetest::Parts& parts, const std::string& part, const std::string& before, const std::string& text) {
  std::string& xml = parts.at(part);
  const std::size_t at = xml.find(before);
  ASSERT_NE(at, std::string::npos) << before;
  xml.insert(at, text);
}

constexpr const char* kCutMoveSheet = "xl/worksheets/sheet1.xml";

// A text box drawn over `from`..`to` (0-based column and row of each corner), which the model
// does not hold: the package keeps it as read.
void cutMoveTextBox(savetest::Parts& parts, int fromColumn, int fromRow, int toColumn, int toRow) {
  // The element goes in as the last child of the worksheet. Its r:id resolves only because the
  // prefix is declared just below and the relationship part gives rId1 a target.
  cutMoveInsert(parts, kCutMoveSheet, "</worksheet>", R"(<drawing r:id="rId1"/>)");
  std::string& sheet = parts.at(kCutMoveSheet);
  // 11 is the length of "<worksheet " with its trailing space. The replacement ends in a space
  // too, so the attributes already on the element follow on unharmed.
  sheet.replace(sheet.find("<worksheet "), 11,
                R"(<worksheet xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )");
  // cutMoveTable writes this same relationship part and also uses rId1, so a case can take the
  // text box or the table but not both: the second call would replace the first one's relationship
  // and declare xmlns:r twice.
  parts["xl/worksheets/_rels/sheet1.xml.rels"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing" )"
      R"(Target="../drawings/drawing1.xml"/></Relationships>)";
  // Both offsets are zero, so a corner sits exactly on the top left of its cell. Columns and rows
  // count from 0: the corners (2, 2) and (4, 5) mean C3 and E6, which meets the cut C2:C3 at C3,
  // while (7, 6) and (9, 9) mean H7 and J10, clear of both the block and its destination.
  const auto marker = [](const char* name, int column, int row) {
    return std::string("<xdr:") + name + "><xdr:col>" + std::to_string(column) + "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" +
           std::to_string(row) + "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:" + name + ">";
  };
  parts["xl/drawings/drawing1.xml"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" )"
      R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><xdr:twoCellAnchor>)" +
      marker("from", fromColumn, fromRow) + marker("to", toColumn, toRow) +
      R"(<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="2" name="TextBox 1"/><xdr:cNvSpPr txBox="1"/></xdr:nvSpPr>)"
      R"(<xdr:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="900000" cy="400000"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr>)"
      R"(<xdr:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>Note to self</a:t></a:r></a:p></xdr:txBody></xdr:sp>)"
      R"(<xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>)";
  // A part added to the package needs its content type declared, or a reader cannot tell that it
  // is a drawing.
  cutMoveInsert(parts, "[Content_Types].xml", "</Types>",
                R"(<Override PartName="/xl/drawings/drawing1.xml" ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/>)");
}

// The table Stock over J1:L4 (Item, Qty, Price), its body values only.
void cutMoveTable(savetest::Parts& parts) {
  // Needs the rows that cutMoveParts writes: rows 1 to 3 and row 5 must be there, and row 4 must
  // not.
  std::string& sheet = parts.at(kCutMoveSheet);
  sheet.replace(sheet.find("<worksheet "), 11,
                R"(<worksheet xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )");
  // One string for each sheet row, the header first. The header texts must equal the column names
  // in table1.xml below. The cells are inline strings, so no shared string table has to be
  // extended.
  const std::string cells[4] = {
      R"(<c r="J1" t="inlineStr"><is><t>Item</t></is></c><c r="K1" t="inlineStr"><is><t>Qty</t></is></c><c r="L1" t="inlineStr"><is><t>Price</t></is></c>)",
      R"(<c r="J2" t="inlineStr"><is><t>pen</t></is></c><c r="K2"><v>4</v></c><c r="L2"><v>1.5</v></c>)",
      R"(<c r="J3" t="inlineStr"><is><t>ink</t></is></c><c r="K3"><v>2</v></c><c r="L3"><v>7</v></c>)",
      R"(<c r="J4" t="inlineStr"><is><t>pad</t></is></c><c r="K4"><v>5</v></c><c r="L4"><v>3</v></c>)"};
  // Rows 1 to 3 exist already, so J to L are appended inside them, after the cells of A to E,
  // which keeps the columns in ascending order.
  for (int row = 1; row <= 3; ++row) {
    const std::string end = "</row>";
    // The closing quote is part of the search, so row 1 cannot match row 10 or beyond. Looking for
    // the end tag from `start` finds the end of this row and not that of an earlier one.
    const std::size_t start = sheet.find("<row r=\"" + std::to_string(row) + "\"");
    sheet.insert(sheet.find(end, start), cells[row - 1]);
  }
  // Row 4 has to be made whole, and it goes before row 5 because rows in a sheet are written in
  // ascending order.
  sheet.insert(sheet.find("<row r=\"5\""), "<row r=\"4\">" + cells[3] + "</row>");
  cutMoveInsert(parts, kCutMoveSheet, "</worksheet>", R"(<tableParts count="1"><tablePart r:id="rId1"/></tableParts>)");
  parts["xl/worksheets/_rels/sheet1.xml.rels"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/table" )"
      R"(Target="../tables/table1.xml"/></Relationships>)";
  parts["xl/tables/table1.xml"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<table xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" id="1" name="Stock" displayName="Stock" )"
      R"(ref="J1:L4" totalsRowShown="0"><autoFilter ref="J1:L4"/><tableColumns count="3"><tableColumn id="1" name="Item"/>)"
      R"(<tableColumn id="2" name="Qty"/><tableColumn id="3" name="Price"/></tableColumns>)"
      R"(<tableStyleInfo name="TableStyleMedium2" showFirstColumn="0" showLastColumn="0" showRowStripes="1" showColumnStripes="0"/></table>)";
  cutMoveInsert(parts, "[Content_Types].xml", "</Types>",
                R"(<Override PartName="/xl/tables/table1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml"/>)");
}

// A template: SQREF stands for the covered cells and is filled in by cutMoveWith. The list's
// source is on Sheet2, so with the move staying on Sheet1 only the covered range can meet it.
const std::string kCutMoveValidationExtension =
    R"(<extLst><ext uri="{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}" xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main">)"
    R"(<x14:dataValidations count="1" xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main">)"
    R"(<x14:dataValidation type="list" allowBlank="1" showInputMessage="1" showErrorMessage="1"><x14:formula1><xm:f>Sheet2!$B$1:$B$3</xm:f></x14:formula1>)"
    R"(<xm:sqref>SQREF</xm:sqref></x14:dataValidation></x14:dataValidations></ext></extLst>)";

// A template with two slots: SQREF is the covered range and ROW the row its formula reads in
// column H. The column is absolute and the row relative, so with H5:H9 and row 5 each cell tests
// itself, while with A10 and row 10 the rule covers A10 but reads H10. That second form lets a
// case meet the destination by reading alone.
const std::string kCutMoveConditionalExtension =
    R"(<extLst><ext uri="{78C0D931-6437-407d-A8EE-F0AAD7539E65}" xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main">)"
    R"(<x14:conditionalFormattings><x14:conditionalFormatting xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main">)"
    R"(<x14:cfRule type="expression" priority="1" id="{00000000-0000-0000-0000-000000000001}"><xm:f>$HROW&gt;5</xm:f>)"
    R"(<x14:dxf><font><b/></font></x14:dxf></x14:cfRule><xm:sqref>SQREF</xm:sqref></x14:conditionalFormatting>)"
    R"(</x14:conditionalFormattings></ext></extLst>)";

// Takes the text by value, so the shared template stays as it is for the next case. SQREF must be
// present, since replace() throws when find() gives npos.
std::string cutMoveWith(std::string text, const std::string& sqref, const std::string& row = "5") {
  text.replace(text.find("SQREF"), 5, sqref);
  // The validation template has no ROW, so its absence is allowed and `row` then goes unused.
  if (const std::size_t at = text.find("ROW"); at != std::string::npos) text.replace(at, 3, row);
  return text;
}

// Cut `cut` on Sheet1 of `file`, paste at `paste` there, as the window commits each, and save
// to `saved`. The refusal's sentence, or "".
std::string cutMovePasted(const fs::path& file, const Selection& cut, const Selection& paste, const fs::path& saved) {
  // Returns the message of the first step that fails, or "" once both commands have been
  // committed. An unreadable file gives "no sheet", which matches no expected refusal and so fails
  // the case.
  auto document = std::make_shared<TarnellDocument>();
  const Workbook book = mendedOpened(file);
  if (book.sheets.empty()) return "no sheet";
  document->replaceBook(book);
  document->setSavedSnapshot(book);
  const std::string sheetID = book.sheets[0].id;
  const CommandRegistry& registry = CommandRegistry::shared();
  // The order matters, and so does building the context inside the loop: the paste's context is
  // made from the document after the cut has been committed. Both commands run against the same
  // sheet.
  for (const auto& [command, area] : {std::pair{"cutCells:", cut}, std::pair{"pasteCells:", paste}}) {
    const CommandContext context = headlessCommandContext(*document, sheetID, {area}, nlohmann::json::object(), false);
    const CommandEffect effect = registry.run(command, context);
    const CommandCommitResult result = commitCommandEffect(*document, sheetID, effect);
    // Leaves before the save, so a refused cut or paste writes no file; the test checks that
    // `saved` does not exist.
    if (!result.ok) return result.message;
  }
  // A failed save is reported as a test failure here and does not become a refusal, so "" is still
  // returned.
  const Outcome<void> written = saveWorkbook(document->book(), saved, document->currentCalculation());
  EXPECT_TRUE(written) << (written ? "" : written.error().message);
  return "";
}

// Both addresses are dereferenced without a check, so they must be valid cell addresses.
Selection cutMoveArea(const char* from, const char* to) { return Selection{*parseAddress(from), *parseAddress(to)}; }

// One move and its expected outcome. `formulas` and `keptParts` are looked at only when `refusal`
// is empty, so the refused cases leave both empty.
struct CutMoveCase {
  std::string name;
  // Edits a fresh copy of cutMoveParts before it is written to disk, so no case sees another's
  // changes.
  std::function<void(savetest::Parts&)> mend;
  Selection cut;
  Selection paste;
  std::string refusal;                          // "" when the move is made
  // Compared as a whole map: a formula left behind at the old address fails the case just as a
  // missing one does.
  std::map<std::string, std::string> formulas;  // Sheet1's formulas after the move, when made
  // Each entry is used as a path prefix, such as "xl/drawings/", and not as a full part name.
  std::vector<std::string> keptParts;           // parts kept byte for byte
};

class CutMoveGuards : public ClipboardTestScope {};

// The shared formula's members C2:C3 moved to C10: each arrives as its own formula, the member
// left keeps its formula, and every reference to a moved cell follows.
const std::map<std::string, std::string> kCutMoveSharedMoved = {
    {"C1", "=A1+B1"}, {"C10", "=A2+B2"}, {"C11", "=A3+B3"}, {"D1", "=SUM(C1:C3)"}, {"E1", "=C10*10"}};

std::vector<CutMoveCase> cutMoveCases() {
  // Leaves out C1, the cell that holds the shared formula's text, so the moved cells have to get
  // their formulas worked out from a cell that stays.
  const Selection shared = cutMoveArea("C2", "C3");
  // One cell is enough as the target: it is the top left corner, so the two cut cells land in
  // C10:C11.
  const Selection below = cutMoveArea("C10", "C10");
  // Makes a `mend` that inserts `text` into Sheet1. The inner lambda copies both strings, because
  // it is stored in the case and called after these parameters are gone. The anchor a case picks
  // follows the element order of the sheet format: sort states and protected ranges come before
  // pageMargins, while ignored errors and extensions come after it.
  const auto sheetXml = [](const std::string& before, const std::string& text) {
    return [=](savetest::Parts& parts) { cutMoveInsert(parts, kCutMoveSheet, before, text); };
  };
  // Most kinds of kept content come as a pair, one placed clear of the move and one meeting it.
  // The last argument of moveMeetsKept is true where the cell met is in the cut block and false
  // where it is in the destination. The first cell met is the one named: a sort state on A1:C3
  // covers both C2 and C3, and the refusal says C2.
  return {
      {"members of a shared formula", [](savetest::Parts&) {}, shared, below, "", kCutMoveSharedMoved, {}},
      {"a custom view of the workbook",
       [](savetest::Parts& parts) {
         // Custom views belong ahead of extLst in the workbook part, so the base workbook must
         // have that element for the insertion to succeed.
         cutMoveInsert(parts, "xl/workbook.xml", "<extLst>",
                       R"(<customWorkbookViews><customWorkbookView name="Mine" guid="{11111111-2222-3333-4444-555555555555}" )"
                       R"(windowWidth="800" windowHeight="600" activeSheetId="1"/></customWorkbookViews>)");
       },
       shared, below, "", kCutMoveSharedMoved, {}},
      {"a saved sort state elsewhere",
       sheetXml("<pageMargins", R"(<sortState ref="H5:H9"><sortCondition ref="H5:H9"/></sortState>)"), shared, below, "",
       kCutMoveSharedMoved, {}},
      {"a saved sort state over the block",
       sheetXml("<pageMargins", R"(<sortState ref="A1:C3"><sortCondition ref="C1:C3"/></sortState>)"), shared, below,
       msg::moveMeetsKept("The saved sort state on Sheet1!A1:C3", "covers", "Sheet1!C2", true), {}, {}},
      {"ignored-error marks elsewhere",
       sheetXml("</worksheet>", R"(<ignoredErrors><ignoredError sqref="H1:H9" numberStoredAsText="1"/></ignoredErrors>)"),
       shared, below, "", kCutMoveSharedMoved, {}},
      {"ignored-error marks over the destination",
       sheetXml("</worksheet>", R"(<ignoredErrors><ignoredError sqref="C11" numberStoredAsText="1"/></ignoredErrors>)"),
       shared, below, msg::moveMeetsKept("The ignored-error mark on Sheet1!C11", "covers", "Sheet1!C11", false), {}, {}},
      {"a protected range elsewhere",
       sheetXml("<pageMargins", R"(<protectedRanges><protectedRange name="Totals" sqref="H1:H9"/></protectedRanges>)"),
       shared, below, "", kCutMoveSharedMoved, {}},
      {"a protected range over the block",
       sheetXml("<pageMargins", R"(<protectedRanges><protectedRange name="Totals" sqref="C3:D4"/></protectedRanges>)"),
       shared, below,
       msg::moveMeetsKept("The protected range \u201cTotals\u201d on Sheet1!C3:D4", "covers", "Sheet1!C3", true), {}, {}},
      {"a validation of a later format elsewhere",
       sheetXml("</worksheet>", cutMoveWith(kCutMoveValidationExtension, "H1:H9")), shared, below, "",
       kCutMoveSharedMoved, {}},
      {"a validation of a later format over the block",
       sheetXml("</worksheet>", cutMoveWith(kCutMoveValidationExtension, "C3")), shared, below,
       msg::moveMeetsKept("The data validation of a later file format on Sheet1!C3", "covers", "Sheet1!C3", true), {},
       {}},
      {"a conditional format of a later format elsewhere",
       sheetXml("</worksheet>", cutMoveWith(kCutMoveConditionalExtension, "H5:H9")), shared, below, "",
       kCutMoveSharedMoved, {}},
      {"a conditional format of a later format reading the destination",
       sheetXml("</worksheet>", cutMoveWith(kCutMoveConditionalExtension, "A10", "10")), shared, cutMoveArea("H10", "H10"),
       msg::moveMeetsKept("A conditional format of a later file format on Sheet1!A10", "reads", "Sheet1!H10", false), {},
       {}},
      {"a text box away from the block", [](savetest::Parts& parts) { cutMoveTextBox(parts, 7, 6, 9, 9); }, shared,
       below, "", kCutMoveSharedMoved, {"xl/drawings/"}},
      {"a text box anchored on the block", [](savetest::Parts& parts) { cutMoveTextBox(parts, 2, 2, 4, 5); }, shared,
       below, msg::moveMeetsKept("The object \u201cTextBox 1\u201d", "is anchored on", "Sheet1!C3", true), {}, {}},
      {"a legacy array elsewhere",
       sheetXml("</sheetData>", R"(<row r="20"><c r="H20"><f t="array" ref="H20:H21">A1:A2*2</f><v>2</v></c></row>)"
                                R"(<row r="21"><c r="H21"><v>6</v></c></row>)"),
       shared, below, "",
       [] {
         // The array does not move, so its formula is added to the usual result under H20 alone.
         // H21 holds only a value of the array and has no formula of its own.
         std::map<std::string, std::string> formulas = kCutMoveSharedMoved;
         formulas["H20"] = "=A1:A2*2";
         return formulas;
       }(),
       {}},
      {"part of a legacy array in the block",
       sheetXml("</sheetData>", R"(<row r="20"><c r="H20"><f t="array" ref="H20:H21">A1:A2*2</f><v>2</v></c></row>)"
                                R"(<row r="21"><c r="H21"><v>6</v></c></row>)"),
       cutMoveArea("H21", "H21"), cutMoveArea("J30", "J30"), cutPartOfArray("Sheet1!H20:H21"), {}, {}},
      {"a whole legacy array in the block",
       sheetXml("</sheetData>", R"(<row r="20"><c r="H20"><f t="array" ref="H20:H21">A1:A2*2</f><v>2</v></c></row>)"
                                R"(<row r="21"><c r="H21"><v>6</v></c></row>)"),
       cutMoveArea("H20", "H21"), cutMoveArea("J30", "J30"), msg::moveTakesArray("Sheet1!H20:H21"), {}, {}},
      {"body cells of a table moved out of it", cutMoveTable, cutMoveArea("K3", "K4"), cutMoveArea("K10", "K10"), "",
       {{"C1", "=A1+B1"}, {"C2", "=A2+B2"}, {"C3", "=A3+B3"}, {"D1", "=SUM(C1:C3)"}, {"E1", "=C2*10"}},
       {"xl/tables/"}},
      {"a table's header cell", cutMoveTable, cutMoveArea("K1", "K2"), cutMoveArea("K10", "K10"),
       geometry_messages::moveTakesTablePart("Stock", "Sheet1!K1"), {}, {}},
  };
}

// Each case: before this change every move here was refused by a check of the whole workbook.
TARNELL_HEAVY_TEST_F(CutMoveGuards, RefuseOnlyWhatMeetsTheMovedCells) {
  // Each case is built, moved and checked by reopening the saved file. The fatal checks in the
  // loop end the whole test at the first wrong case, so the later cases and the LibreOffice run at
  // the end are then skipped.
  savetest::ScratchFolder folder;
  savetest::LibreOfficeChecks libreOffice;
  int made = 0;
  for (const CutMoveCase& item : cutMoveCases()) {
    SCOPED_TRACE(item.name);
    savetest::Parts parts = cutMoveParts();
    item.mend(parts);
    // The case name becomes the file name, so names must be unique and usable as file names.
    const fs::path source = mendedPackage(parts, folder.path() / (item.name + ".xlsx"));
    const fs::path saved = folder.path() / (item.name + " moved.xlsx");
    const std::string said = cutMovePasted(source, item.cut, item.paste, saved);
    // An exact match in both directions: a move that should succeed must say nothing, and a
    // refusal must name the expected object and cell.
    ASSERT_EQ(said, item.refusal);
    if (!said.empty()) {
      EXPECT_FALSE(fs::exists(saved));
      continue;
    }
    ++made;
    const savetest::Parts after = savetest::readPackage(saved);
    // Compares against `parts` after the mend, so the added drawing or table is itself part of
    // what must survive.
    for (const std::string& prefix : item.keptParts) mendedPartsKept(parts, after, {prefix});
    const Workbook back = mendedOpened(saved);
    ASSERT_EQ(back.sheets.size(), 2u);
    std::map<std::string, std::string> formulas = mendedFormulas(back.sheets[0]);
    EXPECT_EQ(formulas, item.formulas);
    const std::map<std::string, std::string> values = mendedValues(back);
    // `values` is captured by copy because it belongs to this turn of the loop, which is over by
    // the time run() is called below.
    libreOffice.workbook(saved, item.name, [values](const Workbook* read) {
      ASSERT_EQ(read->sheets.size(), 2u);
      for (const auto& [at, value] : values) {
        // Splits a key such as "Sheet1!C10" at the mark into the sheet name and "C10". A name
        // other than Sheet1 is taken as the second sheet, which the two-sheet check above makes
        // valid.
        const std::size_t bang = at.find('!');
        const Sheet& sheet = read->sheets[at.substr(0, bang) == "Sheet1" ? 0 : 1];
        const Cell* cell = sheet.cells.find(*parseAddress(at.substr(bang + 1)));
        ASSERT_NE(cell, nullptr) << at;
        EXPECT_EQ(cell->cachedValue.value_or(""), value) << at;
      }
    });
  }
  // Ten of the cases expect the move to be made. The bound keeps the test from passing on refusals
  // alone should the list be cut down.
  EXPECT_GT(made, 8);
  libreOffice.run();
}

}  // namespace
}  // namespace tarnell
