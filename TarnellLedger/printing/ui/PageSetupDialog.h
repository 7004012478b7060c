#pragma once
// The Page Setup form: paper, orientation, scaling, margins, page order, centring, gridlines
// and headings of the shown sheet. Its answers go to the "pageSetup:" command as `args`, keyed
// by the row labels.
#include <nlohmann/json.hpp>

#include <memory>

#include "model/PrintSettings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace tarnell {

class DataForm;

class PageSetupDialog {
 public:
  explicit PageSetupDialog(const SheetPrintSettings& settings);
  ~PageSetupDialog();

  bool run();  // true for "Apply"
  nlohmann::json answers() const;
  DataForm& form() const { return *form_; }

  QComboBox* paper = nullptr;
  QComboBox* orientation = nullptr;
  QComboBox* scaling = nullptr;
  QLineEdit* scale = nullptr;
  QLineEdit* pagesWide = nullptr;
  QLineEdit* pagesTall = nullptr;
  QLineEdit* leftMargin = nullptr;
  QLineEdit* rightMargin = nullptr;
  QLineEdit* topMargin = nullptr;
  QLineEdit* bottomMargin = nullptr;
  QComboBox* pageOrder = nullptr;
  QCheckBox* centerHorizontally = nullptr;
  QCheckBox* centerVertically = nullptr;
  QCheckBox* gridLines = nullptr;
  QCheckBox* headings = nullptr;

 private:
  std::unique_ptr<DataForm> form_;
};

}  // namespace tarnell
