/*
 * Compares the current workbook with a proposed replacement and gives the sentence of the first
 * protection rule the difference breaks, or nothing. checkProtection first tests changes to
 * protection itself, then the list of sheets, then hands each protected sheet to gateSheet, which
 * goes through cells, structures, formatting, notes, scenarios, hyperlinks and drawings. Rows and
 * columns inserted or deleted are recognised from the edits each sheet records, and they are
 * replayed on the current sheet so that cells are compared where they land. No state is kept
 * between calls.
 */
#include "protection/ProtectionGate.h"

#include <algorithm>
#include <map>

#include "calculation/FormulaReferences.h"
#include "formatting/TextRuns.h"
#include "model/Address.h"
#include "model/Cell.h"
#include "model/Queries.h"
#include "model/ValueText.h"
#include "package-writer/StructureShift.h"

namespace tarnell {
namespace {

// The attributes that name an action, such as "sort" or "formatCells", mean forbidden when true,
// so their callers pass true and a missing one refuses. "sheet", "lockStructure" and "scenarios"
// are asked with false, so a missing one protects nothing.
bool gateFlag(const EditingProtection& protection, const char* key, bool fallback) {
  return boolAttribute(protection.attributes, key, fallback);
}

// A protection record alone does not protect: its "sheet" attribute must be true as well. A true
// result also means sheet.protection holds a value, which callers rely on when they dereference
// it.
bool gateSheetProtected(const Sheet& sheet) { return sheet.protection && gateFlag(*sheet.protection, "sheet", false); }

// Sheets are matched by id, not by position or name, so a moved or renamed sheet is still found.
// The pointer leads into book.sheets and lasts only as long as that vector is left alone.
const Sheet* gateFindSheet(const Workbook& book, const std::string& id) {
  for (const Sheet& sheet : book.sheets)
    if (sheet.id == id) return &sheet;
  return nullptr;
}

// Absent runs and an empty list of runs count as the same thing, so a switch between the two is no
// formatting change.
bool gateNoRuns(const Cell& cell) { return !cell.richRuns() || cell.richRuns()->empty(); }

// The runs a plain text edit leaves on the new input: none for formulas, numbers and truth
// values, else the old runs carried over onto the new text.
std::optional<std::vector<RichRun>> gateExpectedRuns(const Cell& before, const std::string& input) {
  if (input.starts_with("=")) return std::nullopt;
  std::string_view text = input;
  // A leading apostrophe forces text: '12 is the text 12 and may keep runs, while a plain 12 is a
  // number and loses them. The mark is removed because runs are laid over the text without it.
  if (text.starts_with("'")) {
    text.remove_prefix(1);
  } else {
    if (doubleFromString(text)) return std::nullopt;
    std::string upper(text);
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper == "TRUE" || upper == "FALSE") return std::nullopt;
  }
  if (gateNoRuns(before)) return std::nullopt;
  return remapTextRuns(*before.richRuns(), text);
}

// Typing over formatted text alters its runs as a side effect, and that must not count as
// formatting. So the new runs are compared with those a plain edit would leave, and only a
// departure from them counts; any difference in style counts at once.
bool gateFormattingChanged(const Cell& before, const Cell& after) {
  if (!(before.style() == after.style())) return true;
  if (gateNoRuns(before) && gateNoRuns(after)) return false;
  if (before.richRuns() == after.richRuns()) return false;
  const std::optional<std::vector<RichRun>> expected = gateExpectedRuns(before, after.input);
  const bool expectedNone = !expected || expected->empty();
  // Losing the runs is a change only if a plain edit would have kept some. Replacing partly bold
  // text by =A1 leaves none and passes here.
  if (gateNoRuns(after)) return !expectedNone;
  return !(expected && *after.richRuns() == *expected);
}

// A locked formula whose references a row or column edit of the same change rewrote: it stays a
// formula with the same runs and error, and no reference of it was lost to the edit.
bool gateReferencesFollowed(const Cell& was, const Cell& now) {
  // The count may stay equal, so a formula that already held a lost reference can still follow a
  // move; one that gains another is treated as an edit of a locked cell.
  return was.input.starts_with("=") && now.input.starts_with("=") && was.richRuns() == now.richRuns() &&
         was.errorCode() == now.errorCode() && referenceErrorCount(now.input) <= referenceErrorCount(was.input);
}

// Where a cell of the sheet the edits leave stood before them (a cell of an inserted line where
// it now stands), so that a refusal names the cell the person sees.
Address gateAddressBefore(Address address, const std::vector<StructureEdit>& edits) {
  // The edits are undone from last to first, as each one's position refers to the sheet the
  // earlier ones left. With two rows inserted at 3, row 7 goes back to 5 while the inserted row 4
  // stays 4; with two rows deleted at 3, row 3 goes back to 5.
  for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
    std::int64_t& index = edit->rows ? address.row : address.col;
    if (index < edit->at) continue;
    if (edit->deleting) index += edit->count;
    else if (index >= edit->at + edit->count) index -= edit->count;
  }
  return address;
}

