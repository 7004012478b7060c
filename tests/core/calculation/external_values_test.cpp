// Formulas over another workbook calculate from the values the file cached of it: the link
// parts are read, each reference is replaced by its cached value before the engine sees the
// formula, a formula typed over the link calculates the same way, and the save keeps the link
// parts byte for byte (another program reads the saved values the same).
#include <gtest/gtest.h>

#include "corpus_folder.h"

#include <filesystem>
#include <string>

#include "calculation/ExternalValues.h"
#include "calculation/FormulaEngine.h"
#include "calculation/KeptResults.h"
#include "common/number_text.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "../package-writer/save_fixture.h"

namespace fs = std::filesystem;

namespace tarnell {
namespace {

const fs::path kExternalValuesCorpus = TARNELL_CORPUS_DIR;

// A file that fails to open is recorded as a test failure, but the caller still gets an empty
// workbook and carries on. Each test therefore asserts on the sheets before it indexes into them.
Workbook externalValuesOpen(const fs::path& file) {
  ImportOutcome opened = importExcelWorkbook(file.string());
  EXPECT_TRUE(opened) << file << ": " << (opened ? "" : opened.error().error.message);
  if (!opened) return Workbook{};
  return std::move(opened).value();
}

// A null pointer, meaning no calculated cell at that address, reads "nothing", while a cell whose
// value is none of the four kinds reads "blank". Text is put in quotes so that the text "12.5"
// cannot pass for the number 12.5.
std::string externalValuesShown(const CalculatedCell* cell) {
  if (!cell) return "nothing";
  if (const auto* number = std::get_if<Value::Number>(&cell->value.kind)) return number_text::shortest(number->value);
  if (const auto* text = std::get_if<Value::Text>(&cell->value.kind)) return "\"" + text->value + "\"";
  if (const auto* error = std::get_if<Value::Error>(&cell->value.kind)) return error->code;
  if (const auto* truth = std::get_if<Value::Bool>(&cell->value.kind)) return truth->value ? "TRUE" : "FALSE";
  return "blank";
}

// A formula cell's cached result as externalValuesShown writes a calculated one.
std::string externalValuesCached(const Cell& cell) {
  // The cached value is wrapped in a CalculatedCell so that both sides of a comparison are spelled
  // by the same function.
  const std::optional<Value> cached = cachedFormulaResult(cell);
  if (!cached) return "nothing";
  CalculatedCell shown;
  shown.value = *cached;
  return externalValuesShown(&shown);
}

// Cells are keyed by row and column counted from zero, so {1, 1} is B2 and holds 12.5, and {2, 1}
// is B3 and holds -3. "Gone" is the one sheet with its flag set, and the table below expects a
// reference to it to give #REF!.
std::vector<ExternalBook> externalValuesBooks() {
  ExternalBookSheet prices{"Prices", false, {}};
  prices.cells[{1, 0}] = Value::text("Tea \"green\"");
  prices.cells[{1, 1}] = Value::number(12.5);
  prices.cells[{2, 1}] = Value::number(-3);
  prices.cells[{1, 2}] = Value::boolean(true);
  prices.cells[{2, 2}] = Value::error("#N/A");
  ExternalBookSheet spaced{"Old Prices", false, {}};
  spaced.cells[{0, 0}] = Value::number(4);
  ExternalBook book{"../data/prices.xlsx", {prices, spaced, ExternalBookSheet{"Gone", true, {}}}, {}};
  book.names["Rate"] = "=Prices!$B$2";
  // This name spans A1:B1 although only A1 has a cached value, so its expansion also shows what an
  // uncached cell inside a range becomes: {4,0}.
  book.names["Both"] = "='Old Prices'!$A$1:$B$1";
  book.names["Unsaid"] = "";
  return {book};
}

TEST(ExternalValues, ReferencesToAnotherWorkbookBecomeTheirCachedValues) {
  const std::vector<ExternalBook> books = externalValuesBooks();
  // Rows worth knowing before changing the replacement: -3 goes in as (-3) so that the sign stays
  // with the number in front of ^2; quotes inside text are doubled; an uncached cell becomes 0; a
  // range becomes an array with commas between columns and semicolons between rows. A book may be
  // given by its number or its file name, and [1]!both finds "Both" whatever the case. Whatever
  // the single book cannot answer becomes #REF!, but a bracket inside a string, a table reference,
  // a quoted sheet name or a function call leaves the formula alone.
  const struct {
    const char* formula;
    const char* sent;  // nullptr: nothing to replace
  } cases[] = {
      {"=[1]Prices!B2*2", "=12.5*2"},
      {"=[1]Prices!$B$3^2", "=(-3)^2"},
      {"=[1]Prices!A2", "=\"Tea \"\"green\"\"\""},
      {"=[1]Prices!C2", "=TRUE"},
      {"=[1]Prices!C3", "=#N/A"},
      {"=[1]Prices!Z9", "=0"},
      {"=SUM([1]Prices!B2:C3)", "=SUM({12.5,TRUE;-3,#N/A})"},
      {"=SUM('[prices.xlsx]Old Prices'!A1:B1)", "=SUM({4,0})"},
      {"=SUM('[1]Old Prices'!A1)", "=SUM(4)"},
      {"=[1]!Rate+[1]!both", "=12.5+{4,0}"},
      {"=[1]!Unsaid", "=#REF!"},
      {"=[1]!Missing", "=#REF!"},
      {"=[1]Gone!A1", "=#REF!"},
      {"=[1]Nowhere!A1", "=#REF!"},
      {"=[2]Prices!A1", "=#REF!"},
      {"=[1]Prices!Total", "=#REF!"},
      {"=\"[1]Prices!B2\"&Table1[Amount]", nullptr},
      {"=Sheet1!B2+'My [x] sheet'!A1", nullptr},
      {"=[1]!HsGetValue(\"HSACTIVE\",\"Year#Jan\")", nullptr},
  };
  for (const auto& item : cases) {
    const std::optional<std::string> sent = formulaOverExternalValues(item.formula, books);
    if (!item.sent) {
      // Dereferencing here is sound because gtest evaluates the streamed message only when the
      // expectation fails, which means that sent holds a value.
      EXPECT_FALSE(sent) << item.formula << " gave " << *sent;
      continue;
    }
    // This must be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(sent) << item.formula;
    EXPECT_EQ(*sent, item.sent) << item.formula;
  }
}

TEST(ExternalValues, FormulasOverTheLinkCalculateFromItsCacheAndTheSaveKeepsIt) {
  const fs::path fixture = fs::path(TARNELL_FIXTURES_DIR) / "external-link-cache.xlsx";
  Workbook book = externalValuesOpen(fixture);
  ASSERT_EQ(book.sheets.size(), 1u);
  ASSERT_TRUE(book.source);
  ASSERT_EQ(book.source->externalBooks.size(), 1u);
  // This is a reference into the opened workbook, compared with the reopened file further down, so
  // book has to stay alive and keep its source until then.
  const ExternalBook& link = book.source->externalBooks[0];
  EXPECT_EQ(link.target, "prices.xlsx");
  ASSERT_EQ(link.sheets.size(), 2u);
  EXPECT_EQ(link.sheets[0].cells.size(), 5u);
  EXPECT_TRUE(link.sheets[1].refreshError);
  EXPECT_EQ(link.names.at("Rate"), "=Prices!$C$2");

  // A formula typed over the link, where nothing was cached for it.
  Cell typed;
  typed.input = "=[1]Prices!B3+[1]!Rate";
  // Row 8 and column 1 count from zero, so this is B9, the last row of the expected table.
  ASSERT_TRUE(book.sheets[0].setCell(8, 1, typed));
  const std::string sheet = book.sheets[0].id;
  // The lambda captures a copy of the workbook, so the typed cell has to be in place before this
  // line; a later change to book would not reach the engine.
  FormulaEngine engine([book] { return book; });
  engine.calculateNow();
  ASSERT_TRUE(engine.prepared()) << engine.calculationWarning().value_or("");
  const struct {
    int row;
    const char* shown;
  } expected[] = {{0, "12.5"}, {1, "25"}, {2, "30"}, {3, "5"}, {4, "\"Tea!\""},
                  {5, "#REF!"}, {6, "1"}, {7, "3"}, {8, "7.55"}};
  // find may return null for a missing cell, which is then spelled "nothing", so a gap fails with
  // its address instead of ending the test in a crash.
  for (const auto& row : expected)
    EXPECT_EQ(externalValuesShown(engine.prepared()->find(CellKey{sheet, {row.row, 1}})), row.shown) << "B" << row.row + 1;
  // The cell with a cached result of its own shows it and says it was not recalculated.
  const CalculatedCell* kept = engine.prepared()->find(CellKey{sheet, {0, 1}});
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->message, kKeptResultNote);

