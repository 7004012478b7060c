/*
 * Checks how array formulas and calculated results are written into a worksheet and its metadata
 * part. The metadata tests ask ExcelArrayMetadata for cell indexes in a scratch package folder,
 * then look at the saved files or the document in memory. The formula tests pass calculated cells
 * in address order to writeCellFormulaXML, which changes an ExcelSheetData and draws mark indexes
 * from the metadata, and they compare the rewritten sheet text. The last tests require that
 * splitting the work into shares or windows changes neither the bytes written nor the cells found.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "package/XmlElements.h"
#include "package-writer/ArrayMetadata.h"
#include "package-writer/CellFormulaXML.h"
#include "package-writer/PartAccess.h"
#include "package-writer/SheetData.h"
#include "platform/FileAccess.h"
#include "save_fixture.h"

namespace tarnell {
namespace {

// Also serves as the expected text when nothing may be saved, so it is compared byte for byte.
constexpr const char* kRelationships =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="t" Target="worksheets/sheet1.xml"/></Relationships>)";
constexpr const char* kTypes = R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"></Types>)";

// A minimal package on disk: the workbook's relationships, the content types and, when text is
// given, a metadata part. ExcelArrayMetadata takes its path, so the folder has to be declared
// before the metadata object and outlive it.
struct MetadataFolder {
  savetest::ScratchFolder folder;
  explicit MetadataFolder(const std::string& metadata = "") {
    EXPECT_TRUE(writeFileInside(folder.path(), "xl/_rels/workbook.xml.rels", kRelationships).ok());
    EXPECT_TRUE(writeFileInside(folder.path(), "[Content_Types].xml", kTypes).ok());
    // With no text the part is left out altogether, so that the metadata object has to start from
    // nothing.
    if (!metadata.empty()) {
      EXPECT_TRUE(writeFileInside(folder.path(), "xl/metadata.xml", metadata).ok());
    }
  }
  std::string read(const std::string& path) const { return readFileBytes(folder.path() / path, 100000).value(); }
};

// The sheet's cells of the calculation, in address order as the save gives them, written.
void writeSnapshotFormulas(const Sheet& baseline, const Sheet& sheet, const CalculationSnapshot& snapshot,
                           ExcelArrayMetadata& metadata, bool workbookChanged, ExcelSheetData& data) {
  // Each entry points at a cell inside the snapshot, so the snapshot must stay unchanged until the
  // write below is done.
  std::vector<CalculatedAt> cells;
  for (const auto& [key, cell] : snapshot.cells)
    if (key.sheet == sheet.id) cells.emplace_back(key.address, &cell);
  // Only addresses are compared; the pointers would give an order that differs from run to run.
  std::sort(cells.begin(), cells.end(), [](const CalculatedAt& a, const CalculatedAt& b) { return a.first < b.first; });
  writeCellFormulaXML(baseline, sheet, cells, {}, metadata, workbookChanged, {}, data);
}

TEST(ArrayMetadata, NewPartIsWrittenOnlyWhenACellNeedsIt) {
  {
    // The inner scope gives this half its own folder: with no index asked for, saving adds no part
    // and leaves the relationships untouched.
    MetadataFolder folder;
    ExcelArrayMetadata metadata(folder.folder.path());
    metadata.save();
    EXPECT_FALSE(std::filesystem::exists(folder.folder.path() / "xl/metadata.xml"));
    EXPECT_EQ(folder.read("xl/_rels/workbook.xml.rels"), kRelationships);
  }
  MetadataFolder folder;
  ExcelArrayMetadata metadata(folder.folder.path());
  // No value means the cell has no metadata index yet. Indexes count from 1, and the second
  // request gets the same entry, which is why the part below has a cellMetadata count of 1.
  EXPECT_EQ(metadata.cellMetadataIndex(std::nullopt), 1);
  EXPECT_EQ(metadata.cellMetadataIndex(std::nullopt), 1);
  metadata.save();
  // In the cell entry, t counts metadata types from 1 while v counts the future metadata blocks
  // from 0, so t="1" v="0" names the first of each.
  EXPECT_EQ(folder.read("xl/metadata.xml"),
            std::string(kXmlDeclaration) +
                R"(<metadata xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><metadataTypes count="1"><metadataType name="XLDAPR" minSupportedVersion="120000" copy="1" pasteAll="1" pasteValues="1" merge="1" splitFirst="1" rowColShift="1" clearFormats="1" clearComments="1" assign="1" coerce="1" cellMeta="1"/></metadataTypes><futureMetadata name="XLDAPR" count="1"><bk><extLst><ext uri="{BDBB8CDC-FA1E-496E-A857-3C3F30C029C3}"><xda:dynamicArrayProperties xmlns:xda="http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray" fDynamic="1" fCollapsed="0"/></ext></extLst></bk></futureMetadata><cellMetadata count="1"><bk><rc t="1" v="0"/></bk></cellMetadata></metadata>)");
  EXPECT_NE(folder.read("xl/_rels/workbook.xml.rels").find(R"(<Relationship Id="tarnellMetadata1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sheetMetadata" Target="/xl/metadata.xml"/>)"),
            std::string::npos);
  EXPECT_NE(folder.read("[Content_Types].xml").find(R"(<Override PartName="/xl/metadata.xml")"), std::string::npos);
}

// The mark is the second type here, so it appears as t="2". Cells may share an entry, so changing
// one in place would alter every cell that uses it; new combinations are appended after the three
// existing entries instead.
TEST(ArrayMetadata, ExistingEntriesAreCopiedNeverEdited) {
  MetadataFolder folder(
      R"(<metadata xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><metadataTypes count="2"><metadataType name="OTHER"/><metadataType name="XLDAPR"/></metadataTypes><futureMetadata name="XLDAPR" count="1"><bk><extLst><ext><dynamicArrayProperties fDynamic="0"/></ext></extLst></bk></futureMetadata><cellMetadata count="3"><bk><rc t="2" v="1"/></bk><bk><rc t="1" v="0"/></bk><bk><rc t="1" v="0"/><rc t="2" v="0"/></bk></cellMetadata></metadata>)");
  ExcelArrayMetadata metadata(folder.folder.path());
  EXPECT_EQ(metadata.cellMetadataIndex(2), 4);  // a copy of entry 2 plus the mark (block 1: fDynamic 0 kept)
  // The same request again finds the copy already made; the final count of 5 proves that no second
  // copy was added.
  EXPECT_EQ(metadata.cellMetadataIndex(2), 4);
  EXPECT_EQ(metadata.removeDynamicArrayIndex(3), 5);  // a copy without the mark
  EXPECT_EQ(metadata.removeDynamicArrayIndex(std::nullopt), std::nullopt);
  // Read from the document in memory, with no save. Entry 4 is entry 2 plus t="2" v="1"; entry 5
  // is entry 3 with its t="2" record dropped, and it is appended even though it now reads the same
  // as entry 2.
  const std::string text = xmlText(firstChildElement(metadata.document().root(), "cellMetadata"));
  EXPECT_EQ(text,
            R"(<cellMetadata count="5"><bk><rc t="2" v="1"/></bk><bk><rc t="1" v="0"/></bk><bk><rc t="1" v="0"/><rc t="2" v="0"/></bk><bk><rc t="1" v="0"/><rc t="2" v="1"/></bk><bk><rc t="1" v="0"/></bk></cellMetadata>)");
  // The existing block says fDynamic 0 and cannot serve as the mark, so a second block is added;
  // it is the v="1" that entry 4 refers to.
  EXPECT_EQ(childElements(firstChildElement(metadata.document().root(), "futureMetadata"), "bk").size(), 2u);
}

// Entry 1 holds nothing but the mark, so without it no entry is needed and the cell loses its
// index. Index 7 lies past the single entry and comes back as given. Neither case may count as a
// change to the part.
TEST(ArrayMetadata, UnmarkingAnEntryThatOnlyMarksRemovesTheIndex) {
  MetadataFolder folder(
      R"(<metadata><metadataTypes><metadataType name="XLDAPR"/></metadataTypes><cellMetadata count="1"><bk><rc t="1" v="0"/></bk></cellMetadata></metadata>)");
  ExcelArrayMetadata metadata(folder.folder.path());
  EXPECT_EQ(metadata.removeDynamicArrayIndex(1), std::nullopt);
  EXPECT_EQ(metadata.removeDynamicArrayIndex(7), 7);
  EXPECT_FALSE(metadata.changed());
}

// Builds one calculated cell of a dynamic spill. Only the anchor cell is given a width and height;
// members keep 0 and name the anchor by address.
CalculatedCell spillCell(Value value, Address anchor, std::int64_t width = 0, std::int64_t height = 0) {
  CalculatedCell cell;
  cell.value = std::move(value);
  cell.anchor = anchor;
  cell.width = width;
  cell.height = height;
  cell.dynamic = true;
  return cell;
}

// A1 spills over A1:A3, while the old part has a formula in A2 and a leftover member in A5. The
// anchor gets the array formula, its range and the cm mark; A2 and A3 get bare values, which drops
// OLD(); A5 is no longer in any spill, so it loses its value but keeps its element. Rows 1 and 3
// are created in their places around row 2.
TEST(CellFormulaXML, NewSpillGetsArrayFormulaMarkAndMemberValues) {
  MetadataFolder folder;
  ExcelArrayMetadata metadata(folder.folder.path());
  const std::string worksheet =
      R"(<worksheet><sheetData><row r="2"><c r="A2"><f>OLD()</f><v>9</v></c></row><row r="5"><c r="A5"><v>1</v></c></row></sheetData></worksheet>)";
  Sheet baseline = savetest::namedSheet("S", "S");
  Cell stale;
  stale.setSpillParent("A1");
  // Addresses are row then column, counted from 0, so {4, 0} is A5.
  baseline.cells.set({4, 0}, stale);
  Sheet sheet = savetest::namedSheet("S", "S");
  Cell formula;
  formula.input = "=SEQUENCE(3)";
  sheet.cells.set({0, 0}, formula);
  CalculationSnapshot snapshot;
  // The sheet part of the key must equal the sheet's id, or writeSnapshotFormulas skips the cell.
  snapshot.cells[{"S", {0, 0}}] = spillCell(Value::number(1), {0, 0}, 1, 3);
  snapshot.cells[{"S", {1, 0}}] = spillCell(Value::number(2), {0, 0});
  snapshot.cells[{"S", {2, 0}}] = spillCell(Value::number(3), {0, 0});
  ExcelSheetData data(worksheet);
  writeSnapshotFormulas(baseline, sheet, snapshot, metadata, false, data);
  EXPECT_EQ(savetest::sheetDataBytes(data.rewrittenPart().value_or("")),
            R"(<sheetData><row r="1"><c r="A1" cm="1"><f t="array" ref="A1:A3">_xlfn.SEQUENCE(3)</f><v>1.0</v></c></row><row r="2"><c r="A2"><v>2.0</v></c></row><row r="3"><c r="A3"><v>3.0</v></c></row><row r="5"><c r="A5"/></row></sheetData>)");
}

TEST(CellFormulaXML, OversizedSpillFailsBeforeAnyChange) {
  MetadataFolder folder;
  ExcelArrayMetadata metadata(folder.folder.path());
  const std::string worksheet = R"(<worksheet><sheetData/></worksheet>)";
  Sheet sheet = savetest::namedSheet("S", "S");
  CalculationSnapshot snapshot;
  // 300 by 400 makes a spill of 120,000 cells.
  snapshot.cells[{"S", {0, 0}}] = spillCell(Value::number(1), {0, 0}, 300, 400);
  ExcelSheetData data(worksheet);
  try {
    writeSnapshotFormulas(sheet, sheet, snapshot, metadata, true, data);
    // Without this, a write that went through would not be reported as a missing refusal.
    ADD_FAILURE() << "no refusal";
  } catch (const PackageWriteError& error) {
    EXPECT_EQ(error.error().message, kCalculatedArrayRangeMessage);
  }
  // No rewritten part means the refusal came before the sheet data was touched.
  EXPECT_FALSE(data.rewrittenPart());
}


// A sheet large enough to have its results worked out on several threads is written as the same
// results written one at a time would leave it (each share below the size that shares out):
// kept results, new ones in the bytes of every form, escaped texts, and cells left to the tree.
void arrayFormulaCheckSharedResults(std::int64_t kCells) {
  constexpr std::int64_t kColumns = 4;
  const auto cellForm = [](std::int64_t i, const std::string& reference) {
    // The form changes every 7 cells and the result with every cell, so any 35 cells in a row pair
    // each of the 5 forms with each of the 7 results. Cell 8, for example, has form 1 and result
    // 1.
    switch ((i / 7) % 5) {
      case 0: return "<c r=\"" + reference + "\"><f>X</f><v>" + std::to_string(i) + "</v></c>";
      case 1: return "<c r=\"" + reference + "\" t=\"str\"><f>X</f><v>old</v></c>";
      case 2: return "<c r=\"" + reference + "\" s=\"2\" t=\"n\"><f>X</f><v></v></c>";
      case 3: return "<c r=\"" + reference + "\"><f>X</f><v>1</v><extLst/></c>";  // left to the tree
      default: return "<c r=\"" + reference + "\" t=\"e\"><f>X</f><v>#N/A</v></c>";
    }
  };
  const auto result = [](std::int64_t i) {
    switch (i % 7) {
      case 0: return Value::number(static_cast<double>(i) + 0.25);
      case 1: return Value::number(static_cast<double>(i));  // what the first form holds
      case 2: return Value::text("a<b&\"c'");
      case 3: return Value::text("");
      case 4: return Value::boolean(true);
      case 5: return Value::error("#N/A");
      default: return Value::blank();
    }
  };
  std::string rows;
  Sheet sheet = savetest::namedSheet("S", "S");
  // Sized in full up front, because calculated keeps pointers to its elements and growing it would
  // leave them dangling.
  std::vector<CalculatedCell> results(static_cast<std::size_t>(kCells));
  std::vector<CalculatedAt> calculated;
  for (std::int64_t i = 0; i < kCells; ++i) {
    const Address address{i / kColumns, i % kColumns};
    // A row opens at the first column and closes at the fourth, so kCells must be a multiple of 4
    // for the XML to be well formed.
    if (address.col == 0) rows += "<row r=\"" + std::to_string(address.row + 1) + "\">";
    rows += cellForm(i, columnLetters(address.col) + std::to_string(address.row + 1));
    if (address.col == kColumns - 1) rows += "</row>";
    Cell formula;
    formula.input = "=X";
    sheet.cells.set(address, formula);
    results[static_cast<std::size_t>(i)].value = result(i);
    calculated.emplace_back(address, &results[static_cast<std::size_t>(i)]);
  }
  const std::string worksheet = "<worksheet><sheetData>" + rows + "</sheetData></worksheet>";

  MetadataFolder folder;
  ExcelArrayMetadata metadata(folder.folder.path());
  ExcelSheetData shared(worksheet);
  // Baseline and sheet are the same object, so only the results can cause a change.
  writeCellFormulaXML(sheet, sheet, calculated, {}, metadata, true, {}, shared);
  ExcelSheetData alone(worksheet);
  // 24,000 cells make four full pieces and one of 4,000; 75,000 make fifteen full ones.
  constexpr std::size_t kPiece = 5'000;
  for (std::size_t at = 0; at < calculated.size(); at += kPiece)
    writeCellFormulaXML(sheet, sheet, std::span<const CalculatedAt>(calculated).subspan(at, std::min(kPiece, calculated.size() - at)),
                        {}, metadata, true, {}, alone);
  const std::optional<std::string> written = shared.rewrittenPart();
  ASSERT_TRUE(written);
  // Compared inside EXPECT_TRUE, so a mismatch does not print two whole worksheets.
  EXPECT_TRUE(*written == alone.rewrittenPart());
  // Every kind of cell was met: kept, written from the bytes, escaped, and through the tree.
  for (const char* expected : {R"(<c r="B1"><f>X</f><v>1</v></c>)", R"(<c r="A1"><f>X</f><v>0.25</v></c>)",
                               R"(<c r="C1" t="str"><f>X</f><v>a&lt;b&amp;)", R"(<c r="D1" t="str"><f>X</f>)",
                               R"(t="b"><f>X</f><v>1</v></c>)", R"(<extLst/></c>)"})
    EXPECT_NE(written->find(expected), std::string::npos) << expected;
}

TEST(CellFormulaXML, ResultsWorkedOutInSharesAreWrittenAsOneAtATime) {
  arrayFormulaCheckSharedResults(24'000);  // above the size that shares the work out
}

// The results of a larger sheet are worked out a window at a time, each just before it is
// written: several windows, the last one partly filled, write what one at a time would.
TEST(CellFormulaXML, ResultsWorkedOutWindowByWindowAreWrittenAsOneAtATime) {
  // 75,000 cells fill 18,750 rows of four.
  arrayFormulaCheckSharedResults(75'000);
}

// The cells writing a sheet's results looks at besides its calculated ones are found alike in
// one pass and in shares of rows: each list in address order, with cells on every share's edge.
TEST(CellFormulaXML, CellsFoundInSharesAreThoseOfOnePass) {
  Sheet sheet;
  Sheet baseline;
  std::map<Address, MergeRange> spills;
  std::vector<Address> dynamicFormulas;
  std::vector<Address> spillMembers;
  std::vector<Address> dynamicAnchors;
  for (std::int64_t row = 0; row < 700; ++row) {
    // Skips rows 64 to 79 and the same band every 144 rows after that.
    if (row / 16 % 9 == 4) continue;  // whole bands without cells
    for (std::int64_t col = 0; col < 3; ++col) {
      const Address at{row, col * 5};
      // Row 0 gets kinds 0, 1, 2 and row 1 gets 3, 4, 5; the pattern repeats every 7 rows, with
      // each kind three times.
      const int kind = static_cast<int>((row * 3 + col) % 7);
      Cell now;
      Cell before;
      // Both sides start as a plain formula that belongs in no list, so each case changes only
      // what it tests. The expected lists fill in address order because the loops run by row, then
      // column.
      now.input = before.input = "=A1*2";
      switch (kind) {
        case 0:
          now.input = "=SORT(A1:A9)";
          dynamicFormulas.push_back(at);
          break;
        case 1:  // a dynamic formula whose spill the calculation already gave
          now.input = "=_xlfn.UNIQUE(B1:B9)";
          spills[at] = MergeRange{at, {at.row + 2, at.col}};
          break;
        case 2:
          before.setSpillParent("A1");
          spillMembers.push_back(at);
          break;
        case 3:
          before.dynamicArray = true;
          before.setArrayRef("A1:A3");
          dynamicAnchors.push_back(at);
          break;
        case 4:  // a member first, whatever else it was
          before.dynamicArray = true;
          before.setArrayRef("A1:A3");
          before.setSpillParent("A1");
          spillMembers.push_back(at);
          break;
        case 5:  // marked dynamic without a range; a constant naming a function
          before.dynamicArray = true;
          now.input = "FILTER(A1)";
          break;
        // Uses functions, but none that spill, so it must not be listed.
        default:
          now.input = "=IF(A1>0,ROUND(A1,2),0)";
          break;
      }
      sheet.cells.set(at, now);
      baseline.cells.set(at, before);
    }
  }
  const auto addresses = [](const std::vector<std::pair<Address, const Cell*>>& cells) {
    std::vector<Address> list;
    for (const auto& entry : cells) list.push_back(entry.first);
    return list;
  };
  for (unsigned shares = 1; shares <= 6; ++shares) {
    const CellFormulaXmlFound found = findCellFormulaXmlCells(baseline, sheet, spills, shares);
    EXPECT_EQ(found.dynamicFormulas, dynamicFormulas) << shares;
    EXPECT_EQ(addresses(found.spillMembers), spillMembers) << shares;
    EXPECT_EQ(addresses(found.dynamicAnchors), dynamicAnchors) << shares;
    // The entries must point at the baseline's own cells, not at copies, so the baseline has to
    // outlive the result.
    for (const auto& [address, cell] : found.spillMembers) EXPECT_EQ(cell, baseline.cells.find(address));
  }
}

}  // namespace
}  // namespace tarnell
