// Conditional formats and data validations through the package: an untouched save keeps every
// part byte for byte, an edited rule is rewritten from the model (one dxf appended, the other
// rules' elements as they were), a deleted one goes, hostile portable XML is never written, and
// LibreOffice reads the saved rules as it reads the file's own.
#include <gtest/gtest.h>

#include "corpus_folder.h"

#include <filesystem>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "model/ValidationRecord.h"
#include "package-reader/ColorParsing.h"
#include "package-reader/ConditionalFormattingImport.h"
#include "package-reader/ExcelImport.h"
#include "package/XmlElements.h"
#include "package-writer/ConditionalFormattingWriter.h"
#include "package-writer/SavePipeline.h"
#include "heavy_test.h"
#include "save_fixture.h"

namespace tarnell {
namespace {

// Returns an empty Workbook when the import fails, so callers must check their sheets before
// indexing. The check is EXPECT rather than ASSERT because gtest's ASSERT macros return void and
// cannot stand in a function with a result. The error text is read only on failure, and the
// outcome is moved from only on success.
Workbook ruleSaveOpen(const std::filesystem::path& file) {
  ImportOutcome opened = importExcelWorkbook(file.string());
  EXPECT_TRUE(opened) << (opened ? "" : opened.error().error.message);
  return opened ? std::move(opened).value() : Workbook{};
}

std::filesystem::path ruleSaveCorpus(const char* name) { return std::filesystem::path(TARNELL_CORPUS_DIR) / name; }

// A failed save is recorded as a test failure, but the destination path is still returned, so a
// caller that goes on to read it will fail a second time there. Files saved into one folder need
// different names to stay apart.
std::filesystem::path ruleSaveWrite(const Workbook& book, const savetest::ScratchFolder& folder, const char* name) {
  const std::filesystem::path destination = folder.path() / name;
  const Outcome<void> saved = saveWorkbook(book, destination);
  EXPECT_TRUE(saved.ok()) << (saved.ok() ? "" : saved.error().message);
  return destination;
}

// Returns the matched text in document order. In this regex grammar a dot does not match a line
// break, so an element that spans lines is not found. With the lazy .*? used by most callers a
// match ends at the first closing tag, so neighbouring elements stay separate.
std::vector<std::string> ruleSaveElements(const std::string& part, const std::string& pattern) {
  std::vector<std::string> found;
  // The regex needs a name of its own: the iterators keep a pointer to it, so it has to live as
  // long as the loop.
  const std::regex element(pattern);
  for (auto it = std::sregex_iterator(part.begin(), part.end(), element); it != std::sregex_iterator(); ++it)
    found.push_back(it->str());
  return found;
}

std::size_t ruleSaveCount(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  // The search resumes one character after the last hit, so overlapping hits count too: "aa" is
  // found twice in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// Rules compared without what only identifies them.
ConditionalStyleRule ruleSaveComparable(ConditionalStyleRule rule) {
  // The argument is a copy, so clearing it leaves the caller's rule alone. The id and the position
  // in the source part may differ after a save, when a rule has moved to another group or shifted
  // within its own, while what the rule does is unchanged.
  rule.id.clear();
  rule.sourceGroup.reset();
  rule.sourceIndex.reset();
  return rule;
}

// Only the untouched save runs over this whole list; the editing tests name their files
// themselves, because they rely on the rules found there.
const char* const kRuleSaveFiles[] = {"ConditionalFormattingSamples.xlsx", "NewStyleConditionalFormattings.xlsx",
                                      "conditional_formatting_cell_is.xlsx", "DataValidationEvaluations.xlsx",
                                      "64750.xlsx"};

// Opens and saves each file with no edit between, then compares the two packages part by part as
// raw bytes. The loop runs over the source's parts, so a part that is gone or changed is reported
// by name.
TEST(ConditionalRulesSave, UntouchedWorkbooksKeepEveryPart) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  for (const char* name : kRuleSaveFiles) {
    SCOPED_TRACE(name);
    const Workbook book = ruleSaveOpen(ruleSaveCorpus(name));
    // A failed import yields a workbook without sheets; stopping here keeps that from being saved
    // and compared.
    ASSERT_FALSE(book.sheets.empty());
    savetest::ScratchFolder folder;
    const savetest::Parts source = savetest::readPackage(ruleSaveCorpus(name));
    const savetest::Parts written = savetest::readPackage(ruleSaveWrite(book, folder, "untouched.xlsx"));
    for (const auto& [part, bytes] : source) {
      // The calculation chain is left out of the comparison, both for its presence and for its
      // bytes.
      if (part == "xl/calcChain.xml") continue;
      // This has to be an ASSERT, since at() on the next line throws when the part is absent.
      ASSERT_TRUE(written.count(part)) << part;
      EXPECT_EQ(written.at(part), bytes) << part;
    }
  }
}

// Every rule of each file is changed (priority moved up by 100 where free), saved and read back:
// the reread rules equal the edited model.
TEST(ConditionalRulesSave, EditedRulesReopenEqual) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  for (const char* name : {"ConditionalFormattingSamples.xlsx", "NewStyleConditionalFormattings.xlsx",
                           "conditional_formatting_cell_is.xlsx"}) {
    SCOPED_TRACE(name);
    Workbook book = ruleSaveOpen(ruleSaveCorpus(name));
    std::size_t edited = 0;
    for (Sheet& sheet : book.sheets) {
      if (!sheet.conditionalFormats) continue;
      for (ConditionalStyleRule& rule : sheet.conditionalFormats.edit()) {
        // The same amount is added to each priority, so the order among the rules is kept: 1 and 2
        // become 1001 and 1002. It also makes each rule differ from its source, so none of them
        // can pass as untouched.
        rule.priority += 1000;
        rule.stopIfTrue = true;
        // The fill is set just for these three kinds. Other kinds, such as data bars, are edited
        // through priority and stopIfTrue alone.
        if (rule.kind == "cellIs" || rule.kind == "expression" || rule.kind == "containsText") {
          rule.style.fill = "#12AB34";
          // A style value counts only when its name stands in fields, so setting the fill without
          // listing it would leave the edit incomplete. The search before the push avoids listing
          // it twice.
          if (std::find(rule.fields.begin(), rule.fields.end(), "fill") == rule.fields.end()) rule.fields.push_back("fill");
        }
        ++edited;
      }
    }
    // Without at least one edited rule the comparisons below would pass with nothing compared.
    ASSERT_GT(edited, 0u);
    savetest::ScratchFolder folder;
    const Workbook reopened = ruleSaveOpen(ruleSaveWrite(book, folder, "edited.xlsx"));
    ASSERT_EQ(reopened.sheets.size(), book.sheets.size());
    // Sheets are paired by index, which the size check just above makes valid for both workbooks.
    for (std::size_t s = 0; s < book.sheets.size(); ++s) {
      const Sheet& before = book.sheets[s];
      const Sheet& after = reopened.sheets[s];
      // A sheet without a rule list counts as zero rules, so an absent list and an empty one are
      // treated as equal.
      const std::size_t count = before.conditionalFormats ? before.conditionalFormats->size() : 0;
      ASSERT_EQ(after.conditionalFormats ? after.conditionalFormats->size() : 0, count) << before.name;
      for (std::size_t r = 0; r < count; ++r) {
        // Both sides are copies, so sorting their fields below does not disturb the models. Rules
        // are paired by position, which means the saved file has to keep their order as well.
        ConditionalStyleRule expected = ruleSaveComparable((*before.conditionalFormats)[r]);
        ConditionalStyleRule actual = ruleSaveComparable((*after.conditionalFormats)[r]);
        // Fields are read back in the package's order.
        std::sort(expected.fields.begin(), expected.fields.end());
        std::sort(actual.fields.begin(), actual.fields.end());
        EXPECT_EQ(actual.priority, expected.priority);
        EXPECT_EQ(actual.kind, expected.kind);
        EXPECT_EQ(actual.ranges, expected.ranges);
        EXPECT_EQ(actual.formulas, expected.formulas);
        EXPECT_EQ(actual.thresholds, expected.thresholds);
        EXPECT_EQ(actual.stopIfTrue, expected.stopIfTrue);
        // The fill is compared only where the rule lists it; elsewhere the style's fill is not
        // something the rule sets.
        if (std::find(expected.fields.begin(), expected.fields.end(), "fill") != expected.fields.end()) {
          EXPECT_EQ(actual.style.fill, expected.style.fill);
        }
        EXPECT_EQ(actual.fields, expected.fields);
      }
    }
  }
}

// Changes the fill of one rule and checks the saved XML at three levels: the rule's own group
// changes, the sheet's other groups stay the same text, and styles.xml gains exactly one dxf at
// the end. Appending matters because rules refer to a dxf by its position, so inserting one
// earlier would restyle other rules.
TEST(ConditionalRulesSave, OneChangedFillAppendsOneDxfAndKeepsTheOtherElements) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const std::filesystem::path file = ruleSaveCorpus("ConditionalFormattingSamples.xlsx");
  Workbook book = ruleSaveOpen(file);
  // Products1: a timePeriod rule (kept, not modelled), containsText "Grain" and cellIs < 500.
  Sheet* products = nullptr;
  for (Sheet& sheet : book.sheets)
    if (sheet.name == "Products1") products = &sheet;
  ASSERT_NE(products, nullptr);
  ASSERT_TRUE(products->conditionalFormats);
  // The model holds two rules while the sheet part holds three groups, because the timePeriod rule
  // is not modelled. Model index 1 is therefore group index 2 further down.
  ASSERT_EQ(products->conditionalFormats->size(), 2u);
  // The reference points into the sheet's own list, so the assignments below edit the workbook
  // that is saved.
  ConditionalStyleRule& below = products->conditionalFormats.edit()[1];
  ASSERT_EQ(below.kind, "cellIs");
  below.style.fill = "#336699";
  if (std::find(below.fields.begin(), below.fields.end(), "fill") == below.fields.end()) below.fields.push_back("fill");

