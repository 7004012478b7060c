#include "data-tools/ClipboardPayload.h"

#include <variant>

#include "model/WorkbookJSON.h"
#include "shell/ValueText.h"

namespace tarnell {

namespace {

using ClipboardJson = nlohmann::json;

Outcome<ClipboardJson> clipboardCellRowsJson(const std::vector<std::vector<Cell>>& rows) {
  ClipboardJson out = ClipboardJson::array();
  for (const std::vector<Cell>& row : rows) {
    ClipboardJson line = ClipboardJson::array();
    for (const Cell& cell : row) {
      Outcome<nlohmann::json> value = toJSONValue(cell);
      if (!value) return std::move(value).error();
      line.push_back(std::move(*value));
    }
    out.push_back(std::move(line));
  }
  return out;
}

Outcome<ClipboardJson> clipboardAreaJson(const ClipboardArea& area, bool topLevel) {
  ClipboardJson out = ClipboardJson::object();
  if (!topLevel) {
    if (area.annotations) out["annotations"] = *area.annotations;
    if (area.annotationUnsupported) out["annotationUnsupported"] = *area.annotationUnsupported;
    if (area.sparklines) out["sparklines"] = *area.sparklines;
    if (area.sparklineForeign) out["sparklineForeign"] = *area.sparklineForeign;
  }
  Outcome<nlohmann::json> origin = toJSONValue(area.origin);
  if (!origin) return std::move(origin).error();
  out["origin"] = std::move(*origin);
  Outcome<ClipboardJson> cells = clipboardCellRowsJson(area.cells);
  if (!cells) return std::move(cells).error();
  out["cells"] = std::move(*cells);
  if (area.values) out["values"] = *area.values;
  if (area.valueKinds) out["valueKinds"] = *area.valueKinds;
  if (area.sourceRows) out["sourceRows"] = *area.sourceRows;
  if (area.sourceColumns) out["sourceColumns"] = *area.sourceColumns;
  if (topLevel) {
    if (area.annotations) out["annotations"] = *area.annotations;
    if (area.annotationUnsupported) out["annotationUnsupported"] = *area.annotationUnsupported;
    if (area.sparklines) out["sparklines"] = *area.sparklines;
    if (area.sparklineForeign) out["sparklineForeign"] = *area.sparklineForeign;
  }
  return out;
}

// Throws nlohmann's exceptions on a wrong type; the caller turns any into "does not decode".
template <typename T>
std::optional<T> clipboardOptional(const ClipboardJson& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  return found->get<T>();
}

std::optional<ClipboardArea> clipboardAreaFromJson(const ClipboardJson& object) {
  if (!object.is_object() || !object.contains("origin") || !object.contains("cells")) return std::nullopt;
  ClipboardArea area;
  Outcome<Address> origin = fromJSONValue<Address>(object.at("origin"));
  if (!origin) return std::nullopt;
  area.origin = *origin;
  const ClipboardJson& rows = object.at("cells");
  if (!rows.is_array()) return std::nullopt;
  for (const ClipboardJson& row : rows) {
    if (!row.is_array()) return std::nullopt;
    std::vector<Cell> line;
    line.reserve(row.size());
    for (const ClipboardJson& cellJson : row) {
      Outcome<Cell> cell = fromJSONValue<Cell>(cellJson);
      if (!cell) return std::nullopt;
      line.push_back(std::move(*cell));
    }
    area.cells.push_back(std::move(line));
  }
  area.values = clipboardOptional<std::vector<std::vector<std::string>>>(object, "values");
  area.valueKinds = clipboardOptional<std::vector<std::vector<std::string>>>(object, "valueKinds");
  area.sourceRows = clipboardOptional<std::vector<std::int64_t>>(object, "sourceRows");
  area.sourceColumns = clipboardOptional<std::vector<std::int64_t>>(object, "sourceColumns");
  area.annotationUnsupported = clipboardOptional<bool>(object, "annotationUnsupported");
  area.sparklineForeign = clipboardOptional<bool>(object, "sparklineForeign");
  if (object.contains("annotations") && !object.at("annotations").is_null()) area.annotations = object.at("annotations");
  if (object.contains("sparklines") && !object.at("sparklines").is_null()) area.sparklines = object.at("sparklines");
  return area;
}

}  // namespace

std::string clipboardStyleNamespace(const std::string& identity, std::uint64_t epoch) {
  return identity + ":" + std::to_string(epoch);
}

std::pair<std::string, std::string> clipboardValueKindAndText(const Value& value) {
  return std::visit(
      [&](const auto& kind) -> std::pair<std::string, std::string> {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, Value::Number>) return {"number", exportText(value)};
        if constexpr (std::is_same_v<Kind, Value::Text>) return {"text", kind.value};
        if constexpr (std::is_same_v<Kind, Value::Bool>) return {"bool", kind.value ? "TRUE" : "FALSE"};
        if constexpr (std::is_same_v<Kind, Value::Error>) return {"error", kind.code};
        return {"blank", ""};
      },
      value.kind);
}

