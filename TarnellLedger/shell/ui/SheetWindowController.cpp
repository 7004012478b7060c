#include "shell/ui/SheetWindowController.h"

#include <limits>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QDateTime>
#include <QFontDatabase>
#include <QLocale>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressDialog>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "commands/WindowCommands.h"
#include "editing/ui/CellEditorPickTarget.h"
#include "editing/ui/FunctionCompletionList.h"
#include "editing/ui/LineEditPickTarget.h"
#include "editing/ui/ReferencePickController.h"
#include "platform/Alerts.h"
#include "shell/KeptHelpers.h"
#include "shell/SheetHelpers.h"
#include "shell/ValueText.h"
#include "shell/Startup.h"
#include "shell/ui/AppDelegate.h"
#include "shell/ui/MainMenuBar.h"
#include "shell/ui/SegmentedControl.h"
#include "grid/ui/GridView.h"
#include "shell/ui/StyleControls.h"
#include "shell/ui/TarnellWindow.h"
#include "shell/ui/ThemeCenter.h"
#include "shell/ui/ThemedControls.h"
#include "shell/ui/WorkbookScrollView.h"
#include "document/DocumentStatus.h"
#include "document/FileDestination.h"
#include "document/ui/FileDestinationSheet.h"
#include "platform/qt/FontRegistration.h"

