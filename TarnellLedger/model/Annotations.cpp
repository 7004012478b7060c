/*
 * Turns a sheet's JSON annotation records into typed fields and back, and finds the note or link
 * at a cell. Link reading and lookup all go through hyperlinkRange, so a record without a readable
 * range is passed over everywhere alike. noteAtCell and hyperlinkAtCell walk the sheet's lists on
 * each call, while AnnotationIndex walks them once in its constructor and then answers from its
 * own tables. The index keeps no tie to the sheet, so a change to the notes or links needs a new
 * index.
 */
#include "model/Annotations.h"

#include <nlohmann/json.hpp>

#include "model/RecordFields.h"

namespace tarnell {

namespace {

using json = nlohmann::json;

// A link over at most this many cells is listed cell by cell in the index.
constexpr std::int64_t kIndexedLinkCells = 4096;
// Past this many listed cells, further links are scanned instead.
constexpr std::size_t kIndexedCellBudget = 2'000'000;

}  // namespace

// The corners come back as written. A reversed range passes here too, but its contains() matches
// no cell.
std::optional<MergeRange> hyperlinkRange(const CellHyperlink& link) {
  const json& value = link.json();
  if (!value.is_object()) return std::nullopt;
  const auto range = value.find("range");
  if (range == value.end() || !range->is_object()) return std::nullopt;
  const auto start = range->find("start");
  const auto end = range->find("end");
  if (start == range->end() || end == range->end()) return std::nullopt;
  const std::optional<Address> first = recordAddress(*start);
  const std::optional<Address> last = recordAddress(*end);
  if (!first || !last) return std::nullopt;
  return MergeRange{*first, *last};
}

// Without a range the whole record gives nothing, but a missing id becomes an empty string, which
// hyperlinkRecord would write back as an empty "id".
std::optional<HyperlinkFields> hyperlinkFields(const CellHyperlink& link) {
  const std::optional<MergeRange> range = hyperlinkRange(link);
  if (!range) return std::nullopt;
  const json& value = link.json();
  HyperlinkFields fields;
  fields.id = recordText(value, "id").value_or("");
  fields.range = *range;
  fields.target = recordText(value, "target");
  fields.location = recordText(value, "location");
  fields.display = recordText(value, "display");
  fields.tooltip = recordText(value, "tooltip");
  fields.sourceXML = recordText(value, "sourceXML");
  return fields;
}

CellHyperlink hyperlinkRecord(const HyperlinkFields& fields) {
  json value = json::object();
  value["id"] = fields.id;
  value["range"] = json{{"start", addressRecord(fields.range.start)},
                        {"end", addressRecord(fields.range.end)}};
  if (fields.target) value["target"] = *fields.target;
  if (fields.location) value["location"] = *fields.location;
  if (fields.display) value["display"] = *fields.display;
  if (fields.tooltip) value["tooltip"] = *fields.tooltip;
  if (fields.sourceXML) value["sourceXML"] = *fields.sourceXML;
  return CellHyperlink(std::move(value));
}

AnnotationPaths annotationPaths(const std::optional<AnnotationSource>& source) {
  if (!source) return {};
  return AnnotationPaths{recordText(source->json(), "commentsPath"),
                         recordText(source->json(), "vmlPath")};
}

std::optional<AnnotationSource> annotationSourceRecord(const AnnotationPaths& paths) {
  if (!paths.commentsPath && !paths.vmlPath) return std::nullopt;
  json value = json::object();
  if (paths.commentsPath) value["commentsPath"] = *paths.commentsPath;
  if (paths.vmlPath) value["vmlPath"] = *paths.vmlPath;
  return AnnotationSource(std::move(value));
}

// Texts are compared, not coordinates: row 6, column 1 looks for "B7", so a note stored as "$B$7"
// or "b7" is not found. The pointer refers into the sheet's own list.
const CellNote* noteAtCell(const Sheet& sheet, std::int64_t row, std::int64_t col) {
  if (!sheet.notes) return nullptr;
  const std::string key = cellKey(row, col);
  for (const CellNote& note : *sheet.notes)
    if (note.address == key) return &note;
  return nullptr;
}

std::optional<HyperlinkFields> hyperlinkAtCell(const Sheet& sheet, std::int64_t row, std::int64_t col) {
  if (!sheet.hyperlinks) return std::nullopt;
  for (const CellHyperlink& link : *sheet.hyperlinks) {
    const std::optional<MergeRange> range = hyperlinkRange(link);
    if (range && range->contains(row, col)) return hyperlinkFields(link);
  }
  return std::nullopt;
}

AnnotationIndex::AnnotationIndex(const Sheet& sheet) {
  if (sheet.notes) {
    notes_.reserve(sheet.notes->size());
    // parseAddress also takes "$B$7" and "b7", so the address is turned back into text and must
    // equal the stored one; that keeps hasNote in agreement with noteAtCell.
    for (std::size_t i = 0; i < sheet.notes->size(); ++i)
      if (const std::optional<Address> at = parseAddress((*sheet.notes)[i].address);
          at && cellKey(*at) == (*sheet.notes)[i].address)
        notes_.emplace(*at, i);
  }
  if (sheet.hyperlinks) {
    std::size_t listed = 0;
    linkCells_.reserve(sheet.hyperlinks->size());
    for (std::size_t i = 0; i < sheet.hyperlinks->size(); ++i) {
      const std::optional<MergeRange> range = hyperlinkRange((*sheet.hyperlinks)[i]);
      if (!range) continue;
      const MergeRange& r = *range;
      // A reversed range covers no cell, and skipping it keeps rows and cols at 1 or more below.
      if (r.end.row < r.start.row || r.end.col < r.start.col) continue;
      const std::int64_t rows = r.end.row - r.start.row + 1;
      const std::int64_t cols = r.end.col - r.start.col + 1;
      // Each side is tested before the product, so rows * cols cannot overflow. A1:B2048 has 4096
      // cells and is listed; A1:B2049 has 4098 and is scanned. A link that would exceed the budget
      // is scanned too, yet a smaller one after it may still be listed.
      if (rows > kIndexedLinkCells || cols > kIndexedLinkCells || rows * cols > kIndexedLinkCells ||
          listed + static_cast<std::size_t>(rows * cols) > kIndexedCellBudget) {
        largeLinks_.push_back(r);
        continue;
      }
      listed += static_cast<std::size_t>(rows * cols);
      for (std::int64_t row = r.start.row; row <= r.end.row; ++row)
        for (std::int64_t col = r.start.col; col <= r.end.col; ++col) linkCells_.emplace(Address{row, col}, i);
    }
  }
}

bool AnnotationIndex::hasNote(std::int64_t row, std::int64_t col) const { return notes_.contains(Address{row, col}); }

// The scan runs when the probe fails, so a cell without a link costs a pass over all of
// largeLinks_.
bool AnnotationIndex::hasLink(std::int64_t row, std::int64_t col) const {
  if (linkCells_.contains(Address{row, col})) return true;
  for (const MergeRange& range : largeLinks_)
    if (range.contains(row, col)) return true;
  return false;
}

}  // namespace tarnell
