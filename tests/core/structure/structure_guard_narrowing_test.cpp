// Refusals narrowed to what they protect, each on a small workbook of the pattern real files
// hold: formulas naming a sheet the workbook does not have, formulas the program cannot read, a
// chart reading its series through names of the workbook, and a copy of a sheet whose
// conditional rules the model does not hold. Each edit runs through its registered command as
// the window commits it and is saved; LibreOffice reads the saved file to the same values.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../package-writer/save_fixture.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"
#include "structure/StructureGuards.h"

#include "heavy_test.h"
#include "structure_mended_support.h"

namespace tarnell {
namespace {

namespace msg = structure_messages;

const nlohmann::json kNarrowingDelete = {{"button", "Delete Sheet"}};
nlohmann::json narrowingRename(const std::string& name) { return {{"button", "Rename"}, {"Name", name}}; }

void narrowingReplace(std::string& text, const std::string& what, const std::string& with) {
  const std::size_t at = text.find(what);
  ASSERT_NE(at, std::string::npos) << what << " in " << text;
  text.replace(at, what.size(), with);
}

// A package of the sheets named, in order, each with its sheetData rows; a name beginning with
// "~" is a hidden sheet.
savetest::Parts narrowingParts(const std::vector<std::pair<std::string, std::string>>& sheets) {
  savetest::Parts parts = savetest::twoSheetParts({sheets[0].second, sheets[1].second});
  std::string elements;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    const bool hidden = sheets[i].first.front() == '~';
    elements += "<sheet name=\"" + sheets[i].first.substr(hidden ? 1 : 0) + "\" sheetId=\"" + number + "\"" +
                (hidden ? " state=\"hidden\"" : "") + " r:id=\"rIdSheet" + number + "\"/>";
    if (i < 2) {
      narrowingReplace(parts["xl/_rels/workbook.xml.rels"], "Id=\"rId" + number + "\"", "Id=\"rIdSheet" + number + "\"");
      continue;
    }
    parts["xl/worksheets/sheet" + number + ".xml"] =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
        sheets[i].second + "</sheetData></worksheet>";
    narrowingReplace(parts["[Content_Types].xml"], "</Types>",
                     "<Override PartName=\"/xl/worksheets/sheet" + number +
                         ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>");
    narrowingReplace(parts["xl/_rels/workbook.xml.rels"], "</Relationships>",
                     "<Relationship Id=\"rIdSheet" + number +
                         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                         "Target=\"worksheets/sheet" + number + ".xml\"/></Relationships>");
  }
  narrowingReplace(parts["xl/workbook.xml"],
                   R"(<sheet name="Sheet1" sheetId="1" r:id="rId1"/><sheet name="Sheet2" sheetId="2" r:id="rId2"/>)",
                   elements);
  // The calculation chain names cells of the first sheet that these workbooks do not all have.
  parts.erase("xl/calcChain.xml");
  narrowingReplace(parts["[Content_Types].xml"],
                   R"(<Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/>)",
                   "");
  narrowingReplace(parts["xl/_rels/workbook.xml.rels"],
                   R"(<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain" Target="calcChain.xml"/>)",
                   "");
  return parts;
}

// The values of the formulas of the sheets named, as this engine calculates them.
std::map<std::string, std::string> narrowingValuesOf(const Workbook& book, const std::vector<std::string>& sheets) {
  std::map<std::string, std::string> kept;
  for (const auto& [cell, value] : mendedValues(book))
    for (const std::string& sheet : sheets)
      if (cell.starts_with(sheet + "!")) kept[cell] = value;
  return kept;
}

// One edit of a table of edits: its command and answers, the sheet it runs on (by place), the
// refusal it meets ("" when it runs) and, for one that runs, each formula expected after it
// ("Sheet!A1" to its text).
struct NarrowingEdit {
  const char* name;
  const char* command;
  nlohmann::json args;
  std::size_t sheet;
  std::string refusal;
  std::map<std::string, std::string> formulas;
};

// Runs each edit on `source`; a refused one saves nothing, one that runs is saved, read back with
// the formulas expected, and read by LibreOffice, whose reading of `compared` sheets must
// calculate as ours. Gives the files saved, by edit name.
std::map<std::string, fs::path> narrowingRun(const fs::path& source, const std::vector<NarrowingEdit>& edits,
                                             const std::vector<std::string>& compared, const fs::path& folder) {
  std::map<std::string, fs::path> saved;
  savetest::LibreOfficeChecks libreOffice;
  for (const NarrowingEdit& edit : edits) {
    SCOPED_TRACE(edit.name);
    const fs::path out = folder / (std::string(edit.name) + ".xlsx");
    EXPECT_EQ(mendedCommand(source, edit.command, Selection{}, out, edit.args, edit.sheet), edit.refusal);
    if (!edit.refusal.empty()) {
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    const Workbook back = mendedOpened(out);
    std::map<std::string, std::string> formulas;
    for (const Sheet& sheet : back.sheets)
      for (const auto& [at, formula] : mendedFormulas(sheet)) formulas[sheet.name + "!" + at] = formula;
    EXPECT_EQ(formulas, edit.formulas);
    saved[edit.name] = out;
    std::vector<std::string> sheets = compared;
    if (sheets.empty())
      for (const Sheet& sheet : back.sheets) sheets.push_back(sheet.name);
    libreOffice.workbook(out, edit.name, [back, sheets](const Workbook* read) {
      EXPECT_EQ(narrowingValuesOf(*read, sheets), narrowingValuesOf(back, sheets));
    });
  }
  libreOffice.run();
  return saved;
}

// Formulas typed before the sheets they name exist: 'IT Services'!N26, a run Finance:HR whose
// HR is not there, and 'Payroll 2026'!A1. They show #REF! and name no sheet an edit changes:
// every sheet edit and every row edit goes ahead, each keeps its text (a run's end that is there
// follows its sheet), and renaming a sheet to "Payroll 2026" makes the formula waiting for it
// read it.
TARNELL_HEAVY_TEST(StructureGuardNarrowing, FormulasNamingAbsentSheetsStopNoEdit) {
  savetest::ScratchFolder folder;
  const std::string waiting = R"(<row r="1"><c r="A1" t="e"><f>'IT Services'!N26</f><v>#REF!</v></c>)"
                              R"(<c r="B1" t="e"><f>SUM(Finance:HR!N2)</f><v>#REF!</v></c>)"
                              R"(<c r="C1" t="e"><f>'Payroll 2026'!A1</f><v>#REF!</v></c>)"
                              R"(<c r="D1"><f>Finance!N2*2</f><v>8</v></c></row>)";
  const fs::path source = mendedPackage(
      narrowingParts({{"Summary", waiting}, {"Finance", R"(<row r="2"><c r="N2"><v>4</v></c></row>)"},
                      {"Other", R"(<row r="1"><c r="A1"><v>7</v></c></row>)"}}),
      folder.path() / "absent sheets.xlsx");
  const std::map<std::string, std::string> asTyped = {{"Summary!A1", "='IT Services'!N26"},
                                                      {"Summary!B1", "=SUM(Finance:HR!N2)"},
                                                      {"Summary!C1", "='Payroll 2026'!A1"},
                                                      {"Summary!D1", "=Finance!N2*2"}};
  auto with = [&](std::map<std::string, std::string> changes) {
    std::map<std::string, std::string> formulas = asTyped;
    for (const auto& [cell, formula] : changes) {
      if (formula.empty()) formulas.erase(cell);
      else formulas[cell] = formula;
    }
    return formulas;
  };
  const std::map<std::string, fs::path> saved = narrowingRun(
      source,
      {{"rename to the name a formula waits for", "renameSheet:", narrowingRename("Payroll 2026"), 2, "", asTyped},
       {"rename the end of the run", "renameSheet:", narrowingRename("Fin"), 1, "",
        with({{"Summary!B1", "=SUM(Fin:HR!N2)"}, {"Summary!D1", "=Fin!N2*2"}})},
       {"delete the end of the run", "deleteSheet:", kNarrowingDelete, 1, "",
        with({{"Summary!B1", "=SUM(#REF!)"}, {"Summary!D1", "=#REF!*2"}})},
       {"insert a row above the formulas", "insertRows:", nlohmann::json::object(), 0, "",
        {{"Summary!A2", "='IT Services'!N26"},
         {"Summary!B2", "=SUM(Finance:HR!N2)"},
         {"Summary!C2", "='Payroll 2026'!A1"},
         {"Summary!D2", "=Finance!N2*2"}}},
       {"duplicate the sheet of the formulas", "duplicateSheet:", nlohmann::json::object(), 0, "",
        with({{"Summary (1)!A1", "='IT Services'!N26"},
              {"Summary (1)!B1", "=SUM(Finance:HR!N2)"},
              {"Summary (1)!C1", "='Payroll 2026'!A1"},
              {"Summary (1)!D1", "=Finance!N2*2"}})}},
      {}, folder.path());
  // The formula that waited for "Payroll 2026" reads it once a sheet has that name.
  const auto named = saved.find("rename to the name a formula waits for");
  ASSERT_NE(named, saved.end());
  EXPECT_EQ(mendedValues(mendedOpened(named->second)).at("Summary!C1"), "7");
}

// Six formulas on a hidden sheet that the program cannot read (an array constant with rows of
// different lengths), one of them naming the sheet Other. They keep their text, byte for byte,
// through every edit that cannot change what they refer to; an edit of their own sheet's rows,
// or of a sheet one of them names, is refused naming every such cell.
TARNELL_HEAVY_TEST(StructureGuardNarrowing, FormulasThatCannotBeReadStopOnlyEditsThatReachThem) {
  savetest::ScratchFolder folder;
  std::string codes = R"(<row r="2"><c r="A2"><f>Other!A1+{1,2;3}</f></c></row>)";
  for (int row = 3; row <= 7; ++row)
    codes += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\"><f>SUM({1,2;3})+" +
             std::to_string(row) + "</f></c></row>";
  const savetest::Parts parts = narrowingParts({{"Data", R"(<row r="1"><c r="A1"><v>3</v></c><c r="B1"><f>A1*2</f><v>6</v></c></row>)"},
                                                {"Other", R"(<row r="1"><c r="A1"><v>1</v></c></row>)"},
                                                {"~Codes", codes}});
  const fs::path source = mendedPackage(parts, folder.path() / "unread.xlsx");
  std::map<std::string, std::string> unread;
  for (int row = 2; row <= 7; ++row)
    unread["Codes!A" + std::to_string(row)] = row == 2 ? "=Other!A1+{1,2;3}" : "=SUM({1,2;3})+" + std::to_string(row);
  auto with = [&](const std::map<std::string, std::string>& data) {
    std::map<std::string, std::string> formulas = unread;
    formulas.insert(data.begin(), data.end());
    return formulas;
  };
  const std::string namingOther =
      "Unsupported formula references in Codes!A2 prevent a safe structure change. Correct or clear that formula first.";
  const std::map<std::string, fs::path> saved = narrowingRun(
      source,
      {{"insert a row on Data", "insertRows:", nlohmann::json::object(), 0, "", with({{"Data!B2", "=A2*2"}})},
       {"rename Data", "renameSheet:", narrowingRename("Figures"), 0, "", with({{"Figures!B1", "=A1*2"}})},
       {"duplicate Data", "duplicateSheet:", nlohmann::json::object(), 0, "",
        with({{"Data!B1", "=A1*2"}, {"Data (1)!B1", "=A1*2"}})},
       {"delete Data", "deleteSheet:", kNarrowingDelete, 0, "", unread},
       {"insert a row on Other, which A2 names", "insertRows:", nlohmann::json::object(), 1, namingOther, {}},
       {"rename Other", "renameSheet:", narrowingRename("Elsewhere"), 1, namingOther, {}},
       {"insert cells on Other", "insertSelectedCells:", {{"button", "Apply"}, {"Direction", "Shift cells down"}}, 1,
        "Unsupported formula references in Codes!A2 prevent moving these cells safely. Correct or clear that formula "
        "first.",
        {}},
       {"insert a row on their own sheet", "insertRows:", nlohmann::json::object(), 2,
        "Unsupported formula references in Codes!A2, Codes!A3, Codes!A4, Codes!A5, Codes!A6 and 1 more prevent a safe "
        "structure change. Correct or clear those formulas first.",
        {}}},
      {"Data", "Figures", "Data (1)"}, folder.path());
  // Their cells are written as the file held them.
  const auto inserted = saved.find("insert a row on Data");
  ASSERT_NE(inserted, saved.end());
  EXPECT_EQ(savetest::sheetDataBytes(savetest::readPackage(inserted->second).at("xl/worksheets/sheet3.xml")),
            savetest::sheetDataBytes(parts.at("xl/worksheets/sheet3.xml")));
}

// A column chart whose categories and values are the workbook's names of a table's columns,
// written "[0]!Months" and "[0]!Sales" as charts write the workbook's own names: the names'
// definitions follow an edit, and the chart keeps naming them. Rows inserted in the table and
// the sheet renamed go ahead; the chart's title cell follows, and LibreOffice reads the saved
// file to the same values.
TARNELL_HEAVY_TEST(StructureGuardNarrowing, ChartSeriesReadThroughWorkbookNamesFollowEdits) {
  savetest::ScratchFolder folder;
  savetest::Parts parts = savetest::readPackage(fs::path(TARNELL_FIXTURES_DIR) / "followed-chart-names.xlsx");
  std::string& chart = parts.at("xl/charts/chart1.xml");
  narrowingReplace(chart, R"(<c:view3D><c:rotX val="15"/><c:rotY val="20"/><c:rAngAx val="1"/></c:view3D>)", "");
  narrowingReplace(chart, "<c:bar3DChart>", "<c:barChart>");
  narrowingReplace(chart, "</c:bar3DChart>", "</c:barChart>");
  narrowingReplace(chart, R"(<c:shape val="box"/>)", "");
  narrowingReplace(chart, R"(<c:axId val="0"/>)", "");
  narrowingReplace(chart, "<c:f>Data!Sales</c:f>", "<c:f>[0]!Sales</c:f>");
  const fs::path source = mendedPackage(parts, folder.path() / "chart names.xlsx");
  const std::string sum = "=SUM(A11:A19)";
  const std::map<std::string, fs::path> saved = narrowingRun(
      source,
      {{"insert rows", "insertRows:", nlohmann::json::object(), 0, "", {{"Data!B21", "=SUM(A12:A20)"}}},
       {"rename the sheet", "renameSheet:", narrowingRename("Sales Data"), 0, "", {{"Sales Data!B20", sum}}}},
      {}, folder.path());
  const std::map<std::string, std::vector<std::string>> series = {
      {"insert rows", {"Data!$D$2", "[0]!Months", "[0]!Sales"}},
      {"rename the sheet", {"'Sales Data'!$D$1", "[0]!Months", "[0]!Sales"}},
  };
  for (const auto& [edit, expected] : series) {
    SCOPED_TRACE(edit);
    ASSERT_TRUE(saved.count(edit));
    const XmlDocument written = savetest::parse(savetest::readPackage(saved.at(edit)).at("xl/charts/chart1.xml"));
    std::vector<std::string> formulas;
    for (const pugi::xml_node& f : descendantElements(written.root(), "f")) formulas.push_back(f.child_value());
    EXPECT_EQ(formulas, expected);
  }
}

// A "yesterday" rule and a contains-text rule, which a copy of their sheet carries as the sheet's
// part holds them: the copy goes ahead with both, exactly, beside the sheet's own. A rule whose
// formula names the sheet would go on reading it from the copy, and is refused by name.
TARNELL_HEAVY_TEST(StructureGuardNarrowing, ACopyCarriesConditionalRulesTheModelDoesNotHold) {
  savetest::ScratchFolder folder;
  const std::string rules =
      R"(<conditionalFormatting sqref="A1:A2"><cfRule type="timePeriod" dxfId="0" priority="1" timePeriod="yesterday">)"
      R"(<formula>FLOOR(A1,1)=TODAY()-1</formula></cfRule></conditionalFormatting>)"
      R"(<conditionalFormatting sqref="B1:B2"><cfRule type="containsText" dxfId="0" priority="2" operator="containsText" )"
      R"(text="apple"><formula>NOT(ISERROR(SEARCH("apple",B1)))</formula></cfRule></conditionalFormatting>)";
  const auto book = [&](const std::string& held) {
    savetest::Parts parts = narrowingParts(
        {{"Dates", R"(<row r="1"><c r="A1"><v>45000</v></c><c r="B1" t="inlineStr"><is><t>apple pie</t></is></c>)"
                   R"(<c r="C1"><f>A1+1</f><v>45001</v></c></row><row r="2"><c r="A2"><v>45001</v></c>)"
                   R"(<c r="B2" t="inlineStr"><is><t>pear</t></is></c></row>)"},
         {"Other", R"(<row r="1"><c r="A1"><v>1</v></c></row>)"}});
    narrowingReplace(parts["xl/worksheets/sheet1.xml"], "<pageMargins", held + "<pageMargins");
    narrowingReplace(parts["xl/styles.xml"], "</styleSheet>", R"(<dxfs count="1"><dxf><font><b/></font></dxf></dxfs></styleSheet>)");
    return parts;
  };
  const fs::path source = mendedPackage(book(rules), folder.path() / "rules.xlsx");
  const std::map<std::string, fs::path> saved = narrowingRun(
      source,
      {{"duplicate", "duplicateSheet:", nlohmann::json::object(), 0, "", {{"Dates!C1", "=A1+1"}, {"Dates (1)!C1", "=A1+1"}}}},
      {}, folder.path());
  ASSERT_TRUE(saved.count("duplicate"));
  const savetest::Parts written = savetest::readPackage(saved.at("duplicate"));
  std::vector<std::string> copyRules;
  for (const auto& [name, text] : written)
    if (name.starts_with("xl/worksheets/sheet") && name != "xl/worksheets/sheet1.xml" &&
        name != "xl/worksheets/sheet2.xml") {
      const XmlDocument copy = savetest::parse(text);
      for (const pugi::xml_node& rule : descendantElements(copy.root(), "cfRule"))
        copyRules.push_back(std::string(rule.attribute("type").value()) + " " +
                            descendantElements(rule, "formula").front().child_value());
    }
  EXPECT_EQ(copyRules, (std::vector<std::string>{"timePeriod FLOOR(A1,1)=TODAY()-1",
                                                 "containsText NOT(ISERROR(SEARCH(\"apple\",B1)))"}));
  std::string naming = rules;
  narrowingReplace(naming, "FLOOR(A1,1)", "FLOOR(Dates!A1,1)");
  const fs::path namingSource = mendedPackage(book(naming), folder.path() / "naming.xlsx");
  EXPECT_EQ(mendedCommand(namingSource, "duplicateSheet:", Selection{}, folder.path() / "naming copy.xlsx"),
            msg::copyKeepsReadingSource("A conditional format on Dates", "Dates"));
}

}  // namespace
}  // namespace tarnell
