/*
 * Builds the widget that edits one chart and, on Apply, checks the result and hands it to a
 * callback. Its state is kept in three places: model_ is the chart as opened and serves for
 * comparison, details_ collects what the chart-wide dialogs change, and each row's source keeps
 * the series settings that have no field in the row. working() merges them by laying the fields
 * over details_ and replacing its series with the rows. apply() then adapts the result to a
 * changed kind, sets the placement, validates it and calls onApply. The owner sets onApply and
 * onCancel after construction.
 */
#include "chart-editing/ui/ChartEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

#include "chart-editing/ChartEditingCommands.h"
#include "chart-editing/ui/ChartAxesForms.h"
#include "chart-editing/ui/SeriesAnalyticsForm.h"
#include "charts/ChartColors.h"
#include "charts/ChartValidation.h"
#include "model/Address.h"
#include "model/ValueText.h"

namespace tarnell {
namespace {

namespace em = chart_editor_messages;
using charts::ChartKind;

QString editorTrimmed(const QLineEdit* field) { return field->text().trimmed(); }

QFont editorSmallFont(QFont font) {
  font.setPointSizeF(11);
  return font;
}

// The widths of a series row's fields: a range such as "'Sheet 1'!$B$30:$B$100" reads in full
// in the category and value fields, a linked name in the name field, "#RRGGBB" in the colour.
struct EditorSeriesWidths {
  int name;
  int range;
  int color;
  int button;
  int row;
};

// Measures the sample texts in the same small font that makeRow() gives the fields, so the minimum
// widths suit what is drawn.
EditorSeriesWidths editorSeriesWidths(const QFont& font) {
  const QFontMetrics small(editorSmallFont(font));
  EditorSeriesWidths widths{};
  widths.range = small.horizontalAdvance(QStringLiteral("'Sheet 1'!$B$30:$B$100")) + 16;
  widths.name = small.horizontalAdvance(QStringLiteral("='Sheet 1'!$C$2")) + 16;
  widths.color = small.horizontalAdvance(QStringLiteral("#RRGGBB")) + 20;
  widths.button = 26;
  // Seven widgets in a row have six gaps of 6 pixels, so buttons and gaps add 3 * 26 + 6 * 6 = 114
  // pixels to the four fields. makeRow() sets the same button width and spacing by itself, so a
  // change there has to be made here too.
  widths.row = widths.name + 2 * widths.range + widths.color + 3 * widths.button + 6 * 6;
  return widths;
}

// The row is returned without a parent and gets one when the caller adds it to a layout; the
// control becomes a child of the row. The fixed label width lines up the controls of rows stacked
// above each other.
QWidget* editorLabeledRow(const QString& label, QWidget* control) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  auto* text = new QLabel(label);
  text->setFixedWidth(110);
  layout->addWidget(text);
  layout->addWidget(control, 1);
  control->setAccessibleName(label);
  return row;
}

}  // namespace

