#pragma once
// The worksheet function kinds, numbered 0 to 496, from the function table. The numbers are part
// of the engine's data (the language table and the catalog are indexed by them): never renumber.
#include <cstdint>
#include <string_view>

namespace vantrel {

// <unistd.h> defines F_TEST (for lockf) as a macro; keep it out of the kind names.
#pragma push_macro("F_TEST")
#undef F_TEST
enum class FunctionKind : std::uint16_t {
#define TARNELL_FUNCTION(kind, number, ...) kind = number,
#include "common/function_table.def"
#undef TARNELL_FUNCTION
};
#pragma pop_macro("F_TEST")

// One per row of the table.
inline constexpr std::uint16_t kFunctionKindCount = 0
#define TARNELL_FUNCTION(...) +1
#include "common/function_table.def"
#undef TARNELL_FUNCTION
    ;

// The English name of a kind ("SUM", "CEILING.MATH").
std::string_view english_function_name(FunctionKind kind);

}  // namespace vantrel
