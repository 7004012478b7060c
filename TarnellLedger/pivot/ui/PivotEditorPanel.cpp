/*
 * Fills the pivot editor's controls from its own copies of the pivot definition and the source's
 * fields, and reads them back as JSON keyed by control label. In the grouping and value popups
 * None comes first, so position 0 means no field and position p means field p - 1. The report
 * filters have no controls of their own: they live in filters_ and change through setFilters(),
 * which keeps the summary label in step. apply() collects the answers, tests them against the
 * definition and passes on the same JSON, not the edited definition.
 */
#include "pivot/ui/PivotEditorPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "pivot/PivotEditing.h"
#include "pivot/ui/PivotFilterSheet.h"
#include "pivot/ui/PivotItemChooser.h"

namespace tarnell {

// filters_ copies model_.filters, not the parameter, which has been moved from by then. This
// relies on the header declaring model_ before filters_, since members are initialised in
// declaration order.
PivotEditorPanel::PivotEditorPanel(WorkbookPivot model, PivotCacheSnapshot cache, const QString& destinationName,
                                   QWidget* parent)
    : QDialog(parent), model_(std::move(model)), cache_(std::move(cache)), filters_(model_.filters) {
  // The command panels search the window's children for this exact name to find an editor that is
  // already open, so the two strings must change together.
  setObjectName(QStringLiteral("pivotEditor"));
  // Window modality blocks the parent window only; other top-level windows stay usable.
  if (parent) setWindowModality(Qt::WindowModal);
  setWindowTitle(model_.output ? QStringLiteral("Edit Pivot Table") : QStringLiteral("Create Pivot Table"));
  resize(760, 675);
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(22, 20, 22, 16);
  stack->setSpacing(10);

  auto* form = new QFormLayout;
  name_ = new QLineEdit(QString::fromStdString(model_.name), this);
  name_->setAccessibleName(QStringLiteral("Pivot name"));
  form->addRow(QStringLiteral("Pivot name"), name_);
  form->addRow(QStringLiteral("Source"), new QLabel(QString::fromStdString(model_.source), this));
  form->addRow(QStringLiteral("Destination"), new QLabel(destinationName, this));
  destination_ = new QLineEdit(QString::fromStdString(cellKey(model_.start.row, model_.start.col)), this);
  destination_->setAccessibleName(QStringLiteral("Top-left cell"));
  form->addRow(QStringLiteral("Top-left cell"), destination_);
  stack->addLayout(form);
  auto* note = new QLabel(QStringLiteral("Select grouping fields in order from top to bottom. Apply refreshes the source "
                                         "data and rebuilds the pivot in one undoable step. Results can be formatted; "
                                         "edit values in the source cells."),
                          this);
  note->setWordWrap(true);
  stack->addWidget(note);

  auto* grouping = new QGridLayout;
  grouping->addWidget(new QLabel(QStringLiteral("Row fields"), this), 0, 0);
  grouping->addWidget(new QLabel(QStringLiteral("Column fields"), this), 0, 1);
  // Grid row 0 holds the headings, so slot i sits in grid row i + 1. A slot past the end of the
  // model's list starts at None: with two row fields, the third and fourth row popups are empty.
  for (int i = 0; i < 4; ++i) {
    const auto index = static_cast<std::size_t>(i);
    rows_.push_back(makeFieldPopup(QStringLiteral("Row field %1").arg(i + 1),
                                   index < model_.rows.size() ? std::optional(model_.rows[index]) : std::nullopt));
    grouping->addWidget(rows_.back(), i + 1, 0);
    if (i < 3) {
      columns_.push_back(makeFieldPopup(QStringLiteral("Column field %1").arg(i + 1),
                                        index < model_.columns.size() ? std::optional(model_.columns[index]) : std::nullopt));
      grouping->addWidget(columns_.back(), i + 1, 1);
    }
  }
  stack->addLayout(grouping);
  stack->addWidget(new QLabel(QStringLiteral("Values \u00B7 field, aggregation, caption"), this));
  for (int i = 0; i < 4; ++i) {
    const auto index = static_cast<std::size_t>(i);
    // Null for a slot the model has no measure for; that slot starts with no field, the first
    // aggregation and an empty caption.
    const PivotMeasure* measure = index < model_.measures.size() ? &model_.measures[index] : nullptr;
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    values_.push_back(makeFieldPopup(QStringLiteral("Value field %1").arg(i + 1),
                                     measure ? std::optional(measure->field) : std::nullopt));
    auto* aggregation = new QComboBox(this);
    // The position in this list is cast to and from PivotAggregation, here and in valueChoice(),
    // so the order must match the enum's numeric values, starting with sum at 0. A new kind
    // inserted in only one of the two places would select the wrong aggregation.
    for (PivotAggregation kind : {PivotAggregation::sum, PivotAggregation::count, PivotAggregation::average,
                                  PivotAggregation::min, PivotAggregation::max, PivotAggregation::countNums}) {
      aggregation->addItem(QString::fromStdString(pivotAggregationCaption(kind)));
    }
    aggregation->setCurrentIndex(measure ? static_cast<int>(measure->aggregation) : 0);
    aggregation->setAccessibleName(QStringLiteral("Aggregation %1").arg(i + 1));
    aggregations_.push_back(aggregation);
    auto* caption = new QLineEdit(measure ? QString::fromStdString(measure->name) : QString(), this);
    caption->setPlaceholderText(QStringLiteral("Automatic caption"));
    caption->setAccessibleName(QStringLiteral("Value caption %1").arg(i + 1));
    captions_.push_back(caption);
    row->addWidget(values_.back());
    row->addWidget(aggregation);
    row->addWidget(caption);
    stack->addLayout(row);
    // valueChoice() reads the popups of this row, so both must already be in their vectors.
    // Recording the choice before the signals are connected gives followCaption() a previous
    // choice to compare with on the first change.
    shownChoices_.push_back(valueChoice(index));
    connect(values_.back(), &QComboBox::currentIndexChanged, this, [this, index] { followCaption(index); });
    connect(aggregation, &QComboBox::currentIndexChanged, this, [this, index] { followCaption(index); });
  }
  auto* filterRow = new QHBoxLayout;
  filterRow->setSpacing(10);
  filterField_ = new QComboBox(this);
  // This popup has no None entry, so its position is the field index itself, without the offset of
  // one used by the other field popups.
  for (const PivotCacheField& cacheField : cache_.fields) filterField_->addItem(QString::fromStdString(cacheField.name));
  filterField_->setAccessibleName(QStringLiteral("Filter field"));
  chooseItems_ = new QPushButton(QStringLiteral("Choose Items\u2026"), this);
  chooseItems_->setEnabled(!cache_.fields.empty());
  connect(chooseItems_, &QPushButton::clicked, this, [this] { chooseFilter(); });
  filterRow->addWidget(new QLabel(QStringLiteral("Filters"), this));
  filterRow->addWidget(filterField_, 1);
  filterRow->addWidget(chooseItems_);
  stack->addLayout(filterRow);
  filterSummary_ = new QLabel(this);
  filterSummary_->setWordWrap(true);
  stack->addWidget(filterSummary_);
  auto* totals = new QHBoxLayout;
  rowTotals_ = new QCheckBox(QStringLiteral("Grand total column"), this);
  rowTotals_->setChecked(model_.rowGrandTotals);
  columnTotals_ = new QCheckBox(QStringLiteral("Grand total row"), this);
  columnTotals_->setChecked(model_.columnGrandTotals);
  totals->addWidget(rowTotals_);
  totals->addWidget(columnTotals_);
  stack->addLayout(totals);
  message_ = new QLabel(this);
  message_->setStyleSheet(QStringLiteral("color: red;"));
  message_->setWordWrap(true);
  stack->addWidget(message_);
  stack->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setShortcut(QKeySequence(Qt::Key_Escape));
  // Qt draws a doubled ampersand as one; a single one would mark the next character as a keyboard
  // mnemonic instead.
  apply_ = new QPushButton(QStringLiteral("Apply && Refresh"), this);
  apply_->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(apply_);
  stack->addLayout(buttons);
  // The callbacks are assigned after construction, so they are looked up at the time of the click.
  // Without onCancel the button does nothing.
  connect(cancel, &QPushButton::clicked, this, [this] {
    if (onCancel) onCancel();
  });
  connect(apply_, &QPushButton::clicked, this, [this] { apply(); });
  // Fills the summary for the filters the model came with. It has to follow the creation of
  // filterSummary_, which setFilters() writes to.
  setFilters(filters_);
}

// Builds a popup of None followed by the cached fields. With five fields, field 2 selects position
// 3, while no field, -1 or 5 selects None.
QComboBox* PivotEditorPanel::makeFieldPopup(const QString& label, std::optional<std::int64_t> field) {
  auto* popup = new QComboBox(this);
  popup->addItem(QStringLiteral("None"));
  for (const PivotCacheField& cacheField : cache_.fields) popup->addItem(QString::fromStdString(cacheField.name));
  popup->setCurrentIndex(field && *field >= 0 && *field < static_cast<std::int64_t>(cache_.fields.size())
                             ? static_cast<int>(*field) + 1
                             : 0);
  popup->setAccessibleName(label);
  return popup;
}

// Undoes the popup offset: position 3 becomes field 2. Position 0, or -1 for no selection, leaves
// the corresponding member at the default of PivotValueChoice.
PivotValueChoice PivotEditorPanel::valueChoice(std::size_t i) const {
  PivotValueChoice choice;
  if (const int position = values_[i]->currentIndex(); position > 0) choice.field = position - 1;
  if (const int position = aggregations_[i]->currentIndex(); position > 0)
    choice.aggregation = static_cast<PivotAggregation>(position);
  return choice;
}

// Compares the choice the caption was last matched to with the one shown now, and lets
// followedPivotCaption() decide the new text from both. The field is written only when the text
// differs, because setText() would otherwise move the cursor for nothing.
void PivotEditorPanel::followCaption(std::size_t i) {
  const PivotValueChoice now = valueChoice(i);
  const QString caption = captions_[i]->text();
  const std::string followed = followedPivotCaption(caption.toStdString(), shownChoices_[i], now, cache_);
  if (followed != caption.toStdString()) captions_[i]->setText(QString::fromStdString(followed));
  // Stored even when the caption stayed as it was, so that the next change is compared with the
  // choice just left and not with an older one.
  shownChoices_[i] = now;
}

// Opens the item sheet on the filter currently held for the chosen field and waits for its answer.
// An empty popup has index -1 and returns at once.
void PivotEditorPanel::chooseFilter() {
  const int index = filterField_->currentIndex();
  if (index < 0 || index >= static_cast<int>(cache_.fields.size())) return;
  const auto field = static_cast<std::int64_t>(index);
  // Both stay empty when the field has no filter, which keeps that case distinct from a filter
  // that allows no items. Should several filters name the field, the last one counts.
  std::optional<std::vector<PivotAtom>> allowed;
  std::optional<bool> all;
  for (const PivotFilter& filter : filters_) {
    if (filter.field != field) continue;
    allowed = filter.allowed;
    all = filter.all;
  }
  const PivotCacheField& cacheField = cache_.fields[static_cast<std::size_t>(index)];
  PivotFilterSheet sheet(QString::fromStdString(cacheField.name), PivotItemChoice::make(cacheField.items, allowed, all),
                         this);
  const QString pressed = sheet.ask();
  // The sheet reports the title of the pressed button, so these strings must equal the ones
  // PivotFilterSheet gives its buttons. Cancel matches neither and leaves the filters alone.
  if (pressed == QStringLiteral("Apply")) {
    setFilters(applyPivotFilter(filters_, sheet.chooser()->choice().filter(field)));
  } else if (pressed == QStringLiteral("Remove Filter")) {
    setFilters(removePivotFilter(filters_, field));
  }
}

// Taking the list by value lets the constructor pass filters_ itself: the move then empties the
// copy, not the member.
void PivotEditorPanel::setFilters(std::vector<PivotFilter> filters) {
  filters_ = std::move(filters);
  filterSummary_->setText(QString::fromStdString(pivotFilterSummary(filters_, cache_)));
}

// Popups are reported by their shown text, not by position, so an unused slot travels as "None".
// Slot numbers in the keys start at 1, as in the accessible names.
nlohmann::json PivotEditorPanel::answers() const {
  nlohmann::json answers = nlohmann::json::object();
  answers["button"] = "Apply & Refresh";
  answers["Pivot name"] = name_->text().toStdString();
  answers["Top-left cell"] = destination_->text().toStdString();
  for (std::size_t i = 0; i < rows_.size(); ++i) answers["Row field " + std::to_string(i + 1)] = rows_[i]->currentText().toStdString();
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    answers["Column field " + std::to_string(i + 1)] = columns_[i]->currentText().toStdString();
  }
  for (std::size_t i = 0; i < values_.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    answers["Value field " + n] = values_[i]->currentText().toStdString();
    answers["Aggregation " + n] = aggregations_[i]->currentText().toStdString();
    answers["Value caption " + n] = captions_[i]->text().toStdString();
  }
  answers["Grand total row"] = columnTotals_->isChecked();
  answers["Grand total column"] = rowTotals_->isChecked();
  nlohmann::json filters = nlohmann::json::array();
  for (const PivotFilter& filter : filters_) {
    nlohmann::json allowed = nlohmann::json::array();
    for (const PivotAtom& atom : filter.allowed) {
      // The JSON type carries the kind of item: the number 5 and the text "5" stay different, and
      // a blank becomes null and not an empty string.
      if (atom.kind == PivotAtom::Kind::number) allowed.push_back(atom.number);
      else if (atom.kind == PivotAtom::Kind::boolean) allowed.push_back(atom.flag);
      else if (atom.kind == PivotAtom::Kind::blank) allowed.push_back(nullptr);
      else allowed.push_back(atom.text);
    }
    nlohmann::json entry = {{"field", cache_.fields[static_cast<std::size_t>(filter.field)].name}, {"allowed", allowed}};
    // Written only when the filter has a value for it, so that an unset flag can be told from
    // false.
    if (filter.all) entry["all"] = *filter.all;
    filters.push_back(std::move(entry));
  }
  answers["Filters"] = std::move(filters);
  return answers;
}

// Tests that the workbook is unchanged before looking at the answers, since the definition and
// fields held here may no longer fit it. A refusal returns before onApply, leaving the panel and
// its input for another try.
bool PivotEditorPanel::apply() {
  if (isCurrent && !isCurrent()) {
    message_->setText(QString::fromUtf8(kPivotEditorChangedMessage));
    return false;
  }
  const nlohmann::json given = answers();
  // Only success or failure matters here; the edited definition is dropped and the handler gets
  // the raw answers.
  Outcome<WorkbookPivot> edited = applyPivotEditorAnswers(model_, cache_, given);
  if (!edited) {
    message_->setText(QString::fromStdString(edited.error().message));
    return false;
  }
  // Clears an earlier refusal before the handover, because the handler may close the panel.
  message_->clear();
  if (onApply) onApply(given);
  return true;
}

}  // namespace tarnell
