#pragma once
// The chart editor: kind, titles, legend and bar direction, hidden cells, up to 16 series rows
// (name or =cell, categories, values, colour), the chart's cell and size, and the three
// dialogs of labels and axes, the secondary axis and each series' trendline and error bars.
// It edits a copy; Apply checks the chart and hands it over, and nothing reaches the workbook
// before that.
#include <QWidget>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "charts/ChartModel.h"
#include "model/Workbook.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tarnell {

namespace chart_editor_messages {
inline constexpr const char* kSeriesLimit = "A chart supports up to 16 series.";
inline constexpr const char* kSecondaryKinds = "Secondary value axes are available for column and line charts.";
inline constexpr const char* kPlacement = "Enter a cell address and numeric width and height.";
}  // namespace chart_editor_messages

class ChartEditor : public QWidget {
 public:
  // `book` and `sheetID`: the workbook and sheet the chart is checked against on Apply.
  ChartEditor(const charts::WorkbookChart& chart, std::shared_ptr<const Workbook> book, std::string sheetID,
              QWidget* parent = nullptr);
  ~ChartEditor() override;

  // Called with the checked chart on Apply, and on Cancel.
  std::function<void(const charts::WorkbookChart&)> onApply;
  std::function<void()> onCancel;

  // The editor's actions, as its buttons run them.
  bool apply();
  void cancel();
  void addSeries();
  void removeSeries(std::size_t row);
  void moveSeriesUp(std::size_t row);
  void editAnalytics(std::size_t row);
  void editDetails();
  void editSecondary();

  // The chart the rows and fields stand for now, before Apply's checks of the placement.
  charts::WorkbookChart working() const;

  QComboBox* kind() const { return kind_; }
  QLineEdit* title() const { return title_; }
  QLineEdit* titleReference() const { return titleReference_; }
  QLineEdit* position() const { return position_; }
  QLineEdit* widthField() const { return width_; }
  QLineEdit* heightField() const { return height_; }
  QCheckBox* legend() const { return legend_; }
  QCheckBox* horizontal() const { return horizontal_; }
  QCheckBox* visibleOnly() const { return visible_; }
  QLabel* message() const { return message_; }
  QPushButton* applyButton() const { return apply_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* addSeriesButton() const { return addSeries_; }
  std::size_t seriesCount() const { return rows_.size(); }
  QLineEdit* nameField(std::size_t row) const { return rows_.at(row).name; }
  QLineEdit* categoriesField(std::size_t row) const { return rows_.at(row).categories; }
  QLineEdit* valuesField(std::size_t row) const { return rows_.at(row).values; }
  QLineEdit* colorField(std::size_t row) const { return rows_.at(row).color; }
  // The row's buttons: "−", "↑" and "ƒ".
  std::vector<QPushButton*> rowButtons(std::size_t row) const;

 private:
  struct SeriesRow {
    charts::ChartSeries source;
    QLineEdit* name = nullptr;
    QLineEdit* categories = nullptr;
    QLineEdit* values = nullptr;
    QLineEdit* color = nullptr;
    QWidget* view = nullptr;
  };
  SeriesRow makeRow(const charts::ChartSeries& series, std::size_t index);
  void rebuildRows();
  charts::ChartSeries currentSeries(const SeriesRow& row) const;
  std::vector<charts::ChartSeries> currentRows() const;
  charts::ChartKind selectedKind() const;
  void show(const std::string& text);

  charts::WorkbookChart model_;
  charts::WorkbookChart details_;
  std::shared_ptr<const Workbook> book_;
  std::string sheetID_;
  std::vector<SeriesRow> rows_;
  QComboBox* kind_ = nullptr;
  QLineEdit* title_ = nullptr;
  QLineEdit* titleReference_ = nullptr;
  QLineEdit* position_ = nullptr;
  QLineEdit* width_ = nullptr;
  QLineEdit* height_ = nullptr;
  QCheckBox* legend_ = nullptr;
  QCheckBox* horizontal_ = nullptr;
  QCheckBox* visible_ = nullptr;
  QVBoxLayout* seriesStack_ = nullptr;
  QLabel* message_ = nullptr;
  QPushButton* apply_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* addSeries_ = nullptr;
};

}  // namespace tarnell
