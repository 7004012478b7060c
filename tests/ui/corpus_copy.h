#pragma once
// Real files changed in a part or two for a test (unpacked, edited as text and packed again with
// the zip tool, as saving packs), and a saved file as LibreOffice reads it.
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../support/libreoffice_heap.h"

namespace tarnell {

// Part path -> the texts to replace in it, in order (each one's first occurrence).
using CorpusPartChanges = std::map<std::string, std::vector<std::pair<std::string, std::string>>>;

// A copy of `source` named `name` in `folder` with `changes` made; empty when it could not be made.
inline std::filesystem::path changedCorpusCopy(const std::filesystem::path& source, const QString& folder,
                                               const std::string& name, const CorpusPartChanges& changes) {
  const QString parts = folder + QStringLiteral("/parts-") + QString::fromStdString(name);
  QProcess unzip;
  unzip.start(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-q"), QStringLiteral("-o"),
                                                 QString::fromStdString(source.string()), QStringLiteral("-d"), parts});
  if (!unzip.waitForFinished(-1) || unzip.exitCode() != 0) return {};
  for (const auto& [part, replacements] : changes) {
    const std::filesystem::path file = std::filesystem::path(parts.toStdString()) / part;
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    for (const auto& [from, to] : replacements) {
      const std::size_t at = text.find(from);
      EXPECT_NE(at, std::string::npos) << part << ": " << from;
      if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  }
  const std::filesystem::path packed = std::filesystem::path(folder.toStdString()) / name;
  QProcess zip;
  zip.setWorkingDirectory(parts);
  zip.start(QStringLiteral("/usr/bin/zip"),
            {QStringLiteral("-q"), QStringLiteral("-r"), QString::fromStdString(packed.string()), QStringLiteral(".")});
  if (!zip.waitForFinished(-1) || zip.exitCode() != 0) return {};
  return packed;
}

// The file converted by LibreOffice to `extension` ("fods", "pdf") in `folder`: its path, or an
// empty path when LibreOffice is not installed; with a test failure when LibreOffice hung (a
// LibreOffice still converting one file after seven minutes hangs: it is stopped).
inline std::filesystem::path libreOfficeConverted(const std::filesystem::path& file, const QString& folder,
                                                  const QString& extension) {
  if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) return {};
  QProcess office;
  QProcessEnvironment environment;
  environment.insert(QStringLiteral("HOME"), folder);
  environment.insert(QStringLiteral("PATH"), QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH")));
  environment.insert(QLatin1StringView(testlibreoffice::kHeapVariable),
                     QLatin1StringView(testlibreoffice::kHeapTunables));
  office.setProcessEnvironment(environment);
  office.start(QStringLiteral("soffice"),
               {QStringLiteral("-env:UserInstallation=") +
                    QString::fromLatin1(QUrl::fromLocalFile(folder + QStringLiteral("/office-profile")).toEncoded()),
                QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"), extension,
                QStringLiteral("--outdir"), folder, QString::fromStdString(file.string())});
  office.closeWriteChannel();
  if (!office.waitForFinished(420'000)) {
    office.kill();
    office.waitForFinished(5000);
    ADD_FAILURE() << "LibreOffice hung converting " << file;
    return {};
  }
  return std::filesystem::path(folder.toStdString()) / (file.stem().string() + "." + extension.toStdString());
}

// The file converted by LibreOffice to its flat XML in `folder`; empty when LibreOffice is not
// installed or did not convert it.
inline std::string libreOfficeFlatReading(const std::filesystem::path& file, const QString& folder) {
  const std::filesystem::path converted = libreOfficeConverted(file, folder, QStringLiteral("fods"));
  if (converted.empty()) return {};
  std::ifstream read(converted);
  return std::string((std::istreambuf_iterator<char>(read)), std::istreambuf_iterator<char>());
}

}  // namespace tarnell
