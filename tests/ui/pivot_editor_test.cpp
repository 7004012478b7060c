// The pivot editor on its real widgets: Apply & Refresh hands its answers to the create
// command, whose workbook is one undo step; a definition the check refuses stays in the panel.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QTimer>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "calculation/FormulaEngine.h"
#include "commands/CommandRegistry.h"
#include "document/TarnellDocument.h"
#include "model/PivotChecks.h"
#include "pivot/PivotEditing.h"
#include "pivot/PivotSource.h"
#include "pivot/ui/PivotEditorPanel.h"
#include "pivot/ui/PivotFilterSheet.h"
#include "pivot/ui/PivotItemChooser.h"
#include "modal_answers.h"
#include "pivot_orders_book.h"
#include "window_wait.h"

namespace tarnell {
namespace {

// A header row and three records in A1:C4. North has 10 in Q1 and 6 in Q2, South has 5 in Q1, so
// North's Q1 cell in a pivot by region and quarter is 10. The sheet's id is fixed to "data"
// because the create command is later told its sheet by that id.
Workbook editorBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  sheet.id = "data";
  const char* rows[][3] = {{"Region", "Quarter", "Amount"}, {"North", "Q1", "10"}, {"South", "Q1", "5"},
                           {"North", "Q2", "6"}};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) {
      Cell cell;
      cell.input = rows[r][c];
      sheet.setCell(r, c, cell);
    }
  }
  return book;
}

// The starting point of an editor: the workbook, the source read into a cache, and the layout
// proposed for it. The book is filled by its member initializer, so it is ready when the
// constructor's body reads it.
struct EditorFixture {
  Workbook book = editorBook();
  PivotCacheSnapshot cache;
  WorkbookPivot first;

  EditorFixture() {
    // The engine takes the workbook through a callback and has to calculate before the source is
    // read through it. It lives just for this constructor; the tests use the cache.
    FormulaEngine engine([this] { return book; });
    engine.calculateNow();
    cache = *readPivotSource("'Sheet 1'!A1:C4", 0, book, engine);
    // Address{0, 5} counts from zero, so the pivot's top left cell is F1.
    first = firstPivotLayout(newPivotDefinition(book, "'Sheet 1'!A1:C4", Address{0, 5}), cache);
  }
};

// Runs the whole path: the panel's answers go into the create command, the workbook it proposes is
// committed to a document, and a single undo takes it back.
TEST(PivotEditor, ApplyAndRefreshWritesTheOutputAsOneUndoStep) {
  EditorFixture fixture;
  PivotEditorPanel panel(fixture.first, fixture.cache, QStringLiteral("Sheet 1"));
  panel.show();
  EXPECT_EQ(panel.windowTitle(), QStringLiteral("Create Pivot Table"));
  EXPECT_EQ(panel.rowPopup(0)->currentText(), QStringLiteral("Region"));
  EXPECT_EQ(panel.valuePopup(0)->currentText(), QStringLiteral("Amount"));
  EXPECT_EQ(panel.filterSummary()->text(), QStringLiteral("No filters"));
  // Entry 0 stands for no field, so entry 2 is the source's field 1. That is the index expected in
  // the pivot's columns below.
  panel.columnPopup(0)->setCurrentIndex(2);  // Quarter
  // The caption starts out filled, so it is emptied first; otherwise the typed text would be added
  // to it.
  panel.captionField(0)->clear();
  QTest::keyClicks(panel.captionField(0), QStringLiteral("Total"));
  nlohmann::json handed;
  panel.onApply = [&handed](const nlohmann::json& answers) { handed = answers; };
  QTest::mouseClick(panel.applyButton(), Qt::LeftButton);
  // When the panel refuses its definition onApply is not called and the answers stay null, so the
  // failure prints the panel's own message.
  ASSERT_FALSE(handed.is_null()) << panel.message()->text().toStdString();

  auto document = std::make_shared<TarnellDocument>();
  document->replaceBook(fixture.book);
  document->setSavedSnapshot(document->book());
  // The source and the placement are set here on top of the panel's answers. F1 on the current
  // sheet matches the address the fixture's layout was made with.
  handed["Source"] = fixture.first.source;
  handed["Place on a new worksheet"] = false;
  handed["Cell on current sheet"] = "F1";
  handed["button"] = "Choose Fields";
  CommandContext context;
  context.book = std::make_shared<const Workbook>(document->book());
  context.sheetID = "data";
  context.args = handed;
  // The command works on a const copy of the workbook and returns its result as a proposal. The
  // document stays as it is until the commit below.
  CommandEffect effect = settleCommandJob(CommandRegistry::shared().run("createPivot:", context), document->book(), "data");
  // The change holds either a workbook or a refusal. A null pointer here means the command did not
  // propose a workbook, and the refusal's message is read just in that case.
  const Workbook* proposed = std::get_if<Workbook>(&effect.change);
  ASSERT_NE(proposed, nullptr) << std::get<Refusal>(effect.change).message;
  ASSERT_TRUE(document->commitWorkbookEdit(*proposed, CommandRegistry::shared().find("createPivot:")->undoName));
  const Sheet& sheet = document->book().sheets[0];
  ASSERT_TRUE(sheet.pivots);
  EXPECT_EQ(sheet.pivots->front().measures[0].name, "Total");
  EXPECT_EQ(sheet.pivots->front().columns, std::vector<std::int64_t>{1});
  // Text items are written with a leading apostrophe and numbers without one. Row 0 holds the
  // headers in F1 and G1, row 1 holds North with its Q1 sum of 10.
  EXPECT_EQ(sheet.cellAt(0, 5).input, "'Region");  // one header row beside the column items
  EXPECT_EQ(sheet.cellAt(0, 6).input, "'Q1");
  EXPECT_EQ(sheet.cellAt(1, 5).input, "'North");
  EXPECT_EQ(sheet.cellAt(1, 6).input, "10.0");
  // One undo must remove both the pivot's definition and the cells it wrote, which shows that they
  // were committed as one step.
  EXPECT_TRUE(document->undo());
  EXPECT_FALSE(document->book().sheets[0].pivots);
  EXPECT_EQ(document->book().sheets[0].cellAt(1, 5).input, "");
}

