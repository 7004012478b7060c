// A save of a document reads the document's own finished calculation where it stands for exactly
// the workbook saved, instead of calculating the workbook again. The package it writes must be
// the one a save that calculates writes, part for part, after every kind of edit; where the
// document's result is in any doubt the save calculates; and a result a save holds never
// changes under it while the document goes on editing.
#include <gtest/gtest.h>

#include "corpus_folder.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "calculation/CalculationRequest.h"
#include "calculation/EngineCalls.h"
#include "commands/CommandRegistry.h"
#include "document/CommandCommit.h"
#include "document/HeadlessCommand.h"
#include "document/OpenWorkbook.h"
#include "document/TarnellDocument.h"
#include "model/Workbook.h"
#include "package-writer/SavePipeline.h"
#include "package-writer/SaveVerification.h"
#include "platform/Alerts.h"
#include "platform/TaskQueues.h"
#include "platform/TemporaryFolder.h"
#include "full_calculation_check.h"
#include "main_thread_loop.h"
#include "heavy_test.h"
#include "test_slices.h"
#include "hang_wait.h"

namespace tarnell {
namespace {

Cell saveReadsTyped(const std::string& input) {
  Cell cell;
  cell.retype(input);
  return cell;
}

// Records with formulas over them on a second sheet, saved once and opened again, so that the
// document has a source package as a file opened from disk does.
Workbook saveReadsRecordsBook(const std::filesystem::path& folder, const std::vector<std::string>& extra = {}) {
  Workbook book = newWorkbook();
  Sheet& data = book.sheets[0];
  data.name = "Data";
  data.setCell(0, 0, saveReadsTyped("Quantity"));
  data.setCell(0, 1, saveReadsTyped("Price"));
  for (std::int64_t row = 1; row < 120; ++row) {
    const std::string r = std::to_string(row + 1);
    data.setCell(row, 0, saveReadsTyped(std::to_string((row * 37) % 101)));
    data.setCell(row, 1, saveReadsTyped(row % 9 == 4 ? "word" : std::to_string(row % 13) + ".5"));
    data.setCell(row, 2, saveReadsTyped("=ROUND(A" + r + "*B" + r + ",1)"));
    data.setCell(row, 3, saveReadsTyped("=IFERROR(C" + r + "/A" + r + ",\"none\")"));
  }
  data.setCell(0, 5, saveReadsTyped("=SUM(C2:C120)"));
  data.setCell(1, 5, saveReadsTyped("=COUNTIF(A:A,\">50\")"));
  data.setCell(2, 5, saveReadsTyped("=VLOOKUP(A7,A2:D120,4,FALSE)"));
  data.setCell(130, 5, saveReadsTyped("=SEQUENCE(3)"));  // an array below the records
  for (std::size_t i = 0; i < extra.size(); ++i)
    data.setCell(10 + static_cast<std::int64_t>(i), 7, saveReadsTyped(extra[i]));
  Sheet summary = data;
  summary.id = "summary-sheet";
  summary.name = "Summary";
  summary.cells = CellStore();
  summary.setCell(0, 0, saveReadsTyped("=SUM(Data!C2:C120)"));
  summary.setCell(1, 0, saveReadsTyped("=AVERAGE(Data!D:D)"));
  summary.setCell(2, 0, saveReadsTyped("=SUMPRODUCT(Data!A2:A60,Data!B2:B60)"));
  summary.setCell(3, 0, saveReadsTyped("=Data!F1-A1&\" left\""));
  book.sheets.push_back(summary);
  const std::filesystem::path file = folder / "records.xlsx";
  EXPECT_TRUE(saveWorkbook(book, file));
  Outcome<Workbook> opened = openWorkbook(file.string());
  EXPECT_TRUE(opened) << (opened ? std::string() : opened.error().message);
  return opened ? std::move(*opened) : book;
}

std::shared_ptr<TarnellDocument> saveReadsDocument(Workbook book) {
  auto document = std::make_shared<TarnellDocument>();
  document->replaceBook(std::move(book));
  document->createWindowController();  // the first calculation, as on open
  return document;
}

// The package saved from the document's calculation, and the one a save that calculates makes.
struct SaveReadsPair {
  Outcome<SharedBytes> read = FileError("not made");
  Outcome<SharedBytes> calculated = FileError("not made");
};

SaveReadsPair saveReadsBothWays(const TarnellDocument& document, std::shared_ptr<const CalculationSnapshot> given) {
  SaveReadsPair pair;
  SaveOptions reading;
  reading.importer = importSavedPackage;
  reading.calculated = std::move(given);
  pair.read = encodeWorkbookPackage(document.book(), reading);
  SaveOptions calculating;
  calculating.importer = importSavedPackage;
  pair.calculated = encodeWorkbookPackage(document.book(), calculating);
  return pair;
}

// The document's result is current and the save that reads it writes what the one that
// calculates writes.
void expectSameSaveBothWays(const TarnellDocument& document, const std::string& what) {
  const std::shared_ptr<const CalculationSnapshot> current = document.currentCalculation();
  ASSERT_NE(current, nullptr) << what;
  const SaveReadsPair pair = saveReadsBothWays(document, current);
  ASSERT_TRUE(pair.calculated) << what << ": " << pair.calculated.error().message;
  ASSERT_TRUE(pair.read) << what << ": " << pair.read.error().message;
  const std::optional<std::string> part = firstDifferingPart(*pair.read, *pair.calculated);
  EXPECT_FALSE(part.has_value()) << what << ": " << part.value_or("");
}

CommandCommitResult saveReadsRun(TarnellDocument& document, const char* id, const Selection& selection,
                                 const nlohmann::json& args) {
  const std::string sheetID = document.book().sheets[0].id;
  const CommandContext context = headlessCommandContext(document, sheetID, {selection}, args, false);
  return commitCommandEffect(document, sheetID, CommandRegistry::shared().run(id, context));
}

class SaveReadsCalculation : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
    auto made = TemporaryFolder::create("save-reads-calculation-");
    ASSERT_TRUE(made);
    folder_.emplace(std::move(*made));
  }
  void TearDown() override { setAlertPresenter(previous_); }
  const std::filesystem::path& folder() const { return folder_->path(); }

