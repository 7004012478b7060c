// A paste carries the formulas its block holds, through the registered commands and the
// document's commit as the window runs them: the members of a shared formula paste as the
// formulas they are, an older program's array formula pastes whole (a part of one is refused,
// naming it), whole rows and columns and other workbooks' references move (in a real file with
// links too), a range that leaves the sheet is #REF! whole, a formula keeps its kind, Paste Values
// gives the values shown, and only a note or link the paste cannot carry stops it. A paste brings
// its cells as they are: no validation rule refuses one, and a protected sheet refuses a block
// whose merges or rules it would leave behind. The saved file says what the window shows, and
// LibreOffice reads it so, and as its own paste of the same block.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "../package-writer/save_fixture.h"
#include "calculation/FormulaEngine.h"
#include "commands/CommandRegistry.h"
#include "corpus_folder.h"
#include "data-tools/ClipboardCommands.h"
#include "calculation/KeptResults.h"
#include "commands/CellChanges.h"
#include "conditional/ValidationRules.h"
#include "data-tools/PasteAnnotations.h"
#include "data-tools/PasteCells.h"
#include "data-tools/PasteRanges.h"
#include "document/CommandCommit.h"
#include "document/HeadlessCommand.h"
#include "document/OpenWorkbook.h"
#include "document/TarnellDocument.h"
#include "heavy_test.h"
#include "libreoffice_recalculated.h"
#include "model/ValidationRecord.h"
#include "model/ValueText.h"
#include "package-writer/SavePipeline.h"
#include "platform/Alerts.h"
#include "platform/Pasteboard.h"

namespace tarnell {
namespace {

namespace fs = std::filesystem;

// The first sheet's cells of the fixtures: numbers in A1:B3, a shared formula filled down C1:C3,
// an older program's array formula over E1:E3, a formula that takes one value of a range where
// it sits (cached #VALUE!, as its program calculated it) and two formulas reading each other.
constexpr const char* kPasteFormulaCells =
    R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>10</v></c><c r="C1"><f t="shared" ref="C1:C3" si="0">A1*2+B$1</f><v>12</v></c>)"
    R"(<c r="E1"><f t="array" ref="E1:E3">A1:A3*10</f><v>10</v></c><c r="G1" t="s"><v>0</v></c></row>)"
    R"(<row r="2"><c r="A2"><v>2</v></c><c r="B2"><v>20</v></c><c r="C2"><f t="shared" si="0"/><v>14</v></c><c r="E2"><v>20</v></c>)"
    R"(<c r="G2" t="s"><v>1</v></c></row>)"
    R"(<row r="3"><c r="A3"><v>3</v></c><c r="B3"><v>30</v></c><c r="C3"><f t="shared" si="0"/><v>16</v></c><c r="E3"><v>30</v></c></row>)"
    R"(<row r="8"><c r="N8"><v>1.5</v></c><c r="O8"><v>2.5</v></c></row>)"
    R"(<row r="9"><c r="N9"><v>3.5</v></c><c r="O9"><v>4.5</v></c></row>)"
    R"(<row r="10"><c r="A10" t="e"><f>INT(N8:O9)</f><v>#VALUE!</v></c><c r="H10"><f>H11+1</f><v>7</v></c></row>)"
    R"(<row r="11"><c r="H11"><f>H10+1</f><v>8</v></c></row>)";

savetest::Parts pasteFormulaParts(const std::string& first = kPasteFormulaCells, const std::string& second = {}) {
  savetest::Parts parts = savetest::twoSheetParts({first, second});
  parts["xl/sharedStrings.xml"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="2" uniqueCount="2">)"
      R"(<si><t>abc</t></si><si><t>007</t></si></sst>)";
  std::string& relationships = parts["xl/_rels/workbook.xml.rels"];
  relationships.insert(relationships.rfind("</Relationships>"),
                       R"(<Relationship Id="rId5" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)");
  std::string& types = parts["[Content_Types].xml"];
  types.insert(types.rfind("</Types>"),
               R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)");
  return parts;
}

// A ledger's Status column (A2:A10 listed "open" and "closed", the list written after A4 was
// filled: A4 breaks it) and amounts in B2:B10 (whole numbers 1 to 10), in unlocked cells; G1 a
// formula giving an empty text and G2 a text typed after an apostrophe. Sheet2 is protected,
// every cell format kept, with unlocked cells at B2:B3 and a form's Status column D2:D10 under
// the same list.
savetest::Parts statusLedgerParts() {
  savetest::Parts parts = savetest::twoSheetParts(
      {R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Status</t></is></c><c r="G1" t="str"><f>""</f><v></v></c></row>)"
       R"(<row r="2"><c r="A2" s="2" t="inlineStr"><is><t>open</t></is></c><c r="B2"><v>5</v></c>)"
       R"(<c r="G2" s="1" t="inlineStr"><is><t>abc</t></is></c></row>)"
       R"(<row r="3"><c r="A3" s="2" t="inlineStr"><is><t>closed</t></is></c></row>)"
       R"(<row r="4"><c r="A4" s="2" t="inlineStr"><is><t>disputed - call Mon</t></is></c></row>)",
       R"(<row r="2"><c r="B2" s="2"/><c r="D2" s="2" t="inlineStr"><is><t>open</t></is></c></row>)"
       R"(<row r="3"><c r="B3" s="2"/><c r="D3" s="2" t="inlineStr"><is><t>closed</t></is></c></row>)"
       R"(<row r="6"><c r="D6" s="2"/></row><row r="7"><c r="D7" s="2"/></row>)"});
  const auto rules = [](const std::string& list, const std::string& more) {
    return R"(<dataValidations count=")" + std::string(more.empty() ? "1" : "2") +
           R"("><dataValidation type="list" allowBlank="1" showErrorMessage="1" sqref=")" + list +
           R"("><formula1>"open,closed"</formula1></dataValidation>)" + more + "</dataValidations>";
  };
  std::string& first = parts["xl/worksheets/sheet1.xml"];
  first.insert(first.find("<pageMargins"),
               rules("A2:A10", R"(<dataValidation type="whole" operator="between" allowBlank="1" showErrorMessage="1" )"
                               R"(sqref="B2:B10"><formula1>1</formula1><formula2>10</formula2></dataValidation>)"));
  std::string& second = parts["xl/worksheets/sheet2.xml"];
  second.insert(second.find("<pageMargins"), R"(<sheetProtection sheet="1" formatCells="0"/>)" + rules("D2:D10", ""));
  std::string& styles = parts["xl/styles.xml"];
  styles.replace(styles.find(R"(<cellXfs count="1">)"), 19, R"(<cellXfs count="3">)");
  styles.insert(styles.find("</cellXfs>"),
                R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0" quotePrefix="1"/>)"
                R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0" applyProtection="1">)"
                R"(<protection locked="0"/></xf>)");
  return parts;
}

