#pragma once
// The chart editor's "ƒ" dialog of one series: its plot type and secondary axis (column and
// line combinations), its trendline and its error bars. Returns the edited series, or nothing
// when cancelled or refused (the refusal shown as an alert).
#include <memory>
#include <optional>
#include <vector>

#include "base/FileError.h"
#include "charts/ChartModel.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QWidget;

namespace tarnell {

class DataForm;

namespace chart_form_messages {
inline constexpr const char* kWholeOrder = "Enter a whole polynomial order.";
inline constexpr const char* kWholePeriod = "Enter a whole moving-average period.";
inline constexpr const char* kFiniteSettings = "Enter finite numeric settings.";
}  // namespace chart_form_messages

class SeriesAnalyticsForm {
 public:
  SeriesAnalyticsForm(const charts::ChartSeries& series, charts::ChartKind kind, bool horizontal);
  ~SeriesAnalyticsForm();
  SeriesAnalyticsForm(const SeriesAnalyticsForm&) = delete;
  SeriesAnalyticsForm& operator=(const SeriesAnalyticsForm&) = delete;

  // The settings as the controls hold them, checked; the sentence of the first problem.
  Outcome<charts::ChartSeries> read() const;
  // Runs the dialog: the edited series on "Use Settings", nothing on Cancel or a refusal.
  std::optional<charts::ChartSeries> present();

  DataForm& form() { return *form_; }
  QComboBox* plotType() const { return plotType_; }
  QCheckBox* secondary() const { return secondary_; }
  QComboBox* trendline() const { return trendline_; }
  QLineEdit* order() const { return order_; }
  QLineEdit* period() const { return period_; }
  QLineEdit* forward() const { return forward_; }
  QLineEdit* backward() const { return backward_; }
  QCheckBox* equation() const { return equation_; }
  QCheckBox* rSquared() const { return rSquared_; }
  struct ErrorRow {
    std::string axis;
    QComboBox* type = nullptr;
    QLineEdit* amount = nullptr;
    QComboBox* direction = nullptr;
    QCheckBox* endCaps = nullptr;
  };
  const std::vector<ErrorRow>& errorRows() const { return errorRows_; }

 private:
  charts::ChartSeries series_;
  charts::ChartKind kind_;
  bool horizontal_;
  std::unique_ptr<DataForm> form_;
  QComboBox* plotType_ = nullptr;
  QCheckBox* secondary_ = nullptr;
  QComboBox* trendline_ = nullptr;
  QLineEdit* order_ = nullptr;
  QLineEdit* period_ = nullptr;
  QLineEdit* forward_ = nullptr;
  QLineEdit* backward_ = nullptr;
  QCheckBox* equation_ = nullptr;
  QCheckBox* rSquared_ = nullptr;
  std::vector<ErrorRow> errorRows_;
};

// The shortest text that reads back as the double, with at least one decimal place ("0.0").
std::string chartSettingText(double value);

}  // namespace tarnell
