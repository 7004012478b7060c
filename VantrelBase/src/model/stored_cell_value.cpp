// How a stored cell reads as a value when it is not being evaluated.
#include "common/number_text.h"
#include "model/model.h"

namespace vantrel {
namespace {

// Column letters (either case) to a column number; nothing when not a valid column.
std::optional<std::int32_t> letters_to_column(std::string_view letters) {
  if (letters.empty()) return std::nullopt;
  std::int64_t column = 0;
  for (char c : letters) {
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    column = column * 26 + (upper - 'A' + 1);
    if (column > kMaxColumn) return std::nullopt;
  }
  return static_cast<std::int32_t>(column);
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "Sheet2!B7" to the cell it names. Column letters and row digits never hold "!", so the
// sheet name runs to the last "!" (a sheet name may itself hold one).
std::optional<CellReferenceIndex> parse_origin(const Model& model, std::string_view text) {
  const std::size_t bang = text.rfind('!');
  if (bang == std::string_view::npos) return std::nullopt;
  const std::optional<std::uint32_t> sheet = model.sheet_index_by_name(text.substr(0, bang));
  if (!sheet) return std::nullopt;
  std::string_view rest = text.substr(bang + 1);
  std::size_t letters = 0;
  while (letters < rest.size() && is_ascii_letter(rest[letters])) ++letters;
  const std::optional<std::int32_t> column = letters_to_column(rest.substr(0, letters));
  if (!column) return std::nullopt;
  const std::string_view digits = rest.substr(letters);
  if (digits.empty() || digits.front() == '-') return std::nullopt;
  const std::optional<long long> row = number_text::parse_integer(digits);
  if (!row || !is_valid_row(*row)) return std::nullopt;
  return CellReferenceIndex{*sheet, *column, static_cast<std::int32_t>(*row)};
}

CalcValue stored_error_value(const Model& model, const FormulaResult::Error& error, CellReferenceIndex self) {
  if (std::optional<CellReferenceIndex> origin = parse_origin(model, error.origin()))
    return CalcValue::error(error.kind, error.message(), *origin);
  return CalcValue::error(error.kind, model.error_text(error.kind), self);
}

CalcValue formula_result_value(const Model& model, const FormulaResult& result, CellReferenceIndex self) {
  switch (result.data.index()) {
    case 1: return CalcValue::boolean(std::get<FormulaResult::Boolean>(result.data).value != 0);
    case 2: return CalcValue::number(std::get<FormulaResult::Number>(result.data).value);
    case 3: return CalcValue::string(std::get<FormulaResult::Text>(result.data).text);
    case 4: return stored_error_value(model, std::get<FormulaResult::Error>(result.data), self);
    default: return CalcValue::error(ErrorKind::ERROR, "Unevaluated formula", self);
  }
}

}  // namespace

CalcValue Model::value_of_stored_cell(const StoredCell& cell, CellReferenceIndex self) const {
  switch (cell.kind()) {
    case StoredCellKind::Empty: return CalcValue::empty_cell();
    case StoredCellKind::Boolean: return CalcValue::boolean(cell.get_if<StoredCell::Boolean>()->value != 0);
    case StoredCellKind::Number: return CalcValue::number(cell.get_if<StoredCell::Number>()->value);
    case StoredCellKind::Error: {
      const ErrorKind kind = cell.get_if<StoredCell::Error>()->kind;
      return CalcValue::error(kind, error_text(kind), self);
    }
    case StoredCellKind::SharedText: {
      const std::int32_t index = cell.get_if<StoredCell::SharedText>()->index;
      if (index < 0 || static_cast<std::size_t>(index) >= shared_strings.size())
        return CalcValue::error(ErrorKind::ERROR, "Invalid shared string", self);
      return CalcValue::string(shared_strings[static_cast<std::size_t>(index)]);
    }
    case StoredCellKind::Formula: return formula_result_value(*this, cell.get_if<StoredCell::Formula>()->result, self);
    case StoredCellKind::ArrayFormula:
      return formula_result_value(*this, cell.get_if<StoredCell::ArrayFormula>()->result, self);
    case StoredCellKind::SpilledValue: {
      const CachedValue& value = cell.get_if<StoredCell::SpilledValue>()->value;
      switch (value.data.index()) {
        case 0: return CalcValue::boolean(std::get<CachedValue::Boolean>(value.data).value != 0);
        case 1: return CalcValue::number(std::get<CachedValue::Number>(value.data).value);
        case 2: return CalcValue::string(std::get<CachedValue::Text>(value.data).text);
        default: {
          const ErrorKind kind = std::get<CachedValue::Error>(value.data).kind;
          return CalcValue::error(kind, error_text(kind), self);
        }
      }
    }
  }
  return CalcValue::empty_cell();
}

}  // namespace vantrel
