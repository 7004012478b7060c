// Every way new content reaches a cell of a protected sheet, on a real file: a locked cell
// refuses it with the protection sentence naming the cell and keeps what it held; an unlocked
// cell takes it. Each path runs as the window runs it (the typed commit, or the registered
// command through the document's commit).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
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

  // The table's entries call these.
 public:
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

  std::shared_ptr<TarnellDocument> document;
  std::string sheetID;
  std::vector<std::string> alerts;

 private:
  AlertPresenter previous_;
};

Selection entrySelection(const char* first, const char* last = nullptr) {
  return Selection{*parseAddress(first), *parseAddress(last ? last : first)};
}

// Each path writes into one cell: A8, A6 and B18 are locked, the others unlocked. `cell` is the
// cell the path writes; `after` its input when the path takes.
TEST_F(ProtectedSheetEntry, ALockedCellRefusesEveryWayInWithTheProtectionSentence) {
  using Entry = std::function<std::string(ProtectedSheetEntry&)>;
  const struct {
    const char* path;
    const char* cell;
    Entry enter;
    const char* after;  // the unlocked cell's new input; unused for a locked one
  } cases[] = {
      {"typing", "A8", [](ProtectedSheetEntry& t) { return t.typed(*parseAddress("A8"), "boom"); }, ""},
      {"typing", "B8", [](ProtectedSheetEntry& t) { return t.typed(*parseAddress("B8"), "8"); }, "8"},
      {"clear", "A8", [](ProtectedSheetEntry& t) { return t.command("clearCells:", entrySelection("A8")); }, ""},
      {"clear", "B8", [](ProtectedSheetEntry& t) { return t.command("clearCells:", entrySelection("B8")); }, ""},
      {"paste", "A8",
       [](ProtectedSheetEntry& t) {
         generalPasteboard().write({{kPlainTextMimeType, "pasted"}});
         return t.command("pasteCells:", entrySelection("A8"));
       },
       ""},
      {"paste", "B14",
       [](ProtectedSheetEntry& t) {
         generalPasteboard().write({{kPlainTextMimeType, "pasted"}});
         return t.command("pasteCells:", entrySelection("B14"));
       },
       "pasted"},
      // A6 takes the blank A5 above it.
      {"fill", "A6", [](ProtectedSheetEntry& t) { return t.command("fillDown:", entrySelection("A5", "A6")); }, ""},
      {"fill", "B4", [](ProtectedSheetEntry& t) { return t.command("fillDown:", entrySelection("B3", "B4")); }, "1"},
      {"replace", "A8",
       [](ProtectedSheetEntry& t) {
         return t.command("showFind:", entrySelection("A1"),
                          {{"button", "Replace All"}, {"Find", "Note"}, {"Replace with", "Memo"},
                           {"Look in", "Formulas and values"}, {"Search scope", "Current sheet"}});
       },
       ""},
      {"replace", "A14",
       [](ProtectedSheetEntry& t) {
         return t.command("showFind:", entrySelection("A1"),
                          {{"button", "Replace All"}, {"Find", "Scratch"}, {"Replace with", "Scrap"},
                           {"Look in", "Formulas and values"}, {"Search scope", "Current sheet"}});
       },
       "Scrap"},
      // The second word goes to the cell on the right.
      {"text to columns", "B18",
       [](ProtectedSheetEntry& t) {
         return t.command("textToColumns:", entrySelection("A18"), {{"button", "Apply"}, {"Delimiter (or \\t)", " "}});
       },
       ""},
      {"text to columns", "B20",
       [](ProtectedSheetEntry& t) {
         return t.command("textToColumns:", entrySelection("A20"), {{"button", "Apply"}, {"Delimiter (or \\t)", " "}});
       },
       "down"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " into " + c.cell);
    open();
    if (HasFatalFailure()) return;
    const Address at = *parseAddress(c.cell);
    const bool locked = document->book().sheets.front().cellAt(at.row, at.col).style().locked.value_or(true);
    const std::string before = inputAt(c.cell);
    const std::size_t steps = document->undoManager().undoCount();
    const std::string refusal = c.enter(*this);
    if (locked) {
      EXPECT_EQ(refusal, std::string("Cell ") + c.cell + " is locked by worksheet editing protection.");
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
