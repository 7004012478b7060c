/*
 * Drives one file choice at a time through a helper process, from the written request line to the
 * call of its completion. Helper output passes through receiveOutput(), handleLine() and
 * handleEvent(); a result with records takes a further step through resolve() before finish()
 * hands over the paths. process_ marks the running helper and activeID_ the request, and both are
 * compared before helper input is acted on. Endings that report an outcome move the completion out
 * and clear the request first, so the completion may call open() again at once.
 */
#include "platform/FilePickerClient.h"

#include <cmath>
#include <iostream>
#include <utility>

#include "base/InteractionMetrics.h"
#include "platform/FileBookmark.h"

namespace tarnell {

namespace {

void pickerLogToStandardError(const std::string& line) { std::cerr << "TarnellLedger: file picker: " << line << '\n'; }

double millisecondsSince(double startSeconds) { return (uptimeSeconds() - startSeconds) * 1000.0; }

// The paths of the records, each taken from its bookmark, in order; the first failure ends it.
Outcome<std::vector<std::filesystem::path>> resolvePickerRecords(const std::vector<FilePickerRecord>& records,
                                                                 const std::shared_ptr<bool>& stopped) {
  std::vector<std::filesystem::path> paths;
  for (const FilePickerRecord& record : records) {
    if (*stopped) return FileError(kPickerCancelled);
    Outcome<std::filesystem::path> path = resolveFileBookmark(record.bookmark);
    if (!path) return path.error();
    paths.push_back(std::move(*path));
  }
  return paths;
}

}  // namespace

// Deferred work holds a weak reference to life_, which expires when the destructor resets it; that
// is how a late result learns that the client is gone.
FilePickerClient::FilePickerClient(std::unique_ptr<FilePickerTransport> transport)
    : log(pickerLogToStandardError),
      transport_(std::move(transport)),
      life_(std::make_shared<FilePickerClient*>(this)) {}

FilePickerClient::~FilePickerClient() {
  life_.reset();
  stop();
}

void FilePickerClient::open(FilePickerKind kind, const std::optional<std::filesystem::path>& folder,
                            std::string_view appearance, FilePickerCompletion completion) {
  // The running request keeps its own completion. Once a selection is being resolved no raise is
  // sent, and a raise that cannot be written is ignored because the request goes on either way.
  if (activeID_) {
    if (!resolving_) (void)send(encodeRaiseRequest(*activeID_));
    return;
  }
  const double start = uptimeSeconds();
  completion_ = std::move(completion);
  activeID_ = makeID ? makeID() : makePickerRequestID();
  started_ = start;
  resolving_ = false;
  // Each request gets a flag of its own, so stopping one request cannot mark a later one as
  // stopped.
  token_ = std::make_shared<bool>(false);
  restarts_ = 0;

  // A helper left running by an earlier result is reused. Otherwise it is launched here, and its
  // start counts in the dispatch time recorded below.
  Outcome<void> sent = process_ == 0 ? launch() : Outcome<void>();
  if (sent) sent = send(encodeOpenRequest(*activeID_, kind, appearance, folder));
  if (sent) {
    InteractionMetrics::shared().record("open.request_dispatch", millisecondsSince(start));
    return;
  }
  // stop() empties completion_, so the completion is taken first; otherwise the failure would
  // reach nobody.
  FilePickerCompletion taken = std::move(completion_);
  stop();
  if (taken) taken(FileError(std::string(kPickerStartFailure) + sent.error().message));
}

void FilePickerClient::cancel() {
  if (!activeID_) return;
  FilePickerCompletion taken = std::move(completion_);
  stop();
  if (taken) taken(FileError(kPickerCancelled));
}

void FilePickerClient::stop() {
  if (token_) *token_ = true;
  token_.reset();
  resolving_ = false;
  activeID_.reset();
  completion_ = nullptr;
  buffer_.clear();
  if (process_ != 0) {
    // Cleared before terminate(), so that output or an end reported for this helper from here on
    // no longer matches and is ignored.
    process_ = 0;
    if (transport_) transport_->terminate();
  }
}

Outcome<void> FilePickerClient::launch() {
  buffer_.clear();
  if (!transport_) return FileError(kPickerNotRunning);
  Outcome<std::uint64_t> launched = transport_->launch();
  if (!launched) return launched.error();
  process_ = *launched;
  return {};
}

Outcome<void> FilePickerClient::send(const std::string& line) {
  // The encoders give an empty line when a request cannot be written as JSON, and that is refused
  // here too.
  if (process_ == 0 || !transport_ || line.empty()) return FileError(kPickerNotRunning);
  return transport_->write(line);
}

void FilePickerClient::receiveOutput(std::uint64_t process, std::string_view bytes) {
  if (process == 0 || process != process_) return;  // an earlier helper's last words
  buffer_.append(bytes);
  // Handling a line may stop or replace the helper, which also clears buffer_, so the number is
  // compared again before the next line is taken.
  while (process_ == process) {
    std::optional<std::string> line = buffer_.nextLine();
    if (!line) break;
    if (line->size() > kPickerMessageLimit) {
      helperFault("a message of " + std::to_string(line->size()) + " bytes was dropped", kPickerTooMuchData);
      return;
    }
    handleLine(*line);
  }
  // What is left has no line feed yet. Exactly 1,000,000 bytes may still wait; one more is a
  // fault, so a line that never ends cannot grow the buffer without bound.
  if (process_ == process && buffer_.pendingBytes() > kPickerMessageLimit) {
    helperFault("an unfinished message of more than " + std::to_string(kPickerMessageLimit) + " bytes was dropped",
                kPickerTooMuchData);
  }
}

void FilePickerClient::helperEnded(std::uint64_t process) {
  if (process == 0 || process != process_) return;  // a helper this client stopped itself
  // Read before the buffer is cleared: bytes left over mean a cut-off line, which decides both the
  // log text and the error.
  const bool incomplete = buffer_.pendingBytes() > 0;
  process_ = 0;
  buffer_.clear();
  log(incomplete ? "the helper ended in the middle of a message" : "the helper ended");
  if (activeID_) {
    FilePickerCompletion taken = std::move(completion_);
    if (token_) *token_ = true;
    token_.reset();
    activeID_.reset();
    resolving_ = false;
    if (taken) taken(FileError(incomplete ? kPickerIncomplete : kPickerClosedEarly));
  }
  // If the completion has already opened another request and launched a helper, this does nothing.
  restartHelper();
}

void FilePickerClient::handleLine(std::string_view line) {
  Outcome<std::optional<FilePickerEvent>> parsed = parseFilePickerEvent(line);
  if (!parsed) {
    helperFault("a message that is not a JSON object was dropped", parsed.error().message);
    return;
  }
  if (!*parsed) return;  // no "id" or "event": nothing to act on
  handleEvent(**parsed);
}

void FilePickerClient::handleEvent(const FilePickerEvent& event) {
  if (!activeID_ || event.id != *activeID_) return;  // an older request's event
  // An event of the current request counts as an answer, even one of an unknown kind, and gives
  // the helper its full number of restarts again.
  restarts_ = 0;
  if (event.event == "created") {
    if (event.milliseconds && std::isfinite(*event.milliseconds) && *event.milliseconds >= 0) {
      InteractionMetrics::shared().record("open.panel_creation", *event.milliseconds);
    }
  } else if (event.event == "shown") {
    InteractionMetrics::shared().record("open.panel_key", millisecondsSince(started_));
    if (didShow) didShow();
  } else if (event.event == "selected") {
    resolving_ = true;
    if (didSelect) didSelect();
  } else if (event.event == "failure") {
    fail(event.message.value_or(kPickerNoAccess));
  } else if (event.event == "result") {
    Outcome<FilePickerAnswer> answer = checkFilePickerResult(event);
    if (!answer) {
      fail(answer.error().message);
      return;
    }
    if (answer->fromRecords) {
      resolving_ = true;
      resolve(std::move(answer->records));
      return;
    }
    std::vector<std::filesystem::path> paths(answer->paths.begin(), answer->paths.end());
    finish(std::move(paths));
  } else {
    helperFault("an event of the unknown kind \"" + event.event + "\" was dropped", kPickerUnknownResponse);
  }
}

// Turns records into paths on the bookmark queue, or at once on this thread when there is no
// poster. The queued work does not touch the client; it carries its own data, and deliver reaches
// the client after being posted back.
void FilePickerClient::resolve(std::vector<FilePickerRecord> records) {
  const std::shared_ptr<bool> token = token_;
  const std::string id = *activeID_;
  const std::uint64_t process = process_;
  std::shared_ptr<MainThreadPoster> poster = mainThread ? mainThread : mainThreadPoster();
  auto deliver = [life = std::weak_ptr<FilePickerClient*>(life_), token, id, process](
                     Outcome<std::vector<std::filesystem::path>> outcome) {
    // By now the client may be gone, the request stopped, or another request or helper current.
    // The outcome is then dropped without calling a completion.
    const std::shared_ptr<FilePickerClient*> alive = life.lock();
    if (!alive || *token) return;
    FilePickerClient& client = **alive;
    if (client.process_ != process || client.activeID_ != id) return;
    client.finish(std::move(outcome));
  };
  if (!poster) {
    const double start = uptimeSeconds();
    Outcome<std::vector<std::filesystem::path>> outcome = resolvePickerRecords(records, token);
    InteractionMetrics::shared().record("open.bookmark_resolution", millisecondsSince(start));
    deliver(std::move(outcome));
    return;
  }
  if (!bookmarkQueue_) bookmarkQueue_ = makeSerialQueue(kPickerBookmarkQueueLabel);
  bookmarkQueue_->async([records = std::move(records), token, poster, deliver = std::move(deliver)]() mutable {
    const double start = uptimeSeconds();
    Outcome<std::vector<std::filesystem::path>> outcome = resolvePickerRecords(records, token);
    InteractionMetrics::shared().record("open.bookmark_resolution", millisecondsSince(start));
    poster->post([deliver = std::move(deliver), outcome = std::move(outcome)]() mutable { deliver(std::move(outcome)); });
  });
}

// Leaves the helper running for the next request, whereas fail() stops it.
void FilePickerClient::finish(Outcome<std::vector<std::filesystem::path>> outcome) {
  activeID_.reset();
  resolving_ = false;
  token_.reset();
  FilePickerCompletion taken = std::move(completion_);
  completion_ = nullptr;
  if (taken) taken(std::move(outcome));
}

void FilePickerClient::fail(const std::string& message) {
  FilePickerCompletion taken = std::move(completion_);
  stop();
  if (taken) taken(FileError(message));
}

void FilePickerClient::helperFault(const std::string& what, const std::string& sentence) {
  log(what + "; the helper is restarted");
  fail(sentence);
  restartHelper();
}

// A helper that dies right after each start is started again with restarts_ at 1, 2 and 3; its
// next end leaves none running until open() sets the count to 0 and launches. A launch that fails
// here is neither retried nor reported.
void FilePickerClient::restartHelper() {
  if (process_ != 0 || restarts_ >= kPickerRestartLimit) return;
  ++restarts_;
  if (!launch()) process_ = 0;
}

}  // namespace tarnell
