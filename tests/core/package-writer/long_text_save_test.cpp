// Texts longer than what the engine handles (32,767 characters) are kept whole by the model
// and written whole by the save, whether they came from the file or were typed; only what the
// engine sees of them may be shortened.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace tarnell
