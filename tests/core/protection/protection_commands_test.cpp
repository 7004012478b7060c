// Lock / Unlock Selected Cells and Protect / Unprotect through the registry, committed by the
// document: the only edit allowed to change protection, one undo step each.
#include <gtest/gtest.h>

#include "commands/CommandRegistry.h"
#include "document/CommandCommit.h"
#include "document/TarnellDocument.h"
#include "platform/Alerts.h"
#include "protection/EditingProtection.h"

namespace tarnell {

// Declared by hand in namespace tarnell, because the same line inside the unnamed namespace below
// would declare a different function and the calls would not link. The bool picks the workbook's
// title over the worksheet's.
std::string editingProtectionDialogTitle(const Workbook& book, const std::string& sheetID, bool workbook);

namespace {

// Each test starts from a fresh document with 5 in A1, and every alert text is collected in
// `alerts` instead of being presented.
class ProtectionCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The presenter captures `this`, so TearDown must put the previous one back before the fixture
    // is destroyed.
    previous_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
    Workbook book = newWorkbook();
    Cell cell;
    cell.input = "5";
    book.sheets[0].setCell(0, 0, cell);
    document = std::make_shared<TarnellDocument>();
    document->replaceBook(book);
    document->setSavedSnapshot(book);
  }
  void TearDown() override { setAlertPresenter(previous_); }

  // Runs a command on a copy of the document's current workbook and commits its effect, so a
  // second call sees what the first one changed. For changeEditingProtection:, tag 0 means the
  // worksheet and 1 the workbook.
  CommandCommitResult run(const char* id, int tag, nlohmann::json args = nlohmann::json::object(),
                          Selection selection = Selection{{0, 0}, {1, 1}}) {
    CommandContext made;
    made.book = std::make_shared<const Workbook>(document->book());
    made.sheetID = document->book().sheets[0].id;
    made.selection = selection;
    made.areas = {selection};
    made.args = std::move(args);
    made.tag = tag;
    return commitCommandEffect(*document, made.sheetID, CommandRegistry::shared().run(id, made));
  }
  const Sheet& sheet() const { return document->book().sheets[0]; }

  std::shared_ptr<TarnellDocument> document;
  std::vector<std::string> alerts;

 private:
  AlertPresenter previous_;
};

TEST_F(ProtectionCommands, UnlockThenProtectWithPermissionsThenUnprotect) {
  CommandCommitResult result = run("lockSelectedCells:", 0);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.undoName, "Cell Protection");
  // SetUp stores nothing in B2, so the unlocked flag has to reach a cell without contents too.
  EXPECT_EQ(sheet().cellAt(1, 1).style().locked, false);

  const std::string sheetID = sheet().id;
  EXPECT_EQ(editingProtectionDialogTitle(document->book(), sheetID, false), "Protect Worksheet");
  result = run("changeEditingProtection:", 0,
               {{"button", "Apply"}, {"Password", "secret"}, {"Allow cell formatting", true},
                {"Allow row / column formatting and grouping", false}});
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.undoName, "Protect Worksheet");
  ASSERT_TRUE(sheet().protection);
  // This refers into the document's workbook, so read it only before the next commit.
  const ProtectionAttributes& attributes = sheet().protection->attributes;
  EXPECT_EQ(attributes.at("sheet"), "1");
  // The attributes state what is refused, the reverse of the dialog's wording: an allowed
  // permission is written as "0", one left off as "1".
  EXPECT_EQ(attributes.at("formatCells"), "0");
  EXPECT_EQ(attributes.at("formatRows"), "1");
  EXPECT_EQ(attributes.at("password"), legacyPasswordVerifier("secret"));
  EXPECT_EQ(editingProtectionDialogTitle(document->book(), sheetID, false), "Unprotect Worksheet");

  // Locked A1 is refused by the gate; unlocked B2 may change.
  EXPECT_FALSE(run("lockSelectedCells:", 1).ok);
  // The same command now unprotects, because the sheet is protected. The password is checked
  // first, and a mismatch leaves the protection in place for the next call.
  result = run("changeEditingProtection:", 0, {{"button", "Apply"}, {"Password", "wrong"}});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "The editing password does not match.");
  result = run("changeEditingProtection:", 0, {{"button", "Apply"}, {"Password", "secret"}});
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.undoName, "Unprotect Worksheet");
  EXPECT_FALSE(sheet().protection);
  // A single undo brings the protection back, so unprotecting took exactly one step.
  ASSERT_TRUE(document->undo());
  EXPECT_TRUE(sheet().protection);
}

TEST_F(ProtectionCommands, WorkbookStructureAndRefusals) {
  EXPECT_EQ(run("changeEditingProtection:", 1, {{"button", "Cancel"}}).changed, false);
  // This password has 16 characters, one more than the limit.
  CommandCommitResult result =
      run("changeEditingProtection:", 1, {{"button", "Apply"}, {"Password", "sixteen-chars-xx"}});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "Use up to 15 characters for a new legacy editing password.");
  result = run("changeEditingProtection:", 1, {{"button", "Apply"}, {"Password", ""}});
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.undoName, "Protect Workbook");
  ASSERT_TRUE(document->book().protection);
  EXPECT_EQ(document->book().protection->attributes.at("lockStructure"), "1");
  // With an empty password the key is left out altogether, not stored with an empty value.
  EXPECT_FALSE(document->book().protection->attributes.contains("workbookPassword"));
  // An empty password protects without one: any password unprotects.
  result = run("changeEditingProtection:", 1, {{"button", "Apply"}, {"Password", "anything"}});
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.undoName, "Unprotect Workbook");
  EXPECT_FALSE(document->book().protection);
}

}  // namespace
}  // namespace tarnell
