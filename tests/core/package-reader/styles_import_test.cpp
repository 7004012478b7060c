/*
 * Checks how the theme and styles parts of a package become cell styles that need no further
 * lookup. Most tests build a package in memory, open it as an archive and run the import; the
 * palette, number format and named style readers are also called directly. The theme gives a
 * palette, the number formats give a table of codes, and both feed each cell format as it joins
 * its font, fill and border by position. The result keeps the parsed style sheet, the palette and
 * the codes, because the named styles are read from them in a separate call afterwards. Much of
 * the checking is about fallbacks: what a missing, unreadable or out-of-range value turns into.
 */
#include <gtest/gtest.h>

#include <string>

#include "package_builder.h"
#include "package/ExcelArchive.h"
#include "package-reader/StylesImport.h"
#include "package/XmlElements.h"
#include "import_helpers.h"
#include "heavy_test.h"

namespace tarnell {
namespace {

// Opens the package and imports its styles, throwing at whichever step fails. Tests that expect a
// refusal call `importStyles` themselves to see the error. The archive is gone when this returns,
// so the result must hold all that its users read later.
ImportedStyles importFrom(const packagetest::Package& package) {
  Outcome<ExcelArchive> archive = ExcelArchive::fromBytes(package.bytes());
  if (!archive) throw std::runtime_error(archive.error().message);
  Outcome<ImportedStyles> styles = importStyles(*archive);
  if (!styles) throw std::runtime_error(styles.error().message);
  return std::move(styles).value();
}

// Wraps colour entries in the least theme XML that the palette reader needs.
std::string theme(const std::string& scheme) {
  return "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:themeElements>"
         "<a:clrScheme name=\"x\">" + scheme + "</a:clrScheme></a:themeElements></a:theme>";
}

TEST(ThemePalette, ReadsTheFirstSchemeOverTheDefaults) {
  // A null node is valid input and gives the default palette.
  EXPECT_EQ(readThemePalette(pugi::xml_node()), defaultThemePalette());
  const XmlDocument doc = packagetest::parseXml(theme(
      "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"1F1F1F\"/></a:dk1>"
      "<a:lt1><a:sysClr val=\"window\"/></a:lt1>"
      "<a:accent1><a:srgbClr val=\"112233\"/></a:accent1>"
      "<a:accent2> <a:srgbClr val=\"445566\"/></a:accent2>"  // whitespace first: default kept
      "<a:accent3><!-- c --><a:srgbClr val=\"778899\"/></a:accent3>"
      "<a:accent4><a:srgbClr/></a:accent4>"));
  const ThemePalette palette = readThemePalette(doc.root());
  // Palette positions follow the numbers that theme colours use in cells, where light 1 is 0 and
  // dark 1 is 1, the reverse of their order in the XML. A system colour's lastClr is preferred to
  // its val.
  EXPECT_EQ(palette[1], "1F1F1F");
  EXPECT_EQ(palette[0], "window");  // taken as it stands; colours fall back when they use it
  // The accents start at position 4, so a font with theme="4" gets accent 1.
  EXPECT_EQ(palette[4], "112233");
  EXPECT_EQ(palette[5], "ED7D31");
  // A comment ahead of the colour has the same effect as whitespace: the first child node is not a
  // colour, so the default stays.
  EXPECT_EQ(palette[6], "A5A5A5");
  // A colour element without a val also keeps the default.
  EXPECT_EQ(palette[7], "FFC000");
  // The scheme says nothing about this last position, so the default shows through.
  EXPECT_EQ(palette[11], "954F72");
  EXPECT_EQ(readThemePalette(packagetest::parseXml("<a:theme xmlns:a=\"urn:a\"/>").root()), defaultThemePalette());
}

TEST(NumberFormats, BuiltInCodesAndWorkbookOverrides) {
  const NumberFormatCodes& builtin = builtinNumberFormats();
  EXPECT_EQ(builtin.size(), 27u);
  EXPECT_EQ(builtin.at(13), "# ?\?/??");
  EXPECT_EQ(builtin.at(37), "#,##0 ;(#,##0)");
  EXPECT_EQ(builtin.at(39), "#,##0.00;(#,##0.00)");
  EXPECT_EQ(builtin.at(47), "mm:ss.0");
  // The reverse lookup gives the id together with the code, or nothing where no id has that text.
  EXPECT_EQ(firstKeyForStringValue(builtin, "0.00%"), std::make_pair(std::int64_t{10}, std::string("0.00%")));
  EXPECT_EQ(firstKeyForStringValue(builtin, "0.000"), std::nullopt);

  // Id "+164" is read as 164. The entries whose id is "x", empty or missing are dropped; the total
  // at the end of the test would be higher if one of them got in.
  const XmlDocument doc = packagetest::parseXml(packagetest::stylesXml(
      "<numFmts><numFmt numFmtId=\"14\" formatCode=\"yyyy-mm-dd\"/><numFmt numFmtId=\"+164\"/>"
      "<numFmt numFmtId=\"x\" formatCode=\"0.0\"/><numFmt numFmtId=\"\" formatCode=\"0.0\"/>"
      "<numFmt formatCode=\"0.0\"/><numFmt numFmtId=\"0\" formatCode=\"\"/><numFmt numFmtId=\"4\" formatCode=\"\"/>"
      "<numFmt numFmtId=\"165\" formatCode=\"\"/></numFmts>"));
  const NumberFormatCodes codes = readNumberFormatCodes(doc.root());
  EXPECT_EQ(codes.at(14), "yyyy-mm-dd");
  // A format without a formatCode is kept as General, so the id still resolves.
  EXPECT_EQ(codes.at(164), "General");
  // An empty code leaves a built-in id its own code; any other id formats as General.
  EXPECT_EQ(codes.at(0), "General");
  EXPECT_EQ(codes.at(4), "#,##0.00");
  EXPECT_EQ(codes.at(165), "General");
  // The currency, accounting and engineering built-ins resolve by id even when the part
  // leaves them out; the writer's table stays at 27.
  EXPECT_EQ(codes.at(5), "$#,##0_);($#,##0)");
  EXPECT_EQ(codes.at(44), "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"?\?_);_(@_)");
  EXPECT_EQ(codes.at(48), "##0.0E+0");
  // 27 built-in codes, nine more that resolve by id, and the new 164 and 165. Ids 0, 4 and 14 were
  // there already, so they add nothing.
  EXPECT_EQ(codes.size(), 38u);
}

TEST(NumberFormats, ClassifiesCodesIntoKinds) {
  // Letters and percent signs inside quotes are ignored, so "0 days" in quotes is a number, but a
  // currency sign counts even when quoted. A bracket that opens with $ makes a currency, [Red] is
  // skipped in spite of its d, and [h] counts as a date. "General" has to match in full and in
  // case: "general" and "0 General" are numbers. An empty code or an unclosed bracket is a number
  // as well.
  const std::pair<const char*, const char*> cases[] = {
      {"General", "general"},       {"general", "number"},         {"0.00%", "percent"},
      {"dd/mm/yyyy", "date"},       {"\"$\"#,##0", "currency"},    {"#,##0.00\" kg\"", "number"},
      {"@", "general"},             {"[$-409]#,##0", "currency"},  {"[Red]0.00", "number"},
      {"h:mm AM/PM", "date"},       {"\"%\"0", "number"},          {"0\" days", "number"},
      {"[h]:mm:ss", "date"},        {"#,##0 \xE2\x82\xAC", "currency"}, {"\xC2\xA3#,##0", "currency"},
      {"0;[Red]-0", "number"},      {"0 General", "number"},       {"[Blue", "number"},
      {"0.00E+00", "number"},       {"", "number"},
  };
  for (const auto& [code, kind] : cases) EXPECT_EQ(classifyNumberFormat(code), kind) << code;
}

// Records refer to one another by position, so inserting a font, fill, border or format shifts the
// ids used below it. Of the five cell formats, the first has no attributes, the third is fully
// filled in, and the others mix in ids past the end, a negative id and values that cannot be read.
const char* kStyleSheet =
    "<numFmts><numFmt numFmtId=\"14\" formatCode=\"yyyy-mm-dd\"/><numFmt numFmtId=\"164\" formatCode=\"0.0%\"/></numFmts>"
    "<fonts><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
    "<font><b/><i val=\"0\"/><sz val=\"14\"/><color theme=\"4\"/><name val=\"Arial\"/></font>"
    "<font><u/></font></fonts>"
    "<fills><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>"
    "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFFFFFF\"/></patternFill></fill>"
    "<fill><patternFill patternType=\"solid\"/></fill>"
    "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF123456\"/></patternFill></fill></fills>"
    "<borders><border><left/><right/><top/><bottom/></border>"
    "<border><left style=\"thin\"><color indexed=\"10\"/></left><right color=\"x\"><color rgb=\"FF00FF00\"/></right>"
    "<top style=\"none\"/><bottom style=\"dashed\"/></border>"
    "<border><left><color rgb=\"FF000000\"/></left></border></borders>"
    "<cellXfs>"
    "<xf/>"
    "<xf fontId=\"99\" fillId=\"1\" borderId=\"0\" numFmtId=\"14\"/>"
    "<xf fontId=\"1\" fillId=\"2\" borderId=\"1\" numFmtId=\"164\"><alignment horizontal=\"center\" vertical=\"top\" "
    "wrapText=\"true\" shrinkToFit=\"yes\" indent=\"2\" textRotation=\"+90\"/><protection locked=\"0\" hidden=\"1\"/></xf>"
    "<xf fontId=\"2\" fillId=\"3\" borderId=\"2\" numFmtId=\"999\"><alignment indent=\"two\"/><protection/></xf>"
    "<xf fontId=\"-1\" fillId=\"4\" borderId=\"7\" numFmtId=\"x\"/>"
    "</cellXfs>"
    "<cellStyleXfs><xf/><xf fontId=\"2\" fillId=\"4\" borderId=\"1\" numFmtId=\"10\"><alignment wrapText=\"1\" "
    "shrinkToFit=\"1\"/><protection locked=\"0\"/></xf></cellStyleXfs>"
    "<cellStyles><cellStyle name=\"Normal\" xfId=\"0\"/><cellStyle name=\"Good\" xfId=\"1\"/>"
    "<cellStyle name=\"Far\" xfId=\"2\"/><cellStyle name=\"Bad id\" xfId=\"one\"/><cellStyle xfId=\"1\"/>"
    "<cellStyle name=\"Plain\" xfId=\"0\"/></cellStyles>";

TEST(StylesImport, BuildsOneStylePerCellFormat) {
  const ImportedStyles imported =
      importFrom(packagetest::minimalPackage().set("xl/styles.xml", packagetest::stylesXml(kStyleSheet)));
  // One style for each of the five cellXfs records; the two under cellStyleXfs are not counted.
  ASSERT_EQ(imported.styles.size(), 5u);

  const CellStyle& plain = imported.styles[0];
  EXPECT_EQ(plain.fontName, "Calibri");
  EXPECT_EQ(plain.fontSize, 11);
  EXPECT_EQ(plain.foreground, "#000000");
  // A format without ids uses record 0 of each list, here the fill whose pattern is "none".
  EXPECT_EQ(plain.fill, "none");
  EXPECT_EQ(plain.numberCode, "General");
  EXPECT_EQ(plain.format, "general");
  EXPECT_FALSE(plain.borders.has_value());  // a border with no styled side gives no borders
  EXPECT_FALSE(plain.locked.has_value());
  // The position in cellXfs is kept, which ties the style back to the record it came from.
  EXPECT_EQ(plain.sourceStyleID, 0);

  // A font id past the end falls back to Calibri, 11, black; gray125 is no fill.
  const CellStyle& fallback = imported.styles[1];
  EXPECT_EQ(fallback.fontName, "Calibri");
  EXPECT_EQ(fallback.fontSize, 11);
  EXPECT_EQ(fallback.foreground, "#000000");
  EXPECT_EQ(fallback.fill, "none");
  // The workbook's own code for 14 replaces the built-in one, and the kind is worked out from that
  // replacement.
  EXPECT_EQ(fallback.numberCode, "yyyy-mm-dd");
  EXPECT_EQ(fallback.format, "date");
  EXPECT_EQ(fallback.sourceStyleID, 1);

  const CellStyle& rich = imported.styles[2];
  EXPECT_TRUE(rich.bold);
  // The element is present but its val is 0, so italic is off.
  EXPECT_EQ(rich.italic, false);
  EXPECT_EQ(rich.fontName, "Arial");
  EXPECT_EQ(rich.fontSize, 14);
  // Theme colour 4 is accent 1, taken here from the default palette.
  EXPECT_EQ(rich.foreground, "#4472C4");
  // An opaque white fill is stored under the name "white", not as a hex value.
  EXPECT_EQ(rich.fill, "white");
  EXPECT_EQ(rich.numberCode, "0.0%");
  EXPECT_EQ(rich.format, "percent");
  EXPECT_EQ(rich.horizontal, "center");
  EXPECT_EQ(rich.vertical, "top");
  EXPECT_EQ(rich.wrapText, true);
  // "yes" is not accepted as true, but the attribute is present, so the field is set to false and
  // not left unset.
  EXPECT_EQ(rich.shrinkToFit, false);
  EXPECT_EQ(rich.indent, 2);
  // The plus sign in "+90" is accepted.
  EXPECT_EQ(rich.textRotation, 90);
  EXPECT_EQ(rich.locked, false);
  EXPECT_EQ(rich.hiddenFormula, true);
  ASSERT_TRUE(rich.borders.has_value());
  // Index 10 of the indexed colours is red.
  EXPECT_EQ(rich.borders->left, (BorderEdge{"thin", "#FF0000"}));
  // The right side has a colour but no style attribute, and the style decides whether there is an
  // edge.
  EXPECT_FALSE(rich.borders->right.has_value());
  // A style of "none" still makes an edge, and an edge without a colour gets black.
  EXPECT_EQ(rich.borders->top, (BorderEdge{"none", "#000000"}));
  EXPECT_EQ(rich.borders->bottom, (BorderEdge{"dashed", "#000000"}));

  const CellStyle& odd = imported.styles[3];
  // An underline element without a val means a single underline.
  EXPECT_EQ(odd.underline, "single");
  EXPECT_EQ(odd.fill, "white");  // solid without fgColor
  // 999 is in neither the built-in table nor the workbook's list, so the code is General.
  EXPECT_EQ(odd.numberCode, "General");
  // An indent that cannot be read is left unset, not taken as 0.
  EXPECT_FALSE(odd.indent.has_value());
  EXPECT_FALSE(odd.wrapText.has_value());
  EXPECT_FALSE(odd.borders.has_value());  // a left side without style is no edge
  EXPECT_FALSE(odd.locked.has_value());   // protection without attributes

  const CellStyle& negative = imported.styles[4];
  // A negative font id falls back just as an id past the end does.
  EXPECT_EQ(negative.fontName, "Calibri");
  EXPECT_EQ(negative.fill, "#123456");
  EXPECT_EQ(negative.numberCode, "General");  // an unreadable id counts as 0
  // Border 7 does not exist, which gives no borders, not an error.
  EXPECT_FALSE(negative.borders.has_value());

  // The named styles: "Normal", an unreadable or out-of-range id and a nameless entry are
  // passed over; named styles keep their font defaults unset.
  const std::optional<std::vector<NamedCellStyle>> named =
      readNamedCellStyles(imported.styleSheet.root(), imported.palette, imported.numberFormatCodes);
  ASSERT_TRUE(named.has_value());
  // "Far" points at record 2 of a list that ends at 1. With "Normal", "Bad id" and the nameless
  // entry gone as well, two of the six remain.
  ASSERT_EQ(named->size(), 2u);
  EXPECT_EQ((*named)[0].name, "Good");
  const CellStyle& good = (*named)[0].style;
  EXPECT_EQ(good.underline, "single");
  EXPECT_FALSE(good.fontName.has_value());
  EXPECT_FALSE(good.fontSize.has_value());
  // A named style without a font colour says "default", where a cell format resolves to black.
  EXPECT_EQ(good.foreground, "default");
  EXPECT_EQ(good.fill, "#123456");
  EXPECT_EQ(good.numberCode, "0.00%");
  EXPECT_EQ(good.wrapText, true);
  // The record sets shrinkToFit and locked, yet neither reaches a named style. The source position
  // is left out too, because a named style is not a cellXfs record.
  EXPECT_FALSE(good.shrinkToFit.has_value());
  EXPECT_FALSE(good.locked.has_value());
  EXPECT_FALSE(good.sourceStyleID.has_value());
  EXPECT_TRUE(good.borders.has_value());
  // "Plain" points at the same record as "Normal", so "Normal" is left out by its name and not by
  // its id.
  EXPECT_EQ((*named)[1].name, "Plain");
  CellStyle plainNamed;  // the first font's name and size, nothing else but the code
  plainNamed.fontName = "Calibri";
  plainNamed.fontSize = 11;
  plainNamed.numberCode = "General";
  // Comparing whole styles also catches a field that was set without need.
  EXPECT_EQ((*named)[1].style, plainNamed);
}

TEST(StylesImport, FallsBackWhereThePackageSaysNothing) {
  // No theme part: the default palette; no cellXfs: the one default style.
  const ImportedStyles bare = importFrom(packagetest::minimalPackage().set("xl/styles.xml", packagetest::stylesXml("")));
  EXPECT_EQ(bare.palette, defaultThemePalette());
  ASSERT_EQ(bare.styles.size(), 1u);
  // The single style equals a default-constructed one, so it has no source position either.
  EXPECT_EQ(bare.styles[0], CellStyle{});
  // No cellStyles element gives no list, as opposed to an empty one.
  EXPECT_FALSE(readNamedCellStyles(bare.styleSheet.root(), bare.palette, bare.numberFormatCodes).has_value());

  // A theme whose dark text has no readable value makes font colours that use it fall back.
  const ImportedStyles themed = importFrom(packagetest::minimalPackage()
                                               .set("xl/theme/theme1.xml", theme("<a:dk1><a:sysClr val=\"windowText\"/></a:dk1>"
                                                                                 "<a:accent1><a:srgbClr val=\"ABCDEF\"/></a:accent1>"))
                                               .set("xl/styles.xml", packagetest::stylesXml(
                                                                         "<fonts><font><color theme=\"1\"/></font><font><color theme=\"4\"/></font></fonts>"
                                                                         "<cellXfs><xf fontId=\"0\"/><xf fontId=\"1\"/></cellXfs>")));
  // The palette holds "windowText" for dark 1, which is not a hex colour, so the font falls back
  // to black.
  EXPECT_EQ(themed.styles[0].foreground, "#000000");
  EXPECT_EQ(themed.styles[1].foreground, "#ABCDEF");

  Outcome<ExcelArchive> archive =
      ExcelArchive::fromBytes(packagetest::minimalPackage().set("xl/theme/theme1.xml", "<a:theme>").bytes());
  // The package opens although its theme is not well formed; the failure comes later, when
  // `importStyles` parses the part.
  ASSERT_TRUE(archive);
  Outcome<ImportedStyles> broken = importStyles(*archive);
  ASSERT_FALSE(broken);
  // A result of 0 from this search means that the message starts with the constant. Text after it
  // may vary.
  EXPECT_EQ(broken.error().message.rfind(kUnreadableXmlMessage, 0), 0u);
}

TARNELL_HEAVY_TEST(StylesImport, RefusesMoreCellFormatsThanAnyWorkbookHolds) {
  std::string xfs;
  // Fills the list to exactly the limit, which must still be accepted. One more record below must
  // be refused, so the two halves pin the boundary from both sides.
  for (std::size_t i = 0; i < kMaxCellFormats; ++i) xfs += "<xf/>";
  const ImportedStyles most =
      importFrom(packagetest::minimalPackage().set("xl/styles.xml", packagetest::stylesXml("<cellXfs>" + xfs + "</cellXfs>")));
  EXPECT_EQ(most.styles.size(), kMaxCellFormats);
  // Positions count from zero, so the last one is the limit less one.
  EXPECT_EQ(most.styles.back().sourceStyleID, static_cast<std::int64_t>(kMaxCellFormats - 1));

  Outcome<ExcelArchive> archive = ExcelArchive::fromBytes(
      packagetest::minimalPackage().set("xl/styles.xml", packagetest::stylesXml("<cellXfs>" + xfs + "<xf/></cellXfs>")).bytes());
  // Opening the archive does not count formats; the limit applies at the import.
  ASSERT_TRUE(archive);
  Outcome<ImportedStyles> refused = importStyles(*archive);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kTooManyCellFormatsMessage);
}

// A font or cell format wrapped in markup-compatibility content holds its place: the formats
// after it keep their positions, and the fallback's record is the one read.
TEST(StylesImport, AWrappedRecordHoldsItsPlace) {
  const std::string mc = "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";
  // Builds an AlternateContent element with one Choice and one Fallback. An empty fallback string
  // still writes the Fallback element, with nothing inside.
  const auto wrapped = [&](const std::string& choice, const std::string& fallback) {
    return "<mc:AlternateContent " + mc + "><mc:Choice Requires=\"hs\">" + choice + "</mc:Choice><mc:Fallback>" +
           fallback + "</mc:Fallback></mc:AlternateContent>";
  };
  const ImportedStyles imported = importFrom(packagetest::minimalPackage().set(
      "xl/styles.xml",
      packagetest::stylesXml("<fonts><font><name val=\"Calibri\"/></font>" +
                             wrapped("<font><name val=\"Choice\"/></font>", "<font><name val=\"Fallback\"/></font>") +
                             "<font><name val=\"Third\"/></font></fonts>"
                             "<cellXfs><xf fontId=\"0\"/>" +
                             wrapped("<xf fontId=\"1\"><alignment horizontal=\"right\"/></xf>",
                                     "<xf fontId=\"1\"><alignment horizontal=\"center\"/></xf>") +
                             wrapped("<xf fontId=\"0\"/>", "") +
                             "<xf fontId=\"2\"><alignment horizontal=\"left\"/></xf></cellXfs>")));
  // Each wrapper counts once. Reading both branches of the first one would give five styles.
  ASSERT_EQ(imported.styles.size(), 4u);
  // Font id 1 is the wrapped font, and its fallback is the one read, as with the alignment below.
  EXPECT_EQ(imported.styles[1].fontName, "Fallback");
  EXPECT_EQ(imported.styles[1].horizontal, "center");
  // Without a fallback the choice is read.
  EXPECT_EQ(imported.styles[2].fontName, "Calibri");
  // The wrapped font took one position, so "Third" is still at id 2.
  EXPECT_EQ(imported.styles[3].fontName, "Third");
  EXPECT_EQ(imported.styles[3].horizontal, "left");
  // The wrappers count in the source position as well, so the last format is number 3.
  EXPECT_EQ(imported.styles[3].sourceStyleID, 3);
}

// The link runs in two steps: a cell format's xfId picks a record under cellStyleXfs, and the
// cellStyle entry with the same xfId gives it a name.
TEST(StylesImport, ACellFormatNamesTheStyleItDerivesFrom) {
  const ImportedStyles imported = importFrom(packagetest::minimalPackage().set(
      "xl/styles.xml",
      packagetest::stylesXml("<cellXfs><xf/><xf xfId=\"1\"/><xf xfId=\"2\"/><xf xfId=\"7\"/></cellXfs>"
                             "<cellStyleXfs><xf/><xf/><xf/></cellStyleXfs>"
                             "<cellStyles><cellStyle name=\"Normal\" xfId=\"0\"/><cellStyle name=\"Good\" xfId=\"1\"/>"
                             "<cellStyle name=\"Heading 1\" xfId=\"2\"/></cellStyles>")));
  ASSERT_EQ(imported.styles.size(), 4u);
  EXPECT_EQ(imported.styles[0].namedStyle, std::nullopt);  // Normal is every format's default
  EXPECT_EQ(imported.styles[1].namedStyle, std::optional<std::string>("Good"));
  EXPECT_EQ(imported.styles[2].namedStyle, std::optional<std::string>("Heading 1"));
  EXPECT_EQ(imported.styles[3].namedStyle, std::nullopt);  // no style of that id
}

TEST(StylesImport, KeepsAtMost256NamedStyles) {
  std::string styles = "<cellStyleXfs><xf/></cellStyleXfs><cellStyles>";
  // Every entry points at the same record and differs in name alone, so the list grows without
  // more style records.
  for (int i = 0; i < 300; ++i) styles += "<cellStyle name=\"Style " + std::to_string(i) + "\" xfId=\"0\"/>";
  styles += "</cellStyles>";
  const XmlDocument doc = packagetest::parseXml(packagetest::stylesXml(styles));
  const auto named = readNamedCellStyles(doc.root(), defaultThemePalette(), builtinNumberFormats());
  ASSERT_TRUE(named.has_value());
  // The first 256 entries are kept in order and the other 44 dropped without an error, so the last
  // one is number 255.
  ASSERT_EQ(named->size(), 256u);
  EXPECT_EQ(named->back().name, "Style 255");
}

}  // namespace
}  // namespace tarnell
