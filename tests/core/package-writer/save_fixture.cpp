/*
 * Builds small packages in memory for the save tests, reads packages back as maps from part name
 * to text, and has LibreOffice convert or edit files so that its view can be compared. A test
 * usually starts from twoSheetParts, then packs it or wraps it with bookWithSource. The
 * LibreOffice helpers rest on two runners, libreOfficeConvertAll for conversions and
 * runLibreOfficeBasic for macros, which keep profile and log in the folder they are given; runs at
 * the same time therefore need separate folders. LibreOfficeChecks queues questions and answers
 * them in batches, because starting LibreOffice once per question would be slow.
 */
#include "save_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>

#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <optional>

#include "../package-reader/zip_builder.h"
#include "csv_rows.h"
#include "package-reader/ExcelImport.h"
#include "package/ExcelArchive.h"
#include "package/SheetDataScanner.h"
#include "package/XmlElements.h"
#include "libreoffice_heap.h"

namespace savetest {

// Each string goes as it stands between the sheetData tags of the sheet at its position. There are
// two sheets whatever is passed: one string fills Sheet1 and leaves Sheet2 with an empty
// sheetData, and a third string is ignored.
Parts twoSheetParts(const std::vector<std::string>& sheetData) {
  const auto data = [&](std::size_t i) { return i < sheetData.size() ? sheetData[i] : std::string(); };
  Parts parts;
  // Tests find and cut elements out of these parts by their exact text, so a change of spacing or
  // attribute order here can break a test elsewhere.
  parts["[Content_Types].xml"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      "\r\n"
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/><Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/></Types>)";
  parts["_rels/.rels"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      "\r\n"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
  parts["xl/workbook.xml"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      "\r\n"
      R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><bookViews><workbookView activeTab="0"/></bookViews><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/><sheet name="Sheet2" sheetId="2" r:id="rId2"/></sheets><calcPr calcId="191029"/><extLst><ext uri="{x}"/></extLst></workbook>)";
  // The ids tie the parts together: rId1 and rId2 are the r:id values of the two sheets in
  // xl/workbook.xml, and rId3 and rId4 lead to the styles and the calculation chain. Targets are
  // relative to the xl folder.
  parts["xl/_rels/workbook.xml.rels"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      "\r\n"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet2.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/><Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain" Target="calcChain.xml"/></Relationships>)";
  // There is a single entry in cellXfs, so index 0 is the one cell format a sheet built on this
  // fixture can refer to.
  parts["xl/styles.xml"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      "\r\n"
      R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts><fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills><borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs><cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs><cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>)";
  // The chain names A1 of the first sheet whatever the caller put there, even a plain number, so
  // tests can watch what a save does with it.
  parts["xl/calcChain.xml"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      "\r\n"
      R"(<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><c r="A1" i="1"/></calcChain>)";
  // The index counts from 0 while part names count from 1, so data(0) ends up in sheet1.xml.
  for (std::size_t i = 0; i < 2; ++i) {
    parts["xl/worksheets/sheet" + std::to_string(i + 1) + ".xml"] =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        "\r\n"
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><dimension ref="A1"/><sheetData>)" +
        data(i) + R"(</sheetData><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/></worksheet>)";
  }
  return parts;
}

std::vector<std::uint8_t> pack(const Parts& parts) {
  std::vector<ziptest::Member> members;
  for (const auto& [name, text] : parts) members.push_back(ziptest::deflated(name, text));
  return ziptest::build(members);
}

tarnell::Sheet namedSheet(std::string id, std::string name) {
  tarnell::Sheet sheet;
  sheet.id = std::move(id);
  sheet.name = std::move(name);
  return sheet;
}

// Makes a workbook that looks imported without running the import. The same sheets go into the
// source and the book, so the two agree until a test changes one. Paths follow position: the
// second sheet's id leads to xl/worksheets/sheet2.xml. The ids must differ, or the later sheet
// takes over the earlier one's path, and parts must hold a worksheet for every sheet passed.
tarnell::Workbook bookWithSource(const Parts& parts, std::vector<tarnell::Sheet> sheets,
                                 std::vector<tarnell::CellStyle> styles) {
  tarnell::ExcelSource source;
  source.archive = tarnell::PackageBytes(pack(parts));
  for (std::size_t i = 0; i < sheets.size(); ++i)
    source.paths[sheets[i].id] = "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";
  // This has to be a copy, and to come before the sheets are moved into the book below; after the
  // move there would be nothing left to copy.
  source.sheets = sheets;
  source.styles = std::move(styles);
  tarnell::Workbook book;
  book.sheets = std::move(sheets);
  book.source = tarnell::SharedOptional<tarnell::ExcelSource>(std::move(source));
  return book;
}

// A file that cannot be opened gives an empty vector and no failure, so a test that compares two
// files should make sure they exist.
std::vector<std::uint8_t> readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Goes through ExcelArchive, which serves for LibreOffice's ods files as well as for xlsx. A part
// that cannot be read is recorded as a failure and left out of the map, while the others are still
// returned.
Parts readPackage(const std::filesystem::path& file) {
  Parts parts;
  auto archive = tarnell::ExcelArchive::open(file.string());
  EXPECT_TRUE(archive.ok());
  if (!archive) return parts;
  for (const std::string& name : archive->names()) {
    if (name.ends_with("/")) continue;
    auto bytes = archive->partData(name);
    EXPECT_TRUE(bytes.ok()) << name;
    if (bytes) parts[name] = std::string((*bytes)->begin(), (*bytes)->end());
  }
  return parts;
}

// On a parse error the whole text goes into the failure message and the caller gets an empty
// document, so lookups on it find nothing instead of crashing.
tarnell::XmlDocument parse(const std::string& text) {
  auto document = tarnell::makeXMLDocument(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  EXPECT_TRUE(document.ok()) << text;
  if (!document) return {};
  return std::move(document).value();
}

// Cuts the element's bytes out of the original text instead of writing it out again, so two sheets
// can be compared byte for byte. The scan runs to its end first, which also proves the rows well
// formed. If the scanner cannot start, the result is an empty string without a recorded failure.
std::string sheetDataBytes(const std::string& worksheet) {
  tarnell::SheetDataScanner scanner(worksheet);
  if (!scanner.start()) return {};
  tarnell::SheetDataScanner::Event event = scanner.next();
  // Error has to end the loop as well as End; the check after it then tells which of the two it
  // was.
  while (event != tarnell::SheetDataScanner::Event::End && event != tarnell::SheetDataScanner::Event::Error)
    event = scanner.next();
  EXPECT_EQ(event, tarnell::SheetDataScanner::Event::End) << worksheet;
  const tarnell::XmlByteRange element = scanner.bounds().element();
  return worksheet.substr(element.begin, element.size());
}

// The shell's command -v exits with 0 when soffice is on the PATH. Each call starts a shell, so
// ask once for a batch rather than once for a file.
bool libreOfficeInstalled() { return std::system("command -v soffice > /dev/null 2>&1") == 0; }

// Converts all files in one LibreOffice run. The result has one path for each input, in the same
// order, naming where the output should be; whether LibreOffice wrote it is for the caller to
// check. With a.xlsx and b.xlsx and the extension ods, the copies are in/0.xlsx and in/1.xlsx and
// the results out/0.ods and out/1.ods.
std::vector<std::filesystem::path> libreOfficeConvertAll(const std::vector<std::filesystem::path>& files,
                                                         const std::string& convertTo, const std::string& extension,
                                                         const std::filesystem::path& folder, const std::string& inFilter) {
  if (files.empty()) return {};
  // What an earlier batch in this folder left is never read as this one's.
  std::filesystem::remove_all(folder / "in");
  // The profile folder is left alone, so a further batch in the same folder can start with the
  // profile already made.
  std::filesystem::remove_all(folder / "out");
  std::filesystem::create_directories(folder / "in");
  std::filesystem::create_directories(folder / "out");
  // The time bound only ends a LibreOffice that hangs: the test's own limit would leave it
  // running.
  std::string command = "cd '" + folder.string() + "' && HOME='" + folder.string() +
                        "' " + testlibreoffice::kHeapSetting +
                        "timeout -k 10 420 soffice --headless --norestore -env:UserInstallation=file://" +
                        (folder / "profile").string() + (inFilter.empty() ? "" : " --infilter='" + inFilter + "'") +
                        " --convert-to '" + convertTo + "' --outdir out";
  std::vector<std::filesystem::path> converted;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Numbers in place of the original names keep two files apart that have the same name in
    // different folders, and make the output name predictable.
    const std::string name = std::to_string(i) + files[i].extension().string();
    std::filesystem::copy_file(files[i], folder / "in" / name, std::filesystem::copy_options::overwrite_existing);
    // The path can be relative because the command changes into the folder before it starts
    // soffice.
    command += " 'in/" + name + "'";
    converted.push_back(folder / "out" / (std::to_string(i) + "." + extension));
  }
  command += " > soffice.log 2>&1";
  // Running into the time bound also lands here, as timeout then exits with a status other than 0.
  // The failure is recorded, yet the paths are still returned, so callers meet missing files
  // afterwards.
  if (std::system(command.c_str()) != 0) {
    std::ifstream log(folder / "soffice.log");
    ADD_FAILURE() << "LibreOffice did not run: " << command << "\n" << std::string(std::istreambuf_iterator<char>(log), {});
  }
  return converted;
}

// Returns one entry for each input in the same order, so callers can match them by index. A file
// that was not converted gets an empty map and a failure with LibreOffice's log.
std::vector<Parts> libreOfficePartsOfEach(const std::vector<std::filesystem::path>& files) {
  ScratchFolder scratch;
  std::vector<Parts> parts;
  for (const std::filesystem::path& converted : libreOfficeConvertAll(files, "ods", "ods", scratch.path())) {
    if (!std::filesystem::exists(converted)) {
      // The log lives in the scratch folder, which is deleted when this function returns, so its
      // text must go into the message now.
      std::ifstream log(scratch.path() / "soffice.log");
      // Every pass adds exactly one entry, so the number of entries so far is also the index of
      // the current file. Leaving out the empty entry below would shift every later name and
      // result.
      ADD_FAILURE() << "LibreOffice did not convert " << files[parts.size()] << ": "
                    << std::string(std::istreambuf_iterator<char>(log), {});
      parts.emplace_back();
      continue;
    }
    parts.push_back(readPackage(converted));
  }
  return parts;
}

Parts libreOfficeParts(const std::filesystem::path& file) { return libreOfficePartsOfEach({file}).front(); }

// An empty optional means that LibreOffice is not installed, and a caller can skip its checks. A
// conversion that cannot be read back gives a default Workbook and a recorded failure instead, so
// the two cases stay distinct.
std::vector<std::optional<tarnell::Workbook>> libreOfficeWorkbooks(const std::vector<std::filesystem::path>& files) {
  std::vector<std::optional<tarnell::Workbook>> books(files.size());
  if (!libreOfficeInstalled()) return books;
  ScratchFolder scratch;
  const std::vector<std::filesystem::path> converted = libreOfficeConvertAll(files, "xlsx", "xlsx", scratch.path());
  for (std::size_t i = 0; i < files.size(); ++i) {
    // A conversion that wrote no file is not looked for separately; it shows up here as an import
    // that fails.
    tarnell::ImportOutcome opened = tarnell::importExcelWorkbook(converted[i].string());
    EXPECT_TRUE(opened) << "LibreOffice's xlsx of " << files[i] << " could not be read back";
    books[i] = opened ? std::move(opened).value() : tarnell::Workbook{};
  }
  return books;
}

std::optional<tarnell::Workbook> libreOfficeWorkbook(const std::filesystem::path& file) {
  return libreOfficeWorkbooks({file}).front();
}

tarnell::Workbook importedWorkbook(const std::filesystem::path& file) {
  tarnell::ImportOutcome opened = tarnell::importExcelWorkbook(file.string());
  EXPECT_TRUE(opened) << file << ": " << (opened ? "" : opened.error().error.message);
  if (!opened) return tarnell::Workbook{};
  return std::move(opened).value();
}

// The result is indexed by package, then row, then column, all as text. The converted files stay
// in the caller's folder until the next batch there clears them.
std::vector<std::vector<std::vector<std::string>>> libreOfficeValuesOfEach(
    const std::vector<std::filesystem::path>& packages, const std::filesystem::path& folder) {
  std::vector<std::vector<std::vector<std::string>>> values(packages.size());
  const std::vector<std::filesystem::path> converted = libreOfficeConvertAll(
      packages, "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,false,false", "csv", folder);
  for (std::size_t i = 0; i < converted.size(); ++i) {
    std::ifstream in(converted[i], std::ios::binary);
    // A missing file is recorded and then read as empty text, so the entry keeps its place and
    // later packages keep their index.
    EXPECT_TRUE(in) << "LibreOffice wrote no values for " << packages[i];
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    values[i] = testcsv::csvRows(text);
  }
  return values;
}

std::vector<std::vector<std::string>> libreOfficeValues(const std::filesystem::path& package,
                                                        const std::filesystem::path& folder) {
  return libreOfficeValuesOfEach({package}, folder).front();
}

// In an ods package content.xml holds the sheets and their cells. A file that was not converted
// gives an empty string in its place, so the list stays as long as the input.
std::vector<std::string> libreOfficeContents(const std::vector<std::filesystem::path>& files) {
  std::vector<std::string> contents;
  for (const Parts& parts : libreOfficePartsOfEach(files)) {
    const auto content = parts.find("content.xml");
    contents.push_back(content == parts.end() ? std::string() : content->second);
  }
  return contents;
}

std::string libreOfficeContent(const std::filesystem::path& file) { return libreOfficeContents({file}).front(); }

// LibreOffice stores each embedded chart in the ods as a document of its own, for example Object
// 1/content.xml. The prefix test leaves out the package's main content.xml, and the suffix test
// leaves out the object's other parts, such as its styles.
std::vector<LibreOfficeChart> libreOfficeCharts(const std::filesystem::path& file) {
  std::vector<LibreOfficeChart> found;
  for (const auto& [name, bytes] : libreOfficeParts(file)) {
    if (!name.starts_with("Object ") || !name.ends_with("/content.xml")) continue;
    const tarnell::XmlDocument document = parse(bytes);
    for (pugi::xml_node chart : tarnell::descendantElements(document.root(), "chart")) {
      if (const std::optional<std::string> chartClass = tarnell::xmlAttributeString("chart:class", chart)) {
        found.push_back({*chartClass, bytes});
        // One entry for each object is enough, so the search ends at the first chart element that
        // has a class; those without one are passed over.
        break;
      }
    }
  }
  return found;
}

// Runs body as the macro Main, with the subroutines placed after it in the same module, and
// returns false once a failure is recorded. The text goes into an XML file unescaped, so an
// ampersand or a less-than sign in the Basic code must already be written as an entity.
bool runLibreOfficeBasic(const std::string& body, const std::filesystem::path& folder, const std::string& subroutines) {
  // The time bound only ends a LibreOffice that hangs: the test's own limit would leave it
  // running.
  const std::string start = "cd '" + folder.string() + "' && HOME='" + folder.string() +
                            "' " + testlibreoffice::kHeapSetting +
                            "timeout -k 10 420 soffice --headless --norestore -env:UserInstallation=file://" +
                            (folder / "profile").string() + " ";
  // Returns false so that a caller can record the failure and leave in one statement. The log
  // holds just the latest run, since each start overwrites it.
  const auto failed = [&](const std::string& what) {
    std::ifstream log(folder / "soffice.log");
    ADD_FAILURE() << what << ": " << std::string(std::istreambuf_iterator<char>(log), {});
    return false;
  };
  // A new profile gets its macro library on the first start, which would replace one written
  // before it: start once to make the profile, then put the subroutine into its library.
  if (std::system((start + "--terminate_after_init > soffice.log 2>&1").c_str()) != 0)
    return failed("LibreOffice did not make its profile");
  const std::filesystem::path module = folder / "profile" / "user" / "basic" / "Standard" / "Module1.xba";
  if (!std::filesystem::exists(module)) return failed("LibreOffice's profile has no macro library");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // LibreOffice starts again and reads the module.
  std::ofstream(module, std::ios::binary | std::ios::trunc)
      << R"(<?xml version="1.0" encoding="UTF-8"?>)"
         "\n"
         R"(<script:module xmlns:script="http://openoffice.org/2000/script" script:name="Module1" )"
         R"(script:language="StarBasic">)"
         "\nSub Main\n"
      << body << "\nEnd Sub\n" << subroutines << "</script:module>\n";
  if (std::system((start + "'macro:///Standard.Module1.Main' > soffice.log 2>&1").c_str()) != 0)
    return failed("LibreOffice did not run the macro");
  return true;
}

// The lines expect a variable doc in the surrounding subroutine and declare props themselves, so
// they can stand once in a subroutine and its other statements must not declare that name. In
// Basic props(0) is an array of one element, 0 being its upper bound. The document is closed so
// that the next edit loads the source again.
std::string libreOfficeStoreStatements(const std::filesystem::path& target) {
  return R"(  Dim props(0) As New com.sun.star.beans.PropertyValue
  props(0).Name = "FilterName"
  props(0).Value = "Calc MS Excel 2007 XML"
  doc.storeToURL(ConvertToURL(")" +
         target.string() + R"("), props())
  doc.close(True)
)";
}

// Applies each entry of statements to its own fresh copy of source, all in one LibreOffice run,
// and returns the target paths in the same order. The statements can use doc and sheet, the latter
// being the first sheet; args and props are taken. The list is empty if there was nothing to do,
// LibreOffice is not installed or the run failed.
std::vector<std::filesystem::path> libreOfficeEditedFiles(const std::filesystem::path& source,
                                                          const std::vector<std::string>& statements,
                                                          const std::filesystem::path& folder) {
  if (statements.empty() || !libreOfficeInstalled()) return {};
  // Each edit is a subroutine of its own (its declarations apart from the others'), on the
  // package opened afresh.
  std::string subroutines;
  // Becomes the body of Main. Two edits give the calls Edit0 and Edit1, which write
  // libreoffice-edited-0.xlsx and libreoffice-edited-1.xlsx.
  std::string calls;
  std::vector<std::filesystem::path> targets;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    targets.push_back(folder / ("libreoffice-edited-" + std::to_string(i) + ".xlsx"));
    subroutines += "\nSub Edit" + std::to_string(i) + R"(
  Dim args(0) As New com.sun.star.beans.PropertyValue
  args(0).Name = "Hidden"
  args(0).Value = True
  Dim doc As Object
  doc = StarDesktop.loadComponentFromURL(ConvertToURL(")" +
                   source.string() + R"("), "_blank", 0, args())
  Dim sheet As Object
  sheet = doc.Sheets.getByIndex(0)
)" + statements[i] + "\n" + libreOfficeStoreStatements(targets.back()) + "End Sub\n";
    calls += "  Edit" + std::to_string(i) + "\n";
  }
  if (!runLibreOfficeBasic(calls, folder, subroutines)) return {};
  return targets;
}

