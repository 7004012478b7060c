#include "grid/CellLook.h"

#include <array>
#include <cmath>
#include <utility>
#include <variant>

#include "common/number_text.h"

namespace tarnell {

namespace {

struct SectionCondition {
  std::string op;
  double operand = 0;
};

// The sections of a number code, split at semicolons outside quotes, brackets and escapes.
std::vector<std::string> formatSections(std::string_view code) {
  std::vector<std::string> sections(1);
  bool quoted = false;
  bool bracket = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '\\' && !quoted && i + 1 < code.size()) {
      sections.back().push_back(c);
      sections.back().push_back(code[++i]);
      continue;
    }
    if (c == '"' && !bracket) quoted = !quoted;
    if (c == '[' && !quoted) bracket = true;
    if (c == ']' && !quoted) bracket = false;
    if (c == ';' && !quoted && !bracket) {
      sections.emplace_back();
      continue;
    }
    sections.back().push_back(c);
  }
  return sections;
}

// The bracketed condition of a section ("[<0]", "[>=100]"), when it has one.
std::optional<SectionCondition> sectionCondition(const std::string& section) {
  std::size_t open = section.find('[');
  while (open != std::string::npos) {
    const std::size_t close = section.find(']', open);
    if (close == std::string::npos) return std::nullopt;
    const std::string_view inside(section.data() + open + 1, close - open - 1);
    std::size_t opLength = 0;
    for (const char* op : {"<=", ">=", "<>", "<", ">", "="}) {
      if (inside.starts_with(op)) {
        opLength = std::string_view(op).size();
        break;
      }
    }
    if (opLength > 0) {
      if (const std::optional<double> operand = number_text::parse_decimal(inside.substr(opLength))) {
        return SectionCondition{std::string(inside.substr(0, opLength)), *operand};
      }
    }
    open = section.find('[', close);
  }
  return std::nullopt;
}

bool conditionHolds(const SectionCondition& condition, double number) {
  const std::string& op = condition.op;
  const double b = condition.operand;
  if (op == "<") return number < b;
  if (op == "<=") return number <= b;
  if (op == ">") return number > b;
  if (op == ">=") return number >= b;
  if (op == "=") return number == b;
  return number != b;
}

std::string lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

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

std::string_view boundedText(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  // Step back over continuation bytes so no character is cut in half.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string applicableFormatSection(std::string_view numberCode, double number) {
  const std::vector<std::string> sections = formatSections(numberCode);
  std::vector<std::optional<SectionCondition>> conditions;
  bool anyCondition = false;
  for (const std::string& section : sections) {
    conditions.push_back(sectionCondition(section));
    anyCondition = anyCondition || conditions.back().has_value();
  }
  if (anyCondition) {
    for (std::size_t i = 0; i < sections.size(); ++i) {
      if (conditions[i] && conditionHolds(*conditions[i], number)) return sections[i];
    }
    // The first section without a condition takes what no condition took.
    for (std::size_t i = 0; i < sections.size(); ++i) {
      if (!conditions[i]) return sections[i];
    }
    return std::string();
  }
  if (number < 0 && sections.size() >= 2) return sections[1];
  if (number == 0 && sections.size() >= 3) return sections[2];
  return sections[0];
}

std::optional<std::string> numberFormatColor(const std::optional<std::string>& numberCode, double number) {
  if (!numberCode) return std::nullopt;
  static constexpr std::array<std::pair<const char*, const char*>, 8> kColors{{{"black", "#000000"},
                                                                               {"blue", "#0000FF"},
                                                                               {"cyan", "#00FFFF"},
                                                                               {"green", "#008000"},
                                                                               {"magenta", "#FF00FF"},
                                                                               {"red", "#FF0000"},
                                                                               {"white", "#FFFFFF"},
                                                                               {"yellow", "#FFFF00"}}};
  const std::string section = lowered(applicableFormatSection(*numberCode, number));
  // When a section names several colours, the first tag in the section wins.
  std::size_t best = std::string::npos;
  const char* color = nullptr;
  for (const auto& [name, hex] : kColors) {
    std::string tag(1, '[');
    tag.append(name);
    tag.push_back(']');
    const std::size_t at = section.find(tag);
    if (at < best) {
      best = at;
      color = hex;
    }
  }
  if (!color) return std::nullopt;
  return std::string(color);
}

CellLook makeCellLook(const Cell& cell, const Value& value, const ConditionalPaint& conditional,
                      std::string_view displayText) {
  CellLook look;
  const CellStyle& own = cell.style();
  const CellStyle& ruled = conditional.style ? *conditional.style : own;
  CellStyle style = ruled;

  if (const auto* number = std::get_if<Value::Number>(&value.kind); number && ruled.foreground == own.foreground) {
    if (const std::optional<std::string> color = numberFormatColor(style.numberCode, number->value)) {
      style.foreground = *color;
    }
  }
  look.fill = colorFromHex(style.fill, RGBColor{1, 1, 1, 1});
  look.bar = conditional.bar;
  look.icon = conditional.icon;

  const bool error = std::holds_alternative<Value::Error>(value.kind);
  const bool blankWithoutInput = std::holds_alternative<Value::Blank>(value.kind) && cell.input.empty();
  if (!conditional.hideValue && !blankWithoutInput) {
    if (error) style.foreground = kErrorTextColor;
    if (std::holds_alternative<Value::Number>(value.kind)) look.kind = CellTextKind::numeric;
    if (std::holds_alternative<Value::Bool>(value.kind)) look.kind = CellTextKind::boolean;
    look.text = std::string(boundedText(displayText));
    if (cell.richRuns && !cell.richRuns->empty()) {
      for (const RichRun& run : *cell.richRuns) {
        CellStyle runStyle = run.styleBox.value();
        for (const std::string& field : conditional.fields) imposeField(runStyle, style, field);
        look.runs.push_back(RichRun{run.text, CellStyleStore::shared().box(runStyle)});
      }
    }
  }

  look.horizontal = horizontalOf(style.horizontal);
  if (style.vertical == "top") {
    look.vertical = CellVertical::top;
  } else if (style.vertical == "center") {
    look.vertical = CellVertical::center;
  } else if (style.vertical) {
    look.vertical = CellVertical::bottom;
  } else {
    // Styles made in the application centre their text; styles read from a package sit at
    // the bottom, as the program that wrote them showed them.
    look.vertical = style.sourceStyleID ? CellVertical::bottom : CellVertical::center;
  }
  look.wrap = style.wrapText.value_or(false);
  look.rotation = style.textRotation.value_or(0);
  look.stacked = look.rotation == 255;
  look.indent = 9.0 * static_cast<double>(std::max<std::int64_t>(style.indent.value_or(0), 0));
  look.style = std::move(style);
  return look;
}

}  // namespace tarnell
