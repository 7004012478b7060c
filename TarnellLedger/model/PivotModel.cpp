/*
 * Turns cell values into pivot items, compares and hashes those items, and turns items and results
 * back into display text or cells. Equality is exact, while filters and lookups go through
 * pivotItemKey, which folds the case of texts first. Both sides of a lookup therefore have to be
 * keys. The key sets and the key index depend on the hash and the equality agreeing.
 */
#include "model/PivotModel.h"

#include <cmath>
#include <cstring>
#include <functional>

#include "common/number_text.h"
#include "model/UnicodeText.h"

namespace tarnell {

// Compares just the member that the kind uses, so the number 1 and the text "1" differ and
// leftovers in other members do not matter.
bool operator==(const PivotAtom& a, const PivotAtom& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case PivotAtom::Kind::blank: return true;
    case PivotAtom::Kind::number: return a.number == b.number;
    case PivotAtom::Kind::boolean: return a.flag == b.flag;
    case PivotAtom::Kind::text:
    case PivotAtom::Kind::error: return a.text == b.text;
  }
  return false;
}

// Items that compare equal must hash equal, or the sets and maps below would miss them. The kind
// goes into the seed, so a text and an error with the same characters normally land on different
// hashes.
std::size_t PivotAtomHash::operator()(const PivotAtom& atom) const noexcept {
  std::size_t seed = static_cast<std::size_t>(atom.kind) * 0x9E3779B97F4A7C15ull;
  std::size_t payload = 0;
  switch (atom.kind) {
    case PivotAtom::Kind::blank: break;
    case PivotAtom::Kind::number: {
      const double value = atom.number == 0 ? 0.0 : atom.number;  // -0 hashes as +0
      std::uint64_t bits = 0;
      // Copies the bytes because reading a double through an integer pointer is undefined in C++.
      std::memcpy(&bits, &value, sizeof bits);
      payload = std::hash<std::uint64_t>{}(bits);
      break;
    }
    case PivotAtom::Kind::boolean: payload = atom.flag ? 1 : 2; break;
    case PivotAtom::Kind::text:
    case PivotAtom::Kind::error: payload = std::hash<std::string>{}(atom.text); break;
  }
  return seed ^ (payload + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2));
}

namespace {
// The position in this list is the enum value, and both functions below rely on it: average is 2
// and the third text is "average". A new aggregation has to take the same place in both.
constexpr std::string_view kPivotModelAggregationTexts[] = {"sum", "count", "average", "min", "max", "countNums"};
}  // namespace

std::string_view pivotAggregationText(PivotAggregation aggregation) {
  return kPivotModelAggregationTexts[static_cast<std::size_t>(aggregation)];
}

// The match is exact and case-sensitive, so "Sum" yields no value.
std::optional<PivotAggregation> pivotAggregationFromText(std::string_view text) {
  for (std::size_t i = 0; i < std::size(kPivotModelAggregationTexts); ++i) {
    if (kPivotModelAggregationTexts[i] == text) return static_cast<PivotAggregation>(i);
  }
  return std::nullopt;
}

std::string pivotAggregationCaption(PivotAggregation aggregation) {
  switch (aggregation) {
    case PivotAggregation::sum: return "Sum";
    case PivotAggregation::count: return "Count";
    case PivotAggregation::average: return "Average";
    case PivotAggregation::min: return "Minimum";
    case PivotAggregation::max: return "Maximum";
    case PivotAggregation::countNums: return "Count Numbers";
  }
  return "Sum";
}

std::string pivotMeasureCaption(PivotAggregation aggregation, const std::string& fieldName) {
  return pivotAggregationCaption(aggregation) + " of " + fieldName;
}

std::optional<MergeRange> pivotOutput(const WorkbookPivot& pivot) { return pivot.output; }

