// Renaming, duplicating and deleting a sheet where nothing can be lost: what holds places alone
// (a sheet's protection, ignored errors, sort states, legacy arrays, legacy drawings, controls,
// links to other workbooks) no longer refuses, and every reference that names the sheet follows.
// Each edit runs through its registered command as the window commits it, is saved, read back
// and opened in LibreOffice, whose reading must calculate the same values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "corpus_folder.h"
#include "../package-writer/save_fixture.h"
#include "model/Address.h"
#include "package/XmlElements.h"
#include "model/PivotModel.h"
#include "model/Workbook.h"
#include "commands/CommandRegistry.h"
#include "document/HeadlessCommand.h"
#include "document/TarnellDocument.h"
#include "package-writer/SavePipeline.h"
#include "protection/ProtectionGate.h"
#include "calculation/FormulaRewrite.h"
#include "package-writer/RenamedSheetReferences.h"
#include "package-writer/WorkbookManifest.h"
#include "structure/StructureEdits.h"
#include "structure/StructureGuards.h"

#include "heavy_test.h"
#include "structure_mended_support.h"

namespace tarnell {
namespace {

// Builds small workbooks as in-memory package parts, patches their XML by text search, and checks
// what renaming, duplicating or deleting a sheet does to them. Most tests write the parts with
// `mendedPackage`, run a command from file to file with `mendedCommand`, which answers a refusal's
// sentence or an empty text, and compare the reopened result as maps of formulas, values or
// reference texts. The pivot test instead keeps one live document and sends it several commands
// through `sheetEditRun`. `sheetEditKinds` fixes the order rename, duplicate, delete, which the
// tests' indexes and lists of expected sentences follow. LibreOffice's readings are compared where
// there is one.
constexpr const char* kSheetEditRenamed = "Renamed sheet";

// The three sheet edits as a person answers their dialogs.
struct SheetEditKind {
  // Besides labelling traces, this text picks the expectations in the tests that compare it with
  // "rename", "duplicate" or "delete", and it becomes part of the output file's name. A changed
  // spelling would send those comparisons down another branch.
  const char* name;
  const char* command;
  nlohmann::json args;
};
// The order is part of the contract: tests take the rename's arguments as element 0 and the
// delete's as element 2, and others pair element k with the k-th expected sentence. A new kind
// belongs at the end, and the expected arrays must grow with it.
const std::vector<SheetEditKind>& sheetEditKinds() {
  // Built on the first call and kept until the program ends, so the references callers take to an
  // element or to its `args` stay valid between calls.
  static const std::vector<SheetEditKind> kinds = {
      {"rename", "renameSheet:", {{"button", "Rename"}, {"Name", kSheetEditRenamed}}},
      {"duplicate", "duplicateSheet:", nlohmann::json::object()},
      {"delete", "deleteSheet:", {{"button", "Delete Sheet"}}},
  };
  return kinds;
}

// Values on Sheet1 and formulas on both sheets reading them: A1 and B1 of Sheet1, and Sheet2's
// A1 and A2 naming Sheet1.
std::string sheetEditFirstData(const std::string& extraCells = "") {
  // B1's cached 10 is A1's 5 times 2, so the cached values agree with the formulas from the start.
  // `extraCells` lands inside row 1 after B1, so it has to hold cells from column C on to keep the
  // row in column order.
  return R"(<row r="1"><c r="A1"><v>5</v></c><c r="B1"><f>A1*2</f><v>10</v></c>)" + extraCells + "</row>" +
         R"(<row r="2"><c r="A2"><v>7</v></c></row>)";
}
// The cached values follow from Sheet1's data: A1 is 5+1 = 6, and A2 sums A1 and B1, 5+10 = 15.
// Changing a number in `sheetEditFirstData` means changing these too.
const std::string kSheetEditSecondData =
    R"(<row r="1"><c r="A1"><f>Sheet1!A1+1</f><v>6</v></c></row>)"
    R"(<row r="2"><c r="A2"><f>SUM(Sheet1!A1:B1)</f><v>15</v></c></row>)";

// Puts `text` in front of the first place `before` occurs in the part. A part that does not exist
// makes `at` throw, while a missing marker is a fatal test failure. That failure ends this helper
// alone, so a caller that must stop has to ask for it, as the pattern test does after `add`.
void sheetEditInsert(savetest::Parts& parts, const std::string& part, const std::string& before,
                     const std::string& text) {
  std::string& bytes = parts.at(part);
  // Taking the first match matters where a marker repeats: "</row>" occurs twice in Sheet1's data,
  // and the first one closes row 1, which is where a cell C1 has to go.
  const std::size_t at = bytes.find(before);
  ASSERT_NE(at, std::string::npos) << part << " has no " << before;
  bytes.insert(at, text);
}

// Adds a relationship to the part's relationships part (made when missing).
void sheetEditRelationship(savetest::Parts& parts, const std::string& rels, const std::string& relationship) {
  // Indexing creates the entry when the part is missing, and the empty text it starts with is what
  // tells the next step to write the empty relationships element first. The insertion below then
  // finds its closing tag in both cases.
  std::string& bytes = parts[rels];
  if (bytes.empty())
    bytes = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
            R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"></Relationships>)";
  bytes.insert(bytes.find("</Relationships>"), relationship);
}

// A part's relationships live in a `_rels` folder beside it, under its own name with ".rels"
// added. Targets inside are relative to the folder of the worksheet, not of this file:
// "../drawings/vmlDrawing1.vml" leads from xl/worksheets to xl/drawings/vmlDrawing1.vml.
const std::string kSheetEditWorksheetRels = "xl/worksheets/_rels/sheet1.xml.rels";

// What a workbook holds beside its cells, as a package edit, and what the saved package must
// still hold of it after a rename.
struct SheetEditPattern {
  // Also the stem of the source and output files, so it must be usable as a file name. The test
  // recognises the external link pattern by comparing this text, so that one has to stay spelled
  // the same in both places.
  const char* name;
  // Changes the parts in place. The test hands it a freshly built package for each pattern, so one
  // pattern's additions do not reach the next.
  std::function<void(savetest::Parts&)> add;
  const char* kept;         // text the renamed sheet's (or the workbook's) part keeps
  const char* keptPart;
  // Compared word for word with what the command says. A refusal also ends the checks of that
  // edit, since there is then no output to open.
  std::string duplicated;    // the duplicate's refusal, "" when it runs
  // The default lets a pattern whose delete runs leave this out of its initialiser. The rename has
  // no such field because it is expected to run for each pattern.
  std::string deleted = "";  // the delete's
};

std::vector<SheetEditPattern> sheetEditPatterns() {
  // The lambdas below capture this by value. They are called after this function has returned,
  // when a reference to the local would dangle.
  const std::string sheet1 = "xl/worksheets/sheet1.xml";
  return {
      {"a sheet's own protection",
       [=](savetest::Parts& parts) {
         // A worksheet's children have a fixed order in the file format, and sheetProtection comes
         // after the cells and before pageMargins. The protection locks this sheet and not the
         // workbook's structure: the rename and the duplicate are expected to run, and the delete
         // to ask for unprotecting first.
         sheetEditInsert(parts, sheet1, "<pageMargins", R"(<sheetProtection sheet="1" objects="1" scenarios="1"/>)");
       },
       "<sheetProtection", "xl/worksheets/sheet1.xml", "", kUnprotectSheetToDelete},
      {"ignored errors",
       [=](savetest::Parts& parts) {
         // Ignored errors come after the page margins in the worksheet's fixed order, hence the
         // insertion at the end of the part and not in front of pageMargins as for the protection.
         parts.at(sheet1).insert(parts.at(sheet1).find("</worksheet>"),
                                 R"(<ignoredErrors><ignoredError sqref="A1:B2" numberStoredAsText="1"/></ignoredErrors>)");
       },
       "<ignoredErrors>", "xl/worksheets/sheet1.xml", ""},
      {"a saved sort state",
       [=](savetest::Parts& parts) {
         // The sort state belongs between the cells and the page margins. The rename must keep its
         // text with the range A1:A2 as it stands, since the edit moves no cell.
         sheetEditInsert(parts, sheet1, "<pageMargins",
                         R"(<sortState ref="A1:A2"><sortCondition descending="1" ref="A1:A2"/></sortState>)");
       },
       "<sortState ref=\"A1:A2\">", "xl/worksheets/sheet1.xml", ""},
      {"a legacy array formula",
       [=](savetest::Parts& parts) {
         // As an array formula it multiplies each cell before adding: 5*3 + 7*3 = 36, the cached
         // value. The marker's first match closes row 1, so the cell becomes C1, right after B1.
         sheetEditInsert(parts, sheet1, "</row>", R"(<c r="C1"><f t="array" ref="C1">SUM(A1:A2*3)</f><v>36</v></c>)");
       },
       "t=\"array\"", "xl/worksheets/sheet1.xml", ""},
      {"a legacy drawing of a form button",
       [=](savetest::Parts& parts) {
         // The element holds no drawing, just a relationship id. It needs three more things to be
         // readable: the r prefix declared on the root, the relationship that id names, and the
         // VML part the relationship points to. The steps below add them.
         sheetEditInsert(parts, sheet1, "</worksheet>", R"(<legacyDrawing r:id="rIdButton"/>)");
         std::string& worksheet = parts.at(sheet1);
         // "<worksheet " is 11 characters long, so the declaration goes right after that space,
         // ahead of the root's existing attributes. The inserted text ends with a space of its own
         // to stay apart from the next attribute.
         worksheet.insert(worksheet.find("<worksheet ") + 11,
                          R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )");
         sheetEditRelationship(parts, kSheetEditWorksheetRels,
                               R"(<Relationship Id="rIdButton" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing" Target="../drawings/vmlDrawing1.vml"/>)");
         // A form button as spreadsheets store it in VML: the shape draws it, and its ClientData
         // says what kind of control it is, which cells it is anchored to and which macro it runs.
         // The duplicate is expected to refuse because of this part.
         parts["xl/drawings/vmlDrawing1.vml"] =
             R"(<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" )"
             R"(xmlns:x="urn:schemas-microsoft-com:office:excel"><o:shapelayout v:ext="edit"><o:idmap v:ext="edit" data="1"/></o:shapelayout>)"
             R"(<v:shapetype id="_x0000_t201" coordsize="21600,21600" o:spt="201" path="m,l,21600r21600,l21600,xe"/>)"
             R"(<v:shape id="_x0000_s1025" type="#_x0000_t201" style="position:absolute;width:80pt;height:20pt"><v:textbox><div>Go</div></v:textbox>)"
             R"(<x:ClientData ObjectType="Button"><x:Anchor>3, 0, 1, 0, 5, 0, 3, 0</x:Anchor><x:FmlaMacro>[0]!Go</x:FmlaMacro></x:ClientData></v:shape></xml>)";
         // A Default entry gives the content type by extension, so it covers the .vml part without
         // an Override naming it.
         sheetEditInsert(parts, "[Content_Types].xml", "<Override",
                         R"(<Default Extension="vml" ContentType="application/vnd.openxmlformats-officedocument.vmlDrawing"/>)");
       },
       "<legacyDrawing", "xl/worksheets/sheet1.xml",
       unsafeDuplicateSentence("Sheet1", UncopiedRelationship{"notes or form controls this program does not edit"})},
      {"an ActiveX control",
       [=](savetest::Parts& parts) {
         // As with the form button, the element refers to its part through r:id, so the prefix,
         // the relationship and the part have to be added along with it. The duplicate's expected
         // sentence names an ActiveX control here, so the two kinds of control must be told apart.
         sheetEditInsert(parts, sheet1, "</worksheet>",
                         R"(<controls><control shapeId="1025" r:id="rIdControl" name="CheckBox1"/></controls>)");
         std::string& worksheet = parts.at(sheet1);
         worksheet.insert(worksheet.find("<worksheet ") + 11,
                          R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )");
         sheetEditRelationship(parts, kSheetEditWorksheetRels,
                               R"(<Relationship Id="rIdControl" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/control" Target="../activeX/activeX1.xml"/>)");
         parts["xl/activeX/activeX1.xml"] =
             R"(<?xml version="1.0" encoding="UTF-8" standalone="no"?>)"
             R"(<ax:ocx xmlns:ax="http://schemas.microsoft.com/office/2006/activeX" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
             R"(ax:classid="{8BD21D40-EC42-11CE-9E0D-00AA006002F3}" ax:persistence="persistPropertyBag"><ax:ocxPr ax:name="Caption" ax:value="Check"/></ax:ocx>)";
         // An Override by part name is needed here because the extension is plain .xml, which
         // parts of many other kinds share.
         sheetEditInsert(parts, "[Content_Types].xml", "<Override",
                         R"(<Override PartName="/xl/activeX/activeX1.xml" ContentType="application/vnd.ms-office.activeX+xml"/>)");
       },
       "<controls>", "xl/worksheets/sheet1.xml",
       unsafeDuplicateSentence("Sheet1", UncopiedRelationship{"an ActiveX control"})},
      {"a link to another workbook",
       [=](savetest::Parts& parts) {
         // In the workbook part external references come before the calculation settings. Their
         // position in this list is the number formulas use, so this first one is what "[1]" means
         // in Sheet2's A3.
         sheetEditInsert(parts, "xl/workbook.xml", "<calcPr",
                         R"(<externalReferences><externalReference r:id="rIdLink"/></externalReferences>)");
         sheetEditRelationship(parts, "xl/_rels/workbook.xml.rels",
                               R"(<Relationship Id="rIdLink" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/externalLink" Target="externalLinks/externalLink1.xml"/>)");
         // The link part carries a copy of the other workbook's values: sheet Rates with A1 = 4.
         // The test creates no rates.xlsx, so this copy is where the value for "[1]Rates!A1" can
         // come from.
         parts["xl/externalLinks/externalLink1.xml"] =
             R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
             R"(<externalLink xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
             R"(<externalBook r:id="rId1"><sheetNames><sheetName val="Rates"/></sheetNames><sheetDataSet><sheetData sheetId="0">)"
             R"(<row r="1"><cell r="A1"><v>4</v></cell></row></sheetData></sheetDataSet></externalBook></externalLink>)";
         // The link takes two steps: the workbook's relationship leads to the link part, and the
         // link part's own rId1, resolved through this file, names the outside workbook. The rId1
         // here is separate from an rId1 in other relationships parts.
         parts["xl/externalLinks/_rels/externalLink1.xml.rels"] =
             R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
             R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" )"
             R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/externalLinkPath" Target="rates.xlsx" TargetMode="External"/></Relationships>)";
         sheetEditInsert(parts, "[Content_Types].xml", "<Override",
                         R"(<Override PartName="/xl/externalLinks/externalLink1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml"/>)");
         // Adds row 3 after Sheet2's last row, with the cached 4*2 = 8. This pattern alone changes
         // Sheet2's cells, which is why `sheetEditSecondFormulas` takes its `link` flag.
         std::string& second = parts.at("xl/worksheets/sheet2.xml");
         second.insert(second.find("</sheetData>"), R"(<row r="3"><c r="A3"><f>[1]Rates!A1*2</f><v>8</v></c></row>)");
       },
       "<externalReferences>", "xl/workbook.xml", ""},
  };
}

// The formulas of Sheet2 after each edit of Sheet1.
std::map<std::string, std::string> sheetEditSecondFormulas(const std::string& edit, bool link) {
  // Stays empty for an edit text other than the three below, so a misspelled edit shows up as a
  // mismatch of the formula maps.
  std::map<std::string, std::string> formulas;
  // The new name contains a space, so each reference to it has to be quoted, though "Sheet1"
  // needed no quotes.
  if (edit == "rename") formulas = {{"A1", "='Renamed sheet'!A1+1"}, {"A2", "=SUM('Renamed sheet'!A1:B1)"}};
  if (edit == "duplicate") formulas = {{"A1", "=Sheet1!A1+1"}, {"A2", "=SUM(Sheet1!A1:B1)"}};
  // The whole reference, sheet and cells together, becomes one "#REF!": "Sheet1!A1+1" turns into
  // "#REF!+1", and the range A1:B1 inside SUM into a single "#REF!" as well.
  if (edit == "delete") formulas = {{"A1", "=#REF!+1"}, {"A2", "=SUM(#REF!)"}};
  // Rates is a sheet of another workbook, so renaming, copying or deleting a sheet of this one
  // must leave the formula as it is.
  if (link) formulas["A3"] = "=[1]Rates!A1*2";
  return formulas;
}

// Each pattern that used to refuse every sheet edit, though none moves a cell: the three edits
// of Sheet1 run, the references of Sheet2 follow, what the pattern holds is kept, and LibreOffice
// reads each saved file to the same values.
TARNELL_HEAVY_TEST(SheetEditGuards, PatternsHoldingPlacesAloneNoLongerRefuseSheetEdits) {
  // `saved`, `ours` and `traces` grow together, one entry for each edit that ran, so index i means
  // the same edit in all three and in the readings LibreOffice gives back. A refused edit must add
  // to none of them.
  savetest::ScratchFolder folder;
  std::vector<fs::path> saved;
  std::vector<std::map<std::string, std::string>> ours;
  std::vector<std::string> traces;
  for (const SheetEditPattern& pattern : sheetEditPatterns()) {
    SCOPED_TRACE(pattern.name);
    savetest::Parts parts = savetest::twoSheetParts({sheetEditFirstData(), kSheetEditSecondData});
    pattern.add(parts);
    // An ASSERT inside `add` leaves the helper and not this test. Without this check the test
    // would go on with a package that lacks what the pattern is about, and the edits would pass
    // for the wrong reason.
    if (::testing::Test::HasFatalFailure()) return;
    const fs::path source = mendedPackage(parts, folder.path() / (std::string(pattern.name) + ".xlsx"));
    const bool link = std::string(pattern.name) == "a link to another workbook";
    for (const SheetEditKind& kind : sheetEditKinds()) {
      SCOPED_TRACE(kind.name);
      const fs::path out = folder.path() / (std::string(pattern.name) + " " + kind.name + ".xlsx");
      // The rename falls through to the empty text: it has to run for each pattern, whatever the
      // other two edits answer.
      const std::string expected = std::string(kind.name) == "duplicate" ? pattern.duplicated
                                   : std::string(kind.name) == "delete" ? pattern.deleted
                                                                        : "";
      // An empty answer means that the command ran and `out` holds the saved result. Other text is
      // the refusal's sentence, and the expectation does not stop the test, so the following line
      // leaves the round when there is nothing to open.
      const std::string said = mendedCommand(source, kind.command, Selection{}, out, kind.args);
      EXPECT_EQ(said, expected);
      if (!said.empty()) continue;
      const Workbook back = mendedOpened(out);
      const std::string edit = kind.name;
      // Starting from two sheets, the duplicate leaves three, the delete one and the rename two.
      // The count is asserted because the lines below index into the list.
      ASSERT_EQ(back.sheets.size(), edit == "duplicate" ? 3U : edit == "delete" ? 1U : 2U);
      // The copy is placed directly after its source, at index 1, so Sheet2 is the last sheet
      // after each of the three edits, though its index is 1, 2 or 0.
      const Sheet& second = back.sheets.back();
      EXPECT_EQ(second.name, "Sheet2");
      EXPECT_EQ(mendedFormulas(second), sheetEditSecondFormulas(edit, link));
      if (edit == "rename") {
        EXPECT_EQ(back.sheets[0].name, kSheetEditRenamed);
        const savetest::Parts written = savetest::readPackage(out);
        // Looks in the written bytes and not in the reopened workbook, so content the model does
        // not hold is still checked. `keptPart` is the workbook part for the external link and the
        // sheet's part for the others.
        EXPECT_NE(written.at(pattern.keptPart).find(pattern.kept), std::string::npos) << written.at(pattern.keptPart);
      }
      if (edit == "duplicate") {
        EXPECT_EQ(back.sheets[1].name, "Sheet1 (1)");
        // The two maps can be equal because Sheet1's formulas name no sheet: "=A1*2" reads the
        // same in the copy. A formula naming its own sheet would differ, as the test of copied
        // references shows.
        EXPECT_EQ(mendedFormulas(back.sheets[1]), mendedFormulas(back.sheets[0]));
      }
      saved.push_back(out);
      ours.push_back(mendedValues(back));
      traces.push_back(std::string(pattern.name) + ", " + kind.name);
    }
  }
  // All saved files go to LibreOffice in one call after the loop. The result has an entry per path
  // in the same order, and one without a reading is passed over below.
  const std::vector<std::optional<Workbook>> office = savetest::libreOfficeWorkbooks(saved);
  for (std::size_t i = 0; i < saved.size(); ++i) {
    SCOPED_TRACE(traces[i]);
    if (const std::optional<Workbook>& read = office[i]) expectMendedValuesAlike(mendedValues(*read), ours[i], 12);
  }
}

// Every text of the workbook that may name a sheet, by where it is: names, and on each sheet its
// formulas, validation and conditional rules, internal links and chart references.
std::map<std::string, std::string> sheetEditReferenceTexts(const Workbook& book) {
  // The keys say where a text stands and the values hold the text, so comparing two maps shows a
  // changed reference, a lost one and an added one alike. Records are numbered by their position
  // in their list, so a reordered list shows up as well.
  std::map<std::string, std::string> texts;
  if (book.names)
    for (const DefinedName& name : *book.names) {
      // Tells a sheet's own name from a workbook-wide one that is spelled the same. A local name
      // gets the bare sheet name and "!", as in "name Sheet1!_xlnm.Print_Area", and a
      // workbook-wide one no prefix, as in "name Source".
      std::string scope;
      for (const Sheet& sheet : book.sheets)
        if (name.sheetID == sheet.id) scope = sheet.name + "!";
      texts["name " + scope + name.name] = name.formula;
    }
  for (const Sheet& sheet : book.sheets) {
    // Each key of a sheet's content begins with the sheet's name and a space. The rename tests
    // rely on that prefix to find the keys that have to change along with the name.
    const std::string at = sheet.name + " ";
    for (const auto& [cell, formula] : mendedFormulas(sheet)) texts[at + cell] = formula;
    // A missing field or one that is not text gets no entry. A condition with one operand
    // therefore yields just its "first" key, and a rule without operands none.
    if (sheet.validations)
      for (std::size_t r = 0; r < sheet.validations->size(); ++r)
        for (const char* which : {"first", "second"})
          if (const auto found = (*sheet.validations)[r].json().find(which);
              found != (*sheet.validations)[r].json().end() && found->is_string())
            texts[at + "validation " + std::to_string(r) + " " + which] = found->get<std::string>();
    if (sheet.conditionalFormats)
      for (std::size_t r = 0; r < sheet.conditionalFormats->size(); ++r)
        if (const auto& formulas = (*sheet.conditionalFormats)[r].formulas)
          for (std::size_t f = 0; f < formulas->size(); ++f)
            texts[at + "rule " + std::to_string(r) + " " + std::to_string(f)] = (*formulas)[f];
    // Links without a text location, such as those that lead out of the workbook, get no entry.
    // The number in the key is still the position in the whole list, so skipped links leave gaps.
    if (sheet.hyperlinks)
      for (std::size_t h = 0; h < sheet.hyperlinks->size(); ++h)
        if (const auto found = (*sheet.hyperlinks)[h].json().find("location");
            found != (*sheet.hyperlinks)[h].json().end() && found->is_string())
          texts[at + "link " + std::to_string(h)] = found->get<std::string>();
    // A chart without an array of series is passed over, and within a series just the references
    // that are texts are taken. The key gives chart, series and field, for example "Sheet2 chart 0
    // 1 values" for the second series of the first chart.
    if (sheet.charts)
      for (std::size_t c = 0; c < sheet.charts->size(); ++c) {
        const nlohmann::json& chart = (*sheet.charts)[c].json();
        if (!chart.contains("series") || !chart["series"].is_array()) continue;
        for (std::size_t k = 0; k < chart["series"].size(); ++k)
          for (const char* key : {"values", "categories", "titleReference"})
            if (chart["series"][k].contains(key) && chart["series"][k][key].is_string())
              texts[at + "chart " + std::to_string(c) + " " + std::to_string(k) + " " + key] =
                  chart["series"][k][key].get<std::string>();
      }
    // Formulas of charts held apart from `charts` are collected under "kept chart", so a reference
    // there that misses a rename shows up just as one in an editable chart does.
    if (sheet.keptChartFormulas)
      for (std::size_t c = 0; c < sheet.keptChartFormulas->size(); ++c) {
        const nlohmann::json& kept = (*sheet.keptChartFormulas)[c].json();
        if (!kept.contains("formulas") || !kept["formulas"].is_array()) continue;
        for (std::size_t k = 0; k < kept["formulas"].size(); ++k)
          if (kept["formulas"][k].is_string())
            texts[at + "kept chart " + std::to_string(c) + " " + std::to_string(k)] = kept["formulas"][k].get<std::string>();
      }
    // Keyed by the pivot's name and not by position. The source is a range text such as
    // "'Data'!A1:B4", so it follows a rename like a formula does.
    if (sheet.pivots)
      for (const WorkbookPivot& pivot : *sheet.pivots) texts[at + "pivot " + pivot.name] = pivot.source;
  }
  return texts;
}

// A package whose Sheet2 names Sheet1 every way a workbook can: formulas, a name, Sheet1's print
// area, a list validation, a conditional rule, a link to a cell and a link to the sheet whole.
savetest::Parts sheetEditNamingParts() {
  savetest::Parts parts = savetest::twoSheetParts({sheetEditFirstData(), kSheetEditSecondData});
  // `localSheetId` counts sheets from 0, so the print area belongs to Sheet1, while Source has no
  // such attribute and is workbook-wide. The names have to stand before the calculation settings
  // in the workbook part.
  sheetEditInsert(parts, "xl/workbook.xml", "<calcPr",
                  R"(<definedNames><definedName name="_xlnm.Print_Area" localSheetId="0">Sheet1!$A$1:$B$2</definedName>)"
                  R"(<definedName name="Source">Sheet1!$A$1:$A$2</definedName></definedNames>)");
  std::string& second = parts.at("xl/worksheets/sheet2.xml");
  // The three blocks keep the worksheet's fixed order: conditional formats, then validations, then
  // hyperlinks, all before the page margins. The second hyperlink has no cell in its location,
  // which makes it a case apart: a rewrite that looks for "Sheet1!" would miss it.
  second.insert(second.find("<pageMargins"),
                R"(<conditionalFormatting sqref="A1"><cfRule type="expression" priority="1"><formula>Sheet1!$A$1&gt;2</formula></cfRule></conditionalFormatting>)"
                R"(<dataValidations count="1"><dataValidation type="list" allowBlank="1" sqref="B1"><formula1>Sheet1!$A$1:$A$2</formula1></dataValidation></dataValidations>)"
                R"(<hyperlinks><hyperlink ref="C1" location="Sheet1!A2" display="to A2"/><hyperlink ref="C2" location="Sheet1" display="to the sheet"/></hyperlinks>)");
  return parts;
}

// A rename rewrites every text naming the sheet, quoted as its new name needs, and leaves every
// other as it was; a delete turns each into "#REF!" and never into another sheet's cells.
TARNELL_HEAVY_TEST(SheetEditGuards, ReferencesNamingTheSheetFollowARenameAndBreakOnADelete) {
  savetest::ScratchFolder folder;
  const fs::path source = mendedPackage(sheetEditNamingParts(), folder.path() / "naming.xlsx");
  const std::map<std::string, std::string> before = sheetEditReferenceTexts(mendedOpened(source));
  // Makes sure that link 1 is the one to the whole sheet, since the expectation for "Sheet2 link
  // 1" below depends on the order in which the links are read.
  ASSERT_EQ(before.at("Sheet2 link 1"), "Sheet1");
  const fs::path renamed = folder.path() / "renamed.xlsx";
  ASSERT_EQ(mendedCommand(source, "renameSheet:", Selection{}, renamed, sheetEditKinds()[0].args), "");
  const Workbook afterRename = mendedOpened(renamed);
  std::map<std::string, std::string> expected;
  // Starts from the texts as they were and changes just the keys that carry the sheet's name. The
  // entries assigned afterwards are then the complete list of texts allowed to change, and a
  // difference anywhere else fails the comparison.
  for (const auto& [where, text] : before) {
    std::string key = where;
    // Cutting 6 characters removes "Sheet1" and keeps the space after it, so "Sheet1 B1" becomes
    // "Renamed sheet B1".
    if (key.starts_with("Sheet1 ")) key = std::string(kSheetEditRenamed) + key.substr(6);
    if (key.starts_with("name Sheet1!")) key = "name 'Renamed sheet'!" + key.substr(12);
    expected[key] = text;
  }
  expected["name Source"] = "'Renamed sheet'!$A$1:$A$2";
  // `sheetEditReferenceTexts` writes a local name's scope as the bare sheet name, without the
  // quotes a formula needs. The print area is therefore expected under the unquoted key, and the
  // quoted one made by the loop is taken out in the next line.
  expected["name " + std::string(kSheetEditRenamed) + "!_xlnm.Print_Area"] = "'Renamed sheet'!$A$1:$B$2";
  expected.erase("name 'Renamed sheet'!_xlnm.Print_Area");
  expected["Sheet2 A1"] = "='Renamed sheet'!A1+1";
  expected["Sheet2 A2"] = "=SUM('Renamed sheet'!A1:B1)";
  // The file holds the comparison as an escaped character, and the model gives it back decoded, so
  // the expected text has a plain ">".
  expected["Sheet2 rule 0 0"] = "'Renamed sheet'!$A$1>2";
  expected["Sheet2 validation 0 first"] = "'Renamed sheet'!$A$1:$A$2";
  expected["Sheet2 link 0"] = "'Renamed sheet'!A2";
  // A link to the whole sheet has to be quoted as well, though it has no "!" and no cell after the
  // name.
  expected["Sheet2 link 1"] = "'Renamed sheet'";
  EXPECT_EQ(sheetEditReferenceTexts(afterRename), expected);

  const fs::path deleted = folder.path() / "deleted.xlsx";
  ASSERT_EQ(mendedCommand(source, "deleteSheet:", Selection{}, deleted, sheetEditKinds()[2].args), "");
  const Workbook afterDelete = mendedOpened(deleted);
  ASSERT_EQ(afterDelete.sheets.size(), 1U);
  const std::map<std::string, std::string> left = sheetEditReferenceTexts(afterDelete);
  // Entries of Sheet1 went away with the sheet, and texts of Sheet2 that do not name Sheet1 have
  // nothing to break, so both are passed over. The rest must still exist under the same key: a
  // rule or link that was dropped instead of broken would fail.
  for (const auto& [where, text] : before) {
    if (!where.starts_with("Sheet2 ") || text.find("Sheet1") == std::string::npos) continue;
    SCOPED_TRACE(where);
    ASSERT_TRUE(left.count(where));
    EXPECT_EQ(left.at(where).find("Sheet1"), std::string::npos) << left.at(where);
    EXPECT_NE(left.at(where).find("#REF!"), std::string::npos) << left.at(where);
  }
  // Checked apart from the loop because its key does not begin with "Sheet2 ". The name itself
  // survives the delete, with its whole range replaced.
  EXPECT_EQ(left.at("name Source"), "#REF!");
  const std::vector<std::optional<Workbook>> office = savetest::libreOfficeWorkbooks({renamed, deleted});
  if (office[0]) {
    EXPECT_EQ(mendedValues(*office[0]), mendedValues(afterRename));
  }
  if (office[1]) {
    EXPECT_EQ(mendedValues(*office[1]), mendedValues(afterDelete));
  }
}

// Conditional formats and data validations a later file format keeps in an extension, on Sheet2
// and naming Sheet1: a rename writes their formulas with the new name, every other byte of the
// extension as read; a delete would leave them naming a sheet that is gone, and refuses by name.
TARNELL_HEAVY_TEST(SheetEditGuards, ExtensionRulesNamingTheSheetFollowARename) {
  savetest::Parts parts = savetest::twoSheetParts({sheetEditFirstData(), kSheetEditSecondData});
  // Kept as one text because it serves three times: it is inserted into the source, it becomes the
  // wanted result of the rename after two replacements, and it is searched for unchanged in the
  // duplicate.
  const std::string extensions =
      R"(<extLst><ext uri="{78C0D931-6437-407d-A8EE-F0AAD7539E65}" xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main">)"
      R"(<x14:conditionalFormattings><x14:conditionalFormatting xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main">)"
      R"(<x14:cfRule type="expression" priority="2" id="{6C2D0B5E-0000-4000-8000-000000000001}"><xm:f>Sheet1!$A$1&gt;2</xm:f>)"
      R"(<x14:dxf><fill><patternFill><bgColor rgb="FFFFC7CE"/></patternFill></fill></x14:dxf></x14:cfRule><xm:sqref>A2</xm:sqref>)"
      R"(</x14:conditionalFormatting></x14:conditionalFormattings></ext>)"
      R"(<ext uri="{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}" xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main">)"
      R"(<x14:dataValidations count="1" xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main">)"
      R"(<x14:dataValidation type="list" allowBlank="1" showInputMessage="1" showErrorMessage="1">)"
      R"(<x14:formula1><xm:f>Sheet1!$A$1:$A$2</xm:f></x14:formula1><xm:sqref>B2</xm:sqref></x14:dataValidation>)"
      R"(</x14:dataValidations></ext></extLst>)";
  // The extension list is the last child of a worksheet, so it goes directly before the closing
  // tag.
  sheetEditInsert(parts, "xl/worksheets/sheet2.xml", "</worksheet>", extensions);
  savetest::ScratchFolder folder;
  const fs::path source = mendedPackage(parts, folder.path() / "extensions.xlsx");
  const fs::path renamed = folder.path() / "renamed.xlsx";
  ASSERT_EQ(mendedCommand(source, "renameSheet:", Selection{}, renamed, sheetEditKinds()[0].args), "");
  const std::string written = savetest::readPackage(renamed).at("xl/worksheets/sheet2.xml");
  std::string wanted = extensions;
  // The two search texts differ after "$A$1": the escaped comparison belongs to the conditional
  // format and the colon to the validation's range, so each finds its own formula. "<xm:f>Sheet1"
  // is 12 characters, so cutting them leaves "!$A$1" and what follows, put behind the quoted new
  // name.
  for (const std::string& from : {std::string("<xm:f>Sheet1!$A$1&gt;"), std::string("<xm:f>Sheet1!$A$1:")})
    wanted.replace(wanted.find(from), from.size(), "<xm:f>'Renamed sheet'" + from.substr(12));
  EXPECT_NE(written.find(wanted), std::string::npos) << written;
  const Workbook back = mendedOpened(renamed);
  EXPECT_EQ(mendedFormulas(back.sheets[1]), sheetEditSecondFormulas("rename", false));

  // The tail of the refusal, after the words that say what and where. Both extension rules name
  // Sheet1, and the expected sentence reports one of them, the conditional format.
  const std::string named = " names the sheet \u201cSheet1\u201d in a way this program cannot rewrite, which prevents "
                            "deleting the sheet. Remove or change that reference first.";
  EXPECT_EQ(mendedCommand(source, "deleteSheet:", Selection{}, folder.path() / "deleted.xlsx", sheetEditKinds()[2].args),
            "A conditional format on Sheet2" + named);
  const fs::path copied = folder.path() / "copied.xlsx";
  ASSERT_EQ(mendedCommand(source, "duplicateSheet:", Selection{}, copied), "");
  // Sheet1 still exists after the duplicate, so rules on Sheet2 that name it have no reason to
  // change, and the extension must come through byte for byte.
  EXPECT_NE(savetest::readPackage(copied).at("xl/worksheets/sheet2.xml").find(extensions), std::string::npos);
  const std::vector<std::optional<Workbook>> office = savetest::libreOfficeWorkbooks({renamed});
  if (office[0]) expectMendedValuesAlike(mendedValues(*office[0]), mendedValues(back), 12);
}

