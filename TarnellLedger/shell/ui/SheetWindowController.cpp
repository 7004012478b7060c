#include "shell/ui/SheetWindowController.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "shell/KeptHelpers.h"
#include "shell/SheetHelpers.h"
#include "shell/Startup.h"
#include "shell/ui/SegmentedControl.h"
#include "shell/ui/SheetPreviewView.h"
#include "shell/ui/StyleControls.h"
#include "shell/ui/TarnellWindow.h"
#include "shell/ui/ThemeCenter.h"
#include "shell/ui/ThemedControls.h"
#include "shell/ui/WorkbookScrollView.h"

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
  SheetPreviewView::Source source;
  source.sheet = [this] { return currentSheet(); };
  source.value = [this](std::int64_t row, std::int64_t col, const Cell& cell) { return displayedValue(row, col, cell); };
  grid = new SheetPreviewView(scrollView, std::move(source));
  scrollView->setDocumentView(grid);
  scrollView->onScrolled = [this] { scrolled(); };

  buildBands();
  refreshWindowChrome();
  reloadGeometry();
  scrollView->scrollToOrigin(ScrollPoint{0, 0});
  grid->setFocus();
  applyTheme();

  grid->onEscape = [this] {
    if (workspace.focusMode) toggleFocus();
  };
  auto* focus = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), window_.get());
  QObject::connect(focus, &QShortcut::activated, window_.get(), [this] { toggleFocus(); });
  auto* close = new QShortcut(QKeySequence::Close, window_.get());
  QObject::connect(close, &QShortcut::activated, window_.get(), [this] { window_->performClose(); });
}

SheetWindowController::~SheetWindowController() {
  *alive_ = false;
  if (window_) {
    window_->requestClose = nullptr;
    window_->onResize = nullptr;
    window_->onFullScreenChange = nullptr;
    scrollView->onScrolled = nullptr;
    grid->onEscape = nullptr;
  }
}

void SheetWindowController::buildBands() {
  auto* stack = new QVBoxLayout(window_.get());
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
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
  add("arrow.uturn.backward", QStringLiteral("Undo \u00B7 Ctrl+Z"));
  add("arrow.uturn.forward", QStringLiteral("Redo \u00B7 Shift+Ctrl+Z"));
  refreshButton = add("arrow.clockwise", QStringLiteral("Refresh from file \u00B7 Ctrl+R"));
  add("square.and.arrow.down", QStringLiteral("Save \u00B7 Ctrl+S"));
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
  row->addWidget(makeThemedButton(QStringLiteral("AutoSum"), "sum",
                                  QStringLiteral("Sum consecutive numbers above or to the left")));
  row->addWidget(makeThemedButton(QStringLiteral("Fill down"), "arrow.down.to.line",
                                  QStringLiteral("Fill selection down \u00B7 Ctrl+D")));
  row->addWidget(makeThemedButton(QStringLiteral("Sort"), "arrow.up.arrow.down", QStringLiteral("Sort by the active column")));
  freezeButton = makeThemedButton(QStringLiteral("Freeze\u2026"), "pin", QStringLiteral("Freeze chosen rows and columns"));
  freezeButton->setCheckable(true);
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
  formulaField->setPlaceholderText(QStringLiteral("Enter a value or formula"));
  formulaField->setToolTip(QStringLiteral("Enter a value or formula. Alt+Escape shows function completions."));
  formulaField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
  // It shows the active cell's content; typing into it arrives with cell editing.
  formulaField->setReadOnly(true);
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
  const QString name = sheetDocument.example ? QStringLiteral("Monthly budget \u00B7 Example")
                                             : QString::fromStdString(sheetDocument.displayName());
  titleLabel->setText(name);
  window_->setWindowTitle(QString::fromStdString(windowTitleForDocumentDisplayName(name.toStdString())));
  window_->setWindowModified(sheetDocument.isEdited());
  rebuildTabs();
  const Sheet* sheet = currentSheet();
  if (sheet) {
    const auto [row, col] = clampToSheet(*sheet, activeCell.row, activeCell.col);
    activeCell = Address{row, col};
    addressField->setText(QString::fromStdString(cellKey(activeCell)));
    formulaField->setText(QString::fromStdString(sheet->cellAt(activeCell.row, activeCell.col).input));
  }
}

void SheetWindowController::refreshContent() {
  refreshWindowChrome();
  if (sheetDocument.hasEngine()) {
    const FormulaEngine& engine = sheetDocument.engine();
    const std::optional<std::string>& warning = engine.calculationWarning();
    statusLabel->setText(warning ? QString::fromStdString(*warning) : QStringLiteral("Ready"));
  }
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
    tabStack->insertWidget(position++, button);
    tabButtons.push_back(button);
  }
}

void SheetWindowController::showSheet(const std::string& id) {
  if (!finishEditsForCommand()) return;
  sheetID = id;
  activeCell = Address{};
  refreshWindowChrome();
  reloadGeometry();
  scrollView->scrollToOrigin(ScrollPoint{0, 0});
  grid->update();
}

void SheetWindowController::reloadGeometry() { scrollView->setDocumentSize(grid->documentSize()); }

bool SheetWindowController::finishEditsForCommand() {
  // Neither a cell editor nor a formula-bar draft can be open in this window yet, so nothing
  // can refuse.
  return true;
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
  // The document's own close question arrives with saving; until then a workbook with
  // changes is closed only when the user confirms it.
  bool shouldClose = true;
  if (sheetDocument.isEdited()) {
    shouldClose = QMessageBox::question(window_.get(), QStringLiteral("Tarnell Ledger"),
                                        QStringLiteral("This workbook has changes that have not been saved. Close it "
                                                       "and discard them?"),
                                        QMessageBox::Discard | QMessageBox::Cancel,
                                        QMessageBox::Cancel) == QMessageBox::Discard;
  }
  documentShouldClose(shouldClose);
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
  // Keep the active cell in view with a margin around it.
  double left = SheetPreviewView::kRowHeaderWidth;
  for (std::int64_t col = 0; col < activeCell.col; ++col) left += grid->columnWidth(col);
  double top = SheetPreviewView::kHeaderHeight;
  for (std::int64_t row = 0; row < activeCell.row; ++row) top += grid->rowHeight(row);
  const double width = grid->columnWidth(activeCell.col) + 2 * 54;
  const double height = grid->rowHeight(activeCell.row) + 2 * 30;
  left -= 54;
  top -= 30;
  ScrollPoint origin = scrollView->origin();
  const QSizeF visible = scrollView->visibleSize();
  if (left < origin.x) origin.x = left;
  if (left + width > origin.x + visible.width()) origin.x = left + width - visible.width();
  if (top < origin.y) origin.y = top;
  if (top + height > origin.y + visible.height()) origin.y = top + height - visible.height();
  scrollView->scrollToOrigin(origin);
}

}  // namespace tarnell
