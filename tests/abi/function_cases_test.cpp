// Worksheet function cases, one per line of the case files under tests/functions/cases, each
// calculated end to end through tarnell_calc_bytes. A family adds rows, not test code:
//
//   inputs | formula | expected
//
// inputs: "-" or cells of Sheet1 separated by ";": A1=5; A2="text"; A3=TRUE; B1=#N/A; C1==A1*2
//         (a cell of another sheet is written Sheet2!A1=…; an empty value leaves the cell out;
//         name:Total=Sheet1!$A$1 defines a workbook name)
// formula: typed into Sheet1!Z1000
// expected: a number (within 1e-9 relative or 1e-12 absolute; "~1e-6 3.14" for another
//           tolerance), "text", TRUE or FALSE, an error with or without its message
//           (#NUM! Invalid number), blank, or the spilled array {1,2;3,4}.
#include "tarnell_engine.h"

#include "abi_calls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../service/support/request_encoder.h"
#include "common/number_text.h"

namespace {

namespace fs = std::filesystem;
namespace format = tarnell::service::request_format;
using tarnell::service::testing::encode_request;
using tarnell::service::testing::TestCell;
using tarnell::service::testing::TestName;
using tarnell::service::testing::TestSheet;
using tarnell::service::testing::TestWorkbook;

// The formula's cell, Z1000 with rows and columns counted from 1 as parse_a1 counts them.
// workbook_of writes the formula here and answered looks for its result here, so both go through
// these constants. Inputs are expected elsewhere on Sheet1, clear of this cell and of the area a
// spill fills to its right and below.
constexpr std::uint32_t kFormulaRow = 1000;
constexpr std::uint32_t kFormulaColumn = 26;

// The carriage return is stripped at the end only, so a case file with CRLF line ends reads like
// one with LF.
std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

// Splits at `separator` outside double-quoted texts and braces.
std::vector<std::string> split_outside_quotes(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::string current;
  bool quoted = false;
  int braces = 0;
  for (char c : text) {
    // A doubled quote inside a text toggles twice, so "a"";b" is still one quoted text and its
    // semicolon does not split.
    if (c == '"') quoted = !quoted;
    // Braces are counted so that an array constant stays whole: A1=={1;2}; A2=3 gives two entries,
    // not three.
    if (!quoted && c == '{') ++braces;
    if (!quoted && c == '}') --braces;
    if (c == separator && !quoted && braces == 0) {
      parts.push_back(trim(current));
      current.clear();
    } else {
      current += c;
    }
  }
  // The last part is added even when empty, so an empty text gives one empty part and a trailing
  // separator gives an empty last one.
  parts.push_back(trim(current));
  return parts;
}

// Drops the first and last characters, taken to be the quotes, and turns each doubled quote inside
// into one: "a""b" becomes a"b. A text shorter than two characters gives an empty string.
std::string unquote(std::string_view text) {
  std::string out;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    out += text[i];
    // The bound on i + 2 keeps the closing quote from being taken as the second half of a pair.
    if (text[i] == '"' && i + 2 < text.size() && text[i + 1] == '"') ++i;
  }
  return out;
}

// "A1" → (row, column).
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_a1(std::string_view a1) {
  std::uint32_t column = 0, row = 0;
  std::size_t i = 0;
  // Column letters are base 26 with digits 1 to 26 and no zero: Z is 26 and AA is 1 * 26 + 1 = 27.
  while (i < a1.size() && std::isalpha(static_cast<unsigned char>(a1[i])))
    column = column * 26 + static_cast<std::uint32_t>(std::toupper(static_cast<unsigned char>(a1[i++])) - 'A' + 1);
  // Letters alone, digits alone and an empty text are not references. The loop below refuses
  // anything but digits after the letters.
  if (i == 0 || i == a1.size()) return std::nullopt;
  for (; i < a1.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(a1[i]))) return std::nullopt;
    row = row * 10 + static_cast<std::uint32_t>(a1[i] - '0');
  }
  return std::make_pair(row, column);
}

