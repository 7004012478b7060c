// Find and Replace: the text comparisons, the search over values and stored input, and the
// replace run by identifier and committed through the document as the window commits it.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "commands/CommandRegistry.h"
#include "document/TarnellDocument.h"
#include "editing/FindReplace.h"
#include "formatting/EntryLocale.h"
#include "model/CellTextLimit.h"
#include "model/Queries.h"
#include "platform/Alerts.h"

namespace tarnell {
namespace {

TEST(FindText, ComparisonsUnderCaseFoldingAndWholeCell) {
  struct Case {
    const char* text;
    const char* needle;
    bool matchCase;
    bool wholeCell;
    bool found;
  };
  const Case cases[] = {
      {"ABC", "abc", false, true, true},      {"ABC", "abc", true, true, false},
      {"abcd", "abc", false, true, false},    {"abcd", "ABC", false, false, true},
      {"abcd", "ABC", true, false, false},    {"STRASSE", "straße", false, true, true},
      {"Straße", "SS", false, false, true},   {"Maße", "s", false, false, false},  // never half a letter
      {"ΣΊΣΥΦΟΣ", "σίσυφος", false, true, true}, {"", "a", false, false, false},
      {"0.5", "0.5", false, true, true},      {"a b", "a  b", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findTextMatches(c.text, c.needle, c.matchCase, c.wholeCell), c.found)
        << c.text << " / " << c.needle << " case " << c.matchCase << " whole " << c.wholeCell;
  }
}

TEST(FindText, ReplacingEveryOccurrence) {
  struct Case {
    const char* text;
    const char* needle;
    const char* replacement;
    bool matchCase;
    const char* expected;
  };
  const Case cases[] = {
      {"aXbxc", "x", "-", false, "a-b-c"},
      {"aXbxc", "x", "-", true, "aXb-c"},
      {"aaa", "aa", "b", true, "ba"},
      {"aaa", "AA", "b", false, "ba"},
      {"Straße", "SS", "ss", false, "Strasse"},
      {"Straße", "s", "z", false, "ztraße"},
      {"=A2*2", "2", "5", false, "=A5*5"},
      {"été", "É", "e", false, "ete"},
      {"abc", "", "x", false, "abc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(replaceTextOccurrences(c.text, c.needle, c.replacement, c.matchCase), c.expected)
        << c.text << " / " << c.needle;
  }
}

// Texts of ASCII alone are compared without folding them into copies; a text with one letter
// beyond ASCII is folded code point by code point. Both give the same matches and the same
// replacements: random ASCII texts against the same texts with "é" after them (which no ASCII
// needle can reach), needles among them the Kelvin sign, which folds to an ASCII "k".
TEST(FindText, AsciiTextsMatchAsFoldedOnes) {
  std::mt19937 random(7);
  const std::string letters = "aAbBkK(R=1";
  const auto make = [&](std::size_t shortest, std::size_t longest) {
    std::string text;
    const std::size_t length = shortest + random() % (longest - shortest + 1);
    for (std::size_t i = 0; i < length; ++i) text += letters[random() % letters.size()];
    return text;
  };
  for (int round = 0; round < 4000; ++round) {
    const std::string text = make(0, 12);
    const std::string needle = round % 10 == 0 ? std::string("\u212A") : make(1, 3);
    const std::string folded = text + "\u00E9";
    SCOPED_TRACE(text + " / " + needle);
    EXPECT_EQ(findTextMatches(text, needle, false, false), findTextMatches(folded, needle, false, false));
    EXPECT_EQ(findTextMatches(text, needle, false, true), findTextMatches(folded, needle + "\u00E9", false, true));
    EXPECT_EQ(replaceTextOccurrences(text, needle, "<x>", false) + "\u00E9",
              replaceTextOccurrences(folded, needle, "<x>", false));
  }
}

Cell findTestCell(const std::string& input) {
  Cell cell;
  cell.input = input;
  return cell;
}

// Data: A1 123, A2 abc2, A3 '0012, A4 =A2*2, A5 =SUM(A1,10), A6 =0.1+0.2, B1 0.5 as a
// percentage, B2 ABC, B3 abcd, C1 =SEQUENCE(3,1,7). Hidden "Other": C3 x2.
Workbook findTestBook() {
  Workbook book = newWorkbook();
  Sheet& data = book.sheets[0];
  data.name = "Data";
  const std::vector<std::pair<const char*, const char*>> cells = {
      {"A1", "123"},   {"A2", "abc2"}, {"A3", "'0012"}, {"A4", "=A2*2"}, {"A5", "=SUM(A1,10)"},
      {"A6", "=0.1+0.2"}, {"B1", "0.5"}, {"B2", "ABC"},  {"B3", "abcd"}, {"C1", "=SEQUENCE(3,1,7)"}};
  for (const auto& [key, input] : cells) {
    const Address at = *parseAddress(key);
    data.setCell(at.row, at.col, findTestCell(input));
  }
  Cell percent = findTestCell("0.5");
  CellStyle style = percent.style();
  style.format = "percent";
  percent.setStyle(style);
  data.setCell(0, 1, percent);
  Sheet other = defaultSheet();
  other.name = "Other";
  other.hidden = true;
  other.setCell(2, 2, findTestCell("x2"));
  book.sheets.push_back(other);
  return book;
}

std::vector<std::string> findTestKeys(const Workbook& book, const std::vector<FindMatch>& matches) {
  std::vector<std::string> keys;
  for (const FindMatch& match : matches) {
    for (const Sheet& sheet : book.sheets)
      if (sheet.id == match.sheetID) keys.push_back(sheet.name + "!" + cellKey(match.address) + (match.computed ? "*" : ""));
  }
  return keys;
}

TEST(FindMatches, ValuesFormulasScopesAndWholeCell) {
  const Workbook book = findTestBook();
  const std::string data = book.sheets[0].id;
  struct Case {
    FindQuery query;
    std::vector<std::string> expected;  // "*": a computed match
  };
  const std::vector<Case> cases = {
      {{"0.3", false, false, false, data}, {"Data!A6*"}},
      {{"0.5", false, false, true, data}, {"Data!B1"}},  // the general text, not 50%
      {{"50%", false, false, false, data}, {}},
      {{"SUM", true, false, false, data}, {"Data!A5*"}},
      {{"SUM", false, false, false, data}, {}},
      {{"abc", false, false, true, data}, {"Data!B2"}},
      {{"abc", false, true, true, data}, {}},
      {{"abc", false, false, false, data}, {"Data!A2", "Data!B2", "Data!B3"}},
      {{"9", false, false, false, data}, {"Data!C3*"}},  // a spilled value without stored input
      {{"2", false, false, false, std::nullopt}, {"Data!A1", "Data!A2", "Data!A3", "Other!C3"}},
      {{"2", true, false, false, std::nullopt}, {"Data!A1", "Data!A2", "Data!A3", "Data!A4*", "Data!A6*", "Other!C3"}},
      {{"", false, false, false, std::nullopt}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findTestKeys(book, findMatches(book, c.query)), c.expected)
        << c.query.text << " formulas " << c.query.formulas << " whole " << c.query.wholeCell;
  }
}

TEST(FindMatches, StopsAtTheInstalledToken) {
  const Workbook book = findTestBook();
  auto token = std::make_shared<OperationCancellation>();
  token->stop();
  EXPECT_THROW(runWithCancellationToken(token, [&] { return findMatches(book, FindQuery{"2", true, false, false, std::nullopt}); }),
               UserCancelledError);
}

class FindCommandRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
    document = std::make_shared<TarnellDocument>();
    document->replaceBook(findTestBook());
    document->setSavedSnapshot(document->book());
  }
  void TearDown() override { setAlertPresenter(previous_); }

