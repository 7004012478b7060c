#pragma once
// The Headers and Footers form: the six texts (new lines stay in them), the first-page and
// odd/even switches, scaling and alignment, the first page number and the two margins. Its
// answers go to the "printHeadersFooters:" command as `args`, keyed by the row labels.
#include <nlohmann/json.hpp>

#include <array>
#include <memory>

#include "model/PrintSettings.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

namespace tarnell {

class DataForm;

class HeadersFootersDialog {
 public:
  explicit HeadersFootersDialog(const SheetPrintSettings& settings);
  ~HeadersFootersDialog();

  bool run();  // true for "Apply"
  nlohmann::json answers() const;
  DataForm& form() const { return *form_; }

  // Header, Footer, Even-page header, Even-page footer, First-page header, First-page footer.
  std::array<QPlainTextEdit*, 6> texts{};
  QCheckBox* differentFirst = nullptr;
  QCheckBox* differentOddEven = nullptr;
  QCheckBox* scaleWithWorksheet = nullptr;
  QCheckBox* alignWithMargins = nullptr;
  QLineEdit* firstPageNumber = nullptr;
  QLineEdit* headerMargin = nullptr;
  QLineEdit* footerMargin = nullptr;

 private:
  std::unique_ptr<DataForm> form_;
};

}  // namespace tarnell
