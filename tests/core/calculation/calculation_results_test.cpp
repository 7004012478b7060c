/*
 * Checks how a JSON answer becomes cell results. decodeCalculationOutput turns the text into
 * optional cells, warnings and error, and snapshotFromOutput turns those into a snapshot keyed by
 * sheet ID and zero-based address, while snapshotFromText does both in one call and is held to the
 * same outcome. In the answer, sheets are indexes from 0 into the list of IDs, but rows and
 * columns count from 1. The remaining tests cover the scan that looks for uncalculated results in
 * a number of shares, and the turning of a kind and a text into a Value. Most inputs are the plain
 * cell of the support header with one piece of text swapped.
 */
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

// Unknown keys are skipped at both levels: "extra" inside the second cell and "more" at the root
// hold nested values that must neither fail the decoding nor show up in the result.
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
  // The plain cell writes its anchor as null, which reads as no anchor rather than as row 0.
  EXPECT_FALSE((*output->cells)[1].anchorRow.has_value());
  EXPECT_EQ(*output->warnings, std::vector<std::string>{"Circular reference"});
  EXPECT_FALSE(output->error);

  // An answer that carries an error still decodes successfully, since its shape is good. The error
  // becomes a failure later, when snapshotFromOutput meets it.
  Outcome<CalculationOutput> error = decodeCalculationOutput(R"({"error":"Unsupported calculation protocol"})");
  ASSERT_TRUE(error.ok());
  EXPECT_EQ(error->error, "Unsupported calculation protocol");
  EXPECT_FALSE(error->cells);

  // At the root, null means the same as leaving the key out. That leniency does not reach a cell's
  // kind, where null is a format failure in the next test.
  Outcome<CalculationOutput> nulls = decodeCalculationOutput(R"({"error":null,"cells":null,"warnings":null})");
  ASSERT_TRUE(nulls.ok());
  EXPECT_FALSE(nulls->error || nulls->cells || nulls->warnings);
}

// There are two sentences for a bad shape: one when a required cell field is absent, and one for
// everything else, such as broken JSON, wrong types, repeated keys or numbers that don't fit. A
// change to the decoder must keep the two apart.
TEST(CalculationOutput, AnyOtherShapeFailsWithOneSentence) {
  const std::string format = kJSONFormatSentence;
  const std::string missing = kJSONMissingSentence;
  struct Case {
    const char* name;
    std::string text;
    std::string sentence;
  };
  // Swaps one piece of the plain cell and wraps it as a whole answer. If `from` no longer occurs
  // in kPlainCell, find gives npos and replace throws std::out_of_range, so a reworded plain cell
  // breaks the test loudly instead of leaving a case unchanged.
  auto replaced = [](const std::string& from, const std::string& to) {
    std::string cell = kPlainCell;
    cell.replace(cell.find(from), from.size(), to);
    return answerWith(cellJSON(cell));
  };
  // Integers are judged by how they are written as well as by value: 1.0 is refused although it
  // equals 1. 18446744073709551615 is 2^64 - 1, which fits an unsigned 64-bit number but not the
  // signed field. The repeated cell key adds "row":2 to a cell that already has "row":1, and this
  // fails rather than letting either one win.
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
  // The brackets balance, so this is valid JSON and depth alone makes it fail. The next line shows
  // that a few levels under an unknown key pass, and that a fraction is fine there although a row
  // may not be one.
  EXPECT_FALSE(decodeCalculationOutput(deep).ok());
  EXPECT_TRUE(decodeCalculationOutput(R"({"other":[[[{"a":[1.5,true,null]}]]]})").ok());
}

// The engine's own form is read by a shortcut; the same text with a leading space takes the
// general reader. Both must agree on every answer, good or bad.
TEST(CalculationOutput, TheEnginesFormReadsAsTheGeneralReaderDoes) {
  // Returns the bare cell object, not a whole answer as in the test above, so that several cells
  // can be joined with commas before answerWith wraps them.
  auto cell = [](const std::string& from, const std::string& to) {
    std::string text = kPlainCell;
    text.replace(text.find(from), from.size(), to);
    return cellJSON(text);
  };
  // No expected result is written here, because only agreement between the two readers counts. The
  // row values sit at the edges where a hand-written number reader tends to differ:
  // -9223372036854775808 is the smallest signed 64-bit value, 9223372036854775808 is one past the
  // largest, and 01 is not valid JSON. The bytes C0 AF (an overlong form) and ED A0 80 (a
  // surrogate) are not valid UTF-8, while the two-, three- and four-byte characters before them
  // are.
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
    // Both sides failed here, so there are no values to compare and reading them would be wrong;
    // the sentences are compared instead.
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
  // Two cases fix the order of failures. Their first cell has sheet 9, which is off the list of
  // two IDs, and their second has a bad row or lacks its message. The two steps never get as far
  // as checking the sheet, so the direct path must report the second cell's shape and not the
  // first cell's coordinate.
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
    // A decoding failure is passed on unchanged, which makes its sentence the one the direct path
    // has to match.
    Outcome<CalculationSnapshot> stepwise =
        output ? snapshotFromOutput(std::move(*output), sheetIDs) : Outcome<CalculationSnapshot>(output.error());
    ASSERT_EQ(direct.ok(), stepwise.ok()) << text;
    if (!direct.ok()) {
      EXPECT_EQ(direct.error().message, stepwise.error().message) << text;
      continue;
    }
    EXPECT_EQ(*direct, *stepwise) << text;
    // Equality of unordered containers takes no account of bucket counts, so a difference in how
    // the two paths size the table would slip past the comparison above.
    EXPECT_EQ(direct->cells.bucket_count(), stepwise->cells.bucket_count()) << text;
  }
}

