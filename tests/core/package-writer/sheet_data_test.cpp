#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "package/PackageText.h"
#include "package/XmlElements.h"
#include "package-writer/PartAccess.h"
#include "package-writer/SheetData.h"
#include "save_fixture.h"

namespace tarnell {
namespace {

std::string worksheetWith(const std::string& rows) {
  return R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" + rows +
         "</sheetData></worksheet>";
}

// A worksheet of one row holding `cell`, every element of it named with `prefix` ("x:" or none).
std::string worksheetWithPrefixedCell(const std::string& prefix, std::string cell) {
  if (!prefix.empty()) {
    for (std::size_t at = cell.find('<'); at != std::string::npos; at = cell.find('<', at + 1))
      cell.insert(cell[at + 1] == '/' ? at + 2 : at + 1, prefix);
  }
  return "<" + prefix + "worksheet xmlns" + (prefix.empty() ? "" : ":x") +
         R"(="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><)" + prefix + "sheetData><" + prefix +
         R"(row r="1">)" + cell + "</" + prefix + "row></" + prefix + "sheetData></" + prefix + "worksheet>";
}

// The sheetData the edits leave, the source's when nothing is written.
std::string writtenSheetData(const ExcelSheetData& data, const std::string& source) {
  return savetest::sheetDataBytes(data.rewrittenPart().value_or(source));
}

TEST(SheetData, NewCellsAndRowsLandInOrder) {
  const std::string source =
      worksheetWith(R"(<row r="5" spans="1:4"><c r="B5"/><c r="D5"/><extLst/></row><row r="9"><c r="B9"/></row>)");
  ExcelSheetData data(source);
  data.cellElement(4, 2, true);  // between
  data.cellElement(4, 0, true);  // before the first
  data.cellElement(4, 5, true);  // after the last, before the row's other children
  data.cellElement(6, 0, true);  // a row between
  data.cellElement(9, 3, true);  // a row after the last
  data.cellElement(0, 1, true);  // a row before the first
  data.cellElement(0, 0, true);  // and a cell before the one just made there
  EXPECT_FALSE(data.cellElement(3, 3, false));
  EXPECT_EQ(data.cellElement(6, 0, false), data.cellElement(6, 0, true));
  EXPECT_EQ(
      writtenSheetData(data, source),
      R"(<sheetData><row r="1"><c r="A1"/><c r="B1"/></row><row r="5" spans="1:4"><c r="A5"/><c r="B5"/><c r="C5"/><c r="D5"/><c r="F5"/><extLst/></row><row r="7"><c r="A7"/></row><row r="9"><c r="B9"/></row><row r="10"><c r="D10"/></row></sheetData>)");
}

TEST(SheetData, CellsGoInEmptyRowsAndAnEmptySheetData) {
  const struct {
    const char* rows;
    const char* expected;
  } cases[] = {
      {"", R"(<sheetData><row r="2"><c r="B2"/></row></sheetData>)"},
      {R"(<row r="2"/>)", R"(<sheetData><row r="2"><c r="B2"/></row></sheetData>)"},
      {R"(<row r="2" ht="20"></row>)", R"(<sheetData><row r="2" ht="20"><c r="B2"/></row></sheetData>)"},
      {R"(<row r="2"><extLst/></row>)", R"(<sheetData><row r="2"><c r="B2"/><extLst/></row></sheetData>)"},
      {R"(<row r="1"/><row r="3"/>)", R"(<sheetData><row r="1"/><row r="2"><c r="B2"/></row><row r="3"/></sheetData>)"},
  };
  for (const auto& c : cases) {
    const std::string source = worksheetWith(c.rows);
    ExcelSheetData data(source);
    data.cellElement(1, 1, true);
    EXPECT_EQ(writtenSheetData(data, source), c.expected) << c.rows;
  }
  const std::string selfClosed = R"(<worksheet><sheetData/><pageMargins/></worksheet>)";
  ExcelSheetData data(selfClosed);
  data.cellElement(0, 0, true);
  EXPECT_EQ(data.rewrittenPart(), R"(<worksheet><sheetData><row r="1"><c r="A1"/></row></sheetData><pageMargins/></worksheet>)");
}

// Everything the save does not change keeps the bytes it had: quotes, spacing, comments,
// entities, the declaration and whatever lies around sheetData.
TEST(SheetData, UnchangedBytesAreCopiedAsTheyAre) {
  const std::string head = "<?xml version='1.0' encoding='UTF-8'?>\n<worksheet xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'>\n"
                           "  <dimension ref = 'A1:C3' />\n  <sheetData>\n";
  const std::string rows = "    <row r='1' ><c r='A1' t='str'><f>\"a&amp;b\"</f><v>a&amp;b</v></c><!-- kept --></row>\n"
                           "    <row r='3'><c r='C3' ><v>2</v ></c></row>\n";
  const std::string tail = "  </sheetData>\n  <pageMargins left='0.7'/>\n</worksheet>\n";
  const std::string source = head + rows + tail;
  ExcelSheetData data(source);
  setCachedCellValue(Value::number(5), data.cellElement(2, 2, true));
  const std::optional<std::string> written = data.rewrittenPart();
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, head + "    <row r='1' ><c r='A1' t='str'><f>\"a&amp;b\"</f><v>a&amp;b</v></c><!-- kept --></row>\n" +
                          R"(    <row r='3'><c r="C3"><v>5.0</v></c></row>)" + "\n" + tail);
}

