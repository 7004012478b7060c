// The chart commands' dialogs: the chart menu of kinds, and the chart editor on a new chart of
// the selected data. The editor's Apply answers the command with the checked chart.
#include <QCursor>
#include <QDialog>
#include <QMenu>
#include <QVBoxLayout>

#include <memory>
#include <optional>

#include "chart-editing/ChartEditingCommands.h"
#include "chart-editing/ui/ChartEditingCommandDialogs.h"
#include "chart-editing/ui/ChartEditor.h"
#include "commands/ui/CommandDialogs.h"
#include "grid/ui/DrawingLayer.h"
#include "grid/ui/GridView.h"
#include "platform/Alerts.h"

namespace tarnell {
namespace {

// A chart that cannot be built from the context ends in an alert and an empty result, which the
// caller sees just as it sees a cancelled dialog.
std::optional<nlohmann::json> askChartOfKind(QWidget* parent, const CommandContext& context, charts::ChartKind kind) {
  Outcome<charts::WorkbookChart> chart = newChartForContext(context, kind);
  if (!chart) {
    presentAlert(chart.error().message);
    return std::nullopt;
  }
  return askChartEditorAnswers(parent, context, *chart);
}

}  // namespace

std::optional<nlohmann::json> askChartEditorAnswers(QWidget* parent, const CommandContext& context,
                                                    const charts::WorkbookChart& chart) {
  QDialog dialog(parent);
  dialog.setModal(true);
  auto* layout = new QVBoxLayout(&dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* editor = new ChartEditor(chart, context.book, context.sheetID, &dialog);
  dialog.setWindowTitle(editor->windowTitle());
  layout->addWidget(editor);
  std::optional<nlohmann::json> answers;
  // Capturing locals by reference works because exec() below blocks until the dialog closes, so
  // answers and dialog outlive both callbacks. The answers are stored before accept() ends that
  // loop; cancelling or closing the window leaves them empty.
  editor->onApply = [&](const charts::WorkbookChart& applied) {
    answers = chartEditorAnswers(applied, context.editGeneration);
    // The applied chart is the grid's selected object once the stored chart is listed.
    if (GridView* grid = gridViewWithin(parent)) grid->drawings().selectWhenListed(applied.id);
    dialog.accept();
  };
  editor->onCancel = [&] { dialog.reject(); };
  dialog.exec();
  return answers;
}

void registerChartEditingCommandDialogs(CommandDialogs& dialogs) {
  // The command's tag is the position of the kind, numbered as in the menu below.
  dialogs.add("insertChart:", [](QWidget* parent, const CommandContext& context) {
    return askChartOfKind(parent, context, chartKindAtPosition(context.tag));
  });
  dialogs.add("showChartMenu:", [](QWidget* parent, const CommandContext& context) -> std::optional<nlohmann::json> {
    QMenu menu(parent);
    // Positions 0 to 4 are turned into kinds by chartKindAtPosition, both for the item's text here
    // and for the choice afterwards. Each item carries its position as data, so the choice does
    // not depend on the item's title.
    for (int position = 0; position < 5; ++position) {
      QAction* item = menu.addAction(
          QString::fromStdString(charts::chartKindMenuTitle(chartKindAtPosition(position)) + " Chart\u2026"));
      item->setData(position);
    }
    QAction* chosen = menu.exec(QCursor::pos());
    // exec() returns null when the menu is dismissed without a choice, which counts as cancelling
    // the command.
    if (!chosen) return std::nullopt;
    return askChartOfKind(parent, context, chartKindAtPosition(chosen->data().toInt()));
  });
}

}  // namespace tarnell
