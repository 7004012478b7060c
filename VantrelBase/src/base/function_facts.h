#pragma once
// The facts of every function kind, read from the one function table: its name, how files
// prefix it, its family, the argument counts it accepts, the shape and format of its result.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/function_kind.h"

namespace vantrel {

enum class FunctionPrefix : std::uint8_t { plain, xlfn, xlws };

enum class FunctionFamily : std::uint8_t {
  logical, math, lookup, information, text, statistical, date_time, financial, engineering, database,
};

// How the argument count is checked beyond min..max.
enum class FunctionArity : std::uint8_t {
  counted,  // any count from min to max
  even,     // an even count (condition and value pairs)
  odd,      // an odd count (name and value pairs, then a result)
  sortby,   // 2, 3, or an odd count of at least 5 (an array, then key and order pairs)
};

enum class FunctionShape : std::uint8_t { scalar, element_wise, dynamic, spilling };

enum class FunctionVolatility : std::uint8_t { stable, volatile_ };

// The number format a typed formula takes from the function it calls.
enum class FunctionFormat : std::uint8_t { no_format, first_argument, date, date_and_time, currency, percent, percent2 };

inline constexpr std::uint8_t kAnyArgumentCount = 255;

struct FunctionFacts {
  FunctionKind kind{};
  std::string_view name;
  FunctionPrefix prefix = FunctionPrefix::plain;
  FunctionFamily family = FunctionFamily::logical;
  std::uint8_t min_args = 0;
  std::uint8_t max_args = kAnyArgumentCount;
  FunctionArity arity = FunctionArity::counted;
  FunctionShape shape = FunctionShape::scalar;
  FunctionVolatility volatility = FunctionVolatility::stable;
  FunctionFormat format = FunctionFormat::no_format;
};

// The facts of a kind (indexed by its number).
const FunctionFacts& function_facts(FunctionKind kind);

// Every kind in the catalog's order (the order of the table).
const std::array<FunctionKind, kFunctionKindCount>& function_catalog_order();

// Whether a call with this many arguments may run.
bool accepts_argument_count(const FunctionFacts& facts, std::size_t count);

// The name a workbook file stores for the kind ("_xlfn.XLOOKUP", "_xlfn._xlws.FILTER", "SUM").
std::string_view file_function_prefix(FunctionPrefix prefix);

}  // namespace vantrel
