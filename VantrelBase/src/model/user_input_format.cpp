// The number format a typed formula implies: taken from the cells it refers to, carried
// through arithmetic, or given by the function it calls.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "common/formula_format.h"
#include "formatter/format_code.h"
#include "locale/locale.h"
#include "base/function_facts.h"
#include "model/model.h"
#include "styles/number_format_ids.h"

namespace vantrel {

namespace {

using Format = std::optional<InferredFormat>;
using Number = InferredFormat::Number;
using Currency = InferredFormat::Currency;
using Percentage = InferredFormat::Percentage;
using Date = InferredFormat::Date;

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// matched again: turning "yy" into "yyyy" would otherwise never end. `from` must not be empty.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// What a cell's number format code says about the values it shows.
Format format_of_code(const std::string& code) {
  const ParsedFormat parsed = number_format::parse_format(code);
  if (parsed.sections.empty()) return std::nullopt;
  // Only the first section decides the kind, the decimals and the grouping; later sections, such
  // as one for negative numbers, are not examined for these.
  const FormatSection& section = parsed.sections.front();
  if (section.kind == FormatSection::Kind::Date) return InferredFormat{Date{code}};
  if (section.kind != FormatSection::Kind::Number) return std::nullopt;
  for (const FormatElement& element : section.elements)
    if (element.kind == FormatElement::Kind::TextPlaceholder) return std::nullopt;  // a text format
  // A negative placeholder count becomes 0 here, before the unsigned cast could turn it into a
  // huge number.
  const auto decimals = static_cast<std::uint32_t>(std::max(section.decimal_placeholders, 0));
  const bool grouping = section.thousands_separator != 0;
  // The order of these tests matters: a percent sign outranks a currency sign, and "$" outranks
  // "€". The currency signs are looked for in the whole code, so "$#,##0.00" gives a currency with
  // symbol "$", two decimals and grouping.
  if (section.percent_count > 0) return InferredFormat{Percentage{code, decimals, grouping}};
  if (code.find('$') != std::string::npos) return InferredFormat{Currency{code, "$", decimals, grouping}};
  if (code.find("€") != std::string::npos) return InferredFormat{Currency{code, "€", decimals, grouping}};
  return InferredFormat{Number{code, decimals, grouping}};
}

// A currency amount with two decimals in the given symbol.
InferredFormat two_decimal_currency(const std::string& symbol) {
  return InferredFormat{Currency{symbol + formula_format::kTwoDecimalAmount, symbol, formula_format::kTwoDecimals, true}};
}

// Valid only for a format that holds a `Currency`; `std::get` throws for the other kinds. The
// reference lives as long as `format` does.
const std::string& symbol_of(const InferredFormat& format) { return format.as<Currency>().symbol; }

// Reduces a format to the kind and decimals that the shared rules compare. No format stays no
// facts.
std::optional<formula_format::Facts> inferred_facts(const Format& format) {
  if (!format) return std::nullopt;
  // Indexed by the variant's position, so it must follow the order of alternatives in
  // `InferredFormat::data`: a `Percentage` has index 2 and finds `Kind::percentage`. Reordering
  // either one alone would mislabel formats without a compile error.
  static constexpr formula_format::Kind kKinds[] = {formula_format::Kind::number, formula_format::Kind::currency,
                                                    formula_format::Kind::percentage, formula_format::Kind::date};
  return formula_format::Facts{kKinds[format->data.index()], format->format_decimals()};
}

// The format an operator's result takes, as the shared rules choose it between its operands'.
Format inferred_choice(formula_format::Choice choice, const Format& l, const Format& r) {
  // `left` and `right` pass on an operand's format whole, code included. The currency choices keep
  // only the symbol and build a new two-decimal code. They dereference the operand, so `choice`
  // must have been computed from these same `l` and `r`.
  switch (choice) {
    case formula_format::Choice::none: return std::nullopt;
    case formula_format::Choice::left: return l;
    case formula_format::Choice::right: return r;
    case formula_format::Choice::left_currency: return two_decimal_currency(symbol_of(*l));
    case formula_format::Choice::right_currency: return two_decimal_currency(symbol_of(*r));
    case formula_format::Choice::percentage:
      return InferredFormat{Percentage{formula_format::kTwoDecimalPercentage, formula_format::kTwoDecimals, false}};
  }
  return std::nullopt;
}

// Walks a formula tree recursively without evaluating it: references give the format of their
// cell, operators combine those of their operands, and functions follow their table entry. It
// holds a reference to the model, so it must not outlive it.
class FormatInference {
 public:
  FormatInference(Model& model, CellReferenceIndex cell) : model_(model), cell_(cell) {}

