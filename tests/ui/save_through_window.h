#pragma once
// Saves a new workbook's window as a person does: Save asks with the window's destination
// sheet, whose folder and name are typed before Save is clicked; true once the document has
// been written to `file` and is no longer edited.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>

#include "document/TarnellDocument.h"
#include "document/ui/FileDestinationSheet.h"
#include "shell/ui/SheetWindowController.h"
#include "window_wait.h"

namespace tarnell {

inline void retypeDestinationField(QLineEdit* field, const QString& text) {
  field->setFocus();
  field->selectAll();
  QTest::keyClicks(field, text);
}

inline bool saveThroughWindow(SheetWindowController& window, TarnellDocument& document,
                              const std::filesystem::path& file) {
  window.perform("saveWorkbook:");
  FileDestinationSheet* sheet = window.destinationSheet.data();
  if (!sheet) return false;
  retypeDestinationField(sheet->folderField(), QString::fromStdString(file.parent_path().string()));
  retypeDestinationField(sheet->nameField(), QString::fromStdString(file.filename().string()));
  QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
  return QTest::qWaitFor(
      [&] { return document.fileURL() == file && document.savingCount == 0 && !document.isEdited(); }, kWindowWaitMs);
}

}  // namespace tarnell