fs::path writePackage(const savetest::Parts& parts, const fs::path& file) {
  const std::vector<std::uint8_t> bytes = savetest::pack(parts);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return file;
}

class PasteFormulas : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = setAlertPresenter([](const std::string&) {});
    setGeneralPasteboard(nullptr);
  }
  void TearDown() override {
    setAlertPresenter(previous_);
    setGeneralPasteboard(nullptr);
  }

  // The package opened as the program opens a file, in a document of its own.
  void open(const savetest::Parts& parts) {
    const Outcome<Workbook> opened = openWorkbook(writePackage(parts, folder_.path() / "source.xlsx").string());
    ASSERT_TRUE(opened) << opened.error().message;
    document_ = std::make_shared<TarnellDocument>();
    document_->replaceBook(*opened);
    document_->setSavedSnapshot(*opened);
  }

  // Runs a registered command with `range` of the sheet selected and commits it as the window
  // does: the refusal's sentence, or "" when it went through.
  std::string run(std::string_view id, const std::string& range, nlohmann::json args = nlohmann::json::object(),
                  std::size_t sheet = 0) {
    const std::optional<std::pair<Address, Address>> corners = parseRange(range);
    const Selection selection = corners ? Selection{corners->first, corners->second}
                                        : Selection{*parseAddress(range), *parseAddress(range)};
    const std::string sheetID = document_->book().sheets[sheet].id;
    const CommandContext context = headlessCommandContext(*document_, sheetID, {selection}, args, false);
    const CommandEffect effect = CommandRegistry::shared().run(id, context);
    const CommandCommitResult result = commitCommandEffect(*document_, sheetID, effect);
    return result.ok ? std::string() : result.message;
  }
  std::string copyPaste(const std::string& from, const std::string& to, std::size_t toSheet = 0) {
    if (std::string refused = run("copyCells:", from); !refused.empty()) return refused;
    return run("pasteCells:", to, nlohmann::json::object(), toSheet);
  }
  std::string pasteSpecial(const std::string& to, const char* mode, bool transpose = false, std::size_t sheet = 0) {
    return run("showPasteSpecial:", to, {{kPasteSpecialModeField, mode}, {kPasteSpecialTransposeField, transpose}},
               sheet);
  }

  Cell cell(const std::string& key, std::size_t sheet = 0) const {
    const Address at = *parseAddress(key);
    return document_->book().sheets[sheet].cellAt(at.row, at.col);
  }
  // A formula of the first sheet as this program holds a typed one.
  void setFormula(const Address& at, const std::string& formula) {
    Workbook book = document_->book();
    Cell typed;
    typed.input = formula;
    book.sheets[0].setCell(at.row, at.col, typed);
    document_->replaceBook(book);
  }
  // What the window shows for the cell: its value after a whole calculation of the workbook.
  std::string shown(const std::string& key, std::size_t sheet = 0) const {
    const Workbook book = document_->book();
    FormulaEngine engine([&book] { return book; });
    engine.calculateNow();
    return valueText(engine.cellValue(book.sheets[sheet].id, *parseAddress(key)));
  }
  // The document saved, and the first sheet's part of the file.
  std::string savedSheet(const std::string& name = "saved.xlsx") {
    const fs::path file = folder_.path() / name;
    const Outcome<void> saved = saveWorkbook(document_->book(), file, document_->currentCalculation());
    EXPECT_TRUE(saved) << saved.error().message;
    return savetest::readPackage(file)["xl/worksheets/sheet1.xml"];
  }
  // The cell's element in a sheet part ("" without one).
  static std::string element(const std::string& part, const std::string& key) {
    const std::size_t at = part.find("<c r=\"" + key + "\"");
    if (at == std::string::npos) return {};
    const std::size_t tagEnd = part.find('>', at);
    if (tagEnd == std::string::npos) return {};
    if (part[tagEnd - 1] == '/') return part.substr(at, tagEnd + 1 - at);
    const std::size_t end = part.find("</c>", at);
    return end == std::string::npos ? std::string() : part.substr(at, end + 4 - at);
  }
  // Whether the format the cell's element names carries the quote prefix.
  static bool quotePrefixed(const std::string& part, const std::string& styles, const std::string& key) {
    const std::string cell = element(part, key);
    const std::size_t s = cell.find(" s=\"");
    const std::size_t index = s == std::string::npos ? 0 : std::stoul(cell.substr(s + 4));
    std::size_t at = styles.find("<cellXfs");
    for (std::size_t i = 0; at != std::string::npos && i <= index; ++i) at = styles.find("<xf ", at + 1);
    if (at == std::string::npos) return false;
    const std::string record = styles.substr(at, styles.find('>', at) - at);
    return record.find("quotePrefix=\"1\"") != std::string::npos;
  }

  // A paste saved, with what the window shows of its cells, for another program to read: `shown`
  // holds (cell, value) pairs of `sheet`, `check` what must hold of LibreOffice's reading.
  struct PastedFile {
    std::string name;
    fs::path file;
    std::string sheet;
    std::vector<std::pair<std::string, std::string>> shown;
    std::function<void(const Workbook& read)> check;
  };
  // The document saved under `name` as a pasted file of `sheet`, with the window's values of `cells`.
  PastedFile savedPaste(const std::string& name, std::size_t sheet, const std::vector<std::string>& cells,
                        std::function<void(const Workbook& read)> check) {
    PastedFile pasted{name, folder_.path() / (name + ".xlsx"), document_->book().sheets[sheet].name, {}, std::move(check)};
    for (const std::string& key : cells) pasted.shown.emplace_back(key, shown(key, sheet));
    const Outcome<void> saved = saveWorkbook(document_->book(), pasted.file, document_->currentCalculation());
    EXPECT_TRUE(saved) << saved.error().message;
    return pasted;
  }
  // The validation rules over a cell of a sheet, by their kind.
  static std::vector<std::string> rulesAt(const Sheet& sheet, const std::string& key) {
    const Address at = *parseAddress(key);
    std::vector<std::string> kinds;
    if (sheet.validations)
      for (const ValidationRule& record : *sheet.validations) {
        const ValidationFields fields = validationFields(record);
        for (const MergeRange& range : fields.ranges)
          if (range.contains(at.row, at.col)) {
            kinds.push_back(fields.kind);
            break;
          }
      }
    return kinds;
  }

  // A cell that breaks its list pastes, with its list, elsewhere; a text pasted as a value or
  // from another program lands in a cell whose rule it breaks. Typing there is still held to the
  // rule, and the sentence names the cell typed into.
  PastedFile pasteCellsBreakingTheirRules() {
    const ValidationJudge previous = setValidationJudge(validationRuleJudge());
    open(statusLedgerParts());
    EXPECT_EQ(copyPaste("A4", "D4"), "");
    EXPECT_EQ(cell("D4").input, "disputed - call Mon");
    EXPECT_EQ(rulesAt(document_->book().sheets[0], "D4"), std::vector<std::string>{"list"});
    EXPECT_EQ(pasteSpecial("B3", "Values"), "");
    EXPECT_EQ(cell("B3").input, "disputed - call Mon");
    EXPECT_EQ(rulesAt(document_->book().sheets[0], "B3"), std::vector<std::string>{"whole"});
    generalPasteboard().write({{kPlainTextMimeType, "12"}});
    EXPECT_EQ(run("pasteCells:", "B4"), "");
    EXPECT_EQ(cell("B4").input, "12");
    const Workbook& book = document_->book();
    EXPECT_EQ(validateCellEntry(book.sheets[0], "12", 4, 1, book, nullptr),
              std::optional<std::string>("The value in B5 does not meet this cell\u2019s validation rule."));
    setValidationJudge(previous);
    return savedPaste("rules", 0, {"D4", "B3", "B4"}, [](const Workbook& read) {
      EXPECT_EQ(rulesAt(read.sheets[0], "D4"), std::vector<std::string>{"list"});
      EXPECT_EQ(rulesAt(read.sheets[0], "B3"), std::vector<std::string>{"whole"});
    });
  }

  // Paste Values writes an empty text as an empty cell, and keeps the apostrophe of a text typed
  // after one: the file marks the second alone with the quote prefix.
  PastedFile pasteValuesOfTexts() {
    open(statusLedgerParts());
    EXPECT_EQ(cell("G2").input, "'abc");
    EXPECT_EQ(run("copyCells:", "G1:G2"), "");
    EXPECT_EQ(pasteSpecial("G20", "Values"), "");
    EXPECT_EQ(cell("G20").input, "");
    EXPECT_EQ(cell("G21").input, "'abc");
    // LibreOffice keeps no quote prefix in the files it writes: its reading shows the text.
    PastedFile pasted = savedPaste("values", 0, {"G20", "G21"},
                                   [](const Workbook& read) { EXPECT_EQ(read.sheets[0].cellAt(19, 6).input, ""); });
    const savetest::Parts package = savetest::readPackage(pasted.file);
    const std::string& part = package.at("xl/worksheets/sheet1.xml");
    const std::string& styles = package.at("xl/styles.xml");
    EXPECT_FALSE(quotePrefixed(part, styles, "G20")) << element(part, "G20");
    EXPECT_TRUE(quotePrefixed(part, styles, "G21")) << element(part, "G21");
    return pasted;
  }

  // A paste with formatting into a protected sheet that would leave the block's list behind is
  // refused, saying what to do; Formulas and values pastes the cells alone, and a row of the
  // sheet's own form pasted onto the next, whose rule is there already, pastes as it is.
  PastedFile pasteIntoAProtectedSheet() {
    open(statusLedgerParts());
    const Workbook before = document_->book();
    EXPECT_EQ(copyPaste("A2:A3", "B2", 1), kPasteProtectedRanges);
    EXPECT_EQ(document_->book(), before);
    EXPECT_EQ(pasteSpecial("B2", "Formulas and values", false, 1), "");
    EXPECT_EQ(cell("B3", 1).input, "closed");
    EXPECT_TRUE(rulesAt(document_->book().sheets[1], "B3").empty());
    EXPECT_EQ(run("copyCells:", "D2:D3", nlohmann::json::object(), 1), "");
    EXPECT_EQ(run("pasteCells:", "D6", nlohmann::json::object(), 1), "");
    EXPECT_EQ(cell("D7", 1).input, "closed");
    const std::vector<ValidationRule>& rules = *document_->book().sheets[1].validations;
    EXPECT_EQ(rules.size(), 1u);
    EXPECT_EQ(validationFields(rules.front()).ranges, (std::vector<MergeRange>{MergeRange{*parseAddress("D2"), *parseAddress("D10")}}));
    return savedPaste("protected", 1, {"B2", "B3", "D6", "D7"}, [](const Workbook& read) {
      EXPECT_TRUE(rulesAt(read.sheets[1], "B2").empty());
      EXPECT_EQ(rulesAt(read.sheets[1], "D7"), std::vector<std::string>{"list"});
    });
  }

  // A real workbook with links to two other workbooks: references into one of them, in the forms
  // its file writes and the one typed with the linked file's name, pasted four rows down, move as
  // other spreadsheets move them; their "$" parts stay.
  std::optional<PastedFile> pasteReferencesIntoAnotherWorkbook() {
    const fs::path source = fs::path(TARNELL_CORPUS_DIR) / "54399.xlsx";
    if (!fs::exists(source)) return std::nullopt;
    savetest::Parts parts = savetest::readPackage(source);
    std::string& sheet = parts["xl/worksheets/sheet1.xml"];
    sheet.insert(sheet.find("<sheetData>") + 11,
                 R"(<row r="2"><c r="D2"><f>'[1]NSW Top 150'!A49</f><v>0</v></c><c r="E2"><f>'[1]NSW Top 150'!$A49</f>)"
                 R"(<v>0</v></c><c r="F2"><f>COUNTA('[1]NSW Top 150'!A49:A50)</f><v>0</v></c>)"
                 R"(<c r="G2" t="str"><f>'[1]NSW Top 150'!$A$53</f><v>Yes</v></c></row>)");
    open(parts);
    setFormula(*parseAddress("H2"), "='[Top 150 and Craft venue list (6).xlsx]NSW Top 150'!A49");
    EXPECT_EQ(copyPaste("D2:H2", "D6"), "");
    const std::vector<std::pair<const char*, const char*>> moved = {
        {"D6", "='[1]NSW Top 150'!A53"}, {"E6", "='[1]NSW Top 150'!$A53"},
        {"F6", "=COUNTA('[1]NSW Top 150'!A53:A54)"}, {"G6", "='[1]NSW Top 150'!$A$53"},
        {"H6", "='[Top 150 and Craft venue list (6).xlsx]NSW Top 150'!A53"}};
    for (const auto& [key, input] : moved) EXPECT_EQ(cell(key).input, input) << key;
    EXPECT_EQ(shown("D6"), "Yes");
    EXPECT_EQ(shown("F6"), "2");
    PastedFile pasted = savedPaste("linked", 0, {"D6", "E6", "F6", "G6"}, [moved](const Workbook& read) {
      for (const auto& [key, input] : moved) {
        const Address at = *parseAddress(key);
        if (std::string_view(input).find("[1]") != std::string_view::npos)
          EXPECT_EQ(read.sheets[0].cellAt(at.row, at.col).input, input) << key;
      }
      // The linked file's name is read as another link to it, the reference moved.
      const std::string named = read.sheets[0].cellAt(5, 7).input;
      EXPECT_NE(named.find("NSW Top 150'!A53"), std::string::npos) << named;
    });
    const Outcome<Workbook> reopened = openWorkbook(pasted.file.string());
    EXPECT_TRUE(reopened) << reopened.error().message;
    if (reopened)
      for (const auto& [key, input] : moved)
        EXPECT_EQ(reopened->sheets[0].cellAt(parseAddress(key)->row, parseAddress(key)->col).input, input) << key;
    return pasted;
  }

  savetest::ScratchFolder folder_;
  std::shared_ptr<TarnellDocument> document_;

 private:
  AlertPresenter previous_;
};

