// Results read in order straight from the engine's answer, in one pass or in shares side by
// side, hold what the snapshot holds, and leave whatever they cannot read to it.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "calculation/CalculationResults.h"
#include "calculation/EngineCalls.h"
#include "calculation/IncrementalCalculation.h"
#include "calculation/KeptResults.h"
#include "base/OperationCancellation.h"
#include "calculation_test_support.h"
#include "ordered_results_check.h"
#include "model/WorkbookJSON.h"
#include "base/InteractionMetrics.h"
#include "heavy_test.h"

namespace tarnell {
namespace {

using namespace testing_support;

TEST(OrderedResults, ReadStraightFromTheAnswerOrLeftToTheSnapshot) {
  auto cell = [](const std::string& changes) {
    std::string text = kPlainCell;
    for (std::size_t from = 0; from < changes.size();) {
      const std::size_t bar = changes.find('|', from);
      const std::size_t end = changes.find(';', bar);
      const std::string was = changes.substr(from, bar - from);
      const std::string now = changes.substr(bar + 1, (end == std::string::npos ? changes.size() : end) - bar - 1);
      text.replace(text.find(was), was.size(), now);
      from = end == std::string::npos ? changes.size() : end + 1;
    }
    return cellJSON(text);
  };
  const std::vector<std::string> sheetIDs = {"s1", "s2", "s3"};
  struct Case {
    const char* name;
    std::string text;
    bool direct;  // read straight into sheet order
  };
  const std::vector<Case> cases = {
      {"no cells", R"({"cells":[],"warnings":["Circular reference"]})", true},
      {"sheets and rows in order",
       answerWith(cell("") + "," + cell(R"("column":1|"column":3;"kind":"number","value":"2"|"kind":"text","value":"café")") +
                  "," + cell(R"("row":1|"row":2)") + "," + cell(R"("sheet":0|"sheet":2)") + "," +
                  cell(R"("sheet":0|"sheet":2;"row":1|"row":70000)")),
       true},
      {"a sheet left out between two",
       answerWith(cell(R"("kind":"number","value":"2"|"kind":"error","value":"#DIV/0!")") + "," + cell(R"("sheet":0|"sheet":2)")),
       true},
      {"arrays and notes",
       answerWith(cell(R"("anchor_row":null,"anchor_column":null,"width":0,"height":0,"dynamic":false|"anchor_row":1,"anchor_column":1,"width":2,"height":2,"dynamic":true)") +
                  "," + cell(R"("column":1|"column":2;"anchor_row":null,"anchor_column":null|"anchor_row":1,"anchor_column":1;"message":""|"message":"kept")")),
       true},
      {"a cell answered twice", answerWith(cell("") + "," + cell(R"("value":"2"|"value":"5")")), false},
      {"a row before the one above",
       answerWith(cell(R"("row":1|"row":3)") + "," + cell(R"("row":1|"row":2)")), false},
      {"a sheet before the one above", answerWith(cell(R"("sheet":0|"sheet":1)") + "," + cell("")), false},
      {"an escaped text", answerWith(cell(R"("kind":"number","value":"2"|"kind":"text","value":"a"b")")), false},
      {"a coordinate off the sheet", answerWith(cell(R"("row":1|"row":0)")), false},
      {"an array past the sheet", answerWith(cell(R"("width":0|"width":-1)")), false},
      {"a sheet the request lacks", answerWith(cell(R"("sheet":0|"sheet":3)")), false},
      {"the engine's error", R"({"error":"Unsupported calculation protocol"})", false},
      {"cut short", R"({"cells":[)", false},
  };
  for (const Case& c : cases) {
    // The answer read as a list of cells (a kept model's patch) holds what the snapshot holds,
    // a cell listed twice standing as the later one, and fails where the snapshot fails.
    {
      Outcome<ResultCellList> list = resultCellsFromText(c.text, sheetIDs);
      Outcome<CalculationSnapshot> snapshot = snapshotFromText(c.text, sheetIDs);
      ASSERT_EQ(list.ok(), snapshot.ok()) << c.name;
      if (!list) {
        EXPECT_EQ(list.error().description(), snapshot.error().description()) << c.name;
      } else {
        CalculationSnapshot fromList;
        for (auto& [key, value] : list->cells) fromList.cells.insert_or_assign(key, value);
        EXPECT_EQ(fromList.cells, snapshot->cells) << c.name;
        EXPECT_EQ(list->warnings, snapshot->warnings) << c.name;
      }
      // One sheet's cells held apart by address: the same cells, the same failures, and a patch
      // of them sets what the patch of the whole list sets.
      for (const std::string held : {"s1", "s3"}) {
        const std::string what = std::string(c.name) + ", " + held + " held apart";
        Outcome<ResultCellList> split = resultCellsFromText(c.text, sheetIDs, &held);
        ASSERT_EQ(split.ok(), snapshot.ok()) << what;
        if (!split) {
          EXPECT_EQ(split.error().description(), snapshot.error().description()) << what;
          continue;
        }
        CalculationSnapshot fromSplit;
        for (auto& [key, value] : split->cells) {
          EXPECT_NE(key.sheet, held) << what;
          fromSplit.cells.insert_or_assign(key, value);
        }
        for (auto& [address, value] : split->held) fromSplit.cells.insert_or_assign(CellKey{held, address}, value);
        EXPECT_EQ(fromSplit.cells, snapshot->cells) << what;
        EXPECT_EQ(split->warnings, snapshot->warnings) << what;
        CalculationSnapshot whole;
        CalculatedCell other;
        other.value = Value::number(1);
        whole.cells.insert_or_assign(CellKey{"s2", Address{8, 8}}, other);
        whole.bounds["s2"] = SheetBounds{9, 9};
        CalculationSnapshot parted = whole;
        SnapshotPatch wholePatch;
        wholePatch.set = list->cells;
        SnapshotPatch partedPatch;
        partedPatch.set = split->cells;
        partedPatch.heldSheet = held;
        partedPatch.held = split->held;
        applySnapshotPatch(whole, std::move(wholePatch));
        applySnapshotPatch(parted, std::move(partedPatch));
        EXPECT_EQ(parted.cells, whole.cells) << what;
        EXPECT_EQ(parted.bounds, whole.bounds) << what;
      }
    }
    std::optional<OrderedResults> ordered = orderedResultsFromText(c.text, sheetIDs);
    ASSERT_EQ(ordered.has_value(), c.direct) << c.name;
    if (!ordered) continue;
    Outcome<CalculationSnapshot> snapshot = snapshotFromText(c.text, sheetIDs);
    ASSERT_TRUE(snapshot.ok()) << c.name;
    EXPECT_TRUE(holdsTheSnapshot(*ordered, *snapshot, sheetIDs)) << c.name;
    // Moved over from the snapshot, the same cells in the same order.
    const OrderedResults moved = OrderedResults::movedFrom(std::move(*snapshot));
    Outcome<CalculationSnapshot> again = snapshotFromText(c.text, sheetIDs);
    EXPECT_TRUE(holdsTheSnapshot(moved, *again, sheetIDs)) << c.name;
  }

  // Two of the request's sheets of one id share their cells in the snapshot: that is its to do.
  const std::string twoSheets = answerWith(cell("") + "," + cell(R"("sheet":0|"sheet":1;"row":1|"row":5)"));
  EXPECT_FALSE(orderedResultsFromText(twoSheets, {"same", "same"}));
  EXPECT_TRUE(orderedResultsFromText(twoSheets, {"one", "other"}));

  // A released sheet's cells are gone; the others stay.
  std::optional<OrderedResults> ordered = orderedResultsFromText(twoSheets, {"one", "other"});
  ordered->releaseSheet("one");
  EXPECT_TRUE(ordered->sheetCells("one").empty());
  ASSERT_EQ(ordered->sheetCells("other").size(), 1u);
  EXPECT_EQ(ordered->sheetCells("other")[0].first, (Address{4, 0}));
}

// A large answer read in shares of its cells side by side: some 5 MB of cells in order, a third
// on each sheet, four to a row, of every kind, some arrays and notes.
class LargeAnswer {
 public:
  static constexpr int kCells = 40'000;
  const std::vector<std::string> sheetIDs = {"s1", "s2", "s3"};
  const std::string plainEnd = R"(],"warnings":["Circular reference"]})";
  using Change = std::string (*)(const std::string& cell);

  LargeAnswer() {
    cells_.reserve(kCells);
    for (int index = 0; index < kCells; ++index) cells_.push_back(cellText(index));
  }

  const std::string& cell(int index) const { return cells_[index]; }

  // The answer with the cell at `faultAt` changed by `change`, and the end given.
  std::string answer(int faultAt, Change change, const std::string& end) const {
    std::string text = R"({"cells":[)";
    text.reserve(kCells * 160);
    for (int index = 0; index < kCells; ++index) {
      if (index != 0) text += ',';
      text += index == faultAt && change ? change(cells_[index]) : cells_[index];
    }
    return text + end;
  }

  // A kept model's patch holding one sheet apart reads it in shares too: the same cells in the
  // same order as the list read in one pass, whatever the answer holds, and the same failures.
  void expectHeldLikeOnePass(const std::string& text, const std::string& what) const {
    const Outcome<ResultCellList> whole = resultCellsFromText(text, sheetIDs);
    for (const std::string held : {"s1", "s2", "s3"}) {
      const Outcome<ResultCellList> split = resultCellsFromText(text, sheetIDs, &held);
      ASSERT_EQ(split.ok(), whole.ok()) << what << ", " << held;
      if (!split) {
        EXPECT_EQ(split.error().description(), whole.error().description()) << what << ", " << held;
        continue;
      }
      std::vector<std::pair<Address, CalculatedCell>> heldCells;
      std::vector<std::pair<CellKey, CalculatedCell>> others;
      for (const auto& [key, cell] : whole->cells) {
        if (key.sheet == held) heldCells.emplace_back(key.address, cell);
        else others.emplace_back(key, cell);
      }
      EXPECT_TRUE(split->held == heldCells) << what << ", " << held;
      EXPECT_TRUE(split->cells == others) << what << ", " << held;
      EXPECT_EQ(split->warnings, whole->warnings) << what << ", " << held;
    }
  }

  // A fault stops the reading in order wherever in the answer it lies, shares' ends included,
  // and the patch that holds a sheet apart fails as the one-pass list fails.
  void expectStoppedEverywhere(const char* name, Change change) const {
    for (const double at : {0.0001, 0.2499, 0.25, 0.2501, 0.3333, 0.5, 0.5001, 0.6667, 0.75, 0.7501, 0.9995}) {
      // A plain cell past the first row, in the second column, so that the first row and the
      // first column of its own row were both answered before it.
      int index = static_cast<int>(at * kCells);
      while (index < kCells - 1 && (index % 7 == 0 || index % 11 == 0 || index % 13 == 0 ||
                                    cells_[index].find("\"column\":2") == std::string::npos ||
                                    cells_[index].find("\"row\":1,") != std::string::npos))
        ++index;
      const std::string& chosen = cells_[index];
      ASSERT_TRUE(chosen.find("\"column\":2") != std::string::npos && chosen.find("\"row\":1,") == std::string::npos)
          << chosen;
      const std::string text = answer(index, change, plainEnd);
      EXPECT_FALSE(orderedResultsFromText(text, sheetIDs)) << name << " at cell " << index;
      if (at == 0.2499 || at == 0.2501 || at == 0.9995)
        expectHeldLikeOnePass(text, std::string(name) + " at cell " + std::to_string(index));
    }
  }

 private:
  static std::string cellText(int index) {
    const int sheet = index * 3 / kCells;
    const int first = sheet * kCells / 3 + (sheet * kCells % 3 != 0 ? 1 : 0);
    const int within = index - first;
    const int row = within / 4 + 1;
    const int column = within % 4 + 1;
    std::string kind = "number";
    std::string shown = std::to_string(index) + ".25";
    if (index % 7 == 0) kind = "text", shown = "caf\u00e9 " + std::to_string(index);
    if (index % 11 == 0) kind = "error", shown = "#DIV/0!";
    std::string extra = R"("anchor_row":null,"anchor_column":null,"width":0,"height":0,"dynamic":false,"message":"")";
    if (index % 13 == 0)
      extra = R"("anchor_row":)" + std::to_string(row) + R"(,"anchor_column":)" + std::to_string(column) +
              R"(,"width":1,"height":1,"dynamic":true,"message":"kept")";
    return "{\"sheet\":" + std::to_string(sheet) + ",\"row\":" + std::to_string(row) + ",\"column\":" +
           std::to_string(column) + ",\"kind\":\"" + kind + "\",\"value\":\"" + shown + "\"," + extra + "}";
  }

  std::vector<std::string> cells_;
};

// Read in shares, a large answer holds what the snapshot holds, with either end; a malformed end
// stops it. Each kind of fault inside the answer has a test of its own below.
TARNELL_HEAVY_TEST(OrderedResults, ALargeAnswerReadInSharesHoldsWhatTheSnapshotHolds) {
  const LargeAnswer large;
  for (const std::string& end : {large.plainEnd, std::string(R"(],"warnings":[],"kept":true})")}) {
    const std::string text = large.answer(-1, nullptr, end);
    ASSERT_GT(text.size(), std::size_t(4) << 20);
    std::optional<OrderedResults> ordered = orderedResultsFromText(text, large.sheetIDs);
    ASSERT_TRUE(ordered) << end;
    Outcome<CalculationSnapshot> snapshot = snapshotFromText(text, large.sheetIDs);
    ASSERT_TRUE(snapshot.ok());
    EXPECT_EQ(snapshot->cells.size(), std::size_t(LargeAnswer::kCells));
    EXPECT_TRUE(holdsTheSnapshot(*ordered, *snapshot, large.sheetIDs)) << end;
  }
  large.expectHeldLikeOnePass(large.answer(-1, nullptr, large.plainEnd), "the whole answer");
  large.expectHeldLikeOnePass(large.answer(-1, nullptr, R"(],"warnings":[})"), "a malformed end");
  // The end of the answer malformed.
  EXPECT_FALSE(orderedResultsFromText(large.answer(-1, nullptr, R"(],"warnings":[})"), large.sheetIDs));
  EXPECT_FALSE(orderedResultsFromText(large.answer(-1, nullptr, R"(]})"), large.sheetIDs));
}

TARNELL_HEAVY_TEST(OrderedResults, ALargeAnswerWithARowBeforeTheOneAboveStopsWhereverItLies) {
  LargeAnswer().expectStoppedEverywhere("a row before the one above", [](const std::string& cell) {
    std::string changed = cell;
    const std::size_t row = changed.find("\"row\":") + 6;
    changed.replace(row, changed.find(',', row) - row, "1");  // the first row, read already
    return changed;
  });
}

TARNELL_HEAVY_TEST(OrderedResults, ALargeAnswerWithACellAnsweredAgainStopsWhereverItLies) {
  LargeAnswer().expectStoppedEverywhere("a cell answered again", [](const std::string& cell) {
    std::string changed = cell;
    const std::size_t column = changed.find("\"column\":") + 9;
    changed.replace(column, 1, "1");  // the first column of its row, read already
    return changed;
  });
}

TARNELL_HEAVY_TEST(OrderedResults, ALargeAnswerWithASheetTheRequestLacksStopsWhereverItLies) {
  LargeAnswer().expectStoppedEverywhere("a sheet the request lacks", [](const std::string& cell) {
    return "{\"sheet\":7" + cell.substr(cell.find(','));
  });
}

TARNELL_HEAVY_TEST(OrderedResults, ALargeAnswerWithAnEscapedTextStopsWhereverItLies) {
  LargeAnswer().expectStoppedEverywhere("an escaped text", [](const std::string& cell) {
    std::string changed = cell;
    changed.replace(changed.find("\"message\":\"") + 11, 0, "\\n");
    return changed;
  });
}

TARNELL_HEAVY_TEST(OrderedResults, ALargeAnswerWithACellCutShortStopsWhereverItLies) {
  LargeAnswer().expectStoppedEverywhere("a cell cut short", [](const std::string& cell) {
    return cell.substr(0, cell.size() - 1);
  });
}

}  // namespace
}  // namespace tarnell
