/*
 * Proposes a folder and file name for a PDF and writes its bytes, adding a fixed opening sentence
 * to any failure.
 */
#include "printing/ui/PdfOutput.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <filesystem>
#include <string_view>

#include "platform/FileAccess.h"
#include "platform/FileCoordination.h"

namespace tarnell {

QString defaultPdfFolder(const std::optional<std::string>& documentPath) {
  // For "/a/b/book.xlsx" this gives "/a/b"; an empty path is treated like a missing one.
  if (documentPath && !documentPath->empty()) return QFileInfo(QString::fromStdString(*documentPath)).absolutePath();
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // The system may report a documents folder that does not exist on disk, hence the second test.
  if (!documents.isEmpty() && QDir(documents).exists()) return documents;
  return QDir::homePath();
}

QString defaultPdfFileName(const std::string& sheetName) { return QString::fromStdString(sheetName) + QStringLiteral(".pdf"); }

Outcome<void> writePdfFile(const std::filesystem::path& path, const QByteArray& bytes) {
  // A view, not a copy: `bytes` must stay unchanged until the write returns.
  const std::string_view data(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  const Outcome<void> written = coordinateFiles({path}, [&] { return replaceFileAtomically(path, data); });
  if (!written) return FileError(kPdfSaveFailure + written.error().message);
  return {};
}

}  // namespace tarnell