TEST_F(PasteFormulas, MembersOfASharedFormulaPasteAsTheFormulasTheyAreMoved) {
  open(pasteFormulaParts());
  ASSERT_EQ(cell("C2").formulaKind(), std::optional<std::string>("shared"));
  ASSERT_EQ(copyPaste("A1:C3", "A6"), "");
  for (const auto& [key, input, value] : {std::tuple{"C6", "=A6*2+B$1", "12"}, std::tuple{"C7", "=A7*2+B$1", "14"},
                                          std::tuple{"C8", "=A8*2+B$1", "16"}}) {
    EXPECT_EQ(cell(key).input, input) << key;
    // An ordinary formula of its file, calculated as its program calculates it.
    EXPECT_EQ(cell(key).formulaKind(), std::optional<std::string>("normal")) << key;
    EXPECT_EQ(shown(key), value) << key;
  }
  const std::string part = savedSheet();
  EXPECT_NE(element(part, "C7").find("<f>A7*2+B$1</f>"), std::string::npos) << element(part, "C7");
  EXPECT_NE(element(part, "C7").find("<v>14"), std::string::npos) << element(part, "C7");
}

TEST_F(PasteFormulas, AnOlderProgramsArrayPastesWholeAndAPartOfOneIsRefusedNamingIt) {
  open(pasteFormulaParts());
  ASSERT_EQ(copyPaste("E1:E3", "G1"), "");
  EXPECT_EQ(cell("G1").input, "=C1:C3*10");
  EXPECT_EQ(cell("G1").arrayRef(), std::optional<std::string>("G1:G3"));
  EXPECT_EQ(cell("G1").formulaKind(), std::optional<std::string>("array"));
  EXPECT_NE(cell("G1").dynamicArray, std::optional<bool>(true));
  for (const char* member : {"G2", "G3"}) {
    EXPECT_EQ(cell(member).input, "") << member;
    EXPECT_EQ(cell(member).spillParent(), std::optional<std::string>("G1")) << member;
  }
  EXPECT_EQ(document_->book().sheets[0].arrayRanges->at("G1"), "G1:G3");
  EXPECT_EQ(shown("G1"), "120");
  EXPECT_EQ(shown("G3"), "160");
  // Its cells are part of an array now: pasting over one of them is refused; the array pasted
  // onto itself stays the array it is.
  EXPECT_FALSE(run("pasteCells:", "G2").empty());
  ASSERT_EQ(run("pasteCells:", "G1"), "");
  EXPECT_EQ(cell("G1").arrayRef(), std::optional<std::string>("G1:G3"));
  EXPECT_EQ(cell("G3").spillParent(), std::optional<std::string>("G1"));
  const std::string part = savedSheet();
  EXPECT_NE(element(part, "G1").find(R"(<f t="array" ref="G1:G3">C1:C3*10</f>)"), std::string::npos)
      << element(part, "G1");
  EXPECT_EQ(element(part, "G1").find("cm="), std::string::npos) << element(part, "G1");
  EXPECT_NE(element(part, "G2").find("<v>140</v>"), std::string::npos) << element(part, "G2");

  const std::string partOf = "is part of the array formula in Sheet1!E1:E3. Copy the whole array, or paste Values.";
  EXPECT_EQ(copyPaste("E2:E3", "J1"), "The copied cell E2 " + partOf);
  EXPECT_EQ(copyPaste("D1:E2", "J1"), "The copied cell E1 " + partOf);
  EXPECT_EQ(cell("J1").input, "");
  ASSERT_EQ(run("copyCells:", "E1:E3"), "");
  EXPECT_EQ(pasteSpecial("J1", "Cells and formatting", true),
            "The array formula in Sheet1!E1:E3 cannot be transposed. Paste it without transposing, or paste Values.");
  // Values and formatting take any part.
  ASSERT_EQ(run("copyCells:", "E2:E3"), "");
  EXPECT_EQ(pasteSpecial("J1", "Values"), "");
  EXPECT_EQ(shown("J2"), "30");
  EXPECT_FALSE(cell("J2").spillParent());
}