  std::vector<std::string> alerts;

 private:
  AlertPresenter previous_;
  std::optional<TemporaryFolder> folder_;
};

// Every kind of command the commit recalculates its own way (rows and columns moved in the kept
// model, cells moved, sorted, replaced, filtered, typed, a pivot added), then its undo and redo:
// after each, the document's result is current and the save that reads it writes the package
// the save that calculates writes.
TEST_F(SaveReadsCalculation, EveryKindOfEditSavesTheSamePackageAsACalculatingSave) {
  struct Case {
    const char* what;
    const char* command;
    Selection selection;
    nlohmann::json args;
  };
  const auto at = [](std::int64_t row, std::int64_t col) { return Selection{Address{row, col}, Address{row, col}}; };
  const std::vector<Case> cases = {
      {"insert a row", "insertRows:", at(40, 0), nlohmann::json::object()},
      {"delete a row", "deleteRows:", at(40, 0), {{"button", "Delete Rows"}}},
      {"insert a column", "insertColumns:", at(0, 1), nlohmann::json::object()},
      {"delete a column read", "deleteColumns:", at(0, 1), {{"button", "Delete Columns"}}},
      {"insert cells down", "insertSelectedCells:", Selection{Address{30, 1}, Address{35, 1}},
       {{"button", "Apply"}, {"Direction", "Shift cells down"}}},
      {"delete cells up", "deleteSelectedCells:", Selection{Address{30, 1}, Address{35, 1}},
       {{"button", "Apply"}, {"Direction", "Shift cells up"}}},
      {"sort by price", "showAdvancedSort:", Selection{Address{1, 0}, Address{90, 0}},
       {{"button", "Apply"}, {"Sort by", {"B", "Ascending"}}}},
      {"replace in formulas", "showFind:", at(0, 0),
       {{"button", "Replace All"}, {"Find", "ROUND("}, {"Replace with", "ROUNDDOWN("}, {"Look in", "Formulas and values"}}},
      {"filter records", "showRecordFilter:", at(0, 0),
       {{"button", "Apply"}, {"Condition 1", "B"}, {"Condition 1 operation", "Greater than"}, {"Condition 1 value", "5"}}},
      {"create a pivot", "createPivot:", Selection{Address{0, 0}, Address{119, 1}},
       {{"button", "Apply & Refresh"}, {"Row field 1", "Quantity"}, {"Value field 1", "Price"}, {"Aggregation 1", "Sum"}}},
  };
  const Workbook opened = saveReadsRecordsBook(folder());
  for (const Case& edit : cases) {
    const std::shared_ptr<TarnellDocument> document = saveReadsDocument(opened);
    expectSameSaveBothWays(*document, std::string(edit.what) + ", before");
    const CommandCommitResult result = saveReadsRun(*document, edit.command, edit.selection, edit.args);
    ASSERT_TRUE(result.ok) << edit.what << ": " << result.message;
    ASSERT_FALSE(document->book() == opened) << edit.what;
    testcalc::expectLikeFullCalculation(*document, edit.what);
    expectSameSaveBothWays(*document, edit.what);
    // A value typed afterwards, recalculated on its own.
    Cell typed = saveReadsTyped("77");
    ASSERT_TRUE(document->applyCellChanges(document->book().sheets[0].id, {{Address{5, 0}, typed}}, "Typing"));
    expectSameSaveBothWays(*document, std::string(edit.what) + ", then typed");
    ASSERT_TRUE(document->undo()) << edit.what;
    ASSERT_TRUE(document->undo()) << edit.what;
    expectSameSaveBothWays(*document, std::string(edit.what) + ", undone");
    ASSERT_TRUE(document->redo()) << edit.what;
    expectSameSaveBothWays(*document, std::string(edit.what) + ", redone");
  }
  EXPECT_TRUE(alerts.empty()) << alerts.front();
}

