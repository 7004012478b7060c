// Insert Rows at A2 of the first sheet of every workbook of the corpus that opens, as a user
// would try it on files from other programs: each refusal is one this list expects for that
// file, word for word, so a new refusal fails; every edit that runs is saved, and the save
// opens again with the first sheet's formulas as the edit left them.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "corpus_folder.h"
#include "heavy_test.h"
#include "parallel_work.h"
#include "../package-writer/save_fixture.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "structure/StructureEdits.h"
#include "structure/StructureFormulaLimits.h"
#include "structure/StructureGuards.h"

namespace tarnell {
namespace {

namespace msg = structure_messages;

// The refusals that protect data: charts kept read-only whose data a structure change cannot
// follow, rows inserted into a pivot's source (each pivot file's first sheet is its pivots'
// source, and the row edited lies inside it), a protected sheet, a shared workbook's history of
// changes, an unknown workbook or worksheet extension, legacy arrays the edit cuts, and
// chartsheets whose charts read the edited sheet through anything but their formulas (whose
// formulas follow the edit). Conditional rules the model does not hold stay as read where the
// edit moves nothing of them (ConditionalFormattingSamples holds its on other sheets). Every
// other file of the corpus edits; text boxes, shapes and embedded objects move with their rows,
// formulas over other workbooks keep those references as written, a saved sort state below the
// row moves whole, and a workbook whose structure (its list of sheets) is locked edits the rows
// of its unprotected sheets.
const std::map<std::string, std::string>& expectedCorpusRefusals() {
  static const std::map<std::string, std::string> refusals = {
      {"51850.xlsx", msg::kSparklines},
      {"57798.xlsx", msg::legacyArrayCut("Sheet1!B1:B2")},
      {"64450.xlsx", msg::kPivotCells},
      {"64750.xlsx", msg::workbookExtension("data Google Sheets keeps with the file")},
      {"66365.xlsx", msg::legacyArrayCut("Sheet1!B1:B2")},
      {"ExcelPivotTableSample.xlsx", msg::kPivotCells},
      {"WithChartSheet.xlsx", msg::kPivotCells},
      {"clusterfuzz-testcase-minimized-POIXSSFFuzzer-5265527465181184.xlsx", msg::kUnmodeledSheet},
      {"workbookProtection_workbook_revision_protected.xlsx", msg::kSharedHistory},
      {"workbookProtection_worksheet_protected.xlsx", msg::kProtected},
  };
  return refusals;
}

// Column B lies inside 51850's saved sort state, which an insertion there stretches, and moves
// cells its conditional-format extension reads, which still refuses; the legacy arrays of
// 57798 and 66365 lie wholly before it or after it, and move whole or stay.
const std::map<std::string, std::string>& expectedColumnRefusals() {
  static const std::map<std::string, std::string> refusals = [] {
    std::map<std::string, std::string> out = expectedCorpusRefusals();
    out.erase("57798.xlsx");
    out.erase("66365.xlsx");
    return out;
  }();
  return refusals;
}

std::map<std::string, std::string> corpusFormulas(const Sheet& sheet) {
  std::map<std::string, std::string> formulas;
  for (const auto& [at, cell] : sheet.cells)
    if (!cell.input.empty() && cell.input.front() == '=') formulas[cellKey(at)] = cell.input;
  return formulas;
}

// One row (column) inserted at `at` of the first sheet of every workbook of the corpus that
// opens: each refusal is the one `expected` names for that file, word for word; every edit that
// runs is saved, and the save opens again with the first sheet's formulas as the edit left them.
void insertIntoEveryCorpusWorkbook(bool rows, std::int64_t at, const std::map<std::string, std::string>& expectedRefusals,
                                   const char* what) {
  struct CorpusInsertFound {
    bool opened = false;
    std::optional<std::string> refusal;
  };
  savetest::ScratchFolder folder;
  // The workbooks several at once, each saved to a file of its own.
  const std::vector<CorpusInsertFound> found = testparallel::eachInParallel<CorpusInsertFound>(
      testcorpus::workbooks(TARNELL_CORPUS_DIR, ".xlsx"), [&](const std::filesystem::path& file, CorpusInsertFound& out) {
        const std::string name = file.filename().string();
        SCOPED_TRACE(name);
        ImportOutcome read = importExcelWorkbook(file.string());
        if (!read || read->sheets.empty()) return;
        out.opened = true;
        const Workbook book = std::move(read).value();
        const Outcome<Workbook> edited = applyRowColumnEdit(book, book.sheets[0].id, rows, at, 1, false);
        const auto expected = expectedRefusals.find(name);
        if (!edited) {
          out.refusal = edited.error().message;
          if (expected == expectedRefusals.end()) {
            ADD_FAILURE() << "newly refused: " << edited.error().message;
          } else {
            EXPECT_EQ(edited.error().message, expected->second);
          }
          return;
        }
        if (expected != expectedRefusals.end())
          ADD_FAILURE() << "expected the refusal \"" << expected->second << "\", but the edit ran";
        const std::filesystem::path saved = folder.path() / name;
        const Outcome<void> written = saveWorkbook(*edited, saved);
        ASSERT_TRUE(written) << written.error().message;
        ImportOutcome back = importExcelWorkbook(saved.string());
        ASSERT_TRUE(back) << back.error().error.message;
        ASSERT_FALSE(back->sheets.empty());
        EXPECT_EQ(corpusFormulas(back->sheets[0]), corpusFormulas(edited->sheets[0]));
      });
  std::map<std::string, int> counts;
  int opened = 0;
  int refused = 0;
  for (const CorpusInsertFound& one : found) {
    opened += one.opened ? 1 : 0;
    if (one.refusal) {
      ++refused;
      ++counts[*one.refusal];
    }
  }
  std::cout << opened << " workbooks opened, " << refused << " refused " << what << "\n";
  for (const auto& [message, count] : counts) std::cout << "  " << count << "  " << message << "\n";
}

TARNELL_HEAVY_TEST(StructureCorpus, InsertRowAtA2RefusesOnlyWhatItMust) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  insertIntoEveryCorpusWorkbook(true, 1, expectedCorpusRefusals(), "Insert Rows at A2");
}

// The same for Insert Columns at B. Column formatting that reaches the last column (a style or
// width given to every column from one on, as many files have) moves and is cut there.
TARNELL_HEAVY_TEST(StructureCorpus, InsertColumnAtBRefusesOnlyWhatItMust) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  insertIntoEveryCorpusWorkbook(false, 1, expectedColumnRefusals(), "Insert Columns at B");
}

