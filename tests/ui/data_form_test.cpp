#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "commands/ui/DataForm.h"
#include "window_wait.h"

namespace tarnell {
namespace {

// Answers the dialog that is about to run with a key, once it shows.
void answerWith(DataForm& form, Qt::Key key) {
  QTimer::singleShot(0, [&form, key] {
    if (!QTest::qWaitFor([&] { return form.alert()->isVisible(); }, kWindowWaitMs)) return;
    QTest::keyClick(form.alert(), key);
  });
}

TEST(DataForm, AFormWithoutRowsAppliesOnReturnAndCancelsOnEscape) {
  DataForm form(QStringLiteral("Goal Seek"), QStringLiteral("Find the input that gives a result."));
  EXPECT_EQ(form.applyButton()->text(), QStringLiteral("Apply"));
  EXPECT_EQ(form.cancelButton()->text(), QStringLiteral("Cancel"));
  EXPECT_TRUE(form.applyButton()->isDefault());
  answerWith(form, Qt::Key_Return);
  EXPECT_TRUE(form.run());
  answerWith(form, Qt::Key_Escape);
  EXPECT_FALSE(form.run());
}

// A row's label reads in full however long it is, the text field beside it keeps a width to
// type in, and the fields of several rows line up after the widest label.
TEST(DataForm, ARowShowsItsLabelInFullAndItsFieldLinesUpWithTheOthers) {
  DataForm form(QStringLiteral("Subtotals"), QString());
  auto* field = new QLineEdit;
  auto* other = new QLineEdit;
  form.makeLabeledRow(QStringLiteral("A rather long label for the column to group the records by"), field);
  form.makeLabeledRow(QStringLiteral("Short"), other);
  form.alert()->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return field->width() > 0; }, kWindowWaitMs));
  const QLabel* label = form.stack()->findChild<QLabel*>();
  ASSERT_NE(label, nullptr);
  EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
  EXPECT_GE(field->width(), 160);
  EXPECT_EQ(field->mapTo(form.alert(), QPoint()).x(), other->mapTo(form.alert(), QPoint()).x());
  EXPECT_EQ(field->accessibleName(), QStringLiteral("A rather long label for the column to group the records by"));
  EXPECT_EQ(label->font().pointSizeF(), 11);
  form.alert()->hide();
}

TEST(DataForm, ACheckboxRunsItsActionWhenToggled) {
  std::vector<bool> seen;
  QCheckBox* box = makeCheckbox(QStringLiteral("Replace current subtotals"), [&](bool checked) { seen.push_back(checked); });
  box->click();
  box->click();
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  delete box;
}

}  // namespace
}  // namespace tarnell
