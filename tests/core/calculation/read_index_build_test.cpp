// The read index built on a worker thread: the index a build here makes, handed out once and
// never a part of one, whether asked while it runs or let go before it ends; none where no
// thread can be had.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "calculation/FormulaReadIndex.h"
#include "calculation/ReadIndexBuild.h"
#include "model/Workbook.h"
#include "platform/TaskQueues.h"

namespace tarnell {
namespace {

using namespace std::chrono_literals;

Cell readIndexBuildCell(const std::string& input) {
  Cell cell;
  cell.retype(input);
  return cell;
}

// `rows` rows of numbers with formulas reading their row, the row above and a whole column,
// and a second sheet summing ranges of the first.
Workbook readIndexBuildBook(std::int64_t rows) {
  Workbook book = newWorkbook();
  book.sheets[0].name = "Data";
  Sheet summary = book.sheets[0];
  summary.id = "summary";
  summary.name = "Summary";
  Sheet& data = book.sheets[0];
  for (std::int64_t row = 0; row < rows; ++row) {
    const std::string r = std::to_string(row + 1);
    data.setCell(row, 0, readIndexBuildCell(std::to_string(row % 97)));
    data.setCell(row, 2, readIndexBuildCell("=A" + r + "*B" + r + (row > 0 ? "+C" + std::to_string(row) : "")));
    if (row % 50 == 0) data.setCell(row, 4, readIndexBuildCell("=SUM(G:G)+H" + r));
  }
  summary.setCell(0, 0, readIndexBuildCell("=SUM(Data!C1:C" + std::to_string(rows) + ")"));
  summary.setCell(1, 0, readIndexBuildCell("=COUNT(Data!K5:M9)"));
  book.sheets.push_back(summary);
  return book;
}

void expectSameReadIndex(const FormulaReadIndex& built, const FormulaReadIndex& reference, const Workbook& book) {
  EXPECT_EQ(built.readsEverything(), reference.readsEverything());
  EXPECT_EQ(built.requestBytesBound(), reference.requestBytesBound());
  for (const Sheet& sheet : book.sheets) {
    const std::vector<FormulaReadIndex::Area>* mine = built.areas(sheet.id);
    const std::vector<FormulaReadIndex::Area>* theirs = reference.areas(sheet.id);
    ASSERT_EQ(mine == nullptr, theirs == nullptr) << sheet.name;
    if (mine == nullptr) continue;
    ASSERT_EQ(mine->size(), theirs->size()) << sheet.name;
    for (std::size_t i = 0; i < mine->size(); ++i) {
      const FormulaReadIndex::Area& a = (*mine)[i];
      const FormulaReadIndex::Area& b = (*theirs)[i];
      EXPECT_TRUE(a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right)
          << sheet.name << " area " << i;
    }
  }
}

TEST(ReadIndexBuild, MakesTheIndexABuildHereMakesAndHandsItOutOnce) {
  const Workbook book = readIndexBuildBook(20'000);
  std::unique_ptr<ReadIndexBuild> build = ReadIndexBuild::start(book, 7);
  ASSERT_NE(build, nullptr);
  EXPECT_EQ(build->revision(), 7u);
  build->setRevision(8);
  EXPECT_EQ(build->revision(), 8u);
  const auto deadline = std::chrono::steady_clock::now() + 2min;  // only a hang takes this long
  while (!build->finished() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(build->finished());
  const std::shared_ptr<const FormulaReadIndex> index = build->take();
  ASSERT_NE(index, nullptr);
  expectSameReadIndex(*index, FormulaReadIndex::build(book), book);
  EXPECT_EQ(build->take(), nullptr);
}

TEST(ReadIndexBuild, AskedWhileRunningOrLetGoItNeverHandsOutAPart) {
  const Workbook book = readIndexBuildBook(60'000);
  const FormulaReadIndex reference = FormulaReadIndex::build(book);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    std::unique_ptr<ReadIndexBuild> build = ReadIndexBuild::start(book, static_cast<std::uint64_t>(round));
    ASSERT_NE(build, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * round));
    // Waited for or stopped, as its progress says: whole or nothing.
    if (const std::shared_ptr<const FormulaReadIndex> index = build->take())
      expectSameReadIndex(*index, reference, book);
  }
  // Let go at once: each stops at its next safe point and its thread ends.
  for (int round = 0; round < 4; ++round) (void)ReadIndexBuild::start(book, static_cast<std::uint64_t>(round));
  EXPECT_TRUE(waitForGlobalQueue(2min));
}

TEST(ReadIndexBuild, WithoutAThreadThereIsNone) {
  refuseWorkerThreadsForTesting(true);
  EXPECT_EQ(ReadIndexBuild::start(readIndexBuildBook(10), 1), nullptr);
  refuseWorkerThreadsForTesting(false);
}

}  // namespace
}  // namespace tarnell
