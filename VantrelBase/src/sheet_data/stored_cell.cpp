/*
 * Makes and reads the errors that formulas remember, turns array elements into cached values and
 * finds a cell's style. An error holds one counted pointer to a box of kind and texts; its
 * accessors read through that pointer and give defaults when it is empty. The text references they
 * return from a box last only while some holder keeps it.
 */
#include "sheet_data/stored_cell.h"

#include <array>
#include <cmath>

#include "base/values.h"

namespace vantrel {
namespace {

const std::string& empty_text() {
  static const std::string text;
  return text;
}

}  // namespace

FormulaResult::ErrorTextsRef FormulaResult::ErrorTextsRef::bare(ErrorKind kind) {
  // One lasting box a kind, made once and never let go (every bare error of the kind holds it).
  static const std::array<Box*, kErrorKindCount> boxes = [] {
    std::array<Box*, kErrorKindCount> made{};
    for (int k = 0; k < kErrorKindCount; ++k) made[k] = new Box{{1}, static_cast<ErrorKind>(k), true, ErrorTexts{}};
    return made;
  }();
  const auto index = static_cast<std::size_t>(kind);
  ErrorTextsRef ref;
  if (index < boxes.size()) {
    ref.box_ = boxes[index];
  } else {
    // Starts at zero holders, so hold() makes it one and the last let_go() deletes it. The lasting
    // boxes start at one, so theirs never falls to zero.
    ref.box_ = new Box{{0}, kind, true, ErrorTexts{}};  // no such kind: a box of its own
  }
  ref.hold();
  return ref;
}

ErrorKind FormulaResult::Error::kind() const noexcept { return texts ? texts.kind() : ErrorKind{}; }
const std::string& FormulaResult::Error::origin() const { return texts ? texts->origin : empty_text(); }
const std::string& FormulaResult::Error::message() const { return texts ? texts->message : empty_text(); }
ErrorCause FormulaResult::Error::cause() const noexcept { return texts ? texts->cause : ErrorCause::none; }

// Compares contents, not boxes: a bare error equals one of its kind made with empty texts and no
// cause.
bool FormulaResult::Error::operator==(const Error& other) const {
  return kind() == other.kind() && origin() == other.origin() && message() == other.message() &&
         cause() == other.cause();
}

FormulaResult FormulaResult::error(ErrorKind kind, std::string origin, std::string message, ErrorCause cause) {
  return {Error{ErrorTextsRef::make(kind, std::move(origin), std::move(message), cause)}};
}

CachedValue CachedValue::from_array_element(const ArrayElement& element) {
  // The cases follow the order of the element's variant and must change with it.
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
  // Every kind of cell needs a style member for this to compile.
  return std::visit([](const auto& cell) { return cell.style; }, data);
}

}  // namespace vantrel
