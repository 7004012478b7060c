#pragma once
// The window's commands by identifier ("toggleBold:", "insertRows:"…). A command is registered
// once, from its feature's own folder, with the function that runs it, its undo name and its
// enabled/checked rule. Menus, toolbar buttons, key equivalents, the context menu, the
// command-line runner (`workbook-probe run`) and tests all reach it by identifier, and menu
// validation asks the registry.
//
// A feature adds its commands in `<feature>/<Feature>Commands.cpp` with a function
// `void register<Feature>Commands(CommandRegistry&)`, declared in its header and listed once
// in commands/AllCommands.cpp. Nothing in the window controller changes.
//
// A command's run is a function on values: the workbook, the sheet and the selection in; a
// proposed workbook, a batch of cells for the shown sheet, or a refusal sentence out. The
// window (or the runner) hands a proposal to the document's commit as one undo step. A
// command that first asks the user something takes the answers as `args`: a JSON object whose
// keys are the dialog's field and check-box labels (values as typed, booleans for check
// boxes), `"button"` for the button pressed and `"tag"` for a menu item's tag. Its dialog is
// registered beside it in `<feature>/ui/` (see CommandDialogs in commands/ui).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "calculation/CalculationResults.h"
#include "calculation/EngineCalls.h"
#include "commands/AnswerSchema.h"
#include "base/FileError.h"
#include "commands/CellChanges.h"
#include "commands/RecordWork.h"
#include "model/Address.h"
#include "model/Workbook.h"

namespace tarnell {

// What the window is doing, as the validation rules read it. The window fills it before it
// asks for a rule; the runner fills it for a window with nothing open.
struct WindowFlags {
  bool editingCell = false;     // an in-cell or formula-bar edit is open
  bool editingFormula = false;  // …and it holds a formula
  bool showFormulas = false;
  bool calculating = false;
  bool refreshing = false;  // a refresh from file runs
  bool saving = false;
  bool fullScreen = false;
  bool focusMode = false;
  bool visibleCellsOnly = false;
  bool rowSearch = false;  // the grid shows only the rows matching the row filter field
  bool canUndo = false;
  bool canRedo = false;
  bool hasFile = false;       // the document has a file on disk
  // A sheet is shown over the window or one of its panels (a destination sheet, the close
  // question): a window shows one at a time.
  bool sheetOpen = false;
  bool clipboardHasCells = false;
  std::map<int, bool> workspaceBars;  // each workspace bar by its menu tag: shown
  // Whether the window can ask a command's answers itself (a dialog is registered for it in
  // commands/ui/CommandDialogs); null where nothing can ask (the command-line runner).
  std::function<bool(std::string_view id)> canAsk;
};

struct ArrayAreas;

// What a command sees when it runs or is validated.
struct CommandContext {
  std::shared_ptr<const Workbook> book;  // the document's workbook (never null in a run)
  std::string sheetID;                   // the shown sheet
  Selection selection;                   // the main area; `active()` is the active cell
  std::vector<Selection> areas;          // every selected area, the main one first
  const CalculationSnapshot* snapshot = nullptr;  // the last calculated values, when current
  // The arrays of `snapshot` when the engine knows them already; null: unknown.
  const ArrayAreas* snapshotArrays = nullptr;
  // The engine's kept model that stands for `book` and its calculated values, when there is
  // one: inspections and analyses read it instead of sending the workbook.
  std::optional<KeptModelRequest> keptModel;
  // The rows the row search shows, while one is active.
  std::optional<std::vector<std::int64_t>> filteredRows;
  // The rows and columns the grid shows (at least the sheet's); 0: the sheet's own counts.
  std::int64_t displayedRows = 0;
  std::int64_t displayedColumns = 0;
  // The value shown at a cell of the shown sheet; null: the cell's own constant value.
  std::function<Value(std::int64_t row, std::int64_t col)> value;
  nlohmann::json args = nlohmann::json::object();  // the dialog's answers, or empty
  // The document's file, when it has one (relative links resolve against its folder).
  std::optional<std::filesystem::path> documentFile;
  int tag = 0;                                       // the menu item's tag
  WindowFlags window;
  // The document's clipboard style namespace (identity ":" style epoch) and edit generation:
  // what a copy records and a paste of a cut compares.
  std::string styleNamespace;
  std::uint64_t editGeneration = 0;
  // Where set, `textArg` and `boolArg` note each key they are asked for: tests compare what a
  // command reads with the answer schema it declares.
  std::shared_ptr<std::set<std::string, std::less<>>> answerKeysRead;

