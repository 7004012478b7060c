// Recover Unsaved Workbooks, Version History and Local Storage & Recovery: each lists or
// measures the recovery store off the main thread, then asks in a modal alert.
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "commands/ui/CommandPanels.h"
#include "document/TarnellDocument.h"
#include "platform/Alerts.h"
#include "platform/ResourceFolder.h"
#include "recovery/RecoveredCopy.h"
#include "recovery/RecoveryOffer.h"
#include "recovery/RecoveryPanels.h"
#include "recovery/VersionRestore.h"
#include "commands/ui/ChoiceAlert.h"
#include "recovery/ui/RecoveryLaunchOffer.h"
#include "recovery/ui/RecoveryStoreJob.h"

namespace tarnell {
namespace {

// A workbook store that is itself a LocalRecoveryStore is used as it is; with another kind, or
// null, the cast gives null and the shared store takes its place.
std::shared_ptr<LocalRecoveryStore> recoveryStoreOf(const std::shared_ptr<LocalWorkbookStore>& store) {
  if (auto own = std::dynamic_pointer_cast<LocalRecoveryStore>(store)) return own;
  return LocalRecoveryStore::shared();
}

// Finds the owning pointer of a document known only by reference, comparing addresses with the
// controller's open documents. Null means it is not among them; the panels then do nothing, since
// they need a weak pointer that can tell later whether the document still exists.
std::shared_ptr<TarnellDocument> recoverySharedDocument(const TarnellDocument& document) {
  for (const std::shared_ptr<TarnellDocument>& open : TarnellDocumentController::shared().documents())
    if (open.get() == &document) return open;
  return nullptr;
}

// Counts in powers of 1000 with one decimal, so 1500000 bytes read as 1.5 MB, with the decimal
// sign of the user's locale.
QString recoveryBytesText(std::int64_t bytes) {
  return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

// Shifts the date by a fixed offset to seconds since 1970, and multiplies before the cast so that
// fractions of a second survive as milliseconds: 0.5 becomes 978307200500.
QDateTime recoveryDateTime(RecoveryDate date) {
  constexpr double kSince1970 = 978'307'200.0;
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>((date + kSince1970) * 1000.0));
}

// The list keeps the order of `items`, so its current index is also the index into the entries
// they were built from.
QComboBox* recoveryChoiceList(const QString& label, int width, const QStringList& items) {
  auto* list = new QComboBox;
  list->setAccessibleName(label);
  list->setFixedWidth(width);
  list->addItems(items);
  return list;
}

// Recover Unsaved Workbooks: the copies crashed or ended sessions left, newest first.
void recoverWorkbooks(QWidget* parent, std::shared_ptr<LocalRecoveryStore> store) {
  // The window may go while the store is being read; the pointer then turns null and the alerts
  // get no parent. The job itself belongs to the application, so closing the window does not end
  // it.
  QPointer<QWidget> window(parent);
  RecoveryStoreJob::start(nullptr, QStringLiteral("Find Recovery Copies"), [store, window] {
    // Held by a shared pointer because the continuation is a std::function and has to be copyable;
    // its copies then share one result instead of duplicating it.
    auto listed = std::make_shared<Outcome<std::vector<LocalWorkbookEntry>>>(
        store->lockedListEntries(recoveryNow(), std::nullopt, true));
    return [store, window, listed] {
      if (!*listed) {
        presentAlert(listed->error().message);
        return;
      }
      const std::vector<LocalWorkbookEntry>& entries = **listed;
      if (entries.empty()) {
        ChoiceAlert(window, QString::fromUtf8(kNoInterruptedWorkbooks),
                      QString::fromUtf8(kNoInterruptedWorkbooksDetail), {QStringLiteral("OK")})
            .ask();
        return;
      }
      QStringList items;
      for (const LocalWorkbookEntry& entry : entries)
        items << QString::fromStdString(entry.title) + QStringLiteral(" \u00B7 ") +
                     QLocale().toString(recoveryDateTime(entry.date), QLocale::ShortFormat);
      QComboBox* list = recoveryChoiceList(QStringLiteral("Recovery copy"), 520, items);
      ChoiceAlert alert(window, QString::fromUtf8(kRecoverUnsavedTitle), QString::fromUtf8(kRecoverUnsavedDetail),
                          {QStringLiteral("Open Copy"), QStringLiteral("Cancel")}, list);
      if (alert.ask() != QStringLiteral("Open Copy")) return;
      // A combo box without a current item reports -1, which the cast would turn into a huge
      // index; it is raised to 0, valid because the list is not empty here. The entry is copied,
      // since the next job outlives this listing.
      const LocalWorkbookEntry entry = entries.at(static_cast<std::size_t>(std::max(0, list->currentIndex())));
      RecoveryStoreJob::start(nullptr, QStringLiteral("Open Recovery Copy"), [store, entry] {
        auto opened = std::make_shared<Outcome<RetainedWorkbook>>(store->lockedOpenRetained(entry.id));
        return [store, entry, opened] {
          if (!*opened) {
            presentAlert(opened->error().message);
            return;
          }
          // The book can be moved out of the shared outcome because a job runs its continuation at
          // most once.
          openRecoveredCopy(entry, std::move((*opened)->book), (*opened)->cellDraft, store);
        };
      });
    };
  });
}

// Version History: the earlier saves of the document's file, restored as one undoable step or
// opened as an untitled copy.
QWidget* showVersionHistory(PanelHost& host) {
  TarnellDocument& document = host.document();
  if (!document.fileURL()) {
    presentAlert(kVersionHistoryNeedsFile);
    return nullptr;
  }
  const std::shared_ptr<TarnellDocument> held = recoverySharedDocument(document);
  if (!held) return nullptr;
  // The job keeps only the weak pointer, so a slow listing does not keep a closed document alive.
  const std::weak_ptr<TarnellDocument> weak = held;
  const std::shared_ptr<LocalRecoveryStore> store = recoveryStoreOf(document.localStore);
  // Taken on the main thread, so the worker needs no access to the document.
  const std::filesystem::path file = *document.fileURL();
  QPointer<QWidget> window(host.window());
  PanelHost* panelHost = &host;  // lives as long as the window, which the job checks
  // What a restore compares once the version has been read: an edit from now on wins.
  const std::uint64_t generation = document.editGeneration;
  // Compared along with the generation: a document that has moved to another file by then is not
  // restored from this file's versions.
  const std::optional<std::filesystem::path> noteFile = document.fileURL();
  RecoveryStoreJob::start(window, QStringLiteral("Load Version History"),
                          [store, file, weak, window, panelHost, generation, noteFile] {
    auto listed =
        std::make_shared<Outcome<std::vector<LocalWorkbookEntry>>>(store->lockedListEntries(recoveryNow(), file, false));
    return [store, weak, window, panelHost, listed, generation, noteFile] {
      const std::shared_ptr<TarnellDocument> document = weak.lock();
      // Listing took place on another thread, so the document may meanwhile be closed or gone and
      // the window destroyed. `panelHost` may be used only after this check.
      if (!document || document->closed || !window) return;
      if (!*listed) {
        presentAlert(listed->error().message);
        return;
      }
      // Only entries of kind version are offered, and the empty test below counts just those. The
      // index of the combo box refers to this filtered vector, not to the listing.
      std::vector<LocalWorkbookEntry> versions;
      for (const LocalWorkbookEntry& entry : **listed)
        if (entry.kind == LocalWorkbookEntry::Kind::version) versions.push_back(entry);
      if (versions.empty()) {
        presentAlert(kNoPriorVersions);
        return;
      }
      QStringList items;
      for (const LocalWorkbookEntry& entry : versions)
        items << QLocale().toString(recoveryDateTime(entry.date), QLocale::ShortFormat) + QStringLiteral(" \u00B7 ") +
                     recoveryBytesText(entry.bytes);
      QComboBox* list = recoveryChoiceList(QStringLiteral("Prior workbook version"), 480, items);
      ChoiceAlert alert(window, QString::fromUtf8(kVersionHistoryTitle), QString::fromUtf8(kVersionHistoryDetail),
                          {QStringLiteral("Restore"), QStringLiteral("Cancel"), QStringLiteral("Open Copy")}, list);
      const QString button = alert.ask();
      // The alert runs its own event loop, during which the window can be destroyed, so it is
      // tested again before `panelHost` is used.
      if (!window || (button != QStringLiteral("Restore") && button != QStringLiteral("Open Copy"))) return;
      const LocalWorkbookEntry entry = versions.at(static_cast<std::size_t>(std::max(0, list->currentIndex())));
      // Read after the alert, so it is the sheet shown once a button was pressed. Its name goes to
      // restoredSheetID later; without a sheet it stays empty.
      const CommandContext noted = panelHost->context();
      const std::string sheetName = noted.sheet() ? noted.sheet()->name : std::string();
      const bool restore = button == QStringLiteral("Restore");
      RecoveryStoreJob::start(window, QStringLiteral("Load Version History"),
                              [store, entry, weak, window, panelHost, generation, noteFile, sheetName, restore] {
        auto opened = std::make_shared<Outcome<RetainedWorkbook>>(store->lockedOpenRetained(entry.id));
        return [store, entry, weak, window, panelHost, generation, noteFile, sheetName, restore, opened] {
          const std::shared_ptr<TarnellDocument> document = weak.lock();
          if (!document || document->closed || !window) return;
          if (!*opened) {
            presentAlert(opened->error().message);
            return;
          }
          // A copy leaves the open document alone, so it needs none of the change checks that
          // guard a restore.
          if (!restore) {
            openRecoveredCopy(entry, std::move((*opened)->book), (*opened)->cellDraft, store);
            return;
          }
          // A restore goes ahead only if nothing has moved since the history was asked for: if the
          // generation was 12 then and is 13 now, the document stays as it is and the user is
          // told. Another file or a cell still being edited stops it in the same way.
          if (document->editGeneration != generation || document->fileURL() != noteFile ||
              panelHost->context().window.editingCell) {
            presentAlert(kVersionHistoryChanged);
            return;
          }
          // Order matters: the version is matched against the current book while that is still in
          // place, and the sheet to show is found before `version` is moved away into the restore.
          Workbook version = versionWithCurrentSheetIdentities(document->book(), std::move((*opened)->book));
          const std::string shown = restoredSheetID(version, sheetName);
          if (!restoreLocalVersion(*document, std::move(version))) return;
          // Reached only when the restore went through; with an empty identity no sheet is
          // revealed.
          if (!shown.empty()) panelHost->reveal(shown, Selection{});
        };
      });
    };
  });
  // Null because there is no panel widget to hand back; what the user sees comes from the alerts
  // of the jobs.
  return nullptr;
}

// The size of what the program installed: its executable and its resource folder.
std::int64_t recoveryApplicationBytes() {
  // Adds up what can be read and leaves out what cannot: a failure lowers the total and is not
  // reported.
  std::int64_t total = 0;
  std::error_code error;
  const std::filesystem::path program = QCoreApplication::applicationFilePath().toStdString();
  if (const auto size = std::filesystem::file_size(program, error); !error) total += static_cast<std::int64_t>(size);
  // Without a resource folder the executable alone counts.
  const std::optional<std::filesystem::path> resources = resourceFolderFor(program.parent_path());
  if (!resources) return total;
  std::filesystem::recursive_directory_iterator walk(*resources, std::filesystem::directory_options::skip_permission_denied,
                                                     error);
  if (error) return total;
  // The error_code form of increment does not throw; a failed step ends the walk and keeps the sum
  // so far.
  for (const std::filesystem::recursive_directory_iterator end; walk != end; walk.increment(error)) {
    if (error) break;
    // A separate error code for the entry lets one unreadable file be skipped while the walk goes
    // on.
    std::error_code entryError;
    if (!walk->is_regular_file(entryError) || entryError) continue;
    const auto size = walk->file_size(entryError);
    if (!entryError) total += static_cast<std::int64_t>(size);
  }
  return total;
}

// The label's stretch of 1 takes the spare width, which lines the fields up at the right edge.
// Adding the row to a layout that already sits on a widget makes that widget the parent of label
// and field, so the returned pointer is not the caller's to delete.
QLineEdit* recoveryRetentionRow(QVBoxLayout* stack, const QString& label, const std::string& value) {
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  row->addWidget(new QLabel(label), 1);
  auto* field = new QLineEdit(QString::fromStdString(value));
  field->setAccessibleName(label);
  field->setFixedWidth(100);
  row->addWidget(field);
  stack->addLayout(row);
  return field;
}

// Local Storage & Recovery: what the program and its store use, and the retention of versions.
QWidget* showLocalStorage(PanelHost& host) {
  TarnellDocument& document = host.document();
  const std::shared_ptr<TarnellDocument> held = recoverySharedDocument(document);
  if (!held) return nullptr;
  const std::weak_ptr<TarnellDocument> weak = held;
  const std::shared_ptr<LocalRecoveryStore> store = recoveryStoreOf(document.localStore);
  const std::optional<std::filesystem::path> file = document.fileURL();
  QPointer<QWidget> window(host.window());
  RecoveryStoreJob::start(window, QStringLiteral("Measure Local Storage"), [store, file, weak, window] {
    // Carries the worker's findings to the main thread in one piece. Both outcomes start as
    // successes, so the policy can count as failed only when it was actually read.
    struct Measured {
      Outcome<LocalStorageSummary> summary = LocalStorageSummary{};
      Outcome<LocalVersionPolicy> policy = LocalVersionPolicy{};
      std::int64_t applicationBytes = 0;
      std::int64_t workbookBytes = 0;
    };
    auto measured = std::make_shared<Measured>();
    measured->summary = store->lockedUsageSummary();
    // After a failed summary the policy is not read, and the alert below shows the summary's
    // message alone.
    if (measured->summary) measured->policy = store->lockedReadPolicy();
    measured->applicationBytes = recoveryApplicationBytes();
    std::error_code error;
    // A workbook without a file, or one whose size cannot be read, counts as 0 bytes.
    if (file)
      if (const auto size = std::filesystem::file_size(*file, error); !error)
        measured->workbookBytes = static_cast<std::int64_t>(size);
    return [store, weak, window, measured] {
      const std::shared_ptr<TarnellDocument> document = weak.lock();
      if (!document || document->closed || !window) return;
      if (!measured->summary || !measured->policy) {
        presentAlert(!measured->summary ? measured->summary.error().message : measured->policy.error().message);
        return;
      }
      const std::string detail =
          localStorageDetail(*measured->summary, measured->applicationBytes, measured->workbookBytes,
                             [](std::int64_t bytes) { return recoveryBytesText(bytes).toStdString(); });
      auto* fields = new QWidget;
      fields->setFixedSize(380, 110);
      auto* stack = new QVBoxLayout(fields);
      stack->setSpacing(10);
      stack->setContentsMargins(0, 0, 0, 0);
      const RetentionFields shown = retentionFields(*measured->policy);
      QLineEdit* versions = recoveryRetentionRow(stack, QStringLiteral("Versions per file (1\u201350)"), shown.versions);
      QLineEdit* days = recoveryRetentionRow(stack, QStringLiteral("History days (1\u2013365)"), shown.days);
      QLineEdit* budget = recoveryRetentionRow(stack, QStringLiteral("History budget in MB (1\u2013500)"), shown.budgetMB);
      ChoiceAlert alert(window, QString::fromUtf8(kLocalStorageTitle), QString::fromStdString(detail),
                          {QStringLiteral("Apply Retention"), QStringLiteral("Close"), QStringLiteral("Reveal Folder")},
                          fields);
      const QString button = alert.ask();
      // Revealing the folder ends the panel: numbers typed into the fields are dropped.
      if (button == QStringLiteral("Reveal Folder")) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(store->root().string())));
        return;
      }
      if (button != QStringLiteral("Apply Retention")) return;
      // Parsed after the alert has been answered; on a refusal the message is shown, nothing is
      // written, and the panel has to be opened again.
      Outcome<LocalVersionPolicy> policy = parseRetentionFields(
          RetentionFields{versions->text().toStdString(), days->text().toStdString(), budget->text().toStdString()});
      if (!policy) {
        presentAlert(policy.error().message);
        return;
      }
      const LocalVersionPolicy chosen = *policy;
      // The write goes through the store queue as well, so it cannot overlap another store job.
      // Success is silent.
      RecoveryStoreJob::start(window, QStringLiteral("Measure Local Storage"), [store, chosen] {
        auto written = std::make_shared<Outcome<void>>(
            store->setPolicy(chosen.versionsPerFile, chosen.days, chosen.historyBytes, recoveryNow()));
        return [written] {
          if (!*written) presentAlert(written->error().message);
        };
      });
    };
  });
  return nullptr;
}

