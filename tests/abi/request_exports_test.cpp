// Request decoding and command reading through the exported calls of libtarnell_engine.so,
// linked as the application links it.
#include "tarnell_engine.h"

#include "abi_calls.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "../service/support/request_encoder.h"
#include "heavy_test.h"

namespace {

using abi_test::take;
using abi_test::calc;
using abi_test::error;

using tarnell::service::testing::TestCell;
using tarnell::service::testing::encode_cells;
using tarnell::service::testing::encode_request;
using tarnell::service::testing::RequestBytes;
using tarnell::service::testing::TestWorkbook;
namespace format = tarnell::service::request_format;


// The audit of B1 (=A1*3) in the valid request.
constexpr const char* kPrecedentsOfB1 =
    R"({"references":[{"column":1,"end_column":1,"end_row":1,"row":1,"sheet":0}],"steps":[]})";

// A1 holds 2 and B1 holds =A1*3, so B1 calculates to 6. The expected answers and the command
// coordinates of the tests below rest on these two cells and their positions.
std::vector<std::uint8_t> valid_request() {
  return encode_cells({{1, 1, format::kNumber, "2"}, {1, 2, format::kInput, "=A1*3"}});
}

TEST(CalcBytesDecoding, ReportsTheDecodersMessage) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  TestWorkbook protocol5;
  protocol5.protocol = 5;
  // The announced length matches the bytes that follow, so the text is refused for its size and
  // not because the input ends early.
  RequestBytes long_text;
  long_text.u32(format::kProtocol).u32(1'000'001).raw(std::string(1'000'001, 'x'));
  // A complete request with one byte after it: the decoder has to notice what is left once
  // everything is read.
  std::vector<std::uint8_t> trailing = valid_request();
  trailing.push_back(0);
  TestWorkbook bad_tables;
  bad_tables.tables = "{}";
  // Rows count from 1, so 0 lies just below the range.
  TestWorkbook hidden_zero;
  hidden_zero.sheets.front().hidden_rows = {0};
  // The three-byte request is shorter than the four bytes of the protocol number alone.
  const Case cases[] = {
      {"protocol 5", encode_request(protocol5), "Unsupported calculation protocol"},
      {"three bytes", {6, 0, 0}, "Truncated input"},
      {"text of 1,000,001 bytes", long_text.bytes(), "Cell text exceeds limit"},
      {"one extra byte", trailing, "Unexpected trailing input"},
      {"tables object", encode_request(bad_tables), "Invalid table metadata"},
      {"hidden row 0", encode_request(hidden_zero), "Hidden row exceeds bounds"},
  };
  // The whole answer is compared, so a refused request must return the error and nothing beside
  // it.
  for (const Case& c : cases) EXPECT_EQ(calc(c.bytes), error(c.message)) << c.name;
}

TEST(CalcBytesDecoding, ARequestOfExactlyTheSizeLimitIsDecoded) {
  // 100,000,000 bytes pass the size check and reach the decoder, which finds the padding.
  std::vector<std::uint8_t> bytes = valid_request();
  bytes.resize(100'000'000, 0);
  EXPECT_EQ(calc(bytes), error("Unexpected trailing input"));
}

TEST(CalcBytesDecoding, AValidRequestIsCalculated) {
  // Only the formula cell is listed, not the constant in A1. The comparison is of text, so it also
  // fixes the order of the keys and the number being written as a string.
  EXPECT_EQ(calc(valid_request()),
            R"({"cells":[{"sheet":0,"row":1,"column":2,"kind":"number","value":"6","anchor_row":null,)"
            R"("anchor_column":null,"width":0,"height":0,"dynamic":false,"message":""}],"warnings":[]})");
}

