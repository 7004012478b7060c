// Reading a drawing's anchors: 1,000 two-cell anchors that each span the sheet's 100,000 rows,
// on a sheet with stored heights and hidden rows; sizes are summed once for the sheet.
#include <benchmark/benchmark.h>

#include <string>

#include <pugixml.hpp>

#include "model/Sheet.h"
#include "package-reader/DrawingCharts.h"

namespace tarnell {
namespace {

void BM_ThousandTwoCellAnchorsOverEveryRow(benchmark::State& state) {
  std::string text = "<wsDr>";
  for (int i = 0; i < 1'000; ++i)
    text += "<twoCellAnchor><from><col>" + std::to_string(i % 10) +
            "</col><colOff>0</colOff><row>0</row><rowOff>0</rowOff></from><to><col>" + std::to_string(i % 10 + 3) +
            "</col><colOff>9525</colOff><row>99999</row><rowOff>0</rowOff></to></twoCellAnchor>";
  text += "</wsDr>";
  pugi::xml_document document;
  document.load_string(text.c_str());
  Sheet sheet = defaultSheet();
  sheet.heights.editOrCreate();
  for (int row = 0; row < 100'000; row += 7) sheet.heights.edit()[std::to_string(row)] = 0.1;
  std::vector<std::int64_t> hidden;
  for (std::int64_t row = 0; row < 100'000; row += 11) hidden.push_back(row);
  sheet.hiddenRows = hidden;
  for (auto _ : state) {
    const charts::DrawingSheetSizes sizes(sheet);
    std::size_t read = 0;
    for (pugi::xml_node anchor : document.document_element().children())
      if (charts::readDrawingAnchor(anchor, sizes)) ++read;
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_ThousandTwoCellAnchorsOverEveryRow)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnell
