// Formatting through the real widgets, offscreen: the style toolbar's controls, bold on selected
// characters of the open cell editor, the formatting dialogs, and how borders and numbers that
// do not fit are painted.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "commands/CommandRegistry.h"
#include "editing/ui/CellTextEditor.h"
#include "formatting/StyleCommands.h"
#include "formatting-commands/ui/BordersDialog.h"
#include "formatting/ui/ColorWell.h"
#include "formatting-commands/ui/CustomNumberFormatDialog.h"
#include "formatting-commands/ui/EditorCharacterStyle.h"
#include "formatting-commands/ui/FormatCellsDialog.h"
#include "formatting-commands/ui/FreezeMenu.h"
#include "formatting/ui/NamedCellStylesDialog.h"
#include "formatting/ui/StyleToolbar.h"
#include "grid/ui/CellPresentation.h"
#include "grid/ui/GridView.h"
#include "platform/Alerts.h"
#include "window_test_support.h"

namespace tarnell {
namespace {

// Drives a StyleToolbar of its own, separate from the window, against a new workbook. A click on a
// control reaches perform() through the toolbar's callback and ends as a change in document, which
// the tests read back with styleAt(). Refusal messages and alerts collect in one list, alerts, in
// the order they arrive.
class FormattingWindow : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    presetSetting(QStringLiteral("hasOpenedTarnell"), true);
    launch();
    // The presenter captures this fixture, so TearDown has to put the previous one back; left in
    // place, a later alert would write into a destroyed vector.
    previousAlerts_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
    document = openNewWorkbookDocument([] { return newWorkbook(); }, false);
    window = windowOf(*document);
    ASSERT_NE(window, nullptr);
    // The window's first calculation has to be shown before a test starts to type or click.
    ASSERT_TRUE(shownCalculation(*window));
    grid = window->grid;
    grid->setFocus();
    toolbar = std::make_unique<StyleToolbar>();
    toolbar->perform = [this](const std::string& id, const nlohmann::json& args, int tag) { perform(id, args, tag); };
    toolbar->beep = [this] { ++beeps; };
  }
  void TearDown() override {
    // The toolbar goes first, while the document, the window and the grid that its callbacks reach
    // through this fixture still exist.
    toolbar.reset();
    setAlertPresenter(previousAlerts_);
    WindowTest::TearDown();
  }

  // What the window does with a formatting command: the open editor takes a character command
  // for its selected characters; otherwise the edit ends and the command's proposal is
  // committed as one undo step.
  void perform(const std::string& id, const nlohmann::json& args, int tag = 0) {
    // Three conditions in order: an editor is open, the command is one for characters, and the
    // editor accepts it. With a bare caret the editor declines, and the command goes on to the
    // whole selection below.
    if (grid->editor() && isCharacterCommand(id) && offerCharacterCommandToEditor(*grid->editor(), id, args)) return;
    // Ending the edit comes before the workbook is copied, so the command sees the text just
    // typed. If the edit cannot end, the command is dropped and nothing changes.
    if (!grid->finishCellEditing(true)) return;
    CommandContext context;
    // The command works on a constant copy and returns its proposal; the document changes only
    // through the two calls at the end.
    context.book = std::make_shared<const Workbook>(document->book());
    context.sheetID = window->sheetID;
    context.selection = window->selection;
    context.areas = {window->selection};
    context.args = args;
    context.tag = tag;
    // The change holds one alternative at a time, so at most one of the three branches acts: a
    // refusal leaves the document alone, a batch changes cells of the one sheet, and a workbook
    // replaces the whole book.
    CommandEffect effect = CommandRegistry::shared().run(id, context);
    if (const Refusal* refusal = std::get_if<Refusal>(&effect.change)) alerts.push_back(refusal->message);
    if (const CellChangeBatch* batch = std::get_if<CellChangeBatch>(&effect.change)) {
      document->applyCellChanges(context.sheetID, *batch, effect.undoName);
    }
    if (const Workbook* book = std::get_if<Workbook>(&effect.change)) document->commitWorkbookEdit(*book, effect.undoName);
  }
  // Without a second address the selection is the one cell. The parsed address is dereferenced
  // unchecked, so callers must pass well-formed ones.
  void select(const char* from, const char* to = nullptr) {
    const Address a = *parseAddress(from);
    window->setSelection(Selection{a, to ? *parseAddress(to) : a});
  }
  CellStyle styleAt(const char* at) const {
    // Parsed addresses count from zero: B2 becomes row 1, column 1. The style is read from the
    // first sheet, whatever the window shows.
    const Address a = *parseAddress(at);
    return document->book().sheets[0].cellAt(a.row, a.col).style();
  }
  // One key at a time, each to where the keyboard would send it: the open editor, else the grid.
  void typeKeys(const QString& text) {
    // The target is chosen again for each character because the first key, sent to the grid, opens
    // the editor and the rest must go there.
    for (const QChar c : text) QTest::keyClicks(grid->editor() ? static_cast<QWidget*>(grid->editor()) : grid, QString(c));
  }
  void enterSize(const QString& text) {
    // Setting the text alone applies nothing; the Return key submits it. The old text is replaced,
    // so a refused entry does not leak into the next one.
    toolbar->size->setText(text);
    QTest::keyClick(toolbar->size, Qt::Key_Return);
  }

