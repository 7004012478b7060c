#pragma once
// The user's preferences as a small key-value store. The application installs one backed by
// its settings file; tests and tools use the in-memory store. Main thread only.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarnell {

class UserDefaults {
 public:
  virtual ~UserDefaults() = default;
  // The text stored under the key; absent when none is stored or it is not text.
  virtual std::optional<std::string> string(std::string_view key) const = 0;
  virtual void setString(std::string_view key, std::string_view value) = 0;
  // The truth value stored under the key; absent when none is stored or it is no truth value.
  virtual std::optional<bool> boolean(std::string_view key) const = 0;
  virtual void setBool(std::string_view key, bool value) = 0;
  // The list of texts stored under the key; absent when none is stored or it is no such list.
  virtual std::optional<std::vector<std::string>> stringArray(std::string_view key) const = 0;
  virtual void setStringArray(std::string_view key, const std::vector<std::string>& values) = 0;
  virtual void remove(std::string_view key) = 0;

  // An absent or unreadable truth value reads as false.
  bool boolValue(std::string_view key) const { return boolean(key).value_or(false); }
};

class MemoryUserDefaults final : public UserDefaults {
 public:
  std::optional<std::string> string(std::string_view key) const override;
  void setString(std::string_view key, std::string_view value) override;
  std::optional<bool> boolean(std::string_view key) const override;
  void setBool(std::string_view key, bool value) override;
  std::optional<std::vector<std::string>> stringArray(std::string_view key) const override;
  void setStringArray(std::string_view key, const std::vector<std::string>& values) override;
  void remove(std::string_view key) override;

 private:
  std::map<std::string, std::variant<std::string, bool, std::vector<std::string>>, std::less<>> values_;
};

// The store the application reads its preferences from: an in-memory one until start-up
// installs the real one.
UserDefaults& standardUserDefaults();
void setStandardUserDefaults(std::shared_ptr<UserDefaults> defaults);

}  // namespace tarnell
