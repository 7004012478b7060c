// The window's bands as they are built: the command bar, the ribbon with its four panels,
// the formula bar, the sheet tabs and the status bar; every button that runs a command is
// wired to it by identifier. Part of SheetWindowController.
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <tuple>
#include <utility>

#include "grid/ui/GridView.h"
#include "grid/ui/WorkbookScrollView.h"
#include "shell/ui/SegmentedControl.h"
#include "shell/ui/SheetWindowController.h"

#include <limits>
#include "common/number_text.h"
#include "formatting/ui/FoldingRow.h"
#include "formatting/ui/StyleToolbar.h"
#include "shell/ui/TarnellWindow.h"
#include "theme/ui/ThemeCenter.h"
#include "theme/ui/ThemedControls.h"

namespace tarnell {

namespace {

constexpr int kSymbolButtonWidth = 28;
// The least width of the status line's summary and document state.
constexpr int kShortestStatusText = 40;
// The zoom levels of the zoom pop-up, in percent; "100%" is chosen at first.
constexpr int kZoomLevels[] = {50, 65, 75, 85, 100, 125, 150};

// A band: a fixed-height strip with a row of controls 12 points in from either side.
QWidget* makeBand(int height, int spacing, QHBoxLayout** row) {
  // The band has no parent yet: buildBands adds it to the window's layout, which takes ownership.
  // The row handed back through the pointer belongs to the band, and the caller only fills it.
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

// The title is empty, so the tooltip carries the words for what the button does.
QToolButton* symbolButton(const char* symbol, const QString& toolTip) {
  QToolButton* button = makeThemedButton(QString(), symbol, toolTip);
  button->setFixedWidth(kSymbolButtonWidth);
  return button;
}

QComboBox* popup(const QStringList& items, double fontSize, int width) {
  auto* box = new QComboBox;
  box->addItems(items);
  box->setFont(interfaceFont(fontSize));
  // A width of 0 leaves the box at its natural size: the fill pop-up passes 0, the format pop-up
  // 110.
  if (width > 0) box->setFixedWidth(width);
  // A click on the box leaves the keyboard focus where it was, for example in the grid or an open
  // cell editor.
  box->setFocusPolicy(Qt::NoFocus);
  return box;
}

QWidget* panel(int spacing, QHBoxLayout** row) {
  auto* widget = new QWidget;
  auto* layout = new QHBoxLayout(widget);
  // No margins here, because the ribbon band's own layout already keeps 12 points free on either
  // side.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  *row = layout;
  return widget;
}

// A label and its control as one, so that a folding row keeps them together.
QWidget* labelledControl(QLabel* label, QWidget* control, int spacing) {
  auto* pair = new QWidget;
  auto* layout = new QHBoxLayout(pair);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  // Adding the two to the layout makes them children of the pair, which then owns them; the caller
  // places the pair alone.
  layout->addWidget(label);
  layout->addWidget(control);
  return pair;
}

// A circled "i" in the colour, `size` points across.
QPixmap infoSignPixmap(const QColor& color, int size, double pixelRatio) {
  // The bitmap is sized in device pixels and then told its ratio, so the painter below works in
  // points. At size 12 and ratio 2 it holds 24 by 24 pixels but is drawn on as 12 by 12. The ratio
  // has to be set before the painter starts.
  QPixmap pixmap(QSize(size, size) * pixelRatio);
  pixmap.setDevicePixelRatio(pixelRatio);
  // A new pixmap's contents are undefined until filled; the transparent fill lets the band show
  // around the sign.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(color, 1.0));
  // The half-point inset keeps the whole 1-point line inside the pixmap: at size 12 the outline
  // runs from 0.5 to 11.5 and its stroke from 0 to 12.
  painter.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
  painter.setPen(QPen(color, 1.4, Qt::SolidLine, Qt::RoundCap));
  const double middle = size / 2.0;
  // Positions scale with the size. At 12 the stem runs from 5.4 to 9 down the middle at 6, and the
  // dot sits at 3.36; the round cap is what makes that single point a round dot.
  painter.drawLine(QPointF(middle, size * 0.45), QPointF(middle, size * 0.75));
  painter.drawPoint(QPointF(middle, size * 0.28));
  return pixmap;
}

}  // namespace

// Builds the window from top to bottom. The menu bar comes first because the layout needs it, then
// the bands are made and stacked around the scroll view, and the workspace layout is applied last,
// when the bands, the ribbon's panels and the focus button all exist.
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
  // The sheet keeps at least 200 points. The five bands are built 36, 40, 32, 32 and 24 high, 164
  // together, so with all of them shown the stack needs 364 below the menu bar.
  scrollView->setMinimumHeight(200);
  stack->addWidget(commandBand);
  stack->addWidget(ribbonBand);
  stack->addWidget(formulaBand);
  // The stretch of 1 gives the sheet all the height left over by the fixed bands.
  stack->addWidget(scrollView, 1);
  stack->addWidget(tabsBand);
  stack->addWidget(statusBand);

