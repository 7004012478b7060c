// Row and sheet edits of the standard workload (../shared/bench/w196k.xlsx, sheet "Data"):
// a row inserted above row 1 through the window command and the document's commit, the
// structural transform alone (its share), 1,000 rows deleted, Data duplicated, and the save
// after the insert. The same insert and save on a workbook of 20,000 shared formulas, written
// as another program writes them. The paint is not part of these figures (no window here).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "calculation/EngineCalls.h"
#include "commands/CommandRegistry.h"
#include "document/TarnellDocument.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "platform/TemporaryFolder.h"
#include "structure/StructuralTransform.h"
#include "structure/StructureEdits.h"
#include "structure/StructureGuards.h"
#include "support/standard_workload.h"

namespace {

using namespace tarnell;

// Times row and sheet edits, and the save after one, on workbooks that are opened or built at
// first use and then shared as const pointers for the rest of the process. That first use comes
// before the timed loop, so loading is not measured. The command benchmarks copy the workbook into
// a fresh document each round, run the edit and commit it; the narrower ones call the edit
// functions straight on the shared workbook and drop the result, so every round starts from the
// same cells. A null workbook or a refused edit ends a benchmark with an error instead of a
// figure.
const Workbook* structureWorkload() {
  return bench::standardWorkload(std::filesystem::path(__FILE__).parent_path().parent_path());
}

// Null when the workload is absent or its calculation fails. The engine runs at the first call
// only, before any timing starts.
const CalculationSnapshot* structureWorkloadResults() {
  return bench::standardWorkloadResults(std::filesystem::path(__FILE__).parent_path().parent_path());
}

using bench::dataSheetID;

// 20,000 shared formulas: four groups of 5,000 rows over the numbers in column A, packed by
// the zip tool into a file read as any other; null when it cannot be made.
const Workbook* sharedFormulaWorkload() {
  // The static keeps whatever the first call produced, null included, so a failed build is not
  // tried again and later benchmarks skip at once.
  static const std::unique_ptr<Workbook> book = []() -> std::unique_ptr<Workbook> {
    Outcome<TemporaryFolder> folder = TemporaryFolder::create("tarnell-bench-shared-");
    if (!folder) return nullptr;
    const std::filesystem::path root = folder->path() / "parts";
    // Parent folders are created per part, so parts can be written in any order. Binary mode keeps
    // the bytes as given.
    const auto write = [&root](const std::string& name, const std::string& text) {
      std::filesystem::create_directories((root / name).parent_path());
      std::ofstream(root / name, std::ios::binary) << text;
    };
    const std::string declaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
    write("[Content_Types].xml",
          declaration +
              R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>)");
    write("_rels/.rels",
          declaration +
              R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)");
    write("xl/workbook.xml",
          declaration +
              R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>)");
    write("xl/_rels/workbook.xml.rels",
          declaration +
              R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)");
    constexpr int kRows = 5'000;
    // Relative references move with the row, $A$1 does not. Column A holds its own row number, so
    // row 200 gives B = 200*2 = 400, C = 400+1 = 401, D = 200 and E = 401-200 = 201. Columns C and
    // E read other formula columns, so the groups depend on one another.
    const char* groups[] = {"A1*2", "B1+$A$1", "IF(A1>100,A1,0)", "C1-A1"};
    std::string sheet = declaration + R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
    for (int r = 1; r <= kRows; ++r) {
      const std::string n = std::to_string(r);
      sheet += R"(<row r=")" + n + R"("><c r="A)" + n + R"("><v>)" + n + "</v></c>";
      for (int g = 0; g < 4; ++g) {
        // g from 0 to 3 gives columns B to E, and the same g is the group's si.
        const std::string column(1, static_cast<char>('B' + g));
        const std::string si = std::to_string(g);
        sheet += R"(<c r=")" + column + n + R"(">)";
        // Row 1 carries the formula text and the range it covers; the later rows name only the
        // group. For g = 1, C1 gets ref="C1:C5000" si="1" with the text B1+$A$1, and C2 just
        // si="1". Row 1 must come first with the text, as the other cells have none of their own.
        // The cells carry no cached value.
        sheet += r == 1 ? R"(<f t="shared" ref=")" + column + "1:" + column + std::to_string(kRows) + R"(" si=")" + si +
                              R"(">)" + groups[g] + "</f>"
                        : R"(<f t="shared" si=")" + si + R"("/>)";
        sheet += "</c>";
      }
      sheet += "</row>";
    }
    write("xl/worksheets/sheet1.xml", sheet + "</sheetData></worksheet>");
    // The cd makes the entry names relative to the package root, as the content types and
    // relationships expect; zipping from outside would put "parts/" before each. The quotes keep
    // the shell from reading the brackets as a pattern. The archive lands beside "parts", not
    // inside it.
    const std::string command = "cd '" + root.string() + "' && zip -q -r -X ../shared.xlsx '[Content_Types].xml' _rels xl";
    // A missing zip tool also ends here, since the shell then returns a nonzero status.
    if (std::system(command.c_str()) != 0) return nullptr;
    ImportOutcome opened = importExcelWorkbook((folder->path() / "shared.xlsx").string());
    if (!opened) return nullptr;
    return std::make_unique<Workbook>(std::move(opened).value());
  }();
  return book.get();
}

