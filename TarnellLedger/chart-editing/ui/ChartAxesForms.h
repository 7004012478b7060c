/*
 * Declares two form objects that work the same way. The constructor takes a chart and the class
 * keeps its own copy in chart_, so the caller's chart is untouched while the form is open. read()
 * is const and yields either a chart or an error without altering that copy, while present()
 * yields a chart or nothing. The caller has to take over the returned chart itself.
 */
#pragma once
// The chart editor's two chart-wide dialogs: "Chart Labels and Axes" (legend position, data
// labels, the primary category and value axes) and "Secondary Value Axis". Each returns the
// edited chart, or nothing when cancelled or refused (the refusal shown as an alert).
#include <memory>
#include <optional>

#include "base/FileError.h"
#include "charts/ChartModel.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace tarnell {

// Incomplete in this header, so both forms declare their destructors here and need them defined
// where DataForm is complete; unique_ptr cannot delete it otherwise.
class DataForm;

// ChartEditor::editDetails() passes in the chart with the editor's current kind and series rows,
// then copies each series' data labels back by index. The series must therefore come back in the
// order they were given.
class ChartLabelsAxesForm {
 public:
  explicit ChartLabelsAxesForm(const charts::WorkbookChart& chart);
  ~ChartLabelsAxesForm();
  ChartLabelsAxesForm(const ChartLabelsAxesForm&) = delete;
  ChartLabelsAxesForm& operator=(const ChartLabelsAxesForm&) = delete;

  Outcome<charts::WorkbookChart> read() const;
  std::optional<charts::WorkbookChart> present();

  DataForm& form() { return *form_; }
  QComboBox* legendPosition() const { return legend_; }
  QCheckBox* value() const { return value_; }
  QCheckBox* category() const { return category_; }
  QCheckBox* series() const { return series_; }
  QCheckBox* percent() const { return percent_; }
  QComboBox* labelPosition() const { return position_; }
  QLineEdit* categoryTitle() const { return categoryTitle_; }
  QLineEdit* valueTitle() const { return valueTitle_; }
  QLineEdit* minimum() const { return minimum_; }
  QLineEdit* maximum() const { return maximum_; }
  QLineEdit* majorUnit() const { return majorUnit_; }
  QLineEdit* numberFormat() const { return numberFormat_; }
  QCheckBox* showCategory() const { return showCategory_; }
  QCheckBox* showValue() const { return showValue_; }
  QCheckBox* reverseValue() const { return reverseValue_; }

 private:
  charts::WorkbookChart chart_;
  charts::ChartDataLabels shown_;
  // An index in position_ stands for the entry at the same index here, so the two lists must be
  // filled in the same order.
  std::vector<std::string> positions_;  // stored values of the label position pop-up; "" first
  std::unique_ptr<DataForm> form_;
  QComboBox* legend_ = nullptr;
  QCheckBox* value_ = nullptr;
  QCheckBox* category_ = nullptr;
  QCheckBox* series_ = nullptr;
  QCheckBox* percent_ = nullptr;
  QComboBox* position_ = nullptr;
  QLineEdit* categoryTitle_ = nullptr;
  QLineEdit* valueTitle_ = nullptr;
  QLineEdit* minimum_ = nullptr;
  QLineEdit* maximum_ = nullptr;
  QLineEdit* majorUnit_ = nullptr;
  QLineEdit* numberFormat_ = nullptr;
  QCheckBox* showCategory_ = nullptr;
  QCheckBox* showValue_ = nullptr;
  QCheckBox* reverseValue_ = nullptr;
};

// ChartEditor opens this one only for bar or line charts without horizontal bars. It passes its
// stored details, whose kind and series can lag behind the editor's fields; that has no effect,
// because ChartEditor::working() writes over both.
class SecondaryAxisForm {
 public:
  explicit SecondaryAxisForm(const charts::WorkbookChart& chart);
  ~SecondaryAxisForm();
  SecondaryAxisForm(const SecondaryAxisForm&) = delete;
  SecondaryAxisForm& operator=(const SecondaryAxisForm&) = delete;

  Outcome<charts::WorkbookChart> read() const;
  std::optional<charts::WorkbookChart> present();

  DataForm& form() { return *form_; }
  QLineEdit* title() const { return title_; }
  QLineEdit* minimum() const { return minimum_; }
  QLineEdit* maximum() const { return maximum_; }
  QLineEdit* majorUnit() const { return majorUnit_; }
  QLineEdit* numberFormat() const { return numberFormat_; }
  QCheckBox* showAxis() const { return show_; }
  QCheckBox* reverse() const { return reverse_; }

 private:
  charts::WorkbookChart chart_;
  charts::ChartAxisOptions axis_;
  std::unique_ptr<DataForm> form_;
  QLineEdit* title_ = nullptr;
  QLineEdit* minimum_ = nullptr;
  QLineEdit* maximum_ = nullptr;
  QLineEdit* majorUnit_ = nullptr;
  QLineEdit* numberFormat_ = nullptr;
  QCheckBox* show_ = nullptr;
  QCheckBox* reverse_ = nullptr;
};

}  // namespace tarnell
