// The question Convert Pivot to Values asks before it runs. Create and edit show their own
// panels (PivotCommandPanels.cpp): the field read comes between the create form and the editor.
#include <QMessageBox>
#include <QPushButton>

#include "commands/ui/CommandDialogs.h"

namespace tarnell {

void registerPivotCommandDialogs(CommandDialogs& dialogs) {
  dialogs.add("convertPivot:", [](QWidget* parent, const CommandContext&) -> std::optional<nlohmann::json> {
    QMessageBox question(QMessageBox::Question, QStringLiteral("Convert Pivot to Values?"),
                         QStringLiteral("Convert Pivot to Values?"), QMessageBox::NoButton, parent);
    question.setInformativeText(QStringLiteral("Keeps the displayed cells and their formatting. The cells become ordinary "
                                               "editable values and stop refreshing as a pivot. Undo restores the "
                                               "definition."));
    QPushButton* convert = question.addButton(QStringLiteral("Convert"), QMessageBox::AcceptRole);
    question.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    question.exec();
    if (question.clickedButton() != convert) return std::nullopt;
    return nlohmann::json{{"button", "Convert"}};
  });
}

}  // namespace tarnell
