/*
 * Builds edited copies of a workbook for notes and hyperlinks, and turns a reference text into a
 * sheet and its ranges. Both edits take the same path: refuse an older model, copy the workbook,
 * rebuild the sheet's list without the entries at the cell, append the new one, check the size,
 * then let checkProtection compare the workbook before and after. An error returns before the copy
 * reaches the caller. Resolving a reference only reads the workbook.
 */
#include "notes/NoteEdits.h"

#include <algorithm>

#include <unicode/unistr.h>

#include "calculation/FormulaReferences.h"
#include "editing/FormulaReferenceText.h"
#include "editing/GoToReference.h"
#include "protection/ProtectionGate.h"

namespace tarnell {

namespace {

namespace nm = note_messages;

// The pointer leads into the given workbook, so callers pass their copy and write through it; null
// when no sheet has the id.
Sheet* noteEditSheet(Workbook& book, const std::string& sheetID) {
  for (Sheet& sheet : book.sheets)
    if (sheet.id == sheetID) return &sheet;
  return nullptr;
}

// A source passes only with schemaRevision exactly 1: a source without a revision differs from 1
// too and counts as older. A workbook with no source is not older.
bool noteEditOlderModel(const Workbook& book) {
  return book.source && book.source->schemaRevision != std::optional<std::int64_t>(1);
}

// Corners are inclusive, so ranges that share one row and one column are not apart: in the same
// column, rows 0-2 and 2-4 overlap, rows 0-2 and 3-4 do not.
bool noteEditApart(const MergeRange& a, const MergeRange& b) {
  return a.start.row > b.end.row || a.start.col > b.end.col || b.start.row > a.end.row || b.start.col > a.end.col;
}

// Unicode case folding rather than lowercasing ASCII, so that names such as "Straße" and "STRASSE"
// both become "strasse" and match.
std::string noteEditFold(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.foldCase();
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace

Outcome<Workbook> validateNoteEdit(const Workbook& book, const std::string& sheetID, std::int64_t row,
                                   std::int64_t col, const std::optional<CellNote>& note) {
  if (noteEditOlderModel(book)) return FileError::invalid(nm::kOlderModel);
  Workbook next = book;
  Sheet* sheet = noteEditSheet(next, sheetID);
  // An unknown sheet id gets the same sentence as a read-only sheet.
  if (!sheet || sheet->readOnlyReason || sheet->unmodeledNotes == true) return FileError::invalid(nm::kNotesKept);
  const std::string key = cellKey(row, col);
  std::vector<CellNote> notes;
  if (sheet->notes) {
    notes.reserve(sheet->notes->size() + 1);
    // Dropping the cell's present note first makes removing and replacing one path, and keeps a
    // cell from ending up with two notes.
    for (const CellNote& kept : *sheet->notes)
      if (kept.address != key) notes.push_back(kept);
  }
  if (note) {
    // Both limits are inclusive: a length of 32,767 passes and 32,768 is refused.
    if (utf16Length(note->text) > 32'767 || utf16Length(note->author) > 255) return FileError::invalid(nm::kNoteLength);
    CellNote stored = *note;
    stored.address = key;
    notes.push_back(std::move(stored));
  }
  // Counted after the old note was dropped, so a full list of 100,000 still lets a note be
  // replaced, while a note on another cell makes 100,001 and is refused.
  if (notes.size() > 100'000) return FileError::invalid(nm::kTooManyNotes);
  // No notes is stored as an absent field, not as an empty list.
  if (notes.empty()) sheet->notes.reset();
  else sheet->notes = std::move(notes);
  // Must come after the list is stored, because it judges the difference between the two
  // workbooks.
  if (const std::optional<std::string> refusal = checkProtection(book, next, false)) return FileError::invalid(*refusal);
  return next;
}

Outcome<Workbook> validateHyperlinkEdit(const Workbook& book, const std::string& sheetID, std::int64_t row,
                                        std::int64_t col, const std::optional<HyperlinkFields>& link) {
  if (noteEditOlderModel(book)) return FileError::invalid(nm::kOlderModel);
  Workbook next = book;
  Sheet* sheet = noteEditSheet(next, sheetID);
  if (!sheet || sheet->readOnlyReason || sheet->unmodeledHyperlinks == true) return FileError::invalid(nm::kLinksKept);
  std::vector<CellHyperlink> links;
  std::vector<MergeRange> ranges;
  if (sheet->hyperlinks) {
    links.reserve(sheet->hyperlinks->size() + 1);
    for (const CellHyperlink& kept : *sheet->hyperlinks) {
      // A link whose range cannot be read is kept as it is: it is neither removed nor tested for
      // overlap.
      const std::optional<MergeRange> range = hyperlinkRange(kept);
      // The whole link goes, not just this cell: editing B2 under a link on A1:C3 drops it from
      // all nine cells.
      if (range && range->contains(row, col)) continue;
      links.push_back(kept);
      if (range) ranges.push_back(*range);
    }
  }
  if (link) {
    // An address or a location is enough, but an empty text counts as absent.
    const bool destination = (link->target && !link->target->empty()) || (link->location && !link->location->empty());
    if (!destination) return FileError::invalid(nm::kLinkFields);
    // Address and location are measured in bytes of the stored string, so accented letters use up
    // the limit faster than plain ones.
    if (link->target.value_or("").size() > 16'384 || link->location.value_or("").size() > 16'384 ||
        utf16Length(link->tooltip.value_or("")) > 255)
      return FileError::invalid(nm::kLinkFields);
    // Only the links that stay are compared, so a link may be saved again over its own former
    // range.
    for (const MergeRange& range : ranges)
      if (!noteEditApart(link->range, range)) return FileError::invalid(nm::kLinkOverlap);
    links.push_back(hyperlinkRecord(*link));
  }
  if (links.size() > 100'000) return FileError::invalid(nm::kTooManyLinks);
  if (links.empty()) sheet->hyperlinks.reset();
  else sheet->hyperlinks = std::move(links);
  if (const std::optional<std::string> refusal = checkProtection(book, next, false)) return FileError::invalid(*refusal);
  return next;
}

Outcome<ReferenceDestination> resolveReferenceDestination(const Workbook& book, const std::string& shownSheetID,
                                                          std::string_view text) {
  // The result is either a refusal or the list of pieces; the pointer below leads into this
  // variant, which lives until the function returns.
  std::variant<std::vector<std::string>, Refusal> split = splitReferenceList(text);
  if (const Refusal* refusal = std::get_if<Refusal>(&split)) return FileError::invalid(refusal->message);
  const std::vector<std::string>* pieces = &std::get<std::vector<std::string>>(split);
  std::vector<std::pair<std::string, MergeRange>> found;
  for (const std::string& piece : *pieces) {
    std::optional<ResolvedSheetRange> resolved;
    if (book.names) {
      const std::string folded = noteEditFold(piece);
      const DefinedName* chosen = nullptr;
      for (const DefinedName& name : *book.names) {
        // A name scoped to the shown sheet beats a workbook-wide one wherever it stands in the
        // list: a wide match is held while the search goes on, and the first scoped match replaces
        // it and ends the loop. Names scoped to other sheets are passed over.
        if (noteEditFold(name.name) != folded) continue;
        if (name.sheetID && *name.sheetID != shownSheetID) continue;
        if (!chosen || (name.sheetID && !chosen->sheetID)) chosen = &name;
        if (chosen->sheetID) break;
      }
      if (chosen) resolved = resolveSheetRange(chosen->formula, book);
    }
    // Also reached when a name matched but its formula gave no range; the piece is then tried as a
    // reference itself.
    if (!resolved) resolved = resolveSheetRange(piece, book);
    if (resolved) {
      found.emplace_back(resolved->sheetID, MergeRange{resolved->first, resolved->last});
      continue;
    }
    // A plain range names no sheet, so it is taken on the shown one.
    if (const std::optional<std::pair<Address, Address>> range = parseRange(piece)) {
      found.emplace_back(shownSheetID, MergeRange{range->first, range->second});
      continue;
    }
    return FileError::invalid("\u201C" + piece + "\u201D is not a supported address or defined range.");
  }
  ReferenceDestination destination;
  destination.sheetID = found.front().first;
  std::int64_t cells = 0;
  for (const auto& [sheet, range] : found) {
    // The corners are inclusive, hence the added ones: rows 0-9 by columns 0-2 give 10 * 3 = 30
    // cells. Cells in overlapping ranges count once for each range.
    cells += (range.end.row - range.start.row + 1) * (range.end.col - range.start.col + 1);
    if (sheet != destination.sheetID || cells > 100'000) return FileError::invalid(nm::kDestinationCells);
    destination.ranges.push_back(range);
  }
  const auto sheet = std::find_if(book.sheets.begin(), book.sheets.end(),
                                  [&](const Sheet& s) { return s.id == destination.sheetID; });
  if (sheet == book.sheets.end() || sheet->hidden == true) return FileError::invalid(nm::kHiddenDestination);
  return destination;
}

}  // namespace tarnell
