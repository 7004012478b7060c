#pragma once
// The Named Ranges panel beside its workbook window: the editable names of the workbook with
// their scope and range, a form to define a new name for a single-sheet range or to change the
// range of the chosen one, and Delete (after a confirmation). Every change runs the showNames:
// command as one undo step; refusals stay in the panel's status line.
#include <QDialog>

#include <optional>
#include <string>
#include <vector>

#include "model/Workbook.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;

namespace tarnell {

class PanelHost;

class NamesPanel final : public QDialog {
 public:
  explicit NamesPanel(PanelHost& host);

  // Lists the names and sheets of the workbook again.
  void reload();
  // An empty name in workbook scope for the window's selection.
  void startNewName();
  // New: defines a typed new name (or says why not); otherwise starts a new name.
  void newName();
  // Apply Range: defines the new name, or changes the chosen name's range.
  void saveName();
  // Delete: asks, then removes the chosen name.
  void removeName();

  const std::vector<DefinedName>& entries() const { return entries_; }
  const std::optional<std::string>& selectedID() const { return selectedID_; }
  QTableWidget* table() const { return table_; }
  QLineEdit* nameField() const { return name_; }
  QLineEdit* referenceField() const { return reference_; }
  QComboBox* scope() const { return scope_; }
  QLabel* status() const { return status_; }

 protected:
  // Every opening lists the workbook as it is now and starts a new name.
  void showEvent(QShowEvent* event) override;

 private:
  void choose(int row);

  PanelHost& host_;
  std::vector<DefinedName> entries_;
  std::optional<std::string> selectedID_;
  QTableWidget* table_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLineEdit* reference_ = nullptr;
  QComboBox* scope_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace tarnell
