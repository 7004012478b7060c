#pragma once
// What decides a cell's look before it is laid out and painted: the effective style (with a
// conditional rule's style and a number format's colour tag applied), the fill colour, the text
// to show and how it is aligned, wrapped and turned, the data bar and the icon. Values in,
// values out: the window lays the text out with the platform's text engine.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Cell.h"
#include "model/CellStyle.h"
#include "formatting/BorderStroke.h"
#include "formatting/CustomNumberFormat.h"
#include "model/ValueText.h"

namespace tarnell {

// A conditional data bar: from `start` to `end` as fractions of the cell's width.
struct ConditionalBar {
  double start = 0;
  double end = 0;
  std::string color;  // "#RRGGBB"
  friend bool operator==(const ConditionalBar&, const ConditionalBar&) = default;
};

// A conditional icon: an icon set's name and the icon's index (0 is the lowest).
struct ConditionalIcon {
  std::string set;
  std::int64_t index = 0;
  friend bool operator==(const ConditionalIcon&, const ConditionalIcon&) = default;
};

// The conditional result of one cell. Without a rule, `style` is the cell's own style.
struct ConditionalPaint {
  std::optional<CellStyle> style;
  std::optional<ConditionalBar> bar;
  bool hideValue = false;
  std::optional<ConditionalIcon> icon;
  std::vector<std::string> fields;  // style attributes the rule imposes on rich-text runs
};

enum class CellTextKind { plain, numeric, boolean };
enum class CellHorizontal { natural, left, center, right, justify };
enum class CellVertical { top, center, bottom };

inline constexpr const char* kErrorTextColor = "#B3261E";
// A cell shows at most this many bytes of its text: more never fits on a screen, and laying out
// a megabyte per cell would stall painting.
inline constexpr std::size_t kShownTextLimit = 8192;

struct CellLook {
  CellStyle style;                    // the effective style
  RGBColor fill{1, 1, 1, 1};          // white for an empty, "none" or unreadable fill
  std::optional<std::string> text;    // nothing when no text is drawn
  CellTextKind kind = CellTextKind::plain;
  CellHorizontal horizontal = CellHorizontal::natural;
  CellVertical vertical = CellVertical::bottom;
  bool wrap = false;
  bool stacked = false;               // rotation 255: one character per line
  std::int64_t rotation = 0;
  double indent = 0;                  // points of first-line indent
  std::vector<RichRun> runs;          // the rich-text runs shown, with their styles
  std::optional<RepeatFill> repeat;   // a number format's "*x": x fills the cell's free width
  std::optional<double> generalNumber;  // the number shown in the General form: a narrow cell shortens it
  std::optional<ConditionalBar> bar;
  std::optional<ConditionalIcon> icon;
  friend bool operator==(const CellLook&, const CellLook&) = default;
};

// The look of a cell showing `value` as `displayText` (its colour tag looked up again).
CellLook makeCellLook(const Cell& cell, const Value& value, const ConditionalPaint& conditional,
                      std::string_view displayText);
// The look of a cell showing `value` as formatted under the cell's own style.
CellLook makeCellLook(const Cell& cell, const Value& value, const ConditionalPaint& conditional,
                      const FormattedText& display);

// The text cut to at most `limit` bytes on a character boundary.
std::string_view boundedText(std::string_view text, std::size_t limit = kShownTextLimit);

}  // namespace tarnell
