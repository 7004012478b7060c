// The reference functions: CHOOSE, ROW, COLUMN, ROWS, COLUMNS, AREAS, ADDRESS, OFFSET,
// INDIRECT and HYPERLINK. Several give a Range, which the caller reads or keeps.
#include <cmath>
#include <limits>
#include <string>

#include "cast/scalar.h"
#include "expressions/lexer/lexer.h"
#include "expressions/parser/stringify.h"
#include "expressions/text.h"
#include "functions/arguments.h"
#include "functions/bodies.h"
#include "functions/context.h"
#include "language/language.h"
#include "sheet_data/grid.h"

namespace vantrel::functions {
namespace {

using Range = CalcValue::Range;

CalcValue rows_or_columns(Model& model, const NodeList& args, CellReferenceIndex cell, bool rows) {
  auto size = rows_or_columns_count(model, args[0], cell);
  if (!size) return size.error();
  return CalcValue::number(static_cast<double>(rows ? size->first : size->second));
}

// With no argument this answers for the calling cell itself. Otherwise it numbers the lines the
// reference spans: ROW over B2:D4 gives the one-column array 2, 3, 4, and COLUMN over the same
// range gives the one-row array 2, 3, 4. An argument that yields no reference passes its error on.
CalcValue row_or_column(Model& model, const NodeList& args, CellReferenceIndex cell, bool row) {
  if (args.empty()) return CalcValue::number(row ? cell.row : cell.column);
  auto corners = reference_argument(model, args[0], cell);
  if (!corners) return corners.error();
  // The two corners may come in either order, so the smaller and the larger coordinate are picked
  // here. Without this a range written from its lower end would make the loops below run zero
  // times.
  const std::int32_t first = row ? std::min(corners->first.row, corners->second.row)
                                 : std::min(corners->first.column, corners->second.column);
  const std::int32_t last = row ? std::max(corners->first.row, corners->second.row)
                                : std::max(corners->first.column, corners->second.column);
  // A span of one line is returned as a plain number, not as a one-element array, so ROW(B2:D2) is
  // simply 2.
  if (first == last) return CalcValue::number(first);
  ArrayRows out;
  // Rows are laid out downwards, one single-element line for each row number. Columns all go into
  // one line, which has to exist before the loop appends to it.
  if (row) {
    for (std::int32_t r = first; r <= last; ++r) out.push_back({ArrayElement::number(r)});
  } else {
    out.emplace_back();
    for (std::int32_t c = first; c <= last; ++c) out.front().push_back(ArrayElement::number(c));
  }
  return CalcValue::array(std::move(out));
}

CalcValue invalid_reference(CellReferenceIndex cell) {
  return CalcValue::error(ErrorKind::REF, "Invalid reference", cell);
}

// The INDIRECT parsers report each failure of their own through here, so a malformed text, an
// unknown sheet and a cell off the grid all give #REF! and differ only in the message.
CalcValue indirect_error(std::string message, CellReferenceIndex cell) {
  return CalcValue::error(ErrorKind::REF, std::move(message), cell);
}

std::string missing_sheet_message(std::string_view name) {
  return "Invalid reference. Sheet \"" + std::string(name) + "\" could not be found.";
}

// A1 text: one reference or range token, optionally with a sheet.
CalcValue indirect_a1(Model& model, const std::string& text, CellReferenceIndex cell) {
  // The locale is the model's but the language is always the default one, so the text is not read
  // in a language chosen for the model.
  Lexer lexer(text, LexerMode::A1, locale_of(model), language::default_language());
  const Token token = lexer.next_token();
  if (token.kind != TokenKind::Reference && token.kind != TokenKind::Range)
    return indirect_error("Invalid reference. First token is not a reference.", cell);
  // The reference has to be the whole text. "A1+1" starts with a valid reference token but is
  // refused here, because INDIRECT does not evaluate expressions.
  if (lexer.next_token().kind != TokenKind::EOF_)
    return indirect_error("Invalid reference. Expected only one token.", cell);
  // A reference without a sheet name means the sheet of the calling cell, not the first sheet or
  // the active one.
  std::uint32_t sheet = cell.sheet;
  if (token.sheet) {
    std::optional<std::uint32_t> found = sheet_index(model, *token.sheet);
    if (!found) return indirect_error(missing_sheet_message(*token.sheet), cell);
    sheet = *found;
  }
  const ParsedReference a = token.left;
  // A single reference is treated as a range whose two ends coincide, so the checks and the result
  // below need no separate case.
  const ParsedReference b = token.kind == TokenKind::Range ? token.right : token.left;
  // Both ends are checked before the range is built, since the result is handed on as plain
  // coordinates. The min and max below then put the corners in order, so ends at B3 and A1 give
  // A1:B3.
  if (!is_valid_row(a.row) || !is_valid_row(b.row) || !is_valid_column(a.column) || !is_valid_column(b.column))
    return indirect_error("Invalid reference. It is outside of the sheet.", cell);
  return CalcValue::range({sheet, std::min(a.column, b.column), std::min(a.row, b.row)},
                          {sheet, std::max(a.column, b.column), std::max(a.row, b.row)});
}

// Relative R1C1 offsets are read without wrapping around the sheet, so that a reference that
// leaves the grid is refused instead of coming back on the other side.
constexpr std::int32_t kNoWrap = std::numeric_limits<std::int32_t>::max();

// One end of an R1C1 reference: a cell, a whole row or a whole column.
struct R1C1End {
  // The kind tells which coordinates count. For Row the column stays 0 and for Column the row
  // stays 0, and the caller must replace that 0 by the full extent of the sheet before using it.
  enum class Kind { Cell, Row, Column } kind = Kind::Cell;
  std::int32_t row = 0;
  std::int32_t column = 0;
};

// Reads one end starting at position and leaves position after what was read, so the caller can
// look for ':' or the end of the text. Relative offsets count from the given cell. The row part
// must come before the column part: in "C3R2" only "C3" is taken as an end, and the caller then
// refuses the rest.
Result<R1C1End> parse_r1c1_end(std::string_view text, std::size_t& position, CellReferenceIndex cell) {
  auto letter = [&](char c) {
    // Accepts the upper-case letter and its lower-case form, so "r1c1" reads like "R1C1". The
    // length test comes first because position may already be at the end of the text, as after the
    // "R2" of a whole row.
    return position < text.size() && (text[position] == c || text[position] == c + ('a' - 'A'));
  };
  if (position >= text.size()) return fail("Invalid reference. Expected 'R' or 'C'.");
  R1C1End end;
  if (letter('C')) {
    ++position;
    Result<std::int32_t> column = utils::parse_r1c1_offset(text, position, cell.column, kNoWrap);
    if (!column) return column.error();
    end.kind = R1C1End::Kind::Column;
    end.column = *column;
  } else if (letter('R')) {
    ++position;
    Result<std::int32_t> row = utils::parse_r1c1_offset(text, position, cell.row, kNoWrap);
    if (!row) return row.error();
    end.row = *row;
    // Only a 'C' directly after the row part makes this a cell. Anything else, including ':' or
    // the end of the text, leaves a whole row.
    if (letter('C')) {
      ++position;
      Result<std::int32_t> column = utils::parse_r1c1_offset(text, position, cell.column, kNoWrap);
      if (!column) return column.error();
      end.kind = R1C1End::Kind::Cell;
      end.column = *column;
    } else {
      end.kind = R1C1End::Kind::Row;
    }
  } else {
    return fail("Invalid reference. Expected 'R' or 'C'.");
  }
  // The coordinate that the kind does not use is still 0 and must not be tested, or each whole-row
  // and whole-column reference would be refused as outside the sheet.
  const bool row_ok = end.kind == R1C1End::Kind::Column || is_valid_row(end.row);
  const bool column_ok = end.kind == R1C1End::Kind::Row || is_valid_column(end.column);
  if (!row_ok || !column_ok) return fail("Invalid reference. It is outside of the sheet.");
  return end;
}

// Works in three steps: an optional sheet name up to '!', one end, and an optional ':' with a
// second end. All of the text must be used up. The result is a range with ordered corners, on the
// calling cell's sheet when no name is given.
CalcValue indirect_r1c1(Model& model, const std::string& text, CellReferenceIndex cell) {
  std::uint32_t sheet = cell.sheet;
  std::size_t position = 0;
  // A quoted name is read character by character, because it may itself contain '!' or a doubled
  // quote. Searching for the first '!' would cut such a name short.
  if (!text.empty() && text.front() == '\'') {
    std::string name;
    std::size_t i = 1;
    bool closed = false;
    while (i < text.size()) {
      if (text[i] == '\'') {
        // Two quotes in a row stand for one quote inside the name, while a lone quote closes it.
        // So 'It''s'!R1C1 names the sheet It's.
        if (i + 1 < text.size() && text[i + 1] == '\'') {
          name += '\'';
          i += 2;
          continue;
        }
        closed = true;
        ++i;
        break;
      }
      name += text[i++];
    }
    if (!closed) return indirect_error("Invalid reference. The name of the sheet is not closed.", cell);
    // After the closing quote i is at the next character, which must be the '!'. The reference
    // proper starts one further on.
    if (i >= text.size() || text[i] != '!') return indirect_error("Invalid reference. Expected '!' after the sheet name.", cell);
    std::optional<std::uint32_t> found = sheet_index(model, name);
    if (!found) return indirect_error(missing_sheet_message(name), cell);
    sheet = *found;
    position = i + 1;
  } else if (const std::size_t bang = text.find('!'); bang != std::string::npos) {
    const std::string name = text.substr(0, bang);
    std::optional<std::uint32_t> found = sheet_index(model, name);
    if (!found) return indirect_error(missing_sheet_message(name), cell);
    sheet = *found;
    position = bang + 1;
  }
  Result<R1C1End> first = parse_r1c1_end(text, position, cell);
  if (!first) return indirect_error(first.error().message, cell);
  // With no ':' the second end is a copy of the first, so "R2C3" becomes a one-cell range and "R2"
  // the whole of row 2.
  R1C1End second = *first;
  if (position < text.size() && text[position] == ':') {
    ++position;
    Result<R1C1End> end = parse_r1c1_end(text, position, cell);
    if (!end) return indirect_error(end.error().message, cell);
    second = *end;
  }
  // Rejects leftovers such as a third end or trailing spaces, which would otherwise be silently
  // ignored.
  if (position != text.size()) return indirect_error("Invalid reference. Expected end of reference.", cell);
  // "R1C1:R2" mixes a cell and a whole row and has no single rectangle here, so it is refused.
  // After this test the first end's kind speaks for both.
  if (first->kind != second.kind)
    return indirect_error("Invalid reference. The two ends of the range are of different kind.", cell);
  std::int32_t r1 = first->row, r2 = second.row, c1 = first->column, c2 = second.column;
  // Whole columns get the full run of rows and whole rows the full run of columns, in place of the
  // zeros the ends carry. "R4:R2" becomes rows 2 to 4 over columns 1 to kMaxColumn.
  if (first->kind == R1C1End::Kind::Column) {
    r1 = 1;
    r2 = kMaxRow;
  } else if (first->kind == R1C1End::Kind::Row) {
    c1 = 1;
    c2 = kMaxColumn;
  }
  return CalcValue::range({sheet, std::min(c1, c2), std::min(r1, r2)}, {sheet, std::max(c1, c2), std::max(r1, r2)});
}

}  // namespace

CalcValue fn_rows(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return rows_or_columns(model, args, cell, true);
}

CalcValue fn_columns(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return rows_or_columns(model, args, cell, false);
}

CalcValue fn_row(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return row_or_column(model, args, cell, true);
}

CalcValue fn_column(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return row_or_column(model, args, cell, false);
}

// Any result other than an error counts as one area. The error is returned as it is, so the reason
// the argument failed is kept.
CalcValue fn_areas(Model& model, const NodeList& args, CellReferenceIndex cell) {
  CalcValue value = evaluate_reference(model, args[0], cell);
  if (value.is<CalcValue::Error>()) return value;
  return CalcValue::number(1);
}

// A single index returns the chosen argument through evaluate_reference, so a chosen range can
// stay a range for the caller. An array of indexes gives an array of the same shape, with one
// value for each index. Only chosen arguments are evaluated.
CalcValue fn_choose(Model& model, const NodeList& args, CellReferenceIndex cell) {
  CalcValue index = numbers_of(model, args[0], cell);
  if (index.is<CalcValue::Error>()) return index;
  const auto choices = static_cast<double>(args.size() - 1);
  if (const auto* n = index.get_if<CalcValue::Number>()) {
    // Fractions are cut off, so 2.9 picks the second choice. The choices start at args[1], which
    // lets the index be used as the position directly. The negated test also refuses NaN, which
    // would pass a plain "less than 1 or greater than choices".
    const double i = std::trunc(n->value);
    if (!(i >= 1 && i <= choices)) return CalcValue::error(ErrorKind::VALUE, "Invalid index", cell);
    return evaluate_reference(model, args[static_cast<std::size_t>(i)], cell);
  }
  // Errors and numbers have been dealt with, so an array is what is expected here; std::get throws
  // for any other kind. The rows are taken over and overwritten in place.
  ArrayRows rows = std::move(std::get<CalcValue::Array>(index.data).rows);
  for (auto& row : rows) {
    for (ArrayElement& element : row) {
      // An error among the indexes stays where it is and does not affect its neighbours.
      if (element.is_error()) continue;
      std::optional<double> pick;
      if (element.is_number()) pick = std::get<double>(element.data);
      else if (element.is_boolean()) pick = std::get<bool>(element.data) ? 1 : 0;
      else if (element.is_empty()) pick = 0;
      else if (Arg<double> read = value_to_number(model, CalcValue::string(std::get<std::string>(element.data)), cell)) pick = *read;
      // Text that cannot be read as a number leaves pick unset and becomes 0, as do blanks and
      // FALSE. All of these then fail the range test and give #VALUE! in their own place, while
      // TRUE picks the first choice.
      const double i = pick ? std::trunc(*pick) : 0;
      if (!(i >= 1 && i <= choices)) {
        element = ArrayElement::error(ErrorKind::VALUE);
        continue;
      }
      // An element has room for one value only, so a chosen range or array is reduced, in the end
      // to its top-left value. The choice is evaluated anew for each element, even when two
      // indexes are equal.
      CalcValue chosen = value_to_scalar(model, evaluate_reference(model, args[static_cast<std::size_t>(i)], cell), cell);
      if (const auto* array = chosen.get_if<CalcValue::Array>())
        chosen = array->rows.empty() || array->rows.front().empty()
                     ? CalcValue::error(ErrorKind::CALC, "Empty array", cell)
                     : CalcValue::from_array_element(array->rows.front().front(), cell);
      element = value_to_array_element(chosen);
    }
  }
  return CalcValue::array(std::move(rows));
}

namespace {

// The sheet text of ADDRESS as a reference writes it: a workbook in brackets before a sheet name
// that needs no quotes is written bare ("[Book1]Sheet1"), as the files' cached texts show.
std::string reference_address_sheet_prefix(const std::string& sheet) {
  const std::size_t close = sheet.find(']');
  // The last condition asks for at least one character after the bracket, so a text ending in ']'
  // is not split into workbook and sheet.
  if (!sheet.empty() && sheet.front() == '[' && close != std::string::npos && close + 1 < sheet.size()) {
    const std::string_view name = std::string_view(sheet).substr(close + 1);
    const std::string_view book = std::string_view(sheet).substr(1, close - 1);
    // Both halves must do without quotes for the bare form. If either needs them, the whole text
    // is quoted as one by the fallback below.
    if (quote_sheet_name_if_needed(book) == book && quote_sheet_name_if_needed(name) == name) return sheet;
  }
  return quote_sheet_name_if_needed(sheet);
}

}  // namespace

CalcValue fn_address(Model& model, const NodeList& args, CellReferenceIndex cell) {
  Arg<double> row = number_argument(model, args[0], cell);
  if (!row) return row.error();
  Arg<double> column = number_argument(model, args[1], cell);
  if (!column) return column.error();
  // The numbers stay doubles until the grid limits have been checked, so a huge argument is
  // compared rather than converted to an integer it does not fit.
  const double r = std::trunc(*row), c = std::trunc(*column);
  if (!(r >= 1)) return CalcValue::error(ErrorKind::VALUE, "row_num must be >= 1", cell);
  if (!(c >= 1)) return CalcValue::error(ErrorKind::VALUE, "col_num must be >= 1", cell);
  double abs_num = 1;
  if (args.size() >= 3 && args[2].kind() != NodeKind::EmptyArgument) {
    Arg<double> a = number_argument(model, args[2], cell);
    if (!a) return a.error();
    abs_num = std::trunc(*a);
  }
  if (abs_num < 1 || abs_num > 4) return CalcValue::error(ErrorKind::VALUE, "abs_num must be 1, 2, 3, or 4", cell);
  bool a1 = true;
  if (args.size() >= 4 && args[3].kind() != NodeKind::EmptyArgument) {
    Arg<bool> flag = boolean_argument(model, args[3], cell);
    if (!flag) return flag.error();
    a1 = *flag;
  }
  std::string prefix;
  if (args.size() == 5) {
    Arg<std::string> sheet = string_argument(model, args[4], cell);
    if (!sheet) return sheet.error();
    prefix = reference_address_sheet_prefix(*sheet) + "!";
  }
  // A reference outside the grid is refused rather than written.
  if (r > kMaxRow) return CalcValue::error(ErrorKind::VALUE, "row_num out of range", cell);
  // These upper limits come after all arguments have been read, so an error in abs_num, the style
  // flag or the sheet is reported before a row or column beyond the grid.
  if (c > kMaxColumn) return CalcValue::error(ErrorKind::VALUE, "col_num out of range", cell);
  const auto row_number = std::to_string(static_cast<std::int32_t>(r));
  const auto column_number = static_cast<std::int32_t>(c);
  const int mode = static_cast<int>(abs_num);
  if (a1) {
    // The result is dereferenced without a test, which relies on the column having been checked
    // against 1 and kMaxColumn above.
    const std::string letters = *column_number_to_letters(column_number);
    // Mode 1 fixes both parts, 2 only the row, 3 only the column and 4 neither. For row 2 and
    // column 3, mode 2 gives "C$2" here and "R2C[3]" in the other style.
    const bool absolute_row = mode == 1 || mode == 2;
    const bool absolute_column = mode == 1 || mode == 3;
    return CalcValue::string(prefix + (absolute_column ? "$" : "") + letters + (absolute_row ? "$" : "") + row_number);
  }
  // In this style brackets mark the relative part. The number inside is the argument itself, not a
  // distance from the calling cell.
  const std::string row_part = (mode <= 2) ? "R" + row_number : "R[" + row_number + "]";
  // Appended rather than "C" + text: GCC 12 warns falsely on that form.
  const bool absolute_column = mode == 1 || mode == 3;
  std::string column_part = absolute_column ? "C" : "C[";
  column_part += std::to_string(column_number);
  if (!absolute_column) column_part += ']';
  return CalcValue::string(prefix + row_part + column_part);
}

// Moves the top-left corner of the reference and spans the result from there. OFFSET(B2,1,2,3,1)
// starts at row 3 and column 4 with extents 2 and 0, giving D3:D5. The cells are not read here,
// only their coordinates are returned, on the sheet of the reference.
CalcValue fn_offset(Model& model, const NodeList& args, CellReferenceIndex cell) {
  auto corners = reference_argument(model, args[0], cell);
  if (!corners) return corners.error();
  const CellReferenceIndex left = corners->first;
  const CellReferenceIndex right = corners->second;
  double moves[2];
  for (std::size_t k = 0; k < 2; ++k) {
    Arg<double> n = number_argument(model, args[k + 1], cell);
    if (!n) return n.error();
    moves[k] = std::trunc(*n);
  }
  // Extents minus one: the reference's own when absent.
  double extents[2] = {static_cast<double>(std::abs(right.row - left.row)),
                       static_cast<double>(std::abs(right.column - left.column))};
  for (std::size_t k = 0; k < 2; ++k) {
    const std::size_t i = k + 3;
    if (i >= args.size() || args[i].kind() == NodeKind::EmptyArgument) continue;
    Arg<double> n = number_argument(model, args[i], cell);
    if (!n) return n.error();
    const double h = *n;
    // Sizes between 0 and 1 are rounded up and larger ones down: 0.5 becomes one line (extent 0)
    // and 2.7 two lines (extent 1). A size of 0 gives extent -1, and so does -0.5, because it
    // rounds up to zero.
    extents[k] = (h < 1 ? std::ceil(h) : std::floor(h)) - 1;
  }
  for (double e : extents) {
    // Extent -1 means a height or width of zero and gives #REF!, while anything lower was a
    // negative size and gives #VALUE!. Height is tested first, so it decides the error when both
    // are bad.
    if (e == -1) return invalid_reference(cell);
    if (e < -1) return CalcValue::error(ErrorKind::VALUE, "width and height cannot be negative", cell);
  }
  const double first_row = std::min(left.row, right.row) + moves[0];
  const double first_column = std::min(left.column, right.column) + moves[1];
  const double last_row = first_row + extents[0];
  const double last_column = first_column + extents[1];
  // The sums are done in doubles, so large moves cannot overflow before this test. Being negated,
  // it also refuses NaN. The casts below depend on it.
  if (!(first_row >= 1 && last_row <= kMaxRow && first_column >= 1 && last_column <= kMaxColumn))
    return invalid_reference(cell);
  return CalcValue::range({left.sheet, static_cast<std::int32_t>(first_column), static_cast<std::int32_t>(first_row)},
                          {left.sheet, static_cast<std::int32_t>(last_column), static_cast<std::int32_t>(last_row)});
}

CalcValue fn_indirect(Model& model, const NodeList& args, CellReferenceIndex cell) {
  Arg<std::string> text = string_argument(model, args[0], cell);
  if (!text) return text.error();
  bool a1 = true;
  if (args.size() == 2) {
    Arg<bool> flag = boolean_argument(model, args[1], cell);
    if (!flag) return flag.error();
    a1 = *flag;
  }
  return a1 ? indirect_a1(model, *text, cell) : indirect_r1c1(model, *text, cell);
}

// Returns what the cell shows and, as a side effect, records the link for that cell. The shown
// value is the link text unless a second argument is given.
CalcValue fn_hyperlink(Model& model, const NodeList& args, CellReferenceIndex cell) {
  Arg<std::string> link = string_argument(model, args[0], cell);
  if (!link) return link.error();
  CalcValue display = CalcValue::string(*link);
  if (args.size() == 2) {
    display = evaluate(model, args[1], cell);
    // Only ranges and arrays are turned into text. Other values keep their type, so a number as
    // the friendly name is still a number in the cell.
    if (display.is<Range>() || display.is<CalcValue::Array>()) {
      Arg<std::string> text = value_to_text(model, std::move(display), cell);
      if (!text) return text.error();
      display = CalcValue::string(std::move(*text));
    }
  }
  // This return stands before the recording on purpose of order: a cell that shows an error gets
  // no link from this evaluation.
  if (display.is<CalcValue::Error>()) return display;
  // A leading '#' marks a place inside the workbook. It is removed and passed as a flag instead,
  // so "#Sheet1!A1" is recorded as "Sheet1!A1".
  const bool in_workbook = !link->empty() && link->front() == '#';
  record_formula_hyperlink(model, cell, in_workbook ? link->substr(1) : *link, in_workbook);
  return display;
}

}  // namespace vantrel::functions
