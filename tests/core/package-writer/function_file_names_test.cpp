// Another program reads every function of a saved file by the name the save writes: a workbook
// calling each function kind once is saved through the real save, opened by LibreOffice
// (headless, when it is installed) and calculated there. A name LibreOffice does not read, while
// it does read the other form (with or without the "_xlfn." prefix), is a wrong file name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "csv_rows.h"
#include "model/Workbook.h"
#include "package-writer/SavePipeline.h"
#include "save_fixture.h"

namespace tarnell {
namespace {

struct FunctionRow {
  std::string name;
  std::string prefix;  // "", "_xlfn." or "_xlfn._xlws."
  int minimumArguments;
};

std::vector<FunctionRow> functionRows() {
  std::vector<FunctionRow> rows;
#define TARNELL_FUNCTION(ENUM, number, NAME, prefix, family, min_args, max_args, arity, shape, volatility, format, \
                         body)                                                                                    \
  rows.push_back({NAME, std::string(#prefix) == "xlfn" ? "_xlfn." : std::string(#prefix) == "xlws" ? "_xlfn._xlws." : "", \
                  min_args});
#include "common/function_table.def"
#include "libreoffice_heap.h"
#undef TARNELL_FUNCTION
  return rows;
}

// A call of the function as `name` spells it, with its least count of arguments.
std::string callOf(const FunctionRow& row, const std::string& name) {
  if (row.name == "LET") return name + "(_xlpm.a,1,_xlpm.a)";
  if (row.name == "LAMBDA") return name + "(_xlpm.x,_xlpm.x)(1)";
  std::string call = name + "(";
  for (int i = 0; i < row.minimumArguments; ++i) call += i == 0 ? "1" : ",1";
  return call + ")";
}

std::string typedCallOf(const FunctionRow& row) {
  if (row.name == "LET") return "LET(a,1,a)";
  if (row.name == "LAMBDA") return "LAMBDA(x,x)(1)";
  return callOf(row, row.name);
}

bool libreOfficeInstalled() { return std::system("command -v soffice > /dev/null 2>&1") == 0; }

// The first sheet of a package as LibreOffice calculates it, one row of fields per line.
std::vector<std::vector<std::string>> calculatedByLibreOffice(const std::filesystem::path& package,
                                                              const std::filesystem::path& folder) {
  const std::string profile = "file://" + (folder / "profile").string();
  const std::string command = "cd '" + folder.string() + "' && HOME='" + folder.string() +
                              "' " + testlibreoffice::kHeapSetting +
                              "timeout 300 soffice --headless --norestore -env:UserInstallation=" + profile +
                              " --convert-to csv --outdir '" + folder.string() + "' '" + package.string() +
                              "' > /dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(folder / (package.stem().string() + ".csv"), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return testcsv::csvRows(text);
}

// The result LibreOffice gave for each function, by name (row i holds the name in A, the call in B).
std::map<std::string, std::string> resultsByName(const std::vector<std::vector<std::string>>& rows) {
  std::map<std::string, std::string> results;
  for (const std::vector<std::string>& row : rows)
    if (row.size() >= 2 && row[0].rfind("fn ", 0) == 0) results[row[0].substr(3)] = row[1];
  return results;
}

// The published list prefixes the complex functions added with these eight, as the files of the
// format's owner carry them; LibreOffice 7 reads them only bare. The published form is kept.
const std::set<std::string> kPublishedFormLibreOfficeMisreads = {"IMCOSH", "IMCOT",  "IMCSC",  "IMCSCH",
                                                                 "IMSEC",  "IMSECH", "IMSINH", "IMTAN"};

TEST(FunctionFileNames, LibreOfficeReadsEveryFunctionOfASavedFile) {
  const std::vector<FunctionRow> rows = functionRows();
  savetest::ScratchFolder folder;

  // Every function typed into a new workbook and saved as the application saves.
  Workbook book;
  book.sheets = {savetest::namedSheet("N1", "Sheet1")};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto row = static_cast<std::int64_t>(i);
    Cell label = book.sheets[0].cellAt(row, 0);
    label.retype("fn " + rows[i].name);
    ASSERT_TRUE(book.sheets[0].setCell(row, 0, std::move(label)));
    Cell call = book.sheets[0].cellAt(row, 1);
    call.retype("=" + typedCallOf(rows[i]));
    ASSERT_TRUE(book.sheets[0].setCell(row, 1, std::move(call)));
  }
  const std::filesystem::path saved = folder.path() / "saved.xlsx";
  ASSERT_TRUE(saveWorkbook(book, saved).ok());
  const std::string sheet = savetest::readPackage(saved)["xl/worksheets/sheet1.xml"];
  for (const FunctionRow& row : rows)
    EXPECT_NE(sheet.find(">" + callOf(row, row.prefix + row.name)), std::string::npos) << row.name << " in\n" << sheet;

  if (!libreOfficeInstalled()) GTEST_SKIP() << "LibreOffice (soffice) is not installed; its reading of the names is not checked";
  // The same calls with the other form of each name, written directly.
  std::string otherForms;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string other = rows[i].prefix.empty() ? "_xlfn." + rows[i].name : rows[i].name;
    const std::string r = std::to_string(i + 1);
    otherForms += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"inlineStr\"><is><t>fn " + rows[i].name +
                  "</t></is></c><c r=\"B" + r + "\"><f>" + callOf(rows[i], other) + "</f></c></row>";
  }
  const std::filesystem::path other = folder.path() / "other.xlsx";
  {
    const std::vector<std::uint8_t> bytes = savetest::pack(savetest::twoSheetParts({otherForms}));
    std::ofstream out(other, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  const std::map<std::string, std::string> ours = resultsByName(calculatedByLibreOffice(saved, folder.path()));
  const std::map<std::string, std::string> theirs = resultsByName(calculatedByLibreOffice(other, folder.path()));
  ASSERT_EQ(ours.size(), rows.size());
  ASSERT_EQ(theirs.size(), rows.size());
  std::vector<std::string> unknownToLibreOffice;
  for (const FunctionRow& row : rows) {
    const bool oursRead = ours.at(row.name) != "#NAME?";
    const bool otherRead = theirs.at(row.name) != "#NAME?";
    if (kPublishedFormLibreOfficeMisreads.count(row.name)) {
      EXPECT_TRUE(!oursRead && otherRead) << row.name << " is now read in its published form: drop it from the list";
      continue;
    }
    if (!oursRead && !otherRead) unknownToLibreOffice.push_back(row.name);
    EXPECT_TRUE(oursRead || !otherRead) << row.name << " is written " << row.prefix + row.name
                                        << ", which LibreOffice does not read, while it reads the other form";
  }
  std::cout << "functions this LibreOffice knows in neither form:";
  for (const std::string& name : unknownToLibreOffice) std::cout << " " << name;
  std::cout << "\n";
}

}  // namespace
}  // namespace tarnell
