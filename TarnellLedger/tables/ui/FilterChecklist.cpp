/*
 * Shows a column's distinct values as check boxes, with state_ holding the search and the checks
 * and model_ merely picturing them. The search field and the two buttons change state_ and then
 * rebuild the rows through reload(). A tick goes the other way, from its row into state_, without
 * a rebuild.
 */
#include "tables/ui/FilterChecklist.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace tarnell {

FilterChecklist::FilterChecklist(std::vector<std::string> values, const std::optional<std::vector<std::string>>& checked,
                                 std::map<std::string, std::string> labels, QWidget* parent)
    : QWidget(parent), state_(std::move(values), checked, std::move(labels)) {
  setFixedSize(440, 190);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  search_ = new QLineEdit(this);
  search_->setPlaceholderText(QStringLiteral("Search available values"));
  search_->setAccessibleName(QStringLiteral("Find filter value"));
  layout->addWidget(search_);
  auto* buttons = new QHBoxLayout;
  check_ = new QPushButton(QStringLiteral("Check displayed"), this);
  uncheck_ = new QPushButton(QStringLiteral("Uncheck displayed"), this);
  check_->setFixedWidth(150);
  uncheck_->setFixedWidth(160);
  buttons->addWidget(check_);
  buttons->addWidget(uncheck_);
  buttons->addStretch();
  layout->addLayout(buttons);
  model_ = new QStandardItemModel(this);
  list_ = new QListView(this);
  list_->setModel(model_);
  list_->setAccessibleName(QStringLiteral("Filter values"));
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  layout->addWidget(list_);

  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
    state_.search(text.toStdString());
    reload();
  });
  connect(check_, &QPushButton::clicked, this, [this] {
    state_.selectDisplayed(true);
    reload();
  });
  connect(uncheck_, &QPushButton::clicked, this, [this] {
    state_.selectDisplayed(false);
    reload();
  });
  // Changes signalled while reload() refills the model come from state_ itself and must not be
  // written back as if the user had ticked them.
  connect(model_, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
    if (reloading_) return;
    // The item carries its index in state_, not its row: after a search the top row may well hold
    // index 7.
    const std::size_t index = item->data(Qt::UserRole).value<qulonglong>();
    state_.setChecked(index, item->checkState() == Qt::Checked);
  });
  reload();
}

// Clearing the model deletes its items, so no QStandardItem pointer may be kept across a call.
void FilterChecklist::reload() {
  reloading_ = true;
  model_->clear();
  for (std::size_t index : state_.indices()) {
    auto* item = new QStandardItem(QString::fromStdString(state_.displayText(index)));
    item->setCheckable(true);
    item->setEditable(false);
    item->setCheckState(state_.isChecked(index) ? Qt::Checked : Qt::Unchecked);
    item->setData(QVariant::fromValue<qulonglong>(index), Qt::UserRole);
    item->setSizeHint(QSize(380, 22));
    model_->appendRow(item);
  }
  reloading_ = false;
}

}  // namespace tarnell
