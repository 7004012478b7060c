#pragma once
// Pieces of compact JSON text for the result writers that write field by field.
#include <string>
#include <string_view>

namespace tarnell::service::json {

// Appends `text` as a JSON string: quote, backslash and control characters escaped, every
// other character kept as UTF-8. Bytes that are not UTF-8 become U+FFFD, so the result is
// always valid JSON.
void append_string(std::string& out, std::string_view text);

void append_integer(std::string& out, long long value);

// The shortest decimal text that reads back as the same finite double, never in exponent
// notation ("1", "0.30000000000000004", "0.0000001", "1000000000000000000000"). Zero of
// either sign is "0". The caller keeps non-finite values away.
std::string plain_decimal(double value);
// The same text appended to `out`.
void append_plain_decimal(std::string& out, double value);

}  // namespace tarnell::service::json
