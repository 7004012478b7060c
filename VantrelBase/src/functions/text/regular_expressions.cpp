// REGEXTEST, REGEXEXTRACT and REGEXREPLACE on PCRE2, Unicode-aware (UTF and UCP). Every match
// runs under a match, depth and heap limit, so a pattern that backtracks without end, such as
// (a+)+$ on a long run of a's, stops at once with an error instead of holding the calculation.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cmath>
#include <memory>
#include <vector>

#include "functions/text/text_common.h"
#include "functions/context.h"

namespace vantrel::functions {
namespace {

using namespace text_support;

// Enough for any ordinary pattern over a cell's text; far below what a runaway needs.
constexpr std::uint32_t kMatchLimit = 1'000'000;
constexpr std::uint32_t kDepthLimit = 10'000;
constexpr std::uint32_t kHeapLimitKiB = 64 * 1024;

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct MatchContextDeleter {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};

CalcValue invalid_pattern(CellReferenceIndex cell) {
  return CalcValue::error(ErrorKind::VALUE, "Invalid regular expression", cell);
}

CalcValue too_complex(CellReferenceIndex cell) {
  return CalcValue::error(ErrorKind::VALUE, "The regular expression needs too many steps on this text.", cell);
}

// The error of a match that failed: a limit reached, or a text the engine cannot read.
CalcValue match_failure(int code, CellReferenceIndex cell) {
  if (code == PCRE2_ERROR_MATCHLIMIT || code == PCRE2_ERROR_DEPTHLIMIT || code == PCRE2_ERROR_HEAPLIMIT)
    return too_complex(cell);
  return invalid_pattern(cell);
}

// A compiled pattern with its match context and match data, released together.
class Regex {
 public:
  static std::optional<Regex> compile(std::string_view pattern, bool ignore_case) {
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_UTF | PCRE2_UCP | (ignore_case ? PCRE2_CASELESS : 0u), &error_code,
                                     &error_offset, nullptr);
    if (!code) return std::nullopt;
    Regex regex;
    regex.code_.reset(code);
    regex.context_.reset(pcre2_match_context_create(nullptr));
    pcre2_set_match_limit(regex.context_.get(), kMatchLimit);
    pcre2_set_depth_limit(regex.context_.get(), kDepthLimit);
    pcre2_set_heap_limit(regex.context_.get(), kHeapLimitKiB);
    regex.data_.reset(pcre2_match_data_create_from_pattern(code, nullptr));
    return regex;
  }

  std::uint32_t capture_count() const {
    std::uint32_t count = 0;
    pcre2_pattern_info(code_.get(), PCRE2_INFO_CAPTURECOUNT, &count);
    return count;
  }

  // > 0 on a match, PCRE2_ERROR_NOMATCH without one, another negative code on a failure.
  int match(std::string_view subject, std::size_t offset, std::uint32_t options = 0) {
    return pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset, options,
                       data_.get(), context_.get());
  }

  // The byte range of group n of the last match; none when the group took no part.
  std::optional<std::pair<std::size_t, std::size_t>> group(std::uint32_t n) const {
    const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(data_.get());
    if (vector[2 * n] == PCRE2_UNSET) return std::nullopt;
    return std::make_pair(static_cast<std::size_t>(vector[2 * n]), static_cast<std::size_t>(vector[2 * n + 1]));
  }

  pcre2_code* code() const { return code_.get(); }
  pcre2_match_context* context() const { return context_.get(); }

 private:
  std::unique_ptr<pcre2_code, CodeDeleter> code_;
  std::unique_ptr<pcre2_match_context, MatchContextDeleter> context_;
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> data_;
};

// The byte after the character at `at`.
std::size_t next_character(std::string_view text, std::size_t at) {
  ++at;
  while (at < text.size() && !starts_character(text[at])) ++at;
  return at;
}

// Every non-overlapping match, left to right; an empty match moves the search on by one
// character. Stops with the failure code of a match that ran out of its limits.
template <typename Visit>
int for_each_match(Regex& regex, std::string_view text, Visit&& visit) {
  std::size_t offset = 0;
  std::uint32_t options = 0;
  while (offset <= text.size()) {
    const int result = regex.match(text, offset, options);
    if (result == PCRE2_ERROR_NOMATCH) {
      if (options == 0) return 0;
      // No non-empty match at this position: move on by one character.
      if (offset >= text.size()) return 0;
      offset = next_character(text, offset);
      options = 0;
      continue;
    }
    if (result < 0) return result;
    const auto whole = *regex.group(0);
    visit(whole);
    offset = whole.second;
    options = whole.first == whole.second ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
  }
  return 0;
}

// The optional case_sensitivity argument at `index`: 0 (the default) matches case, 1 ignores it.
Arg<bool> ignore_case_argument(Model& model, const NodeList& arguments, std::size_t index, CellReferenceIndex cell) {
  if (arguments.size() <= index || arguments[index].kind() == NodeKind::EmptyArgument) return false;
  Arg<double> read = number_argument(model, arguments[index], cell);
  if (!read) return read.error();
  const double flag = std::trunc(*read);
  if (flag != 0 && flag != 1) return CalcValue::error(ErrorKind::VALUE, "case_sensitivity must be 0 or 1", cell);
  return flag == 1;
}

}  // namespace

