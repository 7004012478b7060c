#pragma once
// Outcome of an engine operation that can fail with a message text.
#include <string>
#include <utility>

#include "common/expected.h"

namespace vantrel {

struct Failure {
  std::string message;
};

inline Failure fail(std::string message) { return Failure{std::move(message)}; }

// r.error().message is the failure's text.
template <typename T>
using Result = Expected<T, Failure>;
using Status = Expected<void, Failure>;

// A fault inside the engine that must end the current call as "stopped" (the service frame
// catches it). Thrown instead of aborting the process.
struct EngineStop {
  std::string message;
};

[[noreturn]] inline void engine_stop(std::string message) { throw EngineStop{std::move(message)}; }

}  // namespace vantrel
