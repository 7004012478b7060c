/*
 * Lists, checks, adds, changes and deletes defined names on workbook values. The input workbook is
 * never modified: a successful change returns a full copy with a new name list and
 * calculationChanged set. A new name goes from newDefinedNameDraft to validateNameEdit, while an
 * edit passes a listed entry with its id kept and its formula replaced. That id alone decides
 * whether validateNameEdit replaces an entry or appends one.
 */
#include "names/DefinedNameEdit.h"

#include <algorithm>

#include "base/AsciiText.h"
#include "calculation/FormulaReferences.h"
#include "model/Orderings.h"
#include "model/PivotChecks.h"
#include "model/UnicodeText.h"
#include "model/Uuid.h"

namespace tarnell {
namespace {

bool definedNameStartsWithAsciiFolded(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii::equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

const Sheet* definedNameSheetByID(const Workbook& book, const std::string& id) {
  for (const Sheet& sheet : book.sheets)
    if (sheet.id == id) return &sheet;
  return nullptr;
}

std::string trimmedDefinedNameText(std::string_view text) {
  const char* space = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return std::string();
  const std::size_t last = text.find_last_not_of(space);
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

bool isReservedOrHiddenName(const DefinedName& name) {
  return definedNameStartsWithAsciiFolded(name.name, "_xlnm.") || definedNameStartsWithAsciiFolded(name.name, "_xlpm.") ||
         name.hidden.value_or(false);
}

std::vector<DefinedName> listedDefinedNames(const Workbook& book) {
  std::vector<DefinedName> entries;
  if (book.names)
    for (const DefinedName& name : *book.names)
      if (!isReservedOrHiddenName(name)) entries.push_back(name);
  // Each sort key is built once and paired with its entry's index, so the comparison does not
  // rebuild keys. Comparing only the key and sorting stably leaves ties in workbook order.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) keys.emplace_back(localizedStandardKey(entries[i].name), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<DefinedName> sorted;
  sorted.reserve(entries.size());
  for (const auto& key : keys) sorted.push_back(std::move(entries[key.second]));
  return sorted;
}

std::string definedNameScopeTitle(const DefinedName& name, const Workbook& book) {
  if (name.sheetID)
    if (const Sheet* sheet = definedNameSheetByID(book, *name.sheetID)) return sheet->name;
  return kNamesWorkbookScope;
}

// An empty inner optional means workbook scope, while an empty outer one means no sheet matched;
// callers must test the outer one first. Sheet names are compared exactly, including case.
std::optional<std::optional<std::string>> definedNameScopeFromTitle(std::string_view title, const Workbook& book) {
  const std::string trimmed = trimmedDefinedNameText(title);
  if (trimmed.empty() || trimmed == kNamesWorkbookScope) return std::optional<std::string>();
  for (const Sheet& sheet : book.sheets)
    if (sheet.name == trimmed) return std::optional<std::string>(sheet.id);
  return std::nullopt;
}

// The order of the checks decides which sentence the user sees: validity, duplicate, reserved or
// hidden, changed name or scope, then the size limit.
std::variant<Workbook, FileError> validateNameEdit(const DefinedName& draft, const Workbook& book) {
  const std::optional<ResolvedSheetRange> resolved = resolveSheetRange(trimmedDefinedNameText(draft.formula), book);
  if (!isValidDefinedNameText(draft.name) || (draft.sheetID && !definedNameSheetByID(book, *draft.sheetID)) || !resolved)
    return FileError(kNamesInvalidSentence);
  const std::vector<DefinedName> empty;
  // Both branches are const lvalues, so the reference binds without copying the list; the empty
  // vector must outlive it.
  const std::vector<DefinedName>& names = book.names ? *book.names : empty;
  const std::string folded = unicode::foldCase(draft.name);
  // The draft's own id is skipped so that an edit does not clash with itself. "Sales" and "SALES"
  // clash within one scope, but the same name may exist once for the workbook and once for each
  // sheet.
  for (const DefinedName& other : names)
    if (other.id != draft.id && other.sheetID == draft.sheetID && unicode::foldCase(other.name) == folded)
      return FileError(kNamesDuplicateSentence);
  const auto existing =
      std::find_if(names.begin(), names.end(), [&](const DefinedName& name) { return name.id == draft.id; });
  if (existing != names.end()) {
    // The stored entry is tested rather than the draft, so clearing the hidden flag in a draft
    // does not unlock a hidden name.
    if (isReservedOrHiddenName(*existing)) return FileError(kNamesReservedSentence);
    // This comparison is exact, so even changing "Sales" to "SALES" is refused.
    if (existing->name != draft.name || existing->sheetID != draft.sheetID) return FileError(kNamesKeepNameSentence);
  }
  DefinedName stored = draft;
  const Sheet* target = definedNameSheetByID(book, resolved->sheetID);
  // The reference is rebuilt from the resolved bounds, so the text as typed is not what gets
  // stored.
  stored.formula = absoluteReferenceText(target ? target->name : std::string(), resolved->first.row,
                                         resolved->first.col, resolved->last.row, resolved->last.col);
  // Only additions are limited: with 9,999 names one more fits, with 10,000 it is refused, and
  // existing names can still be edited.
  if (existing == names.end() && names.size() >= kMaximumDefinedNames) return FileError(kNamesLimitSentence);
  std::vector<DefinedName> updated = names;
  if (existing == names.end())
    updated.push_back(std::move(stored));
  else
    updated[static_cast<std::size_t>(existing - names.begin())] = std::move(stored);
  Workbook result = book;
  result.names = std::move(updated);
  result.calculationChanged = true;
  return result;
}

DefinedName newDefinedNameDraft(std::string name, std::string reference, std::optional<std::string> sheetID) {
  DefinedName draft;
  draft.id = newUUIDText();
  // Trimmed here because validateNameEdit trims the reference but takes the name as given.
  draft.name = trimmedDefinedNameText(name);
  draft.formula = trimmedDefinedNameText(reference);
  draft.sheetID = std::move(sheetID);
  return draft;
}

// Returns a copy of the first match, which the caller can change and pass to validateNameEdit. An
// empty sheetID matches only workbook-scope names.
std::optional<DefinedName> findListedDefinedName(const Workbook& book, std::string_view name,
                                                 const std::optional<std::string>& sheetID) {
  if (!book.names) return std::nullopt;
  const std::string folded = unicode::foldCase(trimmedDefinedNameText(name));
  for (const DefinedName& entry : *book.names)
    if (!isReservedOrHiddenName(entry) && entry.sheetID == sheetID && unicode::foldCase(entry.name) == folded) return entry;
  return std::nullopt;
}

std::optional<Workbook> deleteDefinedName(const Workbook& book, std::string_view id) {
  if (!book.names) return std::nullopt;
  std::vector<DefinedName> kept;
  bool removed = false;
  for (const DefinedName& name : *book.names) {
    if (name.id == id && !isReservedOrHiddenName(name)) {
      removed = true;
      continue;
    }
    kept.push_back(name);
  }
  if (!removed) return std::nullopt;
  Workbook result = book;
  // Deleting the last name leaves an empty list rather than an absent one.
  result.names = std::move(kept);
  result.calculationChanged = true;
  return result;
}

}  // namespace tarnell
