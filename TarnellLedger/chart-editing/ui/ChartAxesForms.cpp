/*
 * Builds two chart settings forms, one for labels, legend and the main axes and one for the
 * secondary value axis, and reads them back into a chart. Each constructor keeps a copy of the
 * chart and fills the controls from it; read() starts from that copy again, overlays what the
 * controls say and validates the result. Settings without a control therefore pass through, and a
 * failed read leaves the kept chart as it was. present() hands read() to the shared form
 * presenter.
 */
#include "chart-editing/ui/ChartAxesForms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "charts/ChartValidation.h"
#include "charts/ChartValueScale.h"
#include "common/number_text.h"
#include "chart-editing/ui/ChartFormPresenting.h"
#include "chart-editing/ui/ChartFormPresenting.h"
#include "commands/ui/DataForm.h"

namespace tarnell {
namespace {

using charts::ChartKind;

// The value is what the chart stores, the title what the pop-up shows.
struct AxesFormChoice {
  const char* value;
  const char* title;
};
// The legend pop-up lists these in this order, and read() uses the pop-up's index directly as an
// index into this array.
constexpr AxesFormChoice kAxesLegendPositions[] = {{"b", "Bottom"}, {"t", "Top"}, {"l", "Left"}, {"r", "Right"},
                                                   {"tr", "Top right"}};
// Not every chart kind allows every position, so the pop-up may show only some of these and its
// index does not match this array; positions_ holds the matching values.
constexpr AxesFormChoice kAxesLabelPositions[] = {{"bestFit", "Best fit"}, {"ctr", "Center"}, {"inBase", "Inside base"},
                                                  {"inEnd", "Inside end"}, {"outEnd", "Outside end"}, {"t", "Above"},
                                                  {"b", "Below"}, {"l", "Left"}, {"r", "Right"}};

// An unset bound becomes an empty field, which the form presents as automatic scaling.
QString axesNumberText(const std::optional<double>& value) {
  return value ? QString::fromStdString(number_text::shortest(*value)) : QString();
}

// Adding the boxes to the layout makes them children of the returned row, so they live as long as
// it does.
QWidget* axesCheckRow(std::initializer_list<QCheckBox*> boxes) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  for (QCheckBox* box : boxes) layout->addWidget(box);
  return row;
}

// The accessible name is set as well, because these boxes sit in rows whose own label is empty.
QCheckBox* axesCheck(const char* title, bool on) {
  QCheckBox* box = makeCheckbox(QString::fromUtf8(title));
  box->setChecked(on);
  box->setAccessibleName(QString::fromUtf8(title));
  return box;
}

// The format as typed ("General" when empty) and whether the axis keeps its link to the source.
void axesApplyFormat(charts::ChartAxisOptions& axis, const QString& typed) {
  const std::string format = typed.isEmpty() ? std::string("General") : typed.toStdString();
  // Compared before the new format is written, or every format would look unchanged. With "0.00"
  // stored, reading "0.00" back leaves the link flag alone, while typing "0%" clears it.
  const bool same = axis.numberFormat && *axis.numberFormat == format;
  axis.numberFormat = format;
  if (!same) axis.numberFormatSourceLinked = false;
}

// The minimum, maximum and major unit fields in that order (the first unreadable one fails),
// then the number format.
Outcome<void> axesReadFields(charts::ChartAxisOptions& axis, std::array<const QLineEdit*, 3> bounds,
                             const QString& format, Outcome<std::optional<double>> (*parse)(std::string_view)) {
  // The order must match the order in which the callers pass their fields: minimum, maximum, major
  // unit.
  std::optional<double>* targets[] = {&axis.minimum, &axis.maximum, &axis.majorUnit};
  for (std::size_t i = 0; i < bounds.size(); ++i) {
    Outcome<std::optional<double>> number = parse(bounds[i]->text().toStdString());
    // Fields before the failing one have already been written to the axis by now, so callers pass
    // a working copy and drop it on error.
    if (!number) return number.error();
    *targets[i] = *number;
  }
  axesApplyFormat(axis, format);
  return {};
}

}  // namespace

