/*
 * Splits delimited text into records with a small state machine that can stop at any byte. feed
 * joins the tail kept from the last piece to the new one and runs process, which fills field_,
 * moves finished fields into record_ and hands finished records to the sink. Bytes that cannot be
 * judged without what follows go back into carry_. finish must be called after the last piece,
 * since it settles that tail and emits a last record that has no line end.
 */
#include "delimited/QuotedFields.h"

#include <array>
#include <utility>

#include "model/CellTextLimit.h"

namespace tarnell {

namespace {
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
}  // namespace

QuotedFieldSplitter::QuotedFieldSplitter(std::string delimiter, SplitLimits limits, RecordSink sink)
    : delimiter_(std::move(delimiter)), limits_(std::move(limits)), sink_(std::move(sink)) {}

// The limit is checked before the text is added, so field_ does not grow past it.
Outcome<void> QuotedFieldSplitter::appendToField(std::string_view text) {
  if (limits_.maxFieldUnits != static_cast<std::size_t>(-1)) {
    // Counted piece by piece: a piece cut inside a character counts it once, at its first byte.
    fieldUnits_ += cellTextUnits(text);
    if (fieldUnits_ > limits_.maxFieldUnits) return FileError(limits_.tooLongMessage);
  }
  field_.append(text);
  return {};
}

// Both limits count the field about to be added, hence the + 1 on the record's size.
Outcome<void> QuotedFieldSplitter::endField() {
  if (++fields_ > limits_.maxFields || record_.size() + 1 > limits_.maxFieldsPerRecord)
    return FileError(limits_.tooManyMessage);
  record_.push_back(std::move(field_));
  // A moved-from string has unspecified contents, so it is cleared before the next field.
  field_.clear();
  fieldUnits_ = 0;
  return {};
}

// Ending the field first means a blank line gives a record with one empty field. The record limit
// is checked before the sink runs, so a record over the limit is not handed on.
Outcome<void> QuotedFieldSplitter::endRecord() {
  if (Outcome<void> ended = endField(); !ended) return ended;
  if (++records_ > limits_.maxRecords) return FileError(limits_.tooManyMessage);
  if (record_.size() > widest_) widest_ = record_.size();
  sink_(record_);
  record_.clear();
  return {};
}

Outcome<std::size_t> QuotedFieldSplitter::process(std::string_view data, bool atEnd) {
  const std::size_t n = data.size();
  const char delimiterLead = delimiter_.empty() ? '\0' : delimiter_.front();
  // Marks the bytes that can end a plain run, so ordinary text is appended in long stretches. The
  // unsigned casts keep bytes from 0x80 up from becoming negative indexes.
  std::array<bool, 256> special{};
  special[static_cast<unsigned char>('"')] = true;
  special[static_cast<unsigned char>('\r')] = true;
  special[static_cast<unsigned char>('\n')] = true;
  if (!delimiter_.empty()) special[static_cast<unsigned char>(delimiterLead)] = true;

  std::size_t i = 0;
  while (i < n) {
    // Within quotes, delimiters and line ends are plain text, and only a quote matters.
    if (inQuotes_) {
      const std::size_t quote = data.find('"', i);
      if (quote == std::string_view::npos) {
        if (Outcome<void> r = appendToField(data.substr(i)); !r) return r.error();
        return n;
      }
      if (Outcome<void> r = appendToField(data.substr(i, quote - i)); !r) return r.error();
      if (quote + 1 < n) {
        if (data[quote + 1] == '"') {
          if (Outcome<void> r = appendToField("\""); !r) return r.error();
          i = quote + 2;
        } else {
          // The field itself goes on after the closing quote: "ab"c gives abc.
          inQuotes_ = quotePending_ = false;
          i = quote + 1;
        }
      } else if (atEnd) {
        inQuotes_ = quotePending_ = false;
        return n;
      } else {
        // The text before the quote is already in field_, so only the quote is carried. inQuotes_
        // stays set, and the next call starts again at that quote.
        return quote;  // is it a doubled quote? The next piece tells.
      }
      continue;
    }
    std::size_t p = i;
    while (p < n && !special[static_cast<unsigned char>(data[p])]) ++p;
    if (Outcome<void> r = appendToField(data.substr(i, p - i)); !r) return r.error();
    if (p == n) return n;
    const char c = data[p];
    // A quote opens quoting only at the start of a field. In 5" it is kept as text by the last
    // append in this loop.
    if (c == '"' && field_.empty()) {
      inQuotes_ = quotePending_ = true;
      i = p + 1;
      continue;
    }
    if (!delimiter_.empty() && c == delimiterLead) {
      const std::string_view rest = data.substr(p);
      if (rest.substr(0, delimiter_.size()) == delimiter_) {
        if (Outcome<void> r = endField(); !r) return r.error();
        i = p + delimiter_.size();
        continue;
      }
      // The piece ends inside what may be a delimiter of several bytes, so its start is kept back
      // until the rest arrives.
      if (!atEnd && rest.size() < delimiter_.size() && delimiter_.compare(0, rest.size(), rest) == 0) return p;
    }
    if (c == '\r') {
      if (p + 1 == n && !atEnd) return p;  // a line feed may follow in the next piece
      if (Outcome<void> r = endRecord(); !r) return r.error();
      // A carriage return and line feed together end one record, not two.
      i = p + 1 < n && data[p + 1] == '\n' ? p + 2 : p + 1;
      continue;
    }
    if (c == '\n') {
      if (Outcome<void> r = endRecord(); !r) return r.error();
      i = p + 1;
      continue;
    }
    if (Outcome<void> r = appendToField(data.substr(p, 1)); !r) return r.error();
    i = p + 1;
  }
  return n;
}

Outcome<void> QuotedFieldSplitter::feed(std::string_view text) {
  if (!started_ && !text.empty()) {
    started_ = true;
    // A byte-order mark that survived decoding is not text.
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  }
  std::string joined;
  std::string_view data = text;
  if (!carry_.empty()) {
    joined = std::move(carry_);
    joined.append(text);
    carry_.clear();
    data = joined;
  }
  Outcome<std::size_t> used = process(data, false);
  if (!used) return used.error();
  // data views either the caller's text or joined, not carry_, so the assignment does not
  // overwrite its own source.
  carry_.assign(data.substr(*used));
  return {};
}

Outcome<void> QuotedFieldSplitter::finish() {
  if (!carry_.empty()) {
    const std::string rest = std::move(carry_);
    carry_.clear();
    // With atEnd set, a kept carriage return ends its record, a kept quote closes its field and a
    // partial delimiter becomes text.
    if (Outcome<std::size_t> used = process(rest, true); !used) return used.error();
  }
  if (quotePending_) return FileError(kUnclosedQuoteMessage);
  // After "a," the record holds one field and a second, empty one is added. After a final line end
  // both are empty and nothing is emitted.
  if (!record_.empty() || !field_.empty()) return endRecord();
  return {};
}

Outcome<std::vector<std::vector<std::string>>> splitQuotedFields(std::string_view text, std::string_view delimiter) {
  std::vector<std::vector<std::string>> records;
  // The default limits are the largest size_t, so none takes effect here. The sink may move the
  // fields out because endRecord clears the record afterwards.
  QuotedFieldSplitter splitter(std::string(delimiter), SplitLimits{},
                               [&](std::vector<std::string>& fields) { records.push_back(std::move(fields)); });
  if (Outcome<void> fed = splitter.feed(text); !fed) return fed.error();
  if (Outcome<void> done = splitter.finish(); !done) return done.error();
  return records;
}

}  // namespace tarnell
