/*
 * Reads the file on the calling thread, turns a cancelled read into an ordinary error, and passes
 * only xlsx files that come with their source bytes on to openPackageDocument.
 */
#include "document/DirectOpen.h"

#include "document/WorkbookOpenJob.h"

namespace tarnell {

Outcome<std::shared_ptr<TarnellDocument>> openWorkbookFileDirectly(const std::filesystem::path& path) {
  Outcome<OpenedFile> opened = FileError(std::string());
  try {
    opened = readFileForOpen(path);
  } catch (const UserCancelledError&) {
    return FileError("The workbook was not opened because the operation was cancelled.");
  }
  if (!opened) return opened.error();
  if (!opened->sourceBytes || opened->extension != "xlsx") {
    return FileError(kUnsupportedOpenType);
  }
  return openPackageDocument(path, std::move(*opened));
}

}  // namespace tarnell
