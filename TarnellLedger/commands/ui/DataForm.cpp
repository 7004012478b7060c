#include "commands/ui/DataForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnell {

DataForm::DataForm(const QString& title, const QString& explanation) : alert_(new QDialog(QApplication::activeWindow())) {
  alert_->setWindowTitle(title);
  alert_->setModal(true);
  auto* layout = new QVBoxLayout(alert_);
  auto* message = new QLabel(title);
  QFont bold = message->font();
  bold.setBold(true);
  message->setFont(bold);
  layout->addWidget(message);
  auto* informative = new QLabel(explanation);
  informative->setWordWrap(true);
  layout->addWidget(informative);

  stack_ = new QWidget;
  stack_->setMinimumSize(470, 0);
  stack_->resize(470, 200);
  rows_ = new QVBoxLayout(stack_);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(10);
  rows_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
  layout->addWidget(stack_);

  auto* buttons = new QDialogButtonBox;
  apply_ = buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::AcceptRole);
  cancel_ = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  apply_->setDefault(true);
  apply_->setAutoDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, alert_, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, alert_, &QDialog::reject);
  layout->addWidget(buttons);
}

DataForm::~DataForm() { delete alert_; }

void DataForm::makeLabeledRow(const QString& label, QWidget* control) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  auto* text = new QLabel(label);
  QFont font = text->font();
  font.setPointSizeF(11);
  text->setFont(font);
  // Equal stretch and an ignored size hint: label and control each get half the row.
  for (QWidget* part : {static_cast<QWidget*>(text), control}) {
    part->setSizePolicy(QSizePolicy::Ignored, part->sizePolicy().verticalPolicy());
    layout->addWidget(part, 1);
  }
  control->setAccessibleName(label);
  rows_->addWidget(row);
  controls_.push_back(control);
}

bool DataForm::run() {
  QWidget* previous = nullptr;
  QWidget* first = nullptr;
  for (QWidget* control : controls_) {
    if (control->focusPolicy() == Qt::NoFocus || !control->isEnabled()) continue;
    if (previous) QWidget::setTabOrder(previous, control);
    if (!first) first = control;
    previous = control;
  }
  if (previous) {
    QWidget::setTabOrder(previous, apply_);
    QWidget::setTabOrder(apply_, cancel_);
  }
  if (first) {
    first->setFocus(Qt::OtherFocusReason);
    if (auto* field = qobject_cast<QLineEdit*>(first)) field->selectAll();
  }
  return alert_->exec() == QDialog::Accepted;
}

QCheckBox* makeCheckbox(const QString& title, std::function<void(bool checked)> action) {
  auto* box = new QCheckBox(title);
  if (action) QObject::connect(box, &QCheckBox::toggled, box, [action = std::move(action)](bool checked) { action(checked); });
  return box;
}

}  // namespace tarnell
