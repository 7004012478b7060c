#pragma once
// The pieces of a cell style as the engine keeps them: colours, fonts, borders, alignment,
// custom number-format entries, and the resolved Style record.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace vantrel {

// A colour of a font, fill or border: none, an RGB text ("FF00FF00") or a theme colour with a
// tint. Equality is exact: texts byte for byte, tints as doubles (a NaN tint equals nothing).
struct Color {
  struct None {
    bool operator==(const None&) const = default;
  };
  struct Rgb {
    std::string value;
    bool operator==(const Rgb&) const = default;
  };
  struct Theme {
    std::int32_t theme = 0;
    double tint = 0.0;
    bool operator==(const Theme&) const = default;
  };

  std::variant<None, Rgb, Theme> value;

  static Color none() { return Color{}; }
  static Color rgb(std::string text) { return Color{Rgb{std::move(text)}}; }
  static Color theme_color(std::int32_t theme, double tint) { return Color{Theme{theme, tint}}; }

  bool is_none() const { return std::holds_alternative<None>(value); }
  bool operator==(const Color&) const = default;
};

struct Font {
  std::string name;
  Color color;
  std::int32_t sz = 0;
  std::int32_t family = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  std::uint8_t scheme = 0;

  bool operator==(const Font&) const = default;
};

struct BorderItem {
  Color color;
  std::uint8_t style = 0;  // line style

  bool operator==(const BorderItem&) const = default;
};

struct Border {
  std::optional<BorderItem> left;
  std::optional<BorderItem> right;
  std::optional<BorderItem> top;
  std::optional<BorderItem> bottom;
  std::optional<BorderItem> diagonal;
  bool diagonal_up = false;
  bool diagonal_down = false;

  bool operator==(const Border&) const = default;
};

// Carried and compared as a whole; no engine operation reads the bytes.
struct Alignment {
  std::uint8_t horizontal = 0;
  std::uint8_t vertical = 0;
  std::uint8_t wrap_text = 0;

  bool operator==(const Alignment&) const = default;
};

// A custom number format of the workbook: its code and the id cell formats refer to it by.
struct NumberFormatEntry {
  std::string code;
  std::int32_t id = 0;

  bool operator==(const NumberFormatEntry&) const = default;
};

// One cell format resolved into a self-contained record: it owns copies of everything and
// refers to nothing in the tables.
struct Style {
  std::string num_fmt;  // the number-format code, e.g. "general" or "0.00%"
  Font font;
  Color fill;
  Border border;
  std::optional<Alignment> alignment;
  bool quote_prefix = false;

  bool operator==(const Style&) const = default;
};

}  // namespace vantrel
