// What a deleted, duplicated or renamed sheet leaves in the saved package: a deleted sheet's
// parts and everything only it reached leave (a part a kept sheet reaches stays), the
// document properties list the sheets as they are, a copy's new parts all have a content type
// and everything its relationships name, and a copy that cannot carry something says what and
// where. Each edit is made by the registered command, saved, read back, and opened in
// LibreOffice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "corpus_folder.h"
#include "../package-writer/save_fixture.h"
#include "model/UnicodeText.h"
#include "package-reader/WorkbookPart.h"
#include "package-writer/WorkbookManifest.h"
#include "package/XmlElements.h"

#include "heavy_test.h"
#include "structure_mended_support.h"

namespace tarnell {
namespace {

const fs::path kSheetPartsFixture = fs::path(TARNELL_FIXTURES_DIR) / "sheet-parts.xlsx";

std::string sheetPartsFolded(std::string_view text) { return unicode::foldCase(text); }

// The part a relationships part belongs to ("" for the package's own).
std::string sheetPartsOwner(const std::string& relationships) {
  const std::size_t marker = relationships.rfind("_rels/");
  return relationships.substr(0, marker) + relationships.substr(marker + 6, relationships.size() - marker - 6 - 5);
}

// The internal targets of a part's relationships, by type, hyperlinks (places, not parts) left out.
std::vector<std::string> sheetPartsTargets(const savetest::Parts& parts, const std::string& part) {
  const std::string relationships = part.empty() ? "_rels/.rels" : relationshipsPartPath(part);
  std::vector<std::string> targets;
  const auto found = parts.find(relationships);
  if (found == parts.end()) return targets;
  const XmlDocument document = savetest::parse(found->second);
  for (const pugi::xml_node& link : childElements(document.root(), "Relationship")) {
    if (std::string_view(link.attribute("TargetMode").value()) == "External") continue;
    if (std::string_view(link.attribute("Type").value()).ends_with("/hyperlink")) continue;
    targets.push_back(resolvePartPath(link.attribute("Target").value(), part));
  }
  return targets;
}

// Every part reached from `starts` through relationships, `starts` included, by folded name.
std::set<std::string> sheetPartsReach(const savetest::Parts& parts, const std::vector<std::string>& starts) {
  std::set<std::string> reached;
  std::deque<std::string> waiting(starts.begin(), starts.end());
  while (!waiting.empty()) {
    const std::string part = waiting.front();
    waiting.pop_front();
    if (!part.empty() && !reached.insert(sheetPartsFolded(part)).second) continue;
    for (const std::string& target : sheetPartsTargets(parts, part)) waiting.push_back(target);
  }
  return reached;
}

// What breaks the packaging rules: a relationship to a part that is not there, a part without
// a content type, an override of a part that is not there.
std::vector<std::string> sheetPartsProblems(const savetest::Parts& parts) {
  std::vector<std::string> problems;
  std::set<std::string> names;
  for (const auto& [name, bytes] : parts) names.insert(sheetPartsFolded(name));
  for (const auto& [name, bytes] : parts) {
    if (!name.ends_with(".rels")) continue;
    for (const std::string& target : sheetPartsTargets(parts, sheetPartsOwner(name)))
      if (!names.count(sheetPartsFolded(target))) problems.push_back(name + " names the missing " + target);
  }
  const XmlDocument types = savetest::parse(parts.at("[Content_Types].xml"));
  std::set<std::string> overrides;
  std::set<std::string> defaults;
  for (const pugi::xml_node& entry : childElements(types.root(), "Override")) {
    const std::string part = sheetPartsFolded(std::string(entry.attribute("PartName").value()).substr(1));
    overrides.insert(part);
    if (!names.count(part)) problems.push_back("an override names the missing " + part);
  }
  for (const pugi::xml_node& entry : childElements(types.root(), "Default"))
    defaults.insert(sheetPartsFolded(entry.attribute("Extension").value()));
  for (const auto& [name, bytes] : parts) {
    if (name == "[Content_Types].xml" || name.ends_with("/")) continue;
    const std::size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : sheetPartsFolded(name.substr(dot + 1));
    if (!overrides.count(sheetPartsFolded(name)) && !defaults.count(extension))
      problems.push_back(name + " has no content type");
  }
  return problems;
}

std::string sheetPartsSheetNames(const savetest::Parts& parts) {
  std::string names;
  const XmlDocument workbook = savetest::parse(parts.at("xl/workbook.xml"));
  for (const pugi::xml_node& sheet : childElements(firstChildElement(workbook.root(), "sheets"), "sheet"))
    names += std::string(names.empty() ? "" : ",") + sheet.attribute("name").value();
  return names;
}

// LibreOffice opens each saved file (in one start) with as many sheets as this program reads
// there and, where a reading of ours is given, the values this engine calculates from it.
void expectSheetPartsInLibreOffice(const std::vector<fs::path>& saved, const std::vector<std::optional<Workbook>>& ours) {
  const std::vector<std::optional<Workbook>> theirs = savetest::libreOfficeWorkbooks(saved);
  for (std::size_t i = 0; i < theirs.size(); ++i) {
    if (!theirs[i]) continue;
    SCOPED_TRACE(saved[i].filename().string());
    EXPECT_EQ(theirs[i]->sheets.size(), mendedOpened(saved[i]).sheets.size());
    if (ours[i]) expectMendedValuesAlike(mendedValues(*theirs[i]), mendedValues(*ours[i]), 13);
  }
}

// The fixture's docProps/app.xml with its lists of titles and counts as given.
std::string sheetPartsApp(const savetest::Parts& source, const std::string& headings, const std::string& titles) {
  std::string app = source.at("docProps/app.xml");
  const std::size_t headingStart = app.find("<HeadingPairs>");
  const std::size_t headingEnd = app.find("</HeadingPairs>");
  app.replace(headingStart, headingEnd - headingStart, "<HeadingPairs>" + headings);
  const std::size_t titleStart = app.find("<TitlesOfParts>");
  const std::size_t titleEnd = app.find("</TitlesOfParts>");
  app.replace(titleStart, titleEnd - titleStart, "<TitlesOfParts>" + titles);
  return app;
}

std::string sheetPartsHeadings(int sheets) {
  return "<vt:vector size=\"4\" baseType=\"variant\"><vt:variant><vt:lpstr>Worksheets</vt:lpstr></vt:variant>"
         "<vt:variant><vt:i4>" +
         std::to_string(sheets) +
         "</vt:i4></vt:variant><vt:variant><vt:lpstr>Named Ranges</vt:lpstr></vt:variant><vt:variant><vt:i4>1</vt:i4>"
         "</vt:variant></vt:vector>";
}

std::string sheetPartsTitles(const std::vector<std::string>& titles) {
  std::string text = "<vt:vector size=\"" + std::to_string(titles.size()) + "\" baseType=\"lpstr\">";
  for (const std::string& title : titles) text += "<vt:lpstr>" + title + "</vt:lpstr>";
  return text + "</vt:vector>";
}

// Deleting the second sheet: its worksheet part, drawing, chart and the chart's style and
// colours, table, notes and their drawing and printer settings all leave the package with their
// content types and relationships; the picture its drawing shared with the first sheet's stays,
// and so does every part of the first sheet, byte for byte. The workbook's names, views,
// calculation chain and document properties follow the one sheet left.
TARNELL_HEAVY_TEST(SheetPackageParts, DeletedSheetLeavesWithWhatOnlyItReached) {
  savetest::ScratchFolder folder;
  const savetest::Parts source = savetest::readPackage(kSheetPartsFixture);
  const fs::path saved = folder.path() / "deleted.xlsx";
  ASSERT_EQ(mendedCommand(kSheetPartsFixture, "deleteSheet:", Selection{{0, 0}, {0, 0}}, saved,
                          nlohmann::json{{"button", "Delete Sheet"}}, 1),
            "");
  const savetest::Parts after = savetest::readPackage(saved);
  for (const char* gone :
       {"xl/worksheets/sheet2.xml", "xl/worksheets/_rels/sheet2.xml.rels", "xl/drawings/drawing1.xml",
        "xl/drawings/_rels/drawing1.xml.rels", "xl/charts/chart1.xml", "xl/charts/_rels/chart1.xml.rels",
        "xl/charts/style1.xml", "xl/charts/colors1.xml", "xl/tables/table1.xml", "xl/comments1.xml",
        "xl/drawings/vmlDrawing1.vml", "xl/printerSettings/printerSettings1.bin", "xl/calcChain.xml"})
    EXPECT_FALSE(after.count(gone)) << gone;
  for (const char* kept : {"xl/media/image1.png", "xl/drawings/drawing2.xml", "xl/drawings/_rels/drawing2.xml.rels",
                           "xl/worksheets/_rels/sheet1.xml.rels", "xl/styles.xml", "_rels/.rels"}) {
    ASSERT_TRUE(after.count(kept)) << kept;
    EXPECT_EQ(after.at(kept), source.at(kept)) << kept;
  }
  EXPECT_EQ(sheetPartsProblems(after), std::vector<std::string>());
  const std::string types = after.at("[Content_Types].xml");
  for (const char* gone : {"sheet2.xml", "drawing1.xml", "chart1.xml", "style1.xml", "colors1.xml", "table1.xml",
                           "comments1.xml"})
    EXPECT_EQ(types.find(gone), std::string::npos) << gone;
  const std::string workbook = after.at("xl/workbook.xml");
  EXPECT_EQ(sheetPartsSheetNames(after), "Sheet1");
  EXPECT_NE(workbook.find("activeTab=\"0\""), std::string::npos) << workbook;
  EXPECT_EQ(workbook.find("Local"), std::string::npos) << workbook;
  EXPECT_NE(workbook.find("<definedName name=\"Rates\">Sheet1!$A$1</definedName>"), std::string::npos) << workbook;
  EXPECT_EQ(after.at("xl/_rels/workbook.xml.rels").find("sheet2.xml"), std::string::npos);
  EXPECT_EQ(after.at("docProps/app.xml"),
            sheetPartsApp(source, sheetPartsHeadings(1), sheetPartsTitles({"Sheet1", "Rates"})));

  // Deleting the first sheet instead: its drawing leaves, the picture the second sheet's drawing
  // shows stays, and the name scoped to the second sheet follows it to the first place.
  const fs::path first = folder.path() / "first deleted.xlsx";
  ASSERT_EQ(mendedCommand(kSheetPartsFixture, "deleteSheet:", Selection{{0, 0}, {0, 0}}, first,
                          nlohmann::json{{"button", "Delete Sheet"}}, 0),
            "");
  const savetest::Parts second = savetest::readPackage(first);
  EXPECT_EQ(sheetPartsProblems(second), std::vector<std::string>());
  for (const char* gone : {"xl/worksheets/sheet1.xml", "xl/worksheets/_rels/sheet1.xml.rels", "xl/drawings/drawing2.xml",
                           "xl/drawings/_rels/drawing2.xml.rels"})
    EXPECT_FALSE(second.count(gone)) << gone;
  for (const char* kept : {"xl/media/image1.png", "xl/charts/chart1.xml", "xl/printerSettings/printerSettings1.bin"})
    EXPECT_TRUE(second.count(kept)) << kept;
  EXPECT_NE(second.at("xl/workbook.xml").find(R"(<definedName name="Local" localSheetId="0">Sheet2!$A$2</definedName>)"),
            std::string::npos)
      << second.at("xl/workbook.xml");
  EXPECT_EQ(second.at("docProps/app.xml"),
            sheetPartsApp(source, sheetPartsHeadings(1), sheetPartsTitles({"Sheet2", "Rates"})));

  const std::vector<fs::path> saved2{saved, first};
  std::vector<std::optional<Workbook>> backs;
  for (const fs::path& file : saved2) backs.push_back(mendedOpened(file));
  ASSERT_EQ(backs[0]->sheets.size(), 1U);
  EXPECT_EQ(mendedFormulas(backs[0]->sheets[0]), (std::map<std::string, std::string>{{"A2", "=A1*2"}, {"A3", "=#REF!"}}));
  EXPECT_TRUE(backs[0]->sheets[0].images && backs[0]->sheets[0].images->size() == 1U);
  ASSERT_EQ(backs[1]->sheets.size(), 1U);
  EXPECT_TRUE(backs[1]->sheets[0].charts && backs[1]->sheets[0].charts->size() == 1U);
  expectSheetPartsInLibreOffice(saved2, backs);
}

// Renaming and duplicating sheets: the worksheets' titles in docProps/app.xml follow the sheet
// list, and nothing else of the part changes; the named range keeps its place after them.
TARNELL_HEAVY_TEST(SheetPackageParts, DocumentPropertiesListTheSheetsAsTheyAre) {
  savetest::ScratchFolder folder;
  const savetest::Parts source = savetest::readPackage(kSheetPartsFixture);
  const struct {
    const char* name;
    const char* command;
    std::size_t sheet;
    nlohmann::json args;
    std::vector<std::string> titles;
  } edits[] = {
      {"rename", "renameSheet:", 1, nlohmann::json{{"button", "Rename"}, {"Name", "Costs & <more>"}},
       {"Sheet1", "Costs &amp; &lt;more&gt;", "Rates"}},
      {"duplicate", "duplicateSheet:", 0, nlohmann::json::object(), {"Sheet1", "Sheet1 (1)", "Sheet2", "Rates"}},
  };
  std::vector<fs::path> saved;
  std::vector<std::optional<Workbook>> backs;
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    saved.push_back(folder.path() / (std::string(edit.name) + ".xlsx"));
    ASSERT_EQ(mendedCommand(kSheetPartsFixture, edit.command, Selection{{0, 0}, {0, 0}}, saved.back(), edit.args,
                            edit.sheet),
              "");
    const savetest::Parts after = savetest::readPackage(saved.back());
    const std::vector<std::string> sheets(edit.titles.begin(), edit.titles.end() - 1);
    EXPECT_EQ(after.at("docProps/app.xml"),
              sheetPartsApp(source, sheetPartsHeadings(static_cast<int>(sheets.size())), sheetPartsTitles(edit.titles)));
    EXPECT_EQ(sheetPartsProblems(after), std::vector<std::string>());
    backs.push_back(mendedOpened(saved.back()));
    EXPECT_EQ(backs.back()->sheets.size(), sheets.size());
  }
  // A row edit, which changes no sheet's name, leaves the part as it was; a rename in a package
  // without the part adds none.
  const fs::path rows = folder.path() / "rows.xlsx";
  ASSERT_EQ(mendedCommand(kSheetPartsFixture, "insertRows:", Selection{{0, 0}, {0, 0}}, rows), "");
  EXPECT_EQ(savetest::readPackage(rows).at("docProps/app.xml"), source.at("docProps/app.xml"));
  savetest::Parts bare = savetest::twoSheetParts();
  const fs::path bareSource = mendedPackage(bare, folder.path() / "bare.xlsx");
  const fs::path bareSaved = folder.path() / "bare-renamed.xlsx";
  ASSERT_EQ(mendedCommand(bareSource, "renameSheet:", Selection{{0, 0}, {0, 0}}, bareSaved,
                          nlohmann::json{{"button", "Rename"}, {"Name", "Totals"}}),
            "");
  EXPECT_FALSE(savetest::readPackage(bareSaved).count("docProps/app.xml"));