namespace tarnell {

namespace {
constexpr int kWindowWidth = 1260;
constexpr int kWindowHeight = 780;
constexpr int kSymbolButtonWidth = 28;
// Scrolling bursts refresh the grid's cursor at most this often.
constexpr int kCursorRefreshMilliseconds = 30;

void setBackground(QWidget* widget, const RGBColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, toQColor(color));
  widget->setPalette(palette);
}

// A band: a fixed-height strip with a row of controls 12 points in from either side.
QWidget* makeBand(int height, int spacing, QHBoxLayout** row) {
  auto* band = new QWidget;
  band->setAutoFillBackground(true);
  band->setFixedHeight(height);
  auto* layout = new QHBoxLayout(band);
  layout->setContentsMargins(12, 0, 12, 0);
  layout->setSpacing(spacing);
  layout->setAlignment(Qt::AlignVCenter);
  *row = layout;
  return band;
}

QToolButton* symbolButton(const char* symbol, const QString& toolTip) {
  QToolButton* button = makeThemedButton(QString(), symbol, toolTip);
  button->setFixedWidth(kSymbolButtonWidth);
  return button;
}

QComboBox* popup(const QStringList& items, double fontSize, int width) {
  auto* box = new QComboBox;
  box->addItems(items);
  box->setFont(interfaceFont(fontSize));
  if (width > 0) box->setFixedWidth(width);
  box->setFocusPolicy(Qt::NoFocus);
  return box;
}

QWidget* panel(int spacing, QHBoxLayout** row) {
  auto* widget = new QWidget;
  auto* layout = new QHBoxLayout(widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  *row = layout;
  return widget;
}

void setFieldTextColor(QLineEdit* field, const std::optional<QColor>& color) {
  QPalette palette = field->palette();
  palette.setColor(QPalette::Text, color.value_or(QApplication::palette().color(QPalette::Text)));
  field->setPalette(palette);
}
}  // namespace

SheetWindowController::SheetWindowController(TarnellDocument& document)
    : sheetDocument(document), alive_(std::make_shared<bool>(true)) {
  workspace.layout = loadWorkspaceLayout(standardUserDefaults());
  sheetID = firstVisibleSheetID(document.book());

  window_ = std::make_unique<TarnellWindow>();
  window_->resize(kWindowWidth, kWindowHeight);
  window_->setMinimumSize(1120, 520);
  window_->setWindowTitle(QStringLiteral("Tarnell Ledger"));
  window_->setAutoFillBackground(true);
  const std::weak_ptr<bool> alive = alive_;
  window_->requestClose = [this, alive] {
    if (alive.lock()) requestWindowClose();
  };
  window_->onResize = [this] { placeFocusExit(); };
  window_->onFullScreenChange = [this] { fullScreenChanged(); };

  scrollView = new WorkbookScrollView;
  GridView::Source source;
  source.sheet = [this] { return currentSheet(); };
  source.value = [this](std::int64_t row, std::int64_t col, const Cell& cell) { return displayedValue(row, col, cell); };
  source.renderGeneration = [this] { return sheetDocument.renderGeneration; };
  source.date1904 = [this] { return workbookUsesDate1904(sheetDocument.book()); };
  source.calculatedBounds = [this](const std::string& id) -> std::pair<std::int64_t, std::int64_t> {
    if (!sheetDocument.hasEngine() || !sheetDocument.engine().prepared()) return {0, 0};
    const auto& bounds = sheetDocument.engine().prepared()->bounds;
    const auto found = bounds.find(id);
    return found == bounds.end() ? std::pair<std::int64_t, std::int64_t>{0, 0}
                                 : std::pair<std::int64_t, std::int64_t>{found->second.rows, found->second.cols};
  };
  grid = new GridView(scrollView, std::move(source));
  // The grid holds the selection the person makes; the window's commands read the same value.
  grid->onSelectionChanged = [this] { setSelection(grid->selection); };
  scrollView->setDocumentView(grid);
  scrollView->onScrolled = [this] { scrolled(); };

  buildBands();
  connectGridCommands();
  connectEditing();
  refreshWindowChrome();
  reloadGeometry();
  scrollView->scrollToOrigin(ScrollPoint{0, 0});
  grid->setFocus();
  applyTheme();

  grid->onEscape = [this] {
    if (workspace.focusMode) toggleFocus();
  };
}

SheetWindowController::~SheetWindowController() {
  *alive_ = false;
  if (window_) {
    window_->requestClose = nullptr;
    window_->onResize = nullptr;
    window_->onFullScreenChange = nullptr;
    scrollView->onScrolled = nullptr;
    grid->onEscape = nullptr;
    disconnectGridCommands();
    // The editor and the fields may still signal while the window's widgets go.
    grid->editing = GridView::EditingHooks{};
    grid->editorDelegate.colorFormulaText = nullptr;
    if (formulaField) QObject::disconnect(formulaField, nullptr, window_.get(), nullptr);
    if (addressField) QObject::disconnect(addressField, nullptr, window_.get(), nullptr);
    if (formulaField && fieldWatcher_) formulaField->removeEventFilter(fieldWatcher_);
  }
}

void SheetWindowController::buildBands() {
  auto* stack = new QVBoxLayout(window_.get());
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  buildMenuBar();
  stack->setMenuBar(menuBar_);
  commandBand = buildCommandBand();
  ribbonBand = buildRibbonBand();
  formulaBand = buildFormulaBand();
  tabsBand = buildTabsBand();
  statusBand = buildStatusBand();
  scrollView->setMinimumHeight(200);
  stack->addWidget(commandBand);
  stack->addWidget(ribbonBand);
  stack->addWidget(formulaBand);
  stack->addWidget(scrollView, 1);
  stack->addWidget(tabsBand);
  stack->addWidget(statusBand);

  focusExit = makeThemedButton(QStringLiteral("Exit Focus"), "viewfinder", QStringLiteral("Restore your layout \u00B7 Escape"));
  focusExit->setParent(window_.get());
  focusExit->setProperty(kThemeIdentifierProperty, QVariant());  // keeps its own colours whatever the theme
  focusExit->setAutoRaise(false);
  focusExit->setFixedHeight(25);
  QObject::connect(focusExit, &QToolButton::clicked, window_.get(), [this] { toggleFocus(); });

  applyWorkspaceLayout(false);
}

QWidget* SheetWindowController::buildCommandBand() {
  QHBoxLayout* row = nullptr;
  QWidget* band = makeBand(36, 8, &row);
  const InterfacePalette& palette = ThemeCenter::shared().palette();
  row->addWidget(makeThemedLabel(QStringLiteral("Tarnell"), palette.accent, 13, QFont::DemiBold));

  ribbonTabs = new SegmentedControl({QStringLiteral("Home"), QStringLiteral("Insert"), QStringLiteral("Data"),
                                     QStringLiteral("View")});
  ribbonTabs->setFixedWidth(230);
  for (int i = 0; i < ribbonTabs->segmentCount(); ++i) ribbonTabs->segment(i)->setFont(interfaceFont(11));
  ribbonTabs->onChanged = [this](int tab) { selectRibbon(tab); };
  row->addWidget(ribbonTabs);

  titleLabel = makeThemedLabel(QStringLiteral("Untitled workbook"), palette.ink, 14, QFont::DemiBold);
  titleLabel->setFont(interfaceFont(11, QFont::Medium));
  titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  titleLabel->setMinimumWidth(60);
  row->addWidget(titleLabel, 1);

  const auto add = [&](const char* symbol, const QString& toolTip) {
    QToolButton* button = symbolButton(symbol, toolTip);
    row->addWidget(button);
    return button;
  };
  undoButton = add("arrow.uturn.backward", QStringLiteral("Undo \u00B7 Ctrl+Z"));
  QObject::connect(undoButton, &QToolButton::clicked, window_.get(), [this] { perform("undoAction:"); });
  redoButton = add("arrow.uturn.forward", QStringLiteral("Redo \u00B7 Shift+Ctrl+Z"));
  QObject::connect(redoButton, &QToolButton::clicked, window_.get(), [this] { perform("redoAction:"); });
  refreshButton = add("arrow.clockwise", QStringLiteral("Refresh from file \u00B7 Ctrl+R"));
  QToolButton* save = add("square.and.arrow.down", QStringLiteral("Save \u00B7 Ctrl+S"));
  QObject::connect(save, &QToolButton::clicked, window_.get(), [this] { perform("saveWorkbook:"); });
  add("info.circle", QStringLiteral("Excel compatibility and font availability"));
  collapseRibbon = add("chevron.up", QStringLiteral("Collapse or expand ribbon"));
  QObject::connect(collapseRibbon, &QToolButton::clicked, window_.get(), [this] { toggleRibbon(); });
  QToolButton* focus = add("viewfinder", QStringLiteral("Focus mode \u00B7 Shift+Ctrl+F"));
  QObject::connect(focus, &QToolButton::clicked, window_.get(), [this] { toggleFocus(); });
  QToolButton* fullScreen = add("arrow.up.left.and.arrow.down.right", QStringLiteral("Full Screen \u00B7 Meta+Ctrl+F"));
  QObject::connect(fullScreen, &QToolButton::clicked, window_.get(), [this] { toggleFullScreen(); });
  return band;
}

QWidget* SheetWindowController::buildRibbonBand() {
  auto* band = new QWidget;
  band->setAutoFillBackground(true);
  band->setFixedHeight(40);
  auto* layout = new QVBoxLayout(band);
  layout->setContentsMargins(12, 0, 12, 0);
  layout->setSpacing(0);
  const InterfacePalette& palette = ThemeCenter::shared().palette();

  // Home
  QHBoxLayout* row = nullptr;
  QWidget* home = panel(7, &row);
  row->addWidget(symbolButton("scissors", QStringLiteral("Cut \u00B7 Ctrl+X")));
  row->addWidget(symbolButton("doc.on.doc", QStringLiteral("Copy \u00B7 Ctrl+C")));
  row->addWidget(symbolButton("doc.on.clipboard", QStringLiteral("Paste \u00B7 Ctrl+V")));
  boldButton = makeThemedButton(QString(), "bold", QStringLiteral("Bold \u00B7 Ctrl+B"));
  boldButton->setCheckable(true);
  QFont boldFont = boldButton->font();
  boldFont.setBold(true);
  boldButton->setFont(boldFont);
  styleControls = new StyleControls(this, boldButton);
  QObject::connect(boldButton, &QToolButton::clicked, window_.get(), [this] { perform("toggleBold:"); });
  row->addWidget(styleControls, 1);

  // Insert
  QWidget* insert = panel(10, &row);
  for (const auto& [title, symbol] : {std::pair{"Chart\u2026", "chart.bar"}, std::pair{"Image\u2026", "photo"},
                                       std::pair{"Objects\u2026", "square.on.square"},
                                       std::pair{"Pivot\u2026", "square.grid.3x3"}, std::pair{"Table\u2026", "tablecells"}}) {
    row->addWidget(makeThemedButton(QString::fromUtf8(title), symbol, QString()));
  }
  row->addWidget(makeThemedButton(QStringLiteral("Named ranges\u2026"), nullptr, QString()));
  row->addStretch(1);

  // Data
  QWidget* data = panel(8, &row);
  formatPopup = popup({QStringLiteral("General"), QStringLiteral("Number"), QStringLiteral("Currency ($)"),
                       QStringLiteral("Percent"), QStringLiteral("Date")},
                      11, 110);
  row->addWidget(formatPopup);
  fillPopup = popup({QStringLiteral("Fill: None"), QStringLiteral("Mint"), QStringLiteral("Forest"),
                     QStringLiteral("Yellow"), QStringLiteral("Blue"), QStringLiteral("Rose")},
                    11, 0);
  row->addWidget(fillPopup);
  QObject::connect(formatPopup, &QComboBox::activated, window_.get(), [this] { perform("formatChanged:"); });
  QObject::connect(fillPopup, &QComboBox::activated, window_.get(), [this] { perform("fillChanged:"); });
  autoSumButton = makeThemedButton(QStringLiteral("AutoSum"), "sum", QStringLiteral("Sum consecutive numbers above or to the left"));
  QObject::connect(autoSumButton, &QToolButton::clicked, window_.get(), [this] { perform("autoSum:"); });
  row->addWidget(autoSumButton);
  row->addWidget(makeThemedButton(QStringLiteral("Fill down"), "arrow.down.to.line",
                                  QStringLiteral("Fill selection down \u00B7 Ctrl+D")));
  row->addWidget(makeThemedButton(QStringLiteral("Sort"), "arrow.up.arrow.down", QStringLiteral("Sort by the active column")));
  freezeButton = makeThemedButton(QStringLiteral("Freeze\u2026"), "pin", QStringLiteral("Freeze chosen rows and columns"));
  freezeButton->setCheckable(true);
  QObject::connect(freezeButton, &QToolButton::clicked, window_.get(), [this] { perform("toggleFreeze:"); });
  row->addWidget(freezeButton);
  row->addWidget(makeThemedButton(QStringLiteral("Fit column"), "arrow.left.and.right", QString()));
  row->addStretch(1);
  searchField = new QLineEdit;
  searchField->setPlaceholderText(QStringLiteral("Filter rows\u2026"));
  searchField->setClearButtonEnabled(true);
  searchField->setFont(interfaceFont(11));
  searchField->setToolTip(QStringLiteral("Filter rows by cell contents. Return applies; clear shows all rows."));
  searchField->setFixedWidth(180);
  row->addWidget(searchField);

  // View
  QWidget* view = panel(10, &row);
  const QStringList bands = {QStringLiteral("Command bar"), QStringLiteral("Ribbon"), QStringLiteral("Formula bar"),
                             QStringLiteral("Sheet tabs"), QStringLiteral("Status bar")};
  for (int tag = 0; tag < bands.size(); ++tag) {
    auto* box = new QCheckBox(bands[tag]);
    box->setFont(interfaceFont(11));
    box->setProperty("tag", tag);
    box->setFocusPolicy(Qt::NoFocus);
    QObject::connect(box, &QCheckBox::clicked, window_.get(), [this, tag] { toggleWorkspaceBar(tag); });
    visibilityButtons.push_back(box);
    row->addWidget(box);
  }
  row->addStretch(1);
  row->addWidget(makeThemedLabel(QStringLiteral("Theme"), palette.ink, 11, QFont::Normal));
  QStringList titles;
  for (const AppTheme theme : kAllThemes) titles << QString::fromUtf8(themeTitle(theme).data());
  themePopup = popup(titles, 11, 145);
  themePopup->setToolTip(QStringLiteral("App theme. Workbook colors stay unchanged."));
  themePopup->setAccessibleName(QStringLiteral("App theme"));
  QObject::connect(themePopup, &QComboBox::activated, window_.get(), [this](int index) { changeTheme(index); });
  row->addWidget(themePopup);
  row->addWidget(makeThemedLabel(QStringLiteral("Zoom"), palette.ink, 11, QFont::Normal));
  QComboBox* zoom = styleControls->zoom;
  styleControls->layout()->removeWidget(zoom);
  row->addWidget(zoom);
  QObject::connect(zoom, &QComboBox::activated, window_.get(), [this, zoom](int index) {
    scrollView->setMagnification(zoom->itemData(index).toInt() / 100.0);
  });
  QToolButton* reset = makeThemedButton(QStringLiteral("Reset layout"), nullptr, QString());
  QObject::connect(reset, &QToolButton::clicked, window_.get(), [this] { restoreWorkspace(); });
  row->addWidget(reset);

  ribbonPanels = {home, insert, data, view};
  for (QWidget* ribbonPanel : ribbonPanels) layout->addWidget(ribbonPanel);
  return band;
}

QWidget* SheetWindowController::buildFormulaBand() {
  QHBoxLayout* row = nullptr;
  QWidget* band = makeBand(32, 8, &row);
  addressField = new QLineEdit(QStringLiteral("A1"));
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(11);
  mono.setWeight(QFont::Medium);
  addressField->setFont(mono);
  addressField->setFrame(false);
  addressField->setToolTip(QStringLiteral("Go to a cell, for example C25"));
  addressField->setFixedWidth(80);
  addressField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
  row->addWidget(addressField);
  QLabel* fx = makeThemedLabel(QStringLiteral("\u0192x"), ThemeCenter::shared().palette().accent, 13, QFont::Medium);
  fx->setFixedWidth(22);
  row->addWidget(fx);
  formulaField = new QLineEdit;
  formulaField->setFont(interfaceFont(12));
  formulaField->setFrame(false);
  // A line edit keeps 32,767 characters by default and drops the rest without a word: the field
  // holds a cell's whole text, and the commit refuses what passes the cell limit with its sentence.
  formulaField->setMaxLength(std::numeric_limits<int>::max());
  formulaField->setPlaceholderText(QStringLiteral("Enter a value or formula"));
  formulaField->setToolTip(QStringLiteral("Enter a value or formula. Alt+Escape shows function completions."));
  formulaField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
  row->addWidget(formulaField, 1);
  return band;
}

QWidget* SheetWindowController::buildTabsBand() {
  QHBoxLayout* row = nullptr;
  QWidget* band = makeBand(32, 8, &row);
  row->addWidget(symbolButton("plus", QStringLiteral("Add a sheet")));
  auto* strip = new QScrollArea;
  strip->setFrameShape(QFrame::NoFrame);
  strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip->setWidgetResizable(true);
  strip->viewport()->setAutoFillBackground(false);
  strip->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  tabStrip = new QWidget;
  tabStrip->setAutoFillBackground(false);
  tabStack = new QHBoxLayout(tabStrip);
  tabStack->setContentsMargins(0, 0, 0, 0);
  tabStack->setSpacing(6);
  tabStack->addStretch(1);
  strip->setWidget(tabStrip);
  row->addWidget(strip, 1);
  row->addWidget(symbolButton("pencil", QStringLiteral("Rename the current sheet")));
  return band;
}

QWidget* SheetWindowController::buildStatusBand() {
  QHBoxLayout* row = nullptr;
  QWidget* band = makeBand(24, 12, &row);
  const InterfacePalette& palette = ThemeCenter::shared().palette();
  statusLabel = makeThemedLabel(QStringLiteral("Ready"), palette.muted, 11, QFont::Normal);
  row->addWidget(statusLabel);
  row->addStretch(1);
  summaryLabel = makeThemedLabel(QString(), palette.ink, 11, QFont::Medium);
  row->addWidget(summaryLabel);
  stateLabel = makeThemedLabel(QStringLiteral("On your computer. Always."), palette.muted, 11, QFont::Normal);
  stateLabel->setFont(interfaceFont(10));
  row->addWidget(stateLabel);
  return band;
}

const Sheet* SheetWindowController::currentSheet() const {
  const Workbook& book = sheetDocument.book();
  for (const Sheet& sheet : book.sheets) {
    if (sheet.id == sheetID) return &sheet;
  }
  return book.sheets.empty() ? nullptr : &book.sheets.front();
}

Value SheetWindowController::displayedValue(std::int64_t row, std::int64_t col, const Cell& cell) const {
  const Sheet* sheet = currentSheet();
  if (!sheet) return Value::blank();
  if (sheetDocument.hasEngine()) {
    FormulaEngine& engine = sheetDocument.engine();
    if (std::optional<Value> settled = storedCellValue(engine, sheetDocument.book(), sheet->id, row, col, cell)) {
      return *settled;
    }
  }
  const bool formula = !cell.input.empty() && cell.input.front() == '=';
  if (!formula) return literalInputValue(cell.input);
  if (sheetDocument.hasEngine() && sheetDocument.engine().nativePending()) return Value::text(kCalculatingText);
  if (const std::optional<Value> stored = typedStoredResult(cell)) return *stored;
  return Value::blank();
}

std::pair<std::int64_t, std::int64_t> SheetWindowController::clampToCurrentSheet(std::int64_t row,
                                                                                 std::int64_t col) const {
  const Sheet* sheet = currentSheet();
  if (!sheet) return {0, 0};
  return clampToSheet(*sheet, row, col);
}

bool SheetWindowController::hasShownCalculation() const {
  if (sheetDocument.hasEngine() && sheetDocument.engine().nativePending()) return false;
  return grid->paintCount() > calculatedPaintCount_;
}

void SheetWindowController::showWindow() {
  window_->show();
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) {  // nothing to raise there
    window_->raise();
    window_->activateWindow();
  }
  placeFocusExit();
}