  savetest::ScratchFolder folder;
  const std::filesystem::path saved = ruleSaveWrite(book, folder, "fill.xlsx");
  const savetest::Parts source = savetest::readPackage(file);
  const savetest::Parts written = savetest::readPackage(saved);
  // This is the part that holds Products1. The name is fixed here, so the test depends on the
  // layout of this corpus file.
  const std::string sheetPart = "xl/worksheets/sheet2.xml";
  const std::vector<std::string> groupsBefore =
      ruleSaveElements(source.at(sheetPart), "<conditionalFormatting[^>]*>.*?</conditionalFormatting>");
  const std::vector<std::string> groupsAfter =
      ruleSaveElements(written.at(sheetPart), "<conditionalFormatting[^>]*>.*?</conditionalFormatting>");
  // The counts are asserted before indexing: a missing group would otherwise mean reading past the
  // end of a vector.
  ASSERT_EQ(groupsBefore.size(), 3u);
  ASSERT_EQ(groupsAfter.size(), 3u);
  EXPECT_EQ(groupsAfter[0], groupsBefore[0]);  // the unmodelled timePeriod rule
  EXPECT_EQ(groupsAfter[1], groupsBefore[1]);  // containsText
  EXPECT_NE(groupsAfter[2], groupsBefore[2]);
  // A dxfId is a zero-based position. The file has 68 dxfs, numbered 0 to 67, so the appended one
  // is 68 and the count attribute checked below becomes 69.
  EXPECT_NE(groupsAfter[2].find("dxfId=\"68\""), std::string::npos) << groupsAfter[2];

