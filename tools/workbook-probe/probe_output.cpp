#include <cstdio>

#include "probe.h"

namespace tarnell::probe {

void printLine(const nlohmann::ordered_json& object) {
  // Texts reaching here are UTF-8 (arguments are checked, engine texts are UTF-8); should a
  // stray byte come through it becomes U+FFFD rather than an exception.
  const std::string line = object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
}

void printLine(const nlohmann::json& object) {
  const std::string line = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
}

int refuse(std::string_view sentence) {
  std::fwrite(sentence.data(), 1, sentence.size(), stderr);
  std::fputc('\n', stderr);
  return 1;
}

std::string inQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

}  // namespace tarnell::probe
