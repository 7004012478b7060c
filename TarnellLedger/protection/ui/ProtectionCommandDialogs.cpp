// The Protect / Unprotect form, asked before the command runs: the password, and when a
// worksheet is protected the two permissions.
#include <QCheckBox>
#include <QLineEdit>

#include "commands/ui/CommandDialogs.h"
#include "commands/ui/DataForm.h"
#include "protection/ProtectionChange.h"

namespace tarnell {

void registerProtectionCommandDialogs(CommandDialogs& dialogs) {
  dialogs.add("changeEditingProtection:", [](QWidget*, const CommandContext& context) -> std::optional<nlohmann::json> {
    if (!context.book) return std::nullopt;
    const bool workbook = context.tag == 1;
    const bool unprotecting = targetIsProtected(*context.book, workbook, context.sheetID);
    const QString title = QString::fromUtf8(unprotecting ? "Unprotect " : "Protect ") +
                          (workbook ? QStringLiteral("Workbook Structure") : QStringLiteral("Worksheet"));
    DataForm form(title, QString::fromUtf8("Editing protection prevents accidental changes. It does not encrypt the "
                                           "file or protect confidential information. New passwords use Excel\u2019s "
                                           "compatible legacy editing hash."));
    auto* password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    password->setPlaceholderText(unprotecting ? QStringLiteral("Existing password (if set)")
                                              : QStringLiteral("Optional password"));
    form.makeLabeledRow(QStringLiteral("Password"), password);
    QCheckBox* cells = nullptr;
    QCheckBox* dimensions = nullptr;
    if (!unprotecting && !workbook) {
      cells = new QCheckBox(QStringLiteral("Allow cell formatting"));
      dimensions = new QCheckBox(QStringLiteral("Allow row / column formatting and grouping"));
      form.makeLabeledRow(QStringLiteral("Formatting"), cells);
      form.makeLabeledRow(QStringLiteral("Dimensions"), dimensions);
    }
    if (!form.run()) return std::nullopt;
    nlohmann::json answers{{"button", "Apply"}, {"Password", password->text().toStdString()}};
    if (cells) answers["Allow cell formatting"] = cells->isChecked();
    if (dimensions) answers["Allow row / column formatting and grouping"] = dimensions->isChecked();
    return answers;
  });
}

}  // namespace tarnell
