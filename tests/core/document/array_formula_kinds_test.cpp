// Array formulas through edits that have nothing to do with them, on a package of our own that
// holds an older program's array formulas over ranges of every shape against their results,
// a spilling formula with its metadata, and ordinary formulas that take an intersection: each
// edit is made as the window makes it, the document saved as the window saves it, and the saved
// file read back here and by LibreOffice.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../package-writer/save_fixture.h"
#include "array_range_support.h"
#include "data-tools/SortRecords.h"
#include "document/OpenWorkbook.h"
#include "document/TarnellDocument.h"
#include "calculation/FormulaEngine.h"
#include "editing/CellCommit.h"
#include "model/ValueText.h"

namespace fs = std::filesystem;

namespace tarnell {
namespace {

Workbook arrayKindsFixture() {
  Outcome<Workbook> opened = openWorkbook((fs::path(TARNELL_FIXTURES_DIR) / "array-shapes.xlsx").string());
  EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
  return opened ? std::move(*opened) : Workbook{};
}

std::shared_ptr<TarnellDocument> arrayKindsDocument(const Workbook& book) {
  auto document = std::make_shared<TarnellDocument>();
  document->replaceBook(book);
  document->createWindowController();  // the first calculation, as on open
  return document;
}

// The `c` element of a cell in a worksheet part, start tag to end tag ("" without one).
std::string arrayKindsElement(const std::string& worksheet, const std::string& key) {
  const std::size_t start = worksheet.find("<c r=\"" + key + "\"");
  if (start == std::string::npos) return "";
  const std::size_t close = worksheet.find('>', start);
  if (worksheet[close - 1] == '/') return worksheet.substr(start, close + 1 - start);
  const std::size_t end = worksheet.find("</c>", start);
  return worksheet.substr(start, end + 4 - start);
}

// The value the window shows in a cell of the first sheet, from the document's calculation.
std::string arrayKindsShown(const TarnellDocument& document, const std::string& key) {
  const std::shared_ptr<const CalculationSnapshot> calculated = document.currentCalculation();
  if (!calculated) return "(no calculation)";
  const CalculatedCell* cell = calculated->find(CellKey{document.book().sheets.front().id, *parseAddress(key)});
  return cell ? valueText(cell->value) : "(none)";
}

// Every cell of every array range holds the value its program cached, after each unrelated edit,
// in the window and in the saved file; each formula is saved as the kind it was read: the older
// arrays with their element as written and no dynamic-array mark, the spilling one with its
// mark, the ordinary ones ordinary.
TEST(ArrayFormulaKinds, OlderArraysKeepTheirValuesAndKindThroughUnrelatedEdits) {
  const Workbook source = arrayKindsFixture();
  ASSERT_EQ(source.sheets.size(), 1u);
  const std::map<std::string, std::optional<arraytest::CachedText>> cached = arraytest::arrayRangeValues(source);
  // What the program cached: one element fills, one row repeats down, one column across, #N/A past.
  const std::map<std::string, std::string> program = {
      {"Shapes!H46", "n:1"}, {"Shapes!J48", "n:1"},    {"Shapes!D3", "n:1"},    {"Shapes!F3", "n:3"},
      {"Shapes!G2", "e:#N/A"}, {"Shapes!F5", "n:1"},   {"Shapes!E7", "n:3"},    {"Shapes!D8", "e:#N/A"},
      {"Shapes!E11", "n:20"}, {"Shapes!F12", "e:#N/A"}, {"Shapes!E15", "n:6"}, {"Shapes!D23", "n:3"}};
  for (const auto& [key, value] : program) {
    ASSERT_TRUE(cached.count(key)) << key;
    EXPECT_EQ(arraytest::cachedTextShown(cached.at(key)), value) << key;
  }
  const std::map<std::string, std::string> kinds = arraytest::formulaKinds(source);
  const std::string sourceMetadata = savetest::readPackage(fs::path(TARNELL_FIXTURES_DIR) / "array-shapes.xlsx")["xl/metadata.xml"];

  for (const arraytest::UnrelatedEdit edit :
       {arraytest::UnrelatedEdit::typeNumber, arraytest::UnrelatedEdit::bold, arraytest::UnrelatedEdit::clear}) {
    SCOPED_TRACE(arraytest::unrelatedEditName(edit));
    const std::shared_ptr<TarnellDocument> document = arrayKindsDocument(source);
    const std::optional<Address> at = arraytest::unrelatedEditCell(document->book(), edit);
    ASSERT_TRUE(at);
    std::string refusal;
    ASSERT_TRUE(arraytest::makeUnrelatedEdit(*document, edit, *at, refusal)) << refusal;
    // The window shows the ranges filled.
    for (const auto& [key, value] : std::map<std::string, std::string>{
             {"I47", "1"}, {"J48", "1"}, {"G1", "#N/A"}, {"D3", "1"}, {"F6", "2"}, {"E8", "#N/A"}, {"F11", "#N/A"}})
      EXPECT_EQ(arrayKindsShown(*document, key), value) << key;

    savetest::ScratchFolder folder;
    const fs::path saved = folder.path() / "saved.xlsx";
    const Outcome<void> written = arraytest::saveDocumentAt(*document, saved);
    ASSERT_TRUE(written) << written.error().message;
    savetest::Parts parts = savetest::readPackage(saved);
    const std::string& worksheet = parts["xl/worksheets/sheet1.xml"];
    for (const auto& [key, start] : std::map<std::string, std::string>{
             {"H46", R"(<c r="H46"><f t="array" ref="H46:J48">TRANSPOSE(B46)</f>)"},
             {"D1", R"(<c r="D1"><f t="array" ref="D1:G3">TRANSPOSE(B1:B3)</f>)"},
             {"D5", R"(<c r="D5"><f t="array" ref="D5:F8">B1:B3*1</f>)"},
             {"D17", R"(<c r="D17"><f t="array" ref="D17:F17">TRANSPOSE(B1:B3)</f>)"},
             {"D19", R"(<c r="D19"><f t="array" ref="D19">SUM(B1:B3*C1:C3)</f>)"},
             {"D21", R"(<c r="D21" cm="1"><f t="array" ref="D21:D23">_xlfn.SEQUENCE(3)</f>)"},
             {"B5", R"(<c r="B5"><f>B1:C3 2:2</f><v>2</v></c>)"},
             {"L2", R"(<c r="L2" t="e"><f>B1:C3 2:2</f><v>#VALUE!</v></c>)"}})
      EXPECT_EQ(arrayKindsElement(worksheet, key).rfind(start, 0), 0u) << arrayKindsElement(worksheet, key);
    EXPECT_EQ(parts["xl/metadata.xml"], sourceMetadata);

    const Workbook reopened = savetest::importedWorkbook(saved);
    const std::map<std::string, std::optional<arraytest::CachedText>> after = arraytest::arrayRangeValues(reopened);
    ASSERT_EQ(after.size(), cached.size());
    for (const auto& [key, value] : cached)
      EXPECT_TRUE(arraytest::sameCachedText(after.at(key), value))
          << key << " held " << arraytest::cachedTextShown(value) << ", holds " << arraytest::cachedTextShown(after.at(key));
    EXPECT_EQ(arraytest::formulaKinds(reopened), kinds);

    // LibreOffice, calculating the saved file itself, fills the older arrays' ranges alike (its
    // version here lacks SEQUENCE, whose spill is left out).
    savetest::ScratchFolder office;
    if (const std::optional<Workbook> theirs = savetest::libreOfficeEdited(saved, "doc.calculateAll()", office.path())) {
      const std::map<std::string, std::optional<arraytest::CachedText>> calculated = arraytest::arrayRangeValues(*theirs);
      for (const auto& [key, value] : cached) {
        if (key == "Shapes!D21" || key == "Shapes!D22" || key == "Shapes!D23") continue;
        ASSERT_TRUE(calculated.count(key)) << key;
        EXPECT_TRUE(arraytest::sameCachedText(calculated.at(key), value))
            << key << " cached " << arraytest::cachedTextShown(value) << ", LibreOffice "
            << arraytest::cachedTextShown(calculated.at(key));
      }
    }
  }
}

// A formula typed into a cell is saved as a formula unless its result spills: one that reads a
// defined name or calls XLOOKUP for one value is ordinary in the file, and the sheet sorts
// after reopening; one whose result spills is saved as a spilling array.
TEST(ArrayFormulaKinds, AFormulaTypedInACellIsSavedAsAFormulaUnlessItsResultSpills) {
  const std::shared_ptr<TarnellDocument> document = arrayKindsDocument(arrayKindsFixture());
  ASSERT_FALSE(document->book().sheets.empty());
  const std::string sheetID = document->book().sheets.front().id;
  struct Typed {
    const char* key;
    const char* text;
    const char* written;  // its saved formula element
    const char* value;    // the value it reads back with
  };
  const std::vector<Typed> typed = {
      {"N1", "=B1*Rate", "<f>B1*Rate</f>", "10"},
      {"N2", "=XLOOKUP(2,B1:B3,C1:C3)", "<f>_xlfn.XLOOKUP(2,B1:B3,C1:C3)</f>", "20"},
      {"N3", "=B3*2", "<f>B3*2</f>", "6"},
  };
  for (const Typed& entry : typed) {
    const Address at = *parseAddress(entry.key);
    std::variant<CellCommitPlan, Refusal> planned =
        planCellCommit(document->book(), document->currentCalculation().get(), sheetID, at, entry.text);
    ASSERT_TRUE(std::holds_alternative<CellCommitPlan>(planned)) << entry.text;
    ASSERT_TRUE(document->applyCellChanges(sheetID, {{at, std::get<CellCommitPlan>(planned).cell}}, "Edit Cell"));
  }
  // A formula whose ordinary form would be read one value of each range at a time is stored as
  // an array of its one cell, and reads back with the value it was typed for.
  std::variant<CellCommitPlan, Refusal> products =
      planCellCommit(document->book(), document->currentCalculation().get(), sheetID, Address{3, 13}, "=SUM(B1:B3*C1:C3)");
  ASSERT_TRUE(std::holds_alternative<CellCommitPlan>(products));
  ASSERT_TRUE(document->applyCellChanges(sheetID, {{Address{3, 13}, std::get<CellCommitPlan>(products).cell}}, "Edit Cell"));
  std::variant<CellCommitPlan, Refusal> spilling =
      planCellCommit(document->book(), document->currentCalculation().get(), sheetID, Address{0, 15}, "=SEQUENCE(2)");
  ASSERT_TRUE(std::holds_alternative<CellCommitPlan>(spilling));
  ASSERT_TRUE(document->applyCellChanges(sheetID, {{Address{0, 15}, std::get<CellCommitPlan>(spilling).cell}}, "Edit Cell"));

  savetest::ScratchFolder folder;
  const fs::path saved = folder.path() / "typed.xlsx";
  const Outcome<void> written = arraytest::saveDocumentAt(*document, saved);
  ASSERT_TRUE(written) << written.error().message;
  const std::string worksheet = savetest::readPackage(saved)["xl/worksheets/sheet1.xml"];
  for (const Typed& entry : typed) {
    const std::string element = arrayKindsElement(worksheet, entry.key);
    EXPECT_NE(element.find(entry.written), std::string::npos) << element;
    EXPECT_EQ(element.find(" cm="), std::string::npos) << element;
  }
  const std::string spilled = arrayKindsElement(worksheet, "P1");
  EXPECT_NE(spilled.find(R"(<f t="array" ref="P1:P2">_xlfn.SEQUENCE(2)</f>)"), std::string::npos) << spilled;
  EXPECT_NE(spilled.find(" cm="), std::string::npos) << spilled;
  const std::string marked = arrayKindsElement(worksheet, "N4");
  EXPECT_NE(marked.find(R"(<f t="array" ref="N4">SUM(B1:B3*C1:C3)</f>)"), std::string::npos) << marked;
  EXPECT_NE(marked.find(" cm="), std::string::npos) << marked;

  const Workbook reopened = savetest::importedWorkbook(saved);
  ASSERT_FALSE(reopened.sheets.empty());
  const Sheet& sheet = reopened.sheets.front();
  for (const Typed& entry : typed) {
    const Cell* cell = sheet.cells.find(*parseAddress(entry.key));
    ASSERT_NE(cell, nullptr) << entry.key;
    EXPECT_FALSE(cell->arrayRef()) << entry.key;
    EXPECT_TRUE(arraytest::sameCachedText(arraytest::CachedText{"n", std::string(cell->cachedValue.value_or(""))},
                                          arraytest::CachedText{"n", entry.value}))
        << entry.key << " holds " << cell->cachedValue.value_or("");
  }
  EXPECT_EQ(sortRangeRefusal(sheet, RecordRange{0, 13, 2, 13}, {SortLevel{13, false}}), std::nullopt);
  const Cell* productsBack = sheet.cells.find(Address{3, 13});
  ASSERT_NE(productsBack, nullptr);
  EXPECT_TRUE(productsBack->arrayRef());
  EXPECT_TRUE(arraytest::sameCachedText(arraytest::CachedText{"n", std::string(productsBack->cachedValue.value_or(""))},
                                        arraytest::CachedText{"n", "140"}));
  // Calculated again as read, it is still 140, not the one product of row 4 an ordinary formula
  // would give.
  const auto again = std::make_shared<const Workbook>(reopened);
  FormulaEngine recalculated([again] { return *again; });
  recalculated.calculateNow();
  const Value value = recalculated.cellValue(sheet.id, Address{3, 13});
  const auto* number = std::get_if<Value::Number>(&value.kind);
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->value, 140);

  // LibreOffice calculates the ordinary formulas alike (its version here lacks XLOOKUP).
  savetest::ScratchFolder office;
  if (const std::optional<Workbook> theirs = savetest::libreOfficeEdited(saved, "doc.calculateAll()", office.path())) {
    for (const char* key : {"N1", "N3", "N4"}) {
      const Cell* cell = theirs->sheets.front().cells.find(*parseAddress(key));
      ASSERT_NE(cell, nullptr) << key;
      const Cell* ours = sheet.cells.find(*parseAddress(key));
      EXPECT_TRUE(arraytest::sameCachedText(arraytest::CachedText{"n", std::string(cell->cachedValue.value_or(""))},
                                            arraytest::CachedText{"n", std::string(ours->cachedValue.value_or(""))}))
          << key;
    }
  }
}

}  // namespace
}  // namespace tarnell