void SheetWindowController::refreshWindowChrome() {
  // The shown sheet stays while it exists and is not hidden; otherwise the first visible sheet
  // (or the first of all) is shown from A1, also when it is the same sheet again.
  const Workbook& book = sheetDocument.book();
  const auto shown = std::find_if(book.sheets.begin(), book.sheets.end(),
                                  [&](const Sheet& sheet) { return sheet.id == sheetID; });
  const bool switched = shown == book.sheets.end() || shown->hidden.value_or(false);
  if (switched) {
    sheetID = firstVisibleSheetID(book);
    selection = Selection{};
    activeCell = Address{};
    if (searchField) searchField->clear();
  }
  const QString name = sheetDocument.example ? QStringLiteral("Monthly budget \u00B7 Example")
                                             : QString::fromStdString(sheetDocument.displayName());
  titleLabel->setText(name);
  window_->setWindowTitle(QString::fromStdString(windowTitleForDocumentDisplayName(name.toStdString())));
  window_->setWindowModified(sheetDocument.isEdited());
  rebuildTabs();
  if (const Sheet* sheet = currentSheet()) {
    freezeButton->setChecked(effectiveFrozenRows(*sheet) > 0 || effectiveFrozenColumns(*sheet) > 0);
  }
  refreshUndoItems();
  updateDocumentStatus();
  setSelection(selection);
  if (switched && scrollView) scrollView->scrollToOrigin(ScrollPoint{0, 0});
}

