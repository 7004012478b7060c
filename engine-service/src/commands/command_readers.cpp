/*
 * Turns JSON text into command structs and refuses the whole text when a field does not fit. The
 * text is parsed into a flat tape, where a value is known by its index and the outermost one sits
 * at 0. Struct readers go through read_fields: locate finds where each field's value starts, then
 * the member's type picks the read overload, which may recurse into lists and inner structs. A
 * field that was not found travels as npos, and the overload chosen decides whether that refuses
 * or leaves a default. What-if commands first need their kind, which selects the struct to fill.
 */
#include "commands/command_readers.h"

#include <array>
#include <cstddef>
#include <limits>
#include <string>

#include "commands/json_tape.h"

namespace tarnell::service {
namespace {

using json::Tape;
constexpr std::size_t npos = Tape::npos;

// An optional field that reads as `fallback` when absent or null.
template <typename T>
struct OrDefault {
  // Refers straight into the struct being filled. The fallback is whatever the member already
  // holds, so the struct must be freshly made.
  T& value;
};

// Every reader is declared here so that the generic readers below find them all.
bool read(const Tape& t, std::size_t at, Coordinate& out);
bool read(const Tape& t, std::size_t at, AuditCommand& out);
bool read(const Tape& t, std::size_t at, ConditionalProbe& out);
// A type of its own, so that overload choice keeps these probes away from the generic vector
// reader. It may still be incomplete here, since a declaration can name it as a by-value
// parameter.
struct SheetBoundProbes;
bool read(const Tape& t, std::size_t at, SheetBoundProbes probes);
bool read(const Tape& t, std::size_t at, ReferenceOperation& out);
bool read(const Tape& t, std::size_t at, StepProbe& out);
bool read(const Tape& t, std::size_t at, ReferenceStep& out);
bool read(const Tape& t, std::size_t at, FormulaProbe& out);
bool read(const Tape& t, std::size_t at, GeometryOperation& out);
bool read(const Tape& t, std::size_t at, InputTable& out);
// The two templates need each other's declaration early: for an optional list of doubles,
// argument-dependent lookup searches only std and the tape's namespace, and would not find the
// vector reader.
template <typename T>
bool read(const Tape& t, std::size_t at, std::optional<T>& out);
template <typename T>
bool read(const Tape& t, std::size_t at, std::vector<T>& out);

// The npos test has to come first, since npos is no entry whose type could be asked.
bool present(const Tape& t, std::size_t at) { return at != npos && t.type(at) != Tape::Type::Null; }

// Where each named field's value starts: from an object's keys (a field given twice refuses
// the object; unknown keys are skipped) or from an array's elements in field order.
template <std::size_t N>
bool locate(const Tape& t, std::size_t at, const std::array<std::string_view, N>& names,
            std::array<std::size_t, N>& slots) {
  // Clearing first lets npos mean both "not given" and "not yet seen". For
  // {"sheet":0,"row":3,"column":2} the object is entry 0, keys are entries 1, 3 and 5, and the
  // slots become 2, 4 and 6.
  slots.fill(npos);
  if (t.type(at) == Tape::Type::Object) {
    const std::size_t end = t.next(at);
    for (std::size_t i = at + 1; i < end;) {
      const std::string_view key = t.text(i);
      const std::size_t value = i + 1;
      for (std::size_t f = 0; f < N; ++f) {
        if (names[f] != key) continue;
        if (slots[f] != npos) return false;
        slots[f] = value;
        break;
      }
      // Steps over the whole value, however deep, so a key inside a nested object is not taken for
      // a field of this one.
      i = t.next(value);
    }
    return true;
  }
  if (t.type(at) == Tape::Type::Array) {
    const std::uint64_t count = t.count(at);
    // Checked before the loop, which would otherwise write past the slots. A shorter array is fine
    // here: its trailing fields stay npos, and their readers decide.
    if (count > N) return false;
    std::size_t i = at + 1;
    for (std::size_t f = 0; f < count; ++f) {
      slots[f] = i;
      i = t.next(i);
    }
    return true;
  }
  return false;
}

// Scalars. A missing value (npos) refuses a required field.

// A JSON integer (no fraction, no exponent) within [low, high].
bool integer_in(const Tape& t, std::size_t at, std::int64_t low, std::int64_t high, std::int64_t& out) {
  if (at == npos) return false;
  std::int64_t value;
  // The parser gives negative integers as Integer and others as Unsigned. An Unsigned value is
  // compared before it is cast, so 18446744073709551615 is refused instead of turning into -1.
  // This needs a `high` that is not negative.
  if (t.type(at) == Tape::Type::Integer) {
    value = t.integer(at);
  } else if (t.type(at) == Tape::Type::Unsigned && t.unsigned_integer(at) <= static_cast<std::uint64_t>(high)) {
    value = static_cast<std::int64_t>(t.unsigned_integer(at));
  } else {
    return false;
  }
  if (value < low || value > high) return false;
  out = value;
  return true;
}

// Signed integer fields: 32-bit values.
bool read(const Tape& t, std::size_t at, std::int64_t& out) {
  return integer_in(t, at, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), out);
}

// Non-negative integer fields.
bool read(const Tape& t, std::size_t at, std::uint32_t& out) {
  std::int64_t value = 0;
  if (!integer_in(t, at, 0, std::numeric_limits<std::uint32_t>::max(), value)) return false;
  out = static_cast<std::uint32_t>(value);
  return true;
}

// Takes any JSON number, so 5 and 5.0 read alike. An integer beyond 2^53 in size may be rounded to
// a nearby double.
bool read(const Tape& t, std::size_t at, double& out) {
  if (at == npos) return false;
  switch (t.type(at)) {
    case Tape::Type::Integer:
      out = static_cast<double>(t.integer(at));
      return true;
    case Tape::Type::Unsigned:
      out = static_cast<double>(t.unsigned_integer(at));
      return true;
    case Tape::Type::Float:
      out = t.number(at);
      return true;
    default:
      return false;
  }
}

bool read(const Tape& t, std::size_t at, std::string& out) {
  if (at == npos || t.type(at) != Tape::Type::String) return false;
  // Copies the characters, because the result outlives the tape.
  out.assign(t.text(at));
  return true;
}

bool read(const Tape& t, std::size_t at, bool& out) {
  if (at == npos || t.type(at) != Tape::Type::Boolean) return false;
  out = t.at(at).boolean;
  return true;
}

// A (row, column) pair: exactly two integers in an array.
bool read(const Tape& t, std::size_t at, std::pair<std::int64_t, std::int64_t>& out) {
  if (at == npos || t.type(at) != Tape::Type::Array || t.count(at) != 2) return false;
  // The second element is reached by stepping over the first; the count check above ensures both
  // exist.
  return read(t, at + 1, out.first) && read(t, t.next(at + 1), out.second);
}

// Absent or null succeeds and leaves the member alone. A value that is present must still have the
// right type, so "filtered":"yes" refuses the table.
template <typename T>
bool read(const Tape& t, std::size_t at, OrDefault<T> field) {
  return !present(t, at) || read(t, at, field.value);
}

template <typename T>
bool read(const Tape& t, std::size_t at, std::optional<T>& out) {
  if (!present(t, at)) {
    out.reset();
    return true;
  }
  T value{};
  if (!read(t, at, value)) return false;
  out = std::move(value);
  return true;
}

// A bare list is required: absent or null refuses, while [] gives an empty vector. After a bad
// element `out` may hold those before it, so a caller must discard it on false.
template <typename T>
bool read(const Tape& t, std::size_t at, std::vector<T>& out) {
  if (at == npos || t.type(at) != Tape::Type::Array) return false;
  out.clear();
  out.reserve(static_cast<std::size_t>(t.count(at)));  // counted while parsing, not claimed
  const std::size_t end = t.next(at);
  for (std::size_t i = at + 1; i < end; i = t.next(i)) {
    T value{};
    if (!read(t, i, value)) return false;
    out.push_back(std::move(value));
  }
  return true;
}

// Locates the named fields, then reads each into its member, in order.
template <std::size_t N, typename... Members>
bool read_fields(const Tape& t, std::size_t at, const std::array<std::string_view, N>& names,
                 Members&&... members) {
  // Names and members are paired by position only. This checks the counts, so two swapped names
  // whose members share a type would still compile and fill each other's fields.
  static_assert(sizeof...(Members) == N);
  if (at == npos) return false;
  std::array<std::size_t, N> slots;
  if (!locate(t, at, names, slots)) return false;
  std::size_t i = 0;
  // The && fold runs left to right and stops at the first refusal, which keeps i++ in step with
  // the members.
  return (read(t, slots[i++], std::forward<Members>(members)) && ...);
}

bool read(const Tape& t, std::size_t at, Coordinate& out) {
  // The order of names is also the order of the array form: [0,3,2] is sheet 0, row 3, column 2.
  static constexpr std::array<std::string_view, 3> names{"sheet", "row", "column"};
  return read_fields(t, at, names, out.sheet, out.row, out.column);
}

bool read(const Tape& t, std::size_t at, AuditCommand& out) {
  static constexpr std::array<std::string_view, 4> names{"sheet", "row", "column", "kind"};
  return read_fields(t, at, names, out.sheet, out.row, out.column, out.kind);
}

bool read(const Tape& t, std::size_t at, ConditionalProbe& out) {
  static constexpr std::array<std::string_view, 6> names{"id",      "sheet",   "origin_row",
                                                         "origin_column", "formula", "cells"};
  return read_fields(t, at, names, out.id, out.sheet, out.origin_row, out.origin_column, out.formula, out.cells);
}

// The probes of a structure edit, which never moves a formula to another sheet: they are read
// without a new sheet (a "new_sheet" key is skipped like any unknown one).
struct SheetBoundProbes {
  std::vector<FormulaProbe>& probes;
};

bool read(const Tape& t, std::size_t at, SheetBoundProbes out) {
  // Without new_sheet, relative_fixed is the eighth element of the array form; in a full
  // FormulaProbe it is the ninth.
  static constexpr std::array<std::string_view, 8> names{"key",     "formula",    "sheet",         "row",
                                                         "column",  "new_row",    "new_column", "relative_fixed"};
  if (at == npos || t.type(at) != Tape::Type::Array) return false;
  out.probes.clear();
  out.probes.reserve(static_cast<std::size_t>(t.count(at)));  // counted while parsing, not claimed
  const std::size_t end = t.next(at);
  for (std::size_t i = at + 1; i < end; i = t.next(i)) {
    // Made anew each turn: an omitted relative_fixed keeps what the probe holds, so a reused probe
    // would pass on the previous one's true.
    FormulaProbe probe;
    if (!read_fields(t, i, names, probe.key, probe.formula, probe.sheet, probe.row, probe.column, probe.new_row,
                     probe.new_column, OrDefault<bool>{probe.relative_fixed}))
      return false;
    out.probes.push_back(std::move(probe));
  }
  return true;
}

bool read(const Tape& t, std::size_t at, StepProbe& out) {
  static constexpr std::array<std::string_view, 5> names{"key", "row", "column", "new_row", "new_column"};
  return read_fields(t, at, names, out.key, out.row, out.column, out.new_row, out.new_column);
}

bool read(const Tape& t, std::size_t at, ReferenceStep& out) {
  static constexpr std::array<std::string_view, 5> names{"action", "at", "count", "probes", "dropped"};
  // The last two lists may be left out, so ["insert_rows",5,2] is a complete step.
  return read_fields(t, at, names, out.action, out.at, out.count, OrDefault<std::vector<StepProbe>>{out.probes},
                     OrDefault<std::vector<std::string>>{out.dropped});
}

bool read(const Tape& t, std::size_t at, ReferenceOperation& out) {
  static constexpr std::array<std::string_view, 7> names{"action", "sheet", "at",  "count",
                                                         "name",   "probes", "then"};
  // Only "then" may be missing; "name" must be given as a string whatever the action, if only "".
  return read_fields(t, at, names, out.action, out.sheet, out.at, out.count, out.name, SheetBoundProbes{out.probes},
                     OrDefault<std::vector<ReferenceStep>>{out.then});
}

bool read(const Tape& t, std::size_t at, FormulaProbe& out) {
  static constexpr std::array<std::string_view, 9> names{"key",     "formula",    "sheet",     "row",
                                                         "column",  "new_row",    "new_column", "new_sheet",
                                                         "relative_fixed"};
  return read_fields(t, at, names, out.key, out.formula, out.sheet, out.row, out.column, out.new_row,
                     out.new_column, out.new_sheet, OrDefault<bool>{out.relative_fixed});
}

bool read(const Tape& t, std::size_t at, GeometryOperation& out) {
  // Only target_sheet may be absent or null. The target row and column are required for every
  // action.
  static constexpr std::array<std::string_view, 10> names{
      "action", "sheet",        "row",        "column",        "height",
      "width",  "target_sheet", "target_row", "target_column", "probes"};
  return read_fields(t, at, names, out.action, out.sheet, out.row, out.column, out.height, out.width,
                     out.target_sheet, out.target_row, out.target_column, out.probes);
}

bool read(const Tape& t, std::size_t at, InputTable& out) {
  static constexpr std::array<std::string_view, 7> names{"name",    "sheet",   "reference", "headers",
                                                         "totals", "columns", "filtered"};
  // As columns is required and follows two optional numbers, the array form fills their places
  // with null: ["T","S","A1:B3",null,null,["a","b"]] reads with 0 headers, 0 totals and filtered
  // false.
  return read_fields(t, at, names, out.name, out.sheet, out.reference, OrDefault<std::uint32_t>{out.headers},
                     OrDefault<std::uint32_t>{out.totals}, out.columns, OrDefault<bool>{out.filtered});
}

// The variant's tag: the "kind" key of an object, or the first element of an array.
std::optional<std::string> command_kind(const Tape& t) {
  // Stays npos for a scalar, an empty container or an object without the key, and the string
  // reader below then refuses.
  std::size_t at = npos;
  if (t.type(0) == Tape::Type::Object) {
    // i stands on a key and i + 1 on its value, so the step lands on the next key. The outermost
    // object spans the whole tape, hence size() as the end.
    for (std::size_t i = 1; i < t.size(); i = t.next(i + 1)) {
      if (t.text(i) == "kind") {
        at = i + 1;
        break;
      }
    }
  } else if (t.type(0) == Tape::Type::Array && t.count(0) > 0) {
    at = 1;
  }
  std::string kind;
  if (!read(t, at, kind)) return std::nullopt;
  return kind;
}

std::optional<Command> read_command(const Tape& t) {
  const std::optional<std::string> kind = command_kind(t);
  if (!kind) return std::nullopt;
  std::string tag;  // read again so that a repeated "kind" key is refused like any other
  if (*kind == "goal_seek") {
    static constexpr std::array<std::string_view, 7> names{"kind", "target", "changing", "goal",
                                                           "tolerance", "lower", "upper"};
    GoalSeekCommand c;
    if (!read_fields(t, 0, names, tag, c.target, c.changing, c.goal, c.tolerance, c.lower, c.upper))
      return std::nullopt;
    return Command{std::move(c)};
  }
  if (*kind == "sensitivity") {
    static constexpr std::array<std::string_view, 6> names{"kind",   "target", "changing",
                                                           "values", "second", "second_values"};
    // The second axis is optional, and its two fields are not checked against each other here.
    // ["sensitivity",[0,1,1],[0,2,1],[1,2]] reads with both empty.
    SensitivityCommand c;
    if (!read_fields(t, 0, names, tag, c.target, c.changing, c.values, c.second, c.second_values))
      return std::nullopt;
    return Command{std::move(c)};
  }
  return std::nullopt;
}

// Builds the value from scratch and returns it only when everything was read, so a half-filled one
// never reaches the caller.
template <typename T>
std::optional<T> read_document(std::string_view text) {
  const std::optional<Tape> tape = Tape::parse(text);
  if (!tape) return std::nullopt;
  T value{};
  if (!read(*tape, 0, value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<AuditCommand> read_audit_command(std::string_view text) { return read_document<AuditCommand>(text); }

// Does not use read_document, since the variant has no read overload: its kind has to choose the
// alternative first.
std::optional<Command> read_what_if_command(std::string_view text) {
  const std::optional<Tape> tape = Tape::parse(text);
  if (!tape) return std::nullopt;
  return read_command(*tape);
}

std::optional<std::vector<ConditionalProbe>> read_conditional_command(std::string_view text) {
  return read_document<std::vector<ConditionalProbe>>(text);
}

std::optional<ReferenceOperation> read_reference_operation(std::string_view text) {
  return read_document<ReferenceOperation>(text);
}

std::optional<GeometryOperation> read_geometry_operation(std::string_view text) {
  return read_document<GeometryOperation>(text);
}

// An empty array gives an empty list, which callers must tell apart from the nullopt of a refusal.
std::optional<std::vector<InputTable>> read_input_tables(std::string_view text) {
  return read_document<std::vector<InputTable>>(text);
}

}  // namespace tarnell::service
