#pragma once
// The searchable list of check boxes of a table column's filter: one row per distinct value,
// a search field that narrows the rows shown, "Check displayed" and "Uncheck displayed", and
// the checked values handed back. Checks are kept for rows a search hides.
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tables/FilterChecklistState.h"

class QLineEdit;
class QListView;
class QPushButton;
class QStandardItemModel;

namespace tarnell {

class FilterChecklist final : public QWidget {
 public:
  FilterChecklist(std::vector<std::string> values, const std::optional<std::vector<std::string>>& checked,
                  std::map<std::string, std::string> labels, QWidget* parent = nullptr);

  std::vector<std::string> chosenValues() const { return state_.chosenValues(); }

  QLineEdit* searchField() const { return search_; }
  QListView* list() const { return list_; }
  QPushButton* checkButton() const { return check_; }
  QPushButton* uncheckButton() const { return uncheck_; }
  QStandardItemModel* model() const { return model_; }

 private:
  void reload();

  FilterChecklistState state_;
  QLineEdit* search_;
  QPushButton* check_;
  QPushButton* uncheck_;
  QListView* list_;
  QStandardItemModel* model_;
  bool reloading_ = false;
};

}  // namespace tarnell
