// The application's own evaluator: what a cell is worth when the engine has no result for it.
// It must never disagree with the engine. Where one of its 24 functions cannot answer as the
// engine does, it gives "#UNSUPPORTED!", and the cell falls back to the value in the file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/AsciiText.h"
#include "calculation/FormulaEngine.h"
#include "calculation/FormulaParser.h"
#include "common/number_text.h"
#include "model/Sheet.h"
#include "model/UnicodeText.h"
#include "model/ValueText.h"
#include "calculation/StoredCellValue.h"

namespace tarnell {

namespace {

// Works out a cell by parsing its formula and walking the expression tree, reading further cells
// recursively as references come up. cellValue is the entry: it pins the workbook, records which
// formula reads which cell, and answers from the stored reading, the cache or a constant before
// evaluateFormulaCell runs the formula. evaluate yields one value, rangeValues a list, and
// callFunction goes back to both for its arguments. The calls share evaluationBook_, stack, cache,
// the two dependency maps and resolvingNames; what is added to stack or resolvingNames must be
// removed on the way out. Failures travel as error values.
constexpr std::size_t kEvaluatorFormulaLimit = 16'384;
// Tested with >, so 256 formulas can be open at once and the next read that is not already
// answered gives "#DEPTH!". Each level is a set of nested C++ calls, so raising this uses more of
// the thread's call stack.
constexpr std::size_t kEvaluatorStackLimit = 255;
// Counted in cells, not rows: 1,000 rows by 100 columns is exactly 100,000 and is read, while
// 1,000 by 101 gives "#LIMIT!".
constexpr std::int64_t kEvaluatorRangeLimit = 100'000;
// Also tested with >, so 64 names can be open inside one another; resolving one more fails and its
// user sees "#NAME?".
constexpr std::size_t kEvaluatorNameLimit = 63;

// Carried up the expression as an ordinary error value. evaluateFormulaCell recognises it by this
// exact text when it decides whether to use the file's value.
const char* const kUnsupportedCode = "#UNSUPPORTED!";

// A value's text in the General format: 15 significant digits, "0" for either zero, "#NUM!"
// when not finite; TRUE and FALSE; texts and error codes as they are; blank empty.
std::string evaluatorGeneralText(const Value& value) { return valueText(value); }

Value evaluatorError(const char* code) { return Value::error(code); }
Value unsupportedValue() { return Value::error(kUnsupportedCode); }

// Null when the value is no error. The pointer refers into the value itself, so it must not
// outlive it or be kept across an assignment to it.
const std::string* evaluatorErrorCode(const Value& value) {
  const auto* error = std::get_if<Value::Error>(&value.kind);
  return error ? &error->code : nullptr;
}
bool evaluatorIsError(const Value& value) { return std::holds_alternative<Value::Error>(value.kind); }
bool evaluatorIsBlank(const Value& value) { return std::holds_alternative<Value::Blank>(value.kind); }
const std::string* evaluatorText(const Value& value) {
  const auto* text = std::get_if<Value::Text>(&value.kind);
  return text ? &text->value : nullptr;
}

// The shared number conversion for operators and functions: TRUE is 1, FALSE and a blank are 0,
// and a text counts if doubleFromString can read it. Errors give none, just as unreadable texts
// do, so callers that must pass an error on have to test for it first.
std::optional<double> evaluatorNumberValue(const Value& value) {
  return std::visit(
      [](const auto& kind) -> std::optional<double> {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, Value::Number>) return kind.value;
        if constexpr (std::is_same_v<Kind, Value::Text>) return doubleFromString(kind.value);
        if constexpr (std::is_same_v<Kind, Value::Bool>) return kind.value ? 1.0 : 0.0;
        if constexpr (std::is_same_v<Kind, Value::Blank>) return 0.0;
        return std::nullopt;
      },
      value.kind);
}

// Turns overflow and undefined results into an error: 1e308*10 is infinite and (-8)^0.5 is not a
// number, and both become "#NUM!".
Value finiteNumber(double number) {
  if (!std::isfinite(number)) return evaluatorError("#NUM!");
  return Value::number(number);
}

// Texts compared as the evaluator compares them: case folded, not locale-aware.
int compareTextsIgnoringCase(std::string_view a, std::string_view b) {
  const std::string fa = unicode::foldCase(a);
  const std::string fb = unicode::foldCase(b);
  return fa < fb ? -1 : (fa == fb ? 0 : 1);
}

// The comparison of the binary operators: numbers when both read as numbers, else texts.
int compareValues(const Value& left, const Value& right) {
  // The text "10" against 9 compares as numbers and is greater; "10" against "9a" falls to texts
  // and is smaller, because "1" sorts before "9". Errors must have been handled by the caller, or
  // they would be compared by their code.
  const std::optional<double> l = evaluatorNumberValue(left);
  const std::optional<double> r = evaluatorNumberValue(right);
  if (l && r) return *l < *r ? -1 : (*l == *r ? 0 : 1);
  return compareTextsIgnoringCase(evaluatorGeneralText(left), evaluatorGeneralText(right));
}

// The file's value of a formula or spilled cell, read by its type; none when it cannot be read.
std::optional<Value> fileValue(const Cell& cell) { return typedStoredResult(cell); }

// A value's text as the engine writes it where a function turns it into text; none where the
// engine's text would differ (numbers the engine writes with an upper-case exponent or without
// one).
std::optional<std::string> engineText(const Value& value) {
  std::string text = evaluatorGeneralText(value);
  // Only numbers are tested for the exponent letter; a text such as "hello" contains an "e" and
  // must pass unchanged.
  if (std::holds_alternative<Value::Number>(value.kind) && text.find('e') != std::string::npos) return std::nullopt;
  return text;
}

// A logical as the engine reads one where it expects one: numbers and blanks as usual, the
// texts TRUE and FALSE in any case; other texts give "#VALUE!".
Value engineLogical(const Value& value) {
  // Must come first: an error has no number value, so further down it would quietly read as FALSE.
  if (evaluatorIsError(value)) return value;
  if (const std::string* text = evaluatorText(value)) {
    if (ascii::equalsIgnoringCase(*text, "TRUE")) return Value::boolean(true);
    if (ascii::equalsIgnoringCase(*text, "FALSE")) return Value::boolean(false);
    return evaluatorError("#VALUE!");
  }
  const std::optional<double> number = evaluatorNumberValue(value);
  return Value::boolean(number && *number != 0);
}

// Exact lookup equality as the engine matches: the same kind, texts without regard to case.
bool lookupEquals(const Value& a, const Value& b) {
  // Keeps the number 5 from matching the text "5", unlike matchesCriterion, which accepts that
  // pair. The next line also relies on it when it dereferences b's text without a check.
  if (a.kind.index() != b.kind.index()) return false;
  if (const std::string* ta = evaluatorText(a)) return compareTextsIgnoringCase(*ta, *evaluatorText(b)) == 0;
  return a == b;
}

// ROUND as the engine rounds: the scaled number read at 15 significant digits first, so that
// 1.005 to 2 places is 1.01, then halves away from zero.
double roundHalfAway(double x, int digits) {
  // The scale stays a whole power of ten by using the size of digits and choosing between
  // multiplying and dividing. For 1250 to -2 places the scale is 100, the scaled number 12.5
  // rounds to 13, and the result is 1300.
  const double scale = std::pow(10.0, std::abs(digits));
  double scaled = digits >= 0 ? x * scale : x / scale;
  // In binary, 1.005*100 comes out just under 100.5 and would round down to 100. Written at 15
  // digits and read back it is 100.5, which rounds to 101. If the text cannot be read back, the
  // number is kept as it was.
  if (std::isfinite(scaled)) scaled = number_text::parse_decimal(number_text::general(scaled, 15)).value_or(scaled);
  const double rounded = std::round(scaled);
  double result = digits >= 0 ? rounded / scale : rounded * scale;
  // Scaling back can bring in a new binary error in the last digits, so the result goes through
  // the same 15 digits.
  if (std::isfinite(result) && result != 0) result = number_text::parse_decimal(number_text::general(result, 15)).value_or(result);
  return result;
}

// An argument the common path collects: its value and whether it came from a cell reference
// (a reference, range or name), where the engine skips texts and logicals that a direct
// argument would have converted.
struct CollectedArgument {
  Value value;
  bool fromCells = false;
};

// Looks only at the outermost form of the argument: A1 reads cells, but A1+0 or IF(TRUE,A1) counts
// as a direct value, and its texts and logicals are then converted instead of skipped.
bool expressionReadsCells(const Expression& expression) {
  return expression.as<Expression::Reference>() || expression.as<Expression::Range>() ||
         expression.as<Expression::Named>();
}

}  // namespace