// Hidden rows reach SUBTOTAL whatever their order and however often the request lists them,
// rows with cells and rows without alike.
TEST(CalcBytesDecoding, HiddenRowsListedInAnyOrderOrTwiceAreLeftOutBySubtotal) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> hidden;
    const char* sum;
  };
  // The rows hold 1 to 5, 15 in all. Hiding 4 and 2 leaves 9. Listing 3 three times along with 2
  // leaves 15 - 3 - 2 = 10, so a repeat is subtracted once. Row 9 holds no cell, so {9, 1} takes
  // off only 1.
  const std::vector<Case> cases = {
      {"none", {}, "15"},
      {"one", {2}, "13"},
      {"two out of order", {4, 2}, "9"},
      {"repeated", {3, 3, 2, 3}, "10"},
      {"beyond the cells", {9, 1}, "14"},
  };
  for (const Case& test : cases) {
    TestWorkbook book;
    for (std::uint32_t row = 1; row <= 5; ++row) book.sheets.front().cells.push_back({row, 1, format::kNumber, std::to_string(row)});
    // Function 109 is the sum that also skips rows hidden by hand; 9 would count them. The formula
    // stands in row 1, which the last case hides, and it is still answered.
    book.sheets.front().cells.push_back({1, 2, format::kInput, "=SUBTOTAL(109,A1:A5)"});
    book.sheets.front().hidden_rows = test.hidden;
    EXPECT_EQ(calc(encode_request(book)),
              std::string(R"({"cells":[{"sheet":0,"row":1,"column":2,"kind":"number","value":")") + test.sum +
                  R"(","anchor_row":null,"anchor_column":null,"width":0,"height":0,"dynamic":false,"message":""}],"warnings":[]})")
        << test.name;
  }
}

TEST(CommandExports, RefuseMalformedCommandsWithTheirFixedMessage) {
  const std::vector<std::uint8_t> request = valid_request();
  // The 128 nested arrays sit inside the object, which makes 129 levels. The brackets balance, so
  // the text is not refused for being cut short.
  const std::string deep = R"({"sheet":0,"row":1,"column":1,"kind":"evaluate","x":)" + std::string(128, '[') +
                           std::string(128, ']') + "}";
  // In order: a repeated key, a row written as 1.0, a negative sheet, a sheet given as text, a
  // missing kind, text that is not JSON, and deep nesting. They all give the same sentence, so a
  // caller cannot tell them apart by it.
  const char* audit_refused[] = {
      R"({"sheet":0,"sheet":1,"row":1,"column":1,"kind":"precedents"})",
      R"({"sheet":0,"row":1.0,"column":1,"kind":"precedents"})",
      R"({"sheet":-1,"row":1,"column":1,"kind":"precedents"})",
      R"({"sheet":"0","row":1,"column":1,"kind":"precedents"})",
      R"({"sheet":0,"row":1,"column":1})",
      "not json",
      deep.c_str(),
  };
  for (const char* command : audit_refused)
    EXPECT_EQ(take(tarnell_audit_bytes(request.data(), request.size(), command)), error("Invalid audit command"))
        << command;

  // An object where the call takes an array of them; the next test shows the empty array accepted.
  EXPECT_EQ(take(tarnell_conditional_bytes(request.data(), request.size(),
                                           R"({"id":"a","sheet":0,"origin_row":1,"origin_column":1,"formula":"=1","cells":[]})")),
            error("Invalid conditional command"));
  EXPECT_EQ(take(tarnell_transform_bytes(request.data(), request.size(), R"({"action":"insert_rows"})")),
            error("Invalid structure operation"));
  EXPECT_EQ(take(tarnell_cell_transform_bytes(request.data(), request.size(), R"({"action":"move_cells"})")),
            error("Invalid cell operation metadata"));
  // The two null pointers are the context and the callback of cancellation, which this call does
  // without.
  EXPECT_EQ(take(tarnell_what_if_bytes(request.data(), request.size(), R"({"kind":"goal_seek","target":[0,1,2]})",
                                       nullptr, nullptr)),
            error("Invalid what-if command"));
}

