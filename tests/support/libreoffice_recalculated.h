#pragma once
// A package as LibreOffice reads it after calculating every formula again itself (its profile
// tells it to), each sheet as rows of values: what another program makes of the saved formulas,
// not the results the file cached.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "csv_rows.h"

namespace testlibreoffice {

inline bool libreOfficeInstalled() { return std::system("command -v soffice > /dev/null 2>&1") == 0; }

using SheetRows = std::vector<std::vector<std::string>>;

// The named sheets of the package, by name, converted in `folder` with a profile of its own;
// a sheet LibreOffice wrote nothing for is missing from the answer.
inline std::map<std::string, SheetRows> recalculatedSheets(const std::filesystem::path& package,
                                                           const std::filesystem::path& folder,
                                                           const std::vector<std::string>& sheetNames) {
  const std::filesystem::path profile = folder / "recalculating-profile";
  std::filesystem::create_directories(profile / "user");
  std::ofstream(profile / "user" / "registrymodifications.xcu")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
         "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
         "<item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\"><prop oor:name=\"OOXMLRecalcMode\" "
         "oor:op=\"fuse\"><value>0</value></prop></item>\n"
         "</oor:items>\n";
  const std::filesystem::path out = folder / "recalculated";
  const std::string command = "cd '" + folder.string() + "' && HOME='" + folder.string() +
                              "' timeout -k 10 300 soffice --headless --norestore -env:UserInstallation=file://" +
                              profile.string() +
                              " --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,false,false,"
                              "false,-1' --outdir '" + out.string() + "' '" + package.string() + "' > /dev/null 2>&1";
  std::map<std::string, SheetRows> sheets;
  if (std::system(command.c_str()) != 0) return sheets;
  for (const std::string& name : sheetNames) {
    std::ifstream in(out / (package.stem().string() + "-" + name + ".csv"), std::ios::binary);
    if (!in) continue;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    sheets.emplace(name, testcsv::csvRows(text));
  }
  return sheets;
}

// The field at a 0-based row and column, empty where LibreOffice wrote none.
inline std::string sheetField(const SheetRows& rows, std::size_t row, std::size_t column) {
  if (row >= rows.size() || column >= rows[row].size()) return {};
  return rows[row][column];
}

}  // namespace testlibreoffice
