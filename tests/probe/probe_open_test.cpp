// workbook-probe open and calc, end to end on small packages written by the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../core/package-reader/package_builder.h"
#include "probe_runner.h"

namespace {

using packagetest::minimalPackage;
using packagetest::Package;

// Gives each test a temporary folder and two ways to put a file in it: raw bytes, for input that
// need not be a package, and a built package. Both return the full path, ready to be passed to
// run_probe.
class ProbeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep tests running at the same time in separate
    // processes out of each other's folder.
    folder_ = std::filesystem::temp_directory_path() /
              ("tarnell-probe-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  // GoogleTest calls this after a failed ASSERT too, so the folder goes away with whatever the
  // test left in it.
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Writes the bytes unchanged, in binary mode, and replaces a file of the same name. A file that
  // cannot be opened throws, which ends the test as a failure before the probe is run on a missing
  // input.
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = (folder_ / name).string();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + path);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
  }
  // Turns the package into its bytes and hands them to the overload above, so both kinds of input
  // are written the same way.
  std::string write(const std::string& name, const Package& package) {
    const tarnell::SharedBytes bytes = package.bytes();
    return write(name, std::string(bytes->begin(), bytes->end()));
  }

  std::filesystem::path folder_;
};

// Two sheets: values, a shared string, a shared formula group and a legacy array formula.
Package sampleWorkbook() {
  // B2 carries the shared formula's text, A1*2, and B3 only the group's index, so a reader has to
  // shift the text down one row to get A2*2. On the second sheet only A1 has a formula element; A2
  // lies in the array's range but is stored as a plain value.
  Package package = minimalPackage({"Data", "My Sheet"});
  package.set("xl/worksheets/sheet1.xml",
              packagetest::sheetDataXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\" t=\"s\"><v>0</v></c></row>"
                       "<row r=\"2\"><c r=\"A2\"><v>2</v></c><c r=\"B2\"><f t=\"shared\" si=\"0\" ref=\"B2:B3\">A1*2</f>"
                       "<v>2</v></c></row><row r=\"3\"><c r=\"B3\"><f t=\"shared\" si=\"0\"/><v>4</v></c></row>"));
  package.set("xl/worksheets/sheet2.xml",
              packagetest::sheetDataXml("<row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1:A2\">Data!A1:A2</f><v>1</v></c></row>"
                       "<row r=\"2\"><c r=\"A2\"><v>2</v></c></row>"));
  package.set("xl/sharedStrings.xml", std::string("<sst xmlns=\"") + packagetest::kMainNamespace +
                                          "\"><si><t>label</t></si></sst>");
  return package;
}

TEST_F(ProbeFiles, OpenPrintsSheetsCellsFormulasAndWarnings) {
  const ProbeRun run = run_probe({"open", write("book.xlsx", sampleWorkbook())});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.err.empty());
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out.back(), '\n');
  // The first newline is also the last character, so the output is exactly one line.
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line";
  const nlohmann::json line = nlohmann::json::parse(run.out);
  // Data stores A1, B1, A2, B2 and B3, with formulas in B2 and B3. My Sheet stores A1 and A2, and
  // only A1 counts as a formula.
  const nlohmann::json expectedSheets = nlohmann::json::parse(
      R"([{"name":"Data","cells":5,"formulas":2},{"name":"My Sheet","cells":2,"formulas":1}])");
  EXPECT_EQ(line.at("sheets"), expectedSheets);
  // The comparison is with the whole array, so the shared group and the array formula must give
  // this one warning between them and nothing else may be added.
  EXPECT_EQ(line.at("warnings"),
            nlohmann::json::array({"Shared and legacy array formulas are preserved. Cells of a shared formula can "
                                   "be edited; legacy array contents remain protected, and rows and columns cannot "
                                   "be inserted or deleted while either is present."}));
}

TEST_F(ProbeFiles, OpenAcceptsTheExtensionInAnyCase) {
  // The sheet has no stored cells, so this also covers the empty case: zero counts and an empty
  // warnings array, not a missing key.
  const ProbeRun run = run_probe({"open", write("BOOK.XLSX", minimalPackage({"Only"}))});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out).at("sheets"),
            nlohmann::json::parse(R"([{"name":"Only","cells":0,"formulas":0}])"));
  EXPECT_EQ(nlohmann::json::parse(run.out).at("warnings"), nlohmann::json::array());
}

