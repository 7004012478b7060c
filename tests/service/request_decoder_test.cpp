// Decoding of the binary calculation request: every field, every limit and message, and
// robustness against truncated and corrupted buffers.
#include "request/request_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/request_encoder.h"

namespace tarnell::service {
namespace {

using testing::TestCell;
using testing::encode_cells;
using testing::encode_request;
using testing::TestName;
using testing::RequestBytes;
using testing::TestSheet;
using testing::TestWorkbook;
namespace format = request_format;

vantrel::Result<CalcRequest> decode(const std::vector<std::uint8_t>& bytes) {
  return bridge::decode_calc_request(bytes.data(), bytes.size());
}

// A request that decodes yields "(decoded)", which matches none of the decoder's messages, so a
// case that wrongly succeeds fails its comparison with a readable text.
std::string failure_of(const std::vector<std::uint8_t>& bytes) {
  const vantrel::Result<CalcRequest> result = decode(bytes);
  return result ? std::string("(decoded)") : result.error().message;
}

// The start of a request up to and including the sheet count.
RequestBytes header(std::uint32_t sheets = 1) {
  // The sheet count is written as given and not tied to what the caller appends, so a test can
  // claim more sheets than it supplies.
  RequestBytes out;
  out.u32(format::kProtocol).text("UTC").u32(format::kDateSystem1900).u32(sheets);
  return out;
}

// A sheet with no cells, merges or hidden rows.
void empty_sheet(RequestBytes& out, std::string_view name = "S") { out.text(name).u32(0).u32(0).u32(0); }

// Ends a request after its sheets: no names, no tables.
RequestBytes finish(RequestBytes out) {
  // The argument is a copy, so the caller's buffer stays open and can still be extended. The
  // tables part is a JSON text, which is why "no tables" is "[]" and not a count of zero.
  out.u32(0).text("[]");
  return out;
}

// Shared by the field test, the truncation test and the corruption test. A change here must be
// mirrored in the expected values of DecodesEveryFieldInOrder.
TestWorkbook rich_workbook() {
  TestWorkbook workbook;
  workbook.time_zone = "Europe/Berlin";
  workbook.date_system = format::kDateSystem1904;
  TestSheet first;
  first.name = "Données";
  // The leading apostrophe, the spaces around 12.5 and the empty text must all arrive unchanged,
  // because decoding does not interpret cell text.
  first.cells = {
      {1, 1, format::kText, "'=quoted"},
      {1, 2, format::kNumber, " 12.5 "},
      {2, 1, format::kBoolean, "TRUE"},
      {2, 2, format::kError, "#DIV/0!"},
      {3, 1, format::kLegacyArrayFormula, "=A1:B2*2", 2, 3},
      {4, 16384, format::kInput, "=SUM(A1:A3)"},
      {5, 1, 6, "=1+1"},  // an unknown kind is an input, with no array size
      {100000, 3, format::kText, ""},
  };
  // The second merge has four different numbers, so two swapped fields would show up in the
  // comparison.
  first.merges = {{1, 1, 2, 1}, {7, 2, 3, 4}};
  // Row 4 appears twice on purpose: the decoder keeps duplicates and their order. Row 100000 is
  // the highest one it accepts.
  first.hidden_rows = {4, 4, 100000};
  TestSheet second;
  second.name = "Sheet1";
  second.cells = {{1, 1, format::kInput, "=Données!A1"}};
  workbook.sheets = {first, second};
  // Scope 1 must come back as 1, while kWorkbookScope must come back as no scope at all. The
  // hidden flag is 7 in the second name to show that a value other than 1 also decodes as true.
  workbook.names = {{"Rate", "=Sheet1!$A$1", 1, 0, ""},
                    {"Total", "=SUM(Données!A:A)", format::kWorkbookScope, 7, "all rows"}};
  // The spaces around the array are part of the text and must be tolerated by the table parser.
  workbook.tables =
      R"( [{"name":"Sales","sheet":"Sheet1","reference":"A1:C4","headers":1,"totals":0,)"
      R"("columns":["Region","Q1","Q2"],"filtered":true}] )";
  return workbook;
}

TEST(RequestDecoder, DecodesEveryFieldInOrder) {
  const vantrel::Result<CalcRequest> result = decode(encode_request(rich_workbook()));
  ASSERT_TRUE(result) << result.error().message;
  const CalcRequest& r = *result;

  // The expected request is spelled out by hand rather than derived from the workbook, so a
  // mistake in the encoder cannot cancel out the same mistake in the decoder.
  CalcRequest expected;
  expected.time_zone = "Europe/Berlin";
  expected.date1904 = true;
  RequestSheet first;
  first.name = "Données";
  // Here the array size stands before the text, whereas TestCell takes it last. The cell sent with
  // kind 6 is expected as an Input with size 0 by 0.
  first.cells = {
      {1, 1, RequestCellKind::Text, 0, 0, "'=quoted"},
      {1, 2, RequestCellKind::Number, 0, 0, " 12.5 "},
      {2, 1, RequestCellKind::Boolean, 0, 0, "TRUE"},
      {2, 2, RequestCellKind::Error, 0, 0, "#DIV/0!"},
      {3, 1, RequestCellKind::LegacyArrayFormula, 2, 3, "=A1:B2*2"},
      {4, 16384, RequestCellKind::Input, 0, 0, "=SUM(A1:A3)"},
      {5, 1, RequestCellKind::Input, 0, 0, "=1+1"},
      {100000, 3, RequestCellKind::Text, 0, 0, ""},
  };
  first.merges = {{1, 1, 2, 1}, {7, 2, 3, 4}};
  first.hidden_rows = {4, 4, 100000};
  RequestSheet second;
  second.name = "Sheet1";
  second.cells = {{1, 1, RequestCellKind::Input, 0, 0, "=Données!A1"}};
  expected.sheets = {first, second};
  expected.names = {{"Rate", "=Sheet1!$A$1", 1u, false, ""},
                    {"Total", "=SUM(Données!A:A)", std::nullopt, true, "all rows"}};
  expected.tables = {{"Sales", "Sheet1", "A1:C4", 1, 0, {"Region", "Q1", "Q2"}, true}};

  // The parts are compared one by one first, so a failure points to the field concerned. The
  // comparison of the whole request at the end also covers whatever its equality includes beyond
  // them.
  EXPECT_EQ(r.time_zone, expected.time_zone);
  EXPECT_EQ(r.date1904, expected.date1904);
  // This has to stop the test on a mismatch, since the next two lines index the sheets.
  ASSERT_EQ(r.sheets.size(), 2u);
  EXPECT_EQ(r.sheets[0], expected.sheets[0]);
  EXPECT_EQ(r.sheets[1], expected.sheets[1]);
  EXPECT_EQ(r.names, expected.names);
  EXPECT_EQ(r.tables, expected.tables);
  EXPECT_EQ(r, expected);
}

TEST(RequestDecoder, PrimitivesAdvanceThePosition) {
  RequestBytes bytes;
  // The four bytes of the first number all differ, so reading them in another order than they were
  // written would give another value.
  bytes.u32(0x04030201).text("héllo").u32(7);
  // The cursor gets a raw pointer, a length and start position 0. All reads below share it, so
  // each one starts where the last one ended.
  bridge::RequestCursor cursor{bytes.bytes().data(), bytes.bytes().size(), 0};
  const auto first = bridge::read_request_u32(cursor);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 0x04030201u);
  EXPECT_EQ(cursor.position, 4u);
  const auto text = bridge::read_request_text(cursor);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "héllo");
  // The text takes 4 bytes for its length and 6 for "héllo", whose é is two bytes in UTF-8, so the
  // position moves from 4 to 14.
  EXPECT_EQ(cursor.position, 14u);
  const auto last = bridge::read_request_u32(cursor);
  ASSERT_TRUE(last);
  EXPECT_EQ(*last, 7u);
  // The third number ended at byte 18, the size of the buffer, so a further read has nothing left
  // and must fail instead of running past the end.
  const auto past = bridge::read_request_u32(cursor);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().message, "Truncated input");
}

