// The protection gate: which changes a protected sheet or a structure-locked workbook refuses,
// with which sentence, and that a refused commit leaves the document's workbook as it was.
#include <gtest/gtest.h>

#include "corpus_folder.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "document/TarnellDocument.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/StructureShift.h"
#include "package-writer/SavePipeline.h"
#include "platform/Alerts.h"
#include "platform/TaskQueues.h"
#include "protection/EditingProtection.h"
#include "protection/ProtectionGate.h"
#include "structure/StructureGuards.h"
#include "../package-writer/save_fixture.h"

namespace tarnell {
namespace {

// The refusals are compared as whole sentences, so rewording one in the gate means changing it
// here as well.
constexpr const char* kFormattingRefused = "This protected worksheet does not allow cell formatting.";
constexpr const char* kRowsRefused = "This protected worksheet does not allow row formatting or grouping.";
constexpr const char* kColumnsRefused = "This protected worksheet does not allow column formatting or grouping.";
// The apostrophe is the typographic U+2019. A plain ' would make every comparison with this text
// fail.
constexpr const char* kStructureRefused =
    "The workbook\u2019s structure is protected. Unprotect the workbook before organizing its sheets.";
constexpr const char* kProtectionControls = "Change editing protection through the Protect / Unprotect controls.";

// Builds the sentence for a locked cell. The reference is the one the user sees, such as D10 for
// row 9, column 3 counted from zero.
std::string lockedMessage(const char* reference) {
  return std::string("Cell ") + reference +
         " is locked by worksheet protection. Unlock it before protecting the sheet, or unprotect the worksheet.";
}

// Leaving `locked` out stores no flag, which the gate treats as locked: gateBook's A1 is made this
// way and the cases below expect edits to it to be refused. Pass false for an unlocked cell.
Cell gateCell(const std::string& input, std::optional<bool> locked = std::nullopt) {
  Cell cell;
  cell.input = input;
  CellStyle style;
  style.locked = locked;
  cell.setStyle(style);
  return cell;
}

// Bold is stored for every run, so a plain run carries an explicit false and not an absent value.
RichRun gateRun(const std::string& text, bool bold) {
  CellStyle style;
  style.bold = bold;
  return RichRun{text, internStyle(style)};
}

// Two sheets: the first protected with `attributes`, holding a locked A1, an unlocked B7 and an
// unlocked C1 with rich runs; the second unprotected.
Workbook gateBook(ProtectionAttributes attributes = {{"sheet", "1"}}) {
  Workbook book = newWorkbook();
  // Cuts the new workbook down to one sheet, so that index 0 is the protected sheet and index 1
  // the one added below, however many sheets newWorkbook makes.
  book.sheets.resize(1);
  // This reference points into the vector. The push_back further down may move the sheets, so
  // `sheet` must not be used after it.
  Sheet& sheet = book.sheets[0];
  sheet.protection = EditingProtection{std::move(attributes)};
  sheet.setCell(0, 0, gateCell("locked"));
  // Positions are row, then column, counted from zero: (6, 1) is B7.
  sheet.setCell(6, 1, gateCell("open", false));
  Cell rich = gateCell("Hello", false);
  // The run texts join to the cell's input, "He" + "llo" = "Hello". The cases that edit the runs
  // keep the same rule.
  rich.setRichRuns(std::vector<RichRun>{gateRun("He", true), gateRun("llo", false)});
  sheet.setCell(0, 2, rich);
  Sheet other = defaultSheet();
  other.name = "Other";
  book.sheets.push_back(other);
  return book;
}

TEST(ProtectionGate, CellsOfAProtectedSheet) {
  const Workbook book = gateBook();
  // Each case edits a copy of the protected sheet and names the sentence expected back; nullopt
  // means the change passes.
  const struct {
    const char* label;
    std::function<void(Sheet&)> edit;
    std::optional<std::string> refusal;
  } cases[] = {
      {"typing into an unlocked cell", [](Sheet& s) { s.setCell(6, 1, gateCell("new", false)); }, std::nullopt},
      {"clearing an unlocked cell", [](Sheet& s) { s.setCell(6, 1, gateCell("", false)); }, std::nullopt},
      {"overwriting a locked cell", [](Sheet& s) { s.setCell(0, 0, gateCell("x")); }, lockedMessage("A1")},
      {"typing into an empty cell", [](Sheet& s) { s.setCell(9, 3, gateCell("x")); }, lockedMessage("D10")},
      {"unlocking a cell", [](Sheet& s) { s.setCell(0, 0, gateCell("locked", false)); },
       "Unprotect the worksheet before changing cell protection flags."},
      {"locked absent to true", [](Sheet& s) { s.setCell(6, 1, gateCell("open", true)); },
       "Unprotect the worksheet before changing cell protection flags."},
      {"restyling an unlocked cell",
       [](Sheet& s) {
         // Text and locked flag stay as stored in B7 and only bold is new, so the refusal can come
         // from nothing but the formatting.
         Cell cell = gateCell("open", false);
         CellStyle style = cell.style();
         style.bold = true;
         cell.setStyle(style);
         s.setCell(6, 1, cell);
       },
       kFormattingRefused},
      {"new text keeps the runs carried over",
       [](Sheet& s) {
         // The added "!" goes into the last run while the number of runs and their styles stay the
         // same. This counts as typing, not as formatting.
         Cell cell = gateCell("Hello!", false);
         cell.setRichRuns(std::vector<RichRun>{gateRun("He", true), gateRun("llo!", false)});
         s.setCell(0, 2, cell);
       },
       std::nullopt},
      {"a number drops the runs", [](Sheet& s) { s.setCell(0, 2, gateCell("42", false)); }, std::nullopt},
      {"a formula drops the runs", [](Sheet& s) { s.setCell(0, 2, gateCell("=1+1", false)); }, std::nullopt},
      {"text losing its runs", [](Sheet& s) { s.setCell(0, 2, gateCell("Hello!", false)); }, kFormattingRefused},
      {"runs added to plain text",
       [](Sheet& s) {
         // The runs "op" and "en" spell the text already there, so the contents do not change and
         // only the formatting does.
         Cell cell = gateCell("open", false);
         cell.setRichRuns(std::vector<RichRun>{gateRun("op", true), gateRun("en", false)});
         s.setCell(6, 1, cell);
       },
       kFormattingRefused},
  };
  for (const auto& c : cases) {
    // A new copy for each case keeps one edit from leaking into the next.
    Workbook proposed = book;
    c.edit(proposed.sheets[0]);
    // The last argument is false for an ordinary edit; true is for the protection commands. A
    // passing change gives nullopt, so both outcomes fit one comparison.
    EXPECT_EQ(checkProtection(book, proposed, false), c.refusal) << c.label;
  }
  // With cell formatting allowed the restyle and the added runs pass; contents stay guarded.
  ProtectionAttributes allowing{{"sheet", "1"}, {"formatCells", "0"}};
  const Workbook formattable = gateBook(allowing);
  Workbook restyled = formattable;
  Cell bold = gateCell("open", false);
  bold.setRichRuns(std::vector<RichRun>{gateRun("op", true), gateRun("en", false)});
  restyled.sheets[0].setCell(6, 1, bold);
  EXPECT_EQ(checkProtection(formattable, restyled, false), std::nullopt);
  // `sheet`="0" does not protect, whatever else the element says.
  const Workbook unprotected = gateBook({{"sheet", "0"}, {"formatCells", "1"}});
  Workbook overwritten = unprotected;
  // The same overwrite of A1 was refused in the table above, where `sheet` is "1".
  overwritten.sheets[0].setCell(0, 0, gateCell("x"));
  EXPECT_EQ(checkProtection(unprotected, overwritten, false), std::nullopt);
}

TEST(ProtectionGate, SheetFeaturesFollowTheirPermissions) {
  const struct {
    const char* label;
    // The attributes do not share one default. For formatRows, formatColumns and insertHyperlinks
    // an absent value refuses and "0" or "false" allows. For scenarios an absent value leaves
    // unlocked scenarios free and "1" protects them. The first column case also sets formatRows to
    // "0", to show that a row permission does not extend to columns.
    ProtectionAttributes attributes;
    std::function<void(Sheet&)> edit;
    std::optional<std::string> refusal;
  } cases[] = {
      {"hide a row, formatRows absent", {{"sheet", "1"}}, [](Sheet& s) { s.hiddenRows = std::vector<std::int64_t>{3}; },
       kRowsRefused},
      {"hide a row, formatRows 0", {{"sheet", "1"}, {"formatRows", "0"}},
       [](Sheet& s) { s.hiddenRows = std::vector<std::int64_t>{3}; }, std::nullopt},
      {"column width, formatColumns absent", {{"sheet", "1"}, {"formatRows", "0"}},
       [](Sheet& s) { s.widths.edit()["2"] = 140; }, kColumnsRefused},
      {"column width, formatColumns false", {{"sheet", "1"}, {"formatColumns", "false"}},
       [](Sheet& s) { s.widths.edit()["2"] = 140; }, std::nullopt},
      {"merge", {{"sheet", "1"}}, [](Sheet& s) { s.merges = std::vector<MergeRange>{{{4, 4}, {5, 5}}}; },
       "Unprotect the worksheet before changing its structures, rules or filters."},
      {"note", {{"sheet", "1"}}, [](Sheet& s) {
         // The note sits on B7, which is unlocked, and is still refused: unlocking a cell frees
         // its contents, not its notes.
         CellNote note;
         note.id = "n";
         note.address = "B7";
         note.text = "hi";
         s.notes = std::vector<CellNote>{note};
       },
       "Unprotect the worksheet before changing notes."},
      {"hyperlink, insertHyperlinks absent", {{"sheet", "1"}},
       [](Sheet& s) { s.hyperlinks = std::vector<CellHyperlink>{CellHyperlink{}}; },
       "This protected worksheet does not allow hyperlink changes."},
      {"hyperlink, insertHyperlinks 0", {{"sheet", "1"}, {"insertHyperlinks", "0"}},
       [](Sheet& s) { s.hyperlinks = std::vector<CellHyperlink>{CellHyperlink{}}; }, std::nullopt},
      {"image", {{"sheet", "1"}}, [](Sheet& s) { s.images = std::vector<WorkbookImage>{WorkbookImage{}}; },
       "Unprotect the worksheet before changing drawing objects or sparklines."},
      {"new scenario, scenarios absent", {{"sheet", "1"}},
       [](Sheet& s) { s.scenarios.editOrCreate().items.push_back(WorkbookScenario{"new", "New", {}, false, false, "", {}}); },
       std::nullopt},
      {"new scenario, scenarios 1", {{"sheet", "1"}, {"scenarios", "1"}},
       [](Sheet& s) { s.scenarios.editOrCreate().items.push_back(WorkbookScenario{"new", "New", {}, false, false, "", {}}); },
       "Unprotect the worksheet before changing its protected scenarios."},
  };
  for (const auto& c : cases) {
    // The workbook is built inside the loop because each case brings its own attributes.
    const Workbook book = gateBook(c.attributes);
    Workbook proposed = book;
    c.edit(proposed.sheets[0]);
    EXPECT_EQ(checkProtection(book, proposed, false), c.refusal) << c.label;
    // The same change on the unprotected sheet always passes.
    Workbook elsewhere = book;
    // The edits take a Sheet and not a Workbook, so the same one can be aimed at the second sheet,
    // which has no protection.
    c.edit(elsewhere.sheets[1]);
    EXPECT_EQ(checkProtection(book, elsewhere, false), std::nullopt) << c.label;
  }
}

TEST(ProtectionGate, LockedScenariosStayWhileOthersMayChange) {
  Workbook book = gateBook();
  WorksheetScenarios scenarios;
  // The first bool of a scenario is its lock: "a" is locked and "b" is not. The sheet has no
  // `scenarios` attribute yet, so this flag alone decides what may change.
  scenarios.items = {WorkbookScenario{"a", "Kept", {}, true, false, "", {}},
                     WorkbookScenario{"b", "Free", {}, false, false, "", {}}};
  book.sheets[0].scenarios = scenarios;
  Workbook renamedFree = book;
  renamedFree.sheets[0].scenarios.edit().items[1].name = "Loose";
  EXPECT_EQ(checkProtection(book, renamedFree, false), std::nullopt);
  Workbook renamedLocked = book;
  renamedLocked.sheets[0].scenarios.edit().items[0].name = "Changed";
  EXPECT_EQ(checkProtection(book, renamedLocked, false), "Unprotect the worksheet before changing its protected scenarios.");
  // With `scenarios` on, only which scenario is shown may change.
  book.sheets[0].protection->attributes["scenarios"] = "1";
  Workbook shown = book;
  // Only the shown scenario moves to "b"; the items stay as they were.
  shown.sheets[0].scenarios.edit().shownID = "b";
  EXPECT_EQ(checkProtection(book, shown, false), std::nullopt);
  Workbook renamedAgain = book;
  // This rename of the unlocked "b" passed above. With `scenarios` at "1" the scenario's own flag
  // no longer frees it.
  renamedAgain.sheets[0].scenarios.edit().items[1].name = "Loose";
  EXPECT_EQ(checkProtection(book, renamedAgain, false), "Unprotect the worksheet before changing its protected scenarios.");
}

TEST(ProtectionGate, WorkbookStructureAndProtectionAttributes) {
  // The first sheet has a protection element that is switched off, so in these cases only the
  // structure lock and the guard on the attributes can refuse. The last case turns the element on
  // by changing "0" to "1".
  Workbook book = gateBook({{"sheet", "0"}});
  book.protection = EditingProtection{{{"lockStructure", "1"}}};
  // Writing `hidden` as false is expected to be refused although the sheet stays visible: the
  // stored flag counts, not just what the user would see.
  const struct {
    const char* label;
    std::function<void(Workbook&)> edit;
    std::optional<std::string> refusal;
  } cases[] = {
      {"reorder", [](Workbook& w) { std::swap(w.sheets[0], w.sheets[1]); }, kStructureRefused},
      {"rename", [](Workbook& w) { w.sheets[1].name = "Renamed"; }, kStructureRefused},
      {"hide", [](Workbook& w) { w.sheets[1].hidden = true; }, kStructureRefused},
      {"shown flag written as false", [](Workbook& w) { w.sheets[1].hidden = false; }, kStructureRefused},
      {"add", [](Workbook& w) { w.sheets.push_back(defaultSheet()); }, kStructureRefused},
      {"cells of an unprotected sheet", [](Workbook& w) { w.sheets[1].setCell(0, 0, gateCell("x")); }, std::nullopt},
      {"workbook protection removed", [](Workbook& w) { w.protection.reset(); }, kProtectionControls},
      {"sheet protection changed", [](Workbook& w) { w.sheets[0].protection->attributes["sheet"] = "1"; },
       kProtectionControls},
  };
  for (const auto& c : cases) {
    Workbook proposed = book;
    c.edit(proposed);
    EXPECT_EQ(checkProtection(book, proposed, false), c.refusal) << c.label;
  }
  // Without any protection, only the protection attributes themselves are guarded.
  Workbook plain = newWorkbook();
  Workbook protectedNow = plain;
  // Protects with an empty password. The sheet had no protection before, so adding some is the
  // whole difference between the two workbooks.
  protectedNow.sheets[0].protection = EditingProtection{setSheetProtection("", false, false)};
  EXPECT_EQ(checkProtection(plain, protectedNow, false), kProtectionControls);
  // The same pair passes once the last argument is true, which is how the protection commands get
  // their own change through.
  EXPECT_EQ(checkProtection(plain, protectedNow, true), std::nullopt);
  // A protected sheet cannot be deleted, not even by the protection commands.
  Workbook sheetLocked = gateBook();
  Workbook deleted = sheetLocked;
  // Removes the protected sheet and leaves only "Other". Passing true below lifts the guard on the
  // attributes but not this one.
  deleted.sheets.erase(deleted.sheets.begin());
  EXPECT_EQ(checkProtection(sheetLocked, deleted, true), "Unprotect the worksheet before deleting it.");
}

// A row or column edit as the structure commands propose it: everything of the sheet moved and
// the edit recorded; formula texts are the caller's.
void gateLineEdit(Sheet& sheet, const StructureEdit& edit) {
  sheet = applyStructureEdits(sheet, {edit});
  sheet.structureEdits.editOrCreate().push_back(edit);
}

// The first sheet allows what `attributes` say and holds, besides gateBook's cells, a locked
// formula A3 =B7 reading the unlocked B7; the second, protected, a locked formula reading it too.
TEST(ProtectionGate, RowAndColumnEditsFollowTheSheetsAllowances) {
  // "0" means allowed, as with the format permissions, so this sheet lets rows and columns be
  // inserted and deleted. Its locked cells stay guarded.
  const ProtectionAttributes allowing = {{"sheet", "1"},         {"insertRows", "0"},    {"deleteRows", "0"},
                                         {"insertColumns", "0"}, {"deleteColumns", "0"}};
  constexpr const char* kStructuresRefused = "Unprotect the worksheet before changing its structures, rules or filters.";
  // A StructureEdit reads: rows (true) or columns (false), first line, count, delete. So {false,
  // 2, 1, true} deletes column C, where only the unlocked C1 stands, and passes. {true, 0, 1,
  // true} deletes row 1 with the locked A1 and is refused.
  const struct {
    const char* label;
    ProtectionAttributes attributes;
    // These edits take the whole workbook, because moving lines on the first sheet also changes
    // the formula on the second.
    std::function<void(Workbook&)> edit;
    std::optional<std::string> refusal;
  } cases[] = {
      {"insert rows above the cells, allowed", allowing,
       [](Workbook& w) {
         gateLineEdit(w.sheets[0], StructureEdit{true, 0, 2, false});
         // Two rows inserted at the top move the formula from A3 to A5, which is {4, 0}, and the
         // cell it reads from B7 to B9.
         w.sheets[0].cells.findMutable({4, 0})->input = "=B9";
         // No line moved on this sheet, so its formula is still in A1. The sheet is protected and
         // allows nothing, yet a locked formula may follow the cell it reads.
         w.sheets[1].cells.findMutable({0, 0})->input = "=Sheet1!B9";
       },
       std::nullopt},
      {"insert rows below the cells, insertRows absent", {{"sheet", "1"}},
       [](Workbook& w) { gateLineEdit(w.sheets[0], StructureEdit{true, 20, 1, false}); }, kStructuresRefused},
      {"insert columns, insertColumns 1", {{"sheet", "1"}, {"insertColumns", "1"}},
       [](Workbook& w) { gateLineEdit(w.sheets[0], StructureEdit{false, 20, 1, false}); }, kStructuresRefused},
      {"delete a column of unlocked cells only, allowed", allowing,
       [](Workbook& w) { gateLineEdit(w.sheets[0], StructureEdit{false, 2, 1, true}); }, std::nullopt},
      {"delete the row of a locked constant, allowed", allowing,
       [](Workbook& w) { gateLineEdit(w.sheets[0], StructureEdit{true, 0, 1, true}); }, lockedMessage("A1")},
      {"delete the row a locked formula reads, allowed", allowing,
       [](Workbook& w) {
         // Row 7 holds only the unlocked B7, so the deletion by itself would pass. It is refused
         // because the locked A3, which lies above and does not move, would lose its reference.
         gateLineEdit(w.sheets[0], StructureEdit{true, 6, 1, true});
         w.sheets[0].cells.findMutable({2, 0})->input = "=#REF!";
         w.sheets[1].cells.findMutable({0, 0})->input = "=Sheet1!#REF!";
       },
       lockedMessage("A3")},
      {"a locked formula rewritten without a row edit", allowing,
       [](Workbook& w) { w.sheets[0].cells.findMutable({2, 0})->input = "=B8"; }, lockedMessage("A3")},
      {"a locked constant changed while rows move", allowing,
       [](Workbook& w) {
         // A row inserted at index 10 leaves A1 where it is. The recorded edit excuses formulas
         // that follow their cells, not a constant with new contents.
         gateLineEdit(w.sheets[0], StructureEdit{true, 10, 1, false});
         w.sheets[0].cells.findMutable({0, 0})->input = "changed";
       },
       lockedMessage("A1")},
  };
  for (const auto& c : cases) {
    Workbook book = gateBook(c.attributes);
    // The name is set because the second sheet's formula refers to Sheet1 by name.
    book.sheets[0].name = "Sheet1";
    // Made without a flag, so A3 is locked, as is the formula put into the second sheet below.
    book.sheets[0].setCell(2, 0, gateCell("=B7"));
    book.sheets[1].protection = EditingProtection{{{"sheet", "1"}}};
    book.sheets[1].setCell(0, 0, gateCell("=Sheet1!B7"));
    // Copied only after both sheets are complete, so that the case's edit is the sole difference.
    Workbook proposed = book;
    c.edit(proposed);
    EXPECT_EQ(checkProtection(book, proposed, false), c.refusal) << c.label;
  }
}

// Both sheets are protected and only the first loses its protection, which separates the sheet a
// protection command works on from the others.
TEST(ProtectionGate, TheProtectionCommandsPassOnlyTheSheetTheyChange) {
  Workbook book = gateBook();
  book.sheets[1].protection = EditingProtection{{{"sheet", "1"}}};
  Workbook unprotected = book;
  unprotected.sheets[0].protection.reset();
  unprotected.sheets[0].setCell(0, 0, gateCell("x"));  // the sheet being unprotected is not checked
  EXPECT_EQ(checkProtection(book, unprotected, true), std::nullopt);
  // This adds to the edits above instead of starting over. The first sheet's changes have just
  // passed, so the refusal of A1 now comes from the second sheet.
  unprotected.sheets[1].setCell(0, 0, gateCell("y"));  // the other one still is
  EXPECT_EQ(checkProtection(book, unprotected, true), lockedMessage("A1"));
}

// Runs edits through a real document with a main-thread loop of its own, so that the gate is met
// at the commit and not called directly.
class ProtectedDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    loop = std::make_shared<MainThreadLoop>();
    // Set before the document is made, so that work the document posts has a loop to go to from
    // the start.
    setMainThreadPoster(loop);
    previous_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
    document = std::make_shared<TarnellDocument>();
  }
  void TearDown() override {
    setAlertPresenter(previous_);
    // The condition never holds, so this runs the loop for the full 50 ms and lets posted work
    // finish while the loop and the document still exist. Only then is the poster cleared.
    loop->runUntil([] { return false; }, std::chrono::milliseconds(50));
    setMainThreadPoster(nullptr);
  }
  std::shared_ptr<MainThreadLoop> loop;
  std::shared_ptr<TarnellDocument> document;
  std::vector<std::string> alerts;

