#pragma once
// Opening a workbook file straight into a new document, on the calling thread: what start-up
// and the system's open requests use until a file is handed to a background open job.
#include <filesystem>
#include <memory>

#include "document/TarnellDocument.h"
#include "base/FileError.h"

namespace tarnell {

// Reads the package, makes a document with the file as its location, gives it its window and
// its first calculation. Fails with the sentence to show; nothing is made then.
Outcome<std::shared_ptr<TarnellDocument>> openWorkbookFileDirectly(const std::filesystem::path& path);

}  // namespace tarnell
