// One formula of element-wise operators over whole-sheet and many-column references, calculated
// through tarnell_calc_bytes on a small workbook (four numbers on sheet "Data"): each must answer
// with its value or the limit's sentence within a second and a few tens of MB. Reports, per
// formula, the heap the call needed beyond the same call with "=1" in its place, and the
// process's peak resident memory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>

#include "calculation/CalculationRequest.h"
#include "calculation/EngineCalls.h"
#include "model/Workbook.h"
#include "support/heap_peak.h"
#include "support/workbook_request.h"

namespace {

using namespace tarnell;

// A formula with 30 percent signs between its two parts (the chain the fuzzer found).
std::string withPercents(const char* before, const char* after) {
  std::string text(before);
  text.append(30, '%');
  text.append(after);
  return text;
}

// The formula at A1 of the first sheet and, by name, "Negated" = -Data!A:XFD.
RequestBytes requestWith(const std::string& formula) {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets.front();
  Cell cell;
  cell.input = formula;
  sheet.setCell(0, 0, cell);
  Sheet data = defaultSheet();
  data.name = "Data";
  const std::pair<std::pair<int, int>, const char*> numbers[] = {{{0, 0}, "1"}, {{1, 0}, "-2"}, {{0, 1}, "3"}, {{2, 2}, "4"}};
  for (const auto& [at, text] : numbers) {
    Cell number;
    number.input = text;
    data.setCell(at.first, at.second, number);
  }
  book.sheets.push_back(std::move(data));
  DefinedName negated;
  negated.id = "negated";
  negated.name = "Negated";
  negated.formula = "-Data!$A:$XFD";
  book.names.editOrCreate().push_back(negated);
  return bench::requestFor(book);
}

// The heap peak of one call above the heap in use before it.
std::int64_t heapOfCall(const RequestBytes& request, std::string* answer) {
  const std::int64_t before = heapNow.load();
  heapPeak.store(before);
  Outcome<std::string> text = callCalcEngine(request);
  const std::int64_t peak = heapPeak.load() - before;
  if (text) *answer = std::move(*text);
  return peak;
}

void Formula(benchmark::State& state, const std::string& formula) {
  const RequestBytes empty = requestWith("=1");
  const RequestBytes request = requestWith(formula);
  if (request.empty() || empty.empty()) {
    state.SkipWithError("the request could not be written");
    return;
  }
  std::string answer;
  const std::int64_t emptyHeap = heapOfCall(empty, &answer);
  std::int64_t extra = 0;
  for (auto _ : state) {
    extra = std::max(extra, heapOfCall(request, &answer) - emptyHeap);
    benchmark::DoNotOptimize(answer);
  }
  if (answer.rfind(R"({"cells":)", 0) != 0) state.SkipWithError(answer.substr(0, 200).c_str());
  state.counters["heap_over_empty_mb"] = static_cast<double>(extra) / (1024.0 * 1024.0);
  state.counters["peak_rss_mb"] = bench::peakResidentMegabytes();
  // The cell's answer, for the report: the value or the error with its message.
  const std::size_t value = answer.find(R"("value":)");
  state.SetLabel(value == std::string::npos ? answer.substr(0, 80) : answer.substr(value, 80));
}

#define WHOLE_SHEET(name, formula) \
  BENCHMARK_CAPTURE(Formula, name, std::string(formula))->Unit(benchmark::kMillisecond)->UseRealTime()

WHOLE_SHEET(sum_minus, "=SUM(-Data!A:XFD)");
WHOLE_SHEET(sum_percent, "=SUM(Data!A:XFD%)");
WHOLE_SHEET(sum_percent_pp_p, "=SUM(Data!PP:P%)");
WHOLE_SHEET(sum_plus, "=SUM(+Data!A:XFD)");
WHOLE_SHEET(sum_power, "=SUM(Data!A:XFD^2)");
WHOLE_SHEET(sum_concatenate, "=SUM(Data!A:XFD&\"x\")");
WHOLE_SHEET(sum_compare, "=SUM((Data!A:XFD>0)*1)");
WHOLE_SHEET(count_minus, "=COUNT(-Data!A:XFD)");
WHOLE_SHEET(max_percent_chain, withPercents("=MAX(Data!PP:P", ">1)"));
WHOLE_SHEET(sum_at, "=SUM(@Data!A:XFD)");
WHOLE_SHEET(minus_alone, "=-Data!A:XFD");
WHOLE_SHEET(concatenate_alone, "=\"a\"&Data!A:XFD");
WHOLE_SHEET(compare_alone, "=Data!A:XFD>=1");
WHOLE_SHEET(percent_chain_alone, withPercents("=Data!PP:P", ">1"));
WHOLE_SHEET(column_by_row, "=SUM(Data!A:A+Data!1:1)");
WHOLE_SHEET(sumproduct_minus, "=SUMPRODUCT(-Data!A:XFD)");
WHOLE_SHEET(countif_minus, "=COUNTIF(-Data!A:XFD,\">0\")");
WHOLE_SHEET(index_minus, "=INDEX(-Data!A:XFD,1,1)");
WHOLE_SHEET(filter_whole, "=FILTER(Data!A:XFD,Data!A:XFD>0)");
WHOLE_SHEET(let_minus, "=LET(x,-Data!A:XFD,SUM(x))");
WHOLE_SHEET(let_range, "=LET(x,Data!A:XFD,SUM(-x))");
WHOLE_SHEET(name_sum, "=SUM(Negated)");
WHOLE_SHEET(name_alone, "=Negated");
WHOLE_SHEET(average_minus, "=AVERAGE(-Data!A:XFD)");

}  // namespace