 private:
  AlertPresenter previous_;
};

TEST_F(ProtectedDocument, ARefusedEditLeavesTheWorkbookAndUndoIsNotGated) {
  Workbook protect = document->book();
  protect.sheets[0].protection = EditingProtection{setSheetProtection("test", false, false)};
  // Adding protection needs this rule. Under the default one it would be refused like the removal
  // further down.
  ASSERT_TRUE(document->commitWorkbookEdit(protect, "Protect Sheet", std::nullopt,
                                                TarnellDocument::ProtectionRule::allowProtectionChange));
  // Taken after the sheet is protected, because the refused edits are compared with this state and
  // not with the new document.
  const Workbook before = document->book();

  Workbook typed = before;
  // B2 is empty and has no flag, so it counts as locked and the refusal names it.
  typed.sheets[0].setCell(1, 1, gateCell("x"));
  EXPECT_FALSE(document->commitWorkbookEdit(typed, "Typing"));
  // Comparing the whole list also checks that the refusal raised one alert and that the Protect
  // before it raised none.
  EXPECT_EQ(alerts, std::vector<std::string>{lockedMessage("B2")});
  EXPECT_EQ(document->book(), before);

  Workbook unprotectOutside = before;
  unprotectOutside.sheets[0].protection.reset();
  EXPECT_FALSE(document->commitWorkbookEdit(unprotectOutside, "Typing"));
  EXPECT_EQ(alerts.back(), kProtectionControls);
  EXPECT_EQ(document->book(), before);

  // Undoing the Protect restores the unprotected sheet without meeting the gate.
  document->undoManager().undo();
  EXPECT_FALSE(document->book().sheets[0].protection);
  document->undoManager().redo();
  EXPECT_TRUE(document->book().sheets[0].protection);
}

