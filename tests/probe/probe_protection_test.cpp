// workbook-probe save --set on protected sheets: a value typed into a locked cell is refused
// with the protection sentence and nothing is written; an unlocked cell takes it and the saved
// file keeps the protection.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "corpus_folder.h"
#include "model/Address.h"
#include "model/FeatureTypes.h"
#include "package-reader/ExcelImport.h"
#include "probe_package_folder.h"
#include "probe_runner.h"
#include "heavy_test.h"

namespace {

using ProbeProtection = ProbePackageFolder;

// Gives the complete expected sentence for one cell, so the test compares the full message and not
// a fragment.
std::string probeLockedSentence(const std::string& cell) {
  return "Cell " + cell +
         " is locked by worksheet protection. Unlock it before protecting the sheet, or unprotect the worksheet.";
}

TARNELL_HEAVY_TEST_F(ProbeProtection, SaveSetRefusesLockedCellsAndFillsUnlockedOnes) {
  const std::filesystem::path fixtures(TARNELL_FIXTURES_DIR);
  const std::filesystem::path corpus(TARNELL_CORPUS_DIR);
  const struct {
    std::filesystem::path file;
    const char* assignment;  // SHEET!REF=INPUT
    std::string refusal;     // "" when the value is taken
    bool fromCorpus;
  } cases[] = {
      {fixtures / "protected-allowances.xlsx", "Guarded!A8=boom", probeLockedSentence("A8"), false},
      {fixtures / "protected-allowances.xlsx", "Guarded!B6=12", probeLockedSentence("B6"), false},
      // A cell never stored is locked too: it takes the sheet's default style.
      {fixtures / "protected-allowances.xlsx", "Guarded!Z40=1", probeLockedSentence("Z40"), false},
      // Typing what a locked cell already holds changes nothing.
      {fixtures / "protected-allowances.xlsx", "Guarded!A8=Note", "", false},
      {fixtures / "protected-allowances.xlsx", "Guarded!B8=8", "", false},
      {fixtures / "protected-allowances.xlsx", "Open!C3=5", "", false},
      {corpus / "workbookProtection_worksheet_protected.xlsx", "Sheet1!A1=x", probeLockedSentence("A1"), true},
      {corpus / "workbookProtection_worksheet_protected.xlsx", "Sheet1!B1=x", "", true},
      {corpus / "sheetProtection_not_protected.xlsx", "Sheet1!A1=x", "", true},
      {corpus / "protected_passtika.xlsx", "Sheet1!A1=x", "Use a single, unencrypted Excel ZIP archive.", true},
  };
  // The cases go through one loop: a refusal ends the iteration after checking the error and the
  // absent output, and an accepted value goes on to a comparison of the files before and after.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.filename().string() + " " + c.assignment);
    // Only corpus files may be absent. A missing fixture file is not skipped and makes the run
    // fail.
    if (c.fromCorpus && !std::filesystem::exists(c.file)) {
      std::cout << "[  SKIPPED ] " << c.file << " is not here\n";
      continue;
    }
    const std::string out = path("out.xlsx");
    // The cases share one output path, so the file of an earlier accepted case has to go first;
    // otherwise the check that a refusal wrote nothing would find it.
    std::filesystem::remove(out);
    const ProbeRun run = run_probe({"save", c.file.string(), out, "--set", c.assignment});
    // This branch also takes the file that cannot be opened at all, since it too must give status
    // 1, one sentence and no output.
    if (!c.refusal.empty()) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, c.refusal + "\n");
      EXPECT_FALSE(std::filesystem::exists(out));
      continue;
    }
    // A failed ASSERT leaves the whole test, so later cases do not run, while a failed EXPECT lets
    // the loop go on.
    ASSERT_EQ(run.status, 0) << run.err;
    tarnell::ImportOutcome before = tarnell::importExcelWorkbook(c.file.string());
    tarnell::ImportOutcome after = tarnell::importExcelWorkbook(out);
    ASSERT_TRUE(before && after);
    const std::string assignment = c.assignment;
    const std::string sheetName = assignment.substr(0, assignment.find('!'));
    // For "Sheet1!B1=x" the exclamation mark is at 6 and the equals sign at 9, so the reference
    // starts at 7 and is 9 - 6 - 1 = 2 characters long, "B1"; the input is what follows the equals
    // sign.
    const std::string reference = assignment.substr(sheetName.size() + 1, assignment.find('=') - sheetName.size() - 1);
    const std::string input = assignment.substr(assignment.find('=') + 1);
    const tarnell::Address at = *tarnell::parseAddress(reference);
    // Protection is compared on every sheet of the saved file, paired by position, while the typed
    // input is checked only on the sheet the assignment names.
    for (std::size_t s = 0; s < after->sheets.size(); ++s) {
      const tarnell::Sheet& sheet = after->sheets[s];
      EXPECT_EQ(sheet.protection, before->sheets.at(s).protection) << sheet.name;
      if (sheet.name == sheetName) {
        EXPECT_EQ(sheet.cellAt(at.row, at.col).input, input);
      }
    }
  }
}

}  // namespace
