#include "data-tools/ClipboardPayload.h"

#include <string_view>
#include <unordered_map>
#include <variant>

#include "model/WorkbookJSON.h"
#include "formatting/CellValueText.h"

namespace tarnell {

namespace {

using ClipboardJson = nlohmann::json;

// The JSON text of rows of cells. Most copied cells are an input and a few texts with a style,
// so the text of each distinct style is made once and the cell's own members written before
// it; any other cell goes through the model's own coding, its style's text set in.
class ClipboardCellWriter {
 public:
  Outcome<void> appendRows(const std::vector<std::vector<Cell>>& rows, std::string& out) {
    out.push_back('[');
    const std::size_t start = out.size();
    for (std::size_t r = 0; r < rows.size(); ++r) {
      // The rows written so far size the whole text (a few times early on, as the first rows may
      // be headers), so the tens of megabytes of a large copy are not moved again as it grows.
      if (r == 1 || r == 16 || r == 256) {
        const std::size_t perRow = (out.size() - start) / r + 1;
        out.reserve(out.size() + perRow * (rows.size() - r) * 5 / 4 + 4096);
      }
      if (r > 0) out.push_back(',');
      out.push_back('[');
      for (std::size_t c = 0; c < rows[r].size(); ++c) {
        if (c > 0) out.push_back(',');
        if (Outcome<void> one = appendCell(rows[r][c], out); !one) return one;
      }
      out.push_back(']');
    }
    out.push_back(']');
    return {};
  }

 private:
  static constexpr std::string_view kEmptyInput = "{\"input\":\"\",";

  Outcome<void> appendCell(const Cell& cell, std::string& out) {
    // Texts besides the input and the style: written as they are, before the style.
    const bool plain = !cell.richRuns() && !cell.dynamicArray;
    if (plain) {
      const CellStyle* style = &cell.styleBox.value();
      auto found = templates_.find(style);
      if (found == templates_.end()) {
        Cell blank;
        blank.styleBox = cell.styleBox;
        Outcome<std::string> text = encodeJSON(blank);
        if (!text) return std::move(text).error();
        found = templates_.emplace(style, std::move(*text)).first;
      }
      const std::string& tail = found->second;
      if (tail.starts_with(kEmptyInput)) {
        Outcome<std::string> input = writeJSON(nlohmann::json(cell.input));
        if (input) {
          out += "{\"input\":";
          out += *input;
          out.push_back(',');
          if (cell.sourceCellLocation != 0) {
            out += "\"sourceCellLocation\":";
            out += std::to_string(cell.sourceCellLocation);
            out.push_back(',');
          }
          for (const auto& [key, text] : {std::pair<const char*, const OptionalText*>{"errorCode", &cell.errorCode()},
                                          {"cachedValue", &cell.cachedValue},
                                          {"cachedType", &cell.cachedType()},
                                          {"formulaKind", &cell.formulaKind()},
                                          {"arrayRef", &cell.arrayRef()},
                                          {"spillParent", &cell.spillParent()}}) {
            if (!*text) continue;
            Outcome<std::string> value = writeJSON(nlohmann::json(std::string(**text)));
            if (!value) return std::move(value).error();
            out.push_back('"');
            out += key;
            out += "\":";
            out += *value;
            out.push_back(',');
          }
          out.append(tail, kEmptyInput.size(), std::string::npos);
          return {};
        }
      }
    }
    if (!cell.richRuns()) {
      // Any other cell: its own coding with the default style, then its style's text (made
      // once per style) set in place of the default's.
      Cell bare = cell;
      bare.styleBox = defaultStyle_;
      Outcome<std::string> text = encodeJSON(bare);
      if (!text) return std::move(text).error();
      const std::string* styleText = styleTextOf(cell.styleBox);
      const std::size_t at = styleText && defaultStyleKey_ ? text->find(*defaultStyleKey_) : std::string::npos;
      if (at != std::string::npos) {
        out.append(*text, 0, at);
        out += ",\"style\":";
        out += *styleText;
        out.append(*text, at + defaultStyleKey_->size(), std::string::npos);
        return {};
      }
    }
    Outcome<std::string> text = encodeJSON(cell);
    if (!text) return std::move(text).error();
    out += *text;
    return {};
  }

  // The JSON text of a style, made once per style; none when the cell coding does not write
  // styles the same way (every cell then goes through the full coding).
  const std::string* styleTextOf(const CellStyleBox& box) {
    if (!defaultStyleKey_) {
      if (styleCodingChecked_) return nullptr;
      styleCodingChecked_ = true;
      Cell blank;
      blank.styleBox = defaultStyle_;
      Outcome<std::string> cellText = encodeJSON(blank);
      Outcome<std::string> styleText = encodeJSON(defaultStyle_.value());
      if (!cellText || !styleText) return nullptr;
      std::string key = ",\"style\":" + *styleText;
      // The input comes first and is escaped, so the first match is the style member.
      if (cellText->find(key) == std::string::npos) return nullptr;
      defaultStyleKey_ = std::move(key);
    }
    const CellStyle* style = &box.value();
    auto found = styleTexts_.find(style);
    if (found == styleTexts_.end()) {
      Outcome<std::string> text = encodeJSON(*style);
      if (!text) return nullptr;
      found = styleTexts_.emplace(style, std::move(*text)).first;
    }
    return &found->second;
  }

