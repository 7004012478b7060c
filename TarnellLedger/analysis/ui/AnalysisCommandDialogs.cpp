// Goal Seek and the Sensitivity Report: their fields start as the commands' own initial
// answers, the formula cell on the active cell.
#include <QString>

#include <string>

#include "analysis/GoalSeek.h"
#include "analysis/Sensitivity.h"
#include "commands/ui/CommandDialogs.h"
#include "commands/ui/FieldForm.h"
#include "model/Address.h"

namespace tarnell {

void registerAnalysisCommandDialogs(CommandDialogs& dialogs) {
  dialogs.add("goalSeek:", [](QWidget*, const CommandContext& context) {
    FieldForm form(QString::fromUtf8(kGoalSeekTitle),
                   QStringLiteral("Finds the input value that makes the formula cell reach the target."),
                   {{"Formula cell", cellKey(context.selection.head)},
                    {"Target value", "0"},
                    {"Changing cell", ""},
                    {"Minimum input", "-1e12"},
                    {"Maximum input", "1e12"},
                    {"Absolute tolerance", "0.000001"}},
                   {}, kGoalSeekApplyButton);
    return form.run();
  });
  dialogs.add("sensitivityReport:", [](QWidget*, const CommandContext& context) {
    FieldForm form(QString::fromUtf8(kSensitivityTitle),
                   QStringLiteral("Calculates the formula cell for each input value and adds the table as a new "
                                  "worksheet."),
                   {{"Formula cell", cellKey(context.selection.head)},
                    {"Column input cell", ""},
                    {"Column input values", "1, 2, 3"},
                    {"Row input cell (optional)", ""},
                    {"Row input values", ""}},
                   {}, kSensitivityAddButton);
    return form.run();
  });
}

}  // namespace tarnell
