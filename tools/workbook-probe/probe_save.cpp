// workbook-probe save IN OUT [--set SHEET!REF=INPUT]...: opens the package with the importer,
// types each input into its cell as a committed cell edit does, and saves through the package
// writer, whose own calculation supplies the cached values of formula cells (when the engine
// refuses to calculate, the formulas are written without new values and the file asks for a
// full calculation on load). Without edits the saved file is the source, byte for byte.
// With --phases it prints one line of where the time went, in milliseconds: {"phases":{"open",
// "edit","rewrite" (the save's calculation and its writing of the parts),"pack","check" (the
// check runs on its own thread while the file is written: what the save then waited for it),
// "write" (the rest: the destination written and replaced),"total"}}.
#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/CellChanges.h"
#include "document/OpenWorkbook.h"
#include "editing/CellEntry.h"
#include "editing/ClosingParentheses.h"
#include "editing/TypedEntry.h"
#include "formatting/CellValueText.h"
#include "model/Address.h"
#include "model/Queries.h"
#include "model/Workbook.h"
#include "package-writer/SavePipeline.h"
#include "probe.h"

namespace tarnell::probe {
namespace {

constexpr const char* kNeedsSetArgument = "The option --set needs a SHEET!REF=INPUT argument.";

struct CellEdit {
  std::string sheet;
  Address address;
  std::string text;
};

struct SavePlan {
  std::string input;
  std::string output;
  std::vector<CellEdit> edits;  // in the order given; a later edit of the same cell wins
  bool phases = false;
};


// "Sheet1!A1=5" or "'My Sheet'!A1=5". A quoted name may hold "=" and "!", so it is read first;
// an unquoted one ends at the last "!" before the first "=" (the input may hold both).
Outcome<CellEdit> readEdit(std::string_view assignment) {
  std::string_view target = assignment;
  std::string_view input;
  std::optional<SheetQualifiedText> split;
  if (!assignment.empty() && assignment.front() == '\'') {
    split = splitSheetQualifiedReference(assignment);
    if (!split) return FileError(kNeedsSetArgument);
    const std::size_t equals = split->rest.find('=');
    if (equals == std::string_view::npos) return FileError(kNeedsSetArgument);
    target = split->rest.substr(0, equals);
    input = split->rest.substr(equals + 1);
  } else {
    const std::size_t equals = assignment.find('=');
    if (equals == std::string_view::npos) return FileError(kNeedsSetArgument);
    input = assignment.substr(equals + 1);
    split = splitSheetQualifiedReference(assignment.substr(0, equals));
    if (!split) return FileError(kNeedsSetArgument);
    target = split->rest;
  }
  if (!split->hasSheet) return FileError(kNeedsSetArgument);
  const std::optional<Address> address = parseAddress(target);
  if (!address) return FileError(inQuotes(target) + " is not a cell reference such as A1.");
  if (Outcome<void> checked = checkTypedText(input); !checked) return checked.error();
  return CellEdit{split->sheet, *address, std::string(input)};
}

Outcome<SavePlan> readSaveArguments(const Arguments& arguments) {
  SavePlan plan;
  std::vector<std::string_view> files;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--phases") {
      plan.phases = true;
    } else if (argument == "--set") {
      if (i + 1 == arguments.size()) return FileError(kNeedsSetArgument);
      Outcome<CellEdit> edit = readEdit(arguments[++i]);
      if (!edit) return edit.error();
      plan.edits.push_back(std::move(edit).value());
    } else if (argument.size() >= 2 && argument.substr(0, 2) == "--") {
      return FileError("Unknown option " + inQuotes(argument) + "; see workbook-probe --help.");
    } else {
      files.push_back(argument);
    }
  }
  if (files.size() != 2) return FileError("The command \"save\" takes a source file and a destination file.");
  plan.input = files[0];
  plan.output = files[1];
  return plan;
}

double saveMilliseconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

int save(const Arguments& arguments) {
  using Clock = std::chrono::steady_clock;
  Outcome<SavePlan> plan = readSaveArguments(arguments);
  if (!plan) return refuse(plan.error().message);
  const Clock::time_point start = Clock::now();
  Outcome<Workbook> opened = openWorkbookPackage(plan->input);
  if (!opened) return refuse(opened.error().message);
  Workbook book = std::move(opened).value();
  const Clock::time_point openEnd = Clock::now();
  for (const CellEdit& edit : plan->edits) {
    Sheet* sheet = findSheet(book, edit.sheet);
    if (!sheet) return refuse("The workbook has no sheet named " + inQuotes(edit.sheet) + ".");
    // A locked cell of a protected sheet keeps its content, as it does when typed into.
    if (cellLockedBySheetProtection(*sheet, edit.address.row, edit.address.col)) {
      Cell typed = sheet->cellAt(edit.address.row, edit.address.col);
      const std::string stored = typed.input;
      enterTypedText(typed, formulaEntryToStore(edit.text, book, *sheet, edit.address), workbookUsesDate1904(book));
      if (typed.input != stored) return refuse(lockedCellMessage(edit.address.row, edit.address.col));
    }
    if (Outcome<void> typed = typeInto(book, *sheet, edit.address, edit.text); !typed) return refuse(typed.error().message);
  }
  const Clock::time_point editEnd = Clock::now();
  // What saveWorkbook does, with the save's own account of its steps.
  SaveReport report;
  SaveOptions options;
  options.importer = importSavedPackage;
  options.report = &report;
  const Outcome<void> saved = writeWorkbookPackage(book, std::filesystem::path(plan->output), options);
  if (!saved) return refuse(saved.error().message);
  if (plan->phases) {
    const Clock::time_point end = Clock::now();
    const Clock::duration steps = report.rewrite + report.pack + report.checkWaited;
    nlohmann::ordered_json phases;
    phases["open"] = saveMilliseconds(openEnd - start);
    phases["edit"] = saveMilliseconds(editEnd - openEnd);
    phases["rewrite"] = saveMilliseconds(report.rewrite);
    phases["pack"] = saveMilliseconds(report.pack);
    phases["check"] = saveMilliseconds(report.checkWaited);
    phases["write"] = saveMilliseconds(std::max(Clock::duration::zero(), (end - editEnd) - steps));
    phases["total"] = saveMilliseconds(end - start);
    printLine(nlohmann::ordered_json{{"phases", phases}});
  }
  return 0;
}

}  // namespace

int runSave(const Arguments& arguments) {
  try {
    return save(arguments);
  } catch (const std::exception&) {
    return refuse("The workbook could not be saved because the system ran out of resources.");
  }
}

}  // namespace tarnell::probe
