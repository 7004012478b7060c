/*
 * Turns an autoFilter element into the JSON a RecordFilter is built from. readAutoFilter needs the
 * range before anything else, because a colId is an offset from its first column. It then reads
 * each filterColumn in one of two forms, a plain value list or custom criteria, the latter through
 * parseCustomFilter. One `unsupported` flag runs through the whole walk and only goes from false
 * to true, so a single criterion that cannot be expressed marks the filter while the other columns
 * are still collected. The button flags come from a second pass over the same columns.
 */
#include "package-reader/AutoFilterImport.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "base/AsciiText.h"
#include "model/Address.h"
#include "package/XmlElements.h"

namespace tarnell {

namespace {

using json = nlohmann::json;

// A missing attribute reads as false, so a caller that must tell absent from false has to look for
// the attribute itself, as filterButtons does.
bool filterFlag(pugi::xml_node element, std::string_view name) {
  const std::optional<std::string> text = xmlAttributeString(name, element);
  if (!text) return false;
  return *text == "1" || ascii::equalsIgnoringCase(*text, "true");
}

// An optional sign and decimal digits, nothing else.
std::optional<std::int64_t> filterColumnOffset(pugi::xml_node element) {
  const std::optional<std::string> text = xmlAttributeString("colId", element);
  // Twelve characters at most, sign included, keep the value far below the 64-bit limit, so the
  // loop below needs no overflow check.
  if (!text || text->empty() || text->size() > 12) return std::nullopt;
  std::size_t i = 0;
  const bool negative = (*text)[0] == '-';
  if ((*text)[0] == '-' || (*text)[0] == '+') i = 1;
  // A sign with no digits after it gives nothing rather than 0.
  if (i == text->size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text->size(); ++i) {
    if ((*text)[i] < '0' || (*text)[i] > '9') return std::nullopt;
    value = value * 10 + ((*text)[i] - '0');
  }
  return negative ? -value : value;
}

json filterAddress(const Address& address) { return json{{"row", address.row}, {"col", address.col}}; }

// How the columns' buttons show where the file says (a table's hidden button, a button not
// shown over merged cells), by the sheet's column: {"column", "hiddenButton", "showButton"},
// with the flags the element holds. The writer puts them back; they filter nothing.
json filterButtons(pugi::xml_node element, std::int64_t firstColumn) {
  json buttons = json::array();
  for (const pugi::xml_node& column : childElements(element, "filterColumn")) {
    const std::optional<std::int64_t> offset = filterColumnOffset(column);
    if (!offset) continue;
    // The offset counts from the range's first column: with firstColumn 3, a colId of 2 belongs to
    // column 5.
    json button{{"column", firstColumn + *offset}};
    for (const char* flag : {"hiddenButton", "showButton"})
      if (xmlAttributeString(flag, column)) button[flag] = filterFlag(column, flag);
    // A size of 1 means that only "column" was set: a filterColumn with neither flag leaves no
    // entry.
    if (button.size() > 1) buttons.push_back(std::move(button));
  }
  return buttons;
}

}  // namespace

std::pair<std::string, std::string> parseCustomFilter(pugi::xml_node criterion, bool& unsupported) {
  const std::string operation = xmlAttributeString("operator", criterion).value_or("equal");
  const std::string raw = xmlAttributeString("val", criterion).value_or("");
  std::string text;
  std::vector<std::pair<char, std::size_t>> wildcards;  // the wildcard and its place in `text`
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    // A tilde makes the next character literal, so it is copied without being recorded as a
    // wildcard: "5~*" becomes the plain text "5*". A tilde at the very end has nothing to escape
    // and stays in the text.
    if (c == '~' && i + 1 < raw.size()) {
      text += raw[++i];
    } else {
      // The place is taken before the character is appended, so it indexes `text` and not `raw`;
      // the two differ by one after each escape.
      if (c == '*' || c == '?') wildcards.emplace_back(c, text.size());
      text += c;
    }
  }
  if (wildcards.empty()) return {operation, text};
  bool onlyStars = true;
  for (const auto& wildcard : wildcards) onlyStars = onlyStars && wildcard.first == '*';
  if (operation == "equal" && onlyStars) {
    // At least one wildcard was appended, so `text` is not empty and the subtraction cannot wrap.
    const std::size_t last = text.size() - 1;
    // For "*ab*" `last` is 3, the stars stand at 0 and 3, and substr(1, 2) leaves "ab".
    if (wildcards.size() == 2 && wildcards[0].second == 0 && wildcards[1].second == last && last > 0)
      return {"contains", text.substr(1, last - 1)};
    // A lone "*" has its star at both the first and the last place; it is caught here and becomes
    // "beginsWith" with an empty operand.
    if (wildcards.size() == 1 && wildcards[0].second == last) return {"beginsWith", text.substr(0, last)};
    if (wildcards.size() == 1 && wildcards[0].second == 0) return {"endsWith", text.substr(1)};
  }
  // A question mark, a star in the middle, or a wildcard under an operator other than "equal" ends
  // here. The raw text goes back with its tildes, since the unescaped one no longer tells a
  // literal star from a wildcard.
  unsupported = true;
  return {"sourceOnly", raw};
}