  Format of(const FormulaNode& written) const {
    const FormulaNode& node = referenced_node(written);
    switch (node.kind()) {
      case NodeKind::Reference: {
        const auto& ref = node.as<node::Reference>();
        return of_cell(ref.sheet_index, place(ref.row, ref.absolute_row, cell_.row),
                       place(ref.column, ref.absolute_column, cell_.column));
      }
      // The first corner, `row1` and `column1`, stands for the whole range; the formats of its
      // other cells are not looked at.
      case NodeKind::Range: {
        const auto& range = node.as<node::Range>();
        return of_cell(range.sheet_index, place(range.row1, range.absolute_row1, cell_.row),
                       place(range.column1, range.absolute_column1, cell_.column));
      }
      case NodeKind::Unary:
        return of(*node.as<node::Unary>().child);
      case NodeKind::Sum: {
        const auto& sum = node.as<node::Sum>();
        const Format l = of(*sum.left);
        const Format r = of(*sum.right);
        // The rules see only facts, so their answer is a choice that is then mapped back to the
        // full formats `l` and `r`.
        return inferred_choice(formula_format::sum(inferred_facts(l), inferred_facts(r)), l, r);
      }
      case NodeKind::Product: {
        const auto& product = node.as<node::Product>();
        const Format l = of(*product.left);
        const Format r = of(*product.right);
        return inferred_choice(formula_format::product(inferred_facts(l), inferred_facts(r), product.kind == ProductOperator::Times),
                             l, r);
      }
      case NodeKind::Function:
        return of_function(node.as<node::Function>());
      // Any other node implies no format. As an operand it reaches the sum and product rules as
      // empty facts.
      default:
        return std::nullopt;
    }
  }

 private:
  // A relative value is an offset from the formula's cell: -2 seen from row 5 is row 3, while an
  // absolute 3 is row 3 from anywhere. The 64-bit sum cannot wrap, so a place off the sheet is
  // left for `of_cell` to reject.
  static std::int64_t place(std::int32_t value, bool absolute, std::int32_t origin) {
    return absolute ? value : static_cast<std::int64_t>(origin) + value;
  }

  Format of_cell(std::uint32_t sheet, std::int64_t row, std::int64_t column) const {
    // Comes first because the casts to 32 bits below need a position already known to be on the
    // sheet.
    if (sheet >= model_.worksheets.size() || !is_valid_row(row) || !is_valid_column(column)) return std::nullopt;
    const std::uint32_t style = model_.worksheet_at(sheet).style_index_at(static_cast<std::int32_t>(row),
                                                                          static_cast<std::int32_t>(column));
    const std::vector<CellFormat>& formats = model_.styles.cell_xfs;
    if (style >= formats.size()) return std::nullopt;
    const std::string code = number_format::format_code_of_id(formats[style].num_fmt_id, model_.styles.num_fmts);
    // Keyed by the code itself, so a cell that changes style simply meets another entry.
    auto known = model_.formats_by_code.find(code);
    // Each distinct code is parsed once. A code that implies no format is remembered too, and
    // entries do not go stale because `format_of_code` depends on the code alone.
    if (known == model_.formats_by_code.end()) known = model_.formats_by_code.emplace(code, format_of_code(code)).first;
    return known->second;
  }

  Format of_function(const node::Function& call) const {
    const Locale& locale = *model_.locale;
    switch (function_facts(call.kind).format) {
      case FunctionFormat::first_argument:
        // Recurses into the argument, so nested calls of this sort take the format of the
        // innermost first argument.
        return call.args.empty() ? std::nullopt : of(call.args.front());
      case FunctionFormat::date: {
        std::string code = locale::date_result_format(locale);
        // Widens a two-digit year, so "dd/mm/yy" becomes "dd/mm/yyyy". The test is needed because
        // each "yy" inside an existing "yyyy" would be doubled as well.
        if (code.find("yyyy") == std::string::npos) replace_all(code, "yy", "yyyy");
        // No-break and narrow no-break spaces become plain spaces.
        replace_all(code, "\u00A0", " ");
        replace_all(code, "\u202F", " ");
        return InferredFormat{Date{code}};
      }
      case FunctionFormat::date_and_time:
        return InferredFormat{Date{locale::date_time_result_format(locale)}};
      case FunctionFormat::currency:
        return InferredFormat{Currency{locale::typed_currency_format(locale), locale.currency_symbol, 2, true}};
      case FunctionFormat::percent:
        return InferredFormat{Percentage{"0%", 0, false}};
      case FunctionFormat::percent2:
        return InferredFormat{Percentage{"0.00%", 2, false}};
      case FunctionFormat::no_format:
        return std::nullopt;
    }
    return std::nullopt;
  }

  // Not const, because `of_cell` adds parsed codes to the model's `formats_by_code` even though
  // the methods here are const.
  Model& model_;
  CellReferenceIndex cell_;
};

}  // namespace

// `cell` is where the formula stands, and the same tree can give different formats from different
// cells, since its relative references are placed from there.
std::optional<InferredFormat> Model::infer_formula_format(const FormulaNode& tree, CellReferenceIndex cell) {
  return FormatInference(*this, cell).of(tree);
}

}  // namespace vantrel
