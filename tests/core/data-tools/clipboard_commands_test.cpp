// Copy, cut and paste through the command registry and the document's commit, on the
// in-memory pasteboard: two documents in one process, text from other programs, and the
// cut's refusals.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/CommandRegistry.h"
#include "document/CommandCommit.h"
#include "data-tools/ClipboardCommands.h"
#include "data-tools/ClipboardPayload.h"
#include "data-tools/PasteCells.h"
#include "document/TarnellDocument.h"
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

class ClipboardCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
    setGeneralPasteboard(nullptr);
  }
  void TearDown() override {
    setAlertPresenter(previous_);
    setGeneralPasteboard(nullptr);
  }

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
      if (!document.applyCellChanges(context.sheetID, *batch, effect.undoName.empty() ? command->undoName : effect.undoName))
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

  std::vector<std::string> alerts;
  CommandEffect lastEffect;

 private:
  AlertPresenter previous_;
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
  EXPECT_EQ(text, std::optional<std::string>("4.0"));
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
  EXPECT_EQ(stored(*document, "E2")->errorCode, std::optional<std::string>("#REF!"));
  EXPECT_EQ(stored(*document, "F2")->input, "4.0");     // B2 (=A1) lands at F2 transposed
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
  EXPECT_EQ(run(*document, "cutCells:", cells("B2", "B2"), {}, {cells("B2", "B2"), cells("E5", "E5")}),
            "Copy Values instead of cutting a shared, legacy-array, or partial spill range.");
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

}  // namespace
}  // namespace tarnell
