#include "expressions/parser/stringify.h"

#include "expressions/lexer/ranges.h"
#include "expressions/parser/table_references.h"
#include "expressions/text.h"
#include "language/language.h"
#include "locale/locale.h"
#include "common/number_text.h"
#include "common/utf8.h"

namespace vantrel {
namespace {

using K = NodeKind;

// Binding level of the two-operand kinds (comparison lowest); 0 for every other kind.
int binary_level(const FormulaNode& n) {
  switch (n.kind()) {
    case K::Compare: return 1;
    case K::Concatenate: return 2;
    case K::Sum: return 3;
    case K::Product: return 4;
    case K::Power: return 5;
    default: return 0;
  }
}

// Kinds that read back as one operand wherever an operand stands.
bool is_primary(const FormulaNode& n) {
  switch (n.kind()) {
    case K::Number: return !(n.as<node::Number>().value < 0);
    case K::Boolean: case K::String: case K::Reference: case K::Range: case K::MissingSheetReference:
    case K::MissingSheetRange: case K::Function: case K::LambdaDefinition: case K::ExpressionCall:
    case K::UnknownFunction: case K::Array: case K::DefinedName: case K::TableName: case K::Variable:
    case K::Error: case K::ParseError: case K::EmptyArgument: case K::StructuredReference: case K::Union:
    case K::SheetSpan:
      return true;
    default:
      return false;
  }
}

// A range's text from its corners' texts. A range with a corner outside the sheet is no range
// at all: it prints as one error, so that it still reads back as one operand.
void stringify_range_text(const std::string& first, const std::string& second, std::string& out) {
  if (first == "#REF!" || second == "#REF!") {
    out += "#REF!";
    return;
  }
  out += first;
  out += ':';
  out += second;
}

bool is_unary(const FormulaNode& n, UnaryOperator op) {
  auto* u = n.get_if<node::Unary>();
  return u && u->kind == op;
}

// Kinds that read back as one operand of ":" or of an intersection without brackets.
bool is_reference_operand(const FormulaNode& n) {
  return is_primary(n) || n.is<node::ImplicitIntersection>() || n.is<node::SpillReference>() ||
         n.is<node::RangeOperator>();
}

// A character that can end a name, so that a "(" after it would make a call.
bool is_name_character(char ch) {
  return ch == '_' || ch == '.' || ch == '\\' || (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') ||
         (ch >= 'a' && ch <= 'z') || static_cast<unsigned char>(ch) >= 0x80;
}

// A name the lexer would take for a column when a ":" follows it (x:B2 reads as columns).
bool is_column_like_name(const FormulaNode& n) {
  if (auto* v = n.get_if<node::Variable>()) return is_column_name(v->name);
  if (auto* t = n.get_if<node::TableName>()) return is_column_name(t->name);
  if (auto* d = n.get_if<node::DefinedName>()) return is_column_name(d->name);
  return false;
}

// A name written bare: before ":" and a sheet-qualified operand it would read as the first sheet
// of a run of sheets (Start:Sheet2!A1).
bool is_bare_name(const FormulaNode& n) {
  if (n.is<node::Variable>() || n.is<node::TableName>()) return true;
  if (auto* d = n.get_if<node::DefinedName>()) return !d->qualifier;
  if (auto* s = n.get_if<node::StructuredReference>()) return s->brackets.empty();
  return false;
}

bool ends_with_cell_reference(const FormulaNode& n) {
  if (n.is<node::Reference>() || n.is<node::MissingSheetReference>()) return true;
  if (auto* span = n.get_if<node::SheetSpan>()) return span->area->is<node::Reference>();
  if (auto* ii = n.get_if<node::ImplicitIntersection>()) return is_primary(*ii->child) && ends_with_cell_reference(*ii->child);
  return false;
}

// True when the text starts the way a cell reference of the notation does ($A$1, ab12 in A1;
// R1C1, R[1]C1 in R1C1), so that written after "A1:" the lexer would join the two into one range.
bool starts_like_cell_reference(std::string_view s, bool a1) {
  if (!a1) return s.size() >= 2 && s[0] == 'R' && (s[1] == '[' || (s[1] >= '0' && s[1] <= '9'));
  std::size_t i = 0;
  if (i < s.size() && s[i] == '$') ++i;
  const std::size_t letters = i;
  while (i < s.size() && ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z'))) ++i;
  if (i == letters) return false;
  if (i < s.size() && s[i] == '$') ++i;
  return i < s.size() && s[i] >= '0' && s[i] <= '9';
}

// A primary that a bracket after it, white space between or not, would make a call of: a bare
// name, TRUE, FALSE or a LAMBDA.
bool calls_a_following_bracket(const FormulaNode& n) {
  return is_bare_name(n) || n.is<node::Boolean>() || n.is<node::LambdaDefinition>();
}

class Printer {
 public:
  Printer(const FormulaCellContext* context, const ReferenceShift& shift, const Locale& locale,
          const Language& language)
      : context_(context), shift_(shift), language_(language) {
    const bool point = locale.decimal_separator == ".";
    decimal_ = locale.decimal_separator.empty() ? std::string(1, '.') : locale.decimal_separator;
    argument_.assign(1, point ? ',' : ';');
    row_.assign(1, point ? ';' : '\\');
  }

  void write_call(std::string_view name, const NodeList& args, std::string& out) {
    out += name;
    write_args(args, out);
  }

  void write(const FormulaNode& n, std::string& out) {
    std::visit([&](const auto& v) { write_kind(v, out); }, n.data);
  }

  // Prints a pattern instead (FormulaTextPattern): each reference or range with a relative
  // part goes to `slots` with its place in the text instead of its text.
  void collect_slots(std::vector<FormulaTextPattern::Slot>* slots) { slots_ = slots; }
  // Whether the text depends on the cell in a way a pattern does not hold.
  bool pattern_refused() const { return pattern_refused_; }

 private:
  static bool relative(const ReferenceCorner& c) { return !c.absolute_row || !c.absolute_column; }

  void add_slot(std::size_t at, const std::optional<std::string>& sheet_name, const ReferenceCorner& first,
                const ReferenceCorner* second, bool whole_column, bool whole_row) {
    FormulaTextPattern::Slot slot;
    slot.at = at;
    slot.sheet_name = sheet_name;
    slot.first = first;
    slot.first.sheet_name = nullptr;
    if (second) {
      slot.range = true;
      slot.second = *second;
      slot.second.sheet_name = nullptr;
    }
    slot.whole_column = whole_column;
    slot.whole_row = whole_row;
    slots_->push_back(std::move(slot));
  }

  void write_paren(const FormulaNode& n, bool parens, std::string& out) {
    if (parens) out += '(';
    write(n, out);
    if (parens) out += ')';
  }

  // Brackets only where the parser would otherwise build another tree: a child that binds
  // more loosely than its parent, or as loosely on the right (every level reads left to right).
  void write_binary(const FormulaNode& left, const FormulaNode& right, int level, std::string_view op,
                    std::string& out) {
    const int l = binary_level(left), r = binary_level(right);
    const bool left_parens = l != 0 && l < level;
    const bool right_parens = r != 0 && r <= level;
    write_paren(left, left_parens, out);
    out += op;
    write_paren(right, right_parens, out);
  }

  void write_number(double value, std::string& out) {
    std::string s = formula_number_text(value);
    if (decimal_ != ".") {
      std::size_t dot = s.find('.');
      if (dot != std::string::npos) s.replace(dot, 1, decimal_);
    }
    out += s;
  }

  void write_string(const std::string& value, std::string& out) {
    out += '"';
    for (char ch : value) {
      if (ch == '"') out += '"';
      out += ch;
    }
    out += '"';
  }

  void write_args(const NodeList& args, std::string& out) {
    out += '(';
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i) out += argument_;
      write(args[i], out);
    }
    out += ')';
  }

  void write_element(const ArrayElement& e, std::string& out) {
    switch (e.data.index()) {
      case 0: out += std::get<0>(e.data) ? language_.true_word : language_.false_word; break;
      case 1: write_number(std::get<1>(e.data), out); break;
      case 2: write_string(std::get<2>(e.data), out); break;
      case 3: out += english_error_text(std::get<3>(e.data)); break;
      default: out += '0'; break;
    }
  }

  void write_kind(const node::Boolean& v, std::string& out) { out += v.value ? language_.true_word : language_.false_word; }
  void write_kind(const node::Number& v, std::string& out) { write_number(v.value, out); }
  void write_kind(const node::String& v, std::string& out) { write_string(v.value, out); }
  void write_kind(const node::Reference& v, std::string& out) {
    ReferenceCorner c{&v.sheet_name, v.sheet_index, v.row, v.column, v.absolute_row, v.absolute_column};
    if (slots_ && relative(c)) return add_slot(out.size(), v.sheet_name, c, nullptr, false, false);
    out += reference_to_text(c, context_, shift_, false, false);
  }
  void write_kind(const node::MissingSheetReference& v, std::string& out) {
    if (slots_) pattern_refused_ = true;
    ReferenceCorner c{&v.sheet_name, 0, v.row, v.column, v.absolute_row, v.absolute_column};
    out += reference_to_text(c, context_, ReferenceShift::none(), false, false);
  }
  template <typename R>
  void write_range(const R& v, std::uint32_t sheet_index, const ReferenceShift& shift, std::string& out) {
    ReferenceCorner c1{&v.sheet_name, sheet_index, v.row1, v.column1, v.absolute_row1, v.absolute_column1};
    static const std::optional<std::string> no_sheet;
    ReferenceCorner c2{&no_sheet, sheet_index, v.row2, v.column2, v.absolute_row2, v.absolute_column2};
    const bool whole_column = v.row1 == 1 && v.row2 == kMaxRows && v.absolute_row1 && v.absolute_row2;
    const bool whole_row = v.column1 == 1 && v.column2 == kMaxColumns && v.absolute_column1 && v.absolute_column2;
    if (context_ && shift.kind != ReferenceShift::Kind::NoShift) {
      // The rectangle moves as one: a band deleted inside it shrinks it.
      ReferenceShift::Rect rect{v.row1 + (v.absolute_row1 ? 0 : context_->row),
                                v.column1 + (v.absolute_column1 ? 0 : context_->column),
                                v.row2 + (v.absolute_row2 ? 0 : context_->row),
                                v.column2 + (v.absolute_column2 ? 0 : context_->column)};
      auto moved = shift.apply_to_range(sheet_index, rect, whole_column, whole_row);
      if (!moved) {
        out += "#REF!";
        return;
      }
      c1.row = moved->row1 - (v.absolute_row1 ? 0 : context_->row);
      c1.column = moved->column1 - (v.absolute_column1 ? 0 : context_->column);
      c2.row = moved->row2 - (v.absolute_row2 ? 0 : context_->row);
      c2.column = moved->column2 - (v.absolute_column2 ? 0 : context_->column);
    }
    const bool whole_column_text = context_ && whole_column;
    const bool whole_row_text = context_ && whole_row && !whole_column;
    if (slots_ && (relative(c1) || relative(c2))) {
      // A pattern is printed without a shift: the corners are the tree's own.
      if (shift.kind != ReferenceShift::Kind::NoShift) pattern_refused_ = true;
      return add_slot(out.size(), v.sheet_name, c1, &c2, whole_column_text, whole_row_text);
    }
    const std::string first = reference_to_text(c1, context_, ReferenceShift::none(), whole_column_text, whole_row_text);
    const std::string second = reference_to_text(c2, context_, ReferenceShift::none(), whole_column_text, whole_row_text);
    stringify_range_text(first, second, out);
  }
  void write_kind(const node::Range& v, std::string& out) { write_range(v, v.sheet_index, shift_, out); }
  void write_kind(const node::MissingSheetRange& v, std::string& out) {
    if (slots_) pattern_refused_ = true;
    write_range(v, 0, ReferenceShift::none(), out);
  }
  // The operators over references below read their operands' texts to place brackets, and a
  // run of sheets its area's: no pattern holds them.
  void write_kind(const node::RangeOperator& v, std::string& out) { write_range_operator(v, false, out); }
  void write_kind(const node::Intersection& v, std::string& out) { write_intersection(v, false, out); }

  // Writes an operand of the reference operators `closed`: a bracket written after it (an
  // intersection's next operand) cannot make a call of what it ends with. Only that last
  // operand is bracketed, so a long chain of them is no deeper than one of them.
  void write_closed(const FormulaNode& n, std::string& out) {
    if (const auto* i = n.get_if<node::Intersection>()) return write_intersection(*i, true, out);
    if (const auto* r = n.get_if<node::RangeOperator>()) return write_range_operator(*r, true, out);
    if (const auto* ii = n.get_if<node::ImplicitIntersection>(); ii && is_primary(*ii->child)) {
      out += '@';
      return write_closed(*ii->child, out);
    }
    write_paren(n, calls_a_following_bracket(n), out);
  }

  void write_range_operator(const node::RangeOperator& v, bool closed, std::string& out) {
    if (slots_) pattern_refused_ = true;
    const FormulaNode& left = *v.left;
    const FormulaNode& right = *v.right;
    const bool a1 = context_ != nullptr;
    std::string left_text, right_text;
    write(left, left_text);
    const bool right_parens = !is_primary(right);
    if (right_parens) write_paren(right, true, right_text);
    else if (closed) write_closed(right, right_text);
    else write(right, right_text);
    // In A1 a number or a column-like name directly before ":" reads as a whole-row or
    // whole-column range (in R1C1 they stay a number and a name), and in both a bare name before
    // ":" and a name on a sheet reads as the first sheet of a run of sheets.
    const FormulaNode* core = &left;
    if (auto* ii = left.get_if<node::ImplicitIntersection>()) core = &*ii->child;
    bool left_parens = !(is_primary(left) || left.is<node::ImplicitIntersection>() || left.is<node::SpillReference>()) ||
                       (a1 && (core->is<node::Number>() || is_column_like_name(*core))) ||
                       (is_bare_name(*core) && right_text.find('!') != std::string::npos);
    // A cell reference followed by ":" is read together with what follows when that reads as a
    // cell too (A1:B2 is one range), and with "$" or a sheet name in front it must be followed by
    // a cell: bracket it alone in those cases.
    const bool printed_as_error = left_text.size() >= 5 && left_text.compare(left_text.size() - 5, 5, "#REF!") == 0;
    if (!left_parens && !printed_as_error && ends_with_cell_reference(left) &&
        (left_text.find_first_of("$!") != std::string::npos || starts_like_cell_reference(right_text, a1)))
      left_parens = true;
    if (left_parens) out += '(';
    out += left_text;
    if (left_parens) out += ')';
    out += ':';
    out += right_text;
  }

  // One space between the operands, as written, and no brackets but those the parser needs:
  // around an operand that is not itself a reference operand (the chain reads left to right, so
  // a chain on the right is one too), and around a name, TRUE, FALSE or a LAMBDA that ends the
  // left side before a bracketed right operand, where the two would read as a call.
  void write_intersection(const node::Intersection& v, bool closed, std::string& out) {
    if (slots_) pattern_refused_ = true;
    const FormulaNode& left = *v.left;
    const FormulaNode& right = *v.right;
    std::string right_text;
    write(right, right_text);
    // The right operand must start the way an operand of the operator does: a value (a number,
    // a text, TRUE, an array) is bracketed.
    if (!is_reference_operand(right) || !starts_reference_operand(right_text)) {
      right_text = '(' + right_text + ')';
    } else if (closed) {
      right_text.clear();
      write_closed(right, right_text);
    }
    std::string left_text;
    const bool left_parens = !(is_reference_operand(left) || left.is<node::Intersection>());
    if (left_parens || right_text.front() != '(') write(left, left_text);
    else write_closed(left, left_text);
    if (left_parens || left_text.empty()) out += '(';
    out += left_text;
    if (left_parens || left_text.empty()) out += ')';
    out += ' ';
    out += right_text;
  }
  // True when the text begins with what the parser takes for the start of an intersection's
  // right operand: a reference or a name (not TRUE or FALSE), a quoted sheet name, "(", "@", an
  // error, or in A1 a whole-row range.
  bool starts_reference_operand(std::string_view text) const {
    if (text.empty()) return false;
    const char first = text.front();
    if (first == '$' || first == '\'' || first == '(' || first == '@' || first == '#') return true;
    if (first >= '0' && first <= '9') {
      if (!context_) return false;  // in R1C1 a number, never a range
      const std::size_t after = text.find_first_not_of("0123456789");
      return after != std::string_view::npos && text[after] == ':';
    }
    if (!is_name_character(first) || first == '.') return false;
    std::size_t end = 0;
    while (end < text.size() && is_name_character(text[end])) ++end;
    const std::string_view word = text.substr(0, end);
    if (end < text.size() && text[end] == '!') return true;
    return !text::equal_ignoring_case(word, language_.true_word) &&
           !text::equal_ignoring_case(word, language_.false_word);
  }

  void write_kind(const node::Concatenate& v, std::string& out) { write_binary(*v.left, *v.right, 2, "&", out); }
  void write_kind(const node::Sum& v, std::string& out) {
    write_binary(*v.left, *v.right, 3, v.kind == SumOperator::Add ? "+" : "-", out);
  }
  void write_kind(const node::Product& v, std::string& out) {
    write_binary(*v.left, *v.right, 4, v.kind == ProductOperator::Times ? "*" : "/", out);
  }
  void write_kind(const node::Power& v, std::string& out) { write_binary(*v.left, *v.right, 5, "^", out); }
  void write_kind(const node::Compare& v, std::string& out) {
    static const char* const ops[] = {"<", ">", "=", "<=", ">=", "<>"};
    write_binary(*v.left, *v.right, 1, ops[static_cast<int>(v.kind)], out);
  }
  void write_kind(const node::Function& v, std::string& out) {
    out += function_name(v.kind, language_);
    write_args(v.args, out);
  }
  void write_kind(const node::LambdaDefinition& v, std::string& out) {
    out += "LAMBDA(";
    for (const LambdaParameter& p : v.parameters) {
      if (p.optional) out += '[';
      out += p.name;
      if (p.optional) out += ']';
      out += argument_;
    }
    write(*v.body, out);
    out += ')';
  }
  // A name in lower case where that still reads whole as a name; else as written (the lower
  // case of a few letters is two characters, one a mark no name holds: "İ" is "i" and U+0307).
  static std::string lowered_name(const std::string& name) {
    std::string lowered = text::lower(name);
    const std::u32string points = text::to_code_points(lowered);
    if (points.size() != text::to_code_points(name).size()) return name;
    for (char32_t c : points)
      if (!(c == U'.' || c == U'_' || text::is_alphanumeric(c))) return name;
    return lowered;
  }
  void write_kind(const node::ExpressionCall& v, std::string& out) {
    if (auto* variable = v.callee->get_if<node::Variable>()) out += lowered_name(variable->name);
    else write(*v.callee, out);
    write_args(v.args, out);
  }
  void write_kind(const node::UnknownFunction& v, std::string& out) {
    // As written: a function this engine lacks (GETPIVOTDATA, an add-in's) is another
    // program's to read, under the name the workbook gave it.
    out += v.name;
    write_args(v.args, out);
  }
  void write_kind(const node::Array& v, std::string& out) {
    out += '{';
    for (std::size_t r = 0; r < v.rows.size(); ++r) {
      if (r) out += row_;
      for (std::size_t c = 0; c < v.rows[r].size(); ++c) {
        if (c) out += argument_;
        write_element(v.rows[r][c], out);
      }
    }
    out += '}';
  }
  void write_kind(const node::DefinedName& v, std::string& out) {
    if (v.qualifier) {
      out += v.qualifier->sheet_name.empty() ? std::string(2, '\'') : quote_sheet_name_if_needed(v.qualifier->sheet_name);
      out += '!';
    }
    out += v.name;
  }
  void write_kind(const node::TableName& v, std::string& out) { out += v.name; }
  void write_kind(const node::StructuredReference& v, std::string& out) {
    out += v.table;
    out += v.brackets;
  }
  void write_kind(const node::Variable& v, std::string& out) { out += v.name; }
  void write_kind(const node::Union& v, std::string& out) { write_args(v.areas, out); }
  void write_kind(const node::SheetSpan& v, std::string& out) {
    if (slots_) pattern_refused_ = true;
    // The area names no sheet of its own, and an edit on one sheet of the run moves none of it.
    const std::uint32_t sheet = v.first_index.value_or(0);
    std::string area;
    if (const auto* r = v.area->get_if<node::Reference>()) {
      ReferenceCorner c{&r->sheet_name, sheet, r->row, r->column, r->absolute_row, r->absolute_column};
      area = reference_to_text(c, context_, ReferenceShift::none(), false, false);
    } else if (const auto* range = v.area->get_if<node::Range>()) {
      write_range(*range, sheet, ReferenceShift::none(), area);
    } else {
      write(*v.area, area);
    }
    // An area outside the sheet prints as the bare error, as a one-sheet reference does: the
    // text reads back as the same error.
    if (area == "#REF!") {
      out += area;
      return;
    }
    // One pair of quotes around both names when either needs them: 'Jan 1:Mar'!A1.
    const bool quoted = quote_sheet_name_if_needed(v.first_sheet) != v.first_sheet ||
                        quote_sheet_name_if_needed(v.last_sheet) != v.last_sheet;
    std::string names = v.first_sheet + ":" + v.last_sheet;
    if (quoted) {
      out += '\'';
      for (char ch : names) {
        if (ch == '\'') out += '\'';
        out += ch;
      }
      out += '\'';
    } else {
      out += names;
    }
    out += '!';
    out += area;
  }

  void write_kind(const node::ImplicitIntersection& v, std::string& out) {
    out += '@';
    write_paren(*v.child, !is_primary(*v.child), out);
  }
  void write_kind(const node::SpillReference& v, std::string& out) {
    write_paren(*v.child, !is_primary(*v.child), out);
    out += '#';
  }
  void write_kind(const node::Unary& v, std::string& out) {
    const FormulaNode& child = *v.child;
    const bool unary_level = is_reference_operand(child) || child.is<node::Intersection>();
    if (v.kind == UnaryOperator::Minus) {
      out += '-';
      write_paren(child, !(unary_level || is_unary(child, UnaryOperator::Minus)), out);
    } else {
      write_paren(child, !(unary_level || child.is<node::Unary>()), out);
      out += '%';
    }
  }
  void write_kind(const node::Error& v, std::string& out) { out += english_error_text(v.kind); }
  void write_kind(const node::ParseError& v, std::string& out) { out += v.formula; }
  void write_kind(const node::EmptyArgument&, std::string&) {}

  const FormulaCellContext* context_;
  const ReferenceShift& shift_;
  const Language& language_;
  std::string decimal_;
  std::string argument_;
  std::string row_;
  std::vector<FormulaTextPattern::Slot>* slots_ = nullptr;
  bool pattern_refused_ = false;
};

}  // namespace

std::string formula_to_text(const FormulaNode& node, const FormulaCellContext* context, const ReferenceShift& shift,
                            const Locale& locale, const Language& language) {
  Printer printer(context, shift, locale, language);
  std::string out;
  printer.write(node, out);
  return out;
}

std::string call_to_text(std::string_view name, const NodeList& args, const FormulaCellContext* context,
                         const ReferenceShift& shift, const Locale& locale, const Language& language) {
  Printer printer(context, shift, locale, language);
  std::string out;
  printer.write_call(name, args, out);
  return out;
}

std::string formula_to_text_in_context(const FormulaNode& node, const FormulaCellContext& context,
                                       const Locale& locale, const Language& language) {
  return formula_to_text(node, &context, ReferenceShift::none(), locale, language);
}

std::optional<FormulaTextPattern> FormulaTextPattern::make(const FormulaNode& node, const Locale& locale,
                                                           const Language& language) {
  // Any cell will do: only the slots' texts depend on it.
  const FormulaCellContext cell{std::string(), 1, 1};
  const ReferenceShift none = ReferenceShift::none();
  FormulaTextPattern pattern;
  Printer printer(&cell, none, locale, language);
  printer.collect_slots(&pattern.slots_);
  printer.write(node, pattern.text_);
  if (printer.pattern_refused()) return std::nullopt;
  return pattern;
}

void FormulaTextPattern::append(std::int32_t row, std::int32_t column, std::string& out) const {
  const FormulaCellContext cell{std::string(), column, row};
  const ReferenceShift none = ReferenceShift::none();
  std::size_t from = 0;
  for (const Slot& slot : slots_) {
    out.append(text_, from, slot.at - from);
    from = slot.at;
    ReferenceCorner first = slot.first;
    first.sheet_name = &slot.sheet_name;
    if (!slot.range) {
      append_reference_text(first, &cell, none, slot.whole_column, slot.whole_row, out);
      continue;
    }
    std::string text = reference_to_text(first, &cell, none, slot.whole_column, slot.whole_row);
    static const std::optional<std::string> no_sheet;
    ReferenceCorner second = slot.second;
    second.sheet_name = &no_sheet;
    stringify_range_text(text, reference_to_text(second, &cell, none, slot.whole_column, slot.whole_row), out);
  }
  out.append(text_, from, std::string::npos);
}

void FormulaCellTexts::append(const FormulaNode& tree, const std::string& sheet_name, std::int32_t row,
                              std::int32_t column, std::string& out) {
  const auto plain = [&] {
    out += formula_to_text_in_context(tree, FormulaCellContext{sheet_name, column, row}, locale_, language_);
  };
  if (last_tree_ != &tree) {
    const auto [entry, first] = seen_.try_emplace(&tree);
    last_tree_ = &tree;
    last_ = &entry->second;
    if (first) return plain();
  }
  Seen& seen = *last_;
  if (!seen.repeated) {
    seen.repeated = true;
    seen.pattern = FormulaTextPattern::make(tree, locale_, language_);
  }
  if (seen.pattern) return seen.pattern->append(row, column, out);
  plain();
}

std::string formula_to_text_english(const FormulaNode& node) {
  return formula_to_text(node, nullptr, ReferenceShift::none(), locale::default_locale(), language::default_language());
}

std::string formula_to_text_english_in_context(const FormulaNode& node, const FormulaCellContext& context) {
  return formula_to_text(node, &context, ReferenceShift::none(), locale::default_locale(), language::default_language());
}

namespace actions {

std::string rewrite_formula_text(Parser& parser, std::string_view formula, const FormulaCellContext& context,
                                 const ReferenceShift& shift) {
  std::string_view body = utf8::trim(formula);
  const bool equals = !body.empty() && body.front() == '=';
  if (equals) body.remove_prefix(1);
  FormulaNode tree = parser.parse(body, context);
  if (shift.kind != ReferenceShift::Kind::NoShift && has_structured_reference(tree)) {
    if (const std::optional<std::uint32_t> sheet = parser.sheet_index(context.sheet_name))
      refresh_structured_references(tree, shift_tables(parser.tables(), parser.sheet_names(), shift),
                                    parser.sheet_names(), *sheet);
  }
  std::string out(equals ? 1 : 0, '=');
  out += formula_to_text(tree, &context, shift, locale::default_locale(), language::default_language());
  return out;
}

}  // namespace actions
}  // namespace vantrel
