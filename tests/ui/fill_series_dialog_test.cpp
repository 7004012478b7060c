// The Fill Series form in a real window offscreen: a step that does not read keeps the form
// open with what was typed and says why, and a time typed as the step fills the series in
// steps of that time.
#include <QLineEdit>
#include <QProgressDialog>
#include <QTest>

#include <cmath>
#include <string>
#include <vector>

#include "editing/TypedEntry.h"
#include "fill/FillSeries.h"
#include "model/ValueText.h"
#include "modal_answers.h"
#include "open_workbook_window.h"

namespace tarnell {
namespace {

// H2 holds 9:00:00 as typed.
Workbook fillSeriesDialogBook() {
  Workbook book = newWorkbook();
  Cell time;
  enterTypedText(time, "9:00:00", false);
  book.sheets[0].setCell(1, 7, time);
  return book;
}

QLineEdit* fillSeriesStepField(QWidget* form) {
  for (QLineEdit* field : form->findChildren<QLineEdit*>())
    if (field->accessibleName() == QStringLiteral("Step (blank = inferred)")) return field;
  return nullptr;
}

class FillSeriesDialog : public OpenWorkbookWindow {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(openWindowWith(fillSeriesDialogBook));
  }
  double fillSeriesValue(std::int64_t row) const {
    const std::string input = document->book().sheets[0].cellAt(row, 7).input;
    return doubleFromString(input).value_or(NAN);
  }
};

TEST_F(FillSeriesDialog, ARefusedStepKeepsTheFormOpenAndATimeStepFillsTheSeries) {
  window->setSelection(Selection{{1, 7}, {500, 7}});
  const std::size_t before = document->undoManager().undoCount();
  bool formAnswered = false, previewAnswered = false;
  bool openAfterRefusal = false;
  std::vector<std::string> alertsAtRefusal;
  QString keptText, retyped;
  answerNextModal(formAnswered, [](QWidget* modal) { return fillSeriesStepField(modal) != nullptr; },
                  [&](QWidget* form) {
                    QLineEdit* step = fillSeriesStepField(form);
                    QTest::keyClicks(step, QStringLiteral("half a minute"));
                    pressModalButton(form, QStringLiteral("Apply"));
                    alertsAtRefusal = alerts;
                    openAfterRefusal = form->isVisible();
                    keptText = step->text();
                    // The refused field has the keyboard with its text selected: typing replaces it.
                    QTest::keyClicks(step, QStringLiteral("0:00:30"));
                    retyped = step->text();
                    answerNextModal(previewAnswered,
                                    [form](QWidget* modal) { return modal != form && !qobject_cast<QProgressDialog*>(modal); },
                                    [](QWidget* preview) { pressModalButton(preview, QStringLiteral("Apply")); });
                    pressModalButton(form, QStringLiteral("Apply"));
                  });
  window->perform("showFillSeries:");
  ASSERT_TRUE(formAnswered);
  EXPECT_EQ(alertsAtRefusal, std::vector<std::string>{kFillStepTextMessage});
  EXPECT_TRUE(openAfterRefusal);
  EXPECT_EQ(keptText, QStringLiteral("half a minute"));
  EXPECT_EQ(retyped, QStringLiteral("0:00:30"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return previewAnswered && document->undoManager().undoCount() == before + 1; }, 20000));
  EXPECT_EQ(document->undoManager().undoActionName(), "Fill Series");
  EXPECT_NEAR(fillSeriesValue(2), 0.375 + 30.0 / 86400, 1e-12);
  EXPECT_NEAR(fillSeriesValue(500), 0.375 + 499 * 30.0 / 86400, 1e-9);
  EXPECT_EQ(alerts.size(), 1u);
}

}  // namespace
}  // namespace tarnell