// Steps the popup with the arrow keys until it shows `text`.
void chooseWithKeys(QComboBox* popup, const QString& text) {
  // findText gives -1 for a missing entry, so a wrong name fails here before any key is sent.
  const int target = popup->findText(text);
  ASSERT_GE(target, 0) << text.toStdString();
  popup->setFocus();
  // The steps are limited to the number of entries, so a popup that ignores the keys ends the loop
  // and fails the check below instead of hanging. Entries passed on the way become current too, as
  // they do for a person using the arrow keys.
  for (int step = 0; step < popup->count() && popup->currentIndex() != target; ++step)
    QTest::keyClick(popup, popup->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
  ASSERT_EQ(popup->currentIndex(), target);
}

// A caption the editor filled follows the value row's field and aggregation; one the person
// typed stays; Apply hands over the caption shown (an empty one becomes the automatic caption).
TEST(PivotEditor, AFilledCaptionFollowsTheFieldAndAggregationATypedOneStays) {
  // For a field or an aggregation the text names the popup entry to choose; for a typed step it is
  // the new caption.
  struct Step {
    enum class Kind { field, aggregation, typed } kind;
    QString text;
  };
  using K = Step::Kind;
  // The caption in the field after the steps is kept apart from the name the measure gets on
  // Apply. They differ where the caption is left empty: choosing None and then Sales shows "", yet
  // the measure is named "Sum of Sales".
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string shown;
    std::string applied;
  };
  const std::vector<Case> cases = {
      {"another field", {{K::field, "Sales"}}, "Sum of Sales", "Sum of Sales"},
      {"another field, then aggregation",
       {{K::field, "Sales"}, {K::aggregation, "Average"}},
       "Average of Sales",
       "Average of Sales"},
      {"aggregation, then field", {{K::aggregation, "Maximum"}, {K::field, "Sales"}}, "Maximum of Sales", "Maximum of Sales"},
      {"typed, then field and aggregation",
       {{K::typed, "Revenue"}, {K::field, "Sales"}, {K::aggregation, "Minimum"}},
       "Revenue",
       "Revenue"},
      {"None, then a field", {{K::field, "None"}, {K::field, "Sales"}}, "", "Sum of Sales"},
      {"typed back to the filled caption", {{K::typed, "Sum of OrderDate"}, {K::field, "Sales"}}, "Sum of Sales",
       "Sum of Sales"},
  };
  const Workbook book = pivotOrdersBook();
  FormulaEngine engine([book] { return book; });
  engine.calculateNow();
  const PivotCacheSnapshot cache = *readPivotSource("'Sheet 1'!A1:C5", 0, book, engine);
  const WorkbookPivot first = firstPivotLayout(newPivotDefinition(book, "'Sheet 1'!A1:C5", Address{0, 5}), cache);
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    // A new panel for each case keeps a caption typed in one from affecting the next.
    PivotEditorPanel panel(first, cache, QStringLiteral("Sheet 1"));
    panel.show();
    ASSERT_EQ(panel.valuePopup(0)->currentText(), QStringLiteral("OrderDate"));
    ASSERT_EQ(panel.captionField(0)->text(), QStringLiteral("Sum of OrderDate"));
    for (const Step& step : each.steps) {
      if (step.kind == K::field) {
        // A failed ASSERT in the helper returns from the helper alone; this wrapper ends the test
        // as well.
        ASSERT_NO_FATAL_FAILURE(chooseWithKeys(panel.valuePopup(0), step.text));
      } else if (step.kind == K::aggregation) {
        ASSERT_NO_FATAL_FAILURE(chooseWithKeys(panel.aggregationPopup(0), step.text));
      } else {
        panel.captionField(0)->setFocus();
        // The old caption is selected and erased with keys because QLineEdit emits textEdited for
        // a person's edits but not for setText.
        QTest::keyClick(panel.captionField(0), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(panel.captionField(0), Qt::Key_Backspace);
        QTest::keyClicks(panel.captionField(0), step.text);
      }
    }
    EXPECT_EQ(panel.captionField(0)->text().toStdString(), each.shown);
    nlohmann::json handed;
    panel.onApply = [&handed](const nlohmann::json& answers) { handed = answers; };
    QTest::mouseClick(panel.applyButton(), Qt::LeftButton);
    ASSERT_FALSE(handed.is_null()) << panel.message()->text().toStdString();
    Outcome<WorkbookPivot> edited = applyPivotEditorAnswers(first, cache, handed);
    ASSERT_TRUE(edited) << edited.error().message;
    ASSERT_EQ(edited->measures.size(), 1u);
    // In each case the last field chosen is Sales, the source's third column, so its index is 2.
    EXPECT_EQ(edited->measures[0].field, 2);
    EXPECT_EQ(edited->measures[0].name, each.applied);
  }
}

