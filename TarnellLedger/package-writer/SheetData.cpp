#include "package-writer/SheetData.h"

#include <array>
#include <cmath>

#include "common/number_text.h"
#include "package-writer/CellValueXml.h"
#include "package-writer/PartAccess.h"
#include "package/PackageText.h"
#include "package/XmlElements.h"

namespace tarnell {

namespace {

constexpr std::array<std::string_view, 10> kInternalErrorCodes = {
    "#ARGS!", "#CYCLE!", "#CIRC!", "#DEPTH!", "#LIMIT!", "#RECALC!", "#UNSUPPORTED!", "#N/IMPL!", "#N/IMPL", "#ERROR!"};

std::optional<std::int64_t> rowNumberOf(pugi::xml_node row) {
  const pugi::xml_attribute r = row.attribute("r");
  if (!r) return std::nullopt;
  const std::optional<long long> number = number_text::parse_integer(r.value());
  if (!number || *number < 1 || *number > kMaxRows) return std::nullopt;
  return *number;
}

std::optional<Address> cellAddressOf(pugi::xml_node cell) {
  const pugi::xml_attribute r = cell.attribute("r");
  if (!r) return std::nullopt;
  return parseAddress(r.value());
}

std::string cellReference(std::int64_t row, std::int64_t col) { return columnLetters(col) + std::to_string(row + 1); }

void setReference(pugi::xml_node node, const std::string& text) {
  pugi::xml_attribute r = node.attribute("r");
  if (!r) r = node.prepend_attribute("r");
  r.set_value(text.c_str());
}

}  // namespace

bool isInternalErrorCode(std::string_view code) {
  for (std::string_view internal : kInternalErrorCodes)
    if (internal == code) return true;
  return false;
}

std::string packageNumberText(double value) { return number_text::package_text(value); }

namespace {

// Digits with an optional "-", a fraction with digits on both sides of the point and an
// exponent: the notation every reader of the format takes for a number ("+5", ".5" and "5."
// are left to the shortest form).
bool isPlainNumberNotation(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (!digits()) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

}  // namespace

std::string constantNumberText(std::string_view input, double value) {
  // A typed number longer than any sensible one is written in its shortest form instead.
  constexpr std::size_t kLongestTypedNumber = 100;
  if (const std::optional<std::string_view> typed = numberInputText(input);
      typed && typed->size() <= kLongestTypedNumber && isPlainNumberNotation(*typed)) {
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
std::optional<Value> storedCachedValue(pugi::xml_node cell) {
  if (firstChildElement(cell, "is")) return std::nullopt;
  const pugi::xml_node v = firstChildElement(cell, "v");
  if (!v) return std::nullopt;
  const std::string text = v.child_value();
  const std::string type = xmlAttributeString("t", cell).value_or("n");
  if (type == "n") {
    if (const std::optional<double> number = number_text::parse_decimal(text)) return Value::number(*number);
    return std::nullopt;
  }
  if (type == "str") return Value::text(decodeEscapedText(text));
  if (type == "b" && (text == "0" || text == "1")) return Value::boolean(text == "1");
  if (type == "e") return Value::error(text);
  return std::nullopt;
}

}  // namespace

void setCachedCellValue(const Value& value, pugi::xml_node cell) {
  const std::optional<Value> cached = cachedValueForSave(value);
  // A result equal to what the cell already holds keeps its bytes ("13" is not rewritten as
  // "13.0"), so recalculating leaves unchanged sheets as they were.
  if (cached && storedCachedValue(cell) == cached) return;
  removeChildElements(cell, "is");
  removeChildElements(cell, "v");
  cell.remove_attribute("t");
  if (!cached) return;
  const CellValueXml xml = cellValueXml(*cached, CellValueRole::CachedResult, {});
  if (xml.type) cell.append_attribute("t").set_value(xml.type->c_str());
  if (xml.value) setXmlText(orderedChildElement("v", cell), *xml.value);
}

ExcelSheetData::ExcelSheetData(pugi::xml_node worksheet) {
  data_ = firstChildElement(worksheet, "sheetData");
  if (!data_) data_ = insertChildInSchemaOrder(worksheet, "sheetData", worksheetChildOrder());
  std::int64_t previousRow = 0;
  for (pugi::xml_node row : childElements(data_, "row")) {
    std::optional<std::int64_t> number = rowNumberOf(row);
    if (!number && previousRow < kMaxRows) {
      // A row without a number follows the one before it.
      number = previousRow + 1;
      setReference(row, std::to_string(*number));
    }
    if (number) {
      rows_[*number] = row;
      previousRow = *number;
    }
    std::int64_t previousCol = -1;
    for (pugi::xml_node cell : childElements(row, "c")) {
      std::optional<Address> address = cellAddressOf(cell);
      if (!address && !cell.attribute("r") && number && previousCol + 1 < kMaxColumns) {
        address = Address{*number - 1, previousCol + 1};
        setReference(cell, cellReference(address->row, address->col));
      }
      if (!address) continue;
      cells_[*address] = cell;
      previousCol = address->col;
    }
  }
}

pugi::xml_node ExcelSheetData::rowElement(std::int64_t number) {
  if (const auto found = rows_.find(number); found != rows_.end()) return found->second;
  const std::string name = childElementName(data_, "row");
  pugi::xml_node created;
  const auto next = rows_.upper_bound(number);
  if (next != rows_.end() && next->second.parent() == data_) {
    created = data_.insert_child_before(name.c_str(), next->second);
  } else {
    pugi::xml_node lastRow;
    for (pugi::xml_node child = data_.last_child(); child; child = child.previous_sibling()) {
      if (child.type() == pugi::node_element && localNameOf(child) == "row") {
        lastRow = child;
        break;
      }
    }
    created = lastRow ? data_.insert_child_after(name.c_str(), lastRow) : data_.append_child(name.c_str());
  }
  created.append_attribute("r").set_value(std::to_string(number).c_str());
  rows_[number] = created;
  insertedRows_ = true;
  return created;
}

pugi::xml_node ExcelSheetData::placeCell(pugi::xml_node row, std::int64_t col, pugi::xml_node copyOf) {
  // Before the first cell further right; after the last cell otherwise, so a row's extLst and
  // other trailing children stay behind its cells.
  pugi::xml_node before;
  pugi::xml_node lastCell;
  for (pugi::xml_node child = row.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element || localNameOf(child) != "c") continue;
    lastCell = child;
    const std::optional<Address> address = cellAddressOf(child);
    if (address && address->col > col) {
      before = child;
      break;
    }
  }
  if (copyOf) {
    if (before) return row.insert_copy_before(copyOf, before);
    if (lastCell) return row.insert_copy_after(copyOf, lastCell);
    return row.prepend_copy(copyOf);
  }
  const std::string name = childElementName(row, "c");
  if (before) return row.insert_child_before(name.c_str(), before);
  if (lastCell) return row.insert_child_after(name.c_str(), lastCell);
  for (pugi::xml_node child = row.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element) return row.insert_child_before(name.c_str(), child);
  return row.append_child(name.c_str());
}

pugi::xml_node ExcelSheetData::cellElement(std::int64_t row, std::int64_t col, bool create) {
  if (const auto found = cells_.find(Address{row, col}); found != cells_.end()) return found->second;
  if (!create) return {};
  pugi::xml_node rowNode = rowElement(row + 1);
  pugi::xml_node cell = placeCell(rowNode, col, {});
  cell.append_attribute("r").set_value(cellReference(row, col).c_str());
  cells_[Address{row, col}] = cell;
  insertedCells_.insert(row + 1);
  return cell;
}

pugi::xml_node ExcelSheetData::replaceCellElement(std::int64_t row, std::int64_t col, pugi::xml_node replacement) {
  if (const auto found = cells_.find(Address{row, col}); found != cells_.end()) {
    found->second.parent().remove_child(found->second);
    cells_.erase(found);
  }
  if (!replacement) return {};
  pugi::xml_node rowNode = rowElement(row + 1);
  pugi::xml_node cell = placeCell(rowNode, col, replacement);
  setReference(cell, cellReference(row, col));
  cells_[Address{row, col}] = cell;
  insertedCells_.insert(row + 1);
  return cell;
}

void ExcelSheetData::finishRows() {
  insertedRows_ = false;
  insertedCells_.clear();
}

}  // namespace tarnell