// Shapes on Sheet2 whose hyperlinks go to Sheet1, to Sheet2 and out of the workbook: renaming
// Sheet1 gives the first its new name and leaves every other byte of the drawing as read, in
// our reading and LibreOffice's; deleting Sheet1 is still refused by the shape's name.
TARNELL_HEAVY_TEST(SheetEditGuards, AShapesHyperlinkFollowsARenamedSheet) {
  savetest::Parts parts = savetest::twoSheetParts({sheetEditFirstData(), kSheetEditSecondData});
  std::string& second = parts.at("xl/worksheets/sheet2.xml");
  // The r prefix has to be declared on the root before the drawing element added below can use it.
  // The 11 skips "<worksheet " so that the declaration stands among the root's attributes.
  second.insert(second.find("<worksheet ") + 11,
                R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )");
  sheetEditInsert(parts, "xl/worksheets/sheet2.xml", "</worksheet>", R"(<drawing r:id="rIdDrawing"/>)");
  sheetEditRelationship(parts, "xl/worksheets/_rels/sheet2.xml.rels",
                        R"(<Relationship Id="rIdDrawing" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing" Target="../drawings/drawing1.xml"/>)");
  sheetEditInsert(parts, "[Content_Types].xml", "</Types>",
                  R"(<Override PartName="/xl/drawings/drawing1.xml" ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/>)");
  // Makes one rectangle, two columns wide and two rows high, whose click goes to the relationship
  // `link`. The shape holds the relationship's id and not the target, so the place a link leads to
  // is written in the drawing's relationships part alone.
  const auto shape = [](int id, const std::string& name, const std::string& link, int row) {
    return R"(<xdr:twoCellAnchor><xdr:from><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>)" +
           std::to_string(row) + R"(</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>5</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>)" +
           std::to_string(row + 2) + R"(</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id=")" +
           std::to_string(id) + R"(" name=")" + name + R"("><a:hlinkClick r:id=")" + link +
           R"("/></xdr:cNvPr><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="1219200" cy="381000"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr><xdr:txBody><a:bodyPr/><a:p><a:r><a:t>)" +
           name + R"(</a:t></a:r></a:p></xdr:txBody></xdr:sp><xdr:clientData/></xdr:twoCellAnchor>)";
  };
  // The shapes start at rows 3, 6 and 9 and end two rows lower, so they do not overlap. Their ids
  // differ, and each uses its own relationship: the renamed sheet, the shape's own sheet, and an
  // outside address.
  parts["xl/drawings/drawing1.xml"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" )"
      R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)" +
      shape(2, "To the data", "rId1", 3) + shape(3, "Back", "rId2", 6) + shape(4, "Help", "rId3", 9) + "</xdr:wsDr>";
  const std::string hyperlink = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";
  // Three targets that test different things: the first is the one to rewrite, the second names
  // another sheet, and the third is external although its text ends with "#Sheet1!A1". A plain
  // replacement of the sheet's name would damage the third.
  const auto links = [&](const std::string& first) {
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
           R"(<Relationship Id="rId1" Type=")" + hyperlink + R"(" Target=")" + first + R"("/>)"
           R"(<Relationship Id="rId2" Type=")" + hyperlink + R"(" Target="#Sheet2!B2"/>)"
           R"(<Relationship Id="rId3" Type=")" + hyperlink + R"(" Target="https://example.com/help#Sheet1!A1" TargetMode="External"/>)"
           "</Relationships>";
  };
  parts["xl/drawings/_rels/drawing1.xml.rels"] = links("#Sheet1!A1");
  savetest::ScratchFolder folder;
  const fs::path source = mendedPackage(parts, folder.path() / "shapes.xlsx");
  const fs::path renamed = folder.path() / "renamed.xlsx";
  ASSERT_EQ(mendedCommand(source, "renameSheet:", Selection{}, renamed, sheetEditKinds()[0].args), "");
  const savetest::Parts after = savetest::readPackage(renamed);
  // The drawing can stay identical byte for byte because the sheet's name is in its relationships
  // part and not in the shapes.
  EXPECT_EQ(after.at("xl/drawings/drawing1.xml"), parts.at("xl/drawings/drawing1.xml"));
  // Parsed and compared by id, so the order and spacing of the written relationships do not
  // matter, while a missing or extra id or a changed target fails.
  const XmlDocument written = savetest::parse(after.at("xl/drawings/_rels/drawing1.xml.rels"));
  std::map<std::string, std::string> targets;
  for (const pugi::xml_node& link : childElements(written.root(), "Relationship"))
    targets[link.attribute("Id").value()] = link.attribute("Target").value();
  // "#Sheet1!A1" must become "#'Renamed sheet'!A1", with the quotes after the "#". The other two
  // targets are expected exactly as they were built.
  EXPECT_EQ(targets, (std::map<std::string, std::string>{{"rId1", "#'" + std::string(kSheetEditRenamed) + "'!A1"},
                                                         {"rId2", "#Sheet2!B2"},
                                                         {"rId3", "https://example.com/help#Sheet1!A1"}}));
  const Workbook back = mendedOpened(renamed);
  EXPECT_EQ(mendedFormulas(back.sheets[1]), sheetEditSecondFormulas("rename", false));

  EXPECT_EQ(mendedCommand(source, "deleteSheet:", Selection{}, folder.path() / "deleted.xlsx", sheetEditKinds()[2].args),
            "The drawing object \u201cTo the data\u201d on Sheet2 names the sheet \u201cSheet1\u201d in a way this "
            "program cannot rewrite, which prevents deleting the sheet. Remove or change that reference first.");

  // LibreOffice reads the renamed sheet's link and writes it again in its own xlsx.
  if (!savetest::libreOfficeInstalled()) return;
  // Converting xlsx to xlsx makes LibreOffice write the link from its own model. A link it had
  // failed to understand would be missing from the result.
  const std::vector<fs::path> converted = savetest::libreOfficeConvertAll({renamed}, "xlsx", "xlsx", folder.path() / "office");
  ASSERT_TRUE(converted.size() == 1 && fs::exists(converted[0]));
  const savetest::Parts theirs = savetest::readPackage(converted[0]);
  bool found = false;
  // LibreOffice chooses its own part names and relationship ids, so the target is looked for in
  // the relationships of whichever drawing parts it wrote, and one match is enough.
  for (const auto& [name, bytes] : theirs) {
    if (!name.starts_with("xl/drawings/_rels/")) continue;
    const XmlDocument their = savetest::parse(bytes);
    for (const pugi::xml_node& link : childElements(their.root(), "Relationship"))
      found = found || link.attribute("Target").value() == "#'" + std::string(kSheetEditRenamed) + "'!A1";
  }
  EXPECT_TRUE(found) << "LibreOffice's package has no link to the renamed sheet";
}