  nlohmann::json fields(const std::string& find, const std::string& replace, const std::string& button,
                        bool formulas = false, bool workbook = false) {
    return {{"Find", find},
            {"Replace with", replace},
            {"Search scope", workbook ? "Workbook" : "Current sheet"},
            {"Look in", formulas ? "Formulas and values" : "Values"},
            {"Match case", false},
            {"Whole cell", false},
            {"button", button}};
  }

  // With `windowResults`, the command sees the document's own calculation, as in the window.
  CommandEffect run(nlohmann::json args, Address active = {0, 0}, int sheet = 0, bool windowResults = false) {
    CommandContext made;
    if (windowResults) {
      document->engine().calculateNow();
      made.snapshot = document->engine().prepared() ? &*document->engine().prepared() : nullptr;
      EXPECT_NE(made.snapshot, nullptr);
    }
    made.book = std::make_shared<const Workbook>(document->book());
    made.sheetID = document->book().sheets[static_cast<std::size_t>(sheet)].id;
    made.selection = Selection{active, active};
    made.args = std::move(args);
    const CommandRegistry& registry = CommandRegistry::shared();
    CommandEffect effect = registry.run("showFind:", made);
    if (const Workbook* proposed = std::get_if<Workbook>(&effect.change)) {
      const std::string name = effect.undoName.empty() ? registry.find("showFind:")->undoName : effect.undoName;
      EXPECT_TRUE(document->commitWorkbookEdit(*proposed, name));
    }
    return effect;
  }