// Answers only while cellValue has a workbook pinned. The pointer refers into that workbook, so it
// must not be kept after the top-level call ends.
const Sheet* FormulaEngine::evaluationSheet(const std::string& id) {
  if (evaluationBook_ == nullptr) return nullptr;
  for (const Sheet& sheet : evaluationBook_->sheets)
    if (sheet.id == id) return &sheet;
  return nullptr;
}

Value FormulaEngine::cellValue(const std::string& sheetIdentifier, Address address) {
  // The workbook is read from getBook once per top-level call; nested reads share it.
  std::optional<Workbook> held;
  const Workbook* const outer = evaluationBook_;
  if (evaluationBook_ == nullptr) {
    held = getBook ? getBook() : Workbook{};
    evaluationBook_ = &*held;
  }
  // Puts the previous pointer back on every return path. It is declared after held and so is
  // destroyed before it, which means evaluationBook_ never points at a workbook that is already
  // gone. In a nested call it restores the same pointer.
  struct BookRestore {
    const Workbook*& slot;
    const Workbook* previous;
    ~BookRestore() { slot = previous; }
  } restore{evaluationBook_, outer};
  const Workbook& book = *evaluationBook_;

  const CellKey key{sheetIdentifier, address};
  // The formula on top of the stack is the one reading this cell. The link is recorded in both
  // directions before any return below, so a read answered by the cache, or one ending in an
  // error, still counts as a dependency. A top-level call has no reader.
  if (!stack.empty()) {
    dependencies[stack.back()].insert(key);
    dependents[key].insert(stack.back());
  }
  const Sheet* sheet = evaluationSheet(sheetIdentifier);
  // The stored cell is read in place (the workbook does not change while it is evaluated); an
  // absent cell is empty, whatever style it would inherit, which no value depends on.
  static const Cell kAbsentCell;
  const Cell* storedCell = sheet != nullptr ? sheet->cells.find(address) : nullptr;
  const Cell& cell = storedCell != nullptr ? *storedCell : kAbsentCell;
  if (sheet != nullptr) {
    StoredCellReading reading = readStoredCell(*this, book, sheetIdentifier, address.row, address.col, cell);
    // A cell that waits for a running calculation is computed here: the placeholder the grid
    // shows for it is no value.
    if (reading.value) return std::move(*reading.value);
  }
  // Comes after the stored reading, so a value found there wins over a cached one.
  if (const auto found = cache.find(key); found != cache.end()) return found->second;
  // With A1 holding =B1 and B1 holding =A1, reading A1 puts both on the stack, and the second read
  // of A1 ends here. Without this test the recursion would only stop at the depth limit.
  if (std::find(stack.begin(), stack.end(), key) != stack.end()) return evaluatorError("#CYCLE!");
  if (stack.size() > kEvaluatorStackLimit) return evaluatorError("#DEPTH!");
  if (sheet == nullptr) return evaluatorError("#REF!");

  if (!cell.input.empty() && cell.input.front() == '=') return evaluateFormulaCell(key, cell, book);
  return storedConstantValue(book, cell);
}

