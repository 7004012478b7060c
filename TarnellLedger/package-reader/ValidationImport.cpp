/*
 * Turns the dataValidation elements of a worksheet into model rules. Each element is first read
 * into plain fields, then validationRecord makes the stored rule from them.
 */
#include "package-reader/ValidationImport.h"

#include <optional>
#include <string>

#include "model/Uuid.h"
#include "package/XmlElements.h"

namespace tarnell {

ValidationFields readValidationRule(pugi::xml_node element, std::int64_t position) {
  ValidationFields rule;
  const std::string sqref = xmlAttributeString("sqref", element).value_or("");
  std::size_t start = 0;
  // Splits at spaces: "A1:B2 D4" gives "A1:B2", then start is 6 and "D4" is the last piece.
  // Doubled spaces or an empty sqref yield empty pieces, which are skipped.
  while (start <= sqref.size()) {
    const std::size_t space = sqref.find(' ', start);
    const std::string piece = sqref.substr(start, space == std::string::npos ? std::string::npos : space - start);
    if (!piece.empty())
      if (const auto corners = parseRange(piece)) rule.ranges.push_back(MergeRange{corners->first, corners->second});
    if (space == std::string::npos) break;
    start = space + 1;
  }
  rule.kind = xmlAttributeString("type", element).value_or("none");
  rule.comparison = xmlAttributeString("operator", element).value_or("between");
  const pugi::xml_node first = firstChildElement(element, "formula1");
  rule.first = first ? std::string(first.text().get()) : std::string();
  const pugi::xml_node second = firstChildElement(element, "formula2");
  rule.second = second ? std::string(second.text().get()) : std::string();
  const std::optional<std::string> blank = xmlAttributeString("allowBlank", element);
  rule.allowBlank = blank && (*blank == "1" || *blank == "true");
  rule.prompt = xmlAttributeString("prompt", element);
  rule.message = xmlAttributeString("error", element);
  const std::optional<std::string> show = xmlAttributeString("showErrorMessage", element);
  const std::optional<std::string> style = xmlAttributeString("errorStyle", element);
  // The order matters: a written "0" wins over any errorStyle. Otherwise a given style enforces
  // only when it is "stop", so "warning" does not, and with neither attribute the rule is
  // enforced.
  if (show && *show == "0") rule.enforce = false;
  else if (style) rule.enforce = *style == "stop";
  else rule.enforce = true;
  rule.id = newUUIDText();
  rule.sourceIndex = position;
  return rule;
}

std::vector<ValidationRule> readDataValidations(pugi::xml_node worksheet) {
  std::vector<ValidationRule> rules;
  const pugi::xml_node list = firstChildElement(worksheet, "dataValidations");
  if (!list) return rules;
  std::int64_t position = 0;
  // Positions start at 0 and every element adds a rule, even one with no range that parsed, so
  // sourceIndex matches the element's place in the list.
  for (const pugi::xml_node& element : childElements(list, "dataValidation"))
    rules.push_back(validationRecord(readValidationRule(element, position++)));
  return rules;
}

}  // namespace tarnell