  // The second alternative catches empty dxf elements. They take up a position like the others, so
  // leaving them out would make the counts and indexes wrong.
  const std::vector<std::string> dxfBefore = ruleSaveElements(source.at("xl/styles.xml"), "<dxf>.*?</dxf>|<dxf/>");
  const std::vector<std::string> dxfAfter = ruleSaveElements(written.at("xl/styles.xml"), "<dxf>.*?</dxf>|<dxf/>");
  ASSERT_EQ(dxfAfter.size(), dxfBefore.size() + 1);
  for (std::size_t i = 0; i < dxfBefore.size(); ++i) EXPECT_EQ(dxfAfter[i], dxfBefore[i]) << i;
  // The model's #336699 is written as eight digits with an opaque alpha of FF in front.
  EXPECT_NE(dxfAfter.back().find("FF336699"), std::string::npos) << dxfAfter.back();
  EXPECT_NE(written.at("xl/styles.xml").find("<dxfs count=\"69\">"), std::string::npos);
  // Other worksheets are kept as they were.
  for (const auto& [part, bytes] : source) {
    // The edited sheet is the one worksheet allowed to differ; the rest are compared byte for
    // byte.
    if (part.starts_with("xl/worksheets/sheet") && part != sheetPart) {
      EXPECT_EQ(written.at(part), bytes) << part;
    }
  }

  const Workbook reopened = ruleSaveOpen(saved);
  for (const Sheet& sheet : reopened.sheets)
    if (sheet.name == "Products1") {
      ASSERT_TRUE(sheet.conditionalFormats);
      EXPECT_EQ((*sheet.conditionalFormats)[1].style.fill, "#336699");
      EXPECT_EQ((*sheet.conditionalFormats)[1].formulas, (std::vector<std::string>{"500"}));
    }
}

