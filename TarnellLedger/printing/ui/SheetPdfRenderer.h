#pragma once
// A sheet's pages drawn as PDF: one page per tile of the print plan, cells painted by the
// grid's own cell painter (text stays text), the headings, gridlines, header and footer. The
// same painting serves a printer, so a printout matches the preview page for page.
#include <QByteArray>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/FileError.h"
#include "model/Workbook.h"
#include "printing/PrintPlan.h"

class QPainter;

namespace tarnell {

struct WorkbookPrintResult {
  QByteArray data;  // the PDF document
  PrintPlan plan;
  std::vector<std::string> warnings;  // each once, in the order first raised
};

// Renders the sheet of a workbook snapshot. The file path and the time only feed header and
// footer fields. Cancellation (the thread's token) ends it with the cancellation error.
Outcome<WorkbookPrintResult> renderSheetPDF(const Workbook& book, std::string_view sheetID,
                                            const std::optional<std::string>& filePath,
                                            std::chrono::system_clock::time_point now);

// Paints every page of the plan with a painter whose device is 96 units to the inch and
// whose pages have the plan's size; `nextPage` starts each page after the first and answers
// false to stop (a PDF grown past its limit). Warnings are added to `warnings`.
Outcome<void> paintPrintPages(QPainter& painter, const Workbook& book, const Sheet& sheet, const PrintPlan& plan,
                              const std::optional<std::string>& filePath, std::chrono::system_clock::time_point now,
                              const std::function<bool()>& nextPage, std::vector<std::string>& warnings);

}  // namespace tarnell
