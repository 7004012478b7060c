/*
 * Installs a link opener that hands well-formed URLs to the desktop's handler.
 */
#include "platform/qt/QtLinkOpener.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "platform/LinkOpener.h"

namespace tarnell {

namespace {

class QtLinkOpener final : public LinkOpener {
 public:
  bool open(const std::string& url) override {
    // Strict mode rejects a malformed address instead of repairing it, so the desktop is never
    // asked.
    const QUrl parsed = QUrl::fromEncoded(QByteArray::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid()) return false;
    return QDesktopServices::openUrl(parsed);
  }
};

}  // namespace

void installQtLinkOpener() { setLinkOpener(std::make_shared<QtLinkOpener>()); }

}  // namespace tarnell