// Removes one modelled rule and adds a new one that has no place in the source file. A group left
// without rules has to disappear, the new rule needs a group of its own, and the foreign XML it
// carries must not reach the sheet part.
TARNELL_HEAVY_TEST(ConditionalRulesSave, DeletedRulesAndNewRulesFindTheirGroups) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  Workbook book = ruleSaveOpen(ruleSaveCorpus("ConditionalFormattingSamples.xlsx"));
  Sheet* products = nullptr;
  for (Sheet& sheet : book.sheets)
    if (sheet.name == "Products1") products = &sheet;
  ASSERT_NE(products, nullptr);
  // The list is copied, changed and assigned back as a whole, so this also covers a replaced list,
  // not just rules edited in place.
  std::vector<ConditionalStyleRule> rules = *products->conditionalFormats;
  rules.erase(rules.begin());  // containsText: its group goes
  ConditionalStyleRule fresh;
  fresh.id = "fresh";
  fresh.kind = "duplicateValues";
  // A range is a pair of zero-based {row, column} corners, both included. {0, 0} to {0, 0} is the
  // single cell A1, which is written as A1:A1.
  fresh.ranges = {MergeRange{{0, 0}, {0, 0}}};
  fresh.priority = 40;
  fresh.style.bold = true;
  fresh.fields = {"bold"};
  // Hostile portable text: a well-formed element of another kind must never reach the part.
  fresh.portableRuleXML = "<sheetData xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><row r=\"1\"/></sheetData>";
  // The local name is right here but the namespace is not, so a check on the name alone would let
  // it through. The pivot attribute and the inner element are markers to search for after the
  // save.
  fresh.portableGroupXML = "<conditionalFormatting xmlns=\"urn:other\" pivot=\"1\"><evil/></conditionalFormatting>";
  rules.push_back(fresh);
  products->conditionalFormats = rules;

  savetest::ScratchFolder folder;
  const std::filesystem::path saved = ruleSaveWrite(book, folder, "deleted.xlsx");
  const std::string part = savetest::readPackage(saved).at("xl/worksheets/sheet2.xml");
  const std::vector<std::string> groups = ruleSaveElements(part, "<conditionalFormatting[^>]*>.*?</conditionalFormatting>");
  // Three groups in the file, less the containsText group, plus one for the new rule gives three
  // again. The order shows that the kept groups stay in place and the new one follows them.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_NE(groups[0].find("timePeriod"), std::string::npos);
  EXPECT_NE(groups[1].find("cellIs"), std::string::npos);
  EXPECT_NE(groups[2].find("sqref=\"A1:A1\""), std::string::npos) << groups[2];
  EXPECT_NE(groups[2].find("type=\"duplicateValues\""), std::string::npos) << groups[2];
  EXPECT_EQ(part.find("<evil"), std::string::npos);
  EXPECT_EQ(part.find("pivot=\"1\""), std::string::npos);
  // The one occurrence is the sheet's own cell data; a second would mean the rule's portable text
  // had been copied in.
  EXPECT_EQ(ruleSaveCount(part, "<sheetData"), 1u);

  const Workbook reopened = ruleSaveOpen(saved);
  for (const Sheet& sheet : reopened.sheets)
    if (sheet.name == "Products1") {
      ASSERT_TRUE(sheet.conditionalFormats);
      // Two rules in the model, one removed and one added, leave two. The timePeriod rule is still
      // in the part but is not counted here.
      ASSERT_EQ(sheet.conditionalFormats->size(), 2u);
      EXPECT_EQ((*sheet.conditionalFormats)[1].kind, "duplicateValues");
      EXPECT_TRUE((*sheet.conditionalFormats)[1].style.bold);
      EXPECT_EQ((*sheet.conditionalFormats)[1].fields, (std::vector<std::string>{"bold"}));
    }
}

