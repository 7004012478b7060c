#pragma once
// The application's side of the file-picker helper: starts the helper, sends one request at a
// time, reads and checks its events, turns the returned bookmarks into paths off the main
// thread and hands each request's outcome to exactly one completion.
//
// The helper process itself is behind FilePickerTransport (the window layer runs it as a child
// process; tests use a scripted stand-in). Everything here runs on the main thread; the
// transport delivers output and the end of each helper it started there, tagged with the
// number launch() gave that helper, so that anything from an earlier helper is ignored.
//
// A helper that misbehaves (a line that is not a JSON object, a message over
// kPickerMessageLimit, an event of a kind nobody knows) is stopped with a log line, the request
// in progress fails with a sentence, and a fresh helper is started at once; a helper that dies
// on its own is replaced the same way. Nothing the helper writes can block or end the
// application.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/FileError.h"
#include "platform/FilePickerProtocol.h"
#include "platform/TaskQueues.h"

namespace tarnell {

inline constexpr const char* kPickerCancelled = "The file choice was cancelled.";
inline constexpr const char* kPickerClosedEarly =
    "The file browser closed before a selection was returned. Try Open again.";
inline constexpr const char* kPickerNotRunning = "The file browser is not running.";
inline constexpr const char* kPickerStartFailure = "The file browser could not start. The workbook remains open. ";
inline constexpr const char* kPickerUnknownResponse = "The file browser returned an unknown response.";
inline constexpr const char* kPickerTooMuchData = "The file browser returned too much data.";
inline constexpr const char* kPickerIncomplete = "The file browser response was incomplete.";
inline constexpr const char* kPickerNoAccess = "The file browser could not grant access.";
inline constexpr const char* kPickerBookmarkQueueLabel = "Tarnell.PickerBookmarks";
// A helper that keeps dying straight after its start is not started again until the next
// request.
inline constexpr int kPickerRestartLimit = 3;

// True for the outcome of a request the person (or the closing of its sheet) cancelled.
inline bool isPickerCancellation(const FileError& error) { return error.message == kPickerCancelled; }

class FilePickerTransport {
 public:
  virtual ~FilePickerTransport() = default;
  // Starts a new helper (the previous one is already stopped); its number, never 0 and never
  // given before, or the reason it could not start.
  virtual Outcome<std::uint64_t> launch() = 0;
  // Writes one whole line to the running helper's input; an error when none runs or the write
  // failed (a helper that has gone away is an error, never a signal).
  virtual Outcome<void> write(const std::string& line) = 0;
  // Stops the running helper: its input is closed and it is ended; its end is still reported.
  virtual void terminate() = 0;
};

using FilePickerCompletion = std::function<void(Outcome<std::vector<std::filesystem::path>> chosen)>;

class FilePickerClient {
 public:
  explicit FilePickerClient(std::unique_ptr<FilePickerTransport> transport);
  ~FilePickerClient();
  FilePickerClient(const FilePickerClient&) = delete;
  FilePickerClient& operator=(const FilePickerClient&) = delete;

  // Starts a request, or, while one is in progress, brings its panel to the front (the new
  // completion is then never called).
  void open(FilePickerKind kind, const std::optional<std::filesystem::path>& folder, std::string_view appearance,
            FilePickerCompletion completion);
  // Ends the request in progress with kPickerCancelled and stops the helper.
  void cancel();
  // Stops the helper and forgets the request without calling its completion (quitting).
  void stop();
  bool hasRequest() const { return activeID_.has_value(); }
  bool helperRunning() const { return process_ != 0; }
  const std::optional<std::string>& activeID() const { return activeID_; }

  // From the transport, on the main thread.
  void receiveOutput(std::uint64_t process, std::string_view bytes);
  void helperEnded(std::uint64_t process);

  std::function<void()> didShow;
  std::function<void()> didSelect;
  // Where faults of the helper are told (standard error unless replaced).
  std::function<void(const std::string& line)> log;
  // Makes request identifiers (a random UUID unless replaced).
  std::function<std::string()> makeID = makePickerRequestID;
  // Where bookmark results come back; empty: the application's poster (without one, bookmarks
  // resolve at once on the calling thread).
  std::shared_ptr<MainThreadPoster> mainThread;
  int restarts() const { return restarts_; }

 private:
  Outcome<void> launch();
  Outcome<void> send(const std::string& line);
  void handleLine(std::string_view line);
  void handleEvent(const FilePickerEvent& event);
  void resolve(std::vector<FilePickerRecord> records);
  void finish(Outcome<std::vector<std::filesystem::path>> outcome);
  void fail(const std::string& message);
  // A faulty helper: told in the log, stopped, the request failed, a new helper started.
  void helperFault(const std::string& what, const std::string& sentence);
  void restartHelper();

  std::unique_ptr<FilePickerTransport> transport_;
  std::uint64_t process_ = 0;  // the running helper's number; 0 when none runs
  FilePickerLineBuffer buffer_;
  FilePickerCompletion completion_;
  std::optional<std::string> activeID_;
  double started_ = 0;
  bool resolving_ = false;
  std::shared_ptr<bool> token_;  // true once the request was stopped
  int restarts_ = 0;             // helpers started without a request since the last answer
  std::unique_ptr<SerialQueue> bookmarkQueue_;
  std::shared_ptr<FilePickerClient*> life_;
};

}  // namespace tarnell
