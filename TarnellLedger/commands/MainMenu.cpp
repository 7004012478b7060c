/*
 * Builds the whole menu bar as nested MenuEntry values and keeps no state between calls, so each
 * call to mainMenuItems makes a new tree that its caller owns. Small builders fill single entries,
 * one function per larger menu lists them in display order, and mainMenuItems wraps those lists in
 * titled submenus. Where a loop deals out tags, its entries share one action and differ by number
 * alone, so the order of the titles is part of the contract with the command. openRecentItems
 * supplies the Open Recent entries, both for this tree and for any later list of paths.
 */
#include "commands/MainMenu.h"

#include <filesystem>
#include <initializer_list>
#include <utility>

namespace tarnell {
namespace {

// The modifiers default to kCommand even when no key is given, so an entry without a shortcut
// still carries that flag. Whether a shortcut exists must be read from key, not from modifiers.
// There is no parameter for tag or representedObject; callers that need one set it on the returned
// entry.
MenuEntry item(std::string title, std::string action, std::string key = {}, unsigned modifiers = kCommand,
                  MenuTarget target = MenuTarget::firstResponder) {
  MenuEntry entry;
  entry.title = std::move(title);
  entry.action = std::move(action);
  entry.key = std::move(key);
  entry.modifiers = modifiers;
  entry.target = target;
  return entry;
}

// The modifiers are passed as kCommand only because the target comes after them in item's
// parameter list. A delegate entry that needs other modifiers has to call item directly.
MenuEntry delegateItem(std::string title, std::string action, std::string key = {}) {
  return item(std::move(title), std::move(action), std::move(key), kCommand, MenuTarget::delegate);
}

// An item of a generated run: title, action and tag only.
MenuEntry tagged(std::string title, std::string action, int tag) {
  // Unlike item, this leaves modifiers at 0 and the target at its default, the first responder.
  MenuEntry entry;
  entry.title = std::move(title);
  entry.action = std::move(action);
  entry.tag = tag;
  return entry;
}

// Title and action stay empty, so code that walks the entries has to test this flag before it
// treats one as a command.
MenuEntry separator() {
  MenuEntry entry;
  entry.separator = true;
  return entry;
}

// hasSubmenu is set apart from the list because the list may be empty: Services is made with no
// items and must still show as a submenu, not as a plain entry without an action.
MenuEntry submenu(std::string title, std::vector<MenuEntry> items) {
  MenuEntry entry;
  entry.title = std::move(title);
  entry.hasSubmenu = true;
  entry.items = std::move(items);
  return entry;
}

// This is a plain character pointer, and C++ cannot join two of those with +. The menu functions
// therefore copy it into a std::string named e first, which makes expressions such as "Open" + e
// work.
const char* const kEllipsis = "\u2026";

// The About entry goes to the delegate, while the hide and quit entries go to the first responder,
// as item's default target has it.
std::vector<MenuEntry> applicationMenu() {
  return {delegateItem("About Tarnell Ledger", "showAbout:"),
          separator(),
          submenu("Services", {}),
          separator(),
          // No keys: on Linux Ctrl+H is Replace, and hiding the program is never a key away.
          item("Hide Tarnell Ledger", "hide:"),
          item("Hide Others", "hideOtherApplications:"),
          item("Show All", "unhideAllApplications:"),
          separator(),
          item("Quit Tarnell Ledger", "terminate:", "q")};
}

// Open Recent starts from an empty path list, so this tree holds the single "No Recent Workbooks"
// entry until the submenu is filled again. Commands that need no open workbook, such as New, Open
// and Recover, go to the delegate; those that act on the current document go to the first
// responder.
std::vector<MenuEntry> fileMenu() {
  const std::string e = kEllipsis;
  return {delegateItem("New Workbook", "newWorkbook:", "n"),
          delegateItem("Open" + e, "openWorkbook:", "o"),
          submenu("Open Recent", openRecentItems({})),
          delegateItem("Open Example Workbook", "exampleWorkbook:"),
          separator(),
          item("Close", "performClose:", "w"),
          item("Save" + e, "saveWorkbook:", "s"),
          item("Save As" + e, "saveDocumentAs:", "s", kCommand | kShift),
          // No key: reading the file again must never be one keystroke (Ctrl+R) away.
          item("Refresh from File", "refreshFromFile:"),
          item("Duplicate", "duplicateDocument:"),
          separator(),
          item("Version History" + e, "showVersionHistory:"),
          delegateItem("Recover Unsaved Workbooks" + e, "recoverWorkbooks:"),
          item("Local Storage & Recovery" + e, "showLocalStorage:"),
          separator(),
          item("Export Excel" + e, "exportExcel:", "e", kCommand | kShift),
          item("Export Current Sheet as CSV" + e, "exportCSV:"),
          separator(),
          item("Page Setup" + e, "pageSetup:", "p", kCommand | kShift),
          item("Repeating Print Titles" + e, "repeatingPrintTitles:"),
          item("Headers and Footers" + e, "printHeadersFooters:"),
          item("Print / PDF Preview" + e, "showPrintPreview:", "p"),
          item("Set Print Area from Selection", "setPrintArea:"),
          item("Clear Print Area", "clearPrintArea:"),
          item("Page Break Above Active Cell", "insertRowPageBreak:"),
          item("Page Break Left of Active Cell", "insertColumnPageBreak:"),
          item("Remove Manual Page Breaks", "clearPrintBreaks:")};
}

// A letter may recur in the menus as long as its modifiers differ: "z" is Undo and with Shift
// Redo, "v" is Paste and with Control added Paste Special. A new shortcut has to be checked
// against the other menus too, since "f" is also used twice in viewMenu. Both find entries send
// showFind: with tag 0, so the tag does not tell the command which one was chosen.
std::vector<MenuEntry> editMenu() {
  const std::string e = kEllipsis;
  return {item("Undo", "undo:", "z"),
          item("Redo", "redo:", "z", kCommand | kShift),
          separator(),
          item("Cut", "cut:", "x"),
          item("Copy", "copy:", "c"),
          item("Paste", "paste:", "v"),
          item("Select All", "selectAll:", "a"),
          item("Clear Contents", "clearCells:"),
          separator(),
          item("Complete Formula", "complete:"),
          item("Find and Replace" + e, "showFind:", "f"),
          item("Replace" + e, "showFind:", "h"),
          item("Paste Special" + e, "showPasteSpecial:", "v", kCommand | kControl),
          item("Filter Rows" + e, "focusSearch:"),
          item("Go To" + e, "goToSelection:", "g"),
          item("Visible Cells Only", "selectVisibleCells:", ";", kCommand | kShift)};
}

std::vector<MenuEntry> themeMenu() {
  std::vector<MenuEntry> items;
  // A braced list in a range-for needs one element type, and std::pair deduces two const char*
  // members here whatever the lengths of the literals.
  for (const auto& [title, raw] : {std::pair{"Tarnell Original", "tarnell"}, std::pair{"Midnight", "midnight"},
                                   std::pair{"Ocean", "ocean"}, std::pair{"Sand", "sand"}}) {
    MenuEntry entry = item(title, "chooseTheme:", {}, kCommand, MenuTarget::themeCenter);
    // All four entries send chooseTheme: with tag 0, so this raw name is what identifies the
    // theme. The title can be reworded freely, the raw name cannot without changing what the
    // receiver gets.
    entry.representedObject = raw;
    items.push_back(std::move(entry));
  }
  return items;
}

std::vector<MenuEntry> viewMenu() {
  std::vector<MenuEntry> items = {item("Focus Mode", "toggleFocus:", "f", kCommand | kShift),
                                     item("Enter Full Screen", "toggleFullScreen:", "f", kCommand | kControl),
                                     separator(),
                                     submenu("Theme", themeMenu()),
                                     separator()};
  // The tag is the position in the list: Command Bar is 0, Ribbon 1, Formula Bar 2, Sheet Tabs 3
  // and Status Bar 4. Inserting a title in the middle would shift the number of each bar after it,
  // so a new one belongs at the end unless toggleWorkspaceBar: changes with it.
  int tag = 0;
  for (const char* title : {"Command Bar", "Ribbon", "Formula Bar", "Sheet Tabs", "Status Bar"}) {
    items.push_back(tagged(title, "toggleWorkspaceBar:", tag++));
  }
  items.push_back(separator());
  items.push_back(item("Reset Layout", "restoreWorkspace:"));
  return items;
}

std::vector<MenuEntry> insertMenu() {
  const std::string e = kEllipsis;
  std::vector<MenuEntry> items;
  // The chart kind reaches insertChart: as a number, from 0 for Bar to 4 for Scatter, so this
  // order must match the one the command expects.
  int tag = 0;
  for (const char* kind : {"Bar", "Line", "Area", "Pie", "Scatter"}) {
    items.push_back(tagged(std::string(kind) + " Chart" + e, "insertChart:", tag++));
  }
  // The elements of a braced list are const and cannot be moved from, so the loop variable is a
  // copy by value, and that copy is then moved into the menu.
  for (MenuEntry entry : {item("Sparklines" + e, "editSparklines:"), item("Pivot Table" + e, "createPivot:"), separator(),
                            item("Image" + e, "insertImage:"), separator(), item("Charts and Images" + e, "showObjects:"),
                            item("Edit Selected Object" + e, "editSelectedObject:"),
                            item("Delete Selected Object", "deleteSelectedObject:")}) {
    items.push_back(std::move(entry));
  }
  return items;
}

std::vector<MenuEntry> sheetMenu() {
  const std::string e = kEllipsis;
  std::vector<MenuEntry> alignment;
  // These numbers are the cases of alignmentCheckState: Left 0, Center 1, Right 2, Top 3, Middle
  // 4, Bottom 5 and Center in Cell 6.
  int tag = 0;
  for (const char* title : {"Left", "Center", "Right", "-", "Top", "Middle", "Bottom", "-", "Center in Cell"}) {
    // The dash stands for a separator and must not use up a tag. If it did, Top would become 4 and
    // show its check mark for cells that are centred vertically.
    if (std::string(title) == "-") {
      alignment.push_back(separator());
    } else {
      alignment.push_back(tagged(title, "alignCells:", tag++));
    }
  }
  std::vector<MenuEntry> fill;
  // The counter restarts for each action, since a tag has meaning only together with its action:
  // Down is 0, Up 1, Right 2 and Left 3 for fillAcross:.
  tag = 0;
  for (const char* direction : {"Down", "Up", "Right", "Left"}) {
    fill.push_back(tagged(std::string("Fill ") + direction, "fillAcross:", tag++));
  }
  // Series has its own action and so needs no number from the run above.
  fill.push_back(item("Series" + e, "showFillSeries:"));

  std::vector<MenuEntry> visibility;
  // Hide and unhide alternate, rows before columns: 0 hides rows, 1 unhides them, 2 hides columns
  // and 3 unhides them.
  tag = 0;
  for (const char* title : {"Hide Selected Rows", "Unhide Selected Rows", "Hide Selected Columns", "Unhide Selected Columns"}) {
    visibility.push_back(tagged(title, "setDimensionVisibility:", tag++));
  }
  visibility.push_back(item("Unhide All Rows and Columns", "unhideAllDimensions:"));
  visibility.push_back(item("Hide Current Sheet", "hideCurrentSheet:"));
  visibility.push_back(item("Unhide Sheet" + e, "unhideSheet:"));
  visibility.push_back(separator());
  // This second run in the same submenu may start at 0 again because it sends groupDimensions:,
  // not setDimensionVisibility:. Rows take 0 to 3 and columns 4 to 7 in the same order of steps,
  // so the column form of a step is its row form plus 4: Collapse is 2 for rows and 6 for columns.
  tag = 0;
  for (const char* title : {"Group Rows", "Ungroup Rows", "Collapse Selected Rows", "Expand Selected Rows", "Group Columns",
                            "Ungroup Columns", "Collapse Selected Columns", "Expand Selected Columns"}) {
    visibility.push_back(tagged(title, "groupDimensions:", tag++));
  }

  // The tags are written out here because two actions share the list. For lockSelectedCells: 0
  // unlocks and 1 locks; for changeEditingProtection: 0 is the worksheet and 1 the workbook
  // structure.
  std::vector<MenuEntry> protection = {tagged("Unlock Selected Cells", "lockSelectedCells:", 0),
                                          tagged("Lock Selected Cells", "lockSelectedCells:", 1),
                                          tagged("Protect / Unprotect Worksheet" + e, "changeEditingProtection:", 0),
                                          tagged("Protect / Unprotect Workbook Structure" + e, "changeEditingProtection:", 1)};

  // Both indent entries send indentCells:, and the sign of the tag gives the direction, +1 or -1.
  // With the default tag of 0 the two could not be told apart.
  MenuEntry increase = item("Increase Indent", "indentCells:");
  increase.tag = 1;
  MenuEntry decrease = item("Decrease Indent", "indentCells:");
  decrease.tag = -1;

  // The four lists built above are moved into their submenus here and must not be used afterwards.
  // Choose Cell Value is the one entry in this menu whose shortcut replaces kCommand, with kOption
  // and the down arrow, which makes it Alt+Down.
  return {submenu("Alignment", std::move(alignment)),
          item("Conditional Formatting" + e, "showConditionalFormatting:"),
          item("Format Cells" + e, "formatCells:", "1"),
          item("Merge Cells", "mergeCells:"),
          item("Unmerge Cells", "unmergeCells:"),
          separator(),
          item("Add Sheet", "addSheet:"),
          item("Rename Sheet" + e, "renameSheet:"),
          item("Duplicate Sheet", "duplicateSheet:"),
          item("Delete Sheet" + e, "deleteSheet:"),
          separator(),
          item("Insert Cells" + e, "insertSelectedCells:"),
          item("Delete Cells" + e, "deleteSelectedCells:"),
          item("Move Selection" + e, "moveSelectedCells:"),
          separator(),
          item("Insert Selected Rows", "insertRows:"),
          item("Delete Selected Rows" + e, "deleteRows:"),
          item("Insert Selected Columns", "insertColumns:"),
          item("Delete Selected Columns" + e, "deleteColumns:"),
          separator(),
          item("Pivot Table Fields" + e, "showPivots:"),
          item("Refresh Selected Pivot", "refreshPivot:"),
          item("Convert Pivot to Values" + e, "convertPivot:"),
          separator(),
          item("Recalculate Workbook", "recalculateWorkbook:"),
          item("Cancel Calculation", "cancelCalculation:"),
          item("Table" + e, "showTable:"),
          item("Named Ranges" + e, "showNames:"),
          item("AutoSum", "autoSum:"),
          item("Bold", "toggleBold:", "b"),
          item("Fill Down", "fillDown:", "d"),
          item("Fit Column Width", "fitSelectedColumn:"),
          item("Fit Row Height", "fitSelectedRows:"),
          item("Freeze First Row", "toggleFreeze:"),
          separator(),
          item("Sort Ascending", "sortAscending:"),
          item("Sort Descending", "sortDescending:"),
          item("Freeze Above and Left of Active Cell", "freezeAtSelection:"),
          item("Freeze Through Selected Rows", "freezeSelectedRows:"),
          item("Freeze Through Selected Columns", "freezeSelectedColumns:"),
          item("Unfreeze Panes", "unfreeze:"),
          separator(),
          item("Sort by Multiple Columns" + e, "showAdvancedSort:"),
          item("Filter Records" + e, "showRecordFilter:"),
          item("Data Validation" + e, "showValidation:"),
          item("Choose Cell Value" + e, "showCellChoices:", kDownArrowKey, kOption),
          submenu("Fill", std::move(fill)),
          separator(),
          item("Copy Formatting", "copyFormatting:"),
          item("Paint Formatting", "paintFormatting:"),
          item("Clear Formatting", "clearFormatting:"),
          item("Reusable Cell Styles" + e, "namedCellStyles:"),
          item("Borders" + e, "detailedBorders:"),
          item("Custom Number Format" + e, "customNumberFormat:"),
          increase,
          decrease,
          submenu("Visibility & Groups", std::move(visibility)),
          submenu("Editing Protection", std::move(protection)),
          item("Filter Active Table Column" + e, "filterActiveTableColumn:"),
          item("Calculated Table Column" + e, "calculatedTableColumn:"),
          item("Reapply Filters", "reapplyRecordFilters:")};
}

std::vector<MenuEntry> dataMenu() {
  const std::string e = kEllipsis;
  std::vector<MenuEntry> items = {item("Subtotals" + e, "addSubtotals:"),
                                     item("Remove Subtotals" + e, "removeSubtotals:"),
                                     separator(),
                                     item("Text to Columns" + e, "textToColumns:"),
                                     item("Fill Text from Examples" + e, "exampleTextFill:"),
                                     item("Remove Duplicates" + e, "removeDuplicateRecords:"),
                                     separator(),
                                     item("Goal Seek" + e, "goalSeek:"),
                                     item("Sensitivity Report" + e, "sensitivityReport:"),
                                     item("Scenarios" + e, "manageScenarios:"),
                                     item("Descriptive Statistics" + e, "descriptiveStatistics:"),
                                     item("Linear Regression" + e, "regressionReport:")};
  // The cleaning steps share cleanData: and are numbered from 0 for Trim Whitespace to 3 for
  // Convert to Number. They are made with item, so the tag is set afterwards.
  int tag = 0;
  for (const char* title : {"Trim Whitespace", "Collapse Whitespace", "Convert to Text", "Convert to Number"}) {
    MenuEntry entry = item(std::string(title) + e, "cleanData:");
    entry.tag = tag++;
    items.push_back(std::move(entry));
  }
  return items;
}

std::vector<MenuEntry> formulasMenu() {
  const std::string e = kEllipsis;
  // Show Formulas passes kControl alone, which replaces the default kCommand instead of adding to
  // it.
  return {item("Relative / Absolute References", "switchAbsoluteReference:", "t"),
          item("Show Formulas", "toggleShowFormulas:", "`", kControl),
          item("Evaluate Formula" + e, "evaluateFormula:"),
          item("Trace Precedents" + e, "tracePrecedents:"),
          item("Trace Dependents" + e, "traceDependents:"),
          item("Watch Window" + e, "showWatchWindow:")};
}

std::vector<MenuEntry> reviewMenu() {
  const std::string e = kEllipsis;
  return {item("Note" + e, "editNote:"),
          item("Remove Note", "removeNote:"),
          separator(),
          item("Hyperlink" + e, "editHyperlink:", "k"),
          item("Open Hyperlink", "openHyperlink:"),
          item("Remove Hyperlink", "removeHyperlink:")};
}

}  // namespace

// The order here is the order of the menu bar. Window and Help are short enough to be written in
// place; Window's entries go to the first responder and Help's to the delegate.
std::vector<MenuEntry> mainMenuItems() {
  const std::string e = kEllipsis;
  return {submenu("Tarnell Ledger", applicationMenu()),
          submenu("File", fileMenu()),
          submenu("Edit", editMenu()),
          submenu("View", viewMenu()),
          submenu("Insert", insertMenu()),
          submenu("Sheet", sheetMenu()),
          submenu("Data", dataMenu()),
          submenu("Formulas", formulasMenu()),
          submenu("Review", reviewMenu()),
          submenu("Window", {item("New View of Workbook", "newDocumentView:"), item("Minimize", "performMiniaturize:", "m"),
                             item("Zoom", "performZoom:")}),
          submenu("Help", {delegateItem("Tarnell Quick Start", "showGuide:"),
                           delegateItem("Export Local Diagnostics" + e, "exportDiagnostics:")})};
}

// Order and duplicates of the given paths are kept, and no file is opened or checked for
// existence, so a path whose file is gone still gets its entry.
std::vector<MenuEntry> openRecentItems(const std::vector<std::string>& recentPaths) {
  std::vector<MenuEntry> items;
  for (const std::string& path : recentPaths) {
    MenuEntry entry = item(std::filesystem::path(path).filename().string(), "openRecent:", {}, kCommand,
                             MenuTarget::delegate);
    // The title shows just the last path component, so /a/Budget.xlsx and /b/Budget.xlsx both read
    // "Budget.xlsx". The full path kept here is what tells them apart when openRecent: arrives.
    entry.representedObject = path;
    items.push_back(std::move(entry));
  }
  // Two paths give four entries: the files, a separator and Clear Menu. The test must come before
  // the separator is added, as items is empty only when there were no paths.
  if (!items.empty()) {
    items.push_back(separator());
    items.push_back(item("Clear Menu", "clearRecentDocuments:", {}, kCommand, MenuTarget::documentController));
  } else {
    // The empty braces make an empty action, which marks the entry as a placeholder that does
    // nothing.
    items.push_back(item("No Recent Workbooks", {}));
  }
  return items;
}

}  // namespace tarnell