  expectSheetPartsInLibreOffice(saved, backs);
}

// The package with its relationship parts declared by name (an override each) rather than by
// extension, as some programs write them.
savetest::Parts sheetPartsRelationshipsByName(savetest::Parts parts) {
  std::string& types = parts.at("[Content_Types].xml");
  const std::string byExtension =
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)";
  const std::size_t at = types.find(byExtension);
  EXPECT_NE(at, std::string::npos);
  std::string byName;
  for (const auto& [name, bytes] : parts)
    if (name.ends_with(".rels"))
      byName += "<Override PartName=\"/" + name + "\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>";
  types.replace(at, byExtension.size(), "");
  types.insert(types.find("</Types>"), byName);
  return parts;
}

// Duplicating the second sheet: the copy's printer settings get a part of their own (the
// worksheet keeps naming them), its picture keeps its link to a cell of the workbook (a
// hyperlink relationship written without its external flag), and every part the copy adds has
// a content type, also where the source declares its relationship parts by name.
TARNELL_HEAVY_TEST(SheetPackageParts, DuplicateCarriesPrinterSettingsAndPictureLinks) {
  savetest::ScratchFolder folder;
  const savetest::Parts fixture = savetest::readPackage(kSheetPartsFixture);
  const struct {
    const char* name;
    savetest::Parts parts;
  } sources[] = {{"relationship parts by extension", fixture},
                 {"relationship parts by name", sheetPartsRelationshipsByName(fixture)}};
  std::vector<fs::path> saved;
  std::vector<std::optional<Workbook>> backs;
  for (const auto& source : sources) {
    SCOPED_TRACE(source.name);
    const fs::path file = mendedPackage(source.parts, folder.path() / (std::string(source.name) + ".xlsx"));
    saved.push_back(folder.path() / (std::string(source.name) + " copied.xlsx"));
    ASSERT_EQ(mendedCommand(file, "duplicateSheet:", Selection{{0, 0}, {0, 0}}, saved.back(), {}, 1), "");
    const savetest::Parts after = savetest::readPackage(saved.back());
    EXPECT_EQ(sheetPartsProblems(after), std::vector<std::string>());
    EXPECT_EQ(sheetPartsSheetNames(after), "Sheet1,Sheet2,Sheet2 (1)");
    // The copy is the first free worksheet part; its page setup names the same id as before.
    ASSERT_TRUE(after.count("xl/worksheets/sheet3.xml"));
    EXPECT_NE(after.at("xl/worksheets/sheet3.xml").find(R"(<pageSetup paperSize="9" orientation="landscape" r:id="rId4"/>)"),
              std::string::npos);
    const XmlDocument links = savetest::parse(after.at("xl/worksheets/_rels/sheet3.xml.rels"));
    std::optional<std::string> printer;
    for (const pugi::xml_node& link : childElements(links.root(), "Relationship"))
      if (std::string_view(link.attribute("Id").value()) == "rId4") printer = link.attribute("Target").value();
    ASSERT_EQ(printer, "/xl/printerSettings/printerSettings2.bin");
    EXPECT_EQ(after.at("xl/printerSettings/printerSettings2.bin"), fixture.at("xl/printerSettings/printerSettings1.bin"));
    EXPECT_EQ(after.at("xl/worksheets/_rels/sheet2.xml.rels"), source.parts.at("xl/worksheets/_rels/sheet2.xml.rels"));
    bool pictureLink = false;
    for (const auto& [name, bytes] : after)
      if (!source.parts.count(name) && name.starts_with("xl/drawings/_rels/"))
        pictureLink = pictureLink || bytes.find(R"(Target="#Sheet1!A1")") != std::string::npos;
    EXPECT_TRUE(pictureLink);
    backs.push_back(mendedOpened(saved.back()));
    ASSERT_EQ(backs.back()->sheets.size(), 3U);
    const Sheet& copy = backs.back()->sheets[2];
    EXPECT_TRUE(copy.tables && copy.tables->size() == 1U);
    EXPECT_TRUE(copy.charts && copy.charts->size() == 1U);
    EXPECT_TRUE(copy.images && copy.images->size() == 1U);
    EXPECT_TRUE(copy.notes && copy.notes->size() == 1U);
  }
  expectSheetPartsInLibreOffice(saved, backs);
}

// The fixture with one more relationship of the second sheet (rId9), its part (none when
// `part` is empty) and an element of the sheet naming it (none when `element` is empty).
savetest::Parts sheetPartsWithRelationship(const savetest::Parts& fixture, const std::string& relationship,
                                           const std::string& part, const std::string& bytes,
                                           const std::string& element) {
  savetest::Parts parts = fixture;
  std::string& links = parts.at("xl/worksheets/_rels/sheet2.xml.rels");
  links.insert(links.find("</Relationships>"), relationship);
  if (!part.empty()) parts[part] = bytes;
  std::string& sheet = parts.at("xl/worksheets/sheet2.xml");
  if (!element.empty()) sheet.insert(sheet.find(element.starts_with("<picture") ? "<tableParts" : "<drawing"), element);
  return parts;
}

// A copy carries what it can of what its sheet's relationships hold: custom properties get a
// part of their own and a background picture shares its image. What it cannot carry is named
// with its part; a drawing linked outside the workbook leaves nothing better to say than that
// the sheet has related objects.
TARNELL_HEAVY_TEST(SheetPackageParts, DuplicateCarriesWhatItCanAndNamesWhatItCannot) {
  savetest::ScratchFolder folder;
  const savetest::Parts fixture = savetest::readPackage(kSheetPartsFixture);
  const std::string rels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  const struct {
    const char* name;
    std::string relationship;
    std::string part;
    std::string bytes;
    std::string element;
    std::string refusal;
  } cases[] = {
      {"custom property",
       R"(<Relationship Id="rId9" Type=")" + rels + R"(customProperty" Target="../customProperty1.bin"/>)",
       "xl/customProperty1.bin", "tagged", R"(<customProperties><customPr name="Tag" r:id="rId9"/></customProperties>)",
       ""},
      {"background picture", R"(<Relationship Id="rId9" Type=")" + rels + R"(image" Target="../media/image1.png"/>)",
       "", "", R"(<picture r:id="rId9"/>)", ""},
      {"form control", R"(<Relationship Id="rId9" Type=")" + rels + R"(ctrlProp" Target="../ctrlProps/ctrlProp1.xml"/>)",
       "xl/ctrlProps/ctrlProp1.xml",
       R"(<formControlPr xmlns="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main" objectType="CheckBox"/>)",
       "", "The sheet \u201cSheet2\u201d holds a form control, which a copy cannot carry yet. Copy the sheet\u2019s cells to a new sheet instead."},
      {"named sheet view",
       R"(<Relationship Id="rId9" Type="http://schemas.microsoft.com/office/2019/04/relationships/namedSheetView" )"
       R"(Target="../namedSheetViews/namedSheetView1.xml"/>)",
       "xl/namedSheetViews/namedSheetView1.xml",
       R"(<namedSheetViews xmlns="http://schemas.microsoft.com/office/spreadsheetml/2019/namedsheetviews"/>)", "",
       "The sheet \u201cSheet2\u201d holds a named sheet view, which a copy cannot carry yet. Copy the sheet\u2019s cells to a new sheet instead."},
      {"cells mapped to XML",
       R"(<Relationship Id="rId9" Type=")" + rels + R"(tableSingleCells" Target="../tables/tableSingleCells1.xml"/>)",
       "xl/tables/tableSingleCells1.xml",
       R"(<singleXmlCells xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"/>)", "",
       "The sheet \u201cSheet2\u201d holds cells mapped to an XML map, which a copy cannot carry yet. Copy the sheet\u2019s cells to a new sheet instead."},
      {"drawing outside the workbook",
       R"(<Relationship Id="rId9" Type=")" + rels + R"(drawing" Target="http://example.com/d.xml" TargetMode="External"/>)",
       "", "", "", kUnsafeDuplicateMessage},
  };
  std::vector<fs::path> saved;
  std::vector<std::optional<Workbook>> backs;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = mendedPackage(sheetPartsWithRelationship(fixture, c.relationship, c.part, c.bytes, c.element),
                                        folder.path() / (std::string(c.name) + ".xlsx"));
    const fs::path out = folder.path() / (std::string(c.name) + " copied.xlsx");
    if (!mendedRan(file, "duplicateSheet:", Selection{{0, 0}, {0, 0}}, out, c.refusal, 1)) continue;
    const savetest::Parts after = savetest::readPackage(out);
    EXPECT_EQ(sheetPartsProblems(after), std::vector<std::string>());
    // The copy names rId9 as its source does, and its relationships lead to the same bytes.
    EXPECT_NE(after.at("xl/worksheets/sheet3.xml").find(R"(r:id="rId9")"), std::string::npos);
    const XmlDocument links = savetest::parse(after.at("xl/worksheets/_rels/sheet3.xml.rels"));
    std::string target;
    for (const pugi::xml_node& link : childElements(links.root(), "Relationship"))
      if (std::string_view(link.attribute("Id").value()) == "rId9") target = link.attribute("Target").value();
    ASSERT_FALSE(target.empty());
    const std::string own = c.part.empty() ? "xl/media/image1.png" : c.part;
    EXPECT_EQ(after.at(target.substr(1)), fixture.count(own) ? fixture.at(own) : c.bytes);
    EXPECT_EQ(target.substr(1) == own, c.part.empty()) << target;  // shared image, copied part
    saved.push_back(out);
    backs.push_back(mendedOpened(out));
    EXPECT_EQ(backs.back()->sheets.size(), 3U);
  }
  expectSheetPartsInLibreOffice(saved, backs);
}

