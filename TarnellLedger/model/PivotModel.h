#pragma once
// The stored definition of a pivot table, its source snapshot and the item values it groups
// by. A pivot lives in `Sheet::pivots` and is edited by replacing the whole value; the pivot
// feature (pivot/) reads sources, calculates and places it, the package reader and writer
// carry it in pivot cache and pivot table parts.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/Address.h"
#include "model/Cell.h"
#include "model/CellStyle.h"

namespace tarnell {

// One item value. Kinds in this order (the order feeds the hash): blank, number, text,
// bool, error. Numbers compare numerically (0 equals -0); texts and error texts exactly.
struct PivotAtom {
  enum class Kind : std::uint8_t { blank, number, text, boolean, error };
  Kind kind = Kind::blank;
  double number = 0;
  std::string text;  // the text or the error text
  bool flag = false;

  static PivotAtom blankItem() { return {}; }
  static PivotAtom numberItem(double v) { return {Kind::number, v, {}, false}; }
  static PivotAtom textItem(std::string v) { return {Kind::text, 0, std::move(v), false}; }
  static PivotAtom boolItem(bool v) { return {Kind::boolean, 0, {}, v}; }
  static PivotAtom errorItem(std::string v) { return {Kind::error, 0, std::move(v), false}; }

  friend bool operator==(const PivotAtom& a, const PivotAtom& b);
};

struct PivotAtomHash {
  std::size_t operator()(const PivotAtom& atom) const noexcept;
};

// How a value field combines its items, listed in the order the editor shows them.
enum class PivotAggregation : std::uint8_t { sum, count, average, min, max, countNums };
// "sum", "count", "average", "min", "max", "countNums".
std::string_view pivotAggregationText(PivotAggregation aggregation);
std::optional<PivotAggregation> pivotAggregationFromText(std::string_view text);
// The caption word: "Sum", "Count", "Average", "Minimum", "Maximum", "Count Numbers".
std::string pivotAggregationCaption(PivotAggregation aggregation);
// The caption a value field gets when none is given: the caption word, " of " and the field's
// name ("Sum of Amount").
std::string pivotMeasureCaption(PivotAggregation aggregation, const std::string& fieldName);

struct PivotCacheField {
  std::string name;
  std::vector<PivotAtom> items;  // the shared items, in display order
  CellStyle style;               // the style of the column's first data cell

  friend bool operator==(const PivotCacheField&, const PivotCacheField&) = default;
};

struct PivotCacheSnapshot {
  std::vector<PivotCacheField> fields;
  std::vector<std::vector<std::int64_t>> records;  // per record, the item index of each field

  friend bool operator==(const PivotCacheSnapshot&, const PivotCacheSnapshot&) = default;
};

struct PivotMeasure {
  std::int64_t field = 0;
  PivotAggregation aggregation = PivotAggregation::sum;
  std::string name;
  std::optional<CellStyle> format;

  friend bool operator==(const PivotMeasure&, const PivotMeasure&) = default;
};

struct PivotFilter {
  std::int64_t field = 0;
  std::vector<PivotAtom> allowed;
  std::optional<bool> all;  // true: every record passes and `allowed` is ignored

  bool allowsAll() const { return all.value_or(false); }
  friend bool operator==(const PivotFilter&, const PivotFilter&) = default;
};

// Where an imported pivot lives in the package it was read from.
struct PivotOrigin {
  std::string tablePath;
  std::string cachePath;
  std::optional<std::string> recordsPath;
  std::int64_t cacheID = 0;
  std::string relationID;

  friend bool operator==(const PivotOrigin&, const PivotOrigin&) = default;
};

inline constexpr const char* kTarnellPivotStyleName = "Tarnell Pivot";

struct WorkbookPivot {
  std::string id;
  std::string name;
  std::string source;
  Address start;
  std::vector<std::int64_t> rows;
  std::vector<std::int64_t> columns;
  std::vector<PivotMeasure> measures;
  std::vector<PivotFilter> filters;
  bool rowGrandTotals = true;
  bool columnGrandTotals = true;
  std::optional<MergeRange> output;
  std::optional<MergeRange> tableRange;
  std::optional<PivotCacheSnapshot> cache;
  std::string styleName = kTarnellPivotStyleName;
  std::optional<PivotOrigin> origin;
  std::optional<std::string> unsupported;  // set: kept from the package, not editable here

  friend bool operator==(const WorkbookPivot&, const WorkbookPivot&) = default;
};

// The cells a pivot table occupies, absent until it has been calculated.
std::optional<MergeRange> pivotOutput(const WorkbookPivot& pivot);

// The display text of an item: "0" for either zero, other numbers with 15 significant
// digits, "TRUE"/"FALSE", texts and errors as they are, "(blank)" for blank.
std::string pivotAtomText(const PivotAtom& atom);
// The item of a calculated value: an empty text is blank, a number that is not finite is
// the error "#NUM!".
PivotAtom pivotAtomFromCellValue(const Value& value);
// The stored cell a calculation writes for an item or a result, styled with `style`.
Cell makePivotCell(const CellStyle& style, const PivotAtom& atom);
Cell makePivotCell(const CellStyleBox& style, const PivotAtom& atom);

// Item keys: a text folds letter case (Unicode root case folding); every other kind is its
// own key. Filters and the importer compare items through them.
PivotAtom pivotItemKey(const PivotAtom& atom);
// The keys of a filter's allowed items; none when the filter lets everything through.
using PivotKeySet = std::unordered_set<PivotAtom, PivotAtomHash>;
std::optional<PivotKeySet> pivotItemKeys(const PivotFilter& filter);
bool pivotValueSetContains(const PivotKeySet& keys, const PivotAtom& key);
// Each item key of a field mapped to the first position holding it.
std::unordered_map<PivotAtom, std::int64_t, PivotAtomHash> pivotItemKeyIndex(const std::vector<PivotAtom>& items);

}  // namespace tarnell
