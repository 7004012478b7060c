// Reading a time of day typed as text.
#include <array>
#include <cctype>
#include <string>

#include "formatter/dates.h"
#include "formatter/text_scan.h"

namespace vantrel::dates {
namespace {

struct TimeFields {
  int hour = -1;    // 0..23 from %H
  int hour12 = -1;  // 1..12 from %I
  int minute = 0;
  int second = 0;
  long nanos = 0;
  int pm = -1;  // from %p: 0 AM, 1 PM
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// One or two ASCII digits.
bool read_two_digits(std::string_view s, std::size_t& i, int& out) {
  if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  int v = s[i++] - '0';
  if (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) v = v * 10 + (s[i++] - '0');
  out = v;
  return true;
}

bool match_layout(std::string_view layout, std::string_view s, TimeFields& f) {
  std::size_t i = 0;
  std::size_t k = 0;
  while (k < layout.size()) {
    const char c = layout[k];
    if (c == ' ') {
      while (i < s.size() && is_space(s[i])) ++i;
      ++k;
      continue;
    }
    if (c != '%') {
      if (i >= s.size() || s[i] != c) return false;
      ++i;
      ++k;
      continue;
    }
    const std::string_view field = layout.substr(k + 1, layout[k + 1] == '.' ? 2 : 1);
    k += 1 + field.size();
    if (field == "H") {
      if (!read_two_digits(s, i, f.hour) || f.hour > 23) return false;
    } else if (field == "I") {
      if (!read_two_digits(s, i, f.hour12) || f.hour12 < 1 || f.hour12 > 12) return false;
    } else if (field == "M") {
      if (!read_two_digits(s, i, f.minute) || f.minute > 59) return false;
    } else if (field == "S") {
      if (!read_two_digits(s, i, f.second) || f.second > 59) return false;
    } else if (field == ".f") {
      if (i < s.size() && s[i] == '.') {
        ++i;
        int digits = 0;
        long nanos = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
          if (digits < 9) nanos = nanos * 10 + (s[i] - '0');
          ++digits;
          ++i;
        }
        if (digits == 0 || digits > 9) return false;
        for (int d = digits; d < 9; ++d) nanos *= 10;
        f.nanos = nanos;
      }
    } else if (field == "p") {
      if (i + 2 > s.size()) return false;
      const char a = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
      const char m = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i + 1])));
      if ((a != 'a' && a != 'p') || m != 'm') return false;
      f.pm = a == 'p' ? 1 : 0;
      i += 2;
    } else {
      return false;
    }
  }
  return i == s.size();
}

}  // namespace

std::optional<double> parse_date_time_text(std::string_view text) {
  const std::string_view t = text_scan::trim(text);
  if (t.empty()) return std::nullopt;

  // "5 pm", "12 AM", "11 a.m."
  std::size_t word_start = t.size();
  while (word_start > 0 && !is_space(t[word_start - 1])) --word_start;
  std::string word(t.substr(word_start));
  if (!word.empty() && word.back() == '.') word.pop_back();
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (word == "am" || word == "pm") {
    const std::string_view before = text_scan::trim(t.substr(0, word_start));
    bool digits = !before.empty() && before.size() <= 9;
    for (char c : before) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (digits) {
      int h = 0;
      for (char c : before) h = h * 10 + (c - '0');
      if (h >= 1 && h <= 12) {
        const int hour = word == "am" ? (h == 12 ? 0 : h) : (h == 12 ? 12 : h + 12);
        return hour * 3600.0 / 86400.0;
      }
    }
  }

  static constexpr std::array<std::string_view, 7> kLayouts = {
      "%H:%M:%S%.f", "%H:%M:%S", "%H:%M", "%I:%M %p", "%I %p", "%I:%M:%S%.f %p", "%I:%M:%S %p"};
  for (std::string_view layout : kLayouts) {
    TimeFields f;
    if (!match_layout(layout, t, f)) continue;
    int hour = f.hour;
    if (f.hour12 >= 0) hour = f.pm == 1 ? (f.hour12 % 12) + 12 : f.hour12 % 12;
    const double seconds = hour * 3600.0 + f.minute * 60.0 + f.second;
    return (seconds + static_cast<double>(f.nanos) / 1e9) / 86400.0;
  }
  return std::nullopt;
}

}  // namespace vantrel::dates
