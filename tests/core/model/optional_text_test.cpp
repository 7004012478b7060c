#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/Cell.h"
#include "model/CellStyle.h"
#include "model/OptionalText.h"
#include "model/WorkbookJSON.h"

namespace tarnell {
namespace {

// Texts at and around the in-place limit, and ones with bytes a C string would cut.
const std::vector<std::string>& sampleTexts() {
  static const std::vector<std::string> texts = {
      "", "n", "str", "shared", "#DIV/0!", "normal!", "12345678", "#GETTING_DATA",
      std::string("a\0b", 3), std::string(7, '\0'), std::string(8, '\0'), std::string(1000, 'x'),
      "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"};
  return texts;
}

TEST(OptionalText, HoldsEveryTextAsGivenInPlaceUpToSevenBytes) {
  for (const std::string& text : sampleTexts()) {
    const OptionalText held = text;
    ASSERT_TRUE(held.has_value()) << text;
    EXPECT_EQ(std::string(*held), text);
    EXPECT_EQ(held->size(), text.size());
    EXPECT_EQ(held.value_or("fallback"), text);
    EXPECT_EQ(held.onHeap(), text.size() > OptionalText::kInlineCapacity) << text;
    EXPECT_EQ(static_cast<std::optional<std::string>>(held), std::optional<std::string>(text));
    EXPECT_TRUE(held == text);
    EXPECT_FALSE(held == std::nullopt);
  }
  EXPECT_EQ(sizeof(OptionalText), 8u);
}

TEST(OptionalText, AbsentDiffersFromEmptyAndFollowsOptionalRules) {
  const OptionalText absent;
  const OptionalText empty = "";
  EXPECT_FALSE(absent.has_value());
  EXPECT_FALSE(absent);
  EXPECT_TRUE(empty.has_value());
  EXPECT_NE(absent, empty);
  EXPECT_FALSE(absent == "");
  EXPECT_TRUE(absent == std::optional<std::string>());
  EXPECT_FALSE(empty == std::optional<std::string>());
  EXPECT_EQ(absent.value_or("n"), "n");
  EXPECT_THROW((void)absent.value(), std::bad_optional_access);
  EXPECT_EQ(OptionalText(std::optional<std::string>()), absent);
}

TEST(OptionalText, CopiesMovesAndAssignmentsBetweenEveryPairOfTexts) {
  std::vector<OptionalText> values = {OptionalText()};
  for (const std::string& text : sampleTexts()) values.emplace_back(text);
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (std::size_t j = 0; j < values.size(); ++j) {
      EXPECT_EQ(values[i] == values[j], i == j) << i << " " << j;
      OptionalText target = values[i];
      target = values[j];
      EXPECT_EQ(target, values[j]);
      OptionalText moved = values[i];
      OptionalText source = values[j];
      moved = std::move(source);
      EXPECT_EQ(moved, values[j]);
      OptionalText constructed(std::move(moved));
      EXPECT_EQ(constructed, values[j]);
    }
    // A text assigned from a view of itself survives the old storage being released.
    OptionalText self = values[i];
    if (self) self = *self;
    EXPECT_EQ(self, values[i]);
    OptionalText reset = values[i];
    reset.reset();
    EXPECT_FALSE(reset);
    reset = std::nullopt;
    EXPECT_FALSE(reset);
    EXPECT_EQ(reset.emplace(3, 'z'), "zzz");
  }
}

TEST(IndirectOptional, CopiesAreDeepAndCompareByValue) {
  IndirectOptional<std::vector<RichRun>> runs;
  EXPECT_FALSE(runs);
  EXPECT_EQ(runs, std::nullopt);
  runs = std::vector<RichRun>{{"a", CellStyleBox()}};
  IndirectOptional<std::vector<RichRun>> copy = runs;
  copy->push_back({"b", CellStyleBox()});
  EXPECT_EQ(runs->size(), 1u);
  EXPECT_NE(runs, copy);
  const std::optional<std::vector<RichRun>> owned = copy;
  EXPECT_EQ(copy, owned);
  copy = std::optional<std::vector<RichRun>>();
  EXPECT_FALSE(copy.has_value());
  EXPECT_EQ(sizeof(runs), sizeof(void*));
}

// Copies of a box share one block; the last holder to let go frees it (the sanitizers watch).
TEST(CellStyleBox, CopiesShareOneBlockThatOutlivesTheStoreEntry) {
  CellStyleStore store;
  CellStyle italic;
  italic.italic = true;
  CellStyleBox kept = store.box(italic);
  {
    CellStyleBox copy = kept;
    CellStyleBox moved = std::move(copy);
    EXPECT_TRUE(moved.isSameBox(kept));
    copy = moved;  // a moved-from box takes a value again
    EXPECT_TRUE(copy.isSameBox(kept));
  }
  // Pushing the style out of the store leaves the kept box holding it.
  for (std::size_t i = 0; i < CellStyleStore::kCapacity + 1; ++i) {
    CellStyle other;
    other.indent = static_cast<std::int64_t>(i) + 1;
    (void)store.box(other);
  }
  EXPECT_FALSE(store.holds(italic));
  EXPECT_TRUE(kept->italic == true);
  EXPECT_EQ(kept, store.box(italic));  // a new box, equal in value
  EXPECT_FALSE(kept.isSameBox(store.box(italic)));
  EXPECT_EQ(sizeof(CellStyleBox), sizeof(void*));
}

// Long and short texts in every optional member come back from the saved form unchanged.
TEST(Cell, CompactMembersRoundTripThroughJSON) {
  for (const std::string& text : sampleTexts()) {
    Cell cell;
    cell.input = "=A1";
    cell.setErrorCode(text);
    cell.cachedValue = text;
    cell.setCachedType(text);
    cell.setFormulaKind(text);
    cell.setArrayRef(text);
    cell.setSpillParent(text);
    cell.dynamicArray = false;
    cell.setRichRuns(std::vector<RichRun>{{text, CellStyleBox()}});
    const Outcome<std::string> encoded = encodeJSON(cell);
    ASSERT_TRUE(encoded) << text;
    const Outcome<Cell> decoded = decodeJSON<Cell>(*encoded);
    ASSERT_TRUE(decoded) << text;
    EXPECT_EQ(*decoded, cell) << text;
  }
}

// The members a cell keeps in a code or in its heap record read back as set, and two cells
// with the same members compare equal however they came to hold them: a value left behind in
// the record, or a stale code, would make an edited cell differ from a freshly made one.
TEST(Cell, RareMembersReadBackAndCompareByValueHoweverSet) {
  struct Member {
    const char* name;
    void (Cell::*set)(OptionalText);
    const OptionalText& (Cell::*get)() const;
  };
  const Member members[] = {{"errorCode", &Cell::setErrorCode, &Cell::errorCode},
                            {"cachedType", &Cell::setCachedType, &Cell::cachedType},
                            {"formulaKind", &Cell::setFormulaKind, &Cell::formulaKind},
                            {"arrayRef", &Cell::setArrayRef, &Cell::arrayRef},
                            {"spillParent", &Cell::setSpillParent, &Cell::spillParent}};
  std::vector<std::string> texts = sampleTexts();
  texts.insert(texts.end(), {"s", "e", "inlineStr", "array", "dataTable", "Shared", "shared "});
  for (const Member& m : members) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(std::string(m.name) + " = \"" + text + "\"");
      Cell fresh;
      (fresh.*m.set)(text);
      EXPECT_EQ((fresh.*m.get)(), text);

      // Through a coded text, an uncoded one and absence to the same text.
      Cell edited;
      edited.setErrorCode("#N/A");
      for (const char* before : {"shared", "a longer text", "n"}) (edited.*m.set)(before);
      (edited.*m.set)(std::nullopt);
      edited.setErrorCode(std::nullopt);
      EXPECT_EQ(edited, Cell{});
      (edited.*m.set)(text);
      EXPECT_EQ(edited, fresh);

      // The cell's own value passed back in, and a copy that lets go of it.
      (edited.*m.set)((edited.*m.get)());
      EXPECT_EQ((edited.*m.get)(), text);
      Cell copy = edited;
      (copy.*m.set)(std::nullopt);
      EXPECT_EQ(copy, Cell{});
      EXPECT_EQ((edited.*m.get)(), text);
      EXPECT_NE(copy, edited);

      // Clearing another member keeps this one.
      edited.setRichRuns(std::vector<RichRun>{{text, CellStyleBox()}});
      edited.setRichRuns(std::nullopt);
      EXPECT_EQ(edited, fresh);
      EXPECT_EQ((edited.*m.get)(), text);
    }
  }
  Cell retyped = Cell{};
  retyped.setCachedType("inlineStr");
  retyped.setFormulaKind("odd kind");
  retyped.setRichRuns(std::vector<RichRun>{{"ab", CellStyleBox()}});
  retyped.retype("typed");
  Cell typed;
  typed.input = "typed";
  EXPECT_EQ(retyped, typed);
}

}  // namespace
}  // namespace tarnell
