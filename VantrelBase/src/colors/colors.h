#pragma once
// Colour arithmetic for the colour scales of conditional formats, which blend in hue,
// saturation and lightness and convert back to red, green and blue.

namespace vantrel::colors {

// One RGB channel (0 to 1) of an HSL colour: p and q are the colour's lower and upper lightness
// bounds, t the channel's hue offset in turns (hue + 1/3 for red, hue for green, hue - 1/3 for
// blue). t is wrapped into 0..1 once in each direction; a NaN t gives p.
double hue_to_rgb(double p, double q, double t) noexcept;

}  // namespace vantrel::colors
