/*
 * Builds a modal parameter dialog in the constructor, lets callers add rows, checks and ending
 * buttons, and then shows it with `run`. A row added through `makeLabeledRow` or `addRow` also
 * joins `controls_`, from which `run` works out the first focus and the tab order just before the
 * dialog opens, so rows belong before `run`. Apply passes through the checks first, while Cancel
 * rejects at once. The form owns the dialog, and the widgets inside die with it.
 */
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

#include <algorithm>

#include "platform/Alerts.h"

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
  explanation_ = new QLabel(explanation);
  explanation_->setWordWrap(true);
  explanation_->setVisible(!explanation.isEmpty());
  layout->addWidget(explanation_);

  stack_ = new QWidget;
  stack_->setMinimumSize(470, 0);
  stack_->resize(470, 200);
  rows_ = new QVBoxLayout(stack_);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(10);
  rows_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
  layout->addWidget(stack_);
  // Height beyond what the rows need goes below them, not between the title and its text.
  layout->addStretch(1);

  auto* buttons = new QDialogButtonBox;
  apply_ = buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::AcceptRole);
  cancel_ = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  apply_->setDefault(true);
  apply_->setAutoDefault(true);
  // The signal is not tied straight to `accept`: a refused check has to leave the dialog open with
  // its answers.
  QObject::connect(buttons, &QDialogButtonBox::accepted, alert_, [this] {
    if (!refusedBeforeApply()) alert_->accept();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, alert_, &QDialog::reject);
  layout->addWidget(buttons);
}

void DataForm::checkBeforeApply(QWidget* control, ControlCheck check) {
  checks_.emplace_back(control, std::move(check));
}

bool DataForm::refusedBeforeApply() {
  for (const auto& [control, check] : checks_) {
    const std::optional<std::string> refusal = check();
    if (!refusal) continue;
    presentAlert(*refusal);
    // A check added with a null control shows its sentence and moves no focus.
    if (control) {
      control->setFocus(Qt::OtherFocusReason);
      if (auto* field = qobject_cast<QLineEdit*>(control)) field->selectAll();
    }
    return true;
  }
  return false;
}

DataForm::~DataForm() { delete alert_; }

void DataForm::setExplanation(const QString& explanation) {
  explanation_->setText(explanation);
  explanation_->setVisible(!explanation.isEmpty());
}

void DataForm::makeLabeledRow(const QString& label, QWidget* control) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  auto* text = new QLabel(label);
  QFont font = text->font();
  font.setPointSizeF(11);
  text->setFont(font);
  // The label reads in full; the control takes the rest of the row, never less than it needs.
  // The labels of all rows share the widest one's width, so the controls line up.
  text->setSizePolicy(QSizePolicy::Fixed, text->sizePolicy().verticalPolicy());
  layout->addWidget(text);
  control->setSizePolicy(QSizePolicy::Expanding, control->sizePolicy().verticalPolicy());
  // A text field keeps room to type in, whatever the length of its label.
  if (auto* field = qobject_cast<QLineEdit*>(control); field && field->minimumWidth() == 0) field->setMinimumWidth(160);
  layout->addWidget(control, 1);
  control->setAccessibleName(label);
  rows_->addWidget(row);
  controls_.push_back(control);
  labels_.push_back(text);
  int widest = 0;
  // Size hints come from the text, not from a width fixed earlier, so the widest is found afresh
  // with each row: hints of 40, 90 and 60 leave all three labels 90 wide, the first having grown
  // from 40 when the second came.
  for (QLabel* each : labels_) widest = std::max(widest, each->sizeHint().width());
  for (QLabel* each : labels_) each->setFixedWidth(widest);
}

void DataForm::addRow(QWidget* control) {
  rows_->addWidget(control);
  controls_.push_back(control);
}

QPushButton* DataForm::addEndingButton(const QString& title, bool& pressed, bool destructive) {
  // Buttons added to a button box become its children, so Apply's parent is the box.
  auto* buttons = qobject_cast<QDialogButtonBox*>(apply_->parentWidget());
  QPushButton* button =
      buttons->addButton(title, destructive ? QDialogButtonBox::DestructiveRole : QDialogButtonBox::ResetRole);
  // Neither role makes the box emit `accepted` or `rejected`, so the click itself ends the dialog;
  // the checks are not run and `run` returns true. `pressed` is held by reference and has to live
  // as long as the button can be clicked.
  QObject::connect(button, &QPushButton::clicked, alert_, [&pressed, this] {
    pressed = true;
    alert_->accept();
  });
  return button;
}

bool DataForm::run() {
  QWidget* previous = nullptr;
  QWidget* first = nullptr;
  for (QWidget* control : controls_) {
    // Controls that cannot take the keyboard now are left out of the chain: with A, a disabled B
    // and C, Tab goes from A to C, then to Apply and Cancel.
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
  // Sized for its contents at their width: wrapped texts get the height they need there.
  alert_->adjustSize();
  if (QLayout* layout = alert_->layout(); layout && layout->hasHeightForWidth())
    alert_->resize(alert_->width(), std::max(alert_->height(), layout->totalHeightForWidth(alert_->width())));
  return alert_->exec() == QDialog::Accepted;
}

QCheckBox* makeCheckbox(const QString& title, std::function<void(bool checked)> action) {
  auto* box = new QCheckBox(title);
  // `toggled` also fires when `setChecked` changes the state, so the action can run without a
  // click. An empty action connects nothing.
  if (action) QObject::connect(box, &QCheckBox::toggled, box, [action = std::move(action)](bool checked) { action(checked); });
  return box;
}

}  // namespace tarnell