// One cell of the inputs, typed as its value says.
std::optional<TestCell> input_cell(std::string_view a1, const std::string& value) {
  const auto at = parse_a1(a1);
  // Without a value to return, workbook_of adds no cell for the entry.
  if (!at || value.empty()) return std::nullopt;
  // kInput stays for a value that begins with '=', which is a formula. The branches below replace
  // it for the other kinds.
  TestCell cell{at->first, at->second, format::kInput, value};
  if (value.front() == '"') {
    cell.kind = format::kText;
    cell.text = unquote(value);
  } else if (value == "TRUE" || value == "FALSE") {
    // Only the upper-case words are booleans; the request carries them in lower case.
    cell.kind = format::kBoolean;
    cell.text = value == "TRUE" ? "true" : "false";
  } else if (value.front() == '#') {
    cell.kind = format::kError;
  } else if (value.front() != '=') {
    // Whatever matched none of the forms above goes out as a number, with its text passed on as
    // written.
    cell.kind = format::kNumber;
  }
  return cell;
}

// The spilled or single value a case expects, as one text per cell for comparison.
struct Expected {
  std::vector<std::vector<std::string>> cells;  // rows of cell texts
  double tolerance = 0;                         // 0: the default
};

// The outer braces are cut off first, because split_outside_quotes would not split inside them.
// {1,2;3,4} gives the rows 1,2 and 3,4. Quoted cells keep their quotes, as cell_text writes them.
std::vector<std::vector<std::string>> parse_array(std::string_view text) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& row : split_outside_quotes(text.substr(1, text.size() - 2), ';'))
    rows.push_back(split_outside_quotes(row, ','));
  return rows;
}

// "~1e-6 3.14" gives the tolerance 1e-6 and the body 3.14. Without the prefix the tolerance stays
// 0, which numbers_agree reads as its default.
Expected parse_expected(const std::string& text) {
  Expected expected;
  std::string body = text;
  if (!body.empty() && body.front() == '~') {
    const auto space = body.find(' ');
    expected.tolerance = number_text::parse_decimal(body.substr(1, space - 1)).value_or(0);
    body = trim(body.substr(space + 1));
  }
  // A single value becomes an array of one row and one column, so run_case compares both forms
  // with the same loop.
  if (!body.empty() && body.front() == '{')
    expected.cells = parse_array(body);
  else
    expected.cells = {{body}};
  return expected;
}

// What the engine answered for one cell, in the notation of the case files.
std::string cell_text(const nlohmann::json& cell) {
  const std::string kind = cell.value("kind", "");
  const std::string value = cell.value("value", "");
  if (kind == "text") {
    // Expected texts are compared with their quotes still on, so the answer is quoted and its
    // inner quotes are doubled the same way.
    std::string quoted = "\"";
    for (char c : value) {
      quoted += c;
      if (c == '"') quoted += '"';
    }
    return quoted + "\"";
  }
  if (kind == "error") {
    const std::string message = cell.value("message", "");
    // The space between code and message is what cell_agrees cuts at when a case gives the code
    // alone.
    return message.empty() ? value : value + " " + message;
  }
  if (kind == "blank") return "blank";
  return value;  // numbers and booleans
}

// A case's own tolerance is absolute up to an expected size of 1 and relative beyond it: 1e-6
// allows 0.001 around 1000. By default either bound is enough; the absolute one serves expected
// values at or near 0, where the relative one shrinks to nothing.
bool numbers_agree(double actual, double expected, double tolerance) {
  if (actual == expected) return true;
  const double difference = std::abs(actual - expected);
  if (tolerance > 0) return difference <= tolerance * std::max(1.0, std::abs(expected));
  return difference <= 1e-12 || difference <= 1e-9 * std::abs(expected);
}

// Whether an answered cell satisfies the expected text: numbers within tolerance, an error
// written without a message matching any message.
bool cell_agrees(const std::string& actual, const std::string& expected, double tolerance) {
  // Texts, booleans, blanks and errors written with their message agree only here, by exact match.
  if (actual == expected) return true;
  // An expected error without a space is a bare code: #NUM! agrees with "#NUM! Invalid number",
  // whose text is cut at its first space.
  if (!expected.empty() && expected.front() == '#' && expected.find(' ') == std::string::npos)
    return actual.substr(0, actual.find(' ')) == expected;
  const auto a = number_text::parse_decimal(actual);
  const auto e = number_text::parse_decimal(expected);
  return a && e && numbers_agree(*a, *e, tolerance);
}

