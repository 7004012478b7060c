/*
 * Converts sparkline groups between the typed form the editing code uses and the JSON records a
 * sheet stores. Reading goes from record to JSON to group, writing goes the other way, and both
 * pass through one pair of functions that must agree on every key. Required keys make a record
 * unreadable when missing or mistyped, while optional ones just read as absent. The rest makes new
 * groups, copies them under fresh ids and maps cells to the lines that show there.
 */
#include "sparklines/SparklineModel.h"

#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "model/Uuid.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"

namespace tarnell::sparklines {

namespace {

using nlohmann::json;

constexpr const char* kUnreadableSparklineRecord = "This sparkline definition cannot yet be previewed or edited.";

// A required key of the JSON form, of the type asked for; nothing when missing or mistyped.
template <typename T>
std::optional<T> sparklineModelField(const json& object, const char* key) {
  // A null counts as missing, so an optional value may be left out or written as null with the
  // same result.
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!found->is_string()) return std::nullopt;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!found->is_boolean()) return std::nullopt;
  } else if constexpr (std::is_same_v<T, double>) {
    // Integers pass as well and are converted, so a weight stored as 2 reads as 2.0.
    if (!found->is_number()) return std::nullopt;
  }
  return found->get<T>();
}

std::optional<std::map<std::string, std::string>> sparklineModelColorMap(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_object()) return std::nullopt;
  std::map<std::string, std::string> colors;
  for (auto it = found->begin(); it != found->end(); ++it) {
    // One value that is not text discards the whole map, so no caller sees a partly read set of
    // colors.
    if (!it.value().is_string()) return std::nullopt;
    colors[it.key()] = it.value().get<std::string>();
  }
  return colors;
}

FileError sparklineModelUnreadable() { return FileError("The sparkline group's record is incomplete."); }

}  // namespace

// A list keeps this order, which the map made from it loses by sorting its keys. It is built once,
// so the returned reference stays valid.
const std::vector<std::pair<std::string, std::string>>& defaultSparklineColorList() {
  static const std::vector<std::pair<std::string, std::string>> list = {
      {"colorSeries", "#176B57"}, {"colorNegative", "#C0504D"}, {"colorAxis", "#777777"},
      {"colorMarkers", "#176B57"}, {"colorFirst", "#3D73B9"},   {"colorLast", "#3D73B9"},
      {"colorHigh", "#176B57"},   {"colorLow", "#C0504D"}};
  return list;
}

std::map<std::string, std::string> defaultSparklineColors() {
  std::map<std::string, std::string> colors;
  for (const auto& [key, value] : defaultSparklineColorList()) colors[key] = value;
  return colors;
}

// The group starts without lines, and validateSparklineGroup refuses it until some are added.
SparklineGroup newSparklineGroup() {
  SparklineGroup group;
  group.id = newUUIDText();
  group.colors = defaultSparklineColors();
  return group;
}

// Groups are stored only in this form, so a new field of the group has to be written here and read
// in sparklineGroupFromJSON, or it is lost at the next store.
json sparklineGroupJSON(const SparklineGroup& group) {
  json lines = json::array();
  for (const CellSparkline& line : group.lines)
    lines.push_back(json{{"id", line.id}, {"location", line.location}, {"formula", line.formula}});
  json out = json::object();
  out["id"] = group.id;
  out["type"] = group.type;
  out["lines"] = std::move(lines);
  // Optional values are written only when present, so an absent one is still absent after reading
  // back.
  if (group.dates) out["dates"] = *group.dates;
  out["emptyCells"] = group.emptyCells;
  out["showHidden"] = group.showHidden;
  out["reversed"] = group.reversed;
  out["markers"] = group.markers;
  out["negative"] = group.negative;
  out["first"] = group.first;
  out["last"] = group.last;
  out["high"] = group.high;
  out["low"] = group.low;
  out["axis"] = group.axis;
  out["weight"] = group.weight;
  out["minType"] = group.minType;
  out["maxType"] = group.maxType;
  if (group.minimum) out["minimum"] = *group.minimum;
  if (group.maximum) out["maximum"] = *group.maximum;
  out["colors"] = group.colors;
  if (group.sourceXML) out["sourceXML"] = *group.sourceXML;
  if (group.sourceColors) out["sourceColors"] = *group.sourceColors;
  if (group.unsupported) out["unsupported"] = *group.unsupported;
  return out;
}