  // The shown sheet, or null when the identifier names none.
  const Sheet* sheet() const;
  // The value of `args[key]` when present and of that type.
  std::optional<std::string> textArg(std::string_view key) const;
  std::optional<bool> boolArg(std::string_view key) const;
  // The cells of every area, each once, leaving out what a filter or visible-cells-only
  // hides; the selection-limit sentence over 100,000 cells (counted over every area).
  Outcome<std::vector<Address>> selectedCells() const;
  // The shown value at a cell of the shown sheet.
  Value shownValue(std::int64_t row, std::int64_t col) const;
};

// A command's enabled and checked state, and its title where the title follows the state
// ("Show Workspace Bar" / "Hide Workspace Bar").
struct CommandState {
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> title;
  friend bool operator==(const CommandState&, const CommandState&) = default;
};

// Work a command hands to a record job: it runs away from the main thread on a copy of the
// workbook (the shown sheet's identifier beside it), with the job's cancellation installed. The
// window commits its workbook as one undo step named by the command when the job is still the
// window's, was not cancelled and the workbook did not change meanwhile; the command-line
// runner runs it at once (`settleCommandJob`).
struct CommandJob {
  using Work = std::function<Outcome<Workbook>(const Workbook& book, const std::string& sheetID)>;
  using PreviewedWork = std::function<Outcome<PreviewedWorkbook>(const Workbook& book, const std::string& sheetID)>;
  CommandJob() = default;
  CommandJob(std::string jobTitle, Work jobWork, PreviewedWork previewedWork = {})
      : title(std::move(jobTitle)), work(std::move(jobWork)), previewed(std::move(previewedWork)) {}

  std::string title;  // the progress panel's title and the undo name (empty: the command's)
  Work work;
  // A data tool's job: the same work giving its workbook with a preview of the changes. The
  // window shows the preview and commits only when the user applies it, the workbook still
  // unchanged; a runner that shows nothing commits the workbook and reports the preview's
  // message as the status.
  PreviewedWork previewed;
  // With `work`: the cells it changed, found after it ran; null when the commit compares.
  ChangedCellsOf changedCells;
};

// A read a command's dialog needs before it can be shown (a column's distinct values, a
// source's fields): made as a record job on a copy of the workbook; its answer becomes the
// context's `args` the dialog is asked with. A read whose workbook changed meanwhile ends with
// `changedMessage` and shows no dialog.
struct CommandRead {
  std::string title;
  std::string changedMessage;
  std::function<Outcome<nlohmann::json>(const Workbook& book, const std::string& sheetID)> work;
};

// What a run proposes.
struct CommandEffect {
  // Nothing to commit (the command only moved the selection or changed the window), a whole
  // workbook, cells of the shown sheet, or the refusal sentence.
  std::variant<std::monostate, Workbook, CellChangeBatch, Refusal> change;
  std::string undoName;             // empty: the command's registered undo name
  std::optional<Selection> select;  // the selection afterwards, when it moves
  std::vector<Selection> selectAreas;  // further areas selected afterwards
  bool revealSelection = false;        // the selection afterwards is scrolled into view
  std::optional<std::string> showSheet;  // the sheet to show afterwards
  std::string status;               // a line for the status bar
  // The proposed workbook changes editing protection itself: only Protect and Unprotect.
  bool changesProtection = false;
  // With a whole workbook: every cell whose content may differ, when the command knows them
  // (a scenario writes its inputs and nothing else). The commit then recalculates from those
  // cells instead of comparing every sheet; a cell left out would keep a stale result.
  std::optional<std::vector<CellKey>> changedCells;
  // With a whole workbook and no `changedCells`: every cell whose content may differ, for the
  // calculation alone (a replacement over many cells); the commit still treats the change as
  // one of the whole workbook.
  std::optional<std::vector<CellKey>> calculationCells;
  // Runs once the change has been committed (never after a refusal or when nothing changed).
  std::function<void()> afterCommit;
  // The change is made by a record job (`change` stays empty); `select` and `showSheet` follow
  // its commit.
  std::optional<CommandJob> job;
  // With a cell batch: the sheet whose notes, hyperlinks, sparklines, merged ranges and
  // conditional and validation rules the shown sheet takes in the same step (a paste carries
  // them with its cells).
  std::optional<Sheet> annotations;
  // With a cell batch: whether the cells carry the formula kinds they are to have (a paste).
  BatchFormulaKinds formulaKinds = BatchFormulaKinds::clearedOnNewInput;
  // With a cell batch: whether its inputs are held to their cells' validation rules (not a paste's).
  BatchValidation validation = BatchValidation::checked;

