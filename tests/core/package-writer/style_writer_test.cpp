/*
 * Feeds small style sheets held as text to the style writer and compares the XML it leaves behind
 * with exact strings. A test parses a sheet, hands its root and the list of styles read from it to
 * an ExcelStyleWriter, and then asks for a style, a quote prefix variant or a set of named styles.
 * The writer edits that same document in place, so the checks read the result straight from
 * document.root(). The numbers returned by write and withQuotePrefix are positions in cellXfs, and
 * since new records go to the end, the order of the calls decides which number comes back. Colour
 * and built-in format lookups are checked without a document.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "package/XmlElements.h"
#include "package-reader/StylesImport.h"
#include "package-writer/StyleWriter.h"
#include "save_fixture.h"

namespace tarnell {
namespace {

// One record in each collection, so the first record added to any of them lands at index 1. There
// is no numFmts and no cellStyleXfs, which lets the tests see where the writer creates them. The
// expected strings below repeat parts of this text, so a change here changes them too.
constexpr const char* kStyles =
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><fonts count="1"><font><sz val="11"/><name val="Calibri"/><scheme val="minor"/></font></fonts><fills count="1"><fill><patternFill patternType="none"/></fill></fills><borders count="1"><border/></borders><cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs><cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>)";

// Joins the names of the child elements with commas in document order, so one comparison checks
// both which collections exist and where they stand. A parent without child elements gives an
// empty string.
std::string styleChildNames(pugi::xml_node parent) {
  std::string names;
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    // A text node has an empty name and would leave a stray comma in the list.
    if (child.type() != pugi::node_element) continue;
    if (!names.empty()) names += ",";
    names += child.name();
  }
  return names;
}

// Asking for an unchanged source style must give back its own index and touch nothing, while a
// changed one is added as a copy of its source record with just the differing part replaced.
TEST(StyleWriter, SourceStyleKeepsItsRecordAndNewStylesAreWrittenOnce) {
  XmlDocument document = savetest::parse(kStyles);
  CellStyle source;
  source.sourceStyleID = 0;
  ExcelStyleWriter writer(document.root(), {source});
  EXPECT_EQ(writer.write(source), 0);
  EXPECT_FALSE(writer.changed());

  // The copy still carries sourceStyleID 0, so the writer cannot go by that id alone: it has to
  // notice that the format differs from the style it was given for record 0.
  CellStyle percent = source;
  percent.format = "percent";
  EXPECT_EQ(writer.write(percent), 1);
  // The second request for the same style finds the record made by the first. The count of 2
  // checked below would be 3 if it had been added again.
  EXPECT_EQ(writer.write(percent), 1);
  EXPECT_TRUE(writer.changed());
  // With no custom format in the part, numbering starts at 164, the first id that the file format
  // leaves to custom codes.
  EXPECT_EQ(xmlText(firstChildElement(document.root(), "numFmts")),
            R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="0.0%"/></numFmts>)");
  // The font, fill and border ids are those of record 0, and applyNumberFormat is the one flag
  // added, because the number format is the one thing that changed.
  EXPECT_EQ(xmlText(firstChildElement(document.root(), "cellXfs")),
            R"(<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/><xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs>)");
  // The schema fixes the order of these children, so the new numFmts has to go in front of fonts
  // and not at the end.
  EXPECT_EQ(styleChildNames(document.root()), "numFmts,fonts,fills,borders,cellXfs,cellStyles");

  CellStyle number = source;
  number.format = "number";
  writer.write(number);
  // The "number" format declares no code of its own, so the percent format is still the single
  // entry.
  EXPECT_EQ(childElements(firstChildElement(document.root(), "numFmts"), "numFmt").size(), 1u);
}

// The quote prefix marks a text typed after an apostrophe: a record that already agrees is
// kept, otherwise one copy per record and flag carries or drops the mark.
TEST(StyleWriter, QuotePrefixVariantsAreCopiesOfTheirRecord) {
  XmlDocument document = savetest::parse(kStyles);
  ExcelStyleWriter writer(document.root(), {CellStyle{}});
  // Record 0 has no quotePrefix attribute, which counts as no mark, so it already agrees and comes
  // back as it is.
  EXPECT_EQ(writer.withQuotePrefix(0, false), 0);
  EXPECT_FALSE(writer.changed());
  EXPECT_EQ(writer.withQuotePrefix(0, true), 1);
  EXPECT_EQ(writer.withQuotePrefix(0, true), 1);
  // Record 1 is the marked copy made just above, so asking it for the mark returns it unchanged.
  EXPECT_EQ(writer.withQuotePrefix(1, true), 1);
  // Dropping the mark makes record 2, although its text equals that of record 0: a variant belongs
  // to the record it was asked for and is not matched against the other records.
  EXPECT_EQ(writer.withQuotePrefix(1, false), 2);
  EXPECT_TRUE(writer.changed());
  EXPECT_EQ(xmlText(firstChildElement(document.root(), "cellXfs")),
            R"(<cellXfs count="3"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
            R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0" quotePrefix="1"/>)"
            R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>)");
  // A record past the list: a plain one with the mark.
  EXPECT_EQ(writer.withQuotePrefix(9, false), 9);
  // Three records exist by now, at 0 to 2, so the new one gets index 3. Without the mark, index 9
  // was simply handed back and nothing was added.
  EXPECT_EQ(writer.withQuotePrefix(9, true), 3);
  EXPECT_EQ(xmlText(childElements(firstChildElement(document.root(), "cellXfs"), "xf").back()),
            R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0" quotePrefix="1"/>)");
}

// A style without a sourceStyleID is written in full from its own fields, not as a small change to
// an existing record. The new font and fill land at index 1 beside those of the sheet, and the new
// cell format points to both.
TEST(StyleWriter, FreshStylesRewriteFontFillFormatAndAlignment) {
  XmlDocument document = savetest::parse(kStyles);
  ExcelStyleWriter writer(document.root(), {CellStyle{}});
  CellStyle style;
  style.bold = true;
  style.foreground = "teal";
  style.fill = "mint";
  const std::int64_t index = writer.write(style);
  EXPECT_EQ(index, 1);
  // Size and name no longer match font 0, and the scheme element is gone: a font with a scheme
  // follows the theme, which would override the name written here.
  EXPECT_EQ(xmlText(childElements(firstChildElement(document.root(), "fonts"), "font").back()),
            R"(<font><sz val="11.0"/><name val="Carlito"/><b/><color rgb="FF176B57"/></font>)");
  EXPECT_EQ(xmlText(childElements(firstChildElement(document.root(), "fills"), "fill").back()),
            R"(<fill><patternFill patternType="solid"><fgColor rgb="FFEAF5F0"/><bgColor indexed="64"/></patternFill></fill>)");
  // The alignment element appears although the style sets none, with the vertical centring that a
  // fresh style gets by default. The number format flag is set as well, even though the id stays
  // 0.
  EXPECT_EQ(xmlText(childElements(firstChildElement(document.root(), "cellXfs"), "xf").back()),
            R"(<xf numFmtId="0" fontId="1" fillId="1" borderId="0" xfId="0" applyFont="1" applyFill="1" applyNumberFormat="1" applyAlignment="1"><alignment vertical="center"/></xf>)");
  // A style that holds alignment writes every attribute of it.
  style.horizontal = "center";
  style.vertical = "center";
  style.wrapText = true;
  // False is a value here and is written as "0". A field that was never set is a different case
  // from one set to false.
  style.shrinkToFit = false;
  style.indent = 1;
  style.textRotation = 90;
  // The index is not checked. The next line takes the last record instead, which works because the
  // changed alignment makes this a new record at the end.
  writer.write(style);
  EXPECT_EQ(xmlText(firstChildElement(childElements(firstChildElement(document.root(), "cellXfs"), "xf").back(), "alignment")),
            R"(<alignment horizontal="center" vertical="center" wrapText="1" shrinkToFit="0" indent="1" textRotation="90"/>)");
}

// The next id is one more than the largest readable id, but not below 164. In the first case 170
// is the largest and "x" is passed over, which gives 171. In the second case 5 + 1 would be 6,
// inside the built-in range, so the result is 164.
TEST(StyleWriter, NumberFormatIdentifiersFollowTheLargestCustomOne) {
  struct Case {
    const char* numFmts;
    const char* expectedID;
  };
  const Case cases[] = {
      {R"(<numFmts count="2"><numFmt numFmtId="170" formatCode="a"/><numFmt numFmtId="x" formatCode="b"/></numFmts>)", "171"},
      {R"(<numFmts count="1"><numFmt numFmtId="5" formatCode="a"/></numFmts>)", "164"},
  };
  for (const Case& c : cases) {
    XmlDocument document = savetest::parse(std::string("<styleSheet>") + c.numFmts + "<cellXfs><xf/></cellXfs></styleSheet>");
    // The style list may be empty although the sheet holds a record, since the style written here
    // names no source.
    ExcelStyleWriter writer(document.root(), {});
    CellStyle style;
    // This code has no built-in id, so it must be declared in numFmts, where the check looks for
    // it.
    style.numberCode = "0.000";
    writer.write(style);
    EXPECT_EQ(std::string(childElements(firstChildElement(document.root(), "numFmts"), "numFmt").back().attribute("numFmtId").value()),
              c.expectedID);
  }
}

// A part may give a built-in id a code of its own, and readers take the declared code: a
// built-in code goes under its own id only where the part leaves that id alone.
TEST(StyleWriter, ABuiltinCodeAvoidsAnIdThePartGaveAnotherCode) {
  struct Case {
    const char* numFmts;
    const char* expectedID;
  };
  // In turn: nothing is declared, so the built-in id 2 serves; id 2 is declared with the very same
  // code, so it still serves; id 2 means something else and the largest id is 2, so a new entry
  // starts at 164; id 2 means something else but 170 already holds the code, so 170 is reused.
  const Case cases[] = {
      {"", "2"},
      {R"(<numFmts count="1"><numFmt numFmtId="2" formatCode="0.00"/></numFmts>)", "2"},
      {R"(<numFmts count="2"><numFmt numFmtId="1" formatCode="#"/><numFmt numFmtId="2" formatCode="#0.#"/></numFmts>)", "164"},
      {R"(<numFmts count="2"><numFmt numFmtId="2" formatCode="#0.#"/><numFmt numFmtId="170" formatCode="0.00"/></numFmts>)", "170"},
  };
  for (const Case& c : cases) {
    XmlDocument document = savetest::parse(std::string("<styleSheet>") + c.numFmts + "<cellXfs><xf/></cellXfs></styleSheet>");
    ExcelStyleWriter writer(document.root(), {});
    CellStyle style;
    style.numberCode = "0.00";
    writer.write(style);
    // The repeated write must find the record of the first one. The size check then expects two
    // records: the bare one in the sheet and a single new one.
    writer.write(style);
    const auto records = childElements(firstChildElement(document.root(), "cellXfs"), "xf");
    ASSERT_EQ(records.size(), 2u) << c.numFmts;
    const std::string id = records.back().attribute("numFmtId").value();
    EXPECT_EQ(id, c.expectedID) << c.numFmts;
    const NumberFormatCodes codes = readNumberFormatCodes(document.root());
    // Reading back through the importer's own table shows that the id leads to the wanted code,
    // also in the first case, where the sheet began without any declaration.
    EXPECT_EQ(codes.at(std::stoll(id)), "0.00") << c.numFmts;
    // The part's own declarations stay as they were.
    if (std::string(c.numFmts).find("#0.#") != std::string::npos) {
      EXPECT_EQ(codes.at(2), "#0.#");
    }
  }
}

TEST(StyleWriter, ANumberCodeWithALineBreakReadsBackAsWritten) {
  // A line feed in an attribute is written escaped; the reader takes the escape back, and a
  // code already stored escaped is found again rather than added a second time.
  XmlDocument document = savetest::parse(
      R"(<styleSheet><numFmts count="1"><numFmt numFmtId="170" formatCode="a_x000A_b"/></numFmts><cellXfs><xf/></cellXfs></styleSheet>)");
  ExcelStyleWriter writer(document.root(), {});
  CellStyle stored, added;
  stored.numberCode = "a\nb";
  // The text "_x0041_" already looks like an escape and would read back as "A". Its first
  // underscore is therefore written as "_x005F_", which the reader turns back into a plain
  // underscore.
  added.numberCode = "x\ny_x0041_";
  writer.write(stored);
  writer.write(added);
  const auto formats = childElements(firstChildElement(document.root(), "numFmts"), "numFmt");
  // Two entries mean that "a\nb" was matched with the stored "a_x000A_b" under id 170, and that
  // just the second code was added, under 171.
  ASSERT_EQ(formats.size(), 2u);
  EXPECT_EQ(std::string(formats.back().attribute("formatCode").value()), "x_x000A_y_x005F_x0041_");
  const NumberFormatCodes codes = readNumberFormatCodes(document.root());
  EXPECT_EQ(codes.at(170), "a\nb");
  EXPECT_EQ(codes.at(171), "x\ny_x0041_");
}

// Starts from a sheet that has nothing but cellStyles, dxfs and extLst. The writer has to create
// the other collections in schema order ahead of these three, and to fill in the default records
// before it adds the requested style.
TEST(StyleWriter, MissingCollectionsAreInsertedInTheirPlace) {
  XmlDocument document = savetest::parse(
      R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
  <cellStyles count="0"/>
  <dxfs count="0"/>
  <extLst/>
</styleSheet>)");
  ExcelStyleWriter writer(document.root(), {});
  CellStyle style;
  style.borders = CellBorders{};
  style.borders->left = BorderEdge{"thin", "#FF0000"};
  style.numberCode = "0.000";
  // Format 0, the reserved fills and the empty border come first: a cell without a format
  // reads them, not the first style written.
  EXPECT_EQ(writer.write(style), 1);
  EXPECT_EQ(styleChildNames(document.root()), "numFmts,fonts,fills,borders,cellStyleXfs,cellXfs,cellStyles,dxfs,extLst");
  // The style sets no fill, so no third entry appears after the two reserved ones.
  EXPECT_EQ(xmlText(firstChildElement(document.root(), "fills")),
            R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)");
  // The default border comes first and the requested one second. "#FF0000" gains the opaque alpha
  // "FF" in front, and the sides that were not set are written as empty elements.
  EXPECT_EQ(xmlText(firstChildElement(document.root(), "borders")),
            R"(<borders count="2"><border><left/><right/><top/><bottom/><diagonal/></border>)"
            R"(<border><left style="thin"><color rgb="FFFF0000"/></left><right/><top/><bottom/></border></borders>)");
  // The collection was there but empty, so Normal is put into it and its count goes from 0 to 1.
  EXPECT_EQ(xmlText(firstChildElement(document.root(), "cellStyles")),
            R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)");
  const pugi::xml_node normal = firstChildElement(firstChildElement(document.root(), "cellXfs"), "xf");
  EXPECT_EQ(std::string(normal.attribute("fillId").value()), "0");
  // A missing borderId means border 0, which is the empty one. Had the red border been written
  // first, plain cells would have shown it.
  EXPECT_FALSE(normal.attribute("borderId")) << xmlText(normal);
}

// Counting must go by elements, since line breaks and spaces between them would shift the indexes.
// Both font ids are unusable: "zz" is not a number and 9 lies past the single font. Either way the
// writer falls back to font 0.
TEST(StyleWriter, RecordsAreCountedWithoutWhitespaceAndBadFontIdsFallBack) {
  XmlDocument document = savetest::parse(
      "<styleSheet>\n <fonts count=\"1\">\n  <font><b/></font>\n </fonts>\n <cellXfs count=\"2\">\n  <xf fontId=\"zz\"/>\n  <xf fontId=\"9\"/>\n </cellXfs>\n</styleSheet>");
  CellStyle first;
  first.sourceStyleID = 0;
  CellStyle second;
  second.sourceStyleID = 1;
  // These styles are not bold although font 0 is. The writer takes the look from the style, which
  // is why the new font has no bold element.
  ExcelStyleWriter writer(document.root(), {first, second});
  CellStyle italic = first;
  italic.italic = true;
  // Two records exist, at 0 and 1, so the first one added is number 2.
  EXPECT_EQ(writer.write(italic), 2);
  CellStyle italicPast = second;
  italicPast.italic = true;
  // Font 9 does not exist: the new font is the copy of font 0 again, and so is the format.
  EXPECT_EQ(writer.write(italicPast), 2);
  const auto fonts = childElements(firstChildElement(document.root(), "fonts"), "font");
  ASSERT_EQ(fonts.size(), 2u);
  EXPECT_EQ(xmlText(fonts[1]), R"(<font><sz val="11.0"/><i/></font>)");  // a copy of font 0, bold dropped
  EXPECT_EQ(std::string(firstChildElement(document.root(), "fonts").attribute("count").value()), "2");
}

// The second argument is what the file held before. Equal lists leave the document alone, and
// without an earlier list the styles are written.
TEST(StyleWriter, NamedStylesAreWrittenOnlyWhenTheyChanged) {
  XmlDocument document = savetest::parse(kStyles);
  ExcelStyleWriter writer(document.root(), {CellStyle{}});
  std::vector<NamedCellStyle> named = {{"normal", CellStyle{}}};
  writeNamedCellStyles(named, named, writer);
  EXPECT_FALSE(writer.changed());
  // The name "normal" is matched with the existing "Normal" regardless of case. That entry is
  // renamed and keeps xfId 0 and its builtinId, so no second default style appears.
  writeNamedCellStyles(named, std::nullopt, writer);
  EXPECT_TRUE(writer.changed());
  EXPECT_EQ(xmlText(firstChildElement(document.root(), "cellStyles")),
            R"(<cellStyles count="1"><cellStyle name="normal" xfId="0" builtinId="0"/></cellStyles>)");
  // Writing a named style needs a record in cellStyleXfs, which this sheet lacks, so the
  // collection is created between borders and cellXfs.
  EXPECT_EQ(styleChildNames(document.root()), "fonts,fills,borders,cellStyleXfs,cellXfs,cellStyles");
}

// A named style the file holds, saved again with another look, takes that look in its own
// place: the formats deriving from it keep its name, and one that showed its alignment keeps
// showing the alignment it had.
TEST(StyleWriter, ANamedStyleSavedAgainKeepsItsPlaceAndItsCellsLook) {
  XmlDocument document = savetest::parse(
      R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>)"
      R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills><borders count="1"><border/></borders>)"
      R"(<cellStyleXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/><xf numFmtId="0" fontId="0" fillId="0" borderId="0"><alignment horizontal="right"/></xf></cellStyleXfs>)"
      R"(<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="1"/></cellXfs>)"
      R"(<cellStyles count="2"><cellStyle name="Normal" xfId="0" builtinId="0"/><cellStyle name="Mine" xfId="1"/></cellStyles></styleSheet>)");
  const NumberFormatCodes codes = readNumberFormatCodes(document.root());
  const std::vector<CellStyle> before = readCellStyles(document.root(), defaultThemePalette(), codes);
  ASSERT_EQ(before.size(), 2u);
  ASSERT_EQ(before[1].namedStyle, std::optional<std::string>("Mine"));
  // The second cell format has no alignment element. Its "right" comes from the style record that
  // its xfId 1 points to, so a change to that record would move the cell's text unless the writer
  // steps in.
  ASSERT_EQ(before[1].horizontal, std::optional<std::string>("right"));
  const std::vector<NamedCellStyle> opened = *readNamedCellStyles(document.root(), defaultThemePalette(), codes);

  ExcelStyleWriter writer(document.root(), before);
  CellStyle look = before[0];
  // The look began as a copy of cell format 0. Without its source id it is written from its own
  // fields and not as a variant of that record.
  look.sourceStyleID.reset();
  look.horizontal = "center";
  look.bold = true;
  std::vector<NamedCellStyle> saved = {{"Mine", look}};
  // This has to come before the italic format is written, because the point is what a format
  // derived from the style gets once the style has changed.
  writeNamedCellStyles(saved, opened, writer);
  // A cell format written after the change, deriving from the style without an alignment of
  // its own, keeps the one it showed too.
  CellStyle italic = before[1];
  italic.italic = true;
  writer.write(italic);

  // Still two records: the new look replaced the one of "Mine" and was not added as a third.
  EXPECT_EQ(childElements(firstChildElement(document.root(), "cellStyleXfs"), "xf").size(), 2u);
  EXPECT_EQ(xmlText(firstChildElement(document.root(), "cellStyles")),
            R"(<cellStyles count="2"><cellStyle name="Normal" xfId="0" builtinId="0"/><cellStyle name="Mine" xfId="1"/></cellStyles>)");
  const std::vector<CellStyle> after = readCellStyles(document.root(), defaultThemePalette(), codes);
  ASSERT_GE(after.size(), 4u);
  // Index 1 is the format the file came with and the last one is the italic format. Both must
  // still belong to "Mine" and show "right", although the style itself now says "center".
  for (std::size_t index : {std::size_t{1}, after.size() - 1}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(after[index].namedStyle, std::optional<std::string>("Mine"));
    EXPECT_EQ(after[index].horizontal, std::optional<std::string>("right"));
  }
  const std::optional<std::vector<NamedCellStyle>> named = readNamedCellStyles(document.root(), defaultThemePalette(), codes);
  // Normal is not part of this list, so "Mine" is its single entry. The assertion also guards the
  // front() calls below.
  ASSERT_TRUE(named && named->size() == 1u);
  EXPECT_EQ(named->front().style.horizontal, std::optional<std::string>("center"));
  EXPECT_TRUE(named->front().style.bold);
}

// A colour is either "#" with six hexadecimal digits, which gets the opaque alpha "FF" in front,
// or a name from the palette. Anything else becomes opaque white instead of an error.
TEST(StyleWriter, ColoursAndBuiltinFormats) {
  EXPECT_EQ(argbHexForColor("#12AB34"), "FF12AB34");
  EXPECT_EQ(argbHexForColor("default"), "FF243931");
  EXPECT_EQ(argbHexForColor("rose"), "FFFCE8E6");
  EXPECT_EQ(argbHexForColor("chartreuse"), "FFFFFFFF");
  // Only six hexadecimal digits make a colour, written in upper case.
  EXPECT_EQ(argbHexForColor("#e7f2ee"), "FFE7F2EE");
  // Too few digits, digits that are not hexadecimal, too many digits, and none at all.
  for (const char* bad : {"#abc", "#zz1122", "#1234567", "#"}) EXPECT_EQ(argbHexForColor(bad), "FFFFFFFF") << bad;
  // Id 0 is a real answer and differs from no answer. The percent code at the end has none, which
  // is why it was declared under 164 in the first test.
  EXPECT_EQ(builtinNumberFormatID("General"), 0);
  EXPECT_EQ(builtinNumberFormatID("#,##0.00"), 4);
  EXPECT_EQ(builtinNumberFormatID("@"), 49);
  EXPECT_FALSE(builtinNumberFormatID("0.0%"));
}

// Styles that differ only where the part cannot tell them apart, or share their parts, write
// each format, font, fill, border and cell format once, the part's own among them.
TEST(StyleWriter, IdenticalRecordsAreWrittenOnce) {
  XmlDocument document = savetest::parse(
      R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts count="1"><numFmt numFmtId="170" formatCode="0.0&quot; kg&quot;"/></numFmts><fonts count="1"><font><sz val="11"/></font></fonts><fills count="1"><fill><patternFill patternType="none"/></fill></fills><borders count="1"><border/></borders><cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs></styleSheet>)");
  ExcelStyleWriter writer(document.root(), {CellStyle{}});
  std::set<std::int64_t> formats;
  // The pattern repeats after 12 steps, so 600 writes go through it 50 times. It yields four
  // different looks: i = 0 is metres on red, 1 is kilograms without a fill, 3 is metres without a
  // fill and 4 is kilograms on red.
  for (int i = 0; i < 600; ++i) {
    CellStyle style;
    style.bold = true;
    style.numberCode = i % 3 == 0 ? "0.000\" m\"" : "0.0\" kg\"";
    // Absent and false italics are written alike.
    if (i % 2 == 0) style.italic = false;
    style.fill = i % 4 == 0 ? "#FF0000" : "none";
    style.borders = CellBorders{};
    style.borders->top = BorderEdge{"thin", "#000000"};
    formats.insert(writer.write(style));
  }
  const pugi::xml_node root = document.root();
  const auto texts = [&](const char* collection, const char* name) {
    std::vector<std::string> out;
    for (const pugi::xml_node& child : childElements(firstChildElement(root, collection), name)) out.push_back(xmlText(child));
    return out;
  };
  // The part's own "0.0 kg" serves; "0.000 m" is added once.
  EXPECT_EQ(texts("numFmts", "numFmt"),
            (std::vector<std::string>{R"(<numFmt numFmtId="170" formatCode="0.0&quot; kg&quot;"/>)",
                                      R"(<numFmt numFmtId="171" formatCode="0.000&quot; m&quot;"/>)"}));
  // All 600 styles are bold and otherwise share their font, so one font is added. Unset and false
  // italics must not split it into two.
  EXPECT_EQ(texts("fonts", "font").size(), 2u);
  EXPECT_EQ(texts("fills", "fill").size(), 2u);  // a new plain fill is the part's own
  EXPECT_EQ(texts("borders", "border").size(), 2u);
  // Two formats by two fills: four cell formats beside the part's own.
  EXPECT_EQ(formats.size(), 4u);
  EXPECT_EQ(texts("cellXfs", "xf").size(), 5u);
  const std::vector<std::string> records = texts("cellXfs", "xf");
  const std::set<std::string> distinct(records.begin(), records.end());
  // Compares the records by their text, so a copy added under another index would show up here
  // even if the returned indexes looked right.
  EXPECT_EQ(distinct.size(), 5u);
  // The count attributes are stored apart from the children and have to be kept in step with them.
  EXPECT_EQ(std::string(firstChildElement(root, "cellXfs").attribute("count").value()), "5");
  EXPECT_EQ(std::string(firstChildElement(root, "fonts").attribute("count").value()), "2");
}

}  // namespace
}  // namespace tarnell
