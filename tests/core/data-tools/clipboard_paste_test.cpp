// Copying cells into the clipboard payload and its text, and pasting payloads and plain text
// back: formulas moved, modes, transposing, several areas, refusals and the text bounds.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "calculation/FormulaEngine.h"
#include "data-tools/ClipboardPayload.h"
#include "data-tools/CopyPayload.h"
#include "data-tools/PasteCells.h"
#include "model/Queries.h"
#include "model/Sheet.h"
#include "model/Workbook.h"
#include "model/WorkbookJSON.h"

namespace tarnell {
namespace {

// Exercises copying and pasting without a window or a pasteboard. makeClipboardResult turns areas
// of a workbook into a payload, its JSON and its delimited text; decodeClipboardCells reads the
// JSON back, and pasteCopiedAreas turns a payload into cells keyed by destination address,
// returned rather than written to the sheet. Copy tests go through ClipBook, which keeps a
// workbook and its formula engine together, while paste tests mostly build payloads by hand and so
// do not depend on copying. Refusals are checked by their message.
Cell clipInput(const std::string& input) {
  Cell cell;
  cell.input = input;
  cell.styleBox = internStyle(CellStyle{});
  return cell;
}

struct ClipBook {
  Workbook book;
  // The callback returns a copy of book as it stands at the time of the call. It captures this, so
  // a ClipBook has to stay where it was built: a copy's engine would still read the original's
  // book.
  FormulaEngine engine{[this] { return book; }};
  ClipBook() {
    Sheet sheet;
    sheet.id = "s1";
    sheet.name = "Data";
    book.sheets.push_back(sheet);
  }
  Sheet& sheet() { return book.sheets.front(); }
  // The key must parse as an address, since the result is dereferenced directly.
  void put(const std::string& key, const std::string& input) { sheet().cells.set(*parseAddress(key), clipInput(input)); }
  ClipboardResult copy(std::vector<CopyArea> areas, bool cut = false) {
    // Tests change cells directly on the sheet, which tells the engine nothing, so its results are
    // invalidated before each copy.
    engine.invalidate(true);
    Outcome<ClipboardResult> result = makeClipboardResult(engine, areas, book, "s1", "doc:0", cut);
    // A fatal ASSERT cannot be used in a function that returns a value, so a failure is recorded
    // here and the caller goes on with an empty result.
    EXPECT_TRUE(result) << (result ? "" : result.error().message);
    return result ? std::move(*result) : ClipboardResult{};
  }
  std::string copyRefusal(std::vector<CopyArea> areas, bool cut) {
    engine.invalidate(true);
    Outcome<ClipboardResult> result = makeClipboardResult(engine, areas, book, "s1", "doc:0", cut);
    // Success becomes a fixed text, so one EXPECT_EQ form serves both refused and accepted copies.
    return result ? std::string("(copied)") : result.error().message;
  }
};

// Zero-based with both ends included: rect(0, 0, 3, 1) is A1:B4, four rows by two columns.
CopyArea rect(std::int64_t top, std::int64_t left, std::int64_t bottom, std::int64_t right) {
  CopyArea area;
  for (std::int64_t r = top; r <= bottom; ++r) area.rows.push_back(r);
  for (std::int64_t c = left; c <= right; ++c) area.columns.push_back(c);
  return area;
}

Address at(const std::string& key) { return *parseAddress(key); }

TEST(ClipboardText, QuotesOnlyWhatNeedsQuoting) {
  EXPECT_EQ(delimitedTextRows({{"a,b"}}, ","), "\"a,b\"");
  // One quote becomes four: it is doubled, then enclosed in a pair.
  EXPECT_EQ(delimitedTextRows({{"\""}}, "\t"), "\"\"\"\"");
  // A line feed or a carriage return alone is enough to force quotes.
  EXPECT_EQ(delimitedTextRows({{"x\ny", "r\rs"}}, ","), "\"x\ny\",\"r\rs\"");
  // Spaces do not force quotes, nor does a tab when the separator is a comma.
  EXPECT_EQ(delimitedTextRows({{"   ", "a\tb"}}, ","), "   ,a\tb");
  // Rows are joined by CRLF with none at the end, and an empty row still takes its own line.
  EXPECT_EQ(delimitedTextRows({{"1", "2"}, {}, {"3"}}, "\t"), "1\t2\r\n\r\n3");
  EXPECT_EQ(delimitedTextRows({}, "\t"), "");
}

TEST(ClipboardCopy, WritesValuesKindsSourcesAndText) {
  ClipBook b;
  b.put("A1", "5");
  b.put("B1", "=A1*2");
  b.put("A2", "TRUE");
  // The apostrophe marks the input as text: the copied value is 007, without it and with its
  // zeros.
  b.put("A4", "'007");
  b.put("B4", "=1/0");
  CopyArea area = rect(0, 0, 3, 1);
  area.rows = {0, 1, 3};  // row 3 hidden
  const ClipboardResult r = b.copy({area});
  const ClipboardArea& g = r.payload.grid;
  EXPECT_EQ(g.origin, (Address{0, 0}));
  // The gap at row 2 stays visible in the source rows even though the copied cells are packed into
  // three consecutive rows.
  EXPECT_EQ(*g.sourceRows, (std::vector<std::int64_t>{0, 1, 3}));
  EXPECT_EQ(*g.values, (std::vector<std::vector<std::string>>{{"5", "10"}, {"TRUE", ""}, {"007", "#DIV/0!"}}));
  // Kinds run parallel to values and tell the text 007 from a number and a blank from empty text.
  EXPECT_EQ(*g.valueKinds,
            (std::vector<std::vector<std::string>>{{"number", "number"}, {"bool", "blank"}, {"text", "error"}}));
  // The cell keeps its formula, while the values and the text carry the result, 10.
  EXPECT_EQ(g.cells[0][1].input, "=A1*2");
  // The blank B2 still gets its separator, hence the tab after TRUE.
  EXPECT_EQ(r.text, "5\t10\r\nTRUE\t\r\n007\t#DIV/0!");
  // The JSON reads back as the same payload.
  const std::optional<ClipboardCells> back = decodeClipboardCells(r.data);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, r.payload);
}

TEST(ClipboardCopy, SeveralAreasGiveAreasAndJoinedTexts) {
  ClipBook b;
  b.put("B2", "1");
  b.put("E5", "x");
  const ClipboardResult r = b.copy({rect(1, 1, 2, 2), rect(4, 4, 4, 4)});
  // With several areas the main grid holds no cells; it keeps the origin of the first area, B2,
  // and the cells are in areas.
  EXPECT_TRUE(r.payload.grid.cells.empty());
  EXPECT_EQ(r.payload.grid.origin, (Address{1, 1}));
  ASSERT_TRUE(r.payload.areas);
  ASSERT_EQ(r.payload.areas->size(), 2u);
  EXPECT_EQ((*r.payload.areas)[1].origin, (Address{4, 4}));
  // Rows within an area are joined by CRLF and areas by two line feeds. B2:C3 gives "1\t" and
  // "\t", then E5 gives x.
  EXPECT_EQ(r.text, "1\t\r\n\t\n\nx");
  EXPECT_FALSE(r.payload.grid.values);
}

TEST(ClipboardCopy, RefusalsAndCutChecks) {
  ClipBook b;
  b.put("A1", "1");
  EXPECT_EQ(b.copyRefusal({}, false), kCopyNoVisibleCells);
  CopyArea noColumns = rect(0, 0, 0, 0);
  noColumns.columns.clear();
  EXPECT_EQ(b.copyRefusal({noColumns}, false), kCopyNoVisibleColumns);
  // The span counts: 1,300 rows of columns A and BZ (78 columns) is too many; 1,282 is not.
  CopyArea wide;
  for (int r = 0; r < 1300; ++r) wide.rows.push_back(r);
  wide.columns = {0, 77};
  EXPECT_EQ(b.copyRefusal({wide}, false), kCopyTooManyCells);
  // 1,300 rows by 78 columns is 101,400 cells, while 1,282 by 78 is 99,996. Counting the two
  // listed columns alone would give just 2,600 for the refused copy.
  wide.rows.resize(1282);
  EXPECT_EQ(b.copyRefusal({wide}, false), "(copied)");

  Cell shared = clipInput("=A1+1");
  shared.setFormulaKind("shared");
  b.sheet().cells.set(at("B1"), shared);
  // A shared formula's member is cut as its own formula, as it is copied.
  EXPECT_EQ(b.copyRefusal({rect(0, 0, 0, 1)}, true), "(copied)");
  EXPECT_EQ(b.copyRefusal({rect(0, 0, 0, 1)}, false), "(copied)");
  b.sheet().cells.set(at("B1"), clipInput("2"));
  // The flag refuses the cut, but a plain copy of the same cells goes through and records it as
  // annotationUnsupported.
  b.sheet().unmodeledNotes = true;
  EXPECT_EQ(b.copyRefusal({rect(0, 0, 0, 1)}, true), kCutUnsupportedAnnotations);
  const ClipboardResult copied = b.copy({rect(0, 0, 0, 1)});
  EXPECT_EQ(copied.payload.grid.annotationUnsupported, true);
  // Cleared so that it cannot be the cause of the next refusal, which is about readOnlyReason.
  b.sheet().unmodeledNotes.reset();
  b.sheet().readOnlyReason = "kept";
  EXPECT_EQ(b.copyRefusal({rect(0, 0, 0, 0)}, true), kCutPartialRange);
}

TEST(ClipboardCopy, SpilledCellsTravelAsConstantsOrEmpty) {
  ClipBook b;
  // The spill is set up by hand, with cached values on both cells: A1 is the anchor of A1:A2 and
  // A2 points back to it.
  Cell anchor = clipInput("=SEQUENCE(2)");
  anchor.dynamicArray = true;
  anchor.setFormulaKind("array");
  anchor.setArrayRef("A1:A2");
  anchor.cachedValue = "1";
  b.sheet().cells.set(at("A1"), anchor);
  Cell spilled;
  spilled.styleBox = internStyle(CellStyle{});
  spilled.setSpillParent("A1");
  spilled.cachedValue = "2";
  b.sheet().cells.set(at("A2"), spilled);
  const ClipboardResult whole = b.copy({rect(0, 0, 1, 0)});
  EXPECT_EQ(whole.payload.grid.cells[0][0].input, "=SEQUENCE(2)");
  // The anchor travels as an ordinary formula, without its array kind or dynamic flag.
  EXPECT_FALSE(whole.payload.grid.cells[0][0].dynamicArray);
  EXPECT_FALSE(whole.payload.grid.cells[0][0].formulaKind());
  // With the anchor in the copy, A2 travels empty: a constant there would stand in the way when
  // the formula spills again.
  EXPECT_EQ(whole.payload.grid.cells[1][0].input, "");
  EXPECT_FALSE(whole.payload.grid.cells[1][0].spillParent());
  const ClipboardResult part = b.copy({rect(1, 0, 1, 0)});
  // Without its anchor the spilled cell would lose its content, so its cached value becomes the
  // input.
  EXPECT_EQ(part.payload.grid.cells[0][0].input, "2");
  // Cutting A2 alone would tear it out of the spill; the refusal names the anchor by sheet and
  // address.
  EXPECT_EQ(b.copyRefusal({rect(1, 0, 1, 0)}, true), cutPartOfSpill("Data!A1"));
}

// A payload of one area copied from `from` holding the given inputs.
ClipboardCells onePayload(Address from, std::vector<std::vector<std::string>> inputs,
                          std::optional<std::vector<std::vector<std::string>>> values = std::nullopt,
                          std::optional<std::vector<std::vector<std::string>>> kinds = std::nullopt) {
  ClipboardCells payload;
  payload.grid.origin = from;
  for (const auto& row : inputs) {
    std::vector<Cell> cells;
    for (const std::string& input : row) cells.push_back(clipInput(input));
    payload.grid.cells.push_back(std::move(cells));
  }
  // Values and kinds are not checked against the shape of the inputs. When they are left out, a
  // paste in values mode is refused.
  payload.grid.values = std::move(values);
  payload.grid.valueKinds = std::move(kinds);
  // The same namespace that ClipBook copies under.
  payload.styleNamespace = "doc:0";
  return payload;
}

TEST(ClipboardPaste, FormulasMoveByTheDistanceFromTheirSource) {
  Sheet sheet;
  // The source is B2. Going to C3 moves references one row down and one column right, so A1
  // becomes B2; going to B1 moves them one row up, which pushes A1 off the sheet. Parts fixed by a
  // dollar sign stay. Quoted text and the function name LOG10 are left alone although both look
  // like addresses, and a lower-case reference comes back in capitals.
  const struct {
    std::string formula, target, expected;
  } cases[] = {
      {"=A1", "C3", "=B2"},
      {"=A1", "B1", "=#REF!"},
      {"=$A$1", "C3", "=$A$1"},
      {"=A$1", "C3", "=B$1"},
      {"=SUM(A1:B2)", "C3", "=SUM(B2:C3)"},
      {"=\"A1\"&A1", "C3", "=\"A1\"&B2"},
      {"=LOG10(A1)", "C3", "=LOG10(B2)"},
      {"='My Sheet'!A1", "C3", "='My Sheet'!B2"},
      {"=a1", "C3", "=B2"},
  };
  for (const auto& c : cases) {
    const Address target = at(c.target);
    Outcome<PastedCells> pasted =
        pasteCopiedAreas(onePayload(at("B2"), {{c.formula}}), sheet, target.row, target.col, PasteMode::cellsAndFormatting, false);
    ASSERT_TRUE(pasted) << c.formula;
    EXPECT_EQ(pasted->cells.at(target).input, c.expected) << c.formula << " to " << c.target;
  }
}

TEST(ClipboardPaste, ValuesModeTurnsValuesIntoInputs) {
  Sheet sheet;
  // Inputs, values and kinds line up by position; values mode builds its inputs from the last two,
  // so the formulas here are dropped.
  ClipboardCells payload = onePayload(at("A1"), {{"'007", "=1/0", "=2", "=B9"}},
                                      std::vector<std::vector<std::string>>{{"007", "#DIV/0!", "2.0", ""}},
                                      std::vector<std::vector<std::string>>{{"text", "error", "number", "blank"}});
  Outcome<PastedCells> pasted = pasteCopiedAreas(payload, sheet, 0, 0, PasteMode::values, false);
  ASSERT_TRUE(pasted);
  // The apostrophe is put back because the kind is text; a bare 007 would be read as a number.
  EXPECT_EQ(pasted->cells.at(at("A1")).input, "'007");
  EXPECT_EQ(pasted->cells.at(at("B1")).input, "#DIV/0!");
  // An error value sets the cell's error code as well as its input.
  EXPECT_EQ(pasted->cells.at(at("B1")).errorCode(), std::optional<std::string>("#DIV/0!"));
  EXPECT_EQ(pasted->cells.at(at("C1")).input, "2.0");
  EXPECT_EQ(pasted->cells.at(at("D1")).input, "");
  // Without stored values the paste is refused rather than falling back to the formulas.
  payload.grid.values.reset();
  EXPECT_EQ(pasteCopiedAreas(payload, sheet, 0, 0, PasteMode::values, false).error().message, kPasteNoValues);
}

TEST(ClipboardPaste, TransposeSeveralAreasAndShortRows) {
  Sheet sheet;
  sheet.cells.set(at("C1"), clipInput("keep"));
  Outcome<PastedCells> t = pasteCopiedAreas(onePayload(at("A1"), {{"1", "2", "3"}, {"4", "5", "=A1"}}), sheet, 0, 0,
                                            PasteMode::cellsAndFormatting, true);
  ASSERT_TRUE(t);
  // Two rows of three become three rows of two, so the last row is 2 and the last column 1, both
  // as zero-based sheet positions.
  EXPECT_EQ(t->lastRow, 2);
  EXPECT_EQ(t->lastColumn, 1);
  EXPECT_EQ(t->cells.at(at("B1")).input, "4");
  EXPECT_EQ(t->cells.at(at("A3")).input, "3");
  // =A1 copied from C2 lands at B3: one row down and one column left of its source.
  EXPECT_EQ(t->cells.at(at("B3")).input, "=#REF!");

  Outcome<PastedCells> ragged =
      pasteCopiedAreas(onePayload(at("A1"), {{"1", "2", "3"}, {"4"}}), sheet, 0, 0, PasteMode::cellsAndFormatting, false);
  ASSERT_TRUE(ragged);
  // Three cells plus one. The places missing from the short row get no entry at all, rather than
  // an empty cell.
  EXPECT_EQ(ragged->cells.size(), 4u);
  EXPECT_FALSE(ragged->cells.count(at("B2")));

  ClipboardCells areas;
  // Areas are placed by their distance from this origin, not from each other.
  areas.grid.origin = at("B2");
  ClipboardCells first = onePayload(at("B2"), {{"1"}});
  ClipboardCells second = onePayload(at("E5"), {{"2"}});
  areas.areas = std::vector<ClipboardArea>{first.grid, second.grid};
  Outcome<PastedCells> multi = pasteCopiedAreas(areas, sheet, 9, 9, PasteMode::cellsAndFormatting, false);
  ASSERT_TRUE(multi);
  EXPECT_EQ(multi->cells.at(Address{9, 9}).input, "1");
  // E5 lies three rows and three columns past B2, so a paste at (9, 9) puts it at (12, 12).
  EXPECT_EQ(multi->cells.at(Address{12, 12}).input, "2");
  EXPECT_EQ(multi->lastRow, 12);
  ClipboardCells shifted = areas;
  shifted.grid.origin = at("E5");  // the first area then lies three rows and columns before it
  // The first area's offset is minus three both ways, so transposing does not change it: from row
  // 2 it would land on row -1.
  EXPECT_EQ(pasteCopiedAreas(shifted, sheet, 2, 9, PasteMode::cellsAndFormatting, true).error().message,
            kPasteAreasBeforeFirst);
  (*areas.areas)[1] = onePayload(at("B2"), {{"other"}}).grid;
  // Both areas now start at B2 but hold "1" and "other", so the destination cell would have two
  // answers.
  EXPECT_EQ(pasteCopiedAreas(areas, sheet, 9, 9, PasteMode::cellsAndFormatting, false).error().message,
            kPasteAreasOverlap);
  (*areas.areas)[1] = first.grid;
  // The same area twice agrees on its cell, so the overlap is accepted.
  EXPECT_TRUE(pasteCopiedAreas(areas, sheet, 9, 9, PasteMode::cellsAndFormatting, false));
}

TEST(ClipboardPaste, RefusalsLeaveNothingPasted) {
  Sheet sheet;
  // 16,384 cells fill a row from column 0 to 16,383, so starting one column further right already
  // runs past the edge.
  const ClipboardCells wide = onePayload(at("A1"), {std::vector<std::string>(16384, "1")});
  EXPECT_TRUE(pasteCopiedAreas(wide, sheet, 0, 0, PasteMode::cellsAndFormatting, false));
  EXPECT_EQ(pasteCopiedAreas(wide, sheet, 0, 1, PasteMode::cellsAndFormatting, false).error().message,
            kPasteOutsideLimits);
  // One row without cells has nothing to place and is refused with the same message as a paste
  // outside the limits.
  EXPECT_EQ(pasteCopiedAreas(onePayload(at("A1"), std::vector<std::vector<std::string>>(1)), sheet, 0, 0, PasteMode::cellsAndFormatting, false).error().message,
            kPasteOutsideLimits);
  // A member of a shared formula is an ordinary formula of its file written compactly.
  ClipboardCells shared = onePayload(at("A1"), {{"=B1"}}, std::vector<std::vector<std::string>>{{"3.0"}},
                                     std::vector<std::vector<std::string>>{{"number"}});
  shared.grid.cells[0][0].setFormulaKind("shared");
  Outcome<PastedCells> formula = pasteCopiedAreas(shared, sheet, 1, 0, PasteMode::cellsAndFormatting, false);
  ASSERT_TRUE(formula);
  EXPECT_EQ(formula->cells.at(at("A2")).input, "=B2");
  // Once moved, the formula stands on its own, so its kind changes from shared to normal.
  EXPECT_EQ(formula->cells.at(at("A2")).formulaKind(), std::optional<std::string>("normal"));
  EXPECT_TRUE(pasteCopiedAreas(shared, sheet, 0, 0, PasteMode::values, false));
  Sheet locked;
  EditingProtection protection;
  // The refusal is tested with both halves in place: the sheet's protection is on and the cell's
  // style is locked.
  protection.attributes["sheet"] = "1";
  locked.protection = protection;
  Cell lockedCell = clipInput("old");
  CellStyle style;
  style.locked = true;
  lockedCell.setStyle(style);
  locked.cells.set(at("A1"), lockedCell);
  EXPECT_EQ(pasteCopiedAreas(onePayload(at("A1"), {{"new"}}), locked, 0, 0, PasteMode::cellsAndFormatting, false)
                .error()
                .message,
            lockedCellMessage(0, 0));
  // The same locked cell accepts a paste of formatting alone.
  EXPECT_TRUE(pasteCopiedAreas(onePayload(at("A1"), {{"new"}}), locked, 0, 0, PasteMode::formatting, false));
  // A blank pasted over a legacy array's member B2 (whose empty input is the array's) would
  // take it out of its array: refused as any other edit of part of the array; its formatting
  // may change.
  Sheet array;
  Cell anchor = clipInput("=A1:A2");
  // Kind and range are set but dynamicArray is not, unlike the SEQUENCE anchor above; that makes
  // this a legacy array.
  anchor.setFormulaKind("array");
  anchor.setArrayRef("B1:B2");
  array.cells.set(at("B1"), anchor);
  Cell member;
  member.setFormulaKind("array");
  member.setSpillParent("B1");
  array.cells.set(at("B2"), member);
  // The sheet lists the array by its anchor too, so the cells and this map must describe the same
  // range.
  array.arrayRanges = std::map<std::string, std::string>{{"B1", "B1:B2"}};
  // These three modes change content, so each has to be refused at B2 (row 1, column 1).
  for (const PasteMode mode : {PasteMode::cellsAndFormatting, PasteMode::values, PasteMode::formulasAndValues})
    EXPECT_EQ(pasteCopiedAreas(onePayload(at("A1"), {{""}}, std::vector<std::vector<std::string>>{{""}},
                                          std::vector<std::vector<std::string>>{{"blank"}}),
                               array, 1, 1, mode, false)
                  .error()
                  .message,
              kPasteBlockedDestination)
        << pasteModeTitle(mode);
  EXPECT_TRUE(pasteCopiedAreas(onePayload(at("A1"), {{""}}), array, 1, 1, PasteMode::formatting, false));
}

TEST(ClipboardPaste, AnotherDocumentsStylesAreReboxed) {
  ClipboardCells payload = onePayload(at("A1"), {{"1"}});
  CellStyle bold;
  bold.sourceStyleID = 7;
  payload.grid.cells[0][0].setStyle(bold);
  ClipboardCells same = payload;
  // Adopting the payload's own namespace must leave it untouched.
  adoptStyleNamespace(same, "doc:0");
  EXPECT_EQ(same, payload);
  adoptStyleNamespace(payload, "other:0");
  EXPECT_EQ(payload.grid.cells[0][0].sourceCellLocation, kPastedSourceLocation);
  // The style id was given under doc:0, so it is dropped when the cells move to another namespace.
  EXPECT_FALSE(payload.grid.cells[0][0].style().sourceStyleID);
}

TEST(ClipboardPaste, CutCompletionChecksInOrder) {
  ClipboardCells payload = onePayload(at("A1"), {{"1", "2"}});
  payload.cut = ClipboardCut{"doc:0", "s1", MergeRange{at("A1"), at("B1")}, 4};
  // Agrees with the cut on namespace and generation and asks for nothing special, so the check
  // returns no error; the cases below each depart from it.
  CutPasteContext context{PasteMode::cellsAndFormatting, false, false, "doc:0", 4};
  EXPECT_FALSE(checkCutCompletion(payload, context));
  // An accepted cut yields the message "none", so an unexpected success shows up as a mismatch
  // instead of dereferencing an empty optional.
  auto refusal = [&](CutPasteContext c) { return checkCutCompletion(payload, c).value_or(FileError("none")).message; };
  // This context is wrong in several ways at once; the message shows which check comes first. The
  // later cases remove one fault at a time: special mode, then filtered rows, then another
  // workbook, then a changed generation.
  EXPECT_EQ(refusal({PasteMode::values, false, true, "x", 5}), kPasteCutSpecial);
  EXPECT_EQ(refusal({PasteMode::cellsAndFormatting, true, false, "doc:0", 4}), kPasteCutSpecial);
  EXPECT_EQ(refusal({PasteMode::cellsAndFormatting, false, true, "x", 5}), kPasteCutFiltered);
  EXPECT_EQ(refusal({PasteMode::cellsAndFormatting, false, false, "x", 5}), kPasteCutOtherWorkbook);
  EXPECT_EQ(refusal({PasteMode::cellsAndFormatting, false, false, "doc:0", 5}), kPasteCutChanged);
  // The cut range A1:B1 needs two cells and one is left, so even the context accepted above is
  // refused.
  payload.grid.cells[0].pop_back();
  EXPECT_EQ(refusal(context), kPasteCutIncomplete);
}

TEST(ClipboardPaste, PlainTextIsBoundedWhileItIsSplit) {
  // The tab inside the quotes belongs to the field, and CRLF ends the row. The origin is set to
  // the destination, so pasting there moves formulas by zero.
  Outcome<ClipboardCells> text = plainTextPayload("1\t\"a\tb\"\r\n=A1", 2, 2);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->grid.origin, (Address{2, 2}));
  EXPECT_EQ(text->grid.cells[0][1].input, "a\tb");
  EXPECT_EQ(text->grid.cells[1][0].input, "=A1");
  // Fields from plain text have the kind text, even one that looks like a number.
  EXPECT_EQ((*text->grid.valueKinds)[0][0], "text");
  Sheet sheet;
  Outcome<PastedCells> pasted = pasteCopiedAreas(*text, sheet, 2, 2, PasteMode::formulasAndValues, false);
  ASSERT_TRUE(pasted);
  EXPECT_EQ(pasted->cells.at(Address{3, 2}).input, "=A1");  // unmoved: it has no source elsewhere

