#include "formatting/CustomNumberFormat.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "common/format_codes.h"
#include "common/number_text.h"
#include "model/IndexedColors.h"
#include "model/UnicodeText.h"
#include "formatting/FormatSections.h"

namespace tarnell {

bool isTextFormatCode(std::string_view code) {
  const std::vector<std::string> sections = splitFormatSections(code);
  return sections.size() == 1 && format_code::holdsTextPlaceholder(sections.front());
}

struct CompiledFormatCode {
  std::vector<std::string> sections;
  std::vector<std::optional<format_code::Condition>> conditions;  // of the first three sections
  bool anyCondition = false;
  std::vector<format_code::CompiledSection> compiled;
  std::optional<format_code::CompiledSection> text;  // the section a text value takes, when there is one
};

namespace {

using namespace format_code;

std::shared_ptr<const CompiledFormatCode> compileCode(std::string_view code) {
  auto compiled = std::make_shared<CompiledFormatCode>();
  compiled->sections = splitFormatSections(code);
  for (std::size_t i = 0; i < compiled->sections.size(); ++i) {
    if (i < 3) {
      compiled->conditions.push_back(sectionCondition(compiled->sections[i]));
      compiled->anyCondition = compiled->anyCondition || compiled->conditions.back().has_value();
    }
    compiled->compiled.push_back(compileSection(compiled->sections[i], false));
  }
  if (compiled->sections.size() == 4) {
    compiled->text = compileSection(compiled->sections[3], true);
  } else {
    for (const std::string& section : compiled->sections) {
      if (holdsTextPlaceholder(section)) {
        compiled->text = compileSection(section, true);
        break;
      }
    }
  }
  return compiled;
}

std::shared_ptr<const CompiledFormatCode> compiledCode(std::string_view code, NumberFormatCache* cache) {
  if (cache) {
    if (auto found = cache->find(code)) return found;
  }
  std::shared_ptr<const CompiledFormatCode> compiled = compileCode(code);
  if (cache) cache->store(std::string(code), compiled);
  return compiled;
}

struct Chosen {
  std::size_t index = 0;  // of the section; sections.size() for none
  bool usesNegativeSection = false;
  bool general = false;  // no section: the value shows in the General format
};

// Conditions choose among the first two sections; a value neither takes goes to the third, or
// with two to the second when it has no condition, or with one to General ("[<10]0" shows 10
// as "10"). Only a negative section proper (one of three or four, without a condition) drops
// the sign.
Chosen chooseSection(const CompiledFormatCode& code, double value) {
  const std::size_t n = code.sections.size();
  if (!code.anyCondition) {
    if (value < 0 && n >= 2) return {1, true};
    if (value == 0 && n >= 3) return {2, false};
    return {0, false};
  }
  const std::optional<Condition>& first = code.conditions[0];
  const bool firstTakes = first ? conditionHolds(*first, value) : (n <= 2 ? value >= 0 : value > 0);
  if (firstTakes) return {0, false};
  if (n == 1) return {n, false, true};
  const std::optional<Condition>& second = code.conditions[1];
  const bool secondTakes = second ? conditionHolds(*second, value) : (n == 2 || value < 0);
  if (secondTakes) return {1, !second && value < 0 && n >= 3};
  if (n >= 3) return {2, false};
  return {n, false};
}

FormattedText writeSection(const CompiledSection& s, double value, bool usesNegativeSection, bool date1904) {
  if (s.isDate) return writeDate(s, value, usesNegativeSection, date1904);
  return writeNumber(s, value, usesNegativeSection);
}

FormattedText formatWithCode(std::string_view code, double value, bool date1904, NumberFormatCache* cache) {
  // An empty code (a package may store one) would hide every number: it reads as General.
  if (code.empty()) return FormattedText{generalNumberText(value), std::nullopt, std::nullopt, value};
  const std::shared_ptr<const CompiledFormatCode> compiled = compiledCode(code, cache);
  const Chosen chosen = chooseSection(*compiled, value);
  if (chosen.general) return FormattedText{generalNumberText(value), std::nullopt, std::nullopt, value};
  if (chosen.index >= compiled->compiled.size()) return FormattedText{};
  const CompiledSection& section = compiled->compiled[chosen.index];
  FormattedText result = writeSection(section, value, chosen.usesNegativeSection, date1904);
  result.color = formatSectionColor(compiled->sections[chosen.index]);
  // A section of General alone ("General", "[Red]General") shows the General text.
  if (section.elements.size() == 1 && section.elements.front().kind == EK::general &&
      result.text == generalNumberText(value)) {
    result.generalNumber = value;
  }
  return result;
}

}  // namespace

std::shared_ptr<const CompiledFormatCode> NumberFormatCache::find(std::string_view code) const {
  const auto found = entries_.find(code);
  return found == entries_.end() ? nullptr : found->second;
}

void NumberFormatCache::store(std::string code, std::shared_ptr<const CompiledFormatCode> compiled) {
  if (entries_.size() >= kCapacity) entries_.clear();
  entries_.insert_or_assign(std::move(code), std::move(compiled));
}

std::vector<std::string> splitFormatSections(std::string_view code) {
  std::vector<std::string> sections(1);
  bool quoted = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '\\' && i + 1 < code.size()) {
      sections.back().push_back(c);
      // The escaped character is copied without being examined (all of its UTF-8 bytes).
      std::size_t end = i + 2;
      while (end < code.size() && (static_cast<unsigned char>(code[end]) & 0xC0) == 0x80) ++end;
      sections.back().append(code.substr(i + 1, end - i - 1));
      i = end - 1;
      continue;
    }
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) {
      sections.emplace_back();
      continue;
    }
    sections.back().push_back(c);
  }
  return sections;
}

