// What a deleted sheet's texts leave in the saved package: every shared string that no cell left
// in the package names is emptied in place, so that no text only the deleted sheet showed is
// sent with the file, while every kept cell keeps its index and its text, and every other item
// stays byte for byte. Each delete is made by the registered command, saved, read back, and
// opened in LibreOffice.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "corpus_folder.h"
#include "../package-writer/save_fixture.h"
#include "package-reader/WorkbookPart.h"
#include "package/ExcelArchive.h"
#include "package/XmlElements.h"
#include "package/XmlStream.h"
#include "package-writer/PartAccess.h"

#include "heavy_test.h"
#include "structure_mended_support.h"
#include "test_slices.h"

namespace tarnell {
namespace {

constexpr const char* kSharedStringsMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// The fixture's shared strings: item 0 and 6 both sheets show, 1, 2 (rich text) and 5 only the
// second, 3 and 4 (rich text) only the first.
const std::vector<std::string>& sharedStringsItems() {
  static const std::vector<std::string> items = {
      "<si><t>Region</t></si>",
      "<si><t>Payroll ledger 7731</t></si>",
      R"(<si><r><rPr><b/><sz val="11"/></rPr><t xml:space="preserve">Bonus pool </t></r><r><t>Quintessa</t></r><rPh sb="0" eb="1"><t>Kana</t></rPh></si>)",
      R"(<si><t xml:space="preserve"> North office </t></si>)",
      "<si><r><rPr><i/></rPr><t xml:space=\"preserve\">Italic </t></r><r><t>note</t></r></si>",
      "<si><t>Salaries &amp; Wages 2024</t></si>",
      "<si><t>Total</t></si>",
  };
  return items;
}

// Texts only the second sheet shows, in its shared strings and its inline string.
const std::vector<std::string>& sharedStringsSecret() {
  static const std::vector<std::string> texts = {"Payroll", "7731", "Bonus", "Quintessa", "Kana", "Salaries", "Zephyrine"};
  return texts;
}

std::string sharedStringsCell(const std::string& at, int index) {
  return "<c r=\"" + at + "\" t=\"s\"><v>" + std::to_string(index) + "</v></c>";
}

// The shared strings part around `items`, `prefix` on every element ("x:" declares it).
std::string sharedStringsPart(const std::vector<std::string>& items, const std::string& prefix = "") {
  std::string part = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                     "\r\n<" + prefix + "sst xmlns" + (prefix.empty() ? "" : ":" + prefix.substr(0, prefix.size() - 1)) +
                     "=\"" + kSharedStringsMainNamespace + "\" count=\"9\" uniqueCount=\"" +
                     std::to_string(items.size()) + "\">";
  for (const std::string& item : items) part += item;
  return part + "</" + prefix + "sst>";
}

// Gives every element of the item a prefix.
std::string sharedStringsPrefixed(std::string item, const std::string& prefix) {
  for (std::size_t at = item.find('<'); at != std::string::npos; at = item.find('<', at + 1))
    item.insert(item[at + 1] == '/' ? at + 2 : at + 1, prefix);
  return item;
}

// A two-sheet package whose sheets show the fixture's shared strings: the first `first`, the
// second `second` and an inline string; with `items`, its shared strings part.
savetest::Parts sharedStringsParts(const std::vector<int>& first, const std::vector<int>& second,
                                   const std::optional<std::string>& strings) {
  const auto rows = [](const std::vector<int>& indexes, const std::string& last) {
    std::string text = "<row r=\"1\">" + last;
    for (std::size_t i = 0; i < indexes.size(); ++i)
      text += (i ? "<row r=\"" + std::to_string(i + 1) + "\">" : "") + sharedStringsCell("B" + std::to_string(i + 1), indexes[i]) +
              "</row>";
    return indexes.empty() ? text + "</row>" : text;
  };
  const std::string firstRows = rows(first, "<c r=\"A1\"><v>5</v></c>");
  const std::string secondRows = rows(second, R"(<c r="A1" t="inlineStr"><is><t>Inline Zephyrine</t></is></c>)");
  savetest::Parts parts = savetest::twoSheetParts({firstRows, secondRows});
  if (!strings) return parts;
  parts["xl/sharedStrings.xml"] = *strings;
  std::string& types = parts.at("[Content_Types].xml");
  types.insert(types.find("</Types>"),
               R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)");
  std::string& links = parts.at("xl/_rels/workbook.xml.rels");
  links.insert(links.find("</Relationships>"),
               R"(<Relationship Id="rId5" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)");
  return parts;
}

// Adds a revision log, declared by its content type, holding `content`.
void sharedStringsRevisionLog(savetest::Parts& parts, const std::string& content) {
  parts["xl/revisions/revisionLog1.xml"] = std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") +
                                           "<revisions xmlns=\"" + kSharedStringsMainNamespace + "\">" + content +
                                           "</revisions>";
  std::string& types = parts.at("[Content_Types].xml");
  types.insert(types.find("</Types>"),
               R"(<Override PartName="/xl/revisions/revisionLog1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.revisionLog+xml"/>)");
}

// Runs a registered command on a sheet of `file` as the window does and saves the result: the
// save's outcome, or the refusal's sentence as its error.
Outcome<void> sharedStringsEdited(const fs::path& file, const std::string& command, const nlohmann::json& args,
                                  std::size_t sheetIndex, const fs::path& saved) {
  Outcome<void> written;
  const std::string refused = mendedEdit(file, command, Selection{{0, 0}, {0, 0}}, saved, args, sheetIndex, written);
  if (!refused.empty()) return FileError(refused);
  return written;
}

// The text a constant cell shows; nothing for a formula and any other value.
std::optional<std::string> sharedStringsText(const Cell& cell) {
  if (cell.input.starts_with('=')) return std::nullopt;
  const Value value = literalInputValue(cell.input);
  if (const Value::Text* text = std::get_if<Value::Text>(&value.kind)) return text->value;
  return std::nullopt;
}

// Each text cell of a sheet, with the texts of its runs where it has runs.
std::map<std::string, std::string> sharedStringsTexts(const Sheet& sheet) {
  std::map<std::string, std::string> texts;
  for (const auto& [at, cell] : sheet.cells) {
    std::optional<std::string> text = sharedStringsText(cell);
    if (!text) continue;
    if (cell.richRuns())
      for (const RichRun& run : *cell.richRuns()) *text += "|" + run.text;
    texts[cellKey(at)] = *text;
  }
  return texts;
}

const Sheet* sharedStringsSheet(const Workbook& book, const std::string& name) {
  for (const Sheet& sheet : book.sheets)
    if (sheet.name == name) return &sheet;
  return nullptr;
}

// The second sheet deleted: the items only it showed are emptied in place, whether the part is
// written with prefixes or not, and kept where a revision log still names them; nothing
// else of the part changes but its count of references. No text only it showed is left in any
// part; the first sheet reads back as it was, here and in LibreOffice.
TARNELL_HEAVY_TEST(SheetSharedStrings, DeletedSheetTextsLeaveTheSharedStrings) {
  savetest::ScratchFolder folder;
  struct Case {
    const char* name;
    std::string prefix;
    std::string revisions;           // a revision log's content, when there is one
    std::set<std::size_t> emptied;   // the items emptied
    std::vector<std::string> absent;  // texts left nowhere in the package
    bool utf16 = false;              // the part in UTF-16, which is written again in UTF-8
  };
  const std::vector<std::string> everySecret = sharedStringsSecret();
  const std::vector<Case> cases = {
      {"plain", "", "", {1, 2, 5}, everySecret},
      {"prefixed", "x:", "", {1, 2, 5}, everySecret},
      {"named by a revision log", "", R"(<rcc rId="1" sId="1"><nc r="C3" t="s"><v> 1 </v></nc></rcc>)", {2, 5},
       {"Bonus", "Quintessa", "Kana", "Salaries", "Zephyrine"}},
      {"in UTF-16", "", "", {1, 2, 5}, everySecret, true},
  };
  std::vector<fs::path> saved;
  std::vector<std::optional<Workbook>> ours;
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    std::vector<std::string> items;
    for (const std::string& item : sharedStringsItems())
      items.push_back(one.prefix.empty() ? item : sharedStringsPrefixed(item, one.prefix));
    std::string part = sharedStringsPart(items, one.prefix);
    if (one.utf16) {
      part.replace(part.find("UTF-8"), 5, "UTF-16");
      std::string units = "\xFF\xFE";
      for (const char c : part) units += std::string{c, '\0'};
      part = units;
    }
    savetest::Parts parts = sharedStringsParts({0, 3, 4, 6}, {0, 1, 2, 5, 6}, part);
    if (!one.revisions.empty()) sharedStringsRevisionLog(parts, one.revisions);
    const fs::path source = mendedPackage(parts, folder.path() / (std::string(one.name) + " source.xlsx"));
    const fs::path out = folder.path() / (std::string(one.name) + ".xlsx");
    const Outcome<void> written =
        sharedStringsEdited(source, "deleteSheet:", nlohmann::json{{"button", "Delete Sheet"}}, 1, out);
    ASSERT_TRUE(written) << written.error().message;

    const savetest::Parts after = savetest::readPackage(out);
    EXPECT_FALSE(after.count("xl/worksheets/sheet2.xml"));
    for (const auto& [name, bytes] : after)
      for (const std::string& secret : one.absent) EXPECT_EQ(bytes.find(secret), std::string::npos) << name << ": " << secret;
    // Every item keeps its place; the emptied ones hold an empty text, the others their bytes.
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < items.size(); ++i)
      expected.push_back(one.emptied.count(i) ? "<" + one.prefix + "si><" + one.prefix + "t/></" + one.prefix + "si>"
                                              : items[i]);
    std::string strings = sharedStringsPart(expected, one.prefix);
    strings.replace(strings.find("count=\"9\""), 9, "count=\"4\"");  // the first sheet's four cells
    ASSERT_TRUE(after.count("xl/sharedStrings.xml"));
    if (one.utf16) {
      const XmlDocument written = savetest::parse(after.at("xl/sharedStrings.xml"));
      EXPECT_EQ(std::string_view(written.root().attribute("count").value()), "4");
      std::vector<std::string> itemsNow;
      for (const pugi::xml_node& item : childElements(written.root(), "si")) itemsNow.push_back(serializeElement(item));
      EXPECT_EQ(itemsNow, expected);
      EXPECT_TRUE(after.at("xl/sharedStrings.xml").starts_with(R"(<?xml version="1.0" encoding="UTF-8")"));
    } else {
      EXPECT_EQ(after.at("xl/sharedStrings.xml"), strings);
    }