// A formula of an older program that takes one value of a range where it sits stays such a
// formula when pasted, also onto itself: it is not made a spilling array.
TEST_F(PasteFormulas, AFormulaKeepsItsKind) {
  open(pasteFormulaParts());
  ASSERT_EQ(copyPaste("A10", "A12"), "");
  EXPECT_EQ(cell("A12").input, "=INT(N10:O11)");
  EXPECT_EQ(cell("A12").formulaKind(), std::optional<std::string>("normal"));
  EXPECT_EQ(shown("A12"), "#VALUE!");
  ASSERT_EQ(copyPaste("A10", "A10"), "");
  EXPECT_EQ(cell("A10").formulaKind(), std::optional<std::string>("normal"));
  EXPECT_EQ(shown("A10"), "#VALUE!");
  // A formula typed here is calculated as typed wherever it is pasted.
  setFormula(*parseAddress("A14"), "=$N$8:$N$9*2");
  ASSERT_EQ(copyPaste("A14", "C14"), "");
  EXPECT_FALSE(cell("C14").formulaKind());
  EXPECT_EQ(shown("C15"), "7");

  const std::string part = savedSheet();
  for (const char* key : {"A10", "A12"}) {
    EXPECT_NE(element(part, key).find("<f>INT("), std::string::npos) << element(part, key);
    EXPECT_EQ(element(part, key).find("cm="), std::string::npos) << element(part, key);
  }
}

