#pragma once
// The chart parts the model keeps as read (a chart sheet's charts, charts kept read-only): a
// structure edit rewrote their formulas in the model; the save puts the rewritten texts into
// the parts' formula elements, every other byte of the parts as read.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Sheet.h"

namespace tarnell {

inline constexpr const char* kChartFormulasUnwritable =
    "A chart\u2019s data references could not be updated in its part. The original file has not been changed.";

// Writes, for each kept chart of `sheet` whose formulas differ from those of `asRead` (the
// sheet as the source holds it), its part with those formulas. Throws PackageWriteError.
void writeKeptChartFormulas(const Sheet& sheet, const Sheet* asRead, const std::filesystem::path& folder);

// The text `part` with the text of its i-th formula element (any prefix, in document order)
// replaced by `formulas[i]`; none when the part does not hold exactly that many.
std::optional<std::string> spliceChartFormulas(std::string_view part, const std::vector<std::string>& formulas);

}  // namespace tarnell
