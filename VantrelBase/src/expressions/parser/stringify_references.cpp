// Reference corners, sheet-name quoting, number literals and file-format function names.
#include <charconv>
#include <cmath>
#include <unordered_set>

#include "expressions/lexer/ranges.h"
#include "expressions/parser/stringify.h"
#include "base/function_facts.h"
#include "expressions/text.h"
#include "common/number_text.h"

namespace vantrel {

// The name stays bare only if its characters pass the plain test and neither reference reader
// accepts it; "My Sheet" fails the first check and "A1" the second. An empty name comes back
// without quotes, so append_reference_text writes the '' itself.
std::string quote_sheet_name_if_needed(std::string_view name) {
  if (name.empty()) return std::string(name);
  const std::u32string cps = text::to_code_points(name);
  bool plain = cps.front() == U'_' || (text::is_alphabetic(cps.front()) && !text::is_ascii_digit(cps.front()));
  for (std::size_t i = 1; plain && i < cps.size(); ++i) {
    const char32_t c = cps[i];
    plain = c == U'.' || c == U'_' || text::is_alphanumeric(c);
  }
  if (plain && !parse_reference_a1(name) && !parse_reference_r1c1(name)) return std::string(name);
  std::string out = "'";
  // Going byte by byte is enough here: in UTF-8 an apostrophe byte cannot be part of a longer
  // character. Doubling turns O'Neil into 'O''Neil'.
  for (char ch : name) {
    if (ch == '\'') out += '\'';
    out += ch;
  }
  out += '\'';
  return out;
}

// Builds the text in place at the end of `out`. With a cell, offsets become positions, the shift
// moves them, and only then are column and row written.
void append_reference_text(const ReferenceCorner& corner, const FormulaCellContext* context,
                           const ReferenceShift& shift, bool whole_column, bool whole_row, std::string& out) {
  const std::size_t start = out.size();
  // A reference that leaves the sheet is "#REF!" alone, without its sheet.
  const auto deleted = [&] {
    // Cuts back to where this corner began, which removes its sheet prefix and any column letters
    // but keeps whatever the caller had already written.
    out.resize(start);
    out += "#REF!";
  };
  const auto append_number = [&](std::int64_t value) {
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end.ptr);
  };
  if (corner.sheet_name && *corner.sheet_name) {
    // An empty sheet name ('') must stay visible, or the reference would lose its sheet.
    if ((*corner.sheet_name)->empty()) out.append(2, '\'');
    else out += quote_sheet_name_if_needed(**corner.sheet_name);
    out += '!';
  }
  // Without a cell the stored numbers print as they are, and neither the shift nor the
  // whole-column and whole-row flags take part. Relative row -1 with absolute column 3 gives
  // R[-1]C3.
  if (!context) {
    out += corner.absolute_row ? "R" : "R[";
    append_number(corner.row);
    if (!corner.absolute_row) out += ']';
    out += corner.absolute_column ? "C" : "C[";
    append_number(corner.column);
    if (!corner.absolute_column) out += ']';
    return;
  }
  // A relative part holds an offset from the formula's cell, an absolute part the position itself.
  // The sum is made in 64 bits so that it cannot overflow before the range check below.
  std::int64_t row = corner.row, column = corner.column;
  if (!corner.absolute_row) row += context->row;
  if (!corner.absolute_column) column += context->column;
  if (row < INT32_MIN || row > INT32_MAX || column < INT32_MIN || column > INT32_MAX) return deleted();
  // The shift expects positions on the sheet, so it must follow the additions above.
  auto moved = shift.apply_to_cell(corner.sheet_index, static_cast<std::int32_t>(row), static_cast<std::int32_t>(column),
                                   whole_column, whole_row);
  if (!moved) return deleted();
  row = moved->first;
  column = moved->second;
  // A whole-row corner has no letters and a whole-column corner no row number; a part left out is
  // not range-checked here either.
  if (!whole_row) {
    const std::string letters = column_letters(static_cast<std::int32_t>(column));
    if (letters.empty()) return deleted();
    if (corner.absolute_column) out += '$';
    out += letters;
  }
  if (!whole_column) {
    if (row < 1) return deleted();
    if (corner.absolute_row) out += '$';
    append_number(row);
  }
}

std::string reference_to_text(const ReferenceCorner& corner, const FormulaCellContext* context,
                              const ReferenceShift& shift, bool whole_column, bool whole_row) {
  std::string out;
  append_reference_text(corner, context, shift, whole_column, whole_row, out);
  return out;
}

std::string formula_number_text(double value) {
  if (!std::isfinite(value)) return number_text::shortest(value);
  // Negative zero also compares equal to 0, so it loses its sign here.
  if (value == 0) return "0";
  // A whole number of at most 15 digits is its own rounding: written as its digits.
  if (std::fabs(value) < 1e15 && value == std::trunc(value)) return std::to_string(static_cast<long long>(value));
  // 15 significant digits where they read back as this very number, else the shortest digits
  // that do: the text of a formula is parsed again (stored formulas, moved references), and
  // =0.30000000000000004 must not come back as =0.3.
  const std::optional<double> rounded = number_text::parse_decimal(number_text::general(value, 15));
  const double r = rounded && *rounded == value ? *rounded : value;
  // The sign is taken off here and put back when `out` is started, so the digits below are those
  // of a positive number.
  const std::string shortest = number_text::shortest(std::fabs(r));
  std::string mantissa = shortest;
  long exponent = 0;
  if (auto e = shortest.find_first_of("eE"); e != std::string::npos) {
    mantissa = shortest.substr(0, e);
    exponent = static_cast<long>(number_text::parse_integer(shortest.substr(e + 1)).value_or(0));
  }
  std::string digits;
  long fraction = 0;
  bool after_point = false;
  for (char ch : mantissa) {
    if (ch == '.') {
      after_point = true;
    } else if (ch >= '0' && ch <= '9') {
      digits += ch;
      if (after_point) ++fraction;
    }
  }
  // The number is now `digits` as a whole number times ten to the power x. For 1.25e-7 the digits
  // are 125, the fraction count is 2 and x is -7 - 2 = -9.
  long x = exponent - fraction;
  const std::size_t lead = digits.find_first_not_of('0');
  if (lead == std::string::npos) return "0";
  // Leading zeros go without touching x, while each trailing zero dropped raises x by one, so the
  // value stays the same.
  digits.erase(0, lead);
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    ++x;
  }
  const long k = static_cast<long>(digits.size());
  // q is where the decimal point falls, counted from the first digit, and it picks the layout. 1.5
  // has digits 15, x = -1 and q = 1, giving "1.5"; 0.00025 has digits 25, x = -5 and q = -3,
  // giving "0." with three zeros and 25. At q = 17 or above, or -5 or below, the exponent form
  // takes over.
  const long q = k + x;
  std::string out = r < 0 ? "-" : "";
  if (x >= 0 && q <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(x), '0');
  } else if (q > 0 && q <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(q));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(q));
  } else if (q > -5 && q <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-q), '0');
    out += digits;
  } else {
    // One digit goes before the point, hence the exponent q - 1, written with no plus sign or
    // padding: digits 125 with q = -6 give "1.25e-7".
    out += digits[0];
    if (k > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(q - 1);
  }
  return out;
}

std::string function_name_xlfn(FunctionKind kind) {
  const FunctionFacts& facts = function_facts(kind);
  std::string name(file_function_prefix(facts.prefix));
  name += facts.name;
  return name;
}

}  // namespace vantrel
