#pragma once
// Table…: "Create Table" for a selection outside every table, "Table Options" for the table at
// the active cell. Its answers go to the "showTable:" command as its args.
#include <QDialog>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "model/FeatureTypes.h"
#include "tables/TableLayout.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace tarnell {

class TableDialog final : public QDialog {
 public:
  // `existing` is the table being changed, or null for a new table with the proposed name and
  // range text, whose column names come from the header texts `headerText` reads.
  TableDialog(const SpreadsheetTable* existing, const std::string& proposedName, const std::string& rangeText,
              TableHeaderText headerText, QWidget* parent = nullptr);

  // "Table name", "Range", "Style", "Totals column", "Aggregation", "Show totals row",
  // "Banded rows" and "button".
  nlohmann::json answers() const;
  static std::optional<nlohmann::json> ask(const SpreadsheetTable* existing, const std::string& proposedName,
                                           const std::string& rangeText, TableHeaderText headerText, QWidget* parent);

  QLineEdit* nameField() const { return name_; }
  QLineEdit* rangeField() const { return range_; }
  QComboBox* stylePopUp() const { return style_; }
  QComboBox* totalsColumnPopUp() const { return column_; }
  QComboBox* aggregationPopUp() const { return aggregation_; }
  QCheckBox* totalsBox() const { return totals_; }
  QCheckBox* bandedBox() const { return banded_; }
  QPushButton* applyButton() const { return apply_; }

 private:
  // "Totals column" lists the columns of `existing`, or for a new table those it will have over
  // the range as typed.
  void listTotalsColumns(const SpreadsheetTable* existing);

  TableHeaderText headerText_;
  QLineEdit* name_;
  QLineEdit* range_;
  QComboBox* style_;
  QComboBox* column_;
  QComboBox* aggregation_;
  QCheckBox* totals_;
  QCheckBox* banded_;
  QPushButton* apply_;
};

}  // namespace tarnell
