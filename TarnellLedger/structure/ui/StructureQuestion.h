#pragma once
// The questions the row, column and sheet commands ask before they run: the confirmation of
// Delete Rows / Delete Columns, Rename Sheet with its name field, and Delete Sheet. Each answer
// is the command's `args` ({"button": the pressed button's title, "Name": the field's text}).
#include <cstdint>
#include <string>

#include <QMessageBox>
#include <QString>

#include <nlohmann/json.hpp>

class QLineEdit;

namespace tarnell {

class StructureQuestion : public QMessageBox {
 public:
  // "Delete 3 rows?" with the buttons "Delete Rows" and "Cancel".
  static StructureQuestion* rowColumnDelete(QWidget* parent, bool rows, std::int64_t count);
  // "Rename sheet" with a 272 x 24 field holding the current name, "Rename" and "Cancel".
  static StructureQuestion* sheetRename(QWidget* parent, const std::string& currentName);
  // "Delete <name>?" with "Delete Sheet" and "Cancel".
  static StructureQuestion* sheetDelete(QWidget* parent, const std::string& sheetName);

  // The answer after the question closed: the pressed button's title, and the field's text
  // when there is a field.
  nlohmann::json answer() const;
  QLineEdit* nameField() const { return field_; }

 private:
  StructureQuestion(QWidget* parent, const QString& message, const QString& information, const QString& accept);
  QLineEdit* field_ = nullptr;
};

}  // namespace tarnell
