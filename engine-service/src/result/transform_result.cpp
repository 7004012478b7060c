/*
 * Turns the outcome of a transform into JSON text. An outcome without a value becomes an object
 * holding just an error text; otherwise the sheets, cells, probes and names follow in that order,
 * each an array in its vector's order. Everything is appended to one string, so the order of the
 * calls is the order of the output.
 */
#include "result/transform_result.h"

#include "result/json_text.h"

namespace tarnell::service::bridge {
namespace {

// Puts the commas between items, so write must append exactly one JSON value to the same out; an
// empty vector gives [].
template <typename T, typename Write>
void append_array(std::string& out, const std::vector<T>& items, Write write) {
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out.push_back(',');
    write(items[i]);
  }
  out.push_back(']');
}

}  // namespace

std::string write_transform_result(const TransformOutcome& outcome) {
  std::string out;
  if (outcome.kind != TransformOutcome::Kind::Value) {
    out.append("{\"error\":");
    // stopped() leaves the error field empty, so the fixed message is used for it.
    json::append_string(out, outcome.kind == TransformOutcome::Kind::Error ? outcome.error : kStoppedMessage);
    out.push_back('}');
    return out;
  }
  const TransformResult& result = outcome.value;
  // Every formula of a large workbook may be in the answer: its length is known closely enough
  // to write it without growing the text again and again.
  std::size_t length = 64;
  // Keys, quotes and comma of a cell take 39 characters, leaving 25 of the 64 for its three
  // numbers. Escapes and names are not counted; the string still grows when the estimate is short.
  for (const TransformCell& cell : result.cells) length += cell.input.size() + 64;
  for (const TransformProbe& probe : result.probes) length += probe.key.size() + probe.formula.size() + 32;
  out.reserve(length);
  out.append("{\"sheets\":");
  append_array(out, result.sheets, [&](const std::string& name) { json::append_string(out, name); });
  out.append(",\"cells\":");
  append_array(out, result.cells, [&](const TransformCell& cell) {
    out.append("{\"sheet\":");
    json::append_integer(out, cell.sheet);
    out.append(",\"row\":");
    json::append_integer(out, cell.row);
    out.append(",\"column\":");
    json::append_integer(out, cell.column);
    out.append(",\"input\":");
    json::append_string(out, cell.input);
    out.push_back('}');
  });
  out.append(",\"probes\":");
  append_array(out, result.probes, [&](const TransformProbe& probe) {
    out.append("{\"key\":");
    json::append_string(out, probe.key);
    out.append(",\"formula\":");
    json::append_string(out, probe.formula);
    out.push_back('}');
  });
  out.append(",\"names\":");
  append_array(out, result.names, [&](const TransformName& name) {
    out.append("{\"name\":");
    json::append_string(out, name.name);
    out.append(",\"formula\":");
    json::append_string(out, name.formula);
    out.append(",\"scope\":");
    // Tests presence, not the number: scope 0 is written as 0, and an absent scope as null.
    if (name.scope)
      json::append_integer(out, *name.scope);
    else
      out.append("null");
    out.append(name.hidden ? ",\"hidden\":true" : ",\"hidden\":false");
    out.append(",\"comment\":");
    json::append_string(out, name.comment);
    out.push_back('}');
  });
  out.push_back('}');
  return out;
}

}  // namespace tarnell::service::bridge
