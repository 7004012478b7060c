// Replace All over formulas tells the commit which cells it rewrote: the commit recalculates
// the formulas typed and what reads them in the engine's kept model instead of the whole
// workbook, where the model can take them (plain formulas holding one value, no names or
// tables). Whatever path a replacement takes, the document's values after it, its undo and its
// redo are those of a full calculation of the same workbook.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calculation/KeptModelCalls.h"
#include "document/TarnellDocument.h"
#include "full_calculation_check.h"
#include "input_cell.h"
#include "platform/Alerts.h"

namespace tarnell {
namespace {

using testcalc::expectCommandLikeFullCalculation;
using testcalc::expectLikeFullCalculation;
using testcalc::runOnFirstSheet;

// More rows than an edit the kept model takes cell by cell.
constexpr std::int64_t kReplaceCalculationRows = 1'200;
const std::string kReplaceCalculationLast = std::to_string(kReplaceCalculationRows);

// Data: A numbers, B and C formulas of their own row (C reading B), D texts that read as
// formulas once an equals sign is put before them, E a formula of A. Summary reads the columns
// from another sheet.
Workbook replaceCalculationBook() {
  Workbook book = newWorkbook();
  Sheet& data = book.sheets[0];
  data.name = "Data";
  for (std::int64_t row = 0; row < kReplaceCalculationRows; ++row) {
    const std::string r = std::to_string(row + 1);
    data.setCell(row, 0, typedInputCell(std::to_string((row * 37) % 101)));
    data.setCell(row, 1, typedInputCell("=ROUND(A" + r + "/7,2)"));
    data.setCell(row, 2, typedInputCell("=IF(B" + r + ">5,ROUND(B" + r + "*3,1),B" + r + "-1)"));
    data.setCell(row, 3, typedInputCell("'1+" + std::to_string(row % 9)));
    data.setCell(row, 4, typedInputCell("=A" + r + "*2"));
  }
  Sheet summary = defaultSheet();
  summary.id = "summary";
  summary.name = "Summary";
  summary.setCell(0, 0, typedInputCell("=SUM(Data!B1:B" + kReplaceCalculationLast + ")"));
  summary.setCell(1, 0, typedInputCell("=AVERAGE(Data!C1:C" + kReplaceCalculationLast + ")"));
  summary.setCell(2, 0, typedInputCell("=SUM(Data!D1:D" + kReplaceCalculationLast + ")"));
  summary.setCell(3, 0, typedInputCell("=COUNTIF(Data!E1:E" + kReplaceCalculationLast + ",\">100\")"));
  summary.setCell(4, 0, typedInputCell("=Data!B7+Data!D8"));
  book.sheets.push_back(std::move(summary));
  return book;
}

class ReplaceCalculation : public testcalc::CalculatedDocumentTest {};

TEST_F(ReplaceCalculation, ReplacedFormulasRecalculateInTheKeptModelAndMatchAFullCalculation) {
  ASSERT_TRUE(engineKeptModelsEnabled());
  struct Case {
    const char* what;
    const char* find;
    const char* replacement;
    std::function<void(Workbook&)> change;  // made to the workbook before it opens
    bool kept;                               // recalculated in the kept model (else whole)
  };
  const std::vector<Case> cases = {
      {"a function renamed in two columns", "ROUND(", "ROUNDDOWN(", nullptr, true},
      {"a constant of one column's formulas", "/7,", "/9,", nullptr, true},
      {"formulas turned into texts", "=ROUND(", "ROUND(", nullptr, true},
      {"texts turned into formulas", "'1+", "=1+", nullptr, true},
      {"formulas reading other cells", "=A", "=C", nullptr, true},
      // What the kept model cannot take exactly goes to the whole calculation.
      {"formulas reading themselves", "ROUND(A", "ROUND(B", nullptr, false},
      {"formulas that spill", "=A", "=SEQUENCE(2)+A", nullptr, false},
      {"formulas of random numbers", "=A", "=RAND()*0+A", nullptr, false},
      {"a workbook with a defined name", "ROUND(", "ROUNDDOWN(",
       [](Workbook& book) {
         DefinedName name;
         name.name = "Seven";
         name.formula = "=7";
         book.names = std::vector<DefinedName>{name};
       },
       false},
  };
  for (const Case& test : cases) {
    Workbook book = replaceCalculationBook();
    if (test.change) test.change(book);
    const std::shared_ptr<TarnellDocument> document = documentOf(book);
    expectLikeFullCalculation(*document, std::string(test.what) + ", opened");
    const nlohmann::json args = {{"button", "Replace All"},
                                 {"Find", test.find},
                                 {"Replace with", test.replacement},
                                 {"Look in", "Formulas and values"}};
    std::uint64_t keptSteps = 0;
    expectCommandLikeFullCalculation(*document, book, "showFind:", Selection{}, args, test.kept, test.what, keptSteps);
    // Another replacement goes on from the values this one left.
    const CommandCommitResult typed =
        runOnFirstSheet(*document, "showFind:", Selection{},
                        {{"button", "Replace All"}, {"Find", "'1+3"}, {"Replace with", "'1+30"}, {"Look in", "Formulas and values"}});
    ASSERT_TRUE(typed.ok) << test.what << ": " << typed.message;
    expectLikeFullCalculation(*document, std::string(test.what) + ", then another replacement");
  }
  EXPECT_TRUE(alerts.empty());
}

}  // namespace
}  // namespace tarnell