// The name of the sheet at `index`.
std::string sheetPartsSheetName(const savetest::Parts& parts, std::size_t index) {
  const XmlDocument workbook = savetest::parse(parts.at("xl/workbook.xml"));
  return childElements(firstChildElement(workbook.root(), "sheets"), "sheet").at(index).attribute("name").value();
}

// The part of the sheet at `index`, as the workbook's relationships name it.
std::string sheetPartsSheetPart(const savetest::Parts& parts, std::size_t index) {
  const XmlDocument workbook = savetest::parse(parts.at("xl/workbook.xml"));
  const std::vector<pugi::xml_node> sheets = childElements(firstChildElement(workbook.root(), "sheets"), "sheet");
  const std::string id = attributeNode(sheets.at(index), "r:id").value();
  const XmlDocument links = savetest::parse(parts.at("xl/_rels/workbook.xml.rels"));
  for (const pugi::xml_node& link : childElements(links.root(), "Relationship"))
    if (id == link.attribute("Id").value()) return resolvePartPath(link.attribute("Target").value(), "xl/workbook.xml");
  return {};
}

// Checks docProps/app.xml against the sheets of the saved package: its titles name every sheet
// and not `gone`, its headings' counts add up to its titles, and both lists' sizes are right.
void expectSheetPartsTitles(const savetest::Parts& parts, const std::string& gone) {
  const auto found = parts.find("docProps/app.xml");
  if (found == parts.end()) return;
  const XmlDocument app = savetest::parse(found->second);
  const pugi::xml_node headings = firstChildElement(firstChildElement(app.root(), "HeadingPairs"), "vector");
  const pugi::xml_node titles = firstChildElement(firstChildElement(app.root(), "TitlesOfParts"), "vector");
  if (!headings || !titles) return;
  std::set<std::string> listed;
  for (const pugi::xml_node& title : childElements(titles, "lpstr")) listed.insert(title.child_value());
  EXPECT_EQ(std::to_string(childElements(titles, "lpstr").size()), titles.attribute("size").value());
  const std::vector<pugi::xml_node> variants = childElements(headings, "variant");
  EXPECT_EQ(std::to_string(variants.size()), headings.attribute("size").value());
  std::size_t counted = 0;
  for (std::size_t i = 1; i < variants.size(); i += 2) counted += std::stoul(firstChildElement(variants[i], "i4").child_value());
  EXPECT_EQ(counted, listed.size());
  EXPECT_FALSE(listed.count(gone)) << gone;
  std::string names = sheetPartsSheetNames(parts) + ",";
  for (std::size_t at = 0, comma; (comma = names.find(',', at)) != std::string::npos; at = comma + 1)
    EXPECT_TRUE(listed.count(names.substr(at, comma - at))) << names.substr(at, comma - at);
}

