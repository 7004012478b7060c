// The Protect / Unprotect form, asked before the command runs: the password, and when a
// worksheet is protected the two permissions. The password check (up to 1,000,000 rounds of a
// digest) then runs in the background with a Cancel button; a cancelled check changes nothing.
#include <QCheckBox>
#include <QLineEdit>

#include <memory>

#include "commands/ui/AnalysisJob.h"
#include "commands/ui/CommandDialogs.h"
#include "commands/ui/DataForm.h"
#include "protection/ProtectionCommands.h"

namespace tarnell {

// Registered under the same name as the command whose answers it collects. The callback gives the
// answers for the command to run with, or nothing when there is no workbook or the form is
// dismissed. It reads the target's present state to choose between protecting and unprotecting, so
// both the form and the request follow the workbook as it stands.
void registerProtectionCommandDialogs(CommandDialogs& dialogs) {
  dialogs.add("changeEditingProtection:", [](QWidget* parent, const CommandContext& context) -> std::optional<nlohmann::json> {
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
    // These stay null when the form does not show them. Their answers are then left out, and
    // protectionChangeRequest reads a missing flag as false.
    QCheckBox* cells = nullptr;
    QCheckBox* dimensions = nullptr;
    if (!unprotecting && !workbook) {
      cells = new QCheckBox(QStringLiteral("Allow cell formatting"));
      dimensions = new QCheckBox(QStringLiteral("Allow row / column formatting and grouping"));
      form.makeLabeledRow(QStringLiteral("Formatting"), cells);
      form.makeLabeledRow(QStringLiteral("Dimensions"), dimensions);
    }
    if (!form.run()) return std::nullopt;
    // The keys must match, letter for letter, the names that protectionChangeRequest and the
    // command read. A different spelling would count as no answer, and any "button" other than
    // "Apply" makes the command do nothing.
    nlohmann::json answers{{"button", "Apply"}, {"Password", password->text().toStdString()}};
    if (cells) answers["Allow cell formatting"] = cells->isChecked();
    if (dimensions) answers["Allow row / column formatting and grouping"] = dimensions->isChecked();
    // The answers go into a copy of the context, so the request is read by the same function the
    // command uses and the two cannot disagree.
    CommandContext answered = context;
    answered.args = answers;
    Outcome<ProtectionChangeRequest> request = protectionChangeRequest(answered);
    if (!request) return answers;  // the command gives the sentence
    // The check may outlive this callback, so the task shares ownership of the workbook and holds
    // its own copy of the request instead of references to locals.
    const std::shared_ptr<const Workbook> book = context.book;
    const ProtectionChangeRequest asked = *request;
    // Cancelled or replaced: nothing changes.
    return prepareWorkbookInBackground(parent, title, std::move(answers), context.editGeneration,
                                       [book, asked]() -> Outcome<Workbook> {
                                         std::variant<Workbook, FileError> prepared =
                                             prepareProtectionChange(*book, asked);
                                         if (FileError* error = std::get_if<FileError>(&prepared))
                                           return std::move(*error);
                                         return std::get<Workbook>(std::move(prepared));
                                       });
  });
}

}  // namespace tarnell