// What the package keeps as read is given the sheets' new names all at once: sheets that swapped
// their names, or passed one along, each end with their own.
TEST(SheetEditGuards, KeptFormulasTakeSwappedNamesEachTheirOwn) {
  using Renames = std::vector<std::pair<std::string, std::string>>;
  // Each pair is old name, then new name. With {a to b, b to c} the reference a!A1 must end as
  // 'b'!A1; renaming one pair after the other would carry it on to c. c!A1 is in no pair as an old
  // name, so it keeps its spelling without quotes, while the rewritten names are quoted.
  const struct {
    const char* formula;
    Renames renamed;
    const char* expected;
  } cases[] = {
      {"Sheet1!A1+Sheet2!B2", {{"Sheet1", "Sheet2"}, {"Sheet2", "Sheet1"}}, "'Sheet2'!A1+'Sheet1'!B2"},
      {"SUM(a!A1,b!A1,c!A1)", {{"a", "b"}, {"b", "c"}}, "SUM('b'!A1,'c'!A1,c!A1)"},
      {"Sheet1!A1", {{"Sheet1", "Totals"}}, "'Totals'!A1"},
      // A formula already holding the name passed through on the way.
      {"'Renaming sheet 0'!A1+X!A1", {{"X", "Y"}, {"Y", "X"}}, "'Renaming sheet 0'!A1+'Y'!A1"},
      // A sheet renamed from or to that name.
      {"X!A1+Y!A1", {{"X", "Y"}, {"Y", "X"}, {"Renaming sheet 0", "Z"}}, "'Y'!A1+'X'!A1"},
  };
  // Calls the rewriting function directly, without a package or a command, so a failure here
  // points at the rewriting itself and not at reading or saving.
  for (const auto& c : cases) EXPECT_EQ(renamedSheetFormula(c.formula, c.renamed), c.expected) << c.formula;
}

