/*
 * Turns a header or footer text with "&" codes into three lists of styled runs and a list of
 * warnings. The text is first cut into grapheme clusters, and the interpreter walks them by index:
 * ordinary clusters go to the current section, while "&" hands the next cluster to a step that
 * adds text or changes the section or style, and moves the index past what it used. Each section
 * has its own running style, which resumes when a later code returns to it. Malformed or unknown
 * codes stay visible as written, with a warning.
 */
#include "printing/HeaderFooterCodes.h"

#include <algorithm>
#include <memory>
#include <regex>

#include <unicode/brkiter.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "common/number_text.h"
#include "model/Utf16Units.h"
#include "package-reader/ColorParsing.h"

namespace tarnell {
namespace {

constexpr std::string_view kUnsupportedCode = "An unsupported header/footer code is shown literally.";
constexpr std::string_view kUnsupportedSize = "An unsupported header/footer font size is shown literally.";
constexpr std::string_view kUnsupportedColor = "An unsupported header/footer color code is shown literally.";
constexpr std::string_view kIncompleteColor = "An incomplete header/footer color code is shown literally.";
constexpr std::string_view kIncompleteFont = "An incomplete header/footer font code is shown literally.";
constexpr std::string_view kOutlineShadow =
    "Header/footer outline and shadow font effects remain preserved in Excel; this PDF uses ordinary glyphs.";
constexpr std::string_view kPictures = "Header/footer pictures remain preserved in Excel; this PDF omits those pictures.";
constexpr std::string_view kOversized =
    "An oversized header/footer was shortened in the PDF preview; its original Excel text is preserved.";
// Counts grapheme clusters, not bytes or code points.
constexpr std::size_t kHeaderFooterCharacterLimit = 32'767;

// One user-perceived character: its UTF-8 text and first code point.
struct HeaderFooterGrapheme {
  std::string text;
  UChar32 first = 0;
};

std::vector<HeaderFooterGrapheme> headerFooterGraphemes(std::string_view text, bool& shortened) {
  std::vector<HeaderFooterGrapheme> out;
  const icu::UnicodeString units = unicode::utf16Units(text);
  UErrorCode status = U_ZERO_ERROR;
  // The root locale keeps the cluster boundaries independent of the user's language settings.
  std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  shortened = false;
  if (U_FAILURE(status) || !breaks) return out;
  breaks->setText(units);
  std::int32_t start = breaks->first();
  for (std::int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next()) {
    // Tested before a cluster is added, so a text of exactly 32,767 clusters is complete and
    // raises no warning; one more sets the flag.
    if (out.size() == kHeaderFooterCharacterLimit) {
      shortened = true;
      break;
    }
    icu::UnicodeString piece(units, start, end - start);
    out.push_back({unicode::utf8Text(piece), units.char32At(start)});
  }
  return out;
}

// Accepts more than 0 to 9: ICU also gives numeric values to digits of other scripts and to signs
// such as "½". Callers must check the collected text again before using it as a number.
bool headerFooterNumeric(const HeaderFooterGrapheme& g) { return u_getNumericValue(g.first) != U_NO_NUMERIC_VALUE; }
// The size test makes an ampersand with a combining mark a different cluster, so it does not start
// a code.
bool headerFooterIs(const HeaderFooterGrapheme& g, char c) { return g.text.size() == 1 && g.text[0] == c; }

std::string headerFooterIcuDate(std::chrono::system_clock::time_point now, bool date) {
  // UDate counts milliseconds since the epoch. The formatters below are made without a locale, so
  // they follow ICU's default locale and time zone.
  const UDate when = static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
  std::unique_ptr<icu::DateFormat> format(date ? icu::DateFormat::createDateInstance(icu::DateFormat::kShort)
                                               : icu::DateFormat::createTimeInstance(icu::DateFormat::kShort));
  if (!format) return {};
  icu::UnicodeString out;
  format->format(when, out);
  return unicode::utf8Text(out);
}

std::string headerFooterLastComponent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Keeps the final slash, so "&Z&F" joins up again: "/a/b.xlsx" gives "/a/" and then "b.xlsx".
std::string headerFooterFolder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

class HeaderFooterInterpreter {
 public:
  // The context is held by reference and must outlive the interpreter. The three sections start
  // alike, in the body font.
  HeaderFooterInterpreter(const PrintHeaderContext& context) : context_(context) {
    HeaderFooterStyle initial;
    initial.family = context.bodyFont;
    styles_.fill(initial);
  }

  HeaderFooterParse run(std::string_view text) {
    bool shortened = false;
    chars_ = headerFooterGraphemes(text, shortened);
    std::size_t i = 0;
    while (i < chars_.size()) {
      // An "&" with nothing after it is ordinary text.
      if (!headerFooterIs(chars_[i], '&') || i + 1 == chars_.size()) {
        append(chars_[i].text);
        ++i;
        continue;
      }
      const HeaderFooterGrapheme& code = chars_[i + 1];
      // The index passes the "&" and its code before the step runs, so handlers start at the first
      // cluster after the code.
      i += 2;
      if (!step(code, i)) break;
    }
    if (shortened) appendHeaderFooterWarning(kOversized, out_.warnings);
    // Moves the result out, so an interpreter serves a single run.
    return std::move(out_);
  }

