// The kept heap is given back once per pause in the user's input, not while input goes on.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "shell/ui/HeapReleaseOnPause.h"
#include "window_wait.h"

namespace tarnell {
namespace {

TEST(HeapReleaseOnPause, ReleasesOnceAfterInputRests) {
  QLineEdit field;
  field.show();
  int released = 0;
  // A pause of two seconds: keys 40 ms apart stay inside it even on a busy machine.
  HeapReleaseOnPause watcher(nullptr, 2000, [&released] { ++released; });

  QCoreApplication::processEvents();
  EXPECT_EQ(released, 0);  // nothing typed yet: no pause to end
  for (int i = 0; i < 5; ++i) {
    QTest::keyClick(&field, Qt::Key_A);
    QTest::qWait(40);  // input keeps coming inside the pause
  }
  EXPECT_EQ(released, 0);
  QTRY_COMPARE_WITH_TIMEOUT(released, 1, kWindowWaitMs);
  QTest::qWait(300);
  EXPECT_EQ(released, 1);  // one release per pause, not one per event

  QTest::mouseClick(&field, Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(released, 2, kWindowWaitMs);
}

}  // namespace
}  // namespace tarnell
