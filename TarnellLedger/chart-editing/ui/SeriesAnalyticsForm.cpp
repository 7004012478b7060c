/*
 * Fills a dialog's controls from one series in the constructor and turns them back into a series
 * in read(). The constructor settles what the chart kind allows by disabling controls and by
 * choosing which error rows exist, and read() relies on both, so the two must change together.
 * read() edits a copy of the stored series, so settings without a control carry over, and it ends
 * with a check of the whole result. present() shows the dialog and calls read() once the user
 * accepts.
 */
#include "chart-editing/ui/SeriesAnalyticsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <cmath>
#include <string>
#include <utility>

#include "charts/ChartValidation.h"
#include "common/number_text.h"
#include "chart-editing/ui/ChartFormPresenting.h"
#include "commands/ui/DataForm.h"
#include "model/ValueText.h"

namespace tarnell {
namespace {

namespace fm = chart_form_messages;
using charts::ChartKind;

// The order is shared with kAnalyticsTrendTitles and with the pop-up, where "None" takes index 0
// and type i sits at index i + 1. "poly" is entry 4 here and index 5 in the pop-up.
constexpr const char* kAnalyticsTrendTypes[] = {"linear", "log", "exp", "power", "poly", "movingAvg"};
constexpr const char* kAnalyticsTrendTitles[] = {"Linear", "Logarithmic", "Exponential", "Power", "Polynomial",
                                                 "Moving average"};
// Must keep the order of the "Both", "Plus", "Minus" items, because the pop-up's index is used
// directly as an index into this table.
constexpr const char* kAnalyticsDirections[] = {"both", "plus", "minus"};

// An optional "+" or "-" and decimal digits, nothing else, within the 64-bit range.
std::optional<std::int64_t> analyticsWholeNumber(const QString& text) {
  const std::string s = text.toStdString();
  std::size_t start = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  // Catches empty text and a lone sign: for "+" both start and the size are 1, so there are no
  // digits to read.
  if (start >= s.size()) return std::nullopt;
  for (std::size_t i = start; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
  // A leading plus is removed before parsing, so "+3" is parsed as "3"; a minus stays part of the
  // number.
  std::optional<long long> value = number_text::parse_integer(s[0] == '+' ? s.substr(1) : s);
  if (!value) return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

// Gives nothing both for text that is no number and for an infinite or NaN result, so read()
// answers either case with the same sentence.
std::optional<double> analyticsFinite(const QString& text) {
  std::optional<double> value = doubleFromString(text.toStdString());
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

QLineEdit* analyticsField(const std::string& text) { return new QLineEdit(QString::fromStdString(text)); }

}  // namespace

std::string chartSettingText(double value) {
  std::string text = number_text::shortest(value);
  // A finite value written without a point or exponent gains ".0", so "3" becomes "3.0". Text such
  // as "1.5" or one with an exponent is left alone, and so are infinities and NaN, which would
  // otherwise become unreadable.
  if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

SeriesAnalyticsForm::SeriesAnalyticsForm(const charts::ChartSeries& series, ChartKind kind, bool horizontal)
    : series_(series), kind_(kind), horizontal_(horizontal),
      form_(std::make_unique<DataForm>(
          QStringLiteral("Series Trendline and Error Bars"),
          QStringLiteral("Choose a trendline and fixed or percentage error bars for this series. Fits use complete "
                         "numeric source data. Forecast distances use X units, or category steps on line/column "
                         "charts. Polynomial preview equations use a scaled X variable."))) {
  form_->applyButton()->setText(QStringLiteral("Use Settings"));
  form_->stack()->resize(470, kind == ChartKind::scatter ? 480 : 410);

  plotType_ = new QComboBox;
  plotType_->addItems({QStringLiteral("Same as chart"), QStringLiteral("Column"), QStringLiteral("Line")});
  // No plot type of its own shows as "Same as chart"; a kind other than bar shows as "Line".
  plotType_->setCurrentIndex(!series.plotKind ? 0 : *series.plotKind == ChartKind::bar ? 1 : 2);
  form_->makeLabeledRow(QStringLiteral("Plot type"), plotType_);
  secondary_ = makeCheckbox(QStringLiteral("Use secondary value axis"));
  secondary_->setChecked(series.secondaryAxis.value_or(false));
  form_->makeLabeledRow(QString(), secondary_);
  secondary_->setAccessibleName(QStringLiteral("Use secondary value axis"));
  // Only upright column charts and line charts can mix plot types. The enabled state set here also
  // tells read() whether to store these two settings or clear them.
  const bool combinable = (kind == ChartKind::bar || kind == ChartKind::line) && !horizontal;
  plotType_->setEnabled(combinable);
  secondary_->setEnabled(combinable);

  // Without a trendline the fields below show the values of a default-constructed one.
  const charts::ChartTrendline trend = series.trendline.value_or(charts::ChartTrendline{});
  trendline_ = new QComboBox;
  trendline_->addItem(QStringLiteral("None"));
  for (const char* title : kAnalyticsTrendTitles) trendline_->addItem(QString::fromUtf8(title));
  // Stays 0, "None", when the series has no trendline or its type is not in the table.
  int selected = 0;
  if (series.trendline) {
    for (int i = 0; i < 6; ++i)
      if (series.trendline->type == kAnalyticsTrendTypes[i]) selected = i + 1;
  }
  // Area and pie charts get "None" in a disabled pop-up, so read() removes a trendline that such a
  // series still carries.
  const bool trendable = kind == ChartKind::bar || kind == ChartKind::line || kind == ChartKind::scatter;
  trendline_->setCurrentIndex(trendable ? selected : 0);
  trendline_->setEnabled(trendable);
  form_->makeLabeledRow(QStringLiteral("Trendline"), trendline_);
  order_ = analyticsField(std::to_string(trend.order));
  form_->makeLabeledRow(QStringLiteral("Polynomial order (2\u20136)"), order_);
  period_ = analyticsField(std::to_string(trend.period));
  form_->makeLabeledRow(QStringLiteral("Moving period (2\u2013255)"), period_);
  forward_ = analyticsField(chartSettingText(trend.forward));
  form_->makeLabeledRow(QStringLiteral("Forecast forward"), forward_);
  backward_ = analyticsField(chartSettingText(trend.backward));
  form_->makeLabeledRow(QStringLiteral("Forecast backward"), backward_);
  auto* checks = new QWidget;
  auto* checkRow = new QHBoxLayout(checks);
  checkRow->setContentsMargins(0, 0, 0, 0);
  equation_ = makeCheckbox(QStringLiteral("Show equation"));
  equation_->setChecked(trend.equation);
  rSquared_ = makeCheckbox(QStringLiteral("Show R\u00B2"));
  rSquared_->setChecked(trend.rSquared);
  checkRow->addWidget(equation_);
  checkRow->addWidget(rSquared_);
  form_->makeLabeledRow(QString(), checks);

  // Scatter points can have error bars both ways and get two rows. Other kinds get one row for the
  // value direction, which is x for horizontal bars and y otherwise.
  std::vector<std::string> axes;
  if (kind == ChartKind::scatter)
    axes = {"y", "x"};
  else
    axes = {kind == ChartKind::bar && horizontal ? "x" : "y"};
  for (const std::string& axis : axes) {
    const QString prefix = kind == ChartKind::scatter ? QString::fromStdString(axis).toUpper() : QStringLiteral("Value");
    // The first error bars found for the axis fill the row. read() rebuilds the list from the rows
    // alone, so further entries for the same axis, or entries for an axis without a row, do not
    // survive an accepted edit.
    const charts::ChartErrorBars* shown = nullptr;
    if (series.errorBars)
      for (const charts::ChartErrorBars& bars : *series.errorBars)
        if (bars.axis == axis) {
          shown = &bars;
          break;
        }
    ErrorRow row;
    row.axis = axis;
    row.type = new QComboBox;
    row.type->addItems({QStringLiteral("None"), QStringLiteral("Fixed amount"), QStringLiteral("Percentage")});
    row.type->setCurrentIndex(!shown ? 0 : shown->type == "percentage" ? 2 : 1);
    form_->makeLabeledRow(prefix + QStringLiteral(" error bars"), row.type);
    // A row without error bars starts at "1.0", with both directions and end caps on, ready for
    // when a type is chosen.
    row.amount = analyticsField(chartSettingText(shown ? shown->value : 1));
    form_->makeLabeledRow(prefix + QStringLiteral(" error amount"), row.amount);
    auto* pair = new QWidget;
    auto* pairRow = new QHBoxLayout(pair);
    pairRow->setContentsMargins(0, 0, 0, 0);
    row.direction = new QComboBox;
    row.direction->addItems({QStringLiteral("Both"), QStringLiteral("Plus"), QStringLiteral("Minus")});
    int direction = 0;
    if (shown)
      for (int i = 0; i < 3; ++i)
        if (shown->direction == kAnalyticsDirections[i]) direction = i;
    row.direction->setCurrentIndex(direction);
    row.endCaps = makeCheckbox(QStringLiteral("End caps"));
    row.endCaps->setChecked(shown ? shown->endCaps : true);
    pairRow->addWidget(row.direction);
    pairRow->addWidget(row.endCaps);
    form_->makeLabeledRow(prefix + QStringLiteral(" error direction"), pair);
    // A pie keeps its row but cannot use it: with the type forced to "None", read() skips the row.
    if (kind == ChartKind::pie) {
      row.type->setCurrentIndex(0);
      for (QWidget* control : {static_cast<QWidget*>(row.type), static_cast<QWidget*>(row.amount),
                               static_cast<QWidget*>(row.direction), static_cast<QWidget*>(row.endCaps)})
        control->setEnabled(false);
    }
    errorRows_.push_back(row);
  }
}

// Defined here, where DataForm is a complete type, because the header only declares it and the
// unique_ptr needs the full type to delete it.
SeriesAnalyticsForm::~SeriesAnalyticsForm() = default;

// Stops at the first problem and returns its sentence. The stored series is not changed, so a
// refused read leaves nothing half applied.
Outcome<charts::ChartSeries> SeriesAnalyticsForm::read() const {
  charts::ChartSeries result = series_;
  if (plotType_->isEnabled()) {
    const int type = plotType_->currentIndex();
    result.plotKind = type == 0 ? std::nullopt : std::optional<ChartKind>(type == 1 ? ChartKind::bar : ChartKind::line);
    // An unticked box is stored as no value, not as false, so an explicit false in the original
    // series comes back unset.
    result.secondaryAxis = secondary_->isChecked() ? std::optional<bool>(true) : std::nullopt;
  } else {
    result.plotKind.reset();
    result.secondaryAxis.reset();
  }
  // Has to follow the plot type step, because the label position is tested against the kind the
  // series will now be drawn as. Only a position that does not fit is cleared; the other label
  // settings stay.
  if (result.dataLabels && result.dataLabels->position &&
      !charts::isDataLabelPosition(result.plotKind.value_or(kind_), *result.dataLabels->position))
    result.dataLabels->position.reset();

  const int trend = trendline_->currentIndex();
  // Also covers -1, Qt's index for no selection.
  if (trend <= 0) {
    result.trendline.reset();
  } else {
    const charts::ChartTrendline previous = series_.trendline.value_or(charts::ChartTrendline{});
    // Starting from the previous trendline keeps its order and period when the new type does not
    // use them. Their fields are parsed only for "poly" and "movingAvg", so bad text in an unused
    // field does not block the dialog.
    charts::ChartTrendline line = previous;
    line.type = kAnalyticsTrendTypes[trend - 1];
    line.name = series_.trendline ? series_.trendline->name : std::nullopt;
    if (line.type == "poly") {
      std::optional<std::int64_t> order = analyticsWholeNumber(order_->text());
      if (!order) return FileError(fm::kWholeOrder);
      line.order = *order;
    }
    // A moving average carries no forecast, equation or R². These are reset without reading the
    // forecast fields, so their text cannot cause a refusal here.
    if (line.type == "movingAvg") {
      std::optional<std::int64_t> period = analyticsWholeNumber(period_->text());
      if (!period) return FileError(fm::kWholePeriod);
      line.period = *period;
      line.forward = 0;
      line.backward = 0;
      line.equation = false;
      line.rSquared = false;
    } else {
      std::optional<double> forward = analyticsFinite(forward_->text());
      if (!forward) return FileError(fm::kFiniteSettings);
      std::optional<double> backward = analyticsFinite(backward_->text());
      if (!backward) return FileError(fm::kFiniteSettings);
      line.forward = *forward;
      line.backward = *backward;
      line.equation = equation_->isChecked();
      line.rSquared = rSquared_->isChecked();
    }
    result.trendline = line;
  }

  std::vector<charts::ChartErrorBars> bars;
  for (const ErrorRow& row : errorRows_) {
    // A row set to "None" adds nothing, and its amount text is not checked.
    if (row.type->currentIndex() <= 0) continue;
    charts::ChartErrorBars bar;
    bar.axis = row.axis;
    // With nothing selected the index is -1, which is raised to 0 and so means "both".
    bar.direction = kAnalyticsDirections[std::max(0, row.direction->currentIndex())];
    bar.type = row.type->currentIndex() == 2 ? "percentage" : "fixedVal";
    std::optional<double> amount = analyticsFinite(row.amount->text());
    if (!amount) return FileError(fm::kFiniteSettings);
    bar.value = *amount;
    bar.endCaps = row.endCaps->isChecked();
    bars.push_back(bar);
  }
  // An empty list is stored as no error bars at all.
  result.errorBars = bars.empty() ? std::nullopt : std::optional<std::vector<charts::ChartErrorBars>>(bars);

  // The validator takes a whole chart, so the edited series is wrapped in a temporary one with the
  // real kind and bar direction. The steps above only make sure that the fields hold numbers;
  // whether the values suit the chart is decided by this call.
  charts::WorkbookChart probe;
  probe.id = "series-check";
  probe.kind = kind_;
  probe.horizontalBars = horizontal_;
  probe.series = {result};
  if (Outcome<void> checked = charts::validateAnalytics(probe); !checked) return checked.error();
  return result;
}

std::optional<charts::ChartSeries> SeriesAnalyticsForm::present() {
  return presentChartForm<charts::ChartSeries>(*form_, [this] { return read(); });
}

}  // namespace tarnell
