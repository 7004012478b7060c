/*
 * Checks the sort functions of the model on small hand-made lists whose right order is written
 * out. Each test fills a list out of order, sorts it in place and compares names, ids or whole
 * values with the expected sequence. Many lists hold two entries with equal keys, because what
 * happens on a tie (input order, id or index) is part of what callers see. The last test covers
 * keys that can fail to compute, where the list has to stay untouched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/Orderings.h"

namespace tarnell {
namespace {

// Rows count before columns and are compared as numbers: B1 (row 1) precedes A2, and A2 precedes
// A10, which plain text order would reverse. XYZ has no row number, so it sorts as A1 and lands
// first.
TEST(Orderings, CellKeysSortByParsedAddressWithNonCellsAsA1) {
  std::vector<std::string> keys = {"A10", "A2", "B1", "XYZ"};
  sortCellKeyTexts(keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"XYZ", "B1", "A2", "A10"}));
}

TEST(Orderings, NotesAtTheSamePlaceKeepTheirOrder) {
  std::vector<CellNote> notes(3);
  notes[0].address = "C1";
  notes[0].id = "c";
  notes[1].address = "A1";
  notes[1].id = "a";
  notes[2].address = "??";
  notes[2].id = "unparsed";
  sortCellNotes(notes);
  EXPECT_EQ(notes[0].id, "a");
  EXPECT_EQ(notes[1].id, "unparsed");
  EXPECT_EQ(notes[2].id, "c");
}

struct Drawing {
  std::string name;
  std::optional<std::int64_t> chartOrigin, imageOrigin, chartCopy, imageCopy;
};

TEST(Orderings, DrawingsByOriginWithNewOnesLast) {
  std::vector<Drawing> drawings = {{"chart 3", 3, {}, {}, {}},
                                   {"new image", {}, {}, {}, {}},
                                   {"image 1", {}, 1, {}, {}},
                                   {"second new", {}, {}, {}, {}},
                                   {"copied chart", {}, {}, 2, {}}};
  // Chart and image numbers share one scale, and a copy's number counts like an original's: 1
  // (image), 2 (copied chart), 3 (chart). Drawings with none of the four go last in their input
  // order.
  sortByKey(drawings, [](const Drawing& d) {
    return drawingOrderKey({d.chartOrigin, d.imageOrigin, d.chartCopy, d.imageCopy});
  });
  std::vector<std::string> names;
  for (const Drawing& d : drawings) names.push_back(d.name);
  EXPECT_EQ(names, (std::vector<std::string>{"image 1", "copied chart", "chart 3", "new image", "second new"}));
}

TEST(Orderings, NamesRulesAndIntegers) {
  std::vector<DefinedName> names = {{"1", "Total", "", std::nullopt, {}, {}, {}},
                                    {"2", "Rate", "", std::string("S"), {}, {}, {}},
                                    {"3", "Base", "", std::string("S"), {}, {}, {}}};
  // The entries with "S" come before the one without. Rate stays ahead of Base, so this order is
  // not alphabetical within "S"; the localized sort below puts Base first.
  sortDefinedNames(names);
  EXPECT_EQ(names[0].name, "Rate");
  EXPECT_EQ(names[1].name, "Base");
  EXPECT_EQ(names[2].name, "Total");
  sortDefinedNamesLocalized(names);
  EXPECT_EQ(names[0].name, "Base");

  std::vector<ConditionalStyleRule> rules(3);
  rules[0].priority = 2;
  rules[0].id = "b";
  rules[1].priority = 1;
  rules[1].id = "x";
  rules[2].priority = 2;
  rules[2].id = "a";
  auto ids = [](const std::vector<ConditionalStyleRule>& list) {
    std::string out;
    for (const auto& r : list) out += r.id;
    return out;
  };
  // The three rule sorts agree on priority and differ on ties. Rules b and a both have priority 2:
  // the display sort orders them by id (xab), while the manager sort keeps the input order (xba).
  std::vector<ConditionalStyleRule> display = rules;
  sortConditionalRulesForDisplay(display);
  EXPECT_EQ(ids(display), "xab");
  std::vector<ConditionalStyleRule> manager = rules;
  sortStyleRulesByPriority(manager);
  EXPECT_EQ(ids(manager), "xba");
  // The tied rules enter with index 2 ahead of index 0 and must leave as 0, then 2, so input order
  // does not settle this tie.
  std::vector<std::pair<std::size_t, ConditionalStyleRule>> indexed = {{2, rules[0]}, {0, rules[2]}, {1, rules[1]}};
  sortConditionalRules(indexed);
  EXPECT_EQ(indexed[0].second.id, "x");
  EXPECT_EQ(indexed[1].first, 0u);
  EXPECT_EQ(indexed[2].first, 2u);

  std::vector<std::int64_t> ints = {1, 3, 2};
  sortIntsDescending(ints);
  EXPECT_EQ(ints, (std::vector<std::int64_t>{3, 2, 1}));
  sortIntsAscending(ints);
  EXPECT_EQ(ints, (std::vector<std::int64_t>{1, 2, 3}));

  // A plain less-than is false for NaN against any number, which breaks the strict weak ordering
  // std::sort requires.
  std::vector<double> doubles = {2.5, std::nan(""), -1, 0};
  sortDoublesAscending(doubles);
  EXPECT_EQ(doubles[0], -1);
  EXPECT_EQ(doubles[2], 2.5);
  EXPECT_TRUE(std::isnan(doubles[3]));  // not-a-number cannot upset the order; it goes last
}

TEST(Orderings, IndexPathsTextAndLocalizedText) {
  // A path sorts before the longer paths that begin with it: {1}, then {1, 0}.
  std::vector<std::vector<std::int64_t>> paths = {{2}, {1, 0}, {1}};
  sortIndexPaths(paths);
  EXPECT_EQ(paths, (std::vector<std::vector<std::int64_t>>{{1}, {1, 0}, {2}}));

  std::vector<std::string> texts = {"b", "B", "a", "e\u0301", "\u00E9", "Z"};
  sortStringsAscending(texts);
  // Canonically equal spellings compare equal and keep their order.
  EXPECT_EQ(texts, (std::vector<std::string>{"B", "Z", "a", "b", "e\u0301", "\u00E9"}));

  // Digit runs compare by value and case does not separate the names; byte order would put "Item2"
  // first and "item10" before it reached 2.
  std::vector<std::string> files = {"item10", "Item2", "item1"};
  sortStringsLocalizedStandard(files);
  EXPECT_EQ(files, (std::vector<std::string>{"item1", "Item2", "item10"}));
}

struct Entry {
  std::int64_t date;
  std::string name;
};

TEST(Orderings, RecordsOfOtherSubsystemsByTheirFields) {
  // The two entries dated 5 keep their input order behind the newer 9.
  std::vector<Entry> entries = {{5, "old"}, {9, "new"}, {5, "old second"}};
  sortLocalEntriesNewestFirst(entries);
  EXPECT_EQ(entries[0].name, "new");
  EXPECT_EQ(entries[1].name, "old");
  EXPECT_EQ(entries[2].name, "old second");

  // Within S1 the smaller column goes first, so the entry tagged 3 precedes the one tagged 2.
  std::vector<std::pair<CellKey, int>> calculated = {{{"S2", {1, 0}}, 1}, {{"S1", {0, 3}}, 2}, {{"S1", {0, 1}}, 3}};
  sortCalculatedCells(calculated);
  EXPECT_EQ(calculated[0].second, 3);
  EXPECT_EQ(calculated[2].second, 1);

  std::vector<std::pair<Address, Cell>> row = {{{0, 4}, Cell{}}, {{0, 1}, Cell{}}};
  sortAddressedCells(row);
  EXPECT_EQ(row[0].first.col, 1);

  std::vector<std::pair<std::int64_t, std::string>> columns = {{3, "c"}, {0, "a"}, {3, "d"}};
  sortByFirst(columns);
  EXPECT_EQ(columns, (std::vector<std::pair<std::int64_t, std::string>>{{0, "a"}, {3, "c"}, {3, "d"}}));
}

TEST(Orderings, AFailingKeyLeavesTheRowsAsTheyWere) {
  // Keys are negated so that a completed sort would give 3, 2, 1, 0. The expected 3, 1, 2, 0
  // therefore shows that nothing moved, although the keys of 3 and 1 were available before 2
  // failed.
  std::vector<int> rows = {3, 1, 2, 0};
  const auto keyOf = [](int row) -> Outcome<int> {
    if (row == 2) return FileError("The sort values could not be read.");
    return -row;
  };
  const Outcome<void> failed = sortByFallibleKey(rows, keyOf);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "The sort values could not be read.");
  EXPECT_EQ(rows, (std::vector<int>{3, 1, 2, 0}));

  std::vector<int> fine = {1, 3, 0};
  EXPECT_TRUE(sortByFallibleKey(fine, [](int r) -> Outcome<int> { return r; }).ok());
  EXPECT_EQ(fine, (std::vector<int>{0, 1, 3}));
}

}  // namespace
}  // namespace tarnell
