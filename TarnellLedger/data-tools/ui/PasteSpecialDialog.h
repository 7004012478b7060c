#pragma once
// Paste Special: what to paste (cells and formatting, values, formulas and values, formatting)
// and whether to transpose; its answers go to the "showPasteSpecial:" command as its args.
#include <QDialog>

#include <optional>

#include <nlohmann/json.hpp>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace tarnell {

class PasteSpecialDialog final : public QDialog {
 public:
  explicit PasteSpecialDialog(QWidget* parent = nullptr);

  // The command's args for the current choices: "Paste" (the content's name), "Transpose rows
  // and columns" and "button".
  nlohmann::json answers() const;
  // Shows the dialog modally; the answers when "Paste" was chosen.
  static std::optional<nlohmann::json> ask(QWidget* parent);

  QComboBox* contentPopUp() const { return content_; }
  QCheckBox* transposeBox() const { return transpose_; }
  QPushButton* pasteButton() const { return paste_; }

 private:
  QComboBox* content_;
  QCheckBox* transpose_;
  QPushButton* paste_;
};

}  // namespace tarnell