// The row in the middle of the sheet's used rows (the first when it holds no cell).
std::int64_t middleUsedRow(const Sheet& sheet) {
  std::optional<std::int64_t> first;
  std::int64_t last = 0;
  for (const auto& [at, cell] : sheet.cells) {
    if (!first || at.row < *first) first = at.row;
    last = std::max(last, at.row);
  }
  return first ? *first + (last - *first) / 2 : 0;
}

// The same for Insert Rows in the middle of the first sheet's used rows: there a shape's link
// to a cell the edit moves (47504's only cell is A1, which its rectangle's hyperlink reads) is
// refused by naming the shape, and 66365's legacy array lies above the row and stays.
const std::map<std::string, std::string>& expectedMiddleRefusals() {
  static const std::map<std::string, std::string> refusals = [] {
    std::map<std::string, std::string> out = expectedCorpusRefusals();
    out["47504.xlsx"] = msg::linkedDrawingObject("Rectangle 1");
    out.erase("66365.xlsx");
    return out;
  }();
  return refusals;
}

// Insert Rows in the middle of the first sheet's used rows, where a person inserting into
// their data would: drawings and objects anchored further down must move with it. Each
// refusal is one the list expects; each accepted edit saves and reads back as edited.
TARNELL_HEAVY_TEST(StructureCorpus, InsertRowsAtTheMiddleOfTheUsedRowsRefusesOnlyWhatItMust) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  struct MiddleInsertFound {
    bool opened = false;
    bool accepted = false;
    std::optional<std::string> refusal;
  };
  savetest::ScratchFolder folder;
  const std::vector<std::filesystem::path> files = testcorpus::workbooks(TARNELL_CORPUS_DIR, ".xlsx");
  // The workbooks several at once, each saved to a file of its own.
  const std::vector<MiddleInsertFound> found = testparallel::eachInParallel<MiddleInsertFound>(
      files, [&](const std::filesystem::path& file, MiddleInsertFound& out) {
        const std::string name = file.filename().string();
        SCOPED_TRACE(name);
        ImportOutcome read = importExcelWorkbook(file.string());
        if (!read || read->sheets.empty()) return;
        out.opened = true;
        const Workbook book = std::move(read).value();
        // A chart sheet has no rows: the first sheet's used rows are those of the first worksheet
        // that has any (else of the first worksheet).
        const Sheet* first = nullptr;
        for (const Sheet& sheet : book.sheets)
          if (!sheet.readOnlyReason && (!first || (first->cells.empty() && !sheet.cells.empty()))) first = &sheet;
        if (!first) {
          out.refusal = "(no worksheet)";
          return;
        }
        const std::size_t index = static_cast<std::size_t>(first - book.sheets.data());
        const Outcome<Workbook> edited = applyRowColumnEdit(book, first->id, true, middleUsedRow(*first), 1, false);
        const auto expected = expectedMiddleRefusals().find(name);
        if (!edited) {
          out.refusal = edited.error().message;
          if (expected == expectedMiddleRefusals().end()) ADD_FAILURE() << "newly refused: " << edited.error().message;
          else EXPECT_EQ(edited.error().message, expected->second);
          return;
        }
        if (expected != expectedMiddleRefusals().end())
          ADD_FAILURE() << "expected the refusal \"" << expected->second << "\", but the edit ran";
        out.accepted = true;
        const std::filesystem::path saved = folder.path() / name;
        const Outcome<void> written = saveWorkbook(*edited, saved);
        ASSERT_TRUE(written) << written.error().message;
        ImportOutcome back = importExcelWorkbook(saved.string());
        ASSERT_TRUE(back) << back.error().error.message;
        ASSERT_FALSE(back->sheets.empty());
        ASSERT_GT(back->sheets.size(), index);
        EXPECT_EQ(corpusFormulas(back->sheets[index]), corpusFormulas(edited->sheets[index]));
      });
  int opened = 0;
  int accepted = 0;
  std::map<std::string, std::vector<std::string>> refusals;
  for (std::size_t i = 0; i < files.size(); ++i) {
    opened += found[i].opened ? 1 : 0;
    accepted += found[i].accepted ? 1 : 0;
    if (found[i].refusal) refusals[*found[i].refusal].push_back(files[i].filename().string());
  }
  std::cout << accepted << " of " << opened << " workbooks accepted Insert Rows at the middle of the used rows\n";
  for (const auto& [message, names] : refusals) {
    std::cout << "  " << names.size() << "  " << message << "\n";
    for (const std::string& name : names) std::cout << "       " << name << "\n";
  }
}

}  // namespace
}  // namespace tarnell
