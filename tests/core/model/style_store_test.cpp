/*
 * Tests the store that hands out one shared box for equal cell styles, along with the equality and
 * hash it relies on. The default style has a fixed box outside the table; other styles enter a
 * table of at most 2,048 entries that drops the oldest first. Dropped entries stay in the order
 * list behind a moving head until that list is compacted. Callers may hold boxes for longer than
 * the table does, and several threads may ask at once.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "model/CellStyle.h"

namespace tarnell {
namespace {

// Each number gives a distinct style, a cheap way to fill the table.
CellStyle numbered(std::int64_t n) {
  CellStyle style;
  style.sourceStyleID = n;
  return style;
}

// Built out of line: GCC 12 warns falsely about an optional string set right after
// default construction.
[[gnu::noinline]] CellStyle withNamedStyle(const std::string& name) {
  CellStyle style;
  style.namedStyle = name;
  return style;
}

TEST(CellStyleStore, DefaultStyleGetsTheSharedBoxWithoutEnteringTheTable) {
  CellStyleStore store;
  const CellStyleBox a = store.box(CellStyle{});
  std::vector<CellStyleBox> fromThreads(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < fromThreads.size(); ++i) {
    // The index is captured by value because the loop changes it while threads run. Each thread
    // writes its own slot of a vector that no longer grows, so no lock is needed.
    threads.emplace_back([&, i] { fromThreads[i] = store.box(CellStyle{}); });
  }
  for (auto& t : threads) t.join();
  for (const CellStyleBox& b : fromThreads) EXPECT_TRUE(b.isSameBox(a));
  EXPECT_TRUE(a.isSameBox(CellStyleStore::defaultBox()));
  EXPECT_TRUE(CellStyleBox().isSameBox(CellStyleStore::defaultBox()));
  EXPECT_EQ(store.entryCount(), 0u);
}

TEST(CellStyleStore, SameStyleTwiceGivesTheSameBox) {
  CellStyleStore store;
  CellStyle bold;
  bold.bold = true;
  EXPECT_TRUE(store.box(bold).isSameBox(store.box(bold)));
}

TEST(CellStyleStore, KeepsAtMost2048EntriesFirstInFirstOut) {
  CellStyleStore store;
  const CellStyleBox first = store.box(numbered(0));
  // Styles 0 to 2,047 fill the table, and number 2,048 pushes out style 0.
  for (std::int64_t n = 1; n <= 2048; ++n) store.box(numbered(n));
  EXPECT_EQ(store.entryCount(), 2048u);
  EXPECT_FALSE(store.holds(numbered(0)));
  EXPECT_TRUE(store.holds(numbered(1)));
  EXPECT_EQ(first->sourceStyleID, 0);  // an evicted box stays valid

  const CellStyleBox again = store.box(numbered(0));
  EXPECT_FALSE(again.isSameBox(first));
  EXPECT_EQ(again, first);  // equal by value
  EXPECT_EQ(store.entryCount(), 2048u);
}

TEST(CellStyleStore, CompactsTheOrderAfter2048Evictions) {
  CellStyleStore store;
  // The first 2,048 styles fill the table and the next 2,047 evict one each. The head therefore
  // stands at 2,047 while the order list still holds all 4,095 entries.
  for (std::int64_t n = 0; n < 2048 + 2047; ++n) store.box(numbered(n));
  EXPECT_EQ(store.head(), 2047u);
  EXPECT_EQ(store.orderLength(), 2048u + 2047u);
  // One more eviction brings the head to 2,048, and the dead front part is cut off: 4,096 - 2,048
  // = 2,048 entries remain.
  store.box(numbered(-1));  // the 2,048th eviction
  EXPECT_EQ(store.head(), 0u);
  EXPECT_EQ(store.orderLength(), 2048u);
  EXPECT_EQ(store.entryCount(), 2048u);
}

TEST(CellStyle, EqualityAndHashCoverEveryField) {
  CellStyle a;
  a.sourceStyleID = 1;
  CellStyle b;
  b.sourceStyleID = 2;
  const CellStyle named = withNamedStyle("Good");
  CellStyleStore store;
  EXPECT_FALSE(store.box(a).isSameBox(store.box(b)));
  EXPECT_NE(store.box(a), store.box(b));
  EXPECT_NE(store.box(named), store.box(CellStyle{}));

  CellStyle zero;
  zero.fontSize = 0.0;
  CellStyle minusZero;
  // Zero and minus zero compare equal but have different bits. Hashing the raw bits would give
  // equal styles different hashes and could put them in two boxes.
  minusZero.fontSize = -0.0;
  EXPECT_EQ(zero, minusZero);
  EXPECT_EQ(CellStyleHash{}(zero), CellStyleHash{}(minusZero));
  EXPECT_TRUE(store.box(zero).isSameBox(store.box(minusZero)));

  CellStyle lockedTrue;
  lockedTrue.locked = true;
  EXPECT_NE(lockedTrue, CellStyle{});  // absent and true both mean locked, yet differ

  CellStyle edges;
  edges.borders = CellBorders{};
  edges.borders->left = BorderEdge{"thin", "#000000"};
  CellStyle otherEdges = edges;
  otherEdges.borders->left->color = "#FF0000";
  EXPECT_NE(edges, otherEdges);
  EXPECT_NE(CellStyleHash{}(edges), CellStyleHash{}(otherEdges));
}

TEST(CellStyleStore, ManyThreadsInterningStayWithinTheCap) {
  CellStyleStore store;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&store, t] {
      for (std::int64_t n = 0; n < 1500; ++n) {
        // The number ranges of the threads do not overlap, so 6,000 distinct styles compete for
        // 2,048 places. The returned box must hold the right style even if another thread evicts
        // it at once.
        const CellStyle style = numbered(t * 10'000 + n);
        EXPECT_EQ(store.box(style).value(), style);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(store.entryCount(), 2048u);
}

}  // namespace
}  // namespace tarnell
