// A cell holds 32,767 characters, counted as the file format counts them, in UTF-16 units. Every
// path that puts text into a cell (typing, paste from another program or another workbook,
// Fill Series, Replace, Text to Columns, the delimited import, workbook-probe save --set) takes
// a text of exactly that length and refuses one unit more with one sentence, leaving the
// workbook as it was. A longer text that a file brought stays, and may move and be copied
// within the workbook.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../package-reader/package_builder.h"
#include "commands/CommandRegistry.h"
#include "data-tools/ClipboardPayload.h"
#include "delimited/DelimitedImport.h"
#include "document/CommandCommit.h"
#include "document/HeadlessCommand.h"
#include "document/TarnellDocument.h"
#include "editing/CellCommit.h"
#include "editing/FindReplace.h"
#include "model/CellTextLimit.h"
#include "model/Workbook.h"
#include "package-reader/ExcelImport.h"
#include "platform/Alerts.h"
#include "platform/Pasteboard.h"
#include "probe_runner.h"

namespace tarnell {
namespace {

// The text a path is to leave in A1 and whether it fits. Every text ends in "10", so that Fill
// Series can make it from a seed ending in "9" and Replace from one ending in "#".
struct LimitText {
  const char* name;
  std::string text;
  bool fits;
};

std::string repeated(const char* piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

std::vector<LimitText> limitTexts() {
  const std::size_t n = kMaxCellTextUnits;
  return {
      {"32,767 one-byte characters", repeated("x", n - 2) + "10", true},
      {"32,768 one-byte characters", repeated("x", n - 1) + "10", false},
      {"32,767 characters of two bytes", repeated("\u00E9", n - 2) + "10", true},
      {"32,768 characters of two bytes", repeated("\u00E9", n - 1) + "10", false},
      // A character outside the Basic Multilingual Plane is two units, of four bytes.
      {"32,767 units with characters of two", repeated("\U0001F600", (n - 3) / 2) + "a10", true},
      {"32,768 units with characters of two", repeated("\U0001F600", (n - 1) / 2) + "10", false},
  };
}

// The text without its last two characters ("10").
std::string limitTextStem(const std::string& text) { return text.substr(0, text.size() - 2); }

std::string limitTextInput(const Cell& cell) {
  return cell.input.starts_with("'") ? cell.input.substr(1) : cell.input;
}

class CellTextLimitPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
  }
  void TearDown() override {
    setAlertPresenter(previous_);
    generalPasteboard().clear();
  }

 public:
  static std::shared_ptr<TarnellDocument> openDocument(const std::vector<std::pair<Address, std::string>>& cells) {
    Workbook book = newWorkbook();
    for (const auto& [at, input] : cells) {
      Cell cell;
      cell.input = input;
      book.sheets[0].setCell(at.row, at.col, cell);
    }
    auto document = std::make_shared<TarnellDocument>();
    document->replaceBook(book);
    document->setSavedSnapshot(book);
    return document;
  }

  // Runs a registered command on the first sheet with `area` selected and commits it as the
  // window does.
  static CommandCommitResult run(TarnellDocument& document, const std::string& id, const Selection& area,
                                 const nlohmann::json& args = nlohmann::json::object()) {
    const std::string sheetID = document.book().sheets[0].id;
    const CommandContext context = headlessCommandContext(document, sheetID, {area}, args, false);
    return commitCommandEffect(document, sheetID,
                               settleCommandJob(CommandRegistry::shared().run(id, context), *context.book, sheetID));
  }

  std::vector<std::string> alerts;

