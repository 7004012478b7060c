/*
 * Runs find and replace from a window that stays open beside the workbook. A search works on a
 * pool thread and posts its matches back to the main thread, where they are kept with the query
 * and edit generation they belong to; stepping reuses them only while both still agree. Replacing
 * goes through the host's "showFind:" command and then forgets the matches. cancellation_ holds
 * the token of the current search, and a result is accepted only if its token is still that one.
 */
#include "editing/ui/FindPanel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QThreadPool>
#include <QVBoxLayout>

#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "calculation/CalculationResults.h"
#include "commands/PreparedWorkbooks.h"
#include "commands/ui/AnalysisJob.h"
#include "commands/ui/CommandPanels.h"
#include "platform/Alerts.h"

namespace tarnell {

namespace {

// The sheet's name for a match's status line; empty for a sheet gone meanwhile.
std::string findPanelSheetName(const Workbook& book, const std::string& sheetID) {
  for (const Sheet& sheet : book.sheets)
    if (sheet.id == sheetID) return sheet.name;
  return std::string();
}

}  // namespace

// The host is kept by reference and used by nearly every action, so it must outlive the panel.
FindPanel::FindPanel(PanelHost& host) : QDialog(host.window()), host_(host) {
  setWindowTitle(QStringLiteral("Find and Replace"));
  setWindowFlag(Qt::Tool, true);
  setModal(false);
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(18, 18, 18, 18);
  stack->setSpacing(12);

  find = new QLineEdit;
  find->setPlaceholderText(QStringLiteral("Find"));
  find->setAccessibleName(QStringLiteral("Find"));
  find->setMinimumWidth(420);
  stack->addWidget(find);
  // Every opening gives the keyboard to the Find field (presentPanel).
  setFocusProxy(find);
  replacement = new QLineEdit;
  replacement->setPlaceholderText(QStringLiteral("Replace with"));
  replacement->setAccessibleName(QStringLiteral("Replace with"));
  stack->addWidget(replacement);

  auto* options = new QHBoxLayout;
  options->setSpacing(8);
  scope = new QComboBox;
  scope->addItems({QStringLiteral("Current sheet"), QStringLiteral("Workbook")});
  scope->setAccessibleName(QStringLiteral("Search scope"));
  lookIn = new QComboBox;
  lookIn->addItems({QStringLiteral("Values"), QStringLiteral("Formulas and values")});
  lookIn->setAccessibleName(QStringLiteral("Look in"));
  matchCase = new QCheckBox(QStringLiteral("Match case"));
  wholeCell = new QCheckBox(QStringLiteral("Whole cell"));
  options->addWidget(scope);
  options->addWidget(lookIn);
  options->addWidget(matchCase);
  options->addWidget(wholeCell);
  options->addStretch(1);
  stack->addLayout(options);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  previous = new QPushButton(QStringLiteral("Previous"));
  next = new QPushButton(QStringLiteral("Next"));
  replace = new QPushButton(QStringLiteral("Replace"));
  replaceAllButton = new QPushButton(QStringLiteral("Replace All"));
  cancel = new QPushButton(QStringLiteral("Cancel"));
  // Return in the Find field is Next; no button takes Return besides.
  for (QPushButton* button : {previous, next, replace, replaceAllButton, cancel}) {
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  buttons->addStretch(1);
  stack->addLayout(buttons);
  connect(previous, &QPushButton::clicked, this, [this] { advance(-1); });
  connect(next, &QPushButton::clicked, this, [this] { advance(1); });
  connect(replace, &QPushButton::clicked, this, [this] { replaceOne(); });
  connect(replaceAllButton, &QPushButton::clicked, this, [this] { replaceAll(); });
  connect(cancel, &QPushButton::clicked, this, [this] { cancelOrClose(); });
  connect(find, &QLineEdit::returnPressed, this, [this] { advance(1); });

  status = new QLabel(QString::fromUtf8(find_messages::kInitialStatus));
  status->setWordWrap(true);
  QFont small = status->font();
  small.setPointSizeF(11);
  status->setFont(small);
  status->setForegroundRole(QPalette::PlaceholderText);
  stack->addWidget(status);
  stack->addStretch(1);
}

FindPanel::~FindPanel() {
  *alive_ = false;
  // The worker shares the token, so it can still be stopped while the panel goes away.
  if (cancellation_) cancellation_->stop();
}

void FindPanel::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Selecting the old text lets the user type a new search straight over it.
  find->setFocus(Qt::OtherFocusReason);
  find->selectAll();
}

void FindPanel::closeEvent(QCloseEvent* event) {
  // Closing stops the work in flight; the texts, choices and matches stay for the next opening.
  if (cancellation_) cancellation_->stop();
  QDialog::closeEvent(event);
}

// The combo boxes answer with their visible text, so changing an item's label changes what the
// command receives.
nlohmann::json FindPanel::answers(const std::string& button) const {
  return {{"Find", find->text().toStdString()},
          {"Replace with", replacement->text().toStdString()},
          {"Search scope", scope->currentText().toStdString()},
          {"Look in", lookIn->currentText().toStdString()},
          {"Match case", matchCase->isChecked()},
          {"Whole cell", wholeCell->isChecked()},
          {"button", button}};
}

// Reads the choices by index, so the order of the items added in the constructor matters: the
// second "Look in" item means formulas, and the first scope item limits the search to the sheet
// shown now.
FindQuery FindPanel::currentQuery() const {
  FindQuery query;
  query.text = find->text().toStdString();
  query.formulas = lookIn->currentIndex() == 1;
  query.matchCase = matchCase->isChecked();
  query.wholeCell = wholeCell->isChecked();
  if (scope->currentIndex() == 0) query.sheetID = host_.context().sheetID;
  return query;
}

void FindPanel::advance(int direction) {
  const FindQuery query = currentQuery();
  if (query.text.empty()) {
    status->setText(QString::fromUtf8(find_messages::kEnterText));
    return;
  }
  // The matches are stepped through only if the query is the same and the workbook has not been
  // edited since; otherwise their addresses could be out of date and a new search starts.
  if (query_ == query && generation_ == host_.context().editGeneration && !matches_.empty()) {
    const int count = static_cast<int>(matches_.size());
    // Adding count keeps the sum from going negative, so stepping wraps both ways. With 3 matches,
    // going back from 0 gives (0 - 1 + 3) % 3 = 2, and going on from 2 gives 0.
    index_ = (index_ + direction + count) % count;
    showCurrentMatch();
    return;
  }
  startSearch(direction);
}

void FindPanel::startSearch(int direction) {
  const FindQuery query = currentQuery();
  // Only one search counts at a time; the older one is told to stop, and its result would no
  // longer match the stored token.
  if (cancellation_) cancellation_->stop();
  const CancellationToken token = std::make_shared<OperationCancellation>();
  cancellation_ = token;
  const CommandContext context = host_.context();
  const std::uint64_t generation = context.editGeneration;
  // The shared pointer keeps this workbook alive for the worker even if the window moves on to
  // another one.
  const std::shared_ptr<const Workbook> book = context.book;
  if (!book) return;
  status->setText(QString::fromUtf8(find_messages::kSearching));
  // Becomes null when the panel is destroyed. The worker only carries it along; it is looked at on
  // the main thread.
  const QPointer<FindPanel> panel(this);
  // A private calculation of the copy and the comparisons run away from the main thread; the
  // result is taken only by the panel still waiting for this very search.
  QThreadPool::globalInstance()->start([panel, token, book, query, generation, direction] {
    // Holds either the matches or the message of a failure, so both travel back by the same path.
    std::variant<std::vector<FindMatch>, std::string> result;
    try {
      result = runWithCancellationToken(token, [&] { return findMatches(*book, query); });
    } catch (const UserCancelledError&) {
      // A cancelled search reports nothing; whoever stopped it has taken care of the status.
      return;
    } catch (const std::exception& error) {
      result = std::string(error.what());
    }
    // Posted to the application object rather than to the panel, which may be gone by now. The
    // queued call runs on the main thread, where widgets may be touched.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [panel, token, result = std::move(result), query, generation, direction] {
          // Drops the result if the panel is gone, a newer search has replaced the token, or this
          // one was stopped after it had finished its work.
          if (!panel || panel->cancellation_ != token || token->isStopped()) return;
          // From here no search is running, so the Cancel button closes the panel again.
          panel->cancellation_.reset();
          // An edit made during the search may have moved or changed the cells found, so the
          // matches are thrown away.
          if (panel->host_.context().editGeneration != generation) {
            panel->status->setText(QString::fromUtf8(find_messages::kChangedDuringSearch));
            return;
          }
          if (const std::string* failure = std::get_if<std::string>(&result)) {
            panel->status->setText(QString::fromStdString(*failure));
            return;
          }
          panel->query_ = query;
          panel->generation_ = generation;
          panel->matches_ = std::get<std::vector<FindMatch>>(result);
          // Next starts at the first match and Previous at the last. With no matches the index
          // becomes 0 or -1, and showCurrentMatch reports both as nothing found.
          panel->index_ = direction > 0 ? 0 : static_cast<int>(panel->matches_.size()) - 1;
          panel->showCurrentMatch();
        },
        Qt::QueuedConnection);
  });
}

