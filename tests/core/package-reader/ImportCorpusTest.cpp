/*
 * Runs the importer over every regular file in a corpus directory and checks both ways it can end.
 * A refusal must carry one of the known messages and must not be a cancellation. A success must
 * give a workbook whose sheets, names, source paths and kept archive bytes agree with each other
 * and with the file. The kept bytes are then opened again as an archive to read the shared
 * strings, so the second half of the check depends on what the import stored.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "package-reader/ExcelArchive.h"
#include "package-reader/ExcelImport.h"
#include "package-reader/PackageStrings.h"
#include "package-reader/StylesImport.h"
#include "package-reader/WorkbookPart.h"

namespace tarnell {
namespace {

// Searching backwards from position 0 can match only at the very start, so the rest of a long
// message is not scanned.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The sentences an import may end with so far.
bool isSystemSentence(const std::string& message) {
  // These messages must match in full, so a new refusal text in the importer has to be added here
  // or the corpus test reports it as unknown.
  static const std::set<std::string> sentences = {
      zip_messages::kBadFileSize,       zip_messages::kNotSingleArchive, zip_messages::kBadZip64Locator,
      zip_messages::kBadZip64Offset,    zip_messages::kBadZip64Record,   zip_messages::kTooManyParts,
      zip_messages::kInvalidOffset,     zip_messages::kBadEntry,         zip_messages::kBadPaths,
      zip_messages::kCollidingNames,    zip_messages::kSpecialFile,      zip_messages::kBadExtra,
      zip_messages::kTruncatedZip64,    zip_messages::kMultiDisk,        zip_messages::kLimits,
      zip_messages::kDirectorySize,     zip_messages::kBadLocalHeader,   zip_messages::kTruncatedData,
      zip_messages::kUnsupportedMethod, zip_messages::kInflateInit,      zip_messages::kExpands,
      zip_messages::kDamagedDeflate,    zip_messages::kWrongSize,        zip_messages::kBadCrc,
      archive_messages::kFileTooLarge,  archive_messages::kTooLargeAfterDecompression,
      kMacroEnabledMessage,             kSheetCountMessage,              kMissingSheetMessage,
      kInvalidSheetsMessage,            kTooManyCellFormatsMessage};
  // These three are compared by their beginning, which lets a message go on with details after the
  // fixed part.
  return sentences.count(message) != 0 || startsWith(message, zip_messages::kMissingOrLarge) ||
         startsWith(message, archive_messages::kMissingPart) || startsWith(message, kUnreadableXmlMessage);
}

// Every real package imports (sheets, styles, shared strings) or is refused with one of the
// system's sentences; never a crash, a hang or a sanitizer report.
TEST(ImportCorpus, EveryPackageImportsOrIsRefusedWithASentence) {
  const std::filesystem::path corpus(TARNELL_CORPUS_DIR);
  // Checked first because directory_iterator throws on a missing directory, which would hide the
  // plain message about the corpus path.
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << "no corpus at " << corpus;
  int importedCount = 0;
  int refusedCount = 0;
  for (const auto& item : std::filesystem::directory_iterator(corpus)) {
    // Subdirectories are skipped and not searched, so packages have to lie directly in the corpus
    // directory.
    if (!item.is_regular_file()) continue;
    const std::string path = item.path().string();
    ImportOutcome outcome = importExcelWorkbook(path);
    if (!outcome) {
      // Nothing in this test asks for a cancellation, so one here means the outcome is wrong and
      // the message check below would say nothing useful.
      ASSERT_FALSE(outcome.error().cancelled) << path;
      EXPECT_TRUE(isSystemSentence(outcome.error().error.message)) << path << ": " << outcome.error().error.message;
      ++refusedCount;
      continue;
    }
    ++importedCount;
    const Workbook& workbook = *outcome;
    // This has to be a fatal check because the source is dereferenced on the next line.
    ASSERT_TRUE(workbook.source.has_value()) << path;
    const ExcelSource& source = *workbook.source;
    EXPECT_GE(workbook.sheets.size(), 1u) << path;
    EXPECT_LE(workbook.sheets.size(), kMaxSheets) << path;
    // Together with the lookup of each sheet id below, equal counts mean that no path is left
    // without a sheet.
    EXPECT_EQ(source.paths.size(), workbook.sheets.size()) << path;
    EXPECT_FALSE(source.styles.empty()) << path;
    EXPECT_EQ(source.archive.size(), std::filesystem::file_size(item.path())) << path;
    std::set<std::string> names;
    for (const Sheet& sheet : workbook.sheets) {
      EXPECT_TRUE(isValidSheetName(sheet.name)) << path << ": " << sheet.name;
      EXPECT_TRUE(source.paths.count(sheet.id)) << path;
      names.insert(sheet.name);
    }
    // The set drops repeated names, so a smaller set than the sheet list reveals two sheets with
    // the same name.
    EXPECT_EQ(names.size(), workbook.sheets.size()) << path;

    // The shared strings of the package read without failing.
    Outcome<ExcelArchive> archive = ExcelArchive::fromBytes(source.archive.shared());
    ASSERT_TRUE(archive) << path;
    Outcome<SharedStringTable> strings = loadSharedStrings(*archive);
    ASSERT_TRUE(strings) << path << ": " << strings.error().message;
    // The result is thrown away on purpose: reading each item is the check, and a crash or
    // sanitizer report is what would fail it.
    for (const pugi::xml_node& item : strings->items)
      (void)readStringItem(item, source.styles.front(), defaultThemePalette());
  }
  // Without this, an empty corpus or one where everything is refused would pass.
  EXPECT_GT(importedCount, 0);
  std::cout << importedCount << " imported, " << refusedCount << " refused\n";
}

}  // namespace
}  // namespace tarnell