// Fills the controls from the chart. The labels shown are the chart's own, else those of its first
// series, else the defaults; they are kept in shown_, so that read() can tell whether the user
// changed anything.
ChartLabelsAxesForm::ChartLabelsAxesForm(const charts::WorkbookChart& chart)
    : chart_(chart),
      form_(std::make_unique<DataForm>(
          QStringLiteral("Chart Labels and Axes"),
          QStringLiteral("Choose labels, legend position and linear axis settings. Empty bounds and major unit use "
                         "automatic scaling. These settings are saved with the editable chart."))) {
  form_->applyButton()->setText(QStringLiteral("Use Settings"));
  form_->stack()->resize(470, 365);
  if (chart.dataLabels)
    shown_ = *chart.dataLabels;
  else if (!chart.series.empty() && chart.series.front().dataLabels)
    shown_ = *chart.series.front().dataLabels;

  legend_ = new QComboBox;
  int legendIndex = 0;
  // The count must equal the number of entries in kAxesLegendPositions. A chart without a legend
  // position shows Bottom, and so does one with a position missing from the list.
  for (int i = 0; i < 5; ++i) {
    legend_->addItem(QString::fromUtf8(kAxesLegendPositions[i].title));
    if (chart.legendPosition.value_or("b") == kAxesLegendPositions[i].value) legendIndex = i;
  }
  legend_->setCurrentIndex(legendIndex);
  form_->makeLabeledRow(QStringLiteral("Legend position"), legend_);

  value_ = axesCheck("Value", shown_.value);
  category_ = axesCheck("Category", shown_.category);
  series_ = axesCheck("Series", shown_.series);
  percent_ = axesCheck("Percent (pie)", shown_.percent);
  form_->makeLabeledRow(QString(), axesCheckRow({value_, category_, series_, percent_}));

  position_ = new QComboBox;
  position_->addItem(QStringLiteral("Automatic"));
  // Each entry added to the pop-up needs one here at the same index; the empty string stands for
  // Automatic.
  positions_.push_back("");
  for (const AxesFormChoice& choice : kAxesLabelPositions) {
    // Positions the chart's kind does not allow are never offered. If, say, only the second and
    // fourth choices were allowed, they would sit at pop-up indexes 1 and 2.
    if (!charts::isDataLabelPosition(chart.kind, choice.value)) continue;
    position_->addItem(QString::fromUtf8(choice.title));
    positions_.push_back(choice.value);
  }
  int positionIndex = 0;
  // The search starts at 1 because entry 0 is Automatic, which also remains selected when the
  // stored position is not offered for this kind.
  for (std::size_t i = 1; i < positions_.size(); ++i)
    if (shown_.position && *shown_.position == positions_[i]) positionIndex = static_cast<int>(i);
  position_->setCurrentIndex(positionIndex);
  form_->makeLabeledRow(QStringLiteral("Label position"), position_);

  // A chart without axis options shows the default ones; these copies only fill the fields, and
  // the chart is not changed here.
  const charts::ChartAxisOptions categoryAxis = chart.categoryAxis.value_or(charts::ChartAxisOptions{});
  const charts::ChartAxisOptions valueAxis = chart.valueAxis.value_or(charts::ChartAxisOptions{});
  categoryTitle_ = new QLineEdit(QString::fromStdString(categoryAxis.title));
  form_->makeLabeledRow(QStringLiteral("Category / X title"), categoryTitle_);
  valueTitle_ = new QLineEdit(QString::fromStdString(valueAxis.title));
  form_->makeLabeledRow(QStringLiteral("Value / Y title"), valueTitle_);
  minimum_ = new QLineEdit(axesNumberText(valueAxis.minimum));
  form_->makeLabeledRow(QStringLiteral("Value minimum"), minimum_);
  maximum_ = new QLineEdit(axesNumberText(valueAxis.maximum));
  form_->makeLabeledRow(QStringLiteral("Value maximum"), maximum_);
  majorUnit_ = new QLineEdit(axesNumberText(valueAxis.majorUnit));
  form_->makeLabeledRow(QStringLiteral("Value major unit"), majorUnit_);
  numberFormat_ = new QLineEdit(QString::fromStdString(valueAxis.numberFormat.value_or("General")));
  form_->makeLabeledRow(QStringLiteral("Value number format"), numberFormat_);
  showCategory_ = axesCheck("Show category / X axis", categoryAxis.visible);
  showValue_ = axesCheck("Show value / Y axis", valueAxis.visible);
  reverseValue_ = axesCheck("Reverse value axis", valueAxis.reversed);
  form_->makeLabeledRow(QString(), axesCheckRow({showCategory_, showValue_, reverseValue_}));
  // A pie has no axes, so the axis controls stay visible but cannot be edited; read() drops the
  // axis options for this kind.
  if (chart.kind == ChartKind::pie) {
    for (QWidget* control : std::initializer_list<QWidget*>{categoryTitle_, valueTitle_, minimum_, maximum_, majorUnit_,
                                                            numberFormat_, showCategory_, showValue_, reverseValue_})
      control->setEnabled(false);
  }
}

// Defined here, where DataForm is a complete type, as the unique_ptr needs to destroy it.
ChartLabelsAxesForm::~ChartLabelsAxesForm() = default;

