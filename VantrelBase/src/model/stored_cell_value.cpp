// How a stored cell reads as a value when it is not being evaluated.
#include "common/number_text.h"
#include "expressions/text.h"
#include "model/model.h"
#include "model/stored_reading.h"

namespace vantrel {
namespace {

// Column letters (either case) to a column number; nothing when not a valid column.
std::optional<std::int32_t> letters_to_column(std::string_view letters) {
  if (letters.empty()) return std::nullopt;
  // Letters act as digits of base 26 running from 1 to 26: "AB" gives 1, then 1 * 26 + 2 = 28.
  // Testing the limit after each letter also keeps a long run from overflowing.
  std::int64_t column = 0;
  for (char c : letters) {
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    column = column * 26 + (upper - 'A' + 1);
    if (column > kMaxColumn) return std::nullopt;
  }
  return static_cast<std::int32_t>(column);
}

// "Sheet2!B7" to the cell it names. Column letters and row digits never hold "!", so the
// sheet name runs to the last "!" (a sheet name may itself hold one).
std::optional<CellReferenceIndex> parse_origin(const Model& model, std::string_view text) {
  // "Sheet2!B7" splits at position 6: the sheet is looked up by name, "B" gives column 2 and "7"
  // gives row 7. A sheet the model does not have, or a missing letter or digit part, yields
  // nothing.
  const std::size_t bang = text.rfind('!');
  if (bang == std::string_view::npos) return std::nullopt;
  const std::optional<std::uint32_t> sheet = model.sheet_index_by_name(text.substr(0, bang));
  if (!sheet) return std::nullopt;
  std::string_view rest = text.substr(bang + 1);
  std::size_t letters = 0;
  while (letters < rest.size() && text::is_ascii_letter(static_cast<unsigned char>(rest[letters]))) ++letters;
  const std::optional<std::int32_t> column = letters_to_column(rest.substr(0, letters));
  if (!column) return std::nullopt;
  const std::string_view digits = rest.substr(letters);
  if (digits.empty() || digits.front() == '-') return std::nullopt;
  const std::optional<long long> row = number_text::parse_integer(digits);
  if (!row || !is_valid_row(*row)) return std::nullopt;
  return CellReferenceIndex{*sheet, *column, static_cast<std::int32_t>(*row)};
}

CalcValue stored_error_value(const Model& model, const FormulaResult::Error& error, CellReferenceIndex self) {
  // The stored origin and message are kept only while the origin still names a cell of this model.
  // Otherwise the error is laid on the cell being read, with the model's text for its kind in
  // place of the stored message.
  if (std::optional<CellReferenceIndex> origin = parse_origin(model, error.origin()))
    return CalcValue::error(error.kind(), error.message(), *origin, error.cause());
  return CalcValue::error(error.kind(), model.error_text(error.kind()), self, error.cause());
}

StoredReading reading_of(const FormulaResult& result) {
  StoredReading reading;
  // The case numbers are the positions of the alternatives in the result's variant, so reordering
  // them there breaks this switch: std::get throws on a mismatch. Whatever is not listed, position
  // 0 included, reads as Pending.
  switch (result.data.index()) {
    case 1:
      reading.kind = StoredReading::Kind::Boolean;
      reading.number = std::get<FormulaResult::Boolean>(result.data).value != 0 ? 1 : 0;
      break;
    case 2:
      reading.kind = StoredReading::Kind::Number;
      reading.number = std::get<FormulaResult::Number>(result.data).value;
      break;
    case 3:
      reading.kind = StoredReading::Kind::Text;
      reading.text = std::get<FormulaResult::Text>(result.data).text;
      break;
    case 4:
      reading.kind = StoredReading::Kind::Error;
      // A pointer into the result, not a copy; like the text view, it holds only while the cell
      // does.
      reading.formula_error = &std::get<FormulaResult::Error>(result.data);
      reading.error = reading.formula_error->kind();
      break;
    default: reading.kind = StoredReading::Kind::Pending; break;
  }
  return reading;
}

StoredReading reading_of(const CachedValue& value) {
  StoredReading reading;
  // Here the alternatives start with Boolean at 0 and there is no pending state. formula_error
  // stays null for an error, so value_of_stored_cell() places it on the spilled cell.
  switch (value.data.index()) {
    case 0:
      reading.kind = StoredReading::Kind::Boolean;
      reading.number = std::get<CachedValue::Boolean>(value.data).value != 0 ? 1 : 0;
      break;
    case 1:
      reading.kind = StoredReading::Kind::Number;
      reading.number = std::get<CachedValue::Number>(value.data).value;
      break;
    case 2:
      reading.kind = StoredReading::Kind::Text;
      reading.text = std::get<CachedValue::Text>(value.data).text;
      break;
    default:
      reading.kind = StoredReading::Kind::Error;
      reading.error = std::get<CachedValue::Error>(value.data).kind;
      break;
  }
  return reading;
}

}  // namespace

// Nothing is evaluated here. The text view points into the cell or into shared_strings, so the
// reading must be used before either changes; growing the vector may move its strings.
StoredReading read_stored_cell(const StoredCell& cell, const std::vector<std::string>& shared_strings) {
  StoredReading reading;
  switch (cell.kind()) {
    case StoredCellKind::Empty: break;
    case StoredCellKind::Boolean:
      reading.kind = StoredReading::Kind::Boolean;
      reading.number = cell.get_if<StoredCell::Boolean>()->value != 0 ? 1 : 0;
      break;
    case StoredCellKind::Number:
      reading.kind = StoredReading::Kind::Number;
      reading.number = cell.get_if<StoredCell::Number>()->value;
      break;
    case StoredCellKind::Error:
      reading.kind = StoredReading::Kind::Error;
      reading.error = cell.get_if<StoredCell::Error>()->kind;
      break;
    case StoredCellKind::SharedText: {
      const std::int32_t index = cell.get_if<StoredCell::SharedText>()->index;
      // Valid indexes run from 0 to size - 1: with 3 strings, 2 is read and 3 gives MissingText
      // instead of a read past the end.
      if (index < 0 || static_cast<std::size_t>(index) >= shared_strings.size()) {
        reading.kind = StoredReading::Kind::MissingText;
      } else {
        reading.kind = StoredReading::Kind::Text;
        reading.text = shared_strings[static_cast<std::size_t>(index)];
      }
      break;
    }
    case StoredCellKind::Formula: return reading_of(cell.get_if<StoredCell::Formula>()->result);
    case StoredCellKind::ArrayFormula: return reading_of(cell.get_if<StoredCell::ArrayFormula>()->result);
    case StoredCellKind::SpilledValue: return reading_of(cell.get_if<StoredCell::SpilledValue>()->value);
  }
  return reading;
}

CalcValue Model::value_of_stored_cell(const StoredCell& cell, CellReferenceIndex self) const {
  const StoredReading reading = read_stored_cell(cell, shared_strings);
  switch (reading.kind) {
    case StoredReading::Kind::Empty: return CalcValue::empty_cell();
    case StoredReading::Kind::Boolean: return CalcValue::boolean(reading.number != 0);
    case StoredReading::Kind::Number: return CalcValue::number(reading.number);
    // Copied out, because the view belongs to the cell or the shared strings while the returned
    // value may outlive both.
    case StoredReading::Kind::Text: return CalcValue::string(std::string(reading.text));
    case StoredReading::Kind::Error:
      // Only a formula's own cached error carries an origin and message; error literals and
      // spilled errors take the cell itself.
      if (reading.formula_error) return stored_error_value(*this, *reading.formula_error, self);
      return CalcValue::error(reading.error, error_text(reading.error), self);
    // A formula not yet evaluated shows as an error here, as nothing in this call runs it.
    case StoredReading::Kind::Pending: return CalcValue::error(ErrorKind::ERROR, "Unevaluated formula", self);
    case StoredReading::Kind::MissingText: return CalcValue::error(ErrorKind::ERROR, "Invalid shared string", self);
  }
  return CalcValue::empty_cell();
}

}  // namespace vantrel
