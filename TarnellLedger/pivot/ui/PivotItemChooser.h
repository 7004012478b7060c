#pragma once
// The checklist of a pivot field's items in the filter sheet: the "all items" switch, a search
// field that narrows the list without changing what is checked, and one check box per shown
// item. It edits a PivotItemChoice; the editor stores its filter on "Apply".
#include <QWidget>

#include "pivot/PivotItemChoice.h"

class QCheckBox;
class QLineEdit;
class QListWidget;

namespace tarnell {

class PivotItemChooser : public QWidget {
 public:
  PivotItemChooser(PivotItemChoice choice, QWidget* parent = nullptr);

  const PivotItemChoice& choice() const { return choice_; }
  QCheckBox* allItems() const { return all_; }
  QLineEdit* search() const { return search_; }
  QListWidget* list() const { return list_; }

 private:
  void reload();

  PivotItemChoice choice_;
  QCheckBox* all_ = nullptr;
  QLineEdit* search_ = nullptr;
  QListWidget* list_ = nullptr;
  bool reloading_ = false;
};

}  // namespace tarnell