// Real workbooks: a row inserted above their records and a value typed, each saved both ways.
TARNELL_HEAVY_TEST_F(SaveReadsCalculation, CorpusWorkbooksSaveTheSamePackageBothWays) {
  const std::filesystem::path corpus(TARNELL_CORPUS_DIR);
  TARNELL_SKIP_WITHOUT_CORPUS(corpus);
  // Documents share process-wide state: the workbooks are shared out to copies of the test, each
  // a process of its own.
  testparallel::TestSlices slices;
  for (const std::filesystem::path& file : slices.myFiles(testcorpus::workbooks(corpus, ".xlsx"))) {
    Outcome<Workbook> opened = openWorkbook(file.string());
    if (!opened || !hasCalculableFormulas(*opened)) continue;
    const std::shared_ptr<TarnellDocument> document = saveReadsDocument(std::move(*opened));
    if (!document->currentCalculation()) continue;  // a calculation that failed, or the clock
    const SaveReadsPair untouched = saveReadsBothWays(*document, document->currentCalculation());
    if (!untouched.calculated) continue;  // a package the save refuses either way
    const CommandCommitResult inserted =
        saveReadsRun(*document, "insertRows:", Selection{Address{1, 0}, Address{1, 0}}, nlohmann::json::object());
    if (inserted.ok && document->currentCalculation()) {
      const SaveReadsPair pair = saveReadsBothWays(*document, document->currentCalculation());
      ASSERT_EQ(static_cast<bool>(pair.read), static_cast<bool>(pair.calculated)) << file.filename().string();
      if (pair.read) {
        const std::optional<std::string> part = firstDifferingPart(*pair.read, *pair.calculated);
        EXPECT_FALSE(part.has_value()) << file.filename().string() << " after a row: " << part.value_or("");
        slices.add("compared");
      }
    }
  }
  if (slices.copy()) return;
  EXPECT_GT(slices.total("compared"), testcorpus::sampled(20));
}

