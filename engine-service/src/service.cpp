#include "service.h"

#include <cmath>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/command_readers.h"
#include "frame.h"
#include "request/request_decoder.h"
#include "result/calc_result.h"
#include "result/transform_result.h"

namespace tarnell::service {
namespace {

// Calls whose work is not part of this build yet answer with this error after their checks.
constexpr const char* kNotAvailable = "This engine call is not available in this version.";

// Steps 2 to 5 of a call with a command, inside the guard: decode the request, check the
// command's bytes, read it. Gives the command or the failure's message. The what-if call
// checks its command's bytes before it decodes the request.
template <typename Command>
struct Prepared {
  std::optional<CalcRequest> request;
  std::optional<Command> command;
  std::string failure;
};

template <typename Command, typename Reader>
Prepared<Command> prepare(const std::uint8_t* request, std::size_t length, const char* command,
                          const CommandRules& rules, Reader read, bool command_bytes_first) {
  Prepared<Command> prepared;
  std::string_view text;
  if (command_bytes_first) {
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
  if (!command_bytes_first) {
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

template <typename Command, typename Reader>
std::string json_command_call(const std::uint8_t* request, std::size_t length, const char* command,
                              const CommandRules& rules, Reader read, bool command_bytes_first = false) {
  if (!request_acceptable(request, length) || command == nullptr) return error_text(rules.bad_request);
  return outcome_text(guarded([&]() -> Outcome {
    Prepared<Command> prepared = prepare<Command>(request, length, command, rules, read, command_bytes_first);
    if (!prepared.command) return Outcome::failure(std::move(prepared.failure));
    return Outcome::failure(kNotAvailable);
  }));
}

template <typename Command, typename Reader>
std::string transform_call(const std::uint8_t* request, std::size_t length, const char* command,
                           const CommandRules& rules, Reader read) {
  if (!request_acceptable(request, length) || command == nullptr) return error_text(rules.bad_request);
  return bridge::write_transform_result(guarded([&]() -> TransformOutcome {
    Prepared<Command> prepared = prepare<Command>(request, length, command, rules, read, false);
    if (!prepared.command) return TransformOutcome::failure(std::move(prepared.failure));
    return TransformOutcome::failure(kNotAvailable);
  }));
}

}  // namespace

std::string calc_bytes(const std::uint8_t* request, std::size_t length) {
  if (!request_acceptable(request, length)) return error_text("Invalid calculation buffer");
  return bridge::write_calc_result(guarded([&]() -> CalcOutcome {
    vantrel::Result<CalcRequest> decoded = bridge::decode_calc_request(request, length);
    if (!decoded) return CalcOutcome::failure(decoded.error().message);
    return CalcOutcome::failure(kNotAvailable);
  }));
}

std::string audit_bytes(const std::uint8_t* request, std::size_t length, const char* command) {
  return json_command_call<AuditCommand>(request, length, command, kAuditRules, read_audit_command);
}

std::string cell_transform_bytes(const std::uint8_t* request, std::size_t length, const char* command) {
  return transform_call<GeometryOperation>(request, length, command, kCellTransformRules, read_geometry_operation);
}

std::string transform_bytes(const std::uint8_t* request, std::size_t length, const char* command) {
  return transform_call<ReferenceOperation>(request, length, command, kTransformRules, read_reference_operation);
}

std::string conditional_bytes(const std::uint8_t* request, std::size_t length, const char* command) {
  return json_command_call<std::vector<ConditionalProbe>>(request, length, command, kConditionalRules,
                                                          read_conditional_command);
}

std::string what_if_bytes(const std::uint8_t* request, std::size_t length, const char* command, void*,
                          int (*)(void*)) {
  // A bad command is reported before the request is decoded.
  return json_command_call<Command>(request, length, command, kWhatIfRules, read_what_if_command,
                                    /*command_bytes_first=*/true);
}

std::string calc_catalog() {
  return outcome_text(guarded([]() -> Outcome { return Outcome::failure(kNotAvailable); }));
}

std::int32_t chart_fit(const double* x, const double* y, std::size_t n, std::int32_t degree, double* out) {
  if (x == nullptr || y == nullptr || out == nullptr || degree < 1 || degree > 6) return 1;
  const std::size_t terms = static_cast<std::size_t>(degree) + 1;
  if (n < terms || n > 200'000 / terms) return 1;
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(x[i]) || std::fabs(x[i]) > 1.0000001) return 1;
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(y[i])) return 1;
  return 2;  // the least-squares solver is not part of this build yet
}

}  // namespace tarnell::service
