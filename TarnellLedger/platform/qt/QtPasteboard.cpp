/*
 * Serves pasteboard reads and writes straight from a QClipboard and caches no content. A write
 * builds one QMimeData from its entries and replaces the clipboard's content with it, while the
 * readers look at whatever the clipboard holds at that moment. The change count runs apart from
 * both: a signal connection raises it, so changes by other programs count as well as this object's
 * own writes.
 */
#include "platform/qt/QtPasteboard.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>

#include <memory>

namespace tarnell {

QtPasteboard::QtPasteboard(QClipboard* clipboard) : clipboard_(clipboard) {
  // The lambda holds a bare `this` and no context object, so Qt would not drop the connection when
  // this object goes; the destructor has to cut it.
  changed_ = QObject::connect(clipboard_, &QClipboard::dataChanged, [this] { ++changes_; });
}

QtPasteboard::~QtPasteboard() { QObject::disconnect(changed_); }

void QtPasteboard::write(const std::map<std::string, std::string>& entries) {
  auto data = std::make_unique<QMimeData>();
  for (const auto& [type, bytes] : entries) {
    const QByteArray payload(bytes.data(), static_cast<qsizetype>(bytes.size()));
    if (type == kPlainTextMimeType) {
      data->setText(QString::fromUtf8(payload));
    } else {
      data->setData(QString::fromStdString(type), payload);
    }
  }
  clipboard_->setMimeData(data.release());  // the clipboard owns it; dataChanged follows
}

void QtPasteboard::clear() { clipboard_->clear(); }

std::optional<std::string> QtPasteboard::read(std::string_view mimeType, std::size_t limit) const {
  const QMimeData* data = clipboard_->mimeData();
  if (data == nullptr) return std::nullopt;
  const QString type = QString::fromUtf8(mimeType.data(), static_cast<qsizetype>(mimeType.size()));
  if (!data->hasFormat(type)) return std::nullopt;
  QByteArray bytes;
  if (mimeType == kPlainTextMimeType) {
    bytes = data->text().toUtf8();
  } else {
    bytes = data->data(type);
  }
  // The limit counts bytes after the conversion to UTF-8, and a payload of exactly `limit` bytes
  // still passes.
  if (static_cast<std::size_t>(bytes.size()) > limit) return std::nullopt;
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool QtPasteboard::has(std::string_view mimeType) const {
  const QMimeData* data = clipboard_->mimeData();
  return data != nullptr && data->hasFormat(QString::fromUtf8(mimeType.data(), static_cast<qsizetype>(mimeType.size())));
}

bool QtPasteboard::empty() const {
  const QMimeData* data = clipboard_->mimeData();
  return data == nullptr || data->formats().isEmpty();
}

void installQtPasteboard() { setGeneralPasteboard(std::make_shared<QtPasteboard>(QGuiApplication::clipboard())); }

}  // namespace tarnell
