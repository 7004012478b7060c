// The guards and refusals of row, column and sheet edits: each a small fixture.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <nlohmann/json.hpp>

#include "model/Address.h"
#include "model/OutlineState.h"
#include "protection/ProtectionGate.h"
#include "structure/StructureEdits.h"
#include "structure/StructureFormulaLimits.h"
#include "structure/StructureGuards.h"

namespace tarnell {
namespace {

using json = nlohmann::json;
namespace msg = structure_messages;

// Fills in only the input text and leaves the other fields at their defaults, so a test that needs
// a formula kind or the dynamic array flag sets it afterwards.
Cell guardCell(const std::string& input) {
  Cell cell;
  cell.input = input;
  return cell;
}

// Turns an outcome into text that can be compared in one line: "" when the edit went through,
// otherwise the sentence shown to the user. The edited workbook is dropped, so a check through
// here tells whether an edit is accepted, not what it produced.
std::string refusal(const Outcome<Workbook>& outcome) { return outcome ? std::string() : outcome.error().message; }
// The same for guards that only accept or refuse and have no workbook to return.
std::string refusal(const Outcome<void>& outcome) { return outcome ? std::string() : outcome.error().message; }

TEST(StructureGuards, FormulaLimits) {
  // The equals sign counts towards the length: 1 + 16,383 = 16,384 passes, and one character more
  // is refused.
  EXPECT_EQ(refusal(guardStructureFormula("=" + std::string(16'383, '1'))), "");
  EXPECT_EQ(refusal(guardStructureFormula("=" + std::string(16'384, '1'))), kStructureFormulaTooLong);
  // The length is measured in UTF-8 bytes, not characters: 6,000 letters of three bytes each make
  // 18,000 bytes, past 16,384, though the text is far shorter in characters.
  std::string letters;
  for (int i = 0; i < 6'000; ++i) letters += "\u3042";
  EXPECT_EQ(refusal(guardStructureFormula(letters)), kStructureFormulaTooLong);
  // A reference through a run of sheets is rewritten like any other.
  EXPECT_EQ(refusal(guardStructureFormula("=SUM(Sheet1:Sheet3!A1)")), "");
  // The quoted form, needed because of the spaces in the names, with each end of the run in its
  // own quotes.
  EXPECT_EQ(refusal(guardStructureFormula("=SUM('Q1 plan':'Q4 plan'!B2)")), "");
}

// The operation's name decides which checks apply, so one workbook may pass for a rename and be
// refused for a row insert. Scenarios work on copies of `book` or of an earlier scenario, and
// `book` itself stays unchanged as the accepted baseline.
TEST(StructureGuards, ModelChecksInOrder) {
  Workbook book = newWorkbook();
  const std::string id = book.sheets[0].id;
  EXPECT_EQ(refusal(checkStructureEditable(book, id, "insert_rows")), "");

  // The structure lock guards the list of sheets; rows and columns follow the sheets' own protection.
  Workbook locked = book;
  // Protection flags are held as attribute text, and several spellings switch them on: "TRUE"
  // here, "true" for the sheet below, "1" in the sheet count test.
  locked.protection = EditingProtection{{{"lockStructure", "TRUE"}}};
  EXPECT_EQ(refusal(checkStructureEditable(locked, id, "rename_sheet")), msg::kProtected);
  EXPECT_EQ(refusal(checkStructureEditable(locked, id, "insert_rows")), "");

  // The protected sheet is the second one, while `id` still names the first, so the checks below
  // can tell the sheet being edited from its neighbour.
  Workbook sheetProtected = book;
  Sheet other = defaultSheet();
  other.protection = EditingProtection{{{"sheet", "true"}}};
  sheetProtected.sheets.push_back(other);
  // A sheet's own protection guards its cells, not its name or place; its deletion the gate
  // refuses, which the guard says first.
  EXPECT_EQ(refusal(checkStructureEditable(sheetProtected, id, "rename_sheet")), "");
  EXPECT_EQ(refusal(checkStructureEditable(sheetProtected, other.id, "rename_sheet")), "");
  EXPECT_EQ(refusal(checkStructureEditable(sheetProtected, other.id, "delete_sheet")), kUnprotectSheetToDelete);
  // Only the protection of the sheet being deleted matters; a protected neighbour does not block
  // it.
  EXPECT_EQ(refusal(checkStructureEditable(sheetProtected, id, "delete_sheet")), "");
  // A protection record whose flag reads "0" counts as unprotected: the value decides, not the
  // presence of the record.
  sheetProtected.sheets[1].protection = EditingProtection{{{"sheet", "0"}}};
  EXPECT_EQ(refusal(checkStructureEditable(sheetProtected, other.id, "delete_sheet")), "");

  // A pivot on the first sheet reading the second: the first is renamed, and deleted with its
  // pivot; the second is renamed with the pivot's source, never deleted from under it; a copy of
  // the first would need the pivot copied.
  Workbook pivots = sheetProtected;
  // The name has to match the sheet part of the pivot's source, "Data!A1:B3", or the guard could
  // not tie the pivot to this sheet. This sheet's protection was switched off just above, so the
  // refusals below come from the pivot.
  pivots.sheets[1].name = "Data";
  WorkbookPivot pivot;
  pivot.id = "P";
  pivot.name = "Sales";
  pivot.source = "Data!A1:B3";
  pivots.sheets[0].pivots = std::vector<WorkbookPivot>{pivot};
  EXPECT_EQ(refusal(checkStructureEditable(pivots, id, "rename_sheet")), "");
  EXPECT_EQ(refusal(checkStructureEditable(pivots, id, "delete_sheet")), "");
  EXPECT_EQ(refusal(checkStructureEditable(pivots, other.id, "rename_sheet")), "");
  // Copying the sheet that a pivot reads is allowed, since the pivot itself sits on the other
  // sheet and needs no copy.
  EXPECT_EQ(refusal(checkStructureEditable(pivots, other.id, "duplicate_sheet")), "");
  // The opening shared by both pivot messages. No target cell was set on the pivot, and the
  // sentence places it at A1.
  const std::string where = "The pivot \u201cSales\u201d in " + sheetReferencePrefix(pivots.sheets[0].name) + "A1";
  // The pivot is on the first sheet and the deletion is of the second, so the guard has to look
  // through the pivots of the other sheets too, not just those of its target.
  EXPECT_EQ(refusal(checkStructureEditable(pivots, other.id, "delete_sheet")), msg::pivotReadsDeletedSheet(where, "Data"));
  EXPECT_EQ(refusal(checkStructureEditable(pivots, id, "duplicate_sheet")), msg::pivotNotCopied(where));
  EXPECT_EQ(refusal(checkStructureEditable(pivots, id, "insert_rows")), msg::kPivots);

  Workbook restricted = book;
  // A restriction carried by the chart's own record is handed to the user word for word.
  restricted.sheets[0].charts = std::vector<WorkbookChart>{PreservedRecord(json{{"id", "C"}, {"structureRestriction", "Keep it."}})};
  EXPECT_EQ(refusal(checkStructureEditable(restricted, id, "insert_rows")), "Keep it.");
  Workbook lostChart = book;
  // The series reads a sheet that the workbook does not have, so the edit could not rewrite the
  // reference. The record carries no title, and the first argument of the expected message is
  // empty.
  lostChart.sheets[0].charts = std::vector<WorkbookChart>{PreservedRecord(
      json{{"id", "C"}, {"series", json::array({json{{"values", "Nowhere!A1:A3"}, {"categories", ""}}})}})};
  EXPECT_EQ(refusal(checkStructureEditable(lostChart, id, "insert_rows")),
            msg::chartReferenceUnfollowed("", lostChart.sheets[0].name));

  Workbook readOnly = book;
  readOnly.sheets[0].readOnlyReason = std::string("Chart sheet.");
  EXPECT_EQ(refusal(checkStructureEditable(readOnly, id, "insert_rows")), msg::kUnmodeledSheet);
  // An id that matches no sheet gets the same refusal as a sheet the model cannot edit.
  EXPECT_EQ(refusal(checkStructureEditable(book, "missing", "insert_rows")), msg::kUnmodeledSheet);

  // A member of a shared formula holds its own formula in the model: it edits.
  Workbook shared = book;
  Cell member = guardCell("=A2*2");
  member.setFormulaKind(std::string("shared"));
  // Positions are zero-based, row first: this is B2, whose formula reads its neighbour A2.
  shared.sheets[0].setCell(1, 1, member);
  EXPECT_EQ(refusal(checkStructureEditable(shared, id, "insert_rows")), "");

  Workbook arrays = book;
  Cell legacy = guardCell("=A1:A2");
  legacy.setFormulaKind(std::string("array"));
  arrays.sheets[0].setCell(0, 1, legacy);
  EXPECT_EQ(refusal(checkStructureEditable(arrays, id, "insert_rows")), msg::kSharedArrays);
  // The formula kind stays "array"; the dynamic flag alone turns the refusal into acceptance. The
  // cell is then written back over the first one in B1.
  legacy.dynamicArray = true;
  arrays.sheets[0].setCell(0, 1, legacy);
  EXPECT_EQ(refusal(checkStructureEditable(arrays, id, "insert_rows")), "");

  Workbook threeD = book;
  // A defined name over a run of sheets does not block the edit, even though this workbook has
  // just one sheet.
  threeD.names = std::vector<DefinedName>{DefinedName{"N", "All", "Sheet1:Sheet2!A1", {}, {}, {}, {}}};
  EXPECT_EQ(refusal(checkStructureEditable(threeD, id, "insert_rows")), "");
}

TEST(StructureGuards, RowAndColumnLimits) {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  const std::string id = sheet.id;
  // After the id come rows (true) or columns (false), the zero-based start, the count, and whether
  // to delete. 99,990 + 10 = 100,000 just fits the sheet; starting one row later does not.
  EXPECT_EQ(refusal(applyRowColumnEdit(book, id, true, 99'990, 10, false)), "");
  EXPECT_EQ(refusal(applyRowColumnEdit(book, id, true, 99'991, 10, false)), msg::kRowColumnBounds);
  // Too many rows in one edit, though they would fit the sheet. The next line shows that a count
  // of zero is refused as well, for a deletion too.
  EXPECT_EQ(refusal(applyRowColumnEdit(book, id, true, 0, 1'001, false)), msg::kRowColumnBounds);
  EXPECT_EQ(refusal(applyRowColumnEdit(book, id, true, 0, 0, true)), msg::kRowColumnBounds);

  Workbook cells = book;
  // Three rows inserted above move this cell from index 99,998 to 100,001, past the last index,
  // 99,999.
  cells.sheets[0].setCell(99'998, 0, guardCell("x"));
  EXPECT_EQ(refusal(applyRowColumnEdit(cells, id, true, 5, 3, false)), msg::kCellLimit);
  Workbook merge = book;
  // The end of the merge decides: 99,996 + 10 = 100,006. Merges have a message of their own, apart
  // from the one for cells.
  merge.sheets[0].merges = std::vector<MergeRange>{MergeRange{{99'995, 0}, {99'996, 1}}};
  EXPECT_EQ(refusal(applyRowColumnEdit(merge, id, true, 0, 10, false)), msg::kObjectLimit);
  Workbook breaks = book;
  breaks.sheets[0].printSettings = SheetPrintSettings{};
  // 1,048,570 + 10 = 1,048,580, past the 1,048,576 rows of an xlsx sheet. The break at 500 below
  // only moves to 510 and passes.
  breaks.sheets[0].printSettings->rowBreaks = {PrintBreak{1'048'570, 0, 0, false}};
  EXPECT_EQ(refusal(applyRowColumnEdit(breaks, id, true, 0, 10, false)), msg::kPageBreakLimit);
  breaks.sheets[0].printSettings->rowBreaks = {PrintBreak{500, 0, 0, false}};
  EXPECT_EQ(refusal(applyRowColumnEdit(breaks, id, true, 0, 10, false)), "");
  Workbook picture = book;
  // The picture starts on the last row, so a single inserted row is enough to push it off the
  // sheet.
  json anchor = {{"start", {{"row", 99'999}, {"col", 0}}}, {"offsetX", 0}, {"offsetY", 0}, {"width", 10}, {"height", 10}};
  picture.sheets[0].images = std::vector<WorkbookImage>{PreservedRecord(json{{"id", "I"}, {"anchor", anchor}})};
  EXPECT_EQ(refusal(applyRowColumnEdit(picture, id, true, 0, 1, false)), msg::kDrawingLimit);
  // An absolute anchor is not tied to cells, so the same row number no longer matters. The JSON
  // was copied into the earlier record, so a new record is built from the changed anchor.
  anchor["absolute"] = true;
  picture.sheets[0].images = std::vector<WorkbookImage>{PreservedRecord(json{{"id", "I"}, {"anchor", anchor}})};
  EXPECT_EQ(refusal(applyRowColumnEdit(picture, id, true, 0, 1, false)), "");
}

// A line's own settings (size, style, hidden flag, outline level) that an insertion pushes past
// the last row or column are cut there, as a column run reaching the last column is in other
// spreadsheets; the edit runs. Cells, notes, watched cells and scenario cells pushed past it
// still refuse.
TEST(StructureGuards, LineSettingsPushedPastTheLimitAreCut) {
  const std::int64_t lastRow = kMaxRows - 1;
  const std::int64_t lastColumn = kMaxColumns - 1;
  CellStyle bold;
  bold.bold = true;
  // One entry for each kind of line setting, with a way to write it and a way to look for it, so
  // the loop below can treat maps and lists alike. The style entries capture `bold` by reference,
  // so it must outlive this table.
  const struct {
    const char* name;
    bool rows;
    std::function<void(Sheet&, std::int64_t)> set;   // the setting on a line
    std::function<bool(const Sheet&, std::int64_t)> has;
  } settings[] = {
      {"row height", true, [](Sheet& s, std::int64_t i) { s.heights.editOrCreate()[std::to_string(i)] = 30; },
       [](const Sheet& s, std::int64_t i) { return s.heights && s.heights->count(std::to_string(i)); }},
      {"row style", true, [&](Sheet& s, std::int64_t i) { s.rowStyles.editOrCreate()[std::to_string(i)] = bold; },
       [](const Sheet& s, std::int64_t i) { return s.rowStyles && s.rowStyles->count(std::to_string(i)); }},
      {"hidden row", true, [](Sheet& s, std::int64_t i) { s.hiddenRows.editOrCreate().push_back(i); },
       [](const Sheet& s, std::int64_t i) {
         // Hidden rows are a list of numbers, not a map keyed by the number's text as heights are,
         // so the lookup counts matches.
         return s.hiddenRows && std::count(s.hiddenRows->begin(), s.hiddenRows->end(), i);
       }},
      {"row outline", true,
       [](Sheet& s, std::int64_t i) { s.rowOutlines.editOrCreate()[std::to_string(i)] = outlineRecord(OutlineState{1, false}); },
       [](const Sheet& s, std::int64_t i) { return s.rowOutlines && s.rowOutlines->count(std::to_string(i)); }},
      {"column width", false, [](Sheet& s, std::int64_t i) { s.widths.edit()[std::to_string(i)] = 200; },
       [](const Sheet& s, std::int64_t i) { return s.widths->count(std::to_string(i)) > 0; }},
      {"column style", false,
       [&](Sheet& s, std::int64_t i) { s.columnStyles.editOrCreate()[std::to_string(i)] = bold; },
       [](const Sheet& s, std::int64_t i) { return s.columnStyles && s.columnStyles->count(std::to_string(i)); }},
      {"hidden column", false, [](Sheet& s, std::int64_t i) { s.hiddenColumns.editOrCreate().push_back(i); },
       [](const Sheet& s, std::int64_t i) {
         return s.hiddenColumns && std::count(s.hiddenColumns->begin(), s.hiddenColumns->end(), i);
       }},
  };
  for (const auto& setting : settings) {
    SCOPED_TRACE(setting.name);
    const std::int64_t last = setting.rows ? lastRow : lastColumn;
    Workbook book = newWorkbook();
    const std::string id = book.sheets[0].id;
    // Lines 3 and 4 from the end carry the setting; two lines inserted at the start push the
    // last two past the limit and move the others on by two.
    for (const std::int64_t line : {std::int64_t{3}, last - 1, last}) setting.set(book.sheets[0], line);
    const Outcome<Workbook> edited = applyRowColumnEdit(book, id, setting.rows, 0, 2, false);
    // Stops the test here on a refusal, because the next lines read the edited workbook.
    ASSERT_TRUE(edited) << edited.error().message;
    const Sheet& after = edited->sheets[0];
    EXPECT_TRUE(setting.has(after, 5));
    EXPECT_FALSE(setting.has(after, 3));
    // Covers both the old places, last - 1 and last, and the places two further on, last + 1 and
    // last + 2, where an entry that was moved but not cut would remain.
    for (std::int64_t line = last - 2; line <= last + 2; ++line) EXPECT_FALSE(setting.has(after, line)) << line;
  }
  // What holds the user's data still refuses: a cell, a note, a watched cell at the last column.
  Workbook cells = newWorkbook();
  cells.sheets[0].setCell(0, lastColumn, guardCell("x"));
  EXPECT_EQ(refusal(applyRowColumnEdit(cells, cells.sheets[0].id, false, 0, 1, false)), msg::kCellLimit);
  Workbook noted = newWorkbook();
  // XFD is the 16,384th and last column. Notes and watched cells are placed by address text, so
  // their rows count from one: A100000 below is row index 99,999.
  noted.sheets[0].notes = std::vector<CellNote>{CellNote{"N", "XFD1", "", "note", {}, {}, {}, {}, {}}};
  EXPECT_EQ(refusal(applyRowColumnEdit(noted, noted.sheets[0].id, false, 0, 1, false)), msg::kCellLimit);
  Workbook watched = newWorkbook();
  watched.sheets[0].watchedCells = std::vector<std::string>{"A100000"};
  EXPECT_EQ(refusal(applyRowColumnEdit(watched, watched.sheets[0].id, true, 0, 1, false)), msg::kCellLimit);
}

TEST(StructureGuards, SpillsAndTables) {
  Workbook book = newWorkbook();
  const std::string id = book.sheets[0].id;
  // The anchor is A3 and its five values cover row indexes 2 to 6, which the cases below are
  // placed around.
  book.sheets[0].setCell(2, 0, guardCell("=SEQUENCE(5)"));
  // A spill holds no cells of its own: rows go in or out through it, beside it or with it whole,
  // and its anchor spills again when next calculated.
  struct Case {
    std::int64_t at, count;
    bool deleting;
  };
  // In order: insert at the anchor, just below the spill and through its middle; then delete the
  // whole spill, a wider block around it, two rows inside it, and its tail together with rows
  // below.
  for (const Case& c : {Case{2, 1, false}, Case{7, 1, false}, Case{4, 1, false}, Case{2, 5, true}, Case{1, 8, true},
                        Case{3, 2, true}, Case{5, 4, true}}) {
    EXPECT_EQ(refusal(applyRowColumnEdit(book, id, true, c.at, c.count, c.deleting)), "") << c.at << " " << c.count;
  }

  Workbook tables = newWorkbook();
  SpreadsheetTable table;
  table.id = "T";
  table.name = "Tiny";
  // A table of one row, its header, with no data row beneath.
  table.range = MergeRange{{4, 0}, {4, 1}};
  table.columns = {TableColumn{"A", {}, {}, {}, {}, {}}, TableColumn{"B[1]", {}, {}, {}, {}, {}}};
  tables.sheets[0].tables = std::vector<SpreadsheetTable>{table};
  const std::string tid = tables.sheets[0].id;
  // Refused although row 20 is far below the table: a table without a data row blocks the
  // insertion wherever it lands.
  EXPECT_EQ(refusal(applyRowColumnEdit(tables, tid, true, 20, 1, false)), msg::kTableDataRow);
  // Deleting the table's only row removes it whole, so nothing is left to refuse.
  EXPECT_EQ(refusal(applyRowColumnEdit(tables, tid, true, 4, 1, true)), "");
  // The column being deleted has square brackets in its header, which is refused.
  EXPECT_EQ(refusal(applyRowColumnEdit(tables, tid, false, 1, 1, true)), msg::kTableSpecialHeader);
  (*tables.sheets[0].tables.edit().begin()).range = MergeRange{{4, 0}, {9, 1}};
  // The table now covers rows 4 to 9, and deleting rows 3 and 4 would take its header but leave
  // its data rows.
  EXPECT_EQ(refusal(applyRowColumnEdit(tables, tid, true, 3, 2, true)), msg::kTableHeader);
}

TEST(StructureGuards, SheetNamesAndSheetCounts) {
  Workbook book = newWorkbook();
  book.sheets[0].name = "Data";
  Sheet second = defaultSheet();
  second.name = "Notes";
  book.sheets.push_back(second);
  const std::string id = book.sheets[0].id;
  // Names are compared without regard to case, so "notes" clashes with "Notes". The sheet's own
  // name is left out of that comparison, which is why "DATA" is accepted next.
  EXPECT_EQ(refusal(renameSheetInWorkbook(book, id, "notes")), msg::kSheetName);
  EXPECT_EQ(refusal(renameSheetInWorkbook(book, id, "DATA")), "");
  EXPECT_EQ(refusal(renameSheetInWorkbook(book, id, std::string(31, 'x'))), "");
  EXPECT_EQ(refusal(renameSheetInWorkbook(book, id, std::string(32, 'x'))), msg::kSheetName);
  // An apostrophe is refused at the start of a name but allowed inside one, as in the next line.
  EXPECT_EQ(refusal(renameSheetInWorkbook(book, id, "'Quoted")), msg::kSheetName);
  EXPECT_EQ(refusal(renameSheetInWorkbook(book, id, "O'Neil")), "");
  EXPECT_EQ(refusal(renameSheetInWorkbook(book, id, "A/B")), msg::kSheetName);
  // Counted in UTF-16 units: 15 emoji are 30 units, 16 are 32; 31 letters with a combining
  // accent are 62 units.
  std::string emoji;
  for (int i = 0; i < 15; ++i) emoji += "\U0001F600";
  // These 15 emoji take 60 bytes in UTF-8, so a limit counted in bytes would wrongly refuse them.
  EXPECT_TRUE(sheetNameAllowed(emoji));
  EXPECT_FALSE(sheetNameAllowed(emoji + "\U0001F600"));
  std::string accented;
  for (int i = 0; i < 31; ++i) accented += "e\u0301";
  EXPECT_FALSE(sheetNameAllowed(accented));

  Workbook hidden = book;
  hidden.sheets[1].hidden = true;
  // Deleting the first sheet would leave only a hidden one. The hidden sheet itself may go, since
  // a visible one remains.
  EXPECT_EQ(refusal(removeSheetFromWorkbook(hidden, id)), msg::kVisibleSheet);
  EXPECT_EQ(refusal(removeSheetFromWorkbook(hidden, hidden.sheets[1].id)), "");

  Workbook full = newWorkbook();
  // Naming each sheet after the current count keeps the names distinct, so the refusals below come
  // from the limit of 100 and not from a clash.
  while (full.sheets.size() < 100) {
    Sheet more = defaultSheet();
    more.name = "S" + std::to_string(full.sheets.size());
    full.sheets.push_back(more);
  }
  EXPECT_EQ(refusal(duplicateSheetInWorkbook(full, full.sheets[0].id)), msg::kSheetLimit);
  EXPECT_EQ(refusal(appendReportSheet(full)), msg::kSheetLimit);
  full.protection = EditingProtection{{{"lockStructure", "1"}}};
  // The workbook is now both full and locked, and the lock is reported first.
  EXPECT_EQ(refusal(duplicateSheetInWorkbook(full, full.sheets[0].id)), msg::kUnprotectForSheets);

  Workbook named = newWorkbook();
  named.sheets[0].name = "Sheet 1";
  Sheet two = defaultSheet();
  two.name = "sheet 2";
  Sheet four = defaultSheet();
  four.name = "Sheet 4";
  named.sheets.push_back(two);
  named.sheets.push_back(four);
  // The lowest free number is taken, not the sheet count plus one: 1 and 2 are in use, "sheet 2"
  // matching despite its lower case, so the gap at 3 is filled before 4.
  EXPECT_EQ(appendReportSheet(named)->sheets.back().name, "Sheet 3");
}

}  // namespace
}  // namespace tarnell