// One malformed request and the message it must give. The name becomes part of the test's name, so
// it has to be unique and made of letters and digits. The bytes come from a function so that a
// buffer, some of them over a million bytes long, is built only when its own test runs.
struct FailureCase {
  const char* name;
  std::function<std::vector<std::uint8_t>()> bytes;
  const char* message;
};

// GoogleTest finds this by argument lookup when it prints a parameter. Without it a case would be
// shown as a dump of the struct's raw bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class RequestDecoderFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RequestDecoderFailure, ReportsItsMessage) { EXPECT_EQ(failure_of(GetParam().bytes()), GetParam().message); }

// Sets the declared length and the number of bytes present independently. The time zone is the
// first text in a request, so nothing after it is needed to reach the length checks.
std::vector<std::uint8_t> with_time_zone_bytes(std::uint32_t declared, std::size_t present) {
  RequestBytes out;
  out.u32(format::kProtocol).u32(declared).raw(std::string(present, 'a'));
  return out.bytes();
}

// Everything around the name is well formed, so a failure can only come from the name's bytes.
std::vector<std::uint8_t> sheet_name_bytes(std::string_view name) {
  RequestBytes out = header();
  empty_sheet(out, name);
  return finish(out).bytes();
}

// Replaces only the tables text of a default workbook, which by itself encodes to a request that
// decodes.
std::vector<std::uint8_t> with_tables(std::string tables) {
  TestWorkbook workbook;
  workbook.tables = std::move(tables);
  return encode_request(workbook);
}

