// Objects the model keeps as read (text boxes, pictures it cannot draw, charts kept as read,
// chart sheets, embedded objects and controls) follow row and column edits in their parts, every
// other byte as read; what would lose a link to the cells stays refused with a sentence naming it.
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include "corpus_folder.h"
#include "../package-writer/save_fixture.h"
#include "calculation/EngineCalls.h"
#include "commands/CommandRegistry.h"
#include "document/HeadlessCommand.h"
#include "document/TarnellDocument.h"
#include "model/ValueText.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "structure/StructureEdits.h"
#include "structure/StructureGuards.h"

#include "structure_mended_support.h"
#include "heavy_test.h"

namespace tarnell {
namespace {

// A drawing with a text box over rows 3 to 5, an EMF picture at row 6 and a rectangle at row 1
// (row numbers as shown): `rows` gives the five anchor rows as the part stores them.
std::string keptDrawing(const std::array<int, 5>& rows) {
  const auto marker = [](const char* name, int column, int row) {
    return std::string("<xdr:") + name + "><xdr:col>" + std::to_string(column) + "</xdr:col><xdr:colOff>19050</xdr:colOff><xdr:row>" +
           std::to_string(row) + "</xdr:row><xdr:rowOff>9525</xdr:rowOff></xdr:" + name + ">";
  };
  return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "\r\n" +
         R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)" +
         "<xdr:twoCellAnchor>" + marker("from", 2, rows[0]) + marker("to", 5, rows[1]) +
         R"(<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="2" name="TextBox 1"/><xdr:cNvSpPr txBox="1"/></xdr:nvSpPr><xdr:spPr><a:xfrm><a:off x="1447800" y="314325"/><a:ext cx="3324225" cy="781050"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr><xdr:txBody><a:bodyPr wrap="square" rtlCol="0" anchor="ctr"/><a:lstStyle/><a:p><a:r><a:rPr lang="en-GB" sz="1100"/><a:t>Kept words</a:t></a:r></a:p></xdr:txBody></xdr:sp><xdr:clientData/></xdr:twoCellAnchor>)" +
         "<xdr:oneCellAnchor>" + marker("from", 1, rows[2]) +
         R"(<xdr:ext cx="952500" cy="476250"/><xdr:pic><xdr:nvPicPr><xdr:cNvPr id="3" name="Picture 2"/><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill><a:blip r:embed="rId1"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic><xdr:clientData/></xdr:oneCellAnchor>)" +
         "<xdr:twoCellAnchor editAs=\"oneCell\">" + marker("from", 7, rows[3]) + marker("to", 9, rows[4]) +
         R"(<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="4" name="Rectangle 3"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr></xdr:sp><xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>)";
}

fs::path keptDrawingSource(const fs::path& folder) {
  std::string rows;
  for (int r = 1; r <= 8; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r * 10) +
            "</v></c></row>";
  rows += R"(<row r="9"><c r="B9"><f>SUM(A1:A8)</f></c></row>)";
  savetest::Parts parts = savetest::twoSheetParts({rows, ""});
  std::string& sheet = parts["xl/worksheets/sheet1.xml"];
  sheet.replace(sheet.find("<worksheet "), 11,
                R"(<worksheet xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )");
  sheet.replace(sheet.find("</worksheet>"), 12, R"(<drawing r:id="rId1"/></worksheet>)");
  parts["xl/worksheets/_rels/sheet1.xml.rels"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      "\r\n"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing" Target="../drawings/drawing1.xml"/></Relationships>)";
  parts["xl/drawings/_rels/drawing1.xml.rels"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      "\r\n"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="../media/image1.emf"/></Relationships>)";
  parts["xl/drawings/drawing1.xml"] = keptDrawing({2, 4, 5, 0, 1});
  parts["xl/media/image1.emf"] = std::string("\x01\x00\x00\x00kept metafile bytes", 23);
  std::string& types = parts["[Content_Types].xml"];
  types.replace(types.find("</Types>"), 8,
                R"(<Default Extension="emf" ContentType="image/x-emf"/><Override PartName="/xl/drawings/drawing1.xml" ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/></Types>)");
  return mendedPackage(parts, folder / "kept.xlsx");
}

// A text box, an EMF picture and a rectangle move with their rows: every object of the drawing
// part is the source's, byte for byte, but for its anchor's rows; the picture's bytes are kept; the sum
// below follows. (These used to be refused as unsupported drawings.)
TEST(StructureMendedRefusals, TextBoxesMoveWithTheirRows) {
  savetest::ScratchFolder folder;
  const fs::path source = keptDrawingSource(folder.path());
  const struct {
    const char* name;
    const char* command;
    Selection area;
    std::array<int, 5> rows;
    const char* sum;
  } edits[] = {
      {"insert rows 2 and 3", "insertRows:", Selection{{1, 0}, {2, 0}}, {4, 6, 7, 0, 3}, "=SUM(A1:A10)"},
      {"insert row 7", "insertRows:", Selection{{6, 0}, {6, 0}}, {2, 4, 5, 0, 1}, "=SUM(A1:A9)"},
      {"delete rows 3 to 5", "deleteRows:", Selection{{2, 0}, {4, 0}}, {2, 2, 2, 0, 1}, "=SUM(A1:A5)"},
      {"delete row 1", "deleteRows:", Selection{{0, 0}, {0, 0}}, {1, 3, 4, 0, 0}, "=SUM(A1:A7)"},
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    const fs::path saved = folder.path() / (std::string(edit.name) + ".xlsx");
    ASSERT_EQ(mendedCommand(source, edit.command, edit.area, saved, mendedAnswers(edit.command)), "");
    const savetest::Parts before = savetest::readPackage(source);
    const savetest::Parts after = savetest::readPackage(saved);
    // Every object as read but its anchor rows (the root's declarations are the writer's).
    const auto objects = [](const std::string& part) { return part.substr(part.find("<xdr:twoCellAnchor>")); };
    EXPECT_EQ(objects(after.at("xl/drawings/drawing1.xml")), objects(keptDrawing(edit.rows)));
    EXPECT_EQ(after.at("xl/media/image1.emf"), before.at("xl/media/image1.emf"));
    EXPECT_EQ(after.at("xl/drawings/_rels/drawing1.xml.rels"), before.at("xl/drawings/_rels/drawing1.xml.rels"));
    const Workbook back = mendedOpened(saved);
    ASSERT_FALSE(back.sheets.empty());
    EXPECT_EQ(back.sheets[0].drawingUnmodeledCount.value_or(0), 2);
    std::string sum;
    for (const auto& [at, formula] : mendedFormulas(back.sheets[0])) sum = formula;
    EXPECT_EQ(sum, edit.sum);
  }
}

// A shape whose text reads a cell, or whose hyperlink goes to one, is refused by name when the
// edit would move that cell, and moves when the cell stays where it is.
TEST(StructureMendedRefusals, LinkedShapesAreRefusedOnlyWhenTheirCellsMove) {
  savetest::ScratchFolder folder;
  fs::path source = keptDrawingSource(folder.path());
  savetest::Parts parts = savetest::readPackage(source);
  std::string& drawing = parts["xl/drawings/drawing1.xml"];
  drawing.replace(drawing.find(R"(textlink="")"), 11, R"(textlink="$A$3")");
  source = mendedPackage(parts, folder.path() / "linked.xlsx");
  const fs::path saved = folder.path() / "saved.xlsx";
  EXPECT_EQ(mendedCommand(source, "insertRows:", Selection{{1, 0}, {1, 0}}, saved),
            structure_messages::linkedDrawingObject("TextBox 1"));
  EXPECT_EQ(mendedCommand(source, "insertRows:", Selection{{5, 0}, {5, 0}}, saved), "");
  EXPECT_EQ(savetest::readPackage(saved).at("xl/drawings/drawing1.xml").find("textlink=\"$A$3\"") != std::string::npos,
            true);
}

}  // namespace
}  // namespace tarnell

