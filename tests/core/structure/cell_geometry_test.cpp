// Inserting, deleting and moving blocks of cells: the shared geometry, the stored cells and
// their formatting, every object that follows the cells, the formulas rewritten by the engine,
// and the refusals that leave the workbook as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "commands/CommandRegistry.h"
#include "model/Workbook.h"
#include "package-writer/StructureShift.h"
#include "structure/CellGeometry.h"
#include "structure/StructureCommands.h"
#include "geometry_fixture.h"

namespace tarnell {
namespace {

namespace gmsg = geometry_messages;
using json = nlohmann::json;
using namespace geometry_fixture;

// Writes pieces in a short form that the expected strings can use. B1:B12@B1* means that the piece
// now covers B1:B12, that its top-left came from B1 and that it is marked as moved. A sheet other
// than S1 is added after a slash, and no pieces at all give an empty string.
std::string piecesText(const std::vector<CellGeometryPiece>& pieces) {
  std::string out;
  for (const CellGeometryPiece& piece : pieces) {
    if (!out.empty()) out += " ";
    out += geometryRangeText(piece.range) + "@" + cellKey(piece.oldAnchor) + (piece.moved ? "*" : "") +
           (piece.sheetID == "S1" ? "" : "/" + piece.sheetID);
  }
  return out;
}

TEST(CellGeometry, RangeCheckLimits) {
  const Workbook book = geometryBook();
  struct Case {
    CellGeometryEdit edit;
    const char* message;
  };
  CellGeometryEdit tall = geometryEdit(CellGeometryKind::insertDown, "A1");
  // Row indexes start at zero, so 99,999 is row 100000, the last one. The range is one column of
  // 100,000 cells and is still accepted.
  tall.range.end.row = 99'999;
  // Both corners lie inside the sheet, but two columns of 50,001 rows make 100,002 cells, so it is
  // the size of the block that is refused here.
  CellGeometryEdit tooMany = geometryEdit(CellGeometryKind::insertDown, "A1:B50001");
  CellGeometryEdit wide = geometryEdit(CellGeometryKind::deleteLeft, "A1");
  // Index 16,384 is the 16,385th column, one past XFD, the last one.
  wide.range.end.col = 16'384;
  CellGeometryEdit noSheet = geometryEdit(CellGeometryKind::insertDown, "A1");
  noSheet.sheetID = "missing";
  // A block of two rows placed at B99999 ends exactly on row 100000. Placed at B100000, as in the
  // next edit, it would need row 100001 and is refused for its destination.
  CellGeometryEdit lastRow = geometryEdit(CellGeometryKind::moveCells, "A1:A2", "B99999");
  CellGeometryEdit pastRow = geometryEdit(CellGeometryKind::moveCells, "A1:A2", "B100000");
  // A null message means that the edit is accepted. The last two cases are moves with an unknown
  // target sheet and with no target cell.
  const Case cases[] = {
      {tall, nullptr},
      {tooMany, gmsg::kRange},
      {wide, gmsg::kRange},
      {noSheet, gmsg::kRange},
      {lastRow, nullptr},
      {pastRow, gmsg::kDestination},
      {geometryEdit(CellGeometryKind::moveCells, "A1", "B2", "nowhere"), gmsg::kDestination},
      {geometryEdit(CellGeometryKind::moveCells, "A1"), gmsg::kDestination},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(geometryRangeText(c.edit.range));
    const Outcome<void> checked = checkGeometryRange(c.edit, book);
    if (!c.message) EXPECT_TRUE(checked);
    else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().message, c.message);
    }
  }
}

