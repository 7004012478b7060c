#pragma once
// Delimited text cut into records and fields with double-quote quoting. The splitter takes its
// text in pieces of any size and hands over each record as soon as it ends, checking its limits
// as it goes, so a file never has to be split whole before a limit refuses it.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/FileError.h"

namespace tarnell {

inline constexpr const char* kUnclosedQuoteMessage = "An opening quote in this file has no closing quote.";

struct SplitLimits {
  std::size_t maxRecords = static_cast<std::size_t>(-1);
  std::size_t maxFieldsPerRecord = static_cast<std::size_t>(-1);
  std::size_t maxFields = static_cast<std::size_t>(-1);     // all records together
  std::size_t maxFieldUnits = static_cast<std::size_t>(-1);  // UTF-16 units of one field
  std::string tooManyMessage;   // records or fields over their limits
  std::string tooLongMessage;   // a field over its length
};

class QuotedFieldSplitter {
 public:
  // Receives each record; it may move the fields out.
  using RecordSink = std::function<void(std::vector<std::string>& fields)>;

  // `delimiter` is one character (its UTF-8 bytes; a tab is "\t").
  QuotedFieldSplitter(std::string delimiter, SplitLimits limits, RecordSink sink);

  // Splits the next piece of UTF-8 text; a piece may end anywhere, even inside a character.
  Outcome<void> feed(std::string_view text);
  // The end of the text: the last record, or the unclosed-quote failure.
  Outcome<void> finish();

  std::size_t recordCount() const { return records_; }
  std::size_t largestFieldCount() const { return widest_; }

 private:
  // Splits `data`; returns how many bytes were used (the rest needs what follows to decide).
  Outcome<std::size_t> process(std::string_view data, bool atEnd);
  Outcome<void> appendToField(std::string_view text);
  Outcome<void> endField();
  Outcome<void> endRecord();

  std::string delimiter_;
  SplitLimits limits_;
  RecordSink sink_;
  std::string field_;
  std::size_t fieldUnits_ = 0;  // field_'s UTF-16 units, counted while a field limit applies
  std::vector<std::string> record_;
  std::string carry_;  // a tail kept back: a cut delimiter, a carriage return, a quote
  bool started_ = false;
  bool inQuotes_ = false;
  bool quotePending_ = false;
  std::size_t records_ = 0;
  std::size_t fields_ = 0;
  std::size_t widest_ = 0;
};

// The whole text split at once: records in order, each with its own field count. A leading
// U+FEFF is dropped; a final line end adds no empty record.
Outcome<std::vector<std::vector<std::string>>> splitQuotedFields(std::string_view text, std::string_view delimiter);

}  // namespace tarnell