SectionChoice formatSectionForValue(std::string_view code, double value) {
  const std::shared_ptr<const CompiledFormatCode> compiled = compileCode(code);
  const Chosen chosen = chooseSection(*compiled, value);
  if (chosen.general) return SectionChoice{"General", false};
  if (chosen.index >= compiled->sections.size()) return SectionChoice{};
  return SectionChoice{compiled->sections[chosen.index], chosen.usesNegativeSection};
}

std::vector<SectionToken> tokenizeFormatSection(std::string_view section) {
  std::vector<SectionToken> tokens;
  for (const Lexeme& l : lexSection(section)) {
    if (l.kind == Lexeme::Kind::syntax) tokens.push_back(SectionToken{l.text, false});
    if (l.kind == Lexeme::Kind::literal) {
      for (std::string& c : graphemesOf(l.text)) tokens.push_back(SectionToken{std::move(c), true});
    }
  }
  return tokens;
}

const FormatLocale& localeForNumberFormat(std::string_view section) { return sectionLocale(section); }

std::optional<std::string> formatSectionColor(std::string_view section) {
  if (section.find('[') == std::string_view::npos) return std::nullopt;
  for (const std::string& tag : sectionTags(section))
    if (std::optional<std::string> color = colorOfTag(tag)) return color;
  return std::nullopt;
}

std::optional<std::string> numberFormatColor(const std::optional<std::string>& numberCode, double number,
                                             NumberFormatCache* cache) {
  if (!numberCode) return std::nullopt;
  const std::shared_ptr<const CompiledFormatCode> compiled = compiledCode(*numberCode, cache);
  const Chosen chosen = chooseSection(*compiled, number);
  if (chosen.index >= compiled->sections.size()) return std::nullopt;
  return formatSectionColor(compiled->sections[chosen.index]);
}

std::optional<FormattedText> formatNumberSection(const CellStyle& style, NumberFormatCache* cache, double value,
                                                 bool date1904) {
  if (!style.numberCode) return std::nullopt;
  if (style.format != "number" && style.format != "currency" && style.format != "percent") return std::nullopt;
  return formatWithCode(*style.numberCode, value, date1904, cache);
}

FormattedText formatDateSection(const std::optional<std::string>& numberCode, bool date1904, double value,
                                NumberFormatCache* cache) {
  if (!std::isfinite(value) || std::fabs(value) >= (date1904 ? kLastSerial1904 : kLastSerial1900)) return numError();
  // Without a code, the medium date of the default locale.
  return formatWithCode(numberCode ? std::string_view(*numberCode) : std::string_view("mmm d, yyyy"), value, date1904,
                        cache);
}

FormattedText formatTextSection(std::string_view text, const std::optional<std::string>& numberCode,
                                NumberFormatCache* cache) {
  FormattedText result;
  if (!numberCode) {
    result.text = std::string(text);
    return result;
  }
  const std::shared_ptr<const CompiledFormatCode> compiled = compiledCode(*numberCode, cache);
  if (!compiled->text) {
    result.text = std::string(text);
    return result;
  }
  Output out;
  for (const Element& e : compiled->text->elements) {
    if (e.kind == EK::literal) out.text += e.text;
    if (e.kind == EK::fill) out.fill(e);
    if (e.kind == EK::textPlaceholder) out.text += text;
  }
  return std::move(out).done();
}

