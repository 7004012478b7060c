/*
 * Checks the readers of a package's workbook-level parts one at a time, without a full import:
 * macro markers, shared strings, relationship paths, sheet names and dynamic array metadata. A
 * test writes a part as text, then either parses it directly or zips it into a minimal package and
 * opens that as an archive for the reader. Helpers throw when a step fails, so a bad fixture ends
 * the test instead of passing on an empty value.
 */
#include <gtest/gtest.h>

#include <string>

#include "package_builder.h"
#include "package/ExcelArchive.h"
#include "package-reader/PackageStrings.h"
#include "package-reader/WorkbookMetadata.h"
#include "package-reader/WorkbookPart.h"
#include "package/XmlElements.h"
#include "package/PackageText.h"

namespace tarnell {
namespace {

XmlDocument parse(const std::string& xml) {
  Outcome<XmlDocument> document = makeXMLDocument(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size());
  if (!document) throw std::runtime_error(document.error().message);
  return std::move(document).value();
}

// Opens the zipped package without importing it, so a test can call a single part's reader on the
// archive.
ExcelArchive archiveOf(const packagetest::Package& package) {
  Outcome<ExcelArchive> archive = ExcelArchive::fromBytes(package.bytes());
  if (!archive) throw std::runtime_error(archive.error().message);
  return std::move(archive).value();
}

TEST(ContentTypes, MacroMarkersInOverridesAndPartNames) {
  // An override without a content type and one with a plain type must both pass as free of macros.
  const XmlDocument types = parse(packagetest::contentTypesXml(
      "<Override PartName=\"/a\"/><Override PartName=\"/b\" ContentType=\"application/xml\"/>"));
  EXPECT_FALSE(hasMacroContentType(childElements(types.root(), "Override")));
  // The marker is found in the middle of the type and in any letter case.
  const XmlDocument macro = parse(packagetest::contentTypesXml("<Override ContentType=\"x.MACROENABLED.y\"/>"));
  EXPECT_TRUE(hasMacroContentType(childElements(macro.root(), "Override")));
  // Default entries are not looked at.
  const XmlDocument byDefault = parse(packagetest::contentTypesXml("<Default Extension=\"bin\" ContentType=\"vbaProject\"/>"));
  EXPECT_FALSE(hasMacroContentType(childElements(byDefault.root(), "Override")));

  // The file name is matched whole, at the end of the path, in any folder and any letter case.
  EXPECT_TRUE(hasVBAProjectPart({"xl/workbook.xml", "xl/vbaProject.bin"}));
  EXPECT_TRUE(hasVBAProjectPart({"custom/VBAPROJECT.BIN"}));
  // Three near misses: a name with no folder before it, one with something after .bin, and one
  // with letters before vbaProject.
  EXPECT_FALSE(hasVBAProjectPart({"vbaProject.bin", "xl/vbaProject.bin.bak", "xl/myvbaProject.bin"}));
}

// Cells refer to shared strings by position, so besides the text this checks that each si keeps
// its place in the table.
TEST(SharedStrings, ItemsAreKeptInOrderAndReadIntoTextAndRuns) {
  // A package without the part is valid: loading succeeds and gives an empty table, not an error.
  ExcelArchive without = archiveOf(packagetest::minimalPackage());
  Outcome<SharedStringTable> none = loadSharedStrings(without);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->items.empty());

  // Each element carries an x prefix, so the reader cannot rely on bare tag names. The five si
  // elements become items and x:other does not, hence the count of 5 below.
  ExcelArchive with = archiveOf(packagetest::minimalPackage().set(
      "xl/sharedStrings.xml",
      std::string("<x:sst xmlns:x=\"") + packagetest::kMainNamespace +
          "\"><x:si><x:t>plain</x:t></x:si><x:si><x:r><x:t>Hello </x:t></x:r><x:r><x:rPr><x:b/>"
          "<x:color rgb=\"FFFF0000\"/></x:rPr><x:t>world</x:t></x:r></x:si><x:si/>"
          "<x:si><x:t>line_x000D__x000A_two</x:t><x:rPh><x:t>phonetic</x:t></x:rPh></x:si>"
          "<x:si><x:t xml:space=\"preserve\">  </x:t></x:si><x:other/></x:sst>"));
  Outcome<SharedStringTable> table = loadSharedStrings(with);
  ASSERT_TRUE(table);
  ASSERT_EQ(table->items.size(), 5u);