  // 2,000,000 short fields stop the split at the 100,001st.
  std::string many;
  // 2,000 rows and 1,000 columns each fit the sheet, so it is the number of cells that causes the
  // refusal.
  for (int r = 0; r < 2000; ++r) {
    for (int c = 0; c < 1000; ++c) many += c ? "\tx" : "x";
    many += "\n";
  }
  EXPECT_EQ(plainTextPayload(many, 0, 0).error().message, kPasteOutsideLimits);
  // Past the last row or column from the destination.
  EXPECT_EQ(plainTextPayload("1\n2", 99'999, 0).error().message, kPasteOutsideLimits);
  // Column 16,383 is the last one, so the second field would land one past it.
  EXPECT_EQ(plainTextPayload("1\t2", 0, 16'383).error().message, kPasteOutsideLimits);
  // A single field in the bottom right corner still fits.
  EXPECT_TRUE(plainTextPayload("1", 99'999, 16'383));
}

TEST(ClipboardPayloadReading, BadOrOversizedDataIsNotAPayload) {
  EXPECT_FALSE(decodeClipboardCells("not json"));
  // Refused because there is no origin.
  EXPECT_FALSE(decodeClipboardCells("{\"cells\":[]}"));
  // Unknown keys are skipped and an empty list of cells is valid.
  EXPECT_TRUE(decodeClipboardCells("{\"origin\":{\"row\":0,\"col\":0},\"cells\":[],\"extra\":1}"));
  // A cut with missing fields invalidates the whole payload; it is not read as a plain copy.
  EXPECT_FALSE(decodeClipboardCells("{\"origin\":{\"row\":0,\"col\":0},\"cells\":[],\"cut\":{\"sheetID\":\"s\"}}"));
  std::string huge = "{\"origin\":{\"row\":0,\"col\":0},\"cells\":[],\"pad\":\"";
  // The padding sits under an unknown key in well-formed JSON, so the size alone makes this fail.
  huge.append(kClipboardByteLimit, 'x');
  huge += "\"}";
  EXPECT_FALSE(decodeClipboardCells(huge));
}

// The reader streams the document but keeps the strict reader's rules and the payload's shape.
TEST(ClipboardPayloadReading, StreamedDocumentsFollowTheStrictRules) {
  // Opens the object without closing it; the cases add their own fields and the closing brace.
  const std::string origin = R"({"origin":{"row":0,"col":0},)";
  // Taken from the encoder so that the cases hold a complete cell whatever fields it has.
  const std::string cell = *encodeJSON(Cell{});  // {"input":"",…}
  // Dropping the cell's opening brace lets a second input key go in front of the one already
  // there.
  const std::string twiceInput = "{\"input\":\"2\"," + cell.substr(1);
  // Optional fields given as null read as absent, while null cells are refused. The other refused
  // cases each break a single rule, so a wrong result points to the rule concerned.
  const struct {
    std::string text;
    bool decodes;
  } cases[] = {
      {origin + R"("cells":[],"values":null,"valueKinds":null,"sourceRows":null,"annotations":null,"areas":null})", true},
      {origin + R"("cells":[[)" + cell + R"(]],"extra":{"a":[1,{"b":[2.5e3]}]}})", true},
      {origin + R"("cells":[],"cells":[]})", false},                                  // a repeated key
      {origin + R"("cells":[[)" + twiceInput + R"(]]})", false},                      // …inside a cell
      {origin + R"("cells":[{"input":"1"}]})", false},                                // a row that is no array
      {origin + R"("cells":[[1]]})", false},                                          // a cell that is no object
      {origin + R"("cells":null})", false},                                           // cells are required
      {origin + R"("cells":[],"values":[[1]]})", false},                              // a value that is no text
      {origin + R"("cells":[],"values":"1"})", false},
      {origin + R"("cells":[],"sourceRows":["1"]})", false},
      {origin + R"("cells":[],"areas":[{"cells":[]}]})", false},                      // an area without origin
      {origin + R"("cells":[],"areas":3})", false},
      {origin + R"("cells":[]} {})", false},                                          // something after it
      {R"([])", false},
      {origin + R"("cells":[],"styleNamespace":1})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeClipboardCells(c.text).has_value(), c.decodes) << c.text;
}

TEST(ClipboardPayloadReading, ACutOfSeveralFieldsAndAPayloadOfAreasReadBackUnchanged) {
  Cell styled;
  styled.input = "=A1";
  CellStyle bold;
  bold.bold = true;
  styled.setStyle(bold);
  styled.setErrorCode("#REF!");
  Cell runs;
  runs.input = "ab";
  // A rich run carries its own boxed style, so this checks that styles nested inside a cell
  // survive as well.
  runs.setRichRuns(std::vector<RichRun>{RichRun{"ab", internStyle(bold)}});
  ClipboardCells cut;
  cut.cut = ClipboardCut{"doc:1", "s1", MergeRange{{2, 1}, {3, 2}}, 42};
  cut.grid.origin = Address{2, 1};
  // Mixes styled, rich and empty cells, with values and kinds of the same two-by-two shape.
  cut.grid.cells = {{styled, runs}, {Cell{}, styled}};
  cut.grid.values = {{"1.0", "ab"}, {"", "#REF!"}};
  cut.grid.valueKinds = {{"number", "text"}, {"blank", "error"}};
  cut.grid.sourceRows = std::vector<std::int64_t>{2, 3};
  cut.grid.sourceColumns = std::vector<std::int64_t>{1, 2};
  cut.grid.annotations = nlohmann::json::array({{{"row", 0}, {"column", 1}, {"note", {{"text", "n"}}}}});
  cut.grid.annotationUnsupported = true;
  cut.styleNamespace = "doc:1";
  ClipboardCells areas;
  areas.styleNamespace = "doc:1";
  areas.grid.origin = Address{0, 0};
  // Both areas start as copies of the cut's grid; the second then gets another origin and a flag,
  // so mixing up the two would break the comparison.
  areas.areas = std::vector<ClipboardArea>{cut.grid, cut.grid};
  (*areas.areas)[1].origin = Address{7, 0};
  (*areas.areas)[1].sparklineForeign = true;
  // Covers both shapes of payload: a single grid with a cut, and a list of areas beside a grid
  // that has just an origin.
  for (const ClipboardCells& payload : {cut, areas}) {
    Outcome<std::string> data = encodeClipboardCells(payload);
    ASSERT_TRUE(data);
    const std::optional<ClipboardCells> back = decodeClipboardCells(*data);
    ASSERT_TRUE(back) << *data;
    EXPECT_EQ(*back, payload) << *data;
  }
}

}  // namespace
}  // namespace tarnell

namespace tarnell {
namespace {

// A payload read once gives its cells up as they are placed: the pasted cells are the same.
TEST(ClipboardPaste, APayloadReadOncePastesTheSameCells) {
  // Const, so one sheet can serve every round: no paste can alter what the next one starts from.
  const Sheet destination;
  for (const PasteMode mode : {PasteMode::cellsAndFormatting, PasteMode::values, PasteMode::formulasAndValues}) {
    for (const bool transpose : {false, true}) {
      Outcome<ClipboardCells> kept = plainTextPayload("=A1\tx\r\n1\t\"q\"\"\"\r\n2", 2, 3);
      // Parsed a second time because the move below may take the cells out of the payload;
      // comparing needs one that is still whole.
      Outcome<ClipboardCells> spent = plainTextPayload("=A1\tx\r\n1\t\"q\"\"\"\r\n2", 2, 3);
      ASSERT_TRUE(kept && spent);
      const Outcome<PastedCells> fromKept = pasteCopiedAreas(*kept, destination, 2, 3, mode, transpose);
      // Passed as an lvalue, so its cells must be copied; the next call passes an rvalue and may
      // take them.
      const Outcome<PastedCells> fromSpent = pasteCopiedAreas(std::move(*spent), destination, 2, 3, mode, transpose);
      ASSERT_TRUE(fromKept && fromSpent);
      EXPECT_EQ(fromKept->cells, fromSpent->cells) << pasteModeTitle(mode) << transpose;
      EXPECT_EQ(fromKept->lastRow, fromSpent->lastRow);
      EXPECT_EQ(fromKept->lastColumn, fromSpent->lastColumn);
      // The field is text, so values mode adds an apostrophe to keep =A1 from becoming a formula.
      // The top left cell stays in place when transposed, so the check holds in both rounds.
      EXPECT_EQ(fromKept->cells.at(Address{2, 3}).input, mode == PasteMode::values ? "'=A1" : "=A1");
    }
  }
}

}  // namespace
}  // namespace tarnell
