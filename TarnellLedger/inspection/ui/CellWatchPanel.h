#pragma once
// The watch window: a tool window beside its workbook window listing the watched cells of every
// sheet with their value and input, following every edit and calculation. Watch Selection adds
// the selected cells of the shown sheet, Remove the chosen rows, Go To (or a double click)
// selects the row's cell; refusals stay in its status line.
#include <QDialog>

#include <optional>
#include <string>
#include <vector>

#include "inspection/CellWatches.h"

class QLabel;
class QTableWidget;

namespace tarnell {

class PanelHost;

class CellWatchPanel final : public QDialog {
 public:
  CellWatchPanel(PanelHost& host);

  // Lists the workbook's watched cells again, keeping the chosen rows chosen.
  void reload();
  void addSelection();
  void removeSelection();
  void goTo();

  const std::vector<WatchedCell>& entries() const { return entries_; }
  QTableWidget* table() const { return table_; }
  QLabel* status() const { return status_; }

 private:
  std::vector<WatchedCell> chosenEntries() const;
  // The texts of a row: worksheet, cell, value, formula or input; none for a sheet now gone.
  std::optional<std::vector<std::string>> rowTexts(const WatchedCell& entry) const;

  PanelHost& host_;
  std::vector<WatchedCell> entries_;
  QTableWidget* table_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace tarnell
