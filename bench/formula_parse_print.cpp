// Parsing and printing 100,000 formulas of the shapes workbooks hold: references and ranges,
// other sheets, nested calls, texts and numbers.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "expressions/parser/parser.h"
#include "expressions/parser/stringify.h"
#include "language/language.h"
#include "locale/locale.h"

namespace {

using namespace vantrel;

// A multiple of the eight shapes in workload(), so each shape appears 12,500 times.
constexpr int kFormulas = 100000;

// The two vectors run in parallel: texts[i] is the formula and cells[i] the cell it is parsed and
// printed for, so they must grow together.
struct Workload {
  std::vector<std::string> texts;
  std::vector<FormulaCellContext> cells;
};

// Built on the first call and kept for the process. Each benchmark calls it before its timed loop,
// so the string building is not measured.
const Workload& workload() {
  static const Workload w = [] {
    Workload out;
    out.texts.reserve(kFormulas);
    for (int i = 0; i < kFormulas; ++i) {
      // r runs from 2 to 5001 and r2 is ten rows further down. For i = 0 the text is
      // SUM(A2:A12)*0.5. As 5000 is divisible by 8, every shape but the first repeats its texts
      // after 5,000 entries.
      const std::string r = std::to_string(2 + i % 5000);
      const std::string r2 = std::to_string(12 + i % 5000);
      switch (i % 8) {
        case 0: out.texts.push_back("SUM(A" + r + ":A" + r2 + ")*" + std::to_string(i % 97) + ".5"); break;
        case 1: out.texts.push_back("IF(B" + r + ">0,\"yes\",\"no\")&C" + r); break;
        case 2: out.texts.push_back("VLOOKUP($A" + r + ",Sheet2!$A$1:$D$500,3,FALSE)"); break;
        case 3: out.texts.push_back("ROUND(AVERAGE(D" + r + ":F" + r + ")/1.5,2)"); break;
        case 4: out.texts.push_back("IFERROR(INDEX(Data!B:B,MATCH(A" + r + ",Data!A:A,0)),\"\")"); break;
        case 5: out.texts.push_back("'My Sheet'!B" + r + "+SUM(1,2,3)-MAX(E1:E" + r + ")"); break;
        case 6: out.texts.push_back("SUMIFS(Data!$C:$C,Data!$A:$A,$A" + r + ",Data!$B:$B,\">=\"&DATE(2024,1,1))"); break;
        default: out.texts.push_back("-(A" + r + "-B" + r + ")^2/COUNT(A1:B" + r2 + ")%"); break;
      }
      // The last number equals r, so the relative references in a text mostly name the row of its
      // own cell.
      out.cells.push_back(FormulaCellContext{"Sheet1", 8 + i % 20, 2 + i % 5000});
    }
    return out;
  }();
  return w;
}

// The sheet list must hold the names that the texts refer to, besides the Sheet1 of the cell
// contexts.
Parser make_parser() {
  return Parser({"Sheet1", "Sheet2", "Data", "My Sheet"}, {}, {}, locale::default_locale(),
                language::default_language());
}

void BM_ParseFormulas(benchmark::State& state) {
  const Workload& w = workload();
  Parser parser = make_parser();
  for (auto _ : state) {
    for (int i = 0; i < kFormulas; ++i) benchmark::DoNotOptimize(parser.parse(w.texts[i], w.cells[i]));
  }
  state.SetItemsProcessed(state.iterations() * kFormulas);
}
BENCHMARK(BM_ParseFormulas)->Unit(benchmark::kMillisecond);

void BM_ParseAndPrintFormulas(benchmark::State& state) {
  const Workload& w = workload();
  Parser parser = make_parser();
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (int i = 0; i < kFormulas; ++i) {
      const FormulaNode tree = parser.parse(w.texts[i], w.cells[i]);
      // Printed with the same cell the tree was parsed for; the second print takes no cell.
      std::string a1 = formula_to_text_english_in_context(tree, w.cells[i]);
      std::string r1c1 = formula_to_text_english(tree);
      // Summed over all iterations, so the counter grows with the iteration count.
      bytes += a1.size() + r1c1.size();
      benchmark::DoNotOptimize(a1);
      benchmark::DoNotOptimize(r1c1);
    }
  }
  state.SetItemsProcessed(state.iterations() * kFormulas);
  state.counters["printed_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ParseAndPrintFormulas)->Unit(benchmark::kMillisecond);

void BM_PrintFormulas(benchmark::State& state) {
  const Workload& w = workload();
  Parser parser = make_parser();
  std::vector<FormulaNode> trees;
  trees.reserve(kFormulas);
  // Parsing happens ahead of the timed loop, which leaves printing alone to be measured. Trees
  // keep the index order of w.cells.
  for (int i = 0; i < kFormulas; ++i) trees.push_back(parser.parse(w.texts[i], w.cells[i]));
  for (auto _ : state) {
    for (int i = 0; i < kFormulas; ++i) benchmark::DoNotOptimize(formula_to_text_english_in_context(trees[i], w.cells[i]));
  }
  state.SetItemsProcessed(state.iterations() * kFormulas);
}
BENCHMARK(BM_PrintFormulas)->Unit(benchmark::kMillisecond);

}  // namespace
