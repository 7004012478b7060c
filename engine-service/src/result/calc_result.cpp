#include "result/calc_result.h"

#include <cmath>

#include "result/json_text.h"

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
  out.reserve(64 + output.cells.size() * 192);
  out.append("{\"cells\":[");
  for (std::size_t i = 0; i < output.cells.size(); ++i) {
    if (i != 0) out.push_back(',');
    append_cell(out, output.cells[i]);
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
