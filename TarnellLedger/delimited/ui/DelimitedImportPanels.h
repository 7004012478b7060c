#pragma once
// Every open delimited import window, kept alive until it finishes; several may be open at
// once.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/Workbook.h"

namespace tarnell {

class DelimitedImportPanel;

class DelimitedImportPanels {
 public:
  // What an Import hands its workbook to (a new untitled document).
  using ImportAction = std::function<void(Workbook book)>;

  static DelimitedImportPanels& shared();

  // Shows a new import window over the file's bytes; its Import calls `onImport` once, and
  // the window leaves the list when it finishes either way.
  DelimitedImportPanel* open(std::shared_ptr<const std::string> data, const std::filesystem::path& source,
                             ImportAction onImport);

  std::size_t count() const { return panels_.size(); }
  // The open windows, oldest first.
  std::vector<DelimitedImportPanel*> panels() const;
  // Closes every window without importing (the application is quitting).
  void closeAll();

 private:
  std::map<std::string, std::unique_ptr<DelimitedImportPanel, void (*)(DelimitedImportPanel*)>> panels_;
  std::vector<std::string> order_;
  bool quitWatched_ = false;
};

}  // namespace tarnell