// A rule linked to a second copy in the sheet's extension list is read like any other (a bar up
// to a defined name, its number hidden); when another rule of the sheet changes, its element and
// the sheet's extension list are written back byte for byte, and it reads back equal.
TEST(ConditionalRulesSave, LinkedRulesAreReadAndWrittenBackAsRead) {
  // This file comes from the fixtures folder, so the test needs no corpus and has no skip.
  const std::filesystem::path file = std::filesystem::path(TARNELL_FIXTURES_DIR) / "databar-named-threshold.xlsx";
  Workbook book = ruleSaveOpen(file);
  ASSERT_EQ(book.sheets.size(), 1u);
  Sheet& budget = book.sheets[0];
  ASSERT_TRUE(budget.conditionalFormats);
  ASSERT_EQ(budget.conditionalFormats->size(), 1u);
  // Taken as a copy, because the push_back below may move the list's storage and the rule as first
  // read is needed for the last comparison.
  const ConditionalStyleRule bar = budget.conditionalFormats->front();
  EXPECT_EQ(bar.kind, "dataBar");
  EXPECT_TRUE(conditionalRuleIsSupported(bar));
  EXPECT_EQ(bar.barShowsValue, std::optional<bool>(false));
  ASSERT_TRUE(bar.thresholds);
  ASSERT_EQ(bar.thresholds->size(), 2u);
  // Index 1 is the bar's upper end. The defined name is kept as formula text and is not resolved
  // to a number.
  EXPECT_EQ((*bar.thresholds)[1].kind, "formula");
  EXPECT_EQ((*bar.thresholds)[1].value, std::optional<std::string>("TotalMonthlyIncome"));

  ConditionalStyleRule fresh;
  fresh.id = "fresh";
  fresh.kind = "duplicateValues";
  // Rows 1 to 3 of column 0, which is A2:A4. Adding this rule makes the sheet's rules count as
  // changed, so the writer has to work on a part that also holds the linked rule.
  fresh.ranges = {MergeRange{{1, 0}, {3, 0}}};
  fresh.priority = 2;
  fresh.style.bold = true;
  fresh.fields = {"bold"};
  budget.conditionalFormats.edit().push_back(fresh);
  savetest::ScratchFolder folder;
  const std::filesystem::path saved = ruleSaveWrite(book, folder, "linked.xlsx");
  const std::string before = savetest::readPackage(file).at("xl/worksheets/sheet1.xml");
  const std::string after = savetest::readPackage(saved).at("xl/worksheets/sheet1.xml");
  const std::vector<std::string> rulesBefore = ruleSaveElements(before, "<cfRule[^>]*>.*?</cfRule>");
  // The greedy .* runs on to the last closing extLst, so a list nested inside an extension does
  // not end the match early.
  const std::vector<std::string> extensionsBefore = ruleSaveElements(before, "<extLst><ext uri=\"\\{78C0D931.*</extLst>");
  ASSERT_EQ(rulesBefore.size(), 1u);
  ASSERT_EQ(extensionsBefore.size(), 1u);
  // The whole original text is searched for, not its position, since the added rule may shift what
  // follows it.
  EXPECT_NE(after.find(rulesBefore[0]), std::string::npos) << after;
  EXPECT_NE(after.find(extensionsBefore[0]), std::string::npos) << after;
  EXPECT_NE(after.find("type=\"duplicateValues\""), std::string::npos);

  const Workbook reopened = ruleSaveOpen(saved);
  ASSERT_TRUE(reopened.sheets[0].conditionalFormats);
  ASSERT_EQ(reopened.sheets[0].conditionalFormats->size(), 2u);
  EXPECT_EQ(ruleSaveComparable(reopened.sheets[0].conditionalFormats->front()), ruleSaveComparable(bar));
}

// The writer on a worksheet and styles tree directly: two rules share a group; one gets new
// ranges and leaves for a group of its own with the old group's other attributes, the other
// stays; data bar lengths are written whole and within 0 to 100 whatever the model holds.
TEST(ConditionalRulesSave, RangesEditedOutOfASharedGroupAndBarLengthsBounded) {
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  XmlDocument worksheet = savetest::parse(
      "<worksheet xmlns=\"" + main + "\"><sheetData/>"
      "<conditionalFormatting sqref=\"A1:A5\" pivot=\"0\"><cfRule type=\"cellIs\" priority=\"1\" operator=\"equal\">"
      "<formula>1</formula></cfRule><cfRule type=\"dataBar\" priority=\"2\"><dataBar><cfvo type=\"min\"/>"
      "<cfvo type=\"max\"/><color rgb=\"FF638EC6\"/></dataBar></cfRule></conditionalFormatting>"
      "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/></worksheet>");
  // The stylesheet starts without a dxfs element, so the writer has to create it before the bold
  // style can be stored.
  XmlDocument styles = savetest::parse("<styleSheet xmlns=\"" + main + "\"><fonts count=\"1\"><font/></fonts></styleSheet>");
  Sheet source;
  // The model is read from the same trees that are written to later, so source describes exactly
  // what the worksheet holds before the edit.
  source.conditionalFormats = readConditionalFormatting(worksheet.root(), styles.root(), defaultThemePalette());
  ASSERT_EQ(source.conditionalFormats->size(), 2u);
  // The writer is given both models, so the edits go to this copy and source stays as it was read.
  // Editing source too would leave no difference between them.
  Sheet sheet = source;
  std::vector<ConditionalStyleRule>& rules = sheet.conditionalFormats.edit();
  rules[0].ranges = {MergeRange{{0, 2}, {4, 2}}};  // C1:C5
  rules[0].style.bold = true;
  rules[0].fields = {"bold"};
  // Neither value can be written as a length. The huge minimum is limited to 100, and the maximum,
  // which is not a number and compares false with any bound, also has to come out as 100.
  rules[1].barMinimumLength = 1e300;
  rules[1].barMaximumLength = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(writeConditionalFormatting(source, sheet, worksheet.root(), styles.root()));

  const std::vector<pugi::xml_node> groups = childElements(worksheet.root(), "conditionalFormatting");
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_STREQ(groups[0].attribute("sqref").value(), "A1:A5");
  // The rule that moved away must be gone from the old group; left in both places, it would apply
  // to both ranges.
  ASSERT_EQ(childElements(groups[0], "cfRule").size(), 1u);
  const pugi::xml_node bar = firstChildElement(childElements(groups[0], "cfRule")[0], "dataBar");
  EXPECT_STREQ(bar.attribute("minLength").value(), "100");
  EXPECT_STREQ(bar.attribute("maxLength").value(), "100");
  EXPECT_STREQ(groups[1].attribute("sqref").value(), "C1:C5");
  // The old group's pivot attribute is carried over to the new group, although the edit concerned
  // only the ranges.
  EXPECT_STREQ(groups[1].attribute("pivot").value(), "0");
  const pugi::xml_node moved = childElements(groups[1], "cfRule").at(0);
  // The dxfs list was empty, so the first style added gets position 0 and the count below is 1.
  EXPECT_STREQ(moved.attribute("dxfId").value(), "0");
  // The new group sits with the others, before the page margins.
  EXPECT_EQ(std::string(groups[1].next_sibling().name()), "pageMargins");
  const pugi::xml_node dxfs = firstChildElement(styles.root(), "dxfs");
  ASSERT_TRUE(dxfs);
  EXPECT_STREQ(dxfs.attribute("count").value(), "1");
  EXPECT_STREQ(firstChildElement(firstChildElement(firstChildElement(dxfs, "dxf"), "font"), "b").attribute("val").value(), "1");

  // Read back, the rules are the edited ones.
  const std::vector<ConditionalStyleRule> back = readConditionalFormatting(worksheet.root(), styles.root(), defaultThemePalette());
  ASSERT_EQ(back.size(), 2u);
  // Reading follows document order. The data bar stayed in the first group and now comes first,
  // while the moved rule is second, so rules[0] is compared with back[1].
  EXPECT_EQ(back[0].kind, "dataBar");
  EXPECT_EQ(back[0].barMinimumLength, 100);
  EXPECT_EQ(back[1].ranges, rules[0].ranges);
  EXPECT_TRUE(back[1].style.bold);
  EXPECT_EQ(back[1].fields, std::vector<std::string>{"bold"});
}

