/*
 * Judges typed entries against a sheet's validation rules. A rule is first tested for whether it
 * can be evaluated at all. A list rule's source text is then resolved to a quoted literal or a
 * block of cells, whose texts are lowered into a set, while number and length rules go straight to
 * comparing bounds. Both public routes to a verdict end in the same comparison code; the judge
 * differs in going through a one-entry cache of list choices, shared between threads under a
 * mutex.
 */
#include "conditional/ValidationRules.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <regex>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "calculation/FormulaReferences.h"
#include "conditional/ConditionalRefresh.h"
#include "model/ValueText.h"

namespace tarnell {

namespace {

using json = nlohmann::json;

// Lowers ASCII letters only and leaves the bytes of other UTF-8 characters alone, so "ABC" matches
// "abc" but "É" does not match "é". Table, column and defined names, list items and entries all
// pass through here, so both sides of a comparison must use it.
std::string lowerValidationText(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// A sheet range a list reads from.
struct ListSource {
  const Sheet* sheet = nullptr;
  Address first;
  Address last;
};

// A read-only sheet counts as absent, so a list pointing at one cannot be read.
const Sheet* editableSheetWithID(const Workbook& book, const std::string& id) {
  for (const Sheet& sheet : book.sheets)
    if (sheet.id == id && !sheet.readOnlyReason) return &sheet;
  return nullptr;
}

// "Table1[Column]": the column's records (below the headers, above a totals row).
std::optional<ListSource> tableColumnSource(const Workbook& book, std::string_view text) {
  const std::size_t open = text.find('[');
  // The checks run left to right: text.back() is reached only once a '[' has been found, so the
  // text cannot be empty there.
  if (open == std::string_view::npos || open == 0 || text.back() != ']') return std::nullopt;
  const std::string table = lowerValidationText(text.substr(0, open));
  std::string column(text.substr(open + 1, text.size() - open - 2));
  // A column may be bracketed twice: "T[[Net]]" leaves "[Net]" after the outer cut and "Net" after
  // this one. It has to happen before unescaping, while an escaped bracket can still be told from
  // a real one.
  if (column.size() >= 2 && column.front() == '[' && column.back() == ']') column = column.substr(1, column.size() - 2);
  // Inside brackets an apostrophe escapes the next character.
  std::string unescaped;
  for (std::size_t i = 0; i < column.size(); ++i) {
    // Skips the apostrophe and keeps what follows, so "Cost '[net']" becomes "Cost [net]". An
    // apostrophe at the very end has nothing to escape and is kept.
    if (column[i] == '\'' && i + 1 < column.size()) ++i;
    unescaped.push_back(column[i]);
  }
  const std::string wanted = lowerValidationText(unescaped);
  for (const Sheet& sheet : book.sheets) {
    if (sheet.readOnlyReason || !sheet.tables) continue;
    for (const SpreadsheetTable& candidate : *sheet.tables) {
      if (lowerValidationText(candidate.name) != table) continue;
      for (std::size_t i = 0; i < candidate.columns.size(); ++i) {
        if (lowerValidationText(candidate.columns[i].name) != wanted) continue;
        const std::int64_t col = candidate.range.start.col + static_cast<std::int64_t>(i);
        // A table on rows 5 to 10 with one header row and a totals row gives records 6 to 9. A
        // negative header count is treated as none.
        const std::int64_t top = candidate.range.start.row + std::max<std::int64_t>(0, candidate.headerRows);
        const std::int64_t bottom = candidate.range.end.row - (candidate.totals ? 1 : 0);
        // A table without record rows has no list to offer, which is reported as unreadable and
        // not as an empty list.
        if (bottom < top) return std::nullopt;
        return ListSource{&sheet, Address{top, col}, Address{bottom, col}};
      }
      // The first table of that name decides; when it lacks the column, no later table is tried.
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Tries the narrowest syntax first: a plain range, a single cell, a reference naming a sheet, then
// a table column. Plain addresses belong to the rule's own sheet.
std::optional<ListSource> referenceSource(const Workbook& book, const Sheet& sheet, std::string_view text) {
  if (const auto corners = parseRange(text)) {
    if (sheet.readOnlyReason) return std::nullopt;
    return ListSource{&sheet, corners->first, corners->second};
  }
  if (const std::optional<Address> one = parseAddress(text)) {
    if (sheet.readOnlyReason) return std::nullopt;
    return ListSource{&sheet, *one, *one};
  }
  if (const std::optional<ResolvedSheetRange> resolved = resolveSheetRange(text, book)) {
    const Sheet* target = editableSheetWithID(book, resolved->sheetID);
    if (!target) return std::nullopt;
    return ListSource{target, resolved->first, resolved->last};
  }
  return tableColumnSource(book, text);
}

std::optional<ListSource> listSource(const ValidationFields& rule, const Workbook& book, const Sheet& sheet) {
  std::string_view text = rule.first;
  if (!text.empty() && text.front() == '=') text.remove_prefix(1);
  // Direct references win over defined names, so a name is looked up only when the text does not
  // resolve by itself.
  if (std::optional<ListSource> direct = referenceSource(book, sheet, text)) return direct;
  if (!book.names) return std::nullopt;
  const std::string wanted = lowerValidationText(text);
  for (const DefinedName& name : *book.names) {
    // A name scoped to a different sheet is invisible to this rule; one without a sheet applies
    // everywhere.
    if (name.sheetID && *name.sheetID != sheet.id) continue;
    if (lowerValidationText(name.name) != wanted) continue;
    std::string_view formula = name.formula;
    if (!formula.empty() && formula.front() == '=') formula.remove_prefix(1);
    // The formula goes to referenceSource and not back to listSource, so a name that merely points
    // to another name yields nothing and names cannot loop.
    return referenceSource(book, sheet, formula);
  }
  return std::nullopt;
}

// Reads the texts of a source; `calculated` is set when some value came from the snapshot.
std::optional<std::vector<std::string>> readListSource(const ListSource& source, const CalculationSnapshot* snapshot,
                                                       bool& calculated) {
  const std::int64_t rows = source.last.row - source.first.row + 1;
  const std::int64_t cols = source.last.col - source.first.col + 1;
  // Corners in reverse order give a count below 1 and are turned away. A block of 400 by 250 cells
  // is exactly 100,000 and is read; 401 by 250 is not. Testing the rows first keeps a huge row
  // count out of the multiplication.
  if (rows < 1 || cols < 1 || rows > kValidationListCellLimit || rows * cols > kValidationListCellLimit) return std::nullopt;
  std::vector<std::string> items;
  items.reserve(static_cast<std::size_t>(rows * cols));
  for (std::int64_t row = source.first.row; row <= source.last.row; ++row)
    for (std::int64_t col = source.first.col; col <= source.last.col; ++col) {
      const Cell* stored = source.sheet->cells.find(Address{row, col});
      // The flag is only ever raised here, so the caller must start it at false. A formula counts
      // as calculated even without a snapshot, because its result can change while its stored text
      // does not.
      if (snapshot && snapshot->find(CellKey{source.sheet->id, Address{row, col}})) calculated = true;
      else if (stored && !stored->input.empty() && stored->input.front() == '=') calculated = true;
      // Cells that are not stored still contribute an item, so the result holds rows times columns
      // texts in row order.
      const Cell empty;
      items.push_back(valueText(conditionalJobValue(snapshot, *source.sheet, row, col, stored ? *stored : empty)));
    }
  return items;
}

bool readsAsBound(const std::string& text) {
  // The whole text must be a plain decimal: "12" and "-3.5" pass, while "+4", ".5", "1e3" and
  // "=A1" do not. Being static, the pattern is compiled once.
  static const std::regex pattern("^-?[0-9]+(\\.[0-9]+)?$");
  return std::regex_match(text, pattern);
}

// A list's items lowered for the case-insensitive comparison; null when the list cannot be read.
using LoweredChoices = std::shared_ptr<const std::unordered_set<std::string>>;

LoweredChoices loweredChoices(const std::optional<std::vector<std::string>>& items) {
  if (!items) return nullptr;
  auto lowered = std::make_shared<std::unordered_set<std::string>>();
  lowered->reserve(items->size());
  for (const std::string& item : *items) lowered->insert(lowerValidationText(item));
  return lowered;
}

// The choices of one list source while its stored cells stay the same. A source whose values
// come from a calculation is read anew each time.
struct CachedChoices {
  std::string sheetID;
  Address first;
  Address last;
  CellStore cells;  // held: a store with the same root holds the same cells
  LoweredChoices items;
};

// Returns the set of permitted texts, or null for other kinds and for unreadable sources. The
// source is resolved on each call, since names and tables can move without the cells changing;
// only reading the cells is saved.
LoweredChoices choicesThroughCache(const ValidationFields& rule, const Workbook& book, const Sheet& sheet,
                                   const CalculationSnapshot* snapshot) {
  if (rule.kind != "list") return nullptr;
  // A quoted literal depends on no cells, so it does not displace the cached range.
  if (!rule.first.empty() && rule.first.front() == '"')
    return loweredChoices(validationListChoices(rule, book, sheet, snapshot));
  const std::optional<ListSource> source = listSource(rule, book, sheet);
  if (!source) return nullptr;
  static std::mutex lock;
  // There is a single entry for all rules, so two ranges checked in turn displace each other. The
  // set is shared and const, so a caller can go on using it after the entry is replaced.
  static std::shared_ptr<const CachedChoices> cached;
  {
    // The lock is released before any cells are read. Two threads may therefore read the same list
    // at once, and the later one's entry stays.
    std::lock_guard<std::mutex> guard(lock);
    if (cached && cached->sheetID == source->sheet->id && cached->first == source->first && cached->last == source->last &&
        cached->cells.sharesStorageWith(source->sheet->cells))
      return cached->items;
  }
  bool calculated = false;
  LoweredChoices items = loweredChoices(readListSource(*source, snapshot, calculated));
  // Neither an unreadable list nor one with calculated values is kept: shared cell storage says
  // nothing about whether formula results are still the same.
  if (items && !calculated) {
    auto entry = std::make_shared<CachedChoices>(CachedChoices{source->sheet->id, source->first, source->last,
                                                                source->sheet->cells, items});
    std::lock_guard<std::mutex> guard(lock);
    cached = std::move(entry);
  }
  return items;
}

ValidationVerdict verdictWithChoices(const ValidationFields& rule, std::string_view entry, const LoweredChoices& choices) {
  if (!validationIsSupported(rule)) return ValidationVerdict::noVerdict;
  // Blank entries are settled before the kind is looked at. When blanks are not allowed, an empty
  // entry goes on: a list must contain an empty text, and a length rule sees 0.
  if (entry.empty() && rule.allowBlank) return ValidationVerdict::accepted;
  // A leading apostrophe is not part of the value, so "'12" is compared as "12" and has length 2.
  if (!entry.empty() && entry.front() == '\'') entry.remove_prefix(1);
  if (rule.kind == "list") {
    if (!choices) return ValidationVerdict::refused;
    return choices->contains(lowerValidationText(entry)) ? ValidationVerdict::accepted : ValidationVerdict::refused;
  }
  const double m = doubleFromString(rule.first).value_or(0);
  double o;
  if (rule.kind == "textLength") {
    o = static_cast<double>(validationTextUnits(entry));
  } else {
    const std::optional<double> number = doubleFromString(entry);
    if (!number) return ValidationVerdict::refused;
    o = *number;
  }
  // Without this, an infinite value would satisfy a rule such as "greaterThan".
  if (!std::isfinite(o)) return ValidationVerdict::refused;
  // Goes by value and not by spelling: 3.0 is whole, 3.5 is not.
  if (rule.kind == "whole" && std::floor(o) != o) return ValidationVerdict::refused;
  // Only the two-sided comparisons use this bound, and validationIsSupported has already required
  // it to be readable for them; the 0 serves the others.
  const double d = doubleFromString(rule.second).value_or(0);
  const std::string& c = rule.comparison;
  bool accepted = false;
  // Both ends are included, so 1 to 10 accepts 1 and 10, and "notBetween" refuses them. A
  // comparison matching no branch leaves the entry refused.
  if (c == "between") accepted = m <= o && o <= d;
  else if (c == "notBetween") accepted = o < m || o > d;
  else if (c == "equal") accepted = o == m;
  else if (c == "notEqual") accepted = o != m;
  else if (c == "greaterThan") accepted = o > m;
  else if (c == "lessThan") accepted = o < m;
  else if (c == "greaterThanOrEqual") accepted = o >= m;
  else if (c == "lessThanOrEqual") accepted = o <= m;
  return accepted ? ValidationVerdict::accepted : ValidationVerdict::refused;
}

}  // namespace

// Counts by the leading byte of each UTF-8 sequence: "é" is two bytes but 1 unit, and a four-byte
// character is 2 units. The input is expected to be valid UTF-8.
std::size_t validationTextUnits(std::string_view text) {
  std::size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) == 0x80) continue;  // continuation bytes add nothing
    units += c >= 0xF0 ? 2 : 1;        // four-byte sequences are surrogate pairs
  }
  return units;
}

// A list is supported even when its source cannot be read; that case shows up later as a refusal,
// not as a missing verdict.
bool validationIsSupported(const ValidationFields& rule) {
  if (rule.kind == "list") return true;
  if (rule.kind != "whole" && rule.kind != "decimal" && rule.kind != "textLength") return false;
  if (!readsAsBound(rule.first)) return false;
  if ((rule.comparison == "between" || rule.comparison == "notBetween") && !doubleFromString(rule.second)) return false;
  return true;
}

std::optional<std::vector<std::string>> validationListChoices(const ValidationFields& rule, const Workbook& book,
                                                              const Sheet& sheet, const CalculationSnapshot* snapshot) {
  if (rule.kind != "list") return std::nullopt;
  const std::string& first = rule.first;
  // A lone quote counts as an empty literal. Text that opens with a quote but does not close with
  // one falls through to the reference lookup.
  if (!first.empty() && first.front() == '"' && (first.size() == 1 || first.back() == '"')) {
    std::vector<std::string> items;
    const std::string inner = first.size() >= 2 ? first.substr(1, first.size() - 2) : std::string();
    std::size_t start = 0;
    while (true) {
      const std::size_t comma = inner.find(',', start);
      // Items are cut at each comma and not trimmed, so "a, b" gives "a" and " b". An empty
      // literal gives one empty item, and a trailing comma adds another.
      items.push_back(inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return items;
  }
  const std::optional<ListSource> source = listSource(rule, book, sheet);
  if (!source) return std::nullopt;
  bool calculated = false;
  return readListSource(*source, snapshot, calculated);
}

// Reads the list anew on each call, without the judge's cache.
ValidationVerdict validationAccepts(const ValidationFields& rule, std::string_view entry, const Workbook& book,
                                    const Sheet& sheet, const CalculationSnapshot* snapshot) {
  if (!validationIsSupported(rule)) return ValidationVerdict::noVerdict;
  LoweredChoices choices;
  if (rule.kind == "list") choices = loweredChoices(validationListChoices(rule, book, sheet, snapshot));
  return verdictWithChoices(rule, entry, choices);
}

// Maps the verdict to true, false or nothing, where nothing means the rule cannot be evaluated.
// What is judged is the cell's input as typed, not a calculated result.
ValidationJudge validationRuleJudge() {
  return [](const ValidationRule& record, const Cell& candidate, const Workbook& book, const Sheet& sheet,
            const CalculationSnapshot* snapshot) -> std::optional<bool> {
    const ValidationFields rule = validationFields(record);
    if (!validationIsSupported(rule)) return std::nullopt;
    LoweredChoices choices;
    if (rule.kind == "list") choices = choicesThroughCache(rule, book, sheet, snapshot);
    switch (verdictWithChoices(rule, candidate.input, choices)) {
      case ValidationVerdict::accepted: return true;
      case ValidationVerdict::refused: return false;
      case ValidationVerdict::noVerdict: return std::nullopt;
    }
    return std::nullopt;
  };
}

}  // namespace tarnell
