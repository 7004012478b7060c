// Outlines through a real save: rows and columns grouped and collapsed on a corpus workbook,
// a workbook whose summaries sit above its groups, and subtotals added to a list, each saved,
// opened again and, where LibreOffice is installed, read by it.
#include <gtest/gtest.h>

#include "corpus_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "model/OutlineState.h"
#include "outline/OutlineChange.h"
#include "outline/Subtotals.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "save_fixture.h"
#include "heavy_test.h"
#include "libreoffice_heap.h"

namespace tarnell {
namespace {

namespace fs = std::filesystem;

// A failed open is recorded without stopping the test, since a function that returns a value
// cannot use ASSERT. The caller then gets a workbook with no sheets, which is why the tests check
// sheets.empty() before they index into it.
Workbook outlineTripOpen(const fs::path& file) {
  ImportOutcome opened = importExcelWorkbook(file.string());
  if (!opened) ADD_FAILURE() << file << ": " << opened.error().error.message;
  return opened ? std::move(opened).value() : Workbook{};
}

// Unwraps an outline change so that several can be chained on one variable. An error is recorded
// with its message and an empty workbook takes the place of the result.
Workbook outlineTripChanged(OutlineResult result) {
  if (const FileError* error = std::get_if<FileError>(&result)) ADD_FAILURE() << error->message;
  return std::get_if<Workbook>(&result) ? std::get<Workbook>(result) : Workbook{};
}

// What comes back is read from the saved file, not taken from `book`, so a comparison with it
// tests both the writer and the reader. After a failed save the open is still tried.
Workbook outlineTripSaved(const Workbook& book, const fs::path& destination) {
  const Outcome<void> saved = saveWorkbook(book, destination);
  if (!saved.ok()) ADD_FAILURE() << saved.error().message;
  return outlineTripOpen(destination);
}

// The file LibreOffice converts `file` into, in `format` ("fods", "xlsx"), in `folder`.
fs::path outlineTripConverted(const fs::path& file, const fs::path& folder, const std::string& format) {
  // HOME and the profile both lie in the test's own folder, so the run neither reads nor changes
  // the user's LibreOffice settings. The heap setting stands directly before "timeout" with no
  // space added here, so it must bring its own. A conversion that hangs is ended after 300
  // seconds.
  const std::string command = "cd '" + folder.string() + "' && HOME='" + folder.string() +
                              "' " + testlibreoffice::kHeapSetting +
                              "timeout 300 soffice --headless --norestore -env:UserInstallation=file://" +
                              (folder / "profile").string() + " --convert-to " + format + " --outdir '" +
                              (folder / "converted").string() + "' '" + file.string() + "' > /dev/null 2>&1";
  // A non-zero exit, a timeout included, fails the test but still returns the path.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  // LibreOffice keeps the stem and changes the extension: groups.fods converted to "xlsx" becomes
  // converted/groups.xlsx. `format` must therefore be a plain extension.
  return folder / "converted" / (file.stem().string() + "." + format);
}

// The flat document LibreOffice makes of a package.
std::string outlineTripAsLibreOfficeReadsIt(const fs::path& package, const fs::path& folder) {
  // If the conversion left no file, the text is empty and the callers' searches for groups fail.
  std::ifstream in(outlineTripConverted(package, folder, "fods"), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Both ends are included and counted from 0: (1, 3) gives {1, 2, 3}, the sheet's rows 2 to 4. A
// `last` below `first` gives an empty set.
std::set<std::int64_t> outlineTripIndices(std::int64_t first, std::int64_t last) {
  std::set<std::int64_t> indices;
  for (std::int64_t i = first; i <= last; ++i) indices.insert(i);
  return indices;
}

TARNELL_HEAVY_TEST(OutlineRoundTrip, GroupedAndCollapsedRowsAndColumnsSurviveASave) {
  const fs::path corpus(TARNELL_CORPUS_DIR);
  TARNELL_SKIP_WITHOUT_CORPUS(corpus);
  Workbook book = outlineTripOpen(corpus / "tile-range-test.xlsx");
  ASSERT_FALSE(book.sheets.empty());
  // Taken once, before `book` is replaced by each change, and used to name the sheet in all of
  // them.
  const std::string id = book.sheets[0].id;
  EXPECT_FALSE(book.sheets[0].rowOutlines);  // every row at level 0, no marker
  EXPECT_FALSE(book.sheets[0].columnOutlines);
  // Three separate changes, each on the result of the one before. The first argument after the
  // workbook picks rows (true) or columns (false); the number is a step in level, not a level to
  // set.
  book = outlineTripChanged(applyOutlineChange(book, true, outlineTripIndices(1, 3), 1, std::nullopt, id));
  // A step of 0 leaves the level at 1, and `true` collapses the group.
  book = outlineTripChanged(applyOutlineChange(book, true, outlineTripIndices(1, 3), 0, true, id));
  // The columns are grouped but left open, so both kinds of group go through the same save.
  book = outlineTripChanged(applyOutlineChange(book, false, outlineTripIndices(1, 2), 1, std::nullopt, id));
  savetest::ScratchFolder folder;
  const fs::path saved = folder.path() / "grouped.xlsx";
  const Workbook back = outlineTripSaved(book, saved);
  ASSERT_FALSE(back.sheets.empty());
  const Sheet& sheet = back.sheets[0];
  for (std::int64_t row = 1; row <= 3; ++row) EXPECT_EQ(outlineStateAt(sheet.rowOutlines, row).level, 1);
  // The collapsed marker belongs to the summary row just below the group, which is itself at level
  // 0.
  EXPECT_EQ(outlineStateAt(sheet.rowOutlines, 4), (OutlineState{0, true}));
  EXPECT_EQ(*sheet.hiddenRows, (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(outlineStateAt(sheet.columnOutlines, 1).level, 1);
  EXPECT_EQ(outlineStateAt(sheet.columnOutlines, 2).level, 1);
  EXPECT_EQ(outlineStateAt(sheet.columnOutlines, 3).level, 0);
  // Grouping must neither add nor drop cells.
  EXPECT_EQ(sheet.cells.size(), book.sheets[0].cells.size());

  // The checks on our own reading have already run here; only LibreOffice's part is skipped.
  if (!savetest::libreOfficeInstalled()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  const std::string flat = outlineTripAsLibreOfficeReadsIt(saved, folder.path());
  EXPECT_NE(flat.find("<table:table-row-group"), std::string::npos);
  EXPECT_NE(flat.find("<table:table-column-group"), std::string::npos);
  EXPECT_NE(flat.find("table:visibility=\"collapse\""), std::string::npos);
}

TEST(OutlineRoundTrip, SummariesAboveKeepTheirSideAndMarker) {
  const fs::path corpus(TARNELL_CORPUS_DIR);
  TARNELL_SKIP_WITHOUT_CORPUS(corpus);
  Workbook book = outlineTripOpen(corpus / "64450.xlsx");
  ASSERT_FALSE(book.sheets.empty());
  // The test depends on this: with summaries below, the marker for rows 3 to 5 would go to row 6
  // instead of row 2.
  EXPECT_EQ(book.sheets[0].outlineSummaryBelow, std::optional<bool>(false));
  const std::string id = book.sheets[0].id;
  book = outlineTripChanged(applyOutlineChange(book, true, outlineTripIndices(3, 5), 1, std::nullopt, id));
  book = outlineTripChanged(applyOutlineChange(book, true, outlineTripIndices(3, 5), 0, true, id));
  savetest::ScratchFolder folder;
  const Workbook back = outlineTripSaved(book, folder.path() / "above.xlsx");
  ASSERT_FALSE(back.sheets.empty());
  EXPECT_EQ(back.sheets[0].outlineSummaryBelow, std::optional<bool>(false));
  EXPECT_EQ(outlineStateAt(back.sheets[0].rowOutlines, 2), (OutlineState{0, true}));  // the row above the group
  EXPECT_EQ(outlineStateAt(back.sheets[0].rowOutlines, 4).level, 1);
}

TEST(OutlineRoundTrip, SubtotalsSurviveASaveAndLibreOfficeReadsTheirGroupsAndFormulas) {
  const fs::path corpus(TARNELL_CORPUS_DIR);
  TARNELL_SKIP_WITHOUT_CORPUS(corpus);
  // A1:C5 of Booleans.xlsx: TRUE, blank, FALSE, FALSE below a header in column A, texts in C;
  // amounts typed into B2:B5.
  Workbook book = outlineTripOpen(corpus / "Booleans.xlsx");
  ASSERT_FALSE(book.sheets.empty());
  // Gives B2:B5 the amounts 1, 2, 3 and 4. Each cell is copied, retyped and put back.
  for (std::int64_t row = 1; row <= 4; ++row) {
    Cell amount = book.sheets[0].cellAt(row, 1);
    amount.retype(std::to_string(row));
    book.sheets[0].setCell(row, 1, amount);
  }
  // Unsorted, the groups follow the rows: TRUE, blank, and the two adjacent FALSE rows as one.
  // Three subtotals and a grand total turn 5 rows into 9.
  SubtotalOptions options;
  options.range = MergeRange{{0, 0}, {4, 2}};
  options.groupColumn = 0;
  options.valueColumns = {1};
  options.sortGroups = false;
  const Outcome<Workbook> added = insertSubtotals(options, book.sheets[0].id, book);
  ASSERT_TRUE(added) << "refused: " << added.error().message;
  savetest::ScratchFolder folder;
  const fs::path saved = folder.path() / "subtotals.xlsx";
  const Workbook back = outlineTripSaved(*added, saved);
  ASSERT_FALSE(back.sheets.empty());
  const Sheet& sheet = back.sheets[0];
  // 1 header, 2 TRUE, 3 its subtotal, 4 blank, 5 its subtotal, 6-7 FALSE, 8 its subtotal, 9 grand total.
  EXPECT_EQ(sheet.cellAt(2, 1).input, "=SUBTOTAL(9,B2:B2)");
  EXPECT_EQ(sheet.cellAt(4, 0).input, "'(blank) \u00B7 Sum");
  EXPECT_EQ(sheet.cellAt(7, 1).input, "=SUBTOTAL(9,B6:B7)");
  // The range takes in the group subtotals too, but SUBTOTAL leaves out other SUBTOTAL cells, so
  // the total is 1+2+3+4 = 10 and not 20.
  EXPECT_EQ(sheet.cellAt(8, 1).input, "=SUBTOTAL(9,B2:B8)");
  EXPECT_EQ(sheet.cellAt(8, 0).input, "'Grand total \u00B7 Sum");
  // The list's last row has moved down by two, past the subtotals of the first two groups.
  EXPECT_EQ(sheet.cellAt(6, 2).input, book.sheets[0].cellAt(4, 2).input);
  // Detail rows are at level 2, group subtotals at level 1, the header and grand total at level 0.
  const std::vector<int> levels{0, 2, 1, 2, 1, 2, 2, 1, 0};
  for (std::int64_t row = 0; row < 9; ++row)
    EXPECT_EQ(outlineStateAt(sheet.rowOutlines, row).level, levels[static_cast<std::size_t>(row)]) << row;
  EXPECT_EQ(sheet.outlineSummaryBelow, std::optional<bool>(true));
  // Their removal gives the list back.
  const Outcome<Workbook> removed = removeSubtotalRows(MergeRange{{0, 0}, {8, 2}}, sheet.id, back);
  ASSERT_TRUE(removed) << removed.error().message;
  // `book` still holds the list as it was before the subtotals, typed amounts included, because
  // the insertion returned a new workbook.
  for (std::int64_t row = 0; row <= 4; ++row)
    for (std::int64_t col = 0; col <= 2; ++col)
      EXPECT_EQ(removed->sheets[0].cellAt(row, col).input, book.sheets[0].cellAt(row, col).input) << row << "," << col;
  // The outline must be gone altogether, not kept as rows at level 0.
  EXPECT_FALSE(removed->sheets[0].rowOutlines);

  if (!savetest::libreOfficeInstalled()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  const std::string flat = outlineTripAsLibreOfficeReadsIt(saved, folder.path());
  EXPECT_NE(flat.find("<table:table-row-group"), std::string::npos);
  // OpenDocument writes the same formulas with a semicolon between arguments and bracketed
  // references.
  EXPECT_NE(flat.find("of:=SUBTOTAL(9;[.B6:.B7])"), std::string::npos);
  EXPECT_NE(flat.find("of:=SUBTOTAL(9;[.B2:.B8])"), std::string::npos);
}

// No workbook of the corpus has outline levels: LibreOffice makes one from a flat document with
// rows 2-5 grouped and collapsed and columns B:C grouped, and we read its groups.
TEST(OutlineRoundTrip, GroupsLibreOfficeSavedAreRead) {
  // Skipped at the start, because without LibreOffice there is no workbook to read.
  if (!savetest::libreOfficeInstalled()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  savetest::ScratchFolder folder;
  const fs::path flat = folder.path() / "groups.fods";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // LibreOffice opens it.
  std::ofstream(flat) << R"(<?xml version="1.0" encoding="UTF-8"?>)"
      R"(<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
      R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
      R"(office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet"><office:body><office:spreadsheet>)"
      R"(<table:table table:name="Sheet1"><table:table-column/><table:table-column-group><table:table-column )"
      R"(table:number-columns-repeated="2"/></table:table-column-group><table:table-column/><table:table-row><table:table-cell )"
      R"(office:value-type="string"><text:p>Head</text:p></table:table-cell></table:table-row><table:table-row-group )"
      R"(table:display="false"><table:table-row table:visibility="collapse" table:number-rows-repeated="4"><table:table-cell )"
      R"(office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell></table:table-row></table:table-row-group>)"
      R"(<table:table-row><table:table-cell office:value-type="string"><text:p>Tail</text:p></table:table-cell></table:table-row>)"
      R"(</table:table></office:spreadsheet></office:body></office:document>)";
  const Workbook book = outlineTripOpen(outlineTripConverted(flat, folder.path(), "xlsx"));
  ASSERT_FALSE(book.sheets.empty());
  const Sheet& sheet = book.sheets[0];
  for (std::int64_t row = 1; row <= 4; ++row) EXPECT_EQ(outlineStateAt(sheet.rowOutlines, row).level, 1) << row;
  EXPECT_EQ(outlineStateAt(sheet.rowOutlines, 5).level, 0);
  // The single row element repeated four times must come back as four hidden rows, with Head above
  // and Tail below still visible.
  EXPECT_EQ(*sheet.hiddenRows, (std::vector<std::int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(outlineStateAt(sheet.columnOutlines, 1).level, 1);
  EXPECT_EQ(outlineStateAt(sheet.columnOutlines, 2).level, 1);
  EXPECT_EQ(outlineStateAt(sheet.columnOutlines, 3).level, 0);
}

}  // namespace
}  // namespace tarnell
