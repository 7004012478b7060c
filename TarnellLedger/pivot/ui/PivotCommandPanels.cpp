// Create Pivot Table and Pivot Table Fields in the window. Create asks for a source and a
// destination, reads the source's fields in the background (progress with Cancel after 0.15 s)
// and opens the editor on them; Pivot Table Fields opens the editor on the pivot at the active
// cell, or on one chosen from the sheet's list. The editor is modal to the workbook window; its
// Apply & Refresh closes it and runs the command on its answers, which places the pivot as the
// window's record job, one undo step. Nothing reaches the workbook before that.
#include <QComboBox>
#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "commands/ui/AnalysisJob.h"
#include "commands/ui/ChoiceAlert.h"
#include "commands/ui/CommandPanels.h"
#include "commands/ui/FieldForm.h"
#include "document/TarnellDocument.h"
#include "pivot/PivotCommands.h"
#include "pivot/PivotEditing.h"
#include "pivot/ui/PivotEditorPanel.h"
#include "platform/Alerts.h"

namespace tarnell {
namespace {

// The window's open editor (found by its name: the class has no meta-object of its own).
PivotEditorPanel* pivotPanelsOpenEditor(QWidget* window) {
  for (QDialog* found : window->findChildren<QDialog*>(QStringLiteral("pivotEditor"))) {
    if (auto* editor = dynamic_cast<PivotEditorPanel*>(found); editor && editor->isVisible()) return editor;
  }
  return nullptr;
}

// Opens the editor as a sheet of the window, on the workbook at `revision`. Apply & Refresh
// closes it and runs `id` on its answers with `extra` added, on the sheet `sheetID`.
void pivotPanelsShowEditor(PanelHost& host, const WorkbookPivot& pivot, PivotCacheSnapshot cache,
                           const QString& destination, std::uint64_t revision, const std::string& sheetID,
                           const std::string& id, const nlohmann::json& extra) {
  auto* editor = new PivotEditorPanel(pivot, std::move(cache), destination, host.window());
  editor->isCurrent = [document = host.document().weak_from_this(), revision] {
    const std::shared_ptr<TarnellDocument> living = document.lock();
    return living && living->editGeneration == revision;
  };
  editor->onCancel = [editor] { editor->reject(); };
  // The editor is the window's child: it, and this call, end with the window and its host.
  editor->onApply = [editor, owner = &host, id, extra, sheetID](const nlohmann::json& answers) {
    nlohmann::json given = answers;
    given.update(extra);
    PanelHost* const runner = owner;
    const std::string command = id;
    const std::string shown = sheetID;
    editor->accept();
    // The command places the pivot from the shown sheet (the progress of a read left the
    // window usable, so another sheet may show now).
    if (const CommandContext now = runner->context(); now.sheetID != shown) {
      runner->reveal(shown, Selection{now.selection.active(), now.selection.active()});
    }
    runner->perform(command, given);
  };
  QObject::connect(editor, &QDialog::finished, editor, &QObject::deleteLater);
  editor->open();
}

std::optional<nlohmann::json> askPivotCreateForm(const CommandContext& context) {
  FieldForm form(QStringLiteral("Create Pivot Table"),
                 QStringLiteral("Choose a range with a header row, a named range, or a table name. A new worksheet "
                                "keeps the summary separate from its source."),
                 {{"Source", defaultPivotSource(context)}, {"Cell on current sheet", cellKey(context.selection.active())}},
                 {{"Place on a new worksheet", true}}, "Choose Fields");
  std::optional<nlohmann::json> answers = form.run();
  // A blank source asks for the selection's own records.
  if (answers && answers->value("Source", std::string()).find_first_not_of(" \t") == std::string::npos)
    answers->erase("Source");
  return answers;
}

QWidget* presentCreatePivot(PanelHost& host) {
  const QPointer<QWidget> window = host.window();
  if (pivotPanelsOpenEditor(window)) return nullptr;
  CommandContext context = host.context();
  if (context.sheet() == nullptr) return nullptr;
  std::optional<nlohmann::json> answers = askPivotCreateForm(context);
  if (!answers || !window) return nullptr;
  context = host.context();
  context.args = *answers;
  Outcome<NewPivot> made = newPivotFromAnswers(context);
  if (!made) {
    presentAlert(made.error().message);
    return nullptr;
  }
  const Sheet* current = context.sheet();
  const QString destination = QString::fromStdString(made->newSheet ? made->newSheet->name : current->name);
  TarnellDocument& document = host.document();
  const std::weak_ptr<TarnellDocument> reading = document.weak_from_this();
  const std::uint64_t generation = document.editGeneration;
  // The read works on a copy; a newer read of the window, or Cancel, drops it.
  std::optional<Outcome<PivotFieldsRead>> read = runAnalysisJob<PivotFieldsRead>(
      window, QStringLiteral("Read Pivot Fields"),
      [book = document.book(), currentID = context.sheetID, pivot = made->pivot] {
        return readNewPivotFields(book, currentID, pivot);
      });
  const std::shared_ptr<TarnellDocument> living = reading.lock();
  if (!read || !window || !living) return nullptr;
  if (living->editGeneration != generation) {
    presentAlert(kPivotFieldsChangedMessage);
    return nullptr;
  }
  if (!*read) {
    presentAlert(read->error().message);
    return nullptr;
  }
  const nlohmann::json extra = {{"Source", (*read)->pivot.source},
                                {"Cell on current sheet", answers->value("Cell on current sheet", std::string("A1"))},
                                {"Place on a new worksheet", made->newSheet.has_value()}};
  pivotPanelsShowEditor(host, (*read)->pivot, std::move((*read)->cache), destination, generation, context.sheetID,
                        "createPivot:", extra);
  return nullptr;
}

QWidget* presentPivotList(PanelHost& host) {
  const QPointer<QWidget> window = host.window();
  if (pivotPanelsOpenEditor(window)) return nullptr;
  const CommandContext context = host.context();
  const Sheet* sheet = context.sheet();
  if (sheet == nullptr) return nullptr;
  if (!sheet->pivots || sheet->pivots->empty()) return presentCreatePivot(host);
  const QString sheetName = QString::fromStdString(sheet->name);
  const WorkbookPivot* found = pivotForCommand(*sheet, context.selection.active());
  std::optional<WorkbookPivot> pivot = found ? std::optional<WorkbookPivot>(*found) : std::nullopt;
  if (!pivot) {
    // Several pivots and the active cell in none: the list, each pivot with its start.
    const std::vector<WorkbookPivot> listed = *sheet->pivots;
    auto* list = new QComboBox;
    list->setFixedSize(400, 28);
    for (const WorkbookPivot& each : listed) {
      list->addItem(QString::fromStdString(each.name + " \xC2\xB7 " + cellKey(each.start)));
    }
    ChoiceAlert alert(window, QStringLiteral("Pivot Tables"), QString(), {QStringLiteral("Edit"), QStringLiteral("Cancel")},
                      list);
    const int chosen = alert.ask() == QStringLiteral("Edit") ? list->currentIndex() : -1;
    if (chosen < 0 || !window) return nullptr;
    pivot = listed[static_cast<std::size_t>(chosen)];
  }
  if (pivot->unsupported) {
    presentAlert(*pivot->unsupported);
    return nullptr;
  }
  if (!pivot->cache) {
    presentAlert(kPivotNoCacheMessage);
    return nullptr;
  }
  pivotPanelsShowEditor(host, *pivot, *pivot->cache, sheetName, host.document().editGeneration, context.sheetID,
                        "showPivots:", nlohmann::json{{"Pivot", pivot->name}});
  return nullptr;
}

}  // namespace

void registerPivotCommandPanels(CommandPanels& panels) {
  panels.add("createPivot:", presentCreatePivot);
  panels.add("showPivots:", presentPivotList);
}

}  // namespace tarnell
