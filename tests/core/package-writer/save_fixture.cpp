#include "save_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>

#include <fstream>
#include <iterator>
#include <optional>

#include "../package-reader/zip_builder.h"
#include "csv_rows.h"
#include "package-reader/ExcelImport.h"
#include "package/ExcelArchive.h"
#include "package/SheetDataScanner.h"
#include "package/XmlElements.h"

namespace savetest {

Parts twoSheetParts(const std::vector<std::string>& sheetData) {
  const auto data = [&](std::size_t i) { return i < sheetData.size() ? sheetData[i] : std::string(); };
  Parts parts;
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
  parts["xl/_rels/workbook.xml.rels"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      "\r\n"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet2.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/><Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain" Target="calcChain.xml"/></Relationships>)";
  parts["xl/styles.xml"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      "\r\n"
      R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts><fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills><borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs><cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs><cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>)";
  parts["xl/calcChain.xml"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      "\r\n"
      R"(<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><c r="A1" i="1"/></calcChain>)";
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

tarnell::Workbook bookWithSource(const Parts& parts, std::vector<tarnell::Sheet> sheets,
                                 std::vector<tarnell::CellStyle> styles) {
  tarnell::ExcelSource source;
  source.archive = tarnell::PackageBytes(pack(parts));
  for (std::size_t i = 0; i < sheets.size(); ++i)
    source.paths[sheets[i].id] = "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";
  source.sheets = sheets;
  source.styles = std::move(styles);
  tarnell::Workbook book;
  book.sheets = std::move(sheets);
  book.source = tarnell::SharedOptional<tarnell::ExcelSource>(std::move(source));
  return book;
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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

tarnell::XmlDocument parse(const std::string& text) {
  auto document = tarnell::makeXMLDocument(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  EXPECT_TRUE(document.ok()) << text;
  if (!document) return {};
  return std::move(document).value();
}

std::string sheetDataBytes(const std::string& worksheet) {
  tarnell::SheetDataScanner scanner(worksheet);
  if (!scanner.start()) return {};
  tarnell::SheetDataScanner::Event event = scanner.next();
  while (event != tarnell::SheetDataScanner::Event::End && event != tarnell::SheetDataScanner::Event::Error)
    event = scanner.next();
  EXPECT_EQ(event, tarnell::SheetDataScanner::Event::End) << worksheet;
  const tarnell::XmlByteRange element = scanner.bounds().element();
  return worksheet.substr(element.begin, element.size());
}

bool libreOfficeInstalled() { return std::system("command -v soffice > /dev/null 2>&1") == 0; }

Parts libreOfficeParts(const std::filesystem::path& file) {
  ScratchFolder scratch;
  const std::string folder = scratch.path().string();
  std::filesystem::copy_file(file, scratch.path() / "book.xlsx");
  const std::string command = "cd '" + folder + "' && soffice -env:UserInstallation=file://" + folder +
                              "/profile --headless --convert-to ods book.xlsx > soffice.log 2>&1";
  if (std::system(command.c_str()) != 0 || !std::filesystem::exists(scratch.path() / "book.ods")) {
    std::ifstream log(scratch.path() / "soffice.log");
    ADD_FAILURE() << "LibreOffice did not convert " << file << ": " << std::string(std::istreambuf_iterator<char>(log), {});
    return {};
  }
  return readPackage(scratch.path() / "book.ods");
}

std::optional<tarnell::Workbook> libreOfficeWorkbook(const std::filesystem::path& file) {
  if (!libreOfficeInstalled()) return std::nullopt;
  ScratchFolder scratch;
  const std::string folder = scratch.path().string();
  std::filesystem::copy_file(file, scratch.path() / "book.xlsx");
  std::filesystem::create_directories(scratch.path() / "out");
  const std::string command = "cd '" + folder + "' && HOME='" + folder + "' timeout 300 soffice --headless --norestore " +
                              "-env:UserInstallation=file://" + folder + "/profile --convert-to xlsx --outdir out " +
                              "book.xlsx > soffice.log 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  tarnell::ImportOutcome opened = tarnell::importExcelWorkbook((scratch.path() / "out" / "book.xlsx").string());
  EXPECT_TRUE(opened) << "LibreOffice's xlsx of " << file << " could not be read back";
  if (!opened) return tarnell::Workbook{};
  return std::move(opened).value();
}

std::vector<tarnell::Workbook> libreOfficeWorkbooks(const std::vector<std::filesystem::path>& files) {
  if (!libreOfficeInstalled() || files.empty()) return {};
  ScratchFolder scratch;
  const std::string folder = scratch.path().string();
  std::filesystem::create_directories(scratch.path() / "out");
  std::string names;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string name = "book" + std::to_string(i) + ".xlsx";
    std::filesystem::copy_file(files[i], scratch.path() / name);
    names += " " + name;
  }
  const std::string command = "cd '" + folder + "' && HOME='" + folder + "' timeout 300 soffice --headless --norestore " +
                              "-env:UserInstallation=file://" + folder + "/profile --convert-to xlsx --outdir out" +
                              names + " > soffice.log 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<tarnell::Workbook> books;
  for (std::size_t i = 0; i < files.size(); ++i) {
    tarnell::ImportOutcome opened =
        tarnell::importExcelWorkbook((scratch.path() / "out" / ("book" + std::to_string(i) + ".xlsx")).string());
    EXPECT_TRUE(opened) << "LibreOffice's xlsx of " << files[i] << " could not be read back";
    books.push_back(opened ? std::move(opened).value() : tarnell::Workbook{});
  }
  return books;
}

tarnell::Workbook importedWorkbook(const std::filesystem::path& file) {
  tarnell::ImportOutcome opened = tarnell::importExcelWorkbook(file.string());
  EXPECT_TRUE(opened) << file << ": " << (opened ? "" : opened.error().error.message);
  if (!opened) return tarnell::Workbook{};
  return std::move(opened).value();
}

std::vector<std::vector<std::string>> libreOfficeValues(const std::filesystem::path& package,
                                                        const std::filesystem::path& folder) {
  const std::string profile = "file://" + (folder / "profile").string();
  const std::string command = "cd '" + folder.string() + "' && HOME='" + folder.string() +
                              "' timeout 300 soffice --headless --norestore -env:UserInstallation=" + profile +
                              " --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,false,false'"
                              " --outdir '" + folder.string() + "' '" + package.string() + "' > /dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(folder / (package.stem().string() + ".csv"), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return testcsv::csvRows(text);
}

std::string libreOfficeContent(const std::filesystem::path& file) {
  const Parts parts = libreOfficeParts(file);
  const auto content = parts.find("content.xml");
  return content == parts.end() ? std::string() : content->second;
}

std::vector<LibreOfficeChart> libreOfficeCharts(const std::filesystem::path& file) {
  std::vector<LibreOfficeChart> found;
  for (const auto& [name, bytes] : libreOfficeParts(file)) {
    if (!name.starts_with("Object ") || !name.ends_with("/content.xml")) continue;
    const tarnell::XmlDocument document = parse(bytes);
    for (pugi::xml_node chart : tarnell::descendantElements(document.root(), "chart")) {
      if (const std::optional<std::string> chartClass = tarnell::xmlAttributeString("chart:class", chart)) {
        found.push_back({*chartClass, bytes});
        break;
      }
    }
  }
  return found;
}

bool runLibreOfficeBasic(const std::string& body, const std::filesystem::path& folder) {
  const std::string start = "cd '" + folder.string() + "' && HOME='" + folder.string() +
                            "' timeout -k 10 120 soffice --headless --norestore -env:UserInstallation=file://" +
                            (folder / "profile").string() + " ";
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
  std::ofstream(module, std::ios::binary | std::ios::trunc)
      << R"(<?xml version="1.0" encoding="UTF-8"?>)"
         "\n"
         R"(<script:module xmlns:script="http://openoffice.org/2000/script" script:name="Module1" )"
         R"(script:language="StarBasic">)"
         "\nSub Main\n"
      << body << "\nEnd Sub\n</script:module>\n";
  if (std::system((start + "'macro:///Standard.Module1.Main' > soffice.log 2>&1").c_str()) != 0)
    return failed("LibreOffice did not run the macro");
  return true;
}

std::string libreOfficeStoreStatements(const std::filesystem::path& target) {
  return R"(  Dim props(0) As New com.sun.star.beans.PropertyValue
  props(0).Name = "FilterName"
  props(0).Value = "Calc MS Excel 2007 XML"
  doc.storeToURL(ConvertToURL(")" +
         target.string() + R"("), props())
  doc.close(True)
)";
}

std::optional<tarnell::Workbook> libreOfficeEdited(const std::filesystem::path& source, const std::string& statements,
                                                   const std::filesystem::path& folder) {
  if (!libreOfficeInstalled()) return std::nullopt;
  const std::filesystem::path target = folder / "libreoffice-edited.xlsx";
  const std::string body = R"(  Dim args(0) As New com.sun.star.beans.PropertyValue
  args(0).Name = "Hidden"
  args(0).Value = True
  Dim doc As Object
  doc = StarDesktop.loadComponentFromURL(ConvertToURL(")" +
                           source.string() + R"("), "_blank", 0, args())
  Dim sheet As Object
  sheet = doc.Sheets.getByIndex(0)
)" + statements + "\n" + libreOfficeStoreStatements(target);
  if (!runLibreOfficeBasic(body, folder)) return std::nullopt;
  tarnell::ImportOutcome opened = tarnell::importExcelWorkbook(target.string());
  EXPECT_TRUE(opened) << "LibreOffice's edit of " << source << " could not be read back";
  if (!opened) return std::nullopt;
  return *opened;
}

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnell-save-test-XXXXXX").string();
  const char* made = mkdtemp(pattern.data());
  EXPECT_NE(made, nullptr);
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

}  // namespace savetest
