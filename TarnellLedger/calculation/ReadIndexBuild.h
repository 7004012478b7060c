#pragma once
// The read index of one revision of a workbook (FormulaReadIndex), built on a worker thread so
// that the first edit after a full calculation finds it made instead of making it while the
// user waits (about 40 ms for 100,000 formulas). The owner keeps the revision the index stands
// for and uses it only for exactly that workbook.
//
// Made, asked and let go on the owner's thread; only the build runs elsewhere. The build reads
// its own copy of the workbook (copies share storage that is never written while shared, as
// the calculation's copy does) and writes only to the state it shares with this object, so it
// may end after its owner is gone. Letting go stops it at its next safe point.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "calculation/FormulaReadIndex.h"
#include "model/Workbook.h"

namespace tarnell {

class ReadIndexBuild {
 public:
  // Starts building the index of `book` (the caller's copy), the owner's revision `revision`,
  // on a thread of its own; none when no thread can be had (the index is then built where it
  // is needed).
  static std::unique_ptr<ReadIndexBuild> start(Workbook book, std::uint64_t revision);
  // Stops the build. Waits only while the build is between two of its safe points (a few
  // milliseconds at most), so that it reads nothing of the process once its owner is gone;
  // never for the thread to end.
  ~ReadIndexBuild();
  ReadIndexBuild(const ReadIndexBuild&) = delete;
  ReadIndexBuild& operator=(const ReadIndexBuild&) = delete;

  // The owner's revision the index stands for; an edit that changes nothing the calculation
  // reads moves it on.
  std::uint64_t revision() const { return revision_; }
  void setRevision(std::uint64_t revision) { revision_ = revision; }
  // True once the build has ended, with an index or without one (stopped, or out of memory).
  bool finished() const;
  // The index, once: at once when built; while the build runs, waited for when its pace says
  // it ends sooner than a build here would take, else none (and the build is stopped). None
  // when the build failed or was stopped.
  std::shared_ptr<const FormulaReadIndex> take();

  struct State;

 private:
  ReadIndexBuild(std::shared_ptr<State> state, std::uint64_t revision, std::size_t cells)
      : state_(std::move(state)), revision_(revision), cells_(cells) {}

  std::shared_ptr<State> state_;
  std::uint64_t revision_;
  std::size_t cells_;  // the stored cells the build looks at
};

}  // namespace tarnell
