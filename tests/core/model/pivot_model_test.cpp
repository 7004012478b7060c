// Pivot values: their JSON form, item texts and cells, the name and definition checks, and
// the calculation of the output grid.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/number_text.h"
#include "model/PivotCalculation.h"
#include "model/PivotChecks.h"
#include "model/PivotModel.h"
#include "model/WorkbookJSON.h"

namespace tarnell {
namespace {

using A = PivotAtom;

// An atom is saved as an object with one key naming its kind, whose payload sits under "_0"; a
// blank has an empty payload. The encoded text is compared character for character, so a change in
// spacing or number format fails here even if decoding still works.
TEST(PivotModel, AtomJsonFormAndDecodingFailures) {
  struct Case {
    PivotAtom atom;
    const char* json;
  };
  const std::vector<Case> cases = {{A::numberItem(12.5), R"({"number":{"_0":12.5}})"},
                                   {A::boolItem(true), R"({"bool":{"_0":true}})"},
                                   {A::errorItem("#N/A"), R"({"error":{"_0":"#N/A"}})"},
                                   {A::textItem("North"), R"({"text":{"_0":"North"}})"},
                                   {A::blankItem(), R"({"blank":{}})"}};
  for (const Case& c : cases) {
    Outcome<std::string> text = encodeJSON(c.atom);
    ASSERT_TRUE(text) << c.json;
    EXPECT_EQ(*text, c.json);
    Outcome<PivotAtom> back = decodeJSON<PivotAtom>(c.json);
    ASSERT_TRUE(back) << c.json;
    EXPECT_EQ(*back, c.atom);
  }
  // An unknown key beside one kind key is ignored; two kinds, none, or a bad payload fail.
  EXPECT_EQ(*decodeJSON<PivotAtom>(R"({"text":{"_0":"x"},"other":1})"), A::textItem("x"));
  // The last two entries are payload faults: a number without its "_0", and a number given as the
  // string "1", which is not converted.
  for (const char* bad : {R"({"text":{"_0":"x"},"number":{"_0":1}})", R"({"other":{}})", R"({"number":{}})",
                          R"({"number":{"_0":"1"}})"}) {
    EXPECT_FALSE(decodeJSON<PivotAtom>(bad)) << bad;
  }
}

// Fills nearly every part of a pivot, saves it, reads it back and compares by value, then damages
// the saved text in two places to see decoding refuse it.
TEST(PivotModel, PivotJsonRoundTripAndRequiredKeys) {
  WorkbookPivot pivot;
  pivot.id = "ID";
  pivot.name = "Sales";
  pivot.source = "A1:C9";
  pivot.rows = {0};
  pivot.measures = {{2, PivotAggregation::countNums, "Count of Amount", std::nullopt}};
  pivot.filters = {{1, {A::textItem("x"), A::numberItem(2)}, std::nullopt}};
  // The snapshot has a single field, while the measure and the filter name fields 2 and 1. The
  // round trip still succeeds, so decoding does not check field indexes against the cache;
  // validatePivotDefinition rejects an index that is out of range.
  pivot.cache = PivotCacheSnapshot{{{"Region", {A::textItem("X"), A::blankItem()}, CellStyle{}}}, {{0}, {1}}};
  pivot.origin = PivotOrigin{"xl/pivotTables/pivotTable1.xml", "xl/pivotCache/pivotCacheDefinition1.xml",
                             std::nullopt, 7, "rId3"};
  Outcome<std::string> text = encodeJSON(pivot);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find(R"("aggregation":"countNums")"), std::string::npos);
  EXPECT_EQ(text->find(R"("all")"), std::string::npos);  // absent stays absent
  Outcome<WorkbookPivot> back = decodeJSON<WorkbookPivot>(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, pivot);

  std::string badAggregation = *text;
  // The search is case-sensitive, so it skips the caption "Count of Amount" and hits the
  // aggregation name, whose 9 letters are replaced. An aggregation name that is not known fails
  // the decoding instead of falling back to a default.
  badAggregation.replace(badAggregation.find("countNums"), 9, "median");
  EXPECT_FALSE(decodeJSON<WorkbookPivot>(badAggregation));
  std::string noStyle = *text;
  // The 11 characters are the key with its quotes. Renaming it leaves the pivot without
  // "styleName", which is required: the key is written even though this test never sets the style,
  // and its absence is an error.
  noStyle.replace(noStyle.find(R"("styleName")"), 11, R"("styleNameX")");
  EXPECT_FALSE(decodeJSON<WorkbookPivot>(noStyle));
}

TEST(PivotModel, AtomEqualityTextsAndCells) {
  // Positive and negative zero are equal, so their hashes must be equal too; a hash container
  // could otherwise hold both as separate entries.
  EXPECT_EQ(A::numberItem(0.0), A::numberItem(-0.0));
  EXPECT_EQ(PivotAtomHash{}(A::numberItem(0.0)), PivotAtomHash{}(A::numberItem(-0.0)));
  EXPECT_NE(A::textItem("North"), A::textItem("north"));
  // Equality of atoms is exact, but the item key folds case, so "North" and "NORTH" are one pivot
  // item. Accents still count: "Région" and "Region" stay two items.
  EXPECT_EQ(pivotItemKey(A::textItem("North")), pivotItemKey(A::textItem("NORTH")));
  EXPECT_NE(pivotItemKey(A::textItem("Région")), pivotItemKey(A::textItem("Region")));

  // The display text drops the sign of zero and keeps 15 significant digits, so it cannot serve to
  // restore a number. Cell inputs are written differently, as the loop over numbers below shows.
  EXPECT_EQ(pivotAtomText(A::numberItem(-0.0)), "0");
  EXPECT_EQ(pivotAtomText(A::numberItem(1.0 / 3.0)), "0.333333333333333");
  EXPECT_EQ(pivotAtomText(A::numberItem(1e20)), "1e+20");
  EXPECT_EQ(pivotAtomText(A::blankItem()), "(blank)");
  EXPECT_EQ(pivotAtomText(A::boolItem(false)), "FALSE");

  // Empty text and a blank cell both become the blank atom and so fall into one item. An infinite
  // number has no place in a cell and becomes the error #NUM!.
  EXPECT_EQ(pivotAtomFromCellValue(Value::text("")), A::blankItem());
  EXPECT_EQ(pivotAtomFromCellValue(Value::number(INFINITY)), A::errorItem("#NUM!"));
  EXPECT_EQ(pivotAtomFromCellValue(Value::blank()), A::blankItem());

  // Without the leading apostrophe the input TRUE would read back as a boolean. The apostrophe
  // keeps it a text, and literalInputValue strips it again. An error gets no apostrophe: its code
  // is both the input and the cell's errorCode.
  Cell text = makePivotCell(CellStyle{}, A::textItem("TRUE"));
  EXPECT_EQ(text.input, "'TRUE");
  EXPECT_EQ(literalInputValue(text.input), Value::text("TRUE"));
  Cell error = makePivotCell(CellStyle{}, A::errorItem("#DIV/0!"));
  EXPECT_EQ(error.input, "#DIV/0!");
  EXPECT_EQ(std::string(*error.errorCode()), "#DIV/0!");
  // The input has to read back as the identical double. 0.1 + 0.2 is 0.30000000000000004, which 15
  // digits would turn into 0.3, and the last number lies above 2^53, where doubles are more than
  // one unit apart.
  for (double number : {2.0, 0.1 + 0.2, 1e20, -7.25, 123456789012345678.0}) {
    const Cell cell = makePivotCell(CellStyle{}, A::numberItem(number));
    EXPECT_EQ(literalInputValue(cell.input), Value::number(number)) << cell.input;
  }
  EXPECT_EQ(makePivotCell(CellStyle{}, A::numberItem(2)).input, "2.0");
}

// A name is refused if it could be read as a reference in either notation, in any case: XFD1048576
// is the last cell of the grid, while XFE1 and A1048577 lie one column and one row past it and are
// allowed. Names starting with _xl are refused whatever their case, but a plain leading
// underscore, as in "_total", is fine. The length limit is 255, inclusive.
TEST(PivotChecks, DefinedNameTexts) {
  for (const char* invalid : {"R", "c", "A1", "xfd100000", "$B$2", "XFD1048576", "R1C1", "r12c3", "_xlnm.Print",
                              "_XLfoo", "1abc", "a b", "a-b", ""}) {
    EXPECT_FALSE(isValidDefinedNameText(invalid)) << invalid;
  }
  for (const char* valid : {"XFE1", "A1048577", "Sales.2024", "\\abc", "Überblick", "_total"}) {
    EXPECT_TRUE(isValidDefinedNameText(valid)) << valid;
  }
  EXPECT_TRUE(isValidDefinedNameText(std::string(255, 'a')));
  EXPECT_FALSE(isValidDefinedNameText(std::string(256, 'a')));
}

// A three-field cache: Region (X, Y), Quarter (Q1, Q2), Amount (numbers, texts, errors).
PivotCacheSnapshot pivotTestCache() {
  PivotCacheSnapshot cache;
  cache.fields = {{"Region", {A::textItem("X"), A::textItem("Y")}, CellStyle{}},
                  {"Quarter", {A::textItem("Q1"), A::textItem("Q2")}, CellStyle{}},
                  {"Amount", {A::numberItem(1), A::numberItem(2), A::numberItem(4), A::textItem("n/a"), A::blankItem()},
                   CellStyle{}}};
  // A record holds one item index per field, in field order: {1, 0, 2} means Y, Q1 and the number
  // 4. The numbers sum to 7, and the text "n/a" and the blank are there to separate the
  // aggregations. Expected values in the tests below depend on these five records.
  cache.records = {{0, 0, 0}, {0, 1, 1}, {1, 0, 2}, {1, 1, 3}, {0, 0, 4}};
  return cache;
}

// The smallest useful pivot on that cache: regions down the side and one sum, placed with its top
// left corner at row 0, column 5. Labels therefore land in column 5 and values in column 6. Tests
// take a copy and change just what they are about.
WorkbookPivot pivotTestDefinition() {
  WorkbookPivot pivot;
  pivot.id = "P";
  pivot.name = "PivotTable1";
  pivot.source = "A1:C6";
  pivot.start = {0, 5};
  pivot.rows = {0};
  pivot.measures = {{2, PivotAggregation::sum, "Sum of Amount", std::nullopt}};
  return pivot;
}

std::string pivotCellInput(const PivotCalculation& calculation, std::int64_t row, std::int64_t col) {
  auto found = calculation.cells.find(Address{row, col});
  return found == calculation.cells.end() ? std::string("<none>") : found->second.input;
}

TEST(PivotChecks, DefinitionRulesInOrder) {
  const PivotCacheSnapshot cache = pivotTestCache();
  // Each change edits a fresh copy of the pivot and the cache, so cases do not affect one another.
  // A null message stands for a definition that must pass. The changes are plain function
  // pointers, which means that the lambdas cannot capture anything.
  struct Case {
    const char* name;
    void (*change)(WorkbookPivot&, PivotCacheSnapshot&);
    const char* message;
  };
  // Two messages are told apart: one for faults in the definition itself, one for a cache or
  // filter content that does not fit. An empty filter is refused with the cache message unless its
  // flag allows everything; the duplicate filter case sets that flag so that only the repetition
  // is wrong. Index 5 is the first one past the five Amount items.
  const std::vector<Case> cases = {
      {"valid", [](WorkbookPivot&, PivotCacheSnapshot&) {}, nullptr},
      {"unsupported", [](WorkbookPivot& p, PivotCacheSnapshot&) { p.unsupported = std::string("kept"); },
       kPivotDefinitionMessage},
      {"bad name", [](WorkbookPivot& p, PivotCacheSnapshot&) { p.name = "A1"; }, kPivotDefinitionMessage},
      {"five rows", [](WorkbookPivot& p, PivotCacheSnapshot&) { p.rows = {0, 1, 2, 0, 1}; }, kPivotDefinitionMessage},
      {"no measure", [](WorkbookPivot& p, PivotCacheSnapshot&) { p.measures.clear(); }, kPivotDefinitionMessage},
      {"row and column share", [](WorkbookPivot& p, PivotCacheSnapshot&) { p.columns = {0}; },
       kPivotDefinitionMessage},
      {"filter twice",
       [](WorkbookPivot& p, PivotCacheSnapshot&) { p.filters = {{1, {}, true}, {1, {}, true}}; },
       kPivotDefinitionMessage},
      {"field out of range", [](WorkbookPivot& p, PivotCacheSnapshot&) { p.rows = {3}; }, kPivotDefinitionMessage},
      {"captions differ in case",
       [](WorkbookPivot& p, PivotCacheSnapshot&) {
         // The second measure uses the same field as the first, which is allowed; the grid test
         // does so with a different caption. What fails here is the caption, since captions are
         // compared without regard to case.
         p.measures.push_back({2, PivotAggregation::count, "SUM OF AMOUNT", std::nullopt});
       },
       kPivotDefinitionMessage},
      {"grouping and filter share a field",
       [](WorkbookPivot& p, PivotCacheSnapshot&) { p.filters = {{0, {A::textItem("x")}, std::nullopt}}; }, nullptr},
      {"record index out of range", [](WorkbookPivot&, PivotCacheSnapshot& c) { c.records[1][2] = 5; },
       kPivotCacheInvalidMessage},
      {"short record", [](WorkbookPivot&, PivotCacheSnapshot& c) { c.records[0].pop_back(); },
       kPivotCacheInvalidMessage},
      {"empty filter", [](WorkbookPivot& p, PivotCacheSnapshot&) { p.filters = {{1, {}, std::nullopt}}; },
       kPivotCacheInvalidMessage},
      {"empty filter allowing all", [](WorkbookPivot& p, PivotCacheSnapshot&) { p.filters = {{1, {}, true}}; },
       nullptr},
      {"too many cells",
       [](WorkbookPivot&, PivotCacheSnapshot& c) { c.records.assign(66'667, std::vector<std::int64_t>{0, 0, 0}); },
       kPivotCacheInvalidMessage},
      {"exactly 200,000 cells",
       [](WorkbookPivot&, PivotCacheSnapshot& c) {
         // The limit counts records times fields. Two fields with 100,000 records make exactly
         // 200,000 and pass; the case before has 66,667 × 3 = 200,001, one too many.
         c.fields.resize(2);
         c.records.assign(100'000, std::vector<std::int64_t>{0, 0});
         c.records.front()[1] = 1;
       },
       nullptr},
  };
  for (const Case& c : cases) {
    WorkbookPivot pivot = pivotTestDefinition();
    PivotCacheSnapshot snapshot = cache;
    c.change(pivot, snapshot);
    // This case cuts the cache to two fields, which would leave the measure pointing at the
    // missing field 2 and fail for that reason instead. Its change function cannot be left to the
    // name alone: the match is on the exact text, so renaming the case means changing it here as
    // well.
    if (c.name == std::string("exactly 200,000 cells")) pivot.measures[0].field = 1;
    Outcome<void> result = validatePivotDefinition(pivot, snapshot.fields, snapshot.records);
    if (c.message == nullptr) {
      EXPECT_TRUE(result) << c.name << ": " << (result ? "" : result.error().message);
    } else {
      // The error may be read only from a failed result, so the failure is asserted first. An
      // ASSERT leaves the whole test, and later cases then do not run.
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().message, c.message) << c.name;
    }
  }
}

TEST(PivotChecks, SharedItemsEstimate) {
  // 60,000 distinct 40-letter texts in one field: 100,000 + 60,000 × 72 fits; a second such
  // field passes the 8 MB estimate.
  PivotCacheField field{"Name", {}, CellStyle{}};
  for (int i = 0; i < 60'000; ++i) {
    std::string text(40, 'a');
    // The number overwrites as many letters as it has digits, so the length stays 40 while the
    // texts differ: 12 gives "12" followed by 38 letters a.
    text.replace(0, std::to_string(i).size(), std::to_string(i));
    field.items.push_back(A::textItem(text));
  }
  EXPECT_TRUE(pivotSharedItemsFit({field}));
  EXPECT_FALSE(pivotSharedItemsFit({field, field}));
  // Markup characters count as their escapes: 220 items of 7,200 ampersands pass 8 MB.
  PivotCacheField marks{"Marks", {A::textItem(std::string(7'200, '&'))}, CellStyle{}};
  // An ampersand is written as five characters, so an item costs 32 + 36,000 and 220 of them with
  // the fixed 100,000 come to 8,027,040. With 219 items the count would be 7,991,008 and still
  // fit. Counted unescaped, the 220 items would stay below 2 million.
  marks.items.resize(220, A::textItem(std::string(7'200, '&')));
  EXPECT_FALSE(pivotSharedItemsFit({marks}));
}

// Numbers are counted by their written text, which the check stops writing once the rest is
// sure to fit: the answer stays the item-by-item count's, right at the limit and far from it.
TEST(PivotChecks, SharedItemsEstimateOfNumbersAtTheLimit) {
  struct Case {
    const char* what;
    std::vector<double> numbers;  // repeated in turn
    std::string text;             // one text item first, when not empty
  };
  const std::vector<Case> cases = {
      {"the longest texts", {-1.2345678901234567e-300, -4.9406564584124654e-324, -0.00012345678901234567}, ""},
      {"short texts", {1.0, 25.5, 3.0}, ""},
      {"whole and fractional", {-0.0, 123456.75, 9007199254740991.0, 1e21, 0.0001}, std::string(6'000, 'x')},
  };
  for (const Case& c : cases) {
    PivotCacheField field{"Amount", {}, CellStyle{}};
    // Rebuilds the estimate independently of the code under test: a fixed 100,000, then 32 plus
    // the length of the written text for each item, against a limit of 8,000,000. If those figures
    // change in the check, they have to change here too.
    std::size_t total = 100'000;
    if (!c.text.empty()) {
      field.items.push_back(A::textItem(c.text));
      total += 32 + c.text.size();
    }
    // Items until the count passes the limit; `fitting` is the most that fit.
    std::size_t fitting = 0;
    // The size is noted before an item is added, while the total is still within the limit. When
    // the loop ends, the field holds exactly one item more than fits. Numbers are picked by the
    // item count, so a leading text item shifts the cycle to start at the second number.
    while (total <= 8'000'000) {
      fitting = field.items.size();
      const double number = c.numbers[field.items.size() % c.numbers.size()];
      field.items.push_back(A::numberItem(number));
      total += 32 + number_text::package_text(number).size();
    }
    // Half the count is far from the limit, where the check may stop early; the other three sit
    // just below, at and just past it. The field holds fitting + 1 items, so resizing only ever
    // cuts and adds no default atoms.
    for (std::size_t n : {fitting / 2, fitting - 1, fitting, fitting + 1}) {
      PivotCacheField cut = field;
      cut.items.resize(n);
      EXPECT_EQ(pivotSharedItemsFit({cut}), n <= fitting) << c.what << ", " << n << " items";
    }
  }
}

TEST(PivotCalculation, AggregatesOverBlanksTextsAndErrors) {
  struct Case {
    std::vector<PivotAtom> values;
    PivotAggregation aggregation;
    PivotAtom expected;
  };
  const PivotAtom na = A::errorItem("#N/A");
  // Without any number, sum and min give 0, but an average has nothing to divide by and is blank.
  // Count takes texts and errors and skips blanks; countNums takes numbers only. An error among
  // the values becomes the result of sum and max, while count merely counts it. A sum that
  // overflows to infinity turns into #NUM!.
  const std::vector<Case> cases = {
      {{A::textItem("a"), A::textItem("b")}, PivotAggregation::sum, A::numberItem(0)},
      {{A::textItem("a"), A::textItem("b")}, PivotAggregation::min, A::numberItem(0)},
      {{A::textItem("a"), A::textItem("b")}, PivotAggregation::average, A::blankItem()},
      {{A::textItem("a"), A::blankItem(), A::numberItem(3)}, PivotAggregation::count, A::numberItem(2)},
      {{A::textItem("a"), A::blankItem(), A::numberItem(3)}, PivotAggregation::countNums, A::numberItem(1)},
      {{A::numberItem(1), na, A::numberItem(3)}, PivotAggregation::sum, na},
      {{A::numberItem(1), na, A::numberItem(3)}, PivotAggregation::max, na},
      {{A::numberItem(1), na, A::numberItem(3)}, PivotAggregation::count, A::numberItem(3)},
      {{A::numberItem(-2), A::numberItem(5), A::numberItem(-7)}, PivotAggregation::min, A::numberItem(-7)},
      {{A::numberItem(-2), A::numberItem(5), A::numberItem(-7)}, PivotAggregation::max, A::numberItem(5)},
      {{A::numberItem(1e308), A::numberItem(1e308)}, PivotAggregation::sum, A::errorItem("#NUM!")},
  };
  for (const Case& c : cases) {
    PivotAggregate aggregate;
    // Adding does not depend on the aggregation, which is chosen only when finishing. One
    // aggregate thus gathers what every kind of result needs.
    for (const PivotAtom& value : c.values) aggregate.add(value);
    EXPECT_EQ(finishPivotAggregate(c.aggregation, aggregate), c.expected) << pivotAggregationText(c.aggregation);
  }
  // The running mean: 1, 2, 4 give one unit in the last place below the double nearest 7/3.
  PivotAggregate running;
  // The mean moves by (x − mean) / n at each step: 1, then 1 + 1/2 = 1.5, then 1.5 + 2.5/3.
  // Dividing the sum 7 by 3 rounds differently in the last bit, so replacing the method with sum
  // over count fails this check.
  for (double x : {1.0, 2.0, 4.0}) running.add(A::numberItem(x));
  EXPECT_EQ(finishPivotAggregate(PivotAggregation::average, running).number, std::nextafter(7.0 / 3.0, 0.0));
  PivotAggregate ten;
  for (int x = 1; x <= 10; ++x) ten.add(A::numberItem(x));
  EXPECT_EQ(finishPivotAggregate(PivotAggregation::average, ten).number, 5.5);
}

TEST(PivotCalculation, GridWithPageFilterColumnsAndTwoMeasures) {
  const PivotCacheSnapshot cache = pivotTestCache();
  WorkbookPivot pivot = pivotTestDefinition();
  // The size follows from the parts. Down: a page filter row and an empty row, two header rows, X,
  // Y and the grand total make 7 rows, 2 to 8. Across: one label column plus three column keys
  // (Q1, Q2, grand total) times two measures make 7 columns, 1 to 7. The table range leaves out
  // the two filter rows and so starts at row 4.
  pivot.start = {2, 1};
  pivot.columns = {1};
  pivot.measures.push_back({2, PivotAggregation::count, "Count of Amount", std::nullopt});
  // The filter lists no items but allows everything, so no record is dropped. Its purpose is the
  // page row, which shows "(All)".
  pivot.filters = {{2, {}, true}};
  Outcome<PivotCalculation> result = calculatePivot(pivot, cache.fields, cache.records);
  ASSERT_TRUE(result) << result.error().message;
  const PivotLayout& layout = result->layout;
  EXPECT_EQ(layout.filterRows, 2);
  EXPECT_EQ(layout.headerRows, 2);
  EXPECT_EQ(layout.columnKeys.size(), 3u);
  EXPECT_EQ(layout.output, (MergeRange{{2, 1}, {8, 7}}));
  EXPECT_EQ(layout.table, (MergeRange{{4, 1}, {8, 7}}));
  // Positions are given relative to the start of the output, so row 2 is the first header row and
  // row 4 is X.
  auto at = [&](std::int64_t r, std::int64_t c) { return pivotCellInput(*result, 2 + r, 1 + c); };
  EXPECT_EQ(at(0, 0), "'Amount");
  EXPECT_EQ(at(0, 1), "'(All)");
  EXPECT_EQ(at(1, 0), "<none>");
  EXPECT_EQ(at(2, 0), "");
  EXPECT_EQ(at(2, 1), "'Q1");
  // The column key is repeated above each of its measures, not written once for the pair.
  EXPECT_EQ(at(2, 2), "'Q1");
  EXPECT_EQ(at(2, 5), "'Grand Total");
  EXPECT_EQ(at(3, 0), "'Region");
  EXPECT_EQ(at(3, 1), "'Sum of Amount");
  EXPECT_EQ(at(3, 6), "'Count of Amount");
  // X: Q1 has 1 and a blank, Q2 has 2; Y: Q1 has 4, Q2 has a text.
  EXPECT_EQ(at(4, 0), "'X");
  EXPECT_EQ(at(4, 1), "1.0");
  EXPECT_EQ(at(4, 2), "1.0");
  EXPECT_EQ(at(4, 3), "2.0");
  EXPECT_EQ(at(4, 5), "3.0");
  EXPECT_EQ(at(5, 4), "1.0");   // count of the text under Y, Q2
  EXPECT_EQ(at(5, 3), "0.0");   // its sum
  EXPECT_EQ(at(6, 0), "'Grand Total");
  // The grand totals cover the underlying records: 1 + 2 + 4 = 7, and the count of 4 includes the
  // text but not the blank.
  EXPECT_EQ(at(6, 5), "7.0");
  EXPECT_EQ(at(6, 6), "4.0");
  // This is X's value in the grand total column, which is styled as a total although its row is
  // not the total row. An ordinary value in the same row is not bold.
  const CellStyle& total = result->cells.at(Address{2 + 4, 1 + 5}).style();
  EXPECT_TRUE(total.bold);
  EXPECT_EQ(total.fill, "#EAF5F0");
  EXPECT_FALSE(result->cells.at(Address{2 + 4, 1 + 1}).style().bold);
  EXPECT_EQ(result->cells.at(Address{2 + 3, 1}).style().fill, "#176B57");
}

TEST(PivotCalculation, ShapesFiltersAndLimits) {
  const PivotCacheSnapshot cache = pivotTestCache();
  {  // No grouping fields, two measures: one caption row, one data row.
    // With nothing to group by there is no label column, so the two measures fill columns 5 and 6
    // directly. The maximum of 4 shows that the text and the blank are passed over.
    WorkbookPivot pivot = pivotTestDefinition();
    pivot.rows.clear();
    pivot.measures.push_back({2, PivotAggregation::max, "Max", std::nullopt});
    Outcome<PivotCalculation> result = calculatePivot(pivot, cache.fields, cache.records);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->layout.output, (MergeRange{{0, 5}, {1, 6}}));
    EXPECT_EQ(pivotCellInput(*result, 1, 5), "7.0");
    EXPECT_EQ(pivotCellInput(*result, 1, 6), "4.0");
  }
  {  // A filter on a row field filters but shows no page row; allowed texts ignore case.
    // With no page row, the header is at row 0 and Y directly below it. The total is 4, not 7,
    // because records are filtered before they are summed.
    WorkbookPivot pivot = pivotTestDefinition();
    pivot.filters = {{0, {A::textItem("y")}, std::nullopt}};
    Outcome<PivotCalculation> result = calculatePivot(pivot, cache.fields, cache.records);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->layout.filterRows, 0);
    EXPECT_EQ(pivotCellInput(*result, 1, 5), "'Y");
    EXPECT_EQ(pivotCellInput(*result, 2, 5), "'Grand Total");
    EXPECT_EQ(pivotCellInput(*result, 2, 6), "4.0");
  }
  {  // One page filter, one value column and no row fields: output two wide, table one.
    // The page row needs a label and a value, which makes the output wider than the one-column
    // table. The caption follows at row 2 after the empty row, and the value at row 3 is 2 because
    // Q2's other record is a text.
    WorkbookPivot pivot = pivotTestDefinition();
    pivot.rows.clear();
    pivot.filters = {{1, {A::textItem("Q2")}, std::nullopt}};
    Outcome<PivotCalculation> result = calculatePivot(pivot, cache.fields, cache.records);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->layout.output.end.col - result->layout.output.start.col, 1);
    EXPECT_EQ(result->layout.table.end.col - result->layout.table.start.col, 0);
    EXPECT_EQ(pivotCellInput(*result, 0, 6), "'Q2");
    EXPECT_EQ(pivotCellInput(*result, 3, 5), "2.0");
  }
  {  // Allowed items that match nothing.
    WorkbookPivot pivot = pivotTestDefinition();
    pivot.filters = {{1, {A::textItem("Q9")}, std::nullopt}};
    Outcome<PivotCalculation> result = calculatePivot(pivot, cache.fields, cache.records);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, kPivotNoRowsMessage);
  }
  {  // Past XFD, and a negative start.
    WorkbookPivot pivot = pivotTestDefinition();
    // Columns count from 0, so 16,383 is the last one. The labels would still fit there, but the
    // value column would not.
    pivot.start = {0, 16'383};
    EXPECT_EQ(calculatePivot(pivot, cache.fields, cache.records).error().message, kPivotOutputTooLargeMessage);
    pivot.start = {-1, 0};
    EXPECT_EQ(calculatePivot(pivot, cache.fields, cache.records).error().message, kPivotOutputTooLargeMessage);
  }
}

TEST(PivotCalculation, GroupAndOutputCellLimits) {
  // 100,000 distinct row items pass the group limit, 100,001 fail it; both outputs are too
  // tall to place once the header row is added, so check which sentence each gets.
  auto cacheOf = [](int items) {
    // Each record has its own key item and shares the single value 1, so the number of row groups
    // equals the argument.
    PivotCacheSnapshot cache;
    cache.fields = {{"Key", {}, CellStyle{}}, {"V", {A::numberItem(1)}, CellStyle{}}};
    for (int i = 0; i < items; ++i) {
      cache.fields[0].items.push_back(A::numberItem(i));
      cache.records.push_back({i, 0});
    }
    return cache;
  };
  WorkbookPivot pivot = pivotTestDefinition();
  pivot.measures[0].field = 1;
  // Leaves out the bottom total row, which would otherwise add a group and a row to the counts
  // below.
  pivot.columnGrandTotals = false;
  {
    // 99,999 rows and the header in two columns make 200,000 cells. The message about the output,
    // not the one about groups, shows that the group check was passed first.
    const PivotCacheSnapshot cache = cacheOf(99'999);
    EXPECT_EQ(calculatePivot(pivot, cache.fields, cache.records).error().message, kPivotOutputTooLargeMessage);
  }
  {
    // 49,999 rows × 2 columns plus one header row: exactly 100,000 cells.
    const PivotCacheSnapshot cache = cacheOf(49'999);
    Outcome<PivotCalculation> result = calculatePivot(pivot, cache.fields, cache.records);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->cells.size(), 100'000u);
    // One more item gives 50,001 rows of two cells, 100,002 in total, just past the limit.
    const PivotCacheSnapshot over = cacheOf(50'000);
    EXPECT_EQ(calculatePivot(pivot, over.fields, over.records).error().message, kPivotOutputTooLargeMessage);
  }
  {
    // Two row fields with 400 × 251 combinations make more than 100,000 groups.
    PivotCacheSnapshot cache;
    cache.fields = {{"A", {}, CellStyle{}}, {"B", {}, CellStyle{}}};
    for (int i = 0; i < 400; ++i) cache.fields[0].items.push_back(A::numberItem(i));
    for (int j = 0; j < 251; ++j) cache.fields[1].items.push_back(A::numberItem(j));
    // All 400 × 251 pairs would be 100,400, so the inner condition stops at 100,000 records: 398
    // full runs and 102 pairs of the next. Each pair occurs once, which makes records and groups
    // equal in number. Two indexes per record also keep the cache at 200,000, the largest size the
    // definition check accepts.
    for (int i = 0; i < 400; ++i) {
      for (int j = 0; j < 251 && cache.records.size() < 100'000; ++j) cache.records.push_back({i, j});
    }
    WorkbookPivot two = pivotTestDefinition();
    two.rows = {0, 1};
    // Field 1 is a row field and the measured field at once, which the definition rules allow.
    two.measures[0].field = 1;
    two.columnGrandTotals = false;
    // Exactly 100,000 groups: past the group check, stopped by the output size.
    EXPECT_EQ(calculatePivot(two, cache.fields, cache.records).error().message, kPivotOutputTooLargeMessage);
    two.columnGrandTotals = true;  // the grand total row is the 100,001st group
    EXPECT_EQ(calculatePivot(two, cache.fields, cache.records).error().message, kPivotTooManyGroupsMessage);
  }
}

}  // namespace
}  // namespace tarnell