// The order of construction matters: seriesStack_ must exist before rebuildRows() fills it, and
// message_ before the check at the end can call show(). The book may be null; that check is then
// skipped, and apply() refuses the chart.
ChartEditor::ChartEditor(const charts::WorkbookChart& chart, std::shared_ptr<const Workbook> book, std::string sheetID,
                         QWidget* parent)
    : QWidget(parent), model_(chart), details_(chart), book_(std::move(book)), sheetID_(std::move(sheetID)) {
  setWindowTitle(chart.origin ? QStringLiteral("Edit Chart") : QStringLiteral("Chart"));
  resize(770, 650);
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(22, 20, 22, 16);
  stack->setSpacing(12);

  kind_ = new QComboBox;
  // The pop-up is filled in the order of kAllChartKinds but read back through
  // chartKindAtPosition() in selectedKind(), so both must number the kinds alike.
  int kindIndex = 0;
  for (int i = 0; i < 5; ++i) {
    kind_->addItem(QString::fromStdString(charts::chartKindMenuTitle(charts::kAllChartKinds[i])));
    if (charts::kAllChartKinds[i] == chart.kind) kindIndex = i;
  }
  kind_->setCurrentIndex(kindIndex);
  stack->addWidget(editorLabeledRow(QStringLiteral("Chart type"), kind_));
  title_ = new QLineEdit(QString::fromStdString(chart.title));
  stack->addWidget(editorLabeledRow(QStringLiteral("Title"), title_));
  titleReference_ = new QLineEdit(QString::fromStdString(chart.titleReference.value_or("")));
  titleReference_->setPlaceholderText(QStringLiteral("Optional cell reference"));
  stack->addWidget(editorLabeledRow(QStringLiteral("Title from cell"), titleReference_));

  auto* checks = new QHBoxLayout;
  legend_ = new QCheckBox(QStringLiteral("Show legend"));
  legend_->setChecked(chart.legend);
  horizontal_ = new QCheckBox(QStringLiteral("Horizontal bars"));
  horizontal_->setChecked(chart.horizontalBars);
  visible_ = new QCheckBox(QStringLiteral("Plot visible cells only"));
  // An unset option is shown as ticked. working() then writes the box's state, so the edited chart
  // has an explicit value.
  visible_->setChecked(chart.visibleOnly.value_or(true));
  for (QCheckBox* box : {legend_, horizontal_, visible_}) checks->addWidget(box);
  checks->addStretch(1);
  stack->addLayout(checks);

  auto* note = new QLabel(QStringLiteral(
      "Each series uses one row or column of worksheet data. Use a series name, or =cell for a linked name. "
      "Category/X and value ranges must have the same length. Colors use #RRGGBB."));
  note->setWordWrap(true);
  note->setFont(editorSmallFont(note->font()));
  note->setForegroundRole(QPalette::PlaceholderText);
  stack->addWidget(note);

  auto* dialogs = new QHBoxLayout;
  auto* details = new QPushButton(QStringLiteral("Labels, Legend and Axes\u2026"));
  auto* secondary = new QPushButton(QStringLiteral("Secondary Value Axis\u2026"));
  connect(details, &QPushButton::clicked, this, [this] { editDetails(); });
  connect(secondary, &QPushButton::clicked, this, [this] { editSecondary(); });
  dialogs->addWidget(details);
  dialogs->addWidget(secondary);
  dialogs->addStretch(1);
  stack->addLayout(dialogs);

  auto* header = new QHBoxLayout;
  for (const char* text : {"Name / =cell", "Categories / X range", "Values range", "Color"})
    header->addWidget(new QLabel(QString::fromUtf8(text)), 1);
  stack->addLayout(header);

  auto* scroll = new QScrollArea;
  scroll->setFixedHeight(180);
  scroll->setWidgetResizable(true);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* content = new QWidget;
  seriesStack_ = new QVBoxLayout(content);
  seriesStack_->setContentsMargins(8, 8, 8, 8);
  seriesStack_->setSpacing(8);
  // The stretch stays the last item because rebuildRows() inserts the rows at indexes before it.
  // It takes up the spare height, so a few rows sit at the top and are not spread out.
  seriesStack_->addStretch(1);
  scroll->setWidget(content);
  // As wide as a series row with its margins and a vertical scroll bar.
  scroll->setMinimumWidth(editorSeriesWidths(font()).row + 2 * 8 + 2 * scroll->frameWidth() +
                          scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4);
  stack->addWidget(scroll);
  for (std::size_t i = 0; i < chart.series.size(); ++i) rows_.push_back(makeRow(chart.series[i], i));
  rebuildRows();

  addSeries_ = new QPushButton(QStringLiteral("Add Series"));
  connect(addSeries_, &QPushButton::clicked, this, [this] { addSeries(); });
  auto* addRow = new QHBoxLayout;
  addRow->addWidget(addSeries_);
  addRow->addStretch(1);
  stack->addLayout(addRow);

  auto* placement = new QHBoxLayout;
  placement->setSpacing(8);
  // Rows are stored from zero and shown from one, so a stored row of 9 appears as 10.
  position_ = new QLineEdit(
      QString::fromStdString(columnLetters(chart.anchor.start.col) + std::to_string(chart.anchor.start.row + 1)));
  // The fraction is cut off for display: a width of 480.7 shows as 480. apply() allows for this
  // when it decides whether the size was changed.
  width_ = new QLineEdit(QString::number(static_cast<long long>(std::trunc(chart.anchor.width))));
  height_ = new QLineEdit(QString::number(static_cast<long long>(std::trunc(chart.anchor.height))));
  const std::pair<const char*, QLineEdit*> fields[] = {{"Cell", position_}, {"Width", width_}, {"Height", height_}};
  const char* names[] = {"Top-left cell", "Object width in points", "Object height in points"};
  for (int i = 0; i < 3; ++i) {
    placement->addWidget(new QLabel(QString::fromUtf8(fields[i].first)));
    fields[i].second->setFixedWidth(110);
    fields[i].second->setAccessibleName(QString::fromUtf8(names[i]));
    placement->addWidget(fields[i].second);
  }
  placement->addStretch(1);
  stack->addLayout(placement);

  message_ = new QLabel;
  message_->setWordWrap(true);
  message_->setFont(editorSmallFont(message_->font()));
  QPalette red = message_->palette();
  red.setColor(QPalette::WindowText, Qt::red);
  message_->setPalette(red);
  stack->addWidget(message_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("Cancel"));
  cancel_->setShortcut(QKeySequence(Qt::Key_Escape));
  apply_ = new QPushButton(QStringLiteral("Apply"));
  apply_->setDefault(true);
  connect(cancel_, &QPushButton::clicked, this, [this] { cancel(); });
  connect(apply_, &QPushButton::clicked, this, [this] { apply(); });
  buttons->addWidget(cancel_);
  buttons->addWidget(apply_);
  stack->addLayout(buttons);

  // What Apply would refuse in the chart as it stands is said now, not after the person has
  // changed something else.
  if (book_)
    for (const Sheet& candidate : book_->sheets)
      if (candidate.id == sheetID_) {
        // This only shows the message. Apply stays enabled and runs the check again on the edited
        // chart.
        if (Outcome<void> valid = charts::validateChart(chart, candidate, *book_); !valid) show(valid.error().message);
        break;
      }
}

