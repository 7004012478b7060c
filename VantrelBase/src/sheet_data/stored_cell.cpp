#include "sheet_data/stored_cell.h"

#include <cmath>

#include "base/values.h"

namespace vantrel {
namespace {

const std::string& empty_text() {
  static const std::string text;
  return text;
}

}  // namespace

const std::string& FormulaResult::Error::origin() const { return texts ? texts->origin : empty_text(); }
const std::string& FormulaResult::Error::message() const { return texts ? texts->message : empty_text(); }

bool FormulaResult::Error::operator==(const Error& other) const {
  return kind == other.kind && origin() == other.origin() && message() == other.message();
}

FormulaResult FormulaResult::error(ErrorKind kind, std::string origin, std::string message) {
  return {Error{kind, ErrorTextsRef::make(std::move(origin), std::move(message))}};
}

CachedValue CachedValue::from_array_element(const ArrayElement& element) {
  switch (element.data.index()) {
    case 0: return boolean(std::get<0>(element.data));
    case 1: {
      const double value = std::get<1>(element.data);
      return std::isfinite(value) ? number(value) : error(ErrorKind::NUM);
    }
    case 2: return text(std::get<2>(element.data));
    case 3: return error(std::get<3>(element.data));
    default: return number(0);
  }
}

std::uint32_t StoredCell::style_index() const {
  return std::visit([](const auto& cell) { return cell.style; }, data);
}

}  // namespace vantrel