TEST(CommandExports, AcceptedCommandsReachTheirWork) {
  const std::vector<std::uint8_t> request = valid_request();
  // The short form lists sheet, row, column and kind by position. It gives the same answer as the
  // object with named keys in the length test below.
  EXPECT_EQ(take(tarnell_audit_bytes(request.data(), request.size(), R"([0,1,2,"precedents"])")), kPrecedentsOfB1);
  EXPECT_EQ(take(tarnell_conditional_bytes(request.data(), request.size(), "[]")), R"({"results":[]})");
  // A1 takes the values 1 and 2 in turn and the target B1 follows with 3 and 6.
  EXPECT_EQ(take(tarnell_what_if_bytes(request.data(), request.size(),
                                       R"({"kind":"sensitivity","target":[0,1,2],"changing":[0,1,1],"values":[1,2]})",
                                       nullptr, nullptr)),
            R"({"evaluations":3,"results":[[{"kind":"number","value":"3"},{"kind":"number","value":"6"}]]})");
  // A row inserted at 1 moves both cells down, so the formula is now in B2 and reads A2.
  EXPECT_EQ(take(tarnell_transform_bytes(request.data(), request.size(),
                                         R"({"action":"insert_rows","sheet":0,"at":1,"count":1,"name":"","probes":[]})")),
            R"({"sheets":["Sheet 1"],"cells":[{"sheet":0,"row":2,"column":2,"input":"=A2*3"}],"probes":[],"names":[]})");
  // Only A1 moves down here. The formula stays in B1, but its reference follows the moved cell to
  // A2.
  EXPECT_EQ(take(tarnell_cell_transform_bytes(
                request.data(), request.size(),
                R"({"action":"insert_down","sheet":0,"row":1,"column":1,"height":1,"width":1,"target_row":1,"target_column":1,"probes":[]})")),
            R"({"sheets":["Sheet 1"],"cells":[{"sheet":0,"row":1,"column":2,"input":"=A2*3"}],"probes":[],"names":[]})");
}

TEST(CommandExports, CommandLengthLimitsAreExact) {
  const std::vector<std::uint8_t> request = valid_request();
  // 4,096 bytes of valid JSON are read; one byte more is too large.
  std::string command = R"({"sheet":0,"row":1,"column":2,"kind":"precedents"})";
  // The spaces go in after the opening brace, where JSON ignores them, so the command grows to the
  // limit without changing its meaning.
  command.insert(1, std::string(4096 - command.size(), ' '));
  ASSERT_EQ(command.size(), 4096u);
  EXPECT_EQ(take(tarnell_audit_bytes(request.data(), request.size(), command.c_str())), kPrecedentsOfB1);
  command.insert(1, " ");
  EXPECT_EQ(take(tarnell_audit_bytes(request.data(), request.size(), command.c_str())),
            error("Audit command too large"));

  // With its two brackets the command is 8,000,002 bytes long. Apart from its length it is the
  // empty array that the call accepts.
  const std::string conditional = "[" + std::string(8'000'000, ' ') + "]";
  EXPECT_EQ(take(tarnell_conditional_bytes(request.data(), request.size(), conditional.c_str())),
            error("Conditional command exceeds 8 MB"));
}

TEST(CommandExports, InvalidUtf8IsReportedPerExport) {
  const std::vector<std::uint8_t> request = valid_request();
  // 0xC3 opens a two-byte sequence, but the quote after it is no continuation byte. The final 0
  // ends the string for the C interface.
  const char bad[] = {'"', static_cast<char>(0xC3), '"', 0};
  // The two transform calls have a sentence of their own for bad UTF-8; audit and conditional
  // answer as for any other malformed command.
  EXPECT_EQ(take(tarnell_transform_bytes(request.data(), request.size(), bad)), error("Invalid operation UTF-8"));
  EXPECT_EQ(take(tarnell_cell_transform_bytes(request.data(), request.size(), bad)),
            error("Invalid cell operation UTF-8"));
  EXPECT_EQ(take(tarnell_audit_bytes(request.data(), request.size(), bad)), error("Invalid audit command"));
  EXPECT_EQ(take(tarnell_conditional_bytes(request.data(), request.size(), bad)), error("Invalid conditional command"));
}

