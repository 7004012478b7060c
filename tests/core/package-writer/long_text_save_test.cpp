// Texts longer than a cell takes in an edit (32,767 characters) are kept whole by the model and
// written whole by the save, whether they came from the file or were put into the model; only
// what the engine sees of them may differ. No such text makes a save fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "editing/CellEntry.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "save_fixture.h"

namespace tarnell {
namespace {

TEST(LongTextSave, TextsPastTheEnginesLengthAreSavedWhole) {
  std::string fromFile(40'000, 'a');
  fromFile += "end of the file's text";
  std::string typedText(50'000, 'b');
  typedText += "end of the typed text";
  const savetest::Parts parts = savetest::twoSheetParts(
      {R"(<row r="1"><c r="A1" t="inlineStr"><is><t>)" + fromFile + R"(</t></is></c><c r="B1" t="str"><f>LEN(A1)</f><v>40022</v></c></row>)"});
  const std::vector<std::uint8_t> bytes = savetest::pack(parts);
  ImportOutcome opened = importExcelWorkbook(std::make_shared<const ByteBuffer>(bytes.begin(), bytes.end()));
  ASSERT_TRUE(opened) << opened.error().error.message;
  Workbook book = std::move(opened).value();
  ASSERT_EQ(book.sheets.front().cells.find({0, 0})->input, fromFile);  // the model holds it whole
  Cell typed;
  typed.input = typedText;
  book.sheets.front().setCell(1, 0, typed);

  savetest::ScratchFolder folder;
  const auto destination = folder.path() / "long.xlsx";
  const Outcome<void> saved = saveWorkbook(book, destination);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  ImportOutcome reopened = importExcelWorkbook(destination.string());
  ASSERT_TRUE(reopened) << reopened.error().error.message;
  EXPECT_EQ(reopened->sheets.front().cellAt(0, 0).input, fromFile);
  EXPECT_EQ(reopened->sheets.front().cellAt(1, 0).input, typedText);
}

// A file whose cells hold a text and a cached formula result of 1,100,000 characters, more than
// a calculation carries, saves after an edit as it did before it: every text whole, the formulas
// reading those two answered #VALUE! (a text too long for a cell), the others calculated.
// LibreOffice reads the saved file with the same texts and values (it calculates LEN of the
// longest text itself).
TEST(LongTextSave, AFileWithTextsPastWhatACalculationCarriesSavesAfterAnEdit) {
  const std::filesystem::path fixture = std::filesystem::path(TARNELL_FIXTURES_DIR) / "long-texts.xlsx";
  ImportOutcome opened = importExcelWorkbook(fixture.string());
  ASSERT_TRUE(opened) << opened.error().error.message;
  Workbook book = std::move(opened).value();
  ASSERT_TRUE(typeInto(book, book.sheets[0], Address{2, 0}, "5").ok());

  savetest::ScratchFolder folder;
  const auto destination = folder.path() / "long-texts.xlsx";
  const Outcome<void> saved = saveWorkbook(book, destination);
  ASSERT_TRUE(saved.ok()) << saved.error().message;

  // Compared whole, reported by length: a failure does not print a million characters.
  const auto same = [](std::string_view text, char c, std::size_t length) {
    return text.size() == length && text.find_first_not_of(c) == std::string_view::npos;
  };
  const Workbook reopened = savetest::importedWorkbook(destination);
  ASSERT_FALSE(reopened.sheets.empty());
  const Sheet& sheet = reopened.sheets[0];
  EXPECT_TRUE(same(sheet.cellAt(0, 0).input, 'x', 1'100'000)) << sheet.cellAt(0, 0).input.size();
  EXPECT_TRUE(same(sheet.cellAt(1, 0).input, 'y', 40'000)) << sheet.cellAt(1, 0).input.size();
  EXPECT_EQ(sheet.cellAt(2, 0).input, "5");
  EXPECT_EQ(sheet.cellAt(0, 2).input, "=_xll.LONGTEXT(1)");
  EXPECT_TRUE(same(sheet.cellAt(0, 2).cachedValue.value_or(""), 'z', 1'100'000));
  EXPECT_EQ(sheet.cellAt(1, 1).cachedValue.value_or(""), "40000");
  for (const Address at : {Address{0, 1}, Address{0, 3}}) {
    EXPECT_EQ(sheet.cellAt(at.row, at.col).cachedValue.value_or(""), "#VALUE!") << cellKey(at);
    EXPECT_EQ(sheet.cellAt(at.row, at.col).cachedType().value_or(""), "e") << cellKey(at);
  }

  if (!savetest::libreOfficeInstalled()) return;
  const std::vector<std::vector<std::string>> rows = savetest::libreOfficeValues(destination, folder.path());
  ASSERT_GE(rows.size(), 3u);
  ASSERT_GE(rows[0].size(), 1u);
  ASSERT_GE(rows[1].size(), 2u);
  ASSERT_GE(rows[2].size(), 1u);
  EXPECT_TRUE(same(rows[0][0], 'x', 1'100'000)) << rows[0][0].size();
  EXPECT_TRUE(same(rows[1][0], 'y', 40'000)) << rows[1][0].size();
  EXPECT_EQ(rows[1][1], "40000");
  EXPECT_EQ(rows[2][0], "5");
}

}  // namespace
}  // namespace tarnell