bool SheetWindowController::commitUnfinishedEntry() {
  if (!finishEditsForCommand()) return false;
  grid->setFocus();
  refreshSelectionControls();
  return true;
}

void SheetWindowController::updateDocumentStatus() {
  if (!stateLabel) return;
  const std::vector<std::string> fonts =
      sheetDocument.missingFonts([](const std::string& name) { return fontIsAvailable(QString::fromStdString(name)); },
                                 reinterpret_cast<const void*>(&fontIsAvailable));
  const DocumentStatusLine status = documentStatusLine(
      documentStatusInput(sheetDocument, fonts), [](std::int64_t seconds) {
        const QDateTime when = QDateTime::fromSecsSinceEpoch(seconds);
        return QLocale().toString(when.time(), QLocale::ShortFormat).toStdString();
      });
  stateLabel->setText(QString::fromStdString(status.line));
  stateLabel->setToolTip(status.toolTip ? QString::fromStdString(*status.toolTip) : QString());
  if (refreshButton) refreshButton->setEnabled(status.refreshEnabled);
  // Save writes the document's own file; an untitled workbook goes through Save As.
}

void SheetWindowController::saveDocument() {
  if (!finishEditsForCommand()) return;
  grid->setFocus();
  refreshSelectionControls();
  sheetDocument.saveWithDelegate();
}

void SheetWindowController::saveDocumentAs() {
  if (!finishEditsForCommand()) return;
  grid->setFocus();
  sheetDocument.chooseDestinationThenSave(SaveOperation::saveAs);
}

void SheetWindowController::exportExcel() {
  if (!finishEditsForCommand()) return;
  grid->setFocus();
  sheetDocument.chooseDestinationThenSave(SaveOperation::saveTo);
}

void SheetWindowController::presentDestinationSheet(const std::string& title, const std::string& extension,
                                                    const std::optional<std::string>& defaultName,
                                                    DestinationCompletion completion) {
  if (destinationSheet || !window_) {
    // One sheet per window: the second request hears at once that nothing was chosen.
    if (completion) completion(std::nullopt);
    return;
  }
  const std::filesystem::path home =
      destinationHome.empty() ? std::filesystem::path(QDir::homePath().toStdString()) : destinationHome;
  const std::filesystem::path folder = defaultDestinationFolder(sheetDocument.fileURL(), home);
  const std::string name =
      defaultDestinationName(defaultName, sheetDocument.fileURL(), sheetDocument.recoveryTitle, extension);
  const std::weak_ptr<bool> alive = alive_;
  auto* sheet = new FileDestinationSheet(window_.get(), QString::fromStdString(title), QString::fromStdString(name),
                                         folder, extension, nullptr);
  sheet->home = home;
  const QPointer<FileDestinationSheet> held(sheet);
  // The sheet calls this once; the controller may be gone by then (the caller still hears).
  sheet->setCompletion([this, alive, held, completion = std::move(completion)](std::optional<std::filesystem::path> url) {
    const std::shared_ptr<bool> living = alive.lock();
    if (living && *living) {
      finishDestinationSheet(held.data(), url, completion);
    } else if (completion) {
      completion(url);
    }
  });
  destinationSheet = sheet;
  sheet->setAttribute(Qt::WA_DeleteOnClose, false);
  sheet->open();
  sheet->nameField()->setFocus();
  sheet->nameField()->selectAll();
}

