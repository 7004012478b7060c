// A cell moved from another worksheet brings the relationships its element names: each is
// copied once into the target worksheet's relationships part under a new id (an internal
// target made package-absolute, an external one kept), and the element's ids follow; a cell
// moved within its worksheet keeps its ids and no part is written for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "model/Workbook.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/MovedCells.h"
#include "package-writer/PartAccess.h"
#include "package-writer/SheetDataLayout.h"
#include "package-writer/SavePipeline.h"
#include "save_fixture.h"
#include "structure/CellGeometry.h"
#include "heavy_test.h"

namespace tarnell {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMovedRelsNamespace = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Sheet2's A1 and B1 name its relationships from inside their elements: A1 the picture rId3
// twice and the web page rId4, B1 the picture again.
savetest::Parts movedRelationshipParts(const std::string& pictureTarget = "../media/image1.png") {
  savetest::Parts parts = savetest::twoSheetParts(
      {"", std::string(R"(<row r="1"><c r="A1"><v>5</v><extLst><ext uri="{7E1A0C6B-0000-4000-8000-000000000001}">)") +
               R"(<t:link xmlns:t="urn:tarnell:test" r:id="rId3"/><t:link xmlns:t="urn:tarnell:test" r:id="rId3"/>)" +
               R"(<t:web xmlns:t="urn:tarnell:test" r:id="rId4"/></ext></extLst></c><c r="B1"><v>6</v><extLst>)" +
               R"(<ext uri="{7E1A0C6B-0000-4000-8000-000000000001}"><t:link xmlns:t="urn:tarnell:test" r:id="rId3"/>)" +
               R"(</ext></extLst></c></row>)"});
  // Without the workbook's unknown extension, which would refuse a move within a sheet.
  std::string& workbook = parts["xl/workbook.xml"];
  workbook.erase(workbook.find("<extLst>"), std::string(R"(<extLst><ext uri="{x}"/></extLst>)").size());
  std::string& sheet = parts["xl/worksheets/sheet2.xml"];
  const std::string plain = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
  sheet.replace(sheet.find(plain), plain.size(),
                std::string(R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r=")") +
                    kMovedRelsNamespace + "\">");
  parts["xl/worksheets/_rels/sheet2.xml.rels"] =
      std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)") +
      R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target=")" +
      pictureTarget +
      R"("/><Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="https://example.com/" TargetMode="External"/></Relationships>)";
  parts["xl/media/image1.png"] = std::string("\x89PNG\r\n\x1a\n", 8);
  return parts;
}