// In a copy, formulas naming the copied sheet explicitly name the copy, as other spreadsheets
// write them; the other sheets' formulas go on naming the source.
TARNELL_HEAVY_TEST(SheetEditGuards, ACopysReferencesToItsSourceNameTheCopy) {
  // The formulas say "Uses" although the package helper calls the first sheet Sheet1; the name is
  // changed below before the file is written. The cached values agree: Sheet2's A1 is 3+1 = 4, and
  // E1 on the first sheet is 3+4 = 7.
  savetest::Parts parts = savetest::twoSheetParts(
      {R"(<row r="1"><c r="A1"><v>3</v></c><c r="D1"><f>Uses!A1</f><v>3</v></c><c r="E1"><f>Uses!A1+Sheet2!A1</f><v>7</v></c></row>)",
       R"(<row r="1"><c r="A1"><f>Uses!A1+1</f><v>4</v></c></row>)"});
  std::string& workbook = parts.at("xl/workbook.xml");
  // Includes the attribute's name and quotes, so the replacement hits the sheet's entry in the
  // workbook part and not another text with "Sheet1" in it.
  const std::string first = R"(name="Sheet1")";
  workbook.replace(workbook.find(first), first.size(), R"(name="Uses")");
  savetest::ScratchFolder folder;
  const fs::path source = mendedPackage(parts, folder.path() / "uses.xlsx");
  const fs::path copied = folder.path() / "copied.xlsx";
  ASSERT_EQ(mendedCommand(source, "duplicateSheet:", Selection{}, copied), "");
  const Workbook back = mendedOpened(copied);
  ASSERT_EQ(back.sheets.size(), 3U);
  EXPECT_EQ(back.sheets[1].name, "Uses (1)");
  EXPECT_EQ(mendedFormulas(back.sheets[0]),
            (std::map<std::string, std::string>{{"D1", "=Uses!A1"}, {"E1", "=Uses!A1+Sheet2!A1"}}));
  // In E1 just the reference to the source changes, and Sheet2 stays as it is. The new name needs
  // quotes because of its space and brackets.
  EXPECT_EQ(mendedFormulas(back.sheets[1]),
            (std::map<std::string, std::string>{{"D1", "='Uses (1)'!A1"}, {"E1", "='Uses (1)'!A1+Sheet2!A1"}}));
  EXPECT_EQ(mendedFormulas(back.sheets[2]), (std::map<std::string, std::string>{{"A1", "=Uses!A1+1"}}));
  // Once the copy's A1 changes, its own D1 follows and the source's does not.
  Workbook edited = back;
  // Replaces the copy's A1 with 9 in memory, without touching its formulas. D1 of the copy then
  // has to calculate to 9 and D1 of the source to stay 3, which proves that the two sheets no
  // longer read the same cell.
  Cell typed;
  typed.input = "9";
  edited.sheets[1].setCell(0, 0, typed);
  const std::map<std::string, std::string> values = mendedValues(edited);
  EXPECT_EQ(values.at("Uses (1)!D1"), "9");
  EXPECT_EQ(values.at("Uses!D1"), "3");
  // `back` and not `edited` is compared here, since the saved file does not contain the 9 typed
  // above.
  const std::vector<std::optional<Workbook>> office = savetest::libreOfficeWorkbooks({copied});
  if (office[0]) {
    ASSERT_EQ(office[0]->sheets.size(), 3U);
    EXPECT_EQ(mendedFormulas(office[0]->sheets[1]).at("D1"), "='Uses (1)'!A1");
    EXPECT_EQ(mendedValues(*office[0]), mendedValues(back));
  }
}

