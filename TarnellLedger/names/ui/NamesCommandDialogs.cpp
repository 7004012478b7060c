// The Named Ranges form, asked before showNames: runs: the editable names of the workbook
// (name, scope, range), the name, its scope and its range, and what to do with them. Choosing a
// listed name fills the fields to change its range or delete it.
#include <algorithm>

#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>

#include "commands/ui/CommandDialogs.h"
#include "commands/ui/DataForm.h"
#include "calculation/FormulaReferences.h"
#include "names/DefinedNameEdit.h"

namespace tarnell {
namespace {

QString namesDialogText(const std::string& text) { return QString::fromUtf8(text.c_str()); }

// The selection as an absolute reference on the shown sheet ("'Sheet 1'!$A$1:$D$20").
std::string namesDialogSelectionReference(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return std::string();
  const Selection& selection = context.selection;
  return absoluteReferenceText(sheet->name, std::min(selection.anchor.row, selection.head.row),
                               std::min(selection.anchor.col, selection.head.col),
                               std::max(selection.anchor.row, selection.head.row),
                               std::max(selection.anchor.col, selection.head.col));
}

}  // namespace

void registerNamesCommandDialogs(CommandDialogs& dialogs) {
  dialogs.add("showNames:", [](QWidget*, const CommandContext& context) -> std::optional<nlohmann::json> {
    if (!context.book) return std::nullopt;
    const Workbook& book = *context.book;
    DataForm form(QStringLiteral("Named Ranges"),
                  QStringLiteral("Create a named cell or range, then use it in formulas such as =SUM(Sales)."));
    auto* list = new QTreeWidget;
    list->setAccessibleName(QStringLiteral("Named ranges"));
    list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Scope"), QStringLiteral("Refers to")});
    list->setRootIsDecorated(false);
    list->setAlternatingRowColors(true);
    for (const DefinedName& entry : listedDefinedNames(book))
      list->addTopLevelItem(new QTreeWidgetItem(
          {namesDialogText(entry.name), namesDialogText(definedNameScopeTitle(entry, book)), namesDialogText(entry.formula)}));
    auto* name = new QLineEdit;
    name->setPlaceholderText(QStringLiteral("Name"));
    auto* scope = new QComboBox;
    scope->addItem(QString::fromUtf8(kNamesWorkbookScope));
    for (const Sheet& sheet : book.sheets) scope->addItem(namesDialogText(sheet.name));
    auto* reference = new QLineEdit(namesDialogText(namesDialogSelectionReference(context)));
    reference->setPlaceholderText(QStringLiteral("'Sheet 1'!$A$1:$D$20"));
    auto* action = new QComboBox;
    action->addItem(QStringLiteral("New"), QStringLiteral("Add"));
    action->addItem(QStringLiteral("Apply Range"), QStringLiteral("Apply"));
    action->addItem(QStringLiteral("Delete"), QStringLiteral("Delete"));
    form.makeLabeledRow(QStringLiteral("Names"), list);
    form.makeLabeledRow(QStringLiteral("Name"), name);
    form.makeLabeledRow(QStringLiteral("Scope"), scope);
    form.makeLabeledRow(QStringLiteral("Refers to"), reference);
    form.makeLabeledRow(QStringLiteral("Action"), action);
    // A chosen name is edited in place: its name and scope stay, its range may change.
    QObject::connect(list, &QTreeWidget::currentItemChanged, list, [=](QTreeWidgetItem* item) {
      if (!item) return;
      name->setText(item->text(0));
      scope->setCurrentText(item->text(1));
      reference->setText(item->text(2));
      action->setCurrentIndex(1);
    });
    if (!form.run()) return std::nullopt;
    return nlohmann::json{{"button", action->currentData().toString().toStdString()},
                          {"Name", name->text().toStdString()},
                          {"Scope", scope->currentText().toStdString()},
                          {"Refers to", reference->text().toStdString()}};
  });
}

}  // namespace tarnell