struct MovedPackage {
  savetest::ScratchFolder folder;
  Workbook book;
  explicit MovedPackage(const savetest::Parts& parts) {
    const std::vector<std::uint8_t> bytes = savetest::pack(parts);
    const fs::path source = folder.path() / "source.xlsx";
    std::ofstream(source, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ImportOutcome opened = importExcelWorkbook(source.string());
    EXPECT_TRUE(opened);
    if (opened) book = *opened;
  }
  // Moves `range` of the sheet at `from` to `target` on the sheet at `to`; true when done.
  bool move(std::size_t from, const char* range, std::size_t to, const char* target) {
    CellGeometryEdit edit;
    edit.kind = CellGeometryKind::moveCells;
    edit.sheetID = book.sheets[from].id;
    const auto corners = parseRange(range);
    edit.range = MergeRange{corners->first, corners->second};
    edit.targetSheetID = book.sheets[to].id;
    edit.target = *parseAddress(target);
    Outcome<Workbook> moved = applyCellGeometryEdit(edit, book);
    EXPECT_TRUE(moved) << (moved ? std::string() : moved.error().message);
    if (!moved) return false;
    book = std::move(*moved);
    return true;
  }
  // The saved package's parts; "error" holds the save's sentence when it failed.
  savetest::Parts save() {
    const fs::path file = folder.path() / "saved.xlsx";
    const Outcome<void> saved = saveWorkbook(book, file);
    if (!saved) return {{"error", saved.error().message}};
    return savetest::readPackage(file);
  }
};

std::size_t movedCount(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

TARNELL_HEAVY_TEST(MovedCellRelationships, CopiedOnceRenumberedAndMadeAbsolute) {
  MovedPackage package(movedRelationshipParts());
  ASSERT_EQ(package.book.sheets.size(), 2u);
  ASSERT_TRUE(package.move(1, "A1:B1", 0, "C3"));
  savetest::Parts saved = package.save();
  ASSERT_FALSE(saved.count("error")) << saved["error"];
  const std::string& rels = saved["xl/worksheets/_rels/sheet1.xml.rels"];
  // Two relationships, each once, however many attributes and cells name them.
  EXPECT_EQ(movedCount(rels, "<Relationship "), 2u) << rels;
  EXPECT_NE(rels.find(R"(Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="/xl/media/image1.png")"),
            std::string::npos)
      << rels;
  EXPECT_NE(rels.find(R"(Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="https://example.com/" TargetMode="External")"),
            std::string::npos)
      << rels;
  const std::string& sheet = saved["xl/worksheets/sheet1.xml"];
  EXPECT_EQ(movedCount(sheet, "r:id=\"rId1\""), 3u) << sheet;
  EXPECT_EQ(movedCount(sheet, "r:id=\"rId2\""), 1u) << sheet;
  EXPECT_EQ(sheet.find("rId3"), std::string::npos);
  // The prefix means the relationships namespace where the cells now stand.
  EXPECT_NE(sheet.find(std::string("xmlns:r=\"") + kMovedRelsNamespace + "\""), std::string::npos);
  EXPECT_TRUE(savetest::parse(sheet).root());
  // The saved package reads back with the moved values.
  const fs::path file = package.folder.path() / "saved.xlsx";
  ImportOutcome back = importExcelWorkbook(file.string());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->sheets[0].cellAt(2, 2).input, "5");
  EXPECT_EQ(back->sheets[0].cellAt(2, 3).input, "6");
  if (const std::optional<Workbook> office = savetest::libreOfficeWorkbook(file)) {
    EXPECT_EQ(office->sheets[0].cellAt(2, 2).input, "5");
  }
}

TEST(MovedCellRelationships, WithinTheSheetIdsStayAndMissingTargetsRefuseTheSave) {
  {
    MovedPackage package(movedRelationshipParts());
    ASSERT_TRUE(package.move(1, "A1:B1", 1, "A5"));
    savetest::Parts saved = package.save();
    ASSERT_FALSE(saved.count("error")) << saved["error"];
    EXPECT_EQ(saved["xl/worksheets/_rels/sheet2.xml.rels"], movedRelationshipParts()["xl/worksheets/_rels/sheet2.xml.rels"]);
    EXPECT_EQ(movedCount(saved["xl/worksheets/sheet2.xml"], "r:id=\"rId3\""), 3u);
    EXPECT_FALSE(saved.count("xl/worksheets/_rels/sheet1.xml.rels"));
  }
  {
    // The picture's part is not in the package: the save stops with its sentence.
    MovedPackage package(movedRelationshipParts("../media/missing.png"));
    ASSERT_TRUE(package.move(1, "A1:A1", 0, "C3"));
    EXPECT_EQ(package.save()["error"], kMovedCellRelatedPartMessage);
  }
}

// The elements of cells moved within a worksheet are taken from the part the save holds
// already: the same bytes and source cells as read from the package, pointing into that part;
// cells from another worksheet are still read from the package.
TEST(MovedCellRelationships, TemplatesFromAHeldPartAreThoseOfThePackage) {
  savetest::Parts parts = movedRelationshipParts();
  std::string& first = parts["xl/worksheets/sheet1.xml"];
  first.insert(first.find("</sheetData>"), R"(<row r="2"><c r="B2" t="inlineStr"><is><t>x</t></is></c></row>)");
  MovedPackage package(parts);
  ASSERT_EQ(package.book.sheets.size(), 2u);
  ASSERT_TRUE(package.book.source);
  const ExcelSource& source = *package.book.source;
  std::vector<std::uint64_t> locations;
  for (const Sheet& sheet : source.sheets)
    for (const auto& [at, cell] : sheet.cells) locations.push_back(cell.sourceCellLocation);
  ASSERT_GE(locations.size(), 3u);
  const std::string& held = parts.at("xl/worksheets/sheet2.xml");
  const SheetDataLayout layout = orThrow(scanSheetDataLayout(held));
  const KnownSourcePart known{"xl/worksheets/sheet2.xml", held, &layout};
  const MovedCellTemplates read = orThrow(copyMovedCellXML(source, locations, true));
  const MovedCellTemplates taken = orThrow(copyMovedCellXML(source, locations, true, &known));
  ASSERT_EQ(read.templates.size(), locations.size());
  ASSERT_EQ(taken.templates.size(), read.templates.size());
  std::size_t fromHeld = 0;
  for (std::size_t i = 0; i < read.templates.size(); ++i) {
    const MovedCellTemplate& a = read.templates[i];
    const MovedCellTemplate& b = taken.templates[i];
    EXPECT_EQ(a.location, b.location);
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_EQ(a.cell, b.cell);
    EXPECT_EQ(taken.find(a.location), &b);
    if (b.bytes.data() >= held.data() && b.bytes.data() < held.data() + held.size()) ++fromHeld;
  }
  EXPECT_EQ(fromHeld, 2u);  // Sheet2's A1 and B1
  EXPECT_FALSE(taken.find(locations.front() + (std::uint64_t{1} << 20)));
}

}  // namespace
}  // namespace tarnell
