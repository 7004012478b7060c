#include "frame.h"

#include <cstring>
#include <new>

#include "base/result.h"

namespace tarnell::service {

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

Outcome guarded(const std::function<Outcome()>& work) {
  try {
    return work();
  } catch (const vantrel::EngineStop&) {
    return Outcome::stopped();
  } catch (...) {
    return Outcome::stopped();
  }
}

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

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra;
    std::uint32_t code;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    if (n - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const unsigned char d = p[i + k];
      if ((d & 0xC0) != 0x80) return false;
      code = (code << 6) | (d & 0x3F);
    }
    if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

std::optional<std::string> check_command(const char* command, const CommandRules& rules, std::string_view& text) {
  text = std::string_view(command, std::strlen(command));
  if (!is_valid_utf8(text)) return std::string(rules.bad_utf8);
  if (text.size() > rules.max_bytes) return std::string(rules.too_long);
  return std::nullopt;
}

}  // namespace tarnell::service
