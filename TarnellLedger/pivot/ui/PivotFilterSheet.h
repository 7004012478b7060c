#pragma once
// The filter sheet of the pivot editor: "Filter <field>", the item chooser, and Apply, Cancel
// and Remove Filter in that order.
#include <QString>

#include "commands/ui/ChoiceAlert.h"
#include "pivot/PivotItemChoice.h"

namespace tarnell {

class PivotItemChooser;

class PivotFilterSheet : public ChoiceAlert {
 public:
  PivotFilterSheet(const QString& fieldName, PivotItemChoice choice, QWidget* parent = nullptr);
  // Shows the sheet modally; the title of the button pressed ("Cancel" when closed otherwise).
  QString ask();
  PivotItemChooser* chooser() const { return chooser_; }

 private:
  PivotFilterSheet(const QString& fieldName, PivotItemChooser* chooser, QWidget* parent);

  PivotItemChooser* chooser_ = nullptr;
};

}  // namespace tarnell
