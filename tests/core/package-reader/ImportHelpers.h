#pragma once
// Reading test packages and parts: the workbook a package gives or the one sentence it is
// refused with, and parsed XML.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "PackageBuilder.h"
#include "package-reader/ExcelImport.h"
#include "package-reader/XmlDocument.h"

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

// A parsed XML text; a text that does not parse fails the test by exception.
inline tarnell::XmlDocument parseXml(const std::string& xml) {
  tarnell::Outcome<tarnell::XmlDocument> document =
      tarnell::makeXMLDocument(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size());
  if (!document) throw std::runtime_error(document.error().message);
  return std::move(document).value();
}

}  // namespace packagetest
