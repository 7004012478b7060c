#pragma once
// The workbook's sheet-metadata part during one save: dynamic-array formulas are marked by a
// `cm` index into its cellMetadata list. Entries other cells use are never edited: a changed
// entry is always a copy appended at the end.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "package/XmlDocument.h"
#include "package-reader/WorkbookMetadata.h"  // the metadata relationship type

namespace tarnell {

inline constexpr const char* kInvalidMetadataPartMessage = "Invalid Excel metadata part.";
inline constexpr const char* kSheetMetadataContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheetMetadata+xml";

class ExcelArrayMetadata {
 public:
  // Locates the part through the workbook's relationships (default "xl/metadata.xml") and
  // loads it, or starts an empty one in memory. Throws PackageWriteError.
  explicit ExcelArrayMetadata(std::filesystem::path folder);

  // The `cm` value that marks a cell (whose current `cm` is given) as a dynamic array.
  std::int64_t cellMetadataIndex(std::optional<std::int64_t> current);
  // The `cm` value for the cell without the dynamic-array mark; nothing: no `cm` at all.
  std::optional<std::int64_t> removeDynamicArrayIndex(std::optional<std::int64_t> current);
  // Writes the part, its relationship and content type when something changed.
  void save();

  bool changed() const { return changed_; }
  const std::string& path() const { return path_; }
  const XmlDocument& document() const { return document_; }

 private:
  pugi::xml_node metadataChild(std::string_view name, std::initializer_list<std::string_view> followers);
  std::pair<std::int64_t, std::int64_t> ensureDynamicArrayType();

  std::filesystem::path directory_;
  std::string path_;
  XmlDocument document_;
  pugi::xml_node root_;
  bool changed_ = false;
  std::map<std::int64_t, std::int64_t> mergedIndices_;
  std::map<std::int64_t, std::int64_t> removedIndices_;
  std::optional<std::int64_t> dynamicType_;
  std::optional<std::int64_t> futureIndex_;
};

// A cell's `cm` attribute read as a whole number, or nothing.
std::optional<std::int64_t> readCellMetadataIndex(const pugi::xml_node& cell);
// Sets `cm`, or removes it for nothing.
void writeCellMetadataIndex(pugi::xml_node cell, std::optional<std::int64_t> index);

}  // namespace tarnell
