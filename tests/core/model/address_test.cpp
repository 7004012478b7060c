/*
 * Checks the conversions between zero-based cell positions and the text users and files write for
 * them: addresses, ranges, selections and sheet-qualified references. Most tests run a table of
 * inputs through one function, with an empty optional standing for refused text. The parsers
 * differ in tolerance: file ranges accept stray colons, typed ranges do not, and written
 * selections also accept reversed corners. Writers are checked against readers by round trips, so
 * a change to one side usually needs the other changed too. The grid limits, 100,000 rows and
 * 16,384 columns, appear as the last accepted and first refused values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/Address.h"

namespace tarnell {
namespace {

struct AddressCase {
  std::string text;
  std::optional<Address> expected;
};

TEST(ParseAddress, ReadsA1TextAndRefusesEverythingElse) {
  // Letters count in base 26 without a zero digit: AB is 1*26+2=28, so index 27, and XFD is
  // 24*676+6*26+4=16384, so index 16383, the last column. Dollar signs are tolerated even at the
  // end, as are a leading zero or plus sign in the row. Blanks, row 0 and trailing characters are
  // refused, and overlong digits or letters must be refused without wrapping into a valid
  // position.
  const std::vector<AddressCase> cases = {
      {"A1", Address{0, 0}},
      {"a1", Address{0, 0}},
      {"$A$1", Address{0, 0}},
      {"$a$1", Address{0, 0}},
      {"A$1", Address{0, 0}},
      {"$A1", Address{0, 0}},
      {"A1$", Address{0, 0}},
      {"XFD100000", Address{99'999, 16'383}},
      {"A01", Address{0, 0}},
      {"A+1", Address{0, 0}},
      {"C10", Address{9, 2}},
      {"XFE1", std::nullopt},
      {"ZZZ1", std::nullopt},
      {"A9999999", std::nullopt},
      {"AB12", Address{11, 27}},
      {"A0", std::nullopt},
      {"A100001", std::nullopt},
      {"A-1", std::nullopt},
      {"A", std::nullopt},
      {"1", std::nullopt},
      {"", std::nullopt},
      {"$", std::nullopt},
      {" A1", std::nullopt},
      {"A1 ", std::nullopt},
      {"A1B", std::nullopt},
      {"A 1", std::nullopt},
      {"A1.0", std::nullopt},
      {"Sheet1!A1", std::nullopt},
      {"A99999999999999999999999", std::nullopt},  // overflowing row number
      {std::string(30, 'A') + "1", std::nullopt},   // long letter run, no overflow
  };
  for (const AddressCase& c : cases) {
    EXPECT_EQ(parseAddress(c.text), c.expected) << "text: '" << c.text << "'";
  }
}

// Covers every column instead of samples, because mistakes in this numbering tend to sit where the
// letter count grows. The assertions stop at the first bad column rather than reporting thousands.
TEST(ColumnLetters, RoundTripEveryColumnInBase26) {
  for (std::int64_t column = 0; column < kMaxColumns; ++column) {
    const std::string key = cellKey(0, column);
    const std::optional<Address> back = parseAddress(key);
    ASSERT_TRUE(back) << key;
    ASSERT_EQ(back->col, column) << key;
  }
  // One and two letters give 26+676=702 names, so index 701 is ZZ and 702 starts AAA. A negative
  // column gives empty text rather than a wrong letter.
  const std::vector<std::pair<std::int64_t, std::string>> letters = {
      {0, "A"}, {25, "Z"}, {26, "AA"}, {701, "ZZ"}, {702, "AAA"}, {16'383, "XFD"}, {-1, ""}};
  for (const auto& [column, text] : letters) EXPECT_EQ(columnLetters(column), text) << column;
  EXPECT_EQ(cellKey(9, 2), "C10");
  EXPECT_EQ(cellKey(99'999, 16'383), "XFD100000");
  EXPECT_EQ(parseAddress(cellKey(99'999, 16'383)), (Address{99'999, 16'383}));
}

TEST(ParseRange, ReadsPiecesAndRefusesReversedRanges) {
  using Range = std::optional<std::pair<Address, Address>>;
  // Empty pieces between colons are ignored, then the first and last remaining pieces become the
  // corners: A1:Z9:C3 reads as A1 to C3, and a lone piece serves as both. A range running
  // backwards in either direction is refused, so A2:B1 fails on its rows although its columns are
  // in order.
  const std::vector<std::pair<std::string, Range>> cases = {
      {"A1:B2", std::make_pair(Address{0, 0}, Address{1, 1})},
      {"C3", std::make_pair(Address{2, 2}, Address{2, 2})},
      {"A1:", std::make_pair(Address{0, 0}, Address{0, 0})},
      {":A1", std::make_pair(Address{0, 0}, Address{0, 0})},
      {"A1::B2", std::make_pair(Address{0, 0}, Address{1, 1})},
      {"A1:Z9:C3", std::make_pair(Address{0, 0}, Address{2, 2})},
      {"$A$1:$B$2", std::make_pair(Address{0, 0}, Address{1, 1})},
      {"B2:A1", std::nullopt},
      {"A2:B1", std::nullopt},
      {":", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parseRange(text), expected) << text;
}

// What a person types into a range field: stray colons are refused rather than read as the cells
// around them, as file ranges are.
TEST(ParseTypedRange, TakesOneCellOrTwoJoinedByOneColon) {
  using Range = std::optional<std::pair<Address, Address>>;
  // The texts A1:, A1::B2 and A1:Z9:C3 pass parseRange above and are refused here. Merging the two
  // parsers would break one of these tables.
  const std::vector<std::pair<std::string, Range>> cases = {
      {"A1:B2", std::make_pair(Address{0, 0}, Address{1, 1})},
      {"C3", std::make_pair(Address{2, 2}, Address{2, 2})},
      {"$A$1:$B$2", std::make_pair(Address{0, 0}, Address{1, 1})},
      {"A1:", std::nullopt},
      {":B2", std::nullopt},
      {"A1::B2", std::nullopt},
      {"A1:Z9:C3", std::nullopt},
      {"B2:A1", std::nullopt},
      {":", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parseTypedRange(text), expected) << text;
}

// A selection written from either corner keeps the corner written first as its anchor, the
// cell typing goes to; the shape of the text is the typed range's.
TEST(ParseWrittenSelection, TakesEitherCornerFirstAndKeepsItAsTheAnchor) {
  // The first pair is the anchor and the second the opposite corner, both kept as written. C1:A3
  // starts at the top right, so neither stored corner is the top left.
  const std::vector<std::pair<std::string, std::optional<Selection>>> cases = {
      {"C9:A8", Selection{{8, 2}, {7, 0}}},
      {"A8:C9", Selection{{7, 0}, {8, 2}}},
      {"C1:A3", Selection{{0, 2}, {2, 0}}},
      {"b2", Selection{{1, 1}, {1, 1}}},
      {"$D$4:B2", Selection{{3, 3}, {1, 1}}},
      {"A1:", std::nullopt},
      {":B2", std::nullopt},
      {"A1::B2", std::nullopt},
      {"A1:B2:C3", std::nullopt},
      {"A0:B2", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parseWrittenSelection(text), expected) << text;
  // The active cell stays at C9 while bounds() sorts the corners into A8:C9. Code that needs a
  // top-left corner must use bounds(), not the stored order.
  const Selection reversed = *parseWrittenSelection("C9:A8");
  EXPECT_EQ(reversed.active(), (Address{8, 2}));
  EXPECT_EQ(reversed.bounds(), (MergeRange{{7, 0}, {8, 2}}));
}

// Positions are zero-based, so end row 19 and end column 3 become $D$20. Equal corners are written
// as one address.
TEST(AbsoluteReferenceText, QuotesTheSheetAlwaysAndDoublesInnerQuotes) {
  EXPECT_EQ(absoluteReferenceText("O'Brien", 0, 0, 0, 0), "'O''Brien'!$A$1");
  EXPECT_EQ(absoluteReferenceText("Data", 0, 0, 19, 3), "'Data'!$A$1:$D$20");
}

TEST(SheetReferencePrefix, QuotesOnlyWhenNeeded) {
  // Quotes are added where the bare name could be read as something else: a number, a cell address
  // in either notation and any letter case, or a boolean. Blanks and punctuation such as a hyphen
  // need them as well, while underscores and accented letters do not.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Data", "Data!"},
      {"Sales_2024", "Sales_2024!"},
      {"Übersicht", "Übersicht!"},
      {"My Sheet", "'My Sheet'!"},
      {"O'Neil", "'O''Neil'!"},
      {"2024", "'2024'!"},
      {"A1", "'A1'!"},
      {"xfd100", "'xfd100'!"},
      {"R1C1", "'R1C1'!"},
      {"RC", "'RC'!"},
      {"TRUE", "'TRUE'!"},
      {"a-b", "'a-b'!"},
      {"", "''!"},
  };
  for (const auto& [name, prefix] : cases) EXPECT_EQ(sheetReferencePrefix(name), prefix) << name;
}

TEST(SplitSheetQualifiedReference, UndoesQuotingAndRefusesBrokenQuotes) {
  auto split = splitSheetQualifiedReference("'O''Neil'!A1");
  ASSERT_TRUE(split);
  EXPECT_TRUE(split->hasSheet);
  EXPECT_EQ(split->sheet, "O'Neil");
  EXPECT_EQ(split->rest, "A1");

  split = splitSheetQualifiedReference("Data!B2");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->sheet, "Data");
  EXPECT_EQ(split->rest, "B2");

  split = splitSheetQualifiedReference("B2");
  ASSERT_TRUE(split);
  EXPECT_FALSE(split->hasSheet);
  EXPECT_EQ(split->rest, "B2");

  // In order: a quote that is never closed, no exclamation mark after the closing quote, an empty
  // quoted name and an empty bare name. The prefix written for an empty sheet name therefore does
  // not read back.
  for (const char* broken : {"'Open!A1", "'Name'A1", "''!A1", "!A1"}) {
    EXPECT_FALSE(splitSheetQualifiedReference(broken)) << broken;
  }
  // Every quoted prefix reads back to its name.
  for (const char* name : {"O'Neil", "My Sheet", "''", "a!b"}) {
    // The name made of two apostrophes is written as six, four from doubling plus the enclosing
    // pair. In a!b the separator is part of the name, so the split must respect the quotes and not
    // cut at the first exclamation mark.
    const std::string text = sheetReferencePrefix(name) + "C3";
    split = splitSheetQualifiedReference(text);
    ASSERT_TRUE(split) << text;
    EXPECT_EQ(split->sheet, name);
    EXPECT_EQ(split->rest, "C3");
  }
}

// With duplicates the first match wins, index 1 here. Lower-case a1 is not found, although
// parseAddress would read it as the same cell.
TEST(WatchedCellIndex, MatchesExactTextOnly) {
  const std::vector<std::string> list = {"B2", "A1", "A1"};
  EXPECT_EQ(watchedCellIndex(list, 0, 0), 1u);
  EXPECT_EQ(watchedCellIndex({"a1"}, 0, 0), std::nullopt);
}

// Counting bytes or code points would cut inside a character: the accented e is two code points
// and CR LF is a pair, yet both count as one. Asking for more than the text holds gives empty
// text.
TEST(DropLeadingCharacters, CountsGraphemeClusters) {
  EXPECT_EQ(dropLeadingCharacters("AB12", 2), "12");
  EXPECT_EQ(dropLeadingCharacters("e\u0301x", 1), "x");  // e + combining acute is one character
  EXPECT_EQ(dropLeadingCharacters("\r\nz", 1), "z");
  EXPECT_EQ(dropLeadingCharacters("ab", 5), "");
  EXPECT_EQ(dropLeadingCharacters("ab", 0), "ab");
}

TEST(Address, OrdersRowFirst) {
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  // A2 sorts after F1 because the row is compared before the column.
  EXPECT_GT((Address{1, 0}), (Address{0, 5}));
  std::vector<Address> addresses = {{1, 0}, {0, 5}, {0, 1}, {2, 0}};
  std::sort(addresses.begin(), addresses.end());
  EXPECT_EQ(addresses, (std::vector<Address>{{0, 1}, {0, 5}, {1, 0}, {2, 0}}));
}

}  // namespace
}  // namespace tarnell
