/*
 * Turns plain structs that describe a workbook into the flat bytes of a calculation request.
 * encode_request walks a TestWorkbook from the top down and passes each sheet and name to its own
 * writer; they all append to one RequestBytes, so the order of the calls is the layout. Each list
 * is preceded by a count taken from its own vector. Field values are not checked on the way, so a
 * test can put an unknown protocol or kind in a struct and still get bytes. sheet_of and
 * encode_cells fill those structs for the common case of one sheet of cells.
 */
#pragma once
// Builds binary calculation requests for tests, byte for byte as the application writes
// them: little-endian u32 fields and length-prefixed UTF-8 texts, in the order of
// request_format.h. Header-only so that the service and the ABI tests can both use it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../../../engine-service/src/request/request_format.h"

namespace tarnell::service::testing {

namespace format = tarnell::service::request_format;

// Raw fields, for well-formed requests and for deliberately broken ones.
class RequestBytes {
 public:
  // Shifting sends the lowest byte first whatever the byte order of the host: 258 becomes 02 01 00
  // 00.
  RequestBytes& u32(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
    return *this;
  }
  // A text field: its byte count, then the bytes.
  RequestBytes& text(std::string_view value) {
    // The count is in bytes, not characters: "é" in UTF-8 counts as 2.
    u32(static_cast<std::uint32_t>(value.size()));
    return raw(value);
  }
  // Adds no length, so after a u32 a test can write a text whose count does not match its bytes.
  RequestBytes& raw(std::string_view value) {
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    return *this;
  }

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// sheet_of fills this by position (row, column, kind, text), so a reordering of the fields must be
// followed there.
struct TestCell {
  std::uint32_t row = 1;
  std::uint32_t column = 1;
  std::uint32_t kind = format::kInput;
  std::string text;
  std::uint32_t width = 0;   // written only for kLegacyArrayFormula
  std::uint32_t height = 0;
};

struct TestMerge {
  std::uint32_t first_row = 1;
  std::uint32_t first_column = 1;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
};

struct TestSheet {
  std::string name = "Sheet 1";
  std::vector<TestCell> cells;
  std::vector<TestMerge> merges;
  std::vector<std::uint32_t> hidden_rows;
};

struct TestName {
  std::string name;
  std::string formula;
  std::uint32_t scope = format::kWorkbookScope;
  std::uint32_t hidden = 0;
  std::string comment;
};

struct TestWorkbook {
  std::uint32_t protocol = format::kProtocol;
  std::string time_zone = "UTC";
  std::uint32_t date_system = format::kDateSystem1900;
  // Starts with one empty sheet, which encode_cells relies on when it calls front().
  std::vector<TestSheet> sheets{TestSheet{}};
  std::vector<TestName> names;
  std::string tables = format::kNoTables;
};

inline void write_cell(RequestBytes& out, const TestCell& cell) {
  out.u32(cell.row).u32(cell.column).u32(cell.kind);
  // The two extra fields stand between kind and text, so the kind decides where the text begins.
  if (cell.kind == format::kLegacyArrayFormula) out.u32(cell.width).u32(cell.height);
  out.text(cell.text);
}

inline void write_sheet(RequestBytes& out, const TestSheet& sheet) {
  out.text(sheet.name).u32(static_cast<std::uint32_t>(sheet.cells.size()));
  for (const TestCell& cell : sheet.cells) write_cell(out, cell);
  out.u32(static_cast<std::uint32_t>(sheet.merges.size()));
  for (const TestMerge& m : sheet.merges) out.u32(m.first_row).u32(m.first_column).u32(m.width).u32(m.height);
  out.u32(static_cast<std::uint32_t>(sheet.hidden_rows.size()));
  for (std::uint32_t row : sheet.hidden_rows) out.u32(row);
}

inline void write_name(RequestBytes& out, const TestName& name) {
  out.text(name.name).text(name.formula).u32(name.scope).u32(name.hidden).text(name.comment);
}

inline std::vector<std::uint8_t> encode_request(const TestWorkbook& workbook) {
  RequestBytes out;
  out.u32(workbook.protocol).text(workbook.time_zone).u32(workbook.date_system);
  out.u32(static_cast<std::uint32_t>(workbook.sheets.size()));
  for (const TestSheet& sheet : workbook.sheets) write_sheet(out, sheet);
  out.u32(static_cast<std::uint32_t>(workbook.names.size()));
  for (const TestName& name : workbook.names) write_name(out, name);
  out.text(workbook.tables);
  // bytes() returns a reference to the member, so without the move the vector would be copied.
  return std::move(out.bytes());
}

inline std::string column_text(std::uint32_t column) {
  std::string letters;
  // Letters have no zero digit, hence the column - 1: 28 gives 27 % 26 = 1, "B", then 27 / 26 = 1,
  // "A", so "AB". Column 0 gives an empty text.
  for (; column > 0; column = (column - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (column - 1) % 26));
  return letters;
}

// A sheet of cells given as ("B2", "=A1") pairs.
inline TestSheet sheet_of(std::string name, std::vector<std::pair<std::string, std::string>> cells) {
  TestSheet sheet;
  sheet.name = std::move(name);
  for (auto& [address, text] : cells) {
    std::size_t letters = 0;
    std::uint32_t column = 0;
    // The reverse of column_text: "AB" gives 1, then 1 * 26 + 2 = 28. Only capitals count as
    // letters; a lowercase address, or one without a row number, makes std::stoul throw.
    while (letters < address.size() && address[letters] >= 'A' && address[letters] <= 'Z')
      column = column * 26 + static_cast<std::uint32_t>(address[letters++] - 'A' + 1);
    const auto row = static_cast<std::uint32_t>(std::stoul(address.substr(letters)));
    sheet.cells.push_back(TestCell{row, column, format::kInput, std::move(text)});
  }
  return sheet;
}


// One sheet holding `cells`.
inline std::vector<std::uint8_t> encode_cells(std::vector<TestCell> cells) {
  TestWorkbook workbook;
  workbook.sheets.front().cells = std::move(cells);
  return encode_request(workbook);
}

}  // namespace tarnell::service::testing