  focusExit = makeThemedButton(QStringLiteral("Exit Focus"), "viewfinder", QStringLiteral("Restore your layout \u00B7 Escape"));
  // A direct child of the window and not part of the stack, so the layout gives it neither room
  // nor a position.
  focusExit->setParent(window_.get());
  focusExit->setProperty(kThemeIdentifierProperty, QVariant());  // keeps its own colours whatever the theme
  focusExit->setAutoRaise(false);
  focusExit->setFixedHeight(25);
  // The window is the connection's context, here and for the other connections below: once it is
  // destroyed the lambda, which holds this controller, is no longer called. This button is wired
  // directly, without addCommandButton, so it is not registered with the command states.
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
  // The number passed on is the segment's position, 0 for Home to 3 for View. ribbonPanels is
  // filled in the same order, so a new tab needs the same place in both lists.
  ribbonTabs->onChanged = [this](int tab) { selectRibbon(tab); };
  row->addWidget(ribbonTabs);

  titleLabel = makeThemedLabel(QStringLiteral("Untitled workbook"), palette.ink, 14, QFont::DemiBold);
  titleLabel->setFont(interfaceFont(11, QFont::Medium));
  // The ignored width hint and the stretch let the title take what room is left, so a long
  // workbook name is cut instead of widening the window; 60 points remain as its floor.
  titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  titleLabel->setMinimumWidth(60);
  row->addWidget(titleLabel, 1);

  // Buttons stand in the row in the order of these calls. The button is returned so that the
  // caller can wire it and, where it is needed later, keep it.
  const auto add = [&](const char* symbol, const QString& toolTip) {
    QToolButton* button = symbolButton(symbol, toolTip);
    row->addWidget(button);
    return button;
  };
  undoButton = add("arrow.uturn.backward", QStringLiteral("Undo \u00B7 Ctrl+Z"));
  // addCommandButton both connects the click to perform and registers the button for state
  // refreshes, so no separate connection is wanted. The identifier must match the registry's
  // exactly: commandState answers disabled for one it does not find.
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
  // These identifiers act on the selected cells. The Edit menu's "cut:", "copy:" and "paste:"
  // differ: they go to a focused text field first and reach these commands only when there is
  // none.
  for (const auto& [symbol, tip, action] :
       {std::tuple{"scissors", "Cut \u00B7 Ctrl+X", "cutCells:"}, std::tuple{"doc.on.doc", "Copy \u00B7 Ctrl+C", "copyCells:"},
        std::tuple{"doc.on.clipboard", "Paste \u00B7 Ctrl+V", "pasteCells:"}}) {
    QToolButton* button = symbolButton(symbol, QString::fromUtf8(tip));
    addCommandButton(button, action);
    row->addWidget(button);
  }
  boldButton = makeThemedButton(QString(), "bold", QStringLiteral("Bold \u00B7 Ctrl+B"));
  // A checkable button flips by itself on a click, before its command has run. When pending edits
  // cannot be finished or the commit changes nothing, runRegisteredCommand refreshes the window's
  // chrome to bring the button back in line with the sheet.
  boldButton->setCheckable(true);
  QFont boldFont = boldButton->font();
  boldFont.setBold(true);
  boldButton->setFont(boldFont);
  boldButton->setFixedWidth(24);
  addCommandButton(boldButton, "toggleBold:");
  row->addWidget(boldButton);
  // The style toolbar sends each control's command with its value as the answers.
  styleToolbar = new StyleToolbar;
  styleToolbar->setFont(interfaceFont(11));
  // This is the overload of perform that takes answers. With them given, runRegisteredCommand
  // opens no dialog, and the window's handlers, panels and pop-up menus are not consulted: the
  // command needs a run function of its own.
  styleToolbar->perform = [this](const std::string& id, const nlohmann::json& args, int tag) { perform(id, args, tag); };
  // The toolbar takes the spare width, which keeps Fit row at the right end.
  row->addWidget(styleToolbar, 1);
  QToolButton* fitRow =
      makeThemedButton(QStringLiteral("Fit row"), "arrow.up.and.down", QStringLiteral("Fit row height to wrapped text"));
  addCommandButton(fitRow, "fitSelectedRows:");
  row->addWidget(fitRow);