// The save writes the values of the calculation it is given: a result that says otherwise than
// the workbook's formulas shows in the package (so the given result is what the save reads).
TEST_F(SaveReadsCalculation, TheSaveWritesTheValuesOfTheCalculationItIsGiven) {
  const std::shared_ptr<TarnellDocument> document = saveReadsDocument(saveReadsRecordsBook(folder()));
  ASSERT_TRUE(saveReadsRun(*document, "insertRows:", Selection{Address{40, 0}, Address{40, 0}}, nlohmann::json::object()).ok);
  const std::shared_ptr<const CalculationSnapshot> current = document->currentCalculation();
  ASSERT_NE(current, nullptr);
  CalculationSnapshot altered = *current;
  const CellKey total{document->book().sheets[0].id, Address{0, 5}};
  ASSERT_NE(altered.find(total), nullptr);
  altered.cells[total].value = Value::number(4242.25);
  const SaveReadsPair pair = saveReadsBothWays(*document, std::make_shared<const CalculationSnapshot>(altered));
  ASSERT_TRUE(pair.read && pair.calculated);
  const auto sheetText = [](const SharedBytes& bytes) {
    Outcome<NativeArchive> archive = NativeArchive::fromBytes(bytes);
    EXPECT_TRUE(archive);
    Outcome<std::string> text = archive->readEntryText("xl/worksheets/sheet1.xml");
    EXPECT_TRUE(text);
    return text ? *text : std::string();
  };
  EXPECT_NE(sheetText(*pair.read).find("<v>4242.25</v>"), std::string::npos);
  EXPECT_EQ(sheetText(*pair.calculated).find("<v>4242.25</v>"), std::string::npos);
}

