// Copy, cut and paste through the command registry and the document's commit, on the
// in-memory pasteboard: two documents in one process, text from other programs, and the
// cut's refusals.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "clipboard_test_scope.h"
#include "commands/CommandRegistry.h"
#include "document/CommandCommit.h"
#include "data-tools/ClipboardCommands.h"
#include "data-tools/ClipboardCopyJob.h"
#include "data-tools/ClipboardPayload.h"
#include "data-tools/PasteCells.h"
#include "document/TarnellDocument.h"
#include "formatting/EntryLocale.h"
#include "platform/Alerts.h"
#include "platform/Pasteboard.h"

namespace tarnell {
namespace {

struct ClipWindow final : DocumentWindow {
  void showWindow() override {}
  void refreshWindowChrome() override {}
  void refreshContent() override {}
  void closeWindow() override {}
  std::optional<UnfinishedEntry> unfinishedEntry() const override { return std::nullopt; }
};

Cell commandCell(const std::string& input, const CellStyle& style = CellStyle{}) {
  Cell cell;
  cell.input = input;
  cell.setStyle(style);
  return cell;
}

std::shared_ptr<TarnellDocument> clipDocument(const std::string& identity) {
  auto document = std::make_shared<TarnellDocument>();
  Workbook book = newWorkbook();
  document->replaceBook(book);
  document->clipboardIdentity = identity;
  document->addWindowController(std::make_unique<ClipWindow>());
  return document;
}

class ClipboardCommands : public ClipboardTestScope {
 protected:
  static CommandContext contextOf(TarnellDocument& document, Selection selection, std::vector<Selection> areas = {}) {
    CommandContext context;
    context.book = std::make_shared<const Workbook>(document.book());
    context.sheetID = document.book().sheets.front().id;
    context.selection = selection;
    context.areas = std::move(areas);
    context.styleNamespace = clipboardStyleNamespace(document.clipboardIdentity, document.clipboardStyleEpoch);
    context.editGeneration = document.editGeneration;
    return context;
  }
  // Runs a command and commits what it proposes; the refusal sentence, or empty.
  std::string run(TarnellDocument& document, std::string_view id, Selection selection, nlohmann::json args = {},
                  std::vector<Selection> areas = {}) {
    CommandContext context = contextOf(document, selection, std::move(areas));
    if (!args.is_null()) context.args = std::move(args);
    const CommandEffect effect = CommandRegistry::shared().run(id, context);
    if (const auto* refusal = std::get_if<Refusal>(&effect.change)) return refusal->message;
    if (const auto* batch = std::get_if<CellChangeBatch>(&effect.change)) {
      const Command* command = CommandRegistry::shared().find(id);
      if (!document.applyCellChanges(context.sheetID, *batch, effect.undoName.empty() ? command->undoName : effect.undoName,
                                     effect.annotations))
        return alerts.empty() ? "(refused)" : alerts.back();
    }
    lastEffect = effect;
    return "";
  }
  static Selection cells(const std::string& from, const std::string& to) {
    return Selection{*parseAddress(from), *parseAddress(to)};
  }
  static const Cell* stored(TarnellDocument& document, const std::string& key) {
    return document.book().sheets.front().cells.find(*parseAddress(key));
  }

