/*
 * Pops up a modal menu of permitted values and returns the one picked, keeping a picked blank
 * apart from a dismissed menu.
 */
#include "conditional/ui/CellChoicesMenu.h"

#include <QAction>
#include <QMenu>
#include <QPoint>
#include <QWidget>

namespace tarnell {

std::optional<std::string> CellChoicesMenu::ask(const std::vector<std::string>& choices, const QPoint& position,
                                                QWidget* parent) {
  QMenu menu(parent);
  menu.setAccessibleName(QStringLiteral("Cell choices"));
  for (const std::string& choice : choices) {
    QAction* item = menu.addAction(choice.empty() ? QStringLiteral("(blank)") : QString::fromStdString(choice));
    // The value travels as the item's data, so picking "(blank)" returns an empty text and not its
    // title.
    item->setData(QString::fromStdString(choice));
  }
  QAction* chosen = menu.exec(position);
  if (!chosen) return std::nullopt;
  return chosen->data().toString().toStdString();
}

}  // namespace tarnell