namespace tarnell {
namespace {

// The formula texts of a chart part, in order, and the part with them taken out.
std::pair<std::vector<std::string>, std::string> chartFormulaTexts(const std::string& part) {
  std::vector<std::string> texts;
  std::string rest;
  std::size_t at = 0;
  while (true) {
    const std::size_t open = part.find("<c:f>", at);
    if (open == std::string::npos) break;
    const std::size_t close = part.find("</c:f>", open);
    texts.push_back(part.substr(open + 5, close - open - 5));
    rest += part.substr(at, open + 5 - at);
    at = close;
  }
  rest += part.substr(at);
  return {texts, rest};
}

// A chart sheet's chart and a chart kept read-only (a 3D chart) read the edited sheet: Insert
// Rows rewrites their formulas as it rewrites the cells' and the save puts them into the chart
// parts, every other byte of the parts and of the chart sheet as read. (Both used to be
// refused.)
TARNELL_HEAVY_TEST(StructureMendedRefusals, KeptChartsFollowInsertedRows) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  savetest::ScratchFolder folder;
  const struct {
    const char* file;
    std::size_t sheet;
    Selection area;
    const char* chartPart;
    std::vector<std::string> formulas;  // the first ones after the edit
    const char* keptPart;
  } cases[] = {
      {"chart_sheet.xlsx", 0, Selection{{1, 0}, {2, 0}}, "xl/charts/chart1.xml",
       {"Sheet1!$A$1", "Sheet1!$B$1:$E$1", "Sheet1!$A$4", "Sheet1!$B$4:$E$4"}, "xl/chartsheets/sheet1.xml"},
      {"45544.xlsx", 2, Selection{{2, 0}, {2, 0}}, "xl/charts/chart1.xml",
       {"'Top Six Functions'!$A$9:$A$15", "'Top Six Functions'!$B$9:$B$15"}, "xl/charts/chart2.xml"},
  };
  for (const auto& edit : cases) {
    SCOPED_TRACE(edit.file);
    const fs::path source = fs::path(TARNELL_CORPUS_DIR) / edit.file;
    const fs::path saved = folder.path() / edit.file;
    ASSERT_EQ(mendedCommand(source, "insertRows:", edit.area, saved, nlohmann::json::object(), edit.sheet), "");
    const savetest::Parts before = savetest::readPackage(source);
    const savetest::Parts after = savetest::readPackage(saved);
    const auto [sourceTexts, sourceRest] = chartFormulaTexts(before.at(edit.chartPart));
    const auto [savedTexts, savedRest] = chartFormulaTexts(after.at(edit.chartPart));
    EXPECT_EQ(savedRest, sourceRest);
    ASSERT_EQ(savedTexts.size(), sourceTexts.size());
    EXPECT_EQ(std::vector<std::string>(savedTexts.begin(), savedTexts.begin() + edit.formulas.size()), edit.formulas);
    EXPECT_EQ(after.at(edit.keptPart), before.at(edit.keptPart));
    // Read back, the kept chart lists the moved formulas.
    const Workbook back = mendedOpened(saved);
    bool listed = false;
    for (const Sheet& sheet : back.sheets)
      if (sheet.keptChartFormulas)
        for (const KeptChartFormulas& kept : *sheet.keptChartFormulas)
          if (kept.json().value("part", "") == edit.chartPart)
            listed = kept.json()["formulas"][0].get<std::string>() == edit.formulas[0];
    EXPECT_TRUE(listed);
  }
}

}  // namespace
}  // namespace tarnell

