/*
 * Shows the answer of a formula inspection as read-only text above a table of the ranges found,
 * and passes the chosen range on as text. The constructor resolves the references once into
 * references_ and fills the table in the same order, so a row number is the index goToReference
 * uses. Nothing is refreshed afterwards.
 */
#include "inspection/ui/FormulaAuditPanel.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tarnell {

// Neither the result nor the workbook is kept, only the resolved ranges, so both may go once the
// constructor returns. References dropped while resolving are missing from the table and from the
// count alike.
FormulaAuditPanel::FormulaAuditPanel(QWidget* parent, const std::string& title, const FormulaAuditResult& result,
                                     const Workbook& book, std::function<void(const std::string&)> goTo)
    : QDialog(parent, Qt::Tool), references_(resolveAuditReferences(result, book)), goTo_(std::move(goTo)) {
  setWindowTitle(QString::fromStdString(title));
  setMinimumSize(600, 400);
  resize(760, 540);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 14, 14, 14);
  layout->setSpacing(10);

  evaluation_ = new QPlainTextEdit(QString::fromStdString(formulaAuditText(result)));
  evaluation_->setReadOnly(true);
  evaluation_->setAccessibleName(QStringLiteral("Formula evaluation"));
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(11);
  evaluation_->setFont(mono);
  evaluation_->setMinimumHeight(180);
  layout->addWidget(evaluation_, 1);

  table_ = new QTableWidget(static_cast<int>(references_.size()), 2);
  table_->setAccessibleName(QStringLiteral("Formula references"));
  table_->setHorizontalHeaderLabels({QStringLiteral("Worksheet"), QStringLiteral("Reference")});
  table_->setColumnWidth(0, 220);
  table_->setColumnWidth(1, 160);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  // With this height fixed, extra height of the panel goes to the evaluation text, which has the
  // stretch.
  table_->setFixedHeight(140);
  for (std::size_t row = 0; row < references_.size(); ++row) {
    const int at = static_cast<int>(row);
    table_->setItem(at, 0, new QTableWidgetItem(QString::fromStdString(references_[row].sheetName)));
    table_->setItem(at, 1, new QTableWidgetItem(QString::fromStdString(auditedRangeText(references_[row].range))));
  }
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this] { goToReference(); });
  layout->addWidget(table_);
  // The answer takes the keyboard from the grid: arrows choose a reference, Escape closes.
  setFocusProxy(table_);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  count_ = new QLabel(QString::number(references_.size()) +
                      (references_.size() == 1 ? QStringLiteral(" reference") : QStringLiteral(" references")));
  buttons->addWidget(count_);
  buttons->addStretch(1);
  auto* goToButton = new QPushButton(QStringLiteral("Go To Reference"));
  // Keeps Enter in the table from pressing a button of the dialog.
  goToButton->setAutoDefault(false);
  connect(goToButton, &QPushButton::clicked, this, [this] { goToReference(); });
  buttons->addWidget(goToButton);
  auto* close = new QPushButton(QStringLiteral("Close"));
  close->setAutoDefault(false);
  connect(close, &QPushButton::clicked, this, &QDialog::close);  // Escape closes it too
  buttons->addWidget(close);
  layout->addLayout(buttons);
}

// A row can be current without being selected, for instance after it is deselected with Ctrl, so
// both are asked for. Each row got its items in the constructor, so item(row, 0) exists once the
// range check has passed.
void FormulaAuditPanel::goToReference() {
  const int row = table_->currentRow();
  if (row < 0 || static_cast<std::size_t>(row) >= references_.size() || !table_->item(row, 0)->isSelected()) return;
  const std::string reference = auditedRangeReference(references_[static_cast<std::size_t>(row)]);
  // The callback and the reference are copied to locals so that no member is read after close(): a
  // panel set to delete on close may be gone while the callback runs.
  const auto goTo = goTo_;
  close();
  // Calling an empty std::function would throw.
  if (goTo) goTo(reference);
}

}  // namespace tarnell
