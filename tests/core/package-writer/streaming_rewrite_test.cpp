// Saves of packages whose worksheets hold shared and array formulas: only the cells whose
// content or result changes get new bytes; the others, and sheets where nothing changes,
// keep the bytes they had.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "save_fixture.h"

namespace tarnell {
namespace {

constexpr const char* kFormulaRows =
    R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><f t="shared" ref="B1:B3" si="0">A1*2</f><v>2</v></c><c r="C1"><f t="array" ref="C1:C2">A1:A2*10</f><v>10</v></c></row>)"
    R"(<row r="2"><c r="A2"><v>2</v></c><c r="B2"><f t="shared" si="0"/><v>4</v></c><c r="C2"><v>20</v></c></row>)"
    R"(<row r="3"><c r="A3"><v>3</v></c><c r="B3"><f t="shared" si="0"/><v>6</v></c></row>)";
constexpr const char* kUnchangedRows = R"(<row r="1"><c r="A1"><f>1+1</f><v>2</v></c></row>)";

Workbook streamingOpened(const savetest::Parts& parts) {
  const std::vector<std::uint8_t> bytes = savetest::pack(parts);
  ImportOutcome opened = importExcelWorkbook(std::make_shared<const ByteBuffer>(bytes.begin(), bytes.end()));
  EXPECT_TRUE(opened) << (opened ? "" : opened.error().error.message);
  return opened ? std::move(opened).value() : Workbook{};
}

std::string cachedText(const Workbook& book, Address address) {
  const Cell* cell = book.sheets.front().cells.find(address);
  return cell ? cell->cachedValue.value_or("") : "(none)";
}

TEST(StreamingRewrite, SharedAndArrayFormulasKeepTheirBytesAndGetNewResults) {
  const savetest::Parts parts = savetest::twoSheetParts({kFormulaRows, kUnchangedRows});
  Workbook book = streamingOpened(parts);
  ASSERT_EQ(book.sheets.size(), 2u);
  Cell a1 = *book.sheets.front().cells.find(Address{0, 0});
  a1.input = "5";
  book.sheets.front().cells.set(Address{0, 0}, a1);

  savetest::ScratchFolder folder;
  const auto destination = folder.path() / "saved.xlsx";
  SaveReport report;
  SaveOptions options;
  options.importer = importSavedPackage;
  options.report = &report;
  const Outcome<void> saved = writeWorkbookPackage(book, destination, options);
  ASSERT_TRUE(saved.ok()) << saved.error().message;

  savetest::Parts written = savetest::readPackage(destination);
  const std::string& sheet = written["xl/worksheets/sheet1.xml"];
  const std::string& source = parts.at("xl/worksheets/sheet1.xml");
  // Outside sheetData nothing moves but the dimension, which now names the cells' range.
  std::string head = source.substr(0, source.find("<sheetData>"));
  ASSERT_NE(head.find(R"(<dimension ref="A1"/>)"), std::string::npos);
  head.replace(head.find(R"(<dimension ref="A1"/>)"), 21, R"(<dimension ref="A1:C3"/>)");
  EXPECT_EQ(sheet.substr(0, sheet.find("<sheetData>")), head);
  EXPECT_EQ(sheet.substr(sheet.find("</sheetData>")), source.substr(source.find("</sheetData>")));
  // The shared formula's master gets its new result after its formula as it was; members whose
  // results hold keep their bytes.
  EXPECT_NE(sheet.find(R"(<c r="A1"><v>5</v></c>)"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find(R"(<c r="B1"><f t="shared" ref="B1:B3" si="0">A1*2</f><v>10.0</v></c>)"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find(R"(<c r="B2"><f t="shared" si="0"/><v>4</v></c>)"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find(R"(<c r="B3"><f t="shared" si="0"/><v>6</v></c>)"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find(R"(<c r="C2"><v>20</v></c>)"), std::string::npos) << sheet;

  // The second sheet changes nothing: its part keeps its bytes and is not counted as rewritten.
  EXPECT_EQ(written["xl/worksheets/sheet2.xml"], parts.at("xl/worksheets/sheet2.xml"));
  for (const std::string& part : report.rewrittenParts) EXPECT_NE(part, "xl/worksheets/sheet2.xml");

  ImportOutcome reopened = importExcelWorkbook(destination.string());
  ASSERT_TRUE(reopened);
  EXPECT_EQ(cachedText(*reopened, Address{0, 1}), "10.0");
  EXPECT_EQ(cachedText(*reopened, Address{1, 1}), "4");
  EXPECT_EQ(cachedText(*reopened, Address{2, 1}), "6");
  EXPECT_EQ(cachedText(*reopened, Address{0, 2}), "50.0");
  EXPECT_EQ(cachedText(*reopened, Address{1, 2}), "20");
  EXPECT_EQ(reopened->sheets.front().cells.find(Address{1, 1})->input, "=A2*2");
}


// Rows of a constant and a formula reading it, with the formula's result cached as it stands.
std::string doublingRows(int count) {
  std::string rows;
  for (int row = 1; row <= count; ++row) {
    const std::string r = std::to_string(row);
    rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + r + "</v></c><c r=\"B" + r + "\"><f>A" + r +
            "*2</f><v>" + std::to_string(2 * row) + "</v></c></row>";
  }
  return rows;
}

// A worksheet part of a megabyte or more is read on a helper thread while the save calculates;
// the saved part is exactly the one a part read in turn gives: only the edited cell and the
// results it changes get new bytes. The large part is the first sheet's or the second's, and
// the other, small one is edited as well.
TEST(StreamingRewrite, ALargePartReadAheadGetsTheBytesOfAnyOtherRead) {
  constexpr int kLargeRows = 20'000;  // about 1.5 MB of sheetData
  for (const std::size_t large : {std::size_t(0), std::size_t(1)}) {
    std::vector<std::string> data(2, doublingRows(3));
    data[large] = doublingRows(kLargeRows);
    const savetest::Parts parts = savetest::twoSheetParts(data);
    ASSERT_GE(parts.at("xl/worksheets/sheet" + std::to_string(large + 1) + ".xml").size(), std::size_t(1) << 20);
    Workbook book = streamingOpened(parts);
    ASSERT_EQ(book.sheets.size(), 2u);
    for (Sheet& sheet : book.sheets) {
      Cell a1 = *sheet.cells.find(Address{0, 0});
      a1.input = "5";
      sheet.cells.set(Address{0, 0}, a1);
    }

    savetest::ScratchFolder folder;
    const auto destination = folder.path() / "saved.xlsx";
    SaveOptions options;
    options.importer = importSavedPackage;
    const Outcome<void> saved = writeWorkbookPackage(book, destination, options);
    ASSERT_TRUE(saved.ok()) << saved.error().message;

    savetest::Parts written = savetest::readPackage(destination);
    for (std::size_t i = 0; i < 2; ++i) {
      const std::string name = "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";
      const int rows = i == large ? kLargeRows : 3;
      std::string expected = parts.at(name);
      const auto replace = [&expected](const std::string& from, const std::string& to) {
        const std::size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
      };
      replace(R"(<dimension ref="A1"/>)", "<dimension ref=\"A1:B" + std::to_string(rows) + "\"/>");
      replace(R"(<c r="A1"><v>1</v></c>)", R"(<c r="A1"><v>5</v></c>)");
      replace(R"(<c r="B1"><f>A1*2</f><v>2</v></c>)", R"(<c r="B1"><f>A1*2</f><v>10.0</v></c>)");
      EXPECT_TRUE(written[name] == expected) << name << " with the large part at sheet " << large + 1;
    }
  }
}

}  // namespace
}  // namespace tarnell