// A valid row 3 comes first, so the bounds check must reach the second entry as well. The default
// workbook must have at least one sheet for front() to be valid.
std::vector<std::uint8_t> hidden_row(std::uint32_t row) {
  TestWorkbook workbook;
  workbook.sheets.front().hidden_rows = {3, row};
  return encode_request(workbook);
}

// The cases roughly follow the order of the fields in a request. Limits are tested from two sides:
// a count just above the limit must give the limit's own message, and a permitted count without
// its data must give "Truncated input".
const FailureCase kFailures[] = {
    {"Empty", [] { return std::vector<std::uint8_t>{}; }, "Truncated input"},
    {"ThreeBytes", [] { return std::vector<std::uint8_t>{6, 0, 0}; }, "Truncated input"},
    {"Protocol5",
     [] {
       // The rest of this request is complete, so the protocol number is the only thing to object
       // to. The Protocol7 case sends nothing but the number, which shows that it is checked
       // before anything else is read.
       TestWorkbook w;
       w.protocol = 5;
       return encode_request(w);
     },
     "Unsupported calculation protocol"},
    {"Protocol7", [] { return RequestBytes().u32(7).bytes(); }, "Unsupported calculation protocol"},
    {"TextOverLimitEvenWhenPresent", [] { return with_time_zone_bytes(1'000'001, 1'000'001); },
     "Cell text exceeds limit"},
    {"TextLengthHuge", [] { return with_time_zone_bytes(0xFFFFFFFF, 0); }, "Cell text exceeds limit"},
    {"TextRunsPastTheEnd", [] { return with_time_zone_bytes(10, 9); }, "Truncated text"},
    {"LengthFieldCut", [] { return RequestBytes().u32(format::kProtocol).raw("\x03\x00").bytes(); },
     "Truncated input"},
    {"LoneContinuationByte", [] { return sheet_name_bytes("a\x80"); }, "Invalid UTF-8"},
    {"OverlongNul", [] { return sheet_name_bytes(std::string("\xC0\x80", 2)); }, "Invalid UTF-8"},
    {"EncodedSurrogate", [] { return sheet_name_bytes("\xED\xA0\x80"); }, "Invalid UTF-8"},
    {"AboveUnicode", [] { return sheet_name_bytes("\xF4\x90\x80\x80"); }, "Invalid UTF-8"},
    {"CutSequence", [] { return sheet_name_bytes("ab\xE2\x82"); }, "Invalid UTF-8"},
    {"DateSystem2",
     [] {
       TestWorkbook w;
       w.date_system = 2;
       return encode_request(w);
     },
     "Invalid date system"},
    {"NoSheets", [] { return finish(header(0)).bytes(); }, "Invalid sheet count"},
    {"SheetCount101",
     [] {
       // All 101 sheets are really present, so the refusal is due to the count and not to missing
       // data.
       RequestBytes out = header(101);
       for (int i = 0; i < 101; ++i) empty_sheet(out);
       return finish(out).bytes();
     },
     "Invalid sheet count"},
    {"SheetCountClaimsMoreThanPresent", [] { return header(100).bytes(); }, "Truncated input"},
    {"CellCountHugeBeforeAnyCell",
     [] {
       // No cell bytes follow. "Too many cells" instead of "Truncated input" proves that the count
       // is checked before any cell is read.
       RequestBytes out = header();
       out.text("S").u32(0xFFFFFFFF);
       return out.bytes();
     },
     "Too many cells"},
    {"CellCountClaimsMoreThanPresent",
     [] {
       // 200,000 is the highest permitted cell count, so the limit check passes and the first
       // missing cell is what fails.
       RequestBytes out = header();
       out.text("S").u32(200'000);
       return out.bytes();
     },
     "Truncated input"},
    {"ArrayCellWithoutHeight",
     [] {
       // One array cell at row 1, column 1 with width 2, cut off where its height should be.
       RequestBytes out = header();
       out.text("S").u32(1).u32(1).u32(1).u32(format::kLegacyArrayFormula).u32(2);
       return out.bytes();
     },
     "Truncated input"},
    {"Merges200001",
     [] {
       RequestBytes out = header();
       out.text("S").u32(0).u32(200'001);
       return out.bytes();
     },
     "Too many merges"},
    {"MergesClaimedButAbsent",
     [] {
       // The count is within the limit, but only two of the first merge's four numbers are there.
       RequestBytes out = header();
       out.text("S").u32(0).u32(200'000).u32(1).u32(1);
       return out.bytes();
     },
     "Truncated input"},
    {"HiddenRows100001",
     [] {
       RequestBytes out = header();
       out.text("S").u32(0).u32(0).u32(100'001);
       return out.bytes();
     },
     "Too many hidden rows"},
    {"HiddenRow0", [] { return hidden_row(0); }, "Hidden row exceeds bounds"},
    {"HiddenRow100001", [] { return hidden_row(100'001); }, "Hidden row exceeds bounds"},
    {"Names10001",
     [] {
       // After the last sheet the next number is the count of names, and 10,000 is the most
       // allowed.
       RequestBytes out = header();
       empty_sheet(out);
       return out.u32(10'001).bytes();
     },
     "Too many names"},
    {"NamesClaimedButAbsent",
     [] {
       RequestBytes out = header();
       empty_sheet(out);
       return out.u32(10'000).bytes();
     },
     "Truncated input"},
    {"NoTablesText",
     [] {
       // The tables text may not be left out: a request that ends after its names is truncated.
       // This differs from TablesEmptyText, where the text is present with length 0 and is refused
       // as metadata.
       RequestBytes out = header();
       empty_sheet(out);
       return out.u32(0).bytes();
     },
     "Truncated input"},
    {"TablesObject", [] { return with_tables("{}"); }, "Invalid table metadata"},
    {"TablesEmptyText", [] { return with_tables(""); }, "Invalid table metadata"},
    {"TablesTrailingText", [] { return with_tables("[] x"); }, "Invalid table metadata"},
    {"TablesTwoDocuments", [] { return with_tables("[][]"); }, "Invalid table metadata"},
    {"TableWithoutColumns", [] { return with_tables(R"([{"name":"T","sheet":"S","reference":"A1:B2"}])"); },
     "Invalid table metadata"},
    {"TableKeyTwice",
     [] { return with_tables(R"([{"name":"T","name":"U","sheet":"S","reference":"A1","columns":[]}])"); },
     "Invalid table metadata"},
    {"TableHeadersNegative",
     [] { return with_tables(R"([{"name":"T","sheet":"S","reference":"A1","columns":[],"headers":-1}])"); },
     "Invalid table metadata"},
    {"TableHeadersFraction",
     [] { return with_tables(R"([{"name":"T","sheet":"S","reference":"A1","columns":[],"headers":1.0}])"); },
     "Invalid table metadata"},
    {"OneTrailingByte",
     [] {
       // A complete request plus one zero byte. The decoder must use up the buffer exactly, not
       // merely find a valid request at its start.
       std::vector<std::uint8_t> bytes = encode_request(TestWorkbook{});
       bytes.push_back(0);
       return bytes;
     },
     "Unexpected trailing input"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RequestDecoderFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// The limit of 200,000 cells applies to the sum over all sheets, so the decoder has to carry a
// running total from sheet to sheet.
TEST(RequestDecoder, CellLimitCountsAllSheetsBeforeReadingCells) {
  // Two sheets of 100,000 cells are accepted; a third sheet with a single cell is refused
  // before that cell is read.
  RequestBytes sheets;
  for (int s = 0; s < 2; ++s) {
    sheets.text(s == 0 ? "A" : "B").u32(100'000);
    for (std::uint32_t i = 0; i < 100'000; ++i) sheets.u32(i + 1).u32(1).u32(format::kNumber).text("1");
    // Zero merges and zero hidden rows close the sheet; without them the next sheet's name would
    // be read as these counts.
    sheets.u32(0).u32(0);
  }
  // A view into the buffer of sheets, reused for both requests below, so sheets must not be
  // changed from here on.
  const std::string_view body(reinterpret_cast<const char*>(sheets.bytes().data()), sheets.bytes().size());

  RequestBytes two = header(2);
  two.raw(body);
  const vantrel::Result<CalcRequest> accepted = decode(finish(two).bytes());
  ASSERT_TRUE(accepted) << accepted.error().message;
  EXPECT_EQ(accepted->sheets[0].cells.size() + accepted->sheets[1].cells.size(), 200'000u);

  RequestBytes three = header(3);
  // The total would become 200,001. The third sheet's cell has no bytes, so a decoder that read it
  // before checking would answer "Truncated input" instead.
  three.raw(body).text("C").u32(1);
  EXPECT_EQ(failure_of(three.bytes()), "Too many cells");
}

// The counterpart of the limit cases above: the limits are inclusive, so the longest text, hidden
// rows 1 and 100,000 and a count of 100 sheets must all pass.
TEST(RequestDecoder, AcceptsTheLimitsThemselves) {
  TestWorkbook workbook;
  workbook.sheets.front().cells = {{1, 1, format::kText, std::string(format::kMaxTextBytes, 'x')}};
  workbook.sheets.front().hidden_rows = {1, 100'000};
  const vantrel::Result<CalcRequest> result = decode(encode_request(workbook));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->sheets[0].cells[0].text.size(), format::kMaxTextBytes);

  RequestBytes hundred = header(100);
  for (int i = 0; i < 100; ++i) empty_sheet(hundred, std::string("S").append(std::to_string(i)));
  const vantrel::Result<CalcRequest> sheets = decode(finish(hundred).bytes());
  ASSERT_TRUE(sheets) << sheets.error().message;
  EXPECT_EQ(sheets->sheets.size(), 100u);
}

TEST(RequestDecoder, ArraySizeIsPresentOnlyForLegacyArrays) {
  // Kind 5 carries width and height before its text; kinds 0 and 6 go straight to the text.
  RequestBytes out = header();
  out.text("S").u32(3);
  // Row 1, column 1, then width 4 and height 2 ahead of the text. If a size were also read for the
  // two cells below, their text length would be taken for a width and all later fields would
  // shift.
  out.u32(1).u32(1).u32(format::kLegacyArrayFormula).u32(4).u32(2).text("=A1");
  out.u32(2).u32(1).u32(0).text("=B1");
  out.u32(3).u32(1).u32(6).text("=C1");
  out.u32(0).u32(0);
  const vantrel::Result<CalcRequest> result = decode(finish(out).bytes());
  ASSERT_TRUE(result) << result.error().message;
  const std::vector<RequestCell>& cells = result->sheets[0].cells;
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0], (RequestCell{1, 1, RequestCellKind::LegacyArrayFormula, 4, 2, "=A1"}));
  EXPECT_EQ(cells[1], (RequestCell{2, 1, RequestCellKind::Input, 0, 0, "=B1"}));
  EXPECT_EQ(cells[2], (RequestCell{3, 1, RequestCellKind::Input, 0, 0, "=C1"}));
}

TEST(RequestDecoder, TablesTextAllowsSurroundingWhiteSpace) {
  for (const char* tables : {"[] ", " []", "\t[\n]\r\n"}) {
    const vantrel::Result<CalcRequest> result = decode(with_tables(tables));
    ASSERT_TRUE(result) << tables << ": " << result.error().message;
    EXPECT_TRUE(result->tables.empty());
  }
  // headers, totals and filtered may be missing and then become 0, 0 and false. The columns key
  // has no such default, as TableWithoutColumns shows.
  const vantrel::Result<CalcRequest> defaults =
      decode(with_tables(R"([{"name":"T","sheet":"S","reference":"A1:B3","columns":["a","b"]}])"));
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->tables, (std::vector<InputTable>{{"T", "S", "A1:B3", 0, 0, {"a", "b"}, false}}));
}

// The texts the corruption test accepts as an answer. A new or reworded decoder message must be
// added here, or that test may fail on it.
const std::set<std::string>& decoder_messages() {
  static const std::set<std::string> messages{
      "Input overflow",          "Truncated input",      "Cell text exceeds limit",  "Truncated text",
      "Invalid UTF-8",           "Unsupported calculation protocol", "Invalid date system",
      "Invalid sheet count",     "Too many cells",       "Too many merges",          "Too many hidden rows",
      "Hidden row exceeds bounds", "Too many names",     "Invalid table metadata",   "Unexpected trailing input"};
  return messages;
}

// Every length from 0 to one byte short of the full request is tried. The tables text comes last
// with its length in front, so even losing its final byte must be noticed.
TEST(RequestDecoder, EveryTruncationFailsCleanly) {
  const std::vector<std::uint8_t> full = encode_request(rich_workbook());
  for (std::size_t n = 0; n < full.size(); ++n) {
    // Each prefix is copied into a vector of its own, so a memory checker can notice a read past
    // the cut. A shorter length over the full buffer would hide such a read.
    const std::vector<std::uint8_t> prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    const vantrel::Result<CalcRequest> result = decode(prefix);
    ASSERT_FALSE(result) << "prefix of " << n << " bytes decoded";
    EXPECT_TRUE(result.error().message == "Truncated input" || result.error().message == "Truncated text" ||
                result.error().message == "Invalid UTF-8")
        << n << ": " << result.error().message;
  }
}

TEST(RequestDecoder, CorruptedBuffersDecodeOrFailWithAKnownMessage) {
  // Random byte changes to a valid request: the decoder must stay inside the buffer (the
  // sanitizer build checks that) and answer with one of its own messages.
  const std::vector<std::uint8_t> full = encode_request(rich_workbook());
  // A fixed seed makes a failing round repeatable with the same standard library; the
  // distributions may give other values with another one.
  std::mt19937 random(20261212);
  // Both ends of the range are included, hence the size minus one.
  std::uniform_int_distribution<std::size_t> position(0, full.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> changes(1, 4);
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::uint8_t> bytes = full;
    // A position can be drawn twice and a new byte can equal the old one, so a round may leave the
    // request valid. That is why a successful decode is accepted as well.
    for (int c = changes(random); c > 0; --c) bytes[position(random)] = static_cast<std::uint8_t>(byte(random));
    const vantrel::Result<CalcRequest> result = decode(bytes);
    if (!result) {
      EXPECT_TRUE(decoder_messages().count(result.error().message)) << result.error().message;
    }
  }
}

TEST(RequestDecoder, NullBufferIsTruncated) {
  EXPECT_EQ(bridge::decode_calc_request(nullptr, 0).error().message, "Truncated input");
  // A null pointer counts as truncated even when the length claims 16 bytes, so the pointer must
  // never be read on the strength of the length alone.
  EXPECT_EQ(bridge::decode_calc_request(nullptr, 16).error().message, "Truncated input");
}

}  // namespace
}  // namespace tarnell::service
