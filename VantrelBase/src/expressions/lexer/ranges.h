#pragma once
// Reference texts: column letters, A1 and R1C1 references, ranges, whole rows and columns,
// structured table references, and moving the references of a text for a structure edit.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "expressions/lexer/lexer.h"

namespace vantrel {

struct ReferenceShift;

inline constexpr std::int32_t kMaxRows = 100000;
inline constexpr std::int32_t kMaxColumns = 16384;

Result<std::int32_t> parse_column_letters(std::string_view text);
// "A" for 1, "XFD" for 16,384; empty outside 1..16,384.
std::string column_letters(std::int32_t column);
bool is_column_name(std::string_view text);
// Letters may be written in either case: a1 is the cell A1.
std::optional<ParsedReference> parse_reference_a1(std::string_view text);
std::optional<ParsedReference> parse_reference_r1c1(std::string_view text);

LexResult<ParsedReference> consume_reference_a1(Lexer& lexer);
LexResult<ReferenceRange> consume_range_a1(Lexer& lexer);
LexResult<ParsedReference> consume_reference_r1c1(Lexer& lexer);
LexResult<ReferenceRange> consume_range_r1c1(Lexer& lexer);
LexResult<std::int32_t> consume_integer(Lexer& lexer, char32_t first);

LexResult<Token> consume_structured_reference(Lexer& lexer, const std::string& table_name);

// (left column, top row, right column, bottom row) of an A1 range text, or "Not a range".
Result<std::array<std::int32_t, 4>> parse_range_text(std::string_view text);

// Moves the A1 references of a white-space separated list of ranges; a piece that cannot be
// moved comes back as written.
std::vector<std::string> shift_reference_text(std::string_view text, const ReferenceShift& shift,
                                              std::uint32_t sheet_index);

}  // namespace vantrel
