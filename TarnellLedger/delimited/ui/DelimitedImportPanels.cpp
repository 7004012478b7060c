#include "delimited/ui/DelimitedImportPanels.h"

#include <QCoreApplication>

#include <algorithm>
#include <utility>

#include "delimited/ui/DelimitedImportPanel.h"
#include "model/Uuid.h"

namespace tarnell {

namespace {
// A panel may finish from inside one of its own signal handlers: it is deleted later, while an
// event loop is there to do it.
void deletePanelLater(DelimitedImportPanel* panel) {
  if (QCoreApplication::instance()) panel->deleteLater();
  else delete panel;
}
}  // namespace

DelimitedImportPanels& DelimitedImportPanels::shared() {
  static DelimitedImportPanels panels;
  return panels;
}

DelimitedImportPanel* DelimitedImportPanels::open(std::shared_ptr<const std::string> data,
                                                  const std::filesystem::path& source, ImportAction onImport) {
  if (!quitWatched_ && QCoreApplication::instance()) {
    // Quitting closes the open import windows without importing.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [this] { closeAll(); });
    quitWatched_ = true;
  }
  const std::string id = newUUIDText();
  auto* panel = new DelimitedImportPanel(std::move(data), source,
                                         [this, id, onImport = std::move(onImport)](std::optional<Workbook> book) {
                                           // Taking the entry out releases the panel and its bytes.
                                           panels_.erase(id);
                                           order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
                                           if (book && onImport) onImport(std::move(*book));
                                         });
  panels_.emplace(id, std::unique_ptr<DelimitedImportPanel, void (*)(DelimitedImportPanel*)>(panel, deletePanelLater));
  order_.push_back(id);
  panel->show();
  panel->raise();
  return panel;
}

std::vector<DelimitedImportPanel*> DelimitedImportPanels::panels() const {
  std::vector<DelimitedImportPanel*> list;
  for (const std::string& id : order_) list.push_back(panels_.at(id).get());
  return list;
}

void DelimitedImportPanels::closeAll() {
  for (DelimitedImportPanel* panel : panels()) panel->cancelImport();
}

}  // namespace tarnell
