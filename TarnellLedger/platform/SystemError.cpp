/*
 * Turns errno values and paths into the parts of one readable error sentence.
 */
#include "platform/SystemError.h"

#include <system_error>

namespace tarnell {

std::string systemErrorReason(int error) {
  std::string reason = std::generic_category().message(error);
  // Trailing stops and blanks go, since fileErrorFromSystem closes the sentence itself.
  while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ' || reason.back() == '\n'))
    reason.pop_back();
  // Keeps the parentheses from ever being empty.
  if (reason.empty()) reason = "error " + std::to_string(error);
  return reason;
}

FileError fileErrorFromSystem(std::string_view action, int error) {
  std::string sentence(action);
  sentence += " (";
  sentence += systemErrorReason(error);
  sentence += ").";
  return FileError(std::move(sentence));
}

std::string quotedFileName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  // "/tmp/book.xlsx/" has lost its last slash by now and gives book.xlsx; "/" stays whole, as
  // nothing follows its slash.
  const std::string_view name = slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1);
  std::string quoted = "\u201C";
  quoted += name;
  quoted += "\u201D";
  return quoted;
}

}  // namespace tarnell