TEST(SheetData, PrefixedElementsAreWrittenWithTheirPrefix) {
  const std::string source =
      R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData><x:row r="2"><x:c r="B2"><x:f>1+1</x:f><x:v>1</x:v></x:c></x:row></x:sheetData></x:worksheet>)";
  ExcelSheetData data(source);
  setCachedCellValue(Value::text("t"), data.cellElement(1, 1, false));
  data.cellElement(1, 0, true);
  setCachedCellValue(Value::number(3), data.cellElement(4, 2, true));
  EXPECT_EQ(
      data.rewrittenPart(),
      R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData><x:row r="2"><x:c r="A2"/><x:c r="B2" t="str"><x:f>1+1</x:f><x:v>t</x:v></x:c></x:row><x:row r="5"><x:c r="C5"><x:v>3.0</x:v></x:c></x:row></x:sheetData></x:worksheet>)");
}

TEST(SheetData, RowsAndCellsWithoutReferencesAreNumberedNotDropped) {
  const std::string source = worksheetWith(R"(<row><c><v>1</v></c><c><v>2</v></c></row><row r="x"><c r="C2"/><c/></row>)");
  ExcelSheetData data(source);
  ASSERT_TRUE(data.cellElement(0, 1, false));
  EXPECT_EQ(xmlText(data.cellElement(0, 1, false)), R"(<c r="B1"><v>2</v></c>)");
  EXPECT_TRUE(data.cellElement(1, 3, false));
  data.cellElement(1, 0, true);
  EXPECT_EQ(
      writtenSheetData(data, source),
      R"(<sheetData><row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c></row><row r="2"><c r="A2"/><c r="C2"/><c r="D2"/></row></sheetData>)");
  // The numbers alone are a change: the part is written even without edits.
  EXPECT_TRUE(ExcelSheetData(source).rewrittenPart());
}

TEST(SheetData, ReplacingAndRemovingCells) {
  const std::string source = worksheetWith(R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"/></row><row r="2"><c r="A2"/></row>)");
  XmlDocument moved = savetest::parse(R"(<c r="Z9" s="3"><v>5</v><extLst/></c>)");
  ExcelSheetData data(source);
  data.replaceCellElement(0, 0);
  data.replaceCellElement(0, 2, moved.root());
  data.replaceCellElement(1, 0, moved.root());
  data.replaceCellElement(1, 0);
  EXPECT_EQ(writtenSheetData(data, source),
            R"(<sheetData><row r="1"><c r="B1"/><c r="C1" s="3"><v>5</v><extLst/></c></row><row r="2"></row></sheetData>)");
  EXPECT_FALSE(data.cellElement(0, 0, false));
  EXPECT_FALSE(data.cellElement(1, 0, false));
}