namespace tarnell {
namespace {

// An embedded object's three anchors, each as its part writes it: `at` holds the from and to
// columns and rows (column, row, column, row, as the parts store them).
struct EmbeddedAnchors {
  std::string worksheet;  // the worksheet's objects element
  std::string drawing;    // the drawing's wrapped shape
  std::string legacy;     // the legacy drawing's shape
};

EmbeddedAnchors embeddedAnchors(const std::array<int, 4>& at) {
  const auto marker = [](const char* prefix, const char* name, int column, long offset, int row, long rowOffset) {
    return std::string("<") + prefix + name + "><xdr:col>" + std::to_string(column) + "</xdr:col><xdr:colOff>" +
           std::to_string(offset) + "</xdr:colOff><xdr:row>" + std::to_string(row) + "</xdr:row><xdr:rowOff>" +
           std::to_string(rowOffset) + "</xdr:rowOff></" + prefix + name + ">";
  };
  EmbeddedAnchors out;
  out.worksheet =
      R"(<oleObjects><mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"><mc:Choice Requires="x14"><oleObject progId="Package" dvAspect="DVASPECT_ICON" shapeId="1025" r:id="rId3"><objectPr defaultSize="0" r:id="rId4"><anchor moveWithCells="1">)" +
      marker("", "from", at[0], 0, at[1], 0) + marker("", "to", at[2], 914400, at[3], 685800) +
      R"(</anchor></objectPr></oleObject></mc:Choice><mc:Fallback><oleObject progId="Package" dvAspect="DVASPECT_ICON" shapeId="1025" r:id="rId3"/></mc:Fallback></mc:AlternateContent></oleObjects>)";
  out.drawing =
      R"(<mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"><mc:Choice xmlns:a14="http://schemas.microsoft.com/office/drawing/2010/main" Requires="a14"><xdr:twoCellAnchor editAs="oneCell">)" +
      marker("xdr:", "from", at[0], 0, at[1], 0) + marker("xdr:", "to", at[2], 914400, at[3], 685800) +
      R"(<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="1025" name="Object 1" hidden="1"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr></xdr:sp><xdr:clientData/></xdr:twoCellAnchor></mc:Choice><mc:Fallback/></mc:AlternateContent>)";
  out.legacy = std::string(R"(<v:shape id="_x0000_s1025" type="#_x0000_t75" style='position:absolute;
  margin-left:96pt;margin-top:30pt;width:1in;height:54pt;z-index:1'>
  <v:imagedata o:relid="rId1" o:title=""/>
  <x:ClientData ObjectType="Pict">
   <x:SizeWithCells/>
   <x:Anchor>
    )") + std::to_string(at[0]) + ", 0, " + std::to_string(at[1]) + ", 0, " + std::to_string(at[2]) + ", 96, " +
               std::to_string(at[3]) + R"(, 72</x:Anchor>
   <x:CF>Pict</x:CF>
  </x:ClientData>
 </v:shape>)";
  return out;
}

