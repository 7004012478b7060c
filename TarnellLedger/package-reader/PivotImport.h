#pragma once
// Pivot tables of a package: each worksheet's pivot table parts with their cache definition and
// records become `WorkbookPivot` values, editable when their parts stay within what the model
// writes back, else kept read-only with the sentence saying why. Cells are never changed: the
// cells a pivot shows were imported as ordinary cells.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "base/FileError.h"
#include "model/PivotModel.h"
#include "model/Workbook.h"
#include "package-reader/StylesImport.h"
#include "package/ExcelArchive.h"

namespace tarnell {

namespace pivot_import {
inline constexpr const char* kTooManyPivots = "This worksheet contains more than 20 pivot tables.";
inline constexpr const char* kInvalidDefinition = "A pivot has an invalid definition, cache relationship or output range.";
inline constexpr const char* kInvalidLargeDefinition = "A large pivot definition has invalid cache or location metadata.";
inline constexpr const char* kPartTooLarge = "This pivot part exceeds the editable 8 MB metadata limit.";

inline constexpr const char* kLargeDefinition =
    "This pivot exceeds the editable 8 MB metadata limit. Its cached cells and original definition remain preserved.";
inline constexpr const char* kLargeCacheDefinition =
    "This pivot\u2019s cache definition exceeds the editable 8 MB limit and remains preserved.";
// What keeps a pivot's fields or options read-only, one sentence a cause.
inline constexpr const char* kFieldMetadata =
    "This pivot uses custom field metadata outside the editable subset. Its original definition and cached cells "
    "remain preserved.";
inline constexpr const char* kDateItems =
    "This pivot uses date cache items outside the editable subset. Its original definition and cached cells remain "
    "preserved.";
inline constexpr const char* kSubtotals =
    "This pivot uses subtotals outside the editable subset. Its original definition and cached cells remain "
    "preserved.";
inline constexpr const char* kLayoutOptions =
    "This pivot uses layout options outside the editable subset. Its original definition and cached cells remain "
    "preserved.";
inline constexpr const char* kValueOrFilterFields =
    "This pivot uses value or filter field settings outside the editable subset. Its original definition and "
    "cached cells remain preserved.";
inline constexpr const char* kGrouped =
    "This pivot uses grouped/calculated fields, data on rows, advanced formatting or an external source. Its original "
    "definition and cached cells remain preserved.";
inline constexpr const char* kCompact =
    "Compact multi-field layouts remain preserved. Create a tabular pivot in Tarnell to rearrange fields.";
inline constexpr const char* kFieldLimits = "This pivot\u2019s field layout is outside the supported limits and remains preserved.";
inline constexpr const char* kAggregation = "This pivot uses an unsupported aggregation or calculated display. It remains preserved.";
inline constexpr const char* kSharedItems =
    "This pivot\u2019s shared cache items exceed supported types or limits. It remains preserved.";
inline constexpr const char* kRecordsTooLarge =
    "This pivot\u2019s cache records exceed the editable 8 MB limit and remain preserved.";
inline constexpr const char* kTooManyCells = "This pivot cache exceeds 200,000 data cells and remains preserved.";
inline constexpr const char* kBadRecords = "This pivot has unsupported cache records. Its definition remains preserved.";
inline constexpr const char* kOutsideSubset =
    "This pivot\u2019s layout or filters are outside the editable subset. Its original definition remains preserved.";

inline constexpr std::size_t kMaxPartBytes = 8'000'000;
inline constexpr std::size_t kMaxPivotsPerSheet = 20;
}  // namespace pivot_import

// The item of a cache item element (m, n, s, d, b, e), or none; a date reads as its serial in
// the workbook's date system.
std::optional<PivotAtom> pivotAtomFromCacheItem(pugi::xml_node element, bool date1904);

// The source text of a cache definition's `cacheSource`: a table name, 'Sheet'!name, or
// 'Sheet'!ref; empty without a worksheet source.
std::string pivotCacheSourceText(pugi::xml_node cacheRoot, const Workbook& workbook);

// A table with one header row named by the text (case ignored, one leading "=" dropped): its
// sheet's position and its rectangle less its totals row.
std::optional<std::pair<std::size_t, MergeRange>> resolvePivotTableSource(std::string_view text, const Workbook& workbook);

// A sheet name in single quotes, each quote inside doubled: 'Bob''s Data'.
std::string quotedPivotSheetName(std::string_view name);

// The sheet (its position) and rectangle, header row included, of a pivot source text as
// packages write it: a table with one header row by name (less its totals row), a
// sheet-qualified range, a plain range on the current sheet, or a defined name of a
// sheet-qualified range.
std::optional<std::pair<std::size_t, MergeRange>> resolvePackagePivotSource(std::string_view text,
                                                                            const Workbook& workbook,
                                                                            std::optional<std::size_t> currentSheet);

// Reads every worksheet's pivots into its `pivots` (none when it has no pivot table). Fails the
// import for a package whose pivots are inconsistent; answers whether any pivot stays read-only.
Outcome<bool> readPivotParts(ExcelArchive& archive, const std::map<std::string, std::string>& sheetPaths,
                             const NumberFormatCodes& numberFormats, Workbook& workbook);

}  // namespace tarnell
