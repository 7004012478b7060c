#pragma once
// Sparklines: small charts drawn inside one cell each, from one row or column of source cells.
// A sheet keeps its groups as records (`Sheet::sparklines`, the JSON form below); the values
// here are what the reader, the writer, the editing and the drawing work on.
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/FileError.h"
#include "model/Address.h"
#include "model/FeatureTypes.h"
#include "model/Sheet.h"

namespace tarnell::sparklines {

// One sparkline: the cell that shows it (A1 text without "$") and its source range text.
struct CellSparkline {
  std::string id;
  std::string location;
  std::string formula;

  friend bool operator==(const CellSparkline&, const CellSparkline&) = default;
};

// A group: every sparkline of it shares type, blank handling, scale, markers and colours.
struct SparklineGroup {
  std::string id;
  std::string type = "line";  // "line", "column" or "stacked" (win/loss)
  std::vector<CellSparkline> lines;
  std::optional<std::string> dates;  // the date-axis range text
  std::string emptyCells = "gap";    // "gap", "zero" or "span"
  bool showHidden = false;
  bool reversed = false;
  bool markers = false;
  bool negative = false;
  bool first = false;
  bool last = false;
  bool high = false;
  bool low = false;
  bool axis = false;
  double weight = 0.75;                // line width in points
  std::string minType = "individual";  // "individual", "group" or "custom"
  std::string maxType = "individual";
  std::optional<double> minimum;
  std::optional<double> maximum;
  std::map<std::string, std::string> colors;  // role key -> "#RRGGBB"
  std::optional<std::string> sourceXML;       // the group element as read
  std::optional<std::map<std::string, std::string>> sourceColors;
  // Why the group can be neither drawn nor edited; it then stays as it was read.
  std::optional<std::string> unsupported;

  friend bool operator==(const SparklineGroup&, const SparklineGroup&) = default;
};

// The colour roles in the order of their elements in the package, with their defaults.
const std::vector<std::pair<std::string, std::string>>& defaultSparklineColorList();
std::map<std::string, std::string> defaultSparklineColors();

// A group as the program creates it: fresh id, defaults, default colours, no sparklines.
SparklineGroup newSparklineGroup();

// The JSON form and the sheet's record of a group. A record missing a required key does not read.
nlohmann::json sparklineGroupJSON(const SparklineGroup& group);
Outcome<SparklineGroup> sparklineGroupFromJSON(const nlohmann::json& value);
PreservedRecord sparklineRecord(const SparklineGroup& group);
Outcome<SparklineGroup> sparklineFromRecord(const PreservedRecord& record);

// The groups of a sheet, in order; a record that does not read is kept as a group carrying
// the unsupported sentence, so indexes stay those of the sheet's list.
std::vector<SparklineGroup> sheetSparklineGroups(const Sheet& sheet);
// Stores the groups as the sheet's records (absent when empty).
void storeSparklineGroups(Sheet& sheet, const std::vector<SparklineGroup>& groups);

// A copy with fresh identities: group id, every sparkline id and every `uid` attribute of the
// source element's root. Source XML that does not read stays as it was.
SparklineGroup duplicateSparklineGroup(const SparklineGroup& group);

// Which sparkline (group index, line index) lives in which cell; a later one wins.
using SparklineLocations = std::unordered_map<Address, std::pair<std::size_t, std::size_t>, AddressHash>;
SparklineLocations sparklineLocationMap(const std::vector<SparklineGroup>& groups);

}  // namespace tarnell::sparklines