  CommandEffect lastEffect;
};

TEST_F(ClipboardCommands, AreRegisteredWithTheirUndoNames) {
  const CommandRegistry& registry = CommandRegistry::shared();
  for (const char* id : {"copyCells:", "cutCells:", "pasteCells:", "showPasteSpecial:"}) EXPECT_TRUE(registry.contains(id)) << id;
  EXPECT_EQ(registry.find("pasteCells:")->undoName, "Paste Cells");
  EXPECT_EQ(pasteUndoName(PasteMode::formulasAndValues), "Paste Formulas and values");
}

TEST_F(ClipboardCommands, CopyPasteMovesFormulasAndCommitsOneStep) {
  auto document = clipDocument("one");
  Workbook book = document->book();
  book.sheets[0].setCell(0, 0, commandCell("4"));
  book.sheets[0].setCell(1, 1, commandCell("=A1"));
  document->replaceBook(book);
  ASSERT_EQ(run(*document, "copyCells:", cells("B2", "B2")), "");
  const std::optional<std::string> text = generalPasteboard().read(kPlainTextMimeType, kClipboardByteLimit);
  EXPECT_EQ(text, std::optional<std::string>("4"));
  EXPECT_EQ(lastEffect.status, "Copied 1 cells in 1 area(s).");
  ASSERT_EQ(run(*document, "pasteCells:", cells("C3", "C3")), "");
  EXPECT_EQ(stored(*document, "C3")->input, "=B2");
  EXPECT_EQ(lastEffect.select, cells("C3", "C3"));
  EXPECT_EQ(run(*document, "pasteCells:", cells("B1", "B1")), "");
  EXPECT_EQ(stored(*document, "B1")->input, "=#REF!");
  // Paste Special: values, transposed.
  ASSERT_EQ(run(*document, "copyCells:", cells("A1", "B2")), "");
  ASSERT_EQ(run(*document, "showPasteSpecial:", cells("E1", "E1"),
                {{kPasteSpecialModeField, "Values"}, {kPasteSpecialTransposeField, true}}),
            "");
  EXPECT_EQ(stored(*document, "E2")->input, "#REF!");  // B1's value was the error
  EXPECT_EQ(stored(*document, "E2")->errorCode(), std::optional<std::string>("#REF!"));
  EXPECT_EQ(stored(*document, "F2")->input, "4");       // B2 (=A1) lands at F2 transposed
  EXPECT_TRUE(document->undo());
  EXPECT_EQ(stored(*document, "F2"), nullptr);
}

TEST_F(ClipboardCommands, TwoDocumentsReinternStylesAndRefuseAForeignCut) {
  auto first = clipDocument("first");
  auto second = clipDocument("second");
  CellStyle bold;
  bold.sourceStyleID = 3;
  Workbook book = first->book();
  book.sheets[0].setCell(0, 0, commandCell("x", bold));
  first->replaceBook(book);
  ASSERT_EQ(run(*first, "copyCells:", cells("A1", "A1")), "");
  ASSERT_EQ(run(*second, "pasteCells:", cells("B2", "B2")), "");
  const Cell* pasted = stored(*second, "B2");
  ASSERT_NE(pasted, nullptr);
  EXPECT_EQ(pasted->input, "x");
  EXPECT_FALSE(pasted->style().sourceStyleID);
  EXPECT_EQ(pasted->sourceCellLocation, kPastedSourceLocation);

  ASSERT_EQ(run(*first, "cutCells:", cells("A1", "A1")), "");
  const Workbook before = second->book();
  EXPECT_EQ(run(*second, "pasteCells:", cells("C3", "C3")), kPasteCutOtherWorkbook);
  EXPECT_EQ(second->book(), before);
  EXPECT_EQ(run(*first, "showPasteSpecial:", cells("C3", "C3"), {{kPasteSpecialModeField, "Values"}}), kPasteCutSpecial);
  // An edit after the cut.
  first->editGeneration += 1;
  EXPECT_EQ(run(*first, "pasteCells:", cells("C3", "C3")), kPasteCutChanged);
}

TEST_F(ClipboardCommands, TextFromAnotherProgramKeepsTheDestinationsFormatting) {
  auto document = clipDocument("doc");
  CellStyle red;
  red.numberCode = "0.00";
  Workbook book = document->book();
  book.sheets[0].setCell(2, 2, commandCell("old", red));
  document->replaceBook(book);
  generalPasteboard().write({{kPlainTextMimeType, "1\t=A1\r\nx"}});
  ASSERT_EQ(run(*document, "pasteCells:", cells("C3", "C3")), "");
  EXPECT_EQ(stored(*document, "C3")->input, "1");
  EXPECT_EQ(stored(*document, "C3")->style().numberCode, red.numberCode);
  EXPECT_EQ(stored(*document, "D3")->input, "=A1");
  EXPECT_EQ(stored(*document, "C4")->input, "x");
  EXPECT_EQ(run(*document, "showPasteSpecial:", cells("C3", "C3"), {{kPasteSpecialModeField, "Formatting"}}),
            kPasteTextFormatting);
  // A private entry that does not decode falls back to the text.
  generalPasteboard().write({{kClipboardCellsMimeType, "{not json"}, {kPlainTextMimeType, "fallback"}});
  ASSERT_EQ(run(*document, "pasteCells:", cells("A9", "A9")), "");
  EXPECT_EQ(stored(*document, "A9")->input, "fallback");
  // Over 100,000 cells of text is refused and nothing changes.
  std::string many;
  for (int i = 0; i < 100'001; ++i) many += "1\n";
  generalPasteboard().write({{kPlainTextMimeType, many}});
  const Workbook before = document->book();
  EXPECT_EQ(run(*document, "pasteCells:", cells("A1", "A1")), kPasteOutsideLimits);
  EXPECT_EQ(document->book(), before);
}

// Text from another program is read as typing it would be: amounts, percentages, dates and
// times are numbers with their implied formats; Paste Special Values keeps every field a text.
// A clipboard with neither cells nor text (an HTML table alone) is answered with one sentence.
TEST_F(ClipboardCommands, PastedTextIsReadAsTypedEntriesAndOtherContentIsNamed) {
  auto document = clipDocument("doc");
  setEntryLocale("en_US");
  generalPasteboard().write({{kPlainTextMimeType, "1,234.50\t12%\t$12.50\r\n2024-03-05\t3:45 PM\t1.2.3"}});
  ASSERT_EQ(run(*document, "pasteCells:", cells("A1", "A1")), "");
  const std::pair<const char*, std::pair<const char*, const char*>> expected[] = {
      {"A1", {"1234.5", "#,##0.00"}}, {"B1", {"0.12", "#,##0%"}},     {"C1", {"12.5", "$#,##0.00"}},
      {"A2", {"45356", "yyyy-mm-dd"}}, {"B2", {"0.65625", "h:mm AM/PM"}}, {"C2", {"1.2.3", ""}}};
  for (const auto& [key, held] : expected) {
    ASSERT_NE(stored(*document, key), nullptr) << key;
    EXPECT_EQ(stored(*document, key)->input, held.first) << key;
    EXPECT_EQ(stored(*document, key)->style().numberCode.value_or(""), held.second) << key;
  }
  // Values keep texts as the model holds texts: an apostrophe only where the text would read
  // as a number or truth value (the file keeps an apostrophe as a quote-prefix format).
  ASSERT_EQ(run(*document, "showPasteSpecial:", cells("E1", "E1"), {{kPasteSpecialModeField, "Values"}}), "");
  EXPECT_EQ(stored(*document, "F1")->input, "12%");

  generalPasteboard().write({{"text/html", "<table><tr><td>12%</td></tr></table>"}});
  const Workbook before = document->book();
  EXPECT_EQ(run(*document, "pasteCells:", cells("H1", "H1")), kPasteUnreadableClipboard);
  EXPECT_EQ(document->book(), before);
  // An empty clipboard pastes nothing and says nothing.
  generalPasteboard().clear();
  EXPECT_EQ(run(*document, "pasteCells:", cells("H1", "H1")), "");
  EXPECT_EQ(document->book(), before);
}

TEST_F(ClipboardCommands, TwoAreasPasteAndSelectBoth) {
  auto document = clipDocument("doc");
  Workbook book = document->book();
  book.sheets[0].setCell(1, 1, commandCell("1"));
  book.sheets[0].setCell(4, 4, commandCell("2"));
  document->replaceBook(book);
  ASSERT_EQ(run(*document, "copyCells:", cells("B2", "B2"), {}, {cells("B2", "B2"), cells("E5", "E5")}), "");
  ASSERT_EQ(run(*document, "pasteCells:", cells("H2", "H2")), "");
  EXPECT_EQ(stored(*document, "H2")->input, "1");
  EXPECT_EQ(stored(*document, "K5")->input, "2");
  ASSERT_EQ(lastEffect.selectAreas.size(), 2u);
  EXPECT_EQ(lastEffect.selectAreas[1], cells("K5", "K5"));
  // A cut moves one whole rectangle: two areas, or a range missing a hidden row while only
  // visible cells count, are refused.
  EXPECT_EQ(run(*document, "cutCells:", cells("B2", "B2"), {}, {cells("B2", "B2"), cells("E5", "E5")}),
            kCutRectangleRefusal);
  Workbook hidden = document->book();
  hidden.sheets[0].hiddenRows = std::vector<std::int64_t>{2};
  document->replaceBook(hidden);
  CommandContext visible = contextOf(*document, cells("B2", "B4"));
  visible.window.visibleCellsOnly = true;
  const CommandEffect refused = CommandRegistry::shared().run("cutCells:", visible);
  ASSERT_TRUE(refused.refused());
  EXPECT_EQ(std::get<Refusal>(refused.change).message, kCutRectangleRefusal);
  visible.window.visibleCellsOnly = false;
  EXPECT_FALSE(CommandRegistry::shared().run("cutCells:", visible).refused());
}

TEST_F(ClipboardCommands, VisibleCellsOnlySkipsAHiddenRowAndMovesItsFormula) {
  auto document = clipDocument("doc");
  Workbook book = document->book();
  book.sheets[0].setCell(0, 0, commandCell("1"));
  book.sheets[0].setCell(1, 0, commandCell("=A1+1"));
  book.sheets[0].hiddenRows = std::vector<std::int64_t>{5};
  document->replaceBook(book);
  ASSERT_EQ(run(*document, "copyCells:", cells("A1", "A2")), "");
  CommandContext context = contextOf(*document, cells("C5", "C5"));
  context.window.visibleCellsOnly = true;
  const CommandEffect effect = CommandRegistry::shared().run("pasteCells:", context);
  const auto* batch = std::get_if<CellChangeBatch>(&effect.change);
  ASSERT_NE(batch, nullptr);
  ASSERT_EQ(batch->size(), 2u);
  EXPECT_EQ((*batch)[0].first, *parseAddress("C5"));
  EXPECT_EQ((*batch)[1].first, *parseAddress("C7"));  // row 6 is hidden
  EXPECT_EQ((*batch)[1].second.input, "=C6+1");
}

}  // namespace
}  // namespace tarnell

namespace tarnell {
namespace {

TEST_F(ClipboardCommands, PastingACutMovesTheCellsAndEveryReferenceFollows) {
  auto document = clipDocument("one");
  Workbook book = document->book();
  book.sheets[0].setCell(1, 1, commandCell("4"));
  book.sheets[0].setCell(2, 1, commandCell("=B2*2"));
  book.sheets[0].setCell(0, 3, commandCell("=SUM(B2:B3)"));
  document->replaceBook(book);
  ASSERT_EQ(run(*document, "cutCells:", cells("B2", "B3")), "");
  EXPECT_TRUE(generalPasteboard().has(kClipboardCellsMimeType));

  const CommandContext context = contextOf(*document, cells("E5", "E5"));
  const CommandEffect effect = CommandRegistry::shared().run("pasteCells:", context);
  ASSERT_FALSE(effect.refused()) << std::get<Refusal>(effect.change).message;
  const CommandCommitResult committed = commitCommandEffect(*document, context.sheetID, effect);
  ASSERT_TRUE(committed.ok) << committed.message;
  EXPECT_EQ(committed.undoName, "Move Cut Cells");
  EXPECT_EQ(effect.select, cells("E5", "E6"));
  EXPECT_EQ(stored(*document, "B2"), nullptr);
  EXPECT_EQ(stored(*document, "B3"), nullptr);
  EXPECT_EQ(stored(*document, "E5")->input, "4");
  EXPECT_EQ(stored(*document, "E6")->input, "=E5*2");
  EXPECT_EQ(stored(*document, "D1")->input, "=SUM(E5:E6)");
  // The cut is spent: the clipboard is empty, so another paste does nothing.
  EXPECT_FALSE(generalPasteboard().has(kClipboardCellsMimeType));
  EXPECT_EQ(run(*document, "pasteCells:", cells("G1", "G1")), "");
  EXPECT_EQ(stored(*document, "G1"), nullptr);
  ASSERT_TRUE(document->undo());
  EXPECT_EQ(stored(*document, "B2")->input, "4");
  EXPECT_EQ(stored(*document, "D1")->input, "=SUM(B2:B3)");
}

// A selection made by dragging down (or up) has its head at the far corner; every paste lands at
// its top-left cell, so a block pasted over the range it came from changes nothing, and nothing
// is written below or beside the selection.
TEST_F(ClipboardCommands, EveryPasteLandsAtTheSelectionsTopLeftWhicheverWayItWasDragged) {
  struct Case {
    const char* name;
    const char* command;
    nlohmann::json args;
    bool fromText;  // the clipboard holds only another program's text
  };
  const std::vector<Case> cases = {
      {"Paste", "pasteCells:", nullptr, false},
      {"Cells and formatting", "showPasteSpecial:", {{kPasteSpecialModeField, "Cells and formatting"}}, false},
      {"Values", "showPasteSpecial:", {{kPasteSpecialModeField, "Values"}}, false},
      {"Formulas and values", "showPasteSpecial:", {{kPasteSpecialModeField, "Formulas and values"}}, false},
      {"Formatting", "showPasteSpecial:", {{kPasteSpecialModeField, "Formatting"}}, false},
      {"Transposed", "showPasteSpecial:",
       {{kPasteSpecialModeField, "Cells and formatting"}, {kPasteSpecialTransposeField, true}}, false},
      {"Text from another program", "pasteCells:", nullptr, true},
      {"Text as values", "showPasteSpecial:", {{kPasteSpecialModeField, "Values"}}, true},
  };
  CellStyle bold;
  bold.bold = true;
  for (const Case& c : cases) {
    for (const bool draggedUp : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (draggedUp ? ", dragged up" : ", dragged down"));
      auto document = clipDocument("one");
      Workbook book = document->book();
      book.sheets[0].setCell(0, 0, commandCell("1", bold));
      book.sheets[0].setCell(1, 0, commandCell("2", bold));
      book.sheets[0].setCell(2, 0, commandCell("=A2+1", bold));
      book.sheets[0].setCell(0, 2, commandCell("x"));
      document->replaceBook(book);
      const Workbook before = document->book();
      // Copied from C1:C3 (a value on top), pasted onto A1:A3 as a person would select it.
      const Selection source = draggedUp ? cells("C3", "C1") : cells("C1", "C3");
      const Selection target = draggedUp ? cells("A3", "A1") : cells("A1", "A3");
      if (c.fromText) {
        generalPasteboard().write({{kPlainTextMimeType, "7\n8\n9"}});
      } else {
        ASSERT_EQ(run(*document, "copyCells:", source), "");
      }
      ASSERT_EQ(run(*document, c.command, target, c.args), "");
      const Sheet& sheet = document->book().sheets.front();
      for (const char* below : {"A4", "A5", "B1", "D1"}) EXPECT_EQ(sheet.cells.find(*parseAddress(below)), nullptr) << below;
      const std::string mode = c.args.is_null() ? "" : c.args.value(kPasteSpecialModeField, "");
      const bool transposed = !c.args.is_null() && c.args.value(kPasteSpecialTransposeField, false);
      if (c.fromText) {
        // Text pasted as values stays text, as typed with an apostrophe.
        EXPECT_EQ(stored(*document, "A1")->input, mode == "Values" ? "'7" : "7");
        EXPECT_EQ(stored(*document, "A3")->input, mode == "Values" ? "'9" : "9");
      } else if (mode == "Formatting") {
        EXPECT_EQ(stored(*document, "A1")->input, "1");  // C1's plain style over A1's bold
        EXPECT_FALSE(stored(*document, "A1")->style().bold);
      } else if (transposed) {
        EXPECT_EQ(stored(*document, "A1")->input, "x");  // C1:C3 turned into A1:C1
        EXPECT_EQ(stored(*document, "A2")->input, "2");
      } else {
        EXPECT_EQ(stored(*document, "A1")->input, "x");
        EXPECT_EQ(sheet.cellAt(1, 0).input, "");  // C2 was empty
      }
      ASSERT_TRUE(lastEffect.select.has_value());
      EXPECT_EQ(lastEffect.select->bounds().start, *parseAddress("A1"));
      // The block copied from the selection itself, pasted back onto it, changes nothing.
      if (!c.fromText && !transposed) {
        document->replaceBook(before);
        ASSERT_EQ(run(*document, "copyCells:", target), "");
        ASSERT_EQ(run(*document, c.command, target, c.args), "");
        for (const char* at : {"A1", "A2", "A3"}) {
          ASSERT_NE(stored(*document, at), nullptr) << at;
          EXPECT_EQ(stored(*document, at)->style().bold, true) << at;
          // Values turns the formula into its value in place, as a person asks it to.
          if (mode == "Values")
            EXPECT_EQ(std::stod(stored(*document, at)->input), std::stod(std::string(at).substr(1))) << at;
          else
            EXPECT_EQ(stored(*document, at)->input, before.sheets[0].cells.find(*parseAddress(at))->input) << at;
        }
        EXPECT_EQ(stored(*document, "A4"), nullptr);
      }
    }
  }
}

// A cut pasted onto a selection dragged down moves to the selection's top-left cell, not to
// the cell the drag ended on.
TEST_F(ClipboardCommands, ACutMovesToTheSelectionsTopLeftCell) {
  auto document = clipDocument("one");
  Workbook book = document->book();
  book.sheets[0].setCell(0, 0, commandCell("1"));
  book.sheets[0].setCell(1, 0, commandCell("2"));
  document->replaceBook(book);
  ASSERT_EQ(run(*document, "cutCells:", cells("A2", "A1")), "");
  const CommandContext context = contextOf(*document, cells("C3", "C4"));
  const CommandEffect effect = CommandRegistry::shared().run("pasteCells:", context);
  ASSERT_FALSE(effect.refused()) << std::get<Refusal>(effect.change).message;
  const CommandCommitResult committed = commitCommandEffect(*document, context.sheetID, effect);
  ASSERT_TRUE(committed.ok) << committed.message;
  const Sheet& sheet = document->book().sheets.front();
  EXPECT_EQ(sheet.cellAt(2, 2).input, "1");
  EXPECT_EQ(sheet.cellAt(3, 2).input, "2");
  EXPECT_EQ(stored(*document, "C5"), nullptr);
  EXPECT_EQ(effect.select, cells("C3", "C4"));
}

}  // namespace
}  // namespace tarnell

