#pragma once
// What every text-returning export shares: argument checks, the guard that turns an
// unexpected stop into an ordinary error result, and the result text itself.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnell::service {

inline constexpr std::size_t kMaxRequestBytes = 100'000'000;
inline constexpr const char* kStoppedMessage =
    "Calculation engine stopped unexpectedly; workbook contents are intact.";

// The outcome of an export's work: a JSON value, an error text, or "stopped".
struct Outcome {
  enum class Kind { Value, Error, Stopped };
  Kind kind = Kind::Stopped;
  nlohmann::json value;
  std::string error;

  static Outcome of(nlohmann::json value) { return Outcome{Kind::Value, std::move(value), {}}; }
  static Outcome failure(std::string message) { return Outcome{Kind::Error, nullptr, std::move(message)}; }
  static Outcome stopped() { return Outcome{Kind::Stopped, nullptr, {}}; }
};

// Runs `work`; any exception or engine stop inside it becomes Outcome::stopped().
Outcome guarded(const std::function<Outcome()>& work);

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

bool is_valid_utf8(std::string_view text);

}  // namespace tarnell::service
