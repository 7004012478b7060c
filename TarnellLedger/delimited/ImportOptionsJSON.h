#pragma once
// The JSON form of the delimited import options: {"delimiter", "encoding" (stored name),
// "header", "types" (column index as decimal text -> stored type name), "decimalSeparator"}.
// Decoding needs all five keys and known names.
#include <optional>
#include <string>
#include <string_view>

#include "delimited/DelimitedImport.h"

namespace tarnell {

std::string encodeImportOptions(const DelimitedImportOptions& options);
std::optional<DelimitedImportOptions> decodeImportOptions(std::string_view json);

}  // namespace tarnell