TEST_F(ProbeFiles, RefusalsAreOneSentenceOnStandardError) {
  Package outside = minimalPackage();
  // A100001 is the first row past the limit of 100,000. The row element has no number of its own,
  // so the position comes from the cell reference.
  outside.set("xl/worksheets/sheet1.xml", packagetest::sheetDataXml("<row><c r=\"A100001\"/></row>"));
  Package wide = minimalPackage();
  // XFD is column 16,384, so XFE is the first column past the limit.
  wide.set("xl/worksheets/sheet1.xml", packagetest::sheetDataXml("<row><c r=\"XFE1\"/></row>"));
  struct Case {
    std::vector<std::string> arguments;
    std::string sentence;
  };
  // The files are written while this list is built, so they all exist before the first run. The
  // XLSM case holds the same package that opens under an XLSX name, so its extension alone decides
  // the refusal.
  const std::vector<Case> cases = {
      {{"open", write("old.xls", "x")},
       "Open XLSX, CSV, or TSV. Legacy XLS and macro-enabled XLSM remain unsupported."},
      {{"open", write("macro.xlsm", sampleWorkbook())},
       "Open XLSX, CSV, or TSV. Legacy XLS and macro-enabled XLSM remain unsupported."},
      {{"open", write("outside.xlsx", outside)}, "Sheet1!A100001 is beyond the 100,000 rows this program holds."},
      {{"calc", write("outside2.xlsx", outside)}, "Sheet1!A100001 is beyond the 100,000 rows this program holds."},
      {{"open", write("wide.xlsx", wide)}, "Sheet1!XFE1 is beyond the 16,384 columns this program holds."},
  };
  for (const Case& c : cases) {
    const ProbeRun run = run_probe(c.arguments);
    EXPECT_EQ(run.status, 1) << c.arguments[1];
    EXPECT_TRUE(run.out.empty()) << c.arguments[1];
    // The whole of standard error is compared, so any extra line or prefix fails the case. The
    // second argument is the file path and tells which case failed.
    EXPECT_EQ(run.err, c.sentence + "\n") << c.arguments[1];
  }

  // Files that cannot be read or are no package end with the reader's own sentence.
  for (const std::string& path : {(folder_ / "missing.xlsx").string(), write("text.xlsx", "not a zip")}) {
    // The first path was never written and the second file holds plain text. The wording is left
    // open here; only the form is checked, one line that ends in a newline.
    const ProbeRun run = run_probe({"open", path});
    EXPECT_EQ(run.status, 1) << path;
    EXPECT_TRUE(run.out.empty()) << path;
    ASSERT_FALSE(run.err.empty()) << path;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
  // Without a file argument the command must still fail with some message, whose text is not fixed
  // here.
  const ProbeRun noFile = run_probe({"open"});
  EXPECT_EQ(noFile.status, 1);
  EXPECT_FALSE(noFile.err.empty());
}

TEST_F(ProbeFiles, CalcWithoutFormulasPrintsNothing) {
  Package values = minimalPackage();
  values.set("xl/worksheets/sheet1.xml", packagetest::sheetDataXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
  // A workbook with nothing to calculate is a success with empty output, not an error.
  const ProbeRun run = run_probe({"calc", write("values.xlsx", values)});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out.empty());
}

TEST_F(ProbeFiles, CalcPrintsOneLinePerFormulaCell) {
  const ProbeRun run = run_probe({"calc", write("book.xlsx", sampleWorkbook())});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<nlohmann::json> lines;
  std::size_t start = 0;
  while (start < run.out.size()) {
    const std::size_t end = run.out.find('\n', start);
    // Each line is parsed as a JSON document of its own; the output as a whole is not one JSON
    // value.
    lines.push_back(nlohmann::json::parse(run.out.substr(start, end - start)));
    start = end + 1;
  }
  // Two lines come from the shared group on Data and one from the array formula. A2 on My Sheet
  // lies in the array's range but gets no line.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], nlohmann::json::parse(
                          R"({"sheet":"Data","cell":"B2","formula":"=A1*2","kind":"number","value":"2"})"));
  // B3 shows the shared formula already shifted to its own row, =A2*2, and with A2 holding 2 its
  // value is 4. Values are printed as strings even when the kind is number.
  EXPECT_EQ(lines[1], nlohmann::json::parse(
                          R"({"sheet":"Data","cell":"B3","formula":"=A2*2","kind":"number","value":"4"})"));
  EXPECT_EQ(lines[2].at("sheet"), "My Sheet");
  EXPECT_EQ(lines[2].at("cell"), "A1");
  EXPECT_EQ(lines[2].at("formula"), "=Data!A1:A2");
  EXPECT_EQ(lines[2].at("kind"), "number");
  // The array formula covers two cells, and the line for A1 shows the first element, the 1 from
  // Data!A1.
  EXPECT_EQ(lines[2].at("value"), "1");
}

}  // namespace
