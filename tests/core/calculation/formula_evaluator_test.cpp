// The application's own evaluator: cell reading, cycles and depth, names, ranges, the file's
// value as fallback, and its 24 functions against the engine itself.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "calculation/FormulaEngine.h"
#include "editing/CellEntry.h"
#include "calculation/StoredCellValue.h"
#include "calculation_test_support.h"
#include "model/Address.h"
#include "platform/TaskQueues.h"
#include "probe_runner.h"

namespace tarnell {
namespace {

using namespace testing_support;

Value num(double v) { return Value::number(v); }
Value txt(std::string v) { return Value::text(std::move(v)); }
Value err(std::string v) { return Value::error(std::move(v)); }
Value flag(bool v) { return Value::boolean(v); }

// The id is copied from the name before the name is moved away, so these two lines must keep their
// order. A missing sheet makes the name valid for the whole workbook.
DefinedName definedName(std::string name, std::string formula, std::optional<std::string> sheet) {
  DefinedName defined;
  defined.id = name;
  defined.name = std::move(name);
  defined.formula = std::move(formula);
  defined.sheetID = std::move(sheet);
  return defined;
}

// A workbook held by the test, read by the engine afresh on every call.
struct EvaluatorBook {
  Workbook book;
  // The callback holds this, so an EvaluatorBook must stay where it was built; moving or copying
  // it would leave the engine reading the old object.
  FormulaEngine engine{[this] { return book; }};