Value FormulaEngine::evaluateFormulaCell(const CellKey& key, const Cell& cell, const Workbook& book) {
  // Forgets what the formula read last time, in both maps, because this run may read other cells,
  // for instance when IF takes its other branch. Leaving the old links would keep the formula
  // listed as a reader of cells it no longer uses.
  if (const auto read = dependencies.find(key); read != dependencies.end()) {
    for (const CellKey& source : read->second) {
      if (const auto readers = dependents.find(source); readers != dependents.end()) readers->second.erase(key);
    }
    read->second.clear();
  }
  stack.push_back(key);
  calculations += 1;
  // Pops on every return, including the early one for an overlong formula. A key left behind would
  // make later reads of this cell report "#CYCLE!".
  struct StackPop {
    std::vector<CellKey>& stack;
    ~StackPop() { stack.pop_back(); }
  } pop{stack};
  // Measured in bytes with the equals sign included: 16,383 passes and 16,384 does not. This
  // return skips both the file's value and the cache.
  if (cell.input.size() >= kEvaluatorFormulaLimit) return evaluatorError("#LIMIT!");

  // Stays in place when the formula cannot be parsed, so such a cell also qualifies for the file's
  // value below.
  Value value = evaluatorError("#NAME?");
  if (Outcome<ExpressionPointer> parsed = parseFormula(cell.input)) value = evaluate(**parsed, key.sheet);
  // A formula that lands on an empty cell (=B9, or IF choosing one) is 0, as in the engine.
  if (evaluatorIsBlank(value)) value = Value::number(0);

  // Only these two codes mean that this evaluator had no answer; "#DIV/0!" or "#VALUE!" is a
  // result and is kept. An "#UNSUPPORTED!" that came in from another cell counts too, so this cell
  // then uses its own stored result.
  if (const std::string* code = evaluatorErrorCode(value);
      code && (*code == "#NAME?" || *code == kUnsupportedCode) && cell.cachedValue && !cell.cachedValue->empty()) {
    // Once calculationChanged is set the stored result is not used and the cell says "#RECALC!"
    // instead. If the stored result cannot be read by its type, the original code stays.
    if (book.calculationChanged.value_or(false)) {
      value = evaluatorError("#RECALC!");
    } else if (std::optional<Value> stored = fileValue(cell)) {
      value = std::move(*stored);
    }
  }
  // Stored after the blank and fallback steps, so later reads see the final value. Errors are
  // cached as well, including a "#CYCLE!" passed up through the cells of a loop.
  cache[key] = value;
  return value;
}

std::optional<std::string> FormulaEngine::sheetID(const std::optional<std::string>& sheetName,
                                                  const std::string& currentSheetID) {
  // A reference without a sheet name stays on the current sheet, and that identifier is not
  // checked here; cellValue gives "#REF!" if no such sheet exists.
  if (!sheetName) return currentSheetID;
  std::optional<Workbook> held;
  const Workbook* book = evaluationBook_;
  // Outside a running evaluation no workbook is pinned, so one is fetched for this call alone. The
  // identifier is returned as a copy and does not depend on it.
  if (book == nullptr) {
    held = getBook ? getBook() : Workbook{};
    book = &*held;
  }
  const std::string wanted = unicode::foldCase(*sheetName);
  for (const Sheet& sheet : book->sheets) {
    // Sheets that carry a readOnlyReason cannot be reached by name, so a reference to one becomes
    // "#REF!". Names match without regard to case.
    if (!sheet.readOnlyReason && unicode::foldCase(sheet.name) == wanted) return sheet.id;
  }
  return std::nullopt;
}

std::optional<std::pair<std::string, ExpressionPointer>> FormulaEngine::evaluateName(
    const std::string& name, const std::optional<std::string>& sheetName, const std::string& currentSheetID) {
  const std::optional<std::string> scope = sheetID(sheetName, currentSheetID);
  if (!scope) return std::nullopt;
  std::optional<Workbook> held;
  const Workbook* book = evaluationBook_;
  if (book == nullptr) {
    held = getBook ? getBook() : Workbook{};
    book = &*held;
  }
  if (!book->names) return std::nullopt;
  const DefinedName* chosen = nullptr;
  const std::string folded = unicode::foldCase(name);
  // A name belonging to the sheet is tried first and hides a workbook-wide name with the same
  // spelling; the second loop runs only if none was found. Within each loop the first match wins.
  for (const DefinedName& defined : *book->names) {
    if (defined.sheetID == scope && unicode::foldCase(defined.name) == folded) {
      chosen = &defined;
      break;
    }
  }
  if (chosen == nullptr) {
    for (const DefinedName& defined : *book->names) {
      if (!defined.sheetID && unicode::foldCase(defined.name) == folded) {
        chosen = &defined;
        break;
      }
    }
  }
  if (chosen == nullptr) return std::nullopt;
  const std::string key = (chosen->sheetID ? *scope : std::string("workbook")) + ":" + unicode::toLower(name);
  if (resolvingNames.count(key) || resolvingNames.size() > kEvaluatorNameLimit) return std::nullopt;
  Outcome<ExpressionPointer> parsed = parseFormula(chosen->formula);
  if (!parsed) return std::nullopt;
  // The sheet is returned with the expression because references in the name's formula that give
  // no sheet are read on it. A workbook-wide name defined as B1 therefore reads B1 of the sheet it
  // is used on.
  return std::make_pair(*scope, std::move(*parsed));
}