  CellStyle base;
  base.fontName = "Calibri";
  const StringItem plain = readStringItem(table->items[0], base, defaultThemePalette());
  EXPECT_EQ(plain.text, "plain");
  // Plain text leaves the runs unset, which is how a caller tells it from rich text.
  EXPECT_FALSE(plain.runs.has_value());

  const StringItem rich = readStringItem(table->items[1], base, defaultThemePalette());
  EXPECT_EQ(rich.text, "Hello world");
  ASSERT_TRUE(rich.runs.has_value());
  ASSERT_EQ(rich.runs->size(), 2u);
  // The first run has no properties of its own, so its style is the base style exactly.
  EXPECT_EQ((*rich.runs)[0].styleBox.value(), base);
  EXPECT_TRUE((*rich.runs)[1].styleBox->bold);
  // FFFF0000 is alpha followed by red, green and blue. The alpha is dropped, leaving #FF0000.
  EXPECT_EQ((*rich.runs)[1].styleBox->foreground, "#FF0000");

  // An empty si still takes a position, so the items after it keep their indexes. It reads as a
  // default item.
  EXPECT_EQ(readStringItem(table->items[2], base, defaultThemePalette()), StringItem{});
  // Escapes are decoded; phonetic runs are ignored.
  EXPECT_EQ(readStringItem(table->items[3], base, defaultThemePalette()).text, "line\r\ntwo");
  EXPECT_EQ(readStringItem(table->items[4], base, defaultThemePalette()).text, "  ");

  ExcelArchive broken = archiveOf(packagetest::minimalPackage().set("xl/sharedStrings.xml", "<sst><si></sst>"));
  Outcome<SharedStringTable> failed = loadSharedStrings(broken);
  ASSERT_FALSE(failed);
  // rfind with position 0 asks whether the message starts with the sentence, which leaves room for
  // parser detail after it.
  EXPECT_EQ(failed.error().message.rfind(kUnreadableXmlMessage, 0), 0u);
}

// A part of plain texts is read from its bytes, the rest is parsed; either way every item
// reads as the parsed element reads.
TEST(SharedStrings, PlainPartsReadFromTheirBytesAsTheParserReadsThem) {
  // Starts with a blank so that it can follow a tag name or another attribute directly.
  const std::string ns = std::string(" xmlns=\"") + packagetest::kMainNamespace + "\"";
  // The flag records which route is expected. Character references, a byte order mark and an
  // xml:space attribute still go by the bytes. Comments, CDATA, rich or phonetic text, an empty t,
  // CR characters and another encoding send the part to the parser. The start tag with a="1 > 2"
  // checks that a > inside quotes does not end the tag.
  const struct {
    std::string xml;
    bool plain;  // read from the bytes
  } cases[] = {
      {"<sst" + ns + " count=\"3\" uniqueCount=\"3\"><si><t>a</t></si><si><t>b c</t></si><si><t>a</t></si></sst>", true},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst" + ns +
           ">\n  <si><t xml:space=\"preserve\"> x </t></si>\n<si><t>&amp;&lt;&gt;&quot;&apos;&#65;&#x263A;&#x1F600;</t></si></sst>\n",
       true},
      {"\xEF\xBB\xBF<sst" + ns + "><si><t>caf\xC3\xA9 _x0009_ tab</t></si><si><t>a&gt;b]]&gt;</t></si></sst>", true},
      {"<sst" + ns + "/>", false},
      {"<sst" + ns + "></sst>", true},
      {"<sst" + ns + "><si><t>line\r\nbreak</t></si></sst>", false},                 // the parser turns CR LF to LF
      {"<sst" + ns + "><si><t>&#13;</t></si></sst>", false},
      {"<sst" + ns + "><si><t>&nbsp;</t></si></sst>", false},
      {"<sst" + ns + "><si><t></t></si><si><t>x</t></si></sst>", false},
      {"<sst" + ns + "><si><r><t>rich</t></r></si></sst>", false},
      {"<sst" + ns + "><si><t>x</t><rPh sb=\"0\" eb=\"1\"><t>y</t></rPh></si></sst>", false},
      {"<sst" + ns + "><!-- c --><si><t>x</t></si></sst>", false},
      {"<sst" + ns + "><si><t><![CDATA[<x>]]></t></si></sst>", false},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><sst" + ns + "><si><t>caf\xE9</t></si></sst>", false},
      {"<sst a=\"1 > 2\"" + ns + "><si><t>x</t></si></sst>", true},
      {"<sst" + ns + "><si><t>x</t></si></sst><!-- after -->", false},
  };
  CellStyle base;
  for (const auto& item : cases) {
    ExcelArchive archive = archiveOf(packagetest::minimalPackage().set("xl/sharedStrings.xml", item.xml));
    Outcome<SharedStringTable> table = loadSharedStrings(archive);
    ASSERT_TRUE(table) << item.xml;
    // Tells the routes apart by what the table holds: a part read from its bytes has neither
    // parsed items nor a document root. Both must be missing, since an empty sst that was parsed
    // has no items either but does have a root.
    EXPECT_EQ(table->items.empty() && table->document.root() == pugi::xml_node(), item.plain) << item.xml;
    Outcome<XmlDocument> parsed =
        makeXMLDocument(reinterpret_cast<const std::uint8_t*>(item.xml.data()), item.xml.size());
    ASSERT_TRUE(parsed) << item.xml;
    // The reference result: the same bytes parsed separately, whatever route the table took.
    const std::vector<pugi::xml_node> elements = childElements(parsed->root(), "si");
    // An ASSERT, because the loop below uses the element count to index the table.
    ASSERT_EQ(table->size(), elements.size()) << item.xml;
    for (std::size_t i = 0; i < elements.size(); ++i)
      EXPECT_EQ(table->item(i, base, defaultThemePalette()), readStringItem(elements[i], base, defaultThemePalette()))
          << item.xml << " item " << i;
  }
}