  EvaluatorBook() { book.sheets.push_back(sheetNamed("Sheet1", "s1")); }
  Sheet& sheet(std::size_t i = 0) { return book.sheets.at(i); }
  // This writes the cell straight into the sheet without telling the engine, so a value that was
  // already read stays memoised until the engine is invalidated. The key must be a valid address,
  // because the parse result is dereferenced unchecked.
  void put(const std::string& key, const std::string& input, std::size_t sheetIndex = 0) {
    sheet(sheetIndex).cells.set(*parseAddress(key), inputCell(input));
  }
  Value at(const std::string& key, std::size_t sheetIndex = 0) {
    return engine.cellValue(sheet(sheetIndex).id, *parseAddress(key));
  }
  // The value of a formula placed in an otherwise unused cell.
  Value formula(const std::string& text) {
    // The cell is reused for every formula, so the memoised value of the previous one has to be
    // dropped before reading. Formulas given here should not read Z100 themselves, or they would
    // refer to their own cell.
    put("Z100", text);
    engine.invalidate(true);
    return at("Z100");
  }
};

TEST(FormulaEvaluator, ReadsLiteralsOperatorsAndErrors) {
  EvaluatorBook b;
  b.put("A1", "'0123");
  b.put("A2", " 12 ");
  b.put("A3", "true");
  b.put("A4", "1e5");
  b.put("A5", "'2");
  b.put("A6", "10");
  b.put("A7", "b");
  EXPECT_EQ(b.at("A1"), txt("0123"));
  EXPECT_EQ(b.at("A2"), num(12));
  EXPECT_EQ(b.at("A3"), flag(true));
  EXPECT_EQ(b.at("A4"), num(100000));
  // Read directly, an empty cell is blank, but a formula that refers to it gives 0.
  EXPECT_EQ(b.at("B9"), Value::blank());
  EXPECT_EQ(b.formula("=B9"), num(0));
  // Some of these turn on precedence and ordering. In 2<A5&"0" the & is applied first and gives
  // the text "20", and a number sorts below any text, so the result is TRUE. The text in A5 still
  // counts as 2 in A5*3. A1:Z5000 covers 26 × 5000 = 130,000 cells, Z100 among them, and the
  // expected answer is #LIMIT!, not #CYCLE!.
  const std::vector<std::pair<std::string, Value>> cases = {
      {"=1/0", err("#DIV/0!")},
      {"=10^400", err("#NUM!")},
      {"=1+\"x\"", err("#VALUE!")},
      {"=A5*3", num(6)},
      {"=TRUE+1", num(2)},
      {"=\"abc\"=\"ABC\"", flag(true)},
      {"=2<A5&\"0\"", flag(true)},
      {"=A7>\"A\"", flag(true)},
      {"=A1:B2", err("#VALUE!")},
      {"=SUM(A1:Z5000)", err("#LIMIT!")},
      {"=Sheet9!A1", err("#REF!")},
      {"=-\"x\"", err("#VALUE!")},
      {"=1&TRUE", txt("1TRUE")},
  };
  for (const auto& [formula, expected] : cases) EXPECT_EQ(b.formula(formula), expected) << formula;
}

TEST(FormulaEvaluator, CyclesAreSeenByTheCellThatClosesThemAndMemoised) {
  EvaluatorBook b;
  b.put("A1", "=B1");
  b.put("B1", "=A1");
  // Reading A1 evaluates B1, which asks for A1 while A1 is still on the stack. B1 gets the error
  // there and A1 takes it over, so both are memoised with it.
  EXPECT_EQ(b.at("A1"), err("#CYCLE!"));
  const CellKey a1{"s1", {0, 0}}, b1{"s1", {0, 1}};
  // Presence is checked first because operator[] on the cache would otherwise add a default entry
  // for a missing key.
  ASSERT_TRUE(b.engine.cache.count(a1));
  ASSERT_TRUE(b.engine.cache.count(b1));
  EXPECT_EQ(b.engine.cache[b1], err("#CYCLE!"));
  EXPECT_TRUE(b.engine.stack.empty());
  // The dependency record runs both ways.
  EXPECT_TRUE(b.engine.dependencies[a1].count(b1));
  EXPECT_TRUE(b.engine.dependents[b1].count(a1));
}

TEST(FormulaEvaluator, NestingStopsAtTwoHundredFiftySixFormulas) {
  // A chain of n formulas A1 = A2+1, ..., each reading the next, ends in a constant.
  const auto chain = [](int formulas) {
    // The book is built on the heap and returned by pointer, so its engine's callback keeps
    // pointing at the right object.
    auto b = std::make_unique<EvaluatorBook>();
    for (int i = 1; i <= formulas; ++i) b->put("A" + std::to_string(i), "=A" + std::to_string(i + 1) + "+1");
    b->put("A" + std::to_string(formulas + 1), "0");
    return b;
  };
  auto ok = chain(255);
  // With 255 formulas A1 to A255 add one each to the 0 in A256, which gives 255. One more formula
  // moves the constant to A257, and the error from the deepest level comes up through every +1 to
  // A1.
  EXPECT_EQ(ok->at("A1"), num(255));
  auto deep = chain(256);
  EXPECT_EQ(deep->at("A1"), err("#DEPTH!"));
  EXPECT_TRUE(deep->engine.stack.empty());
}

TEST(FormulaEvaluator, LongFormulasAreRefused) {
  EvaluatorBook b;
  // The text starts with 2 characters and grows by 2, so the loop ends at exactly 16,384, and that
  // length is already refused.
  std::string longFormula = "=1";
  while (longFormula.size() < 16'384) longFormula += "+1";
  EXPECT_EQ(b.formula(longFormula), err("#LIMIT!"));
  EXPECT_TRUE(b.engine.stack.empty());
}

TEST(FormulaEvaluator, NamesResolveWithSheetScopeFirstAndStopOnRecursion) {
  EvaluatorBook b;
  b.book.sheets.push_back(sheetNamed("Other", "s2"));
  b.put("A1", "5");
  b.put("A2", "7");
  // This 100 gives wrong lookups away: Block must read 5 from the first sheet, and Other!A1 must
  // give #REF! once its sheet is read-only although the cell has a value.
  b.put("A1", "100", 1);
  b.book.names = std::vector<DefinedName>{
      definedName("Rate", "=1", std::nullopt),
      definedName("Rate", "=2", std::string("s2")),
      definedName("Loop", "=Loop+1", std::nullopt),
      definedName("Block", "=A1:A2", std::nullopt),
  };
  EXPECT_EQ(b.formula("=Rate"), num(1));
  b.put("B1", "=rate", 1);
  // The same name gives 2 here because the definition bound to this sheet goes before the
  // workbook-wide one, and the lower-case spelling still finds it.
  EXPECT_EQ(b.at("B1", 1), num(2));
  EXPECT_EQ(b.formula("=Loop"), err("#NAME?"));
  // Where a single value is wanted, the range behind the name yields its first cell, 5; inside SUM
  // the whole range counts, 5 + 7 = 12.
  EXPECT_EQ(b.formula("=Block"), num(5));
  EXPECT_EQ(b.formula("=SUM(Block)"), num(12));
  EXPECT_EQ(b.formula("=Missing"), err("#NAME?"));
  // Names being resolved are tracked to stop Loop from calling itself forever. An entry left
  // behind would make a later use of that name look recursive.
  EXPECT_TRUE(b.engine.resolvingNames.empty());
  // A read-only sheet cannot be reached by name.
  b.sheet(1).readOnlyReason = "kept";
  EXPECT_EQ(b.formula("=Other!A1"), err("#REF!"));
}

TEST(FormulaEvaluator, FallsBackToTheFilesValueOrRecalc) {
  struct Case {
    std::optional<std::string> cached, type;
    bool changed;
    Value expected;
  };
  // FOO is not a function the evaluator knows, so the answer has to come from the file. The stored
  // type decides how the text is read: none as a number, "b" with 1 as TRUE, "e" as an error code,
  // "str" as text. Once the workbook is marked as changed, the stored 7 is no longer used and
  // #RECALC! appears. With nothing stored, the evaluator's own #NAME? stands.
  const std::vector<Case> cases = {
      {"7", std::nullopt, false, num(7)},
      {"7", std::nullopt, true, err("#RECALC!")},
      {std::nullopt, std::nullopt, false, err("#NAME?")},
      {"1", "b", false, flag(true)},
      {"#N/A", "e", false, err("#N/A")},
      {"hi", "str", false, txt("hi")},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh book, so neither the changed mark nor a memoised A1 carries over to
    // the next.
    EvaluatorBook b;
    Cell cell = inputCell("=FOO(1)");
    if (c.cached) cell.cachedValue = *c.cached;
    if (c.type) cell.setCachedType(*c.type);
    b.sheet().cells.set({0, 0}, cell);
    if (c.changed) b.book.calculationChanged = true;
    EXPECT_EQ(b.at("A1"), c.expected) << c.cached.value_or("-");
  }
  // An answer the engine would give otherwise falls back the same way.
  EvaluatorBook b;
  // VLOOKUP without its fourth argument is left to the file by the evaluator, so the stored 42 is
  // the result even though the table it points to is empty.
  Cell cell = inputCell("=VLOOKUP(1,B1:C3,2)");
  cell.cachedValue = "42";
  b.sheet().cells.set({0, 0}, cell);
  EXPECT_EQ(b.at("A1"), num(42));
}

// A calculation that never finishes: its queue keeps the task, its poster never posts.
class HeldQueue : public SerialQueue {
 public:
  void async(QueueTask task) override { held.push_back(std::move(task)); }
  const std::string& label() const override { return label_; }
  std::vector<QueueTask> held;

 private:
  std::string label_ = "held";
};
class SilentPoster : public MainThreadPoster {
 public:
  void post(QueueTask) override {}
  void postAfter(std::chrono::milliseconds, QueueTask) override {}
};

TEST(FormulaEvaluator, ThePendingPlaceholderIsNeverAValue) {
  // While a calculation runs on a large workbook, the grid shows "Calculating…" for a formula
  // without a value in the file; every other reader gets the value computed here, or the file's.
  Workbook book;
  book.sheets.push_back(sheetNamed("Sheet1", "s1"));
  Sheet& sheet = book.sheets.front();
  // These fill A1001 to A6001 with 1 to make the workbook large enough for the placeholder, and
  // they also supply the cells summed by A1.
  for (int i = 0; i < 5001; ++i) sheet.cells.set({1000 + i, 0}, inputCell("1"));
  sheet.cells.set({0, 0}, inputCell("=SUM(A1001:A1003)"));
  sheet.cells.set({1, 0}, inputCell("=A1*2"));
  Cell cached = inputCell("=NOTLOCAL(1)");
  sheet.cells.set({2, 0}, cached);
  FormulaEngine::Services services;
  services.mainThread = std::make_shared<SilentPoster>();
  // The queue stores the task without running it and the poster discards what it is given, so the
  // calculation stays pending for the whole test.
  services.makeQueue = [] { return std::make_unique<HeldQueue>(); };
  FormulaEngine engine([&book] { return book; }, services);
  engine.scheduleCalculation(book, nullptr);
  ASSERT_TRUE(engine.nativePending());
  const Cell a1 = sheet.cellAt(0, 0);
  // The placeholder is asserted first, because the reads below prove something only while the grid
  // is really showing it.
  ASSERT_EQ(storedCellValue(engine, book, "s1", 0, 0, a1), Value::text(kCalculatingText));
  EXPECT_EQ(engine.cellValue("s1", {0, 0}), Value::number(3));
  // A2 doubles A1, so 6 shows that a formula reading another formula also gets the computed 3 and
  // not the placeholder text.
  EXPECT_EQ(engine.cellValue("s1", {1, 0}), Value::number(6));
  EXPECT_EQ(engine.cellValue("s1", {2, 0}), Value::error("#NAME?"));
}

TEST(FormulaEvaluatorFunctions, AnswerAsTheEngineOrLeaveItToTheFile) {
  EvaluatorBook b;
  for (const auto& [key, input] : std::vector<std::pair<std::string, std::string>>{
           {"A1", "1"}, {"A2", "'2"}, {"A3", "TRUE"}, {"B1", "10"}, {"B2", "abc"}, {"B3", "FALSE"},
           {"C1", "'"}, {"C2", "0"}, {"C3", "x"}}) {
    b.put(key, input);
  }
  // This code marks a call that the evaluator declines to answer. The formulas here have no stored
  // value, so the marker itself comes through; with one, the file's value would take its place.
  const std::string u = "#UNSUPPORTED!";
  // Arguments written directly are converted while those from a range are not: SUM(1,"2",TRUE) is
  // 4, but SUM(A1:A3) over 1, the text "2" and TRUE is 1. A criterion matches loosely, so
  // COUNTIF(A1:A3,2) finds the text "2", whereas XLOOKUP(2,...) distinguishes the types and gives
  // #N/A. Comparisons such as ">1" count numbers only. Halves round away from zero, -2.5 to -3,
  // and 1.005 must give 1.01 although its binary value lies just below the half. A VLOOKUP column
  // of 2.9 is cut to 2.
  const std::vector<std::pair<std::string, Value>> cases = {
      {"=SUM(1,\"2\",TRUE)", num(4)},
      {"=SUM(A1:A3)", num(1)},
      {"=SUM(\"x\")", err(u)},
      {"=TRIM(\"  a  b\tc \")", txt("a b\tc")},
      {"=TRIM(\"x\ny\")", txt("x\ny")},
      {"=COUNT(1,\"2\",TRUE,\"x\")", num(3)},
      {"=COUNT(1/0,1)", num(1)},
      {"=COUNTA(1/0,1)", num(2)},
      {"=AVERAGE()", err(u)},
      {"=AVERAGE(B2)", err("#DIV/0!")},
      {"=MIN()", num(0)},
      {"=AND()", err(u)},
      {"=AND(1,\"TRUE\")", flag(true)},
      {"=AND(\"x\")", err("#VALUE!")},
      {"=AND(B1:B2)", flag(true)},
      {"=AND(B1:B3)", flag(false)},
      {"=OR(B2)", err("#VALUE!")},
      {"=NOT(A2)", err("#VALUE!")},
      {"=IF(\"x\",1,2)", err("#VALUE!")},
      {"=IF(\"true\",1,2)", num(1)},
      {"=IF(B4,1,2)", num(2)},
      {"=IF(TRUE,B9)", num(0)},
      {"=IF(0,1)", flag(false)},
      {"=IFERROR(1/0,5)", num(5)},
      {"=ROUND(2.5)", err(u)},
      {"=ROUND(2.5,0)", num(3)},
      {"=ROUND(-2.5,0)", num(-3)},
      {"=ROUND(1.005,2)", num(1.01)},
      {"=ROUND(1234,-2)", num(1200)},
      {"=SQRT(-1)", err("#NUM!")},
      {"=ABS(TRUE)", num(1)},
      {"=CONCAT(A1:A3)", txt("12TRUE")},
      {"=CONCAT(1E+20)", err(u)},
      {"=CONCATENATE(A1:A3)", err(u)},
      {"=LEN(\"\xF0\x9F\x98\x80\")", num(1)},
      {"=LEN(A1:A2)", err(u)},
      {"=UPPER(\"stra\xC3\x9F\x65\")", txt("STRASSE")},
      {"=LOWER(\"AbC\")", txt("abc")},
      {"=COUNTIF(A1:A3,2)", num(1)},
      {"=COUNTIF(A1:A3,\"2\")", num(1)},
      {"=COUNTIF(A1:A3,\">1\")", num(0)},
      {"=COUNTIF(A1:A3,TRUE)", num(1)},
      {"=COUNTIF(A1:A3,\"true\")", num(1)},
      {"=COUNTIF(B1:B5,\"\")", num(2)},
      {"=COUNTIF(B1:B5,\"=\")", num(2)},
      {"=COUNTIF(B1:B5,\"<>\")", num(3)},
      {"=COUNTIF(B1:B5,C1)", num(2)},
      {"=COUNTIF(C1:C3,0)", num(1)},
      {"=COUNTIF(A1:A3,\"a*\")", err(u)},
      {"=COUNTIF(A1:A3)", err(u)},
      {"=SUMIF(A1:A3,\">0\")", num(1)},
      {"=SUMIF(A1:A3,\"<>5\")", num(1)},
      {"=SUMIF(A1:A3,1,B1:B3)", num(10)},
      {"=SUMIF(A1:A3,1,C1:C3)", num(0)},
      {"=SUMIF(A1:A3,1,B1:B4)", err(u)},
      {"=XLOOKUP(1,A1:A3,B1:B3)", num(10)},
      {"=XLOOKUP(\"2\",A1:A3,A1:A3)", txt("2")},
      {"=XLOOKUP(2,A1:A3,A1:A3)", err("#N/A")},
      {"=XLOOKUP(9,A1:A3,B1:B3,\"none\")", txt("none")},
      {"=XLOOKUP(TRUE,A1:A3,B1:B3)", flag(false)},
      {"=VLOOKUP(1,A1:B3,2,FALSE)", num(10)},
      {"=VLOOKUP(1,A1:B3,2.9,FALSE)", num(10)},
      {"=VLOOKUP(1,A1:B3,2,0)", num(10)},
      {"=VLOOKUP(1,A1:B3,2)", err(u)},
      {"=VLOOKUP(1,A1:B3,2,TRUE)", err(u)},
      {"=VLOOKUP(1,A1:B3,0,FALSE)", err("#REF!")},
      {"=VLOOKUP(1,A1:B3,3,FALSE)", err("#REF!")},
      {"=VLOOKUP(\"TRUE\",A1:B3,2,FALSE)", err("#N/A")},
      {"=FOO(1/0)", err("#DIV/0!")},
      {"=FOO(1)", err("#NAME?")},
  };
  for (const auto& [formula, expected] : cases) EXPECT_EQ(b.formula(formula), expected) << formula;
}

// Each of the 24 functions over a table of argument kinds, through the evaluator and through
// the engine (workbook-probe eval): wherever the evaluator answers, it answers as the engine.
TEST(FormulaEvaluatorFunctions, AgreeWithTheEngineWhereverTheyAnswer) {
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"A1", "1"}, {"A2", "'2"}, {"A3", "TRUE"}, {"B1", "10"}, {"B2", "abc"}, {"B3", "FALSE"},
      {"C1", "'"}, {"C2", "-2.5"}, {"C3", "x"}, {"D1", "'  a  b\tc "}, {"D2", "#N/A"}, {"D3", "1e20"}};
  // The kinds cover literals, single cells of each type, an empty cell, ranges and an error. With
  // 17 one-argument functions and 18 kinds the first loop makes 306 formulas; the next adds 18 × 8
  // = 144 and the criteria 12, so 462 in all.
  const std::vector<std::string> kinds = {"1", "-2.5", "\"2\"", "\"x\"", "\"\"", "TRUE", "FALSE", "A1",
                                          "A2", "A3", "B2", "C1", "D1", "D3", "B9", "A1:A3", "B1:B3", "1/0"};
  const std::vector<std::string> unary = {"SUM", "AVERAGE", "MIN", "MAX", "COUNT", "COUNTA", "AND", "OR",
                                          "NOT", "CONCAT", "CONCATENATE", "LEN", "UPPER", "LOWER", "TRIM",
                                          "ABS", "SQRT"};
  std::vector<std::string> formulas;
  for (const std::string& f : unary)
    for (const std::string& k : kinds) formulas.push_back("=" + f + "(" + k + ")");
  for (const std::string& k : kinds) {
    formulas.push_back("=SUM(" + k + ",1)");
    formulas.push_back("=IF(" + k + ",\"y\",\"n\")");
    formulas.push_back("=IFERROR(" + k + ",\"e\")");
    formulas.push_back("=ROUND(" + k + ",1)");
    formulas.push_back("=COUNTIF(A1:C3," + k + ")");
    // B1:D3 has the same 3 × 3 shape as A1:C3, since sums over a range of another size are left to
    // the file. It also takes in D2, which holds an error.
    formulas.push_back("=SUMIF(A1:C3," + k + ",B1:D3)");
    formulas.push_back("=XLOOKUP(" + k + ",A1:A3,B1:B3)");
    formulas.push_back("=VLOOKUP(" + k + ",A1:B3,2,FALSE)");
  }
  for (const char* criterion : {"\">0\"", "\"<>abc\"", "\"<=x\"", "\"=\"", "\"<>\"", "\">=-2.5\""}) {
    formulas.push_back("=COUNTIF(A1:C3," + std::string(criterion) + ")");
    formulas.push_back("=SUMIF(A1:C3," + std::string(criterion) + ",B1:D3)");
  }