#include "data-tools/PasteAnnotations.h"
#include "model/Annotations.h"
#include "model/Uuid.h"
#include "sparklines/SparklineModel.h"

namespace tarnell {
namespace {

CellNote annotationTestNote(const std::string& address, const std::string& text) {
  CellNote note;
  note.id = "note-" + address;
  note.address = address;
  note.author = "Ann";
  note.text = text;
  return note;
}

CellHyperlink annotationTestLink(const std::string& id, const std::string& from, const std::string& to) {
  HyperlinkFields fields;
  fields.id = id;
  fields.range = MergeRange{*parseAddress(from), *parseAddress(to)};
  fields.target = "https://example.com/" + id;
  return hyperlinkRecord(fields);
}

// A group of line sparklines, one per (location, data range) pair.
void annotationTestSparklines(Sheet& sheet, const std::vector<std::pair<std::string, std::string>>& lines,
                              std::optional<std::string> dates = std::nullopt) {
  std::vector<sparklines::SparklineGroup> groups = sparklines::sheetSparklineGroups(sheet);
  sparklines::SparklineGroup group = sparklines::newSparklineGroup();
  group.dates = std::move(dates);
  for (const auto& [at, data] : lines) group.lines.push_back({newUUIDText(), at, data});
  groups.push_back(std::move(group));
  sparklines::storeSparklineGroups(sheet, groups);
}

std::vector<HyperlinkFields> annotationTestLinks(const Sheet& sheet) {
  std::vector<HyperlinkFields> fields;
  if (sheet.hyperlinks)
    for (const CellHyperlink& link : *sheet.hyperlinks) fields.push_back(*hyperlinkFields(link));
  return fields;
}

TEST_F(ClipboardCommands, NotesLinksAndSparklinesTravelWithCopiedCellsAndUndoRestoresThem) {
  auto document = clipDocument("doc");
  Workbook book = document->book();
  Sheet& sheet = book.sheets[0];
  sheet.setCell(0, 0, commandCell("1"));
  sheet.notes = std::vector<CellNote>{annotationTestNote("A1", "first")};
  sheet.hyperlinks = std::vector<CellHyperlink>{annotationTestLink("L", "A1", "B1")};
  annotationTestSparklines(sheet, {{"C1", "D1:F1"}, {"C2", "D2:F2"}}, std::string("D10:F10"));
  document->replaceBook(book);
  const Workbook original = document->book();

  ASSERT_EQ(run(*document, "copyCells:", cells("A1", "C2")), "");
  ASSERT_EQ(run(*document, "pasteCells:", cells("A5", "A5")), "");
  const Sheet& pasted = document->book().sheets[0];
  // The note is copied with a fresh id; the original stays.
  ASSERT_EQ(pasted.notes->size(), 2u);
  EXPECT_EQ((*pasted.notes)[0], annotationTestNote("A1", "first"));
  EXPECT_EQ((*pasted.notes)[1].address, "A5");
  EXPECT_EQ((*pasted.notes)[1].text, "first");
  EXPECT_NE((*pasted.notes)[1].id, (*pasted.notes)[0].id);
  // A link over two copied cells arrives as one link per cell, each with its own id.
  const std::vector<HyperlinkFields> links = annotationTestLinks(pasted);
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[1].range, (MergeRange{*parseAddress("A5"), *parseAddress("A5")}));
  EXPECT_EQ(links[2].range, (MergeRange{*parseAddress("B5"), *parseAddress("B5")}));
  EXPECT_EQ(links[1].target, links[0].target);
  EXPECT_NE(links[1].id, links[2].id);
  EXPECT_NE(links[1].id, "L");
  // Both sparklines of the one group land in one new group, their ranges moved four rows.
  const std::vector<sparklines::SparklineGroup> groups = sparklines::sheetSparklineGroups(pasted);
  ASSERT_EQ(groups.size(), 2u);
  ASSERT_EQ(groups[1].lines.size(), 2u);
  EXPECT_NE(groups[1].id, groups[0].id);
  EXPECT_EQ(groups[1].lines[0].location, "C5");
  EXPECT_EQ(groups[1].lines[0].formula, "D5:F5");
  EXPECT_EQ(groups[1].lines[1].location, "C6");
  EXPECT_EQ(groups[1].lines[1].formula, "D6:F6");
  EXPECT_EQ(groups[1].dates, std::optional<std::string>("D14:F14"));
  EXPECT_EQ(groups[0].lines.size(), 2u);  // the source group keeps its own
  EXPECT_EQ(document->undoManager().undoActionName(), "Paste Cells");
  ASSERT_TRUE(document->undo());
  EXPECT_EQ(document->book(), original);

