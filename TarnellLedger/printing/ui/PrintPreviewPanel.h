#pragma once
// The print preview: the rendered pages in a PDF view, a line of the page count, Save PDF…,
// Print… and Close, and the warnings of the render under the pages. Print… paints the same
// plan onto the printer, page for page, as vectors. Save PDF… asks for the file with the
// application's destination sheet over the preview and writes the bytes off the main thread.
#include <QDialog>
#include <QPointer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/Workbook.h"
#include "platform/FileAccessLease.h"
#include "printing/ui/SheetPdfRenderer.h"

class QLabel;
class QPdfDocument;
class QPdfView;
class QPrinter;
class QPushButton;

namespace tarnell {

class FileDestinationSheet;

inline constexpr const char* kSavePdfTitle = "Save PDF";
inline constexpr const char* kSavePdfLine = "PDF \u00b7 Printable pages from this preview. The Excel workbook stays editable.";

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
  ~PrintPreviewPanel() override;

  // Runs Print…: the platform's print dialog unless a handler is set (tests).
  std::function<bool(QPrinter& printer)> confirmPrint;
  // Shows a failure sentence; the application's alert unless set.
  std::function<void(const std::string&)> showFailure;

  // Shows the destination sheet (named for the sheet, in the workbook's folder); does nothing
  // while a destination sheet of the preview or of its window is open.
  void savePdf();
  void printPages();
  // The destination sheet while it is open.
  FileDestinationSheet* destinationSheet() const;
  // Writes started and not yet reported back.
  int pendingSaves() const { return pendingSaves_; }

 private:
  PrintPreviewPanel(QWidget* parent, WorkbookPrintResult result, Workbook book, std::string sheetID,
                    std::optional<std::string> filePath);
  bool destinationSheetOpen() const;
  void destinationChosen(FileDestinationSheet* sheet, const std::optional<std::filesystem::path>& url);
  void writeChosenPdf(const std::filesystem::path& url, FileAccessLeaseRef lease);
  void report(const std::string& sentence);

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
  QPointer<FileDestinationSheet> destination_;
  int pendingSaves_ = 0;
};

// Sets the printer to the plan's paper, orientation and full-page zero margins and paints the
// plan on it.
Outcome<void> printPlanOnPrinter(QPrinter& printer, const Workbook& book, std::string_view sheetID, const PrintPlan& plan,
                                 const std::optional<std::string>& filePath, std::chrono::system_clock::time_point now);

}  // namespace tarnell