// The result is as long as statements whatever happens. An entry stays empty if LibreOffice is
// missing, the run failed or the file could not be read back.
std::vector<std::optional<tarnell::Workbook>> libreOfficeEditedEach(const std::filesystem::path& source,
                                                                    const std::vector<std::string>& statements,
                                                                    const std::filesystem::path& folder) {
  std::vector<std::optional<tarnell::Workbook>> books(statements.size());
  const std::vector<std::filesystem::path> files = libreOfficeEditedFiles(source, statements, folder);
  // Counts over the files and not the statements, because the list of files is empty when no edit
  // was run.
  for (std::size_t i = 0; i < files.size(); ++i) {
    tarnell::ImportOutcome opened = tarnell::importExcelWorkbook(files[i].string());
    EXPECT_TRUE(opened) << "LibreOffice's edit of " << source << " could not be read back (" << statements[i] << ")";
    if (opened) books[i] = std::move(opened).value();
  }
  return books;
}

std::optional<tarnell::Workbook> libreOfficeEdited(const std::filesystem::path& source, const std::string& statements,
                                                   const std::filesystem::path& folder) {
  return libreOfficeEditedEach(source, {statements}, folder).front();
}

// Only queues the question; the file must still exist when run() is called. The leading number
// tells run() the kind: 0 reads LibreOffice's xlsx as a workbook, 1 takes its content.xml, 2
// applies an edit. The fields a kind does not use stay empty.
void LibreOfficeChecks::workbook(std::filesystem::path file, std::string trace,
                                 std::function<void(const tarnell::Workbook*)> check) {
  asked_.push_back({0, std::move(file), {}, std::move(trace), std::move(check), {}});
}