ChartEditor::~ChartEditor() = default;

// Builds the widgets of one row but neither stores nor numbers it. The caller adds it to rows_ and
// then calls rebuildRows(), which places it in the layout and sets the numbered names.
ChartEditor::SeriesRow ChartEditor::makeRow(const charts::ChartSeries& series, std::size_t) {
  SeriesRow row;
  // The whole series is kept, since data labels, error bars and other settings without a field
  // here would otherwise be lost when the row is read back.
  row.source = series;
  row.view = new QWidget;
  auto* layout = new QHBoxLayout(row.view);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  // A linked name is shown with a leading "=", so a reference of Data!C2 reads "=Data!C2".
  // currentSeries() uses that sign to tell a link from a plain name.
  row.name = new QLineEdit(QString::fromStdString(series.titleReference ? "=" + *series.titleReference : series.name));
  row.categories = new QLineEdit(QString::fromStdString(series.categories));
  row.values = new QLineEdit(QString::fromStdString(series.values));
  row.color = new QLineEdit(QString::fromStdString(series.color.value_or(kDefaultSeriesPalette[0])));
  const EditorSeriesWidths minimum = editorSeriesWidths(font());
  const int widths[] = {minimum.name, minimum.range, minimum.range, minimum.color};
  QLineEdit* fields[] = {row.name, row.categories, row.values, row.color};
  for (int i = 0; i < 4; ++i) {
    fields[i]->setMinimumWidth(widths[i]);
    fields[i]->setFont(editorSmallFont(fields[i]->font()));
    // The minimum widths also serve as stretch factors, so extra width is shared out in the same
    // proportions.
    layout->addWidget(fields[i], widths[i]);
  }
  QWidget* view = row.view;
  // The row's index is looked up at the moment of the click because removing or moving rows
  // changes it. The view pointer identifies the row throughout; if it is no longer listed, the
  // result is rows_.size(), which the three actions ignore as out of range.
  const auto indexOf = [this, view]() -> std::size_t {
    for (std::size_t i = 0; i < rows_.size(); ++i)
      if (rows_[i].view == view) return i;
    return rows_.size();
  };
  const std::pair<QString, std::function<void(std::size_t)>> actions[] = {
      {QStringLiteral("\u2212"), [this](std::size_t i) { removeSeries(i); }},
      {QStringLiteral("\u2191"), [this](std::size_t i) { moveSeriesUp(i); }},
      {QStringLiteral("\u0192"), [this](std::size_t i) { editAnalytics(i); }},
  };
  for (const auto& [text, act] : actions) {
    auto* button = new QPushButton(text);
    button->setFixedWidth(26);
    // The function is copied into the slot, as the actions array is local and gone by the time the
    // button is clicked.
    connect(button, &QPushButton::clicked, this, [indexOf, act = act] { act(indexOf()); });
    layout->addWidget(button);
  }
  return row;
}

