/*
 * Drives an undo manager through a counter whose setter registers its own inverse, so one function
 * serves as the change, its undo and its redo. Running a step calls the setter again, which
 * registers the opposite step, and that is what fills the other stack. The cases check menu
 * titles, grouping, steps that report failure by returning false, and calls with nothing to run.
 */
#include <gtest/gtest.h>

#include "platform/UndoManager.h"

namespace tarnell {
namespace {

// A value changed through steps that undo each other, as the document's commit registers them.
struct Counter {
  UndoManager undo;
  int value = 0;
  bool refuse = false;

  bool set(int next, const std::string& name) {
    // Refusing comes before registerUndo, so a refused call leaves the value, the name and the
    // registered steps as they were.
    if (refuse) return false;
    const int old = value;
    // old and name are copied into the step, but the counter is held by pointer, so it must not
    // move or die while steps remain.
    undo.registerUndo([this, old, name] { return set(old, name); });
    undo.setActionName(name);
    value = next;
    return true;
  }
};

TEST(UndoManager, UndoAndRedoRunTheStepsAndKeepTheirNames) {
  Counter counter;
  counter.undo.beginUndoGrouping();
  counter.set(1, "Edit Cell");
  counter.undo.endUndoGrouping();
  counter.undo.beginUndoGrouping();
  counter.set(2, "Bold");
  counter.undo.endUndoGrouping();
  EXPECT_EQ(counter.undo.undoMenuItemTitle(), "Undo Bold");
  EXPECT_EQ(counter.undo.redoMenuItemTitle(), "Redo");

  ASSERT_TRUE(counter.undo.undo());
  EXPECT_EQ(counter.value, 1);
  EXPECT_EQ(counter.undo.undoMenuItemTitle(), "Undo Edit Cell");
  EXPECT_EQ(counter.undo.redoMenuItemTitle(), "Redo Bold");
  ASSERT_TRUE(counter.undo.redo());
  EXPECT_EQ(counter.value, 2);
  EXPECT_EQ(counter.undo.undoMenuItemTitle(), "Undo Bold");
  EXPECT_FALSE(counter.undo.canRedo());

  // A new change after an undo drops the redo step.
  counter.undo.undo();
  // The undo left one step, and this ungrouped change counts as a second.
  counter.set(5, "Edit Cell");
  EXPECT_FALSE(counter.undo.canRedo());
  EXPECT_EQ(counter.undo.undoCount(), 2u);
}

TEST(UndoManager, NestedGroupsMakeOneStepAndAnEmptyGroupNone) {
  Counter counter;
  counter.undo.beginUndoGrouping();
  counter.set(1, "Fill Down");
  counter.undo.beginUndoGrouping();
  counter.set(2, "Fill Down");
  counter.undo.endUndoGrouping();
  counter.undo.endUndoGrouping();
  counter.undo.beginUndoGrouping();
  counter.undo.endUndoGrouping();
  EXPECT_EQ(counter.undo.undoCount(), 1u);
  ASSERT_TRUE(counter.undo.undo());
  // The group's steps run backwards, 2 to 1 and then 1 to 0; run forwards they would end at 1.
  EXPECT_EQ(counter.value, 0);
  ASSERT_TRUE(counter.undo.redo());
  EXPECT_EQ(counter.value, 2);
}

TEST(UndoManager, ARefusedUndoOrRedoLeavesItsStepForAnotherTry) {
  Counter counter;
  counter.set(1, "Edit Cell");
  counter.refuse = true;
  EXPECT_FALSE(counter.undo.undo());
  EXPECT_EQ(counter.value, 1);
  EXPECT_EQ(counter.undo.undoCount(), 1u);
  EXPECT_EQ(counter.undo.redoCount(), 0u);
  EXPECT_EQ(counter.undo.undoActionName(), "Edit Cell");

  counter.refuse = false;
  ASSERT_TRUE(counter.undo.undo());
  EXPECT_EQ(counter.value, 0);
  counter.refuse = true;
  EXPECT_FALSE(counter.undo.redo());
  EXPECT_EQ(counter.undo.redoCount(), 1u);
  EXPECT_EQ(counter.undo.undoCount(), 0u);
  counter.refuse = false;
  ASSERT_TRUE(counter.undo.redo());
  EXPECT_EQ(counter.value, 1);
}

TEST(UndoManager, NothingToUndoDoesNothing) {
  UndoManager undo;
  EXPECT_FALSE(undo.undo());
  EXPECT_FALSE(undo.redo());
  EXPECT_EQ(undo.undoMenuItemTitle(), "Undo");
}

}  // namespace
}  // namespace tarnell