// The text is accepted when it is well-formed, its root is in the spreadsheet namespace and its
// local name is the one asked for. The prefix does not matter: x:cfRule bound to the right
// namespace passes, while a bare cfRule with no namespace is refused.
TEST(ConditionalRulesSave, PortableTextIsUsedOnlyForSpreadsheetElementsOfItsKind) {
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  // Each row pairs a text with the element name wanted and whether an element should come back.
  // The refused rows fail in different ways: no namespace, another namespace, another element, an
  // unclosed tag and empty text.
  struct Case {
    std::string text;
    const char* root;
    bool used;
  } cases[] = {
      {"<cfRule xmlns=\"" + main + "\" type=\"cellIs\"/>", "cfRule", true},
      {"<x:cfRule xmlns:x=\"" + main + "\" type=\"cellIs\"/>", "cfRule", true},
      {"<cfRule type=\"cellIs\"/>", "cfRule", false},
      {"<cfRule xmlns=\"urn:other\"/>", "cfRule", false},
      {"<sheetData xmlns=\"" + main + "\"/>", "cfRule", false},
      {"<dataValidation xmlns=\"" + main + "\"/>", "dataValidation", true},
      {"<dataValidation xmlns=\"" + main + "\">", "dataValidation", false},
      {"", "cfRule", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(portableSpreadsheetElement(c.text, c.root).has_value(), c.used) << c.text;
}

// Edits one of 17 validations and expects the saved element to be the old text plus a single
// attribute, with the other sixteen unchanged. A second save from a fresh copy then deletes the
// validations altogether.
TEST(ConditionalRulesSave, AChangedValidationMessageRewritesOnlyItsErrorAttribute) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const std::filesystem::path file = ruleSaveCorpus("DataValidationEvaluations.xlsx");
  Workbook book = ruleSaveOpen(file);
  Sheet& sheet = book.sheets.front();
  ASSERT_TRUE(sheet.validations);
  ASSERT_EQ(sheet.validations->size(), 17u);
  std::vector<ValidationRule> rules = *sheet.validations;
  // A stored rule is changed by unpacking it into fields, editing those and packing them into a
  // record again. Changing the fields alone has no effect until the record is put back into the
  // list.
  ValidationFields third = validationFields(rules[2]);
  ASSERT_EQ(third.kind, "whole");
  // The ampersand is there on purpose: it has to be written as &amp; in the attribute and read
  // back as a plain character.
  third.message = "Whole numbers above zero & nothing else.";
  rules[2] = validationRecord(third);
  sheet.validations = rules;

  savetest::ScratchFolder folder;
  const std::filesystem::path saved = ruleSaveWrite(book, folder, "message.xlsx");
  // The space after the name keeps the enclosing dataValidations element from matching.
  const std::string pattern = "<dataValidation [^>]*>.*?</dataValidation>";
  const std::vector<std::string> before = ruleSaveElements(savetest::readPackage(file).at("xl/worksheets/sheet1.xml"), pattern);
  const std::vector<std::string> after = ruleSaveElements(savetest::readPackage(saved).at("xl/worksheets/sheet1.xml"), pattern);
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (i != 2) {
      EXPECT_EQ(after[i], before[i]) << i;
      continue;
    }
    std::string expected = before[i];
    // The first > ends the start tag, so the text goes in as its last attribute. The expected
    // element is built from the original, which means that attribute order and the formulas must
    // also stay as they were.
    expected.insert(expected.find('>'), " error=\"Whole numbers above zero &amp; nothing else.\"");
    EXPECT_EQ(after[i], expected);
  }
  const Workbook reopened = ruleSaveOpen(saved);
  EXPECT_EQ(validationFields((*reopened.sheets.front().validations)[2]).message, third.message);

  // Every rule deleted: the element goes.
  Workbook cleared = ruleSaveOpen(file);
  // The list is present but empty, which stands for rules that were deleted. It starts from a
  // newly opened workbook, so the message edit above plays no part.
  cleared.sheets.front().validations = std::vector<ValidationRule>{};
  const std::string part = savetest::readPackage(ruleSaveWrite(cleared, folder, "cleared.xlsx")).at("xl/worksheets/sheet1.xml");
  // Searching for the bare name also covers the enclosing dataValidations element, so an empty
  // container left behind would fail here.
  EXPECT_EQ(part.find("dataValidation"), std::string::npos);
}

