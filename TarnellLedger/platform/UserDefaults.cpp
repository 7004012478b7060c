/*
 * Holds preferences in one map whose values are a text, a truth value or a list of texts, and
 * keeps the store the program currently uses. Getters answer only when the stored type is the one
 * asked for; setters replace whatever the key held.
 */
#include "platform/UserDefaults.h"

namespace tarnell {

std::optional<std::string> MemoryUserDefaults::string(std::string_view key) const {
  const auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&found->second)) return *text;
  return std::nullopt;
}

void MemoryUserDefaults::setString(std::string_view key, std::string_view value) {
  // A key has one value of one type: setting a text over a truth value makes boolean() answer
  // absent afterwards.
  values_.insert_or_assign(std::string(key), std::string(value));
}

std::optional<bool> MemoryUserDefaults::boolean(std::string_view key) const {
  const auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  if (const auto* flag = std::get_if<bool>(&found->second)) return *flag;
  return std::nullopt;
}

void MemoryUserDefaults::setBool(std::string_view key, bool value) {
  values_.insert_or_assign(std::string(key), value);
}

std::optional<std::vector<std::string>> MemoryUserDefaults::stringArray(std::string_view key) const {
  const auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  if (const auto* list = std::get_if<std::vector<std::string>>(&found->second)) return *list;
  return std::nullopt;
}

void MemoryUserDefaults::setStringArray(std::string_view key, const std::vector<std::string>& values) {
  values_.insert_or_assign(std::string(key), values);
}

void MemoryUserDefaults::remove(std::string_view key) {
  if (const auto found = values_.find(key); found != values_.end()) values_.erase(found);
}

namespace {
std::shared_ptr<UserDefaults>& installedDefaults() {
  // Made on first use, so preferences can be read before any store is installed.
  static std::shared_ptr<UserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
  return defaults;
}
}  // namespace

UserDefaults& standardUserDefaults() { return *installedDefaults(); }

void setStandardUserDefaults(std::shared_ptr<UserDefaults> defaults) {
  // Null installs a fresh, empty in-memory store, so standardUserDefaults() can always
  // dereference. References it returned earlier dangle once the replaced store loses its last
  // owner.
  installedDefaults() = defaults ? std::move(defaults) : std::make_shared<MemoryUserDefaults>();
}

}  // namespace tarnell
