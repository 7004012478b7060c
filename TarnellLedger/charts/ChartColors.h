#pragma once
// The colours of chart series and pie slices.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tarnell {

// The six default series colours; entry i % 6 colours series or slice i.
inline constexpr std::array<const char*, 6> kDefaultSeriesPalette = {"#176B57", "#3D73B9", "#C27D24",
                                                                     "#9F507D", "#5F8C39", "#6B64A9"};

// The colour of pie slice i: the series' own point colour when it has one, else the palette.
std::string pieSliceColor(std::size_t index, const std::optional<std::map<std::int64_t, std::string>>& pointColors);

}  // namespace tarnell