void SheetWindowController::finishDestinationSheet(FileDestinationSheet* sheet,
                                                   const std::optional<std::filesystem::path>& url,
                                                   const DestinationCompletion& completion) {
  if (url && sheet && sheet->folderAccess() && destinationInLeasedFolder(*url, sheet->folderAccess()->url())) {
    sheetDocument.addFileAccessLease(sheet->folderAccess());
  }
  if (sheet && destinationSheet == sheet) {
    destinationSheet.clear();
    sheet->deleteLater();
  }
  if (completion) completion(url);
}

bool SheetWindowController::presentCloseQuestion(const std::string& message, const std::string& informative,
                                                 std::function<void(CloseAnswer)> answer) {
  if (!window_) return false;
  auto* question = new QMessageBox(window_.get());
  question->setWindowModality(Qt::WindowModal);
  question->setIcon(QMessageBox::Warning);
  question->setText(QString::fromStdString(message));
  question->setInformativeText(QString::fromStdString(informative));
  QPushButton* save = question->addButton(QStringLiteral("Save"), QMessageBox::AcceptRole);
  QPushButton* cancel = question->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  QPushButton* dontSave = question->addButton(QStringLiteral("Don't Save"), QMessageBox::DestructiveRole);
  question->setDefaultButton(save);
  question->setEscapeButton(cancel);
  question->setAttribute(Qt::WA_DeleteOnClose);
  closeQuestion = question;
  QObject::connect(question, &QMessageBox::finished, question, [question, save, dontSave, answer] {
    QAbstractButton* clicked = question->clickedButton();
    answer(clicked == save ? CloseAnswer::save : clicked == dontSave ? CloseAnswer::dontSave : CloseAnswer::cancel);
  });
  question->open();
  return true;
}

void SheetWindowController::dismissForClose() {
  if (const std::shared_ptr<RecordJob>& job = dataJob.current()) job->token->stop();
  if (progressPanel_) progressPanel_->hide();
  if (closeQuestion) closeQuestion->close();
  if (FileDestinationSheet* sheet = destinationSheet.data()) sheet->finish(std::nullopt);
}

void SheetWindowController::setSelection(Selection next) {
  if (const Sheet* sheet = currentSheet()) {
    const auto [anchorRow, anchorCol] = clampToSheet(*sheet, next.anchor.row, next.anchor.col);
    const auto [headRow, headCol] = clampToSheet(*sheet, next.head.row, next.head.col);
    next = Selection{Address{anchorRow, anchorCol}, Address{headRow, headCol}};
  }
  selection = next;
  activeCell = next.head;
  if (grid && (grid->selection.anchor != next.anchor || grid->selection.head != next.head)) {
    grid->selection = next;
    grid->update();
  }
  refreshSelectionControls();
}

void SheetWindowController::refreshSelectionControls() {
  const Sheet* sheet = currentSheet();
  if (!sheet) return;
  const std::string range =
      normalizedRangeText(selection.anchor.row, selection.anchor.col, selection.head.row, selection.head.col);
  addressField->setText(QString::fromStdString(range));
  const Cell cell = sheet->cellAt(activeCell.row, activeCell.col);
  const CellStyle& style = cell.style();
  grid->setAccessibleDescription(QString::fromStdString(
      range + ": " + formattedText(displayedValue(activeCell.row, activeCell.col, cell), style, workbookUsesDate1904(sheetDocument.book()))));
  // A protected sheet keeps the formulas of cells marked hidden out of the formula bar.
  bool protectedSheet = false;
  if (sheet->protection) {
    const auto found = sheet->protection->attributes.find("sheet");
    if (found != sheet->protection->attributes.end()) {
      const QString value = QString::fromStdString(found->second).toLower();
      protectedSheet = value == QStringLiteral("1") || value == QStringLiteral("true");
    }
  }
  const bool hidden = protectedSheet && style.hiddenFormula.value_or(false);
  // A draft keeps what was typed; the open in-cell editor shows its own text there.
  if (!formulaDraft && !grid->editor()) formulaField->setText(hidden ? QString() : QString::fromStdString(cell.input));
  boldButton->setChecked(style.bold);
  styleControls->showStyle(style);
  formatPopup->setCurrentIndex(formatPresetIndex(style.format));
  fillPopup->setCurrentIndex(fillPresetIndex(style.fill));
  updateSelectionSummary();
  refreshFormulaMenuItems();
}

void SheetWindowController::refreshContent() {
  refreshWindowChrome();  // the status bar's summary shows the calculation state and warning
  reloadGeometry();
  calculatedPaintCount_ = grid->paintCount();
  grid->update();
}

void SheetWindowController::closeWindow() {
  window_->allowsClosing = true;
  window_->close();
}

void SheetWindowController::rebuildTabs() {
  for (QToolButton* button : tabButtons) delete button;
  tabButtons.clear();
  const InterfacePalette& palette = ThemeCenter::shared().palette();
  int position = 0;
  for (const Sheet& sheet : sheetDocument.book().sheets) {
    if (sheet.hidden.value_or(false)) continue;
    auto* button = new QToolButton;
    button->setText(QString::fromStdString(sheet.name));
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFont(interfaceFont(12, QFont::Medium));
    const bool current = sheet.id == sheetID;
    button->setChecked(current);
    setTextColor(button, toQColor(current ? palette.accent : palette.muted));
    const std::string id = sheet.id;
    QObject::connect(button, &QToolButton::clicked, window_.get(), [this, id] { showSheet(id); });
    // The tab's context menu reaches the sheet commands by their action names.
    button->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (const auto& [title, action] : {std::pair{"Rename Sheet\u2026", "renameSheet:"}, std::pair{"Duplicate Sheet", "duplicateSheet:"},
                                        std::pair{"Delete Current Sheet\u2026", "deleteSheet:"}}) {
      auto* item = new QAction(QString::fromUtf8(title), button);
      item->setProperty(kMenuActionProperty, QString::fromLatin1(action));
      item->setEnabled(answers(action));
      const std::string name = action;
      QObject::connect(item, &QAction::triggered, window_.get(), [this, name] { perform(name); });
      button->addAction(item);
    }
    tabStack->insertWidget(position++, button);
    tabButtons.push_back(button);
  }
}