Value FormulaEngine::evaluate(const Expression& expression, const std::string& sheetIdentifier) {
  const Expression::Node& node = expression.node();
  if (const auto* literal = std::get_if<Expression::Literal>(&node)) return literal->value;
  // Runs of sheets, unions and table references are the engine's alone: the cell falls back to
  // the value in its file.
  if (std::get_if<Expression::Table>(&node) || std::get_if<Expression::Union>(&node)) return unsupportedValue();
  if (const auto* reference = std::get_if<Expression::Reference>(&node)) {
    if (reference->lastSheet) return unsupportedValue();
    const std::optional<std::string> id = sheetID(reference->sheet, sheetIdentifier);
    if (!id) return evaluatorError("#REF!");
    return cellValue(*id, reference->cell);
  }
  // A range has no single value here. Functions that accept ranges go through rangeValues, so
  // =A1:A3+1 ends in "#VALUE!".
  if (std::get_if<Expression::Range>(&node)) return evaluatorError("#VALUE!");
  if (const auto* named = std::get_if<Expression::Named>(&node)) {
    const std::string key = named->sheet.value_or(sheetIdentifier) + ":" + unicode::toLower(named->name);
    if (resolvingNames.count(key)) return evaluatorError("#NAME?");
    auto resolved = evaluateName(named->name, named->sheet, sheetIdentifier);
    if (!resolved) return evaluatorError("#NAME?");
    // Open while the name's formula is evaluated. A name X defined as X+1 meets the check above on
    // its second visit and gives "#NAME?" instead of recursing without end. It must be erased
    // again, or the next use of the name would fail.
    resolvingNames.insert(key);
    Value value;
    // Where one value is wanted, a name for a range gives the range's first cell: a name for A1:A3
    // reads A1. rangeValues reads all three.
    if (const auto* range = resolved->second->as<Expression::Range>()) {
      value = evaluate(Expression(Expression::Reference{range->sheet, range->first, range->lastSheet}), resolved->first);
    } else {
      value = evaluate(*resolved->second, resolved->first);
    }
    resolvingNames.erase(key);
    return value;
  }
  if (const auto* unary = std::get_if<Expression::Unary>(&node)) {
    Value operand = evaluate(*unary->operand, sheetIdentifier);
    if (evaluatorIsError(operand)) return operand;
    const std::optional<double> number = evaluatorNumberValue(operand);
    if (!number) return evaluatorError("#VALUE!");
    return finiteNumber(unary->op == "-" ? -*number : *number);
  }
  if (const auto* binary = std::get_if<Expression::Binary>(&node)) {
    // The intersection of two references is the engine's alone, as unions are.
    if (binary->op == " ") return unsupportedValue();
    // Both sides are evaluated before either is tested, so the cells of both are recorded as
    // dependencies even when the left one fails. If both fail, the left error is returned.
    Value left = evaluate(*binary->left, sheetIdentifier);
    Value right = evaluate(*binary->right, sheetIdentifier);
    if (evaluatorIsError(left)) return left;
    if (evaluatorIsError(right)) return right;
    const std::string& op = binary->op;
    if (op == "&") return Value::text(evaluatorGeneralText(left) + evaluatorGeneralText(right));
    if (op == "=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=") {
      const int order = compareValues(left, right);
      if (op == "=") return Value::boolean(order == 0);
      if (op == "<>") return Value::boolean(order != 0);
      if (op == "<") return Value::boolean(order < 0);
      if (op == ">") return Value::boolean(order > 0);
      if (op == "<=") return Value::boolean(order <= 0);
      return Value::boolean(order >= 0);
    }
    if (op == "+" || op == "-" || op == "*" || op == "/" || op == "^") {
      const std::optional<double> l = evaluatorNumberValue(left);
      const std::optional<double> r = evaluatorNumberValue(right);
      if (!l || !r) return evaluatorError("#VALUE!");
      if (op == "+") return finiteNumber(*l + *r);
      if (op == "-") return finiteNumber(*l - *r);
      if (op == "*") return finiteNumber(*l * *r);
      // Tested before dividing, since finiteNumber would report the infinite quotient as "#NUM!".
      // An empty cell as divisor reads as 0 and ends here too.
      if (op == "/") return *r == 0 ? evaluatorError("#DIV/0!") : finiteNumber(*l / *r);
      return finiteNumber(std::pow(*l, *r));
    }
    return evaluatorError("#VALUE!");
  }
  // The remaining node kind is taken to be a function call; std::get throws for any other, so a
  // new kind of node needs its own branch above.
  const auto& function = std::get<Expression::Function>(node);
  return callFunction(function.name, function.arguments, sheetIdentifier);
}

