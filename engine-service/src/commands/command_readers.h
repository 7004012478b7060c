#pragma once
// Strict readers of the engine's JSON commands and of the request's table list.
//
// Shared rules: one JSON value with white space around it; nesting at most 128 levels; an
// object type is a JSON object whose keys match the field names exactly, or a JSON array of
// the field values in declaration order; unknown keys are ignored whatever their value; a
// field given twice, a missing required field or a value of the wrong JSON type refuses the
// whole text; integer fields take JSON integers only (no fraction, no exponent), and fields
// described as non-negative refuse negatives; optional fields may be absent or null.
//
// A refusal is nullopt: the calling export answers with its one fixed message.
#include <optional>
#include <string_view>
#include <vector>

#include "commands/command_types.h"

namespace tarnell::service {

std::optional<AuditCommand> read_audit_command(std::string_view text);
std::optional<Command> read_what_if_command(std::string_view text);
std::optional<std::vector<ConditionalProbe>> read_conditional_command(std::string_view text);
std::optional<ReferenceOperation> read_reference_operation(std::string_view text);
std::optional<GeometryOperation> read_geometry_operation(std::string_view text);
std::optional<std::vector<InputTable>> read_input_tables(std::string_view text);

}  // namespace tarnell::service
