// Conditional rules linked to a second copy of themselves in the worksheet's extension list, from
// which other programs draw them: an edit through the manager's command reaches the copy (its
// places, a data bar's thresholds and colour, its other settings kept), a deleted rule takes its
// copy along, a rule whose copy cannot be rewritten is refused with its sentence and can only be
// deleted, and LibreOffice reads the saved file as the window shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/CommandRegistry.h"
#include "conditional/ConditionalRuleEditing.h"
#include "document/CommandCommit.h"
#include "document/HeadlessCommand.h"
#include "document/TarnellDocument.h"
#include "package-reader/ColorParsing.h"
#include "package-reader/ConditionalFormattingImport.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/ConditionalFormattingWriter.h"
#include "package-writer/SavePipeline.h"
#include "package/XmlElements.h"
#include "package/XmlStream.h"
#include "save_fixture.h"

namespace tarnell {
namespace {

namespace fs = std::filesystem;

// The copies' ids in linked-databars.xlsx: the bars over B2:B6 and D2:D6, the icon set over F2:F6
// (a copy with icons of its own) and the icon set kept only as a copy over H2:H6.
constexpr const char* kSalesCopy = "{1A2B3C4D-0001-4A5B-8C6D-7E8F90A1B2C3}";
constexpr const char* kCostsCopy = "{1A2B3C4D-0002-4A5B-8C6D-7E8F90A1B2C3}";
constexpr const char* kScoreCopy = "{1A2B3C4D-0003-4A5B-8C6D-7E8F90A1B2C3}";
constexpr const char* kStarsCopy = "{1A2B3C4D-0004-4A5B-8C6D-7E8F90A1B2C3}";
constexpr const char* kLinkedMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

fs::path linkedFixture(const char* name) { return fs::path(TARNELL_FIXTURES_DIR) / name; }

Workbook linkedOpen(const fs::path& file) {
  ImportOutcome opened = importExcelWorkbook(file.string());
  EXPECT_TRUE(opened) << (opened ? "" : opened.error().error.message);
  return opened ? std::move(opened).value() : Workbook{};
}

// The rule whose first range starts in that column.
const ConditionalStyleRule* linkedRuleAt(const Sheet& sheet, std::int64_t column) {
  if (!sheet.conditionalFormats) return nullptr;
  for (const ConditionalStyleRule& rule : *sheet.conditionalFormats)
    if (!rule.ranges.empty() && rule.ranges.front().start.col == column) return &rule;
  return nullptr;
}

// A workbook open as the window holds it, edited through the registered commands.
struct LinkedSession {
  std::shared_ptr<TarnellDocument> document = std::make_shared<TarnellDocument>();

  explicit LinkedSession(const fs::path& file) {
    const Workbook book = linkedOpen(file);
    document->replaceBook(book);
    document->setSavedSnapshot(book);
  }
  const Sheet& sheet() const { return document->book().sheets.front(); }

  // Runs the command and commits it as the window does; the refusal's sentence, or "" when it ran.
  std::string run(const std::string& command, const nlohmann::json& args, const Selection& area = {}) {
    const std::string sheetID = sheet().id;
    const CommandContext context = headlessCommandContext(*document, sheetID, {area}, args, false);
    const CommandCommitResult result =
        commitCommandEffect(*document, sheetID, CommandRegistry::shared().run(command, context));
    return result.ok ? "" : result.message;
  }
  // The manager's Apply on the rule of that column: the form's answers as it proposes them, with
  // `changes` typed over them.
  std::string edit(std::int64_t column, const nlohmann::json& changes) {
    const ConditionalStyleRule* rule = linkedRuleAt(sheet(), column);
    if (!rule) return "no rule";
    const ConditionalForm form = conditionalFormFor(rule->kind);
    nlohmann::json answers = conditionalFormAnswers(form, sheet(), rule, rule->kind, {});
    answers.update(changes);
    answers["button"] = "Apply";
    answers["rule id"] = rule->id;
    return run("showConditionalFormatting:", answers);
  }
  std::string remove(std::int64_t column) {
    const ConditionalStyleRule* rule = linkedRuleAt(sheet(), column);
    if (!rule) return "no rule";
    return run("showConditionalFormatting:", nlohmann::json{{"button", "Delete Rule"}, {"rule id", rule->id}});
  }
  fs::path save(const savetest::ScratchFolder& folder, const char* name) const {
    const fs::path file = folder.path() / name;
    const Outcome<void> written = saveWorkbook(document->book(), file);
    EXPECT_TRUE(written) << (written ? "" : written.error().message);
    return file;
  }
};

// The saved worksheet, and what it says of a rule's two copies.
struct LinkedPart {
  XmlDocument document;

