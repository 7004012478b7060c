/*
 * Expands the function table at compile time into two arrays: the facts indexed by kind number,
 * and the kinds in the table's row order. A static_assert stops the build unless the numbers fill
 * the index range, which lets the lookup index directly. The argument-count check works on facts
 * the caller has already looked up, and the file prefix on their prefix field.
 */
#include "base/function_facts.h"

namespace vantrel {
namespace {

using enum FunctionPrefix;
using enum FunctionFamily;
using enum FunctionArity;
using enum FunctionShape;
using enum FunctionVolatility;
using enum FunctionFormat;

// <unistd.h> defines F_TEST (for lockf) as a macro; keep it out of the kind names.
#pragma push_macro("F_TEST")
#undef F_TEST

// Each row writes the slot of its own number, so rows may stand in any order. A number at or past
// the count would index outside the array, which constant evaluation rejects.
constexpr std::array<FunctionFacts, kFunctionKindCount> build_facts() {
  std::array<FunctionFacts, kFunctionKindCount> facts{};
#define TARNELL_FUNCTION(kind_, number, name_, prefix_, family_, min_, max_, arity_, shape_, volatility_, format_, \
                         body_)                                                                                 \
  facts[number] = FunctionFacts{FunctionKind::kind_, name_,   prefix_,      family_, min_,                      \
                                max_,                arity_, shape_, volatility_,   format_};
#include "common/function_table.def"
#undef TARNELL_FUNCTION
  return facts;
}

constexpr std::array<FunctionKind, kFunctionKindCount> build_order() {
  std::array<FunctionKind, kFunctionKindCount> order{};
  std::size_t next = 0;
#define TARNELL_FUNCTION(kind_, ...) order[next++] = FunctionKind::kind_;
#include "common/function_table.def"
#undef TARNELL_FUNCTION
  return order;
}

#pragma pop_macro("F_TEST")

constexpr std::array<FunctionFacts, kFunctionKindCount> kFacts = build_facts();
constexpr std::array<FunctionKind, kFunctionKindCount> kOrder = build_order();

// Every number from 0 to the count appears once: a row with a wrong or repeated number leaves
// a slot whose kind does not match its place.
constexpr bool numbers_are_dense() {
  for (std::size_t i = 0; i < kFacts.size(); ++i) {
    // An unfilled slot keeps kind 0, which betrays it everywhere but in slot 0; there the empty
    // name does.
    if (static_cast<std::size_t>(kFacts[i].kind) != i || kFacts[i].name.empty()) return false;
  }
  return true;
}
static_assert(numbers_are_dense(), "the function table must number its kinds 0..N-1, each once");

}  // namespace

const FunctionFacts& function_facts(FunctionKind kind) { return kFacts[static_cast<std::size_t>(kind)]; }

const std::array<FunctionKind, kFunctionKindCount>& function_catalog_order() { return kOrder; }

bool accepts_argument_count(const FunctionFacts& facts, std::size_t count) {
  if (count < facts.min_args) return false;
  // 255 means no upper limit, so a call with 300 arguments passes here.
  if (facts.max_args != kAnyArgumentCount && count > facts.max_args) return false;
  switch (facts.arity) {
    case FunctionArity::counted: return true;
    case FunctionArity::even: return count % 2 == 0;
    case FunctionArity::odd: return count % 2 == 1;
    // 4 is refused because the second key would lack its order; 2 passes as an array with a single
    // key.
    case FunctionArity::sortby: return count == 2 || count == 3 || (count >= 5 && count % 2 == 1);
  }
  return false;
}

std::string_view file_function_prefix(FunctionPrefix prefix) {
  switch (prefix) {
    case FunctionPrefix::plain: return "";
    case FunctionPrefix::xlfn: return "_xlfn.";
    case FunctionPrefix::xlws: return "_xlfn._xlws.";
  }
  return "";
}

}  // namespace vantrel