  // Insert, Data and View fold what a narrow window has no room for behind their "»" buttons;
  // Home's style toolbar folds its own controls.
  auto* insert = new FoldingRow(10);
  // The cast on the missing symbol is needed: a bare nullptr would give that tuple another type
  // than its neighbours, and the braced list would not compile.
  for (const auto& [title, symbol, action] :
       {std::tuple{"Chart\u2026", "chart.bar", "showChartMenu:"}, std::tuple{"Image\u2026", "photo", "insertImage:"},
        std::tuple{"Objects\u2026", "square.on.square", "showObjects:"},
        std::tuple{"Pivot\u2026", "square.grid.3x3", "showPivots:"}, std::tuple{"Table\u2026", "tablecells", "showTable:"},
        std::tuple{"Named ranges\u2026", static_cast<const char*>(nullptr), "showNames:"}}) {
    QToolButton* button = makeThemedButton(QString::fromUtf8(title), symbol, QString());
    addCommandButton(button, action);
    insert->addItem(button);
  }

  // Data
  auto* data = new FoldingRow(8);
  // The order of the entries is part of the command's contract, since the position is what gets
  // sent: choosing Percent performs "formatChanged:" with 3. The fill pop-up below works the same
  // way, with 0 for no fill.
  formatPopup = popup({QStringLiteral("General"), QStringLiteral("Number"), QStringLiteral("Currency ($)"),
                       QStringLiteral("Percent"), QStringLiteral("Date")},
                      11, 110);
  data->addItem(formatPopup);
  fillPopup = popup({QStringLiteral("Fill: None"), QStringLiteral("Mint"), QStringLiteral("Forest"),
                     QStringLiteral("Yellow"), QStringLiteral("Blue"), QStringLiteral("Rose")},
                    11, 0);
  data->addItem(fillPopup);
  // The pop-up's index is the command's tag (the pop-up is read, not the sender).
  QObject::connect(formatPopup, &QComboBox::activated, window_.get(), [this] { perform("formatChanged:", formatPopup->currentIndex()); });
  // The activated signal comes from a user's choice, also when the same entry is chosen again, and
  // not from an index set in code. Showing the active cell's style in the pop-up therefore cannot
  // run the command.
  QObject::connect(fillPopup, &QComboBox::activated, window_.get(), [this] { perform("fillChanged:", fillPopup->currentIndex()); });
  autoSumButton = makeThemedButton(QStringLiteral("AutoSum"), "sum", QStringLiteral("Sum consecutive numbers above or to the left"));
  addCommandButton(autoSumButton, "autoSum:");
  data->addItem(autoSumButton);
  QToolButton* fillDown =
      makeThemedButton(QStringLiteral("Fill down"), "arrow.down.to.line", QStringLiteral("Fill selection down \u00B7 Ctrl+D"));
  addCommandButton(fillDown, "fillDown:");
  data->addItem(fillDown);
  QToolButton* sort = makeThemedButton(QStringLiteral("Sort"), "arrow.up.arrow.down", QStringLiteral("Sort by the active column"));
  addCommandButton(sort, "showSort:");
  data->addItem(sort);
  freezeButton = makeThemedButton(QStringLiteral("Freeze\u2026"), "pin", QStringLiteral("Freeze chosen rows and columns"));
  freezeButton->setCheckable(true);
  freezeButton->setObjectName(QStringLiteral("showFreezeMenu:"));  // the freeze menu opens under it
  addCommandButton(freezeButton, "showFreezeMenu:");
  data->addItem(freezeButton);
  QToolButton* fitColumn = makeThemedButton(QStringLiteral("Fit column"), "arrow.left.and.right", QString());
  addCommandButton(fitColumn, "fitSelectedColumn:");
  data->addItem(fitColumn);
  // The stretch moves the search field to the right end of the row.
  data->addStretch();
  searchField = new QLineEdit;
  searchField->setPlaceholderText(QStringLiteral("Filter rows\u2026"));
  searchField->setClearButtonEnabled(true);
  searchField->setFont(interfaceFont(11));
  searchField->setToolTip(QStringLiteral("Filter rows by cell contents. Return applies; clear shows all rows."));
  searchField->setFixedWidth(180);
  // The whole text is sent on Return, and when the field is emptied (its clear button): never
  // while typing.
  QObject::connect(searchField, &QLineEdit::returnPressed, window_.get(), [this] { perform("filterChanged:"); });
  // Emptying the field matters only while a row filter is on. Text typed and deleted again without
  // Return runs nothing; after a filter was applied, clearing the field performs the command once
  // more, which then finds empty text. The grid is checked because the field is built without
  // relying on it.
  QObject::connect(searchField, &QLineEdit::textChanged, window_.get(), [this](const QString& text) {
    if (text.isEmpty() && grid && grid->filteredRows) perform("filterChanged:");
  });
  data->addItem(searchField);

