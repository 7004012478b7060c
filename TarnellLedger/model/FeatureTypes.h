#pragma once
// The feature records a sheet or workbook carries. Each belongs to the subsystem that edits
// it; the model only holds, copies, compares and codes them.
//
// Records whose fields the model's own queries read are defined here in full. The others
// are held as `PreservedRecord`: the record's JSON form, kept verbatim and shared, so a
// workbook carries them unchanged until their subsystem gives them a type. Giving one a
// type means replacing its alias below by the subsystem's struct (with its JSON field list,
// see WorkbookJSON.cpp); the fields of `Sheet` and `Workbook` stay as they are.
#include <map>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "model/Address.h"
#include "model/CellStyle.h"
#include "model/PivotModel.h"

namespace tarnell {

// A record kept in its JSON form. Copies share the (immutable) JSON value.
class PreservedRecord {
 public:
  PreservedRecord();
  explicit PreservedRecord(nlohmann::json value);

  const nlohmann::json& json() const { return *value_; }

  friend bool operator==(const PreservedRecord& a, const PreservedRecord& b);

 private:
  std::shared_ptr<const nlohmann::json> value_;
};

using ValidationRule = PreservedRecord;
using RecordFilter = PreservedRecord;

// One column of a table: its header text (also its name in structured references) and what
// its totals cell and calculated column hold.
struct TableColumn {
  std::string name;
  std::optional<std::string> total;         // totals-row function ("sum", "custom", "" ...)
  std::optional<std::string> label;         // totals-cell text without a function
  std::optional<std::string> formula;       // calculated-column formula, without "="
  std::optional<std::string> totalFormula;  // custom totals formula as read, without "="
  std::optional<std::string> sourceID;      // the column's id in the part it was read from

  friend bool operator==(const TableColumn&, const TableColumn&) = default;
};

// An imported table style element: the style holding its values and the attributes it sets
// ("fill", "foreground", "bold", "italic").
struct TablePaint {
  CellStyle style;
  std::vector<std::string> fields;

  friend bool operator==(const TablePaint&, const TablePaint&) = default;
};

// A named rectangle of a sheet: header row(s), records and an optional totals row.
struct SpreadsheetTable {
  std::string id;  // a UUID text, new whenever the table is created or read
  std::string name;
  MergeRange range;  // header rows, records and the totals row
  std::vector<TableColumn> columns;  // one per column of `range`, left to right
  std::int64_t headerRows = 1;
  bool totals = false;
  std::string styleName = "Tarnell Teal";
  bool stripes = true;
  bool filterEnabled = true;
  std::optional<RecordFilter> filter;
  std::optional<std::string> sourcePath;      // the table part it was read from
  std::optional<std::string> sourceRelation;  // the worksheet relationship that named it
  std::optional<std::string> sourceCopyPath;
  std::optional<std::map<std::string, TablePaint>> paints;  // by table style element type

  friend bool operator==(const SpreadsheetTable&, const SpreadsheetTable&) = default;
};
// One recorded insertion or deletion of whole rows or columns: `count` rows (columns) at the
// 0-based index `at`. A sheet's list replays its edits in order from the imported layout.
struct StructureEdit {
  bool rows = true;
  std::int64_t at = 0;
  std::int64_t count = 0;
  bool deleting = false;

  friend bool operator==(const StructureEdit&, const StructureEdit&) = default;
};
using WorkbookChart = PreservedRecord;
using WorkbookImage = PreservedRecord;
// A chart the model keeps as read (a chart of a chart sheet, or one kept read-only): the chart
// part ("part"), the name it is told by ("name") and, when every formula of the part reads only
// cells, those formulas in the part's order ("formulas"), which a structure edit rewrites as it
// rewrites every other formula and the save splices back into the part.
using KeptChartFormulas = PreservedRecord;
using OutlineDimension = PreservedRecord;
using CellHyperlink = PreservedRecord;
using AnnotationSource = PreservedRecord;
using SparklineGroup = PreservedRecord;

// Sheet or workbook protection: every attribute of the package's protection element.
struct EditingProtection {
  std::map<std::string, std::string> attributes;

