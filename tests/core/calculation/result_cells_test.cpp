#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "calculation/ResultCells.h"

namespace tarnell {
namespace {

// A key ordered by sheet, then address: the reference table the results are held to.
using Reference = std::map<std::pair<std::string, std::pair<std::int64_t, std::int64_t>>, CalculatedCell>;

CalculatedCell numbered(double number) {
  CalculatedCell cell;
  cell.value = Value::number(number);
  return cell;
}

// Whether the results hold exactly the reference's cells, seen both by lookup and by a walk.
::testing::AssertionResult holdsExactly(const ResultCells& cells, const Reference& reference) {
  if (cells.size() != reference.size())
    return ::testing::AssertionFailure() << "size " << cells.size() << ", expected " << reference.size();
  if (cells.empty() != reference.empty()) return ::testing::AssertionFailure() << "empty() disagrees";
  for (const auto& [key, cell] : reference) {
    const CellKey at{key.first, Address{key.second.first, key.second.second}};
    const CalculatedCell* found = cells.find(at);
    if (found == nullptr || !(*found == cell))
      return ::testing::AssertionFailure() << "lookup of " << key.first << " " << key.second.first << ","
                                           << key.second.second;
  }
  Reference walked;
  for (const auto& [key, cell] : cells) {
    const bool fresh = walked.emplace(std::make_pair(key.sheet, std::make_pair(key.address.row, key.address.col)), cell).second;
    if (!fresh) return ::testing::AssertionFailure() << "the walk met a cell twice";
  }
  if (walked != reference) return ::testing::AssertionFailure() << "the walk shows other cells";
  return ::testing::AssertionSuccess();
}

TEST(ResultCells, PackedAddressesComeBackAsTheyWent) {
  const std::vector<Address> addresses = {
      {0, 0}, {0, 1}, {1, 0}, {99'999, 16'383}, {kMaxRows, kMaxColumns}, {-1, 0}, {0, -1}, {-5, -7}, {65'535, 65'536},
  };
  for (const Address& at : addresses) {
    EXPECT_EQ(ResultCells::unpack(ResultCells::pack(at)), at) << at.row << "," << at.col;
    for (const Address& other : addresses) {
      if (!(other == at)) {
        EXPECT_NE(ResultCells::pack(at), ResultCells::pack(other));
      }
    }
  }
}

// Random puts, replacements, erasures and lookups over a few sheets (one id a prefix of another,
// one that loses every cell), each step held to a plain ordered table.
TEST(ResultCells, EveryOperationAgreesWithAPlainTable) {
  const std::vector<std::string> sheets = {"6f1c2a90-0d55-4c8e-9a57-1b2c3d4e5f60", "6f1c2a90", "S", ""};
  std::mt19937 random(1234);
  ResultCells cells;
  Reference reference;
  for (int step = 0; step < 6000; ++step) {
    const std::string& sheet = sheets[random() % sheets.size()];
    const Address at{static_cast<std::int64_t>(random() % 40), static_cast<std::int64_t>(random() % 9)};
    const CellKey key{sheet, at};
    const auto referenceKey = std::make_pair(sheet, std::make_pair(at.row, at.col));
    const double number = static_cast<double>(step);
    switch (random() % 5) {
      case 0: {
        const bool fresh = cells.insert_or_assign(key, numbered(number));
        EXPECT_EQ(fresh, reference.count(referenceKey) == 0);
        reference[referenceKey] = numbered(number);
        break;
      }
      case 1: {
        const bool put = cells.try_emplace(key, numbered(number));
        EXPECT_EQ(put, reference.emplace(referenceKey, numbered(number)).second);
        break;
      }
      case 2:
        cells[key].message = "note";
        reference[referenceKey].message = "note";
        break;
      case 3:
        EXPECT_EQ(cells.erase(key), reference.erase(referenceKey));
        break;
      default:
        EXPECT_EQ(cells.contains(key), reference.count(referenceKey) != 0);
        break;
    }
    // Empty the last sheet now and then, so walks pass sheets that hold nothing.
    if (step % 500 == 499) {
      for (std::int64_t row = 0; row < 40; ++row)
        for (std::int64_t col = 0; col < 9; ++col) {
          cells.erase(CellKey{"", Address{row, col}});
          reference.erase(std::make_pair(std::string(), std::make_pair(row, col)));
        }
    }
    if (step % 250 == 0) {
      ASSERT_TRUE(holdsExactly(cells, reference)) << "step " << step;
    }
  }
  ASSERT_TRUE(holdsExactly(cells, reference));
  EXPECT_EQ(cells.find(CellKey{"absent", Address{0, 0}}), nullptr);
  EXPECT_EQ(cells.erase(CellKey{"absent", Address{0, 0}}), 0u);
}

TEST(ResultCells, EqualityIgnoresTheOrderCellsCameIn) {
  ResultCells forward;
  ResultCells backward;
  for (std::int64_t row = 0; row < 50; ++row) {
    forward.insert_or_assign(CellKey{"A", Address{row, 0}}, numbered(static_cast<double>(row)));
    forward.insert_or_assign(CellKey{"B", Address{row, 1}}, numbered(static_cast<double>(-row)));
  }
  for (std::int64_t row = 49; row >= 0; --row) {
    backward.insert_or_assign(CellKey{"B", Address{row, 1}}, numbered(static_cast<double>(-row)));
    backward.insert_or_assign(CellKey{"A", Address{row, 0}}, numbered(static_cast<double>(row)));
  }
  EXPECT_TRUE(forward == backward);

  // A sheet made and emptied again is no difference; a moved, changed or extra cell is.
  ResultCells emptied = backward;
  emptied.insert_or_assign(CellKey{"C", Address{0, 0}}, numbered(1));
  emptied.erase(CellKey{"C", Address{0, 0}});
  EXPECT_TRUE(forward == emptied);
  EXPECT_TRUE(emptied == forward);

  const std::vector<std::pair<const char*, void (*)(ResultCells&)>> differences = {
      {"moved", [](ResultCells& cells) {
         cells.erase(CellKey{"A", Address{3, 0}});
         cells.insert_or_assign(CellKey{"A", Address{3, 2}}, numbered(3));
       }},
      {"changed", [](ResultCells& cells) { cells[CellKey{"B", Address{7, 1}}].value = Value::text("-7"); }},
      {"other sheet", [](ResultCells& cells) {
         cells.erase(CellKey{"A", Address{9, 0}});
         cells.insert_or_assign(CellKey{"B", Address{9, 0}}, numbered(9));
       }},
      {"extra", [](ResultCells& cells) { cells.insert_or_assign(CellKey{"A", Address{50, 0}}, numbered(50)); }},
  };
  for (const auto& [name, change] : differences) {
    ResultCells different = backward;
    change(different);
    EXPECT_FALSE(forward == different) << name;
    EXPECT_FALSE(different == forward) << name;
  }
}

// The compact anchor reads as the std::optional<Address> it replaces: the same address back,
// the same answers to equality, for the corners of a sheet and for no anchor at all.
TEST(ResultAnchorTest, ReadsAsTheOptionalAddressItHolds) {
  const std::vector<std::optional<Address>> anchors = {
      std::nullopt,
      Address{0, 0},
      Address{0, kMaxColumns - 1},
      Address{kMaxRows - 1, 0},
      Address{kMaxRows - 1, kMaxColumns - 1},
      Address{41, 7},
  };
  for (const std::optional<Address>& held : anchors) {
    SCOPED_TRACE(held ? std::to_string(held->row) + "," + std::to_string(held->col) : std::string("none"));
    CalculatedCell cell;
    cell.anchor = held;
    EXPECT_EQ(cell.anchor.has_value(), held.has_value());
    EXPECT_EQ(static_cast<bool>(cell.anchor), held.has_value());
    EXPECT_EQ(static_cast<std::optional<Address>>(cell.anchor), held);
    EXPECT_EQ(cell.anchor.value_or(Address{-1, -1}), held.value_or(Address{-1, -1}));
    if (held) {
      EXPECT_EQ(*cell.anchor, *held);
      EXPECT_EQ(cell.anchor->row, held->row);
      EXPECT_EQ(cell.anchor->col, held->col);
      EXPECT_EQ(cell.anchor.value(), *held);
    } else {
      EXPECT_THROW(cell.anchor.value(), std::bad_optional_access);
    }
    for (const std::optional<Address>& other : anchors) {
      CalculatedCell second;
      second.anchor = other;
      EXPECT_EQ(cell.anchor == second.anchor, held == other);
      EXPECT_EQ(cell == second, held == other);
    }
    cell.anchor.reset();
    EXPECT_FALSE(cell.anchor.has_value());
    EXPECT_EQ(cell.anchor, ResultAnchor());
  }
}

// A result's note, held in one word, reads as the std::string it replaced: texts on both sides
// of the in-place limit, with zero bytes, set from each kind of text; an empty note is no note,
// and two cells are equal exactly when their notes' texts are.
TEST(ResultNoteTest, ReadsAsTheTextItHolds) {
  const std::vector<std::string> notes = {
      "", "a", "1234567", "12345678", std::string("a\0b", 3), std::string("1234567\0", 8),
      "Circular reference detected", std::string(5000, 'n'),
  };
  for (const std::string& text : notes) {
    SCOPED_TRACE(text.size());
    CalculatedCell cell;
    cell.message = text;
    EXPECT_EQ(cell.message.view(), text);
    EXPECT_EQ(cell.message.str(), text);
    EXPECT_EQ(cell.message.size(), text.size());
    EXPECT_EQ(cell.message.empty(), text.empty());
    EXPECT_TRUE(cell.message == text);
    CalculatedCell fromView;
    fromView.message = std::string_view(text);
    EXPECT_EQ(fromView, cell);
    const CalculatedCell copy = cell;
    EXPECT_EQ(copy.message.view(), text);
    CalculatedCell taken = cell;
    const CalculatedCell moved = std::move(taken);
    EXPECT_EQ(moved.message.view(), text);
    std::string read;
    read = cell.message;  // through the view, as the readers of a result do
    EXPECT_EQ(read, text);
    for (const std::string& other : notes) {
      CalculatedCell second;
      second.message = other.c_str();  // up to a zero byte, as a C string reads
      EXPECT_EQ(cell == second, text == std::string(other.c_str()));
    }
    cell.message = "";
    EXPECT_EQ(cell, CalculatedCell());
  }
}

}  // namespace
}  // namespace tarnell