  // View
  auto* view = new FoldingRow(10);
  // A name's position is the bar's number, from 0 for the command bar to 4 for the status bar; it
  // is both the box's tag and what toggleWorkspaceBar receives. Reordering the names alone would
  // make the boxes switch the wrong bars.
  const QStringList bands = {QStringLiteral("Command bar"), QStringLiteral("Ribbon"), QStringLiteral("Formula bar"),
                             QStringLiteral("Sheet tabs"), QStringLiteral("Status bar")};
  for (int tag = 0; tag < bands.size(); ++tag) {
    auto* box = new QCheckBox(bands[tag]);
    box->setFont(interfaceFont(11));
    box->setProperty("tag", tag);
    box->setFocusPolicy(Qt::NoFocus);
    // clicked, unlike toggled, is not sent when code sets the check mark, so showing the current
    // layout in the boxes does not switch a bar. The tag is captured by value because the loop
    // variable is gone by then.
    QObject::connect(box, &QCheckBox::clicked, window_.get(), [this, tag] { toggleWorkspaceBar(tag); });
    visibilityButtons.push_back(box);
    view->addItem(box);
  }
  view->addStretch();
  QStringList titles;
  // Titles follow kAllThemes, so the index handed to changeTheme is a position in that list.
  for (const AppTheme theme : kAllThemes) titles << QString::fromUtf8(themeTitle(theme).data());
  themePopup = popup(titles, 11, 145);
  themePopup->setToolTip(QStringLiteral("App theme. Workbook colors stay unchanged."));
  themePopup->setAccessibleName(QStringLiteral("App theme"));
  QObject::connect(themePopup, &QComboBox::activated, window_.get(), [this](int index) { changeTheme(index); });
  view->addItem(labelledControl(makeThemedLabel(QStringLiteral("Theme"), palette.ink, 11, QFont::Normal), themePopup, 10));
  auto* zoom = new QComboBox;
  // The percentage is kept as the entry's data beside its text, so the handler below need not
  // parse "75%".
  for (const int level : kZoomLevels) zoom->addItem(QString::fromStdString(number_text::general(level) + "%"), level);
  // Index 4 is the 100 in kZoomLevels; a level added before it moves this number too.
  zoom->setCurrentIndex(4);
  zoom->setToolTip(QStringLiteral("View zoom"));
  zoom->setFont(interfaceFont(11));
  zoom->setFixedWidth(68);
  zoom->setFocusPolicy(Qt::NoFocus);
  view->addItem(labelledControl(makeThemedLabel(QStringLiteral("Zoom"), palette.ink, 11, QFont::Normal), zoom, 10));
  QObject::connect(zoom, &QComboBox::activated, window_.get(), [this, zoom](int index) {
    // Dividing by 100.0 keeps the fraction: 75 becomes 0.75, where whole-number division would
    // give 0.
    scrollView->setMagnification(zoom->itemData(index).toInt() / 100.0);
  });
  QToolButton* reset = makeThemedButton(QStringLiteral("Reset layout"), nullptr, QString());
  addCommandButton(reset, "restoreWorkspace:");
  view->addItem(reset);

