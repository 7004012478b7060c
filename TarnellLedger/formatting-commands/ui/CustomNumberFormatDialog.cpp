/*
 * Shows one text field for a number format code and returns what was typed as a JSON object with a
 * single key. The constructor fills the field, and run() reads it through answers() only after the
 * form reports success.
 */
#include "formatting-commands/ui/CustomNumberFormatDialog.h"

#include <QLineEdit>

#include "commands/ui/DataForm.h"

namespace tarnell {

CustomNumberFormatDialog::CustomNumberFormatDialog(const std::optional<std::string>& activeCode)
    : form_(std::make_unique<DataForm>(
          QStringLiteral("Custom Number Format"),
          QStringLiteral("Use Excel format sections: positive;negative;zero;text. Examples: "
                         "#,##0.00;(#,##0.00);\"\u2013\" or [h]:mm:ss. Original values stay unchanged."))) {
  // Only an absent code is replaced by "General"; a code that is present but empty leaves the
  // field empty.
  code = new QLineEdit(QString::fromStdString(activeCode.value_or("General")));
  code->setAccessibleName(QStringLiteral("Excel number format code"));
  code->setMinimumWidth(500);
  // The form's one row: it takes the keyboard with its text selected when the dialog opens.
  form_->addRow(code);
}

CustomNumberFormatDialog::~CustomNumberFormatDialog() = default;

nlohmann::json CustomNumberFormatDialog::answers() const {
  return {{"Excel number format code", code->text().toStdString()}};
}

std::optional<nlohmann::json> CustomNumberFormatDialog::run() {
  if (!form_->run()) return std::nullopt;
  return answers();
}

}  // namespace tarnell
