#pragma once
// Every change to a sheet's notes and hyperlinks passes through these checks: each returns the
// changed workbook or one sentence, and never changes the workbook it is given.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/FileError.h"
#include "editing/GoToReference.h"
#include "model/Annotations.h"
#include "model/Workbook.h"

namespace tarnell {

namespace note_messages {
inline constexpr const char* kOlderModel =
    "This recovered snapshot uses an older workbook model. Save a copy and reopen it before changing worksheet "
    "structures, notes or hyperlinks, so their original definitions can be loaded safely.";
inline constexpr const char* kNotesKept = "This worksheet contains note or discussion definitions that must be preserved intact.";
inline constexpr const char* kNoteLength = "Use up to 32,767 characters in a note and 255 in its author name.";
inline constexpr const char* kTooManyNotes = "This worksheet has too many notes to edit safely.";
inline constexpr const char* kLinksKept = "This worksheet\u2019s original hyperlink definitions must remain intact.";
inline constexpr const char* kLinkFields = "Enter a link destination and a tooltip of up to 255 characters.";
inline constexpr const char* kLinkOverlap = "The hyperlink overlaps an existing link.";
inline constexpr const char* kTooManyLinks = "This worksheet has too many hyperlinks to edit safely.";
inline constexpr const char* kReferenceList = kReferenceListSentence;
inline constexpr const char* kDestinationCells = "Choose up to 100,000 cells on one visible sheet.";
inline constexpr const char* kHiddenDestination = "Unhide the destination sheet before navigating to it.";
}  // namespace note_messages

// Sets (note present) or removes (nothing) the note of a cell, 0-based. The note is stored at
// that cell whatever address it carries, and moves to the end of the list.
Outcome<Workbook> validateNoteEdit(const Workbook& book, const std::string& sheetID, std::int64_t row,
                                   std::int64_t col, const std::optional<CellNote>& note);
// Removes every link covering the cell, then adds the given one (with its own range).
Outcome<Workbook> validateHyperlinkEdit(const Workbook& book, const std::string& sheetID, std::int64_t row,
                                        std::int64_t col, const std::optional<HyperlinkFields>& link);

// Where a reference text leads: the sheet and its ranges, in order.
struct ReferenceDestination {
  std::string sheetID;
  std::vector<MergeRange> ranges;
};
// Each piece is a defined name (sheet-scoped first, matched without regard to case), a sheet
// reference or a range on the shown sheet; all on one visible sheet, 100,000 cells at most.
Outcome<ReferenceDestination> resolveReferenceDestination(const Workbook& book, const std::string& shownSheetID,
                                                          std::string_view text);

}  // namespace tarnell