TEST(ProtectionRoundTrip, SheetProtectionIsReadKeptAndWrittenWhenChanged) {
  // The test needs workbooks from the corpus folder and is skipped where that is not available.
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const std::filesystem::path corpus(TARNELL_CORPUS_DIR);
  savetest::ScratchFolder folder;

  // A sheet protected without a password: any password unlocks; an edit elsewhere keeps the
  // element's bytes.
  ImportOutcome opened = importExcelWorkbook((corpus / "workbookProtection_worksheet_protected.xlsx").string());
  // The error text is evaluated only when the assertion fails, so error() is not asked of a
  // successful import.
  ASSERT_TRUE(opened) << opened.error().error.message;
  // Moves the workbook out of the outcome, so `opened` is not read after this.
  Workbook book = std::move(opened).value();
  ASSERT_TRUE(book.sheets[0].protection);
  // Compares the complete map, so a password attribute in the file would fail here.
  EXPECT_EQ(book.sheets[0].protection->attributes,
            (ProtectionAttributes{{"sheet", "1"}, {"objects", "1"}, {"scenarios", "1"}}));
  // The bool chooses between the two kinds of attributes: false for a worksheet's, true for the
  // workbook's, as further down.
  EXPECT_TRUE(verifyProtectionPassword("", false, book.sheets[0].protection->attributes));

  // Unprotect, then protect again with a password: the new definition is written whole.
  book.sheets[0].protection = EditingProtection{setSheetProtection("test", true, false)};
  const std::filesystem::path protectedFile = folder.path() / "protected.xlsx";
  ASSERT_TRUE(saveWorkbook(book, protectedFile).ok());
  ImportOutcome reopened = importExcelWorkbook(protectedFile.string());
  ASSERT_TRUE(reopened) << reopened.error().error.message;
  ASSERT_TRUE(reopened->sheets[0].protection);
  EXPECT_EQ(reopened->sheets[0].protection->attributes, book.sheets[0].protection->attributes);
  EXPECT_TRUE(verifyProtectionPassword("test", false, reopened->sheets[0].protection->attributes));
  // Passwords are case-sensitive: "Test" does not open what "test" locked.
  EXPECT_FALSE(verifyProtectionPassword("Test", false, reopened->sheets[0].protection->attributes));

  // Removing it removes the element.
  Workbook unlocked = std::move(reopened).value();
  unlocked.sheets[0].protection.reset();
  const std::filesystem::path plainFile = folder.path() / "plain.xlsx";
  ASSERT_TRUE(saveWorkbook(unlocked, plainFile).ok());
  // Looks at the XML as written, in each part under xl/worksheets/, and not at what an import
  // makes of it.
  const savetest::Parts plainParts = savetest::readPackage(plainFile);
  for (const auto& [name, bytes] : plainParts) {
    if (!name.starts_with("xl/worksheets/")) continue;
    EXPECT_EQ(bytes.find("sheetProtection"), std::string::npos) << name;
  }

  // The workbook's structure lock: unlocked with "test", saved, reopened without a lock.
  ImportOutcome locked = importExcelWorkbook((corpus / "workbookProtection-workbook_password-2013.xlsx").string());
  ASSERT_TRUE(locked) << locked.error().error.message;
  Workbook structure = std::move(locked).value();
  // The `protection` is dereferenced without a check, so the corpus file has to carry a workbook
  // protection.
  ASSERT_TRUE(verifyProtectionPassword("test", true, structure.protection->attributes));
  structure.protection.reset();
  const std::filesystem::path freeFile = folder.path() / "free.xlsx";
  ASSERT_TRUE(saveWorkbook(structure, freeFile).ok());
  ImportOutcome free = importExcelWorkbook(freeFile.string());
  ASSERT_TRUE(free) << free.error().error.message;
  EXPECT_FALSE(free->protection);
}

