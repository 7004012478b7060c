/*
 * Works out a number format for a formula by walking its parsed expression from the leaves up.
 * References yield the format of the cell they point at, operators combine their two sides through
 * the rules in formula_format, and functions take theirs from the shared function table; a part
 * that implies nothing travels up as an empty optional. Each result pairs the facts the rules
 * compare with the format and code a cell would take. Referenced cells contribute their style and
 * not their formula, so circular references cannot make the walk loop.
 */
#include "editing/ImpliedFormulaFormat.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "calculation/FormulaParser.h"
#include "common/formula_format.h"
#include "formatting/CustomNumberFormat.h"
#include "formatting/FormatSections.h"
#include "model/Address.h"
#include "model/UnicodeText.h"

namespace tarnell {

namespace {

// A format as the rules weigh it, with what a cell takes from it.
struct ImpliedFormulaFacts {
  formula_format::Facts facts;
  std::string symbol;  // a currency's
  ImpliedNumberFormat shown;
};

using MaybeImpliedFormat = std::optional<ImpliedFormulaFacts>;

ImpliedFormulaFacts impliedKindFormat(formula_format::Kind kind, std::uint32_t decimals, std::string code,
                                std::string symbol = {}) {
  // Indexed by the numeric value of the kind, so the order here has to match the enumerators of
  // formula_format::Kind; a kind added or moved there needs the same change here.
  static constexpr const char* kFormats[] = {"number", "currency", "percent", "date"};
  return ImpliedFormulaFacts{{kind, decimals}, std::move(symbol),
                       ImpliedNumberFormat{kFormats[static_cast<int>(kind)], std::move(code)}};
}

ImpliedFormulaFacts impliedTwoDecimalCurrency(const std::string& symbol) {
  // The symbol goes in twice: as the prefix of the code the cell shows, and on its own so that an
  // enclosing operator can build a currency from this result again.
  return impliedKindFormat(formula_format::Kind::currency, formula_format::kTwoDecimals,
                           symbol + formula_format::kTwoDecimalAmount, symbol);
}

// What a cell's style says of the values it shows, read as the engine reads a cell's code: its
// first section a date (or time), or a number that is a percentage, a currency in "$" or "€", or
// a plain number with its decimals; General and text show none. A style of the style controls'
// presets, without a code, reads as the code it is shown and saved with.
MaybeImpliedFormat impliedStyleFormat(const CellStyle& style) {
  using formula_format::Kind;
  // The style's own format and code travel on unchanged, so a formula that takes this format looks
  // like the cell it refers to; the facts beside them serve the comparison.
  const ImpliedNumberFormat shown{style.format, style.numberCode};
  if (!style.numberCode) {
    // Without a code there are no decimals to count, so each preset states its own: two for number
    // and currency, one for percent, none for date.
    if (style.format == "number") return ImpliedFormulaFacts{{Kind::number, 2}, {}, shown};
    if (style.format == "currency") return ImpliedFormulaFacts{{Kind::currency, 2}, "$", shown};
    if (style.format == "percent") return ImpliedFormulaFacts{{Kind::percentage, 1}, {}, shown};
    if (style.format == "date") return ImpliedFormulaFacts{{Kind::date, 0}, {}, shown};
    return std::nullopt;
  }
  const std::string& code = *style.numberCode;
  const std::string first = splitFormatSections(code).front();
  if (first.empty() || format_code::holdsTextPlaceholder(first)) return std::nullopt;
  const format_code::CompiledSection section = format_code::compileSection(first, false);
  // Dates are settled before the digit test below, which a code such as "yyyy-mm-dd", having no
  // digit placeholders, would not get past.
  if (section.isDate) return ImpliedFormulaFacts{{Kind::date, 0}, {}, shown};
  if (section.general || !section.hasDigits()) return std::nullopt;
  const auto decimals = static_cast<std::uint32_t>(section.count(format_code::Part::decimals));
  // Percent is tested before the currency signs, so a code holding both counts as a percentage.
  // "0.00%" gives a percentage with 2 decimals.
  if (section.percent > 0) return ImpliedFormulaFacts{{Kind::percentage, decimals}, {}, shown};
  if (code.find('$') != std::string::npos) return ImpliedFormulaFacts{{Kind::currency, decimals}, "$", shown};
  if (code.find("\u20AC") != std::string::npos) return ImpliedFormulaFacts{{Kind::currency, decimals}, "\u20AC", shown};
  return ImpliedFormulaFacts{{Kind::number, decimals}, {}, shown};
}

// Turns the verdict of the rules into a format: a chosen side is passed on whole, with its own
// code, while the currency and percentage cases build a new two-decimal format. The choice must
// come from the facts of these same two operands, since the symbol of the chosen side is read
// without checking that the side is present.
MaybeImpliedFormat impliedChoice(formula_format::Choice choice, const MaybeImpliedFormat& left, const MaybeImpliedFormat& right) {
  switch (choice) {
    case formula_format::Choice::none: return std::nullopt;
    case formula_format::Choice::left: return left;
    case formula_format::Choice::right: return right;
    case formula_format::Choice::left_currency: return impliedTwoDecimalCurrency(left->symbol);
    case formula_format::Choice::right_currency: return impliedTwoDecimalCurrency(right->symbol);
    case formula_format::Choice::percentage:
      return impliedKindFormat(formula_format::Kind::percentage, formula_format::kTwoDecimals,
                               formula_format::kTwoDecimalPercentage);
  }
  return std::nullopt;
}

std::optional<formula_format::Facts> impliedFacts(const MaybeImpliedFormat& format) {
  if (!format) return std::nullopt;
  return format->facts;
}

// The format the function table gives a function's result, by the function's name.
const std::unordered_map<std::string, std::string_view>& impliedFunctionFormats() {
  // Built once, on the first call, by expanding the function table with a macro that keeps just
  // the name and format columns. The views point at string literals made by #format, so they stay
  // valid for the life of the program. Functions marked no_format are left out and look like
  // unknown names to the caller.
  static const std::unordered_map<std::string, std::string_view> formats = [] {
    std::unordered_map<std::string, std::string_view> made;
#define TARNELL_FUNCTION(kind, number, name, prefix, family, min_args, max_args, arity, shape, volatility, format, \
                         body)                                                                                  \
  if (std::string_view(#format) != "no_format") made.emplace(name, #format);
#include "common/function_table.def"
#undef TARNELL_FUNCTION
    return made;
  }();
  return formats;
}

// The short time of the entry locale, without its seconds ("h:mm AM/PM", "h:mm").
std::string impliedShortTime(const EntryLocale& locale) {
  std::string code = locale.timeCode;
  // Erases the three characters ":ss", so "h:mm:ss AM/PM" becomes "h:mm AM/PM"; a code without
  // them is returned as it is.
  if (const std::size_t seconds = code.find(":ss"); seconds != std::string::npos) code.erase(seconds, 3);
  return code;
}

// Keeps references to the workbook, sheet and locale, so it must not outlive them;
// impliedFormulaFormat uses it as a temporary within one statement.
class ImpliedFormatWalk {
 public:
  ImpliedFormatWalk(const Workbook& book, const Sheet& sheet, const EntryLocale& locale)
      : book_(book), sheet_(sheet), locale_(locale) {}

  // Recurses over the expression. Kinds not handled here, such as literals, yield nothing, which
  // is itself an input to the rules: in =A2+30 the left side brings the facts of A2 and the right
  // side brings none.
  MaybeImpliedFormat of(const Expression& expression) const {
    if (const auto* reference = expression.as<Expression::Reference>()) {
      if (reference->lastSheet) return std::nullopt;  // a run of sheets
      return ofCell(reference->sheet, reference->cell);
    }
    if (const auto* range = expression.as<Expression::Range>()) {
      if (range->lastSheet) return std::nullopt;
      // The first cell speaks for the whole range: SUM(D2:D9) ends up at D2, whatever D3 to D9
      // show.
      return ofCell(range->sheet, range->first);
    }
    if (const auto* unary = expression.as<Expression::Unary>()) return of(*unary->operand);
    if (const auto* binary = expression.as<Expression::Binary>()) {
      const bool sum = binary->op == "+" || binary->op == "-";
      const bool product = binary->op == "*" || binary->op == "/";
      // Other operators, such as comparisons, imply no format even when both sides have one.
      if (!sum && !product) return std::nullopt;
      const MaybeImpliedFormat left = of(*binary->left);
      const MaybeImpliedFormat right = of(*binary->right);
      const formula_format::Choice choice = sum ? formula_format::sum(impliedFacts(left), impliedFacts(right))
                                                : formula_format::product(impliedFacts(left), impliedFacts(right),
                                                                          binary->op == "*");
      return impliedChoice(choice, left, right);
    }
    if (const auto* function = expression.as<Expression::Function>()) return ofFunction(*function);
    return std::nullopt;
  }

 private:
  // Without a sheet name the reference means the sheet the formula is typed into. Names are
  // compared case-folded, so data!A1 finds a sheet called Data; a name that matches no sheet
  // yields no format.
  MaybeImpliedFormat ofCell(const std::optional<std::string>& sheetName, Address at) const {
    const Sheet* sheet = &sheet_;
    if (sheetName) {
      sheet = nullptr;
      const std::string wanted = unicode::foldCase(*sheetName);
      for (const Sheet& candidate : book_.sheets)
        if (unicode::foldCase(candidate.name) == wanted) sheet = &candidate;
      if (!sheet) return std::nullopt;
    }
    return impliedStyleFormat(sheet->cellAt(at.row, at.col).style());
  }

  MaybeImpliedFormat ofFunction(const Expression::Function& function) const {
    using formula_format::Kind;
    const auto found = impliedFunctionFormats().find(function.name);
    if (found == impliedFunctionFormats().end()) return std::nullopt;
    const std::string_view format = found->second;
    // The argument is walked like any other expression, so nested calls and operators inside it
    // count too; a call without arguments yields nothing.
    if (format == "first_argument")
      return function.arguments.empty() ? std::nullopt : of(*function.arguments.front());
    if (format == "date") return impliedKindFormat(Kind::date, 0, locale_.shortDateCode);
    if (format == "date_and_time")
      return impliedKindFormat(Kind::date, 0, locale_.shortDateCode + " " + impliedShortTime(locale_));
    if (format == "currency")
      return impliedTwoDecimalCurrency(locale_.currencySymbol);
    if (format == "percent") return impliedKindFormat(Kind::percentage, 0, "0%");
    if (format == "percent2") return impliedKindFormat(Kind::percentage, 2, "0.00%");
    return std::nullopt;
  }

  const Workbook& book_;
  const Sheet& sheet_;
  const EntryLocale& locale_;
};

}  // namespace

std::optional<ImpliedNumberFormat> impliedFormulaFormat(std::string_view formula, const Workbook& book,
                                                        const Sheet& sheet, const EntryLocale& locale) {
  // A lone "=" has no expression to parse and is turned away together with text that is not a
  // formula.
  if (formula.size() < 2 || formula.front() != '=') return std::nullopt;
  const Outcome<ExpressionPointer> parsed = parseFormula(formula);
  if (!parsed) return std::nullopt;
  MaybeImpliedFormat format = ImpliedFormatWalk(book, sheet, locale).of(**parsed);
  if (!format) return std::nullopt;
  return std::move(format->shown);
}

bool showsGeneralFormat(const CellStyle& style) {
  // Kind and code have to agree: a "general" kind with some other code counts as formatted, so a
  // typed formula leaves it alone.
  return style.format == "general" && (!style.numberCode || *style.numberCode == "General");
}

void applyImpliedFormulaFormat(Cell& cell, const Workbook& book, const Sheet& sheet, const EntryLocale& locale) {
  if (!showsGeneralFormat(cell.style())) return;
  std::optional<ImpliedNumberFormat> implied = impliedFormulaFormat(cell.input, book, sheet, locale);
  if (!implied) return;
  // Starts from a copy of the current style so that everything but the two number format fields is
  // kept. The code is assigned even when the implied format has none, which clears a "General"
  // code left from before.
  CellStyle style = cell.style();
  style.format = std::move(implied->format);
  style.numberCode = std::move(implied->numberCode);
  cell.setStyle(style);
}

}  // namespace tarnell
