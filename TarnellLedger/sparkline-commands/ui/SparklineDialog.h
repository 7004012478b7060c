#pragma once
// The Sparklines dialog: source, destination, type, blanks, colours, scale, line width and the
// nine options of one group; "Apply", "Cancel" and, for a group that exists, "Remove Group".
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "sparkline-commands/SparklineCommands.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace tarnell {

class DataForm;

class SparklineDialog {
 public:
  explicit SparklineDialog(const SparklineDialogProposal& proposal);
  ~SparklineDialog();
  SparklineDialog(const SparklineDialog&) = delete;
  SparklineDialog& operator=(const SparklineDialog&) = delete;

  // Runs modally: the answers keyed by the labels (with "button"), or nothing on Cancel.
  std::optional<nlohmann::json> run();
  nlohmann::json answers() const;

 private:
  std::unique_ptr<DataForm> form_;
  std::map<std::string, QLineEdit*> fields_;
  std::map<std::string, QComboBox*> menus_;
  std::map<std::string, QCheckBox*> checks_;
  QPushButton* remove_ = nullptr;
  bool removing_ = false;
};

}  // namespace tarnell
