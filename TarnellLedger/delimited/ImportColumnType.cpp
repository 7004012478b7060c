/*
 * Converts import column types and text encodings to stored names and menu titles, and stored
 * names back to enumerators. Two constant tables hold the strings, and an enumerator's numeric
 * value is its row index. Lookup by name walks the header's enumerator lists and compares each raw
 * name, so both directions read the same table and cannot disagree.
 */
#include "delimited/ImportColumnType.h"

#include <cstddef>

namespace tarnell {

namespace {

struct ColumnTypeNames {
  std::string_view raw;
  std::string_view title;
};

// Rows must stand in the order of the enumerators: dateISO has the value 3 and reads row 3. Moving
// one without the other gives types the wrong names.
constexpr std::array<ColumnTypeNames, 7> kColumnTypeNames = {{{"automatic", "Automatic (keep zero IDs)"},
                                                             {"text", "Text"},
                                                             {"number", "Number"},
                                                             {"dateISO", "Date yyyy-MM-dd"},
                                                             {"dateDMY", "Date dd/MM/yyyy"},
                                                             {"dateMDY", "Date MM/dd/yyyy"},
                                                             {"skip", "Skip"}}};

// The raw column is what encodeImportOptions writes, so changing a string here makes options
// stored under the old name fail to decode. Titles can change freely.
constexpr std::array<ColumnTypeNames, 6> kEncodingNames = {{{"utf8", "UTF-8"},
                                                           {"utf16", "UTF-16 BOM"},
                                                           {"utf16LE", "UTF-16 LE"},
                                                           {"utf16BE", "UTF-16 BE"},
                                                           {"windows1252", "Windows 1252"},
                                                           {"arabic1256", "Arabic Windows 1256"}}};

}  // namespace

std::string_view importColumnTypeRawValue(ImportColumnType type) {
  // The index is not checked, so the value must be a declared enumerator.
  return kColumnTypeNames[static_cast<std::size_t>(type)].raw;
}

std::optional<ImportColumnType> importColumnTypeFromRawValue(std::string_view raw) {
  // The match is exact, case included: "text" gives a type, while "Text", its title, gives
  // nothing.
  for (ImportColumnType type : kImportColumnTypes)
    if (importColumnTypeRawValue(type) == raw) return type;
  return std::nullopt;
}

std::string_view importColumnTypeTitle(ImportColumnType type) {
  return kColumnTypeNames[static_cast<std::size_t>(type)].title;
}

std::string_view importTextEncodingRawValue(ImportTextEncoding encoding) {
  return kEncodingNames[static_cast<std::size_t>(encoding)].raw;
}

std::optional<ImportTextEncoding> importTextEncodingFromRawValue(std::string_view raw) {
  for (ImportTextEncoding encoding : kImportTextEncodings)
    if (importTextEncodingRawValue(encoding) == raw) return encoding;
  return std::nullopt;
}

std::string_view importTextEncodingTitle(ImportTextEncoding encoding) {
  return kEncodingNames[static_cast<std::size_t>(encoding)].title;
}

}  // namespace tarnell
