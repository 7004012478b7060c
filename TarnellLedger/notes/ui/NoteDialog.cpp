/*
 * Builds the note window once in the constructor, as an editor or as a reader, and runs it in ask.
 * The read-only flag decides the hint, the buttons and the initial focus, and is kept so that ask
 * can withhold an answer in the reading form.
 */
#include "notes/ui/NoteDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnell {

// Each widget gets this dialog as its parent, so Qt frees them together and the raw pointers stay
// valid as long as the dialog.
NoteDialog::NoteDialog(QWidget* parent, const std::string& cellName, const std::string& author,
                       const std::string& text, bool readOnly)
    : QDialog(parent), readOnly_(readOnly) {
  const QString title = QStringLiteral("Note \u00B7 ") + QString::fromStdString(cellName);
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(10);
  auto* heading = new QLabel(title, this);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  layout->addWidget(heading);
  layout->addWidget(new QLabel(readOnly ? QStringLiteral("This note is preserved for review. Unprotect the sheet to edit supported notes.")
                                        : QStringLiteral("Excel-compatible note. Cell values and formatting stay independent."),
                               this));
  author_ = new QLineEdit(QString::fromStdString(author), this);
  author_->setPlaceholderText(QStringLiteral("Author"));
  author_->setAccessibleName(QStringLiteral("Note author"));
  author_->setReadOnly(readOnly);
  author_->setFixedWidth(450);
  layout->addWidget(author_);
  text_ = new QPlainTextEdit(QString::fromStdString(text), this);
  text_->setAccessibleName(QStringLiteral("Note text"));
  text_->setReadOnly(readOnly);
  text_->setFixedSize(450, 230);
  QFont font = text_->font();
  font.setPointSizeF(13 * 0.75);
  text_->setFont(font);
  layout->addWidget(text_);
  auto* buttons = new QDialogButtonBox(this);
  // The reading form gets no button with the accept role, so pressing its button can only reject.
  if (readOnly) {
    QPushButton* close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    close->setDefault(true);
  } else {
    QPushButton* save = buttons->addButton(QStringLiteral("Save Note"), QDialogButtonBox::AcceptRole);
    save->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  }
  // The button box reports by role, not by label: Save Note raises accepted, while Cancel and
  // Close raise rejected.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  (readOnly ? static_cast<QWidget*>(buttons) : static_cast<QWidget*>(text_))->setFocus();
}

// The flag is tested besides the result, so a read-only note gives no answer however the dialog
// ended. Texts are returned as typed; their length is checked by validateNoteEdit.
std::optional<nlohmann::json> NoteDialog::ask() {
  if (exec() != QDialog::Accepted || readOnly_) return std::nullopt;
  return nlohmann::json{{"Author", author_->text().toStdString()},
                        {"Text", text_->toPlainText().toStdString()},
                        {"button", "Save Note"}};
}

}  // namespace tarnell