// rebuildRows() relies on the buttons coming in the order makeRow() added them: remove, move up,
// analytics. A row out of range throws, because at() checks the index.
std::vector<QPushButton*> ChartEditor::rowButtons(std::size_t row) const {
  const QList<QPushButton*> buttons = rows_.at(row).view->findChildren<QPushButton*>();
  return std::vector<QPushButton*>(buttons.begin(), buttons.end());
}

// Makes the layout follow the order of rows_ and renumbers the names and tooltips. It must run
// after each change to rows_; the views are taken out first so that inserting them again by index
// gives the right order.
void ChartEditor::rebuildRows() {
  for (SeriesRow& row : rows_) seriesStack_->removeWidget(row.view);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    seriesStack_->insertWidget(static_cast<int>(i), rows_[i].view);
    const QString n = QString::number(i + 1);
    rows_[i].name->setAccessibleName(QStringLiteral("Series ") + n + QStringLiteral(" name or linked title cell"));
    rows_[i].categories->setAccessibleName(QStringLiteral("Series ") + n + QStringLiteral(" category or X range"));
    rows_[i].values->setAccessibleName(QStringLiteral("Series ") + n + QStringLiteral(" value range"));
    rows_[i].color->setAccessibleName(QStringLiteral("Series ") + n + QStringLiteral(" color"));
    const std::vector<QPushButton*> buttons = rowButtons(i);
    if (buttons.size() == 3) {
      buttons[0]->setToolTip(QStringLiteral("Remove series ") + n);
      buttons[1]->setToolTip(QStringLiteral("Move series up"));
      buttons[2]->setToolTip(QStringLiteral("Series ") + n + QStringLiteral(" trendline and error bars"));
      buttons[2]->setAccessibleName(buttons[2]->toolTip());
    }
  }
}

// Starts from the row's source and lays the four fields over it. "=Data!C2" becomes the reference
// Data!C2 and leaves the stored plain name as it was, while any other text becomes the name and
// clears the reference. The name is not trimmed, so a space before "=" makes it a plain name.
charts::ChartSeries ChartEditor::currentSeries(const SeriesRow& row) const {
  charts::ChartSeries series = row.source;
  const QString name = row.name->text();
  if (name.startsWith(QLatin1Char('='))) {
    series.titleReference = name.mid(1).toStdString();
  } else {
    series.name = name.toStdString();
    series.titleReference.reset();
  }
  series.categories = editorTrimmed(row.categories).toStdString();
  series.values = editorTrimmed(row.values).toStdString();
  series.color = editorTrimmed(row.color).toStdString();
  return series;
}

std::vector<charts::ChartSeries> ChartEditor::currentRows() const {
  std::vector<charts::ChartSeries> series;
  for (const SeriesRow& row : rows_) series.push_back(currentSeries(row));
  return series;
}