// Calculated once and kept. Null when the workbook could not be made or the engine failed; the
// insert benchmark checks only the workbook, so in the second case it runs with a null snapshot.
const CalculationSnapshot* sharedFormulaResults() {
  static const std::unique_ptr<CalculationSnapshot> results = []() -> std::unique_ptr<CalculationSnapshot> {
    const Workbook* book = sharedFormulaWorkload();
    if (!book) return nullptr;
    Outcome<CalculationSnapshot> run = runCalculationEngine(*book);
    return run ? std::make_unique<CalculationSnapshot>(std::move(*run)) : nullptr;
  }();
  return results.get();
}

// A row inserted above row 1 of `book`'s Data sheet through the command, its record job and the
// document's commit, as the window and `workbook-probe run` make it.
void insertRowThroughCommand(benchmark::State& state, const Workbook* book, const CalculationSnapshot* results,
                             const char* absent) {
  // Argument 1 installs a main-thread loop, so the calculation after the commit runs on its
  // worker; argument 0 leaves it inside the commit, and so inside the timing. It is declared
  // outside the loop so that it outlives each round's document.
  const bench::CommitCalculation calculation(state.range(0) == 1);
  if (!book) return state.SkipWithError(absent);
  for (auto _ : state) {
    // Copying the workbook into a document and a context is setup, kept off the clock.
    state.PauseTiming();
    auto document = std::make_shared<TarnellDocument>();
    document->replaceBook(*book);
    CommandContext context;
    context.book = std::make_shared<const Workbook>(document->book());
    context.sheetID = dataSheetID(*book);
    context.snapshot = results;
    state.ResumeTiming();
    // The edit is the command's record job, made at once here as the window's worker makes it.
    CommandEffect effect = settleCommandJob(CommandRegistry::shared().run("insertRows:", context), *context.book, context.sheetID);
    // The pointer looks into `effect`, which must stay alive until the commit below is done. It is
    // null when the command proposed no workbook.
    const Workbook* proposed = std::get_if<Workbook>(&effect.change);
    if (!proposed) return state.SkipWithError("The insert was refused.");
    document->commitWorkbookEdit(*proposed, "Insert Rows");
    state.PauseTiming();
    // Waits for a calculation still running on the worker, so it neither outlives its document nor
    // overlaps the next round. With argument 0 this does nothing.
    calculation.settle(*document);
    document.reset();
    state.ResumeTiming();
  }
}

// The save of `book` after that insert.
void saveAfterInsert(benchmark::State& state, const Workbook* book, const char* absent) {
  if (!book) return state.SkipWithError(absent);
  // The insert happens once, before the loop, so the rounds time the save alone. The arguments
  // mean rows, from index 0, one of them, inserted rather than deleted.
  Outcome<Workbook> inserted = applyRowColumnEdit(*book, dataSheetID(*book), true, 0, 1, false);
  if (!inserted) return state.SkipWithError(inserted.error().message.c_str());
  Outcome<TemporaryFolder> folder = TemporaryFolder::create("tarnell-bench-");
  if (!folder) return state.SkipWithError(folder.error().message.c_str());
  for (auto _ : state) {
    // Each round writes to the same path, so rounds after the first find a file already there.
    Outcome<void> saved = saveWorkbook(*inserted, folder->path() / "inserted.xlsx");
    if (!saved) return state.SkipWithError(saved.error().message.c_str());
  }
}

constexpr const char* kWorkloadAbsent = "The workload ../shared/bench/w196k.xlsx is absent.";
constexpr const char* kSharedAbsent = "The shared formula workbook could not be made (is the zip tool installed?).";

