#include "document/DirectOpen.h"

#include "package-reader/ExcelImport.h"

namespace tarnell {

Outcome<std::shared_ptr<TarnellDocument>> openWorkbookFileDirectly(const std::filesystem::path& path) {
  ImportOutcome imported = importExcelWorkbook(path.string());
  if (!imported) {
    const ImportFailure& failure = imported.error();
    if (failure.cancelled) return FileError("The workbook was not opened because the operation was cancelled.");
    return failure.error;
  }
  auto document = std::make_shared<TarnellDocument>();
  document->replaceBook(std::move(imported).value());
  document->setFileURL(standardizedPath(path));
  TarnellDocumentController::shared().addDocument(document);
  document->createWindowController();
  document->showWindows();
  return document;
}

}  // namespace tarnell
