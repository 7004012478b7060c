#pragma once
// The "Opening workbook" window of an open job that takes longer than a moment: the file's
// name, an indeterminate bar and Cancel.
#include <functional>
#include <memory>
#include <string>

#include "document/WorkbookOpenJob.h"

class QWidget;

namespace tarnell {

class OpenProgressPanel final : public OpenProgressWindow {
 public:
  OpenProgressPanel();
  ~OpenProgressPanel() override;
  void show(const std::string& fileName, std::function<void()> onCancel) override;
  void bringToFront() override;
  void close() override;
  QWidget* widget() const { return panel_.get(); }

 private:
  std::unique_ptr<QWidget> panel_;
};

}  // namespace tarnell
