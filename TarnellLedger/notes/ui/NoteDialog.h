#pragma once
// The note of the active cell, to edit (Save Note, Cancel) or, where the sheet keeps its notes
// unchanged, to read (Close).
#include <QDialog>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class QLineEdit;
class QPlainTextEdit;

namespace tarnell {

class NoteDialog final : public QDialog {
 public:
  NoteDialog(QWidget* parent, const std::string& cellName, const std::string& author, const std::string& text,
             bool readOnly);

  // Runs modally: the answers ("Author", "Text", "button") when Save Note was pressed.
  std::optional<nlohmann::json> ask();

 private:
  QLineEdit* author_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
  bool readOnly_ = false;
};

}  // namespace tarnell