// Adds a whole-number rule from 1 to 9 on A1 of the last sheet and reads it back. The id is not
// compared, only what the rule does.
TEST(ConditionalRulesSave, ANewValidationGetsItsElementAndReadsBack) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  Workbook book = ruleSaveOpen(ruleSaveCorpus("64750.xlsx"));
  Sheet& sheet = book.sheets.back();
  ValidationFields rule;
  rule.id = "new-rule";
  rule.ranges = {MergeRange{{0, 0}, {0, 0}}};
  rule.kind = "whole";
  rule.comparison = "between";
  rule.first = "1";
  rule.second = "9";
  rule.message = "One digit.";
  // The sheet may have no validations at all; the new rule then starts a list, otherwise it is
  // appended to the rules already there.
  std::vector<ValidationRule> rules = sheet.validations ? *sheet.validations : std::vector<ValidationRule>{};
  rules.push_back(validationRecord(rule));
  sheet.validations = rules;
  savetest::ScratchFolder folder;
  const std::filesystem::path saved = ruleSaveWrite(book, folder, "new.xlsx");
  const Workbook reopened = ruleSaveOpen(saved);
  const Sheet& back = reopened.sheets.back();
  ASSERT_TRUE(back.validations);
  // The rule was added last, so it is looked for at the end, which also requires the saved order
  // to follow the model's.
  const ValidationFields read = validationFields(back.validations->back());
  EXPECT_EQ(read.ranges, rule.ranges);
  EXPECT_EQ(read.kind, "whole");
  EXPECT_EQ(read.first, "1");
  EXPECT_EQ(read.second, "9");
  EXPECT_EQ(read.message, rule.message);
  // The rule above never sets enforce, so this checks the value a new rule gets by default after
  // the round trip.
  EXPECT_TRUE(read.enforce);
}

// A new workbook was not opened from a file, so there are no source elements to keep: the rule,
// its fill style and the validation have to be written from the model alone. No corpus is needed.
TEST(ConditionalRulesSave, ANewWorkbookSavesItsRules) {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  ConditionalStyleRule rule;
  rule.id = "r";
  rule.kind = "cellIs";
  rule.comparison = "greaterThan";
  rule.formulas = std::vector<std::string>{"3"};
  rule.ranges = {MergeRange{{0, 0}, {4, 0}}};
  rule.priority = 1;
  rule.style.fill = "#FFC7CE";
  rule.fields = {"fill"};
  sheet.conditionalFormats = std::vector<ConditionalStyleRule>{rule};
  ValidationFields list;
  list.id = "v";
  list.kind = "list";
  // The quotes belong to the value. They mark a literal list of choices, and losing them in the
  // save would turn the text into something else, so the string is compared whole at the end.
  list.first = "\"Yes,No\"";
  list.ranges = {MergeRange{{0, 1}, {4, 1}}};
  sheet.validations = std::vector<ValidationRule>{validationRecord(list)};
  savetest::ScratchFolder folder;
  const Workbook reopened = ruleSaveOpen(ruleSaveWrite(book, folder, "fresh.xlsx"));
  const Sheet& back = reopened.sheets[0];
  ASSERT_TRUE(back.conditionalFormats);
  ASSERT_EQ(back.conditionalFormats->size(), 1u);
  EXPECT_EQ(back.conditionalFormats->front().formulas, rule.formulas);
  EXPECT_EQ(back.conditionalFormats->front().style.fill, "#FFC7CE");
  ASSERT_TRUE(back.validations);
  ASSERT_EQ(back.validations->size(), 1u);
  EXPECT_EQ(validationFields(back.validations->front()).first, list.first);
}

