// Formulas other programs wrote, through the registered structure commands and a save: names
// holding backslashes on a hidden sheet, a run of sheets written with one end quoted, and a
// call of a function this program does not have with the result its file cached. An edit that
// changes nothing such a formula refers to leaves its text and cached result as they were; one
// that does rewrites its reference, in the form with one pair of quotes for a run, and keeps the
// function's name as written. LibreOffice opens each saved file with the same values.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../package-writer/save_fixture.h"
#include "commands/CommandRegistry.h"
#include "common/number_text.h"
#include "heavy_test.h"
#include "structure_mended_support.h"

namespace tarnell {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFormulaTextsBackslashName = R"(HSI\10_1\1460_1\1470_1___val)";
constexpr const char* kFormulaTextsIf =
    R"(=IF(HSI\10_1\1460_1\1470_1___val<>"",HSI\10_1\1460_1\1470_1___val,""))";
constexpr const char* kFormulaTextsRun = "=SUM(Finance:'HR''s Team'!B3)";
constexpr const char* kFormulaTextsPivot = "=GETPIVOTDATA(\"Amount\",Finance!$B$3)";

void formulaTextsReplace(std::string& text, const std::string& what, const std::string& with) {
  const std::size_t at = text.find(what);
  ASSERT_NE(at, std::string::npos) << what;
  text.replace(at, what.size(), with);
}

// "Finance" (2 in B3), "HR's Team" (5 in B3, the run's sum in A1, GETPIVOTDATA with its cached
// 3 in A2) and the hidden "Notes", whose two formulas read names holding backslashes.
fs::path formulaTextsPackage(const fs::path& folder) {
  const std::string finance = R"(<row r="3"><c r="B3"><v>2</v></c></row>)";
  const std::string team =
      R"(<row r="1"><c r="A1"><f>SUM(Finance:'HR''s Team'!B3)</f><v>7</v></c></row>)"
      R"(<row r="2"><c r="A2"><f>GETPIVOTDATA("Amount",Finance!$B$3)</f><v>3</v></c></row>)"
      R"(<row r="3"><c r="B3"><v>5</v></c></row>)";
  savetest::Parts parts = savetest::twoSheetParts({finance, team});
  parts["xl/worksheets/sheet3.xml"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      "\r\n"
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
      R"(<row r="1"><c r="A1"><f>IF(HSI\10_1\1460_1\1470_1___val&lt;&gt;"",HSI\10_1\1460_1\1470_1___val,"")</f><v>2</v></c></row>)"
      R"(<row r="2"><c r="A2"><f>\PDOC\10_1\110___val*2</f><v>10</v></c></row>)"
      R"(</sheetData></worksheet>)";
  std::string& workbook = parts["xl/workbook.xml"];
  formulaTextsReplace(workbook, R"(<sheet name="Sheet1")", R"(<sheet name="Finance")");
  formulaTextsReplace(workbook, R"(<sheet name="Sheet2")", R"(<sheet name="HR&apos;s Team")");
  formulaTextsReplace(workbook, "</sheets>",
                      R"(<sheet name="Notes" sheetId="3" state="hidden" r:id="rId5"/></sheets><definedNames>)"
                      R"(<definedName name="HSI\10_1\1460_1\1470_1___val">Finance!$B$3</definedName>)"
                      R"(<definedName name="\PDOC\10_1\110___val">'HR''s Team'!$B$3</definedName>)"
                      R"(</definedNames>)");
  formulaTextsReplace(parts["xl/_rels/workbook.xml.rels"], "</Relationships>",
                      R"(<Relationship Id="rId5" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet3.xml"/></Relationships>)");
  formulaTextsReplace(parts["[Content_Types].xml"], "</Types>",
                      R"(<Override PartName="/xl/worksheets/sheet3.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>)");
  return mendedPackage(parts, folder / "formula-texts.xlsx");
}

// Each formula cell of a workbook, "Sheet!A1", with its text and the result cached for it (a
// number as its shortest text, however the file spelt it).
std::map<std::string, std::pair<std::string, std::string>> formulaTextsCells(const Workbook& book) {
  std::map<std::string, std::pair<std::string, std::string>> cells;
  for (const Sheet& sheet : book.sheets)
    for (const auto& [at, cell] : sheet.cells) {
      if (cell.input.empty() || cell.input.front() != '=') continue;
      std::string cached = cell.cachedValue ? std::string(*cell.cachedValue) : "";
      if (const std::optional<double> number = number_text::parse_decimal(cached)) cached = number_text::shortest(*number);
      cells[sheet.name + "!" + cellKey(at)] = {cell.input, cached};
    }
  return cells;
}

TARNELL_HEAVY_TEST(StructureFormulaTexts, EditsKeepWhatTheyDoNotChangeAndLibreOfficeReadsTheSaves) {
  savetest::ScratchFolder folder;
  const fs::path source = formulaTextsPackage(folder.path());
  // As opened, the run and the names calculate; GETPIVOTDATA, no function of this engine, keeps
  // the result its file cached.
  const std::map<std::string, std::string> opened = mendedValues(mendedOpened(source));
  EXPECT_EQ(opened, (std::map<std::string, std::string>{{"HR's Team!A1", "7"},
                                                        {"HR's Team!A2", "3"},
                                                        {"Notes!A1", "2"},
                                                        {"Notes!A2", "10"}}));
  const std::string pivotMoved = "=GETPIVOTDATA(\"Amount\",Finance!$B$4)";
  const std::string pivotRenamed = "=GETPIVOTDATA(\"Amount\",'Money Box'!$B$3)";
  const struct {
    const char* name;
    const char* command;
    std::size_t sheet;
    Selection area;
    nlohmann::json args;
    std::map<std::string, std::pair<std::string, std::string>> cells;  // by their names after the edit
    std::map<std::string, std::string> names;
  } edits[] = {
      {"rename the hidden sheet", "renameSheet:", 2, Selection{{0, 0}, {0, 0}},
       nlohmann::json{{"button", "Rename"}, {"Name", "Kept Notes"}},
       {{"HR's Team!A1", {kFormulaTextsRun, "7"}},
        {"HR's Team!A2", {kFormulaTextsPivot, "3"}},
        {"Kept Notes!A1", {kFormulaTextsIf, "2"}},
        {"Kept Notes!A2", {R"(=\PDOC\10_1\110___val*2)", "10"}}},
       {{kFormulaTextsBackslashName, "Finance!$B$3"}, {R"(\PDOC\10_1\110___val)", "'HR''s Team'!$B$3"}}},
      {"rename an end of the run", "renameSheet:", 0, Selection{{0, 0}, {0, 0}},
       nlohmann::json{{"button", "Rename"}, {"Name", "Money Box"}},
       {{"HR's Team!A1", {"=SUM('Money Box:HR''s Team'!B3)", "7"}},
        {"HR's Team!A2", {pivotRenamed, "3"}},
        {"Notes!A1", {kFormulaTextsIf, "2"}},
        {"Notes!A2", {R"(=\PDOC\10_1\110___val*2)", "10"}}},
       {{kFormulaTextsBackslashName, "'Money Box'!$B$3"}, {R"(\PDOC\10_1\110___val)", "'HR''s Team'!$B$3"}}},
      // A run of sheets names the same cells whatever one of its sheets is edited, as in
      // LibreOffice: Finance's 2 now stands in B4.
      {"insert a row on Finance", "insertRows:", 0, Selection{{0, 0}, {0, 0}}, mendedAnswers("insertRows:"),
       {{"HR's Team!A1", {kFormulaTextsRun, "5"}},
        {"HR's Team!A2", {pivotMoved, "3"}},
        {"Notes!A1", {kFormulaTextsIf, "2"}},
        {"Notes!A2", {R"(=\PDOC\10_1\110___val*2)", "10"}}},
       {{kFormulaTextsBackslashName, "Finance!$B$4"}, {R"(\PDOC\10_1\110___val)", "'HR''s Team'!$B$3"}}},
      {"insert a row on the hidden sheet", "insertRows:", 2, Selection{{0, 0}, {0, 0}}, mendedAnswers("insertRows:"),
       {{"HR's Team!A1", {kFormulaTextsRun, "7"}},
        {"HR's Team!A2", {kFormulaTextsPivot, "3"}},
        {"Notes!A2", {kFormulaTextsIf, "2"}},
        {"Notes!A3", {R"(=\PDOC\10_1\110___val*2)", "10"}}},
       {{kFormulaTextsBackslashName, "Finance!$B$3"}, {R"(\PDOC\10_1\110___val)", "'HR''s Team'!$B$3"}}},
  };
  std::vector<fs::path> saved;
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    saved.push_back(folder.path() / (std::string(edit.name) + ".xlsx"));
    ASSERT_EQ(mendedCommand(source, edit.command, edit.area, saved.back(), edit.args, edit.sheet), "");
    const Workbook back = mendedOpened(saved.back());
    EXPECT_EQ(formulaTextsCells(back), edit.cells);
    std::map<std::string, std::string> names;
    if (back.names)
      for (const DefinedName& name : *back.names) names[name.name] = name.formula;
    EXPECT_EQ(names, edit.names);
  }
  // LibreOffice opens every save with the values in it. (It reads no name holding a backslash,
  // so the hidden sheet's two formulas are its errors there whatever the file holds.)
  const std::vector<std::optional<Workbook>> read = savetest::libreOfficeWorkbooks(saved);
  for (std::size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(edits[i].name);
    if (!read[i]) continue;
    const auto plainNames = [&](const std::map<std::string, std::pair<std::string, std::string>>& cells) {
      std::map<std::string, std::string> values;
      for (const auto& [at, cell] : cells) {
        const auto ours = edits[i].cells.find(at);
        if (ours == edits[i].cells.end() || ours->second.first.find('\\') == std::string::npos) values[at] = cell.second;
      }
      return values;
    };
    EXPECT_EQ(plainNames(formulaTextsCells(*read[i])), plainNames(edits[i].cells));
  }
}

}  // namespace
}  // namespace tarnell
