#pragma once
// What every text-returning export shares: argument checks, the guard that turns an
// unexpected stop into an ordinary error result, and the result text itself.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "result/outcome.h"
#include "utf8.h"

namespace tarnell::service {

inline constexpr std::size_t kMaxRequestBytes = 100'000'000;

// The outcome of an export whose result is a JSON value.
using Outcome = CallOutcome<nlohmann::json>;

// Runs `work`; any exception or engine stop inside it becomes the "stopped" outcome, and
// whatever the work was building is discarded with it.
// `work` returns a CallOutcome of some result type.
template <typename Work>
auto guarded(Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (...) {
    return decltype(work())::stopped();
  }
}

// The compact JSON text of an outcome: the value, or {"error": text}.
std::string outcome_text(const Outcome& outcome);
std::string error_text(std::string_view message);

// The messages of one export's command checks, in the order they are made.
struct CommandRules {
  const char* bad_request;   // null pointer or request over the size limit
  const char* bad_utf8;      // command not valid UTF-8
  std::size_t max_bytes;     // command length limit
  const char* too_long;      // command over the limit
  const char* bad_command;   // command not the expected JSON
};

extern const CommandRules kAuditRules;
extern const CommandRules kCellTransformRules;
extern const CommandRules kTransformRules;
extern const CommandRules kConditionalRules;
extern const CommandRules kWhatIfRules;

bool request_acceptable(const std::uint8_t* request, std::size_t length);

// Reads a command up to its NUL and checks UTF-8 and length; the failure is the message.
std::optional<std::string> check_command(const char* command, const CommandRules& rules, std::string_view& text);

}  // namespace tarnell::service