void LibreOfficeChecks::content(std::filesystem::path file, std::string trace,
                                std::function<void(const std::string&)> check) {
  asked_.push_back({1, std::move(file), {}, std::move(trace), {}, std::move(check)});
}

void LibreOfficeChecks::edited(std::filesystem::path source, std::string statements, std::string trace,
                               std::function<void(const tarnell::Workbook*)> check) {
  asked_.push_back({2, std::move(source), std::move(statements), std::move(trace), std::move(check), {}});
}

// Works in three steps: sort the questions into batches, run the batches at the same time, then
// call the checks in the order they were asked. Without LibreOffice the queued checks are dropped
// and none is called.
void LibreOfficeChecks::run() {
  // The queue is emptied before any check runs, so a check that queues a further question does not
  // disturb the list being walked, and a second run does not repeat the first.
  std::vector<Asked> asked = std::move(asked_);
  asked_.clear();
  if (asked.empty() || !libreOfficeInstalled()) return;
  std::vector<std::filesystem::path> readFiles, contentFiles;
  std::vector<std::filesystem::path> sources;  // of the edits, each once, in the order first asked
  // Edits are grouped by source, since one LibreOffice run can apply many edits to the same file.
  std::map<std::filesystem::path, std::vector<std::string>> statements;
  // For an edit of a, a content question on b and another edit of a, the places are 0, 0 and 1:
  // each counts within its own batch, and edits within their source.
  std::vector<std::size_t> place(asked.size());  // in its batch
  for (std::size_t i = 0; i < asked.size(); ++i) {
    Asked& one = asked[i];
    if (one.kind == 0) {
      place[i] = readFiles.size();
      readFiles.push_back(one.file);
    } else if (one.kind == 1) {
      place[i] = contentFiles.size();
      contentFiles.push_back(one.file);
    } else {
      // The test must come before the lookup below, because operator[] creates the entry and the
      // source would then never be listed.
      if (!statements.count(one.file)) sources.push_back(one.file);
      place[i] = statements[one.file].size();
      statements[one.file].push_back(one.statements);
    }
  }
  // Every batch in a LibreOffice of its own, at once.
  std::vector<std::future<std::vector<std::optional<tarnell::Workbook>>>> edits;
  // Each edit batch needs its own folder, as the profile and log lie in it. Pointers keep a
  // growing vector from moving a ScratchFolder, whose destructor deletes the folder.
  std::vector<std::unique_ptr<ScratchFolder>> editFolders;
  for (const std::filesystem::path& source : sources) {
    editFolders.push_back(std::make_unique<ScratchFolder>());
    // The captured reference is to an element of sources, which no longer changes and lives until
    // every result is fetched. The threads share statements, so they use at(), which cannot insert
    // as operator[] could. The folder's path is copied.
    edits.push_back(std::async(std::launch::async, [&statements, &source, folder = editFolders.back()->path()] {
      return libreOfficeEditedEach(source, statements.at(source), folder);
    }));
  }
  std::future<std::vector<std::string>> contents =
      std::async(std::launch::async, [&] { return libreOfficeContents(contentFiles); });
  // Runs on this thread while the others work; the get() calls after it then wait for whatever is
  // unfinished.
  const std::vector<std::optional<tarnell::Workbook>> read = libreOfficeWorkbooks(readFiles);
  const std::vector<std::string> content = contents.get();
  std::map<std::filesystem::path, std::vector<std::optional<tarnell::Workbook>>> theirs;
  // Edits were started in the order of sources, so the same index gives a source and its results.
  for (std::size_t s = 0; s < sources.size(); ++s) theirs[sources[s]] = edits[s].get();
  for (std::size_t i = 0; i < asked.size(); ++i) {
    const Asked& one = asked[i];
    // The trace covers the checks only. Failures recorded inside the batches came earlier and name
    // the file themselves.
    SCOPED_TRACE(one.trace);
    if (one.kind == 0) {
      // The check gets a pointer to a book owned by this function, so it must not keep it after
      // returning. A file that could not be read back still reaches the check, as a default
      // workbook.
      if (read[place[i]]) one.checkBook(&*read[place[i]]);
    } else if (one.kind == 1) {
      // This check is called even when the conversion failed, then with an empty string, while a
      // failed edit below skips its check.
      one.checkContent(content[place[i]]);
    } else {
      const std::optional<tarnell::Workbook>& edited = theirs.at(one.file)[place[i]];
      if (edited) one.checkBook(&*edited);
    }
  }
}

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnell-save-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, which is why it gets the string's own buffer and
  // why pattern holds the real path afterwards.
  const char* made = mkdtemp(pattern.data());
  EXPECT_NE(made, nullptr);
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code error;
  // The overload with an error code does not report a failed removal by throwing, which matters in
  // a destructor; whatever cannot be deleted stays in the temporary folder.
  std::filesystem::remove_all(path_, error);
}

}  // namespace savetest