// `linesMoved`: the change carries row or column edits, whose rewriting of references may
// change a locked formula's text. `edits`: the row and column edits that made `before` out of
// the sheet as it is, whose places the sentences name.
std::optional<std::string> gateCells(const Sheet& before, const Sheet& after, const EditingProtection& protection,
                                     bool linesMoved, const std::vector<StructureEdit>& edits = {}) {
  const bool formattingAllowed = !gateFlag(protection, "formatCells", true);
  std::optional<std::string> refusal;
  // The walk sets the refusal and returns false at the first broken rule. Both sides are read
  // through cellAt, so a cell stored in only one of the sheets is compared like the others.
  before.cells.forEachDifference(after.cells, [&](const Address& address, const Cell*, const Cell*) {
    const Cell was = before.cellAt(address.row, address.col);
    const Cell now = after.cellAt(address.row, address.col);
    // The lock is read from the cell as it was, and a missing flag means locked. Reading it from
    // the new cell would let one change unlock a cell and edit it together.
    if (was.style().locked.value_or(true) &&
        (was.input != now.input || !(was.richRuns() == now.richRuns()) || was.errorCode() != now.errorCode()) &&
        !(linesMoved && gateReferencesFollowed(was, now))) {
      const Address place = gateAddressBefore(address, edits);
      refusal = lockedCellMessage(place.row, place.col);
      return false;
    }
    // This holds for unlocked cells too, and whether or not cell formatting is allowed: the flags
    // are part of the protection, not of the look.
    if (was.style().locked != now.style().locked || was.style().hiddenFormula != now.style().hiddenFormula) {
      refusal = "Unprotect the worksheet before changing cell protection flags.";
      return false;
    }
    if (!formattingAllowed && gateFormattingChanged(was, now)) {
      refusal = "This protected worksheet does not allow cell formatting.";
      return false;
    }
    return true;
  });
  return refusal;
}

// Absent scenarios count as empty. With the "scenarios" attribute true, a difference in items or
// results refuses; otherwise only a change to a scenario that is itself locked does.
std::optional<std::string> gateScenarios(const Sheet& before, const Sheet& after, const EditingProtection& protection) {
  const WorksheetScenarios empty;
  const WorksheetScenarios& was = before.scenarios ? *before.scenarios : empty;
  const WorksheetScenarios& now = after.scenarios ? *after.scenarios : empty;
  if (was.items == now.items && was.results == now.results) return std::nullopt;
  const std::optional<WorksheetScenarios> current =
      before.scenarios ? std::optional<WorksheetScenarios>(*before.scenarios) : std::nullopt;
  if (gateFlag(protection, "scenarios", false) || lockedScenariosChanged(current, after))
    return "Unprotect the worksheet before changing its protected scenarios.";
  return std::nullopt;
}

// The row and column edits the proposed sheet adds after the current one's recorded edits; none
// when it records no new edits or changes the recorded ones otherwise.
std::optional<std::vector<StructureEdit>> gateAppendedEdits(const Sheet& before, const Sheet& after) {
  const std::vector<StructureEdit> none;
  const std::vector<StructureEdit>& was = before.structureEdits ? *before.structureEdits : none;
  const std::vector<StructureEdit>& now = after.structureEdits ? *after.structureEdits : none;
  // The recorded edits must be an exact prefix of the proposed ones. Recorded [a, b] against [a,
  // b, c] gives [c], while [a, c, b] gives nothing. The size test comes first, so std::equal does
  // not read past the shorter list.
  if (now.size() <= was.size() || !std::equal(was.begin(), was.end(), now.begin())) return std::nullopt;
  return std::vector<StructureEdit>(now.begin() + static_cast<std::ptrdiff_t>(was.size()), now.end());
}