TEST(SheetData, MissingSheetDataIsMadeInPlace) {
  ExcelSheetData data(R"(<worksheet><sheetViews/><pageMargins/></worksheet>)");
  EXPECT_TRUE(data.isWorksheet());
  data.cellElement(0, 0, true);
  EXPECT_EQ(data.rewrittenPart(), R"(<worksheet><sheetViews/><sheetData><row r="1"><c r="A1"/></row></sheetData><pageMargins/></worksheet>)");
  EXPECT_FALSE(ExcelSheetData(R"(<chartsheet><sheetViews/></chartsheet>)").isWorksheet());
}

// Asking for cells, or writing what they already hold, writes nothing: the part keeps its
// bytes, even where the parser would write them otherwise.
TEST(SheetData, EditsThatChangeNothingWriteNothing) {
  const std::string source = worksheetWith(
      R"(<row r='1'><c r='A1' s='2'><f>B1*2</f><v>13</v></c><c r="B1" t="str"><f>"x"</f><v>x</v></c><c r="C1" t="b"><f>TRUE</f><v>1</v></c></row><row r="2"><c r="A2"/></row>)");
  ExcelSheetData data(source);
  setCachedCellValue(Value::number(13), data.cellElement(0, 0, false));
  setCachedCellValue(Value::text("x"), data.cellElement(0, 1, true));
  EXPECT_TRUE(data.cellElement(1, 0, false));
  EXPECT_FALSE(data.cellElement(5, 5, false));
  EXPECT_FALSE(data.rewrittenPart());
  EXPECT_FALSE(data.replaceCellElement(7, 7));
  EXPECT_FALSE(data.rewrittenPart());
}

TEST(SheetData, CachedResultsAreComparedFromTheBytes) {
  const std::string source = worksheetWith(
      R"(<row r="1"><c r="A1"><f>X</f><v>13</v></c><c r="B1" t="str"><f>X</f><v>a&amp;b</v></c><c r="C1" t="e"><f>X</f><v>#N/A</v></c><c r="D1"><f>X</f></c><c r="E1" t="inlineStr"><is><t>q</t></is></c></row>)");
  const struct {
    std::int64_t col;
    Value value;
    bool kept;
  } cases[] = {
      {0, Value::number(13), true},
      {0, Value::number(13.5), false},
      {0, Value::text("13"), false},
      {1, Value::text("a&b"), false},  // an entity: left to the parsed cell
      {2, Value::error("#N/A"), true},
      {3, Value::error("#CYCLE!"), true},  // nothing to keep and nothing held
      {3, Value::number(1), false},
      {4, Value::text("q"), false},
      {5, Value::number(1), false},  // no such cell
  };
  for (const auto& c : cases) {
    ExcelSheetData data(source);
    EXPECT_EQ(data.keepsCachedValue(0, c.col, c.value), c.kept) << c.col;
    // The bytes agree with what the parsed cell would do.
    if (pugi::xml_node cell = data.cellElement(0, c.col, false)) {
      const std::string before = xmlText(cell);
      setCachedCellValue(c.value, cell);
      if (c.kept) {
        EXPECT_EQ(xmlText(cell), before) << c.col;
      }
    }
  }
  ExcelSheetData asked(source);
  asked.cellElement(0, 0, false);
  EXPECT_FALSE(asked.keepsCachedValue(0, 0, Value::number(13)));  // it is the tree's now
}

