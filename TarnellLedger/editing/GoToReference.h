#pragma once
// The address field's "go to": a cell, a range, either with a sheet name in front, or a
// defined name, read into the sheet and selection to show; and navigation to a list of up
// to 32 of them (Go To, the inspection panels, links inside the workbook).
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/CellChanges.h"
#include "model/Address.h"
#include "model/Workbook.h"

namespace tarnell {

struct GoToTarget {
  std::string sheetID;
  Selection selection;  // anchor at the top left, head at the bottom right
  friend bool operator==(const GoToTarget&, const GoToTarget&) = default;
};

// "C25", "b2:d4", "Sheet 2!A1", "'My data'!$A$1:$B$3" or a defined name (the sheet's own
// names before the workbook's). Anything else is refused with a sentence naming the text.
std::variant<GoToTarget, Refusal> resolveGoTo(const Workbook& book, const std::string& currentSheetID,
                                              std::string_view text);

inline constexpr const char* kReferenceListSentence =
    "Use up to 32 comma-separated ranges with balanced sheet-name quotes.";
inline constexpr const char* kNavigationLimitSentence = "Choose up to 100,000 cells on one visible sheet.";
inline constexpr const char* kNavigationHiddenSentence = "Unhide the destination sheet before navigating to it.";

// "A1, 'My, Sheet'!B2": the pieces between commas outside quoted sheet names, each trimmed of
// spaces and tabs. Refused when a quote stays open, a piece is empty or there are more than 32.
std::variant<std::vector<std::string>, Refusal> splitReferenceList(std::string_view text);

// Where navigation goes: one sheet and its areas, the first the main one.
struct NavigationTarget {
  std::string sheetID;
  std::vector<Selection> areas;  // anchor at the top left, head at the bottom right
  friend bool operator==(const NavigationTarget&, const NavigationTarget&) = default;
};
// Every piece of the list resolved as the address field resolves one; all on one sheet that is
// not hidden, at most 100,000 cells together (overlaps counted again).
std::variant<NavigationTarget, Refusal> resolveNavigation(const Workbook& book, const std::string& currentSheetID,
                                                          std::string_view text);

}  // namespace tarnell