  ribbonPanels = {home, insert, data, view};
  // All four panels share one vertical layout in a band 40 points high, room for a single row of
  // controls, so one panel at a time is meant to be visible.
  for (QWidget* ribbonPanel : ribbonPanels) layout->addWidget(ribbonPanel);
  return band;
}

QWidget* SheetWindowController::buildFormulaBand() {
  QHBoxLayout* row = nullptr;
  QWidget* band = makeBand(32, 8, &row);
  addressField = new QLineEdit(QStringLiteral("A1"));
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // The size is set in pixels, not points, so the font resolution of the screen does not change
  // it.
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
  // The formula field takes all the width that the fixed address field and the function sign
  // leave.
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
  // Resizable lets the strip follow the viewport's width and grow as tabs are added; otherwise it
  // would keep the size it had when it was set. With both scroll bars off, tabs that do not fit
  // can still be scrolled to from code.
  strip->setWidgetResizable(true);
  strip->viewport()->setAutoFillBackground(false);
  strip->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  tabStrip = new QWidget;
  tabStrip->setAutoFillBackground(false);
  tabStack = new QHBoxLayout(tabStrip);
  tabStack->setContentsMargins(0, 0, 0, 0);
  tabStack->setSpacing(6);
  // This stretch keeps the tabs together at the left. Tabs have to be inserted before it: one
  // appended after it would land beyond the gap.
  tabStack->addStretch(1);
  // The strip's layout must be in place before this call, or Qt would not show the widget. The
  // scroll area owns the strip from here on.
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
  // In a narrow window the selection's line gives way first, then the summary and the
  // document's state are cut at their ends: no text sets the window's width.
  statusLabel = makeThemedLabel(QStringLiteral("Ready"), palette.muted, 11, QFont::Normal);
  statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(statusLabel, 1);
  summaryLabel = makeThemedLabel(QString(), palette.ink, 11, QFont::Medium);
  // A label's least width is otherwise that of its whole text, so a long summary would hold the
  // window open; an explicit minimum of 40 lets it shrink.
  summaryLabel->setMinimumWidth(kShortestStatusText);
  row->addWidget(summaryLabel);
  stateLabel = makeThemedLabel(QStringLiteral("On your computer. Always."), palette.muted, 11, QFont::Normal);
  stateLabel->setFont(interfaceFont(10));
  stateLabel->setMinimumWidth(kShortestStatusText);
  row->addWidget(stateLabel);
  // No font at hand has the circled "i" the status line ends with: it is drawn here.
  stateInfoSign = new QLabel;
  stateInfoSign->setPixmap(infoSignPixmap(toQColor(palette.muted), 12, band->devicePixelRatioF()));
  // A pixmap has no text for a screen reader, so the character it stands in for is given as the
  // name.
  stateInfoSign->setAccessibleName(QStringLiteral("\u24D8"));
  // Hidden explicitly, so it stays out of sight when the window is shown with its children, until
  // something shows it.
  stateInfoSign->hide();
  row->addWidget(stateInfoSign);
  return band;
}

}  // namespace tarnell
