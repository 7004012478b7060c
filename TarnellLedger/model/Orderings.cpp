/*
 * Turns records into comparable keys and sorts by them, with ties left in their listed order. Text
 * is compared as bytes, either of its normalized form or of a collation key from ICU, and cell
 * text as a parsed address. Sorts that need a derived key go through sortByKey, while plain values
 * use their own less-than. The set functions copy out in set order, and only the string one sorts
 * again.
 */
#include "model/Orderings.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

#include "model/UnicodeText.h"

namespace tarnell {

std::string ordinaryTextKey(std::string_view text) {
  // UTF-8 byte order is code-point order.
  return unicode::nfc(text);
}

std::string localizedStandardKey(std::string_view text) {
  // Built on the first call in each thread and kept for that thread, so a later change of the
  // default locale does not alter its keys.
  thread_local std::unique_ptr<icu::Collator> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    // The C locale maps to en_US_POSIX, whose collation is plain code-point order; the
    // comparison wanted here is the ordinary one of the user's language, so use the root.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getName()) == "en_US_POSIX" || *locale.getLanguage() == '\0') {
      locale = icu::Locale::getRoot();
    }
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !made) return std::unique_ptr<icu::Collator>();
    made->setStrength(icu::Collator::SECONDARY);  // case ignored, accents kept
    // Digit runs compare by value, so "file2" comes before "file10".
    made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    return made;
  }();
  // Without a collator the keys fall back to code-point order, where case counts and "file10"
  // comes before "file2".
  if (!collator) return ordinaryTextKey(text);
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::string key(64, '\0');
  int32_t length = collator->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
  // getSortKey returns the length it needs even when the buffer is too small; a key of 90 bytes
  // overruns the first 64, so the buffer grows and the key is made again.
  if (length > static_cast<int32_t>(key.size())) {
    key.resize(static_cast<std::size_t>(length));
    length = collator->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), length);
  }
  key.resize(static_cast<std::size_t>(length));
  return key;
}

// Unreadable text ties with a real A1 and keeps its listed place beside it.
Address cellTextKey(std::string_view text) { return parseAddress(text).value_or(Address{0, 0}); }

// Takes the first origin present, not the smallest: {none, 4, 2} gives 4.
std::int64_t drawingOrderKey(std::initializer_list<std::optional<std::int64_t>> origins) {
  for (const std::optional<std::int64_t>& origin : origins) {
    if (origin) return *origin;
  }
  return std::numeric_limits<std::int64_t>::max();
}

void sortStringsAscending(std::vector<std::string>& texts) {
  sortByKey(texts, [](const std::string& t) { return ordinaryTextKey(t); });
}

void sortCellKeyTexts(std::vector<std::string>& keys) {
  sortByKey(keys, [](const std::string& k) { return cellTextKey(k); });
}

void sortStringsLocalizedStandard(std::vector<std::string>& texts) {
  sortByKey(texts, [](const std::string& t) { return localizedStandardKey(t); });
}

void sortAddresses(std::vector<Address>& addresses) { std::stable_sort(addresses.begin(), addresses.end()); }

void sortDoublesAscending(std::vector<double>& values) {
  // A total order: not-a-number values go last, in their listed order.
  sortByKey(values, [](double v) { return std::make_pair(std::isnan(v), std::isnan(v) ? 0.0 : v); });
}

void sortIntsAscending(std::vector<std::int64_t>& values) { std::stable_sort(values.begin(), values.end()); }

void sortIntsDescending(std::vector<std::int64_t>& values) {
  std::stable_sort(values.begin(), values.end(), std::greater<>());
}

void sortDefinedNamesLocalized(std::vector<DefinedName>& names) {
  sortByKey(names, [](const DefinedName& n) { return localizedStandardKey(n.name); });
}

void sortDefinedNames(std::vector<DefinedName>& names) {
  sortByKey(names, [](const DefinedName& n) { return n.sheetID ? 0 : 1; });
}

void sortConditionalRules(std::vector<std::pair<std::size_t, ConditionalStyleRule>>& rules) {
  // The paired index settles equal priorities, whatever order the list arrives in.
  sortByKey(rules, [](const std::pair<std::size_t, ConditionalStyleRule>& r) {
    return std::make_pair(r.second.priority, r.first);
  });
}

void sortConditionalRulesForDisplay(std::vector<ConditionalStyleRule>& rules) {
  sortByKey(rules, [](const ConditionalStyleRule& r) { return std::make_pair(r.priority, ordinaryTextKey(r.id)); });
}

void sortStyleRulesByPriority(std::vector<ConditionalStyleRule>& rules) {
  sortByKey(rules, [](const ConditionalStyleRule& r) { return r.priority; });
}

void sortCellNotes(std::vector<CellNote>& notes) {
  sortByKey(notes, [](const CellNote& n) { return cellTextKey(n.address); });
}

void sortIndexPaths(std::vector<std::vector<std::int64_t>>& paths) {
  // Element by element; a proper prefix comes first.
  std::stable_sort(paths.begin(), paths.end());
}

void sortAddressedCells(std::vector<std::pair<Address, Cell>>& cells) {
  sortByKey(cells, [](const std::pair<Address, Cell>& c) { return c.first.col; });
}

// Set order is by raw bytes, which can differ from the order after composition: "e" with a
// combining acute accent sorts before "f" as bytes but after "z" once composed.
std::vector<std::string> sortedStringsFromSet(const std::set<std::string>& set) {
  std::vector<std::string> out(set.begin(), set.end());
  sortStringsAscending(out);
  return out;
}

std::vector<Address> sortedAddresses(const std::set<Address>& set) { return {set.begin(), set.end()}; }

std::vector<std::int64_t> sortedIntsFromSet(const std::set<std::int64_t>& set) { return {set.begin(), set.end()}; }

std::vector<std::vector<std::int64_t>> sortedIntArraysFromSet(const std::set<std::vector<std::int64_t>>& set) {
  return {set.begin(), set.end()};
}

}  // namespace tarnell
