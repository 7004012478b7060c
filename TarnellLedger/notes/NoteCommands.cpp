/*
 * Runs the commands that add, change and remove the note or hyperlink of the active cell, and the
 * one that opens a link. The edit runners start from what the cell has, or from a fresh record,
 * lay the answers over it and hand it to a validator; noteCommandResult turns the outcome into a
 * refusal, nothing or an undoable change. The book in the context is not altered here: a new
 * workbook travels back in the CommandEffect. Opening a link yields no change, only a call to the
 * system's opener or a sheet and selection to show.
 */
#include "notes/NoteCommands.h"

#include <pwd.h>
#include <unistd.h>

#include "model/Annotations.h"
#include "model/Uuid.h"
#include "notes/LinkOpening.h"
#include "notes/NoteEdits.h"
#include "platform/LinkOpener.h"

namespace tarnell {

namespace {

// Missing protection or a missing attribute counts as off; "1" and "true", in any letter case,
// count as on.
bool noteCommandFlag(const std::optional<EditingProtection>& protection, const char* name) {
  if (!protection) return false;
  const auto found = protection->attributes.find(name);
  if (found == protection->attributes.end()) return false;
  std::string value = found->second;
  for (char& c : value)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return value == "1" || value == "true";
}

// Needs context.book to be set. An edit that leaves the workbook equal to the old one gives no
// effect, and so no undo step.
CommandEffect noteCommandResult(Outcome<Workbook> next, const CommandContext& context, std::string undoName) {
  if (!next) return CommandEffect::refuse(next.error().message);
  // Removing where there is nothing to remove changes nothing.
  if (*next == *context.book) return CommandEffect::nothing();
  CommandEffect effect;
  effect.change = std::move(next).value();
  effect.undoName = std::move(undoName);
  return effect;
}

// Treats an empty answer like a missing one, so emptying a field in the hyperlink form removes
// that part of the link.
std::optional<std::string> noteCommandText(const CommandContext& context, const char* key) {
  std::optional<std::string> text = context.textArg(key);
  if (text && text->empty()) return std::nullopt;
  return text;
}

CommandEffect runEditNote(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return CommandEffect::nothing();
  const Address at = context.selection.active();
  const CellNote* existing = noteAtCell(*sheet, at.row, at.col);
  CellNote note;
  if (existing) {
    // Copying the stored note keeps its id and the fields this command does not ask for.
    note = *existing;
  } else {
    note.id = newUUIDText();
    note.address = cellKey(at);
    note.author = accountAuthorName();
  }
  // A missing answer leaves the field alone, while an empty one is stored as empty text.
  if (const std::optional<std::string> author = context.textArg("Author")) note.author = *author;
  if (const std::optional<std::string> text = context.textArg("Text")) note.text = *text;
  return noteCommandResult(validateNoteEdit(*context.book, sheet->id, at.row, at.col, note), context,
                           existing ? "Edit Note" : "Add Note");
}

CommandEffect runRemoveNote(const CommandContext& context) {
  const Address at = context.selection.active();
  // std::nullopt in place of a note asks for its removal.
  return noteCommandResult(validateNoteEdit(*context.book, context.sheetID, at.row, at.col, std::nullopt), context,
                           "Remove Note");
}

CommandEffect runEditHyperlink(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return CommandEffect::nothing();
  const Address at = context.selection.active();
  const std::optional<HyperlinkFields> existing = hyperlinkAtCell(*sheet, at.row, at.col);
  HyperlinkFields link;
  if (existing) {
    link = *existing;
  } else {
    link.id = newUUIDText();
    // A new link covers just the active cell; an existing one keeps its own range, which may be
    // wider.
    link.range = MergeRange{at, at};
  }
  // Unlike in runEditNote, these three are assigned even when an answer is missing: a caller that
  // wants to keep the tooltip has to send it again.
  link.target = noteCommandText(context, "Address");
  link.location = noteCommandText(context, "Location / bookmark");
  link.tooltip = noteCommandText(context, "Tooltip");
  return noteCommandResult(validateHyperlinkEdit(*context.book, sheet->id, at.row, at.col, link), context,
                           existing ? "Edit Hyperlink" : "Add Hyperlink");
}

CommandEffect runRemoveHyperlink(const CommandContext& context) {
  const Address at = context.selection.active();
  return noteCommandResult(validateHyperlinkEdit(*context.book, context.sheetID, at.row, at.col, std::nullopt),
                           context, "Remove Hyperlink");
}

CommandEffect runOpenHyperlink(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return CommandEffect::nothing();
  const Address at = context.selection.active();
  const std::optional<HyperlinkFields> link = hyperlinkAtCell(*sheet, at.row, at.col);
  if (!link) return CommandEffect::nothing();
  // The target decides: a link with both a target and a location opens outside, with the location
  // as the URL's fragment.
  if (link->target) {
    Outcome<ResolvedLink> resolved = resolveHyperlinkTarget(*link, context.documentFile, context.book->hyperlinkBase);
    if (!resolved) return CommandEffect::refuse(resolved.error().message);
    // The path is resolved again on each run and compared with the confirmed one. A missing
    // answer, or one for a path that has since changed, opens nothing; a refusal comes first in
    // either case.
    if (resolved->path) {
      if (const std::optional<std::string> refusal = localLinkRefusal(*resolved->path))
        return CommandEffect::refuse(*refusal);
      // A local file opens only once the person has seen and confirmed its full path.
      if (context.textArg("path") != resolved->path) return CommandEffect::nothing();
    }
    // Web and mail links arrive here without a path to confirm. Having no opener is reported like
    // a failed opening.
    const std::shared_ptr<LinkOpener> opener = linkOpener();
    if (!opener || !opener->open(resolved->url)) return CommandEffect::refuse(link_messages::kNotOpened);
    return CommandEffect::nothing();
  }
  if (!link->location) return CommandEffect::nothing();
  // The link's own sheet is passed along with the location for the lookup.
  Outcome<ReferenceDestination> destination = resolveReferenceDestination(*context.book, sheet->id, *link->location);
  if (!destination) return CommandEffect::refuse(destination.error().message);
  CommandEffect effect;
  effect.showSheet = destination->sheetID;
  const std::vector<MergeRange>& ranges = destination->ranges;
  // front() relies on a successful destination holding at least one range. Of three ranges, the
  // first becomes the selection and the other two go to selectAreas.
  effect.select = Selection{ranges.front().start, ranges.front().end};
  for (std::size_t i = 1; i < ranges.size(); ++i) effect.selectAreas.push_back(Selection{ranges[i].start, ranges[i].end});
  return effect;
}

}  // namespace

// Tries the account's full name, then its account name, then the login name, and ends with an
// empty string.
std::string accountAuthorName() {
  if (const passwd* account = ::getpwuid(::getuid())) {
    std::string full = account->pw_gecos ? account->pw_gecos : "";
    // The field can hold more, separated by commas: "Full Name,Room 4" gives "Full Name". Without
    // a comma the whole text is kept.
    full = full.substr(0, full.find(','));
    if (!full.empty()) return full;
    if (account->pw_name && *account->pw_name) return account->pw_name;
  }
  if (const char* login = ::getlogin()) return login;
  return {};
}

bool noteIsReadOnly(const Sheet& sheet) {
  return noteCommandFlag(sheet.protection, "sheet") || sheet.unmodeledNotes == true || sheet.readOnlyReason.has_value();
}

void registerNoteCommands(CommandRegistry& registry) {
  registry.add(Command{"editNote:", "Edit Note", runEditNote, nullptr});
  registry.add(Command{"removeNote:", "Remove Note", runRemoveNote, nullptr});
  registry.add(Command{"editHyperlink:", "Edit Hyperlink", runEditHyperlink, nullptr});
  registry.add(Command{"removeHyperlink:", "Remove Hyperlink", runRemoveHyperlink, nullptr});
  registry.add(Command{"openHyperlink:", "", runOpenHyperlink, nullptr});
  for (const char* id : {"editNote:", "editHyperlink:", "openHyperlink:"}) registry.setAsksFirst(id);
  // These names must match the keys the runners read with textArg, letter for letter; a different
  // spelling would read as a missing answer.
  registry.setAnswers("editNote:", {{AnswerField::text("Author"), AnswerField::text("Text")}});
  registry.setAnswers("editHyperlink:", {{AnswerField::text("Address"), AnswerField::text("Location / bookmark"),
                                          AnswerField::text("Tooltip")}});
  registry.setAnswers("openHyperlink:", {{AnswerField::text("path")}});
}

}  // namespace tarnell
