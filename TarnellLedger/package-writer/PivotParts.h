#pragma once
// The save's pivot step: every new or changed pivot gets its cache definition, cache records
// and pivot table parts written (a cache shared with another pivot is split off first), new
// parts are wired into the sheet, the workbook and the content types, and a deleted pivot takes
// its table part and, when no pivot still uses it, its cache with it. Unchanged pivots keep
// their parts byte for byte. Fails by throwing PackageWriteError.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "model/PivotModel.h"
#include "model/Workbook.h"
#include "package-writer/StyleWriter.h"
#include "package-writer/WorkbookManifest.h"
#include "package/ExcelArchive.h"

namespace tarnell {

namespace pivot_parts {
inline constexpr const char* kRefreshBeforeSaving = "Refresh this pivot before saving its changed definition.";
inline constexpr const char* kSourceMismatch =
    "The pivot source range no longer matches its cache fields. Refresh the pivot before saving.";
inline constexpr const char* kCacheTooLarge =
    "This pivot exceeds the editable 8 MB cache-part limit. Reduce its source before saving.";
inline constexpr const char* kRefreshLayout = "Refresh this pivot before saving its changed layout.";
inline constexpr const char* kOutputMismatch =
    "The pivot output does not match its field layout. Refresh the pivot before saving.";
inline constexpr const char* kUnsupportedChanged = "This pivot uses unsupported definitions and cannot be changed here.";
inline constexpr const char* kNoCacheIDs = "The workbook has no available pivot cache IDs.";
}  // namespace pivot_parts

// The numFmtId the style sheet gives a style ("0" when there is none).
std::string numFmtIdForStyle(const CellStyle& style, ExcelStyleWriter& styles);

// The cache definition, its relationships and the records part of one pivot.
void writePivotCache(const WorkbookPivot& pivot, const std::string& cachePath, const std::string& recordsPath,
                     const std::filesystem::path& folder, const Workbook& book, std::size_t sheetIndex,
                     ExcelStyleWriter& styles);
// The pivot table part and its relationship to the cache definition.
void writePivotTable(const WorkbookPivot& pivot, const std::string& tablePath, const std::string& cachePath,
                     std::int64_t cacheID, const std::filesystem::path& folder, ExcelStyleWriter& styles);

// True when more than one pivot of the source was read with this origin's cache.
bool pivotCacheSharedInSource(const PivotOrigin& origin, const ExcelSource& source);

void writePivots(const Workbook& book, const ExcelSource& source,
                 const std::map<std::string, ExcelPreparedSheet>& preparedSheets, const std::filesystem::path& folder,
                 ExcelArchive& archive, ExcelStyleWriter& styles);

}  // namespace tarnell
