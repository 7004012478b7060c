// What a sheet renamed, deleted or copied leaves in the saved file's views and package: the file
// opens on the sheet it opened on (or, where that sheet went, on the first sheet, marked as the
// selected tab), a copy is not selected beside its source, a custom view whose sheet was deleted
// names a sheet that is there, and the content types of the relationship parts the delete
// removed go with them. Each edit runs through its registered command and is saved; LibreOffice
// opens each saved file on the sheet expected (the active tab of its own copy of the file).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../package-writer/save_fixture.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"

#include "heavy_test.h"
#include "structure_mended_support.h"

namespace tarnell {
namespace {

void sheetViewsReplace(std::string& text, const std::string& what, const std::string& with) {
  const std::size_t at = text.find(what);
  ASSERT_NE(at, std::string::npos) << what << " in " << text;
  text.replace(at, what.size(), with);
}

// Two sheets, the second the one the file opens on (activeTab 1, its tab selected), a custom view
// showing it, and printer settings of the second sheet in a package that declares each
// relationships part by name.
savetest::Parts sheetViewsParts() {
  savetest::Parts parts = savetest::twoSheetParts({R"(<row r="1"><c r="A1"><v>2</v></c></row>)",
                                                   R"(<row r="1"><c r="A1"><f>Sheet1!A1*3</f><v>6</v></c></row>)"});
  sheetViewsReplace(parts["xl/workbook.xml"], R"(<workbookView activeTab="0"/>)",
                    R"(<workbookView xWindow="0" yWindow="0" windowWidth="16000" windowHeight="9000" activeTab="1"/>)");
  sheetViewsReplace(parts["xl/workbook.xml"], "<extLst>",
                    R"(<customWorkbookViews><customWorkbookView name="Review" guid="{3C1D6C59-7A6E-4F4B-9C0B-2D8E5F0A1B2C}" )"
                    R"(maximized="1" windowWidth="1000" windowHeight="600" activeSheetId="2"/></customWorkbookViews><extLst>)");
  for (const char* number : {"1", "2"}) {
    std::string& sheet = parts["xl/worksheets/sheet" + std::string(number) + ".xml"];
    sheetViewsReplace(sheet, "<dimension ref=\"A1\"/>",
                      std::string("<dimension ref=\"A1\"/><sheetViews><sheetView ") +
                          (std::string(number) == "2" ? "tabSelected=\"1\" " : "") +
                          "workbookViewId=\"0\"/></sheetViews>");
  }
  std::string& second = parts["xl/worksheets/sheet2.xml"];
  sheetViewsReplace(second, "<worksheet ",
                    R"(<worksheet xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )");
  sheetViewsReplace(second, "</worksheet>", R"(<pageSetup orientation="landscape" r:id="rId1"/></worksheet>)");
  parts["xl/worksheets/_rels/sheet2.xml.rels"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/printerSettings" )"
      R"(Target="../printerSettings/printerSettings1.bin"/></Relationships>)";
  parts["xl/printerSettings/printerSettings1.bin"] = std::string("\x01\x02\x03\x04", 4);
  sheetViewsReplace(parts["[Content_Types].xml"], "</Types>",
                    R"(<Override PartName="/xl/worksheets/_rels/sheet2.xml.rels" )"
                    R"(ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                    R"(<Override PartName="/_rels/.rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                    R"(<Override PartName="/xl/_rels/workbook.xml.rels" )"
                    R"(ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                    R"(<Override PartName="/xl/printerSettings/printerSettings1.bin" )"
                    R"(ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.printerSettings"/></Types>)");
  sheetViewsReplace(parts["[Content_Types].xml"],
                    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)", "");
  return parts;
}

// What the saved package says of its views: each sheet's name, in order, with "*" where its tab
// is selected; the window's active tab and first tab; the custom view's sheet, by name.
struct SheetViewsSaved {
  std::vector<std::string> tabs;
  std::string activeTab;
  std::string firstSheet;
  std::string customViewSheet;
  bool operator==(const SheetViewsSaved&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SheetViewsSaved& saved) {
  out << "tabs";
  for (const std::string& tab : saved.tabs) out << " " << tab;
  return out << ", active " << saved.activeTab << ", first " << saved.firstSheet << ", custom view on "
             << saved.customViewSheet;
}

SheetViewsSaved sheetViewsOf(const savetest::Parts& parts) {
  SheetViewsSaved saved;
  const XmlDocument workbook = savetest::parse(parts.at("xl/workbook.xml"));
  const XmlDocument relationships = savetest::parse(parts.at("xl/_rels/workbook.xml.rels"));
  std::map<std::string, std::string> bySheetId;
  for (const pugi::xml_node& sheet : childElements(firstChildElement(workbook.root(), "sheets"), "sheet")) {
    std::string name = sheet.attribute("name").value();
    bySheetId[sheet.attribute("sheetId").value()] = name;
    const std::string id = attributeNode(sheet, "r:id").value();
    for (const pugi::xml_node& relationship : childElements(relationships.root(), "Relationship"))
      if (id == relationship.attribute("Id").value()) {
        const std::string path = resolvePartPath(relationship.attribute("Target").value(), "xl/workbook.xml");
        const XmlDocument part = savetest::parse(parts.at(path));
        const pugi::xml_node view = firstChildElement(firstChildElement(part.root(), "sheetViews"), "sheetView");
        if (std::string_view(view.attribute("tabSelected").value()) == "1") name += "*";
      }
    saved.tabs.push_back(name);
  }
  const pugi::xml_node view = firstChildElement(firstChildElement(workbook.root(), "bookViews"), "workbookView");
  saved.activeTab = view.attribute("activeTab").value();
  saved.firstSheet = view.attribute("firstSheet").value();
  const pugi::xml_node custom =
      firstChildElement(firstChildElement(workbook.root(), "customWorkbookViews"), "customWorkbookView");
  const auto shown = bySheetId.find(custom.attribute("activeSheetId").value());
  saved.customViewSheet = shown == bySheetId.end() ? "(none)" : shown->second;
  return saved;
}

// The sheet LibreOffice opens a file on: the active tab of its own xlsx of the file, by name.
std::string sheetViewsLibreOfficeActive(const fs::path& converted) {
  if (!fs::exists(converted)) return "(not converted)";
  const savetest::Parts parts = savetest::readPackage(converted);
  const XmlDocument workbook = savetest::parse(parts.at("xl/workbook.xml"));
  const pugi::xml_node view = firstChildElement(firstChildElement(workbook.root(), "bookViews"), "workbookView");
  const std::vector<pugi::xml_node> sheets = childElements(firstChildElement(workbook.root(), "sheets"), "sheet");
  const std::size_t active = view.attribute("activeTab").as_uint();
  return active < sheets.size() ? sheets[active].attribute("name").value() : "(no such sheet)";
}

TARNELL_HEAVY_TEST(SheetEditViews, TheSavedFileOpensOnTheSheetItOpenedOn) {
  savetest::ScratchFolder folder;
  const fs::path source = mendedPackage(sheetViewsParts(), folder.path() / "views.xlsx");
  const nlohmann::json rename = {{"button", "Rename"}, {"Name", "Start"}};
  const nlohmann::json erase = {{"button", "Delete Sheet"}};
  const struct {
    const char* name;
    const char* command;
    nlohmann::json args;
    std::size_t sheet;
    SheetViewsSaved expected;
    const char* opensOn;
  } edits[] = {
      {"rename the other sheet", "renameSheet:", rename, 0, {{"Start", "Sheet2*"}, "1", "", "Sheet2"}, "Sheet2"},
      {"rename the sheet it opens on", "renameSheet:", rename, 1, {{"Sheet1", "Start*"}, "1", "", "Start"}, "Start"},
      {"delete the other sheet", "deleteSheet:", erase, 0, {{"Sheet2*"}, "0", "", "Sheet2"}, "Sheet2"},
      {"delete the sheet it opens on", "deleteSheet:", erase, 1, {{"Sheet1*"}, "0", "", "Sheet1"}, "Sheet1"},
      {"duplicate the sheet it opens on", "duplicateSheet:", nlohmann::json::object(), 1,
       {{"Sheet1", "Sheet2*", "Sheet2 (1)"}, "1", "", "Sheet2"}, "Sheet2"},
      {"duplicate the other sheet", "duplicateSheet:", nlohmann::json::object(), 0,
       {{"Sheet1", "Sheet1 (1)", "Sheet2*"}, "2", "", "Sheet2"}, "Sheet2"},
  };
  std::vector<fs::path> saved;
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    const fs::path out = folder.path() / (std::string(edit.name) + ".xlsx");
    ASSERT_EQ(mendedCommand(source, edit.command, Selection{}, out, edit.args, edit.sheet), "");
    const savetest::Parts parts = savetest::readPackage(out);
    EXPECT_EQ(sheetViewsOf(parts), edit.expected);
    // Every part the content types name by name is in the package.
    const XmlDocument types = savetest::parse(parts.at("[Content_Types].xml"));
    for (const pugi::xml_node& entry : childElements(types.root(), "Override")) {
      const std::string_view name = entry.attribute("PartName").value();
      EXPECT_TRUE(parts.count(std::string(name.substr(1)))) << name;
    }
    saved.push_back(out);
  }
  if (!savetest::libreOfficeInstalled()) return;
  savetest::ScratchFolder office;
  const std::vector<fs::path> converted = savetest::libreOfficeConvertAll(saved, "xlsx", "xlsx", office.path());
  ASSERT_EQ(converted.size(), saved.size());
  for (std::size_t i = 0; i < saved.size(); ++i) {
    SCOPED_TRACE(edits[i].name);
    EXPECT_EQ(sheetViewsLibreOfficeActive(converted[i]), edits[i].opensOn);
  }
}

}  // namespace
}  // namespace tarnell
