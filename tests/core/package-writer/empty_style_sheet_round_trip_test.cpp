// A workbook whose styles part is an empty styleSheet: every cell reads cell format 0, which the
// part does not hold. The first formats a save adds must not land at 0 (nor their fill or border
// at the positions the format reserves), or every cell without a format of its own takes the
// look of the first styled one after the save.
#include <gtest/gtest.h>

#include "corpus_folder.h"

#include <filesystem>
#include <string>

#include "model/Address.h"
#include "package-writer/SavePipeline.h"
#include "package-writer/StyleWriter.h"
#include "package/XmlElements.h"
#include "save_fixture.h"
#include "heavy_test.h"

namespace fs = std::filesystem;

namespace tarnell {
namespace {

const CellStyle& emptyStylesAt(const Workbook& book, std::size_t sheet, const std::string& key) {
  const Address at = *parseAddress(key);
  static const CellStyle none;
  if (sheet >= book.sheets.size()) return none;
  const Cell* cell = book.sheets[sheet].cells.find(at);
  return cell ? cell->style() : none;
}

// The patternType of every fill of the saved styles part, in order.
std::vector<std::string> emptyStylesFills(const pugi::xml_node root) {
  std::vector<std::string> fills;
  for (pugi::xml_node fill = firstChildElement(root, "fills").first_child(); fill; fill = fill.next_sibling())
    if (fill.type() == pugi::node_element)
      fills.push_back(firstChildElement(fill, "patternFill").attribute("patternType").value());
  return fills;
}

TARNELL_HEAVY_TEST(EmptyStyleSheetRoundTrip, CellsWithoutAFormatKeepTheirLookWhenTheSaveAddsTheFirstFormats) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const fs::path file = fs::path(TARNELL_CORPUS_DIR) / "47889.xlsx";
  Workbook book = savetest::importedWorkbook(file);
  ASSERT_GE(book.sheets.size(), 2u);
  ASSERT_TRUE(emptyStylesAt(book, 0, "B1").isDefault());

  // A bold A1 (the first format written), a bordered and filled C2 on the second sheet.
  Cell* a1 = book.sheets[0].cells.findMutable(*parseAddress("A1"));
  ASSERT_NE(a1, nullptr);
  CellStyle bold = a1->style();
  bold.bold = true;
  a1->setStyle(bold);
  CellStyle framed;
  framed.fill = "#FFF3CE";
  CellBorders edges;
  edges.bottom = BorderEdge{"thin", "#754737"};
  edges.left = BorderEdge{"thin", "#754737"};
  framed.borders = edges;
  Cell boxed;
  boxed.input = "5";
  boxed.setStyle(framed);
  book.sheets[1].setCell(1, 2, boxed);

  savetest::ScratchFolder folder;
  const fs::path saved = folder.path() / "saved.xlsx";
  ASSERT_TRUE(saveWorkbook(book, saved).ok());
  const Workbook reopened = savetest::importedWorkbook(saved);

  // Cells without a format read as they did: not bold, no fill, no border.
  for (const char* key : {"B1", "C1", "A2", "C5"}) {
    SCOPED_TRACE(key);
    const CellStyle& plain = emptyStylesAt(reopened, 0, key);
    EXPECT_FALSE(plain.bold);
    EXPECT_EQ(plain.fill, "none");
    EXPECT_FALSE(plain.borders.has_value());
  }
  EXPECT_TRUE(emptyStylesAt(reopened, 0, "A1").bold);
  EXPECT_FALSE(emptyStylesAt(reopened, 0, "A1").borders.has_value());
  const CellStyle& framedBack = emptyStylesAt(reopened, 1, "C2");
  EXPECT_EQ(framedBack.borders, framed.borders);
  EXPECT_EQ(argbHexForColor(framedBack.fill), argbHexForColor(framed.fill));

  // The reserved fills and the empty border come first, and format 0 points at them.
  const savetest::Parts parts = savetest::readPackage(saved);
  ASSERT_TRUE(parts.count("xl/styles.xml"));
  const XmlDocument styles = savetest::parse(parts.at("xl/styles.xml"));
  const pugi::xml_node root = styles.root();
  const std::vector<std::string> fills = emptyStylesFills(root);
  ASSERT_GE(fills.size(), 2u);
  EXPECT_EQ(fills[0], "none");
  EXPECT_EQ(fills[1], "gray125");
  const pugi::xml_node normal = firstChildElement(firstChildElement(root, "cellXfs"), "xf");
  ASSERT_TRUE(normal);
  EXPECT_EQ(std::string(normal.attribute("fillId").as_string("0")), "0");
  EXPECT_EQ(std::string(normal.attribute("borderId").as_string("0")), "0");
  const pugi::xml_node firstBorder = firstChildElement(firstChildElement(root, "borders"), "border");
  ASSERT_TRUE(firstBorder);
  for (pugi::xml_node side = firstBorder.first_child(); side; side = side.next_sibling())
    EXPECT_FALSE(side.attribute("style")) << side.name();

  // Another program reads the plain cells as plain and the styled ones as styled.
  if (const std::optional<Workbook> office = savetest::libreOfficeWorkbook(saved)) {
    for (const char* key : {"B1", "C1", "A2"}) {
      SCOPED_TRACE(key);
      EXPECT_FALSE(emptyStylesAt(*office, 0, key).bold);
      EXPECT_EQ(emptyStylesAt(*office, 0, key).fill, "none");
      EXPECT_FALSE(emptyStylesAt(*office, 0, key).borders.has_value());
    }
    EXPECT_TRUE(emptyStylesAt(*office, 0, "A1").bold);
    EXPECT_TRUE(emptyStylesAt(*office, 1, "C2").borders.has_value());
    EXPECT_NE(emptyStylesAt(*office, 1, "C2").fill, "none");
  }
}

}  // namespace
}  // namespace tarnell
