#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "package-reader/ExcelArchive.h"
#include "package-reader/XmlElements.h"
#include "package-writer/PartAccess.h"
#include "package-writer/SavePipeline.h"
#include "save_fixture.h"

namespace tarnell {
namespace {

// The sheets of a real package as bare model sheets (no cells), with their part paths:
// enough for the writer's round trip without the importer.
std::optional<Workbook> bareBook(const std::filesystem::path& file) {
  Outcome<ExcelArchive> archive = ExcelArchive::open(file.string());
  if (!archive) return std::nullopt;
  // A package with a damaged part does not open in the application either.
  for (const std::string& name : archive->names())
    if (!name.ends_with("/") && !archive->partData(name)) return std::nullopt;
  Outcome<XmlDocument> workbook = archive->xmlDocument("xl/workbook.xml");
  Outcome<XmlDocument> relationships = archive->xmlDocument("xl/_rels/workbook.xml.rels");
  if (!workbook || !relationships) return std::nullopt;
  ExcelSource source;
  source.archive = PackageBytes(archive->packageBytes());
  std::vector<Sheet> sheets;
  for (const pugi::xml_node& element : childElements(firstChildElement(workbook->root(), "sheets"), "sheet")) {
    const std::optional<std::string> id = xmlAttributeString("r:id", element);
    std::optional<std::string> path;
    for (const pugi::xml_node& relationship : childElements(relationships->root(), "Relationship"))
      if (id && *id == relationship.attribute("Id").value()) path = normalizePackagePath(relationship.attribute("Target").value());
    if (!path) return std::nullopt;
    Sheet sheet = savetest::namedSheet("S" + std::to_string(sheets.size() + 1), element.attribute("name").value());
    const std::string state = element.attribute("state").value();
    if (!state.empty() && state != "visible") sheet.hidden = true;
    source.paths[sheet.id] = *path;
    sheets.push_back(std::move(sheet));
  }
  if (sheets.empty()) return std::nullopt;
  source.sheets = sheets;
  Workbook book;
  book.sheets = std::move(sheets);
  book.source = SharedOptional<ExcelSource>(std::move(source));
  return book;
}

// Every real package that opens saves after a one-cell edit: the other parts keep their bytes,
// the rewritten ones are well-formed, and the edited cell holds the new value.
TEST(SaveCorpus, OneCellEditKeepsEveryOtherPart) {
  const std::filesystem::path corpus(TARNELL_CORPUS_DIR);
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << "no corpus at " << corpus;
  const std::set<std::string> mayChange = {"xl/workbook.xml", "xl/_rels/workbook.xml.rels", "[Content_Types].xml",
                                           "xl/styles.xml", "xl/metadata.xml"};
  int saved = 0;
  for (const auto& item : std::filesystem::directory_iterator(corpus)) {
    if (!item.is_regular_file()) continue;
    std::optional<Workbook> book = bareBook(item.path());
    if (!book) continue;
    Cell cell;
    cell.input = "1";
    book->sheets[0].cells.set({0, 0}, cell);
    savetest::ScratchFolder folder;
    const auto destination = folder.path() / "out.xlsx";
    SaveReport report;
    SaveOptions options;
    options.report = &report;
    const Outcome<void> result = writeWorkbookPackage(*book, destination, options);
    if (!result) {
      ADD_FAILURE() << item.path() << ": " << result.error().message;
      continue;
    }
    ++saved;
    const savetest::Parts before = savetest::readPackage(item.path());
    const savetest::Parts after = savetest::readPackage(destination);
    const std::string firstSheet = book->source->paths.at("S1");
    for (const auto& [name, bytes] : before) {
      if (name.ends_with("/") || mayChange.count(name) || name == firstSheet) continue;
      const auto found = after.find(name);
      if (found == after.end()) {
        EXPECT_TRUE(name.find("calcChain") != std::string::npos) << item.path() << " lost " << name;
        continue;
      }
      EXPECT_TRUE(found->second == bytes) << item.path() << " changed " << name;
    }
    for (const std::string& name : report.rewrittenParts) {
      if (!name.ends_with(".xml") && !name.ends_with(".rels")) continue;
      const std::string& text = after.at(name);
      EXPECT_TRUE(makeXMLDocument(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()).ok())
          << item.path() << " " << name;
    }
    const std::string& sheet = after.at(firstSheet);
    Outcome<XmlDocument> parsed = makeXMLDocument(reinterpret_cast<const std::uint8_t*>(sheet.data()), sheet.size());
    ASSERT_TRUE(parsed.ok());
    if (localNameOf(parsed->root()) != "worksheet") continue;  // a chart sheet stays as it was
    bool found = false;
    for (const pugi::xml_node& c : descendantElements(parsed->root(), "c")) {
      if (std::string_view(c.attribute("r").value()) != "A1") continue;
      found = true;
      EXPECT_EQ(std::string(firstChildElement(c, "v").text().get()), "1.0") << item.path();
      EXPECT_FALSE(c.attribute("t")) << item.path();
    }
    EXPECT_TRUE(found) << item.path();
  }
  EXPECT_GT(saved, 50);
}

}  // namespace
}  // namespace tarnell