 protected:
  AlertPresenter previous_;
};

constexpr Selection kA1{Address{0, 0}, Address{0, 0}};

// What a path did with a text: the sentence that refused it, or the input it left in A1 of the
// document (a literal's apostrophe left out).
struct PathOutcome {
  std::optional<std::string> refusal;
  std::string stored;
  bool untouched = true;  // a refusal left the workbook as it was
};

struct DocumentPath {
  const char* name;
  std::string sentence;  // of a refusal
  std::function<PathOutcome(const std::string& text)> put;
};

PathOutcome commitOutcome(TarnellDocument& document, const Workbook& before, const CommandCommitResult& result) {
  PathOutcome outcome;
  if (!result.ok) outcome.refusal = result.message;
  outcome.stored = limitTextInput(document.book().sheets[0].cellAt(0, 0));
  outcome.untouched = result.ok || (document.book() == before && !document.isEdited());
  return outcome;
}

// The Find panel's button over A1, which ends in "#": the active cell is the match Replace takes.
DocumentPath limitReplacePath(const char* button) {
  return {button, find_messages::kCellLimit, [button](const std::string& text) {
            auto document = CellTextLimitPaths::openDocument({{{0, 0}, limitTextStem(text) + "#"}});
            const Workbook before = document->book();
            return commitOutcome(*document, before,
                                 CellTextLimitPaths::run(*document, "showFind:", kA1,
                                                         {{"Find", "#"}, {"Replace with", "10"}, {"button", button}}));
          }};
}

std::vector<DocumentPath> documentPaths() {
  return {
      {"typing", kCellTextLimitMessage,
       [](const std::string& text) {
         // As the window's commit: the entry's plan, then the document's cell changes.
         auto document = CellTextLimitPaths::openDocument({});
         const Workbook before = document->book();
         const std::string id = before.sheets[0].id;
         std::variant<CellCommitPlan, Refusal> planned = planCellCommit(before, nullptr, id, {0, 0}, text);
         PathOutcome outcome;
         if (const Refusal* refusal = std::get_if<Refusal>(&planned)) {
           outcome.refusal = refusal->message;
         } else {
           CellCommitPlan& plan = std::get<CellCommitPlan>(planned);
           EXPECT_TRUE(document->applyCellChanges(id, {{plan.address, std::move(plan.cell)}}, "Edit Cell"));
         }
         outcome.stored = limitTextInput(document->book().sheets[0].cellAt(0, 0));
         outcome.untouched = document->book() == before;
         return outcome;
       }},
      {"paste of another program's text", kCellTextLimitSentence,
       [](const std::string& text) {
         auto document = CellTextLimitPaths::openDocument({});
         const Workbook before = document->book();
         generalPasteboard().write({{kPlainTextMimeType, text}});
         return commitOutcome(*document, before, CellTextLimitPaths::run(*document, "pasteCells:", kA1));
       }},
      {"paste of cells copied from another workbook", kCellTextLimitSentence,
       [](const std::string& text) {
         auto source = CellTextLimitPaths::openDocument({{{0, 0}, text}});
         EXPECT_TRUE(CellTextLimitPaths::run(*source, "copyCells:", kA1).ok);
         auto document = CellTextLimitPaths::openDocument({});
         const Workbook before = document->book();
         return commitOutcome(*document, before, CellTextLimitPaths::run(*document, "pasteCells:", kA1));
       }},
      {"Fill Series of numbered text", kCellTextLimitSentence,
       [](const std::string& text) {
         // Down from A2, whose seed ends in 9: A1 holds what A3 becomes, so that each path reads A1.
         auto document = CellTextLimitPaths::openDocument({{{1, 0}, "'" + limitTextStem(text) + "9"}});
         const Workbook before = document->book();
         const CommandCommitResult result =
             CellTextLimitPaths::run(*document, "showFillSeries:", Selection{Address{1, 0}, Address{2, 0}},
                                     {{"button", "Apply"}, {"Direction", "Down"}, {"Series", "Linear / numbered text"}});
         PathOutcome outcome = commitOutcome(*document, before, result);
         outcome.stored = limitTextInput(document->book().sheets[0].cellAt(2, 0));
         return outcome;
       }},
      limitReplacePath("Replace All"),
      limitReplacePath("Replace"),
      {"Text to Columns", kCellTextLimitSentence,
       [](const std::string& text) {
         // The cell holds the text and one more field, as a file may: longer than a cell holds.
         auto document = CellTextLimitPaths::openDocument({{{0, 0}, text + ",b"}});
         const Workbook before = document->book();
         return commitOutcome(*document, before,
                              CellTextLimitPaths::run(*document, "textToColumns:", kA1,
                                                      {{"button", "Apply"}, {"Delimiter (or \\t)", ","}, {"Result columns", "Text"}}));
       }},
  };
}

TEST_F(CellTextLimitPaths, EveryPathTakesTheLimitAndRefusesOneUnitMore) {
  for (const DocumentPath& path : documentPaths()) {
    for (const LimitText& limit : limitTexts()) {
      SCOPED_TRACE(std::string(path.name) + ", " + limit.name);
      alerts.clear();
      const PathOutcome outcome = path.put(limit.text);
      // Texts are compared whole and reported by length.
      if (limit.fits) {
        EXPECT_EQ(outcome.refusal, std::nullopt);
        EXPECT_TRUE(outcome.stored == limit.text) << outcome.stored.size() << " bytes stored";
      } else {
        EXPECT_EQ(outcome.refusal, path.sentence);
        EXPECT_TRUE(outcome.untouched);
        EXPECT_TRUE(outcome.stored != limit.text);
      }
    }
  }
}

TEST_F(CellTextLimitPaths, TheDelimitedImportTakesTheLimitAndRefusesOneUnitMore) {
  for (const LimitText& limit : limitTexts()) {
    SCOPED_TRACE(limit.name);
    const Outcome<Workbook> book =
        buildImportedWorkbook("Header\n\"" + limit.text + "\"\n", "long", DelimitedImportOptions{});
    if (limit.fits) {
      ASSERT_TRUE(book) << book.error().message;
      EXPECT_TRUE(limitTextInput(book->sheets[0].cellAt(1, 0)) == limit.text);
    } else {
      ASSERT_FALSE(book);
      EXPECT_EQ(book.error().message, kCellTextLimitSentence);
    }
  }
}

using CellTextLimitProbe = ::testing::Test;

// workbook-probe: a typed entry (save --set) and a registered command (run, Replace All) on a
// package whose A1 ends in "#".
TEST_F(CellTextLimitProbe, SaveAndRunTakeTheLimitAndRefuseOneUnitMore) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("tarnell-cell-text-limit-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string in = (folder / "in.xlsx").string();
  const std::string out = (folder / "out.xlsx").string();
  const auto writePackage = [&](const std::string& a1) {
    packagetest::Package package = packagetest::minimalPackage({"Data"});
    package.set("xl/worksheets/sheet1.xml",
                packagetest::sheetDataXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + a1 + "</t></is></c></row>"));
    const SharedBytes bytes = package.bytes();
    std::ofstream(in, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  };
  const struct {
    const char* name;
    std::function<std::vector<std::string>(const std::string& text)> arguments;
    std::string sentence;
  } probes[] = {
      {"save --set", [&](const std::string& text) {
         return std::vector<std::string>{"save", in, out, "--set", "Data!A1=" + text};
       }, kCellTextLimitSentence},
      {"run showFind:", [&](const std::string&) {
         const nlohmann::json args = {{"Find", "#"}, {"Replace with", "10"}, {"button", "Replace All"}};
         return std::vector<std::string>{"run", in, out, "--select", "'Data'!A1", "--command", "showFind:",
                                         "--args", args.dump()};
       }, find_messages::kCellLimit},
  };
  for (const auto& probe : probes) {
    for (const LimitText& limit : limitTexts()) {
      SCOPED_TRACE(std::string(probe.name) + ", " + limit.name);
      writePackage(limitTextStem(limit.text) + "#");
      std::filesystem::remove(out);
      const ProbeRun run = run_probe(probe.arguments(limit.text));
      if (limit.fits) {
        ASSERT_EQ(run.status, 0) << run.err;
        ImportOutcome saved = importExcelWorkbook(out);
        ASSERT_TRUE(saved) << saved.error().error.message;
        EXPECT_TRUE(limitTextInput(saved->sheets[0].cellAt(0, 0)) == limit.text);
      } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, probe.sentence + "\n");
        EXPECT_FALSE(std::filesystem::exists(out));
      }
    }
  }
  std::filesystem::remove_all(folder);
}