 private:
  void append(std::string_view text) {
    if (text.empty()) return;
    HeaderFooterSection& runs = out_.sections[current_];
    // Text joins the last run when the style is the same. In "a&B&Bb" bold is switched on and off
    // with nothing between, so the result is one run, "ab". A style change without text leaves no
    // run behind.
    if (!runs.empty() && runs.back().style == styles_[current_]) runs.back().text += text;
    else runs.push_back({std::string(text), styles_[current_]});
  }

  std::string joined(std::size_t from, std::size_t to) const {
    std::string out;
    for (std::size_t k = from; k < to && k < chars_.size(); ++k) out += chars_[k].text;
    return out;
  }

  // Handles the code after "&"; `i` is the index after it and moves past what the code takes.
  // False ends the interpretation.
  bool step(const HeaderFooterGrapheme& code, std::size_t& i) {
    HeaderFooterStyle& style = styles_[current_];
    const std::string& c = code.text;
    // Codes are case sensitive: "&l" is not a section code and ends in the last branch.
    if (c == "L") current_ = 0;
    else if (c == "C") current_ = 1;
    else if (c == "R") current_ = 2;
    else if (c == "&") append("&");
    else if (c == "A") append(context_.sheetName);
    else if (c == "F") append(context_.filePath ? headerFooterLastComponent(*context_.filePath) : "Untitled.xlsx");
    else if (c == "Z") append(context_.filePath ? headerFooterFolder(*context_.filePath) : "");
    else if (c == "D") append(headerFooterIcuDate(context_.now, true));
    else if (c == "T") append(headerFooterIcuDate(context_.now, false));
    else if (c == "N") append(std::to_string(context_.totalPages));
    else if (c == "P") pageNumber(i);
    else if (c == "B") style.bold = !style.bold;
    else if (c == "I") style.italic = !style.italic;
    else if (c == "U") style.underline = style.underline == 1 ? 0 : 1;
    else if (c == "E") style.underline = style.underline == 9 ? 0 : 9;
    else if (c == "S") style.strike = !style.strike;
    else if (c == "X") {
      // Superscript does not override an active subscript: "&Y&X" stays at -1, while "&X&X"
      // returns to 0. The "Y" branch mirrors this.
      if (style.baseline != -1) style.baseline = style.baseline == 1 ? 0 : 1;
    } else if (c == "Y") {
      if (style.baseline != 1) style.baseline = style.baseline == -1 ? 0 : -1;
    } else if (c == "\"") {
      return fontCode(i);
    } else if (c == "K") {
      colorCode(i);
    } else if (c == "G") {
      appendHeaderFooterWarning(kPictures, out_.warnings);
    } else if (c == "O" || c == "H") {
      appendHeaderFooterWarning(kOutlineShadow, out_.warnings);
    } else if (headerFooterNumeric(code)) {
      fontSize(i);
    } else {
      append("&" + c);
      appendHeaderFooterWarning(kUnsupportedCode, out_.warnings);
    }
    return true;
  }

  void pageNumber(std::size_t& i) {
    std::int64_t offset = 0;
    // The sign belongs to the code only when a numeric cluster follows. On page 3, "&P-1" gives
    // "2", but "&P+" gives "3+" because the sign is left for the main loop. At most nine digits
    // are taken; later ones print as text.
    if (i < chars_.size() && (headerFooterIs(chars_[i], '+') || headerFooterIs(chars_[i], '-')) && i + 1 < chars_.size() &&
        headerFooterNumeric(chars_[i + 1])) {
      const bool negative = headerFooterIs(chars_[i], '-');
      std::size_t end = i + 1;
      while (end < chars_.size() && end - (i + 1) < 9 && headerFooterNumeric(chars_[end])) ++end;
      offset = number_text::parse_integer(joined(i + 1, end)).value_or(0);
      if (negative) offset = -offset;
      i = end;
    }
    append(std::to_string(context_.page + offset));
  }

  void fontSize(std::size_t& i) {
    // The code's first digit is at i - 1.
    std::size_t end = i;
    while (end < chars_.size() && headerFooterNumeric(chars_[end])) ++end;
    // The run takes each numeric cluster that follows, so digits meant as text need a separator:
    // "&12 2024" sets size 12 and prints " 2024", while "&122024" reads 122024, which is out of
    // range and is shown literally.
    const std::string run = joined(i - 1, end);
    i = end;
    const std::optional<double> size = number_text::parse_decimal(run);
    // The last test refuses numeric clusters other than ASCII digits, which the scan above lets
    // through.
    if (size && *size >= 1 && *size <= 409 && run.find_first_not_of("0123456789") == std::string::npos) {
      styles_[current_].size = *size;
      return;
    }
    append("&" + run);
    appendHeaderFooterWarning(kUnsupportedSize, out_.warnings);
  }

