// Recorded row and column edits replayed on worksheet XML, and whole round trips of real
// workbooks: edit, save, reopen, and every feature is where the model put it.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "corpus_folder.h"
#include "../package-writer/save_fixture.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/PartAccess.h"
#include "package-writer/SavePipeline.h"
#include "package-writer/WorkbookManifest.h"
#include "package-writer/WorksheetStructureEdits.h"
#include "package/ExcelArchive.h"
#include "package/XmlElements.h"
#include "platform/FileAccess.h"
#include "platform/TemporaryFolder.h"
#include "structure/StructureEdits.h"
#include "structure/StructureGuards.h"
#include "heavy_test.h"

namespace tarnell {
namespace {

std::string replayed(const std::string& body, const StructureEdit& edit) {
  const std::string text = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" + body +
                           "</worksheet>";
  XmlDocument document = savetest::parse(text);
  applyStructureEditToWorksheet(document.root(), edit);
  std::string out;
  for (pugi::xml_node child = document.root().first_child(); child; child = child.next_sibling())
    out += serializeElement(child);
  return out;
}

std::string replayFailure(const std::string& body, const StructureEdit& edit) {
  try {
    replayed(body, edit);
  } catch (const PackageWriteError& error) {
    return error.what();
  }
  return "";
}

TEST(WorksheetReplay, ElementsFollowEachEdit) {
  struct Case {
    const char* body;
    StructureEdit edit;
    const char* expected;
  };
  const StructureEdit insert2at4{true, 4, 2, false};
  const std::vector<Case> cases = {
      {R"(<sheetData><row r="4" spans="1:2"><c r="B4"/></row><row r="5"><c r="B5"><f t="shared" ref="C2:C10" si="0">1</f></c></row></sheetData>)",
       insert2at4,
       R"(<sheetData><row r="4"><c r="B4"/></row><row r="7"><c r="B7"><f t="shared" ref="C2:C12" si="0">1</f></c></row></sheetData>)"},
      // A row without r takes its cells' row; a cell without r follows the one before it.
      {R"(<sheetData><row><c r="A3"/><c/></row><row><c>1</c></row></sheetData>)", StructureEdit{true, 0, 1, false},
       R"(<sheetData><row r="4"><c r="A4"/><c r="B4"/></row><row r="5"><c r="A5">1</c></row></sheetData>)"},
      {R"(<mergeCells count="2"><mergeCell ref="A2:B6"/><mergeCell ref="A3:B4"/></mergeCells>)",
       StructureEdit{true, 2, 2, true}, R"(<mergeCells count="1"><mergeCell ref="A2:B4"/></mergeCells>)"},
      {R"(<cols><col min="2" max="5" width="9"/></cols>)", StructureEdit{false, 2, 3, false},
       R"(<cols><col min="2" max="2" width="9"/><col min="6" max="8" width="9"/></cols>)"},
      {R"(<cols><col min="2" max="5"/></cols>)", StructureEdit{false, 1, 3, false}, R"(<cols><col min="5" max="8"/></cols>)"},
      {R"(<cols><col min="1" max="4"/></cols>)", StructureEdit{false, 1, 2, true}, R"(<cols><col min="1" max="2"/></cols>)"},
      {R"(<cols><col min="1" max="4"/></cols>)", StructureEdit{false, 0, 4, true}, ""},
      {R"(<autoFilter ref="B1:E20"><filterColumn colId="2"/></autoFilter>)", StructureEdit{false, 2, 1, true},
       R"(<autoFilter ref="B1:D20"><filterColumn colId="1"/></autoFilter>)"},
      {R"(<autoFilter ref="B1:E20"><filterColumn colId="2"/></autoFilter>)", StructureEdit{false, 3, 1, true},
       R"(<autoFilter ref="B1:D20"/>)"},
      {R"(<rowBreaks count="1" manualBreakCount="1"><brk id="10" man="1"/></rowBreaks>)", StructureEdit{true, 5, 2, false},
       R"(<rowBreaks count="1" manualBreakCount="1"><brk id="12" man="1"/></rowBreaks>)"},
      {R"(<sheetViews><sheetView><pane ySplit="3" topLeftCell="A4" state="frozen"/><selection activeCell="B2" sqref="B2"/></sheetView></sheetViews>)",
       StructureEdit{true, 0, 2, false},
       R"(<sheetViews><sheetView><pane ySplit="5" topLeftCell="A6" state="frozen"/><selection/></sheetView></sheetViews>)"},
      {R"(<dimension ref="A1:D10"/><conditionalFormatting sqref="A1:A3 C5:C9"><cfRule/></conditionalFormatting>)",
       StructureEdit{true, 3, 6, true},
       R"(<dimension ref="A1:D4"/><conditionalFormatting sqref="A1:A3"><cfRule/></conditionalFormatting>)"},
      {R"(<dataValidations count="2"><dataValidation sqref="B2 B5:B6"/><dataValidation sqref="C3"/></dataValidations><hyperlinks><hyperlink ref="C3"/><hyperlink ref="A1"/></hyperlinks>)",
       StructureEdit{true, 2, 1, true},
       R"(<dataValidations count="1"><dataValidation sqref="B2 B4:B5"/></dataValidations><hyperlinks><hyperlink ref="A1:A1"/></hyperlinks>)"},
      // A list left without merges goes: the element holds at least one.
      {R"(<mergeCells count="1"><mergeCell ref="A99999:B99999"/></mergeCells>)", StructureEdit{true, 0, 2, false}, ""},
      // A merge shrunk to one cell is no merge.
      {R"(<mergeCells count="2"><mergeCell ref="H1:I1"/><mergeCell ref="A1:B2"/></mergeCells>)",
       StructureEdit{false, 8, 1, true}, R"(<mergeCells count="1"><mergeCell ref="A1:B2"/></mergeCells>)"},
  };
  for (const Case& c : cases) EXPECT_EQ(replayed(c.body, c.edit), c.expected) << c.body;

  EXPECT_EQ(replayFailure(R"(<cols><col min="2"/></cols>)", StructureEdit{false, 0, 1, false}),
            std::string(kInvalidSourceColumnRange));
  EXPECT_EQ(replayFailure(R"(<cols><col min="2"/></cols>)", StructureEdit{true, 0, 1, false}), "");
  // A sort state moves, stays, or stretches and shrinks with its filter; its conditions go with
  // their columns, and a state left without the conditions it had goes.
  const char* sorted = R"(<autoFilter ref="A1:B5"><sortState ref="A2:B5"><sortCondition ref="B2:B5"/></sortState></autoFilter>)";
  EXPECT_EQ(replayed(sorted, StructureEdit{true, 9, 1, false}), sorted);
  EXPECT_EQ(replayed(sorted, StructureEdit{true, 2, 1, false}),
            R"(<autoFilter ref="A1:B6"><sortState ref="A2:B6"><sortCondition ref="B2:B6"/></sortState></autoFilter>)");
  EXPECT_EQ(replayed(sorted, StructureEdit{true, 2, 2, true}),
            R"(<autoFilter ref="A1:B3"><sortState ref="A2:B3"><sortCondition ref="B2:B3"/></sortState></autoFilter>)");
  EXPECT_EQ(replayed(sorted, StructureEdit{false, 1, 1, false}),
            R"(<autoFilter ref="A1:C5"><sortState ref="A2:C5"><sortCondition ref="C2:C5"/></sortState></autoFilter>)");
  EXPECT_EQ(replayed(sorted, StructureEdit{false, 1, 1, true}), R"(<autoFilter ref="A1:A5"/>)");
  EXPECT_EQ(replayed(sorted, StructureEdit{true, 0, 5, true}), "");
  EXPECT_EQ(replayFailure(R"(<sortState ref="Sales"/>)", StructureEdit{true, 0, 1, false}),
            std::string(kSavedSortStateMessage));
}

// A worksheet is replayed a row at a time: its bytes, and what the baseline learns of shared
// formulas, are those of the replay of the whole part as one tree, whatever lies in and
// between the rows.
TEST(WorksheetReplay, RowByRowWritesWhatTheWholeTreeWrites) {
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
  const std::string main = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
  const std::string rows =
      R"(<row r="1" spans="1:3" ht="20" customHeight='1'><c r="A1" s="3" t="s"><v>0</v></c><c r="B1" t="inlineStr"><is><t xml:space="preserve"> a &amp; b </t></is></c>)"
      R"(<c r="C1" t="inlineStr"><is><r><rPr><b/></rPr><t>bold</t></r><r><t><![CDATA[<raw>]]></t></r></is></c></row>)"
      "\r\n  <!-- between rows -->\n"
      R"(<row r="2"><c r="A2"><f t="shared" ref="A2:A5" si="0">B2*2</f><v>4</v></c><c r="B2" t="b"><v>1</v></c>)"
      R"(<c r="C2" t="e" cm="1" x14ac:unknown="q"><f t="array" ref="C2:C3">SUM(A2:B3)</f><v>#N/A</v><extLst><ext uri="{X}"><y>&#10;&#13;</y></ext></extLst></c></row>)"
      R"(<row r="3"><c r="A3"><f t="shared" si="0"/><v>6</v></c><c r="B3"><v>3</v></c></row>)"
      R"(<row><c><v>7</v></c><c r="D4" t="str"><f>"a"&amp;"b"</f><v>ab</v></c></row>)"
      R"(<row r="5"><c r="A5"><f t="shared" si="0"/><v>8</v></c><c r="B5" s="1"/></row>)"
      "<row r=\"9\" hidden=\"1\"/>\t";
  const std::string parts[] = {
      "<worksheet " + main + R"( xmlns:x14ac="urn:x14ac"><dimension ref="A1:D9"/><sheetData>)" + rows +
          R"(</sheetData><mergeCells count="1"><mergeCell ref="A2:B3"/></mergeCells></worksheet>)",
      declaration + "<worksheet " + main + R"( xmlns:x14ac="urn:x14ac"><sheetData  custom = 'x' >)" + rows +
          "</sheetData></worksheet>",
      // Prefixed elements; a text holding a carriage return.
      R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData><x:row r="2"><x:c r="B2" t="inlineStr"><x:is><x:t>a&#13;b</x:t></x:is></x:c></x:row><x:row r="4"><x:c r="A4"><x:v>1</x:v></x:c></x:row></x:sheetData></x:worksheet>)",
      // Only rows the deletions below remove.
      "<worksheet " + main + R"(><sheetData><row r="2"><c r="B2"><v>1</v></c></row></sheetData></worksheet>)",
      // Rows moved in their bytes, in every form that reading takes (quotes, entities, blanks in
      // tags, empty elements, texts with tabs and line feeds, elements that are not cells), and
      // between them rows it leaves to the tree: one without numbers, which counts on from the
      // row before, a character reference, blanks around "=", a cell whose address does not read.
      "<worksheet " + main + "><sheetData>" +
          R"(<row r="1" spans="1:4" ht='20' x="a&gt;b&quot;c&apos;d'"><c r="A1" s="3" t="s"><v>0</v></c>)"
          R"(<c r="B1"><f>A1&amp;"&lt;"&gt;'&quot;</f><v></v></c> <c r="C1" t="inlineStr"><is><t xml:space="preserve"> a)"
          "\tb\nc </t></is></c></row>"
          R"(<row r="2"  ><c r="A2"/><c r="B2" ></c><c	r="C2"><v> </v></c><extra a="1"><inner/>t&amp;</extra></row >)"
          R"(<row r="3" spans="2:3"/>)"
          R"(<row><c><v>7</v></c></row>)"
          R"(<row r="5"><c r="A5"><f>SUM(A1:A4)</f><v>1</v></c><c r="Z5" t="str"><f>"x"</f><v>a&amp;b</v></c></row>)"
          R"(<row r="6"><c r="bad"><v>1</v></c><c r="B6"><v>2</v></c></row>)"
          R"(<row r="7"><c r="A7"><v>&#65;</v></c></row><row r = "8"><c r="B8"/></row>)"
          R"(<row r="+9"><c r="$c$9"><v>3</v></c></row><row r="10"><c r="A10"><f>1</f></c><c r="B10"/></row>)"
          "</sheetData></worksheet>",
  };
  const std::vector<StructureEdit> edits[] = {
      {StructureEdit{true, 2, 2, false}},                                   // rows inserted within the group
      {StructureEdit{true, 1, 1, true}},                                    // a row deleted
      {StructureEdit{true, 0, 3, true}},                                    // the first three rows
      {StructureEdit{false, 1, 1, false}},                                  // a column inserted
      {StructureEdit{false, 0, 1, true}, StructureEdit{true, 3, 1, false}},  // a column deleted, then rows
  };
  for (const std::string& part : parts) {
    for (const std::vector<StructureEdit>& edit : edits) {
      SCOPED_TRACE(part.substr(0, 60) + " / " + std::to_string(edit.front().at));
      Sheet sheet = savetest::namedSheet("S", "Sheet1");
      sheet.structureEdits = edit;
      // The model holds the group's formulas as the edit left them for some members only.
      Cell formula;
      formula.input = "=B3*2";
      sheet.cells.set({2, 0}, formula);
      formula.input = "=B7*2";
      sheet.cells.set({6, 0}, formula);
      Sheet baseline = savetest::namedSheet("S", "Sheet1");
      for (std::int64_t row : {1, 2, 4}) {
        Cell member;
        member.input = "=B" + std::to_string(row + 1) + "*2";
        member.setFormulaKind("shared");
        baseline.cells.set({row, 0}, member);
      }
      std::map<bool, std::pair<std::string, Sheet>> results;
      for (bool wholeTree : {false, true}) {
        const TemporaryFolder folder = orThrow(TemporaryFolder::create("tarnell-replay-test-"));
        ASSERT_TRUE(writeFileInside(folder.path(), "xl/worksheets/sheet1.xml", part));
        Sheet replayedBaseline = baseline;
        replaySheetStructureEdits(sheet, "xl/worksheets/sheet1.xml", replayedBaseline, folder.path(), wholeTree);
        results[wholeTree] = {orThrow(readFileBytes(folder.path() / "xl/worksheets/sheet1.xml", 1 << 20)),
                              replayedBaseline};
      }
      EXPECT_EQ(results[false].first, results[true].first);
      EXPECT_TRUE(results[false].second.cells == results[true].second.cells);
    }
  }
}

TEST(WorksheetReplay, TablePartsGainAndLoseColumns) {
  XmlDocument table = savetest::parse(
      R"(<table xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" ref="B1:D5"><autoFilter ref="B1:D5"/><tableColumns count="3"><tableColumn id="1" name="Column1"/><tableColumn id="2" name="column3"/><tableColumn id="3" name="Sales"/></tableColumns></table>)");
  ASSERT_TRUE(applyStructureEditToTable(table.root(), StructureEdit{false, 2, 2, false}));
  EXPECT_EQ(serializeElement(table.root()),
            R"(<table xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" ref="B1:F5"><autoFilter ref="B1:F5"/><tableColumns count="5"><tableColumn id="1" name="Column1"/><tableColumn id="4" name="Column2"/><tableColumn id="5" name="Column4"/><tableColumn id="2" name="column3"/><tableColumn id="3" name="Sales"/></tableColumns></table>)");
  ASSERT_TRUE(applyStructureEditToTable(table.root(), StructureEdit{false, 2, 2, true}));
  EXPECT_EQ(serializeElement(firstChildElement(table.root(), "tableColumns")),
            R"(<tableColumns count="3"><tableColumn id="1" name="Column1"/><tableColumn id="2" name="column3"/><tableColumn id="3" name="Sales"/></tableColumns>)");
  EXPECT_FALSE(applyStructureEditToTable(table.root(), StructureEdit{true, 0, 5, true}));
}

std::map<std::string, std::string> savedParts(const std::filesystem::path& file) { return savetest::readPackage(file); }

Workbook reopened(const std::filesystem::path& file) {
  ImportOutcome opened = importExcelWorkbook(file.string());
  EXPECT_TRUE(opened) << (opened ? "" : opened.error().error.message);
  return opened ? std::move(opened).value() : Workbook{};
}

// The inputs of every stored cell of a sheet, by A1 key.
std::map<std::string, std::string> sheetInputs(const Sheet& sheet) {
  std::map<std::string, std::string> inputs;
  for (const auto& entry : sheet.cells)
    if (!entry.second.input.empty()) inputs[cellKey(entry.first)] = entry.second.input;
  return inputs;
}

std::vector<std::vector<MergeRange>> ruleRanges(const Sheet& sheet) {
  std::vector<std::vector<MergeRange>> out;
  if (sheet.conditionalFormats)
    for (const ConditionalStyleRule& rule : *sheet.conditionalFormats) out.push_back(rule.ranges);
  return out;
}

// Each note's cell and text.
std::vector<std::pair<std::string, std::string>> noteCells(const Sheet& sheet) {
  std::vector<std::pair<std::string, std::string>> out;
  if (sheet.notes)
    for (const CellNote& note : *sheet.notes) out.emplace_back(note.address, note.text);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::pair<std::string, MergeRange>> tableRanges(const Sheet& sheet) {
  std::vector<std::pair<std::string, MergeRange>> out;
  if (sheet.tables)
    for (const SpreadsheetTable& table : *sheet.tables) out.emplace_back(table.name, table.range);
  return out;
}

// Edits the first sheet the guard lets through: 3 rows at row 2, columns B:C deleted, a rename
// and a duplicate; saves, reopens and compares; with `office`, LibreOffice reads the saved file
// with its merges, tables and names where the model put them.
void roundTrip(const std::string& name, bool office = false) {
  const std::filesystem::path source = std::filesystem::path(TARNELL_CORPUS_DIR) / name;
  Workbook book = reopened(source);
  ASSERT_FALSE(book.sheets.empty());
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < book.sheets.size() && !chosen; ++i)
    if (checkStructureEditable(book, book.sheets[i].id, "insert_rows")) chosen = i;
  ASSERT_TRUE(chosen) << name << ": " << checkStructureEditable(book, book.sheets[0].id, "insert_rows").error().message;
  const std::string id = book.sheets[*chosen].id;
  Outcome<Workbook> edited = applyRowColumnEdit(book, id, true, 1, 3, false);
  ASSERT_TRUE(edited) << name << ": " << edited.error().message;
  Outcome<Workbook> deleted = applyRowColumnEdit(*edited, id, false, 1, 2, true);
  ASSERT_TRUE(deleted) << name << ": " << deleted.error().message;
  edited = std::move(deleted);
  Outcome<Workbook> renamed = renameSheetInWorkbook(*edited, id, "Edited Sheet");
  ASSERT_TRUE(renamed) << name << ": " << renamed.error().message;
  Workbook model = std::move(*renamed);
  Outcome<Workbook> copied = duplicateSheetInWorkbook(model, id);
  // A sheet whose part links to something a copy cannot carry is refused, before anything
  // changes, with the sentence the save would otherwise give: what it holds, or (with nothing
  // better to say) that the sheet has related objects.
  if (copied) model = std::move(*copied);
  else
    EXPECT_TRUE(copied.error().message == kUnsafeDuplicateMessage ||
                (copied.error().message.starts_with("The sheet \u201c") &&
                 copied.error().message.ends_with(", which a copy cannot carry yet. Copy the sheet\u2019s cells to a new sheet instead.")))
        << name << ": " << copied.error().message;

  savetest::ScratchFolder folder;
  const std::filesystem::path first = folder.path() / "first.xlsx";
  const std::filesystem::path second = folder.path() / "second.xlsx";
  Outcome<void> saved = saveWorkbook(model, first);
  ASSERT_TRUE(saved) << name << ": " << saved.error().message;
  ASSERT_TRUE(saveWorkbook(model, second));
  // A second save of the same workbook writes the same parts.
  EXPECT_EQ(savedParts(first), savedParts(second)) << name;

  const Workbook back = reopened(first);
  ASSERT_EQ(back.sheets.size(), model.sheets.size()) << name;
  for (std::size_t i = 0; i < model.sheets.size(); ++i) {
    const Sheet& want = model.sheets[i];
    const Sheet& got = back.sheets[i];
    EXPECT_EQ(got.name, want.name) << name;
    EXPECT_EQ(sheetInputs(got), sheetInputs(want)) << name << " sheet " << want.name;
    EXPECT_EQ(got.merges ? *got.merges : std::vector<MergeRange>{}, want.merges ? *want.merges : std::vector<MergeRange>{})
        << name << " sheet " << want.name;
    EXPECT_EQ(ruleRanges(got), ruleRanges(want)) << name << " sheet " << want.name;
    EXPECT_EQ(tableRanges(got), tableRanges(want)) << name << " sheet " << want.name;
    EXPECT_EQ(noteCells(got), noteCells(want)) << name << " sheet " << want.name;
    EXPECT_EQ(got.frozenRowCount.value_or(got.frozenFirstRow ? 1 : 0),
              want.frozenRowCount.value_or(want.frozenFirstRow ? 1 : 0))
        << name;
  }
  std::vector<std::pair<std::string, std::string>> wantNames, gotNames;
  if (model.names)
    for (const DefinedName& n : *model.names) wantNames.emplace_back(n.name, n.formula);
  if (back.names)
    for (const DefinedName& n : *back.names) gotNames.emplace_back(n.name, n.formula);
  EXPECT_EQ(gotNames, wantNames) << name;

  if (office) {
    if (const std::optional<Workbook> other = savetest::libreOfficeWorkbook(first)) {
      ASSERT_EQ(other->sheets.size(), model.sheets.size()) << name;
      for (std::size_t i = 0; i < model.sheets.size(); ++i) {
        const Sheet& want = model.sheets[i];
        const Sheet& got = other->sheets[i];
        EXPECT_EQ(got.name, want.name) << name;
        std::vector<MergeRange> wantMerges = want.merges ? *want.merges : std::vector<MergeRange>{};
        std::vector<MergeRange> gotMerges = got.merges ? *got.merges : std::vector<MergeRange>{};
        const auto before = [](const MergeRange& a, const MergeRange& b) {
          return std::tie(a.start.row, a.start.col, a.end.row, a.end.col) <
                 std::tie(b.start.row, b.start.col, b.end.row, b.end.col);
        };
        std::sort(wantMerges.begin(), wantMerges.end(), before);
        std::sort(gotMerges.begin(), gotMerges.end(), before);
        EXPECT_EQ(gotMerges, wantMerges) << name << " sheet " << want.name;
        EXPECT_EQ(tableRanges(got), tableRanges(want)) << name << " sheet " << want.name;
      }
      // Every name of ours is there with its reference (LibreOffice adds names of its own).
      const auto scoped = [](const Workbook& book, const DefinedName& n) {
        std::string scope;
        for (const Sheet& sheet : book.sheets)
          if (n.sheetID && sheet.id == *n.sheetID) scope = sheet.name;
        return n.name + "@" + scope;
      };
      std::map<std::string, std::string> otherNames;
      if (other->names)
        for (const DefinedName& n : *other->names) otherNames[scoped(*other, n)] = n.formula;
      if (model.names)
        for (const DefinedName& n : *model.names) {
          const auto found = otherNames.find(scoped(model, n));
          ASSERT_NE(found, otherNames.end()) << name << " " << n.name;
          EXPECT_EQ(found->second, n.formula) << name << " " << n.name;
        }
    }
  }

  // Parts no edit touched keep their bytes.
  const std::map<std::string, std::string> before = savedParts(source);
  const std::map<std::string, std::string> after = savedParts(first);
  for (const char* kept : {"xl/theme/theme1.xml", "docProps/core.xml"}) {
    if (before.count(kept)) {
      EXPECT_EQ(after.at(kept), before.at(kept)) << name << " " << kept;
    }
  }
}

TEST(WorksheetReplay, RealWorkbooksRoundTrip) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  // Merges, frozen panes and print titles; tables and names; a table with a totals row; notes.
  roundTrip("bug66675.xlsx", true);
  roundTrip("56274.xlsx", true);
  for (const char* name : {"55926.xlsx", "45430.xlsx",
                           "craftonhills.edu_programreview_report.aspx_goalpriorityreport_0011d159-1eeb-4b63-8833-867b0926e5f3.xlsx",
                           // Notes.
                           "55814.xlsx", "56017.xlsx", "57838.xlsx"})
    roundTrip(name);
}

// Deleting columns that hold whole conditional-format groups removes those groups from the
// part; the rules after them are still found where they now sit, so each is written once, with
// its own style, and the saved sheet reads back with the rules the model holds.
TARNELL_HEAVY_TEST(WorksheetReplay, ConditionalFormatsAfterDeletedGroupsAreWrittenOnce) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  struct Case {
    const char* file;
    const char* sheet;
    std::int64_t at, count;
  };
  const auto sheetNamed = [](const Workbook& book, const std::string& name) -> const Sheet* {
    for (const Sheet& sheet : book.sheets)
      if (sheet.name == name) return &sheet;
    return nullptr;
  };
  for (const Case& c : {Case{"conditional_formatting_cell_is.xlsx", "Sheet1", 0, 2},
                        Case{"NewStyleConditionalFormattings.xlsx", "CF", 6, 4}}) {
    const std::filesystem::path source = std::filesystem::path(TARNELL_CORPUS_DIR) / c.file;
    const Workbook book = reopened(source);
    const Sheet* sheet = sheetNamed(book, c.sheet);
    ASSERT_NE(sheet, nullptr) << c.file;
    const std::size_t rulesBefore = ruleRanges(*sheet).size();
    Outcome<Workbook> edited = applyRowColumnEdit(book, sheet->id, false, c.at, c.count, true);
    ASSERT_TRUE(edited) << c.file << ": " << edited.error().message;
    const Sheet* want = sheetNamed(*edited, c.sheet);
    ASSERT_NE(want, nullptr) << c.file;
    // Some rules went with their columns and some are left after them.
    ASSERT_LT(ruleRanges(*want).size(), rulesBefore) << c.file;

    savetest::ScratchFolder folder;
    const std::filesystem::path saved = folder.path() / "saved.xlsx";
    Outcome<void> written = saveWorkbook(*edited, saved);
    ASSERT_TRUE(written) << c.file << ": " << written.error().message;
    const Workbook back = reopened(saved);
    const Sheet* got = sheetNamed(back, c.sheet);
    ASSERT_NE(got, nullptr) << c.file;
    EXPECT_EQ(ruleRanges(*got), ruleRanges(*want)) << c.file;
    // No rule was written anew, so no style was added for one.
    EXPECT_TRUE(savedParts(saved).at("xl/styles.xml") == savedParts(source).at("xl/styles.xml"))
        << c.file << ": the styles part changed";
    // LibreOffice reads the same rules, at the same cells.
    if (const std::optional<Workbook> other = savetest::libreOfficeWorkbook(saved)) {
      const Sheet* office = sheetNamed(*other, c.sheet);
      ASSERT_NE(office, nullptr) << c.file;
      EXPECT_EQ(ruleRanges(*office), ruleRanges(*want)) << c.file;
    }
  }
}

