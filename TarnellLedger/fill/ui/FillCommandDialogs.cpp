// The Fill Series form, asked before the command runs: direction, progression, seed cells and
// step.
#include <QComboBox>
#include <QLineEdit>

#include "commands/ui/CommandDialogs.h"
#include "commands/ui/DataForm.h"
#include "fill/FillSeries.h"

namespace tarnell {

void registerFillCommandDialogs(CommandDialogs& dialogs) {
  dialogs.add("showFillSeries:", [](QWidget*, const CommandContext&) -> std::optional<nlohmann::json> {
    DataForm form(QStringLiteral("Fill Series"),
                  QStringLiteral("Choose the source edge, seed count and progression. The preview includes every "
                                 "selected area."));
    auto* direction = new QComboBox;
    for (FillDirection choice : kFillDirections)
      direction->addItem(QString::fromStdString(fillTitle(fillDirectionRawValue(choice))));
    auto* series = new QComboBox;
    for (const FillSeriesChoice& choice : kFillSeriesChoices) series->addItem(QString::fromUtf8(choice.title));
    auto* seeds = new QLineEdit(QStringLiteral("1"));
    auto* step = new QLineEdit;
    step->setPlaceholderText(QStringLiteral("Infer from two seeds, or 1"));
    form.makeLabeledRow(QStringLiteral("Direction"), direction);
    form.makeLabeledRow(QStringLiteral("Series"), series);
    form.makeLabeledRow(QStringLiteral("Seed cells per row/column"), seeds);
    form.makeLabeledRow(QStringLiteral("Step (blank = inferred)"), step);
    if (!form.run()) return std::nullopt;
    return nlohmann::json{{"button", "Apply"},
                          {"Direction", direction->currentText().toStdString()},
                          {"Series", series->currentText().toStdString()},
                          {"Seed cells per row/column", seeds->text().toStdString()},
                          {"Step (blank = inferred)", step->text().toStdString()}};
  });
}

}  // namespace tarnell
