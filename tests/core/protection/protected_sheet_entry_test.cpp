// Every way new content reaches a cell of a protected sheet, on a real file: a locked cell
// refuses it with the protection sentence naming the cell and keeps what it held; an unlocked
// cell takes it. Each path runs as the window runs it (the typed commit, or the registered
// command through the document's commit).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/CommandRegistry.h"
#include "document/CommandCommit.h"
#include "document/HeadlessCommand.h"
#include "document/TarnellDocument.h"
#include "editing/CellCommit.h"
#include "model/Address.h"
#include "model/Queries.h"
#include "package-reader/ExcelImport.h"
#include "platform/Alerts.h"
#include "platform/Pasteboard.h"

namespace tarnell {
namespace {

const std::filesystem::path kEntryFixture = std::filesystem::path(TARNELL_FIXTURES_DIR) / "protected-allowances.xlsx";

class ProtectedSheetEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
  }
  void TearDown() override {
    setAlertPresenter(previous_);
    setGeneralPasteboard(nullptr);
  }

  // The fixture opened afresh, as a document opens it, with an empty pasteboard.
  void open() {
    setGeneralPasteboard(nullptr);
    ImportOutcome opened = importExcelWorkbook(kEntryFixture.string());
    ASSERT_TRUE(opened) << opened.error().error.message;
    document = std::make_shared<TarnellDocument>();
    document->replaceBook(*opened);
    document->setSavedSnapshot(*opened);
    ASSERT_EQ(document->book().sheets.front().name, "Guarded");
    sheetID = document->book().sheets.front().id;
  }

  // The registered command on `area`, committed as the window commits it: its sentence when
  // refused, else "".
  std::string command(const std::string& id, const Selection& area, const nlohmann::json& args = nlohmann::json::object()) {
    const CommandContext context = headlessCommandContext(*document, sheetID, {area}, args, false);
    const CommandCommitResult result = commitCommandEffect(*document, sheetID, CommandRegistry::shared().run(id, context));
    return result.ok ? std::string() : result.message;
  }

  // Typed into the cell and committed as the in-cell editor commits it.
  std::string typed(const Address& at, const std::string& text) {
    std::variant<CellCommitPlan, Refusal> plan = planCellCommit(document->book(), nullptr, sheetID, at, text);
    if (const Refusal* refused = std::get_if<Refusal>(&plan)) return refused->message;
    const CellCommitPlan& accepted = std::get<CellCommitPlan>(plan);
    if (accepted.unchanged) return std::string();
    return document->applyCellChanges(sheetID, {{at, accepted.cell}}, "Edit Cell") ? std::string() : alerts.back();
  }

  std::string inputAt(const char* reference) const {
    const Address at = *parseAddress(reference);
    return document->book().sheets.front().cellAt(at.row, at.col).input;
  }

  // New content for `cell` along one path: `given` is the typed or pasted text, or the text
  // Replace All looks for (and replaces by "Memo"). Fill takes the cell above; Text to Columns
  // splits the cell on the left at its space; Delete Rows deletes the cell's row; the editor
  // opening on the cell is refused before anything is typed.
  std::string enter(const std::string& path, const char* cell, const std::string& given) {
    const Address at = *parseAddress(cell);
    const Selection here{at, at};
    if (path == "typing") return typed(at, given);
    if (path == "opening the editor")
      return cellEditOpeningRefusal(document->book().sheets.front(), at, nullptr).value_or(std::string());
    if (path == "delete row") return command("deleteRows:", here, {{"button", "Delete Rows"}});
    if (path == "clear") return command("clearCells:", here);
    if (path == "paste") {
      generalPasteboard().write({{kPlainTextMimeType, given}});
      return command("pasteCells:", here);
    }
    if (path == "fill") return command("fillDown:", Selection{Address{at.row - 1, at.col}, at});
    if (path == "replace")
      return command("showFind:", here,
                     {{"button", "Replace All"}, {"Find", given}, {"Replace with", "Memo"},
                      {"Look in", "Formulas and values"}, {"Search scope", "Current sheet"}});
    if (path == "text to columns") {
      const Address left{at.row, at.col - 1};
      return command("textToColumns:", Selection{left, left}, {{"button", "Apply"}, {"Delimiter (or \\t)", " "}});
    }
    ADD_FAILURE() << "no path " << path;
    return std::string();
  }

  std::shared_ptr<TarnellDocument> document;
  std::string sheetID;
  std::vector<std::string> alerts;

 private:
  AlertPresenter previous_;
};

// Each path writes into one cell: A6, A8 and B18 are locked, B4, B8, B14, A14 and B20
// unlocked; `after` is the unlocked cell's input when the path has taken. A locked cell is
// refused with one sentence whichever way its content would change.
TEST_F(ProtectedSheetEntry, ALockedCellRefusesEveryWayInWithTheProtectionSentence) {
  const struct {
    const char* path;
    const char* cell;
    const char* given;
    const char* after;
  } cases[] = {
      {"typing", "A8", "boom", ""},       {"typing", "B8", "8", "8"},
      {"clear", "A8", "", ""},            {"clear", "B8", "", ""},
      {"paste", "A8", "pasted", ""},      {"paste", "B14", "pasted", "pasted"},
      {"fill", "A6", "", ""},             {"fill", "B4", "", "1"},
      {"replace", "A8", "Note", ""},      {"replace", "A14", "Scratch", "Memo"},
      {"text to columns", "B18", "", ""}, {"text to columns", "B20", "", "down"},
      {"opening the editor", "A8", "", ""}, {"opening the editor", "B8", "", "7"},
      {"delete row", "A8", "", ""},       {"delete row", "A14", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " into " + c.cell);
    open();
    if (HasFatalFailure()) return;
    const Address at = *parseAddress(c.cell);
    const bool locked = document->book().sheets.front().cellAt(at.row, at.col).style().locked.value_or(true);
    const std::string before = inputAt(c.cell);
    const std::size_t steps = document->undoManager().undoCount();
    const std::string refusal = enter(c.path, c.cell, c.given);
    if (locked) {
      EXPECT_EQ(refusal, lockedCellMessage(at.row, at.col));
      EXPECT_EQ(inputAt(c.cell), before);
      EXPECT_EQ(document->undoManager().undoCount(), steps);
    } else {
      EXPECT_EQ(refusal, "");
      EXPECT_EQ(inputAt(c.cell), c.after);
    }
  }
}

}  // namespace
}  // namespace tarnell
