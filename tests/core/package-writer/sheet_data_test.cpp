#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "package/XmlElements.h"
#include "package-writer/PartAccess.h"
#include "package-writer/SheetData.h"
#include "save_fixture.h"

namespace tarnell {
namespace {

XmlDocument worksheet(const std::string& rows) {
  return savetest::parse(R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
                         rows + "</sheetData></worksheet>");
}

std::string sheetDataText(const XmlDocument& document) {
  return xmlText(firstChildElement(document.root(), "sheetData"));
}

TEST(SheetData, NewCellsAndRowsLandInOrder) {
  XmlDocument document = worksheet(R"(<row r="5" spans="1:4"><c r="A5"/><c r="D5"/><extLst/></row><row r="9"><c r="B9"/></row>)");
  ExcelSheetData data(document.root());
  data.cellElement(4, 2, true);
  data.cellElement(6, 0, true);
  data.cellElement(9, 3, true);
  data.cellElement(0, 1, true);
  EXPECT_FALSE(data.cellElement(3, 3, false));
  data.finishRows();
  EXPECT_EQ(sheetDataText(document),
            R"(<sheetData><row r="1"><c r="B1"/></row><row r="5" spans="1:4"><c r="A5"/><c r="C5"/><c r="D5"/><extLst/></row><row r="7"><c r="A7"/></row><row r="9"><c r="B9"/></row><row r="10"><c r="D10"/></row></sheetData>)");
  EXPECT_EQ(data.rowElement(7), data.rowElement(7));
}

TEST(SheetData, RowsAndCellsWithoutReferencesAreNumberedNotDropped) {
  XmlDocument document = worksheet(R"(<row><c><v>1</v></c><c><v>2</v></c></row><row><c r="C2"/><c/></row>)");
  ExcelSheetData data(document.root());
  ASSERT_TRUE(data.cellElement(0, 1, false));
  EXPECT_EQ(xmlText(data.cellElement(0, 1, false)), R"(<c r="B1"><v>2</v></c>)");
  EXPECT_TRUE(data.cellElement(1, 3, false));
  data.cellElement(1, 0, true);
  EXPECT_EQ(sheetDataText(document),
            R"(<sheetData><row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c></row><row r="2"><c r="A2"/><c r="C2"/><c r="D2"/></row></sheetData>)");
}

TEST(SheetData, ReplacingAndRemovingCells) {
  XmlDocument document = worksheet(R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"/></row>)");
  XmlDocument source = savetest::parse(R"(<c r="Z9" s="3"><v>5</v><extLst/></c>)");
  ExcelSheetData data(document.root());
  data.replaceCellElement(0, 0);
  data.replaceCellElement(0, 2, source.root());
  EXPECT_EQ(sheetDataText(document), R"(<sheetData><row r="1"><c r="B1"/><c r="C1" s="3"><v>5</v><extLst/></c></row></sheetData>)");
  EXPECT_FALSE(data.cellElement(0, 0, false));
}

TEST(SheetData, MissingSheetDataIsMadeInPlace) {
  XmlDocument document = savetest::parse(R"(<worksheet><sheetViews/><pageMargins/></worksheet>)");
  ExcelSheetData data(document.root());
  data.cellElement(0, 0, true);
  EXPECT_EQ(xmlText(document.root()), R"(<worksheet><sheetViews/><sheetData><row r="1"><c r="A1"/></row></sheetData><pageMargins/></worksheet>)");
}

TEST(SheetData, CachedValuesForSave) {
  struct Case {
    Value value;
    const char* expected;  // the cell after writing
  };
  const Case cases[] = {
      {Value::error("#CYCLE!"), R"(<c r="A1"><f>X()</f></c>)"},
      {Value::error("#N/IMPL"), R"(<c r="A1"><f>X()</f></c>)"},
      {Value::error("#VALUE!"), R"(<c r="A1" t="e"><f>X()</f><v>#VALUE!</v></c>)"},
      {Value::number(std::numeric_limits<double>::infinity()), R"(<c r="A1" t="e"><f>X()</f><v>#NUM!</v></c>)"},
      {Value::number(42), R"(<c r="A1"><f>X()</f><v>42.0</v></c>)"},
      {Value::number(0.1), R"(<c r="A1"><f>X()</f><v>0.1</v></c>)"},
      {Value::text("x\x01"), R"(<c r="A1" t="str"><f>X()</f><v>x_x0001_</v></c>)"},
      {Value::boolean(true), R"(<c r="A1" t="b"><f>X()</f><v>1</v></c>)"},
      {Value::blank(), R"(<c r="A1"><f>X()</f></c>)"},
  };
  for (const Case& c : cases) {
    XmlDocument cell = savetest::parse(R"(<c r="A1" t="inlineStr"><f>X()</f><is><t>old</t></is><v>9</v></c>)");
    setCachedCellValue(c.value, cell.root());
    EXPECT_EQ(xmlText(cell.root()), c.expected);
  }
  EXPECT_FALSE(cachedValueForSave(Value::error("#ERROR!")));
  EXPECT_EQ(cachedValueForSave(Value::error("#DIV/0!")), Value::error("#DIV/0!"));
}

}  // namespace
}  // namespace tarnell