  bool fontCode(std::size_t& i) {
    std::size_t close = i;
    while (close < chars_.size() && !headerFooterIs(chars_[close], '"')) ++close;
    // Without a closing quote nothing marks where the name ends, so the rest of the text is shown
    // as it stands, later codes included, and interpretation stops.
    if (close >= chars_.size()) {
      append("&\"" + joined(i, chars_.size()));
      appendHeaderFooterWarning(kIncompleteFont, out_.warnings);
      i = chars_.size();
      return false;
    }
    const std::string inside = joined(i, close);
    i = close + 1;
    HeaderFooterStyle& style = styles_[current_];
    const std::size_t comma = inside.find(',');
    // Without a comma the position is npos and the whole text is the name. An empty name, as in
    // "&\",Bold\"", keeps the current family.
    const std::string name = inside.substr(0, comma);
    if (name == "+") style.family = context_.headingFont;
    else if (name == "-") style.family = context_.bodyFont;
    else if (!name.empty()) style.family = name;
    // Both traits are set from the text after the comma, so "Arial,Bold" also switches italic off.
    // A name alone leaves bold and italic as they were.
    if (comma != std::string::npos) {
      std::string traits = unicode::utf8Text(unicode::utf16Units(inside.substr(comma + 1)).toLower());
      style.bold = traits.find("bold") != std::string::npos;
      style.italic = traits.find("italic") != std::string::npos;
    }
    return true;
  }

  void colorCode(std::size_t& i) {
    // On both failure paths the index stays put: only "&K" is written, and the clusters after it
    // are read normally, including codes among them.
    if (i + 6 > chars_.size()) {
      append("&K");
      appendHeaderFooterWarning(kIncompleteColor, out_.warnings);
      return;
    }
    const std::string six = joined(i, i + 6);
    static const std::regex hex("^[0-9A-Fa-f]{6}$");
    static const std::regex themed("^[0-9]{2}[+-][0-9]{3}$");
    if (six.size() == 6 && std::regex_match(six, hex)) {
      styles_[current_].color = "#" + six;
      i += 6;
      return;
    }
    if (six.size() == 6 && std::regex_match(six, themed)) {
      // Two digits of theme index, a sign, then three digits of tint in percent: "04-025" gives
      // index 4 and tint -0.25. Index and tint are capped at 11 and 1.
      const int index = std::min(11, std::stoi(six.substr(0, 2)));
      double tint = std::min(100, std::stoi(six.substr(3, 3))) / 100.0;
      if (six[2] == '-') tint = -tint;
      // parseColor reads its input from an XML element, so a temporary one is built to carry the
      // theme and tint.
      pugi::xml_document holder;
      pugi::xml_node color = holder.append_child("color");
      color.append_attribute("theme").set_value(std::to_string(index).c_str());
      color.append_attribute("tint").set_value(number_text::shortest(tint).c_str());
      // A palette without exactly twelve entries is replaced by the default one, which keeps the
      // capped index meaningful.
      const ThemePalette palette = context_.theme.size() == 12 ? context_.theme : defaultThemePalette();
      styles_[current_].color = parseColor(color, palette, "#000000", true);
      i += 6;
      return;
    }
    append("&K");
    appendHeaderFooterWarning(kUnsupportedColor, out_.warnings);
  }

  const PrintHeaderContext& context_;
  std::vector<HeaderFooterGrapheme> chars_;
  std::array<HeaderFooterStyle, 3> styles_;
  // Text before the first section code goes to the centre.
  std::size_t current_ = 1;
  HeaderFooterParse out_;
};

}  // namespace

void appendHeaderFooterWarning(std::string_view warning, std::vector<std::string>& warnings) {
  if (std::find(warnings.begin(), warnings.end(), warning) == warnings.end()) warnings.emplace_back(warning);
}

std::string headerFooterPageText(const PrintHeaderFooter& texts, bool header, std::int64_t pageIndex,
                                 std::int64_t printedPage) {
  const auto& odd = header ? texts.oddHeader : texts.oddFooter;
  const auto& even = header ? texts.evenHeader : texts.evenFooter;
  const auto& first = header ? texts.firstHeader : texts.firstFooter;
  // Uses the position in the job, not the printed number, and comes before the even test. A
  // missing first-page text gives an empty result, whereas a missing even text falls back to the
  // odd one.
  if (pageIndex == 0 && texts.differentFirst.value_or(false)) return first.value_or("");
  if (printedPage % 2 == 0 && texts.differentOddEven.value_or(false) && even) return *even;
  return odd.value_or("");
}

HeaderFooterParse parseHeaderFooterCodes(std::string_view text, const PrintHeaderContext& context) {
  return HeaderFooterInterpreter(context).run(text);
}

std::string headerFooterSectionText(const HeaderFooterSection& section) {
  std::string out;
  for (const HeaderFooterRun& run : section) out += run.text;
  return out;
}

}  // namespace tarnell
