#include "data-tools/PasteRanges.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <tuple>
#include <utility>

#include "calculation/FormulaReferences.h"
#include "model/Queries.h"
#include "model/Uuid.h"
#include "model/ValidationRecord.h"
#include "structure/CellGeometry.h"
#include "structure/GeometrySourceTemplates.h"

namespace tarnell {

namespace {

// Rules a worksheet holds at most, and the highest priority a conditional rule takes.
constexpr std::size_t kPasteRangesRuleLimit = 1'000;
constexpr std::int64_t kPasteRangesPriorityLimit = 65'535;

std::string pasteRangesReference(const Sheet& sheet, const MergeRange& range) {
  return sheetReferencePrefix(sheet.name) + cellKey(range.start) + ":" + cellKey(range.end);
}

bool pasteRangesMeet(const MergeRange& a, const MergeRange& b) { return intersectionRange(a, b).has_value(); }

// Touching rectangles joined: first those over the same columns in consecutive rows, then
// those over the same rows in consecutive columns; the result ordered by first row, then first
// column. A rectangle listed twice (from two copied areas that overlap) is kept once.
std::vector<MergeRange> pasteRangesCompact(std::vector<MergeRange> ranges) {
  const auto join = [](std::vector<MergeRange>& list, bool downward) {
    std::sort(list.begin(), list.end(), [downward](const MergeRange& a, const MergeRange& b) {
      if (downward)
        return std::tie(a.start.col, a.end.col, a.start.row, a.end.row) <
               std::tie(b.start.col, b.end.col, b.start.row, b.end.row);
      return std::tie(a.start.row, a.end.row, a.start.col, a.end.col) <
             std::tie(b.start.row, b.end.row, b.start.col, b.end.col);
    });
    list.erase(std::unique(list.begin(), list.end()), list.end());
    std::vector<MergeRange> joined;
    joined.reserve(list.size());
    for (const MergeRange& range : list) {
      if (!joined.empty()) {
        MergeRange& last = joined.back();
        if (downward && last.start.col == range.start.col && last.end.col == range.end.col &&
            last.end.row + 1 == range.start.row) {
          last.end.row = range.end.row;
          continue;
        }
        if (!downward && last.start.row == range.start.row && last.end.row == range.end.row &&
            last.end.col + 1 == range.start.col) {
          last.end.col = range.end.col;
          continue;
        }
      }
      joined.push_back(range);
    }
    list = std::move(joined);
  };
  join(ranges, true);
  join(ranges, false);
  std::sort(ranges.begin(), ranges.end(), [](const MergeRange& a, const MergeRange& b) { return a.start < b.start; });
  return ranges;
}

// What is left of a rectangle once the rectangles of `cut` are taken out of it.
std::vector<MergeRange> pasteRangesWithout(const MergeRange& range, const std::vector<MergeRange>& cut) {
  std::vector<MergeRange> pieces{range};
  for (const MergeRange& hole : cut) {
    std::vector<MergeRange> next;
    for (const MergeRange& piece : pieces) {
      const std::optional<MergeRange> both = intersectionRange(piece, hole);
      if (!both) {
        next.push_back(piece);
        continue;
      }
      if (piece.start.row < both->start.row) next.push_back({piece.start, {both->start.row - 1, piece.end.col}});
      if (both->end.row < piece.end.row) next.push_back({{both->end.row + 1, piece.start.col}, piece.end});
      if (piece.start.col < both->start.col)
        next.push_back({{both->start.row, piece.start.col}, {both->end.row, both->start.col - 1}});
      if (both->end.col < piece.end.col)
        next.push_back({{both->start.row, both->end.col + 1}, {both->end.row, piece.end.col}});
    }
    pieces = std::move(next);
  }
  return pieces;
}

// The cells a paste writes as few rectangles.
std::vector<MergeRange> pasteRangesRegion(const std::map<Address, Cell>& pasted) {
  std::vector<MergeRange> runs;
  for (const auto& entry : pasted) {
    const Address& at = entry.first;
    if (!runs.empty() && runs.back().end.row == at.row && runs.back().end.col + 1 == at.col) runs.back().end.col = at.col;
    else runs.push_back(MergeRange{at, at});
  }
  return pasteRangesCompact(std::move(runs));
}

// A rule's ranges without the region's cells, each range cut in its place; none when no range
// meets the region.
std::optional<std::vector<MergeRange>> pasteRangesRemaining(const std::vector<MergeRange>& ranges,
                                                            const std::vector<MergeRange>& region) {
  std::vector<MergeRange> kept;
  bool met = false;
  for (const MergeRange& range : ranges) {
    std::vector<MergeRange> holes;
    for (const MergeRange& cut : region)
      if (pasteRangesMeet(range, cut)) holes.push_back(cut);
    if (holes.empty()) {
      kept.push_back(range);
      continue;
    }
    met = true;
    std::vector<MergeRange> pieces = pasteRangesCompact(pasteRangesWithout(range, holes));
    kept.insert(kept.end(), pieces.begin(), pieces.end());
  }
  if (!met) return std::nullopt;
  return kept;
}

// A formula text of a rule (with or without its "=") with its relative references moved.
std::string pasteRangesMovedFormula(const std::string& formula, std::int64_t rows, std::int64_t columns) {
  if (formula.empty() || (rows == 0 && columns == 0)) return formula;
  const bool bare = formula.front() != '=';
  const std::string moved =
      offsetCopiedFormulaReferences(bare ? "=" + formula : formula, static_cast<int>(rows), static_cast<int>(columns));
  return bare ? moved.substr(1) : moved;
}

// Every formula of a rule: a conditional rule's formulas and formula thresholds, a validation
// rule's two bounds (a list's source among them).
template <typename Visit>
void pasteRangesEachFormula(ConditionalStyleRule& rule, Visit visit) {
  if (rule.formulas)
    for (std::string& formula : *rule.formulas) visit(formula);
  if (rule.thresholds)
    for (ConditionalThreshold& threshold : *rule.thresholds)
      if (threshold.kind == "formula" && threshold.value) visit(*threshold.value);
}
template <typename Visit>
void pasteRangesEachFormula(ValidationFields& rule, Visit visit) {
  visit(rule.first);
  visit(rule.second);
}

// The rule's formulas read from a cell that far from the one they were read from; false when a
// reference ran off the sheet on the way (it becomes "#REF!").
template <typename Rule>
bool pasteRangesMoveFormulas(Rule& rule, std::int64_t rows, std::int64_t columns) {
  bool kept = true;
  pasteRangesEachFormula(rule, [&](std::string& formula) {
    std::string moved = pasteRangesMovedFormula(formula, rows, columns);
    kept = kept && referenceErrorCount(moved) <= referenceErrorCount(formula);
    formula = std::move(moved);
  });
  return kept;
}

// The rule over `ranges` (not empty), its formulas read from the first cell of its first range
// rather than from `anchor`. Where reading them there would lose a reference (the formula
// reached off the sheet from that cell), the first range whose first cell keeps every
// reference goes first; the others keep their order.
template <typename Rule>
Rule pasteRangesOver(const Rule& rule, const Address& anchor, std::vector<MergeRange> ranges) {
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    Rule moved = rule;
    if (!pasteRangesMoveFormulas(moved, ranges[i].start.row - anchor.row, ranges[i].start.col - anchor.col)) continue;
    std::rotate(ranges.begin(), ranges.begin() + static_cast<std::ptrdiff_t>(i),
                ranges.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    moved.ranges = std::move(ranges);
    return moved;
  }
  Rule moved = rule;
  pasteRangesMoveFormulas(moved, ranges.front().start.row - anchor.row, ranges.front().start.col - anchor.col);
  moved.ranges = std::move(ranges);
  return moved;
}

// A rule's definition: what it does, without where it applies and where it came from.
ConditionalStyleRule pasteRangesDefinition(ConditionalStyleRule rule) {
  rule.id.clear();
  rule.ranges.clear();
  rule.priority = 0;
  rule.sourceGroup.reset();
  rule.sourceIndex.reset();
  rule.portableRuleXML.reset();
  rule.portableGroupXML.reset();
  rule.portableFields.reset();
  rule.unwritableCopy.reset();
  return rule;
}
ValidationFields pasteRangesDefinition(ValidationFields rule) {
  rule.id.clear();
  rule.ranges.clear();
  rule.sourceIndex.reset();
  rule.portableXML.reset();
  return rule;
}

// Whether `pasted` does what `existing` does, its formulas read from the cell `existing`'s are.
template <typename Rule>
bool pasteRangesSameDefinition(const Rule& existing, const Rule& pasted) {
  if (existing.ranges.empty() || pasted.ranges.empty()) return false;
  Rule moved = pasted;
  if (!pasteRangesMoveFormulas(moved, existing.ranges.front().start.row - pasted.ranges.front().start.row,
                               existing.ranges.front().start.col - pasted.ranges.front().start.col))
    return false;
  return pasteRangesDefinition(existing) == pasteRangesDefinition(std::move(moved));
}

bool pasteRangesJoinable(const ConditionalStyleRule& rule) { return !rule.unwritableCopy.value_or(false); }
bool pasteRangesJoinable(const ValidationFields&) { return true; }

// The copied rows (or columns) of a sheet range's rows: the run of positions of the listed rows
// inside it; none when no listed row is.
std::optional<std::pair<std::int64_t, std::int64_t>> pasteRangesPositions(const std::vector<std::int64_t>& listed,
                                                                         std::int64_t first, std::int64_t last) {
  const auto from = std::lower_bound(listed.begin(), listed.end(), first);
  const auto to = std::upper_bound(listed.begin(), listed.end(), last);
  if (from >= to) return std::nullopt;
  return std::make_pair(static_cast<std::int64_t>(from - listed.begin()),
                        static_cast<std::int64_t>(to - listed.begin()) - 1);
}

// Where a cell or range of an area's grid lands: a rectangle, or several where the visible-cells
// rule spreads it over rows or columns that hidden ones separate; none where it falls outside the
// cells the paste placed.
std::vector<MergeRange> pasteRangesPlaced(const MergeRange& positions, const PastedAreaPlacement& placement,
                                          bool transpose, const std::optional<VisibleDestination>& visible) {
  const Address& at = placement.destination;
  const MergeRange block =
      transpose ? MergeRange{{at.row + positions.start.col, at.col + positions.start.row},
                             {at.row + positions.end.col, at.col + positions.end.row}}
                : MergeRange{{at.row + positions.start.row, at.col + positions.start.col},
                             {at.row + positions.end.row, at.col + positions.end.col}};
  if (!visible) return {block};
  // The runs of consecutive places the block's rows (or columns) went to.
  const auto runs = [](const std::vector<std::int64_t>& places, std::int64_t first, std::int64_t last) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    if (first < 0 || last >= static_cast<std::int64_t>(places.size())) return out;
    for (std::int64_t i = first; i <= last; ++i) {
      const std::int64_t place = places[static_cast<std::size_t>(i)];
      if (!out.empty() && out.back().second + 1 == place) out.back().second = place;
      else out.emplace_back(place, place);
    }
    return out;
  };
  const auto rows = runs(visible->rows, block.start.row - visible->start.row, block.end.row - visible->start.row);
  const auto columns =
      runs(visible->columns, block.start.col - visible->start.col, block.end.col - visible->start.col);
  std::vector<MergeRange> placed;
  for (const auto& [top, bottom] : rows)
    for (const auto& [left, right] : columns) placed.push_back(MergeRange{{top, left}, {bottom, right}});
  return placed;
}

// The sheet cell a position of an area's grid was copied from.
Address pasteRangesSource(const ClipboardArea& area, const Address& position) {
  const auto place = [](const std::optional<std::vector<std::int64_t>>& list, std::int64_t origin, std::int64_t i) {
    return list && i < static_cast<std::int64_t>(list->size()) ? (*list)[static_cast<std::size_t>(i)] : origin + i;
  };
  return Address{place(area.sourceRows, area.origin.row, position.row),
                 place(area.sourceColumns, area.origin.col, position.col)};
}

// Whether every range lies inside the area's grid.
bool pasteRangesInsideGrid(const ClipboardArea& area, const std::vector<MergeRange>& ranges) {
  std::int64_t width = 0;
  for (const std::vector<Cell>& line : area.cells) width = std::max<std::int64_t>(width, static_cast<std::int64_t>(line.size()));
  const std::int64_t height = static_cast<std::int64_t>(area.cells.size());
  return std::all_of(ranges.begin(), ranges.end(), [&](const MergeRange& range) {
    return range.start.row >= 0 && range.start.col >= 0 && range.start.row <= range.end.row &&
           range.start.col <= range.end.col && range.end.row < height && range.end.col < width;
  });
}

// One copied rule as it lands: the rule (its formulas read from `anchor`) and every place its
// copies take, over every area and repetition of the paste.
template <typename Rule>
struct PasteRangesLanding {
  Rule rule;
  Address anchor;
  std::vector<MergeRange> ranges;
};

// The copied rules of every placement gathered by the rule they were copied from, in the order
// they are first met; false when a rule's ranges lie outside its area's grid.
template <typename Rule, typename Read>
bool pasteRangesLandings(const std::vector<PastedAreaPlacement>& placements, bool transpose,
                         const std::optional<VisibleDestination>& visible, Read read,
                         std::vector<PasteRangesLanding<Rule>>& landings) {
  for (const PastedAreaPlacement& placement : placements) {
    for (Rule rule : read(*placement.area)) {
      if (rule.ranges.empty()) continue;
      if (!pasteRangesInsideGrid(*placement.area, rule.ranges)) return false;
      std::vector<MergeRange> placed;
      for (const MergeRange& positions : rule.ranges) {
        std::vector<MergeRange> pieces = pasteRangesPlaced(positions, placement, transpose, visible);
        if (pieces.empty()) return false;
        placed.insert(placed.end(), pieces.begin(), pieces.end());
      }
      auto landing = std::find_if(landings.begin(), landings.end(),
                                  [&](const PasteRangesLanding<Rule>& known) { return known.rule.id == rule.id; });
      if (landing == landings.end()) {
        // Its formulas move as the formula of the cell its first range starts at.
        const Address source = pasteRangesSource(*placement.area, rule.ranges.front().start);
        const Address target = placed.front().start;
        pasteRangesMoveFormulas(rule, target.row - source.row, target.col - source.col);
        landings.push_back(PasteRangesLanding<Rule>{std::move(rule), target, {}});
        landing = std::prev(landings.end());
      }
      landing->ranges.insert(landing->ranges.end(), placed.begin(), placed.end());
    }
  }
  return true;
}

// The destination's rules without the pasted cells, then each copied rule over its new cells:
// joined to an equal rule of the destination, else added after them through `add`.
template <typename Rule, typename Add>
std::vector<Rule> pasteRangesRules(const std::vector<Rule>& existing, const std::vector<MergeRange>& region,
                                   std::vector<PasteRangesLanding<Rule>> landings, bool& changed, Add add) {
  std::vector<Rule> rules;
  rules.reserve(existing.size() + landings.size());
  for (const Rule& rule : existing) {
    std::optional<std::vector<MergeRange>> rest = pasteRangesRemaining(rule.ranges, region);
    if (!rest) {
      rules.push_back(rule);
      continue;
    }
    changed = true;
    if (rest->empty()) continue;
    rules.push_back(pasteRangesOver(rule, rule.ranges.front().start, std::move(*rest)));
  }
  const std::size_t kept = rules.size();
  for (PasteRangesLanding<Rule>& landing : landings) {
    changed = true;
    Rule pasted = pasteRangesOver(landing.rule, landing.anchor, pasteRangesCompact(std::move(landing.ranges)));
    auto equal = std::find_if(rules.begin(), rules.begin() + static_cast<std::ptrdiff_t>(kept), [&](const Rule& rule) {
      return pasteRangesJoinable(rule) && pasteRangesSameDefinition(rule, pasted);
    });
    if (equal == rules.begin() + static_cast<std::ptrdiff_t>(kept)) {
      add(pasted);
      rules.push_back(std::move(pasted));
      continue;
    }
    std::vector<MergeRange> joined = equal->ranges;
    joined.insert(joined.end(), pasted.ranges.begin(), pasted.ranges.end());
    *equal = pasteRangesOver(*equal, equal->ranges.front().start, pasteRangesCompact(std::move(joined)));
  }
  return rules;
}

// The merges after a paste: the destination's that the paste keeps (checked), then the copied
// ones (placed) where the paste carries formatting.
Outcome<std::vector<MergeRange>> pasteRangesMerges(const std::vector<PastedAreaPlacement>& placements,
                                                   const Sheet& sheet, const std::map<Address, Cell>& pasted,
                                                   const std::vector<MergeRange>& region, bool formats, bool transpose,
                                                   const std::optional<VisibleDestination>& visible) {
  std::vector<MergeRange> merges;
  if (sheet.merges) {
    for (const MergeRange& merge : *sheet.merges) {
      std::vector<MergeRange> written;
      for (const MergeRange& cut : region)
        if (const std::optional<MergeRange> both = intersectionRange(merge, cut)) written.push_back(*both);
      if (written.empty()) {
        merges.push_back(merge);
        continue;
      }
      // Formatting pasted over the whole merged area replaces it with the block's own.
      if (formats && pasteRangesWithout(merge, region).empty()) continue;
      for (const MergeRange& part : written) {
        if (part.start == merge.start && part.end == merge.start) continue;  // its visible cell alone
        if (formats) return FileError(pastePartialMergeRefusal(sheet, merge));
        // Values and formulas keep the merge: no new value may go where it hides it.
        for (std::int64_t r = part.start.row; r <= part.end.row; ++r)
          for (std::int64_t c = part.start.col; c <= part.end.col; ++c) {
            if (Address{r, c} == merge.start) continue;
            const auto cell = pasted.find(Address{r, c});
            if (cell != pasted.end() && !cell->second.input.empty() && cell->second.input != sheet.cellAt(r, c).input)
              return FileError(pasteHiddenValueRefusal(sheet, merge));
          }
      }
      merges.push_back(merge);
    }
  }
  if (!formats) return merges;
  const std::size_t kept = merges.size();
  for (const PastedAreaPlacement& placement : placements) {
    if (!placement.area->merges) continue;
    if (!pasteRangesInsideGrid(*placement.area, *placement.area->merges)) return FileError(kPasteRangesMismatch);
    for (const MergeRange& positions : *placement.area->merges) {
      const std::vector<MergeRange> pieces = pasteRangesPlaced(positions, placement, transpose, visible);
      if (pieces.empty()) return FileError(kPasteRangesMismatch);
      const MergeRange whole{pieces.front().start, pieces.back().end};
      if (pieces.size() > 1) return FileError(pasteMergeOverHiddenRefusal(sheet, whole));
      if (whole.start == whole.end) continue;
      if (std::find(merges.begin() + static_cast<std::ptrdiff_t>(kept), merges.end(), whole) != merges.end())
        continue;  // the same merge of two copied areas that overlap
      for (std::size_t i = 0; i < merges.size(); ++i) {
        if (!pasteRangesMeet(merges[i], whole)) continue;
        if (i < kept) return FileError(pastePartialMergeRefusal(sheet, merges[i]));
        return FileError(kPasteAreasOverlap);
      }
      merges.push_back(whole);
    }
  }
  return merges;
}

// A list stored back on the sheet: absent stays absent when it is empty.
template <typename T>
void pasteRangesStore(SharedOptional<std::vector<T>>& slot, std::vector<T> list) {
  if (!slot && list.empty()) return;
  slot = std::move(list);
}

}  // namespace

