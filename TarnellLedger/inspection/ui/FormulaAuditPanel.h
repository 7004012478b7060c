#pragma once
// The answer of a formula inspection beside its window: the evaluation text, the ranges the
// engine found, and Go To Reference, which closes the panel and selects the chosen range. It
// keeps the workbook it was asked about; later edits do not change it.
#include <QDialog>

#include <functional>
#include <string>
#include <vector>

#include "inspection/FormulaAudit.h"

class QLabel;
class QPlainTextEdit;
class QTableWidget;

namespace tarnell {

class FormulaAuditPanel final : public QDialog {
 public:
  // `goTo` receives the sheet-qualified absolute reference of the chosen range.
  FormulaAuditPanel(QWidget* parent, const std::string& title, const FormulaAuditResult& result, const Workbook& book,
                    std::function<void(const std::string& reference)> goTo);

  const std::vector<AuditedRange>& references() const { return references_; }
  QPlainTextEdit* evaluation() const { return evaluation_; }
  QTableWidget* table() const { return table_; }
  QLabel* count() const { return count_; }
  // The chosen row's range: the panel closes, then the window goes there.
  void goToReference();

 private:
  std::vector<AuditedRange> references_;
  std::function<void(const std::string&)> goTo_;
  QPlainTextEdit* evaluation_ = nullptr;
  QTableWidget* table_ = nullptr;
  QLabel* count_ = nullptr;
};

}  // namespace tarnell