  std::string input(const std::string& key, int sheet = 0) const {
    const Cell* cell = document->book().sheets[static_cast<std::size_t>(sheet)].cells.find(*parseAddress(key));
    return cell ? cell->input : std::string();
  }

  std::shared_ptr<TarnellDocument> document;
  std::vector<std::string> alerts;

 private:
  AlertPresenter previous_;
};

TEST_F(FindCommandRuns, ReplaceAllInValuesKeepsTypesAndIsOneUndoStep) {
  ASSERT_NE(CommandRegistry::shared().find("showFind:"), nullptr);
  EXPECT_TRUE(CommandRegistry::shared().find("showFind:")->run);
  const CommandEffect effect = run(fields("2", "5", "Replace All"));
  EXPECT_EQ(effect.status, "Replaced 3 cells. Values mode keeps formulas intact. Undo with Ctrl+Z.");
  EXPECT_EQ(input("A1"), "153");    // still a number
  EXPECT_EQ(input("A2"), "abc5");   // still text
  EXPECT_EQ(input("A3"), "'0015");  // still text
  EXPECT_EQ(input("A4"), "=A2*2");  // formulas untouched in values mode
  EXPECT_EQ(input("C3", 1), "x2");  // the current sheet only
  // The SUM over the number follows it.
  const Workbook after = document->book();
  EXPECT_EQ(findTestKeys(after, findMatches(after, FindQuery{"163", false, false, true, after.sheets[0].id})),
            std::vector<std::string>{"Data!A5*"});
  EXPECT_EQ(document->undoManager().undoMenuItemTitle(), "Undo Replace All");
  ASSERT_TRUE(document->undo());
  EXPECT_EQ(input("A1"), "123");
  EXPECT_EQ(input("A2"), "abc2");
  EXPECT_EQ(input("A3"), "'0012");
}

TEST_F(FindCommandRuns, ValuesModeReplacesInTheValueTextItMatched) {
  // 0.5 shown as 50%: the value text is edited and the cell stays a number with its style.
  run(fields("0.5", "0.25", "Replace All"));
  EXPECT_EQ(input("B1"), "0.25");
  EXPECT_EQ(document->book().sheets[0].cells.find(Address{0, 1})->style().format, "percent");
}

// A replaced value is stored as typing it would be: an amount is the number with its implied
// format, while a text stays a text whatever it now looks like.
TEST_F(FindCommandRuns, AReplacedNumberIsReadAsTypedWithItsImpliedFormat) {
  setEntryLocale("en_US");
  run(fields("123", "1,234.50", "Replace All"));
  EXPECT_EQ(input("A1"), "1234.5");
  EXPECT_EQ(document->book().sheets[0].cells.find(Address{0, 0})->style().numberCode.value_or(""), "#,##0.00");
  run(fields("abc", "", "Replace All"));
  EXPECT_EQ(input("A2"), "'2");
}

TEST_F(FindCommandRuns, ReplaceAllInFormulasChangesFormulasOnEverySheet) {
  const CommandEffect effect = run(fields("2", "5", "Replace All", true, true));
  EXPECT_EQ(effect.status, "Replaced 6 cells. Values mode keeps formulas intact. Undo with Ctrl+Z.");
  EXPECT_EQ(input("A4"), "=A5*5");
  EXPECT_EQ(input("A6"), "=0.1+0.5");
  EXPECT_EQ(input("A3"), "'0015");
  EXPECT_EQ(input("C3", 1), "x5");
}

// The window passes its current results; the search and the replace read them instead of
// calculating again, and answer as a private calculation does (a spilled value, a formula's
// result, a number shown as a percentage, a text).
TEST_F(FindCommandRuns, TheWindowsResultsAnswerAsAPrivateCalculation) {
  struct Case {
    const char* find;
    const char* button;
    Address active;
  };
  const Case cases[] = {{"8", "Next", {0, 0}},           {"0.3", "Next", {0, 0}},  {"50%", "Previous", {0, 0}},
                        {"abc", "Next", {1, 0}},         {"2", "Replace All", {0, 0}}, {"8", "Replace All", {0, 0}},
                        {"0.5", "Replace All", {0, 0}}, {"abc2", "Replace", {1, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.find) + " " + c.button);
    std::vector<std::tuple<std::string, std::optional<Selection>, std::vector<std::string>>> answers;
    for (const bool windowResults : {false, true}) {
      document->replaceBook(findTestBook());
      const CommandEffect effect = run(fields(c.find, "9", c.button), c.active, 0, windowResults);
      // Every stored cell with its input and number format.
      std::vector<std::string> stored;
      for (const Sheet& sheet : document->book().sheets)
        for (const auto& [address, cell] : sheet.cells)
          stored.push_back(sheet.name + "!" + cellKey(address) + " " + cell.input + " " + cell.style().format);
      answers.emplace_back(effect.status, effect.select, stored);
    }
    EXPECT_EQ(answers[0], answers[1]);
  }
}

TEST_F(FindCommandRuns, NothingToChangeMakesNoUndoStep) {
  // 0.3 is only the result of a formula, which values mode leaves alone.
  const CommandEffect effect = run(fields("0.3", "x", "Replace All"));
  EXPECT_EQ(effect.status, "Replaced 0 cells. Values mode keeps formulas intact. Undo with Ctrl+Z.");
  EXPECT_FALSE(std::holds_alternative<Workbook>(effect.change));
  EXPECT_FALSE(document->undoManager().canUndo());
  EXPECT_EQ(run(fields("", "x", "Replace All")).status, "Enter text to find.");
  EXPECT_EQ(run(fields("zzz", "x", "Next")).status, "No matches.");
}

TEST_F(FindCommandRuns, NextAndPreviousWrapAndReplaceTakesTheShownMatch) {
  // "abc" on Data: A2, B2, B3.
  CommandEffect next = run(fields("abc", "", "Next"), Address{0, 0});
  EXPECT_EQ(next.status, "1 of 3 \u00B7 Data!A2");
  next = run(fields("abc", "", "Next"), Address{1, 1});
  EXPECT_EQ(next.status, "3 of 3 \u00B7 Data!B3");
  next = run(fields("abc", "", "Next"), Address{2, 1});
  EXPECT_EQ(next.status, "1 of 3 \u00B7 Data!A2");  // wraps to the first
  const CommandEffect previous = run(fields("abc", "", "Previous"), Address{1, 0});
  EXPECT_EQ(previous.status, "3 of 3 \u00B7 Data!B3");  // before the first: the last
  EXPECT_EQ(previous.select, (Selection{{2, 1}, {2, 1}}));

  // Workbook scope: the match on the hidden sheet switches the window to it.
  const CommandEffect other = run(fields("x2", "", "Next", false, true), Address{0, 0});
  EXPECT_EQ(other.showSheet, document->book().sheets[1].id);
  EXPECT_EQ(other.status, "1 of 1 \u00B7 Other!C3");

  // Replace away from a match finds; on it, replaces that cell alone under "Replace".
  const CommandEffect found = run(fields("abc", "xyz", "Replace"), Address{0, 0});
  EXPECT_FALSE(std::holds_alternative<Workbook>(found.change));
  EXPECT_EQ(found.select, (Selection{{1, 0}, {1, 0}}));
  const CommandEffect replaced = run(fields("abc", "xyz", "Replace"), Address{2, 1});
  EXPECT_EQ(replaced.status, "Replaced 1 cell. Values mode keeps formulas intact. Undo with Ctrl+Z.");
  EXPECT_EQ(input("B3"), "xyzd");
  EXPECT_EQ(input("A2"), "abc2");
  EXPECT_EQ(document->undoManager().undoMenuItemTitle(), "Undo Replace");
}

TEST_F(FindCommandRuns, BlockedCellOrOverlongTextChangesNothing) {
  Workbook book = document->book();
  book.sheets[1].protection = EditingProtection{{{"sheet", "1"}}};
  document->replaceBook(book);
  const Workbook before = document->book();
  CommandEffect effect = run(fields("2", "5", "Replace All", false, true));
  ASSERT_TRUE(effect.refused());
  // A locked cell of a protected sheet is named with the protection sentence.
  EXPECT_EQ(std::get<Refusal>(effect.change).message, lockedCellMessage(2, 2));
  EXPECT_EQ(document->book(), before);

  // A cell holds 32,767 characters, counted in UTF-16 units: a character outside the Basic
  // Multilingual Plane is two.
  std::string faces;
  for (std::size_t i = 0; i < kMaxCellTextUnits / 2; ++i) faces += "\U0001F600";
  for (const std::string& over : {std::string(kMaxCellTextUnits + 1, 'b'), faces + "\U0001F600"}) {
    effect = run(fields("abcd", over, "Replace All"));
    ASSERT_TRUE(effect.refused());
    EXPECT_EQ(std::get<Refusal>(effect.change).message, find_messages::kCellLimit);
    EXPECT_EQ(document->book(), before);
  }
  // Exactly at the limit is allowed.
  effect = run(fields("abcd", faces + "b", "Replace All"));
  EXPECT_FALSE(effect.refused());
  EXPECT_EQ(input("B3"), faces + "b");
}

}  // namespace
}  // namespace tarnell
