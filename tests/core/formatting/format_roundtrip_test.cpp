// Formats set by the formatting commands survive a save and a reopen: every attribute the
// commands set, on real workbooks, and a cell cleared under a styled column.
#include <gtest/gtest.h>

#include "corpus_folder.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <variant>
#include <string>
#include <vector>

#include "commands/CommandRegistry.h"
#include "formatting/MergeCells.h"
#include "formatting/StyleCommands.h"
#include "formatting/TextRuns.h"
#include "package-reader/ExcelImport.h"
#include "model/WorkbookJSON.h"
#include "package-writer/SavePipeline.h"
#include "../package-writer/save_fixture.h"

namespace tarnell {
namespace {

// A failed import records a non-fatal failure and yields a workbook without sheets, because
// gtest's ASSERT macros can't be used in a function that returns a value. Tests check the sheets
// before they index them.
Workbook formatTripOpen(const std::filesystem::path& file) {
  ImportOutcome opened = importExcelWorkbook(file.string());
  EXPECT_TRUE(opened) << file << ": " << (opened ? "" : opened.error().error.message);
  if (!opened) return Workbook{};
  return std::move(opened).value();
}

// The reread style seen through what the written style sets: each attribute the written style
// sets is taken from the reread one (a reader fills in the rest from the file's base format).
CellStyle formatTripSeen(const CellStyle& reread, const CellStyle& written) {
  // Starting from the written style makes every attribute it leaves unset compare equal by
  // construction. With only bold written, a font name the reader filled in stays out of the
  // comparison, while bold itself comes from the reread style.
  CellStyle seen = written;
  const CellStyle plain;
  // For these four, "set" means different from a default-constructed style. An attribute written
  // at its default value is therefore not compared.
  if (written.bold != plain.bold) seen.bold = reread.bold;
  if (written.format != plain.format) seen.format = reread.format;
  if (written.fill != plain.fill) seen.fill = reread.fill;
  if (written.foreground != plain.foreground) seen.foreground = reread.foreground;
  // The condition asks whether the written member holds a value. The reread member is then copied
  // even when it is empty, so an attribute lost in the file shows up as a difference.
  const auto take = [&](auto member) {
    if (written.*member) seen.*member = reread.*member;
  };
  // An attribute missing from this list is compared with itself and can't fail, so a new CellStyle
  // attribute needs a line here before the round trip covers it.
  take(&CellStyle::fontName);
  take(&CellStyle::fontSize);
  take(&CellStyle::italic);
  take(&CellStyle::underline);
  take(&CellStyle::strike);
  take(&CellStyle::horizontal);
  take(&CellStyle::vertical);
  take(&CellStyle::wrapText);
  take(&CellStyle::textRotation);
  take(&CellStyle::indent);
  take(&CellStyle::numberCode);
  take(&CellStyle::borders);
  take(&CellStyle::locked);
  take(&CellStyle::hiddenFormula);
  return seen;
}

// Comparing styles as JSON text lets a failed expectation print both styles in full. A style that
// can't be encoded gives the error's message instead.
std::string formatTripText(const CellStyle& style) {
  const Outcome<std::string> text = encodeJSON(style);
  return text ? *text : text.error().message;
}

// One style per attribute group the commands set.
std::vector<CellStyle> formatTripStyles() {
  // The order matters: a style's index becomes its column in formatTripStyleRow, and the first
  // test takes styles[6], the text colour, for its reusable style. Add new styles after that one.
  std::vector<CellStyle> styles;
  // Each change is applied to a fresh style, so an entry carries one group of attributes and a
  // failing index points at that group.
  const auto add = [&styles](const StyleChange& change) {
    CellStyle style;
    change(style);
    styles.push_back(style);
  };
  add(fontFamilyChange("Liberation Serif"));
  add(fontSizeChange(14.5));
  add(boldChange(true));
  add(italicChange(true));
  add(underlineChange(true));
  add([](CellStyle& s) { s.underline = "double"; s.strike = true; });
  add(textColorChange("#C00000"));
  add(fillChange("#FFEE99"));
  add(horizontalChange("center"));
  add(horizontalChange("right"));
  // The indent goes with a left alignment because a spreadsheet applies an indent only together
  // with certain horizontal alignments, left among them.
  add([](CellStyle& s) { s.horizontal = "left"; s.indent = 3; });
  add(verticalChange("top"));
  add(wrapTextChange(true));
  // Rotations use the xlsx scale: 0 to 90 turn the text counterclockwise, 91 to 180 turn it
  // clockwise by the value less 90, and 255 stacks the letters. So 45 slants up, and 135 slants
  // down by 135 - 90 = 45 degrees.
  add([](CellStyle& s) { s.textRotation = 45; });
  add([](CellStyle& s) { s.textRotation = 255; });
  add([](CellStyle& s) { s.textRotation = 135; });
  add(protectionChange(false));
  add([](CellStyle& s) { s.hiddenFormula = true; });
  add(customNumberFormatChange("#,##0.00;[Red](#,##0.00)", "number"));
  add(customNumberFormatChange("yyyy-mm-dd", "date"));
  add(customNumberFormatChange("0.0%", "percent"));
  // One style per line kind, with the same colour on all four edges. The LibreOffice test looks
  // for this colour beside each line kind, so the two lists change together.
  for (const char* line : {"thin", "medium", "thick", "double", "dashed", "dotted", "dashDot", "hair"}) {
    add([line](CellStyle& s) {
      const BorderEdge edge{line, "#1F4E79"};
      s.borders = CellBorders{edge, edge, edge, edge};
    });
  }
  // A name typed with a line break: the package holds it escaped.
  add(fontFamilyChange("Two\nLines"));
  // Edge colours whose codes are also fill colours the application names (white, mint, teal).
  for (const char* color : {"#FFFFFF", "#EAF5F0", "#176B57"}) {
    // Two edges are set and two left empty. The borders are compared as a whole, so an edge that
    // appears where none was written fails as well.
    add([color](CellStyle& s) {
      s.borders = CellBorders{BorderEdge{"thin", color}, std::nullopt, BorderEdge{"hair", color}, std::nullopt};
    });
  }
  return styles;
}

// Gives one row of the sheet, below its used cells, a value in each of the styles (through the
// restyling driver, as a command would); the row.
std::int64_t formatTripStyleRow(Sheet& sheet, const std::vector<CellStyle>& styles) {
  // The row lies past the used cells, so the file's own content is not overwritten. The first test
  // also uses the row after it.
  const std::int64_t row = sheet.usedBounds().first + 2;
  for (std::size_t i = 0; i < styles.size(); ++i) {
    // Column i holds style i; the test relies on this when it looks up the reread cells.
    const Address at{row, static_cast<std::int64_t>(i)};
    Cell cell;
    cell.input = "1234.5";
    // The cell goes into the sheet first because restyleCells is given only the sheet and the
    // address, and so has to find the cell there.
    sheet.setCell(at.row, at.col, cell);
    // Not a whole-style command, which would keep the cell's own protection flags.
    const StyledCells batch = restyleCells(sheet, {at}, wholeStyleChange(styles[i]), style_action::kFormatCells);
    // The restyled cell comes back as an address and cell pair and is stored here. One address was
    // asked for, so the front entry is the one wanted.
    sheet.setCell(at.row, at.col, batch.front().second);
  }
  return row;
}

TEST(FormatRoundTrip, EveryAttributeComesBackOnRealWorkbooks) {
  const std::filesystem::path corpus(TARNELL_CORPUS_DIR);
  TARNELL_SKIP_WITHOUT_CORPUS(corpus);
  const std::vector<CellStyle> styles = formatTripStyles();
  savetest::ScratchFolder folder;
  // Corpus files that are absent are passed over, so this counts the ones really tested; the last
  // expectation keeps the test from passing with none.
  int checked = 0;
  for (const char* name : {"NumberFormatTests.xlsx", "customIndexedColors.xlsx", "ConditionalFormattingSamples.xlsx"}) {
    const std::filesystem::path file = corpus / name;
    if (!std::filesystem::is_regular_file(file)) continue;
    SCOPED_TRACE(name);
    Workbook book = formatTripOpen(file);
    ASSERT_FALSE(book.sheets.empty());
    // The test edits this sheet, so it must not be one the import marked read-only. The reason is
    // dereferenced only when the assertion fails, which is when there is one.
    ASSERT_FALSE(book.sheets[0].readOnlyReason) << *book.sheets[0].readOnlyReason;
    // The row is added before the named style is saved, because saveNamedCellStyle returns a new
    // workbook built from the book as it stands. Later steps work on that copy.
    const std::int64_t row = formatTripStyleRow(book.sheets[0], styles);
    // A reusable style, applied by name.
    Workbook named = saveNamedCellStyle(book, "Trip Total", styles[6]).value();
    const CellStyle total = *namedCellStyle(named, "Trip Total");
    // The reusable style goes in the first column of the row below the tested styles, so it
    // replaces none of them.
    named.sheets[0].setCell(row + 1, 0, restyleCells(named.sheets[0], {Address{row + 1, 0}}, wholeStyleChange(total),
                                                     style_action::kApplyCellStyle)
                                            .front()
                                            .second);
    const std::filesystem::path saved = folder.path() / name;
    const Outcome<void> result = saveWorkbook(named, saved);
    ASSERT_TRUE(result.ok()) << result.error().message;
    const Workbook again = formatTripOpen(saved);
    ASSERT_EQ(again.sheets.size(), named.sheets.size());
    for (std::size_t i = 0; i < styles.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(formatTripText(formatTripSeen(again.sheets[0].cellAt(row, static_cast<std::int64_t>(i)).style(), styles[i])),
                formatTripText(styles[i]));
    }
    ASSERT_TRUE(again.cellStyles);
    bool found = false;
    for (const NamedCellStyle& entry : *again.cellStyles) found = found || entry.name == "Trip Total";
    EXPECT_TRUE(found);
    // This is the colour of styles[6], which the reusable style was made from.
    EXPECT_EQ(again.sheets[0].cellAt(row + 1, 0).style().foreground, "#C00000");
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

// A file may give a built-in format id a code of its own (52348.xlsx makes id 2 "#0.#"): a
// cell set to the built-in code under that id reads back as that code, here and in LibreOffice,
// and the cells that use the file's own code keep it.
TEST(FormatRoundTrip, ABuiltinCodeSurvivesAFileThatRedefinesItsId) {
  const std::filesystem::path file = std::filesystem::path(TARNELL_CORPUS_DIR) / "52348.xlsx";
  if (!std::filesystem::is_regular_file(file)) GTEST_SKIP() << "The corpus file 52348.xlsx is absent.";
  Workbook book = formatTripOpen(file);
  ASSERT_FALSE(book.sheets.empty());
  Sheet& sheet = book.sheets[0];
  // The cells with the file's own code are noted before the edit, so that the same addresses can
  // be checked after the reopen. With none the last loop would check nothing, hence the assertion.
  std::vector<Address> ownCode;
  for (const auto& [at, cell] : sheet.cells)
    if (cell.style().numberCode == "#0.#") ownCode.push_back(at);
  ASSERT_FALSE(ownCode.empty());
  // This is C6, as rows and columns count from zero. It must not be among the cells noted above,
  // since those are expected to keep "#0.#" while this one changes.
  const Address at{5, 2};
  Cell cell = sheet.cellAt(at.row, at.col);
  cell.input = "1.5";
  sheet.setCell(at.row, at.col, cell);
  CellStyle style = sheet.cellAt(at.row, at.col).style();
  // "0.00" is the standard code of id 2, the id this file gives to "#0.#". If the cell were saved
  // under id 2 as usual, it would reopen as "#0.#". The other attributes stay as the cell had
  // them.
  style.numberCode = "0.00";
  sheet.setCell(at.row, at.col,
                restyleCells(sheet, {at}, wholeStyleChange(style), style_action::kFormatCells).front().second);
  savetest::ScratchFolder folder;
  const std::filesystem::path saved = folder.path() / "two-places.xlsx";
  const Outcome<void> result = saveWorkbook(book, saved);
  ASSERT_TRUE(result.ok()) << result.error().message;
  const Workbook again = formatTripOpen(saved);
  ASSERT_FALSE(again.sheets.empty());
  EXPECT_EQ(again.sheets[0].cellAt(at.row, at.col).style().numberCode, "0.00");
  for (const Address& kept : ownCode)
    EXPECT_EQ(again.sheets[0].cellAt(kept.row, kept.col).style().numberCode, "#0.#") << kept.row << "," << kept.col;
  // Only the LibreOffice half is skipped here. The checks above have run by now, and a failure
  // among them still fails the test.
  if (!savetest::libreOfficeInstalled()) GTEST_SKIP() << "LibreOffice is not installed.";
  const std::optional<Workbook> theirs = savetest::libreOfficeWorkbook(saved);
  ASSERT_TRUE(theirs && !theirs->sheets.empty());
  EXPECT_EQ(theirs->sheets[0].cellAt(at.row, at.col).style().numberCode, "0.00");
}

// Saving a new reusable style leaves the file's own named styles where its cells find them:
// every untouched cell reopens with the named style it had.
TEST(FormatRoundTrip, ANewNamedStyleKeepsTheFilesNamedStylesOnTheirCells) {
  const std::filesystem::path file = std::filesystem::path(TARNELL_CORPUS_DIR) / "ConditionalFormattingSamples.xlsx";
  if (!std::filesystem::is_regular_file(file)) GTEST_SKIP() << "The corpus file ConditionalFormattingSamples.xlsx is absent.";
  const Workbook book = formatTripOpen(file);
  ASSERT_TRUE(book.cellStyles);
  CellStyle bold;
  bold.bold = true;
  const Workbook named = saveNamedCellStyle(book, "Trip Heading", bold).value();
  savetest::ScratchFolder folder;
  const Outcome<void> result = saveWorkbook(named, folder.path() / "named.xlsx");
  ASSERT_TRUE(result.ok()) << result.error().message;
  const Workbook again = formatTripOpen(folder.path() / "named.xlsx");
  // Equal sheet counts make it valid to use one index for both workbooks in the loop below.
  ASSERT_EQ(again.sheets.size(), book.sheets.size());
  // Counts the cells that carry a named style, so the test can't pass on a file where the loop
  // compares nothing.
  int namedCells = 0;
  for (std::size_t s = 0; s < book.sheets.size(); ++s) {
    for (const auto& [at, cell] : book.sheets[s].cells) {
      if (!cell.style().namedStyle) continue;
      ++namedCells;
      EXPECT_EQ(again.sheets[s].cellAt(at.row, at.col).style().namedStyle, cell.style().namedStyle)
          << book.sheets[s].name << " " << at.row << "," << at.col;
    }
  }
  EXPECT_GT(namedCells, 0);
  ASSERT_TRUE(again.cellStyles);
  // The count is compared with the edited workbook, not the opened one, because the new style is
  // part of it.
  EXPECT_EQ(again.cellStyles->size(), named.cellStyles->size());
  EXPECT_EQ(namedCellStyle(again, "Trip Heading").value_or(CellStyle{}).bold, true);
}

// In an xlsx package, cells with the same text can point to one shared string. Changing the runs
// of one cell must therefore not change the entry the others use.
TEST(FormatRoundTrip, RichTextRestyledInOneCellLeavesTheOtherStrings) {
  const std::filesystem::path file = std::filesystem::path(TARNELL_CORPUS_DIR) / "45544.xlsx";
  if (!std::filesystem::is_regular_file(file)) GTEST_SKIP() << "The corpus file 45544.xlsx is absent.";
  Workbook book = formatTripOpen(file);
  ASSERT_FALSE(book.sheets.empty());
  Sheet& sheet = book.sheets[0];
  // The first cell with text: its middle characters become bold.
  std::optional<Address> target;
  for (const auto& [address, cell] : sheet.cells) {
    // The length is tested first, since front() needs a non-empty string. Three characters are
    // enough even with a leading apostrophe: "'ab" leaves "ab", which still has a character at
    // offset 1. Formulas and cells with a cached type are passed over.
    if (cell.input.size() >= 3 && cell.input.front() != '=' && !cell.cachedType()) {
      target = address;
      break;
    }
  }
  ASSERT_TRUE(target);
  Cell cell = sheet.cellAt(target->row, target->col);
  // A leading apostrophe marks the input as text and is not part of it. Offsets in the runs count
  // from the character after it: in "'abc", offset 1 is "b".
  const std::string text = cell.input.front() == '\'' ? cell.input.substr(1) : cell.input;
  cell.setRichRuns(applyBoldToTextRuns(text, cell.richRuns(), cell.style(), 1, 1, true));
  sheet.setCell(target->row, target->col, cell);
  savetest::ScratchFolder folder;
  ASSERT_TRUE(saveWorkbook(book, folder.path() / "rich.xlsx").ok());
  const Workbook again = formatTripOpen(folder.path() / "rich.xlsx");
  const Cell back = again.sheets[0].cellAt(target->row, target->col);
  ASSERT_TRUE(back.richRuns());
  std::string joined;
  bool boldSecond = false;
  for (const RichRun& run : *back.richRuns()) {
    // Finds the run that covers offset 1: it starts at or before 1 and ends after it. For "a",
    // "b", "cd", the first run ends at 1 and is passed over, the second starts at 1 and ends at 2
    // and is taken, and the third starts at 2.
    if (joined.size() <= 1 && joined.size() + run.text.size() > 1) boldSecond = run.styleBox->bold;
    joined += run.text;
  }
  EXPECT_EQ(joined, text);
  EXPECT_TRUE(boldSecond);
  // Every other cell reads back as it was.
  for (const auto& [address, original] : book.sheets[0].cells) {
    // The workbook in memory already holds the edited cell, which was checked above; its other
    // cells are still as imported and serve as the reference.
    if (address == *target) continue;
    const Cell other = again.sheets[0].cellAt(address.row, address.col);
    EXPECT_EQ(other.input, original.input) << cellKey(address.row, address.col);
    // Compares whether a cell has runs at all, not how they are styled.
    EXPECT_EQ(other.richRuns().has_value(), original.richRuns().has_value()) << cellKey(address.row, address.col);
  }
}

// A merge made and one of the file's own removed reach the opened package's worksheet.
TEST(FormatRoundTrip, MergesBesideExistingOnes) {
  const std::filesystem::path file = std::filesystem::path(TARNELL_CORPUS_DIR) / "52348.xlsx";
  if (!std::filesystem::is_regular_file(file)) GTEST_SKIP() << "The corpus file 52348.xlsx is absent.";
  const Workbook book = formatTripOpen(file);
  ASSERT_FALSE(book.sheets.empty());
  const Sheet& sheet = book.sheets[0];
  ASSERT_TRUE(sheet.merges);
  const std::size_t before = sheet.merges->size();
  const std::int64_t row = sheet.usedBounds().first + 3;
  // The block is two rows by three columns, A to C, below the used cells, where it can't overlap
  // the file's own merges.
  MergeOutcome merged = mergeSelection(book, sheet.id, Selection{{row, 0}, {row + 1, 2}});
  ASSERT_TRUE(std::holds_alternative<Workbook>(merged));
  Workbook edited = std::get<Workbook>(merged);
  // And one of the file's own merges removed.
  const MergeRange first = sheet.merges->front();
  // A selection of just the merge's first cell is enough to remove the whole merge. The sheet
  // reference points into the unchanged opened book, so it stays valid when the edited workbook is
  // replaced.
  MergeOutcome unmerged = unmergeSelection(edited, sheet.id, Selection{first.start, first.start});
  ASSERT_TRUE(std::holds_alternative<Workbook>(unmerged));
  edited = std::get<Workbook>(unmerged);
  savetest::ScratchFolder folder;
  const Outcome<void> result = saveWorkbook(edited, folder.path() / "merged.xlsx");
  ASSERT_TRUE(result.ok()) << result.error().message;
  const Workbook again = formatTripOpen(folder.path() / "merged.xlsx");
  ASSERT_TRUE(again.sheets[0].merges);
  EXPECT_EQ(*again.sheets[0].merges, *edited.sheets[0].merges);
  // One merge was added and one removed, so the count is back where it began. The count alone
  // would also fit a save that changed nothing, which is why the lists are compared too.
  EXPECT_EQ(again.sheets[0].merges->size(), before);
}

// LibreOffice reads the saved formats as they were set: fonts, colours, alignment, wrapping,
// rotation and stacked text, and each border line style.
TEST(FormatRoundTrip, LibreOfficeReadsTheSavedFormats) {
  const std::filesystem::path file = std::filesystem::path(TARNELL_CORPUS_DIR) / "customIndexedColors.xlsx";
  if (!std::filesystem::is_regular_file(file)) GTEST_SKIP() << "The corpus file customIndexedColors.xlsx is absent.";
  if (!savetest::libreOfficeInstalled()) GTEST_SKIP() << "LibreOffice is not installed.";
  Workbook book = formatTripOpen(file);
  ASSERT_FALSE(book.sheets.empty());
  formatTripStyleRow(book.sheets[0], formatTripStyles());
  savetest::ScratchFolder folder;
  const Outcome<void> result = saveWorkbook(book, folder.path() / "styled.xlsx");
  ASSERT_TRUE(result.ok()) << result.error().message;
  const std::string content = savetest::libreOfficeContent(folder.path() / "styled.xlsx");
  ASSERT_FALSE(content.empty());
  // These are OpenDocument attributes as LibreOffice writes them, so the values differ from those
  // set: "right" becomes "end", colours are in lower case, stacked text becomes "ttb", and
  // rotation 135, which is 45 degrees clockwise, becomes 360 - 45 = 315.
  for (const char* attribute :
       {R"(style:font-name="Liberation Serif")", R"(fo:font-size="14.5pt")", R"(fo:font-weight="bold")",
        R"(fo:font-style="italic")", R"(style:text-underline-type="double")", R"(style:text-line-through-style="solid")",
        R"(fo:color="#c00000")", R"(fo:background-color="#ffee99")", R"(fo:text-align="center")", R"(fo:text-align="end")",
        R"(style:vertical-align="top")", R"(fo:wrap-option="wrap")", R"(style:rotation-angle="45")",
        R"(style:rotation-angle="315")", R"(style:direction="ttb")",
        // thin, medium, thick, double, dashed, dotted, dash-dot and hair lines
        "0.74pt solid #1f4e79", "1.76pt solid #1f4e79", "2.49pt solid #1f4e79", "double-thin #1f4e79",
        "fine-dashed #1f4e79", "dotted #1f4e79", "dash-dot #1f4e79", "0.06pt solid #1f4e79", "0.74pt solid #ffffff",
        "0.74pt solid #eaf5f0"}) {
    EXPECT_NE(content.find(attribute), std::string::npos) << attribute;
  }
}

// Freeze at the selection, chosen from the freeze menu, reaches the opened package's worksheet;
// every other part of the package keeps its bytes.
TEST(FormatRoundTrip, FreezeAtTheSelectionFromTheFreezeMenu) {
  const std::filesystem::path file = std::filesystem::path(TARNELL_CORPUS_DIR) / "bug66675.xlsx";
  if (!std::filesystem::is_regular_file(file)) GTEST_SKIP() << "The corpus file bug66675.xlsx is absent.";
  const Workbook book = formatTripOpen(file);
  ASSERT_FALSE(book.sheets.empty());
  CommandContext context;
  context.book = std::make_shared<const Workbook>(book);
  context.sheetID = book.sheets[0].id;
  // L8: no merge of the file crosses the rows above it or the columns left of it.
  context.selection = Selection{{7, 11}, {7, 11}};
  context.areas = {context.selection};
  // The menu command gets the chosen entry as an argument, so running it with this value stands
  // for picking the entry.
  context.args = {{"command", "freezeAtSelection:"}};
  const CommandEffect effect = CommandRegistry::shared().run("showFreezeMenu:", context);
  // The change is one of several alternatives, and get_if gives null for those it doesn't hold.
  // The workbook pointer refers into the effect, which must therefore outlive the save below.
  const Workbook* frozen = std::get_if<Workbook>(&effect.change);
  const Refusal* refused = std::get_if<Refusal>(&effect.change);
  ASSERT_NE(frozen, nullptr) << (refused ? refused->message : "no change");
  EXPECT_EQ(effect.undoName, "Freeze Panes");
  savetest::ScratchFolder folder;
  const Outcome<void> result = saveWorkbook(*frozen, folder.path() / "frozen.xlsx");
  ASSERT_TRUE(result.ok()) << result.error().message;
  const Workbook again = formatTripOpen(folder.path() / "frozen.xlsx");
  ASSERT_FALSE(again.sheets.empty());
  // The selected cell has row index 7 and column index 11, and everything above and left of it is
  // frozen: rows 1 to 7 and columns A to K.
  EXPECT_EQ(again.sheets[0].frozenRowCount.value_or(0), 7);
  EXPECT_EQ(again.sheets[0].frozenColumnCount.value_or(0), 11);
  const savetest::Parts before = savetest::readPackage(file);
  const savetest::Parts after = savetest::readPackage(folder.path() / "frozen.xlsx");
  for (const auto& [name, bytes] : before) {
    // The frozen pane is stored in the worksheet's own part, so this part is expected to differ.
    if (name == "xl/worksheets/sheet1.xml") continue;
    const auto kept = after.find(name);
    ASSERT_NE(kept, after.end()) << name;
    EXPECT_EQ(kept->second, bytes) << name;
  }
  // An entry that is not one of the menu's is refused.
  context.args = {{"command", "deleteSheet:"}};
  EXPECT_TRUE(std::holds_alternative<Refusal>(CommandRegistry::shared().run("showFreezeMenu:", context).change));
}

TEST(FormatRoundTrip, ABlankCellClearedInAStyledColumnReopensUnformatted) {
  savetest::ScratchFolder folder;
  // Column B has a bold yellow style; B1 holds 5 in it.
  savetest::Parts parts = savetest::twoSheetParts({R"(<row r="1"><c r="B1" s="1"><v>5</v></c></row>)"});
  std::string& styles = parts["xl/styles.xml"];
  // Replaces the first occurrence. The assertion leaves only this lambda, not the test, but it
  // records a failure naming the text that the fixture's XML no longer contains.
  const auto replaceIn = [](std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  // Style records refer to fonts and fills by position, so new entries go last and the counts are
  // raised to match. The bold font becomes font 1, and the yellow fill, after the two existing
  // ones, fill 2.
  replaceIn(styles, R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>)",
            R"(<fonts count="2"><font><sz val="11"/><name val="Calibri"/></font><font><b/><sz val="11"/><name val="Calibri"/></font></fonts>)");
  replaceIn(styles, R"(<fills count="2">)", R"(<fills count="3">)");
  replaceIn(styles, R"(<fill><patternFill patternType="gray125"/></fill>)",
            R"(<fill><patternFill patternType="gray125"/></fill><fill><patternFill patternType="solid"><fgColor rgb="FFFFEE00"/></patternFill></fill>)");
  // The second record joins font 1 and fill 2 and has index 1, the number that both B1's s
  // attribute and the column's style attribute use.
  replaceIn(styles, R"(<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>)",
            R"(<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/><xf numFmtId="0" fontId="1" fillId="2" borderId="0" xfId="0" applyFont="1" applyFill="1"/></cellXfs>)");
  // The column numbers here count from one, so 2 is column B, which is index 1 in the calls below.
  // The cols element has to come before sheetData.
  replaceIn(parts["xl/worksheets/sheet1.xml"], "<sheetData>",
            R"(<cols><col min="2" max="2" width="9" style="1" customWidth="1"/></cols><sheetData>)");
  const std::filesystem::path source = folder.path() / "styled.xlsx";
  {
    const std::vector<std::uint8_t> bytes = savetest::pack(parts);
    std::FILE* out = std::fopen(source.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    // Closing the file writes out the buffered bytes, so it must happen before the import reads
    // the package.
    std::fclose(out);
  }
  Workbook opened = formatTripOpen(source);
  ASSERT_EQ(opened.sheets.size(), 2u);
  // B4 has no cell in the file and gets its bold from the column alone. Without this starting
  // point the checks after clearing would prove nothing.
  ASSERT_TRUE(opened.sheets[0].cellAt(3, 1).style().bold) << "the column style was not read";
  Sheet& sheet = opened.sheets[0];
  // Clears B1, which holds a value, and B4, which is blank.
  for (const auto& [address, cell] : clearedFormattingCells(sheet, {Address{0, 1}, Address{3, 1}})) {
    sheet.setCell(address.row, address.col, cell);
  }
  EXPECT_FALSE(sheet.cellAt(3, 1).style().bold);
  const Outcome<void> saved = saveWorkbook(opened, folder.path() / "cleared.xlsx");
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  const Workbook again = formatTripOpen(folder.path() / "cleared.xlsx");
  // The blank B4 has to be saved as a cell with a plain style of its own. If it were left out as
  // empty, the column's bold and yellow would show in it again on reopening.
  EXPECT_FALSE(again.sheets[0].cellAt(3, 1).style().bold);
  EXPECT_EQ(again.sheets[0].cellAt(3, 1).style().fill, "none");
  EXPECT_FALSE(again.sheets[0].cellAt(0, 1).style().bold);
  // Clearing takes away the formatting only; the value stays.
  EXPECT_EQ(again.sheets[0].cellAt(0, 1).input, "5");
  EXPECT_TRUE(again.sheets[0].cellAt(4, 1).style().bold);  // the rest of the column keeps its style
}

}  // namespace
}  // namespace tarnell
