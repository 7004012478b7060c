// The layout the save keeps of a worksheet's cells: a cell holds the offsets of its name, `t`,
// `v`, `f` and end tag relative to its start, and a cell of 64 KiB or more keeps them whole
// aside. Every offset is checked against the bytes it should point at, for small cells, cells
// on both sides of the 64 KiB line and cells after the wide ones.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "package-writer/SheetDataLayout.h"

namespace tarnell {
namespace {

struct LayoutCase {
  std::string label;
  std::string startTag;  // the cell's start tag, or the whole cell when it closes itself
  std::string typeText;  // the raw value of `t`, empty when there is none
  std::string typeAttribute;  // ` t="…"` with the blanks before it as written
  std::string formula;   // the `f` element, empty when there is none
  std::string valueText; // the content of `v`; no `v` when `hasValue` is false
  bool hasValue = false;
  std::string rest;      // other children after the `v`
  bool plainFormula = false;
};

std::string cellText(const LayoutCase& c) {
  if (c.startTag.ends_with("/>")) return c.startTag;
  std::string text = c.startTag + c.formula;
  if (c.hasValue) text += "<v>" + c.valueText + "</v>";
  return text + c.rest + "</c>";
}

// A plain value cell whose whole element is `length` bytes long.
LayoutCase valueCellOfLength(const std::string& label, const std::string& reference, std::size_t length) {
  LayoutCase c{label, "<c r=\"" + reference + "\" t=\"str\">", "str", " t=\"str\"", "", "", true, "", false};
  const std::size_t bare = cellText(c).size();
  c.valueText.assign(length - bare, 'v');
  return c;
}

TEST(SheetDataLayoutTest, InnerOffsetsPointAtTheirBytesForSmallAndWideCells) {
  const std::string longFormula = [] {
    std::string f = "1";
    while (f.size() < 70000) f += "+1";
    return f;
  }();
  std::vector<LayoutCase> cases = {
      {"plain formula with a type", "<c r=\"A1\" t=\"str\">", "str", " t=\"str\"", "<f>B1&amp;\"x\"</f>", "hi", true, "", true},
      {"number", "<c r=\"B1\" s=\"2\">", "", "", "", "5", true, "", false},
      {"self-closing", "<c r=\"C1\" s=\"1\"/>", "", "", "", "", false, "", false},
      {"inline text", "<c r=\"D1\" t=\"inlineStr\">", "inlineStr", " t=\"inlineStr\"", "", "", false, "<is><t>x</t></is>", false},
      {"blanks before t", "<c r=\"E1\"  \n t=\"b\">", "b", "  \n t=\"b\"", "<f>TRUE()</f>", "1", true, "", true},
      {"formula without a value", "<c r=\"F1\">", "", "", "<f>G1</f>", "", false, "", true},
      {"wide formula", "<c r=\"G1\" t=\"n\">", "n", " t=\"n\"", "<f>" + longFormula + "</f>", "35000", true, "", true},
      valueCellOfLength("just under the line", "H1", 65535),
      valueCellOfLength("just on the line", "I1", 65536),
      {"wide formula without a type", "<c r=\"J1\">", "", "", "<f>" + longFormula + "+2</f>", "35002", true, "", true},
      {"after the wide ones", "<c r=\"K1\" t=\"e\">", "e", " t=\"e\"", "<f>1/0</f>", "#DIV/0!", true, "", true},
  };
  std::string part = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1">)";
  std::vector<std::size_t> begins;
  for (const LayoutCase& c : cases) {
    begins.push_back(part.size());
    part += cellText(c);
  }
  part += "</row></sheetData></worksheet>";

  const Outcome<SheetDataLayout> scanned = scanSheetDataLayout(part);
  ASSERT_TRUE(scanned) << scanned.error().message;
  const SheetDataLayout& layout = *scanned;
  ASSERT_EQ(layout.cells.size(), cases.size());
  std::size_t wide = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const LayoutCase& c = cases[i];
    SCOPED_TRACE(c.label);
    const SheetDataLayout::Cell& cell = layout.cells[i];
    const SheetDataLayout::CellInner inner = layout.inner(cell);
    const std::string text = cellText(c);
    EXPECT_EQ(cell.begin, begins[i]);
    EXPECT_EQ(part.substr(cell.begin, cell.end - cell.begin), text);
    EXPECT_EQ(cell.row, 0);
    EXPECT_EQ(cell.col, static_cast<std::int32_t>(i));
    if (text.size() > 0xFFFF) ++wide;
    EXPECT_EQ(cell.wide, text.size() > 0xFFFF);
    EXPECT_EQ(SheetDataLayout::nameAt(part, cell.begin, inner.nameEnd), "c");
    EXPECT_EQ(part.substr(cell.begin, inner.startTagEnd - cell.begin), c.startTag);

    EXPECT_EQ(cell.hasType, !c.typeText.empty());
    if (cell.hasType) {
      EXPECT_EQ(part.substr(inner.typeBegin, inner.typeEnd - inner.typeBegin), c.typeText);
      EXPECT_EQ(part.substr(inner.typeAttributeBegin, inner.typeEnd + 1 - inner.typeAttributeBegin), c.typeAttribute);
    } else {
      EXPECT_EQ(inner.typeBegin, 0u);
      EXPECT_EQ(inner.typeEnd, 0u);
      EXPECT_EQ(inner.typeAttributeBegin, 0u);
    }

    EXPECT_EQ(cell.hasValue, c.hasValue);
    if (cell.hasValue) {
      EXPECT_EQ(part.substr(inner.valueBegin, inner.valueEnd - inner.valueBegin), c.valueText);
    } else {
      EXPECT_EQ(inner.valueBegin, 0u);
      EXPECT_EQ(inner.valueEnd, 0u);
    }
    EXPECT_EQ(cell.hasInline, !c.rest.empty());

    EXPECT_EQ(cell.plainFormula, c.plainFormula);
    if (cell.plainFormula) {
      EXPECT_EQ(part.substr(inner.startTagEnd, inner.formulaEnd - inner.startTagEnd), c.formula);
      EXPECT_EQ(part.substr(inner.closeBegin, cell.end - inner.closeBegin), "</c>");
    } else {
      EXPECT_EQ(inner.formulaEnd, 0u);
      EXPECT_EQ(inner.closeBegin, 0u);
    }
  }
  EXPECT_EQ(wide, 3u);
  EXPECT_EQ(layout.wideCells.size(), wide);
}

}  // namespace
}  // namespace tarnell
