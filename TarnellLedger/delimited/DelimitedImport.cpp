/*
 * Turns delimited text into a one-sheet workbook in a single pass. A reader supplies chunks of
 * bytes, the decoder makes them text, the splitter cuts records, and a callback types each field
 * and stores it in the sheet. Failures travel back as Outcome values, while cancellation leaves as
 * an exception. Bytes already in memory are wrapped in a reader and take the same route;
 * initialImportOptions() stands apart and only picks settings beforehand.
 */
#include "delimited/DelimitedImport.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>

#include "base/AsciiText.h"
#include "base/OperationCancellation.h"
#include "delimited/QuotedFields.h"
#include "delimited/TextDecoder.h"
#include "delimited/TypedValue.h"
#include "model/UnicodeText.h"

namespace tarnell {

namespace {

// 1,048,576 bytes. Cancellation is checked before each chunk, so this also bounds how much input
// is taken in between two checks when no record ends.
constexpr std::size_t kReadChunkBytes = std::size_t{1} << 20;
constexpr std::size_t kMaxSheetNameCharacters = 31;

// Counts characters, not bytes, so a delimiter that takes several bytes in UTF-8 still passes,
// while ",," does not.
bool isOneCharacter(std::string_view text) { return !text.empty() && unicode::characterCount(text) == 1; }

// Whether the file's first lines are separated by semicolons, as files written where the comma
// is the decimal separator are: every line of the sample holds the same number (at least one)
// of semicolons outside double quotes. The sample is the complete lines of the first 64 KB, at
// most 20 of them, empty lines skipped.
bool separatedBySemicolons(std::string_view data) {
  constexpr std::size_t kSampleBytes = 64 * 1024;
  constexpr std::size_t kSampleLines = 20;
  // Tells whether the last line of the sample can be trusted to be complete.
  const bool whole = data.size() <= kSampleBytes;
  data = data.substr(0, kSampleBytes);
  std::optional<std::size_t> count;
  std::size_t lines = 0, current = 0;
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < data.size() && lines < kSampleLines; ++i) {
    const char c = data[i];
    // A doubled quote inside a quoted field flips the state twice and so leaves it unchanged.
    // Semicolons and line breaks between quotes are passed over.
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == ';') ++current;
    if (c != '\n' && c != '\r') {
      any = true;
      continue;
    }
    // A line counts only if it held something. This also handles a CR LF pair: CR ends the line,
    // and LF then finds an empty one.
    if (any) {
      if (count && *count != current) return false;
      count = current;
      ++lines;
    }
    current = 0;
    any = false;
  }
  // A last line without a line break counts only when the whole file was sampled, since a line cut
  // at 64 KB may lack some semicolons. For "a;b" and then "1,5;2" both counts are 1, so the
  // semicolon is chosen.
  if (whole && any && !quoted && lines < kSampleLines) {
    if (count && *count != current) return false;
    count = current;
  }
  // No lines at all leave count empty, and lines without semicolons leave it 0; both mean no.
  return count && *count > 0;
}

}  // namespace

DelimitedImportOptions initialImportOptions(std::string_view data, std::string_view path) {
  DelimitedImportOptions options;
  if (dataHasPrefix({0xFF, 0xFE}, data) || dataHasPrefix({0xFE, 0xFF}, data))
    options.encoding = ImportTextEncoding::utf16;
  std::string extension = std::filesystem::path(std::string(path)).extension().string();
  for (char& c : extension) c = ascii::toLower(c);
  // The extension wins over the content, so a .tsv file full of semicolons still splits at tabs.
  // UTF-16 data is not sampled, because the sampling looks at single bytes.
  if (extension == ".tsv") options.delimiter = "\t";
  else if (options.encoding != ImportTextEncoding::utf16 && separatedBySemicolons(data)) options.delimiter = ";";
  return options;
}

// The reader does not own the bytes, so they must outlive it. The position lives in the closure:
// 10 bytes read with a capacity of 4 come as 4, 4 and 2, then 0 from there on.
ImportByteReader memoryByteReader(std::string_view data) {
  return [data, offset = std::size_t{0}](char* buffer, std::size_t capacity) mutable -> Outcome<std::size_t> {
    const std::size_t count = std::min(capacity, data.size() - offset);
    std::copy_n(data.data() + offset, count, buffer);
    offset += count;
    return count;
  };
}

