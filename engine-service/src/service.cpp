#include "service.h"

#include <cmath>

#include "frame.h"

namespace tarnell::service {
namespace {

// Calls whose work is not part of this build yet answer with this error after their checks.
constexpr const char* kNotAvailable = "This engine call is not available in this version.";

std::string command_call(const std::uint8_t* request, std::size_t length, const char* command,
                         const CommandRules& rules) {
  if (!request_acceptable(request, length) || command == nullptr) return error_text(rules.bad_request);
  return outcome_text(guarded([&]() -> Outcome {
    std::string_view text;
    if (auto problem = check_command(command, rules, text)) return Outcome::failure(*problem);
    return Outcome::failure(kNotAvailable);
  }));
}

}  // namespace

std::string calc_bytes(const std::uint8_t* request, std::size_t length) {
  if (!request_acceptable(request, length)) return error_text("Invalid calculation buffer");
  return outcome_text(guarded([&]() -> Outcome { return Outcome::failure(kNotAvailable); }));
}

std::string audit_bytes(const std::uint8_t* request, std::size_t length, const char* command) {
  return command_call(request, length, command, kAuditRules);
}

std::string cell_transform_bytes(const std::uint8_t* request, std::size_t length, const char* command) {
  return command_call(request, length, command, kCellTransformRules);
}

std::string transform_bytes(const std::uint8_t* request, std::size_t length, const char* command) {
  return command_call(request, length, command, kTransformRules);
}

std::string conditional_bytes(const std::uint8_t* request, std::size_t length, const char* command) {
  return command_call(request, length, command, kConditionalRules);
}

std::string what_if_bytes(const std::uint8_t* request, std::size_t length, const char* command, void*,
                          int (*)(void*)) {
  // The what-if call checks its command before it looks at the request.
  if (request == nullptr || command == nullptr) return error_text(kWhatIfRules.bad_request);
  std::string_view text;
  if (auto problem = check_command(command, kWhatIfRules, text)) return error_text(*problem);
  if (length > kMaxRequestBytes) return error_text(kWhatIfRules.bad_request);
  return error_text(kNotAvailable);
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