  // The save writes the calculated values and keeps the link part as it was read.
  savetest::ScratchFolder folder;
  const fs::path saved = folder.path() / "saved.xlsx";
  // The save receives the workbook and a path but not the engine, so the values checked below are
  // not handed to it by the calculation above.
  const Outcome<void> written = saveWorkbook(book, saved);
  ASSERT_TRUE(written.ok()) << written.error().message;
  const savetest::Parts before = savetest::readPackage(fixture);
  const savetest::Parts after = savetest::readPackage(saved);
  // The relationships part is compared as well, because that is where the package format keeps the
  // path of the linked workbook.
  for (const char* part : {"xl/externalLinks/externalLink1.xml", "xl/externalLinks/_rels/externalLink1.xml.rels"}) {
    ASSERT_TRUE(after.count(part)) << part;
    EXPECT_EQ(after.at(part), before.at(part)) << part;
  }
  const Workbook reopened = externalValuesOpen(saved);
  ASSERT_EQ(reopened.sheets.size(), 1u);
  ASSERT_EQ(reopened.source->externalBooks.size(), 1u);
  // This compares the whole book record, so a change in its target, sheets, cached cells or names
  // would show here.
  EXPECT_EQ(reopened.source->externalBooks[0], link);
  // Row 8 is the typed formula, which had no cached value before the save, so finding 7.55 there
  // shows that the save wrote a calculated one. Only the first entry names std::pair; the others
  // take their type from it.
  for (const auto& [row, value] : {std::pair{1, "25"}, {2, "30"}, {3, "5"}, {4, "\"Tea!\""}, {8, "7.55"}}) {
    const Cell* cell = reopened.sheets[0].cells.find({row, 1});
    ASSERT_TRUE(cell) << "B" << row + 1;
    EXPECT_EQ(externalValuesCached(*cell), value) << "B" << row + 1;
  }

