#pragma once
// Shared pieces of the calculation tests: an independent reader of the binary request, small
// workbook builders and a stand-in engine text allocator.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/Cell.h"
#include "model/FeatureTypes.h"
#include "model/Sheet.h"
#include "model/Workbook.h"

namespace tarnell::testing_support {

struct ParsedCell {
  std::uint32_t row = 0, column = 0, kind = 0, width = 0, height = 0;
  std::string text;
  bool operator==(const ParsedCell&) const = default;
};
struct ParsedSheet {
  std::string name;
  std::vector<ParsedCell> cells;
  std::vector<std::vector<std::uint32_t>> merges;
  std::vector<std::uint32_t> hiddenRows;
};
struct ParsedName {
  std::string name, formula;
  std::uint32_t scope = 0, hidden = 0;
  std::string comment;
};
struct ParsedRequest {
  std::uint32_t protocol = 0;
  std::string timeZone;
  std::uint32_t dateSystem = 0;
  std::vector<ParsedSheet> sheets;
  std::vector<ParsedName> names;
  std::string tables;

  const ParsedCell* cell(std::size_t sheet, std::uint32_t row, std::uint32_t column) const {
    for (const ParsedCell& c : sheets.at(sheet).cells) {
      if (c.row == row && c.column == column) return &c;
    }
    return nullptr;
  }
};

// Reads the request layout back; nothing when it is cut short or has bytes left over.
class RequestReader {
 public:
  explicit RequestReader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

  std::optional<ParsedRequest> read() {
    ParsedRequest r;
    std::uint32_t sheets = 0, names = 0;
    if (!u32(r.protocol) || !text(r.timeZone) || !u32(r.dateSystem) || !u32(sheets)) return std::nullopt;
    for (std::uint32_t s = 0; s < sheets; ++s) {
      ParsedSheet sheet;
      std::uint32_t cells = 0, merges = 0, hidden = 0;
      if (!text(sheet.name) || !u32(cells)) return std::nullopt;
      for (std::uint32_t i = 0; i < cells; ++i) {
        ParsedCell c;
        if (!u32(c.row) || !u32(c.column) || !u32(c.kind)) return std::nullopt;
        if (c.kind == 5 && (!u32(c.width) || !u32(c.height))) return std::nullopt;
        if (!text(c.text)) return std::nullopt;
        sheet.cells.push_back(std::move(c));
      }
      if (!u32(merges)) return std::nullopt;
      for (std::uint32_t i = 0; i < merges; ++i) {
        std::vector<std::uint32_t> m(4);
        for (auto& v : m)
          if (!u32(v)) return std::nullopt;
        sheet.merges.push_back(m);
      }
      if (!u32(hidden)) return std::nullopt;
      for (std::uint32_t i = 0; i < hidden; ++i) {
        std::uint32_t row = 0;
        if (!u32(row)) return std::nullopt;
        sheet.hiddenRows.push_back(row);
      }
      r.sheets.push_back(std::move(sheet));
    }
    if (!u32(names)) return std::nullopt;
    for (std::uint32_t i = 0; i < names; ++i) {
      ParsedName n;
      if (!text(n.name) || !text(n.formula) || !u32(n.scope) || !u32(n.hidden) || !text(n.comment)) return std::nullopt;
      r.names.push_back(std::move(n));
    }
    if (!text(r.tables) || at_ != bytes_.size()) return std::nullopt;
    return r;
  }

 private:
  bool u32(std::uint32_t& out) {
    if (bytes_.size() - at_ < 4) return false;
    out = static_cast<std::uint32_t>(bytes_[at_]) | static_cast<std::uint32_t>(bytes_[at_ + 1]) << 8 |
          static_cast<std::uint32_t>(bytes_[at_ + 2]) << 16 | static_cast<std::uint32_t>(bytes_[at_ + 3]) << 24;
    at_ += 4;
    return true;
  }
  bool text(std::string& out) {
    std::uint32_t n = 0;
    if (!u32(n) || bytes_.size() - at_ < n) return false;
    out.assign(reinterpret_cast<const char*>(bytes_.data() + at_), n);
    at_ += n;
    return true;
  }
  const std::vector<std::uint8_t>& bytes_;
  std::size_t at_ = 0;
};

inline std::optional<ParsedRequest> parseRequest(const std::vector<std::uint8_t>& bytes) {
  return RequestReader(bytes).read();
}

inline Cell inputCell(std::string input) {
  Cell cell;
  cell.input = std::move(input);
  return cell;
}

inline Sheet sheetNamed(std::string name, std::string id) {
  Sheet sheet;
  sheet.id = std::move(id);
  sheet.name = std::move(name);
  return sheet;
}

// Puts typed inputs at A1-style addresses ("B2").
inline void putInputs(Sheet& sheet, const std::vector<std::pair<std::string, std::string>>& inputs) {
  for (const auto& [key, input] : inputs) sheet.cells.set(*parseAddress(key), inputCell(input));
}

inline Workbook workbookOf(std::vector<Sheet> sheets) {
  Workbook workbook;
  workbook.sheets = std::move(sheets);
  return workbook;
}

// A table as the reader or the table dialog makes it; `extra` sets "totals", "headerRows" and
// "filter" (a filter record in its JSON form).
inline SpreadsheetTable tableRecord(const std::string& name, Address start, Address end,
                                    const std::vector<std::string>& columns, nlohmann::json extra = nlohmann::json::object()) {
  SpreadsheetTable table;
  table.id = name + "-id";
  table.name = name;
  table.range = MergeRange{start, end};
  table.styleName = "TableStyleMedium2";
  for (const std::string& column : columns) table.columns.push_back(TableColumn{column, {}, {}, {}, {}, {}});
  if (extra.contains("totals")) table.totals = extra["totals"].get<bool>();
  if (extra.contains("headerRows")) table.headerRows = extra["headerRows"].get<std::int64_t>();
  if (extra.contains("filter")) table.filter = RecordFilter(extra["filter"]);
  return table;
}

// An engine text as the stand-in engines hand it out (released with std::free).
inline char* engineText(std::string_view text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

// A complete cell object of an answer with the given overrides spliced in front (later keys would
// be duplicates, so overrides replace by leaving the default out), and an answer of one cell.
inline std::string cellJSON(const std::string& fields) { return "{" + fields + "}"; }
inline const std::string kPlainCell =
    R"("sheet":0,"row":1,"column":1,"kind":"number","value":"2","anchor_row":null,"anchor_column":null,)"
    R"("width":0,"height":0,"dynamic":false,"message":"")";
inline std::string answerWith(const std::string& cellObject) {
  return R"({"cells":[)" + cellObject + R"(],"warnings":[]})";
}

}  // namespace tarnell::testing_support
