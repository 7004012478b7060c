/*
 * Runs formatting commands through the shared registry against an in-memory document and checks
 * the resulting cells, refusal sentences and undo steps. A command receives a copy of the workbook
 * and answers with an effect: a batch of cell changes, a whole workbook, a refusal, or just a
 * status. Nothing it proposes reaches the document until the fixture's run() commits that effect,
 * while edit() plants starting data without a command. The alert presenter and the copied brush
 * live outside the document, so both are reset after a test. Rows and columns are zero-based in
 * the code, so B2 is (1, 1).
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/CommandRegistry.h"
#include "document/TarnellDocument.h"
#include "formatting/MergeCells.h"
#include "formatting/StyleCommands.h"
#include "platform/Alerts.h"

namespace tarnell {
namespace {

Cell styledInputCell(const std::string& input, const CellStyle& style = CellStyle{}) {
  Cell cell;
  cell.input = input;
  cell.setStyle(style);
  return cell;
}

// A document whose commands run through the shared registry and commit as the window does.
class FormattingCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // Messages are collected instead of shown. The lambda captures the fixture, so it must not
    // stay installed once the fixture is gone.
    previous_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
    document = std::make_shared<TarnellDocument>();
    Workbook book = newWorkbook();
    document->replaceBook(book);
    document->setSavedSnapshot(book);
  }
  void TearDown() override {
    // Putting the former presenter back drops the lambda that points at this fixture. The brush is
    // cleared because it outlives a document: left set, it would let the painter test's first
    // paint succeed where a refusal is expected.
    setAlertPresenter(previous_);
    setCurrentFormattingBrush(std::nullopt);
  }

  // Changes a copy of the workbook and swaps it in whole. This leaves no undo step behind, which
  // the tests rely on when they assert that there is nothing to undo after planting cells.
  void edit(const std::function<void(Sheet&)>& change) {
    Workbook book = document->book();
    change(book.sheets[0]);
    document->replaceBook(book);
  }
  // Refers to the book held at this moment, so the tests call it afresh after a change instead of
  // keeping the reference.
  const Sheet& sheet() const { return document->book().sheets[0]; }
  CellStyle styleAt(std::int64_t row, std::int64_t col) const { return sheet().cellAt(row, col).style(); }

  // Runs the command on the selection and commits what it proposes; the effect is returned.
  CommandEffect run(const std::string& id, Selection selection, nlohmann::json args = nlohmann::json::object(),
                    int tag = 0, std::vector<Selection> more = {}) {
    CommandContext context;
    // The command sees a constant copy of the book, so any change it wants has to come back in the
    // effect.
    context.book = std::make_shared<const Workbook>(document->book());
    context.sheetID = sheet().id;
    context.selection = selection;
    // The main selection comes first in the areas and the extra ones follow, so limits can be
    // checked over their sum.
    context.areas = {selection};
    context.areas.insert(context.areas.end(), more.begin(), more.end());
    context.args = std::move(args);
    context.tag = tag;
    CommandEffect effect = CommandRegistry::shared().run(id, context);
    // A refusal or a bare status matches neither branch and commits nothing. The undo name comes
    // from the effect, so a test that reads it back from the undo manager checks the command's own
    // label.
    if (const CellChangeBatch* batch = std::get_if<CellChangeBatch>(&effect.change)) {
      document->applyCellChanges(context.sheetID, *batch, effect.undoName);
    } else if (const Workbook* book = std::get_if<Workbook>(&effect.change)) {
      document->commitWorkbookEdit(*book, effect.undoName);
    }
    return effect;
  }

  // The first address stays the start of the selection, even when it lies below or right of the
  // second; without a second address the selection is one cell. The parse result is dereferenced
  // unchecked, so the texts must be valid addresses.
  static Selection cells(const char* from, const char* to = nullptr) {
    const Address a = *parseAddress(from);
    return Selection{a, to ? *parseAddress(to) : a};
  }
  // Gives an empty string when the effect is no refusal, so a comparison with a message fails both
  // for an accepted command and for the wrong sentence.
  static std::string refusalOf(const CommandEffect& effect) {
    const Refusal* refusal = std::get_if<Refusal>(&effect.change);
    return refusal ? refusal->message : std::string();
  }

  std::shared_ptr<TarnellDocument> document;
  std::vector<std::string> alerts;

 private:
  AlertPresenter previous_;
};

// Each catalogue command's change to a cell that starts with indent 3, a custom code and a
// "double" underline; the undo step carries the command's name.
TEST_F(FormattingCommand, CatalogueCommandsChangeTheirAttributesUnderTheirNames) {
  // The expectation is a function that edits the starting style, so a case names just the
  // attributes that change and all the others are compared as well.
  struct Case {
    const char* id;
    nlohmann::json args;
    int tag;
    const char* undo;
    std::function<void(CellStyle&)> expected;
  };
  // The rows include side effects. Centring sets the indent to 0 while right alignment leaves it
  // at 3; a preset format removes the custom code; a custom code also decides the format, so
  // "0.0%" turns "number" into "percent". Colours are stored in upper case. For commands without a
  // value, the tag picks the choice or, for the indent, the step.
  const std::vector<Case> cases = {
      {"fontChanged:", {{"value", "Liberation Serif"}}, 0, "Font Family", [](CellStyle& s) { s.fontName = "Liberation Serif"; }},
      {"sizeChanged:", {{"value", "12.5"}}, 0, "Font Size", [](CellStyle& s) { s.fontSize = 12.5; }},
      {"italicChanged:", {{"value", false}}, 0, "Italic", [](CellStyle& s) { s.italic = false; }},
      {"underlineChanged:", {{"value", true}}, 0, "Underline", [](CellStyle& s) { s.underline = "single"; }},
      {"underlineChanged:", {{"value", false}}, 0, "Underline", [](CellStyle& s) { s.underline.reset(); }},
      {"wrapChanged:", {{"value", true}}, 0, "Wrap Text", [](CellStyle& s) { s.wrapText = true; }},
      {"horizontalChanged:", {}, 1, "Horizontal Alignment", [](CellStyle& s) { s.horizontal = "center"; s.indent = 0; }},
      {"horizontalChanged:", {}, 2, "Horizontal Alignment", [](CellStyle& s) { s.horizontal = "right"; }},
      {"verticalChanged:", {}, 1, "Vertical Alignment", [](CellStyle& s) { s.vertical = "center"; }},
      {"foregroundChanged:", {{"value", "#80ff00"}}, 0, "Text Color", [](CellStyle& s) { s.foreground = "#80FF00"; }},
      {"backgroundChanged:", {{"value", "#E5ECE8"}}, 0, "Background Color", [](CellStyle& s) { s.fill = "#E5ECE8"; }},
      {"alignCells:", {}, 0, "Horizontal Alignment", [](CellStyle& s) { s.horizontal = "left"; }},
      {"alignCells:", {}, 4, "Vertical Alignment", [](CellStyle& s) { s.vertical = "center"; }},
      {"alignCells:", {}, 6, "Center in Cell", [](CellStyle& s) { s.horizontal = s.vertical = "center"; s.indent = 0; }},
      {"formatChanged:", {}, 3, "Number Format", [](CellStyle& s) { s.format = "percent"; s.numberCode.reset(); }},
      {"fillChanged:", {}, 2, "Cell Fill", [](CellStyle& s) { s.fill = "teal"; }},
      {"lockSelectedCells:", {}, 0, "Cell Protection", [](CellStyle& s) { s.locked = false; }},
      {"indentCells:", {}, 1, "Indentation", [](CellStyle& s) { s.indent = 4; }},
      {"indentCells:", {}, -1, "Indentation", [](CellStyle& s) { s.indent = 2; }},
      {"customNumberFormat:", {{"Excel number format code", "0.0%"}}, 0, "Custom Number Format",
       [](CellStyle& s) { s.numberCode = "0.0%"; s.format = "percent"; }},
  };
  // Values away from the defaults reveal a command that resets too much. Indent 3 can move both
  // ways, to 4 and to 2, and the hidden formula flag is in no expectation, so it must survive all
  // the cases.
  CellStyle start;
  start.indent = 3;
  start.numberCode = "#,##0.000";
  start.format = "number";
  start.underline = "double";
  start.hiddenFormula = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.args.dump() + " tag " + std::to_string(c.tag));
    // Planted again for each case, so no case starts from the result of the one before. C2 has a
    // style but no input: formatting must reach it too.
    edit([&](Sheet& s) {
      s.setCell(1, 1, styledInputCell("7", start));
      s.setCell(1, 2, styledInputCell("", start));
    });
    const std::size_t steps = document->undoManager().undoCount();
    const CommandEffect effect = run(c.id, cells("B2", "C2"), c.args, c.tag);
    EXPECT_FALSE(effect.refused()) << refusalOf(effect);
    CellStyle expected = start;
    c.expected(expected);
    EXPECT_EQ(styleAt(1, 1), expected);
    EXPECT_EQ(styleAt(1, 2), expected);
    EXPECT_EQ(sheet().cellAt(1, 1).input, "7");
    // Two cells changed by one command make a single undo step.
    EXPECT_EQ(document->undoManager().undoCount(), steps + 1);
    EXPECT_EQ(document->undoManager().undoActionName(), c.undo);
  }
}

// Covers the text a user can type into the toolbar and the limits on the selection. In the
// two-area case A1:A60000 holds 60,000 cells and C1:C40001 holds 40,001, together 100,001: one
// more than allowed.
TEST_F(FormattingCommand, BadToolbarValuesAreRefusedAndChangeNothing) {
  edit([](Sheet& s) { s.setCell(0, 0, styledInputCell("x")); });
  const Workbook before = document->book();
  // The first two are out of range. The others, except "abc" and the empty text, are forms that
  // the C library's strtod would read at least in part: leading or trailing blanks, hexadecimal,
  // infinity and not-a-number.
  for (const char* size : {"0.5", "410", "abc", "", " 12", "0x10", "inf", "nan", "12 "}) {
    EXPECT_EQ(refusalOf(run("sizeChanged:", cells("A1"), {{"value", size}})), kFontSizeMessage) << size;
  }
  // One digit short, one digit too many, a wrong last digit, wrong leading digits, and a colour
  // name.
  for (const char* color : {"#12345", "#1234567", "12345G", "#GG0000", "red"}) {
    EXPECT_EQ(refusalOf(run("foregroundChanged:", cells("A1"), {{"value", color}})), kColorTextMessage) << color;
  }
  // Four semicolons make five sections, one over the limit; the next text is 1,025 bytes long,
  // also one over.
  EXPECT_EQ(refusalOf(run("customNumberFormat:", cells("A1"), {{"Excel number format code", "0;0;0;@;0"}})),
            "Use one to four Excel format sections, up to 1,024 bytes.");
  EXPECT_EQ(refusalOf(run("customNumberFormat:", cells("A1"), {{"Excel number format code", std::string(1025, '0')}})),
            "Use one to four Excel format sections, up to 1,024 bytes.");
  EXPECT_EQ(refusalOf(run("customNumberFormat:", cells("A1"), {{"Excel number format code", "\"abc"}})),
            "Balance quotes, brackets and escapes in the format.");
  // Two areas that together pass the limit, though each stays under it.
  EXPECT_EQ(refusalOf(run("toggleBold:", cells("A1", "A60000"), {}, 0, {cells("C1", "C40001")})),
            "Select up to 100,000 cells per operation.");
  // The workbook is compared whole, so a stray change anywhere in it would show, not just one in
  // the selected cells.
  EXPECT_EQ(document->book(), before);
  EXPECT_FALSE(document->undoManager().canUndo());
}

// Both ends of the range are accepted, and an exponent is allowed: "1e1" is 10.
TEST(StyleToolbarText, FontSizeAcceptsFiniteDecimalsFromOneTo409) {
  EXPECT_EQ(fontSizeFromText("1"), 1.0);
  EXPECT_EQ(fontSizeFromText("409"), 409.0);
  EXPECT_EQ(fontSizeFromText("12.5"), 12.5);
  EXPECT_EQ(fontSizeFromText("1e1"), 10.0);
  // Besides values just outside the range, this refuses a decimal comma and a leading tab, so the
  // text has to be a number from its first character to its last.
  for (const char* refused : {"0.99", "409.01", "-12", "0x10", "INF", "NaN", "1,5", "\t12"}) {
    EXPECT_FALSE(fontSizeFromText(refused)) << refused;
  }
}

TEST(StyleToolbarText, ColourTextsAreSixDigitSrgbClampedAndBack) {
  struct Case {
    RGBColor color;
    const char* text;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A component is clamped to 0..1, multiplied by 255 and rounded: 0.5 gives 127.5, so 128 or 80
  // in hexadecimal, and 0.25 gives 63.75, so 64 or 40. In the last row not-a-number becomes 00,
  // 2.0 becomes FF, and 0.998 gives 254.49, so FE.
  for (const Case& c : std::vector<Case>{{{0.5, 0.25, 1.0, 1}, "#8040FF"},
                                         {{1, 1, 1, 1}, "#FFFFFF"},
                                         {{0, 0, 0, 1}, "#000000"},
                                         // A wide-gamut colour reaches past sRGB: clamped, not seven digits.
                                         {{1.07, -0.05, 0.5, 1}, "#FF0080"},
                                         {{nan, 2.0, 0.998, 1}, "#00FFFE"}}) {
    EXPECT_EQ(hexColorString(c.color), c.text);
  }
  // The leading # is optional. The pairs E5, EC and E8 are 229, 236 and 232, divided by 255 with
  // no further conversion.
  const std::optional<RGBColor> mint = srgbColorFromHex("E5ECE8");
  ASSERT_TRUE(mint);
  EXPECT_DOUBLE_EQ(mint->red, 229 / 255.0);
  EXPECT_DOUBLE_EQ(mint->green, 236 / 255.0);
  EXPECT_DOUBLE_EQ(mint->blue, 232 / 255.0);
  EXPECT_EQ(hexColorString(*srgbColorFromHex("#a0b1c2")), "#A0B1C2");
  EXPECT_FALSE(srgbColorFromHex("E5ECE"));
  EXPECT_FALSE(srgbColorFromHex("E5ECEZ"));
}

// The new value is the opposite of the active cell's, applied to the whole selection rather than
// flipped cell by cell. A1 is bold and the A2 cell style is not, so flipping would leave A2 bold.
TEST_F(FormattingCommand, BoldTogglesFromTheActiveCellAndRunsFollowTheNamedAttribute) {
  CellStyle bold;
  bold.bold = true;
  CellStyle plainRun;
  CellStyle boldRun;
  boldRun.bold = true;
  edit([&](Sheet& s) {
    s.setCell(0, 0, styledInputCell("a", bold));
    Cell rich = styledInputCell("Hello");
    // The run texts joined together spell the cell's input, and each run refers to an interned
    // style.
    rich.setRichRuns(std::vector<RichRun>{{"He", internStyle(plainRun)}, {"llo", internStyle(boldRun)}});
    s.setCell(1, 0, rich);
  });
  // The active cell A1, where the selection started, is bold: every selected cell becomes not
  // bold, runs included.
  run("toggleBold:", Selection{{0, 0}, {1, 0}});
  EXPECT_FALSE(styleAt(0, 0).bold);
  // A named copy keeps the runs alive while the loop walks through them.
  const Cell rich = sheet().cellAt(1, 0);
  for (const RichRun& r : *rich.richRuns()) EXPECT_FALSE(r.styleBox->bold);
  // An alignment leaves the runs as they were.
  edit([&](Sheet& s) {
    // The toggle took the bold out of the second run, so the mixed runs are put back before the
    // alignment is tried.
    Cell rich = s.cellAt(1, 0);
    rich.setRichRuns(std::vector<RichRun>{{"He", internStyle(plainRun)}, {"llo", internStyle(boldRun)}});
    s.setCell(1, 0, rich);
  });
  run("alignCells:", cells("A2"), {}, 2);
  EXPECT_EQ((*sheet().cellAt(1, 0).richRuns())[1].styleBox->bold, true);
  EXPECT_EQ(styleAt(1, 0).horizontal, "right");
}

TEST_F(FormattingCommand, PainterCopiesOnceAndKeepsTheTargetsProtectionAndSource) {
  // Nothing has been copied yet, so there is no brush to paint with.
  EXPECT_EQ(refusalOf(run("paintFormatting:", cells("A1"))), kNoBrushMessage);
  CellStyle rowStyle;
  rowStyle.fill = "#112233";
  rowStyle.italic = true;
  // The source is explicitly unlocked, so the test can tell whether this flag travels with the
  // brush.
  rowStyle.locked = false;
  CellStyle target;
  target.sourceStyleID = 7;
  target.hiddenFormula = true;
  CellStyle runStyle;
  runStyle.fontName = "Carlito";
  edit([&](Sheet& s) {
    // The map is keyed by the zero-based row index written as text.
    s.rowStyles.editOrCreate()["4"] = rowStyle;  // an empty cell of row 5 shows the row style
    Cell cell = styledInputCell("ab", target);
    cell.setRichRuns(std::vector<RichRun>{{"a", internStyle(runStyle)}, {"b", internStyle(target)}});
    s.setCell(0, 3, cell);
  });
  const CommandEffect copied = run("copyFormatting:", cells("B5"));
  EXPECT_EQ(copied.status, kBrushCopiedStatus);
  // Copying changes the brush and not the workbook, so there is no undo step.
  EXPECT_FALSE(document->undoManager().canUndo());
  run("paintFormatting:", cells("D1"));
  // Painting takes the whole brush style and then restores what belongs to the target: source
  // style 7, the hidden formula flag, and the unset lock, although the brush carries false for it.
  CellStyle expected = rowStyle;
  expected.sourceStyleID = 7;
  expected.locked.reset();
  expected.hiddenFormula = true;
  EXPECT_EQ(styleAt(0, 3), expected);
  const Cell painted = sheet().cellAt(0, 3);
  // Runs take the brush's unset attributes too: the brush names no font, so the first run loses
  // its "Carlito".
  for (const RichRun& r : *painted.richRuns()) {
    EXPECT_EQ(r.styleBox->italic, true);
    EXPECT_EQ(r.styleBox->fontName, std::nullopt);
  }
  EXPECT_EQ(document->undoManager().undoActionName(), "Format Painter");
}

TEST_F(FormattingCommand, TheBrushCopiedInOneDocumentPaintsInAnother) {
  CellStyle framed;
  // The edges are ordered left, right, top, bottom, so this cell has just a left border.
  framed.borders = CellBorders{BorderEdge{"thin", "#000000"}, std::nullopt, std::nullopt, std::nullopt};
  framed.fill = "rose";
  edit([&](Sheet& s) { s.setCell(0, 0, styledInputCell("x", framed)); });
  run("copyFormatting:", cells("A1"));
  // Another document, as another window would hold it.
  auto other = std::make_shared<TarnellDocument>();
  other->replaceBook(newWorkbook());
  // The context is built by hand because run() is tied to the fixture's own document. The sheet id
  // and the book must both come from the other one.
  CommandContext context;
  context.book = std::make_shared<const Workbook>(other->book());
  context.sheetID = other->book().sheets[0].id;
  context.selection = cells("B2", "C2");
  context.areas = {context.selection};
  const CommandEffect effect = CommandRegistry::shared().run("paintFormatting:", context);
  ASSERT_TRUE(std::holds_alternative<CellChangeBatch>(effect.change));
  other->applyCellChanges(context.sheetID, std::get<CellChangeBatch>(effect.change), effect.undoName);
  // C2 had no style of its own, so it ends up equal to the brush, borders and fill included.
  EXPECT_EQ(other->book().sheets[0].cellAt(1, 2).style(), framed);
  EXPECT_EQ(other->undoManager().undoActionName(), "Format Painter");
}

TEST_F(FormattingCommand, ClearFormattingLeavesAStoredDefaultCellWhereTheColumnIsStyled) {
  CellStyle columnStyle;
  columnStyle.fill = "#FFEE00";
  columnStyle.bold = true;
  // B1 repeats the column's fill and bold, then adds an unlocked flag and a number code to see
  // which of these clearing removes.
  CellStyle cellStyle = columnStyle;
  cellStyle.locked = false;
  cellStyle.numberCode = "0.00";
  edit([&](Sheet& s) {
    s.columnStyles.editOrCreate()["1"] = columnStyle;
    s.setCell(0, 1, styledInputCell("12", cellStyle));
    Cell rich = styledInputCell("ab", columnStyle);
    rich.setRichRuns(std::vector<RichRun>{{"a", internStyle(columnStyle)}, {"b", internStyle(CellStyle{})}});
    s.setCell(2, 0, rich);
  });
  run("clearFormatting:", cells("A1", "B3"));
  EXPECT_EQ(document->undoManager().undoActionName(), "Clear Formatting");
  // Fill, bold and number code go, but the protection flag stays: clearing the look must not lock
  // the cell again.
  CellStyle kept;
  kept.locked = false;
  EXPECT_EQ(styleAt(0, 1), kept);
  EXPECT_EQ(sheet().cellAt(0, 1).input, "12");
  // B2 and B3 held nothing but inherit the column's style: they stay stored, unformatted.
  EXPECT_TRUE(styleAt(1, 1).isDefault());
  // Without a stored default cell, B3 would fall back to the column's fill and bold and look as if
  // it had not been cleared.
  EXPECT_TRUE(styleAt(2, 1).isDefault());
  // A default style alone does not prove the point, so the stored record itself is looked up.
  EXPECT_NE(sheet().cells.find(Address{1, 1}), nullptr);
  // A1 has no styled row or column: nothing is stored for it.
  EXPECT_EQ(sheet().cells.find(Address{0, 0}), nullptr);
  // Clearing drops the runs of A3 as well and leaves its plain text.
  EXPECT_FALSE(sheet().cellAt(2, 0).richRuns());
  EXPECT_EQ(sheet().cellAt(2, 0).input, "ab");
  // Clearing again finds nothing to change.
  const std::size_t steps = document->undoManager().undoCount();
  run("clearFormatting:", cells("A1", "B3"));
  EXPECT_EQ(document->undoManager().undoCount(), steps);
  document->undo();
  // After one undo B2 shows the column's bold again.
  EXPECT_TRUE(styleAt(1, 1).bold);
}

TEST_F(FormattingCommand, IndentStaysWithinZeroTo250) {
  struct Case {
    std::optional<std::int64_t> before;
    int step;
    std::int64_t after;
  };
  // An unset indent counts as 0, so one step down stores an explicit 0 and one step up stores 1.
  // At 250 and at 0 a step outwards leaves the value where it is.
  for (const Case& c : std::vector<Case>{{std::nullopt, -1, 0}, {std::nullopt, 1, 1}, {250, 1, 250}, {0, -1, 0}, {9, -1, 8}}) {
    CellStyle style;
    style.indent = c.before;
    edit([&](Sheet& s) { s.setCell(0, 0, styledInputCell("x", style)); });
    run("indentCells:", cells("A1"), {}, c.step);
    EXPECT_EQ(styleAt(0, 0).indent, c.after);
  }
  CellStyle extreme;
  // Adding 1 to the largest 64-bit value would overflow, so the change has to bring the indent
  // into range without computing that sum.
  extreme.indent = std::numeric_limits<std::int64_t>::max();
  indentChange(1)(extreme);
  EXPECT_EQ(extreme.indent, 250);
}

TEST_F(FormattingCommand, MergeRefusalsAndUnmergeOfTouchedRanges) {
  CellStyle fill;
  fill.fill = "mint";
  edit([&](Sheet& s) {
    s.setCell(0, 0, styledInputCell("top"));
    s.setCell(0, 1, styledInputCell("", fill));
    s.setCell(5, 5, styledInputCell("=1+1"));
    // This range is A11:B12, the one that the later overlap check runs into.
    s.merges.editOrCreate().push_back(MergeRange{{10, 0}, {11, 1}});
  });
  // C3 to A1 merges A1:C3: a style-only cell is allowed, the active cell moves to A1.
  const CommandEffect merged = run("mergeCells:", Selection{{2, 2}, {0, 0}});
  ASSERT_FALSE(merged.refused());
  EXPECT_EQ(merged.select, (Selection{{0, 0}, {0, 0}}));
  // The corners are stored in order although the selection ran upwards, and the new range is added
  // after the existing one.
  EXPECT_EQ(sheet().merges->back(), (MergeRange{{0, 0}, {2, 2}}));
  EXPECT_EQ(document->undoManager().undoActionName(), "Merge Cells");
  const Workbook before = document->book();
  // F6 holds a formula and is not the top left cell of E5:F6, so merging would hide its content.
  EXPECT_EQ(refusalOf(run("mergeCells:", cells("E5", "F6"))), kMergeValueMessage);
  // B11:D13 shares B11 and B12 with the planted range A11:B12.
  EXPECT_EQ(refusalOf(run("mergeCells:", cells("B11", "D13"))), kMergeOverlapMessage);
  EXPECT_FALSE(run("mergeCells:", cells("H8")).refused());  // one cell: nothing, silently
  EXPECT_EQ(document->book(), before);
  // A selection touching two of three merges removes exactly those two.
  edit([](Sheet& s) { s.merges.edit().push_back(MergeRange{{20, 0}, {20, 3}}); });
  // A3:B11 covers only part of A1:C3 and of A11:B12, and a partial touch is enough to remove a
  // merge. A21:D21 lies outside.
  run("unmergeCells:", cells("B3", "A11"));
  ASSERT_EQ(sheet().merges->size(), 1u);
  EXPECT_EQ(sheet().merges->front(), (MergeRange{{20, 0}, {20, 3}}));
  const std::size_t steps = document->undoManager().undoCount();
  // No merge is touched, so no undo step appears.
  run("unmergeCells:", cells("Z1"));
  EXPECT_EQ(document->undoManager().undoCount(), steps);
}

TEST_F(FormattingCommand, FormatCellsBordersRotationAndPreset) {
  CellStyle bordered;
  // A red bottom edge on B2, which will be the inner cell of the selection.
  bordered.borders = CellBorders{std::nullopt, std::nullopt, std::nullopt, BorderEdge{"thin", "#FF0000"}};
  edit([&](Sheet& s) { s.setCell(1, 1, styledInputCell("0.125", bordered)); });
  run("formatCells:", cells("A1", "C3"),
      {{"Number format", "Percent \u00B7 12.3%"}, {"Borders", "Outside border"}, {"Line style", "double"},
       {"Border color", "#102030"}, {"Text rotation", "45\u00B0 down"}});
  const BorderEdge edge{"double", "#102030"};
  // An outside border gives a cell just the edges on the rim of A1:C3: left and top for the corner
  // A1, top for B1, right and bottom for the corner C3.
  EXPECT_EQ(styleAt(0, 0).borders, (CellBorders{edge, std::nullopt, edge, std::nullopt}));
  EXPECT_EQ(styleAt(0, 1).borders, (CellBorders{std::nullopt, std::nullopt, edge, std::nullopt}));
  EXPECT_EQ(styleAt(1, 1).borders, bordered.borders);  // inner cell keeps what it had
  EXPECT_EQ(styleAt(2, 2).borders, (CellBorders{std::nullopt, edge, std::nullopt, edge}));
  // The label's example, 12.3%, stands for one decimal place, and the code also sets the format to
  // percent.
  EXPECT_EQ(styleAt(1, 1).numberCode, "0.0%");
  EXPECT_EQ(styleAt(1, 1).format, "percent");
  // Downward angles are stored as 90 plus the angle, so 45 down is 135.
  EXPECT_EQ(styleAt(1, 1).textRotation, 135);
  EXPECT_EQ(document->undoManager().undoActionName(), "Format Cells");
  // Every entry left on "keep" changes nothing.
  const std::size_t steps = document->undoManager().undoCount();
  run("formatCells:", cells("A1", "C3"), {{"Number format", "Keep number format"}});
  EXPECT_EQ(document->undoManager().undoCount(), steps);
  // No borders leaves no borders record, as the saved cell reads back.
  run("formatCells:", cells("A1", "C3"), {{"Borders", "No borders"}});
  EXPECT_FALSE(styleAt(0, 0).borders);
  // Removing borders reaches B2 as well, whose red edge the outside border had left alone.
  EXPECT_FALSE(styleAt(1, 1).borders);
}

TEST_F(FormattingCommand, DetailedBordersTellInsideFromOutsideEdges) {
  run("detailedBorders:", cells("A1", "C1"), {{"Left edge", true}, {"Inside vertical", true}, {"Border color", "#00FF00"}});
  const BorderEdge edge{"thin", "#00FF00"};
  // A1 gets its left edge from the outer border and its right edge from the inside line. The line
  // between two cells is written to both: right on A1 and left on B1. C1 has no right edge because
  // that outer edge was not checked. With no line style given, the edges are thin.
  EXPECT_EQ(styleAt(0, 0).borders, (CellBorders{edge, edge, std::nullopt, std::nullopt}));
  EXPECT_EQ(styleAt(0, 1).borders, (CellBorders{edge, edge, std::nullopt, std::nullopt}));
  EXPECT_EQ(styleAt(0, 2).borders, (CellBorders{edge, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(document->undoManager().undoActionName(), "Detailed Borders");
  // Removing checked edges: a cell left without any edge loses its borders record.
  run("detailedBorders:", cells("A1", "C1"), {{"Left edge", true}, {"Inside vertical", true}, {"Remove checked edges", true}});
  EXPECT_FALSE(styleAt(0, 0).borders);
  EXPECT_FALSE(styleAt(0, 2).borders);
}

TEST_F(FormattingCommand, ReusableStylesKeepUniqueNamesUpTo256) {
  CellStyle green;
  green.fill = "#00AA00";
  green.sourceStyleID = 4;
  edit([&](Sheet& s) { s.setCell(0, 0, styledInputCell("x", green)); });
  const auto save = [&](const std::string& name) {
    return run("namedCellStyles:", cells("A1"), {{"button", "Save Current"}, {"New style name", name}});
  };
  save("totals");
  save("Other");
  // The name is trimmed and matched without regard to case, so this replaces "totals" instead of
  // adding a third style. The entry moves to the end and takes the new spelling.
  save("  Totals \n");
  ASSERT_EQ(document->book().cellStyles->size(), 2u);
  EXPECT_EQ(document->book().cellStyles->back().name, "Totals");
  // The source style number belongs to the cell it was read for, so it is not saved with the
  // reusable style.
  EXPECT_EQ(document->book().cellStyles->back().style.sourceStyleID, std::nullopt);
  EXPECT_EQ(document->undoManager().undoActionName(), "Save Cell Style");
  EXPECT_EQ(refusalOf(save("   ")), kStyleNameMessage);
  // 256 characters is one too many; the next line shows that 255 is accepted.
  EXPECT_EQ(refusalOf(save(std::string(256, 'n'))), kStyleNameMessage);
  EXPECT_FALSE(save(std::string(255, 'n')).refused());
  // Apply: the cell takes the style and its name, keeping its own source and protection.
  CellStyle target;
  target.sourceStyleID = 9;
  target.locked = false;
  edit([&](Sheet& s) { s.setCell(1, 0, styledInputCell("y", target)); });
  run("namedCellStyles:", cells("A2"), {{"button", "Apply Style"}, {"Saved cell style", "Totals"}});
  // The cell records the name along with the look, while source 9 and the unlocked flag remain its
  // own.
  EXPECT_EQ(styleAt(1, 0).namedStyle, "Totals");
  EXPECT_EQ(styleAt(1, 0).fill, "#00AA00");
  EXPECT_EQ(styleAt(1, 0).sourceStyleID, 9);
  EXPECT_EQ(styleAt(1, 0).locked, false);
  // A full list accepts only a replacement.
  Workbook full = document->book();
  // Works on a copy and calls the save function directly, filling the list with exactly 256
  // styles.
  full.cellStyles.edit().clear();
  for (int i = 0; i < 256; ++i) full.cellStyles.edit().push_back(NamedCellStyle{"Style " + std::to_string(i), CellStyle{}});
  EXPECT_FALSE(saveNamedCellStyle(full, "New", green).ok());
  // Matches "Style 3" despite the capitals, so the list does not grow.
  EXPECT_TRUE(saveNamedCellStyle(full, "STYLE 3", green).ok());
}

TEST_F(FormattingCommand, FreezeAtTheSelection) {
  // The rows above and the columns left of C5 are frozen: row index 4 gives 4 rows and column
  // index 2 gives 2 columns.
  run("freezeAtSelection:", cells("C5"));
  EXPECT_EQ(sheet().frozenRowCount, 4);
  EXPECT_EQ(sheet().frozenColumnCount, 2);
  EXPECT_EQ(document->undoManager().undoActionName(), "Freeze Panes");
  // This command counts the selected row itself, so A1 freezes one row, and it leaves the column
  // count alone.
  run("freezeSelectedRows:", cells("A1", "A1"));
  EXPECT_EQ(sheet().frozenRowCount, 1);
  EXPECT_TRUE(sheet().frozenFirstRow);
  EXPECT_EQ(sheet().frozenColumnCount, 2);
  // The selection runs from column E back to B. The larger index counts, so 4 gives 5 columns, and
  // the frozen row remains.
  run("freezeSelectedColumns:", Selection{{0, 4}, {2, 1}});
  EXPECT_EQ(sheet().frozenRowCount, 1);
  EXPECT_EQ(sheet().frozenColumnCount, 5);
  // 1,001 rows is one over the limit.
  EXPECT_EQ(refusalOf(run("freezeSelectedRows:", cells("A1", "A1001"))), "Freeze up to 1,000 rows and 100 columns.");
  edit([](Sheet& s) { s.merges.editOrCreate().push_back(MergeRange{{1, 1}, {2, 2}}); });
  // Freezing above A3 would put the boundary after row 2, through the merge B2:C3. A4 puts it
  // after row 3, just below the merge, and is accepted.
  EXPECT_EQ(refusalOf(run("freezeAtSelection:", cells("A3"))),
            "The freeze boundary crosses a merged cell. Unmerge it or choose another boundary.");
  EXPECT_FALSE(run("freezeAtSelection:", cells("A4")).refused());
  // A1 has nothing above it, so this unfreezes, and the first-row flag goes as well.
  run("freezeAtSelection:", cells("A1"));
  EXPECT_EQ(sheet().frozenRowCount, 0);
  EXPECT_FALSE(sheet().frozenFirstRow);
}

TEST_F(FormattingCommand, ReadOnlySheetRefusesWithItsSentence) {
  edit([](Sheet& s) {
    s.setCell(0, 0, styledInputCell("x"));
    s.readOnlyReason = "This sheet is kept as it was read.";
  });
  const Workbook before = document->book();
  run("toggleBold:", cells("A1"));
  run("mergeCells:", cells("A1", "B2"));
  EXPECT_EQ(document->book(), before);
  // The refusal repeats the reason stored on the sheet instead of a general sentence.
  EXPECT_EQ(refusalOf(run("mergeCells:", cells("A1", "B2"))), "This sheet is kept as it was read.");
}

TEST_F(FormattingCommand, AProtectedSheetRefusesFormattingWithTheGatesSentence) {
  edit([](Sheet& s) {
    s.setCell(0, 0, styledInputCell("x"));
    s.protection = EditingProtection{{{"sheet", "1"}}};
  });
  const Workbook before = document->book();
  run("toggleBold:", cells("A1"));
  run("clearFormatting:", cells("A1", "B2"));  // nothing to clear: no refusal needed
  // One alert for two commands: Bold was refused, while clearing had no change to make and stayed
  // silent.
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts.back(), "This protected worksheet does not allow cell formatting.");
  // Changing protection flags has a sentence of its own, separate from the one for formatting.
  run("lockSelectedCells:", cells("A1"), {}, 0);
  EXPECT_EQ(alerts.back(), "Unprotect the worksheet before changing cell protection flags.");
  EXPECT_EQ(document->book(), before);
  // A protection that allows formatting cells lets Bold through.
  edit([](Sheet& s) { s.protection = EditingProtection{{{"sheet", "1"}, {"formatCells", "0"}}}; });
  // The attribute marks formatting as locked, so "0" is the value that permits it.
  run("toggleBold:", cells("A1"));
  EXPECT_TRUE(styleAt(0, 0).bold);
}

}  // namespace
}  // namespace tarnell
