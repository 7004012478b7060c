#pragma once
// Turning file bytes into the workbook a document edits: workbook packages and native
// snapshots (the JSON form of a workbook; older ones are converted to a package-backed
// workbook on reading).
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/FileError.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr std::uint64_t kPackageFileLimit = 50'000'000;

// What a read of a workbook package file gives.
struct PackageFileRead {
  std::string bytes;
  Workbook book;
  std::optional<std::int64_t> modificationDate;  // nanoseconds since 1970
};

// Reads a package file: refuses a file above 50 MB (by its size, and by the bytes actually
// read, so a growing file or a device cannot run the read on), bytes that are no ZIP
// package, and whatever the import refuses. Checks cancellation (a stopped open job ends
// with the user-cancelled error). Touches no document; any thread.
Outcome<PackageFileRead> readWorkbookForRefresh(const std::filesystem::path& url, double coordinationStart);

// The same read under file coordination, so a save of the same file in this process is never
// read half-way; a file missing at its path fails with `missing`.
Outcome<PackageFileRead> readPackageFileCoordinated(const std::filesystem::path& url, const std::string& missing);

// A native snapshot decoded, checked and (when made by an older model) converted.
Outcome<Workbook> openNativeSnapshot(std::string_view bytes);
// Refuses snapshots of a newer model; returns current or source-less workbooks unchanged and
// converts older ones into a package-backed workbook that keeps the snapshot's sheet ids.
Outcome<Workbook> migrateNativeWorkbook(const Workbook& workbook);
// Gives the sheets (with the package record's baseline, part paths and sheet-scoped names) the
// identities the map names for them: fresh id -> id to keep.
void rekeySheetIdentities(Workbook& workbook, const std::map<std::string, std::string>& identities);
// (new sheet id, old sheet id) for each position both lists have.
std::vector<std::pair<std::string, std::string>> pairSheetIdentities(const std::vector<Sheet>& fresh,
                                                                      const std::vector<Sheet>& old);

}  // namespace tarnell