// A cell is found by its address however the save asks: in order, passing over a few or many
// cells between asks, backwards or at random, and a cell written twice is its later element.
TEST(SheetData, CellsAreFoundInAnyOrderOfAsking) {
  std::string rows;
  std::vector<std::pair<Address, double>> held;  // the result each address holds, in order
  for (std::int64_t row = 0; row < 6; ++row) {
    rows += "<row r=\"" + std::to_string(row + 1) + "\">";
    for (std::int64_t col = 0; col < 30; ++col) {
      if ((row + col) % 7 == 3) continue;  // gaps
      const double value = static_cast<double>(row * 100 + col);
      rows += "<c r=\"" + columnLetters(col) + std::to_string(row + 1) + "\"><f>X</f><v>" + std::to_string(row * 100 + col) +
              "</v></c>";
      // Written twice: the later element is the cell.
      if (row == 2 && col == 4) {
        rows += "<c r=\"E3\"><f>X</f><v>9999</v></c>";
        held.push_back({{row, col}, 9999});
      } else {
        held.push_back({{row, col}, value});
      }
    }
    rows += "</row>";
  }
  const std::string source = worksheetWith(rows);
  std::vector<Address> every;
  for (std::int64_t row = 0; row < 7; ++row)
    for (std::int64_t col = 0; col < 31; ++col) every.push_back({row, col});
  const auto heldAt = [&](const Address& address) -> std::optional<double> {
    for (const auto& [at, value] : held)
      if (at == address) return value;
    return std::nullopt;
  };
  std::vector<std::vector<Address>> orders;
  orders.push_back(every);                                           // each in turn
  for (std::size_t stride : {2U, 3U, 5U, 9U, 11U, 40U}) {            // passing over some
    std::vector<Address> some;
    for (std::size_t i = 0; i < every.size(); i += stride) some.push_back(every[i]);
    orders.push_back(some);
  }
  orders.emplace_back(every.rbegin(), every.rend());                 // backwards
  std::vector<Address> shuffled = every;
  std::mt19937 random(68);
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  orders.push_back(shuffled);
  for (const std::vector<Address>& order : orders) {
    ExcelSheetData data(source);
    for (const Address& address : order) {
      const std::optional<double> value = heldAt(address);
      EXPECT_EQ(data.keepsCachedValue(address.row, address.col, Value::number(value.value_or(-1))), value.has_value())
          << address.row << "," << address.col;
      if (value) {
        EXPECT_FALSE(data.keepsCachedValue(address.row, address.col, Value::number(*value + 0.5)));
      }
    }
  }
}

// A formula cell in its plainest form has its new result written into its bytes: the same
// bytes its tree would be written as.
TEST(SheetData, CachedResultsWrittenAsBytesAreWhatTheTreeWrites) {
  const char* cells[] = {
      R"(<c r="A1"><f>X</f><v>13</v></c>)",
      R"(<c r="A1" s="3" t="str"><f>X</f><v>old</v></c>)",
      R"(<c r="A1" t="n" s="2"><f>X</f><v></v></c>)",
      R"(<c r="A1" t="e" cm="1"><f t="shared" ref="A1:A3" si="0">X</f></c>)",
  };
  const Value values[] = {Value::number(14), Value::number(13), Value::text("a<b&\"c'"), Value::text(""),
                          Value::boolean(false), Value::error("#N/A"), Value::error("#CYCLE!"), Value::blank(),
                          Value::number(std::numeric_limits<double>::infinity()), Value::text("x\x01")};
  for (const std::string prefix : {"", "x:"}) {
    for (const std::string cell : cells) {
      const std::string source = worksheetWithPrefixedCell(prefix, cell);
      for (const Value& value : values) {
        ExcelSheetData bytes(source);
        ExcelSheetData tree(source);
        EXPECT_TRUE(bytes.writeCachedValue(0, 0, value)) << cell;
        setCachedCellValue(value, tree.cellElement(0, 0, false));
        EXPECT_EQ(bytes.rewrittenPart(), tree.rewrittenPart()) << cell;
        // Asked for afterwards, the cell is the written one.
        EXPECT_EQ(xmlText(bytes.cellElement(0, 0, false)), xmlText(tree.cellElement(0, 0, false))) << cell;
      }
    }
  }
  // Several cells of a row written as bytes, around a new cell, splice in as their trees would.
  {
    const std::string row =
        R"(<row r="1"><c r="A1"><f>X</f><v>1</v></c><c r="B1"><f>Y</f><v></v></c><c r="D1"><f>Z</f><v>7</v></c></row>)";
    ExcelSheetData bytes(worksheetWith(row));
    ExcelSheetData tree(worksheetWith(row));
    const std::vector<std::pair<std::int64_t, Value>> written = {
        {0, Value::number(10)}, {1, Value::text("b")}, {3, Value::number(70)}};
    for (const auto& [col, value] : written) {
      EXPECT_TRUE(bytes.writeCachedValue(0, col, value));
      setCachedCellValue(value, tree.cellElement(0, col, false));
    }
    bytes.cellElement(0, 2, true);
    tree.cellElement(0, 2, true);
    EXPECT_EQ(bytes.rewrittenPart(), tree.rewrittenPart());
  }
  // Cells in any other form, or asked for already, are left to the tree.
  for (const char* cell : {R"(<c r="A1"><f>X</f><v>1</v><extLst/></c>)", R"(<c r="A1"><v>1</v></c>)",
                           R"(<c r="A1"><f>X</f> <v>1</v></c>)", R"(<c r="A1" t="str"><f>X</f><v>a&amp;b</v></c>)",
                           R"(<c r="A1"><f>X</f><v>1</v> </c>)", R"(<c r="A1"/>)"}) {
    ExcelSheetData data(worksheetWith(std::string(R"(<row r="1">)") + cell + "</row>"));
    EXPECT_FALSE(data.writeCachedValue(0, 0, Value::number(2))) << cell;
    EXPECT_FALSE(data.rewrittenPart()) << cell;
  }
  ExcelSheetData asked(worksheetWith(R"(<row r="1"><c r="A1"><f>X</f><v>1</v></c></row>)"));
  asked.cellElement(0, 0, false);
  EXPECT_FALSE(asked.writeCachedValue(0, 0, Value::number(2)));
  EXPECT_FALSE(asked.writeCachedValue(3, 3, Value::number(2)));
}

