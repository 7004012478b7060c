// Rows inserted inside a table whose calculated column reads the totals row, by the registered
// command as the window commits it, then saved as the window saves: each new record holds the
// column's formula as the other records hold it (an ordinary formula, not an array of one
// cell) and their formats, and LibreOffice shows the new records' shares as the window does.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../package-writer/save_fixture.h"
#include "commands/CommandRegistry.h"
#include "document/CommandCommit.h"
#include "document/HeadlessCommand.h"
#include "document/OpenWorkbook.h"
#include "document/TarnellDocument.h"
#include "libreoffice_recalculated.h"
#include "package-writer/SavePipeline.h"
#include "package/XmlElements.h"

namespace tarnell {
namespace {

const std::filesystem::path kTableShareFixture = std::filesystem::path(TARNELL_FIXTURES_DIR) / "table-share.xlsx";
constexpr const char* kTableShareFormula = "=Tabelle1[[#This Row],[Total]]/Tabelle1[[#Totals],[Total]]";

// The `c` element of a cell in a saved worksheet part.
pugi::xml_node tableShareCell(const XmlDocument& part, const std::string& reference) {
  const pugi::xml_node data = firstChildElement(part.root(), "sheetData");
  for (const pugi::xml_node row : childElements(data, "row"))
    for (const pugi::xml_node cell : childElements(row, "c"))
      if (std::string(cell.attribute("r").value()) == reference) return cell;
  return {};
}

TEST(TableRowInsertSave, NewRecordsTakeTheColumnFormulaAndFormatsOfTheRecordBeside) {
  Outcome<Workbook> opened = openWorkbook(kTableShareFixture.string());
  ASSERT_TRUE(opened) << opened.error().message;
  auto document = std::make_shared<TarnellDocument>();
  document->replaceBook(std::move(*opened));
  const std::string sheetID = document->book().sheets[0].id;

  // Two rows inserted at row 3, between the first and the second record.
  const CommandContext context = headlessCommandContext(
      *document, sheetID, {Selection{Address{2, 1}, Address{3, 1}}}, nlohmann::json::object(), false);
  const CommandCommitResult inserted =
      commitCommandEffect(*document, sheetID, CommandRegistry::shared().run("insertRows:", context));
  ASSERT_TRUE(inserted.ok) << inserted.message;
  ASSERT_TRUE(inserted.changed);

  const Sheet& sheet = document->book().sheets[0];
  const Cell first = sheet.cellAt(1, 2);
  for (const std::int64_t row : {2, 3}) {
    const Cell share = sheet.cellAt(row, 2);
    EXPECT_EQ(share.input, kTableShareFormula) << row;
    EXPECT_EQ(share.formulaKind(), first.formulaKind()) << row;
    EXPECT_TRUE(share.style() == first.style()) << row;
    EXPECT_TRUE(sheet.cellAt(row, 1).style() == sheet.cellAt(1, 1).style()) << row;
  }

  savetest::ScratchFolder folder;
  const std::filesystem::path file = folder.path() / "inserted.xlsx";
  const Outcome<void> saved = saveWorkbook(document->book(), file, document->currentCalculation());
  ASSERT_TRUE(saved) << saved.error().message;
  savetest::Parts parts = savetest::readPackage(file);
  EXPECT_EQ(parts.count("xl/metadata.xml"), 0u);
  const XmlDocument part = savetest::parse(parts["xl/worksheets/sheet1.xml"]);
  const pugi::xml_node before = tableShareCell(part, "C2");
  const pugi::xml_node amount = tableShareCell(part, "B2");
  for (const char* reference : {"C3", "C4"}) {
    const pugi::xml_node cell = tableShareCell(part, reference);
    ASSERT_TRUE(cell) << reference;
    EXPECT_FALSE(cell.attribute("cm")) << reference;
    const pugi::xml_node formula = firstChildElement(cell, "f");
    EXPECT_FALSE(formula.attribute("t")) << reference;
    EXPECT_EQ(std::string("=") + formula.text().get(), kTableShareFormula) << reference;
    EXPECT_STREQ(cell.attribute("s").value(), before.attribute("s").value()) << reference;
  }
  for (const char* reference : {"B3", "B4"})
    EXPECT_STREQ(tableShareCell(part, reference).attribute("s").value(), amount.attribute("s").value()) << reference;

  // Another program calculates the new records' shares in the column's percent format.
  if (!testlibreoffice::libreOfficeInstalled()) return;
  const std::map<std::string, testlibreoffice::SheetRows> shown =
      testlibreoffice::recalculatedSheets(file, folder.path(), {"Sales"});
  ASSERT_EQ(shown.count("Sales"), 1u);
  const testlibreoffice::SheetRows& rows = shown.at("Sales");
  const std::vector<std::string> shares = {"8%", "0%", "0%", "46%", "46%"};
  for (std::size_t i = 0; i < shares.size(); ++i)
    EXPECT_EQ(testlibreoffice::sheetField(rows, i + 1, 2), shares[i]) << "row " << i + 2;
}

}  // namespace
}  // namespace tarnell
