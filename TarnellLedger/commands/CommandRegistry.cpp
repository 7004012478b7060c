/*
 * Keeps the commands in maps keyed by identifier and answers three questions about them: whether
 * one exists, what state it shows, and what it proposes when run. Registration fills the maps
 * once, then menus and runners read them through the shared instance. A run turns a context into
 * an effect without committing it, and an effect that carries a job can be settled into a plain
 * change here. The side tables for dialogs, answers, sheets and pop-up menus are separate from the
 * command map, so only adding a command checks for duplicates.
 */
#include "commands/CommandRegistry.h"

#include <exception>
#include <stdexcept>

#include "commands/SelectedCells.h"

namespace tarnell {

const Sheet* CommandContext::sheet() const {
  if (!book) return nullptr;
  for (const Sheet& candidate : book->sheets) {
    if (candidate.id == sheetID) return &candidate;
  }
  return nullptr;
}

std::optional<std::string> CommandContext::textArg(std::string_view key) const {
  // The key is noted before any check, so a key that is absent or of the wrong type is recorded as
  // well.
  if (answerKeysRead) answerKeysRead->emplace(key);
  if (!args.is_object()) return std::nullopt;
  const auto found = args.find(std::string(key));
  if (found == args.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<bool> CommandContext::boolArg(std::string_view key) const {
  if (answerKeysRead) answerKeysRead->emplace(key);
  if (!args.is_object()) return std::nullopt;
  const auto found = args.find(std::string(key));
  if (found == args.end() || !found->is_boolean()) return std::nullopt;
  return found->get<bool>();
}

Outcome<std::vector<Address>> CommandContext::selectedCells() const {
  const Sheet* shown = sheet();
  if (!shown) return FileError("There is no sheet to run this command on.");
  // A context that fills only the main selection still works; with areas present the selection is
  // ignored and the first area takes its place.
  if (areas.empty()) return selectedAddresses(selection, {}, *shown, window.visibleCellsOnly, filteredRows);
  const std::vector<Selection> others(areas.begin() + 1, areas.end());
  return selectedAddresses(areas.front(), others, *shown, window.visibleCellsOnly, filteredRows);
}

Value CommandContext::shownValue(std::int64_t row, std::int64_t col) const {
  // The supplied function wins because it can give calculated results; the fallback reads only the
  // cell's own input.
  if (value) return value(row, col);
  const Sheet* shown = sheet();
  return shown ? literalInputValue(shown->cellAt(row, col).input) : Value::blank();
}

CommandEffect CommandEffect::refuse(std::string message) {
  CommandEffect effect;
  effect.change = Refusal{std::move(message)};
  return effect;
}

CommandEffect CommandEffect::nothing() { return CommandEffect{}; }

const CommandRegistry& CommandRegistry::shared() {
  // The static is built on the first call and shared after that. A registration function must not
  // call shared() itself, since that would re-enter the initialization.
  static const CommandRegistry registry = [] {
    CommandRegistry made;
    registerAllCommands(made);
    return made;
  }();
  return registry;
}

void CommandRegistry::add(Command command) {
  if (command.id.empty()) throw std::logic_error("A command needs an identifier.");
  // Copied out first because the command is moved into the map by the same call that needs its
  // key.
  const std::string id = command.id;
  if (commands_.contains(id)) throw std::logic_error("The command " + id + " is registered twice.");
  commands_.emplace(id, std::move(command));
}

const Command* CommandRegistry::find(std::string_view id) const {
  const auto found = commands_.find(id);
  // Map nodes do not move, so the pointer stays valid while further commands are added.
  return found == commands_.end() ? nullptr : &found->second;
}

std::vector<std::string> CommandRegistry::identifiers() const {
  std::vector<std::string> ids;
  ids.reserve(commands_.size());
  for (const auto& [id, command] : commands_) ids.push_back(id);
  return ids;
}

void CommandRegistry::setAsksFirst(std::string_view id) { asksFirst_.emplace(id); }

void CommandRegistry::setAnswers(std::string_view id, AnswerSchema schema) {
  answers_.insert_or_assign(std::string(id), std::move(schema));
}

const AnswerSchema* CommandRegistry::answers(std::string_view id) const {
  const auto found = answers_.find(id);
  return found == answers_.end() ? nullptr : &found->second;
}

void CommandRegistry::setOpensSheet(std::string_view id) { opensSheet_.emplace(id); }

bool CommandRegistry::waitsForSheet(std::string_view id, const CommandContext& context) const {
  if (!context.window.sheetOpen) return false;
  // Only a non-empty args object counts as answered; a menu tag alone does not.
  const bool answered = context.args.is_object() && !context.args.empty();
  // With its answers given, a command asks nothing.
  return !answered && (opensSheet(id) || asksFirst(id));
}

void CommandRegistry::addPopUpMenu(std::string id, std::vector<PopUpMenuItem> items, CommandRule rule) {
  // Added first, so a duplicate identifier throws before any items are stored. The null run makes
  // running the identifier itself a refusal.
  add(Command{id, std::string(), nullptr, std::move(rule), false});
  popUpMenus_[std::move(id)] = std::move(items);
}

const std::vector<PopUpMenuItem>* CommandRegistry::popUpMenu(std::string_view id) const {
  const auto found = popUpMenus_.find(id);
  return found == popUpMenus_.end() ? nullptr : &found->second;
}

CommandState CommandRegistry::state(std::string_view id, const CommandContext& context) const {
  const Command* command = find(id);
  if (!command) return CommandState{false, false, std::nullopt};
  // The rule decides first, and the checks below can only switch enabled off; checked and title
  // pass through. For example, an asking command with empty args and no canAsk ends disabled,
  // while the same command with one answer keeps its rule's result.
  CommandState state = command->rule ? command->rule(context) : CommandState{};
  const bool answered = context.args.is_object() && !context.args.empty();
  const bool canAsk = context.window.canAsk && context.window.canAsk(id);
  if (asksFirst(id) && !answered && !canAsk) state.enabled = false;
  if (waitsForSheet(id, context)) state.enabled = false;
  return state;
}

CommandEffect CommandRegistry::run(std::string_view id, const CommandContext& context) const {
  const Command* command = find(id);
  if (!command || !command->run) return CommandEffect::refuse("This command is not available here.");
  if (!context.book) return CommandEffect::refuse("There is no workbook to run this command on.");
  // Counted before the command starts, so an oversized selection costs no work. A selection of
  // exactly the limit still runs.
  if (command->readsSelection) {
    const std::vector<Selection> areas = context.areas.empty() ? std::vector<Selection>{context.selection} : context.areas;
    if (countedSelectionCells(areas) > kMaxSelectedCells) return CommandEffect::refuse(kSelectionLimitMessage);
  }
  CommandEffect effect = command->run(context);
  // A name the command set for this run takes precedence over the registered one.
  if (effect.undoName.empty()) effect.undoName = command->undoName;
  return effect;
}

CommandEffect settleCommandJob(CommandEffect effect, const Workbook& book, const std::string& sheetID) {
  if (!effect.job) return effect;
  const CommandJob job = std::move(*effect.job);
  // With the job cleared, the returned effect holds a plain change or refusal, and settling it
  // again returns it as it is.
  effect.job.reset();
  // Starts as a failure, so a job with neither function ends in this refusal.
  Outcome<Workbook> made = Outcome<Workbook>(FileError("This command is not available here."));
  try {
    // The previewed form is preferred when both are set; changedCells is consulted only for the
    // plain work.
    if (job.previewed) {
      Outcome<PreviewedWorkbook> previewed = job.previewed(book, sheetID);
      if (previewed) {
        if (effect.status.empty()) effect.status = previewed->preview.message;
        made = std::move(previewed->book);
      } else {
        made = previewed.error();
      }
    } else if (job.work) {
      made = job.work(book, sheetID);
      if (made && job.changedCells) effect.changedCells = job.changedCells(book, *made);
    }
  } catch (const std::exception&) {
    // Also reached when finding the changed cells throws, in which case the finished workbook is
    // dropped.
    made = Outcome<Workbook>(FileError(kRecordJobStoppedMessage));
  }
  if (made) {
    effect.change = std::move(*made);
  } else {
    effect.change = Refusal{made.error().message};
  }
  return effect;
}

}  // namespace tarnell
