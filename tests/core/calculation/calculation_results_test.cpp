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
#include "model/WorkbookJSON.h"
#include "base/InteractionMetrics.h"

namespace tarnell {
namespace {

using namespace testing_support;

// A complete cell object with the given overrides spliced in front (later keys would be
// duplicates, so overrides replace by leaving the default out).
std::string cellJSON(const std::string& fields) { return "{" + fields + "}"; }
const std::string kPlainCell =
    R"("sheet":0,"row":1,"column":1,"kind":"number","value":"2","anchor_row":null,"anchor_column":null,)"
    R"("width":0,"height":0,"dynamic":false,"message":"")";

std::string answerWith(const std::string& cellObject) { return R"({"cells":[)" + cellObject + R"(],"warnings":[]})"; }

TEST(CalculationOutput, DecodesTheEnginesAnswer) {
  const std::string text =
      R"({"cells":[{"sheet":0,"row":2,"column":2,"kind":"number","value":"1","anchor_row":2,"anchor_column":2,)"
      R"("width":1,"height":3,"dynamic":true,"message":""},)" +
      cellJSON(kPlainCell + R"(,"extra":{"nested":[1,{"deep":null}]})") + R"(],"warnings":["Circular reference"],"more":[1,2]})";
  Outcome<CalculationOutput> output = decodeCalculationOutput(text);
  ASSERT_TRUE(output.ok()) << output.error().message;
  ASSERT_TRUE(output->cells);
  ASSERT_EQ(output->cells->size(), 2u);
  const CalculationOutput::ResultCell& anchor = (*output->cells)[0];
  EXPECT_EQ(anchor.row, 2);
  EXPECT_EQ(anchor.anchorRow, 2);
  EXPECT_EQ(anchor.anchorColumn, 2);
  EXPECT_EQ(anchor.height, 3);
  EXPECT_TRUE(anchor.dynamic);
  EXPECT_FALSE((*output->cells)[1].anchorRow.has_value());
  EXPECT_EQ(*output->warnings, std::vector<std::string>{"Circular reference"});
  EXPECT_FALSE(output->error);

  Outcome<CalculationOutput> error = decodeCalculationOutput(R"({"error":"Unsupported calculation protocol"})");
  ASSERT_TRUE(error.ok());
  EXPECT_EQ(error->error, "Unsupported calculation protocol");
  EXPECT_FALSE(error->cells);

  Outcome<CalculationOutput> nulls = decodeCalculationOutput(R"({"error":null,"cells":null,"warnings":null})");
  ASSERT_TRUE(nulls.ok());
  EXPECT_FALSE(nulls->error || nulls->cells || nulls->warnings);
}

TEST(CalculationOutput, AnyOtherShapeFailsWithOneSentence) {
  const std::string format = kJSONFormatSentence;
  const std::string missing = kJSONMissingSentence;
  struct Case {
    const char* name;
    std::string text;
    std::string sentence;
  };
  auto replaced = [](const std::string& from, const std::string& to) {
    std::string cell = kPlainCell;
    cell.replace(cell.find(from), from.size(), to);
    return answerWith(cellJSON(cell));
  };
  const std::vector<Case> cases = {
      {"empty text", "", format},
      {"not JSON", "calculation failed", format},
      {"cut short", R"({"cells":[{"sheet":0)", format},
      {"trailing text", R"({"warnings":[]} x)", format},
      {"a second document", R"({} {})", format},
      {"top level array", R"([])", format},
      {"top level text", R"("error")", format},
      {"error not a text", R"({"error":5})", format},
      {"cells not an array", R"({"cells":{}})", format},
      {"a cell not an object", R"({"cells":[1]})", format},
      {"warnings hold a number", R"({"warnings":["a",2]})", format},
      {"a repeated root key", R"({"warnings":[],"warnings":[]})", format},
      {"row as text", replaced(R"("row":1)", R"("row":"1")"), format},
      {"row as fraction", replaced(R"("row":1)", R"("row":1.5)"), format},
      {"row written with a point", replaced(R"("row":1)", R"("row":1.0)"), format},
      {"row beyond a double", replaced(R"("row":1)", R"("row":1e999)"), format},
      {"row beyond 64 bits", replaced(R"("row":1)", R"("row":18446744073709551615)"), format},
      {"width negative beyond 64 bits", replaced(R"("width":0)", R"("width":-99999999999999999999)"), format},
      {"dynamic as number", replaced(R"("dynamic":false)", R"("dynamic":0)"), format},
      {"kind as null", replaced(R"("kind":"number")", R"("kind":null)"), format},
      {"anchor as text", replaced(R"("anchor_row":null)", R"("anchor_row":"2")"), format},
      {"message as array", replaced(R"("message":"")", R"("message":[])"), format},
      {"a repeated cell key", answerWith(cellJSON(kPlainCell + R"(,"row":2)")), format},
      {"text that is not UTF-8", R"({"warnings":[")" + std::string("\xFF\xFE") + R"("]})", format},
      {"missing value", replaced(R"("value":"2",)", ""), missing},
      {"missing message", replaced(R"(,"message":"")", ""), missing},
      {"missing dynamic", replaced(R"("dynamic":false,)", ""), missing},
  };
  for (const Case& c : cases) {
    Outcome<CalculationOutput> output = decodeCalculationOutput(c.text);
    ASSERT_FALSE(output.ok()) << c.name;
    EXPECT_EQ(output.error().message, c.sentence) << c.name;
  }
  // Deep nesting under an unknown key is bounded.
  std::string deep = R"({"other":)" + std::string(600, '[') + std::string(600, ']') + "}";
  EXPECT_FALSE(decodeCalculationOutput(deep).ok());
  EXPECT_TRUE(decodeCalculationOutput(R"({"other":[[[{"a":[1.5,true,null]}]]]})").ok());
}

// The engine's own form is read by a shortcut; the same text with a leading space takes the
// general reader. Both must agree on every answer, good or bad.
TEST(CalculationOutput, TheEnginesFormReadsAsTheGeneralReaderDoes) {
  auto cell = [](const std::string& from, const std::string& to) {
    std::string text = kPlainCell;
    text.replace(text.find(from), from.size(), to);
    return cellJSON(text);
  };
  const std::vector<std::string> texts = {
      R"({"cells":[],"warnings":[]})",
      answerWith(cellJSON(kPlainCell)),
      answerWith(cellJSON(kPlainCell) + "," + cell(R"("row":1)", R"("row":7)")),
      answerWith(cell(R"("anchor_row":null,"anchor_column":null)", R"("anchor_row":3,"anchor_column":4)")),
      answerWith(cell(R"("dynamic":false)", R"("dynamic":true)")),
      answerWith(cell(R"("value":"2")", R"("value":"caf\u00e9 \"q\"")")),
      answerWith(cell(R"("value":"2")", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"")),
      answerWith(cell(R"("value":"2")", "\"\xC0\xAF\"")),
      answerWith(cell(R"("value":"2")", "\"\xED\xA0\x80\"")),
      answerWith(cell(R"("value":"2")", "\"a\tb\"")),
      answerWith(cell(R"("message":"")", R"("message":"Circular reference")")),
      answerWith(cell(R"("row":1)", R"("row":-0)")),
      answerWith(cell(R"("row":1)", R"("row":01)")),
      answerWith(cell(R"("row":1)", R"("row":-5)")),
      answerWith(cell(R"("row":1)", R"("row":999999999999999999)")),
      answerWith(cell(R"("row":1)", R"("row":-9223372036854775808)")),
      answerWith(cell(R"("row":1)", R"("row":9223372036854775808)")),
      answerWith(cell(R"("row":1)", R"("row":1e2)")),
      answerWith(cell(R"("row":1)", R"("row":)")),
      answerWith(cell(R"("dynamic":false)", R"("dynamic":fals)")),
      // A plain cell's fixed tail after a cell that set every field of it, and near misses of
      // that tail, which the field-by-field reading decides.
      answerWith(cell(R"("anchor_row":null,"anchor_column":null,"width":0,"height":0,"dynamic":false,"message":"")",
                      R"("anchor_row":2,"anchor_column":3,"width":1,"height":1,"dynamic":true,"message":"m")") +
                 "," + cell(R"("row":1)", R"("row":2)")),
      answerWith(cell(R"("message":"")", R"("message":"" )")),
      answerWith(cell(R"("height":0)", R"("height":00)")),
      answerWith(cell(R"("width":0)", R"("width":-0)")),
      answerWith(cell(R"("message":"")", R"("message":"")") + " "),
      R"({"cells":[],"warnings":["one","two \u0041"]})",
      R"({"cells":[],"warnings":["one"]} )",
      R"({"cells":[],"warnings":["one"]}x)",
      R"({"cells":[],"warnings":["one")",
  };
  for (const std::string& text : texts) {
    Outcome<CalculationOutput> canonical = decodeCalculationOutput(text);
    Outcome<CalculationOutput> general = decodeCalculationOutput(" " + text);
    ASSERT_EQ(canonical.ok(), general.ok()) << text;
    if (!canonical.ok()) {
      EXPECT_EQ(canonical.error().message, general.error().message) << text;
      continue;
    }
    EXPECT_EQ(canonical->error, general->error) << text;
    EXPECT_EQ(canonical->cells, general->cells) << text;
    EXPECT_EQ(canonical->warnings, general->warnings) << text;
  }
}

// The snapshot read straight from the engine's form is the snapshot of the two steps, and a
// failing answer fails with the same sentence, the form's own failure first.
TEST(CalculationOutput, SnapshotFromTextMatchesTheTwoSteps) {
  auto cell = [](const std::string& from, const std::string& to) {
    std::string text = kPlainCell;
    text.replace(text.find(from), from.size(), to);
    return cellJSON(text);
  };
  const std::vector<std::string> sheetIDs = {"s1", "s2"};
  const std::vector<std::string> texts = {
      R"({"cells":[],"warnings":[]})",
      R"({"cells":[],"warnings":["Circular reference"]})",
      answerWith(cellJSON(kPlainCell) + "," + cell(R"("sheet":0,"row":1)", R"("sheet":1,"row":40)") + "," +
                 cell(R"("kind":"number","value":"2")", R"("kind":"text","value":"caf\u00e9")")),
      answerWith(cellJSON(kPlainCell) + "," + cell(R"("value":"2")", R"("value":"5")")),
      answerWith(cell(R"("anchor_row":null,"anchor_column":null,"width":0,"height":0,"dynamic":false)",
                      R"("anchor_row":1,"anchor_column":1,"width":2,"height":2,"dynamic":true)")),
      answerWith(cell(R"("kind":"number","value":"2")", R"("kind":"error","value":"#DIV/0!")")),
      answerWith(cell(R"("sheet":0)", R"("sheet":2)")),
      answerWith(cell(R"("row":1)", R"("row":0)")),
      answerWith(cell(R"("anchor_row":null,"anchor_column":null)", R"("anchor_row":0,"anchor_column":1)")),
      answerWith(cell(R"("width":0)", R"("width":-1)")),
      answerWith(cell(R"("sheet":0)", R"("sheet":9)") + "," + cell(R"("row":1)", R"("row":"x")")),
      answerWith(cell(R"("sheet":0)", R"("sheet":9)") + "," + cell(R"(,"message":"")", "")),
      R"({"error":"Unsupported calculation protocol"})",
      R"({"cells":[)",
  };
  for (const std::string& text : texts) {
    Outcome<CalculationSnapshot> direct = snapshotFromText(text, sheetIDs);
    // A leading space keeps the two-step side off the shortcut reader, so the shortcut is held
    // to the general reader.
    Outcome<CalculationOutput> output = decodeCalculationOutput(" " + text);
    Outcome<CalculationSnapshot> stepwise =
        output ? snapshotFromOutput(std::move(*output), sheetIDs) : Outcome<CalculationSnapshot>(output.error());
    ASSERT_EQ(direct.ok(), stepwise.ok()) << text;
    if (!direct.ok()) {
      EXPECT_EQ(direct.error().message, stepwise.error().message) << text;
      continue;
    }
    EXPECT_EQ(*direct, *stepwise) << text;
    EXPECT_EQ(direct->cells.bucket_count(), stepwise->cells.bucket_count()) << text;
  }
}

// Whether `ordered` holds exactly the snapshot's cells, each sheet's in strictly ascending
// address order.
::testing::AssertionResult holdsTheSnapshot(const OrderedResults& ordered, const CalculationSnapshot& snapshot,
                                            const std::vector<std::string>& sheetIDs) {
  std::size_t seen = 0;
  for (const std::string& id : sheetIDs) {
    const std::span<const CalculatedAt> cells = ordered.sheetCells(id);
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0 && !(cells[i - 1].first < cells[i].first))
        return ::testing::AssertionFailure() << id << ": cell " << i << " is not after the one before it";
      const CalculatedCell* expected = snapshot.find(CellKey{id, cells[i].first});
      if (!expected || !(*expected == *cells[i].second))
        return ::testing::AssertionFailure() << id << ": cell " << i << " differs from the snapshot's";
    }
    seen += cells.size();
  }
  if (seen != snapshot.cells.size())
    return ::testing::AssertionFailure() << seen << " cells in order, " << snapshot.cells.size() << " in the snapshot";
  return ::testing::AssertionSuccess();
}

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

// A large answer is read in shares of its cells side by side: it holds what the snapshot holds,
// and every fault that stops the reading in order (a cell out of order or off the sheet, an
// escaped text, a malformed end) stops it wherever in the answer it lies, shares' ends included.
TEST(OrderedResults, ALargeAnswerReadInSharesHoldsWhatTheSnapshotHolds) {
  const std::vector<std::string> sheetIDs = {"s1", "s2", "s3"};
  constexpr int kCells = 40'000;  // some 5 MB of answer
  // The cells in order: a third on each sheet, four to a row, of every kind, some arrays and notes.
  const auto cellText = [](int index) {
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
  };
  struct Fault {
    const char* name;
    std::string (*make)(const std::string& cell);
  };
  // The answer with the cell at each place given by `change`, and the end given.
  const auto answer = [&](int faultAt, std::string (*change)(const std::string&), const std::string& end) {
    std::string text = R"({"cells":[)";
    text.reserve(kCells * 160);
    for (int index = 0; index < kCells; ++index) {
      if (index != 0) text += ',';
      const std::string cell = cellText(index);
      text += index == faultAt && change ? change(cell) : cell;
    }
    return text + end;
  };
  const std::string plainEnd = R"(],"warnings":["Circular reference"]})";
  for (const std::string& end : {plainEnd, std::string(R"(],"warnings":[],"kept":true})")}) {
    const std::string text = answer(-1, nullptr, end);
    ASSERT_GT(text.size(), std::size_t(4) << 20);
    std::optional<OrderedResults> ordered = orderedResultsFromText(text, sheetIDs);
    ASSERT_TRUE(ordered) << end;
    Outcome<CalculationSnapshot> snapshot = snapshotFromText(text, sheetIDs);
    ASSERT_TRUE(snapshot.ok());
    EXPECT_EQ(snapshot->cells.size(), std::size_t(kCells));
    EXPECT_TRUE(holdsTheSnapshot(*ordered, *snapshot, sheetIDs)) << end;
  }
  // A kept model's patch holding one sheet apart reads it in shares too: the same cells in the
  // same order as the list read in one pass, whatever the answer holds, and the same failures.
  const auto expectHeldLikeOnePass = [&](const std::string& text, const std::string& what) {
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
  };
  expectHeldLikeOnePass(answer(-1, nullptr, plainEnd), "the whole answer");

  const std::vector<Fault> faults = {
      {"a row before the one above", [](const std::string& cell) {
         std::string changed = cell;
         const std::size_t row = changed.find("\"row\":") + 6;
         changed.replace(row, changed.find(',', row) - row, "1");  // the first row, read already
         return changed;
       }},
      {"a cell answered again", [](const std::string& cell) {
         std::string changed = cell;
         const std::size_t column = changed.find("\"column\":") + 9;
         changed.replace(column, 1, "1");  // the first column of its row, read already
         return changed;
       }},
      {"a sheet the request lacks", [](const std::string& cell) {
         return "{\"sheet\":7" + cell.substr(cell.find(','));
       }},
      {"an escaped text", [](const std::string& cell) {
         std::string changed = cell;
         changed.replace(changed.find("\"message\":\"") + 11, 0, "\\n");
         return changed;
       }},
      {"a cell cut short", [](const std::string& cell) { return cell.substr(0, cell.size() - 1); }},
  };
  for (const Fault& fault : faults) {
    for (const double at : {0.0001, 0.2499, 0.25, 0.2501, 0.3333, 0.5, 0.5001, 0.6667, 0.75, 0.7501, 0.9995}) {
      // A plain cell past the first row, in the second column, so that the first row and the
      // first column of its own row were both answered before it.
      int index = static_cast<int>(at * kCells);
      while (index < kCells - 1 && (index % 7 == 0 || index % 11 == 0 || index % 13 == 0 ||
                                    cellText(index).find("\"column\":2") == std::string::npos ||
                                    cellText(index).find("\"row\":1,") != std::string::npos))
        ++index;
      const std::string chosen = cellText(index);
      ASSERT_TRUE(chosen.find("\"column\":2") != std::string::npos && chosen.find("\"row\":1,") == std::string::npos)
          << chosen;
      const std::string text = answer(index, fault.make, plainEnd);
      EXPECT_FALSE(orderedResultsFromText(text, sheetIDs)) << fault.name << " at cell " << index;
      if (at == 0.2499 || at == 0.2501 || at == 0.9995)
        expectHeldLikeOnePass(text, std::string(fault.name) + " at cell " + std::to_string(index));
    }
  }
  expectHeldLikeOnePass(answer(-1, nullptr, R"(],"warnings":[})"), "a malformed end");
  // The end of the answer malformed.
  EXPECT_FALSE(orderedResultsFromText(answer(-1, nullptr, R"(],"warnings":[})"), sheetIDs));
  EXPECT_FALSE(orderedResultsFromText(answer(-1, nullptr, R"(]})"), sheetIDs));
}

CalculationOutput::ResultCell resultCell(std::int64_t sheet, std::int64_t row, std::int64_t column, std::string kind,
                                         std::string value) {
  CalculationOutput::ResultCell cell;
  cell.sheet = sheet;
  cell.row = row;
  cell.column = column;
  cell.kind = std::move(kind);
  cell.value = std::move(value);
  return cell;
}

CalculationOutput outputOf(std::vector<CalculationOutput::ResultCell> cells) {
  CalculationOutput output;
  output.cells = std::move(cells);
  return output;
}

// Whether an answer needs its uncalculated results settled is decided the same however many
// shares look through it: a code or escape anywhere, across a share's end included, is found,
// and a text with none, or with only part of one, is not.
TEST(AnswerScan, SharesFindWhatOnePassFinds) {
  const std::string filler =
      R"({"sheet":0,"row":1,"column":1,"kind":"error","value":"#DIV/0!","message":"Data!B7 #REF! IMP ERR CIR \n"},)";
  std::string plain;
  while (plain.size() < 3'000) plain += filler;
  EXPECT_FALSE(answerMayHoldUncalculatedInShares(plain, 1));
  const std::vector<std::pair<std::string, std::string>> codes = {
      {"#N/IMPL!", "#N/IMPL"}, {"#ERROR!", "#ERROR"}, {"#CIRC!", "#CIRC"}, {"\\u0041", "\\"}};
  for (const auto& [code, partial] : codes) {
    // At the start, the end, and over every byte around each share's end.
    for (unsigned shares = 1; shares <= 7; ++shares) {
      const std::size_t share = (plain.size() + shares - 1) / shares;
      std::vector<std::size_t> places = {0, plain.size() - code.size()};
      for (unsigned cut = 1; cut < shares; ++cut)
        for (std::size_t at = share * cut - code.size() - 1; at <= share * cut + 1; ++at) places.push_back(at);
      for (const std::size_t at : places) {
        std::string text = plain;
        text.replace(at, code.size(), code);
        ASSERT_TRUE(answerMayHoldUncalculatedInShares(text, shares)) << code << " at " << at << " in " << shares;
      }
    }
    // Cut short by the text's end: nothing to find.
    std::string cut = plain;
    cut.replace(cut.size() - partial.size(), partial.size(), partial);
    for (unsigned shares = 1; shares <= 7; ++shares) EXPECT_FALSE(answerMayHoldUncalculatedInShares(cut, shares)) << code;
  }
  for (const std::string tiny : {"", "I", "IMPL!", "xx\\u"})
    for (unsigned shares = 1; shares <= 7; ++shares)
      EXPECT_EQ(answerMayHoldUncalculatedInShares(tiny, shares), answerMayHoldUncalculatedInShares(tiny, 1)) << tiny;
}

TEST(CalculationSnapshot, ValuesFollowTheirKind) {
  struct Case {
    const char* kind;
    const char* value;
    Value expected;
  };
  const std::vector<Case> cases = {
      {"number", "0.30000000000000004", Value::number(0.30000000000000004)},
      {"number", "-3", Value::number(-3)},
      {"number", "1000000000000000000000", Value::number(1e21)},
      {"number", "abc", Value::error("#NUM!")},
      {"number", "inf", Value::error("#NUM!")},
      {"number", "", Value::error("#NUM!")},
      {"bool", "TRUE", Value::boolean(true)},
      {"bool", "true", Value::boolean(false)},
      {"bool", "FALSE", Value::boolean(false)},
      {"error", "#DIV/0!", Value::error("#DIV/0!")},
      {"blank", "ignored", Value::blank()},
      {"text", "hello", Value::text("hello")},
      {"something new", "as text", Value::text("as text")},
  };
  for (const Case& c : cases) EXPECT_EQ(resultCellValue(c.kind, c.value), c.expected) << c.kind << " " << c.value;
}

TEST(CalculationSnapshot, KeysAnchorsAndBounds) {
  std::vector<CalculationOutput::ResultCell> cells;
  cells.push_back(resultCell(1, 5, 2, "number", "1"));
  cells.push_back(resultCell(1, 12, 7, "number", "2"));
  auto anchored = resultCell(0, 1, 1, "number", "3");
  anchored.anchorRow = 1;
  anchored.anchorColumn = 1;
  anchored.width = 2;
  anchored.height = 3;
  anchored.dynamic = true;
  cells.push_back(anchored);
  auto member = resultCell(0, 3, 2, "number", "4");
  member.anchorRow = 1;
  member.anchorColumn = 1;
  member.dynamic = true;
  cells.push_back(member);
  auto halfAnchor = resultCell(0, 4, 4, "text", "x");
  halfAnchor.anchorRow = 4;
  cells.push_back(halfAnchor);
  cells.push_back(resultCell(1, 5, 2, "number", "9"));  // the same cell again: the later wins

  CalculationOutput output = outputOf(cells);
  output.warnings = std::vector<std::string>{"first", "second"};
  Outcome<CalculationSnapshot> snapshot = snapshotFromOutput(output, {"first-sheet", "second-sheet"});
  ASSERT_TRUE(snapshot.ok()) << snapshot.error().message;
  EXPECT_EQ(snapshot->cells.size(), 5u);
  EXPECT_EQ(snapshot->find({"second-sheet", {4, 1}})->value, Value::number(9));
  const CalculatedCell* anchor = snapshot->find({"first-sheet", {0, 0}});
  ASSERT_NE(anchor, nullptr);
  EXPECT_EQ(anchor->anchor, (Address{0, 0}));
  EXPECT_EQ(anchor->width, 2);
  EXPECT_EQ(anchor->height, 3);
  EXPECT_EQ(snapshot->find({"first-sheet", {2, 1}})->anchor, (Address{0, 0}));
  EXPECT_FALSE(snapshot->find({"first-sheet", {3, 3}})->anchor.has_value());
  EXPECT_EQ(snapshot->bounds.at("second-sheet"), (SheetBounds{12, 7}));
  EXPECT_EQ(snapshot->bounds.at("first-sheet"), (SheetBounds{4, 4}));
  EXPECT_EQ(snapshot->warnings, (std::vector<std::string>{"first", "second"}));

  CalculationOutput warningsOnly;
  warningsOnly.warnings = std::vector<std::string>{"note"};
  Outcome<CalculationSnapshot> empty = snapshotFromOutput(warningsOnly, {"s"});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->cells.empty());
  EXPECT_TRUE(empty->bounds.empty());
  EXPECT_EQ(empty->warnings, std::vector<std::string>{"note"});
}

TEST(CalculationSnapshot, CoordinatesAndSizesOffTheSheetFailTheWholeResult) {
  const std::string coordinate = kInvalidCoordinateSentence;
  const std::string size = kInvalidArraySizeSentence;
  struct Case {
    const char* name;
    CalculationOutput::ResultCell cell;
    std::string sentence;
  };
  auto with = [](auto change) {
    auto cell = resultCell(0, 10, 10, "number", "1");
    change(cell);
    return cell;
  };
  using Cell = CalculationOutput::ResultCell;
  const std::vector<Case> cases = {
      {"sheet equal to the count", with([](Cell& c) { c.sheet = 2; }), coordinate},
      {"negative sheet", with([](Cell& c) { c.sheet = -1; }), coordinate},
      {"row 0", with([](Cell& c) { c.row = 0; }), coordinate},
      {"row past the sheet", with([](Cell& c) { c.row = 100'001; }), coordinate},
      {"column past the sheet", with([](Cell& c) { c.column = 16'385; }), coordinate},
      {"anchor row 0", with([](Cell& c) { c.anchorRow = 0; c.anchorColumn = 1; }), coordinate},
      {"anchor column past the sheet", with([](Cell& c) { c.anchorRow = 1; c.anchorColumn = 16'385; }), coordinate},
      {"anchor far away", with([](Cell& c) { c.anchorRow = INT64_MAX; c.anchorColumn = 1; }), coordinate},
      {"negative width", with([](Cell& c) { c.width = -1; c.height = 1; }), size},
      {"width without height", with([](Cell& c) { c.width = 3; }), size},
      {"height past the last row", with([](Cell& c) { c.width = 1; c.height = 99'992; }), size},
      {"width past the last column", with([](Cell& c) { c.width = 16'376; c.height = 1; }), size},
      {"a product beyond 64 bits", with([](Cell& c) { c.width = INT64_MAX; c.height = INT64_MAX; }), size},
  };
  for (const Case& c : cases) {
    std::vector<CalculationOutput::ResultCell> cells{resultCell(0, 1, 1, "number", "1"), c.cell};
    Outcome<CalculationSnapshot> snapshot = snapshotFromOutput(outputOf(cells), {"a", "b"});
    ASSERT_FALSE(snapshot.ok()) << c.name;
    EXPECT_EQ(snapshot.error().message, c.sentence) << c.name;
  }
  // The largest sizes that fit are accepted.
  auto corner = resultCell(1, 99'992, 16'376, "number", "1");
  corner.width = 9;
  corner.height = 9;
  auto whole = resultCell(0, 1, 1, "number", "1");
  whole.width = 16'384;
  whole.height = 100'000;
  EXPECT_TRUE(snapshotFromOutput(outputOf({corner, whole}), {"a", "b"}).ok());
}

TEST(CalculationSnapshot, TheEnginesErrorIsTheSentence) {
  CalculationOutput output = outputOf({resultCell(0, 1, 1, "number", "1")});
  output.error = "Calculation engine stopped unexpectedly; workbook contents are intact.";
  Outcome<CalculationSnapshot> snapshot = snapshotFromOutput(output, {"a"});
  ASSERT_FALSE(snapshot.ok());
  EXPECT_EQ(snapshot.error().message, "Calculation engine stopped unexpectedly; workbook contents are intact.");
}

// A stand-in engine that answers with a fixed text and counts its calls and releases.
struct FixedEngine {
  std::string answer;
  bool returnNull = false;
  std::function<void()> duringCall;
  std::atomic<int> calls{0};
  std::atomic<int> releases{0};
  RequestBytes lastRequest;

  CalcEngine engine() {
    return CalcEngine{[this](const std::uint8_t* bytes, std::size_t length) -> char* {
                        ++calls;
                        lastRequest.assign(bytes, bytes + length);
                        if (duringCall) duringCall();
                        return returnNull ? nullptr : engineText(answer);
                      },
                      [this](char* text) {
                        ++releases;
                        std::free(text);
                      }};
  }
};

Workbook formulaWorkbook() {
  Sheet kept = sheetNamed("Kept", "K");
  kept.readOnlyReason = "Kept as it was.";
  putInputs(kept, {{"A1", "=1"}});
  Sheet data = sheetNamed("Data", "D");
  putInputs(data, {{"A1", "2"}, {"A2", "=A1*3"}});
  return workbookOf({kept, data});
}

TEST(RunCalculationEngine, MapsTheAnswerToTheWrittenSheets) {
  FixedEngine fixed;
  fixed.answer = R"({"cells":[{"sheet":0,"row":2,"column":1,"kind":"number","value":"6","anchor_row":null,)"
                 R"("anchor_column":null,"width":0,"height":0,"dynamic":false,"message":""}],"warnings":[]})";
  Outcome<CalculationSnapshot> snapshot = runCalculationEngine(formulaWorkbook(), fixed.engine());
  ASSERT_TRUE(snapshot.ok()) << snapshot.error().message;
  EXPECT_EQ(fixed.calls, 1);
  EXPECT_EQ(fixed.releases, 1);
  ASSERT_EQ(snapshot->cells.size(), 1u);
  EXPECT_EQ(snapshot->find({"D", {1, 0}})->value, Value::number(6));  // sheet 0 of the request is Data
  const std::optional<ParsedRequest> request = parseRequest(fixed.lastRequest);
  ASSERT_TRUE(request);
  ASSERT_EQ(request->sheets.size(), 1u);
  EXPECT_EQ(request->sheets[0].name, "Data");
}

TEST(RunCalculationEngine, InSheetOrderGivesTheSnapshotsCells) {
  const std::string plain =
      R"({"cells":[{"sheet":0,"row":2,"column":1,"kind":"number","value":"6","anchor_row":null,)"
      R"("anchor_column":null,"width":0,"height":0,"dynamic":false,"message":""}],"warnings":[]})";
  const std::string number = R"("kind":"number","value":"6")";
  std::string unimplemented = plain;
  unimplemented.replace(unimplemented.find(number), number.size(), R"("kind":"error","value":"#N/IMPL!")");
  Workbook withKeptResult = formulaWorkbook();
  Cell kept;
  kept.input = "=_xll.LOOKUPRATE(1)";
  kept.cachedValue = "7";
  ASSERT_TRUE(withKeptResult.sheets[1].setCell(2, 0, kept));
  EXPECT_FALSE(hasKeptFormulaResults(formulaWorkbook()));
  EXPECT_TRUE(hasKeptFormulaResults(withKeptResult));
  const struct {
    const char* name;
    Workbook book;
    std::string answer;
  } cases[] = {
      {"read straight", formulaWorkbook(), plain},
      {"a result the engine could not calculate", formulaWorkbook(), unimplemented},
      {"a result kept from the file", withKeptResult, plain},
  };
  for (const auto& c : cases) {
    FixedEngine fixed;
    fixed.answer = c.answer;
    Outcome<CalculationSnapshot> snapshot = runCalculationEngine(c.book, fixed.engine());
    Outcome<OrderedResults> ordered = runOrderedCalculation(c.book, fixed.engine());
    ASSERT_TRUE(snapshot.ok() && ordered.ok()) << c.name;
    EXPECT_EQ(fixed.releases, fixed.calls) << c.name;
    EXPECT_FALSE(snapshot->cells.empty()) << c.name;
    EXPECT_TRUE(holdsTheSnapshot(*ordered, *snapshot, {"K", "D"})) << c.name;
  }

  FixedEngine failing;
  failing.answer = R"({"error":"Too many cells"})";
  Outcome<OrderedResults> refused = runOrderedCalculation(formulaWorkbook(), failing.engine());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Too many cells");
}

TEST(RunCalculationEngine, WithoutFormulasToCalculateTheEngineIsNotCalled) {
  FixedEngine fixed;
  fixed.answer = R"({"error":"should not be asked"})";
  Sheet values = sheetNamed("Values", "V");
  putInputs(values, {{"A1", "1"}, {"A2", "'=not a formula"}});
  Workbook workbook = formulaWorkbook();
  workbook.sheets[1] = values;  // formulas only in the read-only sheet
  for (const Workbook& book : {workbook, workbookOf({values})}) {
    Outcome<CalculationSnapshot> snapshot = runCalculationEngine(book, fixed.engine());
    ASSERT_TRUE(snapshot.ok());
    EXPECT_TRUE(snapshot->empty());
    EXPECT_TRUE(snapshot->bounds.empty());
  }
  EXPECT_EQ(fixed.calls, 0);
}

TEST(RunCalculationEngine, FailuresReleaseTheTextAndCarryOneSentence) {
  struct Case {
    const char* name;
    std::string answer;
    bool returnNull;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"null", "", true, "Calculation engine returned no result."},
      {"engine error", R"({"error":"Too many cells"})", false, "Too many cells"},
      {"garbage", "{\"cells\":[", false, kJSONFormatSentence},
      {"bad coordinate",
       R"({"cells":[{"sheet":1,"row":1,"column":1,"kind":"blank","value":"","width":0,"height":0,"dynamic":false,"message":""}]})",
       false, kInvalidCoordinateSentence},
  };
  for (const Case& c : cases) {
    FixedEngine fixed;
    fixed.answer = c.answer;
    fixed.returnNull = c.returnNull;
    const std::size_t before = InteractionMetrics::shared().samples(kEngineMetric).size();
    Outcome<CalculationSnapshot> snapshot = runCalculationEngine(formulaWorkbook(), fixed.engine());
    ASSERT_FALSE(snapshot.ok()) << c.name;
    EXPECT_EQ(snapshot.error().message, c.sentence) << c.name;
    EXPECT_EQ(fixed.releases, c.returnNull ? 0 : 1) << c.name;
    const std::size_t after = InteractionMetrics::shared().samples(kEngineMetric).size();
    EXPECT_TRUE(after == before + 1 || after == InteractionMetrics::kSamplesPerMetric) << c.name;
  }
}

TEST(RunCalculationEngine, ATokenStoppedDuringTheEngineCallEndsWithCancellation) {
  FixedEngine fixed;
  fixed.answer = R"({"cells":[],"warnings":[]})";
  auto token = std::make_shared<OperationCancellation>();
  fixed.duringCall = [&] { token->stop(); };
  const Workbook workbook = formulaWorkbook();
  EXPECT_THROW(runWithCancellationToken(token, [&] { (void)runCalculationEngine(workbook, fixed.engine()); }),
               UserCancelledError);
  EXPECT_EQ(fixed.calls, 1);
  EXPECT_EQ(fixed.releases, 1);  // released before the cancellation was noticed

  // Stopped before it starts: the engine is never asked.
  EXPECT_THROW(runWithCancellationToken(token, [&] { (void)runCalculationEngine(workbook, fixed.engine()); }),
               UserCancelledError);
  EXPECT_EQ(fixed.calls, 1);
}

TEST(EngineTexts, AreCopiedWholeAndHandedBack) {
  EXPECT_EQ(makeDataFromBytes(nullptr, nullptr), "");
  const char text[] = "abc";
  EXPECT_EQ(makeDataFromBytes(text, text + 3), "abc");
  EXPECT_EQ(makeDataFromBytes(text + 2, text + 1), "");
  int released = 0;
  EXPECT_EQ(takeEngineText(nullptr, [&](char*) { ++released; }), std::nullopt);
  EXPECT_EQ(released, 0);
  std::optional<std::string> copy = takeEngineText(engineText("{\"a\":\"é\"}"), [&](char* p) {
    ++released;
    std::free(p);
  });
  EXPECT_EQ(copy, "{\"a\":\"é\"}");
  EXPECT_EQ(released, 1);
}

}  // namespace
}  // namespace tarnell