// A refusal shows up in two ways: onApply is not called, and the panel's message gives the reason.
TEST(PivotEditor, ARefusedDefinitionStaysInThePanel) {
  EditorFixture fixture;
  PivotEditorPanel panel(fixture.first, fixture.cache, QStringLiteral("Sheet 1"));
  panel.show();
  bool applied = false;
  panel.onApply = [&applied](const nlohmann::json&) { applied = true; };
  panel.valuePopup(1)->setCurrentIndex(3);  // Amount again, with the same caption
  QTest::keyClicks(panel.captionField(1), QStringLiteral("SUM OF AMOUNT"));
  QTest::mouseClick(panel.applyButton(), Qt::LeftButton);
  EXPECT_FALSE(applied);
  EXPECT_EQ(panel.message()->text().toStdString(), kPivotDefinitionMessage);
  // The repeated value row is still there, but the message is now the one about the top left cell,
  // so a bad destination is reported ahead of a bad definition.
  panel.destinationField()->setText(QStringLiteral("nowhere"));
  EXPECT_FALSE(panel.apply());
  EXPECT_EQ(panel.message()->text().toStdString(), kPivotTopLeftMessage);
}

}  // namespace
}  // namespace tarnell

namespace tarnell {
namespace {

TEST(PivotEditor, ChooseItemsEditsTheReportFiltersOneFieldAtATime) {
  EditorFixture fixture;
  PivotEditorPanel panel(fixture.first, fixture.cache, QStringLiteral("Sheet 1"));
  panel.show();
  EXPECT_EQ(panel.filterField()->currentText(), QStringLiteral("Region"));
  // Acts on the filter sheet once it shows (the editor waits in it meanwhile).
  const auto onSheet = [](std::function<void(PivotFilterSheet*)> act) {
    // The action must be queued before the sheet opens, since opening it blocks the caller. It is
    // moved into the timer's callback because onSheet has returned by the time that runs.
    QTimer::singleShot(0, [act = std::move(act)] {
      PivotFilterSheet* sheet = nullptr;
      // The active modal widget may be absent or of another type; the cast gives null for both,
      // and the wait goes on until the filter sheet is the active one.
      if (!QTest::qWaitFor([&] { return (sheet = dynamic_cast<PivotFilterSheet*>(QApplication::activeModalWidget())) != nullptr; },
                           kWindowWaitMs))
        return;
      act(sheet);
    });
  };
  const auto press = [](PivotFilterSheet* sheet, const QString& title) { pressModalButton(sheet, title); };
  // Only North: the summary counts one item.
  onSheet([&](PivotFilterSheet* sheet) {
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Filter Region"));
    QListWidget* list = sheet->chooser()->list();
    ASSERT_EQ(list->count(), 2);
    // South is found by its text, so the test does not depend on the order of the items.
    for (int row = 0; row < list->count(); ++row)
      if (list->item(row)->text() == QStringLiteral("South")) list->item(row)->setCheckState(Qt::Unchecked);
    press(sheet, QStringLiteral("Apply"));
  });
  // The click returns after the queued action has closed the sheet, so the filters can be checked
  // at once.
  QTest::mouseClick(panel.chooseItemsButton(), Qt::LeftButton);
  ASSERT_EQ(panel.filters().size(), 1u);
  EXPECT_EQ(panel.filterSummary()->text(), QStringLiteral("Region: 1 selected"));
  // Cancel changes nothing; Remove Filter takes the field's filter away.
  onSheet([&](PivotFilterSheet* sheet) { press(sheet, QStringLiteral("Cancel")); });
  // Opens the sheet through the panel's method instead of the button. The filter stored by the
  // first round must survive Cancel, as the removal below needs it.
  panel.chooseFilter();
  EXPECT_EQ(panel.filters().size(), 1u);
  onSheet([&](PivotFilterSheet* sheet) { press(sheet, QStringLiteral("Remove Filter")); });
  panel.chooseFilter();
  EXPECT_TRUE(panel.filters().empty());
  EXPECT_EQ(panel.filterSummary()->text(), QStringLiteral("No filters"));
}

}  // namespace
}  // namespace tarnell