// A formula cell written anew straight into its bytes (the rewrite of a cell whose formula text
// changed, such as every formula a row insertion moved) gives what the rewrite's tree gives:
// its `f`, `t`, `v` and `is` replaced, every other attribute kept as the tree writes it.
TEST(SheetData, FormulaCellsWrittenAsBytesAreWhatTheTreeWrites) {
  const char* cells[] = {
      R"(<c r="A1"><f>A1*B1</f><v>13</v></c>)",
      R"(<c r="A1" s="3" t="str"><f>X</f><v>old</v></c>)",
      R"(<c r="A1" t="n" s="2"><f>X</f><v></v></c>)",
      R"(<c  r='A1'	t="e"  cm="1" ><f t="shared" ref="A1:A3" si="0">X</f></c >)",
      R"(<c r="A1" x="a&gt;b&quot;c&apos;d'e&amp;f&lt;g" vm="2"><f>X</f></c>)",
      R"(<c r="A1"><f/><v>1</v></c>)",
  };
  const std::string formulas[] = {"A2*B2", "IF(C2>5000,\"a&b<c\",'x')", "", "T(\"\x01\r\n\t\")", "_x0041_+\"\xc3\xa9\""};
  const Value values[] = {Value::number(14), Value::number(13), Value::text("a<b&\"c'"), Value::text(""),
                          Value::boolean(true), Value::error("#N/A"), Value::error("#CYCLE!"), Value::blank(),
                          Value::number(std::numeric_limits<double>::infinity()), Value::text("x\x01\r")};
  const auto keepsEvery = [](std::int64_t) { return true; };
  for (const std::string prefix : {"", "x:"}) {
    for (const std::string cell : cells) {
      const std::string source = worksheetWithPrefixedCell(prefix, cell);
      for (const std::string& formula : formulas) {
        for (const Value& value : values) {
          SCOPED_TRACE(cell + " " + formula);
          ExcelSheetData bytes(source);
          ExcelSheetData tree(source);
          EXPECT_TRUE(bytes.writeFormulaCell(0, 0, formula, value, keepsEvery));
          pugi::xml_node element = tree.cellElement(0, 0, true);
          removeChildElements(element, "f");
          removeChildElements(element, "v");
          removeChildElements(element, "is");
          element.remove_attribute("t");
          setXmlFormulaText(orderedChildElement("f", element), formula);
          setCachedCellValue(value, element);
          tree.settleCell(0, 0);
          EXPECT_EQ(bytes.rewrittenPart(), tree.rewrittenPart());
          // Asked for afterwards, the cell is the written one.
          EXPECT_EQ(xmlText(bytes.cellElement(0, 0, false)), xmlText(tree.cellElement(0, 0, false)));
        }
      }
    }
  }
  // The style index is the one `s` names (0 without it); a style the caller refuses, a cell in
  // another form, one whose tag does not read plainly, or one asked for already is left to the
  // tree, with nothing written.
  std::vector<std::int64_t> offered;
  const auto refuses = [&offered](std::int64_t index) {
    offered.push_back(index);
    return false;
  };
  for (const char* cell : {R"(<c r="A1" s="7"><f>X</f><v>1</v></c>)", R"(<c r="A1"><f>X</f></c>)"}) {
    ExcelSheetData data(worksheetWith(std::string(R"(<row r="1">)") + cell + "</row>"));
    EXPECT_FALSE(data.writeFormulaCell(0, 0, "Y", Value::number(2), refuses)) << cell;
    EXPECT_FALSE(data.rewrittenPart()) << cell;
  }
  EXPECT_EQ(offered, (std::vector<std::int64_t>{7, 0}));
  for (const char* cell : {R"(<c r="A1"><f>X</f><v>1</v><extLst/></c>)", R"(<c r="A1"><v>1</v></c>)",
                           R"(<c r="A1" t="inlineStr"><is><t>a</t></is></c>)", R"(<c r="A1" x="&#65;"><f>X</f></c>)",
                           R"(<c r="A1" x="a&#10;b"><f>X</f></c>)", R"(<c r="A1" s="1" s="2"><f>X</f></c>)",
                           R"(<c r="A1"/>)"}) {
    ExcelSheetData data(worksheetWith(std::string(R"(<row r="1">)") + cell + "</row>"));
    EXPECT_FALSE(data.writeFormulaCell(0, 0, "Y", Value::number(2), keepsEvery)) << cell;
    EXPECT_FALSE(data.rewrittenPart()) << cell;
  }
  ExcelSheetData asked(worksheetWith(R"(<row r="1"><c r="A1"><f>X</f><v>1</v></c></row>)"));
  asked.cellElement(0, 0, false);
  EXPECT_FALSE(asked.writeFormulaCell(0, 0, "Y", Value::number(2), keepsEvery));
  EXPECT_FALSE(asked.writeFormulaCell(3, 3, "Y", Value::number(2), keepsEvery));
  ExcelSheetData written(worksheetWith(R"(<row r="1"><c r="A1"><f>X</f><v>1</v></c></row>)"));
  EXPECT_TRUE(written.writeCachedValue(0, 0, Value::number(5)));
  EXPECT_FALSE(written.writeFormulaCell(0, 0, "Y", Value::number(2), keepsEvery));
}

