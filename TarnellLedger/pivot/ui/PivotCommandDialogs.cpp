// The pivot commands' dialogs, asked before they run: the create form, the field editor of the
// pivot at the active cell, and the conversion's question.
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "commands/ui/CommandDialogs.h"
#include "commands/ui/FieldForm.h"
#include "pivot/PivotEditing.h"
#include "pivot/ui/PivotEditorPanel.h"

namespace tarnell {
namespace {

const nlohmann::json kPivotDialogEditAlone = {{"button", "Edit"}};

std::optional<nlohmann::json> askCreatePivot(const CommandContext& context) {
  FieldForm form(QStringLiteral("Create Pivot Table"),
                 QStringLiteral("Summarise a range with a header row, a table or a named range. Leave the source "
                                "blank for the selection's records."),
                 {{"Source", ""}, {"Cell on current sheet", cellKey(context.selection.head)}},
                 {{"Place on a new worksheet", true}}, "Choose Fields");
  std::optional<nlohmann::json> answers = form.run();
  // A blank source asks for the selection's own records.
  if (answers && answers->value("Source", std::string()).find_first_not_of(" \t") == std::string::npos)
    answers->erase("Source");
  return answers;
}

}  // namespace

void registerPivotCommandDialogs(CommandDialogs& dialogs) {
  dialogs.add("createPivot:", [](QWidget*, const CommandContext& context) { return askCreatePivot(context); });
  dialogs.add("showPivots:", [](QWidget* parent, const CommandContext& context) -> std::optional<nlohmann::json> {
    const Sheet* sheet = context.sheet();
    if (!sheet || !sheet->pivots || sheet->pivots->empty()) return askCreatePivot(context);
    const std::optional<WorkbookPivot> pivot = pivotForCommand(*sheet, context.selection.head);
    // No pivot here, or one without its cache: the command says why.
    if (!pivot || !pivot->cache || pivot->unsupported) return kPivotDialogEditAlone;
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Edit Pivot Table"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* panel = new PivotEditorPanel(*pivot, *pivot->cache, QString::fromStdString(sheet->name), &dialog);
    layout->addWidget(panel);
    std::optional<nlohmann::json> answers;
    panel->onApply = [&](const nlohmann::json& given) {
      answers = given;
      answers->emplace("button", "Apply & Refresh");
      dialog.accept();
    };
    panel->onCancel = [&] { dialog.reject(); };
    dialog.exec();
    return answers;
  });
  dialogs.add("convertPivot:", [](QWidget* parent, const CommandContext&) -> std::optional<nlohmann::json> {
    QMessageBox question(QMessageBox::Question, QStringLiteral("Convert Pivot to Values"),
                         QStringLiteral("The pivot's cells stay as values and its definition is removed."),
                         QMessageBox::NoButton, parent);
    QPushButton* convert = question.addButton(QStringLiteral("Convert"), QMessageBox::AcceptRole);
    question.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    question.exec();
    if (question.clickedButton() != convert) return std::nullopt;
    return nlohmann::json{{"button", "Convert"}};
  });
}

}  // namespace tarnell
