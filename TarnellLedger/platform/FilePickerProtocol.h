#pragma once
// The messages between the application and the file-picker helper (TarnellFilePicker): one
// compact JSON object per line, ended by a single line feed, in both directions. Requests go
// to the helper's standard input ("open", "raise"); events come back on its standard output
// ("created", "shown", "selected", "result", "failure"). Both sides are here, as functions on
// values, so that the helper and the application share one reading of every message.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/FileError.h"

namespace tarnell {

enum class FilePickerKind { workbook, image, folder };
const char* filePickerKindText(FilePickerKind kind);

// The helper ends when more than this many bytes wait unread in its input.
inline constexpr std::size_t kPickerInputLimit = 64'000;
// An "id" longer than this (in characters as the user sees them) drops the request.
inline constexpr std::size_t kPickerIDLimit = 64;
// Entries of a "result", and the limits of one path and one bookmark text (bytes).
inline constexpr std::size_t kPickerRecordLimit = 100;
inline constexpr std::size_t kPickerPathLimit = 32'768;
inline constexpr std::size_t kPickerBookmarkLimit = 200'000;
// A message from the helper longer than this is refused, and so are the bytes of an
// unfinished one beyond it: a faulty helper never makes the application hold more.
inline constexpr std::size_t kPickerMessageLimit = 1'000'000;

inline constexpr const char* kPickerAccessFailure =
    "The selected location could not provide file access. Try selecting it again.";

// --- Framing -------------------------------------------------------------------------------

// Collects bytes and hands out complete lines (without their line feed), in order; the bytes
// after the last line feed wait for more.
class FilePickerLineBuffer {
 public:
  void append(std::string_view bytes) { pending_.append(bytes); }
  std::optional<std::string> nextLine();
  std::size_t pendingBytes() const { return pending_.size() - consumed_; }
  void clear() {
    pending_.clear();
    consumed_ = 0;
  }

 private:
  std::string pending_;
  std::size_t consumed_ = 0;  // bytes of pending_ already handed out
};

// --- Requests ------------------------------------------------------------------------------

struct FilePickerRequest {
  enum class Command { open, raise };
  Command command = Command::open;
  std::string id;
  std::string kind = "workbook";    // "open": as sent, "workbook" when missing or not text
  std::string appearance = "light";  // "open": as sent, "light" when missing or not text
  std::optional<std::string> directory;  // "open": only text that begins with "/"
};

// The lines the application writes, each with its line feed.
std::string encodeOpenRequest(std::string_view id, FilePickerKind kind, std::string_view appearance,
                              const std::optional<std::filesystem::path>& directory);
std::string encodeRaiseRequest(std::string_view id);

// The helper's reading of one line: the request, or nothing for a line it drops without an
// answer (not JSON, not an object, no text "id", an "id" over the limit, no known command).
std::optional<FilePickerRequest> parseFilePickerRequest(std::string_view line);

// --- Events --------------------------------------------------------------------------------

struct FilePickerRecord {
  std::string path;
  std::string bookmark;  // base64
  bool operator==(const FilePickerRecord&) const = default;
};

// What the helper makes of a confirmed choice: the records of the first kPickerRecordLimit
// items, or the failure sentence (no records at all when any item fails).
struct FilePickerChoice {
  std::vector<FilePickerRecord> records;
  std::optional<std::string> failure;
};
FilePickerChoice makeFilePickerChoice(const std::vector<std::filesystem::path>& chosen);

// The event lines the helper writes, each with its line feed.
std::string encodeCreatedEvent(std::string_view id, double milliseconds);
std::string encodeShownEvent(std::string_view id, double milliseconds);
std::string encodeSelectedEvent(std::string_view id);
std::string encodeFailureEvent(std::string_view id, std::string_view message);
// The final event of a request: "result" with the records, or "failure" with its sentence.
// A final answer is always written: a record that cannot be written as JSON text (a path that
// is not UTF-8) turns it into a "failure" that names the path.
std::string encodeFinalEvent(std::string_view id, const FilePickerChoice& choice);

// The application's reading of one event line.
struct FilePickerEvent {
  std::string id;
  std::string event;
  std::optional<double> milliseconds;           // a number in "milliseconds"
  std::optional<std::string> message;           // text in "message"
  std::optional<std::vector<FilePickerRecord>> records;  // "records": a list of objects with text values
  std::optional<std::vector<std::string>> paths;         // "paths": a list of texts
};
inline constexpr const char* kPickerInvalidResponse = "The file browser returned an invalid response.";
// A line that is not JSON or not an object is an error (the helper is faulty); an object
// without a text "id" and "event" is nothing (dropped).
Outcome<std::optional<FilePickerEvent>> parseFilePickerEvent(std::string_view line);

// The paths a "result" event hands over, checked against the limits: the record paths (each
// to be resolved through its bookmark) or, without usable records, the plain paths.
struct FilePickerAnswer {
  std::vector<FilePickerRecord> records;  // when the records were usable
  std::vector<std::string> paths;         // the plain form
  bool fromRecords = false;
};
Outcome<FilePickerAnswer> checkFilePickerResult(const FilePickerEvent& event);
bool isValidPickerPath(std::string_view path);

// A fresh request identifier: a random UUID in upper-case hexadecimal with hyphens.
std::string makePickerRequestID();

}  // namespace tarnell