// A text longer than a cell holds that the workbook already has (a file brought it) is its
// data: Fill Down copies it, a paste within the workbook copies it, Sort moves it, and a cut
// moves it, each as one undo step; only a new such text is refused.
TEST_F(CellTextLimitPaths, ATextPastTheLimitTheWorkbookHoldsMovesAndIsCopied) {
  const std::string held(kMaxCellTextUnits + 100, 'h');
  // A1 taken to the clipboard by `command` and pasted at `at`.
  const auto pastedAt = [](const char* command, Address at) {
    return [command, at](TarnellDocument& d) {
      EXPECT_TRUE(run(d, command, kA1).ok);
      return run(d, "pasteCells:", Selection{at, at});
    };
  };
  const struct {
    const char* name;
    std::function<CommandCommitResult(TarnellDocument&)> edit;
    Address copy;  // where the text is afterwards
  } edits[] = {
      {"Fill Down", [](TarnellDocument& d) { return run(d, "fillDown:", Selection{Address{0, 0}, Address{2, 0}}); },
       Address{2, 0}},
      {"copy and paste", pastedAt("copyCells:", Address{4, 3}), Address{4, 3}},
      {"Sort Ascending",
       [](TarnellDocument& d) { return run(d, "sortAscending:", Selection{Address{0, 0}, Address{1, 0}}); },
       Address{1, 0}},
      {"cut and paste", pastedAt("cutCells:", Address{6, 1}), Address{6, 1}},
  };
  for (const auto& each : edits) {
    SCOPED_TRACE(each.name);
    alerts.clear();
    auto document = openDocument({{{0, 0}, held}, {{1, 0}, "a"}});
    const CommandCommitResult result = each.edit(*document);
    EXPECT_TRUE(result.ok) << result.message;
    EXPECT_TRUE(result.changed);
    EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts.front());
    EXPECT_TRUE(document->book().sheets[0].cellAt(each.copy.row, each.copy.col).input == held);
    generalPasteboard().clear();
  }
}

}  // namespace
}  // namespace tarnell
