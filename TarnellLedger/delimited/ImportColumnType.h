#pragma once
// The type a user gives a column of incoming delimited text, and the text encodings the
// import can decode, with the titles their menus show.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tarnell {

enum class ImportColumnType { automatic, text, number, dateISO, dateDMY, dateMDY, skip };

// Every type in menu order.
inline constexpr std::array<ImportColumnType, 7> kImportColumnTypes = {
    ImportColumnType::automatic, ImportColumnType::text,    ImportColumnType::number, ImportColumnType::dateISO,
    ImportColumnType::dateDMY,   ImportColumnType::dateMDY, ImportColumnType::skip};

// The stored name ("automatic", "dateISO"...), and back; an unknown name decodes to nothing.
std::string_view importColumnTypeRawValue(ImportColumnType type);
std::optional<ImportColumnType> importColumnTypeFromRawValue(std::string_view raw);
// The menu title ("Automatic (keep zero IDs)", "Date dd/MM/yyyy"...).
std::string_view importColumnTypeTitle(ImportColumnType type);

enum class ImportTextEncoding { utf8, utf16, utf16LE, utf16BE, windows1252, arabic1256 };

inline constexpr std::array<ImportTextEncoding, 6> kImportTextEncodings = {
    ImportTextEncoding::utf8,    ImportTextEncoding::utf16,       ImportTextEncoding::utf16LE,
    ImportTextEncoding::utf16BE, ImportTextEncoding::windows1252, ImportTextEncoding::arabic1256};

std::string_view importTextEncodingRawValue(ImportTextEncoding encoding);
std::optional<ImportTextEncoding> importTextEncodingFromRawValue(std::string_view raw);
std::string_view importTextEncodingTitle(ImportTextEncoding encoding);

}  // namespace tarnell
