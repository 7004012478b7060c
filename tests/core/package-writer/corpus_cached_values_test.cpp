// Every workbook of the corpus is opened, given one unrelated edit (a number in an empty cell
// beyond everything the first sheet uses), saved and opened again: no formula cell that held a
// cached value holds less afterwards. A value may change with the save's calculation, but it is
// never dropped, and a value that was not an error becomes one only for a reason named here
// (what the engine does not calculate yet, each mended on its own).
#include <gtest/gtest.h>

#include "corpus_folder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <set>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "common/number_text.h"
#include "model/Address.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "heavy_test.h"
#include "parallel_work.h"
#include "save_fixture.h"

namespace tarnell {
namespace {

// Why a formula's new value may be an error where its file cached a value: the engine does not
// calculate what the formula asks (yet). Each reason is a fault of its own, listed where it is
// mended; anything else that turns into an error fails the test. Nothing when none applies.
std::optional<std::string> corpusValuesNamedReason(const std::string& input, const std::string& after) {
  if (after != "#VALUE!") return std::nullopt;
  if (input.rfind("=CELL(\"width\"", 0) == 0) return std::string("CELL does not give a column's width");
  return std::nullopt;
}

// Whether two cached values are the same value: numbers to 1e-9 relative, other texts exactly.
bool corpusValuesSame(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const std::optional<double> x = number_text::parse_decimal(a);
  const std::optional<double> y = number_text::parse_decimal(b);
  if (!x || !y) return false;
  return std::fabs(*x - *y) <= 1e-9 * std::max({1.0, std::fabs(*x), std::fabs(*y)});
}

struct CorpusValueLoss {
  std::string where;
  std::string input;
  std::string before;
  std::string after;
};

TARNELL_HEAVY_TEST(CorpusCachedValues, AnUnrelatedEditAndSaveLosesNoCachedFormulaValue) {
  const std::filesystem::path corpus(TARNELL_CORPUS_DIR);
  TARNELL_SKIP_WITHOUT_CORPUS(corpus);
  // What one workbook's walk found.
  struct CorpusValuesFound {
    int opened = 0, saved = 0, formulaBooks = 0, cellsWithValues = 0, changedValues = 0;
    std::vector<CorpusValueLoss> lost, turned, named;
    std::map<std::string, int> booksLosing;
    std::map<std::string, int> namedReasons;
    std::set<std::string> namedBooks;
    std::string said;
  };
  // The workbooks several at once, each saved to a file of its own.
  const std::vector<CorpusValuesFound> found = testparallel::eachInParallel<CorpusValuesFound>(
      testcorpus::workbooks(corpus, ".xlsx"), [&](const std::filesystem::path& file, CorpusValuesFound& counted) {
        int& opened = counted.opened;
        int& saved = counted.saved;
        int& formulaBooks = counted.formulaBooks;
        int& cellsWithValues = counted.cellsWithValues;
        int& changedValues = counted.changedValues;
        std::vector<CorpusValueLoss>& lost = counted.lost;
        std::vector<CorpusValueLoss>& turned = counted.turned;
        std::vector<CorpusValueLoss>& named = counted.named;
        std::map<std::string, int>& booksLosing = counted.booksLosing;
        std::map<std::string, int>& namedReasons = counted.namedReasons;
        std::set<std::string>& namedBooks = counted.namedBooks;
        const std::string name = file.filename().string();
        ImportOutcome opening = importExcelWorkbook(file.string());
        if (!opening) return;
        ++opened;
        Workbook book = std::move(opening).value();
        const Workbook before = book;
        Sheet& first = book.sheets.front();
        const auto [rows, columns] = first.usedBounds();
        const Address edited{std::min<std::int64_t>(rows + 10, kMaxRows - 1), std::min<std::int64_t>(columns + 10, kMaxColumns - 1)};
        Cell cell;
        cell.input = "7";
        first.setCell(edited.row, edited.col, cell);

        savetest::ScratchFolder folder;
        const std::filesystem::path destination = folder.path() / "out.xlsx";
        const Outcome<void> written = saveWorkbook(book, destination);
        if (!written) {
          // A package with a damaged part is refused by the save's unpacking with its sentence.
          if (written.error().message.find("integrity check") == std::string::npos)
            ADD_FAILURE() << name << ": the save failed: " << written.error().message;
          return;
        }
        ++saved;
        ImportOutcome reopening = importExcelWorkbook(destination.string());
        if (!reopening) {
          ADD_FAILURE() << name << " does not open again: " << reopening.error().error.message;
          return;
        }
        const Workbook& after = *reopening;
        ASSERT_EQ(after.sheets.size(), before.sheets.size()) << name;
        bool hasFormulas = false;
        for (std::size_t s = 0; s < before.sheets.size(); ++s) {
          for (const auto& [address, was] : before.sheets[s].cells) {
            if (was.input.empty() || was.input.front() != '=' || !was.cachedValue) continue;
            hasFormulas = true;
            ++cellsWithValues;
            const std::string where = name + " " + before.sheets[s].name + "!" + cellKey(address);
            const Cell* now = after.sheets[s].cells.find(address);
            const std::string previous = std::string(*was.cachedValue);
            // An empty value where a number, truth value or error was cached is no value either.
            const bool emptied = now && now->cachedValue && now->cachedValue->empty() && !previous.empty() &&
                                 now->cachedType().value_or("n") != "str";
            if (!now || !now->cachedValue || emptied) {
              lost.push_back({where, was.input, previous, ""});
              ++booksLosing[name];
              continue;
            }
            const bool wasError = was.cachedType() && std::string(*was.cachedType()) == "e";
            const bool isError = now->cachedType() && std::string(*now->cachedType()) == "e";
            if (!corpusValuesSame(previous, std::string(*now->cachedValue))) {
              ++changedValues;
              counted.said += "  recalculated to another value: " + where + " " + was.input + " held " + previous +
                              ", holds " + std::string(*now->cachedValue) + "\n";
            }
            if (wasError || !isError) continue;
            CorpusValueLoss loss{where, was.input, previous, std::string(*now->cachedValue)};
            if (const std::optional<std::string> reason = corpusValuesNamedReason(was.input, loss.after)) {
              ++namedReasons[*reason];
              namedBooks.insert(name);
              named.push_back(loss);
            } else {
              turned.push_back(loss);
              ++booksLosing[name];
            }
          }
        }
        if (hasFormulas) ++formulaBooks;
      });
  int opened = 0, saved = 0, formulaBooks = 0, cellsWithValues = 0, changedValues = 0;
  std::vector<CorpusValueLoss> lost, turned, named;
  std::map<std::string, int> booksLosing;
  std::map<std::string, int> namedReasons;
  std::set<std::string> namedBooks;
  for (const CorpusValuesFound& one : found) {
    opened += one.opened;
    saved += one.saved;
    formulaBooks += one.formulaBooks;
    cellsWithValues += one.cellsWithValues;
    changedValues += one.changedValues;
    lost.insert(lost.end(), one.lost.begin(), one.lost.end());
    turned.insert(turned.end(), one.turned.begin(), one.turned.end());
    named.insert(named.end(), one.named.begin(), one.named.end());
    for (const auto& [book, count] : one.booksLosing) booksLosing[book] += count;
    for (const auto& [reason, count] : one.namedReasons) namedReasons[reason] += count;
    namedBooks.insert(one.namedBooks.begin(), one.namedBooks.end());
    std::cout << one.said;
  }
  std::cout << "corpus cached values: " << opened << " workbooks open, " << saved << " saved, " << formulaBooks
            << " with cached formula values (" << cellsWithValues << " cells); " << booksLosing.size()
            << " workbooks lose values: " << lost.size() << " cells lose their value, " << turned.size()
            << " turn into an error for no named reason; " << named.size() << " in " << namedBooks.size()
            << " workbooks become errors for a named reason; " << changedValues
            << " cells hold another value than before (recalculated)\n";
  for (const auto& [reason, count] : namedReasons) std::cout << "  " << count << " cells: " << reason << "\n";
  for (const CorpusValueLoss& loss : lost)
    ADD_FAILURE() << loss.where << " " << loss.input << " held " << loss.before << " and holds nothing";
  for (const CorpusValueLoss& loss : turned)
    ADD_FAILURE() << loss.where << " " << loss.input << " held " << loss.before << " and holds " << loss.after;
  EXPECT_GT(saved, testcorpus::sampled(50));
  if (TARNELL_CORPUS_STRIDE == 1) {
    // Today's figures over the whole corpus: none may fall back.
    EXPECT_GE(saved, 106);
    EXPECT_GE(cellsWithValues, 2110);
    EXPECT_LE(named.size(), 9u);
  }
}

}  // namespace
}  // namespace tarnell