// Takes the numbers as the answer writes them: sheet from 0, row and column from 1. The anchor,
// size and dynamic fields keep their defaults for the caller to set.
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

// Leaves error and warnings unset, so a failure in a test built on this comes from the cells.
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
  // Each code is paired with an incomplete piece of it, used further down at the very end of the
  // text, where the rest can't follow.
  const std::vector<std::pair<std::string, std::string>> codes = {
      {"#N/IMPL!", "#N/IMPL"}, {"#ERROR!", "#ERROR"}, {"#CIRC!", "#CIRC"}, {"\\u0041", "\\"},
      {R"("cause":"unknown_function")", "unknown_functio"}};
  for (const auto& [code, partial] : codes) {
    // At the start, the end, and over every byte around each share's end.
    for (unsigned shares = 1; shares <= 7; ++shares) {
      // Rounds up so that the shares cover the whole text. The filler is 105 bytes, so plain holds
      // 29 copies, 3045 bytes, and two shares give (3045 + 1) / 2 = 1523.
      const std::size_t share = (plain.size() + shares - 1) / shares;
      std::vector<std::size_t> places = {0, plain.size() - code.size()};
      // Slides the code from wholly before a share's end to wholly after it. With two shares and
      // the 8-byte #N/IMPL!, the places run from 1514, ending one byte short of the cut at 1523,
      // to 1524. The subtraction is unsigned, so a share must stay longer than the longest code or
      // it would wrap.
      for (unsigned cut = 1; cut < shares; ++cut)
        for (std::size_t at = share * cut - code.size() - 1; at <= share * cut + 1; ++at) places.push_back(at);
      for (const std::size_t at : places) {
        std::string text = plain;
        // Overwrites as many bytes as it inserts, so the length and with it the share ends stay
        // where they were computed.
        text.replace(at, code.size(), code);
        ASSERT_TRUE(answerMayHoldUncalculatedInShares(text, shares)) << code << " at " << at << " in " << shares;
      }
    }
    // Cut short by the text's end: nothing to find.
    std::string cut = plain;
    cut.replace(cut.size() - partial.size(), partial.size(), partial);
    for (unsigned shares = 1; shares <= 7; ++shares) EXPECT_FALSE(answerMayHoldUncalculatedInShares(cut, shares)) << code;
  }
  // These texts have fewer bytes than the larger share counts, so some shares have nothing to look
  // at. The single pass serves as the reference here.
  for (const std::string tiny : {"", "I", "IMPL!", "xx\\u"})
    for (unsigned shares = 1; shares <= 7; ++shares)
      EXPECT_EQ(answerMayHoldUncalculatedInShares(tiny, shares), answerMayHoldUncalculatedInShares(tiny, 1)) << tiny;
}

