/*
 * Turns a number or a text into display text by choosing one section of a parsed code and letting
 * its elements write the result. Numbers go from format_number through cached_format to
 * format_parsed, which picks the section by condition or sign, adjusts the sign and hands the
 * value to the General, date or number writer. Texts go through format_text, which walks the
 * elements itself. Both share one parsed-code cache per thread, and both report trouble through
 * failure().
 */
#include "formatter/format.h"

#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>

#include "formatter/format_sections.h"

namespace vantrel::number_format {
namespace {

FormattedNumber failure(std::string message) {
  FormattedNumber r;
  r.text = "#VALUE!";
  r.error = std::move(message);
  return r;
}

// Parsed codes of this thread. Bounded: when full it starts again, which keeps the memory small
// and still parses a working set of a few codes only once.
class FormatCache {
 public:
  // The reference points into an object the cache owns, so it holds until a later get() on this
  // thread with a new code finds the cache full and clears it. Use it up before asking for another
  // code.
  const ParsedFormat& get(std::string_view code) {
    auto it = entries_.find(code);
    if (it != entries_.end()) return *it->second;
    if (entries_.size() >= kCapacity) entries_.clear();
    auto parsed = std::make_unique<ParsedFormat>(parse_format(code));
    const ParsedFormat& ref = *parsed;
    entries_.emplace(std::string(code), std::move(parsed));
    return ref;
  }

 private:
  // With is_transparent here and std::equal_to<>, find() accepts the string_view directly, so a
  // hit builds no std::string.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  static constexpr std::size_t kCapacity = 256;
  std::unordered_map<std::string, std::unique_ptr<ParsedFormat>, Hash, std::equal_to<>> entries_;
};

bool has_condition(const FormatSection& section) { return section.condition_operator != kNoCondition; }

// Compares the value as given, with its sign and before any percent or comma scaling. A NaN meets
// NotEqual alone.
bool condition_holds(const FormatSection& section, double value) {
  const double limit = section.condition_value;
  switch (static_cast<ConditionOperator>(section.condition_operator)) {
    case ConditionOperator::Equal: return value == limit;
    case ConditionOperator::Less: return value < limit;
    case ConditionOperator::Greater: return value > limit;
    case ConditionOperator::LessOrEqual: return value <= limit;
    case ConditionOperator::GreaterOrEqual: return value >= limit;
    case ConditionOperator::NotEqual: return value != limit;
  }
  return false;
}

}  // namespace

FormattedNumber format_parsed(const ParsedFormat& format, double value, const Locale& locale) {
  const auto& sections = format.sections;
  if (sections.empty() || sections.size() > 4) return failure("Too many parts");

  const FormatSection* section = &sections[0];
  double v = value;
  const bool first_condition = has_condition(sections[0]);
  const bool second_condition = sections.size() > 1 && has_condition(sections[1]);
  if (first_condition || second_condition) {
    // Conditions choose among the first two sections; a value neither takes goes to the third
    // (or, with two, to the second when it has no condition of its own). The value keeps its
    // sign there: "[>10]0.0;0" shows -5 as "-5".
    if (first_condition ? condition_holds(sections[0], value) : (sections.size() <= 2 ? value >= 0 : value > 0)) {
      // Without a condition of its own the first section takes zero when there are two sections,
      // but leaves it to a later one when there are three.
      section = &sections[0];
    } else if (sections.size() == 1) {
      FormattedNumber general;
      general.text = format_general_section(value, locale);
      return general;
    } else if (second_condition ? condition_holds(sections[1], value)
                                : (sections.size() == 2 || value < 0)) {
      section = &sections[1];
      // Only a negative section proper (one of three or four, without a condition) drops the sign.
      if (!second_condition && value < 0 && sections.size() >= 3) v = -value;
    } else if (sections.size() >= 3) {
      section = &sections[2];
    } else {
      // Reached with two sections when the second has a condition that fails: "[>10]0;[<5]0" has
      // nothing for 7.
      return failure("No section of the format applies to the value");
    }
  } else if (sections.size() == 2) {
    if (value < 0) {
      section = &sections[1];
      v = -value;
    }
  } else if (sections.size() >= 3) {
    if (value < 0) {
      section = &sections[1];
      v = -value;
    } else if (value == 0) {
      section = &sections[2];
      // -0.0 equals 0 too, so v is set to a plain 0 and loses that sign.
      v = 0;
    }
  }

  const bool date = section->kind == FormatSection::Kind::Date;
  // Date and Error sections pass through because they report in their own words below. The message
  // quotes value, since v may have lost its sign.
  if (!std::isfinite(v) && !date && section->kind != FormatSection::Kind::Error) {
    return failure("Cannot format the value '" + number_text_of(value) + "'");
  }

  FormattedNumber result;
  switch (section->kind) {
    case FormatSection::Kind::Error:
      return failure("Problem parsing format string");
    case FormatSection::Kind::General:
      result.text = format_general_section(v, locale);
      break;
    case FormatSection::Kind::Date: {
      auto text = format_date_section(*section, v, locale);
      if (!text) return failure(text.error().message);
      result.text = std::move(*text);
      break;
    }
    case FormatSection::Kind::Number: {
      auto text = format_number_section(*section, v, locale);
      if (!text) return failure(text.error().message);
      result.text = std::move(*text);
      break;
    }
  }
  result.has_color = section->has_color;
  result.color_index = section->color_index;
  return result;
}

// Each thread has its own cache, so no lock is needed; the reference must not outlive the thread.
const ParsedFormat& cached_format(std::string_view code) {
  thread_local FormatCache cache;
  return cache.get(code);
}

FormattedNumber format_number(std::string_view code, double value, const Locale& locale) {
  return format_parsed(cached_format(code), value, locale);
}

FormattedNumber format_text(std::string_view code, std::string_view text) {
  const auto& sections = cached_format(code).sections;
  const auto holds_placeholder = [](const FormatSection& section) {
    for (const FormatElement& e : section.elements)
      if (e.kind == FormatElement::Kind::TextPlaceholder) return true;
    return false;
  };
  const FormatSection* section = nullptr;
  // Four sections use the last one even if it has no "@". With two or three, no section is for
  // text, and the text comes back unchanged and without a color.
  if (sections.size() == 4) section = &sections[3];
  else if (sections.size() == 1 && holds_placeholder(sections[0])) section = &sections[0];
  FormattedNumber result;
  if (!section) {
    result.text = std::string(text);
    return result;
  }
  // An Error section keeps the elements it read, so without this check they would be written as if
  // the section were sound.
  if (section->kind == FormatSection::Kind::Error) return failure("Problem parsing format string");
  for (const FormatElement& e : section->elements) {
    switch (e.kind) {
      case FormatElement::Kind::TextPlaceholder: result.text += text; break;
      case FormatElement::Kind::Literal: append_utf8(result.text, e.character); break;
      case FormatElement::Kind::Text: result.text += e.text; break;
      case FormatElement::Kind::Spacer: result.text.push_back(' '); break;
      default: break;  // fills and anything a text section has no use for
    }
  }
  result.has_color = section->has_color;
  result.color_index = section->color_index;
  return result;
}

}  // namespace vantrel::number_format
