// The Paste Special dialog and the desktop clipboard as the general pasteboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "data-tools/ClipboardCommands.h"
#include "data-tools/ClipboardPayload.h"
#include "data-tools/ui/PasteSpecialDialog.h"
#include "platform/qt/QtPasteboard.h"
#include "window_wait.h"

namespace tarnell {
namespace {

// exec() does not return until the dialog closes, so the clicks are queued in a timer beforehand
// and run inside the dialog's own event loop. The answers are read once exec() has returned.
TEST(PasteSpecialDialog, AnswersWithTheChosenContentAndTranspose) {
  PasteSpecialDialog dialog;
  ASSERT_EQ(dialog.contentPopUp()->count(), 4);
  EXPECT_EQ(dialog.contentPopUp()->itemText(0), QStringLiteral("Cells and formatting"));
  EXPECT_EQ(dialog.contentPopUp()->itemText(3), QStringLiteral("Formatting"));
  EXPECT_FALSE(dialog.transposeBox()->isChecked());
  EXPECT_EQ(dialog.transposeBox()->text(), QStringLiteral("Transpose rows and columns"));
  QTimer::singleShot(0, [&dialog] {
    if (!QTest::qWaitFor([&] { return dialog.isVisible(); }, kWindowWaitMs)) return;
    // Entry 1 is the one answered as "Values". The transpose box was found unchecked above, so a
    // single click makes its answer true.
    dialog.contentPopUp()->setCurrentIndex(1);
    QTest::mouseClick(dialog.transposeBox(), Qt::LeftButton);
    QTest::mouseClick(dialog.pasteButton(), Qt::LeftButton);
  });
  ASSERT_EQ(dialog.exec(), QDialog::Accepted);
  const nlohmann::json answers = dialog.answers();
  EXPECT_EQ(answers[kPasteSpecialModeField], "Values");
  EXPECT_EQ(answers[kPasteSpecialTransposeField], true);
}

TEST(QtPasteboard, WritesBothEntriesAndCountsEveryChange) {
  QtPasteboard pasteboard(QGuiApplication::clipboard());
  const std::uint64_t before = pasteboard.changeCount();
  pasteboard.write({{kClipboardCellsMimeType, "{\"origin\":{\"row\":0,\"col\":0},\"cells\":[]}"},
                    {kPlainTextMimeType, "caf\xC3\xA9\t1"}});
  // Handling the pending events lets clipboard notifications arrive before the count is read. The
  // check asks for a larger count and not for exactly one more, so a write that is notified twice
  // still passes.
  QTest::qWait(0);
  EXPECT_GT(pasteboard.changeCount(), before);
  // The text is 7 bytes long, as the accented letter takes two in UTF-8, so it fits the limit of
  // 100 and must come back unchanged, tab included.
  EXPECT_EQ(pasteboard.read(kPlainTextMimeType, 100), std::optional<std::string>("caf\xC3\xA9\t1"));
  EXPECT_TRUE(pasteboard.has(kClipboardCellsMimeType));
  EXPECT_FALSE(pasteboard.read(kClipboardCellsMimeType, 5));  // over the limit given
  // Another program's text replaces both entries and counts as a change.
  const std::uint64_t written = pasteboard.changeCount();
  // setText replaces the whole clipboard content with plain text, which is why the cells entry
  // must be gone afterwards.
  QGuiApplication::clipboard()->setText(QStringLiteral("other"));
  QTest::qWait(0);
  EXPECT_GT(pasteboard.changeCount(), written);
  EXPECT_FALSE(pasteboard.has(kClipboardCellsMimeType));
}

}  // namespace
}  // namespace tarnell
