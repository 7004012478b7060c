#pragma once
// What conditional statistics report besides their values.
#include <cstdint>
#include <optional>
#include <string>

namespace tarnell {

// The warning after conditional statistics: absent when no expression failed.
std::optional<std::string> conditionalErrorsWarning(std::int64_t evaluationErrors);

}  // namespace tarnell