std::string pastePartialMergeRefusal(const Sheet& sheet, const MergeRange& merge) {
  return "The paste would change part of the merged cells " + pasteRangesReference(sheet, merge) +
         ". Unmerge them or select the whole merged area first.";
}

std::string pasteHiddenValueRefusal(const Sheet& sheet, const MergeRange& merge) {
  return "The paste would hide values under the merged cells " + pasteRangesReference(sheet, merge) +
         ". Unmerge them first.";
}

std::string pasteMergeOverHiddenRefusal(const Sheet& sheet, const MergeRange& merge) {
  return "The pasted merged cells " + pasteRangesReference(sheet, merge) +
         " would cover hidden rows or columns. Show them first, or paste Values.";
}

CopiedCellRanges copiedCellRanges(const Workbook& book, const Sheet& sheet, const std::vector<std::int64_t>& rows,
                                  const std::vector<std::int64_t>& columns) {
  CopiedCellRanges out;
  if (rows.empty() || columns.empty() || !std::is_sorted(rows.begin(), rows.end()) ||
      !std::is_sorted(columns.begin(), columns.end()))
    return out;
  const auto positions = [&](const MergeRange& range) -> std::optional<MergeRange> {
    const auto r = pasteRangesPositions(rows, range.start.row, range.end.row);
    const auto c = pasteRangesPositions(columns, range.start.col, range.end.col);
    if (!r || !c) return std::nullopt;
    return MergeRange{{r->first, c->first}, {r->second, c->second}};
  };
  // The copied part of a range in sheet cells (its first and last copied rows and columns).
  const auto copiedPart = [&](const MergeRange& range) -> std::optional<MergeRange> {
    const std::optional<MergeRange> at = positions(range);
    if (!at) return std::nullopt;
    const auto row = [&](std::int64_t i) { return rows[static_cast<std::size_t>(i)]; };
    const auto column = [&](std::int64_t i) { return columns[static_cast<std::size_t>(i)]; };
    return MergeRange{{row(at->start.row), column(at->start.col)}, {row(at->end.row), column(at->end.col)}};
  };
  // A rule over the copied part of its ranges, the ranges then as positions.
  const auto copiedRule = [&](auto rule) -> std::optional<decltype(rule)> {
    std::vector<MergeRange> parts;
    for (const MergeRange& range : rule.ranges)
      if (const std::optional<MergeRange> part = copiedPart(range)) parts.push_back(*part);
    if (parts.empty()) return std::nullopt;
    auto copied = pasteRangesOver(rule, rule.ranges.front().start, std::move(parts));
    for (MergeRange& range : copied.ranges) range = *positions(range);
    return copied;
  };

  if (sheet.merges) {
    for (const MergeRange& merge : *sheet.merges) {
      if (!std::binary_search(rows.begin(), rows.end(), merge.start.row) ||
          !std::binary_search(columns.begin(), columns.end(), merge.start.col))
        continue;
      const std::optional<MergeRange> at = positions(merge);
      if (!at || at->start == at->end) continue;
      if (!out.merges) out.merges.emplace();
      out.merges->push_back(*at);
    }
  }
  if (!sheet.conditionalFormats && !sheet.validations) return out;
  // A rule read from the package takes its definition there along, where it can be read.
  GeometrySourceTemplates templates(book);
  if (sheet.conditionalFormats) {
    for (const ConditionalStyleRule& rule : *sheet.conditionalFormats) {
      std::optional<ConditionalStyleRule> copied = copiedRule(rule);
      if (!copied) continue;
      if (Outcome<ConditionalStyleRule> carried = templates.portableConditionalRule(*copied, sheet)) {
        copied->portableRuleXML = carried->portableRuleXML;
        copied->portableGroupXML = carried->portableGroupXML;
        copied->portableFields = carried->portableFields;
      }
      copied->sourceGroup.reset();
      copied->sourceIndex.reset();
      if (!out.conditionalFormats) out.conditionalFormats.emplace();
      out.conditionalFormats->push_back(std::move(*copied));
    }
  }
  if (sheet.validations) {
    for (const ValidationRule& record : *sheet.validations) {
      std::optional<ValidationFields> copied = copiedRule(validationFields(record));
      if (!copied) continue;
      if (Outcome<ValidationRule> carried = templates.portableValidationRule(record, sheet))
        copied->portableXML = validationFields(*carried).portableXML;
      copied->sourceIndex.reset();
      if (!out.validations) out.validations.emplace();
      out.validations->push_back(validationRecord(*copied));
    }
  }
  return out;
}

