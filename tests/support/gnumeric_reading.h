#pragma once
// A package as Gnumeric reads it: ssconvert calculates every formula again itself and writes
// the first sheet's values as CSV, and says in its messages which formulas it could not read
// ("Invalid expression", "Could not find matching closing parenthesis"), naming their cells.
// A formula it cannot read keeps the result the file cached, so only its messages tell.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "csv_rows.h"

namespace testgnumeric {

inline bool gnumericInstalled() { return std::system("command -v ssconvert > /dev/null 2>&1") == 0; }

struct GnumericReading {
  bool converted = false;
  std::vector<std::vector<std::string>> rows;  // the first sheet's values
  std::string messages;                        // what ssconvert reported while reading
};

// Gnumeric's reading of `package`, made in `folder` (which must exist).
inline GnumericReading gnumericReading(const std::filesystem::path& package, const std::filesystem::path& folder) {
  GnumericReading reading;
  const std::filesystem::path csv = folder / "gnumeric.csv";
  const std::filesystem::path log = folder / "gnumeric.log";
  const std::string command = "cd '" + folder.string() + "' && HOME='" + folder.string() +
                              "' timeout -k 10 120 ssconvert --recalc '" + package.string() + "' '" + csv.string() +
                              "' > '" + log.string() + "' 2>&1";
  reading.converted = std::system(command.c_str()) == 0;
  std::ifstream messages(log, std::ios::binary);
  reading.messages.assign(std::istreambuf_iterator<char>(messages), {});
  std::ifstream values(csv, std::ios::binary);
  if (!values) {
    reading.converted = false;
    return reading;
  }
  reading.rows = testcsv::csvRows(std::string(std::istreambuf_iterator<char>(values), {}));
  return reading;
}

// The field at a 0-based row and column, empty where Gnumeric wrote none.
inline std::string gnumericField(const GnumericReading& reading, std::size_t row, std::size_t column) {
  if (row >= reading.rows.size() || column >= reading.rows[row].size()) return {};
  return reading.rows[row][column];
}

}  // namespace testgnumeric
