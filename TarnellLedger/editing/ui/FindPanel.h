#pragma once
// Find and Replace: a tool window beside its workbook window that stays open between Next,
// Previous, Replace and Replace All and keeps its texts and choices while the window lives.
// The search runs away from the main thread on a copy of the workbook and can be cancelled;
// its matches are stepped through while the query and the workbook stay as they were. Replace
// runs the "showFind:" command on the panel's answers, as one undo step; Replace All makes its
// workbook in the background first (progress panel, Cancel) and hands it to the command.
#include <QDialog>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/OperationCancellation.h"
#include "editing/FindReplace.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tarnell {

class PanelHost;

class FindPanel final : public QDialog {
 public:
  explicit FindPanel(PanelHost& host);
  ~FindPanel() override;

  // The answers of the "showFind:" command as if `button` had been pressed.
  nlohmann::json answers(const std::string& button) const;
  FindQuery currentQuery() const;
  // Next (+1) or Previous (-1): steps through the kept matches, or searches first.
  void advance(int direction);
  void replaceOne();
  void replaceAll();
  // Stops a search under way ("Search cancelled."); without one, closes the panel.
  void cancelOrClose();
  bool searching() const { return cancellation_ != nullptr; }

  QLineEdit* find = nullptr;
  QLineEdit* replacement = nullptr;
  QComboBox* scope = nullptr;   // "Current sheet", "Workbook"
  QComboBox* lookIn = nullptr;  // "Values", "Formulas and values"
  QCheckBox* matchCase = nullptr;
  QCheckBox* wholeCell = nullptr;
  QPushButton* previous = nullptr;
  QPushButton* next = nullptr;
  QPushButton* replace = nullptr;
  QPushButton* replaceAllButton = nullptr;
  QPushButton* cancel = nullptr;
  QLabel* status = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void startSearch(int direction);
  void showCurrentMatch();
  void runReplace(const std::string& button);
  // Runs the command on these answers and shows its status.
  void runReplaceWith(nlohmann::json handed);

  PanelHost& host_;
  std::vector<FindMatch> matches_;
  int index_ = -1;
  std::optional<FindQuery> query_;
  std::uint64_t generation_ = 0;  // the workbook's edit generation the matches belong to
  CancellationToken cancellation_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarnell
