#include "printing/ui/PdfOutput.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <filesystem>
#include <string_view>

#include "platform/FileAccess.h"

namespace tarnell {

QString defaultPdfFolder(const std::optional<std::string>& documentPath) {
  if (documentPath && !documentPath->empty()) return QFileInfo(QString::fromStdString(*documentPath)).absolutePath();
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QDir(documents).exists()) return documents;
  return QDir::homePath();
}

QString defaultPdfFileName(const std::string& sheetName) { return QString::fromStdString(sheetName) + QStringLiteral(".pdf"); }

Outcome<void> writePdfFile(const QString& path, const QByteArray& bytes) {
  const Outcome<void> written = replaceFileAtomically(std::filesystem::path(path.toStdString()),
                                                      std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  if (!written) return FileError("The PDF could not be saved. " + written.error().message);
  return {};
}

}  // namespace tarnell
