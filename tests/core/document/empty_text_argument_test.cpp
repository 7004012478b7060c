// A formula's empty text named alone as an argument (MODE(B9,2,D7), D7 holding ="") reads the
// same on every path the application calculates it by, and as the file cached it: opened as the
// window opens a file, recalculated after edits through the window's commit (the kept model, and
// the formulas recalculated alone), and typed into the probe's eval.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "calculation_skip_support.h"
#include "common/number_text.h"
#include "document/TarnellDocument.h"
#include "model/Address.h"
#include "package-reader/ExcelImport.h"
#include "probe_runner.h"

namespace tarnell {
namespace {

// A value as "kind text": "error #VALUE!", "number 2", "text ", "blank".
std::string emptyTextArgumentShown(const CalculatedCell* cell) {
  if (cell == nullptr) return "none";
  const Value& value = cell->value;
  if (const auto* error = std::get_if<Value::Error>(&value.kind)) return "error " + error->code;
  if (const auto* number = std::get_if<Value::Number>(&value.kind)) return "number " + number_text::shortest(number->value);
  if (const auto* text = std::get_if<Value::Text>(&value.kind)) return "text " + text->value;
  return "blank";
}

// The file's cached value in the same form.
std::string emptyTextArgumentCached(const Cell& cell) {
  const std::string type = std::string(cell.cachedType().value_or("n"));
  const std::string cached = cell.cachedValue ? std::string(*cell.cachedValue) : std::string();
  if (type == "e") return "error " + cached;
  if (type == "str") return "text " + cached;
  return "number " + cached;
}

TEST_F(CalculationSkip, AFormulasEmptyTextNamedAloneReadsAsTheFileCachedItOnEveryPath) {
  const std::filesystem::path fixture = std::filesystem::path(TARNELL_FIXTURES_DIR) / "empty-text-mode.xlsx";
  ImportOutcome opened = importExcelWorkbook(fixture.string());
  ASSERT_TRUE(opened) << opened.error().error.message;
  const Workbook book = std::move(opened).value();
  const std::shared_ptr<TarnellDocument> document = documentOf(book);
  const std::string sheet = document->book().sheets[0].id;
  const auto shown = [&](Address at) {
    return emptyTextArgumentShown(document->engine().prepared()->find(CellKey{sheet, at}));
  };

  // Opened: every formula shows what its file cached.
  ASSERT_TRUE(document->engine().prepared());
  int formulas = 0;
  for (const auto& [address, cell] : book.sheets[0].cells) {
    if (cell.input.empty() || cell.input.front() != '=') continue;
    ++formulas;
    EXPECT_EQ(shown(address), emptyTextArgumentCached(cell)) << cellKey(address) << " " << cell.input;
  }
  EXPECT_EQ(formulas, 6);

  // Edits through the commit, each recalculated on its own path, read D7 as the full
  // calculation does.
  const Address mode{1, 0};
  struct Step {
    const char* what;
    Address at;
    const char* input;
    const char* mode;  // A2 after the step
  };
  const std::vector<Step> steps = {
      {"another number in B9", {8, 1}, "3", "error #VALUE!"},
      {"2 again in B9", {8, 1}, "2", "error #VALUE!"},
      {"the empty text typed again", {6, 3}, "=\"\"", "error #VALUE!"},
      {"a text in D7", {6, 3}, "=\"x\"", "error #VALUE!"},
      {"D7 cleared", {6, 3}, "", "number 2"},
      {"the empty text back", {6, 3}, "=\"\"", "error #VALUE!"},
      {"the formula typed again", {1, 0}, "=MODE(B9,2,D7)", "error #VALUE!"},
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(type(*document, sheet, step.at, step.input)) << step.what;
    EXPECT_EQ(shown(mode), step.mode) << step.what;
    testcalc::expectLikeFullCalculation(*document, step.what);
  }
  EXPECT_TRUE(alerts.empty());

  // The probe's typed cells give what the window shows.
  const ProbeRun run = run_probe({"eval", "--cell", "B9=2", "--cell", "D7==\"\"", "=MODE(B9,2,D7)", "=MODE(B9,2,D8)"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> probed;
  std::size_t from = 0;
  while (from < run.out.size()) {
    const std::size_t end = run.out.find('\n', from);
    const nlohmann::json line = nlohmann::json::parse(run.out.substr(from, end - from));
    probed.push_back(line.value("kind", "") == "error" ? "error " + line.value("value", "")
                                                         : line.value("kind", "") + " " + line.value("value", ""));
    from = end == std::string::npos ? run.out.size() : end + 1;
  }
  ASSERT_EQ(probed.size(), 2u) << run.out;
  EXPECT_EQ(probed[0], shown(mode));
  EXPECT_EQ(probed[1], shown(Address{2, 0}));
}

}  // namespace
}  // namespace tarnell
