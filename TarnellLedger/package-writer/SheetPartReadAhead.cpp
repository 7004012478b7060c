/*
 * Loads one worksheet part on a worker thread and hands its data, or the exception it met, to the
 * caller once, joining before either is touched.
 */
#include "package-writer/SheetPartReadAhead.h"

#include <system_error>
#include <utility>

#include "package-writer/PartAccess.h"

namespace fs = std::filesystem;

namespace tarnell {

void SheetPartReadAhead::start() {
  if (path_.empty() || worker_.joinable() || started_) return;
  started_ = true;
  try {
    worker_ = std::thread([this] {
      try {
        read_ = std::make_unique<ExcelSheetData>(loadPackagePartBytes(path_, folder_));
      } catch (...) {
        failure_ = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    // The empty path makes take() return null, so the caller loads the part itself.
    path_.clear();
  }
}

std::unique_ptr<ExcelSheetData> SheetPartReadAhead::take(const std::string& path, const fs::path& folder) {
  if (!started_ || path_.empty() || path != path_) return nullptr;
  finish();
  path_.clear();
  // Tested before the failure: a replaced part discards the earlier read's error too.
  if (!partStillAsInSource(path, folder)) return nullptr;
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  return std::move(read_);
}

}  // namespace tarnell
