// Watched cells: adding and removing them on values, reading and writing the worksheet's
// "cellWatches" element, and their round trip through a saved workbook.
#include <gtest/gtest.h>

#include "corpus_folder.h"

#include <filesystem>

#include "inspection/CellWatches.h"
#include "package-reader/CellWatchesImport.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/CellWatchesWriter.h"
#include "package-writer/PartAccess.h"
#include "package-writer/SavePipeline.h"
#include "package/XmlDocument.h"
#include "../package-writer/save_fixture.h"

namespace tarnell {
namespace {

// The first sheet has no watches, and the second mixes two addresses with a text that is not one,
// so tests can tell a skipped entry from a lost one.
Workbook watchBook() {
  Workbook book = newWorkbook();
  Sheet second = defaultSheet();
  second.id = "second";
  second.name = "Data";
  second.watchedCells = std::vector<std::string>{"B3", "nonsense", "D10"};
  book.sheets.push_back(second);
  return book;
}

// Turns either outcome into one string, so a table can hold accepted and refused additions side by
// side. A refusal gives its message; success gives every watched cell of the changed book as the
// first letter of its sheet's id and its address, such as "s:B3 ", with a space after each.
std::string watchAdditionOutcome(const Workbook& book, const std::vector<WatchedCell>& cells) {
  std::variant<Workbook, FileError> changed = validateWatchAddition(book, cells);
  if (const FileError* error = std::get_if<FileError>(&changed)) return error->message;
  std::string texts;
  for (const WatchedCell& entry : watchedCellEntries(std::get<Workbook>(changed)))
    texts += entry.sheetID.substr(0, 1) + ":" + cellKey(entry.address) + " ";
  return texts;
}

TEST(CellWatches, EntriesFollowTheSheetsAndSkipWhatDoesNotParse) {
  const Workbook book = watchBook();
  const std::vector<WatchedCell> entries = watchedCellEntries(book);
  ASSERT_EQ(entries.size(), 2u);
  // Addresses are row first and counted from zero, so B3 is {2, 1} and D10 is {9, 3}.
  EXPECT_EQ(entries[0], (WatchedCell{"second", {2, 1}}));
  EXPECT_EQ(entries[1], (WatchedCell{"second", {9, 3}}));
  EXPECT_EQ(watchStatusText(1), "1 watched cells \u00B7 Values update after calculation \u00B7 Double-click to navigate");
}

TEST(CellWatches, AdditionsKeepOneEntryPerCellAndTheirLimits) {
  const Workbook book = watchBook();
  const std::string first = book.sheets[0].id;
  Workbook full = book;
  std::vector<std::string> thousand;
  for (int row = 1; row <= 1'000; ++row) thousand.push_back("A" + std::to_string(row));
  full.sheets[0].watchedCells = thousand;
  Workbook unmodeled = book;
  unmodeled.sheets[1].unmodeledWatches = true;
  Workbook readOnly = book;
  readOnly.sheets[1].readOnlyReason = "Preserved";
  // The same cell 1'001 times would end up as one entry, so the refusal shows that the limit
  // applies to the cells requested, before duplicates are dropped.
  const std::vector<WatchedCell> tooMany(1'001, WatchedCell{first, {0, 0}});
  const struct {
    // The cases point to the books above instead of copying them, so those books must stay alive
    // and unchanged until the loop is done.
    const Workbook* book;
    std::vector<WatchedCell> cells;
    std::string expected;
  } cases[] = {
      {&book, {{first, {0, 0}}, {"second", {2, 1}}, {first, {0, 0}}}, first.substr(0, 1) + ":A1 s:B3 s:D10 "},
      {&book, tooMany, kWatchAdditionLimitSentence},
      {&book, {{first, {100'000, 0}}}, kWatchOutsideSentence},
      {&book, {{first, {0, 16'384}}}, kWatchOutsideSentence},
      {&book, {{"gone", {0, 0}}}, kWatchAddUnsafeSentence},
      {&unmodeled, {{"second", {0, 0}}}, kWatchAddUnsafeSentence},
      {&readOnly, {{"second", {0, 0}}}, kWatchAddUnsafeSentence},
      {&full, {{first, {0, 1}}}, kWatchSheetLimitSentence},
  };
  for (const auto& c : cases) {
    const std::string outcome = watchAdditionOutcome(*c.book, c.cells);
    EXPECT_EQ(outcome, c.expected);
  }
  // Already watched at the limit: nothing added, nothing refused.
  EXPECT_EQ(std::get<Workbook>(validateWatchAddition(full, {{first, {0, 0}}})).sheets[0].watchedCells->size(), 1'000u);
  // Ten rows by 100 columns are exactly 1'000 cells and pass. The single extra cell in the next
  // check brings the sum over both ranges to 1'001.
  EXPECT_EQ(watchSelectionRefusal({Selection{{0, 0}, {9, 99}}}), std::nullopt);
  EXPECT_EQ(watchSelectionRefusal({Selection{{0, 0}, {9, 99}}, Selection{{20, 0}, {20, 0}}}),
            kWatchSelectionLimitSentence);
}

TEST(CellWatches, RemovalsEmptyTheListAndRefuseUnmodeledSheets) {
  const Workbook book = watchBook();
  std::variant<Workbook, FileError> removed =
      removeWatchedCells(book, {WatchedCell{"second", {2, 1}}, WatchedCell{"second", {9, 3}}});
  ASSERT_TRUE(std::holds_alternative<Workbook>(removed));
  // The text that is no address stays: only watched cells were removed.
  EXPECT_EQ(*std::get<Workbook>(removed).sheets[1].watchedCells, std::vector<std::string>{"nonsense"});
  Workbook two = book;
  two.sheets[1].watchedCells = std::vector<std::string>{"B3"};
  // When the last watch goes, the list itself becomes unset instead of staying as an empty one,
  // which is the same state as a sheet that never had watches.
  removed = removeWatchedCells(two, {WatchedCell{"second", {2, 1}}});
  EXPECT_FALSE(std::get<Workbook>(removed).sheets[1].watchedCells);
  two.sheets[1].unmodeledWatches = true;
  removed = removeWatchedCells(two, {WatchedCell{"second", {2, 1}}});
  ASSERT_TRUE(std::holds_alternative<FileError>(removed));
  EXPECT_EQ(std::get<FileError>(removed).message, kWatchRemoveUnsafeSentence);
}

// Puts the children after an empty sheetData in a minimal worksheet and reads it into a fresh
// sheet, so whatever the sheet holds afterwards came from the reader.
Sheet cellWatchesRead(const std::string& children) {
  const XmlDocument document = savetest::parse(
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData/>)" + children +
      "</worksheet>");
  Sheet sheet;
  readCellWatches(sheet, document.root());
  return sheet;
}

TEST(CellWatches, TheElementIsReadAndAnythingUnmodeledMarksTheSheet) {
  // Dollar signs and lower case are normalized, so "$b$3" is stored as "B3". A comment between the
  // watches does not count as unmodeled content.
  Sheet read = cellWatchesRead(R"(<cellWatches><cellWatch r="$b$3"/><!-- kept --><cellWatch r="D10"/></cellWatches>)");
  EXPECT_EQ(*read.watchedCells, (std::vector<std::string>{"B3", "D10"}));
  EXPECT_FALSE(read.unmodeledWatches);
  // Without the element the list stays unset.
  EXPECT_FALSE(cellWatchesRead("").watchedCells);

  std::string many = "<cellWatches>";
  for (int row = 1; row <= 1'001; ++row) many += "<cellWatch r=\"A" + std::to_string(row) + "\"/>";
  many += "</cellWatches>";
  // Each case breaks one rule: a second cellWatches element, a watch without an address, a row
  // number of 0, one cell named twice in different spellings, a foreign child, and more than 1'000
  // watches.
  const std::string unmodeled[] = {
      R"(<cellWatches><cellWatch r="A1"/></cellWatches><cellWatches><cellWatch r="B1"/></cellWatches>)",
      R"(<cellWatches><cellWatch/><cellWatch r="A1"/></cellWatches>)",
      R"(<cellWatches><cellWatch r="A0"/></cellWatches>)",
      R"(<cellWatches><cellWatch r="B3"/><cellWatch r="$B$3"/></cellWatches>)",
      R"(<cellWatches><cellWatch r="B3"/><other/></cellWatches>)",
      many,
  };
  for (const std::string& children : unmodeled) {
    const Sheet sheet = cellWatchesRead(children);
    EXPECT_TRUE(sheet.unmodeledWatches.value_or(false)) << children.substr(0, 80);
  }
  // Reading stops adding at the limit: 1'000 of the 1'001 entries are kept, and the mark set on
  // the sheet tells that the list is not the whole element.
  EXPECT_EQ(cellWatchesRead(many).watchedCells->size(), 1'000u);
}

// Runs the writer on a small worksheet and returns only what follows sheetData. The writer gets
// both the sheet as loaded and the sheet as edited, since it leaves the element alone when the
// watches are the same in both. The 12 skipped characters are the length of "<sheetData/>"; if
// that text is not found, the whole output is returned, so a failed comparison shows it.
std::string cellWatchesWritten(const std::string& children, const Sheet& loaded, const Sheet& edited) {
  XmlDocument document = savetest::parse(
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData/>)" + children +
      "</worksheet>");
  writeCellWatches(loaded, edited, document.root());
  std::string text = serializeElement(document.root());
  const std::size_t start = text.find("<sheetData/>");
  return start == std::string::npos ? text : text.substr(start + 12, text.rfind("</worksheet>") - start - 12);
}

TEST(CellWatches, TheElementIsWrittenInPlaceKeepingWhatItCarries) {
  Sheet loaded;
  loaded.watchedCells = std::vector<std::string>{"B3", "D10"};
  Sheet edited = loaded;
  const std::string source =
      R"(<pageMargins/><cellWatches><cellWatch r="$B$3" extra="1"/><cellWatch r="D10"/></cellWatches><ignoredErrors/>)";
  // Unchanged, or unmodeled on either side: the element stays as it was.
  EXPECT_EQ(cellWatchesWritten(source, loaded, edited), source);
  edited.watchedCells = std::vector<std::string>{"D10", "B3", "E1"};
  // The list now differs from the loaded one, so only this mark keeps the writer from touching the
  // element.
  edited.unmodeledWatches = true;
  EXPECT_EQ(cellWatchesWritten(source, loaded, edited), source);
  edited.unmodeledWatches.reset();
  // The element for B3 is reused, matched by cell and not by spelling: it moves to second place
  // and keeps its extra attribute, while its address is rewritten from "$B$3" to "B3". E1 had no
  // element and gets a new one.
  EXPECT_EQ(cellWatchesWritten(source, loaded, edited),
            R"(<pageMargins/><cellWatches><cellWatch r="D10"/><cellWatch r="B3" extra="1"/><cellWatch r="E1"/></cellWatches><ignoredErrors/>)");
  edited.watchedCells = std::vector<std::string>{"D10"};
  EXPECT_EQ(cellWatchesWritten(source, loaded, edited),
            R"(<pageMargins/><cellWatches><cellWatch r="D10"/></cellWatches><ignoredErrors/>)");
  // An unset list removes the whole element, and its neighbours stay as they were.
  edited.watchedCells = std::nullopt;
  EXPECT_EQ(cellWatchesWritten(source, loaded, edited), R"(<pageMargins/><ignoredErrors/>)");
  // A sheet without the element gains it between customProperties and ignoredErrors.
  Sheet none;
  edited.watchedCells = std::vector<std::string>{"A1"};
  EXPECT_EQ(cellWatchesWritten(R"(<pageMargins/><ignoredErrors/><drawing r:id="x" xmlns:r="r"/>)", none, edited),
            R"(<pageMargins/><cellWatches><cellWatch r="A1"/></cellWatches><ignoredErrors/><drawing r:id="x" xmlns:r="r"/>)");
}

TEST(CellWatches, WatchesRoundTripThroughASavedCorpusWorkbook) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const std::filesystem::path file = std::filesystem::path(TARNELL_CORPUS_DIR) / "Excel_file_with_trash_item.xlsx";
  ImportOutcome opened = importExcelWorkbook(file.string());
  ASSERT_TRUE(opened) << opened.error().error.message;
  Workbook book = std::move(opened).value();
  // The checks below expect exactly the two added watches, so the file must start without any on
  // this sheet.
  ASSERT_FALSE(book.sheets[0].watchedCells);
  std::variant<Workbook, FileError> watched =
      validateWatchAddition(book, {WatchedCell{book.sheets[0].id, {2, 1}}, WatchedCell{book.sheets[0].id, {0, 4}}});
  ASSERT_TRUE(std::holds_alternative<Workbook>(watched));

  savetest::ScratchFolder folder;
  const std::filesystem::path saved = folder.path() / "watched.xlsx";
  const Outcome<void> written = saveWorkbook(std::get<Workbook>(watched), saved);
  ASSERT_TRUE(written.ok()) << written.error().message;
  ImportOutcome reopened = importExcelWorkbook(saved.string());
  ASSERT_TRUE(reopened) << reopened.error().error.message;
  ASSERT_TRUE(reopened->sheets[0].watchedCells);
  // The order of adding survives the save: B3 comes before E1, although E1 is in the higher row.
  EXPECT_EQ(*reopened->sheets[0].watchedCells, (std::vector<std::string>{"B3", "E1"}));
  EXPECT_FALSE(reopened->sheets[0].unmodeledWatches);

  // Removing them all leaves no element in the part.
  std::variant<Workbook, FileError> removed =
      removeWatchedCells(*reopened, watchedCellEntries(*reopened));
  ASSERT_TRUE(std::holds_alternative<Workbook>(removed));
  const std::filesystem::path cleared = folder.path() / "cleared.xlsx";
  ASSERT_TRUE(saveWorkbook(std::get<Workbook>(removed), cleared).ok());
  const savetest::Parts parts = savetest::readPackage(cleared);
  // The search text is also the beginning of "cellWatches", so this rules out both a leftover
  // watch and an empty element around it.
  EXPECT_EQ(parts.at("xl/worksheets/sheet1.xml").find("cellWatch"), std::string::npos);
  ImportOutcome again = importExcelWorkbook(cleared.string());
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->sheets[0].watchedCells);
}

// This book was never read from a file, so saving has no earlier worksheet element to update and
// must write the watches from the sheet alone.
TEST(CellWatches, ANewWorkbookSavesItsWatches) {
  Workbook book = newWorkbook();
  book.sheets[0].watchedCells = std::vector<std::string>{"C7"};
  savetest::ScratchFolder folder;
  const std::filesystem::path saved = folder.path() / "new.xlsx";
  const Outcome<void> written = saveWorkbook(book, saved);
  ASSERT_TRUE(written.ok()) << written.error().message;
  ImportOutcome reopened = importExcelWorkbook(saved.string());
  ASSERT_TRUE(reopened) << reopened.error().error.message;
  ASSERT_TRUE(reopened->sheets[0].watchedCells);
  EXPECT_EQ(*reopened->sheets[0].watchedCells, std::vector<std::string>{"C7"});
}

}  // namespace
}  // namespace tarnell