std::string pivotAtomText(const PivotAtom& atom) {
  switch (atom.kind) {
    case PivotAtom::Kind::blank: return "(blank)";
    case PivotAtom::Kind::number:
      // Catches -0 as well, which could otherwise show a sign.
      if (atom.number == 0) return "0";
      if (!std::isfinite(atom.number)) return "#NUM!";
      return number_text::general(atom.number, 15);
    case PivotAtom::Kind::boolean: return atom.flag ? "TRUE" : "FALSE";
    case PivotAtom::Kind::text:
    case PivotAtom::Kind::error: return atom.text;
  }
  return {};
}

PivotAtom pivotAtomFromCellValue(const Value& value) {
  if (const auto* number = std::get_if<Value::Number>(&value.kind)) {
    // Keeps NaN out of the number items. NaN does not equal itself, so such an item could not be
    // found again as a key.
    if (!std::isfinite(number->value)) return PivotAtom::errorItem("#NUM!");
    return PivotAtom::numberItem(number->value);
  }
  if (const auto* text = std::get_if<Value::Text>(&value.kind)) {
    if (text->value.empty()) return PivotAtom::blankItem();
    return PivotAtom::textItem(text->value);
  }
  if (const auto* flag = std::get_if<Value::Bool>(&value.kind)) return PivotAtom::boolItem(flag->value);
  if (const auto* error = std::get_if<Value::Error>(&value.kind)) return PivotAtom::errorItem(error->code);
  // Any other kind of value, an empty one included, counts as blank.
  return PivotAtom::blankItem();
}

Cell makePivotCell(const CellStyleBox& style, const PivotAtom& atom) {
  Cell cell;
  cell.styleBox = style;
  switch (atom.kind) {
    case PivotAtom::Kind::blank: break;
    case PivotAtom::Kind::number:
      // Whole numbers keep ".0" so the input reads back as the very same double.
      cell.input = std::isfinite(atom.number) ? number_text::package_text(atom.number) : "#NUM!";
      if (!std::isfinite(atom.number)) cell.setErrorCode(std::string("#NUM!"));
      break;
    // The leading apostrophe is the usual spreadsheet mark for literal text: the text "007" is
    // stored as "'007" and the text "TRUE" stays apart from the boolean.
    case PivotAtom::Kind::text: cell.input = "'" + atom.text; break;
    case PivotAtom::Kind::boolean: cell.input = atom.flag ? "TRUE" : "FALSE"; break;
    case PivotAtom::Kind::error:
      cell.input = atom.text;
      cell.setErrorCode(atom.text);
      break;
  }
  return cell;
}

// Fetches the box from the shared style store and hands over to the other overload. A caller with
// many cells in one style can keep the box and skip this lookup.
Cell makePivotCell(const CellStyle& style, const PivotAtom& atom) {
  return makePivotCell(CellStyleStore::shared().box(style), atom);
}

// "North" and "NORTH" share a key. Error texts are not folded.
PivotAtom pivotItemKey(const PivotAtom& atom) {
  if (atom.kind != PivotAtom::Kind::text) return atom;
  return PivotAtom::textItem(unicode::foldCase(atom.text));
}

// No value and an empty set mean opposite things: the first lets every item through, the second
// none.
std::optional<PivotKeySet> pivotItemKeys(const PivotFilter& filter) {
  if (filter.allowsAll()) return std::nullopt;
  PivotKeySet keys;
  for (const PivotAtom& atom : filter.allowed) keys.insert(pivotItemKey(atom));
  return keys;
}

// The key must already have passed through pivotItemKey, otherwise a text with capitals is not
// found.
bool pivotValueSetContains(const PivotKeySet& keys, const PivotAtom& key) { return keys.count(key) != 0; }

std::unordered_map<PivotAtom, std::int64_t, PivotAtomHash> pivotItemKeyIndex(const std::vector<PivotAtom>& items) {
  std::unordered_map<PivotAtom, std::int64_t, PivotAtomHash> index;
  index.reserve(items.size());
  // emplace leaves an existing entry alone, so for "North", "NORTH" the key maps to 0 and position
  // 1 does not appear.
  for (std::size_t i = 0; i < items.size(); ++i) index.emplace(pivotItemKey(items[i]), static_cast<std::int64_t>(i));
  return index;
}

}  // namespace tarnell