  static CommandEffect refuse(std::string message);
  static CommandEffect nothing();
  bool refused() const { return std::holds_alternative<Refusal>(change); }
};

// An item of a button's pop-up menu: its title and the command (with its tag) it sends.
struct PopUpMenuItem {
  std::string title;
  std::string command;
  int tag = 0;
  friend bool operator==(const PopUpMenuItem&, const PopUpMenuItem&) = default;
};

using CommandRun = std::function<CommandEffect(const CommandContext&)>;
using CommandRule = std::function<CommandState(const CommandContext&)>;
// The read to make before the command's dialog is asked, or none (the dialog asks at once).
using CommandReadRule = std::function<std::optional<CommandRead>(const CommandContext&)>;

struct Command {
  std::string id;        // the action name, with its colon: "toggleBold:"
  std::string undoName;  // "Bold"; empty for a command that never changes the workbook
  // Null for a command only the window can perform (close, full screen, save…): the window
  // registers its handler by the same identifier.
  CommandRun run;
  CommandRule rule;  // null: always enabled, never checked
  // The command reads the selection: refused with the selection-limit sentence over
  // 100,000 cells before it runs.
  bool readsSelection = false;
  // Null: the command's dialog, if any, is asked without a read first.
  CommandReadRule readFirst = {};
};

// The effect with its job made at once on `book`: the job's workbook becomes the change, its
// failure the refusal. An effect without a job is returned as it is.
CommandEffect settleCommandJob(CommandEffect effect, const Workbook& book, const std::string& sheetID);

class CommandRegistry {
 public:
  // Every command of the program, registered on first use.
  static const CommandRegistry& shared();

  // Adds a command; a second command with the same identifier is a programming error and
  // throws std::logic_error.
  void add(Command command);
  const Command* find(std::string_view id) const;
  bool contains(std::string_view id) const { return find(id) != nullptr; }
  // The command runs on a dialog's answers: without answers in the context it is enabled only
  // where its dialog can be shown (`WindowFlags::canAsk`), and disabled elsewhere (a window
  // without that dialog); with answers (the command-line runner, tests) it runs as usual.
  void setAsksFirst(std::string_view id);
  bool asksFirst(std::string_view id) const { return asksFirst_.contains(id); }
  // The fields of the command's answers (declared beside its registration), or null for a
  // command that takes none.
  void setAnswers(std::string_view id, AnswerSchema schema);
  const AnswerSchema* answers(std::string_view id) const;
  // The command shows a sheet over the window (a destination sheet, a question) before it does
  // its work. While a sheet is open (`WindowFlags::sheetOpen`) such a command, and a command
  // that would ask its dialog first, is disabled unless its answers are given: a window shows
  // one sheet at a time.
  void setOpensSheet(std::string_view id);
  bool opensSheet(std::string_view id) const { return opensSheet_.contains(id); }
  // True when the command would show a second sheet over the window's open one.
  bool waitsForSheet(std::string_view id, const CommandContext& context) const;
  // A command that only offers other commands: the window pops up these items below the
  // button that sent it (or at the pointer), each enabled by its own command's rule.
  void addPopUpMenu(std::string id, std::vector<PopUpMenuItem> items, CommandRule rule = nullptr);
  const std::vector<PopUpMenuItem>* popUpMenu(std::string_view id) const;
  // Every identifier, sorted.
  std::vector<std::string> identifiers() const;
  // The rule's answer; an unknown identifier is disabled.
  CommandState state(std::string_view id, const CommandContext& context) const;
  // Runs a command on the context: unknown or window-only identifiers, and a selection over
  // the limit for a command that reads it, give a refusal.
  CommandEffect run(std::string_view id, const CommandContext& context) const;

 private:
  std::map<std::string, Command, std::less<>> commands_;
  std::set<std::string, std::less<>> asksFirst_;
  std::map<std::string, AnswerSchema, std::less<>> answers_;
  std::set<std::string, std::less<>> opensSheet_;
  std::map<std::string, std::vector<PopUpMenuItem>, std::less<>> popUpMenus_;
};

// Lists every feature's registration function (commands/AllCommands.cpp).
void registerAllCommands(CommandRegistry& registry);

}  // namespace tarnell