// Text our writer escapes reads back exactly, whatever it holds.
TEST(SharedStrings, TextEscapedByTheWriterReadsBackExactly) {
  // Text that looks like an escape, such as _x0041_, would come back as A unless the writer
  // escapes its underscore. The control character \x01 and U+FFFE are not allowed in XML 1.0 and
  // can only travel as escapes. Lone beginnings such as _x must stay as they are.
  const std::string texts[] = {"tab\there", "_x0041_ literal", "a\x01z", "_x005F_x0041_", "\xEF\xBF\xBE end",
                               "caf\xC3\xA9 \xF0\x9F\x98\x80", "_x", "x_x0009_", ""};
  for (const std::string& text : texts) {
    const XmlDocument item = parse("<si><t>" + escapeXML(text) + "</t></si>");
    EXPECT_EQ(readStringItem(item.root(), CellStyle{}, defaultThemePalette()).text, text) << text;
    // The same text inside a run, since rich items gather their text from the runs and must decode
    // it the same way.
    const XmlDocument run = parse("<si><r><t>" + escapeXML(text) + "</t></r></si>");
    EXPECT_EQ(readStringItem(run.root(), CellStyle{}, defaultThemePalette()).text, text) << text;
  }
}

TEST(PackagePaths, WorkbookTargetsAndRelationshipParts) {
  // A relative target starts from xl/, one with a leading slash from the package root. In
  // ./../../x.xml the first step up leaves xl and the second finds nothing above the root, so the
  // result is x.xml. The empty segment in a//b.xml is dropped.
  const std::pair<const char*, const char*> targets[] = {
      {"worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"/xl/metadata.xml", "xl/metadata.xml"},
      {"../docProps/app.xml", "docProps/app.xml"},
      {"./../../x.xml", "x.xml"},
      {"a//b.xml", "xl/a/b.xml"},
      {"metadata.xml", "xl/metadata.xml"},
      {"../xl/metadata.xml", "xl/metadata.xml"},
  };
  for (const auto& [target, path] : targets) EXPECT_EQ(normalizePackagePath(target), path) << target;
  EXPECT_EQ(relationshipsPartPath("xl/worksheets/sheet3.xml"), "xl/worksheets/_rels/sheet3.xml.rels");
  EXPECT_EQ(relationshipsPartPath("xl/workbook.xml"), "xl/_rels/workbook.xml.rels");
  // A part at the root has no folder, so its relationships go in _rels/ with no slash in front.
  EXPECT_EQ(relationshipsPartPath("root.xml"), "_rels/root.xml.rels");

  // Of these five entries one key is left. b has no target, the third has no id and c is external,
  // so they are passed over; the second a replaces the first.
  const XmlDocument rels = parse(packagetest::relationshipsXml(
      0, "<Relationship Id=\"a\" Target=\"worksheets/one.xml\"/><Relationship Id=\"b\"/>"
         "<Relationship Target=\"x.xml\"/><Relationship Id=\"c\" Target=\"http://x\" TargetMode=\"External\"/>"
         "<Relationship Id=\"a\" Target=\"/xl/worksheets/two.xml\"/>"));
  const std::map<std::string, std::string> map = readRelationshipMap(rels.root());
  EXPECT_EQ(map, (std::map<std::string, std::string>{{"a", "xl/worksheets/two.xml"}}));
}

TEST(SheetNames, ValidityRule) {
  // 31 characters is the longest name accepted. An apostrophe is allowed inside a name but not at
  // its end. The name with a NUL is built with its length, because a plain literal would stop at
  // the NUL and test just "a".
  const std::pair<std::string, bool> cases[] = {
      {"Sheet1", true},
      {"It's", true},
      {std::string(31, 'a'), true},
      {std::string(32, 'a'), false},
      {"", false},
      {"'quoted'", false},
      {"end'", false},
      {"a:b", false},
      {"a*b", false},
      {"a?b", false},
      {"a\\b", false},
      {std::string("a\0b", 3), false},
      {"\xE6\x97\xA5\xE6\x9C\xAC", true},
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(isValidSheetName(name), valid) << name;
}

// Declares the xda prefix that dynamicRecord uses, so those records can be parsed only inside this
// root.
std::string metadataPart(const std::string& types, const std::string& future, const std::string& cells) {
  return std::string("<metadata xmlns=\"") + packagetest::kMainNamespace +
         "\" xmlns:xda=\"http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray\">" + types + future +
         cells + "</metadata>";
}

std::string dynamicRecord(const char* flag) {
  return std::string("<bk><extLst><ext><xda:dynamicArrayProperties fDynamic=\"") + flag +
         "\" fCollapsed=\"0\"/></ext></extLst></bk>";
}

// The same relationship goes into the package and into the parsed element handed to the reader.
// The part is stored at xl/metadata.xml whatever `target` says, so another target names a part
// that does not exist. `mode` must start with a blank, as it follows a closing quote.
std::set<std::int64_t> dynamicIndexes(const std::string& part, const std::string& target = "metadata.xml",
                                      const std::string& mode = "") {
  const std::string relationship = std::string("<Relationship Id=\"m\" Type=\"") + kSheetMetadataRelationshipType +
                                   "\" Target=\"" + target + "\"" + mode + "/>";
  packagetest::Package package = packagetest::minimalPackage();
  package.set("xl/_rels/workbook.xml.rels", packagetest::relationshipsXml(1, relationship)).set("xl/metadata.xml", part);
  ExcelArchive archive = archiveOf(package);
  const XmlDocument rels = parse(packagetest::relationshipsXml(1, relationship));
  Outcome<std::set<std::int64_t>> indexes = readDynamicArrayCellMetadata(archive, rels.root());
  if (!indexes) throw std::runtime_error(indexes.error().message);
  return *indexes;
}

TEST(DynamicArrayMetadata, FindsTheCellMetadataThatMarksSpills) {
  // The t of an rc counts these types from 1: XLDAPR is 1 and XLRICHVALUE is 2.
  const std::string types = "<metadataTypes><metadataType name=\"XLDAPR\"/><metadataType name=\"XLRICHVALUE\"/></metadataTypes>";
  // The v of an rc counts these records from 0, so v="0" finds the dynamic record and v="1" the
  // one that is switched off.
  const std::string future = "<futureMetadata name=\"XLDAPR\">" + dynamicRecord("1") + dynamicRecord("0") + "</futureMetadata>";
  using Set = std::set<std::int64_t>;
  struct Case {
    const char* what;
    std::string part;
    Set expected;
  };
  // The expected numbers are positions of bk elements in cellMetadata, counted from 1. In the "any
  // rc qualifies" case the first bk has only type 2, while the second also has t="+1" v="0", so
  // the result is 2. That case also shows that a plus sign is accepted, where a leading blank is
  // not.
  const Case cases[] = {
      {"type 1 and record 0", metadataPart(types, future, "<cellMetadata><bk><rc t=\"1\" v=\"0\"/></bk></cellMetadata>"), Set{1}},
      {"records count from 0", metadataPart(types, future, "<cellMetadata><bk><rc t=\"1\" v=\"1\"/></bk></cellMetadata>"), Set{}},
      {"other type", metadataPart(types, future, "<cellMetadata><bk><rc t=\"2\" v=\"0\"/></bk></cellMetadata>"), Set{}},
      {"any rc qualifies",
       metadataPart(types, future, "<cellMetadata><bk><rc t=\"2\" v=\"0\"/></bk><bk><rc t=\"2\" v=\"0\"/><rc t=\"+1\" v=\"0\"/></bk></cellMetadata>"),
       Set{2}},
      {"fDynamic true", metadataPart(types, "<futureMetadata name=\"XLDAPR\">" + dynamicRecord("true") + "</futureMetadata>",
                                     "<cellMetadata><bk><rc t=\"1\" v=\"0\"/></bk></cellMetadata>"),
       Set{1}},
      {"fDynamic TRUE", metadataPart(types, "<futureMetadata name=\"XLDAPR\">" + dynamicRecord("TRUE") + "</futureMetadata>",
                                     "<cellMetadata><bk><rc t=\"1\" v=\"0\"/></bk></cellMetadata>"),
       Set{}},
      {"only the first future record set of that name is read",
       metadataPart(types, "<futureMetadata name=\"XLDAPR\">" + dynamicRecord("0") + "</futureMetadata><futureMetadata name=\"XLDAPR\">" +
                               dynamicRecord("1") + "</futureMetadata>",
                    "<cellMetadata><bk><rc t=\"1\" v=\"0\"/></bk></cellMetadata>"),
       Set{}},
      {"a blank before a number reads as nothing",
       metadataPart(types, future, "<cellMetadata><bk><rc t=\" 1\" v=\"0\"/></bk></cellMetadata>"), Set{}},
      {"no types", metadataPart("", future, "<cellMetadata><bk><rc t=\"1\" v=\"0\"/></bk></cellMetadata>"), Set{}},
      {"second cellMetadata not read",
       metadataPart(types, future, "<cellMetadata/><cellMetadata><bk><rc t=\"1\" v=\"0\"/></bk></cellMetadata>"), Set{}},
  };
  for (const Case& c : cases) EXPECT_EQ(dynamicIndexes(c.part), c.expected) << c.what;

  const std::string qualifying = metadataPart(types, future, "<cellMetadata><bk><rc t=\"1\" v=\"0\"/></bk></cellMetadata>");
  // Three spellings of one path must lead to the same part, so the target has to be normalized
  // before it is looked up.
  EXPECT_EQ(dynamicIndexes(qualifying, "/xl/metadata.xml"), Set{1});
  EXPECT_EQ(dynamicIndexes(qualifying, "../xl/metadata.xml"), Set{1});
  EXPECT_EQ(dynamicIndexes(qualifying, "metadata.xml", " TargetMode=\"External\""), Set{});
  // A target with no part behind it gives an empty set, unlike a part that is there but cannot be
  // parsed.
  EXPECT_EQ(dynamicIndexes(qualifying, "other.xml"), Set{});
  EXPECT_THROW(dynamicIndexes("<metadata>"), std::runtime_error);  // unreadable XML fails the import

  EXPECT_EQ(metadataIndexValue(std::string_view("+1")), 1);
  // -1 stands for no usable index and can match neither a type, counted from 1, nor a record,
  // counted from 0. It covers trailing characters, a number beyond 64 bits and a missing
  // attribute.
  EXPECT_EQ(metadataIndexValue(std::string_view("1x")), -1);
  EXPECT_EQ(metadataIndexValue(std::string_view("99999999999999999999")), -1);
  EXPECT_EQ(metadataIndexValue(std::nullopt), -1);
}

}  // namespace
}  // namespace tarnell