CalcValue fn_regextest(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<std::string> text = string_argument(model, arguments[0], cell);
  if (!text) return text.error();
  Arg<std::string> pattern = string_argument(model, arguments[1], cell);
  if (!pattern) return pattern.error();
  const Arg<bool> ignore_case = ignore_case_argument(model, arguments, 2, cell);
  if (!ignore_case) return ignore_case.error();
  std::optional<Regex> regex = Regex::compile(*pattern, *ignore_case);
  if (!regex) return invalid_pattern(cell);
  const int result = regex->match(*text, 0);
  if (result == PCRE2_ERROR_NOMATCH) return CalcValue::boolean(false);
  if (result < 0) return match_failure(result, cell);
  return CalcValue::boolean(true);
}

CalcValue fn_regexextract(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<std::string> text = string_argument(model, arguments[0], cell);
  if (!text) return text.error();
  Arg<std::string> pattern = string_argument(model, arguments[1], cell);
  if (!pattern) return pattern.error();
  double mode = 0;
  if (arguments.size() > 2 && arguments[2].kind() != NodeKind::EmptyArgument) {
    Arg<double> read = number_argument(model, arguments[2], cell);
    if (!read) return read.error();
    mode = *read;
  }
  const Arg<bool> ignore_case = ignore_case_argument(model, arguments, 3, cell);
  if (!ignore_case) return ignore_case.error();
  std::optional<Regex> regex = Regex::compile(*pattern, *ignore_case);
  if (!regex) return invalid_pattern(cell);
  const std::string_view t = *text;
  const CalcValue no_match = CalcValue::error(ErrorKind::NA, "No match found", cell);
  if (mode == 0) {
    const int result = regex->match(t, 0);
    if (result == PCRE2_ERROR_NOMATCH) return no_match;
    if (result < 0) return match_failure(result, cell);
    const auto piece = regex->group(regex->capture_count() > 0 ? 1 : 0);
    if (!piece) return CalcValue::string(std::string());
    return CalcValue::string(std::string(t.substr(piece->first, piece->second - piece->first)));
  }
  std::vector<ArrayElement> matches;
  const int result = for_each_match(*regex, t, [&](std::pair<std::size_t, std::size_t> whole) {
    matches.push_back(ArrayElement::string(std::string(t.substr(whole.first, whole.second - whole.first))));
  });
  if (result < 0) return match_failure(result, cell);
  if (matches.empty()) return no_match;
  if (std::optional<CalcValue> too_large = check_array_size(1, static_cast<std::int64_t>(matches.size()), cell))
    return *too_large;
  return CalcValue::array(ArrayRows{std::move(matches)});
}

CalcValue fn_regexreplace(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<std::string> text = string_argument(model, arguments[0], cell);
  if (!text) return text.error();
  Arg<std::string> pattern = string_argument(model, arguments[1], cell);
  if (!pattern) return pattern.error();
  Arg<std::string> replacement = string_argument(model, arguments[2], cell);
  if (!replacement) return replacement.error();
  // occurrence: 0 (the default) replaces every match, n the n-th from the start, -n the n-th
  // from the end; a match that does not exist leaves the text as it is.
  double occurrence = 0;
  if (arguments.size() > 3 && arguments[3].kind() != NodeKind::EmptyArgument) {
    Arg<double> read = number_argument(model, arguments[3], cell);
    if (!read) return read.error();
    occurrence = std::trunc(*read);
    if (!std::isfinite(occurrence)) return CalcValue::error(ErrorKind::VALUE, "Invalid occurrence", cell);
  }
  const Arg<bool> ignore_case = ignore_case_argument(model, arguments, 4, cell);
  if (!ignore_case) return ignore_case.error();
  std::optional<Regex> regex = Regex::compile(*pattern, *ignore_case);
  if (!regex) return invalid_pattern(cell);
  PCRE2_SIZE start = 0;
  if (occurrence != 0) {
    std::vector<std::size_t> starts;
    const int found = for_each_match(*regex, *text, [&](std::pair<std::size_t, std::size_t> whole) {
      starts.push_back(whole.first);
    });
    if (found < 0) return match_failure(found, cell);
    const double count = static_cast<double>(starts.size());
    if (std::fabs(occurrence) > count) return CalcValue::string(std::move(*text));
    start = starts[static_cast<std::size_t>(occurrence > 0 ? occurrence - 1 : count + occurrence)];
  }
  // The result may not exceed a cell's limit: at most four bytes a character, and the buffer
  // is never grown beyond that.
  constexpr PCRE2_SIZE kLimitBytes = kMaxTextCharacters * 4;
  const std::uint32_t options = (occurrence == 0 ? PCRE2_SUBSTITUTE_GLOBAL : 0u) | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH |
                                PCRE2_SUBSTITUTE_UNSET_EMPTY | PCRE2_SUBSTITUTE_UNKNOWN_UNSET;
  PCRE2_SIZE capacity = std::min<PCRE2_SIZE>(text->size() * 2 + 64, kLimitBytes + 1);
  std::string out;
  for (int attempt = 0; attempt < 2; ++attempt) {
    out.resize(capacity);
    PCRE2_SIZE length = capacity;
    const int result = pcre2_substitute(
        regex->code(), reinterpret_cast<PCRE2_SPTR>(text->data()), text->size(), start, options, nullptr,
        regex->context(), reinterpret_cast<PCRE2_SPTR>(replacement->data()), replacement->size(),
        reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    if (result >= 0) {
      out.resize(length);
      if (character_count(out) > kMaxTextCharacters) return text_too_long(cell);
      return CalcValue::string(std::move(out));
    }
    if (result != PCRE2_ERROR_NOMEMORY) return match_failure(result, cell);  // also a replacement it cannot read
    // `length` now holds the size needed, including the terminating zero.
    if (length > kLimitBytes + 1) return text_too_long(cell);
    capacity = length;
  }
  return text_too_long(cell);
}

}  // namespace vantrel::functions
