/*
 * Shows the workbook's watched cells in a floating table and turns its buttons into commands for
 * the host. reload fills entries_ and the table in one pass, so a row number is also the index
 * into entries_, and the other methods rely on that to get from a chosen row to its cell. Adding
 * and removing run the rules here first, against the current workbook, and put a refusal in the
 * status line; the change itself goes through host_.perform, as does navigation. The host's
 * content callback leads back to reload.
 */
#include "inspection/ui/CellWatchPanel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "commands/ui/CommandPanels.h"
#include "document/TarnellDocument.h"
#include "editing/GoToReference.h"
#include "formatting/CellValueText.h"
#include "inspection/InspectionCommands.h"
#include "model/FeatureTypes.h"

namespace tarnell {

CellWatchPanel::CellWatchPanel(PanelHost& host) : QDialog(host.window(), Qt::Tool), host_(host) {
  setWindowTitle(QStringLiteral("Watch Window"));
  // Closed, it goes: the next Watch Window starts afresh, with no rows chosen.
  setAttribute(Qt::WA_DeleteOnClose);
  // It floats above the window while typing stays with the grid.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setMinimumSize(540, 200);
  resize(740, 300);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(8);

  table_ = new QTableWidget(0, 4);
  table_->setAccessibleName(QStringLiteral("Watched cells"));
  table_->setHorizontalHeaderLabels(
      {QStringLiteral("Worksheet"), QStringLiteral("Cell"), QStringLiteral("Value"), QStringLiteral("Formula / Input")});
  // The last section stretches, so its 300 is only a starting width: the four add up to 680, while
  // a 740 wide panel less its two margins of 12 offers about 716.
  const int widths[] = {140, 80, 160, 300};
  for (int column = 0; column < 4; ++column) table_->setColumnWidth(column, widths[column]);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  // goTo reads the current row, which the first press of the double click has already set.
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this] { goTo(); });
  layout->addWidget(table_, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  const auto button = [&](const char* title, void (CellWatchPanel::*action)()) {
    auto* made = new QPushButton(QString::fromUtf8(title));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in the table
    // would then press one of them.
    made->setAutoDefault(false);
    connect(made, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
    buttons->addWidget(made);
  };
  button(kWatchAddButton, &CellWatchPanel::addSelection);
  button(kWatchRemoveButton, &CellWatchPanel::removeSelection);
  button("Go To", &CellWatchPanel::goTo);
  buttons->addStretch(1);
  auto* close = new QPushButton(QStringLiteral("Close"));
  close->setAutoDefault(false);
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  buttons->addWidget(close);
  layout->addLayout(buttons);

  status_ = new QLabel;
  QFont small = status_->font();
  small.setPointSizeF(11);
  status_->setFont(small);
  status_->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(status_);

  // Near the window's lower right corner, floating above it.
  const QRect frame = host.window()->frameGeometry();
  // The panel is not shown yet, so width() and height() are the 740 and 300 set above. With a
  // window frame ending at 1500, 900 the panel goes to 740, 560.
  move(frame.right() - width() - 20, frame.bottom() - height() - 40);

  // Values follow every edit and calculation of the workbook.
  host_.onContentChanged(this, [this] { reload(); });
  // Comes last because reload writes to table_ and status_, which must exist by now.
  reload();
}

// Returns copies, not rows, so that the choice outlives a reload that replaces entries_. On the
// first reload the table is still empty and so is the result.
std::vector<WatchedCell> CellWatchPanel::chosenEntries() const {
  std::vector<WatchedCell> chosen;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
    const int row = index.row();
    if (row >= 0 && static_cast<std::size_t>(row) < entries_.size()) chosen.push_back(entries_[static_cast<std::size_t>(row)]);
  }
  return chosen;
}

// Finds the sheet by id, so a renamed sheet shows its present name. The texts must stay in the
// order of the table's headers, since reload places them by position.
std::optional<std::vector<std::string>> CellWatchPanel::rowTexts(const WatchedCell& entry) const {
  TarnellDocument& document = host_.document();
  const Workbook& book = document.book();
  for (const Sheet& sheet : book.sheets) {
    if (sheet.id != entry.sheetID) continue;
    const Cell cell = sheet.cellAt(entry.address.row, entry.address.col);
    const Value value = document.engine().cellValue(sheet.id, entry.address);
    // The same serial number means another day in the 1904 date system, so the workbook's setting
    // goes along; a workbook without one counts as not 1904.
    const std::string shown = formattedText(value, cell.style(), book.source && book.source->date1904.value_or(false));
    std::string input;
    // Both conditions are needed: a formula marked hidden still shows while its sheet is
    // unprotected. When hidden, only the input is left blank and the value stays.
    const bool hidden = sheet.protection && boolAttribute(sheet.protection->attributes, "sheet", false) &&
                        cell.style().hiddenFormula.value_or(false);
    // Drops the one leading apostrophe that marks an input as text: '007 is listed as 007.
    if (!hidden) input = !cell.input.empty() && cell.input.front() == '\'' ? cell.input.substr(1) : cell.input;
    return std::vector<std::string>{sheet.name, cellKey(entry.address), shown, input};
  }
  return std::nullopt;
}

