#pragma once
// The common guard of every structure edit: it refuses, with one sentence and before anything
// changes, an edit of a protected workbook or sheet, or of a workbook holding something whose
// references the rewriting cannot carry safely, in the model or in the imported package. The
// package is read from the source bytes the workbook already holds; nothing is written.
#include <cstdint>
#include <string>

#include "base/FileError.h"
#include "model/Workbook.h"

namespace tarnell {

namespace structure_messages {
inline constexpr const char* kOlderModel =
    "This recovered snapshot uses an older workbook model. Save a copy and reopen it before changing worksheet "
    "structures, notes or hyperlinks, so their original definitions can be loaded safely.";
inline constexpr const char* kProtected = "Unprotect the affected workbook and worksheets before changing structure.";
inline constexpr const char* kPivots =
    "Pivot source and output structures remain protected. Edit or refresh the pivot through its field controls.";
inline constexpr const char* kUnsupportedDrawings =
    "Unsupported drawings or chart effects prevent safely rewriting this workbook\u2019s structure. Their original "
    "definitions remain preserved.";
// A chart the model holds whose data the edit cannot follow: it reads another workbook, or a
// sheet the workbook does not have.
inline std::string chartReferenceUnfollowed(const std::string& title, const std::string& sheet) {
  return (title.empty() ? std::string("A chart") : "The chart \u201c" + title + "\u201d") + " on " + sheet +
         " reads its data through a reference this program cannot follow, which prevents safely changing "
         "structure. Edit the chart\u2019s ranges first.";
}
inline constexpr const char* kUnmodeledSheet =
    "This workbook contains a sheet type whose references cannot be changed safely.";
inline constexpr const char* kSharedArrays =
    "Shared and legacy array formulas prevent structure changes. Their original definitions remain preserved.";
inline constexpr const char* kPivotCells =
    "Inserting or deleting here would move cells of a pivot\u2019s source or output. Insert or delete below or to "
    "the right of them, or change the pivot through its field controls.";
inline constexpr const char* kWorkbookExtensions =
    "Workbook-level extensions or linked definitions prevent safely rewriting its structure. Cell and style editing "
    "remains available; to change its structure, copy its data into a new workbook.";
// The same, for a definition of the workbook `what` holds ("slicers", "definitions another
// program added").
inline std::string workbookExtension(const std::string& what) {
  return "Workbook-level extensions or linked definitions prevent safely rewriting its structure: the workbook "
         "holds " + what + ", which may hold references this program cannot rewrite. Cell and style editing "
         "remains available; to change its structure, copy its data into a new workbook.";
}
inline constexpr const char* kSharedHistory =
    "This shared workbook keeps a history of changes by cell, which a structure change would leave naming other "
    "cells. Stop sharing it in the program that shares it, then insert or delete here.";
inline constexpr const char* kQueryTable =
    "Inserting or deleting here would cut through an external data query or move a cell its connection reads. "
    "Insert or delete outside the query\u2019s range, or edit the query where it was made.";
// A data connection that reads a query parameter from `cell`, which the edit would delete.
inline std::string connectionParameterDeleted(const std::string& connection, const std::string& cell) {
  return (connection.empty() ? std::string("A data connection") : "The data connection \u201c" + connection + "\u201d") +
         " reads a query parameter from " + cell + ", which this edit would delete. Insert or delete elsewhere, or "
         "change the parameter where the query was made.";
}
inline std::string connectionParameterSheetDeleted(const std::string& connection, const std::string& cell,
                                                   const std::string& sheet) {
  return (connection.empty() ? std::string("A data connection") : "The data connection \u201c" + connection + "\u201d") +
         " reads a query parameter from " + cell + ", which deleting the sheet \u201c" + sheet +
         "\u201d would leave without a value. Change the parameter where the query was made first.";
}
inline constexpr const char* kLinkedParts =
    "This workbook has linked charts, pivots, or external data that cannot yet be safely rewritten. Cell and style "
    "editing remains available.";
inline constexpr const char* kAnnotations =
    "Unsupported note, discussion, legacy drawing or hyperlink definitions prevent safely moving this worksheet. "
    "Their original parts are preserved.";
inline constexpr const char* kHyperlinkDestination =
    "An unsupported internal hyperlink destination prevents rewriting workbook structure safely.";
inline constexpr const char* kWatches =
    "An unsupported watched-cell definition prevents safely moving this worksheet. Its original definition remains "
    "preserved.";
inline constexpr const char* kSparklines =
    "Unsupported sparkline or worksheet extensions prevent changing this workbook\u2019s structure safely. Their "
    "original definitions remain preserved.";
inline constexpr const char* kScenarios =
    "Load and resolve this worksheet\u2019s unsupported scenario definitions before changing its structure. Their "
    "original records remain preserved.";
inline constexpr const char* kWorksheetContent =
    "A worksheet contains protected, linked, drawing, or extension content that cannot yet be safely moved. Its "
    "original content is preserved.";
inline constexpr const char* kConditionalCount = "An unsupported conditional-format rule prevents safe structure changes.";
inline constexpr const char* kValidationFormulas = "A data-validation extension prevents safely moving this worksheet.";
inline constexpr const char* kInvalidColumnRange = "A source column range is invalid.";
// A drawing object kept as read whose text or control reads cells: moving those cells would
// leave it reading others.
inline std::string linkedDrawingObject(const std::string& name) {
  return (name.empty() ? std::string("A drawing object") : "The drawing object \u201c" + name + "\u201d") +
         " is linked to cells, which prevents safely changing structure. Remove its link first.";
}
// A conditional format kept as read (a rule the model does not hold, or one of the worksheet's
// extension) at `place` ("Sheet1!B2:B9") whose cells or reads a row or column edit would move.
inline std::string keptConditionalRuleMoved(const std::string& place) {
  return "An unsupported conditional-format rule prevents safe structure changes: the rule on " + place +
         " covers or reads cells this edit would move. Insert or delete outside those cells instead.";
}
inline std::string keptExtensionRuleMoved(const std::string& place) {
  return "Unsupported sparkline or worksheet extensions prevent changing this workbook\u2019s structure safely: a "
         "conditional format of a later file format on " + place +
         ", which this program does not edit, covers or reads cells this edit would move. Insert or delete outside "
         "those cells instead.";
}
// A legacy array formula over `place` ("Sheet1!D2:D4") that a row or column edit would cut:
// its cells hold one formula together.
inline std::string legacyArrayCut(const std::string& place) {
  return "Shared and legacy array formulas prevent structure changes through them: this edit would cut the array "
         "formula in " + place + ". Insert or delete outside its cells instead.";
}
// A chart whose labels are read from `reference` by a formula it keeps as written: the edit
// would move those cells while the chart kept reading the old ones.
inline std::string chartExtensionCells(const std::string& name, const std::string& reference) {
  return (name.empty() ? std::string("A chart") : "The chart \u201c" + name + "\u201d") + " takes its labels from " +
         reference + ", which this edit would move while the chart kept reading the old cells. Insert or delete "
         "below or to the right of those cells instead.";
}
// A saved sort state (of a filter or a table) at `place` ("Sorted!A2:C5"): a cell edit would
// leave it naming other records, while rows and columns inserted or deleted stretch it.
inline std::string savedSortState(const std::string& place) {
  return "A saved filter sort state on " + place +
         " prevents safely moving this range. Insert or delete whole rows or columns there instead.";
}
// The same, where the sort state lies where the save cannot move it.
inline std::string unmovedSortState(const std::string& place) {
  return "A saved filter sort state on " + place +
         " prevents safely moving this range. Insert or delete on another sheet, or copy the records into a new "
         "sheet first.";
}
// A chart kept as read whose data the edit cannot follow: it reads through a pivot, an external
// source, a linked text or a formula that is not a list of another sheet's cells.
inline std::string unfollowedChart(const std::string& name) {
  return (name.empty() ? std::string("A chart") : "The chart \u201c" + name + "\u201d") +
         " reads its data in a way a structure change cannot follow, which prevents safely changing structure. Its "
         "original definition remains preserved.";
}
// Refusals of a sheet renamed, deleted or duplicated: what names the sheet, where, and what to
// do. `what` names the object and its place ("The pivot \u201cSales\u201d in 'Report'!A3").
inline std::string sheetNamedUnfollowed(const std::string& what, const std::string& sheet, const std::string& edit) {
  return what + " names the sheet \u201c" + sheet + "\u201d in a way this program cannot rewrite, which prevents " +
         edit + " the sheet. Remove or change that reference first.";
}
inline std::string chartUnreadForSheetEdit(const std::string& chart, const std::string& edit) {
  return chart + " reads its data through something other than cells (a pivot, another workbook or a linked "
         "text), which this program cannot rewrite; that prevents " + edit + " a sheet it may name. Its original "
         "definition remains preserved.";
}
inline std::string pivotReadsDeletedSheet(const std::string& pivot, const std::string& sheet) {
  return pivot + " reads the sheet \u201c" + sheet + "\u201d, which deleting it would leave without a source. "
         "Delete the pivot or change its source first.";
}
inline std::string pivotNotCopied(const std::string& pivot) {
  return pivot + " cannot be copied with its sheet yet. Copy the sheet\u2019s cells to a new sheet instead, or "
         "move the pivot to another sheet first.";
}
inline std::string copyKeepsReadingSource(const std::string& what, const std::string& sheet) {
  return what + " reads \u201c" + sheet + "\u201d, and its copy would go on reading \u201c" + sheet +
         "\u201d instead of itself. Copy the sheet\u2019s cells to a new sheet instead.";
}
// A duplicate of a sheet holding drawing objects the model does not hold (shapes, text boxes,
// controls): the copy is drawn anew from the model and would lack them.
inline std::string uncopiedDrawingObjects(const std::string& sheet, std::int64_t count) {
  return "The sheet \u201c" + sheet + "\u201d holds " +
         (count == 1 ? std::string("a drawing object") : std::to_string(count) + " drawing objects") +
         " this program does not edit (a shape, text box or control), which a copy cannot carry yet. Copy the "
         "sheet\u2019s cells to a new sheet instead.";
}
// The refusals of a move of cells (a cut pasted, Move Selection): each names what the move
// cannot carry and the cell where it meets the move. `what` begins with a capital ("The saved
// sort state on Sheet1!A1:C9"); `taken` tells a cell the move empties from one it overwrites.
inline std::string moveMeetsKept(const std::string& what, const std::string& verb, const std::string& cell,
                                 bool taken) {
  return what + " " + verb + " " + cell + ", which this move would " + (taken ? "empty" : "overwrite") +
         ". This program keeps it only as the file stored it, so it cannot follow the cells. Move other cells, or "
         "paste them elsewhere.";
}
inline std::string moveProtectedSheet(const std::string& sheet) {
  return "The sheet \u201c" + sheet + "\u201d is protected. Unprotect it before moving cells to or from it.";
}
// A legacy array formula over `place` ("Sheet1!D2:D4") whose cells hold one formula together.
inline std::string moveCutsArray(const std::string& place, bool taken) {
  return std::string(taken ? "The cut cells hold part of" : "The paste would overwrite") + " the array formula in " +
         place + ", whose cells hold one formula together. " +
         (taken ? "Cut all of its cells, or only cells outside it." : "Paste the cells elsewhere.");
}
inline std::string moveTakesArray(const std::string& place) {
  return "The cut cells hold the array formula in " + place +
         ", which this program keeps as the file stored it and cannot move yet. Cut only cells outside it, or copy "
         "its cells and enter the array formula again where they land.";
}
inline std::string movePivotUnplaced(const std::string& pivot) {
  return "The pivot \u201c" + pivot + "\u201d reads data this program cannot place, so a move could take cells it "
         "reads. Change the pivot through its field controls first.";
}
// What a sheet keeps only as the file stored it and whose cells cannot be told (`what`: "notes
// or hyperlinks", "a watched cell", ...).
inline std::string moveSheetKeeps(const std::string& sheet, const std::string& what) {
  return "The sheet \u201c" + sheet + "\u201d keeps " + what + " this program does not edit, at cells it cannot "
         "tell, so moving cells to or from it could leave them on the wrong cells. Copy the cells instead.";
}
}  // namespace structure_messages

// A move of cells: the rectangle taken from one sheet and the one it covers on the same or
// another sheet, both inclusive and 0-based.
struct CellMovePlace {
  std::string sheetID;
  MergeRange source;
  std::string destinationSheetID;
  MergeRange destination;
};

// `action`: "insert_rows", "delete_rows", "insert_columns", "delete_columns", "rename_sheet",
// "delete_sheet", "duplicate_sheet" (or a cell geometry kind). Passes, or the first refusal.
// `place`: the row or column edit itself, when one is checked; a drawing object linked to cells
// of the edited sheet, a pivot's source and output, and the cells an external data query fills
// or its connection reads pass only when the edit leaves those cells where they are (a query's
// cells may also move as one block).
Outcome<void> checkStructureEditable(const Workbook& workbook, const std::string& sheetID, const std::string& action,
                                     const StructureEdit* place = nullptr);

// The guard of a move of cells: the cells taken and the cells covered may hold, or be read or
// covered by, nothing the move cannot carry or rewrite; everything elsewhere in the workbook,
// kept as read, stays as it is. Passes, or the first refusal, naming what and where.
Outcome<void> checkCellMoveEditable(const Workbook& workbook, const CellMovePlace& move);

// Whether an internal link's location names no cell an edit could move (a whole sheet, or a
// sheet or name the workbook does not have): such a location is kept as written.
bool hyperlinkLocationKeptAsWritten(const std::string& location, const Workbook& book);

// The sheet of the imported source's baseline that a sheet of the workbook came from (by its
// source id, or its own id); null when none.
const Sheet* sourceSnapshotSheet(const std::vector<Sheet>& sheets, const Sheet& sheet);

}  // namespace tarnell