TEST(WorksheetReplay, GuardRefusesWhatCannotFollow) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const Workbook pivots = reopened(std::filesystem::path(TARNELL_CORPUS_DIR) / "64450.xlsx");
  ASSERT_FALSE(pivots.sheets.empty());
  const Outcome<void> refused = checkStructureEditable(pivots, pivots.sheets[0].id, "insert_rows");
  ASSERT_FALSE(refused);
  // Its pivot is read into the sheet, and the sheet's pivots are checked before the package.
  EXPECT_EQ(refused.error().message, structure_messages::kPivots);
  // What these files hold that no edit can carry is refused on every sheet, each for its own
  // reason: legacy arrays, a workbook extension that may hold references, shapes linked to
  // cells. A file with none of them (hyperlinks and notes only; reference-free
  // workbook extensions; shared formulas) is editable on every sheet.
  struct Case {
    const char* file;
    const char* message;  // null: every sheet editable
  };
  const std::string linkedShape = structure_messages::linkedDrawingObject("Rounded Rectangle 2");
  const std::string googleData = structure_messages::workbookExtension("data Google Sheets keeps with the file");
  const Case cases[] = {
      {"52716.xlsx", nullptr},
      // Its charts kept read-only read cells through their formulas alone, which follow the edit.
      {"45544.xlsx", nullptr},
      {"DataValidationEvaluations.xlsx", nullptr},
      {"Tables.xlsx", nullptr},
      {"64750.xlsx", googleData.c_str()},
      {"57798.xlsx", structure_messages::kSharedArrays},
      // Its shapes move with their rows, but they link to cells, which a check not told where
      // the edit falls cannot leave as they are.
      {"ConditionalFormattingSamples.xlsx", linkedShape.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Workbook book = reopened(std::filesystem::path(TARNELL_CORPUS_DIR) / c.file);
    ASSERT_FALSE(book.sheets.empty());
    for (const Sheet& sheet : book.sheets) {
      const Outcome<void> checked = checkStructureEditable(book, sheet.id, "insert_rows");
      if (!c.message) {
        EXPECT_TRUE(checked) << sheet.name << ": " << checked.error().message;
      } else {
        ASSERT_FALSE(checked) << sheet.name;
        EXPECT_EQ(checked.error().message, c.message) << sheet.name;
      }
    }
  }
}

}  // namespace
}  // namespace tarnell
