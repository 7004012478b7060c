#pragma once
// The application's one error type: the single sentence shown to the user, as it stands.
#include <string>
#include <utility>

#include "common/expected.h"

namespace tarnell {

struct FileError {
  std::string message;

  FileError() = default;
  explicit FileError(std::string sentence) : message(std::move(sentence)) {}
  bool operator==(const FileError&) const = default;

  static FileError invalid(std::string sentence) { return FileError(std::move(sentence)); }
  // What the user is shown: the sentence itself, with no reason or suggestion added.
  const std::string& description() const { return message; }
};

template <typename T>
using Outcome = Expected<T, FileError>;

}  // namespace tarnell
