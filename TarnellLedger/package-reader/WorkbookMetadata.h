#pragma once
// Which cell-metadata indexes mark dynamic-array formulas. A spilling formula is written like a
// legacy array formula; only its cell's `cm` attribute, pointing into the workbook's sheet
// metadata part, tells the two apart.
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

#include <pugixml.hpp>

#include "base/FileError.h"

namespace tarnell {

class ExcelArchive;

inline constexpr const char* kSheetMetadataRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sheetMetadata";

// A metadata index attribute: a decimal integer with an optional sign and nothing else; -1
// for anything else, which matches no index.
std::int64_t metadataIndexValue(std::optional<std::string_view> text);

// The 1-based `cellMetadata` records that name the "XLDAPR" type with a dynamic future
// record. Irregular or missing metadata gives the empty set; only a metadata part that cannot
// be read or parsed fails.
Outcome<std::set<std::int64_t>> readDynamicArrayCellMetadata(ExcelArchive& archive, pugi::xml_node relationshipsRoot);

}  // namespace tarnell
