#pragma once
// The print preview: the rendered pages in a PDF view, a line of the page count, Save PDF…,
// Print… and Close, and the warnings of the render under the pages. Print… paints the same
// plan onto the printer, page for page, as vectors.
#include <QDialog>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/Workbook.h"
#include "printing/ui/SheetPdfRenderer.h"

class QLabel;
class QPdfDocument;
class QPdfView;
class QPrinter;
class QPushButton;

namespace tarnell {

class PrintPreviewPanel : public QDialog {
 public:
  // Fails with "The PDF preview could not be opened." when the bytes do not read as PDF.
  static Outcome<PrintPreviewPanel*> create(QWidget* parent, WorkbookPrintResult result, Workbook book,
                                            std::string sheetID, std::optional<std::string> filePath);

  const WorkbookPrintResult& printResult() const { return result_; }
  QLabel* pageLine() const { return pageLine_; }
  QLabel* warningLine() const { return warningLine_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* printButton() const { return print_; }
  QPushButton* closeButton() const { return close_; }
  QPdfView* view() const { return view_; }
  int pageCount() const;

  // Where Save PDF… writes: asks with the platform's dialog unless a chooser is set (tests).
  std::function<std::optional<QString>(const QString& proposed)> chooseDestination;
  // Runs Print…: the platform's print dialog unless a handler is set (tests).
  std::function<bool(QPrinter& printer)> confirmPrint;
  // Shows a failure sentence; an alert unless set.
  std::function<void(const std::string&)> showFailure;

  void savePdf();
  void printPages();

 private:
  PrintPreviewPanel(QWidget* parent, WorkbookPrintResult result, Workbook book, std::string sheetID,
                    std::optional<std::string> filePath);

  WorkbookPrintResult result_;
  Workbook book_;
  std::string sheetID_;
  std::optional<std::string> filePath_;
  QPdfDocument* document_ = nullptr;
  QPdfView* view_ = nullptr;
  QLabel* pageLine_ = nullptr;
  QLabel* warningLine_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* print_ = nullptr;
  QPushButton* close_ = nullptr;
};

// Sets the printer to the plan's paper, orientation and full-page zero margins and paints the
// plan on it.
Outcome<void> printPlanOnPrinter(QPrinter& printer, const Workbook& book, std::string_view sheetID, const PrintPlan& plan,
                                 const std::optional<std::string>& filePath, std::chrono::system_clock::time_point now);

}  // namespace tarnell
