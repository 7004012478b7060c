/*
 * Combines a cell's own style, its conditional result and its formatted text into one `CellLook`.
 * The overload that takes plain text wraps it in a `FormattedText` and passes it to the other,
 * which does the work. There the effective style starts from the rule's style or the cell's own,
 * may take the number format's colour and then the error colour, and alignment, wrapping and
 * rotation are read from the result. The order of the colour steps decides which colour wins.
 */
#include "grid/CellLook.h"

#include <array>
#include <cmath>
#include <utility>
#include <variant>

#include "common/number_text.h"
#include "model/StandardCellLook.h"

namespace tarnell {

namespace {

// Missing and unknown values both fall back to `natural`.
CellHorizontal horizontalOf(const std::optional<std::string>& value) {
  if (!value) return CellHorizontal::natural;
  if (*value == "left") return CellHorizontal::left;
  if (*value == "center" || *value == "centerContinuous") return CellHorizontal::center;
  if (*value == "right") return CellHorizontal::right;
  if (*value == "justify" || *value == "distributed") return CellHorizontal::justify;
  return CellHorizontal::natural;
}

// The style attributes a conditional rule may impose on rich-text runs.
void imposeField(CellStyle& run, const CellStyle& rule, const std::string& field) {
  if (field == "bold") run.bold = rule.bold;
  if (field == "italic") run.italic = rule.italic;
  if (field == "underline") run.underline = rule.underline;
  if (field == "strike") run.strike = rule.strike;
  if (field == "foreground") run.foreground = rule.foreground;
  if (field == "fontName") run.fontName = rule.fontName;
  if (field == "fontSize") run.fontSize = rule.fontSize;
}

}  // namespace

// The result is a view into the caller's text and is valid only as long as that text. With a limit
// of 2, "aé" (3 bytes in UTF-8) has a continuation byte at index 2, so the end steps back to 1 and
// "a" is returned.
std::string_view boundedText(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  // Step back over continuation bytes so no character is cut in half.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

CellLook makeCellLook(const Cell& cell, const Value& value, const ConditionalPaint& conditional,
                      std::string_view displayText) {
  FormattedText display;
  display.text = std::string(displayText);
  if (const auto* number = std::get_if<Value::Number>(&value.kind))
    display.color = numberFormatColor(cell.style().numberCode, number->value);
  return makeCellLook(cell, value, conditional, display);
}

CellLook makeCellLook(const Cell& cell, const Value& value, const ConditionalPaint& conditional,
                      const FormattedText& display) {
  CellLook look;
  const CellStyle& own = cell.style();
  const CellStyle& ruled = conditional.style ? *conditional.style : own;
  CellStyle style = ruled;

  // The format's colour applies only while the rule leaves the foreground equal to the cell's own;
  // a foreground changed by the rule wins over it.
  if (const auto* number = std::get_if<Value::Number>(&value.kind); number && ruled.foreground == own.foreground) {
    // The display was made with the cell's own code; a rule that brings its own code names its colour.
    const std::optional<std::string> color =
        style.numberCode == own.numberCode ? display.color : numberFormatColor(style.numberCode, number->value);
    if (color) style.foreground = *color;
  }
  look.fill = colorFromHex(style.fill, RGBColor{1, 1, 1, 1});
  look.bar = conditional.bar;
  look.icon = conditional.icon;

  const bool error = std::holds_alternative<Value::Error>(value.kind);
  // A blank value with input still gets text; only a blank without input leaves `look.text` unset.
  const bool blankWithoutInput = std::holds_alternative<Value::Blank>(value.kind) && cell.input.empty();
  if (!conditional.hideValue && !blankWithoutInput) {
    // This comes after the rule's and the format's colours, so it replaces both.
    if (error) style.foreground = kErrorTextColor;
    if (std::holds_alternative<Value::Number>(value.kind)) look.kind = CellTextKind::numeric;
    if (std::holds_alternative<Value::Bool>(value.kind)) look.kind = CellTextKind::boolean;
    look.text = std::string(boundedText(display.text));
    // The fill position refers to the full text, so it is dropped when the cut above has removed
    // that place.
    if (display.fill && display.fill->at <= look.text->size()) look.repeat = display.fill;
    // A shortened text no longer stands for the whole number, so the number is passed on only when
    // nothing was cut.
    if (look.kind == CellTextKind::numeric && display.generalNumber && *look.text == display.text) {
      look.generalNumber = display.generalNumber;
    }
    if (cell.richRuns() && !cell.richRuns()->empty()) {
      for (const RichRun& run : *cell.richRuns()) {
        CellStyle runStyle = run.styleBox.value();
        // The fields are taken from `style`, not from the rule, so an imposed foreground includes
        // the format or error colour set above.
        for (const std::string& field : conditional.fields) imposeField(runStyle, style, field);
        look.runs.push_back(RichRun{run.text, CellStyleStore::shared().box(runStyle)});
      }
    }
  }

  look.horizontal = horizontalOf(style.horizontal);
  const std::string vertical = shownVerticalAlignment(style);
  look.vertical = vertical == "top" ? CellVertical::top : vertical == "center" ? CellVertical::center : CellVertical::bottom;
  look.wrap = style.wrapText.value_or(false);
  look.rotation = style.textRotation.value_or(0);
  look.stacked = look.rotation == 255;
  // One indent level is 9 points, so level 2 gives 18; negative levels count as 0.
  look.indent = 9.0 * static_cast<double>(std::max<std::int64_t>(style.indent.value_or(0), 0));
  // Moved last, because the lines above still read `style`.
  look.style = std::move(style);
  return look;
}

}  // namespace tarnell