Outcome<void> readDelimitedRecords(const ImportByteReader& reader, const DelimitedImportOptions& options,
                                   const ImportRecordSink& onRecord) {
  if (!isOneCharacter(options.delimiter)) return FileError(kImportDecodeMessage);
  SplitLimits limits;
  limits.maxRecords = kMaxImportRecords;
  limits.maxFieldsPerRecord = kMaxImportFieldsPerRecord;
  limits.maxFields = kMaxImportFields;
  limits.maxFieldUnits = kMaxImportFieldUnits;
  limits.tooManyMessage = kImportTooLargeMessage;
  limits.tooLongMessage = kImportFieldTooLongMessage;
  // The check comes before the record is handed over, so a cancelled import stores no further
  // rows.
  QuotedFieldSplitter splitter(options.delimiter, std::move(limits), [&](std::vector<std::string>& fields) {
    checkCancellation();
    onRecord(fields);
  });
  // One decoder and one splitter serve the whole input, because a chunk can end in the middle of a
  // character or a quoted field.
  TextDecoder decoder(options.encoding);
  std::string buffer(kReadChunkBytes, '\0');
  std::string text;
  std::size_t total = 0;
  for (;;) {
    checkCancellation();
    Outcome<std::size_t> count = reader(buffer.data(), buffer.size());
    if (!count) return count.error();
    if (*count == 0) break;
    // Counted here because a reader does not announce its size; the chunk that crosses the limit
    // is refused before it is decoded.
    total += *count;
    if (total > kMaxImportBytes) return FileError(kImportDecodeMessage);
    text.clear();
    if (!decoder.decode(std::string_view(buffer.data(), *count), text)) return FileError(kImportDecodeMessage);
    if (Outcome<void> fed = splitter.feed(text); !fed) return fed;
  }
  // The decoder ends first, so a decoding failure at the very end is reported ahead of anything
  // the splitter finds when it closes.
  if (!decoder.finish()) return FileError(kImportDecodeMessage);
  return splitter.finish();
}

std::string importSheetName(std::string_view name) {
  std::string cleaned;
  cleaned.reserve(name.size());
  // Going byte by byte cannot damage UTF-8, since the removed characters are ASCII and never occur
  // inside a longer sequence. "'Q1/Q2' " becomes "'Q1Q2' " here and Q1Q2 after the trim.
  for (char c : name)
    if (std::string_view("[]:*?/\\").find(c) == std::string_view::npos) cleaned.push_back(c);
  const std::size_t first = cleaned.find_first_not_of("' ");
  if (first == std::string::npos) return "Imported data";
  const std::size_t last = cleaned.find_last_not_of("' ");
  cleaned = cleaned.substr(first, last - first + 1);
  // rest is what follows the first 31 characters, so cutting off its byte length never splits a
  // character. Of 40 ASCII letters, 9 are left over and 31 stay.
  const std::string_view rest = unicode::dropLeadingCharacters(cleaned, kMaxSheetNameCharacters);
  cleaned.resize(cleaned.size() - rest.size());
  return cleaned;
}

Outcome<Workbook> buildImportedWorkbook(const ImportByteReader& reader, std::string_view name,
                                        const DelimitedImportOptions& options) {
  Sheet sheet = defaultSheet();
  sheet.name = importSheetName(name);
  // The first field that does not fit its type fails the import; splitting goes on to the end
  // so that a file that is also over its limits or badly quoted says so first.
  std::optional<FileError> typeFailure;
  std::int64_t row = 0;
  std::int64_t widest = 0;
  Outcome<void> read = readDelimitedRecords(reader, options, [&](std::vector<std::string>& fields) {
    widest = std::max<std::int64_t>(widest, static_cast<std::int64_t>(fields.size()));
    const std::int64_t r = row++;
    if (typeFailure) return;
    // The target column, which falls behind the source index j once a column is skipped. With
    // source column 1 skipped, fields a, b, c store a in column 0 and c in column 1, while types
    // are still looked up by 0 and 2.
    std::int64_t column = 0;
    for (std::size_t j = 0; j < fields.size(); ++j) {
      const auto typed = options.types.find(static_cast<std::int64_t>(j));
      const ImportColumnType type = typed == options.types.end() ? ImportColumnType::automatic : typed->second;
      if (type == ImportColumnType::skip) continue;
      // A heading such as "Amount" would not fit a numeric column, so the first record is read as
      // text whatever type was chosen. Skipping was tested before this, so a skipped column loses
      // its heading too.
      const ImportColumnType readAs = options.header && r == 0 ? ImportColumnType::text : type;
      Outcome<Cell> cell = parseTypedValue(fields[j], readAs, options.decimalSeparator, false);
      if (!cell) {
        typeFailure = cell.error();
        // The sheet will not be returned, so its cells are released now; later records are still
        // split but no longer typed.
        sheet.cells.clear();
        return;
      }
      // An empty field stores no cell but still takes up its column, so the fields after it stay
      // aligned.
      if (!cell->input.empty()) sheet.setCell(r, column, std::move(cell).value());
      ++column;
    }
  });
  // Tested before the type failure, so that an error from reading or splitting is the one
  // reported.
  if (!read) return read.error();
  if (typeFailure) return *typeFailure;
  // The default sheet's size is the minimum, and the import only enlarges it. widest is the
  // longest record in source fields, with skipped columns included.
  sheet.rowCount = std::max<std::int64_t>(sheet.rowCount, row);
  sheet.columnCount = std::max<std::int64_t>(sheet.columnCount, widest);
  Workbook book;
  book.version = 1;
  book.sheets.push_back(std::move(sheet));
  return book;
}

Outcome<Workbook> buildImportedWorkbook(std::string_view data, std::string_view name,
                                        const DelimitedImportOptions& options) {
  // The size is known here, so too much data is refused before a sheet is begun, with the same
  // message the streaming count gives.
  if (data.size() > kMaxImportBytes) return FileError(kImportDecodeMessage);
  return buildImportedWorkbook(memoryByteReader(data), name, options);
}

}  // namespace tarnell