TEST(ProtectionRoundTrip, AnElementThatDoesNotProtectIsKeptByteForByte) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const std::filesystem::path file = std::filesystem::path(TARNELL_CORPUS_DIR) / "47889.xlsx";
  ImportOutcome opened = importExcelWorkbook(file.string());
  ASSERT_TRUE(opened) << opened.error().error.message;
  Workbook book = std::move(opened).value();
  ASSERT_TRUE(book.sheets[0].protection);
  // The last argument is the value used when the attribute is absent, so this holds for a missing
  // `sheet` as well as for one that is off.
  EXPECT_FALSE(boolAttribute(book.sheets[0].protection->attributes, "sheet", false));
  // An edit the gate allows (the element does not protect) changes the sheet, not the element.
  Workbook edited = book;
  // Adds a cell at K41, so that the save has a real change to write on the sheet with the element.
  edited.sheets[0].setCell(40, 10, gateCell("added"));
  EXPECT_EQ(checkProtection(book, edited, false), std::nullopt);
  savetest::ScratchFolder folder;
  const std::filesystem::path destination = folder.path() / "kept.xlsx";
  ASSERT_TRUE(saveWorkbook(edited, destination).ok());
  const savetest::Parts before = savetest::readPackage(file);
  const savetest::Parts after = savetest::readPackage(destination);
  // Cuts out the text from "<sheetProtection" up to and including "/>", the + 2 being the length
  // of that ending, and so expects a self-closing element. A part without one gives an empty
  // string, so it matches only if the saved part has none either.
  const auto element = [](const std::string& part) {
    const std::size_t start = part.find("<sheetProtection");
    return start == std::string::npos ? std::string() : part.substr(start, part.find("/>", start) + 2 - start);
  };
  for (const auto& [name, bytes] : before) {
    // The longer prefix leaves out the relationship parts under xl/worksheets/_rels/.
    if (!name.starts_with("xl/worksheets/sheet")) continue;
    // Checked first because at() below would throw for a missing part and end the test without
    // naming it.
    ASSERT_TRUE(after.count(name)) << name;
    EXPECT_EQ(element(after.at(name)), element(bytes)) << name;
  }
}

