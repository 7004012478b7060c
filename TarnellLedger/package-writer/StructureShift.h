#pragma once
// How an insertion or deletion of whole rows or columns moves everything that names a place:
// indexes, addresses, ranges, index-keyed maps, filters, drawing anchors and whole sheets.
// Pure functions of their arguments; any thread.
//
// The index rule along the edited axis: an index before `at` stays; an insertion moves every
// other index on by `count`; a deletion removes `at`..`at`+`count`-1 and moves later indexes
// back by `count`. The rule itself never clamps; ranges and anchor cells apply the sheet's
// bounds where said.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "model/Address.h"
#include "model/FeatureTypes.h"
#include "model/Sheet.h"

namespace tarnell {

// The index rule; absent for a deleted index.
std::optional<std::int64_t> shiftedIndex(std::int64_t index, std::int64_t at, std::int64_t count, bool deleting);
std::optional<std::int64_t> shiftedIndex(std::int64_t index, const StructureEdit& edit);
// The rule for a line's own settings (a size, a style, a hidden flag, an outline level): absent
// also when the line is pushed past the sheet's last row (column), where it is cut off.
std::optional<std::int64_t> shiftedLineIndex(std::int64_t index, const StructureEdit& edit);

// The rule on the row (row edit) or column (column edit) of a cell; absent when deleted.
std::optional<Address> shiftedAddress(const Address& address, const StructureEdit& edit);

// A range moved, grown or shrunk along the edited axis; absent when every row (column) of it
// is deleted, or, when `bounded`, when its end passes the sheet's last row (column).
std::optional<MergeRange> shiftedRange(const MergeRange& range, const StructureEdit& edit, bool bounded = true);

// An anchor cell: a deleted index becomes `at`; the result is clamped to the sheet.
Address clampedAddress(const Address& address, const StructureEdit& edit);

// A list of line indexes through the line rule (shiftedLineIndex).
std::optional<std::vector<std::int64_t>> shiftIndexList(const std::optional<std::vector<std::int64_t>>& list,
                                                        const StructureEdit& edit);

// Reads the key of an index-keyed map: an optional sign, then decimal digits fitting 64 bits.
std::optional<std::int64_t> readIndexKey(std::string_view key);

// Re-keys a map of line settings by decimal index text (the line rule, shiftedLineIndex);
// unreadable, deleted and cut-off keys drop their entry and every surviving key comes back in
// plain decimal form.
template <typename T>
std::map<std::string, T> shiftIndexedMap(const std::map<std::string, T>& map, const StructureEdit& edit) {
  std::map<std::string, T> out;
  for (const auto& [key, value] : map) {
    const std::optional<std::int64_t> index = readIndexKey(key);
    if (!index) continue;
    const std::optional<std::int64_t> moved = shiftedLineIndex(*index, edit);
    if (!moved) continue;
    out.emplace(std::to_string(*moved), value);
  }
  return out;
}

// A range kept in JSON form ({"start":{"row","col"},"end":{...}}), read and written.
std::optional<MergeRange> rangeFromJSON(const nlohmann::json& value);
nlohmann::json rangeToJSON(const MergeRange& range);

// A record filter (its JSON form) moved with the edit; absent when its range vanishes or keeps
// only its header row.
std::optional<RecordFilter> shiftRecordFilter(const std::optional<RecordFilter>& filter, const StructureEdit& edit);

// A drawing anchor moved with the edit, measured on the sheet as it was before it.
DrawingAnchor shiftDrawingAnchor(const DrawingAnchor& anchor, const Sheet& sheet, const StructureEdit& edit);

// The sheet with every position-bearing field moved by the edit (cells, sizes, styles,
// hidden and frozen rows or columns, page breaks, merges, array ranges, notes, watches,
// hyperlinks, filters, scenarios, sparklines, rules, drawings and tables). Formula texts are
// not touched. Never fails.
Sheet applyStructureEdit(const Sheet& sheet, const StructureEdit& edit);

// The same for several edits in order, each measured on the sheet the ones before it left;
// the cells are carried through all of them in one pass.
Sheet applyStructureEdits(const Sheet& sheet, const std::vector<StructureEdit>& edits);

}  // namespace tarnell
