#pragma once
// Cell formats of the styles part: a style that still equals its source record keeps that
// record; every other distinct style gets one new `xf`, built on a copy of the record it came
// from with only the changed groups replaced.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "model/CellStyle.h"
#include "model/Workbook.h"

namespace tarnell {

// The eight-digit ARGB text of a model colour ("#RRGGBB" or a colour name).
std::string argbHexForColor(std::string_view color);
// The built-in number format id of a code, when the code is one of the built-in ones.
std::optional<int> builtinNumberFormatID(std::string_view code);
// The code a style's number format is written with: its own code, else its preset's.
std::string numberFormatCode(const CellStyle& style);

// The order of the styleSheet's children.
std::span<const std::string_view> styleSheetChildOrder();

class ExcelStyleWriter {
 public:
  ExcelStyleWriter(pugi::xml_node root, std::vector<CellStyle> original) : root_(root), original_(std::move(original)) {}

  // The cellXfs index of a record that renders the style; appends at most one record.
  std::int64_t write(const CellStyle& style);
  // Records the part already holds for these styles (compared without their source record),
  // as a package this save wrote itself has: write() answers them before anything else.
  void adoptRecords(std::unordered_map<CellStyle, std::int64_t, CellStyleHash> records) { adopted_ = std::move(records); }
  // The cellXfs index of a record like the one at `index` whose quote prefix (the mark of a
  // text typed after an apostrophe) is `quoted`: `index` itself when it already agrees, else
  // one appended copy per index and flag.
  std::int64_t withQuotePrefix(std::int64_t index, bool quoted);
  bool changed() const { return changed_; }
  void markChanged() { changed_ = true; }

  // The first child of the root with that name, made when missing: in its place in the
  // styleSheet order, so a missing collection never lands after dxfs or extLst.
  pugi::xml_node collection(std::string_view name);
  // Appends a copy of `element` (or a new element `name` when null) to the collection, updates
  // its count and returns the new element and its position.
  std::pair<pugi::xml_node, std::int64_t> append(std::string_view collectionName, std::string_view name,
                                                 pugi::xml_node copyOf = {});
  pugi::xml_node root() const { return root_; }
  // The named-style record `xfId` takes another look: every cell format deriving from it without
  // an alignment of its own (now or written later) gets `alignment` (null: the default one),
  // the alignment it showed, written into itself, so its cells keep their look.
  void keepInheritedAlignment(std::int64_t xfId, pugi::xml_node alignment);
  // For a writer that writes the normal cell format 0 itself (a fresh package): the base lists
  // are not seeded first.
  void leaveBaseListsUnseeded() { seeded_ = true; }

 private:
  // Gives a styles part that lacks its base lists (an empty styleSheet, as some programs write)
  // the records that index 0 and the reserved positions stand for, before anything is appended:
  // otherwise the first record written lands at 0, which every cell without a format reads.
  void seedNeutralRecords();
  void writeKeptAlignment(pugi::xml_node xf);
  // The records of a collection by their bytes, so that a record is written once.
  struct RecordIndex {
    std::unordered_map<std::string, std::int64_t> positions;
    std::int64_t indexed = 0;  // the collection's records read so far
  };
  // The position of a record like the one just appended at `position`: an earlier identical
  // record's, when there is one (the new one is removed), else `position`.
  std::int64_t reuseRecord(std::string_view collectionName, pugi::xml_node record, std::int64_t position);
  // The part's own numFmt declarations, read once.
  void readDeclaredFormats();
  // The numFmtId a code is written with: its built-in id unless the part gives that id another
  // code, else a custom one.
  std::string numberFormatID(const std::string& code);
  // The numFmtId of a custom format with this code, reusing one the part already holds.
  std::string customFormatID(const std::string& code);

  void writeFont(pugi::xml_node record, const CellStyle& style, const CellStyle& base, bool fresh);
  void writeFill(pugi::xml_node record, const CellStyle& style);
  void writeBorder(pugi::xml_node record, const CellStyle& style);
  void writeNumberFormat(pugi::xml_node record, const CellStyle& style);
  void writeAlignment(pugi::xml_node record, const CellStyle& style);
  void writeProtection(pugi::xml_node record, const CellStyle& style);

  pugi::xml_node root_;
  std::vector<CellStyle> original_;
  std::unordered_map<CellStyle, std::int64_t, CellStyleHash> added_;
  std::unordered_map<CellStyle, std::int64_t, CellStyleHash> adopted_;
  std::map<std::pair<std::int64_t, bool>, std::int64_t> quoteVariants_;
  // Whether each cell format carries the quote prefix, read once: records are only ever
  // added, so the list is read again only for an index past its end.
  std::vector<bool> quotedRecords_;
  std::map<std::string, RecordIndex, std::less<>> records_;
  std::unordered_map<std::string, std::string> formatIDs_;  // format code -> numFmtId
  std::unordered_map<long long, std::string> declaredCodes_;  // declared numFmtId -> its code
  long long nextFormatID_ = 164;
  bool formatsRead_ = false;
  bool changed_ = false;
  bool seeded_ = false;
  // Alignments kept for the cell formats of replaced named-style records, by record position.
  std::map<std::int64_t, std::vector<std::pair<std::string, std::string>>> keptAlignments_;
};

// Writes the workbook's named styles into cellStyleXfs and cellStyles when they differ from
// the ones read from the package.
void writeNamedCellStyles(const SharedOptional<std::vector<NamedCellStyle>>& current,
                          const SharedOptional<std::vector<NamedCellStyle>>& source, ExcelStyleWriter& writer);

}  // namespace tarnell