  friend bool operator==(const EditingProtection&, const EditingProtection&) = default;
};

struct CellNote {
  std::string id;
  std::string address;  // A1 text
  std::string author;
  std::string text;
  std::optional<std::string> originalText;
  std::optional<std::string> sourceXML;
  std::optional<std::string> shapeXML;
  std::optional<std::string> shapeTypeXML;
  std::optional<std::string> sourceAddress;

  friend bool operator==(const CellNote&, const CellNote&) = default;
};

// Where a drawing sits: offsets and sizes in points from the start cell's corner.
struct DrawingAnchor {
  Address start;
  double offsetX = 0;
  double offsetY = 0;
  double width = 0;
  double height = 0;
  std::optional<Address> end;
  std::optional<double> endOffsetX;
  std::optional<double> endOffsetY;
  std::optional<bool> absolute;

  friend bool operator==(const DrawingAnchor&, const DrawingAnchor&) = default;
};

// Where an imported drawing object was read from: its drawing part, the anchor's position in
// it, and the relationship and part of the chart or picture.
struct DrawingOrigin {
  std::string drawingPath;
  std::int64_t anchorIndex = 0;
  std::optional<std::string> relationID;
  std::optional<std::string> partPath;

  friend bool operator==(const DrawingOrigin&, const DrawingOrigin&) = default;
};

struct ScenarioInput {
  std::string address;  // A1 text
  std::string value;
  std::optional<std::string> sourceXML;

  friend bool operator==(const ScenarioInput&, const ScenarioInput&) = default;
};

struct WorkbookScenario {
  std::string id;
  std::string name;
  std::vector<ScenarioInput> inputs;
  bool locked = false;
  bool hidden = false;
  std::string comment;
  std::optional<std::string> sourceXML;

  friend bool operator==(const WorkbookScenario&, const WorkbookScenario&) = default;
};

struct WorksheetScenarios {
  std::vector<WorkbookScenario> items;
  std::optional<std::string> currentID;
  std::optional<std::string> shownID;
  std::vector<MergeRange> results;
  std::optional<std::string> sourceXML;

  friend bool operator==(const WorksheetScenarios&, const WorksheetScenarios&) = default;
};

struct ConditionalThreshold {
  std::string kind;
  std::optional<std::string> value;
  std::optional<bool> greaterOrEqual;

  friend bool operator==(const ConditionalThreshold&, const ConditionalThreshold&) = default;
};

// A conditional formatting rule; its style is a plain value (not interned).
struct ConditionalStyleRule {
  std::string id;
  std::vector<MergeRange> ranges;
  std::string kind;
  std::string text;
  CellStyle style;
  std::vector<std::string> fields;
  std::int64_t priority = 0;
  std::optional<std::string> comparison;
  std::optional<std::vector<std::string>> formulas;
  std::optional<bool> stopIfTrue;
  std::optional<std::vector<ConditionalThreshold>> thresholds;
  std::optional<std::vector<std::string>> colors;
  std::optional<double> barMinimumLength;
  std::optional<double> barMaximumLength;
  std::optional<bool> barShowsValue;
  std::optional<std::int64_t> rank;
  std::optional<bool> bottom;
  std::optional<bool> percent;
  std::optional<std::string> iconSet;
  std::optional<bool> iconReverse;
  std::optional<bool> iconShowsValue;
  std::optional<std::int64_t> sourceGroup;
  std::optional<std::int64_t> sourceIndex;
  std::optional<std::string> portableRuleXML;
  std::optional<std::string> portableGroupXML;
  std::optional<std::vector<std::string>> portableFields;
  // True when the rule links to a second copy of itself in the worksheet's extension list that
  // other programs draw from and that an edit here cannot rewrite faithfully (a copy of another
  // kind than a data bar's): the rule is shown as read and can be deleted, not edited.
  std::optional<bool> unwritableCopy;

  friend bool operator==(const ConditionalStyleRule&, const ConditionalStyleRule&) = default;
};

// "1" or any case of "true" is true, every other present value false; missing: default.
bool boolAttribute(const std::map<std::string, std::string>& attributes, const std::string& key, bool fallback);

}  // namespace tarnell
