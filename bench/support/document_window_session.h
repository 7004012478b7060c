#pragma once
// A workbook opened in the real window, offscreen, as the window benchmarks share it: its own
// settings file in a temporary folder, the application session, the document and its window,
// the first calculation painted. Made after the application object and gone before it.
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <utility>

#include "document/TarnellDocument.h"
#include "model/Workbook.h"
#include "shell/ui/ApplicationSession.h"
#include "shell/ui/SheetWindowController.h"
#include "window_bench.h"

namespace windowbench {

struct DocumentWindowSession {
  QTemporaryDir folder;
  std::unique_ptr<tarnell::ApplicationSession> session;
  std::shared_ptr<tarnell::TarnellDocument> document;
  tarnell::SheetWindowController* window = nullptr;  // none when there was no workbook

  explicit DocumentWindowSession(std::optional<tarnell::Workbook> book) {
    tarnell::LaunchOptions options;
    options.settingsFile = folder.filePath(QStringLiteral("settings.ini"));
    session = std::make_unique<tarnell::ApplicationSession>(options);
    if (!book) return;
    document = tarnell::openWorkbookAsNewDocument(std::move(*book), false);
    window = dynamic_cast<tarnell::SheetWindowController*>(document->windowControllers().front());
    runUntil([this] { return window->hasShownCalculation(); });
  }
  ~DocumentWindowSession() {
    document.reset();
    session.reset();
  }
  DocumentWindowSession(const DocumentWindowSession&) = delete;
  DocumentWindowSession& operator=(const DocumentWindowSession&) = delete;
};

}  // namespace windowbench
