// The calculation result and transform result texts, written field by field.
#include "result/calc_result.h"
#include "result/json_text.h"
#include "result/transform_result.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <vector>
#include <limits>
#include <random>
#include <string>

#include "common/number_text.h"

namespace tarnell::service {
namespace {

// Sets only position, kind and value. Sheet, anchor, size, dynamic flag and message keep their
// defaults, which WritesEveryFieldInOrder spells out in full.
OutputCell number_cell(std::uint32_t row, std::uint32_t column, double value) {
  OutputCell cell;
  cell.row = row;
  cell.column = column;
  cell.kind = OutputKind::Number;
  cell.number = value;
  return cell;
}

// Wraps the cells in a successful outcome, so the tests go through the same writer that also
// handles failures.
std::string written(std::vector<OutputCell> cells, std::vector<std::string> warnings = {}) {
  return bridge::write_calc_result(CalcOutcome::of(CalcOutput{std::move(cells), std::move(warnings)}));
}

TEST(PlainDecimal, ShortestRoundTripWithoutExponent) {
  struct Case {
    double value;
    const char* text;
  };
  // Both zeros are written as "0". 9007199254740993 is 2^53 + 1, which a double cannot hold; the
  // literal is already rounded to ...992 before the writer sees it. Large and tiny values are
  // padded with zeros instead of getting an exponent.
  const Case cases[] = {
      {0.1 + 0.2, "0.30000000000000004"},
      {-3, "-3"},
      {1, "1"},
      {100, "100"},
      {2.5, "2.5"},
      {-0.0, "0"},
      {0.0, "0"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {-1.5e-7, "-0.00000015"},
      {123456789012345680000.0, "123456789012345680000"},
      {1.25e15, "1250000000000000"},
      {9007199254740993.0, "9007199254740992"},
      {9007199254740991.0, "9007199254740991"},
      {-9007199254740991.0, "-9007199254740991"},
      {9007199254740994.0, "9007199254740994"},
      {1e6, "1000000"},
      {-123456789.0, "-123456789"},
      {-1e15, "-1000000000000000"},
      {0.001, "0.001"},
      {12345.678, "12345.678"},
  };
  for (const Case& c : cases) EXPECT_EQ(json::plain_decimal(c.value), c.text) << c.text;
  EXPECT_EQ(json::plain_decimal(5e-324), "0." + std::string(323, '0') + "5");  // the smallest subnormal
  const std::string largest = json::plain_decimal(std::numeric_limits<double>::max());
  // The largest double is about 1.8e308, so it has 309 digits before the point. Its 17 significant
  // digits are checked here; the rest is padding.
  EXPECT_EQ(largest.size(), 309u);
  EXPECT_EQ(largest.substr(0, 17), "17976931348623157");
}

TEST(PlainDecimal, ReadsBackAsTheSameNumber) {
  // Random 64-bit patterns reach the whole range of exponents, which evenly spread values would
  // not. The fixed seed keeps the run repeatable.
  std::mt19937_64 random(6);
  for (int i = 0; i < 20000; ++i) {
    double value;
    // Some patterns are infinities or NaN, which have no decimal text, so they are drawn again.
    do {
      value = std::bit_cast<double>(random());
    } while (!std::isfinite(value));
    const std::string text = json::plain_decimal(value);
    ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    const std::optional<double> back = number_text::parse_decimal(text);
    ASSERT_TRUE(back) << text;
    // Negative zero is written without its sign, so both zeros are expected to read back as 0.0.
    EXPECT_EQ(*back, value == 0 ? 0.0 : value) << text;
  }
}

TEST(CalcResultWriter, EmptyWorkbookAndErrors) {
  // Empty lists are written as empty arrays and not left out, while a failure or a stop has the
  // error key alone.
  EXPECT_EQ(written({}), R"({"cells":[],"warnings":[]})");
  EXPECT_EQ(bridge::write_calc_result(CalcOutcome::failure("Unsupported calculation protocol")),
            R"({"error":"Unsupported calculation protocol"})");
  EXPECT_EQ(bridge::write_calc_result(CalcOutcome::stopped()),
            R"({"error":"Calculation engine stopped unexpectedly; workbook contents are intact."})");
}

TEST(CalcResultWriter, WritesEveryFieldInOrder) {
  OutputCell plain = number_cell(1, 1, 0.1 + 0.2);
  // Numbers are written as JSON strings, so a reader's own number parsing cannot change their
  // digits. A missing anchor becomes null in both of its fields.
  EXPECT_EQ(written({plain}, {"Some Excel names could not be resolved; their source definitions remain preserved."}),
            R"({"cells":[{"sheet":0,"row":1,"column":1,"kind":"number","value":"0.30000000000000004",)"
            R"("anchor_row":null,"anchor_column":null,"width":0,"height":0,"dynamic":false,"message":""}],)"
            R"("warnings":["Some Excel names could not be resolved; their source definitions remain preserved."]})");
}

TEST(CalcResultWriter, DynamicArrayAnchorAndFilledCells) {
  // A dynamic array of three rows anchored at B2.
  OutputCell anchor = number_cell(2, 2, 1);
  anchor.sheet = 1;
  // The anchor cell names itself as anchor and is the only one to carry the size. Height 3 from
  // row 2 covers rows 2 to 4; the two filled cells point back to B2 and keep width and height 0.
  anchor.anchor = OutputAnchor{2, 2};
  anchor.width = 1;
  anchor.height = 3;
  anchor.dynamic = true;
  OutputCell second = number_cell(3, 2, 2);
  second.sheet = 1;
  second.anchor = OutputAnchor{2, 2};
  second.dynamic = true;
  // A copy of the second cell, so the sheet, anchor and dynamic flag carry over and only row and
  // number change.
  OutputCell third = second;
  third.row = 4;
  third.number = 3;
  const std::string expected =
      R"({"cells":[)"
      R"({"sheet":1,"row":2,"column":2,"kind":"number","value":"1","anchor_row":2,"anchor_column":2,"width":1,"height":3,"dynamic":true,"message":""},)"
      R"({"sheet":1,"row":3,"column":2,"kind":"number","value":"2","anchor_row":2,"anchor_column":2,"width":0,"height":0,"dynamic":true,"message":""},)"
      R"({"sheet":1,"row":4,"column":2,"kind":"number","value":"3","anchor_row":2,"anchor_column":2,"width":0,"height":0,"dynamic":true,"message":""})"
      R"(],"warnings":[]})";
  EXPECT_EQ(written({anchor, second, third}), expected);
}

TEST(CalcResultWriter, KindsAndValues) {
  struct Case {
    OutputCell cell;
    const char* kind_and_value;
  };
  OutputCell blank;
  OutputCell text;
  text.kind = OutputKind::Text;
  text.text = "say \"hi\"\\ \n\t\x01 é €";
  OutputCell yes;
  yes.kind = OutputKind::Bool;
  yes.boolean = true;
  OutputCell no;
  no.kind = OutputKind::Bool;
  OutputCell error;
  error.kind = OutputKind::Error;
  error.text = "#DIV/0!";
  OutputCell broken;
  broken.kind = OutputKind::Text;
  // \xFF can never occur in UTF-8 and \xC3 lacks its second byte, so each is replaced by U+FFFD,
  // the bytes EF BF BD. The literal is split because b is a hex digit and would otherwise be read
  // as part of \xFF.
  broken.text = "a\xFF" "b\xC3";
  // The last three cells are of kind Number but not finite. JSON has no such numbers, so the
  // writer turns both kind and value into a #NUM! error.
  const Case cases[] = {
      {blank, R"("kind":"blank","value":"")"},
      {text, "\"kind\":\"text\",\"value\":\"say \\\"hi\\\"\\\\ \\n\\t\\u0001 é €\""},
      {yes, R"("kind":"bool","value":"TRUE")"},
      {no, R"("kind":"bool","value":"FALSE")"},
      {error, R"("kind":"error","value":"#DIV/0!")"},
      {broken, "\"kind\":\"text\",\"value\":\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\""},
      {number_cell(1, 1, std::numeric_limits<double>::infinity()), R"("kind":"error","value":"#NUM!")"},
      {number_cell(1, 1, -std::numeric_limits<double>::infinity()), R"("kind":"error","value":"#NUM!")"},
      {number_cell(1, 1, std::numeric_limits<double>::quiet_NaN()), R"("kind":"error","value":"#NUM!")"},
  };
  for (const Case& c : cases) {
    const std::string text = written({c.cell});
    EXPECT_NE(text.find(c.kind_and_value), std::string::npos) << text;
    // The search above looks at one fragment only; this makes sure that the whole text is valid
    // JSON.
    EXPECT_TRUE(nlohmann::json::accept(text)) << text;
  }
}

TEST(CalcResultWriter, ErrorMessagesAreEscaped) {
  OutputCell circular;
  circular.kind = OutputKind::Error;
  circular.text = "#CIRC!";
  circular.message = "Circular reference detected";
  EXPECT_NE(written({circular}).find(R"("kind":"error","value":"#CIRC!",)"), std::string::npos);
  // The closing brace in the pattern pins message as the last key of the cell.
  EXPECT_NE(written({circular}).find(R"("message":"Circular reference detected"})"), std::string::npos);
  EXPECT_EQ(bridge::write_calc_result(CalcOutcome::failure("Invalid timezone: \"Mars/Olympus\"")),
            R"({"error":"Invalid timezone: \"Mars/Olympus\""})");
}

TEST(TransformResultWriter, WritesKeysInOrder) {
  TransformResult result;
  // The quote inside the second sheet name checks that names are escaped too.
  result.sheets = {"Data", "Q\"1"};
  result.cells = {{0, 3, 2, "=A4*2"}};
  result.probes = {{"p1", "=Data!B5"}};
  // One name without a scope and one with scope 1, so that null and a number are both written for
  // the same key.
  result.names = {{"Rate", "=Data!$A$1", std::nullopt, false, ""}, {"Local", "=B1", 1u, true, "note"}};
  EXPECT_EQ(bridge::write_transform_result(TransformOutcome::of(result)),
            R"({"sheets":["Data","Q\"1"],"cells":[{"sheet":0,"row":3,"column":2,"input":"=A4*2"}],)"
            R"("probes":[{"key":"p1","formula":"=Data!B5"}],)"
            R"("names":[{"name":"Rate","formula":"=Data!$A$1","scope":null,"hidden":false,"comment":""},)"
            R"({"name":"Local","formula":"=B1","scope":1,"hidden":true,"comment":"note"}]})");
  // An empty result still has all four keys, each with an empty array.
  EXPECT_EQ(bridge::write_transform_result(TransformOutcome::of({})),
            R"({"sheets":[],"cells":[],"probes":[],"names":[]})");
  EXPECT_EQ(bridge::write_transform_result(TransformOutcome::failure("Unknown structure operation")),
            R"({"error":"Unknown structure operation"})");
  EXPECT_EQ(bridge::write_transform_result(TransformOutcome::stopped()),
            R"({"error":"Calculation engine stopped unexpectedly; workbook contents are intact."})");
}

}  // namespace
}  // namespace tarnell::service

namespace tarnell::service {
namespace {

// The exported call writes into the C allocator's buffer; its text must be the very text of
// the string writer, across the buffer's growth and for every outcome.
TEST(CalcResultText, TheExportedBufferHoldsTheSameText) {
  std::vector<OutputCell> cells;
  // Thousands of cells make the text long enough to outgrow a small first buffer. The values run
  // from about -500 to 610, so signs and fractions vary.
  for (std::uint32_t i = 1; i <= 3000; ++i) cells.push_back(number_cell(i, 1 + i % 7, i * 0.37 - 500));
  OutputCell text;
  text.kind = OutputKind::Text;
  text.text = std::string("quote \" slash \\ tab \t bad \xFF caf\xC3\xA9");
  text.anchor = OutputAnchor{2, 3};
  text.width = 2;
  text.height = 4;
  text.dynamic = true;
  text.message = "Spill range isn't blank";
  cells.push_back(text);
  OutputCell tiny = number_cell(1, 1, 1.5e-12);
  cells.push_back(tiny);
  cells.push_back(number_cell(2, 2, 1e22));
  cells.push_back(number_cell(3, 3, std::numeric_limits<double>::infinity()));
  // A large answer, an empty one, a failure and a stop, so each form of outcome goes through both
  // writers.
  const std::vector<CalcOutcome> outcomes = {
      CalcOutcome::of(CalcOutput{cells, {"Circular reference", "w\"2"}}),
      CalcOutcome::of(CalcOutput{}),
      CalcOutcome::failure("Invalid timezone: \"Mars\""),
      CalcOutcome::stopped(),
  };
  for (const CalcOutcome& outcome : outcomes) {
    const std::string expected = bridge::write_calc_result(outcome);
    json::MallocText buffer = bridge::write_calc_text(outcome);
    EXPECT_EQ(buffer.view(), expected);
    // release() hands the memory to the caller, who must give it back with std::free. The buffer
    // is empty afterwards, which the size check at the end of the loop confirms.
    char* released = buffer.release();
    ASSERT_NE(released, nullptr);
    EXPECT_EQ(std::string(released), expected);  // NUL-terminated where the text ends
    std::free(released);
    EXPECT_EQ(buffer.size(), 0u);
  }
}

// An answer large enough to be written in shares is the single pass's text byte for byte,
// whichever kinds of cells meet at the shares' edges: every kind in turn, long and escaped
// texts, spill anchors, messages, numbers in and out of exponent range and ones that are not
// finite, with warnings and a trail after.
TEST(CalcResultText, AnAnswerWrittenInSharesIsTheSinglePassText) {
  std::vector<OutputCell> cells;
  for (std::uint32_t i = 0; i < 61'003; ++i) {
    // The cells fill a grid nine columns wide, row by row.
    OutputCell cell = number_cell(1 + i / 9, 1 + i % 9, 0);
    // The kind repeats every 11 cells, so different kinds meet wherever the list is divided.
    switch (i % 11) {
      case 0: cell.number = i * 0.37 - 500; break;
      case 1: cell.number = static_cast<double>(i); break;
      case 2: cell.number = 1.0 / (i + 3); break;
      // Odd indexes give huge numbers and even ones tiny negative numbers, both of which need zero
      // padding.
      case 3: cell.number = i % 2 ? 1e22 * i : -1.5e-12 / (i + 1); break;
      case 4: cell.number = std::numeric_limits<double>::quiet_NaN(); break;
      case 5:
        cell.kind = OutputKind::Text;
        // The run of 0 to 96 letters varies the length of the texts, so the escapes and the
        // invalid byte do not stay at fixed distances.
        cell.text = std::string(i % 97, 'x') + "quote \" slash \\ tab \t bad \xFF caf\xC3\xA9";
        break;
      case 6:
        cell.kind = OutputKind::Error;
        cell.text = "#DIV/0!";
        cell.message = "Division by zero in \"Data\"!B" + std::to_string(i);
        break;
      case 7:
        cell.kind = OutputKind::Bool;
        cell.boolean = i % 2 == 0;
        break;
      case 8: cell.kind = OutputKind::Blank; break;
      case 9:
        cell.number = -0.0;
        cell.anchor = OutputAnchor{cell.row, cell.column};
        cell.width = 3;
        cell.height = 2;
        cell.dynamic = true;
        break;
      // Remainder 10 ends up here: an infinity, which is written as an error, on sheet 0, 1 or 2.
      default:
        cell.sheet = i % 3;
        cell.number = std::numeric_limits<double>::infinity();
        break;
    }
    cells.push_back(cell);
  }
  // The same list is cut to several lengths. Odd counts are among them, so shares of unequal size
  // are covered as well.
  for (const std::size_t count : {std::size_t{20'000}, std::size_t{20'001}, std::size_t{40'003}, cells.size()}) {
    SCOPED_TRACE(count);
    const CalcOutcome outcome = CalcOutcome::of(CalcOutput{
        std::vector<OutputCell>(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(count)),
        {"Circular reference", "w\"2"}});
    const std::string expected = bridge::write_calc_result(outcome);
    // The view points into a temporary buffer, which lives just long enough for this comparison;
    // it must not be kept in a variable.
    EXPECT_EQ(bridge::write_calc_text(outcome).view(), expected);
    // The trail starts with a comma because it goes between the warnings and the final brace. The
    // expected text is therefore the plain one without its last character, then the trail, then
    // the brace again.
    const std::string trail = R"(,"kept":true)";
    EXPECT_EQ(bridge::write_calc_text(outcome, trail).view(),
              expected.substr(0, expected.size() - 1) + trail + "}");
  }
}

}  // namespace
}  // namespace tarnell::service
