// Tables saved through workbook-probe: each edit of a real workbook's table is written into its
// table part, the save reopens with the change, and every part the edit does not concern keeps
// its bytes. Damaged tables open, are refused by the commands and are saved as read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../support/corpus_folder.h"
#include "../support/libreoffice_recalculated.h"
#include "calculation/TableExpansion.h"
#include "model/Sheet.h"
#include "package-writer/SavePipeline.h"
#include "model/TableShape.h"
#include "model/ValueText.h"
#include "calculation/CalculationRequest.h"
#include "package-reader/ExcelImport.h"
#include "package/ExcelArchive.h"
#include "probe_package_folder.h"
#include "probe_runner.h"
#include "tables/RecordFilterRules.h"
#include "tables/TableLayout.h"
#include "heavy_test.h"
#include "parallel_work.h"
#include "libreoffice_heap.h"

namespace {

using ProbeTables = ProbePackageFolder;

const std::filesystem::path kTablesCorpus(TARNELL_CORPUS_DIR);

// Reads each part of a package into memory, keyed by its name. A package that does not open gives
// an empty map and a part that cannot be read is left out, so a caller using at() for a part it
// needs gets an exception instead of an empty text.
std::map<std::string, std::string> tablesProbeParts(const std::string& path) {
  std::map<std::string, std::string> parts;
  tarnell::Outcome<tarnell::ExcelArchive> archive = tarnell::ExcelArchive::open(path);
  if (!archive) return parts;
  const std::vector<std::string> names = archive->names();
  for (const std::string& name : names) {
    tarnell::Outcome<tarnell::SharedBytes> bytes = archive->partData(name);
    // The bytes are copied into a string, so the map stays usable after the archive is gone.
    if (bytes) parts[name] = std::string(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size());
  }
  return parts;
}

// The parts of `before` that `after` changes or drops, leaving out those `allowed` names.
std::vector<std::string> tablesProbeTouched(const std::map<std::string, std::string>& before,
                                            const std::map<std::string, std::string>& after,
                                            const std::set<std::string>& allowed) {
  std::vector<std::string> touched;
  // The loop goes over the earlier parts, so a part that exists only in `after` is not reported. A
  // new table part such as xl/tables/table10.xml therefore has to be checked by its own content.
  for (const auto& [name, bytes] : before) {
    if (allowed.count(name)) continue;
    const auto found = after.find(name);
    if (found == after.end() || found->second != bytes) touched.push_back(name);
  }
  return touched;
}

// Parts any save of a changed workbook may rewrite (content types, the workbook's links, the
// calculation chain and the full-calculation flag).
std::set<std::string> tablesProbeBookkeeping(std::set<std::string> more) {
  // The set comes in by value, so the caller's own list stays as it was. The styles part is
  // allowed as well, which means that a comparison through this list says nothing about
  // xl/styles.xml.
  more.insert({"[Content_Types].xml", "xl/_rels/workbook.xml.rels", "xl/calcChain.xml", "xl/workbook.xml", "xl/styles.xml"});
  return more;
}

// A copy of a corpus workbook with one part's text replaced.
std::string tablesProbeVariant(const std::filesystem::path& folder, const std::filesystem::path& source,
                               const std::string& part, const std::string& from, const std::string& to,
                               const std::string& name) {
  // Reads the source's parts and replaces the first occurrence of `from` in one of them. An empty
  // path comes back when the text is not there or zip fails, and callers assert on that so that
  // they never test an unchanged workbook by mistake.
  std::map<std::string, std::string> parts = tablesProbeParts(source.string());
  std::string text = parts.at(part);
  const std::size_t at = text.find(from);
  if (at == std::string::npos) return {};
  text.replace(at, from.size(), to);
  // The changed part is written under its package path in a folder of its own, since zip names an
  // entry by the relative path it is given. A folder for each name keeps several variants apart.
  const std::filesystem::path tree = folder / (name + "-tree");
  std::filesystem::create_directories((tree / part).parent_path());
  // The stream is a temporary and closes at the end of this statement, so the text is completely
  // written before zip reads the file.
  std::ofstream(tree / part, std::ios::binary) << text;
  const std::filesystem::path copy = folder / name;
  std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
  // Run from inside the tree, zip replaces the entry of that name in the copy and keeps the other
  // entries.
  const std::string command = "cd '" + tree.string() + "' && zip -q '" + copy.string() + "' '" + part + "'";
  if (std::system(command.c_str()) != 0) return {};
  return copy.string();
}

// The pointer leads into the given workbook, so the workbook must outlive it. Null means that no
// sheet has the name.
const tarnell::Sheet* tablesProbeSheet(const tarnell::Workbook& book, const std::string& name) {
  for (const tarnell::Sheet& sheet : book.sheets)
    if (sheet.name == name) return &sheet;
  return nullptr;
}

// Searches all sheets, passing over those without tables, and gives null when no table has the
// name. As with the sheet above, the result points into the workbook.
const tarnell::SpreadsheetTable* tablesProbeTable(const tarnell::Workbook& book, const std::string& name) {
  for (const tarnell::Sheet& sheet : book.sheets)
    if (sheet.tables)
      for (const tarnell::SpreadsheetTable& table : *sheet.tables)
        if (table.name == name) return &table;
  return nullptr;
}

TARNELL_HEAVY_TEST_F(ProbeTables, EditsOfConditionalFormattingSamplesReachTheirTableParts) {
  TARNELL_SKIP_WITHOUT_CORPUS(kTablesCorpus);
  const std::string in = (kTablesCorpus / "ConditionalFormattingSamples.xlsx").string();
  const std::map<std::string, std::string> before = tablesProbeParts(in);
  // Sheet 11 reads table columns in its formulas: a changed table recalculates them.
  const std::string reading = "xl/worksheets/sheet11.xml";
  struct Case {
    std::string what;
    std::vector<std::string> arguments;
    // Parts this edit may change besides the bookkeeping ones. Being listed is a permission and
    // not a demand: a listed part that stays the same passes too.
    std::set<std::string> changed;
    std::vector<std::string> partHas;  // texts the edited (or new) table part holds
    std::string part;
  };
  // The texts looked for cover both what the edit adds and what it must not lose. The first case
  // wants the new filter on column 3 beside the old limit of 1000 and the sort state. In the
  // totals case the table's range A3:B12 includes the totals row, while its filter range A3:B11
  // stops one row earlier. The calculated column's formula stands in the part without its equals
  // sign, and the header's line break stays written as _x000a_.
  const std::vector<Case> cases = {
      {"condition added beside the Fee filter",
       {"--select", "'Book tour'!D5", "--command", "filterActiveTableColumn:", "--args",
        R"({"button":"Apply","Filter mode":"Conditions","First condition":"Greater than","First condition value":"100"})"},
       {"xl/tables/table1.xml", "xl/worksheets/sheet4.xml", reading},
       {R"(<customFilter operator="greaterThan" val="1000"/>)", R"(<filterColumn colId="3">)", "<sortState"},
       "xl/tables/table1.xml"},
      {"calculated column in Bike rating",
       {"--select", "'Bike rating'!G4", "--command", "calculatedTableColumn:", "--args",
        R"j({"button":"Apply","Formula":"=MAX(B4:F4)"})j"},
       {"xl/tables/table4.xml", "xl/worksheets/sheet8.xml", reading},
       {"<calculatedColumnFormula>MAX(B4:F4)</calculatedColumnFormula>", "Handle_x000a_Bars"},
       "xl/tables/table4.xml"},
      {"totals function of Regional sales",
       {"--select", "'Regional sales'!B5", "--command", "showTable:", "--args",
        R"({"button":"Apply","Totals column":"Sales","Aggregation":"Average","Show totals row":true})"},
       {"xl/tables/table6.xml", "xl/worksheets/sheet10.xml", reading},
       {R"(totalsRowFunction="average")", R"(ref="A3:B12")", R"(<autoFilter ref="A3:B11"/>)"},
       "xl/tables/table6.xml"},
      {"restyled Table69 keeps its icon filter and totals",
       {"--select", "'Regional sales2'!A5", "--command", "showTable:", "--args",
        R"({"button":"Apply","Style":"Tarnell Teal","Show totals row":true})"},
       {"xl/tables/table7.xml", reading},
       {R"(<iconFilter iconSet="3TrafficLights1" iconId="1"/>)", R"(name="Tarnell Teal")", R"(totalsRowFunction="sum")"},
       "xl/tables/table7.xml"},
      {"new table",
       {"--select", "'Mountains'!A2:B5", "--command", "showTable:", "--args", R"({"button":"Apply","Style":"Tarnell Blue"})"},
       {"xl/worksheets/sheet13.xml", "xl/worksheets/_rels/sheet13.xml.rels", reading},
       {R"(id="10")", R"(ref="A2:B5")", R"(name="Tarnell Blue")", R"(<tableColumn id="1" name="Mountain"/>)"},
       "xl/tables/table10.xml"},
  };
  // The cases several at once, each probe run a process of its own writing a file of its own.
  std::vector<std::size_t> places;
  for (std::size_t i = 0; i < cases.size(); ++i) places.push_back(i);
  // An assertion that fails inside the lambda returns from the lambda, so it ends that one case
  // and the others go on.
  testparallel::forEachInParallel(places, [&](std::size_t place) {
    const Case& c = cases[place];
    // Numbered by the case's place, because runs at the same time must not write the same file.
    const std::string out = path("out" + std::to_string(place) + ".xlsx");
    std::vector<std::string> arguments = {"run", in, out};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProbeRun run = run_probe(arguments);
    ASSERT_EQ(run.status, 0) << c.what << run.err << run.out;
    ASSERT_NE(run.out.find("\"ok\":true"), std::string::npos) << c.what << run.out;
    const std::map<std::string, std::string> after = tablesProbeParts(out);
    // Comparing with an empty list, not just testing for emptiness, makes a failure print the
    // names of the parts that changed.
    EXPECT_EQ(tablesProbeTouched(before, after, tablesProbeBookkeeping(c.changed)), std::vector<std::string>{}) << c.what;
    // Makes sure the part exists before at() is used on it. This matters most for the new table,
    // whose part the source does not have.
    ASSERT_TRUE(after.count(c.part)) << c.what;
    for (const std::string& text : c.partHas) EXPECT_NE(after.at(c.part).find(text), std::string::npos) << c.what << ": " << text;
    tarnell::ImportOutcome reopened = tarnell::importExcelWorkbook(out);
    ASSERT_TRUE(reopened) << c.what << ": " << reopened.error().error.message;
  });
}

TARNELL_HEAVY_TEST_F(ProbeTables, ReopenedEditsKeepTheirMeaning) {
  TARNELL_SKIP_WITHOUT_CORPUS(kTablesCorpus);
  const std::string in = (kTablesCorpus / "ConditionalFormattingSamples.xlsx").string();
  const std::string out = path("filtered.xlsx");
  // The column already filtered stays filtered by its limit of 1000, and the command adds a
  // condition on the column of D5.
  ProbeRun run = run_probe({"run", in, out, "--select", "'Book tour'!D5", "--command", "filterActiveTableColumn:", "--args",
                            R"({"button":"Apply","Filter mode":"Conditions","First condition":"Greater than","First condition value":"100"})"});
  ASSERT_EQ(run.status, 0) << run.err;
  tarnell::ImportOutcome reopened = tarnell::importExcelWorkbook(out);
  ASSERT_TRUE(reopened);
  const tarnell::SpreadsheetTable* table = tablesProbeTable(*reopened, "Table1");
  ASSERT_TRUE(table && table->filter);
  const std::vector<tarnell::ColumnFilter> conditions = tarnell::columnFiltersOf(*table->filter);
  // One condition was read from the source and one was added, so a command that replaced the old
  // filter would leave a single one.
  ASSERT_EQ(conditions.size(), 2u);
  EXPECT_EQ(conditions[0].operand, "1000");
  // Columns are counted from the table's first one, starting at zero. The table begins in column
  // A, so column D is 3.
  EXPECT_EQ(conditions[1].column, 3);
  // The rows the filters hide are saved hidden, and read back as the filter's rows.
  const tarnell::Sheet* sheet = tablesProbeSheet(*reopened, "Book tour");
  ASSERT_TRUE(sheet && sheet->hiddenRows);
  EXPECT_FALSE(tarnell::filterExcludedRows(*sheet).empty());
  // The list is there but empty: rows hidden by the filter must not also come back as hidden rows
  // of the sheet itself.
  EXPECT_TRUE(sheet->hiddenRows->empty());
}

TARNELL_HEAVY_TEST_F(ProbeTables, GrownTableKeepsAWildcardFilterAsRead) {
  TARNELL_SKIP_WITHOUT_CORPUS(kTablesCorpus);
  // Turns the limit of 1000 into an equals condition on the pattern a*c, which gives the test a
  // wildcard filter in an otherwise real workbook.
  const std::string in = tablesProbeVariant(folder_, kTablesCorpus / "ConditionalFormattingSamples.xlsx",
                                            "xl/tables/table1.xml", R"(operator="greaterThan" val="1000")",
                                            R"(operator="equal" val="a*c")", "wildcard.xlsx");
  ASSERT_FALSE(in.empty());
  const std::string out = path("grown.xlsx");
  // Typed right below the table, as the window's typing does: the table grows over the row.
  tarnell::ImportOutcome opened = tarnell::importExcelWorkbook(in);
  ASSERT_TRUE(opened);
  // The edit is made on a copy of the imported workbook, in the test's own process, and saved from
  // there without running the probe.
  tarnell::Workbook book = *opened;
  for (tarnell::Sheet& sheet : book.sheets) {
    if (sheet.name != "Book tour") continue;
    tarnell::Cell typed;
    typed.input = "Tulsa";
    // Row 25 and column 0 are A26. The cell is set first and then handed to the expansion as newly
    // typed, which takes the table's range to A3:E26.
    sheet.setCell(25, 0, typed);
    tarnell::expandTablesOverNewRows(sheet, {{tarnell::Address{25, 0}, typed}});
  }
  ASSERT_TRUE(tarnell::saveWorkbook(book, out));
  const std::map<std::string, std::string> after = tablesProbeParts(out);
  const std::string& part = after.at("xl/tables/table1.xml");
  EXPECT_NE(part.find(R"(ref="A3:E26")"), std::string::npos) << part;
  // The filter's range has to grow with the table, while the condition inside it stays exactly as
  // it was read, its column and pattern included.
  EXPECT_NE(part.find(R"(<autoFilter ref="A3:E26"><filterColumn colId="2"><customFilters><customFilter operator="equal" val="a*c"/>)"),
            std::string::npos)
      << part;
  EXPECT_EQ(part.find("sourceOnly"), std::string::npos);
}

TEST_F(ProbeTables, ImportedStylesAndHeaderlessTablesStayAsRead) {
  TARNELL_SKIP_WITHOUT_CORPUS(kTablesCorpus);
  // An unrelated edit keeps the table part and its own table style.
  const std::string styled = (kTablesCorpus / "tableStyle.xlsx").string();
  // H20 is an edit that does not concern the table. It makes the save a real one, since a save
  // without edits would simply give back the source.
  ProbeRun run = run_probe({"save", styled, path("styled.xlsx"), "--set", "Sheet1!H20=5"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::map<std::string, std::string> before = tablesProbeParts(styled);
  std::map<std::string, std::string> after = tablesProbeParts(path("styled.xlsx"));
  EXPECT_EQ(after.at("xl/tables/table1.xml"), before.at("xl/tables/table1.xml"));
  // The styles part as a whole may be rewritten by a save, so just the definition of the table's
  // own style is looked for in it.
  EXPECT_NE(after.at("xl/styles.xml").find(R"(<tableStyle name="TestTableStyle")"), std::string::npos);

  // A table without a header row opens, the dialog refuses it, and it saves byte for byte.
  const std::string single = (kTablesCorpus / "SingleCellTable.xlsx").string();
  run = run_probe({"run", single, path("single.xlsx"), "--select", "Sheet1!A2", "--command", "showTable:", "--args",
                   R"({"button":"Apply"})"});
  // Compared with the program's own constant, so a change of its wording does not need a change
  // here.
  EXPECT_NE(run.out.find(tarnell::kTableInvalidMessage), std::string::npos) << run.out << run.err;
  // D9 is changed so that the workbook is really saved again. What is compared afterwards is the
  // table part and not the whole file.
  run = run_probe({"save", single, path("single.xlsx"), "--set", "Sheet1!D9=1"});
  ASSERT_EQ(run.status, 0) << run.err;
  before = tablesProbeParts(single);
  after = tablesProbeParts(path("single.xlsx"));
  EXPECT_EQ(after.at("xl/tables/table1.xml"), before.at("xl/tables/table1.xml"));
}

TARNELL_HEAVY_TEST_F(ProbeTables, DamagedTablesOpenAreRefusedAndKeepTheirParts) {
  TARNELL_SKIP_WITHOUT_CORPUS(kTablesCorpus);
  const std::filesystem::path source = kTablesCorpus / "tableStyle.xlsx";
  // The first damage deletes one column's definition while the table's range stays as it was, so
  // the two no longer agree. The second claims 100000 header rows, far more than the table has
  // rows.
  const std::vector<std::pair<std::string, std::string>> damages = {
      {R"(<tableColumn id="4" name="group" totalsRowDxfId="2"/>)", ""},
      {R"(totalsRowCount="1")", R"(totalsRowCount="1" headerRowCount="100000")"},
  };
  int n = 0;
  for (const auto& [from, to] : damages) {
    // The counter gives each damaged copy a name of its own, damaged1.xlsx and damaged2.xlsx.
    const std::string in = tablesProbeVariant(folder_, source, "xl/tables/table1.xml", from, to, "damaged" + std::to_string(++n) + ".xlsx");
    ASSERT_FALSE(in.empty());
    tarnell::ImportOutcome opened = tarnell::importExcelWorkbook(in);
    // The damage must not stop the workbook from opening; it is found by the shape check in the
    // next step.
    ASSERT_TRUE(opened) << opened.error().error.message;
    ASSERT_TRUE(tarnell::tableShapeFault(opened->sheets[0].tables->front()));
    // The three commands get the same arguments and must all answer with the same message about
    // the table's shape.
    for (const char* command : {"showTable:", "calculatedTableColumn:", "filterActiveTableColumn:"}) {
      const ProbeRun run = run_probe({"run", in, path("refused.xlsx"), "--select", "Sheet1!C3", "--command", command, "--args",
                                      R"({"button":"Apply","Formula":"=1"})"});
      EXPECT_NE(run.out.find(tarnell::kTableShapeMessage), std::string::npos) << command << run.out << run.err;
    }
    // Typing right below it and reapplying the filters leave the part as read.
    const ProbeRun typed = run_probe({"save", in, path("typed.xlsx"), "--set", "Sheet1!C8=more"});
    ASSERT_EQ(typed.status, 0) << typed.err;
    // This command is given no selection. It must succeed on a workbook with a damaged table and
    // still leave that table's part alone.
    const ProbeRun reapplied = run_probe({"run", in, path("reapplied.xlsx"), "--command", "reapplyRecordFilters:"});
    ASSERT_EQ(reapplied.status, 0) << reapplied.err;
    // Taken from the damaged copy and not from the corpus file, because the damage itself has to
    // survive the save unchanged.
    const std::string part = tablesProbeParts(in).at("xl/tables/table1.xml");
    EXPECT_EQ(tablesProbeParts(path("typed.xlsx")).at("xl/tables/table1.xml"), part);
    EXPECT_EQ(tablesProbeParts(path("reapplied.xlsx")).at("xl/tables/table1.xml"), part);
  }
}

TEST_F(ProbeTables, LibreOfficeReadsTheSavedTables) {
  TARNELL_SKIP_WITHOUT_CORPUS(kTablesCorpus);
  const std::string in = (kTablesCorpus / "ConditionalFormattingSamples.xlsx").string();
  // The raw string needs the delimiter j: the formula ends in a bracket followed by a quote, which
  // would close a plain raw string too early.
  ProbeRun run = run_probe({"run", in, path("calc.xlsx"), "--select", "'Bike rating'!G4", "--command", "calculatedTableColumn:",
                            "--args", R"j({"button":"Apply","Formula":"=MAX(B4:F4)*10"})j"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Rows 4 to 9 are the records: each ends with ten times its largest rating, as saved here and
  // as another program reads it.
  const std::vector<std::string> expected{"50", "50", "30", "30", "40", "50"};
  tarnell::ImportOutcome reopened = tarnell::importExcelWorkbook(path("calc.xlsx"));
  ASSERT_TRUE(reopened) << reopened.error().error.message;
  const auto bikes = std::find_if(reopened->sheets.begin(), reopened->sheets.end(),
                                  [](const tarnell::Sheet& sheet) { return sheet.name == "Bike rating"; });
  ASSERT_NE(bikes, reopened->sheets.end());
  // Rows 3 to 8 are the sheet's rows 4 to 9, and column 6 is G. The first expected value, 50,
  // stands for a largest rating of 5 in row 4.
  for (std::size_t row = 3; row < 9; ++row) {
    const tarnell::Cell cell = bikes->cellAt(static_cast<std::int64_t>(row), 6);
    // The command was given on G4 alone, yet the cells of all six records must hold formulas and
    // not bare results.
    EXPECT_EQ(cell.input.substr(0, 1), "=") << row;
    // Both sides are turned into numbers, so the spelling of the stored result does not matter.
    EXPECT_EQ(tarnell::doubleFromString(cell.cachedValue.value_or("")), tarnell::doubleFromString(expected[row - 3])) << row;
  }

  if (std::system("command -v soffice > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "LibreOffice is not installed; the saved file was not read by another program.";
  // Every sheet as its own CSV file; the calculated column's values in Bike rating.
  const std::string command = "cd '" + folder_.string() + "' && HOME='" + folder_.string() +
                              "' " + testlibreoffice::kHeapSetting +
                              "timeout -k 10 420 soffice --headless --convert-to "
                              "'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1' calc.xlsx"
                              " > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // LibreOffice names each sheet's file after the document and the sheet.
  std::ifstream csv(folder_ / "calc-Bike rating.csv");
  ASSERT_TRUE(csv.good());
  std::stringstream text;
  text << csv.rdbuf();
  // Records split at line ends outside quotes (header texts hold line breaks).
  std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
  // A quote character switches this flag and is itself dropped. A doubled quote inside a field
  // switches it twice and so leaves it as it was. Commas and line ends count as separators only
  // while it is false.
  bool quoted = false;
  for (char c : text.str()) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      records.back().emplace_back();
    } else if (c == '\n' && !quoted) {
      // The line end of the last record opens one more record with a single empty field. That is
      // why the count below is tested as a minimum.
      records.emplace_back(1);
    } else {
      records.back().back() += c;
    }
  }
  // A header text split at its line break would push the records down and the row numbers below
  // would no longer match, hence the care with quotes above.
  ASSERT_GE(records.size(), 9u);
  for (std::size_t row = 3; row < 9; ++row) {
    // Column G is index 6, so a record needs at least seven fields before it is read.
    ASSERT_GE(records[row].size(), 7u) << row;
    EXPECT_EQ(records[row][6], expected[row - 3]) << row;
  }
}

// table-totals.xlsx (tests/fixtures): Table1 on Stock!B3:E7 with SUBTOTAL formulas over its
// columns in the totals row, a sum of Table1[Quantity] beside it, and a sheet Summary reading it.
TARNELL_HEAVY_TEST_F(ProbeTables, RowAndColumnEditsAndTheTableDialogKeepEveryTableReferenceByName) {
  const std::string in = std::string(TARNELL_FIXTURES_DIR) + "/table-totals.xlsx";
  // In SUBTOTAL the number 109 asks for a sum and 101 for an average. The formulas name the
  // table's columns, so their text must stay the same wherever the edit moves the cells.
  const std::string quantity = "=SUBTOTAL(109,Table1[Quantity])";
  const std::string price = "=SUBTOTAL(101,Table1[Price])";
  const std::string amount = "=SUBTOTAL(109,Table1[Amount])";
  const std::string beside = "=SUM(Table1[Quantity])";
  struct Value {
    std::string sheet, cell, text;  // as LibreOffice calculates the saved file
  };
  struct Case {
    std::string what;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> formulas;  // Stock's cells after the edit
    std::string ref;                              // the table's range in its part
    // Some of the cells LibreOffice is to calculate, with the text it should show for each. A
    // formula whose result is not listed here is still compared as text through `formulas`.
    std::vector<Value> values;
  };
  // The average price of the three records is 4/3, given here to fifteen significant digits.
  const std::string third = "1.33333333333333";
  // What changes from case to case is where things stand. A row inserted above moves the table
  // from B3:E7 to B4:E8 and the sum beside it from G4 to G5. A row inserted at row 5 makes the
  // table B3:E8 and leaves G4 alone, being below it. Deleting row 5 takes the quantity from 15 to
  // 10 and the item count from 3 to 2. Deleting column D removes Price, so Amount moves to D and
  // the sum to F4.
  const std::vector<Case> cases = {
      {"rows inserted above",
       {"--select", "'Stock'!A2", "--command", "insertRows:"},
       {{"C8", quantity}, {"D8", price}, {"E8", amount}, {"G5", beside}},
       "B4:E8",
       {{"Stock", "C8", "15"}, {"Stock", "D8", third}, {"Stock", "E8", "18"}, {"Stock", "G5", "15"},
        {"Summary", "A1", "15"}, {"Summary", "A2", "15"}, {"Summary", "A3", "3"}}},
      {"a row inserted inside",
       {"--select", "'Stock'!A5", "--command", "insertRows:"},
       {{"C8", quantity}, {"D8", price}, {"E8", amount}, {"G4", beside}},
       "B3:E8",
       {{"Stock", "C8", "15"}, {"Stock", "D8", third}, {"Stock", "E8", "18"}, {"Summary", "A1", "15"}}},
      {"a row deleted inside",
       {"--select", "'Stock'!A5", "--command", "deleteRows:", "--args", R"({"button":"Delete Rows"})"},
       {{"C6", quantity}, {"D6", price}, {"E6", amount}, {"G4", beside}},
       "B3:E6",
       {{"Stock", "C6", "10"}, {"Stock", "D6", "1"}, {"Stock", "E6", "8"}, {"Stock", "G4", "10"},
        {"Summary", "A1", "10"}, {"Summary", "A2", "10"}, {"Summary", "A3", "2"}}},
      {"columns inserted left",
       {"--select", "'Stock'!A1", "--command", "insertColumns:"},
       {{"D7", quantity}, {"E7", price}, {"F7", amount}, {"H4", beside}},
       "C3:F7",
       {{"Stock", "D7", "15"}, {"Stock", "E7", third}, {"Stock", "F7", "18"}, {"Stock", "H4", "15"}}},
      {"a column inserted inside",
       {"--select", "'Stock'!D1", "--command", "insertColumns:"},
       {{"C7", quantity}, {"E7", price}, {"F7", amount}, {"H4", beside}},
       "B3:F7",
       {{"Stock", "C7", "15"}, {"Stock", "E7", third}, {"Stock", "F7", "18"}, {"Summary", "A1", "15"}}},
      {"a column deleted inside",
       {"--select", "'Stock'!D1", "--command", "deleteColumns:", "--args", R"({"button":"Delete Columns"})"},
       {{"C7", quantity}, {"D7", amount}, {"F4", beside}},
       "B3:D7",
       {{"Stock", "C7", "15"}, {"Stock", "F4", "15"}, {"Summary", "A1", "15"}}},
      {"the table's style changed in its dialog",
       {"--select", "'Stock'!C4", "--command", "showTable:", "--args", R"({"button":"Apply","Style":"Tarnell Blue"})"},
       {{"C7", quantity}, {"D7", price}, {"E7", amount}, {"G4", beside}},
       "B3:E7",
       {{"Stock", "C7", "15"}, {"Stock", "D7", third}, {"Stock", "E7", "18"}, {"Summary", "A1", "15"}}},
  };
  std::vector<std::filesystem::path> saved;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The name is made before the path is added, so the first file is edited1.xlsx. The list
    // follows the order of the cases, and the LibreOffice check below depends on saved[i]
    // belonging to cases[i].
    const std::string out = path("edited" + std::to_string(saved.size() + 1) + ".xlsx");
    saved.push_back(out);
    std::vector<std::string> arguments = {"run", in, out};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProbeRun run = run_probe(arguments);
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    ASSERT_NE(run.out.find("\"ok\":true"), std::string::npos) << run.out;
    tarnell::ImportOutcome reopened = tarnell::importExcelWorkbook(out);
    ASSERT_TRUE(reopened) << reopened.error().error.message;
    const tarnell::Sheet* stock = tablesProbeSheet(*reopened, "Stock");
    const tarnell::Sheet* summary = tablesProbeSheet(*reopened, "Summary");
    ASSERT_TRUE(stock && summary);
    for (const auto& [key, formula] : c.formulas) {
      // The key is turned into a zero-based address, such as C8 into row 7 and column 2.
      const std::optional<tarnell::Address> at = tarnell::parseAddress(key);
      EXPECT_EQ(stock->cellAt(at->row, at->col).input, formula) << key;
    }
    // Summary is not edited in any case, so its formulas must read the same after all of them,
    // even where their results change.
    EXPECT_EQ(summary->cellAt(0, 0).input, "=SUM(Table1[Quantity])");
    EXPECT_EQ(summary->cellAt(2, 0).input, "=COUNTA(Table1[Item])");
    // The workbook's single defined name also has to keep pointing at the column by name and not
    // at a fixed range.
    ASSERT_TRUE(reopened->names && reopened->names->size() == 1u);
    EXPECT_EQ(reopened->names->front().formula, "Table1[Quantity]");
    const std::string part = tablesProbeParts(out).at("xl/tables/table1.xml");
    EXPECT_NE(part.find("ref=\"" + c.ref + "\""), std::string::npos) << part;
    // The totals row's function is part of the table's own definition and must survive the edit,
    // apart from the SUBTOTAL formulas in the cells.
    EXPECT_NE(part.find(R"(totalsRowFunction="sum")"), std::string::npos) << part;
  }
  const bool libreOffice = testlibreoffice::libreOfficeInstalled();
  if (libreOffice) {
    // Every saved file as LibreOffice calculates it, in one start.
    const auto calculated = testlibreoffice::recalculatedSheetsOfEach(saved, folder_, {"Stock", "Summary"});
    // The results come back in the order of the files handed in, so one index serves both lists.
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(cases[i].what);
      for (const Value& value : cases[i].values) {
        const std::optional<tarnell::Address> at = tarnell::parseAddress(value.cell);
        // Stops with the sheet's name if LibreOffice gave no such sheet, before at() would throw.
        ASSERT_TRUE(calculated[i].count(value.sheet)) << value.sheet;
        EXPECT_EQ(testlibreoffice::sheetField(calculated[i].at(value.sheet), static_cast<std::size_t>(at->row),
                                              static_cast<std::size_t>(at->col)),
                  value.text)
            << value.sheet << "!" << value.cell;
      }
    }
  }
  // The skip comes last, after our own reading of all the saved files, so those checks have been
  // made even without LibreOffice.
  if (!libreOffice) GTEST_SKIP() << "LibreOffice is not installed; the saved files were not read by another program.";
}

}  // namespace