// A cell settled once its edits are done is held as its bytes: it writes what its tree wrote,
// and asked for again it is read back from them and edited on as the tree would be.
TEST(SheetData, SettledCellsWriteWhatTheirTreesWrite) {
  const char* cells[] = {
      R"(<c r="A1" s="3" t="s"><v>12</v></c>)",
      R"(<c r='A1' t="inlineStr"><is><t xml:space="preserve"> a &amp; b </t></is></c>)",
      R"(<c r="A1" t="inlineStr"><is><r><rPr><b/><sz val="11"/></rPr><t>bold</t></r><r><t><![CDATA[<raw>]]></t></r></is></c>)",
      R"(<c r="A1"><f t="shared" ref="A1:A4" si="0">B1*2</f><v>4</v></c>)",
      R"(<c r="A1"><f t="shared" si="0"/><v></v></c>)",
      R"(<c r="A1" t="e" cm="1"><f t="array" ref="A1:B2">SUM(C1:D2)</f><v>#N/A</v></c>)",
      R"(<c r="A1" t="b"><v>1</v></c>)",
      R"(<c r="A1" s="2" x14ac:dyDescent="0.25" other="&quot;q&quot;"><v>5</v><extLst><ext uri="{X}"><y a="&#9;">&#10;</y></ext></extLst></c>)",
      R"(<c r="A1" t="str"><f>"a"&amp;"b"</f><v>a&#13;b</v></c>)",
      R"(<c r="A1"><v>1</v><extLst><ext><y>a&#13;b</y></ext></extLst></c>)",  // a carriage return kept: the tree stays
      R"(<c><v>7</v></c>)",                                          // numbered by the save
      R"(<c r="A1"/>)",
  };
  const auto editValue = [](pugi::xml_node cell) { setCachedCellValue(Value::text("x<y"), cell); };
  const auto editStyle = [](pugi::xml_node cell) { setXmlAttribute(cell, "s", "9"); };
  for (const std::string prefix : {"", "x:"}) {
    for (std::string cell : cells) {
      if (!prefix.empty()) {
        for (std::size_t at = cell.find('<'); at != std::string::npos; at = cell.find('<', at + 1))
          if (cell[at + 1] != '!') cell.insert(cell[at + 1] == '/' ? at + 2 : at + 1, prefix);
      }
      const std::string source = "<" + prefix + "worksheet xmlns" + (prefix.empty() ? "" : ":x") +
                                 R"(="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><)" + prefix +
                                 "sheetData><" + prefix + R"(row r="1">)" + cell + "</" + prefix + "row></" + prefix +
                                 "sheetData></" + prefix + "worksheet>";
      SCOPED_TRACE(source);
      // Asked for and settled unedited, a cell writes what it writes asked for only: nothing,
      // unless the save numbers it.
      ExcelSheetData untouched(source);
      ExcelSheetData asked(source);
      ASSERT_TRUE(untouched.cellElement(0, 0, false));
      untouched.settleCell(0, 0);
      asked.cellElement(0, 0, false);
      EXPECT_EQ(untouched.rewrittenPart(), asked.rewrittenPart());
      if (cell.find(" r=") != std::string::npos) {
        EXPECT_FALSE(untouched.rewrittenPart());
      }
      // Two edits with the cell settled after each, and the same two on its tree.
      ExcelSheetData settled(source);
      ExcelSheetData tree(source);
      editValue(settled.cellElement(0, 0, false));
      settled.settleCell(0, 0);
      editStyle(settled.cellElement(0, 0, false));
      settled.settleCell(0, 0);
      editValue(tree.cellElement(0, 0, false));
      editStyle(tree.cellElement(0, 0, false));
      EXPECT_EQ(settled.rewrittenPart(), tree.rewrittenPart());
      // A cell put in as its bytes is the cell put in as their tree; a new cell settles too.
      ExcelSheetData fromBytes(source);
      ExcelSheetData fromTree(source);
      const XmlDocument moved = savetest::parse(cell);
      editValue(fromBytes.replaceCellElement(0, 0, std::string_view(cell)));
      fromBytes.settleCell(0, 0);
      editValue(fromTree.replaceCellElement(0, 0, moved.root()));
      editStyle(fromBytes.cellElement(2, 1, true));
      fromBytes.settleCell(2, 1);
      editStyle(fromTree.cellElement(2, 1, true));
      EXPECT_EQ(fromBytes.rewrittenPart(), fromTree.rewrittenPart());
      EXPECT_EQ(xmlText(fromBytes.cellElement(2, 1, false)), xmlText(fromTree.cellElement(2, 1, false)));
      // Removed after being settled, it is gone.
      fromBytes.replaceCellElement(2, 1);
      EXPECT_FALSE(fromBytes.cellElement(2, 1, false));
      EXPECT_EQ(fromBytes.writtenCellRange(), (std::pair<Address, Address>{{0, 0}, {0, 0}}));
    }
  }
}