  std::unordered_map<const CellStyle*, std::string> templates_;
  std::unordered_map<const CellStyle*, std::string> styleTexts_;
  CellStyleBox defaultStyle_ = internStyle(CellStyle{});
  std::optional<std::string> defaultStyleKey_;
  bool styleCodingChecked_ = false;
};


// An area's JSON text: its fields without the cells through the JSON writer, the cells spliced.
Outcome<ClipboardJson> clipboardAreaJson(const ClipboardArea& area, bool topLevel);

Outcome<std::string> clipboardAreaText(const ClipboardArea& area, bool topLevel, ClipboardCellWriter& cells,
                                       const ClipboardJson& extra) {
  Outcome<ClipboardJson> object = clipboardAreaJson(area, topLevel);
  if (!object) return std::move(object).error();
  object->erase("cells");
  for (auto& [key, value] : extra.items()) (*object)[key] = value;
  Outcome<std::string> text = writeJSON(*object);
  if (!text) return std::move(text).error();
  // "cells" first, written straight into the text, then the object's other keys.
  std::string out = "{\"cells\":";
  if (Outcome<void> written = cells.appendRows(area.cells, out); !written) return std::move(written).error();
  if (text->size() > 2) {
    out.push_back(',');
    out.append(*text, 1, std::string::npos);
  } else {
    out.push_back('}');
  }
  return out;
}

// A list of model values as a JSON array.
template <typename T>
Outcome<void> clipboardModelList(const std::vector<T>& list, ClipboardJson& out) {
  out = ClipboardJson::array();
  for (const T& item : list) {
    Outcome<nlohmann::json> coded = toJSONValue(item);
    if (!coded) return std::move(coded).error();
    out.push_back(std::move(*coded));
  }
  return {};
}

// What an area carries besides its grid: notes and links, sparklines, merges and rules.
Outcome<void> clipboardAreaObjects(const ClipboardArea& area, ClipboardJson& out) {
  if (area.annotations) out["annotations"] = *area.annotations;
  if (area.annotationUnsupported) out["annotationUnsupported"] = *area.annotationUnsupported;
  if (area.uncarriedAnnotation) out["uncarriedAnnotation"] = *area.uncarriedAnnotation;
  if (area.sparklines) out["sparklines"] = *area.sparklines;
  if (area.sparklineForeign) out["sparklineForeign"] = *area.sparklineForeign;
  if (area.merges)
    if (Outcome<void> coded = clipboardModelList(*area.merges, out["merges"]); !coded) return coded;
  if (area.conditionalFormats)
    if (Outcome<void> coded = clipboardModelList(*area.conditionalFormats, out["conditionalFormats"]); !coded)
      return coded;
  if (area.validations) {
    ClipboardJson& list = out["validations"] = ClipboardJson::array();
    for (const ValidationRule& rule : *area.validations) list.push_back(rule.json());
  }
  return {};
}

Outcome<ClipboardJson> clipboardAreaJson(const ClipboardArea& area, bool topLevel) {
  ClipboardJson out = ClipboardJson::object();
  if (!topLevel)
    if (Outcome<void> objects = clipboardAreaObjects(area, out); !objects) return std::move(objects).error();
  Outcome<nlohmann::json> origin = toJSONValue(area.origin);
  if (!origin) return std::move(origin).error();
  out["origin"] = std::move(*origin);
  out["cells"] = ClipboardJson::array();  // spliced in as text by the writer
  if (area.values) out["values"] = *area.values;
  if (area.valueKinds) out["valueKinds"] = *area.valueKinds;
  if (area.sourceRows) out["sourceRows"] = *area.sourceRows;
  if (area.sourceColumns) out["sourceColumns"] = *area.sourceColumns;
  if (topLevel)
    if (Outcome<void> objects = clipboardAreaObjects(area, out); !objects) return std::move(objects).error();
  return out;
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

void appendDelimitedField(std::string& out, std::string_view field, std::string_view separator) {
  const bool quoted = field.find(separator) != std::string_view::npos || field.find_first_of("\"\n\r") != std::string_view::npos;
  if (!quoted) {
    out += field;
    return;
  }
  out.push_back('"');
  for (char c : field) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

std::string delimitedTextRows(const std::vector<std::vector<std::string>>& rows, std::string_view separator) {
  std::string out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) out += "\r\n";
    for (std::size_t f = 0; f < rows[r].size(); ++f) {
      if (f > 0) out += separator;
      appendDelimitedField(out, rows[r][f], separator);
    }
  }
  return out;
}

Outcome<std::string> encodeClipboardCells(const ClipboardCells& payload) {
  ClipboardJson extra = ClipboardJson::object();
  if (payload.cut) {
    Outcome<nlohmann::json> range = toJSONValue(payload.cut->range);
    if (!range) return std::move(range).error();
    extra["cut"] = ClipboardJson{{"namespace", payload.cut->styleNamespace},
                                 {"sheetID", payload.cut->sheetID},
                                 {"range", std::move(*range)},
                                 {"generation", payload.cut->generation}};
  }
  if (payload.styleNamespace) extra["styleNamespace"] = *payload.styleNamespace;
  if (payload.sourceSheet) extra["sourceSheet"] = *payload.sourceSheet;
  ClipboardCellWriter cells;
  Outcome<std::string> top = clipboardAreaText(payload.grid, true, cells, extra);
  if (!top) return top;
  if (!payload.areas) return top;
  std::string text = std::move(*top);
  text.pop_back();  // the closing brace: the areas follow
  text += ",\"areas\":[";
  for (std::size_t i = 0; i < payload.areas->size(); ++i) {
    if (i > 0) text.push_back(',');
    Outcome<std::string> one = clipboardAreaText((*payload.areas)[i], false, cells, ClipboardJson::object());
    if (!one) return one;
    text += *one;
  }
  text += "]}";
  return text;
}

}  // namespace tarnell
