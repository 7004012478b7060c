#pragma once
// Small packages built in the tests, and workbooks whose source is such a package.
#include <filesystem>
#include <functional>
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
// LibreOffice converts every file of `files` in one start (a start costs seconds, a file a
// fraction of one), with a profile and home folder of its own in `folder`; `convertTo` is what
// follows --convert-to ("xlsx", "ods", a CSV filter and its options). The converted files, in the
// order of `files`: folder/out/<place in the batch>.<extension>; one LibreOffice could not
// convert is missing there. LibreOffice failing to run at all fails the test, naming its log.
// `inFilter`, when given, is how LibreOffice reads the files (--infilter: "CSV:" and options).
std::vector<std::filesystem::path> libreOfficeConvertAll(const std::vector<std::filesystem::path>& files,
                                                         const std::string& convertTo, const std::string& extension,
                                                         const std::filesystem::path& folder,
                                                         const std::string& inFilter = {});
// The first sheet of a package as LibreOffice reads it, its cells as values rather than as
// shown, one row of fields per row; LibreOffice runs with a profile of its own in `folder`.
std::vector<std::vector<std::string>> libreOfficeValues(const std::filesystem::path& package,
                                                        const std::filesystem::path& folder);
// The same for several packages in one LibreOffice start, in their order.
std::vector<std::vector<std::vector<std::string>>> libreOfficeValuesOfEach(
    const std::vector<std::filesystem::path>& packages, const std::filesystem::path& folder);
// LibreOffice's reading of a package: the content.xml of the document it converts the file to;
// empty (with a test failure naming its log) when it cannot convert it.
std::string libreOfficeContent(const std::filesystem::path& file);
// LibreOffice's own xlsx of a package, read back by our importer; nothing when LibreOffice is
// not here (a test failure when it cannot convert or we cannot read its file).
std::optional<tarnell::Workbook> libreOfficeWorkbook(const std::filesystem::path& file);
// The same for several files in one LibreOffice start, in their order: nothing for each when
// LibreOffice is not here.
std::vector<std::optional<tarnell::Workbook>> libreOfficeWorkbooks(const std::vector<std::filesystem::path>& files);
// The workbook our importer reads from `file`; an empty one, and a test failure, when it
// cannot be read.
tarnell::Workbook importedWorkbook(const std::filesystem::path& file);
// Every part of that converted document (empty, with a test failure, when it cannot convert).
Parts libreOfficeParts(const std::filesystem::path& file);
// The same for several files in one LibreOffice start, in their order.
std::vector<Parts> libreOfficePartsOfEach(const std::vector<std::filesystem::path>& files);
// The content.xml of each, in one start.
std::vector<std::string> libreOfficeContents(const std::vector<std::filesystem::path>& files);
// The charts LibreOffice embeds in that document: for each, its `chart:class` and the
// content.xml of its object (which holds the series' cell ranges, title and colours).
struct LibreOfficeChart {
  std::string chartClass;
  std::string content;
};
std::vector<LibreOfficeChart> libreOfficeCharts(const std::filesystem::path& file);
// Runs `body`, the statements of a Basic subroutine, in LibreOffice without a window, with a
// profile and home folder of its own inside `folder`. The body makes its files itself (its
// text is placed inside an XML element as it is: write `&amp;` for `&`); `subroutines` follow
// it in the module. False, with a test failure naming the log, when LibreOffice fails or hangs.
bool runLibreOfficeBasic(const std::string& body, const std::filesystem::path& folder,
                         const std::string& subroutines = {});
// The Basic statements that store `doc` as an xlsx package at `target` and close it.
std::string libreOfficeStoreStatements(const std::filesystem::path& target);

// LibreOffice's own edit of a package: it opens `source` without a window, runs `statements`
// (Basic, with `doc` the document and `sheet` its first sheet) and stores the result as an
// xlsx package in `folder`, which our importer then reads. Nothing (a test failure) when
// LibreOffice fails or its file cannot be read; nothing without a failure when it is not here.
std::optional<tarnell::Workbook> libreOfficeEdited(const std::filesystem::path& source, const std::string& statements,
                                                   const std::filesystem::path& folder);
// LibreOffice's edits of a package, one for each item of `statements`, each on the package as
// read, made in one start and stored as xlsx packages in `folder`: their paths, in the order of
// `statements`; none when LibreOffice is not here or fails (a test failure naming its log).
std::vector<std::filesystem::path> libreOfficeEditedFiles(const std::filesystem::path& source,
                                                          const std::vector<std::string>& statements,
                                                          const std::filesystem::path& folder);
// The same edits read back by our importer, in the order of `statements`.
std::vector<std::optional<tarnell::Workbook>> libreOfficeEditedEach(const std::filesystem::path& source,
                                                                    const std::vector<std::string>& statements,
                                                                    const std::filesystem::path& folder);

// Comparisons with LibreOffice gathered while a test walks its cases and made together at its
// end: LibreOffice reads every file it is given in one start, converts every file to its own
// format in another and makes every edit of one source in another, these starts at once; each
// check is then called, in the order it was asked for, under its trace (the case's name). Without
// LibreOffice nothing is run and no check called, as the forms for one file answer nothing.
class LibreOfficeChecks {
 public:
  // `check(read)` with LibreOffice's xlsx of `file`, read back by our importer (an empty
  // workbook, and a test failure, when it cannot be read): as libreOfficeWorkbook.
  void workbook(std::filesystem::path file, std::string trace, std::function<void(const tarnell::Workbook* read)> check);
  // `check(content)` with the content.xml of LibreOffice's own document of `file`: as
  // libreOfficeContent.
  void content(std::filesystem::path file, std::string trace, std::function<void(const std::string& content)> check);
  // `check(theirs)` with LibreOffice's own edit of `source` (`statements`, as libreOfficeEdited
  // takes them), when it could be made and read back.
  void edited(std::filesystem::path source, std::string statements, std::string trace,
              std::function<void(const tarnell::Workbook* theirs)> check);
  // Runs LibreOffice and the checks.
  void run();

 private:
  struct Asked {
    int kind = 0;  // 0 workbook, 1 content, 2 edit
    std::filesystem::path file;
    std::string statements;
    std::string trace;
    std::function<void(const tarnell::Workbook*)> checkBook;
    std::function<void(const std::string&)> checkContent;
  };
  std::vector<Asked> asked_;
};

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
