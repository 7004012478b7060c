/*
 * Runs the import dialog as a loop between its controls and a background parse. Each refresh
 * copies the controls into options_, drops the old book and starts a job, whose result comes back
 * through parseFinished, is kept in book_ and is drawn in the table. A control change starts no
 * parse: it compares the controls with the newest job's options and marks the preview stale, and
 * Import then parses again before handing over. Every way out goes through finish, which sets
 * closed_; the handlers test that flag first, so a late result or a second close does nothing.
 */
#include "delimited/ui/DelimitedImportPanel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "common/number_text.h"
#include "delimited/DelimitedFile.h"
#include "delimited/ImportPreview.h"
#include "grid/GridGeometry.h"
#include "grid/HeaderResize.h"
#include "grid/ui/CellPresentation.h"
#include "model/Address.h"

namespace tarnell {

namespace {

// The two characters backslash and t, since a real tab would be invisible in the delimiter field.
// buildControls writes a tab this way and optionsFromControls turns it back.
constexpr const char* kTabText = "\\t";
constexpr const char* kStaleStatus =
    "The options changed. Update Preview to see them; Import reads the file again with them.";

// The length is passed along because a string_view need not end in a null byte.
QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The row has no parent yet; adding it to the dialog's layout gives it and its widgets their
// owner.
QHBoxLayout* controlRow() {
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  return row;
}

// Rows holding a text with a line break get the height that shows all its lines, measured as
// Fit Row Height measures; no other row is touched.
void fitImportedLineBreaks(Workbook& book) {
  for (Sheet& sheet : book.sheets) {
    // A set, so a row with several such cells is measured once.
    std::set<std::int64_t> rows;
    for (const auto& [address, cell] : sheet.cells)
      if (cell.input.find_first_of("\r\n") != std::string::npos) rows.insert(address.row);
    if (rows.empty()) continue;
    const auto measure = [](std::int64_t, std::int64_t, const Cell& cell, double width) {
      // The leading apostrophe marks literal text and is not part of what is shown, so it is left
      // out of the measurement.
      const std::string_view text = !cell.input.empty() && cell.input.front() == '\'' ? std::string_view(cell.input).substr(1)
                                                                                     : std::string_view(cell.input);
      // Without a word-wrap flag only the line breaks in the text make new lines, and the tall
      // rectangle leaves room for them.
      return QFontMetricsF(cellFont(cell.style()))
          .boundingRect(QRectF(0, 0, width, 100'000), 0, qt(text))
          .height();
    };
    const auto width = [&sheet](std::int64_t, std::int64_t column) { return storedColumnWidth(sheet, column); };
    for (const auto& [row, height] : fittedRowHeights(sheet, rows, measure, width))
      if (height > std::max(storedRowHeight(sheet, row), GridGeometry::kDefaultRowHeight))
        sheet.heights.editOrCreate()[std::to_string(row)] = height;
  }
}

}  // namespace

// The order matters: buildControls reads options_ for its starting values, and refreshPreview
// reads the controls back, so they must exist by then. The data is dereferenced at once and must
// not be null.
DelimitedImportPanel::DelimitedImportPanel(std::shared_ptr<const std::string> data, std::filesystem::path source,
                                           FinishAction onFinish)
    : data_(std::move(data)), source_(std::move(source)), onFinish_(std::move(onFinish)) {
  options_ = initialImportOptions(*data_, source_.string());
  setWindowTitle(QStringLiteral("Import ") + qt(source_.filename().string()));
  setModal(false);
  setMinimumSize(760, 500);
  resize(880, 580);
  buildControls();
  refreshPreview();
}

DelimitedImportPanel::~DelimitedImportPanel() = default;

void DelimitedImportPanel::buildControls() {
  auto* stack = new QVBoxLayout(this);
  stack->setSpacing(12);
  stack->setContentsMargins(16, 16, 16, 16);

  QHBoxLayout* first = controlRow();
  first->addWidget(new QLabel(QStringLiteral("Encoding")));
  encoding_ = new QComboBox;
  for (ImportTextEncoding encoding : kImportTextEncodings) encoding_->addItem(qt(importTextEncodingTitle(encoding)));
  // The enum value serves as the list position, so the enum and kImportTextEncodings must keep the
  // same order.
  encoding_->setCurrentIndex(static_cast<int>(options_.encoding));
  encoding_->setAccessibleName(QStringLiteral("Import encoding"));
  first->addWidget(encoding_);
  first->addWidget(new QLabel(QStringLiteral("Delimiter")));
  delimiter_ = new QLineEdit(options_.delimiter == "\t" ? QString::fromLatin1(kTabText) : qt(options_.delimiter));
  delimiter_->setFixedWidth(44);
  delimiter_->setAccessibleName(QStringLiteral("Delimiter"));
  first->addWidget(delimiter_);
  decimal_ = new QComboBox;
  decimal_->addItems({QStringLiteral("Decimal point (.)"), QStringLiteral("Decimal comma (,)")});
  decimal_->setAccessibleName(QStringLiteral("Decimal separator"));
  first->addWidget(decimal_);
  header_ = new QCheckBox(QStringLiteral("First row is a header"));
  header_->setChecked(options_.header);
  first->addWidget(header_);
  auto* update = new QPushButton(QStringLiteral("Update Preview"));
  // In a dialog a push button can take over the Enter key; turning that off here and on the other
  // side buttons leaves Enter to Import, the default button.
  update->setAutoDefault(false);
  first->addWidget(update);
  first->addStretch(1);
  stack->addLayout(first);

  QHBoxLayout* second = controlRow();
  second->addWidget(new QLabel(QStringLiteral("Source column")));
  column_ = new QLineEdit(QStringLiteral("1"));
  column_->setFixedWidth(44);
  column_->setAccessibleName(QStringLiteral("Column number"));
  second->addWidget(column_);
  type_ = new QComboBox;
  for (ImportColumnType type : kImportColumnTypes) type_->addItem(qt(importColumnTypeTitle(type)));
  type_->setAccessibleName(QStringLiteral("Column type"));
  second->addWidget(type_);
  auto* setType = new QPushButton(QStringLiteral("Set Column Type"));
  setType->setAutoDefault(false);
  second->addWidget(setType);
  second->addWidget(new QLabel(QStringLiteral("Automatic keeps leading-zero IDs; dates require a choice.")));
  second->addStretch(1);
  stack->addLayout(second);

  table_ = new QTableWidget;
  table_->setAlternatingRowColors(true);
  table_->setAccessibleName(QStringLiteral("Import preview"));
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setMinimumHeight(280);
  stack->addWidget(table_, 1);

  status_ = new QLabel(QStringLiteral("Preparing preview\u2026"));
  // The small system size: 11 points beside the usual 13.
  QFont small = status_->font();
  // Scaled rather than fixed, so it follows the system font: 13 points give 11, 26 would give 22.
  small.setPointSizeF(small.pointSizeF() * 11.0 / 13.0);
  status_->setFont(small);
  status_->setWordWrap(true);
  status_->setAccessibleName(QStringLiteral("Import status"));
  stack->addWidget(status_);

  QHBoxLayout* last = controlRow();
  last->addWidget(new QLabel(QStringLiteral("Preview: first 100 rows / 64 columns. Column numbers can address others.")));
  last->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  cancel->setAutoDefault(false);
  last->addWidget(cancel);
  apply_ = new QPushButton(QStringLiteral("Import"));
  apply_->setDefault(true);
  apply_->setEnabled(false);
  last->addWidget(apply_);
  stack->addLayout(last);

  // Signals are connected last, so filling the controls above does not call markStale before the
  // first parse has been started.
  connect(update, &QPushButton::clicked, this, [this] { refreshPreview(); });
  connect(setType, &QPushButton::clicked, this, [this] { setColumnType(); });
  connect(cancel, &QPushButton::clicked, this, [this] { cancelImport(); });
  connect(apply_, &QPushButton::clicked, this, [this] { importData(); });
  connect(encoding_, &QComboBox::currentIndexChanged, this, [this] { markStale(); });
  connect(decimal_, &QComboBox::currentIndexChanged, this, [this] { markStale(); });
  connect(header_, &QCheckBox::toggled, this, [this] { markStale(); });
  connect(delimiter_, &QLineEdit::textChanged, this, [this] { markStale(); });
}

DelimitedImportOptions DelimitedImportPanel::optionsFromControls() const {
  // Starting from options_ carries over the column types, which no control holds as a whole;
  // setColumnType writes them there directly.
  DelimitedImportOptions options = options_;
  const int index = encoding_->currentIndex();
  options.encoding = index >= 0 && index < static_cast<int>(kImportTextEncodings.size())
                         ? kImportTextEncodings[static_cast<std::size_t>(index)]
                         : ImportTextEncoding::utf8;
  const QString delimiter = delimiter_->text();
  options.delimiter = delimiter == QLatin1String(kTabText) ? std::string("\t") : delimiter.toStdString();
  options.header = header_->isChecked();
  options.decimalSeparator.assign(1, decimal_->currentIndex() == 1 ? ',' : '.');
  return options;
}

void DelimitedImportPanel::refreshPreview() {
  if (closed_) return;
  options_ = optionsFromControls();
  // An empty book_ tells importData and markStale that there is no result yet for these options.
  // importWhenParsed_ is left alone, because importData sets it just before calling here.
  book_.reset();
  stale_ = false;
  apply_->setEnabled(false);
  status_->setText(QStringLiteral("Preparing all rows in the background\u2026"));
  jobs_.start(data_, importBaseName(source_.string()), options_,
              [this](const Outcome<Workbook>& result, const DelimitedImportOptions& options) {
                parseFinished(result, options);
              });
}

void DelimitedImportPanel::markStale() {
  if (closed_) return;
  // Changing a control back to what the newest parse used makes the preview current again.
  stale_ = optionsFromControls() != jobs_.options();
  if (stale_) {
    status_->setText(QString::fromUtf8(kStaleStatus));
    // Import is usable even with no book, since it will parse again first.
    apply_->setEnabled(true);
  } else if (book_) {
    showPreview();
  } else if (jobs_.running()) {
    status_->setText(QStringLiteral("Preparing all rows in the background\u2026"));
    apply_->setEnabled(false);
  }
}

void DelimitedImportPanel::setColumnType() {
  if (closed_) return;
  const std::optional<long long> number = number_text::parse_integer(column_->text().toStdString());
  if (!number || *number < 1 || *number > kMaxColumns) {
    status_->setText(QStringLiteral("Enter a column number from 1 to ") + QString::number(kMaxColumns) +
                     QStringLiteral("."));
    return;
  }
  const int index = std::max(0, type_->currentIndex());
  // Column numbers are typed from 1 but types are keyed from 0: entering 3 sets the type under key
  // 2. The max and the remainder keep the list index in range even when nothing is selected (-1).
  options_.types[*number - 1] = kImportColumnTypes[static_cast<std::size_t>(index) % kImportColumnTypes.size()];
  refreshPreview();
}

void DelimitedImportPanel::parseFinished(const Outcome<Workbook>& result, const DelimitedImportOptions& options) {
  if (closed_) return;
  if (!result) {
    book_.reset();
    // A failed parse cancels the waiting import, so a later successful preview does not close the
    // window by itself.
    importWhenParsed_ = false;
    status_->setText(qt(result.error().message));
    // With unchanged options there is nothing to import; with changed ones Import can try again.
    apply_->setEnabled(stale_);
    return;
  }
  book_ = *result;
  fitImportedLineBreaks(*book_);
  bookOptions_ = options;
  showPreview();
  // If the controls changed while the parse ran, its book no longer matches them and is not handed
  // over.
  if (importWhenParsed_ && !stale_) {
    importWhenParsed_ = false;
    // The callback may delete the panel, so no member is touched after this call.
    finish(book_);
  }
}

// Needs a book in book_ with at least one sheet.
void DelimitedImportPanel::showPreview() {
  const Sheet& sheet = book_->sheets.front();
  const auto [rows, columns] = sheet.usedBounds();
  const int shownRows = static_cast<int>(std::min(rows, kImportPreviewRows));
  const int shownColumns = static_cast<int>(std::min(columns, kImportPreviewColumns));
  // The table is refilled only for a new parse or a new size. Changing an option and back keeps
  // the same generation, so just the button and the status are updated.
  if (table_->rowCount() != shownRows || table_->columnCount() != shownColumns || table_->property("generation") != QVariant::fromValue(jobs_.generation())) {
    table_->clear();
    table_->setRowCount(shownRows);
    table_->setColumnCount(shownColumns);
    for (int c = 0; c < shownColumns; ++c) {
      table_->setHorizontalHeaderItem(c, new QTableWidgetItem(qt(columnLetters(c))));
      table_->setColumnWidth(c, 150);
      for (int r = 0; r < shownRows; ++r) {
        auto* item = new QTableWidgetItem(qt(importPreviewText(sheet, r, c)));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        table_->setItem(r, c, item);
      }
    }
    table_->setProperty("generation", QVariant::fromValue(jobs_.generation()));
  }
  apply_->setEnabled(true);
  status_->setText(stale_ ? QString::fromUtf8(kStaleStatus)
                          : qt(delimitedPreviewStatus(rows, columns, bookOptions_.types)));
}

void DelimitedImportPanel::importData() {
  if (closed_) return;
  // Import always uses what the controls show: options changed since the last parse are read
  // again first, and a parse still running is waited for.
  if (stale_) {
    // Set before the refresh, so that parseFinished finds it and completes the import.
    importWhenParsed_ = true;
    refreshPreview();
    return;
  }
  if (jobs_.running()) {
    importWhenParsed_ = true;
    return;
  }
  // After a failed parse with unchanged options book_ is empty, and the window stays open.
  if (book_) finish(book_);
}

void DelimitedImportPanel::cancelImport() { finish(std::nullopt); }

// Replaces the dialog's own handling of Escape, so that it also reports through onFinish_.
void DelimitedImportPanel::reject() { finish(std::nullopt); }

void DelimitedImportPanel::closeEvent(QCloseEvent* event) {
  finish(std::nullopt);
  event->accept();
}

void DelimitedImportPanel::finish(std::optional<Workbook> result) {
  if (closed_) return;
  // Set before anything else, so a call that comes back in during hide or the callback returns at
  // once.
  closed_ = true;
  jobs_.stop();
  hide();
  // Moved to a local first: the callback may destroy the panel, and the function being run must
  // outlive the member that held it.
  FinishAction action = std::move(onFinish_);
  onFinish_ = nullptr;
  if (action) action(std::move(result));
}

}  // namespace tarnell