// The sessions a start watches, by store root and session (main thread).
std::set<std::string>& recoveryWatchedSessions() {
  static std::set<std::string> watched;
  return watched;
}

// Waits, on a thread of its own, for a session that held copies and looked alive at the start
// to end, then offers its copies: a start may come before the system has ended a killed
// instance, and the copies of that instance are offered all the same, as soon as it has ended.
// An instance that quits normally removes its copies first, and nothing is offered.
void watchRecoverySessionEnd(const std::shared_ptr<LocalRecoveryStore>& store, const std::string& session,
                             const std::function<QWidget*()>& freeWindow) {
  // The newline keeps root and session apart in the key, so equal session names in two stores are
  // watched separately. A key already present means a thread is waiting, and a second one would
  // offer the same copies twice.
  const std::string key = store->root().string() + "\n" + session;
  if (!recoveryWatchedSessions().insert(key).second) return;
  // Without a thread the session is not watched; its copies are offered at the next start.
  try {
    // The wait can last as long as the other instance runs; on the store queue it would hold up
    // the other store operations. The thread is detached and never joined, so it holds its own
    // copies of what it uses, the store pointer among them.
    std::thread([store, session, key, freeWindow] {
      store->awaitSessionEnd(session);
      // The set of watched sessions is kept to the main thread, so the key is removed there.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [store, session, key, freeWindow] {
            recoveryWatchedSessions().erase(key);
            // Counting reads the store, so it goes back to the store queue; the offer then starts
            // with a fresh attempt count of 0.
            RecoveryStoreJob::background([store, session, freeWindow] {
              const std::size_t copies = copiesToOfferAfter(*store, session);
              return [copies, freeWindow] { offerRecoveredWork(copies, 0, freeWindow); };
            });
          },
          Qt::QueuedConnection);
    }).detach();
  } catch (const std::system_error&) {
    // Takes the key out again, or a later call would believe the session is being watched.
    recoveryWatchedSessions().erase(key);
  }
}

}  // namespace