// The book read from `file` less its sheet at `index` (and the names scoped to it), saved to
// `saved`, as the save meets a delete the structure guard does not let through yet.
void sheetPartsSavedWithout(const fs::path& file, std::size_t index, const fs::path& saved) {
  Workbook book = mendedOpened(file);
  const std::string id = book.sheets.at(index).id;
  book.sheets.erase(book.sheets.begin() + static_cast<std::ptrdiff_t>(index));
  if (book.names) {
    std::vector<DefinedName>& names = book.names.editOrCreate();
    names.erase(std::remove_if(names.begin(), names.end(), [&](const DefinedName& name) { return name.sheetID == id; }),
                names.end());
  }
  const Outcome<void> written = saveWorkbook(book, saved);
  ASSERT_TRUE(written) << (written ? "" : written.error().message);
}

// Real workbooks with charts, chart sheets, tables and embedded objects, each sheet deleted in
// turn: the package leaves every part that only the deleted sheet reached, keeps to the
// packaging rules as well as its source did, and LibreOffice opens it; where the command
// accepts the delete, with the values this program reads. A delete the structure guard
// refuses (chart sheets, legacy drawings) is made on the model, to show what the save does.
TARNELL_HEAVY_TEST(SheetPackageParts, CorpusDeletesLeaveNothingOnlyTheDeletedSheetReached) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  savetest::ScratchFolder folder;
  std::vector<fs::path> saved;
  std::vector<std::optional<Workbook>> backs;  // where the command made the edit
  std::size_t accepted = 0;
  for (const char* name : {"WithTwoCharts.xlsx", "Tables.xlsx", "chart_sheet.xlsx", "SimpleScatterChart.xlsx",
                           "WithEmbeded.xlsx", "TwoSheetsNoneHidden.xlsx"}) {
    const fs::path file = fs::path(TARNELL_CORPUS_DIR) / name;
    const savetest::Parts source = savetest::readPackage(file);
    const std::vector<std::string> problemsBefore = sheetPartsProblems(source);
    const std::size_t sheets = mendedOpened(file).sheets.size();
    for (std::size_t index = 0; index < sheets; ++index) {
      SCOPED_TRACE(std::string(name) + " sheet " + std::to_string(index + 1));
      const fs::path out = folder.path() / (fs::path(name).stem().string() + "-" + std::to_string(index) + ".xlsx");
      const bool ran = mendedCommand(file, "deleteSheet:", Selection{{0, 0}, {0, 0}}, out,
                                     nlohmann::json{{"button", "Delete Sheet"}}, index)
                           .empty();
      if (!ran) sheetPartsSavedWithout(file, index, out);
      const savetest::Parts after = savetest::readPackage(out);
      const std::string deleted = sheetPartsSheetPart(source, index);
      EXPECT_FALSE(after.count(deleted)) << deleted;
      const std::set<std::string> reachedNow = sheetPartsReach(after, {""});
      for (const std::string& part : sheetPartsReach(source, {deleted}))
        if (!reachedNow.count(part)) {
          for (const auto& [kept, bytes] : after) EXPECT_NE(sheetPartsFolded(kept), part);
        }
      for (const std::string& problem : sheetPartsProblems(after))
        EXPECT_NE(std::find(problemsBefore.begin(), problemsBefore.end(), problem), problemsBefore.end()) << problem;
      expectSheetPartsTitles(after, source.count("xl/workbook.xml") ? sheetPartsSheetName(source, index) : "");
      const Workbook back = mendedOpened(out);
      EXPECT_EQ(back.sheets.size(), sheets - 1);
      saved.push_back(out);
      backs.push_back(ran ? std::optional<Workbook>(back) : std::nullopt);
      if (ran) ++accepted;
    }
  }
  EXPECT_GE(accepted, 10U);
  expectSheetPartsInLibreOffice(saved, backs);
}

}  // namespace
}  // namespace tarnell
