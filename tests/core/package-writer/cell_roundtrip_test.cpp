// Saving and reopening gives back every cell as the user had it: the same input, the same
// value and what decides its displayed text (the value's text and the number format), for
// cells typed into a new workbook, typed into an opened package, and read from a real file
// and left alone.
#include <gtest/gtest.h>

#include "corpus_folder.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "calculation/FormulaEngine.h"
#include "common/number_text.h"
#include "model/Address.h"
#include "model/ValueText.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "package-writer/SheetChanges.h"
#include "package-writer/StyleWriter.h"
#include "save_fixture.h"

namespace tarnell {
namespace {

struct TypedCase {
  const char* what;
  std::string input;
  std::optional<std::string> format;      // CellStyle::format
  std::optional<std::string> numberCode;  // CellStyle::numberCode
};

CellStyle styleOf(const TypedCase& c) {
  CellStyle style;
  if (c.format) style.format = *c.format;
  if (c.numberCode) style.numberCode = c.numberCode;
  return style;
}

// Every kind of content a user types into a cell.
std::vector<TypedCase> typedCases() {
  return {
      {"plain text", "hello", {}, {}},
      {"text with blanks around it", "  padded  ", {}, {}},
      {"text typed after an apostrophe it did not need", "'hello", {}, {}},
      {"text that looks like a number", "'42", {}, {}},
      {"text with leading zeros", "'0012", {}, {}},
      {"text that looks like an exponent number", "'1E5", {}, {}},
      {"text that looks like a truth value", "'TRUE", {}, {}},
      {"text that looks like a lower-case truth value", "'false", {}, {}},
      {"text that looks like a number with blanks", "' 7 ", {}, {}},
      {"text that looks like an error", "#N/A", {}, {}},
      {"whole number", "42", {}, {}},
      {"decimal fraction", "0.1", {}, {}},
      {"small negative exponent number", "-3.5E-7", {}, {}},
      {"large exponent number", "1E+21", {}, {}},
      {"number beyond double precision", "123456789012345678", {}, {}},
      {"number with leading zeros", "0012", {}, {}},
      {"number with a trailing zero", "42.50", {}, {}},
      {"number with a lower-case exponent", "2.5e-3", {}, {}},
      {"negative zero", "-0", {}, {}},
      {"truth value true", "TRUE", {}, {}},
      {"truth value false", "FALSE", {}, {}},
      {"date", "45000", "date", {}},
      {"date with its own code", "45000.75", {}, "dd/mm/yyyy hh:mm"},
      {"time", "0.5", {}, "h:mm:ss"},
      {"percentage", "0.125", "percent", {}},
      {"currency", "1234.5", "currency", {}},
      {"negative currency", "-0.5", "currency", {}},
      {"text with a literal leading apostrophe", "''tis", {}, {}},
      {"text beginning with an equals sign", "'=1+2", {}, {}},
      {"text of one apostrophe", "''", {}, {}},
      {"empty text", "'", {}, {}},
      {"long text", std::string(5000, 'x') + "end", {}, {}},
      {"text with control characters", "tab\there\nnew line\r\x01\x1f" "end", {}, {}},
      {"text that looks like an escape", "_x0041_ and _x000D_", {}, {}},
      {"non-ASCII text", "Gr\u00fc\u00dfe \u65e5\u672c \U0001F600 \u00a0nbsp", {}, {}},
      {"text with markup characters", "<a href=\"x\">&amp;</a>", {}, {}},
      {"formula returning text", "=\"ab\"&\"cd\"", {}, {}},
      {"formula returning a number", "=6*7", {}, {}},
      {"formula returning a formatted number", "=1/8", "percent", {}},
      {"formula returning an error", "=1/0", {}, {}},
      {"formula returning a truth value", "=1<2", {}, {}},
      {"formula reading a text cell", "=A1", {}, {}},
      {"formula with control characters in a text", "=\"tab\there\nand\x01\"&\"_x0041_\"", {}, {}},
      {"formula with a newer function", "=CONCAT(\"a\",\"b\")", {}, {}},
      {"formula with a newer function returning a number", "=XLOOKUP(2,{1,2},{10,20})", {}, {}},
      {"formula with text holding a function-like word", "=\"sum(\"&IFERROR(1/0,\"x\")", {}, {}},
      {"formula with a LET name", "=LET(x,1,x+1)", {}, {}},
      {"formula with several LET names", "=LET(rate,0.1,amount,200,amount*(1+rate))", {}, {}},
      {"formula calling a LAMBDA at once", "=LAMBDA(x,y,x*y)(3,4)", {}, {}},
      {"formula with a LET-bound LAMBDA and an inner LET", "=LET(f,LAMBDA(n,n*2),f(5)+LET(n,1,n))", {}, {}},
      {"formula with a LAMBDA inside a newer function", "=SUM(MAP({1,2,3},LAMBDA(v,v*2)))", {}, {}},
      {"formula with a LET name inside its texts", "=LET(x,\"x+1\",x&\"_xlpm.x\")", {}, {}},
      {"formula with a LET name spelled like a function", "=LET(sum,2,SUM(sum,1))", {}, {}},
  };
}

// The column the cases are typed into, rows 1 to n.
constexpr std::int64_t kCaseColumn = 0;

void type(Sheet& sheet, std::int64_t row, std::int64_t col, const std::string& input, const CellStyle& style) {
  Cell cell = sheet.cellAt(row, col);
  cell.retype(input);
  cell.setStyle(style);
  ASSERT_TRUE(sheet.setCell(row, col, std::move(cell)));
}

void typeCases(Sheet& sheet, const std::vector<TypedCase>& cases) {
  for (std::size_t i = 0; i < cases.size(); ++i) type(sheet, static_cast<std::int64_t>(i), kCaseColumn, cases[i].input, styleOf(cases[i]));
}

// What the user sees of a cell. The displayed text is the value shown in the cell's number
// format, so the value's own text and the format code together decide it.
struct Observed {
  std::string input;
  Value value;
  std::string valueText;
  std::string numberFormat;
};

// The first `count` case cells of a sheet, with values as the application calculates them.
std::vector<Observed> observe(const Workbook& book, std::size_t sheetIndex, std::size_t count) {
  const Sheet& sheet = book.sheets[sheetIndex];
  FormulaEngine engine([book] { return book; });
  engine.calculateNow();
  const std::optional<CalculationSnapshot>& snapshot = engine.prepared();
  EXPECT_TRUE(snapshot.has_value()) << engine.calculationWarning().value_or("");
  std::vector<Observed> observed;
  for (std::size_t i = 0; i < count; ++i) {
    const Address address{static_cast<std::int64_t>(i), kCaseColumn};
    const Cell cell = sheet.cellAt(address.row, address.col);
    Value value = literalCellValue(cell);
    if (snapshot)
      if (const CalculatedCell* calculated = snapshot->find(CellKey{sheet.id, address})) value = calculated->value;
    observed.push_back({cell.input, value, tarnell::valueText(value), numberFormatCode(cell.style())});
  }
  return observed;
}

std::string describe(const Value& value) {
  return std::visit(
      [](const auto& kind) -> std::string {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, Value::Blank>) return "blank";
        else if constexpr (std::is_same_v<Kind, Value::Number>) return "number " + number_text::shortest(kind.value);
        else if constexpr (std::is_same_v<Kind, Value::Text>) return "text \"" + kind.value.substr(0, 40) + "\"";
        else if constexpr (std::is_same_v<Kind, Value::Bool>) return kind.value ? "TRUE" : "FALSE";
        else return "error " + kind.code;
      },
      value.kind);
}

void expectSameAsTyped(const std::vector<TypedCase>& cases, const std::vector<Observed>& before,
                       const std::vector<Observed>& after, const std::string& path) {
  ASSERT_EQ(before.size(), cases.size());
  ASSERT_EQ(after.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(path + ": " + cases[i].what);
    EXPECT_EQ(before[i].input, cases[i].input);
    EXPECT_EQ(after[i].input, before[i].input);
    EXPECT_EQ(after[i].value, before[i].value) << describe(after[i].value) << " instead of " << describe(before[i].value);
    EXPECT_EQ(after[i].valueText, before[i].valueText);
    EXPECT_EQ(after[i].numberFormat, before[i].numberFormat);
  }
}

Workbook reopen(const std::filesystem::path& file) {
  ImportOutcome opened = importExcelWorkbook(file.string());
  EXPECT_TRUE(opened) << (opened ? "" : opened.error().error.message);
  if (!opened) return Workbook{};
  return std::move(opened).value();
}

TEST(CellRoundTrip, TypedCellsComeBackAsTypedAfterSaveAndReopen) {
  const std::vector<TypedCase> cases = typedCases();
  savetest::ScratchFolder folder;

  // A new workbook: written as a fresh package, then read back and patched.
  Workbook fresh;
  fresh.sheets = {savetest::namedSheet("N1", "Sheet1")};
  typeCases(fresh.sheets[0], cases);
  const std::vector<Observed> typedFresh = observe(fresh, 0, cases.size());
  ASSERT_TRUE(saveWorkbook(fresh, folder.path() / "fresh.xlsx").ok());
  const Workbook freshAgain = reopen(folder.path() / "fresh.xlsx");
  ASSERT_EQ(freshAgain.sheets.size(), 1u);
  expectSameAsTyped(cases, typedFresh, observe(freshAgain, 0, cases.size()), "new workbook");

  // An opened package: the cells are written into its worksheet as edits.
  const std::filesystem::path source = folder.path() / "source.xlsx";
  {
    const std::vector<std::uint8_t> bytes = savetest::pack(savetest::twoSheetParts());
    std::FILE* out = std::fopen(source.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    std::fclose(out);
  }
  Workbook opened = reopen(source);
  ASSERT_EQ(opened.sheets.size(), 2u);
  typeCases(opened.sheets[1], cases);
  const std::vector<Observed> typedOpened = observe(opened, 1, cases.size());
  ASSERT_TRUE(saveWorkbook(opened, folder.path() / "edited.xlsx").ok());
  const Workbook editedAgain = reopen(folder.path() / "edited.xlsx");
  ASSERT_EQ(editedAgain.sheets.size(), 2u);
  expectSameAsTyped(cases, typedOpened, observe(editedAgain, 1, cases.size()), "opened package");

  // The reopened cells, left alone while another cell of their sheet changes, survive a second
  // save as they are.
  Workbook second = editedAgain;
  type(second.sheets[1], 200, 3, "other", CellStyle{});
  ASSERT_TRUE(saveWorkbook(second, folder.path() / "second.xlsx").ok());
  const Workbook secondAgain = reopen(folder.path() / "second.xlsx");
  ASSERT_EQ(secondAgain.sheets.size(), 2u);
  expectSameAsTyped(cases, typedOpened, observe(secondAgain, 1, cases.size()), "second save");
}

// LET and LAMBDA names next to a defined name of the same spelling: what the user typed
// calculates with its own names before the save and after it, the package carries the file
// form of every name, and a text result with a line break is stored escaped and read back.
TEST(CellRoundTrip, LetAndLambdaNamesKeepTheirMeaningAndTheirFileForm) {
  savetest::ScratchFolder folder;
  Workbook book;
  book.sheets = {savetest::namedSheet("N1", "Sheet1")};
  book.names = std::vector<DefinedName>{
      {"d1", "x", "10", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"d2", "Twice", "LAMBDA(n,n*2)", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"d3", "Label", "\"a\tb\"&\"_x0041_\"", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  const std::vector<TypedCase> cases = {
      {"LET name shadowing a defined name", "=LET(x,1,x+1)", {}, {}},
      {"defined name beside a LET of its name", "=x+LET(x,1,x)", {}, {}},
      {"LAMBDA from a defined name", "=Twice(4)", {}, {}},
      {"text result with a line break", "=\"a\nb\"&\"\"", {}, {}},
  };
  typeCases(book.sheets[0], cases);
  const std::vector<Observed> typed = observe(book, 0, cases.size());
  EXPECT_EQ(typed[0].value, Value::number(2));
  EXPECT_EQ(typed[1].value, Value::number(11));
  EXPECT_EQ(typed[2].value, Value::number(8));
  EXPECT_EQ(typed[3].value, Value::text("a\nb"));

  const std::filesystem::path saved = folder.path() / "names.xlsx";
  ASSERT_TRUE(saveWorkbook(book, saved).ok());
  savetest::Parts parts = savetest::readPackage(saved);
  const std::string& sheetPart = parts["xl/worksheets/sheet1.xml"];
  EXPECT_NE(sheetPart.find(">_xlfn.LET(_xlpm.x,1,_xlpm.x+1)</f>"), std::string::npos) << sheetPart;
  EXPECT_NE(sheetPart.find(">x+_xlfn.LET(_xlpm.x,1,_xlpm.x)</f>"), std::string::npos) << sheetPart;
  EXPECT_NE(sheetPart.find("<v>a_x000A_b</v>"), std::string::npos) << sheetPart;
  const std::string& workbookPart = parts["xl/workbook.xml"];
  EXPECT_NE(workbookPart.find(">_xlfn.LAMBDA(_xlpm.n,_xlpm.n*2)</definedName>"), std::string::npos) << workbookPart;
  // A formula keeps its tab as a character; text that reads as an escape stays protected.
  EXPECT_NE(workbookPart.find(">\"a\tb\"&amp;\"_x005F_x0041_\"</definedName>"), std::string::npos) << workbookPart;

  const Workbook again = reopen(saved);
  ASSERT_EQ(again.sheets.size(), 1u);
  ASSERT_TRUE(again.names.has_value());
  ASSERT_EQ(again.names->size(), 3u);
  EXPECT_EQ((*again.names)[1].formula, "LAMBDA(n,n*2)");
  EXPECT_EQ((*again.names)[2].formula, "\"a\tb\"&\"_x0041_\"");
  expectSameAsTyped(cases, typed, observe(again, 0, cases.size()), "names");
  const Cell* text = again.sheets[0].cells.find(Address{3, kCaseColumn});
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->cachedValue, "a\nb");
}

TEST(CellRoundTrip, AFormulaTooDeepForTheEngineFailsOnlyItsOwnCellAndTheSaveGoesOn) {
  // Once such a cell made the whole calculation fail: every formula showed nothing and the
  // save stopped.
  savetest::ScratchFolder folder;
  Workbook book;
  book.sheets = {savetest::namedSheet("N1", "Sheet1")};
  const std::string deep = "=" + std::string(200, '(') + "1" + std::string(200, ')');
  const std::vector<TypedCase> cases = {
      {"nested past the engine's limit", deep, {}, {}},
      {"a formula beside it", "=1+1", {}, {}},
      {"one that reads the other", "=A2*3", {}, {}},
      {"one that reads the refused cell", "=ISERROR(A1)", {}, {}},
  };
  typeCases(book.sheets[0], cases);
  const std::vector<Observed> typed = observe(book, 0, cases.size());
  EXPECT_EQ(typed[0].value, Value::error("#VALUE!"));
  EXPECT_EQ(typed[1].value, Value::number(2));
  EXPECT_EQ(typed[2].value, Value::number(6));
  EXPECT_EQ(typed[3].value, Value::boolean(true));

  const std::filesystem::path saved = folder.path() / "deep.xlsx";
  const Outcome<void> written = saveWorkbook(book, saved);
  ASSERT_TRUE(written.ok()) << written.error().message;
  const Workbook again = reopen(saved);
  ASSERT_EQ(again.sheets.size(), 1u);
  EXPECT_EQ(again.sheets[0].cellAt(0, kCaseColumn).input, deep);
  expectSameAsTyped(cases, typed, observe(again, 0, cases.size()), "deep");
}

// Cells that other programs wrote keep their input, value, style and text runs when the
// sheet holding them is rewritten because of an edit elsewhere.
TEST(CellRoundTrip, CellsReadFromAFileAndLeftAloneComeBackUnchanged) {
  const std::filesystem::path corpus(TARNELL_CORPUS_DIR);
  TARNELL_SKIP_WITHOUT_CORPUS(corpus);
  savetest::ScratchFolder folder;
  int checked = 0;
  // Files with texts typed after an apostrophe (quote-prefixed formats), shared and inline
  // strings, numbers and formulas.
  for (const char* name : {"48962.xlsx", "DataValidationEvaluations.xlsx", "conditional_formatting_cell_is.xlsx",
                           "47504.xlsx", "51850.xlsx", "54607.xlsx"}) {
    const std::filesystem::path file = corpus / name;
    if (!std::filesystem::is_regular_file(file)) continue;
    SCOPED_TRACE(name);
    const Workbook before = reopen(file);
    if (before.sheets.empty()) continue;
    if (std::string_view(name) == "48962.xlsx") {
      // Typed there as "'" and a text: the format's quote prefix gives the apostrophe back.
      const Cell* quoted = before.sheets[0].cells.find(Address{4, 4});
      ASSERT_NE(quoted, nullptr);
      EXPECT_TRUE(quoted->input.starts_with("'")) << quoted->input;
    }
    // One new cell on every editable sheet, so that every sheet part is rewritten.
    Workbook edited = before;
    for (Sheet& sheet : edited.sheets) {
      const Address far{sheet.rowCount - 1, 0};
      if (!sheet.cells.contains(far) && !sheet.readOnlyReason) type(sheet, far.row, far.col, "edited", CellStyle{});
    }
    const std::filesystem::path saved = folder.path() / name;
    const Outcome<void> result = saveWorkbook(edited, saved);
    if (!result) continue;  // refusals (shared formulas and the like) are other tests' matter
    const Workbook after = reopen(saved);
    ASSERT_EQ(after.sheets.size(), before.sheets.size());
    ++checked;
    for (std::size_t s = 0; s < before.sheets.size(); ++s) {
      for (const auto& [address, cell] : before.sheets[s].cells) {
        const Cell* found = after.sheets[s].cells.find(address);
        ASSERT_NE(found, nullptr) << cellKey(address);
        EXPECT_EQ(found->input, cell.input) << cellKey(address);
        EXPECT_EQ(found->errorCode(), cell.errorCode()) << cellKey(address);
        EXPECT_EQ(literalCellValue(*found), literalCellValue(cell)) << cellKey(address);
        EXPECT_EQ(found->richRuns(), cell.richRuns()) << cellKey(address);
        EXPECT_TRUE(found->style() == cell.style()) << cellKey(address);
      }
    }
  }
  EXPECT_GT(checked, 0) << "none of the chosen corpus files could be saved";
}

}  // namespace
}  // namespace tarnell
