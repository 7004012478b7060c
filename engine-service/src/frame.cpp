/*
 * Makes the byte checks on a call's request and command, and the JSON text of its result. Limits
 * and messages come from a rules table per kind of command. Values and errors both end as compact
 * JSON, with invalid UTF-8 replaced.
 */
#include "frame.h"

#include <cstring>

namespace tarnell::service {

// The limit counts bytes, not characters, and is inclusive: 4096 bytes pass, 4097 do not.
const CommandRules kAuditRules{"Invalid audit request", "Invalid audit command", 4096, "Audit command too large",
                               "Invalid audit command"};
const CommandRules kCellTransformRules{"Invalid cell operation", "Invalid cell operation UTF-8", 8'000'000,
                                       "Related cell metadata exceeds 8 MB", "Invalid cell operation metadata"};
const CommandRules kTransformRules{"Invalid structure request", "Invalid operation UTF-8", 8'000'000,
                                   "Related reference metadata exceeds 8 MB", "Invalid structure operation"};
const CommandRules kConditionalRules{"Invalid conditional request", "Invalid conditional command", 8'000'000,
                                     "Conditional command exceeds 8 MB", "Invalid conditional command"};
const CommandRules kWhatIfRules{"Invalid what-if request", "Invalid what-if command", 256'000,
                                "What-if command too large", "Invalid what-if command"};

// With the default handler, invalid UTF-8 in the message would throw while the error is being
// reported.
std::string error_text(std::string_view message) {
  nlohmann::json object = nlohmann::json::object();
  object["error"] = std::string(message);
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string outcome_text(const Outcome& outcome) {
  switch (outcome.kind) {
    case Outcome::Kind::Value:
      return outcome.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case Outcome::Kind::Error:
      return error_text(outcome.error);
    case Outcome::Kind::Stopped:
      break;
  }
  return error_text(kStoppedMessage);
}

bool request_acceptable(const std::uint8_t* request, std::size_t length) {
  return request != nullptr && length <= kMaxRequestBytes;
}

// `text` points into the caller's buffer, so `command` must be non-null, end in a NUL and outlive
// it. A command both malformed and too long gets the UTF-8 message.
std::optional<std::string> check_command(const char* command, const CommandRules& rules, std::string_view& text) {
  text = std::string_view(command, std::strlen(command));
  if (!utf8::is_valid(text)) return std::string(rules.bad_utf8);
  if (text.size() > rules.max_bytes) return std::string(rules.too_long);
  return std::nullopt;
}

}  // namespace tarnell::service
