#pragma once
// The filter sheet of the pivot editor: "Filter <field>", the item chooser, and Apply, Cancel
// and Remove Filter in that order.
#include <QDialog>
#include <QString>

#include "pivot/PivotItemChoice.h"

namespace tarnell {

class PivotItemChooser;

class PivotFilterSheet : public QDialog {
 public:
  PivotFilterSheet(const QString& fieldName, PivotItemChoice choice, QWidget* parent = nullptr);
  // Shows the sheet modally; the title of the button pressed ("Cancel" when closed otherwise).
  QString ask();
  PivotItemChooser* chooser() const { return chooser_; }

 private:
  PivotItemChooser* chooser_ = nullptr;
  QString pressed_;
};

}  // namespace tarnell
