// A sheet hidden through its registered command is never saved as a selected tab: its selection
// goes to the sheet the file opens on, so the saved file has one selected tab and shows it
// (other programs take two selected tabs for a group of sheets, where typing edits both).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../package-writer/save_fixture.h"
#include "../structure/structure_mended_support.h"
#include "saved_tabs.h"

namespace tarnell {
namespace {

void hiddenTabsReplace(std::string& text, const std::string& what, const std::string& with) {
  const std::size_t at = text.find(what);
  ASSERT_NE(at, std::string::npos) << what << " in " << text;
  text.replace(at, what.size(), with);
}

// Two sheets whose tabs are marked selected as `selected` says ("1" for the first, "12" for
// both); `bookView` is the window's element, or "" for a file without one.
savetest::Parts hiddenTabsParts(const std::string& selected, const std::string& bookView) {
  savetest::Parts parts = savetest::twoSheetParts({R"(<row r="1"><c r="A1"><v>1</v></c></row>)",
                                                   R"(<row r="1"><c r="A1"><v>2</v></c></row>)"});
  hiddenTabsReplace(parts["xl/workbook.xml"], R"(<bookViews><workbookView activeTab="0"/></bookViews>)",
                    bookView.empty() ? "" : "<bookViews>" + bookView + "</bookViews>");
  for (const char number : {'1', '2'}) {
    std::string& sheet = parts["xl/worksheets/sheet" + std::string(1, number) + ".xml"];
    const bool tab = selected.find(number) != std::string::npos;
    hiddenTabsReplace(sheet, R"(<dimension ref="A1"/>)",
                      std::string(R"(<dimension ref="A1"/><sheetViews><sheetView )") + (tab ? R"(tabSelected="1" )" : "") +
                          R"(workbookViewId="0"/></sheetViews>)");
  }
  return parts;
}

// The tabs of a saved file (saved_tabs.h).
std::vector<std::string> hiddenTabsSaved(const fs::path& file) {
  const savetest::Parts parts = savetest::readPackage(file);
  return testtabs::savedTabs([&](const std::string& name) -> std::optional<std::string> {
    const auto found = parts.find(name);
    if (found == parts.end()) return std::nullopt;
    return found->second;
  });
}

TEST(HiddenSheetTabs, AHiddenSheetLeavesItsSelectionToTheSheetTheFileOpensOn) {
  const struct {
    const char* name;
    std::string selected;
    std::string bookView;
    std::size_t hidden;  // the sheet the command runs on
    std::vector<std::string> expected;
  } cases[] = {
      {"the sheet the file opens on", "1", R"(<workbookView activeTab="0"/>)", 0,
       {"Sheet1 (hidden)", "Sheet2*", "opens on Sheet2"}},
      {"the second of two selected tabs", "12", R"(<workbookView activeTab="0"/>)", 1,
       {"Sheet1*", "Sheet2 (hidden)", "opens on Sheet1"}},
      {"the first of two selected tabs, the one it opens on", "12", R"(<workbookView activeTab="0"/>)", 0,
       {"Sheet1 (hidden)", "Sheet2*", "opens on Sheet2"}},
      {"a selected tab the file does not open on", "2", R"(<workbookView activeTab="0"/>)", 1,
       {"Sheet1*", "Sheet2 (hidden)", "opens on Sheet1"}},
      {"the first sheet of a file without a window view", "1", "", 0,
       {"Sheet1 (hidden)", "Sheet2*", "no window view"}},
      {"a sheet neither selected nor shown", "1", R"(<workbookView activeTab="0"/>)", 1,
       {"Sheet1*", "Sheet2 (hidden)", "opens on Sheet1"}},
  };
  savetest::ScratchFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = mendedPackage(hiddenTabsParts(c.selected, c.bookView), folder.path() / "tabs.xlsx");
    const fs::path saved = folder.path() / "hidden.xlsx";
    ASSERT_EQ(mendedCommand(source, "hideCurrentSheet:", Selection{}, saved, nlohmann::json::object(), c.hidden), "");
    EXPECT_EQ(hiddenTabsSaved(saved), c.expected);
  }
}

}  // namespace
}  // namespace tarnell