std::optional<RecordFilter> readAutoFilter(pugi::xml_node element) {
  if (!element) return std::nullopt;
  const std::optional<std::string> ref = xmlAttributeString("ref", element);
  const std::optional<std::pair<Address, Address>> range = ref ? parseRange(*ref) : std::nullopt;
  if (!range) return std::nullopt;
  bool unsupported = false;
  json columns = json::array();
  for (const pugi::xml_node& column : childElements(element, "filterColumn")) {
    const std::optional<std::int64_t> offset = filterColumnOffset(column);
    if (!offset) continue;
    const std::int64_t absolute = range->first.col + *offset;
    if (const pugi::xml_node filters = firstChildElement(column, "filters")) {
      // Date groups set the flag, but plain values listed beside them are still read.
      if (firstChildElement(filters, "dateGroupItem")) unsupported = true;
      json values = json::array();
      for (const pugi::xml_node& value : childElements(filters, "filter"))
        if (const std::optional<std::string> text = xmlAttributeString("val", value)) values.push_back(*text);
      // The blank choice has no text of its own and is kept as an empty string among the values.
      if (filterFlag(filters, "blank")) values.push_back("");
      columns.push_back(json{{"column", absolute}, {"operation", "equal"}, {"operand", ""}, {"any", false},
                             {"values", std::move(values)}});
    } else if (const pugi::xml_node custom = firstChildElement(column, "customFilters")) {
      const std::vector<pugi::xml_node> criteria = childElements(custom, "customFilter");
      if (criteria.empty()) {
        unsupported = true;
        continue;
      }
      const auto [operation, operand] = parseCustomFilter(criteria[0], unsupported);
      json condition = {{"column", absolute}, {"operation", operation}, {"operand", operand}};
      if (criteria.size() > 1) {
        const auto [second, secondOperand] = parseCustomFilter(criteria[1], unsupported);
        condition["secondOperation"] = second;
        condition["secondOperand"] = secondOperand;
      }
      // The file's flag asks for both criteria, the model's for either, so it is inverted; without
      // an "and" attribute either criterion is enough.
      condition["any"] = !filterFlag(custom, "and");
      columns.push_back(std::move(condition));
    } else if (column.find_child([](pugi::xml_node child) { return child.type() == pugi::node_element; })) {
      unsupported = true;  // top ten, dynamic, colour and icon filters
    }
    // A column without criteria only says how its button shows: it hides no row.
  }
  json filter{{"range", {{"start", filterAddress(range->first)}, {"end", filterAddress(range->second)}}},
              {"columns", std::move(columns)},
              {"hasUnsupportedCriteria", unsupported}};
  // The key is added only when some column has a button flag, so a filter without them carries no
  // empty list.
  if (json buttons = filterButtons(element, range->first.col); !buttons.empty()) filter["buttons"] = std::move(buttons);
  return RecordFilter(std::move(filter));
}

}  // namespace tarnell