std::string delimitedTextRows(const std::vector<std::vector<std::string>>& rows, std::string_view separator) {
  std::string out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) out += "\r\n";
    for (std::size_t f = 0; f < rows[r].size(); ++f) {
      if (f > 0) out += separator;
      const std::string& field = rows[r][f];
      const bool quoted = field.find(separator) != std::string::npos || field.find_first_of("\"\n\r") != std::string::npos;
      if (!quoted) {
        out += field;
        continue;
      }
      out.push_back('"');
      for (char c : field) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
      }
      out.push_back('"');
    }
  }
  return out;
}

std::string clipboardAreaText(const ClipboardArea& area) {
  return area.values ? delimitedTextRows(*area.values, "\t") : std::string();
}

std::string clipboardPlainText(const ClipboardCells& payload) {
  if (!payload.areas) return clipboardAreaText(payload.grid);
  std::string text;
  for (std::size_t i = 0; i < payload.areas->size(); ++i) {
    if (i > 0) text += "\n\n";
    text += clipboardAreaText((*payload.areas)[i]);
  }
  return text;
}

Outcome<std::string> encodeClipboardCells(const ClipboardCells& payload) {
  ClipboardJson out = ClipboardJson::object();
  if (payload.cut) {
    Outcome<nlohmann::json> range = toJSONValue(payload.cut->range);
    if (!range) return std::move(range).error();
    out["cut"] = ClipboardJson{{"namespace", payload.cut->styleNamespace},
                               {"sheetID", payload.cut->sheetID},
                               {"range", std::move(*range)},
                               {"generation", payload.cut->generation}};
  }
  Outcome<ClipboardJson> grid = clipboardAreaJson(payload.grid, true);
  if (!grid) return std::move(grid).error();
  for (auto& [key, value] : grid->items()) out[key] = value;
  if (payload.styleNamespace) out["styleNamespace"] = *payload.styleNamespace;
  if (payload.areas) {
    ClipboardJson areas = ClipboardJson::array();
    for (const ClipboardArea& area : *payload.areas) {
      Outcome<ClipboardJson> one = clipboardAreaJson(area, false);
      if (!one) return std::move(one).error();
      areas.push_back(std::move(*one));
    }
    out["areas"] = std::move(areas);
  }
  return writeJSON(out);
}

std::optional<ClipboardCells> decodeClipboardCells(std::string_view data) {
  if (data.size() > kClipboardByteLimit) return std::nullopt;
  Outcome<nlohmann::json> parsed = parseStrictJSON(data);
  if (!parsed) return std::nullopt;
  try {
    const ClipboardJson& object = *parsed;
    std::optional<ClipboardArea> grid = clipboardAreaFromJson(object);
    if (!grid) return std::nullopt;
    ClipboardCells payload;
    payload.grid = std::move(*grid);
    if (object.contains("cut") && !object.at("cut").is_null()) {
      const ClipboardJson& cut = object.at("cut");
      if (!cut.contains("namespace") || !cut.contains("sheetID") || !cut.contains("range") ||
          !cut.contains("generation"))
        return std::nullopt;
      Outcome<MergeRange> range = fromJSONValue<MergeRange>(cut.at("range"));
      if (!range) return std::nullopt;
      payload.cut = ClipboardCut{cut.at("namespace").get<std::string>(), cut.at("sheetID").get<std::string>(), *range,
                                 cut.at("generation").get<std::uint64_t>()};
    }
    payload.styleNamespace = clipboardOptional<std::string>(object, "styleNamespace");
    if (object.contains("areas") && !object.at("areas").is_null()) {
      std::vector<ClipboardArea> areas;
      for (const ClipboardJson& areaJson : object.at("areas")) {
        std::optional<ClipboardArea> area = clipboardAreaFromJson(areaJson);
        if (!area) return std::nullopt;
        areas.push_back(std::move(*area));
      }
      payload.areas = std::move(areas);
    }
    return payload;
  } catch (const std::exception&) {
    return std::nullopt;  // a value of the wrong type
  }
}

}  // namespace tarnell