ChartKind ChartEditor::selectedKind() const { return chartKindAtPosition(kind_->currentIndex()); }

void ChartEditor::show(const std::string& text) { message_->setText(QString::fromStdString(text)); }

void ChartEditor::addSeries() {
  const std::size_t count = rows_.size();
  if (count >= charts::kMaxChartSeries) {
    show(em::kSeriesLimit);
    return;
  }
  charts::ChartSeries series;
  series.name = "Series " + std::to_string(count + 1);
  // The new series shares the first row's categories as they are typed now, and its values are
  // left empty for the person to fill in.
  series.categories = rows_.empty() ? std::string() : rows_.front().categories->text().toStdString();
  // The palette is reused from the start when there are more series than colours.
  series.color = kDefaultSeriesPalette[count % kDefaultSeriesPalette.size()];
  rows_.push_back(makeRow(series, count));
  rebuildRows();
}

void ChartEditor::removeSeries(std::size_t row) {
  if (row >= rows_.size()) return;
  seriesStack_->removeWidget(rows_[row].view);
  // The click comes from a button inside this view, so deleting the view at once would destroy the
  // button while its signal is still being handled. deleteLater() waits until control is back in
  // the event loop.
  rows_[row].view->deleteLater();
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
  rebuildRows();
}

void ChartEditor::moveSeriesUp(std::size_t row) {
  if (row < 1 || row >= rows_.size()) return;
  // Swapping exchanges the sources together with the widget pointers, so each source stays with
  // its own fields; rebuildRows() then moves the views. The first row has nowhere to go and is
  // refused above.
  std::swap(rows_[row], rows_[row - 1]);
  rebuildRows();
}

void ChartEditor::editAnalytics(std::size_t row) {
  if (row >= rows_.size()) return;
  setFocus();
  SeriesAnalyticsForm form(currentSeries(rows_[row]), selectedKind(), horizontal_->isChecked());
  // The form starts from the fields as typed, but its result goes into the source only. The four
  // fields are not refreshed and still take precedence in currentSeries().
  if (std::optional<charts::ChartSeries> edited = form.present()) rows_[row].source = std::move(*edited);
}

void ChartEditor::editDetails() {
  setFocus();
  charts::WorkbookChart chart = details_;
  // details_ may hold an older kind and series list, so the form is given the current ones.
  chart.kind = selectedKind();
  chart.series = currentRows();
  ChartLabelsAxesForm form(chart);
  std::optional<charts::WorkbookChart> edited = form.present();
  if (!edited) return;
  details_ = *edited;
  // working() takes the series from the rows and not from details_, so labels edited per series
  // have to be copied into the row sources or they would be dropped.
  for (std::size_t i = 0; i < rows_.size() && i < edited->series.size(); ++i)
    rows_[i].source.dataLabels = edited->series[i].dataLabels;
}

void ChartEditor::editSecondary() {
  setFocus();
  const ChartKind kind = selectedKind();
  // Bar charts qualify only while they stand upright; ticking the horizontal box rules them out as
  // well.
  if ((kind != ChartKind::bar && kind != ChartKind::line) || horizontal_->isChecked()) {
    show(em::kSecondaryKinds);
    return;
  }
  SecondaryAxisForm form(details_);
  if (std::optional<charts::WorkbookChart> edited = form.present()) details_ = std::move(*edited);
}

void ChartEditor::cancel() {
  if (onCancel) onCancel();
}

// Placement is left as it is in details_, since apply() has to parse those fields first. The
// series are replaced outright by the rows, so removals, additions and moves take effect here.
charts::WorkbookChart ChartEditor::working() const {
  charts::WorkbookChart chart = details_;
  chart.kind = selectedKind();
  chart.title = title_->text().toStdString();
  chart.titleReference = titleReference_->text().isEmpty() ? std::nullopt
                                                            : std::optional<std::string>(titleReference_->text().toStdString());
  chart.legend = legend_->isChecked();
  chart.horizontalBars = horizontal_->isChecked();
  chart.visibleOnly = visible_->isChecked();
  chart.series = currentRows();
  return chart;
}

