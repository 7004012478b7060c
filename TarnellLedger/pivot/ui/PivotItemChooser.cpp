/*
 * Shows a PivotItemChoice as a checklist and writes user changes back to it. The all-items box and
 * the search change choice_ first and then rebuild the list from it. Qt emits change signals for
 * changes made in code too, so reloading_ is set around those and the check handlers ignore them.
 */
#include "pivot/ui/PivotItemChooser.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace tarnell {

PivotItemChooser::PivotItemChooser(PivotItemChoice choice, QWidget* parent) : QWidget(parent), choice_(std::move(choice)) {
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(10);
  all_ = new QCheckBox(QStringLiteral("All items, including new items on refresh"), this);
  all_->setChecked(choice_.all);
  search_ = new QLineEdit(this);
  search_->setPlaceholderText(QStringLiteral("Find items"));
  search_->setAccessibleName(QStringLiteral("Find pivot filter items"));
  list_ = new QListWidget(this);
  list_->setMinimumHeight(250);
  layout->addWidget(all_);
  layout->addWidget(search_);
  layout->addWidget(list_);
  resize(450, 320);

  connect(all_, &QCheckBox::toggled, this, [this](bool on) {
    if (reloading_) return;
    choice_.chooseAll(on);
    reload();
  });
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
    choice_.find(text.toStdString());
    reload();
  });
  connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    if (reloading_) return;
    // The index comes from the item's data because a search shifts the rows: with items 3 and 7
    // visible, row 1 is item 7.
    choice_.toggle(static_cast<std::size_t>(item->data(Qt::UserRole).toULongLong()), item->checkState() == Qt::Checked);
    // Without the flag, a change of the box here would run chooseAll() as if the user had clicked
    // it.
    reloading_ = true;
    all_->setChecked(choice_.all);
    reloading_ = false;
  });
  reload();
}

void PivotItemChooser::reload() {
  reloading_ = true;
  list_->clear();
  for (std::size_t index : choice_.visible) {
    const QString text = QString::fromStdString(pivotAtomText(choice_.items[index]));
    // The item joins the list on construction, so the setters below can already emit itemChanged.
    auto* item = new QListWidgetItem(text, list_);
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    item->setCheckState(choice_.selected.count(index) != 0 ? Qt::Checked : Qt::Unchecked);
    item->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(index));
    item->setToolTip(text);
    item->setData(Qt::AccessibleTextRole, QStringLiteral("Include ") + text);
  }
  all_->setChecked(choice_.all);
  reloading_ = false;
}

}  // namespace tarnell
