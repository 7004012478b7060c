#pragma once
// The application's own interpreter of spreadsheet number-format codes: a value and a code
// (up to four sections positive;negative;zero;text, quoted text, backslash escapes, bracketed
// colours, conditions, currency and locale tags, elapsed-time tags) become the text a cell
// shows. Pure functions of their arguments, apart from the cache of compiled codes that the
// caller owns and passes in. Nothing here fails: an unusual code shows some text.
//
// Numbers round as the engine's TEXT rounds them (from 15 significant digits, halves away
// from zero); times round once to the finest unit shown, so a clock never shows 0:12:60.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formatting/FormatLocale.h"
#include "model/CellStyle.h"

namespace tarnell {

// A format's "*x": x repeated at byte offset `at` of the text until the cell is full.
struct RepeatFill {
  std::size_t at = 0;
  std::string character;
  friend bool operator==(const RepeatFill&, const RepeatFill&) = default;
};

struct FormattedText {
  std::string text;
  std::optional<RepeatFill> fill;
  std::optional<std::string> color;  // "#RRGGBB" of the applicable section's colour tag
  // The number, when the text is its General form (which a narrow column may shorten).
  std::optional<double> generalNumber;
  friend bool operator==(const FormattedText&, const FormattedText&) = default;
};

// One character (grapheme) of a section: literal text, or format syntax.
struct SectionToken {
  std::string character;
  bool isLiteral = false;
  friend bool operator==(const SectionToken&, const SectionToken&) = default;
};

struct SectionChoice {
  std::string section;
  bool usesNegativeSection = false;  // the negative section was taken by the sign rule
};

struct CompiledFormatCode;

// Compiled codes by code text, owned by whoever formats (the grid keeps one). Bounded: when it
// holds 256 codes and another is compiled, it is emptied first.
class NumberFormatCache {
 public:
  static constexpr std::size_t kCapacity = 256;
  std::shared_ptr<const CompiledFormatCode> find(std::string_view code) const;
  void store(std::string code, std::shared_ptr<const CompiledFormatCode> compiled);
  std::size_t size() const { return entries_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::shared_ptr<const CompiledFormatCode>, Hash, std::equal_to<>> entries_;
};

// The sections of a code, split at ";" outside double quotes and not escaped; never empty (an
// empty code is one empty section, a code ending in ";" ends with an empty section).
std::vector<std::string> splitFormatSections(std::string_view code);

// The section that applies to a number: by the bracketed conditions ([>100], [<=-1.5]) of the
// first three sections when any carries one (the first section without a condition or whose
// condition holds; none gives the empty section); otherwise the second for a negative number
// when there are two, the third for zero when there are three, else the first.
SectionChoice formatSectionForValue(std::string_view code, double value);

// The characters of a section: quoted text, escaped characters, the space of "_x" and currency
// symbols are literal; "*x" and bracketed tags give nothing.
std::vector<SectionToken> tokenizeFormatSection(std::string_view section);

// The locale a section's currency and locale tag names ("[$€-407]" is de_DE), else the default.
const FormatLocale& localeForNumberFormat(std::string_view section);

// The colour of the first colour tag of a section outside quotes: [Black], [Blue], [Cyan],
// [Green], [Magenta], [Red], [White], [Yellow] in any letter case, or [ColorN] with N from 1
// to 56; as "#RRGGBB".
std::optional<std::string> formatSectionColor(std::string_view section);

// The colour a number's applicable section names ([Red], [Color10]), as "#RRGGBB"; nothing
// without a code or a colour tag. `cache` may be null.
std::optional<std::string> numberFormatColor(const std::optional<std::string>& numberCode, double number,
                                             NumberFormatCache* cache = nullptr);

// A number under the style's custom code; nothing when the style has no code or its kind is
// not "number", "currency" or "percent" (the caller's preset formats apply then). A section
// that holds date or time fields is shown as a date in the workbook's date system.
std::optional<FormattedText> formatNumberSection(const CellStyle& style, NumberFormatCache* cache, double value,
                                                 bool date1904);

// A date, time or elapsed time under a code ("mmm d, yyyy" when there is none) in the 1900
// or 1904 date system. Values outside the date system give "#NUM!".
FormattedText formatDateSection(const std::optional<std::string>& numberCode, bool date1904, double value,
                                NumberFormatCache* cache);

// A text value under a code: the fourth section when the code has four, else the first
// section that holds "@"; "@" stands for the text. Without such a section the text as it is.
FormattedText formatTextSection(std::string_view text, const std::optional<std::string>& numberCode,
                                NumberFormatCache* cache);

// True for a code that holds only a text section ("@", "\"Ref \"@"): a cell so formatted keeps
// what is typed into it as text.
bool isTextFormatCode(std::string_view code);

// The General format, as the engine's TEXT writes it (number_text::general_format): plain from
// 1E-08 to below 1E+11 in at most eleven characters besides the sign ("-9864.19",
// "0.333333333", "12345678901"), else one digit, up to five decimals and an exponent
// ("1.23457E+11", "1.5E-16"); "#NUM!" when not finite.
std::string generalNumberText(double value);

// The General text of a number as it fits `width`, for a column too narrow for all its digits:
// fewer decimals (5715.0464 as "5715.05" or "5715"), then the exponent form with fewer digits
// ("1.23E+11", "6E+03"); nothing when not even one digit fits, and the cell shows "#" signs.
// The whole part is never rounded into zeros. `measure` gives a text's width in the units of
// `width`.
std::optional<std::string> fitGeneralNumberText(double value, double width,
                                                const std::function<double(std::string_view)>& measure);

}  // namespace tarnell