std::string embeddedLegacyDrawing(const std::array<int, 4>& at) {
  return R"(<xml xmlns:v="urn:schemas-microsoft-com:vml"
 xmlns:o="urn:schemas-microsoft-com:office:office"
 xmlns:x="urn:schemas-microsoft-com:office:excel">
 <o:shapelayout v:ext="edit">
  <o:idmap v:ext="edit" data="1"/>
 </o:shapelayout><v:shapetype id="_x0000_t75" coordsize="21600,21600" o:spt="75"
  o:preferrelative="t" path="m@4@5l@4@11@9@11@9@5xe" filled="f" stroked="f">
  <v:stroke joinstyle="miter"/>
 </v:shapetype>)" + embeddedAnchors(at).legacy + "</xml>";
}

// A sheet with values in A1:A8, their sum in B9, and an embedded object over C4:D5 (as shown),
// anchored in the worksheet, its drawing and its legacy drawing, as a spreadsheet program
// writes one.
fs::path embeddedObjectSource(const fs::path& folder, const std::string& controls = "") {
  std::string rows;
  for (int r = 1; r <= 8; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r * 10) +
            "</v></c></row>";
  rows += R"(<row r="9"><c r="B9"><f>SUM(A1:A8)</f></c></row>)";
  savetest::Parts parts = savetest::twoSheetParts({rows, ""});
  const EmbeddedAnchors anchors = embeddedAnchors({2, 3, 3, 4});
  std::string& sheet = parts["xl/worksheets/sheet1.xml"];
  sheet.replace(sheet.find("<worksheet "), 11,
                R"(<worksheet xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" )");
  sheet.replace(sheet.find("</worksheet>"), 12,
                R"(<drawing r:id="rId1"/><legacyDrawing r:id="rId2"/>)" + anchors.worksheet + controls + "</worksheet>");
  parts["xl/worksheets/_rels/sheet1.xml.rels"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      "\r\n"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing" Target="../drawings/drawing1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing" Target="../drawings/vmlDrawing1.vml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/oleObject" Target="../embeddings/oleObject1.bin"/><Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="../media/image1.emf"/></Relationships>)";
  parts["xl/drawings/drawing1.xml"] =
      std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "\r\n" +
      R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">)" +
      anchors.drawing + "</xdr:wsDr>";
  parts["xl/drawings/vmlDrawing1.vml"] = embeddedLegacyDrawing({2, 3, 3, 4});
  parts["xl/drawings/_rels/vmlDrawing1.vml.rels"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      "\r\n"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="../media/image1.emf"/></Relationships>)";
  parts["xl/embeddings/oleObject1.bin"] = std::string("\xd0\xcf\x11\xe0 kept object bytes", 22);
  parts["xl/media/image1.emf"] = std::string("\x01\x00\x00\x00kept metafile bytes", 23);
  std::string& types = parts["[Content_Types].xml"];
  types.replace(types.find("</Types>"), 8,
                R"(<Default Extension="emf" ContentType="image/x-emf"/><Default Extension="bin" ContentType="application/vnd.openxmlformats-officedocument.oleObject"/><Default Extension="vml" ContentType="application/vnd.openxmlformats-officedocument.vmlDrawing"/><Override PartName="/xl/drawings/drawing1.xml" ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/></Types>)");
  return mendedPackage(parts, folder / "embedded.xlsx");
}

// An embedded object moves with its rows and columns: its anchors in the worksheet, in the
// drawing and in the legacy drawing follow the cells, every other byte of its parts as read,
// and the sum below follows. (These used to be refused as unsupported legacy drawings.)
TEST(StructureMendedRefusals, EmbeddedObjectsMoveWithTheirRows) {
  savetest::ScratchFolder folder;
  const fs::path source = embeddedObjectSource(folder.path());
  const struct {
    const char* name;
    const char* command;
    Selection area;
    std::array<int, 4> at;
    const char* sum;
  } edits[] = {
      {"insert rows 2 and 3", "insertRows:", Selection{{1, 0}, {2, 0}}, {2, 5, 3, 6}, "=SUM(A1:A10)"},
      {"insert row 7", "insertRows:", Selection{{6, 0}, {6, 0}}, {2, 3, 3, 4}, "=SUM(A1:A9)"},
      {"delete rows 4 and 5", "deleteRows:", Selection{{3, 0}, {4, 0}}, {2, 3, 3, 3}, "=SUM(A1:A6)"},
      {"insert column B", "insertColumns:", Selection{{0, 1}, {0, 1}}, {3, 3, 4, 4}, "=SUM(A1:A8)"},
  };
  const savetest::Parts before = savetest::readPackage(source);
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    const fs::path saved = folder.path() / (std::string(edit.name) + ".xlsx");
    ASSERT_EQ(mendedCommand(source, edit.command, edit.area, saved, mendedAnswers(edit.command)), "");
    const savetest::Parts after = savetest::readPackage(saved);
    const EmbeddedAnchors moved = embeddedAnchors(edit.at);
    EXPECT_EQ(after.at("xl/drawings/vmlDrawing1.vml"), embeddedLegacyDrawing(edit.at));
    EXPECT_NE(after.at("xl/worksheets/sheet1.xml").find(moved.worksheet), std::string::npos);
    EXPECT_NE(after.at("xl/drawings/drawing1.xml").find(moved.drawing), std::string::npos);
    for (const char* kept : {"xl/embeddings/oleObject1.bin", "xl/media/image1.emf", "xl/drawings/_rels/vmlDrawing1.vml.rels",
                             "xl/worksheets/_rels/sheet1.xml.rels"})
      EXPECT_EQ(after.at(kept), before.at(kept)) << kept;
    const Workbook back = mendedOpened(saved);
    ASSERT_FALSE(back.sheets.empty());
    std::string sum;
    for (const auto& [at, formula] : mendedFormulas(back.sheets[0])) sum = formula;
    EXPECT_EQ(sum, edit.sum);
  }
}

