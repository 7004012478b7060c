/*
 * Loads font files into the process's Qt font database, first from the resource folder's "Fonts",
 * then from the extra folder's. Needs the Qt application object to exist, for the program's path
 * and the font database.
 */
#include "platform/qt/FontRegistration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>

#include "platform/ResourceFolder.h"

namespace tarnell {

int registerFontsInFolder(const QString& folder) {
  const QDir directory(folder);
  if (!directory.exists()) return 0;
  int registered = 0;
  const QFileInfoList entries = directory.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
  for (const QFileInfo& entry : entries) {
    // Lower-cased so that a file named "A.TTF" is accepted too.
    const QString extension = entry.suffix().toLower();
    if (extension != QLatin1String("ttf") && extension != QLatin1String("otf") && extension != QLatin1String("ttc")) {
      continue;
    }
    // Qt answers -1 for a file it can't load; such a file is left out of the count and the loop
    // goes on.
    if (QFontDatabase::addApplicationFont(entry.absoluteFilePath()) >= 0) ++registered;
  }
  return registered;
}

void registerBundledFonts(const std::optional<QString>& extraFolder) {
  const std::filesystem::path programFolder = QCoreApplication::applicationDirPath().toStdString();
  if (const std::optional<std::filesystem::path> resources = resourceFolderFor(programFolder)) {
    registerFontsInFolder(QString::fromStdString((*resources / "Fonts").string()));
  }
  if (extraFolder) registerFontsInFolder(QDir(*extraFolder).filePath(QStringLiteral("Fonts")));
}

bool fontIsAvailable(const QString& name) {
  return QFontDatabase::families().contains(name, Qt::CaseInsensitive);
}

}  // namespace tarnell
