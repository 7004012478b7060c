// The dialogs of the note and hyperlink commands.
#include <QMessageBox>
#include <QPushButton>

#include "commands/ui/CommandDialogs.h"
#include "commands/ui/FieldForm.h"
#include "model/Annotations.h"
#include "notes/LinkOpening.h"
#include "notes/NoteCommands.h"
#include "notes/ui/NoteDialog.h"

namespace tarnell {

namespace {

// An existing note shows its own author, even an empty one; the account's name is offered only for
// a cell without a note.
std::optional<nlohmann::json> askNote(QWidget* parent, const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return std::nullopt;
  const Address at = context.selection.active();
  const CellNote* note = noteAtCell(*sheet, at.row, at.col);
  NoteDialog dialog(parent, cellKey(at), note ? note->author : accountAuthorName(), note ? note->text : std::string(),
                    noteIsReadOnly(*sheet));
  return dialog.ask();
}

// Fields the link lacks, or all of them when the cell has no link, start as empty texts. The
// labels are also the names under which the command expects its answers, so the two must change
// together.
std::optional<nlohmann::json> askHyperlink(QWidget*, const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return std::nullopt;
  const Address at = context.selection.active();
  const std::optional<HyperlinkFields> link = hyperlinkAtCell(*sheet, at.row, at.col);
  FieldForm form(QStringLiteral("Hyperlink \u00B7 ") + QString::fromStdString(cellKey(at)),
                 QStringLiteral("Enter a web or file address, or leave Address empty and use a workbook cell, sheet "
                                "reference or defined name in Location. Relative file addresses use the workbook\u2019s "
                                "folder."),
                 {{"Address", link ? link->target.value_or("") : ""},
                  {"Location / bookmark", link ? link->location.value_or("") : ""},
                  {"Tooltip", link ? link->tooltip.value_or("") : ""}},
                 {}, "Save Link");
  return form.run();
}

// A local file or folder opens only after the person has seen its full path; any other link
// needs no question (the command reports what it refuses).
std::optional<nlohmann::json> askOpenHyperlink(QWidget* parent, const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return std::nullopt;
  const Address at = context.selection.active();
  const std::optional<HyperlinkFields> link = hyperlinkAtCell(*sheet, at.row, at.col);
  // An empty object is an answer without a path, so the command goes on and reports for itself;
  // nullopt is kept for a missing sheet or a cancelled question.
  if (!link || !link->target) return nlohmann::json::object();
  // The document's file and the workbook's hyperlink base go in as well, since a relative address
  // means nothing without them.
  const Outcome<ResolvedLink> resolved = resolveHyperlinkTarget(*link, context.documentFile, context.book->hyperlinkBase);
  // Three cases skip the question: the address does not resolve, it resolves to something other
  // than a local path, or the path is one that localLinkRefusal turns down.
  if (!resolved || !resolved->path || localLinkRefusal(*resolved->path)) return nlohmann::json::object();
  QMessageBox box(parent);
  box.setText(QStringLiteral("Open \u201C") + QString::fromStdString(*resolved->path) + QStringLiteral("\u201D?"));
  box.setInformativeText(QStringLiteral("The file opens in the application the system chooses for it."));
  QPushButton* open = box.addButton(QStringLiteral("Open"), QMessageBox::AcceptRole);
  box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  box.setDefaultButton(open);
  box.exec();
  // Tested by the button and not by the result of exec, so anything but pressing Open counts as a
  // cancel.
  if (box.clickedButton() != open) return std::nullopt;
  // Hands over the very path shown in the question, so what opens is what the person confirmed.
  return nlohmann::json{{"path", *resolved->path}, {"button", "Open"}};
}

}  // namespace

// The names must equal those the commands are registered under. The two remove commands have
// nothing to ask and get no dialog here.
void registerNoteCommandDialogs(CommandDialogs& dialogs) {
  dialogs.add("editNote:", askNote);
  dialogs.add("editHyperlink:", askHyperlink);
  dialogs.add("openHyperlink:", askOpenHyperlink);
}

}  // namespace tarnell