  std::vector<std::string> arguments = {"eval"};
  for (const auto& [key, input] : inputs) {
    arguments.push_back("--cell");
    arguments.push_back(key + "=" + input);
  }
  for (const std::string& f : formulas) arguments.push_back(f);
  // One run of the probe evaluates everything, so the cells are passed once and the output must
  // carry one line of JSON per formula in the order given.
  const ProbeRun run = run_probe(arguments);
  ASSERT_EQ(run.status, 0) << run.err;

  // The cells typed as the probe types them (#N/A is the error value).
  EvaluatorBook b;
  for (const auto& [key, input] : inputs) ASSERT_TRUE(typeInto(b.book, b.sheet(), *parseAddress(key), input));
  std::size_t start = 0;
  int answered = 0;
  for (const std::string& formula : formulas) {
    const std::size_t end = run.out.find('\n', start);
    // A missing line would otherwise turn the end position into npos and spoil the slicing of the
    // output. The formula check below catches the two lists drifting apart.
    ASSERT_NE(end, std::string::npos);
    const nlohmann::json line = nlohmann::json::parse(run.out.substr(start, end - start));
    start = end + 1;
    ASSERT_EQ(line["formula"], formula);
    const Value local = b.formula(formula);
    // A declined formula is neither compared nor counted, since agreement is required only where
    // the evaluator gives an answer.
    if (local == err("#UNSUPPORTED!")) continue;
    ++answered;
    const std::string kind = line["kind"];
    const std::string engineValue = line["value"];
    if (const auto* n = std::get_if<Value::Number>(&local.kind)) {
      EXPECT_EQ(kind, "number") << formula << " engine " << engineValue;
      // std::stod throws on text that is not a number, so a mismatch in kind is reported above and
      // the conversion is left out.
      if (kind == "number") {
        // The tolerance is absolute. For results near 1e20, where neighbouring doubles are 16,384
        // apart, it amounts to demanding the same number.
        EXPECT_NEAR(n->value, std::stod(engineValue), 1e-9) << formula;
      }
    } else if (const auto* t = std::get_if<Value::Text>(&local.kind)) {
      EXPECT_EQ(kind, "text") << formula;
      EXPECT_EQ(t->value, engineValue) << formula;
    } else if (const auto* l = std::get_if<Value::Bool>(&local.kind)) {
      EXPECT_EQ(kind, "bool") << formula;
      EXPECT_EQ(l->value ? "TRUE" : "FALSE", engineValue) << formula;
    } else if (const auto* e = std::get_if<Value::Error>(&local.kind)) {
      EXPECT_EQ(kind, "error") << formula << " engine " << engineValue;
      EXPECT_EQ(e->code, engineValue) << formula;
    } else {
      // A formula result is never expected to be blank, since even a reference to an empty cell
      // gives 0.
      ADD_FAILURE() << formula << " gave a blank";
    }
  }
  // Most cases are answered here, not left to the file.
  EXPECT_GT(answered, static_cast<int>(formulas.size()) / 2);
}

}  // namespace
}  // namespace tarnell
