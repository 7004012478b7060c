/*
 * Checks, creates and swaps sparkline groups, reporting each refusal as a sentence from the
 * messages header. createSparklines only lays out a new group; replaceSparklineGroups is the step
 * that puts it into a workbook, and it runs validateSparklineGroup first. Groups are decoded from
 * the sheet's records, changed as a list and stored back whole, so a failure at any check returns
 * before anything is stored.
 */
#include "sparklines/SparklineEditing.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "calculation/FormulaReferences.h"
#include "model/Queries.h"
#include "model/Uuid.h"
#include "model/ValueText.h"
#include "sparklines/SparklineMessages.h"

namespace tarnell::sparklines {

namespace {

namespace msg = messages;

bool sparklineEditingOneOf(std::string_view text, std::initializer_list<std::string_view> allowed) {
  return std::find(allowed.begin(), allowed.end(), text) != allowed.end();
}

// The number of cells of a one-row or one-column range text read on the sheet at `position`.
std::optional<std::int64_t> sparklineEditingLineLength(std::string_view text, std::size_t position,
                                                       const Workbook& workbook) {
  // The position decides which sheet a reference is read against, and the length is taken from the
  // resolved range.
  const auto resolved = resolveRangeReference(text, position, workbook);
  if (!resolved) return std::nullopt;
  const MergeRange& range = resolved->second;
  const std::int64_t rows = range.end.row - range.start.row + 1;
  const std::int64_t cols = range.end.col - range.start.col + 1;
  if (rows != 1 && cols != 1) return std::nullopt;
  // One factor is 1, so the product is the length: B2:F2 gives 1 * 5 = 5, while B2:F3 was refused
  // above.
  return rows * cols;
}

// A quote inside the name is doubled, as formula syntax requires: Bob's becomes 'Bob''s'!.
std::string sparklineEditingQuotedSheet(const std::string& name) {
  std::string out = "'";
  for (const char c : name) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'!";
}

}  // namespace

bool isSparklineColorText(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return false;
  // isxdigit is undefined for negative values, hence the cast for characters beyond ASCII.
  return std::all_of(text.begin() + 1, text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// The checks run from the group's own settings to its cells and ranges, and later ones rely on
// earlier ones: the order of the bounds is compared only once both are known to be present and
// finite.
Outcome<void> validateSparklineGroup(const SparklineGroup& group, const Sheet& sheet, const Workbook& workbook) {
  const bool settingsSupported =
      !group.unsupported && sparklineEditingOneOf(group.type, {"line", "column", "stacked"}) &&
      sparklineEditingOneOf(group.emptyCells, {"gap", "zero", "span"}) &&
      sparklineEditingOneOf(group.minType, {"individual", "group", "custom"}) &&
      sparklineEditingOneOf(group.maxType, {"individual", "group", "custom"}) && !group.lines.empty() &&
      group.lines.size() <= kMaxSparklinesPerGroup && std::isfinite(group.weight) && group.weight > 0 &&
      group.weight <= 10 &&
      std::all_of(group.colors.begin(), group.colors.end(), [](const auto& entry) { return isSparklineColorText(entry.second); });
  if (!settingsSupported) return FileError(msg::kSupportedSettings);
  if ((group.minimum && !std::isfinite(*group.minimum)) || (group.maximum && !std::isfinite(*group.maximum)) ||
      (group.minType == "custom" && !group.minimum) || (group.maxType == "custom" && !group.maximum))
    return FileError(msg::kCustomBounds);
  // Equal bounds fail too, since they leave no height to draw in. With only one custom bound there
  // is nothing to compare.
  if (group.minType == "custom" && group.maxType == "custom" && !(*group.minimum < *group.maximum))
    return FileError(msg::kBoundsOrder);
  // The views point into group.lines, which stays unchanged while the set lives.
  std::set<std::string_view> seen;
  for (const CellSparkline& line : group.lines)
    if (!seen.insert(line.location).second) return FileError(msg::kDistinctDestinations);

  const std::size_t position = sheetIndexWithID(workbook.sheets, sheet.id).value_or(workbook.sheets.size());
  // The outer optional says whether the date range has been measured, the inner one whether it was
  // a single row or column. It is measured once, at the first line that needs it.
  std::optional<std::optional<std::int64_t>> dateLength;
  for (const CellSparkline& line : group.lines) {
    if (!parseAddress(line.location)) return FileError(msg::kDestinationCell);
    // A source lost to a deletion has no length to check, so such a line passes and the group's
    // other settings can still be changed.
    if (line.formula.find("#REF!") != std::string::npos) continue;
    const std::optional<std::int64_t> length = sparklineEditingLineLength(line.formula, position, workbook);
    if (!length || *length > static_cast<std::int64_t>(kMaxSourceCells)) return FileError(msg::kSourceShape);
    if (group.dates) {
      if (!dateLength) dateLength = sparklineEditingLineLength(*group.dates, position, workbook);
      // Every measured source must match the dates: 12 dates with an 11-cell source fail.
      if (!*dateLength || **dateLength != *length) return FileError(msg::kDateLength);
    }
  }
  return {};
}

Outcome<SparklineGroup> createSparklines(const MergeRange& source, Address destination, bool perRow,
                                         const std::string& type, const Sheet& sourceSheet) {
  const std::int64_t count = perRow ? source.end.row - source.start.row + 1 : source.end.col - source.start.col + 1;
  // Checked before the last destination is computed, which also keeps that addition small.
  if (count > static_cast<std::int64_t>(kMaxSparklinesPerGroup)) return FileError(msg::kCreateLimit);
  const Address last = perRow ? Address{destination.row + count - 1, destination.col}
                              : Address{destination.row, destination.col + count - 1};
  // The destinations form a straight line, so checking its two ends covers every cell between.
  // Rows and columns count from zero.
  if (destination.row < 0 || destination.col < 0 || last.row >= kMaxRows || last.col >= kMaxColumns)
    return FileError(msg::kBeyondSheet);
  SparklineGroup group = newSparklineGroup();
  group.type = type;
  const std::string prefix = sparklineEditingQuotedSheet(sourceSheet.name);
  for (std::int64_t i = 0; i < count; ++i) {
    // Per row, source B2:M4 with destination N2 gives three lines: N2 reads B2:M2, N3 reads B3:M3
    // and N4 reads B4:M4. Per column, the same source gives twelve lines running across from N2,
    // the first reading B2:B4.
    const Address from = perRow ? Address{source.start.row + i, source.start.col} : Address{source.start.row, source.start.col + i};
    const Address to = perRow ? Address{source.start.row + i, source.end.col} : Address{source.end.row, source.start.col + i};
    const Address at = perRow ? Address{destination.row + i, destination.col} : Address{destination.row, destination.col + i};
    group.lines.push_back(CellSparkline{newUUIDText(), cellKey(at), prefix + cellKey(from) + ":" + cellKey(to)});
  }
  return group;
}

// Passing only a group adds it, only an id removes that group, and both together edit it. An id
// that matches no group removes nothing and is not an error.
Outcome<Workbook> replaceSparklineGroups(const std::optional<SparklineGroup>& group,
                                         const std::optional<std::string>& replacing, const std::string& sheetID,
                                         Workbook workbook) {
  const std::optional<std::size_t> position = sheetIndexWithID(workbook.sheets, sheetID);
  if (!position || workbook.sheets[*position].unmodeledSparklines.value_or(false))
    return FileError(msg::kUnmodelledSheet);
  Sheet& sheet = workbook.sheets[*position];
  std::vector<SparklineGroup> groups = sheetSparklineGroups(sheet);
  // The old group goes first, so an edited group may keep its own cells without finding them
  // taken.
  if (replacing)
    groups.erase(std::remove_if(groups.begin(), groups.end(), [&](const SparklineGroup& g) { return g.id == *replacing; }),
                 groups.end());
  if (group) {
    if (Outcome<void> valid = validateSparklineGroup(*group, sheet, workbook); !valid) return valid.error();
    // These views point into groups, so they are used up before push_back can move the strings.
    std::set<std::string_view> taken;
    for (const SparklineGroup& other : groups)
      for (const CellSparkline& line : other.lines) taken.insert(line.location);
    for (const CellSparkline& line : group->lines)
      if (taken.count(line.location)) return FileError(msg::kDestinationTaken);
    groups.push_back(*group);
  }
  // Counted after the removal and the addition, so replacing a group on a full sheet is judged by
  // the result.
  std::size_t total = 0;
  for (const SparklineGroup& g : groups) total += g.lines.size();
  if (groups.size() > kMaxGroupsPerSheet || total > kMaxSparklinesPerSheet) return FileError(msg::kSheetLimits);
  storeSparklineGroups(sheet, groups);
  return workbook;
}

Outcome<std::optional<double>> optionalSparklineNumber(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // Blank text succeeds with an empty optional, which callers must tell apart from an error: "
  // 2.5 " gives 2.5, "   " gives no number and "abc" gives the sentence.
  if (text.empty()) return std::optional<double>();
  const std::optional<double> number = doubleFromString(text);
  if (!number || !std::isfinite(*number)) return FileError(msg::kFiniteNumbers);
  return number;
}

std::optional<std::size_t> sparklineGroupAtCell(const std::vector<SparklineGroup>& groups, Address cell) {
  // Locations are compared as text, so a line is found when its location is written as cellKey
  // writes it, as createSparklines does.
  const std::string key = cellKey(cell);
  for (std::size_t g = 0; g < groups.size(); ++g)
    for (const CellSparkline& line : groups[g].lines)
      if (line.location == key) return g;
  return std::nullopt;
}

}  // namespace tarnell::sparklines
