// The compact members of a stored cell read back as what they replaced. A remembered text
// result, held in one word, as a std::string: texts on both sides of the in-place limit, with
// zero bytes and bytes above 127, through copies, moves and assignments between every pair of
// them (self-assignment included), and inside the results that hold it. A box of error texts,
// held by one counted pointer, as the shared_ptr it replaced. An array anchor's 16-bit width
// for every width the grid allows.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/values.h"
#include "sheet_data/stored_cell.h"

namespace vantrel {
namespace {

std::vector<std::string> packedTextTestTexts() {
  std::vector<std::string> texts;
  for (std::size_t size = 0; size <= 20; ++size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) text += static_cast<char>('a' + i);
    texts.push_back(text);
  }
  texts.push_back(std::string("\0", 1));
  texts.push_back(std::string("ab\0cd\0e", 7));
  texts.push_back(std::string("ab\0cd\0ef", 8));
  texts.push_back("\xc3\xa9t\xc3\xa9");  // UTF-8, bytes above 127
  texts.push_back(std::string(70000, 'x'));
  return texts;
}

TEST(PackedText, ReadsBackEveryTextAsTheStringItHolds) {
  for (const std::string& text : packedTextTestTexts()) {
    SCOPED_TRACE(text.size());
    const PackedText held(text);
    EXPECT_EQ(held.view(), text);
    EXPECT_EQ(held.str(), text);
    EXPECT_EQ(held.size(), text.size());
    EXPECT_EQ(held.empty(), text.empty());
    EXPECT_EQ(held.on_heap(), text.size() > PackedText::kInlineCapacity);
    EXPECT_TRUE(held == text);
    EXPECT_EQ(held, PackedText(std::string_view(text)));

    PackedText copy(held);
    EXPECT_EQ(copy.view(), text);
    PackedText moved(std::move(copy));
    EXPECT_EQ(moved.view(), text);
    EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from text is empty, and usable

    std::string assigned;
    assigned = held;  // through the view, as readers of a result do
    EXPECT_EQ(assigned, text);
  }
}

TEST(PackedText, AssignmentsBetweenAnyTwoTextsLeaveTheRightOne) {
  const std::vector<std::string> texts = packedTextTestTexts();
  for (const std::string& first : texts) {
    for (const std::string& second : texts) {
      PackedText target(first);
      const PackedText source(second);
      target = source;
      EXPECT_EQ(target.view(), second);
      EXPECT_EQ(source.view(), second);
      EXPECT_EQ(target == source, true);
      EXPECT_EQ(PackedText(first) == source, first == second);

      PackedText taking(first);
      PackedText given(second);
      taking = std::move(given);
      EXPECT_EQ(taking.view(), second);
    }
    PackedText self(first);
    const PackedText& alias = self;
    self = alias;
    EXPECT_EQ(self.view(), first);
  }
}

TEST(PackedText, ResultsHoldingTextsCompareByTheirTexts) {
  for (const std::string& text : packedTextTestTexts()) {
    const FormulaResult result = FormulaResult::text(text);
    const auto* held = std::get_if<FormulaResult::Text>(&result.data);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->text.view(), text);
    EXPECT_EQ(result, FormulaResult::text(std::string(text)));
    EXPECT_NE(result, FormulaResult::text(text + "!"));

    const CachedValue cached = CachedValue::text(text);
    EXPECT_EQ(std::get<CachedValue::Text>(cached.data).text.view(), text);
    const StoredCell cell = StoredCell::spilled_value(cached, 1, 2);
    const StoredCell copy = cell;
    EXPECT_EQ(copy, cell);
  }
}

TEST(ErrorTextsRef, BoxesAreCountedAndComparedByTheirTexts) {
  const FormulaResult first = FormulaResult::error(ErrorKind::DIV, "Sheet1!B7", "Divide by 0");
  const auto& error = std::get<FormulaResult::Error>(first.data);
  EXPECT_EQ(error.origin(), "Sheet1!B7");
  EXPECT_EQ(error.message(), "Divide by 0");
  EXPECT_EQ(error.texts.use_count(), 1u);
  {
    const FormulaResult copy = first;
    EXPECT_EQ(std::get<FormulaResult::Error>(copy.data).texts.get(), error.texts.get());
    EXPECT_EQ(error.texts.use_count(), 2u);
    EXPECT_EQ(copy, first);
  }
  EXPECT_EQ(error.texts.use_count(), 1u);
  // Another box with the same texts is an equal result; other texts or another kind are not.
  EXPECT_EQ(first, FormulaResult::error(ErrorKind::DIV, "Sheet1!B7", "Divide by 0"));
  EXPECT_NE(first, FormulaResult::error(ErrorKind::DIV, "Sheet1!B8", "Divide by 0"));
  EXPECT_NE(first, FormulaResult::error(ErrorKind::DIV, "Sheet1!B7", ""));
  EXPECT_NE(first, FormulaResult::error(ErrorKind::NA, "Sheet1!B7", "Divide by 0"));
  EXPECT_EQ(error.kind(), ErrorKind::DIV);
  EXPECT_FALSE(error.is_bare());
  // A bare error reads as empty texts of its kind, equal to an error made with empty texts; bare
  // errors of one kind hold one lasting box.
  for (const ErrorKind kind : {ErrorKind::REF, ErrorKind::DIV, ErrorKind::NA, ErrorKind::NULL_}) {
    const FormulaResult bare = FormulaResult::bare_error(kind);
    const auto& held = std::get<FormulaResult::Error>(bare.data);
    EXPECT_TRUE(held.is_bare());
    EXPECT_EQ(held.kind(), kind);
    EXPECT_EQ(held.origin(), "");
    EXPECT_EQ(held.message(), "");
    EXPECT_EQ(bare, FormulaResult::error(kind, "", ""));
    EXPECT_EQ(std::get<FormulaResult::Error>(FormulaResult::bare_error(kind).data).texts.get(), held.texts.get());
  }
  EXPECT_NE(FormulaResult::bare_error(ErrorKind::DIV), FormulaResult::bare_error(ErrorKind::NA));
}

TEST(ArrayFormulaWidth, KeepsEveryWidthTheGridAllows) {
  for (const std::uint32_t width : {1u, 2u, 255u, 256u, 4096u, 16383u, 16384u}) {
    const StoredCell cell = StoredCell::array_formula(FormulaResult::number(1), width, 100000, 7, 3, true);
    const auto* array = cell.get_if<StoredCell::ArrayFormula>();
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->columns, width);
    EXPECT_EQ(array->rows, 100000u);
    EXPECT_EQ(array->formula_index, 7u);
    EXPECT_EQ(array->style, 3u);
    EXPECT_EQ(array->dynamic, 1);
  }
  // A width past any grid is kept as the largest that fits, never wrapped round to a small one.
  const StoredCell wide = StoredCell::array_formula(FormulaResult::pending(), 65536 + 5, 1, 0, 0, false);
  EXPECT_EQ(wide.get_if<StoredCell::ArrayFormula>()->columns, 65535);
}

}  // namespace
}  // namespace vantrel
