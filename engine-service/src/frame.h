#pragma once
// What every text-returning export shares: argument checks, the guard that turns an
// unexpected stop into an ordinary error result, and the result text itself.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "request/request_decoder.h"
#include "result/outcome.h"
#include "common/utf8.h"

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

// When a call checks its command's bytes (UTF-8, length): after decoding the request, or,
// for the what-if call, before it.
enum class CommandOrder { AfterRequest, BytesBeforeRequest };

// A call's decoded request and command, or the message of the first check that failed.
template <typename Command>
struct PreparedCall {
  std::optional<CalcRequest> request;
  std::optional<Command> command;
  std::string failure;  // set when `command` is absent
};

// What every call with a command does inside its guard before its own work: decode the
// request (the decoder's message on failure), check the command's bytes (the rules' UTF-8
// and length messages) and read it with `read` (the rules' fixed message on any refusal).
template <typename Command, typename Reader>
PreparedCall<Command> prepare_call(const std::uint8_t* request, std::size_t length, const char* command,
                                   const CommandRules& rules, Reader read,
                                   CommandOrder order = CommandOrder::AfterRequest) {
  PreparedCall<Command> prepared;
  std::string_view text;
  if (order == CommandOrder::BytesBeforeRequest) {
    if (auto problem = check_command(command, rules, text)) {
      prepared.failure = std::move(*problem);
      return prepared;
    }
  }
  vantrel::Result<CalcRequest> decoded = bridge::decode_calc_request(request, length);
  if (!decoded) {
    prepared.failure = decoded.error().message;
    return prepared;
  }
  if (order == CommandOrder::AfterRequest) {
    if (auto problem = check_command(command, rules, text)) {
      prepared.failure = std::move(*problem);
      return prepared;
    }
  }
  std::optional<Command> parsed = read(text);
  if (!parsed) {
    prepared.failure = rules.bad_command;
    return prepared;
  }
  prepared.request = std::move(*decoded);
  prepared.command = std::move(parsed);
  return prepared;
}

}  // namespace tarnell::service
