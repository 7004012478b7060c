// workbook-probe run: registered commands through the document's commit, end to end on small
// packages written by the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../core/package-reader/package_builder.h"
#include "model/Annotations.h"
#include "package-reader/ExcelImport.h"
#include "probe_package_folder.h"
#include "probe_runner.h"
#include "../support/gnumeric_reading.h"
#include "../support/libreoffice_recalculated.h"

namespace {

using packagetest::minimalPackage;
using packagetest::Package;

using ProbeRunCommands = ProbePackageFolder;

// B2:B4 and D2:D4 hold text, row 3 hidden; C2:C4 hold 1, 2, 3 and C5 is empty.
Package probeRunBook() {
  // The texts are inline strings, stored in the cells themselves, so the package needs no shared
  // strings part. Column C gets the row number less one, so row 2 holds 1 and row 4 holds 3.
  return [] {
    Package package = minimalPackage({"Data"});
    std::string rows;
    for (int row = 2; row <= 4; ++row) {
      const std::string r = std::to_string(row);
      rows += "<row r=\"" + r + "\"" + (row == 3 ? " hidden=\"1\"" : "") + "><c r=\"B" + r +
              "\" t=\"inlineStr\"><is><t>b" + r + "</t></is></c><c r=\"C" + r + "\"><v>" + std::to_string(row - 1) +
              "</v></c><c r=\"D" + r + "\" t=\"inlineStr\"><is><t>d" + r + "</t></is></c></row>";
    }
    package.set("xl/worksheets/sheet1.xml", packagetest::sheetDataXml(rows));
    return package;
  }();
}

// Parses each printed line as a JSON document of its own. No output gives an empty vector, which
// the refusal cases rely on when they expect 0 lines; a line that is not JSON makes parse throw
// and so fails the test.
std::vector<nlohmann::json> printedLines(const std::string& out) {
  std::vector<nlohmann::json> parsed;
  std::istringstream stream(out);
  for (std::string line; std::getline(stream, line);) parsed.push_back(nlohmann::json::parse(line));
  return parsed;
}

// Looks on the first sheet alone. Addresses are zero-based, row first, so {1, 1} is B2 and {4, 2}
// is C5. A cell that is absent and a cell with an empty input both give an empty string, so a
// cleared cell passes whichever way it was saved.
std::string probeRunInput(const tarnell::Workbook& book, tarnell::Address address) {
  const tarnell::Cell* cell = book.sheets[0].cells.find(address);
  return cell ? cell->input : std::string();
}

// Two --select options ahead of one command make a single selection of two areas. The second, D2,
// names no sheet and is still cleared on Data beside B2:B4.
TEST_F(ProbeRunCommands, ClearContentsReachesEveryAreaAndTheSaveKeepsIt) {
  const std::string in = write("book.xlsx", probeRunBook());
  const ProbeRun run = run_probe({"run", in, path("out.xlsx"), "--select", "'Data'!B2:B4", "--select", "D2",
                                  "--command", "clearCells:"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<nlohmann::json> printed = printedLines(run.out);
  ASSERT_EQ(printed.size(), 1u);
  // The whole object is compared, so an extra or missing key fails as well as a wrong value. There
  // is one line for the command, not one for each area.
  EXPECT_EQ(printed[0], (nlohmann::json{{"command", "clearCells:"}, {"ok", true}, {"undo", "Clear Contents"}, {"message", ""}}));
  tarnell::ImportOutcome reopened = tarnell::importExcelWorkbook(path("out.xlsx"));
  ASSERT_TRUE(reopened) << reopened.error().error.message;
  // Without a filter or visible-cells-only the hidden row is part of the selection.
  for (const tarnell::Address address : {tarnell::Address{1, 1}, {2, 1}, {3, 1}, {1, 3}}) {
    EXPECT_EQ(probeRunInput(*reopened, address), "") << tarnell::cellKey(address);
  }
  // {2, 3} is D3. It lies in a row that the first area covers but in neither area, so a clear that
  // took the rectangle around both areas, B2:D4, would be caught here.
  EXPECT_EQ(probeRunInput(*reopened, {2, 3}), "d3");
}

// The range and command are those that empty B3 without the option. With --visible-only the cells
// on both sides of the hidden row, B2 and B4, are cleared and B3 keeps its text.
TEST_F(ProbeRunCommands, VisibleCellsOnlyLeavesTheHiddenRowAlone) {
  const std::string in = write("book.xlsx", probeRunBook());
  const ProbeRun run =
      run_probe({"run", in, path("out.xlsx"), "--select", "B2:B4", "--visible-only", "--command", "clearCells:"});
  ASSERT_EQ(run.status, 0) << run.err;
  tarnell::ImportOutcome reopened = tarnell::importExcelWorkbook(path("out.xlsx"));
  ASSERT_TRUE(reopened) << reopened.error().error.message;
  EXPECT_EQ(probeRunInput(*reopened, {1, 1}), "");
  EXPECT_EQ(probeRunInput(*reopened, {2, 1}), "b3");
  EXPECT_EQ(probeRunInput(*reopened, {3, 1}), "");
}

TEST_F(ProbeRunCommands, CommandsRunInTurnAndUndoStepsBack) {
  const std::string in = write("book.xlsx", probeRunBook());
  // No further --select follows, so all three commands work on C5. An --args belongs to the
  // command written before it, here fillChanged:, and --undo is carried out in its place in the
  // sequence, after the bold.
  const ProbeRun run = run_probe({"run", in, path("out.xlsx"), "--select", "C5", "--command", "autoSum:", "--command",
                                  "fillChanged:", "--args", R"({"tag": 2})", "--command", "toggleBold:", "--undo"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<nlohmann::json> printed = printedLines(run.out);
  // Three commands and the undo, which prints a line of its own in the same form.
  ASSERT_EQ(printed.size(), 4u);
  EXPECT_EQ(printed[0]["undo"], "Edit Cell");
  EXPECT_EQ(printed[1]["undo"], "Cell Fill");
  EXPECT_EQ(printed[2]["undo"], "Bold");
  // The undo names the step it took back, Bold, and not Cell Fill, the step that is then next in
  // turn.
  EXPECT_EQ(printed[3], (nlohmann::json{{"command", "undo:"}, {"ok", true}, {"undo", "Bold"}, {"message", ""}}));
  tarnell::ImportOutcome reopened = tarnell::importExcelWorkbook(path("out.xlsx"));
  ASSERT_TRUE(reopened) << reopened.error().error.message;
  const tarnell::Cell* total = reopened->sheets[0].cells.find(tarnell::Address{4, 2});
  ASSERT_NE(total, nullptr);
  // C5 had no cell in the source. The total covers the three numbers above it, C2:C4, the hidden
  // row 3 included.
  EXPECT_EQ(total->input, "=SUM(C2:C4)");
  // The undone step must be missing from the saved file too, while the sum made two steps earlier
  // stays. Together these show that --undo goes back one step and no further.
  EXPECT_FALSE(total->style().bold);
}

// "Turn formulas into values in place": C2:C4 given as a range has its head at C4, where a drag
// down would end; copied and pasted as values onto itself, the formula becomes its value where
// it stands, and other programs read the saved column with nothing written below it.
TEST_F(ProbeRunCommands, ValuesPastedOntoTheirOwnRangeReplaceTheFormulasInPlace) {
  // C2 and C3 hold the numbers 1 and 2, and C4 holds the formula C3+1 with its stored result 3. So
  // the value expected in each of these cells is its zero-based row number, which the loops below
  // use.
  Package package = minimalPackage({"Data"});
  package.set("xl/worksheets/sheet1.xml",
              packagetest::sheetDataXml("<row r=\"2\"><c r=\"C2\"><v>1</v></c></row><row r=\"3\"><c r=\"C3\"><v>2</v></c></row>"
                                        "<row r=\"4\"><c r=\"C4\"><f>C3+1</f><v>3</v></c></row>"));
  // What other programs need besides: the package's own relationship and the parts' types.
  package.set("_rels/.rels",
              packagetest::relationshipsPartXml(packagetest::relationshipXml("rId1", "officeDocument", "xl/workbook.xml")));
  package.set("[Content_Types].xml",
              packagetest::contentTypesXml(
                  "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                  "<Override PartName=\"/xl/workbook.xml\" "
                  "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                  "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
                  "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
                  "<Override PartName=\"/xl/styles.xml\" "
                  "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"));
  const std::string in = write("book.xlsx", package);
  const std::string out = path("out.xlsx");
  // There is no --select between the copy and the paste, so both work on the same C2:C4, which
  // makes the source its own destination.
  const ProbeRun run = run_probe({"run", in, out, "--select", "'Data'!C2:C4", "--command", "copyCells:", "--command",
                                  "showPasteSpecial:", "--args", R"({"Paste": "Values"})"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<nlohmann::json> printed = printedLines(run.out);
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_EQ(printed[1]["undo"], "Paste Values") << run.out;
  tarnell::ImportOutcome reopened = tarnell::importExcelWorkbook(out);
  ASSERT_TRUE(reopened) << reopened.error().error.message;
  for (std::int64_t row = 1; row <= 3; ++row) {
    const std::string kept = probeRunInput(*reopened, {row, 2});
    // The emptiness test comes first because front() must not be called on an empty string. Being
    // an assertion, it also keeps std::stod below from being given a text it would throw on when
    // the cell is missing.
    ASSERT_FALSE(kept.empty() || kept.front() == '=') << kept;  // the formula became its value
    // Compared as numbers, so the way the saved value is spelled does not matter.
    EXPECT_EQ(std::stod(kept), static_cast<double>(row)) << kept;
  }
  // These are C5 and C6. A paste that started at the head C4 instead of the top of the range would
  // fill C4:C6 and leave values here.
  EXPECT_EQ(probeRunInput(*reopened, {4, 2}), "");
  EXPECT_EQ(probeRunInput(*reopened, {5, 2}), "");
  // The readings by other programs are extra checks within the test. Where a program is not
  // installed its block is passed over and the checks above still count.
  if (testlibreoffice::libreOfficeInstalled()) {
    const auto sheets = testlibreoffice::recalculatedSheets(out, folder_, {"Data"});
    ASSERT_EQ(sheets.count("Data"), 1u);
    // Rows 1 to 5 are C2 to C6 in zero-based counting. Row 2 must read "2", while rows 4 and 5
    // must be empty.
    for (std::size_t row = 1; row <= 5; ++row)
      EXPECT_EQ(testlibreoffice::sheetField(sheets.at("Data"), row, 2), row <= 3 ? std::to_string(row) : "") << row;
  }
  if (testgnumeric::gnumericInstalled()) {
    const testgnumeric::GnumericReading reading = testgnumeric::gnumericReading(out, folder_);
    ASSERT_TRUE(reading.converted) << reading.messages;
    // Gnumeric writes the used area alone: C2:C4 and nothing else.
    for (std::size_t row = 0; row < 5; ++row)
      EXPECT_EQ(testgnumeric::gnumericField(reading, row, 0), row < 3 ? std::to_string(row + 1) : "") << row;
  }
}

// A copy from one place and a paste onto another: a --select after a command starts the
// selection of the commands after it, and a range may be written from either corner, the corner
// written first being its anchor, the cell that commands on "the cell" read.
TEST_F(ProbeRunCommands, ASelectAfterACommandStartsTheNextSelectionFromTheCornerWrittenFirst) {
  const std::string in = write("book.xlsx", probeRunBook());
  // The first range is written from its lower right corner and copies the same cells as B2:D4. The
  // two note commands get the same nine cells from opposite corners: H9:F7 is anchored at H9 and
  // F7:H9 at F7, so their notes must land in different cells.
  const ProbeRun run = run_probe({"run", in, path("out.xlsx"), "--select", "'Data'!D4:B2", "--command", "copyCells:",
                                  "--select", "F7", "--command", "pasteCells:", "--select", "H9:F7", "--command",
                                  "editNote:", "--args", R"({"Text": "far"})", "--select", "F7:H9", "--command",
                                  "editNote:", "--args", R"({"Text": "near"})"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<nlohmann::json> printed = printedLines(run.out);
  // One line for each --command. The copy prints one although it changes nothing in the workbook,
  // while a --select prints none, which is why the paste is at index 1.
  ASSERT_EQ(printed.size(), 4u) << run.out;
  EXPECT_EQ(printed[1]["undo"], "Paste Cells");
  tarnell::ImportOutcome reopened = tarnell::importExcelWorkbook(path("out.xlsx"));
  ASSERT_TRUE(reopened) << reopened.error().error.message;
  // B2:D4 copied (its hidden row too) and pasted at F7, the source left as it was.
  for (std::int64_t row = 0; row < 3; ++row) {
    for (std::int64_t col = 0; col < 3; ++col) {
      const std::string copied = probeRunInput(*reopened, {1 + row, 1 + col});
      // Without this check two empty cells would compare equal and a lost source would pass as a
      // good paste. With it, the loop also proves that the source is still filled.
      EXPECT_FALSE(copied.empty());
      // The paste lies five rows down and four columns right of the source: C3, {2, 2}, with the
      // value 2, must be found again at G8, {7, 6}.
      EXPECT_EQ(probeRunInput(*reopened, {6 + row, 5 + col}), copied) << row << "," << col;
    }
  }
  // F10, the first cell below the pasted block, which ends in row 9.
  EXPECT_EQ(probeRunInput(*reopened, {9, 5}), "");
  const tarnell::Sheet& data = reopened->sheets[0];
  // Row 8 and column 7 are H9, the corner written first in H9:F7; row 6 and column 5 below are F7.
  const tarnell::CellNote* far = tarnell::noteAtCell(data, 8, 7);
  const tarnell::CellNote* near = tarnell::noteAtCell(data, 6, 5);
  ASSERT_NE(far, nullptr);
  ASSERT_NE(near, nullptr);
  EXPECT_EQ(far->text, "far");
  EXPECT_EQ(near->text, "near");
}

// All cases name the same destination, and no case may create it. That is why its absence can be
// tested after each run without removing anything in between.
TEST_F(ProbeRunCommands, ARefusalEndsTheRunWithItsSentenceAndWritesNothing) {
  const std::string in = write("book.xlsx", probeRunBook());
  const std::string out = path("out.xlsx");
  struct Case {
    std::vector<std::string> arguments;
    std::string sentence;
    // Lines expected on standard output: 1 when a command or the undo was reached and refused, 0
    // when the run was refused for its arguments or for a sheet before that.
    std::size_t printed;
  };
  // In the second case each area has 60,000 cells, which is under the limit on its own; the
  // 120,000 of both together are what is refused. An --undo with no command before it counts as a
  // refusal as well and prints its line.
  const std::vector<Case> cases = {
      {{"run", in, out, "--select", "B2", "--command", "autoSum:"},
       "Select an empty cell below or to the right of the numbers to total.", 1},
      {{"run", in, out, "--select", "A1:A60000", "--select", "B1:B60000", "--command", "toggleBold:"},
       "Select up to 100,000 cells per operation.", 1},
      {{"run", in, out, "--command", "duplicateDocument:"}, "The command \"duplicateDocument:\" needs a window.", 1},
      {{"run", in, out, "--command", "saveWorkbook:"}, "The command \"saveWorkbook:\" needs a window.", 1},
      {{"run", in, out, "--command", "noSuchThing:"}, "There is no command \"noSuchThing:\".", 1},
      {{"run", in, out, "--undo"}, "There is nothing to undo.", 1},
      {{"run", in, out, "--select", "Nope!A1"}, "The workbook has no sheet named \"Nope\".", 0},
      {{"run", in, out, "--select", "'Data'!B2", "--select", "Other!C3", "--command", "toggleBold:"},
       "Every --select of one selection names the same sheet; a selection has its areas on one sheet.", 0},
      {{"run", in, out, "--args", "{}"}, "The option --args follows a --command and needs a JSON object.", 0},
      {{"run", in, out, "--command", "fillChanged:", "--args", "[1]"},
       "The option --args needs a JSON object such as {\"tag\": 1}.", 0},
      {{"run", in}, "The command \"run\" takes a source file and a destination file.", 0},
  };
  for (const Case& c : cases) {
    const ProbeRun run = run_probe(c.arguments);
    EXPECT_EQ(run.status, 1) << c.sentence;
    // The error stream must hold the sentence and one line end, nothing before or after it.
    EXPECT_EQ(run.err, c.sentence + "\n");
    EXPECT_EQ(printedLines(run.out).size(), c.printed) << c.sentence;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.sentence;
  }
}

TEST_F(ProbeRunCommands, ReplaceAllInValuesKeepsNumbersAndTextsThroughTheSave) {
  const std::string in = write("book.xlsx", probeRunBook());
  // These are the answers a user would give in the dialog, "button" being the one pressed. With
  // "Whole cell" false the 2 is also found inside b2 and d2, not just in the cell whose value is
  // 2.
  const std::string answers =
      R"({"Find": "2", "Replace with": "5", "Search scope": "Current sheet", "Look in": "Values",)"
      R"( "Match case": false, "Whole cell": false, "button": "Replace All"})";
  const ProbeRun run = run_probe({"run", in, path("out.xlsx"), "--command", "showFind:", "--args", answers});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<nlohmann::json> printed = printedLines(run.out);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0]["undo"], "Replace All");
  tarnell::ImportOutcome reopened = tarnell::importExcelWorkbook(path("out.xlsx"));
  ASSERT_TRUE(reopened) << reopened.error().error.message;
  EXPECT_EQ(probeRunInput(*reopened, {1, 1}), "b5");
  EXPECT_EQ(probeRunInput(*reopened, {2, 2}), "5");  // the number 2 is now the number 5
  EXPECT_EQ(probeRunInput(*reopened, {1, 3}), "d5");
  // C4 holds 3, has no 2 in it and must come through unchanged.
  EXPECT_EQ(probeRunInput(*reopened, {3, 2}), "3");
}

// The answers of chooseCellValue: on a list-validated cell, the same in the window
// (tests/ui/headless_parity_test.cpp): a value outside the list is refused with the rule's own
// sentence and nothing is saved.
TEST_F(ProbeRunCommands, AListValidatedCellRefusesAChoiceOutsideItsListAsTheWindowDoes) {
  const std::string in = std::string(TARNELL_FIXTURES_DIR) + "/list-validated.xlsx";
  struct Case {
    std::string value;
    std::string refusal;  // empty when the choice is stored
  };
  // Each value gets a destination file named after it, so the check that nothing was written for
  // Blue cannot be confused by the files of the two accepted values.
  for (const Case& c : std::vector<Case>{{"Blue", "Pick a colour from the list."}, {"Green", ""}, {"5", ""}}) {
    const std::string out = path("out-" + c.value + ".xlsx");
    const ProbeRun run = run_probe({"run", in, out, "--select", "'Colours'!B3", "--command", "chooseCellValue:",
                                    "--args", nlohmann::json{{"value", c.value}}.dump()});
    const std::vector<nlohmann::json> printed = printedLines(run.out);
    // A refused choice prints its line just as a stored one does, with ok false and the rule's
    // sentence as the message.
    ASSERT_EQ(printed.size(), 1u) << c.value << run.err;
    EXPECT_EQ(printed[0]["ok"], c.refusal.empty()) << c.value;
    EXPECT_EQ(printed[0]["message"], c.refusal) << c.value;
    if (!c.refusal.empty()) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, c.refusal + "\n");
      EXPECT_FALSE(std::filesystem::exists(out));
      // A refused choice leaves no file to open, so the reading below is for stored values alone.
      continue;
    }
    ASSERT_EQ(run.status, 0) << run.err;
    tarnell::ImportOutcome reopened = tarnell::importExcelWorkbook(out);
    ASSERT_TRUE(reopened) << reopened.error().error.message;
    // {2, 1} is B3, the selected cell. Its input is compared as text, so the choice 5 must come
    // back as "5".
    EXPECT_EQ(probeRunInput(*reopened, {2, 1}), c.value);
  }
}

}  // namespace
