// The per-pass evaluation states: every cell keeps its own state through the table's growth.
#include <gtest/gtest.h>

#include <cstdint>

#include "model/cell_states.h"

namespace vantrel {
namespace {

TEST(CellStates, EveryCellKeepsItsStateThroughGrowthAndClear) {
  CellStateMap states;
  EXPECT_EQ(states.find({0, 1, 1}), nullptr);
  // A block of neighbouring cells on two sheets, as a recalculation meets them: many entries
  // share low hash bits, and the table grows several times on the way.
  auto state_of = [](std::uint32_t sheet, std::int32_t row, std::int32_t column) {
    return (sheet + static_cast<std::uint32_t>(row) + static_cast<std::uint32_t>(column)) % 3 == 0
               ? CellEvaluationState::Done
               : CellEvaluationState::Evaluating;
  };
  for (std::uint32_t sheet = 0; sheet < 2; ++sheet)
    for (std::int32_t row = 1; row <= 100; ++row)
      for (std::int32_t column = 1; column <= 30; ++column) {
        auto [state, added] = states.try_emplace({sheet, column, row}, state_of(sheet, row, column));
        ASSERT_TRUE(added);
        EXPECT_EQ(*state, state_of(sheet, row, column));
      }
  EXPECT_EQ(states.size(), 6000u);
  for (std::uint32_t sheet = 0; sheet < 2; ++sheet)
    for (std::int32_t row = 1; row <= 100; ++row)
      for (std::int32_t column = 1; column <= 30; ++column) {
        const CellEvaluationState* state = states.find({sheet, column, row});
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(*state, state_of(sheet, row, column));
      }
  EXPECT_EQ(states.find({0, 31, 1}), nullptr);
  EXPECT_EQ(states.find({2, 1, 1}), nullptr);

  // An existing entry is found, not replaced; set replaces it.
  auto [kept, added] = states.try_emplace({0, 1, 1}, CellEvaluationState::Done);
  EXPECT_FALSE(added);
  EXPECT_EQ(*kept, CellEvaluationState::Evaluating);
  states.set({0, 1, 1}, CellEvaluationState::Done);
  EXPECT_EQ(*states.find({0, 1, 1}), CellEvaluationState::Done);
  EXPECT_EQ(states.size(), 6000u);

  states.clear();
  EXPECT_EQ(states.size(), 0u);
  EXPECT_EQ(states.find({0, 1, 1}), nullptr);
  states.set({1, 5, 5}, CellEvaluationState::Done);
  EXPECT_EQ(*states.find({1, 5, 5}), CellEvaluationState::Done);
  // Cells above and below in the same column share a slot, each with its own state.
  EXPECT_EQ(states.find({1, 5, 4}), nullptr);
  EXPECT_EQ(states.find({1, 5, 6}), nullptr);
  auto [below, added_below] = states.try_emplace({1, 5, 6}, CellEvaluationState::Evaluating);
  EXPECT_TRUE(added_below);
  EXPECT_EQ(*below, CellEvaluationState::Evaluating);
  EXPECT_EQ(*states.find({1, 5, 5}), CellEvaluationState::Done);
  EXPECT_EQ(states.size(), 2u);
}

}  // namespace
}  // namespace vantrel