struct MovedFormula {
  const char* name;
  const char* formula;
  const char* from;
  const char* to;
  bool transpose;
  const char* at;  // where the formula lands
  const char* moved;
  const char* value;  // what the window shows there; nullptr when not compared
};

// Whole rows and columns move as cell references do, another workbook's relative references
// move, and a range that leaves the sheet is "#REF!" whole (its value #REF!, not #VALUE!).
TEST_F(PasteFormulas, ReferencesMoveAsOtherSpreadsheetsMoveThem) {
  const MovedFormula cases[] = {
      {"whole row", "=SUM(1:1)", "B2", "B5", false, "B5", "=SUM(4:4)", nullptr},
      {"whole rows, one end fixed", "=SUM($1:2)", "B3", "B6", false, "B6", "=SUM($1:5)", nullptr},
      {"whole column", "=SUM(A:A)", "B2", "D2", false, "D2", "=SUM(C:C)", nullptr},
      {"other workbook", "=[1]Sheet1!A2", "B2", "B5", false, "B5", "=[1]Sheet1!A5", nullptr},
      {"other workbook's whole row", "=SUM([1]Sheet1!2:2)", "B2", "B5", false, "B5", "=SUM([1]Sheet1!5:5)", nullptr},
      {"range off the sheet", "=SUM(A1:B2)", "C3", "C2", false, "C2", "=SUM(#REF!)", "#REF!"},
      {"transposed off the sheet", "=SUM(A1:Q1)", "A1:B1", "A1", true, "A2", "=SUM(#REF!)", "#REF!"},
  };
  for (const MovedFormula& c : cases) {
    open(pasteFormulaParts(""));
    const std::optional<std::pair<Address, Address>> block = parseRange(c.from);
    setFormula(block ? block->second : *parseAddress(c.from), c.formula);
    ASSERT_EQ(run("copyCells:", c.from), "") << c.name;
    ASSERT_EQ(pasteSpecial(c.to, "Cells and formatting", c.transpose), "") << c.name;
    EXPECT_EQ(cell(c.at).input, c.moved) << c.name;
    if (c.value) {
      EXPECT_EQ(shown(c.at), c.value) << c.name;
    }
  }
}