  explicit LinkedPart(const fs::path& file)
      : document(savetest::parse(savetest::readPackage(file).at("xl/worksheets/sheet1.xml"))) {}
  pugi::xml_node root() const { return document.root(); }

  pugi::xml_node baseGroup(const std::string& sqref) const {
    for (const pugi::xml_node& group : childElements(root(), "conditionalFormatting"))
      if (group.attribute("sqref").value() == sqref) return group;
    return {};
  }
  pugi::xml_node copy(const std::string& id) const {
    const auto copies = conditionalExtensionCopies(root());
    const auto found = copies.find(id);
    return found == copies.end() ? pugi::xml_node() : found->second;
  }
  std::string copyPlaces(const std::string& id) const {
    const pugi::xml_node found = copy(id);
    return found ? xmlNodeText(firstChildElement(found.parent(), "sqref")) : "";
  }
  std::vector<std::string> copyThresholds(const std::string& id) const {
    std::vector<std::string> kinds;
    for (const pugi::xml_node& cfvo : childElements(firstChildElement(copy(id), "dataBar"), "cfvo")) {
      std::string kind = cfvo.attribute("type").value();
      if (const pugi::xml_node formula = firstChildElement(cfvo, "f")) kind += " " + xmlNodeText(formula);
      kinds.push_back(kind);
    }
    return kinds;
  }
  std::string barAttribute(const std::string& id, const char* child, const char* name) const {
    pugi::xml_node bar = firstChildElement(copy(id), "dataBar");
    if (*child) bar = firstChildElement(bar, child);
    return bar.attribute(name).value();
  }
  // Every cfRule of the groups, with the ids they link to.
  std::vector<std::string> links() const {
    std::vector<std::string> found;
    for (const pugi::xml_node& group : childElements(root(), "conditionalFormatting"))
      for (const pugi::xml_node& cfRule : childElements(group, "cfRule"))
        if (const std::optional<std::string> link = linkedConditionalCopyID(cfRule)) found.push_back(*link);
    return found;
  }
};

// The saved file read back: each rule of the model is there with what the window draws it by.
void linkedReopensAs(const fs::path& saved, const Sheet& shown) {
  const Workbook reopened = linkedOpen(saved);
  ASSERT_EQ(reopened.sheets.size(), 1u);
  const Sheet& back = reopened.sheets.front();
  const std::size_t count = shown.conditionalFormats ? shown.conditionalFormats->size() : 0;
  ASSERT_EQ(back.conditionalFormats ? back.conditionalFormats->size() : 0, count);
  for (const ConditionalStyleRule& rule : *shown.conditionalFormats) {
    const ConditionalStyleRule* read = linkedRuleAt(back, rule.ranges.front().start.col);
    ASSERT_NE(read, nullptr) << rule.kind;
    EXPECT_EQ(read->kind, rule.kind);
    EXPECT_EQ(read->ranges, rule.ranges);
    EXPECT_EQ(read->priority, rule.priority);
    EXPECT_EQ(read->unwritableCopy, rule.unwritableCopy);
    if (rule.kind != "dataBar") continue;
    EXPECT_EQ(read->thresholds, rule.thresholds);
    EXPECT_EQ(read->colors, rule.colors);
    EXPECT_EQ(read->barMinimumLength, rule.barMinimumLength);
    EXPECT_EQ(read->barMaximumLength, rule.barMaximumLength);
  }
}

TEST(ConditionalLinkedCopies, ReadingMarksTheRulesWhoseCopiesCannotBeRewritten) {
  const Workbook book = linkedOpen(linkedFixture("linked-databars.xlsx"));
  ASSERT_EQ(book.sheets.size(), 1u);
  const Sheet& sheet = book.sheets.front();
  ASSERT_TRUE(sheet.conditionalFormats);
  // The icon set kept only as a copy is no rule of the model.
  ASSERT_EQ(sheet.conditionalFormats->size(), 3u);
  struct Case {
    std::int64_t column;
    const char* kind;
    bool unwritable;
    double shortest;
    double longest;
  } cases[] = {{1, "dataBar", false, 0, 100}, {3, "dataBar", false, 0, 100}, {5, "iconSet", true, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    const ConditionalStyleRule* rule = linkedRuleAt(sheet, c.column);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->kind, c.kind);
    EXPECT_EQ(rule->unwritableCopy == true, c.unwritable);
    EXPECT_TRUE(conditionalRuleIsSupported(*rule));
    EXPECT_EQ(conditionalRuleEditRefusal(*rule).has_value(), c.unwritable);
    if (rule->kind == "dataBar") {
      EXPECT_EQ(rule->barMinimumLength, c.shortest);
      EXPECT_EQ(rule->barMaximumLength, c.longest);
    }
  }
}

// Each edit or deletion through the manager's command, saved: both copies of the rule say the
// same, the copy's settings the edit did not touch are as they were, the other copies stay, and
// the file reads back as the model.
TEST(ConditionalLinkedCopies, EditsReachTheCopiesAndDeletionsTakeThemAlong) {
  struct Case {
    const char* name;
    std::int64_t column;
    std::optional<nlohmann::json> changes;  // none: Delete Rule
    std::function<void(const LinkedPart&)> check;
  };
  const std::vector<std::string> allCopies = {kSalesCopy, kCostsCopy, kScoreCopy, kStarsCopy};
  const auto keptExcept = [&allCopies](const LinkedPart& part, const std::string& gone) {
    for (const std::string& id : allCopies) EXPECT_EQ(static_cast<bool>(part.copy(id)), id != gone) << id;
  };
  const Case cases[] = {
      {"bar colour and places", 1, nlohmann::json{{"Fill / low / bar color", "#00B050"}, {"Range(s)", "B2:B5"}},
       [&](const LinkedPart& part) {
         EXPECT_TRUE(part.baseGroup("B2:B5"));
         EXPECT_EQ(part.copyPlaces(kSalesCopy), "B2:B5");
         // The bar's border was drawn in its colour and follows it; its thresholds did not change.
         EXPECT_EQ(part.barAttribute(kSalesCopy, "borderColor", "rgb"), "FF00B050");
         EXPECT_EQ(part.copyThresholds(kSalesCopy), (std::vector<std::string>{"autoMin", "autoMax"}));
         EXPECT_EQ(part.barAttribute(kSalesCopy, "", "gradient"), "0");
         EXPECT_EQ(part.barAttribute(kSalesCopy, "", "border"), "1");
         EXPECT_EQ(part.barAttribute(kSalesCopy, "negativeFillColor", "rgb"), "FFFF0000");
         EXPECT_EQ(part.barAttribute(kSalesCopy, "axisColor", "rgb"), "FF000000");
         keptExcept(part, "");
       }},
      {"thresholds the form sets", 3, nlohmann::json{{"Fill / low / bar color", "#7030A0"}},
       [&](const LinkedPart& part) {
         EXPECT_EQ(part.copyPlaces(kCostsCopy), "D2:D6");
         EXPECT_EQ(part.copyThresholds(kCostsCopy), (std::vector<std::string>{"min", "max"}));
         EXPECT_EQ(part.barAttribute(kCostsCopy, "", "gradient"), "0");
         EXPECT_EQ(part.barAttribute(kCostsCopy, "", "minLength"), "0");
         EXPECT_EQ(part.barAttribute(kCostsCopy, "", "maxLength"), "100");
         keptExcept(part, "");
       }},
      {"a bar deleted", 3, std::nullopt,
       [&](const LinkedPart& part) {
         EXPECT_FALSE(part.baseGroup("D2:D6"));
         keptExcept(part, kCostsCopy);
       }},
      {"a bar made a number rule", 1,
       nlohmann::json{{"Rule", "Number"}, {"Comparison", "Greater than"}, {"Text / number", "20"}},
       [&](const LinkedPart& part) {
         const pugi::xml_node group = part.baseGroup("B2:B6");
         ASSERT_TRUE(group);
         EXPECT_STREQ(firstChildElement(group, "cfRule").attribute("type").value(), "cellIs");
         EXPECT_FALSE(firstChildElement(firstChildElement(group, "cfRule"), "extLst"));
         keptExcept(part, kSalesCopy);
       }},
      {"a rule kept as read deleted", 5, std::nullopt,
       [&](const LinkedPart& part) {
         EXPECT_FALSE(part.baseGroup("F2:F6"));
         keptExcept(part, kScoreCopy);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkedSession session(linkedFixture("linked-databars.xlsx"));
    ASSERT_EQ(c.changes ? session.edit(c.column, *c.changes) : session.remove(c.column), "");
    savetest::ScratchFolder folder;
    const fs::path saved = session.save(folder, "edited.xlsx");
    const LinkedPart part(saved);
    c.check(part);
    // Every link of the saved groups finds its copy.
    for (const std::string& link : part.links()) EXPECT_TRUE(part.copy(link)) << link;

    linkedReopensAs(saved, session.sheet());
  }
}

// A rule whose copy cannot be rewritten is refused before anything changes, with the sentence
// that says why, by the command and by the check every stored rule passes.
TEST(ConditionalLinkedCopies, ARuleWhoseCopyCannotBeRewrittenRefusesEdits) {
  LinkedSession session(linkedFixture("linked-databars.xlsx"));
  const Workbook before = session.document->book();
  EXPECT_EQ(session.edit(5, nlohmann::json{{"Reverse icons", true}}), conditional_text::kLinkedCopy);
  EXPECT_EQ(session.document->book(), before);
  const ConditionalStyleRule* icons = linkedRuleAt(session.sheet(), 5);
  ASSERT_NE(icons, nullptr);
  ConditionalStyleRule reversed = *icons;
  reversed.iconReverse = true;
  const Outcome<Workbook> stored = validateConditionalRule(reversed, session.sheet().id, before);
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().message, conditional_text::kLinkedCopy);
}

// Rows inserted above a bar, before or after its edit, move both its copies alike; the edit
// stays in both.
TEST(ConditionalLinkedCopies, RowsInsertedAroundAnEditMoveBothCopies) {
  for (const bool editFirst : {true, false}) {
    SCOPED_TRACE(editFirst ? "edit, then insert" : "insert, then edit");
    LinkedSession session(linkedFixture("linked-databars.xlsx"));
    const auto edit = [&session] { return session.edit(1, nlohmann::json{{"Fill / low / bar color", "#00B050"}}); };
    const auto insert = [&session] {
      return session.run("insertRows:", nlohmann::json::object(), Selection{{0, 0}, {0, 0}});
    };
    ASSERT_EQ(editFirst ? edit() : insert(), "");
    ASSERT_EQ(editFirst ? insert() : edit(), "");
    savetest::ScratchFolder folder;
    const fs::path saved = session.save(folder, "inserted.xlsx");
    const LinkedPart part(saved);
    EXPECT_TRUE(part.baseGroup("B3:B7"));
    EXPECT_EQ(part.copyPlaces(kSalesCopy), "B3:B7");
    EXPECT_EQ(part.barAttribute(kSalesCopy, "borderColor", "rgb"), "FF00B050");
    EXPECT_EQ(part.copyPlaces(kStarsCopy), "H3:H7");
    linkedReopensAs(saved, session.sheet());
  }
}

// The only rule of a sheet deleted: its copy goes, and with it the lists it leaves empty.
TEST(ConditionalLinkedCopies, TheLastCopyTakesItsExtensionListAlong) {
  LinkedSession session(linkedFixture("databar-named-threshold.xlsx"));
  ASSERT_EQ(session.remove(1), "");
  savetest::ScratchFolder folder;
  const LinkedPart part(session.save(folder, "cleared.xlsx"));
  EXPECT_FALSE(firstChildElement(part.root(), "conditionalFormatting"));
  EXPECT_FALSE(firstChildElement(part.root(), "extLst"));
}

// LibreOffice, which takes a linked bar's threshold kinds from its copy and draws a copy left
// without its rule, reads the saved file as the window shows it.
TEST(ConditionalLinkedCopies, LibreOfficeReadsTheSavedRulesAsTheWindowShowsThem) {
  if (!savetest::libreOfficeInstalled()) GTEST_SKIP() << "LibreOffice is not installed.";
  LinkedSession session(linkedFixture("linked-databars.xlsx"));
  ASSERT_EQ(session.edit(1, nlohmann::json{{"Fill / low / bar color", "#00B050"}, {"Range(s)", "B2:B5"}}), "");
  ASSERT_EQ(session.edit(3, nlohmann::json{{"Fill / low / bar color", "#7030A0"}}), "");
  ASSERT_EQ(session.remove(5), "");
  savetest::ScratchFolder folder;
  const std::string content = savetest::libreOfficeContent(session.save(folder, "edited.xlsx"));
  ASSERT_FALSE(content.empty());
  // Each format LibreOffice made, by the cells it covers.
  std::map<std::string, std::string> formats;
  const std::string opening = "<calcext:conditional-format calcext:target-range-address=\"";
  for (std::size_t at = content.find(opening); at != std::string::npos; at = content.find(opening, at + 1)) {
    const std::size_t range = at + opening.size();
    formats[content.substr(range, content.find('"', range) - range)] =
        content.substr(at, content.find("</calcext:conditional-format>", at) - at);
  }
  ASSERT_EQ(formats.size(), 3u) << content;
  const std::string& sales = formats["Bars.B2:Bars.B5"];
  EXPECT_NE(sales.find("positive-color=\"#00b050\""), std::string::npos) << sales;
  const std::string& costs = formats["Bars.D2:Bars.D6"];
  EXPECT_NE(costs.find("positive-color=\"#7030a0\""), std::string::npos) << costs;
  EXPECT_NE(costs.find("calcext:type=\"minimum\""), std::string::npos) << costs;
  EXPECT_NE(costs.find("calcext:type=\"maximum\""), std::string::npos) << costs;
  EXPECT_EQ(costs.find("calcext:type=\"number\""), std::string::npos) << costs;
  // The icon set kept only as a copy, and nothing over the deleted rule's cells.
  EXPECT_NE(formats["Bars.H2:Bars.H6"].find("<calcext:icon-set"), std::string::npos);
  EXPECT_EQ(content.find("Bars.F2:Bars.F6"), std::string::npos);
}

// The writer on a worksheet tree: two bars share a copy group; one gets new places and a new
// priority and leaves for a group of its own, the other stays. Then the other is deleted while a
// new rule is written from an element with a link: a copy belongs to one rule, the one read with
// it first, and only a copy no rule links to any more goes.
TEST(ConditionalLinkedCopies, SharedCopyGroupsSplitAndLinksStayWithTheirRules) {
  const std::string x14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
  const std::string xm = "http://schemas.microsoft.com/office/excel/2006/main";
  const auto bar = [&](const char* priority, const char* link) {
    return std::string("<cfRule type=\"dataBar\" priority=\"") + priority +
           "\"><dataBar><cfvo type=\"min\"/><cfvo type=\"max\"/><color rgb=\"FF638EC6\"/></dataBar><extLst><ext "
           "uri=\"{B025F937-C7B1-47D3-B67F-A62EFF666E3E}\" xmlns:x14=\"" + x14 + "\"><x14:id>" + link +
           "</x14:id></ext></extLst></cfRule>";
  };
  const auto copy = [](const char* priority, const char* link) {
    return std::string("<x14:cfRule type=\"dataBar\" priority=\"") + priority + "\" id=\"" + link +
           "\"><x14:dataBar minLength=\"0\" maxLength=\"100\"><x14:cfvo type=\"autoMin\"/><x14:cfvo "
           "type=\"autoMax\"/></x14:dataBar></x14:cfRule>";
  };
  const std::string text =
      "<worksheet xmlns=\"" + std::string(kLinkedMain) + "\"><sheetData/><conditionalFormatting sqref=\"A1:A5\">" +
      bar("1", "L1") + bar("2", "L2") + "</conditionalFormatting><extLst><ext uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\" "
      "xmlns:x14=\"" + x14 + "\"><x14:conditionalFormattings><x14:conditionalFormatting xmlns:xm=\"" + xm + "\">" +
      copy("1", "L1") + copy("2", "L2") +
      "<xm:sqref>A1:A5</xm:sqref></x14:conditionalFormatting></x14:conditionalFormattings></ext></extLst></worksheet>";
  XmlDocument styles = savetest::parse("<styleSheet xmlns=\"" + std::string(kLinkedMain) + "\"/>");

  XmlDocument moved = savetest::parse(text);
  Sheet source;
  source.conditionalFormats = readConditionalFormatting(moved.root(), styles.root(), defaultThemePalette());
  ASSERT_EQ(source.conditionalFormats->size(), 2u);
  Sheet sheet = source;
  sheet.conditionalFormats.edit()[0].ranges = {MergeRange{{0, 2}, {4, 2}}};  // C1:C5
  sheet.conditionalFormats.edit()[0].priority = 7;
  writeConditionalFormatting(source, sheet, moved.root(), styles.root());
  const auto copies = conditionalExtensionCopies(moved.root());
  ASSERT_EQ(copies.size(), 2u);
  const pugi::xml_node first = copies.at("L1");
  const pugi::xml_node second = copies.at("L2");
  EXPECT_NE(first.parent(), second.parent());
  EXPECT_EQ(xmlNodeText(firstChildElement(first.parent(), "sqref")), "C1:C5");
  EXPECT_EQ(namespaceUriForPrefix(firstChildElement(first.parent(), "sqref"), "xm"), std::optional<std::string>(xm));
  EXPECT_STREQ(first.attribute("priority").value(), "7");
  EXPECT_EQ(xmlNodeText(firstChildElement(second.parent(), "sqref")), "A1:A5");
  EXPECT_STREQ(second.attribute("priority").value(), "2");
  const std::vector<ConditionalStyleRule> back = readConditionalFormatting(moved.root(), styles.root(), defaultThemePalette());
  ASSERT_EQ(back.size(), 2u);

  // The second bar deleted, and a new rule written from an element that links to `link`.
  struct Piece {
    const char* link;
    std::vector<std::string> links;   // of the saved groups' elements, in order
    std::vector<std::string> copies;  // left in the extension list
  } pieceCases[] = {
      {"L1", {"L1", "none"}, {"L1"}},        // held by the rule read with it
      {"L2", {"L1", "L2"}, {"L1", "L2"}},    // its own rule went: the new one takes the copy
      {"L9", {"L1", "none"}, {"L1"}},        // no such copy here
  };
  for (const Piece& c : pieceCases) {
    SCOPED_TRACE(c.link);
    XmlDocument pieces = savetest::parse(text);
    sheet = source;
    std::vector<ConditionalStyleRule>& rules = sheet.conditionalFormats.edit();
    ConditionalStyleRule piece = rules[0];
    piece.id = "piece";
    piece.priority = 9;
    piece.ranges = {MergeRange{{0, 3}, {4, 3}}};  // D1:D5
    piece.sourceGroup.reset();
    piece.sourceIndex.reset();
    piece.portableRuleXML = "<cfRule xmlns=\"" + std::string(kLinkedMain) + "\"" + bar("9", c.link).substr(7);
    rules.pop_back();
    rules.push_back(piece);
    writeConditionalFormatting(source, sheet, pieces.root(), styles.root());
    std::vector<std::string> left;
    for (const auto& [id, copy] : conditionalExtensionCopies(pieces.root())) {
      left.push_back(id);
      EXPECT_EQ(xmlNodeText(firstChildElement(copy.parent(), "sqref")), "A1:A5");
    }
    EXPECT_EQ(left, c.copies);
    std::vector<std::string> links;
    for (const pugi::xml_node& group : childElements(pieces.root(), "conditionalFormatting"))
      for (const pugi::xml_node& cfRule : childElements(group, "cfRule"))
        links.push_back(linkedConditionalCopyID(cfRule).value_or("none"));
    EXPECT_EQ(links, c.links);
  }
}

}  // namespace
}  // namespace tarnell
