#pragma once
// How one cell value is written in a worksheet: its `t` attribute, the text of its `v` element
// or of an inline string. The in-place rewrite, the cached results and the fresh package all
// write values through this one description, so they cannot drift apart.
#include <optional>
#include <string>
#include <string_view>

#include "model/Cell.h"

namespace tarnell {

// A constant is the cell's own content (its typed input); a cached result is what a formula
// last gave, as `cachedValueForSave` keeps it.
enum class CellValueRole { Constant, CachedResult };

struct CellValueXml {
  std::optional<std::string> type;        // the `t` attribute; none for a number
  std::optional<std::string> value;       // the text of `v`
  std::optional<std::string> inlineText;  // a constant text, written as an inline string
  // Nothing to write: a blank, or an error code of the application's own.
  bool empty() const { return !type && !value && !inlineText; }
};

// `input` is the cell's typed input: a constant number keeps the digits the user typed.
// A number that is not finite is written as the error #NUM!; a cached result is expected to
// have been through `cachedValueForSave` already.
CellValueXml cellValueXml(const Value& value, CellValueRole role, std::string_view input);

}  // namespace tarnell