struct Case {
  std::string where;  // file:line
  std::string inputs, formula, expected;
};

std::vector<Case> read_cases(const fs::path& file) {
  std::vector<Case> cases;
  std::ifstream in(file);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines are counted too, so `where` gives the line an editor shows.
    ++number;
    const std::string trimmed = trim(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    // The first and last separators bound the formula, so it may hold " | " itself: - | =LEN("a |
    // b") | 5 reads as three fields. The inputs and the expected value may not.
    const auto first = trimmed.find(" | ");
    const auto last = trimmed.rfind(" | ");
    Case c;
    c.where = file.filename().string() + ":" + std::to_string(number);
    // No separator, or only one. The row is reported as a failure and reading goes on, so the
    // other rows of the file still run.
    if (first == std::string::npos || first == last) {
      ADD_FAILURE() << c.where << ": a case is `inputs | formula | expected`";
      continue;
    }
    c.inputs = trim(trimmed.substr(0, first));
    c.formula = trim(trimmed.substr(first + 3, last - first - 3));
    c.expected = trim(trimmed.substr(last + 3));
    cases.push_back(std::move(c));
  }
  return cases;
}

TestWorkbook workbook_of(const Case& c) {
  TestWorkbook workbook;
  workbook.sheets.front().name = "Sheet1";
  // Sheet names map to positions in workbook.sheets rather than to pointers, since push_back may
  // move the sheets.
  std::map<std::string, std::size_t> sheets{{"Sheet1", 0}};
  if (c.inputs != "-") {
    for (const std::string& entry : split_outside_quotes(c.inputs, ';')) {
      if (entry.empty()) continue;
      // Split at the first '=' only: C1==A1*2 gives the reference C1 and the formula =A1*2.
      const auto equals = entry.find('=');
      if (equals == std::string::npos) {
        ADD_FAILURE() << c.where << ": an input is REF=VALUE, not " << entry;
        continue;
      }
      std::string ref = trim(entry.substr(0, equals));
      if (ref.rfind("name:", 0) == 0) {
        workbook.names.push_back(TestName{ref.substr(5), trim(entry.substr(equals + 1)), format::kWorkbookScope, 0, ""});
        continue;
      }
      std::string sheet = "Sheet1";
      if (const auto bang = ref.find('!'); bang != std::string::npos) {
        sheet = ref.substr(0, bang);
        ref = ref.substr(bang + 1);
      }
      // The current number of sheets is the position a new one takes, so the push_back must follow
      // at once. A sheet is added even if its cell is then left out: Sheet2!A1= gives an empty
      // Sheet2.
      auto [place, added] = sheets.emplace(sheet, workbook.sheets.size());
      if (added) workbook.sheets.push_back(TestSheet{sheet, {}, {}, {}});
      if (auto cell = input_cell(ref, trim(entry.substr(equals + 1))))
        workbook.sheets[place->second].cells.push_back(std::move(*cell));
    }
  }
  workbook.sheets.front().cells.push_back({kFormulaRow, kFormulaColumn, format::kInput, c.formula});
  return workbook;
}