// Gives the cells row by row, which SUMIF and XLOOKUP rely on when they pair two lists by
// position. A range that cannot be read comes back as one error value, so the list may be shorter
// than the range.
std::vector<Value> FormulaEngine::rangeValues(const Expression& expression, const std::string& sheetIdentifier) {
  if (const auto* range = expression.as<Expression::Range>()) {
    if (range->lastSheet) return {unsupportedValue()};
    const std::optional<std::string> id = sheetID(range->sheet, sheetIdentifier);
    if (!id) return {evaluatorError("#REF!")};
    // The corners may be written in any order: B3:A1 is read as A1, B1, A2, B2, A3, B3.
    const std::int64_t top = std::min(range->first.row, range->second.row);
    const std::int64_t bottom = std::max(range->first.row, range->second.row);
    const std::int64_t left = std::min(range->first.col, range->second.col);
    const std::int64_t right = std::max(range->first.col, range->second.col);
    // Checked before anything is reserved or read, so an oversized range costs no memory and
    // records no dependencies.
    if ((bottom - top + 1) * (right - left + 1) > kEvaluatorRangeLimit) return {evaluatorError("#LIMIT!")};
    std::vector<Value> values;
    values.reserve(static_cast<std::size_t>((bottom - top + 1) * (right - left + 1)));
    for (std::int64_t row = top; row <= bottom; ++row)
      for (std::int64_t col = left; col <= right; ++col) values.push_back(cellValue(*id, Address{row, col}));
    return values;
  }
  if (const auto* named = expression.as<Expression::Named>()) {
    const std::string key = named->sheet.value_or(sheetIdentifier) + ":" + unicode::toLower(named->name);
    if (resolvingNames.count(key)) return {evaluatorError("#NAME?")};
    auto resolved = evaluateName(named->name, named->sheet, sheetIdentifier);
    if (!resolved) return {evaluatorError("#NAME?")};
    resolvingNames.insert(key);
    std::vector<Value> values = rangeValues(*resolved->second, resolved->first);
    resolvingNames.erase(key);
    return values;
  }
  // Anything else, such as a constant, a single reference or a nested call, gives a list of one.
  return {evaluate(expression, sheetIdentifier)};
}

// Three answers: true, false, or none when the engine has to decide. SUMIF and COUNTIF turn none
// into "#UNSUPPORTED!" for the whole call.
std::optional<bool> FormulaEngine::matchesCriterion(const Value& candidate, const Value& criterion) {
  // The criteria the engine reads as this evaluator would; anything else is left to it.
  if (evaluatorIsError(criterion)) return std::nullopt;
  const auto isEmpty = [](const Value& v) {
    const std::string* text = evaluatorText(v);
    return evaluatorIsBlank(v) || (text && text->empty());
  };
  if (evaluatorIsError(candidate)) return false;
  // A logical criterion matches logicals only; a cell holding 1 does not match TRUE.
  if (const auto* flag = std::get_if<Value::Bool>(&criterion.kind)) {
    const auto* other = std::get_if<Value::Bool>(&candidate.kind);
    return other && other->value == flag->value;
  }
  const auto equalsNumber = [&](double wanted) {
    if (const auto* number = std::get_if<Value::Number>(&candidate.kind)) return number->value == wanted;
    // A text that reads as the number matches it, so both 5 and "5" meet the criterion 5. An
    // unreadable text gives none, which equals no number.
    if (const std::string* text = evaluatorText(candidate)) return doubleFromString(*text) == wanted;
    return false;
  };
  if (const auto* number = std::get_if<Value::Number>(&criterion.kind)) return equalsNumber(number->value);
  if (evaluatorIsBlank(criterion)) return std::nullopt;  // the engine reads an empty cell its own way

  // Errors, logicals, numbers and blanks have all returned by now, so the criterion is taken to be
  // a text and dereferenced unchecked.
  const std::string& c = *evaluatorText(criterion);
  if (c.find_first_of("*?~") != std::string::npos) return std::nullopt;
  std::string_view op;
  // The two-character operators must be tried first: otherwise ">=10" would be split into ">" and
  // "=10" instead of ">=" and "10".
  for (std::string_view prefix : {">=", "<=", "<>", ">", "<", "="}) {
    if (c.starts_with(prefix)) {
      op = prefix;
      break;
    }
  }
  const std::string operand = c.substr(op.size());
  if (!operand.empty() && operand.front() == '#') return std::nullopt;  // an error code, matched by the engine
  if (ascii::equalsIgnoringCase(operand, "TRUE") || ascii::equalsIgnoringCase(operand, "FALSE")) {
    // Ordering against a logical, as in ">TRUE", is left to the engine.
    if (!op.empty() && op != "=" && op != "<>") return std::nullopt;
    const auto* flag = std::get_if<Value::Bool>(&candidate.kind);
    const bool equal = flag && flag->value == ascii::equalsIgnoringCase(operand, "TRUE");
    return op == "<>" ? !equal : equal;
  }
  const std::optional<double> operandNumber = doubleFromString(operand);
  if (op.empty() || op == "=" || op == "<>") {
    bool equal = false;
    if (operand.empty()) {
      // A cell holding an empty text counts as empty here but not under "<>", so it matches both
      // "=" and "<>".
      if (op.empty() || op == "=") return isEmpty(candidate);
      return !evaluatorIsBlank(candidate);  // "<>": every cell that is not empty
    }
    if (operandNumber) {
      equal = equalsNumber(*operandNumber);
    } else if (const std::string* text = evaluatorText(candidate)) {
      equal = compareTextsIgnoringCase(*text, operand) == 0;
    }
    return op == "<>" ? !equal : equal;
  }
  // Ordering: numbers against a number, texts against a text; nothing else matches.
  int order = 0;
  if (operandNumber) {
    const auto* number = std::get_if<Value::Number>(&candidate.kind);
    // Stricter than the equality above: the text "7" does not match ">5", although it would match
    // "=7".
    if (!number) return false;
    order = number->value < *operandNumber ? -1 : (number->value == *operandNumber ? 0 : 1);
  } else {
    const std::string* text = evaluatorText(candidate);
    if (!text) return false;
    order = compareTextsIgnoringCase(*text, operand);
  }
  if (op == ">=") return order >= 0;
  if (op == "<=") return order <= 0;
  if (op == ">") return order > 0;
  return order < 0;
}

