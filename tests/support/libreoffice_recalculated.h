#pragma once
// A package as LibreOffice reads it after calculating every formula again itself (its profile
// tells it to), each sheet as rows of values, or as its own package: what another program makes
// of the saved formulas, not the results the file cached.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "csv_rows.h"
#include "libreoffice_heap.h"

namespace testlibreoffice {

inline bool libreOfficeInstalled() { return std::system("command -v soffice > /dev/null 2>&1") == 0; }

using SheetRows = std::vector<std::vector<std::string>>;

// Converts the packages, each under its place in the batch, into `folder`/recalculated with
// `convertTo` (what follows --convert-to) in one LibreOffice start (a start costs seconds, a file
// a fraction of one), with a profile of its own; false when LibreOffice did not run through.
inline bool recalculatedConversions(const std::vector<std::filesystem::path>& packages,
                                    const std::filesystem::path& folder, const std::string& convertTo) {
  const std::filesystem::path profile = folder / "recalculating-profile";
  std::filesystem::create_directories(profile / "user");
  std::ofstream(profile / "user" / "registrymodifications.xcu")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
         "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
         "<item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\"><prop oor:name=\"OOXMLRecalcMode\" "
         "oor:op=\"fuse\"><value>0</value></prop></item>\n"
         "</oor:items>\n";
  // Each package goes in under its place in the batch, so that packages of one name stay apart.
  const std::filesystem::path in = folder / "recalculating-in";
  const std::filesystem::path out = folder / "recalculated";
  // What an earlier batch in this folder left is never read as this one's.
  std::filesystem::remove_all(in);
  std::filesystem::remove_all(out);
  std::filesystem::create_directories(in);
  std::string command = "cd '" + folder.string() + "' && HOME='" + folder.string() +
                        "' " + kHeapSetting +
                        "timeout -k 10 420 soffice --headless --norestore -env:UserInstallation=file://" +
                        profile.string() + " --convert-to '" + convertTo + "' --outdir '" + out.string() + "'";
  for (std::size_t i = 0; i < packages.size(); ++i) {
    const std::filesystem::path copy = in / (std::to_string(i) + packages[i].extension().string());
    std::filesystem::copy_file(packages[i], copy, std::filesystem::copy_options::overwrite_existing);
    command += " '" + copy.string() + "'";
  }
  command += " > /dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// The named sheets of each package, by name, in the order of `packages`, converted in `folder`.
// A sheet LibreOffice wrote nothing for is missing from its package's answer.
inline std::vector<std::map<std::string, SheetRows>> recalculatedSheetsOfEach(
    const std::vector<std::filesystem::path>& packages, const std::filesystem::path& folder,
    const std::vector<std::string>& sheetNames) {
  std::vector<std::map<std::string, SheetRows>> sheets(packages.size());
  if (packages.empty()) return sheets;
  if (!recalculatedConversions(packages, folder,
                               "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,false,false,false,-1"))
    return sheets;
  const std::filesystem::path out = folder / "recalculated";
  for (std::size_t i = 0; i < packages.size(); ++i) {
    for (const std::string& name : sheetNames) {
      std::ifstream read(out / (std::to_string(i) + "-" + name + ".csv"), std::ios::binary);
      if (!read) continue;
      const std::string text((std::istreambuf_iterator<char>(read)), std::istreambuf_iterator<char>());
      sheets[i].emplace(name, testcsv::csvRows(text));
    }
  }
  return sheets;
}

// LibreOffice's own xlsx package of a package after it calculated every formula again,
// converted in `folder`: the formulas as LibreOffice writes them, the values as it calculated
// them, dates as their serials. Empty when LibreOffice could not convert it.
inline std::filesystem::path recalculatedPackage(const std::filesystem::path& package,
                                                 const std::filesystem::path& folder) {
  if (!recalculatedConversions({package}, folder, "xlsx")) return {};
  const std::filesystem::path converted = folder / "recalculated" / "0.xlsx";
  return std::filesystem::exists(converted) ? converted : std::filesystem::path();
}

// The named sheets of one package, by name, converted in `folder` with a profile of its own.
inline std::map<std::string, SheetRows> recalculatedSheets(const std::filesystem::path& package,
                                                           const std::filesystem::path& folder,
                                                           const std::vector<std::string>& sheetNames) {
  return recalculatedSheetsOfEach({package}, folder, sheetNames).front();
}

// The field at a 0-based row and column, empty where LibreOffice wrote none.
inline std::string sheetField(const SheetRows& rows, std::size_t row, std::size_t column) {
  if (row >= rows.size() || column >= rows[row].size()) return {};
  return rows[row][column];
}

}  // namespace testlibreoffice