TEST_F(PasteFormulas, PasteValuesGivesTheValuesShown) {
  open(pasteFormulaParts());
  ASSERT_EQ(run("copyCells:", "G1:G2"), "");
  ASSERT_EQ(pasteSpecial("G20", "Values"), "");
  // A text reads back as itself: no apostrophe, so no quote prefix in the file; "007" keeps one.
  EXPECT_EQ(cell("G20").input, "abc");
  EXPECT_EQ(cell("G21").input, "'007");
  // Two formulas reading each other, in a workbook that does not calculate them by iteration,
  // paste the values their file saved, which other programs show.
  ASSERT_EQ(run("copyCells:", "H10:H11"), "");
  ASSERT_EQ(pasteSpecial("H20", "Values"), "");
  EXPECT_EQ(shown("H20"), "7");
  EXPECT_EQ(shown("H21"), "8");
  const std::string part = savedSheet();
  EXPECT_NE(element(part, "H20").find("<v>7"), std::string::npos) << element(part, "H20");
  const std::string styles = savetest::readPackage(folder_.path() / "saved.xlsx")["xl/styles.xml"];
  EXPECT_FALSE(quotePrefixed(part, styles, "G20")) << element(part, "G20");
  EXPECT_TRUE(quotePrefixed(part, styles, "G21")) << element(part, "G21");
}

// A formula calling an add-in's function, which this program does not calculate, shows the value
// its file saved, and pastes it; with none saved, it shows this program's own code, which no file
// holds as a value: its paste of values is an empty cell, as the saved file opens, not a code the
// save drops.
TEST_F(PasteFormulas, PasteValuesOfAFormulaNotCalculatedHereGivesWhatItsFileSaved) {
  open(pasteFormulaParts(std::string(kPasteFormulaCells) +
                         R"(<row r="12"><c r="H12" t="str"><f>[1]!HsGetValue("a")</f><v>#Missing</v></c>)"
                         R"(<c r="I12"><f>[1]!HsGetValue("b")</f></c></row>)"));
  const std::string unsaved = shown("I12");
  ASSERT_TRUE(isInternalErrorCode(unsaved)) << unsaved;
  ASSERT_EQ(run("copyCells:", "H12:I12"), "");
  ASSERT_EQ(pasteSpecial("H30", "Values"), "");
  EXPECT_EQ(cell("H30").input, "#Missing");
  EXPECT_EQ(cell("I30").input, "");
  EXPECT_EQ(cell("I30").errorCode(), std::nullopt);
  const std::string part = savedSheet();
  EXPECT_NE(element(part, "H30").find("#Missing"), std::string::npos) << element(part, "H30");
}

