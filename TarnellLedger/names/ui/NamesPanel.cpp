/*
 * Drives a form with two modes, told apart by selectedID_: while it is empty the fields describe a
 * new name, and while it is set they edit the range of an existing one. Picking a table row leads
 * through choose, which sets the id and locks name and scope; startNewName clears the id and
 * unlocks them. saveName and removeName look the id up in the current workbook, then pass the
 * change to host_.perform as a showNames: command and reset the form. Table rows share their index
 * with entries_, and scope items follow the sheet order, so reload rebuilds them together.
 */
#include "names/ui/NamesPanel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "commands/ui/CommandPanels.h"
#include "document/TarnellDocument.h"
#include "names/DefinedNameEdit.h"

namespace tarnell {
namespace {

constexpr const char* kNamesPanelFirstStatus =
    "Create a named cell or range, then use it in formulas such as =SUM(Sales).";
constexpr const char* kNamesPanelEditStatus =
    "Edit this name\u2019s range. Create a new name to use another name or scope. Reserved and hidden Excel names stay "
    "preserved.";
constexpr const char* kNamesPanelSavedStatus = "Named range saved in this workbook. Undo with Ctrl+Z.";

QString namesPanelText(const std::string& text) { return QString::fromStdString(text); }

// Trims both ends, so a name typed as spaces alone counts as empty in newName.
std::string namesPanelTrimmed(const QString& text) { return text.trimmed().toStdString(); }

}  // namespace

// The host is kept as a reference and must outlive the panel; the host's window becomes the Qt
// parent.
NamesPanel::NamesPanel(PanelHost& host) : QDialog(host.window(), Qt::Tool), host_(host) {
  setWindowTitle(QStringLiteral("Named Ranges"));
  resize(680, 370);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(10);

  table_ = new QTableWidget(0, 3);
  table_->setAccessibleName(QStringLiteral("Named ranges"));
  table_->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Scope"), QStringLiteral("Refers to")});
  table_->setColumnWidth(0, 140);
  table_->setColumnWidth(1, 120);
  table_->setColumnWidth(2, 360);
  table_->setAlternatingRowColors(true);
  // Cells are for display only; a change has to go through the fields below, where saveName can
  // check it.
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // One row at a time, because selectedID_ holds a single id.
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setMinimumHeight(150);
  // Clearing the selection also emits this signal, with no items; the form then stays as it is.
  // Whole rows are selected, so the first item is enough to find the row.
  connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
    const QList<QTableWidgetItem*> chosen = table_->selectedItems();
    if (!chosen.isEmpty()) choose(chosen.front()->row());
  });
  layout->addWidget(table_, 1);

  auto* nameRow = new QHBoxLayout;
  nameRow->setSpacing(8);
  name_ = new QLineEdit;
  name_->setPlaceholderText(QStringLiteral("Name"));
  name_->setAccessibleName(QStringLiteral("Range name"));
  nameRow->addWidget(name_, 1);
  // Every opening starts a new name: the keyboard goes to its field (presentPanel).
  setFocusProxy(name_);
  scope_ = new QComboBox;
  scope_->setAccessibleName(QStringLiteral("Name scope"));
  scope_->setFixedWidth(170);
  nameRow->addWidget(scope_);
  layout->addLayout(nameRow);

  reference_ = new QLineEdit;
  reference_->setPlaceholderText(QStringLiteral("'Sheet 1'!$A$1:$D$20"));
  reference_->setAccessibleName(QStringLiteral("Range reference"));
  // Return in either field saves, as Apply Range does.
  for (QLineEdit* field : {name_, reference_}) connect(field, &QLineEdit::returnPressed, this, &NamesPanel::saveName);
  layout->addWidget(reference_);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  const auto button = [&](const char* title, void (NamesPanel::*action)()) {
    auto* made = new QPushButton(QString::fromUtf8(title));
    // Push buttons in a QDialog are auto-default: without this, Return in a field would also click
    // one of them besides emitting returnPressed.
    made->setAutoDefault(false);
    connect(made, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
    buttons->addWidget(made);
  };
  button("New", &NamesPanel::newName);
  button("Apply Range", &NamesPanel::saveName);
  button("Delete", &NamesPanel::removeName);
  buttons->addStretch(1);
  layout->addLayout(buttons);

  status_ = new QLabel(QString::fromUtf8(kNamesPanelFirstStatus));
  status_->setWordWrap(true);
  QFont small = status_->font();
  small.setPointSizeF(11);
  status_->setFont(small);
  status_->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(status_);

  // The scope list has to be filled before startNewName can set it to its first item.
  reload();
  startNewName();
}

