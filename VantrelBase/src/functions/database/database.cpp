// The database functions: DSUM, DAVERAGE, DCOUNT, DCOUNTA, DGET, DMAX, DMIN, DPRODUCT, DSTDEV,
// DSTDEVP, DVAR and DVARP aggregate one field of the records of a table-shaped range that a
// criteria range selects. Whole-column ranges are walked only over the sheet's used rows.
#include <cmath>
#include <limits>

#include "expressions/text.h"
#include "functions/arguments.h"
#include "functions/criteria.h"
#include "functions/context.h"
#include "number_format/parse_number.h"
#include "common/number_text.h"
#include "common/utf8.h"

namespace vantrel::functions {
namespace {

constexpr double kTolerance = 2.220446049250313e-16;  // 2^-52, absolute

// Both corners are inclusive, and the row of `first` is the header row, so records or conditions
// begin one row below it.
struct Area {
  CellReferenceIndex first;  // top-left
  std::int32_t last_column = 0;
  std::int32_t last_row = 0;
};

// The reference argument cut to the used rows and columns when it covers whole columns or rows.
Arg<Area> area_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell) {
  auto corners = reference_argument(model, node, cell);
  if (!corners) return corners.error();
  const CellReferenceIndex left = corners->first;
  const CellReferenceIndex right = corners->second;
  auto clipped = clip_range_to_used_area(model, left.sheet, left.row, left.column, right.row, right.column);
  if (!clipped) return CalcValue::error(ErrorKind::ERROR, clipped.error().message, cell);
  // A header row always stays, even when the sheet is empty below it.
  return Area{left, std::max(clipped->second, left.column), std::max(clipped->first, left.row)};
}

// Brings a header to the lower-case form that field names are compared in. Blank cells and errors
// give none, so they cannot match even an empty name.
std::optional<std::string> header_text(const CalcValue& value) {
  if (const auto* string = value.get_if<CalcValue::String>()) return text::lower(string->text);
  if (const auto* number = value.get_if<CalcValue::Number>()) return number_text::shortest_plain(number->value);
  if (const auto* boolean = value.get_if<CalcValue::Boolean>()) return std::string(boolean->value ? "true" : "false");
  return std::nullopt;
}

// The column of the database that the field names.
Arg<std::int32_t> field_column(Model& model, const Area& database, const FormulaNode& node, CellReferenceIndex cell) {
  // The field may be a position, TRUE for the first column, or a header text; an error in it is
  // passed on unchanged.
  CalcValue field = evaluate(model, node, cell);
  if (field.is<CalcValue::Error>()) return field;
  const std::int32_t width = database.last_column - database.first.column + 1;
  if (const auto* number = field.get_if<CalcValue::Number>()) {
    const double n = std::floor(number->value);
    // Written as a negation so that NaN is refused too, and the width is checked before the cast
    // to an integer. In a database over columns 2 to 4, a field of 2.9 becomes 2 and gives column
    // 3.
    if (!(n >= 1) || n > width) return CalcValue::error(ErrorKind::VALUE, "Field index out of range", cell);
    return database.first.column + static_cast<std::int32_t>(n) - 1;
  }
  if (const auto* boolean = field.get_if<CalcValue::Boolean>()) {
    if (!boolean->value) return CalcValue::error(ErrorKind::VALUE, "Invalid field specifier", cell);
    return database.first.column;
  }
  std::string name;
  // A blank field leaves the name empty, which then matches only a header holding an empty text.
  if (const auto* string = field.get_if<CalcValue::String>()) name = text::lower(string->text);
  else if (!field.is<CalcValue::EmptyCell>() && !field.is<CalcValue::EmptyArg>())
    return CalcValue::error(ErrorKind::NIMPL, "Arrays not supported yet", cell);
  // The leftmost column wins when headers repeat.
  for (std::int32_t column = database.first.column; column <= database.last_column; ++column) {
    const std::optional<std::string> header = header_text(cell_value(model, {database.first.sheet, column, database.first.row}));
    if (header && *header == name) return column;
  }
  return CalcValue::error(ErrorKind::VALUE, "Field header not found", cell);
}

// One condition cell, read once per call.
struct Condition {
  // The default, always, stands for a blank condition cell; never is for values that are not
  // blank, number, boolean or text.
  enum class Kind { always, never, number, boolean, text } kind = Kind::always;
  double number = 0;
  bool boolean = false;
  // Text conditions.
  enum class Op { equal, not_equal, greater, greater_equal, less, less_equal } op = Op::equal;
  // Set when the operand after the operator reads as a finite number; no pattern is built in that
  // case.
  std::optional<double> numeric_rest;
  std::string rest;  // lower-cased
  // Built from the lower-cased rest, so the text it is matched against must be lower-cased as
  // well.
  std::optional<criteria::WildcardPattern> pattern;
};

// Turns a criteria cell into a form that can be tested against many records without parsing it
// again. Typed numbers and booleans ask for equality; only text can carry an operator, a number in
// text form or wildcards.
Condition read_condition(const Model& model, const CalcValue& value) {
  Condition c;
  if (value.is<CalcValue::EmptyCell>() || value.is<CalcValue::EmptyArg>()) return c;
  if (const auto* number = value.get_if<CalcValue::Number>()) {
    c.kind = Condition::Kind::number;
    c.number = number->value;
    return c;
  }
  if (const auto* boolean = value.get_if<CalcValue::Boolean>()) {
    c.kind = Condition::Kind::boolean;
    c.boolean = boolean->value;
    return c;
  }
  const auto* string = value.get_if<CalcValue::String>();
  if (!string) {
    c.kind = Condition::Kind::never;
    return c;
  }
  c.kind = Condition::Kind::text;
  std::string_view t = utf8::trim(string->text);
  // The two-character operators must come first: otherwise ">=5" would be taken as ">" with the
  // operand "=5".
  static constexpr std::pair<std::string_view, Condition::Op> kOperators[] = {
      {"<>", Condition::Op::not_equal}, {">=", Condition::Op::greater_equal}, {"<=", Condition::Op::less_equal},
      {">", Condition::Op::greater},    {"<", Condition::Op::less},           {"=", Condition::Op::equal}};
  for (const auto& [symbol, op] : kOperators) {
    if (t.substr(0, symbol.size()) == symbol) {
      // Without an operator op keeps its default, so "apple" and "=apple" give the same condition.
      c.op = op;
      t = utf8::trim(t.substr(symbol.size()));
      break;
    }
  }
  // The locale decides how the number is read. For ">= 10" the operator is cut off, the blanks are
  // trimmed and numeric_rest becomes 10.
  if (!t.empty()) {
    Result<number_format::SeparatedNumber> read =
        number_format::parse_number_with_separators(t, number_format::currency_symbols_for(locale_of(model)), locale_of(model));
    if (read && std::isfinite(read->value)) c.numeric_rest = read->value;
  }
  c.rest = text::lower(t);
  // A "~" alone does not make a pattern, so "a~b" is compared with its tilde kept. "a~*" does
  // become one, in which the star is literal.
  if (!c.numeric_rest && c.rest.find_first_of("*?") != std::string::npos) c.pattern.emplace(c.rest);
  return c;
}

// Number and boolean conditions are settled in the first switch and accept only values of their
// own kind; text conditions go on to the operator switch below.
bool condition_holds(const Condition& c, const CalcValue& v) {
  switch (c.kind) {
    case Condition::Kind::always: return true;
    case Condition::Kind::never: return false;
    case Condition::Kind::number: {
      const auto* number = v.get_if<CalcValue::Number>();
      return number && std::fabs(number->value - c.number) <= kTolerance;
    }
    case Condition::Kind::boolean: {
      const auto* boolean = v.get_if<CalcValue::Boolean>();
      return boolean && boolean->value == c.boolean;
    }
    case Condition::Kind::text: break;
  }
  const auto* string = v.get_if<CalcValue::String>();
  // Text is compared without regard to case: the operand was lower-cased when it was read, and the
  // cell's text is lower-cased here.
  const CalcValue lowered = string ? CalcValue::string(text::lower(string->text)) : v;
  const CalcValue rest = c.numeric_rest ? CalcValue::number(*c.numeric_rest) : CalcValue::string(c.rest);
  switch (c.op) {
    case Condition::Op::greater:
    case Condition::Op::greater_equal:
    case Condition::Op::less:
    case Condition::Op::less_equal: {
      // A numeric bound accepts numbers only, so for ">5" the text "9" and a blank cell both fail.
      if (c.numeric_rest) {
        const auto* number = v.get_if<CalcValue::Number>();
        if (!number) return false;
        const double x = *c.numeric_rest;
        if (c.op == Condition::Op::greater) return number->value > x;
        if (c.op == Condition::Op::greater_equal) return number->value >= x;
        if (c.op == Condition::Op::less) return number->value < x;
        return number->value <= x;
      }
      // With a text operand, values of other kinds are ordered by compare_values too, not refused.
      const int order = values::compare_values(lowered, rest);
      if (c.op == Condition::Op::greater) return order > 0;
      if (c.op == Condition::Op::greater_equal) return order >= 0;
      if (c.op == Condition::Op::less) return order < 0;
      return order <= 0;
    }
    case Condition::Op::not_equal:
      // The pattern applies to text values only; other values are compared with the raw operand.
      if (string && c.pattern) return !c.pattern->matches(lowered.as<CalcValue::String>().text);
      return values::compare_values(lowered, rest) != 0;
    case Condition::Op::equal:
      if (c.numeric_rest) {
        // Numbers get the tolerance here, while other values are left to compare_values.
        if (const auto* number = v.get_if<CalcValue::Number>())
          return std::fabs(number->value - *c.numeric_rest) <= kTolerance;
        return values::compare_values(v, rest) == 0;
      }
      if (string) {
        const std::string& value_text = lowered.as<CalcValue::String>().text;
        // A pattern must cover the whole text, unlike the prefix test below: "a?p" accepts "app"
        // but not "apple".
        if (c.pattern) return c.pattern->matches(value_text);
        // A plain operand matches as a prefix: "app" accepts "apple" and "app". A value shorter
        // than the operand fails, since compare() cuts the length at the end of the text.
        return value_text.compare(0, c.rest.size(), c.rest) == 0;
      }
      return values::compare_values(v, rest) == 0;
  }
  return false;
}

// The criteria read once: for each condition row, the conditions of the database columns
// that a criteria column names.
class Criteria {
 public:
  static Criteria read(Model& model, const Area& database, const Area& criteria) {
    Criteria out;
    const std::uint32_t sheet = criteria.first.sheet;
    // A criteria range with nothing but its header row sets no conditions, and matches() then
    // accepts every record.
    out.has_rows_ = criteria.last_row > criteria.first.row;
    std::vector<std::string> database_headers;
    for (std::int32_t column = database.first.column; column <= database.last_column; ++column) {
      Arg<std::string> header = value_to_text(model, cell_value(model, {database.first.sheet, column, database.first.row}),
                                              database.first);
      // An entry is added even when the header cannot be turned into text, because the index in
      // this list is later added to the first column to get the database column.
      database_headers.push_back(header ? text::lower(*header) : std::string("\x01"));  // never equal to a text
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> paired;  // (criteria column, database column)
    bool any_usable = false;
    for (std::int32_t column = criteria.first.column; column <= criteria.last_column; ++column) {
      Arg<std::string> header = value_to_text(model, cell_value(model, {sheet, column, criteria.first.row}), criteria.first);
      std::optional<std::int32_t> partner;
      if (header) {
        const std::string lowered = text::lower(*header);
        // The first equal header wins, so repeated database headers pair with the leftmost one.
        for (std::size_t i = 0; i < database_headers.size(); ++i) {
          if (database_headers[i] == lowered) {
            partner = database.first.column + static_cast<std::int32_t>(i);
            break;
          }
        }
      }
      if (partner) {
        // Two criteria columns may pair with the same database column. Their conditions in one row
        // must then both hold, so ">5" beside "<10" selects a range.
        paired.emplace_back(column, *partner);
        any_usable = true;
        continue;
      }
      // A column whose header names no database column adds no condition. It counts as usable only
      // if all its cells below the header are blank; if no column is usable, no record matches.
      bool blank = true;
      for (std::int32_t row = criteria.first.row + 1; row <= criteria.last_row && blank; ++row) {
        const CalcValue value = cell_value(model, {sheet, column, row});
        blank = value.is<CalcValue::EmptyCell>() || value.is<CalcValue::EmptyArg>();
      }
      any_usable = any_usable || blank;
    }
    out.any_usable_ = any_usable;
    for (std::int32_t row = criteria.first.row + 1; row <= criteria.last_row; ++row) {
      std::vector<std::pair<std::int32_t, Condition>> conditions;
      for (const auto& [criteria_column, database_column] : paired) {
        Condition c = read_condition(model, cell_value(model, {sheet, criteria_column, row}));
        // Blank cells are dropped here. A criteria row that is blank in every paired column
        // therefore yields an empty list, which matches() takes as fulfilled by any record.
        if (c.kind != Condition::Kind::always) conditions.emplace_back(database_column, std::move(c));
      }
      out.rows_.push_back(std::move(conditions));
    }
    return out;
  }

  bool matches(Model& model, std::uint32_t sheet, std::int32_t row) const {
    if (!has_rows_) return true;
    if (!any_usable_) return false;
    // Rows are alternatives and the conditions within a row must all hold. With rows {">5", "x"}
    // and {"<2", blank}, a record needs either a number above 5 together with a text starting with
    // "x", or just a number below 2.
    for (const auto& conditions : rows_) {
      bool holds = true;
      for (const auto& [column, condition] : conditions) {
        if (!condition_holds(condition, cell_value(model, {sheet, column, row}))) {
          holds = false;
          break;
        }
      }
      if (holds) return true;
    }
    return false;
  }

 private:
  bool has_rows_ = false;
  bool any_usable_ = false;
  std::vector<std::vector<std::pair<std::int32_t, Condition>>> rows_;
};

// Calls `take` with the field value of every matching record, top to bottom, until it
// answers false; an error value ends the call. With `records_when_omitted` (DCOUNT, DCOUNTA) an
// omitted field counts the records themselves: each matching record gives the number 1.
template <typename Take>
std::optional<CalcValue> for_each_match(Model& model, const NodeList& arguments, CellReferenceIndex cell, Take&& take,
                                        bool records_when_omitted = false) {
  // The arguments are resolved in the order database, field, criteria, and the first error is
  // returned before any record is visited.
  Arg<Area> database = area_argument(model, arguments[0], cell);
  if (!database) return database.error();
  // In this mode the field is not evaluated, and the column below is only a placeholder that the
  // walk does not read.
  const bool whole_records = records_when_omitted && arguments[1].kind() == NodeKind::EmptyArgument;
  Arg<std::int32_t> column = whole_records ? Arg<std::int32_t>(database->first.column)
                                           : field_column(model, *database, arguments[1], cell);
  if (!column) return column.error();
  Arg<Area> criteria_area = area_argument(model, arguments[2], cell);
  if (!criteria_area) return criteria_area.error();
  if (database->last_row <= database->first.row)
    return CalcValue::error(ErrorKind::VALUE, "No data rows in database", cell);
  // Conditions are parsed once before the walk; each record then only reads the cells that its
  // conditions name.
  const Criteria criteria = Criteria::read(model, *database, *criteria_area);
  const std::uint32_t sheet = database->first.sheet;
  for (std::int32_t row = database->first.row + 1; row <= database->last_row; ++row) {
    if (!criteria.matches(model, sheet, row)) continue;
    if (!take(whole_records ? CalcValue::number(1) : cell_value(model, {sheet, *column, row}))) break;
  }
  return std::nullopt;
}

// The result points into `value`, so use it before that value goes away. Text, booleans, blanks,
// errors and non-finite numbers all give null, which is how the numeric aggregates skip them.
const double* finite_number(const CalcValue& value) {
  const auto* number = value.get_if<CalcValue::Number>();
  return number && std::isfinite(number->value) ? &number->value : nullptr;
}

CalcValue no_numbers(CellReferenceIndex cell) {
  return CalcValue::error(ErrorKind::DIV, "No numeric values matched criteria", cell);
}

// Running totals from which the mean and the variance can be worked out after a single pass. The
// count is a double because it only serves as a divisor and in comparisons.
struct Moments {
  double sum = 0;
  double squares = 0;
  double count = 0;
};

Arg<Moments> database_moments(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Moments m;
  std::optional<CalcValue> stop = for_each_match(model, arguments, cell, [&](const CalcValue& value) {
    if (const double* x = finite_number(value)) {
      m.sum += *x;
      m.squares += *x * *x;
      m.count += 1;
    }
    return true;
  });
  if (stop) return *stop;
  return m;
}

// `sample` divides by count - 1 instead of count, and `root` gives the deviation instead of the
// variance. For 2, 4 and 6 the sum is 12 and the squares are 56, so 56 - 144 / 3 = 8; the sample
// variance is 8 / 2 = 4 and its root 2.
CalcValue deviation(Model& model, const NodeList& arguments, CellReferenceIndex cell, bool sample, bool root) {
  Arg<Moments> m = database_moments(model, arguments, cell);
  if (!m) return m.error();
  // A sample of one would divide by zero, so two numbers are needed here; the population form
  // manages with one.
  if (sample && m->count < 2)
    return CalcValue::error(ErrorKind::DIV, "Not enough numeric values matched criteria", cell);
  if (!sample && m->count < 1) return no_numbers(cell);
  double v = (m->squares - m->sum * m->sum / m->count) / (sample ? m->count - 1 : m->count);
  // Rounding can leave a tiny negative difference for nearly equal numbers, and its square root
  // would be NaN.
  if (v < 0) v = 0;
  return CalcValue::number(root ? std::sqrt(v) : v);
}

CalcValue extreme(Model& model, const NodeList& arguments, CellReferenceIndex cell, bool maximum) {
  std::optional<double> best;
  std::optional<CalcValue> stop = for_each_match(model, arguments, cell, [&](const CalcValue& value) {
    if (const double* x = finite_number(value)) {
      // The first number is taken whatever its size, so columns of only negative or only positive
      // numbers work without a starting value.
      if (!best || (maximum ? *x > *best : *x < *best)) best = *x;
    }
    return true;
  });
  if (stop) return *stop;
  // No matching number gives 0 rather than an error, unlike the average.
  return CalcValue::number(best.value_or(0));
}

}  // namespace

// Values that are not finite numbers are skipped, so the sum is 0 when nothing matches.
CalcValue fn_dsum(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  double sum = 0;
  std::optional<CalcValue> stop = for_each_match(model, arguments, cell, [&](const CalcValue& value) {
    if (const double* x = finite_number(value)) sum += *x;
    return true;
  });
  return stop ? *stop : CalcValue::number(sum);
}

CalcValue fn_daverage(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<Moments> m = database_moments(model, arguments, cell);
  if (!m) return m.error();
  // Checked before dividing, as records may match without holding a single number in the field.
  if (m->count == 0) return no_numbers(cell);
  return CalcValue::number(m->sum / m->count);
}

CalcValue fn_dcount(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  double count = 0;
  std::optional<CalcValue> stop = for_each_match(
      model, arguments, cell,
      [&](const CalcValue& value) {
        // Tests only the kind of the value, so a number counts here even if it is not finite. With
        // an omitted field each record arrives as the number 1 and is counted.
        if (value.is<CalcValue::Number>()) count += 1;
        return true;
      },
      true);
  return stop ? *stop : CalcValue::number(count);
}

CalcValue fn_dcounta(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  double count = 0;
  std::optional<CalcValue> stop = for_each_match(
      model, arguments, cell,
      [&](const CalcValue& value) {
        // Everything but a blank counts, including errors, booleans and empty texts.
        if (!value.is<CalcValue::EmptyCell>() && !value.is<CalcValue::EmptyArg>()) count += 1;
        return true;
      },
      true);
  return stop ? *stop : CalcValue::number(count);
}

CalcValue fn_dproduct(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  double product = 1;
  // Tells "no numbers" from a real product of 1: the first gives 0, the second 1.
  bool seen = false;
  std::optional<CalcValue> stop = for_each_match(model, arguments, cell, [&](const CalcValue& value) {
    if (const double* x = finite_number(value)) {
      product *= *x;
      seen = true;
    }
    return true;
  });
  return stop ? *stop : CalcValue::number(seen ? product : 0);
}

// Returns the field of the single matching record, whatever its kind, so an error stored in that
// cell comes back as the result.
CalcValue fn_dget(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  std::optional<CalcValue> found;
  bool second = false;
  std::optional<CalcValue> stop = for_each_match(model, arguments, cell, [&](const CalcValue& value) {
    // A second match already decides the outcome, so the walk is stopped there. The test is on
    // `found` being set, not on its content, so a record with a blank field counts as a match too.
    if (found) {
      second = true;
      return false;
    }
    found = value;
    return true;
  });
  // The order of these checks matters: an argument error comes first, and `found` is also set when
  // there were several matches, so `second` has to be looked at before it is returned.
  if (stop) return *stop;
  if (second) return CalcValue::error(ErrorKind::NUM, "More than one matching record", cell);
  if (!found) return CalcValue::error(ErrorKind::VALUE, "No matching record", cell);
  if (found->is<CalcValue::EmptyArg>()) return CalcValue::empty_cell();
  return *found;
}

CalcValue fn_dmax(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return extreme(model, arguments, cell, true);
}
CalcValue fn_dmin(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return extreme(model, arguments, cell, false);
}
// The four functions from here on differ only in the two flags. For the numbers 2, 4 and 6 they
// give 2, about 1.633, 4 and about 2.667 in this order.
CalcValue fn_dstdev(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return deviation(model, arguments, cell, true, true);
}
CalcValue fn_dstdevp(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return deviation(model, arguments, cell, false, true);
}
CalcValue fn_dvar(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return deviation(model, arguments, cell, true, false);
}
CalcValue fn_dvarp(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return deviation(model, arguments, cell, false, false);
}

}  // namespace vantrel::functions