  std::shared_ptr<TarnellDocument> document;
  // Both pointers are looked up from the document in SetUp and are not deleted here.
  SheetWindowController* window = nullptr;
  GridView* grid = nullptr;
  std::unique_ptr<StyleToolbar> toolbar;
  std::vector<std::string> alerts;
  int beeps = 0;

 private:
  AlertPresenter previousAlerts_;
};

TEST_F(FormattingWindow, EachToolbarControlChangesTheSelectedCellsAndShowsTheActiveCell) {
  select("A1", "B2");
  QTest::mouseClick(toolbar->italic, Qt::LeftButton);
  EXPECT_EQ(styleAt("B2").italic, true);
  EXPECT_EQ(document->undoManager().undoActionName(), "Italic");
  QTest::mouseClick(toolbar->underline, Qt::LeftButton);
  EXPECT_EQ(styleAt("A2").underline, "single");
  QTest::mouseClick(toolbar->wrap, Qt::LeftButton);
  EXPECT_EQ(styleAt("A1").wrapText, true);
  // Button 1 of either alignment group is the centre one.
  QTest::mouseClick(toolbar->horizontal->button(1), Qt::LeftButton);
  EXPECT_EQ(styleAt("B1").horizontal, "center");
  QTest::mouseClick(toolbar->vertical->button(1), Qt::LeftButton);
  EXPECT_EQ(styleAt("B1").vertical, "center");
  // The replaced chooser answers at once, so no colour dialog opens and waits. The three channels
  // come back as hex pairs: 80, 40, FF.
  toolbar->foreground->chooseColor = [](const QColor&) -> std::optional<QColor> { return QColor(0x80, 0x40, 0xFF); };
  QTest::mouseClick(toolbar->foreground, Qt::LeftButton);
  EXPECT_EQ(styleAt("A1").foreground, "#8040FF");
  toolbar->background->chooseColor = [](const QColor&) -> std::optional<QColor> {
    // 1.2 is cut to 1 and gives FF, 0.5 gives 80, and -0.1 is raised to 0 and gives 00, hence
    // #FF8000.
    return QColor::fromRgbF(1.2f, 0.5f, -0.1f);  // beyond sRGB: clamped
  };
  QTest::mouseClick(toolbar->background, Qt::LeftButton);
  EXPECT_EQ(styleAt("A1").fill, "#FF8000");
  // As with the size, the text is only a draft until Return is pressed in the combo box's line
  // edit.
  toolbar->family->setCurrentText(QStringLiteral("Liberation Serif"));
  QTest::keyClick(toolbar->family->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(styleAt("B2").fontName, "Liberation Serif");

  enterSize(QStringLiteral("12.5"));
  EXPECT_EQ(styleAt("B2").fontSize, 12.5);
  // Taken after the accepted 12.5, so the comparison below shows that none of the refused sizes
  // added an undo step.
  const std::size_t steps = document->undoManager().undoCount();
  for (const char* refused : {"410", " 12", "0x10", "abc", ""}) enterSize(QString::fromUtf8(refused));
  // One beep for each of the five refused texts. The count runs from SetUp, so it also shows that
  // the accepted changes above made no beep.
  EXPECT_EQ(beeps, 5);
  EXPECT_EQ(document->undoManager().undoCount(), steps);
  EXPECT_EQ(styleAt("B2").fontSize, 12.5);

  // The toolbar shows the active cell after a selection change.
  select("D4");
  // This toolbar is not wired to the window's selection, so the test hands it the style itself. D4
  // lies outside A1:B2 and has no formatting, which must clear the buttons left checked.
  toolbar->showStyle(styleAt("D4"));
  EXPECT_FALSE(toolbar->italic->isChecked());
  EXPECT_FALSE(toolbar->horizontal->button(1)->isChecked());
  select("B2");
  toolbar->showStyle(styleAt("B2"));
  EXPECT_TRUE(toolbar->italic->isChecked());
  EXPECT_TRUE(toolbar->wrap->isChecked());
  EXPECT_TRUE(toolbar->horizontal->button(1)->isChecked());
  EXPECT_EQ(toolbar->size->text(), QStringLiteral("12.5"));
}

TEST_F(FormattingWindow, BoldStylesTheSelectedCharactersOfTheEditorUntilReturnCommitsThem) {
  select("A1");
  typeKeys(QStringLiteral("Hello"));
  ASSERT_NE(grid->editor(), nullptr);
  QTextCursor cursor = grid->editor()->textCursor();
  cursor.setPosition(1);
  // Keeping the anchor at 1 while the caret moves to 4 selects characters 1 to 3 of "Hello", which
  // splits it into the runs "H", "ell" and "o".
  cursor.setPosition(4, QTextCursor::KeepAnchor);
  grid->editor()->setTextCursor(cursor);
  // Counted while the edit is still open, so the typed text is not in it yet.
  const std::size_t steps = document->undoManager().undoCount();
  perform("toggleBold:", nlohmann::json::object());
  ASSERT_NE(grid->editor(), nullptr) << "the editor stays open";
  EXPECT_EQ(document->undoManager().undoCount(), steps);
  ASSERT_TRUE(grid->editor()->draftCell().richRuns());
  const std::vector<RichRun> styled = *grid->editor()->draftCell().richRuns();
  ASSERT_EQ(styled.size(), 3u);
  EXPECT_EQ(styled[1].text, "ell");
  EXPECT_TRUE(styled[1].styleBox->bold);
  EXPECT_FALSE(styled[0].styleBox->bold);
  EXPECT_TRUE(grid->editor()->styleAtSelection().bold);
  // The editor's own undo and redo.
  QTest::keyClick(grid->editor(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(grid->editor()->toPlainText(), QStringLiteral("Hello"));
  // Undo may leave no runs at all or one run over the whole text; both mean that the characters
  // share one style again.
  ASSERT_TRUE(grid->editor()->draftCell().richRuns().has_value() == false ||
              grid->editor()->draftCell().richRuns()->size() == 1);
  QTest::keyClick(grid->editor(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(grid->editor()->draftCell().richRuns());
  EXPECT_EQ(grid->editor()->draftCell().richRuns()->size(), 3u);
  // Return commits text and runs as one document step.
  QTest::keyClick(grid->editor(), Qt::Key_Return);
  EXPECT_EQ(grid->editor(), nullptr);
  // One step covers the text, its runs and the bolding done while the editor was open, so a single
  // undo takes back the whole edit.
  EXPECT_EQ(document->undoManager().undoCount(), steps + 1);
  const Cell stored = document->book().sheets[0].cellAt(0, 0);
  EXPECT_EQ(stored.input, "Hello");
  ASSERT_TRUE(stored.richRuns());
  EXPECT_EQ((*stored.richRuns())[1].text, "ell");
  EXPECT_TRUE((*stored.richRuns())[1].styleBox->bold);
  // Bold belongs to the middle run alone; the cell's own style must not pick it up.
  EXPECT_FALSE(stored.style().bold);

  // With only a caret, Bold commits the typed text and bolds the whole cell.
  select("A2");
  typeKeys(QStringLiteral("plain"));
  ASSERT_NE(grid->editor(), nullptr);
  // Nothing is selected in the editor, so it declines the command, perform() commits "plain" and
  // Bold then runs on A2.
  perform("toggleBold:", nlohmann::json::object());
  EXPECT_EQ(grid->editor(), nullptr);
  EXPECT_EQ(document->book().sheets[0].cellAt(1, 0).input, "plain");
  EXPECT_TRUE(styleAt("A2").bold);
}

TEST_F(FormattingWindow, FormattingDialogsAnswerTheirCommands) {
  select("A1", "C3");
  // The dialogs in this test are never shown: their fields are set directly and answers() supplies
  // the arguments that perform() passes to the command.
  FormatCellsDialog format(QColor(0x24, 0x39, 0x31));
  EXPECT_EQ(format.numberFormat->currentText(), QStringLiteral("Keep number format"));
  // Entries are found by label. A label that is gone gives index -1, which clears the choice, and
  // the style checks below then fail.
  format.numberFormat->setCurrentIndex(format.numberFormat->findText(QStringLiteral("Percent \u00B7 12.3%")));
  format.borders->setCurrentIndex(format.borders->findText(QStringLiteral("All borders")));
  format.lineStyle->setCurrentIndex(format.lineStyle->findText(QStringLiteral("double")));
  format.borderColor->chooseColor = [](const QColor&) -> std::optional<QColor> { return QColor(0x10, 0x20, 0x30); };
  QTest::mouseClick(format.borderColor, Qt::LeftButton);
  // Vertical characters are stored as the rotation value 255, not as an angle.
  format.rotation->setCurrentIndex(format.rotation->findText(QStringLiteral("Vertical characters")));
  perform("formatCells:", format.answers());
  EXPECT_EQ(styleAt("B2").numberCode, "0.0%");
  EXPECT_EQ(styleAt("B2").textRotation, 255);
  const BorderEdge edge{"double", "#102030"};
  // C3 is the corner of the selection, yet it has all four edges: "All borders" also draws the
  // lines between cells, in the chosen style and colour.
  EXPECT_EQ(styleAt("C3").borders, (CellBorders{edge, edge, edge, edge}));

  // D1 lies outside the formatted A1:C3, so the dialog starts from General.
  CustomNumberFormatDialog custom(styleAt("D1").numberCode);
  EXPECT_EQ(custom.code->text(), QStringLiteral("General"));
  // Five sections, one more than a format may have. The refusal comes back as a message, not as a
  // change.
  custom.code->setText(QStringLiteral("0;0;0;@;0"));
  perform("customNumberFormat:", custom.answers());
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts.back(), "Use one to four Excel format sections, up to 1,024 bytes.");

  // An empty list of styles shows a placeholder entry in place of a name.
  NamedCellStylesDialog none({});
  EXPECT_EQ(none.saved->currentText(), QStringLiteral("No saved styles"));
  none.name->setText(QStringLiteral("Framed"));
  // The answers depend on the button pressed, so its title is passed in. The current style is that
  // of the selection still standing from the start, A1:C3.
  perform("namedCellStyles:", none.answers("Save Current"));
  ASSERT_TRUE(document->book().cellStyles);
  EXPECT_EQ(document->book().cellStyles->back().name, "Framed");

  select("E1", "F2");
  BordersDialog borders;
  borders.edges[0]->setChecked(true);  // Left edge
  borders.edges[5]->setChecked(true);  // Inside horizontal
  perform("detailedBorders:", borders.answers());
  // The left edge applies to the outline of E1:F2, so E1 in the first column has it and F1 does
  // not.
  EXPECT_TRUE(styleAt("E1").borders->left);
  EXPECT_FALSE(styleAt("F1").borders->left);
  // The inside horizontal line runs between rows 1 and 2 and is stored as the bottom of F1. The
  // bottom of F2 is on the outline and stays empty.
  EXPECT_TRUE(styleAt("F1").borders->bottom);
  EXPECT_FALSE(styleAt("F2").borders->bottom);
}

TEST_F(FormattingWindow, TheFreezeMenuHasFiveEntriesAndFreezesAtTheSelection) {
  std::vector<std::string> sent;
  FreezeMenu menu([&](const std::string& id) {
    sent.push_back(id);
    // Each id is recorded before the lookup, so the list at the end is complete even for an id the
    // registry does not hold, which is not run.
    if (CommandRegistry::shared().contains(id)) perform(id, nlohmann::json::object());
  });
  QStringList titles;
  for (QAction* action : menu.actions()) titles << action->text();
  EXPECT_EQ(titles, (QStringList{QStringLiteral("Freeze First Row"), QStringLiteral("Freeze Above and Left of Active Cell"),
                                 QStringLiteral("Freeze Through Selected Rows"), QStringLiteral("Freeze Through Selected Columns"),
                                 QStringLiteral("Unfreeze Panes")}));
  select("C5");
  menu.actions()[1]->trigger();
  // The panes split before the active cell: C5 has four rows above it and two columns, A and B, to
  // its left.
  EXPECT_EQ(document->book().sheets[0].frozenRowCount, 4);
  EXPECT_EQ(document->book().sheets[0].frozenColumnCount, 2);
  select("B2", "B7");
  menu.actions()[2]->trigger();
  // The frozen part runs from the top of the sheet through the last selected row, so B2:B7 gives 7
  // and not the 6 rows selected.
  EXPECT_EQ(document->book().sheets[0].frozenRowCount, 7);
  select("A1", "D1");
  menu.actions()[3]->trigger();
  EXPECT_EQ(document->book().sheets[0].frozenColumnCount, 4);
  EXPECT_EQ(document->undoManager().undoActionName(), "Freeze Panes");
  menu.actions()[0]->trigger();
  menu.actions()[4]->trigger();
  // The ids follow the order of the triggers, entries 1, 2, 3, 0 and 4, not the order of the menu.
  EXPECT_EQ(sent, (std::vector<std::string>{"freezeAtSelection:", "freezeSelectedRows:", "freezeSelectedColumns:",
                                            "toggleFreeze:", "unfreeze:"}));
}

// The painter's brush belongs to the process: Copy Formatting in one workbook's window, Paint
// Formatting in another's, each through its window's command runner.
TEST_F(FormattingWindow, CopyFormattingInOneWindowPaintsInAnother) {
  select("B2");
  perform("toggleBold:", {{"value", true}});
  perform("fillChanged:", nlohmann::json::object(), 2);
  ASSERT_TRUE(styleAt("B2").bold);
  // The window's own perform is used from here on, not the fixture's, since the brush has to pass
  // between two windows.
  window->perform("copyFormatting:");
  const std::shared_ptr<TarnellDocument> second = openNewWorkbookDocument([] { return newWorkbook(); }, false);
  SheetWindowController* other = windowOf(*second);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(other, window);
  // A single formatted cell is painted over a block of four; the loop checks two opposite corners.
  other->setSelection(Selection{*parseAddress("C3"), *parseAddress("D4")});
  other->perform("paintFormatting:");
  for (const char* at : {"C3", "D4"}) {
    const Address a = *parseAddress(at);
    const CellStyle painted = second->book().sheets[0].cellAt(a.row, a.col).style();
    EXPECT_TRUE(painted.bold) << at;
    // Compared with the source cell, so the test does not depend on which colour the tag stands
    // for.
    EXPECT_EQ(painted.fill, styleAt("B2").fill) << at;
  }
  EXPECT_EQ(second->undoManager().undoActionName(), "Format Painter");
  // A1 is outside the painted block and must stay as it was.
  EXPECT_FALSE(second->book().sheets[0].cellAt(0, 0).style().bold);
}

// Stacked text (rotation 255) typed into a tall cell: the editor shows one character per line
// (a letter with a combining mark and an emoji with its skin tone each stay one line), placed
// left, centred or right by the cell's alignment, at the bottom of the cell by default; Return
// stores the text as typed.
TEST_F(FormattingWindow, StackedTextShowsOneCharacterPerLineInTheEditor) {
  struct Case {
    std::optional<std::string> horizontal;
    int place;  // 0 left, 1 centre, 2 right
  };
  // The first case has no alignment of its own and expects the centre, the same place as an
  // explicit "center".
  for (const Case& c : std::vector<Case>{{std::nullopt, 1}, {"left", 0}, {"center", 1}, {"right", 2}}) {
    SCOPED_TRACE(c.place);
    // Each round edits a copy of the book and commits it. The new cell has a style but no text, so
    // what the previous round stored in B2 is gone before typing starts.
    Workbook book = document->book();
    CellStyle style;
    style.textRotation = 255;
    style.horizontal = c.horizontal;
    Cell cell;
    cell.setStyle(style);
    book.sheets[0].setCell(1, 1, cell);
    // Heights are keyed by the row's zero-based index as text, so "1" is the row of B2. At 160 it
    // leaves room below or above the four lines.
    book.sheets[0].heights = IndexMap<double>{{"1", 160.0}};
    ASSERT_TRUE(document->commitWorkbookEdit(book, "Style"));
    select("B2");
    typeKeys(QStringLiteral("A"));
    CellTextEditor* editor = grid->editor();
    ASSERT_NE(editor, nullptr);
    // What an input method sends: a combining mark, an emoji with its skin tone.
    editor->insertPlainText(QStringLiteral("e\u0301\U0001F44D\U0001F3FDx"));
    ASSERT_TRUE(editor->stacked());
    const QTextLayout* layout = editor->document()->begin().layout();
    ASSERT_NE(layout, nullptr);
    QStringList lines;
    for (int i = 0; i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      // Start and length count UTF-16 units, so the emoji with its skin tone is one line of four
      // units.
      lines << editor->document()->begin().text().mid(line.textStart(), line.textLength());
      // The room left beside a line: the viewport less both margins and the line's width, rounded
      // up plus a quarter and at least 1. With a width of 100, margins of 4 and a line of 9.3,
      // 81.75 stays free, and a centred line starts at 4 + 40.875.
      const double free = editor->viewport()->width() - 2 * editor->document()->documentMargin() -
                          std::max(std::ceil(line.naturalTextWidth()) + 0.25, 1.0);
      const double expected = editor->document()->documentMargin() + (c.place == 0 ? 0 : c.place == 1 ? free / 2 : free);
      EXPECT_NEAR(line.x(), expected, 0.5) << i;
    }
    EXPECT_EQ(lines, (QStringList{QStringLiteral("A"), QStringLiteral("e\u0301"), QStringLiteral("\U0001F44D\U0001F3FD"),
                                  QStringLiteral("x")}));
    // At the bottom: the column of lines ends at the editor's foot.
    EXPECT_GT(editor->textTop(), editor->height() / 3);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(grid->editor(), nullptr);
    // The stacking is display only: the stored text has no line breaks between the characters.
    EXPECT_EQ(document->book().sheets[0].cellAt(1, 1).input, "Ae\u0301\U0001F44D\U0001F3FDx");
  }
}

// The editor places its text as the cell does: top, middle, bottom, and by default the middle
// for a style made here and the bottom for one read from a file.
TEST(FormattingEditor, TextSitsAtTheTopMiddleOrBottomOfATallCell) {
  struct Case {
    std::optional<std::string> vertical;
    // Empty for a style made here; a number marks one read from a file. It matters only in the
    // last two cases, where no vertical alignment is set and the expected place differs.
    std::optional<std::int64_t> source;
    int expected;  // 0 top, 1 middle, 2 bottom
  };
  for (const Case& c : std::vector<Case>{{"top", std::nullopt, 0}, {"center", std::nullopt, 1}, {"bottom", std::nullopt, 2},
                                         {std::nullopt, std::nullopt, 1}, {std::nullopt, 3, 2}}) {
    CellStyle style;
    style.vertical = c.vertical;
    style.sourceStyleID = c.source;
    Cell cell;
    cell.setStyle(style);
    // Declared before the editor, so the editor is destroyed first and detaches itself; in the
    // other order the host would delete a child that lives on the stack.
    QWidget host;
    CellTextEditor editor(&host, cell, false, false, false);
    editor.resize(200, 120);
    editor.setFirstText("x");
    // Called after the size and the text are set, since the place depends on both.
    editor.placeTextVertically();
    // The height left over by one line of text and both margins. With a line of 16 and margins of
    // 4 that is 96, so the middle starts at 48 and the bottom at 96.
    const int free = 120 - static_cast<int>(QFontMetricsF(editor.font()).lineSpacing() + 2 * editor.document()->documentMargin());
    SCOPED_TRACE(c.expected);
    const int expectedTop = c.expected == 0 ? 0 : c.expected == 1 ? free / 2 : free;
    EXPECT_NEAR(editor.textTop(), expectedTop, 1);
  }
}

// A narrow cell painted into an image: every border edge shows on its own side, and a number
// too wide for the cell shows as "#" signs.
TEST(FormattingPaint, BordersOnEveryEdgeAndHashesForANumberThatDoesNotFit) {
  for (const char* line : {"thin", "dashed", "double", "hair", "medium"}) {
    SCOPED_TRACE(line);
    CellStyle style;
    const BorderEdge edge{line, "#000000"};
    style.borders = CellBorders{edge, edge, edge, edge};
    Cell cell;
    cell.setStyle(style);
    // The value is blank, so any dark pixel found later comes from a border and not from text.
    const CellPresentation presentation =
        makeCellPresentation(cell, Value::blank(), ConditionalPaint{}, std::string_view(), QSizeF(40, 20));
    // The cell takes 40 by 20 pixels at (10, 10), that is columns 10 to 49 and rows 10 to 29, with
    // white around it on all sides.
    QImage image(60, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
      // The inner block ends the painter before the pixels are read.
      QPainter painter(&image);
      drawCellPresentation(painter, presentation, false, false, nullptr, QRectF(10, 10, 40, 20));
      // The neighbours below and to the right are painted afterwards, as the grid does.
      painter.fillRect(QRectF(10, 30, 40, 10), Qt::white);
      // A right or bottom edge drawn outside the cell would be wiped out by these fills, so the
      // checks below demand that both lie within it.
      painter.fillRect(QRectF(50, 10, 10, 20), Qt::white);
    }
    // Counts the dark pixels along one row or column, starting and stopping 4 pixels short of the
    // cell's corners. The callers ask for more than none, not for a full line, because a dashed
    // edge has gaps.
    const auto darkAlong = [&image](bool horizontal, int fixed) {
      int dark = 0;
      // Clear of the corners, where the crossing edges lie.
      for (int i = 14; i < (horizontal ? 46 : 26); ++i) {
        const QColor pixel = horizontal ? image.pixelColor(i, fixed) : image.pixelColor(fixed, i);
        if (pixel.lightness() < 160) ++dark;
      }
      return dark;
    };
    EXPECT_GT(darkAlong(true, 29), 0) << "bottom";
    EXPECT_GT(darkAlong(false, 49), 0) << "right";
    EXPECT_GT(darkAlong(true, 10), 0) << "top";
    EXPECT_GT(darkAlong(false, 10), 0) << "left";
    // The view makes this a comparison of characters; two plain pointers would compare addresses.
    if (std::string_view(line) == "double") {
      // Two lines with a gap between them, inside the cell.
      EXPECT_GT(darkAlong(true, 27), 0);
      // Rows 29 and 27 carry the two lines, and row 28 between them must stay light.
      EXPECT_EQ(darkAlong(true, 28), 0);
    }
  }
  Cell number;
  number.input = "26362.665";
  const CellPresentation narrow =
      makeCellPresentation(number, Value::number(26362.665), ConditionalPaint{}, std::string_view("26362.665"), QSizeF(30, 20));
  ASSERT_TRUE(narrow.text);
  // Needed for the next check, which an empty text would pass with zero signs out of zero
  // characters.
  EXPECT_FALSE(narrow.text->text().isEmpty());
  EXPECT_EQ(narrow.text->text().count(QLatin1Char('#')), narrow.text->text().size());
  // The same number with room to spare shows in full, so the signs above come from the width and
  // not from the value.
  const CellPresentation wide =
      makeCellPresentation(number, Value::number(26362.665), ConditionalPaint{}, std::string_view("26362.665"), QSizeF(200, 20));
  EXPECT_EQ(wide.text->text(), QStringLiteral("26362.665"));
}

}  // namespace
}  // namespace tarnell
