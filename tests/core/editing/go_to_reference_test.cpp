// The address field's go-to: cells, ranges, sheet-qualified references and defined names.
#include <gtest/gtest.h>

#include "editing/GoToReference.h"

namespace tarnell {
namespace {

TEST(GoToReference, CellsRangesSheetsAndNames) {
  Workbook book = newWorkbook();
  book.sheets[0].name = "Budget";
  Sheet second = defaultSheet();
  second.id = "S2";
  second.name = "My data";
  book.sheets.push_back(second);
  const std::string first = book.sheets[0].id;
  std::vector<DefinedName> names = {
      DefinedName{"n1", "Totals", "='My data'!$B$2:$C$4", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      DefinedName{"n2", "Local", "=$D$1", first, std::nullopt, std::nullopt, std::nullopt},
  };
  book.names = names;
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

}  // namespace
}  // namespace tarnell
