#pragma once
// A sheet's notes and hyperlinks as the features read them. Hyperlinks and the note parts'
// source are kept as records (their JSON form); these helpers give them their fields, build
// records from fields, and find the note and the link at a cell.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/Address.h"
#include "model/FeatureTypes.h"
#include "model/Sheet.h"

namespace tarnell {

// The fields of a hyperlink record ("id", "range", "target", "location", "display",
// "tooltip", "sourceXML").
struct HyperlinkFields {
  std::string id;
  MergeRange range;
  std::optional<std::string> target;
  std::optional<std::string> location;
  std::optional<std::string> display;
  std::optional<std::string> tooltip;
  std::optional<std::string> sourceXML;

  friend bool operator==(const HyperlinkFields&, const HyperlinkFields&) = default;
};

// The link's fields; nothing when the record has no readable range.
std::optional<HyperlinkFields> hyperlinkFields(const CellHyperlink& link);
// Only the link's range (what the lookups need), without copying its texts.
std::optional<MergeRange> hyperlinkRange(const CellHyperlink& link);
// The record of those fields; an optional field is written only when present.
CellHyperlink hyperlinkRecord(const HyperlinkFields& fields);

// Where the package kept a sheet's notes: the comments part and the legacy drawing part.
struct AnnotationPaths {
  std::optional<std::string> commentsPath;
  std::optional<std::string> vmlPath;
};
AnnotationPaths annotationPaths(const std::optional<AnnotationSource>& source);
// The record, or nothing when neither path is known.
std::optional<AnnotationSource> annotationSourceRecord(const AnnotationPaths& paths);

// The first note whose address is the cell's key, exactly; null when none.
const CellNote* noteAtCell(const Sheet& sheet, std::int64_t row, std::int64_t col);
// The first link, in list order, whose range holds the cell.
std::optional<HyperlinkFields> hyperlinkAtCell(const Sheet& sheet, std::int64_t row, std::int64_t col);

// The notes and links of one sheet indexed by cell, for lookups made once per painted cell:
// building costs one pass over the lists, each lookup a hash probe (plus a scan of the few
// links too large to list cell by cell).
class AnnotationIndex {
 public:
  AnnotationIndex() = default;
  explicit AnnotationIndex(const Sheet& sheet);

  bool hasNote(std::int64_t row, std::int64_t col) const;
  bool hasLink(std::int64_t row, std::int64_t col) const;

 private:
  std::unordered_map<Address, std::size_t, AddressHash> notes_;
  std::unordered_map<Address, std::size_t, AddressHash> linkCells_;
  std::vector<MergeRange> largeLinks_;
};

}  // namespace tarnell