TEST(CellGeometry, CellsAndPieces) {
  // The inserted block is two rows high and covers columns B and C, so cells in those columns from
  // row 2 down move by two rows. Cells above it, beside it or on another sheet keep their place.
  const CellGeometryEdit insert = geometryEdit(CellGeometryKind::insertDown, "B2:C3");
  EXPECT_EQ(insert.shiftedCell(9, 1, "S1"), (ShiftedCell{"S1", 11, 1}));  // B10 -> B12
  EXPECT_EQ(insert.shiftedCell(9, 3, "S1"), (ShiftedCell{"S1", 9, 3}));   // D10 stays
  EXPECT_EQ(insert.shiftedCell(0, 1, "S1"), (ShiftedCell{"S1", 0, 1}));   // B1 stays
  EXPECT_EQ(insert.shiftedCell(9, 1, "S2"), (ShiftedCell{"S2", 9, 1}));   // other sheet
  const CellGeometryEdit left = geometryEdit(CellGeometryKind::deleteLeft, "B2:C3");
  // A cell inside the deleted block has no new place, so the result is empty rather than an
  // address.
  EXPECT_FALSE(left.shiftedCell(1, 1, "S1"));
  EXPECT_FALSE(left.shiftedCell(2, 2, "S1"));
  EXPECT_EQ(left.shiftedCell(1, 3, "S1"), (ShiftedCell{"S1", 1, 1}));  // D2 -> B2
  EXPECT_EQ(left.shiftedCell(3, 3, "S1"), (ShiftedCell{"S1", 3, 3}));  // D4 stays
  // The block A1:B2 lands on C1:D2, so D1 is overwritten. shiftedCell ignores that and leaves D1
  // where it is, while survivingCell reports it gone. A cell of the source survives: B1 goes to
  // D1.
  const CellGeometryEdit cover = geometryEdit(CellGeometryKind::moveCells, "A1:B2", "C1");
  EXPECT_FALSE(cover.survivingCell(0, 3, "S1"));
  EXPECT_EQ(cover.shiftedCell(0, 3, "S1"), (ShiftedCell{"S1", 0, 3}));
  EXPECT_EQ(cover.survivingCell(0, 1, "S1"), (ShiftedCell{"S1", 0, 3}));  // in the source: moves
  // A move is in place only when it lands on its own top-left on its own sheet; the same address
  // on S2 is a real move.
  EXPECT_TRUE(geometryEdit(CellGeometryKind::moveCells, "B2:C3", "B2").isMoveInPlace());
  EXPECT_FALSE(geometryEdit(CellGeometryKind::moveCells, "B2:C3", "B2", "S2").isMoveInPlace());

  struct Case {
    CellGeometryEdit edit;
    const char* range;
    std::string sheet;
    const char* expected;
  };
  // An edit that reaches only part of a range cuts it into pieces. Inserting at B5:B6 splits
  // A1:C10 by columns, and only B grows, to B1:B12. Deleting A3:D4 leaves A5:D8, which slides up
  // to A3:D6. In the last case the block lands on C3:D4 of S2 and cuts a hole in B2:E6, leaving
  // the strips above, below, left and right of it.
  const Case cases[] = {
      {geometryEdit(CellGeometryKind::insertDown, "B5:B6"), "A1:C10", "S1", "A1:A10@A1 B1:B12@B1* C1:C10@C1"},
      {geometryEdit(CellGeometryKind::deleteUp, "A3:D4"), "A3:D8", "S1", "A3:D6@A5*"},
      {geometryEdit(CellGeometryKind::deleteUp, "A3:D4"), "A3:D4", "S1", ""},
      {geometryEdit(CellGeometryKind::insertRight, "B2:B2"), "A2:C2", "S1", "A2:D2@A2*"},
      {geometryEdit(CellGeometryKind::insertRight, "B2:B2"), "A1:C3", "S1", "A1:C1@A1 A2:D2@A2* A3:C3@A3"},
      {geometryEdit(CellGeometryKind::insertDown, "B5:B6"), "A1:C10", "S2", "A1:C10@A1/S2"},
      {geometryEdit(CellGeometryKind::moveCells, "B2:C3", "E5"), "A1:C3", "S1", "E5:F6@B2* A1:C1@A1 A2:A3@A2"},
      {geometryEdit(CellGeometryKind::moveCells, "A1:B2", "C1"), "D1:D2", "S1", ""},
      {geometryEdit(CellGeometryKind::moveCells, "A1:B2", "C3", "S2"), "A1:A1", "S1", "C3:C3@A1*/S2"},
      {geometryEdit(CellGeometryKind::moveCells, "A1:B2", "C3", "S2"), "B2:E6", "S2",
       "B2:E2@B2/S2 B5:E6@B5/S2 B3:B4@B3/S2 E3:E4@E3/S2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.range) + " " + cellGeometryKindText(c.edit.kind));
    const Outcome<std::vector<CellGeometryPiece>> pieces = c.edit.rangePieces(geometryRange(c.range), c.sheet);
    ASSERT_TRUE(pieces);
    EXPECT_EQ(piecesText(*pieces), c.expected);
  }
  CellGeometryEdit nearEnd = geometryEdit(CellGeometryKind::insertDown, "A5:A6");
  // The range runs from A10 to A99999, since index 99,998 is row 99999. Two inserted rows would
  // push its end to row 100001, so the whole call is refused instead of the range being cut short.
  MergeRange tall = geometryRange("A10:A10");
  tall.end.row = 99'998;
  const Outcome<std::vector<CellGeometryPiece>> pushed = nearEnd.rangePieces(tall, "S1");
  ASSERT_FALSE(pushed);
  EXPECT_EQ(pushed.error().message, gmsg::kObjectLimit);
}

TEST(CellGeometry, StoredCellsAndFormatting) {
  Workbook book = geometryBook();
  putCell(book, 0, "A2", "two");
  putCell(book, 0, "A3", "three");
  putCell(book, 0, "A4", "four");
  putCell(book, 0, "C4", "beside");
  // Only column A closes up, by two rows: A4 lands on A2 and leaves A3 and A4 empty, while C4 lies
  // outside the deleted block's columns and stays.
  Outcome<Workbook> deleted = shiftStoredCells(geometryEdit(CellGeometryKind::deleteUp, "A2:A3"), book);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(geometryInputAt(*deleted, 0, "A2"), "four");
  EXPECT_EQ(geometryInputAt(*deleted, 0, "A3"), "<none>");
  EXPECT_EQ(geometryInputAt(*deleted, 0, "C4"), "beside");
  EXPECT_TRUE(deleted->calculationChanged.value_or(false));

  Workbook bottom = geometryBook();
  Cell last;
  last.input = "x";
  // The cell sits in A100000, the last row, so any insertion above it in column A would push a
  // stored value off the sheet.
  bottom.sheets[0].setCell(99'999, 0, last);
  Outcome<Workbook> pushed = shiftStoredCells(geometryEdit(CellGeometryKind::insertDown, "A2:B2"), bottom);
  ASSERT_FALSE(pushed);
  EXPECT_EQ(pushed.error().message, gmsg::kStoredCellLimit);
  // The same workbook accepts an insertion over columns B and C, because the limit concerns only
  // cells that the edit would really push.
  EXPECT_TRUE(shiftStoredCells(geometryEdit(CellGeometryKind::insertDown, "B2:C2"), bottom));

  // Row 5 red, row 7 plain: inserting two cells at A5 moves the blank red A5 to A7, which keeps
  // its red look as a stored blank; B7 (outside the band) gets nothing.
  Workbook styled = geometryBook();
  CellStyle red;
  red.fill = "#FF0000";
  // Row styles are keyed by the zero-based row number as text, so "4" is row 5 and "99999" further
  // down is row 100000.
  styled.sheets[0].rowStyles.editOrCreate()["4"] = red;
  Outcome<Workbook> inserted = shiftStoredCells(geometryEdit(CellGeometryKind::insertDown, "A5:A6"), styled);
  ASSERT_TRUE(inserted);
  const Cell* a7 = inserted->sheets[0].cells.find(*parseAddress("A7"));
  ASSERT_NE(a7, nullptr);
  EXPECT_EQ(a7->style(), red);
  // B7 lies in a plain row outside the shifted column, so a stored blank there would be an entry
  // made for nothing.
  EXPECT_EQ(inserted->sheets[0].cells.find(*parseAddress("B7")), nullptr);

  // The last row styled: its blank cell would be pushed past the sheet.
  Workbook lastStyled = geometryBook();
  lastStyled.sheets[0].rowStyles.editOrCreate()["99999"] = red;
  Outcome<Workbook> beyond = shiftStoredCells(geometryEdit(CellGeometryKind::insertDown, "A5"), lastStyled);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().message, gmsg::kFormattingLimit);

  // Moving A1:A2 onto B1:B2 replaces what was there.
  Workbook moved = geometryBook();
  putCell(moved, 0, "A1", "a1");
  putCell(moved, 0, "B1", "b1");
  putCell(moved, 0, "B2", "b2");
  // A2 holds nothing, yet it still belongs to the block: it clears the "b2" that stood in B2
  // instead of letting it show through.
  Outcome<Workbook> over = shiftStoredCells(geometryEdit(CellGeometryKind::moveCells, "A1:A2", "B1"), moved);
  ASSERT_TRUE(over);
  EXPECT_EQ(geometryInputAt(*over, 0, "B1"), "a1");
  EXPECT_EQ(geometryInputAt(*over, 0, "B2"), "<none>");
  EXPECT_EQ(geometryInputAt(*over, 0, "A1"), "<none>");
}

TEST(CellGeometry, StoredCellCap) {
  Workbook book = geometryBook();
  std::vector<CellStore::Entry> entries;
  // The loops fill columns H and I, indexes 7 and 8, over all 100,000 rows, which makes 200,000
  // stored cells. The columns to their left stay free for the cell that tips the count.
  for (std::int64_t row = 0; row < 100'000; ++row)
    for (std::int64_t col = 0; col < 2; ++col) {
      Cell cell;
      cell.input = "1";
      entries.push_back({Address{row, col + 7}, std::move(cell)});
    }
  book.sheets[0].cells.setEach(entries);
  ASSERT_EQ(book.sheets[0].cells.size(), 200'000u);
  CellStyle bold;
  bold.bold = true;
  book.sheets[0].columnStyles.editOrCreate()["0"] = bold;
  // A blank F1 styled italic moves down; the inserted F1 keeps its italic look as a new blank
  // stored cell: one more than the cap.
  Cell italic;
  CellStyle slanted;
  slanted.italic = true;
  italic.setStyle(slanted);
  book.sheets[0].setCell(0, 5, italic);
  Outcome<Workbook> inserted = shiftStoredCells(geometryEdit(CellGeometryKind::insertDown, "F1"), book);
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error().message, gmsg::kStoredCells);
  // The full edit has to refuse as well, not only the step that shifts the stored cells.
  EXPECT_FALSE(applyCellGeometryEdit(geometryEdit(CellGeometryKind::insertDown, "F1"), book));
  // Deleting a stored cell brings the count under it.
  EXPECT_TRUE(shiftStoredCells(geometryEdit(CellGeometryKind::deleteUp, "H1:I1"), book));
}

// A workbook in which many kinds of objects touch B5:B6, so that one edit there shows whether each
// of them follows. Some stand beside the block on purpose, such as the note on C6 and the merge
// E5:F6, to show that they stay.
Workbook objectBook() {
  Workbook book = geometryBook();
  putCell(book, 0, "B5", "5");
  putCell(book, 0, "B6", "6");
  putCell(book, 0, "D1", "=SUM(B5:B10)");
  putCell(book, 0, "D2", "=B6*2");
  putCell(book, 1, "A1", "=Data!B6");
  CellNote note;
  note.id = "n1";
  note.address = "B6";
  note.text = "six";
  CellNote beside = note;
  beside.id = "n2";
  beside.address = "C6";
  book.sheets[0].notes = std::vector<CellNote>{note, beside};
  book.sheets[0].watchedCells = std::vector<std::string>{"B6"};
  book.sheets[0].merges = std::vector<MergeRange>{geometryRange("E5:F6")};
  // The rule starts at A4 and its first text is B5, one column right and one row down. Each cell
  // of the rule reads that text relative to itself, which decides what the text becomes when the
  // rule is split.
  json rule{{"id", "v1"}, {"kind", "whole"}, {"first", "B5"}, {"ranges", json::array({rangeToJSON(geometryRange("A4:C8"))})}};
  book.sheets[0].validations = std::vector<ValidationRule>{ValidationRule(rule)};
  // The link sits on G5 but points to B6, so an edit of column B must change its location and
  // leave its range alone.
  json link{{"id", "h1"}, {"location", "Data!B6"}, {"range", rangeToJSON(geometryRange("G5:G5"))}};
  book.sheets[0].hyperlinks = std::vector<CellHyperlink>{CellHyperlink(link)};
  ConditionalStyleRule cf;
  cf.id = "c1";
  cf.kind = "expression";
  cf.priority = 1;
  cf.ranges = {geometryRange("B5:B10")};
  cf.formulas = std::vector<std::string>{"B5>5"};
  // The copy differs from the first rule in what matters here: its formula is the plain number 3
  // and reads no cell, so its pieces can stay together even when they move apart.
  ConditionalStyleRule other = cf;
  other.id = "c2";
  other.priority = 2;
  other.kind = "cell";
  other.formulas = std::vector<std::string>{"3"};
  other.ranges = {geometryRange("H1:H3")};
  book.sheets[0].conditionalFormats = std::vector<ConditionalStyleRule>{cf, other};
  DefinedName name;
  name.id = "name1";
  name.name = "Six";
  name.formula = "Data!$B$6";
  book.names = std::vector<DefinedName>{name};
  return book;
}

// Lists the ranges of each rule, then its first text, then a semicolon, so one string shows the
// number of rules, their order and their contents. A sheet without validations gives an empty
// string.
std::string validationRanges(const Sheet& sheet) {
  std::string out;
  if (!sheet.validations) return out;
  for (const ValidationRule& rule : *sheet.validations) {
    for (const json& range : rule.json()["ranges"]) out += geometryRangeText(*rangeFromJSON(range)) + " ";
    out += "first=" + rule.json().value("first", std::string()) + "; ";
  }
  return out;
}

TEST(CellGeometry, EveryObjectFollowsAnInsertDown) {
  const Workbook book = objectBook();
  Outcome<Workbook> done = applyCellGeometryEdit(geometryEdit(CellGeometryKind::insertDown, "B5:B6"), book);
  ASSERT_TRUE(done) << done.error().message;
  const Sheet& data = done->sheets[0];
  EXPECT_EQ(geometryInputAt(*done, 0, "B7"), "5");
  EXPECT_EQ(geometryInputAt(*done, 0, "B8"), "6");
  // The summed range B5:B10 starts at the insertion, so both of its ends move down by two. The
  // formula itself stays in D1, outside column B.
  EXPECT_EQ(geometryInputAt(*done, 0, "D1"), "=SUM(B7:B12)");
  EXPECT_EQ(geometryInputAt(*done, 0, "D2"), "=B8*2");
  EXPECT_EQ(geometryInputAt(*done, 1, "A1"), "=Data!B8");
  ASSERT_TRUE(data.notes);
  EXPECT_EQ((*data.notes)[0].address, "B8");
  EXPECT_EQ((*data.notes)[1].address, "C6");  // beside the band
  EXPECT_EQ(*data.watchedCells, std::vector<std::string>{"B8"});
  EXPECT_EQ(*data.merges, std::vector<MergeRange>{geometryRange("E5:F6")});
  // The rule over A4:C8 grows in column B only; its top-left stays, so it stays one rule, and
  // its formula follows the cell B5 it reads.
  EXPECT_EQ(validationRanges(data), "A4:A8 B4:B10 C4:C8 first=B7; ");
  // The link's own cell G5 is not shifted; what changes is the place it points to.
  EXPECT_EQ((*data.hyperlinks)[0].json()["location"], "Data!B8");
  ASSERT_TRUE(data.conditionalFormats);
  EXPECT_EQ((*data.conditionalFormats)[0].ranges, std::vector<MergeRange>{geometryRange("B7:B12")});
  EXPECT_EQ((*(*data.conditionalFormats)[0].formulas)[0], "B7>5");
  EXPECT_EQ((*data.conditionalFormats)[1].priority, 2);
  EXPECT_EQ((*done->names)[0].formula, "Data!$B$8");
  // Inserting above the rule's top splits it: the shifted column is a rule of its own, whose
  // texts are rebased to its new top-left.
  Outcome<Workbook> split = applyCellGeometryEdit(geometryEdit(CellGeometryKind::insertDown, "B2:B3"), book);
  ASSERT_TRUE(split) << split.error().message;
  // Column B of the rule moves whole from B4:B8 to B6:B10. The old B4 read C5 and C5 has not
  // moved, so the new rule starts with C5. The part that still starts at A4 reads the old B5,
  // which is now B7.
  EXPECT_EQ(validationRanges(split->sheets[0]), "A4:A8 C4:C8 first=B7; B6:B10 first=C5; ");
  // The part that stays first keeps the original id.
  EXPECT_EQ((*split->sheets[0].validations)[0].json()["id"], "v1");
  // A rule whose texts are plain numbers stays one rule however its pieces moved; one that
  // reads cells splits where its pieces moved by different distances.
  Outcome<Workbook> right = applyCellGeometryEdit(geometryEdit(CellGeometryKind::insertRight, "B2:B2"), book);
  ASSERT_TRUE(right) << right.error().message;
  const std::vector<ConditionalStyleRule>& rules = *right->sheets[0].conditionalFormats;
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[1].id, "c2");
  EXPECT_EQ(rules[1].ranges, (std::vector<MergeRange>{geometryRange("H1"), geometryRange("I2"), geometryRange("H3")}));
  // The input is untouched.
  EXPECT_EQ(geometryInputAt(book, 0, "D1"), "=SUM(B5:B10)");
}

TEST(CellGeometry, MovesToAnotherSheetAndDeletes) {
  const Workbook book = objectBook();
  Outcome<Workbook> moved =
      applyCellGeometryEdit(geometryEdit(CellGeometryKind::moveCells, "B5:B6", "D5", "S2"), book);
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(geometryInputAt(*moved, 1, "D6"), "6");
  EXPECT_EQ(geometryInputAt(*moved, 0, "B6"), "<none>");
  // The formula stays on Data while its precedent leaves, so the reference gains a sheet name. The
  // formula on the other sheet already had one and has it exchanged.
  EXPECT_EQ(geometryInputAt(*moved, 0, "D2"), "=Other!D6*2");
  EXPECT_EQ(geometryInputAt(*moved, 1, "A1"), "=Other!D6");
  ASSERT_TRUE(moved->sheets[1].notes);
  EXPECT_EQ((*moved->sheets[1].notes)[0].address, "D6");
  EXPECT_EQ(moved->sheets[0].notes->size(), 1u);
  EXPECT_EQ(*moved->sheets[1].watchedCells, std::vector<std::string>{"D6"});
  // The only watched cell has left, so the first sheet is expected to have no list at all rather
  // than an empty one.
  EXPECT_FALSE(moved->sheets[0].watchedCells);

  // Deleting B6 destroys the cell that D2 and the defined name read, so both turn into #REF!. The
  // note on B6 goes with its cell, which leaves the one on C6.
  Outcome<Workbook> deleted = applyCellGeometryEdit(geometryEdit(CellGeometryKind::deleteUp, "B6"), book);
  ASSERT_TRUE(deleted) << deleted.error().message;
  EXPECT_EQ(geometryInputAt(*deleted, 0, "D2"), "=#REF!*2");
  EXPECT_EQ((*deleted->sheets[0].notes).size(), 1u);
  EXPECT_FALSE(deleted->sheets[0].watchedCells);
  EXPECT_EQ((*deleted->names)[0].formula, "#REF!");
}

TEST(CellGeometry, RefusalsLeaveTheWorkbook) {
  const Workbook book = objectBook();
  Workbook tabled = geometryBook();
  SpreadsheetTable table;
  table.id = "t1";
  table.name = "Sales";
  // Row 1 is the header and rows 2 to 4 are the body. The two columns added below match the width
  // of A1:B4.
  table.range = geometryRange("A1:B4");
  table.headerRows = 1;
  for (const char* header : {"Item", "Amount"}) {
    TableColumn column;
    column.name = header;
    table.columns.push_back(column);
  }
  tabled.sheets[0].tables = std::vector<SpreadsheetTable>{table};
  struct Case {
    // The cases refer to their workbook instead of copying it, so book and tabled must be declared
    // before the array and outlive it.
    const Workbook& book;
    CellGeometryEdit edit;
    const char* message;
  };
  // A move names the merge or the table cell it would take or cover.
  const std::string mergeMessage = gmsg::moveCutsMerge("Data!E5:F6");
  const std::string headerMessage = gmsg::moveTakesTablePart("Sales", "Data!A1");
  const std::string destinationMessage = gmsg::moveCoversTable("Sales", "Data!B3");
  // E6 and E5 each reach only part of the merge E5:F6, while moving all of it down one row is
  // accepted although source and target overlap. Inserting at A2 would shift one of the table's
  // two columns; inserting at C2 is beside the table. The block D1:D2 would land on B3:B4, so the
  // message names B3, the first cell covered.
  const Case cases[] = {
      {book, geometryEdit(CellGeometryKind::insertDown, "E6"), gmsg::kMergeCut},
      {book, geometryEdit(CellGeometryKind::moveCells, "E5", "A20"), mergeMessage.c_str()},
      {book, geometryEdit(CellGeometryKind::moveCells, "E5:F6", "E6"), nullptr},
      {tabled, geometryEdit(CellGeometryKind::insertDown, "A2"), gmsg::kTableSplit},
      {tabled, geometryEdit(CellGeometryKind::moveCells, "A1:B1", "D1"), headerMessage.c_str()},
      {tabled, geometryEdit(CellGeometryKind::moveCells, "D1:D2", "B3"), destinationMessage.c_str()},
      // Body cells holding values leave the table where it is.
      {tabled, geometryEdit(CellGeometryKind::moveCells, "B2", "D1"), nullptr},
      {tabled, geometryEdit(CellGeometryKind::insertDown, "C2"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(geometryRangeText(c.edit.range) + " " + cellGeometryKindText(c.edit.kind));
    const Outcome<Workbook> result = applyCellGeometryEdit(c.edit, c.book);
    expectGeometryOutcome(result, c.message);
  }
  // Two merges landing on each other.
  Workbook merges = geometryBook();
  merges.sheets[0].merges = std::vector<MergeRange>{geometryRange("A1:B1"), geometryRange("D1:E1")};
  // The block A1:B1 lands on E1:F1 and covers only the right half of D1:E1. The merge being moved
  // is whole; the one at the destination is named in the refusal.
  const Outcome<Workbook> overlap =
      applyCellGeometryEdit(geometryEdit(CellGeometryKind::moveCells, "A1:B1", "E1"), merges);
  // D1:E1 is cut by the block that lands on E1:F1.
  ASSERT_FALSE(overlap);
  EXPECT_EQ(overlap.error().message, gmsg::moveCutsMerge("Data!D1:E1"));
}

TEST(CellGeometry, SpilledArraysMoveWholeOrAreRefused) {
  Workbook book = geometryBook();
  putCell(book, 0, "B2", "=SEQUENCE(3,2)");  // spills over B2:C4
  struct Case {
    CellGeometryEdit edit;
    const char* message;
  };
  // A move names the formula whose results it would take or cover part of.
  const std::string moveMessage = gmsg::moveCutsSpill("Data!B2");
  // The array can be pushed, deleted or moved only as a whole. Inserting over B1:C1 spans both of
  // its columns and is accepted. Inserting at B3 or deleting C3 reaches part of it. Moving B2:B4
  // leaves column C behind, and E1:E2 placed at C3 would cover C3:C4, so both name the formula in
  // B2.
  const Case cases[] = {
      {geometryEdit(CellGeometryKind::insertDown, "B3"), gmsg::kSpill},
      {geometryEdit(CellGeometryKind::insertDown, "B1:C1"), nullptr},
      {geometryEdit(CellGeometryKind::deleteUp, "B2:C4"), nullptr},
      {geometryEdit(CellGeometryKind::deleteLeft, "C3"), gmsg::kSpill},
      {geometryEdit(CellGeometryKind::moveCells, "B2:C4", "E6"), nullptr},
      {geometryEdit(CellGeometryKind::moveCells, "B2:B4", "E6"), moveMessage.c_str()},
      {geometryEdit(CellGeometryKind::moveCells, "E1:E2", "C3"), moveMessage.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(geometryRangeText(c.edit.range) + " " + cellGeometryKindText(c.edit.kind));
    const Outcome<Workbook> result = applyCellGeometryEdit(c.edit, book);
    expectGeometryOutcome(result, c.message);
  }
}

// An engine that answers with one probe missing, or one probe twice.
TEST(CellGeometry, EveryProbeAnsweredExactlyOnce) {
  const Workbook book = objectBook();
  // Fault 0 sends the real answer through the same parsing and copying with no change. It is the
  // control: it shows that the refusals for 1 and 2 come from the altered probes and not from the
  // wrapper.
  for (const int fault : {0, 1, 2}) {
    SCOPED_TRACE(fault);
    TransformEngine engine{
        [fault](const std::uint8_t* request, std::size_t length, const char* command) -> char* {
          char* reply = nativeCellTransformEngine().transform(request, length, command);
          json answer = json::parse(reply);
          // The reply belongs to the real engine and must go back through that engine's own
          // release. This can be done only after parsing, when the JSON value holds its own copy
          // of the text.
          nativeCellTransformEngine().release(reply);
          if (fault == 1) answer["probes"].erase(answer["probes"].begin());
          if (fault == 2) answer["probes"].push_back(answer["probes"][0]);
          const std::string text = answer.dump();
          // The altered text is allocated with malloc because this engine's release function calls
          // free. The extra byte holds the terminating zero, which memcpy copies along with the
          // text.
          char* copy = static_cast<char*>(std::malloc(text.size() + 1));
          std::memcpy(copy, text.c_str(), text.size() + 1);
          return copy;
        },
        [](char* text) { std::free(text); }};
    const Outcome<Workbook> result =
        applyCellGeometryEdit(geometryEdit(CellGeometryKind::insertDown, "B5:B6"), book, nullptr, engine);
    if (fault == 0) {
      EXPECT_TRUE(result);
    } else {
      ASSERT_FALSE(result);
      // An absent probe and a repeated one give the same message, so the number and the identity
      // of the answers both count.
      EXPECT_EQ(result.error().message, gmsg::kProbeAnswer);
    }
  }
}

TEST(CellGeometryCommands, FormsAndRefusals) {
  EXPECT_EQ(shiftCellsInformation(geometryRange("B3")),
            "B3:B3: affected cells shift together with their notes, links, formulas and supported worksheet objects. "
            "Undo restores the complete operation.");
  EXPECT_EQ(moveSelectionInformation(geometryRange("B3")).rfind("Move B3:B3, including hidden cells", 0), 0u);
  // Surrounding spaces and lower case are accepted in the typed destination.
  EXPECT_EQ(*readDestinationCell(" d5 "), *parseAddress("D5"));
  // Each text fails for its own reason: a range instead of one cell, nothing typed, a column one
  // past XFD, and row 0, which does not exist because rows are numbered from 1.
  for (const char* bad : {"D5:E6", "", "XFE1", "D0"}) {
    const Outcome<Address> read = readDestinationCell(bad);
    ASSERT_FALSE(read) << bad;
    EXPECT_EQ(read.error().message, gmsg::kDestinationCell);
  }
  Workbook book = objectBook();
  book.sheets[1].hidden = true;
  // The second sheet was hidden just above, so it is not offered as a destination.
  EXPECT_EQ(destinationSheetNames(book), std::vector<std::string>{"Data"});

  const CommandRegistry& registry = CommandRegistry::shared();
  CommandContext context;
  // The commands run on a fresh copy in which the second sheet is visible, so the move to it
  // further down is possible.
  context.book = std::make_shared<const Workbook>(objectBook());
  context.sheetID = "S1";
  // The selection is given from bottom to top, B6 before B5. The commands must put it in order,
  // and the later checks expect B5 first.
  context.selection = Selection{*parseAddress("B6"), *parseAddress("B5")};
  context.areas = {context.selection, Selection{*parseAddress("A1"), *parseAddress("A1")}};
  context.args = json{{"button", "Apply"}, {"Direction", "Shift cells right"}};
  CommandEffect twoAreas = registry.run("insertSelectedCells:", context);
  ASSERT_TRUE(twoAreas.refused());
  EXPECT_EQ(std::get<Refusal>(twoAreas.change).message, gmsg::kSingleRectangle);

  context.areas = {context.selection};
  // A command that goes through is passed to settleCommandJob before its workbook is read, while
  // the refusals in this test are read straight from run.
  CommandEffect right = settleCommandJob(registry.run("insertSelectedCells:", context), *context.book, "S1");
  ASSERT_TRUE(std::holds_alternative<Workbook>(right.change));
  // The block is one column wide, so shifting right takes the 5 from B5 to C5, and the selection
  // stays on the newly inserted cells B5:B6.
  EXPECT_EQ(geometryInputAt(std::get<Workbook>(right.change), 0, "C5"), "5");
  EXPECT_EQ(right.select, (Selection{*parseAddress("B5"), *parseAddress("B6")}));

  context.args = json{{"button", "Cancel"}};
  // monostate means no change: the command neither edits the workbook nor reports a refusal when
  // the form is cancelled.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(registry.run("deleteSelectedCells:", context).change));

  context.args = json{{"button", "Apply"}, {"Destination worksheet", "Other"}, {"Top-left cell", " d5 "}};
  CommandEffect moved = settleCommandJob(registry.run("moveSelectedCells:", context), *context.book, "S1");
  ASSERT_TRUE(std::holds_alternative<Workbook>(moved.change));
  // The form names the sheet by its title, Other, but the effect reports the id S2. The selection
  // follows the block: two rows placed at D5 end at D6.
  EXPECT_EQ(moved.showSheet, std::optional<std::string>("S2"));
  EXPECT_EQ(moved.select, (Selection{*parseAddress("D5"), *parseAddress("D6")}));
  // Only the destination text changes and the rest of the form stays valid, so the refusal can
  // come only from a range being given where one cell is needed.
  context.args["Top-left cell"] = "D5:E6";
  CommandEffect refused = registry.run("moveSelectedCells:", context);
  ASSERT_TRUE(refused.refused());
  EXPECT_EQ(std::get<Refusal>(refused.change).message, gmsg::kDestinationCell);
}

}  // namespace
}  // namespace tarnell
