#pragma once
// Small packages built in the tests, and workbooks whose source is such a package.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/Workbook.h"
#include "package/XmlDocument.h"

namespace savetest {

using Parts = std::map<std::string, std::string>;  // name -> bytes, written in name order

// A package of `sheetCount` sheets ("Sheet1", ...) with a calculation chain; each sheet's
// sheetData is `sheetData[i]` (defaulting to empty).
Parts twoSheetParts(const std::vector<std::string>& sheetData = {});
// The parts packed as a ZIP archive (deflated).
std::vector<std::uint8_t> pack(const Parts& parts);
// A workbook whose source is that package: sheets with ids "S1", "S2", ... named "Sheet1",
// ..., their paths, and the given cells per sheet (already as the reader would set them).
tarnell::Workbook bookWithSource(const Parts& parts, std::vector<tarnell::Sheet> sheets,
                                 std::vector<tarnell::CellStyle> styles = {tarnell::CellStyle{}});
tarnell::Sheet namedSheet(std::string id, std::string name);

// The parts of a package file, read back.
Parts readPackage(const std::filesystem::path& file);
std::vector<std::uint8_t> readBytes(const std::filesystem::path& file);

// A parsed part (fails the test on bad XML).
tarnell::XmlDocument parse(const std::string& text);

// The bytes of a worksheet part's sheetData element, start tag to end tag ("" without one).
std::string sheetDataBytes(const std::string& worksheet);

// Whether LibreOffice can be run as an oracle here.
bool libreOfficeInstalled();
// The first sheet of a package as LibreOffice reads it, its cells as values rather than as
// shown, one row of fields per row; LibreOffice runs with a profile of its own in `folder`.
std::vector<std::vector<std::string>> libreOfficeValues(const std::filesystem::path& package,
                                                        const std::filesystem::path& folder);
// LibreOffice's reading of a package: the content.xml of the document it converts the file to;
// empty (with a test failure naming its log) when it cannot convert it.
std::string libreOfficeContent(const std::filesystem::path& file);
// LibreOffice's own xlsx of a package, read back by our importer; nothing when LibreOffice is
// not here (a test failure when it cannot convert or we cannot read its file).
std::optional<tarnell::Workbook> libreOfficeWorkbook(const std::filesystem::path& file);
// The same for several packages, converted in one run of LibreOffice: one workbook for each
// file, in order; none when LibreOffice is not here.
std::vector<tarnell::Workbook> libreOfficeWorkbooks(const std::vector<std::filesystem::path>& files);
// The workbook our importer reads from `file`; an empty one, and a test failure, when it
// cannot be read.
tarnell::Workbook importedWorkbook(const std::filesystem::path& file);
// Every part of that converted document (empty, with a test failure, when it cannot convert).
Parts libreOfficeParts(const std::filesystem::path& file);
// The charts LibreOffice embeds in that document: for each, its `chart:class` and the
// content.xml of its object (which holds the series' cell ranges, title and colours).
struct LibreOfficeChart {
  std::string chartClass;
  std::string content;
};
std::vector<LibreOfficeChart> libreOfficeCharts(const std::filesystem::path& file);
// Runs `body`, the statements of a Basic subroutine, in LibreOffice without a window, with a
// profile and home folder of its own inside `folder`. The body makes its files itself (its
// text is placed inside an XML element as it is: write `&amp;` for `&`). False, with a test
// failure naming the log, when LibreOffice fails or does not finish within two minutes.
bool runLibreOfficeBasic(const std::string& body, const std::filesystem::path& folder);
// The Basic statements that store `doc` as an xlsx package at `target` and close it.
std::string libreOfficeStoreStatements(const std::filesystem::path& target);

// LibreOffice's own edit of a package: it opens `source` without a window, runs `statements`
// (Basic, with `doc` the document and `sheet` its first sheet) and stores the result as an
// xlsx package at `target`, which our importer then reads. Nothing (a test failure) when
// LibreOffice fails or its file cannot be read; nothing without a failure when it is not here.
std::optional<tarnell::Workbook> libreOfficeEdited(const std::filesystem::path& source, const std::string& statements,
                                                   const std::filesystem::path& folder);

// A private folder for one test.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace savetest