// The chosen entries are read first, while the table's rows still match the old entries_. They are
// found again by equality, so a choice follows its cell to another row and lapses when the cell is
// no longer watched.
void CellWatchPanel::reload() {
  const std::vector<WatchedCell> chosen = chosenEntries();
  entries_ = watchedCellEntries(host_.document().book());
  // The selection belongs to row numbers, which may now stand for other cells.
  table_->clearSelection();
  table_->setRowCount(static_cast<int>(entries_.size()));
  for (std::size_t row = 0; row < entries_.size(); ++row) {
    const std::optional<std::vector<std::string>> texts = rowTexts(entries_[row]);
    for (int column = 0; column < 4; ++column) {
      const QString text = texts ? QString::fromStdString((*texts)[static_cast<std::size_t>(column)]) : QString();
      table_->setItem(static_cast<int>(row), column, new QTableWidgetItem(text));
    }
  }
  for (std::size_t row = 0; row < entries_.size(); ++row) {
    if (std::find(chosen.begin(), chosen.end(), entries_[row]) == chosen.end()) continue;
    // Select without Clear adds to the rows already restored, so several stay chosen.
    table_->selectionModel()->select(table_->model()->index(static_cast<int>(row), 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  status_->setText(QString::fromStdString(watchStatusText(entries_.size())));
}

void CellWatchPanel::addSelection() {
  // Checked here first so that a refusal shows in the status line rather than as an alert;
  // the command checks the same rules on the selection it runs on.
  const CommandContext context = host_.context();
  std::optional<std::string> refusal = watchSelectionRefusal(context.areas);
  if (!refusal) {
    Outcome<std::vector<Address>> addresses = context.selectedCells();
    if (!addresses) {
      refusal = addresses.error().message;
    } else {
      std::vector<WatchedCell> cells;
      for (const Address& address : *addresses) cells.push_back(WatchedCell{context.sheetID, address});
      // Only the error matters here: the changed workbook is dropped, and the command makes its
      // own.
      std::variant<Workbook, FileError> checked = validateWatchAddition(*context.book, cells);
      if (const FileError* error = std::get_if<FileError>(&checked)) refusal = error->message;
    }
  }
  if (refusal) {
    status_->setText(QString::fromStdString(*refusal));
    return;
  }
  host_.perform("showWatchWindow:", nlohmann::json{{"button", kWatchAddButton}});
  // This also replaces an earlier refusal in the status line with the count text.
  reload();
}

void CellWatchPanel::removeSelection() {
  const std::vector<WatchedCell> chosen = chosenEntries();
  if (chosen.empty()) return;
  std::variant<Workbook, FileError> checked = removeWatchedCells(host_.document().book(), chosen);
  if (const FileError* error = std::get_if<FileError>(&checked)) {
    status_->setText(QString::fromStdString(error->message));
    return;
  }
  // The command reads sheets by name, while entries hold ids, so each id is turned into its
  // sheet's present name. A watched C5 on Data is sent as Data and C5; an entry whose sheet is
  // gone sends nothing.
  nlohmann::json cells = nlohmann::json::array();
  for (const WatchedCell& cell : chosen)
    for (const Sheet& sheet : host_.document().book().sheets)
      if (sheet.id == cell.sheetID) cells.push_back({{"sheet", sheet.name}, {"cell", cellKey(cell.address)}});
  host_.perform("showWatchWindow:", nlohmann::json{{"button", kWatchRemoveButton}, {"cells", cells}});
  reload();
}

// Works on the current row, not on the selection, so one row is gone to even when several are
// chosen. The row is -1 when there is none.
void CellWatchPanel::goTo() {
  const int row = table_->currentRow();
  if (row < 0 || static_cast<std::size_t>(row) >= entries_.size()) return;
  const WatchedCell& entry = entries_[static_cast<std::size_t>(row)];
  for (const Sheet& sheet : host_.document().book().sheets) {
    if (sheet.id != entry.sheetID) continue;
    const std::string reference = absoluteReferenceText(sheet.name, entry.address.row, entry.address.col,
                                                        entry.address.row, entry.address.col);
    host_.perform("goToSelection:", nlohmann::json{{kGoToReferenceKey, reference}});
    // Leaves the loop at once: a reload during perform replaces entries_, after which the
    // reference held in entry must not be used.
    return;
  }
}

}  // namespace tarnell
