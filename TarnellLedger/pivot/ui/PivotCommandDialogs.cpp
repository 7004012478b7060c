// The pivot commands' dialogs, asked before they run: the create form, the field editor of the
// pivot at the active cell, and the conversion's question.
#include <QComboBox>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "commands/ui/ChoiceAlert.h"
#include "commands/ui/CommandDialogs.h"
#include "commands/ui/FieldForm.h"
#include "pivot/PivotCommands.h"
#include "pivot/PivotEditing.h"
#include "pivot/ui/PivotEditorPanel.h"

namespace tarnell {
namespace {

std::optional<nlohmann::json> askCreatePivot(const CommandContext& context) {
  FieldForm form(QStringLiteral("Create Pivot Table"),
                 QStringLiteral("Choose a range with a header row, a named range, or a table name. A new worksheet "
                                "keeps the summary separate from its source."),
                 {{"Source", context.sheet() ? defaultPivotSource(context) : std::string()},
                  {"Cell on current sheet", cellKey(context.selection.head)}},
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
    std::optional<WorkbookPivot> pivot = pivotForCommand(*sheet, context.selection.head);
    if (!pivot) {
      // Several pivots and the active cell in none: the list, each pivot with its start.
      auto* list = new QComboBox;
      list->setFixedSize(400, 28);
      for (const WorkbookPivot& listed : *sheet->pivots)
        list->addItem(QString::fromStdString(listed.name + " \xC2\xB7 " + cellKey(listed.start)));
      ChoiceAlert alert(parent, QStringLiteral("Pivot Tables"), QString(), {QStringLiteral("Edit"), QStringLiteral("Cancel")},
                        list);
      if (alert.ask() != QStringLiteral("Edit") || list->currentIndex() < 0) return std::nullopt;
      pivot = (*sheet->pivots)[static_cast<std::size_t>(list->currentIndex())];
    }
    // A pivot without its cache, or beyond the editor: the command says why.
    if (!pivot->cache || pivot->unsupported) return nlohmann::json{{"button", "Edit"}, {"Pivot", pivot->name}};
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Edit Pivot Table"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* panel = new PivotEditorPanel(*pivot, *pivot->cache, QString::fromStdString(sheet->name), &dialog);
    layout->addWidget(panel);
    std::optional<nlohmann::json> answers;
    panel->onApply = [&](const nlohmann::json& given) {
      answers = given;
      answers->emplace("button", "Apply & Refresh");
      answers->emplace("Pivot", pivot->name);
      dialog.accept();
    };
    panel->onCancel = [&] { dialog.reject(); };
    dialog.exec();
    return answers;
  });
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