namespace {

// The significant digits of a number's text, without trailing zeros, and the decimal exponent
// of the first: "5715.0464" gives "57150464" and 3, "-1.23E-12" "123" and -12.
struct GeneralDigits {
  std::string digits;
  int exponent = 0;
};
GeneralDigits generalDigitsOfText(std::string_view written) {
  GeneralDigits out;
  const std::size_t e = written.find_first_of("eE");
  std::string_view mantissa = written.substr(0, e);
  if (!mantissa.empty() && mantissa.front() == '-') mantissa.remove_prefix(1);
  const std::size_t point = mantissa.find('.');
  for (char c : mantissa)
    if (c != '.') out.digits.push_back(c);
  const int integerDigits = static_cast<int>(point == std::string_view::npos ? mantissa.size() : point);
  const long long exponent =
      e == std::string_view::npos ? 0 : number_text::parse_integer(written.substr(e + 1)).value_or(0);
  out.exponent = integerDigits - 1 + static_cast<int>(exponent);
  const std::size_t first = out.digits.find_first_not_of('0');
  if (first == std::string::npos) return GeneralDigits{"0", 0};
  out.exponent -= static_cast<int>(first);
  out.digits.erase(0, first);
  while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
  return out;
}

// A finite, non-zero magnitude rounded to `significant` digits.
GeneralDigits generalDigitsOf(double magnitude, int significant) {
  return generalDigitsOfText(number_text::general(magnitude, significant));
}

// The digits written plainly ("5715.05", "0.000123", "1200").
std::string plainGeneralText(bool negative, const GeneralDigits& d) {
  std::string out = negative ? "-" : "";
  if (d.exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    out += d.digits;
  } else if (d.digits.size() <= static_cast<std::size_t>(d.exponent) + 1) {
    out += d.digits;
    out.append(static_cast<std::size_t>(d.exponent) + 1 - d.digits.size(), '0');
  } else {
    out += d.digits.substr(0, static_cast<std::size_t>(d.exponent) + 1);
    out += ".";
    out += d.digits.substr(static_cast<std::size_t>(d.exponent) + 1);
  }
  return out;
}

// The digits with an exponent ("5.72E+03", "1E-16").
std::string scientificGeneralText(bool negative, const GeneralDigits& d) {
  std::string out = negative ? "-" : "";
  out += d.digits.substr(0, 1);
  if (d.digits.size() > 1) out += "." + d.digits.substr(1);
  out += d.exponent < 0 ? "E-" : "E+";
  out += padded(std::abs(d.exponent), 2);
  return out;
}

// The General format writes numbers below 1E+11 plainly, and at most six digits with an exponent.
constexpr int kGeneralPlainExponentLimit = 10;
constexpr int kGeneralScientificDigits = 6;

}  // namespace

std::string generalNumberText(double value) {
  if (!std::isfinite(value)) return "#NUM!";
  return number_text::general_format(value);
}

std::optional<std::string> fitGeneralNumberText(double value, double width,
                                                const std::function<double(std::string_view)>& measure) {
  std::string full = generalNumberText(value);
  if (measure(full) <= width) return full;
  if (!std::isfinite(value) || value == 0) return std::nullopt;
  const bool negative = value < 0;
  const double magnitude = std::fabs(value);
  const GeneralDigits shown = generalDigitsOfText(full);
  // Fewer decimals first, for a number shown plainly: down to the whole number, or to one
  // significant digit of a fraction. The whole part is never rounded into zeros: a number
  // whose whole part does not fit goes to the exponent form instead.
  if (full.find('E') == std::string::npos) {
    const int fewest = std::max(shown.exponent + 1, 1);
    for (int significant = static_cast<int>(shown.digits.size()) - 1; significant >= fewest; --significant) {
      const GeneralDigits rounded = generalDigitsOf(magnitude, significant);
      // Rounding up may carry into a new digit (9.96 to 10); past the plain range it is not plain.
      if (rounded.exponent > kGeneralPlainExponentLimit) break;
      std::string text = plainGeneralText(negative, rounded);
      if (measure(text) <= width) return text;
    }
  }
  // Then the exponent form with fewer and fewer digits.
  for (int significant = std::min(static_cast<int>(shown.digits.size()), kGeneralScientificDigits); significant >= 1;
       --significant) {
    std::string text = scientificGeneralText(negative, generalDigitsOf(magnitude, significant));
    if (measure(text) <= width) return text;
  }
  return std::nullopt;
}

}  // namespace tarnell