// Notes, threads and links the sheet keeps as read stop a paste only where the block holds one
// (the refusal names it), or where the paste would change the notes or links beside them.
TEST_F(PasteFormulas, OnlyANoteOrLinkThePasteCannotCarryStopsIt) {
  savetest::Parts parts = pasteFormulaParts(
      R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c></row><row r="2"><c r="A2"><v>3</v></c>)"
      R"(<c r="B2"><v>4</v></c><c r="D2"><v>5</v></c></row>)",
      R"(<row r="1"><c r="A1"><v>6</v></c></row>)");
  parts["xl/worksheets/_rels/sheet1.xml.rels"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments" Target="../comments1.xml"/>)"
      R"(<Relationship Id="rId2" Type="http://schemas.microsoft.com/office/2017/10/relationships/threadedComment" Target="../threadedComments/threadedComment1.xml"/>)"
      R"(</Relationships>)";
  parts["xl/comments1.xml"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<comments xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><authors><author>Ann</author></authors>)"
      R"(<commentList><comment ref="B2" authorId="0"><text><t>[Threaded comment] Why?</t></text></comment>)"
      R"(<comment ref="D2" authorId="0"><text><t>A note</t></text></comment></commentList></comments>)";
  parts["xl/threadedComments/threadedComment1.xml"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<ThreadedComments xmlns="http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments">)"
      R"(<threadedComment ref="B2" dT="2024-01-01T00:00:00.00" id="{00000000-0000-0000-0000-000000000001}"><text>Why?</text></threadedComment>)"
      R"(</ThreadedComments>)";
  open(parts);
  ASSERT_EQ(document_->book().sheets[0].unmodeledNotes, std::optional<bool>(true));
  // Nothing of it in the block: the paste goes through.
  EXPECT_EQ(copyPaste("A1:A2", "A20"), "");
  EXPECT_EQ(cell("A21").input, "3");
  EXPECT_EQ(copyPaste("A1:B2", "A20"),
            "The copied cells hold the threaded comment in Sheet1!B2, which this program keeps only as the file "
            "stored it. Paste Values or Formatting, or copy the cells without it.");
  // The note of D2 is the model's own: it goes to the other sheet, not among the notes kept as
  // read, which the save could not write beside it.
  EXPECT_EQ(copyPaste("D2", "C3", 1), "");
  EXPECT_EQ(document_->book().sheets[1].notes->front().address, "C3");
  EXPECT_EQ(copyPaste("D2", "D20"), kPasteDestinationUnsupportedAnnotations);

  // A sparkline whose settings the sheet keeps as read stops a paste of its cell alone.
  savetest::Parts sparkling = pasteFormulaParts(R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c></row>)");
  std::string& withGroup = sparkling["xl/worksheets/sheet1.xml"];
  withGroup.insert(
      withGroup.find("</worksheet>"),
      R"(<extLst><ext uri="{05C60535-1F16-4fd2-B633-F4F36F0B64E0}" xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main">)"
      R"(<x14:sparklineGroups xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main"><x14:sparklineGroup displayEmptyCellsAs="gap">)"
      R"(<x14:colorSeries rgb="FF376092"/><x14:futureSetting/><x14:sparklines><x14:sparkline><xm:f>Sheet1!A1:B1</xm:f>)"
      R"(<xm:sqref>D1</xm:sqref></x14:sparkline></x14:sparklines></x14:sparklineGroup></x14:sparklineGroups></ext></extLst>)");
  open(sparkling);
  ASSERT_EQ(document_->book().sheets[0].unmodeledSparklines, std::optional<bool>(true));
  EXPECT_EQ(copyPaste("A1:B1", "A5"), "");
  EXPECT_EQ(copyPaste("C1:D1", "C5", 1),
            "The copied cells hold the sparkline in Sheet1!D1, which this program keeps only as the file stored it. "
            "Paste Values or Formatting, or copy the cells without it.");

  // A legacy drawing of controls alone holds no note: pastes from and into it go through.
  savetest::Parts controls = pasteFormulaParts(R"(<row r="1"><c r="A1"><v>1</v></c></row>)");
  std::string& sheet = controls["xl/worksheets/sheet1.xml"];
  sheet.insert(sheet.find("</worksheet>"), R"(<legacyDrawing r:id="rId1"/>)");
  sheet.replace(sheet.find("<worksheet "), 11,
                R"(<worksheet xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )");
  controls["xl/worksheets/_rels/sheet1.xml.rels"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing" Target="../drawings/vmlDrawing1.vml"/>)"
      R"(</Relationships>)";
  std::string& types = controls["[Content_Types].xml"];
  types.insert(types.find("<Default "),
               R"(<Default Extension="vml" ContentType="application/vnd.openxmlformats-officedocument.vmlDrawing"/>)");
  controls["xl/drawings/vmlDrawing1.vml"] =
      R"(<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" xmlns:x="urn:schemas-microsoft-com:office:excel">)"
      R"(<v:shape id="_x0000_s1025" type="#_x0000_t201"><x:ClientData ObjectType="Checkbox"><x:Anchor>1, 0, 1, 0, 2, 0, 2, 0</x:Anchor></x:ClientData></v:shape></xml>)";
  open(controls);
  ASSERT_EQ(document_->book().sheets[0].unmodeledNotes, std::optional<bool>(true));
  EXPECT_EQ(copyPaste("A1", "A5"), "");
  EXPECT_EQ(cell("A5").input, "1");
  savedSheet("controls.xlsx");
}

// A paste brings its cells as they are, as other spreadsheets paste them: validation rules hold
// typing, not pastes.
TEST_F(PasteFormulas, APasteIsNotHeldToValidationRules) { pasteCellsBreakingTheirRules(); }

TEST_F(PasteFormulas, PasteValuesKeepsAnEmptyTextEmptyAndAnApostropheWhereItWas) { pasteValuesOfTexts(); }

TEST_F(PasteFormulas, AProtectedSheetTakesABlockWhoseRulesItHoldsAndRefusesToDropOthers) { pasteIntoAProtectedSheet(); }

TEST_F(PasteFormulas, ReferencesIntoAnotherWorkbookOfARealFileMove) {
  TARNELL_SKIP_WITHOUT_CORPUS(fs::path(TARNELL_CORPUS_DIR));
  pasteReferencesIntoAnotherWorkbook();
}