// Checks the shape only: keys and their types. Whether a type name, color or range makes sense is
// left to validateSparklineGroup.
Outcome<SparklineGroup> sparklineGroupFromJSON(const json& value) {
  if (!value.is_object()) return sparklineModelUnreadable();
  SparklineGroup group;
  // Each helper reports whether its key was there, so the chains below stop at the first one
  // missing.
  const auto text = [&](const char* key, std::string& into) {
    std::optional<std::string> read = sparklineModelField<std::string>(value, key);
    if (read) into = std::move(*read);
    return read.has_value();
  };
  const auto flag = [&](const char* key, bool& into) {
    std::optional<bool> read = sparklineModelField<bool>(value, key);
    if (read) into = *read;
    return read.has_value();
  };
  if (!text("id", group.id) || !text("type", group.type) || !text("emptyCells", group.emptyCells) ||
      !text("minType", group.minType) || !text("maxType", group.maxType))
    return sparklineModelUnreadable();
  if (!flag("showHidden", group.showHidden) || !flag("reversed", group.reversed) || !flag("markers", group.markers) ||
      !flag("negative", group.negative) || !flag("first", group.first) || !flag("last", group.last) ||
      !flag("high", group.high) || !flag("low", group.low) || !flag("axis", group.axis))
    return sparklineModelUnreadable();
  // Required like the texts and flags, so there is no fallback to the default weight.
  const std::optional<double> weight = sparklineModelField<double>(value, "weight");
  if (!weight) return sparklineModelUnreadable();
  group.weight = *weight;
  std::optional<std::map<std::string, std::string>> colors = sparklineModelColorMap(value, "colors");
  if (!colors) return sparklineModelUnreadable();
  group.colors = std::move(*colors);
  const auto lines = value.find("lines");
  // The array must exist but may be empty. A single bad line refuses the whole group instead of
  // dropping that line, which would quietly lose a sparkline.
  if (lines == value.end() || !lines->is_array()) return sparklineModelUnreadable();
  for (const json& line : *lines) {
    if (!line.is_object()) return sparklineModelUnreadable();
    CellSparkline cell;
    std::optional<std::string> id = sparklineModelField<std::string>(line, "id");
    std::optional<std::string> location = sparklineModelField<std::string>(line, "location");
    std::optional<std::string> formula = sparklineModelField<std::string>(line, "formula");
    if (!id || !location || !formula) return sparklineModelUnreadable();
    group.lines.push_back(CellSparkline{std::move(*id), std::move(*location), std::move(*formula)});
  }
  // From here on a missing or mistyped key is no error. A custom scale whose bound is absent still
  // reads here and is refused later by validateSparklineGroup.
  group.dates = sparklineModelField<std::string>(value, "dates");
  group.minimum = sparklineModelField<double>(value, "minimum");
  group.maximum = sparklineModelField<double>(value, "maximum");
  group.sourceXML = sparklineModelField<std::string>(value, "sourceXML");
  group.sourceColors = sparklineModelColorMap(value, "sourceColors");
  group.unsupported = sparklineModelField<std::string>(value, "unsupported");
  return group;
}

PreservedRecord sparklineRecord(const SparklineGroup& group) { return PreservedRecord(sparklineGroupJSON(group)); }

Outcome<SparklineGroup> sparklineFromRecord(const PreservedRecord& record) {
  return sparklineGroupFromJSON(record.json());
}

// Returns one group per record in the same order, so an index into the result is also an index
// into the sheet's records.
std::vector<SparklineGroup> sheetSparklineGroups(const Sheet& sheet) {
  std::vector<SparklineGroup> groups;
  if (!sheet.sparklines) return groups;
  groups.reserve(sheet.sparklines->size());
  // The qualified name is the sheet's stored record type; unqualified, SparklineGroup means the
  // typed group of this namespace.
  for (const tarnell::SparklineGroup& record : *sheet.sparklines) {
    Outcome<SparklineGroup> group = sparklineFromRecord(record);
    if (group) {
      groups.push_back(std::move(*group));
    } else {
      // A placeholder holds the unreadable record's position. Its unsupported text makes
      // validateSparklineGroup refuse it.
      SparklineGroup unreadable;
      unreadable.unsupported = kUnreadableSparklineRecord;
      groups.push_back(std::move(unreadable));
    }
  }
  return groups;
}

// Replaces the sheet's whole list, so callers pass every group that is to remain and not just the
// changed one.
void storeSparklineGroups(Sheet& sheet, const std::vector<SparklineGroup>& groups) {
  if (groups.empty()) {
    // No groups is stored as no list at all, which sheetSparklineGroups reads back as an empty
    // result.
    sheet.sparklines.reset();
    return;
  }
  std::vector<tarnell::SparklineGroup> records;
  records.reserve(groups.size());
  for (const SparklineGroup& group : groups) records.push_back(sparklineRecord(group));
  sheet.sparklines = std::move(records);
}

// The copy and its lines get new ids so that removing a group by id cannot hit both. Locations and
// formulas are copied as they stand, so a copy meant for other cells has to be moved by the
// caller.
SparklineGroup duplicateSparklineGroup(const SparklineGroup& group) {
  SparklineGroup copy = group;
  copy.id = newUUIDText();
  for (CellSparkline& line : copy.lines) line.id = newUUIDText();
  // The kept XML carries an identifier of its own, which must change along with the ids. If the
  // text does not parse, it is copied unchanged.
  if (copy.sourceXML) {
    // The reference points into copy.sourceXML, which is assigned only after parsing has finished
    // with it.
    const std::string& text = *copy.sourceXML;
    Outcome<XmlDocument> parsed = makeXMLDocument(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (parsed && parsed->root()) {
      for (pugi::xml_attribute attribute : parsed->root().attributes()) {
        // Compares the name without its prefix, so the attribute is found under whichever prefix
        // the package used. Only the root element is changed.
        if (xmlLocalName(attribute.name()) == "uid") attribute.set_value(("{" + newUUIDText() + "}").c_str());
      }
      copy.sourceXML = xmlText(parsed->root());
    }
  }
  return copy;
}

// Each entry holds the group's index and the line's index within that group, so the map describes
// this list only and has to be rebuilt once groups or lines change.
SparklineLocations sparklineLocationMap(const std::vector<SparklineGroup>& groups) {
  SparklineLocations map;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (std::size_t l = 0; l < groups[g].lines.size(); ++l) {
      // A location that is not a cell address is left out of the map.
      if (const std::optional<Address> at = parseAddress(groups[g].lines[l].location)) map[*at] = {g, l};
    }
  }
  return map;
}

}  // namespace tarnell::sparklines