void FindPanel::showCurrentMatch() {
  if (index_ < 0 || index_ >= static_cast<int>(matches_.size())) {
    status->setText(QString::fromUtf8(find_messages::kNoMatches));
    return;
  }
  const FindMatch& match = matches_[static_cast<std::size_t>(index_)];
  // The match is shown as a selection of one cell, with the same address for both ends.
  host_.reveal(match.sheetID, Selection{match.address, match.address});
  status->setText(QString::fromStdString(findMatchStatus(static_cast<std::size_t>(index_), matches_.size(),
                                                         findPanelSheetName(*host_.context().book, match.sheetID),
                                                         match.address)));
}

// Replaces only a match that belongs to the current query and edit generation. In any other case
// it acts like Next, which also handles an empty search text.
void FindPanel::replaceOne() {
  // The first press finds; the next replaces the match shown.
  if (query_ != currentQuery() || generation_ != host_.context().editGeneration || index_ < 0 ||
      index_ >= static_cast<int>(matches_.size())) {
    advance(1);
    return;
  }
  runReplace("Replace");
}

void FindPanel::replaceAll() {
  const FindQuery query = currentQuery();
  if (query.text.empty()) {
    status->setText(QString::fromUtf8(find_messages::kEnterText));
    return;
  }
  // A running search is dropped first, so its late result cannot overwrite the status or the
  // matches.
  if (cancellation_) cancellation_->stop();
  cancellation_.reset();
  const CommandContext context = host_.context();
  if (!context.book) return;
  // Every match of a large workbook takes a while: the replacement is made away from the main
  // thread on the workbook as it stands, with the progress panel and its Cancel, and handed to
  // the command, which commits it as one undo step while the workbook is still as it was. The
  // calculated values it reads are copied: the window's may be replaced while the work runs.
  const std::shared_ptr<const Workbook> book = context.book;
  const std::shared_ptr<const CalculationSnapshot> values =
      context.snapshot ? std::make_shared<const CalculationSnapshot>(*context.snapshot) : nullptr;
  // The widgets are read here on the main thread; the job gets copies only.
  const std::string replacementText = replacement->text().toStdString();
  // Taken from the same context as the workbook, so the prepared result can be tied to the state
  // it was made from.
  const std::uint64_t generation = context.editGeneration;
  // The panel can be destroyed while the job runs. The weak pointer is a local variable, so it can
  // be asked afterwards without touching any member.
  const std::weak_ptr<bool> alive = alive_;
  std::optional<Outcome<ReplaceResult>> made = runAnalysisJob<ReplaceResult>(
      host_.window(), QStringLiteral("Replace All"), [book, query, replacementText, values] {
        return replaceMatches(*book, query, replacementText, std::nullopt, values.get());
      });
  if (alive.expired()) return;
  // An empty optional means the job was cancelled; an Outcome without a value means it failed and
  // carries a message.
  if (!made) {
    status->setText(QString::fromUtf8(find_messages::kCancelled));
    return;
  }
  if (!*made) {
    presentAlert(made->error().message);
    return;
  }
  nlohmann::json handed = answers("Replace All");
  handed[kReplacedCellsKey] = (*made)->count;
  // Without replacements no workbook is prepared, but the command still runs and gets the count of
  // 0.
  if ((*made)->count > 0)
    handed[kPreparedWorkbookKey] =
        holdPreparedWorkbook(std::move((*made)->book), generation, std::move((*made)->changed));
  runReplaceWith(std::move(handed));
}