  // Another program reads the saved values the same.
  if (savetest::libreOfficeInstalled()) {
    const std::optional<Workbook> read = savetest::libreOfficeWorkbook(saved);
    ASSERT_TRUE(read && !read->sheets.empty());
    for (const auto& [row, value] : {std::pair{0, "12.5"}, {1, "25"}, {2, "30"}, {4, "\"Tea!\""}}) {
      const Cell* cell = read->sheets[0].cells.find({row, 1});
      ASSERT_TRUE(cell) << "B" << row + 1;
      EXPECT_EQ(externalValuesCached(*cell), value) << "B" << row + 1;
    }
  }
}

TEST(ExternalValues, CorpusWorkbooksKeepTheirLinksAndValuesThroughASave) {
  TARNELL_SKIP_WITHOUT_CORPUS(kExternalValuesCorpus);
  for (const char* name : {"54399.xlsx", "HsGetVal.xlsx"}) {
    const fs::path original = kExternalValuesCorpus / name;
    // GTEST_SKIP returns from the whole test, not just from this turn of the loop.
    if (!fs::exists(original)) GTEST_SKIP() << "The corpus lacks " << name << ".";
    Workbook book = externalValuesOpen(original);
    ASSERT_FALSE(book.sheets.empty()) << name;
    ASSERT_TRUE(book.source) << name;
    EXPECT_FALSE(book.source->externalBooks.empty()) << name;
    const savetest::Parts before = savetest::readPackage(original);

    // One unrelated edit, calculation, save.
    Workbook edited = book;
    Cell typed;
    typed.input = "7";
    // Counted from zero this is AE901. The loop over formulas below walks the cells of book, not
    // of the edited copy, so this cell never enters the comparison.
    ASSERT_TRUE(edited.sheets[0].setCell(900, 30, typed));
    FormulaEngine engine([edited] { return edited; });
    engine.calculateNow();
    ASSERT_TRUE(engine.prepared()) << name << ": " << engine.calculationWarning().value_or("");
    savetest::ScratchFolder folder;
    const fs::path saved = folder.path() / "saved.xlsx";
    const Outcome<void> written = saveWorkbook(edited, saved);
    ASSERT_TRUE(written.ok()) << name << ": " << written.error().message;
    const savetest::Parts after = savetest::readPackage(saved);
    for (const auto& [part, bytes] : before) {
      // rfind with position 0 matches only at the start of the name, which makes it a prefix test.
      // The loop runs over the parts of the original, so it finds parts that were lost or changed,
      // not parts that were added.
      if (part.rfind("xl/externalLinks/", 0) != 0) continue;
      ASSERT_TRUE(after.count(part)) << name << " " << part;
      EXPECT_EQ(after.at(part), bytes) << name << " " << part;
    }
    // Every formula keeps the value its file cached.
    const Workbook reopened = externalValuesOpen(saved);
    // The sizes must match before the loop below, which uses one index for both workbooks.
    ASSERT_EQ(reopened.sheets.size(), book.sheets.size()) << name;
    EXPECT_EQ(reopened.source->externalBooks, book.source->externalBooks) << name;
    for (std::size_t s = 0; s < book.sheets.size(); ++s)
      for (const auto& [address, cell] : book.sheets[s].cells) {
        // Only formulas that had a cached value in the original are compared; constants and
        // formulas without one have nothing to keep.
        if (cell.input.empty() || cell.input.front() != '=' || !cell.cachedValue) continue;
        const Cell* again = reopened.sheets[s].cells.find(address);
        ASSERT_TRUE(again && again->cachedValue) << name << " " << book.sheets[s].name << "!" << cellKey(address);
        EXPECT_EQ(std::string(*again->cachedValue), std::string(*cell.cachedValue))
            << name << " " << book.sheets[s].name << "!" << cellKey(address);
      }
    if (savetest::libreOfficeInstalled()) {
      const std::optional<Workbook> read = savetest::libreOfficeWorkbook(saved);
      ASSERT_TRUE(read) << name;
      EXPECT_EQ(read->sheets.size(), book.sheets.size()) << name;
    }
  }
}

}  // namespace
}  // namespace tarnell