void BM_InsertRowCommandAndCommit(benchmark::State& state) {
  insertRowThroughCommand(state, structureWorkload(), structureWorkloadResults(), kWorkloadAbsent);
}
// Argument 0 times the commit with its calculation, argument 1 without waiting for it.
BENCHMARK(BM_InsertRowCommandAndCommit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_InsertRowTransformOnly(benchmark::State& state) {
  const Workbook* book = structureWorkload();
  if (!book) return state.SkipWithError("The workload ../shared/bench/w196k.xlsx is absent.");
  const std::string id = dataSheetID(*book);
  for (auto _ : state) {
    Outcome<Workbook> done = applyStructuralTransform(*book, id, StructureChange::rowColumn(true, 0, 1, false));
    if (!done) return state.SkipWithError(done.error().message.c_str());
    // Reading the result keeps the compiler from dropping the work as unused.
    benchmark::DoNotOptimize(done->sheets.size());
  }
}
BENCHMARK(BM_InsertRowTransformOnly)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_InsertRowGuardOnly(benchmark::State& state) {
  const Workbook* book = structureWorkload();
  if (!book) return state.SkipWithError("The workload ../shared/bench/w196k.xlsx is absent.");
  const std::string id = dataSheetID(*book);
  for (auto _ : state) {
    // Yields only pass or refusal, with no workbook built.
    Outcome<void> passed = checkStructureEditable(*book, id, "insert_rows");
    if (!passed) return state.SkipWithError(passed.error().message.c_str());
  }
}
BENCHMARK(BM_InsertRowGuardOnly)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_InsertRowEditWithoutCommit(benchmark::State& state) {
  const Workbook* book = structureWorkload();
  if (!book) return state.SkipWithError("The workload ../shared/bench/w196k.xlsx is absent.");
  const std::string id = dataSheetID(*book);
  for (auto _ : state) {
    Outcome<Workbook> done = applyRowColumnEdit(*book, id, true, 0, 1, false);
    if (!done) return state.SkipWithError(done.error().message.c_str());
    benchmark::DoNotOptimize(done->sheets.size());
  }
}
BENCHMARK(BM_InsertRowEditWithoutCommit)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Delete1000Rows(benchmark::State& state) {
  const Workbook* book = structureWorkload();
  if (!book) return state.SkipWithError("The workload ../shared/bench/w196k.xlsx is absent.");
  const std::string id = dataSheetID(*book);
  for (auto _ : state) {
    // The index is zero-based: 10 and 1,000 take out rows 11 to 1,010, leaving the first ten in
    // place.
    Outcome<Workbook> done = applyRowColumnEdit(*book, id, true, 10, 1'000, true);
    if (!done) return state.SkipWithError(done.error().message.c_str());
    benchmark::DoNotOptimize(done->sheets.size());
  }
}
BENCHMARK(BM_Delete1000Rows)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DuplicateData(benchmark::State& state) {
  const Workbook* book = structureWorkload();
  if (!book) return state.SkipWithError("The workload ../shared/bench/w196k.xlsx is absent.");
  const std::string id = dataSheetID(*book);
  for (auto _ : state) {
    // The copy goes into the returned workbook, so sheets do not pile up from round to round.
    Outcome<Workbook> done = duplicateSheetInWorkbook(*book, id);
    if (!done) return state.SkipWithError(done.error().message.c_str());
    benchmark::DoNotOptimize(done->sheets.size());
  }
}
BENCHMARK(BM_DuplicateData)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SaveAfterInsert(benchmark::State& state) {
  saveAfterInsert(state, structureWorkload(), kWorkloadAbsent);
}
BENCHMARK(BM_SaveAfterInsert)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_InsertRowSharedFormulasCommandAndCommit(benchmark::State& state) {
  // The two arguments may be evaluated in either order, as the results function builds the
  // workbook itself when it is called first.
  insertRowThroughCommand(state, sharedFormulaWorkload(), sharedFormulaResults(), kSharedAbsent);
}
BENCHMARK(BM_InsertRowSharedFormulasCommandAndCommit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SaveAfterInsertSharedFormulas(benchmark::State& state) {
  // Uses the workbook already in memory when another benchmark has built it; the zip tool runs at
  // most once per process.
  saveAfterInsert(state, sharedFormulaWorkload(), kSharedAbsent);
}
BENCHMARK(BM_SaveAfterInsertSharedFormulas)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
