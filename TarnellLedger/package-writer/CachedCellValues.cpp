// A cell's cached result as the save writes it: the engine's own error codes left out, numbers
// in the package's text, and a result equal to what the cell holds kept as its bytes.
#include "package-writer/SheetData.h"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "calculation/KeptResults.h"
#include "common/number_text.h"
#include "package-writer/CellValueXml.h"
#include "package-writer/PartAccess.h"
#include "package-reader/SheetCells.h"
#include "package/PackageText.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"

namespace tarnell {

std::string packageNumberText(double value) { return number_text::package_text(value); }

std::string constantNumberText(std::string_view input, double value) {
  if (const std::optional<std::string_view> typed = keptNumberInputText(input)) {
    if (const std::optional<double> read = number_text::parse_decimal(*typed); read && *read == value)
      return std::string(*typed);
  }
  return number_text::shortest(value);
}

std::optional<Value> cachedValueForSave(const Value& value) {
  if (const auto* error = std::get_if<Value::Error>(&value.kind)) {
    if (isInternalErrorCode(error->code)) return std::nullopt;
  }
  if (const auto* number = std::get_if<Value::Number>(&value.kind)) {
    if (!std::isfinite(number->value)) return Value::error("#NUM!");
  }
  return value;
}

namespace {

// The value a cell element already carries in its "v", when it is plain enough to compare.
std::optional<Value> cellCachedValue(pugi::xml_node cell) {
  const pugi::xml_node v = firstChildElement(cell, "v");
  const std::optional<std::string> type = xmlAttributeString("t", cell);
  return storedCachedValue(type ? std::string_view(*type) : std::string_view("n"), static_cast<bool>(v),
                           v.child_value(), static_cast<bool>(firstChildElement(cell, "is")));
}

}  // namespace

std::optional<Value> storedCachedValue(std::string_view type, bool hasValue, std::string_view text, bool hasInline) {
  if (hasInline || !hasValue) return std::nullopt;
  if (type == "n") {
    if (const std::optional<double> number = number_text::parse_decimal(text)) return Value::number(*number);
    return std::nullopt;
  }
  if (type == "str") return Value::text(decodeEscapedText(text));
  if (type == "b" && (text == "0" || text == "1")) return Value::boolean(text == "1");
  if (type == "e") return Value::error(std::string(text));
  return std::nullopt;
}

void setCachedCellValue(const Value& value, pugi::xml_node cell) {
  const std::optional<Value> cached = cachedValueForSave(value);
  // A result equal to what the cell already holds keeps its bytes ("13" is not rewritten as
  // "13.0"), so recalculating leaves unchanged sheets as they were.
  if (cached && cellCachedValue(cell) == cached) return;
  removeChildElements(cell, "is");
  removeChildElements(cell, "v");
  cell.remove_attribute("t");
  if (!cached) return;
  const CellValueXml xml = cellValueXml(*cached, CellValueRole::CachedResult, {});
  if (xml.type) cell.append_attribute("t").set_value(xml.type->c_str());
  if (xml.value) setXmlText(orderedChildElement("v", cell), *xml.value);
}

}  // namespace tarnell
