// workbook-probe catalog and eval, run as the integration tests run them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "probe_runner.h"

namespace {

using Json = nlohmann::ordered_json;

// Splits the probe's output into one JSON object per line, which the catalog and eval tests then
// check for keys, order and values. The ordered JSON type keeps keys as printed, so keys() can
// test their order too. Refusals are compared as whole error texts, with status 1 and no output.
std::vector<Json> jsonLines(const std::string& out) {
  std::vector<Json> lines;
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    // EXPECT is used since ASSERT cannot leave a function that returns a value; the unterminated
    // line is still parsed.
    EXPECT_NE(end, std::string::npos) << "unterminated last line";
    const std::string line = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
    lines.push_back(Json::parse(line));
    // Without this break, npos + 1 would wrap to 0 and the loop would start over from the first
    // line.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> names;
  for (auto it = object.begin(); it != object.end(); ++it) names.push_back(it.key());
  return names;
}

TEST(WorkbookProbeCatalog, PrintsTheEnginesFunctionsOnePerLineByName) {
  const ProbeRun run = run_probe({"catalog"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<Json> lines = jsonLines(run.out);
  // The exact count has to be updated whenever the engine gains or loses a function.
  ASSERT_EQ(lines.size(), 497u);
  std::vector<std::string> names;
  for (const Json& line : lines) {
    ASSERT_EQ(keys(line), (std::vector<std::string>{"name", "xlsx"})) << line.dump();
    names.push_back(line["name"].get<std::string>());
  }
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // Equal names are neighbours only in a sorted list, so this check for duplicates relies on the
  // one above.
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  const auto xlsxOf = [&](const std::string& name) {
    for (const Json& line : lines)
      if (line["name"] == name) return line["xlsx"].get<std::string>();
    // A readable text instead of a failure here makes the comparison below show which name was not
    // found.
    return std::string("(missing)");
  };
  // The second key is the name as workbook files store it, where later functions carry a prefix
  // and older ones such as SUM do not.
  EXPECT_EQ(xlsxOf("XLOOKUP"), "_xlfn.XLOOKUP");
  EXPECT_EQ(xlsxOf("SUM"), "SUM");
  EXPECT_EQ(xlsxOf("FILTER"), "_xlfn._xlws.FILTER");
}

TEST(WorkbookProbeCatalog, TakesNoArguments) {
  const ProbeRun run = run_probe({"catalog", "SUM"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "The command \"catalog\" takes no arguments.\n");
}

TEST(WorkbookProbeEval, CalculatesEachFormulaBelowTheTypedInputs) {
  // The inputs fill A1 and A2, so the formulas are placed in A3 and A4.
  const ProbeRun run = run_probe({"eval", "--cell", "A1=2", "--cell", "A2=3", "=A1*A2", "=SUM(A1:A2)/0"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<Json> lines = jsonLines(run.out);
  ASSERT_EQ(lines.size(), 2u);
  for (const Json& line : lines) {
    ASSERT_EQ(keys(line), (std::vector<std::string>{"formula", "kind", "value", "message"})) << line.dump();
    EXPECT_TRUE(line["message"].is_string());
  }
  EXPECT_EQ(lines[0]["formula"], "=A1*A2");
  EXPECT_EQ(lines[0]["kind"], "number");
  // The value is printed as text for numbers too, hence "6" and not 6.
  EXPECT_EQ(lines[0]["value"], "6");
  EXPECT_EQ(lines[1]["formula"], "=SUM(A1:A2)/0");
  EXPECT_EQ(lines[1]["kind"], "error");
  EXPECT_EQ(lines[1]["value"], "#DIV/0!");
}

// An error that names the formula's cell names it as a formula writes it, the sheet quoted where
// a formula quotes it ("Sheet 1" needs quotes): the sentence the status line and Evaluate
// Formula show.
TEST(WorkbookProbeEval, ErrorSentencesNameTheirCellAsAFormulaWritesIt) {
  // The first formula lands in A3: row 3 is outside B1:C1 and column A is neither B nor C, so @
  // finds no cell. The second lands in A4 and applies # to two cells.
  const ProbeRun run = run_probe({"eval", "--cell", "A1=2", "--cell", "A2=3", "=@B1:C1", "=A1:A2#"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<Json> lines = jsonLines(run.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["value"], "#VALUE!");
  EXPECT_EQ(lines[0]["message"], "The range has no single cell in the row or column of 'Sheet 1'!A3.");
  EXPECT_EQ(lines[1]["value"], "#ERROR!");
  EXPECT_EQ(lines[1]["message"], "The spill operator in 'Sheet 1'!A4 needs a reference to one cell.");
}

TEST(WorkbookProbeEval, RefusesBadArgumentsWithOneSentence) {
  struct Case {
    std::vector<std::string> arguments;
    std::string sentence;
  };
  // The references probe the edges of the sheet: row 0, column XFE just past XFD, and row 100001
  // just past the last row, 100000. "=1" leaves an empty reference before its equals sign. The two
  // byte sequences are invalid in different ways: C3 must be followed by a continuation byte,
  // which 28 is not, and ED A0 80 would encode a surrogate.
  const Case cases[] = {
      {{"eval"}, "Give at least one formula to calculate."},
      {{"eval", "--cell", "A1=2"}, "Give at least one formula to calculate."},
      {{"eval", "=1", "--cell"}, "The option --cell needs a REF=INPUT argument."},
      {{"eval", "--cell", "A1", "=1"}, "The option --cell needs a REF=INPUT argument."},
      {{"eval", "--cell", "A0=1", "=1"}, "\"A0\" is not a cell reference such as A1."},
      {{"eval", "--cell", "XFE1=1", "=1"}, "\"XFE1\" is not a cell reference such as A1."},
      {{"eval", "--cell", "A100001=1", "=1"}, "\"A100001\" is not a cell reference such as A1."},
      {{"eval", "--cell", "Sheet1!A1=1", "=1"}, "\"Sheet1!A1\" is not a cell reference such as A1."},
      {{"eval", "--cell", "=1", "=1"}, "\"\" is not a cell reference such as A1."},
      {{"eval", "A1*2"}, "Each formula must begin with \"=\"."},
      {{"eval", "=1", ""}, "Each formula must begin with \"=\"."},
      {{"eval", "--sheet", "Data", "=1"}, "Unknown option \"--sheet\"; see workbook-probe --help."},
      {{"eval", "=\"\xC3\x28\""}, "Inputs and formulas must be UTF-8 text."},
      {{"eval", "--cell", "A1=\xED\xA0\x80", "=A1"}, "Inputs and formulas must be UTF-8 text."},
      // The last row holds an input: no room below it for a formula.
      {{"eval", "--cell", "B100000=1", "=1"}, "The formulas do not fit on the sheet below the inputs."},
  };
  for (const Case& c : cases) {
    const ProbeRun run = run_probe(c.arguments);
    EXPECT_EQ(run.status, 1) << c.sentence;
    EXPECT_EQ(run.out, "") << c.sentence;
    // The whole error text is compared, so a second sentence or a missing newline fails too.
    EXPECT_EQ(run.err, c.sentence + "\n");
  }
}

}  // namespace
