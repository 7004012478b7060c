/*
 * Checks the menu bar of a freshly launched window, the context menu of its first sheet tab and
 * the Open Recent submenu. The menu bar is flattened depth first into text lines, which are
 * compared in order with a table written in the same form, so adding, moving or renaming an item
 * means editing the table too. Commands are recognised by the properties stored on their actions
 * (command name, tag, target, represented value) rather than by running them; Clear Menu is the
 * one item the tests trigger. Each test stores its setting before launch() and fetches the window
 * only afterwards.
 */
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>

#include "commands/ui/MainMenuBar.h"
#include "window_test_support.h"

namespace tarnell {
namespace {

// The main menu, one line per item: menu path | title | action | key | tag | target.
// "-" is a separator, ">" a submenu (its items follow under its path).
constexpr const char* kExpectedMenu = R"(
|Tarnell Ledger|>
Tarnell Ledger|About Tarnell Ledger|showAbout:||0|delegate
Tarnell Ledger|-
Tarnell Ledger|Services|>
Tarnell Ledger|-
Tarnell Ledger|Hide Tarnell Ledger|hide:||0|
Tarnell Ledger|Hide Others|hideOtherApplications:||0|
Tarnell Ledger|Show All|unhideAllApplications:||0|
Tarnell Ledger|-
Tarnell Ledger|Quit Tarnell Ledger|terminate:|Ctrl+Q|0|
|File|>
File|New Workbook|newWorkbook:|Ctrl+N|0|delegate
File|Open…|openWorkbook:|Ctrl+O|0|delegate
File|Open Recent|>
File/Open Recent|No Recent Workbooks|||0|
File|Open Example Workbook|exampleWorkbook:||0|delegate
File|-
File|Close|performClose:|Ctrl+W|0|
File|Save…|saveWorkbook:|Ctrl+S|0|
File|Save As…|saveDocumentAs:|Ctrl+Shift+S|0|
File|Refresh from File|refreshFromFile:||0|
File|Duplicate|duplicateDocument:||0|
File|-
File|Version History…|showVersionHistory:||0|
File|Recover Unsaved Workbooks…|recoverWorkbooks:||0|delegate
File|Local Storage & Recovery…|showLocalStorage:||0|
File|-
File|Export Excel…|exportExcel:|Ctrl+Shift+E|0|
File|Export Current Sheet as CSV…|exportCSV:||0|
File|-
File|Page Setup…|pageSetup:|Ctrl+Shift+P|0|
File|Repeating Print Titles…|repeatingPrintTitles:||0|
File|Headers and Footers…|printHeadersFooters:||0|
File|Print / PDF Preview…|showPrintPreview:|Ctrl+P|0|
File|Set Print Area from Selection|setPrintArea:||0|
File|Clear Print Area|clearPrintArea:||0|
File|Page Break Above Active Cell|insertRowPageBreak:||0|
File|Page Break Left of Active Cell|insertColumnPageBreak:||0|
File|Remove Manual Page Breaks|clearPrintBreaks:||0|
|Edit|>
Edit|Undo|undo:|Ctrl+Z|0|
Edit|Redo|redo:|Ctrl+Shift+Z|0|
Edit|-
Edit|Cut|cut:|Ctrl+X|0|
Edit|Copy|copy:|Ctrl+C|0|
Edit|Paste|paste:|Ctrl+V|0|
Edit|Select All|selectAll:|Ctrl+A|0|
Edit|Clear Contents|clearCells:||0|
Edit|-
Edit|Complete Formula|complete:||0|
Edit|Find and Replace…|showFind:|Ctrl+F|0|
Edit|Replace…|showFind:|Ctrl+H|0|
Edit|Paste Special…|showPasteSpecial:|Ctrl+Shift+V|0|
Edit|Filter Rows…|focusSearch:||0|
Edit|Go To…|goToSelection:|Ctrl+G|0|
Edit|Visible Cells Only|selectVisibleCells:|Ctrl+Shift+;|0|
|View|>
View|Focus Mode|toggleFocus:|Ctrl+Shift+F|0|
View|Enter Full Screen|toggleFullScreen:|F11|0|
View|-
View|Theme|>
View/Theme|Tarnell Original|chooseTheme:||0|themeCenter=tarnell
View/Theme|Midnight|chooseTheme:||0|themeCenter=midnight
View/Theme|Ocean|chooseTheme:||0|themeCenter=ocean
View/Theme|Sand|chooseTheme:||0|themeCenter=sand
View|-
View|Command Bar|toggleWorkspaceBar:||0|
View|Ribbon|toggleWorkspaceBar:||1|
View|Formula Bar|toggleWorkspaceBar:||2|
View|Sheet Tabs|toggleWorkspaceBar:||3|
View|Status Bar|toggleWorkspaceBar:||4|
View|-
View|Reset Layout|restoreWorkspace:||0|
|Insert|>
Insert|Bar Chart…|insertChart:||0|
Insert|Line Chart…|insertChart:||1|
Insert|Area Chart…|insertChart:||2|
Insert|Pie Chart…|insertChart:||3|
Insert|Scatter Chart…|insertChart:||4|
Insert|Sparklines…|editSparklines:||0|
Insert|Pivot Table…|createPivot:||0|
Insert|-
Insert|Image…|insertImage:||0|
Insert|-
Insert|Charts and Images…|showObjects:||0|
Insert|Edit Selected Object…|editSelectedObject:||0|
Insert|Delete Selected Object|deleteSelectedObject:||0|
|Sheet|>
Sheet|Alignment|>
Sheet/Alignment|Left|alignCells:||0|
Sheet/Alignment|Center|alignCells:||1|
Sheet/Alignment|Right|alignCells:||2|
Sheet/Alignment|-
Sheet/Alignment|Top|alignCells:||3|
Sheet/Alignment|Middle|alignCells:||4|
Sheet/Alignment|Bottom|alignCells:||5|
Sheet/Alignment|-
Sheet/Alignment|Center in Cell|alignCells:||6|
Sheet|Conditional Formatting…|showConditionalFormatting:||0|
Sheet|Format Cells…|formatCells:|Ctrl+1|0|
Sheet|Merge Cells|mergeCells:||0|
Sheet|Unmerge Cells|unmergeCells:||0|
Sheet|-
Sheet|Add Sheet|addSheet:||0|
Sheet|Rename Sheet…|renameSheet:||0|
Sheet|Duplicate Sheet|duplicateSheet:||0|
Sheet|Delete Sheet…|deleteSheet:||0|
Sheet|-
Sheet|Insert Cells…|insertSelectedCells:||0|
Sheet|Delete Cells…|deleteSelectedCells:||0|
Sheet|Move Selection…|moveSelectedCells:||0|
Sheet|-
Sheet|Insert Selected Rows|insertRows:||0|
Sheet|Delete Selected Rows…|deleteRows:||0|
Sheet|Insert Selected Columns|insertColumns:||0|
Sheet|Delete Selected Columns…|deleteColumns:||0|
Sheet|-
Sheet|Pivot Table Fields…|showPivots:||0|
Sheet|Refresh Selected Pivot|refreshPivot:||0|
Sheet|Convert Pivot to Values…|convertPivot:||0|
Sheet|-
Sheet|Recalculate Workbook|recalculateWorkbook:||0|
Sheet|Cancel Calculation|cancelCalculation:||0|
Sheet|Table…|showTable:||0|
Sheet|Named Ranges…|showNames:||0|
Sheet|AutoSum|autoSum:||0|
Sheet|Bold|toggleBold:|Ctrl+B|0|
Sheet|Fill Down|fillDown:|Ctrl+D|0|
Sheet|Fit Column Width|fitSelectedColumn:||0|
Sheet|Fit Row Height|fitSelectedRows:||0|
Sheet|Freeze First Row|toggleFreeze:||0|
Sheet|-
Sheet|Sort Ascending|sortAscending:||0|
Sheet|Sort Descending|sortDescending:||0|
Sheet|Freeze Above and Left of Active Cell|freezeAtSelection:||0|
Sheet|Freeze Through Selected Rows|freezeSelectedRows:||0|
Sheet|Freeze Through Selected Columns|freezeSelectedColumns:||0|
Sheet|Unfreeze Panes|unfreeze:||0|
Sheet|-
Sheet|Sort by Multiple Columns…|showAdvancedSort:||0|
Sheet|Filter Records…|showRecordFilter:||0|
Sheet|Data Validation…|showValidation:||0|
Sheet|Choose Cell Value…|showCellChoices:|Alt+Down|0|
Sheet|Fill|>
Sheet/Fill|Fill Down|fillAcross:||0|
Sheet/Fill|Fill Up|fillAcross:||1|
Sheet/Fill|Fill Right|fillAcross:||2|
Sheet/Fill|Fill Left|fillAcross:||3|
Sheet/Fill|Series…|showFillSeries:||0|
Sheet|-
Sheet|Copy Formatting|copyFormatting:||0|
Sheet|Paint Formatting|paintFormatting:||0|
Sheet|Clear Formatting|clearFormatting:||0|
Sheet|Reusable Cell Styles…|namedCellStyles:||0|
Sheet|Borders…|detailedBorders:||0|
Sheet|Custom Number Format…|customNumberFormat:||0|
Sheet|Increase Indent|indentCells:||1|
Sheet|Decrease Indent|indentCells:||-1|
Sheet|Visibility & Groups|>
Sheet/Visibility & Groups|Hide Selected Rows|setDimensionVisibility:||0|
Sheet/Visibility & Groups|Unhide Selected Rows|setDimensionVisibility:||1|
Sheet/Visibility & Groups|Hide Selected Columns|setDimensionVisibility:||2|
Sheet/Visibility & Groups|Unhide Selected Columns|setDimensionVisibility:||3|
Sheet/Visibility & Groups|Unhide All Rows and Columns|unhideAllDimensions:||0|
Sheet/Visibility & Groups|Hide Current Sheet|hideCurrentSheet:||0|
Sheet/Visibility & Groups|Unhide Sheet…|unhideSheet:||0|
Sheet/Visibility & Groups|-
Sheet/Visibility & Groups|Group Rows|groupDimensions:||0|
Sheet/Visibility & Groups|Ungroup Rows|groupDimensions:||1|
Sheet/Visibility & Groups|Collapse Selected Rows|groupDimensions:||2|
Sheet/Visibility & Groups|Expand Selected Rows|groupDimensions:||3|
Sheet/Visibility & Groups|Group Columns|groupDimensions:||4|
Sheet/Visibility & Groups|Ungroup Columns|groupDimensions:||5|
Sheet/Visibility & Groups|Collapse Selected Columns|groupDimensions:||6|
Sheet/Visibility & Groups|Expand Selected Columns|groupDimensions:||7|
Sheet|Editing Protection|>
Sheet/Editing Protection|Unlock Selected Cells|lockSelectedCells:||0|
Sheet/Editing Protection|Lock Selected Cells|lockSelectedCells:||1|
Sheet/Editing Protection|Protect / Unprotect Worksheet…|changeEditingProtection:||0|
Sheet/Editing Protection|Protect / Unprotect Workbook Structure…|changeEditingProtection:||1|
Sheet|Filter Active Table Column…|filterActiveTableColumn:||0|
Sheet|Calculated Table Column…|calculatedTableColumn:||0|
Sheet|Reapply Filters|reapplyRecordFilters:||0|
|Data|>
Data|Subtotals…|addSubtotals:||0|
Data|Remove Subtotals…|removeSubtotals:||0|
Data|-
Data|Text to Columns…|textToColumns:||0|
Data|Fill Text from Examples…|exampleTextFill:||0|
Data|Remove Duplicates…|removeDuplicateRecords:||0|
Data|-
Data|Goal Seek…|goalSeek:||0|
Data|Sensitivity Report…|sensitivityReport:||0|
Data|Scenarios…|manageScenarios:||0|
Data|Descriptive Statistics…|descriptiveStatistics:||0|
Data|Linear Regression…|regressionReport:||0|
Data|Trim Whitespace…|cleanData:||0|
Data|Collapse Whitespace…|cleanData:||1|
Data|Convert to Text…|cleanData:||2|
Data|Convert to Number…|cleanData:||3|
|Formulas|>
Formulas|Relative / Absolute References|switchAbsoluteReference:|Ctrl+T|0|
Formulas|Show Formulas|toggleShowFormulas:|Ctrl+`|0|
Formulas|Evaluate Formula…|evaluateFormula:||0|
Formulas|Trace Precedents…|tracePrecedents:||0|
Formulas|Trace Dependents…|traceDependents:||0|
Formulas|Watch Window…|showWatchWindow:||0|
|Review|>
Review|Note…|editNote:||0|
Review|Remove Note|removeNote:||0|
Review|-
Review|Hyperlink…|editHyperlink:|Ctrl+K|0|
Review|Open Hyperlink|openHyperlink:||0|
Review|Remove Hyperlink|removeHyperlink:||0|
|Window|>
Window|New View of Workbook|newDocumentView:||0|
Window|Minimize|performMiniaturize:|Ctrl+M|0|
Window|Zoom|performZoom:||0|
|Help|>
Help|Tarnell Quick Start|showGuide:||0|delegate
Help|Export Local Diagnostics…|exportDiagnostics:||0|delegate
)";

// Portable text does not follow the user's language or the platform's key symbols, so a shortcut
// reads the same wherever the test runs. Both the real menu and the table go through here; an
// action without a shortcut gives an empty string, which matches an empty key field.
QString keyText(const QKeySequence& key) { return key.toString(QKeySequence::PortableText); }

// Appends one line per action to lines, depth first: a submenu's own line comes first, then its
// items, then whatever follows it in the parent. The order of the lines is therefore the order on
// screen, and an item that moves shows up as a mismatch. An empty submenu such as Services leaves
// just its own line.
void walk(const QList<QAction*>& actions, const QString& path, QStringList& lines) {
  for (QAction* action : actions) {
    // Separators are QActions too, so they are sorted out first; otherwise one would reach the end
    // of the loop and be written as an item with six fields.
    if (action->isSeparator()) {
      lines << path + QStringLiteral("|-");
      continue;
    }
    const QString title = plainMenuText(action->text());
    // An action that owns a menu gets the short ">" form and no command fields, so a command name,
    // key or tag set on a submenu's own action would not be noticed here.
    if (QMenu* menu = action->menu()) {
      lines << path + QLatin1Char('|') + title + QStringLiteral("|>");
      // The menu bar itself has an empty path, and the test on it keeps a leading slash out of the
      // result. File is written as "|File|>" and its items get the path "File"; Open Recent is
      // then "File|Open Recent|>" and its items get "File/Open Recent".
      walk(menu->actions(), path.isEmpty() ? title : path + QLatin1Char('/') + title, lines);
      continue;
    }
    // A property that was never set reads as an invalid QVariant, which turns into an empty string
    // here and into 0 for the tag below. Items without a target or a tag thus match the empty
    // field and the "0" in the table.
    QString target = action->property(kMenuTargetProperty).toString();
    const QVariant represented = action->property(kMenuRepresentedProperty);
    // The represented value is joined to the target so that items sharing one command can be told
    // apart: the four themes all use chooseTheme: with tag 0 and differ only in endings such as
    // "themeCenter=ocean".
    if (represented.isValid()) target += QLatin1Char('=') + represented.toString();
    // The order of these six fields must stay that of the table. Empty fields keep their bars, so
    // Hide Others becomes "Tarnell Ledger|Hide Others|hideOtherApplications:||0|".
    lines << QStringList{path, title, action->property(kMenuActionProperty).toString(), keyText(action->shortcut()),
                         QString::number(action->property(kMenuTagProperty).toInt()), target}
                 .join(QLatin1Char('|'));
  }
}

// Turns the table into the lines walk() should produce, leaving everything but the key field as it
// was written.
QStringList expectedLines() {
  QStringList lines;
  // The raw string begins and ends with a line break, and skipping empty parts drops the blank
  // lines these would give. The split into fields below does keep empty parts, since a missing key
  // or target must still hold its place.
  for (const QString& line : QString::fromUtf8(kExpectedMenu).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    QStringList fields = line.split(QLatin1Char('|'));
    // Only command items have six fields; a submenu has three and a separator two, so neither has
    // a key at index 3. Parsing the key and writing it out again gives the table the same spelling
    // as keyText() gives the menu: "Shift+Ctrl+E" would also come out as "Ctrl+Shift+E".
    if (fields.size() == 6) fields[3] = keyText(QKeySequence(fields[3], QKeySequence::PortableText));
    lines << fields.join(QLatin1Char('|'));
  }
  return lines;
}

using MainMenu = WindowTest;

TEST_F(MainMenu, TheMenuBarHoldsEveryItemWithItsTitleKeyTagAndTarget) {
  presetSetting(QStringLiteral("hasOpenedTarnell"), true);
  launch();
  SheetWindowController* window = firstWindow();
  ASSERT_NE(window, nullptr);
  QStringList lines;
  walk(window->menuBar()->actions(), QString(), lines);
  const QStringList expected = expectedLines();
  // This must stop the test when the counts differ, because the loop below uses one index for both
  // lists.
  ASSERT_EQ(lines.size(), expected.size());
  // Compared as std::string so that a mismatch prints as readable text. The number after it is the
  // line's position, counted from 0 with blank lines left out.
  for (qsizetype i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].toStdString(), expected[i].toStdString()) << i;
}

TEST_F(MainMenu, ItemsWhoseCommandsExistAreEnabledAndTheRestWaitDisabled) {
  presetSetting(QStringLiteral("hasOpenedTarnell"), true);
  launch();
  SheetWindowController* window = firstWindow();
  ASSERT_NE(window, nullptr);
  QMenuBar* bar = window->menuBar();
  // Finds an item by its titles from the menu bar down. The lambda returns a bool, so it cannot
  // use ASSERT_NE, which returns without a value; it records the failure and then returns false. A
  // mistyped path therefore fails the test even inside an EXPECT_FALSE, where false alone would
  // pass.
  const auto enabled = [&](const QStringList& path) {
    QAction* action = findMenuAction(bar, path);
    EXPECT_NE(action, nullptr) << path.join(QLatin1Char('/')).toStdString();
    return action && action->isEnabled();
  };
  EXPECT_TRUE(enabled({QStringLiteral("Sheet"), QStringLiteral("AutoSum")}));
  EXPECT_TRUE(enabled({QStringLiteral("Sheet"), QStringLiteral("Bold")}));
  EXPECT_TRUE(enabled({QStringLiteral("Sheet"), QStringLiteral("Freeze First Row")}));
  EXPECT_TRUE(enabled({QStringLiteral("View"), QStringLiteral("Theme"), QStringLiteral("Ocean")}));
  EXPECT_TRUE(enabled({QStringLiteral("File"), QStringLiteral("New Workbook")}));
  EXPECT_FALSE(enabled({QStringLiteral("Sheet"), QStringLiteral("Merge Cells")}));
  // A command that asks first is enabled once the window can show its dialog.
  EXPECT_TRUE(enabled({QStringLiteral("Data"), QStringLiteral("Goal Seek\u2026")}));
  // The placeholder shown while there are no recent files has no command name in the table either,
  // and it must not be clickable.
  EXPECT_FALSE(enabled({QStringLiteral("File"), QStringLiteral("Open Recent"), QStringLiteral("No Recent Workbooks")}));
}

// The texts are compared as they stand, without plainMenuText(), so an added mnemonic "&" would
// count as a difference. The last item is titled differently from the Sheet menu's "Delete Sheet…"
// but carries the same command, deleteSheet:.
TEST_F(MainMenu, EachSheetTabCarriesTheSheetCommandsInItsContextMenu) {
  presetSetting(QStringLiteral("hasOpenedTarnell"), true);
  launch();
  SheetWindowController* window = firstWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_FALSE(window->tabButtons.empty());
  QStringList items;
  for (QAction* action : window->tabButtons[0]->actions()) {
    items << action->text() + QLatin1Char('|') + action->property(kMenuActionProperty).toString();
  }
  EXPECT_EQ(items, (QStringList{QStringLiteral("Rename Sheet\u2026|renameSheet:"), QStringLiteral("Duplicate Sheet|duplicateSheet:"),
                                QStringLiteral("Delete Current Sheet\u2026|deleteSheet:")}));
  // With this policy Qt builds the context menu from the widget's own actions(); under the default
  // policy the actions checked above would not appear on a right click.
  EXPECT_EQ(window->tabButtons[0]->contextMenuPolicy(), Qt::ActionsContextMenu);
}

TEST_F(MainMenu, OpenRecentIsFilledEachTimeItOpens) {
  presetSetting(QStringLiteral("hasOpenedTarnell"), true);
  launch();
  SheetWindowController* window = firstWindow();
  ASSERT_NE(window, nullptr);
  TarnellDocumentController& controller = TarnellDocumentController::shared();
  // The controller is shared, so the list is emptied first; entries left in it would shift the
  // positions checked below.
  controller.clearRecentDocuments();
  controller.noteRecentDocument("/tmp/one/Budget.xlsx");
  controller.noteRecentDocument("/tmp/two/Budget.xlsx");
  QMenu* recent = findMenuAction(window->menuBar(), {QStringLiteral("File"), QStringLiteral("Open Recent")})->menu();
  ASSERT_NE(recent, nullptr);
  // Sends by hand the signal that QMenu emits just before it opens, which refills the menu without
  // putting a popup on screen.
  Q_EMIT recent->aboutToShow();
  QStringList titles;
  for (QAction* action : recent->actions()) titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
  // Both entries show just the file name, so the titles cannot tell them apart. The full path in
  // the represented property can: the file noted last, from /tmp/two, comes first.
  EXPECT_EQ(titles, (QStringList{QStringLiteral("Budget.xlsx"), QStringLiteral("Budget.xlsx"), QStringLiteral("-"),
                                 QStringLiteral("Clear Menu")}));
  EXPECT_EQ(recent->actions()[0]->property(kMenuRepresentedProperty).toString(), QStringLiteral("/tmp/two/Budget.xlsx"));

  // Index 3 follows from the list above: two files at 0 and 1, the separator at 2, then the
  // command.
  recent->actions()[3]->trigger();  // Clear Menu
  EXPECT_TRUE(controller.recentDocumentPaths().empty());
  // The controller's list is empty by now, but the menu's contents are checked only after it has
  // been told again that it is about to open, which brings back the single disabled placeholder.
  Q_EMIT recent->aboutToShow();
  ASSERT_EQ(recent->actions().size(), 1);
  EXPECT_EQ(recent->actions()[0]->text(), QStringLiteral("No Recent Workbooks"));
  EXPECT_FALSE(recent->actions()[0]->isEnabled());
}

}  // namespace
}  // namespace tarnell