    const Workbook before = mendedOpened(source);
    const Workbook back = mendedOpened(out);
    ASSERT_EQ(back.sheets.size(), 1U);
    const Sheet* kept = sharedStringsSheet(before, "Sheet1");
    ASSERT_TRUE(kept);
    EXPECT_EQ(sharedStringsTexts(back.sheets[0]), sharedStringsTexts(*kept));
    EXPECT_EQ(sharedStringsTexts(back.sheets[0]).size(), 4U);
    saved.push_back(out);
    ours.push_back(back);
  }
  // LibreOffice reads the kept sheet's texts as this program does.
  const std::vector<std::optional<Workbook>> theirs = savetest::libreOfficeWorkbooks(saved);
  for (std::size_t i = 0; i < theirs.size(); ++i) {
    if (!theirs[i]) continue;
    SCOPED_TRACE(saved[i].filename().string());
    ASSERT_EQ(theirs[i]->sheets.size(), 1U);
    // Their runs may be cut otherwise: the texts alone are compared.
    std::map<std::string, std::optional<std::string>> texts;
    for (const auto& [at, cell] : theirs[i]->sheets[0].cells)
      if (std::optional<std::string> text = sharedStringsText(cell)) texts[cellKey(at)] = text;
    std::map<std::string, std::optional<std::string>> expected;
    for (const auto& [at, cell] : ours[i]->sheets[0].cells)
      if (std::optional<std::string> text = sharedStringsText(cell)) expected[cellKey(at)] = text;
    EXPECT_EQ(texts, expected);
  }
}

