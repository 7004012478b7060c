#include "model/Cell.h"

namespace tarnell {

std::uint64_t SourceCellLocation::pack(const SourceCellLocation& l) {
  return 1 + (static_cast<std::uint64_t>(l.col) + static_cast<std::uint64_t>(l.row) * (1ull << 14) +
              static_cast<std::uint64_t>(l.sheetPosition) * (1ull << 31) + (l.unmodeledContent ? (1ull << 38) : 0));
}

std::optional<SourceCellLocation> SourceCellLocation::unpack(std::uint64_t stored) {
  if (stored == 0) return std::nullopt;
  const std::uint64_t packed = stored - 1;
  SourceCellLocation l;
  l.col = static_cast<std::int64_t>(packed & ((1ull << 14) - 1));
  l.row = static_cast<std::int64_t>((packed >> 14) & ((1ull << 17) - 1));
  l.sheetPosition = static_cast<std::int64_t>((packed >> 31) & ((1ull << 7) - 1));
  l.unmodeledContent = ((packed >> 38) & 1) != 0;
  return l;
}

bool SourceCellLocation::isValid(std::uint64_t stored) {
  if (stored == 0) return false;
  const std::uint64_t packed = stored - 1;
  if ((packed >> 39) != 0) return false;
  const std::optional<SourceCellLocation> l = unpack(stored);
  return l->row < 100'000 && l->sheetPosition < 100;
}

}  // namespace tarnell