void offerRecoveredWork(std::size_t copies, int attempt, std::function<QWidget*()> freeWindow) {
  // Attempts 0 to 59 may ask, 500 ms apart, so the last comes about 29.5 seconds after the first;
  // attempt 60 gives up.
  if (attempt > 59 || copies == 0) return;
  QWidget* window = freeWindow ? freeWindow() : nullptr;
  if (!window) {
    // A timer rather than a wait keeps the main thread free, so the dialog in the way can be
    // closed meanwhile.
    QTimer::singleShot(500, QCoreApplication::instance(), [copies, attempt, freeWindow = std::move(freeWindow)] {
      offerRecoveredWork(copies, attempt + 1, freeWindow);
    });
    return;
  }
  ChoiceAlert alert(window, QString::fromUtf8(kRecoveryOfferMessage),
                      QString::fromStdString(recoveryOfferDetail(copies)),
                      {QStringLiteral("Review"), QStringLiteral("Later")});
  // The count only serves the offer: recoverWorkbooks lists the copies afresh. Any other answer
  // leaves them where they are.
  if (alert.ask() == QStringLiteral("Review"))
    recoverWorkbooks(window, recoveryStoreOf(TarnellDocumentController::shared().versionStore()));
}

void scheduleRecoveryOffer(std::function<QWidget*()> freeWindow) {
  const std::shared_ptr<LocalRecoveryStore> store =
      recoveryStoreOf(TarnellDocumentController::shared().versionStore());
  RecoveryStoreJob::background([store, freeWindow = std::move(freeWindow)] {
    const RecoveryLaunchScan scan = scanRecoveryAtLaunch(*store);
    return [store, scan, freeWindow] {
      // The watches start before the offer, because the offer can block in its alert until the
      // user answers, and the running sessions would go unwatched until then.
      for (const std::string& session : scan.runningSessions) watchRecoverySessionEnd(store, session, freeWindow);
      offerRecoveredWork(scan.copies, 0, freeWindow);
    };
  });
}

// The handlers return null, since their work goes on in jobs and alerts. The recovery store is
// looked up at each call, so a version store set after registration is still used.
void registerRecoveryCommandPanels(CommandPanels& panels) {
  panels.add("recoverWorkbooks:", [](PanelHost& host) -> QWidget* {
    recoverWorkbooks(host.window(), recoveryStoreOf(TarnellDocumentController::shared().versionStore()));
    return nullptr;
  });
  panels.add("showVersionHistory:", showVersionHistory);
  panels.add("showLocalStorage:", showLocalStorage);
}

}  // namespace tarnell