// Where the document's result is in doubt the save is given none and calculates: values of the
// clock or of chance, a calculation still running, one cancelled, a workbook edited since.
TEST_F(SaveReadsCalculation, AResultInDoubtIsNotGivenToTheSave) {
  const Workbook plain = saveReadsRecordsBook(folder());
  EXPECT_FALSE(callsTimeOrChanceFunctions(plain));
  for (const char* formula : {"=RAND()", "=today()+1", "=NOW()", "=RANDBETWEEN(1,6)", "=CELL(\"row\",A1)",
                              "=INFO(\"osversion\")", "=RANDARRAY(2)"}) {
    Workbook book = plain;
    book.sheets[1].setCell(9, 0, saveReadsTyped(formula));
    EXPECT_TRUE(callsTimeOrChanceFunctions(book)) << formula;
    const std::shared_ptr<TarnellDocument> document = saveReadsDocument(std::move(book));
    ASSERT_TRUE(document->engine().prepared()) << formula;
    EXPECT_EQ(document->currentCalculation(), nullptr) << formula;
  }
  // A defined name that reads the clock counts as a formula that does.
  Workbook named = plain;
  DefinedName stamp;
  stamp.id = "n1";
  stamp.name = "Stamp";
  stamp.formula = "=NOW()";
  named.names = SharedOptional<std::vector<DefinedName>>(std::vector<DefinedName>{stamp});
  EXPECT_TRUE(callsTimeOrChanceFunctions(named));
  // A formula on a sheet the request leaves out is never calculated.
  Workbook readOnly = plain;
  readOnly.sheets[1].setCell(9, 0, saveReadsTyped("=NOW()"));
  readOnly.sheets[1].readOnlyReason = "kept as read";
  EXPECT_FALSE(callsTimeOrChanceFunctions(readOnly));

  // Calculations in the background, with a main thread of the test's own.
  using namespace std::chrono_literals;
  const testing::ScopedMainThreadLoop mainThread;
  const std::shared_ptr<MainThreadLoop>& loop = mainThread.loop;
  const std::shared_ptr<TarnellDocument> document = saveReadsDocument(plain);
  const auto settled = [&] { return !document->engine().isCalculating(); };
  EXPECT_EQ(document->currentCalculation(), nullptr);  // running
  ASSERT_TRUE(loop->runUntil(settled, kHangWait));
  EXPECT_NE(document->currentCalculation(), nullptr);
  // An edit that changes what formulas read of the sheets' names calculates the whole workbook.
  Workbook renamed = document->book();
  renamed.sheets[1].name = "Totals";
  ASSERT_TRUE(document->commitWorkbookEdit(renamed, "Rename Sheet"));
  EXPECT_EQ(document->currentCalculation(), nullptr);  // running again
  ASSERT_TRUE(loop->runUntil(settled, kHangWait));
  EXPECT_NE(document->currentCalculation(), nullptr);
  // A calculation asked for beside a result already shown (a second window): the result stays
  // in place while it runs, but it is in doubt until the new one is installed.
  document->engine().scheduleCalculation(document->book(), {});
  ASSERT_TRUE(document->engine().prepared());
  EXPECT_EQ(document->currentCalculation(), nullptr);
  // Stopped by the user: the result left in place is not known to be this workbook's.
  document->engine().cancelPendingCalculation();
  document->engine().setCalculationWarning(std::string(kCalculationCancelledWarning));
  ASSERT_TRUE(document->engine().prepared());
  EXPECT_EQ(document->currentCalculation(), nullptr);
  loop->runPending();
  renamed.sheets[1].name = "Totals again";
  ASSERT_TRUE(document->commitWorkbookEdit(renamed, "Rename Sheet"));
  document->engine().cancelPendingCalculation();
  document->engine().setCalculationWarning(std::string(kCalculationCancelledWarning));
  EXPECT_EQ(document->currentCalculation(), nullptr);
  loop->runPending();
  EXPECT_EQ(document->currentCalculation(), nullptr);
}

// A result a save holds stays as it was while the document edits on: a typed value, a row
// inserted, a whole new calculation. The document's own result follows every edit.
TEST_F(SaveReadsCalculation, AResultASaveHoldsNeverChangesUnderIt) {
  const std::shared_ptr<TarnellDocument> document = saveReadsDocument(saveReadsRecordsBook(folder()));
  const std::string data = document->book().sheets[0].id;
  const std::shared_ptr<const CalculationSnapshot> held = document->currentCalculation();
  ASSERT_NE(held, nullptr);
  const CalculationSnapshot asHeld = *held;

  Cell typed = saveReadsTyped("99");
  ASSERT_TRUE(document->applyCellChanges(data, {{Address{3, 0}, typed}}, "Typing"));
  testcalc::expectLikeFullCalculation(*document, "typed while a save holds the result");
  EXPECT_EQ(*held, asHeld);
  EXPECT_FALSE(*document->engine().prepared() == asHeld);

  const std::shared_ptr<const CalculationSnapshot> heldAgain = document->currentCalculation();
  ASSERT_NE(heldAgain, nullptr);
  const CalculationSnapshot asHeldAgain = *heldAgain;
  ASSERT_TRUE(saveReadsRun(*document, "insertRows:", Selection{Address{20, 0}, Address{20, 0}}, nlohmann::json::object()).ok);
  testcalc::expectLikeFullCalculation(*document, "a row inserted while a save holds the result");
  EXPECT_EQ(*heldAgain, asHeldAgain);
  EXPECT_EQ(*held, asHeld);

  document->engine().invalidate(false);
  EXPECT_FALSE(document->engine().prepared());
  EXPECT_EQ(*held, asHeld);
  EXPECT_EQ(*heldAgain, asHeldAgain);
}

}  // namespace
}  // namespace tarnell