TEST(CommandExports, RequestOrCommandFirstByExport) {
  const std::vector<std::uint8_t> truncated{6, 0, 0};
  // 0xFF occurs nowhere in UTF-8. Request and command are both bad in these calls, so the message
  // tells which was checked first.
  const char bad[] = {static_cast<char>(0xFF), 0};
  // The request is decoded before the command is looked at...
  EXPECT_EQ(take(tarnell_audit_bytes(truncated.data(), truncated.size(), bad)), error("Truncated input"));
  EXPECT_EQ(take(tarnell_conditional_bytes(truncated.data(), truncated.size(), "{}")), error("Truncated input"));
  EXPECT_EQ(take(tarnell_transform_bytes(truncated.data(), truncated.size(), bad)), error("Truncated input"));
  EXPECT_EQ(take(tarnell_cell_transform_bytes(truncated.data(), truncated.size(), bad)), error("Truncated input"));
  // ...except by the what-if call, which checks its command's bytes first and reads the
  // JSON after the request.
  EXPECT_EQ(take(tarnell_what_if_bytes(truncated.data(), truncated.size(), bad, nullptr, nullptr)),
            error("Invalid what-if command"));
  // {} passes the check of its bytes, so the request is decoded next and its error is the one
  // returned.
  EXPECT_EQ(take(tarnell_what_if_bytes(truncated.data(), truncated.size(), "{}", nullptr, nullptr)),
            error("Truncated input"));
}

TARNELL_HEAVY_TEST(EngineThreads, ConcurrentCallsAnswerAsSequentialOnes) {
  // Different requests on eight threads at once give the answers they give one at a time.
  std::vector<std::vector<std::uint8_t>> requests;
  for (int i = 0; i < 16; ++i) {
    TestWorkbook workbook;
    // Requests 4, 9 and 14 carry protocol 5, which is refused, so error answers are mixed with
    // calculated ones.
    workbook.protocol = i % 5 == 4 ? 5 : format::kProtocol;
    workbook.date_system = i % 7 == 6 ? 2 : i % 2;
    // A chain down column A in which each cell from A2 on reads the one above it. It is 200 cells
    // long in the first request and 3,200 in the last, so calls of different lengths overlap.
    for (int c = 0; c < 200 * (i + 1); ++c)
      workbook.sheets.front().cells.push_back(
          TestCell{static_cast<std::uint32_t>(c + 1), 1, format::kInput, "=A" + std::to_string(c)});
    // These rows lie far below the longest chain, so the list varies the request without hiding a
    // cell of it.
    if (i % 3 == 2) workbook.sheets.front().hidden_rows = {static_cast<std::uint32_t>(100'000 + i % 2)};
    requests.push_back(encode_request(workbook));
  }
  const char* command = R"({"sheet":0,"row":1,"column":1,"kind":"precedents"})";
  // Calculation and audit of one request are joined into one text, so a difference in either
  // shows. The threads share `requests` and only read it.
  auto answer = [&](std::size_t i) {
    const std::vector<std::uint8_t>& r = requests[i];
    return calc(r) + take(tarnell_audit_bytes(r.data(), r.size(), command));
  };
  std::vector<std::string> expected;
  // The reference answers are taken before any thread starts.
  for (std::size_t i = 0; i < requests.size(); ++i) expected.push_back(answer(i));

  // Sized in advance, so each thread appends only to its own vector and no lock is needed.
  std::vector<std::vector<std::string>> seen(8);
  std::vector<std::thread> threads;
  // t is captured by value because the loop goes on changing it while the threads run.
  for (std::size_t t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Thread t starts at request t, so the threads tend to work on different requests at the
      // same moment. Ten rounds of 16 give 160 answers per thread.
      for (int round = 0; round < 10; ++round)
        for (std::size_t i = 0; i < requests.size(); ++i) seen[t].push_back(answer((i + t) % requests.size()));
    });
  // Joining first makes it sound to read `seen` below.
  for (std::thread& thread : threads) thread.join();
  // The position k leads back to the request that was asked: for t = 3 and k = 30 the inner index
  // was 30 % 16 = 14, and (14 + 3) % 16 gives request 1.
  for (std::size_t t = 0; t < 8; ++t)
    for (std::size_t k = 0; k < seen[t].size(); ++k)
      EXPECT_EQ(seen[t][k], expected[(k % requests.size() + t) % requests.size()]);
}

}  // namespace
