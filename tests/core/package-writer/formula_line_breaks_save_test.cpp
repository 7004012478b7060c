// Formulas laid out over several lines, committed as typed entries are and saved, in a new
// workbook and in one opened from a file: the saved formula holds its line breaks as
// characters (never the escape cell text takes, which other programs read as part of a name),
// reads back as committed, and LibreOffice and Gnumeric both calculate it as the window does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "document/OpenWorkbook.h"
#include "editing/CellCommit.h"
#include "gnumeric_reading.h"
#include "libreoffice_recalculated.h"
#include "model/Workbook.h"
#include "package-writer/SavePipeline.h"
#include "save_fixture.h"

namespace tarnell {
namespace {

struct FormulaLineBreakCase {
  Address at;
  std::string typed;
  std::string stored;                               // the formula the cell keeps
  std::vector<std::pair<Address, std::string>> values;  // as the other programs calculate it
};

// A1:A3 hold 1, 2 and 3. Breaks go where people put them to lay a formula out: before an
// operator or a closing parenthesis, after a comma, before a text; one typed at the end lays
// nothing out and is not kept.
const std::vector<FormulaLineBreakCase>& formulaLineBreakCases() {
  static const std::vector<FormulaLineBreakCase> cases = {
      {{0, 1}, "=SUM(A1:A3)\n*2", "=SUM(A1:A3)\n*2", {{{0, 1}, "12"}}},
      {{1, 1}, "=IF(A1=1,\n\"one\",\n\"other\")", "=IF(A1=1,\n\"one\",\n\"other\")", {{{1, 1}, "one"}}},
      {{2, 1}, "=A1\n+A2\t+A3\n", "=A1\n+A2\t+A3", {{{2, 1}, "6"}}},
      {{3, 1}, "=SUM(A1:A3\n)*3\n\n", "=SUM(A1:A3\n)*3", {{{3, 1}, "18"}}},
      // A formula that spills is saved as an array formula over its cells.
      {{5, 1}, "=ROW(A1:A2)\n*3\n", "=ROW(A1:A2)\n*3", {{{5, 1}, "3"}, {{6, 1}, "6"}}},
  };
  return cases;
}

// Each case committed as a typed entry is, into the first sheet.
void formulaLineBreaksCommit(Workbook& book) {
  for (const FormulaLineBreakCase& c : formulaLineBreakCases()) {
    const auto planned = planCellCommit(book, nullptr, book.sheets[0].id, c.at, c.typed);
    ASSERT_TRUE(std::holds_alternative<CellCommitPlan>(planned)) << c.typed;
    const CellCommitPlan& plan = std::get<CellCommitPlan>(planned);
    EXPECT_EQ(plan.cell.input, c.stored);
    book.sheets[0].setCell(c.at.row, c.at.col, plan.cell);
  }
}

void formulaLineBreaksNumbers(Sheet& sheet) {
  for (int row = 0; row < 3; ++row) {
    Cell number;
    number.input = std::to_string(row + 1);
    sheet.setCell(row, 0, number);
  }
}

void formulaLineBreaksCheck(const Workbook& book, const std::filesystem::path& folder, const std::string& label) {
  const std::filesystem::path file = folder / (label + ".xlsx");
  const Outcome<void> saved = saveWorkbook(book, file);
  ASSERT_TRUE(saved) << label << ": " << saved.error().message;
  const std::string part = savetest::readPackage(file)["xl/worksheets/sheet1.xml"];
  EXPECT_EQ(part.find("_x000"), std::string::npos) << label << "\n" << part;
  EXPECT_NE(part.find("<f>SUM(A1:A3)\n*2</f>"), std::string::npos) << label << "\n" << part;
  EXPECT_NE(part.find("<f t=\"array\" ref=\"B6:B7\">ROW(A1:A2)\n*3</f>"), std::string::npos) << label << "\n" << part;

  Outcome<Workbook> reopened = openWorkbook(file.string());
  ASSERT_TRUE(reopened) << label << ": " << reopened.error().message;
  for (const FormulaLineBreakCase& c : formulaLineBreakCases())
    EXPECT_EQ(reopened->sheets[0].cellAt(c.at.row, c.at.col).input, c.stored) << label;

  if (testlibreoffice::libreOfficeInstalled()) {
    const std::string sheetName = book.sheets[0].name;
    const auto sheets = testlibreoffice::recalculatedSheets(file, folder, {sheetName});
    ASSERT_EQ(sheets.count(sheetName), 1u) << label;
    for (const FormulaLineBreakCase& c : formulaLineBreakCases())
      for (const auto& [at, value] : c.values)
        EXPECT_EQ(testlibreoffice::sheetField(sheets.at(sheetName), static_cast<std::size_t>(at.row),
                                              static_cast<std::size_t>(at.col)),
                  value)
            << label << " " << cellKey(at);
  }
  if (testgnumeric::gnumericInstalled()) {
    const testgnumeric::GnumericReading read = testgnumeric::gnumericReading(file, folder);
    ASSERT_TRUE(read.converted) << label << ": " << read.messages;
    EXPECT_EQ(read.messages.find("expression"), std::string::npos) << label << ": " << read.messages;
    for (const FormulaLineBreakCase& c : formulaLineBreakCases())
      for (const auto& [at, value] : c.values)
        EXPECT_EQ(testgnumeric::gnumericField(read, static_cast<std::size_t>(at.row), static_cast<std::size_t>(at.col)),
                  value)
            << label << " " << cellKey(at);
  }
}

TEST(FormulaLineBreaksSave, LineBreaksAreSavedAsCharactersThatOtherProgramsRead) {
  savetest::ScratchFolder folder;

  Workbook fresh = newWorkbook();
  formulaLineBreaksNumbers(fresh.sheets[0]);
  ASSERT_NO_FATAL_FAILURE(formulaLineBreaksCommit(fresh));
  ASSERT_NO_FATAL_FAILURE(formulaLineBreaksCheck(fresh, folder.path(), "new"));

  // A workbook opened from a file is saved by patching its parts.
  const std::filesystem::path source = folder.path() / "source.xlsx";
  {
    const std::vector<std::uint8_t> bytes = savetest::pack(savetest::twoSheetParts(
        {"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>2</v></c></row>"
         "<row r=\"3\"><c r=\"A3\"><v>3</v></c></row>"}));
    std::ofstream out(source, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  Outcome<Workbook> opened = openWorkbook(source.string());
  ASSERT_TRUE(opened) << opened.error().message;
  ASSERT_NO_FATAL_FAILURE(formulaLineBreaksCommit(*opened));
  ASSERT_NO_FATAL_FAILURE(formulaLineBreaksCheck(*opened, folder.path(), "opened"));
}

}  // namespace
}  // namespace tarnell