std::vector<PastedAreaPlacement> pastedAreaPlacements(const ClipboardCells& payload, std::int64_t row,
                                                      std::int64_t column, bool transpose, std::int64_t tileRows,
                                                      std::int64_t tileColumns) {
  std::vector<PastedAreaPlacement> placements;
  if (!payload.areas) {
    std::int64_t height = static_cast<std::int64_t>(payload.grid.cells.size()), width = 0;
    for (const std::vector<Cell>& line : payload.grid.cells)
      width = std::max<std::int64_t>(width, static_cast<std::int64_t>(line.size()));
    if (transpose) std::swap(height, width);
    for (std::int64_t i = 0; i < tileRows; ++i)
      for (std::int64_t j = 0; j < tileColumns; ++j)
        placements.push_back({&payload.grid, {row + i * height, column + j * width}});
    return placements;
  }
  for (const ClipboardArea& area : *payload.areas) {
    std::int64_t rowOffset = area.origin.row - payload.grid.origin.row;
    std::int64_t columnOffset = area.origin.col - payload.grid.origin.col;
    if (transpose) std::swap(rowOffset, columnOffset);
    placements.push_back({&area, {row + rowOffset, column + columnOffset}});
  }
  return placements;
}

namespace {

// The sheet with the merges and rules a paste leaves; `formats`: the paste carries the block's
// merges and rules (and takes the destination's from under its cells).
Outcome<Sheet> pasteRangesLanded(const std::vector<PastedAreaPlacement>& placements, const Sheet& sheet,
                                 const std::map<Address, Cell>& pasted, bool formats, bool carries, bool transpose,
                                 const std::optional<VisibleDestination>& visible, bool foreign) {
  // Nothing here for the paste to meet: the sheet as it is.
  if (!sheet.merges && !(formats && (carries || sheet.conditionalFormats || sheet.validations))) return sheet;
  const std::vector<MergeRange> region = pasteRangesRegion(pasted);
  Outcome<std::vector<MergeRange>> merges =
      pasteRangesMerges(placements, sheet, pasted, region, formats, transpose, visible);
  if (!merges) return merges.error();
  Sheet out = sheet;
  if (!sheet.merges || *merges != *sheet.merges) pasteRangesStore(out.merges, std::move(*merges));
  if (!formats) return out;

  // Conditional rules: those copied come after the destination's, by their own priority order.
  std::vector<PasteRangesLanding<ConditionalStyleRule>> conditional;
  const auto conditionalOf = [](const ClipboardArea& area) {
    return area.conditionalFormats ? *area.conditionalFormats : std::vector<ConditionalStyleRule>{};
  };
  if (!pasteRangesLandings(placements, transpose, visible, conditionalOf, conditional))
    return FileError(kPasteRangesMismatch);
  std::stable_sort(conditional.begin(), conditional.end(),
                   [](const auto& a, const auto& b) { return a.rule.priority < b.rule.priority; });
  const std::vector<ConditionalStyleRule> noRules;
  const std::vector<ConditionalStyleRule>& existing = sheet.conditionalFormats ? *sheet.conditionalFormats : noRules;
  std::int64_t priority = 0;
  for (const ConditionalStyleRule& rule : existing) priority = std::max(priority, rule.priority);
  if (sheet.conditionalReservedPriorities)
    for (std::int64_t reserved : *sheet.conditionalReservedPriorities) priority = std::max(priority, reserved);
  bool rulesChanged = false;
  std::vector<ConditionalStyleRule> rules = pasteRangesRules(
      existing, region, std::move(conditional), rulesChanged, [&](ConditionalStyleRule& rule) {
        rule.id = newUUIDText();
        rule.priority = ++priority;
        rule.sourceGroup.reset();
        rule.sourceIndex.reset();
        rule.unwritableCopy.reset();
        // Another workbook's imported definition names parts of its own package.
        if (foreign) {
          rule.portableRuleXML.reset();
          rule.portableGroupXML.reset();
          rule.portableFields.reset();
        }
      });
  if (rulesChanged) {
    if (priority > kPasteRangesPriorityLimit || rules.size() > std::max(kPasteRangesRuleLimit, existing.size()))
      return FileError(kPasteRuleLimits);
    pasteRangesStore(out.conditionalFormats, std::move(rules));
  }

  // Validation rules.
  std::vector<PasteRangesLanding<ValidationFields>> validation;
  const auto validationOf = [](const ClipboardArea& area) {
    std::vector<ValidationFields> fields;
    if (area.validations)
      for (const ValidationRule& record : *area.validations) fields.push_back(validationFields(record));
    return fields;
  };
  if (!pasteRangesLandings(placements, transpose, visible, validationOf, validation))
    return FileError(kPasteRangesMismatch);
  std::vector<ValidationFields> current;
  if (sheet.validations)
    for (const ValidationRule& record : *sheet.validations) current.push_back(validationFields(record));
  bool validationsChanged = false;
  std::vector<ValidationFields> checks =
      pasteRangesRules(current, region, std::move(validation), validationsChanged, [](ValidationFields& rule) {
        rule.id = newUUIDText();
        rule.sourceIndex.reset();
      });
  if (validationsChanged) {
    std::vector<ValidationRule> records;
    records.reserve(checks.size());
    // A rule the paste did not touch keeps its record as it came.
    for (const ValidationFields& fields : checks) {
      const auto same = std::find_if(current.begin(), current.end(),
                                     [&](const ValidationFields& before) { return before == fields; });
      records.push_back(same != current.end() && sheet.validations
                            ? (*sheet.validations)[static_cast<std::size_t>(same - current.begin())]
                            : validationRecord(fields));
    }
    pasteRangesStore(out.validations, std::move(records));
  }
  return out;
}

// A sheet's validation rules as the checks read them: equal when they check the same cells the
// same way, however their records were written.
std::vector<ValidationFields> pasteRangesValidationChecks(const Sheet& sheet) {
  std::vector<ValidationFields> checks;
  if (sheet.validations)
    for (const ValidationRule& record : *sheet.validations) checks.push_back(validationFields(record));
  return checks;
}

// Whether two sheets hold the same merges (in any order) and the same rules.
bool pasteRangesSameMergesAndRules(const Sheet& a, const Sheet& b) {
  std::vector<MergeRange> first = a.merges ? *a.merges : std::vector<MergeRange>{};
  std::vector<MergeRange> second = b.merges ? *b.merges : std::vector<MergeRange>{};
  std::sort(first.begin(), first.end(), [](const MergeRange& x, const MergeRange& y) { return x.start < y.start; });
  std::sort(second.begin(), second.end(), [](const MergeRange& x, const MergeRange& y) { return x.start < y.start; });
  const auto rules = [](const Sheet& sheet) {
    return sheet.conditionalFormats ? *sheet.conditionalFormats : std::vector<ConditionalStyleRule>{};
  };
  return first == second && rules(a) == rules(b) &&
         pasteRangesValidationChecks(a) == pasteRangesValidationChecks(b);
}

}  // namespace

