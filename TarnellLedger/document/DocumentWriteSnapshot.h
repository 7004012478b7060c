#pragma once
// What one save carries from the main thread, where it is taken, to the save thread.
#include <filesystem>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/FileError.h"
#include "calculation/CalculationResults.h"
#include "document/RecoveryCellDraft.h"
#include "model/Workbook.h"

namespace tarnell {

// The kinds of save. Explicit saves commit open cell entries first and check the folder;
// autosaves take the workbook as it stands.
enum class SaveOperation {
  save = 0,               // the Save command
  saveAs = 1,             // the document moves to a new file
  saveTo = 2,             // a copy; the document stays where it is (Export Excel)
  autosaveElsewhere = 3,  // a copy kept outside the document's file
  autosaveInPlace = 4,    // autosave to the document's own file
  autosaveAs = 5,
};

bool isAutosave(SaveOperation operation);

class LocalWorkbookStore;

// Fixed on the main thread (the book and what the save reads of the document); the last three
// fields are filled by the save thread alone, which never reads the document's own fields.
struct DocumentWriteSnapshot {
  Workbook book;
  // The document's finished calculation of `book`, when current as the save began; the save
  // reads it and lets it go.
  std::shared_ptr<const CalculationSnapshot> calculated;
  std::optional<std::filesystem::path> protectedRefreshSource;  // the file a Refresh keeps intact
  std::shared_ptr<LocalWorkbookStore> store;                     // keeps replaced contents
  std::function<Outcome<void>(const std::filesystem::path&)> beforeReplace;
  std::shared_ptr<const std::vector<std::uint8_t>> encoded;  // the package bytes made for this save
  std::optional<std::filesystem::path> targetURL;     // the destination as the write saw it
  std::optional<std::string> targetContents;          // its contents then; absent: no file was there
};

// Where earlier contents of a file are kept when a save replaces them. The recovery store
// provides one; a document without one keeps no versions.
class LocalWorkbookStore {
 public:
  virtual ~LocalWorkbookStore() = default;
  // Keeps `previous` as a version of the file at `url`; runs on the save thread. A failure is
  // one sentence.
  virtual Outcome<void> lockedRetainVersion(const std::filesystem::path& url, const std::string& previous,
                                            const std::string& title) = 0;
  // Keeps `bytes` as the recovery copy of the open workbook `owner`, replacing its previous
  // one; `now` in seconds since 2001. Runs off the main thread. A store without copies refuses.
  virtual Outcome<void> lockedSaveDraft(const std::string& owner, const std::string& bytes, double now,
                                        const std::string& title, const std::optional<std::filesystem::path>& source,
                                        const std::optional<RecoveryCellDraft>& cellDraft) {
    (void)owner, (void)bytes, (void)now, (void)title, (void)source, (void)cellDraft;
    return FileError("This store keeps no recovery copies.");
  }
  // Removes the recovery copies this process stored for `owner`.
  virtual Outcome<void> lockedDeleteEntry(const std::string& owner) {
    (void)owner;
    return {};
  }
};

}  // namespace tarnell
