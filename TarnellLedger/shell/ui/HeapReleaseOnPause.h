#pragma once
// Gives the heap's kept free memory back to the system when the user pauses. The program keeps
// freed memory while work goes on (see platform/ProcessHeap.h) so that one large step after
// another does not fault its memory in again; once keys, the pointer and the wheel have rested
// for a moment, the next step is far enough away that the memory is better given back.

#include <QObject>
#include <QTimer>

#include <functional>

namespace tarnell {

class HeapReleaseOnPause : public QObject {
 public:
  // Watches the whole application's input. `release` runs once per pause (by default
  // `releaseFreedHeap`); `pauseMilliseconds` is how long input must rest first.
  explicit HeapReleaseOnPause(QObject* parent, int pauseMilliseconds = kDefaultPauseMilliseconds,
                              std::function<void()> release = {});

  static constexpr int kDefaultPauseMilliseconds = 3000;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTimer pause_;
  std::function<void()> release_;
};

}  // namespace tarnell