// Needs before.protection to be set, which checkProtection makes sure of. The rules are read from
// the sheet as it was, not from the proposed one.
std::optional<std::string> gateSheet(const Sheet& before, const Sheet& after, bool linesMoved) {
  const EditingProtection& protection = *before.protection;
  // Row and column edits the protection allows: the cells the edits move are held to the cell
  // rules where they land, and no locked content may be deleted. Everything else that names a
  // place moves with the edit.
  if (before.structureEdits != after.structureEdits) {
    const std::optional<std::vector<StructureEdit>> added = gateAppendedEdits(before, after);
    if (added && std::all_of(added->begin(), added->end(),
                             [&](const StructureEdit& edit) { return protectionAllowsLineEdit(before, edit); })) {
      // This looks at the sheet before the edits. After the replay the deleted cells are gone from
      // both sides, so the cell comparison could not notice them.
      if (std::optional<std::string> refusal = lockedContentRemoved(before, *added)) return refusal;
      // Replaying the edits puts moved cells at their new places, so a pure move shows no
      // difference and only other changes are judged. The edits are passed along so that a refusal
      // names the cell's old place.
      return gateCells(applyStructureEdits(before, *added), after, protection, true, *added);
    }
  }
  // linesMoved speaks for the whole workbook: a row inserted on another sheet may rewrite
  // references in locked formulas on this one.
  if (std::optional<std::string> refusal = gateCells(before, after, protection, linesMoved)) return refusal;
  // Recorded edits that still differ here were either not permitted or not simply appended, so
  // they are refused together with the other structures.
  if (before.structureEdits != after.structureEdits || before.merges != after.merges ||
      before.tables != after.tables || before.validations != after.validations ||
      before.conditionalFormats != after.conditionalFormats || before.recordFilter != after.recordFilter ||
      before.pivots != after.pivots)
    return kProtectedSheetStructuresSentence;
  if ((before.heights != after.heights || before.hiddenRows != after.hiddenRows ||
       before.rowOutlines != after.rowOutlines) &&
      gateFlag(protection, "formatRows", true))
    return "This protected worksheet does not allow row formatting or grouping.";
  if ((!(*before.widths == *after.widths) || before.hiddenColumns != after.hiddenColumns ||
       before.columnOutlines != after.columnOutlines) &&
      gateFlag(protection, "formatColumns", true))
    return "This protected worksheet does not allow column formatting or grouping.";
  if (before.notes != after.notes) return "Unprotect the worksheet before changing notes.";
  if (std::optional<std::string> refusal = gateScenarios(before, after, protection)) return refusal;
  if (before.hyperlinks != after.hyperlinks && gateFlag(protection, "insertHyperlinks", true))
    return "This protected worksheet does not allow hyperlink changes.";
  if (before.charts != after.charts || before.images != after.images || before.sparklines != after.sparklines)
    return "Unprotect the worksheet before changing drawing objects or sparklines.";
  return std::nullopt;
}

// Collects one field of the sheets in their order. Comparing two such lists finds added, removed,
// renamed and reordered sheets with one test.
template <typename Field>
auto gateSheetList(const Workbook& book, Field field) {
  std::vector<std::decay_t<decltype(book.sheets.front().*field)>> values;
  values.reserve(book.sheets.size());
  for (const Sheet& sheet : book.sheets) values.push_back(sheet.*field);
  return values;
}

// Whether the proposed workbook records row or column edits the current one does not.
bool gateLinesMoved(const Workbook& current, const Workbook& proposed) {
  for (const Sheet& sheet : current.sheets)
    if (const Sheet* next = gateFindSheet(proposed, sheet.id); next && gateAppendedEdits(sheet, *next)) return true;
  return false;
}

}  // namespace

