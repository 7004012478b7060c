// Row, column and sort edits of a protected sheet whose protection allows them, made by the
// registered commands on a real file and committed as the window commits them: they are made
// where they lose no locked content, the saved file keeps the protection, and LibreOffice opens
// it with the edit made and the protection kept. Where the file does not allow an edit, or the
// edit would delete or break a locked cell, it is refused with a sentence that says why.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "corpus_folder.h"
#include "../package-writer/save_fixture.h"
#include "../structure/structure_mended_support.h"
#include "document/CommandCommit.h"
#include "model/FeatureTypes.h"
#include "model/ValueText.h"
#include "structure/StructureGuards.h"
#include "heavy_test.h"

namespace tarnell {
namespace {

const fs::path kAllowancesFixture = fs::path(TARNELL_FIXTURES_DIR) / "protected-allowances.xlsx";

// Every stored input of a sheet by A1 key (formulas, texts and numbers as typed).
std::map<std::string, std::string> protectedSheetInputs(const Sheet& sheet) {
  std::map<std::string, std::string> inputs;
  for (const auto& [at, cell] : sheet.cells)
    if (!cell.input.empty()) inputs[cellKey(at)] = cell.input;
  return inputs;
}

// The sheet is protected, and the attributes the fixture allows say so still.
void expectAllowancesKept(const Sheet& sheet, const char* reader) {
  SCOPED_TRACE(reader);
  ASSERT_TRUE(sheet.protection);
  EXPECT_TRUE(boolAttribute(sheet.protection->attributes, "sheet", false));
  for (const char* allowed : {"insertRows", "deleteRows", "insertColumns", "deleteColumns", "sort"})
    EXPECT_FALSE(boolAttribute(sheet.protection->attributes, allowed, true)) << allowed;
}

// The registered command run on a sheet of `file` with `area` selected and committed as the
// window commits it (a proposed workbook or a batch of cells), then saved to `saved`: the
// refusal's sentence, or "" when it ran.
std::string protectedSheetCommand(const fs::path& file, const std::string& command, const Selection& area,
                                  const fs::path& saved, std::size_t sheetIndex = 0) {
  const Workbook book = mendedOpened(file);
  if (book.sheets.size() <= sheetIndex) return "no sheet";
  auto document = std::make_shared<TarnellDocument>();
  document->replaceBook(book);
  document->setSavedSnapshot(book);
  const std::string sheetID = book.sheets[sheetIndex].id;
  const CommandContext context = headlessCommandContext(*document, sheetID, {area}, mendedAnswers(command), false);
  const std::size_t steps = document->undoManager().undoCount();
  const CommandCommitResult result = commitCommandEffect(*document, sheetID, CommandRegistry::shared().run(command, context));
  if (!result.ok) {
    EXPECT_EQ(document->book(), book);
    return result.message;
  }
  EXPECT_EQ(document->undoManager().undoCount(), steps + 1);
  const Outcome<void> written = saveWorkbook(document->book(), saved);
  EXPECT_TRUE(written) << (written ? "" : written.error().message);
  return "";
}

Selection structureSelection(const char* first, const char* last = nullptr) {
  return Selection{*parseAddress(first), *parseAddress(last ? last : first)};
}

std::string lockedByProtection(const char* cell) {
  return std::string("Cell ") + cell +
         " is locked by worksheet protection. Unlock it before protecting the sheet, or unprotect the worksheet.";
}

TARNELL_HEAVY_TEST(ProtectedSheetStructure, EditsTheProtectionAllowsAreMadeAndOtherProgramsOpenThem) {
  savetest::ScratchFolder folder;
  const struct {
    const char* name;
    const char* command;
    Selection area;
    std::size_t sheet;  // the sheet the command runs on
    std::string refusal;
    std::map<std::string, std::string> moved;  // Guarded's inputs the edit moved or rewrote
  } edits[] = {
      {"insert row 3", "insertRows:", structureSelection("A3"), 0, "",
       {{"A4", "Apple"}, {"C4", "=B4*2"}, {"B7", "=SUM(B2:B5)"}, {"A9", "Note"}}},
      {"insert column B", "insertColumns:", structureSelection("B1"), 0, "",
       {{"C2", "3"}, {"D2", "=C2*2"}, {"C6", "=SUM(C2:C4)"}}},
      {"delete row 14, unlocked cells only", "deleteRows:", structureSelection("A14"), 0, "",
       {{"A15", "From Open"}, {"B15", "=Open!A2+1"}, {"A17", "left right"}}},
      {"delete column E, unlocked cells only", "deleteColumns:", structureSelection("E3"), 0, "", {{"A3", "Apple"}}},
      // A protected sheet's locked formula follows a row edit of the sheet it reads.
      {"insert row 1 of the sheet a locked formula reads", "insertRows:", structureSelection("A1"), 1, "",
       {{"B16", "=Open!A3+1"}}},
      // The records are unlocked; their locked formulas read their own rows and stay as they are.
      {"sort the records", "sortAscending:", structureSelection("A2", "A4"), 0, "",
       {{"A2", "Apple"}, {"B2", "1"}, {"C2", "=B2*2"}, {"A4", "Pear"}, {"B4", "3"}}},
      {"delete row 6 holding a locked constant", "deleteRows:", structureSelection("A6"), 0, lockedByProtection("A6"),
       {}},
      {"delete row 10 read by a locked formula", "deleteRows:", structureSelection("A10"), 0,
       lockedByProtection("B12"), {}},
      {"delete column A holding locked headings", "deleteColumns:", structureSelection("A1"), 0,
       lockedByProtection("A1"), {}},
  };
  const Workbook source = mendedOpened(kAllowancesFixture);
  ASSERT_EQ(source.sheets.size(), 2U);
  expectAllowancesKept(source.sheets[0], "the fixture");
  std::vector<fs::path> savedFiles;
  std::vector<Workbook> readBack;
  std::vector<const char*> savedNames;
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    const fs::path saved = folder.path() / (std::string(edit.name) + ".xlsx");
    EXPECT_EQ(protectedSheetCommand(kAllowancesFixture, edit.command, edit.area, saved, edit.sheet), edit.refusal);
    if (!edit.refusal.empty()) {
      EXPECT_FALSE(fs::exists(saved));
      continue;
    }
    const Workbook back = mendedOpened(saved);
    ASSERT_EQ(back.sheets.size(), 2U);
    expectAllowancesKept(back.sheets[0], "read back");
    const std::map<std::string, std::string> inputs = protectedSheetInputs(back.sheets[0]);
    for (const auto& [cell, input] : edit.moved) {
      const auto found = inputs.find(cell);
      EXPECT_TRUE(found != inputs.end() && found->second == input) << cell << " should hold " << input;
    }
    savedFiles.push_back(saved);
    readBack.push_back(back);
    savedNames.push_back(edit.name);
  }
  // LibreOffice opens every saved file (in one start) with the edit made and the protection kept.
  const std::vector<std::optional<Workbook>> theirs = savetest::libreOfficeWorkbooks(savedFiles);
  for (std::size_t i = 0; i < theirs.size(); ++i) {
    SCOPED_TRACE(savedNames[i]);
    if (!theirs[i]) continue;
    ASSERT_EQ(theirs[i]->sheets.size(), 2U);
    expectAllowancesKept(theirs[i]->sheets[0], "LibreOffice");
    EXPECT_EQ(mendedFormulas(theirs[i]->sheets[0]), mendedFormulas(readBack[i].sheets[0]));
    EXPECT_EQ(mendedValues(*theirs[i]), mendedValues(readBack[i]));
  }
}

// Real files: a sheet protected without allowances refuses row edits and keeps its locked cell;
// its unlocked cell takes typing; a sheet whose element does not protect takes everything.
TEST(ProtectedSheetStructure, CorpusSheetsFollowTheirOwnProtection) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const fs::path corpus(TARNELL_CORPUS_DIR);
  savetest::ScratchFolder folder;
  const struct {
    const char* file;
    const char* command;
    Selection area;
    std::string refusal;
  } edits[] = {
      {"workbookProtection_worksheet_protected.xlsx", "insertRows:", structureSelection("A1"), structure_messages::kProtected},
      {"workbookProtection_worksheet_protected.xlsx", "deleteColumns:", structureSelection("B1"),
       structure_messages::kProtected},
      {"workbookProtection_worksheet_protected.xlsx", "clearCells:", structureSelection("A1"),
       lockedByProtection("A1")},
      {"workbookProtection_worksheet_protected.xlsx", "clearCells:", structureSelection("B1"), ""},
      {"sheetProtection_not_protected.xlsx", "insertRows:", structureSelection("A1"), ""},
      {"sheetProtection_not_protected.xlsx", "clearCells:", structureSelection("A1"), ""},
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(std::string(edit.file) + " " + edit.command);
    const fs::path saved = folder.path() / "saved.xlsx";
    fs::remove(saved);
    EXPECT_EQ(protectedSheetCommand(corpus / edit.file, edit.command, edit.area, saved), edit.refusal);
    EXPECT_EQ(fs::exists(saved), edit.refusal.empty());
  }
}

}  // namespace
}  // namespace tarnell
