#pragma once
// The imported definitions of conditional-format and validation rules, taken along when a cell
// geometry edit moves the rules. A rule keeps its place in the imported worksheet part so the
// save can write it from its own element; a rule that lands on another sheet, or is split into
// pieces, has no such place there, so its element is captured into the rule itself (as
// stand-alone XML text) before the edit, and the save writes that definition with the new
// ranges. The parts are read from the package bytes the workbook already holds, each at most
// once per edit; nothing is written to disk.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/FileError.h"
#include "model/Workbook.h"
#include "package/ExcelArchive.h"
#include "package/XmlDocument.h"

namespace tarnell {

namespace template_messages {
inline constexpr const char* kConditionalMissing = "A conditional rule\u2019s original definition is missing.";
inline constexpr const char* kConditionalExtensions =
    "A conditional-format group contains extensions that must remain intact.";
inline constexpr const char* kValidationMissing = "A validation rule\u2019s original definition is missing.";
}  // namespace template_messages

class GeometrySourceTemplates {
 public:
  // Holds the workbook's imported source as it is now; opens nothing until a part is asked for.
  explicit GeometrySourceTemplates(const Workbook& book);

  // The root element of the sheet's imported worksheet part; a null node when the workbook has
  // no source or the sheet no part in it. Fails when the part cannot be read or parsed.
  Outcome<pugi::xml_node> worksheetRoot(const Sheet& sheet);
  // The rule with its imported definition captured, where its element can be found; unchanged
  // when it already carries one or its place is unknown. Fails when the element it names is
  // missing or its group holds more than rules.
  Outcome<ConditionalStyleRule> portableConditionalRule(ConditionalStyleRule rule, const Sheet& sheet);
  Outcome<ValidationRule> portableValidationRule(const ValidationRule& rule, const Sheet& sheet);

 private:
  SharedOptional<ExcelSource> source_;  // shared with the workbook, never copied
  std::optional<ExcelArchive> archive_;
  std::map<std::string, XmlDocument> documents_;  // by part path, parsed on first use
};

}  // namespace tarnell