bool protectionAllowsSort(const Sheet& sheet) {
  return !gateSheetProtected(sheet) || !gateFlag(*sheet.protection, "sort", true);
}

// Each of the four kinds of edit has its own attribute, so a sheet may allow inserting rows and
// still refuse deleting them.
bool protectionAllowsLineEdit(const Sheet& sheet, const StructureEdit& edit) {
  if (!gateSheetProtected(sheet)) return true;
  const char* attribute = edit.rows ? (edit.deleting ? "deleteRows" : "insertRows")
                                    : (edit.deleting ? "deleteColumns" : "insertColumns");
  return !gateFlag(*sheet.protection, attribute, true);
}

std::optional<std::string> lockedContentRemoved(const Sheet& sheet, const std::vector<StructureEdit>& edits) {
  if (!gateSheetProtected(sheet) ||
      std::none_of(edits.begin(), edits.end(), [](const StructureEdit& edit) { return edit.deleting; }))
    return std::nullopt;
  for (const auto& [address, cell] : sheet.cells) {
    // A cell with an error code but no input still holds content and is protected like the rest.
    if (cell.input.empty() && !cell.errorCode()) continue;
    if (!cell.style().locked.value_or(true)) continue;
    // The address is carried through the edits in order. With row 2 deleted and then row 5, a cell
    // in row 6 first moves to 5 and is then deleted. The loop stops there, as no address is left
    // to shift.
    std::optional<Address> moved = address;
    for (const StructureEdit& edit : edits)
      if (!(moved = shiftedAddress(*moved, edit))) break;
    if (!moved) return lockedCellMessage(address.row, address.col);
  }
  return std::nullopt;
}

// Only scenarios that were locked are looked up, by id. Adding scenarios or changing unlocked ones
// gives false.
bool lockedScenariosChanged(const std::optional<WorksheetScenarios>& current, const Sheet& proposed) {
  if (!current) return false;
  for (const WorkbookScenario& scenario : current->items) {
    if (!scenario.locked) continue;
    const WorkbookScenario* match = nullptr;
    if (proposed.scenarios)
      for (const WorkbookScenario& candidate : proposed.scenarios->items)
        if (candidate.id == scenario.id) match = &candidate;
    if (!match || !(*match == scenario)) return true;
  }
  return false;
}

std::optional<std::string> checkProtection(const Workbook& current, const Workbook& proposed,
                                           bool allowsProtectionChange) {
  if (!allowsProtectionChange) {
    bool changed = current.protection != proposed.protection;
    // A sheet missing from the proposed workbook is passed over here; its deletion is judged
    // further down, with its own sentence.
    for (const Sheet& sheet : current.sheets) {
      if (changed) break;
      if (const Sheet* next = gateFindSheet(proposed, sheet.id)) changed = sheet.protection != next->protection;
    }
    if (changed) return "Change editing protection through the Protect / Unprotect controls.";
  }
  if (current.protection && gateFlag(*current.protection, "lockStructure", false) &&
      (gateSheetList(current, &Sheet::id) != gateSheetList(proposed, &Sheet::id) ||
       gateSheetList(current, &Sheet::name) != gateSheetList(proposed, &Sheet::name) ||
       gateSheetList(current, &Sheet::hidden) != gateSheetList(proposed, &Sheet::hidden)))
    return "The workbook\u2019s structure is protected. Unprotect the workbook before organizing its sheets.";
  // Worked out once over the whole workbook, because an edit on any sheet can rewrite formulas on
  // the protected ones.
  const bool linesMoved = gateLinesMoved(current, proposed);
  for (const Sheet& sheet : current.sheets) {
    if (!gateSheetProtected(sheet)) continue;
    const Sheet* next = gateFindSheet(proposed, sheet.id);
    if (!next) return kUnprotectSheetToDelete;
    // A sheet whose protection this change sets or lifts is not held to the rules of its old
    // protection; the other protected sheets still are.
    if (allowsProtectionChange && sheet.protection != next->protection) continue;
    if (std::optional<std::string> refusal = gateSheet(sheet, *next, linesMoved)) return refusal;
  }
  return std::nullopt;
}

}  // namespace tarnell