void SheetWindowController::showSheet(const std::string& id) {
  if (id != sheetID && switchSheetDuringFormulaEdit(id)) return;
  if (!finishEditsForCommand()) return;
  enterSheet(id);
  grid->update();
}

void SheetWindowController::enterSheet(const std::string& id) {
  sheetID = id;
  selection = Selection{};
  activeCell = Address{};
  grid->selection = Selection{};
  grid->additionalSelections.clear();
  grid->navigationExtent = GridExtents{};
  refreshWindowChrome();
  reloadGeometry();
  scrollView->scrollToOrigin(ScrollPoint{0, 0});
}

void SheetWindowController::reloadGeometry() { grid->reloadGeometry(); }

bool SheetWindowController::finishEditsForCommand() {
  if (!grid->finishCellEditing(true)) return false;
  return commitFormulaDraft();
}

void SheetWindowController::selectRibbon(int tab) {
  if (!finishEditsForCommand()) return;
  grid->setFocus();
  workspace = applyWorkspaceCommand(workspace, WorkspaceCommand::selectRibbon, tab).state;
  applyWorkspaceLayout(true);
}

void SheetWindowController::toggleRibbon() {
  if (!finishEditsForCommand()) return;
  grid->setFocus();
  workspace = applyWorkspaceCommand(workspace, WorkspaceCommand::toggleRibbon).state;
  applyWorkspaceLayout(true);
}

void SheetWindowController::toggleWorkspaceBar(std::optional<int> tag) {
  if (!finishEditsForCommand()) return;
  grid->setFocus();
  workspace = applyWorkspaceCommand(workspace, WorkspaceCommand::toggleWorkspaceBar, tag).state;
  applyWorkspaceLayout(true);
}

void SheetWindowController::toggleFocus() {
  if (!finishEditsForCommand()) return;
  grid->setFocus();
  workspace = applyWorkspaceCommand(workspace, WorkspaceCommand::toggleFocus).state;
  applyWorkspaceLayout(false);
}

void SheetWindowController::toggleFullScreen() {
  if (!finishEditsForCommand()) return;
  grid->setFocus();
  if (window_->isFullScreen()) {
    window_->showNormal();
  } else {
    window_->showFullScreen();
  }
}

void SheetWindowController::restoreWorkspace() {
  if (!finishEditsForCommand()) return;
  grid->setFocus();
  workspace = applyWorkspaceCommand(workspace, WorkspaceCommand::restoreWorkspace).state;
  applyWorkspaceLayout(true);
}

void SheetWindowController::applyWorkspaceLayout(bool store) {
  const WorkspaceVisibility visibility = workspaceVisibility(workspace);
  QWidget* bands[] = {commandBand, ribbonBand, formulaBand, tabsBand, statusBand};
  for (std::size_t tag = 0; tag < std::size(bands); ++tag) {
    if (bands[tag]) bands[tag]->setVisible(visibility.bands[tag]);
  }
  for (std::size_t i = 0; i < ribbonPanels.size() && i < visibility.panels.size(); ++i) {
    ribbonPanels[i]->setVisible(visibility.panels[i]);
  }
  if (ribbonTabs) ribbonTabs->setSelectedSegment(workspace.ribbonTab);
  if (focusExit) {
    focusExit->setVisible(visibility.exitFocusButton);
    focusExit->raise();
  }
  if (collapseRibbon) {
    collapseRibbon->setText(symbolGlyph(visibility.ribbonExpanded ? "chevron.up" : "chevron.down"));
    collapseRibbon->setAccessibleDescription(QStringLiteral("Toggle ribbon"));
  }
  for (std::size_t tag = 0; tag < visibilityButtons.size(); ++tag) {
    const QSignalBlocker blocker(visibilityButtons[tag]);
    visibilityButtons[tag]->setChecked(visibility.checkBoxes[tag]);
  }
  if (QLayout* layout = window_->layout()) layout->activate();
  placeFocusExit();
  grid->update();
  if (store) storeWorkspaceLayout(standardUserDefaults(), workspace.layout);
}

void SheetWindowController::placeFocusExit() {
  if (!focusExit) return;
  focusExit->adjustSize();
  focusExit->move(window_->width() - 12 - focusExit->width(), 4);
}

void SheetWindowController::applyTheme() {
  ThemeCenter& center = ThemeCenter::shared();
  const InterfacePalette& palette = center.palette();
  setBackground(window_.get(), palette.paper);
  for (QWidget* band : {commandBand, tabsBand, statusBand}) setBackground(band, palette.paper);
  for (QWidget* band : {ribbonBand, formulaBand}) setBackground(band, palette.panel);
  const std::optional<QColor> fieldText =
      center.current() == AppTheme::tarnell ? std::nullopt : std::optional<QColor>(toQColor(palette.ink));
  setFieldTextColor(addressField, fieldText);
  setFieldTextColor(formulaField, fieldText);
  applyThemeIdentifiers(window_.get(), palette);
  for (QToolButton* button : tabButtons) setTextColor(button, toQColor(button->isChecked() ? palette.accent : palette.muted));
  {
    const QSignalBlocker blocker(themePopup);
    themePopup->setCurrentIndex(themeIndex(center.current()));
  }
  // The exit button looks the same in every theme.
  focusExit->setStyleSheet(QStringLiteral("QToolButton { background: #f4f5f4; color: %1; border: 1px solid #c9d0cc; "
                                          "border-radius: 5px; padding: 0 8px; }")
                               .arg(toQColor(kDefaultInkColor).name()));
  grid->update();
}

void SheetWindowController::changeTheme(int index) {
  if (const std::optional<AppTheme> theme = themeAtIndex(index)) ThemeCenter::shared().setTheme(*theme, true);
}