void FindPanel::runReplace(const std::string& button) { runReplaceWith(answers(button)); }

// Both kinds of replacement end here, so the search is stopped, the status taken over and the
// matches forgotten in one place.
void FindPanel::runReplaceWith(nlohmann::json handed) {
  if (cancellation_) cancellation_->stop();
  cancellation_.reset();
  // Read before the command runs, because only a comparison tells whether the command has set a
  // status of its own.
  const std::string before = host_.status();
  const std::weak_ptr<bool> alive = alive_;
  host_.perform("showFind:", std::move(handed));
  // The command may have led to the panel's destruction; no member may be used before this check.
  if (alive.expired()) return;
  // The command's own status ("Replaced 3 cells…"); a refusal was shown by its alert.
  const std::string after = host_.status();
  if (after != before) status->setText(QString::fromStdString(after));
  // The old matches describe the workbook before the command. With them and the query gone, the
  // next press of Next or Replace searches again.
  matches_.clear();
  query_.reset();
  index_ = -1;
}

// The button has two meanings: with no search token it closes the panel, otherwise it stops the
// search and leaves the panel open.
void FindPanel::cancelOrClose() {
  if (!cancellation_) {
    close();
    return;
  }
  cancellation_->stop();
  // Dropping the token makes a second press close the panel, and a result already on its way no
  // longer matches.
  cancellation_.reset();
  status->setText(QString::fromUtf8(find_messages::kCancelled));
}

}  // namespace tarnell