// Edits the rules and validations of two files, checks the saved files with the project's own
// reader, then has LibreOffice read originals and saved files and compares how many rule elements
// it finds in each.
TARNELL_HEAVY_TEST(ConditionalRulesSave, LibreOfficeReadsTheSavedRulesAsTheFilesOwn) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const bool officeInstalled = savetest::libreOfficeInstalled();
  // LibreOffice reads each original and each saved file, all four in one start at the end.
  savetest::ScratchFolder folder;
  std::vector<std::filesystem::path> readByOffice;
  for (const char* name : {"ConditionalFormattingSamples.xlsx", "DataValidationEvaluations.xlsx"}) {
    SCOPED_TRACE(name);
    Workbook book = ruleSaveOpen(ruleSaveCorpus(name));
    for (Sheet& sheet : book.sheets) {
      // A uniform shift changes each rule and so makes the writer act on it, yet keeps their order
      // and number, which is what the LibreOffice counts depend on.
      if (sheet.conditionalFormats)
        for (ConditionalStyleRule& rule : sheet.conditionalFormats.edit()) rule.priority += 1000;
      if (sheet.validations) {
        std::vector<ValidationRule> rules;
        for (const ValidationRule& record : *sheet.validations) {
          ValidationFields fields = validationFields(record);
          // Giving each validation the same prompt changes them all and leaves one value to look
          // for after reopening.
          fields.prompt = "Checked";
          rules.push_back(validationRecord(fields));
        }
        sheet.validations = rules;
      }
    }
    // The temporary string lives until the end of this statement, so the pointer stays valid
    // during the call.
    const std::filesystem::path edited = ruleSaveWrite(book, folder, (std::string("edited-") + name).c_str());
    // Our own reading of the saved file: every rule and every validation, as edited.
    const Workbook reopened = ruleSaveOpen(edited);
    ASSERT_EQ(reopened.sheets.size(), book.sheets.size());
    for (std::size_t index = 0; index < book.sheets.size(); ++index) {
      const Sheet& mine = book.sheets[index];
      const Sheet& back = reopened.sheets[index];
      EXPECT_EQ(back.conditionalFormats ? back.conditionalFormats->size() : 0u,
                mine.conditionalFormats ? mine.conditionalFormats->size() : 0u) << mine.name;
      ASSERT_EQ(back.validations ? back.validations->size() : 0u, mine.validations ? mine.validations->size() : 0u)
          << mine.name;
      if (back.validations) {
        for (const ValidationRule& record : *back.validations) EXPECT_EQ(validationFields(record).prompt, "Checked");
      }
    }
    // The original goes in first and its saved file right after it; the loop at the end relies on
    // these pairs.
    readByOffice.push_back(ruleSaveCorpus(name));
    readByOffice.push_back(edited);
  }
  // The skip comes only here, so the checks with the project's own reader have already run on a
  // machine without LibreOffice.
  if (!officeInstalled) GTEST_SKIP() << "LibreOffice is not installed; its reading of the saved rules is not checked.";
  const std::vector<std::string> contents = savetest::libreOfficeContents(readByOffice);
  // Steps through the pairs: 0 and 1 belong to the first file, 2 and 3 to the second. The i + 1
  // bound keeps a short result from being read past its end.
  for (std::size_t i = 0; i + 1 < contents.size(); i += 2) {
    SCOPED_TRACE(readByOffice[i].filename().string());
    const std::string& original = contents[i];
    const std::string& saved = contents[i + 1];
    // Two empty texts would agree on zero for each element, so an original that gave no content
    // has to fail here.
    ASSERT_FALSE(original.empty());
    // The trailing space in some names keeps the plural container elements, such as
    // table:content-validations, out of the counts. Only numbers of elements are compared, as the
    // edited priorities and prompts make the contents differ.
    for (const char* what : {"<calcext:conditional-format ", "<calcext:condition ", "<calcext:color-scale",
                             "<calcext:data-bar", "<calcext:icon-set", "<table:content-validation "})
      EXPECT_EQ(ruleSaveCount(saved, what), ruleSaveCount(original, what)) << what;
  }
}

}  // namespace
}  // namespace tarnell
