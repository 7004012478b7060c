#pragma once
// Comma- and tab-separated text made into a one-sheet workbook. The bytes are decoded, split
// and typed in one streaming pass: the limits (bytes, records, fields, field length) refuse a
// file as soon as it crosses them, and cancellation is checked for every piece and record.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/FileError.h"
#include "delimited/ImportColumnType.h"
#include "model/CellTextLimit.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr std::size_t kMaxImportBytes = 50'000'000;
inline constexpr std::size_t kMaxImportRecords = 100'000;
inline constexpr std::size_t kMaxImportFieldsPerRecord = 16'384;
inline constexpr std::size_t kMaxImportFields = 200'000;
inline constexpr std::size_t kMaxImportFieldUnits = kMaxCellTextUnits;  // what a cell may hold

inline constexpr const char* kImportDecodeMessage =
    "Choose an encoding that can decode this file and a single delimiter.";
inline constexpr const char* kImportTooLargeMessage =
    "The import exceeds 200,000 cells or the supported worksheet dimensions.";
inline constexpr const char* kImportFieldTooLongMessage = kCellTextLimitSentence;

struct DelimitedImportOptions {
  std::string delimiter = ",";  // one character; a tab is "\t"
  ImportTextEncoding encoding = ImportTextEncoding::utf8;
  bool header = true;
  std::map<std::int64_t, ImportColumnType> types;  // by 0-based source column; absent is automatic
  std::string decimalSeparator = ".";

  friend bool operator==(const DelimitedImportOptions&, const DelimitedImportOptions&) = default;
};

// The options an import starts with: UTF-16 when the data begins with a UTF-16 byte-order
// mark, the tab delimiter for a file whose extension is tsv in any case, the semicolon for
// another file whose first lines are all cut by the same number of semicolons, else the defaults.
DelimitedImportOptions initialImportOptions(std::string_view data, std::string_view path);

// The next bytes of the input into `buffer` (at most `capacity`); 0 at the end. A failing read
// gives its sentence.
using ImportByteReader = std::function<Outcome<std::size_t>(char* buffer, std::size_t capacity)>;

// Reads, decodes and splits the input, handing each record to `onRecord` as it ends. Fails
// with the sentence of the first limit crossed, the decoding or the quoting; throws
// UserCancelledError when the calling thread's cancellation token is stopped.
using ImportRecordSink = std::function<void(std::vector<std::string>& fields)>;
Outcome<void> readDelimitedRecords(const ImportByteReader& reader, const DelimitedImportOptions& options,
                                   const ImportRecordSink& onRecord);

// The sheet name an import gives its file name (without extension): the characters
// [ ] : * ? / \ removed, apostrophes and spaces trimmed at both ends, cut to 31 characters;
// "Imported data" when nothing is left.
std::string importSheetName(std::string_view name);

// The one-sheet workbook of the input: each record a row, each field a cell typed by its
// column's type (the first record as text when it is a header), skipped columns dropped.
Outcome<Workbook> buildImportedWorkbook(const ImportByteReader& reader, std::string_view name,
                                        const DelimitedImportOptions& options);
Outcome<Workbook> buildImportedWorkbook(std::string_view data, std::string_view name,
                                        const DelimitedImportOptions& options);

// A reader over bytes held in memory.
ImportByteReader memoryByteReader(std::string_view data);

}  // namespace tarnell
