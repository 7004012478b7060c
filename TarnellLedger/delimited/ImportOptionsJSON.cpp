/*
 * Writes the delimited import options as a JSON object and reads them back. Encoding and column
 * types travel as their stored names, through the lookups of ImportColumnType. Decoding is all or
 * nothing: it checks the shape first, then converts the values, and one unknown name or bad column
 * key refuses the whole text.
 */
#include "delimited/ImportOptionsJSON.h"

#include <nlohmann/json.hpp>

#include "common/number_text.h"

namespace tarnell {

std::string encodeImportOptions(const DelimitedImportOptions& options) {
  nlohmann::json types = nlohmann::json::object();
  // JSON object keys are strings, so column 3 is stored under "3" and parsed back to a number on
  // decoding.
  for (const auto& [column, type] : options.types)
    types[std::to_string(column)] = std::string(importColumnTypeRawValue(type));
  nlohmann::json json = nlohmann::json::object();
  json["delimiter"] = options.delimiter;
  json["encoding"] = std::string(importTextEncodingRawValue(options.encoding));
  json["header"] = options.header;
  json["types"] = std::move(types);
  json["decimalSeparator"] = options.decimalSeparator;
  return json.dump();
}

std::optional<DelimitedImportOptions> decodeImportOptions(std::string_view text) {
  // With exceptions turned off, malformed text gives a discarded value, which is not an object and
  // so fails the next check.
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  // Presence is checked first because operator[] on a const json must not be given a missing key.
  for (const char* key : {"delimiter", "encoding", "header", "types", "decimalSeparator"})
    if (!json.contains(key)) return std::nullopt;
  const nlohmann::json& delimiter = json["delimiter"];
  const nlohmann::json& encoding = json["encoding"];
  const nlohmann::json& header = json["header"];
  const nlohmann::json& types = json["types"];
  const nlohmann::json& decimal = json["decimalSeparator"];
  // The get calls below throw on a value of another kind, so the kinds are settled here.
  if (!delimiter.is_string() || !encoding.is_string() || !header.is_boolean() || !types.is_object() ||
      !decimal.is_string())
    return std::nullopt;
  DelimitedImportOptions options;
  options.delimiter = delimiter.get<std::string>();
  const std::optional<ImportTextEncoding> decoded = importTextEncodingFromRawValue(encoding.get<std::string>());
  if (!decoded) return std::nullopt;
  options.encoding = *decoded;
  options.header = header.get<bool>();
  options.decimalSeparator = decimal.get<std::string>();
  for (const auto& [key, value] : types.items()) {
    const std::optional<long long> column = number_text::parse_integer(key);
    if (!column || !value.is_string()) return std::nullopt;
    const std::optional<ImportColumnType> type = importColumnTypeFromRawValue(value.get<std::string>());
    if (!type) return std::nullopt;
    options.types[*column] = *type;
  }
  return options;
}

}  // namespace tarnell
