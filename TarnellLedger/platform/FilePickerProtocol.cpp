/*
 * Translates between picker values and single lines of JSON, and checks what arrives before it is
 * used. The application encodes an open or raise request that parseFilePickerRequest() reads; the
 * answer travels back through the event encoders to parseFilePickerEvent(), and
 * checkFilePickerResult() then applies the limits to a result. Encoders return an empty string
 * when even their fallback cannot be written, so callers must treat an empty line as a failure.
 * The parsers skip optional members of the wrong type instead of throwing. FilePickerLineBuffer
 * does the framing and is the one part that keeps state between calls.
 */
#include "platform/FilePickerProtocol.h"

#include "model/Uuid.h"

#include <nlohmann/json.hpp>

#include <array>
#include <exception>
#include <random>

#include "common/utf8.h"
#include "model/UnicodeText.h"
#include "platform/FileBookmark.h"

namespace tarnell {

namespace {

using PickerJSON = nlohmann::json;

// Compact JSON and its line feed, written by the caller in one write. Nothing for a value
// that cannot be written as UTF-8 JSON text.
std::optional<std::string> pickerLine(const PickerJSON& message) {
  try {
    // dump() without an indent writes no line breaks, and a line feed inside a text is escaped, so
    // the one added next is the only one in the message. Text that is not UTF-8 makes dump()
    // throw.
    std::string line = message.dump();
    line.push_back('\n');
    return line;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<PickerJSON> parsePickerObject(std::string_view line) {
  // The last argument turns parse exceptions off, so bad input comes back as a discarded value.
  // Any JSON value passes, a number or a list included, so callers still have to check for an
  // object.
  PickerJSON value = PickerJSON::parse(line.begin(), line.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// The bytes of text that is not UTF-8, shown with every byte outside printable ASCII as \xNN,
// so that the person learns which item could not be handed over.
std::string visiblePathText(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    // Where char is signed, a byte from 0x80 up would be negative and give a wrong index into
    // kHex. As an unsigned value, 0xE9 splits into 14 and 9 and is shown as \xE9.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

}  // namespace

const char* filePickerKindText(FilePickerKind kind) {
  switch (kind) {
    case FilePickerKind::image: return "image";
    case FilePickerKind::folder: return "folder";
    case FilePickerKind::workbook: break;
  }
  return "workbook";
}

// With "ab\ncd" waiting, the first call returns "ab" and moves consumed_ to 3; the second finds no
// line feed, erases those 3 bytes and keeps "cd". Erasing only then spares moving the rest of the
// text for each line. An empty line is returned as an empty string, which is not the same as
// nothing.
std::optional<std::string> FilePickerLineBuffer::nextLine() {
  const std::size_t end = pending_.find('\n', consumed_);
  if (end == std::string::npos) {
    // Everything handed out: keep only the unfinished tail.
    pending_.erase(0, consumed_);
    consumed_ = 0;
    return std::nullopt;
  }
  std::string line = pending_.substr(consumed_, end - consumed_);
  consumed_ = end + 1;
  return line;
}

std::string encodeOpenRequest(std::string_view id, FilePickerKind kind, std::string_view appearance,
                              const std::optional<std::filesystem::path>& directory) {
  PickerJSON message = {{"id", std::string(id)},
                        {"command", "open"},
                        {"kind", filePickerKindText(kind)},
                        {"appearance", std::string(appearance)}};
  if (directory) message["directory"] = directory->string();
  std::optional<std::string> line = pickerLine(message);
  if (!line && directory) {
    // A folder whose path is not UTF-8 cannot travel; the panel then starts where it was.
    message.erase("directory");
    line = pickerLine(message);
  }
  // Still empty when the id or the appearance is what cannot be written; FilePickerClient::send()
  // refuses such a line.
  return line.value_or(std::string());
}

std::string encodeRaiseRequest(std::string_view id) {
  return pickerLine(PickerJSON{{"id", std::string(id)}, {"command", "raise"}}).value_or(std::string());
}

std::optional<FilePickerRequest> parseFilePickerRequest(std::string_view line) {
  const std::optional<PickerJSON> message = parsePickerObject(line);
  if (!message || !message->is_object()) return std::nullopt;
  const auto id = message->find("id");
  if (id == message->end() || !id->is_string()) return std::nullopt;
  FilePickerRequest request;
  request.id = id->get<std::string>();
  // An id of exactly 64 characters is accepted. The count is in characters, so the id may be
  // longer than 64 bytes.
  if (unicode::characterCount(request.id) > kPickerIDLimit) return std::nullopt;
  const auto command = message->find("command");
  if (command == message->end() || !command->is_string()) return std::nullopt;
  const std::string& commandText = command->get_ref<const std::string&>();
  if (commandText == "raise") {
    request.command = FilePickerRequest::Command::raise;
    // A raise needs nothing but the id, so the other fields keep their defaults even if the line
    // carries them.
    return request;
  }
  if (commandText != "open") return std::nullopt;
  request.command = FilePickerRequest::Command::open;
  if (const auto kind = message->find("kind"); kind != message->end() && kind->is_string()) {
    request.kind = kind->get<std::string>();
  }
  if (const auto appearance = message->find("appearance"); appearance != message->end() && appearance->is_string()) {
    request.appearance = appearance->get<std::string>();
  }
  if (const auto directory = message->find("directory"); directory != message->end() && directory->is_string()) {
    const std::string& text = directory->get_ref<const std::string&>();
    // A relative or empty directory is left out, but the request itself still stands.
    if (!text.empty() && text.front() == '/') request.directory = text;
  }
  return request;
}

FilePickerChoice makeFilePickerChoice(const std::vector<std::filesystem::path>& chosen) {
  FilePickerChoice choice;
  // Items beyond the limit are left out without a failure: of 130 chosen, the first 100 become
  // records.
  const std::size_t count = std::min(chosen.size(), kPickerRecordLimit);
  for (std::size_t index = 0; index < count; ++index) {
    const std::string path = chosen[index].string();
    // Checked before the bookmark is made, so that a bad name gets the sentence that shows it and
    // not the general access failure.
    if (!utf8::is_valid(path)) {
      // Records already made for earlier items are discarded, so a choice is handed over whole or
      // not at all.
      choice.records.clear();
      choice.failure = "The name of " + visiblePathText(path) +
                       " is not valid UTF-8 text, so it cannot be opened. Rename it and try again.";
      return choice;
    }
    Outcome<FileBookmark> bookmark = makeFileBookmark(chosen[index]);
    if (!bookmark) {
      choice.records.clear();
      choice.failure = kPickerAccessFailure;
      return choice;
    }
    choice.records.push_back(FilePickerRecord{path, fileBookmarkText(*bookmark)});
  }
  return choice;
}

// A time that is not finite is written as null by the JSON library; parseFilePickerEvent() then
// leaves milliseconds empty, and the line stays valid.
std::string encodeCreatedEvent(std::string_view id, double milliseconds) {
  return pickerLine(PickerJSON{{"id", std::string(id)}, {"event", "created"}, {"milliseconds", milliseconds}})
      .value_or(std::string());
}

std::string encodeShownEvent(std::string_view id, double milliseconds) {
  return pickerLine(PickerJSON{{"id", std::string(id)}, {"event", "shown"}, {"milliseconds", milliseconds}})
      .value_or(std::string());
}

std::string encodeSelectedEvent(std::string_view id) {
  return pickerLine(PickerJSON{{"id", std::string(id)}, {"event", "selected"}}).value_or(std::string());
}

std::string encodeFailureEvent(std::string_view id, std::string_view message) {
  if (std::optional<std::string> line =
          pickerLine(PickerJSON{{"id", std::string(id)}, {"event", "failure"}, {"message", std::string(message)}})) {
    return *line;
  }
  // The message itself was not UTF-8, so the fixed sentence takes its place and the request still
  // gets its final event.
  return pickerLine(PickerJSON{{"id", std::string(id)}, {"event", "failure"}, {"message", kPickerAccessFailure}})
      .value_or(std::string());
}

std::string encodeFinalEvent(std::string_view id, const FilePickerChoice& choice) {
  if (choice.failure) return encodeFailureEvent(id, *choice.failure);
  // Made as a list from the start, so that a choice without items travels as [] and is read as a
  // usable empty result. A default JSON value would be null, which the reader does not accept as
  // records.
  PickerJSON records = PickerJSON::array();
  for (const FilePickerRecord& record : choice.records) {
    records.push_back(PickerJSON{{"path", record.path}, {"bookmark", record.bookmark}});
  }
  if (std::optional<std::string> line =
          pickerLine(PickerJSON{{"id", std::string(id)}, {"event", "result"}, {"records", std::move(records)}})) {
    return *line;
  }
  // Not writable as JSON text: name the first path that is not UTF-8 in the failure.
  for (const FilePickerRecord& record : choice.records) {
    if (!utf8::is_valid(record.path)) {
      return encodeFailureEvent(id, "The name of " + visiblePathText(record.path) +
                                        " is not valid UTF-8 text, so it cannot be opened. Rename it and try again.");
    }
  }
  // Every path was valid, so the text that could not be written lies elsewhere and there is no
  // path to name.
  return encodeFailureEvent(id, kPickerAccessFailure);
}

// Gives three outcomes: an error for a line that is no JSON object, an empty optional for an
// object to be ignored, or the event. FilePickerClient restarts the helper on the first and
// carries on after the second.
Outcome<std::optional<FilePickerEvent>> parseFilePickerEvent(std::string_view line) {
  const std::optional<PickerJSON> message = parsePickerObject(line);
  if (!message || !message->is_object()) return FileError(kPickerInvalidResponse);
  const auto id = message->find("id");
  const auto event = message->find("event");
  if (message->empty() || id == message->end() || !id->is_string() || event == message->end() || !event->is_string()) {
    return std::optional<FilePickerEvent>();
  }
  FilePickerEvent parsed;
  parsed.id = id->get<std::string>();
  parsed.event = event->get<std::string>();
  if (const auto ms = message->find("milliseconds"); ms != message->end() && ms->is_number()) {
    parsed.milliseconds = ms->get<double>();
  }
  if (const auto text = message->find("message"); text != message->end() && text->is_string()) {
    parsed.message = text->get<std::string>();
  }
  if (const auto records = message->find("records"); records != message->end() && records->is_array()) {
    std::vector<FilePickerRecord> list;
    // One unsuitable item makes the whole list unusable, and records then stays unset, as if it
    // had not been sent.
    bool textValues = true;
    for (const PickerJSON& item : *records) {
      if (!item.is_object()) {
        textValues = false;
        break;
      }
      // Every member has to be text, including ones not read below: an item with an extra "size":
      // 3 spoils the list. This check also keeps the get calls below from throwing on a wrong
      // type.
      for (const auto& member : item.items()) {
        if (!member.value().is_string()) textValues = false;
      }
      if (!textValues) break;
      FilePickerRecord record;
      // A missing path or bookmark stays empty here; checkFilePickerResult() refuses it later.
      if (const auto path = item.find("path"); path != item.end()) record.path = path->get<std::string>();
      if (const auto bookmark = item.find("bookmark"); bookmark != item.end()) {
        record.bookmark = bookmark->get<std::string>();
      } else {
        record.bookmark.clear();
      }
      list.push_back(std::move(record));
    }
    if (textValues) parsed.records = std::move(list);
  }
  if (const auto paths = message->find("paths"); paths != message->end() && paths->is_array()) {
    std::vector<std::string> list;
    bool texts = true;
    for (const PickerJSON& item : *paths) {
      if (!item.is_string()) {
        texts = false;
        break;
      }
      list.push_back(item.get<std::string>());
    }
    if (texts) parsed.paths = std::move(list);
  }
  return std::optional<FilePickerEvent>(std::move(parsed));
}

// JSON can carry a zero byte as an escape, and system calls would end the path there and open a
// different file, so such a path is refused. The length is in bytes, and exactly 32,768 still
// passes.
bool isValidPickerPath(std::string_view path) {
  return !path.empty() && path.front() == '/' && path.find('\0') == std::string_view::npos &&
         path.size() <= kPickerPathLimit;
}

Outcome<FilePickerAnswer> checkFilePickerResult(const FilePickerEvent& event) {
  FilePickerAnswer answer;
  // Records take precedence over plain paths. Once they are present, one bad entry fails the whole
  // answer, even if the same event also has a good "paths" list.
  if (event.records) {
    if (event.records->size() > kPickerRecordLimit) {
      return FileError("The file browser returned invalid file access data.");
    }
    for (const FilePickerRecord& record : *event.records) {
      if (!isValidPickerPath(record.path) || record.bookmark.empty() || record.bookmark.size() > kPickerBookmarkLimit) {
        return FileError("The file browser returned invalid file access data.");
      }
    }
    answer.records = *event.records;
    answer.fromRecords = true;
    return answer;
  }
  if (event.paths && event.paths->size() <= kPickerRecordLimit) {
    for (const std::string& path : *event.paths) {
      if (!isValidPickerPath(path)) return FileError("The file browser returned invalid file paths.");
    }
    answer.paths = *event.paths;
    return answer;
  }
  // Reached when neither list was usable, or when there are more than 100 plain paths. An empty
  // "paths" list is accepted above and gives an empty answer.
  return FileError("The file browser returned invalid file paths.");
}

std::string makePickerRequestID() { return newUUIDText(); }

}  // namespace tarnell
