// The address field's go-to: cells, ranges, sheet-qualified references and defined names.
#include <gtest/gtest.h>

#include "editing/GoToReference.h"

#include <string>
#include <vector>

namespace tarnell {
namespace {

// Each accepted text must resolve to a sheet id and a zero-based range whose corners are {row,
// column}; each refused one must yield a Refusal. A text without a sheet resolves on the sheet
// passed in, unless it is a defined name, whose formula decides the sheet.
TEST(GoToReference, CellsRangesSheetsAndNames) {
  Workbook book = newWorkbook();
  book.sheets[0].name = "Budget";
  Sheet second = defaultSheet();
  second.id = "S2";
  second.name = "My data";
  book.sheets.push_back(second);
  const std::string first = book.sheets[0].id;
  // Totals has no scope and points at another sheet, so going to it from the first sheet lands on
  // S2. Local carries the first sheet's id as its scope, which the last checks rely on.
  std::vector<DefinedName> names = {
      DefinedName{"n1", "Totals", "='My data'!$B$2:$C$4", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      DefinedName{"n2", "Local", "=$D$1", first, std::nullopt, std::nullopt, std::nullopt},
  };
  book.names = names;
  // C25 becomes {24, 2}: row 25 less one, and column C counted from A as 0. A single cell is a
  // range with equal corners. The table also covers surrounding blanks, dollar signs, and sheet
  // and defined names typed in another case.
  const struct {
    const char* text;
    GoToTarget expected;
  } cases[] = {
      {"C25", {first, {{24, 2}, {24, 2}}}},
      {" b2:d4 ", {first, {{1, 1}, {3, 3}}}},
      {"'my data'!A1", {"S2", {{0, 0}, {0, 0}}}},
      {"Budget!$A$1:$B$3", {first, {{0, 0}, {2, 1}}}},
      {"totals", {"S2", {{1, 1}, {3, 2}}}},
      {"Local", {first, {{0, 3}, {0, 3}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto resolved = resolveGoTo(book, first, c.text);
    ASSERT_TRUE(std::holds_alternative<GoToTarget>(resolved));
    EXPECT_EQ(std::get<GoToTarget>(resolved), c.expected);
  }
  // An unknown sheet, row 0, a range written from its lower right corner, a word that merely
  // begins with a defined name, and empty text are all refused.
  for (const char* bad : {"Nowhere!A1", "A0", "B3:A1", "Local2", ""}) {
    SCOPED_TRACE(bad);
    const auto resolved = resolveGoTo(book, first, bad);
    ASSERT_TRUE(std::holds_alternative<Refusal>(resolved));
  }
  // A sheet-scoped name is not seen from another sheet.
  EXPECT_TRUE(std::holds_alternative<Refusal>(resolveGoTo(book, "S2", "Local")));
  EXPECT_EQ(std::get<Refusal>(resolveGoTo(book, first, "XYZ!")).message,
            "\u201CXYZ!\u201D is not a supported address or defined range.");
}

// Blanks around a piece are dropped, but quotes and doubled apostrophes stay, so a piece can still
// be resolved as a reference afterwards.
TEST(GoToReference, ReferenceListsSplitAtCommasOutsideQuotedNames) {
  using Pieces = std::vector<std::string>;
  const struct {
    const char* text;
    Pieces expected;
  } accepted[] = {
      {"A1, B2", {"A1", "B2"}},
      {"'My, Sheet'!A1,B2", {"'My, Sheet'!A1", "B2"}},
      {"'It''s'!A1", {"'It''s'!A1"}},
  };
  for (const auto& c : accepted) {
    const auto split = splitReferenceList(c.text);
    ASSERT_TRUE(std::holds_alternative<Pieces>(split)) << c.text;
    EXPECT_EQ(std::get<Pieces>(split), c.expected);
  }
  // A1 to A32 is the longest list accepted here; the refused cases below reuse it with one more
  // piece, making 33.
  std::string thirtyTwo = "A1";
  for (int i = 2; i <= 32; ++i) thirtyTwo += ",A" + std::to_string(i);
  EXPECT_EQ(std::get<Pieces>(splitReferenceList(thirtyTwo)).size(), 32u);
  for (const std::string& bad : {std::string("A1,,B2"), std::string(), std::string(","), std::string("'Sheet!A1"),
                                thirtyTwo + ",A33"}) {
    const auto split = splitReferenceList(bad);
    ASSERT_TRUE(std::holds_alternative<Refusal>(split)) << bad;
    EXPECT_EQ(std::get<Refusal>(split).message, kReferenceListSentence);
  }
}

// Every piece of a list is resolved, and together they must form areas on one sheet that is not
// hidden. That sheet need not be the current one: Sheet2!B5 gives S2 with row 4, column 1.
TEST(GoToReference, NavigationGoesToTheAreasOfOneVisibleSheet) {
  Workbook book = newWorkbook();
  const std::string first = book.sheets[0].id;
  Sheet second = defaultSheet();
  second.id = "S2";
  second.name = "Sheet2";
  book.sheets.push_back(second);
  Sheet hidden = defaultSheet();
  hidden.id = "S3";
  hidden.name = "Hidden";
  hidden.hidden = true;
  book.sheets.push_back(hidden);
  const auto target = resolveNavigation(book, first, "Sheet2!B5");
  ASSERT_TRUE(std::holds_alternative<NavigationTarget>(target));
  EXPECT_EQ(std::get<NavigationTarget>(target), (NavigationTarget{"S2", {Selection{{4, 1}, {4, 1}}}}));
  const auto areas = resolveNavigation(book, first, "A1:B2, D4");
  ASSERT_TRUE(std::holds_alternative<NavigationTarget>(areas));
  EXPECT_EQ(std::get<NavigationTarget>(areas).areas.size(), 2u);
  // A1:J10000 holds 10,000 × 10 = 100,000 cells and A1:A2 brings the sum to 100,002, although it
  // lies inside the first area. Areas on two sheets get the same sentence. For an unresolved piece
  // the message quotes that piece alone, not the whole list.
  const struct {
    const char* text;
    const char* sentence;
  } refused[] = {
      {"A1, Sheet2!B2", kNavigationLimitSentence},
      {"A1:J10000, A1:A2", kNavigationLimitSentence},
      {"Hidden!A1", kNavigationHiddenSentence},
      {"A1,,B2", kReferenceListSentence},
      {"A1, Nowhere", "\u201CNowhere\u201D is not a supported address or defined range."},
  };
  for (const auto& c : refused) {
    const auto resolved = resolveNavigation(book, first, c.text);
    ASSERT_TRUE(std::holds_alternative<Refusal>(resolved)) << c.text;
    EXPECT_EQ(std::get<Refusal>(resolved).message, c.sentence) << c.text;
  }
}

}  // namespace
}  // namespace tarnell
