#pragma once
// Small workbook packages for the import tests: a minimal valid package whose parts a test
// replaces, adds or removes before zipping it with the test ZIP writer.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "package/NativeArchive.h"

namespace packagetest {

inline constexpr const char* kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

struct SheetEntry {
  std::string attributes;  // written into the `sheet` element as they stand
};

class Package {
 public:
  Package& set(const std::string& path, std::string xml) {
    parts_[path] = std::move(xml);
    return *this;
  }
  Package& remove(const std::string& path) {
    parts_.erase(path);
    return *this;
  }
  tarnell::SharedBytes bytes() const;

 private:
  std::map<std::string, std::string> parts_;
};

// `sheet` elements (their attributes) inside a workbook part.
std::string workbookXml(const std::vector<std::string>& sheetAttributes, std::string_view extra = "");
// Relationships rId1...rIdN to worksheets/sheet1.xml...sheetN.xml, and `extra` entries.
std::string relationshipsXml(std::size_t sheets, std::string_view extra = "");
std::string worksheetXml(std::string_view content = "");
// A worksheet whose sheetData holds `rows`, with other elements before and after it.
std::string sheetDataXml(std::string_view rows, std::string_view before = "", std::string_view after = "");
std::string stylesXml(std::string_view content);
std::string contentTypesXml(std::string_view overrides = "");

// One Relationship of the office document relationships namespace's `type`, and a whole
// relationships part around such entries.
std::string relationshipXml(const std::string& id, const std::string& type, const std::string& target);
std::string relationshipsPartXml(const std::string& entries);

// A valid package of worksheets with these names (sheet i is rIdi, xl/worksheets/sheeti.xml).
Package minimalPackage(const std::vector<std::string>& names = {"Sheet1"});

}  // namespace packagetest