// A control linked to a cell the edit moves is refused by its name; a note's shape in the
// legacy drawing, which the model does not hold without its notes part, still refuses.
TEST(StructureMendedRefusals, LinkedControlsAndNoteShapesStayRefused) {
  savetest::ScratchFolder folder;
  const fs::path linked = embeddedObjectSource(
      folder.path(),
      R"(<controls><control shapeId="1026" r:id="rId9" name="Check Box 2"><controlPr defaultSize="0" linkedCell="$A$3"/></control></controls>)");
  const fs::path saved = folder.path() / "saved.xlsx";
  EXPECT_EQ(mendedCommand(linked, "insertRows:", Selection{{1, 0}, {1, 0}}, saved),
            structure_messages::linkedDrawingObject("Check Box 2"));
  EXPECT_EQ(mendedCommand(linked, "insertRows:", Selection{{5, 0}, {5, 0}}, saved), "");

  savetest::Parts parts = savetest::readPackage(embeddedObjectSource(folder.path()));
  std::string& legacy = parts["xl/drawings/vmlDrawing1.vml"];
  legacy.replace(legacy.find("ObjectType=\"Pict\""), 17, "ObjectType=\"Note\"");
  const fs::path note = mendedPackage(parts, folder.path() / "note.xlsx");
  EXPECT_EQ(mendedCommand(note, "insertRows:", Selection{{1, 0}, {1, 0}}, saved), structure_messages::kAnnotations);
}

}  // namespace
}  // namespace tarnell