// Where no sheet is lost, where the package has no shared strings, or where every item is still
// named by a cell, the shared strings part is not written at all; a part that may name shared
// strings and does not read ends the save with the reader's sentence.
TARNELL_HEAVY_TEST(SheetSharedStrings, SharedStringsStayWhereNothingIsLeftUnnamed) {
  savetest::ScratchFolder folder;
  const std::string strings = sharedStringsPart(sharedStringsItems());
  savetest::Parts unreadable = sharedStringsParts({0, 3, 4, 6}, {0, 1, 2, 5, 6}, strings);
  sharedStringsRevisionLog(unreadable, R"(<rcc rId="1" sId="1"><nc r="C3" t="s"><v>1</v></nc>)");
  const struct {
    const char* name;
    savetest::Parts parts;
    const char* command;
    std::string error;  // the save's sentence begins with it; "" where it saves
  } cases[] = {
      {"duplicated", sharedStringsParts({0, 3, 4, 6}, {0, 1, 2, 5, 6}, strings), "duplicateSheet:", ""},
      {"every item still named", sharedStringsParts({0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 5, 6}, strings), "deleteSheet:", ""},
      {"no shared strings", sharedStringsParts({}, {}, std::nullopt), "deleteSheet:", ""},
      {"unreadable revision log", unreadable, "deleteSheet:", "The Excel file contains unreadable XML: "},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    const fs::path source = mendedPackage(one.parts, folder.path() / (std::string(one.name) + " source.xlsx"));
    const fs::path out = folder.path() / (std::string(one.name) + ".xlsx");
    const Outcome<void> written =
        sharedStringsEdited(source, one.command, nlohmann::json{{"button", "Delete Sheet"}}, 1, out);
    if (!one.error.empty()) {
      ASSERT_FALSE(written);
      EXPECT_TRUE(written.error().message.starts_with(one.error)) << written.error().message;
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    ASSERT_TRUE(written) << written.error().message;
    const savetest::Parts after = savetest::readPackage(out);
    EXPECT_EQ(after.count("xl/sharedStrings.xml"), one.parts.count("xl/sharedStrings.xml"));
    if (one.parts.count("xl/sharedStrings.xml")) {
      EXPECT_EQ(after.at("xl/sharedStrings.xml"), strings);
    }
    EXPECT_EQ(sharedStringsTexts(mendedOpened(out).sheets[0]), sharedStringsTexts(mendedOpened(source).sheets[0]));
  }
}

// Every workbook of the corpus with two or more worksheets and shared strings, its first sheet
// deleted by the command where it accepts: the kept sheets' texts read back as they were, the
// shared strings keep every item in its place, and none of them holds a text that only the
// deleted sheet showed.
TARNELL_HEAVY_TEST(SheetSharedStrings, CorpusDeletesKeepTheKeptSheetsTexts) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  savetest::ScratchFolder folder;
  // Chosen by their packages alone: every copy of the test chooses them again.
  std::vector<fs::path> files;
  for (const fs::path& file : testcorpus::workbooks(TARNELL_CORPUS_DIR, ".xlsx")) {
    Outcome<ExcelArchive> archive = ExcelArchive::open(file.string());
    if (!archive || !archive->hasPart("xl/sharedStrings.xml")) continue;
    Outcome<XmlDocument> links = archive->xmlDocument("xl/_rels/workbook.xml.rels");
    if (!links) continue;
    std::size_t worksheets = 0;
    for (const pugi::xml_node& link : childElements(links->root(), "Relationship"))
      worksheets += std::string_view(link.attribute("Type").value()).ends_with("/worksheet") ? 1 : 0;
    if (worksheets >= 2) files.push_back(file);
  }
  testparallel::TestSlices slices(files.size());
  for (const fs::path& file : slices.myFiles(files)) {
    const std::string name = file.filename().string();
    SCOPED_TRACE(name);
    const fs::path out = folder.path() / name;
    const Outcome<void> written =
        sharedStringsEdited(file, "deleteSheet:", nlohmann::json{{"button", "Delete Sheet"}}, 0, out);
    slices.add("walked");
    if (!written) {
      std::cout << "  " << name << ": " << written.error().message << "\n";
      continue;
    }
    slices.add("deleted");
    const Workbook before = mendedOpened(file);
    const Workbook back = mendedOpened(out);
    ASSERT_EQ(back.sheets.size() + 1, before.sheets.size());
    std::set<std::string> keptTexts;
    for (std::size_t i = 1; i < before.sheets.size(); ++i) {
      EXPECT_EQ(back.sheets[i - 1].name, before.sheets[i].name);
      const std::map<std::string, std::string> texts = sharedStringsTexts(before.sheets[i]);
      EXPECT_EQ(sharedStringsTexts(back.sheets[i - 1]), texts) << before.sheets[i].name;
      for (const auto& [at, cell] : before.sheets[i].cells)
        if (const std::optional<std::string> text = sharedStringsText(cell)) keptTexts.insert(*text);
    }
    const savetest::Parts sourceParts = savetest::readPackage(file);
    const savetest::Parts savedParts = savetest::readPackage(out);
    ASSERT_TRUE(savedParts.count("xl/sharedStrings.xml"));
    const XmlDocument was = savetest::parse(sourceParts.at("xl/sharedStrings.xml"));
    const XmlDocument now = savetest::parse(savedParts.at("xl/sharedStrings.xml"));
    const std::vector<pugi::xml_node> itemsWere = childElements(was.root(), "si");
    const std::vector<pugi::xml_node> itemsNow = childElements(now.root(), "si");
    ASSERT_EQ(itemsNow.size(), itemsWere.size());
    // The texts only the deleted sheet showed, as this program reads them.
    std::set<std::string> gone;
    for (const auto& [at, cell] : before.sheets[0].cells)
      if (const std::optional<std::string> text = sharedStringsText(cell); text && !keptTexts.count(*text))
        gone.insert(*text);
    std::size_t emptied = 0;
    for (std::size_t i = 0; i < itemsNow.size(); ++i) {
      const std::string text = xmlNodeText(itemsNow[i]);
      EXPECT_FALSE(!text.empty() && gone.count(text)) << "item " << i << " still holds " << text;
      if (text.empty() && !xmlNodeText(itemsWere[i]).empty()) ++emptied;
    }
    if (emptied) slices.add("with emptied strings");
  }
  if (slices.copy()) return;
  std::cout << slices.total("walked") << " workbooks walked, " << slices.total("deleted") << " deleted, "
            << slices.total("with emptied strings") << " with emptied strings\n";
  EXPECT_GE(slices.total("deleted"), testcorpus::sampled(40));
  EXPECT_GE(slices.total("with emptied strings"), testcorpus::sampled(30));
}

}  // namespace
}  // namespace tarnell