void NamesPanel::showEvent(QShowEvent* event) {
  reload();
  startNewName();
  QDialog::showEvent(event);
}

// Refills the table and the scope list but leaves selectedID_ and the text fields alone, so the
// callers here follow it with startNewName.
void NamesPanel::reload() {
  const Workbook& book = host_.document().book();
  entries_ = listedDefinedNames(book);
  // entries_ is already new while the table still holds its old rows; a selection signal in
  // between could make choose read the wrong entry.
  const QSignalBlocker quiet(table_);
  table_->clearSelection();
  table_->setRowCount(static_cast<int>(entries_.size()));
  for (std::size_t row = 0; row < entries_.size(); ++row) {
    const DefinedName& entry = entries_[row];
    const int at = static_cast<int>(row);
    table_->setItem(at, 0, new QTableWidgetItem(namesPanelText(entry.name)));
    table_->setItem(at, 1, new QTableWidgetItem(namesPanelText(definedNameScopeTitle(entry, book))));
    table_->setItem(at, 2, new QTableWidgetItem(namesPanelText(entry.formula)));
  }
  // The workbook scope comes first and the sheets follow in book order, so sheet i is item i + 1.
  // choose and saveName both count on this.
  scope_->clear();
  scope_->addItem(QString::fromUtf8(kNamesWorkbookScope));
  for (const Sheet& sheet : book.sheets) scope_->addItem(namesPanelText(sheet.name));
}

// Leaves status_ untouched, so a caller's message about the last action is not lost.
void NamesPanel::startNewName() {
  selectedID_.reset();
  {
    const QSignalBlocker quiet(table_);
    table_->clearSelection();
  }
  name_->clear();
  name_->setReadOnly(false);
  scope_->setEnabled(true);
  scope_->setCurrentIndex(0);
  const CommandContext context = host_.context();
  // Without a sheet the reference field keeps the text it had.
  if (const Sheet* sheet = context.sheet()) {
    const Selection& area = context.selection;
    // The head may lie above or left of the anchor, so the corners are sorted: anchor row 9,
    // column 3 with head row 2, column 1 gives rows 2 to 9 and columns 1 to 3.
    reference_->setText(namesPanelText(absoluteReferenceText(
        sheet->name, std::min(area.anchor.row, area.head.row), std::min(area.anchor.col, area.head.col),
        std::max(area.anchor.row, area.head.row), std::max(area.anchor.col, area.head.col))));
  }
}

void NamesPanel::newName() {
  // What was typed for a new name is defined (or the status says why not); otherwise the
  // form starts a new name.
  if (!selectedID_ && !namesPanelTrimmed(name_->text()).empty()) {
    // With no id selected this takes the "Add" branch; a refused name stays in the fields to be
    // corrected.
    saveName();
    return;
  }
  startNewName();
  status_->setText(QString::fromUtf8(kNamesPanelFirstStatus));
}

void NamesPanel::choose(int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= entries_.size()) return;
  const DefinedName& entry = entries_[static_cast<std::size_t>(row)];
  const Workbook& book = host_.document().book();
  // The id is kept, not the row, because the workbook can change while the panel is open; saving
  // and deleting search for it again.
  selectedID_ = entry.id;
  name_->setText(namesPanelText(entry.name));
  // Locked because saveName ignores the name and scope fields once an id is selected.
  name_->setReadOnly(true);
  reference_->setText(namesPanelText(entry.formula));
  // Item 0, the workbook scope, stands unless the entry's sheet is found; a sheet at index 2
  // selects item 3.
  int item = 0;
  if (entry.sheetID)
    for (std::size_t i = 0; i < book.sheets.size(); ++i)
      if (book.sheets[i].id == *entry.sheetID) item = static_cast<int>(i) + 1;
  scope_->setCurrentIndex(item);
  scope_->setEnabled(false);
  status_->setText(QString::fromUtf8(kNamesPanelEditStatus));
}

