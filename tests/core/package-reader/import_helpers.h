#pragma once
// Reading test packages and parts: the workbook a package gives or the one sentence it is
// refused with, and parsed XML.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "package_builder.h"
#include "package/ExcelArchive.h"
#include "package-reader/ExcelImport.h"
#include "package/XmlDocument.h"

namespace packagetest {

inline tarnell::Workbook imported(const Package& package) {
  tarnell::ImportOutcome outcome = tarnell::importExcelWorkbook(package.bytes());
  if (!outcome) throw std::runtime_error("import failed: " + outcome.error().error.message);
  return std::move(outcome).value();
}

// The refusal's sentence; a refusal is never a cancellation here.
inline std::string refusal(const Package& package) {
  tarnell::ImportOutcome outcome = tarnell::importExcelWorkbook(package.bytes());
  if (outcome) return "(imported)";
  EXPECT_FALSE(outcome.error().cancelled);
  return outcome.error().error.message;
}

// Whether a message is one of the sentences the archive reader refuses a package or part with.
inline bool isArchiveSentence(const std::string& message) {
  using namespace tarnell;
  static const std::set<std::string> sentences = {
      zip_messages::kBadFileSize,       zip_messages::kNotSingleArchive, zip_messages::kBadZip64Locator,
      zip_messages::kBadZip64Offset,    zip_messages::kBadZip64Record,   zip_messages::kTooManyParts,
      zip_messages::kInvalidOffset,     zip_messages::kBadEntry,         zip_messages::kBadPaths,
      zip_messages::kCollidingNames,    zip_messages::kSpecialFile,      zip_messages::kBadExtra,
      zip_messages::kTruncatedZip64,    zip_messages::kMultiDisk,        zip_messages::kLimits,
      zip_messages::kDirectorySize,     zip_messages::kBadLocalHeader,   zip_messages::kTruncatedData,
      zip_messages::kUnsupportedMethod, zip_messages::kInflateInit,      zip_messages::kExpands,
      zip_messages::kDamagedDeflate,    zip_messages::kWrongSize,        zip_messages::kBadCrc,
      archive_messages::kFileTooLarge,  archive_messages::kTooLargeAfterDecompression};
  return sentences.count(message) != 0 || message.rfind(zip_messages::kMissingOrLarge, 0) == 0;
}

// A parsed XML text; a text that does not parse fails the test by exception.
inline tarnell::XmlDocument parseXml(const std::string& xml) {
  tarnell::Outcome<tarnell::XmlDocument> document =
      tarnell::makeXMLDocument(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size());
  if (!document) throw std::runtime_error(document.error().message);
  return std::move(document).value();
}

}  // namespace packagetest
