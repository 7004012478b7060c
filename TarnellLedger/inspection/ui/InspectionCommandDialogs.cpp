// Go To: the reference to go to, starting from the selection.
#include <QLineEdit>

#include <algorithm>

#include "commands/ui/CommandDialogs.h"
#include "commands/ui/FieldForm.h"
#include "inspection/InspectionCommands.h"
#include "model/SheetHelpers.h"

namespace tarnell {

// The returned JSON carries the text under kGoToReferenceKey, the key runGoToSelection reads;
// without it the command does nothing.
void registerInspectionCommandDialogs(CommandDialogs& dialogs) {
  dialogs.add("goToSelection:", [](QWidget*, const CommandContext& context) -> std::optional<nlohmann::json> {
    // Anchor and head may lie in either order, so both corners go to normalizedRangeText for the
    // starting text.
    const Selection& selection = context.selection;
    FieldForm form(QStringLiteral("Go To"),
                   QStringLiteral("Enter a cell, range, comma-separated areas, or a defined name. Sheet names can be quoted."),
                   {{kGoToReferenceKey, normalizedRangeText(selection.anchor.row, selection.anchor.col,
                                                            selection.head.row, selection.head.col)}},
                   {}, "Go");
    // The lookup uses the key the field was declared with above, so the two must change together.
    if (QLineEdit* field = form.field(kGoToReferenceKey)) {
      field->setAccessibleName(QString::fromUtf8(kGoToReferenceKey));
      field->setMinimumWidth(416);
    }
    return form.run();
  });
}

}  // namespace tarnell