void SheetWindowController::requestWindowClose() {
  if (closeQuestion || destinationSheet) {
    // The question (or the Save As it led to) is already up: bring it forward.
    if (closeQuestion) closeQuestion->raise();
    return;
  }
  if (closingRequest) return;
  closingRequest = true;
  if (!finishEditsForCommand()) {
    closingRequest = false;
    return;
  }
  grid->setFocus();
  if (sheetDocument.windowControllers().size() > 1) {
    window_->allowsClosing = true;
    window_->close();
    closingRequest = false;
    // The controller goes once the event that asked for the close has been handled.
    std::shared_ptr<DocumentWindow> removed = sheetDocument.removeWindowController(this);
    QTimer::singleShot(0, qApp, [removed] {});
    return;
  }
  const std::weak_ptr<bool> alive = alive_;
  sheetDocument.confirmClose([this, alive](bool mayClose) {
    const std::shared_ptr<bool> living = alive.lock();
    if (living && *living) documentShouldClose(mayClose);
  });
}

void SheetWindowController::documentShouldClose(bool shouldClose) {
  closingRequest = false;
  if (!shouldClose) return;
  const std::weak_ptr<TarnellDocument> document = sheetDocument.weak_from_this();
  // Closed from the event loop: the window that asked is still handling its event now.
  QTimer::singleShot(0, qApp, [document] {
    if (const auto held = document.lock()) held->close();
  });
}

void SheetWindowController::scrolled() {
  grid->layoutCellEditor();
  grid->update();
  if (cursorUpdateScheduled) return;
  cursorUpdateScheduled = true;
  const std::weak_ptr<bool> alive = alive_;
  QTimer::singleShot(kCursorRefreshMilliseconds, qApp, [this, alive] {
    if (!alive.lock()) return;
    cursorUpdateScheduled = false;
    ++cursorRefreshCount;
    grid->setCursor(Qt::ArrowCursor);
  });
}

void SheetWindowController::fullScreenChanged() {
  // Keep the active cell in view beside the frozen panes, with a margin around it.
  grid->scrollToCell(activeCell.row, activeCell.col);
}


// --- Commands ----------------------------------------------------------------------------

void SheetWindowController::buildMenuBar() {
  MenuResponder responder;
  responder.answers = [this](const MenuEntry& item) {
    switch (item.target) {
      case MenuTarget::delegate:
        return item.action == "showAbout:" || item.action == "newWorkbook:" || item.action == "exampleWorkbook:" ||
               item.action == "showGuide:" || item.action == "openRecent:" || item.action == "openWorkbook:";
      case MenuTarget::themeCenter: return item.action == "chooseTheme:";
      case MenuTarget::documentController: return item.action == "clearRecentDocuments:";
      case MenuTarget::firstResponder: break;
    }
    return answers(item.action);
  };
  responder.perform = [this](const MenuEntry& item) {
    switch (item.target) {
      case MenuTarget::delegate: {
        AppDelegate* delegate = AppDelegate::current();
        if (!delegate) return;
        if (item.action == "showAbout:") delegate->showAbout();
        if (item.action == "newWorkbook:") delegate->newWorkbook();
        if (item.action == "exampleWorkbook:") delegate->exampleWorkbook();
        if (item.action == "showGuide:") delegate->showGuide();
        if (item.action == "openWorkbook:") delegate->openWorkbook();
        if (item.action == "openRecent:" && !item.representedObject.empty()) delegate->openFiles({item.representedObject});
        return;
      }
      case MenuTarget::themeCenter: ThemeCenter::shared().chooseTheme(item.representedObject); return;
      case MenuTarget::documentController: TarnellDocumentController::shared().clearRecentDocuments(); return;
      case MenuTarget::firstResponder: perform(item.action, item.tag); return;
    }
  };
  responder.recentPaths = [] { return TarnellDocumentController::shared().recentDocumentPaths(); };
  menuBar_ = buildMainMenuBar(window_.get(), responder);
  undoMenuAction_ = findMenuAction(menuBar_, {QStringLiteral("Edit"), QStringLiteral("Undo")});
  redoMenuAction_ = findMenuAction(menuBar_, {QStringLiteral("Edit"), QStringLiteral("Redo")});
  // The items that follow the formula being typed, found once: they are refreshed at every move.
  formulaMenuActions_.clear();
  for (QAction* item : menuBar_->findChildren<QAction*>()) {
    std::string action = item->property(kMenuActionProperty).toString().toStdString();
    if (action == "toggleShowFormulas:") item->setCheckable(true);
    if (action == "complete:" || action == "switchAbsoluteReference:" || action == "toggleShowFormulas:")
      formulaMenuActions_.emplace_back(item, std::move(action));
  }
}

namespace {
const std::vector<std::string>& answeredActions() {
  static const std::vector<std::string> actions = {
      "performClose:", "terminate:", "undo:", "redo:", "toggleFocus:", "toggleFullScreen:", "toggleWorkspaceBar:",
      "restoreWorkspace:", "autoSum:", "toggleBold:", "toggleFreeze:", "unfreeze:", "performMiniaturize:",
      "performZoom:", "undoAction:", "redoAction:", "formatChanged:", "fillChanged:", "saveWorkbook:",
      "saveDocumentAs:", "exportExcel:"};
  return actions;
}
}  // namespace

void SheetWindowController::refreshUndoItems() {
  if (!undoMenuAction_) return;
  const UndoManager& history = sheetDocument.undoManager();
  undoMenuAction_->setText(QString::fromStdString(history.undoMenuItemTitle()));
  redoMenuAction_->setText(QString::fromStdString(history.redoMenuItemTitle()));
  undoMenuAction_->setEnabled(history.canUndo());
  redoMenuAction_->setEnabled(history.canRedo());
  undoButton->setEnabled(history.canUndo());
  redoButton->setEnabled(history.canRedo());
}

bool SheetWindowController::answers(const std::string& action) const {
  const std::vector<std::string>& actions = answeredActions();
  return std::find(actions.begin(), actions.end(), action) != actions.end() || answersGridCommand(action);
}

void SheetWindowController::perform(const std::string& action, int tag) {
  if (performGridCommand(action)) return;
  if (action == "performClose:") {
    window_->performClose();
  } else if (action == "saveWorkbook:") {
    saveDocument();
  } else if (action == "saveDocumentAs:") {
    saveDocumentAs();
  } else if (action == "exportExcel:") {
    exportExcel();
  } else if (action == "terminate:") {
    QApplication::closeAllWindows();
  } else if (action == "undo:" || action == "undoAction:") {
    undoAction();
  } else if (action == "redo:" || action == "redoAction:") {
    redoAction();
  } else if (action == "formatChanged:") {
    formatChanged(formatPopup->currentIndex());  // the pop-up is read, not the sender
  } else if (action == "fillChanged:") {
    fillChanged(fillPopup->currentIndex());
  } else if (action == "toggleFocus:") {
    toggleFocus();
  } else if (action == "toggleFullScreen:") {
    toggleFullScreen();
  } else if (action == "toggleWorkspaceBar:") {
    toggleWorkspaceBar(tag);
  } else if (action == "restoreWorkspace:") {
    restoreWorkspace();
  } else if (action == "autoSum:") {
    autoSum();
  } else if (action == "toggleBold:") {
    toggleBold();
  } else if (action == "toggleFreeze:") {
    toggleFreeze();
  } else if (action == "unfreeze:") {
    checkFreeze(0, 0);
  } else if (action == "performMiniaturize:") {
    window_->showMinimized();
  } else if (action == "performZoom:") {
    if (window_->isMaximized()) {
      window_->showNormal();
    } else {
      window_->showMaximized();
    }
  }
}