// A settled cell of the part keeps no edit: unchanged, it is again a cell as read, whose result
// can be written from its bytes; changed, it is held as its written bytes, and its result is then
// written through its tree. Either way the part written is the one the trees alone would give,
// and bytes that read as the source's in another style leave the source's in place.
TEST(SheetData, SettledCellsAreHeldAsTheirBytesWithoutAnEdit) {
  // A1 as the tree writes it, B1 and D1 in another style (an empty element written open, an
  // attribute in single quotes), C1 numbered by the save.
  const std::string source = worksheetWith(
      R"(<row r="1"><c r="A1"><f>X</f><v>1</v></c><c r="B1"><f>Y</f><v></v></c><c><f>Z</f><v>3</v></c><c r='D1'><f>W</f><v>4</v></c></row>)");
  {
    ExcelSheetData data(source);
    for (std::int64_t col : {0, 1, 3}) EXPECT_TRUE(data.holdsUntouchedCell(0, col)) << col;
    EXPECT_FALSE(data.holdsUntouchedCell(0, 2));  // numbered by the save
    EXPECT_FALSE(data.holdsUntouchedCell(0, 4));  // not in the part
    data.cellElement(0, 0, false);
    EXPECT_FALSE(data.holdsUntouchedCell(0, 0));
    data.settleCell(0, 0);  // unchanged: a cell as read again
    EXPECT_TRUE(data.holdsUntouchedCell(0, 0));
    EXPECT_TRUE(data.writeCachedValue(0, 0, Value::number(2)));
    EXPECT_FALSE(data.holdsUntouchedCell(0, 0));
    // Settled unchanged from another style, or changed: held as its bytes, its result written
    // through its tree.
    data.cellElement(0, 1, false);
    data.settleCell(0, 1);
    setXmlAttribute(data.cellElement(0, 3, false), "s", "4");
    data.settleCell(0, 3);
    for (std::int64_t col : {1, 3}) {
      EXPECT_FALSE(data.holdsUntouchedCell(0, col)) << col;
      EXPECT_FALSE(data.writeCachedValue(0, col, Value::number(5))) << col;
    }
  }
  // The same edits, settled or not, and results written from the bytes or through the trees.
  const auto edit = [](ExcelSheetData& data, bool settle) {
    setXmlAttribute(data.cellElement(0, 0, false), "s", "4");
    if (settle) data.settleCell(0, 0);
    data.cellElement(0, 1, false);
    if (settle) data.settleCell(0, 1);
    setXmlText(firstChildElement(data.cellElement(0, 2, false), "f"), "Z+1");
    if (settle) data.settleCell(0, 2);
    data.cellElement(0, 3, false);
    if (settle) data.settleCell(0, 3);
  };
  ExcelSheetData settled(source);
  ExcelSheetData trees(source);
  edit(settled, true);
  edit(trees, false);
  for (std::int64_t col : {0, 1, 2, 3}) {
    const Value value = Value::number(static_cast<double>(10 + col));
    if (!settled.writeCachedValue(0, col, value)) setCachedCellValue(value, settled.cellElement(0, col, false));
    setCachedCellValue(value, trees.cellElement(0, col, false));
  }
  ASSERT_TRUE(trees.rewrittenPart());
  EXPECT_EQ(settled.rewrittenPart(), trees.rewrittenPart());
  EXPECT_EQ(settled.writtenCellRange(), trees.writtenCellRange());
  // Edited and edited back, cells whose bytes differ from the tree's only in their style keep
  // their own: the part is written as with no edit at all (C1 numbered).
  ExcelSheetData back(source);
  for (std::int64_t col : {1, 3}) {
    setXmlAttribute(back.cellElement(0, col, false), "s", "4");
    back.settleCell(0, col);
    back.cellElement(0, col, false).remove_attribute("s");
    back.settleCell(0, col);
  }
  ASSERT_TRUE(back.rewrittenPart());
  EXPECT_EQ(back.rewrittenPart(), ExcelSheetData(source).rewrittenPart());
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
