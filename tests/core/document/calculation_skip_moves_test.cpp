// Row, column and cell edits move the last calculation with the cells through the engine's kept
// model; whatever it cannot follow is calculated whole. After every edit the document's values
// are those of a full calculation of the same workbook.
#include <gtest/gtest.h>

#include "corpus_folder.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "analysis/Scenarios.h"
#include "calculation/EngineCalls.h"
#include "calculation/FormulaReadIndex.h"
#include "calculation/KeptModelCalls.h"
#include "calculation/LegacyFormula.h"
#include "commands/CommandRegistry.h"
#include "document/CommandCommit.h"
#include "document/HeadlessCommand.h"
#include "document/OpenWorkbook.h"
#include "document/TarnellDocument.h"
#include "model/CellStyle.h"
#include "platform/Alerts.h"
#include "platform/TaskQueues.h"
#include "full_calculation_check.h"
#include "package-writer/StructureShift.h"
#include "structure/CellGeometry.h"
#include "structure/StructureEdits.h"
#include "tarnell_engine.h"
#include "main_thread_loop.h"

#include "calculation_skip_support.h"
#include "heavy_test.h"

namespace tarnell {
namespace {

using testcalc::expectLikeFullCalculation;

// The plain chains with formulas whose answers depend on where they or their cells stand:
// ROW and COLUMN of themselves and of references, FORMULATEXT, MATCH and COUNTBLANK over
// ranges an edit may cut, an absolute reference, a range that ends on the sheet's last row,
// and INDIRECT and OFFSET, which the kept model recalculates after every edit.
Workbook lineEditChainBook() {
  Workbook book = plainChainBook();
  Sheet& data = book.sheets[0];
  data.setCell(0, 9, typedCell("=ROW()*10+COLUMN()"));
  data.setCell(1, 9, typedCell("=ROW(A30)+COLUMN(C30)"));
  data.setCell(2, 9, typedCell("=FORMULATEXT(C20)"));
  data.setCell(3, 9, typedCell("=MATCH(A40,A1:A60,0)"));
  data.setCell(4, 9, typedCell("=COUNTBLANK(A1:B60)"));
  data.setCell(5, 9, typedCell("=$A$30*2+J1"));
  data.setCell(6, 9, typedCell("=SUM(A50:A100000)"));
  data.setCell(7, 9, typedCell("=ROWS(A5:A25)*COLUMNS(A5:D5)"));
  data.setCell(8, 9, typedCell("=INDIRECT(\"A\"&J4)"));
  data.setCell(9, 9, typedCell("=SUM(OFFSET(A1,J4,0,3,1))"));
  Sheet& summary = book.sheets[1];
  summary.setCell(6, 0, typedCell("=Data!J1+ROW(Data!B12)"));
  summary.setCell(7, 0, typedCell("=FORMULATEXT(Data!E30)"));
  summary.setCell(8, 0, typedCell("=SUM(Data!$E$10:$E$12)"));
  return book;
}

// Runs a structure command on the first sheet with `selection` and commits it as the window does.
bool runLineCommand(TarnellDocument& document, const char* id, const Selection& selection,
                    const nlohmann::json& args) {
  return testcalc::runOnFirstSheet(document, id, selection, args).ok;
}

// One row or column edit: the command, the first line and how many.
struct LineCommand {
  bool rows;
  bool deleting;
  std::int64_t at;
  std::int64_t count;
};

bool runLineEdit(TarnellDocument& document, const LineCommand& edit) {
  const Selection selection = edit.rows ? Selection{Address{edit.at, 0}, Address{edit.at + edit.count - 1, 0}}
                                        : Selection{Address{0, edit.at}, Address{0, edit.at + edit.count - 1}};
  const char* id = edit.rows ? (edit.deleting ? "deleteRows:" : "insertRows:")
                             : (edit.deleting ? "deleteColumns:" : "insertColumns:");
  const nlohmann::json args = edit.deleting ? nlohmann::json{{"button", edit.rows ? "Delete Rows" : "Delete Columns"}}
                                            : nlohmann::json::object();
  return runLineCommand(document, id, selection, args);
}

// A row (two times in three) or column edit of the chains' lines, of one to three lines.
LineCommand randomLineCommand(std::mt19937& random) {
  LineCommand edit;
  edit.rows = random() % 3 != 0;
  edit.deleting = random() % 2 == 0;
  edit.at = static_cast<std::int64_t>(random() % (edit.rows ? 70 : 12));
  edit.count = 1 + static_cast<std::int64_t>(random() % 3);
  return edit;
}

std::string lineEditName(const LineCommand& edit) {
  return std::string(edit.deleting ? "delete " : "insert ") + std::to_string(edit.count) +
         (edit.rows ? " rows at " : " columns at ") + std::to_string(edit.at);
}

// Runs the edit, which the kept model must follow, and compares every value with a full
// calculation after it and after its undo.
void expectLineEditFollowedAndUndone(TarnellDocument& document, const LineCommand& edit) {
  const std::string what = lineEditName(edit);
  const std::uint64_t moved = document.calculationsAfterLineEdits;
  ASSERT_TRUE(runLineEdit(document, edit)) << what;
  EXPECT_EQ(document.calculationsAfterLineEdits, moved + 1) << what;
  expectLikeFullCalculation(document, what);
  ASSERT_TRUE(document.undo()) << what;
  expectLikeFullCalculation(document, what + ", undone");
}

// Rows and columns inserted and deleted move the last calculation with the cells and take the
// engine's kept model along: only what the move may change is recalculated, and every value
// is a full calculation's, after the edit, its undo and its redo, and after typing later.
TEST_F(CalculationSkip, RowAndColumnEditsMoveTheCalculationThroughTheKeptModel) {
  ASSERT_TRUE(engineKeptModelsEnabled());
  const std::shared_ptr<TarnellDocument> document = documentOf(lineEditChainBook());
  const std::string data = document->book().sheets[0].id;
  expectLikeFullCalculation(*document, "opened");
  const std::vector<LineCommand> edits = {
      {true, false, 9, 1},   // inside every range over the records
      {true, true, 19, 3},   // rows that formulas read, one of them by FORMULATEXT's cell
      {true, false, 0, 2},   // above everything
      {true, true, 29, 1},   // the row of the absolute reference
      {false, false, 2, 1},  // a column between the formulas and what they read
      {false, true, 1, 1},   // a column formulas read: their references become #REF!
      {true, true, 60, 5},   // below the records
  };
  for (const LineCommand& edit : edits) {
    const std::string what = lineEditName(edit);
    expectLineEditFollowedAndUndone(*document, edit);
    ASSERT_FALSE(HasFatalFailure()) << what;
    ASSERT_TRUE(document->redo()) << what;
    expectLikeFullCalculation(*document, what + ", redone");
    // The kept model moved with the workbook: a typed value recalculates in it.
    const std::uint64_t kept = document->calculationsInKeptModel;
    ASSERT_TRUE(type(*document, data, {3, 0}, std::to_string(edit.at + 7))) << what;
    EXPECT_EQ(document->calculationsInKeptModel, kept + 1) << what;
    expectLikeFullCalculation(*document, what + ", then typed");
  }
  // A value typed where no formula reads it waits for the kept model's next edit, which a
  // structure edit then is.
  const std::shared_ptr<TarnellDocument> plain = documentOf(plainChainBook());
  const std::string plainData = plain->book().sheets[0].id;
  ASSERT_TRUE(type(*plain, plainData, {80, 20}, "4"));
  EXPECT_EQ(plain->calculationsSkipped, 1u);
  ASSERT_TRUE(runLineEdit(*plain, {true, false, 2, 1}));
  EXPECT_EQ(plain->calculationsAfterLineEdits, 1u);
  expectLikeFullCalculation(*plain, "insert after a value nothing read");
  ASSERT_TRUE(type(*plain, plainData, {0, 0}, "8"));
  EXPECT_EQ(plain->calculationsInKeptModel, 2u);
  expectLikeFullCalculation(*plain, "a value typed after the insert");
  EXPECT_TRUE(alerts.empty());
}

// More formulas than the kept model recalculates at once read the columns an edit moves. A
// column inserted before the cells they read moves each of them to read the same cells, so
// their answers carry over and the kept model takes the edit; a column they read deleted turns
// them all to reference errors, and the kept model recalculates them and what reads them.
// Either way every value is a full calculation's.
TEST_F(CalculationSkip, ColumnEditsUnderManyFormulasCarryTheAnswersThatReadTheSameCells) {
  const std::shared_ptr<TarnellDocument> document = documentOf(dataAndSummaryBook([](Sheet& data, Sheet& summary) {
    for (std::int64_t row = 0; row < 12'000; ++row) {
      const std::string r = std::to_string(row + 1);
      data.setCell(row, 0, typedCell(std::to_string((row * 37) % 101)));
      data.setCell(row, 1, typedCell(std::to_string(row % 9)));
      data.setCell(row, 2, typedCell("=A" + r + "*B" + r));
    }
    data.setCell(0, 4, typedCell("=SUM(A1:B12000)"));
    summary.setCell(0, 0, typedCell("=SUM(Data!C1:C12000)+COLUMN(Data!C1)"));
    summary.setCell(1, 0, typedCell("=SUMPRODUCT(Data!A1:A12000,Data!B1:B12000)"));
  }));
  const struct {
    LineCommand edit;
    bool carried;
  } cases[] = {
      {{false, false, 1, 1}, true},   // before B: every formula reads the cells it read
      {{false, true, 1, 1}, true},    // B itself: 12,000 formulas lose a reference
  };
  for (const auto& test : cases) {
    const std::string what = lineEditName(test.edit);
    const std::uint64_t moved = document->calculationsAfterLineEdits;
    ASSERT_TRUE(runLineEdit(*document, test.edit)) << what;
    EXPECT_EQ(document->calculationsAfterLineEdits, moved + (test.carried ? 1 : 0)) << what;
    expectLikeFullCalculation(*document, what);
    ASSERT_TRUE(document->undo()) << what;
    expectLikeFullCalculation(*document, what + ", undone");
  }
  EXPECT_TRUE(alerts.empty());
}

// Columns deleted under more formulas than the old bound of the kept model: read by single
// references and by ranges, alone and several at once, before or after what reads them, and
// read from another sheet by references, aggregates and error handlers. The kept model
// recalculates every formula the delete turns to "#REF!" and what reads them, and each value,
// after the delete and after it is undone, is a full calculation's.
TEST_F(CalculationSkip, ColumnsDeletedUnderManyFormulasRecalculateInTheKeptModelAsAFullCalculation) {
  constexpr std::int64_t kRows = 10'500;
  const std::string last = std::to_string(kRows);
  const std::shared_ptr<TarnellDocument> document = documentOf(dataAndSummaryBook([&](Sheet& data, Sheet& summary) {
    for (std::int64_t row = 0; row < kRows; ++row) {
      const std::string r = std::to_string(row + 1);
      data.setCell(row, 0, typedCell(std::to_string((row * 37) % 101)));
      data.setCell(row, 1, typedCell(row % 500 == 7 ? "=1/0" : std::to_string(row % 9)));
      data.setCell(row, 2, typedCell("=A" + r + "*B" + r));
      data.setCell(row, 3, typedCell("=IF(C" + r + ">50,ROUND(C" + r + "/7,2),C" + r + "-1)"));
      data.setCell(row, 4, typedCell("=SUM(A" + r + ":C" + r + ")"));
      data.setCell(row, 5, typedCell("=IFERROR(D" + r + ",\"gone\")&\"!\""));
    }
    summary.setCell(0, 0, typedCell("=SUM(Data!C1:C" + last + ")"));
    summary.setCell(1, 0, typedCell("=SUMPRODUCT(Data!A1:A" + last + ",Data!B1:B" + last + ")"));
    summary.setCell(2, 0, typedCell("=COUNTIF(Data!B1:B" + last + ",\">3\")"));
    summary.setCell(3, 0, typedCell("=Data!B5+Data!A5"));
    summary.setCell(4, 0, typedCell("=IFERROR(Data!D9,-1)"));
    summary.setCell(5, 0, typedCell("=ISERROR(Data!C3)"));
    summary.setCell(6, 0, typedCell("=MAX(Data!E1:E" + last + ")"));
    summary.setCell(7, 0, typedCell("=COUNTA(Data!F1:F" + last + ")"));
  }));
  const LineCommand cases[] = {
      {false, true, 1, 1},  // B: read by single references and by ranges, here and from the other sheet
      {false, true, 0, 2},  // A and B together
      {false, true, 2, 1},  // C: the formulas that read B, which D, E and the other sheet read
      {false, true, 3, 2},  // D and E: formulas only the last column and the other sheet read
      {false, true, 5, 1},  // F: the last column, read only by a count from the other sheet
  };
  for (const LineCommand& edit : cases) expectLineEditFollowedAndUndone(*document, edit);
  EXPECT_TRUE(alerts.empty());
}

// Random row and column edits of the plain chains: each one's values are a full calculation's.
TARNELL_HEAVY_TEST_F(CalculationSkip, RandomRowAndColumnEditsMatchAFullCalculation) {
  const std::shared_ptr<TarnellDocument> document = documentOf(lineEditChainBook());
  std::mt19937 random(68);
  const int steps = differentialEdits(24);
  for (int step = 0; step < steps; ++step) {
    const LineCommand edit = randomLineCommand(random);
    const std::string what = "step " + std::to_string(step) + ": " + lineEditName(edit);
    ASSERT_TRUE(runLineEdit(*document, edit)) << what;
    expectLikeFullCalculation(*document, what);
    if (random() % 4 == 0) {
      ASSERT_TRUE(document->undo()) << what;
      expectLikeFullCalculation(*document, what + ", undone");
    }
  }
  EXPECT_GT(document->calculationsAfterLineEdits, 0u);
  EXPECT_TRUE(alerts.empty());
}

// Where the move cannot be followed exactly (a name, a table, SUBTOTAL over hidden rows, merged
// cells, a random number), the workbook is calculated whole, with the same values.
TEST_F(CalculationSkip, RowEditsTheMoveCannotFollowAreCalculatedWhole) {
  struct Case {
    const char* what;
    std::function<void(Workbook&)> add;
  };
  const std::vector<Case> cases = {
      {"a name", [](Workbook& book) {
         book.names = std::vector<DefinedName>{rateName("name-line", "Data!$A$3")};
         book.sheets[0].setCell(0, 10, typedCell("=Rate*2"));
       }},
      {"a table", [](Workbook& book) {
         book.sheets[0].setCell(0, 12, typedCell("Item"));
         book.sheets[0].setCell(0, 13, typedCell("Price"));
         book.sheets[0].setCell(1, 13, typedCell("4"));
         book.sheets[0].tables = std::vector<SpreadsheetTable>{pricesTable("table-line", MergeRange{{0, 12}, {1, 13}})};
       }},
      {"SUBTOTAL", [](Workbook& book) { book.sheets[1].setCell(10, 0, typedCell("=SUBTOTAL(9,Data!A1:A60)")); }},
      {"merged cells", [](Workbook& book) {
         book.sheets[0].merges = std::vector<MergeRange>{MergeRange{{70, 2}, {71, 3}}};
       }},
      {"RAND", [](Workbook& book) { book.sheets[1].setCell(10, 0, typedCell("=RAND()*0+Data!A5")); }},
      // Past 20,000 cells the checks run beside the kept model's recalculation, whose answers
      // must then be dropped.
      {"SUBTOTAL among 20,000 more cells", [](Workbook& book) {
         for (std::int64_t row = 0; row < 20'000; ++row) book.sheets[0].setCell(row, 30, typedCell(std::to_string(row % 7)));
         book.sheets[1].setCell(10, 0, typedCell("=SUBTOTAL(9,Data!A1:A60)"));
       }},
  };
  for (const Case& test : cases) {
    Workbook book = plainChainBook();
    test.add(book);
    const std::shared_ptr<TarnellDocument> document = documentOf(book);
    for (const LineCommand& edit : {LineCommand{true, false, 4, 1}, LineCommand{true, true, 10, 2}}) {
      const std::string what = std::string(test.what) + ", " + lineEditName(edit);
      ASSERT_TRUE(runLineEdit(*document, edit)) << what;
      expectLikeFullCalculation(*document, what);
    }
    EXPECT_EQ(document->calculationsAfterLineEdits, 0u) << test.what;
  }
  EXPECT_TRUE(alerts.empty());
}

// A command run on the first sheet as the window runs it: with the engine's kept model, where
// the rewrite of the formulas may run, and committed.
bool runAsWindowOnFirstSheet(TarnellDocument& document, const char* id, const Selection& selection,
                             nlohmann::json args) {
  CommandContext context;
  context.book = std::make_shared<const Workbook>(document.book());
  context.sheetID = document.book().sheets[0].id;
  context.selection = selection;
  context.areas = {selection};
  context.args = std::move(args);
  context.snapshot = document.engine().prepared() ? &*document.engine().prepared() : nullptr;
  context.keptModel = document.engine().keptModelInUse();
  return commitCommandEffect(document, context.sheetID, CommandRegistry::shared().run(id, context)).ok;
}

// A structure command run as the window runs it.
bool runLineEditAsWindow(TarnellDocument& document, const LineCommand& edit) {
  const Selection selection = edit.rows ? Selection{Address{edit.at, 0}, Address{edit.at + edit.count - 1, 0}}
                                        : Selection{Address{0, edit.at}, Address{0, edit.at + edit.count - 1}};
  const char* id = edit.rows ? (edit.deleting ? "deleteRows:" : "insertRows:")
                             : (edit.deleting ? "deleteColumns:" : "insertColumns:");
  return runAsWindowOnFirstSheet(document, id, selection,
                                 edit.deleting ? nlohmann::json{{"button", edit.rows ? "Delete Rows" : "Delete Columns"}}
                                               : nlohmann::json::object());
}

// The transform export, counting the answers the kept model `use` names gave in place of the
// workbook.
struct KeptTransformCount {
  RequestBytes use;
  int answered = 0;
  char* (*transform)(const std::uint8_t*, std::size_t, const char*) = &tarnell_transform_bytes;
  TransformEngine engine() {
    return TransformEngine{[this](const std::uint8_t* request, std::size_t length, const char* command) {
                             char* reply = transform(request, length, command);
                             const std::string_view text(reply != nullptr ? reply : "");
                             if (RequestBytes(request, request + length) == use && !keptModelFallback(text) &&
                                 text.rfind("{\"error\"", 0) != 0)
                               ++answered;
                             return reply;
                           },
                           &tarnell_calc_free};
  }
};

// Whether both edits made the same workbook (then true) or gave the same refusal; a failure
// otherwise.
bool sameTransformOutcome(const Outcome<Workbook>& whole, const Outcome<Workbook>& fromKept, const std::string& what) {
  EXPECT_EQ(static_cast<bool>(whole), static_cast<bool>(fromKept)) << what;
  if (!whole || !fromKept) {
    if (!whole && !fromKept) {
      EXPECT_EQ(whole.error().message, fromKept.error().message) << what;
    }
    return false;
  }
  EXPECT_TRUE(*whole == *fromKept) << what;
  return true;
}

// A row or column edit rewritten in the kept model gives the very workbook the transform of the
// whole workbook gives (every formula, record and refusal), and takes the kept model along.
TARNELL_HEAVY_TEST_F(CalculationSkip, RowAndColumnEditsRewrittenInTheKeptModelGiveTheWholeTransformsWorkbook) {
  ASSERT_TRUE(engineKeptModelsEnabled());
  struct Case {
    const char* what;
    std::vector<StructureEdit> edits;
    bool inKeptModel;
    std::function<void(Workbook&)> change = nullptr;
  };
  const auto rows = [](std::int64_t at, std::int64_t count, bool deleting) {
    return StructureEdit{true, at, count, deleting};
  };
  const auto columns = [](std::int64_t at, std::int64_t count, bool deleting) {
    return StructureEdit{false, at, count, deleting};
  };
  const std::vector<Case> cases = {
      {"a row inside every range", {rows(9, 1, false)}, true},
      {"rows formulas read", {rows(19, 3, true)}, true},
      {"rows above everything", {rows(0, 2, false)}, true},
      {"the absolute reference's row", {rows(29, 1, true)}, true},
      {"rows below the records", {rows(60, 5, true)}, true},
      {"a column between formulas and their cells", {columns(2, 1, false)}, true},
      {"a column formulas read", {columns(1, 1, true)}, true},
      {"rows in one call", {rows(10, 5, false), rows(3, 2, true), rows(40, 1, false)}, true},
      {"columns in one call", {columns(6, 2, false), columns(0, 1, true)}, true},
      {"a formula with an implied intersection",
       {rows(4, 1, false)},
       false,
       [](Workbook& book) {
         Cell cell = typedCell("=A1:A3*2");
         cell.setFormulaKind(std::string(kOrdinaryFormulaKind));
         book.sheets[1].setCell(20, 0, cell);
       }},
      {"a name", {rows(4, 1, false)}, false,
       [](Workbook& book) {
         book.names = std::vector<DefinedName>{rateName("name-kept", "Data!$A$3")};
         book.sheets[1].setCell(20, 0, typedCell("=Rate*2"));
       }},
      // A sheet that is not there names no cell the edit moves: the kept model follows it.
      {"a reference to a sheet that is not there", {rows(4, 1, false)}, true,
       [](Workbook& book) { book.sheets[1].setCell(20, 0, typedCell("=Nowhere!A1+1")); }},
      // A formula that cannot be read keeps its text, which only the workbook's own transform
      // holds as stored.
      {"a formula that cannot be read", {rows(4, 1, false)}, false,
       [](Workbook& book) { book.sheets[1].setCell(20, 0, typedCell("=SUM({1,2;3})+1")); }},
      {"a hyperlink to a cell", {rows(2, 2, false), rows(30, 1, true)}, true,
       [](Workbook& book) {
         book.sheets[0].hyperlinks = std::vector<CellHyperlink>{CellHyperlink(nlohmann::json{
             {"id", "link-kept"}, {"range", rangeToJSON(MergeRange{{39, 10}, {39, 10}})}, {"location", "Data!C35"}})};
       }},
  };
  for (const Case& test : cases) {
    Workbook book = lineEditChainBook();
    if (test.change) test.change(book);
    const std::shared_ptr<TarnellDocument> document = documentOf(book);
    const std::string data = book.sheets[0].id;
    const Outcome<Workbook> whole = applyRowColumnEdits(book, data, test.edits);
    const std::optional<KeptModelRequest> kept = document->engine().keptModelInUse();
    if (test.inKeptModel) {
      ASSERT_TRUE(kept.has_value()) << test.what;
    }
    KeptTransformCount counted{kept ? keptModelUseRequest(*kept) : RequestBytes{}};
    const Outcome<Workbook> fromKept = applyRowColumnEdits(book, data, test.edits, counted.engine(), kept);
    EXPECT_EQ(counted.answered, test.inKeptModel ? 1 : 0) << test.what;
    if (!sameTransformOutcome(whole, fromKept, test.what)) continue;
    // The commit recalculates the edits in the model the transform moved: the values are a
    // full calculation's.
    const std::uint64_t moved = document->calculationsAfterLineEdits;
    ASSERT_TRUE(document->commitWorkbookEdit(*fromKept, "Edit")) << test.what;
    if (test.inKeptModel) {
      EXPECT_EQ(document->calculationsAfterLineEdits, moved + 1) << test.what;
    }
    expectLikeFullCalculation(*document, test.what);
    ASSERT_TRUE(type(*document, data, {3, 0}, "17")) << test.what;
    expectLikeFullCalculation(*document, std::string(test.what) + ", then typed");
  }
  EXPECT_TRUE(alerts.empty());
}

// Cells inserted, deleted and moved: the rewrite computed on the kept model gives the very
// workbook the whole workbook's gives, refusals included, and leaves the model as it was.
TEST_F(CalculationSkip, CellEditsRewrittenOnTheKeptModelGiveTheWholeTransformsWorkbook) {
  ASSERT_TRUE(engineKeptModelsEnabled());
  const Workbook book = lineEditChainBook();
  const std::string data = book.sheets[0].id;
  const std::string summary = book.sheets[1].id;
  struct Case {
    const char* what;
    CellGeometryEdit edit;
    bool inKeptModel;
  };
  const auto cells = [&](CellGeometryKind kind, MergeRange range) { return CellGeometryEdit{kind, data, range, {}, {}}; };
  const std::vector<Case> cases = {
      {"cells inserted down inside the records", cells(CellGeometryKind::insertDown, {{9, 1}, {12, 1}}), true},
      {"cells deleted up under formulas", cells(CellGeometryKind::deleteUp, {{19, 0}, {21, 2}}), true},
      {"cells inserted right", cells(CellGeometryKind::insertRight, {{4, 2}, {6, 3}}), true},
      {"cells deleted left", cells(CellGeometryKind::deleteLeft, {{45, 6}, {47, 6}}), true},
      // The model answers the refusal; the whole workbook's transform gives it.
      {"cells deleted left under a range's corner", cells(CellGeometryKind::deleteLeft, {{0, 1}, {2, 1}}), false},
      {"cells moved to another sheet",
       CellGeometryEdit{CellGeometryKind::moveCells, data, {{30, 0}, {32, 1}}, summary, Address{20, 3}}, true},
      {"cells moved over formulas",
       CellGeometryEdit{CellGeometryKind::moveCells, data, {{40, 0}, {41, 0}}, data, Address{0, 2}}, true},
      {"cells pushed off the sheet", cells(CellGeometryKind::insertRight, {{0, 0}, {0, 0}}), false},
  };
  Workbook edge = book;
  edge.sheets[0].setCell(0, kMaxColumns - 1, typedCell("edge"));
  for (const Case& test : cases) {
    const Workbook& start = std::string(test.what) == "cells pushed off the sheet" ? edge : book;
    const std::shared_ptr<TarnellDocument> document = documentOf(start);
    const CalculationSnapshot* current = document->engine().prepared() ? &*document->engine().prepared() : nullptr;
    const Outcome<Workbook> whole = applyCellGeometryEdit(test.edit, start, current);
    const std::optional<KeptModelRequest> kept = document->engine().keptModelInUse();
    ASSERT_TRUE(kept.has_value()) << test.what;
    KeptTransformCount counted{keptModelUseRequest(*kept), 0, &tarnell_cell_transform_bytes};
    const Outcome<Workbook> fromKept = applyCellGeometryEdit(test.edit, start, current, counted.engine(), kept);
    EXPECT_EQ(counted.answered, test.inKeptModel ? 1 : 0) << test.what;
    if (!sameTransformOutcome(whole, fromKept, test.what)) continue;
    // The model is as it was: an edit of constants still recalculates in it.
    EXPECT_EQ(document->engine().keptModelInUse().has_value(), true) << test.what;
    const std::uint64_t inKept = document->calculationsInKeptModel;
    ASSERT_TRUE(type(*document, data, {3, 0}, "17")) << test.what;
    EXPECT_EQ(document->calculationsInKeptModel, inKept + 1) << test.what;
    expectLikeFullCalculation(*document, std::string(test.what) + ", then typed");
  }
  EXPECT_TRUE(alerts.empty());
}

// An edit undone puts back formulas the kept model cannot take back from what the edit left:
// here a deletion made "#REF!" of the only reader of an empty row, on another sheet, and an
// insertion pushed a reference off the sheet's end. The workbook is calculated whole, and the
// next edit rewritten in the kept model starts from a model of the restored formulas.
TEST_F(CalculationSkip, AnEditUndoneIsCalculatedWhole) {
  Workbook book = plainChainBook();
  book.sheets[0].setCell(80, 0, typedCell("5"));
  book.sheets[1].setCell(10, 0, typedCell("=Data!A80+1"));
  const std::shared_ptr<TarnellDocument> document = documentOf(book);
  ASSERT_TRUE(runLineEditAsWindow(*document, {true, true, 79, 1}));
  expectLikeFullCalculation(*document, "empty row read from another sheet, deleted");
  const std::uint64_t moved = document->calculationsAfterLineEdits;
  ASSERT_TRUE(document->undo());
  EXPECT_EQ(document->calculationsAfterLineEdits, moved);
  expectLikeFullCalculation(*document, "deletion undone");
  ASSERT_TRUE(runLineEditAsWindow(*document, {true, false, 2, 1}));
  expectLikeFullCalculation(*document, "a row inserted after the undo");
  EXPECT_EQ(document->book().sheets[1].cellAt(10, 0).input, "=Data!A81+1");

  book.sheets[1].setCell(11, 0, typedCell("=Data!A99999+1"));
  const std::shared_ptr<TarnellDocument> edge = documentOf(book);
  ASSERT_TRUE(runLineEditAsWindow(*edge, {true, false, 0, 2}));
  EXPECT_EQ(edge->book().sheets[1].cellAt(11, 0).input, "=#REF!+1");
  ASSERT_TRUE(edge->undo());
  expectLikeFullCalculation(*edge, "a reference pushed off the sheet, undone");
  ASSERT_TRUE(runLineEditAsWindow(*edge, {true, false, 5, 1}));
  EXPECT_EQ(edge->book().sheets[1].cellAt(11, 0).input, "=Data!A100000+1");
  expectLikeFullCalculation(*edge, "a row inserted after that undo");
  EXPECT_TRUE(alerts.empty());
}

// Random row and column edits made as the window makes them (the rewrite in the kept model),
// undone and redone now and then: each one's values are a full calculation's, and each
// workbook is the one the transform of the whole workbook gives.
TEST_F(CalculationSkip, RandomRowAndColumnEditsThroughTheKeptModelMatchTheWholePath) {
  const Workbook start = lineEditChainBook();
  const std::shared_ptr<TarnellDocument> document = documentOf(start);
  const std::shared_ptr<TarnellDocument> whole = documentOf(start);
  std::mt19937 random(6868);
  const int steps = differentialEdits(24);
  for (int step = 0; step < steps; ++step) {
    const LineCommand edit = randomLineCommand(random);
    const std::string what = "step " + std::to_string(step) + ": " + lineEditName(edit);
    ASSERT_TRUE(runLineEditAsWindow(*document, edit)) << what;
    ASSERT_TRUE(runLineEdit(*whole, edit)) << what;
    EXPECT_TRUE(document->book() == whole->book()) << what;
    expectLikeFullCalculation(*document, what);
    ASSERT_NO_FATAL_FAILURE(randomFollowUp(*document, *whole, random, step, what));
  }
  EXPECT_GT(document->calculationsAfterLineEdits, 0u);
  EXPECT_TRUE(alerts.empty());
}

// One cell edit as its dialog gives it: Insert Cells or Delete Cells with a direction, or Move
// Selection to a top-left cell of the same sheet or of "Sum up".
struct CellCommand {
  const char* direction;  // "Shift cells down", "Shift cells up", "Shift cells right", "Shift cells left", "Move"
  MergeRange range;
  std::string destination = {};
  bool toSummary = false;
};

std::string cellEditName(const CellCommand& edit) {
  std::string name = std::string(edit.direction) + " " + cellKey(edit.range.start) + ":" + cellKey(edit.range.end);
  if (!edit.destination.empty()) name += std::string(" to ") + (edit.toSummary ? "Sum up!" : "") + edit.destination;
  return name;
}

// Runs the cell edit as the window does (with the kept model), or, `asWindow` false, without
// the kept model: the whole workbook's transform and calculation.
bool runCellEdit(TarnellDocument& document, const CellCommand& edit, bool asWindow = true) {
  const Selection selection{edit.range.start, edit.range.end};
  const std::string direction = edit.direction;
  const char* id = direction == "Move"                                                  ? "moveSelectedCells:"
                   : direction == "Shift cells up" || direction == "Shift cells left" ? "deleteSelectedCells:"
                                                                                          : "insertSelectedCells:";
  nlohmann::json args{{"button", "Apply"}};
  if (direction == "Move") {
    args["Top-left cell"] = edit.destination;
    if (edit.toSummary) args["Destination worksheet"] = "Sum up";
  } else {
    args["Direction"] = direction;
  }
  return asWindow ? runAsWindowOnFirstSheet(document, id, selection, args)
                  : testcalc::runOnFirstSheet(document, id, selection, args).ok;
}

// The chains with position formulas, INDIRECT summed (alone, or with an operator, it answers an
// array of one cell, which the cell move leaves to the whole calculation).
Workbook cellEditChainBook() {
  Workbook book = lineEditChainBook();
  book.sheets[0].setCell(8, 9, typedCell("=SUM(INDIRECT(\"A\"&J4))"));
  return book;
}

// Cells inserted, deleted and moved within a sheet take the engine's kept model along: the last
// result moves with the cells, only what the move may change is recalculated, and every value
// is a full calculation's after the edit, after typing, and after undo and redo. A move to
// another sheet is calculated whole.
TEST_F(CalculationSkip, CellEditsMoveTheCalculationThroughTheKeptModel) {
  ASSERT_TRUE(engineKeptModelsEnabled());
  struct Case {
    CellCommand edit;
    bool inKeptModel;
  };
  const std::vector<Case> cases = {
      // Under C's references and across the ranges over the records.
      {{"Shift cells down", {{9, 1}, {12, 1}}}, true},
      // Cells formulas read deleted: their references become #REF!, ranges shrink.
      {{"Shift cells up", {{19, 0}, {21, 2}}}, true},
      // Formulas pushed right, ROW and COLUMN among them.
      {{"Shift cells right", {{4, 2}, {6, 9}}}, true},
      // Formulas pulled left over a deleted column of records.
      {{"Shift cells left", {{45, 1}, {47, 1}}}, true},
      // The whole column of formulas that the summaries read pushed down by one.
      {{"Shift cells down", {{0, 2}, {0, 2}}}, true},
      // Formulas pushed up under the ranges' ends, and a range to the sheet's end.
      {{"Shift cells up", {{55, 0}, {57, 0}}}, true},
      // Constants moved over formulas that others read.
      {{"Move", {{40, 0}, {41, 0}}, "C1"}, true},
      // Records and their formulas moved to an empty place.
      {{"Move", {{30, 0}, {32, 4}}, "M5"}, true},
      // Formulas moved under themselves.
      {{"Move", {{10, 2}, {14, 3}}, "C12"}, true},
      {{"Move", {{30, 0}, {32, 1}}, "D20", true}, false},
  };
  const Workbook start = cellEditChainBook();
  for (const Case& test : cases) {
    const std::string what = cellEditName(test.edit);
    const std::shared_ptr<TarnellDocument> document = documentOf(start);
    const std::shared_ptr<TarnellDocument> whole = documentOf(start);
    const std::string data = document->book().sheets[0].id;
    ASSERT_TRUE(runCellEdit(*document, test.edit)) << what;
    ASSERT_TRUE(runCellEdit(*whole, test.edit, false)) << what;
    EXPECT_TRUE(document->book() == whole->book()) << what;
    EXPECT_EQ(document->calculationsAfterCellMoves, test.inKeptModel ? 1u : 0u) << what;
    expectLikeFullCalculation(*document, what);
    // The kept model moved with the workbook: a typed value recalculates in it.
    const std::uint64_t kept = document->calculationsInKeptModel;
    ASSERT_TRUE(type(*document, data, {3, 0}, "77")) << what;
    EXPECT_EQ(document->calculationsInKeptModel, kept + 1) << what;
    expectLikeFullCalculation(*document, what + ", then typed");
    ASSERT_TRUE(document->undo()) << what;
    ASSERT_TRUE(document->undo()) << what;
    expectLikeFullCalculation(*document, what + ", undone");
    EXPECT_TRUE(document->book() == start) << what;
    ASSERT_TRUE(document->redo()) << what;
    expectLikeFullCalculation(*document, what + ", redone");
    EXPECT_TRUE(document->book() == whole->book()) << what;
  }
  EXPECT_TRUE(alerts.empty());
}

// Where the moved model could not stand for the edited workbook (merged cells in the sheet, a
// formula that reads formats, an array), the workbook is calculated whole, with the same values.
TEST_F(CalculationSkip, CellEditsTheKeptModelCannotFollowAreCalculatedWhole) {
  struct Case {
    const char* what;
    std::function<void(Workbook&)> add;
  };
  const std::vector<Case> cases = {
      {"merged cells", [](Workbook& book) {
         book.sheets[0].merges = std::vector<MergeRange>{MergeRange{{70, 2}, {71, 3}}};
       }},
      {"CELL", [](Workbook& book) { book.sheets[1].setCell(10, 0, typedCell("=CELL(\"row\",Data!B40)")); }},
      {"an array", [](Workbook& book) { book.sheets[1].setCell(10, 0, typedCell("=SEQUENCE(2)")); }},
      {"a reference answered", [](Workbook& book) { book.sheets[1].setCell(10, 0, typedCell("=INDIRECT(\"Data!A5\")")); }},
  };
  for (const Case& test : cases) {
    Workbook book = plainChainBook();
    test.add(book);
    const std::shared_ptr<TarnellDocument> document = documentOf(book);
    for (const CellCommand& edit :
         {CellCommand{"Shift cells down", {{4, 1}, {5, 1}}}, CellCommand{"Shift cells up", {{30, 0}, {31, 1}}}}) {
      const std::string what = std::string(test.what) + ", " + cellEditName(edit);
      ASSERT_TRUE(runCellEdit(*document, edit)) << what;
      expectLikeFullCalculation(*document, what);
    }
    EXPECT_EQ(document->calculationsAfterCellMoves, 0u) << test.what;
  }
  EXPECT_TRUE(alerts.empty());
}

// A random cell edit of the chains' area: a direction or a move, a rectangle of up to three by
// three cells and a destination nearby.
CellCommand randomCellCommand(std::mt19937& random) {
  static const char* const kDirections[] = {"Shift cells down", "Shift cells up", "Shift cells right", "Shift cells left",
                                            "Move"};
  CellCommand edit{kDirections[random() % 5], {}};
  const Address start{static_cast<std::int64_t>(random() % 66), static_cast<std::int64_t>(random() % 11)};
  edit.range = MergeRange{start, Address{start.row + static_cast<std::int64_t>(random() % 3),
                                         start.col + static_cast<std::int64_t>(random() % 3)}};
  if (std::string(edit.direction) == "Move")
    edit.destination = cellKey(Address{static_cast<std::int64_t>(random() % 70), static_cast<std::int64_t>(random() % 13)});
  return edit;
}

// Random cell edits made as the window makes them, with undo, redo and typing now and then:
// each workbook is the one the whole workbook's path gives (refusals alike), and each one's
// values are a full calculation's.
TEST_F(CalculationSkip, RandomCellEditsThroughTheKeptModelMatchTheWholePath) {
  const Workbook start = cellEditChainBook();
  const std::shared_ptr<TarnellDocument> document = documentOf(start);
  const std::shared_ptr<TarnellDocument> whole = documentOf(start);
  std::mt19937 random(6869);
  const int steps = differentialEdits(30);
  for (int step = 0; step < steps; ++step) {
    const CellCommand edit = randomCellCommand(random);
    const std::string what = "step " + std::to_string(step) + ": " + cellEditName(edit);
    alerts.clear();
    const bool made = runCellEdit(*document, edit);
    const std::vector<std::string> refusals = alerts;
    alerts.clear();
    ASSERT_EQ(runCellEdit(*whole, edit, false), made) << what;
    EXPECT_EQ(alerts, refusals) << what;
    EXPECT_TRUE(document->book() == whole->book()) << what;
    expectLikeFullCalculation(*document, what);
    if (!made) continue;
    ASSERT_NO_FATAL_FAILURE(randomFollowUp(*document, *whole, random, step, what));
  }
  EXPECT_GT(document->calculationsAfterCellMoves, 0u);
}


// Rows deleted through a spill a typed edit makes (or takes away), or with it whole: the anchor
// spills again over what is left, and the values are a full calculation's, whichever path the
// typed edit's calculation took.
TEST_F(CalculationSkip, RowEditsSeeTheSpillsTypedEditsMakeAndTakeAway) {
  const std::shared_ptr<TarnellDocument> document = documentOf(plainChainBook());
  const std::string data = document->book().sheets[0].id;
  const auto deleteRows = [&](std::int64_t first, std::int64_t last) {
    const Selection rows{Address{first, 0}, Address{last, 0}};
    const CommandContext context =
        headlessCommandContext(*document, data, {rows}, {{"button", "Delete Rows"}}, false);
    return commitCommandEffect(*document, data, CommandRegistry::shared().run("deleteRows:", context));
  };
  struct Step {
    const char* what;
    const char* input;     // typed into J2 first
    std::int64_t first;    // the rows deleted, 0-based
    std::int64_t last;
  };
  const std::vector<Step> steps = {
      {"no array anywhere", nullptr, 2, 3},
      {"inside a spill typed just now", "=SEQUENCE(5)", 3, 4},
      {"across the spill's last row", nullptr, 5, 7},
      {"the whole spill", nullptr, 1, 5},
      {"a spill typed again, then taken away", "=SEQUENCE(5)", 3, 4},
      {"where the spill was", "7", 3, 4},
  };
  for (const Step& step : steps) {
    if (step.input) {
      ASSERT_TRUE(type(*document, data, Address{1, 9}, step.input)) << step.what;
    }
    if (!document->engine().prepared()) document->engine().calculateNow();
    const Workbook before = document->book();
    const CommandCommitResult result = deleteRows(step.first, step.last);
    ASSERT_TRUE(result.ok && result.changed) << step.what << ": " << result.message;
    expectLikeFullCalculation(*document, step.what);
    ASSERT_TRUE(document->undo()) << step.what;
    EXPECT_EQ(document->book(), before) << step.what;
  }
}
}  // namespace
}  // namespace tarnell
