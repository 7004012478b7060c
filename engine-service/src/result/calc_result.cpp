#include "result/calc_result.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string_view>
#include <vector>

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
  if (!cell.anchor && cell.width == 0 && cell.height == 0 && !cell.dynamic && cell.message.empty()) {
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
  out.push_back('}');
}

// Room reserved per cell: a plain formula cell's text is about 150 bytes.
constexpr std::size_t kCalcResultBytesPerCell = 192;

template <typename Out>
void append_cells(Out& out, const std::vector<OutputCell>& cells, std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    if (i != 0) out.push_back(',');
    append_cell(out, cells[i]);
  }
}

std::string_view calc_result_view(const std::string& text) { return text; }
std::string_view calc_result_view(const json::MallocText& text) { return text.view(); }

// A result of this many cells or more is written in shares side by side: a cell's text depends
// on that cell alone, and the shares are joined in order, so the text is the one a single pass
// writes (a workbook of 98,000 formulas spent some 15 ms writing it on one thread).
constexpr std::size_t kCalcResultSharedCells = 20'000;
constexpr unsigned kCalcResultMostShares = 4;

// Appends every cell to `out` in `shares` shares: the first straight into `out`, each other one
// into a text of its own, appended in order and let go one by one.
template <typename Out>
void append_cells_in_shares(Out& out, const std::vector<OutputCell>& cells, unsigned shares) {
  std::vector<Out> pieces(shares);
  std::vector<std::exception_ptr> failures(shares);
  run_in_shares(shares, [&](unsigned share) noexcept {
    try {
      const ShareBounds bounds = share_bounds(cells.size(), shares, share);
      Out& piece = share == 0 ? out : pieces[share];
      if (share != 0) piece.reserve((bounds.end - bounds.begin) * kCalcResultBytesPerCell);
      append_cells(piece, cells, bounds.begin, bounds.end);
    } catch (...) {
      failures[share] = std::current_exception();
    }
  });
  for (unsigned share = 0; share < shares; ++share) {
    if (failures[share]) std::rethrow_exception(failures[share]);
    if (share == 0) continue;
    out.append(calc_result_view(pieces[share]));
    pieces[share] = Out();
  }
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
  out.reserve(64 + output.cells.size() * kCalcResultBytesPerCell);
  out.append("{\"cells\":[");
  if (const unsigned shares = share_count(output.cells.size(), kCalcResultSharedCells, kCalcResultMostShares);
      shares > 1)
    append_cells_in_shares(out, output.cells, shares);
  else
    append_cells(out, output.cells, 0, output.cells.size());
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
