/*
 * Creates the input widgets of a form, fills them from a JSON object and later reads them back
 * into one. Each make call records its widget under its label, and answers() walks that record, so
 * a control must be made here to be reported, whether or not it is placed in a row. Labels have to
 * be unique within a form, since a later control with the same label would overwrite the earlier
 * one's answer. The recorded pointers are plain, so answers must be collected while the widgets
 * exist.
 */
#include "conditional/ui/ConditionalFormControls.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include "commands/ui/DataForm.h"

namespace tarnell {

namespace {

// A missing key and a value that is not a string both read as empty text, so partial answers can
// start a form.
QString formControlText(const nlohmann::json& answers, const std::string& label) {
  const auto found = answers.find(label);
  if (found == answers.end() || !found->is_string()) return {};
  return QString::fromStdString(found->get<std::string>());
}

}  // namespace

QLineEdit* ConditionalFormControls::makeText(const std::string& label, const nlohmann::json& answers) {
  auto* field = new QLineEdit(formControlText(answers, label));
  field->setAccessibleName(QString::fromStdString(label));
  controls_.emplace_back(label, field);
  return field;
}

QComboBox* ConditionalFormControls::makeChoice(const std::string& label, const std::vector<std::string>& titles,
                                               const nlohmann::json& answers) {
  auto* popup = new QComboBox;
  for (const std::string& title : titles) popup->addItem(QString::fromStdString(title));
  const int index = popup->findText(formControlText(answers, label));
  // Falls back to the first title when the starting answer matches none, so a pop-up with titles
  // always has a selection.
  popup->setCurrentIndex(index < 0 ? 0 : index);
  popup->setAccessibleName(QString::fromStdString(label));
  controls_.emplace_back(label, popup);
  return popup;
}

QCheckBox* ConditionalFormControls::makeCheck(const std::string& label, const nlohmann::json& answers, bool mixedAllowed,
                                              const std::string& title) {
  auto* box = new QCheckBox(QString::fromStdString(title.empty() ? label : title));
  // Must be set before the state below. With mixed allowed, a missing or non-boolean answer shows
  // as partially checked; otherwise it shows as unchecked.
  box->setTristate(mixedAllowed);
  const auto found = answers.find(label);
  if (found != answers.end() && found->is_boolean()) box->setCheckState(found->get<bool>() ? Qt::Checked : Qt::Unchecked);
  else box->setCheckState(mixedAllowed ? Qt::PartiallyChecked : Qt::Unchecked);
  box->setAccessibleName(QString::fromStdString(label));
  controls_.emplace_back(label, box);
  return box;
}

QWidget* ConditionalFormControls::makeColor(const std::string& label, const nlohmann::json& answers) {
  auto* well = new QWidget;
  auto* layout = new QHBoxLayout(well);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  // Only the text field is recorded, so the answer is whatever text it holds, typed or chosen. The
  // widget returned is the wrapper, which is what belongs in a row.
  QLineEdit* text = makeText(label, answers);
  auto* choose = new QToolButton;
  choose->setText(QStringLiteral("\u2026"));
  choose->setAccessibleName(QString::fromStdString(label + " chooser"));
  // The text field is the connection's context object, so the handler is disconnected if the field
  // is destroyed.
  QObject::connect(choose, &QToolButton::clicked, text, [text] {
    const QColor chosen = QColorDialog::getColor(QColor::fromString(text->text()), text);
    // Cancelling the chooser gives an invalid colour, and the text is then left alone. A chosen
    // colour is written like "#FF8000".
    if (chosen.isValid()) text->setText(chosen.name(QColor::HexRgb).toUpper());
  });
  layout->addWidget(text, 1);
  layout->addWidget(choose);
  return well;
}

void ConditionalFormControls::addRow(const std::string& label, QWidget* control) {
  form_.makeLabeledRow(QString::fromStdString(label), control);
}

QWidget* ConditionalFormControls::addRow(const std::string& label, const std::vector<QWidget*>& parts) {
  auto* stack = new QWidget;
  auto* layout = new QHBoxLayout(stack);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  for (QWidget* part : parts) layout->addWidget(part);
  // The row's label names the stack; each part keeps its own name.
  std::vector<QString> names;
  // The names are saved before the stack joins the form and put back afterwards, so the order of
  // these steps matters.
  for (QWidget* part : parts) names.push_back(part->accessibleName());
  form_.makeLabeledRow(QString::fromStdString(label), stack);
  for (std::size_t i = 0; i < parts.size(); ++i) parts[i]->setAccessibleName(names[i]);
  return stack;
}

void ConditionalFormControls::addClosingButton(const std::string& title, bool& pressed) {
  // Cleared first, so the caller reads false even when the form has no button box and nothing is
  // added.
  pressed = false;
  auto* buttons = form_.alert()->findChild<QDialogButtonBox*>();
  if (!buttons) return;
  QPushButton* button = buttons->addButton(QString::fromStdString(title), QDialogButtonBox::DestructiveRole);
  QDialog* alert = form_.alert();
  // A button with the destructive role does not make the button box emit accepted or rejected, so
  // the dialog is closed here explicitly. The flag is set before accept() so that it is in place
  // when the form's run returns.
  QObject::connect(button, &QPushButton::clicked, alert, [&pressed, alert] {
    pressed = true;
    alert->accept();
  });
}

nlohmann::json ConditionalFormControls::answers() const {
  nlohmann::json answers = nlohmann::json::object();
  for (const auto& [label, control] : controls_) {
    if (auto* field = qobject_cast<QLineEdit*>(control)) answers[label] = field->text().toStdString();
    else if (auto* popup = qobject_cast<QComboBox*>(control)) answers[label] = popup->currentText().toStdString();
    else if (auto* box = qobject_cast<QCheckBox*>(control)) {
      // Null tells the command that the box was left mixed, which is different from an explicit
      // false.
      if (box->checkState() == Qt::PartiallyChecked) answers[label] = nullptr;
      else answers[label] = box->checkState() == Qt::Checked;
    }
  }
  return answers;
}

}  // namespace tarnell
