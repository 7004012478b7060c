/*
 * Asks which conditional rule to work on and whether to go on with it or delete it. The new-rule
 * entries fill the combo box first and the sheet's rules follow, so the position alone tells a new
 * rule from an existing one.
 */
#include "conditional/ui/ConditionalRuleChooser.h"

#include <QComboBox>
#include <QPushButton>

#include "commands/ui/DataForm.h"
#include "conditional/ui/ConditionalFormControls.h"

namespace tarnell {

std::optional<ConditionalRuleChooser::Answer> ConditionalRuleChooser::ask(const std::vector<std::string>& ruleEntries,
                                                                          int selected) {
  DataForm form(QStringLiteral("Conditional Formatting"),
                QStringLiteral("Lower priority numbers apply first. Choose a rule to edit, or create a rule for the "
                               "selected cells. Unsupported imported rules remain preserved."));
  // A combo box keeps one entry per rule even when two read alike: the position names the rule.
  auto* popup = new QComboBox;
  popup->setFixedSize(440, 28);
  // These must stay kFixedEntries in number: position 4 is read as the first of `ruleEntries`.
  for (const char* fixed : {"New number / text / scale rule", "New formula rule", "New top / bottom rule",
                            "New icon set rule"})
    popup->addItem(QString::fromUtf8(fixed));
  for (const std::string& entry : ruleEntries) popup->addItem(QString::fromStdString(entry));
  // A position out of range, such as -1, falls back to the first entry.
  popup->setCurrentIndex(selected >= 0 && selected < popup->count() ? selected : 0);
  form.makeLabeledRow(QStringLiteral("Conditional formatting rule"), popup);
  form.applyButton()->setText(QStringLiteral("Continue"));
  bool removing = false;
  ConditionalFormControls(form).addClosingButton("Delete Rule", removing);
  if (!form.run()) return std::nullopt;
  // Deleting is answered for whatever entry is chosen, so `remove` can come with an entry of 0 to
  // 3, which names no rule.
  return Answer{removing ? Button::remove : Button::proceed, popup->currentIndex()};
}

}  // namespace tarnell
