#pragma once
// What an export's work ends in: a result, an error text, or "stopped" (the engine stopped
// unexpectedly and whatever was being built was discarded).
#include <string>
#include <utility>

namespace tarnell::service {

// The error text of the "stopped" outcome.
inline constexpr const char* kStoppedMessage =
    "Calculation engine stopped unexpectedly; workbook contents are intact.";

template <typename T>
struct CallOutcome {
  enum class Kind { Value, Error, Stopped };
  Kind kind = Kind::Stopped;
  T value{};
  std::string error;

  static CallOutcome of(T value) { return CallOutcome{Kind::Value, std::move(value), {}}; }
  static CallOutcome failure(std::string message) { return CallOutcome{Kind::Error, T{}, std::move(message)}; }
  static CallOutcome stopped() { return CallOutcome{Kind::Stopped, T{}, {}}; }
};

}  // namespace tarnell::service
