// What another program reads back from a saved page setup: LibreOffice converts our file to a
// new package and to PDF; the settings, breaks, print area, titles and the two-line header
// must come through. Skips when LibreOffice or the corpus is absent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../package-writer/save_fixture.h"
#include "corpus_folder.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "printing/PrintAreas.h"
#include "printing/PrintTitles.h"
#include "libreoffice_heap.h"

namespace tarnell {
namespace {

// command -v exits with 0 only when the shell can find the tool, and its output is discarded so
// the test log stays clear.
bool readbackToolPresent(const char* tool) {
  return std::system((std::string("command -v ") + tool + " > /dev/null 2>&1").c_str()) == 0;
}

// Runs soffice with a profile of its own in the folder, so nothing of the user's is touched.
bool readbackConvert(const std::filesystem::path& file, const char* format, const std::filesystem::path& folder) {
  // HOME and UserInstallation both point into the folder. kHeapSetting is joined directly to
  // timeout, so it has to bring its own trailing space. timeout ends a stuck soffice after 420
  // seconds and kills it 10 seconds later if it is still running. The result goes to the subfolder
  // out, because an xlsx conversion keeps the name of its source and would otherwise land on the
  // input file.
  const std::string command = "cd '" + folder.string() + "' && HOME='" + folder.string() +
                              "' " + testlibreoffice::kHeapSetting +
                              "timeout -k 10 420 soffice -env:UserInstallation=file://" + (folder / "profile").string() +
                              " --headless --convert-to " + format + " --outdir '" + (folder / "out").string() + "' '" +
                              file.string() + "' > /dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Collects everything the command prints to standard output until fread returns 0. A pipe that
// cannot be opened gives an empty string and the exit status is not looked at, so callers have to
// check the text itself.
std::string readbackCommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  return out;
}

TEST(PrintingLibreOffice, ASavedPageSetupReadsBackInLibreOffice) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const std::filesystem::path corpus(TARNELL_CORPUS_DIR);
  ImportOutcome opened = importExcelWorkbook((corpus / "bug66675.xlsx").string());
  ASSERT_TRUE(opened);
  Workbook book = std::move(opened).value();
  const std::string id = book.sheets.front().id;
  const std::string sheetName = book.sheets.front().name;
  // insertPageBreak and writePrintTitles return a changed workbook that has to be assigned back,
  // while setPrintAreaName edits the book in place.
  Outcome<Workbook> broken = insertPageBreak(book, id, true, 20);
  ASSERT_TRUE(broken.ok());
  book = *broken;
  setPrintAreaName(book, id, printAreaRangeText(sheetName, MergeRange{{0, 0}, {60, 5}}));
  Outcome<Workbook> titled = writePrintTitles(book, PrintTitleRanges{IndexSpan{0, 1}, std::nullopt}, id);
  ASSERT_TRUE(titled.ok());
  book = *titled;
  // Copied only after the break was inserted: these settings hold the row breaks too, and the copy
  // written back below would wipe out a break added in between.
  SheetPrintSettings settings = *book.sheets.front().printSettings;
  settings.landscape = true;
  settings.paper = 1;
  settings.scale = 80;
  settings.left = 0.5;
  settings.headerFooter = PrintHeaderFooter{};
  settings.headerFooter->oddHeader = "&CLineOne\nLineTwo";
  book.sheets.front().printSettings = settings;

  savetest::ScratchFolder folder;
  const std::filesystem::path saved = folder.path() / "printing.xlsx";
  ASSERT_TRUE(saveWorkbook(book, saved).ok());
  // The page setup as a reader finds it: ours first, then LibreOffice's.
  const auto checkReading = [](const Workbook& read) {
    // An ASSERT in this lambda leaves only the lambda, not the test. The traces around the two
    // calls tell whose reading failed.
    const Sheet& sheet = read.sheets.front();
    ASSERT_TRUE(sheet.printSettings);
    EXPECT_TRUE(sheet.printSettings->landscape);
    EXPECT_EQ(sheet.printSettings->paper, 1);
    EXPECT_EQ(sheet.printSettings->scale, 80);
    // A tolerance, because another program may hold the margin in its own unit and write back a
    // slightly rounded number. Paper, scale and break positions are whole numbers and must match
    // exactly.
    EXPECT_NEAR(sheet.printSettings->left, 0.5, 0.01);
    ASSERT_FALSE(sheet.printSettings->rowBreaks.empty());
    EXPECT_EQ(sheet.printSettings->rowBreaks.front().id, 20);
    ASSERT_TRUE(sheet.printSettings->headerFooter && sheet.printSettings->headerFooter->oddHeader);
    EXPECT_NE(sheet.printSettings->headerFooter->oddHeader->find("LineOne\nLineTwo"), std::string::npos)
        << *sheet.printSettings->headerFooter->oddHeader;
    const auto area = resolvePrintAreas(read, sheet);
    // Two things can go wrong here: the lookup may fail, or it may succeed and find no print area.
    // The message tells them apart.
    ASSERT_TRUE(area.ok() && *area) << (area ? "no print area" : area.error().message);
    EXPECT_EQ((**area).front(), (MergeRange{{0, 0}, {60, 5}}));
    const auto titles = resolvePrintTitles(read, sheet);
    ASSERT_TRUE(titles.ok()) << titles.error().message;
    EXPECT_EQ(titles->rows, (IndexSpan{0, 1}));
  };
  // Our own reading comes first. If it fails, the fault lies in saving or importing, and the
  // LibreOffice result below says little.
  ImportOutcome reopened = importExcelWorkbook(saved.string());
  ASSERT_TRUE(reopened);
  {
    SCOPED_TRACE("our reading");
    checkReading(*reopened);
  }

  // The skip comes this late so that the save and our own reading are checked on machines without
  // LibreOffice too. A failure recorded earlier still fails the test.
  if (!readbackToolPresent("soffice")) GTEST_SKIP() << "LibreOffice (soffice) is not installed; its reading is not checked.";
  ASSERT_TRUE(readbackConvert(saved, "xlsx", folder.path()));
  // The converted package goes through the same importer, so both readings are compared by the
  // same code.
  ImportOutcome converted = importExcelWorkbook((folder.path() / "out" / "printing.xlsx").string());
  ASSERT_TRUE(converted);
  {
    SCOPED_TRACE("LibreOffice's reading");
    checkReading(*converted);
  }

  if (!readbackToolPresent("pdftotext")) GTEST_SKIP() << "poppler-utils are not installed.";
  ASSERT_TRUE(readbackConvert(saved, "pdf", folder.path()));
  const std::string text =
      readbackCommandOutput("pdftotext -layout '" + (folder.path() / "out" / "printing.pdf").string() + "' -");
  const std::size_t one = text.find("LineOne");
  ASSERT_NE(one, std::string::npos);
  // An escape printed literally would mean the line break was saved in a form LibreOffice shows as
  // text.
  EXPECT_EQ(text.find("_x000A_"), std::string::npos);
  const std::size_t two = text.find("LineTwo", one);
  ASSERT_NE(two, std::string::npos);
  // LineTwo was searched for from LineOne onwards, so the piece between them must contain a line
  // end; both words on one line would fail.
  EXPECT_NE(text.substr(one, two - one).find('\n'), std::string::npos) << "the header prints as two lines";
}

}  // namespace
}  // namespace tarnell