// A protection element that does not protect holds no positions: it does not stop rows from
// being inserted. A protecting one is refused by its protection, not by its element.
TEST(ProtectionRoundTrip, AnElementThatDoesNotProtectAllowsStructureEdits) {
  savetest::ScratchFolder folder;
  // Writes a small package with the given element in its first sheet and returns the imported
  // workbook. Both calls use the same file name, and the second overwrites the first.
  const auto opened = [&](const std::string& element) {
    savetest::Parts parts = savetest::twoSheetParts({R"(<row r="1"><c r="A1"><v>1</v></c></row>)"});
    std::string& workbook = parts.at("xl/workbook.xml");
    // The length comes from the literal, so the literal has to match the fixture's text exactly.
    // If "<extLst>" is not found, erase throws.
    workbook.erase(workbook.find("<extLst>"), std::string_view("<extLst><ext uri=\"{x}\"/></extLst>").size());
    std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
    // 12 is the length of "</sheetData>", so the element lands directly behind it, in a place the
    // worksheet schema allows.
    sheet.insert(sheet.find("</sheetData>") + 12, element);
    const std::filesystem::path file = folder.path() / "guarded.xlsx";
    const std::vector<std::uint8_t> bytes = savetest::pack(parts);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the import reads it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    ImportOutcome book = importExcelWorkbook(file.string());
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has to return
    // a workbook.
    EXPECT_TRUE(book) << book.error().error.message;
    return std::move(book).value();
  };
  const Workbook open = opened(R"(<sheetProtection objects="0" scenarios="0"/>)");
  // The element has no `sheet` attribute but is still kept as a protection. Testing only whether
  // one is present would therefore take this sheet for protected.
  ASSERT_TRUE(open.sheets[0].protection);
  const Outcome<void> editable = checkStructureEditable(open, open.sheets[0].id, "insert_rows");
  EXPECT_TRUE(editable.ok()) << editable.error().message;
  const Workbook locked = opened(R"(<sheetProtection sheet="1"/>)");
  const Outcome<void> refused = checkStructureEditable(locked, locked.sheets[0].id, "insert_rows");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, structure_messages::kProtected);
}

}  // namespace
}  // namespace tarnell
