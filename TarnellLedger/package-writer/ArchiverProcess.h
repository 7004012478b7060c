#pragma once
// Packing a package folder with the system zip tool.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/FileError.h"

namespace tarnell {

inline constexpr char kZipExecutable[] = "/usr/bin/zip";
inline constexpr std::size_t kArchiverOutputCap = 64'000'000;
// Packing a package of the largest accepted size takes seconds; a tool still running after
// this long is stuck, and the save ends instead of hanging.
inline constexpr std::chrono::milliseconds kArchiverTimeout = std::chrono::minutes(5);

inline constexpr char kArchiverFailedMessage[] = "The Excel archive could not be read or written. It may be encrypted or damaged.";
inline constexpr char kArchiverOutputLimitMessage[] = "This Excel file expands beyond Tarnell\u2019s import limit.";

// The archiver's compression level for the parts it compresses. Its default (6) takes nearly
// twice as long on a large worksheet for about a twentieth fewer bytes; a save is waited for,
// so the faster level is the better trade.
inline constexpr char kArchiverCompressionLevel[] = "-4";

// Runs `executable` with `arguments` in `workingFolder` (absent: the caller's) and returns what
// it wrote to standard output. The child gets a clean environment (only LC_ALL=C.UTF-8 and a
// fixed PATH: nothing like ZIP or ZIPOPT from the user's shell can change what it does), reads
// nothing and its standard error is discarded.
// Fails with kArchiverFailedMessage when the tool exits with a status other than 0, is killed
// or outlives `timeout`; with kArchiverOutputLimitMessage when it writes more than `outputCap`
// bytes (exactly the cap is accepted); and with the system's sentence when it cannot be started.
Outcome<std::string> runArchiverProcess(const std::string& executable, const std::vector<std::string>& arguments,
                                        const std::optional<std::filesystem::path>& workingFolder,
                                        std::size_t outputCap,
                                        std::chrono::milliseconds timeout = kArchiverTimeout);

// Packs every file under `packageFolder` into the ZIP file `packageFile` (entry names are the
// paths relative to the folder, and no entries for the folders) by running
// "/usr/bin/zip -q -r -D -4 <packageFile> ." in the folder.
// `packageFile` must lie outside the folder; a file already there is replaced, never updated.
// Fails as runArchiverProcess does, and with kArchiverFailedMessage when no package was written.
Outcome<void> packPackageFolder(const std::filesystem::path& packageFolder, const std::filesystem::path& packageFile);

// Brings the ZIP file `packageFile` (a copy of the source package) up to date with the parts of
// `packageFolder`: the entries named in `removed` are deleted ("/usr/bin/zip -q -nw -d"), then
// the files named in `written` (paths relative to the folder) are added or replace the entries
// of the same name ("/usr/bin/zip -q -D -X -nw -4" in the folder). Every other entry keeps its
// place and its compressed bytes; a replaced entry keeps its place and a new one is appended
// in the order given. Names are taken literally (no wildcards) and new entries carry no extra
// fields (no owner ids or extended times of this machine). Nothing to do is no run at all.
// Fails as runArchiverProcess does, and with kArchiverFailedMessage when no package is left.
Outcome<void> updatePackageArchive(const std::filesystem::path& packageFile, const std::filesystem::path& packageFolder,
                                   const std::vector<std::string>& written, const std::vector<std::string>& removed);

}  // namespace tarnell
