/*
 * Replays the row and column insertions and deletions recorded in a sheet's model on the XML of
 * its worksheet part and its tables, moving references and taking out elements whose cells are
 * gone. replaySheetStructureEdits drives it: it loads the part, as one tree or with its rows
 * streamed apart, applies the edits one after another in their recorded order, and then writes the
 * tables and the worksheet. Every edit is also applied to the baseline sheet, which has to stay in
 * step with the tree because formulas are later compared against it. Positions in an edit are
 * zero-based and refer to the sheet as the edits before it left it, so the order cannot be
 * changed. Most helpers below move one worksheet feature each, rewriting its references in place
 * and dropping a container element once it is empty.
 */
#include "package-writer/WorksheetStructureEdits.h"
#include "package-writer/WorksheetReplay.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "calculation/FormulaReferences.h"
#include "model/Address.h"
#include "package-reader/PackageFormulas.h"
#include "package-reader/WorkbookPart.h"
#include "platform/FileAccess.h"
#include "package-writer/KeptObjectAnchors.h"
#include "package-writer/PartAccess.h"
#include "package-writer/PlainMarkup.h"
#include "package-writer/SheetDataLayout.h"
#include "package-writer/StructureShift.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"

namespace tarnell {

namespace worksheetreplay {

// Reads a whole number strictly: one leading plus sign is dropped, and a space, a decimal point or
// another stray character gives nothing rather than a partial value. Callers treat nothing as an
// attribute that is absent or unreadable.
std::optional<long long> replayIntegerText(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  const bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  // Eighteen digits fit in a long long whatever they are, so the loop below cannot overflow;
  // longer text is refused even when it is only padded with zeros.
  if (text.empty() || text.size() > 18) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

std::optional<long long> replayInteger(pugi::xml_attribute attribute) {
  if (!attribute) return std::nullopt;
  return replayIntegerText(attribute.value());
}

// Overwrites the attribute or appends it when the element has none, so callers need not know
// whether the source wrote it.
void setReplayAttribute(pugi::xml_node element, const char* name, const std::string& value) {
  pugi::xml_attribute attribute = element.attribute(name);
  if (!attribute) attribute = element.append_attribute(name);
  attribute.set_value(value.c_str());
}

// Writes both corners even for one cell, as in B2:B2. Callers that want the short form test for a
// single cell themselves and use cellKey.
std::string replayRangeText(const MergeRange& range) { return cellKey(range.start) + ":" + cellKey(range.end); }

std::optional<MergeRange> readReplayRange(std::string_view text) {
  const auto range = parseRange(text);
  if (!range) return std::nullopt;
  return MergeRange{range->first, range->second};
}

// A space-separated list of references moved; single cells stay single cells. Empty when
// nothing is left.
std::string shiftedReferenceList(std::string_view list, const StructureEdit& edit) {
  std::string out;
  std::size_t at = 0;
  while (at < list.size()) {
    // The last piece has no space after it, so the search result is capped at the list's length;
    // the step past the end then stops the loop. Doubled spaces give empty pieces, which are
    // skipped.
    const std::size_t end = std::min(list.find(' ', at), list.size());
    const std::string_view piece = list.substr(at, end - at);
    at = end + 1;
    if (piece.empty()) continue;
    const std::optional<MergeRange> range = readReplayRange(piece);
    if (!range) continue;
    const std::optional<MergeRange> moved = shiftedRange(*range, edit);
    if (!moved) continue;
    if (!out.empty()) out.push_back(' ');
    // The short form is kept only for a piece written without a colon. B2:B3 with row 3 deleted
    // becomes B2:B2, not B2.
    out += moved->start == moved->end && piece.find(':') == std::string_view::npos ? cellKey(moved->start)
                                                                                   : replayRangeText(*moved);
  }
  return out;
}

// The rows of a sheetData (or of a stretch of it: `previousRow` carries the number of the row
// before it on to the next stretch).
void replaySheetDataRows(pugi::xml_node sheetData, const StructureEdit& edit, long long& previousRow) {
  // childElements returns a list gathered beforehand, so rows, and cells further down, can be
  // removed while their loop runs.
  for (pugi::xml_node row : childElements(sheetData, "row")) {
    std::optional<long long> number = replayInteger(row.attribute("r"));
    if (!number) {
      // The format numbers a row without `r` after the one before; its cells may say better.
      for (const pugi::xml_node& cell : childElements(row, "c"))
        if (const std::optional<Address> address = parseAddress(cell.attribute("r").value())) {
          // Addresses count from zero and the r attribute from one, so a first readable cell C5,
          // held as row 4, numbers its row 5.
          number = address->row + 1;
          break;
        }
      if (!number) number = previousRow + 1;
      // The number is written out even when the edit moves columns. Once rows before it are
      // removed or moved, a row without r would be counted from a different neighbour.
      setReplayAttribute(row, "r", std::to_string(*number));
    }
    // Holds the number from before the edit, and is set before a row can be removed, because the
    // next unnumbered row counts on from where this one stood in the source.
    previousRow = *number;
    if (edit.rows) {
      const std::optional<std::int64_t> moved = shiftedIndex(*number - 1, edit);
      // A row goes when it was deleted and also when an insertion pushes it past the last row a
      // sheet can have.
      if (!moved || *moved >= kMaxRows) {
        sheetData.remove_child(row);
        continue;
      }
      setReplayAttribute(row, "r", std::to_string(*moved + 1));
    }
    // The spans attribute is an optional hint of the columns a row uses; a column edit would make
    // it wrong, so it is dropped instead of being recalculated.
    row.remove_attribute("spans");
    long long previousColumn = -1;
    for (pugi::xml_node cell : childElements(row, "c")) {
      std::optional<Address> address = parseAddress(cell.attribute("r").value());
      // A cell with no r at all stands one column after the cell before it: following C5 it is D5,
      // and first in its row it is in column A. A cell whose r is present but unreadable gets no
      // such place and is removed.
      if (!address && !cell.attribute("r") && *number >= 1 && *number <= kMaxRows && previousColumn + 1 < kMaxColumns)
        address = Address{*number - 1, previousColumn + 1};
      if (!address) {
        row.remove_child(cell);
        continue;
      }
      previousColumn = address->col;
      // The address still carries the row number from before the edit, so the shift is applied to
      // the cell once, although its row element has been renumbered already.
      const std::optional<Address> moved = shiftedAddress(*address, edit);
      if (!moved || moved->row >= kMaxRows || moved->col >= kMaxColumns) {
        row.remove_child(cell);
        continue;
      }
      setReplayAttribute(cell, "r", cellKey(*moved));
      pugi::xml_node formula = firstChildElement(cell, "f");
      if (!formula) continue;
      // Only the range a formula covers moves here; its text is left alone. A range that vanishes
      // takes just the attribute with it, and the cell and its formula stay.
      pugi::xml_attribute ref = formula.attribute("ref");
      if (!ref) continue;
      const std::optional<MergeRange> range = readReplayRange(ref.value());
      if (!range) continue;
      if (const std::optional<MergeRange> next = shiftedRange(*range, edit)) ref.set_value(replayRangeText(*next).c_str());
      else formula.remove_attribute(ref);
    }
  }
}

}  // namespace worksheetreplay

namespace {

using namespace worksheetreplay;

void replaySheetData(pugi::xml_node worksheet, const StructureEdit& edit) {
  pugi::xml_node sheetData = firstChildElement(worksheet, "sheetData");
  if (!sheetData) return;
  // Starting from zero makes a first row that has neither a number nor an addressed cell row 1.
  long long previousRow = 0;
  replaySheetDataRows(sheetData, edit, previousRow);
}

// Moves the column runs, whose min and max count from one. A row edit leaves them as they are.
void replayColumns(pugi::xml_node worksheet, const StructureEdit& edit) {
  if (edit.rows) return;
  pugi::xml_node cols = firstChildElement(worksheet, "cols");
  if (!cols) return;
  for (pugi::xml_node col : childElements(cols, "col")) {
    const std::optional<long long> min = replayInteger(col.attribute("min"));
    const std::optional<long long> max = replayInteger(col.attribute("max"));
    // A run that is missing a bound, is reversed or lies outside the sheet stops the write with an
    // error, since there is no telling which columns its settings belong to.
    if (!min || !max || *min < 1 || *max < *min || *max > kMaxColumns) throw PackageWriteError(kInvalidSourceColumnRange);
    // An insertion strictly inside a run splits it, so the new columns do not take on its
    // settings. With a run 2 to 5 and two columns inserted at index 3, the first part keeps 2 to 3
    // and the copy becomes 6 to 7. An insertion at the run's first column fails this test and
    // moves the run whole.
    if (!edit.deleting && *min <= edit.at && edit.at < *max) {
      // The copy is not in the list being looped over, so it is not shifted a second time. It must
      // be made before the original's max is cut.
      pugi::xml_node copy = cols.insert_copy_after(col, col);
      setReplayAttribute(copy, "min", std::to_string(edit.at + edit.count + 1));
      setReplayAttribute(copy, "max", std::to_string(std::min<long long>(*max + edit.count, kMaxColumns)));
      setReplayAttribute(col, "max", std::to_string(edit.at));
      // When the insertion pushes the second part wholly past the last column, only the first part
      // remains.
      if (edit.at + edit.count + 1 > kMaxColumns) cols.remove_child(copy);
      continue;
    }
    // A run pushed past the last column is cut there, and goes when none of it is left.
    const std::optional<MergeRange> moved =
        shiftedRange(MergeRange{{0, *min - 1}, {0, *max - 1}}, edit, false);
    if (!moved || moved->start.col >= kMaxColumns) {
      cols.remove_child(col);
      continue;
    }
    setReplayAttribute(col, "min", std::to_string(moved->start.col + 1));
    setReplayAttribute(col, "max", std::to_string(std::min<long long>(moved->end.col + 1, kMaxColumns)));
  }
  // The format wants at least one col inside cols, so the container goes with its last run.
  if (childElements(cols, "col").empty()) worksheet.remove_child(cols);
}

// Each element's reference attribute through the range rule; vanished or unreadable ones go.
// Moves each element's range; an element whose range vanishes goes, and so does one left with
// a single cell when `dropSingleCells`.
std::size_t replayRangeElements(pugi::xml_node parent, std::string_view name, const char* attribute,
                                const StructureEdit& edit, bool dropSingleCells = false) {
  // The number of elements kept goes back to the caller, which uses it to remove an emptied
  // container or to write its count attribute.
  std::size_t kept = 0;
  for (pugi::xml_node element : childElements(parent, name)) {
    const std::optional<MergeRange> range = readReplayRange(element.attribute(attribute).value());
    const std::optional<MergeRange> moved = range ? shiftedRange(*range, edit) : std::nullopt;
    // Merges ask for single cells to be dropped, since a merge of one cell joins nothing: B2:B3
    // with row 3 deleted goes. Hyperlinks do not ask for it, as a link on one cell is ordinary.
    if (!moved || (dropSingleCells && moved->start == moved->end)) {
      parent.remove_child(element);
      continue;
    }
    setReplayAttribute(element, attribute, replayRangeText(*moved));
    ++kept;
  }
  return kept;
}

// Moves the saved sort states of `owner` (a worksheet, its filter, a table) as its filter moves:
// each range, and each of its conditions', moves, stretches with lines inserted inside it,
// shrinks with lines deleted from it, and goes with the lines deleted under it. A state left
// without any of the conditions it had sorts nothing and goes too. A range that does not read
// is refused (the guard lets no edit of such a sheet through).
void replaySortStates(pugi::xml_node owner, const StructureEdit& edit) {
  const auto move = [&](pugi::xml_node element) {
    const std::string_view ref = element.attribute("ref").value();
    const std::optional<Address> cell = parseAddress(ref);
    const std::optional<MergeRange> range = cell ? MergeRange{*cell, *cell} : readReplayRange(ref);
    if (!range) throw PackageWriteError(kSavedSortStateMessage);
    const std::optional<MergeRange> moved = shiftedRange(*range, edit);
    if (!moved) return false;
    // A reference written as one cell stays in that form while it still covers one cell; otherwise
    // both corners are written.
    setReplayAttribute(element, "ref", cell && moved->start == moved->end ? cellKey(moved->start) : replayRangeText(*moved));
    return true;
  };
  for (pugi::xml_node state : childElements(owner, "sortState")) {
    if (!move(state)) {
      owner.remove_child(state);
      continue;
    }
    // The conditions are listed before any is removed, so that a state which had none from the
    // start can be told from one that lost them all; only the latter is removed.
    const std::vector<pugi::xml_node> conditions = childElements(state, "sortCondition");
    for (pugi::xml_node condition : conditions)
      if (!move(condition)) state.remove_child(condition);
    if (!conditions.empty() && childElements(state, "sortCondition").empty()) owner.remove_child(state);
  }
}

// Moves the filter of a worksheet or of a table. When its range vanishes the whole element goes,
// along with the column criteria and sort states inside it.
void replayFilter(pugi::xml_node owner, const StructureEdit& edit) {
  pugi::xml_node filter = firstChildElement(owner, "autoFilter");
  if (!filter) return;
  const std::optional<MergeRange> range = readReplayRange(filter.attribute("ref").value());
  const std::optional<MergeRange> moved = range ? shiftedRange(*range, edit) : std::nullopt;
  if (!moved) {
    owner.remove_child(filter);
    return;
  }
  setReplayAttribute(filter, "ref", replayRangeText(*moved));
  if (!edit.rows) {
    for (pugi::xml_node column : childElements(filter, "filterColumn")) {
      const std::optional<long long> id = replayInteger(column.attribute("colId"));
      // colId counts from the filter's first column, so it is turned into a sheet column with the
      // old start and back with the new one. In B1:E9, colId 2 is column D; deleting column C
      // moves D to index 2, and less the start at 1 the new colId is 1. Criteria of a deleted
      // column go.
      const std::optional<std::int64_t> next = id ? shiftedIndex(range->start.col + *id, edit) : std::nullopt;
      if (!next) {
        filter.remove_child(column);
        continue;
      }
      setReplayAttribute(column, "colId", std::to_string(*next - moved->start.col));
    }
  }
  replaySortStates(filter, edit);
}

// Moves the page breaks that lie along the edited direction; the other kind is not affected.
void replayBreaks(pugi::xml_node worksheet, const StructureEdit& edit) {
  pugi::xml_node breaks = firstChildElement(worksheet, edit.rows ? "rowBreaks" : "colBreaks");
  if (!breaks) return;
  std::size_t count = 0;
  std::size_t manual = 0;
  for (pugi::xml_node brk : childElements(breaks, "brk")) {
    const std::optional<long long> id = replayInteger(brk.attribute("id"));
    // A break's id is used as a zero-based index as it stands, without the step of one that row
    // numbers need.
    const std::optional<std::int64_t> next = id ? shiftedIndex(*id, edit) : std::nullopt;
    if (!next) {
      breaks.remove_child(brk);
      continue;
    }
    setReplayAttribute(brk, "id", std::to_string(*next));
    ++count;
    const std::string_view man = brk.attribute("man").value();
    if (man == "1" || man == "true") ++manual;
  }
  // Both totals are counted afresh, as the ones in the source no longer hold once a break has been
  // removed.
  setReplayAttribute(breaks, "count", std::to_string(count));
  setReplayAttribute(breaks, "manualBreakCount", std::to_string(manual));
}

// Frozen rows (columns) after the edit, by the model's rule for its frozen count.
long long shiftedFrozenCount(long long frozen, const StructureEdit& edit) {
  // Take three frozen rows, so the last has index 2. Inserting two at index 1 gives 5, while
  // inserting at index 3, just below them, leaves 3. Deleting one at index 1 gives 2, and deleting
  // five from index 1 takes the last frozen row too and leaves the 1 before the deletion.
  const long long last = frozen - 1;
  if (last < edit.at) return frozen;
  if (!edit.deleting) return last + edit.count + 1;
  if (last >= edit.at + edit.count) return last - edit.count + 1;
  return edit.at;
}

// Moves the scroll positions and frozen panes of each view. A readable top left cell gets a new
// address in every case, unlike cell references elsewhere, which can vanish with their cells.
void replayViews(pugi::xml_node worksheet, const StructureEdit& edit) {
  const pugi::xml_node views = firstChildElement(worksheet, "sheetViews");
  if (!views) return;
  for (pugi::xml_node view : childElements(views, "sheetView")) {
    if (const std::optional<Address> topLeft = parseAddress(view.attribute("topLeftCell").value()))
      setReplayAttribute(view, "topLeftCell", cellKey(clampedAddress(*topLeft, edit)));
    for (pugi::xml_node pane : childElements(view, "pane")) {
      const std::string_view state = pane.attribute("state").value();
      const char* split = edit.rows ? "ySplit" : "xSplit";
      const bool frozen = state == "frozen" || state == "frozenSplit";
      // Only a frozen pane gives its split as a number of rows or columns. In a pane that is
      // merely split it is a distance on screen, which an edit of cells does not change.
      if (frozen) {
        if (const std::optional<long long> count = replayInteger(pane.attribute(split))) {
          const long long next = std::max<long long>(shiftedFrozenCount(*count, edit), 0);
          // With no frozen line left in this direction the attribute goes, which the format reads
          // as no split there.
          if (next == 0) pane.remove_attribute(split);
          else setReplayAttribute(pane, split, std::to_string(next));
        }
      }
      if (const std::optional<Address> topLeft = parseAddress(pane.attribute("topLeftCell").value()))
        setReplayAttribute(pane, "topLeftCell", cellKey(clampedAddress(*topLeft, edit)));
    }
    for (pugi::xml_node selection : childElements(view, "selection")) {
      // The selection is cleared rather than moved; without these attributes the format takes A1.
      // The element itself stays, since it may name the pane it belongs to.
      selection.remove_attribute("activeCell");
      selection.remove_attribute("sqref");
    }
  }
}

// Moves the features that hold lists of ranges, and hyperlinks. It returns the positions of the
// conditional format groups it removed, counted as they stood before this edit.
std::vector<std::size_t> replayReferenceLists(pugi::xml_node worksheet, const StructureEdit& edit) {
  std::vector<std::size_t> removedGroups;
  const std::vector<pugi::xml_node> groups = childElements(worksheet, "conditionalFormatting");
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const std::string moved = shiftedReferenceList(groups[g].attribute("sqref").value(), edit);
    if (moved.empty()) {
      worksheet.remove_child(groups[g]);
      // Positions are added in rising order, which the binary searches in
      // replayConditionalGroupPositions depend on.
      removedGroups.push_back(g);
    } else {
      setReplayAttribute(groups[g], "sqref", moved);
    }
  }
  if (pugi::xml_node validations = firstChildElement(worksheet, "dataValidations")) {
    std::size_t kept = 0;
    for (pugi::xml_node rule : childElements(validations, "dataValidation")) {
      const std::string moved = shiftedReferenceList(rule.attribute("sqref").value(), edit);
      if (moved.empty()) {
        validations.remove_child(rule);
        continue;
      }
      setReplayAttribute(rule, "sqref", moved);
      ++kept;
    }
    if (kept == 0) worksheet.remove_child(validations);
    else setReplayAttribute(validations, "count", std::to_string(kept));
  }
  // Errors the sheet's program is told not to flag, by range: a range cut by a deletion shrinks,
  // one deleted whole goes, and the element goes when none is left.
  if (pugi::xml_node ignored = firstChildElement(worksheet, "ignoredErrors")) {
    for (pugi::xml_node error : childElements(ignored, "ignoredError")) {
      const std::string moved = shiftedReferenceList(error.attribute("sqref").value(), edit);
      if (moved.empty()) ignored.remove_child(error);
      else setReplayAttribute(error, "sqref", moved);
    }
    if (childElements(ignored, "ignoredError").empty()) worksheet.remove_child(ignored);
  }
  if (pugi::xml_node links = firstChildElement(worksheet, "hyperlinks")) {
    if (replayRangeElements(links, "hyperlink", "ref", edit) == 0) worksheet.remove_child(links);
  }
  // The conditional formats a later file format keeps in an extension (data bars with their
  // extra settings, icon sets of its own) name their cells in an sqref element; the structure
  // guard lets only those through whose formulas read no cell, so their places are all that
  // moves. A group left without cells goes, and an extension left without groups.
  if (pugi::xml_node list = firstChildElement(worksheet, "extLst")) {
    for (pugi::xml_node ext : childElements(list, "ext")) {
      bool emptied = false;
      for (pugi::xml_node container : childElements(ext, "conditionalFormattings")) {
        for (pugi::xml_node group : childElements(container, "conditionalFormatting")) {
          pugi::xml_node sqref = firstChildElement(group, "sqref");
          // A group that names no cells in this form is left as it is, and still counts as a group
          // when its container is checked for being empty.
          if (!sqref) continue;
          const std::string moved = shiftedReferenceList(sqref.text().get(), edit);
          if (moved.empty()) container.remove_child(group);
          else sqref.text().set(moved.c_str());
        }
        if (childElements(container, "conditionalFormatting").empty()) emptied = true;
      }
      if (emptied) list.remove_child(ext);
    }
    if (childElements(list, "ext").empty()) worksheet.remove_child(list);
  }
  return removedGroups;
}

// The rules name their group by its position in the part: once groups before it are removed,
// the position moves down with them; a rule whose own group went keeps no position.
void replayConditionalGroupPositions(Sheet& sheet, const std::vector<std::size_t>& removedGroups) {
  if (removedGroups.empty() || !sheet.conditionalFormats) return;
  for (ConditionalStyleRule& rule : sheet.conditionalFormats.edit()) {
    // A rule without a position, or with a negative one, does not point at a group in the part and
    // is left alone.
    if (!rule.sourceGroup || *rule.sourceGroup < 0) continue;
    const std::size_t group = static_cast<std::size_t>(*rule.sourceGroup);
    if (std::binary_search(removedGroups.begin(), removedGroups.end(), group)) {
      rule.sourceGroup.reset();
      rule.sourceIndex.reset();
      continue;
    }
    // The position drops by the number of removed groups before it: with groups 1 and 3 removed, a
    // rule in group 4 moves to 2 and one in group 0 stays.
    const auto before = std::lower_bound(removedGroups.begin(), removedGroups.end(), group) - removedGroups.begin();
    *rule.sourceGroup -= static_cast<std::int64_t>(before);
  }
}

void replayDimension(pugi::xml_node worksheet, const StructureEdit& edit) {
  pugi::xml_node dimension = firstChildElement(worksheet, "dimension");
  if (!dimension) return;
  const std::optional<MergeRange> range = readReplayRange(dimension.attribute("ref").value());
  // A dimension that does not read as a range is left as written.
  if (!range) return;
  const std::optional<MergeRange> moved = shiftedRange(*range, edit);
  if (!moved) {
    // When all the used cells were deleted the sheet is empty, and A1 is the usual dimension of an
    // empty sheet.
    setReplayAttribute(dimension, "ref", "A1");
    return;
  }
  const bool single = moved->start == moved->end;
  setReplayAttribute(dimension, "ref", single ? cellKey(moved->start) : replayRangeText(*moved));
}

// Lowers ASCII letters only, so other letters in a column name are compared exactly as written.
std::string lowerReplayText(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

// Applies one edit to all the worksheet features that move in the tree. The positions returned
// must be passed on to the baseline's rules before the next edit, because that edit's positions
// count from the tree as this one leaves it.
std::vector<std::size_t> applyStructureEditToWorksheet(pugi::xml_node worksheet, const StructureEdit& edit) {
  replaySheetData(worksheet, edit);
  replayColumns(worksheet, edit);
  if (pugi::xml_node merges = firstChildElement(worksheet, "mergeCells")) {
    const std::size_t kept = replayRangeElements(merges, "mergeCell", "ref", edit, true);
    if (kept == 0) worksheet.remove_child(merges);
    else setReplayAttribute(merges, "count", std::to_string(kept));
  }
  if (pugi::xml_node watches = firstChildElement(worksheet, "cellWatches")) {
    for (pugi::xml_node watch : childElements(watches, "cellWatch")) {
      const std::optional<Address> address = parseAddress(watch.attribute("r").value());
      const std::optional<Address> moved = address ? shiftedAddress(*address, edit) : std::nullopt;
      // A watch goes with its deleted cell, or when its cell is pushed off the sheet.
      if (!moved || moved->row >= kMaxRows || moved->col >= kMaxColumns) {
        watches.remove_child(watch);
        continue;
      }
      setReplayAttribute(watch, "r", cellKey(*moved));
    }
    if (childElements(watches, "cellWatch").empty()) worksheet.remove_child(watches);
  }
  replayFilter(worksheet, edit);
  replaySortStates(worksheet, edit);
  replayBreaks(worksheet, edit);
  replayViews(worksheet, edit);
  replayDimension(worksheet, edit);
  return replayReferenceLists(worksheet, edit);
}

// Moves one table. False means that its whole range was deleted and the table has to go; a table
// whose range cannot be read is left untouched and counts as kept.
bool applyStructureEditToTable(pugi::xml_node table, const StructureEdit& edit) {
  const std::optional<MergeRange> range = readReplayRange(table.attribute("ref").value());
  if (!range) return true;
  const std::optional<MergeRange> moved = shiftedRange(*range, edit);
  if (!moved) return false;
  if (!edit.rows) {
    pugi::xml_node columns = firstChildElement(table, "tableColumns");
    const std::int64_t first = range->start.col;
    const std::int64_t last = range->end.col;
    if (columns && edit.deleting) {
      const std::vector<pugi::xml_node> elements = childElements(columns, "tableColumn");
      for (std::size_t i = 0; i < elements.size(); ++i) {
        // Column elements carry no sheet position: the one at place i describes the sheet column i
        // after the table's first. The list is taken before any removal, so the places hold
        // throughout the loop.
        const std::int64_t column = first + static_cast<std::int64_t>(i);
        if (column >= edit.at && column < edit.at + edit.count) columns.remove_child(elements[i]);
      }
    } else if (columns && first < edit.at && edit.at <= last) {
      const std::vector<pugi::xml_node> elements = childElements(columns, "tableColumn");
      std::set<std::string> taken;
      long long nextID = 0;
      for (const pugi::xml_node& element : elements) {
        taken.insert(lowerReplayText(element.attribute("name").value()));
        // New ids go on from the highest in use, because a table's column ids must be unique.
        nextID = std::max(nextID, replayInteger(element.attribute("id")).value_or(0));
      }
      const std::size_t position = static_cast<std::size_t>(edit.at - first);
      pugi::xml_node after = position > 0 && position - 1 < elements.size() ? elements[position - 1] : pugi::xml_node();
      // The name is taken from an existing element so that new ones carry the same namespace
      // prefix.
      const std::string qualified = elements.empty() ? std::string("tableColumn") : std::string(elements[0].name());
      for (std::int64_t k = 0; k < edit.count; ++k) {
        std::string name;
        for (long long j = 1;; ++j) {
          // Table column names must differ regardless of case, so lowered names are compared.
          // Inserting also reserves the name for the next round: beside column1 and Total, two new
          // columns become Column2 and Column3.
          if (taken.insert("column" + std::to_string(j)).second) {
            name = "Column" + std::to_string(j);
            break;
          }
        }
        pugi::xml_node added = after ? columns.insert_child_after(qualified.c_str(), after)
                                     : columns.prepend_child(qualified.c_str());
        setReplayAttribute(added, "id", std::to_string(++nextID));
        setReplayAttribute(added, "name", name);
        // The next new column goes after this one, which keeps their names in rising order from
        // left to right.
        after = added;
      }
    }
    if (columns) setReplayAttribute(columns, "count", std::to_string(childElements(columns, "tableColumn").size()));
  }
  setReplayAttribute(table, "ref", replayRangeText(*moved));
  replayFilter(table, edit);
  replaySortStates(table, edit);
  return true;
}

// Brings the worksheet part, its tables and the baseline to the state after the sheet's edits. The
// baseline is changed in place. Passing wholeTree as true skips streaming and always builds the
// full tree.
void replaySheetStructureEdits(const Sheet& sheet, const std::string& partPath, Sheet& baseline,
                               const std::filesystem::path& folder, bool wholeTree) {
  if (!sheet.structureEdits || sheet.structureEdits->empty()) return;
  std::optional<StreamedReplayRows> streamed;
  XmlDocument document;
  {
    const std::string part = loadPackagePartBytes(partPath, folder);
    if (!wholeTree) streamed = streamReplayRows(part, *sheet.structureEdits);
    // The tree worked on is now the small one, whose sheetData is empty, so the row step of each
    // edit finds nothing to do; streamReplayRows was given the same edits for the rows. The shell
    // is moved out here and has to be put back before writing.
    if (streamed) document = std::move(streamed->shell);
    else document = orThrow(makeXMLDocument(reinterpret_cast<const std::uint8_t*>(part.data()), part.size()));
  }
  const pugi::xml_node worksheet = document.root();
  if (!worksheet) return;
  // Done before the edits, while the format groups still stand where the part had them and the
  // baseline still holds the formulas as read.
  writeConditionalFormulas(worksheet, sheet, baseline);
  std::vector<ReplayTablePart> tables = loadTableParts(worksheet, partPath, folder);
  // Scenario and sparkline elements are not moved in the tree: their writers write them from
  // the model, so the baseline keeps what the part holds for them.
  const SharedOptional<WorksheetScenarios> scenariosAsRead = baseline.scenarios;
  const auto sparklinesAsRead = baseline.sparklines;
  // Nor are the drawing's anchors: the drawing writer compares the model's anchors with those
  // its part holds, so a chart or picture the edit moved has its anchor written anew.
  const auto chartsAsRead = baseline.charts;
  const auto imagesAsRead = baseline.images;
  // The drawing objects the model does not hold move in their parts, as the edits move cells.
  moveKeptDrawingAnchors(worksheet, partPath, baseline, *sheet.structureEdits, folder);
  moveWorksheetObjectAnchors(worksheet, *sheet.structureEdits);
  // A legacy drawing of embedded objects and controls alone (the edit was let through only
  // then, with no note on the sheet): their shapes' anchors move in it.
  if (baseline.unmodeledNotes == true && (!baseline.notes || baseline.notes->empty()) &&
      (!sheet.notes || sheet.notes->empty()))
    moveLegacyObjectAnchors(worksheet, partPath, *sheet.structureEdits, folder);
  for (const StructureEdit& edit : *sheet.structureEdits) {
    const std::vector<std::size_t> removedGroups = applyStructureEditToWorksheet(worksheet, edit);
    for (ReplayTablePart& table : tables)
      if (!table.removed && !applyStructureEditToTable(table.document.root(), edit)) table.removed = true;
    // The baseline is replaced whole here, so the group positions can only be corrected after it.
    baseline = applyStructureEdit(baseline, edit);
    replayConditionalGroupPositions(baseline, removedGroups);
  }
  // Decided after the last edit, when the formulas, their addresses and the baseline all describe
  // the finished layout.
  if (streamed) applyStreamedSharedChanges(*streamed, separatedSharedFormulas(streamed->shared, sheet, baseline));
  else separateMovedSharedMembers(worksheet, sheet, baseline);
  // The edits moved these in the baseline as well, so the copies taken before the loop are put
  // back.
  baseline.scenarios = scenariosAsRead;
  baseline.sparklines = sparklinesAsRead;
  baseline.charts = chartsAsRead;
  baseline.images = imagesAsRead;
  for (ReplayTablePart& table : tables) {
    if (table.removed) continue;
    // Table formulas are compared with the baseline after the edits, unlike those of the
    // conditional formats.
    writeTableFormulas(table, sheet, baseline);
    writePartDocument(table.document, table.path, folder);
  }
  // This works on the worksheet tree too, so it has to come before the worksheet is written.
  dropRemovedTables(worksheet, partPath, tables, folder);
  if (streamed) {
    // Puts the edited tree back as the shell, which writeStreamedReplay needs to set the rows
    // into.
    streamed->shell = std::move(document);
    writeStreamedReplay(*streamed, partPath, folder);
  } else {
    writePartDocument(document, partPath, folder);
  }
}

}  // namespace tarnell
