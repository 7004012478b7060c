#pragma once
// The desktop clipboard as the general pasteboard: the private cells entry and UTF-8 plain text
// side by side in one QMimeData, and a change count raised on every QClipboard::dataChanged.
#include <QMetaObject>

#include <cstdint>

#include "platform/Pasteboard.h"

class QClipboard;

namespace tarnell {

class QtPasteboard final : public Pasteboard {
 public:
  explicit QtPasteboard(QClipboard* clipboard);
  ~QtPasteboard() override;

  void write(const std::map<std::string, std::string>& entries) override;
  void clear() override;
  std::optional<std::string> read(std::string_view mimeType, std::size_t limit) const override;
  bool has(std::string_view mimeType) const override;
  bool empty() const override;
  std::uint64_t changeCount() const override { return changes_; }

 private:
  QClipboard* clipboard_;
  QMetaObject::Connection changed_;
  std::uint64_t changes_ = 0;
};

// Makes the application's clipboard the general pasteboard (after the QApplication exists).
void installQtPasteboard();

}  // namespace tarnell
