// The engine's TEXT against the shared table of format codes (the grid's display answers the
// same table in tests/core): one workbook holds a TEXT call per row, calculated through
// tarnell_calc_bytes.
#include "tarnell_engine.h"

#include "abi_calls.h"
#include "format_code_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "../service/support/request_encoder.h"
#include "common/number_text.h"

namespace {

namespace format = tarnell::service::request_format;
using tarnell::service::testing::encode_request;
using tarnell::service::testing::TestWorkbook;

// A formula's text literal: the code with its double quotes doubled.
std::string formatTableLiteral(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// TEXT(value, code) of every row, read back from one calculation, in the table's order.
std::vector<std::string> formatTableTexts(const std::vector<format_code_table::Row>& rows) {
  TestWorkbook workbook;
  workbook.sheets.front().name = "Sheet1";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string formula = "=TEXT(" + number_text::shortest(rows[i].value) + "," +
                                formatTableLiteral(rows[i].code) + ")";
    workbook.sheets.front().cells.push_back({static_cast<std::uint32_t>(i + 1), 1, format::kInput, formula});
  }
  const std::string answer = abi_test::calc(encode_request(workbook));
  const nlohmann::json result = nlohmann::json::parse(answer, nullptr, false);
  EXPECT_FALSE(result.is_discarded()) << answer;
  std::map<std::uint32_t, std::string> byRow;
  if (!result.is_discarded()) {
    for (const nlohmann::json& cell : result.value("cells", nlohmann::json::array())) {
      if (cell.value("sheet", 1u) != 0 || cell.value("column", 0u) != 1) continue;
      byRow[cell.value("row", 0u)] = cell.value("kind", "") + ":" + cell.value("value", "");
    }
  }
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto found = byRow.find(static_cast<std::uint32_t>(i + 1));
    texts.push_back(found == byRow.end() ? std::string("(no result)") : found->second);
  }
  return texts;
}

void expectFormatTable(const std::vector<format_code_table::Row>& rows) {
  const std::vector<std::string> texts = formatTableTexts(rows);
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(texts[i], std::string("text:") + rows[i].text) << rows[i].code << " with " << rows[i].value;
}

TEST(FormatCodeTable, TextShowsScientificCodesAsTabled) { expectFormatTable(format_code_table::scientific_rows()); }

TEST(FormatCodeTable, TextShowsElapsedCodesAsTabled) { expectFormatTable(format_code_table::elapsed_rows()); }

TEST(FormatCodeTable, TextShowsGeneralAsTabled) { expectFormatTable(format_code_table::general_rows()); }

}  // namespace
