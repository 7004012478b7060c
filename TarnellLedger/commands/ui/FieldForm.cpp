/*
 * Turns lists of fields and checks into a DataForm, and the state of its widgets into a JSON
 * object. The constructor makes one widget for each entry and keeps its pointer beside the label;
 * `run` shows the dialog and, once accepted, gathers the answers through `answers`. The widgets
 * belong to the dialog inside `form_`, so the kept pointers hold only as long as this object.
 */
#include "commands/ui/FieldForm.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "commands/ui/DataForm.h"

namespace tarnell {

FieldForm::FieldForm(const QString& title, const QString& explanation, const std::vector<Field>& fields,
                     const std::vector<Check>& checks, const std::string& acceptTitle)
    : form_(std::make_unique<DataForm>(title, explanation)), acceptTitle_(acceptTitle) {
  form_->applyButton()->setText(QString::fromStdString(acceptTitle));
  for (const Field& field : fields) {
    auto* edit = new QLineEdit(QString::fromStdString(field.initial));
    form_->makeLabeledRow(QString::fromStdString(field.label), edit);
    fields_.emplace_back(field.label, edit);
  }
  for (const Check& check : checks) {
    QCheckBox* box = makeCheckbox(QString::fromStdString(check.label));
    box->setChecked(check.initial);
    form_->stack()->layout()->addWidget(box);
    checks_.emplace_back(check.label, box);
  }
}

// Defined here, where DataForm is complete, as `unique_ptr` needs for deleting it.
FieldForm::~FieldForm() = default;

nlohmann::json FieldForm::answers() const {
  nlohmann::json answers = nlohmann::json::object();
  for (const auto& [label, edit] : fields_) answers[label] = edit->text().toStdString();
  for (const auto& [label, box] : checks_) answers[label] = box->isChecked();
  // Labels share one object, so they must differ: a check overwrites a field of the same label,
  // and a label `button` is overwritten here.
  answers["button"] = acceptTitle_;
  return answers;
}

std::optional<nlohmann::json> FieldForm::run() {
  if (!form_->run()) return std::nullopt;
  return answers();
}

QLineEdit* FieldForm::field(const std::string& label) const {
  for (const auto& [name, edit] : fields_)
    if (name == label) return edit;
  return nullptr;
}

QCheckBox* FieldForm::check(const std::string& label) const {
  for (const auto& [name, box] : checks_)
    if (name == label) return box;
  return nullptr;
}

}  // namespace tarnell