// What names the sheet where this program cannot rewrite it, and the workbook's protection,
// still refuse, each with a sentence that says what and where.
TEST(SheetEditGuards, WhatNamesTheSheetUnrewrittenStillRefusesAndSaysWhere) {
  // Puts a control on Sheet2 whose linked cell is Sheet1!A1. The reference sits in an attribute of
  // the control, so a rename or a delete of Sheet1 would leave it pointing at a name that is gone.
  const auto linkedControl = [](savetest::Parts& parts) {
    std::string& second = parts.at("xl/worksheets/sheet2.xml");
    second.insert(second.find("<worksheet ") + 11,
                  R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )");
    second.insert(second.find("</worksheet>"),
                  R"(<controls><control shapeId="1025" r:id="rIdControl" name="Box"><controlPr linkedCell="Sheet1!A1"/></control></controls>)");
    sheetEditRelationship(parts, "xl/worksheets/_rels/sheet2.xml.rels",
                          R"(<Relationship Id="rIdControl" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/control" Target="../activeX/activeX1.xml"/>)");
    parts["xl/activeX/activeX1.xml"] =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="no"?><ax:ocx xmlns:ax="http://schemas.microsoft.com/office/2006/activeX" )"
        R"(ax:classid="{8BD46D40-EC42-11CE-9E0D-00AA006002F3}" ax:persistence="persistPropertyBag"/>)";
  };
  // Locks the workbook's structure, which covers adding, renaming and removing sheets. It stands
  // in the workbook part before bookViews, as the file format orders them.
  const auto locked = [](savetest::Parts& parts) {
    sheetEditInsert(parts, "xl/workbook.xml", "<bookViews>", R"(<workbookProtection lockStructure="1"/>)");
  };
  // The common start of two expected sentences: the rename's and the delete's differ in the words
  // that follow "prevents".
  const std::string controlNames =
      "The drawing object \u201cBox\u201d on Sheet2 names the sheet \u201cSheet1\u201d in a way this program cannot "
      "rewrite, which prevents ";
  // An empty sentence means that the edit must run. The duplicate does so for the linked control,
  // since Sheet1 keeps its name and its place and the control's reference stays true.
  const struct {
    const char* name;
    std::function<void(savetest::Parts&)> add;
    std::string rename, duplicate, remove;
  } cases[] = {
      {"a control on another sheet linked to the sheet", linkedControl,
       controlNames + "renaming the sheet. Remove or change that reference first.", "",
       controlNames + "deleting the sheet. Remove or change that reference first."},
      {"the workbook's structure lock", locked, structure_messages::kProtected, structure_messages::kUnprotectForSheets,
       structure_messages::kProtected},
  };
  savetest::ScratchFolder folder;
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    savetest::Parts parts = savetest::twoSheetParts({sheetEditFirstData(), kSheetEditSecondData});
    item.add(parts);
    const fs::path source = mendedPackage(parts, folder.path() / (std::string(item.name) + ".xlsx"));
    // Has to be in the order of `sheetEditKinds`, because the loop below uses one index for both.
    const std::string expected[] = {item.rename, item.duplicate, item.remove};
    for (std::size_t k = 0; k < sheetEditKinds().size(); ++k) {
      const SheetEditKind& kind = sheetEditKinds()[k];
      SCOPED_TRACE(kind.name);
      const fs::path out = folder.path() / (std::string(item.name) + " " + kind.name + ".xlsx");
      EXPECT_EQ(mendedCommand(source, kind.command, Selection{}, out, kind.args), expected[k]);
      // Ties the answer to the disk: the output file must exist exactly when no refusal is
      // expected, so a refused command may not leave a file behind.
      EXPECT_EQ(fs::exists(out), expected[k].empty());
    }
  }
}