// The kind decides how the text is read. A number that can't be parsed or isn't finite becomes
// #NUM!, only the exact text TRUE is true, a blank drops its text, and an unknown kind is kept as
// text.
TEST(CalculationSnapshot, ValuesFollowTheirKind) {
  struct Case {
    const char* kind;
    const char* value;
    Value expected;
  };
  // The first case needs all 17 significant digits: 0.30000000000000004 is the double next to 0.3,
  // so a reader that rounds would give a different number.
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

// Covers the shift from one-based answer coordinates to zero-based addresses, the anchors of array
// results, a cell that is given twice, and the bounds of each sheet.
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
  // A member of the array names its anchor but carries no size; only the anchor cell holds the
  // extent.
  auto member = resultCell(0, 3, 2, "number", "4");
  member.anchorRow = 1;
  member.anchorColumn = 1;
  member.dynamic = true;
  cells.push_back(member);
  // An anchor needs both its row and its column. With the row alone the cell is still accepted,
  // but it ends up with no anchor.
  auto halfAnchor = resultCell(0, 4, 4, "text", "x");
  halfAnchor.anchorRow = 4;
  cells.push_back(halfAnchor);
  cells.push_back(resultCell(1, 5, 2, "number", "9"));  // the same cell again: the later wins

  CalculationOutput output = outputOf(cells);
  output.warnings = std::vector<std::string>{"first", "second"};
  Outcome<CalculationSnapshot> snapshot = snapshotFromOutput(output, {"first-sheet", "second-sheet"});
  ASSERT_TRUE(snapshot.ok()) << snapshot.error().message;
  // Six cells went in, and the two for the same place count once.
  EXPECT_EQ(snapshot->cells.size(), 5u);
  // Sheet 1, row 5, column 2 of the answer is found under the second ID at {4, 1}.
  EXPECT_EQ(snapshot->find({"second-sheet", {4, 1}})->value, Value::number(9));
  const CalculatedCell* anchor = snapshot->find({"first-sheet", {0, 0}});
  ASSERT_NE(anchor, nullptr);
  EXPECT_EQ(anchor->anchor, (Address{0, 0}));
  EXPECT_EQ(anchor->width, 2);
  EXPECT_EQ(anchor->height, 3);
  EXPECT_EQ(snapshot->find({"first-sheet", {2, 1}})->anchor, (Address{0, 0}));
  EXPECT_FALSE(snapshot->find({"first-sheet", {3, 3}})->anchor.has_value());
  // Bounds are the largest one-based row and column, so they work as counts and not as zero-based
  // indexes. Here rows 5 and 12 give 12, and columns 2 and 7 give 7.
  EXPECT_EQ(snapshot->bounds.at("second-sheet"), (SheetBounds{12, 7}));
  EXPECT_EQ(snapshot->bounds.at("first-sheet"), (SheetBounds{4, 4}));
  EXPECT_EQ(snapshot->warnings, (std::vector<std::string>{"first", "second"}));

  // An output without cells is a valid, empty result, and its warnings still come through.
  CalculationOutput warningsOnly;
  warningsOnly.warnings = std::vector<std::string>{"note"};
  Outcome<CalculationSnapshot> empty = snapshotFromOutput(warningsOnly, {"s"});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->cells.empty());
  EXPECT_TRUE(empty->bounds.empty());
  EXPECT_EQ(empty->warnings, std::vector<std::string>{"note"});
}

// The sheet is 100'000 rows by 16'384 columns. One cell or array that reaches outside it fails the
// whole snapshot, with one sentence for positions, anchors included, and another for sizes.
TEST(CalculationSnapshot, CoordinatesAndSizesOffTheSheetFailTheWholeResult) {
  const std::string coordinate = kInvalidCoordinateSentence;
  const std::string size = kInvalidArraySizeSentence;
  struct Case {
    const char* name;
    CalculationOutput::ResultCell cell;
    std::string sentence;
  };
  // Starts from a valid cell at row 10, column 10, so the change passed in is the sole reason for
  // a failure.
  auto with = [](auto change) {
    auto cell = resultCell(0, 10, 10, "number", "1");
    change(cell);
    return cell;
  };
  using Cell = CalculationOutput::ResultCell;
  // The size cases go one step too far from row and column 10: 10 + 99'992 - 1 is row 100'001, and
  // 10 + 16'376 - 1 is column 16'385. A width needs a height with it, though both may be 0. With
  // INT64_MAX, adding the size to the position or multiplying the two sides would overflow, so the
  // check can't rely on either.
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
    // The good first cell shows that what was already read is not handed out when a later cell
    // fails.
    std::vector<CalculationOutput::ResultCell> cells{resultCell(0, 1, 1, "number", "1"), c.cell};
    Outcome<CalculationSnapshot> snapshot = snapshotFromOutput(outputOf(cells), {"a", "b"});
    ASSERT_FALSE(snapshot.ok()) << c.name;
    EXPECT_EQ(snapshot.error().message, c.sentence) << c.name;
  }
  // The largest sizes that fit are accepted.
  auto corner = resultCell(1, 99'992, 16'376, "number", "1");
  // Ends exactly on the last row and column: 99'992 + 9 - 1 = 100'000 and 16'376 + 9 - 1 = 16'384.
  corner.width = 9;
  corner.height = 9;
  auto whole = resultCell(0, 1, 1, "number", "1");
  whole.width = 16'384;
  whole.height = 100'000;
  EXPECT_TRUE(snapshotFromOutput(outputOf({corner, whole}), {"a", "b"}).ok());
}

// The error wins over a cell that would be valid by itself, and its text is passed on word for
// word.
TEST(CalculationSnapshot, TheEnginesErrorIsTheSentence) {
  CalculationOutput output = outputOf({resultCell(0, 1, 1, "number", "1")});
  output.error = "Calculation engine stopped unexpectedly; workbook contents are intact.";
  Outcome<CalculationSnapshot> snapshot = snapshotFromOutput(output, {"a"});
  ASSERT_FALSE(snapshot.ok());
  EXPECT_EQ(snapshot.error().message, "Calculation engine stopped unexpectedly; workbook contents are intact.");
}


}  // namespace
}  // namespace tarnell