Outcome<Sheet> pasteCellRanges(const std::vector<PastedAreaPlacement>& placements, const Sheet& sheet,
                               const std::map<Address, Cell>& pasted, PasteMode mode, bool transpose,
                               const std::optional<VisibleDestination>& visible, bool foreign) {
  const bool formats = mode == PasteMode::cellsAndFormatting || mode == PasteMode::formatting;
  const bool carries = std::any_of(placements.begin(), placements.end(), [](const PastedAreaPlacement& placement) {
    return placement.area->merges || placement.area->conditionalFormats || placement.area->validations;
  });
  if (!formats || !sheetIsProtected(sheet))
    return pasteRangesLanded(placements, sheet, pasted, formats, carries, transpose, visible, foreign);
  // A protected sheet keeps its merges and rules, which its protection holds: the cells are
  // pasted there as Values pastes them. A block whose merges or rules would change the sheet's is
  // refused rather than pasted without them; one whose merges and rules are there already (a row
  // of a form pasted onto the next) pastes.
  Outcome<Sheet> kept = pasteRangesLanded(placements, sheet, pasted, false, carries, transpose, visible, foreign);
  if (!kept || !carries) return kept;
  const Outcome<Sheet> brought = pasteRangesLanded(placements, sheet, pasted, true, carries, transpose, visible, foreign);
  if (!brought || !pasteRangesSameMergesAndRules(*brought, *kept)) return FileError(kPasteProtectedRanges);
  return kept;
}

}  // namespace tarnell