  // Copied from two groups, the sparklines paste into two groups.
  ASSERT_EQ(run(*document, "copyCells:", cells("C1", "C2")), "");
  Workbook twoGroups = document->book();
  twoGroups.sheets[0].sparklines.reset();
  annotationTestSparklines(twoGroups.sheets[0], {{"C1", "D1:F1"}});
  annotationTestSparklines(twoGroups.sheets[0], {{"C2", "D2:F2"}});
  document->replaceBook(twoGroups);
  ASSERT_EQ(run(*document, "copyCells:", cells("C1", "C2")), "");
  ASSERT_EQ(run(*document, "pasteCells:", cells("H1", "H1")), "");
  EXPECT_EQ(sparklines::sheetSparklineGroups(document->book().sheets[0]).size(), 4u);
}

TEST_F(ClipboardCommands, AnOrdinaryPasteClearsTheDestinationsObjectsAndPasteValuesKeepsThem) {
  auto document = clipDocument("doc");
  Workbook book = document->book();
  Sheet& sheet = book.sheets[0];
  sheet.setCell(9, 9, commandCell("plain"));  // J10: nothing attached
  sheet.notes = std::vector<CellNote>{annotationTestNote("B2", "gone"), annotationTestNote("E5", "stays")};
  sheet.hyperlinks = std::vector<CellHyperlink>{annotationTestLink("big", "A1", "C3"), annotationTestLink("far", "E5", "E5")};
  annotationTestSparklines(sheet, {{"B2", "D1:F1"}, {"E6", "F6:H6"}});
  document->replaceBook(book);
  ASSERT_EQ(run(*document, "copyCells:", cells("J10", "J10")), "");

  const Workbook before = document->book();
  ASSERT_EQ(run(*document, "showPasteSpecial:", cells("B2", "B2"), {{kPasteSpecialModeField, "Values"}}), "");
  EXPECT_EQ(document->book().sheets[0].notes, before.sheets[0].notes);
  EXPECT_EQ(document->book().sheets[0].hyperlinks, before.sheets[0].hyperlinks);
  EXPECT_EQ(document->book().sheets[0].sparklines, before.sheets[0].sparklines);

  ASSERT_EQ(run(*document, "pasteCells:", cells("B2", "B2")), "");
  const Sheet& after = document->book().sheets[0];
  ASSERT_EQ(after.notes->size(), 1u);
  EXPECT_EQ(after.notes->front().address, "E5");
  // The link over A1:C3 is cut around B2 into four pieces; the first keeps its id, and the
  // untouched link stays in its place.
  const std::vector<HyperlinkFields> links = annotationTestLinks(after);
  ASSERT_EQ(links.size(), 5u);
  const std::vector<std::pair<std::string, std::string>> pieces{{"A1", "C1"}, {"A2", "A2"}, {"C2", "C2"}, {"A3", "C3"}};
  for (std::size_t i = 0; i < pieces.size(); ++i)
    EXPECT_EQ(links[i].range, (MergeRange{*parseAddress(pieces[i].first), *parseAddress(pieces[i].second)})) << i;
  EXPECT_EQ(links[0].id, "big");
  EXPECT_NE(links[1].id, "big");
  EXPECT_EQ(links[4].id, "far");
  const std::vector<sparklines::SparklineGroup> groups = sparklines::sheetSparklineGroups(after);
  ASSERT_EQ(groups.size(), 1u);
  ASSERT_EQ(groups[0].lines.size(), 1u);
  EXPECT_EQ(groups[0].lines[0].location, "E6");
}

TEST_F(ClipboardCommands, ObjectsPasteIntoAnotherWorkbookButSparklinesNeedTheirData) {
  auto first = clipDocument("first");
  auto second = clipDocument("second");
  Workbook book = first->book();
  book.sheets[0].setCell(0, 0, commandCell("1"));
  book.sheets[0].notes = std::vector<CellNote>{annotationTestNote("A1", "travels")};
  book.sheets[0].hyperlinks = std::vector<CellHyperlink>{annotationTestLink("L", "A1", "A1")};
  first->replaceBook(book);
  ASSERT_EQ(run(*first, "copyCells:", cells("A1", "A1")), "");
  ASSERT_EQ(run(*second, "pasteCells:", cells("B3", "B3")), "");
  ASSERT_TRUE(second->book().sheets[0].notes);
  EXPECT_EQ(second->book().sheets[0].notes->front().address, "B3");
  EXPECT_EQ(annotationTestLinks(second->book().sheets[0]).at(0).range.start, *parseAddress("B3"));

  // A transposed paste puts the object of the first row, second column on the second row,
  // first column.
  Workbook wide = first->book();
  wide.sheets[0].notes = std::vector<CellNote>{annotationTestNote("B1", "second column")};
  first->replaceBook(wide);
  ASSERT_EQ(run(*first, "copyCells:", cells("A1", "B1")), "");
  ASSERT_EQ(run(*second, "showPasteSpecial:", cells("D1", "D1"),
                {{kPasteSpecialModeField, "Cells and formatting"}, {kPasteSpecialTransposeField, true}}),
            "");
  const std::vector<CellNote>& notes = *second->book().sheets[0].notes;
  EXPECT_EQ(notes.back().address, "D2");

  // Sparklines from another workbook are refused; Paste Values still pastes the cells.
  Workbook sparkling = first->book();
  annotationTestSparklines(sparkling.sheets[0], {{"A1", "D1:F1"}});
  first->replaceBook(sparkling);
  ASSERT_EQ(run(*first, "copyCells:", cells("A1", "A1")), "");
  const Workbook before = second->book();
  EXPECT_EQ(run(*second, "pasteCells:", cells("F1", "F1")), kPasteForeignSparklines);
  EXPECT_EQ(second->book(), before);
  EXPECT_EQ(run(*second, "showPasteSpecial:", cells("F1", "F1"), {{kPasteSpecialModeField, "Values"}}), "");
  EXPECT_EQ(stored(*second, "F1")->input, "1");
}

// Objects a sheet keeps as read stop an ordinary paste where it would carry or change them: a
// copy from a sheet that keeps notes without its file to tell which cells hold them, and a paste
// that would change the links or sparklines of a sheet keeping some as read. A paste that
// changes none of them goes through.
TEST_F(ClipboardCommands, ObjectsTheWorkbookKeepsButDoesNotModelRefuseAnOrdinaryPaste) {
  struct Case {
    const char* name;
    bool sourceNotes, destinationLinks, destinationSparklines;
    const char* refusal;
  };
  for (const Case& c : {Case{"copied", true, false, false, kPasteCopiedUnsupportedNotes},
                        Case{"destination links", false, true, false, kPasteDestinationUnsupportedAnnotations},
                        Case{"destination sparklines", false, false, true, kPasteDestinationUnsupportedSparklines}}) {
    auto document = clipDocument("doc");
    Workbook book = document->book();
    book.sheets[0].setCell(0, 0, commandCell("1"));
    book.sheets[0].setCell(0, 1, commandCell("2"));
    book.sheets.push_back(book.sheets[0]);
    book.sheets[1].id = "second";
    book.sheets[1].name = "Other";
    if (c.destinationLinks) book.sheets[0].hyperlinks = std::vector<CellHyperlink>{annotationTestLink("L", "A1", "A1")};
    if (c.destinationSparklines) annotationTestSparklines(book.sheets[0], {{"A1", "D1:F1"}});
    if (c.sourceNotes) book.sheets[0].unmodeledNotes = true;
    if (c.destinationLinks) book.sheets[1].unmodeledHyperlinks = true;
    if (c.destinationSparklines) book.sheets[1].unmodeledSparklines = true;
    document->replaceBook(book);
    ASSERT_EQ(run(*document, "copyCells:", cells("A1", "A1")), "") << c.name;
    CommandContext context = contextOf(*document, cells("B2", "B2"));
    context.sheetID = "second";
    const CommandEffect effect = CommandRegistry::shared().run("pasteCells:", context);
    ASSERT_TRUE(effect.refused()) << c.name;
    EXPECT_EQ(std::get<Refusal>(effect.change).message, c.refusal) << c.name;
    context.args = nlohmann::json{{kPasteSpecialModeField, "Values"}};
    EXPECT_FALSE(CommandRegistry::shared().run("showPasteSpecial:", context).refused()) << c.name;
    if (c.sourceNotes) continue;
    // B1 holds neither a link nor a sparkline: its paste changes nothing the sheet keeps as read.
    ASSERT_EQ(run(*document, "copyCells:", cells("B1", "B1")), "") << c.name;
    context = contextOf(*document, cells("B2", "B2"));
    context.sheetID = "second";
    EXPECT_FALSE(CommandRegistry::shared().run("pasteCells:", context).refused()) << c.name;
  }
}

TEST_F(ClipboardCommands, AForeignOrMalformedObjectListDoesNotDecode) {
  ClipboardCells payload;
  payload.grid.cells = {{commandCell("x")}};
  std::string base = *encodeClipboardCells(payload);
  ASSERT_TRUE(decodeClipboardCells(base));
  base.pop_back();  // the closing brace
  EXPECT_TRUE(decodeClipboardCells(base + R"(,"annotations":[{"row":0,"column":0}]})"));
  EXPECT_FALSE(decodeClipboardCells(base + R"(,"annotations":[{"row":0}]})"));
  EXPECT_FALSE(decodeClipboardCells(base + R"(,"sparklines":[{"row":0,"column":0}]})"));
}

// Paste and Fill Down are refused before a change that would store more cells than a workbook
// may hold (every later save would fail), with the sentence every data tool gives; a blank
// seed fills without storing empty cells.
TEST_F(ClipboardCommands, StoredCellLimitIsCheckedBeforeTheChange) {
  std::shared_ptr<TarnellDocument> document = clipDocument("doc:limit");
  Workbook book = document->book();
  Sheet& sheet = book.sheets.front();
  for (std::int64_t i = 0; i < 199'988; ++i) sheet.setCell(i % 100'000, 25 + i / 100'000, commandCell("1"));
  sheet.setCell(0, 0, commandCell("seed"));
  sheet.setCell(1, 3, commandCell("old"));
  sheet.setCell(2, 3, commandCell("old"));
  document->replaceBook(book);
  const std::size_t before = document->book().storedCellCount();
  ASSERT_EQ(before, 199'991u);

  std::string lines;
  for (int line = 0; line < 20; ++line) lines += "x\n";
  generalPasteboard().write({{kPlainTextMimeType, lines}});
  EXPECT_EQ(run(*document, "pasteCells:", cells("C1", "C1")), kStoredCellLimitSentence);
  EXPECT_EQ(document->book().storedCellCount(), before);
  EXPECT_EQ(run(*document, "fillDown:", cells("A1", "A20")), kStoredCellLimitSentence);
  EXPECT_EQ(document->book().storedCellCount(), before);
  EXPECT_FALSE(stored(*document, "A2"));

  // Up to the limit itself both go through.
  EXPECT_EQ(run(*document, "fillDown:", cells("A1", "A5")), "");
  EXPECT_EQ(document->book().storedCellCount(), before + 4);
  generalPasteboard().write({{kPlainTextMimeType, "a\nb\nc\nd\ne\n"}});
  EXPECT_EQ(run(*document, "pasteCells:", cells("C1", "C1")), "");
  EXPECT_EQ(document->book().storedCellCount(), 200'000u);

  // A blank seed stores nothing, and clears what its column held.
  EXPECT_EQ(run(*document, "fillDown:", cells("B1", "B5000")), "");
  EXPECT_EQ(document->book().storedCellCount(), 200'000u);
  EXPECT_EQ(run(*document, "fillDown:", cells("D1", "D3")), "");
  EXPECT_FALSE(stored(*document, "D2"));
  EXPECT_FALSE(stored(*document, "D3"));
  EXPECT_EQ(document->book().storedCellCount(), 199'998u);
}

}  // namespace
}  // namespace tarnell
