// workbook-probe save, end to end on small packages written by the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../core/package-reader/package_builder.h"
#include "../core/package-writer/save_fixture.h"
#include "package-reader/ExcelImport.h"
#include "probe_package_folder.h"
#include "probe_runner.h"
#include "heavy_test.h"

namespace {

using packagetest::minimalPackage;
using packagetest::Package;

using ProbeSave = ProbePackageFolder;

// Reads in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// string, so a caller has to rule that out before it compares two results.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Two sheets, one of them with a name that needs quotes, and a formula reading across.
Package twoSheetBook() {
  // B1 is A1*2 with the stored result 2 and reads its own sheet. My Sheet has a single number, 5,
  // in A1.
  Package package = minimalPackage({"Data", "My Sheet"});
  package.set("xl/worksheets/sheet1.xml",
              packagetest::sheetDataXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f>A1*2</f><v>2</v></c></row>"));
  package.set("xl/worksheets/sheet2.xml", packagetest::sheetDataXml("<row r=\"1\"><c r=\"A1\"><v>5</v></c></row>"));
  return package;
}

TEST_F(ProbeSave, WithoutEditsTheSavedFileIsTheSourceByteForByte) {
  const std::string in = write("book.xlsx", twoSheetBook());
  const ProbeRun run = run_probe({"save", in, path("out.xlsx")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out.empty());
  EXPECT_TRUE(run.err.empty());
  const std::string source = fileBytes(in);
  // Two unreadable files would both be empty and would compare equal.
  ASSERT_FALSE(source.empty());
  // A plain truth check keeps gtest from printing two whole binary files when they differ.
  EXPECT_TRUE(fileBytes(path("out.xlsx")) == source);
}

TEST_F(ProbeSave, EditsReachTheirSheetsAndTheFileOpensAgain) {
  const std::string in = write("book.xlsx", twoSheetBook());
  // The input starts after the first equals sign that follows the reference: "data!A2==A1+1" types
  // the formula =A1+1, and "'My Sheet'!A1=x=y!" types x=y! with its own sign and exclamation mark
  // kept. The sheet data is found as Data, whatever the case of its letters.
  const ProbeRun run = run_probe({"save", in, path("out.xlsx"), "--set", "Data!A1=42", "--set", "'My Sheet'!C3=hello",
                                  "--set", "data!A2==A1+1", "--set", "'My Sheet'!A1=x=y!"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.err.empty());
  tarnell::ImportOutcome reopened = tarnell::importExcelWorkbook(path("out.xlsx"));
  ASSERT_TRUE(reopened) << reopened.error().error.message;
  const struct {
    std::size_t sheet;
    tarnell::Address address;
    const char* input;
  } expected[] = {
      // Inputs come back as they were typed.
      {0, {0, 0}, "42"}, {0, {0, 1}, "=A1*2"}, {0, {1, 0}, "=A1+1"}, {1, {2, 2}, "hello"}, {1, {0, 0}, "x=y!"},
  };
  for (const auto& e : expected) {
    const tarnell::Cell* cell = reopened->sheets[e.sheet].cells.find(e.address);
    ASSERT_NE(cell, nullptr) << e.input;
    EXPECT_EQ(cell->input, e.input);
  }
  // Data had A1 and B1 and gained A2; My Sheet had A1 and gained C3. The counts show that the
  // edits left no other cells behind.
  EXPECT_EQ(reopened->sheets[0].cells.size(), 3u);
  EXPECT_EQ(reopened->sheets[1].cells.size(), 2u);
}

// --phases prints where the time went, the steps adding up to the whole, and saves exactly what
// the same save without it saves.
TEST_F(ProbeSave, PhasesAreReportedBesideTheSameSave) {
  // Both saves make the same edit from the same source into files of their own, so --phases is the
  // one difference between them.
  const std::string in = write("book.xlsx", twoSheetBook());
  const ProbeRun plain = run_probe({"save", in, path("plain.xlsx"), "--set", "Data!A1=42"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_TRUE(plain.out.empty());
  const ProbeRun timed = run_probe({"save", in, path("timed.xlsx"), "--set", "Data!A1=42", "--phases"});
  ASSERT_EQ(timed.status, 0) << timed.err;
  EXPECT_TRUE(timed.err.empty());

  // The ordered form keeps the keys in the order they were printed. The ordinary json type sorts
  // them by name, and the comparison with the expected sequence below would fail.
  const nlohmann::ordered_json line = nlohmann::ordered_json::parse(timed.out);
  ASSERT_TRUE(line.contains("phases")) << timed.out;
  const nlohmann::ordered_json& phases = line["phases"];
  std::vector<std::string> keys;
  double steps = 0;
  for (const auto& [key, value] : phases.items()) {
    keys.push_back(key);
    ASSERT_TRUE(value.is_number()) << key;
    EXPECT_GE(value.get<double>(), 0.0) << key;
    // The total is left out of the sum it is compared with afterwards.
    if (key != "total") steps += value.get<double>();
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"open", "edit", "rewrite", "pack", "check", "write", "total"}));
  EXPECT_NEAR(steps, phases["total"].get<double>(), 0.01);
  EXPECT_GT(phases["rewrite"].get<double>(), 0.0);  // the edit rewrites a part

  EXPECT_TRUE(savetest::readPackage(path("plain.xlsx")) == savetest::readPackage(path("timed.xlsx")));
}

TARNELL_HEAVY_TEST_F(ProbeSave, RefusalsAreOneSentenceAndWriteNothing) {
  const std::string in = write("book.xlsx", twoSheetBook());
  const std::string out = path("out.xlsx");
  struct Case {
    std::vector<std::string> arguments;
    std::string sentence;
  };
  // The malformed edits each lack one thing: the argument itself, the sheet, the equals sign or
  // the closing quote. The last case has no sentence, so the wording for a missing source is not
  // fixed here, though it must still be a single line.
  const std::vector<Case> cases = {
      {{"save", in}, "The command \"save\" takes a source file and a destination file."},
      {{"save", in, out, "extra"}, "The command \"save\" takes a source file and a destination file."},
      {{"save", in, out, "--set"}, "The option --set needs a SHEET!REF=INPUT argument."},
      {{"save", in, out, "--set", "A1=5"}, "The option --set needs a SHEET!REF=INPUT argument."},
      {{"save", in, out, "--set", "Data!A1"}, "The option --set needs a SHEET!REF=INPUT argument."},
      {{"save", in, out, "--set", "'My Sheet!A1=5"}, "The option --set needs a SHEET!REF=INPUT argument."},
      {{"save", in, out, "--set", "Data!ZZ=5"}, "\"ZZ\" is not a cell reference such as A1."},
      {{"save", in, out, "--set", "Nope!A1=5"}, "The workbook has no sheet named \"Nope\"."},
      {{"save", in, out, "--frobnicate"}, "Unknown option \"--frobnicate\"; see workbook-probe --help."},
      {{"save", path("missing.xlsx"), out, "--set", "Data!A1=1"}, ""},
  };
  for (const Case& c : cases) {
    const ProbeRun run = run_probe(c.arguments);
    EXPECT_EQ(run.status, 1) << c.arguments.back();
    EXPECT_TRUE(run.out.empty()) << c.arguments.back();
    ASSERT_FALSE(run.err.empty()) << c.arguments.back();
    // The first line end must be the last character, which makes the message one line. For an
    // empty text both sides would be npos and the check would pass, hence the assertion before it.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    if (!c.sentence.empty()) {
      EXPECT_EQ(run.err, c.sentence + "\n") << c.arguments.back();
    }
    EXPECT_FALSE(std::filesystem::exists(out)) << c.arguments.back();
  }
}

}  // namespace
