#include "shell/ui/SheetWindowController.h"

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
#include <QPainter>
#include <QPixmap>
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
#include <tuple>

#include "commands/WindowCommands.h"
#include "document/CommandCommit.h"
#include "shell/ui/WindowCommandHandlers.h"
#include "editing/ui/CellEditorPickTarget.h"
#include "editing/ui/FunctionCompletionList.h"
#include "editing/ui/LineEditPickTarget.h"
#include "editing/ui/ReferencePickController.h"
#include "platform/Alerts.h"
#include "calculation/LocalEvaluation.h"
#include "model/SheetHelpers.h"
#include "formatting/CellValueText.h"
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

// A circled "i" in the colour, `size` points across.
QPixmap infoSignPixmap(const QColor& color, int size, double pixelRatio) {
  QPixmap pixmap(QSize(size, size) * pixelRatio);
  pixmap.setDevicePixelRatio(pixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(color, 1.0));
  painter.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
  painter.setPen(QPen(color, 1.4, Qt::SolidLine, Qt::RoundCap));
  const double middle = size / 2.0;
  painter.drawLine(QPointF(middle, size * 0.45), QPointF(middle, size * 0.75));
  painter.drawPoint(QPointF(middle, size * 0.28));
  return pixmap;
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

  handlers_ = std::make_unique<WindowCommandHandlers>();
  installCommandHandlers();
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
  addCommandButton(undoButton, "undoAction:");
  redoButton = add("arrow.uturn.forward", QStringLiteral("Redo \u00B7 Ctrl+Y"));
  addCommandButton(redoButton, "redoAction:");
  refreshButton = add("arrow.clockwise", QStringLiteral("Refresh from file \u00B7 Ctrl+R"));
  addCommandButton(refreshButton, "refreshFromFile:");
  QToolButton* save = add("square.and.arrow.down", QStringLiteral("Save \u00B7 Ctrl+S"));
  addCommandButton(save, "saveWorkbook:");
  addCommandButton(add("info.circle", QStringLiteral("Excel compatibility and font availability")), "showCompatibility:");
  collapseRibbon = add("chevron.up", QStringLiteral("Collapse or expand ribbon"));
  addCommandButton(collapseRibbon, "toggleRibbon:");
  QToolButton* focus = add("viewfinder", QStringLiteral("Focus mode \u00B7 Shift+Ctrl+F"));
  addCommandButton(focus, "toggleFocus:");
  QToolButton* fullScreen = add("arrow.up.left.and.arrow.down.right", QStringLiteral("Full Screen \u00B7 F11"));
  addCommandButton(fullScreen, "toggleFullScreen:");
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
  for (const auto& [symbol, tip, action] :
       {std::tuple{"scissors", "Cut \u00B7 Ctrl+X", "cutCells:"}, std::tuple{"doc.on.doc", "Copy \u00B7 Ctrl+C", "copyCells:"},
        std::tuple{"doc.on.clipboard", "Paste \u00B7 Ctrl+V", "pasteCells:"}}) {
    QToolButton* button = symbolButton(symbol, QString::fromUtf8(tip));
    addCommandButton(button, action);
    row->addWidget(button);
  }
  boldButton = makeThemedButton(QString(), "bold", QStringLiteral("Bold \u00B7 Ctrl+B"));
  boldButton->setCheckable(true);
  QFont boldFont = boldButton->font();
  boldFont.setBold(true);
  boldButton->setFont(boldFont);
  styleControls = new StyleControls(this, boldButton);
  addCommandButton(boldButton, "toggleBold:");
  row->addWidget(styleControls, 1);

  // Insert
  QWidget* insert = panel(10, &row);
  for (const auto& [title, symbol, action] :
       {std::tuple{"Chart\u2026", "chart.bar", "showChartMenu:"}, std::tuple{"Image\u2026", "photo", "insertImage:"},
        std::tuple{"Objects\u2026", "square.on.square", "showObjects:"},
        std::tuple{"Pivot\u2026", "square.grid.3x3", "showPivots:"}, std::tuple{"Table\u2026", "tablecells", "showTable:"},
        std::tuple{"Named ranges\u2026", static_cast<const char*>(nullptr), "showNames:"}}) {
    QToolButton* button = makeThemedButton(QString::fromUtf8(title), symbol, QString());
    addCommandButton(button, action);
    row->addWidget(button);
  }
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
  // The pop-up's index is the command's tag (the pop-up is read, not the sender).
  QObject::connect(formatPopup, &QComboBox::activated, window_.get(), [this] { perform("formatChanged:", formatPopup->currentIndex()); });
  QObject::connect(fillPopup, &QComboBox::activated, window_.get(), [this] { perform("fillChanged:", fillPopup->currentIndex()); });
  autoSumButton = makeThemedButton(QStringLiteral("AutoSum"), "sum", QStringLiteral("Sum consecutive numbers above or to the left"));
  addCommandButton(autoSumButton, "autoSum:");
  row->addWidget(autoSumButton);
  QToolButton* fillDown =
      makeThemedButton(QStringLiteral("Fill down"), "arrow.down.to.line", QStringLiteral("Fill selection down \u00B7 Ctrl+D"));
  addCommandButton(fillDown, "fillDown:");
  row->addWidget(fillDown);
  QToolButton* sort = makeThemedButton(QStringLiteral("Sort"), "arrow.up.arrow.down", QStringLiteral("Sort by the active column"));
  addCommandButton(sort, "showSort:");
  row->addWidget(sort);
  freezeButton = makeThemedButton(QStringLiteral("Freeze\u2026"), "pin", QStringLiteral("Freeze chosen rows and columns"));
  freezeButton->setCheckable(true);
  addCommandButton(freezeButton, "toggleFreeze:");
  row->addWidget(freezeButton);
  QToolButton* fitColumn = makeThemedButton(QStringLiteral("Fit column"), "arrow.left.and.right", QString());
  addCommandButton(fitColumn, "fitSelectedColumn:");
  row->addWidget(fitColumn);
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
  addCommandButton(reset, "restoreWorkspace:");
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
  formulaField->setPlaceholderText(QStringLiteral("Enter a value or formula"));
  formulaField->setToolTip(QStringLiteral("Enter a value or formula. Alt+Escape shows function completions."));
  formulaField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
  row->addWidget(formulaField, 1);
  return band;
}

