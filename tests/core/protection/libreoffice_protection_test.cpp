// A workbook LibreOffice made itself, through a Basic macro run without a window: rows 2-5 of
// its first sheet grouped and collapsed, columns B:C grouped, that sheet protected with "test",
// the second with a password beyond ASCII, the structure locked, saved as a package. It is
// opened as a document opens a file, its groups are read, both passwords unlock through the
// Unprotect command, and a save after unlocking keeps what was not unlocked.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "commands/CommandRegistry.h"
#include "document/CommandCommit.h"
#include "document/TarnellDocument.h"
#include "document/WorkbookReading.h"
#include "model/OutlineState.h"
#include "outline/OutlineChange.h"
#include "package-writer/SavePipeline.h"
#include "platform/Alerts.h"
#include "platform/TaskQueues.h"
#include "protection/EditingProtection.h"
#include "protection/ProtectionChange.h"

#include "../package-writer/save_fixture.h"
#include "heavy_test.h"

namespace tarnell {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLibreOfficeOtherPassword = "p\u00E4ssw\u00F6rd";

// The macro's statements; `target` is where it stores the package.
std::string libreOfficeProtectionMacro(const fs::path& target) {
  return R"(
  Dim hidden(0) As New com.sun.star.beans.PropertyValue
  hidden(0).Name = "Hidden"
  hidden(0).Value = True
  Dim doc As Object
  doc = StarDesktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, hidden())
  doc.Sheets.insertNewByName("Other", 1)
  Dim first As Object
  first = doc.Sheets.getByIndex(0)
  first.getCellByPosition(0, 0).setString("Head")
  Dim r As Integer
  For r = 1 To 4
    first.getCellByPosition(0, r).setValue(r)
  Next r
  first.getCellByPosition(0, 5).setString("Tail")
  Dim rows As New com.sun.star.table.CellRangeAddress
  rows.Sheet = 0
  rows.StartRow = 1
  rows.EndRow = 4
  first.group(rows, com.sun.star.table.TableOrientation.ROWS)
  first.hideDetail(rows)
  Dim cols As New com.sun.star.table.CellRangeAddress
  cols.Sheet = 0
  cols.StartColumn = 1
  cols.EndColumn = 2
  first.group(cols, com.sun.star.table.TableOrientation.COLUMNS)
  first.protect("test")
  Dim other As Object
  other = doc.Sheets.getByIndex(1)
  other.getCellByPosition(0, 0).setString("Other")
  other.protect("p" &amp; Chr(228) &amp; "ssw" &amp; Chr(246) &amp; "rd")
  doc.protect("book")
)" + savetest::libreOfficeStoreStatements(target);
}

class LibreOfficeProtection : public ::testing::Test {
 protected:
  void SetUp() override {
    loop = std::make_shared<MainThreadLoop>();
    setMainThreadPoster(loop);
    previous_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
  }
  void TearDown() override {
    setAlertPresenter(previous_);
    loop->runUntil([] { return false; }, std::chrono::milliseconds(50));
    setMainThreadPoster(nullptr);
  }

  // The file opened as a document opens it.
  std::shared_ptr<TarnellDocument> open(const fs::path& file) {
    Outcome<PackageFileRead> read = readPackageFileCoordinated(file, "The file is missing.");
    if (!read) {
      ADD_FAILURE() << file << ": " << read.error().message;
      return nullptr;
    }
    auto opened = std::make_shared<TarnellDocument>();
    opened->replaceBook(read->book);
    opened->setSavedSnapshot(read->book);
    return opened;
  }

  // Protect / Unprotect as the window runs it: tag 0 the sheet `sheet`, tag 1 the workbook.
  CommandCommitResult unprotect(TarnellDocument& document, std::size_t sheet, int tag, const std::string& password) {
    CommandContext made;
    made.book = std::make_shared<const Workbook>(document.book());
    made.sheetID = document.book().sheets.at(sheet).id;
    made.selection = Selection{{0, 0}, {0, 0}};
    made.areas = {made.selection};
    made.args = {{"button", "Apply"}, {"Password", password}};
    made.tag = tag;
    return commitCommandEffect(document, made.sheetID, CommandRegistry::shared().run("changeEditingProtection:", made));
  }

  std::shared_ptr<MainThreadLoop> loop;
  std::vector<std::string> alerts;

 private:
  AlertPresenter previous_;
};