// Gives the edited chart, or the error of the first field that cannot be read or of the final
// validation.
Outcome<charts::WorkbookChart> ChartLabelsAxesForm::read() const {
  charts::WorkbookChart result = chart_;
  // A pop-up with nothing selected reports index -1, which is read as the first entry.
  result.legendPosition = kAxesLegendPositions[std::max(0, legend_->currentIndex())].value;
  // Starting from shown_ keeps label settings that have no control here and makes the comparison
  // below cover only what the user changed.
  charts::ChartDataLabels labels = shown_;
  labels.value = value_->isChecked();
  labels.category = category_->isChecked();
  labels.series = series_->isChecked();
  labels.percent = percent_->isChecked();
  const std::string& position = positions_[static_cast<std::size_t>(std::max(0, position_->currentIndex()))];
  labels.position = position.empty() ? std::nullopt : std::optional<std::string>(position);
  // Untouched labels leave the chart alone, so series with differing labels keep them. Once
  // something changes, the choice applies to the whole chart: the series' own labels are cleared,
  // since they would otherwise stand beside it. With Value as the only ticked box, unticking it
  // leaves no labels at all.
  if (!(labels == shown_)) {
    const bool any = labels.value || labels.category || labels.series || labels.percent;
    result.dataLabels = any ? std::optional<charts::ChartDataLabels>(labels) : std::nullopt;
    for (charts::ChartSeries& series : result.series) series.dataLabels.reset();
  }
  if (chart_.kind == ChartKind::pie) {
    result.categoryAxis.reset();
    result.valueAxis.reset();
  } else {
    // Only the title and visibility of this axis can be edited here; its other options come over
    // from the kept chart.
    charts::ChartAxisOptions categoryAxis = chart_.categoryAxis.value_or(charts::ChartAxisOptions{});
    categoryAxis.title = categoryTitle_->text().toStdString();
    categoryAxis.visible = showCategory_->isChecked();
    result.categoryAxis = categoryAxis;
    charts::ChartAxisOptions valueAxis = chart_.valueAxis.value_or(charts::ChartAxisOptions{});
    valueAxis.title = valueTitle_->text().toStdString();
    // The fields are passed in the order axesReadFields expects. A number that cannot be read ends
    // the whole read, and the half-filled axis is discarded with it.
    if (Outcome<void> read = axesReadFields(valueAxis, {minimum_, maximum_, majorUnit_}, numberFormat_->text(),
                                            charts::axisFieldNumber);
        !read)
      return read.error();
    valueAxis.reversed = reverseValue_->isChecked();
    valueAxis.visible = showValue_->isChecked();
    result.valueAxis = valueAxis;
  }
  // Checked once everything is in place, so the validation sees labels and axes together as they
  // would be stored.
  if (Outcome<void> checked = charts::validateLabelsAndAxes(result); !checked) return checked.error();
  return result;
}

std::optional<charts::WorkbookChart> ChartLabelsAxesForm::present() {
  return presentChartForm<charts::WorkbookChart>(*form_, [this] { return read(); });
}

// A chart without a secondary axis opens the form on default options; axis_ keeps them as the
// starting point for read().
SecondaryAxisForm::SecondaryAxisForm(const charts::WorkbookChart& chart)
    : chart_(chart), axis_(chart.secondaryValueAxis.value_or(charts::ChartAxisOptions{})),
      form_(std::make_unique<DataForm>(
          QStringLiteral("Secondary Value Axis"),
          QStringLiteral("Set the right-hand scale for series assigned to the secondary value axis. Empty bounds and "
                         "units use automatic scaling. Assign series through their \u0192 settings."))) {
  form_->applyButton()->setText(QStringLiteral("Use Settings"));
  form_->stack()->resize(470, 245);
  title_ = new QLineEdit(QString::fromStdString(axis_.title));
  form_->makeLabeledRow(QStringLiteral("Title"), title_);
  minimum_ = new QLineEdit(axesNumberText(axis_.minimum));
  form_->makeLabeledRow(QStringLiteral("Minimum"), minimum_);
  maximum_ = new QLineEdit(axesNumberText(axis_.maximum));
  form_->makeLabeledRow(QStringLiteral("Maximum"), maximum_);
  majorUnit_ = new QLineEdit(axesNumberText(axis_.majorUnit));
  form_->makeLabeledRow(QStringLiteral("Major unit"), majorUnit_);
  numberFormat_ = new QLineEdit(QString::fromStdString(axis_.numberFormat.value_or("General")));
  form_->makeLabeledRow(QStringLiteral("Number format"), numberFormat_);
  show_ = axesCheck("Show axis", axis_.visible);
  reverse_ = axesCheck("Reverse scale", axis_.reversed);
  form_->makeLabeledRow(QString(), axesCheckRow({show_, reverse_}));
}

SecondaryAxisForm::~SecondaryAxisForm() = default;

// Works as the main form's read, but on the secondary axis alone and with that axis's own number
// parser; labels, legend and main axes pass through unchanged.
Outcome<charts::WorkbookChart> SecondaryAxisForm::read() const {
  charts::ChartAxisOptions axis = axis_;
  axis.title = title_->text().toStdString();
  if (Outcome<void> read = axesReadFields(axis, {minimum_, maximum_, majorUnit_}, numberFormat_->text(),
                                          charts::secondaryAxisFieldNumber);
      !read)
    return read.error();
  axis.visible = show_->isChecked();
  axis.reversed = reverse_->isChecked();
  charts::WorkbookChart result = chart_;
  // Set even when the chart had no secondary axis before, so a successful read always gives a
  // chart that has one.
  result.secondaryValueAxis = axis;
  if (Outcome<void> checked = charts::validateLabelsAndAxes(result); !checked) return checked.error();
  return result;
}

std::optional<charts::WorkbookChart> SecondaryAxisForm::present() {
  return presentChartForm<charts::WorkbookChart>(*form_, [this] { return read(); });
}

}  // namespace tarnell
