#pragma once
// What the table dialogs share: the bold message with its explanation under it, and the
// "Apply" (default) and "Cancel" buttons.
#include <QString>

class QDialog;
class QDialogButtonBox;
class QPushButton;
class QVBoxLayout;

namespace tarnell {

void addTableDialogHeading(QDialog& dialog, QVBoxLayout& layout, const QString& message, const QString& explanation);
// Adds the button box to the layout; returns its "Apply" button. "Apply" accepts, "Cancel"
// rejects.
QPushButton* addTableDialogButtons(QDialog& dialog, QVBoxLayout& layout, QDialogButtonBox** box = nullptr);

}  // namespace tarnell