TARNELL_HEAVY_TEST_F(LibreOfficeProtection, GroupsAndPasswordsOfItsWorkbookAreReadAndUnlock) {
  if (!savetest::libreOfficeInstalled()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  savetest::ScratchFolder folder;
  const fs::path made = folder.path() / "made.xlsx";
  ASSERT_TRUE(savetest::runLibreOfficeBasic(libreOfficeProtectionMacro(made), folder.path()));
  ASSERT_TRUE(fs::exists(made)) << "the macro stored no workbook";

  std::shared_ptr<TarnellDocument> document = open(made);
  ASSERT_TRUE(document);
  ASSERT_EQ(document->book().sheets.size(), 2u);
  {
    const Sheet& first = document->book().sheets[0];
    for (std::int64_t row = 1; row <= 4; ++row) EXPECT_EQ(outlineStateAt(first.rowOutlines, row).level, 1) << row;
    EXPECT_EQ(outlineStateAt(first.rowOutlines, 0).level, 0);
    EXPECT_EQ(outlineStateAt(first.rowOutlines, 5).level, 0);
    ASSERT_TRUE(first.hiddenRows);
    EXPECT_EQ(*first.hiddenRows, (std::vector<std::int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(outlineStateAt(first.columnOutlines, 0).level, 0);
    EXPECT_EQ(outlineStateAt(first.columnOutlines, 1).level, 1);
    EXPECT_EQ(outlineStateAt(first.columnOutlines, 2).level, 1);
    EXPECT_EQ(outlineStateAt(first.columnOutlines, 3).level, 0);
  }
  EXPECT_TRUE(targetIsProtected(document->book(), false, document->book().sheets[0].id));
  EXPECT_TRUE(targetIsProtected(document->book(), false, document->book().sheets[1].id));

  // The protection holds: typing over A1, locked as every cell is by default, is refused.
  Workbook typed = document->book();
  Cell cell;
  cell.input = "x";
  typed.sheets[0].setCell(0, 0, cell);
  EXPECT_FALSE(document->commitWorkbookEdit(typed, "Typing"));
  ASSERT_FALSE(alerts.empty());
  EXPECT_NE(alerts.back().find("Cell A1 is locked"), std::string::npos) << alerts.back();

  const struct {
    std::size_t sheet;
    const char* wrong;
    const char* right;
  } sheets[] = {{0, "Test", "test"}, {1, "passwort", kLibreOfficeOtherPassword}, {1, "test", kLibreOfficeOtherPassword}};
  for (const auto& s : sheets) {
    const CommandCommitResult refused = unprotect(*document, s.sheet, 0, s.wrong);
    EXPECT_FALSE(refused.ok) << s.wrong;
    EXPECT_EQ(refused.message, kProtectionPasswordMismatch);
  }
  // "pässwörd" must not unlock the first sheet either.
  EXPECT_FALSE(unprotect(*document, 0, 0, kLibreOfficeOtherPassword).ok);
  const CommandCommitResult first = unprotect(*document, 0, 0, "test");
  ASSERT_TRUE(first.ok) << first.message;
  EXPECT_FALSE(targetIsProtected(document->book(), false, document->book().sheets[0].id));
  EXPECT_TRUE(targetIsProtected(document->book(), false, document->book().sheets[1].id));

  // LibreOffice 7.4 writes the locked structure as a `workbookProtection` without
  // `lockStructure` (nor its password), so the lock never reaches the package: whatever the
  // file holds is what we read, and where a later version writes the lock, "book" opens it.
  const savetest::Parts parts = savetest::readPackage(made);
  const std::string& workbookPart = parts.at("xl/workbook.xml");
  const bool lockWritten = workbookPart.find("lockStructure=\"true\"") != std::string::npos ||
                           workbookPart.find("lockStructure=\"1\"") != std::string::npos;
  EXPECT_EQ(targetIsProtected(document->book(), true, ""), lockWritten);
  if (lockWritten) {
    EXPECT_FALSE(unprotect(*document, 0, 1, "Book").ok);
    const CommandCommitResult structure = unprotect(*document, 0, 1, "book");
    EXPECT_TRUE(structure.ok) << structure.message;
    EXPECT_FALSE(targetIsProtected(document->book(), true, ""));
  }

  // Saved after the first sheet was unlocked: the groups, the collapsed rows and the second
  // sheet's protection with its password come back; the first sheet stays open.
  const fs::path saved = folder.path() / "saved.xlsx";
  const Outcome<void> written = saveWorkbook(document->book(), saved);
  ASSERT_TRUE(written.ok()) << written.error().message;
  std::shared_ptr<TarnellDocument> reopened = open(saved);
  ASSERT_TRUE(reopened);
  ASSERT_EQ(reopened->book().sheets.size(), 2u);
  const Sheet& back = reopened->book().sheets[0];
  EXPECT_FALSE(targetIsProtected(reopened->book(), false, back.id));
  for (std::int64_t row = 1; row <= 4; ++row) EXPECT_EQ(outlineStateAt(back.rowOutlines, row).level, 1) << row;
  ASSERT_TRUE(back.hiddenRows);
  EXPECT_EQ(*back.hiddenRows, (std::vector<std::int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(outlineStateAt(back.columnOutlines, 2).level, 1);
  EXPECT_TRUE(targetIsProtected(reopened->book(), false, reopened->book().sheets[1].id));
  EXPECT_FALSE(unprotect(*reopened, 1, 0, "test").ok);
  const CommandCommitResult other = unprotect(*reopened, 1, 0, kLibreOfficeOtherPassword);
  EXPECT_TRUE(other.ok) << other.message;
}

}  // namespace
}  // namespace tarnell
