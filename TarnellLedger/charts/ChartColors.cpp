/*
 * Picks a pie slice's colour: a point colour stored under the slice's index wins, otherwise the
 * palette repeats, so slice 7 takes entry 1.
 */
#include "charts/ChartColors.h"

#include <algorithm>

namespace tarnell {

std::string pieSliceColor(std::size_t index, const std::optional<std::map<std::int64_t, std::string>>& pointColors) {
  if (pointColors) {
    auto found = pointColors->find(static_cast<std::int64_t>(index));
    if (found != pointColors->end()) return found->second;
  }
  return kDefaultSeriesPalette[index % kDefaultSeriesPalette.size()];
}

}  // namespace tarnell