// Runs a registered command on the sheet named `sheet` of the document as the window commits it:
// its refusal's sentence, or "" when it ran.
std::string sheetEditRun(TarnellDocument& document, const std::string& sheet, const std::string& command,
                         const nlohmann::json& args, const Selection& area = Selection{}) {
  // Commands address a sheet by its id, while the tests know the name. The lookup is done again on
  // each call, so a sheet renamed by an earlier call has to be given by its new name.
  std::string sheetID;
  for (const Sheet& candidate : document.book().sheets)
    if (candidate.name == sheet) sheetID = candidate.id;
  // Answers a sentence instead of stopping, so a caller expecting "" fails with a readable text.
  // The check comes first because the context below is made from the id.
  if (sheetID.empty()) return "no sheet " + sheet;
  const CommandContext context = headlessCommandContext(document, sheetID, {area}, args, false);
  const CommandRegistry& registry = CommandRegistry::shared();
  CommandEffect effect = settleCommandJob(registry.run(command, context), *context.book, sheetID);
  // A refusal returns before the commit, so the document stays as it was and the test can go on
  // using it. An effect that is neither a refusal nor a workbook is reported in words too.
  if (const Refusal* refused = std::get_if<Refusal>(&effect.change)) return refused->message;
  const Workbook* proposed = std::get_if<Workbook>(&effect.change);
  if (!proposed) return "no workbook proposed";
  // A rejected commit fails the test here, yet the answer is still "": the return value tells
  // about the command's answer and not about the commit.
  EXPECT_TRUE(document.commitWorkbookEdit(*proposed, registry.find(command)->undoName));
  return "";
}