// The answered cells of the formula: its own, or the area it spilled into.
std::vector<std::vector<std::string>> answered(const nlohmann::json& result) {
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> found;
  std::uint32_t width = 0, height = 0;
  for (const nlohmann::json& cell : result.value("cells", nlohmann::json::array())) {
    // Only the first sheet, where the formula stands, is read; a cell without a sheet number
    // defaults to 1 and is skipped.
    if (cell.value("sheet", 1u) != 0) continue;
    const auto row = cell.value("row", 0u), column = cell.value("column", 0u);
    found[{row, column}] = cell_text(cell);
    if (row == kFormulaRow && column == kFormulaColumn) {
      width = cell.value("width", 0u);
      height = cell.value("height", 0u);
    }
  }
  // A width or height of 0 means the formula did not spill, so its own cell is the whole answer.
  if (width == 0 || height == 0) {
    const auto own = found.find({kFormulaRow, kFormulaColumn});
    return {{own == found.end() ? std::string("(no result)") : own->second}};
  }
  // Cells of the spill area that the engine did not list stay "blank". A width of 2 and a height
  // of 1 read Z1000 and AA1000.
  std::vector<std::vector<std::string>> rows(height, std::vector<std::string>(width, "blank"));
  for (std::uint32_t r = 0; r < height; ++r)
    for (std::uint32_t k = 0; k < width; ++k)
      if (auto at = found.find({kFormulaRow + r, kFormulaColumn + k}); at != found.end()) rows[r][k] = at->second;
  return rows;
}

// Writes the answer in the notation of the case files, so a failure message can be compared with
// the row directly.
std::string show(const std::vector<std::vector<std::string>>& rows) {
  if (rows.size() == 1 && rows.front().size() == 1) return rows.front().front();
  std::string out = "{";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r) out += ';';
    for (std::size_t k = 0; k < rows[r].size(); ++k) out += (k ? "," : "") + rows[r][k];
  }
  return out + "}";
}

// The fatal assertions leave only this function, so the caller's loop goes on to the next case.
void run_case(const Case& c) {
  const std::vector<std::uint8_t> request = encode_request(workbook_of(c));
  const std::string text = abi_test::calc(request);
  // With exceptions turned off, text that is not JSON gives a discarded value, which the next line
  // reports with its case.
  const nlohmann::json result = nlohmann::json::parse(text, nullptr, false);
  ASSERT_FALSE(result.is_discarded()) << c.where << ": not JSON: " << text;
  ASSERT_FALSE(result.contains("error")) << c.where << " " << c.formula << ": " << text;
  const Expected expected = parse_expected(c.expected);
  const auto actual = answered(result);
  // Sizes are compared before cells, and `agrees` in both loop conditions stops them before an
  // index could pass the end of the expected rows.
  bool agrees = actual.size() == expected.cells.size();
  for (std::size_t r = 0; agrees && r < actual.size(); ++r) {
    agrees = actual[r].size() == expected.cells[r].size();
    for (std::size_t k = 0; agrees && k < actual[r].size(); ++k)
      agrees = cell_agrees(actual[r][k], expected.cells[r][k], expected.tolerance);
  }
  EXPECT_TRUE(agrees) << c.where << "  " << c.formula << "\n  expected " << c.expected << "\n  got      "
                      << show(actual);
}

std::vector<fs::path> case_files() {
  std::vector<fs::path> files;
  const fs::path root = fs::path(TARNELL_SOURCE_DIR) / "tests" / "functions" / "cases";
  // The directory iterator throws on a missing directory; an empty list means no tests instead.
  if (!fs::is_directory(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file() && entry.path().extension() == ".cases") files.push_back(entry.path());
  // Directory order is unspecified, so sorting keeps the order of the tests stable.
  std::sort(files.begin(), files.end());
  return files;
}

class FunctionCases : public ::testing::TestWithParam<fs::path> {};

TEST_P(FunctionCases, EachRowCalculatesAsWritten) {
  const std::vector<Case> cases = read_cases(GetParam());
  // A file holding only comments or malformed rows fails rather than passing with nothing checked.
  EXPECT_FALSE(cases.empty()) << GetParam() << " holds no case";
  for (const Case& c : cases) run_case(c);
}

std::string case_file_name(const ::testing::TestParamInfo<fs::path>& info) {
  const fs::path root = fs::path(TARNELL_SOURCE_DIR) / "tests" / "functions" / "cases";
  std::string name = fs::relative(info.param, root).replace_extension().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Files, FunctionCases, ::testing::ValuesIn(case_files()), case_file_name);
// GoogleTest otherwise reports a parameterized suite without values as a failure, which would
// happen when case_files finds nothing.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FunctionCases);

}  // namespace