// Names are compared exactly as spelled here, in upper case. IF, IFERROR, SUMIF, COUNTIF, XLOOKUP
// and VLOOKUP come first because they choose which arguments to evaluate or need their shape; the
// others share the list collected further down.
Value FormulaEngine::callFunction(const std::string& name, const std::vector<ExpressionPointer>& arguments,
                                  const std::string& sheetIdentifier) {
  const std::size_t count = arguments.size();
  const auto one = [&](std::size_t index) { return evaluate(*arguments[index], sheetIdentifier); };

  if (name == "IF") {
    if (count < 2 || count > 3) return unsupportedValue();
    if (arguments[0]->as<Expression::Range>()) return unsupportedValue();  // the engine spills
    const Value condition = engineLogical(one(0));
    if (evaluatorIsError(condition)) return condition;
    // Only the chosen branch is evaluated. In =IF(A1=0,0,1/A1) with A1 at 0 the division never
    // runs, and the cells of the other branch are not recorded as dependencies.
    if (std::get<Value::Bool>(condition.kind).value) return one(1);
    return count == 3 ? one(2) : Value::boolean(false);
  }
  if (name == "IFERROR") {
    if (count != 2) return unsupportedValue();
    if (arguments[0]->as<Expression::Range>()) return unsupportedValue();
    Value first = one(0);
    return evaluatorIsError(first) ? one(1) : first;
  }
  if (name == "SUMIF" || name == "COUNTIF") {
    const bool sum = name == "SUMIF";
    if (sum ? (count < 2 || count > 3) : count != 2) return unsupportedValue();
    // The engine reads criteria and sums from ranges of the same shape only.
    const auto* criteriaRange = arguments[0]->as<Expression::Range>();
    if (!criteriaRange && !arguments[0]->as<Expression::Reference>()) return unsupportedValue();
    if (sum && count == 3) {
      const auto* sumRange = arguments[2]->as<Expression::Range>();
      // The distances between the corners, so B2:B5 and D2:D5 both give (3, 0). A single cell has
      // no range and gives (0, 0), which lets it pair with a one-cell range.
      const auto dims = [](const Expression::Range* r) {
        return r ? std::make_pair(std::abs(r->second.row - r->first.row), std::abs(r->second.col - r->first.col))
                 : std::make_pair(std::int64_t{0}, std::int64_t{0});
      };
      const bool sumIsCell = arguments[2]->as<Expression::Reference>() != nullptr;
      if (!(sumRange || sumIsCell) || dims(criteriaRange) != dims(sumRange)) return unsupportedValue();
    }
    const std::vector<Value> criteria = rangeValues(*arguments[0], sheetIdentifier);
    const Value criterion = one(1);
    if (const std::string* text = evaluatorText(criterion); text && text->find_first_of("*?~") != std::string::npos)
      return unsupportedValue();
    // Without a third argument the tested cells are themselves added up. COUNTIF takes the same
    // path, but only its matches matter.
    const std::vector<Value> sums = sum && count == 3 ? rangeValues(*arguments[2], sheetIdentifier) : criteria;
    if (evaluatorIsError(criterion)) return unsupportedValue();
    // The loop below indexes both lists with the same position; a range that gave one error
    // instead of its cells would be read past its end.
    if (sums.size() != criteria.size()) return unsupportedValue();
    // "#LIMIT!" or "#REF!" in place of a whole range: the range was not read.
    if (criteriaRange && criteria.size() == 1 && evaluatorIsError(criteria.front()) &&
        (*evaluatorErrorCode(criteria.front()) == "#LIMIT!" || *evaluatorErrorCode(criteria.front()) == "#REF!"))
      return criteria.front();
    double total = 0;
    for (std::size_t i = 0; i < criteria.size(); ++i) {
      const std::optional<bool> matched = matchesCriterion(criteria[i], criterion);
      if (!matched) return unsupportedValue();
      if (!*matched) continue;
      if (!sum) {
        total += 1;
      } else if (evaluatorIsError(sums[i])) {
        // An error in the summed cells matters only where the criterion matched; in other rows it
        // is passed over.
        return sums[i];
      } else if (const auto* number = std::get_if<Value::Number>(&sums[i].kind)) {
        total += number->value;  // the engine adds numbers only, as SUM does over cells
      }
    }
    return finiteNumber(total);
  }
  if (name == "XLOOKUP") {
    if (count < 3 || count > 4) return unsupportedValue();
    // One row or one column only, so that a position in the keys means one position in the
    // results.
    const auto isLine = [](const Expression& e) {
      if (e.as<Expression::Reference>()) return true;
      const auto* r = e.as<Expression::Range>();
      return r && (r->first.row == r->second.row || r->first.col == r->second.col);
    };
    if (!isLine(*arguments[1]) || !isLine(*arguments[2])) return unsupportedValue();
    const Value wanted = one(0);
    const std::vector<Value> keys = rangeValues(*arguments[1], sheetIdentifier);
    const std::vector<Value> results = rangeValues(*arguments[2], sheetIdentifier);
    if (keys.size() != results.size()) return evaluatorError("#VALUE!");
    if (evaluatorIsError(wanted)) return wanted;
    if (evaluatorIsBlank(wanted)) return unsupportedValue();
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // The first match wins. Key cells that hold errors are passed over, because their kind
      // differs from that of the wanted value.
      if (!lookupEquals(keys[i], wanted)) continue;
      // The engine hands back the cell, which reads as 0 when empty.
      return evaluatorIsBlank(results[i]) ? Value::number(0) : results[i];
    }
    // The fourth argument is evaluated only after the search has failed, so an error in it does no
    // harm when a key is found.
    return count == 4 ? one(3) : evaluatorError("#N/A");
  }
  if (name == "VLOOKUP") {
    if (count < 3 || count > 4) return unsupportedValue();
    const auto* range = arguments[1]->as<Expression::Range>();
    if (!range) return unsupportedValue();
    const std::optional<std::string> id = sheetID(range->sheet, sheetIdentifier);
    if (!id) return evaluatorError("#REF!");
    // With three arguments VLOOKUP makes an approximate match, which is not done here.
    if (count != 4) return unsupportedValue();
    const Value index = one(2);
    if (evaluatorIsError(index)) return index;
    const std::optional<double> column = evaluatorNumberValue(index);
    if (!column) return unsupportedValue();
    const std::int64_t top = std::min(range->first.row, range->second.row);
    const std::int64_t bottom = std::max(range->first.row, range->second.row);
    const std::int64_t left = std::min(range->first.col, range->second.col);
    const std::int64_t width = std::max(range->first.col, range->second.col) - left + 1;
    if (!std::isfinite(*column)) return unsupportedValue();
    // Clamped before the cast because converting a double outside the integer's range is
    // undefined. A column of 2.9 becomes 2; 1e300 becomes 1e9, exceeds the width and gives
    // "#REF!".
    const std::int64_t offset = static_cast<std::int64_t>(std::trunc(std::clamp(*column, -1.0, 1e9)));
    if (offset < 1 || offset > width) return evaluatorError("#REF!");
    const Value approximate = one(3);
    if (evaluatorIsError(approximate)) return approximate;
    const std::optional<double> approximateNumber = evaluatorNumberValue(approximate);
    // Only an exact match is handled, meaning FALSE, 0 or an empty cell. Any text, even "0", is
    // left to the engine.
    if (evaluatorText(approximate) || !approximateNumber || *approximateNumber != 0) return unsupportedValue();
    const Value wanted = one(0);
    if (evaluatorIsError(wanted)) return wanted;
    if (evaluatorIsBlank(wanted)) return unsupportedValue();
    // Reads the first column down to the match and then one result cell, so the rest of the table
    // is neither evaluated nor recorded as a dependency. kEvaluatorRangeLimit does not apply on
    // this path.
    for (std::int64_t row = top; row <= bottom; ++row) {
      if (!lookupEquals(cellValue(*id, Address{row, left}), wanted)) continue;
      // The column number counts from 1: in C1:E9, column 2 is left + 2 - 1, which is column D.
      Value found = cellValue(*id, Address{row, left + offset - 1});
      return evaluatorIsBlank(found) ? Value::number(0) : found;
    }
    return evaluatorError("#N/A");
  }

  // The common path: every argument's values, in order; the first error wins.
  std::vector<CollectedArgument> collected;
  // Evaluates the arguments before the function name is known to exist, so an error in an argument
  // is returned ahead of "#NAME?".
  for (const ExpressionPointer& argument : arguments) {
    const bool fromCells = expressionReadsCells(*argument);
    for (Value& value : rangeValues(*argument, sheetIdentifier)) {
      if (evaluatorIsError(value) && name != "COUNT" && name != "COUNTA") return value;
      collected.push_back({std::move(value), fromCells});
    }
  }
  const auto single = [&]() -> std::optional<Value> {
    if (count != 1) return std::nullopt;
    if (arguments[0]->as<Expression::Range>()) return std::nullopt;  // the engine spills
    // Evaluated again instead of taken from collected, because a name for a range puts many values
    // there but gives one here.
    return one(0);
  };

  if (name == "SUM" || name == "AVERAGE" || name == "MIN" || name == "MAX" || name == "COUNT") {
    if (name == "AVERAGE" && count == 0) return unsupportedValue();
    std::vector<double> numbers;
    for (const CollectedArgument& argument : collected) {
      const Value& value = argument.value;
      if (const auto* number = std::get_if<Value::Number>(&value.kind)) {
        numbers.push_back(number->value);
      } else if (argument.fromCells || evaluatorIsError(value)) {
        continue;  // texts, logicals and blanks in cells are skipped; COUNT skips errors
      } else if (const auto* flag = std::get_if<Value::Bool>(&value.kind)) {
        // =SUM("5",TRUE) is 6, since both are direct arguments. The same two values in A1:A2 are
        // skipped and the sum is 0.
        numbers.push_back(flag->value ? 1 : 0);
      } else if (const std::string* text = evaluatorText(value)) {
        // A direct text counts as the number it reads as; the engine reads more forms than
        // plain decimals, so any other text is left to it.
        if (const std::optional<double> number = doubleFromString(*text)) {
          numbers.push_back(*number);
        } else if (name != "COUNT") {
          return unsupportedValue();
        }
      } else {
        // Reached by a blank that is not a plain reference, for example IF choosing an empty cell.
        return unsupportedValue();
      }
    }
    if (name == "COUNT") return Value::number(static_cast<double>(numbers.size()));
    if (name == "SUM" || name == "AVERAGE") {
      double total = 0;
      for (double n : numbers) total += n;
      if (name == "SUM") return finiteNumber(total);
      // Possible even with arguments given, when the cells hold no numbers. MIN and MAX answer 0
      // in that case, which also keeps min_element from being dereferenced on an empty list.
      if (numbers.empty()) return evaluatorError("#DIV/0!");
      return finiteNumber(total / static_cast<double>(numbers.size()));
    }
    if (numbers.empty()) return Value::number(0);
    return finiteNumber(name == "MIN" ? *std::min_element(numbers.begin(), numbers.end())
                                      : *std::max_element(numbers.begin(), numbers.end()));
  }
  if (name == "COUNTA") {
    double nonBlank = 0;
    // Only true blanks are left out; errors and empty texts count.
    for (const CollectedArgument& argument : collected) nonBlank += evaluatorIsBlank(argument.value) ? 0 : 1;
    return Value::number(nonBlank);
  }
  if (name == "AND" || name == "OR") {
    if (count == 0) return unsupportedValue();
    bool any = false;
    bool all = true;
    bool seen = false;
    for (const CollectedArgument& argument : collected) {
      const Value& value = argument.value;
      // Texts and blanks in cells are ignored, but a direct text goes through engineLogical and
      // gives "#VALUE!" unless it is TRUE or FALSE.
      if (argument.fromCells && (evaluatorText(value) || evaluatorIsBlank(value))) continue;
      const Value logical = engineLogical(value);
      // The loop does not stop once the outcome is settled, so =AND(FALSE,"abc") is "#VALUE!" and
      // not FALSE.
      if (evaluatorIsError(logical)) return logical;
      const bool truth = std::get<Value::Bool>(logical.kind).value;
      seen = true;
      any = any || truth;
      all = all && truth;
    }
    // Nothing usable was found, for example when every cell was empty. Without this test AND would
    // answer TRUE.
    if (!seen) return evaluatorError("#VALUE!");
    return Value::boolean(name == "AND" ? all : any);
  }
  if (name == "CONCAT" || name == "CONCATENATE") {
    if (count == 0) return unsupportedValue();
    // CONCATENATE differs from CONCAT only in refusing ranges.
    if (name == "CONCATENATE") {
      for (const ExpressionPointer& argument : arguments)
        if (argument->as<Expression::Range>()) return unsupportedValue();
    }
    std::string joined;
    for (const CollectedArgument& argument : collected) {
      const std::optional<std::string> text = engineText(argument.value);
      if (!text) return unsupportedValue();
      joined += *text;
    }
    return Value::text(std::move(joined));
  }
  if (name == "NOT") {
    const std::optional<Value> value = single();
    if (!value) return unsupportedValue();
    const Value logical = engineLogical(*value);
    if (evaluatorIsError(logical)) return logical;
    return Value::boolean(!std::get<Value::Bool>(logical.kind).value);
  }
  if (name == "LEN" || name == "UPPER" || name == "LOWER" || name == "TRIM") {
    const std::optional<Value> value = single();
    if (!value) return unsupportedValue();
    if (evaluatorIsError(*value)) return *value;
    const std::optional<std::string> text = engineText(*value);
    if (!text) return unsupportedValue();
    if (name == "LEN") {
      // Characters as a reader sees them; where a character is made of several code points
      // the engine's count may differ.
      const std::size_t characters = unicode::characterCount(*text);
      // An "e" followed by a combining accent may be one character but two code points; when the
      // two counts disagree, the length is left to the engine.
      if (characters != unicode::codePoints(*text).size()) return unsupportedValue();
      return Value::number(static_cast<double>(characters));
    }
    if (name == "UPPER") return Value::text(unicode::toUpper(*text));
    if (name == "LOWER") return Value::text(unicode::toLower(*text));
    // TRIM removes spaces only: tabs, line breaks and other white space stay, as in the engine.
    std::string trimmed;
    std::size_t start = 0;
    // Copies the stretches between spaces and puts one space before each except the first. "  a  b
    // " has empty stretches at the start, in the middle and at the end, which are dropped, leaving
    // "a b".
    while (start < text->size()) {
      std::size_t end = text->find(' ', start);
      if (end == std::string::npos) end = text->size();
      if (end > start) {
        if (!trimmed.empty()) trimmed.push_back(' ');
        trimmed.append(*text, start, end - start);
      }
      start = end + 1;
    }
    return Value::text(std::move(trimmed));
  }
  if (name == "ABS" || name == "SQRT" || name == "ROUND") {
    if (name == "ROUND" ? count != 2 : count != 1) return unsupportedValue();
    if (arguments[0]->as<Expression::Range>()) return unsupportedValue();
    const Value x = one(0);
    if (evaluatorIsError(x)) return x;
    const std::optional<double> number = evaluatorNumberValue(x);
    if (!number) return unsupportedValue();  // a text the engine may read otherwise
    if (name == "ABS") return finiteNumber(std::abs(*number));
    if (name == "SQRT") return *number < 0 ? evaluatorError("#NUM!") : finiteNumber(std::sqrt(*number));
    if (arguments[1]->as<Expression::Range>()) return unsupportedValue();
    const Value d = one(1);
    if (evaluatorIsError(d)) return d;
    const std::optional<double> digits = evaluatorNumberValue(d);
    // More than 15 places either way is left to the engine, which also keeps the cast to int below
    // in range. Fractions are cut off, so 2.9 places means 2.
    if (!digits || std::abs(*digits) > 15) return unsupportedValue();
    return finiteNumber(roundHalfAway(*number, static_cast<int>(std::trunc(*digits))));
  }
  // An unknown function. evaluateFormulaCell treats this code like "#UNSUPPORTED!", so the file's
  // value can still stand in.
  return evaluatorError("#NAME?");
}

}  // namespace tarnell