// A workbook made in the window, with a pivot on a new sheet reading the sheet "Data": a sheet
// the pivot neither reads nor sits on is renamed, the sheet it reads is renamed and its source
// follows (saved, read back and read by LibreOffice), and what would leave it without a source
// or copy it is refused by name.
TARNELL_HEAVY_TEST(SheetEditGuards, AWindowMadePivotLetsOtherSheetsBeRenamedAndFollowsItsOwn) {
  Workbook book = newWorkbook();
  book.sheets[0].name = "Data";
  // Headings in row 1 and three records below, with North occurring twice so that the pivot has
  // something to group. The table fills A1:B4, the range expected as the pivot's source.
  const char* rows[][2] = {{"Region", "Amount"}, {"North", "10"}, {"South", "5"}, {"North", "6"}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 2; ++c) {
      Cell cell;
      cell.input = rows[r][c];
      book.sheets[0].setCell(r, c, std::move(cell));
    }
  // Copying Data gives a complete sheet to start from. The id has to be replaced along with the
  // name, since commands find their sheet by id, and the cells are emptied so that the pivot has
  // no link to this sheet.
  Sheet notes = book.sheets[0];
  notes.id = "notes";
  notes.name = "Notes";
  notes.cells = {};
  book.sheets.push_back(notes);
  auto document = std::make_shared<TarnellDocument>();
  document->replaceBook(book);
  document->setSavedSnapshot(document->book());
  // The selection is the single cell A2, yet the pivot's source comes out as A1:B4: the command
  // widens it to the filled block around it, headings included.
  ASSERT_EQ(sheetEditRun(*document, "Data", "createPivot:",
                         {{"button", "Apply & Refresh"}, {"Place on a new worksheet", true}, {"Row field 1", "Region"},
                          {"Value field 1", "Amount"}, {"Aggregation 1", "Sum"}},
                         Selection{{1, 0}, {1, 0}}),
            "");
  // Returns a copy of the first pivot found in sheet order, or nothing. A copy stays valid when a
  // later command replaces the document's workbook.
  const auto pivotOf = [](const Workbook& read) -> std::optional<WorkbookPivot> {
    for (const Sheet& sheet : read.sheets)
      if (sheet.pivots && !sheet.pivots->empty()) return sheet.pivots->front();
    return std::nullopt;
  };
  ASSERT_TRUE(pivotOf(document->book()));
  EXPECT_EQ(pivotOf(document->book())->source, "'Data'!A1:B4");
  // The command names the new sheet itself, so the test finds the name by looking for the sheet
  // that holds a pivot. It is kept as text because the loop's reference does not outlive later
  // edits.
  std::string pivotSheet;
  for (const Sheet& sheet : document->book().sheets)
    if (sheet.pivots && !sheet.pivots->empty()) pivotSheet = sheet.name;

  EXPECT_EQ(sheetEditRun(*document, "Notes", "renameSheet:", {{"button", "Rename"}, {"Name", "Comments"}}), "");
  EXPECT_EQ(sheetEditRun(*document, "Data", "renameSheet:", sheetEditKinds()[0].args), "");
  EXPECT_EQ(pivotOf(document->book())->source, "'Renamed sheet'!A1:B4");
  // Taken after both renames, so the sentences expected below are built from the pivot as it is
  // when the commands refuse.
  const WorkbookPivot placed = *pivotOf(document->book());
  // Spells the place as the messages do: the pivot's name, then its sheet and top left cell. The
  // start of `output` is used when it is set, and `start` otherwise.
  const std::string where = "The pivot \u201c" + placed.name + "\u201d in " + sheetReferencePrefix(pivotSheet) +
                            cellKey(placed.output ? placed.output->start : placed.start);
  EXPECT_EQ(sheetEditRun(*document, kSheetEditRenamed, "deleteSheet:", sheetEditKinds()[2].args),
            structure_messages::pivotReadsDeletedSheet(where, kSheetEditRenamed));
  EXPECT_EQ(sheetEditRun(*document, pivotSheet, "duplicateSheet:", nlohmann::json::object()),
            structure_messages::pivotNotCopied(where));

  // The file is saved after the two refusals and before the pivot's sheet is deleted below, so it
  // holds the pivot with the renamed source. LibreOffice reads this file at the end, when the
  // document itself no longer has the pivot.
  savetest::ScratchFolder folder;
  const fs::path saved = folder.path() / "pivot.xlsx";
  const Outcome<void> written = saveWorkbook(document->book(), saved);
  ASSERT_TRUE(written) << written.error().message;
  const Workbook back = mendedOpened(saved);
  ASSERT_TRUE(pivotOf(back));
  EXPECT_EQ(pivotOf(back)->source, "'Renamed sheet'!A1:B4");
  // Deleting the pivot's own sheet takes the pivot with it.
  EXPECT_EQ(sheetEditRun(*document, pivotSheet, "deleteSheet:", sheetEditKinds()[2].args), "");
  // The document is asked and not the file: the pivot lived on the deleted sheet alone, so no
  // other sheet may still list it.
  EXPECT_FALSE(pivotOf(document->book()));
  const std::vector<std::optional<Workbook>> office = savetest::libreOfficeWorkbooks({saved});
  if (office[0]) {
    ASSERT_TRUE(pivotOf(*office[0]));
    EXPECT_EQ(pivotOf(*office[0])->source, "'Renamed sheet'!A1:B4");
  }
}

