#pragma once
// Everything start-up builds, in its order, around an existing QApplication: the document
// controller, the application's settings and main-thread poster, the delegate, the fonts, the
// files handed over, and the launch completion that opens the first window.
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnell {

class AppDelegate;

struct LaunchOptions {
  std::vector<std::string> arguments;  // without the program name
  // Preferences kept in this INI file instead of the user's (tests, screenshots).
  std::optional<QString> settingsFile;
  // Opens a file handed over at start; empty: the delegate's own.
  std::function<void(const std::filesystem::path&)> fileOpener;
};

class ApplicationSession {
 public:
  explicit ApplicationSession(const LaunchOptions& options);
  // Closes every document.
  ~ApplicationSession();
  ApplicationSession(const ApplicationSession&) = delete;
  ApplicationSession& operator=(const ApplicationSession&) = delete;

  AppDelegate& delegate() { return *delegate_; }
  // The steps of start-up, in the order they ran.
  const std::vector<std::string>& steps() const { return steps_; }

 private:
  std::unique_ptr<AppDelegate> delegate_;
  std::vector<std::string> steps_;
};

// Preferences-file option of the command line: "--settings=FILE".
std::optional<QString> settingsFileArgument(const std::vector<std::string>& arguments);

}  // namespace tarnell
