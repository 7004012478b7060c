// workbook-probe run with the record tools: Sort Rows and Remove Duplicates from a package,
// saved and read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../core/package-reader/package_builder.h"
#include "package-reader/ExcelImport.h"
#include "probe_package_folder.h"
#include "probe_runner.h"

namespace {

using ProbeRecordTools = ProbePackageFolder;

// Row 1 a header; A2:A5 hold 3, 1, 2, 1 and B2:B5 formulas on their own row.
packagetest::Package recordToolsBook() {
  // Each formula reads column A of its own row, so a formula that was moved without being adjusted
  // would be noticed. The headers are inline strings, so the package needs no shared string part
  // for them.
  packagetest::Package package = packagetest::minimalPackage({"Data"});
  const std::vector<std::pair<int, std::string>> records = {{3, "A2*10"}, {1, "A3+100"}, {2, "A4-1"}, {1, "A5+100"}};
  std::string rows =
      R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Key</t></is></c><c r="B1" t="inlineStr"><is><t>Formula</t></is></c></row>)";
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Index 0 is sheet row 2, because row 1 holds the header.
    const std::string r = std::to_string(i + 2);
    rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + std::to_string(records[i].first) + "</v></c><c r=\"B" + r +
            "\"><f>" + records[i].second + "</f></c></row>";
  }
  package.set("xl/worksheets/sheet1.xml", packagetest::sheetDataXml(rows));
  return package;
}

// Reads the inputs of the first five rows. A cell that is not stored gives an empty string, so a
// removed record shows up as an empty last entry.
std::vector<std::string> recordToolsColumn(const tarnell::Workbook& book, std::int64_t column) {
  std::vector<std::string> inputs;
  for (std::int64_t row = 0; row < 5; ++row) {
    const tarnell::Cell* cell = book.sheets[0].cells.find(tarnell::Address{row, column});
    inputs.push_back(cell ? cell->input : std::string());
  }
  return inputs;
}

TEST_F(ProbeRecordTools, SortAndRemoveDuplicatesSaveTheirRecords) {
  const std::string in = write("book.xlsx", recordToolsBook());
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> keys;
    std::vector<std::string> formulas;
  };
  // Sorting 3, 1, 2, 1 gives 1, 1, 2, 3, and each formula follows its record and is adjusted:
  // A2*10 moves from row 2 to row 5 and becomes A5*10. Both records with key 1 add 100, so their
  // order does not show. In the second case row 5 repeats the key 1 of row 3 and is removed, while
  // rows 2 to 4 stay in place.
  const std::vector<Case> cases = {
      {{"--select", "A2", "--command", "showAdvancedSort:", "--args", R"({"button": "Apply"})"},
       {"Key", "1", "1", "2", "3"},
       {"Formula", "=A2+100", "=A3+100", "=A4-1", "=A5*10"}},
      {{"--select", "A1", "--command", "removeDuplicateRecords:", "--args",
        R"({"button": "Apply", "Comparison columns": "A"})"},
       {"Key", "3", "1", "2", ""},
       {"Formula", "=A2*10", "=A3+100", "=A4-1", ""}},
  };
  for (const Case& c : cases) {
    // Each case starts from the same untouched input and writes over the output of the one before.
    std::vector<std::string> arguments = {"run", in, path("out.xlsx")};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProbeRun run = run_probe(arguments);
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_NE(run.out.find("\"ok\":true"), std::string::npos) << run.out;
    tarnell::ImportOutcome reopened = tarnell::importExcelWorkbook(path("out.xlsx"));
    ASSERT_TRUE(reopened) << reopened.error().error.message;
    EXPECT_EQ(recordToolsColumn(*reopened, 0), c.keys) << c.arguments[3];
    EXPECT_EQ(recordToolsColumn(*reopened, 1), c.formulas) << c.arguments[3];
  }
}

}  // namespace
