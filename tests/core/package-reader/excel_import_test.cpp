/*
 * Builds small packages in memory, changes single parts of them, imports them and compares either
 * the workbook that comes out or the sentence of the refusal. Each test starts from
 * `minimalPackage`, so its own text shows only the markup its result depends on. `imported` throws
 * on a refusal and `refusal` returns "(imported)" on success, so an outcome of the wrong kind
 * fails the test either way. Tests that need the outcome itself, for the shared bytes, a file path
 * or the cancelled flag, call `importExcelWorkbook` directly.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "package_builder.h"
#include "import_helpers.h"
#include "base/OperationCancellation.h"
#include "package/ExcelArchive.h"
#include "package-reader/ExcelImport.h"
#include "package-reader/ImportState.h"
#include "package-reader/PackageStrings.h"
#include "package-reader/WorkbookPart.h"

namespace tarnell {
namespace {

using packagetest::minimalPackage;
using packagetest::Package;

using packagetest::imported;
using packagetest::refusal;

TEST(ExcelImport, BuildsSheetsAndASourceThatSharesThePackageBytes) {
  // The workbook part set next lists rId2 before rId1, so sheet order and relationship order
  // disagree and a reader that followed the ids would swap the first two names.
  Package package = minimalPackage({"Data", "Summary", "Hidden"});
  package.set("xl/workbook.xml",
              packagetest::workbookXml({"name=\"Data\" r:id=\"rId2\"", "name=\"Summary\" r:id=\"rId1\" state=\"visible\"",
                                        "name=\"Hidden\" r:id=\"rId3\" state=\"Visible\""}));
  // Taken once and kept, because the check on `source.archive.shared()` below compares handles,
  // not contents: a copy with equal bytes would fail it.
  const SharedBytes bytes = package.bytes();
  ImportOutcome outcome = importExcelWorkbook(bytes);
  ASSERT_TRUE(outcome) << outcome.error().error.message;
  const Workbook& workbook = *outcome;

  ASSERT_EQ(workbook.sheets.size(), 3u);
  // The order follows the sheet elements, not the relationship ids.
  EXPECT_EQ(workbook.sheets[0].name, "Data");
  EXPECT_EQ(workbook.sheets[1].name, "Summary");
  // "Data" carries no `state` attribute at all; a missing state counts as visible, the same as the
  // exact word on "Summary".
  EXPECT_EQ(workbook.sheets[0].hidden, false);
  EXPECT_EQ(workbook.sheets[1].hidden, false);
  EXPECT_EQ(workbook.sheets[2].hidden, true);  // only "visible" exactly is visible
  EXPECT_EQ(workbook.version, 1);
  EXPECT_FALSE(workbook.hyperlinkBase.has_value());
  EXPECT_FALSE(workbook.names.has_value());
  EXPECT_FALSE(workbook.protection.has_value());

  ASSERT_TRUE(workbook.source.has_value());
  const ExcelSource& source = *workbook.source;
  EXPECT_EQ(source.archive.shared(), bytes) << "the source must hold the parsed bytes themselves";
  EXPECT_EQ(source.schemaRevision, 1);
  EXPECT_EQ(source.scenarioMetadataLoaded, true);
  EXPECT_EQ(source.metadataRevision, 5);
  EXPECT_EQ(source.sheets, workbook.sheets);
  // The paths are keyed by sheet id, not by position. "Data" is first in the workbook but names
  // rId2, so its part is sheet2.xml, and "Summary" gets sheet1.xml.
  EXPECT_EQ(source.paths.at(workbook.sheets[0].id), "xl/worksheets/sheet2.xml");
  EXPECT_EQ(source.paths.at(workbook.sheets[1].id), "xl/worksheets/sheet1.xml");
  EXPECT_EQ(source.paths.size(), 3u);
  EXPECT_TRUE(source.warnings.empty());
  EXPECT_FALSE(source.date1904.has_value());
  ASSERT_EQ(source.styles.size(), 1u);
  EXPECT_EQ(source.styles[0].sourceStyleID, 0);
  // A sheet that names no style of its own takes the source's style 0 as its default.
  EXPECT_EQ(workbook.sheets[0].defaultStyle, source.styles[0]);

  // Every import gives new sheet identities.
  const Workbook again = imported(package);
  EXPECT_NE(again.sheets[0].id, workbook.sheets[0].id);
}

TEST(ExcelImport, ImportsAFileReadingItOnce) {
  // The process id in the folder name keeps test processes running at the same time from
  // overwriting each other's file.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("tarnell-import-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "book.xlsx").string();
  const SharedBytes bytes = minimalPackage().bytes();
  {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes->data(), 1, bytes->size(), file);
    // Closing flushes the buffered bytes to disk; the import below opens the path on its own and
    // could otherwise find a short file.
    std::fclose(file);
  }
  ImportOutcome outcome = importExcelWorkbook(path);
  ASSERT_TRUE(outcome) << outcome.error().error.message;
  // Compared by content here, unlike the in-memory import: the bytes were read back from disk, so
  // they are equal but held in another buffer.
  EXPECT_EQ(outcome->source->archive.bytes(), *bytes);
  // Removing the file afterwards changes nothing: the workbook holds what was parsed.
  std::filesystem::remove_all(folder);
  EXPECT_EQ(outcome->source->archive.size(), bytes->size());

  // The same path, now deleted, serves as the missing file. `rfind(text, 0) == 0` asks whether the
  // message starts with the text; what follows the colon is left open.
  ImportOutcome missing = importExcelWorkbook(path);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().error.message.rfind("The Excel file could not be read: ", 0), 0u);
}

TEST(ExcelImport, RefusesBrokenPackagesWithTheirSentences) {
  const std::string missing = "A required Excel part is missing: ";
  const std::string macro = kMacroEnabledMessage;
  const std::string count = kSheetCountMessage;
  const std::string sheetMissing = kMissingSheetMessage;
  const std::string invalidSheets = kInvalidSheetsMessage;
  // Replaces the workbook part and its relationships together so that they fit each other. With
  // the default of one relationship only rId1 exists, which makes rId9 in the cases below unknown;
  // `extra` adds relationships written out by hand.
  auto withWorkbook = [](std::vector<std::string> sheets, std::size_t relationships = 1, std::string extra = "") {
    Package package = minimalPackage();
    package.set("xl/workbook.xml", packagetest::workbookXml(sheets))
        .set("xl/_rels/workbook.xml.rels", packagetest::relationshipsXml(relationships, extra));
    return package;
  };
  // The names S0 to S100 differ and all use the valid rId1, so the number of sheets is the only
  // thing left to refuse. It is one above the 100 accepted in the next test.
  std::vector<std::string> hundredAndOne;
  for (int i = 0; i < 101; ++i) hundredAndOne.push_back("name=\"S" + std::to_string(i) + "\" r:id=\"rId1\"");

  struct Case {
    const char* what;
    Package package;
    std::string sentence;
  };
  // Each case spoils one thing in a package that would otherwise import. Having no sheets gives
  // the same sentence as having too many. Names are compared after unescaping and without regard
  // to case: "A_x0042_" becomes "AB", since 0x42 is B, and so collides with "ab". The external
  // relationship points at a part that exists, so it is the target mode that refuses it. The name
  // of 32 characters is one over the limit.
  const Case cases[] = {
      {"no content types", minimalPackage().remove("[Content_Types].xml"), missing + "[Content_Types].xml"},
      {"macro content type in any case",
       minimalPackage().set("[Content_Types].xml",
                            packagetest::contentTypesXml("<Override PartName=\"/xl/workbook.xml\" "
                                                         "ContentType=\"application/vnd.ms-excel.sheet.MacroEnabled.main+xml\"/>")),
       macro},
      {"vba project content type",
       minimalPackage().set("[Content_Types].xml", packagetest::contentTypesXml(
                                                       "<Override PartName=\"/xl/p.bin\" ContentType=\"application/vnd.ms-office.VBAPROJECT\"/>")),
       macro},
      {"project part in a folder", minimalPackage().set("xl/VbaProject.BIN", "x"), macro},
      {"no workbook part", minimalPackage().remove("xl/workbook.xml"), missing + "xl/workbook.xml"},
      {"no workbook relationships", minimalPackage().remove("xl/_rels/workbook.xml.rels"),
       missing + "xl/_rels/workbook.xml.rels"},
      {"no sheets element", minimalPackage().set("xl/workbook.xml", "<workbook/>"), count},
      {"101 sheets", withWorkbook(hundredAndOne), count},
      {"sheet without r:id", withWorkbook({"name=\"A\""}), sheetMissing},
      {"unknown relationship", withWorkbook({"name=\"A\" r:id=\"rId9\""}), sheetMissing},
      {"external relationship",
       withWorkbook({"name=\"A\" r:id=\"rX\""}, 1,
                    "<Relationship Id=\"rX\" Target=\"worksheets/sheet1.xml\" TargetMode=\"External\"/>"),
       sheetMissing},
      {"relationship to no part",
       withWorkbook({"name=\"A\" r:id=\"rX\""}, 1, "<Relationship Id=\"rX\" Target=\"worksheets/none.xml\"/>"),
       missing + "xl/worksheets/none.xml"},
      {"names equal but for case", withWorkbook({"name=\"Data\" r:id=\"rId1\"", "name=\"DATA\" r:id=\"rId1\""}),
       invalidSheets},
      {"names equal once unescaped",
       withWorkbook({"name=\"A_x0042_\" r:id=\"rId1\"", "name=\"ab\" r:id=\"rId1\""}), invalidSheets},
      {"two sheets without names", withWorkbook({"r:id=\"rId1\"", "r:id=\"rId1\""}), invalidSheets},
      {"empty name", withWorkbook({"name=\"\" r:id=\"rId1\""}), invalidSheets},
      {"name with a slash", withWorkbook({"name=\"a/b\" r:id=\"rId1\""}), invalidSheets},
      {"name with a bracket", withWorkbook({"name=\"a[1]\" r:id=\"rId1\""}), invalidSheets},
      {"name starting with an apostrophe", withWorkbook({"name=\"'a\" r:id=\"rId1\""}), invalidSheets},
      {"name with an escaped NUL", withWorkbook({"name=\"a_x0000_\" r:id=\"rId1\""}), invalidSheets},
      {"name of 32 characters", withWorkbook({"name=\"" + std::string(32, 'n') + "\" r:id=\"rId1\""}), invalidSheets},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a failure, and `c.what` tells
  // which one failed.
  for (const Case& c : cases) EXPECT_EQ(refusal(c.package), c.sentence) << c.what;

  // Unreadable XML in a required part ends the import with the parser's sentence.
  const std::string broken = refusal(minimalPackage().set("xl/styles.xml", "<styleSheet><fonts></styleSheet>"));
  EXPECT_EQ(broken.rfind(kUnreadableXmlMessage, 0), 0u) << broken;
}

TEST(ExcelImport, AcceptsWhatTheRulesAllow) {
  // The project file name at the package root is not a project part.
  EXPECT_NO_THROW(imported(minimalPackage().set("vbaProject.bin", "x")));

  // 100 sheets, names of 31 characters (counted as characters, not bytes) and a name that
  // differs only in its escaped form.
  std::vector<std::string> names;
  // 98 names here and the two added below make exactly 100, the largest count accepted.
  for (int i = 0; i < 98; ++i) names.push_back("Sheet " + std::to_string(i));
  names.push_back(std::string(31, 'x'));
  // In UTF-8 each é takes two bytes, so this name is 6 + 26 = 32 bytes long; a limit of 31 applied
  // to bytes would refuse it.
  names.push_back("\xC3\xA9t\xC3\xA9 " + std::string(26, 'y'));  // "été " and 26 letters: 31 characters
  const Workbook hundred = imported(minimalPackage(names));
  EXPECT_EQ(hundred.sheets.size(), 100u);
  EXPECT_EQ(hundred.sheets[99].name, names[99]);

  // A target from the package root and one relative to the workbook name the same part; a
  // lower-case "external" is an ordinary target.
  Package package = minimalPackage({"A", "B"});
  package.set("xl/_rels/workbook.xml.rels",
              packagetest::relationshipsXml(0, "<Relationship Id=\"rId1\" Target=\"/xl/worksheets/sheet1.xml\"/>"
                                               "<Relationship Id=\"rId2\" Target=\"../xl/./worksheets//sheet2.xml\" "
                                               "TargetMode=\"external\"/>"));
  const Workbook resolved = imported(package);
  EXPECT_EQ(resolved.source->paths.at(resolved.sheets[0].id), "xl/worksheets/sheet1.xml");
  // Resolved from the folder xl: ".." climbs to the root, "xl" goes down again, and the "." and
  // the empty segment between the two slashes drop out, leaving xl/worksheets/sheet2.xml.
  EXPECT_EQ(resolved.source->paths.at(resolved.sheets[1].id), "xl/worksheets/sheet2.xml");

  // A sheet name with a package escape reads back as the text our writer escaped.
  const Workbook escaped = imported(minimalPackage({"a_x005F_x0041_b"}));
  // Unescaping runs once, from left to right: "_x005F_" turns into an underscore, and the
  // "_x0041_" this produces stays as it is. A second pass would give "aAb".
  EXPECT_EQ(escaped.sheets[0].name, "a_x0041_b");
}

TEST(ExcelImport, KeepsOtherSheetKindsReadOnlyInTheirPlace) {
  // The second part keeps its path under xl/worksheets and only its content changes, so the kind
  // of sheet shows in the root element, recognised here despite its prefix.
  Package package = minimalPackage({"Data", "Chart"});
  package.set("xl/worksheets/sheet2.xml",
              std::string("<c:chartsheet xmlns:c=\"") + packagetest::kMainNamespace + "\"><c:sheetViews/></c:chartsheet>");
  const Workbook workbook = imported(package);
  ASSERT_EQ(workbook.sheets.size(), 2u);
  EXPECT_FALSE(workbook.sheets[0].readOnlyReason.has_value());
  EXPECT_EQ(workbook.sheets[1].readOnlyReason, kReadOnlySheetReason);
  // The sheet keeps its place and name but brings no cells, and that is reported through
  // `readOnlyReason`, not as a warning.
  EXPECT_TRUE(workbook.sheets[1].cells.empty());
  EXPECT_TRUE(workbook.source->warnings.empty());
}

TEST(ExcelImport, ReadsWorkbookLevelProperties) {
  struct Case {
    const char* workbookExtra;
    // Three states: empty when the attribute or its element is absent, true for exactly "true" or
    // "1", and false for other text such as "TRUE".
    std::optional<bool> date1904;
    // An element without attributes gives an empty map, which differs from no element at all. Of
    // two elements the first counts, so `lockWindows` from the second does not appear.
    std::optional<std::map<std::string, std::string>> protection;
  };
  const Case cases[] = {
      {"", std::nullopt, std::nullopt},
      {"<workbookPr date1904=\"true\"/>", true, std::nullopt},
      {"<workbookPr date1904=\"1\"/>", true, std::nullopt},
      {"<workbookPr date1904=\"TRUE\"/>", false, std::nullopt},
      {"<workbookPr/>", std::nullopt, std::nullopt},
      {"<workbookProtection/>", std::nullopt, std::map<std::string, std::string>{}},
      {"<workbookProtection lockStructure=\"1\" workbookPassword=\"CC3D\"/><workbookProtection lockWindows=\"1\"/>",
       std::nullopt, std::map<std::string, std::string>{{"lockStructure", "1"}, {"workbookPassword", "CC3D"}}},
  };
  for (const Case& c : cases) {
    Package package = minimalPackage();
    package.set("xl/workbook.xml", packagetest::workbookXml({"name=\"S\" r:id=\"rId1\""}, c.workbookExtra));
    const Workbook workbook = imported(package);
    EXPECT_EQ(workbook.source->date1904, c.date1904) << c.workbookExtra;
    ASSERT_EQ(workbook.protection.has_value(), c.protection.has_value()) << c.workbookExtra;
    // The ASSERT above has already shown that both sides agree on having a value, so
    // `workbook.protection` can be dereferenced here.
    if (c.protection) {
      EXPECT_EQ(workbook.protection->attributes, *c.protection);
      EXPECT_EQ(workbook.source->protection, workbook.protection);
    }
  }

  // No part and a part without the element both give no value, while an empty element gives an
  // empty string; code that reads the base must tell these apart.
  EXPECT_FALSE(imported(minimalPackage()).hyperlinkBase.has_value());
  const std::string app = "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">";
  EXPECT_EQ(imported(minimalPackage().set("docProps/app.xml", app + "<HyperlinkBase/></Properties>")).hyperlinkBase, "");
  EXPECT_EQ(imported(minimalPackage().set("docProps/app.xml", app + "<HyperlinkBase>http://x/</HyperlinkBase></Properties>"))
                .hyperlinkBase,
            "http://x/");
  EXPECT_FALSE(imported(minimalPackage().set("docProps/app.xml", app + "</Properties>")).hyperlinkBase.has_value());
  // The part may be absent, but once present it has to parse: broken XML here refuses the whole
  // import.
  const std::string broken = refusal(minimalPackage().set("docProps/app.xml", "<Properties>"));
  EXPECT_EQ(broken.rfind(kUnreadableXmlMessage, 0), 0u) << broken;
}

TEST(ExcelImport, NamedCellStylesReachTheWorkbookAndItsSource) {
  Package package = minimalPackage();
  package.set("xl/styles.xml", packagetest::stylesXml("<cellStyleXfs><xf/><xf><alignment horizontal=\"center\"/></xf></cellStyleXfs>"
                                                      "<cellXfs><xf/></cellXfs><cellStyles><cellStyle name=\"Normal\" xfId=\"0\"/>"
                                                      "<cellStyle name=\"Heading\" xfId=\"1\"/></cellStyles>"));
  const Workbook workbook = imported(package);
  ASSERT_TRUE(workbook.cellStyles.has_value());
  // Two `cellStyle` elements go in and one comes out, as "Normal" is not listed. The size must
  // hold before element 0 is read.
  ASSERT_EQ(workbook.cellStyles->size(), 1u);
  EXPECT_EQ((*workbook.cellStyles)[0].name, "Heading");
  // `xfId` counts from 0 within `cellStyleXfs`, so 1 picks the second `xf`, the one with the
  // centred alignment.
  EXPECT_EQ((*workbook.cellStyles)[0].style.horizontal, "center");
  EXPECT_EQ(workbook.source->cellStyles, *workbook.cellStyles);
}

TEST(ExcelImport, ACancelledImportReturnsNothingAndShowsNothing) {
  const SharedBytes bytes = minimalPackage({"A", "B"}).bytes();
  auto token = std::make_shared<OperationCancellation>();
  // Stopped before the import begins, so the result does not depend on timing.
  token->stop();
  const ImportOutcome outcome = runWithCancellationToken(token, [&] { return importExcelWorkbook(bytes); });
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().cancelled);
  // A cancellation has no sentence, so a caller has to check `cancelled` before showing the
  // message.
  EXPECT_TRUE(outcome.error().error.message.empty());
  // The token is in force only during the call; if it stayed behind, later imports would find it
  // stopped and be cancelled too.
  EXPECT_EQ(currentCancellation(), nullptr);

  // A running token changes nothing.
  auto running = std::make_shared<OperationCancellation>();
  EXPECT_TRUE(runWithCancellationToken(running, [&] { return importExcelWorkbook(bytes); }).ok());
}

}  // namespace
}  // namespace tarnell
