#include "colors/colors.h"

namespace vantrel::colors {

double hue_to_rgb(double p, double q, double t) noexcept {
  constexpr double kOneSixth = 1.0 / 6.0;
  constexpr double kTwoThirds = 2.0 / 3.0;
  if (t < 0.0) t += 1.0;
  if (t > 1.0) t -= 1.0;
  // The products are grouped as written: callers compare channel values exactly.
  if (t < kOneSixth) return p + ((q - p) * 6.0) * t;
  if (t < 0.5) return q;
  if (t < kTwoThirds) return p + ((q - p) * (kTwoThirds - t)) * 6.0;
  return p;
}

}  // namespace vantrel::colors