void SheetWindowController::refuse(const std::string& message) { presentAlert(message); }

void SheetWindowController::runRecordJob(const std::string& title, std::function<void(const Workbook&)> completion,
                                         RecordWork work) {
  dataJob.hasOpenEdit = [this] { return unfinishedEntry().has_value(); };
  dataJob.showProgress = [this](const RecordJob& job) {
    if (!progressPanel_) {
      progressPanel_ = new QProgressDialog(window_.get());
      progressPanel_->setWindowModality(Qt::WindowModal);
      progressPanel_->setRange(0, 0);  // busy: the work reports no fraction
      progressPanel_->setCancelButtonText(QStringLiteral("Cancel"));
    }
    progressPanel_->setLabelText(QString::fromStdString(job.title));
    const CancellationToken token = job.token;
    QObject::disconnect(progressPanel_, &QProgressDialog::canceled, nullptr, nullptr);
    QObject::connect(progressPanel_, &QProgressDialog::canceled, progressPanel_, [token] { token->stop(); });
    progressPanel_->show();
  };
  dataJob.hideProgress = [this](const RecordJob&) {
    if (progressPanel_) progressPanel_->hide();
  };
  dataJob.run(sheetDocument, sheetID, title, std::move(work), std::move(completion));
  const std::weak_ptr<bool> alive = alive_;
  const std::shared_ptr<RecordJob> job = dataJob.current();
  QTimer::singleShot(150, window_.get(), [this, alive, job] {
    if (alive.lock() && dataJob.current() == job) dataJob.showProgressIfRunning();
  });
}

std::optional<std::vector<Address>> SheetWindowController::selectedAddressesOrAlert() {
  std::variant<std::vector<Address>, Refusal> selected = selectedAddresses(selection);
  if (const Refusal* refusal = std::get_if<Refusal>(&selected)) {
    refuse(refusal->message);
    return std::nullopt;
  }
  return std::get<std::vector<Address>>(std::move(selected));
}

void SheetWindowController::undoAction() {
  if (!finishEditsForCommand()) return;
  grid->setFocus();
  refreshSelectionControls();
  sheetDocument.undo();
}

void SheetWindowController::redoAction() {
  if (!finishEditsForCommand()) return;
  grid->setFocus();
  refreshSelectionControls();
  sheetDocument.redo();
}

void SheetWindowController::autoSum() {
  if (!finishEditsForCommand()) return;
  grid->setFocus();
  refreshSelectionControls();
  const Sheet* sheet = currentSheet();
  if (!sheet) return;
  const auto isNumber = [this, sheet](std::int64_t row, std::int64_t col) {
    return std::holds_alternative<Value::Number>(displayedValue(row, col, sheet->cellAt(row, col)).kind);
  };
  std::variant<std::string, Refusal> formula = autoSumFormula(*sheet, activeCell, isNumber);
  if (const Refusal* refusal = std::get_if<Refusal>(&formula)) {
    refuse(refusal->message);
    return;
  }
  commitCellInput(std::get<std::string>(formula));
  refreshSelectionControls();
}

void SheetWindowController::applyStyleChange(const std::function<void(CellStyle&)>& change,
                                             const std::string& actionName) {
  if (!finishEditsForCommand()) return;
  grid->setFocus();
  refreshSelectionControls();
  const Sheet* sheet = currentSheet();
  if (!sheet) return;
  const std::optional<std::vector<Address>> addresses = selectedAddressesOrAlert();
  if (!addresses) return;
  const std::string id = sheet->id;
  sheetDocument.applyCellChanges(id, restyledCells(*sheet, *addresses, change, actionName), actionName);
  refreshSelectionControls();
}

void SheetWindowController::toggleBold() {
  const Sheet* sheet = currentSheet();
  if (!sheet) return;
  const bool bold = !sheet->cellAt(activeCell.row, activeCell.col).style().bold;
  applyStyleChange([bold](CellStyle& style) { style.bold = bold; }, "Bold");
}

void SheetWindowController::formatChanged(int index) {
  if (index < 0 || index >= static_cast<int>(std::size(kFormatPresets))) return;
  const std::string format(kFormatPresets[index]);
  applyStyleChange([format](CellStyle& style) { style.format = format; }, "Number Format");
}

void SheetWindowController::fillChanged(int index) {
  if (index < 0 || index >= static_cast<int>(std::size(kFillPresets))) return;
  const std::string fill(kFillPresets[index]);
  applyStyleChange([fill](CellStyle& style) { style.fill = fill; }, "Cell Fill");
}

void SheetWindowController::toggleFreeze() {
  const Sheet* sheet = currentSheet();
  if (!sheet) return;
  const FreezeRequest request = toggleFirstRowRequest(*sheet);
  checkFreeze(request.rows, request.columns);
}

void SheetWindowController::checkFreeze(std::int64_t rows, std::int64_t columns) {
  if (!finishEditsForCommand()) {
    refreshWindowChrome();
    return;
  }
  grid->setFocus();
  refreshSelectionControls();
  const Sheet* sheet = currentSheet();
  if (!sheet) return;
  std::variant<Workbook, Refusal> frozen =
      freezePanes(sheetDocument.book(), sheetID, FreezeRequest{rows, columns}, sheet->rowCount, sheet->columnCount);
  if (const Refusal* refusal = std::get_if<Refusal>(&frozen)) {
    refuse(refusal->message);
    refreshWindowChrome();  // the freeze button shows the sheet again
    return;
  }
  Workbook& proposed = std::get<Workbook>(frozen);
  if (proposed == sheetDocument.book()) {
    refreshWindowChrome();
    return;
  }
  if (!sheetDocument.commitWorkbookEdit(std::move(proposed), "Freeze Panes")) refreshWindowChrome();
}

}  // namespace tarnell