namespace tarnell {
namespace {

// A chart's series title written as a word that names no cells (as a program may write
// "standard") no longer refuses every row edit: the word is kept as written and the data
// ranges move. A title that is a reference the edit cannot resolve still refuses.
TEST(StructureMendedRefusals, ChartTitleWordIsKeptThroughRowEdits) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  savetest::ScratchFolder folder;
  const struct {
    const char* title;
    std::string refusal;
  } cases[] = {
      {"standard", ""},
      {"Nowhere!$B$3", structure_messages::chartReferenceUnfollowed("Chart", "Sheet1")},
  };
  for (const auto& edit : cases) {
    SCOPED_TRACE(edit.title);
    savetest::Parts parts = savetest::readPackage(fs::path(TARNELL_CORPUS_DIR) / "60509.xlsx");
    std::string& chart = parts["xl/charts/chart1.xml"];
    const std::string written = "<c:f>Sheet1!$B$3</c:f>";
    ASSERT_NE(chart.find(written), std::string::npos);
    chart.replace(chart.find(written), written.size(), std::string("<c:f>") + edit.title + "</c:f>");
    const fs::path source = mendedPackage(parts, folder.path() / "titled.xlsx");
    const fs::path saved = folder.path() / "saved.xlsx";
    ASSERT_EQ(mendedCommand(source, "insertRows:", Selection{{0, 0}, {0, 0}}, saved), edit.refusal);
    if (!edit.refusal.empty()) continue;
    const std::string after = savetest::readPackage(saved).at("xl/charts/chart1.xml");
    EXPECT_NE(after.find("<c:f>standard</c:f>"), std::string::npos);
    EXPECT_NE(after.find("<c:f>Sheet1!$C$4:$J$4</c:f>"), std::string::npos);
  }
}

}  // namespace
}  // namespace tarnell
