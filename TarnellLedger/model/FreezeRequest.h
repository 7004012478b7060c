#pragma once
// The rows and columns a freeze command asks to keep in place, counted from the top left.
#include <cstdint>

namespace tarnell {

struct FreezeRequest {
  std::int64_t rows = 0;
  std::int64_t columns = 0;
  friend bool operator==(const FreezeRequest&, const FreezeRequest&) = default;
};

}  // namespace tarnell