// Builds a draft, lets validateNameEdit judge it, and only then runs the command. The early
// returns leave the fields as typed.
void NamesPanel::saveName() {
  const Workbook& book = host_.document().book();
  const std::string nameText = namesPanelTrimmed(name_->text());
  const std::string referenceText = namesPanelTrimmed(reference_->text());
  DefinedName draft;
  std::string button;
  if (selectedID_) {
    const std::vector<DefinedName> none;
    // A workbook without a name list is searched as an empty one. Both operands are const lvalues,
    // so the reference binds without copying the list.
    const std::vector<DefinedName>& names = book.names ? *book.names : none;
    const auto found =
        std::find_if(names.begin(), names.end(), [&](const DefinedName& name) { return name.id == *selectedID_; });
    // The chosen name may have been removed since it was picked, for example by an undo.
    if (found == names.end()) {
      status_->setText(QString::fromUtf8(kNamesChangedSentence));
      return;
    }
    // Starts from the whole stored name and replaces only its formula, so the id, the scope and
    // the other fields carry over.
    draft = *found;
    draft.formula = referenceText;
    button = "Apply";
  } else {
    std::optional<std::string> scope;
    const int index = scope_->currentIndex();
    // Item 3 means sheets[2]. Item 0 leaves scope empty, which stands for the whole workbook.
    if (index >= 1) {
      // A scope item for a sheet gone since the list was made ends the save without a word.
      if (static_cast<std::size_t>(index - 1) >= book.sheets.size()) return;
      scope = book.sheets[static_cast<std::size_t>(index - 1)].id;
    }
    draft = newDefinedNameDraft(nameText, referenceText, scope);
    button = "Add";
  }
  // Only the error is used here; the edited workbook in the result is dropped, since the command
  // below makes the change.
  std::variant<Workbook, FileError> checked = validateNameEdit(draft, book);
  if (const FileError* error = std::get_if<FileError>(&checked)) {
    status_->setText(namesPanelText(error->message));
    return;
  }
  // The command gets the name and the scope title as text, under the same keys the dialog's
  // answers use, and not the id.
  host_.perform("showNames:", nlohmann::json{{"button", button},
                                             {"Name", draft.name},
                                             {"Scope", definedNameScopeTitle(draft, book)},
                                             {"Refers to", referenceText}});
  reload();
  startNewName();
  status_->setText(QString::fromUtf8(kNamesPanelSavedStatus));
}

void NamesPanel::removeName() {
  if (!selectedID_) return;
  const Workbook& book = host_.document().book();
  if (!book.names) return;
  const auto found = std::find_if(book.names->begin(), book.names->end(),
                                  [&](const DefinedName& name) { return name.id == *selectedID_; });
  if (found == book.names->end()) return;
  // A copy, because question.exec() runs its own event loop: the workbook may change meanwhile and
  // leave the iterator dangling. The book is fetched anew for the scope title below for the same
  // reason.
  const DefinedName chosen = *found;
  QMessageBox question(QMessageBox::NoIcon, QStringLiteral("Named Ranges"),
                       QStringLiteral("Delete ") + namesPanelText(chosen.name) + QStringLiteral("?"), QMessageBox::NoButton,
                       this);
  question.setInformativeText(QStringLiteral("Formulas using this name may show #NAME?. You can undo the deletion."));
  QPushButton* remove = question.addButton(QStringLiteral("Delete Name"), QMessageBox::AcceptRole);
  question.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  question.setDefaultButton(remove);
  question.exec();
  // Closing the box in another way, such as with Escape, also counts as a no.
  if (question.clickedButton() != remove) return;
  host_.perform("showNames:", nlohmann::json{{"button", "Delete"},
                                             {"Name", chosen.name},
                                             {"Scope", definedNameScopeTitle(chosen, host_.document().book())},
                                             {"Refers to", chosen.formula}});
  reload();
  startNewName();
}

}  // namespace tarnell