// Each of those pastes saved reads in LibreOffice with the values the window shows, and with the
// rules and formulas the paste left.
TARNELL_HEAVY_TEST_F(PasteFormulas, LibreOfficeReadsEachPasteAsTheWindowShowsIt) {
  std::vector<PastedFile> pasted{pasteCellsBreakingTheirRules(), pasteValuesOfTexts(), pasteIntoAProtectedSheet()};
  if (std::optional<PastedFile> linked = pasteReferencesIntoAnotherWorkbook()) pasted.push_back(std::move(*linked));
  if (!testlibreoffice::libreOfficeInstalled()) GTEST_SKIP() << "LibreOffice is not installed; no comparison made.";
  std::vector<fs::path> files;
  std::vector<std::string> sheets;
  savetest::LibreOfficeChecks checks;
  for (const PastedFile& one : pasted) {
    files.push_back(one.file);
    sheets.push_back(one.sheet);
    checks.workbook(one.file, one.name, [&one](const Workbook* read) {
      if (read) one.check(*read);
    });
  }
  checks.run();
  const auto read = testlibreoffice::recalculatedSheetsOfEach(files, folder_.path() / "read", sheets);
  for (std::size_t i = 0; i < pasted.size(); ++i) {
    SCOPED_TRACE(pasted[i].name);
    ASSERT_TRUE(read[i].count(pasted[i].sheet));
    for (const auto& [key, value] : pasted[i].shown) {
      const Address at = *parseAddress(key);
      EXPECT_EQ(testlibreoffice::sheetField(read[i].at(pasted[i].sheet), static_cast<std::size_t>(at.row),
                                            static_cast<std::size_t>(at.col)),
                value)
          << key;
    }
  }
}

// A block of filled-down formulas of a real workbook, pasted two rows below its data, reads in
// LibreOffice as LibreOffice's own paste of the same block reads; and so do the fixture's
// arrays, formulas of one value and whole rows.
TARNELL_HEAVY_TEST_F(PasteFormulas, LibreOfficeReadsThePasteAsItsOwn) {
  struct Block {
    fs::path source;
    std::string from, to, sheet;
    std::vector<std::string> compared;
  };
  std::vector<Block> blocks;
  const fs::path corpus(TARNELL_CORPUS_DIR);
  if (fs::exists(corpus / "shared_formulas.xlsx"))
    blocks.push_back({corpus / "shared_formulas.xlsx", "A2:B5", "A43", "Label", {"A43", "A44", "A45", "A46"}});
  savetest::Parts parts = pasteFormulaParts();
  std::string& first = parts["xl/worksheets/sheet1.xml"];
  first.insert(first.find("</sheetData>"), R"(<row r="12"><c r="B12"><f>SUM(1:1)</f><v>1</v></c></row>)");
  blocks.push_back({writePackage(parts, folder_.path() / "fixture.xlsx"), "A1:E12", "A20", "Sheet1",
                    {"C20", "C22", "E20", "E21", "E22", "A29", "B31"}});
  std::vector<fs::path> ours;
  std::vector<std::vector<std::string>> window;
  for (const Block& block : blocks) {
    const Outcome<Workbook> opened = openWorkbook(block.source.string());
    ASSERT_TRUE(opened) << block.source;
    document_ = std::make_shared<TarnellDocument>();
    document_->replaceBook(*opened);
    document_->setSavedSnapshot(*opened);
    ASSERT_EQ(copyPaste(block.from, block.to), "") << block.source;
    // What the window shows of the pasted block, which LibreOffice's reading must show too.
    std::vector<std::string> values;
    for (const std::string& key : block.compared) values.push_back(shown(key));
    window.push_back(std::move(values));
    ours.push_back(folder_.path() / ("ours-" + std::to_string(ours.size()) + ".xlsx"));
    const Outcome<void> saved = saveWorkbook(document_->book(), ours.back(), document_->currentCalculation());
    ASSERT_TRUE(saved) << saved.error().message;
  }
  if (!testlibreoffice::libreOfficeInstalled()) GTEST_SKIP() << "LibreOffice is not installed; no comparison made.";
  std::vector<fs::path> theirs;
  for (const Block& block : blocks) {
    const std::string statements = "  sheet = doc.Sheets.getByName(\"" + block.sheet + "\")\n" +
                                   "  sheet.copyRange(sheet.getCellRangeByName(\"" + block.to +
                                   "\").getCellAddress(), sheet.getCellRangeByName(\"" + block.from +
                                   "\").getRangeAddress())\n";
    const fs::path office = folder_.path() / ("libreoffice-" + std::to_string(theirs.size()));
    fs::create_directories(office);
    const std::vector<fs::path> edited = savetest::libreOfficeEditedFiles(block.source, {statements}, office);
    ASSERT_EQ(edited.size(), 1u);
    theirs.push_back(edited.front());
  }
  std::vector<fs::path> all = ours;
  all.insert(all.end(), theirs.begin(), theirs.end());
  std::vector<std::string> names;
  for (const Block& block : blocks) names.push_back(block.sheet);
  const auto read = testlibreoffice::recalculatedSheetsOfEach(all, folder_.path() / "read", names);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto& mine = read[i].at(blocks[i].sheet);
    const auto& own = read[blocks.size() + i].at(blocks[i].sheet);
    for (std::size_t k = 0; k < blocks[i].compared.size(); ++k) {
      const std::string& key = blocks[i].compared[k];
      const Address at = *parseAddress(key);
      const auto field = [&](const testlibreoffice::SheetRows& rows) {
        return testlibreoffice::sheetField(rows, static_cast<std::size_t>(at.row), static_cast<std::size_t>(at.col));
      };
      EXPECT_EQ(field(mine), field(own)) << blocks[i].source << " " << key;
      EXPECT_EQ(field(mine), window[i][k]) << blocks[i].source << " " << key;
    }
  }
}

}  // namespace
}  // namespace tarnell
