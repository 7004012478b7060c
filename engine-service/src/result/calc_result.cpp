#include "result/calc_result.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <type_traits>
#include <vector>

#include "common/thread_shares.h"
#include "result/json_text.h"
#include "result/shares.h"

namespace tarnell::service::bridge {
namespace {

template <typename Out>
void append_error(Out& out, const std::string& message) {
  out.append("{\"error\":");
  json::append_string(out, message);
  out.push_back('}');
}

// "kind" and "value" of a cell.
template <typename Out>
void append_value(Out& out, const OutputCell& cell) {
  if (cell.kind == OutputKind::Number && std::isfinite(cell.number)) {
    // Digits, sign and point need no escaping.
    out.append(",\"kind\":\"number\",\"value\":\"");
    json::append_plain_decimal(out, cell.number);
    out.push_back('"');
    return;
  }
  const char* kind = "blank";
  std::string number;
  const std::string* value = nullptr;
  switch (cell.kind) {
    case OutputKind::Blank:
      break;
    case OutputKind::Number:
      kind = "error";  // finite numbers are written above
      number = "#NUM!";
      value = &number;
      break;
    case OutputKind::Text:
      kind = "text";
      value = &cell.text;
      break;
    case OutputKind::Bool:
      kind = "bool";
      number = cell.boolean ? "TRUE" : "FALSE";
      value = &number;
      break;
    case OutputKind::Error:
      kind = "error";
      value = &cell.text;
      break;
  }
  out.append(",\"kind\":\"");
  out.append(kind);
  out.append("\",\"value\":");
  if (value == nullptr)
    out.append("\"\"");
  else
    json::append_string(out, *value);
}

template <typename Out>
void append_cell(Out& out, const OutputCell& cell) {
  out.append("{\"sheet\":");
  json::append_integer(out, cell.sheet);
  out.append(",\"row\":");
  json::append_integer(out, cell.row);
  out.append(",\"column\":");
  json::append_integer(out, cell.column);
  append_value(out, cell);
  if (!cell.anchor && cell.width == 0 && cell.height == 0 && !cell.dynamic && cell.message.empty() &&
      cell.cause.empty()) {
    // A plain formula cell, by far the most common.
    out.append(R"(,"anchor_row":null,"anchor_column":null,"width":0,"height":0,"dynamic":false,"message":""})");
    return;
  }
  if (cell.anchor) {
    out.append(",\"anchor_row\":");
    json::append_integer(out, cell.anchor->row);
    out.append(",\"anchor_column\":");
    json::append_integer(out, cell.anchor->column);
  } else {
    out.append(",\"anchor_row\":null,\"anchor_column\":null");
  }
  out.append(",\"width\":");
  json::append_integer(out, cell.width);
  out.append(",\"height\":");
  json::append_integer(out, cell.height);
  out.append(cell.dynamic ? ",\"dynamic\":true" : ",\"dynamic\":false");
  out.append(",\"message\":");
  json::append_string(out, cell.message);
  if (!cell.cause.empty()) {
    out.append(",\"cause\":");
    json::append_string(out, cell.cause);
  }
  out.push_back('}');
}

// The cells from `begin` to `end`, each after a comma but the answer's first.
template <typename Out>
void append_cells(Out& out, const std::vector<OutputCell>& cells, std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    if (i != 0) out.push_back(',');
    append_cell(out, cells[i]);
  }
}

// An answer of this many cells or more is written in shares side by side. Each share first
// counts its cells' bytes, the answer then gets room for all of them at once, and each share
// writes its cells into its own stretch of that room: one buffer, the answer's own, and no
// piece of it held twice. Both passes go through the same appenders as the single pass.
constexpr std::size_t kWriteSharedCells = 20'000;
constexpr unsigned kWriteMostShares = 4;

// Appends the cells as the single pass does, in shares; false, with `out` as it was, when the
// answer is too small to share or a share did not fill its stretch exactly (the caller then
// writes it in one pass).
bool append_cells_in_shares(json::MallocText& out, const std::vector<OutputCell>& cells, std::size_t tail_room) {
  const unsigned shares = threadShareCount(cells.size(), kWriteSharedCells, kWriteMostShares);
  if (shares < 2) return false;
  std::vector<std::size_t> sizes(shares, 0);
  std::vector<char> failed(shares, 0);
  runInThreadShares(shares, [&](unsigned share, bool) noexcept {
    try {
      const ShareBounds bounds = share_bounds(cells.size(), shares, share);
      json::CountedText counted;
      append_cells(counted, cells, bounds.begin, bounds.end);
      sizes[share] = counted.size();
    } catch (...) {
      failed[share] = 1;
    }
  });
  if (std::find(failed.begin(), failed.end(), 1) != failed.end()) return false;
  std::vector<std::size_t> starts(shares, 0);
  std::exclusive_scan(sizes.begin(), sizes.end(), starts.begin(), std::size_t{0});
  const std::size_t total = starts.back() + sizes.back();
  const std::size_t before = out.size();
  out.reserve(before + total + tail_room);
  char* room = out.extend(total);
  runInThreadShares(shares, [&](unsigned share, bool) noexcept {
    try {
      const ShareBounds bounds = share_bounds(cells.size(), shares, share);
      json::PlacedText placed(room + starts[share], sizes[share]);
      append_cells(placed, cells, bounds.begin, bounds.end);
      if (!placed.filled()) failed[share] = 1;
    } catch (...) {
      failed[share] = 1;
    }
  });
  if (std::find(failed.begin(), failed.end(), 1) == failed.end()) return true;
  out.truncate(before);
  return false;
}

template <typename Out>
void write_calc_result_to(const CalcOutcome& outcome, Out& out, std::string_view trail = {}) {
  switch (outcome.kind) {
    case CalcOutcome::Kind::Error:
      append_error(out, outcome.error);
      return;
    case CalcOutcome::Kind::Stopped:
      append_error(out, kStoppedMessage);
      return;
    case CalcOutcome::Kind::Value:
      break;
  }
  const CalcOutput& output = outcome.value;
  bool written = false;
  if constexpr (std::is_same_v<Out, json::MallocText>) {
    if (output.cells.size() >= kWriteSharedCells) {
      std::size_t tail_room = 64 + trail.size();
      for (const std::string& warning : output.warnings) tail_room += 8 + warning.size();
      out.append("{\"cells\":[");
      written = append_cells_in_shares(out, output.cells, tail_room);
      if (!written) out.truncate(0);
    }
  }
  if (!written) {
    out.reserve(64 + output.cells.size() * 192);
    out.append("{\"cells\":[");
    append_cells(out, output.cells, 0, output.cells.size());
  }
  out.append("],\"warnings\":[");
  for (std::size_t i = 0; i < output.warnings.size(); ++i) {
    if (i != 0) out.push_back(',');
    json::append_string(out, output.warnings[i]);
  }
  out.push_back(']');
  out.append(trail);
  out.push_back('}');
}

}  // namespace

std::string write_calc_result(const CalcOutcome& outcome) {
  std::string out;
  write_calc_result_to(outcome, out);
  return out;
}

json::MallocText write_calc_text(const CalcOutcome& outcome) {
  json::MallocText out;
  write_calc_result_to(outcome, out);
  return out;
}

json::MallocText write_calc_text(const CalcOutcome& outcome, std::string_view trail) {
  json::MallocText out;
  write_calc_result_to(outcome, out, trail);
  return out;
}

}  // namespace tarnell::service::bridge