// Real workbooks with pivots, charts, chart sheets, tables, legacy arrays, embedded objects and
// references across sheets: the three edits of a worksheet (the first, or the one a pivot reads)
// run, and every text naming it follows (a rename), keeps naming the source (a duplicate) or
// names it no more (a delete); LibreOffice reads every saved file to the same values.
TARNELL_HEAVY_TEST(SheetEditGuards, CorpusWorkbooksRenameDuplicateAndDeleteTheirSheets) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const std::string pivotDelete =
      structure_messages::pivotReadsDeletedSheet("The pivot \u201cPivotTable1\u201d in Tabelle2!A3", "Tabelle1");
  // `sheet` is the position of the edited worksheet, and the three texts are the expected refusals
  // in the order of the edits, empty where the edit must run. Where a pivot reads the sheet, the
  // delete is expected to refuse while the rename and the duplicate run.
  const struct {
    const char* file;
    std::size_t sheet;
    std::string rename, duplicate, remove;
  } cases[] = {
      {"ExcelPivotTableSample.xlsx", 0, "", "", pivotDelete},
      {"WithTwoCharts.xlsx", 0, "", "", ""},
      {"chart_sheet.xlsx", 0, "", "", ""},
      {"WithChartSheet.xlsx", 0, "", "",
       structure_messages::pivotReadsDeletedSheet("The pivot \u201cPivotTable1\u201d in Sheet6!A3", "Sheet1")},
      {"55906-MultiSheetRefs.xlsx", 0, "", "", ""},
      {"Tables.xlsx", 0, "", "", ""},
      {"57798.xlsx", 0, "", "", ""},
      {"WithEmbeded.xlsx", 0, "",
       "The sheet \u201cSheet1\u201d holds an embedded object, which a copy cannot carry yet. Copy the sheet\u2019s cells to a new sheet instead.",
       ""},
      // The copy's drawing is written from the charts and pictures the model holds: a text box
      // would be missing from it.
      {"WithTextBox.xlsx", 0, "", structure_messages::uncopiedDrawingObjects("Sheet1", 1), ""},
      // Conditional formats of a later file format are kept as their part holds them, which a
      // copy cannot carry yet; the refusal says so by what the sheet holds.
      {"NewStyleConditionalFormattings.xlsx", 0, "",
       unsafeDuplicateSentence("CF", UncopiedRelationship{"conditional formats of a later file format"}),
       structure_messages::kVisibleSheet},
  };
  savetest::ScratchFolder folder;
  std::vector<fs::path> saved;
  std::vector<std::map<std::string, std::string>> ours;
  std::vector<std::string> traces;
  for (const auto& item : cases) {
    SCOPED_TRACE(item.file);
    const fs::path source = fs::path(TARNELL_CORPUS_DIR) / item.file;
    const Workbook opened = mendedOpened(source);
    // A fatal check, since the index is used on the next line and a workbook with fewer sheets
    // would be read past its end.
    ASSERT_GT(opened.sheets.size(), item.sheet);
    const std::string name = opened.sheets[item.sheet].name;
    const std::map<std::string, std::string> before = sheetEditReferenceTexts(opened);
    // Follows the order of `sheetEditKinds`: below, k = 0 is the rename, k = 1 the duplicate, and
    // the remaining case the delete.
    const std::string expected[] = {item.rename, item.duplicate, item.remove};
    for (std::size_t k = 0; k < sheetEditKinds().size(); ++k) {
      const SheetEditKind& kind = sheetEditKinds()[k];
      SCOPED_TRACE(kind.name);
      const fs::path out = folder.path() / (std::string(item.file) + " " + kind.name + ".xlsx");
      const std::string said = mendedCommand(source, kind.command, Selection{}, out, kind.args, item.sheet);
      EXPECT_EQ(said, expected[k]);
      if (!said.empty()) continue;
      const Workbook back = mendedOpened(out);
      const std::map<std::string, std::string> after = sheetEditReferenceTexts(back);
      if (k == 0) {
        // The expected map is computed and not written out: each text from before goes through
        // `renameSheetInFormula`, and keys beginning with the sheet's name get the new one.
        // Comparing whole maps then also catches a text that was lost or added on the way through
        // the file.
        std::map<std::string, std::string> wanted;
        for (const auto& [where, text] : before) {
          std::string key = where;
          if (key.starts_with(name + " ")) key = std::string(kSheetEditRenamed) + key.substr(name.size());
          // A sheet's own defined names carry its name after "name ", which is 5 characters, so
          // cutting 5 plus the name's length leaves "!" and the defined name.
          if (key.starts_with("name " + name + "!"))
            key = "name " + std::string(kSheetEditRenamed) + key.substr(5 + name.size());
          wanted[key] = renameSheetInFormula(text, name, kSheetEditRenamed);
        }
        EXPECT_EQ(after, wanted);
      } else if (k == 1) {
        // Checks in one direction: each text from before must be there unchanged under its old
        // key. The copy brings keys of its own, which are not compared, so equal maps cannot be
        // asked for.
        for (const auto& [where, text] : before) {
          const auto found = after.find(where);
          ASSERT_NE(found, after.end()) << where;
          EXPECT_EQ(found->second, text) << where;
        }
      } else {
        EXPECT_EQ(back.sheets.size() + 1, opened.sheets.size());
        // Uses the rename as a detector: changing the deleted sheet's name to "Other" alters a
        // text that still refers to it. A text that comes back the same names the sheet nowhere,
        // without a search that could trip over the name inside a longer word.
        for (const auto& [where, text] : after)
          EXPECT_EQ(renameSheetInFormula(text, name, "Other"), text) << where;
      }
      saved.push_back(out);
      ours.push_back(mendedValues(back));
      traces.push_back(std::string(item.file) + ", " + kind.name);
    }
  }
  // Refused edits saved nothing, so the paths given to LibreOffice are those of the edits that
  // ran, with values and traces at the same index. A workbook without a reading is skipped and
  // does not fail the test.
  const std::vector<std::optional<Workbook>> office = savetest::libreOfficeWorkbooks(saved);
  for (std::size_t i = 0; i < saved.size(); ++i) {
    SCOPED_TRACE(traces[i]);
    if (const std::optional<Workbook>& read = office[i]) expectMendedValuesAlike(mendedValues(*read), ours[i], 12);
  }
}

}  // namespace
}  // namespace tarnell
