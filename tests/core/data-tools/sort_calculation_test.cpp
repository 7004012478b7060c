// A sort reads its keys from the document's calculation and tells the commit which cells'
// contents it changed: the commit then recalculates in the engine's kept model the formulas
// that read them, instead of the whole workbook. Whatever path a sort takes, the document's
// values after it, its undo and its redo are those of a full calculation of the same workbook:
// formulas inside the sorted area that read inside and outside it, readers outside it, hidden
// rows, a header kept in place, formulas that move onto unlike ones.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calculation/EngineCalls.h"
#include "calculation/KeptModelCalls.h"
#include "data-tools/CellChangeSet.h"
#include "data-tools/SortRecords.h"
#include "document/TarnellDocument.h"
#include "full_calculation_check.h"
#include "input_cell.h"
#include "platform/Alerts.h"

namespace tarnell {
namespace {

using testcalc::expectCommandLikeFullCalculation;
using testcalc::expectLikeFullCalculation;

// Enough records that a sort changes more cells than an edit the kept model takes one by one.
constexpr std::int64_t kSortCalculationRows = 600;
const std::string kSortCalculationLast = std::to_string(kSortCalculationRows + 1);

// Data: a header, then the records (A a number key with repeats, B a text key, C and D formulas
// of their own record, E the record above, F an absolute range over the records, G the
// record's position) and below them rows that read into the records. Summary reads the
// records from another sheet.
Workbook sortCalculationBook() {
  Workbook book = newWorkbook();
  Sheet& data = book.sheets[0];
  data.name = "Data";
  const std::vector<std::string> header = {"Key", "Name", "Twice", "Plus", "Above", "Share", "Where"};
  for (std::size_t c = 0; c < header.size(); ++c) data.setCell(0, std::int64_t(c), typedInputCell(header[c]));
  for (std::int64_t row = 1; row <= kSortCalculationRows; ++row) {
    const std::string r = std::to_string(row + 1);
    data.setCell(row, 0, typedInputCell(std::to_string((row * 37) % 23)));
    data.setCell(row, 1, typedInputCell("item" + std::to_string((row * 11) % 17)));
    data.setCell(row, 2, typedInputCell("=A" + r + "*2"));
    data.setCell(row, 3, typedInputCell("=C" + r + "+$A$2+LEN(B" + r + ")"));
    data.setCell(row, 4, typedInputCell("=A" + std::to_string(row) + "&\"/\"&B" + r));
    data.setCell(row, 5, typedInputCell("=A" + r + "/SUM($A$2:$A$" + kSortCalculationLast + ")"));
    data.setCell(row, 6, typedInputCell("=MATCH(A" + r + ",$A$2:$A$" + kSortCalculationLast + ",0)"));
  }
  const std::int64_t below = kSortCalculationRows + 2;
  data.setCell(below, 0, typedInputCell("=A5+A6"));
  data.setCell(below, 1, typedInputCell("=INDEX(B2:B" + kSortCalculationLast + ",3)"));
  data.setCell(below, 2,
               typedInputCell("=SUMPRODUCT(A2:A" + kSortCalculationLast + ",C2:C" + kSortCalculationLast + ")"));
  Sheet summary = defaultSheet();
  summary.id = "summary";
  summary.name = "Summary";
  summary.setCell(0, 0, typedInputCell("=SUM(Data!D2:D" + kSortCalculationLast + ")"));
  summary.setCell(1, 0, typedInputCell("=Data!C7"));
  summary.setCell(2, 0, typedInputCell("=VLOOKUP(\"item3\",Data!B2:C" + kSortCalculationLast + ",2,FALSE)"));
  summary.setCell(3, 0, typedInputCell("=COUNTIF(Data!E2:E" + kSortCalculationLast + ",\"1*\")"));
  summary.setCell(4, 0, typedInputCell("=SUBTOTAL(9,Data!A2:A" + kSortCalculationLast + ")"));
  book.sheets.push_back(std::move(summary));
  return book;
}

class SortCalculation : public testcalc::CalculatedDocumentTest {};

const Selection kSortCalculationRecords{Address{1, 0}, Address{kSortCalculationRows, 0}};

// One sort of a table of cases: the command with its selection and answers, a change made to
// the workbook before it opens, whether the kept model recalculates it (else the whole
// workbook), and whether, run through the window, it carries answers with their records.
struct SortCalculationCase {
  const char* what;
  const char* id;
  Selection selection;
  nlohmann::json args;
  std::function<void(Workbook&)> change;
  bool kept;
  bool carries = false;
};

TEST_F(SortCalculation, SortsRecalculateTheirReadersInTheKeptModelAndMatchAFullCalculation) {
  ASSERT_TRUE(engineKeptModelsEnabled());
  using Case = SortCalculationCase;
  const nlohmann::json byKey = {{"button", "Apply"}, {"Sort by", {"A", "Ascending"}}};
  const std::vector<Case> cases = {
      {"ascending by the number key", "showAdvancedSort:", kSortCalculationRecords, byKey, nullptr, true},
      {"descending by the text key, then the number", "showAdvancedSort:", kSortCalculationRecords,
       {{"button", "Apply"}, {"Sort by", {"B", "Descending"}}, {"Then by", {"A", "Ascending"}}}, nullptr, true},
      {"by a formula's value", "showAdvancedSort:", kSortCalculationRecords,
       {{"button", "Apply"}, {"Sort by", {"D", "Descending"}}}, nullptr, true},
      {"the header kept in place (a single cell)", "sortDescending:", Selection{Address{0, 0}, Address{0, 0}},
       nlohmann::json::object(),
       [](Workbook& book) {
         for (std::int64_t col = 0; col < 3; ++col)
           book.sheets[0].cells.erase(Address{kSortCalculationRows + 2, col});
       },
       true},
      {"part of the records", "showAdvancedSort:", Selection{Address{10, 0}, Address{25, 0}}, byKey, nullptr, true},
      // A formula that moves onto a constant, or onto a formula that reads otherwise, is stored
      // in the kept model with its readers found again.
      {"a formula among constants", "showAdvancedSort:", kSortCalculationRecords, byKey,
       [](Workbook& book) { book.sheets[0].setCell(8, 1, typedInputCell("=\"item\"&A9")); }, true},
      {"a formula unlike its column's", "showAdvancedSort:", kSortCalculationRecords, byKey,
       [](Workbook& book) { book.sheets[0].setCell(8, 2, typedInputCell("=A9*3+D10")); }, true},
      {"rows hidden among the records", "showAdvancedSort:", kSortCalculationRecords, byKey,
       [](Workbook& book) { book.sheets[0].hiddenRows = std::vector<std::int64_t>{3, 4, 17}; }, false},
  };
  for (const Case& test : cases) {
    Workbook book = sortCalculationBook();
    if (test.change) test.change(book);
    const std::shared_ptr<TarnellDocument> document = documentOf(book);
    expectLikeFullCalculation(*document, std::string(test.what) + ", opened");
    std::uint64_t keptSteps = 0;
    expectCommandLikeFullCalculation(*document, book, test.id, test.selection, test.args, test.kept, test.what,
                                     keptSteps);
    EXPECT_EQ(keptSteps, test.kept ? 3u : 0u) << test.what;
  }
  EXPECT_TRUE(alerts.empty());
}

// The records with two more formulas of their own record (H a chain through C, I a text), so
// that a sort through the window, whose context names the engine's kept model, lets the model
// carry their answers and C's along with the records.
Workbook sortCarryBook() {
  Workbook book = sortCalculationBook();
  Sheet& data = book.sheets[0];
  data.setCell(0, 7, typedInputCell("Chain"));
  data.setCell(0, 8, typedInputCell("Label"));
  for (std::int64_t row = 1; row <= kSortCalculationRows; ++row) {
    const std::string r = std::to_string(row + 1);
    data.setCell(row, 7, typedInputCell("=C" + r + "+LEN(B" + r + ")"));
    data.setCell(row, 8, typedInputCell("=IF(A" + r + ">10,\"big \"&B" + r + ",B" + r + "&\"!\")"));
  }
  return book;
}

// A sort run as the window runs it carries the answers of the formulas that read only their own
// record (C, H and I) and recalculates the rest: those reading other records (E), fixed ranges
// (D, F, G), the rows below and the other sheet's aggregates and lookups. The values after it,
// its undo and its redo are a full calculation's, cell for cell.
TEST_F(SortCalculation, SortsThroughTheWindowCarryTheAnswersOfFormulasOfTheirOwnRecord) {
  ASSERT_TRUE(engineKeptModelsEnabled());
  using Case = SortCalculationCase;
  const nlohmann::json byKey = {{"button", "Apply"}, {"Sort by", {"A", "Ascending"}}};
  const std::vector<Case> cases = {
      {"ascending by the number key", "showAdvancedSort:", kSortCalculationRecords, byKey, nullptr, true, true},
      {"descending by the text key, then the number", "showAdvancedSort:", kSortCalculationRecords,
       {{"button", "Apply"}, {"Sort by", {"B", "Descending"}}, {"Then by", {"A", "Ascending"}}}, nullptr, true, true},
      {"by a formula's value", "showAdvancedSort:", kSortCalculationRecords,
       {{"button", "Apply"}, {"Sort by", {"H", "Descending"}}}, nullptr, true, true},
      {"the header kept in place (a single cell)", "sortAscending:", Selection{Address{0, 1}, Address{0, 1}},
       nlohmann::json::object(),
       [](Workbook& book) {
         for (std::int64_t col = 0; col < 3; ++col)
           book.sheets[0].cells.erase(Address{kSortCalculationRows + 2, col});
       },
       true, true},
      {"part of the records", "showAdvancedSort:", Selection{Address{10, 0}, Address{25, 0}}, byKey, nullptr, true,
       true},
      // A record whose cells differ from their column's moves its formulas as edits: the model
      // stores them and recalculates, carrying nothing.
      {"a formula unlike its column's", "showAdvancedSort:", kSortCalculationRecords, byKey,
       [](Workbook& book) { book.sheets[0].setCell(8, 7, typedInputCell("=A9*3+D10")); }, true, false},
      {"rows hidden among the records", "showAdvancedSort:", kSortCalculationRecords, byKey,
       [](Workbook& book) { book.sheets[0].hiddenRows = std::vector<std::int64_t>{3, 4, 17}; }, false, false},
  };
  for (const Case& test : cases) {
    Workbook book = sortCarryBook();
    if (test.change) test.change(book);
    const std::shared_ptr<TarnellDocument> document = documentOf(book);
    expectLikeFullCalculation(*document, std::string(test.what) + ", opened");
    ASSERT_TRUE(document->engine().keptModelInUse()) << test.what;
    std::uint64_t keptSteps = 0;
    const std::uint64_t carriedBefore = document->engine().answersCarried;
    expectCommandLikeFullCalculation(*document, book, test.id, test.selection, test.args, test.kept, test.what,
                                     keptSteps, true);
    EXPECT_EQ(keptSteps, test.kept ? 3u : 0u) << test.what;
    const std::uint64_t carried = document->engine().answersCarried - carriedBefore;
    if (test.carries) {
      // C, H and I of most moved records; never more than three a record.
      EXPECT_GT(carried, 30u) << test.what;
      EXPECT_LE(carried, 3u * kSortCalculationRows) << test.what;
    } else {
      EXPECT_EQ(carried, 0u) << test.what;
    }
  }
  EXPECT_TRUE(alerts.empty());
}

// The keys and array members the command reads from the document's results give the same
// sorted workbook, or the same refusal, as the sort's own calculation of the workbook.
TEST_F(SortCalculation, KnownResultsSortAsTheSortsOwnCalculation) {
  struct Case {
    const char* what;
    std::function<void(Workbook&)> change;
    std::vector<SortLevel> levels;
    const char* refusal = nullptr;
  };
  const std::vector<Case> cases = {
      {"by a number and a text", nullptr, {{0, true}, {1, false}}},
      {"by a formula's value", nullptr, {{5, false}}},
      // The record sorted first brings a constant onto the array's second cell: refused.
      {"an array spilling into the records",
       [](Workbook& book) {
         book.sheets[0].setCell(0, 8, typedInputCell("=SEQUENCE(5)"));
         book.sheets[0].setCell(19, 0, typedInputCell("-1"));
         book.sheets[0].setCell(19, 8, typedInputCell("7"));
       },
       {{0, true}},
       kChangeSetSpill},
      {"an array beside the records",
       [](Workbook& book) { book.sheets[0].setCell(50, 8, typedInputCell("=SEQUENCE(5)")); }, {{0, true}}},
  };
  for (const Case& test : cases) {
    Workbook book = sortCalculationBook();
    if (test.change) test.change(book);
    const Outcome<CalculationSnapshot> results = runCalculationEngine(book);
    ASSERT_TRUE(results) << test.what;
    const std::string sheetID = book.sheets[0].id;
    const RecordRange range{1, 0, kSortCalculationRows, test.change ? 8 : 6};
    const std::shared_ptr<const KnownSortResults> known =
        readKnownSortResults(book, sheetID, &*results, range, test.levels);
    ASSERT_NE(known, nullptr) << test.what;
    const Outcome<Workbook> fromKnown = sortWorksheetRows(sheetID, range, test.levels, book, known);
    const Outcome<Workbook> calculated = sortWorksheetRows(sheetID, range, test.levels, book);
    ASSERT_EQ(bool(fromKnown), bool(calculated)) << test.what;
    ASSERT_EQ(bool(calculated), test.refusal == nullptr) << test.what;
    if (calculated) {
      EXPECT_EQ(*fromKnown, *calculated) << test.what;
    } else {
      EXPECT_EQ(fromKnown.error().message, calculated.error().message) << test.what;
    }
  }
  // Values read from another workbook than the one sorted are not used: the sort calculates.
  Workbook book = sortCalculationBook();
  const Outcome<CalculationSnapshot> results = runCalculationEngine(book);
  ASSERT_TRUE(results);
  const std::string sheetID = book.sheets[0].id;
  const RecordRange range{1, 0, kSortCalculationRows, 6};
  const std::shared_ptr<const KnownSortResults> known = readKnownSortResults(book, sheetID, &*results, range, {{0, true}});
  ASSERT_NE(known, nullptr);
  Workbook edited = book;
  edited.sheets[0].setCell(1, 0, typedInputCell("-5"));
  const Outcome<Workbook> sorted = sortWorksheetRows(sheetID, range, {{0, true}}, edited, known);
  ASSERT_TRUE(sorted);
  EXPECT_EQ(sorted->sheets[0].cells.find(Address{1, 0})->input, "-5");
  // A sort asks no entry rule, so the known results serve a sheet with validation rules too.
  Workbook validated = book;
  ValidationRule rule;
  validated.sheets[0].validations = std::vector<ValidationRule>{rule};
  EXPECT_NE(readKnownSortResults(validated, sheetID, &*results, range, {{0, true}}), nullptr);
}

// The command reads no array members where the engine keeps a model of the results: it keeps
// one only for results without arrays beyond single cells, so there are none to find.
TEST_F(SortCalculation, AKeptModelStandsOnlyForResultsWithoutArrayMembers) {
  ASSERT_TRUE(engineKeptModelsEnabled());
  const RecordRange range{1, 0, kSortCalculationRows, 8};
  for (const bool spilling : {false, true}) {
    Workbook book = sortCalculationBook();
    if (spilling) book.sheets[0].setCell(50, 8, typedInputCell("=SEQUENCE(5)"));
    const std::shared_ptr<TarnellDocument> document = documentOf(book);
    ASSERT_TRUE(document->engine().prepared()) << spilling;
    EXPECT_EQ(document->engine().keptModelInUse().has_value(), !spilling);
    const std::shared_ptr<const KnownSortResults> scanned = readKnownSortResults(
        document->book(), document->book().sheets[0].id, &*document->engine().prepared(), range, {{0, true}});
    ASSERT_NE(scanned, nullptr) << spilling;
    EXPECT_EQ(scanned->members.cells.empty(), !spilling) << spilling;
  }
}

}  // namespace
}  // namespace tarnell