// Returns false with a message when the placement cannot be read, the sheet is not found or
// validation refuses the chart; the editor then stays open with its fields unchanged. The
// adjustments below are made to a local copy, so a refused attempt leaves details_ and the rows as
// they were.
bool ChartEditor::apply() {
  setFocus();
  const std::optional<Address> cell = parseAddress(editorTrimmed(position_).toStdString());
  const std::optional<double> width = doubleFromString(width_->text().toStdString());
  const std::optional<double> height = doubleFromString(height_->text().toStdString());
  if (!cell || !width || !height) {
    show(em::kPlacement);
    return false;
  }
  charts::WorkbookChart chart = working();
  const ChartKind kind = chart.kind;
  // Compared with the kind the chart was opened with, so switching to another kind and back again
  // before Apply changes nothing here. A pie loses its category and value axes; the other kinds
  // lose percentage labels, both on the chart and on each series.
  if (kind != model_.kind) {
    if (kind == ChartKind::pie) {
      chart.categoryAxis.reset();
      chart.valueAxis.reset();
    } else {
      if (chart.dataLabels) chart.dataLabels->percent = false;
      for (charts::ChartSeries& series : chart.series)
        if (series.dataLabels) series.dataLabels->percent = false;
    }
    // A label position is kept if the new kind also offers it and is otherwise unset.
    const auto dropPosition = [kind](std::optional<charts::ChartDataLabels>& labels) {
      if (labels && labels->position && !charts::isDataLabelPosition(kind, *labels->position)) labels->position.reset();
    };
    dropPosition(chart.dataLabels);
    for (charts::ChartSeries& series : chart.series) dropPosition(series.dataLabels);
  }
  const bool unchangedDirection = kind == model_.kind && chart.horizontalBars == model_.horizontalBars;
  // Error bars are redirected only when the kind or bar direction has changed and neither the old
  // nor the new kind is scatter, and the new one is not pie.
  if (!(model_.kind == ChartKind::scatter || kind == ChartKind::scatter || kind == ChartKind::pie || unchangedDirection)) {
    // Columns turned into horizontal bars get "x". Horizontal bars turned into a line chart get
    // "y" even if the horizontal box is still ticked, because only bar charts heed it here. A
    // series with more than one error bar entry keeps its axes.
    const std::string axis = kind == ChartKind::bar && chart.horizontalBars ? "x" : "y";
    for (charts::ChartSeries& series : chart.series)
      if (series.errorBars && series.errorBars->size() == 1) series.errorBars->front().axis = axis;
  }
  // The one-point tolerance covers the fraction cut off for display. A width of 480.7 shown as 480
  // differs by 0.7, so the stored anchor is kept exactly; typing 482 differs by 1.3 and builds a
  // new one. The cell must match exactly.
  if (!(*cell == model_.anchor.start && std::fabs(*width - model_.anchor.width) <= 1 &&
        std::fabs(*height - model_.anchor.height) <= 1)) {
    // The new anchor starts from defaults and takes only the cell and size, carrying nothing over
    // from the old one.
    DrawingAnchor anchor;
    anchor.start = *cell;
    anchor.width = *width;
    anchor.height = *height;
    chart.anchor = anchor;
  }
  const Sheet* sheet = nullptr;
  if (book_)
    for (const Sheet& candidate : book_->sheets)
      if (candidate.id == sheetID_) sheet = &candidate;
  // Reached with no book or when no sheet in it has the id the editor was opened with.
  // validateChart() needs both, so this has to come first.
  if (!sheet) {
    show(kChartEditorStaleMessage);
    return false;
  }
  if (Outcome<void> valid = charts::validateChart(chart, *sheet, *book_); !valid) {
    show(valid.error().message);
    return false;
  }
  // The handler may close the dialog that holds this editor, so it runs last, after the checks
  // have passed.
  if (onApply) onApply(chart);
  return true;
}

}  // namespace tarnell