QWidget* SheetWindowController::buildTabsBand() {
  QHBoxLayout* row = nullptr;
  QWidget* band = makeBand(32, 8, &row);
  QToolButton* addSheet = symbolButton("plus", QStringLiteral("Add a sheet"));
  addCommandButton(addSheet, "addSheet:");
  row->addWidget(addSheet);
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
  QToolButton* rename = symbolButton("pencil", QStringLiteral("Rename the current sheet"));
  addCommandButton(rename, "renameSheet:");
  row->addWidget(rename);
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
  // No font at hand has the circled "i" the status line ends with: it is drawn here.
  stateInfoSign = new QLabel;
  stateInfoSign->setPixmap(infoSignPixmap(toQColor(palette.muted), 12, band->devicePixelRatioF()));
  stateInfoSign->setAccessibleName(QStringLiteral("\u24D8"));
  stateInfoSign->hide();
  row->addWidget(stateInfoSign);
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
  window_->setDocumentEdited(sheetDocument.isEdited());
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
  QString line = QString::fromStdString(status.line);
  const QString sign = QStringLiteral(" \u24D8");
  const bool info = line.endsWith(sign);
  if (info) line.chop(sign.size());
  stateLabel->setText(line);
  stateLabel->setToolTip(status.toolTip ? QString::fromStdString(*status.toolTip) : QString());
  if (stateInfoSign) {
    stateInfoSign->setVisible(info);
    stateInfoSign->setToolTip(stateLabel->toolTip());
  }
  // Refresh from File and Save follow the file and the saves under way.
  refreshCommandStates();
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
      defaultDestinationName(defaultName, sheetDocument.fileURL(), sheetDocument.recoveryTitle, extension,
                             sheetDocument.example);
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
  if (!formulaDraft && !grid->editor()) formulaField->setText(hidden ? QString() : QString::fromStdString(formulaBarText(cell.input)));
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

void SheetWindowController::autoSum() { perform("autoSum:"); }

void SheetWindowController::toggleBold() { perform("toggleBold:"); }

void SheetWindowController::formatChanged(int index) { perform("formatChanged:", index); }

void SheetWindowController::fillChanged(int index) { perform("fillChanged:", index); }

void SheetWindowController::toggleFreeze() { perform("toggleFreeze:"); }

void SheetWindowController::checkFreeze(std::int64_t rows, std::int64_t columns) {
  if (!finishEditsForCommand()) {
    refreshWindowChrome();
    return;
  }
  grid->setFocus();
  refreshSelectionControls();
  if (!currentSheet()) return;
  // Checked against the rows and columns the grid shows: hidden and filtered-out rows do not scroll.
  std::variant<Workbook, Refusal> frozen =
      freezePanes(sheetDocument.book(), sheetID, FreezeRequest{rows, columns}, grid->geometry().displayedRowCount(),
                  grid->geometry().displayedColumnCount());
  CommandEffect effect;
  effect.undoName = "Freeze Panes";
  if (Refusal* refusal = std::get_if<Refusal>(&frozen)) {
    effect.change = std::move(*refusal);
  } else {
    effect.change = std::get<Workbook>(std::move(frozen));
  }
  if (!commitCommandEffect(sheetDocument, sheetID, effect).changed) refreshWindowChrome();
}

}  // namespace tarnell
