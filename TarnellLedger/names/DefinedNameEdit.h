#pragma once
// The workbook's user-editable defined names: listing them, defining a new name for a
// single-sheet range with workbook or sheet scope, changing the range of an existing name and
// deleting one. Each is a function on values; the caller commits the returned workbook as one
// undo step. Reserved ("_xlnm.", "_xlpm.") and hidden names are never listed nor changed.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/FileError.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr const char* kNamesInvalidSentence =
    "Use a valid name and a single-sheet range such as 'Sales'!$A$1:$D$20.";
inline constexpr const char* kNamesDuplicateSentence = "This scope already contains that name.";
inline constexpr const char* kNamesReservedSentence =
    "Reserved and hidden Excel names are preserved and cannot be changed here.";
inline constexpr const char* kNamesKeepNameSentence =
    "Keep the existing name and scope when editing its range. Create a separate name to use another name or scope.";
inline constexpr const char* kNamesLimitSentence = "This workbook already has 10,000 names.";
inline constexpr const char* kNamesChangedSentence = "The workbook changed. Reopen Named Ranges.";
inline constexpr const char* kNamesWorkbookScope = "Workbook";
inline constexpr std::size_t kMaximumDefinedNames = 10000;

// A reserved name ("_xlnm.Print_Area", "_XLPM.x") or a hidden one.
bool isReservedOrHiddenName(const DefinedName& name);
// The names the user may edit, sorted by the localized standard comparison (case ignored,
// numbers by value); equal names keep the workbook's order.
std::vector<DefinedName> listedDefinedNames(const Workbook& book);
// The scope's title: the sheet's name, or "Workbook" for workbook scope or a sheet now gone.
std::string definedNameScopeTitle(const DefinedName& name, const Workbook& book);
// The sheet id a scope title chooses: none for "Workbook" (or empty); nothing when no sheet has
// that name (the outer optional is empty).
std::optional<std::optional<std::string>> definedNameScopeFromTitle(std::string_view title, const Workbook& book);

// Validates a new name or an edit of a listed name's range (same id), and gives the workbook
// with it in place (stored reference made absolute with the sheet's own name) and marked for
// recalculation; the first failing rule's sentence otherwise.
std::variant<Workbook, FileError> validateNameEdit(const DefinedName& draft, const Workbook& book);
// A new name's draft: a fresh id, no hidden flag, comment or source.
DefinedName newDefinedNameDraft(std::string name, std::string reference, std::optional<std::string> sheetID);
// The listed name with that name (ignoring case) in that scope.
std::optional<DefinedName> findListedDefinedName(const Workbook& book, std::string_view name,
                                                 const std::optional<std::string>& sheetID);
// The workbook without every name of that id, marked for recalculation; nothing when no name
// has it (or it is reserved or hidden, which stay).
std::optional<Workbook> deleteDefinedName(const Workbook& book, std::string_view id);

}  // namespace tarnell
