#pragma once
// The user's preferences in a QSettings file: the desktop's usual place for the application,
// or a file of its own (tests give each run a temporary one).
#include <QSettings>
#include <QString>

#include <memory>

#include "platform/UserDefaults.h"

namespace tarnell {

class QtUserDefaults final : public UserDefaults {
 public:
  // The application's settings ("Tarnell Ledger" in the user's configuration folder).
  QtUserDefaults();
  // Settings kept in this INI file.
  explicit QtUserDefaults(const QString& iniFile);

  std::optional<std::string> string(std::string_view key) const override;
  void setString(std::string_view key, std::string_view value) override;
  std::optional<bool> boolean(std::string_view key) const override;
  void setBool(std::string_view key, bool value) override;
  std::optional<std::vector<std::string>> stringArray(std::string_view key) const override;
  void setStringArray(std::string_view key, const std::vector<std::string>& values) override;
  void remove(std::string_view key) override;

  // Writes pending changes to the file now (they are written at exit in any case).
  void sync();
  QString fileName() const { return settings_->fileName(); }

 private:
  std::unique_ptr<QSettings> settings_;
};

}  // namespace tarnell
